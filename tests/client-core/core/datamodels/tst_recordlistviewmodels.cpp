/*
 * Tests the record list view models, which hold record ids grouped in named sections, by comparing
 * their answers and listener announcements with expected ones. The fixed tests build small lists
 * and compare literal paths, with Recorder turning listener calls into text so that a whole
 * sequence is checked at once. The random test gives the same edits to a model and to
 * ReferenceList, then compares them through difference() and their two event lists after each
 * step, so both sides must receive the same ids and names in the same order. Another test runs two
 * reader threads against one writer.
 */
#include <QRandomGenerator>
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

// Indexes count from zero, so path(1, 2, 4, 32) is id 32 as the third item of the second section
// and the fifth item of the whole list.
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
    // Written as section/row/absolute#id, so path(1, 2, 4, 32) becomes "1/2/4#32". It is static
    // because ReferenceList builds its expected events with it, which keeps both sides in one
    // format.
    static QString text(const Path& p) {
        return QStringLiteral("%1/%2/%3#%4")
            .arg(p.sectionIndex)
            .arg(p.rowIndex)
            .arg(p.absoluteIndex)
            .arg(p.recordId);
    }
    void onRecordDataChanged(const Path& p) override { events << "changed " + text(p); }
    void onRecordInsertedAt(const Path& p) override { events << "inserted " + text(p); }
    // A range is one event however many paths it carries, so a test can tell a page announced as a
    // whole from single insertions.
    void onRecordsInsertedRange(const QList<Path>& paths) override {
        QStringList parts;
        for (const Path& p : paths) parts << text(p);
        events << "range " + parts.join(' ');
    }
    void onRecordDeleted(const Path& p) override { events << "deleted " + text(p); }
    void onNeedReloadAllData() override { events << "reload"; }

    // Grows until a test clears it. It has no lock, so it is to be read on the thread that makes
    // the edits.
    QStringList events;
};

// Dereferences without a check because the index stays below getSectionCount(). Outside that range
// the model returns an empty optional.
QStringList sectionNames(const CoreApi::RecordListDataViewModel& m) {
    QStringList names;
    for (qint64 i = 0; i < m.getSectionCount(); ++i) names << *m.getSectionNameBySectionIdx(i);
    return names;
}

// The obvious sectioned list: sections as (name, ids) in comparison order, every answer found by
// walking them. Changes made to it tell what a list's listener must hear.
class ReferenceList {
public:
    // True models the call history, where a new call goes to the front; false models contacts,
    // where a new id goes to the end of its section.
    explicit ReferenceList(bool addsAtFront) : addsAtFront_(addsAtFront) {}

    // The absolute index is the number of ids in the sections already passed plus the row. With a
    // {10, 11} and b {30, 31, 32}, id 32 is found with before = 2 and row = 2, which gives 4.
    utility::optional<Path> find(qint64 id) const {
        qint64 before = 0;
        for (int s = 0; s < sections.size(); ++s) {
            const int row = sections[s].second.indexOf(id);
            if (row >= 0) return path(s, row, before + row, id);
            before += sections[s].second.size();
        }
        return {};
    }
    QList<qint64> flat() const {
        QList<qint64> ids;
        for (const auto& section : sections) ids << section.second;
        return ids;
    }
    // An id already held stays where it is and is announced as changed, even when the name given
    // belongs to another section. This keeps ids unique.
    void add(qint64 id, const QString& name) {
        if (const auto held = find(id)) {
            events << "changed " + Recorder::text(*held);
            return;
        }
        QList<qint64>& ids = sectionNamed(name);
        addsAtFront_ ? ids.prepend(id) : ids.append(id);
        // The path is looked up after the insertion, because a new section or an insertion at the
        // front decides the final indexes.
        events << "inserted " + Recorder::text(*find(id));
    }
    void change(qint64 id) {
        if (const auto held = find(id)) events << "changed " + Recorder::text(*held);
    }
    // The announced path is the position before the removal, so the event is written before
    // takeAt() shifts rows or drops the section.
    void remove(qint64 id) {
        const auto held = find(id);
        if (!held) return;
        events << "deleted " + Recorder::text(*held);
        takeAt(held->sectionIndex, int(held->rowIndex));
    }
    // Appends each id, moving one already held; announces nothing.
    void addSection(const QString& name, const QList<qint64>& ids) {
        for (qint64 id : ids) {
            const auto held = find(id);
            // Fetched again for every id, since takeAt() may have dropped a section in the
            // previous round and left an earlier reference invalid.
            QList<qint64>& target = sectionNamed(name);
            target.append(id);
            if (!held) continue;
            // The earlier one, wherever the new section put it.
            for (int s = 0; s < sections.size(); ++s) {
                // The path in held may be stale here, because sectionNamed() can insert a section
                // and shift the others, so the old copy is searched for anew.
                const int row = sections[s].second.indexOf(id);
                // Skips the copy just appended. With {1, 1, 2} added to an empty section, the
                // second 1 gives {1, 1}; indexOf finds row 0, which is not the last row, so the
                // older copy goes and the result is {1, 2}.
                if (row >= 0 && !(&sections[s].second == &target && row == target.size() - 1)) {
                    takeAt(s, row);
                    break;
                }
            }
        }
    }
    // The call history's paging.
    void addMore(const QList<qint64>& ids) {
        if (ids.isEmpty()) return;
        const int before = flat().size();
        addSection(QString(), ids);
        // Growth smaller than the page means that some id was already held or came twice and was
        // moved, so the new ids do not form one plain run. With 13 ids held, the page {87, 100}
        // gives 14 instead of 15 when 100 is already listed.
        if (flat().size() - before != ids.size()) {
            events << "reload";
            return;
        }
        QStringList parts;
        for (int i = 0; i < ids.size(); ++i) {
            // The history has a single section, so the section index is 0 and the row equals the
            // absolute index. After 10 calls the first id of a page gets 0/10/10.
            parts << Recorder::text(path(0, before + i, before + i, ids[i]));
        }
        events << "range " + parts.join(' ');
    }

    QList<QPair<QString, QList<qint64>>> sections;
    QStringList events;

private:
    // Stops at the first section whose lower-case name is not smaller, and inserts there unless
    // the names match. The spelling that came first is kept: "B" after "b" lands in "b". The
    // reference returned is valid until sections are inserted or removed.
    QList<qint64>& sectionNamed(const QString& name) {
        int at = 0;
        while (at < sections.size() && sections[at].first.toLower() < name.toLower()) ++at;
        // The end test must come first, as sections[at] does not exist when at equals the size.
        if (at == sections.size() || sections[at].first.toLower() != name.toLower()) {
            sections.insert(at, qMakePair(name, QList<qint64>()));
        }
        return sections[at].second;
    }
    // Drops a section with its last id, so the reference never holds an empty section, just as the
    // model is expected to.
    void takeAt(int section, int row) {
        sections[section].second.removeAt(row);
        if (sections[section].second.isEmpty()) sections.removeAt(section);
    }

    const bool addsAtFront_;
};

// Every answer of the list against the reference; empty when they agree.
QString difference(const RecordListDataViewModelAbscract& m, const ReferenceList& reference,
                   qint64 largestId) {
    const QList<qint64> flat = reference.flat();
    // The counts are compared first, so that the loops below run over the same positions in both
    // lists.
    if (m.getItemCount() != flat.size()) return QStringLiteral("item count");
    if (m.getSectionCount() != reference.sections.size()) return QStringLiteral("section count");
    for (int s = 0; s < reference.sections.size(); ++s) {
        // The dereference relies on the section counts having matched above.
        if (*m.getSectionNameBySectionIdx(s) != reference.sections[s].first)
            return QStringLiteral("name of section %1").arg(s);
    }
    if (m.toRecordIdsArray() != flat) return QStringLiteral("ids in order");
    for (int i = 0; i < flat.size(); ++i) {
        const auto id = m.getRecordIdByAbsoluteIndex(i);
        if (!id || *id != flat[i]) return QStringLiteral("id at %1").arg(i);
    }
    // One past the end and -1 are the nearest indexes outside the list, and both must give an
    // empty optional.
    if (m.getRecordIdByAbsoluteIndex(flat.size()) || m.getRecordIdByAbsoluteIndex(-1))
        return QStringLiteral("index out of range");
    // Goes through ids that are not held as well, so an id left behind by a removal is noticed.
    // The caller's largestId has to cover the ids it uses.
    for (qint64 id = 0; id <= largestId; ++id) {
        const auto expected = reference.find(id);
        const auto actual = m.getRecordArrayIndexById(id);
        // Presence is compared first; once it agrees, a set expected means that actual is set too
        // and both can be dereferenced.
        if (bool(expected) != bool(actual) || (expected && *expected != *actual))
            return QStringLiteral("path of %1").arg(id);
    }
    return QString();
}

}  // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data supplies the rows for the
// test of the same name.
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
    void randomEditsMatchTheReference_data();
    void randomEditsMatchTheReference();
};

// The order column holds 0 for names that meet, 1 when a comes first and 2 when b comes first.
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
    // This is a string of one null character, not an empty string, and it sorts ahead of the
    // letters.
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
    // "B" joined "b" under the first spelling, and "c" came with no ids, so it made no section.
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
    // Section "a" takes the absolute indexes 0 and 1, so index 2 is the first id of "b".
    QCOMPARE(*m.getRecordIdByAbsoluteIndex(2), 30);
    QCOMPARE(*m.getRecordIdByAbsoluteIndex(4), 32);
    QVERIFY(!m.getRecordIdByAbsoluteIndex(5));
    QVERIFY(!m.getRecordIdByAbsoluteIndex(-1));
    // Two ids of "a" plus row 2 in "b" make the absolute index 4.
    QCOMPARE(*m.getRecordArrayIndexById(32), path(1, 2, 4, 32));
    QCOMPARE(*m.getRecordArrayIndexById(10), path(0, 0, 0, 10));
    QVERIFY(!m.getRecordArrayIndexById(99));
    // The section index is enough to get the name: section 1 really starts at absolute index 2
    // with id 30, and the zeros given here do not disturb the answer.
    QCOMPARE(*m.getSectionNameByRecordPath(path(1, 0, 0, 0)), QStringLiteral("b"));
}

void TestRecordListViewModels::repeatedIdIsHeldOnce() {
    auto recorder = std::make_shared<Recorder>();
    RecordListDataViewModelAbscract m(CoreApi::RecordListDataVMType::ContactsList);
    m.addSection("a", {1, 1, 2});
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{1, 2}));
    // Moving the only item of a section away drops that section.
    m.addSection("b", {3});
    // 3 leaves "b", which drops that section, and 1 leaves "a", which keeps 2. The lists are then
    // a {2} and c {3, 1}.
    m.addSection("c", {3, 1});
    QCOMPARE(sectionNames(m), (QStringList{"a", "c"}));
    QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{2, 3, 1}));
    QCOMPARE(m.getItemCount(), 3);
    m.setListener(recorder);
    m.onRecordRemoved(1);
    // The second removal finds nothing and must stay silent, so a single event is expected below.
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
    // "M" meets "m", so 2 is appended after 1 at row 1 and no new section appears.
    m.onRecordAdded(2, "M");
    // "a" sorts before "m" and pushes it to section 1, which is why the later change of 2 is heard
    // at 1/1/2 and not at 0/1/1.
    m.onRecordAdded(3, "a");
    m.onRecordAdded(2, "z");  // held already: a change where it stands
    m.onRecordChanged(3);
    // An id that is not held gives no event, and neither does invalidate(42) below.
    m.onRecordChanged(42);
    m.onRecordRemoved(3);  // the only item of "a"
    m.invalidate(42);
    // The path is passed on as given, without being matched to the list, where 1 stands at 0/0/0
    // by now.
    m.onRecordsInsertedRange({path(0, 0, 0, 7)});
    m.onNeedReloadAllData();
    QCOMPARE(recorder->events,
             (QStringList{"inserted 0/1/1#2", "inserted 0/0/0#3", "changed 1/1/2#2",
                          "changed 0/0/0#3", "deleted 0/0/0#3", "range 0/0/0#7", "reload"}));
    QCOMPARE(sectionNames(m), QStringList{"m"});

    // Detached, it hears nothing more; dropModel detaches and empties too.
    m.setListener(nullptr);
    m.onRecordAdded(4, "m");
    // Still the seven events compared above, so the addition of 4 was not heard.
    QCOMPARE(recorder->events.size(), 7);
    auto second = std::make_shared<Recorder>();
    m.setListener(second);
    m.dropModel();
    QCOMPARE(m.getItemCount(), 0);
    QCOMPARE(m.getSectionCount(), 0);
    m.onRecordAdded(5, "q");
    QVERIFY(second->events.isEmpty());
    // The model can be filled again after dropModel(), and nothing of the old content comes back.
    QCOMPARE(m.toRecordIdsArray(), QList<qint64>{5});
}

void TestRecordListViewModels::contactsSectionsFromFirstCharacters() {
    QMultiMap<QChar, qint64> map;
    // The map is walked by character code, 'A' before 'B' before 'a', so the ids arrive as 4, 3,
    // then 1, then 2. The section for 'a' meets "A", so 2 is appended there and "A" becomes {4, 3,
    // 2} ahead of "B" with {1}.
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
    // The section takes its name from the first character as written, here "z", and stands after
    // "A".
    m.onContactAdded(2, "zed");
    QCOMPARE(sectionNames(m), (QStringList{"A", "z"}));
    // Another first letter: a data change where it stands, no move.
    m.onContactChanged(1, "Xavier");
    // Not held yet: an addition.
    m.onContactChanged(3, "alice");
    // 3 has joined "A" in the meantime, so 2 is now at absolute index 2 although it was inserted
    // at 1. Its removal also drops section "z".
    m.onContactRemoved(2);
    QCOMPARE(recorder->events, (QStringList{"inserted 1/0/1#2", "changed 0/0/0#1",
                                            "inserted 0/1/1#3", "deleted 1/0/2#2"}));
    QCOMPARE(sectionNames(m), QStringList{"A"});
    // An empty name goes under the null character, first of all.
    m.onContactAdded(4, QString());
    QCOMPARE(sectionNames(m), (QStringList{QString(QChar(0)), "A"}));
}

// The enums travel as int and are cast back in the test, which also lets a row use 7, a select
// type that takes no call.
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
    // Being incoming is not enough for the missed list: this row and the next differ only in the
    // call result, and that decides.
    QTest::newRow("missed skips declined") << 3 << true << 4 << false;
    QTest::newRow("missed takes missed") << 3 << true << 5 << true;
    QTest::newRow("unknown type takes nothing") << 7 << true << 5 << false;
}

void TestRecordListViewModels::callsFilteredBySelectType() {
    QFETCH(int, selectType);
    QFETCH(bool, incoming);
    QFETCH(int, callResult);
    QFETCH(bool, taken);
    // The ids are given in display order, with the front first, so a call that is taken must
    // appear before 20.
    CallsRecordViewModel m(CallSelectType(selectType), {20, 10});
    QCOMPARE(m.type(), CoreApi::RecordListDataVMType::CallHistory);
    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    m.onCallAdded(30, incoming, CallResult(callResult));
    if (taken) {
        QCOMPARE(recorder->events, QStringList{"inserted 0/0/0#30"});
        QCOMPARE(m.toRecordIdsArray(), (QList<qint64>{30, 20, 10}));
    } else {
        // A call that is filtered out must leave no trace, neither an event nor an id.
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
    // Fills 100 down to 91, so the last call id, the point from which a further page continues, is
    // 91.
    for (qint64 id = 100; id > 90; --id) ten << id;
    CallsRecordViewModel m(CallSelectType::All, ten);
    QCOMPARE(*m.getLastCallId(), 91);
    auto recorder = std::make_shared<Recorder>();
    m.setListener(recorder);
    // An empty page changes nothing and is not announced; the single event expected below belongs
    // to the second page.
    m.addMoreCalls({});
    m.addMoreCalls({90, 89, 88});
    QCOMPARE(recorder->events, QStringList{"range 0/10/10#90 0/11/11#89 0/12/12#88"});
    QCOMPARE(*m.getLastCallId(), 88);
    QCOMPARE(m.getItemCount(), 13);
    // A page holding an id already listed cannot be announced as a plain range.
    recorder->events.clear();
    // 87 is new, while 100 moves from the front to the end. The count therefore grows by one, and
    // 100 becomes the last call id.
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
    // Faults are counted and checked after the join, because the Qt Test macros belong on the
    // test's own thread and return from the function they stand in.
    auto reader = [&] {
        qint64 seen = 0;
        while (!done.load()) {
            // The count is read before the ids. The writer may add between the two reads, so more
            // ids than count is normal and fewer is a fault.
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
        // The remainder of id by 26 chooses the letter, so 26 gives 'a' and 27 gives 'b', and 1000
        // ids fill all 26 sections.
        m.onContactAdded(id, QString(QChar('a' + int(id % 26))) + "name");
        // Replaces the listener ten times during the run, so that setListener() also happens while
        // the readers are busy.
        if (id % 100 == 0) {
            m.setListener(std::make_shared<Recorder>());
        }
    }
    // Must come before the joins, as the readers loop until they see it. The comparisons wait
    // until after the joins, because an early return with a running std::thread would end the
    // program.
    done = true;
    first.join();
    second.join();
    QCOMPARE(faults.load(), 0);
    QCOMPARE(m.getItemCount(), kAdded);
    QCOMPARE(m.getSectionCount(), 26);
}

// Fixed seeds repeat the same edits on each run, so a step number in a failure message can be
// reached again.
void TestRecordListViewModels::randomEditsMatchTheReference_data() {
    QTest::addColumn<bool>("calls");
    QTest::addColumn<quint32>("seed");
    QTest::newRow("contacts") << false << 7u;
    QTest::newRow("calls") << true << 11u;
}

// Additions, removals, changes and moves at random, to the list and to the reference in step;
// after each one every answer and every announcement agrees.
void TestRecordListViewModels::randomEditsMatchTheReference() {
    QFETCH(bool, calls);
    QFETCH(quint32, seed);
    constexpr int kSteps = 10000;
    constexpr qint64 kLargestId = 300;
    QRandomGenerator random(seed);
    // bounded() excludes its upper limit, so the ids run from 0 to 300, the range difference()
    // checks. The range is small so that edits often hit an id already held.
    const auto anyId = [&] { return qint64(random.bounded(int(kLargestId) + 1)); };
    // Section names that meet ignoring case, and the null character.
    const QStringList names = {"a", "A", "b", "m", "M", "x", "z", QString(QChar(0)), "é", "É"};
    const auto anyName = [&] { return names[random.bounded(names.size())]; };

    std::unique_ptr<RecordListDataViewModelAbscract> list;
    // A second view of the object owned by list, for the methods that belong to the call history
    // alone. It stays null for contacts, so it is used under calls only.
    CallsRecordViewModel* history = nullptr;
    if (calls) {
        history = new CallsRecordViewModel(CallSelectType::All, {});
        list.reset(history);
    } else {
        list = std::make_unique<RecordListDataViewModelAbscract>(
            CoreApi::RecordListDataVMType::ContactsList);
    }
    auto recorder = std::make_shared<Recorder>();
    list->setListener(recorder);
    ReferenceList reference(calls);

    for (int step = 0; step < kSteps; ++step) {
        // Of ten values, four add, three remove, one changes and two add a page or a section.
        const int kind = random.bounded(10);
        if (kind < 4) {
            const qint64 id = anyId();
            if (calls) {
                history->onCallAdded(id, true, CallResult::Missed);
                reference.add(id, QString());
            } else {
                const QString name = anyName();
                list->onRecordAdded(id, name);
                reference.add(id, name);
            }
        } else if (kind < 7) {
            const qint64 id = anyId();
            list->onRecordRemoved(id);
            reference.remove(id);
        } else if (kind < 8) {
            const qint64 id = anyId();
            list->onRecordChanged(id);
            reference.change(id);
        } else {
            QList<qint64> ids;
            // Draws up to four ids, perhaps none, and they may repeat or be held already, which
            // exercises empty pages and moves.
            for (int n = random.bounded(5); n > 0; --n) ids << anyId();
            if (calls) {
                history->addMoreCalls(ids);
                reference.addMore(ids);
            } else {
                const QString name = anyName();
                list->addSection(name, ids);
                reference.addSection(name, ids);
            }
        }
        const QString differs = difference(*list, reference, kLargestId);
        QVERIFY2(differs.isEmpty(),
                 qPrintable(QStringLiteral("step %1: %2").arg(step).arg(differs)));
        // Compares the whole event history, so a missing, extra or reordered announcement shows at
        // the step that caused it.
        QVERIFY2(recorder->events == reference.events,
                 qPrintable(QStringLiteral("step %1: announcements").arg(step)));
        if (calls) {
            const QList<qint64> flat = reference.flat();
            // The last call id must exist exactly when the list has items, and then equal the
            // final id in display order.
            QCOMPARE(bool(history->getLastCallId()), !flat.isEmpty());
            if (!flat.isEmpty()) QCOMPARE(*history->getLastCallId(), flat.last());
        }
    }
    // The walk went through lists of some length, empty ones and moves.
    QVERIFY(reference.events.size() > kSteps / 2);
}

// No window is used, so an application object without a GUI is enough. The include below is needed
// because a Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestRecordListViewModels)
#include "tst_recordlistviewmodels.moc"
