/*
 * Checks how DeviceListModel turns the service's answers into rows: which device is shown, which
 * signals go out and what is logged. Building a model sends two requests, one for this device's id
 * and one for the list, and the slots force each arrival order in turn. The shared answers_
 * records both kinds of answer under the labels "current" and "list", so a slot notes the total
 * first and then looks at what came after it. model_ is filled in currentIdAnsweredFirst and kept,
 * so each later slot starts from the rows the previous one left.
 */
#include <QAbstractItemModelTester>
#include <QSemaphore>
#include <QtTest>
#include <atomic>

#include "core/controllers/devicesgeneratedinterface.h"
#include "core/network/frontendconnection.h"
#include "devicesfixture.h"
#include "logcapture.h"
#include "int64.h"
#include "models/devicelistmodel.h"
#include "standin/frontendcodes.h"

// The device list model over the device service of a real core and the stand-in, anna signed
// in here and on the peer program. The steps run in order over one core.

using testlog::LogCapture;
using Role = DeviceListModel::Role;

namespace {

// This core's connection to the front end, to see a device list arrive before the core
// thread takes it.
std::shared_ptr<FrontendConnection> frontendOf(Core& core) {
    // A derived class may name a protected member through itself, and &Access::frontendConnection_
    // still has the type of a pointer to a Core member. It can therefore be applied to a plain
    // Core, and no Access object is ever made.
    struct Access : Core {
        static std::shared_ptr<FrontendConnection> Core::*member() {
            return &Access::frontendConnection_;
        }
    };
    return core.*Access::member();
}

// Holds the thread of an object until released or gone, once that thread has reached the hold.
class ThreadHold {
public:
    // Blocks the caller until the posted call is running, so it must come from a thread other than
    // the one to be held. The call then stops at released_, and whatever is queued behind it on
    // that thread waits as well.
    explicit ThreadHold(QObject* onThread) {
        postCall(onThread, [this] {
            entered_.release();
            released_.acquire();
        });
        entered_.acquire();
    }
    ~ThreadHold() { release(); }
    void release() {
        // An explicit release() followed by the destructor gives one permit, matching the one
        // acquire in the posted call.
        if (!done_) released_.release();
        done_ = true;
    }

private:
    QSemaphore entered_;
    QSemaphore released_;
    // A plain bool without a lock, so release() and the destructor belong to the thread that owns
    // the hold.
    bool done_ = false;
};

}  // namespace

class TestDeviceListModel : public devicetest::DevicesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutServiceStaysEmpty();
    void signIn();
    void currentIdAnsweredFirst();
    void listAnsweredFirst();
    void sameListAgainChangesNothing();
    void differentListReplacesTheRows();
    void removingAnUnknownIdChangesNothing();
    void rolesOutOfRange_data();
    void rolesOutOfRange();

private:
    // A new model under the tester, before its first data.
    std::unique_ptr<DeviceListModel> makeModel();
    void comparePeerRow(const DeviceListModel& model, int row);
    // Takes the joint sequence of both labels and drops its first entries. With two answers noted
    // earlier, from is 2 and the result starts at the third.
    QStringList answersAfter(int from) const {
        return answers_.sequence({"current", "list"}).mid(from);
    }

    std::unique_ptr<DeviceListModel> model_;
    // Testers stay here until cleanupTestCase, also those whose model was local to a slot and is
    // already gone.
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers_;
};

void TestDeviceListModel::initTestCase() {
    makeClient();
}

void TestDeviceListModel::cleanupTestCase() {
    // The model listens to the client's service, so it goes before the client is stopped.
    model_.reset();
    testers_.clear();
    stopClient();
}

void TestDeviceListModel::cleanup() {
    // Runs after each slot and each data row. A delay left unused by a slot that failed early
    // would otherwise slow the list requests of the next one.
    server_->standin.server.clearFramePlans();
    answers_.verify();
}

std::unique_ptr<DeviceListModel> TestDeviceListModel::makeModel() {
    // The tester watches from the construction on.
    auto model = std::make_unique<DeviceListModel>(nullptr);
    // In QtTest mode a broken model rule is recorded as a test failure instead of aborting the
    // program.
    testers_.push_back(std::make_unique<QAbstractItemModelTester>(
        model.get(), QAbstractItemModelTester::FailureReportingMode::QtTest));
    return model;
}

// A failing check returns from this helper alone. The failure is recorded, but the calling slot
// goes on.
void TestDeviceListModel::comparePeerRow(const DeviceListModel& model, int row) {
    const QModelIndex index = model.index(row);
    QVERIFY(index.isValid());
    const QVariant id = model.data(index, int(Role::Id));
    // The id has to travel as Int64. A plain qint64 in the variant would fail here, before the
    // value is looked at.
    QCOMPARE(id.userType(), qMetaTypeId<Int64>());
    QCOMPARE(id.value<Int64>().value(), qint64(peerDevice_.deviceHash));
    QCOMPARE(model.data(index, int(Role::Ip)).toString(), QString::fromLatin1(peerDevice_.ip));
    QCOMPARE(model.data(index, int(Role::Os)).toInt(), int(Device::Os::Linux));
    QCOMPARE(model.data(index, int(Role::Name)).toString(), QString::fromUtf8(peerDevice_.name));
    // Two invalid date-times compare equal, so without this check the next comparison could pass
    // with no date on either side.
    QVERIFY(peerDevice_.registered.isValid());
    QCOMPARE(model.data(index, int(Role::Registered)).toDateTime(), peerDevice_.registered);
}

void TestDeviceListModel::withoutServiceStaysEmpty() {
    // This slot has to stay ahead of signIn, while there is no service yet.
    QVERIFY(!service());
    LogCapture lines("app.deviceListModel", LogCapture::Match::Exact);
    const std::unique_ptr<DeviceListModel> model = makeModel();
    // Both lines come out of the constructor, the connections first and the first requests second.
    // The model is still usable afterwards, with zero rows.
    QCOMPARE(lines.levelledLines(),
             (QStringList{LogCapture::critical("makeConnections Device service isn't available"),
                          LogCapture::critical("initModel Device service isn't available")}));
    QCOMPARE(model->rowCount(), 0);
    QCOMPARE(model->count(), 0);
}

void TestDeviceListModel::signIn() {
    signInBothDevices();
    // A failed check inside signInBothDevices() ends that function but not this one, so the
    // watches are skipped by hand.
    if (QTest::currentTestFailed()) return;
    answers_.watch(service(), &DeviceService::currentDeviceId, "current");
    answers_.watch(service(), &DeviceService::deviceList, "list");
}

// The list's answer is held back by the stand-in: the id comes first and the current device
// never enters the rows.
void TestDeviceListModel::currentIdAnsweredFirst() {
    nuvaro::standin::FramePlan plan;
    // The delay gives the id half a second's lead. With a single use it is spent on this model's
    // list request, and later requests are answered at once.
    plan.delayMs = 500;
    plan.uses = 1;
    server_->standin.server.setFramePlan(nuvaro::standin::cmd::kGetDeviceList, plan);
    // Taken before the model is built, because building it sends the requests whose answers are
    // counted.
    const int before = answers_.sequence({"current", "list"}).size();

    model_ = makeModel();
    QSignalSpy counts(model_.get(), &DeviceListModel::countChanged);
    QList<qint64> inserted;
    // Context of the connection below. It is declared after inserted and so destroyed first, which
    // ends the connection before the list it writes to is gone. model_ lives on and inserts rows
    // again in later slots.
    const QObject scope;
    connect(model_.get(), &QAbstractItemModel::rowsInserted, &scope,
            [&](const QModelIndex&, int first, int last) {
                // Ids are read at the moment of insertion, both ends included. A current device
                // that was inserted and taken out again would still show up here, though the final
                // row count would look right.
                for (int row = first; row <= last; ++row)
                    inserted << model_->data(model_->index(row), int(Role::Id)).value<Int64>();
            });
    QVERIFY(QTest::qWaitFor([&] { return answersAfter(before).size() == 2; }, 30000));
    settle();
    QCOMPARE(answersAfter(before), (QStringList{"current", "list"}));
    QCOMPARE(answers_.firsts<qlonglong>("current").last(), qlonglong(thisDevice_.deviceHash));
    // The raw answer holds both devices while the model shows one row, so it is the model that
    // leaves the current device out.
    QCOMPARE(answers_.firsts<QList<Device>>("list").last().size(), 2);

    QCOMPARE(model_->rowCount(), 1);
    QCOMPARE(model_->count(), 1);
    QCOMPARE(counts.count(), 1);
    QCOMPARE(inserted, QList<qint64>{qint64(peerDevice_.deviceHash)});
    comparePeerRow(*model_, 0);
    // The numbers are written out to pin them. Qt::UserRole is 256, 257 is the Invalid role and
    // has no name, and the names run from 258 to 262.
    const QHash<int, QByteArray> names{
        {258, "id"}, {259, "ip"}, {260, "os"}, {261, "name"}, {262, "registered"}};
    QCOMPARE(model_->roleNames(), names);
}

// The list waits in the core until this model has asked for the id as well: the current device
// is listed until its id arrives.
void TestDeviceListModel::listAnsweredFirst() {
    const std::shared_ptr<FrontendConnection> frontend = frontendOf(*core_);
    QVERIFY(frontend);
    // Atomic because the lambda sets it on the emitting thread while this thread polls it.
    std::atomic<bool> listArrived{false};
    // The direct connection runs the lambda inside the emit, so the flag is set even though the
    // list itself still waits for the held thread.
    const QMetaObject::Connection seen = QObject::connect(
        frontend.get(), &FrontendConnectionInterface::callbackDeviceList, frontend.get(),
        [&listArrived] { listArrived = true; }, Qt::DirectConnection);
    const int before = answers_.sequence({"current", "list"}).size();
    std::unique_ptr<DeviceListModel> model;
    // The row count at each change, and where the id came.
    QStringList events;
    const QObject scope;
    {
        // Held behind the request: the core's devices take its answer, then this model's
        // requests.
        service()->requestDeviceList();
        // The request above was posted first, so it has gone out by the time the hold is reached.
        // Its answer then queues up behind the hold.
        ThreadHold hold(client_->getDeviceManager().get());
        QVERIFY(QTest::qWaitFor([&] { return listArrived.load(); }, 30000));
        // The lambda refers to a local flag, and the model's own list request would fire it once
        // more.
        QObject::disconnect(seen);
        // Built while the thread is held, so its two requests line up behind the list that has
        // already arrived. That gives the order list, current, list.
        model = makeModel();
        connect(model.get(), &DeviceListModel::countChanged, &scope,
                [&] { events << QString::number(model->count()); });
        // Connected after the model made its own connections in its constructor. Slots run in the
        // order of connection, so the model has handled the id before "id" is noted.
        connect(service(), &DeviceService::currentDeviceId, &scope, [&] { events << "id"; });
    }
    // The hold ended with the block above, and the queued list and requests now run. Three answers
    // are due: the list asked for by hand, then the id and the list asked for by the model.
    QVERIFY(QTest::qWaitFor([&] { return answersAfter(before).size() == 3; }, 30000));
    settle();
    // Its own list, the same without the current device, changes nothing.
    QCOMPARE(answersAfter(before), (QStringList{"list", "current", "list"}));
    // The first list puts in both devices (2), the id takes the current one out (1), and then this
    // slot hears the id itself. The last list adds no entry.
    QCOMPARE(events, (QStringList{"2", "1", "id"}));
    QCOMPARE(model->count(), 1);
    comparePeerRow(*model, 0);
    QCOMPARE(model_->count(), 1);
}

void TestDeviceListModel::sameListAgainChangesNothing() {
    QSignalSpy counts(model_.get(), &DeviceListModel::countChanged);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(model_.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    // Noted before the request, so the wait below ends on a new answer and not on one already
    // counted.
    const int lists = answers_.count("list");
    service()->requestDeviceList();
    QVERIFY(answers_.waitFor("list", lists + 1));
    settle();
    // The spies cover every way the rows could be touched, including a reset or a removal and
    // insertion that ends with the same content.
    for (const QSignalSpy* spy : {&counts, &removed, &inserted, &reset, &changed})
        QCOMPARE(spy->count(), 0);
    comparePeerRow(*model_, 0);
}

void TestDeviceListModel::differentListReplacesTheRows() {
    QSignalSpy counts(model_.get(), &DeviceListModel::countChanged);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);

    // The peer renamed on the stand-in.
    QCOMPARE(control().renameDevice(annaHash(), peerDevice_.deviceHash, "Peer renamed"),
             nuvaro::standin::result::kOk);
    const int lists = answers_.count("list");
    service()->requestDeviceList();
    QVERIFY(answers_.waitFor("list", lists + 1));
    settle();
    QCOMPARE(model_->count(), 1);
    QCOMPARE(model_->data(model_->index(0), int(Role::Name)).toString(),
             QStringLiteral("Peer renamed"));
    // The number of rows is 1 before and after, yet countChanged is sent: a replacement is
    // announced even when the count stays equal.
    QCOMPARE(counts.count(), 1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(inserted.count(), 1);

    // Two other devices, the current one among them.
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    // The current device stands between the two others, so leaving it out has to close the gap and
    // keep the order.
    const QList<Device> others{
        Device(0x71, QStringLiteral("192.0.2.1"), QStringLiteral("Tablet"), Device::Os::Android,
               when),
        Device(qint64(thisDevice_.deviceHash), QStringLiteral("127.0.0.1"),
               QString::fromUtf8(thisDevice_.name), Device::Os::Linux, thisDevice_.registered),
        Device(0x72, QStringLiteral("192.0.2.2"), QStringLiteral("Phone"), Device::Os::Ios, when),
    };
    // Emitted by hand, with no server involved. The model answers within the emit, so the checks
    // follow without a wait.
    emit service()->deviceList(others);
    QCOMPARE(model_->count(), 2);
    QCOMPARE(counts.count(), 2);
    QCOMPARE(removed.count(), 2);
    // Arguments 1 and 2 are the first and last row. The one old row goes as 0 to 0, and two of the
    // three devices come in as 0 to 1. The totals of 2 include the rename above.
    QCOMPARE(removed.last().value(1).toInt(), 0);
    QCOMPARE(removed.last().value(2).toInt(), 0);
    QCOMPARE(inserted.count(), 2);
    QCOMPARE(inserted.last().value(1).toInt(), 0);
    QCOMPARE(inserted.last().value(2).toInt(), 1);
    const QList<QPair<qint64, QString>> rows{{0x71, QStringLiteral("Tablet")},
                                             {0x72, QStringLiteral("Phone")}};
    for (int row = 0; row < rows.size(); ++row) {
        const QModelIndex index = model_->index(row);
        QCOMPARE(model_->data(index, int(Role::Id)).value<Int64>().value(), rows.at(row).first);
        QCOMPARE(model_->data(index, int(Role::Name)).toString(), rows.at(row).second);
    }
    QCOMPARE(model_->data(model_->index(1), int(Role::Os)).toInt(), int(Device::Os::Ios));
}

void TestDeviceListModel::removingAnUnknownIdChangesNothing() {
    QSignalSpy counts(model_.get(), &DeviceListModel::countChanged);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    // 0x73 matches neither row left by the previous slot, 0x71 and 0x72.
    emit service()->deviceRemoved(0x73);
    QCOMPARE(counts.count(), 0);
    QCOMPARE(removed.count(), 0);
    QCOMPARE(model_->count(), 2);
}

void TestDeviceListModel::rolesOutOfRange_data() {
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("warns");
    // Invalid is a role the model knows, so it gives an empty value without a warning. 256 and 263
    // lie just outside the known range of 257 to 262 on either side.
    QTest::newRow("Invalid") << 257 << false;
    QTest::newRow("display") << int(Qt::DisplayRole) << true;
    QTest::newRow("below") << 256 << true;
    QTest::newRow("RoleCount") << 263 << true;
    QTest::newRow("300") << 300 << true;
}

void TestDeviceListModel::rolesOutOfRange() {
    QFETCH(int, role);
    QFETCH(bool, warns);
    // With no rows, index(0) would be invalid and data() could come back empty for that reason
    // instead of the role.
    QVERIFY(model_->count() > 0);
    LogCapture lines("app.deviceListModel", LogCapture::Match::Exact);
    QVERIFY(!model_->data(model_->index(0), role).isValid());
    QCOMPARE(lines.levelledLines(),
             warns ? QStringList{LogCapture::warning("intToRole Role not in range!")}
                   : QStringList());
}

QTEST_GUILESS_MAIN(TestDeviceListModel)
#include "tst_devicelistmodel.moc"
