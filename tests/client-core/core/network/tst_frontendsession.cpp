#include <QTcpServer>
#include <QtTest>

#include "loopbacktlsserver.h"
#include "networktestsupport.h"
#include "testcertificateauthority.h"

using namespace nettest;
using nuvaro::standin::LoginRequest;

namespace {

const QString kLogin = QStringLiteral("Alice.Example");
const QString kPassword = QStringLiteral("correct horse");

QList<quint16> commandIds(const QList<nuvaro::standin::ReceivedCommand>& commands) {
    QList<quint16> ids;
    for (const auto& c : commands) {
        ids << c.command;
    }
    return ids;
}

}  // namespace

class TestFrontendSession : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void passwordLoginReachesStateFour();
    void certificateLoginGoesOnline();
    void loginRefused_data();
    void loginRefused();
    void deletedDeviceIsConfirmedThenClosed();
    void killPreviousPreemptsTheOlderSession();
    void withheldNonceEndsInLoginError();
    void silentServerIsAbandonedAfterTheTimeout();
    void serverOfAnotherAuthorityGivesNoSession();
    void serverCertificateMustFitHostAndTime_data();
    void serverCertificateMustFitHostAndTime();
    void failedSignatureSendsNoLogin_data();
    void failedSignatureSendsNoLogin();
    void loginTooLargeForOneFrameIsNotSent();
    void contourInfoKeepsOrReplacesSettings();
    void strayLoginResultLeavesTheSessionUp_data();
    void strayLoginResultLeavesTheSessionUp();
    void connectAskedBeforeInitialisationIsMadeThen();

private:
    std::unique_ptr<Standin> standin_;
};

void TestFrontendSession::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
}

void TestFrontendSession::init() {
    standin_->server.clearLog();
    standin_->server.clearFramePlans();
    standin_->server.clearForcedLoginResult();
    standin_->server.setSendNonce(true);
    // Each test starts with the stand-in's own root trusted.
    ServiceDeployment deployment = Config::deployment();
    deployment.rootCertificate = standin_->server.rootCertificatePem();
    Config::setDeployment(deployment);
}

void TestFrontendSession::passwordLoginReachesStateFour() {
    Client client;
    QVERIFY(client.initialized);
    client.loginByPassword(kLogin.toLower(), kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    QVERIFY(client.log.waitFor("state", 5));

    QCOMPARE(client.log.firstArgs("connection"), (QList<qint64>{1, 2, 4}));
    QCOMPARE(client.log.firstArgs("state").last(), qint64(State::ClientLoggedInByPassword));
    QCOMPARE(client.clientState(), State::ClientLoggedInByPassword);
    QVERIFY(!client.isOnline());
    QCOMPARE(client.log.count("token"), 1);
    QVERIFY(!client.log.of("token").first().first().toByteArray().isEmpty());
    QCOMPARE(client.log.count("loginError"), 0);
    // 127.0.0.1 is a loopback address: every connect warns once.
    QCOMPARE(client.log.count("firewall"), 1);
    // A password session is no online one: the connect is still under way ...
    QVERIFY(client.isConnecting());
    // ... until the client stops trying.
    client.run([&client] { client.connection->disconnectAndStopTrying(); });
    QVERIFY(!client.isConnecting());
    QVERIFY(!client.isOnline());

    const QList<LoginRequest> logins = standin_->server.logins();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().form, LoginRequest::Form::Password);
    // The login travels as the hash of the lower-cased name, the password as its hash.
    QCOMPARE(logins.first().loginHash, StandinControl::loginHash(kLogin));
    QCOMPARE(logins.first().password, passwordHash(kPassword));
    QCOMPARE(logins.first().opaque, FrontendConnection::kLoginOpaque);
}

void TestFrontendSession::certificateLoginGoesOnline() {
    DeviceKeys keys = standin_->issueDevice(kLogin, 0x0DE71CE1);
    QVERIFY(!keys.certificatePem.isEmpty());
    Client client;
    // The device hash of the certificate wins over the one configured.
    keys.deviceHash = 42;
    client.loginByCertificate(kLogin, keys);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
    QVERIFY(client.log.waitFor("contentCert"));

    QCOMPARE(client.log.firstArgs("connection"), (QList<qint64>{1, 2, 5}));
    QTRY_COMPARE(client.log.firstArgs("state").last(), qint64(State::ClientOnline));
    QCOMPARE(client.clientState(), State::ClientOnline);
    QVERIFY(client.isOnline());

    const QList<LoginRequest> logins = standin_->server.logins();
    QCOMPARE(logins.size(), 1);
    QCOMPARE(logins.first().form, LoginRequest::Form::Certificate);
    QCOMPARE(logins.first().certificateId, keys.serial);
    QCOMPARE(logins.first().deviceHash, quint64(0x0DE71CE1));

    // Four commands ride in the login, in order, each with an opaque of its own.
    const QList<nuvaro::standin::ReceivedCommand> carried = [&] {
        QList<nuvaro::standin::ReceivedCommand> list;
        for (const auto& c : standin_->server.receivedCommands()) {
            if (c.carried) {
                list << c;
            }
        }
        return list;
    }();
    QCOMPARE(commandIds(carried), (QList<quint16>{0x0B4B, 0x0868, 0x0B5A, 0x086A}));
    QSet<quint64> opaques;
    for (const auto& c : carried) {
        QVERIFY(c.hasOpaque);
        QVERIFY(c.opaque != FrontendConnection::kLoginOpaque);
        opaques.insert(c.opaque);
    }
    QCOMPARE(opaques.size(), 4);
    // The carried content-certificate request is answered although no watchdog waits for it.
    const QVariantList answer = client.log.of("contentCert").first();
    QCOMPARE(answer.at(0).toULongLong(), carried.at(2).opaque);
    QCOMPARE(answer.at(1).toULongLong(), 0ULL);
    QCOMPARE(answer.at(2).toByteArray(), standin_->control().contentCertificatePem());
}

void TestFrontendSession::loginRefused_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("password");  // empty: certificate login
    QTest::addColumn<bool>("revoke");
    QTest::addColumn<quint64>("forced");
    QTest::addColumn<quint64>("expected");

    QTest::newRow("wrong password")
        << kLogin << "wrong" << false << 0ULL << FrontendConnection::kLoginBadPassword;
    QTest::newRow("unknown login")
        << "nobody" << kPassword << false << 0ULL << FrontendConnection::kLoginNoSuchUser;
    QTest::newRow("revoked certificate")
        << kLogin << "" << true << 0ULL << FrontendConnection::kLoginCertificateNotFound;
    QTest::newRow("version not supported")
        << kLogin << kPassword << false << FrontendConnection::kLoginClientVersionNotSupported
        << FrontendConnection::kLoginClientVersionNotSupported;
    QTest::newRow("other server code")
        << kLogin << "" << false << 0x4000000500000077ULL << 0x4000000500000077ULL;
}

void TestFrontendSession::loginRefused() {
    QFETCH(QString, login);
    QFETCH(QString, password);
    QFETCH(bool, revoke);
    QFETCH(quint64, forced);
    QFETCH(quint64, expected);

    if (forced != 0) {
        standin_->server.forceLoginResult(forced);
    }
    Client client;
    if (password.isEmpty()) {
        const DeviceKeys keys = standin_->issueDevice(kLogin, 0x5151);
        if (revoke) {
            QCOMPARE(standin_->control().revokeCertificate(keys.serial),
                     nuvaro::standin::ControlResult::Ok);
        }
        client.loginByCertificate(login, keys);
    } else {
        client.loginByPassword(login, password);
    }
    QTRY_VERIFY_WITH_TIMEOUT(
        client.log.count("loginError") + client.log.count("versionNotSupported") > 0, 15000);
    // The session is taken down.
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    QTRY_COMPARE(client.log.firstArgs("connection").last(), qint64(ConnState::Disconnected));
    QCOMPARE(client.clientState(), State::ClientDisconnected);
    QVERIFY(!client.isOnline());
    QTRY_VERIFY(!client.isConnecting());
    QVERIFY(!client.log.firstArgs("connection").contains(qint64(ConnState::LoggedInByPassword)));

    if (expected == FrontendConnection::kLoginClientVersionNotSupported) {
        QCOMPARE(client.log.count("versionNotSupported"), 1);
        QCOMPARE(client.log.count("loginError"), 0);
    } else {
        QCOMPARE(client.log.count("loginError"), 1);
        QCOMPARE(client.log.of("loginError").first().at(0).toULongLong(), expected);
        QVERIFY(client.log.of("loginError").first().at(1).toByteArray().isEmpty());
    }
    if (expected == FrontendConnection::kLoginCertificateNotFound) {
        QCOMPARE(client.log.of("repeatAuthorization"), (QList<QVariantList>{{QVariant(21)}}));
        // Reported after the error.
        const QByteArrayList names = client.log.names();
        QVERIFY(names.indexOf("loginError") < names.indexOf("repeatAuthorization"));
    } else {
        QCOMPARE(client.log.count("repeatAuthorization"), 0);
    }
}

void TestFrontendSession::deletedDeviceIsConfirmedThenClosed() {
    const DeviceKeys keys = standin_->issueDevice(kLogin, 0xDE1E7ED);
    QCOMPARE(standin_->control().removeDevice(kLogin, keys.deviceHash),
             nuvaro::standin::ControlResult::Ok);
    Client client;
    QSignalSpy closed(&standin_->server, &FrontendServer::sessionClosed);
    client.loginByCertificate(kLogin, keys);
    QVERIFY(client.log.waitFor("deviceDeleted"));
    QCOMPARE(client.log.of("loginError").first().at(0).toULongLong(),
             FrontendConnection::kLoginDeviceDeleted);

    QTRY_COMPARE(standin_->received(0x0A27).size(), 1);
    QVERIFY(standin_->received(0x0A27).first().payload.isEmpty());
    // The session stays up a while so that the confirmation reaches the server ...
    QCOMPARE(closed.count(), 0);
    QCOMPARE(client.clientState(), State::ClientEncrypted);
    // ... and then goes, for good.
    QVERIFY(closed.wait(10000));
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
}

void TestFrontendSession::killPreviousPreemptsTheOlderSession() {
    const DeviceKeys keys = standin_->issueDevice(kLogin, 0xA11CE);
    Client older;
    older.loginByCertificate(kLogin, keys);
    QVERIFY(older.waitForConnectionState(ConnState::LoggedInByCertificate));

    Client newer;
    newer.run([&newer] { newer.connection->setOptKillPrevious(true); });
    newer.loginByCertificate(kLogin, keys, "Newer Device");
    QVERIFY(newer.waitForConnectionState(ConnState::LoggedInByCertificate));

    QVERIFY(older.log.waitFor("preempted"));
    QCOMPARE(older.log.of("preempted").first().first().toByteArray(), QByteArray("Newer Device"));
    QTRY_COMPARE(older.connectionState(), ConnState::Disconnected);
    QCOMPARE(newer.connectionState(), ConnState::LoggedInByCertificate);
    const QList<LoginRequest> logins = standin_->server.logins();
    QCOMPARE(logins.size(), 2);
    QCOMPARE(logins.at(0).flags, 8);
    QCOMPARE(logins.at(1).flags, 9);
}

void TestFrontendSession::withheldNonceEndsInLoginError() {
    standin_->server.setSendNonce(false);
    Client client(1500);
    client.loginByPassword(kLogin, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    QVERIFY(client.log.waitFor("loginError"));
    QCOMPARE(client.log.of("loginError").first().at(0).toULongLong(), kResultTimeout);
    QCOMPARE(client.log.count("loginError"), 1);
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    QVERIFY(standin_->server.logins().isEmpty());
}

void TestFrontendSession::silentServerIsAbandonedAfterTheTimeout() {
    // Accepts TCP connections and never answers the TLS handshake.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    const QByteArray standinPort = qgetenv("NUVARO_TEST_FORCE_TEST_PORT");
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", QByteArray::number(silent.serverPort()));
    Client client(400);
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", standinPort);

    client.loginByPassword(kLogin, kPassword);
    QVERIFY(client.log.waitFor("onlineStatus"));
    QTRY_COMPARE(client.log.firstArgs("connection"), (QList<qint64>{1, 0}));
    QVERIFY(client.log.firstArgs("state").contains(qint64(State::ClientTcpConnected)));
    QCOMPARE(client.log.firstArgs("state").last(), qint64(State::ClientDisconnected));
    QCOMPARE(client.log.firstArgs("onlineStatus"), (QList<qint64>{0}));
    QCOMPARE(client.clientState(), State::ClientDisconnected);
    QCOMPARE(client.log.count("loginError"), 0);
    QVERIFY(!client.isOnline());
    QVERIFY(!client.isConnecting());
    // The socket was closed: a new connect may begin at once.
    client.connectOnly();
    QTRY_COMPARE(client.log.firstArgs("connection").mid(2), (QList<qint64>{1, 0}));
}

void TestFrontendSession::serverOfAnotherAuthorityGivesNoSession() {
    TestCertificateAuthority other("Another Root");
    ServiceDeployment deployment = Config::deployment();
    deployment.rootCertificate = other.certificatePem();
    Config::setDeployment(deployment);

    QSignalSpy opened(&standin_->server, &FrontendServer::sessionOpened);
    Client client;
    client.loginByPassword(kLogin, kPassword);
    QVERIFY(client.log.waitFor("onlineStatus"));
    QTRY_COMPARE(client.log.firstArgs("connection").last(), qint64(ConnState::Disconnected));
    QVERIFY(!client.log.firstArgs("connection").contains(qint64(ConnState::Encrypted)));
    QVERIFY(client.log.firstArgs("state").contains(qint64(State::ClientSocketError)));
    QCOMPARE(client.clientState(), State::ClientDisconnected);
    QCOMPARE(opened.count(), 0);
    QVERIFY(standin_->server.logins().isEmpty());
}

void TestFrontendSession::serverCertificateMustFitHostAndTime_data() {
    QTest::addColumn<QStringList>("dnsNames");
    QTest::addColumn<QStringList>("ipAddresses");
    QTest::addColumn<qint64>("notBeforeOffset");
    QTest::addColumn<qint64>("notAfterOffset");
    QTest::addColumn<bool>("session");
    const QStringList loopback{QStringLiteral("127.0.0.1")};
    const qint64 day = 24 * 3600;
    QTest::newRow("fits") << QStringList() << loopback << -day << day << true;
    QTest::newRow("expired") << QStringList() << loopback << -2 * day << -day << false;
    QTest::newRow("not yet valid") << QStringList() << loopback << day << 2 * day << false;
    QTest::newRow("another host") << QStringList{QStringLiteral("frontend.example")}
                                  << QStringList{QStringLiteral("127.0.0.2")} << -day << day
                                  << false;
}

// A front end on 127.0.0.1 whose certificate the trusted authority made, but for another host
// or another time, gives no TLS session.
void TestFrontendSession::serverCertificateMustFitHostAndTime() {
    QFETCH(QStringList, dnsNames);
    QFETCH(QStringList, ipAddresses);
    QFETCH(qint64, notBeforeOffset);
    QFETCH(qint64, notAfterOffset);
    QFETCH(bool, session);
    TestCertificateAuthority authority;
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "frontend"}};
    spec.dnsNames = dnsNames;
    spec.ipAddresses = ipAddresses;
    spec.notBeforeOffset = notBeforeOffset;
    spec.notAfterOffset = notAfterOffset;
    const TestCertificateAuthority::Issued issued = authority.issue(spec);
    std::unique_ptr<LoopbackTlsServer> server(
        LoopbackTlsServer::fromPem(issued.certificatePem, issued.privateKeyPem));
    QVERIFY(server->listenOnLoopback());
    ServiceDeployment deployment = Config::deployment();
    deployment.rootCertificate = authority.certificatePem();
    Config::setDeployment(deployment);
    const QByteArray standinPort = qgetenv("NUVARO_TEST_FORCE_TEST_PORT");
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", QByteArray::number(server->loopbackPort()));
    const auto restore = qScopeGuard([&] { qputenv("NUVARO_TEST_FORCE_TEST_PORT", standinPort); });

    Client client;
    QVERIFY(client.initialized);
    client.loginByPassword(kLogin, kPassword);
    if (session) {
        QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
        QTRY_COMPARE(server->encryptedCount(), 1);
        return;
    }
    QVERIFY(client.log.waitFor("onlineStatus"));
    QTRY_COMPARE(client.log.firstArgs("connection").last(), qint64(ConnState::Disconnected));
    QVERIFY(!client.log.firstArgs("connection").contains(qint64(ConnState::Encrypted)));
    QVERIFY(client.log.firstArgs("state").contains(qint64(State::ClientSocketError)));
    QCOMPARE(server->encryptedCount(), 0);
}

void TestFrontendSession::failedSignatureSendsNoLogin_data() {
    QTest::addColumn<bool>("badKey");
    QTest::newRow("unreadable key") << true;
    QTest::newRow("no certificate") << false;
}

void TestFrontendSession::failedSignatureSendsNoLogin() {
    QFETCH(bool, badKey);
    DeviceKeys keys = standin_->issueDevice(kLogin, 0xBAD5);
    if (badKey) {
        keys.privateKeyPem = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
    } else {
        keys.certificatePem.clear();
    }
    Client client;
    client.loginByCertificate(kLogin, keys);
    QVERIFY(client.log.waitFor("loginError"));
    QCOMPARE(client.log.of("loginError").first().at(0).toULongLong(), kResultNotStarted);
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    QVERIFY(standin_->server.logins().isEmpty());
    QVERIFY(standin_->received(0x084A).isEmpty());
    QVERIFY(standin_->received(0x0865).isEmpty());
}

void TestFrontendSession::loginTooLargeForOneFrameIsNotSent() {
    const DeviceKeys keys = standin_->issueDevice(kLogin, 0x1A26E);
    Client client;
    // The certificate login carries the device name whole.
    client.loginByCertificate(kLogin, keys, QByteArray(70000, 'n'));
    QVERIFY(client.log.waitFor("loginError"));
    QCOMPARE(client.log.of("loginError").first().at(0).toULongLong(), kResultTooLarge);
    QTRY_COMPARE(client.connectionState(), ConnState::Disconnected);
    QVERIFY(standin_->server.receivedCommands().isEmpty());
}

void TestFrontendSession::contourInfoKeepsOrReplacesSettings() {
    const QMap<QString, QString> first{{"a", "1"}, {"b", "2"}};
    const QMap<QString, QString> second{{"c", "3"}};
    Client client;
    auto session = [&](const QMap<QString, QString>& map, quint64 hash) {
        standin_->server.setClientSettings(map, hash);
        const int before = client.log.count("clientSettings");
        client.loginByPassword(kLogin, kPassword);
        const bool got = client.log.waitFor("clientSettings", before + 1);
        client.run([&client] { client.connection->disconnectAndStopTrying(); });
        const bool down = QTest::qWaitFor(
            [&client] { return client.connectionState() == ConnState::Disconnected; });
        return got && down ? client.log.of("clientSettings").last() : QVariantList();
    };
    using Map = QMap<QString, QString>;

    QVariantList result = session(first, 11);
    QCOMPARE(result.value(0).value<Map>(), first);
    QCOMPARE(result.value(2).toULongLong(), 11ULL);
    QVERIFY(result.value(3).toBool());
    // The same hash again: the stored settings stay, whatever the map says.
    result = session(second, 11);
    QCOMPARE(result.value(0).value<Map>(), first);
    QVERIFY(!result.value(3).toBool());
    // Hash 0 always replaces, also over a stored 0.
    result = session(second, 0);
    QCOMPARE(result.value(0).value<Map>(), second);
    QVERIFY(result.value(3).toBool());
    result = session(first, 0);
    QCOMPARE(result.value(0).value<Map>(), first);
    QVERIFY(result.value(3).toBool());
    // The stored hash goes into the next login.
    QCOMPARE(standin_->server.logins().last().clientSettingsHash, 0ULL);
    QCOMPARE(standin_->server.logins().at(1).clientSettingsHash, 11ULL);

    QCOMPARE(client.log.count("tester"), 0);
    QCOMPARE(standin_->control().setTester(kLogin, true), nuvaro::standin::ControlResult::Ok);
    result = session(first, 0);
    QCOMPARE(result.value(1).toInt(), 1);
    QCOMPARE(client.log.count("tester"), 1);
    quint8 testMark = 0;
    client.run([&] { testMark = client.connection->getTestMark(); });
    QCOMPARE(testMark, quint8(4));
    QCOMPARE(standin_->control().setTester(kLogin, false), nuvaro::standin::ControlResult::Ok);
}

void TestFrontendSession::strayLoginResultLeavesTheSessionUp_data() {
    QTest::addColumn<quint64>("opaque");
    QTest::addColumn<quint64>("result");
    QTest::newRow("success") << FrontendConnection::kLoginOpaque << 0ULL;
    QTest::newRow("refusal") << FrontendConnection::kLoginOpaque
                             << FrontendConnection::kLoginBadPassword;
    QTest::newRow("foreign opaque") << 0x8000000000000001ULL << 0ULL;
}

void TestFrontendSession::strayLoginResultLeavesTheSessionUp() {
    QFETCH(quint64, opaque);
    QFETCH(quint64, result);
    const DeviceKeys keys = standin_->issueDevice(kLogin, 0x57A7);
    Client client;
    QSignalSpy opened(&standin_->server, &nuvaro::standin::FrontendServer::sessionOpened);
    client.loginByCertificate(kLogin, keys);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
    QTRY_COMPARE(client.clientState(), State::ClientOnline);
    // The answer to the content-certificate request the login carried: later ones are the test's.
    QVERIFY(client.log.waitFor("contentCert"));
    QTRY_VERIFY(!opened.isEmpty());
    const quint64 session = opened.last().first().toULongLong();
    client.log.clear();

    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << opaque << result << QByteArray("token") << qint8(0) << qint8(1)
            << qint64(QDateTime::currentMSecsSinceEpoch()) << QByteArray("mark");
    }
    standin_->server.pushFrame(session, 0x8801, payload);
    // A request answered after the stray frame: by then the frame has been read.
    client.run([&] { client.connection->sendGetContentCert(0); });
    QVERIFY(client.log.waitFor("contentCert"));

    QCOMPARE(client.clientState(), State::ClientOnline);
    QCOMPARE(client.connectionState(), ConnState::LoggedInByCertificate);
    QVERIFY(client.isOnline());
    QCOMPARE(client.log.count("loginError"), 0);
    QCOMPARE(client.log.count("token"), 0);
    QCOMPARE(client.log.count("connection"), 0);
}

// A task that starts while the core still opens its components posts its connect before the
// connection is initialised (a sign-up's login check right after its container is made): the
// connect is made once it is, and a stop in between forgets it.
void TestFrontendSession::connectAskedBeforeInitialisationIsMadeThen() {
    Client client;
    QVERIFY(client.initialized);
    client.connection->deinitialize();
    client.connectOnly();
    QVERIFY(client.connection->initialize());
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));

    Client stopped;
    QVERIFY(stopped.initialized);
    stopped.connection->deinitialize();
    stopped.connectOnly();
    stopped.run([&] { stopped.connection->disconnectAndStopTrying(); });
    QVERIFY(stopped.connection->initialize());
    QVERIFY(!stopped.waitForConnectionState(ConnState::Connecting, 2000));
}

QTEST_GUILESS_MAIN(TestFrontendSession)
#include "tst_frontendsession.moc"
