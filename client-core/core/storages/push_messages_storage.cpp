#include "push_messages_storage.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QVariantList>

#include "core/utils/corethreadpool.h"

namespace {
Q_LOGGING_CATEGORY(lcPushMessages, "c.mesgs.st")
}

PushMessagesStorage::PushMessagesStorage(const std::shared_ptr<CoreThread>& thread,
                                         const QSqlDatabase& database)
    : PushMessagesStorageInterface(database, QStringLiteral("PushMessagesStorage")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

PushMessagesStorage::~PushMessagesStorage() = default;

QList<QString> PushMessagesStorage::tablesDefinitions() {
    return {QStringLiteral(
        "CREATE TABLE IF NOT EXISTS PushMessages( id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, "
        "chatId INTEGER, messageId INTEGER, timestamp TEXT, data TEXT)")};
}

bool PushMessagesStorage::createTables() {
    return createTablesWithoutVersion(lcPushMessages);
}

QList<PushMessagesStorageInterface::PushMessageData>
PushMessagesStorage::getReceivedPushMessages() {
    QList<PushMessageData> messages;
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("SELECT id,chatId,messageId,timestamp,data FROM PushMessages"));
    if (!exec(q, false)) {
        qCCritical(lcPushMessages)
            << objectName() << "getReceivedPushMessages" << q.lastError().text();
        return messages;
    }
    while (q.next()) {
        PushMessageData message;
        message.id = q.value(0).toLongLong();
        message.chatId = q.value(1).toLongLong();
        message.messageId = q.value(2).toLongLong();
        // Whole seconds since the epoch, as text; anything else counts as 0.
        message.timestamp =
            QDateTime::fromSecsSinceEpoch(q.value(3).toString().toLongLong(), Qt::LocalTime);
        message.data = q.value(4).toByteArray();
        messages.append(message);
    }
    q.finish();
    QMutexLocker locker(&readLock_);
    for (const PushMessageData& message : qAsConst(messages)) {
        readIds_.insert(message.id);
    }
    return messages;
}

bool PushMessagesStorage::removeById(qint64 id) {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("DELETE FROM PushMessages WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), id);
    if (!exec(q, false)) {
        qCCritical(lcPushMessages) << objectName() << "removeById" << q.lastError().text();
        return false;
    }
    q.finish();
    QMutexLocker locker(&readLock_);
    readIds_.remove(id);
    return true;
}

bool PushMessagesStorage::removeAll() {
    QVariantList ids;
    {
        QMutexLocker locker(&readLock_);
        for (const qint64 id : qAsConst(readIds_)) {
            ids.append(id);
        }
    }
    if (ids.isEmpty()) {
        return true;
    }
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("DELETE FROM PushMessages WHERE id = :id"));
    q.bindValue(QStringLiteral(":id"), ids);
    if (!beginTransaction()) {
        qCCritical(lcPushMessages) << objectName() << "removeAll" << lastError_.text();
        return false;
    }
    if (!exec(q, true)) {
        qCCritical(lcPushMessages) << objectName() << "removeAll" << q.lastError().text();
        rollbackTransaction();
        return false;
    }
    q.finish();
    if (!commitTransaction()) {
        qCCritical(lcPushMessages) << objectName() << "removeAll" << lastError_.text();
        return false;
    }
    QMutexLocker locker(&readLock_);
    for (const QVariant& id : qAsConst(ids)) {
        readIds_.remove(id.toLongLong());
    }
    return true;
}
