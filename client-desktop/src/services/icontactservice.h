#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QVariantMap>
#include <utility>
#include <vector>

#include "core/controllers/contactsgeneratedinterface.h"
#include "core/utils/delegate.h"
#include "services/iclientservice.h"

// The application's contact operations that the contact repository does not cache: id lists,
// names, avatars, search, adding, removing and blocking, the support contact, the own profile and
// the own contact id. Called on the GUI thread; answers come through the caller's delegate.
class IContactService : public IClientService {
    Q_OBJECT
public:
    // The own profile as the profile page edits it; absent entries are not set.
    class Profile {
    public:
        QString displayName() const;
        QString companyName() const;
        QUrl avatarUrl() const;
        void setDisplayName(const QString& name);
        void setCompanyName(const QString& company);
        void setAvatarUrl(const QUrl& url);
        bool isNull() const { return values_.isEmpty(); }

    private:
        QVariantMap values_;
    };

    using IClientService::IClientService;
    ~IContactService() override = default;

    virtual void requestContactList(Delegate<QList<qint64>> delegate) = 0;
    virtual void requestBlockedContactList(Delegate<QList<qint64>> delegate) = 0;
    virtual void requestContactDisplayName(qint64 id, Delegate<qint64, QString> delegate) = 0;
    virtual void requestContactDisplayName(
        QSet<qint64> ids, Delegate<std::vector<std::pair<QString, qint64>>> delegate) = 0;
    virtual void requestContactAvatar(qint64 id, QSize size,
                                      Delegate<qint64, QByteArray> delegate) = 0;
    virtual void requestContactSearch(QString credential) = 0;
    virtual void requestAddFoundContact(qint64 id, Delegate<qint64, bool> delegate) = 0;
    virtual void requestRemoveContact(qint64 id, Delegate<qint64, bool> delegate) = 0;
    virtual void setContactBlocked(qint64 id, bool blocked, Delegate<qint64, bool> delegate) = 0;
    virtual void getSupportContactId(Delegate<qint64, bool> delegate) = 0;
    virtual qint64 selfContactId() const = 0;
    virtual void updateSelfContactProfile(IContactService::Profile profile,
                                          Delegate<bool> delegate) = 0;
    virtual void requestUpdateContactNameStrings(qint64 id, QString name, QString company,
                                                 Delegate<bool> delegate) = 0;
    virtual void requestUpdateContactAvatar(qint64 id, QByteArray big, QByteArray small,
                                            Delegate<CoreApi::UpdateAvatarResult> delegate) = 0;
    virtual void requestPublishMyContact() = 0;
    virtual qint64 getSmallAvatarByteSizeLimit() const = 0;
    virtual qint64 getBigAvatarByteSizeLimit() const = 0;
    virtual QSize getBigAvatarSize() const = 0;
    virtual QSize getSmallAvatarSize() const = 0;

signals:
    void callbackPublishContactResult(CoreApi::PublishContactResult result);
    void selfContactIdChanged(qlonglong newId);
    // Declared for the screens' sake; search results reach them through the contact repository.
    void callbackContactSearchResult(qlonglong contactId, CoreApi::SearchContactResult result);
};
