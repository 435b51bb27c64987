/*
 * Takes one Client through its whole life: constructed, given a stopped core, initialised, told to
 * re-authorise, deinitialised and destroyed. QtTest runs the slots in the order they are declared,
 * and each leaves client_ and core_ in the state the next one starts from, so a step can be
 * neither moved nor run alone. facadesOf() turns the getters into a list of names, which is empty
 * while the core is stopped and equal to kEveryFacade while it runs. What happens on other threads
 * is awaited with signal spies or polling, for at most 30 seconds each.
 */
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "applicationsettings.h"
#include "client.h"
#include "clientfeatures.h"
#include "clientproperties.h"
#include "core/apigeneratedinterface.h"
#include "core/controllers/serviceinfogeneratedinterface.h"
#include "core/utils/postcall.h"
#include "messagetransferfixture.h"
#include "platform/appinfo.h"
#include "platform/platforminterfacelinux.h"
#include "services/containerfileservice.h"

// The composition root over a real core made as the program makes it, against the in-process
// stand-in: the facades handed out only while the core runs, the services and the core stopped
// on the way out, the core's re-authorisation request turned into the status QML reads. The
// steps run in order over one core.

namespace {

// Which facade getters hand something out.
QStringList facadesOf(const Client& client) {
    QStringList names;
    // Appends in call order, so the order of the calls below is part of the result.
    const auto note = [&](const char* name, bool present) {
        if (present) names << QString::fromLatin1(name);
    };
    note("container", bool(client.getContainerManager()));
    note("accounts", bool(client.getAccountManager()));
    note("urls", bool(client.getUrlDispatcher()));
    note("devices", bool(client.getDeviceManager()));
    note("contacts", bool(client.getContactsManager()));
    note("chats", bool(client.getChatsManager()));
    note("files", bool(client.getFilesManager()));
    note("import", bool(client.getImportAccountDataManager()));
    note("serviceInfo", bool(client.getServiceInfoManager()));
    return names;
}

// Must name the facades in the order facadesOf() notes them, as string lists compare element by
// element.
const QStringList kEveryFacade = {"container", "accounts", "urls",   "devices",    "contacts",
                                  "chats",     "files",    "import", "serviceInfo"};

}  // namespace

class TestClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void constructed();
    void preInitialisedHoldsAStoppedCore();
    void initializeStartsTheCore();
    void reauthorisationSetsTheStatus_data();
    void reauthorisationSetsTheStatus();
    void deinitializeStopsTheCore();
    void destroyedClearsSelf();

private:
    // Members are destroyed in reverse order: client_ goes before core_, and this folder goes
    // last, after the objects whose paths lie in it.
    QTemporaryDir home_;
    std::unique_ptr<transfertest::TransferStandin> server_;
    std::shared_ptr<PlatformInterfaceLinux> platform_;
    std::shared_ptr<CoreApi::ApiGeneratedInterface> core_;
    std::unique_ptr<Client> client_;
};

void TestClient::initTestCase() {
    QVERIFY(home_.isValid());
    // Set before the client and the core exist, so that data paths looked up later fall inside the
    // temporary folder and not in the user's own.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toUtf8());
    QCoreApplication::setOrganizationName(AppInfo::company());
    QCoreApplication::setApplicationName(AppInfo::targetName());
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
}

void TestClient::cleanupTestCase() {
    // The client goes before the core it works on, and the core before the server it talks to.
    // After destroyedClearsSelf() client_ is already empty and its reset does nothing.
    client_.reset();
    core_.reset();
    server_.reset();
}

void TestClient::constructed() {
    // self_ is static: null before the first Client, set by its constructor, and null again in the
    // last step.
    QCOMPARE(Client::self_, nullptr);
    client_ = std::make_unique<Client>();
    QCOMPARE(Client::self_, client_.get());
    // A QObject parent deletes its children, so these checks settle who owns the objects.
    QVERIFY(client_->features() && client_->features()->parent() == client_.get());
    QVERIFY(client_->properties() && client_->properties()->parent() == client_.get());
    QCOMPARE(client_->containerService()->parent(), client_.get());
    QCOMPARE(client_->properties()->authorizationStatus(), ClientProperties::AuthorizationOk);
    QVERIFY(!client_->core() && !client_->coreService());
    QCOMPARE(facadesOf(*client_), QStringList());
    QCOMPARE(client_->pendingUrls(), QStringList());
}

void TestClient::preInitialisedHoldsAStoppedCore() {
    platform_ = std::make_shared<PlatformInterfaceLinux>();
    platform_->setApplicationDirectory(home_.filePath(QStringLiteral("profiles/default")));
    // The optional is engaged but holds a null pointer: the argument is given, with no audio plug
    // behind it.
    core_ = CoreApi::ApiGeneratedInterface::create(
        platform_, utility::optional<std::shared_ptr<CoreApi::PlatformAudioPlug>>(
                       std::shared_ptr<CoreApi::PlatformAudioPlug>()));
    QVERIFY(core_);
    // Only hands the core over. The core service exists from here on, yet the facades stay empty,
    // so they depend on the core running and not on its being set.
    client_->preInitialise(core_);
    QCOMPARE(client_->core(), core_);
    QVERIFY(client_->coreService());
    QVERIFY(!core_->isCoreStarted());
    QCOMPARE(facadesOf(*client_), QStringList());
}

void TestClient::initializeStartsTheCore() {
    QVERIFY(!client_->applicationSettings());
    QVERIFY(!client_->containerFileService());
    QVERIFY(client_->initialize());
    QCOMPARE(client_->containerFileService()->parent(), client_.get());
    // Read with no wait in between, so initialize() must not return before the core has started.
    QVERIFY(core_->isCoreStarted());
    QVERIFY(client_->applicationSettings());
    QCOMPARE(client_->applicationSettings()->parent(), client_.get());
    QCOMPARE(facadesOf(*client_), kEveryFacade);
    // The client passes on the core service's own object and does not make a second facade.
    QCOMPARE(client_->getChatsManager(), client_->coreService()->getChatsManager());
    // The container service reaches the started core through the client: no container yet.
    QCOMPARE(client_->containerService()->getContainerState(), 0);
}

void TestClient::reauthorisationSetsTheStatus_data() {
    using Reason = CoreApi::ReauthorizeReason;
    // Plain integers let a row carry a number outside the enum, such as the 9 below.
    QTest::addColumn<QList<int>>("reasons");
    QTest::addColumn<int>("status");
    QTest::newRow("certificates expired") << QList<int>{int(Reason::CertificatesExpired)}
                                          << int(ClientProperties::CertificateExpired);
    QTest::newRow("session removed") << QList<int>{int(Reason::DeviceSessionRemovedByMe)}
                                     << int(ClientProperties::DeviceSessionRevoked);
    QTest::newRow("unknown error")
        << QList<int>{int(Reason::UnknownError)} << int(ClientProperties::ReAuthorizationRequired);
    // A reason beyond the known ones changes nothing; the next one shows it was handled first.
    QTest::newRow("beyond, then expired") << QList<int>{9, int(Reason::CertificatesExpired)}
                                          << int(ClientProperties::CertificateExpired);
}

void TestClient::reauthorisationSetsTheStatus() {
    QFETCH(QList<int>, reasons);
    QFETCH(int, status);
    ClientProperties* properties = client_->properties();
    // Every row starts from AuthorizationOk, whatever the row before left. The reset comes before
    // the spy so that it is not counted as a change.
    properties->onAuthorizationStatusChanged(ClientProperties::AuthorizationOk);
    QSignalSpy changed(properties, &ClientProperties::authorizationStatusChanged);
    // The service-information facade tells it on its own thread, as after a refused login.
    const std::shared_ptr<CoreApi::ServiceInfoGeneratedInterface> info =
        client_->getServiceInfoManager();
    QVERIFY(info);
    postCall(
        info.get(),
        [info, reasons] {
            for (const int reason : reasons) {
                emit info->callbackNeedRepeatAuthorization(CoreApi::ReauthorizeReason(reason));
            }
        },
        std::string());
    QVERIFY(changed.wait(30000));
    QCOMPARE(int(properties->authorizationStatus()), status);
    // In the row with two reasons, a single change shows that 9 caused none.
    QCOMPARE(changed.count(), 1);
}

void TestClient::deinitializeStopsTheCore() {
    client_->deinitialize();
    // The core may still be stopping when deinitialize() returns, so this polls.
    QTRY_VERIFY_WITH_TIMEOUT(!core_->isCoreStarted(), 30000);
    QCOMPARE(facadesOf(*client_), QStringList());
    // The container file service is stopped too: a new transfer is refused with its error.
    ContainerFileService* files = client_->containerFileService();
    QSignalSpy refused(files, &IContainerFileService::importError);
    ImportSource source;
    source.data = "bytes";
    source.fileName = "late.txt";
    // wait() counts only signals that arrive after it is called, so the error must come after this
    // call has returned. By then the caller holds the id and can match it with the error's first
    // argument.
    const qint64 id = files->requestImportFile(source, ImportDestination(), 0, false);
    QVERIFY(refused.wait(30000));
    QCOMPARE(refused.first().first().toLongLong(), id);
}

void TestClient::destroyedClearsSelf() {
    // A QPointer turns null when its object is deleted, which shows that the client took its
    // properties along.
    QPointer<ClientProperties> properties = client_->properties();
    client_.reset();
    QCOMPARE(Client::self_, nullptr);
    QVERIFY(!properties);
}

// Makes a QCoreApplication, whose event loop the waits above need, without asking for a display.
QTEST_GUILESS_MAIN(TestClient)
#include "tst_client.moc"
