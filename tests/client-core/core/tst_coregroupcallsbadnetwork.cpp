/*
 * Gives each of three callers a tone of its own on a test audio server and tells from the recorded
 * sound who is heard. initTestCase builds in a needed order: audio devices, the cores, the proxy
 * in front of the relay, then the group. The data-driven test sets up a call, cuts anna's
 * front-end sessions, lets her back in and checks call states, membership, sound and history.
 * Peers are steered by text commands and answer in lines split into words, while this core's
 * signals are collected by spies. cleanup restores the network and ends the call, so that the next
 * row starts afresh.
 */
#include <QtTest>

#include "core/apigeneratedinterface.h"
#include "core/controllers/callsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/models/callmodel.h"
#include "flakyrelayproxy.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "standin/frontendcalls.h"
#include "standin/relay/callrelay.h"
#include "threadspy.h"
#include "tonedetector.h"
#include "twocoresfixture.h"

// Group calls of three over a bad network: this core (anna) and two peer programs (bert, carl)
// reach the stand-in's relay through a proxy that loses and doubles datagrams, and anna's
// network goes away for a while during the call.

using namespace twocores;
using namespace CoreApi;

namespace {

const QString kCarl = QStringLiteral("carl");
// The three frequencies differ, so the power at one of them tells whose voice is in a recording.
constexpr double kAnnaHz = 440;
constexpr double kBertHz = 1000;
constexpr double kCarlHz = 1600;
constexpr int kVoiceWait = 30000;
// A second loopback address lets the proxy be announced under the relay's own port number,
// differing by address alone.
const QHostAddress kProxyAddress(QStringLiteral("127.0.0.2"));

QByteArray number(int value) {
    return QByteArray::number(value);
}

// The tone stands 10 dB above the listener's own, which nobody sends back, over the last second.
bool hears(const QVector<qint16>& samples, double tone, double own) {
    // Too short a recording counts as not heard, so a caller that polls goes on waiting.
    if (samples.size() < 16000) return false;
    const QVector<qint16> tail = ToneDetector::lastSecond(samples);
    // With an own-tone power of 4, a tone of 50 passes (50 > 40); with 5 it does not (50 > 50 is
    // false).
    return ToneDetector::power(tail, tone) > 10 * ToneDetector::power(tail, own);
}

}  // namespace

class TestCoreGroupCallsBadNetwork : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void memberBackFromACutIsInTheCall_data();
    void memberBackFromACutIsInTheCall();

private:
    // Scans the recorded signals without removing them, so one spy can be asked repeatedly. With
    // from = 5 the first five signals are ignored, which tells a second Established from the
    // first.
    bool reached(const QSignalSpy& spy, qint64 chatId, CallState state, int from = 0) {
        for (const QList<QVariant>& args : spy.mid(from))
            if (args.at(0).toLongLong() == chatId && args.at(2).value<CallState>() == state)
                return true;
        return false;
    }
    // anna starts a call in the trio, bert and carl take it; false when someone never got there.
    bool callOfThree(const QSignalSpy& states) {
        // The start result is ignored; success is judged by the states all three sides report.
        onCoreThread([&] {
            calls_->startNewVoiceCall(
                trio_, StartNewCallDelegate(&facadeReceiver_, [](qint64, StartNewCallResult) {}));
        });
        // The peers answer one after the other, each using its own local id of the group, since
        // the ids differ between cores.
        for (const auto& side :
             {qMakePair(&peer_, &trioAtBert_), qMakePair(&carl_, &trioAtCarl_)}) {
            if (side.first->waitForWord("call-incoming", 1, *side.second).isEmpty()) return false;
            if (words(side.first->ask("call-accept " + *side.second)).value(0) != "ok")
                return false;
        }
        // Peers print states as numbers, here as word 3 of a "call-state" line.
        const QByteArray established = number(int(CallState::Established));
        for (PeerProcess* peer : {&peer_, &carl_})
            if (peer->waitForWord("call-state", 3, established).isEmpty()) return false;
        return QTest::qWaitFor([&] { return reached(states, trio_, CallState::Established); },
                               kWait);
    }
    // The contact ids of the members bert's core lists for the trio's call.
    QByteArrayList membersAtBert() {
        // If the answer has fewer than three words, the list holds just an empty entry and a
        // search for an id fails.
        return words(peer_.ask("group-call-members " + trioAtBert_)).value(2).split(',');
    }
    // anna's call history, newest first.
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

    // The order matters: pair 0 is this process, pair 1 bert's and pair 2 carl's, and the indexes
    // in initTestCase follow it.
    PulseTestDaemon daemon_{1,
                            {{"spk-anna", "mic-anna", int(kAnnaHz)},
                             {"spk-bert", "mic-bert", int(kBertHz)},
                             {"spk-carl", "mic-carl", int(kCarlHz)}}};
    PeerProcess carl_;
    std::unique_ptr<FlakyRelayProxy> proxy_;
    // Shares ownership of the core, so it has to be released before the core can really go.
    std::shared_ptr<ApiGeneratedInterface> api_;
    std::shared_ptr<CallsGeneratedInterface> calls_;
    std::shared_ptr<ChatsGeneratedInterface> chats_;
    qint64 trio_ = 0;
    QByteArray trioAtBert_;
    QByteArray trioAtCarl_;
    // Anna's contact id in bert's core, the form in which his member lists and "group-member"
    // lines name her.
    QByteArray annaAtBert_;
};

void TestCoreGroupCallsBadNetwork::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Applied before startBoth, so that this process's core comes up with anna's devices already
    // chosen.
    daemon_.applyToThisProcess(0);
    for (int pair = 0; pair < 3; ++pair)
        QVERIFY2(daemon_.waitForMicrophone(pair), qPrintable(daemon_.serverOutput()));
    startBoth({0xAA, 0xBA, 0x0A9AA, "anna-group-bad-network"}, daemon_.clientEnvironment(1));
    // A failed check inside startBoth returns only from that helper, so the failure has to be
    // looked for here.
    if (QTest::currentTestFailed()) return;
    server_->addAccount(kCarl, 0xCA);
    QVERIFY(carl_.start(server_->standin.server.port(),
                        server_->standin.server.rootCertificatePem(), 30000,
                        daemon_.clientEnvironment(2)));
    QCOMPARE(words(carl_.ask("signin " + kCarl.toUtf8() + ' ' + kPassword)).value(0),
             QByteArray("ok"));

    nuvaro::standin::CallRelay& relay = server_->standin.server.relay();
    proxy_ = std::make_unique<FlakyRelayProxy>(kProxyAddress, relay.address(), relay.port(),
                                               relay.udpPort(), relay.fallbackPort());
    QVERIFY(proxy_->isListening());
    // From here on the service names the proxy as the relay, so it must come before any call.
    server_->standin.server.calls().setRelayEndpoint(kProxyAddress.toString(), relay.port());

    api_ = core_;
    calls_ = api_->createCallsManager();
    chats_ = api_->createChatsManager();
    QVERIFY(calls_ && chats_);
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    qint64 bert = 0;
    qint64 carl = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(kBert),
                                                             bert);
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(kCarl),
                                                             carl);
    });
    QVERIFY(bert > 0 && carl > 0);
    // Asked for before the group exists, so the peers are already watching when the first call
    // comes.
    for (PeerProcess* peer : {&peer_, &carl_})
        QCOMPARE(words(peer->ask("call-watch")).value(0), QByteArray("ok"));
    QCOMPARE(words(carl_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex())).value(0),
             QByteArray("ok"));
    onCoreThread([&] {
        trio_ = chats_->requestCreateGroupChatV2({bert, carl}, QStringLiteral("Trio"));
    });
    QVERIFY(trio_ > 0);
    trioAtBert_ = words(peer_.waitFor("group-created", kWait)).value(1);
    trioAtCarl_ = words(carl_.waitFor("group-created", kWait)).value(1);
    QVERIFY(!trioAtBert_.isEmpty() && !trioAtCarl_.isEmpty());
    annaAtBert_ = words(peer_.ask("contact " + transfertest::loginHashOf(kAnna).toHex())).value(2);
    QVERIFY(!annaAtBert_.isEmpty());
}

// The managers and api_ are released before stopBoth, as api_ would otherwise keep the core alive;
// the proxy goes last, when no core is left to send through it.
void TestCoreGroupCallsBadNetwork::cleanupTestCase() {
    if (carl_.isRunning() && !carl_.quit()) qWarning().noquote() << carl_.errorOutput();
    calls_.reset();
    chats_.reset();
    api_.reset();
    stopBoth();
    proxy_.reset();
}

void TestCoreGroupCallsBadNetwork::cleanup() {
    // Faults, relay wait and listening are reset first, since a row that failed midway may have
    // left any of them changed and the hangups need a working network.
    proxy_->setFaults(FlakyRelayProxy::Both, {});
    server_->standin.server.relay().setReconnectWait(30000);
    server_->standin.server.resumeListening();
    carl_.ask("call-hangup " + trioAtCarl_);
    peer_.ask("call-hangup " + trioAtBert_);
    onCoreThread([&] { calls_->hangup(trio_); });
    // The limit outlasts the 30 s relay wait set above.
    QTRY_VERIFY_WITH_TIMEOUT(!calls_->checkIfGroupCallExists(trio_), 40000);
    QTRY_VERIFY_WITH_TIMEOUT(server_->standin.server.calls().groupCalls().isEmpty(), kWait);
    // Gives late lines time to arrive before the drain below; a leftover "call-incoming" or
    // "call-state" would otherwise satisfy a wait in the next row.
    QTest::qWait(200);
    for (PeerProcess* peer : {&peer_, &carl_})
        for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming",
                                        "group-call-started", "group-call-ended", "group-member"})
            while (!peer->waitFor(prefix, 1).isEmpty()) {
            }
}

// anna's network goes while the three talk over a lossy relay path: for 5 s, within the
// relay's wait for her, and until the relay has given her up and bert has heard her leave.
// Back, she is in the call she left, not rung for it anew; bert lists her among the members and
// hears her again, and her row is that of the call she started and talked.
void TestCoreGroupCallsBadNetwork::memberBackFromACutIsInTheCall_data() {
    QTest::addColumn<int>("relayWaitMs");
    // Anna is kept away for about 5 s, well inside 30 s, so her place is still held.
    QTest::newRow("within the relay's wait") << 30000;
    // After 2 s the relay gives her up, so she returns to a call she has been dropped from.
    QTest::newRow("past the relay's wait") << 2000;
}

void TestCoreGroupCallsBadNetwork::memberBackFromACutIsInTheCall() {
    QFETCH(int, relayWaitMs);
    server_->standin.server.relay().setReconnectWait(relayWaitMs);
    const int rowsBefore = history().size();
    FlakyRelayProxy::Faults faults;
    faults.dropEvery = 5;
    faults.duplicateEvery = 7;
    faults.jitterMs = 40;
    // Set before the call, so that its setup goes over the bad path too.
    proxy_->setFaults(FlakyRelayProxy::Both, faults);
    // A PulseAudio monitor source carries what its sink plays, here the sound that reaches bert's
    // ear.
    MonitorRecorder bertHears(daemon_.server(), QStringLiteral("spk-bert.monitor"));
    QVERIFY2(bertHears.start(), qPrintable(bertHears.errorString()));
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    ThreadSpy rung(calls_.get(), &CallsGeneratedInterface::callbackIncomingCall);
    QVERIFY(callOfThree(states));
    const auto bertHearsAnna = [](const QVector<qint16>& s) { return hears(s, kAnnaHz, kBertHz); };
    QVERIFY2(bertHears.waitFor(bertHearsAnna, kVoiceWait), "bert does not hear anna");
    QVERIFY(membersAtBert().contains(annaAtBert_));

    nuvaro::standin::FrontendServer& frontend = server_->standin.server;
    // Listening stops before the sessions are reset, or anna could reconnect at once and there
    // would be no cut.
    frontend.stopListening();
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions())
        if (session.loginHash == transfertest::loginHashOf(kAnna))
            frontend.resetSession(session.id);
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, trio_, CallState::Reconnecting), kWait);
    // Later searches start here; from 0, the Established of the call's beginning would pass for
    // her return.
    const int cutAt = states.size();
    // With a wait of 2000 the test goes on once bert reports her change; with 30000 no such report
    // is due, so it just lets 5 s pass.
    if (relayWaitMs < 5000)
        QCOMPARE(peer_.waitForWord("group-member", 2, annaAtBert_).value(3), QByteArray("1"));
    else
        QTest::qWait(5000);
    QVERIFY(frontend.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, trio_, CallState::Established, cutAt), 20000);

    // A mistaken ring would come shortly after the return, so it gets a second to show before its
    // absence is checked.
    QTest::qWait(1000);
    QVERIFY2(rung.isEmpty(), "anna is rung for the call she is in");
    QVERIFY(!reached(states, trio_, CallState::NoConnection, cutAt));
    QByteArrayList members;
    // The list is fetched anew at each poll, and the last one is kept for the failure message.
    QTRY_VERIFY2_WITH_TIMEOUT((members = membersAtBert()).contains(annaAtBert_),
                              qPrintable(members.join(',')), kWait);
    // Drops the sound from before the cut, which could otherwise pass for her voice after it.
    bertHears.clear();
    QVERIFY2(bertHears.waitFor(bertHearsAnna, kVoiceWait),
             "bert does not hear anna after her return");

    onCoreThread([&] { calls_->hangup(trio_); });
    // No NoConnection has come since the cut, as checked above, so a match belongs to this hangup.
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, trio_, CallState::NoConnection, cutAt), kWait);
    // Exactly one more row: rejoining must not be logged as a second call.
    QTRY_COMPARE_WITH_TIMEOUT(history().size(), rowsBefore + 1, kWait);
    const utility::optional<CacheCallInfo> row = record(history().first());
    QVERIFY(row);
    QCOMPARE(CallResult(row->callResult), CallResult::Outgoing);
}

QTEST_MAIN(TestCoreGroupCallsBadNetwork)
#include "tst_coregroupcallsbadnetwork.moc"
