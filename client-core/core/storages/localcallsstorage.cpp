/*
 * Keeps the call history in the SQLite table Calls and reads it back as pages of ids or one call
 * at a time. createTables() builds the table and its indexes and then subscribes to the driver's
 * row notifications, which turn a deleted row into a signal; migrate() brings an older table up to
 * date. Inserts, deletes and reads run through prepared queries kept by slot in statements_ and
 * release them with finish() for the next use. Both paging methods meet in idsPage(), which picks
 * the query by kind of call and by whether there is a previous page.
 */
#include "localcallsstorage.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include "core/cryptocontainer/qsql_sqlite.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcLocalCallsStorage, "c.calls.st")

namespace {

// Layout version reported by getDbVersion(). Raise it together with a new step in migrate(), which
// has work for versions 0 to 2 and returns at once for 3.
constexpr int kDbVersion = 3;
// Also the name compared in the notification handler. The statements further down spell Calls out
// themselves, so a new name has to be put there too.
const QString sCallsTableName = QStringLiteral("Calls");

// Shared by createTables() and migrate(); IF NOT EXISTS lets either of them run when the index is
// already there.
QString isIncomingDateTimeIndexSql() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS CallsIsIncomingDateTimeIndex ON Calls (id, isIncoming, "
        "dateTime);");
}

// Serves the pages of missed calls: the rows of one callResult lie together in the index, already
// sorted by dateTime.
QString callResultDateTimeIndexSql() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS CallsCallResultDateTimeIndex ON Calls (callResult, "
        "dateTime);");
}

// Pages run newest first; calls of the same time by descending id, so that the order is total
// and a page boundary can be resumed exactly.
const QString sPageOrder = QStringLiteral(" ORDER BY dateTime DESC, id DESC LIMIT :count");
// The calls after the anchor call in page order. The anchor may have been deleted since the
// caller's page was read: then the calls with a lower id follow it.
const QString sAfterAnchor = QStringLiteral(
    "((dateTime, id) < ((SELECT dateTime FROM Calls WHERE id = :anchorId), :sinceId) OR "
    "(id < :sinceIdGone AND NOT EXISTS (SELECT 1 FROM Calls WHERE id = :anchorIdGone)))");

// Columns are read by name because the queries use SELECT * and the column order is not fixed:
// migrate() appends callId and messageId at the end of the table, while a newly created one has
// them before callResult.
CacheCallInfo callInfoFromRecord(const QSqlRecord& record) {
    CacheCallInfo call;
    call.id = record.value(QStringLiteral("id")).toLongLong();
    call.chatId = record.value(QStringLiteral("chatId")).toLongLong();
    call.messageId = record.value(QStringLiteral("messageId")).toLongLong();
    // dateTime is stored in milliseconds since the epoch, the form insertCall() writes; 1500
    // stands for one and a half seconds after the start of 1970 UTC.
    call.dateTime =
        QDateTime::fromMSecsSinceEpoch(record.value(QStringLiteral("dateTime")).toLongLong());
    call.duration = record.value(QStringLiteral("duration")).toInt();
    call.callResult = record.value(QStringLiteral("callResult")).toInt();
    call.isIncoming = record.value(QStringLiteral("isIncoming")).toBool();
    call.callId = record.value(QStringLiteral("callId")).toString();
    return call;
}

}  // namespace

LocalCallsStorage::LocalCallsStorage(const std::shared_ptr<CoreThread>& thread, QSqlDatabase db)
    : LocalCallsStorageInterface(std::move(db), QStringLiteral("LocalCallsStorage")) {
    // Without a thread the object stays on the thread that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalCallsStorage::~LocalCallsStorage() {
    // The kept queries use the connection held by the base class, so they are dropped before the
    // base is destroyed.
    statements_.clear();
}

int LocalCallsStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalCallsStorage::tablesDefinitions() {
    // AUTOINCREMENT keeps the id of a deleted call from being given out again: after deleting the
    // highest id 12 the next call gets 13. Paging relies on this when its anchor call is gone,
    // since it then takes the calls with a lower id. UNIQUE(callId) makes a second insert of the
    // same call fail.
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS ") + sCallsTableName +
            QStringLiteral(" (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT "
                           "NULL,dateTime INTEGER NOT NULL,duration INTEGER NOT NULL,isIncoming "
                           "BOOL NOT NULL,callId TEXT NOT NULL,messageId INTEGER NOT "
                           "NULL,callResult INTEGER NOT NULL,FOREIGN KEY(chatId) REFERENCES "
                           "Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,UNIQUE(callId))")};
}

bool LocalCallsStorage::createTables() {
    if (!AbstractLocalStorage::createTables()) {
        return false;
    }
    // The result is kept instead of returning at once, so that the second index is still tried and
    // each failure gets its own log line.
    const bool firstIndex = exec(isIncomingDateTimeIndexSql());
    if (!firstIndex) {
        qCCritical(lcLocalCallsStorage)
            << objectName() << "unable to create index CallsIsIncomingDateTimeIndex";
    }
    if (!exec(callResultDateTimeIndexSql())) {
        qCCritical(lcLocalCallsStorage)
            << objectName() << "unable to create index CallsCallResultDateTimeIndex";
        return false;
    }
    if (!firstIndex) {
        return false;
    }
    // Reached only when the table and both indexes exist; after a failure nothing is subscribed.
    subscribeToNotifications();
    return true;
}

// Runs the steps from previousVersion upwards and stops at the first that fails. From 1, for
// example, it adds messageId and then both indexes; from 2 it only creates the indexes. Versions
// below 0 or from 3 on need no step and count as success.
bool LocalCallsStorage::migrate(int previousVersion) {
    if (previousVersion < 0 || previousVersion >= kDbVersion) {
        return true;
    }
    const auto step = [this](const QString& sql) {
        QSqlQuery query(database_);
        if (query.exec(sql)) {
            return true;
        }
        const QString text = query.lastError().text();
        if (!text.isEmpty()) {
            qCWarning(lcLocalCallsStorage) << objectName() << text;
        }
        return false;
    };
    switch (previousVersion) {
        case 0:
            // SQLite adds a NOT NULL column only with a default that is not NULL; the rows already
            // stored take that default.
            if (!step(QStringLiteral("ALTER TABLE ") + sCallsTableName +
                      QStringLiteral(" ADD COLUMN callId TEXT NOT NULL DEFAULT ''"))) {
                return false;
            }
            Q_FALLTHROUGH();
        case 1:
            if (!step(QStringLiteral("ALTER TABLE ") + sCallsTableName +
                      QStringLiteral(" ADD COLUMN messageId INTEGER NOT NULL DEFAULT 0"))) {
                return false;
            }
            Q_FALLTHROUGH();
        default:
            return step(isIncomingDateTimeIndexSql()) && step(callResultDateTimeIndexSql());
    }
}

// Notifications

void LocalCallsStorage::subscribeToNotifications() {
    QSqlDriver* driver = database_.driver();
    if (driver) {
        driver->subscribeToNotification(sCallsTableName);
    }
    // The signal carrying the row id belongs to QSQLiteDriver, so the generic driver pointer is
    // not enough. Without a driver the cast gives null as well and ends here.
    auto* sqliteDriver = qobject_cast<QSQLiteDriver*>(driver);
    if (!sqliteDriver) {
        qCCritical(lcLocalCallsStorage)
            << objectName()
            << "unable to connect to QSQLiteDriver notifications in localcallstorage";
        return;
    }
    // deleteAllCalls() subscribes again after each clearing. A second connection would emit the
    // deletion signal twice for one row, so the connection is made once and only the table
    // subscription is repeated.
    if (notificationsConnected_) {
        return;
    }
    notificationsConnected_ = true;
    // With this storage as context object the handler runs on the storage's thread, and the
    // connection ends with the storage.
    connect(sqliteDriver, &QSQLiteDriver::sqliteNotification, this,
            [this](const QString& table, QSQLiteDriver::NotificationType type, qulonglong rowId) {
                // The driver signal also covers inserts, updates and other tables. The row id can
                // be passed on as the call's id because an INTEGER PRIMARY KEY column is SQLite's
                // rowid itself.
                if (type == QSQLiteDriver::Delete && table == sCallsTableName) {
                    emit callbackCallHistoryRecordDeleted(static_cast<qint64>(rowId));
                }
            });
}

// Takes back only the table subscription. The signal stays connected and notificationsConnected_
// stays true, so subscribing again is enough to resume.
void LocalCallsStorage::unsubscribeFromNotifications() {
    if (QSqlDriver* driver = database_.driver()) {
        driver->unsubscribeFromNotification(sCallsTableName);
    }
}

// Statements

QSqlQuery* LocalCallsStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalCallsStorage);
}

bool LocalCallsStorage::insertCall(CacheCallInfo& call) {
    // Returns before call.id is touched, unlike the later failures, which set it to 0.
    if (call.callId.isEmpty()) {
        return false;
    }
    QSqlQuery* q = statement(
        Statement::Insert,
        QStringLiteral("INSERT INTO Calls(chatId, dateTime, duration, callResult, isIncoming, "
                       "callId, messageId) VALUES(:chatId, :dateTime, :duration, :callResult, "
                       ":isIncoming, :callId, :messageId)"));
    if (!q) {
        call.id = 0;
        return false;
    }
    q->bindValue(QStringLiteral(":chatId"), call.chatId);
    q->bindValue(QStringLiteral(":dateTime"), call.dateTime.toMSecsSinceEpoch());
    q->bindValue(QStringLiteral(":duration"), call.duration);
    q->bindValue(QStringLiteral(":callResult"), call.callResult);
    q->bindValue(QStringLiteral(":isIncoming"), call.isIncoming);
    q->bindValue(QStringLiteral(":callId"), call.callId);
    q->bindValue(QStringLiteral(":messageId"), call.messageId);
    const bool ok = exec(*q, false);
    // The new id is read before finish(), while the query is still active. A callId already in the
    // table breaks the UNIQUE rule, so the call ends up with id 0 and the method returns false.
    call.id = ok ? q->lastInsertId().toLongLong() : 0;
    q->finish();
    return ok;
}

bool LocalCallsStorage::deleteCall(qint64 localCallId) {
    QSqlQuery* q =
        statement(Statement::DeleteById, QStringLiteral("DELETE FROM Calls WHERE id=:id"));
    if (!q) {
        return false;
    }
    // An id that is not in the table is no SQL error: the DELETE then simply removes nothing and
    // no notification follows.
    q->bindValue(QStringLiteral(":id"), localCallId);
    return execAndFinish(*q);
}

bool LocalCallsStorage::deleteChatCalls(qint64 chatId) {
    QSqlQuery* q = statement(Statement::DeleteByChat,
                             QStringLiteral("DELETE FROM Calls WHERE chatId=:chatId"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":chatId"), chatId);
    return execAndFinish(*q);
}

bool LocalCallsStorage::deleteAllCalls() {
    QSqlQuery* q = statement(Statement::DeleteAll, QStringLiteral("DELETE FROM Calls"));
    if (!q) {
        return false;
    }
    // Clearing the whole history is not reported row by row.
    unsubscribeFromNotifications();
    const bool ok = execAndFinish(*q);
    // Done whatever the result of the DELETE, so that a failed clearing does not silence the
    // deletions that come later.
    subscribeToNotifications();
    return ok;
}

bool LocalCallsStorage::updateCallMessageId(qint64 localCallId, qint64 messageId) {
    QSqlQuery* q =
        statement(Statement::UpdateMessageId,
                  QStringLiteral("UPDATE Calls SET messageId = :messageId WHERE id=:id"));
    if (!q) {
        return false;
    }
    q->bindValue(QStringLiteral(":messageId"), messageId);
    q->bindValue(QStringLiteral(":id"), localCallId);
    return exec(*q, false);
}

QList<qint64> LocalCallsStorage::getLocalCallIds(CoreApi::CallSelectType type, qint64 count) {
    // The 0 is only a filler: with hasSince false no anchor is put into the query or bound.
    return idsPage(false, 0, type, count);
}

QList<qint64> LocalCallsStorage::getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                                     qint64 count) {
    return idsPage(true, sinceId, type, count);
}

// Each combination of kind and hasSince has its own SQL text and therefore its own slot. Suppose
// call 3 has time 200 and calls 5 and 7 both have time 100: the order is 3, 7, 5, and a page after
// 7 holds only 5, because (100, 5) is below (100, 7) while (200, 3) is not.
QList<qint64> LocalCallsStorage::idsPage(bool hasSince, qint64 sinceId,
                                         CoreApi::CallSelectType type, qint64 count) {
    QList<qint64> ids;
    // sAfterAnchor has its own outer parentheses, so the kind's condition in front of AND applies
    // to both halves of its OR.
    const QString since = hasSince ? QStringLiteral(" AND ") + sAfterAnchor : QString();
    QSqlQuery* q = nullptr;
    switch (type) {
        case CoreApi::CallSelectType::All:
            q = statement(hasSince ? Statement::PageAllSince : Statement::PageAll,
                          QStringLiteral("SELECT id FROM Calls") +
                              (hasSince ? QStringLiteral(" WHERE ") + sAfterAnchor : QString()) +
                              sPageOrder);
            break;
        case CoreApi::CallSelectType::Incoming:
        case CoreApi::CallSelectType::Outgoing:
            q = statement(hasSince ? Statement::PageByDirectionSince : Statement::PageByDirection,
                          QStringLiteral("SELECT id FROM Calls WHERE isIncoming = :isIncoming") +
                              since + sPageOrder);
            if (q) {
                q->bindValue(QStringLiteral(":isIncoming"),
                             type == CoreApi::CallSelectType::Incoming);
            }
            break;
        case CoreApi::CallSelectType::Missed:
            q = statement(hasSince ? Statement::PageMissedSince : Statement::PageMissed,
                          QStringLiteral("SELECT id FROM Calls WHERE callResult = :callResult") +
                              since + sPageOrder);
            if (q) {
                q->bindValue(QStringLiteral(":callResult"),
                             static_cast<int>(CoreApi::CallResult::Missed));
            }
            break;
    }
    if (!q) {
        return ids;
    }
    // SQLite reads a negative LIMIT as no limit, which is how a count of -1 returns all calls.
    q->bindValue(QStringLiteral(":count"), count);
    // These placeholders exist only in the variants with an anchor. If the anchor row is gone, its
    // subquery gives NULL, the comparison of time and id is not true, and the half with the lower
    // ids decides.
    if (hasSince) {
        q->bindValue(QStringLiteral(":anchorId"), sinceId);
        q->bindValue(QStringLiteral(":sinceId"), sinceId);
        q->bindValue(QStringLiteral(":sinceIdGone"), sinceId);
        q->bindValue(QStringLiteral(":anchorIdGone"), sinceId);
    }
    // A failed query yields an empty list, just like a page past the oldest call; only the log can
    // tell them apart.
    if (exec(*q, false)) {
        while (q->next()) {
            ids.append(q->value(0).toLongLong());
        }
    }
    q->finish();
    return ids;
}

// Expects a bound query that matches at most one row, which the primary key and the UNIQUE callId
// ensure for its two callers. The row is copied out before finish() releases it. No match and a
// failed query both give an empty result.
utility::optional<CacheCallInfo> LocalCallsStorage::firstCall(QSqlQuery& query) {
    utility::optional<CacheCallInfo> result;
    if (exec(query, false) && query.next()) {
        result = callInfoFromRecord(query.record());
    }
    query.finish();
    return result;
}

utility::optional<CacheCallInfo> LocalCallsStorage::getCallInfoByLocalID(qint64 localCallId) {
    QSqlQuery* q = statement(Statement::InfoById,
                             QStringLiteral("SELECT * FROM Calls WHERE id = :localCallID"));
    if (!q) {
        return {};
    }
    q->bindValue(QStringLiteral(":localCallID"), localCallId);
    return firstCall(*q);
}

// Looks the call up by the text callId given at insertion, not by the row id that
// getCallInfoByLocalID() takes.
utility::optional<CacheCallInfo> LocalCallsStorage::getCallInfoByInitiatoGeneratedId(
    const QString& callId) {
    QSqlQuery* q = statement(Statement::InfoByCallId,
                             QStringLiteral("SELECT * FROM Calls WHERE callId = :callId"));
    if (!q) {
        return {};
    }
    q->bindValue(QStringLiteral(":callId"), callId);
    return firstCall(*q);
}
