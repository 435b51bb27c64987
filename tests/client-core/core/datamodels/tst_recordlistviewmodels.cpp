#include <QtTest>
#include <atomic>
#include <set>
#include <thread>

#include "core/datamodels/callsrecordviewmodel.h"
#include "core/datamodels/contactsrecordviewmodel.h"

using CoreApi::CallResult;
using CoreApi::CallSelectType;
using CoreApi::ListRecordIndexPath;
using Path = ListRecordIndexPath;

namespace {

Path path(qint32 section, qint64 row, qint64 absolute, qint64 id) {
    Path p;
    p.sectionIndex = section;
    p.rowIndex = row;
    p.absoluteIndex = absolute;
    p.recordId = id;
    return p;
}

// Every announcement in the order heard, as text, so one comparison shows the whole story.
class Recorder : public CoreApi::RecordListDataListener {
public:
    static QString text(const Path& p) {
        return QStringLiteral("%1/%2/%3#%4")
            .arg(p.sectionIndex)
            .arg(p.rowIndex)
            .arg(p.absoluteIndex)
            .arg(p.recordId);
    }
    void onRecordDataChanged(const Path& p) override { events << "changed " + text(p); }
    void onRecordInsertedAt(const Path& p) override { events << "inserted " + text(p); }
    void onRecordsInsertedRange(const QList<Path>& paths) override {
        QStringList parts;
        for (const Path& p : paths) parts << text(p);
        events << "range " + parts.join(' ');
    }
    void onRecordDeleted(const Path& p) override { events << "deleted " + text(p); }
    void onNeedReloadAllData() override { events << "reload"; }

    QStringList events;
};

QStringList sectionNames(const CoreApi::RecordListDataViewModel& m) {
    QStringList names;
    for (qint64 i = 0; i < m.getSectionCount(); ++i) names << *m.getSectionNameBySectionIdx(i);
    return names;
}

}  // namespace

class TestRecordListViewModels : public QObject {
    Q_OBJECT
private slots:
    void sectionComparison_data();
    void sectionComparison();
    void sectionsMeetIgnoringCase();
    void positionsAcrossSections();
    void repeatedIdIsHeldOnce();
    void announcements();
    void contactsSectionsFromFirstCharacters();
    void contactsFollowTheirFeed();
    void callsFilteredBySelectType_data();
    void callsFilteredBySelectType();
    void callsPaging();
    void readersSeeConsistentListsWhileWriterAdds();
};

void TestRecordListViewModels::sectionComparison_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("order");
    QTest::newRow("a A") << "a"
                         << "A" << 0;
    QTest::newRow("a b") << "a"
                         << "b" << 1;
    QTest::newRow("b a") << "b"
                         << "a" << 2;
    QTest::newRow("B a") << "B"
                         << "a" << 2;
    QTest::newRow("null before letters") << QString(QChar(0)) << "a" << 1;
}

void TestRecordListViewModels::sectionComparison() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, order);
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::ContactsList);
    QCOMPARE(m.compareSectionIds(a, b), order);
}

void TestRecordListViewModels::sectionsMeetIgnoringCase() {
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::ContactsList);
    m.addSection("b", {1});
    m.addSection("B", {2});
    m.addSection("c", {});
    QCOMPARE(sectionNames(m), QStringList{"b"});
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{1, 2}));
    QVERIFY(!m.getSectionNameBySectionIdx(-1));
    QVERIFY(!m.getSectionNameBySectionIdx(1));
}

void TestRecordListViewModels::positionsAcrossSections() {
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::ContactsList);
    // Given out of order: the sections still come in comparison order.
    m.addSection("b", {30, 31, 32});
    m.addSection("a", {10, 11});
    QCOMPARE(m.getItemCount(), 5);
    QCOMPARE(m.getSectionCount(), 2);
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{10, 11, 30, 31, 32}));
    QCOMPARE(*m.getRecordIdByAbsoluteIndex(2), 30);
    QCOMPARE(*m.getRecordIdByAbsoluteIndex(4), 32);
    QVERIFY(!m.getRecordIdByAbsoluteIndex(5));
    QVERIFY(!m.getRecordIdByAbsoluteIndex(-1));
    QCOMPARE(*m.getRecordArrayIndexById(32), path(1, 2, 4, 32));
    QCOMPARE(*m.getRecordArrayIndexById(10), path(0, 0, 0, 10));
    QVERIFY(!m.getRecordArrayIndexById(99));
    QCOMPARE(*m.getSectionNameByRecordPath(path(1, 0, 0, 0)), QStringLiteral("b"));
}

void TestRecordListViewModels::repeatedIdIsHeldOnce() {
    auto recorder = std::make_shared<Recorder>();
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::ContactsList);
    m.addSection("a", {1, 1, 2});
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{1, 2}));
    // Moving the only item of a section away drops that section.
    m.addSection("b", {3});
    m.addSection("c", {3, 1});
    QCOMPARE(sectionNames(m), (QStringList{"a", "c"}));
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{2, 3, 1}));
    QCOMPARE(m.getItemCount(), 3);
    m.setListener(recorder);
    m.onRecordRemoved(1);
    m.onRecordRemoved(1);
    QCOMPARE(recorder->events, QStringList{"deleted 1/1/2#1"});
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{2, 3}));
    QVERIFY(!m.getRecordArrayIndexById(1));
}

void TestRecordListViewModels::announcements() {
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::CallHistory);
    QCOMPARE(m.type(), CoreApi::RecordListDataVMType::CallHistory);
    // Without a listener the changes still happen.
    m.onRecordAdded(1, "m");
    QCOMPARE(m.getItemCount(), 1);

    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    m.onRecordAdded(2, "M");
    m.onRecordAdded(3, "a");
    m.onRecordAdded(2, "z");  // held already: a change where it stands
    m.onRecordChanged(3);
    m.onRecordChanged(42);
    m.onRecordRemoved(3);  // the only item of "a"
    m.invalidate(42);
    m.onRecordsInsertedRange({path(0, 0, 0, 7)});
    m.onNeedReloadAllData();
    QCOMPARE(recorder->events,
             (QStringList{"inserted 0/1/1#2", "inserted 0/0/0#3", "changed 1/1/2#2",
                          "changed 0/0/0#3", "deleted 0/0/0#3", "range 0/0/0#7", "reload"}));
    QCOMPARE(sectionNames(m), QStringList{"m"});

    // Detached, it hears nothing more; dropModel detaches and empties too.
    m.setListener(nullptr);
    m.onRecordAdded(4, "m");
    QCOMPARE(recorder->events.size(), 7);
    auto second = std::make_shared<Recorder>();
    m.setListener(second);
    m.dropModel();
    QCOMPARE(m.getItemCount(), 0);
    QCOMPARE(m.getSectionCount(), 0);
    m.onRecordAdded(5, "q");
    QVERIFY(second->events.isEmpty());
    QCOMPARE(m.toRecordIdsArray(), QList<qint64>{5});
}

void TestRecordListViewModels::contactsSectionsFromFirstCharacters() {
    QMultiMap<QChar, qint64> map;
    map.insert('B', 1);
    map.insert('a', 2);
    map.insert('A', 3);
    map.insert('A', 4);  // the later one of a key comes first
    ContactsRecordViewModel m(map);
    QCOMPARE(m.type(), CoreApi::RecordListDataVMType::ContactsList);
    QCOMPARE(sectionNames(m), (QStringList{"A", "B"}));
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{4, 3, 2, 1}));
}

void TestRecordListViewModels::contactsFollowTheirFeed() {
    QMultiMap<QChar, qint64> map;
    map.insert('A', 1);
    ContactsRecordViewModel m(map);
    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    m.onContactAdded(2, "zed");
    QCOMPARE(sectionNames(m), (QStringList{"A", "z"}));
    // Another first letter: a data change where it stands, no move.
    m.onContactChanged(1, "Xavier");
    // Not held yet: an addition.
    m.onContactChanged(3, "alice");
    m.onContactRemoved(2);
    QCOMPARE(recorder->events, (QStringList{"inserted 1/0/1#2", "changed 0/0/0#1",
                                            "inserted 0/1/1#3", "deleted 1/0/2#2"}));
    QCOMPARE(sectionNames(m), QStringList{"A"});
    // An empty name goes under the null character, first of all.
    m.onContactAdded(4, QString());
    QCOMPARE(sectionNames(m), (QStringList{QString(QChar(0)), "A"}));
}

void TestRecordListViewModels::callsFilteredBySelectType_data() {
    QTest::addColumn<int>("selectType");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("callResult");
    QTest::addColumn<bool>("taken");
    QTest::newRow("all takes outgoing") << 0 << false << 1 << true;
    QTest::newRow("incoming takes incoming") << 1 << true << 0 << true;
    QTest::newRow("incoming skips outgoing") << 1 << false << 1 << false;
    QTest::newRow("outgoing takes outgoing") << 2 << false << 1 << true;
    QTest::newRow("outgoing skips incoming") << 2 << true << 5 << false;
    QTest::newRow("missed skips declined") << 3 << true << 4 << false;
    QTest::newRow("missed takes missed") << 3 << true << 5 << true;
    QTest::newRow("unknown type takes nothing") << 7 << true << 5 << false;
}

void TestRecordListViewModels::callsFilteredBySelectType() {
    QFETCH(int, selectType);
    QFETCH(bool, incoming);
    QFETCH(int, callResult);
    QFETCH(bool, taken);
    CallsRecordViewModel m(CallSelectType(selectType), {20, 10});
    QCOMPARE(m.type(), CoreApi::RecordListDataVMType::CallHistory);
    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    m.onCallAdded(30, incoming, CallResult(callResult));
    if (taken) {
        QCOMPARE(recorder->events, QStringList{"inserted 0/0/0#30"});
        QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{30, 20, 10}));
    } else {
        QVERIFY(recorder->events.isEmpty());
        QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{20, 10}));
    }
}

void TestRecordListViewModels::callsPaging() {
    CallsRecordViewModel empty(CallSelectType::All, {});
    QCOMPARE(empty.getSectionCount(), 0);
    QVERIFY(!empty.getLastCallId());
    // The first call of an empty history makes the section.
    empty.onCallAdded(5, true, CallResult::Missed);
    QCOMPARE(*empty.getLastCallId(), 5);

    QList<qint64> ten;
    for (qint64 id = 100; id > 90; --id) ten << id;
    CallsRecordViewModel m(CallSelectType::All, ten);
    QCOMPARE(*m.getLastCallId(), 91);
    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    m.addMoreCalls({});
    m.addMoreCalls({90, 89, 88});
    QCOMPARE(recorder->events, QStringList{"range 0/10/10#90 0/11/11#89 0/12/12#88"});
    QCOMPARE(*m.getLastCallId(), 88);
    QCOMPARE(m.getItemCount(), 13);
    // A page holding an id already listed cannot be announced as a plain range.
    recorder->events.clear();
    m.addMoreCalls({87, 100});
    QCOMPARE(recorder->events, QStringList{"reload"});
    QCOMPARE(m.getItemCount(), 14);
    QCOMPARE(*m.getLastCallId(), 100);
}

void TestRecordListViewModels::readersSeeConsistentListsWhileWriterAdds() {
    constexpr int kAdded = 1000;
    ContactsRecordViewModel m({});
    std::atomic<bool> done{false};
    std::atomic<int> faults{0};
    auto reader = [&] {
        qint64 seen = 0;
        while (!done.load()) {
            const qint64 count = m.getItemCount();
            const QList<qint64> ids = m.toRecordIdsArray();
            const std::set<qint64> unique(ids.begin(), ids.end());
            // The list never shrinks, holds each id once, a position read exists and one past
            // the most the writer adds never does.
            if (count < seen || ids.size() < count || qint64(unique.size()) != ids.size() ||
                (count > 0 && !m.getRecordIdByAbsoluteIndex(count - 1)) ||
                m.getRecordIdByAbsoluteIndex(kAdded)) {
                ++faults;
            }
            seen = count;
        }
    };
    std::thread first(reader);
    std::thread second(reader);
    for (qint64 id = 1; id <= kAdded; ++id) {
        m.onContactAdded(id, QString(QChar('a' + int(id % 26))) + "name");
        if (id % 100 == 0) {
            m.setListener(std::make_shared<Recorder>());
        }
    }
    done = true;
    first.join();
    second.join();
    QCOMPARE(faults.load(), 0);
    QCOMPARE(m.getItemCount(), kAdded);
    QCOMPARE(m.getSectionCount(), 26);
}

QTEST_GUILESS_MAIN(TestRecordListViewModels)
#include "tst_recordlistviewmodels.moc"
