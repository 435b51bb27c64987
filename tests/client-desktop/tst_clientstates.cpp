#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "clientproperties.h"
#include "core/controllers/importaccountdatacontroller.h"
#include "quietuiservice.h"
#include "registry.h"
#include "services/accountservice.h"
#include "services/applinkservice.h"
#include "services/importaccountdataservice.h"
#include "standin/frontendcodes.h"

// The composition root's screen choices and waiting URLs over a real core signed in to the
// in-process stand-in, with a user interface that records which screen it was asked for: the
// import of account data made once however often the account is reported ready, a state that
// moves no screen, the status a repeat sign-in ends, URLs held back by an expired certificate, the
// support chat, a logout that ends the account's status, and a refused client version that wins
// over every later account state. The steps run in order.

using CoreApi::AccountStateResult;

namespace {

class RecordingUi : public QuietUiService {
public:
    using QuietUiService::QuietUiService;
    void showOnboarding() override { shown << "Onboarding"; }
    void showRegistrationWindow() override { shown << "Registration"; }
    void showOpenContainerWindow() override { shown << "OpenContainer"; }
    void showSessionDestroyedWindow() override { shown << "SessionDestroyed"; }
    void showNeedRecreateContainerWindow() override { shown << "NeedRecreate"; }
    void showImportDataWindow() override { shown << "ImportData"; }
    void showMainWindow() override { shown << "MainWindow"; }
    void showUpdateWindow() override { shown << "Update"; }

    QStringList shown;
};

}  // namespace

class TestClientStates : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void readyShowsTheMainWindow();
    void pendingImportMakesOneService();
    void repeatAuthorisationKeepsTheScreen();
    void repeatSignInEndsTheStatus();
    void expiredCertificateHoldsUrls();
    void supportChat();
    void logoutEndsTheAccountsStatus();
    void refusedVersionWinsOverEveryState();

private:
    QString file(const QString& name) {
        const QString path = dir_.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly)) out.write("x");
        return path;
    }
    QList<QUrl> pendingFiles() const { return client_->appLinkService()->pendingFileUrls(); }

    QTemporaryDir dir_;
    RecordingUi* ui_ = nullptr;
};

void TestClientStates::initTestCase() {
    makeClient();
    if (QTest::currentTestFailed()) return;
    client_->setUiServiceFactory([this](QObject* parent) { return ui_ = new RecordingUi(parent); });
    QSignalSpy started(client_->coreService().get(), &CoreService::coreStarted);
    QVERIFY(client_->initialize());
    // The first screen is chosen before a container exists: onboarding.
    QVERIFY(started.count() > 0 || started.wait(30000));
    settle();
    QCOMPARE(ui_->shown, QStringList{"Onboarding"});
    QVERIFY(log_->count(QStringLiteral("Client: screen Onboarding")) == 1);

    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE_WITH_TIMEOUT(client_->accountService()->accountState(), AccountStateResult::Ready,
                              30000);
}

void TestClientStates::cleanupTestCase() {
    Registry::unregisterObject(typeid(ImportAccountDataService));
    stopClient();
}

void TestClientStates::readyShowsTheMainWindow() {
    ui_->shown.clear();
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(ui_->shown, QStringList{"MainWindow"});
    QVERIFY(!Registry::hasObject(typeid(ImportAccountDataService)));
}

void TestClientStates::pendingImportMakesOneService() {
    const auto controller = std::dynamic_pointer_cast<CoreApi::ImportAccountDataController>(
        api_->getImportAccountDataManager());
    QVERIFY(controller);
    QVERIFY(controller->prepareImport());
    ui_->shown.clear();
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QObject* service = Registry::object(typeid(ImportAccountDataService));
    QVERIFY(service);
    QPointer<QObject> first(service);
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(ui_->shown, (QStringList{"ImportData", "ImportData"}));
    // The second report kept the first service.
    QVERIFY(first);
    QCOMPARE(Registry::object(typeid(ImportAccountDataService)), service);
    Registry::unregisterObject(typeid(ImportAccountDataService));
    QVERIFY(!first);
}

void TestClientStates::repeatAuthorisationKeepsTheScreen() {
    ui_->shown.clear();
    client_->onAccountStateChanged(AccountStateResult::NeedRepeatAuthorization);
    QCOMPARE(ui_->shown, QStringList());
    // Re-authorisation in progress goes to the main window with the status set.
    QSignalSpy status(client_->properties(), &ClientProperties::authorizationStatusChanged);
    client_->onAccountStateChanged(AccountStateResult::AccountRepeatAuthorizationInProcess);
    QCOMPARE(ui_->shown, QStringList{"MainWindow"});
    QCOMPARE(client_->properties()->authorizationStatus(),
             ClientProperties::ReAuthorizationRequired);
    client_->onCertificatesUpdated();
    QCOMPARE(client_->properties()->authorizationStatus(), ClientProperties::AuthorizationOk);
    QCOMPARE(status.count(), 2);
}

// The core's order at the end of a repeat sign-in: the new certificates, the sign-in's state
// once more, then ready. Only a repeat sign-in's end clears the status that way.
void TestClientStates::repeatSignInEndsTheStatus() {
    ClientProperties* properties = client_->properties();
    // Expired certificates, as the core reports them: the reason, then its state.
    properties->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    client_->onAccountStateChanged(AccountStateResult::NeedRepeatAuthorization);
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::CertificateExpired);

    client_->onAccountStateChanged(AccountStateResult::AccountRepeatAuthorizationInProcess);
    client_->onCertificatesUpdated();
    QCOMPARE(properties->authorizationStatus(), ClientProperties::AuthorizationOk);
    client_->onAccountStateChanged(AccountStateResult::AccountRepeatAuthorizationInProcess);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::ReAuthorizationRequired);
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::AuthorizationOk);

    // A sign-in that failed ended the repeat sign-in: a later ready clears nothing.
    client_->onAccountStateChanged(AccountStateResult::AccountRepeatAuthorizationInProcess);
    client_->onAccountStateChanged(AccountStateResult::NoAccountPresent);
    properties->onAuthorizationStatusChanged(ClientProperties::DeviceSessionRevoked);
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::DeviceSessionRevoked);
    properties->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
    ui_->shown.clear();
}

void TestClientStates::expiredCertificateHoldsUrls() {
    client_->properties()->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    const QString first = file(QStringLiteral("first.txt"));
    const QString second = file(QStringLiteral("second.txt"));
    client_->addPendingUrl(first);
    client_->addPendingUrl(second);
    QCOMPARE(client_->pendingUrls().size(), 2);
    QCOMPARE(pendingFiles(), QList<QUrl>());
    // Renewed certificates alone open nothing: the next check does, in arrival order, once.
    client_->onCertificatesUpdated();
    QCOMPARE(client_->pendingUrls().size(), 2);
    client_->onAccountStateChanged(AccountStateResult::Ready);
    QCOMPARE(client_->pendingUrls(), QStringList());
    QCOMPARE(pendingFiles(),
             (QList<QUrl>{QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    client_->checkPendingUrls();
    QCOMPARE(pendingFiles().size(), 2);
    client_->appLinkService()->clearPendingFileUrls();
}

void TestClientStates::supportChat() {
    QSignalSpy chats(client_->appLinkService(), &AppLinkService::openChatWithContact);
    client_->onSupportContactIdResolved(0x51, true);
    QCOMPARE(chats.count(), 1);
    QCOMPARE(chats.first().first().value<Int64>(), Int64(0x51));
    client_->onSupportContactIdResolved(0, false);
    QCOMPARE(chats.count(), 1);
    QCOMPARE(log_->count(QStringLiteral("Something went wrong...")), 1);
}

// The banner and the held links were the account's that was signed out: the next account on the
// profile starts without them.
void TestClientStates::logoutEndsTheAccountsStatus() {
    ClientProperties* properties = client_->properties();
    properties->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    QSignalSpy started(client_->coreService().get(), &CoreService::coreStarted);
    client_->coreService()->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::AuthorizationOk);

    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    server_->standin.control().createAccount(QStringLiteral("cara"),
                                             QString::fromUtf8(twocores::kPassword));
    signInThroughFacade(QStringLiteral("cara"), QString::fromUtf8(twocores::kPassword));
    if (QTest::currentTestFailed()) return;
    QTRY_COMPARE_WITH_TIMEOUT(client_->accountService()->accountState(), AccountStateResult::Ready,
                              30000);
    QCOMPARE(properties->authorizationStatus(), ClientProperties::AuthorizationOk);
    const QString shared = file(QStringLiteral("shared.txt"));
    client_->addPendingUrl(shared);
    QCOMPARE(pendingFiles(), QList<QUrl>{QUrl::fromLocalFile(shared)});
    client_->appLinkService()->clearPendingFileUrls();
}

void TestClientStates::refusedVersionWinsOverEveryState() {
    server_->standin.server.forceLoginResult(nuvaro::standin::result::kClientVersionNotSupported);
    server_->standin.server.abortAllSessions();
    ui_->shown.clear();
    QTRY_VERIFY_WITH_TIMEOUT(ui_->shown.contains(QStringLiteral("Update")), 30000);
    server_->standin.server.clearForcedLoginResult();
    QVERIFY(!client_->coreService()->isClientVersionSupported());

    // Held back when it arrives; the states below never reach the check.
    client_->properties()->onAuthorizationStatusChanged(ClientProperties::CertificateExpired);
    client_->addPendingUrl(file(QStringLiteral("waiting.txt")));
    client_->onCertificatesUpdated();
    for (AccountStateResult state :
         {AccountStateResult::Ready, AccountStateResult::NoAccountPresent,
          AccountStateResult::NeedRepeatAuthorization}) {
        ui_->shown.clear();
        client_->onAccountStateChanged(state);
        QCOMPARE(ui_->shown, QStringList{"Update"});
    }
    // The URL waits for a version that is served.
    QCOMPARE(client_->pendingUrls().size(), 1);
    QCOMPARE(pendingFiles(), QList<QUrl>());
}

QTEST_GUILESS_MAIN(TestClientStates)
#include "tst_clientstates.moc"
