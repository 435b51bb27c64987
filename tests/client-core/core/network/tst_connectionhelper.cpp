/*
 * Exercises the bookkeeping that ties answers to requests by an opaque number: watchdogs that end
 * a request by timeout, stop or erasure, and the joining of payloads that come in chunks. Two
 * small subclasses record the callbacks, so the tests call the helper directly and let the Qt
 * event loop fire real timers. A watched answer is accepted only while a request with its opaque
 * is waiting, whereas a push is joined by key and opaque without any request. Timeouts of 60 s
 * outlast the tests, so an end that does come has another cause.
 */
#include <QtTest>
#include <optional>

#include "../storages/storagetestsupport.h"
#include "core/network/connectionhelper.h"

namespace {

// Stands in as the template argument only: Matcher starts plain watchdogs, which call no parse
// method on an owner.
class Owner {};

// One run of a request's callback: timedOut is true when a timer ended it and false when
// eraseWatchDogs() did.
struct Ended {
    bool timedOut;
    quint64 opaque;
};

class Matcher : public ConnectionHelper<Owner> {
public:
    // The callback holds a plain pointer to this object, so it must not run after the object is
    // gone.
    std::function<void(bool, quint64)> recorder() {
        return [this](bool timedOut, quint64 opaque) { ended.append({timedOut, opaque}); };
    }
    // An opaque of 0 asks for the next number, which is written back through the pointer; any
    // other value is used as it is.
    bool start(quint64* opaque, int timeoutMs, const QString& name = QStringLiteral("request")) {
        return startCommandWatchDog(opaque, recorder(), name, timeoutMs);
    }
    QList<Ended> ended;
};

// Joins multi-part answers and pushes; records what it parses and how requests end.
class Joiner : public ConnectionHelper<Joiner> {
public:
    static constexpr quint64 kKey = 0x085B;

    // Called by the helper through the member pointer given in start(), once the whole payload is
    // there.
    void parse(quint64 opaque, const QByteArray& data) { parsed.append(qMakePair(opaque, data)); }
    bool start(quint64* opaque, int timeoutMs = 60000) {
        return startLongCommandWatchDog(
            opaque, [this](bool timedOut, quint64 o) { ended.append({timedOut, o}); },
            &Joiner::parse, QStringLiteral("join"), timeoutMs);
    }
    // Part -1 marks a payload that is complete in one chunk and 127 the last of several; other
    // numbers mean that more follows. The stream version must be the same here and in the readers.
    static QByteArray chunk(quint64 opaque, qint8 part, const QByteArray& bytes) {
        QByteArray payload;
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint64(opaque) << part << bytes;
        return payload;
    }
    void answer(quint64 opaque, qint8 part, const QByteArray& bytes) {
        QDataStream in(chunk(opaque, part, bytes));
        in.setVersion(QDataStream::Qt_5_4);
        parsePartialPacketCommandResponse(in);
    }
    // The payload when it is complete.
    std::optional<QByteArray> push(quint64 key, quint64 opaque, qint8 part,
                                   const QByteArray& bytes) {
        QDataStream in(chunk(opaque, part, bytes));
        in.setVersion(QDataStream::Qt_5_4);
        quint64 readOpaque = 0;
        QByteArray payload;
        // False means the chunk was taken but the payload is not complete yet.
        if (!parsePartialPacket(key, in, readOpaque, payload)) {
            return std::nullopt;
        }
        // A marker instead of the payload makes the caller's comparison fail visibly.
        if (readOpaque != opaque) {
            return QByteArray("wrong opaque");
        }
        return payload;
    }

    QList<QPair<quint64, QByteArray>> parsed;
    QList<Ended> ended;
};

using Part = QPair<qint8, QByteArray>;

// Restores the process-wide wait for the next chunk.
struct ChunkWait {
    // The wait is static and so shared by all Joiner objects. The destructor puts it back even
    // when a failed QVERIFY leaves the test early; otherwise realChunkWait() would find the wrong
    // value.
    explicit ChunkWait(int ms) : previous(Joiner::nextChunkTimeoutMs) {
        Joiner::nextChunkTimeoutMs = ms;
    }
    ~ChunkWait() { Joiner::nextChunkTimeoutMs = previous; }
    int previous;
};

}  // namespace

// Lets the test columns carry this type. The macro has to stand at global scope, ahead of the
// first use in addColumn() or QFETCH.
Q_DECLARE_METATYPE(QList<Part>)

class TestConnectionHelper : public QObject {
    Q_OBJECT
private slots:
    void opaquesCountUpFromTheTopBit();
    void duplicateOpaqueIsRefused();
    void timeoutEndsOnceAndStopIsSilent();
    void zeroTimeoutFiresOnTheNextTurn();
    void eraseNotifiesEachOrNone();

    void watchedAnswerJoins_data();
    void watchedAnswerJoins();
    void chunkNobodyWaitsForIsDropped();
    void eachChunkMustComeInTime();
    void payloadLimit_data();
    void payloadLimit();
    void untrackedPayloadsJoinByKeyAndOpaque();
    void abandonedPayloadIsForgotten();
    void realChunkWait();
};

void TestConnectionHelper::opaquesCountUpFromTheTopBit() {
    Matcher matcher;
    QCOMPARE(matcher.nextOpaque(), 0x8000000000000001ULL);
    QCOMPARE(matcher.nextOpaque(), 0x8000000000000002ULL);
    // A request started with 0 draws from the same counter as nextOpaque(), hence the 3 that
    // follows.
    quint64 opaque = 0;
    QVERIFY(matcher.start(&opaque, 60000));
    QCOMPARE(opaque, 0x8000000000000003ULL);
    matcher.resetOpaqueCounter();
    QCOMPARE(matcher.nextOpaque(), 0x8000000000000001ULL);
    matcher.eraseWatchDogs(Matcher::kSilent);
}

void TestConnectionHelper::duplicateOpaqueIsRefused() {
    Matcher matcher;
    quint64 first = 77;
    // Had the refused second call replaced this 20 ms timer with its 60 s one, the wait below
    // would run out.
    QVERIFY(matcher.start(&first, 20));
    quint64 second = 77;
    QVERIFY(!matcher.start(&second, 60000));
    // A refusal leaves the caller's number as it was.
    QCOMPARE(second, 77ULL);
    // The first request keeps its own watchdog and timeout.
    QTRY_COMPARE(matcher.ended.size(), 1);
    QVERIFY(matcher.ended.at(0).timedOut);
    QCOMPARE(matcher.ended.at(0).opaque, 77ULL);
    // Once it ended the opaque can be used again.
    QVERIFY(matcher.start(&second, 60000));
    matcher.eraseWatchDogs(Matcher::kSilent);
}

void TestConnectionHelper::timeoutEndsOnceAndStopIsSilent() {
    Matcher matcher;
    quint64 stopped = 0;
    QVERIFY(matcher.start(&stopped, 10));
    matcher.stopCommandWatchDog(stopped);
    // Stopping a second time, or stopping a number that was never used, must do nothing.
    matcher.stopCommandWatchDog(stopped);
    matcher.stopCommandWatchDog(12345);

    quint64 late = 0;
    QVERIFY(matcher.start(&late, 60));
    QTRY_COMPARE(matcher.ended.size(), 1);
    // Only the later one fired, although the stopped one would have fired first.
    QCOMPARE(matcher.ended.at(0).opaque, late);
    QVERIFY(matcher.ended.at(0).timedOut);
    QVERIFY(!matcher.isWaiting(late));
    // Stopping a request that has already timed out adds no second record.
    matcher.stopCommandWatchDog(late);
    QCOMPARE(matcher.ended.size(), 1);
}

void TestConnectionHelper::zeroTimeoutFiresOnTheNextTurn() {
    Matcher matcher;
    quint64 opaque = 0;
    QVERIFY(matcher.start(&opaque, 0));
    // Even with no delay the callback must not run inside the starting call, before the caller has
    // finished with the opaque.
    QVERIFY(matcher.ended.isEmpty());
    QCoreApplication::processEvents();
    QCOMPARE(matcher.ended.size(), 1);
}

void TestConnectionHelper::eraseNotifiesEachOrNone() {
    Matcher matcher;
    QList<quint64> opaques;
    for (const char* name : {"first", "second", "third"}) {
        quint64 opaque = 0;
        QVERIFY(matcher.start(&opaque, 60000, QString::fromLatin1(name)));
        opaques << opaque;
    }
    // A callback may start a new request while the others are being erased.
    quint64 restarted = 0;
    // This request has its own callback and records nothing, so three ends are expected below but
    // four names in the log.
    quint64 reentrant = 0;
    QVERIFY(matcher.startCommandWatchDog(
        &reentrant, [&matcher, &restarted](bool, quint64) { matcher.start(&restarted, 60000); },
        QStringLiteral("fourth"), 60000));

    storagetest::LogCapture log;
    matcher.eraseWatchDogs(Matcher::kNotify);
    QCOMPARE(matcher.ended.size(), 3);
    QList<quint64> ended;
    for (const Ended& e : qAsConst(matcher.ended)) {
        QVERIFY(!e.timedOut);
        ended << e.opaque;
    }
    // The order of the callbacks is not relied on. The list of opaques needs no sorting, as the
    // counter gave them out in rising order.
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, opaques);
    for (const char* name : {"first", "second", "third", "fourth"}) {
        QVERIFY2(log.contains(QStringLiteral("FrontendConnection::eraseWatchDogs(): %1()")
                                  .arg(QLatin1String(name))),
                 name);
    }
    QVERIFY(restarted != 0);
    // The request started from within a callback must survive the erasure that was under way.
    QVERIFY(matcher.isWaiting(restarted));

    matcher.ended.clear();
    // The silent form ends the request too but runs no callback.
    matcher.eraseWatchDogs(Matcher::kSilent);
    QVERIFY(matcher.ended.isEmpty());
    QVERIFY(!matcher.isWaiting(restarted));
}

void TestConnectionHelper::watchedAnswerJoins_data() {
    QTest::addColumn<QList<Part>>("parts");
    QTest::addColumn<QByteArray>("joined");
    QTest::newRow("one frame") << QList<Part>{{-1, "whole"}} << QByteArray("whole");
    QTest::newRow("three parts") << QList<Part>{{0, "ab"}, {1, "cd"}, {127, "e"}}
                                 << QByteArray("abcde");
    // Chunks join in the order they come; the part numbers are not checked.
    QTest::newRow("parts out of order") << QList<Part>{{5, "ab"}, {0, "cd"}, {127, "e"}}
                                        << QByteArray("abcde");
    QTest::newRow("empty last chunk") << QList<Part>{{0, "ab"}, {127, ""}} << QByteArray("ab");
}

void TestConnectionHelper::watchedAnswerJoins() {
    QFETCH(QList<Part>, parts);
    QFETCH(QByteArray, joined);
    Joiner joiner;
    quint64 opaque = 0;
    QVERIFY(joiner.start(&opaque));
    for (int i = 0; i < parts.size(); ++i) {
        // Checked before each chunk: nothing may be handed on until the last one has come.
        QVERIFY(joiner.parsed.isEmpty());
        joiner.answer(opaque, parts.at(i).first, parts.at(i).second);
    }
    // The opaque is passed on with the payload, and parse() runs exactly once.
    QCOMPARE(joiner.parsed, (QList<QPair<quint64, QByteArray>>{{opaque, joined}}));
    QVERIFY(!joiner.isWaiting(opaque));
    QVERIFY(joiner.ended.isEmpty());
}

void TestConnectionHelper::chunkNobodyWaitsForIsDropped() {
    Joiner joiner;
    joiner.answer(42, -1, "never asked");
    quint64 stopped = 0;
    QVERIFY(joiner.start(&stopped));
    joiner.answer(stopped, 0, "first");
    // Stopping must also throw away the chunk already held.
    joiner.stopCommandWatchDog(stopped);
    joiner.answer(stopped, 127, "last");
    // A new request with the opaque starts from nothing.
    QVERIFY(joiner.start(&stopped));
    joiner.answer(stopped, -1, "fresh");
    QCOMPARE(joiner.parsed, (QList<QPair<quint64, QByteArray>>{{stopped, "fresh"}}));
    QVERIFY(joiner.ended.isEmpty());
}

void TestConnectionHelper::eachChunkMustComeInTime() {
    // Steady gets chunks at about 0, 150, 300 and 450 ms: longer in total than the 300 ms wait,
    // but with gaps of only 150. Slow gets one chunk and so runs out at about 300 ms.
    const ChunkWait wait(300);
    Joiner joiner;
    quint64 slow = 0;
    quint64 steady = 0;
    QVERIFY(joiner.start(&slow));
    QVERIFY(joiner.start(&steady));
    joiner.answer(slow, 0, "a");
    joiner.answer(steady, 0, "a");
    // Each chunk gives the next one a full wait again.
    for (int i = 1; i <= 3; ++i) {
        QTest::qWait(150);
        joiner.answer(steady, qint8(i), "b");
    }
    QCOMPARE(joiner.ended.size(), 1);
    QCOMPARE(joiner.ended.at(0).opaque, slow);
    QVERIFY(joiner.ended.at(0).timedOut);
    joiner.answer(steady, 127, "c");
    // The late chunk of the ended request is dropped.
    joiner.answer(slow, 127, "late");
    QCOMPARE(joiner.parsed, (QList<QPair<quint64, QByteArray>>{{steady, "abbbc"}}));
    QCOMPARE(joiner.ended.size(), 1);
}

void TestConnectionHelper::payloadLimit_data() {
    QTest::addColumn<bool>("watched");
    QTest::newRow("watched answer") << true;
    QTest::newRow("push") << false;
}

void TestConnectionHelper::payloadLimit() {
    QFETCH(bool, watched);
    Joiner joiner;
    const QByteArray full(Joiner::kPartialChunkSize, 'x');
    // Gives both ways of joining one form: the payload if this chunk completed it, otherwise
    // nothing. takeLast() empties the record, so each call reports only its own result.
    auto send = [&](quint64 opaque, qint8 part, const QByteArray& bytes) {
        if (watched) {
            joiner.answer(opaque, part, bytes);
            return joiner.parsed.isEmpty() ? std::optional<QByteArray>()
                                           : joiner.parsed.takeLast().second;
        }
        return joiner.push(Joiner::kKey, opaque, part, bytes);
    };

    // The largest payload anyone may send still joins.
    quint64 largest = 0;
    // In the push row the request merely supplies an opaque; joining a push needs no watchdog.
    QVERIFY(joiner.start(&largest));
    for (int part = 0; part < 126; ++part) {
        QVERIFY(!send(largest, qint8(part), full));
    }
    const std::optional<QByteArray> joined =
        send(largest, 127, QByteArray(Joiner::kPartialChunkSize - 1, 'y'));
    QVERIFY(joined);
    // 126 full chunks and one that is a byte shorter: 127 × 65000 − 1.
    QCOMPARE(joined->size(), 8254999);

    // One that grows beyond it is given up as soon as it does.
    quint64 endless = 0;
    QVERIFY(joiner.start(&endless));
    // 127 full chunks make 8255000 bytes, one more than the largest payload. The remainder keeps
    // the part numbers within 0 to 125, so none is taken for the last chunk, 127.
    for (int part = 0; part < 127; ++part) {
        QVERIFY(!send(endless, qint8(part % 126), full));
    }
    if (watched) {
        // A watched request that grows too large ends through its callback, just as in a timeout.
        QCOMPARE(joiner.ended.size(), 1);
        QVERIFY(joiner.ended.at(0).timedOut);
        QCOMPARE(joiner.ended.at(0).opaque, endless);
        QVERIFY(!joiner.isWaiting(endless));
    } else {
        // A push has no callback to run, so the payload simply disappears; the request is separate
        // and still has to be stopped by hand.
        QVERIFY(!joiner.hasPartialPacket(Joiner::kKey, endless));
        joiner.stopCommandWatchDog(endless);
    }
    // Nothing of the dropped payload comes back: a push's later chunk starts a new one.
    const std::optional<QByteArray> tail = send(endless, 127, "tail");
    if (watched) {
        QVERIFY(!tail);
    } else {
        QCOMPARE(tail, std::optional<QByteArray>("tail"));
    }
}

void TestConnectionHelper::untrackedPayloadsJoinByKeyAndOpaque() {
    Joiner joiner;
    const quint64 otherKey = 0x8868;
    // Three payloads are open at once, two sharing a key and two sharing an opaque, so joining by
    // either value alone would mix them.
    QVERIFY(!joiner.push(Joiner::kKey, 1, 0, "a1"));
    QVERIFY(!joiner.push(Joiner::kKey, 2, 0, "b1"));
    QVERIFY(!joiner.push(otherKey, 1, 0, "c1"));
    QVERIFY(joiner.hasPartialPacket(Joiner::kKey, 1));
    QVERIFY(!joiner.push(Joiner::kKey, 2, 1, "b2"));
    QCOMPARE(joiner.push(Joiner::kKey, 1, 127, "a2"), std::optional<QByteArray>("a1a2"));
    QVERIFY(!joiner.hasPartialPacket(Joiner::kKey, 1));
    QCOMPARE(joiner.push(otherKey, 1, 127, "c2"), std::optional<QByteArray>("c1c2"));
    QCOMPARE(joiner.push(Joiner::kKey, 2, 127, "b3"), std::optional<QByteArray>("b1b2b3"));
    // A single-chunk payload is returned at once and leaves nothing stored.
    QCOMPARE(joiner.push(Joiner::kKey, 3, -1, "single"), std::optional<QByteArray>("single"));
    QVERIFY(!joiner.hasPartialPacket(Joiner::kKey, 2));
    QVERIFY(!joiner.hasPartialPacket(Joiner::kKey, 3));
}

void TestConnectionHelper::abandonedPayloadIsForgotten() {
    const ChunkWait wait(100);
    Joiner joiner;
    QVERIFY(!joiner.push(Joiner::kKey, 7, 0, "first"));
    QVERIFY(joiner.hasPartialPacket(Joiner::kKey, 7));
    QTRY_VERIFY(!joiner.hasPartialPacket(Joiner::kKey, 7));
    // What comes later starts a new payload.
    QCOMPARE(joiner.push(Joiner::kKey, 7, 127, "last"), std::optional<QByteArray>("last"));

    QVERIFY(!joiner.push(Joiner::kKey, 8, 0, "left"));
    // Drops what is held immediately, without waiting for the timer.
    joiner.discardPartialPackets();
    QVERIFY(!joiner.hasPartialPacket(Joiner::kKey, 8));
}

// The waits as they are in use: a watched answer whose next chunk comes 11 s late ends with a
// timeout, and an abandoned push is forgotten, both 10 s after their last chunk.
void TestConnectionHelper::realChunkWait() {
    // Also shows that the tests with a shortened wait have put the value back.
    QCOMPARE(Joiner::nextChunkTimeoutMs, 10000);
    Joiner joiner;
    quint64 opaque = 0;
    // The request's own limit is 60 s, so an end within 12 s can only come from the wait for the
    // next chunk.
    QVERIFY(joiner.start(&opaque));
    QElapsedTimer clock;
    clock.start();
    joiner.answer(opaque, 0, "first");
    QVERIFY(!joiner.push(Joiner::kKey, 9, 0, "first"));
    QTRY_COMPARE_WITH_TIMEOUT(joiner.ended.size(), 1, 12000);
    // Coarse timers may fire up to 5 % early.
    QVERIFY2(clock.elapsed() >= 9500, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(joiner.ended.at(0).timedOut);
    // Both waits began almost together, so a short extra second is enough for the push.
    QTRY_VERIFY_WITH_TIMEOUT(!joiner.hasPartialPacket(Joiner::kKey, 9), 1000);
    QTest::qWait(1000);
    joiner.answer(opaque, 127, "late");
    // The late last chunk finds no waiting request and is dropped, so nothing is parsed.
    QVERIFY(joiner.parsed.isEmpty());
}

QTEST_GUILESS_MAIN(TestConnectionHelper)
#include "tst_connectionhelper.moc"
