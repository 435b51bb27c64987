#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

#include "core/containergeneratedinterface.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "servicefixture.h"
#include "services/coreservice.h"
#include "standin/frontendcodes.h"

// The core service over a real core and the stand-in, on the GUI thread: the core started,
// stopped and wiped, its facades handed out only while it runs, and the service-information
// events relayed once each. The steps run in order over one core.

using CoreApi::OnlineStatus;
using CoreApi::OpResult;

namespace {

const QByteArray kTextMark = "tm-7f3a";

const QStringList kEveryFacade = {
    "getContainerManager", "getAccountManager",           "getUrlDispatcher",
    "getDeviceManager",    "getContactsManager",          "getChatsManager",
    "getCallsManager",
    "getFilesManager",     "getImportAccountDataManager", "getServiceInfoManager",
    "serviceInfo",         "unencryptedContactsStorage",  "audioRecorderAndPlayer"};

// The getters that hand out a facade.
QStringList facadesHandedOut(const CoreService& service) {
    QStringList names;
    const auto note = [&](const char* name, bool present) {
        if (present) names << QString::fromLatin1(name);
    };
    note("getContainerManager", bool(service.getContainerManager()));
    note("getAccountManager", bool(service.getAccountManager()));
    note("getUrlDispatcher", bool(service.getUrlDispatcher()));
    note("getDeviceManager", bool(service.getDeviceManager()));
    note("getContactsManager", bool(service.getContactsManager()));
    note("getChatsManager", bool(service.getChatsManager()));
    note("getCallsManager", bool(service.getCallsManager()));
    note("getFilesManager", bool(service.getFilesManager()));
    note("getImportAccountDataManager", bool(service.getImportAccountDataManager()));
    note("getServiceInfoManager", bool(service.getServiceInfoManager()));
    note("serviceInfo", bool(service.serviceInfo()));
    note("unencryptedContactsStorage", bool(service.unencryptedContactsStorage()));
    note("audioRecorderAndPlayer", bool(service.audioRecorderAndPlayer()));
    note("wallet", bool(service.wallet()));
    return names;
}

}  // namespace

class TestCoreService : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutCore();
    void coreStartedAfterStartReturns();
    void signedIn();
    void serverTextMark();
    void onlineStatusFollowsTheSession();
    void unsupportedClientVersionStaysKnown();
    void relaysConnectedOncePerStart();
    void deleteContainerWipesAndRestarts();
    void failedWipeIsToldAndRestarts();
    void destroyedAccountStaysStopped();

private:
    // Stops the core through the service and starts it again; the start is told.
    void restart();
    QStringList existing(const QStringList& paths) const;
    nuvaro::standin::FrontendServer& frontend() { return server_->standin.server; }

    std::unique_ptr<CoreService> service_;
};

void TestCoreService::initTestCase() {
    makeCore();
    if (QTest::currentTestFailed()) return;
    frontend().setTextMark(kTextMark);
    service_ = std::make_unique<CoreService>(api_);
    answers_.watch(service_.get(), &CoreService::coreStarted, "coreStarted");
    answers_.watch(service_.get(), &CoreService::containerDeleted, "containerDeleted");
    answers_.watch(service_.get(), &CoreService::containerDeleteFailed, "deleteFailed");
    answers_.watch(service_.get(), &CoreService::callbackOnlineStatusChanged, "online");
    answers_.watch(service_.get(), &CoreService::callbackClientVersionNotSupported, "version");
    answers_.watch(service_.get(), &CoreService::needRepeatAuthorization, "reauth");
}

void TestCoreService::cleanupTestCase() {
    service_.reset();
    stopAll();
}

void TestCoreService::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestCoreService::restart() {
    const int stopped = answers_.count("stopped");
    const int started = answers_.count("coreStarted");
    service_->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", stopped + 1));
    QCOMPARE(answers_.firsts<OpResult>("stopped").last(), OpResult::Ok);
    service_->startCore();
    QVERIFY(answers_.waitFor("coreStarted", started + 1));
}

QStringList TestCoreService::existing(const QStringList& paths) const {
    QStringList found;
    for (const QString& path : paths) {
        if (QFileInfo::exists(path)) found << QFileInfo(path).fileName();
    }
    return found;
}

void TestCoreService::withoutCore() {
    CoreService service(nullptr);
    answers_.watch(&service, &CoreService::coreStarted, "idle started");
    service.startCore();
    service.deleteContainer();
    service.acceptAccountDestruction();
    service.stopCore(answers_.delegate<OpResult>("idle stopped"));
    service.destroyCore(answers_.delegate<OpResult>("idle destroyed"));
    service.getServerTextMark(answers_.delegate<const QString&>("idle mark"));
    // Answered without a trip to any core thread.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers_.values("idle mark"), QList<QVariantList>{{QString()}});
    QCOMPARE(answers_.sequence({"idle started", "idle stopped", "idle destroyed"}), QStringList());
    QVERIFY(!service.isCoreStarted());
    QVERIFY(service.isClientVersionSupported());
    QCOMPARE(service.getAccountOnlineStatus(), OnlineStatus(0));
    QCOMPARE(facadesHandedOut(service), QStringList());
}

void TestCoreService::coreStartedAfterStartReturns() {
    QVERIFY(!service_->isCoreStarted());
    QCOMPARE(facadesHandedOut(*service_), QStringList());

    service_->startCore();
    QSignalSpy late(service_.get(), &CoreService::coreStarted);
    QCOMPARE(answers_.count("coreStarted"), 0);
    QVERIFY(service_->isCoreStarted());
    QCOMPARE(facadesHandedOut(*service_), kEveryFacade);
    QTRY_COMPARE_WITH_TIMEOUT(late.count(), 1, 10000);
    settle();
    QCOMPARE(late.count(), 1);

    service_->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QCOMPARE(answers_.firsts<OpResult>("stopped"), QList<OpResult>{OpResult::Ok});
    QVERIFY(!service_->isCoreStarted());
    QCOMPARE(facadesHandedOut(*service_), QStringList());

    service_->startCore();
    QCOMPARE(late.count(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(late.count(), 2, 10000);
    settle();
    QCOMPARE(late.count(), 2);
    QCOMPARE(facadesHandedOut(*service_), kEveryFacade);
}

void TestCoreService::signedIn() {
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    QVERIFY(answers_.waitFor("online", 1));
    QCOMPARE(answers_.firsts<OnlineStatus>("online").last(), OnlineStatus::Online);
    QCOMPARE(service_->getAccountOnlineStatus(), OnlineStatus::Online);
    QVERIFY(service_->isClientVersionSupported());
}

void TestCoreService::serverTextMark() {
    service_->getServerTextMark(answers_.delegate<const QString&>("mark"));
    QVERIFY(answers_.waitFor("mark", 1));
    settle();
    QCOMPARE(answers_.values("mark"), QList<QVariantList>{{QString::fromLatin1(kTextMark)}});
}

void TestCoreService::onlineStatusFollowsTheSession() {
    frontend().stopListening();
    frontend().abortAllSessions();
    QVERIFY(answers_.waitFor("online", 1));
    QCOMPARE(service_->getAccountOnlineStatus(), OnlineStatus::Offline);
    QVERIFY(frontend().resumeListening());
    QVERIFY(answers_.waitFor("online", 2));
    QCOMPARE(service_->getAccountOnlineStatus(), OnlineStatus::Online);
    settle();
    QCOMPARE(answers_.firsts<OnlineStatus>("online"),
             (QList<OnlineStatus>{OnlineStatus::Offline, OnlineStatus::Online}));
}

void TestCoreService::unsupportedClientVersionStaysKnown() {
    frontend().forceLoginResult(nuvaro::standin::result::kClientVersionNotSupported);
    frontend().abortAllSessions();
    QVERIFY(answers_.waitFor("version", 1));
    frontend().clearForcedLoginResult();
    QVERIFY(!service_->isClientVersionSupported());

    // A later good login changes nothing.
    restart();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    QVERIFY(!service_->isClientVersionSupported());
    settle();
    QCOMPARE(answers_.count("version"), 1);
}

void TestCoreService::relaysConnectedOncePerStart() {
    for (int cycle = 0; cycle < 3; ++cycle) {
        restart();
        if (QTest::currentTestFailed()) return;
    }
    // What the service-information facade itself emits, on its own thread.
    using Info = CoreApi::ServiceInfoGeneratedInterface;
    const std::shared_ptr<Info> info = service_->getServiceInfoManager();
    QVERIFY(info);
    QAtomicInt onlineEvents;
    QAtomicInt versionEvents;
    QAtomicInt reauthEvents;
    QObject guard;
    connect(
        info.get(), &Info::callbackOnlineStatusChanged, &guard, [&] { ++onlineEvents; },
        Qt::DirectConnection);
    connect(
        info.get(), &Info::callbackClientVersionNotSupported, &guard, [&] { ++versionEvents; },
        Qt::DirectConnection);
    connect(
        info.get(), &Info::callbackNeedRepeatAuthorization, &guard, [&] { ++reauthEvents; },
        Qt::DirectConnection);

    // Signed in again by itself once the container is open.
    openContainerThroughFacade();
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    QVERIFY(answers_.waitFor("online", 1));
    frontend().stopListening();
    frontend().abortAllSessions();
    QVERIFY(answers_.waitFor("online", 2));
    QVERIFY(frontend().resumeListening());
    QVERIFY(answers_.waitFor("online", 3));
    settle();
    QCOMPARE(
        answers_.firsts<OnlineStatus>("online"),
        (QList<OnlineStatus>{OnlineStatus::Online, OnlineStatus::Offline, OnlineStatus::Online}));
    QCOMPARE(onlineEvents.loadAcquire(), 3);

    const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
        service_->getAccountManager();
    QVERIFY(accounts);
    onCoreThread([&] { accounts->simulateDisconnectAndCertificateExpired(); });
    QVERIFY(answers_.waitFor("reauth", 1));
    settle();
    QCOMPARE(answers_.firsts<CoreApi::ReauthorizeReason>("reauth"),
             QList<CoreApi::ReauthorizeReason>{CoreApi::ReauthorizeReason::CertificatesExpired});
    QCOMPARE(reauthEvents.loadAcquire(), 1);

    // Every refused login is reported, each once.
    frontend().forceLoginResult(nuvaro::standin::result::kClientVersionNotSupported);
    frontend().abortAllSessions();
    QVERIFY(answers_.waitFor("version", 1));
    frontend().clearForcedLoginResult();
    settle();
    QVERIFY(versionEvents.loadAcquire() >= 1);
    QCOMPARE(answers_.count("version"), versionEvents.loadAcquire());
}

void TestCoreService::deleteContainerWipesAndRestarts() {
    const QStringList files = {platform_->pathForContainer(),
                               api_->getContainerManager()->getContainerPath(),
                               platform_->pathForUnencryptedDatabase(), platform_->pathForLogFile(),
                               platform_->pathForSettings()};
    QVERIFY(QFileInfo::exists(api_->getContainerManager()->getContainerPath()));
    QVERIFY(QFileInfo::exists(platform_->pathForUnencryptedDatabase()));
    // What is left when the deletion is told, before the core starts again.
    QStringList leftWhenTold = {"not told"};
    QObject guard;
    connect(service_.get(), &CoreService::containerDeleted, &guard,
            [&] { leftWhenTold = existing(files); });

    service_->deleteContainer();
    QVERIFY(answers_.waitFor("coreStarted", 1));
    settle();
    QCOMPARE(answers_.sequence({"containerDeleted", "deleteFailed", "coreStarted"}),
             (QStringList{"containerDeleted", "coreStarted"}));
    QCOMPARE(leftWhenTold, QStringList());
    QVERIFY(service_->isCoreStarted());
    const std::shared_ptr<CoreApi::ContainerGeneratedInterface> container =
        service_->getContainerManager();
    QVERIFY(container);
    bool exists = true;
    onCoreThread([&] { exists = container->isContainerExists(); });
    QVERIFY(!exists);
}

void TestCoreService::failedWipeIsToldAndRestarts() {
    // A folder where the log file goes cannot be wiped.
    const QString blocker = platform_->pathForLogFile();
    QFile::remove(blocker);
    QVERIFY(QDir().mkpath(blocker));

    service_->deleteContainer();
    QVERIFY(answers_.waitFor("coreStarted", 1));
    settle();
    QVERIFY(QDir(blocker).removeRecursively());
    QCOMPARE(answers_.sequence({"containerDeleted", "deleteFailed", "coreStarted"}),
             (QStringList{"deleteFailed", "coreStarted"}));
    QCOMPARE(answers_.firsts<OpResult>("deleteFailed"), QList<OpResult>{OpResult::Fail});
    QVERIFY(service_->isCoreStarted());
}

void TestCoreService::destroyedAccountStaysStopped() {
    // Without a removal, an acknowledgement starts nothing.
    service_->stopCore(answers_.delegate<OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    service_->acceptAccountDestruction();
    settle();
    QVERIFY(!service_->isCoreStarted());
    QCOMPARE(answers_.count("coreStarted"), 0);
    service_->startCore();
    QVERIFY(answers_.waitFor("coreStarted", 1));

    service_->setAccountDestroyed();
    QVERIFY(answers_.waitFor("containerDeleted", 1));
    settle();
    QVERIFY(!service_->isCoreStarted());
    QCOMPARE(answers_.count("coreStarted"), 1);
    QCOMPARE(answers_.count("deleteFailed"), 0);

    service_->acceptAccountDestruction();
    QVERIFY(service_->isCoreStarted());
    QVERIFY(answers_.waitFor("coreStarted", 2));
    settle();
    QCOMPARE(answers_.count("coreStarted"), 2);
    QCOMPARE(answers_.count("containerDeleted"), 1);
    // A second acknowledgement has nothing left to accept.
    service_->acceptAccountDestruction();
    settle();
    QCOMPARE(answers_.count("coreStarted"), 2);
}

QTEST_GUILESS_MAIN(TestCoreService)
#include "tst_coreservice.moc"
