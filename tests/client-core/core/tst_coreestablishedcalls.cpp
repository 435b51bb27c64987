#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "core/network/networkmanager.h"
#include "core/utils/corethreadpool.h"
#include "pulsetestdaemon.h"
#include "threadspy.h"
#include "twocoresfixture.h"

// Calls that are talked: this core (anna) and the peer program (bert) call each other through
// their calls facades over the stand-in and its relay, each with a microphone of its own tone
// and a speaker of its own on one private PulseAudio server.

using namespace twocores;
using namespace CoreApi;

namespace {

using Answer = QPair<qint64, StartNewCallResult>;

QByteArray number(int value) {
    return QByteArray::number(value);
}

}  // namespace

class TestCoreEstablishedCalls : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void annaCallsBertAndBertHangsUp();
    void crossingCallsMakeOneCall();
    void callPlacedWhileTheFrontendThreadIsBusyIsTalked();
    // Stops anna's core: keep it last.
    void annaQuitsDuringTheCallAndBertIsTold();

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
    // The peer's first line of the kind whose word at index is value; empty when none came.
    QByteArrayList peerUntil(const QByteArray& prefix, int index, const QByteArray& value) {
        for (QByteArrayList line = words(peer_.waitFor(prefix, kWait)); line.size() > 1;
             line = words(peer_.waitFor(prefix, kWait))) {
            if (line.value(index) == value) return line;
        }
        return {};
    }
    bool reached(const QSignalSpy& spy, int stateIndex, int value) {
        for (const QList<QVariant>& args : spy)
            if (args.at(stateIndex).toInt() == value) return true;
        return false;
    }
    QThread::Priority callThreadPriority() {
        return core_->threadPool_->thread(CoreThreadPool::DirectConnectionThread)->priority();
    }
    QStringList tags(const QSignalSpy& spy) {
        QStringList out;
        for (const QList<QVariant>& args : spy) out << args.at(0).toString();
        return out;
    }
    int historySize() {
        int size = 0;
        onCoreThread(
            [&] { size = core_->callModel_->getLocalCallIds(CallSelectType::All, 1000).size(); });
        return size;
    }

    PulseTestDaemon daemon_{1, {{"spk-anna", "mic-anna", 440}, {"spk-bert", "mic-bert", 660}}};
    std::shared_ptr<CallController> calls_;
    std::shared_ptr<QList<Answer>> answers_ = std::make_shared<QList<Answer>>();
    std::unique_ptr<ThreadSpy> states_, states2_, incoming_, holds_, releases_;
    std::shared_ptr<std::atomic<bool>> rang_ = std::make_shared<std::atomic<bool>>(false);
    qint64 bertChat_ = 0;
    QByteArray annaChatAtBert_;
};

void TestCoreEstablishedCalls::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess(0);
    QVERIFY2(daemon_.waitForMicrophone(0), qPrintable(daemon_.serverOutput()));
    QVERIFY2(daemon_.waitForMicrophone(1), qPrintable(daemon_.serverOutput()));
    startBoth({0xA8, 0xB8, 0x0A88A, "anna-talks"}, daemon_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    calls_ = core_->callController_;
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    annaChatAtBert_ = opened.value(2);
    const auto rang = rang_;
    connect(
        core_->stateDispatcher_.get(), &StateDispatcherInterface::callbackStateChanged,
        &facadeReceiver_,
        [rang](std::shared_ptr<CoreStateGeneratedInterface> state) {
            if (state && state->isRingingState()) *rang = true;
        },
        Qt::DirectConnection);
}

void TestCoreEstablishedCalls::cleanupTestCase() {
    states_.reset();
    states2_.reset();
    incoming_.reset();
    holds_.reset();
    releases_.reset();
    calls_.reset();
    stopBoth();
}

void TestCoreEstablishedCalls::init() {
    answers_->clear();
    *rang_ = false;
    states_ = std::make_unique<ThreadSpy>(calls_.get(),
                                          &CallsGeneratedInterface::callbackStateVoiceChanged);
    states2_ = std::make_unique<ThreadSpy>(calls_.get(),
                                           &CallsGeneratedInterface::callbackStateVoiceChanged2);
    incoming_ =
        std::make_unique<ThreadSpy>(calls_.get(), &CallsGeneratedInterface::callbackIncomingCall);
    NetworkManagerInterface* network = core_->networkManager_.get();
    holds_ =
        std::make_unique<ThreadSpy>(network, &NetworkManagerInterface::sigNeedHoldCurrentNetwork);
    releases_ =
        std::make_unique<ThreadSpy>(network, &NetworkManagerInterface::sigCanSwitchCurrentNetwork);
}

void TestCoreEstablishedCalls::cleanup() {
    peer_.ask("call-hangup " + annaChatAtBert_);
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallActiveByEndPoint(CallEndPoint(bertHash_)),
                             kWait);
    QTest::qWait(100);
    for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming"})
        while (!peer_.waitFor(prefix, 1).isEmpty()) {
        }
}

// anna calls, bert is told and accepts; both sides reach Established in both families while
// anna's call thread runs raised and her network is held; bert's hang-up ends both and gives
// both back.
void TestCoreEstablishedCalls::annaCallsBertAndBertHangsUp() {
    const QByteArray established = number(int(CallState::Established));
    const QByteArray established2 = number(int(CallState2::Established));
    const QByteArray noConnection = number(int(CallState::NoConnection));
    start(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->first(), Answer(bertChat_, StartNewCallResult::Ok));
    QCOMPARE(words(peer_.waitFor("call-incoming", kWait)),
             (QByteArrayList{"call-incoming", annaChatAtBert_}));
    const QByteArrayList ringing =
        peerUntil("call-state2", 3, number(int(CallState2::IncomingCall)));
    QCOMPARE(ringing.value(1), number(int(CallDirection::Incoming)));
    QCOMPARE(ringing.value(5), annaChatAtBert_);
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));

    QVERIFY(!peerUntil("call-state", 3, established).isEmpty());
    QVERIFY(!peerUntil("call-state2", 3, established2).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(*states_, 2, int(CallState::Established)), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(reached(*states2_, 2, int(CallState2::Established)), kWait);
    QCOMPARE(callThreadPriority(), QThread::HighestPriority);
    QCOMPARE(tags(*holds_), QStringList{QStringLiteral("calls_%1").arg(bertChat_)});
    QVERIFY(releases_->isEmpty());

    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peerUntil("call-state", 3, noConnection).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(
        !states_->isEmpty() && states_->last().at(2).value<CallState>() == CallState::NoConnection,
        kWait);
    QVERIFY(!releases_->isEmpty());
    const QStringList released = tags(*releases_);
    QCOMPARE(QSet<QString>(released.begin(), released.end()),
             QSet<QString>{QStringLiteral("calls_%1").arg(bertChat_)});
    QCOMPARE(callThreadPriority(), QThread::NormalPriority);
    QCOMPARE(incoming_->count(), 0);
}

// Both call at the same moment: the stand-in refuses the later start as crossing, and that side
// takes the other's call without ringing. One call is talked, one history row is written here,
// and no failure follows once the crossing window has passed.
void TestCoreEstablishedCalls::crossingCallsMakeOneCall() {
    const int rows = historySize();
    const int seen = peer_.lines().size();
    // Both starts meet at the server, whichever reaches it first.
    server_->standin.server.holdCallStarts(2);
    peer_.command("call " + annaChatAtBert_);
    start(bertChat_);
    QVERIFY(!peerUntil("call-state2", 3, number(int(CallState2::Established))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(*states2_, 2, int(CallState2::Established)), kWait);
    QVERIFY(!*rang_);
    QCOMPARE(incoming_->count(), 0);
    for (const QByteArray& line : peer_.lines().mid(seen))
        QVERIFY2(!line.startsWith("call-incoming"), line.constData());
    // Past the crossing window nothing fails.
    QTest::qWait(CallModel::kCrossCallWindowMs + 500);
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));
    for (const QList<QVariant>& args : *states2_) {
        QVERIFY(args.at(2).value<CallState2>() != CallState2::RingingFailed);
        QVERIFY(args.at(2).value<CallState2>() != CallState2::Ringing ||
                args.at(0).value<CallDirection>() == CallDirection::Outgoing);
    }
    for (const QList<QVariant>& args : *states_)
        QVERIFY(args.at(3).value<CalledPartyReturnCode>() != CalledPartyReturnCode::NetworkError);
    for (const QByteArray& line : peer_.lines().mid(seen)) {
        const QByteArrayList fields = words(line);
        if (fields.value(0) == "call-state2")
            QVERIFY2(fields.value(3) != number(int(CallState2::RingingFailed)), line.constData());
    }
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(historySize(), rows + 1, kWait);
    QTest::qWait(200);
    QCOMPARE(historySize(), rows + 1);
}

// anna's front end is held up for seconds, as on a loaded or swapping machine, just as she calls:
// the call comes later, and once bert accepts it is talked, not ended by the key agreement.
void TestCoreEstablishedCalls::callPlacedWhileTheFrontendThreadIsBusyIsTalked() {
    // Longer than any wait another thread gives the front end's.
    QMetaObject::invokeMethod(
        core_->frontendConnection_.get(), [] { QThread::msleep(4000); }, Qt::QueuedConnection);
    start(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->first(), Answer(bertChat_, StartNewCallResult::Ok));
    QCOMPARE(words(peer_.waitFor("call-incoming", kWait)),
             (QByteArrayList{"call-incoming", annaChatAtBert_}));
    QVERIFY(!peerUntil("call-state2", 3, number(int(CallState2::IncomingCall))).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peerUntil("call-state2", 3, number(int(CallState2::Established))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(*states2_, 2, int(CallState2::Established)), kWait);
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));
}

// anna quits while the call is talked: her core stops with the call still running. bert's call
// ends as hung up by her, rather than waiting for her to come back.
void TestCoreEstablishedCalls::annaQuitsDuringTheCallAndBertIsTold() {
    start(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QVERIFY(!peerUntil("call-state2", 3, number(int(CallState2::IncomingCall))).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peerUntil("call-state2", 3, number(int(CallState2::Established))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(*states2_, 2, int(CallState2::Established)), kWait);

    const int seen = peer_.lines().size();
    coretest::ResultCatcher stopped;
    core_->stopCore(stopped.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.results.isEmpty(), kWait);
    // The stand-in's relay waits 30 s for a side that left without a word.
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    for (const QByteArray& line : peer_.lines().mid(seen)) {
        const QByteArrayList fields = words(line);
        if (fields.value(0) == "call-state2")
            QVERIFY2(fields.value(3) != number(int(CallState2::Reconnecting)), line.constData());
    }
}

QTEST_MAIN(TestCoreEstablishedCalls)
#include "tst_coreestablishedcalls.moc"
