/*
 * Brings a message database of an older schema version up to version 20, one step per version.
 * migrate runs the steps in ascending order through runMigrationStep and stops at the first
 * failure, so a step can rely on the tables as the step before it left them. Steps 6 and 7 rebuild
 * tables from command lists that hold their own BEGIN and COMMIT, so no transaction may be open on
 * database_ when they run. Step 5 also works on files: it moves message content into per-chat
 * folders of container_, rewrites the stored paths and then clears unreferenced files from the old
 * places.
 */
#include <openssl/rand.h>

#include <QDir>
#include <QSet>
#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "localmessagesstorage.h"
#include "localmessagesstorage_schema.h"

namespace {

// The version that migrate ends at. Step n leads from version n to n + 1, so the last step is
// number 19. Raising this needs a matching case in runMigrationStep: a number without one falls to
// the default branch and counts as done with nothing changed.
constexpr int kDbVersion = 20;

// Messages as step 6 rebuilds it: the thumbnail image leaves the row for the container's
// thumbnails table.
const char* const kVersion6Messages =
    "CREATE TABLE IF NOT EXISTS Messages(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  chatId "
    "INTEGER NOT NULL,  contactId INTEGER NOT NULL,  text TEXT,  type INTEGER,  dateTime INTEGER "
    "NOT NULL,  destructionDateTime INTEGER DEFAULT 0,  contentFileName TEXT,  contentFileSize "
    "INTEGER,  fileMimeType TEXT,  thumbnailid INTEGER,  storageFileId INTEGER DEFAULT 0,  "
    "storageFileName INTEGER DEFAULT 0,  encryptedFileSize INTEGER DEFAULT 0,  storageDevId "
    "INTEGER DEFAULT 0,  senderMessageId INTEGER DEFAULT 0,  senderDevHash INTEGER DEFAULT 0,  "
    "senderHash TEXT,  storageAddr TEXT,  attributes INTEGER DEFAULT 0,  replyMessageId INTEGER "
    "DEFAULT 0,  blocksCount INTEGER DEFAULT 0,  FOREIGN KEY(chatId) REFERENCES Chats(id) ON "
    "UPDATE CASCADE ON DELETE CASCADE,  FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE "
    "CASCADE ON DELETE CASCADE,   UNIQUE(senderMessageId, senderHash) );";

// Statuses keyed by local message id and receiver, as they were until step 7.
const char* const kVersion6Statuses =
    "CREATE TABLE IF NOT EXISTS MessageStatuses(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  "
    "messageId INTEGER NOT NULL,  receiverDeviceHash INTEGER,  status INTEGER,  lastStatusChange "
    "INTEGER,  receiverId INTEGER, FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE "
    "CASCADE ON DELETE CASCADE, UNIQUE(messageId,status,receiverId));";

// MessagePreviews as step 10 creates it.
const char* const kVersion10Previews =
    "CREATE TABLE IF NOT EXISTS MessagePreviews (  messageId INTEGER PRIMARY KEY NOT NULL,   url "
    "TEXT,  normalizedUrl TEXT,  title TEXT,  scaledImage TEXT,  fullImage TEXT,  imageWidth "
    "TEXT,  imageHeight TEXT,  imageUrl TEXT,  description TEXT,  FOREIGN KEY(messageId) "
    "REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE );";

// Step 6: rebuilds both tables with their keys and moves the thumbnails into the container.
QStringList commandListA() {
    return {
        QStringLiteral("PRAGMA foreign_keys=off;"),
        QStringLiteral("BEGIN;"),
        QStringLiteral("ALTER TABLE Messages RENAME TO old_messages;"),
        QStringLiteral("ALTER TABLE MessageStatuses RENAME TO old_messageStatuses;"),
        QStringLiteral("DROP INDEX IF EXISTS MessagesChatIdIndex;"),
        QStringLiteral("DROP INDEX IF EXISTS MessageStatusesMessageIdStatusIndex;"),
        QStringLiteral("DROP INDEX IF EXISTS MessagesDateTimeIndex;"),
        QStringLiteral("DROP INDEX IF EXISTS MessagesSenderMessageIdIndex;"),
        QString::fromLatin1(kVersion6Messages),
        QString::fromLatin1(kVersion6Statuses),
        QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesChatIdIndex on Messages(chatId)"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS MessageStatusesMessageIdStatusIndex ON "
                       "MessageStatuses (status, messageId);"),
        QStringLiteral(
            "CREATE INDEX IF NOT EXISTS MessagesDateTimeIndex ON Messages (chatId, dateTime);"),
        QStringLiteral("CREATE INDEX IF NOT EXISTS MessagesSenderMessageIdIndex ON Messages "
                       "(senderMessageId);"),
        QStringLiteral(
            "INSERT INTO Messages SELECT "
            "id,chatId,contactId,text,type,dateTime,destructionDateTime,contentFileName,"
            "contentFileSize,fileMimeType, NULL,  "
            "storageFileId,storageFileName,encryptedFileSize,storageDevId,senderMessageId,"
            "senderDevHash,  senderHash,storageAddr,attributes,replyMessageId,blocksCount FROM "
            "old_messages;"),
        QStringLiteral("CREATE TABLE thumbnails_from_messages (  Id  INTEGER NOT NULL PRIMARY "
                       "KEY AUTOINCREMENT,  Message_id  INTEGER,  thumbnail BLOB);"),
        QStringLiteral("DELETE FROM main.sqlite_sequence WHERE name = 'thumbnails_from_messages';"),
        // New thumbnail ids continue after those of the container's table.
        QStringLiteral("INSERT INTO main.sqlite_sequence (name, seq) VALUES "
                       "('thumbnails_from_messages', (SELECT seq + 1 FROM main.sqlite_sequence "
                       "WHERE name ='thumbnails'));"),
        QStringLiteral("INSERT INTO thumbnails_from_messages SELECT null, id, thumbnail FROM "
                       "old_messages WHERE old_messages.thumbnail is not null;"),
        QStringLiteral("INSERT INTO thumbnails SELECT id, thumbnail, 1 FROM "
                       "thumbnails_from_messages;"),
        QStringLiteral("INSERT INTO messageStatuses SELECT * FROM old_messageStatuses;"),
        QStringLiteral("UPDATE messages SET thumbnailId =    (SELECT thumbnails_from_messages.Id "
                       "FROM thumbnails_from_messages     WHERE "
                       "thumbnails_from_messages.Message_id = messages.id);"),
        QStringLiteral("DROP TABLE old_messages;"),
        QStringLiteral("DROP TABLE thumbnails_from_messages;"),
        QStringLiteral("DROP TABLE old_messageStatuses;"),
        QStringLiteral("COMMIT;"),
        QStringLiteral("PRAGMA foreign_keys=on;"),
    };
}

// Step 7: keys the statuses by sender, so they no longer need the local id, and adds the
// reply's sender. Wrapped in a transaction of its own so that a failure undoes it whole.
QStringList commandListB() {
    return {
        QStringLiteral("PRAGMA foreign_keys=off;"),
        QStringLiteral("BEGIN;"),
        QStringLiteral("DROP INDEX IF EXISTS MessageStatusesMessageIdStatusIndex;"),
        QStringLiteral("ALTER TABLE MessageStatuses RENAME TO old_messageStatuses_two;"),
        messagesschema::statusesTable(),
        messagesschema::statusesBySenderIndex(),
        messagesschema::statusesByTimeIndex(),
        QStringLiteral(
            "INSERT INTO messageStatuses SELECT messages.senderHash, messages.senderMessageId, "
            "old_messageStatuses_two.status, old_messageStatuses_two.lastStatusChange FROM "
            "old_messageStatuses_two INNER JOIN messages ON messages.id = "
            "old_messageStatuses_two.messageId;"),
        QStringLiteral("DROP TABLE old_messageStatuses_two;"),
        QStringLiteral("ALTER TABLE Messages ADD COLUMN replyMessageSenderHash TEXT;"),
        // A reply's sender is the sender of the message whose sender message id it names.
        QStringLiteral("UPDATE Messages SET (replyMessageSenderHash) = (select a.senderHash from "
                       "Messages as a INNER JOIN Messages as b ON a.senderMessageId = "
                       "b.replyMessageId where b.id =  Messages.id) "),
        QStringLiteral("COMMIT;"),
        QStringLiteral("PRAGMA foreign_keys=on;"),
    };
}

// Messages whose content is present (content state 3 in the status word), by file.
const char* const kDownloadedContentSelect =
    "SELECT messages.id, messages.chatId,messages.contentFileName, messages.fileMimeType, "
    "messages.thumbnail FROM messages INNER JOIN MessageStatuses ON Messages.id  = "
    "MessageStatuses.messageId WHERE contentFileName is NOT NULL AND MessageStatuses.status = "
    "1024 ORDER BY contentFileName, chatId,messageId ";

const QString kChatsFolder = QStringLiteral("/.chats");

}  // namespace

// Runs step previousVersion first and step 19 last: from version 17 these are 17, 18 and 19. Steps
// done before a failure are not undone here, and the new version number is not stored here either.
bool LocalMessagesStorage::migrate(int previousVersion) {
    qCDebug(lcLocalMessagesStorage) << "LocalMessagesStorage previousVersion:" << previousVersion;
    // A negative version, or one at or past the target, has no steps to run and counts as success,
    // so a database of a newer schema is left untouched.
    if (previousVersion < 0 || previousVersion >= kDbVersion) {
        return true;
    }
    QSqlQuery query(database_);
    for (int step = previousVersion; step < kDbVersion; ++step) {
        if (!runMigrationStep(step, query)) {
            // Steps 0 to 3 run their statements with logging off, so their error is reported here.
            // query holds it because runMigrationStep works on this same object. jumpMessageIds
            // uses a query of its own and logs for itself, which leaves this text empty.
            const QString text = query.lastError().text();
            if (!text.isEmpty()) {
                qCWarning(lcLocalMessagesStorage) << objectName() << text;
            }
            return false;
        }
    }
    return true;
}

bool LocalMessagesStorage::runMigrationStatement(QSqlQuery& query, const QString& sql,
                                                 bool logFailure) {
    if (query.exec(sql)) {
        return true;
    }
    if (logFailure) {
        qCWarning(lcLocalMessagesStorage) << objectName() << "Migration failed at command:" << sql
                                          << "with error:" << query.lastError().text();
    }
    return false;
}

// The order of the steps is part of their meaning: step 5 reads messages.thumbnail, which step 6
// removes, and joins the statuses by messageId, which step 7 replaces. The steps that add columns
// use ALTER TABLE ADD COLUMN, which SQLite refuses for a column that exists, so such a step cannot
// succeed twice.
bool LocalMessagesStorage::runMigrationStep(int fromVersion, QSqlQuery& query) {
    using namespace messagesschema;
    const auto run = [this, &query](const QString& sql, bool logFailure) {
        return runMigrationStatement(query, sql, logFailure);
    };
    switch (fromVersion) {
        case 0:
            return run(
                QStringLiteral("ALTER TABLE Messages ADD COLUMN attributes INTEGER DEFAULT 0"),
                false);
        case 1:
            return run(QStringLiteral(
                           "ALTER TABLE Messages ADD COLUMN replyMessageId INTEGER DEFAULT "
                           "0"),
                       false) &&
                   run(QStringLiteral(
                           "ALTER TABLE Messages ADD COLUMN blocksCount INTEGER DEFAULT 0"),
                       false);
        case 2:
            return run(QStringLiteral("CREATE INDEX IF NOT EXISTS ChatIdIndex on Messages(chatId)"),
                       false);
        case 3:
            return run(QStringLiteral(
                           "CREATE INDEX IF NOT EXISTS MessageStatusesMessageIdStatusIndex "
                           "ON MessageStatuses (status, messageId);"),
                       false) &&
                   run(dateTimeIndex(), false) && run(senderMessageIdIndex(), false);
        case 4:
            return jumpMessageIds();
        case 5:
            // The step counts as done whatever happens to the files. A file that was not moved
            // keeps its old path in the record, and the schema steps that follow do not depend on
            // the new layout.
            moveContentFilesToChatFolders();
            return true;
        case 6:
            return runCommandList(query, commandListA());
        case 7:
            return runCommandList(query, commandListB());
        case 8:
            return run(contentFileNameIndex(), true);
        case 9:
            // The texts kept so far in Messages.text enter the full-text table under the message
            // id.
            return run(textTable(), true) &&
                   run(QStringLiteral("INSERT INTO MessagesText (rowid, text) SELECT id, text FROM "
                                      "Messages;"),
                       true);
        case 10:
            // The previews table as version 10 had it: steps 14 and 15 add valid and sign, which
            // the current statement already holds and would make those steps fail.
            return run(QString::fromLatin1(kVersion10Previews), true);
        case 11:
            // No default is given, so rows from before this step hold NULL. NULL passes neither !=
            // 0 nor <=, and updateReadStatusWithReadPtr therefore leaves such messages out.
            if (!run(QStringLiteral("ALTER TABLE messages ADD COLUMN serverMessageId INTEGER;"),
                     true)) {
                return false;
            }
            // A failure of the index is logged but does not fail the step: the column is there by
            // now, and a repeat would stop at adding it a second time.
            run(chatServerMessageIdIndex(), true);
            return true;
        case 12:
            return run(QStringLiteral("ALTER TABLE Messages ADD COLUMN downloadUrl TEXT;"), true);
        case 13:
            return run(replyMessageIdIndex(), true);
        case 14:
            if (!run(QStringLiteral(
                         "ALTER TABLE MessagePreviews ADD COLUMN valid INTEGER DEFAULT 0;"),
                     true)) {
                return false;
            }
            // Previews stored before the column existed count as valid.
            run(QStringLiteral("UPDATE MessagePreviews SET valid = 1;"), true);
            // A failed update is tolerated because the column exists by now; the old previews then
            // keep the default valid = 0.
            return true;
        case 15:
            return run(QStringLiteral(
                           "ALTER TABLE MessagePreviews ADD COLUMN sign TEXT NOT NULL DEFAULT '';"),
                       true);
        case 16:
            return run(resizesTable(), true) && run(resizeMessageIdIndex(), true);
        case 17:
            return run(
                QStringLiteral("ALTER TABLE Messages ADD COLUMN pushType INTEGER DEFAULT 0;"),
                true);
        case 18:
            return run(QStringLiteral("ALTER TABLE Messages ADD COLUMN textEntities TEXT;"), true);
        case 19:
            return run(
                QStringLiteral("ALTER TABLE Messages ADD COLUMN mentioned INTEGER DEFAULT 0;"),
                true);
        default:
            return true;
    }
}

// Executes one command at a time, since Qt's SQLite driver takes a single statement per exec, and
// stops at the first failure. It neither begins nor commits a transaction, so a list that must be
// undone whole has to bring its own BEGIN and COMMIT.
bool LocalMessagesStorage::runCommandList(QSqlQuery& query, const QStringList& commands) {
    for (const QString& command : commands) {
        qCDebug(lcLocalMessagesStorage) << "LocalMessageStorage:Exec migration query:" << command;
        if (query.exec(command)) {
            continue;
        }
        qCWarning(lcLocalMessagesStorage)
            << objectName() << "Migration failed at command:" << command
            << "with error:" << query.lastError().text();
        // A half-rebuilt schema must not stay: undo the list and fail the migration. Without an
        // open transaction the ROLLBACK fails harmlessly.
        QSqlQuery undo(database_);
        undo.exec(QStringLiteral("ROLLBACK;"));
        undo.exec(QStringLiteral("PRAGMA foreign_keys=on;"));
        return false;
    }
    return true;
}

// Raises the stored AUTOINCREMENT counter of Messages by a random amount and leaves the existing
// rows alone. With the counter at 120, a random value of 3 gives 3 * 65536 = 196608 and a new
// counter of 196728. If no counter can be read, or it stands at 1 or below, nothing changes and
// the step counts as done.
bool LocalMessagesStorage::jumpMessageIds() {
    qint64 seq = 0;
    if (!getTableSeqNum(QStringLiteral("Messages"), seq) || seq <= 1) {
        return true;
    }
    quint32 random = 0;
    // RAND_bytes reports success as 1. Without random bytes there is no distance to jump, so the
    // step fails, and the migration with it, before the counter is touched.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof(random)) != 1) {
        qCWarning(lcLocalMessagesStorage) << objectName() << "migrate: no random bytes";
        return false;
    }
    // A random multiple of 65536 below 2^31.
    seq += static_cast<qint64>((quint64(random) << 16) & 0x7fff0000ULL);
    QSqlQuery update(database_);
    update.prepare(QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='Messages'"));
    update.bindValue(QStringLiteral(":seq"), seq);
    const bool ok = exec(update, false);
    update.finish();
    if (!ok) {
        qCWarning(lcLocalMessagesStorage)
            << objectName() << "Migration failed at command:" << update.lastQuery()
            << "with error:" << lastError_.text();
    }
    return ok;
}

// Works in three stages: collect the rows, place each file in its chat's folder and let the record
// follow, then clear out what is left. If messages in chats 7 and 8 both name /files/a.jpg, the
// first row moves the file to /.chats/7/a.jpg and the second links /.chats/8/a.jpg to it. Failures
// are logged and do not reach the caller.
void LocalMessagesStorage::moveContentFilesToChatFolders() {
    struct Row {
        qint64 id = 0;
        qint64 chatId = 0;
        QString path;
    };
    QList<Row> rows;
    {
        QSqlQuery select(database_);
        // Status 1024 is 4 in bits 8 to 15, and readStatus takes one off, which gives content
        // state 3. The loop below rests on the sort order: rows of one file lie side by side, and
        // within them the rows of one chat, so a comparison with the previous row is enough.
        if (!select.exec(QString::fromLatin1(kDownloadedContentSelect))) {
            qCWarning(lcLocalMessagesStorage) << objectName() << kDownloadedContentSelect
                                              << "failed with error:" << select.lastError().text();
            return;
        }
        // Read whole before the records change under the cursor.
        while (select.next()) {
            rows.append({select.value(0).toLongLong(), select.value(1).toLongLong(),
                         select.value(2).toString()});
        }
    }
    // Tested before a file is touched, also on behalf of removeLeftoverFiles, which uses
    // container_ without a test of its own.
    if (!container_) {
        qCWarning(lcLocalMessagesStorage)
            << objectName() << "migrate: no container, content files stay where they are";
        return;
    }
    if (!container_->pathExist(kChatsFolder)) {
        container_->createDirectory(kChatsFolder);
    }

    // These four carry the outcome of one row to the next, which has to know where a shared file
    // now lies and whether it got there.
    QString previousOldPath;
    QString previousNewPath;
    qint64 previousChatId = 0;
    bool previousPlaced = false;
    for (const Row& row : qAsConst(rows)) {
        const QString folder = kChatsFolder + QLatin1Char('/') + QString::number(row.chatId);
        if (!container_->pathExist(folder)) {
            qCDebug(lcLocalMessagesStorage) << "Create Directory:" << folder;
            if (!container_->createDirectory(folder)) {
                qCWarning(lcLocalMessagesStorage) << "migrate"
                                                  << "createDirectory" << folder << "failed";
            }
        }
        const QString newPath = folder + QLatin1Char('/') + row.path.section(QLatin1Char('/'), -1);
        bool placed = false;
        if (row.path == previousOldPath) {
            qCDebug(lcLocalMessagesStorage) << "Same as previous file" << row.path << row.chatId;
            if (row.chatId != previousChatId) {
                // The same file shared by another chat: link it into that chat's folder too.
                qCDebug(lcLocalMessagesStorage)
                    << "Make HardLink" << newPath << "to" << previousNewPath;
                placed = container_->makeHardLink(previousNewPath, newPath);
                if (!placed) {
                    qCWarning(lcLocalMessagesStorage)
                        << "migrate"
                        << "makeHardLink" << previousNewPath << newPath << "failed.";
                }
            } else {
                qCDebug(lcLocalMessagesStorage) << "Same chat updating fileName:" << newPath;
                // One message can come up several times, since the join gives a row for each
                // receiver with that status. The file was dealt with at the first of them, so that
                // outcome holds here too.
                placed = previousPlaced;
            }
        } else {
            qCDebug(lcLocalMessagesStorage) << "New File:" << row.path << row.chatId;
            qCDebug(lcLocalMessagesStorage) << "Move file" << row.path << "to" << newPath;
            previousOldPath = row.path;
            placed = container_->moveFile(row.path, newPath);
            if (!placed) {
                qCWarning(lcLocalMessagesStorage) << "migrate"
                                                  << "moveFile" << row.path << newPath << "failed";
            }
        }
        // A file that could not be placed stays where it lies, and so does its record.
        if (placed) {
            updateFileName(row.id, newPath);
        }
        previousNewPath = newPath;
        previousChatId = row.chatId;
        previousPlaced = placed;
    }

    // Leftovers of the old layout go, except files a message still refers to (those whose move
    // failed, or content that was not downloaded yet).
    QSet<QString> referenced;
    QSqlQuery paths(database_);
    // Read after the loop, so moved files are listed under their new path and the others under the
    // old one. Without this list nothing would mark the files still in use, so a failed query ends
    // the method before a file is removed.
    if (!paths.exec(QStringLiteral(
            "SELECT DISTINCT contentFileName FROM Messages WHERE contentFileName IS NOT NULL"))) {
        qCWarning(lcLocalMessagesStorage)
            << objectName() << "migrate: files left in place:" << paths.lastError().text();
        return;
    }
    while (paths.next()) {
        // Cleaned here and in removeLeftoverFiles in the same way, so that /files//a.jpg and
        // /files/a.jpg compare equal.
        referenced.insert(QDir::cleanPath(paths.value(0).toString()));
    }
    paths.finish();
    removeLeftoverFiles(QStringLiteral("/"), QStringLiteral("/"), QStringLiteral("Removing file"),
                        referenced);
    removeLeftoverFiles(QStringLiteral("/files"), QStringLiteral("/files/"),
                        QStringLiteral("Removing file /files/"), referenced);
}

// Deletes the files listed for directory except those in referenced, which must hold cleaned
// paths. prefix is put straight before the listed name, so it has to end in a slash: /files/ and
// a.jpg give /files/a.jpg. container_ must be set. A file that cannot be removed is logged, and
// the rest are still tried.
void LocalMessagesStorage::removeLeftoverFiles(const QString& directory, const QString& prefix,
                                               const QString& failureText,
                                               const QSet<QString>& referenced) {
    const QList<CoreApi::FileInfo> files = container_->getFileInfosV2(directory);
    for (const CoreApi::FileInfo& file : files) {
        const QString path = prefix + file.name;
        if (referenced.contains(QDir::cleanPath(path))) {
            qCWarning(lcLocalMessagesStorage)
                << objectName() << "migrate: keeping" << path << ", a message refers to it";
            continue;
        }
        if (!container_->removeFile(path)) {
            qCWarning(lcLocalMessagesStorage) << failureText << file.name << "failed.";
        }
    }
}
