/*
 * Tests a call history table: its schema and upgrades, inserts and lookups, paging by date, and
 * the signal sent when a record is deleted. Calls refer to chats, so the chat tables and chats 2
 * and 3 are created before the calls storage is initialised. Deletion signals arrive through the
 * event loop, so the tests wait for them instead of reading the spy at once. Paging takes the last
 * id of one page as the anchor for the next, while the order is newest first by time, and several
 * tests cover cases where the two disagree.
 */
#include <QtTest>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcallsstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;
using CoreApi::CallSelectType;

namespace {

// Name of the schema version entry, read after initialize() and written by the migration test to
// pose as an older database.
const QString kName = QStringLiteral("LocalCallsStorage");
// A fixed start time, so call times depend on nothing but the minute passed to makeCall.
const QDateTime kBase = QDateTime::fromMSecsSinceEpoch(1600000000000LL);

// The chat tables the calls refer to, with chats 2 and 3.
bool addChats(const QSqlDatabase& db) {
    LocalContactsStorage contacts(nullptr, db);
    ChatsLocalStorage chats(nullptr, db);
    // The chain stops at the first failure, so the chats are inserted once both storages have set
    // up their tables.
    return contacts.initialize() && chats.initialize() &&
           runAll(db, {QStringLiteral("INSERT INTO Chats(id) VALUES(2), (3)")});
}

// A container with the chat tables and an initialised calls storage on it.
struct CallsFixture {
    // Members are destroyed in reverse order: the storage goes first, then the connection handle,
    // then the container. Keep the storage last, so that it does not outlive the database it works
    // on.
    Container container;
    QSqlDatabase db;
    std::unique_ptr<LocalCallsStorage> storage;

    // Stops at the first step that fails and may leave storage null, so a test has to check the
    // result before using the pointer.
    bool setUp() {
        if (!container.isReady()) {
            return false;
        }
        db = container.db();
        if (!addChats(db)) {
            return false;
        }
        storage = std::make_unique<LocalCallsStorage>(nullptr, db);
        return storage->initialize();
    }
};

// By default an incoming call with result 0 in chat 2. The id is left unset, because insertCall
// writes it into the object it is given.
CacheCallInfo makeCall(const QString& callId, qint64 minutes, bool incoming = true, int result = 0,
                       qint64 chatId = 2) {
    CacheCallInfo call;
    call.chatId = chatId;
    call.callId = callId;
    call.dateTime = kBase.addSecs(minutes * 60);
    call.duration = 1500;
    call.isIncoming = incoming;
    call.callResult = result;
    return call;
}

// Takes the call by value, so the id lands in the local copy and the caller's object stays as it
// was. A refused insert gives -1, which cannot be mistaken for a row id here.
qint64 store(LocalCallsStorage& storage, CacheCallInfo call) {
    return storage.insertCall(call) ? call.id : -1;
}

// Deletion signals are queued: one more deletion, awaited, proves that nothing came before it.
bool onlySignalIsFor(LocalCallsStorage& storage, QSignalSpy& spy, qint64 probeId) {
    // The spy has to be empty on entry and probeId has to name an existing call, otherwise the
    // count below says nothing.
    if (!storage.deleteCall(probeId)) {
        return false;
    }
    // The check of isEmpty() comes first, as wait() looks for a new signal and would time out if
    // one had already been recorded.
    if (spy.isEmpty() && !spy.wait(5000)) {
        return false;
    }
    // Delivers whatever is still queued, so a second signal for the same deletion would show up in
    // the count.
    QCoreApplication::processEvents();
    return spy.count() == 1 && spy.at(0).at(0).toLongLong() == probeId;
}

}  // namespace

class TestLocalCallsStorage : public QObject {
    Q_OBJECT
private slots:
    void freshTableAndDeletionSignal();
    void bulkDeletionsAndClearing();
    void migratesOlderTables_data();
    void migratesOlderTables();
    void refusedInserts();
    void storedValuesRoundTrip();
    void pagesFilterAndLimit_data();
    void pagesFilterAndLimit();
    void pagingFollowsDateOrderAcrossPages_data();
    void pagingFollowsDateOrderAcrossPages();
    void pagingPastDeletedAnchor_data();
    void pagingPastDeletedAnchor();
    void deletingChatRemovesItsCalls();
};

void TestLocalCallsStorage::freshTableAndDeletionSignal() {
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;

    QCOMPARE(versionOf(db, kName).toInt(), 3);
    // The same two indexes are expected after an upgrade, so new and migrated tables end up alike.
    QCOMPARE(indexesOf(db, QStringLiteral("Calls")),
             QStringList({"CallsCallResultDateTimeIndex", "CallsIsIncomingDateTimeIndex"}));

    // Attached before the inserts, so that a signal wrongly sent for an insert or update would be
    // counted too.
    QSignalSpy deleted(&storage, &LocalCallsStorage::callbackCallHistoryRecordDeleted);
    const qint64 first = store(storage, makeCall(QStringLiteral("a1"), 1));
    const qint64 second = store(storage, makeCall(QStringLiteral("a2"), 2));
    QVERIFY(first > 0 && second > first);
    QVERIFY(storage.updateCallMessageId(second, 77));
    QVERIFY(storage.deleteCall(first));
    // Retries while running the event loop; a plain comparison right after deleteCall() could come
    // before the queued signal.
    QTRY_COMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toLongLong(), first);
    // Inserts and updates are not reported.
    QCoreApplication::processEvents();
    QCOMPARE(deleted.count(), 1);
}

void TestLocalCallsStorage::bulkDeletionsAndClearing() {
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;
    QSignalSpy deleted(&storage, &LocalCallsStorage::callbackCallHistoryRecordDeleted);

    const qint64 a = store(storage, makeCall(QStringLiteral("a"), 1, true, 0, 2));
    const qint64 b = store(storage, makeCall(QStringLiteral("b"), 2, true, 0, 2));
    // A call in the other chat, which deleteChatCalls(2) must leave alone. It would raise the
    // signal count to 3 if it went too.
    store(storage, makeCall(QStringLiteral("c"), 3, true, 0, 3));
    QVERIFY(storage.deleteChatCalls(2));
    QTRY_COMPARE(deleted.count(), 2);
    // Compared as a set because the order of the two signals is not part of the expectation.
    QCOMPARE(QSet<qint64>({deleted.at(0).at(0).toLongLong(), deleted.at(1).at(0).toLongLong()}),
             QSet<qint64>({a, b}));

    // Cleared twice; each later single deletion is still reported exactly once.
    for (int round = 0; round < 2; ++round) {
        // Forgets the signals of the previous step, so the probe below starts from an empty spy.
        deleted.clear();
        // Gives deleteAllCalls() a row to remove in both rounds. Clearing an empty table would not
        // show whether it sends signals.
        store(storage, makeCall(QStringLiteral("x%1").arg(round), 4));
        QVERIFY(storage.deleteAllCalls());
        QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Calls")).toInt(), 0);
        const qint64 probe = store(storage, makeCall(QStringLiteral("p%1").arg(round), 5));
        // One signal, for the probe, proves two things: clearing reported nothing for its rows,
        // and reporting of single deletions works again afterwards without being doubled. The
        // second round catches what might pile up with repeated clearing.
        QVERIFY(onlySignalIsFor(storage, deleted, probe));
    }
}

void TestLocalCallsStorage::migratesOlderTables_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
}

void TestLocalCallsStorage::migratesOlderTables() {
    QFETCH(int, version);
    Container container;
    QVERIFY(container.isReady());
    const QSqlDatabase db = container.db();
    QVERIFY(addChats(db));
    // The six columns of version 0. Versions 1 and 2 add one column each, in the order in which
    // the inserts below give their values.
    QString columns = QStringLiteral(
        "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,chatId INTEGER NOT NULL,dateTime INTEGER "
        "NOT NULL,duration INTEGER NOT NULL,isIncoming BOOL NOT NULL,callResult INTEGER NOT NULL");
    if (version >= 1) {
        columns += QStringLiteral(",callId TEXT NOT NULL");
    }
    if (version >= 2) {
        columns += QStringLiteral(",messageId INTEGER NOT NULL");
    }
    // The inserts name no columns, so the number of values has to match the version: six for 0,
    // seven for 1 and eight for 2. The row belongs to chat 2, which addChats has created.
    QStringList schema{QStringLiteral("CREATE TABLE Calls(%1)").arg(columns),
                       version >= 2   ? QStringLiteral("INSERT INTO Calls VALUES(1, 2, 1000, 5, 1, "
                                                         "5, 'old', 9)")
                       : version == 1 ? QStringLiteral("INSERT INTO Calls VALUES(1, 2, 1000, 5, "
                                                       "1, 5, 'old')")
                                      : QStringLiteral("INSERT INTO Calls VALUES(1, 2, 1000, 5, 1, "
                                                       "5)"),
                       setVersion(kName, version)};
    QVERIFY(runAll(db, schema));

    LocalCallsStorage storage(nullptr, db);
    QVERIFY(storage.initialize());
    QCOMPARE(versionOf(db, kName).toInt(), 3);
    QCOMPARE(indexesOf(db, QStringLiteral("Calls")),
             QStringList({"CallsCallResultDateTimeIndex", "CallsIsIncomingDateTimeIndex"}));
    const auto old = storage.getCallInfoByLocalID(1);
    QVERIFY(old.has_value());
    // Data that the old table had is kept; a column added by the upgrade reads as an empty string
    // here, and as 0 for the message id below.
    QCOMPARE(old->callId, version >= 1 ? QStringLiteral("old") : QString());
    QCOMPARE(old->messageId, version >= 2 ? 9 : 0);
    QCOMPARE(old->callResult, 5);
}

void TestLocalCallsStorage::refusedInserts() {
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;

    CacheCallInfo noId = makeCall(QString(), 1);
    // A marker value, to show that a refused insert does not touch the caller's id.
    noId.id = 42;
    QVERIFY(!storage.insertCall(noId));
    QCOMPARE(noId.id, 42);

    CacheCallInfo first = makeCall(QStringLiteral("dup"), 1);
    QVERIFY(storage.insertCall(first));
    // The same call id at another time: the call id on its own has to be unique.
    CacheCallInfo again = makeCall(QStringLiteral("dup"), 2);
    QVERIFY(!storage.insertCall(again));
    // Still the initial value, so an object whose insert failed cannot be taken for a stored call.
    QCOMPARE(again.id, 0);
    // Chat 99 does not exist, and a call needs an existing chat.
    CacheCallInfo noChat = makeCall(QStringLiteral("nochat"), 3, true, 0, 99);
    QVERIFY(!storage.insertCall(noChat));
    QCOMPARE(scalar(db, QStringLiteral("SELECT count(*) FROM Calls")).toInt(), 1);
}

void TestLocalCallsStorage::storedValuesRoundTrip() {
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;

    // Direction, result and chat all differ from makeCall's defaults, so a column that was swapped
    // or left at a default would be noticed.
    CacheCallInfo call = makeCall(QStringLiteral("c0ffee"), 7, false, 4, 3);
    call.duration = 61234;
    call.establishedDateTime = kBase;
    QVERIFY(storage.insertCall(call));
    QVERIFY(storage.updateCallMessageId(call.id, 555));

    // Both lookups, by row id and by call id, go through the same checks, so they have to fill the
    // record alike.
    for (const auto& read : {storage.getCallInfoByLocalID(call.id),
                             storage.getCallInfoByInitiatoGeneratedId(QStringLiteral("c0ffee"))}) {
        QVERIFY(read.has_value());
        QCOMPARE(read->id, call.id);
        QCOMPARE(read->chatId, 3);
        QCOMPARE(read->messageId, 555);
        QCOMPARE(read->dateTime.toMSecsSinceEpoch(), call.dateTime.toMSecsSinceEpoch());
        QCOMPARE(read->duration, 61234);
        QCOMPARE(read->isIncoming, false);
        QCOMPARE(read->callResult, 4);
        // The value set before the insert does not come back: this field is not kept by the
        // storage, and readers have to expect it empty.
        QVERIFY(!read->establishedDateTime.has_value());
    }
    // Read past the storage to pin the column's unit, milliseconds since the epoch.
    QCOMPARE(scalar(db, QStringLiteral("SELECT dateTime FROM Calls")).toLongLong(),
             call.dateTime.toMSecsSinceEpoch());
    QVERIFY(!storage.getCallInfoByLocalID(call.id + 1).has_value());
    QVERIFY(!storage.getCallInfoByInitiatoGeneratedId(QStringLiteral("none")).has_value());
}

void TestLocalCallsStorage::pagesFilterAndLimit_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("count");
    QTest::addColumn<QStringList>("expected");
    // Calls by minute: in1 (1, missed), out2 (2), in3 (3), in4 (4, missed), out5 (5).
    QTest::newRow("all") << 0 << qint64(20) << QStringList({"out5", "in4", "in3", "out2", "in1"});
    QTest::newRow("all, 2") << 0 << qint64(2) << QStringList({"out5", "in4"});
    // A count of -1 means no limit, where 2 above cuts the list after the newest two.
    QTest::newRow("all, -1") << 0 << qint64(-1)
                             << QStringList({"out5", "in4", "in3", "out2", "in1"});
    QTest::newRow("incoming") << 1 << qint64(20) << QStringList({"in4", "in3", "in1"});
    QTest::newRow("outgoing") << 2 << qint64(20) << QStringList({"out5", "out2"});
    // The call in3 is incoming too, but its result is 0 and not 5, so it does not count as missed.
    QTest::newRow("missed") << 3 << qint64(20) << QStringList({"in4", "in1"});
    // A kind outside the known ones gives an empty list and does not fall back to showing all
    // calls.
    QTest::newRow("unknown kind") << 4 << qint64(20) << QStringList();
}

void TestLocalCallsStorage::pagesFilterAndLimit() {
    QFETCH(int, type);
    QFETCH(qint64, count);
    QFETCH(QStringList, expected);

    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;
    // Maps row ids back to names, so the data rows can state the expected order readably. An id
    // that was never stored would turn into an empty name and fail the comparison.
    QHash<qint64, QString> names;
    const auto add = [&](const QString& name, int minute, bool incoming, int result) {
        names.insert(store(storage, makeCall(name, minute, incoming, result)), name);
    };
    // Inserted out of time order, so sorting by id would give out2, in4, in1, out5, in3 and not
    // the expected list.
    add(QStringLiteral("in3"), 3, true, 0);
    add(QStringLiteral("out5"), 5, false, 1);
    add(QStringLiteral("in1"), 1, true, 5);
    add(QStringLiteral("in4"), 4, true, 5);
    add(QStringLiteral("out2"), 2, false, 1);

    QStringList got;
    for (qint64 id : storage.getLocalCallIds(static_cast<CallSelectType>(type), count)) {
        got << names.value(id);
    }
    QCOMPARE(got, expected);
}

void TestLocalCallsStorage::pagingFollowsDateOrderAcrossPages_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("pageSize");
    QTest::newRow("all by 1") << 0 << 1;
    QTest::newRow("all by 2") << 0 << 2;
    QTest::newRow("all by 3") << 0 << 3;
    QTest::newRow("incoming by 2") << 1 << 2;
    QTest::newRow("outgoing by 1") << 2 << 1;
    QTest::newRow("missed by 2") << 3 << 2;
}

// Ids in insertion order, times shuffled, some equal: every call appears once, in date order.
void TestLocalCallsStorage::pagingFollowsDateOrderAcrossPages() {
    QFETCH(int, type);
    QFETCH(int, pageSize);

    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;

    // Minute 5 occurs three times, at indexes 1, 3 and 7, so a page can end between calls of equal
    // time, where paging by time alone would skip or repeat some.
    const int minutes[] = {30, 5, 40, 5, 10, 50, 20, 5, 45, 1};
    QList<QPair<qint64, qint64>> expected;  // (time, id), of the calls of the kind
    for (int i = 0; i < 10; ++i) {
        const bool incoming = i % 3 != 0;
        // Even indexes get result 5 whatever their direction. Indexes 0 and 6 are outgoing and
        // still expected under kind 3, which goes by the result alone.
        const int result = i % 2 == 0 ? 5 : 0;
        const qint64 id =
            store(storage, makeCall(QStringLiteral("c%1").arg(i), minutes[i], incoming, result));
        QVERIFY(id > 0);
        const bool wanted = type == 0 || (type == 1 && incoming) || (type == 2 && !incoming) ||
                            (type == 3 && result == 5);
        if (wanted) {
            expected.append({qint64(minutes[i]), id});
        }
    }
    // Newest first, and the higher id first at equal times: the three calls at minute 5 come as
    // ids 8, 4, 2.
    std::sort(expected.begin(), expected.end(), std::greater<QPair<qint64, qint64>>());
    QList<qint64> expectedIds;
    for (const auto& entry : expected) {
        expectedIds << entry.second;
    }

    const auto kind = static_cast<CallSelectType>(type);
    QList<qint64> all = storage.getLocalCallIds(kind, pageSize);
    QList<qint64> page = all;
    int pages = 1;
    // An empty first page skips the loop, so last() is not called on an empty list. The cap of 20
    // ends the test if paging never runs dry; ten calls in pages of one need eleven reads.
    while (!page.isEmpty() && pages <= 20) {
        // Ids do not fall along the list. With all kinds, id 1 at minute 30 is followed by id 7 at
        // minute 20, so the anchor's time has to decide what comes next, not its id.
        page = storage.getMoreLocalCallIds(all.last(), kind, pageSize);
        QVERIFY(page.size() <= pageSize);
        all += page;
        ++pages;
    }
    QCOMPARE(all, expectedIds);
    // An anchor that is not a call: every call below its id follows it, in date order.
    QCOMPARE(storage.getMoreLocalCallIds(100000, kind, pageSize), expectedIds.mid(0, pageSize));
}

void TestLocalCallsStorage::pagingPastDeletedAnchor_data() {
    QTest::addColumn<int>("type");
    // The columns hold literal row ids, which relies on a new table numbering its calls from 1.
    QTest::addColumn<QList<qint64>>("firstPage");
    QTest::addColumn<QList<qint64>>("nextPage");
    // Calls 1 and 2 outgoing and answered, 3 to 6 incoming and missed; ids in date order.
    QTest::newRow("all") << 0 << QList<qint64>{6, 5} << QList<qint64>{4, 3};
    QTest::newRow("incoming") << 1 << QList<qint64>{6, 5} << QList<qint64>{4, 3};
    // The first page already takes both outgoing calls, so the next one is empty, although the
    // deleted anchor cannot be looked up any more.
    QTest::newRow("outgoing") << 2 << QList<qint64>{2, 1} << QList<qint64>{};
    QTest::newRow("missed") << 3 << QList<qint64>{6, 5} << QList<qint64>{4, 3};
}

// The last id of a page read a moment ago may be a call deleted since.
void TestLocalCallsStorage::pagingPastDeletedAnchor() {
    QFETCH(int, type);
    QFETCH(QList<qint64>, firstPage);
    QFETCH(QList<qint64>, nextPage);
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    LocalCallsStorage& storage = *fixture.storage;
    for (int i = 1; i <= 6; ++i) {
        const bool incoming = i >= 3;
        // Checks that call i really got id i, which the literal ids in the data rows depend on.
        QCOMPARE(
            store(storage, makeCall(QStringLiteral("c%1").arg(i), i, incoming, incoming ? 5 : 0)),
            qint64(i));
    }

    const auto kind = static_cast<CallSelectType>(type);
    const QList<qint64> page = storage.getLocalCallIds(kind, 2);
    QCOMPARE(page, firstPage);
    QVERIFY(storage.deleteCall(page.last()));
    // With the row gone its time is unknown, so paging goes on with the ids below the anchor.
    // After 6, 5 and the deletion of 5 that gives 4, 3: nothing is skipped or shown twice, because
    // ids and times rise together here.
    QCOMPARE(storage.getMoreLocalCallIds(page.last(), kind, 2), nextPage);
}

void TestLocalCallsStorage::deletingChatRemovesItsCalls() {
    CallsFixture fixture;
    QVERIFY(fixture.setUp());
    const QSqlDatabase db = fixture.db;
    LocalCallsStorage& storage = *fixture.storage;
    QSignalSpy deleted(&storage, &LocalCallsStorage::callbackCallHistoryRecordDeleted);
    const qint64 gone = store(storage, makeCall(QStringLiteral("a"), 1, true, 0, 2));
    const qint64 kept = store(storage, makeCall(QStringLiteral("b"), 1, true, 0, 3));

    // Deletes the chat with plain SQL, without a call to the calls storage. Its call has to vanish
    // with it and still be reported, so the signal cannot depend on the storage's own delete
    // methods.
    QVERIFY(runAll(db, {QStringLiteral("DELETE FROM Chats WHERE id = 2")}));
    QTRY_COMPARE(deleted.count(), 1);
    QCOMPARE(deleted.at(0).at(0).toLongLong(), gone);
    // The call in chat 3 has the same time as the removed one and stays, so the removal goes by
    // chat.
    QCOMPARE(storage.getLocalCallIds(CallSelectType::All, -1), QList<qint64>{kept});
}

// Runs with a QCoreApplication, which provides the event loop that the queued deletion signals and
// QSignalSpy::wait() need.
QTEST_GUILESS_MAIN(TestLocalCallsStorage)
#include "tst_localcallsstorage.moc"
