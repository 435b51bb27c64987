// Updating and deleting stored messages, and the small lookups around those changes.

#include <QDateTime>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "localmessagesstorage.h"
#include "sqlvalues.h"

namespace {

// Status words of MessageStatuses: the edit mark in bits 16-17.
constexpr qint32 kWordEdited = 0x20000;
// The marks are 1 << 16 and 2 << 16, clear of the delivery byte (bits 0-7) and the content byte
// (bits 8-15). "Not edited" has a word of its own, so it is stored as a row and not as the lack of
// one.
constexpr qint32 kWordNotEdited = 0x10000;

// The result counts from the epoch in UTC, so times set in different zones compare correctly as
// plain integers. An invalid time becomes 0.
qint64 toMSecs(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

}  // namespace

// Overload for the statements that delete from the full-text table; they are kept in
// textStatements_, under their own enum. The result can be null, and callers must test it before
// binding.
QSqlQuery* LocalMessagesStorage::statement(TextStatement slot, const QString& sql) {
    return keptStatement(textStatements_, slot, sql, lcLocalMessagesStorage);
}

// The text lives in MessagesText under the message's id as rowid, while its entities and the
// mention flag are columns of Messages, hence two statements. As with the other updates by id
// here, an UPDATE that matches no row is still a success, so true does not prove that the message
// exists.
bool LocalMessagesStorage::updateText(qint64 id, const QString& text,
                                      const QByteArray& textEntities, bool mentioned) {
    QSqlQuery* query =
        statement(Statement::UpdateTextOfMessage,
                  QStringLiteral("UPDATE MessagesText SET text = :text WHERE rowid = :rowid"));
    if (!query) {
        return false;
    }
    // A null QString would be bound as SQL NULL; the empty literal is not null, so an empty text
    // is stored instead.
    query->bindValue(QStringLiteral(":text"), text.isNull() ? QStringLiteral("") : text);
    query->bindValue(QStringLiteral(":rowid"), id);
    bool ok = exec(*query, false);
    // Finished here and not at the end, because the same pointer is about to be moved to the
    // second statement.
    query->finish();
    if (!ok) {
        return false;
    }
    query = statement(Statement::UpdateTextEntities,
                      QStringLiteral("UPDATE Messages SET textEntities = :textEntities, "
                                     "mentioned = :mentioned WHERE id = :id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":textEntities"), textEntities);
    query->bindValue(QStringLiteral(":mentioned"), mentioned ? 1 : 0);
    query->bindValue(QStringLiteral(":id"), id);
    ok = exec(*query, false);
    query->finish();
    return ok;
}

bool LocalMessagesStorage::updateMime(qint64 id, const QByteArray& mime) {
    QSqlQuery* query = statement(
        Statement::UpdateMime,
        QStringLiteral("UPDATE Messages SET fileMimeType = :fileMimeType WHERE id = :id"));
    if (!query) {
        return false;
    }
    // Stored as text, up to the first zero byte.
    query->bindValue(QStringLiteral(":fileMimeType"), QString::fromUtf8(mime.constData()));
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

bool LocalMessagesStorage::updateDateTime(qint64 id, QDateTime dateTime) {
    QSqlQuery* query =
        statement(Statement::UpdateDateTime,
                  QStringLiteral("UPDATE Messages SET dateTime = :dateTime WHERE id = :id"));
    if (!query) {
        return false;
    }
    // An invalid dateTime is written as 0, which sorts before any date after 1970.
    query->bindValue(QStringLiteral(":dateTime"), toMSecs(dateTime));
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

bool LocalMessagesStorage::updateDestructionDateTime(qint64 id, QDateTime dateTime) {
    QSqlQuery* query = statement(
        Statement::UpdateDestructionDateTime,
        QStringLiteral("UPDATE Messages SET destructionDateTime = :destructionDateTime WHERE id "
                       "= :id"));
    if (!query) {
        return false;
    }
    // An invalid dateTime overwrites the old value with 0, not with NULL.
    query->bindValue(QStringLiteral(":destructionDateTime"), toMSecs(dateTime));
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

bool LocalMessagesStorage::updateFileSize(qint64 id, quint64 size) {
    QSqlQuery* query = statement(
        Statement::UpdateFileSize,
        QStringLiteral("UPDATE Messages SET contentFileSize = :contentFileSize WHERE id = :id"));
    if (!query) {
        return false;
    }
    // SQLite integers are signed 64-bit while size is unsigned, so the value goes through the
    // shared conversion before it is bound.
    query->bindValue(QStringLiteral(":contentFileSize"), sqlvalues::fromUnsigned(size));
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

// Changes only the id half of the reply reference. replyMessageSenderHash keeps its value, so the
// new id has to belong to a message of the same sender.
bool LocalMessagesStorage::updateReplyToSenderMessageId(qint64 id, qint64 replyMessageId) {
    QSqlQuery* query = statement(
        Statement::UpdateReplyToSenderMessageId,
        QStringLiteral("UPDATE Messages SET replyMessageId = :replyMessageId WHERE id = :id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":replyMessageId"), replyMessageId);
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

// Moves every reply from one target id to another, in all chats. The sender hash is part of the
// condition because a sender message id identifies a message only together with its sender:
// changing 17 to 40 for sender A leaves replies to message 17 of sender B alone.
bool LocalMessagesStorage::updateReplyToSenderMessageIdOnAllMessagesWith(
    qint64 oldReplyId, const QByteArray& oldReplySenderHash, qint64 newReplyId) {
    QSqlQuery* query = statement(
        Statement::UpdateReplyOnAllMessages,
        QStringLiteral("UPDATE Messages SET replyMessageId = :newReplyToSenderMessageId WHERE "
                       "replyMessageId = :oldReplyToSenderMessageId AND replyMessageSenderHash = "
                       ":oldReplyToSenderHash"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":newReplyToSenderMessageId"), newReplyId);
    query->bindValue(QStringLiteral(":oldReplyToSenderMessageId"), oldReplyId);
    query->bindValue(QStringLiteral(":oldReplyToSenderHash"), oldReplySenderHash);
    return execAndFinish(*query);
}

// Touches one size of one message, picked by messageId and resizeNumber together. It never
// inserts: the row must already be there, for example from updateResizes, or nothing is stored
// although the call succeeds.
bool LocalMessagesStorage::updateResize(qint64 id, qint8 resizeNumber,
                                        CoreApi::MessageResizeState state, const QString& path) {
    QSqlQuery* query = statement(
        Statement::UpdateResize,
        QStringLiteral("UPDATE MessageResizes SET state = :state, path = :path WHERE messageId = "
                       ":messageId AND resizeNumber = :resizeNumber"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":state"), static_cast<int>(state));
    query->bindValue(QStringLiteral(":path"), path);
    query->bindValue(QStringLiteral(":messageId"), id);
    // qint8 is a character type in C++; the cast makes it plain that a number is bound, to match
    // the INTEGER column.
    query->bindValue(QStringLiteral(":resizeNumber"), static_cast<int>(resizeNumber));
    return execAndFinish(*query);
}

// Replaces the whole set of sizes in one transaction: the old rows are deleted, then the new ones
// inserted. If either step fails, the rollback brings the old set back.
bool LocalMessagesStorage::updateResizes(qint64 id, const QList<ResizeInfoInternal>& resizes) {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery* remove =
        statement(Statement::DeleteResizes,
                  QStringLiteral("DELETE FROM MessageResizes WHERE messageId = :messageId"));
    // Starts as false so that a delete statement that could not be had leads to the rollback
    // below.
    bool ok = false;
    if (remove) {
        remove->bindValue(QStringLiteral(":messageId"), id);
        ok = exec(*remove, false);
        remove->finish();
    }
    // The insert runs only after a successful delete. MessageResizes has no unique key over
    // messageId and resizeNumber, so old rows left in place would stand beside the new ones.
    if (ok && insertResizes(id, resizes)) {
        return commitTransaction();
    }
    rollbackTransaction();
    return false;
}

// Shared write of the delivery, content and edit statuses; the callers differ in slot and word. A
// message has at most one row per word, while rows with other words stay as its history. Delivered
// at 1000 and again at 2000 leaves one row with 2000, and the later call wins even if its time is
// the earlier one.
bool LocalMessagesStorage::insertStatus(Statement slot, qint64 senderMessageId,
                                        const QByteArray& senderHash, const QDateTime& time,
                                        qint32 word) {
    // A word the message had before replaces its row with the new time: states come back
    // (a download cancelled after an error), and the latest one is what a restart reads.
    QSqlQuery* query =
        statement(slot, QStringLiteral("INSERT OR REPLACE INTO MessageStatuses(senderHash, "
                                       "senderMessageId, status, lastStatusChange) "
                                       "VALUES(:senderHash, :senderMessageId, :status, "
                                       ":lastStatusChange)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":senderHash"), senderHash);
    query->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
    query->bindValue(QStringLiteral(":status"), word);
    query->bindValue(QStringLiteral(":lastStatusChange"), toMSecs(time));
    return execAndFinish(*query);
}

bool LocalMessagesStorage::updateDeliveryStatus(qint64 senderMessageId, QByteArray senderHash,
                                                QDateTime time,
                                                CoreApi::MessageDeliveryStatus status) {
    // Delivery takes the low byte. Adding 1 keeps a state of value 0 from giving the word 0: value
    // 0 is stored as 1, value 2 as 3. The largest qint8, 127, gives 128 and still stays below the
    // content bits.
    const qint32 word = static_cast<qint8>(status) + 1;
    return insertStatus(Statement::UpdateDeliveryStatus, senderMessageId, senderHash, time, word);
}

// Removes the read row and writes a delivered row with the given time, in one transaction, so that
// the message is never left with neither. updateDeliveryStatus opens no transaction of its own and
// therefore joins this one.
bool LocalMessagesStorage::markDeliveryStatusUnread(qint64 senderMessageId,
                                                    const QByteArray& senderHash,
                                                    const QDateTime& time) {
    if (!beginTransaction()) {
        return false;
    }
    QSqlQuery* read =
        statement(Statement::DeleteReadStatus,
                  QStringLiteral("DELETE FROM MessageStatuses WHERE senderHash = :senderHash AND "
                                 "senderMessageId = :senderMessageId AND status = :status"));
    bool ok = read != nullptr;
    if (ok) {
        read->bindValue(QStringLiteral(":senderHash"), senderHash);
        read->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
        // Must be built as in updateDeliveryStatus, with the added 1; the bare enum value would
        // match the row of a neighbouring state.
        read->bindValue(QStringLiteral(":status"),
                        static_cast<qint8>(CoreApi::MessageDeliveryStatus::Read) + 1);
        ok = exec(*read, false);
        read->finish();
    }
    // Deleting no row counts as success too, so a message without a read row also gets its
    // delivered row.
    ok = ok && updateDeliveryStatus(senderMessageId, senderHash, time,
                                    CoreApi::MessageDeliveryStatus::Delivered);
    if (!ok) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << "markDeliveryStatusUnread" << lastError_.text();
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

bool LocalMessagesStorage::updateContentState(qint64 senderMessageId, QByteArray senderHash,
                                              QDateTime time, CoreApi::MessageContentState state) {
    // Same added 1 as for delivery, moved to bits 8-15: value 0 gives 0x100, value 3 gives 0x400.
    // The largest, 127, gives 0x8000, still below the edit marks. A content word can thus never
    // replace a delivery row of the same message.
    const qint32 word = (static_cast<qint8>(state) + 1) << 8;
    return insertStatus(Statement::UpdateContentState, senderMessageId, senderHash, time, word);
}

// Setting one mark does not remove the other. The two words differ, so a message marked edited and
// later not edited has both rows, each with its own time.
bool LocalMessagesStorage::updateEdited(qint64 senderMessageId, const QByteArray& senderHash,
                                        const QDateTime& time, bool edited) {
    return insertStatus(Statement::UpdateEdited, senderMessageId, senderHash, time,
                        edited ? kWordEdited : kWordNotEdited);
}

QDateTime LocalMessagesStorage::lastEditTime(qint64 senderMessageId, const QByteArray& senderHash) {
    // Only the edit row: later delivery and content rows carry this device's times.
    QSqlQuery* query = statement(
        Statement::SelectLastEditTime,
        QStringLiteral("SELECT lastStatusChange FROM MessageStatuses WHERE senderHash = "
                       ":senderHash AND senderMessageId = :senderMessageId AND status = :status"));
    if (!query) {
        return QDateTime();
    }
    query->bindValue(QStringLiteral(":senderHash"), senderHash);
    query->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
    query->bindValue(QStringLiteral(":status"), kWordEdited);
    QDateTime time;
    // The unique key allows one edited row per message, so a single next() is enough. A failed
    // query and a missing row look the same to the caller: an invalid time.
    if (exec(*query, false) && query->next()) {
        time = QDateTime::fromMSecsSinceEpoch(query->value(0).toLongLong());
    }
    query->finish();
    return time;
}

// Removes the message, its text, its statuses and its hold on a thumbnail as one unit. Resizes and
// previews have no statement here: they go by the cascade from Messages, which SQLite performs
// only with foreign keys enabled on the connection.
bool LocalMessagesStorage::deleteMessage(qint64 senderMessageId, QByteArray senderHash) {
    if (!beginTransaction()) {
        return false;
    }
    // The text row goes with the message, while the message still names it.
    QSqlQuery* text = statement(
        TextStatement::DeleteMessageText,
        QStringLiteral("DELETE FROM MessagesText WHERE rowid IN (SELECT id FROM Messages WHERE "
                       "senderHash = :senderHash AND senderMessageId = :senderMessageId)"));
    // IS NOT NULL matters for the reader of these rows: a NULL would convert to 0 and be released
    // as if it were a thumbnail id.
    QSqlQuery* shown = statement(
        Statement::GetMessageThumbnailId,
        QStringLiteral("SELECT thumbnailid FROM Messages WHERE senderHash = :senderHash AND "
                       "senderMessageId = :senderMessageId AND thumbnailid IS NOT NULL"));
    QSqlQuery* message = statement(
        Statement::DeleteMessage,
        QStringLiteral("DELETE FROM Messages WHERE senderHash = :senderHash AND senderMessageId "
                       "= :senderMessageId"));
    QSqlQuery* statuses =
        statement(Statement::DeleteMessageStatuses,
                  QStringLiteral("DELETE FROM MessageStatuses WHERE senderHash = :senderHash AND "
                                 "senderMessageId = :senderMessageId"));
    bool ok = true;
    // The order counts. The thumbnail and text statements look the message up in Messages, so
    // after its deletion they would find nothing. The statuses carry the sender pair themselves
    // and can go last.
    for (QSqlQuery* query : {shown, text, message, statuses}) {
        // A missing statement stops the loop like a failed one; the rollback then undoes the steps
        // that already ran.
        if (!query) {
            ok = false;
            break;
        }
        query->bindValue(QStringLiteral(":senderHash"), senderHash);
        query->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
        ok = exec(*query, false);
        // The one SELECT of the four. Its rows must be read before finish() below discards them.
        if (ok && query == shown) {
            releaseThumbnails(*query);
        }
        query->finish();
        if (!ok) {
            break;
        }
    }
    if (!ok) {
        qCCritical(lcLocalMessagesStorage) << objectName() << "deleteMessage" << lastError_.text();
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Works like deleteMessage for a whole chat, with one difference in order: statuses have no chat
// column, so they must be found through Messages and go before it. A chat without messages passes
// through all steps and commits.
bool LocalMessagesStorage::deleteAllChatMessages(qint64 chatId) {
    if (!beginTransaction()) {
        return false;
    }
    // Statuses and text rows first, while the messages still identify them. A status belongs
    // to the chat only through the pair (senderHash, senderMessageId) of one of its messages.
    QSqlQuery* statuses = statement(
        Statement::DeleteChatMessageStatuses,
        QStringLiteral("DELETE FROM MessageStatuses WHERE (senderHash, senderMessageId) IN "
                       "(SELECT senderHash, senderMessageId FROM Messages WHERE chatId = "
                       ":chatId);"));
    QSqlQuery* texts = statement(
        TextStatement::DeleteChatMessagesText,
        QStringLiteral("DELETE FROM MessagesText WHERE rowid IN (SELECT id FROM Messages WHERE "
                       "chatId = :chatId)"));
    // There is no DISTINCT, on purpose of the counting: each message holds one reference.
    // Thumbnails 5, 5 and 8 lower the count of 5 twice and that of 8 once.
    QSqlQuery* shown = statement(Statement::GetChatThumbnailIds,
                                 QStringLiteral("SELECT thumbnailid FROM Messages WHERE chatId = "
                                                ":chatId AND thumbnailid IS NOT NULL"));
    QSqlQuery* messages = statement(Statement::DeleteChatMessages,
                                    QStringLiteral("DELETE FROM Messages WHERE chatId = :chatId"));
    bool ok = true;
    // All four statements name their single parameter :chatId, which lets one loop bind and run
    // them. The deletion from Messages has to stay last, as the other three select by its rows.
    for (QSqlQuery* query : {statuses, texts, shown, messages}) {
        if (!query) {
            ok = false;
            break;
        }
        query->bindValue(QStringLiteral(":chatId"), chatId);
        ok = exec(*query, false);
        if (ok && query == shown) {
            releaseThumbnails(*query);
        }
        query->finish();
        if (!ok) {
            break;
        }
    }
    if (!ok) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << "deleteAllChatMessages" << lastError_.text();
        rollbackTransaction();
        return false;
    }
    return commitTransaction();
}

// Expects a query that has been executed but not yet stepped, with the thumbnail id in column 0.
// Repeated ids are kept, one decrement for each message.
void LocalMessagesStorage::releaseThumbnails(QSqlQuery& shown) {
    // Read to the end first: the container's statements run on the same connection.
    QList<qint64> ids;
    while (shown.next()) {
        ids.append(shown.value(0).toLongLong());
    }
    // Without a container the deletion still goes ahead, only no count is lowered.
    if (!container_) {
        return;
    }
    // Inside the deletion's transaction: a rolled-back deletion keeps the counts too.
    for (const qint64 id : qAsConst(ids)) {
        container_->decrementRefCountOfThumbnailAndDeleteIfNeed(id);
    }
}

qint64 LocalMessagesStorage::getLastMessageStatusTimestamp() {
    QSqlQuery query(database_);
    // MAX without GROUP BY returns one row even for an empty table. Its value is then NULL, which
    // converts to 0, so an empty history gives 0 without reaching the error report below.
    if (query.exec(QStringLiteral("SELECT MAX(lastStatusChange) FROM MessageStatuses;")) &&
        query.next()) {
        return query.value(0).toLongLong();
    }
    qCCritical(lcLocalMessagesStorage)
        << objectName() << "getLastMessageStatusTimestamp"
        << "Unable to get lastStatusChange " << query.lastError().text();
    return 0;
}

// A failed query or an id without a row leaves url as the caller set it, so the caller can pass in
// a default. The failure is only logged.
void LocalMessagesStorage::getMessageDownloadUrl(QString& url, qint64 id) {
    QSqlQuery query(database_);
    query.prepare(QStringLiteral("SELECT downloadUrl FROM Messages WHERE id = :id;"));
    query.bindValue(QStringLiteral(":id"), id);
    if (!query.exec()) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << "unable to load message dowloadUrl" << query.lastError().text();
        return;
    }
    if (query.next()) {
        url = query.value(0).toString();
    }
}

// Returns false both when the query fails and when ids is empty at the end, so a caller cannot
// tell "no such file name" from an error.
bool LocalMessagesStorage::GetMsgsIdsByFileName(const QString& fileName, QList<qint64>& ids) {
    QSqlQuery* query = statement(
        Statement::GetMsgsIdsByFileName,
        QStringLiteral("SELECT id FROM Messages WHERE contentFileName = :contentFileName;"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":contentFileName"), fileName);
    if (!selectIds(query, ids)) {
        return false;
    }
    return !ids.isEmpty();
}

// The lower bound is on the id and excludes fromMessageId itself, while LIMIT cuts in dateTime
// order. If ids 11 (time 300) and 12 (time 100) both match after 10, a limit of 1 picks 12. An
// empty ids is not turned into false here, unlike in GetMsgsIdsByFileName.
bool LocalMessagesStorage::getChatMessagesWithMimeType(qint64 chatId, const QByteArray& mime,
                                                       qint64 fromMessageId, qint64 limit,
                                                       QList<qint64>& ids) {
    QSqlQuery* query = statement(
        Statement::GetChatMessagesWithMimeType,
        QStringLiteral("SELECT id FROM Messages WHERE Messages.chatId = :chatId AND Messages.id > "
                       ":fromMsgId AND Messages.fileMimeType = :fileMimeType ORDER BY "
                       "Messages.dateTime LIMIT :limit;"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":chatId"), chatId);
    query->bindValue(QStringLiteral(":fromMsgId"), fromMessageId);
    query->bindValue(QStringLiteral(":fileMimeType"), mime);
    query->bindValue(QStringLiteral(":limit"), limit);
    return selectIds(query, ids);
}
