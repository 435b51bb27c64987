/*
 * Drives DevicePresenter through its life over one running core: first with no device service,
 * then after sign-in as it fills from the service's answers, and finally through removing the
 * peer's device. A field read returns what is held at that moment and, while that is still empty,
 * sends a request whose answer arrives later as change signals, so the steps read first, wait,
 * then compare. The steps depend on each other: the first needs the service to be absent, the
 * presenter made midway serves the later ones, and the refused removal needs the peer to be gone
 * already.
 */
#include <QAbstractItemModelTester>
#include <QtTest>

#include "devicesfixture.h"
#include "logcapture.h"
#include "int64.h"
#include "models/devicelistmodel.h"
#include "presenters/devicepresenter.h"
#include "standin/frontendcodes.h"

// The device presenter over the device service of a real core and the stand-in, anna signed in
// here and on the peer program. The steps run in order over one core.

using testlog::LogCapture;

class TestDevicePresenter : public devicetest::DevicesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutServiceStaysEmpty();
    void signIn();
    void listBeforeTheIdUpdatesNothing();
    void idThenFieldsFromOneListRequest();
    void sameRecordAgainEmitsNothing();
    void removesThePeerFromEveryModel();
    void refusedRemovalRelaysTheError();

private:
    int listRequests() const {
        return server_->standin.server.receivedCommands(nuvaro::standin::cmd::kGetDeviceList)
            .size();
    }
    // Waits for a further device list answer and what it triggered.
    bool waitForList(int answered) {
        // The caller takes the count before the action that asks for the list; taken afterwards,
        // it could already include the answer and the wait would run out.
        const bool came = answers_.waitFor("list", answered + 1);
        settle();
        return came;
    }

    // Made in idThenFieldsFromOneListRequest and kept, already filled, for the steps after it.
    std::unique_ptr<DevicePresenter> presenter_;
};

namespace {

// One spy per change signal of a presenter. The lists compared with counts() follow its order: id,
// ip, os, name, registered.
struct FieldSpies {
    explicit FieldSpies(DevicePresenter* presenter)
        : id(presenter, &DevicePresenter::idChanged),
          ip(presenter, &DevicePresenter::ipChanged),
          os(presenter, &DevicePresenter::osChanged),
          name(presenter, &DevicePresenter::nameChanged),
          registered(presenter, &DevicePresenter::registeredChanged) {}
    QList<int> counts() const {
        return {id.count(), ip.count(), os.count(), name.count(), registered.count()};
    }
    QSignalSpy id, ip, os, name, registered;
};

}  // namespace

void TestDevicePresenter::initTestCase() {
    makeClient();
}

void TestDevicePresenter::cleanupTestCase() {
    // The presenter is released while the client whose service it uses is still running.
    presenter_.reset();
    stopClient();
}

void TestDevicePresenter::cleanup() {
    answers_.verify();
}

void TestDevicePresenter::withoutServiceStaysEmpty() {
    // Holds only before signIn: initTestCase makes the client but signs nobody in.
    QVERIFY(!service());
    // Must exist before the presenter, whose constructor already logs the first line.
    LogCapture lines("app.devicePresenter", LogCapture::Match::Exact);
    DevicePresenter presenter;
    QCOMPARE(lines.levelledLines(),
             QStringList{LogCapture::critical("makeConnection Device service isn't available")});
    FieldSpies spies(&presenter);
    QCOMPARE(presenter.id().value(), 0);
    QCOMPARE(presenter.ip(), QString());
    // Without a service a later read asks again.
    QCOMPARE(presenter.name(), QString());
    QCOMPARE(presenter.os(), 0);
    QVERIFY(!presenter.registered().isValid());
    presenter.removeDevice(Int64(0x71));
    const QString missing = QStringLiteral(" Device service isn't available");
    // mid(1) skips the constructor's line. The other six follow the calls above in order: id, then
    // one requestDeviceList each for ip, name, os and registered, then removeDevice.
    QCOMPARE(lines.levelledLines().mid(1),
             (QStringList{LogCapture::critical("id" + missing),
                          LogCapture::critical("requestDeviceList" + missing),
                          LogCapture::critical("requestDeviceList" + missing),
                          LogCapture::critical("requestDeviceList" + missing),
                          LogCapture::critical("requestDeviceList" + missing),
                          LogCapture::critical("removeDevice" + missing)}));
    QCOMPARE(spies.counts(), (QList<int>{0, 0, 0, 0, 0}));
}

void TestDevicePresenter::signIn() {
    signInBothDevices();
    // A failed check inside a helper returns only from the helper, so the step has to stop itself.
    if (QTest::currentTestFailed()) return;
    answers_.watch(service(), &DeviceService::currentDeviceId, "current");
    answers_.watch(service(), &DeviceService::deviceList, "list");
}

// A field read first: the list that answers it cannot be placed yet and asks for the id.
void TestDevicePresenter::listBeforeTheIdUpdatesNothing() {
    DevicePresenter presenter;
    FieldSpies spies(&presenter);
    // Both counts are taken before the read, as the steps before may have left answers of either
    // kind.
    const int lists = answers_.count("list");
    const int currents = answers_.count("current");
    QCOMPARE(presenter.ip(), QString());
    QVERIFY(waitForList(lists));
    QVERIFY(answers_.waitFor("current", currents + 1));
    settle();
    QCOMPARE(presenter.id().value(), qint64(thisDevice_.deviceHash));
    // Only the id has changed. The list came while the id was unknown, so no record in it could be
    // matched to this device, and it is not applied afterwards either.
    QCOMPARE(spies.counts(), (QList<int>{1, 0, 0, 0, 0}));
    QCOMPARE(presenter.ip(), QString());
}

void TestDevicePresenter::idThenFieldsFromOneListRequest() {
    presenter_ = std::make_unique<DevicePresenter>();
    FieldSpies spies(presenter_.get());
    // The first read gives 0 and asks for the id; idChanged tells when it has come.
    QCOMPARE(presenter_->id().value(), 0);
    QVERIFY(spies.id.wait(30000));
    QCOMPARE(presenter_->id().value(), qint64(thisDevice_.deviceHash));

    // Counted once the id is known, so that the list answering the reads below can be placed at
    // once.
    const int requests = listRequests();
    const int lists = answers_.count("list");
    QCOMPARE(presenter_->ip(), QString());
    QCOMPARE(presenter_->ip(), QString());
    QCOMPARE(presenter_->name(), QString());
    QVERIFY(waitForList(lists));
    // Three reads, two of them of the same field, cost one request, because the later ones find it
    // still unanswered.
    QCOMPARE(listRequests(), requests + 1);
    // The id's signal dates from the wait above; the other four come from the single list.
    QCOMPARE(spies.counts(), (QList<int>{1, 1, 1, 1, 1}));
    QCOMPARE(presenter_->ip(), QString::fromLatin1(thisDevice_.ip));
    QCOMPARE(presenter_->os(), int(Device::Os::Linux));
    QCOMPARE(presenter_->name(), QString::fromUtf8(thisDevice_.name));
    QVERIFY(thisDevice_.registered.isValid());
    QCOMPARE(presenter_->registered(), thisDevice_.registered);
    // Filled: reads ask nothing more.
    settle();
    QCOMPARE(listRequests(), requests + 1);
}

void TestDevicePresenter::sameRecordAgainEmitsNothing() {
    FieldSpies spies(presenter_.get());
    const int lists = answers_.count("list");
    // Asked of the service directly, as the filled presenter no longer asks by itself. The answer
    // carries the values already held, so no signal may follow.
    service()->requestDeviceList();
    QVERIFY(waitForList(lists));
    QCOMPARE(spies.counts(), (QList<int>{0, 0, 0, 0, 0}));
}

// Whoever asked, every presenter and model hears of the removal.
void TestDevicePresenter::removesThePeerFromEveryModel() {
    std::vector<std::unique_ptr<DeviceListModel>> models;
    // Declared after the models so that the testers are destroyed first. In QtTest mode a broken
    // model rule fails the step.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    for (int n = 0; n < 2; ++n) {
        models.push_back(std::make_unique<DeviceListModel>());
        testers.push_back(std::make_unique<QAbstractItemModelTester>(
            models.back().get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    }
    // Two devices are signed in but each model counts one: the peer's, since removing it below
    // brings the count to 0 while this device stays on the server.
    QTRY_VERIFY_WITH_TIMEOUT(models.at(0)->count() == 1 && models.at(1)->count() == 1, 30000);
    settle();
    // Set up only after the models have filled, so that the first filling is not counted.
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (const auto& model : models) {
        spies.push_back(std::make_unique<QSignalSpy>(model.get(), &DeviceListModel::countChanged));
        spies.push_back(
            std::make_unique<QSignalSpy>(model.get(), &QAbstractItemModel::rowsRemoved));
    }
    QSignalSpy removed(presenter_.get(), &DevicePresenter::deviceRemoved);
    // Never asks for the removal itself, yet must report it once.
    DevicePresenter other;
    QSignalSpy otherRemoved(&other, &DevicePresenter::deviceRemoved);

    presenter_->removeDevice(Int64(qint64(peerDevice_.deviceHash)));
    QVERIFY(removed.wait(30000));
    settle();
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().value(0).value<Int64>().value(), qint64(peerDevice_.deviceHash));
    QCOMPARE(otherRemoved.count(), 1);
    // Four spies, a count change and a row removal for each of the two models, and each must have
    // fired exactly once.
    for (const auto& spy : spies) QCOMPARE(spy->count(), 1);
    for (const auto& model : models) QCOMPARE(model->count(), 0);
    // Asks the server's side too, as the models could drop the row without the device being
    // removed there.
    const QList<devicetest::StandinControl::DeviceDetails> left =
        control().activeDevices(annaHash());
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.at(0).deviceHash, thisDevice_.deviceHash);
}

void TestDevicePresenter::refusedRemovalRelaysTheError() {
    QSignalSpy removed(presenter_.get(), &DevicePresenter::deviceRemoved);
    QSignalSpy refused(presenter_.get(), &DevicePresenter::deviceRemovedError);
    // The step before has removed this device, so the same hash is now refused. Run alone, this
    // step would remove the peer instead.
    presenter_->removeDevice(Int64(qint64(peerDevice_.deviceHash)));
    QVERIFY(refused.wait(30000));
    QCOMPARE(refused.first().value(0).toString(), QStringLiteral("Invalid ID."));
    QCOMPARE(removed.count(), 0);
}

QTEST_GUILESS_MAIN(TestDevicePresenter)
#include "tst_devicepresenter.moc"
