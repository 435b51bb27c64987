#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "client.h"
#include "singleinstance.h"

// One instance per profile folder: this process is the primary, the real program the second
// run; a second run's URLs and activation arrive in order and in full, other folders make
// primaries of their own, and a crashed primary's lock and socket block nobody.

namespace {

QStringList sReceived;
QtMessageHandler sPrevious = nullptr;

QStringList sWarnings;

// Messages received are logged at debug level only.
void recordReceived(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (qstrcmp(context.category, "app.singleInstance") == 0) {
        (type == QtDebugMsg ? sReceived : sWarnings).append(message);
    }
    sPrevious(type, context, message);
}

QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// The primary's socket, there once it listens; the folder may not exist yet.
QString socketOf(const QString& profile) {
    const QString id = canonical(profile);
    return id.isEmpty() ? QString() : SingleInstance::channelPath(id);
}

}  // namespace

class TestSingleInstance : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init() {
        sReceived.clear();
        sWarnings.clear();
    }

    void secondRunHandsOverItsUrls();
    void channelIsThisUsersOnly();
    void otherFolderIsAPrimaryOfItsOwn();
    void crashedPrimaryBlocksNothing();
    void undeliveredMessageIsLogged();
    void foreignSocketIsNotUsed();
    void unwritableLockLeavesTheChannelToDecide();
    void messages_data();
    void messages();

private:
    // Runs the program to its end with a profile and arguments, from a working folder.
    int runSecond(const QString& profile, const QStringList& arguments,
                  const QString& workingDirectory, QByteArray* err = nullptr);
    void startProgram(QProcess& process, const QString& profile);

    QTemporaryDir root_;
};

void TestSingleInstance::initTestCase() {
    QVERIFY(root_.isValid());
    qRegisterMetaType<QProcess::ExitStatus>();
    sPrevious = qInstallMessageHandler(recordReceived);
    QLoggingCategory::setFilterRules(QStringLiteral("app.singleInstance.debug=true"));
}

int TestSingleInstance::runSecond(const QString& profile, const QStringList& arguments,
                                  const QString& workingDirectory, QByteArray* err) {
    QProcess process;
    process.setWorkingDirectory(workingDirectory);
    process.start(QStringLiteral(NUVARO_PROGRAM),
                  QStringList{QStringLiteral("-p"), profile} + arguments);
    // The event loop runs meanwhile, so this process's primary answers.
    QSignalSpy finished(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished));
    if (!finished.wait(60000)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (err) *err = process.readAllStandardError();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
}

void TestSingleInstance::startProgram(QProcess& process, const QString& profile) {
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QStringLiteral(NUVARO_PROGRAM), {QStringLiteral("-p"), profile});
    QVERIFY(process.waitForStarted());
}

void TestSingleInstance::secondRunHandsOverItsUrls() {
    const QString profile = root_.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkpath(profile));
    QTemporaryDir work;
    QVERIFY(work.isValid());

    Client client;
    SingleInstance primary(canonical(profile));
    connect(&primary, &SingleInstance::openUrlRequested, &client, &Client::addPendingUrl);
    QSignalSpy activated(&primary, &SingleInstance::activationRequested);
    QVERIFY(primary.acquire());

    QCOMPARE(
        runSecond(profile, {QStringLiteral("https://example.org/x"), QStringLiteral("notes.txt")},
                  work.path()),
        0);
    const QString notes =
        QUrl::fromLocalFile(work.filePath(QStringLiteral("notes.txt"))).toString();
    QTRY_COMPARE(sReceived.size(), 3);
    QCOMPARE(
        sReceived,
        (QStringList{"SingleInstance::onMessageReceived request-open-url:https://example.org/x",
                     "SingleInstance::onMessageReceived request-open-url:" + notes,
                     "SingleInstance::onMessageReceived request-activate"}));
    QCOMPARE(client.pendingUrls(), (QStringList{QStringLiteral("https://example.org/x"), notes}));
    QCOMPARE(activated.count(), 1);
    QCOMPARE(sWarnings, QStringList());
}

void TestSingleInstance::channelIsThisUsersOnly() {
    const QString profile = root_.filePath(QStringLiteral("private"));
    QVERIFY(QDir().mkpath(profile));
    SingleInstance primary(canonical(profile));
    QVERIFY(primary.acquire());
    const QLocalServer* server = primary.findChild<QLocalServer*>();
    QVERIFY(server && server->isListening());
    const QFileInfo socket(server->fullServerName());
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                     QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
             QFile::Permissions());
    QVERIFY(!server->fullServerName().contains(QLatin1String("private")));
    // A second primary for the same folder in this process is refused too.
    QVERIFY(!SingleInstance(canonical(profile)).acquire());
}

void TestSingleInstance::otherFolderIsAPrimaryOfItsOwn() {
    const QString mine = root_.filePath(QStringLiteral("mine"));
    QVERIFY(QDir().mkpath(mine));
    SingleInstance primary(canonical(mine));
    QVERIFY(primary.acquire());

    // A missing nested folder is made, and its run holds it as the primary.
    const QString other = root_.filePath(QStringLiteral("other/nested/deeper"));
    QProcess program;
    startProgram(program, other);
    // Probing the lock before the program listens could take it from the program.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketOf(other)), 30000);
    QVERIFY(!SingleInstance(canonical(other)).acquire());
    QVERIFY(program.state() == QProcess::Running);
    QVERIFY(sReceived.isEmpty());
    program.kill();
    QVERIFY(program.waitForFinished());
}

void TestSingleInstance::crashedPrimaryBlocksNothing() {
    const QString profile = root_.filePath(QStringLiteral("crashed"));
    QProcess program;
    startProgram(program, profile);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socketOf(profile)), 30000);
    const QString socket = socketOf(profile);
    QVERIFY(!SingleInstance(canonical(profile)).acquire());
    program.kill();
    QVERIFY(program.waitForFinished());
    // Both are left behind.
    QVERIFY(QFileInfo::exists(socket));
    QVERIFY(
        !QDir(profile).entryList({QStringLiteral("*.lock")}, QDir::Hidden | QDir::Files).isEmpty());

    Client client;
    SingleInstance primary(canonical(profile));
    connect(&primary, &SingleInstance::openUrlRequested, &client, &Client::addPendingUrl);
    QVERIFY(primary.acquire());
    QCOMPARE(runSecond(profile, {QStringLiteral("https://example.org/after")}, root_.path()), 0);
    QTRY_COMPARE(client.pendingUrls(), QStringList{QStringLiteral("https://example.org/after")});
}

void TestSingleInstance::undeliveredMessageIsLogged() {
    // The folder is locked by a primary that does not listen.
    const QString profile = root_.filePath(QStringLiteral("deaf"));
    QVERIFY(QDir().mkpath(profile));
    QLockFile lock(QDir(profile).filePath(QStringLiteral(".single-instance.lock")));
    QVERIFY(lock.tryLock(0));
    QByteArray err;
    // The second run without its debug lines (read by this process at its start only).
    qputenv("QT_LOGGING_RULES", "app.singleInstance.debug=false");
    const int code =
        runSecond(profile, {QStringLiteral("https://example.org/lost")}, root_.path(), &err);
    qunsetenv("QT_LOGGING_RULES");
    QCOMPARE(code, 0);
    QVERIFY2(err.contains("not delivered: request-open-url -"), err);
    QVERIFY2(err.contains("not delivered: request-activate"), err);
    // What a message carries is not logged above debug level.
    QVERIFY2(!err.contains("example.org/lost"), err);
}

// Someone else's socket at the channel's path (made here with chown, as another user's would
// be): a primary neither uses nor removes it, and a second run sends it nothing.
void TestSingleInstance::foreignSocketIsNotUsed() {
    const QString profile = root_.filePath(QStringLiteral("squatted"));
    QVERIFY(QDir().mkpath(profile));
    const QString path = socketOf(profile);
    QVERIFY(!path.isEmpty());
    QLocalServer squatter;
    QVERIFY(squatter.listen(path));
    constexpr uid_t kOther = 65534;
    QVERIFY2(::chown(QFile::encodeName(path).constData(), kOther, kOther) == 0,
             qPrintable(QString::fromLocal8Bit(strerror(errno))));
    const auto connected = [&squatter] {
        QCoreApplication::processEvents();
        return squatter.hasPendingConnections() || squatter.waitForNewConnection(0);
    };

    SingleInstance(canonical(profile)).requestOpenUrl(QStringLiteral("https://example.org/a"));
    QVERIFY(!connected());

    Client client;
    SingleInstance primary(canonical(profile));
    connect(&primary, &SingleInstance::openUrlRequested, &client, &Client::addPendingUrl);
    QVERIFY(primary.acquire());
    QCOMPARE(sWarnings.filter(QStringLiteral("not of this user")).size(), 1);
    struct stat info {};
    QCOMPARE(::lstat(QFile::encodeName(path).constData(), &info), 0);
    QCOMPARE(info.st_uid, kOther);
    QByteArray err;
    QCOMPARE(runSecond(profile, {QStringLiteral("https://example.org/b")}, root_.path(), &err), 0);
    QVERIFY(!connected());
    QVERIFY2(err.contains("not delivered: request-open-url"), err);
    QVERIFY(client.pendingUrls().isEmpty());
}

// A lock file that cannot be written (a full disk, made here with a file-size limit of 0 whose
// signal is ignored) holds nobody back: the first run is the primary without it, and a second
// one finds that primary through the channel.
void TestSingleInstance::unwritableLockLeavesTheChannelToDecide() {
    const QString profile = root_.filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(profile));
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit none = saved;
    none.rlim_cur = 0;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
    Client client;
    SingleInstance primary(canonical(profile));
    connect(&primary, &SingleInstance::openUrlRequested, &client, &Client::addPendingUrl);
    const bool first = primary.acquire();
    SingleInstance second(canonical(profile));
    const bool again = second.acquire();
    if (!again) second.requestOpenUrl(QStringLiteral("https://example.org/full"));
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(first);
    QVERIFY(!again);
    QCOMPARE(sWarnings.filter(QStringLiteral("running without the lock")).size(), 1);
    QTRY_COMPARE(client.pendingUrls(), QStringList{QStringLiteral("https://example.org/full")});
}

void TestSingleInstance::messages_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("activations");
    QTest::addColumn<QStringList>("urls");
    QTest::newRow("activate") << "request-activate" << 1 << QStringList();
    QTest::newRow("url") << "request-open-url:nuvaro:chat" << 0
                         << QStringList{QStringLiteral("nuvaro:chat")};
    QTest::newRow("empty url") << "request-open-url:" << 0 << QStringList{QString()};
    QTest::newRow("prefix case") << "REQUEST-OPEN-URL:x" << 0 << QStringList();
    QTest::newRow("activate and more") << "request-activate " << 0 << QStringList();
    QTest::newRow("unknown") << "hello" << 0 << QStringList();
}

void TestSingleInstance::messages() {
    QFETCH(QString, message);
    QFETCH(int, activations);
    QFETCH(QStringList, urls);
    SingleInstance instance(root_.path());
    QSignalSpy activated(&instance, &SingleInstance::activationRequested);
    QStringList opened;
    connect(&instance, &SingleInstance::openUrlRequested, this,
            [&opened](const QString& url) { opened.append(url); });
    instance.onMessageReceived(message);
    QCOMPARE(activated.count(), activations);
    QCOMPARE(opened, urls);
    QCOMPARE(sReceived, QStringList{"SingleInstance::onMessageReceived " + message});
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
