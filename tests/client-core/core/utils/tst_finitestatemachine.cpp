/*
 * Checks a state machine guarded by reader and writer locks: exchange from one expected state,
 * moveFrom out of a list, unconditional reset and dispatch to handlers. Stderr is captured around
 * the transitions because an exchange from an unexpected state reports itself there, while a
 * refused moveFrom stays silent. The last two tests use real threads to show that one of several
 * competing exchanges wins and that dispatches can overlap.
 */
#include "stderrcapture.h"
#include "core/utils/finitestatemachine.h"

#include <QtTest>

#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {


enum class Phase { A, B, C, X };
using Machine = FiniteStateMachine<Phase, FSMReadLocker, FSMWriteLocker>;

}  // namespace

// Lets the test data tables hold Phase values. It has to stand outside the unnamed namespace
// because it specialises a Qt template.
Q_DECLARE_METATYPE(Phase)

class TestFiniteStateMachine : public QObject {
    Q_OBJECT
private slots:
    void exchangeFromExpectedOnly_data();
    void exchangeFromExpectedOnly();
    void moveFromList_data();
    void moveFromList();
    void dispatchCallsMatchingHandlers();
    void resetSetsAnyState();
    void oneOfRacingExchangesWins();
    void dispatchesShareTheLock();
};

void TestFiniteStateMachine::exchangeFromExpectedOnly_data() {
    QTest::addColumn<Phase>("start");
    QTest::addColumn<bool>("result");
    QTest::addColumn<Phase>("end");
    QTest::addColumn<bool>("reported");
    QTest::newRow("from expected") << Phase::A << true << Phase::B << false;
    // Already being in the target state makes exchange return false but is not reported; only a
    // third state such as C is.
    QTest::newRow("already in target") << Phase::B << false << Phase::B << false;
    QTest::newRow("unexpected") << Phase::C << false << Phase::C << true;
}

void TestFiniteStateMachine::exchangeFromExpectedOnly() {
    QFETCH(Phase, start);
    QFETCH(bool, result);
    QFETCH(Phase, end);
    QFETCH(bool, reported);
    Machine machine(start);
    StderrCapture capture;
    QCOMPARE(machine.exchange(Phase::A, Phase::B), result);
    const QString text = capture.text();
    QCOMPARE(machine.state(), end);
    QCOMPARE(text.contains(QStringLiteral("]: Wrong state expected")), reported);
    // Stricter than the line before: the quiet cases must print nothing at all.
    QCOMPARE(text.isEmpty(), !reported);
}

void TestFiniteStateMachine::moveFromList_data() {
    QTest::addColumn<Phase>("start");
    QTest::addColumn<Phase>("end");
    QTest::newRow("A") << Phase::A << Phase::X;
    QTest::newRow("B") << Phase::B << Phase::X;
    QTest::newRow("other") << Phase::C << Phase::C;
}

void TestFiniteStateMachine::moveFromList() {
    QFETCH(Phase, start);
    QFETCH(Phase, end);
    Machine machine(start);
    StderrCapture capture;
    // A refused move leaves the state alone, so start != end is also the expected result: A to X
    // gives true, C to C gives false.
    QCOMPARE(machine.moveFrom({Phase::B, Phase::A}, Phase::X), start != end);
    QVERIFY(capture.text().isEmpty());
    QVERIFY(machine.is(end));
}

void TestFiniteStateMachine::dispatchCallsMatchingHandlers() {
    QStringList calls;
    const auto run = [&calls](Machine& machine) {
        // Both handlers for A run, in list order, and the result tells whether any entry matched.
        return machine.dispatch({{Phase::A, [&calls] { calls << "A"; }},
                                 {Phase::B, [&calls] { calls << "B"; }},
                                 {Phase::A, [&calls] { calls << "A2"; }}});
    };
    Machine inA(Phase::A);
    QVERIFY(run(inA));
    QCOMPARE(calls, QStringList({"A", "A2"}));
    calls.clear();
    Machine inC(Phase::C);
    QVERIFY(!run(inC));
    QVERIFY(calls.isEmpty());
}

void TestFiniteStateMachine::resetSetsAnyState() {
    Machine machine(Phase::C);
    StderrCapture capture;
    machine.reset(Phase::A);
    QVERIFY(capture.text().isEmpty());
    // Succeeds only if reset really left the machine in A.
    QVERIFY(machine.exchange(Phase::A, Phase::B));
}

void TestFiniteStateMachine::oneOfRacingExchangesWins() {
    // Repeated because a faulty exchange might survive a single round by luck.
    for (int round = 0; round < 50; ++round) {
        Machine machine(Phase::A);
        std::atomic<int> wins{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&] { wins += machine.exchange(Phase::A, Phase::B); });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        QCOMPARE(wins.load(), 1);
        QCOMPARE(machine.state(), Phase::B);
    }
}

void TestFiniteStateMachine::dispatchesShareTheLock() {
    // Each dispatch waits inside its handler for the other one to be inside its own: this only
    // completes when readers run side by side.
    Machine machine(Phase::A);
    QSemaphore firstIn;
    QSemaphore secondIn;
    std::atomic<bool> firstSawSecond{false};
    std::thread first([&] {
        machine.dispatch({{Phase::A, [&] {
                               firstIn.release();
                               firstSawSecond = secondIn.tryAcquire(1, 5000);
                           }}});
    });
    // Makes sure the first handler is running, and its lock held, before the second dispatch
    // starts. With an exclusive lock that dispatch would block until the first handler's 5-second
    // wait ran out, leaving firstSawSecond false instead of hanging the test.
    QVERIFY(firstIn.tryAcquire(1, 5000));
    machine.dispatch({{Phase::A, [&] { secondIn.release(); }}});
    first.join();
    QVERIFY(firstSawSecond.load());
}

QTEST_GUILESS_MAIN(TestFiniteStateMachine)
#include "tst_finitestatemachine.moc"
