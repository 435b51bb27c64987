/*
 * Drives a call context through its states directly, without a real connection, and checks what it
 * signals, stores and sends. A test builds a context around a shared probe, brings it to a
 * starting state, attaches signal spies and then makes the one call under test. The spies show
 * which state changes and deaths were announced. The probe records frames, deinitialisation and
 * destruction, and can still be read once the context is gone. The coarse state and the detailed
 * state are separate values with separate signals, so they are checked side by side.
 */
#include <QSignalSpy>
#include <QtTest>

#include "calltestsupport.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

using namespace CoreApi;
using calltest::ContextProbe;
using calltest::TestApi;
using calltest::TestContext;

namespace {

// The probe is shared between the test and the context, so the test can ask about deinitialisation
// and destruction after dropping its own pointer. Without an API or a thread the context stands
// alone, which is enough for tests that only set states or let it die.
std::shared_ptr<TestContext> makeContext(const std::shared_ptr<ContextProbe>& probe,
                                         CallContextType type,
                                         const std::shared_ptr<CallApiInterface>& api = nullptr,
                                         const std::shared_ptr<CoreThread>& thread = nullptr) {
    return make_shared_delete_later<TestContext>(probe, type, api, thread);
}

// The three arguments of a state signal as ints.
QList<int> args(const QList<QVariant>& emission) {
    // The order is new state, previous state, then the code or error. Going from NoConnection to
    // Established without an error gives {3, 0, 0}.
    QList<int> values;
    for (const QVariant& value : emission) {
        values << value.toInt();
    }
    return values;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and pairs a slot with its table by
// the _data suffix, so renaming one of a pair means renaming the other. Contexts are created
// inside the test functions, and only the thread pool is shared between them.
class TestCallContextBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void deathEndsBothStates_data();
    void deathEndsBothStates();
    void dyingTwiceDoesNothing();
    void dieSilentOnlyReportsTheDeath();
    void deadContextLivesOnThenGoesOnItsThread();

    void repeatedStates();
    void markInitialState_data();
    void markInitialState();
    void acceptOnlyFromIncoming();
    void rejectAndHangupGoThroughTheApi();
    void whenEstablishedRunsOnce();

private:
    // Owned by the class: created before the first test and deleted after the last, so a context
    // placed on one of its threads has to be gone by the end of its test.
    CoreThreadPool* pool_ = nullptr;
};

void TestCallContextBase::initTestCase() {
    // The types must be known to Qt's meta-type system before a spy is attached, because a spy
    // stores signal arguments as QVariant and the tests read them back by type.
    registerCallTypes();
    qRegisterMetaType<CallContextPtr>("CallContextPtr");
    QLoggingCategory::setFilterRules(QStringLiteral("c.calls.*=false"));
    pool_ = new CoreThreadPool;
}

void TestCallContextBase::cleanupTestCase() {
    delete pool_;
    pool_ = nullptr;
}

// A row gives both starting states and the code passed to die, followed by what must come of it.
// The same code can end differently depending on how far the call had got, so the rows are grouped
// by the detailed starting state.
void TestCallContextBase::deathEndsBothStates_data() {
    QTest::addColumn<CallState>("state");
    QTest::addColumn<CallState2>("state2");
    QTest::addColumn<CalledPartyReturnCode>("code");
    QTest::addColumn<bool>("stateReported");
    // NoConnection here: no detailed-state signal.
    QTest::addColumn<CallState2>("end");
    // The third argument of the detailed-state signal. It is compared only when such a signal is
    // expected, so in rows whose end is NoConnection the value has no effect.
    QTest::addColumn<CallError>("error");

    using S = CallState;
    using S2 = CallState2;
    using C = CalledPartyReturnCode;
    using E = CallError;
    QTest::newRow("connecting, no error")
        << S::Outgoing << S2::Connecting << C::NoError << true << S2::CallEnded << E::NoError;
    QTest::newRow("connecting, busy")
        << S::Outgoing << S2::Connecting << C::Busy << true << S2::Busy << E::NoError;
    // Before ringing, a rejection counts as a failure to reach the other side: RingingFailed with
    // NetworkError. The same code while ringing gives Rejected with NoError, as a row further down
    // shows. Busy is the same in both phases.
    QTest::newRow("connecting, rejected") << S::Outgoing << S2::Connecting << C::Rejected << true
                                          << S2::RingingFailed << E::NetworkError;
    QTest::newRow("connecting, no answer") << S::Outgoing << S2::Connecting << C::NoAnswer << true
                                           << S2::RingingFailed << E::NetworkError;
    QTest::newRow("ringing, no error")
        << S::Outgoing << S2::Ringing << C::NoError << true << S2::CallEnded << E::NoError;
    QTest::newRow("ringing, busy")
        << S::Outgoing << S2::Ringing << C::Busy << true << S2::Busy << E::NoError;
    QTest::newRow("ringing, rejected")
        << S::Outgoing << S2::Ringing << C::Rejected << true << S2::Rejected << E::NoError;
    QTest::newRow("ringing, no answer")
        << S::Outgoing << S2::Ringing << C::NoAnswer << true << S2::NoAnswer << E::NoError;
    QTest::newRow("ringing, unauthorized") << S::Outgoing << S2::Ringing << C::Unauthorized << true
                                           << S2::RingingFailed << E::NetworkError;
    // On the called side a rejection is an ordinary end, CallEnded, whereas a ringing caller gets
    // Rejected.
    QTest::newRow("incoming call, rejected")
        << S::Incoming << S2::IncomingCall << C::Rejected << true << S2::CallEnded << E::NoError;
    QTest::newRow("incoming call, no error")
        << S::Incoming << S2::IncomingCall << C::NoError << true << S2::CallEnded << E::NoError;
    // Once established, a network error still ends in plain CallEnded, and the detailed signal
    // carries NoError. The cause is visible only in the coarse signal and in the death report.
    QTest::newRow("established, network error")
        << S::Established << S2::Established << C::NetworkError << true << S2::CallEnded
        << E::NoError;
    QTest::newRow("connecting to call, no error")
        << S::Establishing << S2::ConnectingToCall << C::NoError << true << S2::CallEnded
        << E::NoError;
    QTest::newRow("connecting to call, audio failed")
        << S::Establishing << S2::ConnectingToCall << C::AudioFailed << true
        << S2::ConnectingToCallFailed << E::NoError;
    QTest::newRow("establishing, encryption failed")
        << S::Establishing << S2::Establishing << C::EncryptionFailed << true
        << S2::EstablishingEncryptionFailed << E::NoError;
    QTest::newRow("establishing, audio failed")
        << S::Establishing << S2::Establishing << C::AudioFailed << true
        << S2::EstablishingAudioFailed << E::NoError;
    QTest::newRow("establishing, no error")
        << S::Establishing << S2::Establishing << C::NoError << true << S2::CallEnded << E::NoError;
    // A network error while establishing ends in ConnectingToCallFailed, not in one of the two
    // Establishing failures, which belong to encryption and audio.
    QTest::newRow("establishing, network error")
        << S::Establishing << S2::Establishing << C::NetworkError << true
        << S2::ConnectingToCallFailed << E::NoError;
    QTest::newRow("reconnecting, no error")
        << S::Reconnecting << S2::Reconnecting << C::NoError << true << S2::CallEnded << E::NoError;
    // Here the end state is CallEnded but the detailed error is NetworkError, so the end state
    // alone does not tell whether the call ended normally.
    QTest::newRow("reconnecting, no answer") << S::Reconnecting << S2::Reconnecting << C::NoAnswer
                                             << true << S2::CallEnded << E::NetworkError;
    // A repeated NoConnection with an error is reported again; with NoError it is not.
    QTest::newRow("no connection, busy")
        << S::NoConnection << S2::NoConnection << C::Busy << true << S2::NoConnection << E::NoError;
    QTest::newRow("no connection, no error") << S::NoConnection << S2::NoConnection << C::NoError
                                             << false << S2::NoConnection << E::NoError;
    // From here on the detailed state has no end of its own to move to: it keeps its value and
    // stays quiet, while the coarse state still goes to NoConnection and is reported.
    QTest::newRow("via push") << S::Outgoing << S2::ViaPush << C::NetworkError << true
                              << S2::NoConnection << E::NoError;
    QTest::newRow("connecting unknown") << S::Outgoing << S2::ConnectingUnknown << C::NoError
                                        << true << S2::NoConnection << E::NoError;
    QTest::newRow("fetching unknown")
        << S::Outgoing << S2::FetchingUnknown << C::Busy << true << S2::NoConnection << E::NoError;
    // An end that was already reached is not overwritten by a later death: CallEnded stays
    // CallEnded even though the code is NetworkError.
    QTest::newRow("already ended") << S::Established << S2::CallEnded << C::NetworkError << true
                                   << S2::NoConnection << E::NoError;
    QTest::newRow("already failed")
        << S::Outgoing << S2::RingingFailed << C::NoError << true << S2::NoConnection << E::NoError;
}

// Kills a context once per row and compares both signals, both stored states, the death report and
// the frames sent.
void TestCallContextBase::deathEndsBothStates() {
    QFETCH(CallState, state);
    QFETCH(CallState2, state2);
    QFETCH(CalledPartyReturnCode, code);
    QFETCH(bool, stateReported);
    QFETCH(CallState2, end);
    QFETCH(CallError, error);

    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Caller);
    context->initialize();
    // The starting states are set before the spies are attached, so the counts below cover only
    // what die emits.
    context->preset(state, state2);
    QSignalSpy states(context.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(context.get(), &CallContextInterface::callbackStateVoiceChanged2);
    QSignalSpy died(context.get(), &CallContextInterface::callbackDied);

    context->die(code);

    QVERIFY(!context->alive());
    QCOMPARE(context->state(), CallState::NoConnection);
    if (stateReported) {
        QCOMPARE(states.size(), 1);
        // For "ringing, busy" this is NoConnection, then Outgoing as the previous state, then
        // Busy.
        QCOMPARE(args(states[0]), (QList<int>{0, int(state), int(code)}));
    } else {
        QCOMPARE(states.size(), 0);
    }
    // NoConnection marks a row without a detailed signal. The stored detailed state must then
    // still be the starting one, not NoConnection.
    if (end == CallState2::NoConnection) {
        QCOMPARE(states2.size(), 0);
        QCOMPARE(context->state2(), state2);
    } else {
        QCOMPARE(states2.size(), 1);
        QCOMPARE(args(states2[0]), (QList<int>{int(end), int(state2), int(error)}));
        QCOMPARE(context->state2(), end);
    }
    QCOMPARE(died.size(), 1);
    // The report carries a shared pointer to the context itself, so a receiver, or a spy that
    // recorded it, keeps the context alive for as long as it holds the arguments.
    QCOMPARE(died[0][0].value<CallContextPtr>(),
             std::static_pointer_cast<CallContextInterface>(context));
    QCOMPARE(died[0][1].value<CalledPartyReturnCode>(), code);
    // Exactly one bye frame goes out in every row, even when the call was already ended or had no
    // connection.
    QCOMPARE(probe->frames(), QList<QByteArray>{calltest::byeFrame()});
}

// The first death decides: neither a second die nor a dieSilent with another code may signal,
// change the detailed state or send another bye frame.
void TestCallContextBase::dyingTwiceDoesNothing() {
    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Caller);
    context->initialize();
    context->preset(CallState::Outgoing, CallState2::Ringing);
    context->die(CalledPartyReturnCode::NoAnswer);

    // Attached after the first death, so they count only the later attempts. A death recorded here
    // would also hold a pointer to the context and keep it from going away below.
    QSignalSpy states(context.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(context.get(), &CallContextInterface::callbackStateVoiceChanged2);
    QSignalSpy died(context.get(), &CallContextInterface::callbackDied);
    context->die(CalledPartyReturnCode::NetworkError);
    context->dieSilent(CalledPartyReturnCode::Busy);
    QCOMPARE(states.size(), 0);
    QCOMPARE(states2.size(), 0);
    QCOMPARE(died.size(), 0);
    QCOMPARE(context->state2(), CallState2::NoAnswer);
    QCOMPARE(probe->frames().size(), 1);

    // A second timer would hold the context and deinitialise it a second time before it goes.
    const QPointer<QObject> watch(context.get());
    context.reset();
    // The macro keeps the event loop running while it waits, which the context's timer on this
    // thread needs in order to fire.
    QTRY_VERIFY_WITH_TIMEOUT(watch.isNull(), 10000);
    QCOMPARE(probe->deinitializations(), 1);
}

// A silent death leaves both states as they were: the context still says Established although it
// is dead. Code that needs to know whether a context is usable has to ask alive(), not state().
void TestCallContextBase::dieSilentOnlyReportsTheDeath() {
    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Caller);
    context->initialize();
    context->preset(CallState::Established, CallState2::Established);
    QSignalSpy states(context.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(context.get(), &CallContextInterface::callbackStateVoiceChanged2);
    QSignalSpy died(context.get(), &CallContextInterface::callbackDied);

    context->dieSilent(CalledPartyReturnCode::Busy);

    QCOMPARE(states.size(), 0);
    QCOMPARE(states2.size(), 0);
    QCOMPARE(died.size(), 1);
    QCOMPARE(died[0][1].value<CalledPartyReturnCode>(), CalledPartyReturnCode::Busy);
    QVERIFY(!context->alive());
    QCOMPARE(context->state(), CallState::Established);
    QCOMPARE(context->state2(), CallState2::Established);
    QCOMPARE(probe->frames(), QList<QByteArray>{calltest::byeFrame()});
}

// Checks that the context stays for about a second after its death without any owner, and that its
// deinitialisation and destruction happen on its own thread, not on the one that released it.
void TestCallContextBase::deadContextLivesOnThenGoesOnItsThread() {
    const auto thread = pool_->thread(CoreThreadPool::DirectConnectionThread);
    QVERIFY(thread);
    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Callee, nullptr, thread);
    QCOMPARE(context->thread(), static_cast<QThread*>(thread.get()));
    QThread* diedOn = nullptr;
    // The context belongs to another thread, so it is initialised and killed there. Capturing
    // locals by reference works because the call returns only after the lambda has run, and diedOn
    // is read right after it.
    postSyncCall(context.get(), [&]() {
        context->initialize();
        connect(context.get(), &CallContextInterface::callbackDied, context.get(),
                [&diedOn]() { diedOn = QThread::currentThread(); });
        // Restarted just before the death, so that the time of deinitialisation is measured from
        // there and not from the creation of the probe.
        probe->restartClock();
        context->die(CalledPartyReturnCode::NoError);
    });
    QCOMPARE(diedOn, static_cast<QThread*>(thread.get()));

    // Every owner lets go at once; the context keeps itself for its last second.
    context.reset();
    QTRY_VERIFY_WITH_TIMEOUT(probe->isDestroyed(), 10000);
    QCOMPARE(probe->deinitializations(), 1);
    QCOMPARE(probe->deinitializedOn(), static_cast<QThread*>(thread.get()));
    // The 990 leaves 10 ms of slack below the full second. The upper limit is only the 10 s wait
    // above.
    QVERIFY2(probe->deinitializedAtMs() >= 990,
             qPrintable(QString::number(probe->deinitializedAtMs())));
    // The last pointer held by the test was released on the test's thread, yet the destructor must
    // run on the context's own.
    QCOMPARE(probe->destroyedOn(), static_cast<QThread*>(thread.get()));
    QCOMPARE(probe->frames(), QList<QByteArray>{calltest::byeFrame()});
}

// Setting the state it already has is dropped when there is no error and reported when there is
// one. With the last argument true, the state changes without a signal. The coarse and the
// detailed state follow this rule independently.
void TestCallContextBase::repeatedStates() {
    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Caller);
    QSignalSpy states(context.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(context.get(), &CallContextInterface::callbackStateVoiceChanged2);

    context->setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    context->setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    context->setCallState(CallState::Established, CalledPartyReturnCode::NetworkError);
    context->setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError, true);
    // Of four calls two are signalled: the first change and the repeat with NetworkError. The
    // plain repeat is dropped and the change to Reconnecting is silent.
    QCOMPARE(states.size(), 2);
    QCOMPARE(args(states[0]), (QList<int>{3, 0, 0}));
    // Established to Established with NetworkError, whose value is 4: in a repeated state the new
    // and the previous value are equal.
    QCOMPARE(args(states[1]), (QList<int>{3, 3, 4}));
    QCOMPARE(context->state(), CallState::Reconnecting);

    context->setCallState2(CallState2::Ringing, CallError::NoError);
    context->setCallState2(CallState2::Ringing, CallError::NoError);
    context->setCallState2(CallState2::Ringing, CallError::UnknownError);
    context->setCallState2(CallState2::Established, CallError::NoError, true);
    QCOMPARE(states2.size(), 2);
    QCOMPARE(args(states2[0]), (QList<int>{2, 0, 0}));
    // Ringing to Ringing with UnknownError. All three values happen to be 2, but they come from
    // two different enums.
    QCOMPARE(args(states2[1]), (QList<int>{2, 2, 2}));
    QCOMPARE(context->state2(), CallState2::Established);
}

void TestCallContextBase::markInitialState_data() {
    QTest::addColumn<CallContextType>("type");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<CallState>("state");
    QTest::addColumn<CallState2>("state2");
    QTest::addColumn<int>("stateSignals");
    QTest::addColumn<int>("state2Signals");
    // A callee takes on IncomingCall without a detailed-state signal even when it is not silent,
    // so a listener learns of it only through the coarse signal or by asking.
    QTest::newRow("callee") << CallContextType::Callee << false << CallState::Incoming
                            << CallState2::IncomingCall << 1 << 0;
    QTest::newRow("caller") << CallContextType::Caller << false << CallState::Outgoing
                            << CallState2::Connecting << 1 << 1;
    QTest::newRow("silent callee") << CallContextType::Callee << true << CallState::Incoming
                                   << CallState2::IncomingCall << 0 << 0;
    QTest::newRow("silent caller") << CallContextType::Caller << true << CallState::Outgoing
                                   << CallState2::Connecting << 0 << 0;
}

void TestCallContextBase::markInitialState() {
    QFETCH(CallContextType, type);
    QFETCH(bool, silent);
    QFETCH(CallState, state);
    QFETCH(CallState2, state2);
    QFETCH(int, stateSignals);
    QFETCH(int, state2Signals);

    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, type);
    QSignalSpy states(context.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(context.get(), &CallContextInterface::callbackStateVoiceChanged2);
    context->markInitialState(silent);
    QCOMPARE(context->state(), state);
    QCOMPARE(context->state2(), state2);
    QCOMPARE(states.size(), stateSignals);
    QCOMPARE(states2.size(), state2Signals);
    // The spy has an emission to look at only in rows that expect one; in the silent rows indexing
    // it would be out of range.
    if (stateSignals) {
        QCOMPARE(args(states[0]), (QList<int>{int(state), 0, 0}));
    }
    if (state2Signals) {
        QCOMPARE(args(states2[0]), (QList<int>{int(state2), 0, 0}));
    }

    // Only once, from NoConnection.
    context->markInitialState(false);
    QCOMPARE(states.size(), stateSignals);
    QCOMPARE(states2.size(), state2Signals);
}

// Accepting works only from Incoming: it moves both states on and hands the context to the API. In
// any other state it does nothing at all.
void TestCallContextBase::acceptOnlyFromIncoming() {
    auto dispatcher = std::shared_ptr<StateDispatcherInterface>();
    auto api = std::make_shared<TestApi>(nullptr, nullptr, dispatcher);
    auto probe = std::make_shared<ContextProbe>();

    auto caller = makeContext(probe, CallContextType::Caller, api);
    caller->markInitialState(false);
    QSignalSpy callerStates(caller.get(), &CallContextInterface::callbackStateVoiceChanged);
    caller->accept();
    QCOMPARE(callerStates.size(), 0);
    QCOMPARE(caller->state(), CallState::Outgoing);
    QVERIFY(api->accepted().isEmpty());

    auto callee = makeContext(probe, CallContextType::Callee, api);
    // Puts the callee into Incoming, which accept needs. The spies follow after it, so that the
    // signal of this first state is not counted.
    callee->markInitialState(false);
    QSignalSpy states(callee.get(), &CallContextInterface::callbackStateVoiceChanged);
    QSignalSpy states2(callee.get(), &CallContextInterface::callbackStateVoiceChanged2);
    callee->accept();
    QCOMPARE(states.size(), 1);
    QCOMPARE(args(states[0]),
             (QList<int>{int(CallState::Establishing), int(CallState::Incoming), 0}));
    QCOMPARE(states2.size(), 1);
    QCOMPARE(args(states2[0]),
             (QList<int>{int(CallState2::ConnectingToCall), int(CallState2::IncomingCall), 0}));
    QCOMPARE(api->accepted(), QList<CallContextPtr>{callee});
    // No longer Incoming.
    callee->accept();
    // The first accept moved the callee to Establishing, so the second one must not reach the API
    // again.
    QCOMPARE(api->accepted().size(), 1);

    // Without its API the context changes its states and asks no one.
    auto orphan = makeContext(probe, CallContextType::Callee, api);
    orphan->markInitialState(false);
    api.reset();
    orphan->accept();
    QCOMPARE(orphan->state(), CallState::Establishing);
}

// The context does not end itself here: reject and hangup ask the API, and the death follows from
// that. A rejection dies with the code it was given, a hangup with NoError.
void TestCallContextBase::rejectAndHangupGoThroughTheApi() {
    auto api = std::make_shared<TestApi>(nullptr, nullptr, nullptr);
    auto probe = std::make_shared<ContextProbe>();

    auto rejected = makeContext(probe, CallContextType::Callee, api);
    rejected->markInitialState(false);
    QSignalSpy rejectedDied(rejected.get(), &CallContextInterface::callbackDied);
    rejected->reject(CalledPartyReturnCode::Busy);
    QCOMPARE(rejectedDied.size(), 1);
    QCOMPARE(rejectedDied[0][1].value<CalledPartyReturnCode>(), CalledPartyReturnCode::Busy);

    auto hungUp = makeContext(probe, CallContextType::Caller, api);
    hungUp->markInitialState(false);
    QSignalSpy hungUpDied(hungUp.get(), &CallContextInterface::callbackDied);
    hungUp->hangup();
    QCOMPARE(hungUpDied.size(), 1);
    QCOMPARE(hungUpDied[0][1].value<CalledPartyReturnCode>(), CalledPartyReturnCode::NoError);
    // As a caller it was in Connecting, and dying there with NoError gives CallEnded, as in the
    // first row of the death table.
    QCOMPARE(hungUp->state2(), CallState2::CallEnded);

    // Without the API nothing happens.
    auto orphan = makeContext(probe, CallContextType::Caller, api);
    // Drops the last owner of the API. This works because the context does not keep its API alive,
    // so it has to cope with the API going first.
    api.reset();
    orphan->reject(CalledPartyReturnCode::Rejected);
    orphan->hangup();
    QVERIFY(orphan->alive());
}

// A callback waits through other states, runs on the first arrival at Established and is then
// forgotten, so reconnecting does not run it again.
void TestCallContextBase::whenEstablishedRunsOnce() {
    auto probe = std::make_shared<ContextProbe>();
    auto context = makeContext(probe, CallContextType::Caller);
    int runs = 0;
    context->whenEstablished([&runs]() { ++runs; });
    context->setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
    QCOMPARE(runs, 0);
    context->setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    QCOMPARE(runs, 1);
    context->setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
    context->setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    // This repeat is signalled because it carries an error, but it is no new arrival and must not
    // run the callback either.
    context->setCallState(CallState::Established, CalledPartyReturnCode::NetworkError);
    QCOMPARE(runs, 1);

    // Registered on an established context: at once, and never again.
    int later = 0;
    context->whenEstablished([&later]() { ++later; });
    QCOMPARE(later, 1);
    context->setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
    context->setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    QCOMPARE(later, 1);
    QCOMPARE(runs, 1);
}

// Runs the tests with a QCoreApplication and no GUI, which gives them the event loop that timers
// and queued calls depend on.
QTEST_GUILESS_MAIN(TestCallContextBase)
#include "tst_callcontextbase.moc"
