#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <cstddef>
#include <memory>

#include "localcachedcertificatesstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalCachedCertificatesStorage)

namespace CoreApi {

// Tables ChatKeysCacheOut (by local chat id) and ChatKeysCacheIn (by public-header hash). Lives
// on the core execution thread; callers on other threads invoke its slots blocking-queued.
class LocalCachedCertificatesStorage : public LocalCachedCertificatesStorageInterface {
    Q_OBJECT
public:
    LocalCachedCertificatesStorage(std::shared_ptr<CoreThread> thread, QSqlDatabase db);
    ~LocalCachedCertificatesStorage() override;

    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

    // Certificate list blob: a signed 32-bit count, then each certificate as a QByteArray.
    static QByteArray serializeKnownCertificatesV2(const QList<QByteArray>& certificates);
    static QList<QByteArray> deserializeKnownCertificatesV2(const QByteArray& data);
    // The older pair form: a signed 32-bit count, then per entry a 32-bit number and a
    // QByteArray. Nothing here stores it; kept for readers of older data.
    static QByteArray serializeKnownCertificates(
        const QList<QPair<quint32, QByteArray>>& certificates);
    static QList<QPair<quint32, QByteArray>> deserializeKnownCertificates(const QByteArray& data);
    static QByteArray serializeDevicesInfo(const CoreApi::ApiV2::DevicesInfo& info);
    static CoreApi::ApiV2::DevicesInfo deserializeDevicesInfo(const QByteArray& data);

public slots:
    CoreApi::ApiV2::CachedCertificatesInfo getCachedCertificatesInfoByChatId(
        qint64 localChatId) override;
    CoreApi::ApiV2::CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(
        QByteArray headerHash) override;
    bool updatePublicHeaderInfo(
        CoreApi::ApiV2::CachedPublicHeaderInfo cachedPublicHeaderInfo) override;
    bool updateChatCertificatesInfo(
        CoreApi::ApiV2::CachedCertificatesInfo certificatesInfo) override;
    bool updateOwnCertificatesInfo(quint64 hashOfKnownCertificates,
                                   QByteArrayList knownCertificatesV2) override;
    quint64 getOwnCertificatesKnownHash() override;
    bool clearAllOutCache() override;
    bool clearAllInCache() override;

private:
    enum class Statement : std::size_t {
        OutgoingRead,
        IncomingRead,
        IncomingUpsert,
        OutgoingUpsert,
        OwnUpsert,
        OwnHashRead,
        Count
    };

    // The slot's statement, prepared on first use; nullptr (logged) when it cannot be.
    QSqlQuery* statement(Statement slot, const QString& sql);
    QString outgoingUpsertSql() const;

    QString incomingTable_;
    QString outgoingTable_;
    quint32 ownCertificatesChatId_ = 0;
    StatementSlots<Statement> statements_;
};

}  // namespace CoreApi
