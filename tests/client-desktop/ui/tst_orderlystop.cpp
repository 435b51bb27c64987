#include <signal.h>

#include <QtTest>

#include "mainwindowfixture.h"

// The real program stopped by SIGTERM (a desktop session's logout) right after alice sent a
// text: it takes the way out Exit takes, and at its next start the container opens as it was
// left and the text has gone to bob once.

using namespace uitest;

class TestOrderlyStop : public QObject, public MainWindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }
    void sigtermDuringASendLosesNothing();

private:
    int textsAtBob(const QByteArray& text) const {
        int count = 0;
        for (const QByteArray& line : bob_.lines()) {
            const QByteArrayList w = words(line);
            if (w.value(0) == "added" && w.size() == 5 && QByteArray::fromBase64(w.at(4)) == text)
                ++count;
        }
        return count;
    }

    QByteArray single_;
};

void TestOrderlyStop::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_orderlystop"));
    if (QTest::currentTestFailed()) return;
    single_ = bobsSingleChat();
    QVERIFY(!single_.isEmpty());
    QVERIFY(bobSends(single_, "Hi Alice"));
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
    QTRY_COMPARE_WITH_TIMEOUT(rows().size(), 1, 60000);
}

void TestOrderlyStop::sigtermDuringASendLosesNothing() {
    QVERIFY2(openChatNamed(kBob), output().constData());
    QTRY_COMPARE(on(QStringLiteral("messageTextArea"), QStringLiteral("o.activeFocus")),
                 QStringLiteral("true"));
    const QByteArray text = "sent before the logout";
    driver_->type(QString::fromLatin1(text));
    QTRY_COMPARE(on(QStringLiteral("messageEditor"), QStringLiteral("o.text")),
                 QString::fromLatin1(text));
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("messageEditor"), QStringLiteral("o.text")), QString());
    const qint64 pid = driver_->processId();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGTERM), 0);
    QVERIFY2(driver_->waitForExit(60000), output().constData());
    QCOMPARE(driver_->exitCode(), 0);
    const QString stopped = driver_->output();
    QVERIFY2(stopped.contains(QStringLiteral("signal 15 received: stopping")),
             qPrintable(stopped.right(3000)));

    // The next start opens the container by itself and is online again.
    QVERIFY2(startApp(QStringLiteral("alice")), output());
    QVERIFY2(driver_->waitForDestination(Navigation::MainWindow, 60000), output());
    QTRY_VERIFY_WITH_TIMEOUT(driver_->exists(QStringLiteral("chatList")), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(textsAtBob(text), 1, 60000);
    // The list fills in its own time after the start: the text is its newest row once it does.
    QStringList shown;
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return (shown = rows()).value(0).contains(
                         QStringLiteral("|") + QString::fromLatin1(text) + QStringLiteral("|"));
                 },
                 30000),
             qPrintable(shown.join(QLatin1Char('\n'))));
    // Once: a later text comes after it with nothing in between.
    QVERIFY(bobSends(single_, "after"));
    QTRY_VERIFY_WITH_TIMEOUT(rows().value(0).contains(QStringLiteral("|after|")), 30000);
    QCOMPARE(textsAtBob(text), 1);
}

QTEST_GUILESS_MAIN(TestOrderlyStop)
#include "tst_orderlystop.moc"
