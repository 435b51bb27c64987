#include <QtTest>

#include "accountviewstub.h"
#include "callapiside.h"
#include "core/api/calls/callapi.h"
#include "core/api/calls/callcontext.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "standin/relay/callrelay.h"
#include "tonedetector.h"

// Two front-end connections of this process, signed in as two accounts of the stand-in, each
// with a one-to-one call API on threads of its own: calls are placed, rung, answered, refused and
// ended through the APIs, the relay and the stand-in's front end; the test stands in for the call
// model, which marks each new context's first state and gives the audio device on request.

using namespace CoreApi;
using namespace nettest;

namespace {

const QString kPassword = QStringLiteral("pw");

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

class AccountKeys : public AccountViewStub {
public:
    explicit AccountKeys(const DeviceKeys& keys) : keys_(keys) {}
    QByteArray certificate() override { return keys_.certificatePem; }
    QByteArray privateKey() override { return keys_.privateKeyPem; }

private:
    DeviceKeys keys_;
};

// One side: its connection and one-to-one call API on threads of its own.
class Side : public callapitest::Side {
public:
    Side(const QString& login, const DeviceKeys& keys, double tone) : callapitest::Side(tone) {
        client.loginByCertificate(login, keys);
        auto made = std::make_shared<CallApi>(
            thread(CoreThreadPool::CoreExecutionThread),
            thread(CoreThreadPool::DirectConnectionThread), client.connection,
            std::make_shared<AccountKeys>(keys), client.dispatcher);
        made->setObjectName(login + QStringLiteral("_CallAPI"));
        adoptApi(made);
    }
};

}  // namespace

class TestCallApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void callGoesThroughAndTonesCross();
    void callGoesThroughWithTheClockBehind();
    void endsReachTheServer_data();
    void endsReachTheServer();
    void eachContextTakesOnlyItsDefinition();
    void callerWithoutCallIdSendsNothing();

private:
    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_, bobKeys_;
    std::unique_ptr<Side> alice_, bob_;
};

void TestCallApi::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\nstandin.*=false"));
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login : {QStringLiteral("alice"), QStringLiteral("bob")})
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    aliceKeys_ = standin_->issueDevice(QStringLiteral("alice"), 0xA11CE);
    bobKeys_ = standin_->issueDevice(QStringLiteral("bob"), 0xB0B);
    standin_->server.setBusyWhenInCall(false);
}

void TestCallApi::init() {
    standin_->server.clearLog();
    alice_ = std::make_unique<Side>(QStringLiteral("alice"), aliceKeys_, 1000);
    bob_ = std::make_unique<Side>(QStringLiteral("bob"), bobKeys_, 440);
    QVERIFY(alice_->start());
    QVERIFY(bob_->start());
}

void TestCallApi::cleanup() {
    for (Side* side : {alice_.get(), bob_.get()}) side->hangUpAll();
    alice_.reset();
    bob_.reset();
    standin_->control().setClockOffset(0);
}

// A calls B: B hears of a new context, then of the call from A; B accepts; both calls are
// Established, A having passed each state once, and each side's speaker plays the other's tone.
void TestCallApi::callGoesThroughAndTonesCross() {
    QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                              Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QTRY_COMPARE(bob_->events, (QStringList{"created", "incoming"}));
    QCOMPARE(bob_->incomingEndPoint.loginHash(), hashOf(QStringLiteral("alice")));
    bob_->onContext(0, [](CallContextInterface& c) { c.accept(); });
    QTRY_COMPARE_WITH_TIMEOUT(alice_->context()->state(), CallState::Established, 15000);
    QTRY_COMPARE(bob_->context()->state(), CallState::Established);
    using S2 = CallState2;
    // The state reads at once; its announcements are queued to this thread.
    QTRY_COMPARE(alice_->states2,
                 (QList<int>{int(S2::Connecting), int(S2::Ringing), int(S2::ConnectingToCall),
                             int(S2::Establishing), int(S2::Established)}));

    for (Side* side : {alice_.get(), bob_.get()})
        QTRY_VERIFY_WITH_TIMEOUT(side->speaker.played().size() >= 160 * 320, 30000);
    const QList<QPair<Side*, double>> heard{{alice_.get(), 440}, {bob_.get(), 1000}};
    for (const auto& entry : heard) {
        const QVector<qint16> voice = entry.first->speaker.played().mid(60 * 320, 90 * 320);
        const ToneDetector::Result tone = ToneDetector::strongest(voice, {440, 1000});
        QCOMPARE(tone.frequency, entry.second);
        QVERIFY2(tone.margin > 10, qPrintable(QString::number(tone.margin)));
    }

    // The relay told each side of the other's hosts, 127.0.0.1: the voice now goes straight
    // between them and the relay forwards nothing more.
    using nuvaro::standin::CallRelay;
    using nuvaro::standin::CallSide;
    const quint64 id = alice_->callId();
    const auto forwarded = [&] {
        return standin_->server.relay().forwarded(id, CallSide::Caller, CallRelay::Path::Udp) +
               standin_->server.relay().forwarded(id, CallSide::Callee, CallRelay::Path::Udp);
    };
    // Still flowing, and nothing through the relay over a stretch of it.
    QElapsedTimer clock;
    clock.start();
    bool direct = false;
    while (!direct && clock.elapsed() < 10000) {
        const int relayed = forwarded();
        const int played = bob_->speaker.played().size();
        QTest::qWait(300);
        direct = relayed == forwarded() && bob_->speaker.played().size() > played;
    }
    QVERIFY(direct);
    QVERIFY(forwarded() > 0);
}

// Both sides' clocks 3 hours behind the service: the devices' certificates, issued a minute ago
// by the service's clock, are not valid yet by theirs, and still the keys are agreed.
void TestCallApi::callGoesThroughWithTheClockBehind() {
    for (Side* side : {alice_.get(), bob_.get()}) side->hangUpAll();
    alice_.reset();
    bob_.reset();
    standin_->control().setClockOffset(3 * 3600 * 1000);
    alice_ = std::make_unique<Side>(QStringLiteral("alice"),
                                    standin_->issueDevice(QStringLiteral("alice"), 0xA11CF), 1000);
    bob_ = std::make_unique<Side>(QStringLiteral("bob"),
                                  standin_->issueDevice(QStringLiteral("bob"), 0xB0C), 440);
    QVERIFY(alice_->start());
    QVERIFY(bob_->start());

    QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                              Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QTRY_COMPARE(bob_->events, (QStringList{"created", "incoming"}));
    bob_->onContext(0, [](CallContextInterface& c) { c.accept(); });
    QTRY_COMPARE_WITH_TIMEOUT(alice_->context()->state(), CallState::Established, 15000);
    QTRY_COMPARE(bob_->context()->state(), CallState::Established);
    QCOMPARE(alice_->died, QList<int>());
}

// A caller whose call has no id yet (the server's answer has not come) tells the server
// nothing when it dies, whatever the reason.
void TestCallApi::callerWithoutCallIdSendsNothing() {
    standin_->withholdNext(0x8914);
    QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                              Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QVERIFY(standin_->waitWithheld(0x8914));
    QTRY_COMPARE(alice_->contextCount(), 1);
    alice_->onContext(0,
                      [](CallContextInterface& c) { c.die(CalledPartyReturnCode::NetworkError); });
    QTRY_COMPARE(alice_->died, QList<int>{int(CalledPartyReturnCode::NetworkError)});
    // A request after it shows the server would have had the report by now.
    QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                              Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QTRY_COMPARE(standin_->received(0x0914).size(), 2);
    QCOMPARE(standin_->received(0x0918).size(), 0);
}

void TestCallApi::endsReachTheServer_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("callerCode");
    QTest::addColumn<int>("calleeCode");
    QTest::addColumn<quint16>("command");
    using C = CalledPartyReturnCode;
    QTest::newRow("rejected") << "reject" << int(C::Rejected) << int(C::Rejected)
                              << quint16(0x0917);
    QTest::newRow("busy") << "busy" << int(C::Busy) << int(C::Busy) << quint16(0x0916);
    QTest::newRow("caller hangs up while ringing")
        << "hangup" << int(C::NoError) << int(C::NoError) << quint16(0);
}

// B rejects or is busy: A's call ends so and the server got B's answer once; A hanging up while
// B rings ends B's context with NoError.
void TestCallApi::endsReachTheServer() {
    QFETCH(QString, how);
    QFETCH(int, callerCode);
    QFETCH(int, calleeCode);
    QFETCH(quint16, command);
    QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                              Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QTRY_COMPARE(bob_->events, (QStringList{"created", "incoming"}));
    QTRY_COMPARE(alice_->context()->state2(), CallState2::Ringing);
    if (how == QLatin1String("hangup")) {
        alice_->onContext(0, [](CallContextInterface& c) { c.hangup(); });
    } else {
        const CalledPartyReturnCode code = how == QLatin1String("busy")
                                               ? CalledPartyReturnCode::Busy
                                               : CalledPartyReturnCode::Rejected;
        bob_->onContext(0, [code](CallContextInterface& c) { c.reject(code); });
    }
    QTRY_COMPARE(alice_->died, QList<int>{callerCode});
    QTRY_COMPARE(bob_->died, QList<int>{calleeCode});
    if (command != 0) QTRY_COMPARE(standin_->received(command).size(), 1);
    for (quint16 other : {quint16(0x0916), quint16(0x0917), quint16(0x0918)})
        if (other != command) QCOMPARE(standin_->received(other).size(), 0);
}

// Two calls placed one after the other ask with different opaques, and each context takes only
// the definition of its own request; a stop-ringing for a call id of no context changes nothing.
void TestCallApi::eachContextTakesOnlyItsDefinition() {
    for (int i = 0; i < 2; ++i)
        QMetaObject::invokeMethod(alice_->api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                                  Q_ARG(CallEndPoint, CallEndPoint(hashOf(QStringLiteral("bob")))));
    QTRY_COMPARE(bob_->events.count(QStringLiteral("incoming")), 2);
    QTRY_VERIFY(alice_->contextCount() == 2 && alice_->callId(0) != 0 && alice_->callId(1) != 0);
    const QList<nuvaro::standin::ReceivedCommand> starts = standin_->received(0x0914);
    QCOMPARE(starts.size(), 2);
    QVERIFY(starts[0].opaque != starts[1].opaque);
    QVERIFY(alice_->callId(0) != alice_->callId(1));
    QMetaObject::invokeMethod(alice_->api.get(), "callbackStopRinging", Qt::QueuedConnection,
                              Q_ARG(qulonglong, 0x5eed), Q_ARG(qulonglong, 0));
    QTRY_COMPARE(alice_->states2.count(int(CallState2::Ringing)), 2);
    QVERIFY(alice_->context(0)->alive() && alice_->context(1)->alive());
}

QTEST_GUILESS_MAIN(TestCallApi)
#include "tst_callapi.moc"
