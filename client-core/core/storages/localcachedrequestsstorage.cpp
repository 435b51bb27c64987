#include "localcachedrequestsstorage.h"

#include <openssl/rand.h>

#include <QSqlQuery>

#include "core/utils/corethreadpool.h"
#include "sqlvalues.h"

Q_LOGGING_CATEGORY(lcLocalCachedRequestsStorage, "c.other.st")

namespace {

constexpr int kDbVersion = 1;

}  // namespace

LocalCachedRequestsStorage::LocalCachedRequestsStorage(std::shared_ptr<CoreThread> thread,
                                                       QSqlDatabase db)
    : LocalCachedRequestsStorageInterface(std::move(db),
                                          QStringLiteral("LocalCachedRequestsStorageInterface")),
      tableName_(QStringLiteral("CachedRequests")) {
    qRegisterMetaType<CachedRequest>();
    qRegisterMetaType<QList<CachedRequest>>();
    qRegisterMetaType<LocalCachedRequestsStorageInterface::CachedRequestTags>();
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalCachedRequestsStorage::~LocalCachedRequestsStorage() {
    statements_.clear();
}

int LocalCachedRequestsStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalCachedRequestsStorage::tablesDefinitions() {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + tableName_ +
            QStringLiteral("(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,tag INTEGER NOT "
                           "NULL,request BLOB NOT NULL)")};
}

bool LocalCachedRequestsStorage::migrate(int previousVersion) {
    // Uploads queued before version 1 have a layout nobody reads any more.
    if (previousVersion == 0) {
        removeRequestsByTag(UploadQueue);
    }
    return true;
}

bool LocalCachedRequestsStorage::createTables() {
    if (!AbstractLocalStorage::createTables()) {
        return false;
    }
    qint64 seq = 0;
    const bool hasCounter = getTableSeqNum(tableName_, seq);
    if (hasCounter && seq > 1) {
        return true;
    }
    QSqlQuery q(database_);
    if (hasCounter) {
        q.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='") +
                  tableName_ + QStringLiteral("'"));
    } else {
        q.prepare(QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, '") +
                  tableName_ + QStringLiteral("')"));
    }
    // Bound as an integer: sqlite_sequence has no column affinity, so text would stay text.
    q.bindValue(QStringLiteral(":seq"), sqlvalues::fromUnsigned(genInitialSequence()));
    return execAndFinish(q);
}

quint64 LocalCachedRequestsStorage::genInitialSequence() {
    quint64 x = 0;
    // A failed call leaves x at 0: the ids then start at 1, still valid.
    RAND_bytes(reinterpret_cast<unsigned char*>(&x), sizeof(x));
    return (x << 32) & 0x7FFFFFFF00000000ULL;
}

QSqlQuery* LocalCachedRequestsStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalCachedRequestsStorage);
}

qint64 LocalCachedRequestsStorage::addNewRequest(
    LocalCachedRequestsStorageInterface::CachedRequestTags tag, QByteArray request) {
    QSqlQuery* q = statement(Statement::AddNewRequest,
                             QStringLiteral("INSERT INTO ") + tableName_ +
                                 QStringLiteral("(tag,request) VALUES(:tag,:request)"));
    if (!q) {
        return 0;
    }
    q->bindValue(QStringLiteral(":tag"), int(tag));
    q->bindValue(QStringLiteral(":request"), request);
    qint64 id = 0;
    if (exec(*q, false)) {
        id = q->lastInsertId().toLongLong();
    } else {
        qCDebug(lcLocalCachedRequestsStorage)
            << objectName() << "addNewRequest" << 0 << lastError_.text()
            << "code:" << lastError_.nativeErrorCode();
    }
    q->finish();
    return id;
}

QList<CachedRequest> LocalCachedRequestsStorage::getRequestsByTag(
    LocalCachedRequestsStorageInterface::CachedRequestTags tag) {
    QList<CachedRequest> requests;
    QSqlQuery* q = statement(Statement::GetRequestsByTag,
                             QStringLiteral("SELECT * FROM ") + tableName_ +
                                 QStringLiteral(" WHERE tag = :tag order by id asc"));
    if (!q) {
        return requests;
    }
    q->bindValue(QStringLiteral(":tag"), int(tag));
    if (exec(*q, false)) {
        while (q->next()) {
            CachedRequest request;
            request.id = q->value(0).toLongLong();
            request.request = q->value(2).toByteArray();
            requests.append(request);
        }
    }
    q->finish();
    return requests;
}

bool LocalCachedRequestsStorage::removeRequestById(qint64 reqId) {
    QSqlQuery* q =
        statement(Statement::RemoveRequestById,
                  QStringLiteral("DELETE FROM ") + tableName_ + QStringLiteral(" WHERE id = :id"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":id"), reqId);
    const bool removed = exec(*q, false) && q->numRowsAffected() > 0;
    q->finish();
    return removed;
}

bool LocalCachedRequestsStorage::removeRequestsByTag(
    LocalCachedRequestsStorageInterface::CachedRequestTags tag) {
    if (!database_.isOpen()) {
        return false;
    }
    QSqlQuery* q =
        statement(Statement::RemoveRequestsByTag, QStringLiteral("DELETE FROM ") + tableName_ +
                                                      QStringLiteral(" WHERE tag = :tag"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":tag"), int(tag));
    return execAndFinish(*q);
}

bool LocalCachedRequestsStorage::isRequestExist(qint64 requestId) {
    QSqlQuery* q =
        statement(Statement::IsRequestExist, QStringLiteral("SELECT * FROM ") + tableName_ +
                                                 QStringLiteral(" WHERE id = :id LIMIT 1"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":id"), requestId);
    const bool exists = exec(*q, false) && q->next();
    q->finish();
    return exists;
}

bool LocalCachedRequestsStorage::clearData() {
    QSqlQuery* q = statement(Statement::ClearData, QStringLiteral("DELETE FROM ") + tableName_);
    if (!q) {
        return false;
    }
    return execAndFinish(*q);
}
