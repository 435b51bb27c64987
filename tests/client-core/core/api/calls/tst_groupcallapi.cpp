#include <QtTest>

#include "accountviewstub.h"
#include "callapiside.h"
#include "core/api/calls/groupcallapi.h"
#include "core/api/calls/groupcallcontext.h"
#include "core/api/calls/groupcallinitiatorcontext.h"
#include "core/components/state.h"
#include "core/utils/x509utils.h"
#include "grouprelaytestsupport.h"
#include "standin/frontendchats.h"
#include "standin/relay/callrelay.h"
#include "tonedetector.h"

// Three front-end connections of this process, signed in as three accounts of the stand-in that
// share a group chat, each with a group call API on threads of its own and a seam audio device
// fed with its own tone: group calls are started, announced, joined and ended through the APIs,
// the stand-in's front end and its group relay; the test stands in for the call model, which
// marks each new context's first state and gives the audio device on request.

using namespace CoreApi;
using namespace nettest;

namespace {

using grouprelay::hashOf;
using grouprelay::LogCapture;

constexpr quint64 kNotOnline = 0x4000001000000011ULL;
constexpr quint64 kRefused = 0x4000000800000002ULL;
constexpr quint16 kStartGroupCall = 0x0B20;
constexpr quint16 kRequestKey = 0x0B26;
constexpr quint16 kServerKeys = 0x0B27;
constexpr quint16 kMemberConnected = 0x0B22;
constexpr quint16 kInitiatorNotify = 0x0B29;
constexpr quint16 kGroupCallEnd = 0x0B28;
constexpr quint16 kKeyRequestToHolder = 0x0B25;
constexpr quint16 kKeyForRequester = 0x8B25;
constexpr quint16 kKeyAnswer = 0x8B26;

// A device with an EC login key and an RSA message key, both certified by the stand-in.
struct Device {
    DeviceKeys login;
    QByteArray messageKeyPem;
    QByteArray messageCertificatePem;
};

Device issueDevice(Standin& standin, const QString& login, quint64 deviceHash) {
    Device device;
    QByteArray loginRequest, messageRequest;
    generateECKeyAndCertReq(deviceHash, "Test Device", device.login.privateKeyPem, loginRequest);
    generateRSAKeyAndCertReq(deviceHash, "Test Device", device.messageKeyPem, messageRequest);
    quint64 requestId = 0;
    if (standin.control().storeCertificateRequests(hashOf(login), deviceHash, loginRequest,
                                                   messageRequest, &requestId) != 0)
        return {};
    const auto pair =
        standin.control().issueRequestedCertificates(hashOf(login), deviceHash, requestId);
    device.login.deviceHash = deviceHash;
    device.login.certificatePem = pair.loginCertificatePem;
    device.messageCertificatePem = pair.encryptionCertificatePem;
    return device;
}

class Account : public AccountViewStub {
public:
    Account(const QString& login, const Device& device) : login_(login), device_(device) {}
    QString currentCredOrigin() override { return login_; }
    QByteArray certificate() override { return device_.login.certificatePem; }
    QByteArray privateKey() override { return device_.login.privateKeyPem; }
    QByteArray messageDecryptionKey() override { return device_.messageKeyPem; }

private:
    QString login_;
    Device device_;
};

// The group chats' members as the members' own devices know them, by server id.
class MembersBook {
public:
    void set(qint64 groupId, const QList<QByteArray>& hashes) {
        QMutexLocker locker(&lock_);
        members_[groupId] = hashes;
    }
    QList<QByteArray> of(qint64 groupId) {
        QMutexLocker locker(&lock_);
        return members_.value(groupId);
    }

private:
    QMutex lock_;
    QHash<qint64, QList<QByteArray>> members_;
};

MembersBook& membersBook() {
    static MembersBook book;
    return book;
}

std::shared_ptr<CoreApi::State> onlineState(bool on) {
    using S = CoreApi::State;
    return std::make_shared<S>(on ? S::mask(S::Online) : 0, on ? 0 : S::mask(S::Online));
}

// One member: its connection and group call API on threads of its own, and what the API said.
class Side : public callapitest::Side {
public:
    Side(const QString& login, const Device& device, double tone,
         std::shared_ptr<CallTimerSource> timers = nullptr)
        : callapitest::Side(tone) {
        client.loginByCertificate(login, device.login);
        groupApi = std::make_shared<GroupCallApi>(
            thread(CoreThreadPool::CoreExecutionThread),
            thread(CoreThreadPool::DirectConnectionThread), client.connection,
            std::make_shared<Account>(login, device), client.dispatcher, std::move(timers));
        groupApi->setObjectName(login + QStringLiteral("_GroupCallAPI"));
        groupApi->setMembersOf([](qint64 groupId) { return membersBook().of(groupId); });
        adoptApi(groupApi);
        GroupCallApi* api = groupApi.get();
        connect(api, &GroupCallApiInterface::callbackWeAreGroupCallInitiator, this,
                [this](qlonglong groupId, QDateTime) { initiatorOf << groupId; });
        connect(api, &GroupCallApiInterface::callbackGroupCallActiveMembers, this,
                [this](qlonglong groupId, QList<QByteArray> hashes) {
                    members << qMakePair(groupId, hashes);
                });
        connect(api, &GroupCallApiInterface::callbackGroupCallEnded, this,
                [this](qlonglong groupId) { ended << groupId; });
    }
    // Before the lists below go: the base's teardown still handles what was queued for them.
    ~Side() override {
        groupApi.reset();
        tearDown();
    }

    CallState state(int i = 0) {
        CallContextPtr c = context(i);
        return c ? c->state() : CallState::NoConnection;
    }
    void startCall(qint64 groupId) {
        QMetaObject::invokeMethod(api.get(), "startNewVoiceCall", Qt::QueuedConnection,
                                  Q_ARG(CallEndPoint, CallEndPoint(groupId)));
    }
    // The next this many frames the speaker plays.
    QVector<qint16> heard(int frames) {
        const int start = speaker.played().size();
        if (!QTest::qWaitFor([&] { return speaker.played().size() >= start + frames * 320; },
                             30000))
            return {};
        return speaker.played().mid(start, frames * 320);
    }

    std::shared_ptr<GroupCallApi> groupApi;
    QList<qlonglong> initiatorOf;
    QList<qlonglong> ended;
    QList<QPair<qlonglong, QList<QByteArray>>> members;
};

const QStringList kLogins{"alice", "bob", "carol"};
const QList<double> kTones{440, 700, 1000};

}  // namespace

class TestGroupCallApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void everyoneHearsTheOtherTwo();
    void ownDeviceDoesNotEstablishAndJoinCodeFetchesKey();
    void keyWrappedOnlyForTheRequestersCertificate();
    void serverKeysEndTheCall_data();
    void serverKeysEndTheCall();
    void reconnectKeepsKeyAndRelay();
    void unansweredCallEndsAtItsLimit();
    void membersAnswersReachTheirRequests();
    void keyWrappedOnlyForMembers();
    void keyTakenOnlyAsTheAnswerToItsRequest();
    void lateJoinerHearsAndIsHeard();
    void memberConnectedBeforeTheInitiatorNotice();
    void keyReachesAMemberWithTheClockBehind();

private:
    quint64 sessionOf(const QString& login) {
        for (const auto& session : standin_->server.sessions())
            if (session.loginHash == hashOf(login)) return session.id;
        return 0;
    }
    // Each of the three hears the other two, and not itself.
    void everyoneHearsEveryone();
    // A starts a call in the group; B and C accept it; all three Established.
    bool establishAll();
    bool accept(Side* side);

    std::unique_ptr<Standin> standin_;
    QList<Device> devices_;
    std::vector<std::unique_ptr<Side>> sides_;
    qint64 groupId_ = 0;
    Side* a() { return sides_[0].get(); }
    Side* b() { return sides_[1].get(); }
    Side* c() { return sides_[2].get(); }
};

void TestGroupCallApi::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\nstandin.*=false"));
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (int i = 0; i < kLogins.size(); ++i) {
        QCOMPARE(standin_->control().createAccount(kLogins[i], "pass phrase"),
                 nuvaro::standin::ControlResult::Ok);
        devices_ << issueDevice(*standin_, kLogins[i], 0xA100 + quint64(i));
        QVERIFY(!devices_.last().messageCertificatePem.isEmpty());
    }
}

void TestGroupCallApi::init() {
    standin_->server.clearLog();
    // A chat of its own for each test, so that no other test's call runs in it.
    groupId_ = standin_->server.chats().createGroupChat(
        hashOf("alice"), "Crew", {{hashOf("bob"), "B"}, {hashOf("carol"), "C"}});
    QVERIFY(groupId_ != 0);
    membersBook().set(groupId_, {hashOf("alice"), hashOf("bob"), hashOf("carol")});
    for (int i = 0; i < kLogins.size(); ++i)
        sides_.push_back(std::make_unique<Side>(kLogins[i], devices_[i], kTones[i]));
    for (auto& side : sides_) QVERIFY(side->start());
}

void TestGroupCallApi::cleanup() {
    standin_->server.setKeyRequestCertificate({});
    for (auto& side : sides_) side->hangUpAll();
    sides_.clear();
    standin_->control().setClockOffset(0);
}

bool TestGroupCallApi::accept(Side* side) {
    if (!QTest::qWaitFor([side] { return side->events.count("incoming") == 1; }, 15000))
        return false;
    side->onContext(0, [](CallContextInterface& c) { c.accept(); });
    return true;
}

bool TestGroupCallApi::establishAll() {
    a()->startCall(groupId_);
    if (!accept(b()) || !accept(c())) return false;
    return QTest::qWaitFor(
        [this] {
            return a()->state() == CallState::Established &&
                   b()->state() == CallState::Established && c()->state() == CallState::Established;
        },
        20000);
}

// A starts the call and owns a fresh key; B and C are told of it, accept, ask once each for the
// key, which A wraps for each as long as its RSA modulus; everyone gets Established and hears
// the other two. The relay saw B's and C's first frames numbered apart and not from 0.
void TestGroupCallApi::everyoneHearsTheOtherTwo() {
    a()->startCall(groupId_);
    QTRY_COMPARE(a()->startResults, QList<int>{int(StartNewCallResult::Ok)});
    QTRY_COMPARE(a()->initiatorOf, QList<qlonglong>{groupId_});
    for (Side* side : {b(), c()}) {
        QTRY_COMPARE(side->events, (QStringList{"created", "incoming"}));
        QCOMPARE(side->incomingEndPoint.groupChatServerId(), groupId_);
        QVERIFY(side->incomingId != 0);
        QCOMPARE(side->incomingId, a()->callId());
    }
    QCOMPARE(a()->state(), CallState::Establishing);
    QVERIFY(accept(b()));
    QTRY_COMPARE_WITH_TIMEOUT(b()->state(), CallState::Established, 15000);
    QTRY_COMPARE(a()->state(), CallState::Established);
    QVERIFY(accept(c()));
    QTRY_COMPARE_WITH_TIMEOUT(c()->state(), CallState::Established, 15000);

    // One key request each, answered with a ciphertext of the 2048-bit modulus's length.
    QCOMPARE(standin_->received(kRequestKey).size(), 2);
    const auto answers = standin_->received(0x8B25);
    QCOMPARE(answers.size(), 2);
    for (const auto& answer : answers) {
        QDataStream in(answer.payload);
        qint64 callId = 0, device = 0;
        QByteArray requester, wrapped;
        in >> callId >> requester >> device >> wrapped;
        QCOMPARE(quint64(callId), a()->callId());
        QCOMPARE(wrapped.size(), 256);
    }

    const quint64 callId = a()->callId();
    auto& relay = standin_->server.relay();
    QTRY_VERIFY(relay.firstGroupNumber(callId, hashOf("bob")) &&
                relay.firstGroupNumber(callId, hashOf("carol")));
    const quint32 fromBob = *relay.firstGroupNumber(callId, hashOf("bob"));
    const quint32 fromCarol = *relay.firstGroupNumber(callId, hashOf("carol"));
    QVERIFY(fromBob != 0 && fromCarol != 0);
    QVERIFY(fromBob != fromCarol);

    everyoneHearsEveryone();
    if (QTest::currentTestFailed()) return;

    // Server keys of another call, even failed ones, change nothing.
    GroupCallServerKeysParams other;
    other.groupCallId = callId + 1000;
    other.resultCode = kNotOnline;
    QMetaObject::invokeMethod(a()->client.connection.get(), "callbackGroupCallServerKeys",
                              Qt::QueuedConnection, Q_ARG(GroupCallServerKeysParams, other));
    a()->onContext(0, [](CallContextInterface&) {});
    QVERIFY(a()->context()->alive());
    QCOMPARE(a()->state(), CallState::Established);
}

// A member connecting under A's own login (another device of A) leaves A's call Establishing.
// A device whose start is answered with the running-call code is no key owner: it asks for the
// key like a joining device and gets Established once its tunnel is up, while its context of the
// same call that nobody accepted stays out of it.
void TestGroupCallApi::ownDeviceDoesNotEstablishAndJoinCodeFetchesKey() {
    a()->startCall(groupId_);
    QTRY_VERIFY(a()->callId() != 0);
    QTRY_COMPARE(a()->state(), CallState::Establishing);
    const quint64 callId = a()->callId();
    quint64 aliceSession = 0;
    for (const auto& session : standin_->server.sessions())
        if (session.loginHash == hashOf("alice")) aliceSession = session.id;
    QVERIFY(aliceSession != 0);
    QByteArray joined;
    QDataStream(&joined, QIODevice::WriteOnly) << qint64(callId) << groupId_ << hashOf("alice");
    standin_->server.pushFrame(aliceSession, kMemberConnected, joined);
    // A members request after it: its answer comes after the push was handled.
    QMetaObject::invokeMethod(a()->api.get(), "getGroupCallMembers", Qt::QueuedConnection,
                              Q_ARG(quint64, callId), Q_ARG(qint64, groupId_));
    QTRY_COMPARE(a()->members.size(), 1);
    a()->onContext(0, [](CallContextInterface&) {});
    QCOMPARE(a()->state(), CallState::Establishing);

    // B starts into the running call: the server says so, and tells B's device the call's id.
    standin_->server.setNextCallResult(kStartGroupCall, 0x4000000800000005ULL);
    b()->startCall(groupId_);
    QTRY_VERIFY(b()->contextCount() >= 2);
    QTRY_VERIFY(b()->startResults == QList<int>{int(StartNewCallResult::Ok)});
    quint64 bobSession = 0;
    for (const auto& session : standin_->server.sessions())
        if (session.loginHash == hashOf("bob")) bobSession = session.id;
    QByteArray started;
    QDataStream(&started, QIODevice::WriteOnly) << qint64(callId) << groupId_ << qint64(0);
    standin_->server.pushFrame(bobSession, kInitiatorNotify, started);
    // The initiator context of B is the one that was created second.
    QTRY_COMPARE_WITH_TIMEOUT(b()->state(1), CallState::Established, 15000);
    QVERIFY(b()->initiatorOf.isEmpty());
    QCOMPARE(standin_->received(kRequestKey).size(), 1);
    // B's announced context of the same call, never accepted, took none of the answers.
    QCOMPARE(b()->state(0), CallState::Incoming);
    QTRY_COMPARE(a()->state(), CallState::Established);
}

// A key request that names another account's certificate gets no key and a warning at A; the
// requester's call ends when the front end gives up waiting.
void TestGroupCallApi::keyWrappedOnlyForTheRequestersCertificate() {
    standin_->server.setKeyRequestCertificate(devices_[2].messageCertificatePem);
    LogCapture log;
    QLoggingCategory::setFilterRules(
        QStringLiteral("c.*=false\nc.calls.ap.warning=true\n"
                       "standin.*=false"));
    a()->startCall(groupId_);
    QVERIFY(accept(b()));
    QTRY_COMPARE(standin_->received(kRequestKey).size(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(b()->died, QList<int>{int(CalledPartyReturnCode::UnknownError)},
                              15000);
    QCOMPARE(standin_->received(0x8B25).size(), 0);
    QCOMPARE(log.count(QStringLiteral("not of the requester")), 1);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\nstandin.*=false"));
}

void TestGroupCallApi::serverKeysEndTheCall_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<int>("died");
    QTest::newRow("not online") << kNotOnline << int(CalledPartyReturnCode::NetworkError);
    QTest::newRow("refused") << kRefused << int(CalledPartyReturnCode::UnknownError);
}

// Server keys answered with an error end the call: not online with NetworkError, anything else
// with UnknownError.
void TestGroupCallApi::serverKeysEndTheCall() {
    QFETCH(quint64, code);
    QFETCH(int, died);
    standin_->server.setNextCallResult(kServerKeys, code);
    a()->startCall(groupId_);
    QTRY_COMPARE_WITH_TIMEOUT(a()->died, QList<int>{died}, 15000);
}

// B going offline while Established reconnects with the same key and relay parameters once
// online again, asking nothing of the server.
void TestGroupCallApi::reconnectKeepsKeyAndRelay() {
    QVERIFY(establishAll());
    const int keyRequests = standin_->received(kRequestKey).size();
    const int serverKeys = standin_->received(kServerKeys).size();
    b()->onContext(0, [](CallContextInterface& c) { c.onStateChanged(onlineState(true)); });
    b()->onContext(0, [](CallContextInterface& c) { c.onStateChanged(onlineState(false)); });
    QCOMPARE(b()->state(), CallState::Reconnecting);
    b()->onContext(0, [](CallContextInterface& c) { c.onStateChanged(onlineState(true)); });
    QTRY_COMPARE_WITH_TIMEOUT(b()->state(), CallState::Established, 15000);
    QCOMPARE(standin_->received(kRequestKey).size(), keyRequests);
    QCOMPARE(standin_->received(kServerKeys).size(), serverKeys);
    // Voice flows again, under the same key: A hears B's tone.
    const QVector<qint16> voice = a()->heard(100);
    QVERIFY(ToneDetector::power(voice, kTones[1]) > 10 * ToneDetector::power(voice, kTones[0]));
    QVERIFY(b()->died.isEmpty());
}

// An incoming call nobody answers ends with NoError at its limit; an accepted one does not; an
// end notice for the group ends a call whatever call id it names.
void TestGroupCallApi::unansweredCallEndsAtItsLimit() {
    auto bobClock = std::make_shared<ManualCallTimerSource>();
    auto carolClock = std::make_shared<ManualCallTimerSource>();
    sides_[1] = std::make_unique<Side>("bob", devices_[1], kTones[1], bobClock);
    sides_[2] = std::make_unique<Side>("carol", devices_[2], kTones[2], carolClock);
    QVERIFY(b()->start());
    QVERIFY(c()->start());
    a()->startCall(groupId_);
    QTRY_COMPARE(b()->events, (QStringList{"created", "incoming"}));
    QTRY_COMPARE(c()->events, (QStringList{"created", "incoming"}));
    // Carol's clock runs her relay tunnel's deadlines too, which passing the limit while her
    // tunnel is being set up would end her call on: it passes in the same turn of her thread as
    // she accepts, before the server's keys can start her tunnel.
    c()->onContext(0, [carolClock](CallContextInterface& c) {
        c.accept();
        carolClock->advance(GroupCallContext::kIncomingLimitMs);
    });
    const auto pass = [](Side* side, const std::shared_ptr<ManualCallTimerSource>& clock,
                         qint64 ms) {
        side->onContext(0, [clock, ms](CallContextInterface&) { clock->advance(ms); });
    };
    pass(b(), bobClock, GroupCallContext::kIncomingLimitMs - 1);
    b()->onContext(0, [](CallContextInterface&) {});
    QCOMPARE(b()->state(), CallState::Incoming);
    pass(b(), bobClock, 1);
    QTRY_COMPARE(b()->died, QList<int>{int(CalledPartyReturnCode::NoError)});
    c()->onContext(0, [](CallContextInterface&) {});
    QVERIFY2(c()->died.isEmpty(), qPrintable(QStringLiteral("carol's call ended with %1")
                                                 .arg(c()->died.value(0))));

    quint64 carolSession = 0;
    for (const auto& session : standin_->server.sessions())
        if (session.loginHash == hashOf("carol")) carolSession = session.id;
    QByteArray end;
    QDataStream(&end, QIODevice::WriteOnly) << qint64(0x5eed) << groupId_;
    standin_->server.pushFrame(carolSession, kGroupCallEnd, end);
    QTRY_COMPARE(c()->died, QList<int>{int(CalledPartyReturnCode::NoError)});
    QTRY_COMPARE(c()->ended, QList<qlonglong>{groupId_});
}

// Two members requests in flight are answered each with its own group id; an answer with an
// opaque nobody asked under emits nothing.
void TestGroupCallApi::membersAnswersReachTheirRequests() {
    QVERIFY(establishAll());
    const quint64 callId = a()->callId();
    const qint64 otherGroup = groupId_ + 77;
    QMetaObject::invokeMethod(a()->api.get(), "getGroupCallMembers", Qt::QueuedConnection,
                              Q_ARG(quint64, callId), Q_ARG(qint64, groupId_));
    QMetaObject::invokeMethod(a()->api.get(), "getGroupCallMembers", Qt::QueuedConnection,
                              Q_ARG(quint64, callId + 1000), Q_ARG(qint64, otherGroup));
    QTRY_COMPARE(a()->members.size(), 2);
    QCOMPARE(a()->members[0].first, groupId_);
    QCOMPARE(a()->members[0].second.size(), 3);
    QCOMPARE(a()->members[1].first, otherGroup);
    QVERIFY(a()->members[1].second.isEmpty());

    QMetaObject::invokeMethod(a()->client.connection.get(), "callbackGroupCallActiveMembers",
                              Qt::QueuedConnection, Q_ARG(qulonglong, 0x5eed),
                              Q_ARG(qulonglong, callId),
                              Q_ARG(QList<QByteArray>, QList<QByteArray>{hashOf("bob")}));
    QMetaObject::invokeMethod(a()->api.get(), "getGroupCallMembers", Qt::QueuedConnection,
                              Q_ARG(quint64, callId), Q_ARG(qint64, groupId_));
    QTRY_COMPARE(a()->members.size(), 3);
    QCOMPARE(a()->members[2].first, groupId_);
}

void TestGroupCallApi::everyoneHearsEveryone() {
    for (int i = 0; i < 3; ++i) {
        Side* side = sides_[size_t(i)].get();
        const QVector<qint16> voice = side->heard(100);
        QVERIFY(!voice.isEmpty());
        const double own = ToneDetector::power(voice, kTones[i]);
        for (int j = 0; j < 3; ++j) {
            if (j == i) continue;
            const double other = ToneDetector::power(voice, kTones[j]);
            QVERIFY2(other > 10 * own, qPrintable(QStringLiteral("%1 hears %2: %3 against %4")
                                                      .arg(kLogins[i], kLogins[j])
                                                      .arg(other)
                                                      .arg(own)));
        }
    }
}

// The front end asks A to wrap the key for carol, whose certificate is genuine but who is not a
// member of the chat as A knows it: nothing is sent and A says why.
void TestGroupCallApi::keyWrappedOnlyForMembers() {
    const qint64 pair =
        standin_->server.chats().createGroupChat(hashOf("alice"), "Pair", {{hashOf("bob"), "B"}});
    QVERIFY(pair != 0);
    membersBook().set(pair, {hashOf("alice"), hashOf("bob")});
    LogCapture log;
    QLoggingCategory::setFilterRules(
        QStringLiteral("c.*=false\nc.calls.ap.warning=true\nstandin.*=false"));
    a()->startCall(pair);
    QTRY_VERIFY(a()->callId() != 0);
    QTRY_COMPARE(a()->state(), CallState::Establishing);
    QByteArray request;
    QDataStream(&request, QIODevice::WriteOnly)
        << qint64(a()->callId()) << hashOf("carol") << qint64(0xA102)
        << devices_[2].messageCertificatePem;
    standin_->server.pushFrame(sessionOf("alice"), kKeyRequestToHolder, request);
    QTRY_COMPARE(log.count(QStringLiteral("not a member of the group chat")), 1);
    a()->onContext(0, [](CallContextInterface&) {});
    QCOMPARE(standin_->received(kKeyForRequester).size(), 0);
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\nstandin.*=false"));
}

// A key answer that B's context did not ask for is not taken, even one that would end its call;
// nor is a second answer once it holds the key.
void TestGroupCallApi::keyTakenOnlyAsTheAnswerToItsRequest() {
    const auto pushKey = [&](const QString& login, quint64 callId) {
        QByteArray answer;
        QDataStream(&answer, QIODevice::WriteOnly)
            << qint64(0) << qint64(callId) << QByteArray(256, 'k');
        standin_->server.pushFrame(sessionOf(login), kKeyAnswer, answer);
        // A members request after it: its answer comes after the push was handled.
        QMetaObject::invokeMethod(sides_[size_t(kLogins.indexOf(login))]->api.get(),
                                  "getGroupCallMembers", Qt::QueuedConnection,
                                  Q_ARG(quint64, callId), Q_ARG(qint64, groupId_));
    };
    // B has accepted and waits for the server's keys, which are held back: it has asked for no
    // key yet.
    a()->startCall(groupId_);
    // A has its own keys: its voice reaches the relay.
    QTRY_VERIFY(a()->callId() != 0);
    QTRY_VERIFY(standin_->server.relay().firstGroupNumber(a()->callId(), hashOf("alice")));
    nuvaro::standin::FramePlan withhold;
    withhold.repeat = 0;
    withhold.uses = 1;
    standin_->server.setFramePlan(kServerKeys | 0x8000, withhold);
    QVERIFY(accept(b()));
    QTRY_COMPARE(standin_->received(kServerKeys).size(), 2);
    QTRY_VERIFY(!standin_->server.hasFramePlan(kServerKeys | 0x8000));
    pushKey(QStringLiteral("bob"), a()->callId());
    QTRY_COMPARE(b()->members.size(), 1);
    b()->onContext(0, [](CallContextInterface&) {});
    QVERIFY2(b()->died.isEmpty(), qPrintable(QString::number(b()->died.value(0))));
    QCOMPARE(b()->state(), CallState::Establishing);
    QCOMPARE(standin_->received(kRequestKey).size(), 0);

    // Carol joins and takes the key she asked for; a second answer changes nothing.
    QVERIFY(accept(c()));
    QTRY_COMPARE_WITH_TIMEOUT(c()->state(), CallState::Established, 15000);
    pushKey(QStringLiteral("carol"), a()->callId());
    QTRY_COMPARE(c()->members.size(), 1);
    c()->onContext(0, [](CallContextInterface&) {});
    QVERIFY(c()->died.isEmpty());
    const QVector<qint16> voice = c()->heard(100);
    QVERIFY(ToneDetector::power(voice, kTones[0]) > 10 * ToneDetector::power(voice, kTones[2]));
}

// A and B talk; carol, offline when the call started and never rung, comes online once A has
// heard B for 5 s and starts a call in the group, which joins the running one: she gets
// Established with the call's key, hears both, and both hear her.
void TestGroupCallApi::lateJoinerHearsAndIsHeard() {
    sides_[2] = std::make_unique<Side>("carol", devices_[2], kTones[2]);
    a()->startCall(groupId_);
    QVERIFY(accept(b()));
    QTRY_COMPARE_WITH_TIMEOUT(b()->state(), CallState::Established, 15000);
    QTRY_COMPARE(a()->state(), CallState::Established);
    const QVector<qint16> first = a()->heard(250);
    QVERIFY(ToneDetector::power(first, kTones[1]) > 10 * ToneDetector::power(first, kTones[0]));
    QVERIFY(c()->start());
    c()->startCall(groupId_);
    QTRY_COMPARE_WITH_TIMEOUT(c()->state(), CallState::Established, 15000);
    QCOMPARE(c()->startResults, QList<int>{int(StartNewCallResult::Ok)});
    QVERIFY(c()->initiatorOf.isEmpty());
    QCOMPARE(c()->callId(), a()->callId());
    everyoneHearsEveryone();
}

// B connects before A's context has heard the call's id (the initiator notice is late): A
// keeps it and is Established as soon as the notice comes.
void TestGroupCallApi::memberConnectedBeforeTheInitiatorNotice() {
    nuvaro::standin::FramePlan withhold;
    withhold.repeat = 0;
    withhold.uses = 1;
    standin_->server.setFramePlan(kInitiatorNotify, withhold);
    a()->startCall(groupId_);
    QTRY_COMPARE(a()->startResults, QList<int>{int(StartNewCallResult::Ok)});
    QTRY_VERIFY(b()->incomingId != 0);
    const quint64 callId = b()->incomingId;
    QByteArray joined;
    QDataStream(&joined, QIODevice::WriteOnly) << qint64(callId) << groupId_ << hashOf("bob");
    standin_->server.pushFrame(sessionOf("alice"), kMemberConnected, joined);
    QMetaObject::invokeMethod(a()->api.get(), "getGroupCallMembers", Qt::QueuedConnection,
                              Q_ARG(quint64, callId), Q_ARG(qint64, groupId_));
    QTRY_COMPARE(a()->members.size(), 1);
    a()->onContext(0, [](CallContextInterface&) {});
    QCOMPARE(a()->state(), CallState::Outgoing);
    QByteArray notice;
    QDataStream(&notice, QIODevice::WriteOnly) << qint64(callId) << groupId_ << qint64(0);
    standin_->server.pushFrame(sessionOf("alice"), kInitiatorNotify, notice);
    QTRY_COMPARE(a()->state(), CallState::Established);
    QCOMPARE(a()->callId(), callId);
}

// Everyone's clock 3 hours behind the service: bob's certificate, issued a minute ago by the
// service's clock, is not valid yet by alice's, and still she wraps the key for him and he joins.
void TestGroupCallApi::keyReachesAMemberWithTheClockBehind() {
    for (auto& side : sides_) side->hangUpAll();
    sides_.clear();
    standin_->control().setClockOffset(3 * 3600 * 1000);
    for (int i = 0; i < 2; ++i) {
        const Device device = issueDevice(*standin_, kLogins[i], 0xA200 + quint64(i));
        QVERIFY(!device.messageCertificatePem.isEmpty());
        sides_.push_back(std::make_unique<Side>(kLogins[i], device, kTones[i]));
        QVERIFY(sides_.back()->start());
    }
    a()->startCall(groupId_);
    QVERIFY(accept(b()));
    QTRY_COMPARE_WITH_TIMEOUT(b()->state(), CallState::Established, 15000);
    QTRY_COMPARE(a()->state(), CallState::Established);
    QCOMPARE(standin_->received(kKeyForRequester).size(), 1);
    QCOMPARE(b()->died, QList<int>());
}

QTEST_GUILESS_MAIN(TestGroupCallApi)
#include "tst_groupcallapi.moc"
