#include <QtTest>
#include <limits>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/localmessagesstorage.h"
#include "core/storages/sqlvalues.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

constexpr qint64 kTwo32 = Q_INT64_C(4294967296);

// The three storages of one container, initialised like stage 1 of the core.
struct Storages {
    explicit Storages(const Container& container)
        : contacts(nullptr, container.db()),
          chats(nullptr, container.db()),
          messages(nullptr, container.db(), container.container(), nullptr) {}
    bool initialize() {
        return contacts.initialize() && chats.initialize() && messages.initialize();
    }

    LocalContactsStorage contacts;
    ChatsLocalStorage chats;
    LocalMessagesStorage messages;
};

qint64 messagesSequence(const QSqlDatabase& db) {
    return scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Messages'"))
        .toLongLong();
}

QString insertMessage(qint64 id, qint64 chatId, qint64 senderMessageId) {
    return QStringLiteral(
               "INSERT INTO Messages(id, chatId, contactId, dateTime, senderMessageId, "
               "senderHash) VALUES(%1, %2, 1, 0, %3, x'aa')")
        .arg(id)
        .arg(chatId)
        .arg(senderMessageId);
}

}  // namespace

class TestLocalMessagesStorage : public QObject {
    Q_OBJECT
private slots:
    void freshContainerGivesEveryObject();
    void sequenceIsSeededOnlyWhileUnused();
    void removalsCascade();
    void statusRowsPerWord();
    void textTableIndexesPrefixes();
    void unsignedValuesSurviveExactly_data();
    void unsignedValuesSurviveExactly();
    void olderUnsignedFormsAreRead_data();
    void olderUnsignedFormsAreRead();
    void packDefersCommitsUntilItsEnd();
    void packWithoutTransactionStaysOff();
    void updateFileNameRewritesThePath();
};

void TestLocalMessagesStorage::freshContainerGivesEveryObject() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());

    const QSqlDatabase db = container.db();
    QCOMPARE(versionOf(db, QStringLiteral("LocalContactsStorage")).toInt(), 4);
    QCOMPARE(versionOf(db, QStringLiteral("ChatsLocalStorageInterface")).toInt(), 16);
    QCOMPARE(versionOf(db, QStringLiteral("LocalMessagesStorage")).toInt(), 20);
    QCOMPARE(scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Chats'"))
                 .toLongLong(),
             1);

    const qint64 seq = messagesSequence(db);
    QCOMPARE(seq % kTwo32, 0);
    QVERIFY(seq >= 0 && seq <= Q_INT64_C(9223372032559808512));

    for (const char* table :
         {"Messages", "MessageStatuses", "MessagePreviews", "MessageResizes", "MessagesText"}) {
        QVERIFY2(tableExists(db, QLatin1String(table)), table);
    }
    QVERIFY(scalar(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE name='MessagesText'"))
                .toString()
                .contains(QStringLiteral("fts5")));
    QStringList indexes = indexesOf(db, QStringLiteral("Messages")) +
                          indexesOf(db, QStringLiteral("MessageStatuses")) +
                          indexesOf(db, QStringLiteral("MessageResizes"));
    indexes.sort();
    QCOMPARE(indexes,
             QStringList({"MessageStatusesLastStatusChanged",
                          "MessageStatusesMessageSenderHashSenderMessageId", "MessagesChatIdIndex",
                          "MessagesChatServerMessageId", "MessagesContentFileName",
                          "MessagesDateTimeIndex", "MessagesSenderMessageIdIndex",
                          "ReplyMessageIdIndex", "ResizeMessageIdIndex"}));

    // The first message gets the id after the seed.
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1)"),
                        QStringLiteral("INSERT INTO Chats(id) VALUES(2)"),
                        QStringLiteral("INSERT INTO Messages(chatId, contactId, dateTime) "
                                       "VALUES(2, 1, 0)")}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT id FROM Messages")).toLongLong(), seq + 1);
}

void TestLocalMessagesStorage::sequenceIsSeededOnlyWhileUnused() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        Storages storages(container);
        QVERIFY(storages.initialize());
    }

    // A counter that handed out one id at most is seeded again.
    QVERIFY(
        runAll(db, {QStringLiteral("UPDATE sqlite_sequence SET seq = 1 WHERE name='Messages'")}));
    {
        LocalMessagesStorage messages(nullptr, db, nullptr, nullptr);
        QVERIFY(messages.initialize());
    }
    const qint64 reseeded = messagesSequence(db);
    QCOMPARE(reseeded % kTwo32, 0);
    QVERIFY(reseeded >= 0);

    // From 2 on it is kept.
    QVERIFY(
        runAll(db, {QStringLiteral("UPDATE sqlite_sequence SET seq = 2 WHERE name='Messages'")}));
    QVERIFY(container.reopen());
    LocalMessagesStorage messages(nullptr, container.db(), nullptr, nullptr);
    QVERIFY(messages.initialize());
    QCOMPARE(messagesSequence(container.db()), 2);
    QCOMPARE(versionOf(container.db(), QStringLiteral("LocalMessagesStorage")).toInt(), 20);
}

void TestLocalMessagesStorage::removalsCascade() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());

    const QSqlDatabase db = container.db();
    QVERIFY(runAll(
        db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1)"),
             QStringLiteral("INSERT INTO Chats(id) VALUES(2), (3)"),
             QStringLiteral("INSERT INTO ChatUsers(chatId, contactId) VALUES(2, 1)"),
             insertMessage(100, 2, 1), insertMessage(101, 2, 2), insertMessage(102, 3, 3),
             insertMessage(103, 3, 4),
             QStringLiteral("INSERT INTO MessagePreviews(messageId, url) VALUES(100, 'u'), (102, "
                            "'v'), (103, 'w')"),
             QStringLiteral("INSERT INTO MessageResizes(messageId, resizeNumber) VALUES(101, 0), "
                            "(102, 0), (103, 0)")}));

    // Deleting a chat takes its messages, their previews and resizes, and its members.
    QVERIFY(runAll(db, {QStringLiteral("DELETE FROM Chats WHERE id = 2")}));
    QCOMPARE(column(db, QStringLiteral("SELECT id FROM Messages ORDER BY id")),
             QStringList({"102", "103"}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM ChatUsers")).toInt(), 0);
    QCOMPARE(column(db, QStringLiteral("SELECT messageId FROM MessagePreviews ORDER BY 1")),
             QStringList({"102", "103"}));
    QCOMPARE(column(db, QStringLiteral("SELECT messageId FROM MessageResizes ORDER BY 1")),
             QStringList({"102", "103"}));

    // Deleting a message takes its preview and resizes.
    QVERIFY(runAll(db, {QStringLiteral("DELETE FROM Messages WHERE id = 102")}));
    QCOMPARE(column(db, QStringLiteral("SELECT messageId FROM MessagePreviews")),
             QStringList{QStringLiteral("103")});
    QCOMPARE(column(db, QStringLiteral("SELECT messageId FROM MessageResizes")),
             QStringList{QStringLiteral("103")});

    // A message of an unknown chat is refused; a repeated sender identity replaces the row.
    QVERIFY(!storagetest::run(db, insertMessage(200, 99, 50)));
    QVERIFY(runAll(db, {insertMessage(201, 3, 4).replace(QStringLiteral("INSERT"),
                                                         QStringLiteral("INSERT OR REPLACE"))}));
    QCOMPARE(column(db, QStringLiteral("SELECT id FROM Messages")),
             QStringList{QStringLiteral("201")});
}

void TestLocalMessagesStorage::statusRowsPerWord() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());

    const QSqlDatabase db = container.db();
    const QString deliveryRead = QStringLiteral(
        "INSERT OR REPLACE INTO MessageStatuses(senderHash, senderMessageId, status, "
        "lastStatusChange) VALUES(x'aa', 5, 3, %1)");
    const QString contentAvailable = QStringLiteral(
        "INSERT INTO MessageStatuses(senderHash, senderMessageId, status, lastStatusChange) "
        "VALUES(x'aa', 5, 1024, %1)");
    QVERIFY(runAll(db, {deliveryRead.arg(10), deliveryRead.arg(20), contentAvailable.arg(30)}));
    QVERIFY(!storagetest::run(db, contentAvailable.arg(40)));
    QCOMPARE(column(db, QStringLiteral("SELECT status || '@' || lastStatusChange FROM "
                                       "MessageStatuses ORDER BY lastStatusChange")),
             QStringList({"3@20", "1024@30"}));
}

void TestLocalMessagesStorage::textTableIndexesPrefixes() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());

    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO MessagesText(rowid, text) VALUES(7, "
                                       "'Grüße aus Köln'), (8, 'unrelated')")}));
    // unicode61 folds the case of non-ASCII letters; prefixes match.
    QCOMPARE(column(db, QStringLiteral("SELECT rowid FROM MessagesText WHERE text MATCH 'kö*'")),
             QStringList{QStringLiteral("7")});
}

void TestLocalMessagesStorage::unsignedValuesSurviveExactly_data() {
    QTest::addColumn<quint64>("value");
    QTest::newRow("0") << quint64(0);
    QTest::newRow("2^63-1") << quint64(std::numeric_limits<qint64>::max());
    QTest::newRow("2^63") << (quint64(1) << 63);
    QTest::newRow("2^63+5") << ((quint64(1) << 63) + 5);
    QTest::newRow("2^64-1") << std::numeric_limits<quint64>::max();
}

void TestLocalMessagesStorage::unsignedValuesSurviveExactly() {
    QFETCH(quint64, value);
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());

    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1)"),
                        QStringLiteral("INSERT INTO Chats(id) VALUES(2)")}));
    QSqlQuery insert(db);
    QVERIFY(insert.prepare(QStringLiteral(
        "INSERT INTO Messages(id, chatId, contactId, dateTime, storageFileId, storageFileName, "
        "encryptedFileSize, storageDevId, senderDevHash, attributes) VALUES(1, 2, 1, 0, :v, :v2, "
        ":v3, :v4, :v5, :v6)")));
    for (const char* name : {":v", ":v2", ":v3", ":v4", ":v5", ":v6"}) {
        insert.bindValue(QLatin1String(name), sqlvalues::fromUnsigned(value));
    }
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));

    QSqlQuery select(db);
    QVERIFY(select.exec(QStringLiteral(
        "SELECT storageFileId, storageFileName, encryptedFileSize, storageDevId, senderDevHash, "
        "attributes, typeof(storageFileId) FROM Messages")));
    QVERIFY(select.next());
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(sqlvalues::toUnsigned(select.value(i)), value);
    }
    QCOMPARE(select.value(6).toString(), QStringLiteral("integer"));
    // Equality lookups find the value bound the same way.
    QSqlQuery lookup(db);
    QVERIFY(
        lookup.prepare(QStringLiteral("SELECT count(*) FROM Messages WHERE senderDevHash = :v")));
    lookup.bindValue(QStringLiteral(":v"), sqlvalues::fromUnsigned(value));
    QVERIFY(lookup.exec() && lookup.next());
    QCOMPARE(lookup.value(0).toInt(), 1);
}

void TestLocalMessagesStorage::olderUnsignedFormsAreRead_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("integer") << QVariant(qint64(42)) << quint64(42);
    QTest::newRow("negative integer")
        << QVariant(qint64(-1)) << std::numeric_limits<quint64>::max();
    QTest::newRow("decimal text") << QVariant(QStringLiteral("18446744073709551615"))
                                  << std::numeric_limits<quint64>::max();
    QTest::newRow("real of 2^63") << QVariant(9223372036854775808.0) << (quint64(1) << 63);
    QTest::newRow("real above 2^64") << QVariant(1e20) << std::numeric_limits<quint64>::max();
    QTest::newRow("null") << QVariant() << quint64(0);
}

void TestLocalMessagesStorage::olderUnsignedFormsAreRead() {
    QFETCH(QVariant, stored);
    QFETCH(quint64, expected);
    QCOMPARE(sqlvalues::toUnsigned(stored), expected);
}

void TestLocalMessagesStorage::packDefersCommitsUntilItsEnd() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());
    const QSqlDatabase db = container.db();

    storages.messages.beginProcessingMessagePack();
    QVERIFY(AbstractLocalStorage::packProcessingInProgress_);
    QVERIFY(storages.contacts.beginTransaction());
    QVERIFY(storages.contacts.exec(QStringLiteral("INSERT INTO Contacts(id) VALUES(1)")));
    QVERIFY(storages.contacts.commitTransaction());
    QVERIFY(storages.chats.beginTransaction());
    QVERIFY(storages.chats.exec(QStringLiteral("INSERT INTO Chats(id) VALUES(2)")));
    QVERIFY(storages.chats.commitTransaction());
    // The commits above left the pack's transaction open.
    QVERIFY(!noTransactionOpen(db));

    storages.messages.endProcessingMessagePack();
    QVERIFY(!AbstractLocalStorage::packProcessingInProgress_);
    QVERIFY(noTransactionOpen(db));
    QVERIFY(container.reopen());
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT count(*) FROM Contacts")).toInt(), 1);
    QCOMPARE(scalar(container.db(), QStringLiteral("SELECT count(*) FROM Chats")).toInt(), 1);
}

void TestLocalMessagesStorage::packWithoutTransactionStaysOff() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());
    QSqlDatabase db = container.db();

    // A transaction opened beside the storages: the pack cannot begin its own.
    QVERIFY(db.transaction());
    storages.messages.beginProcessingMessagePack();
    QVERIFY(!AbstractLocalStorage::packProcessingInProgress_);
    db.rollback();
    storages.messages.endProcessingMessagePack();
    QVERIFY(!AbstractLocalStorage::packProcessingInProgress_);
    QVERIFY(noTransactionOpen(db));
}

void TestLocalMessagesStorage::updateFileNameRewritesThePath() {
    Container container;
    QVERIFY(container.isReady());
    Storages storages(container);
    QVERIFY(storages.initialize());
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1)"),
                        QStringLiteral("INSERT INTO Chats(id) VALUES(2)"), insertMessage(5, 2, 5),
                        insertMessage(6, 2, 6)}));

    QVERIFY(storages.messages.updateFileName(5, QStringLiteral("/.chats/2/a.jpg")));
    QVERIFY(storages.messages.updateFileName(6, QStringLiteral("/.chats/2/b.jpg")));
    QCOMPARE(column(db, QStringLiteral("SELECT contentFileName FROM Messages ORDER BY id")),
             QStringList({"/.chats/2/a.jpg", "/.chats/2/b.jpg"}));
}

QTEST_GUILESS_MAIN(TestLocalMessagesStorage)
#include "tst_localmessagesstorage.moc"
