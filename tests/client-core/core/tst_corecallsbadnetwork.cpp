#include <QSignalSpy>
#include <QtTest>

#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "flakyrelayproxy.h"
#include "pulsetestdaemon.h"
#include "standin/frontendcalls.h"
#include "standin/relay/callrelay.h"
#include "threadspy.h"
#include "twocoresfixture.h"

// Calls over a bad network: this core (anna) and the peer program (bert) reach the stand-in's
// call relay through a proxy that loses, delays and duplicates datagrams or cuts the relay off.

using namespace twocores;
using namespace CoreApi;

namespace {

QByteArray number(int value) {
    return QByteArray::number(value);
}

const QHostAddress kProxyAddress(QStringLiteral("127.0.0.2"));

}  // namespace

class TestCoreCallsBadNetwork : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void callSetUpUnderLoss();
    void relayCutIsBridged();
    void sideHangsUpDuringACut();
    void sideAwayHearsTheEndOnItsReturn();

private:
    // Both sides talking; false when either never got there.
    bool talk() {
        onCoreThread([&] {
            calls_->startNewVoiceCall(
                bertChat_,
                StartNewCallDelegate(&facadeReceiver_, [](qint64, StartNewCallResult) {}));
        });
        if (peerUntil("call-state2", 3, number(int(CallState2::IncomingCall))).isEmpty())
            return false;
        if (words(peer_.ask("call-accept " + annaChatAtBert_)).value(0) != "ok") return false;
        if (peerUntil("call-state", 3, number(int(CallState::Established))).isEmpty()) return false;
        return QTest::qWaitFor([&] { return lastState() == CallState::Established; }, 20000);
    }
    QByteArrayList peerUntil(const QByteArray& prefix, int index, const QByteArray& value,
                             int wait = 20000) {
        QDeadlineTimer deadline(wait);
        while (!deadline.hasExpired()) {
            const QByteArrayList line =
                words(peer_.waitFor(prefix, int(qMax<qint64>(1, deadline.remainingTime()))));
            if (line.size() > 1 && line.value(index) == value) return line;
        }
        return {};
    }
    CallState lastState() {
        return states_->isEmpty() ? CallState::NoConnection
                                  : states_->last().at(2).value<CallState>();
    }
    QList<qint64> history() {
        QList<qint64> ids;
        onCoreThread([&] { ids = core_->callModel_->getLocalCallIds(CallSelectType::All, 1000); });
        return ids;
    }
    utility::optional<CacheCallInfo> record(qint64 id) {
        utility::optional<CacheCallInfo> info;
        onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(id); });
        return info;
    }

    PulseTestDaemon daemon_{1, {{"spk-anna", "mic-anna", 440}, {"spk-bert", "mic-bert", 660}}};
    std::unique_ptr<FlakyRelayProxy> proxy_;
    std::shared_ptr<CallController> calls_;
    std::unique_ptr<ThreadSpy> states_;
    qint64 bertChat_ = 0;
    QByteArray annaChatAtBert_;
};

void TestCoreCallsBadNetwork::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess(0);
    QVERIFY2(daemon_.waitForMicrophone(0), qPrintable(daemon_.serverOutput()));
    QVERIFY2(daemon_.waitForMicrophone(1), qPrintable(daemon_.serverOutput()));
    startBoth({0xA9, 0xB9, 0x0A99A, "anna-bad-network"}, daemon_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    nuvaro::standin::CallRelay& relay = server_->standin.server.relay();
    proxy_ = std::make_unique<FlakyRelayProxy>(kProxyAddress, relay.address(), relay.port(),
                                               relay.udpPort(), relay.fallbackPort());
    QVERIFY(proxy_->isListening());
    server_->standin.server.calls().setRelayEndpoint(kProxyAddress.toString(), relay.port());
    calls_ = core_->callController_;
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    annaChatAtBert_ = opened.value(2);
}

void TestCoreCallsBadNetwork::cleanupTestCase() {
    states_.reset();
    calls_.reset();
    stopBoth();
    proxy_.reset();
}

void TestCoreCallsBadNetwork::init() {
    states_ = std::make_unique<ThreadSpy>(calls_.get(),
                                          &CallsGeneratedInterface::callbackStateVoiceChanged);
}

void TestCoreCallsBadNetwork::cleanup() {
    proxy_->restore();
    proxy_->setFaults(FlakyRelayProxy::Both, {});
    server_->standin.server.relay().setReconnectWait(30000);
    peer_.ask("call-hangup " + annaChatAtBert_);
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallActiveByEndPoint(CallEndPoint(bertHash_)),
                             40000);
    QTest::qWait(200);
    for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming"})
        while (!peer_.waitFor(prefix, 1).isEmpty()) {
        }
}

// A fifth of the datagrams lost and a seventh doubled on each pass through the proxy, all
// jittered by up to 80 ms: the relay test, the key agreement and the talk still come through.
void TestCoreCallsBadNetwork::callSetUpUnderLoss() {
    FlakyRelayProxy::Faults faults;
    faults.dropEvery = 5;
    faults.duplicateEvery = 7;
    faults.jitterMs = 80;
    proxy_->setFaults(FlakyRelayProxy::Both, faults);
    QVERIFY(talk());
    QVERIFY(proxy_->datagrams(FlakyRelayProxy::ToRelay) > 0);
}

// The relay cut off from both for 5 s: both wait, both come back, talk on, and the history
// row counts the cut in its talk time.
void TestCoreCallsBadNetwork::relayCutIsBridged() {
    const int rowsBefore = history().size();
    QVERIFY(talk());
    const int seen = peer_.lines().size();
    proxy_->cut();
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::Reconnecting, kWait);
    QTest::qWait(5000);
    proxy_->restore();
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::Established, 15000);
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::Established))).isEmpty());
    QTest::qWait(1000);
    QCOMPARE(lastState(), CallState::Established);
    for (const QByteArray& line : peer_.lines().mid(seen))
        QVERIFY2(!line.startsWith("call-state ") ||
                     words(line).value(3) != number(int(CallState::NoConnection)),
                 line.constData());
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::NoConnection, kWait);
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(history().size(), rowsBefore + 1, kWait);
    const utility::optional<CacheCallInfo> row = record(history().first());
    QVERIFY(row);
    QCOMPARE(CallResult(row->callResult), CallResult::Outgoing);
    QVERIFY2(row->duration >= 5000, qPrintable(QString::number(row->duration)));
}

// bert hangs up while the relay is cut off from both, so no Bye reaches it. Once the network
// is back anna waits for him ("Restore connection"), not talking to nobody, until the relay
// gives him up, and her call ends as hung up by him.
void TestCoreCallsBadNetwork::sideHangsUpDuringACut() {
    server_->standin.server.relay().setReconnectWait(5000);
    const int rowsBefore = history().size();
    QVERIFY(talk());
    proxy_->cut();
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::Reconnecting, kWait);
    const int cutAt = states_->size();
    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    QTest::qWait(500);
    proxy_->restore();
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::NoConnection, 15000);
    for (const QList<QVariant>& args : states_->mid(cutAt))
        QVERIFY(args.at(2).value<CallState>() != CallState::Established);
    QCOMPARE(states_->last().at(3).value<CalledPartyReturnCode>(), CalledPartyReturnCode::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(history().size(), rowsBefore + 1, kWait);
    const utility::optional<CacheCallInfo> row = record(history().first());
    QVERIFY(row);
    QCOMPARE(CallResult(row->callResult), CallResult::Outgoing);
}

// anna's network goes away during the call, her link to the front end and so her relay channel
// too, and bert hangs up meanwhile. Back online, anna hears that the call has ended rather than
// trying to restore it until she gives up, and her row is that of a talked call.
void TestCoreCallsBadNetwork::sideAwayHearsTheEndOnItsReturn() {
    const int rowsBefore = history().size();
    QVERIFY(talk());
    nuvaro::standin::FrontendServer& frontend = server_->standin.server;
    frontend.stopListening();
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions())
        if (session.loginHash == transfertest::loginHashOf(kAnna))
            frontend.resetSession(session.id);
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::Reconnecting, kWait);
    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    QVERIFY(frontend.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(lastState() == CallState::NoConnection, 40000);
    QCOMPARE(states_->last().at(3).value<CalledPartyReturnCode>(), CalledPartyReturnCode::NoError);
    QTRY_COMPARE_WITH_TIMEOUT(history().size(), rowsBefore + 1, kWait);
    const utility::optional<CacheCallInfo> row = record(history().first());
    QVERIFY(row);
    QCOMPARE(CallResult(row->callResult), CallResult::Outgoing);
}

QTEST_MAIN(TestCoreCallsBadNetwork)
#include "tst_corecallsbadnetwork.moc"
