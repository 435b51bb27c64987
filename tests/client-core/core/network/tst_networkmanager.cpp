/*
 * Checks how the network manager turns the platform's interface lists into a current interface, a
 * reachable flag and its down, reconnect and free signals. The manager lives on a pool thread
 * while the tests run on their own, so a test changes the fake platform, calls flush to let the
 * queued work finish, and then reads the signal log. Each data row gets a new platform, manager
 * and log, while the thread pool is shared by all of them. Two tests also watch the periodic check
 * that runs while the default interface is not connected.
 */
#include <QMutex>
#include <QMutexLocker>
#include <QtTest>
#include <memory>

#include "core/network/networkmanager.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "testplatform.h"

using CoreApi::NetworkInterfaceInfo;
using Interfaces = QList<NetworkInterfaceInfo>;

namespace {

// Puts an interface into one string so that a row can state it whole: bearer type, state, default
// flag, identifier and name, as in 1/2/1/e/eth0. No interface gives an empty string.
QString describe(const utility::optional<NetworkInterfaceInfo>& info) {
    if (!info) {
        return QString();
    }
    return QStringLiteral("%1/%2/%3/%4/%5")
        .arg(int(info->bearerType))
        .arg(int(info->state))
        .arg(info->isDefault)
        .arg(info->identifier, info->name);
}

// In the rows below, state 2 is a connected interface and state 0 one that is not.
NetworkInterfaceInfo iface(int bearer, int state, bool isDefault, const QString& name,
                           const QString& identifier = QString()) {
    return TestPlatform::networkInterface(bearer, state, isDefault, name, identifier);
}

// The manager's signals in the order they left it, whichever thread emitted them.
class SignalLog {
public:
    explicit SignalLog(NetworkManagerInterface* manager) {
        // Without a context object the lambda runs directly in the emitting thread. That keeps the
        // order of emission, and it is why the list needs a lock.
        connections_ << QObject::connect(manager, &NetworkManagerInterface::callbackNetworkDown,
                                         [this] { add(QStringLiteral("down")); });
        connections_ << QObject::connect(manager, &NetworkManagerInterface::callbackMustReconnect,
                                         [this] { add(QStringLiteral("reconnect")); });
        connections_ << QObject::connect(manager, &NetworkManagerInterface::callbackNetworkFree,
                                         [this] { add(QStringLiteral("free")); });
    }
    // The lambdas hold a pointer to this log, so the connections must be cut before its members
    // go.
    ~SignalLog() {
        for (const auto& connection : qAsConst(connections_)) {
            QObject::disconnect(connection);
        }
    }
    QStringList take() {
        QMutexLocker locker(&lock_);
        // Reading and emptying happen under one lock, so each call returns just the signals since
        // the last one and none falls between.
        return std::exchange(names_, QStringList());
    }

private:
    void add(const QString& name) {
        QMutexLocker locker(&lock_);
        names_ << name;
    }
    QList<QMetaObject::Connection> connections_;
    QMutex lock_;
    QStringList names_;
};

}  // namespace

class TestNetworkManager : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void interfaceLists_data();
    void interfaceLists();
    void holdingTheNetwork_data();
    void holdingTheNetwork();
    void platformReachabilityAndReload();
    void pollsWhileDefaultIsNotConnected();
    void stoppedManagerHearsNothing();

private:
    // A manager initialised over the given list; its start's signals are in the log.
    void start(const Interfaces& initial);
    // Returns once everything queued to the manager so far has run.
    void flush() {
        // The empty call queues up behind the reports already posted to the manager, and
        // postSyncCall blocks until it has run.
        postSyncCall(manager_.get(), [] {});
    }

    // Declared first and so destroyed last, after the manager that lives on one of its threads.
    std::shared_ptr<CoreThreadPool> pool_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<NetworkManager> manager_;
    std::unique_ptr<SignalLog> log_;
};

void TestNetworkManager::initTestCase() {
    pool_ = std::make_shared<CoreThreadPool>();
}

void TestNetworkManager::init() {
    platform_ = std::make_shared<TestPlatform>();
    manager_ = std::make_shared<NetworkManager>(pool_->thread(CoreThreadPool::CoreExecutionThread),
                                                platform_);
    // Connected before initialize is called, so the signals of the start itself are logged too.
    log_ = std::make_unique<SignalLog>(manager_.get());
}

void TestNetworkManager::cleanup() {
    // The log goes first, so nothing emitted during shutdown reaches it. The manager is then
    // stopped while it still exists, and the platform it was built on is let go last.
    log_.reset();
    manager_->deinitialize();
    manager_.reset();
    platform_.reset();
}

void TestNetworkManager::start(const Interfaces& initial) {
    // The list must be in place before initialize, which reads the platform.
    platform_->setNetworks(initial);
    QVERIFY(manager_->initialize());
    QCOMPARE(manager_->thread(), pool_->thread(CoreThreadPool::CoreExecutionThread).get());
}

// The reported lists are sent one after another without a flush between them, so signalsAfter is
// the sum over all of them.
void TestNetworkManager::interfaceLists_data() {
    QTest::addColumn<Interfaces>("initial");
    QTest::addColumn<QList<Interfaces>>("reported");
    QTest::addColumn<QStringList>("signalsAtStart");
    QTest::addColumn<QStringList>("signalsAfter");
    QTest::addColumn<QString>("current");  // empty: no current interface
    QTest::addColumn<bool>("reachable");

    const NetworkInterfaceInfo eth = iface(1, 2, true, "eth0", "e");
    const NetworkInterfaceInfo wlan = iface(2, 2, true, "wlan0", "w");
    // Differs from wlan in the default flag alone.
    const NetworkInterfaceInfo wlanAside = iface(2, 2, false, "wlan0", "w");
    const NetworkInterfaceInfo ethAside = iface(1, 2, false, "eth0", "e");

    QTest::newRow("first connected default is adopted silently")
        << Interfaces{eth} << QList<Interfaces>{{eth}} << QStringList() << QStringList()
        << "1/2/1/e/eth0" << true;
    QTest::newRow("empty list: down once, a second one nothing")
        << Interfaces{eth} << QList<Interfaces>{{}, {}} << QStringList() << QStringList{"down"}
        << QString() << false;
    // The interface stays current with its new state 0, unlike after an empty list, which leaves
    // none.
    QTest::newRow("no connected interface: down, the default kept as current")
        << Interfaces{eth} << QList<Interfaces>{{iface(1, 0, true, "eth0", "e")}} << QStringList()
        << QStringList{"down"} << "1/0/1/e/eth0" << false;
    // The bearer type alone makes it another network, though name and identifier are the same. The
    // next row shows this for the identifier.
    QTest::newRow("default of another bearer type")
        << Interfaces{eth} << QList<Interfaces>{{iface(3, 2, true, "eth0", "e")}} << QStringList()
        << QStringList{"down", "reconnect"} << "3/2/1/e/eth0" << true;
    QTest::newRow("default of another identifier")
        << Interfaces{eth} << QList<Interfaces>{{iface(1, 2, true, "eth0", "other")}}
        << QStringList() << QStringList{"down", "reconnect"} << "1/2/1/other/eth0" << true;
    QTest::newRow("default of another name")
        << Interfaces{eth} << QList<Interfaces>{{wlan}} << QStringList()
        << QStringList{"down", "reconnect"} << "2/2/1/w/wlan0" << true;
    QTest::newRow("default moves to an interface listed before")
        << Interfaces{eth, wlanAside} << QList<Interfaces>{{ethAside, wlan}} << QStringList()
        << QStringList{"down", "reconnect"} << "2/2/1/w/wlan0" << true;
    // Only the state of the current interface changes, so its record is updated without a signal.
    // The list still holds the connected wlan0, and the network stays reachable.
    QTest::newRow("same interface with a new state")
        << Interfaces{eth, wlanAside}
        << QList<Interfaces>{{iface(1, 1, true, "eth0", "e"), wlanAside}} << QStringList()
        << QStringList() << "1/1/1/e/eth0" << true;
    QTest::newRow("current default becomes connected")
        << Interfaces{iface(1, 0, true, "eth0", "e")} << QList<Interfaces>{{eth}} << QStringList()
        << QStringList() << "1/2/1/e/eth0" << true;
    // The default flag in the expected string is still 1: the old record is kept as it was and not
    // replaced by the reported one.
    QTest::newRow("no default flagged: current kept")
        << Interfaces{eth} << QList<Interfaces>{{ethAside}} << QStringList() << QStringList()
        << "1/2/1/e/eth0" << true;
    // The first down belongs to the empty list. The second comes with the reconnect, because eth0
    // counts as a new interface once there is no current one.
    QTest::newRow("network back after an empty list")
        << Interfaces{eth} << QList<Interfaces>{{}, {eth}} << QStringList()
        << QStringList{"down", "down", "reconnect"} << "1/2/1/e/eth0" << true;
    // Here too eth0 arrives when there is no current interface, but none has been current since
    // the start, so it is adopted without signals.
    QTest::newRow("start without any interface")
        << Interfaces{} << QList<Interfaces>{{eth}} << QStringList() << QStringList()
        << "1/2/1/e/eth0" << true;
}

void TestNetworkManager::interfaceLists() {
    QFETCH(Interfaces, initial);
    QFETCH(QList<Interfaces>, reported);
    QFETCH(QStringList, signalsAtStart);
    QFETCH(QStringList, signalsAfter);
    QFETCH(QString, current);
    QFETCH(bool, reachable);

    start(initial);
    QCOMPARE(log_->take(), signalsAtStart);
    for (const Interfaces& list : reported) {
        platform_->reportNetworks(list);
    }
    flush();
    QCOMPARE(log_->take(), signalsAfter);

    QCOMPARE(describe(manager_->currentInterface()), current);
    QCOMPARE(manager_->networkReachable(), reachable);
}

void TestNetworkManager::holdingTheNetwork_data() {
    QTest::addColumn<QStringList>("steps");  // +tag holds, -tag releases, "offline"
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("free");

    QTest::newRow("hold and release")
        << QStringList{"+calls_7", "-calls_7"} << QStringList{"free"} << true;
    // A release answers with free even when nothing was held.
    QTest::newRow("release with nothing held")
        << QStringList{"-calls_8"} << QStringList{"free"} << true;
    QTest::newRow("release one of two")
        << QStringList{"+calls_7", "+calls_8", "-calls_8"} << QStringList() << false;
    // Releasing a tag that is not held leaves the other hold in force, so there is no signal.
    QTest::newRow("release one not held")
        << QStringList{"+calls_7", "-calls_8"} << QStringList() << false;
    // Losing the network drops the hold, and free follows down without a release.
    QTest::newRow("offline while held")
        << QStringList{"+calls_7", "offline"} << QStringList{"down", "free"} << true;
    // The same steps the other way round: a hold that arrives while offline is not kept, so the
    // network stays free and no free signal comes.
    QTest::newRow("held while offline")
        << QStringList{"offline", "+calls_7"} << QStringList{"down"} << true;
}

void TestNetworkManager::holdingTheNetwork() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, expected);
    QFETCH(bool, free);

    start({iface(1, 2, true, "eth0")});
    QVERIFY(manager_->isNetworkFree());
    // The call side emits on the manager from its own thread: here, the test's.
    for (const QString& step : steps) {
        if (step == QLatin1String("offline")) {
            platform_->reportOffline();
        } else if (step.startsWith('+')) {
            emit manager_->sigNeedHoldCurrentNetwork(step.mid(1));
        } else {
            emit manager_->sigCanSwitchCurrentNetwork(step.mid(1));
        }
    }
    // The steps may still be waiting on the manager's thread, so the log and the flag are read
    // only after they have run.
    flush();
    QCOMPARE(log_->take(), expected);
    QCOMPARE(manager_->isNetworkFree(), free);
}

void TestNetworkManager::platformReachabilityAndReload() {
    start({iface(1, 2, true, "eth0")});
    QVERIFY(manager_->networkReachable());

    platform_->reportOffline();
    flush();
    QVERIFY(!manager_->networkReachable());
    QCOMPARE(log_->take(), QStringList{"down"});
    // The interface is the same as before, so coming back online restores reachability without a
    // signal.
    platform_->reportOnline();
    flush();
    QVERIFY(manager_->networkReachable());
    QCOMPARE(log_->take(), QStringList());

    // The platform changed its default without telling anyone: a reload finds it.
    platform_->setNetworks({iface(2, 2, true, "wlan0")});
    // eth0 is connected and no periodic check is running, so the one extra call below must come
    // from reload.
    const int calls = platform_->networksInfoCalls().size();
    manager_->reload();
    flush();
    QCOMPARE(platform_->networksInfoCalls().size(), calls + 1);
    QCOMPARE(log_->take(), (QStringList{"down", "reconnect"}));
    QCOMPARE(manager_->currentInterface()->name, QStringLiteral("wlan0"));

    platform_->setNetworks({});
    bool reachable = true;
    // Runs on the manager's own thread. Capturing by reference works because postSyncCall returns
    // only after the lambda has run, and reachable starts as true so that a call that never ran
    // would fail the test.
    postSyncCall(manager_.get(),
                 [&] { reachable = manager_->updateNetworkStateAndCheckReachable(); });
    QVERIFY(!reachable);
    QCOMPARE(log_->take(), QStringList{"down"});
}

void TestNetworkManager::pollsWhileDefaultIsNotConnected() {
    start({iface(1, 0, true, "eth0")});
    // Further evaluations while one check is pending do not start checks of their own.
    for (int i = 0; i < 5; ++i) {
        platform_->reportNetworks({iface(1, 0, true, "eth0")});
    }
    QTRY_VERIFY_WITH_TIMEOUT(platform_->networksInfoCalls().size() >= 5, 5000);
    // Holds the times of the calls in milliseconds. It is a copy, so checks that go on meanwhile
    // cannot change it during the loop.
    const QList<qint64> calls = platform_->networksInfoCalls();
    for (int i = 1; i < calls.size(); ++i) {
        // If each of the five reports had started a check of its own, some calls would lie closer
        // together than this.
        QVERIFY2(
            calls.at(i) - calls.at(i - 1) >= 95,
            qPrintable(QStringLiteral("checks %1 ms apart").arg(calls.at(i) - calls.at(i - 1))));
    }
    QVERIFY(!manager_->networkReachable());

    // Connected: the next check notices and the checking ends.
    platform_->setNetworks({iface(1, 2, true, "eth0")});
    // Nothing was reported, so the change shows only when the next periodic check reads the
    // platform.
    QTRY_VERIFY(manager_->networkReachable());
    flush();
    const int seen = platform_->networksInfoCalls().size();
    // Three intervals give a check that was still scheduled time to show up in the count.
    QTest::qWait(3 * NetworkManager::kNetworkCheckIntervalMs);
    QCOMPARE(platform_->networksInfoCalls().size(), seen);
    // The interface only became connected: no new session is due.
    QCOMPARE(log_->take(), QStringList());
}

void TestNetworkManager::stoppedManagerHearsNothing() {
    start({iface(1, 0, true, "eth0")});
    // Waits until the periodic check is under way, so that deinitialize has something to stop.
    QTRY_VERIFY(platform_->networksInfoCalls().size() >= 2);
    manager_->deinitialize();
    const int seen = platform_->networksInfoCalls().size();
    QTest::qWait(3 * NetworkManager::kNetworkCheckIntervalMs);
    QCOMPARE(platform_->networksInfoCalls().size(), seen);

    // A connected default would make the network reachable if the stopped manager still listened.
    platform_->reportNetworks({iface(1, 2, true, "eth0")});
    flush();
    QVERIFY(!manager_->networkReachable());

    // Started again, it reads the platform anew.
    QVERIFY(manager_->initialize());
    QVERIFY(manager_->networkReachable());
    QCOMPARE(log_->take(), QStringList());
}

QTEST_GUILESS_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"
