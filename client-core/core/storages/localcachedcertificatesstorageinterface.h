#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/api/messages/types/cachedpublicheaderinfo.h"

namespace CoreApi {

// Key material of encrypted chats kept between runs: per chat the key, AAD and public header
// last made for its recipients' certificates; per received public header its key and AAD; and
// the account's own certificate list under chat id 0.
class LocalCachedCertificatesStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalCachedCertificatesStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalCachedCertificatesStorageInterface() override = default;

public slots:
    // Chat id -1 when nothing is cached for the chat.
    virtual CoreApi::ApiV2::CachedCertificatesInfo getCachedCertificatesInfoByChatId(
        qint64 localChatId) = 0;
    // The empty record when nothing is cached for the hash.
    virtual CoreApi::ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(
        QByteArray headerHash) = 0;
    virtual bool updatePublicHeaderInfo(
        CoreApi::ApiV2::CachedPublicHeaderInfo cachedPublicHeaderInfo) = 0;
    virtual bool updateChatCertificatesInfo(
        CoreApi::ApiV2::CachedCertificatesInfo certificatesInfo) = 0;
    virtual bool updateOwnCertificatesInfo(quint64 hashOfKnownCertificates,
                                           QByteArrayList knownCertificatesV2) = 0;
    // 0 when the own certificates were never stored.
    virtual quint64 getOwnCertificatesKnownHash() = 0;
    virtual bool clearAllOutCache() = 0;
    virtual bool clearAllInCache() = 0;
};

}  // namespace CoreApi
