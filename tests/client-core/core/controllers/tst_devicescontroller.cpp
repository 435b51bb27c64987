/*
 * Exercises a DevicesController against two backends: a fake model that holds every callback until
 * the test answers it, and a real DevicesModel talking to a standin server. For the tests on the
 * fake, init() builds a fresh model and controller, and each request is captured, answered by hand
 * and checked in the delegate. Those delegates use direct delivery, so no event loop is needed.
 * The last test builds its own model, controller and network client, and waits for asynchronous
 * replies instead.
 */
#include <QtTest>

#include "../api/accounttestsupport.h"
#include "../network/networktestsupport.h"
#include "core/controllers/devicescontroller.h"
#include "core/models/devicemodelinterface.h"
#include "core/models/devicesmodel.h"
#include "core/network/deviceinfo.h"
#include "core/utils/hashutils.h"

using CoreApi::DeviceInfoData;
using CoreApi::DeviceListResult;
using CoreApi::DeviceRemoveResult;
using CoreApi::DevicesController;
using CoreApi::UpdateDeviceNameResult;

namespace {

// Lies outside the small hashes the tests give to other devices, so exactly one entry can match
// the current device.
constexpr qint64 kCurrent = 0x3333;

// Keeps every callback so the test answers them in any order.
class HeldDeviceModel : public CoreApi::DeviceModelInterface {
public:
    HeldDeviceModel() : DeviceModelInterface(true) {}
    void requestDeviceList(DeviceListCallback callback) override { lists << callback; }
    void requestRemoveDevice(quint64 hash, DeviceRemoveCallback callback) override {
        removedHashes << hash;
        removals << callback;
    }
    void requestUpdateDeviceName(const QString& name, UpdateDeviceNameCallback callback) override {
        names << name;
        renames << callback;
    }
    // Only the hash is filled in. The controller can learn which entry is its own device from
    // here, and currentDevice() is expected to report this value.
    CoreApi::DeviceIdent createCurrentDeviceIdent() override {
        CoreApi::DeviceIdent ident;
        ident.deviceHash = kCurrent;
        return ident;
    }

    QList<DeviceListCallback> lists;
    QList<DeviceRemoveCallback> removals;
    QList<UpdateDeviceNameCallback> renames;
    QList<quint64> removedHashes;
    QStringList names;
};

// The registration time is derived from the hash, so each hash has its own timestamp: device(4) is
// registered at 1700000000004 ms. Comparing that field therefore also shows that the right entry
// was converted.
DeviceInfo device(qint64 hash, const QByteArray& name = "d", qint8 os = 1) {
    DeviceInfo info;
    info.serverValue = 99;
    info.deviceHash = hash;
    info.name = name;
    info.registered = QDateTime::fromMSecsSinceEpoch(1700000000000 + hash, Qt::UTC);
    info.ip = "10.0.0.1";
    info.os = os;
    return info;
}

// Reduces a converted list to its hashes, so that one comparison checks both content and order.
QList<qint64> hashes(const QList<DeviceInfoData>& list) {
    QList<qint64> out;
    for (const DeviceInfoData& data : list) out << data.hash;
    return out;
}

const QString kLogin = QStringLiteral("erin");

}  // namespace

class TestDevicesController : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void platformCodes_data();
    void platformCodes();
    void currentDeviceComesFirstAndTextIsCutAtZero();
    void overlappingListsAndEchoedHash();
    void dependencyMustBeReady();
    void twoDevicesOverTheStandin();

private:
    std::shared_ptr<HeldDeviceModel> model_;
    std::shared_ptr<DevicesController> controller_;
};

// The model must be initialised before the controller, because the controller refuses to start on
// a model that is not ready; see dependencyMustBeReady(). Qt Test runs this before each test
// function and each data row.
void TestDevicesController::init() {
    model_ = std::make_shared<HeldDeviceModel>();
    QVERIFY(model_->initialize());
    controller_ = std::make_shared<DevicesController>(nullptr, model_);
    QVERIFY(controller_->initialize());
}

// Releases in the opposite order to init(), so the model is still alive while the controller is
// destroyed.
void TestDevicesController::cleanup() {
    controller_.reset();
    model_.reset();
}

void TestDevicesController::platformCodes_data() {
    QTest::addColumn<int>("wire");
    QTest::addColumn<int>("platform");
    // Each pair is the wire code and the expected platform. Code 4 is a gap in the known codes, so
    // wire 3 gives 2 but wire 5 gives 3. Everything unknown maps to 7, including zero, negative
    // codes and both limits of qint8, 127 and -128.
    const QList<QPair<int, int>> rows{{1, 0}, {2, 1}, {3, 2}, {5, 3},   {6, 4},  {7, 5},   {8, 6},
                                      {0, 7}, {4, 7}, {9, 7}, {127, 7}, {-1, 7}, {-128, 7}};
    for (const auto& row : rows) {
        QTest::addRow("wire %d", row.first) << row.first << row.second;
    }
}

void TestDevicesController::platformCodes() {
    QFETCH(int, wire);
    QFETCH(int, platform);
    // The conversion is static and needs no controller. The device has hash 1, not kCurrent, so
    // the platform mapping is checked on an entry that is not the current device.
    const QList<DeviceInfoData> list =
        DevicesController::convertDeviceList({device(1, "x", qint8(wire))}, kCurrent);
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().platform, platform);
}

void TestDevicesController::currentDeviceComesFirstAndTextIsCutAtZero() {
    QList<DeviceInfoData> got;
    DeviceListResult result = DeviceListResult::Ok;
    int calls = 0;
    // With DirectDelivery the delegate runs inside the model's callback, so the captured locals
    // can be checked as soon as that callback returns.
    controller_->requestDeviceList(CoreApi::DeviceListDelegate(
        DirectDelivery, [&](DeviceListResult r, const QList<DeviceInfoData>& list) {
            ++calls;
            result = r;
            got = list;
        }));
    QCOMPARE(model_->lists.size(), 1);
    // The explicit length keeps the bytes after the zero: 6 for "Laptop", 1 for the zero and 6 for
    // "hidden" make 13. Without it the array would end at the zero and nothing would be left to
    // cut.
    DeviceInfo cut = device(4, QByteArray("Laptop\0hidden", 13));
    // Again counted by hand: 10 characters, the byte E9, the zero and 4 of junk make 16. A lone E9
    // is not valid UTF-8, so the expected text shows that the address is read as Latin-1, while
    // the Cyrillic name above is read as UTF-8.
    cut.ip = QByteArray("192.168.0.\xE9\0junk", 16);
    // The conversion runs over whatever the model passed, also with an error.
    model_->lists.first()(DeviceListResult::NetworkError,
                          {device(1), device(2), device(kCurrent, "Ноутбук"), cut, device(5)});
    QCOMPARE(calls, 1);
    QCOMPARE(result, DeviceListResult::NetworkError);
    // The current device moves from index 2 to the front and the others keep their relative order,
    // which puts the cut entry at index 3.
    QCOMPARE(hashes(got), (QList<qint64>{kCurrent, 1, 2, 4, 5}));
    QCOMPARE(got.at(0).name, QStringLiteral("Ноутбук"));
    QCOMPARE(got.at(3).name, QStringLiteral("Laptop"));
    QCOMPARE(got.at(3).ip, QString::fromLatin1("192.168.0.\xE9"));
    QCOMPARE(got.at(3).registered, device(4).registered);

    qint64 current = 0;
    // Answered at once, without another callback from the model.
    controller_->currentDevice(
        CoreApi::DeviceCurrentDelegate(DirectDelivery, [&](qint64 h) { current = h; }));
    QCOMPARE(current, kCurrent);
}

void TestDevicesController::overlappingListsAndEchoedHash() {
    QList<QPair<int, int>> answers;  // (call, list size)
    // Both requests are outstanding together. The call number is captured by value because the
    // loop variable is gone by the time the answers arrive.
    for (int call : {1, 2}) {
        controller_->requestDeviceList(CoreApi::DeviceListDelegate(
            DirectDelivery, [&answers, call](DeviceListResult, const QList<DeviceInfoData>& list) {
                answers << qMakePair(call, int(list.size()));
            }));
    }
    QCOMPARE(model_->lists.size(), 2);
    // Answering the second request first shows that each reply reaches its own delegate: call 2
    // gets two devices, then call 1 gets one.
    model_->lists.at(1)(DeviceListResult::Ok, {device(1), device(2)});
    model_->lists.at(0)(DeviceListResult::Ok, {device(1)});
    QCOMPARE(answers, (QList<QPair<int, int>>{{2, 2}, {1, 1}}));

    // The requested hash comes back with every result; a negative one travels as its bits.
    QList<QPair<DeviceRemoveResult, qint64>> removals;
    // The model's callback carries only a result, so the controller has to remember the hash for
    // each request. -5 reaches the model as 18446744073709551611 and must come back as -5.
    for (qlonglong hash : {qlonglong(77), qlonglong(-5)}) {
        controller_->requestRemoveDevice(
            hash,
            CoreApi::DeviceRemovedDelegate(DirectDelivery, [&](DeviceRemoveResult r, qint64 h) {
                removals << qMakePair(r, h);
            }));
    }
    QCOMPARE(model_->removedHashes, (QList<quint64>{77, quint64(-5)}));
    model_->removals.at(0)(DeviceRemoveResult::InvalidId);
    model_->removals.at(1)(DeviceRemoveResult::NetworkError);
    QCOMPARE(removals,
             (QList<QPair<DeviceRemoveResult, qint64>>{{DeviceRemoveResult::InvalidId, 77},
                                                       {DeviceRemoveResult::NetworkError, -5}}));

    QList<UpdateDeviceNameResult> renames;
    // An empty name is not refused by the controller. It goes to the model, and the model's result
    // is passed back as it is.
    controller_->updateDeviceName(
        QString(), CoreApi::DeviceNameDelegate(DirectDelivery,
                                               [&](UpdateDeviceNameResult r) { renames << r; }));
    QCOMPARE(model_->names, QStringList{QString()});
    model_->renames.first()(UpdateDeviceNameResult::UnknownError);
    QCOMPARE(renames, QList<UpdateDeviceNameResult>{UpdateDeviceNameResult::UnknownError});
}

void TestDevicesController::dependencyMustBeReady() {
    // Two ways to be unready: no model at all, and a model that exists but was never initialised.
    QVERIFY(!DevicesController(nullptr, nullptr).initialize());
    auto idle = std::make_shared<HeldDeviceModel>();
    QVERIFY(!DevicesController(nullptr, idle).initialize());
}

// Signed in as the current device, with a second device on the account.
void TestDevicesController::twoDevicesOverTheStandin() {
    nettest::Standin standin;
    QVERIFY(standin.isListening());
    QCOMPARE(standin.control().createAccount(kLogin, QStringLiteral("pw")),
             nuvaro::standin::ControlResult::Ok);
    accounttest::AccountStorages storages;
    QVERIFY(storages.ready);
    // Stored before the model is created. The hash below is computed from the same bytes, so the
    // keys issued for it belong to the device that the model regards as its own.
    QVERIFY(storages.settings->setValue(QStringLiteral("DeviceModel"), QStringLiteral("DeviceId"),
                                        QByteArray("this-installation")));
    const quint64 currentHash = quint64(hashutils::positiveCityHash("this-installation"));
    // The other device is issued first, so the expected listing, current device first, does not
    // simply repeat the order of issue.
    const nettest::DeviceKeys other = standin.issueDevice(kLogin, 0x5678, "Other");
    const nettest::DeviceKeys keys = standin.issueDevice(kLogin, currentHash, "Mine");
    QCOMPARE(keys.deviceHash, currentHash);

    auto platform = std::make_shared<TestPlatform>();
    nettest::Client client(1500);
    QVERIFY(client.initialized);
    client.loginByCertificate(kLogin, keys);
    QTRY_VERIFY_WITH_TIMEOUT(client.isOnline(), 15000);
    // Uses the connection that has just logged in, so its requests are made as the current device.
    auto model = std::make_shared<CoreApi::DevicesModel>(nullptr, platform, client.connection,
                                                         storages.settings);
    QVERIFY(model->initialize());
    DevicesController controller(nullptr, model);
    QVERIFY(controller.initialize());

    QList<DeviceInfoData> listed;
    int lists = 0;
    // The counter is raised last, so once the waiting test sees it change, the list is already
    // stored. A failed QCOMPARE returns from the lambda before that point, and the outer wait then
    // times out as well.
    const auto listInto = [&]() {
        controller.requestDeviceList(CoreApi::DeviceListDelegate(
            &controller, [&](DeviceListResult r, const QList<DeviceInfoData>& list) {
                QCOMPARE(r, DeviceListResult::Ok);
                listed = list;
                ++lists;
            }));
    };
    listInto();
    QTRY_COMPARE(lists, 1);
    QCOMPARE(hashes(listed), (QList<qint64>{qint64(currentHash), qint64(other.deviceHash)}));

    // Starts as a failure value, so only the callback can end the wait for Ok.
    UpdateDeviceNameResult renamed = UpdateDeviceNameResult::NetworkError;
    controller.updateDeviceName(
        QStringLiteral("Рабочий"),
        CoreApi::DeviceNameDelegate(&controller, [&](UpdateDeviceNameResult r) { renamed = r; }));
    QTRY_COMPARE(renamed, UpdateDeviceNameResult::Ok);
    bool shown = false;
    // Looks at the server's own records, so the rename is confirmed independently of what the
    // client reports. Names are held there as UTF-8 bytes.
    for (const nuvaro::standin::DeviceRecord& record : standin.control().devices(kLogin)) {
        shown |=
            record.deviceHash == currentHash && record.name == QStringLiteral("Рабочий").toUtf8();
    }
    QVERIFY(shown);

    QList<QPair<DeviceRemoveResult, qint64>> removed;
    controller.requestRemoveDevice(
        qlonglong(other.deviceHash),
        CoreApi::DeviceRemovedDelegate(
            &controller, [&](DeviceRemoveResult r, qint64 h) { removed << qMakePair(r, h); }));
    QTRY_COMPARE(removed.size(), 1);
    QCOMPARE(removed.first(), qMakePair(DeviceRemoveResult::Ok, qint64(other.deviceHash)));

    // A second request, not the earlier list, must show both changes: the removed device is gone
    // and the new name has arrived.
    listInto();
    QTRY_COMPARE(lists, 2);
    QCOMPARE(hashes(listed), QList<qint64>{qint64(currentHash)});
    QCOMPARE(listed.first().name, QStringLiteral("Рабочий"));
    // The controller is shut down before the model it depends on.
    controller.deinitialize();
    model->deinitialize();
}

// The test needs an event loop but no GUI. The moc output is included because the Q_OBJECT class
// is defined in this source file.
QTEST_GUILESS_MAIN(TestDevicesController)
#include "tst_devicescontroller.moc"
