#include <QSignalSpy>
#include <QtTest>

#include "../api/accounttestsupport.h"
#include "../network/networktestsupport.h"
#include "core/models/devicesmodel.h"

using CoreApi::DeviceListResult;
using CoreApi::DeviceRemoveResult;
using CoreApi::UpdateDeviceNameResult;
using nettest::Client;
using nettest::Standin;

namespace {

const QString kLogin = QStringLiteral("dana");
constexpr quint16 kGetDeviceList = 0x0825;
constexpr quint16 kRemoveDevice = 0x0826;
constexpr quint16 kUpdateName = 0x0824;
constexpr quint64 kInvalidDeviceId = 0x4000000200000027ULL;
// Kept short so that the timeout rows finish quickly. The failure test waits up to four times
// this, 6000 ms, for the result.
constexpr int kCommandTimeoutMs = 1500;

}  // namespace

class TestDevicesModel : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void twoListRequestsGetTheirOwnAnswers();
    void removeAndRename();
    void failures_data();
    void failures();
    void answerOfAnotherRequestChangesNothing();
    void deinitialisationDropsPendingCallbacks();
    void identityIsStableWhileTheNameFollowsThePlatform();
    void needsAnInitialisedConnection();

private:
    // The model comes back uninitialised, and the caller has to initialise it before sending
    // requests. Models made in one test share connection and platform, so a second one sees a
    // platform change made after the first.
    std::shared_ptr<CoreApi::DevicesModel> makeModel(
        const std::shared_ptr<LocalSettingsStorageInterface>& settings = nullptr) {
        auto model = std::make_shared<CoreApi::DevicesModel>(nullptr, platform_,
                                                             client_->connection, settings);
        return model;
    }

    std::unique_ptr<Standin> standin_;
    std::unique_ptr<Client> client_;
    std::shared_ptr<TestPlatform> platform_;
    nettest::DeviceKeys keys_;
};

// The order matters: the account must exist before a device can be issued for it, and the keys
// must exist before the certificate login. When a check fails here, Qt Test skips the test
// function itself.
void TestDevicesModel::init() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0x1234);
    platform_ = std::make_shared<TestPlatform>();
    client_ = std::make_unique<Client>(kCommandTimeoutMs);
    QVERIFY(client_->initialized);
    client_->loginByCertificate(kLogin, keys_);
    // The login finishes in the event loop, so the client is not yet online when the call above
    // returns.
    QTRY_VERIFY_WITH_TIMEOUT(client_->isOnline(), 15000);
}

void TestDevicesModel::cleanup() {
    // The client goes first, while the server it is connected to still exists.
    client_.reset();
    standin_.reset();
    platform_.reset();
}

void TestDevicesModel::twoListRequestsGetTheirOwnAnswers() {
    auto model = makeModel();
    QVERIFY(model->initialize());
    QList<QPair<int, DeviceListResult>> calls;
    QList<DeviceInfo> listed;
    model->requestDeviceList([&](DeviceListResult result, QList<DeviceInfo> devices) {
        calls << qMakePair(1, result);
        listed = devices;
    });
    model->requestDeviceList(
        [&](DeviceListResult result, QList<DeviceInfo>) { calls << qMakePair(2, result); });
    // Both requests are outstanding at once. The checks below look for each pair by content, so
    // either answer may come first.
    QTRY_COMPARE(calls.size(), 2);
    // Each callback once, after a grace for a stray second call.
    QTest::qWait(100);
    QCOMPARE(calls.size(), 2);
    QVERIFY(calls.contains(qMakePair(1, DeviceListResult::Ok)));
    QVERIFY(calls.contains(qMakePair(2, DeviceListResult::Ok)));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(quint64(listed.first().deviceHash), keys_.deviceHash);

    const QList<nuvaro::standin::ReceivedCommand> sent = standin_->received(kGetDeviceList);
    QCOMPARE(sent.size(), 2);
    // Distinct opaques are what lets the model hand two answers of the same command to the right
    // callbacks.
    QVERIFY(sent.at(0).opaque != sent.at(1).opaque);
    model->deinitialize();
}

void TestDevicesModel::removeAndRename() {
    // A second device of the same account, so that the removal does not hit the device this client
    // is logged in with.
    const nettest::DeviceKeys other = standin_->issueDevice(kLogin, 0x5678, "Other");
    auto model = makeModel();
    QVERIFY(model->initialize());

    QList<DeviceRemoveResult> removals;
    model->requestRemoveDevice(other.deviceHash,
                               [&](DeviceRemoveResult result) { removals << result; });
    QTRY_COMPARE(removals, QList<DeviceRemoveResult>{DeviceRemoveResult::Ok});
    QCOMPARE(standin_->received(kRemoveDevice).size(), 1);

    QList<UpdateDeviceNameResult> renames;
    model->requestUpdateDeviceName(QStringLiteral("Ноутбук"),
                                   [&](UpdateDeviceNameResult result) { renames << result; });
    QTRY_COMPARE(renames, QList<UpdateDeviceNameResult>{UpdateDeviceNameResult::Ok});

    // Looks at the server's own records as well as the callbacks. A removed device is still listed
    // there, with its removed flag set.
    const QList<nuvaro::standin::DeviceRecord> devices = standin_->control().devices(kLogin);
    bool renamed = false;
    bool removed = false;
    for (const nuvaro::standin::DeviceRecord& device : devices) {
        // The flags are accumulated, so a later record of another device cannot reset a match
        // found earlier.
        renamed |= device.deviceHash == keys_.deviceHash && device.name == "Ноутбук";
        removed |= device.deviceHash == other.deviceHash && device.removed;
    }
    QVERIFY(renamed);
    QVERIFY(removed);
    model->deinitialize();
}

// The three requests have different result enums, so the expected value is stored as an int and
// belongs to the enum of the request in the first column.
void TestDevicesModel::failures_data() {
    QTest::addColumn<int>("request");
    QTest::addColumn<bool>("withhold");
    QTest::addColumn<int>("expected");
    // 0 list, 1 remove, 2 rename.
    QTest::newRow("unknown device on removal") << 1 << false << int(DeviceRemoveResult::InvalidId);
    QTest::newRow("the same code on a list") << 0 << false << int(DeviceListResult::UnknownError);
    QTest::newRow("list timeout") << 0 << true << int(DeviceListResult::NetworkError);
    QTest::newRow("removal timeout") << 1 << true << int(DeviceRemoveResult::NetworkError);
    QTest::newRow("rename timeout") << 2 << true << int(UpdateDeviceNameResult::NetworkError);
}

void TestDevicesModel::failures() {
    QFETCH(int, request);
    QFETCH(bool, withhold);
    QFETCH(int, expected);
    const quint16 commands[] = {kGetDeviceList, kRemoveDevice, kUpdateName};
    if (withhold) {
        // An answer has the request's command with the top bit set: 0x0825 | 0x8000 is 0x8825.
        // With a repeat count of 0 the frame is not sent, the request stays unanswered and the
        // model's timeout has to report it.
        nuvaro::standin::FramePlan plan;
        plan.repeat = 0;
        standin_->server.setFramePlan(commands[request] | 0x8000, plan);
    } else if (request == 0) {
        // Just the list needs a forced code. For the removal the server finds out itself that the
        // device is unknown.
        standin_->server.setRequestResult(kGetDeviceList, kInvalidDeviceId);
    }
    auto model = makeModel();
    QVERIFY(model->initialize());
    QList<int> results;
    if (request == 0) {
        model->requestDeviceList(
            [&](DeviceListResult result, QList<DeviceInfo>) { results << int(result); });
    } else if (request == 1) {
        // No device of the account has this hash.
        model->requestRemoveDevice(0x7777,
                                   [&](DeviceRemoveResult result) { results << int(result); });
    } else {
        model->requestUpdateDeviceName(
            QStringLiteral("x"), [&](UpdateDeviceNameResult result) { results << int(result); });
    }
    // Compares the whole list, so the result must have arrived once and with the expected value.
    QTRY_COMPARE_WITH_TIMEOUT(results, QList<int>{expected}, kCommandTimeoutMs * 4);
    model->deinitialize();
}

void TestDevicesModel::answerOfAnotherRequestChangesNothing() {
    auto model = makeModel();
    QVERIFY(model->initialize());
    int calls = 0;
    model->requestDeviceList([&](DeviceListResult, QList<DeviceInfo>) { ++calls; });
    // Answers for opaques the model never asked with: ignored.
    model->onDeviceListReceived(1, 0, {});
    model->onDeviceRemoved(1, 0, 1);
    model->onCurrentDeviceNameUpdatedWithResult(1, 0);
    // The real answer cannot have come in yet, because the event loop has not run since the
    // request. A count above 0 would come from the three direct calls.
    QCOMPARE(calls, 0);
    // The callback still runs for the real answer, so the stray ones did not use up the pending
    // request.
    QTRY_COMPARE(calls, 1);
    model->deinitialize();
}

void TestDevicesModel::deinitialisationDropsPendingCallbacks() {
    nuvaro::standin::FramePlan late;
    // The answer is held back for 300 ms. By then the model has been deinitialised and initialised
    // again, so it is listening when the answer to its old request arrives.
    late.delayMs = 300;
    standin_->server.setFramePlan(kGetDeviceList | 0x8000, late);
    auto model = makeModel();
    QVERIFY(model->initialize());
    int calls = 0;
    model->requestDeviceList([&](DeviceListResult, QList<DeviceInfo>) { ++calls; });
    model->deinitialize();
    QVERIFY(model->initialize());
    // Confirms that the request did reach the server. Without this the zero count below would
    // prove nothing. The 600 ms wait then covers twice the delay.
    QTRY_COMPARE(standin_->received(kGetDeviceList).size(), 1);
    QTest::qWait(600);
    QCOMPARE(calls, 0);
    model->deinitialize();
}

void TestDevicesModel::identityIsStableWhileTheNameFollowsThePlatform() {
    accounttest::AccountStorages storages;
    QVERIFY(storages.ready);
    auto model = makeModel(storages.settings);
    const CoreApi::DeviceIdent first = model->createCurrentDeviceIdent();
    QVERIFY(first.deviceHash != 0);
    // The hash keeps its top bit clear, so it also fits a signed 64-bit integer without turning
    // negative.
    QVERIFY(first.deviceHash < 0x8000000000000000ULL);
    QCOMPARE(first.deviceName, QStringLiteral("Test Device"));
    QCOMPARE(first.deviceUniqueHash, platform_->getUniqueDeviceIdentifier().toUtf8());
    // The stored id begins with the name the device had when the id was made. It is not rewritten
    // on a rename, which would change the identity.
    QVERIFY(storages.settings->getValue(QStringLiteral("DeviceModel"), QStringLiteral("DeviceId"))
                .toByteArray()
                .startsWith("Test Device"));

    platform_->setDeviceName(QStringLiteral("Renamed"));
    // A new model on the same settings, as after a restart: the hash stays, while the name is read
    // from the platform again.
    const CoreApi::DeviceIdent second = makeModel(storages.settings)->createCurrentDeviceIdent();
    QCOMPARE(second.deviceHash, first.deviceHash);
    QCOMPARE(second.deviceName, QStringLiteral("Renamed"));
}

void TestDevicesModel::needsAnInitialisedConnection() {
    // Built from null collaborators and not initialised, so the model must refuse to start and
    // report it by returning false.
    auto connection = std::make_shared<FrontendConnection>(nullptr, nullptr, nullptr, nullptr);
    CoreApi::DevicesModel model(nullptr, platform_, connection, nullptr);
    QVERIFY(!model.initialize());
}

QTEST_GUILESS_MAIN(TestDevicesModel)
#include "tst_devicesmodel.moc"
