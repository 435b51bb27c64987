/*
 * Exercises the storages that keep contact hashes, push messages and analytics events in a plain
 * SQLite file. init() opens a fresh database in a temporary directory, and a test builds its
 * storage on that connection and calls initialize() before using it. Results are checked from both
 * sides: through the storage's own methods, and by SQL that reads or plants rows behind its back.
 * The last test leaves that connection aside and runs the storages together, with a connection
 * manager and the settings, on a core thread through two start and stop rounds.
 */
#include <QtTest>

#include "core/storages/external_storage_manager.h"
#include "core/storages/local_contacts_unencrypted_storage.h"
#include "core/storages/localanalyticsstorage.h"
#include "core/storages/push_messages_storage.h"
#include "core/storages/settings.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "storagetestsupport.h"

using namespace storagetest;
using nuvaro::LocalContactsUnencryptedStorage;

namespace {

// Gives 32 lowercase hex digits as bytes, the same form contactDecoys expects of generated rows.
// Equal numbers give equal keys, so a test can name a row again by its number.
QByteArray hashKey(int n) {
    return QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex();
}

// -1 when the row is absent.
int statusOf(const QSqlDatabase& db, const QByteArray& key) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT status FROM Contacts WHERE hash = :hash"));
    // Bound as a QByteArray, the key is compared as a blob, so a row holding the same characters
    // as text is not found.
    q.bindValue(QStringLiteral(":hash"), key);
    // A failing statement ends in -1 as well, so -1 alone does not prove that the table could be
    // read.
    if (!q.exec() || !q.next()) {
        return -1;
    }
    return q.value(0).toInt();
}

}  // namespace

class TestUnencryptedStorages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void contactTwoPhaseChanges();
    void contactConsistencyRepair_data();
    void contactConsistencyRepair();
    void contactDecoys();
    void contactKeyStoredAsTextIsNoMatch();

    void pushMessagesRead_data();
    void pushMessagesRead();
    void pushRemoveAllKeepsUnreadRows();
    void pushRemoveById();

    void analyticsEvents();
    void analyticsMigrationFromVersion0();

    void failingStatementsReportFailure();
    void wholeDatabaseAcrossRestart();

private:
    QString dbPath() const { return dir_->filePath(QStringLiteral("unencrypted_db_file")); }

    std::unique_ptr<QTemporaryDir> dir_;
    // Declared after dir_ so that it is destroyed first, while the directory of its file still
    // exists.
    std::unique_ptr<PlainDatabase> db_;
};

void TestUnencryptedStorages::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    db_ = std::make_unique<PlainDatabase>(dbPath());
    QVERIFY(db_->db().isOpen());
}

void TestUnencryptedStorages::cleanup() {
    // The connection has to close before the directory is removed, because the database file lies
    // in it.
    db_.reset();
    dir_.reset();
}

// Follows the status column through its three values: 0 after the first phase of an insert, 1 once
// the insert is confirmed, 2 when the first phase of a removal has marked the row. The row is
// deleted only from status 2.
void TestUnencryptedStorages::contactTwoPhaseChanges() {
    LocalContactsUnencryptedStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    QSqlDatabase db = db_->db();
    QVERIFY(storage.isContactsEmpty());
    const QByteArray a = hashKey(1);

    QVERIFY(storage.insertContactP1(a));
    QVERIFY(storage.lookupContact(a));
    QCOMPARE(statusOf(db, a), 0);
    QVERIFY(storage.insertContactP2(a));
    QCOMPARE(statusOf(db, a), 1);
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Contacts")), QVariant(1));
    QVERIFY(!storage.isContactsEmpty());

    // Phase 2 of a removal deletes only what phase 1 marked.
    QVERIFY(storage.removeContactP2(a));
    QCOMPARE(statusOf(db, a), 1);
    QVERIFY(storage.removeContactP1(a));
    QCOMPARE(statusOf(db, a), 2);
    // A row marked for removal still counts as a contact until the second phase deletes it.
    QVERIFY(storage.lookupContact(a));
    QVERIFY(storage.removeContactP2(a));
    QCOMPARE(statusOf(db, a), -1);
    QVERIFY(!storage.lookupContact(a));

    const QByteArray b = hashKey(2);
    QVERIFY(storage.insertContactP1(b));
    // A row that is only half inserted is not marked either, so phase 2 of a removal leaves it at
    // 0.
    QVERIFY(storage.removeContactP2(b));
    QCOMPARE(statusOf(db, b), 0);
    // The one-step insert accepts a row that is already there and raises it from 0 to 1.
    QVERIFY(storage.insertContact(b));
    QCOMPARE(statusOf(db, b), 1);
    // No row matching is still a success.
    QVERIFY(storage.insertContactP2(hashKey(3)));
    QVERIFY(storage.removeContactP1(hashKey(3)));
    // The row of b is the only one left by now: a was deleted, and the calls for key 3 matched
    // nothing and created nothing.
    QCOMPARE(scalar(db, QStringLiteral("SELECT typeof(hash) FROM Contacts")),
             QVariant(QStringLiteral("blob")));
}

// A marked row is settled by the contact set: back to 1 if the contact is in it, deleted if not.
// An unconfirmed row is raised to 1 only for a contact in the set, and otherwise both 0 and 1 stay
// as they are.
void TestUnencryptedStorages::contactConsistencyRepair_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("expected");
    QTest::addColumn<int>("statusAfter");  // -1: deleted
    QTest::newRow("removed, still a contact") << 2 << true << 1;
    QTest::newRow("removed, no contact") << 2 << false << -1;
    QTest::newRow("added, a contact") << 0 << true << 1;
    QTest::newRow("added, no contact") << 0 << false << 0;
    QTest::newRow("present, no contact") << 1 << false << 1;
}

void TestUnencryptedStorages::contactConsistencyRepair() {
    QFETCH(int, status);
    QFETCH(bool, expected);
    QFETCH(int, statusAfter);
    LocalContactsUnencryptedStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    const QByteArray key = hashKey(10);
    const QByteArray other = hashKey(11);
    QVERIFY(storage.insertContactP1(key));
    QVERIFY(storage.insertContactP1(other));
    // The wanted status is reached by the storage's own steps: the insert above gives 0, its
    // confirmation 1, and the removal mark 2. A row for status 2 therefore passes through 1 first.
    if (status != 0) {
        QVERIFY(storage.insertContactP2(key));
    }
    if (status == 2) {
        QVERIFY(storage.removeContactP1(key));
    }

    // The second key is always in the set and starts at 0, so it must end at 1 in each data row,
    // whatever happens to the key under test.
    QSet<QByteArray> contacts{other};
    if (expected) {
        contacts.insert(key);
    }
    storage.checkConsistency(contacts);
    QCOMPARE(statusOf(db_->db(), key), statusAfter);
    QCOMPARE(statusOf(db_->db(), other), 1);
}

void TestUnencryptedStorages::contactDecoys() {
    LocalContactsUnencryptedStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    storage.generateTrash(0);
    QVERIFY(storage.isContactsEmpty());
    // Decoys carry status 1 and a blob of 32 hex digits like a confirmed contact, so
    // isContactsEmpty() counts them as contacts.
    storage.generateTrash(3);
    QVERIFY(!storage.isContactsEmpty());
    QSqlQuery q(db_->db());
    QVERIFY(q.exec(QStringLiteral("SELECT hash, status, typeof(hash) FROM Contacts")));
    int rows = 0;
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]{32}$"));
    while (q.next()) {
        ++rows;
        QVERIFY(hex.match(QString::fromLatin1(q.value(0).toByteArray())).hasMatch());
        QCOMPARE(q.value(1).toInt(), 1);
        QCOMPARE(q.value(2).toString(), QStringLiteral("blob"));
    }
    QCOMPARE(rows, 3);
    // Decoys are not made once the storage stopped.
    storage.deinitialize();
    storage.generateTrash(5);
    // The count is still 3 and not 8. The query can run after deinitialize() because the
    // connection belongs to db_ and not to the storage.
    QCOMPARE(scalar(db_->db(), QStringLiteral("SELECT count(*) FROM Contacts")), QVariant(3));
}

void TestUnencryptedStorages::contactKeyStoredAsTextIsNoMatch() {
    LocalContactsUnencryptedStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    const QByteArray key = hashKey(20);
    // Written as an SQL string literal, the key is stored as text. SQLite never treats a text and
    // a blob as equal, so the lookup misses it, and insertContact must succeed with that row in
    // place.
    QVERIFY(
        run(db_->db(),
            QStringLiteral("INSERT INTO Contacts VALUES('%1', 1)").arg(QString::fromLatin1(key))));
    QVERIFY(!storage.lookupContact(key));
    QVERIFY(storage.insertContact(key));
    QVERIFY(storage.lookupContact(key));
}

void TestUnencryptedStorages::pushMessagesRead_data() {
    QTest::addColumn<QString>("values");  // SQL of chatId, messageId, timestamp, data
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<qint64>("messageId");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("complete") << "5, 6, '1600000000', 'QUJD'" << qint64(5) << qint64(6)
                              << qint64(1600000000) << QByteArray("QUJD");
    // NULL columns are read as 0 and empty data, and a missing timestamp becomes second 0 of the
    // epoch.
    QTest::newRow("nulls") << "NULL, NULL, NULL, NULL" << qint64(0) << qint64(0) << qint64(0)
                           << QByteArray();
    // The size is passed explicitly because the first byte is zero and would end the array at
    // length 0.
    QTest::newRow("empty timestamp, blob data")
        << "7, 8, '', X'00ff'" << qint64(7) << qint64(8) << qint64(0) << QByteArray("\x00\xff", 2);
    // Text that is no number gives second 0 instead of dropping the message, and text data comes
    // back as its UTF-8 bytes.
    QTest::newRow("timestamp not a number")
        << "1, 2, 'soon', 'é'" << qint64(1) << qint64(2) << qint64(0) << QByteArray("\xc3\xa9");
    QTest::newRow("timestamp as integer")
        << "1, 2, 1700000000, ''" << qint64(1) << qint64(2) << qint64(1700000000) << QByteArray();
}

void TestUnencryptedStorages::pushMessagesRead() {
    QFETCH(QString, values);
    QFETCH(qint64, chatId);
    QFETCH(qint64, messageId);
    QFETCH(qint64, seconds);
    QFETCH(QByteArray, data);
    PushMessagesStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    QVERIFY(storage.getReceivedPushMessages().isEmpty());
    QVERIFY(run(db_->db(), QStringLiteral("INSERT INTO PushMessages(chatId, messageId, "
                                          "timestamp, data) VALUES(%1)")
                               .arg(values)));
    const auto messages = storage.getReceivedPushMessages();
    QCOMPARE(messages.size(), 1);
    const auto& message = messages.first();
    // The table is new in each data row, so the first inserted message has id 1.
    QCOMPARE(message.id, qint64(1));
    QCOMPARE(message.chatId, chatId);
    QCOMPARE(message.messageId, messageId);
    QCOMPARE(message.timestamp.toSecsSinceEpoch(), seconds);
    QCOMPARE(message.timestamp.timeSpec(), Qt::LocalTime);
    QCOMPARE(message.data, data);
}

// removeAll() deletes just the messages that getReceivedPushMessages() has already handed out. A
// row written between the read and the removal survives, which keeps unseen messages from being
// lost.
void TestUnencryptedStorages::pushRemoveAllKeepsUnreadRows() {
    PushMessagesStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    // Nothing has been read yet, so there is nothing to delete, and that counts as success.
    QVERIFY(storage.removeAll());
    QSqlDatabase db = db_->db();
    QVERIFY(run(db, QStringLiteral("INSERT INTO PushMessages(chatId) VALUES(1), (2)")));
    QCOMPARE(storage.getReceivedPushMessages().size(), 2);
    // The other writer adds a row while the messages are being processed.
    QVERIFY(run(db, QStringLiteral("INSERT INTO PushMessages(chatId) VALUES(3)")));
    QVERIFY(storage.removeAll());
    QCOMPARE(scalar(db, QStringLiteral("SELECT group_concat(chatId) FROM PushMessages")),
             QVariant(QStringLiteral("3")));
    // Read now, it goes with the next removal.
    QCOMPARE(storage.getReceivedPushMessages().size(), 1);
    QVERIFY(storage.removeAll());
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM PushMessages")), QVariant(0));
}

void TestUnencryptedStorages::pushRemoveById() {
    PushMessagesStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    QVERIFY(run(db_->db(), QStringLiteral("INSERT INTO PushMessages(chatId) VALUES(1), (2)")));
    // Ids are given from 1 in insertion order, so this removes chat 1 and leaves chat 2.
    QVERIFY(storage.removeById(1));
    // An id without a row is no failure.
    QVERIFY(storage.removeById(99));
    const auto left = storage.getReceivedPushMessages();
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().chatId, qint64(2));
}

void TestUnencryptedStorages::analyticsEvents() {
    LocalAnalyticsStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    // The 123 ms show that the stored time keeps its milliseconds; a column in whole seconds would
    // fail the comparison below.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1600000000123LL);
    LocalAnalyticsStorageInterface::AnalyticsEventData first{0, "open", QByteArray("{\"a\":1}"),
                                                             when, QByteArray("\x00\x01", 2)};
    LocalAnalyticsStorageInterface::AnalyticsEventData second = first;
    second.type = "close";
    QVERIFY(storage.addEvent(&first));
    QVERIFY(storage.addEvent(&second));
    // addEvent() writes the new row's id back into the struct it was given.
    QVERIFY(first.id > 0);
    QVERIFY(second.id > first.id);
    // The type names are joined in column order, so one string checks that the texts are kept as
    // blobs and the time as an integer.
    QCOMPARE(scalar(db_->db(), QStringLiteral("SELECT typeof(type) || typeof(properties) || "
                                              "typeof(dateTime) || typeof(eventString) FROM "
                                              "Events LIMIT 1")),
             QVariant(QStringLiteral("blobblobintegerblob")));

    QVERIFY(storage.removeEvent(second.id));
    QVERIFY(storage.removeEvent(12345));
    // The copy carries the id of first, which addEvent() must ignore and replace. The new id lies
    // above that of the deleted second event, so ids are not used again.
    LocalAnalyticsStorageInterface::AnalyticsEventData third = first;
    QVERIFY(storage.addEvent(&third));
    QVERIFY(third.id > second.id);

    QList<LocalAnalyticsStorageInterface::AnalyticsEventData> events;
    // Two placeholders show that loadEvents() appends: with the two stored events the size is 4,
    // and the loaded ones start at index 2.
    events << LocalAnalyticsStorageInterface::AnalyticsEventData()
           << LocalAnalyticsStorageInterface::AnalyticsEventData();
    storage.loadEvents(&events);
    QCOMPARE(events.size(), 4);
    QCOMPARE(events[2].id, first.id);
    QCOMPARE(events[3].id, third.id);
    QCOMPARE(events[2].type, QByteArray("open"));
    QCOMPARE(events[2].properties, first.properties);
    QCOMPARE(events[2].eventString, first.eventString);
    QCOMPARE(events[2].dateTime, when);
    QCOMPARE(events[2].dateTime.timeSpec(), Qt::LocalTime);
}

void TestUnencryptedStorages::analyticsMigrationFromVersion0() {
    // The older table lacks the eventString column. initialize() leaves an existing table as it
    // is, and only migrate(0) adds the column; migrate(1) succeeds without touching it.
    QVERIFY(run(db_->db(), QStringLiteral("CREATE TABLE Events( id INTEGER PRIMARY KEY "
                                          "AUTOINCREMENT NOT NULL, type TEXT, properties TEXT, "
                                          "dateTime INTEGER)")));
    LocalAnalyticsStorage storage(nullptr, db_->db());
    QVERIFY(storage.initialize());
    QVERIFY(storage.migrate(1));
    QVERIFY(!run(db_->db(), QStringLiteral("SELECT eventString FROM Events")));
    QVERIFY(storage.migrate(0));
    QVERIFY(run(db_->db(), QStringLiteral("SELECT eventString FROM Events")));
}

void TestUnencryptedStorages::failingStatementsReportFailure() {
    PushMessagesStorage push(nullptr, db_->db());
    LocalAnalyticsStorage analytics(nullptr, db_->db());
    // The object names appear in the log lines that are looked for at the end.
    push.setObjectName(QStringLiteral("pushMessagesStorage_"));
    analytics.setObjectName(QStringLiteral("localAnalyticsStorage_"));
    QVERIFY(push.initialize());
    QVERIFY(analytics.initialize());
    QVERIFY(run(db_->db(), QStringLiteral("INSERT INTO PushMessages(chatId) VALUES(1)")));
    // Reading one message first gives removeAll() something to delete, so that it really runs a
    // statement on the dropped table.
    QCOMPARE(push.getReceivedPushMessages().size(), 1);
    QVERIFY(run(db_->db(), QStringLiteral("DROP TABLE PushMessages")));
    QVERIFY(run(db_->db(), QStringLiteral("DROP TABLE Events")));

    LogCapture log;
    QVERIFY(push.getReceivedPushMessages().isEmpty());
    QVERIFY(!push.removeById(1));
    QVERIFY(!push.removeAll());
    LocalAnalyticsStorageInterface::AnalyticsEventData event;
    event.id = 77;
    QVERIFY(!analytics.addEvent(&event));
    // A failed insert leaves the id as the caller set it.
    QCOMPARE(event.id, qint64(77));
    QVERIFY(!analytics.removeEvent(1));
    QList<LocalAnalyticsStorageInterface::AnalyticsEventData> events{event};
    analytics.loadEvents(&events);
    // A failed load neither clears the list nor adds to it.
    QCOMPARE(events.size(), 1);
    for (const QString& line :
         {QStringLiteral("c.mesgs.st \"pushMessagesStorage_\" getReceivedPushMessages"),
          QStringLiteral("c.mesgs.st \"pushMessagesStorage_\" removeById"),
          QStringLiteral("c.mesgs.st \"pushMessagesStorage_\" removeAll"),
          QStringLiteral("c.other.st \"localAnalyticsStorage_\" addEvent"),
          QStringLiteral("c.other.st \"localAnalyticsStorage_\" removeEvent"),
          QStringLiteral("c.other.st \"localAnalyticsStorage_\" loadEvents"),
          QStringLiteral("c.other.st \"pushMessagesStorage_\" ERROR:")}) {
        QVERIFY2(log.contains(line), qPrintable(line));
    }
}

void TestUnencryptedStorages::wholeDatabaseAcrossRestart() {
    // As the core wires them: one manager, four users of its connection, all on the core
    // execution thread; stopped and started again.
    db_.reset();
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    const QString path = dir_->filePath(QStringLiteral("app/unencrypted_db_file"));
    {
        auto manager = std::make_shared<ExternalStorageManager>(thread, path);
        // The handle is taken before the manager is initialized and is shared by the four users
        // below through both rounds.
        const QSqlDatabase db = manager->getSqlDatabase();
        auto contacts = std::make_shared<LocalContactsUnencryptedStorage>(thread, db);
        auto analytics = std::make_shared<LocalAnalyticsStorage>(thread, db);
        auto push = std::make_shared<PushMessagesStorage>(thread, db);
        auto settings = std::make_shared<nuvaro::settings::Settings>(
            thread, dir_->filePath(QStringLiteral("app/settings.json")), db);
        // The order matters: the manager comes first because the others work on its connection,
        // and stopping goes through the list backwards.
        const QList<std::shared_ptr<CoreComponent>> stage{manager, contacts, analytics, push,
                                                          settings};
        // The second round opens the file the first one left: key 0 must still be found, and the
        // event id goes on to 2.
        for (int round = 0; round < 2; ++round) {
            for (const auto& component : stage) {
                QVERIFY(component->initialize());
            }
            const QByteArray key = hashKey(round);
            bool ok = false;
            // Runs the block on the thread of the storages and waits for it, which is why it may
            // capture locals by reference.
            postSyncCall(contacts.get(), [&]() {
                ok = contacts->insertContact(key) && contacts->lookupContact(hashKey(0)) &&
                     settings->setVariant(QStringLiteral("round"), round) &&
                     settings->get<int>(QStringLiteral("round"), -1) == round;
            });
            QVERIFY(ok);
            // From another thread, the statements run on the storages' thread.
            LocalAnalyticsStorageInterface::AnalyticsEventData event;
            event.dateTime = QDateTime::currentDateTime();
            QVERIFY(analytics->addEvent(&event));
            QCOMPARE(event.id, qint64(round + 1));
            QVERIFY(push->getReceivedPushMessages().isEmpty());
            for (auto it = stage.crbegin(); it != stage.crend(); ++it) {
                (*it)->deinitialize();
            }
            QVERIFY(!manager->getSqlDatabase().isOpen());
        }
        // The local reference to the thread is given up before the pool dismisses its threads.
        thread.reset();
        pool.dismissThreads();
    }
    // Placed after the block because Qt wants no QSqlDatabase copy of a connection alive when it
    // is removed. The connection is named by its path.
    QSqlDatabase::removeDatabase(path);
}

QTEST_GUILESS_MAIN(TestUnencryptedStorages)
#include "tst_unencryptedstorages.moc"
