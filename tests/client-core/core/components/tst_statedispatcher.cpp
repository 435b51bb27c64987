/*
 * Checks the state word that StateDispatcher keeps, one bit for each state, and the snapshots it
 * publishes when a setter changes that word. A snapshot carries the current and the previous word:
 * the queries read the first, and the printed text names a difference between the two. The setters
 * run on the calling thread, and the Recorder collects snapshots through a direct connection, so a
 * test can take them right after a call. A fresh dispatcher starts as stopped, 0x20000, which is
 * why that bit recurs in the expected words.
 */
#include "core/components/state.h"
#include "core/components/statedispatcher.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using CoreApi::CoreStateGeneratedInterface;
using CoreApi::State;
using CoreApi::StateDispatcher;
using StatePtr = std::shared_ptr<CoreStateGeneratedInterface>;

namespace {

using Query = bool (CoreStateGeneratedInterface::*)() const;
// In bit order.
const Query kQueries[] = {
    &CoreStateGeneratedInterface::isConnectingToFrontendState,
    &CoreStateGeneratedInterface::isOnlineState,
    &CoreStateGeneratedInterface::isRingingState,
    &CoreStateGeneratedInterface::isStartingNewCallState,
    &CoreStateGeneratedInterface::isStartingNewGroupCallState,
    &CoreStateGeneratedInterface::isCallInProcessState,
    &CoreStateGeneratedInterface::isSendingMessagesState,
    &CoreStateGeneratedInterface::isSendingFilesState,
    &CoreStateGeneratedInterface::isReceivingMessagesState,
    &CoreStateGeneratedInterface::isReceivingFilesState,
    &CoreStateGeneratedInterface::isPlayingAudioMsgState,
    &CoreStateGeneratedInterface::isRecordingAudioMsgState,
    &CoreStateGeneratedInterface::isContainerOpenState,
    &CoreStateGeneratedInterface::isContainerLockedByPinState,
    &CoreStateGeneratedInterface::isCoreIsStartingState,
    &CoreStateGeneratedInterface::isCoreStartedState,
    &CoreStateGeneratedInterface::isCoreIsStoppingState,
    &CoreStateGeneratedInterface::isCoreStoppedState,
    &CoreStateGeneratedInterface::isFetchingContactDataState,
    &CoreStateGeneratedInterface::isFetchingGroupsDataState,
    &CoreStateGeneratedInterface::isWritingContainerFile,
    &CoreStateGeneratedInterface::isToneIsPlayingState,
    &CoreStateGeneratedInterface::isRingPushReceivedState,
    &CoreStateGeneratedInterface::isApplicationInBackgroundState,
    &CoreStateGeneratedInterface::isImportingAccountData,
};

// The current word of a snapshot, read back through its queries.
int wordOf(const CoreStateGeneratedInterface& state) {
    // Bit n is set when the query at index n answers true, so a snapshot with just Online gives 2
    // and one with Online and Ringing gives 6.
    int word = 0;
    for (int bit = 0; bit < 25; ++bit) {
        const Query query = kQueries[bit];
        if ((state.*query)()) {
            word |= 1 << bit;
        }
    }
    return word;
}

// A null snapshot gives -1, which no 25-bit word can equal, so a comparison fails instead of
// dereferencing null.
int wordOf(const StatePtr& state) {
    return state ? wordOf(*state) : -1;
}

using BoolSetter = bool (CoreApi::StateDispatcherInterface::*)(bool);

// The name must match the printed text letter for letter, since the expected line is built from
// it. The bit is the index of the matching query in kQueries.
struct PlainSetter {
    const char* name;
    BoolSetter setter;
    int bit;
};

// Setters whose true and false both touch their own bit only.
const PlainSetter kPlainSetters[] = {
    {"ConnectingToFrontend", &CoreApi::StateDispatcherInterface::setConnectingToFrontendState, 0},
    {"Ringing", &CoreApi::StateDispatcherInterface::setRingingState, 2},
    {"StartingNewCall", &CoreApi::StateDispatcherInterface::setStartingNewCallState, 3},
    {"StartingNewGroupCall", &CoreApi::StateDispatcherInterface::setStartingNewGroupCallState, 4},
    {"SendingMessages", &CoreApi::StateDispatcherInterface::setSendingMessagesState, 6},
    {"SendingFiles", &CoreApi::StateDispatcherInterface::setSendingFilesState, 7},
    {"ReceivingMessages", &CoreApi::StateDispatcherInterface::setReceivingMessagesState, 8},
    {"ReceivingFiles", &CoreApi::StateDispatcherInterface::setReceivingFilesState, 9},
    {"PlayingAudioMsg", &CoreApi::StateDispatcherInterface::setPlayingAudioMsgState, 10},
    {"RecordingAudioMsg", &CoreApi::StateDispatcherInterface::setRecordingAudioMsgState, 11},
    {"FetchingContactData", &CoreApi::StateDispatcherInterface::setFetchingContactDataState, 18},
    {"FetchingGroupsData", &CoreApi::StateDispatcherInterface::setFetchingGroupsDataState, 19},
    {"WritingContainerFile", &CoreApi::StateDispatcherInterface::setWritingContainerFileState, 20},
    {"ToneIsPlaying", &CoreApi::StateDispatcherInterface::setToneIsPlayingState, 21},
    {"RingPushRecieved", &CoreApi::StateDispatcherInterface::setRingPushRecievedState, 22},
    {"ApplicationInBackground", &CoreApi::StateDispatcherInterface::setApplicationInBackgroundState,
     23},
    {"ImportingAccountData", &CoreApi::StateDispatcherInterface::setImportingAccountData, 24},
};

// Collects every published snapshot, on whatever thread the setter ran.
class Recorder {
public:
    // The connection lasts as long as the dispatcher and the lambda uses this object, so no setter
    // may run once the recorder is gone.
    explicit Recorder(StateDispatcher* dispatcher) {
        QObject::connect(
            dispatcher, &CoreApi::StateDispatcherInterface::callbackStateChanged, dispatcher,
            [this](StatePtr state) {
                QMutexLocker locker(&lock_);
                states_.push_back(state);
            },
            Qt::DirectConnection);
    }
    // Hands over what has gathered since the last call and leaves the list empty. Tests also call
    // it just to discard earlier snapshots.
    std::vector<StatePtr> take() {
        QMutexLocker locker(&lock_);
        return std::exchange(states_, {});
    }

private:
    QMutex lock_;
    std::vector<StatePtr> states_;
};

// toString isn't reached through the interface, so this casts down without a check. It holds only
// for a non-null pointer to a real State.
QString textOf(const StatePtr& state) {
    return static_cast<const State&>(*state).toString();
}

// Lives on the test thread and serves as the context of a connection, which makes Qt deliver to it
// there. It declares no signals or slots, so it needs no Q_OBJECT.
class Receiver : public QObject {
public:
    QList<QThread*> threads;
    QList<QString> texts;
};

// A Qt message handler is a plain function that can't capture, so its lines have to go to a
// variable outside it.
QStringList sLogLines;
void captureHandler(QtMsgType, const QMessageLogContext& context, const QString& message) {
    // Category and text are joined with a bar, so a single comparison checks both.
    sLogLines << QString::fromUtf8(context.category) + QLatin1Char('|') + message;
}

}  // namespace

class TestStateDispatcher : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void queriesReadTheirBits();
    void toStringNamesLowestChangedBit_data();
    void toStringNamesLowestChangedBit();
    void hasChangedReportsTheBit();
    void coreLifecycleWords();
    void failedStartEndsStopped();
    void stopWithoutStart();
    void plainSettersPublishRealChangesOnly_data();
    void plainSettersPublishRealChangesOnly();
    void exclusiveGroups();
    void currentStateHasNoChange();
    void concurrentSettersLoseNothing();
    void publishedAcrossThreads();
    void singleBitChangeIsLogged();
    void queuedCallsAlwaysDelivered();
    void operationDescription();

private:
    // The dispatcher is built on one of these threads, so the pool is created before the first
    // test and deleted after the last.
    CoreThreadPool* pool_ = nullptr;
    std::unique_ptr<StateDispatcher> dispatcher_;
    std::unique_ptr<Recorder> recorder_;
};

void TestStateDispatcher::initTestCase() {
    // Keeps the state lines out of the other tests' output. The logging test turns the category on
    // for itself and then restores this rule.
    QLoggingCategory::setFilterRules(QStringLiteral("c.state.*=false"));
    pool_ = new CoreThreadPool;
}

void TestStateDispatcher::cleanupTestCase() {
    delete pool_;
    pool_ = nullptr;
}

// Runs for each data row too, so the words and snapshots of one row never reach the next.
void TestStateDispatcher::init() {
    dispatcher_ =
        std::make_unique<StateDispatcher>(pool_->thread(CoreThreadPool::CoreExecutionThread));
    recorder_ = std::make_unique<Recorder>(dispatcher_.get());
}

void TestStateDispatcher::cleanup() {
    recorder_.reset();
    dispatcher_.reset();
}

// Sets one bit at a time and asks all 25 queries, so a query that reads a neighbour's bit fails as
// surely as one that misses its own.
void TestStateDispatcher::queriesReadTheirBits() {
    for (int bit = 0; bit < 25; ++bit) {
        const State state(1 << bit, 0);
        for (int other = 0; other < 25; ++other) {
            // Taken out first: g++'s bounds sanitizer misreads a virtual member pointer called
            // straight from the array as an index into it.
            const Query query = kQueries[other];
            QCOMPARE((state.*query)(), other == bit);
        }
    }
    QCOMPARE(wordOf(State()), 0);
    // All 25 bits: (1 << 25) - 1 = 0x1ffffff.
    QCOMPARE(wordOf(State(State(0x1ffffff, 0))), 0x1ffffff);
}

void TestStateDispatcher::toStringNamesLowestChangedBit_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("previous");
    QTest::addColumn<QString>("text");
    // The words differ in 0x24000, bits 14 and 17. Only the lower one is named, and it reads
    // "true" because it is set in the current word.
    QTest::newRow("starting") << 0x4000 << 0x20000
                              << QStringLiteral("#CORE_STATE_CHANGED CoreIsStarting true");
    // No bit differs, so the text is empty although several bits are set.
    QTest::newRow("equal words") << 0x8123 << 0x8123 << QString();
    QTest::newRow("lowest of two")
        << 0x3 << 0x0 << QStringLiteral("#CORE_STATE_CHANGED ConnectingToFrontend true");
    QTest::newRow("misspelt name")
        << 0x0 << 0x400000 << QStringLiteral("#CORE_STATE_CHANGED RingPushRecieved false");
    // Bit 24 is the highest, which catches a search that stops one too early.
    QTest::newRow("last bit") << 0x1000000 << 0x0
                              << QStringLiteral("#CORE_STATE_CHANGED ImportingAccountData true");
    // The words differ in bits 16 and 17. The lower one is now clear, so the line speaks of
    // stopping having ended, not of stopped having begun.
    QTest::newRow("stopped after stopping")
        << 0x20000 << 0x10000 << QStringLiteral("#CORE_STATE_CHANGED CoreIsStopping false");
}

void TestStateDispatcher::toStringNamesLowestChangedBit() {
    QFETCH(int, current);
    QFETCH(int, previous);
    QFETCH(QString, text);
    QCOMPARE(State(current, previous).toString(), text);
}

// From 0x1 to 0x2, bit 0 went off and bit 1 came on, while bit 5 is clear in both. An unchanged
// bit must leave the caller's string as it was.
void TestStateDispatcher::hasChangedReportsTheBit() {
    const State state(0x2, 0x1);
    QString value = QStringLiteral("untouched");
    QVERIFY(!state.hasChanged(5, value));
    QCOMPARE(value, QStringLiteral("untouched"));
    QVERIFY(state.hasChanged(0, value));
    QCOMPARE(value, QStringLiteral("false"));
    QVERIFY(state.hasChanged(1, value));
    QCOMPARE(value, QStringLiteral("true"));
}

// Walks through a whole run: 0x20000 stopped, 0x4000 starting, 0x8000 started, 0x10000 stopping
// and back to 0x20000. Each step clears the old bit together with setting the new one.
void TestStateDispatcher::coreLifecycleWords() {
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x20000);

    QVERIFY(dispatcher_->setCoreIsStartingState());
    auto states = recorder_->take();
    // Two bits changed, but they are published as one snapshot, so no listener sees a word between
    // the two.
    QCOMPARE(int(states.size()), 1);
    QCOMPARE(wordOf(states[0]), 0x4000);
    QCOMPARE(textOf(states[0]), QStringLiteral("#CORE_STATE_CHANGED CoreIsStarting true"));

    QVERIFY(dispatcher_->setCoreStartedState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x8000);
    // Repeating a state returns false and publishes nothing, which is why the four calls in this
    // part leave three snapshots.
    QVERIFY(!dispatcher_->setCoreStartedState());
    QVERIFY(dispatcher_->setCoreIsStoppingState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x10000);
    QVERIFY(dispatcher_->setCoreStoppedState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x20000);
    states = recorder_->take();
    QCOMPARE(int(states.size()), 3);
    // Going from 0x4000 to 0x8000 changes bits 14 and 15; the text names the lower one, which has
    // just gone off.
    QCOMPARE(textOf(states[0]), QStringLiteral("#CORE_STATE_CHANGED CoreIsStarting false"));
}

// Goes from starting straight to stopped, without the started state between. The stopped setter
// has to clear the starting bit itself.
void TestStateDispatcher::failedStartEndsStopped() {
    QVERIFY(dispatcher_->setCoreIsStartingState());
    QVERIFY(dispatcher_->setCoreStoppedState());
    const auto state = dispatcher_->getCurrentState();
    QCOMPARE(wordOf(state), 0x20000);
    QVERIFY(!state->isCoreIsStartingState());
    const auto states = recorder_->take();
    QCOMPARE(int(states.size()), 2);
    QCOMPARE(wordOf(states[1]), 0x20000);

    // The next start begins from a clean word.
    QVERIFY(dispatcher_->setCoreIsStartingState());
    QVERIFY(dispatcher_->setCoreStartedState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x8000);
}

// Stopping doesn't clear the stopped bit that a fresh dispatcher has, so the word becomes 0x20000
// | 0x10000 = 0x30000. The stopped setter then removes the stopping bit.
void TestStateDispatcher::stopWithoutStart() {
    QVERIFY(dispatcher_->setCoreIsStoppingState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x30000);
    QVERIFY(dispatcher_->setCoreStoppedState());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x20000);
    QCOMPARE(int(recorder_->take().size()), 2);
}

void TestStateDispatcher::plainSettersPublishRealChangesOnly_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kPlainSetters)); ++i) {
        // The row carries an index because a test data column needs a type known to Qt's meta-type
        // system, which a member function pointer isn't.
        QTest::newRow(kPlainSetters[i].name) << i;
    }
}

void TestStateDispatcher::plainSettersPublishRealChangesOnly() {
    QFETCH(int, index);
    const PlainSetter& entry = kPlainSetters[index];
    const int mask = 1 << entry.bit;
    auto* dispatcher = static_cast<CoreApi::StateDispatcherInterface*>(dispatcher_.get());

    QVERIFY((dispatcher->*entry.setter)(true));
    auto states = recorder_->take();
    QCOMPARE(int(states.size()), 1);
    // The stopped bit must survive next to the new one: for Ringing, bit 2, the word is 0x20000 |
    // 0x4 = 0x20004.
    QCOMPARE(wordOf(states[0]), 0x20000 | mask);
    QCOMPARE(textOf(states[0]), QStringLiteral("#CORE_STATE_CHANGED %1 true").arg(entry.name));

    // Setting the same value again reports no change and must not publish.
    QVERIFY(!(dispatcher->*entry.setter)(true));
    QVERIFY(recorder_->take().empty());

    QVERIFY((dispatcher->*entry.setter)(false));
    states = recorder_->take();
    QCOMPARE(int(states.size()), 1);
    QCOMPARE(wordOf(states[0]), 0x20000);
    QCOMPARE(textOf(states[0]), QStringLiteral("#CORE_STATE_CHANGED %1 false").arg(entry.name));

    QVERIFY(!(dispatcher->*entry.setter)(false));
    QVERIFY(recorder_->take().empty());
}

// These setters touch more bits than their own. The steps build on each other's words, so each
// group restores what it set before the next one begins.
void TestStateDispatcher::exclusiveGroups() {
    StateDispatcher& d = *dispatcher_;

    // Online replaces ConnectingToFrontend in one step; going offline leaves it alone.
    d.setConnectingToFrontendState(true);
    recorder_->take();
    QVERIFY(d.setOnlineState(true));
    auto states = recorder_->take();
    // One snapshot for both bits: a listener never sees online and connecting together, nor
    // neither of them.
    QCOMPARE(int(states.size()), 1);
    QVERIFY(states[0]->isOnlineState());
    QVERIFY(!states[0]->isConnectingToFrontendState());
    d.setConnectingToFrontendState(true);
    QVERIFY(d.setOnlineState(false));
    // Going offline cleared bit 1 and left the connecting bit set again just before, giving
    // 0x20001.
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000 | 0x1);
    d.setConnectingToFrontendState(false);
    QVERIFY(!d.setOnlineState(false));

    // A running call clears every ringing and starting bit at once.
    d.setRingingState(true);
    d.setStartingNewCallState(true);
    d.setStartingNewGroupCallState(true);
    d.setRingPushRecievedState(true);
    d.setSendingMessagesState(true);
    recorder_->take();
    // The word before is 0x42005c. The call clears bits 2, 3, 4 and 22 and sets bit 5, while the
    // unrelated SendingMessages bit 0x40 stays, giving 0x20060.
    QVERIFY(d.setCallInProcessState(true));
    states = recorder_->take();
    QCOMPARE(int(states.size()), 1);
    QCOMPARE(wordOf(states[0]), 0x20000 | 0x40 | 0x20);
    QVERIFY(!d.setCallInProcessState(true));
    // Ringing may come on again during a call, as for a second caller. Ending the call clears only
    // its own bit, so both ringing bits remain in the word.
    d.setRingingState(true);
    d.setRingPushRecievedState(true);
    QVERIFY(d.setCallInProcessState(false));
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000 | 0x40 | 0x4 | 0x400000);
    d.setRingingState(false);
    d.setRingPushRecievedState(false);
    d.setSendingMessagesState(false);

    // The container is either open or locked by PIN.
    QVERIFY(d.setContainerLockedByPinState());
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000 | 0x2000);
    QVERIFY(!d.setContainerLockedByPinState());
    QVERIFY(d.setContainerOpenState(true));
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000 | 0x1000);
    QVERIFY(d.setContainerLockedByPinState());
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000 | 0x2000);
    QVERIFY(d.setContainerOpenState(true));
    // Closing doesn't lock: after this neither container bit is set.
    QVERIFY(d.setContainerOpenState(false));
    QCOMPARE(wordOf(d.getCurrentState()), 0x20000);
}

// A snapshot asked for, unlike a published one, has no difference between its two words. It shows
// the state, 0x20080, but its text is empty.
void TestStateDispatcher::currentStateHasNoChange() {
    dispatcher_->setSendingFilesState(true);
    const auto state = dispatcher_->getCurrentState();
    QCOMPARE(wordOf(state), 0x20080);
    QCOMPARE(textOf(state), QString());
}

// Each thread switches a bit that no other thread touches, so every call must be a real change. An
// update lost between threads would show as a setter returning false or as a bit missing at the
// end.
void TestStateDispatcher::concurrentSettersLoseNothing() {
    std::atomic<int> published{0};
    // The direct connection runs the lambda on whichever thread called the setter, so the counter
    // has to be atomic.
    connect(
        dispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
        [&published](StatePtr) { ++published; }, Qt::DirectConnection);
    constexpr int kRounds = 2000;
    const PlainSetter* entries[] = {&kPlainSetters[4], &kPlainSetters[5], &kPlainSetters[6],
                                    &kPlainSetters[7]};
    std::atomic<int> changes{0};
    std::vector<std::thread> threads;
    for (const PlainSetter* entry : entries) {
        threads.emplace_back([this, entry, &changes] {
            auto* dispatcher = static_cast<CoreApi::StateDispatcherInterface*>(dispatcher_.get());
            for (int i = 0; i < kRounds; ++i) {
                changes += (dispatcher->*entry->setter)(true);
                changes += (dispatcher->*entry->setter)(false);
            }
            // One more change leaves the bit set, so the final word shows all four bits.
            changes += (dispatcher->*entry->setter)(true);
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Each thread makes 2 * 2000 + 1 = 4001 changes, 16004 together, and the number of published
    // snapshots must be the same.
    QCOMPARE(changes.load(), 4 * (2 * kRounds + 1));
    QCOMPARE(published.load(), changes.load());
    QCOMPARE(wordOf(dispatcher_->getCurrentState()), 0x20000 | 0x40 | 0x80 | 0x100 | 0x200);
}

void TestStateDispatcher::publishedAcrossThreads() {
    // QMetaType::type returns 0 for a name that isn't registered. A queued delivery copies its
    // argument by that type, so both spellings of the pointer are checked.
    QVERIFY(QMetaType::type("std::shared_ptr<CoreStateGeneratedInterface>") != 0);
    QVERIFY(QMetaType::type("std::shared_ptr<CoreApi::CoreStateGeneratedInterface>") != 0);

    Receiver receiver;
    // The connection type is left automatic: the signal comes from the worker while the receiver
    // lives on the test thread, so Qt queues the call.
    connect(dispatcher_.get(), &CoreApi::StateDispatcherInterface::callbackStateChanged, &receiver,
            [&receiver](StatePtr state) {
                receiver.threads << QThread::currentThread();
                receiver.texts << textOf(state);
            });
    auto worker = pool_->thread(CoreThreadPool::UserThread1);
    // Both changes come from one posted call, so their order is fixed and the texts can be checked
    // by position.
    postCallInThread(worker.get(), [this] {
        dispatcher_->setToneIsPlayingState(true);
        dispatcher_->setToneIsPlayingState(false);
    });
    // Polling runs the test thread's event loop, without which the queued snapshots would not
    // arrive.
    QTRY_COMPARE(receiver.texts.size(), 2);
    QCOMPARE(receiver.texts[0], QStringLiteral("#CORE_STATE_CHANGED ToneIsPlaying true"));
    QCOMPARE(receiver.texts[1], QStringLiteral("#CORE_STATE_CHANGED ToneIsPlaying false"));
    QCOMPARE(receiver.threads[0], QThread::currentThread());
}

void TestStateDispatcher::singleBitChangeIsLogged() {
    dispatcher_->setObjectName(QStringLiteral("core_stateDispatcher"));
    QLoggingCategory::setFilterRules(QStringLiteral("c.state.*=true"));
    sLogLines.clear();
    // The handler is in place just for the three calls below. The checks wait until it and the
    // filter are restored, since a failing check returns at once.
    const auto previous = qInstallMessageHandler(captureHandler);
    dispatcher_->setOnlineState(false);  // no change
    dispatcher_->setSendingMessagesState(true);
    dispatcher_->setCoreIsStartingState();  // exclusive transitions write no line
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QStringLiteral("c.state.*=false"));
    // A single line is expected: the object name, then the change text. The category itself ends
    // in two blanks, which the comparison includes.
    QCOMPARE(sLogLines,
             QStringList({QStringLiteral(
                 "c.state.  |core_stateDispatcher #CORE_STATE_CHANGED SendingMessages true")}));
}

// Sends a queued call before the first start and another after the stop. Both must arrive, unlike
// with a component that drops calls once it has stopped.
void TestStateDispatcher::queuedCallsAlwaysDelivered() {
    std::atomic<int> delivered{0};
    auto queue = [this, &delivered] {
        QMetaObject::invokeMethod(
            dispatcher_.get(), [&delivered] { ++delivered; }, Qt::QueuedConnection);
    };
    queue();
    QTRY_COMPARE(delivered.load(), 1);
    QVERIFY(dispatcher_->initialize());
    dispatcher_->deinitialize();
    queue();
    QTRY_COMPARE(delivered.load(), 2);
    // And it still publishes after its own stop.
    QVERIFY(dispatcher_->setCoreIsStoppingState());
}

// The description is kept apart from the state word: it starts empty, and setting it publishes no
// snapshot.
void TestStateDispatcher::operationDescription() {
    QCOMPARE(dispatcher_->getOperationDescription(), QString());
    dispatcher_->setOperationDescription(QStringLiteral("importing"));
    QCOMPARE(dispatcher_->getOperationDescription(), QStringLiteral("importing"));
    QVERIFY(recorder_->take().empty());
}

// Builds a main with a QCoreApplication, which supplies the event loop that the polling macros
// need without any GUI.
QTEST_GUILESS_MAIN(TestStateDispatcher)
#include "tst_statedispatcher.moc"
