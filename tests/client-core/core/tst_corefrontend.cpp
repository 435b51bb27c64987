#include <QtTest>
#include <memory>

#include "core/components/statedispatcher.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/frontendconnection.h"
#include "coretesthelpers.h"
#include "network/networktestsupport.h"
#include "testplatform.h"
#include "threadspy.h"

using namespace nettest;

namespace {

const QString kContainerPassword = QStringLiteral("container password");
const QString kLogin = QStringLiteral("erin");

class CoreProbe : public Core {
public:
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::frontendConnection_;
    using Core::stateDispatcher_;
};

}  // namespace

// The core's own front-end connection: made on its thread, started with the container, taken
// down with the core.
class TestCoreFrontend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void sessionLivesWithStageOne();

private:
    template <typename Fn>
    void onCoreThread(Fn fn) {
        // The check that follows the opening of the container relies on fn having finished when
        // this returns.
        postSyncCall(core_.get(), std::function<void()>(std::move(fn)));
    }
    CoreApi::OpResult startOrStop(bool start);

    std::unique_ptr<Standin> standin_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreProbe> core_;
};

void TestCoreFrontend::initTestCase() {
    // Before the core: the connection finds the stand-in through the test overrides.
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);

    platform_ = std::make_shared<TestPlatform>();
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    QVERIFY(coretest::createCoreContainer(core_.get(), core_->cryptoContainer_.get(),
                                          kContainerPassword, 4 * 1024 * 1024));
}

void TestCoreFrontend::cleanupTestCase() {
    // Still started only when the test stopped halfway; core_ is null if initTestCase failed
    // before making it.
    if (core_ && core_->isCoreStarted()) {
        startOrStop(false);
    }
    core_.reset();
}

CoreApi::OpResult TestCoreFrontend::startOrStop(bool start) {
    coretest::ResultCatcher catcher;
    if (start) {
        core_->startCore(catcher.delegate());
    } else {
        core_->stopCore(catcher.delegate());
    }
    (void)QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000);
    // After 60 s without a result the list is empty and the default, Expired, is returned, so the
    // caller's comparison with Ok fails.
    return catcher.results.value(0, CoreApi::OpResult::Expired);
}

void TestCoreFrontend::sessionLivesWithStageOne() {
    FrontendConnection* connection = core_->frontendConnection_.get();
    QCOMPARE(CoreThreadPool::getCoreThreadId(connection->thread()),
             CoreThreadPool::ServerConnectionThread);
    QCOMPARE(startOrStop(true), CoreApi::OpResult::Ok);
    QVERIFY(!connection->isInitialized());

    onCoreThread([this] {
        core_->cryptoContainer_->openContainer(core_->cryptoContainer_->getContainerFileName(),
                                               kContainerPassword);
    });
    QVERIFY(connection->isInitialized());

    const DeviceKeys keys = standin_->issueDevice(kLogin, 0xE1E1);
    SignalLog log;
    log.watch(connection, &FrontendConnectionInterface::callbackConnectionStateChanged,
              "connection");
    // The keys are captured by value, as the call runs later on the connection's thread; the login
    // data must be set before connecting.
    postCall(connection, [connection, keys] {
        connection->prepareForCertLogin(keys.deviceHash, "Device", "unique", "OS", kLogin.toUtf8(),
                                        keys.privateKeyPem, keys.certificatePem);
        connection->connectToServer();
    });
    QTRY_VERIFY_WITH_TIMEOUT(core_->stateDispatcher_->getCurrentState()->isOnlineState(), 15000);
    QCOMPARE(connection->getConnectionState(), FrontendConnectionInterface::LoggedInByCertificate);
    QCOMPARE(connection->getClientState(), FrontendConnectionInterface::ClientOnline);

    // Watching starts before the stop, or a quick close could be missed.
    ThreadSpy closed(&standin_->server, &FrontendServer::sessionClosed);
    QCOMPARE(startOrStop(false), CoreApi::OpResult::Ok);
    // Checked without waiting: an Ok from the stop means the connection is already down.
    QVERIFY(!connection->isInitialized());
    QVERIFY(!core_->stateDispatcher_->getCurrentState()->isOnlineState());
    QCOMPARE(connection->getConnectionState(), FrontendConnectionInterface::Disconnected);
    // The server may notice the close before or after the stop returns, hence the count first and
    // then the wait.
    QVERIFY(closed.count() == 1 || closed.wait(10000));
}

QTEST_GUILESS_MAIN(TestCoreFrontend)
#include "tst_corefrontend.moc"
