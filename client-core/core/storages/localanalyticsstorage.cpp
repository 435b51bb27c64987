/*
 * Queues analytics events in one SQLite table until they are removed by id. addEvent() writes a
 * row and hands its id back in the event, loadEvents() reads the stored rows, and removeEvent()
 * deletes one by that id. Loading does not remove anything, so an event comes back on each load
 * until it is removed. Each call prepares its own local query, so no statement outlives a call.
 */
#include "localanalyticsstorage.h"

#include <QLoggingCategory>
#include <QSqlQuery>

#include "core/utils/corethreadpool.h"

namespace {
Q_LOGGING_CATEGORY(lcAnalyticsStorage, "c.other.st")
}

LocalAnalyticsStorage::LocalAnalyticsStorage(const std::shared_ptr<CoreThread>& thread,
                                             const QSqlDatabase& database)
    : LocalAnalyticsStorageInterface(database, QStringLiteral("LocalAnalyticsStorage")) {
    // Without a thread the object stays on the one that created it.
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalAnalyticsStorage::~LocalAnalyticsStorage() = default;

QList<QString> LocalAnalyticsStorage::tablesDefinitions() {
    return {QStringLiteral(
        "CREATE TABLE IF NOT EXISTS Events( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type "
        "TEXT, properties TEXT, dateTime INTEGER,  eventString TEXT)")};
}

bool LocalAnalyticsStorage::createTables() {
    return createTablesWithoutVersion(lcAnalyticsStorage);
}

bool LocalAnalyticsStorage::migrate(int fromVersion) {
    if (fromVersion != 0) {
        return true;
    }
    // SQLite accepts a new NOT NULL column only with a default that is not NULL; rows already in
    // the table take that default.
    if (!exec(QStringLiteral(
            "ALTER TABLE Events ADD COLUMN eventString TEXT NOT NULL DEFAULT '';"))) {
        qCCritical(lcAnalyticsStorage) << objectName() << lastError_.text();
        return false;
    }
    return true;
}

bool LocalAnalyticsStorage::addEvent(AnalyticsEventData* event) {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral(
        "INSERT INTO Events (type, properties, dateTime, eventString) VALUES (:type, "
        ":properties, :dateTime, :eventString)"));
    q.bindValue(QStringLiteral(":type"), event->type);
    q.bindValue(QStringLiteral(":properties"), event->properties);
    // Stored as milliseconds since the epoch, which loadEvents() turns back into the same instant
    // in local time.
    q.bindValue(QStringLiteral(":dateTime"), event->dateTime.toMSecsSinceEpoch());
    q.bindValue(QStringLiteral(":eventString"), event->eventString);
    if (!exec(q, false)) {
        qCCritical(lcAnalyticsStorage) << objectName() << "addEvent" << q.lastError().text();
        return false;
    }
    // Has to come before finish(), which makes the query inactive; the SQLite driver reports the
    // id only for an active one.
    event->id = q.lastInsertId().toLongLong();
    q.finish();
    return true;
}

bool LocalAnalyticsStorage::removeEvent(qint64 eventId) {
    QSqlQuery q(database_);
    // AUTOINCREMENT does not hand out an id again, so an old id cannot hit a newer event.
    q.prepare(QStringLiteral("DELETE FROM Events WHERE id = :eventId"));
    q.bindValue(QStringLiteral(":eventId"), eventId);
    if (!exec(q, false)) {
        qCCritical(lcAnalyticsStorage) << objectName() << "removeEvent" << q.lastError().text();
        return false;
    }
    q.finish();
    return true;
}

void LocalAnalyticsStorage::loadEvents(QList<AnalyticsEventData>* events) {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("SELECT id, type, properties, dateTime, eventString FROM Events;"));
    if (!exec(q, false)) {
        qCCritical(lcAnalyticsStorage) << objectName() << "loadEvents" << q.lastError().text();
        return;
    }
    // Filled apart from the caller's list, which is touched only once reading has ended.
    QList<AnalyticsEventData> loaded;
    while (q.next()) {
        // The value() positions follow the column order of the SELECT, so the two change together.
        AnalyticsEventData event;
        event.id = q.value(0).toLongLong();
        event.type = q.value(1).toByteArray();
        event.properties = q.value(2).toByteArray();
        event.dateTime = QDateTime::fromMSecsSinceEpoch(q.value(3).toLongLong(), Qt::LocalTime);
        event.eventString = q.value(4).toByteArray();
        loaded.append(event);
    }
    q.finish();
    events->append(loaded);
}
