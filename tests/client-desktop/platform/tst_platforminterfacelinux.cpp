/*
 * PlatformInterfaceLinux is run on machine-id files, profile folders and environment variables
 * that the tests prepare, and its identifiers, paths, file modes and network reports are compared
 * with known results. The machine-id file gives a base, which is hashed together with the text of
 * the application directory to identify the device. The last test follows that hash through a
 * started core to the login request a test server receives. The tests share one data home and one
 * folder for files, set up before the others run. Changes to the environment or the umask are
 * undone by scope guards, also when a check fails.
 */
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "core/network/networklistenerinterface.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/postcall.h"
#include "messagetransferfixture.h"
#include "platform/appinfo.h"
#include "platform/platforminterfacelinux.h"

namespace {

// Without a line feed, which fixtureWithDigits() adds to the file: the expected hashes are built
// from the digits alone.
const QByteArray kMachineDigits = "4f1c0e8a9b2d47c6a3e5f60718293a4b";

// Lower-case hex of the hash over the UTF-8 bytes, worked out apart from the platform's code.
QString sha256Hex(const QString& text) {
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

// Hears the platform's reachability on its own thread, like the core's network manager.
class RecordingListener : public CoreApi::NetworkListenerInterface {
public:
    RecordingListener() : CoreApi::NetworkListenerInterface(false) {}
    void networkOffline() override { record(QStringLiteral("offline")); }
    void networkOnline() override { record(QStringLiteral("online")); }
    void networkConfigChanged(QList<CoreApi::NetworkInterfaceInfo>) override {
        record(QStringLiteral("config"));
    }
    // Returns a copy made under the lock, as the test polls while the listener's thread still
    // appends.
    QStringList heard() {
        QMutexLocker locker(&lock_);
        return heard_;
    }
    QList<QThread*> threads() {
        QMutexLocker locker(&lock_);
        return threads_;
    }

private:
    // Both lists grow under one lock, so entry i of threads_ is the thread on which entry i of
    // heard_ arrived.
    void record(const QString& what) {
        QMutexLocker locker(&lock_);
        heard_ << what;
        threads_ << QThread::currentThread();
    }
    QMutex lock_;
    QStringList heard_;
    QList<QThread*> threads_;
};

// Answers delegates on the test's thread.
class Receiver : public QObject {};

// Qt's warnings while it lives, from any thread.
class WarningCapture {
public:
    // The sink is set before the handler is installed, so that a message arriving at once finds
    // where to go.
    WarningCapture() {
        sink() = this;
        previous_ = qInstallMessageHandler(&WarningCapture::handle);
    }
    // In the opposite order: the earlier handler is back before the sink is cleared.
    ~WarningCapture() {
        qInstallMessageHandler(previous_);
        sink() = nullptr;
    }
    QStringList warnings() {
        QMutexLocker locker(&lock_);
        return warnings_;
    }

private:
    // Qt takes a plain function as message handler, with no object to go with it, so the function
    // finds its capture through this static pointer. One capture can be active at a time.
    static WarningCapture*& sink() {
        static WarningCapture* capture = nullptr;
        return capture;
    }
    // Keeps warnings and anything more severe. Kept messages are not passed on to the earlier
    // handler, and so do not show in the test's output.
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg || !sink()) return;
        QMutexLocker locker(&sink()->lock_);
        sink()->warnings_ << text;
    }
    QtMessageHandler previous_ = nullptr;
    QMutex lock_;
    QStringList warnings_;
};

}  // namespace

// Qt Test calls initTestCase() first and the other slots in the order of their declaration. The
// tests construct their own platforms, so a directory or base set in one does not reach the next.
class TestPlatformInterfaceLinux : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void baseIdentifierFromTheMachineIdFile_data();
    void baseIdentifierFromTheMachineIdFile();
    void identifierHashesBaseAndDirectoryText();
    void randomBasesWithoutFileAndHostName();
    void directoryAndPathsFollowTheProfile();
    void appInstanceIdIsTheCanonicalPath();
    void newProfileIsTheUsersAlone();
    void relativeBaseFoldersAreDropped_data();
    void relativeBaseFoldersAreDropped();
    void unusableTemporaryFolderGivesWayToTmp_data();
    void unusableTemporaryFolderGivesWayToTmp();
    void networksInfoFollowsReachability();
    void noNetworkInANamespaceOfItsOwn();
    void reachabilityReachesListenersOnTheirThread();
    void theCoreSignsInWithThisDevice();

private:
    QString fixture(const QByteArray& bytes);
    QString fixtureWithDigits() { return fixture(kMachineDigits + '\n'); }

    QTemporaryDir dataHome_;
    QTemporaryDir files_;
    // Numbers the machine-id files, so that each call of fixture() writes a new one and leaves
    // those of earlier platforms alone.
    int fixtures_ = 0;
};

// The names the shell gives the application decide the default directory; it goes under a data
// home of the test's own.
void TestPlatformInterfaceLinux::initTestCase() {
    QVERIFY(dataHome_.isValid());
    QVERIFY(files_.isValid());
    // Comes before the first platform, which makes its default directory under this folder.
    qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
    // QStandardPaths puts both names into AppDataLocation, so they too have to be set before a
    // platform asks for it.
    QCoreApplication::setOrganizationName(AppInfo::company());
    QCoreApplication::setApplicationName(AppInfo::targetName());
}

// Returns the path of the new file, or an empty string when it cannot be opened or written in
// full. The file is closed on return, so the bytes are written out before a platform reads them.
QString TestPlatformInterfaceLinux::fixture(const QByteArray& bytes) {
    const QString path = files_.filePath(QStringLiteral("machine-id-%1").arg(++fixtures_));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
}

void TestPlatformInterfaceLinux::baseIdentifierFromTheMachineIdFile_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("base");

    // Expected wherever the file is missing or leaves nothing after trimming.
    const QString host = QSysInfo::machineHostName();
    QTest::newRow("digits and a line feed") << true << kMachineDigits + '\n'
                                            << QString::fromLatin1(kMachineDigits);
    QTest::newRow("white space around") << true << QByteArray(" \t id-17 \r\n") << "id-17";
    // The length is given because a literal alone would end at the zero byte. The base stops there
    // too: ten bytes go in and "abcd" comes out.
    QTest::newRow("a zero byte inside")
        << true << QByteArray("abcd\0efgh\n", 10) << QStringLiteral("abcd");
    // A lone 0xe9 is not valid UTF-8; read as Latin-1 it is one letter.
    QTest::newRow("Latin-1") << true << QByteArray("caf\xe9\n") << QStringLiteral("caf\u00e9");
    QTest::newRow("empty file") << true << QByteArray() << host;
    QTest::newRow("only white space") << true << QByteArray(" \n\t\n") << host;
    // Nothing stands before the zero byte, so this counts as an empty file.
    QTest::newRow("a zero byte first") << true << QByteArray("\0abc", 4) << host;
    QTest::newRow("no file") << false << QByteArray() << host;
}

void TestPlatformInterfaceLinux::baseIdentifierFromTheMachineIdFile() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, base);
    // Without a host name the fallback would be random characters, and the rows that expect the
    // host could not hold.
    QVERIFY(!QSysInfo::machineHostName().isEmpty());

    // No test creates a file of the name "missing".
    const QString path = exists ? fixture(bytes) : files_.filePath(QStringLiteral("missing"));
    QVERIFY(!path.isEmpty());
    PlatformInterfaceLinux platform(path);
    QCOMPARE(platform.deviceBaseIdentifier(), base);
    // Base and directory are joined without a separator before they are hashed.
    QCOMPARE(platform.getUniqueDeviceIdentifier(),
             sha256Hex(base + platform.getApplicationDirectory()));
}

void TestPlatformInterfaceLinux::identifierHashesBaseAndDirectoryText() {
    PlatformInterfaceLinux platform(fixtureWithDigits());
    const QString digits = QString::fromLatin1(kMachineDigits);
    const QString absolute = files_.filePath(QStringLiteral("profile"));
    platform.setApplicationDirectory(absolute);
    const QString byAbsolute = platform.getUniqueDeviceIdentifier();
    // The directory goes into the hash as it was given.
    QCOMPARE(byAbsolute, sha256Hex(digits + absolute));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(byAbsolute).hasMatch());

    // Another text of the same directory is another device.
    const QString relative = QDir::current().relativeFilePath(absolute);
    // Were both texts the same, the comparisons below would show nothing.
    QVERIFY(relative != absolute);
    // Names the same folder by its path from the current one. The text is not made absolute before
    // it is hashed, so the identifier changes.
    platform.setApplicationDirectory(relative);
    QCOMPARE(platform.getUniqueDeviceIdentifier(), sha256Hex(digits + relative));
    QVERIFY(platform.getUniqueDeviceIdentifier() != byAbsolute);

    platform.setApplicationDirectory(absolute);
    // Setting by hand the base that the file gave changes nothing, and with the first directory
    // back the first identifier is back as well.
    platform.setDeviceBaseIdentifier(digits);
    QCOMPARE(platform.getUniqueDeviceIdentifier(), byAbsolute);
}

// With random characters the identity is new at every start.
void TestPlatformInterfaceLinux::randomBasesWithoutFileAndHostName() {
    const QString empty = fixture(QByteArray());
    // Takes the place of the system's host name, so that with the empty file both sources of a
    // base are gone.
    const auto noHostName = [] { return QString(); };
    PlatformInterfaceLinux first(empty, noHostName);
    PlatformInterfaceLinux second(empty, noHostName);
    const QRegularExpression tenHexDigits(QStringLiteral("^[0-9A-F]{10}$"));
    QVERIFY2(tenHexDigits.match(first.deviceBaseIdentifier()).hasMatch(),
             qPrintable(first.deviceBaseIdentifier()));
    QVERIFY2(tenHexDigits.match(second.deviceBaseIdentifier()).hasMatch(),
             qPrintable(second.deviceBaseIdentifier()));
    QVERIFY(first.deviceBaseIdentifier() != second.deviceBaseIdentifier());
    // Both platforms stand on the same default directory, so only the random bases can set their
    // identifiers apart.
    QVERIFY(first.getUniqueDeviceIdentifier() != second.getUniqueDeviceIdentifier());
}

void TestPlatformInterfaceLinux::directoryAndPathsFollowTheProfile() {
    PlatformInterfaceLinux platform(fixtureWithDigits());
    const QString initial = platform.getApplicationDirectory();
    // With the names from initTestCase() this is a folder under the test's data home, made by the
    // constructor or by the first call for it.
    QCOMPARE(initial, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    QVERIFY2(initial.startsWith(dataHome_.path() + QLatin1Char('/')), qPrintable(initial));
    QVERIFY(QFileInfo(initial).isDir());

    // Asking for the path also makes the logs folder, as the check below shows.
    const QString logPath = platform.pathForLogFile();
    QCOMPARE(logPath, initial + QStringLiteral("/logs/debug.log"));
    QVERIFY(QFileInfo(initial + QStringLiteral("/logs")).isDir());

    // The log path stays where the first call put it.
    const QString profile = files_.filePath(QStringLiteral("profiles/later"));
    // Neither "profiles" nor "later" exists yet; both are made by this call.
    platform.setApplicationDirectory(profile);
    QVERIFY(QFileInfo(profile).isDir());
    QCOMPARE(platform.getApplicationDirectory(), profile);
    // These paths are worked out from the directory of the moment, unlike the log path checked
    // last.
    QCOMPARE(platform.pathForContainer(), profile + QStringLiteral("/container"));
    QCOMPARE(platform.pathForSettings(), profile + QStringLiteral("/settings.json"));
    QCOMPARE(platform.pathForUnencryptedDatabase(),
             profile + QStringLiteral("/unencrypted_db_file"));
    QCOMPARE(platform.pathForLogFile(), logPath);
}

void TestPlatformInterfaceLinux::appInstanceIdIsTheCanonicalPath() {
    PlatformInterfaceLinux platform(fixtureWithDigits());
    const QString real = files_.filePath(QStringLiteral("instance/real"));
    QVERIFY(QDir().mkpath(real));
    const QString link = files_.filePath(QStringLiteral("instance/link"));
    QVERIFY(QFile::link(real, link));

    // A symbolic link, ".." and "." in one path: the identifier resolves them, so different
    // spellings of one profile count as the same instance.
    platform.setApplicationDirectory(link + QStringLiteral("/../link/."));
    QCOMPARE(platform.appInstanceId(), QFileInfo(real).canonicalFilePath());
    QVERIFY(!platform.appInstanceId().contains(QStringLiteral("link")));

    // A canonical path exists only for what is on the disk, so without the folder the identifier
    // is empty.
    QVERIFY(QDir(real).removeRecursively());
    QCOMPARE(platform.appInstanceId(), QString());
}

// The profile holds the logs, the settings and the unencrypted database: under the common umask
// 022 other users of the machine could read them.
void TestPlatformInterfaceLinux::newProfileIsTheUsersAlone() {
    // The umask belongs to the whole process. It is fixed at 022 so that the modes expected below
    // do not depend on who runs the test, and the guard puts the old one back.
    const mode_t previous = ::umask(022);
    const auto restore = qScopeGuard([previous] { ::umask(previous); });
    // Gives the nine permission bits, or -1 when the path cannot be examined, which equals no
    // mode.
    const auto mode = [](const QString& path) {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777)
                                                                       : -1;
    };
    PlatformInterfaceLinux platform(fixtureWithDigits());
    const QString profile = files_.filePath(QStringLiteral("private/new/profile"));
    platform.setApplicationDirectory(profile);
    // A plain mkdir under umask 022 would give 0755, so the platform has to narrow the mode
    // itself.
    QCOMPARE(mode(profile), 0700);
    // Folders above it are the user's to open; only the profile is closed.
    QCOMPARE(mode(files_.filePath(QStringLiteral("private/new"))), 0755);

    // A folder the user chose that stands already keeps its mode.
    const QString chosen = files_.filePath(QStringLiteral("chosen"));
    QVERIFY(QDir().mkpath(chosen));
    // The slash at the end must not make the existing folder look like a new one, which would be
    // closed to 0700.
    platform.setApplicationDirectory(chosen + QLatin1Char('/'));
    QCOMPARE(mode(chosen), 0755);
}

void TestPlatformInterfaceLinux::relativeBaseFoldersAreDropped_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("location");
    QTest::addColumn<QString>("expected");  // under the home folder, "" for the value itself
    // The organisation and application names are part of the data and cache locations but not of
    // the config location.
    QTest::newRow("data") << QByteArray("XDG_DATA_HOME") << "data"
                          << int(QStandardPaths::AppDataLocation)
                          << ".local/share/NUVARO LABS/Nuvaro";
    QTest::newRow("config") << QByteArray("XDG_CONFIG_HOME") << "./config"
                            << int(QStandardPaths::ConfigLocation) << ".config";
    QTest::newRow("cache") << QByteArray("XDG_CACHE_HOME") << "../cache"
                           << int(QStandardPaths::CacheLocation) << ".cache/NUVARO LABS/Nuvaro";
    // An absolute value is kept, here one with a space in it.
    QTest::newRow("absolute kept") << QByteArray("XDG_CONFIG_HOME") << "/config home"
                                   << int(QStandardPaths::ConfigLocation) << "";
}

// Named relative, the settings file and the default profile would follow the folder the
// program starts in.
void TestPlatformInterfaceLinux::relativeBaseFoldersAreDropped() {
    QFETCH(QByteArray, variable);
    QFETCH(QString, value);
    QFETCH(int, location);
    QFETCH(QString, expected);
    // Holds only the variables that were set. The guard removes the others again instead of
    // leaving them empty.
    QHash<QByteArray, QByteArray> saved;
    for (const QByteArray name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        if (qEnvironmentVariableIsSet(name.constData())) saved.insert(name, qgetenv(name));
    }
    // Runs on every way out, also when a failed comparison returns early.
    const auto restore = qScopeGuard([&] {
        for (const QByteArray name :
             {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            if (saved.contains(name)) {
                qputenv(name.constData(), saved.value(name));
            } else {
                qunsetenv(name.constData());
            }
        }
    });
    const QString newHome = files_.filePath(QStringLiteral("home"));
    // The defaults lie under the home folder, so it is moved to keep the real one out of the test.
    qputenv("HOME", QFile::encodeName(newHome));
    qputenv(variable.constData(), QFile::encodeName(value));

    // Has to run before the location is asked for. With XDG_DATA_HOME set to "data" the variable
    // goes, and Qt falls back to .local/share under the new home.
    PlatformInterfaceDesktop::dropUnusableFolderVariables();
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::StandardLocation(location));
    QCOMPARE(path, expected.isEmpty() ? value : newHome + QLatin1Char('/') + expected);
    // For the data row a platform is constructed as well, to show that its default profile follows
    // the corrected variable.
    if (location == QStandardPaths::AppDataLocation) {
        PlatformInterfaceLinux platform(fixtureWithDigits());
        QCOMPARE(platform.getApplicationDirectory(), path);
    }
}

void TestPlatformInterfaceLinux::unusableTemporaryFolderGivesWayToTmp_data() {
    QTest::addColumn<QString>("value");  // under the test's folder
    QTest::addColumn<bool>("kept");
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("a file") << "plain-file" << false;
    QTest::newRow("a folder") << "temporary" << true;
}

// Everything temporary, the channel of a second start among it, would land in "/" or in the
// folder the program starts in.
void TestPlatformInterfaceLinux::unusableTemporaryFolderGivesWayToTmp() {
    QFETCH(QString, value);
    QFETCH(bool, kept);
    const QByteArray saved = qgetenv("TMPDIR");
    // Kept apart from the value, so that an unset variable is not restored as an empty one.
    const bool wasSet = qEnvironmentVariableIsSet("TMPDIR");
    const auto restore = qScopeGuard([&] {
        if (wasSet) {
            qputenv("TMPDIR", saved);
        } else {
            qunsetenv("TMPDIR");
        }
    });
    // Both are prepared for each row, whichever the row uses. A second pass finds the folder there
    // and empties the file again, so the order of rows does not matter.
    QVERIFY(QDir().mkpath(files_.filePath(QStringLiteral("temporary"))));
    QFile file(files_.filePath(QStringLiteral("plain-file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const QString path = files_.filePath(value);
    qputenv("TMPDIR", QFile::encodeName(path));

    PlatformInterfaceDesktop::dropUnusableFolderVariables();
    // tempPath() gives a canonical path, so the expected one is resolved too; either could lead
    // through a symbolic link.
    QCOMPARE(QDir::tempPath(), QFileInfo(kept ? path : QStringLiteral("/tmp")).canonicalFilePath());
}

// The list has one entry with or without a network, so its length tells nothing about
// reachability; the state does, 2 when reachable and 0 when not.
void TestPlatformInterfaceLinux::networksInfoFollowsReachability() {
    PlatformInterfaceLinux platform(fixtureWithDigits());
    const QList<CoreApi::NetworkInterfaceInfo> networks = platform.getNetworksInfo();
    const bool reachable = platform.networkReachable();
    QCOMPARE(networks.size(), 1);
    const CoreApi::NetworkInterfaceInfo& info = networks.first();
    QCOMPARE(int(info.bearerType), 1);
    QCOMPARE(int(info.state), reachable ? 2 : 0);
    QVERIFY(info.isDefault);
    QVERIFY(info.identifier.isEmpty() && info.name.isEmpty());
}

// Only a loopback interface, and that one down: no network.
void TestPlatformInterfaceLinux::noNetworkInANamespaceOfItsOwn() {
    QProcess probe;
    // unshare starts the probe in a new network namespace and leaves the test's own network as it
    // is. The path of the probe comes in as a macro from the build.
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("--net"), QStringLiteral(NUVARO_PLATFORM_NETWORK_PROBE)});
    // Also false when unshare could not be started; errorString() tells which it was.
    QVERIFY2(probe.waitForFinished(30000), qPrintable(probe.errorString()));
    const QByteArray errors = probe.readAllStandardError();
    QVERIFY2(probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0,
             errors.constData());
    // Not reachable, one entry, state 0, as networksInfoFollowsReachability() expects for a
    // machine without a network.
    QCOMPARE(probe.readAllStandardOutput().trimmed(), QByteArray("0 1 0"));
}

void TestPlatformInterfaceLinux::reachabilityReachesListenersOnTheirThread() {
    PlatformInterfaceLinux platform(fixtureWithDigits());
    {
        // Connects nothing: Qt would warn of a null receiver.
        WarningCapture capture;
        // Ignored without a connection attempt. The block ends the capture, so warnings from the
        // rest of the test are shown as usual.
        platform.addNetworkListener(nullptr);
        QCOMPARE(capture.warnings(), QStringList());
    }

    // Let go of after their thread has ended.
    auto once = std::make_shared<RecordingListener>();
    auto twice = std::make_shared<RecordingListener>();
    QThread thread;
    thread.start();
    // Locals are destroyed in reverse order: this guard ends the thread and waits for it, then the
    // thread object goes, and the listeners last. Destroying a QThread that still runs would abort
    // the program.
    const auto stop = qScopeGuard([&thread] {
        thread.quit();
        thread.wait();
    });
    once->moveToThread(&thread);
    twice->moveToThread(&thread);

    platform.addNetworkListener(once);
    platform.addNetworkListener(twice);
    // The second registration is not merged with the first: this listener hears each change twice.
    platform.addNetworkListener(twice);
    // Nothing is let go: the connections end with the listeners.
    platform.clearListeners();

    // Calls the slot by its name, so no real change of the network is needed. The result is false
    // if the platform has no slot of that name and signature.
    QVERIFY(QMetaObject::invokeMethod(&platform, "onNetworkConfigManagerOnlineStateChanged",
                                      Q_ARG(bool, false)));
    QVERIFY(QMetaObject::invokeMethod(&platform, "onNetworkConfigManagerOnlineStateChanged",
                                      Q_ARG(bool, true)));
    const QStringList offOn{QStringLiteral("offline"), QStringLiteral("online")};
    // The calls arrive on another thread, so the lists are polled until they match.
    QTRY_COMPARE(once->heard(), offOn);
    // Both connections deliver one change before the next comes: offline, offline, online, online.
    QTRY_COMPARE(twice->heard(), (QStringList{offOn.at(0), offOn.at(0), offOn.at(1), offOn.at(1)}));
    for (QThread* heardOn : once->threads() + twice->threads()) {
        QCOMPARE(heardOn, &thread);
    }
}

// The core on a profile of its own, as the shell starts it: its files land there, and the service
// knows the device by the platform's identifier and build.
void TestPlatformInterfaceLinux::theCoreSignsInWithThisDevice() {
    const QString login = QStringLiteral("pia");
    const QString password = QStringLiteral("Quiet-Harbour-42");
    transfertest::TransferStandin server;
    QVERIFY(server.isReady());
    // The account has to exist at the server before the core signs in with it.
    QCOMPARE(server.standin.control().createAccount(login, password),
             nuvaro::standin::ControlResult::Ok);

    const QString profile = files_.filePath(QStringLiteral("profiles/core"));
    auto platform = std::make_shared<PlatformInterfaceLinux>(fixtureWithDigits());
    // Set before the core is created, so that its files go to this profile and the identifier is
    // built from this path.
    platform->setApplicationDirectory(profile);
    // As the shell's debug switch does: the log file is written.
    CDebugTools::logToFile = true;
    std::shared_ptr<CoreApi::ApiGeneratedInterface> core =
        CoreApi::ApiGeneratedInterface::create(platform);
    QVERIFY(core);
    // Calls to the container and the account manager go through the core object here, while their
    // results come back later through delegates.
    const auto onCore = [&core](std::function<void()> fn) {
        postSyncCall(core.get(), std::move(fn));
    };

    // Starting goes on after the call returns, so the managers are asked for only once the core
    // reports that it has started.
    core->startCore();
    QTRY_VERIFY_WITH_TIMEOUT(core->isCoreStarted(), 30000);
    const std::shared_ptr<CoreApi::ContainerGeneratedInterface> container =
        core->getContainerManager();
    Receiver receiver;
    QList<int> answers;
    onCore([&] {
        container->createContainer(
            QStringLiteral("container password"), 16 * 1024 * 1024,
            CoreApi::ContainerCreationResultDelegate(
                &receiver, [&](CoreApi::ContainerCreationResult r) { answers << int(r); }),
            {});
    });
    // The waiting macros run the event loop, which lets the delegates answer on this thread.
    // Results are appended, so the size tells how many steps are done: one after creating, two
    // after opening.
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 30000);
    QCOMPARE(answers.first(), int(CoreApi::ContainerCreationResult::Success));
    onCore([&] {
        // Opened only after creation has succeeded, and with the same password.
        container->openContainer(
            QStringLiteral("container password"),
            CoreApi::OpenContainerResultDelegate(
                &receiver, [&](CoreApi::OpenContainerResult r) { answers << int(r); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 2, 30000);
    QCOMPARE(answers.at(1), int(CoreApi::OpenContainerResult::Ok));

    const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
        core->createAccountManager();
    QList<int> signIns;
    onCore([&] {
        accounts->requestSignIn(
            login, password, CoreApi::SignInResultDelegate(&receiver, [&](CoreApi::SignInResult r) {
                signIns << int(r);
            }));
    });
    // Comparing the whole list waits for the answer and checks its value in one step.
    QTRY_COMPARE_WITH_TIMEOUT(signIns, QList<int>{int(CoreApi::SignInResult::Ok)}, 30000);

    const QDir dir(profile);
    // The names are relative to the profile set above; a missing one is named in the failure
    // message.
    for (const char* name : {"container.bin", "unencrypted_db_file", "logs/debug.log"}) {
        QVERIFY2(QFileInfo(dir.filePath(QString::fromLatin1(name))).isFile(), name);
    }
    // The server keeps logins of more than one form. Only those made with the password are
    // counted, and there has to be exactly one.
    QList<nuvaro::standin::LoginRequest> passwordLogins;
    for (const nuvaro::standin::LoginRequest& request : server.standin.server.logins()) {
        if (request.form == nuvaro::standin::LoginRequest::Form::Password)
            passwordLogins << request;
    }
    QCOMPARE(passwordLogins.size(), 1);
    QCOMPARE(passwordLogins.first().deviceUniqueHash,
             platform->getUniqueDeviceIdentifier().toUtf8());
    // The comparison above would pass if platform and core shared a mistake, so the hash is also
    // built here from the digits and the profile path.
    QCOMPARE(passwordLogins.first().deviceUniqueHash,
             sha256Hex(QString::fromLatin1(kMachineDigits) + profile).toUtf8());
    QCOMPARE(passwordLogins.first().buildVersion, AppInfo::buildVersion());

    QList<int> stopped;
    // Stopping answers through a delegate as well. The core is let go only after that answer,
    // while the platform, the receiver and the server are still there.
    core->stopCore(
        CoreApi::OpResultDelegate(&receiver, [&](CoreApi::OpResult r) { stopped << int(r); }));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 30000);
    core.reset();
}

QTEST_GUILESS_MAIN(TestPlatformInterfaceLinux)
#include "tst_platforminterfacelinux.moc"
