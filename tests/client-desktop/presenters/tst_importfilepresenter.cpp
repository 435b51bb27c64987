/*
 * Runs imports into one chat's folder in the container and checks the presenter's signals, its
 * state and the bytes that were stored. The cases share one signed-in client, started in
 * initTestCase and stopped in cleanupTestCase, and one temporary folder for source files, while
 * each case builds its own presenter. An import goes from the presenter to the container file
 * service. Its end comes back as finished, with the stored path as first argument, or as canceled.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "chatfilesfixture.h"
#include "entries/messageentry.h"
#include "presenters/importfilepresenter.h"
#include "services/containerfileservice.h"
#include "utils/apputils.h"

// The import presenter over the container file service of a real core signed in to the
// stand-in: a local file, a long text and cancelled bytes put into a chat's folder, and what it
// refuses.

class TestImportFilePresenter : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }

    void sourceFile();
    void importsALocalFile();
    void importsTextAsUtf8();
    void cancelling();
    void clearForgetsTheImport();

private:
    ContainerFileService* service() { return client_->containerFileService(); }

    QTemporaryDir dir_;
    // Used in these cases only to choose the destination folder; no message is sent to it.
    static constexpr qint64 kChat = 31;
};

void TestImportFilePresenter::initTestCase() {
    QVERIFY(dir_.isValid());
    makeClient();
    // A failed check inside a helper returns from that helper only, so the failure has to be
    // looked for here before client_ is used.
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());
    startAndSignIn();
}

void TestImportFilePresenter::sourceFile() {
    QFile local(dir_.filePath(QStringLiteral("report 2048.bin")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(2048, 'r'));
    // Closing flushes the buffered bytes; without it the presenter could see a file shorter than
    // 2048 bytes.
    local.close();

    ImportFilePresenter presenter;
    QSignalSpy urlChanged(&presenter, &ImportFilePresenter::sourceFileUrlChanged);
    QSignalSpy started(service(), &IContainerFileService::importStarted);
    const QUrl url = QUrl::fromLocalFile(local.fileName());
    presenter.setSourceFileUrl(url);
    // The equal URL is set again on purpose: two calls may give one change signal only.
    presenter.setSourceFileUrl(url);
    QCOMPARE(urlChanged.count(), 1);
    QCOMPARE(presenter.fileName(), QStringLiteral("report 2048.bin"));
    QCOMPARE(presenter.fileSize().value(), qint64(2048));

    // Not a local file: nothing is imported.
    presenter.setSourceFileUrl(QUrl(QStringLiteral("https://example.com/report.bin")));
    QCOMPARE(presenter.fileName(), QString());
    QCOMPARE(presenter.fileSize().value(), qint64(0));
    presenter.startImportFileToDirectory();
    // A count of zero right after the call would also be seen if a start were merely queued, so
    // posted events are delivered and the core is left to settle first.
    QCoreApplication::sendPostedEvents();
    settle();
    QCOMPARE(started.count(), 0);
    QCOMPARE(presenter.fileState().toInt(), int(MessageEntry::ContentAbsent));
}

void TestImportFilePresenter::importsALocalFile() {
    QByteArray bytes(2048, Qt::Uninitialized);
    // Each byte is i * 7 cut to eight bits, so index 37 gives 259 and is stored as 3. The pattern
    // repeats only after 256 bytes, which makes lost or swapped pieces show in the comparison.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    QFile local(dir_.filePath(QStringLiteral("route.gpx")));
    QVERIFY(local.open(QIODevice::WriteOnly));
    local.write(bytes);
    local.close();

    ImportFilePresenter presenter;
    presenter.setDestinationChatId(kChat);
    presenter.setSourceFileUrl(QUrl::fromLocalFile(local.fileName()));
    QSignalSpy finished(&presenter, &ImportFilePresenter::finished);
    QSignalSpy states(&presenter, &ImportFilePresenter::fileStateChanged);
    QSignalSpy started(service(), &IContainerFileService::importStarted);
    presenter.startImportFileToDirectory();
    // A second start while one runs does nothing.
    presenter.startImportFileToDirectory();
    QVERIFY(finished.wait(twocores::kWait));
    // A set of task ids, so that one task announced more than once counts once, while a second
    // import would bring a second id.
    QSet<qint64> tasks;
    for (const QList<QVariant>& values : started) tasks << values.first().toLongLong();
    QCOMPARE(tasks.size(), 1);
    // The first change must already be the importing state; the last one is read from the
    // presenter below, together with the full progress of 1.0.
    QCOMPARE(states.first().first().toInt(), int(MessageEntry::ContentImporting));
    QCOMPARE(presenter.fileState().toInt(), int(MessageEntry::ContentAvailable));
    QCOMPARE(presenter.fileProgress(), 1.0);
    const QString path = finished.first().first().toString();
    QCOMPARE(path, AppUtils::getContainerChatDirectory(kChat).path() + "/route.gpx");
    QCOMPARE(readContainer(path), bytes);
}

void TestImportFilePresenter::importsTextAsUtf8() {
    // One repeat is 27 characters, so the loop stops after 380 repeats with 10260 characters. Nine
    // of the 27 are Cyrillic and take two bytes each, so the stored file has 36 bytes a repeat,
    // 13680 in all: a size taken from the character count would cut it short.
    QString text;
    while (text.size() < 10 * 1024) text += QStringLiteral("Привет, мир! Hello, world. ");
    ImportFilePresenter presenter;
    presenter.setDestinationChatId(kChat);
    QSignalSpy finished(&presenter, &ImportFilePresenter::finished);
    presenter.startImportTextAsFile(text, QStringLiteral("long message.txt"));
    QVERIFY(finished.wait(twocores::kWait));
    const QByteArray stored = readContainer(finished.first().first().toString());
    QCOMPARE(stored, text.toUtf8());
    QCOMPARE(QString::fromUtf8(stored), text);
}

void TestImportFilePresenter::cancelling() {
    ImportFilePresenter presenter;
    presenter.setDestinationChatId(kChat);
    QSignalSpy canceled(&presenter, &ImportFilePresenter::canceled);
    QSignalSpy finished(&presenter, &ImportFilePresenter::finished);
    // The import has to be still running when it is cancelled below; with too few bytes it could
    // finish first and give finished instead of canceled.
    presenter.startImportBytesAsFile(QByteArray(24 * 1024 * 1024, 'b'), QStringLiteral("big.bin"));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.fileState().toInt(), int(MessageEntry::ContentImporting),
                              twocores::kWait);
    presenter.cancelImportFile();
    // The signal may come within the call or later. wait() sees only signals that come after it
    // starts, so the count is looked at first.
    QVERIFY(canceled.count() == 1 || canceled.wait(twocores::kWait));
    QCOMPARE(canceled.count(), 1);
    QCOMPARE(presenter.fileState().toInt(), int(MessageEntry::ContentAbsent));
    QCOMPARE(finished.count(), 0);
    // Nothing runs: cancelling again answers at once.
    presenter.cancelImportFile();
    // No wait here: with nothing running, canceled has to be emitted within the call itself.
    QCOMPARE(canceled.count(), 2);
}

void TestImportFilePresenter::clearForgetsTheImport() {
    ImportFilePresenter presenter;
    presenter.setDestinationChatId(kChat);
    QSignalSpy finished(&presenter, &ImportFilePresenter::finished);
    QSignalSpy canceled(&presenter, &ImportFilePresenter::canceled);
    presenter.startImportBytesAsFile(QByteArray(100, 'c'), QStringLiteral("small.bin"));
    QVERIFY(finished.wait(twocores::kWait));
    presenter.clear();
    // Clearing a finished import is no cancel: state, progress and source go back to their empty
    // values without a canceled signal.
    QCOMPARE(canceled.count(), 0);
    QCOMPARE(presenter.fileState().toInt(), int(MessageEntry::ContentAbsent));
    QCOMPARE(presenter.fileProgress(), 0.0);
    QCOMPARE(presenter.sourceFileUrl(), QUrl());
}

QTEST_MAIN(TestImportFilePresenter)
#include "tst_importfilepresenter.moc"
