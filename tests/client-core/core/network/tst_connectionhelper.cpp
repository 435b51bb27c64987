#include <QtTest>

#include "../storages/storagetestsupport.h"
#include "core/network/connectionhelper.h"

namespace {

class Owner {};

struct Ended {
    bool timedOut;
    quint64 opaque;
};

class Matcher : public ConnectionHelper<Owner> {
public:
    std::function<void(bool, quint64)> recorder() {
        return [this](bool timedOut, quint64 opaque) { ended.append({timedOut, opaque}); };
    }
    bool start(quint64* opaque, int timeoutMs, const QString& name = QStringLiteral("request")) {
        return startCommandWatchDog(opaque, recorder(), name, timeoutMs);
    }
    QList<Ended> ended;
};

}  // namespace

class TestConnectionHelper : public QObject {
    Q_OBJECT
private slots:
    void opaquesCountUpFromTheTopBit();
    void duplicateOpaqueIsRefused();
    void timeoutEndsOnceAndStopIsSilent();
    void zeroTimeoutFiresOnTheNextTurn();
    void eraseNotifiesEachOrNone();
};

void TestConnectionHelper::opaquesCountUpFromTheTopBit() {
    Matcher matcher;
    QCOMPARE(matcher.nextOpaque(), 0x8000000000000001ULL);
    QCOMPARE(matcher.nextOpaque(), 0x8000000000000002ULL);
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
    QVERIFY(matcher.start(&first, 20));
    quint64 second = 77;
    QVERIFY(!matcher.start(&second, 60000));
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
    matcher.stopCommandWatchDog(stopped);
    matcher.stopCommandWatchDog(12345);

    quint64 late = 0;
    QVERIFY(matcher.start(&late, 60));
    QTRY_COMPARE(matcher.ended.size(), 1);
    // Only the later one fired, although the stopped one would have fired first.
    QCOMPARE(matcher.ended.at(0).opaque, late);
    QVERIFY(matcher.ended.at(0).timedOut);
    QVERIFY(!matcher.isWaiting(late));
    matcher.stopCommandWatchDog(late);
    QCOMPARE(matcher.ended.size(), 1);
}

void TestConnectionHelper::zeroTimeoutFiresOnTheNextTurn() {
    Matcher matcher;
    quint64 opaque = 0;
    QVERIFY(matcher.start(&opaque, 0));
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
    std::sort(ended.begin(), ended.end());
    QCOMPARE(ended, opaques);
    for (const char* name : {"first", "second", "third", "fourth"}) {
        QVERIFY2(log.contains(QStringLiteral("FrontendConnection::eraseWatchDogs(): %1()")
                                  .arg(QLatin1String(name))),
                 name);
    }
    QVERIFY(restarted != 0);
    QVERIFY(matcher.isWaiting(restarted));

    matcher.ended.clear();
    matcher.eraseWatchDogs(Matcher::kSilent);
    QVERIFY(matcher.ended.isEmpty());
    QVERIFY(!matcher.isWaiting(restarted));
}

QTEST_GUILESS_MAIN(TestConnectionHelper)
#include "tst_connectionhelper.moc"
