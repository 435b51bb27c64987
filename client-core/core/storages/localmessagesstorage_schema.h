/*
 * Supplies the SQL text for the tables that stand beside Messages and for the indexes on all of
 * them, one statement per function; running it is left to the caller. IF NOT EXISTS in each
 * statement makes a second run harmless, but it also means that an existing table keeps its old
 * columns when the text here changes. An index can be created only after its table, so the table
 * statements have to run first.
 */
#pragma once

#include <QString>

// Statements of the messages schema that both the table creation and the migration run.
namespace messagesschema {

inline QString resizesTable() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MessageResizes (  resizeId INTEGER PRIMARY KEY NOT NULL,  "
        "messageId INTEGER,  resizeNumber INTEGER,  width INTEGER,  height INTEGER,  format "
        "INTEGER,  path TEXT,  downloadUrl TEXT,  downloadSize INTEGER,  state INTEGER DEFAULT 0, "
        " FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE );");
}

// The rowid of a text row is the id of its message. A virtual table cannot carry a foreign key, so
// no cascade reaches it and text rows must be deleted explicitly.
inline QString textTable() {
    return QStringLiteral(
        "CREATE VIRTUAL TABLE IF NOT EXISTS MessagesText USING fts5(text, tokenize='unicode61', "
        "prefix=2, prefix=3);");
}

// UNIQUE over the three columns lets INSERT OR REPLACE renew a status row. Nothing ties the rows
// to Messages, so deleting a message must delete them too.
inline QString statusesTable() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MessageStatuses (  senderHash TEXT NOT NULL,   "
        "senderMessageId INTEGER  NOT NULL,   status INTEGER NOT NULL,   lastStatusChange "
        "INTEGER NOT NULL,   UNIQUE(senderHash, senderMessageId, status)  );");
}

inline QString previewsTable() {
    return QStringLiteral(
        "CREATE TABLE IF NOT EXISTS MessagePreviews (  messageId INTEGER PRIMARY KEY NOT NULL,   "
        "url TEXT,  normalizedUrl TEXT,  title TEXT,  scaledImage TEXT,  fullImage TEXT,  "
        "imageWidth TEXT,  imageHeight TEXT,  imageUrl TEXT,  description TEXT,  valid INTEGER "
        "DEFAULT 0,  sign TEXT,  FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE "
        "CASCADE ON DELETE CASCADE );");
}

inline QString statusesBySenderIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessageStatusesMessageSenderHashSenderMessageId ON "
        "MessageStatuses (senderHash, senderMessageId);");
}

inline QString statusesByTimeIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessageStatusesLastStatusChanged ON MessageStatuses "
        "(lastStatusChange);");
}

inline QString chatIdIndex() {
    return QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesChatIdIndex on Messages(chatId)");
}

inline QString dateTimeIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessagesDateTimeIndex ON Messages (chatId, dateTime);");
}

inline QString senderMessageIdIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessagesSenderMessageIdIndex ON Messages (senderMessageId);");
}

inline QString contentFileNameIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessagesContentFileName ON Messages (contentFileName);");
}

inline QString chatServerMessageIdIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS MessagesChatServerMessageId ON Messages (chatId, "
        "serverMessageId);");
}

inline QString replyMessageIdIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS ReplyMessageIdIndex on Messages(replyMessageId);");
}

// SQLite does not index the child side of a foreign key by itself; without this index each cascade
// from Messages would scan the whole table.
inline QString resizeMessageIdIndex() {
    return QStringLiteral(
        "CREATE INDEX IF NOT EXISTS ResizeMessageIdIndex on MessageResizes(messageId);");
}

}  // namespace messagesschema
