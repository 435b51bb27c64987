#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/devicesgeneratedinterface.h"
#include "services/deviceservice.h"
#include "standin/frontendcodes.h"
#include "standin/standincontrol.h"

// The device service of the composition root over a real core and the stand-in, on the GUI
// thread: anna signed in on this core and, as a second device, on the peer program. The steps run
// in order over one core: the list, this device's id, revoking the peer, a refused id, an empty
// list, the network gone, and the core stopped.

using nuvaro::standin::StandinControl;

namespace {

const QStringList kSignals = {"list", "listError", "removed", "current", "removedError"};

// The lines of the device service's own category while a test holds them.
QStringList& serviceLines() {
    static QStringList lines;
    return lines;
}
QtMessageHandler& nextHandler() {
    static QtMessageHandler handler = nullptr;
    return handler;
}
void keepServiceLine(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (context.category && qstrcmp(context.category, "app.deviceService") == 0) {
        serviceLines() << QString::number(int(type)) + ' ' + text;
    }
    if (nextHandler()) nextHandler()(type, context, text);
}

}  // namespace

class TestDeviceService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void platformCodes_data();
    void platformCodes();
    void recordsAreCopiedFieldByField();
    void initializeMakesTheServiceUnstarted();
    void listsThisDeviceFirst();
    void currentDeviceIsTheFirstListed();
    void removesThePeersDevice();
    void refusedIdIsInvalid();
    void serverRefusalIsUnknownError();
    void emptyListIsAList();
    void networkErrorsWithoutTheService();
    void nothingPrivateLogged();
    void stoppedCoreAnswersNothing();

private:
    DeviceService* service() { return client_->deviceService(); }
    StandinControl& control() { return server_->standin.control(); }
    QByteArray annaHash() const { return transfertest::loginHashOf(twocores::kAnna); }
    // Waits for the next answer among the service's signals and returns its name; nothing else
    // may follow once what was queued has run.
    QString nextAnswer();
    QList<Device> lastList() const {
        const QList<QList<Device>> lists = answers_.firsts<QList<Device>>("list");
        return lists.isEmpty() ? QList<Device>() : lists.last();
    }

    int seen_ = 0;
    qint64 peerDevice_ = 0;
    QStringList privateTexts_;
};

void TestDeviceService::initTestCase() {
    makeClient();
}

void TestDeviceService::cleanupTestCase() {
    stopClient();
}

void TestDeviceService::cleanup() {
    answers_.verify();
}

QString TestDeviceService::nextAnswer() {
    if (!QTest::qWaitFor([&] { return answers_.sequence(kSignals).size() > seen_; }, 30000))
        return QString();
    settle();
    settle();
    const QStringList all = answers_.sequence(kSignals);
    if (all.size() != seen_ + 1) return QStringLiteral("more than one answer: ") + all.join(' ');
    return all.at(seen_++);
}

void TestDeviceService::platformCodes_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<Device::Os>("os");
    QTest::newRow("0") << 0 << Device::Os::Linux;
    QTest::newRow("1") << 1 << Device::Os::Windows;
    QTest::newRow("2") << 2 << Device::Os::Mac;
    QTest::newRow("3") << 3 << Device::Os::Android;
    QTest::newRow("4") << 4 << Device::Os::Ios;
    QTest::newRow("5") << 5 << Device::Os::Ios;
    QTest::newRow("6") << 6 << Device::Os::Linux;
    QTest::newRow("7 (the core's unknown)") << 7 << Device::Os::Unknown;
    QTest::newRow("9") << 9 << Device::Os::Unknown;
    QTest::newRow("-1") << -1 << Device::Os::Unknown;
}

void TestDeviceService::platformCodes() {
    QFETCH(int, code);
    QFETCH(Device::Os, os);
    QCOMPARE(DeviceService::osFromPlatform(code), os);
}

// The address goes to ip and the name to name, though both are texts.
void TestDeviceService::recordsAreCopiedFieldByField() {
    CoreApi::DeviceInfoData data;
    data.hash = 0x7000000000000123;
    data.name = QStringLiteral("Kitchen laptop");
    data.ip = QStringLiteral("192.0.2.7");
    data.registered = QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC);
    data.platform = 2;
    QCOMPARE(DeviceService::deviceFrom(data),
             Device(0x7000000000000123, QStringLiteral("192.0.2.7"),
                    QStringLiteral("Kitchen laptop"), Device::Os::Mac,
                    QDateTime::fromMSecsSinceEpoch(1700000000123, Qt::UTC)));
}

void TestDeviceService::initializeMakesTheServiceUnstarted() {
    QVERIFY(!service());
    QVERIFY(client_->initialize());
    QVERIFY(service());
    QCOMPARE(service()->parent(), client_.get());
    answers_.watch(service(), &DeviceService::deviceList, "list");
    answers_.watch(service(), &DeviceService::deviceListError, "listError");
    answers_.watch(service(), &DeviceService::deviceRemoved, "removed");
    answers_.watch(service(), &DeviceService::currentDeviceId, "current");
    answers_.watch(service(), &DeviceService::deviceRemovedError, "removedError");

    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    QVERIFY(peer_.start(server_->standin.server.port(),
                        server_->standin.server.rootCertificatePem()));
    const QByteArrayList signedIn = twocores::words(
        peer_.ask("signin " + twocores::kAnna.toUtf8() + ' ' + twocores::kPassword, 30000));
    QCOMPARE(signedIn.value(0), QByteArray("ok"));
}

void TestDeviceService::listsThisDeviceFirst() {
    // The fixture's account comes with a device issued ahead that never signs in.
    control().removeDeviceByHash(annaHash(), 0xA5);
    const QList<StandinControl::DeviceDetails> recorded = control().activeDevices(annaHash());
    QCOMPARE(recorded.size(), 2);

    service()->requestDeviceList();
    QCOMPARE(nextAnswer(), QStringLiteral("list"));
    const QList<Device> devices = lastList();
    QCOMPARE(devices.size(), 2);
    // The peer signed in last; this device still comes first.
    const StandinControl::DeviceDetails& self = recorded.at(0);
    const StandinControl::DeviceDetails& peer = recorded.at(1);
    QCOMPARE(peer.name, QByteArray("Peer Device"));
    peerDevice_ = qint64(peer.deviceHash);
    for (const auto& [device, details] : {std::make_pair(devices.at(0), self),
                                          std::make_pair(devices.at(1), peer)}) {
        QCOMPARE(device.getId(), qint64(details.deviceHash));
        QCOMPARE(device.getName(), QString::fromUtf8(details.name));
        QCOMPARE(device.getIp(), QString::fromLatin1(details.ip));
        QVERIFY(details.registered.isValid());
        QCOMPARE(device.getRegistered(), details.registered);
        QCOMPARE(device.getOs(), Device::Os::Linux);
        privateTexts_ << device.getName();
    }
    QCOMPARE(devices.at(0).getIp(), QStringLiteral("127.0.0.1"));
}

void TestDeviceService::currentDeviceIsTheFirstListed() {
    service()->requestCurrentDeviceId();
    QCOMPARE(nextAnswer(), QStringLiteral("current"));
    QCOMPARE(answers_.firsts<qlonglong>("current"), QList<qlonglong>{lastList().at(0).getId()});
}

void TestDeviceService::removesThePeersDevice() {
    QVERIFY(peerDevice_);
    service()->requestRemoveDevice(peerDevice_);
    QCOMPARE(nextAnswer(), QStringLiteral("removed"));
    QCOMPARE(answers_.firsts<qlonglong>("removed"), QList<qlonglong>{peerDevice_});
    const QList<StandinControl::DeviceDetails> left = control().activeDevices(annaHash());
    QCOMPARE(left.size(), 1);
    QCOMPARE(qint64(left.at(0).deviceHash), lastList().at(0).getId());

    service()->requestDeviceList();
    QCOMPARE(nextAnswer(), QStringLiteral("list"));
    QCOMPARE(lastList().size(), 1);
}

void TestDeviceService::refusedIdIsInvalid() {
    // Gone already: the stand-in refuses the id.
    service()->requestRemoveDevice(peerDevice_);
    QCOMPARE(nextAnswer(), QStringLiteral("removedError"));
    QCOMPARE(answers_.firsts<QString>("removedError"), QStringList{"Invalid ID."});
    QCOMPARE(control().activeDevices(annaHash()).size(), 1);
}

// A server error that is not the network's.
void TestDeviceService::serverRefusalIsUnknownError() {
    server_->standin.server.setRequestResult(nuvaro::standin::cmd::kGetDeviceList,
                                             nuvaro::standin::result::kMalformedRequest);
    service()->requestDeviceList();
    const QString answer = nextAnswer();
    server_->standin.server.clearRequestResults();
    QCOMPARE(answer, QStringLiteral("listError"));
    QCOMPARE(answers_.firsts<QString>("listError"), QStringList{"Unknown error."});
}

void TestDeviceService::emptyListIsAList() {
    const qint64 self = lastList().at(0).getId();
    QCOMPARE(control().removeDeviceByHash(annaHash(), quint64(self)),
             nuvaro::standin::result::kOk);
    const int lists = answers_.count("list");
    service()->requestDeviceList();
    QCOMPARE(nextAnswer(), QStringLiteral("list"));
    QCOMPARE(answers_.count("list"), lists + 1);
    QCOMPARE(lastList(), QList<Device>());
}

void TestDeviceService::networkErrorsWithoutTheService() {
    server_->standin.server.stopListening();
    server_->standin.server.abortAllSessions();
    QTRY_VERIFY_WITH_TIMEOUT(!online(), 30000);
    service()->requestDeviceList();
    QCOMPARE(nextAnswer(), QStringLiteral("listError"));
    service()->requestRemoveDevice(peerDevice_);
    QCOMPARE(nextAnswer(), QStringLiteral("removedError"));
    QCOMPARE(answers_.firsts<QString>("listError"),
             (QStringList{"Unknown error.", "Network error."}));
    QCOMPARE(answers_.firsts<QString>("removedError"),
             (QStringList{"Invalid ID.", "Network error."}));
}

void TestDeviceService::nothingPrivateLogged() {
    const QString printed = log_->all();
    QVERIFY(!privateTexts_.isEmpty());
    for (const QString& text : qAsConst(privateTexts_)) {
        QVERIFY2(!printed.contains(text), qPrintable(text));
    }
    QVERIFY(!printed.contains(QStringLiteral("127.0.0.1")));
}

void TestDeviceService::stoppedCoreAnswersNothing() {
    client_->coreService()->stopCore(answers_.delegate<CoreApi::OpResult>("stopped"));
    QVERIFY(answers_.waitFor("stopped", 1));
    QVERIFY(!client_->getDeviceManager());
    settle();
    nextHandler() = qInstallMessageHandler(&keepServiceLine);
    const int before = answers_.sequence(kSignals).size();
    service()->requestDeviceList();
    service()->requestCurrentDeviceId();
    service()->requestRemoveDevice(peerDevice_);
    QCoreApplication::processEvents();
    qInstallMessageHandler(nextHandler());
    QCOMPARE(answers_.sequence(kSignals).size(), before);
    const QString critical = QString::number(int(QtCriticalMsg)) + ' ';
    QCOMPARE(serviceLines(),
             (QStringList{critical + "requestDeviceList Device manager not available",
                          critical + "requestCurrentDeviceId Device manager not available",
                          critical + "requestRemoveDevice Device manager not available"}));
}

QTEST_GUILESS_MAIN(TestDeviceService)
#include "tst_deviceservice.moc"
