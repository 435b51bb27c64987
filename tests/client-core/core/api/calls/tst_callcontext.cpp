#include <QAbstractEventDispatcher>
#include <QDataStream>
#include <QMutex>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>
#include <deque>

#include "callvoicetestobjects.h"
#include "core/api/calls/callcontext.h"
#include "core/components/state.h"
#include "core/network/directconnection.h"
#include "core/network/directconnectionencryptionestablisher.h"
#include "core/network/relaysignaltype.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"
#include "manualcalltimersource.h"
#include "rawfrontendclient.h"
#include "rawrelayclient.h"
#include "relaytap.h"
#include "seamaudiodevice.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/relay/callrelay.h"
#include "standin/relay/relaychannel.h"
#include "standin/standincontrol.h"
#include "testdevice.h"
#include "tonedetector.h"

// A one-to-one call context on the direct-connection thread against the stand-in's relay: its
// call definitions come from calls the test places through the stand-in's front end; the peer is
// spoken by hand or is a second context; a tap on the signal channel shows what the context wrote
// and slips frames in.

using namespace CoreApi;
using nuvaro::standin::CallRelay;
using nuvaro::standin::CallSide;
using nuvaro::standin::ControlResult;
using nuvaro::standin::FrontendServer;

namespace {

constexpr quint16 kStartRinging = 0x0912;
constexpr quint16 kStartCall = 0x0914;
constexpr quint16 kAcceptCall = 0x0915;
constexpr quint16 kAnswer = 0x8000;

const QHostAddress kLoopback(QHostAddress::LocalHost);

QMutex logLock;
QStringList logLines;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& line) {
    QMutexLocker locker(&logLock);
    logLines << line;
}

quint16 type(RelaySignalType t) {
    return quint16(t);
}

class TestCallContext : public CallContext {
public:
    using CallContext::CallContext;
    using CallContextBase::setCallState;
};

// Records a context's signals on the test's thread, in the order they came.
class Recorder : public QObject {
public:
    void watch(CallContextInterface* c) {
        using I = CallContextInterface;
        connect(c, &I::callbackStateVoiceChanged, this,
                [this](CallState s, CallState p, CalledPartyReturnCode code) {
                    states << QList<int>{int(s), int(p), int(code)};
                });
        connect(c, &I::callbackStateVoiceChanged2, this,
                [this](CallState2 s, CallState2 p, CallError error) {
                    states2 << QList<int>{int(s), int(p), int(error)};
                });
        connect(c, &I::callbackStartNewVoiceCallResult, this, [this](StartNewCallResult r) {
            events << QStringLiteral("result %1").arg(int(r));
        });
        connect(c, &I::callbackStartNewVoiceCallCrossCallResult, this,
                [this] { events << QStringLiteral("cross"); });
        connect(c, &I::sigRequestAudioDevice, this, [this] { ++audioRequests; });
        connect(c, &I::callbackDied, this, [this](CallContextPtr, CalledPartyReturnCode code) {
            events << QStringLiteral("died");
            died << int(code);
        });
    }
    QList<QList<int>> states, states2;
    QStringList events;
    QList<int> died;
    int audioRequests = 0;
};

struct Watched {
    std::shared_ptr<TestCallContext> context;
    std::unique_ptr<Recorder> recorder;
    TestCallContext* operator->() const { return context.get(); }
};

template <typename F>
void run(const Watched& w, F&& fn) {
    postSyncCall(w.context.get(), std::forward<F>(fn));
}

struct Definitions {
    CallDefinitionParams caller, callee;
};

CallDefinitionParams definitionOf(const QByteArray& payload) {
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_4);
    CallDefinitionParams d;
    qint64 opaque = 0, result = 0, callId = 0, loginKey = 0;
    qint16 port = 0;
    in >> opaque >> result >> callId >> loginKey >> d.key >> d.iv1 >> d.iv2 >> d.relayHost >> port;
    d.opaque = quint64(opaque);
    d.resultCode = quint64(result);
    d.callId = quint64(callId);
    d.loginKey = quint64(loginKey);
    d.relayPort = quint16(port);
    return d;
}

QByteArray loginBytes(quint64 key) {
    QByteArray bytes("\x08\x01\x00\x08", 4);
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(key >> shift));
    return bytes;
}

QByteArray u64Bytes(quint64 value) {
    QByteArray bytes;
    for (int shift = 56; shift >= 0; shift -= 8) bytes.append(char(value >> shift));
    return bytes;
}

// A datagram of the reliable signal transport: [u16 number][u32 acknowledgement][payload].
QByteArray transportDatagram(quint16 number, quint32 ack, const QByteArray& payload) {
    QByteArray out(6, '\0');
    qToBigEndian<quint16>(number, out.data());
    qToBigEndian<quint32>(ack, out.data() + 2);
    return out + payload;
}

quint32 ackOf(const QByteArray& datagram) {
    return datagram.size() >= 6 ? qFromBigEndian<quint32>(datagram.constData() + 2) : 0xFFFFFFFF;
}

QByteArray probeCode(quint16 code) {
    QByteArray bytes(2, '\0');
    qToBigEndian<quint16>(code, bytes.data());
    return bytes;
}

}  // namespace

class TestCallContext_ : public QObject {
    Q_OBJECT

    struct Device {
        std::unique_ptr<TestDevice> device;
        quint64 serial = 0;
        QByteArray certificatePem;
    };

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginThenKeepAliveUntilDeinitialized();
    void udpTestConfirmedAtTheSecondDatagram();
    void fallbackWhenUdpIsWithheld();
    void stopRingingEndsTheCall_data();
    void stopRingingEndsTheCall();
    void refusedDefinitions_data();
    void refusedDefinitions();
    void framesWholeAcrossReadsAndSeveralInOne();
    void reconnectWhileEstablishingEndsTheCall();
    void datagramsOnlyFromTheRelay();
    void keysAgreedAndToneCrosses();
    void forgedVoiceFromTheRelayLeavesTheToneAlone();
    void directLinkFromTheRelaysHosts();
    void peerCertificateOfAnotherAccount();
    void reconnectsAfterChannelLossAndOffline();
    void reconnectGivesUpAtItsRound();
    void offlineWhileEstablishingEndsTheCall();
    void shortKeyMaterialEndsTheCall();
    void deathJustBeforeItsThreadEnds();

private:
    std::unique_ptr<RawFrontendClient> online(const QString& login, const Device& d);
    // Without accepting, the relay never tells the caller that both sides are in.
    bool placeCall(Definitions* d, bool accept = true);
    Watched makeContext(CallContextType type, std::shared_ptr<CallTimerSource> timers = nullptr);
    void deliver(const Watched& w, CallDefinitionParams d, quint16 port = 0);
    // A context of the side given its definition, through a tap when one is given.
    const Watched& start(CallContextType type, const CallDefinitionParams& d,
                         std::shared_ptr<CallTimerSource> timers, RelayTap* tap = nullptr) {
        contexts_.push_back(makeContext(type, std::move(timers)));
        deliver(contexts_.back(), d, tap ? tap->port() : quint16(0));
        return contexts_.back();
    }
    static std::unique_ptr<RelayTap> tapOf(const CallDefinitionParams& d) {
        return std::make_unique<RelayTap>(d.key, d.iv1, d.iv2, d.relayPort);
    }
    std::unique_ptr<RawRelayClient> mediaPeer(const CallDefinitionParams& d, quint16* udpPort);
    CallRelay& relay() { return server_->relay(); }
    void advance(const Watched& w, ManualCallTimerSource& clock, int ms) {
        run(w, [&clock, ms] { clock.advance(ms); });
    }
    UdpTestStatus status(const Watched& w) {
        UdpTestStatus s = UdpTestStatus::InProgress;
        run(w, [&] { s = w->udpTestStatus(); });
        return s;
    }
    bool mediaReady(const Watched& w) { return !w->mediaNotReady(); }

    std::unique_ptr<FrontendServer> server_;
    Device alice_, bob_, carol_;
    QByteArray intermediateDer_;
    std::unique_ptr<CoreThreadPool> pool_;
    std::shared_ptr<CoreThread> thread_;
    std::vector<std::unique_ptr<RawFrontendClient>> clients_;
    // Every definition handed out, whose keys no log line may hold.
    QList<CallDefinitionParams> definitions_;
    // References to its elements stay valid as contexts are added.
    std::deque<Watched> contexts_;
};

void TestCallContext_::initTestCase() {
    registerCallTypes();
    qRegisterMetaType<CallContextPtr>("CallContextPtr");
    // Every line the calls write is kept, to look for keys in at the end.
    QLoggingCategory::setFilterRules(QStringLiteral("c.calls.*=true\nc.utils.*=true"));
    qInstallMessageHandler(collectLog);
    server_ = std::make_unique<FrontendServer>();
    QVERIFY(server_->listen());
    // Calls of earlier tests may still be winding down at the stand-in.
    server_->setBusyWhenInCall(false);
    const QList<QPair<const char*, Device*>> accounts{
        {"alice", &alice_}, {"bob", &bob_}, {"carol", &carol_}};
    for (const auto& account : accounts) {
        QCOMPARE(server_->control().createAccount(account.first, "pw"), ControlResult::Ok);
        Device* d = account.second;
        d->device = std::make_unique<TestDevice>(0xA1 + quint64(accounts.indexOf(account)), "dev");
        const auto issued = server_->control().issueDeviceCertificate(
            account.first, d->device->requestPem(), QDateTime::currentDateTimeUtc().addDays(30));
        QCOMPARE(issued.result, ControlResult::Ok);
        d->serial = issued.serial;
        d->certificatePem = issued.certificatePem;
    }
    // The key agreement trusts the stand-in's root, through the intermediate of its logins.
    ServiceDeployment deployment = ServiceDeployment::builtIn();
    deployment.rootCertificate = server_->rootCertificatePem();
    Config::setDeployment(deployment);
    intermediateDer_ = QSslCertificate(server_->control().intermediateCertificatePem()).toDer();
    QVERIFY(!intermediateDer_.isEmpty());
    pool_ = std::make_unique<CoreThreadPool>();
    thread_ = pool_->thread(CoreThreadPool::DirectConnectionThread);
    QVERIFY(thread_);
}

void TestCallContext_::init() {
    relay().setUdpConfirmationsWithheld(false);
    relay().setSplitWrites(false);
    relay().clearReadyForCallCertificates();
}

void TestCallContext_::cleanup() {
    // Every context ends before the next test, with its relay call.
    for (Watched& w : contexts_) run(w, [&w] { w->die(CalledPartyReturnCode::NoError); });
    contexts_.clear();
    clients_.clear();
}

void TestCallContext_::cleanupTestCase() {
    thread_.reset();
    pool_.reset();
    server_.reset();
    qInstallMessageHandler(nullptr);
    QMutexLocker locker(&logLock);
    QVERIFY(logLines.join(QLatin1Char(' ')).contains(QLatin1String("CallContext::")));
    const QString all = logLines.join(QLatin1Char('\n'));
    for (const CallDefinitionParams& d : qAsConst(definitions_)) {
        for (const QString& secret :
             {QString::number(d.loginKey), QString::number(qint64(d.loginKey)),
              QString::number(d.loginKey, 16), QString::fromLatin1(d.key.toHex()),
              QString::fromLatin1(d.iv1.toHex())})
            QVERIFY2(!all.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
    }
}

std::unique_ptr<RawFrontendClient> TestCallContext_::online(const QString& login, const Device& d) {
    auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
    RawFrame frame;
    if (!client->connectTo(server_->port()) ||
        !client->takeFrame(nuvaro::standin::cmd::kNonce, &frame))
        return nullptr;
    QByteArray nonce;
    QDataStream in(frame.payload);
    in >> nonce;
    client->sendFrame(nuvaro::standin::cmd::kCertificateLogin,
                      certificateLoginPayload(loginHashOf(login), d.device->deviceHash(), "dev",
                                              d.serial, d.device->sign(nonce), 8, {}));
    if (!client->takeFrame(nuvaro::standin::cmd::kLoginResult, &frame) ||
        resultOf(frame.payload) != 0)
        return nullptr;
    return client;
}

// Alice calls bob and bob accepts: the caller's and the callee's definitions.
bool TestCallContext_::placeCall(Definitions* d, bool accept) {
    auto alice = online(QStringLiteral("alice"), alice_);
    auto bob = online(QStringLiteral("bob"), bob_);
    if (!alice || !bob) return false;
    alice->sendFrame(kStartCall,
                     payloadOf([](QDataStream& o) { o << quint64(11) << loginHashOf("bob"); }));
    RawFrame frame;
    if (!alice->takeFrame(kStartCall | kAnswer, &frame)) return false;
    d->caller = definitionOf(frame.payload);
    definitions_ << d->caller;
    if (d->caller.resultCode != 0 || !bob->takeFrame(kStartRinging, &frame)) return false;
    if (!accept) {
        clients_.push_back(std::move(alice));
        clients_.push_back(std::move(bob));
        return true;
    }
    const quint64 id = d->caller.callId;
    bob->sendFrame(kAcceptCall, payloadOf([id](QDataStream& o) { o << quint64(12) << id; }));
    if (!bob->takeFrame(kAcceptCall | kAnswer, &frame)) return false;
    d->callee = definitionOf(frame.payload);
    definitions_ << d->callee;
    clients_.push_back(std::move(alice));
    clients_.push_back(std::move(bob));
    return d->callee.resultCode == 0;
}

Watched TestCallContext_::makeContext(CallContextType type,
                                      std::shared_ptr<CallTimerSource> timers) {
    Watched w;
    w.context = make_shared_delete_later<TestCallContext>(
        CallEndPoint(loginHashOf(type == CallContextType::Caller ? "bob" : "alice")), nullptr,
        thread_, type, std::move(timers));
    w.recorder = std::make_unique<Recorder>();
    w.recorder->watch(w.context.get());
    // Alice places the calls, bob takes them.
    const Device& own = type == CallContextType::Caller ? alice_ : bob_;
    run(w, [&] {
        w->setKeyAgreementMaterial(intermediateDer_, own.device->privateKeyPem(),
                                   own.certificatePem);
        w->initialize();
        w->markInitialState(true);
    });
    return w;
}

// The definition as the call API hands it over; port, when given, replaces the relay's.
void TestCallContext_::deliver(const Watched& w, CallDefinitionParams d, quint16 port) {
    if (port != 0) d.relayPort = port;
    run(w, [&w, d] {
        w->setUniqueOpaque(d.opaque);
        w->onCallDefinitionsArrived(d);
    });
}

// The other side, spoken by hand: logged in with its definition and its UDP confirmed.
std::unique_ptr<RawRelayClient> TestCallContext_::mediaPeer(const CallDefinitionParams& d,
                                                            quint16* udpPort) {
    auto peer = std::make_unique<RawRelayClient>(d.key, d.iv1, d.iv2);
    if (!peer->connectTo(d.relayPort) || !peer->bindUdp()) return nullptr;
    peer->login(d.loginKey);
    RelayTestFrame frame;
    if (!peer->take(type(RelaySignalType::LoginResult), &frame)) return nullptr;
    QDataStream in(frame.payload);
    in.setVersion(QDataStream::Qt_5_4);
    qint64 result = -1, udpKey = 0;
    qint16 port = 0;
    in >> result >> port >> udpKey;
    *udpPort = quint16(port);
    peer->sendDatagram(u64Bytes(quint64(udpKey)), *udpPort);
    if (result != 0 || !peer->take(type(RelaySignalType::UdpKeyReceived), &frame)) return nullptr;
    return peer;
}

// The relay's first bytes are the clear login with the definition's key; once it is accepted,
// keep-alives go out once a second until the context is taken down.
void TestCallContext_::loginThenKeepAliveUntilDeinitialized() {
    Definitions d;
    QVERIFY(placeCall(&d));
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, clock, tap.get());
    QTRY_VERIFY(tap->raw().size() >= 12);
    QCOMPARE(tap->raw().left(12), loginBytes(d.caller.loginKey));
    QTRY_COMPARE(w.recorder->events, QStringList{QStringLiteral("result 0")});
    QTRY_COMPARE(relay().keyDatagrams(d.caller.callId, CallSide::Caller), 1);
    QCOMPARE(tap->count(type(RelaySignalType::KeepAlive)), 0);

    advance(w, *clock, 1000);
    QTRY_COMPARE(tap->count(type(RelaySignalType::KeepAlive)), 1);
    advance(w, *clock, 3000);
    QTRY_COMPARE(tap->count(type(RelaySignalType::KeepAlive)), 4);
    run(w, [&w] { w->deInitialize(); });
    QTRY_VERIFY(tap->contextClosed());
    advance(w, *clock, 5000);
    QCOMPARE(tap->count(type(RelaySignalType::KeepAlive)), 4);
}

// The relay confirms the second test datagram: no third, no fallback, packets by UDP.
void TestCallContext_::udpTestConfirmedAtTheSecondDatagram() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const quint64 id = d.caller.callId;
    relay().setUdpConfirmationsWithheld(true);
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, clock, tap.get());
    QTRY_COMPARE(relay().keyDatagrams(id, CallSide::Caller), 1);
    QVERIFY(!mediaReady(w));
    QVERIFY(!w->sendVoicePacket("early", 1));

    relay().setUdpConfirmationsWithheld(false);
    advance(w, *clock, CallContext::kUdpTestStepMs);
    QTRY_COMPARE(status(w), UdpTestStatus::Passed);
    QVERIFY(mediaReady(w));
    advance(w, *clock, 5000);
    // Sent from the test's thread: the context sends it on its own, behind any test datagram.
    QVERIFY(w->sendVoicePacket("voice", 1));
    QTRY_COMPARE(relay().taken(id, CallSide::Caller, CallRelay::Path::Udp), 1);
    QCOMPARE(relay().keyDatagrams(id, CallSide::Caller), 2);
    QTRY_VERIFY(tap->count(type(RelaySignalType::KeepAlive)) >= 5);
    QCOMPARE(tap->count(type(RelaySignalType::ForceTcp)), 0);
}

// Eight unconfirmed test datagrams, then ForceTcp; the fallback's key brings TcpKeyReceived and
// voice goes through the fallback. A confirmation after that sends packets by UDP again.
void TestCallContext_::fallbackWhenUdpIsWithheld() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const quint64 id = d.caller.callId;
    quint16 peerUdp = 0;
    auto peer = mediaPeer(d.callee, &peerUdp);
    QVERIFY(peer);
    relay().setUdpConfirmationsWithheld(true);
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, clock, tap.get());
    QTRY_COMPARE(relay().keyDatagrams(id, CallSide::Caller), 1);
    for (int step = 2; step <= CallContext::kUdpTestDatagrams; ++step) {
        advance(w, *clock, CallContext::kUdpTestStepMs);
        QTRY_COMPARE(relay().keyDatagrams(id, CallSide::Caller), step);
    }
    QCOMPARE(tap->count(type(RelaySignalType::ForceTcp)), 0);
    advance(w, *clock, CallContext::kUdpTestStepMs);
    QTRY_COMPARE(tap->count(type(RelaySignalType::ForceTcp)), 1);
    QTRY_VERIFY(mediaReady(w));
    QCOMPARE(status(w), UdpTestStatus::Failed);
    QCOMPARE(relay().keyDatagrams(id, CallSide::Caller), CallContext::kUdpTestDatagrams);

    QVERIFY(w->sendVoicePacket("tone", 0x18005));
    QByteArray got;
    QVERIFY(peer->takeDatagram(&got));
    QCOMPARE(got, QByteArray("\x80\x05tone", 6));
    QCOMPARE(relay().taken(id, CallSide::Caller, CallRelay::Path::Fallback), 1);

    relay().inject(id, CallSide::Caller, type(RelaySignalType::UdpKeyReceived), {});
    QTRY_COMPARE(status(w), UdpTestStatus::Passed);
    QVERIFY(w->sendVoicePacket("next", 6));
    QVERIFY(peer->takeDatagram(&got));
    QCOMPARE(got, QByteArray("\x80\x06next", 6));
    QCOMPARE(relay().taken(id, CallSide::Caller, CallRelay::Path::Udp), 1);
    QCOMPARE(relay().taken(id, CallSide::Caller, CallRelay::Path::Fallback), 1);
}

void TestCallContext_::stopRingingEndsTheCall_data() {
    QTest::addColumn<CallContextType>("side");
    QTest::addColumn<CallState>("state");
    QTest::addColumn<qulonglong>("result");
    QTest::addColumn<CalledPartyReturnCode>("code");
    QTest::addColumn<bool>("silent");
    using C = CalledPartyReturnCode;
    using S = CallState;
    const CallContextType caller = CallContextType::Caller;
    const CallContextType callee = CallContextType::Callee;
    QTest::newRow("ended, caller ringing") << caller << S::Outgoing << 0ULL << C::NoAnswer << false;
    QTest::newRow("ended, callee ringing") << callee << S::Incoming << 0ULL << C::NoError << false;
    QTest::newRow("ended, established") << caller << S::Established << 0ULL << C::NoError << false;
    QTest::newRow("crossing") << caller << S::Outgoing << 0x4000000300000008ULL << C::Busy << true;
    QTest::newRow("answered elsewhere")
        << callee << S::Incoming << 0x4000000700000008ULL << C::NoError << true;
    QTest::newRow("no answer, ringing")
        << caller << S::Outgoing << 0x400000030000000EULL << C::NoAnswer << false;
    QTest::newRow("no answer, callee ringing")
        << callee << S::Incoming << 0x400000070000000EULL << C::NoAnswer << false;
    QTest::newRow("no answer, established")
        << callee << S::Established << 0x400000070000000EULL << C::NoError << false;
    QTest::newRow("no answer, reconnecting")
        << caller << S::Reconnecting << 0x400000030000000EULL << C::NoError << false;
    QTest::newRow("busy") << caller << S::Outgoing << 0x400000030000000FULL << C::Busy << false;
    QTest::newRow("busy elsewhere")
        << callee << S::Incoming << 0x400000070000000FULL << C::Busy << false;
    QTest::newRow("rejected, caller")
        << caller << S::Outgoing << 0x4000000300000010ULL << C::Rejected << false;
    QTest::newRow("rejected elsewhere, caller")
        << caller << S::Outgoing << 0x4000000700000010ULL << C::Rejected << false;
    QTest::newRow("rejected, callee")
        << callee << S::Incoming << 0x4000000700000010ULL << C::NoAnswer << false;
    QTest::newRow("client error") << caller << S::Outgoing << 0x4000000300000011ULL
                                  << C::NetworkError << false;
    QTest::newRow("the front end's own failure")
        << callee << S::Incoming << 0x4000001000000007ULL << C::NetworkError << false;
}

// Every row of the stop-ringing table, for both sides.
void TestCallContext_::stopRingingEndsTheCall() {
    QFETCH(CallContextType, side);
    QFETCH(CallState, state);
    QFETCH(qulonglong, result);
    QFETCH(CalledPartyReturnCode, code);
    QFETCH(bool, silent);
    contexts_.push_back(makeContext(side));
    const Watched& w = contexts_.back();
    run(w, [&w, state] { w->setCallState(state, CalledPartyReturnCode::NoError, true); });
    run(w, [&w, result] { w->onStopRinging(result); });
    QTRY_COMPARE(w.recorder->died, QList<int>{int(code)});
    if (silent) {
        QVERIFY(w.recorder->states.isEmpty());
        QVERIFY(w.recorder->states2.isEmpty());
    } else {
        QCOMPARE(w.recorder->states,
                 (QList<QList<int>>{{int(CallState::NoConnection), int(state), int(code)}}));
    }
}

void TestCallContext_::refusedDefinitions_data() {
    QTest::addColumn<qulonglong>("result");
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("ivSize");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<CalledPartyReturnCode>("code");
    const QList<int> ringingFailed{int(CallState2::RingingFailed), int(CallState2::Connecting),
                                   int(CallError::NetworkError)};
    QTest::addColumn<QList<QList<int>>>("states2");
    QTest::newRow("crossing") << 0x4000000700000008ULL << 32 << 16 << QStringList{"cross", "died"}
                              << CalledPartyReturnCode::Busy << QList<QList<int>>{};
    QTest::newRow("refused start")
        << 0x4000001000000007ULL << 32 << 16 << QStringList{"result 1", "died"}
        << CalledPartyReturnCode::NetworkError << QList<QList<int>>{ringingFailed};
    QTest::newRow("short key") << 0ULL << 31 << 16 << QStringList{"died"}
                               << CalledPartyReturnCode::UnknownError
                               << QList<QList<int>>{ringingFailed};
    QTest::newRow("long IV") << 0ULL << 32 << 17 << QStringList{"died"}
                             << CalledPartyReturnCode::UnknownError
                             << QList<QList<int>>{ringingFailed};
}

// A caller's definition that does not let the call go on: a crossing call dies silently as
// busy after the cross-call signal; a refused start reports Unreachable before its death; a key
// or IV of the wrong size ends the call before anything reads them.
void TestCallContext_::refusedDefinitions() {
    QFETCH(qulonglong, result);
    QFETCH(int, keySize);
    QFETCH(int, ivSize);
    QFETCH(QStringList, events);
    QFETCH(CalledPartyReturnCode, code);
    QFETCH(QList<QList<int>>, states2);
    contexts_.push_back(makeContext(CallContextType::Caller));
    const Watched& w = contexts_.back();
    CallDefinitionParams d;
    d.opaque = 77;
    d.resultCode = result;
    d.callId = 5;
    d.key = QByteArray(keySize, 'k');
    d.iv1 = QByteArray(ivSize, '1');
    d.iv2 = QByteArray(16, '2');
    d.relayHost = QStringLiteral("127.0.0.1");
    d.relayPort = 9;
    // Another request's answer changes nothing.
    CallDefinitionParams other = d;
    other.opaque = 78;
    run(w, [&w, other] {
        w->setUniqueOpaque(77);
        w->onCallDefinitionsArrived(other);
    });
    deliver(w, d);
    QTRY_COMPARE(w.recorder->died, QList<int>{int(code)});
    QCOMPARE(w.recorder->events, events);
    QCOMPARE(w.recorder->states2, states2);
}

// A frame that the relay writes in two parts is handled once whole; two frames in one read are
// both handled; a Reconnect outside Establishing lets the next frame of the read be handled.
void TestCallContext_::framesWholeAcrossReadsAndSeveralInOne() {
    Definitions d;
    QVERIFY(placeCall(&d));
    relay().setSplitWrites(true);
    relay().setUdpConfirmationsWithheld(true);
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, clock, tap.get());
    QTRY_COMPARE(relay().keyDatagrams(d.caller.callId, CallSide::Caller), 1);

    tap->inject(
        {{type(RelaySignalType::UdpKeyReceived), {}}, {type(RelaySignalType::Established), {}}});
    QTRY_COMPARE(w->state(), CallState::Established);
    QCOMPARE(status(w), UdpTestStatus::Passed);

    tap->inject({{type(RelaySignalType::Reconnect), {}}, {type(RelaySignalType::Established), {}}});
    const QList<int> reconnecting{int(CallState::Reconnecting), int(CallState::Established), 0};
    const QList<int> established{int(CallState::Established), int(CallState::Reconnecting), 0};
    QTRY_COMPARE(w.recorder->states.mid(w.recorder->states.size() - 2),
                 (QList<QList<int>>{reconnecting, established}));
    QVERIFY(w->alive());
}

// During key agreement a Reconnect ends the call with NetworkError, and the frames after it in
// the same read are not handled.
void TestCallContext_::reconnectWhileEstablishingEndsTheCall() {
    Definitions d;
    QVERIFY(placeCall(&d));
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.callee);
    contexts_.push_back(makeContext(CallContextType::Callee, clock));
    const Watched& w = contexts_.back();
    run(w, [&w] { w->accept(); });
    QCOMPARE(w->state(), CallState::Establishing);
    deliver(w, d.callee, tap->port());
    QTRY_COMPARE(relay().keyDatagrams(d.callee.callId, CallSide::Callee), 1);
    tap->inject({{type(RelaySignalType::Reconnect), {}}, {type(RelaySignalType::Established), {}}});
    QTRY_COMPARE(w.recorder->died, QList<int>{int(CalledPartyReturnCode::NetworkError)});
    for (const QList<int>& change : w.recorder->states)
        QVERIFY(change.first() != int(CallState::Established));
}

// Voice words and signal packets come only from the relay's address; empty, 1-byte and
// oversized datagrams are dropped and the call goes on; a 1472-byte one is processed.
void TestCallContext_::datagramsOnlyFromTheRelay() {
    Definitions d;
    // The call only rings: the transport's payloads wait for a key agreement never started.
    QVERIFY(placeCall(&d, false));
    const quint64 id = d.caller.callId;
    const Watched& w = start(CallContextType::Caller, d.caller, nullptr);
    QTRY_VERIFY(mediaReady(w));
    const auto lastAck = [&] { return ackOf(relay().lastTaken(id, CallSide::Caller)); };
    const auto answers = [&] { return relay().taken(id, CallSide::Caller, CallRelay::Path::Udp); };

    // A signal packet reaches the transport, which acknowledges it.
    relay().sendDatagram(id, CallSide::Caller, transportDatagram(1, 0, "a"));
    QTRY_COMPARE(answers(), 1);
    QCOMPARE(lastAck(), 1u);

    const QByteArray second = transportDatagram(2, 0, QByteArray(1466, 'b'));
    QCOMPARE(second.size(), CallContext::kMaxDatagram);
    relay().sendDatagram(id, CallSide::Caller, second + 'x');
    relay().sendDatagram(id, CallSide::Caller, QByteArray());
    relay().sendDatagram(id, CallSide::Caller, QByteArray(1, '\0'));
    QUdpSocket stranger;
    QVERIFY(stranger.bind(kLoopback, 0));
    QVERIFY(relay().sideUdpPort(id, CallSide::Caller) != 0);
    stranger.writeDatagram(second, kLoopback, relay().sideUdpPort(id, CallSide::Caller));
    // A repeat of the first is answered at once: had any of those been taken, it would say 2.
    relay().sendDatagram(id, CallSide::Caller, transportDatagram(1, 0, "a"));
    QTRY_COMPARE(answers(), 2);
    QCOMPARE(lastAck(), 1u);
    relay().sendDatagram(id, CallSide::Caller, second);
    QTRY_COMPARE(answers(), 3);
    QCOMPARE(lastAck(), 2u);
    QVERIFY(w->alive());
}

// Two contexts, each with its call's definition, agree on their keys over the relay: the
// caller passes Ringing, ConnectingToCall, Establishing and Established once each, both ask for
// the audio device, and the callee's player plays the caller's tone deciphered with the keys
// agreed.
void TestCallContext_::keysAgreedAndToneCrosses() {
    Definitions d;
    QVERIFY(placeCall(&d));
    start(CallContextType::Caller, d.caller, nullptr);
    contexts_.push_back(makeContext(CallContextType::Callee));
    const Watched& caller = contexts_[0];
    const Watched& callee = contexts_[1];
    run(callee, [&callee] { callee->accept(); });
    deliver(callee, d.callee);
    QTRY_COMPARE_WITH_TIMEOUT(caller->state(), CallState::Established, 15000);
    QTRY_COMPARE(callee->state(), CallState::Established);
    QTRY_COMPARE(caller.recorder->audioRequests, 1);
    QTRY_COMPARE(callee.recorder->audioRequests, 1);
    QList<int> passed;
    for (const QList<int>& change : caller.recorder->states2) passed << change.first();
    using S2 = CallState2;
    QCOMPARE(passed, (QList<int>{int(S2::Ringing), int(S2::ConnectingToCall), int(S2::Establishing),
                                 int(S2::Established)}));

    auto encoder = std::dynamic_pointer_cast<AudioInputProcessorOpusDirect>(caller->audioProc());
    QVERIFY(encoder && encoder->hasVoiceEncryptor());
    SeamAudioDevice microphone(callvoice::tonePcm(440, 50), true);
    SeamAudioDevice speaker;
    QVERIFY(microphone.setInputProcessor(encoder, {}));
    QVERIFY(speaker.setPlayer(callee->audioPlayer(), {}));
    microphone.setActive(true, true);
    speaker.setActive(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(speaker.played().size() >= 160 * 320, 30000);
    microphone.setActive(false, true);
    speaker.setActive(false, true);
    const QVector<qint16> voice = speaker.played().mid(60 * 320, 90 * 320);
    const ToneDetector::Result tone = ToneDetector::strongest(voice, {440, 1000});
    QCOMPARE(tone.frequency, 440.0);
    QVERIFY2(tone.margin > 10, qPrintable(QString::number(tone.margin)));
}

// Voice datagrams forged from the relay's address, 11 before the caller's first frame (numbers
// of the band that arms the frame-number rebuild) and 2 mid-call (numbers half a zone and a
// zone on): the callee plays the caller's tone all through.
void TestCallContext_::forgedVoiceFromTheRelayLeavesTheToneAlone() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const quint64 id = d.caller.callId;
    start(CallContextType::Caller, d.caller, nullptr);
    contexts_.push_back(makeContext(CallContextType::Callee));
    const Watched& caller = contexts_[0];
    const Watched& callee = contexts_[1];
    run(callee, [&callee] { callee->accept(); });
    deliver(callee, d.callee);
    QTRY_COMPARE_WITH_TIMEOUT(caller->state(), CallState::Established, 15000);
    QTRY_COMPARE(callee->state(), CallState::Established);
    const auto forge = [&](quint16 wire) {
        QByteArray datagram(2, Qt::Uninitialized);
        qToBigEndian<quint16>(quint16(0x8000 | (wire & 0x7FFF)), datagram.data());
        for (int i = 0; i < 60; ++i) datagram.append(char(QRandomGenerator::global()->generate()));
        // From the relay's own socket, so in order with the voice it passes on.
        relay().sendDatagram(id, CallSide::Callee, datagram);
    };
    for (quint16 wire = 32001; wire <= 32011; ++wire) forge(wire);

    auto encoder = std::dynamic_pointer_cast<AudioInputProcessorOpusDirect>(caller->audioProc());
    QVERIFY(encoder);
    SeamAudioDevice microphone(callvoice::tonePcm(440, 50), true);
    SeamAudioDevice speaker;
    QVERIFY(microphone.setInputProcessor(encoder, {}));
    QVERIFY(speaker.setPlayer(callee->audioPlayer(), {}));
    microphone.setActive(true, true);
    speaker.setActive(true, true);
    QTRY_VERIFY_WITH_TIMEOUT(speaker.played().size() >= 110 * 320, 30000);
    const unsigned now = encoder->packetNumber();
    forge(quint16(now + 16000));
    forge(quint16(now + 32000));
    QTRY_VERIFY_WITH_TIMEOUT(speaker.played().size() >= 260 * 320, 30000);
    microphone.setActive(false, true);
    speaker.setActive(false, true);
    const QVector<qint16> played = speaker.played();
    for (int from = 60; from + 50 <= 260; from += 50) {
        const ToneDetector::Result tone =
            ToneDetector::strongest(played.mid(from * 320, 50 * 320), {440, 1000});
        QVERIFY2(tone.frequency == 440.0 && tone.margin > 10,
                 qPrintable(QStringLiteral("frames %1 on: %2 Hz, margin %3")
                                .arg(from)
                                .arg(tone.frequency)
                                .arg(tone.margin)));
    }
}

// Established, the context offers its own hosts and the relay tells the peer; the relay's
// DirectCallHosts makes the context's link, which probes the addresses given and, once a path
// answers, carries the call's packets instead of the relay.
void TestCallContext_::directLinkFromTheRelaysHosts() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const quint64 id = d.caller.callId;
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, nullptr, tap.get());
    QTRY_VERIFY(mediaReady(w));
    quint16 peerUdp = 0;
    auto peer = mediaPeer(d.callee, &peerUdp);
    QVERIFY(peer);

    // Both are on the relay: its ReadyForCall has come before the test's frame.
    QTRY_COMPARE(w->state(), CallState::Establishing);
    bool hasOwnAddress = false;
    for (const QHostAddress& a : QNetworkInterface::allAddresses())
        hasOwnAddress |= a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback();
    tap->inject({{type(RelaySignalType::Established), {}}});
    QTRY_COMPARE(w->state(), CallState::Established);
    if (hasOwnAddress) {
        QTRY_COMPARE(tap->count(type(RelaySignalType::OwnHosts)), 1);
        RelayTestFrame hosts;
        QVERIFY(peer->take(type(RelaySignalType::DirectCallHosts), &hosts));
        const auto read = nuvaro::standin::readOwnHosts(hosts.payload);
        QVERIFY(read);
        QCOMPARE(read->local, kLoopback);
        QVERIFY(read->port != 0);
    }

    QUdpSocket other;
    QVERIFY(other.bind(kLoopback, 0));
    relay().inject(id, CallSide::Caller, type(RelaySignalType::DirectCallHosts),
                   nuvaro::standin::writeDirectCallHosts(kLoopback, kLoopback, other.localPort()));
    QList<QByteArray> probes;
    QHostAddress from;
    quint16 linkPort = 0;
    while (probes.size() < 2 && other.waitForReadyRead(5000)) {
        while (other.hasPendingDatagrams()) {
            QByteArray datagram(int(other.pendingDatagramSize()), '\0');
            other.readDatagram(datagram.data(), datagram.size(), &from, &linkPort);
            probes << datagram;
        }
    }
    QVERIFY(probes.size() >= 2);
    QCOMPARE(probes.mid(0, 2), (QList<QByteArray>{probeCode(0x4803), probeCode(0x4801)}));

    const auto linkState = [&](int* confirmations = nullptr) {
        DirectLinkState state = DirectLinkState::Testing;
        run(w, [&] {
            if (!w->directConnection()) return;
            state = w->directConnection()->state();
            if (confirmations) *confirmations = w->directConnection()->confirmations();
        });
        return state;
    };
    // A third socket's probe and answer choose nothing; the peer's answer after it counts alone.
    QUdpSocket third;
    QVERIFY(third.bind(kLoopback, 0));
    third.writeDatagram(probeCode(0x4803) + probeCode(0x4804), kLoopback, linkPort);
    other.writeDatagram(probeCode(0x4804), kLoopback, linkPort);
    int confirmations = 0;
    QTRY_VERIFY((linkState(&confirmations), confirmations & DirectConnection::PublicReplyReceived));
    QCOMPARE(linkState(&confirmations), DirectLinkState::Testing);
    QCOMPARE(confirmations, int(DirectConnection::PublicReplyReceived));

    // The peer answers on the public path: the link takes it and the call's packets follow.
    other.writeDatagram(probeCode(0x4803), kLoopback, linkPort);
    QTRY_COMPARE(linkState(), DirectLinkState::PublicEstablished);
    const int viaRelay = relay().taken(id, CallSide::Caller, CallRelay::Path::Udp);
    QVERIFY(w->sendVoicePacket("direct", 7));
    bool heard = false;
    const auto listen = [&] {
        while (other.hasPendingDatagrams()) {
            QByteArray datagram(int(other.pendingDatagramSize()), '\0');
            other.readDatagram(datagram.data(), datagram.size());
            heard |= datagram == QByteArray(
                                     "\x80\x07"
                                     "direct",
                                     8);
        }
        return heard;
    };
    QTRY_VERIFY(listen());
    QCOMPARE(relay().taken(id, CallSide::Caller, CallRelay::Path::Udp), viaRelay);

    // Hosts named once the path is chosen get nothing: the call stays where it is.
    QUdpSocket elsewhere;
    QVERIFY(elsewhere.bind(QHostAddress(QStringLiteral("127.0.0.2")), 0));
    const auto hostsRead = [] {
        QMutexLocker locker(&logLock);
        return logLines.filter(QStringLiteral("processDirectCallHosts 127.0.0.2")).size();
    };
    relay().inject(id, CallSide::Caller, type(RelaySignalType::DirectCallHosts),
                   nuvaro::standin::writeDirectCallHosts(
                       elsewhere.localAddress(), elsewhere.localAddress(), elsewhere.localPort()));
    QTRY_COMPARE(hostsRead(), 1);
    heard = false;
    QVERIFY(w->sendVoicePacket("direct", 7));
    QTRY_VERIFY(listen());
    QCOMPARE(linkState(), DirectLinkState::PublicEstablished);
    QVERIFY(!elsewhere.hasPendingDatagrams());
}

// The relay hands the callee a certificate of a third account: the callee's call ends with
// EncryptionFailed before any key agreement message leaves; the caller's ends with the callee's
// Bye (the relay's stop-ringing) or else at its watchdog; no voice key is set up on either side.
void TestCallContext_::peerCertificateOfAnotherAccount() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const quint64 id = d.caller.callId;
    relay().setReadyForCallCertificate(CallSide::Callee, carol_.certificatePem);
    auto clock = std::make_shared<ManualCallTimerSource>();
    const Watched& caller = start(CallContextType::Caller, d.caller, clock);
    contexts_.push_back(makeContext(CallContextType::Callee));
    const Watched& callee = contexts_.back();
    run(callee, [&callee] { callee->accept(); });
    deliver(callee, d.callee);
    QTRY_COMPARE(callee.recorder->died, QList<int>{int(CalledPartyReturnCode::EncryptionFailed)});
    QCOMPARE(relay().taken(id, CallSide::Callee, CallRelay::Path::Udp), 0);
    advance(caller, *clock, DirectConnectionEncryptionEstablisher::kHelloWatchdogMs);
    QTRY_COMPARE(caller.recorder->died.size(), 1);
    QVERIFY(caller.recorder->died.first() == int(CalledPartyReturnCode::NoError) ||
            caller.recorder->died.first() == int(CalledPartyReturnCode::EncryptionFailed));
    for (const Watched* w : {&caller, &callee}) {
        auto encoder = std::dynamic_pointer_cast<AudioInputProcessorOpusDirect>((*w)->audioProc());
        QVERIFY(!encoder || !encoder->hasVoiceEncryptor());
        QCOMPARE(w->recorder->audioRequests, 0);
    }
}

// An established call whose signal channel the relay drops goes Reconnecting, logs in again and
// is Established when the relay says so, while the other side stays Established; going offline
// closes the channel and coming back online restores the call the same way.
void TestCallContext_::reconnectsAfterChannelLossAndOffline() {
    Definitions d;
    QVERIFY(placeCall(&d));
    const Watched& caller = start(CallContextType::Caller, d.caller, nullptr);
    contexts_.push_back(makeContext(CallContextType::Callee));
    const Watched& callee = contexts_.back();
    run(callee, [&callee] { callee->accept(); });
    deliver(callee, d.callee);
    QTRY_COMPARE_WITH_TIMEOUT(caller->state(), CallState::Established, 15000);
    QTRY_COMPARE(callee->state(), CallState::Established);
    const auto states = [&caller] {
        QList<int> out;
        for (const QList<int>& change : caller.recorder->states) out << change.first();
        return out;
    };
    // The state reads at once; its announcement is queued to this thread.
    QTRY_VERIFY(!states().isEmpty() && states().last() == int(CallState::Established));
    const QList<int> before = states();

    relay().dropChannel(d.caller.callId, CallSide::Caller);
    QTRY_COMPARE(caller->state(), CallState::Reconnecting);
    QTRY_COMPARE_WITH_TIMEOUT(caller->state(), CallState::Established, 10000);
    QVERIFY(mediaReady(caller));

    const auto online = [](bool on) {
        return std::make_shared<State>(on ? State::mask(State::Online) : 0,
                                       on ? 0 : State::mask(State::Online));
    };
    run(caller, [&] { caller->onStateChanged(online(false)); });
    QCOMPARE(caller->state(), CallState::Reconnecting);
    run(caller, [&] { caller->onStateChanged(online(true)); });
    QTRY_COMPARE_WITH_TIMEOUT(caller->state(), CallState::Established, 10000);
    // The state reads at once; its announcement is queued to this thread.
    QTRY_COMPARE(states().mid(before.size()),
             (QList<int>{int(CallState::Reconnecting), int(CallState::Established),
                         int(CallState::Reconnecting), int(CallState::Established)}));
    QCOMPARE(callee->state(), CallState::Established);
    QVERIFY(callee.recorder->states.last().first() == int(CallState::Established));
}

// With the relay unreachable a reconnect tries once a second and gives up with NetworkError on
// its twenty-ninth round.
void TestCallContext_::reconnectGivesUpAtItsRound() {
    Definitions d;
    QVERIFY(placeCall(&d, false));
    auto clock = std::make_shared<ManualCallTimerSource>();
    const auto tap = tapOf(d.caller);
    const Watched& w = start(CallContextType::Caller, d.caller, clock, tap.get());
    QTRY_COMPARE(relay().keyDatagrams(d.caller.callId, CallSide::Caller), 1);
    tap->inject({{type(RelaySignalType::Established), {}}});
    QTRY_COMPARE(w->state(), CallState::Established);
    tap->refuse();
    relay().dropChannel(d.caller.callId, CallSide::Caller);
    QTRY_COMPARE(w->state(), CallState::Reconnecting);
    for (int round = 1; round <= CallContext::kReconnectRounds; ++round)
        advance(w, *clock, CallContext::kReconnectRoundMs);
    QVERIFY(w->alive());
    advance(w, *clock, CallContext::kReconnectRoundMs);
    QTRY_COMPARE(w.recorder->died, QList<int>{int(CalledPartyReturnCode::NetworkError)});
}

// Going offline during the key agreement ends the call with NetworkError.
void TestCallContext_::offlineWhileEstablishingEndsTheCall() {
    contexts_.push_back(makeContext(CallContextType::Callee));
    const Watched& w = contexts_.back();
    run(w, [&w] {
        w->accept();
        w->onStateChanged(std::make_shared<State>(0, State::mask(State::Online)));
    });
    QTRY_COMPARE(w.recorder->died, QList<int>{int(CalledPartyReturnCode::NetworkError)});
}

// Key material of another size than 192 bytes (a peer that asked for version 0 gives none) sets
// up no cipher and ends the call with EncryptionFailed.
void TestCallContext_::shortKeyMaterialEndsTheCall() {
    contexts_.push_back(makeContext(CallContextType::Caller));
    const Watched& w = contexts_.back();
    run(w, [&w] {
        QMetaObject::invokeMethod(w.context.get(), "onConnectionEstablised", Qt::DirectConnection,
                                  Q_ARG(qulonglong, 5), Q_ARG(QByteArray, QByteArray(96, 'k')),
                                  Q_ARG(ushort, 0));
    });
    QTRY_COMPARE(w.recorder->died, QList<int>{int(CalledPartyReturnCode::EncryptionFailed)});
    auto encoder = std::dynamic_pointer_cast<AudioInputProcessorOpusDirect>(w->audioProc());
    QVERIFY(encoder && !encoder->hasVoiceEncryptor());
    QCOMPARE(w.recorder->audioRequests, 0);
}

// The core stops its threads within the second a context that just died keeps itself for: the
// context is still deinitialised and put down on its thread while that thread can run it, not
// in the middle of the thread's teardown.
void TestCallContext_::deathJustBeforeItsThreadEnds() {
    auto pool = std::make_unique<CoreThreadPool>();
    std::shared_ptr<CoreThread> thread = pool->thread(CoreThreadPool::DirectConnectionThread);
    auto context = make_shared_delete_later<TestCallContext>(
        CallEndPoint(loginHashOf("bob")), nullptr, thread, CallContextType::Caller, nullptr);
    // The context cuts its own connections as it dies; a child of it tells when it goes.
    std::atomic<int> wentWithADispatcher{-1};
    postSyncCall(context.get(), std::function<void()>([&context, &wentWithADispatcher] {
        QObject::connect(new QObject(context.get()), &QObject::destroyed, [&wentWithADispatcher] {
            wentWithADispatcher.store(QAbstractEventDispatcher::instance() != nullptr ? 1 : 0);
        });
        context->initialize();
        context->markInitialState(true);
        context->die(CalledPartyReturnCode::NoError);
    }));
    context.reset();
    thread.reset();
    pool.reset();
    QCOMPARE(wentWithADispatcher.load(), 1);
}

QTEST_GUILESS_MAIN(TestCallContext_)
#include "tst_callcontext.moc"
