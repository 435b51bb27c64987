#pragma once

#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "repositories/iloadable.h"

// A person as the screens see them. The contact repository makes it as a ghost that knows its
// id, the mapper fills it from the core's record, and the repository announces every change;
// the setters only store and the getters give the fields as stored. GUI thread only; shared as
// QSharedPointer<Contact>.
class Contact : public ILoadableObject {
public:
    explicit Contact(qint64 id);
    ~Contact() override;

    QString getDisplayName() const { return displayName_; }
    void setDisplayName(const QString& name) { displayName_ = name; }
    QString getCompanyName() const { return companyName_; }
    void setCompanyName(const QString& name) { companyName_ = name; }
    // Empty when the contact has no avatar.
    QUrl getAvatarUrl() const { return avatarUrl_; }
    void setAvatarUrl(const QUrl& url) { avatarUrl_ = url; }
    bool getInContactListFlag() const { return inContactList_; }
    void setInContactListFlag(bool inContactList) { inContactList_ = inContactList; }
    bool getBlockedFlag() const { return blocked_; }
    void setBlockedFlag(bool blocked) { blocked_ = blocked; }
    QString username() const { return username_; }
    void setUsername(const QString& username) { username_ = username; }
    QString phoneNumber() const { return phoneNumber_; }
    void setPhoneNumber(const QString& phoneNumber) { phoneNumber_ = phoneNumber; }
    QString email() const { return email_; }
    void setEmail(const QString& email) { email_ = email; }

    // The one text that names the contact in lists: the username, else the e-mail; the phone
    // number is never shown here.
    QString getAnyCredential() const;

private:
    QString displayName_;
    QString companyName_;
    QUrl avatarUrl_;
    bool inContactList_ = false;
    bool blocked_ = false;
    QString username_;
    QString phoneNumber_;
    QString email_;
};

Q_DECLARE_METATYPE(QSharedPointer<Contact>)
