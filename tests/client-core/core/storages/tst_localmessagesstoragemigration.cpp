/*
 * Checks that a messages database left at an older schema version is brought to version 20 by
 * LocalMessagesStorage::initialize(), with its rows, content files and foreign key setting intact,
 * and that a failed upgrade leaves the database as it was. A test opens a fresh Container, creates
 * the contacts and chats, replays the SQL list that recreates an old version, and then runs the
 * storage on the same connection. That order matters, because the storage decides what to upgrade
 * from the tables and the version record it finds. The expected columns and indexes are not
 * written out here; they are recorded once from a database the storage creates from nothing.
 */
#include <QtTest>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

// Key of the storage's row in storageMigrationVersionsTable. One test deletes that row with the
// name spelled out in its SQL, so the two must stay equal.
const QString kName = QStringLiteral("LocalMessagesStorage");
// Tables whose columns and indexes are compared with a fresh database. MessagesText is not listed;
// its content is checked through a join instead.
const QStringList kTables{"Messages", "MessageStatuses", "MessagePreviews", "MessageResizes"};

// Shape of the statuses up to version 7, where a status hangs on the local row id and is deleted
// with its message. The fixtures leave receiverId NULL, and SQLite treats NULLs as distinct in a
// UNIQUE constraint, so that constraint does not restrict their rows.
const QString kStatusesByMessageId = QStringLiteral(
    "CREATE TABLE MessageStatuses(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, messageId "
    "INTEGER NOT NULL, receiverDeviceHash INTEGER, status INTEGER, lastStatusChange INTEGER, "
    "receiverId INTEGER, FOREIGN KEY(messageId) REFERENCES Messages(id) ON UPDATE CASCADE ON "
    "DELETE CASCADE, UNIQUE(messageId,status,receiverId))");

// Shape of the statuses from version 8 on. The pair senderHash and senderMessageId replaces the
// local id and there is no foreign key, so a status row can exist without a matching row in
// Messages.
const QString kStatusesBySender = QStringLiteral(
    "CREATE TABLE MessageStatuses(senderHash TEXT NOT NULL, senderMessageId INTEGER NOT NULL, "
    "status INTEGER NOT NULL, lastStatusChange INTEGER NOT NULL, UNIQUE(senderHash, "
    "senderMessageId, status))");

// Statuses of the three messages, plus one of a message that no longer exists.
QStringList statusesByMessageIdRows() {
    return {QStringLiteral("INSERT INTO MessageStatuses(messageId, status, lastStatusChange) "
                           "VALUES(10, 3, 100), (10, 1024, 101), (11, 1024, 102), (12, 256, 103)"),
            QStringLiteral("PRAGMA foreign_keys=off"),
            QStringLiteral("INSERT INTO MessageStatuses(messageId, status, lastStatusChange) "
                           "VALUES(99, 2, 104)"),
            QStringLiteral("PRAGMA foreign_keys=on")};
}

// The messages tables as the given older version left them, written independently of the
// storage: message 10 (chat 1) and its reply 11 (chat 2) share the downloaded file
// "/photo.jpg", message 12 (chat 1) has content not downloaded yet; only 10 has a thumbnail
// (while thumbnails were kept in the row).
QStringList messagesAtVersion(int version) {
    // The statements are meant to run in list order: tables, later additions, rows, and the
    // version record at the end.
    QStringList sql;
    // Below version 7 the thumbnail is a BLOB in the message row; from 7 on the row holds a
    // thumbnailid instead. The two table definitions differ too much to be reached by added
    // columns, hence two branches.
    if (version < 7) {
        sql << QStringLiteral(
                   "CREATE TABLE Messages(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatId "
                   "INTEGER NOT NULL, contactId INTEGER NOT NULL, text TEXT, type INTEGER, "
                   "dateTime INTEGER NOT NULL, destructionDateTime INTEGER DEFAULT 0, "
                   "contentFileName TEXT, contentFileSize INTEGER, fileMimeType TEXT, thumbnail "
                   "BLOB, storageFileId INTEGER DEFAULT 0, storageFileName INTEGER DEFAULT 0, "
                   "encryptedFileSize INTEGER DEFAULT 0, storageDevId INTEGER DEFAULT 0, "
                   "senderMessageId INTEGER DEFAULT 0, senderDevHash INTEGER DEFAULT 0, "
                   "senderHash TEXT, storageAddr TEXT, FOREIGN KEY(chatId) REFERENCES Chats(id) "
                   "ON UPDATE CASCADE ON DELETE CASCADE, FOREIGN KEY(contactId) REFERENCES "
                   "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE, UNIQUE(senderMessageId, "
                   "senderHash))")
            << kStatusesByMessageId;
        // The conditions are cumulative. Version 3, for example, passes the checks for 1, 2 and 3
        // and gets attributes, replyMessageId, blocksCount and ChatIdIndex. Versions 4, 5 and 6
        // end up with the same schema here and differ only in the recorded version.
        if (version >= 1) {
            sql << QStringLiteral("ALTER TABLE Messages ADD COLUMN attributes INTEGER DEFAULT 0");
        }
        if (version >= 2) {
            sql << QStringLiteral(
                       "ALTER TABLE Messages ADD COLUMN replyMessageId INTEGER DEFAULT 0")
                << QStringLiteral("ALTER TABLE Messages ADD COLUMN blocksCount INTEGER DEFAULT 0");
        }
        if (version >= 3) {
            sql << QStringLiteral("CREATE INDEX ChatIdIndex on Messages(chatId)");
        }
        if (version >= 4) {
            sql << QStringLiteral(
                       "CREATE INDEX MessageStatusesMessageIdStatusIndex ON "
                       "MessageStatuses (status, messageId)")
                << QStringLiteral(
                       "CREATE INDEX MessagesDateTimeIndex ON Messages (chatId, "
                       "dateTime)")
                << QStringLiteral(
                       "CREATE INDEX MessagesSenderMessageIdIndex ON Messages "
                       "(senderMessageId)");
        }
        // Message 11 has senderMessageId 5, unlike its row id, so a migration that confused the
        // two ids would show up in the statuses. The explicit ids also set the AUTOINCREMENT
        // counter of Messages to 12, which the sequence check relies on.
        sql << QStringLiteral(
            "INSERT INTO Messages(id, chatId, contactId, text, dateTime, contentFileName, "
            "thumbnail, senderMessageId, senderHash) VALUES(10, 1, 1, 'hello world', 1000, "
            "'/photo.jpg', x'0101', 10, x'aa'), (11, 2, 2, 'reply', 2000, '/photo.jpg', NULL, 5, "
            "x'bb'), (12, 1, 1, 'later', 3000, '/files/doc.pdf', NULL, 12, x'aa')");
        // The reply column does not exist before version 2, so in versions 0 and 1 message 11 is
        // an ordinary message.
        if (version >= 2) {
            sql << QStringLiteral("UPDATE Messages SET replyMessageId = 10 WHERE id = 11");
        }
        // Added after the messages, because the status rows refer to them by a foreign key.
        sql << statusesByMessageIdRows();
    } else {
        // Starts with the columns that versions 1 and 2 added already in place. The index on
        // chatId is called MessagesChatIdIndex here, not ChatIdIndex as in versions 3 to 6.
        sql << QStringLiteral(
                   "CREATE TABLE Messages(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatId "
                   "INTEGER "
                   "NOT NULL, contactId INTEGER NOT NULL, text TEXT, type INTEGER, dateTime "
                   "INTEGER NOT "
                   "NULL, destructionDateTime INTEGER DEFAULT 0, contentFileName TEXT, "
                   "contentFileSize "
                   "INTEGER, fileMimeType TEXT, thumbnailid INTEGER, storageFileId INTEGER DEFAULT "
                   "0, "
                   "storageFileName INTEGER DEFAULT 0, encryptedFileSize INTEGER DEFAULT 0, "
                   "storageDevId INTEGER DEFAULT 0, senderMessageId INTEGER DEFAULT 0, "
                   "senderDevHash "
                   "INTEGER DEFAULT 0, senderHash TEXT, storageAddr TEXT, attributes INTEGER "
                   "DEFAULT 0, "
                   "replyMessageId INTEGER DEFAULT 0, blocksCount INTEGER DEFAULT 0, FOREIGN "
                   "KEY(chatId) "
                   "REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE CASCADE, FOREIGN "
                   "KEY(contactId) "
                   "REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE, "
                   "UNIQUE(senderMessageId, senderHash))")
            << QStringLiteral("CREATE INDEX MessagesChatIdIndex on Messages(chatId)")
            << QStringLiteral("CREATE INDEX MessagesDateTimeIndex ON Messages (chatId, dateTime)")
            << QStringLiteral(
                   "CREATE INDEX MessagesSenderMessageIdIndex ON Messages "
                   "(senderMessageId)");
        // Version 7 is the only one that combines the new Messages table with statuses keyed by
        // message id. Version 8 changes the key and adds the sender hash of the replied message.
        if (version == 7) {
            sql << kStatusesByMessageId
                << QStringLiteral(
                       "CREATE INDEX MessageStatusesMessageIdStatusIndex ON "
                       "MessageStatuses (status, messageId)");
        } else {
            sql << kStatusesBySender
                << QStringLiteral(
                       "CREATE INDEX MessageStatusesMessageSenderHashSenderMessageId "
                       "ON MessageStatuses (senderHash, senderMessageId)")
                << QStringLiteral(
                       "CREATE INDEX MessageStatusesLastStatusChanged ON "
                       "MessageStatuses (lastStatusChange)")
                << QStringLiteral("ALTER TABLE Messages ADD COLUMN replyMessageSenderHash TEXT");
        }
        if (version >= 9) {
            sql << QStringLiteral(
                "CREATE INDEX MessagesContentFileName ON Messages "
                "(contentFileName)");
        }
        if (version >= 10) {
            // A full text table cannot carry a foreign key to Messages. The link is by convention:
            // the rowid here equals the message id.
            sql << QStringLiteral(
                "CREATE VIRTUAL TABLE MessagesText USING fts5(text, "
                "tokenize='unicode61', prefix=2, prefix=3)");
        }
        if (version >= 11) {
            sql << QStringLiteral(
                "CREATE TABLE MessagePreviews (messageId INTEGER PRIMARY KEY NOT NULL, url TEXT, "
                "normalizedUrl TEXT, title TEXT, scaledImage TEXT, fullImage TEXT, imageWidth "
                "TEXT, imageHeight TEXT, imageUrl TEXT, description TEXT, FOREIGN KEY(messageId) "
                "REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE)");
        }
        if (version >= 12) {
            sql << QStringLiteral("ALTER TABLE Messages ADD COLUMN serverMessageId INTEGER")
                << QStringLiteral(
                       "CREATE INDEX MessagesChatServerMessageId ON Messages (chatId, "
                       "serverMessageId)");
        }
        if (version >= 13) {
            sql << QStringLiteral("ALTER TABLE Messages ADD COLUMN downloadUrl TEXT");
        }
        if (version >= 14) {
            sql << QStringLiteral("CREATE INDEX ReplyMessageIdIndex on Messages(replyMessageId)");
        }
        if (version >= 15) {
            sql << QStringLiteral("ALTER TABLE MessagePreviews ADD COLUMN valid INTEGER DEFAULT 0");
        }
        if (version >= 16) {
            sql << QStringLiteral(
                "ALTER TABLE MessagePreviews ADD COLUMN sign TEXT NOT NULL DEFAULT ''");
        }
        if (version >= 17) {
            sql << QStringLiteral(
                       "CREATE TABLE MessageResizes (resizeId INTEGER PRIMARY KEY NOT NULL, "
                       "messageId INTEGER, resizeNumber INTEGER, width INTEGER, height INTEGER, "
                       "format INTEGER, path TEXT, downloadUrl TEXT, downloadSize INTEGER, state "
                       "INTEGER DEFAULT 0, FOREIGN KEY(messageId) REFERENCES Messages(id) ON "
                       "UPDATE CASCADE ON DELETE CASCADE)")
                << QStringLiteral("CREATE INDEX ResizeMessageIdIndex on MessageResizes(messageId)");
        }
        if (version >= 18) {
            sql << QStringLiteral("ALTER TABLE Messages ADD COLUMN pushType INTEGER DEFAULT 0");
        }
        if (version >= 19) {
            sql << QStringLiteral("ALTER TABLE Messages ADD COLUMN textEntities TEXT");
        }

        // Naming the columns lets this one statement serve versions 7 to 19, as columns added
        // later take their defaults. The paths already point into the chat folders, except that of
        // message 12.
        sql << QStringLiteral(
                   "INSERT INTO Messages(id, chatId, contactId, text, dateTime, contentFileName, "
                   "senderMessageId, senderHash) VALUES(10, 1, 1, 'hello world', 1000, "
                   "'/.chats/1/photo.jpg', 10, x'aa'), (11, 2, 2, 'reply', 2000, "
                   "'/.chats/2/photo.jpg', 5, x'bb'), (12, 1, 1, 'later', 3000, "
                   "'/files/doc.pdf', 12, x'aa')")
            << QStringLiteral("UPDATE Messages SET replyMessageId = 10 WHERE id = 11");
        // The statuses must match the table created above: by message id for version 7, by sender
        // from 8 on.
        if (version == 7) {
            sql << statusesByMessageIdRows();
        } else {
            // The same four statuses as in the older form, translated to the sender key: message
            // 11 becomes (x'bb', 5). The INSERT names no columns, so the values follow the column
            // order of kStatusesBySender. The orphan of message 99 has no counterpart, since its
            // sender would be unknown.
            sql << QStringLiteral(
                       "UPDATE Messages SET replyMessageSenderHash = x'aa' WHERE id = "
                       "11")
                << QStringLiteral(
                       "INSERT INTO MessageStatuses VALUES(x'aa', 10, 3, 100), (x'aa', "
                       "10, 1024, 101), (x'bb', 5, 1024, 102), (x'aa', 12, 256, 103)");
        }
        // Copied from Messages, so it has to follow the insertion of the messages.
        if (version >= 10) {
            sql << QStringLiteral(
                "INSERT INTO MessagesText(rowid, text) SELECT id, text FROM "
                "Messages");
        }
        // The valid column is not set: versions 11 to 14 do not have it, and from 15 on it takes
        // its default 0. The preview check at the end of the schema test depends on this
        // difference.
        if (version >= 11) {
            sql << QStringLiteral("INSERT INTO MessagePreviews(messageId, url) VALUES(10, 'u')");
        }
    }
    // Records where the upgrade has to start. Without this row the storage would begin with steps
    // whose columns the tables already have.
    sql << setVersion(kName, version);
    return sql;
}

// Evaluation stops at the first failure, so true means that the file was opened, written and
// closed successfully.
bool writeFile(CoreApi::CryptoContainer& container, const QString& path, const QByteArray& data) {
    std::unique_ptr<CoreApi::FileGeneratedInterface> file = container.getFileDescriptor(path);
    return file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
           file->write(data) == CoreApi::FileResult::Ok && file->close() == CoreApi::FileResult::Ok;
}

// An unreadable file gives a marker text instead of an empty array, so a comparison tells a
// missing file from an empty one.
QByteArray readFile(CoreApi::CryptoContainer& container, const QString& path) {
    std::unique_ptr<CoreApi::FileGeneratedInterface> file = container.getFileDescriptor(path);
    if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
        return QByteArrayLiteral("<not readable>");
    }
    // Asks for 1 << 20 = 1048576 bytes, far more than the short texts the tests write, so a single
    // call is enough.
    const auto read = file->read(1 << 20);
    file->close();
    return read.second;
}

// A container whose contacts and chats are current, with contacts 1, 2 and chats 1, 2.
bool prepareContactsAndChats(const Container& container) {
    // Messages has foreign keys to both tables, so the fixture rows with contactId and chatId 1
    // and 2 need these parents. The two storage objects end with this function; their tables stay
    // in the database.
    LocalContactsStorage contacts(nullptr, container.db());
    ChatsLocalStorage chats(nullptr, container.db());
    return contacts.initialize() && chats.initialize() &&
           runAll(container.db(), {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
                                   QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2)")});
}

// Text form of the whole schema, for comparing before and after a failed upgrade. SQLite's
// internal objects are left out, sorting by name makes the result independent of creation order,
// and ifnull keeps an entry whose sql is NULL, since joining text with NULL would lose its name as
// well.
QString schemaOf(const QSqlDatabase& db) {
    return column(db, QStringLiteral("SELECT name || ':' || ifnull(sql, '') FROM sqlite_master "
                                     "WHERE name NOT LIKE 'sqlite_%' ORDER BY name"))
        .join(QLatin1Char('\n'));
}

}  // namespace

// Each test function builds its own Container, so tests share nothing but the two reference maps.
// Qt Test pairs a function with the one of the same name plus "_data" and runs it once per row, so
// both names must change together.
class TestLocalMessagesStorageMigration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void everyOlderVersionReachesTheCurrentSchema_data();
    void everyOlderVersionReachesTheCurrentSchema();
    void contentFilesMoveIntoChatFolders();
    void currentTablesWithoutVersionFail();
    void failedRebuildIsUndone_data();
    void failedRebuildIsUndone();

private:
    // Filled in initTestCase() with table name as key, and only read afterwards.
    QMap<QString, QStringList> freshColumns_;
    QMap<QString, QStringList> freshIndexes_;
};

// Qt Test runs this before the other functions and skips them if it fails, so the reference maps
// are never compared while half filled.
void TestLocalMessagesStorageMigration::initTestCase() {
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(prepareContactsAndChats(container));
    LocalMessagesStorage storage(nullptr, container.db(), container.container(), nullptr);
    QVERIFY(storage.initialize());
    for (const QString& table : kTables) {
        freshColumns_[table] = columnsOf(container.db(), table);
        freshIndexes_[table] = indexesOf(container.db(), table);
    }
}

void TestLocalMessagesStorageMigration::everyOlderVersionReachesTheCurrentSchema_data() {
    QTest::addColumn<int>("version");
    // Covers the versions 0 to 19, each a possible starting point below the current 20. Raising
    // the schema version means extending this bound, messagesAtVersion() and the comparisons with
    // 20.
    for (int version = 0; version < 20; ++version) {
        QTest::addRow("%d", version) << version;
    }
}

void TestLocalMessagesStorageMigration::everyOlderVersionReachesTheCurrentSchema() {
    QFETCH(int, version);
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(prepareContactsAndChats(container));
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, messagesAtVersion(version)));

    LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
    QVERIFY(storage.initialize());

    QCOMPARE(versionOf(db, kName).toInt(), 20);
    for (const QString& table : kTables) {
        // A table grown step by step must end up like one created in its final form, whichever
        // version it started from.
        QCOMPARE(columnsOf(db, table), freshColumns_.value(table));
        QCOMPARE(indexesOf(db, table), freshIndexes_.value(table));
    }
    // SQLite keeps this setting per connection. If the upgrade left it off, later deletions on
    // this connection would no longer cascade.
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QVERIFY(noTransactionOpen(db));

    // Every message keeps its id and is readable with its text.
    QCOMPARE(column(db, QStringLiteral("SELECT Messages.id || ':' || MessagesText.text FROM "
                                       "Messages JOIN MessagesText ON MessagesText.rowid = "
                                       "Messages.id ORDER BY Messages.id")),
             QStringList({"10:hello world", "11:reply", "12:later"}));
    // Statuses are keyed by sender; those of vanished messages are gone.
    QCOMPARE(column(db, QStringLiteral("SELECT hex(senderHash) || senderMessageId || '=' || "
                                       "status FROM MessageStatuses ORDER BY lastStatusChange")),
             QStringList({"AA10=3", "AA10=1024", "BB5=1024", "AA12=256"}));
    // A reply knows its target's sender once the reply id existed.
    const QString replySender =
        scalar(db, QStringLiteral("SELECT hex(replyMessageSenderHash) FROM Messages WHERE id = 11"))
            .toString();
    // From version 2 on message 11 replies to message 10, whose sender is x'aa'. In versions 0 and
    // 1 there is no reply, and hex() of NULL yields an empty text, which Qt treats as equal to a
    // null QString.
    QCOMPARE(replySender, version >= 2 ? QStringLiteral("AA") : QString());

    if (version < 7) {
        // The row's thumbnail moved into the container's table with one reference.
        QCOMPARE(column(db, QStringLiteral("SELECT hex(thumbnails.thumbnail) || '/' || "
                                           "thumbnails.refcount FROM Messages JOIN thumbnails ON "
                                           "thumbnails.Id = Messages.thumbnailid")),
                 QStringList{QStringLiteral("0101/1")});
        // Messages 11 and 12 had no thumbnail, so two of the three rows must stay without a
        // reference rather than point to an empty thumbnail.
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Messages WHERE thumbnailid IS "
                                           "NULL"))
                     .toInt(),
                 2);
    }
    if (version <= 5) {
        // The chats of downloaded content got their folders; files that could not be moved
        // (not in the container) stay, and so do their records.
        QVERIFY(container.container()->pathExist(QStringLiteral("/.chats/1")));
        // Chat 2 gets its folder because of message 11, which has status 1024 there.
        QVERIFY(container.container()->pathExist(QStringLiteral("/.chats/2")));
        QCOMPARE(column(db, QStringLiteral("SELECT contentFileName FROM Messages ORDER BY id")),
                 QStringList({"/photo.jpg", "/photo.jpg", "/files/doc.pdf"}));
    }
    // sqlite_sequence holds the highest id an AUTOINCREMENT table has reached; the next message
    // gets a higher one.
    const qint64 seq =
        scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Messages'"))
            .toLongLong();
    // The jump starts from the highest fixture id, 12. A sequence of 65548 passes, as 65548 - 12 =
    // 65536; 65550 would fail with remainder 2. A jump of zero is accepted too.
    if (version <= 4) {
        // Ids jump forward by a random multiple of 65536 below 2^31.
        QCOMPARE((seq - 12) % 65536, 0);
        QVERIFY(seq >= 12 && seq - 12 < Q_INT64_C(2147483648));
    } else {
        // From version 5 on there is no jump, and rebuilding the table must not disturb the
        // counter.
        QCOMPARE(seq, 12);
    }
    // In versions 15 to 19 the fixture's preview already carries an explicit 0 by default, and the
    // upgrade must not turn it into 1.
    if (version >= 11) {
        // Previews stored before their validity was recorded count as valid.
        QCOMPARE(scalar(db, QStringLiteral("SELECT valid FROM MessagePreviews WHERE messageId = "
                                           "10"))
                     .toInt(),
                 version <= 14 ? 1 : 0);
    }
}

// Unlike the schema test, this one puts real files into the container before upgrading from
// version 5, the last version whose content still has to be moved.
void TestLocalMessagesStorageMigration::contentFilesMoveIntoChatFolders() {
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(prepareContactsAndChats(container));
    CoreApi::CryptoContainer& files = *container.container();
    QVERIFY(files.createDirectory(QStringLiteral("/files")));
    // Each file contains its own original path, so "data of /photo.jpg" found at a new place
    // proves which file arrived there.
    for (const char* path :
         {"/photo.jpg", "/files/doc.pdf", "/pending.bin", "/stray.txt", "/files/old.tmp"}) {
        QVERIFY2(writeFile(files, QLatin1String(path), QByteArray("data of ") + path), path);
    }

    // 10 and 11 share a downloaded file in two chats, 12 is downloaded from the old "/files",
    // 13 is still being uploaded, 14 is downloaded but its file is gone.
    const QSqlDatabase db = container.db();
    // Message 12 starts with status 256 only; the 1024 added below makes it count as downloaded.
    // Message 13 gets just 256 and message 14 gets 1024 without a file, which covers both reasons
    // for leaving a record alone.
    QStringList fixture = messagesAtVersion(5);
    fixture << QStringLiteral(
                   "INSERT INTO Messages(id, chatId, contactId, dateTime, contentFileName, "
                   "senderMessageId, senderHash) VALUES(13, 1, 1, 4000, '/pending.bin', 13, "
                   "x'aa'), (14, 2, 2, 5000, '/missing.jpg', 14, x'bb')")
            << QStringLiteral(
                   "INSERT INTO MessageStatuses(messageId, status, lastStatusChange) "
                   "VALUES(12, 1024, 105), (13, 256, 106), (14, 1024, 107)");
    QVERIFY(runAll(db, fixture));

    LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
    QVERIFY(storage.initialize());

    // The shared file ends up once in each chat's folder, and both records follow their own copy.
    // For message 12 the "/files" part is dropped and only the file name is kept. Messages 13 and
    // 14 keep their old paths.
    QCOMPARE(column(db, QStringLiteral("SELECT id || ' ' || contentFileName FROM Messages ORDER "
                                       "BY id")),
             QStringList({"10 /.chats/1/photo.jpg", "11 /.chats/2/photo.jpg",
                          "12 /.chats/1/doc.pdf", "13 /pending.bin", "14 /missing.jpg"}));
    // The records alone would not show whether the content came along, so the files are read back.
    // Both copies of the photo must be complete, although the original is removed.
    QCOMPARE(readFile(files, QStringLiteral("/.chats/1/photo.jpg")),
             QByteArray("data of /photo.jpg"));
    QCOMPARE(readFile(files, QStringLiteral("/.chats/2/photo.jpg")),
             QByteArray("data of /photo.jpg"));
    QCOMPARE(readFile(files, QStringLiteral("/.chats/1/doc.pdf")),
             QByteArray("data of /files/doc.pdf"));
    // A file a message still refers to survives the cleanup of the old places; others go.
    QCOMPARE(readFile(files, QStringLiteral("/pending.bin")), QByteArray("data of /pending.bin"));
    // The first two were moved, the last two belonged to no message.
    for (const char* gone : {"/photo.jpg", "/files/doc.pdf", "/stray.txt", "/files/old.tmp"}) {
        QVERIFY2(!files.fileExist(QLatin1String(gone)), gone);
    }
    // The cleanup empties the old directory but keeps the directory itself.
    QVERIFY(files.pathExist(QStringLiteral("/files")));
    QCOMPARE(versionOf(db, kName).toInt(), 20);
}

// Without a version record the upgrade starts from the beginning, even though the tables are
// already current. It then tries to add a column that exists, and must stop without changing
// anything.
void TestLocalMessagesStorageMigration::currentTablesWithoutVersionFail() {
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(prepareContactsAndChats(container));
    const QSqlDatabase db = container.db();
    {
        // The inner scope destroys this storage before the version record is removed and a second
        // one is opened on the same connection.
        LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
        QVERIFY(storage.initialize());
    }
    QVERIFY(runAll(db, {QStringLiteral("DELETE FROM storageMigrationVersionsTable WHERE key = "
                                       "'LocalMessagesStorage'")}));
    const QString before = schemaOf(db);

    // Has to exist before initialize() runs in order to catch the message it logs.
    storagetest::LogCapture log;
    LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
    QVERIFY(!storage.initialize());
    // Names the column added for version 1, which shows that the upgrade started at the first step
    // and not at some later one.
    QVERIFY(log.contains(QStringLiteral("duplicate column name: attributes")));
    // No record may appear, not even for an early version, or the next start would take a
    // different path from this one.
    QVERIFY(versionOf(db, kName).isNull());
    QCOMPARE(schemaOf(db), before);
}

void TestLocalMessagesStorageMigration::failedRebuildIsUndone_data() {
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("obstacle");
    // Starting from 6, the upgrade rebuilds Messages as well as the statuses; starting from 7,
    // only the statuses change their key. Each row blocks the temporary table name that its
    // rebuild needs.
    QTest::newRow("rebuild of both tables") << 6 << QStringLiteral("old_messages");
    QTest::newRow("statuses by sender") << 7 << QStringLiteral("old_messageStatuses_two");
}

void TestLocalMessagesStorageMigration::failedRebuildIsUndone() {
    QFETCH(int, version);
    QFETCH(QString, obstacle);
    Container container;
    QVERIFY(container.isReady());
    QVERIFY(prepareContactsAndChats(container));
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, messagesAtVersion(version)));
    // A leftover table of the name the rebuild moves a table to makes the rebuild fail midway.
    QVERIFY(runAll(db, {QStringLiteral("CREATE TABLE %1(x)").arg(obstacle)}));
    // Taken after the obstacle is created, so the leftover table is part of the expected schema
    // and must survive the failure too.
    const QString before = schemaOf(db);
    const QStringList statuses = column(db, QStringLiteral("SELECT * FROM MessageStatuses"));

    storagetest::LogCapture log;
    LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
    QVERIFY(!storage.initialize());

    QVERIFY(log.contains(QStringLiteral("Migration failed at command:")));
    // The recorded version must stay at the starting one, 6 or 7. A higher number would make the
    // next start skip work that was undone.
    QCOMPARE(versionOf(db, kName).toInt(), version);
    QCOMPARE(schemaOf(db), before);
    QCOMPARE(column(db, QStringLiteral("SELECT * FROM MessageStatuses")), statuses);
    QCOMPARE(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    // A transaction left open would swallow later changes on this connection until someone ended
    // it.
    QVERIFY(noTransactionOpen(db));
}

// The guiless variant creates a QCoreApplication, so the test runs without a display. The moc
// include below is needed because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLocalMessagesStorageMigration)
#include "tst_localmessagesstoragemigration.moc"
