#include "localcachedcertificatesstorage.h"

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QSqlQuery>

#include "core/utils/boundedstream.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/x509utils.h"

Q_LOGGING_CATEGORY(lcLocalCachedCertificatesStorage, "c.other.st")

namespace CoreApi {

namespace {

constexpr int kDbVersion = 2;
constexpr int kStreamVersion = 16;
constexpr int kHeaderHashSize = 32;
constexpr int kKeySize = 32;
constexpr int kAadSize = 16;
// A stored certificate takes at least its 32-bit length.
constexpr qint64 kMinCertificateBytes = 4;

// What the own-certificates row holds where a chat row has key material.
const QByteArray& ownRowPlaceholder() {
    static const QByteArray placeholder = QByteArrayLiteral("0");
    return placeholder;
}

}  // namespace

LocalCachedCertificatesStorage::LocalCachedCertificatesStorage(std::shared_ptr<CoreThread> thread,
                                                               QSqlDatabase db)
    : LocalCachedCertificatesStorageInterface(std::move(db),
                                              QStringLiteral("LocalCachedCertificatesStorage")),
      incomingTable_(QStringLiteral("ChatKeysCacheIn")),
      outgoingTable_(QStringLiteral("ChatKeysCacheOut")) {
    qRegisterMetaType<CoreApi::ApiV2::CachedCertificatesInfo>();
    qRegisterMetaType<CoreApi::ApiV2::CachedPublicHeaderInfo>();
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalCachedCertificatesStorage::~LocalCachedCertificatesStorage() {
    statements_.clear();
}

int LocalCachedCertificatesStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalCachedCertificatesStorage::tablesDefinitions() {
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS ") + outgoingTable_ +
            QStringLiteral("(chatId INTEGER PRIMARY KEY NOT NULL,knownCertsHash TEXT NOT "
                           "NULL,key VARCHAR(32) NOT NULL,aad VARCHAR(16) NOT NULL,timeStamp "
                           "INTEGER NOT NULL,minVersion INTEGER NOT NULL,encodedPublicHeader TEXT "
                           "NOT NULL,knownCertificates TEXT NOT NULL,devicesInfo TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS ") + incomingTable_ +
            QStringLiteral("(headerHash VARCHAR(32) PRIMARY KEY NOT NULL,key VARCHAR(32) NOT "
                           "NULL,aad VARCHAR(16) NOT NULL,timeStamp INTEGER NOT NULL)"),
    };
}

bool LocalCachedCertificatesStorage::migrate(int previousVersion) {
    // Outgoing rows written before version 2 cannot be trusted; they are rebuilt on demand.
    if (previousVersion == 0 || previousVersion == 1) {
        clearAllOutCache();
    }
    return true;
}

QSqlQuery* LocalCachedCertificatesStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalCachedCertificatesStorage);
}

QString LocalCachedCertificatesStorage::outgoingUpsertSql() const {
    return QStringLiteral("INSERT OR REPLACE INTO ") + outgoingTable_ +
           QStringLiteral(
               "(chatId, knownCertsHash, key, aad, timeStamp, minVersion, "
               "encodedPublicHeader, knownCertificates, devicesInfo) VALUES(:chatId, "
               ":knownCertsHash, :key, :aad, :timeStamp, :minVersion, "
               ":encodedPublicHeader, :knownCertificates, :devicesInfo )");
}

// Blobs

QByteArray LocalCachedCertificatesStorage::serializeKnownCertificatesV2(
    const QList<QByteArray>& certificates) {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << qint32(certificates.size());
    for (const QByteArray& certificate : certificates) {
        stream << certificate;
    }
    return data;
}

QList<QByteArray> LocalCachedCertificatesStorage::deserializeKnownCertificatesV2(
    const QByteArray& data) {
    QList<QByteArray> certificates;
    QDataStream stream(data);
    stream.setVersion(kStreamVersion);
    // A count that cannot fit in the bytes left (a negative one among them) reads nothing; a
    // cut list keeps the whole entries before the cut.
    quint32 count = 0;
    if (nuvaro::stream::readCount(stream, count, kMinCertificateBytes)) {
        for (quint32 i = 0; i < count; ++i) {
            QByteArray certificate;
            stream >> certificate;
            if (stream.status() != QDataStream::Ok) {
                break;
            }
            certificates.append(certificate);
        }
    }
    if (stream.status() != QDataStream::Ok) {
        qCWarning(lcLocalCachedCertificatesStorage)
            << "deserializeKnownCertificatesV2: damaged certificate list of" << data.size()
            << "bytes";
    }
    return certificates;
}

QByteArray LocalCachedCertificatesStorage::serializeKnownCertificates(
    const QList<QPair<quint32, QByteArray>>& certificates) {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << qint32(certificates.size());
    for (const auto& entry : certificates) {
        stream << entry.first << entry.second;
    }
    return data;
}

QList<QPair<quint32, QByteArray>> LocalCachedCertificatesStorage::deserializeKnownCertificates(
    const QByteArray& data) {
    QList<QPair<quint32, QByteArray>> certificates;
    QDataStream stream(data);
    stream.setVersion(kStreamVersion);
    quint32 count = 0;
    if (nuvaro::stream::readCount(stream, count, 4 + kMinCertificateBytes)) {
        for (quint32 i = 0; i < count; ++i) {
            QPair<quint32, QByteArray> entry;
            stream >> entry.first >> entry.second;
            if (stream.status() != QDataStream::Ok) {
                break;
            }
            certificates.append(entry);
        }
    }
    if (stream.status() != QDataStream::Ok) {
        qCWarning(lcLocalCachedCertificatesStorage)
            << "deserializeKnownCertificates: damaged certificate list of" << data.size()
            << "bytes";
    }
    return certificates;
}

QByteArray LocalCachedCertificatesStorage::serializeDevicesInfo(
    const CoreApi::ApiV2::DevicesInfo& info) {
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    stream << info;
    return data;
}

CoreApi::ApiV2::DevicesInfo LocalCachedCertificatesStorage::deserializeDevicesInfo(
    const QByteArray& data) {
    CoreApi::ApiV2::DevicesInfo info;
    QDataStream stream(data);
    stream.setVersion(kStreamVersion);
    stream >> info;
    if (stream.status() != QDataStream::Ok) {
        // The own-certificates row keeps a placeholder here, not devices.
        if (data != ownRowPlaceholder()) {
            qCWarning(lcLocalCachedCertificatesStorage)
                << "deserializeDevicesInfo: damaged devices of" << data.size() << "bytes";
        }
        return CoreApi::ApiV2::DevicesInfo();
    }
    return info;
}

// Incoming cache

bool LocalCachedCertificatesStorage::updatePublicHeaderInfo(
    CoreApi::ApiV2::CachedPublicHeaderInfo cachedPublicHeaderInfo) {
    const auto& info = cachedPublicHeaderInfo;
    qCCritical(lcLocalCachedCertificatesStorage) << objectName() << "updatePublicHeaderInfo"
                                                 << "headerHash:" << info.headerHash.toHex();
    if (info.headerHash.size() != kHeaderHashSize || info.aad.size() != kAadSize ||
        info.key.size() != kKeySize || info.timeStamp == 0) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR: public header info not valided";
        return false;
    }
    QSqlQuery* q = statement(
        Statement::IncomingUpsert,
        QStringLiteral("INSERT OR REPLACE INTO ") + incomingTable_ +
            QStringLiteral("(headerHash, key, aad, timeStamp) VALUES(:headerHash, :key, :aad, "
                           ":timeStamp )"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":headerHash"), info.headerHash);
    q->bindValue(QStringLiteral(":key"), info.key);
    q->bindValue(QStringLiteral(":aad"), info.aad);
    q->bindValue(QStringLiteral(":timeStamp"), info.timeStamp);
    const bool ok = exec(*q, false);
    if (!ok) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR:" << lastError_.text();
    }
    q->finish();
    return ok;
}

CoreApi::ApiV2::CachedPublicHeaderInfo
LocalCachedCertificatesStorage::getPublicHeaderInfoByHeaderHash(QByteArray headerHash) {
    CoreApi::ApiV2::CachedPublicHeaderInfo result;
    if (headerHash.size() != kHeaderHashSize) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR: bad header hash size:" << headerHash.size();
        return result;
    }
    QSqlQuery* q =
        statement(Statement::IncomingRead, QStringLiteral("SELECT * FROM ") + incomingTable_ +
                                               QStringLiteral(" WHERE headerHash = "
                                                              ":headerHash"));
    if (!q) {
        return result;
    }
    q->bindValue(QStringLiteral(":headerHash"), headerHash);
    if (!exec(*q, false)) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR:" << lastError_.text();
        q->finish();
        return result;
    }
    if (q->next()) {
        result.headerHash = q->value(QStringLiteral("headerHash")).toByteArray();
        result.aad = q->value(QStringLiteral("aad")).toByteArray();
        result.key = q->value(QStringLiteral("key")).toByteArray();
        result.timeStamp = q->value(QStringLiteral("timeStamp")).toLongLong();
    }
    q->finish();
    return result;
}

// Outgoing cache

bool LocalCachedCertificatesStorage::updateChatCertificatesInfo(
    CoreApi::ApiV2::CachedCertificatesInfo certificatesInfo) {
    const auto& info = certificatesInfo;
    if (!info.isValid()) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR: certs info not valided";
        return false;
    }
    QSqlQuery* q = statement(Statement::OutgoingUpsert, outgoingUpsertSql());
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":chatId"), info.chatId);
    q->bindValue(QStringLiteral(":knownCertsHash"), QString::number(info.knownCertsHash));
    q->bindValue(QStringLiteral(":key"), info.key);
    q->bindValue(QStringLiteral(":aad"), info.aad);
    q->bindValue(QStringLiteral(":timeStamp"), info.timeStamp);
    q->bindValue(QStringLiteral(":minVersion"), 0);
    q->bindValue(QStringLiteral(":encodedPublicHeader"), info.encodedPublicHeader);
    q->bindValue(QStringLiteral(":knownCertificates"),
                 serializeKnownCertificatesV2(info.knownCertificates));
    q->bindValue(QStringLiteral(":devicesInfo"), serializeDevicesInfo(info.devicesInfo));
    const bool ok = exec(*q, false);
    if (!ok) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR:" << lastError_.text();
    }
    q->finish();
    return ok;
}

CoreApi::ApiV2::CachedCertificatesInfo
LocalCachedCertificatesStorage::getCachedCertificatesInfoByChatId(qint64 localChatId) {
    CoreApi::ApiV2::CachedCertificatesInfo result;
    result.chatId = -1;
    QSqlQuery* q =
        statement(Statement::OutgoingRead, QStringLiteral("SELECT * FROM ") + outgoingTable_ +
                                               QStringLiteral(" WHERE chatId = :chatId"));
    if (!q) {
        return result;
    }
    q->bindValue(QStringLiteral(":chatId"), localChatId);
    if (!exec(*q, false)) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR:" << lastError_.text();
        q->finish();
        return result;
    }
    if (q->next()) {
        result.chatId = q->value(QStringLiteral("chatId")).toLongLong();
        result.key = q->value(QStringLiteral("key")).toByteArray();
        result.aad = q->value(QStringLiteral("aad")).toByteArray();
        result.timeStamp = q->value(QStringLiteral("timeStamp")).toLongLong();
        result.encodedPublicHeader = q->value(QStringLiteral("encodedPublicHeader")).toByteArray();
        // The hash is recomputed from the certificates, whatever the row says.
        result.setCertificates(deserializeKnownCertificatesV2(
            q->value(QStringLiteral("knownCertificates")).toByteArray()));
        result.devicesInfo =
            deserializeDevicesInfo(q->value(QStringLiteral("devicesInfo")).toByteArray());
    }
    q->finish();
    return result;
}

bool LocalCachedCertificatesStorage::updateOwnCertificatesInfo(quint64 hashOfKnownCertificates,
                                                               QByteArrayList knownCertificatesV2) {
    if (lcLocalCachedCertificatesStorage().isDebugEnabled()) {
        for (const QByteArray& pem : knownCertificatesV2) {
            const std::shared_ptr<X509> certificate = makeSharedX509(pem);
            qCDebug(lcLocalCachedCertificatesStorage)
                << "updateOwnCertificatesInfo"
                << "Cert Number:" << QString::number(getX509SerialNumber(certificate.get()))
                << "Cert subjectKeyId:" << getX509SubjectKeyId(certificate.get()).toHex();
        }
        qCDebug(lcLocalCachedCertificatesStorage)
            << "updateOwnCertificatesInfo"
            << "knownCertsHash:"
            << (QStringLiteral("0x") + QString::number(hashOfKnownCertificates, 16));
    }
    QSqlQuery* q = statement(Statement::OwnUpsert, outgoingUpsertSql());
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":chatId"), qint64(ownCertificatesChatId_));
    // Decimal text keeps the whole unsigned range in the TEXT column.
    q->bindValue(QStringLiteral(":knownCertsHash"), QString::number(hashOfKnownCertificates));
    q->bindValue(QStringLiteral(":key"), ownRowPlaceholder());
    q->bindValue(QStringLiteral(":aad"), ownRowPlaceholder());
    q->bindValue(QStringLiteral(":timeStamp"), QDateTime::currentMSecsSinceEpoch());
    q->bindValue(QStringLiteral(":minVersion"), 0);
    q->bindValue(QStringLiteral(":encodedPublicHeader"), ownRowPlaceholder());
    q->bindValue(QStringLiteral(":knownCertificates"),
                 serializeKnownCertificatesV2(knownCertificatesV2));
    q->bindValue(QStringLiteral(":devicesInfo"), ownRowPlaceholder());
    const bool ok = exec(*q, false);
    if (!ok) {
        qCCritical(lcLocalCachedCertificatesStorage)
            << objectName() << (QStringLiteral("ERROR: update own certs ") + lastError_.text());
    }
    q->finish();
    return ok;
}

quint64 LocalCachedCertificatesStorage::getOwnCertificatesKnownHash() {
    QSqlQuery* q = statement(Statement::OwnHashRead, QStringLiteral("SELECT knownCertsHash FROM ") +
                                                         outgoingTable_ +
                                                         QStringLiteral(" WHERE chatId = :chatId"));
    if (!q) {
        return 0;
    }
    q->bindValue(QStringLiteral(":chatId"), qint64(ownCertificatesChatId_));
    if (!exec(*q, false)) {
        qCDebug(lcLocalCachedCertificatesStorage)
            << objectName() << "ERROR: cant select known hash" << lastError_.text();
        q->finish();
        return 0;
    }
    quint64 hash = 0;
    if (q->next()) {
        hash = q->value(0).toString().toULongLong();
    }
    q->finish();
    return hash;
}

bool LocalCachedCertificatesStorage::clearAllOutCache() {
    qCCritical(lcLocalCachedCertificatesStorage) << objectName() << "clearAllOutCache";
    QSqlQuery q(database_);
    const bool ok = q.exec(QStringLiteral("DELETE FROM ") + outgoingTable_);
    if (!ok) {
        qCDebug(lcLocalCachedCertificatesStorage)
            << objectName() << "delete error:" << q.lastError().text();
    }
    return ok;
}

bool LocalCachedCertificatesStorage::clearAllInCache() {
    QSqlQuery q(database_);
    const bool ok = q.exec(QStringLiteral("DELETE FROM ") + incomingTable_);
    if (!ok) {
        qCDebug(lcLocalCachedCertificatesStorage)
            << objectName() << "delete error:" << q.lastError().text();
    }
    return ok;
}

}  // namespace CoreApi
