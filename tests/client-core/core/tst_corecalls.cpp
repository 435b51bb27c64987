#include <QSignalSpy>
#include <QtTest>

#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "core/network/networkmanager.h"
#include "core/utils/corethreadpool.h"
#include "standin/frontendcalls.h"
#include "standin/relay/callrelay.h"
#include "threadspy.h"
#include "twocoresfixture.h"

// This core's calls facade over the stand-in, signed in as anna with bert's peer online: starts
// that cannot be placed, starts made while offline (answered by the timeout, handed over when
// the core comes online, or hung up before), and a placed call, with the network hold and the
// call thread's priority they take and give back. The steps run in order on one core.

using namespace twocores;
using namespace CoreApi;

namespace {

// Short, so that the offline timeout is reached in the test; the real one is ten seconds.
constexpr int kOfflineTimeoutMs = 400;

using Answer = QPair<qint64, StartNewCallResult>;

}  // namespace

namespace CoreApi {
// A failed comparison of answers names the results.
char* toString(StartNewCallResult result) {
    QString text;
    QDebug(&text).nospace() << result;
    return qstrdup(text.toUtf8().constData());
}
}  // namespace CoreApi

class TestCoreCalls : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unplaceableChatAnswersUndefinedAndHoldsNothing();
    void offlineStartAnsweredByTheTimeout();
    void hangupDuringOfflineStartStartsNothingLater();
    void calleeStillFindingTheCallerTakesHerNextCall();
    void goingOnlineHandsOverTheLastStartAndAnswersTheOthers();
    void placedCallHoldsNetworkAndPriorityUntilItEnds();
    void groupChatsSkipTheDetailedEvents();
    void peerPlacesAndEndsACallThroughItsFacade();

private:
    void start(qint64 chatId) {
        const auto answers = answers_;
        onCoreThread([&] {
            calls_->startNewVoiceCall(
                chatId, StartNewCallDelegate(&facadeReceiver_,
                                             [answers](qint64 chat, StartNewCallResult result) {
                                                 answers->append({chat, result});
                                             }));
        });
    }
    void setOnline(bool value) {
        onCoreThread([&] { core_->stateDispatcher_->setOnlineState(value); });
    }
    QThread::Priority callThreadPriority() {
        return core_->threadPool_->thread(CoreThreadPool::DirectConnectionThread)->priority();
    }
    static QString tag(qint64 chatId) { return QStringLiteral("calls_%1").arg(chatId); }
    // Whether the peer's detailed call events reach this state.
    bool peerReaches(CallState2 state) {
        for (QByteArrayList line = words(peer_.waitFor("call-state2", kWait)); line.size() > 3;
             line = words(peer_.waitFor("call-state2", kWait))) {
            if (line.value(3) == QByteArray::number(int(state))) return true;
        }
        return false;
    }
    // Hangs up this core's call to bert once it has reached the relay; false when it did not.
    // A hang-up goes out on the relay's channel: sooner, the server would ring bert, and refuse
    // the next call to him as busy, until its ring time.
    bool hangUpOnTheRelay() {
        const QByteArray anna = transfertest::loginHashOf(kAnna);
        const bool onTheRelay = QTest::qWaitFor(
            [&] {
                const auto call = server_->standin.server.calls().ringingCall(anna, bertHash_);
                return call && server_->standin.server.relay().keyDatagrams(
                                   call->id, nuvaro::standin::CallSide::Caller) > 0;
            },
            kWait);
        if (onTheRelay) onCoreThread([&] { calls_->hangup(bertChat_); });
        return onTheRelay;
    }
    // The peer's call events so far are not the next step's.
    void dropPeerCallEvents() {
        QTest::qWait(100);
        for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming"})
            while (!peer_.waitFor(prefix, 1).isEmpty()) {
            }
    }
    QStringList tags(const QSignalSpy& spy) {
        QStringList out;
        for (const QList<QVariant>& args : spy) out << args.at(0).toString();
        return out;
    }

    std::shared_ptr<CallController> calls_;
    std::shared_ptr<QList<Answer>> answers_ = std::make_shared<QList<Answer>>();
    std::unique_ptr<ThreadSpy> states_, states2_, holds_, releases_;
    qint64 bertChat_ = 0;
    qint64 privateChat_ = 0;
};

void TestCoreCalls::initTestCase() {
    startBoth({0xA5, 0xB5, 0x0A55A, "anna-calls"});
    if (QTest::currentTestFailed()) return;
    calls_ = core_->callController_;
    QCOMPARE(std::static_pointer_cast<CallsGeneratedInterface>(calls_), core_->createCallsManager());
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    onCoreThread([&] { calls_->setOfflineStartTimeout(kOfflineTimeoutMs); });
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    privateChat_ = openSingleChat(transfertest::loginHashOf(kAnna));
    QVERIFY(privateChat_ > 0);
    ChatType type = ChatType::Single;
    ChatTypeProperties properties;
    onCoreThread([&] { core_->chatsModel_->getChatType(privateChat_, type, properties); });
    QCOMPARE(type, ChatType::Private);
}

void TestCoreCalls::cleanupTestCase() {
    states_.reset();
    states2_.reset();
    holds_.reset();
    releases_.reset();
    calls_.reset();
    stopBoth();
}

void TestCoreCalls::init() {
    answers_->clear();
    states_ = std::make_unique<ThreadSpy>(calls_.get(),
                                           &CallsGeneratedInterface::callbackStateVoiceChanged);
    states2_ = std::make_unique<ThreadSpy>(calls_.get(),
                                            &CallsGeneratedInterface::callbackStateVoiceChanged2);
    NetworkManagerInterface* network = core_->networkManager_.get();
    holds_ = std::make_unique<ThreadSpy>(network,
                                          &NetworkManagerInterface::sigNeedHoldCurrentNetwork);
    releases_ = std::make_unique<ThreadSpy>(network,
                                             &NetworkManagerInterface::sigCanSwitchCurrentNetwork);
}

// A failed step leaves no call behind for the next.
void TestCoreCalls::cleanup() {
    setOnline(true);
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
}

// A chat with oneself cannot be called: one Undefined, one failure event, and neither the
// network nor the call thread stays claimed.
void TestCoreCalls::unplaceableChatAnswersUndefinedAndHoldsNothing() {
    start(privateChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->at(0), Answer(privateChat_, StartNewCallResult::Undefined));
    QTRY_COMPARE(states2_->size(), 1);
    QCOMPARE(states2_->at(0),
             (QList<QVariant>{QVariant::fromValue(CallDirection::Outgoing),
                              QVariant::fromValue(CallState2::NoConnection),
                              QVariant::fromValue(CallState2::RingingFailed),
                              QVariant::fromValue(CallError::UnknownError),
                              QVariant::fromValue(privateChat_)}));
    QTRY_COMPARE_WITH_TIMEOUT(tags(*holds_), QStringList{tag(privateChat_)}, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(tags(*releases_), QStringList{tag(privateChat_)}, kWait);
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    QVERIFY(states_->isEmpty());
    QTest::qWait(2 * kOfflineTimeoutMs);
    QCOMPARE(answers_->size(), 1);
}

// Offline, a start answers nothing until the timeout, then NetworkError with the failure events;
// the call thread is raised meanwhile and the hold is given back at the end.
void TestCoreCalls::offlineStartAnsweredByTheTimeout() {
    setOnline(false);
    start(bertChat_);
    QCOMPARE(callThreadPriority(), QThread::HighestPriority);
    QTRY_COMPARE_WITH_TIMEOUT(tags(*holds_), QStringList{tag(bertChat_)}, kWait);
    QVERIFY(answers_->isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->at(0), Answer(bertChat_, StartNewCallResult::NetworkError));
    QTRY_COMPARE(states_->size(), 1);
    QCOMPARE(states_->at(0), (QList<QVariant>{QVariant::fromValue(bertChat_),
                                              QVariant::fromValue(CallState::NoConnection),
                                              QVariant::fromValue(CallState::NoConnection),
                                              QVariant::fromValue(CalledPartyReturnCode::NetworkError)}));
    QTRY_COMPARE_WITH_TIMEOUT(states2_->size(), 1, kWait);
    QCOMPARE(states2_->at(0).at(2).value<CallState2>(), CallState2::RingingFailed);
    QCOMPARE(states2_->at(0).at(3).value<CallError>(), CallError::NetworkError);
    QTRY_COMPARE_WITH_TIMEOUT(tags(*releases_), QStringList{tag(bertChat_)}, kWait);
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    // Nothing more when the core comes back.
    setOnline(true);
    QTest::qWait(2 * kOfflineTimeoutMs);
    QCOMPARE(answers_->size(), 1);
    QVERIFY(!core_->callModel_->checkCallStillActive(bertChat_));
}

// A hang-up while the start waits reports the end at once; coming online later places nothing,
// and the dead start is answered once.
void TestCoreCalls::hangupDuringOfflineStartStartsNothingLater() {
    setOnline(false);
    start(bertChat_);
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_COMPARE(states_->size(), 1);
    QCOMPARE(states_->at(0).at(3).value<CalledPartyReturnCode>(),
             CalledPartyReturnCode::NetworkError);
    QTRY_COMPARE_WITH_TIMEOUT(states2_->size(), 1, kWait);
    QCOMPARE(states2_->at(0).at(2).value<CallState2>(), CallState2::CallEnded);
    QCOMPARE(states2_->at(0).at(3).value<CallError>(), CallError::NoError);
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    setOnline(true);
    QTRY_COMPARE(answers_->size(), 1);
    QCOMPARE(answers_->at(0), Answer(bertChat_, StartNewCallResult::NetworkError));
    QTest::qWait(2 * kOfflineTimeoutMs);
    QCOMPARE(answers_->size(), 1);
    QCOMPARE(states_->size(), 1);
    QVERIFY(!core_->callModel_->checkCallStillActive(bertChat_));
}

// bert's program does not know anna yet, so her first call waits there while it finds her. She
// hangs up meanwhile: once found, the call ends there without ringing, and her next call rings.
void TestCoreCalls::calleeStillFindingTheCallerTakesHerNextCall() {
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    nuvaro::standin::FramePlan slowCard;
    slowCard.delayMs = 1500;
    slowCard.uses = 1;
    server_->standin.server.setFramePlan(0x8B47, slowCard);
    start(bertChat_);
    QVERIFY(peerReaches(CallState2::FetchingUnknown));
    QVERIFY(hangUpOnTheRelay());
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    QVERIFY(peerReaches(CallState2::CallEnded));
    QVERIFY(peer_.waitFor("call-incoming", 200).isEmpty());

    answers_->clear();
    start(bertChat_);
    QCOMPARE(words(peer_.waitFor("call-incoming", kWait)).value(0), QByteArray("call-incoming"));
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->at(0), Answer(bertChat_, StartNewCallResult::Ok));
    QVERIFY(hangUpOnTheRelay());
    QVERIFY(peerReaches(CallState2::CallEnded));
    dropPeerCallEvents();
}

// Two starts while offline: going online places the later one, whose answer comes from the
// model, and answers the earlier one NetworkError at once; neither is answered twice.
void TestCoreCalls::goingOnlineHandsOverTheLastStartAndAnswersTheOthers() {
    setOnline(false);
    start(bertChat_);
    start(bertChat_);
    QTest::qWait(50);
    QVERIFY(answers_->isEmpty());
    setOnline(true);
    // The model's answer may follow at once.
    QTRY_VERIFY(!answers_->isEmpty());
    QCOMPARE(answers_->at(0), Answer(bertChat_, StartNewCallResult::NetworkError));
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 2, kWait);
    QCOMPARE(answers_->at(1), Answer(bertChat_, StartNewCallResult::Ok));
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));
    QVERIFY(hangUpOnTheRelay());
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    // The ended call's NoConnection comes from its context's own thread; the next call to the
    // chat must not start before it, or it would take that call's hold and priority away.
    QTRY_VERIFY_WITH_TIMEOUT(!states_->isEmpty() && states_->last().at(2).value<CallState>() ==
                                                        CallState::NoConnection,
                             kWait);
    QTest::qWait(2 * kOfflineTimeoutMs);
    QCOMPARE(answers_->size(), 2);
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    QVERIFY(peerReaches(CallState2::CallEnded));
    dropPeerCallEvents();
}

// Online, the call is handed to the model at once and answered Ok; it holds the network and
// the raised call thread until its NoConnection.
void TestCoreCalls::placedCallHoldsNetworkAndPriorityUntilItEnds() {
    start(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->at(0), Answer(bertChat_, StartNewCallResult::Ok));
    // The call thread raises itself: the answer can come first.
    QTRY_COMPARE_WITH_TIMEOUT(callThreadPriority(), QThread::HighestPriority, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(tags(*holds_), QStringList{tag(bertChat_)}, kWait);
    QVERIFY(releases_->isEmpty());
    QVERIFY(!states2_->isEmpty());
    QCOMPARE(states2_->at(0).at(0).value<CallDirection>(), CallDirection::Outgoing);
    QCOMPARE(states2_->at(0).at(4).toLongLong(), bertChat_);
    QVERIFY(calls_->checkCallStillExists(bertChat_));
    QVERIFY(hangUpOnTheRelay());
    QTRY_VERIFY_WITH_TIMEOUT(!states_->isEmpty() && states_->last().at(2).value<CallState>() ==
                                                        CallState::NoConnection,
                             kWait);
    QVERIFY(releases_->size() >= 1);
    const QStringList released = tags(*releases_);
    QVERIFY(QSet<QString>(released.begin(), released.end()) == QSet<QString>{tag(bertChat_)});
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    QVERIFY(peerReaches(CallState2::CallEnded));
    dropPeerCallEvents();
}

// The detailed family carries one-to-one calls only: a group chat's changes come in the first
// family alone, a single chat's in both.
void TestCoreCalls::groupChatsSkipTheDetailedEvents() {
    qint64 bert = 0;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert); });
    ThreadSpy created(core_->chatsModel_.get(),
                       &ChatsModelInterface::callbackCreateGroupChatV3Result);
    qint64 group = 0;
    onCoreThread([&] {
        group = core_->chatsModel_->requestCreateGroupChatV4(
            {{bert, QStringLiteral("Bert")}}, QStringLiteral("Calls"), {}, {}, {});
    });
    QVERIFY(group > 0);
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
    CallModelInterface* model = core_->callModel_.get();
    onCoreThread([&] {
        for (qint64 chat : {group, bertChat_}) {
            emit model->callbackStateVoiceChanged(chat, CallState::NoConnection,
                                                  CallState::Outgoing, CalledPartyReturnCode::NoError);
            emit model->callbackStateVoiceChanged2(CallDirection::Outgoing, CallState2::Connecting,
                                                   CallState2::Ringing, CallError::NoError, chat);
        }
    });
    QTRY_COMPARE(states_->size(), 2);
    QCOMPARE(states_->at(0).at(0).toLongLong(), group);
    QCOMPARE(states_->at(1).at(0).toLongLong(), bertChat_);
    QTRY_COMPARE(states2_->size(), 1);
    QCOMPARE(states2_->at(0).at(4).toLongLong(), bertChat_);
}

// The peer places a call to this core through its facade, sees its own progress in both
// families and ends it; this core's model rang and then let go of the call.
void TestCoreCalls::peerPlacesAndEndsACallThroughItsFacade() {
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    dropPeerCallEvents();
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray annaChat = opened.value(2);
    ThreadSpy incoming(core_->callModel_.get(), &CallModelInterface::callbackIncomingCall);
    QCOMPARE(words(peer_.ask("call " + annaChat, kWait)),
             (QByteArrayList{"ok", "call", QByteArray::number(int(StartNewCallResult::Ok))}));
    const QByteArrayList outgoing = words(peer_.waitFor("call-state2", kWait));
    QCOMPARE(outgoing.value(1), QByteArray::number(int(CallDirection::Outgoing)));
    QCOMPARE(outgoing.value(5), annaChat);
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, kWait);
    QCOMPARE(words(peer_.ask("call-hangup " + annaChat)).value(0), QByteArray("ok"));
    // The peer's first family ends in NoConnection.
    QByteArrayList ended;
    for (QByteArrayList line = words(peer_.waitFor("call-state", kWait)); !line.isEmpty();
         line = words(peer_.waitFor("call-state", kWait))) {
        if (line.value(3) == QByteArray::number(int(CallState::NoConnection))) {
            ended = line;
            break;
        }
    }
    QCOMPARE(ended.value(1), annaChat);
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallActiveByEndPoint(
                                 CallEndPoint(bertHash_)),
                             kWait);
    QCOMPARE(words(peer_.ask("call-mute 0 1")).value(0), QByteArray("error"));
}

QTEST_MAIN(TestCoreCalls)
#include "tst_corecalls.moc"
