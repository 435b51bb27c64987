/*
 * Places real calls between anna's presenter and one or two peer processes, and compares what each
 * side shows, reports and hears. The chats are opened once for all tests; init() makes the
 * presenter for each, and cleanup() ends the call that is left. Anna's side is read from the
 * presenter's log and properties. A peer answers in lines of words: in a call-state line word 1 is
 * the chat, word 3 the state and word 4 the return code. Each process has its own id for a chat,
 * so ids from one side must not be used on the other.
 */
#include <QSignalSpy>
#include <QtTest>

#include "callpresenterfixture.h"
#include "models/abstractcontactlistmodel.h"
#include "monitorrecorder.h"
#include "standin/frontendserver.h"
#include "standin/relay/callrelay.h"
#include "tonedetector.h"

// Calls between anna's presenter and bert, the peer program, through the stand-in and its relay:
// placed, answered, muted, refused and ended from both sides, a busy and an unanswered call, and
// a group call's participants. The speakers are judged on their monitors.

using namespace calltest;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

namespace {

const QString kCarl = QStringLiteral("carl");
const QString kCleo = QStringLiteral("cleo");
// Used only to count the member requests the server received, for the text of a failed check.
constexpr quint16 kGetGroupCallActiveMembers = 0x0B24;
// All tones that may be heard. The detector gets the whole list, because the expected tone has to
// lead the others and not merely be present.
const QList<double> kTones{kAnnaHz, kBertHz, kCarlHz};
// In milliseconds; sound is given its own limit, apart from the kWait used for reports.
constexpr int kVoiceWait = 30000;

// Peers write states and codes as decimal text, so an enum value of 3 is compared as "3".
QByteArray number(int value) {
    return QByteArray::number(value);
}

}  // namespace

class TestCallPresenterCalls : public CallPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void outgoingCallIsTalkedMutedAndEnded();
    void incomingCallIsAnsweredForTheHeldChatOnly();
    void rejectingEndsThePeersAttempt();
    void busyPeer();
    void unansweredCall();
    void groupCallParticipants();
    void memberWhoLeftWhileAwayIsNotListed();

private:
    // bert's call to anna, shown by the presenter as incoming.
    void bertCalls() {
        // The "ok" only answers the command. The call is under way once bert reports Outgoing and
        // the presenter shows it, so both are awaited.
        QCOMPARE(words(peer_.ask("call " + annaChatAtBert_, kWait)).value(0), QByteArray("ok"));
        QVERIFY(!peer_.waitForWord("call-state", 3, number(int(CallState::Outgoing))).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("incomingCall", bertChat_)), kWait);
    }
    // bert's report of the call's end in anna's chat: its return code.
    QByteArray bertsEnd() {
        // If no such line comes the list is empty and value(4) gives an empty array, which matches
        // no code and fails the caller's compare.
        return peer_.waitForWord("call-state", 3, number(int(CallState::NoConnection))).value(4);
    }
    // Counts the rows instead of looking for one, so that a contact listed twice shows up as 2.
    int rowsOf(qint64 contactId) {
        int rows = 0;
        const QAbstractItemModel* model = presenter_->contactModel();
        for (int row = 0; row < model->rowCount(); ++row)
            rows += qint64(model->index(row, 0)
                               .data(ContactListModelRoles::ContactIdRole)
                               .value<Int64>()) == contactId;
        return rows;
    }
};

// Opening the chats here gives each test both ids of the single chat: bertChat_ at anna's side and
// annaChatAtBert_ at bert's.
void TestCallPresenterCalls::initTestCase() {
    startCalls();
    if (QTest::currentTestFailed()) return;
    openChats();
}

void TestCallPresenterCalls::init() {
    makePresenter();
    warnings_->clear();
}

void TestCallPresenterCalls::cleanup() {
    // unansweredCall shortens the ring time to 1500 ms. It is put back here because cleanup() also
    // runs when that test fails halfway.
    server_->standin.server.relay().setRingTime(60000);
    endCalls();
}

void TestCallPresenterCalls::cleanupTestCase() {
    stopCalls();
}

// anna calls bert: outgoing, then establishing and established once he answers, voice both ways,
// her microphone muted by the presenter, and his hang-up ends the call, which stays shown until
// cleared.
void TestCallPresenterCalls::outgoingCallIsTalkedMutedAndEnded() {
    // Each recorder listens to what one side's speaker plays, so a tone found there has gone
    // through the whole call.
    MonitorRecorder annaHears(daemon_.server(), QStringLiteral("spk-anna.monitor"));
    MonitorRecorder bertHears(daemon_.server(), QStringLiteral("spk-bert.monitor"));
    QVERIFY2(annaHears.start(), qPrintable(annaHears.errorString()));
    QVERIFY2(bertHears.start(), qPrintable(bertHears.errorString()));

    presenter_->startCall(bertChat_);
    // stateChanged and outgoingCall come from one report, so the list can be compared as soon as
    // it is no longer empty.
    QTRY_VERIFY_WITH_TIMEOUT(!events_->calls().isEmpty(), kWait);
    QCOMPARE(events_->calls(), (QStringList{"stateChanged", line("outgoingCall", bertChat_)}));
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Outgoing call"));
    QCOMPARE(qint64(presenter_->chatId()), bertChat_);
    QVERIFY(!peer_.waitForWord("call-incoming", 1, annaChatAtBert_).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    // Skips the two lines of the outgoing report checked above; what is left must be exactly the
    // four lines of the answered call.
    const QStringList answered = events_->calls().mid(2);
    QCOMPARE(answered, (QStringList{"stateChanged", line("establishingCall", bertChat_),
                                    "stateChanged", line("callEstablished", bertChat_)}));
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Call in progress"));

    // Drops what was recorded before the call was established, so the tones below can only come
    // from the talk.
    annaHears.clear();
    bertHears.clear();
    QVERIFY2(annaHears.waitForLeadingTone(kBertHz, kTones, kVoiceWait), "anna does not hear bert");
    QVERIFY2(bertHears.waitForLeadingTone(kAnnaHz, kTones, kVoiceWait), "bert does not hear anna");
    // The strength of anna's tone in the last second before the mute, kept as the measure for
    // whether it has faded.
    const double heard =
        ToneDetector::power(ToneDetector::lastSecond(bertHears.samples()), kAnnaHz);

    // Another chat's mute changes nothing.
    events_->lines.clear();
    presenter_->toggleMute(bertChat_ + 1000);
    QVERIFY(!presenter_->muted());
    QVERIFY(events_->lines.isEmpty());
    presenter_->toggleMute(bertChat_);
    QVERIFY(presenter_->muted());
    QCOMPARE(events_->lines, QStringList{"mutedChanged"});
    // Sound from before the mute still holds anna's tone and would hide that it stopped.
    bertHears.clear();
    QVERIFY2(bertHears.waitFor(
                 [heard](const QVector<qint16>& s) {
                     // The tone is judged against the level heard earlier and not against a fixed
                     // one, so the check does not depend on how loud the recording is.
                     return ToneDetector::fadedFrom(s, kAnnaHz, heard);
                 },
                 kVoiceWait),
             "bert still hears anna");

    events_->lines.clear();
    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!events_->calls().isEmpty(), kWait);
    QCOMPARE(events_->calls(), (QStringList{"stateChanged", line("callEnded", bertChat_)}));
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Call ended"));
    // The end of a call does not release the chat; only clearCall() below sets it back to 0.
    QCOMPARE(qint64(presenter_->chatId()), bertChat_);

    events_->lines.clear();
    // Because the ended call's chat is still held, both kinds of start are refused, the one to
    // bert himself included, and each gives its own warning.
    presenter_->startCall(bertChat_ + 1000);
    presenter_->startCallByContactId(bert_);
    const QString another = QStringLiteral("showWarning Another call in progress!");
    QCOMPARE(events_->lines, (QStringList{another, another}));
    events_->lines.clear();
    presenter_->clearCall();
    QVERIFY(events_->lines.isEmpty());
    QCOMPARE(qint64(presenter_->chatId()), qint64(0));
    QVERIFY(!presenter_->muted());
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Call ended"));
}

// bert calls: the call rings with the chat's name and avatar; an answer for another chat is
// refused and sends nothing; the answer for the held chat talks the call, which anna ends.
void TestCallPresenterCalls::incomingCallIsAnsweredForTheHeldChatOnly() {
    bertCalls();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(events_->calls(), (QStringList{"stateChanged", line("incomingCall", bertChat_)}));
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Incoming call"));
    const QSharedPointer<Chat> chat = chats()->getChatById(bertChat_);
    // The name and avatar are only there once the chat's data has loaded, which can be after the
    // call is shown.
    QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), kWait);
    QVERIFY(!presenter_->chatName().isEmpty());
    QCOMPARE(presenter_->chatName(), chat->getName());
    QCOMPARE(presenter_->chatAvatarUrl(), chat->getAvatarUrl());

    const qint64 other = bertChat_ + 1000;
    presenter_->acceptCall(other);
    QCOMPARE(warnings_->levelledLines(),
             QStringList{testlog::LogCapture::warning(
                 QStringLiteral("acceptCall Chat ID not match! Current: %1 requested: %2")
                     .arg(bertChat_)
                     .arg(other))});
    // bertCalls() has already taken bert's Outgoing report, so any line within these 1.5 seconds
    // would mean that the answer for the wrong chat went out.
    QVERIFY(peer_.waitFor("call-state", 1500).isEmpty());
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Incoming call"));

    presenter_->acceptCall(bertChat_);
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", bertChat_)), kWait);
    // Waits for bert's side as well, so that the hang-up ends a call that both sides had
    // established.
    QVERIFY(!peer_.waitForWord("call-state", 3, number(int(CallState::Established))).isEmpty());
    events_->lines.clear();
    presenter_->hangupCall(bertChat_);
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEnded", bertChat_)), kWait);
    // A call ended by hanging up reaches the peer with NoError, whereas refusing a ringing one
    // reaches him as Rejected.
    QCOMPARE(bertsEnd(), number(int(CalledPartyReturnCode::NoError)));
}

void TestCallPresenterCalls::rejectingEndsThePeersAttempt() {
    bertCalls();
    if (QTest::currentTestFailed()) return;
    // The call is still ringing here; the test checks both ends, the code bert is given and the
    // end shown to anna.
    presenter_->rejectCall(bertChat_);
    QCOMPARE(bertsEnd(), number(int(CalledPartyReturnCode::Rejected)));
    QTRY_VERIFY_WITH_TIMEOUT(!events_->calls().filter(QStringLiteral("callEnded")).isEmpty(),
                             kWait);
    // Checks only the chat and leaves the error text open. The space after the id matters: without
    // it "callEnded 12" would also match chat 123.
    QVERIFY(events_->calls()
                .filter(QStringLiteral("callEnded"))
                .first()
                .startsWith(QStringLiteral("callEnded %1 ").arg(bertChat_)));
    QCOMPARE(qint64(presenter_->chatId()), bertChat_);
}

// bert rings with carl's call: anna's call to him ends busy.
void TestCallPresenterCalls::busyPeer() {
    // carl needs an account on the server before his process can sign in; his calls keep bert
    // occupied without involving anna.
    server_->addAccount(kCarl, 0xC7);
    PeerProcess carl;
    QVERIFY(carl.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem(),
                       30000, daemon_.clientEnvironment(2)));
    QCOMPARE(
        words(carl.ask("signin " + kCarl.toUtf8() + ' ' + twocores::kPassword, 30000)).value(0),
        QByteArray("ok"));
    // The answer's word 2 is the id of the chat with bert in carl's own core, and his later
    // commands have to use it.
    const QByteArrayList opened = words(carl.ask("open-single " + bertHash_.toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    QCOMPARE(words(carl.ask("call " + opened.value(2), kWait)).value(0), QByteArray("ok"));
    // bert must be ringing with carl's call before anna calls, or hers would be the one that
    // rings. He never answers, so ringing alone makes him busy.
    QVERIFY(!peer_.waitFor("call-incoming", kWait).isEmpty());

    presenter_->startCall(bertChat_);
    QTRY_VERIFY_WITH_TIMEOUT(!events_->calls().filter(QStringLiteral("callEnded")).isEmpty(),
                             kWait);
    // Comparing the filtered list checks two things: the call ended only once, and the reason
    // shown was "Busy".
    QCOMPARE(events_->calls().filter(QStringLiteral("callEnded")),
             QStringList{line("callEnded", bertChat_, QStringLiteral("Busy"))});
    // Ends carl's attempt and his process, so that bert is free again for the tests that follow.
    carl.ask("call-hangup " + opened.value(2));
    QVERIFY(carl.quit());
}

// Nobody answers within the ring time: the call ends unanswered.
void TestCallPresenterCalls::unansweredCall() {
    // Has to be set before the call is placed. With 1.5 seconds the call runs out well within
    // kWait; cleanup() restores the long time.
    server_->standin.server.relay().setRingTime(1500);
    presenter_->startCall(bertChat_);
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("outgoingCall", bertChat_)), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!events_->calls().filter(QStringLiteral("callEnded")).isEmpty(),
                             kWait);
    // One end and no other: the ring time running out is shown as "No answer", not as a plain end
    // or a network error.
    QCOMPARE(events_->calls().filter(QStringLiteral("callEnded")),
             QStringList{line("callEnded", bertChat_, QStringLiteral("No answer"))});
}

// In a group call with bert his row comes once, a repeated members answer adds none, and his
// leaving removes it.
void TestCallPresenterCalls::groupCallParticipants() {
    // The request runs on the core's thread and writes group_ by reference; the value is read
    // right after, which relies on onCoreThread() returning only when the work is done.
    onCoreThread([&] {
        group_ =
            api_->createChatsManager()->requestCreateGroupChatV2({bert_}, QStringLiteral("Duo"));
    });
    QVERIFY(group_ > 0);
    // Word 1 is bert's own id for the group, which his commands need in place of group_.
    const QByteArray groupAtBert = words(peer_.waitFor("group-created", kWait)).value(1);
    QVERIFY(!groupAtBert.isEmpty());
    // Made before the call starts, so that the first members answer cannot be missed.
    QSignalSpy members(calls(), &ICallRepository::groupCallMembers);
    presenter_->startCall(group_);
    QVERIFY(!peer_.waitForWord("call-incoming", 1, groupAtBert).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + groupAtBert)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("callEstablished", group_)), kWait);
    QCOMPARE(presenter_->chatType(), int(Chat::Type::GroupChat));
    // The presenter asked for the members once the call was established.
    QTRY_VERIFY_WITH_TIMEOUT(!members.isEmpty(), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(bert_), 1, kWait);
    // Late changes to the list have to be in before the row and answer counts are taken as the
    // base for the comparison.
    settle();
    const int rows = presenter_->contactModel()->rowCount();
    const int answers = members.count();

    calls()->requestGroupCallMembers(group_);
    // The repeated answer has surely arrived when the count has grown by one, so unchanged rows
    // afterwards are not just an answer still on its way.
    QTRY_COMPARE_WITH_TIMEOUT(members.count(), answers + 1, kWait);
    // What led to a list without bert: every answer, the presenter's call events and how many
    // member requests the server saw.
    QStringList answered;
    // Argument 1 of each answer is its list of ids. Answers with 5 and 9 and then with 5 alone
    // read "(5 9) (5)". qAsConst keeps the loop from detaching the spy's list.
    for (const QList<QVariant>& answer : qAsConst(members)) {
        QStringList ids;
        for (qint64 id : answer.at(1).value<QList<qint64>>()) ids << QString::number(id);
        answered << QLatin1Char('(') + ids.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    const QString seen =
        QStringLiteral("answers %1; bert %2; events %3; member requests at the server %4")
            .arg(answered.join(QLatin1Char(' ')))
            .arg(bert_)
            .arg(events_->calls().join(QStringLiteral(", ")))
            .arg(server_->standin.server.receivedCommands(kGetGroupCallActiveMembers).size());
    // The row check below means something only if this answer named bert; an answer without him
    // would not test for a double row.
    QVERIFY2(members.last().at(1).value<QList<qint64>>().contains(bert_), qPrintable(seen));
    settle();
    QCOMPARE(rowsOf(bert_), 1);
    QCOMPARE(presenter_->contactModel()->rowCount(), rows);

    QCOMPARE(words(peer_.ask("call-hangup " + groupAtBert)).value(0), QByteArray("ok"));
    // bert's leaving must take his row away while anna is still in the call, so her own hang-up
    // comes only after this check.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(bert_), 0, kWait);
    presenter_->hangupCall(group_);
    // Asks the core's call model itself, because the next test needs the call to be gone there and
    // not only from the screen.
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(group_), kWait);
}

// cleo leaves the group call while anna's network is away, so she never hears of it: back in the
// call, her screen lists bert, and cleo no longer.
void TestCallPresenterCalls::memberWhoLeftWhileAwayIsNotListed() {
    server_->addAccount(kCleo, 0xCE);
    PeerProcess cleo;
    QVERIFY(cleo.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem(),
                       30000, daemon_.clientEnvironment(2)));
    QCOMPARE(
        words(cleo.ask("signin " + kCleo.toUtf8() + ' ' + twocores::kPassword, 30000)).value(0),
        QByteArray("ok"));
    // Sent before any call is placed, since cleo's call reports are waited for further down.
    QCOMPARE(words(cleo.ask("call-watch")).value(0), QByteArray("ok"));
    QCOMPARE(words(cleo.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()))
                 .value(0),
             QByteArray("ok"));
    qint64 cleoId = 0;
    // The group is made from contact ids, so cleo first becomes a contact of anna's; the core
    // writes the new id into cleoId.
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(kCleo),
                                                             cleoId);
    });
    qint64 trio = 0;
    onCoreThread([&] {
        trio = api_->createChatsManager()->requestCreateGroupChatV2({bert_, cleoId},
                                                                    QStringLiteral("Trio"));
    });
    QVERIFY(trio > 0);
    group_ = trio;
    // bert and cleo each report their own id for the new group, and each has to be addressed with
    // their own.
    const QByteArray trioAtBert = words(peer_.waitFor("group-created", kWait)).value(1);
    const QByteArray trioAtCleo = words(cleo.waitFor("group-created", kWait)).value(1);
    QVERIFY(!trioAtBert.isEmpty() && !trioAtCleo.isEmpty());

    presenter_->startCall(trio);
    // Each pair joins a process with its id for the group, so both peers go through the same
    // steps.
    for (const auto& side : {qMakePair(&peer_, trioAtBert), qMakePair(&cleo, trioAtCleo)}) {
        QVERIFY(!side.first->waitForWord("call-incoming", 1, side.second).isEmpty());
        QCOMPARE(words(side.first->ask("call-accept " + side.second)).value(0), QByteArray("ok"));
    }
    // The key reaches each from anna, so both hold it before her network goes.
    for (const auto& side : {qMakePair(&peer_, trioAtBert), qMakePair(&cleo, trioAtCleo)}) {
        QByteArrayList state;
        // Passes over reports for other states, such as Establishing, until the call is
        // established. An empty answer means the wait ran out; it ends the loop and fails the
        // check after it.
        do {
            state = side.first->waitForWord("call-state", 1, side.second);
        } while (!state.isEmpty() && state.value(3) != number(int(CallState::Established)));
        QVERIFY(!state.isEmpty());
    }
    // Both must be listed before the network goes, otherwise cleo's absence at the end would prove
    // nothing.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(bert_) + rowsOf(cleoId), 2, kWait);

    nuvaro::standin::FrontendServer& frontend = server_->standin.server;
    // New connections are refused first, so that anna's client cannot come straight back when its
    // session is reset.
    frontend.stopListening();
    // Only anna's sessions are reset; bert and cleo stay connected and their call goes on.
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions())
        if (session.loginHash == transfertest::loginHashOf(twocores::kAnna))
            frontend.resetSession(session.id);
    // cleo leaves only after anna's side has noticed the loss, so the leaving surely falls into
    // her absence.
    QTRY_VERIFY_WITH_TIMEOUT(events_->has(line("reconnectingCall", trio)), kWait);
    QCOMPARE(words(cleo.ask("call-hangup " + trioAtCleo)).value(0), QByteArray("ok"));
    // Looks for cleo in the server's own group calls, since anna cannot be told while she is away.
    const auto cleoIsIn = [&] {
        for (const nuvaro::standin::GroupCall& call : frontend.calls().groupCalls())
            if (call.members.contains(transfertest::loginHashOf(kCleo))) return true;
        return false;
    };
    // The server must have dropped cleo before anna returns, or the members answer could still
    // name her.
    QTRY_VERIFY_WITH_TIMEOUT(!cleoIsIn(), kWait);
    // Made only now, so that the answers from before the break do not count as the one that
    // follows the return.
    QSignalSpy members(calls(), &ICallRepository::groupCallMembers);
    QVERIFY(frontend.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(!members.isEmpty(), 20000);
    settle();
    // The rows are read before bert hangs up, which would change them, and compared last: a failed
    // compare leaves the test at once, with cleo's process not yet told to quit.
    const QPair<int, int> rows(rowsOf(bert_), rowsOf(cleoId));
    peer_.ask("call-hangup " + trioAtBert);
    QVERIFY(cleo.quit());
    // The pair is bert's rows and then cleo's: one row for him and none for her.
    QCOMPARE(rows, qMakePair(1, 0));
}

QTEST_MAIN(TestCallPresenterCalls)
#include "tst_callpresentercalls.moc"
