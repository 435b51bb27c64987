/*
 * Runs the crash reporter against a local HTTPS server and checks which dumps it uploads, what the
 * requests contain, and when a dump is deleted, kept or sent again. The reporter works on the
 * diagnostics thread, so the tests start a check, wait until the server has counted enough
 * uploads, and then poll the dump directory for the effect. The endpoint and the crash directory
 * are static settings of the reporter, set before each test and cleared after it. The last two
 * tests look at lifetime: the network manager must go with its reporter, even when the reporter is
 * released from inside its own upload handler.
 */
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QtTest>
#include <memory>

#include "core/crashreporter.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/core_config.h"
#include "core/utils/postcall.h"
#include "core/utils/safeqthread.h"
#include "core/versionutils.h"
#include "loopbackcrashreportserver.h"
#include "stderrcapture.h"
#include "testcertificateauthority.h"
#include "testplatform.h"

namespace {

const QString kProject = QStringLiteral("4711");
const QString kKey = QStringLiteral("0123456789abcdef0123456789abcdef");

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// Holds a reporter until its upload reports success, then lets it go on the diagnostics thread,
// where the upload's finished handler is still running and becomes the last owner.
struct DropOnSent {
    // Static because Qt's message handler is a plain function with no object behind it, so only
    // one instance of this struct can be in use at a time. The lock guards the reporter, which the
    // test thread and the logging thread both touch.
    static QMutex lock;
    static std::shared_ptr<CrashReporter> reporter;
    static QtMessageHandler previous;

    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (text.contains(QLatin1String("successfully sent"))) {
            // Swapping moves the last reference into this local. The lock is released at the end
            // of the inner block, and the reporter is destroyed after that, still inside the
            // logging call, so its destructor does not run under the lock. A later matching
            // message finds null and changes nothing.
            std::shared_ptr<CrashReporter> dropped;
            {
                QMutexLocker locker(&lock);
                dropped.swap(reporter);
            }
        }
        previous(type, context, text);
    }

    // The reporter is stored before the handler is installed, so the handler cannot miss it.
    explicit DropOnSent(std::shared_ptr<CrashReporter>&& held) {
        reporter = std::move(held);
        previous = qInstallMessageHandler(&DropOnSent::handler);
    }
    // The handler is taken out first. The reset then frees a reporter whose upload never
    // succeeded, which the static pointer would otherwise keep alive after the test.
    ~DropOnSent() {
        qInstallMessageHandler(previous);
        QMutexLocker locker(&lock);
        reporter.reset();
    }
    static bool holds() {
        QMutexLocker locker(&lock);
        return reporter != nullptr;
    }
};
QMutex DropOnSent::lock;
std::shared_ptr<CrashReporter> DropOnSent::reporter;
QtMessageHandler DropOnSent::previous = nullptr;

}  // namespace

class TestCrashReporter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void offWithoutCrashDirectory();
    void requestUrl();
    void uploadsDumpsOnly();
    void successDeletesOnlyThatDump();
    void failuresScheduleOneRetry();
    void wrongKeyIsRefusedAndKept();
    void networkManagerGoesWithTheReporter();
    void reporterLastHeldByItsUploadHandler();

private:
    // The network managers living on the diagnostics thread, counted there.
    int networkManagers();
    // Starts a check and waits until the server has received count uploads.
    bool runCheckAndWait(int count);

    std::unique_ptr<TestCertificateAuthority> root_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CDebugTools> diagnostics_;
    std::unique_ptr<QTemporaryDir> dumps_;
    std::unique_ptr<LoopbackCrashReportServer> server_;
    std::shared_ptr<CrashReporter> reporter_;
};

void TestCrashReporter::initTestCase() {
    // The server certificates are issued from this root in init(), so it is made the trusted root
    // before any reporter connects.
    root_.reset(new TestCertificateAuthority("Crash Service Test Root"));
    // The service is not one of ours: its certificate chains to the system's authorities.
    Config::setRootSslCertificates(QSslCertificate::fromData(root_->certificatePem()));
    platform_ = std::make_shared<TestPlatform>();
    QVERIFY(platform_->isValid());
    diagnostics_ = std::make_shared<CDebugTools>(platform_);
    QVERIFY(diagnostics_->logThread()->isRunning());
    QLoggingCategory::setFilterRules(QStringLiteral("c.utils.ut=true"));
    // Two tests depend on log text: one reads it from stderr, the other waits for the success
    // message. Logging is therefore turned up before any reporter exists.
    CDebugTools::verboseLevel.store(2);
}

// Runs before each test function, giving it an empty dump directory, a server with no recorded
// uploads and a new reporter.
void TestCrashReporter::init() {
    dumps_.reset(new QTemporaryDir);
    QVERIFY(dumps_->isValid());
    const TestCertificateAuthority::Issued issued = root_->issueLoopbackServer();
    server_.reset(
        new LoopbackCrashReportServer(issued.certificatePem, issued.privateKeyPem, kProject, kKey));
    QVERIFY(server_->listenOnLoopback());
    CrashReporter::setEndpoint({server_->address(), kProject, kKey});
    CrashReporter::setCrashesPath(dumps_->path());
    reporter_ = std::make_shared<CrashReporter>(diagnostics_);
}

// The static settings are cleared first, and the reporter is released before the server and the
// directory it works with. After the last test reporter_ is already null, and resetting it does
// nothing.
void TestCrashReporter::cleanup() {
    CrashReporter::setCrashesPath(QString());
    CrashReporter::setEndpoint({});
    reporter_.reset();
    server_.reset();
    dumps_.reset();
}

void TestCrashReporter::cleanupTestCase() {
    diagnostics_.reset();
}

// Waits for at least count uploads, up to 20 seconds, while running the event loop. Tests that
// need an exact number compare the size themselves afterwards.
bool TestCrashReporter::runCheckAndWait(int count) {
    reporter_->checkCrashes();
    return QTest::qWaitFor([&] { return server_->uploads().size() >= count; }, 20000);
}

void TestCrashReporter::offWithoutCrashDirectory() {
    CrashReporter::setCrashesPath(QString());
    writeFile(dumps_->filePath("a.dmp"), "dump");
    // Has to exist before the check starts, or the messages would go past it.
    StderrCapture capture;
    reporter_->checkCrashes();
    const QString printed = capture.text();
    // Shows that the check ran and that its messages are captured; without that, the missing
    // "posting" line would prove nothing.
    QVERIFY2(printed.contains("BreakPad: checkCrashes"), qPrintable(printed));
    QVERIFY2(!printed.contains("BreakPad: posting"), qPrintable(printed));
    QVERIFY(QFile::exists(dumps_->filePath("a.dmp")));
}

void TestCrashReporter::requestUrl() {
    const QUrl url =
        CrashReporter::requestUrl({QStringLiteral("crash.example.org"), kProject, kKey});
    QCOMPARE(url.toString(),
             QStringLiteral("https://crash.example.org/api/4711/minidump?sentry_key=") + kKey);
    // An unset endpoint gives a URL without a host.
    QVERIFY(CrashReporter::requestUrl({}).host().isEmpty());
}

void TestCrashReporter::uploadsDumpsOnly() {
    // The explicit length is needed because the data contains zero bytes, at which a plain C
    // string would end. The line break followed by dashes resembles a multipart boundary and must
    // pass through unchanged. 20 bytes repeated 300 times make 6000.
    const QByteArray dump = QByteArray("MDMP\x93\xa7\0\0binary\r\n--dump", 20).repeated(300);
    writeFile(dumps_->filePath("a.dmp"), dump);
    writeFile(dumps_->filePath("b.txt"), "not a dump");
    // A directory and a symbolic link whose names end in ".dmp" must be skipped too, so one upload
    // is expected in total.
    QVERIFY(QDir().mkpath(dumps_->filePath("dir.dmp")));
    QVERIFY(QFile::link(dumps_->filePath("a.dmp"), dumps_->filePath("link.dmp")));

    QVERIFY(runCheckAndWait(1));
    // Polled, because the dump is deleted only once the reply has been handled, which is later
    // than the server's receipt.
    QTRY_VERIFY(!QFile::exists(dumps_->filePath("a.dmp")));
    QCOMPARE(server_->uploads().size(), 1);
    QVERIFY(QFile::exists(dumps_->filePath("b.txt")));

    const LoopbackCrashReportServer::Upload& upload = server_->uploads().first();
    QCOMPARE(upload.status, 200);
    QCOMPARE(upload.method, QByteArray("POST"));
    QCOMPARE(upload.target, QByteArray("/api/4711/minidump?sentry_key=") + kKey.toLatin1());
    QVERIFY(upload.headers.value("content-type").startsWith("multipart/form-data; boundary="));
    QCOMPARE(upload.parts.size(), 2);

    const LoopbackCrashReportServer::Part& first = upload.parts.at(0);
    QCOMPARE(first.headers.value("content-type"), QByteArray("application/octet-stream"));
    // The name sent is that of the dump without its ".dmp" ending.
    QCOMPARE(first.headers.value("content-disposition"),
             QByteArray("form-data; name=\"upload_file_minidump\"; filename=\"a\""));
    QCOMPARE(first.headers.value("content-transfer-encoding"), QByteArray("binary"));
    QCOMPARE(first.body, dump);

    const LoopbackCrashReportServer::Part& second = upload.parts.at(1);
    QCOMPARE(second.headers.value("content-type"), QByteArray("application/json"));
    QCOMPARE(second.headers.value("content-disposition"), QByteArray("form-data; name=\"sentry\""));
    QCOMPARE(second.body,
             "{\"release\":\"" + CoreApi::VersionUtils::getVersionString().toUtf8() + "\"}");
}

void TestCrashReporter::successDeletesOnlyThatDump() {
    writeFile(dumps_->filePath("kept.dmp"), "first");
    writeFile(dumps_->filePath("sent.dmp"), "second");
    // Dumps are named here as they appear in the upload, without the ending.
    server_->failDumps({QStringLiteral("kept")});
    QVERIFY(runCheckAndWait(2));
    QTRY_VERIFY(!QFile::exists(dumps_->filePath("sent.dmp")));
    QVERIFY(QFile::exists(dumps_->filePath("kept.dmp")));
    // The five bytes of "first" are still there: a failed upload leaves the dump's size as it was.
    QCOMPARE(QFile(dumps_->filePath("kept.dmp")).size(), qint64(5));
}

void TestCrashReporter::failuresScheduleOneRetry() {
    writeFile(dumps_->filePath("one.dmp"), "1");
    writeFile(dumps_->filePath("two.dmp"), "2");
    // Four failures cover two scans of two dumps each.
    server_->failNext(4);
    // The first scan sends both and both fail; the one check scheduled by the first failure sends
    // both again, and they fail too; the next check sends both and they are accepted.
    QVERIFY(runCheckAndWait(6));
    QTRY_VERIFY(!QFile::exists(dumps_->filePath("one.dmp")) &&
                !QFile::exists(dumps_->filePath("two.dmp")));
    const QList<LoopbackCrashReportServer::Upload> uploads = server_->uploads();
    // The wait above accepts six or more, so the exact number is checked here.
    QCOMPARE(uploads.size(), 6);
    QList<int> statuses;
    for (const auto& upload : uploads) {
        statuses << upload.status;
    }
    QCOMPARE(statuses, (QList<int>{500, 500, 500, 500, 200, 200}));
    // Each retry scan comes one delay after the failure before it; with a second check per scan
    // the next pair would follow at once.
    const qint64 slack = CrashReporter::kRetryDelayMs / 10;
    QVERIFY2(
        uploads[2].receivedAtMs - uploads[0].receivedAtMs >= CrashReporter::kRetryDelayMs - slack,
        qPrintable(QString::number(uploads[2].receivedAtMs - uploads[0].receivedAtMs)));
    QVERIFY2(
        uploads[4].receivedAtMs - uploads[3].receivedAtMs >= CrashReporter::kRetryDelayMs - slack,
        qPrintable(QString::number(uploads[4].receivedAtMs - uploads[3].receivedAtMs)));
    QCOMPARE(QDir(dumps_->path()).entryList(QDir::Files).size(), 0);
}

void TestCrashReporter::wrongKeyIsRefusedAndKept() {
    // Replaces the endpoint after init() has already built the reporter, so the reporter has to
    // use the value that is current when it sends. The key has the same length as the right one
    // and differs only in content.
    CrashReporter::setEndpoint({server_->address(), kProject, QString(32, QLatin1Char('f'))});
    writeFile(dumps_->filePath("a.dmp"), "dump");
    // Refused, kept, and sent again by the retry.
    QVERIFY(runCheckAndWait(2));
    QCOMPARE(server_->uploads().at(0).status, 403);
    QCOMPARE(server_->uploads().at(1).status, 403);
    QVERIFY(QFile::exists(dumps_->filePath("a.dmp")));
}

// Counts on the diagnostics thread, because the object tree there must not be walked while that
// thread changes it. The call is synchronous, so count is filled in when it returns.
int TestCrashReporter::networkManagers() {
    int count = 0;
    SafeQThread* thread = diagnostics_->logThread();
    postSyncCallInThread(thread, [&count, thread] {
        count = thread->controlObj()->findChildren<QNetworkAccessManager*>().size();
    });
    return count;
}

void TestCrashReporter::networkManagerGoesWithTheReporter() {
    // A reporter that has sent nothing has no manager yet; the first upload brings one, and it
    // stays as long as the reporter does.
    QCOMPARE(networkManagers(), 0);
    writeFile(dumps_->filePath("a.dmp"), "dump");
    QVERIFY(runCheckAndWait(1));
    QCOMPARE(networkManagers(), 1);
    reporter_.reset();
    // Polled, since the manager is removed on the other thread after the reporter has been
    // released here.
    QTRY_COMPARE(networkManagers(), 0);
}

void TestCrashReporter::reporterLastHeldByItsUploadHandler() {
    // The reporter goes on the diagnostics thread while the reply that reported success is still
    // emitting finished: the manager and that reply must outlive the emission.
    writeFile(dumps_->filePath("a.dmp"), "dump");
    // Taken before the move, which leaves reporter_ null. The raw pointer stays valid for the call
    // below because DropOnSent holds the reporter until an upload has succeeded.
    CrashReporter* reporter = reporter_.get();
    DropOnSent drop(std::move(reporter_));
    reporter->checkCrashes();
    QTRY_VERIFY(!QFile::exists(dumps_->filePath("a.dmp")));
    // Confirms that the message handler let the reporter go. Otherwise the destructor of drop
    // would release it on this thread, and the case under test would not have happened.
    QVERIFY(!DropOnSent::holds());
    QTRY_COMPARE(networkManagers(), 0);
}

QTEST_GUILESS_MAIN(TestCrashReporter)
#include "tst_crashreporter.moc"
