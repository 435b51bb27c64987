#include <QElapsedTimer>
#include <QtTest>
#include <memory>

#include "core/components/statedispatcher.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/contactsmodel.h"
#include "coretesthelpers.h"
#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "testplatform.h"

// The peer program as a second client beside this process's core: both signed in over the
// in-process stand-in at once, to other accounts or to one account from two devices; the
// program's commands and errors, its clean stop, and a peer that dies.

using nuvaro::standin::SessionInfo;
using transfertest::loginHashOf;

namespace {

const QString kContainerPassword = QStringLiteral("container password");
const QString kAnna = QStringLiteral("anna");
const QString kBert = QStringLiteral("bert");
// The fixture's accounts share this password; it holds a space.
const QByteArray kPassword = "transfer pass";
constexpr quint64 kAnnaDevice = 0x0A11A;

class CoreProbe : public Core {
public:
    using Core::accountsModel_;
    using Core::contactsModel_;
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::stateDispatcher_;
};

}  // namespace

class TestCorePeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void signsInBesideThisCore_data();
    void signsInBesideThisCore();
    void commandErrors();
    void endOfInputStopsIt();
    void aKilledPeerHoldsNothingUp();

private:
    template <typename Fn>
    void onCoreThread(Fn fn) {
        postSyncCall(core_.get(), std::function<void()>(std::move(fn)));
    }
    bool online() { return core_->stateDispatcher_->getCurrentState()->isOnlineState(); }
    // The devices of the account's sessions that logged in by certificate.
    QList<quint64> certificateDevices(const QString& login) const {
        QList<quint64> devices;
        for (const SessionInfo& session : server_->standin.server.sessions()) {
            if (session.loginHash == loginHashOf(login) &&
                session.state == SessionInfo::State::LoggedInByCertificate && !session.preempted)
                devices << session.deviceHash;
        }
        std::sort(devices.begin(), devices.end());
        return devices;
    }
    bool startPeer(PeerProcess& peer) {
        return peer.start(server_->standin.server.port(),
                          server_->standin.server.rootCertificatePem());
    }

    std::unique_ptr<transfertest::TransferStandin> server_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreProbe> core_;
};

void TestCorePeer::initTestCase() {
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    server_ = std::make_unique<transfertest::TransferStandin>();
    QVERIFY(server_->isReady());
    server_->addAccount(kAnna, 0xA1);
    server_->addAccount(kBert, 0xB1);

    // This process's core, signed in as anna.
    platform_ = std::make_shared<TestPlatform>();
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    QVERIFY(coretest::createCoreContainer(core_.get(), core_->cryptoContainer_.get(),
                                          kContainerPassword, 4 * 1024 * 1024));
    coretest::ResultCatcher started;
    core_->startCore(started.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!started.results.isEmpty(), 30000);
    QCOMPARE(started.results.first(), CoreApi::OpResult::Ok);
    onCoreThread([this] {
        core_->cryptoContainer_->openContainer(core_->cryptoContainer_->getContainerFileName(),
                                               kContainerPassword);
    });
    QVERIFY(core_->contactsModel_->isInitialized());
    onCoreThread([this] {
        qint64 self = 0;
        core_->contactsModel_->addNewRegisteredContact({CoreApi::CredentialType::Username, kAnna},
                                                       self);
        CoreApi::DeviceIdent ident;
        ident.deviceHash = kAnnaDevice;
        ident.deviceName = QStringLiteral("Anna's Device");
        ident.deviceUniqueHash = QByteArrayLiteral("anna-unique");
        core_->accountsModel_->requestSignIn(self, kAnna, QString::fromUtf8(kPassword), ident);
    });
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
}

void TestCorePeer::cleanupTestCase() {
    if (core_ && core_->isCoreStarted()) {
        coretest::ResultCatcher stopped;
        core_->stopCore(stopped.delegate());
        (void)QTest::qWaitFor([&] { return !stopped.results.isEmpty(); }, 30000);
    }
    core_.reset();
    server_.reset();
}

// The peer as another account, and as a second device of this core's own account: both stay
// online side by side, and quit stops the peer cleanly.
void TestCorePeer::signsInBesideThisCore_data() {
    QTest::addColumn<QString>("login");
    QTest::newRow("another account") << kBert;
    QTest::newRow("this core's account") << kAnna;
}

void TestCorePeer::signsInBesideThisCore() {
    QFETCH(QString, login);
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    const QByteArrayList signedIn =
        peer.ask("signin " + login.toUtf8() + ' ' + kPassword).split(' ');
    QCOMPARE(signedIn.mid(0, 2), QByteArrayList({"ok", "signin"}));
    QCOMPARE(signedIn.size(), 4);
    QVERIFY(signedIn.at(2).toLongLong() > 0);
    QCOMPARE(signedIn.at(3), loginHashOf(login).toHex());
    QCOMPARE(peer.ask("whoami"), "ok whoami " + signedIn.at(2) + ' ' + signedIn.at(3) + " online");

    // Each client on a certificate session of its own device.
    const QList<quint64> devices = certificateDevices(login);
    if (login == kAnna) {
        QCOMPARE(devices.size(), 2);
        QVERIFY(devices.contains(kAnnaDevice));
    } else {
        QCOMPARE(devices.size(), 1);
        QCOMPARE(certificateDevices(kAnna), QList<quint64>{kAnnaDevice});
    }
    QVERIFY(online());

    QVERIFY(peer.quit());
    QTRY_COMPARE_WITH_TIMEOUT(certificateDevices(login).size(), login == kAnna ? 1 : 0, 10000);
    QVERIFY(online());
}

void TestCorePeer::commandErrors() {
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    QCOMPARE(peer.ask("whoami"), QByteArray("error whoami signed-out"));
    QCOMPARE(peer.ask("fly away"), QByteArray("error fly unknown"));
    QCOMPARE(peer.ask("signin bert"), QByteArray("error signin usage"));
    QCOMPARE(peer.ask("whoami bert"), QByteArray("error whoami usage"));
    QCOMPARE(peer.ask("signin bert wrong"),
             "error signin " + QByteArray::number(int(CoreApi::SignInResult::WrongPassword)));
    // A refused sign-in leaves room for another.
    QVERIFY(peer.ask("signin bert " + kPassword).startsWith("ok signin "));
    QCOMPARE(peer.ask("signin bert " + kPassword), QByteArray("error signin signed-in"));
    QVERIFY(peer.quit());
}

// A test that closes the peer's input (or dies) stops it as quit does.
void TestCorePeer::endOfInputStopsIt() {
    PeerProcess peer;
    QVERIFY(startPeer(peer));
    peer.process().closeWriteChannel();
    QCOMPARE(peer.waitFor("ok quit"), QByteArray("ok quit"));
    QTRY_VERIFY_WITH_TIMEOUT(!peer.isRunning(), 10000);
    QCOMPARE(peer.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(peer.process().exitCode(), 0);
}

// Waits on a peer killed mid sign-in end when it does, not at their timeouts.
void TestCorePeer::aKilledPeerHoldsNothingUp() {
    constexpr int kLongWait = 60000;
    auto peer = std::make_unique<PeerProcess>();
    QVERIFY(startPeer(*peer));
    peer->command("signin bert " + kPassword);
    peer->process().kill();
    QElapsedTimer waited;
    waited.start();
    QCOMPARE(peer->waitFor("ok signin", kLongWait), QByteArray());
    QCOMPARE(peer->ask("whoami", kLongWait), QByteArray());
    QVERIFY(!peer->quit(kLongWait));
    QVERIFY(waited.elapsed() < kLongWait);
    QVERIFY(!peer->isRunning());

    // Destroying a driver whose peer still runs kills it.
    peer = std::make_unique<PeerProcess>();
    QVERIFY(startPeer(*peer));
    const qint64 pid = peer->process().processId();
    QVERIFY(pid > 0);
    peer.reset();
    QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
}

QTEST_GUILESS_MAIN(TestCorePeer)
#include "tst_corepeer.moc"
