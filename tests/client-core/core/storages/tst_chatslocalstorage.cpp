/*
 * Checks the chat tables of a real container database: creation, migration from an old layout,
 * counter seeding and removal of dependent rows. The tests build a state with SQL or a first
 * initialize(), then open a storage on it and compare columns, schema text, version and data. A
 * freshly created container serves as the reference for a migrated one, so the expected columns
 * are not listed by hand. Storages are declared after their container and so are destroyed before
 * it.
 */
#include <QtTest>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

// The key of this storage in the versions table. It has to match the name the storage uses, or a
// prepared version would not be found.
const QString kName = QStringLiteral("ChatsLocalStorageInterface");

// The chat tables at version 4: the columns added by the steps from versions 0 to 3 and none of
// the later ones. Chat 1 is a reply draft, chat 2 a plain draft, chat 3 a reply without text.
QStringList version4Schema() {
    // The rows are inserted with explicit ids 1 to 3, which also moves the AUTOINCREMENT counter
    // of Chats to 3. The version is recorded along with the tables so that initialize() migrates
    // from 4 and not from 0.
    return {
        QStringLiteral("CREATE TABLE Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                       "NULL,idOnServer INTEGER DEFAULT 0,chatName TEXT DEFAULT '',chatAvatar "
                       "TEXT,unreadMessagesCount INTEGER DEFAULT 0,missedCallsCount INTEGER "
                       "DEFAULT 0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT NOT "
                       "NULL DEFAULT '',options INTEGER DEFAULT 0,knownCertificates "
                       "TEXT,draftReplyId INTEGER DEFAULT 0)"),
        QStringLiteral("CREATE TABLE ChatUsers(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
                       "NULL,chatId INTEGER NOT NULL,contactId INTEGER NOT NULL,role INTEGER "
                       "DEFAULT 0,FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE CASCADE ON "
                       "DELETE CASCADE,UNIQUE(chatId,contactId))"),
        QStringLiteral("INSERT INTO Chats(id, chatName, draft, draftReplyId) VALUES(1, 'a', "
                       "'reply', 9), (2, 'b', 'plain', 0), (3, 'c', '', 9)"),
        QStringLiteral("INSERT INTO ChatUsers(chatId, contactId, role) VALUES(1, 5, 1)"),
        setVersion(kName, 4),
    };
}

// Builds a new database just to read its columns. If that fails, the marker text is returned in
// place of the columns, so the caller's comparison fails and shows the reason.
QStringList freshColumns(const QString& table) {
    Container container;
    if (!container.isReady()) {
        return {QStringLiteral("<no container>")};
    }
    ChatsLocalStorage storage(nullptr, container.db());
    if (!storage.initialize()) {
        return {QStringLiteral("<no storage>")};
    }
    return columnsOf(container.db(), table);
}

// Selecting by tbl_name takes in indexes and triggers of both tables as well. Since ADD COLUMN
// rewrites the stored CREATE text, equal results before and after mean that no column was added.
// The ordering keeps the comparison stable.
QString schemaSql(const QSqlDatabase& db) {
    return column(db, QStringLiteral("SELECT sql FROM sqlite_master WHERE tbl_name IN "
                                     "('Chats','ChatUsers') ORDER BY name"))
        .join(QLatin1Char('\n'));
}

}  // namespace

class TestChatsLocalStorage : public QObject {
    Q_OBJECT
private slots:
    void freshContainerSeedsChatIds();
    void existingCounterIsSeededOnlyWhenLow_data();
    void existingCounterIsSeededOnlyWhenLow();
    void migratesFromVersion4();
    void migrateOutsideRangeRunsNothing_data();
    void migrateOutsideRangeRunsNothing();
    void migrationOverExistingColumnsFails();
    void removalsCascade();
};

void TestChatsLocalStorage::freshContainerSeedsChatIds() {
    Container container;
    QVERIFY(container.isReady());
    ChatsLocalStorage storage(nullptr, container.db());
    QVERIFY(storage.initialize());

    const QSqlDatabase db = container.db();
    QCOMPARE(versionOf(db, kName).toInt(), 16);
    QCOMPARE(column(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Chats'")),
             QStringList{QStringLiteral("1")});
    // With the counter seeded at 1, SQLite gives the first chat id 2, so id 1 is not handed out.
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Chats(type) VALUES(0)")}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT max(id) FROM Chats")).toLongLong(), 2);
    // The defaults of a new row read as the empty chat.
    QCOMPARE(scalar(db, QStringLiteral("SELECT unreadMentionMessageIds || draftTextEntities || "
                                       "lastServiceMessageId FROM Chats"))
                 .toString(),
             QString());
    // This column differs from the ones above: it has no default and must read as NULL, not as an
    // empty text.
    QVERIFY(scalar(db, QStringLiteral("SELECT knownCertificates FROM Chats")).isNull());
}

// The counter is raised to at least 1 and not lowered: 0 becomes 1, while 7 stays 7 because ids up
// to 7 may be in use.
void TestChatsLocalStorage::existingCounterIsSeededOnlyWhenLow_data() {
    QTest::addColumn<qint64>("stored");
    QTest::addColumn<qint64>("expected");
    QTest::newRow("0") << qint64(0) << qint64(1);
    QTest::newRow("1") << qint64(1) << qint64(1);
    QTest::newRow("7") << qint64(7) << qint64(7);
}

void TestChatsLocalStorage::existingCounterIsSeededOnlyWhenLow() {
    QFETCH(qint64, stored);
    QFETCH(qint64, expected);

    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        // The first run creates the tables and the counter row. Without that row the UPDATE below
        // would change nothing.
        ChatsLocalStorage storage(nullptr, db);
        QVERIFY(storage.initialize());
    }
    QVERIFY(runAll(
        db,
        {QStringLiteral("UPDATE sqlite_sequence SET seq = %1 WHERE name='Chats'").arg(stored)}));

    // A new storage on the existing tables, as after a restart, so the seeding is tested apart
    // from table creation.
    ChatsLocalStorage storage(nullptr, db);
    QVERIFY(storage.initialize());
    QCOMPARE(column(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Chats'")),
             QStringList{QString::number(expected)});
}

// Takes the version 4 rows through the remaining steps to version 16. The defaults are checked by
// joining five numeric columns and a bracketed text into "00000[]". In SQL one NULL makes the
// whole joined value NULL, so a column without its default would break the match.
void TestChatsLocalStorage::migratesFromVersion4() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, version4Schema()));

    ChatsLocalStorage storage(nullptr, db);
    QVERIFY(storage.initialize());

    QCOMPARE(versionOf(db, kName).toInt(), 16);
    // Compares against a new container, so a column added to the definitions but forgotten in the
    // migration shows up here.
    QCOMPARE(columnsOf(db, QStringLiteral("Chats")), freshColumns(QStringLiteral("Chats")));
    QCOMPARE(columnsOf(db, QStringLiteral("ChatUsers")), freshColumns(QStringLiteral("ChatUsers")));
    // Only a draft with a reply id and text becomes a reply draft.
    QCOMPARE(column(db, QStringLiteral("SELECT ifnull(draftType, 'null') FROM Chats ORDER BY id")),
             QStringList({"1", "null", "null"}));
    // Existing rows read the new columns as their defaults.
    QCOMPARE(column(db, QStringLiteral("SELECT hidden || temporary || modifiedTimestamp || "
                                       "lastReadServerMessageId || unreadMentionsCount || "
                                       "'[' || lastServiceMessageId || ']' FROM Chats")),
             QStringList({"00000[]", "00000[]", "00000[]"}));
    QCOMPARE(scalar(db, QStringLiteral("SELECT description FROM ChatUsers")).toString(), QString());
    // The old data must come through the steps unchanged, in the same rows.
    QCOMPARE(column(db, QStringLiteral("SELECT chatName FROM Chats ORDER BY id")),
             QStringList({"a", "b", "c"}));
    // The counter has handed out ids already and stays.
    QCOMPARE(scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Chats'"))
                 .toLongLong(),
             3);
}

// Covers the current version, one beyond it and one below zero. None of them has a step to run.
void TestChatsLocalStorage::migrateOutsideRangeRunsNothing_data() {
    QTest::addColumn<int>("from");
    QTest::newRow("16") << 16;
    QTest::newRow("20") << 20;
    QTest::newRow("-1") << -1;
}

void TestChatsLocalStorage::migrateOutsideRangeRunsNothing() {
    QFETCH(int, from);
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    QVERIFY(runAll(db, version4Schema()));
    const QString before = schemaSql(db);

    ChatsLocalStorage storage(nullptr, db);
    // migrate is called directly, without initialize(), so no comparison with the stored version
    // comes first. The tables still have the version 4 layout, so any later step that ran would
    // change the schema text. Having nothing to do counts as success.
    QVERIFY(storage.migrate(from));
    QCOMPARE(schemaSql(db), before);
}

void TestChatsLocalStorage::migrationOverExistingColumnsFails() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    {
        // Builds the complete current layout, which is then given an old version number.
        ChatsLocalStorage storage(nullptr, db);
        QVERIFY(storage.initialize());
    }
    // A current layout recorded as version 4: the steps up to 11 pass over the existing columns,
    // the one for firstMessageId does not.
    QVERIFY(runAll(db, {setVersion(kName, 4)}));
    const QString before = schemaSql(db);

    storagetest::LogCapture log;
    ChatsLocalStorage storage(nullptr, db);
    storage.setObjectName(QStringLiteral("chatsStorage"));
    QVERIFY(!storage.initialize());

    QVERIFY(log.contains(QStringLiteral("duplicate column name: firstMessageId")));
    // The failed step undoes the whole migration: the version stays 4 and the schema text is as
    // before, including whatever the earlier steps did.
    QCOMPARE(versionOf(db, kName).toInt(), 4);
    QCOMPARE(schemaSql(db), before);
    QVERIFY(noTransactionOpen(db));
}

void TestChatsLocalStorage::removalsCascade() {
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    LocalContactsStorage contacts(nullptr, db);
    ChatsLocalStorage chats(nullptr, db);
    // Both storages share one connection, and both sets of tables must exist before the rows that
    // link them are inserted.
    QVERIFY(contacts.initialize());
    QVERIFY(chats.initialize());

    // Starts with four links: 10:1, 10:2, 11:1 and 11:2. Removing chat 10 takes the first two, and
    // removing contact 1 takes 11:1, which leaves 11:2.
    QVERIFY(runAll(db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
                        QStringLiteral("INSERT INTO Chats(id) VALUES(10), (11)"),
                        QStringLiteral("INSERT INTO ChatUsers(chatId, contactId) VALUES(10, 1), "
                                       "(10, 2), (11, 1), (11, 2)"),
                        QStringLiteral("DELETE FROM Chats WHERE id = 10"),
                        QStringLiteral("DELETE FROM Contacts WHERE id = 1")}));
    QCOMPARE(column(db, QStringLiteral("SELECT chatId || ':' || contactId FROM ChatUsers")),
             QStringList{QStringLiteral("11:2")});
    // A contact appears at most once per chat.
    QVERIFY(!storagetest::run(
        db, QStringLiteral("INSERT INTO ChatUsers(chatId, contactId) VALUES(11, 2)")));
}

QTEST_GUILESS_MAIN(TestChatsLocalStorage)
#include "tst_chatslocalstorage.moc"
