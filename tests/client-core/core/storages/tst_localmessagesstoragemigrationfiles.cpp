/*
 * Builds a messages database for one recorded version, lets the storage upgrade it on
 * initialize(), and compares what can then be read, searched, added and deleted. layoutAt() turns
 * a version number into SQL statements and container files; the test writes the files, runs the
 * statements and only then creates the storage on the same connection and container. The contacts
 * and chats storages have to be initialized before that, since the message rows point to their
 * tables. What is expected depends on whether the version keeps files outside the chat folders,
 * which layoutAt() and the test both decide by comparing with 5.
 */
#include <QtTest>

#include "../cryptocontainer/filesystemtesthelpers.h"
#include "messagesstoragetestsupport.h"

using namespace encryptedstoragetest;

// Older messages databases, with their files in the container, brought to the current version
// and read back through the storage's own operations.

namespace {

// The key under which setVersion() records the version and versionOf() reads it. Both must use the
// same one, or the test would check a version the storage does not keep.
const QString kName = QStringLiteral("LocalMessagesStorage");

// Messages as versions before 6 kept them: the thumbnail image in the row.
QString oldMessagesTable(int version) {
    // The %1 marker stands after the last fixed column and before the foreign keys because SQLite
    // wants column definitions ahead of table constraints. What replaces it therefore starts with
    // a comma, or is empty.
    QString sql = QStringLiteral(
        "CREATE TABLE Messages(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatId INTEGER NOT "
        "NULL, contactId INTEGER NOT NULL, text TEXT, type INTEGER, dateTime INTEGER NOT NULL, "
        "destructionDateTime INTEGER DEFAULT 0, contentFileName TEXT, contentFileSize INTEGER, "
        "fileMimeType TEXT, thumbnail BLOB, storageFileId INTEGER DEFAULT 0, storageFileName "
        "INTEGER DEFAULT 0, encryptedFileSize INTEGER DEFAULT 0, storageDevId INTEGER DEFAULT 0, "
        "senderMessageId INTEGER DEFAULT 0, senderDevHash INTEGER DEFAULT 0, senderHash TEXT, "
        "storageAddr TEXT%1, FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE "
        "CASCADE, FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON DELETE "
        "CASCADE, UNIQUE(senderMessageId, senderHash))");
    QString extra;
    // The conditions add up instead of excluding each other: version 0 gets no extra column,
    // version 1 would get attributes, and versions 2, 4 and 5 get attributes, replyMessageId and
    // blocksCount.
    if (version >= 1) {
        extra += QStringLiteral(", attributes INTEGER DEFAULT 0");
    }
    if (version >= 2) {
        extra +=
            QStringLiteral(", replyMessageId INTEGER DEFAULT 0, blocksCount INTEGER DEFAULT 0");
    }
    return sql.arg(extra);
}

// Messages as step 6 rebuilt it, with the columns later steps up to the version added.
QString rebuiltMessagesTable(int version) {
    QString extra;
    // Version 7 gets neither column, version 8 the first, version 12 both. The columns that were
    // conditional in the older table are fixed here, as each version that uses this table has
    // them.
    if (version >= 8) {
        extra += QStringLiteral(", replyMessageSenderHash TEXT");
    }
    if (version >= 12) {
        extra += QStringLiteral(", serverMessageId INTEGER");
    }
    // Instead of the image itself the row holds thumbnailid, a number pointing into the thumbnails
    // table, so a message with a thumbnail needs a row there as well.
    return QStringLiteral(
               "CREATE TABLE Messages(id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, chatId "
               "INTEGER NOT NULL, contactId INTEGER NOT NULL, text TEXT, type INTEGER, dateTime "
               "INTEGER NOT NULL, destructionDateTime INTEGER DEFAULT 0, contentFileName TEXT, "
               "contentFileSize INTEGER, fileMimeType TEXT, thumbnailid INTEGER, storageFileId "
               "INTEGER DEFAULT 0, storageFileName INTEGER DEFAULT 0, encryptedFileSize INTEGER "
               "DEFAULT 0, storageDevId INTEGER DEFAULT 0, senderMessageId INTEGER DEFAULT 0, "
               "senderDevHash INTEGER DEFAULT 0, senderHash TEXT, storageAddr TEXT, attributes "
               "INTEGER DEFAULT 0, replyMessageId INTEGER DEFAULT 0, blocksCount INTEGER DEFAULT "
               "0%1, FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE CASCADE ON DELETE "
               "CASCADE, FOREIGN KEY(contactId) REFERENCES Contacts(id) ON UPDATE CASCADE ON "
               "DELETE CASCADE, UNIQUE(senderMessageId, senderHash))")
        .arg(extra);
}

// Everything that has to be in place before the storage is initialized. The statements run in list
// order, so a table comes before its rows and the messages come before whatever is copied from
// them.
struct Layout {
    QStringList sql;
    // Path in the container -> content.
    QList<QPair<QString, QByteArray>> files;
};

// Message 10 (chat 1, with a thumbnail, read) and 11 (chat 2) share one downloaded photo, 12
// is a downloaded document from the old "/files", 13 is downloaded but its file cannot move
// because its chat's folder already holds another file of that name, 14 is plain text.
Layout layoutAt(int version) {
    // Up to version 5 files lie outside the chat folders. The test repeats this comparison for its
    // expectations, so the two have to change together.
    const bool oldFiles = version <= 5;
    // Gives the name a message row records for its file. For message 12, version 5 yields
    // "/files/doc.pdf" and version 7 yields "/.chats/1/doc.pdf".
    const auto path = [oldFiles](const QString& old, const QString& chatFolder) {
        return oldFiles ? old : chatFolder;
    };
    Layout layout;
    QStringList& sql = layout.sql;
    sql << (version < 6 ? oldMessagesTable(version) : rebuiltMessagesTable(version));
    const bool statusesBySender = version >= 8;
    // The two forms find their message differently: the newer one by sender hash and sender
    // message id, the older one by the row id in Messages. Both have the status in their unique
    // key, so one message can hold several rows, such as 3 and 1024 for message 10.
    sql << (statusesBySender
                ? QStringLiteral("CREATE TABLE MessageStatuses(senderHash TEXT NOT NULL, "
                                 "senderMessageId INTEGER NOT NULL, status INTEGER NOT NULL, "
                                 "lastStatusChange INTEGER NOT NULL, UNIQUE(senderHash, "
                                 "senderMessageId, status))")
                : QStringLiteral("CREATE TABLE MessageStatuses(id INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT NOT NULL, messageId INTEGER NOT NULL, "
                                 "receiverDeviceHash INTEGER, status INTEGER, lastStatusChange "
                                 "INTEGER, receiverId INTEGER, FOREIGN KEY(messageId) REFERENCES "
                                 "Messages(id) ON UPDATE CASCADE ON DELETE CASCADE, "
                                 "UNIQUE(messageId,status,receiverId))"));
    // Created empty here and filled further down, once the messages it copies have been inserted.
    if (version >= 10) {
        sql << QStringLiteral(
            "CREATE VIRTUAL TABLE MessagesText USING fts5(text, "
            "tokenize='unicode61', prefix=2, prefix=3)");
    }
    if (version >= 11) {
        sql << QStringLiteral(
            "CREATE TABLE MessagePreviews (messageId INTEGER PRIMARY KEY NOT NULL, url TEXT, "
            "normalizedUrl TEXT, title TEXT, scaledImage TEXT, fullImage TEXT, imageWidth TEXT, "
            "imageHeight TEXT, imageUrl TEXT, description TEXT, FOREIGN KEY(messageId) "
            "REFERENCES Messages(id) ON UPDATE CASCADE ON DELETE CASCADE)");
    }

    // The first marker occurs twice, so a message's row id and its senderMessageId are the same
    // number. That lets the same status data be written through either form of MessageStatuses.
    // The text is quoted in the template, but file name and MIME type are not, so that NULL can be
    // passed for them; callers add the quotes for real values.
    const QString insert = QStringLiteral(
        "INSERT INTO Messages(id, chatId, contactId, text, type, dateTime, contentFileName, "
        "fileMimeType, senderMessageId, senderHash) VALUES(%1, %2, 2, '%3', 0, %4, %5, %6, %1, "
        "x'aa')");
    const QString image = QStringLiteral("'com.nuvaro.imagemessage'");
    // Up to version 5, messages 10 and 11 name the same "/photo.jpg" although they belong to
    // different chats, so a single file has to end up in two folders. In later versions each row
    // already names a copy of its own.
    sql << insert.arg(10)
               .arg(1)
               .arg(QStringLiteral("hello photo"))
               .arg(1000)
               .arg("'" + path("/photo.jpg", "/.chats/1/photo.jpg") + "'", image)
        << insert.arg(11)
               .arg(2)
               .arg(QStringLiteral("shared photo"))
               .arg(2000)
               .arg("'" + path("/photo.jpg", "/.chats/2/photo.jpg") + "'", image)
        << insert.arg(12)
               .arg(1)
               .arg(QStringLiteral("document"))
               .arg(3000)
               .arg("'" + path("/files/doc.pdf", "/.chats/1/doc.pdf") + "'",
                    QStringLiteral("'application/pdf'"))
        << insert.arg(13)
               .arg(1)
               .arg(QStringLiteral("clash"))
               .arg(4000)
               .arg("'" + path("/clash.jpg", "/.chats/1/clash.jpg") + "'", image)
        << insert.arg(14)
               .arg(1)
               .arg(QStringLiteral("plain text words"))
               .arg(5000)
               .arg(QStringLiteral("NULL"), QStringLiteral("NULL"));
    // The same two bytes go either into the row or into the thumbnails table under id 5, so that
    // one check of the thumbnail holds for each starting version.
    if (version < 6) {
        sql << QStringLiteral("UPDATE Messages SET thumbnail = x'0101' WHERE id = 10");
    } else {
        sql << QStringLiteral(
                   "INSERT INTO thumbnails(Id, thumbnail, refcount) VALUES(5, x'0101', "
                   "1)")
            << QStringLiteral("UPDATE Messages SET thumbnailid = 5 WHERE id = 10");
    }
    // Message 10 gets a delivery row (3 at 100) and a newer content row (1024 at 101), so a reader
    // that looked only at the newest row would lose its read state. Message 14 gets no row at all.
    if (statusesBySender) {
        sql << QStringLiteral(
            "INSERT INTO MessageStatuses VALUES(x'aa', 10, 3, 100), (x'aa', 10, "
            "1024, 101), (x'aa', 11, 1024, 102), (x'aa', 12, 1024, 103), "
            "(x'aa', 13, 1024, 104)");
    } else {
        sql << QStringLiteral(
            "INSERT INTO MessageStatuses(messageId, status, lastStatusChange) "
            "VALUES(10, 3, 100), (10, 1024, 101), (11, 1024, 102), (12, 1024, "
            "103), (13, 1024, 104)");
    }
    // The rowid of an index entry is the message id, which is how a match leads back to its
    // message. Below version 10 no index exists at this point, yet the search at the end of the
    // test must succeed all the same.
    if (version >= 10) {
        sql << QStringLiteral(
            "INSERT INTO MessagesText(rowid, text) SELECT id, text FROM "
            "Messages");
    }
    sql << setVersion(kName, version);

    // Present in each layout but with two roles: up to version 5 it occupies the name that the
    // file of message 13 would move to, later it is the file of message 13 itself.
    layout.files << qMakePair(QStringLiteral("/.chats/1/clash.jpg"), QByteArray("another clash"));
    // No message row names "/stray.txt"; it is there to show what becomes of a file without an
    // owner.
    if (oldFiles) {
        layout.files << qMakePair(QStringLiteral("/photo.jpg"), QByteArray("photo"))
                     << qMakePair(QStringLiteral("/files/doc.pdf"), QByteArray("doc"))
                     << qMakePair(QStringLiteral("/clash.jpg"), QByteArray("clash"))
                     << qMakePair(QStringLiteral("/stray.txt"), QByteArray("stray"));
    } else {
        layout.files << qMakePair(QStringLiteral("/.chats/1/photo.jpg"), QByteArray("photo"))
                     << qMakePair(QStringLiteral("/.chats/2/photo.jpg"), QByteArray("photo"))
                     << qMakePair(QStringLiteral("/.chats/1/doc.pdf"), QByteArray("doc"));
    }
    return layout;
}

// A folder that already exists counts as success, so the caller need not know which folders a new
// container starts with.
bool makeFolder(CoreApi::CryptoContainer& files, const QString& path) {
    return files.pathExist(path) || files.createDirectory(path);
}

}  // namespace

class TestLocalMessagesStorageMigrationFiles : public QObject {
    Q_OBJECT
private slots:
    void olderVersionsKeepTheirMessagesAndFiles_data();
    void olderVersionsKeepTheirMessagesAndFiles();
};

void TestLocalMessagesStorageMigrationFiles::olderVersionsKeepTheirMessagesAndFiles_data() {
    QTest::addColumn<int>("version");
    // Versions 2, 4 and 5 build identical tables and differ only in the number recorded. Version 7
    // has the rebuilt Messages with the older statuses, 8 has the statuses by sender, and 12 adds
    // the text index, the previews and serverMessageId.
    for (int version : {0, 2, 4, 5, 7, 8, 12}) {
        QTest::addRow("from %d", version) << version;
    }
}

void TestLocalMessagesStorageMigrationFiles::olderVersionsKeepTheirMessagesAndFiles() {
    QFETCH(int, version);
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        // These two leave behind the tables that the foreign keys of Messages refer to and the
        // rows below are inserted into. The scope ends their use before the messages tables are
        // made.
        LocalContactsStorage contacts(nullptr, db);
        ChatsLocalStorage chats(nullptr, db);
        QVERIFY(contacts.initialize() && chats.initialize());
    }
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
                        QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2)")}));
    CoreApi::CryptoContainer& files = *container.container();
    // Parents come before children: "/.chats" has to exist when "/.chats/1" is created.
    for (const char* folder : {"/files", "/.chats", "/.chats/1", "/.chats/2"}) {
        QVERIFY2(makeFolder(files, QLatin1String(folder)), folder);
    }
    const Layout layout = layoutAt(version);
    for (const auto& file : layout.files) {
        QVERIFY2(containertest::writeFile(files, file.first, file.second), qPrintable(file.first));
    }
    QVERIFY(runAll(db, layout.sql));

    LocalMessagesStorage storage(nullptr, db, container.container(), nullptr);
    QVERIFY(storage.initialize());
    // The version the storage is at after initialize(), whatever the start. It has to be raised
    // here when a further migration step is added.
    QCOMPARE(versionOf(db, kName).toInt(), 20);

    struct Expected {
        qint64 id;
        QString text;
        QString path;
        QByteArray content;
    };
    // A file that could not move stays where it was, and so does its record.
    const QString clashPath =
        version <= 5 ? QStringLiteral("/clash.jpg") : QStringLiteral("/.chats/1/clash.jpg");
    // Up to version 5, message 13 must keep its own bytes and not pick up those of the file that
    // blocked the move. From version 7 on the file in the chat folder is its own.
    const QByteArray clashContent = version <= 5 ? "clash" : "another clash";
    const QList<Expected> expected{
        {10, QStringLiteral("hello photo"), QStringLiteral("/.chats/1/photo.jpg"), "photo"},
        {11, QStringLiteral("shared photo"), QStringLiteral("/.chats/2/photo.jpg"), "photo"},
        {12, QStringLiteral("document"), QStringLiteral("/.chats/1/doc.pdf"), "doc"},
        {13, QStringLiteral("clash"), clashPath, clashContent},
    };
    for (const Expected& e : expected) {
        auto m = std::make_shared<_Message>();
        QVERIFY2(storage.getChatMessage(e.id, m), qPrintable(e.text));
        QCOMPARE(m->text, e.text);
        QCOMPARE(m->contentFileInfo.contentFileName, e.path);
        // Content counts as available only while its file is in the container.
        QCOMPARE(m->contentState, CoreApi::MessageContentState::Available);
        QCOMPARE(containertest::readFile(files, e.path), e.content);
    }
    // The file that was already in the chat folder must not have been overwritten by the one that
    // wanted its name.
    QCOMPARE(containertest::readFile(files, QStringLiteral("/.chats/1/clash.jpg")),
             QByteArray("another clash"));

    auto photo = std::make_shared<_Message>();
    // Looks for the single byte aa that the rows hold as x'aa'. SQLite keeps a blob as a blob even
    // in a TEXT column, and a blob never equals a text value, so the hash must be passed as bytes.
    QVERIFY(storage.getChatMessageBySenderMessageId(10, QByteArrayLiteral("\xaa"), photo));
    QCOMPARE(photo->deliveryStatus, CoreApi::MessageDeliveryStatus::Read);
    QCOMPARE(photo->contentFileInfo.thumbnail, QByteArray("\x01\x01"));

    if (version <= 5) {
        // Leftovers of the old layout go.
        QVERIFY(!files.fileExist(QStringLiteral("/stray.txt")));
        QVERIFY(!files.fileExist(QStringLiteral("/photo.jpg")));
        QVERIFY(!files.fileExist(QStringLiteral("/files/doc.pdf")));
    }

    // The texts are searchable, and the storage goes on working on the migrated tables.
    QList<qint64> ids;
    // The last word is matched by its beginning, so "wor" reaches "words". Of the chat 1 messages
    // only 14 has both words.
    QVERIFY(storage.searchChatMessages(1, QStringLiteral("plain wor"), 0, 10, ids));
    QCOMPARE(ids, QList<qint64>{14});
    // The hash bb differs from the aa of the old rows, so the unique key over senderMessageId and
    // senderHash cannot reject this message. At 6000 it is newer than message 14 at 5000 and must
    // come last in the page.
    LocalMessagesStorageInterface::_MessageData data;
    data.chatId = 1;
    data.contactId = 1;
    data.text = QStringLiteral("after the migration");
    data.dateTime = QDateTime::fromMSecsSinceEpoch(6000);
    data.senderHash = QByteArrayLiteral("\xbb");
    qint64 id = 0;
    QVERIFY(storage.addNewMessage(data, id, false));
    // Ids must go on above those already given out; a rebuilt table that began counting anew would
    // fail here.
    QVERIFY(id > 14);
    QList<std::shared_ptr<_Message>> page;
    QVERIFY(storage.getChatMessages(1, 0, 2, page));
    QCOMPARE(messagestest::textsOf(page), QStringList({"plain text words", "after the migration"}));
    // Chat 2 holds message 11, so there is something to delete, and the whole sequence must end
    // without a transaction left open on the shared connection.
    QVERIFY(storage.deleteAllChatMessages(2));
    QVERIFY(noTransactionOpen(db));
}

QTEST_GUILESS_MAIN(TestLocalMessagesStorageMigrationFiles)
#include "tst_localmessagesstoragemigrationfiles.moc"
