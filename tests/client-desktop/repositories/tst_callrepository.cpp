/*
 * Calls between the registered call repository and a peer process are started, answered and ended
 * from both sides, and each step compares what the repository signals with what the peer prints.
 * initTestCase prepares audio, client, sign-in and peer, and stores two ids of the same chat:
 * bertChat_ as anna's core numbers it and annaChatAtBert_ as the peer does. Repository signals
 * collect in seen_ after watchStates, while peer lines are read with peerUntil. cleanup ends the
 * single-chat call and drains peer lines between steps. callMessageCarriesItsRecord depends on
 * lastCall_, which thePeerCalls stores.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "entries/callmessageentry.h"
#include "entries/call.h"
#include "entries/imessagerepository.h"
#include "logcapture.h"
#include "pulsetestdaemon.h"
#include "registry.h"
#include "repositories/callrepository.h"

// The call repository over a real core signed in to the stand-in as anna, with the peer program
// as bert, each with a microphone and a speaker of its own on one private PulseAudio server:
// calls placed and answered from both sides as the repository's signals show them on the GUI
// thread, a group call's members, the call record of a call message, and the repository without
// an API object. The steps run in order over one core.

using namespace twocores;
using CoreApi::CallState;

namespace {

// Every callStateChanged with whether it came on the GUI thread.
struct StateLog {
    QList<QList<QVariant>> states;
    bool offThread = false;

    // Searches the whole log, so a state counts even when the call has already moved past it.
    // Index 0 is the chat and 2 the new state; index 1 holds the previous one.
    bool reached(qint64 chatId, CallState state) const {
        for (const QList<QVariant>& s : states)
            if (s.at(0).toLongLong() == chatId && s.at(2).value<CallState>() == state) return true;
        return false;
    }
};

QByteArray number(int value) {
    return QByteArray::number(value);
}

}  // namespace

class TestCallRepository : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutApi();
    void anewCallIsNotMutedAndUnconnected();
    void callingThePeer();
    void thePeerCalls();
    void callMessageCarriesItsRecord();
    void groupCallMembers();

private:
    ICallRepository* repository() { return Registry::objectAs<ICallRepository>(); }
    // Reads peer lines with the prefix and drops them until the word at index equals value.
    // Waiting for NoConnection at index 3 thus skips an Established line that came first. kWait
    // applies to each line, not to the whole search, and an empty result means that no further
    // usable line came.
    QByteArrayList peerUntil(const QByteArray& prefix, int index, const QByteArray& value) {
        for (QByteArrayList line = words(peer_.waitFor(prefix, kWait)); line.size() > 1;
             line = words(peer_.waitFor(prefix, kWait)))
            if (line.value(index) == value) return line;
        return {};
    }
    // Call it once per step: a second connection would log each signal twice. cleanup removes the
    // connection again.
    void watchStates() {
        seen_ = StateLog();
        connect(
            repository(), &ICallRepository::callStateChanged, this,
            [this](qint64 chat, CallState prev, CallState now, CoreApi::CalledPartyReturnCode c) {
                // The direct connection runs this lambda on the emitting thread, which is what
                // makes the comparison meaningful; a queued one would show the GUI thread in any
                // case. The flag stays set once raised.
                seen_.offThread |= QThread::currentThread() != qApp->thread();
                seen_.states << QList<QVariant>{chat, QVariant::fromValue(prev),
                                               QVariant::fromValue(now), QVariant::fromValue(c)};
            },
            Qt::DirectConnection);
    }

    // The order of the two entries matters: index 0 is applied to this process for anna, index 1
    // goes into the peer's environment for bert.
    PulseTestDaemon daemon_{1, {{"spk-anna", "mic-anna", 440}, {"spk-bert", "mic-bert", 660}}};
    std::unique_ptr<testlog::LogCapture> lines_;
    StateLog seen_;
    qint64 bertChat_ = 0;
    QByteArray annaChatAtBert_;
    // Stays 0 until thePeerCalls has found its finished call in the model.
    qint64 lastCall_ = 0;
};

void TestCallRepository::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Done before makeClient, so that the client is created with anna's audio settings already in
    // place.
    daemon_.applyToThisProcess(0);
    QVERIFY2(daemon_.waitForMicrophone(0), qPrintable(daemon_.serverOutput()));
    QVERIFY2(daemon_.waitForMicrophone(1), qPrintable(daemon_.serverOutput()));
    makeClient();
    // A failed check inside a helper returns from that helper alone, so the flag has to be tested
    // here to stop the setup.
    if (QTest::currentTestFailed()) return;
    log_.reset();
    lines_ = std::make_unique<testlog::LogCapture>("");
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer(daemon_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(core_->callController_->isInitialized(), kWait);
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    // The first word of the reply is the status and the third the chat's id on the peer's side,
    // which the later call commands take.
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    annaChatAtBert_ = opened.value(2);
}

void TestCallRepository::cleanupTestCase() {
    // The log capture outlives the client, so it is still in place while the client shuts down.
    stopClient();
    lines_.reset();
}

// A failed step leaves no call behind for the next.
void TestCallRepository::cleanup() {
    // With a null slot this removes the lambda that watchStates connected with this object as
    // context. It is harmless after steps that connected nothing.
    disconnect(repository(), &ICallRepository::callStateChanged, this, nullptr);
    if (!annaChatAtBert_.isEmpty()) peer_.ask("call-hangup " + annaChatAtBert_);
    onCoreThread([&] { core_->callController_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    // Gives late peer lines time to arrive before the drain below. A NoConnection line left over
    // from one step would otherwise satisfy the next step's peerUntil at once.
    QTest::qWait(100);
    for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming"})
        while (!peer_.waitFor(prefix, 1).isEmpty()) {
        }
}

// Without an API object the history requests warn and post nothing; the service-message lookup
// answers at once with nothing.
void TestCallRepository::withoutApi() {
    CallRepository repository(nullptr, nullptr);
    QCOMPARE(repository.objectName(), QStringLiteral("CallRepository"));
    repository.requestCallList(QString(), 50, nullptr, nullptr);
    QVERIFY(lines_->all().contains(QStringLiteral("requestCallList Core not available!")));
    bool answered = false;
    bool empty = false;
    // The answer is expected before the request returns, so the flags are checked without running
    // the event loop. Two flags are needed to tell an answer holding no record from no answer at
    // all.
    repository.requestCallRecordByServiceMessageData(
        QStringLiteral("data"),
        ICallRepository::CallRecordAnswer(
            DirectDelivery, [&](const utility::optional<CoreApi::CallRecordEntity>& record) {
                answered = true;
                empty = !record;
            }));
    QVERIFY(answered);
    QVERIFY(empty);
    QSignalSpy states(&repository, &ICallRepository::callStateChanged);
    repository.requestStartCall(bertChat_);
    repository.requestHangupCall(bertChat_);
    // Runs the event loop, so that a signal posted by either request would reach the spy before it
    // is checked.
    QTest::qWait(100);
    QVERIFY(states.isEmpty());
}

void TestCallRepository::anewCallIsNotMutedAndUnconnected() {
    const Call call;
    QVERIFY(!call.muted);
    QCOMPARE(call.state, CallState::NoConnection);
}

// anna calls: the repository reports Outgoing, then Established once bert answers, and
// NoConnection after her hang-up, all on the GUI thread.
void TestCallRepository::callingThePeer() {
    watchStates();
    repository()->requestStartCall(bertChat_);
    QVERIFY(!peerUntil("call-incoming", 1, annaChatAtBert_).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(seen_.reached(bertChat_, CallState::Outgoing), kWait);
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(seen_.reached(bertChat_, CallState::Established), kWait);
    repository()->requestSetMicrophoneMute(bertChat_, true);
    repository()->requestHangupCall(bertChat_);
    // Looks at the newest entry rather than using reached, so the call must have come to rest in
    // this state. The list cannot be empty here, as Established was found in it.
    QTRY_VERIFY_WITH_TIMEOUT(
        seen_.states.last().at(2).value<CallState>() == CallState::NoConnection, kWait);
    QVERIFY(!seen_.offThread);
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
}

// bert calls: incomingCall names the chat; accepting through the repository talks the call.
void TestCallRepository::thePeerCalls() {
    watchStates();
    QSignalSpy incoming(repository(), &ICallRepository::incomingCall);
    QCOMPARE(words(peer_.ask("call " + annaChatAtBert_, kWait)).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(incoming.count(), 1, kWait);
    QCOMPARE(incoming.first(), QList<QVariant>{bertChat_});
    repository()->requestAcceptCall(bertChat_);
    QTRY_VERIFY_WITH_TIMEOUT(seen_.reached(bertChat_, CallState::Established), kWait);
    QVERIFY(!peerUntil("call-state", 3, number(int(CallState::Established))).isEmpty());
    // Keeps the call up for 1.2 seconds, so that the record gets the duration above zero that
    // callMessageCarriesItsRecord checks.
    QTest::qWait(1200);
    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(
        seen_.states.last().at(2).value<CallState>() == CallState::NoConnection, kWait);
    QVERIFY(!seen_.offThread);
    onCoreThread([&] {
        // Asks for one id; an empty list yields 0, which the check below rejects.
        lastCall_ = core_->callModel_->getLocalCallIds(CoreApi::CallSelectType::All, 1).value(0);
    });
    QVERIFY(lastCall_ > 0);
}

// The talked call's message becomes an entry that carries its record.
void TestCallRepository::callMessageCarriesItsRecord() {
    utility::optional<CacheCallInfo> info;
    // Each poll first refreshes info on the core thread and then tests it, as the record may get
    // its message id later than the call ends. The outer parentheses keep the comma expression a
    // single macro argument.
    QTRY_VERIFY_WITH_TIMEOUT(
        (onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(lastCall_); }),
         info && info->messageId != 0),
        kWait);
    QSharedPointer<MessageEntry> entry;
    Registry::objectAs<IMessageRepository>()->requestMessage(
        info->messageId, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                             this, [&](qint64, const QSharedPointer<MessageEntry>& e) {
                                 entry = e;
                             }));
    QTRY_VERIFY_WITH_TIMEOUT(entry, kWait);
    QCOMPARE(entry->type(), MessageEntry::Call);
    auto* call = dynamic_cast<CallMessageEntry*>(entry.data());
    QVERIFY(call);
    QVERIFY(call->isIncoming());
    QCOMPARE(call->state(), CallMessageEntry::State::Accepted);
    QCOMPARE(call->duration(), qint64(info->duration));
    QVERIFY(call->duration() > 0);
    QVERIFY(!call->stateText().isEmpty());
    QVERIFY(!call->messageText().isEmpty());
}

// A group call with bert: the members of the running call come back on the GUI thread.
void TestCallRepository::groupCallMembers() {
    qint64 bert = 0;
    qint64 group = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert);
        group = api_->createChatsManager()->requestCreateGroupChatV2({bert},
                                                                     QStringLiteral("Duo"));
    });
    QVERIFY(group > 0);
    // The peer numbers the group itself, so its own id is needed to match its incoming call and to
    // accept it.
    const QByteArray groupAtBert = words(peer_.waitFor("group-created", kWait)).value(1);
    QVERIFY(!groupAtBert.isEmpty());
    watchStates();
    repository()->requestStartCall(group);
    QVERIFY(!peerUntil("call-incoming", 1, groupAtBert).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + groupAtBert)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(seen_.reached(group, CallState::Established), kWait);
    QSignalSpy members(repository(), &ICallRepository::groupCallMembers);
    bool onGui = false;
    connect(repository(), &ICallRepository::groupCallMembers, this,
            [&] { onGui = QThread::currentThread() == qApp->thread(); });
    repository()->requestGroupCallMembers(group);
    QTRY_COMPARE_WITH_TIMEOUT(members.count(), 1, kWait);
    QVERIFY(onGui);
    QCOMPARE(members.first().at(0).toLongLong(), group);
    QVERIFY(members.first().at(1).value<QList<qint64>>().contains(bert));
    // cleanup hangs up the single chat's call, not this one, so the group call is ended here on
    // both sides.
    peer_.ask("call-hangup " + groupAtBert);
    repository()->requestHangupCall(group);
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(group), kWait);
}

QTEST_MAIN(TestCallRepository)
#include "tst_callrepository.moc"
