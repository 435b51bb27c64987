#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "core/controllers/serviceinfogeneratedinterface.h"
#include "servicefixture.h"
#include "services/containerservice.h"

// The container service of a Client over a real core and the stand-in, on the GUI thread: the
// state word before and after the core starts, creation with the default password, opening by
// password and PIN, password checks and changes across core restarts, and the export and import
// of the account's keys. The steps run in order over one core.

using CoreApi::ContainerCreationResult;
using CoreApi::KeysImportResult;
using CoreApi::OpenContainerResult;
using CoreApi::OpResult;

namespace {

const QString kPin = QStringLiteral("2468");
const QString kNewPassword = QStringLiteral("Fresh pass 2");
const QString kBackupPassword = QStringLiteral("Backup pass 1");

// The names of the entries of a folder.
QStringList entriesOf(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestContainerService : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void importErrorMessage_data();
    void importErrorMessage();
    void defaultPasswordIsTheConfiguredOne();
    void writeKeysBackupReplacesOnlyWithACompleteExport_data();
    void writeKeysBackupReplacesOnlyWithACompleteExport();

    void beforeTheCoreStarts();
    void startedWithoutContainer();
    void createWithTheDefaultPassword();
    void containerToRecreate();
    void opensWithTheDefaultPasswordAfterRestart();
    void checkPassword_data();
    void checkPassword();
    void openByPinTellsNoOpening();
    void changePasswordAcrossRestart();
    void exportKeys();
    void importKeys_data();
    void importKeys();
    void exportRefusesBadInput_data();
    void exportRefusesBadInput();
    void exportIntoMissingFolder();
    void stopCutsTheReceivers();

private:
    // Stops the core through the client's core service and starts it again.
    void restart();
    // The answer of openContainer with the password, once.
    OpenContainerResult openWith(const QString& password);

    ContainerService* service_ = nullptr;
    QTemporaryDir backups_;
};

void TestContainerService::initTestCase() {
    QVERIFY(backups_.isValid());
    makeCore();
    if (QTest::currentTestFailed()) return;
    makeClient();
    if (QTest::currentTestFailed()) return;
    service_ = client_->containerService();
    answers_.watch(service_, &ContainerService::containerOpened, "containerOpened");
    answers_.watch(service_, &ContainerService::keysExportError, "exportError");
    answers_.watch(service_, &ContainerService::keysExportSuccess, "exportSuccess");
    answers_.watch(service_, &ContainerService::keysImportError, "importError");
    answers_.watch(service_, &ContainerService::keysImportSuccess, "importSuccess");
}

void TestContainerService::cleanupTestCase() {
    service_ = nullptr;
    stopAll();
}

void TestContainerService::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestContainerService::restart() {
    client_->coreService()->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QCOMPARE(answers_.firsts<OpResult>("stopped").last(), OpResult::Ok);
    QCOMPARE(service_->getContainerState(), int(ContainerService::NoCore));
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
}

OpenContainerResult TestContainerService::openWith(const QString& password) {
    const int before = answers_.values("open").size();
    service_->openContainer(password, answers_.delegate<OpenContainerResult>("open"));
    if (!answers_.waitFor("open", before + 1)) return OpenContainerResult::UnknownError;
    return answers_.firsts<OpenContainerResult>("open").last();
}

void TestContainerService::importErrorMessage_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("0 success") << 0 << QString();
    QTest::newRow("1") << 1 << "Password isn't match.";
    QTest::newRow("2") << 2 << "Version isn't supported.";
    QTest::newRow("3") << 3 << "Account isn't match.";
    QTest::newRow("4") << 4 << "Data is corrupted.";
    QTest::newRow("5") << 5 << "Internal error.";
    QTest::newRow("6 unknown") << 6 << QString();
    QTest::newRow("-1 unknown") << -1 << QString();
}

void TestContainerService::importErrorMessage() {
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ContainerService::importErrorMessage(KeysImportResult(code)), text);
}

void TestContainerService::defaultPasswordIsTheConfiguredOne() {
    // A default build keeps the value that containers made earlier were made with.
    QCOMPARE(ContainerService::defaultPassword(), QStringLiteral("qzvk"));
}

void TestContainerService::writeKeysBackupReplacesOnlyWithACompleteExport_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("written");
    QTest::newRow("export replaces the earlier one") << QByteArray(96, 'n') << "" << true;
    // The accounts facade's answer to a failed key derivation.
    QTest::newRow("empty export") << QByteArray() << "" << false;
    QTest::newRow("missing folder") << QByteArray(96, 'n') << "missing" << false;
}

void TestContainerService::writeKeysBackupReplacesOnlyWithACompleteExport() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, folder);
    QFETCH(bool, written);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString earlier = dir.filePath(QStringLiteral("keys.backup"));
    const QByteArray earlierBytes(120, 'e');
    QVERIFY(writeAll(earlier, earlierBytes));
    const QString target = folder.isEmpty() ? earlier : dir.filePath(folder + "/keys.backup");

    QCOMPARE(ContainerService::writeKeysBackup(bytes, target), written);
    QCOMPARE(readAll(earlier), written ? bytes : earlierBytes);
    QCOMPARE(entriesOf(dir.path()), QStringList{"keys.backup"});
}

void TestContainerService::beforeTheCoreStarts() {
    QVERIFY(!api_->isCoreStarted());
    QCOMPARE(service_->getContainerState(), int(ContainerService::NoCore));
    QCOMPARE(service_->getContainerSize(), qint64(-1));
    QVERIFY(!service_->isContainerExists());
    QVERIFY(!service_->isContainerOpened());
    QVERIFY(!service_->canBeOpenedByPinCode());
    QVERIFY(!service_->isContainerPasswordValid(ContainerService::defaultPassword()));
    QVERIFY(!service_->changePassword(ContainerService::defaultPassword(), kNewPassword));

    service_->openContainer(ContainerService::defaultPassword(),
                            answers_.delegate<OpenContainerResult>("idle open"));
    service_->openContainerByPinCode(kPin, answers_.delegate<OpenContainerResult>("idle pin"));
    service_->createContainer(ContainerService::defaultPassword(),
                              answers_.delegate<ContainerCreationResult>("idle create"),
                              answers_.delegate<int>("idle progress"));
    service_->checkPassword(ContainerService::defaultPassword(),
                            answers_.delegate<QString, bool>("idle check"));
    service_->changePassword(ContainerService::defaultPassword(), kNewPassword,
                             answers_.delegate<bool>("idle change"));
    // Good input reaches no accounts manager: neither answer nor file.
    const QString file = backups_.filePath(QStringLiteral("idle.backup"));
    service_->exportKeys(QUrl::fromLocalFile(file), kBackupPassword);
    service_->importKeys(QByteArray(96, 'k'), kBackupPassword);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(answers_.sequence({"idle open", "idle pin", "idle create", "idle progress",
                                "idle check", "idle change", "containerOpened", "exportError",
                                "exportSuccess", "importError", "importSuccess"}),
             QStringList());
    QVERIFY(!QFileInfo::exists(file));
}

void TestContainerService::startedWithoutContainer() {
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    QCOMPARE(service_->getContainerState(), 0);
    QVERIFY(!service_->isContainerExists());
    QVERIFY(!service_->isContainerOpened());
}

void TestContainerService::createWithTheDefaultPassword() {
    const auto gui = QCoreApplication::instance()->thread();
    QList<int> progress;
    bool progressOffGui = false;
    int resultsAtProgress = 0;
    QObject receiver;
    service_->createContainer(
        ContainerService::defaultPassword(), answers_.delegate<ContainerCreationResult>("created"),
        ContainerService::CreationProgressDelegate(&receiver, [&](int value) {
            progressOffGui = progressOffGui || QThread::currentThread() != gui;
            resultsAtProgress = std::max(resultsAtProgress, answers_.count("created"));
            progress << value;
        }));
    QVERIFY(answers_.waitFor("created", 1, 60000));
    settle();
    QCOMPARE(answers_.firsts<ContainerCreationResult>("created"),
             QList<ContainerCreationResult>{ContainerCreationResult::Success});
    QVERIFY(!progress.isEmpty());
    QVERIFY(!progressOffGui);
    QCOMPARE(resultsAtProgress, 0);
    QVERIFY(std::is_sorted(progress.cbegin(), progress.cend()));

    const QString path = api_->getContainerManager()->getContainerPath();
    QVERIFY(QFileInfo(path).size() >= ContainerService::kInitialContainerSize);
    QCOMPARE(service_->getContainerSize(), QFileInfo(path).size());
    QCOMPARE(service_->getContainerState(), int(ContainerService::Exists));
    QVERIFY(service_->isContainerExists());
    QVERIFY(!service_->isContainerOpened());
}

void TestContainerService::containerToRecreate() {
    // A file at the container's older location asks for a new container, whatever else is there.
    const QString older = platform_->pathForContainer();
    QVERIFY(older != api_->getContainerManager()->getContainerPath());
    QVERIFY(writeAll(older, "old"));
    QCOMPARE(service_->getContainerState(), int(ContainerService::NeedRecreate));
    QVERIFY(service_->isContainerExists());
    QVERIFY(QFile::remove(older));
    QCOMPARE(service_->getContainerState(), int(ContainerService::Exists));
}

void TestContainerService::opensWithTheDefaultPasswordAfterRestart() {
    restart();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(service_->getContainerState(), int(ContainerService::Exists));

    QCOMPARE(openWith(QStringLiteral("not the password")), OpenContainerResult::WrongPass);
    settle();
    QCOMPARE(answers_.count("containerOpened"), 0);
    QCOMPARE(service_->getContainerState(), int(ContainerService::Exists));

    QCOMPARE(openWith(ContainerService::defaultPassword()), OpenContainerResult::Ok);
    QVERIFY(answers_.waitFor("containerOpened", 1));
    settle();
    QCOMPARE(answers_.sequence({"open", "containerOpened"}),
             (QStringList{"open", "open", "containerOpened"}));
    QCOMPARE(service_->getContainerState(),
             int(ContainerService::Exists | ContainerService::Opened));
    QVERIFY(service_->isContainerOpened());
}

void TestContainerService::checkPassword_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("valid");
    QTest::newRow("right") << ContainerService::defaultPassword() << true;
    QTest::newRow("wrong") << QStringLiteral("qzvl") << false;
}

void TestContainerService::checkPassword() {
    QFETCH(QString, password);
    QFETCH(bool, valid);
    service_->checkPassword(password, answers_.delegate<QString, bool>("check"));
    QVERIFY(answers_.waitFor("check", 1));
    settle();
    QCOMPARE(answers_.values("check"), (QList<QVariantList>{{password, valid}}));
    QCOMPARE(service_->isContainerPasswordValid(password), valid);
}

void TestContainerService::openByPinTellsNoOpening() {
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info =
        client_->getServiceInfoManager();
    QVERIFY(info);
    bool pinSet = false;
    onCoreThread([&] { pinSet = info->setPinCode(kPin); });
    QVERIFY(pinSet);
    restart();
    if (QTest::currentTestFailed()) return;
    QVERIFY(service_->canBeOpenedByPinCode());

    service_->openContainerByPinCode(kPin, answers_.delegate<OpenContainerResult>("pin"));
    QVERIFY(answers_.waitFor("pin", 1));
    settle();
    QCOMPARE(answers_.firsts<OpenContainerResult>("pin"),
             QList<OpenContainerResult>{OpenContainerResult::Ok});
    QCOMPARE(answers_.count("containerOpened"), 0);
    QVERIFY(service_->isContainerOpened());

    // The PIN goes again; the password opens alone from here on.
    onCoreThread([&] { pinSet = info->setPinCode(QString()); });
    QVERIFY(pinSet);
    QVERIFY(!service_->canBeOpenedByPinCode());
}

void TestContainerService::changePasswordAcrossRestart() {
    // The synchronous change with a wrong current password changes nothing.
    QVERIFY(!service_->changePassword(QStringLiteral("qzvl"), kNewPassword));
    QVERIFY(service_->isContainerPasswordValid(ContainerService::defaultPassword()));

    service_->changePassword(ContainerService::defaultPassword(), kNewPassword,
                             answers_.delegate<bool>("changed"));
    QVERIFY(answers_.waitFor("changed", 1));
    settle();
    QCOMPARE(answers_.firsts<bool>("changed"), QList<bool>{true});
    QVERIFY(!service_->isContainerPasswordValid(ContainerService::defaultPassword()));
    QVERIFY(service_->isContainerPasswordValid(kNewPassword));

    restart();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(openWith(ContainerService::defaultPassword()), OpenContainerResult::WrongPass);
    QCOMPARE(openWith(kNewPassword), OpenContainerResult::Ok);
    QVERIFY(answers_.waitFor("containerOpened", 1));
    settle();
    QCOMPARE(answers_.count("containerOpened"), 1);
}

void TestContainerService::exportKeys() {
    signInThroughFacade(twocores::kAnna, QString::fromUtf8(twocores::kPassword));
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);

    const QString file = backups_.filePath(QStringLiteral("anna.backup"));
    service_->exportKeys(QUrl::fromLocalFile(file), kBackupPassword);
    QVERIFY(answers_.waitFor("exportSuccess", 1));
    settle();
    QCOMPARE(answers_.count("exportError"), 0);
    // Salt, IV and HMAC, then the cipher text.
    QVERIFY(readAll(file).size() > 64);
    QCOMPARE(entriesOf(backups_.path()), QStringList{"anna.backup"});
}

void TestContainerService::importKeys_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("atOnce");
    QTest::newRow("same password") << "backup" << kBackupPassword << QString() << false;
    QTest::newRow("another password") << "backup"
                                      << "Other pass 9"
                                      << "Password isn't match." << false;
    QTest::newRow("40 bytes") << "40 bytes" << kBackupPassword << "Data is corrupted." << false;
    QTest::newRow("empty") << "empty" << kBackupPassword << "Internal error." << true;
    QTest::newRow("empty password") << "backup" << QString() << "Internal error." << true;
}

void TestContainerService::importKeys() {
    QFETCH(QString, data);
    QFETCH(QString, password);
    QFETCH(QString, error);
    QFETCH(bool, atOnce);
    QByteArray bytes;
    if (data == "backup") {
        bytes = readAll(backups_.filePath(QStringLiteral("anna.backup")));
        QVERIFY(!bytes.isEmpty());
    } else if (data == "40 bytes") {
        bytes = QByteArray(40, '\x5a');
    }
    service_->importKeys(bytes, password);
    if (atOnce) {
        QCOMPARE(answers_.count("importError"), 1);
    }
    QVERIFY(QTest::qWaitFor(
        [&] { return answers_.count("importError") + answers_.count("importSuccess") > 0; },
        30000));
    settle();
    if (error.isEmpty()) {
        QCOMPARE(answers_.sequence({"importError", "importSuccess"}), QStringList{"importSuccess"});
    } else {
        QCOMPARE(answers_.sequence({"importError", "importSuccess"}), QStringList{"importError"});
        QCOMPARE(answers_.firsts<QString>("importError"), QStringList{error});
    }
}

void TestContainerService::exportRefusesBadInput_data() {
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QString>("password");
    const QUrl local = QUrl::fromLocalFile(backups_.filePath(QStringLiteral("bad.backup")));
    QTest::newRow("empty password") << local << QString();
    QTest::newRow("empty url") << QUrl() << kBackupPassword;
    QTest::newRow("web url") << QUrl(QStringLiteral("https://example.org/bad.backup"))
                             << kBackupPassword;
    QTest::newRow("relative url") << QUrl(QStringLiteral("bad.backup")) << kBackupPassword;
    QTest::newRow("file url without path") << QUrl(QStringLiteral("file:")) << kBackupPassword;
}

void TestContainerService::exportRefusesBadInput() {
    QFETCH(QUrl, url);
    QFETCH(QString, password);
    const QStringList before = entriesOf(backups_.path());
    service_->exportKeys(url, password);
    // Refused at once, on the caller's thread.
    QCOMPARE(answers_.count("exportError"), 1);
    settle();
    QCOMPARE(answers_.sequence({"exportError", "exportSuccess"}), QStringList{"exportError"});
    QCOMPARE(entriesOf(backups_.path()), before);
}

void TestContainerService::exportIntoMissingFolder() {
    const QStringList before = entriesOf(backups_.path());
    service_->exportKeys(QUrl::fromLocalFile(backups_.filePath(QStringLiteral("gone/a.backup"))),
                         kBackupPassword);
    QVERIFY(answers_.waitFor("exportError", 1));
    settle();
    QCOMPARE(answers_.sequence({"exportError", "exportSuccess"}), QStringList{"exportError"});
    QCOMPARE(entriesOf(backups_.path()), before);
}

void TestContainerService::stopCutsTheReceivers() {
    const QByteArray bytes = readAll(backups_.filePath(QStringLiteral("anna.backup")));
    QVERIFY(!bytes.isEmpty());
    QObject presenter;
    int heard = 0;
    connect(service_, &ContainerService::keysImportSuccess, &presenter, [&] { ++heard; });
    connect(service_, &ContainerService::keysImportError, &presenter, [&] { ++heard; });
    service_->stop();
    service_->importKeys(bytes, kBackupPassword);
    service_->importKeys(QByteArray(), kBackupPassword);
    settle();
    QCOMPARE(heard, 0);
    QCOMPARE(answers_.sequence({"importError", "importSuccess"}), QStringList());
}

QTEST_GUILESS_MAIN(TestContainerService)
#include "tst_containerservice.moc"
