/*
 * Runs a whole core on a test platform through the life of one container: created, opened by
 * password, given a PIN, locked, opened by PIN, locked and opened by password again. The helpers
 * run() and open() turn the core's delegate answers into plain return values by waiting for the
 * first one. Direct calls to the core's parts go through postSyncCall(). The steps build on each
 * other, since the container and the PIN stored in it carry over from one restart to the next.
 */
#include <QtTest>
#include <memory>

#include "../coretesthelpers.h"
#include "core/api/errorsreportsapi.h"
#include "core/api/serviceinfoapi.h"
#include "core/api/serviceinfomodel.h"
#include "core/container_manager.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "testplatform.h"

using CoreApi::OpenContainerResult;
using CoreApi::OpResult;

namespace {

const QString kPassword = QStringLiteral("container secret");

// Makes the core's inner parts public by using-declarations, so the test can reach them without
// changes to Core.
class CoreProbe : public Core {
public:
    using Core::containerManager_;
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::errorsApi_;
    using Core::serviceInfoApi_;
    using Core::serviceInfoModel_;

    // The container is created under the name the core itself will use, so that opening it later
    // finds that same file.
    QString containerPath() const { return cryptoContainer_->getContainerFileName(); }
};

// Collects the answers to open requests. The delegate is tied to this object, so the catcher has
// to live until the answer has come.
class OpenCatcher : public QObject {
public:
    CoreApi::OpenContainerResultDelegate delegate() {
        return CoreApi::OpenContainerResultDelegate(
            this, [this](OpenContainerResult result) { results << result; });
    }
    QList<OpenContainerResult> results;
};

}  // namespace

class TestServiceInfoCore : public QObject {
    Q_OBJECT
private slots:
    void containerOpensByThePinAfterALock();

private:
    OpResult run(void (Core::*operation)(CoreApi::OpResultDelegate));
    OpenContainerResult open(std::function<void(CoreApi::OpenContainerResultDelegate)> request);

    std::shared_ptr<CoreProbe> core_;
};

// Takes startCore or stopCore as a member pointer. A missing answer becomes Expired after 60
// seconds, so the caller's comparison with Ok fails instead of the test hanging.
OpResult TestServiceInfoCore::run(void (Core::*operation)(CoreApi::OpResultDelegate)) {
    coretest::ResultCatcher catcher;
    (core_.get()->*operation)(catcher.delegate());
    if (!QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000)) {
        return OpResult::Expired;
    }
    return catcher.results.first();
}

OpenContainerResult TestServiceInfoCore::open(
    std::function<void(CoreApi::OpenContainerResultDelegate)> request) {
    OpenCatcher catcher;
    request(catcher.delegate());
    if (!QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 30000)) {
        // Stands for a timeout here; the callers compare with Ok, so it fails the test.
        return OpenContainerResult::UnknownError;
    }
    return catcher.results.first();
}

void TestServiceInfoCore::containerOpensByThePinAfterALock() {
    auto platform = std::make_shared<TestPlatform>();
    QVERIFY(platform->isValid());
    core_ = std::make_shared<CoreProbe>(platform, nullptr, QString());
    QVERIFY(core_->errorsApi_ && core_->serviceInfoApi_ && core_->serviceInfoModel_);

    bool created = false;
    // The container must exist before the core starts, so it is made directly. The flag is read
    // right after the call, which therefore has to finish the lambda first. The spy is counted
    // straight after createContainer() because the result signal comes during that call.
    postSyncCall(core_.get(), [this, &created] {
        QSignalSpy spy(core_->cryptoContainer_.get(),
                       &CryptoContainerInterface::callbackCreateContainerResult);
        core_->cryptoContainer_->createContainer(core_->containerPath(), kPassword,
                                                 4 * 1024 * 1024);
        created = spy.count() == 1;
        // Closed again so that the manager's openContainer() below starts from a closed container.
        core_->cryptoContainer_->closeDB();
    });
    QVERIFY(created);

    QCOMPARE(run(&Core::startCore), OpResult::Ok);
    // The model starts with the core, so the container manager can.
    QVERIFY(core_->serviceInfoModel_->isInitialized());
    QVERIFY(core_->containerManager_->isInitialized());
    const auto manager = core_->containerManager_;
    QCOMPARE(open([&](auto d) { manager->openContainer(kPassword, d); }), OpenContainerResult::Ok);
    // The service API starts only as a result of the opened container and perhaps a little after
    // the answer, hence the retry.
    QTRY_VERIFY(core_->serviceInfoApi_->isInitialized());
    QVERIFY(core_->errorsApi_->isInitialized());

    bool pinSet = false;
    // Set while the container is open, the PIN makes opening by PIN possible, as the manager
    // confirms below.
    postSyncCall(core_.get(),
                 [this, &pinSet] { pinSet = core_->serviceInfoModel_->setPinCode("2580"); });
    QVERIFY(pinSet);
    QVERIFY(manager->canBeOpenedByPinCode());

    // Lock: the core stops and starts again.
    QCOMPARE(run(&Core::stopCore), OpResult::Ok);
    QCOMPARE(run(&Core::startCore), OpResult::Ok);
    QCOMPARE(open([&](auto d) { manager->openContainerByPinCode("2580", d); }),
             OpenContainerResult::Ok);
    bool pinKept = false;
    postSyncCall(core_.get(),
                 [this, &pinKept] { pinKept = core_->serviceInfoModel_->checkPinCode("2580"); });
    QVERIFY(pinKept);

    // Asked while the container is closed, the model answers without keeping the answer: the
    // open by password finds the stored PIN and keeps the password under it.
    QCOMPARE(run(&Core::stopCore), OpResult::Ok);
    QCOMPARE(run(&Core::startCore), OpResult::Ok);
    // Puts one question to the model through postSyncCall() and hands back its answer, so the
    // checks below fit on one line each.
    auto ask = [this](std::function<bool(ServiceInfoModel&)> question) {
        bool answer = false;
        postSyncCall(core_.get(),
                     [&] { answer = question(*core_->serviceInfoModel_); });
        return answer;
    };
    // A PIN is stored, yet the answer is no, because the container that holds it is closed. The
    // same question after the opening gives yes.
    QVERIFY(!ask([](ServiceInfoModel& m) { return m.isPinInstalled(); }));
    QCOMPARE(open([&](auto d) { manager->openContainer(kPassword, d); }), OpenContainerResult::Ok);
    QVERIFY(ask([](ServiceInfoModel& m) { return m.isPinInstalled(); }));
    QVERIFY(ask([](ServiceInfoModel& m) { return m.checkPinCode("2580"); }));
    QVERIFY(!ask([](ServiceInfoModel& m) { return m.checkPinCode("2581"); }));
    QVERIFY(!ask([](ServiceInfoModel& m) { return m.checkPinCode(""); }));
    QVERIFY(manager->canBeOpenedByPinCode());

    // An empty PIN removes the stored one and counts as success. Afterwards the empty text still
    // doesn't match, so "no PIN" can't be confirmed by typing nothing.
    QVERIFY(ask([](ServiceInfoModel& m) { return m.setPinCode(""); }));
    QVERIFY(!ask([](ServiceInfoModel& m) { return m.checkPinCode(""); }));
    QCOMPARE(run(&Core::stopCore), OpResult::Ok);
    // The core is a member, so without this it would outlive the test function.
    core_.reset();
}

QTEST_GUILESS_MAIN(TestServiceInfoCore)
#include "tst_serviceinfocore.moc"
