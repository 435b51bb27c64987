#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QQmlListProperty>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <QVector>

#include "entries/contact.h"
#include "int64.h"

// One person on a screen: their data from the contact repository, kept fresh from its change
// signals, and what the user can do with them, each answered by a result signal. GUI thread
// only.
class ContactDetailsPresenter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Int64 contactId READ contactId WRITE setContactId NOTIFY contactIdChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(bool contactIsBlocked READ contactIsBlocked NOTIFY contactIsBlockedChanged)
    Q_PROPERTY(bool inContactListFlag READ inContactListFlag NOTIFY inContactListFlagChanged)
    Q_PROPERTY(QUrl avatarUrl READ avatarUrl NOTIFY avatarUrlChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY displayNameChanged)
    Q_PROPERTY(QString youOrDisplayName READ youOrDisplayName NOTIFY displayNameChanged)
    Q_PROPERTY(QVariantMap detailsInfo READ detailsInfo NOTIFY detailsInfoChanged)
    Q_PROPERTY(Int64 selfContactId READ selfContactId NOTIFY selfContactIdChanged)
    Q_PROPERTY(QString credential READ credential NOTIFY credentialChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY phoneChanged)
public:
    explicit ContactDetailsPresenter(QObject* parent = nullptr);
    ~ContactDetailsPresenter() override;

    Int64 contactId() const { return contactId_; }
    bool ready() const { return ready_; }
    bool contactIsBlocked() const;
    bool inContactListFlag() const;
    QUrl avatarUrl() const;
    QString displayName() const;
    QString youOrDisplayName() const;
    // Another person's phone number stays out of here; phone and credential still show it.
    QVariantMap detailsInfo() const;
    Int64 selfContactId() const { return selfContactId_; }
    QString credential() const;
    QString phone() const;

signals:
    void readyChanged();
    void contactIdChanged(Int64 contactId);
    void contactIsBlockedChanged();
    void inContactListFlagChanged();
    void avatarUrlChanged();
    void displayNameChanged();
    void displayNameChangeError();
    void detailsInfoChanged();
    void selfContactIdChanged(Int64 selfId);
    void contactPublished(bool result);
    void contactAvatarUploaded(bool result);
    void contactAvatarDeleted();
    void contactAddedResult(bool succeeded);
    void contactRemovedResult(bool succeeded);
    void contactBlockedResult(bool succeeded);
    void contactUnblockedResult(bool succeeded);
    void credentialChanged();
    void phoneChanged();

public slots:
    void setContactId(Int64 contactId);
    void addContact();
    void removeContact();
    void deleteContact();
    void blockContact();
    void unblockContact();
    void updateContactNameStrings(QString displayName, QString companyName);
    void shareContact(Int64 destinationId, Int64 contactId, bool isDestinationChat = true);
    void updateContactAvatar(QUrl fileUrl);
    void deleteContactAvatar();
    void requestPublishMyContact();

private slots:
    void setSelfContactId(qlonglong selfId);
    void setReady(bool ready);
    void onContactChanged(QSharedPointer<Contact> contact);

private:
    // A picture still being decoded; a publish asked for meanwhile waits for its upload.
    struct PendingAvatar {
        bool publish = false;
    };

    void emitChangeBurst();
    static void uploadContactAvatar(const QPointer<ContactDetailsPresenter>& presenter,
                                    qint64 contactId, const QByteArray& small,
                                    const QByteArray& big);

    std::shared_ptr<PendingAvatar> pendingAvatar_;
    QSharedPointer<Contact> contact_;
    qint64 contactId_ = 0;
    qint64 selfContactId_ = 0;
    bool ready_ = false;
};

// Presenters by contact id for the chat workspace, made on first demand and owned here.
class ContactDetailsPresenterList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QQmlListProperty<ContactDetailsPresenter> data READ data)
    Q_CLASSINFO("DefaultProperty", "data")
public:
    explicit ContactDetailsPresenterList(QObject* parent = nullptr);
    ~ContactDetailsPresenterList() override;

    QQmlListProperty<ContactDetailsPresenter> data();

    Q_INVOKABLE void addPresenterFor(Int64 contactId);
    Q_INVOKABLE ContactDetailsPresenter* getPresenterFor(Int64 contactId) const;
    Q_INVOKABLE ContactDetailsPresenter* ensurePresenterForId(Int64 contactId);

    void clear();

private:
    ContactDetailsPresenter* create(qint64 contactId);
    static void append(QQmlListProperty<ContactDetailsPresenter>* list,
                       ContactDetailsPresenter* presenter);
    static int count(QQmlListProperty<ContactDetailsPresenter>* list);
    static ContactDetailsPresenter* at(QQmlListProperty<ContactDetailsPresenter>* list, int index);
    static void clearList(QQmlListProperty<ContactDetailsPresenter>* list);

    QVector<ContactDetailsPresenter*> presenters_;
};
