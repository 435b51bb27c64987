/*
 * Drives the call presenter with call reports, chat notices and user actions, and reads back its
 * logged signals, state text and held chat. Reports are raised by emitting the call repository's
 * own signal, so those tests need no call in the core. The core is started by the first test that
 * needs it and reused afterwards, while init() calls makePresenter() for each later test. Order
 * matters: the test without repositories runs before the core exists, and the call by contact runs
 * before the chats are opened. The offline test comes last and brings the connection back before
 * the core is stopped.
 */
#include <QSignalSpy>
#include <QtTest>

#include "callpresenterfixture.h"
#include "repositories/callrepository.h"
#include "services/coreservice.h"
#include "standin/frontendserver.h"

// The call presenter's own rules over a real core: state reports as the call repository gives
// them, the held chat and its data, actions aimed at another chat, calls by contact while the
// stand-in holds back or refuses the single chat, and starts while offline. bert's single chat
// comes from the first call by contact.

using namespace calltest;
using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

namespace {

// The request that asks the server for a single chat; the call by contact test has it refused
// first and its answer delayed later.
constexpr quint16 kNewSingleChat = 0x0B2E;
// Added to a request's code to name its answer: 0x0B2E | 0x8000 gives 0x8B2E, the frame that is
// held back.
constexpr quint16 kAnswerBit = 0x8000;
// A refusal the stand-in answers the single-chat request with.
constexpr quint64 kRefused = 0x4000000300000001ull;

}  // namespace

// Qt Test runs the slots in the order they are declared, so moving a test can break those that
// count on what came before.
class TestCallPresenter : public CallPresenterFixture {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void cleanupTestCase();

    void withoutRepositories();
    void callByContactWaitsForItsChat();
    void stateReports_data();
    void stateReports();
    void heldChatShowsItsData();
    void establishingKeepsTheHeldChatAndMute();
    void actionsOnAnotherChat_data();
    void actionsOnAnotherChat();
    void offlineStarts();

private:
    // A state report for the chat as the repository gives it.
    void report(qint64 chatId, CallState state,
                CalledPartyReturnCode code = CalledPartyReturnCode::NoError) {
        // The previous state is given as NoConnection whatever went before, so a result here comes
        // from the new state, the code and what the presenter already holds.
        emit calls()->callStateChanged(chatId, CallState::NoConnection, state, code);
    }
    // bert's chat held by a reported incoming call, its data loaded.
    void holdBertChat() {
        // Incoming is one of the states that take the chat, so no real call is needed to have it
        // held.
        report(bertChat_, CallState::Incoming);
        QCOMPARE(qint64(presenter_->chatId()), bertChat_);
        // The chat's data may load later than the report, and its name and avatar notices would
        // then land in the middle of a test's expected lines.
        QTRY_VERIFY_WITH_TIMEOUT(chats()->getChatById(bertChat_)->isLoaded(), kWait);
        events_->lines.clear();
    }
    // Qt Test runs all slots on one object, so the flag lasts from test to test. It is set before
    // startCalls(), which is therefore called only once, even if it fails.
    bool started_ = false;
};

void TestCallPresenter::init() {
    // This test needs a registry with no repositories, so it must return before the core is
    // started; it also makes its own presenters.
    if (QLatin1String(QTest::currentTestFunction()) == QLatin1String("withoutRepositories")) return;
    if (!started_) {
        started_ = true;
        startCalls();
        if (QTest::currentTestFailed()) return;
    }
    // The call by contact must have to ask the server for the chat, so for that test alone the
    // chats stay unopened here and are opened at its end.
    if (QLatin1String(QTest::currentTestFunction()) !=
        QLatin1String("callByContactWaitsForItsChat")) {
        openChats();
        if (QTest::currentTestFailed()) return;
    }
    makePresenter();
    // Drops what was logged while the presenter was being set up, so that a test can compare the
    // whole log with what it caused itself.
    warnings_->clear();
}

void TestCallPresenter::cleanup() {
    // No client exists after withoutRepositories, so there is nothing on the server to reset and
    // no call to end.
    if (!client_) return;
    // Cleared here and not only in the tests, because a failed check leaves the test at once and
    // its refusal or delay would reach the next one.
    server_->standin.server.clearFramePlans();
    server_->standin.server.clearRequestResults();
    endCalls();
}

void TestCallPresenter::cleanupTestCase() {
    stopCalls();
}

// Without the repositories the presenter only warns: it hears no call and shows an offline start
// with no chat.
void TestCallPresenter::withoutRepositories() {
    // Made before the first presenter, so that it also catches the warnings given during
    // construction, for both presenters below.
    testlog::LogCapture warnings(kCategory, testlog::LogCapture::Match::Exact);
    {
        CallPresenter presenter;
        QCOMPARE(presenter.objectName(), QStringLiteral("CallPresenter"));
        PresenterLog events(&presenter);
        presenter.startCall(7);
        // The offline line carries the requested id 7, although the presenter holds no chat and
        // chatId() stays 0.
        QCOMPARE(events.lines, QStringList{line("offlineCall", 7, QStringLiteral("No internet"))});
        QCOMPARE(qint64(presenter.chatId()), qint64(0));
        QCOMPARE(presenter.chatType(), -1);
    }
    // Now there is a call repository but still no chat repository. Its signal is all that is used,
    // so it is built on null arguments.
    Registry::registerObject(typeid(ICallRepository), new CallRepository(nullptr, nullptr));
    {
        CallPresenter presenter;
        PresenterLog events(&presenter);
        emit calls()->callStateChanged(7, CallState::NoConnection, CallState::Incoming,
                                       CalledPartyReturnCode::NoError);
        // The presenter found a call repository, yet without the chat one it does not react to
        // calls at all.
        QVERIFY(events.lines.isEmpty());
    }
    // Takes the entry out again before the next test starts the real core.
    Registry::unregisterObject(typeid(ICallRepository));
    // The order shows where each step stops: the first presenter at the missing call repository,
    // its startCall() at the missing chat repository, and the second presenter, which has calls,
    // at the chat repository.
    QCOMPARE(warnings.levelledLines(),
             (QStringList{
                 testlog::LogCapture::warning(
                     "makeConnections Call presenter make connections failed! Call repository "
                     "not accessible"),
                 testlog::LogCapture::warning("callInit Chat repository is not available!"),
                 testlog::LogCapture::warning(
                     "makeConnections Call presenter make connections failed! Chat repository "
                     "not accessible"),
             }));
}

// A refused single chat is told at once and stops the wait; a chat answered after the wait
// warns first and still starts the call.
void TestCallPresenter::callByContactWaitsForItsChat() {
    const QString refused = QStringLiteral("showWarning Can't make call. Try again later.");
    const QString late = QStringLiteral("showWarning Can't make call. Server hasn't responded.");
    server_->standin.server.setRequestResult(kNewSingleChat, kRefused);
    presenter_->startCallByContactId(bert_);
    QTRY_COMPARE_WITH_TIMEOUT(events_->lines, QStringList{refused}, kWait);
    // Waits half a second past the presenter's own timeout. Had the refusal left the wait running,
    // the late warning would have been added to the list by now.
    QTest::qWait(CallPresenter::kCallByContactIdTimeoutMs + 500);
    QCOMPARE(events_->lines, QStringList{refused});
    QCOMPARE(qint64(presenter_->chatId()), qint64(0));

    server_->standin.server.clearRequestResults();
    nuvaro::standin::FramePlan held;
    // The delay has to be longer than kCallByContactIdTimeoutMs, otherwise the chat would come in
    // time and no late warning would be shown.
    held.delayMs = 4000;
    // Only the answer is held back, so the request reaches the server without delay.
    server_->standin.server.setFramePlan(kNewSingleChat | kAnswerBit, held);
    events_->lines.clear();
    presenter_->startCallByContactId(bert_);
    QTRY_COMPARE_WITH_TIMEOUT(events_->lines, QStringList{late}, kWait);
    // The id turns from 0 to the new chat when the delayed answer arrives, although the user has
    // already been warned.
    QTRY_VERIFY_WITH_TIMEOUT(presenter_->chatId() != 0, kWait);
    bertChat_ = presenter_->chatId();
    QCOMPARE(events_->calls(),
             (QStringList{late, "stateChanged", line("outgoingCall", bertChat_)}));
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Outgoing call"));
    // init() left this out for this test; it has to come before annaChatAtBert_ is used below.
    openChats();
    // Shows that the late call really went out and rang at bert's side, not just on anna's screen.
    QVERIFY(!peer_.waitForWord("call-incoming", 1, annaChatAtBert_).isEmpty());
}

void TestCallPresenter::stateReports_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("holds");
    // States and codes travel as int columns and are cast back in the test. The last argument
    // tells whether a presenter with no chat takes this one: true for Outgoing, Incoming and
    // Establishing only.
    const auto row = [](const char* tag, CallState state, CalledPartyReturnCode code,
                        const char* signal, const char* error, const char* text, bool holds) {
        QTest::newRow(tag) << int(state) << int(code) << QString::fromLatin1(signal)
                           << QString::fromLatin1(error) << QString::fromLatin1(text) << holds;
    };
    using C = CalledPartyReturnCode;
    row("ended", CallState::NoConnection, C::NoError, "callEnded", "", "Call ended", false);
    row("busy", CallState::NoConnection, C::Busy, "callEnded", "Busy", "Call ended", false);
    // Unauthorized, EncryptionFailed and AudioFailed have no text of their own and share "Unknown
    // error" with UnknownError.
    row("unauthorized", CallState::NoConnection, C::Unauthorized, "callEnded", "Unknown error",
        "Call ended", false);
    row("rejected", CallState::NoConnection, C::Rejected, "callEnded", "Rejected", "Call ended",
        false);
    row("network", CallState::NoConnection, C::NetworkError, "callEnded", "No internet",
        "Call ended", false);
    row("unknown", CallState::NoConnection, C::UnknownError, "callEnded", "Unknown error",
        "Call ended", false);
    row("no answer", CallState::NoConnection, C::NoAnswer, "callEnded", "No answer", "Call ended",
        false);
    row("encryption", CallState::NoConnection, C::EncryptionFailed, "callEnded", "Unknown error",
        "Call ended", false);
    row("audio", CallState::NoConnection, C::AudioFailed, "callEnded", "Unknown error",
        "Call ended", false);
    // 42 is no code of the presenter's table: the call still ends, but the error is empty and not
    // "Unknown error".
    row("outside the table", CallState::NoConnection, CalledPartyReturnCode(42), "callEnded", "",
        "Call ended", false);
    row("outgoing", CallState::Outgoing, C::NoError, "outgoingCall", "", "Outgoing call", true);
    row("incoming", CallState::Incoming, C::NoError, "incomingCall", "", "Incoming call", true);
    row("established", CallState::Established, C::NoError, "callEstablished", "",
        "Call in progress", false);
    row("reconnecting", CallState::Reconnecting, C::NoError, "reconnectingCall", "",
        "Restore connection", false);
    // Both states after a reconnect give continueCall and the text of an established call,
    // whichever side had placed it.
    row("incoming after reconnect", CallState::IncomingAfterReconnect, C::NoError, "continueCall",
        "", "Call in progress", false);
    row("outgoing after reconnect", CallState::OutgoingAfterReconnect, C::NoError, "continueCall",
        "", "Call in progress", false);
    row("establishing", CallState::Establishing, C::NoError, "establishingCall", "",
        "Establishing connection", true);
    // The empty signal name marks the state the presenter has no signal for: the text becomes
    // empty and one warning is logged.
    row("on hold", CallState::OnHold, C::NoError, "", "", "", false);
}

// Every report changes the state text first, then gives its own signal; the chat is taken on the
// reports that begin a call.
void TestCallPresenter::stateReports() {
    QFETCH(int, state);
    QFETCH(int, code);
    QFETCH(QString, signal);
    QFETCH(QString, error);
    QFETCH(QString, text);
    QFETCH(bool, holds);
    // init() runs before each row, so the presenter starts with no chat and chatId() below shows
    // this report's effect alone.
    report(bertChat_, CallState(state), CalledPartyReturnCode(code));
    QStringList expected{QStringLiteral("stateChanged")};
    // An empty error still leaves the space before it: for chat 12 and no error the line is
    // "callEnded 12 ".
    if (!signal.isEmpty())
        expected << QStringLiteral("%1 %2 %3").arg(signal).arg(bertChat_).arg(error);
    QCOMPARE(events_->calls(), expected);
    QCOMPARE(presenter_->property("state").toString(), text);
    QCOMPARE(qint64(presenter_->chatId()), holds ? bertChat_ : qint64(0));
    if (signal.isEmpty()) {
        QCOMPARE(warnings_->count(QStringLiteral("Call state isn't processing yet! OnHold")), 1);
    } else {
        QCOMPARE(warnings_->all(), QString());
    }
}

// The held chat's name and avatar show, with notices when its data loads or changes; notices of
// other chats are not passed on; clearing the call drops it without a signal.
void TestCallPresenter::heldChatShowsItsData() {
    // The chat object is fetched before the call and shared with the repository, so the
    // presenter's answers can be compared with the live data.
    const QSharedPointer<Chat> chat = chats()->getChatById(bertChat_);
    report(bertChat_, CallState::Incoming);
    QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), kWait);
    QVERIFY(!chat->getName().isEmpty());
    QCOMPARE(presenter_->chatName(), chat->getName());
    QCOMPARE(presenter_->chatAvatarUrl(), chat->getAvatarUrl());
    QCOMPARE(presenter_->chatType(), chat->getTypeInt());
    events_->lines.clear();
    // An id one above bert's is simply not the held one. The notices are emitted directly, so the
    // log can be read without waiting.
    emit chats()->chatNameChanged(bertChat_ + 1);
    emit chats()->chatAvatarUrlChanged(bertChat_ + 1);
    emit chats()->chatDataLoaded(bertChat_ + 1);
    QVERIFY(events_->lines.isEmpty());
    emit chats()->chatNameChanged(bertChat_);
    emit chats()->chatAvatarUrlChanged(bertChat_);
    emit chats()->chatDataLoaded(bertChat_);
    // Three notices make four lines, because chatDataLoaded is passed on as a name change and an
    // avatar change.
    QCOMPARE(events_->lines, (QStringList{"chatNameChanged", "chatAvatarUrlChanged",
                                          "chatNameChanged", "chatAvatarUrlChanged"}));
    events_->lines.clear();
    presenter_->clearCall();
    QVERIFY(events_->lines.isEmpty());
    QCOMPARE(qint64(presenter_->chatId()), qint64(0));
    QCOMPARE(presenter_->chatName(), QString());
    QCOMPARE(presenter_->chatAvatarUrl(), QUrl());
    QCOMPARE(presenter_->chatType(), -1);
    QCOMPARE(presenter_->property("state").toString(), QStringLiteral("Call ended"));
    // With no chat held, even a notice for bert's own chat counts as one for another chat.
    emit chats()->chatNameChanged(bertChat_);
    QVERIFY(events_->lines.isEmpty());
}

// Establishing for the held chat neither takes the chat again nor clears the mute; the chat
// stays held after the call ends.
void TestCallPresenter::establishingKeepsTheHeldChatAndMute() {
    holdBertChat();
    // A failed check inside holdBertChat() leaves only that helper, so the caller has to look for
    // it and stop too.
    if (QTest::currentTestFailed()) return;
    presenter_->toggleMute(bertChat_);
    QVERIFY(presenter_->muted());
    QCOMPARE(events_->lines, QStringList{"mutedChanged"});
    events_->lines.clear();
    // Establishing takes the chat when none is held, as the table of reports shows; here it is
    // held already, so the mute must survive.
    report(bertChat_, CallState::Establishing);
    QVERIFY(presenter_->muted());
    QCOMPARE(events_->lines, (QStringList{"stateChanged", line("establishingCall", bertChat_)}));
    report(bertChat_, CallState::NoConnection);
    QCOMPARE(qint64(presenter_->chatId()), bertChat_);
    // A new report of a call beginning takes the chat afresh, unmuted.
    report(bertChat_, CallState::Outgoing);
    QVERIFY(!presenter_->muted());
}

void TestCallPresenter::actionsOnAnotherChat_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("held");
    // Four actions, each with and without a held chat, make eight rows; the name is both the slot
    // to invoke and the start of the expected warning.
    for (const char* action : {"acceptCall", "rejectCall", "hangupCall", "toggleMute"}) {
        QTest::addRow("%s, another chat held", action) << QString::fromLatin1(action) << true;
        QTest::addRow("%s, no chat held", action) << QString::fromLatin1(action) << false;
    }
}

// An action for a chat other than the held one is logged and does nothing.
void TestCallPresenter::actionsOnAnotherChat() {
    QFETCH(QString, action);
    QFETCH(bool, held);
    if (held) {
        holdBertChat();
        if (QTest::currentTestFailed()) return;
    }
    const qint64 other = bertChat_ + 1000;
    QSignalSpy states(calls(), &ICallRepository::callStateChanged);
    // The slot is found by name at run time with an argument type spelled Int64. A renamed slot or
    // another type makes invokeMethod return false instead of failing the build.
    QVERIFY(QMetaObject::invokeMethod(presenter_.get(), action.toLatin1().constData(),
                                      Q_ARG(Int64, Int64(other))));
    // With no chat held the current id is logged as 0, so the warning differs between the two
    // kinds of row.
    QCOMPARE(warnings_->levelledLines(),
             QStringList{testlog::LogCapture::warning(
                 QStringLiteral("%1 Chat ID not match! Current: %2 requested: %3")
                     .arg(action)
                     .arg(held ? bertChat_ : 0)
                     .arg(other))});
    QVERIFY(events_->lines.isEmpty());
    QVERIFY(!presenter_->muted());
    QCOMPARE(qint64(presenter_->chatId()), held ? bertChat_ : qint64(0));
    // A report caused by the action could come back later, so the spy is judged only after this
    // pause.
    settle();
    QVERIFY(states.isEmpty());
}

// Offline a start shows the offline call and asks nothing of the call repository; by contact it
// holds no chat.
void TestCallPresenter::offlineStarts() {
    // Listening stops before the sessions are cut; the other way round the client could connect
    // again in between.
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    // The client notices the loss with a delay, and a start made before that would still be
    // treated as online.
    QTRY_COMPARE_WITH_TIMEOUT(client_->coreService()->getAccountOnlineStatus(),
                              CoreApi::OnlineStatus::Offline, kWait);
    QSignalSpy states(calls(), &ICallRepository::callStateChanged);
    presenter_->startCall(bertChat_);
    QCOMPARE(events_->calls(),
             QStringList{line("offlineCall", bertChat_, QStringLiteral("No internet"))});
    QCOMPARE(qint64(presenter_->chatId()), bertChat_);
    // The offline start left bert's chat held, and a start by contact is refused with a warning
    // while a chat is held.
    presenter_->clearCall();
    events_->lines.clear();
    presenter_->startCallByContactId(bert_);
    QCOMPARE(events_->lines, QStringList{line("offlineCall", 0, QStringLiteral("No internet"))});
    QCOMPARE(qint64(presenter_->chatId()), qint64(0));
    // Past the timeout there is still one line, so an offline start by contact never began the
    // wait for a chat.
    QTest::qWait(CallPresenter::kCallByContactIdTimeoutMs + 500);
    QCOMPARE(events_->lines.size(), 1);
    settle();
    QVERIFY(states.isEmpty());
    // The connection is restored inside the test, so that the cleanup that follows works with a
    // client that is online.
    QVERIFY(server_->standin.server.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
}

QTEST_MAIN(TestCallPresenter)
#include "tst_callpresenter.moc"
