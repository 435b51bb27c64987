#include <signal.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "platform/quitsignalwatcher.h"

// Each stop signal ends the event loop by the program's own way out, and the process lives on
// to run it; without a watcher the signals act as before.
class TestQuitSignalWatcher : public QObject {
    Q_OBJECT
private slots:
    void stopSignalEndsTheEventLoop_data() {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void stopSignalEndsTheEventLoop() {
        QFETCH(int, signalNumber);
        QuitSignalWatcher watcher;
        QVERIFY(watcher.isWatching());
        QSignalSpy requested(&watcher, &QuitSignalWatcher::quitRequested);
        QEventLoop loop;
        connect(&watcher, &QuitSignalWatcher::quitRequested, &loop, &QEventLoop::quit,
                Qt::QueuedConnection);
        // The loop only ends by the signal; the guard fails the test instead of hanging it.
        bool timedOut = false;
        QTimer::singleShot(10000, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        QTimer::singleShot(0, [signalNumber] { ::raise(signalNumber); });
        loop.exec();
        QVERIFY(!timedOut);
        QCOMPARE(requested.count(), 1);
        QCOMPARE(requested.first().first().toInt(), signalNumber);
    }

    // Started under nohup: the hang-up stays ignored, the others are watched.
    void ignoredSignalStaysIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        QCOMPARE(::sigaction(SIGHUP, &ignore, nullptr), 0);
        {
            QuitSignalWatcher watcher;
            QVERIFY(watcher.isWatching());
            struct sigaction current {};
            QCOMPARE(::sigaction(SIGHUP, nullptr, &current), 0);
            QVERIFY(current.sa_handler == SIG_IGN);
            QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
            QVERIFY(current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL);
        }
        struct sigaction current {};
        QCOMPARE(::sigaction(SIGHUP, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_IGN);
        ignore.sa_handler = SIG_DFL;
        QCOMPARE(::sigaction(SIGHUP, &ignore, nullptr), 0);
    }

    void defaultActionComesBack() {
        {
            QuitSignalWatcher watcher;
            QVERIFY(watcher.isWatching());
            // One process, one watcher: a second one leaves the first in charge.
            QuitSignalWatcher second;
            QVERIFY(!second.isWatching());
        }
        struct sigaction current {};
        QCOMPARE(::sigaction(SIGTERM, nullptr, &current), 0);
        QVERIFY(current.sa_handler == SIG_DFL);
        // A new one watches again.
        QuitSignalWatcher again;
        QVERIFY(again.isWatching());
    }
};

QTEST_GUILESS_MAIN(TestQuitSignalWatcher)
#include "tst_quitsignalwatcher.moc"
