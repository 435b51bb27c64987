#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "presenters/containerpresenter.h"
#include "servicefixture.h"
#include "stderrcapture.h"

// The container presenter over a Client whose core has a container made with the default
// password, as the application makes it: the start-up check, setting, changing and removing the
// user's password across a core restart, the refusals, the key export and import, and the wipe.
// The steps run in order over one core.

using CoreApi::ContainerCreationResult;
using CoreApi::OpenContainerResult;
using CoreApi::OpResult;

namespace {

const QString kFirst = QStringLiteral("pw-1");
const QString kSecond = QStringLiteral("pw-2");
const QString kBackupPassword = QStringLiteral("Backup pass 1");

const QString kChange =
    QStringLiteral("void ContainerPresenter::changePassword(const QString&, const QString&) ");
const QString kSet = QStringLiteral("void ContainerPresenter::setPassword(const QString&) ");

const QStringList kOutcomes = {"currentPasswordInvalid", "newPasswordInvalid", "passwordUnset",
                               "passwordSet"};

}  // namespace

class TestContainerPresenter : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void notReadyBeforeTheCheck();
    void readyAfterTheCheck();
    void setPasswordHoldsAcrossRestart();
    void wrongCurrentPassword();
    void secondChangeWhileBusy();
    void refusedWithoutAsking_data();
    void refusedWithoutAsking();
    void unsetPassword();
    void exportAndImportKeys();
    void importOfMissingFile();
    void deleteContainerWipes();

private:
    // A presenter whose signals the recorder notes.
    std::unique_ptr<ContainerPresenter> watched();
    // Stops the core through the client's core service, starts it again and opens the container
    // with the password through the container service.
    void restartAndOpen(const QString& password);
    bool valid(const QString& password) {
        return client_->containerService()->isContainerPasswordValid(password);
    }

    std::unique_ptr<ContainerPresenter> presenter_;
    QTemporaryDir backups_;
};

std::unique_ptr<ContainerPresenter> TestContainerPresenter::watched() {
    auto presenter = std::make_unique<ContainerPresenter>();
    ContainerPresenter* p = presenter.get();
    answers_.watch(p, &ContainerPresenter::currentPasswordInvalid, "currentPasswordInvalid");
    answers_.watch(p, &ContainerPresenter::newPasswordInvalid, "newPasswordInvalid");
    answers_.watch(p, &ContainerPresenter::passwordUnset, "passwordUnset");
    answers_.watch(p, &ContainerPresenter::passwordSet, "passwordSet");
    answers_.watch(p, &ContainerPresenter::hasPasswordChanged, "hasPasswordChanged");
    answers_.watch(p, &ContainerPresenter::readyChanged, "readyChanged");
    answers_.watch(p, &ContainerPresenter::busyChanged, "busyChanged");
    answers_.watch(p, &ContainerPresenter::keysExportError, "keysExportError");
    answers_.watch(p, &ContainerPresenter::keysExportSuccess, "keysExportSuccess");
    answers_.watch(p, &ContainerPresenter::keysImportError, "keysImportError");
    answers_.watch(p, &ContainerPresenter::keysImportSuccess, "keysImportSuccess");
    return presenter;
}

void TestContainerPresenter::initTestCase() {
    QVERIFY(backups_.isValid());
    makeCore();
    if (QTest::currentTestFailed()) return;
    makeClient();
}

void TestContainerPresenter::cleanupTestCase() {
    presenter_.reset();
    stopAll();
}

void TestContainerPresenter::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestContainerPresenter::restartAndOpen(const QString& password) {
    client_->coreService()->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    client_->containerService()->openContainer(password,
                                               answers_.delegate<OpenContainerResult>("open"));
    QVERIFY(answers_.waitFor("open", 1));
    QCOMPARE(answers_.firsts<OpenContainerResult>("open"),
             QList<OpenContainerResult>{OpenContainerResult::Ok});
}

void TestContainerPresenter::notReadyBeforeTheCheck() {
    // The core is not running: the start-up check stays unanswered.
    auto presenter = watched();
    StderrCapture log;
    presenter->setPassword(kFirst);
    presenter->changePassword(ContainerService::defaultPassword(), kFirst);
    // Without a known password there is nothing to remove.
    presenter->unsetPassword(kFirst);
    QCoreApplication::processEvents();
    // Function names as GCC writes them (clang puts a space before "&").
    const QString text = log.text().replace(QStringLiteral(" &"), QStringLiteral("&"));
    QVERIFY2(text.contains(kSet + "not ready!"), qPrintable(text));
    QVERIFY2(text.contains(kChange + "not ready!"), qPrintable(text));
    QVERIFY(!presenter->ready() && !presenter->busy() && !presenter->hasPassword());
    QCOMPARE(answers_.sequence(kOutcomes + QStringList{"busyChanged", "readyChanged"}),
             QStringList{"passwordUnset"});
}

void TestContainerPresenter::readyAfterTheCheck() {
    client_->coreService()->startCore();
    QVERIFY(api_->isCoreStarted());
    ContainerService* service = client_->containerService();
    service->createContainer(ContainerService::defaultPassword(),
                             answers_.delegate<ContainerCreationResult>("created"), {});
    QVERIFY(answers_.waitFor("created", 1, 60000));
    QCOMPARE(answers_.firsts<ContainerCreationResult>("created").first(),
             ContainerCreationResult::Success);
    service->openContainer(ContainerService::defaultPassword(),
                           answers_.delegate<OpenContainerResult>("open"));
    QVERIFY(answers_.waitFor("open", 1));
    QCOMPARE(answers_.firsts<OpenContainerResult>("open").first(), OpenContainerResult::Ok);

    presenter_ = watched();
    QVERIFY(!presenter_->ready());
    QVERIFY(answers_.waitFor("readyChanged", 1));
    settle();
    QVERIFY(presenter_->ready());
    QVERIFY(!presenter_->hasPassword());
    QCOMPARE(answers_.count("hasPasswordChanged"), 0);
}

void TestContainerPresenter::setPasswordHoldsAcrossRestart() {
    presenter_->setPassword(kFirst);
    QVERIFY(presenter_->busy());
    QVERIFY(answers_.waitFor("passwordSet", 1));
    settle();
    QVERIFY(presenter_->hasPassword());
    QVERIFY(!presenter_->busy());
    QCOMPARE(answers_.sequence(kOutcomes + QStringList{"busyChanged", "hasPasswordChanged"}),
             (QStringList{"busyChanged", "hasPasswordChanged", "passwordSet", "busyChanged"}));

    restartAndOpen(kFirst);
    if (QTest::currentTestFailed()) return;
    // A new presenter finds the password by itself.
    auto fresh = std::make_unique<ContainerPresenter>();
    QTRY_VERIFY_WITH_TIMEOUT(fresh->ready(), 10000);
    QVERIFY(fresh->hasPassword());
}

void TestContainerPresenter::wrongCurrentPassword() {
    presenter_->changePassword(QStringLiteral("bad"), QStringLiteral("x"));
    QVERIFY(answers_.waitFor("currentPasswordInvalid", 1));
    settle();
    QCOMPARE(answers_.sequence(kOutcomes), QStringList{"currentPasswordInvalid"});
    QVERIFY(presenter_->hasPassword());
    QVERIFY(!presenter_->busy());
    QVERIFY(valid(kFirst));
}

void TestContainerPresenter::secondChangeWhileBusy() {
    StderrCapture log;
    presenter_->changePassword(kFirst, kSecond);
    presenter_->changePassword(kSecond, QStringLiteral("pw-3"));
    // Function names as GCC writes them (clang puts a space before "&").
    const QString text = log.text().replace(QStringLiteral(" &"), QStringLiteral("&"));
    QVERIFY2(text.contains(kChange + "unable to operate: busy"), qPrintable(text));
    QVERIFY(answers_.waitFor("busyChanged", 2));
    settle();
    QCOMPARE(answers_.sequence(kOutcomes), QStringList{"passwordSet"});
    QVERIFY(valid(kSecond));
    QVERIFY(!valid(QStringLiteral("pw-3")));
}

void TestContainerPresenter::refusedWithoutAsking_data() {
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("empty new password") << "change to empty"
                                        << "newPasswordInvalid";
    // A set password is changed with the current one, never set over.
    QTest::newRow("set while one is set") << "set"
                                          << "currentPasswordInvalid";
}

void TestContainerPresenter::refusedWithoutAsking() {
    QFETCH(QString, operation);
    QFETCH(QString, outcome);
    if (operation == "set") {
        presenter_->setPassword(QStringLiteral("pw-9"));
    } else {
        presenter_->changePassword(kSecond, QString());
    }
    // Answered at once, the service never asked.
    QCOMPARE(answers_.sequence(kOutcomes + QStringList{"busyChanged"}), QStringList{outcome});
    settle();
    QCOMPARE(answers_.sequence(kOutcomes + QStringList{"busyChanged"}), QStringList{outcome});
    QVERIFY(valid(kSecond));
}

void TestContainerPresenter::unsetPassword() {
    presenter_->unsetPassword(kSecond);
    QVERIFY(answers_.waitFor("passwordUnset", 1));
    settle();
    QVERIFY(!presenter_->hasPassword());
    QCOMPARE(answers_.sequence(kOutcomes + QStringList{"hasPasswordChanged"}),
             (QStringList{"hasPasswordChanged", "passwordUnset"}));
    QVERIFY(valid(ContainerService::defaultPassword()));

    // Without a password of the user's an empty one is refused as such.
    presenter_->setPassword(QString());
    QCOMPARE(answers_.sequence(kOutcomes), (QStringList{"passwordUnset", "newPasswordInvalid"}));
    QVERIFY(!presenter_->busy());
}

void TestContainerPresenter::exportAndImportKeys() {
    signInThroughFacade(twocores::kAnna, QString::fromUtf8(twocores::kPassword));
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);

    const QString file = backups_.filePath(QStringLiteral("anna.backup"));
    presenter_->exportKeys(QUrl::fromLocalFile(file), kBackupPassword);
    QVERIFY(answers_.waitFor("keysExportSuccess", 1));
    QVERIFY(QFileInfo(file).size() > 0);

    presenter_->importKeys(QUrl::fromLocalFile(file), QStringLiteral("Other pass 9"));
    QVERIFY(answers_.waitFor("keysImportError", 1));
    QCOMPARE(answers_.firsts<QString>("keysImportError"), QStringList{"Password isn't match."});
    presenter_->importKeys(QUrl::fromLocalFile(file), kBackupPassword);
    QVERIFY(answers_.waitFor("keysImportSuccess", 1));
    settle();
    QCOMPARE(answers_.sequence(
                 {"keysExportError", "keysExportSuccess", "keysImportError", "keysImportSuccess"}),
             (QStringList{"keysExportSuccess", "keysImportError", "keysImportSuccess"}));
}

void TestContainerPresenter::importOfMissingFile() {
    presenter_->importKeys(QUrl::fromLocalFile(backups_.filePath(QStringLiteral("none.backup"))),
                           kBackupPassword);
    QCOMPARE(answers_.firsts<QString>("keysImportError"), QStringList{"File error."});
    settle();
    QCOMPARE(answers_.count("keysImportError"), 1);
    QCOMPARE(answers_.count("keysImportSuccess"), 0);
}

void TestContainerPresenter::deleteContainerWipes() {
    const QString container = api_->getContainerManager()->getContainerPath();
    const QStringList files = {container, platform_->pathForUnencryptedDatabase(),
                               platform_->pathForSettings()};
    QVERIFY(QFileInfo::exists(container));
    // What is left when the deletion is told, before the core starts again.
    QStringList leftWhenTold = {"not told"};
    QObject guard;
    connect(client_->coreService().get(), &CoreService::containerDeleted, &guard, [&] {
        leftWhenTold.clear();
        for (const QString& file : files) {
            if (QFileInfo::exists(file)) leftWhenTold << file;
        }
    });
    answers_.watch(client_->coreService().get(), &CoreService::coreStarted, "coreStarted");

    presenter_->deleteContainer();
    QVERIFY(answers_.waitFor("coreStarted", 1));
    settle();
    QCOMPARE(leftWhenTold, QStringList());
    QVERIFY(api_->isCoreStarted());
    QVERIFY(!QFileInfo::exists(container));
    QCOMPARE(client_->containerService()->getContainerState(), 0);
}

QTEST_GUILESS_MAIN(TestContainerPresenter)
#include "tst_containerpresenter.moc"
