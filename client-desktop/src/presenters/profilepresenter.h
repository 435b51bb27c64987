/*
 * Declares the read-only view of the own account that QML binds to, together with the commands QML
 * may call. No property has a WRITE part: values change only through the protected slots, which
 * the services drive, while the public slots forward requests. The enums give QML names for
 * numbers that come from the core.
 */
#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "core/api/types/accountsecurityresults.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "entries/contact.h"
#include "int64.h"

// The user's own account for the whole interface: own contact, online state, two-factor
// authentication, the password change and the acknowledgement of the account's destruction.
// One per QML engine; GUI thread only.
class ProfilePresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 contactId READ contactId NOTIFY contactIdChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(
        ConnectionStatus connectionStatus READ connectionStatus NOTIFY connectionStatusChanged)
    Q_PROPERTY(QString credential READ credential NOTIFY credentialChanged)
    Q_PROPERTY(CredentialType credentialType READ credentialType NOTIFY credentialTypeChanged)
    Q_PROPERTY(QString phoneNumber READ phoneNumber NOTIFY phoneNumberChanged)
    Q_PROPERTY(QString twoFAKey READ twoFAKey NOTIFY twoFAKeyChanged)
    Q_PROPERTY(bool twoFAEnabled READ twoFAEnabled NOTIFY twoFAEnabledChanged)
public:
    // The core's online status is cast to this type by number, so the values must not be reordered
    // on their own.
    enum ConnectionStatus { Offline = 0, Online = 1 };
    Q_ENUM(ConnectionStatus)
    enum CredentialType { Username = 0, Phone = 1, Email = 2, Unknown = 3 };
    // Unknown also stands for having no contact yet, not just for a contact with all three fields
    // empty.
    Q_ENUM(CredentialType)
    enum PasswordUpdateResult {
        // The core's result is cast to this type by number; a value moved here would report the
        // wrong outcome.
        Ok = 0,
        WrongOldPassword = 1,
        PasswordsAreTheSame = 2,
        UnknownError = 3,
        NetworkError = 4
    };
    Q_ENUM(PasswordUpdateResult)

    explicit ProfilePresenter(QObject* parent = nullptr);
    ~ProfilePresenter() override;

    Int64 contactId() const { return contactId_; }
    QString displayName() const;
    QUrl avatarUrl() const;
    ConnectionStatus connectionStatus() const { return connectionStatus_; }
    QString credential() const;
    CredentialType credentialType() const;
    QString phoneNumber() const;
    QString twoFAKey() const { return twoFAKey_; }
    bool twoFAEnabled() const { return twoFAEnabled_; }

signals:
    void contactIdChanged();
    void displayNameChanged();
    void avatarUrlChanged();
    // The argument type is written with its class, the same spelling under which the constructor
    // registers it with the meta-type system.
    void connectionStatusChanged(ProfilePresenter::ConnectionStatus status);
    void credentialChanged();
    void credentialTypeChanged();
    void phoneNumberChanged();
    void twoFAKeyChanged();
    // Passed straight on and not stored, so a receiver has to be connected when it is sent.
    void enableTwoFAError(QString error);
    void twoFAEnabledChanged();
    void accountPasswordChangeResult(ProfilePresenter::PasswordUpdateResult result);

public slots:
    void acceptAccountDestruction();
    void requestNewTwoFAKey();
    void updateTwoFAEnabled();
    void enableTwoFA(QString key, QString code);
    void disableTwoFA(QString code);
    void changeAccountPassword(QString currentPassword, QString newPassword);

protected slots:
    // Fed by the contact service with the own id; it also replaces contact_, so the two change
    // together.
    void setContactId(qlonglong contactId);
    void setConnectionStatus(::CoreApi::OnlineStatus status);
    void onChangeAccountPasswordResult(CoreApi::ChangeLoginPasswordResult result);
    void onContactEntryChanged(QSharedPointer<Contact> contact);
    void setTwoFAKey(QString key);
    void setTwoFAEnabled(bool enabled);

private:
    void emitContactChanges();

    // Null until the own contact is found; the getters then return empty values.
    QSharedPointer<Contact> contact_;
    // 0 until the contact service supplies an id.
    qint64 contactId_ = 0;
    ConnectionStatus connectionStatus_ = Offline;
    // The last key received from the account service; empty before the first.
    QString twoFAKey_;
    bool twoFAEnabled_ = false;
};
