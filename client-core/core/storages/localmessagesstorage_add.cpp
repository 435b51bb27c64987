// Adding messages: text and content messages, their texts, thumbnails and resized copies,
// reserved ids, link previews and server ids.

#include <QSqlQuery>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "localmessagesstorage.h"
#include "sqlvalues.h"

namespace {

const QString kMessagesTable = QStringLiteral("Messages");

// An invalid time becomes 0, which fits the NOT NULL dateTime column and equals the default of
// destructionDateTime. One second after the epoch becomes 1000.
qint64 toMSecs(const QDateTime& time) {
    return time.isValid() ? time.toMSecsSinceEpoch() : 0;
}

}  // namespace

// The new id is one above the sequence: with seq 4294967296 the message gets 4294967297. Inserting
// that explicit id makes SQLite raise the sequence to it, so the next call gets 4294967298. The
// read and the insert are separate steps, which is why callers must stay on the one thread. With
// useGivenId the id is an input, yet the call still fails if the sequence cannot be read.
bool LocalMessagesStorage::addNewMessage(const _MessageData& data, qint64& id, bool useGivenId) {
    qint64 seq = 0;
    if (!getTableSeqNum(kMessagesTable, seq)) {
        return false;
    }
    // A zero senderMessageId means that the sender has given no id, so the local id will serve as
    // the sender id too.
    const bool senderIdFlag = data.senderMessageId == 0;
    if (useGivenId) {
        return addNewMessageWithId_(data, id, senderIdFlag);
    }
    if (!addNewMessageWithId_(data, seq + 1, senderIdFlag)) {
        return false;
    }
    // The caller's id changes only after a successful insert, so on failure it keeps its old
    // value.
    id = seq + 1;
    return true;
}

// Takes the id as it is, without reading the sequence, and passes false so that
// data.senderMessageId is stored even when it is zero. This suits an id obtained earlier from
// reserveNextMessageId.
bool LocalMessagesStorage::addNewMessageWithPredefinedId(const _MessageData& data, qint64 id) {
    return addNewMessageWithId_(data, id, false);
}

// Chooses the id as addNewMessage does. thumbnailId is written only when the message has a
// thumbnail, so the caller should initialise it. It may already be set when the insert later
// fails, so use it only after a true result.
bool LocalMessagesStorage::addNewMessageWithContent(const _MessageData& data,
                                                    const ContentFileInfo& content, qint64& id,
                                                    qint64& thumbnailId, bool useGivenId) {
    qint64 seq = 0;
    if (!getTableSeqNum(kMessagesTable, seq)) {
        return false;
    }
    const bool senderIdFlag = data.senderMessageId == 0;
    if (useGivenId) {
        return addNewMessageWithContentWithId_(data, content, id, senderIdFlag, thumbnailId);
    }
    if (!addNewMessageWithContentWithId_(data, content, seq + 1, senderIdFlag, thumbnailId)) {
        return false;
    }
    id = seq + 1;
    return true;
}

bool LocalMessagesStorage::addNewMessageWithContentWithPredefinedId(const _MessageData& data,
                                                                    const ContentFileInfo& content,
                                                                    qint64 id,
                                                                    qint64& thumbnailId) {
    return addNewMessageWithContentWithId_(data, content, id, false, thumbnailId);
}

bool LocalMessagesStorage::addNewMessageWithId_(const _MessageData& data, qint64 id,
                                                bool senderIdFlag) {
    // An empty text is reported but does not stop the insert.
    if (errorsReportsApi_ && data.text.isEmpty()) {
        errorsReportsApi_->reportFieldsValidationError(
            data.senderHash, data.senderDevHash, data.senderMessageId, data.receiverHash,
            data.chatIdOnServer, QStringLiteral("Empty text in message"));
    }
    qint64 unusedThumbnailId = 0;
    return insertMessage(data, nullptr, id, senderIdFlag, unusedThumbnailId,
                         "addNewMessageWithId_");
}

bool LocalMessagesStorage::addNewMessageWithContentWithId_(const _MessageData& data,
                                                           const ContentFileInfo& content,
                                                           qint64 id, bool senderIdFlag,
                                                           qint64& thumbnailId) {
    return insertMessage(data, &content, id, senderIdFlag, thumbnailId,
                         "addNewMessageWithContentWithId_");
}

// Writes the Messages row, its full-text row and its resized copies in one transaction, so that a
// message is never stored without its text. A null content selects the text form. The order
// matters: the thumbnail comes first because the row stores its id, and the text and copies come
// last because they are written under the id that the check has confirmed.
bool LocalMessagesStorage::insertMessage(const _MessageData& data, const ContentFileInfo* content,
                                         qint64 id, bool senderIdFlag, qint64& thumbnailId,
                                         const char* operation) {
    // Inside a message pack this is a savepoint of the pack's transaction.
    if (!beginTransaction()) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << operation << "unable to begin a transaction";
        return false;
    }

    qint64 storedThumbnailId = 0;
    if (content) {
        // As with an empty text, a missing MIME type is reported and the message is still stored.
        if (errorsReportsApi_ && content->fileMimeType.isEmpty()) {
            errorsReportsApi_->reportFieldsValidationError(
                data.senderHash, data.senderDevHash, data.senderMessageId, data.receiverHash,
                data.chatIdOnServer, QStringLiteral("Empty mimeType in message"));
        }
        // A given thumbnail id takes precedence over image bytes in content->thumbnail. The id is
        // stored even when there is no container to count the extra user.
        if (content->thumbnailId != 0) {
            thumbnailId = content->thumbnailId;
            storedThumbnailId = content->thumbnailId;
            if (container_) {
                // The message is one more user of a thumbnail already in the container.
                container_->incrementRefCountOfThumbnail(content->thumbnailId);
            }
        } else if (!content->thumbnail.isEmpty() && container_) {
            // A zero result leaves thumbnailId untouched, and the message is stored without a
            // thumbnail.
            storedThumbnailId = container_->createNewThumbnailAndReturnId(content->thumbnail);
            if (storedThumbnailId != 0) {
                thumbnailId = storedThumbnailId;
            }
        }
    }

    QSqlQuery* insert = nullptr;
    if (content) {
        // INSERT OR REPLACE removes a row that has the same id or the same senderMessageId and
        // senderHash. If a message stored as id 10 is added again as id 11, the row with id 10
        // goes and the one with id 11 remains.
        insert = statement(
            Statement::InsertContentMessage,
            QStringLiteral(
                "INSERT OR REPLACE INTO Messages(id, chatId, contactId, type, dateTime, "
                "destructionDateTime,storageFileId, storageFileName, encryptedFileSize, "
                "storageDevId, senderMessageId, senderDevHash, senderHash, storageAddr, "
                "attributes, replyMessageId, replyMessageSenderHash,contentFileName, "
                "contentFileSize, fileMimeType, thumbnailId, blocksCount, serverMessageId, "
                "downloadUrl, pushType, textEntities, mentioned ) VALUES(:id, :chatId, "
                ":contactId, :type, :dateTime, :destructionDateTime,:storageFileId, "
                ":storageFileName, :encryptedFileSize, :storageDevId, :senderMessageId, "
                ":senderDevHash, :senderHash, :storageAddr, :attributes, :replyMessageId, "
                ":replyMessageSenderHash,:contentFileName, :contentFileSize, :fileMimeType, "
                ":thumbnailId, :blocksCount, :serverMessageId, :downloadUrl, :pushType, "
                ":textEntities, :mentioned );"));
    } else {
        // The content columns are left out here, so they take their table defaults: blocksCount
        // becomes 0, while contentFileName and downloadUrl become NULL.
        insert = statement(
            Statement::InsertTextMessage,
            QStringLiteral(
                "INSERT OR REPLACE INTO Messages(id, chatId, contactId, type, dateTime, "
                "destructionDateTime,storageFileId, storageFileName, encryptedFileSize, "
                "storageDevId, senderMessageId, senderDevHash, senderHash, storageAddr, "
                "attributes, replyMessageId, replyMessageSenderHash, serverMessageId, pushType, "
                "textEntities, mentioned) VALUES(:id, :chatId, :contactId, :type, :dateTime, "
                ":destructionDateTime,:storageFileId, :storageFileName, :encryptedFileSize, "
                ":storageDevId, :senderMessageId, :senderDevHash, :senderHash, :storageAddr, "
                ":attributes, :replyMessageId, :replyMessageSenderHash, :serverMessageId, "
                ":pushType, :textEntities, :mentioned);"));
    }
    // The insert and the check below must bind this same value, or the check would look for a
    // different message. With senderIdFlag and id 4294967297, the sender message id is also
    // 4294967297.
    const QVariant senderMessageId =
        senderIdFlag ? QVariant(id) : sqlvalues::fromUnsigned(data.senderMessageId);
    bool inserted = false;
    QString insertError;
    if (insert) {
        insert->bindValue(QStringLiteral(":id"), id);
        insert->bindValue(QStringLiteral(":chatId"), data.chatId);
        insert->bindValue(QStringLiteral(":contactId"), data.contactId);
        insert->bindValue(QStringLiteral(":type"), static_cast<int>(data.type));
        insert->bindValue(QStringLiteral(":dateTime"), toMSecs(data.dateTime));
        insert->bindValue(QStringLiteral(":destructionDateTime"),
                          toMSecs(data.destructionDateTime));
        insert->bindValue(QStringLiteral(":storageFileId"),
                          sqlvalues::fromUnsigned(data.storageFileId));
        insert->bindValue(QStringLiteral(":storageFileName"),
                          sqlvalues::fromUnsigned(data.storageFileName));
        insert->bindValue(QStringLiteral(":encryptedFileSize"),
                          sqlvalues::fromUnsigned(data.encryptedFileSize));
        insert->bindValue(QStringLiteral(":storageDevId"),
                          sqlvalues::fromUnsigned(data.storageDevId));
        insert->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
        insert->bindValue(QStringLiteral(":senderDevHash"),
                          sqlvalues::fromUnsigned(data.senderDevHash));
        insert->bindValue(QStringLiteral(":senderHash"), data.senderHash);
        insert->bindValue(QStringLiteral(":storageAddr"), data.storageAddr);
        insert->bindValue(QStringLiteral(":attributes"), sqlvalues::fromUnsigned(data.attributes));
        insert->bindValue(QStringLiteral(":replyMessageId"), data.replyMessageId);
        insert->bindValue(QStringLiteral(":replyMessageSenderHash"), data.replyMessageSenderHash);
        insert->bindValue(QStringLiteral(":serverMessageId"), data.serverMessageId);
        // With pushTypeOverride set, the value of data.pushType is not stored at all.
        insert->bindValue(QStringLiteral(":pushType"),
                          data.pushTypeOverride ? 2 : static_cast<int>(data.pushType));
        insert->bindValue(QStringLiteral(":textEntities"), data.textEntities);
        insert->bindValue(QStringLiteral(":mentioned"), data.mentioned ? 1 : 0);
        if (content) {
            insert->bindValue(QStringLiteral(":contentFileName"), content->contentFileName);
            insert->bindValue(QStringLiteral(":contentFileSize"),
                              sqlvalues::fromUnsigned(content->contentFileSize));
            insert->bindValue(QStringLiteral(":fileMimeType"), content->fileMimeType);
            // A QVariant built from a type alone is null, so a message without a thumbnail gets
            // NULL in the column and not the id 0.
            insert->bindValue(QStringLiteral(":thumbnailId"), storedThumbnailId != 0
                                                                  ? QVariant(storedThumbnailId)
                                                                  : QVariant(QVariant::LongLong));
            insert->bindValue(QStringLiteral(":blocksCount"), static_cast<int>(data.blocksCount));
            insert->bindValue(QStringLiteral(":downloadUrl"), data.downloadUrl);
        }
        inserted = exec(*insert, false);
        // The text is copied at once because the check below runs another statement before this
        // error can be used.
        if (!inserted) {
            insertError = insert->lastError().text();
        }
        insert->finish();
    } else {
        // No query means that its preparation failed, and statement has then left the reason in
        // lastError_.
        insertError = lastError_.text();
    }

    // The row stored under the sender identity must be the one just written.
    QSqlQuery* check =
        statement(Statement::SelectIdBySender,
                  QStringLiteral("SELECT id FROM Messages WHERE senderHash = :senderHash AND "
                                 "senderMessageId = :senderMessageId;"));
    // Stays 0 when the check cannot be prepared or run. A nonzero id then fails the comparison
    // below, so an unconfirmed row is not committed.
    qint64 foundId = 0;
    if (check) {
        check->bindValue(QStringLiteral(":senderHash"), data.senderHash);
        check->bindValue(QStringLiteral(":senderMessageId"), senderMessageId);
        if (exec(*check, false)) {
            // No row under this sender identity means that nothing usable was stored, so the whole
            // transaction is undone.
            if (!check->next()) {
                qCCritical(lcLocalMessagesStorage)
                    << objectName() << operation << check->lastError().text();
                check->finish();
                rollbackTransaction();
                return false;
            }
            foundId = check->value(0).toLongLong();
        }
        check->finish();
    }
    // A different id means that the sender identity still belongs to another row. Continuing would
    // attach the text and copies to an id that does not hold this message.
    if (foundId != id) {
        rollbackTransaction();
        return false;
    }

    // The conditions run from left to right and stop at the first failure, so no text is written
    // for a row that was not inserted, and no copies without the text.
    if (inserted && insertMessageText(id, data.text) &&
        (!content || insertResizes(id, content->resizes))) {
        if (commitTransaction()) {
            return true;
        }
        if (insertError.isEmpty()) {
            insertError = database_.lastError().text();
        }
        reportSqlError(data, insertError);
        return false;
    }
    // An empty insertError here means that the row went in but its text or copies failed, so the
    // storage's last error is used. It is read before the rollback, which could change it.
    if (insertError.isEmpty()) {
        insertError = lastError_.text();
    }
    rollbackTransaction();
    reportSqlError(data, insertError);
    return false;
}

// Does nothing without a reports API. The sender id is sent as it stands in data, so a message
// that takes its local id as sender id is reported with 0.
void LocalMessagesStorage::reportSqlError(const _MessageData& data, const QString& errorText) {
    if (errorsReportsApi_) {
        errorsReportsApi_->reportLocalStorageSqlError(data.senderHash, data.senderDevHash,
                                                      data.senderMessageId, data.receiverHash,
                                                      data.chatIdOnServer, errorText);
    }
}

// The rowid equals the message id, which is what ties the text to its message. A full-text table
// cannot have foreign keys, so deleting a message does not cascade to this row, and it needs its
// own delete.
bool LocalMessagesStorage::insertMessageText(qint64 id, const QString& text) {
    QSqlQuery* query =
        statement(Statement::InsertMessageText,
                  QStringLiteral("INSERT OR REPLACE INTO MessagesText (rowid, text) VALUES "
                                 "(:rowid, :text);"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":rowid"), id);
    // A message without text still has its row: the readers join on it.
    query->bindValue(QStringLiteral(":text"), text.isNull() ? QStringLiteral("") : text);
    return execAndFinish(*query);
}

// Two copies get the numbers 0 and 1, so the order of the list is part of what is stored. An empty
// list succeeds without preparing anything. A failure stops the loop but leaves the earlier rows
// in place: insertMessage undoes them with its rollback, and other callers need a transaction of
// their own for that.
bool LocalMessagesStorage::insertResizes(qint64 id, const QList<ResizeInfoInternal>& resizes) {
    if (resizes.isEmpty()) {
        return true;
    }
    QSqlQuery* query = statement(
        Statement::InsertResize,
        QStringLiteral("INSERT OR REPLACE INTO MessageResizes (messageId, resizeNumber, width, "
                       "height, format, path, downloadUrl, downloadSize, state) VALUES "
                       "(:messageId, :resizeNumber, :width, :height, :format, :path, "
                       ":downloadUrl, :downloadSize, :state);"));
    if (!query) {
        return false;
    }
    for (int number = 0; number < resizes.size(); ++number) {
        const ResizeInfoInternal& resize = resizes.at(number);
        query->bindValue(QStringLiteral(":messageId"), id);
        query->bindValue(QStringLiteral(":resizeNumber"), number);
        query->bindValue(QStringLiteral(":width"), resize.width);
        query->bindValue(QStringLiteral(":height"), resize.height);
        query->bindValue(QStringLiteral(":format"), static_cast<int>(resize.format));
        query->bindValue(QStringLiteral(":path"), resize.path);
        query->bindValue(QStringLiteral(":downloadUrl"), resize.downloadUrl);
        query->bindValue(QStringLiteral(":downloadSize"), resize.downloadSize);
        query->bindValue(QStringLiteral(":state"), static_cast<int>(resize.state));
        const bool ok = exec(*query, false);
        // The same query is bound again for the next copy, so it is reset each round, also when
        // the row failed.
        query->finish();
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Raises the stored sequence itself, so that a later addNewMessage cannot choose the same id. With
// seq 4294967300 it stores and returns 4294967301, and the next added message gets 4294967302. A
// reserved id that is never used just leaves a gap. Returns 0 on failure, so callers must test for
// it before using the id.
qint64 LocalMessagesStorage::reserveNextMessageId() {
    QSqlQuery* select =
        statement(Statement::SelectSequence,
                  QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'Messages'"));
    if (!select) {
        return 0;
    }
    // A missing sequence row counts as a failure, since the UPDATE below would then match nothing
    // and reserve no id. The query is kept for reuse, so it is finished on this path too.
    if (!exec(*select, false) || !select->next()) {
        select->finish();
        return 0;
    }
    // The value is read before finish, which discards the current row. The read is then closed
    // before the same table is updated.
    const qint64 next = select->value(0).toLongLong() + 1;
    select->finish();

    QSqlQuery* update =
        statement(Statement::UpdateSequence,
                  QStringLiteral("UPDATE sqlite_sequence SET seq = :seq WHERE name = 'Messages'"));
    if (!update) {
        return 0;
    }
    update->bindValue(QStringLiteral(":seq"), next);
    const bool ok = exec(*update, false);
    update->finish();
    return ok ? next : 0;
}

// This is a plain INSERT, so a row that breaks a table constraint fails and does not replace the
// old one. The fullImage column is not filled here, but later by updateMessagePreviewImage.
bool LocalMessagesStorage::addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& info) {
    QSqlQuery* query = statement(
        Statement::InsertPreview,
        QStringLiteral("INSERT INTO MessagePreviews(messageId, url, normalizedUrl, title, "
                       "scaledImage, imageWidth, imageHeight, imageUrl, description, valid, sign) "
                       "VALUES(:messageId, :url, :normalizedUrl, :title, :scaledImage, "
                       ":imageWidth, :imageHeight, :imageUrl, :description, :valid, :sign)"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":messageId"), id);
    query->bindValue(QStringLiteral(":url"), info.url);
    query->bindValue(QStringLiteral(":normalizedUrl"), info.normalizedUrl);
    query->bindValue(QStringLiteral(":title"), info.title);
    query->bindValue(QStringLiteral(":scaledImage"), info.scaledImage);
    query->bindValue(QStringLiteral(":imageWidth"), info.imageWidth);
    query->bindValue(QStringLiteral(":imageHeight"), info.imageHeight);
    query->bindValue(QStringLiteral(":imageUrl"), info.imageUrl);
    query->bindValue(QStringLiteral(":description"), info.description);
    query->bindValue(QStringLiteral(":valid"), info.valid ? 1 : 0);
    query->bindValue(QStringLiteral(":sign"), info.sign);
    return execAndFinish(*query);
}

// Needs the row written by addMessagePreview. Without it the UPDATE matches nothing, and SQLite
// does not treat that as an error.
bool LocalMessagesStorage::updateMessagePreviewImage(qint64 id, const QByteArray& fullImage) {
    QSqlQuery* query = statement(
        Statement::UpdatePreviewImage,
        QStringLiteral("UPDATE MessagePreviews SET fullImage = :fullImage WHERE messageId = "
                       ":messageId"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":fullImage"), fullImage);
    query->bindValue(QStringLiteral(":messageId"), id);
    return execAndFinish(*query);
}

// Sets the server id on a message that is already stored, replacing the value bound at insert
// time. The local id and the sender identity stay as they are, so references to the message by
// either still hold.
bool LocalMessagesStorage::addServerMessageId(qint64 id, qint64 serverMessageId) {
    QSqlQuery* query = statement(
        Statement::UpdateServerMessageId,
        QStringLiteral("UPDATE Messages SET serverMessageId = :serverMessageId WHERE id = :id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":serverMessageId"), serverMessageId);
    query->bindValue(QStringLiteral(":id"), id);
    const bool ok = exec(*query, false);
    // The error is logged before finish, which may clear it from the query.
    if (!ok) {
        qCCritical(lcLocalMessagesStorage)
            << objectName() << "addServerMessageId" << query->lastError().text();
    }
    query->finish();
    return ok;
}
