#include <QRegularExpression>
#include <QtTest>

#include "../storages/encryptedstoragetestsupport.h"
#include "accountviewstub.h"
#include "analyticsrecorder.h"
#include "callapiside.h"
#include "calltestsupport.h"
#include "core/api/calls/callapi.h"
#include "core/api/calls/groupcallapi.h"
#include "core/models/callmodel.h"
#include "core/rtaudio/audioinputprocessorinterface.h"
#include "core/rtaudio/audioplayerinterface.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/local_settings_storage.h"
#include "core/storages/localcallsstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "logcapture.h"
#include "manualcalltimersource.h"
#include "standin/relay/callrelay.h"

// The call model of two accounts of the stand-in in this process, each over its own call APIs,
// its own encrypted container's calls and settings storages and a seam audio device: calls are
// placed, answered, refused and ended through the models, and what the models report and store
// is checked on both sides. A bench of hand-driven contexts covers the ends no real call makes.

using namespace CoreApi;
using namespace nettest;

namespace {

const QString kPassword = QStringLiteral("pw");
constexpr qint64 kAliceChat = 101;  // alice's chat with bob
constexpr qint64 kBobChat = 202;    // bob's chat with alice
constexpr qint64 kBobCarolChat = 303;
constexpr quint64 kClientErrorStop = 0x4000000300000011ULL;
constexpr quint64 kCrossCall = 0x4000000300000008ULL;
constexpr quint16 kStartCall = 0x0914;

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// The chat tables with the chats the calls belong to: history rows refer to their chat.
bool addChats(const QSqlDatabase& db, const QList<qint64>& ids) {
    LocalContactsStorage contacts(nullptr, db);
    ChatsLocalStorage chats(nullptr, db);
    if (!contacts.initialize() || !chats.initialize()) return false;
    for (qint64 id : ids)
        if (!encryptedstoragetest::runAll(
                db, {QStringLiteral("INSERT INTO Chats(id) VALUES(%1)").arg(id)}))
            return false;
    return true;
}

class AccountKeys : public AccountViewStub {
public:
    explicit AccountKeys(const DeviceKeys& keys) : keys_(keys) {}
    QByteArray certificate() override { return keys_.certificatePem; }
    QByteArray privateKey() override { return keys_.privateKeyPem; }

private:
    DeviceKeys keys_;
};

// What a model reported, in order, on this (its own) thread.
struct ModelLog : public QObject {
    explicit ModelLog(CallModel* model) {
        clock.start();
        connect(model, &CallModelInterface::callbackStateVoiceChanged, this,
                [this](ChatId chat, CallState prev, CallState now, CalledPartyReturnCode code) {
                    states << QList<int>{int(chat), int(prev), int(now), int(code)};
                    if (now == CallState::Established && establishedAt < 0)
                        establishedAt = clock.elapsed();
                    if (now == CallState::NoConnection) endedAt = clock.elapsed();
                });
        connect(
            model, &CallModelInterface::callbackStateVoiceChanged2, this,
            [this](CallDirection direction, CallState2 prev, CallState2 now, CallError error,
                   ChatId chat) {
                states2 << QList<int>{int(direction), int(prev), int(now), int(error), int(chat)};
            });
        connect(model, &CallModelInterface::callbackNewCallHistoryItem, this,
                [this](qlonglong id, bool incoming, CallResult result) {
                    history << QList<qint64>{id, incoming, int(result)};
                });
        connect(model, &CallModelInterface::callbackNewOutgoingCallHistoryItem, this,
                [this](CacheCallInfo info) { outgoing << info; });
        connect(model, &CallModelInterface::callbackTotalMissedCallsCountChanged, this,
                [this](int count) { missedCounts << count; });
        connect(model, &CallModelInterface::callbackIncomingCall, this,
                [this](CallEndPoint endPoint, CallId id, utility::optional<QDateTime>) {
                    incoming << qMakePair(endPoint, id);
                });
        connect(model, &CallModelInterface::callbackGroupCallEnded, this,
                [this](qlonglong groupId) { groupsEnded << groupId; });
        connect(model, &CallModelInterface::callbackGroupCallActiveMembers, this,
                [this](qlonglong groupId, QByteArrayList hashes) {
                    members << qMakePair(groupId, hashes);
                });
        connect(model, &CallModelInterface::callbackCallHistoryRecordDeleted, this,
                [this](qlonglong id) { deleted << id; });
    }
    // The new states reported for the chat.
    QList<int> statesOf(qint64 chat) const {
        QList<int> out;
        for (const QList<int>& s : states)
            if (s[0] == chat) out << s[2];
        return out;
    }

    QElapsedTimer clock;
    qint64 establishedAt = -1;
    qint64 endedAt = -1;
    QList<QList<int>> states;
    QList<QList<int>> states2;
    QList<QList<qint64>> history;
    QList<CacheCallInfo> outgoing;
    QList<int> missedCounts;
    QList<QPair<CallEndPoint, CallId>> incoming;
    QList<qlonglong> groupsEnded;
    QList<QPair<qlonglong, QByteArrayList>> members;
    QList<qlonglong> deleted;
};

// One account: its connection, both call APIs on this thread, its container's storages, its seam
// device (the side's microphone) and the model over them. An incoming call is tied to peerChat
// at once, as the calls facade does.
class Side : public callapitest::Side {
public:
    Side(const QString& login, const DeviceKeys& keys, qint64 peerChat)
        : callapitest::Side(login == QLatin1String("alice") ? 1000 : 440) {
        client.loginByCertificate(login, keys);
        const auto account = std::make_shared<AccountKeys>(keys);
        const auto contextThread = thread(CoreThreadPool::DirectConnectionThread);
        callApi = std::make_shared<CallApi>(nullptr, contextThread, client.connection, account,
                                            client.dispatcher);
        groupApi = std::make_shared<GroupCallApi>(nullptr, contextThread, client.connection,
                                                  account, client.dispatcher);
        adoptApi(callApi, false);
        callsStorage = std::make_shared<LocalCallsStorage>(nullptr, container.db());
        settings = std::make_shared<LocalSettingsStorage>(nullptr, container.db());
        analytics = std::make_shared<AnalyticsRecorder>();
        // The side owns the device.
        device = std::shared_ptr<AudioInputOutputInterface>(std::shared_ptr<void>(), &microphone);
        model = std::make_shared<CallModel>(nullptr, client.dispatcher, callApi, groupApi,
                                            callsStorage, settings, device, analytics);
        model->setObjectName(login + QStringLiteral("_callModel"));
        log = std::make_unique<ModelLog>(model.get());
        QObject::connect(
            model.get(), &CallModelInterface::callbackIncomingCall, log.get(),
            [this, peerChat](CallEndPoint endPoint, CallId id, utility::optional<QDateTime>) {
                model->cacheIncomingCall(peerChat, id, endPoint);
            });
    }
    ~Side() override {
        model->deinitialize();
        groupApi->deinitialize();
    }
    bool startModel() {
        return addChats(container.db(), {kAliceChat, kBobChat, kBobCarolChat}) && start() &&
               client.dispatcher->initialize() && groupApi->initialize() &&
               callsStorage->initialize() && settings->initialize() && model->initialize();
    }
    std::shared_ptr<CoreStateGeneratedInterface> state() {
        return client.dispatcher->getCurrentState();
    }
    utility::optional<CacheCallInfo> row(int i) {
        return callsStorage->getCallInfoByLocalID(log->history.value(i).value(0));
    }

    encryptedstoragetest::Container container;
    std::shared_ptr<CallApi> callApi;
    std::shared_ptr<GroupCallApi> groupApi;
    std::shared_ptr<LocalCallsStorage> callsStorage;
    std::shared_ptr<LocalSettingsStorage> settings;
    std::shared_ptr<AnalyticsRecorder> analytics;
    std::shared_ptr<AudioInputOutputInterface> device;
    std::shared_ptr<CallModel> model;
    std::unique_ptr<ModelLog> log;
};

// ---- Bench of hand-driven contexts ---------------------------------------------------------

class HighPriorityProcessor : public AudioInputProcessorInterface {
public:
    HighPriorityProcessor() { highPriority_ = true; }
    void processFrame(float*, int) override {}
    void processFrame(short*, int) override {}
    void reset() override {}
    int getEncodingBitrate() override { return 0; }
    void setDebugPacketsSendDropLevel(int) override {}
};

class LowPriorityPlayer : public AudioPlayerInterface {
public:
    short* needSamples(int, bool* status) override {
        *status = false;
        return nullptr;
    }
    void addFrameToBuffer(const char*, int, unsigned short) override {}
    void reset() override {}
    void setMinDelay(bool) override {}
    int getCurrentDelay() override { return 0; }
    int getDesiredDelay() override { return 0; }
    int getBitrate() override { return 0; }
    int getLostCount() override { return 0; }
    void setTmpMuteMode(bool) override {}
};

class BenchContext : public calltest::TestContext {
public:
    using calltest::TestContext::TestContext;
    void setCallId(quint64 id) { callId_ = id; }
    std::shared_ptr<AudioInputProcessorInterface> audioProc() override { return processor; }
    std::shared_ptr<AudioPlayerInterface> audioPlayer() override { return player; }
    bool definitionArrived() override { return definition; }

    bool definition = false;
    std::shared_ptr<AudioInputProcessorInterface> processor;
    std::shared_ptr<AudioPlayerInterface> player;
};

// Everything on this thread: a test API whose contexts the test announces, a group API without a
// front end, a container's storages, a seam device and a clock the test moves.
struct Bench {
    Bench()
        : dispatcher(std::make_shared<StateDispatcher>(nullptr)),
          api(std::make_shared<calltest::TestApi>(nullptr, nullptr, dispatcher)),
          groupApi(std::make_shared<GroupCallApi>(nullptr, nullptr, nullptr, nullptr, dispatcher)),
          callsStorage(std::make_shared<LocalCallsStorage>(nullptr, container.db())),
          settings(std::make_shared<LocalSettingsStorage>(nullptr, container.db())),
          device(std::shared_ptr<AudioInputOutputInterface>(std::shared_ptr<void>(), &seam)),
          clock(std::make_shared<ManualCallTimerSource>(QDateTime::currentMSecsSinceEpoch())),
          model(std::make_shared<CallModel>(nullptr, dispatcher, api, groupApi, callsStorage,
                                            settings, device, nullptr, clock)),
          log(model.get()) {
        ready = container.isReady() && addChats(container.db(), {7, 9}) &&
                dispatcher->initialize() && api->initialize() && groupApi->initialize() &&
                callsStorage->initialize() && settings->initialize() && model->initialize();
    }
    ~Bench() {
        model->deinitialize();
        for (const auto& c : contexts) c->deInitialize();
    }
    // A context of the API, announced to the model, its end point tied to the chat.
    std::shared_ptr<BenchContext> announce(CallContextType type, quint64 callId = 0,
                                           qint64 chat = 7) {
        auto context = std::make_shared<BenchContext>(probe, type, api);
        if (callId != 0) context->setCallId(callId);
        contexts << context;
        model->cacheIncomingCall(chat, callId, context->endPoint());
        emit api->callbackNewCallContextCreated(context);
        return context;
    }
    void goOnline() {
        dispatcher->setOnlineState(false);
        dispatcher->setOnlineState(true);
    }

    encryptedstoragetest::Container container;
    std::shared_ptr<StateDispatcher> dispatcher;
    std::shared_ptr<calltest::TestApi> api;
    std::shared_ptr<GroupCallApi> groupApi;
    std::shared_ptr<LocalCallsStorage> callsStorage;
    std::shared_ptr<LocalSettingsStorage> settings;
    SeamAudioDevice seam;
    std::shared_ptr<AudioInputOutputInterface> device;
    std::shared_ptr<ManualCallTimerSource> clock;
    std::shared_ptr<CallModel> model;
    ModelLog log;
    std::shared_ptr<calltest::ContextProbe> probe = std::make_shared<calltest::ContextProbe>();
    QList<std::shared_ptr<BenchContext>> contexts;
    bool ready = false;
};

}  // namespace

class TestCallModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void talkedCallIsRecordedOnBothSides();
    void endsAreRecorded_data();
    void endsAreRecorded();
    void callingBackARingingChatAnswersIt();
    void secondStartInALiveChatPlacesAnyway();
    void groupCallEndedByTheServerIsPassedOn();
    void crossCallAnswerThenPeerCallIsTalked();

    void endCodesOfBothDirections_data();
    void endCodesOfBothDirections();
    void unauthorizedLeavesNoRow();
    void refusedAudioDeviceFailsTheCall();
    void callIsActiveOnlyWhileItsContextLives();
    void missedCountIsErasedAndRaised();
    void peerCallsAgainWhileItsLastCallsEndIsQueued();
    void diedCallMarksExpireAfterSixHours();
    void historyPagesAndDeletions();
    void ownCallSortsAmongThePeersRecords_data();
    void ownCallSortsAmongThePeersRecords();
    void groupMembersWithoutACallAnswerAtOnce();
    void crossingCallReplacesAnOwnCallWithoutAnswer_data();
    void crossingCallReplacesAnOwnCallWithoutAnswer();
    void crossCallWindow_data();
    void crossCallWindow();
    void crossingSettledLeavesNoWindow_data();
    void crossingSettledLeavesNoWindow();

private:
    // Alice and bob signed in, their models initialised; the bench tests need neither.
    bool startSides();
    Side* a() { return alice_.get(); }
    Side* b() { return bob_.get(); }
    void placeAliceToBob() {
        a()->model->startNewVoiceCall(kAliceChat, CallEndPoint(hashOf(QStringLiteral("bob"))));
    }

    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_, bobKeys_, carolKeys_;
    std::unique_ptr<Side> alice_, bob_;
};

void TestCallModel::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nstandin.*=false"));
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login :
         {QStringLiteral("alice"), QStringLiteral("bob"), QStringLiteral("carol")})
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    aliceKeys_ = standin_->issueDevice(QStringLiteral("alice"), 0xA11CE);
    bobKeys_ = standin_->issueDevice(QStringLiteral("bob"), 0xB0B);
    carolKeys_ = standin_->issueDevice(QStringLiteral("carol"), 0xCA201);
}

void TestCallModel::init() {
    standin_->server.setBusyWhenInCall(false);
}

bool TestCallModel::startSides() {
    alice_ = std::make_unique<Side>(QStringLiteral("alice"), aliceKeys_, kAliceChat);
    bob_ = std::make_unique<Side>(QStringLiteral("bob"), bobKeys_, kBobChat);
    return alice_->startModel() && bob_->startModel();
}

void TestCallModel::cleanup() {
    for (Side* side : {alice_.get(), bob_.get()})
        if (side) side->hangUpAll();
    alice_.reset();
    bob_.reset();
}

// A places a call to B's chat and B answers: the placing and the talk show in the state word,
// the analytics event, the per-chat states and the device; A hangs up after about 3 s and each
// side stores one row with the call's id, A's duration being the time between its model's
// Established and NoConnection reports.
void TestCallModel::talkedCallIsRecordedOnBothSides() {
    QVERIFY(startSides());
    placeAliceToBob();
    QVERIFY(a()->state()->isStartingNewCallState());
    QCOMPARE(a()->analytics->events, QStringList{R"(12 {"Call Type": "Single"} )"});
    QTRY_COMPARE(b()->log->incoming.size(), 1);
    QVERIFY(b()->state()->isRingingState());
    b()->model->acceptVoiceCall(kBobChat);
    QVERIFY(!b()->state()->isRingingState());
    QTRY_VERIFY_WITH_TIMEOUT(a()->log->establishedAt >= 0, 15000);
    QTRY_VERIFY(b()->log->establishedAt >= 0);
    QVERIFY(a()->state()->isCallInProcessState());
    QVERIFY(!a()->state()->isStartingNewCallState());
    using S = CallState;
    QCOMPARE(a()->log->statesOf(kAliceChat),
             (QList<int>{int(S::Outgoing), int(S::Establishing), int(S::Established)}));
    QCOMPARE(b()->log->statesOf(kBobChat), (QList<int>{int(S::Establishing), int(S::Established)}));
    // The detailed states carry the direction and the chat; they are signals of their own, so
    // each side's Established may follow its plain one.
    QTRY_COMPARE(a()->log->states2.last(),
                 (QList<int>{int(CallDirection::Outgoing), int(CallState2::Establishing),
                             int(CallState2::Established), int(CallError::NoError),
                             int(kAliceChat)}));
    QTRY_COMPARE(b()->log->states2.last(),
                 (QList<int>{int(CallDirection::Incoming), int(CallState2::Establishing),
                             int(CallState2::Established), int(CallError::NoError),
                             int(kBobChat)}));
    for (Side* side : {a(), b()}) {
        QTRY_COMPARE(side->microphone.activations(), 1);
        QVERIFY(side->microphone.isHighPrioritySet());
        QVERIFY(side->model->checkCallStillActive(side == a() ? kAliceChat : kBobChat));
    }
    QTest::qWait(3000);
    a()->model->hangup(kAliceChat);
    QVERIFY(!a()->state()->isCallInProcessState());
    QTRY_COMPARE(a()->log->history.size(), 1);
    QTRY_COMPARE(b()->log->history.size(), 1);
    const QString callId = QString::number(a()->callId(), 16);
    QVERIFY(callId.size() > 1 && callId == callId.toLower());

    const CacheCallInfo mine = *a()->row(0);
    QCOMPARE(mine.callResult, int(CallResult::Outgoing));
    QVERIFY(!mine.isIncoming);
    QCOMPARE(mine.chatId, kAliceChat);
    QCOMPARE(mine.callId, callId);
    const qint64 talked = a()->log->endedAt - a()->log->establishedAt;
    QVERIFY2(qAbs(mine.duration - talked) <= 500,
             qPrintable(QStringLiteral("%1 vs %2").arg(mine.duration).arg(talked)));
    QVERIFY(talked >= 3000);
    QCOMPARE(a()->log->history[0], (QList<qint64>{mine.id, false, int(CallResult::Outgoing)}));
    QCOMPARE(a()->log->outgoing.size(), 1);
    QCOMPARE(a()->log->outgoing[0].id, mine.id);

    const CacheCallInfo theirs = *b()->row(0);
    QCOMPARE(theirs.callResult, int(CallResult::Incoming));
    QVERIFY(theirs.isIncoming);
    QCOMPARE(theirs.chatId, kBobChat);
    QCOMPARE(theirs.callId, callId);
    QVERIFY(theirs.duration > 2500);
    QVERIFY(b()->log->outgoing.isEmpty());

    for (Side* side : {a(), b()}) {
        QTRY_COMPARE(side->microphone.deactivations(), 1);
        QVERIFY(!side->microphone.isInputSet() && !side->microphone.isOutputSet());
    }
    QTRY_VERIFY(!a()->model->checkCallStillActive(kAliceChat));
}

void TestCallModel::endsAreRecorded_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("callerResult");
    QTest::addColumn<int>("calleeResult");  // -1: no row at the callee
    QTest::addColumn<bool>("talked");
    using R = CallResult;
    QTest::newRow("callee rejects") << "reject" << int(R::Declined) << int(R::Missed) << false;
    QTest::newRow("caller abandons") << "abandon" << int(R::Canceled) << int(R::Missed) << false;
    QTest::newRow("relay fails") << "relay" << int(R::Error) << int(R::Error) << true;
    QTest::newRow("callee busy elsewhere") << "busy" << int(R::Busy) << -1 << false;
}

// How a call ends decides the rows: a declined or abandoned incoming call is Missed and raises
// the count by one, a relay failure of a talked call is an Error with its duration, and a busy
// answer, which has no call id, gets sixteen random upper-case hexadecimal digits.
void TestCallModel::endsAreRecorded() {
    QVERIFY(startSides());
    QFETCH(QString, how);
    QFETCH(int, callerResult);
    QFETCH(int, calleeResult);
    QFETCH(bool, talked);
    std::unique_ptr<Client> carol;
    if (how == QLatin1String("busy")) {
        standin_->server.setBusyWhenInCall(true);
        carol = std::make_unique<Client>();
        carol->loginByCertificate(QStringLiteral("carol"), carolKeys_);
        QVERIFY(carol->waitForConnectionState(ConnState::LoggedInByCertificate));
        b()->model->startNewVoiceCall(kBobCarolChat, CallEndPoint(hashOf(QStringLiteral("carol"))));
        QTRY_VERIFY(b()->callId() != 0);
    }
    placeAliceToBob();
    if (how == QLatin1String("busy")) {
        QTRY_COMPARE(a()->log->history.size(), 1);
    } else {
        QTRY_COMPARE(b()->log->incoming.size(), 1);
        QTRY_COMPARE(a()->context()->state2(), CallState2::Ringing);
    }
    if (how == QLatin1String("reject")) {
        b()->model->rejectVoiceCall(kBobChat);
    } else if (how == QLatin1String("abandon")) {
        a()->model->hangup(kAliceChat);
    } else if (how == QLatin1String("relay")) {
        b()->model->acceptVoiceCall(kBobChat);
        QTRY_VERIFY_WITH_TIMEOUT(a()->log->establishedAt >= 0, 15000);
        QTRY_VERIFY(b()->log->establishedAt >= 0);
        QTest::qWait(300);
        nuvaro::standin::CallRelay& relay = standin_->server.relay();
        const quint64 callId = a()->callId();
        QMetaObject::invokeMethod(&relay,
                                  [&relay, callId] { relay.callEnded(callId, kClientErrorStop); });
    }
    QTRY_COMPARE(a()->log->history.size(), 1);
    const CacheCallInfo mine = *a()->row(0);
    QCOMPARE(mine.callResult, callerResult);
    QVERIFY(!mine.isIncoming);
    QCOMPARE(a()->log->outgoing.size(), 1);
    QCOMPARE(a()->log->outgoing[0].callResult, callerResult);
    if (talked)
        QVERIFY(mine.duration >= 250);
    else
        QCOMPARE(mine.duration, 0);
    if (how == QLatin1String("busy")) {
        QVERIFY2(QRegularExpression(QStringLiteral("^[0-9A-F]{16}$")).match(mine.callId).hasMatch(),
                 qPrintable(mine.callId));
        QTest::qWait(200);
        QVERIFY(b()->log->history.isEmpty());
        return;
    }
    QCOMPARE(mine.callId, QString::number(a()->callId(), 16));
    QTRY_COMPARE(b()->log->history.size(), 1);
    const CacheCallInfo theirs = *b()->row(0);
    QCOMPARE(theirs.callResult, calleeResult);
    QVERIFY(theirs.isIncoming);
    QCOMPARE(theirs.callId, mine.callId);
    if (talked) QVERIFY(theirs.duration >= 250);
    QCOMPARE(b()->log->missedCounts,
             calleeResult == int(CallResult::Missed) ? QList<int>{1} : QList<int>{});
    QVERIFY(a()->log->missedCounts.isEmpty());
    QVERIFY(!b()->state()->isRingingState());
}

// Calling back the chat whose call rings answers that call: no second call is placed and no
// analytics event is made, and the call is talked.
void TestCallModel::callingBackARingingChatAnswersIt() {
    QVERIFY(startSides());
    placeAliceToBob();
    QTRY_COMPARE(b()->log->incoming.size(), 1);
    b()->model->startNewVoiceCall(kBobChat, CallEndPoint(hashOf(QStringLiteral("alice"))));
    QVERIFY(b()->state()->isCallInProcessState());
    QVERIFY(!b()->state()->isRingingState());
    QTRY_VERIFY_WITH_TIMEOUT(a()->log->establishedAt >= 0, 15000);
    QTRY_VERIFY(b()->log->establishedAt >= 0);
    QCOMPARE(b()->contextCount(), 1);
    QVERIFY(b()->analytics->events.isEmpty());
    QCOMPARE(a()->contextCount(), 1);
}

// A second start in a chat whose call lives is logged and placed anyway; the peer's model, which
// has a call with this account, ends the second one busy and keeps the first.
void TestCallModel::secondStartInALiveChatPlacesAnyway() {
    QVERIFY(startSides());
    testlog::LogCapture log("c.calls.md");
    placeAliceToBob();
    QTRY_COMPARE(b()->log->incoming.size(), 1);
    placeAliceToBob();
    QCOMPARE(log.count(QStringLiteral("We already have call with such chatId, how could that be?")),
             1);
    QCOMPARE(a()->contextCount(), 2);
    QCOMPARE(a()->analytics->events.size(), 2);
    QTRY_COMPARE(b()->died, QList<int>{int(CalledPartyReturnCode::Busy)});
    QVERIFY(b()->context(0)->alive() && !b()->context(1)->alive());
    QVERIFY(b()->model->checkCallStillActive(kBobChat));
}

// The server's end of a group call reaches the model's signal even when this device has no
// context for it.
void TestCallModel::groupCallEndedByTheServerIsPassedOn() {
    QVERIFY(startSides());
    quint64 aliceSession = 0;
    for (const auto& session : standin_->server.sessions())
        if (session.loginHash == hashOf(QStringLiteral("alice"))) aliceSession = session.id;
    QVERIFY(aliceSession != 0);
    QByteArray end;
    QDataStream(&end, QIODevice::WriteOnly) << qint64(0x5eed) << qint64(4242);
    standin_->server.pushFrame(aliceSession, 0x0B28, end);
    QTRY_COMPARE(a()->log->groupsEnded, QList<qlonglong>{4242});
}

// The server answers bob's call with a cross-call result; alice's call that follows within the
// window is answered by bob's model without ringing, talked and recorded once on each side, and
// no failure is reported later.
void TestCallModel::crossCallAnswerThenPeerCallIsTalked() {
    QVERIFY(startSides());
    standin_->server.setNextCallResult(kStartCall, kCrossCall);
    b()->model->startNewVoiceCall(kBobChat, CallEndPoint(hashOf(QStringLiteral("alice"))));
    QTRY_COMPARE(b()->contextCount(), 1);
    QTRY_VERIFY(!b()->context(0)->alive());
    placeAliceToBob();
    QTRY_VERIFY_WITH_TIMEOUT(a()->log->establishedAt >= 0, 15000);
    QTRY_VERIFY(b()->log->establishedAt >= 0);
    QVERIFY(b()->log->incoming.isEmpty());
    QVERIFY(!b()->state()->isRingingState());
    a()->model->hangup(kAliceChat);
    QTRY_COMPARE(a()->log->history.size(), 1);
    QTRY_COMPARE(b()->log->history.size(), 1);
    QCOMPARE(int(b()->log->history[0][2]), int(CallResult::Incoming));
    QTest::qWait(CallModel::kCrossCallWindowMs + 500);
    QCOMPARE(b()->log->history.size(), 1);
    for (const QList<int>& state : qAsConst(b()->log->states))
        QVERIFY(state.value(3) != int(CalledPartyReturnCode::NetworkError));
}

// ---- Bench ---------------------------------------------------------------------------------

void TestCallModel::endCodesOfBothDirections_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("reported");
    QTest::addColumn<int>("result");
    const int caller = int(CallContextType::Caller), callee = int(CallContextType::Callee);
    using C = CalledPartyReturnCode;
    using R = CallResult;
    QTest::newRow("callee rejected")
        << callee << int(C::Rejected) << int(C::NoError) << int(R::Missed);
    QTest::newRow("callee busy") << callee << int(C::Busy) << int(C::NoError) << int(R::Missed);
    QTest::newRow("callee no answer")
        << callee << int(C::NoAnswer) << int(C::NoError) << int(R::Missed);
    QTest::newRow("callee network error")
        << callee << int(C::NetworkError) << int(C::NetworkError) << int(R::Error);
    QTest::newRow("caller rejected")
        << caller << int(C::Rejected) << int(C::Rejected) << int(R::Declined);
    QTest::newRow("caller busy") << caller << int(C::Busy) << int(C::Busy) << int(R::Busy);
    QTest::newRow("caller no answer")
        << caller << int(C::NoAnswer) << int(C::NoAnswer) << int(R::Canceled);
}

// A callee's Rejected, Busy and NoAnswer are reported and recorded as NoError; a caller's keep
// their code.
void TestCallModel::endCodesOfBothDirections() {
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(int, reported);
    QFETCH(int, result);
    Bench bench;
    QVERIFY(bench.ready);
    const auto context = bench.announce(CallContextType(type), 0x1234abcd);
    context->die(CalledPartyReturnCode(code));
    QCOMPARE(bench.log.states.last(),
             (QList<int>{7,
                         int(type == int(CallContextType::Callee) ? CallState::Incoming
                                                                  : CallState::Outgoing),
                         int(CallState::NoConnection), reported}));
    QCOMPARE(bench.log.history.size(), 1);
    QCOMPARE(int(bench.log.history[0][2]), result);
    QCOMPARE(bench.callsStorage->getCallInfoByLocalID(bench.log.history[0][0])->callId,
             QStringLiteral("1234abcd"));
}

// A call that ends Unauthorized is reported but leaves no row and no history or count signal.
void TestCallModel::unauthorizedLeavesNoRow() {
    Bench bench;
    QVERIFY(bench.ready);
    for (CallContextType type : {CallContextType::Callee, CallContextType::Caller}) {
        const auto context = bench.announce(type, 0x77);
        context->die(CalledPartyReturnCode::Unauthorized);
        QCOMPARE(bench.log.states.last().value(3), int(CalledPartyReturnCode::Unauthorized));
    }
    QVERIFY(bench.log.history.isEmpty());
    QVERIFY(bench.log.outgoing.isEmpty());
    QVERIFY(bench.log.missedCounts.isEmpty());
    QVERIFY(bench.callsStorage->getLocalCallIds(CallSelectType::All, 10).isEmpty());
}

// A context whose player is not a call's (low priority) does not get the device and dies with
// AudioFailed; the device stays empty and off.
void TestCallModel::refusedAudioDeviceFailsTheCall() {
    Bench bench;
    QVERIFY(bench.ready);
    const auto context = bench.announce(CallContextType::Caller, 0x99);
    context->processor = std::make_shared<HighPriorityProcessor>();
    context->player = std::make_shared<LowPriorityPlayer>();
    QSignalSpy died(context.get(), &CallContextInterface::callbackDied);
    emit context->sigRequestAudioDevice();
    QCOMPARE(died.size(), 1);
    QCOMPARE(died[0][1].value<CalledPartyReturnCode>(), CalledPartyReturnCode::AudioFailed);
    QVERIFY(!bench.seam.isInputSet() && !bench.seam.isOutputSet());
    QCOMPARE(bench.seam.activations(), 0);
    QVERIFY(!context->audioAcquired());
}

// A placed call counts as active only from its context's announcement until its death.
void TestCallModel::callIsActiveOnlyWhileItsContextLives() {
    Bench bench;
    QVERIFY(bench.ready);
    const CallEndPoint endPoint(QByteArray("\x00\x10\xab", 3));
    bench.model->startNewVoiceCall(7, endPoint);
    QVERIFY(bench.dispatcher->getCurrentState()->isStartingNewCallState());
    QVERIFY(!bench.model->checkCallStillActive(7));
    const auto context = bench.announce(CallContextType::Caller, 0x55);
    QVERIFY(bench.model->checkCallStillActive(7));
    QVERIFY(bench.model->checkCallStillActiveByCallId(7, 0x55));
    QVERIFY(!bench.model->checkCallStillActiveByCallId(7, 0x56));
    QVERIFY(bench.model->checkCallActiveByEndPoint(endPoint));
    context->die(CalledPartyReturnCode::NoError);
    QVERIFY(!bench.model->checkCallStillActive(7));
    QVERIFY(!bench.model->checkCallActiveByEndPoint(endPoint));
    QVERIFY(!bench.dispatcher->getCurrentState()->isStartingNewCallState());
}

// Erasing the missed-calls count reports 0; the next missed call reports 1.
void TestCallModel::missedCountIsErasedAndRaised() {
    Bench bench;
    QVERIFY(bench.ready);
    bench.announce(CallContextType::Callee, 0x10)->die(CalledPartyReturnCode::NoError);
    bench.announce(CallContextType::Callee, 0x11)->die(CalledPartyReturnCode::NoError);
    bench.model->eraseTotalMissedCount();
    bench.announce(CallContextType::Callee, 0x12)->die(CalledPartyReturnCode::NoError);
    QCOMPARE(bench.log.missedCounts, (QList<int>{1, 2, 0, 1}));
}

// The peer ends a call and calls again at once: the old context has died on the contexts' thread
// but its end still waits in the model's queue. The new call rings; the old one is recorded alone
// and its end leaves the new one standing.
void TestCallModel::peerCallsAgainWhileItsLastCallsEndIsQueued() {
    Bench bench;
    QVERIFY(bench.ready);
    const auto first = bench.announce(CallContextType::Callee, 0x61);
    emit bench.api->callbackIncomingCall(first->endPoint(), 0x61, {});
    QCOMPARE(bench.log.incoming.size(), 1);
    // A thread of Qt's own, so that the context's last second is timed as on its real thread.
    const std::unique_ptr<QThread> ending(
        QThread::create([&first] { first->die(CalledPartyReturnCode::NoError); }));
    ending->start();
    QVERIFY(ending->wait(30000));
    QVERIFY(bench.log.history.isEmpty());

    const auto second = bench.announce(CallContextType::Callee, 0x62);
    emit bench.api->callbackIncomingCall(second->endPoint(), 0x62, {});
    QVERIFY(second->alive());
    QCOMPARE(bench.log.incoming.size(), 2);

    QTRY_COMPARE(bench.log.history.size(), 1);
    const utility::optional<CacheCallInfo> row =
        bench.callsStorage->getCallInfoByLocalID(bench.log.history.at(0).at(0));
    QVERIFY(row);
    QCOMPARE(row->callId, QString::number(0x61, 16));
    QVERIFY(row->isIncoming);
    QVERIFY(second->alive());
    QVERIFY(bench.model->checkCallStillActiveByCallId(7, 0x62));
    QVERIFY(bench.dispatcher->getCurrentState()->isRingingState());

    second->die(CalledPartyReturnCode::NoError);
    QTRY_COMPARE(bench.log.history.size(), 2);
    QVERIFY(!bench.model->checkCallStillActive(7));
    QVERIFY(!bench.dispatcher->getCurrentState()->isRingingState());
    // Both go at the end of their last second, the first one's timed on its ending thread.
    QTRY_COMPARE(bench.probe->deinitializations(), 2);
}

// A call that dies while the container is open is remembered until the first change to Online
// once the mark is six hours old; one that dies while the container is closed is not.
void TestCallModel::diedCallMarksExpireAfterSixHours() {
    Bench bench;
    QVERIFY(bench.ready);
    bench.goOnline();
    bench.dispatcher->setContainerOpenState(true);
    bench.announce(CallContextType::Callee, 0xabc)->die(CalledPartyReturnCode::NoError);
    bench.dispatcher->setContainerOpenState(false);
    bench.announce(CallContextType::Callee, 0xdef)->die(CalledPartyReturnCode::NoError);
    QVERIFY(bench.model->checkWasDeclinedBefore(0xabc));
    QVERIFY(!bench.model->checkWasDeclinedBefore(0xdef));
    QVERIFY(bench.settings->getValue(QStringLiteral("CallModel"), QStringLiteral("WasDied_abc"))
                .isValid());

    bench.clock->advance((5 * 60 + 59) * 60 * 1000LL);
    bench.goOnline();
    QVERIFY(bench.model->checkWasDeclinedBefore(0xabc));
    bench.clock->advance(2 * 60 * 1000LL);
    bench.goOnline();
    QVERIFY(!bench.model->checkWasDeclinedBefore(0xabc));
}

// The history pages below an anchor, newest first; a deleted row is announced with its id.
void TestCallModel::historyPagesAndDeletions() {
    Bench bench;
    QVERIFY(bench.ready);
    QList<qint64> ids;
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < 5; ++i) {
        CacheCallInfo info;
        info.chatId = 7;
        info.callId = QString::number(0xa0 + i, 16);
        info.dateTime = start.addSecs(i);
        QVERIFY(bench.model->storeCallInHistory(info));
        ids << info.id;
    }
    QCOMPARE(bench.model->getLocalCallIds(CallSelectType::All, 3),
             (QList<qint64>{ids[4], ids[3], ids[2]}));
    QCOMPARE(bench.model->getMoreLocalCallIds(ids[2], CallSelectType::All, 10),
             (QList<qint64>{ids[1], ids[0]}));
    QVERIFY(bench.model->updateActiveCallMessageId(7, 99));
    QCOMPARE(bench.model->getCallInfoByLocalID(ids[1])->messageId, 0);
    QVERIFY(bench.model->updateCallMessageId(ids[1], 99));
    QCOMPARE(bench.model->getCallInfoByLocalID(ids[1])->messageId, 99);
    bench.model->deleteCallHistoryRecord(ids[3]);
    QTRY_COMPARE(bench.log.deleted, QList<qlonglong>{ids[3]});
}

void TestCallModel::ownCallSortsAmongThePeersRecords_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("caller") << int(CallContextType::Caller);
    QTest::newRow("callee") << int(CallContextType::Callee);
}

// This clock is 3 hours behind the service: a peer's record of a call an hour ago, dated by the
// peer's right clock, stays below a call of this device that ends now.
void TestCallModel::ownCallSortsAmongThePeersRecords() {
    QFETCH(int, type);
    Bench bench;
    QVERIFY(bench.ready);
    const qint64 behindMs = -3 * 3600 * 1000;
    bench.model->setServiceTimeDelta([behindMs] { return behindMs; });
    const QDateTime serviceNow =
        QDateTime::fromMSecsSinceEpoch(bench.clock->currentMSecsSinceEpoch() - behindMs);
    CacheCallInfo peers;
    peers.chatId = 9;
    peers.callId = QStringLiteral("5eed");
    peers.dateTime = serviceNow.addSecs(-3600);
    peers.isIncoming = true;
    QVERIFY(bench.model->storeCallInHistory(peers));
    bench.announce(CallContextType(type), 0x1234abcd)->die(CalledPartyReturnCode::NoError);
    QVERIFY(!bench.log.history.isEmpty());
    const qint64 own = bench.log.history.last().first();
    QVERIFY(own != peers.id);
    QCOMPARE(bench.model->getLocalCallIds(CallSelectType::All, 10), (QList<qint64>{own, peers.id}));
    QCOMPARE(bench.model->getCallInfoByLocalID(own)->dateTime.toSecsSinceEpoch(),
             serviceNow.toSecsSinceEpoch());
}

// Asked for the members of a chat without a group call, the model answers at once with an
// empty list under the chat's group as far as it is known, else 0.
void TestCallModel::groupMembersWithoutACallAnswerAtOnce() {
    Bench bench;
    QVERIFY(bench.ready);
    bench.model->getGroupCallMembers(9);
    bench.model->cacheIncomingCall(9, 0, CallEndPoint(qint64(777)));
    bench.model->getGroupCallMembers(9);
    QCOMPARE(bench.log.members.size(), 2);
    QCOMPARE(bench.log.members[0].first, 0);
    QCOMPARE(bench.log.members[1].first, 777);
    QVERIFY(bench.log.members[0].second.isEmpty() && bench.log.members[1].second.isEmpty());
}

QTEST_GUILESS_MAIN(TestCallModel)
#include "tst_callmodel.moc"

void TestCallModel::crossingCallReplacesAnOwnCallWithoutAnswer_data() {
    QTest::addColumn<QString>("registered");
    QTest::addColumn<bool>("taken");
    QTest::newRow("own call waiting for its definition") << "waiting" << true;
    QTest::newRow("own call ringing at the peer") << "defined" << false;
    QTest::newRow("peer's call already ringing") << "callee" << false;
}

// A peer's call that meets this device's own call to the peer, still without the server's
// definition, takes its place: the own call ends without a record and the peer's is answered
// without ringing. Against a call that is further on, the peer's call is busy.
void TestCallModel::crossingCallReplacesAnOwnCallWithoutAnswer() {
    QFETCH(QString, registered);
    QFETCH(bool, taken);
    Bench bench;
    QVERIFY(bench.ready);
    const auto own = bench.announce(
        registered == QLatin1String("callee") ? CallContextType::Callee : CallContextType::Caller,
        0x41);
    own->definition = registered == QLatin1String("defined");
    const auto peer = bench.announce(CallContextType::Callee, 0x42);
    emit bench.api->callbackIncomingCall(peer->endPoint(), 0x42, {});
    QCOMPARE(own->alive(), !taken);
    QCOMPARE(peer->alive(), taken);
    QVERIFY(bench.model->checkCallStillActiveByCallId(7, taken ? 0x42 : 0x41));
    if (taken) {
        QCOMPARE(bench.api->accepted(), QList<CallContextPtr>{peer});
        QVERIFY(bench.log.incoming.isEmpty());
        QVERIFY(!bench.dispatcher->getCurrentState()->isRingingState());
        QVERIFY(bench.log.history.isEmpty());
    } else {
        QVERIFY(bench.api->accepted().isEmpty());
    }
}

void TestCallModel::crossCallWindow_data() {
    QTest::addColumn<int>("hangUpAt");  // ms into the window; -1: never
    QTest::addColumn<int>("peerAt");    // ms into the window; -1: no peer's call
    QTest::addColumn<QString>("peer");  // what becomes of the peer's call
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("peer's call 1 s later") << -1 << 1000 << "accepted" << false;
    QTest::newRow("no peer's call") << -1 << -1 << "" << true;
    QTest::newRow("hang-up, peer's call 1.5 s after") << 1000 << 2500 << "rejected" << false;
    QTest::newRow("hang-up, no peer's call") << 1000 << -1 << "" << true;
    QTest::newRow("hang-up, peer's call 2.5 s after") << 1000 << 3500 << "rings" << true;
}

// After a cross-call result the peer's call is awaited 5 s: it is answered without ringing, or,
// once the user hung up, refused for 2 s; with no answer in time the call fails once, with
// NetworkError in both families of states.
void TestCallModel::crossCallWindow() {
    QFETCH(int, hangUpAt);
    QFETCH(int, peerAt);
    QFETCH(QString, peer);
    QFETCH(bool, timedOut);
    Bench bench;
    QVERIFY(bench.ready);
    const CallEndPoint endPoint(QByteArray("\x00\x10\xab", 3));
    bench.model->startNewVoiceCall(7, endPoint);
    const auto own = bench.announce(CallContextType::Caller);
    emit own->callbackStartNewVoiceCallCrossCallResult();
    own->dieSilent(CalledPartyReturnCode::Busy);
    QVERIFY(!bench.model->checkCallStillActive(7));

    int at = 0;
    std::shared_ptr<BenchContext> peerCall;
    const auto passTo = [&](int ms) {
        if (ms < 0) return;
        bench.clock->advance(ms - at);
        at = ms;
    };
    QList<QPair<int, std::function<void()>>> steps;
    if (hangUpAt >= 0)
        steps << qMakePair(hangUpAt, std::function<void()>([&] {
                               bench.model->hangup(7);
                               using S = CallState;
                               QCOMPARE(bench.log.states.last(),
                                        (QList<int>{7, int(S::Outgoing), int(S::NoConnection),
                                                    int(CalledPartyReturnCode::NoError)}));
                           }));
    if (peerAt >= 0)
        steps << qMakePair(peerAt, std::function<void()>([&] {
                               peerCall = bench.announce(CallContextType::Callee, 0x42);
                               emit bench.api->callbackIncomingCall(endPoint, 0x42, {});
                           }));
    for (const auto& step : steps) {
        passTo(step.first);
        step.second();
    }
    passTo(CallModel::kCrossCallWindowMs + 1000);

    const QList<int> failure{7, int(CallState::Outgoing), int(CallState::NoConnection),
                             int(CalledPartyReturnCode::NetworkError)};
    QCOMPARE(bench.log.states.count(failure), timedOut ? 1 : 0);
    const QList<int> failed2{int(CallDirection::Outgoing), int(CallState2::Connecting),
                             int(CallState2::RingingFailed), int(CallError::NetworkError), 7};
    QCOMPARE(bench.log.states2.count(failed2), (timedOut ? 1 : 0) + (hangUpAt >= 0 ? 1 : 0));
    if (peer == QLatin1String("accepted")) {
        QCOMPARE(bench.api->accepted(), QList<CallContextPtr>{peerCall});
    } else {
        QVERIFY(bench.api->accepted().isEmpty());
    }
    QCOMPARE(bench.log.incoming.size(), peer == QLatin1String("rings") ? 1 : 0);
    QCOMPARE(bench.dispatcher->getCurrentState()->isRingingState(), peer == QLatin1String("rings"));
    if (peer == QLatin1String("rejected")) QVERIFY(!peerCall->alive());
}

void TestCallModel::crossingSettledLeavesNoWindow_data() {
    QTest::addColumn<bool>("resultFirst");
    QTest::newRow("cross-call result, then the peer's call") << true;
    QTest::newRow("the peer's call, then the replaced call's result") << false;
}

// Whichever comes first, the own call's cross-call result or the peer's call that replaces it,
// the peer's call is taken and nothing fails once the window would have run out.
void TestCallModel::crossingSettledLeavesNoWindow() {
    QFETCH(bool, resultFirst);
    Bench bench;
    QVERIFY(bench.ready);
    const auto own = bench.announce(CallContextType::Caller, 0x41);
    if (resultFirst) emit own->callbackStartNewVoiceCallCrossCallResult();
    const auto peer = bench.announce(CallContextType::Callee, 0x42);
    if (!resultFirst) emit own->callbackStartNewVoiceCallCrossCallResult();
    emit bench.api->callbackIncomingCall(peer->endPoint(), 0x42, {});
    QCOMPARE(bench.api->accepted(), QList<CallContextPtr>{peer});
    bench.clock->advance(CallModel::kCrossCallWindowMs + 1000);
    for (const QList<int>& state : bench.log.states)
        QVERIFY(state.value(3) != int(CalledPartyReturnCode::NetworkError));
    for (const QList<int>& state : bench.log.states2)
        QVERIFY(state.value(2) != int(CallState2::RingingFailed));
    QVERIFY(bench.log.incoming.isEmpty());
    QVERIFY(peer->alive());
}
