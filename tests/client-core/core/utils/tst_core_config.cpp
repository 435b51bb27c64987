/*
 * Tests Config's environment overrides, host rule and TLS settings against a made-up deployment
 * that pins the root of a test authority. initTestCase installs that deployment in Config's shared
 * state and cleanupTestCase puts the former one back, so a test that changes it in between has to
 * restore it. The TLS settings are first compared value by value and then tried in real handshakes
 * with loopback servers, whose certificates come from the pinned authority or from an unrelated
 * one. The last test reads how much unsent data a socket has in the kernel.
 */
#include <QSslCipher>
#include <QSslConfiguration>
#include <QSslEllipticCurve>
#include <QSslSocket>
#include <QTcpServer>
#include <QtTest>

#include "core/utils/core_config.h"
#include "loopbacktlsserver.h"
#include "testcertificateauthority.h"

namespace {

const QString kMain = QStringLiteral("nuvaro.test");
const QString kPublic = QStringLiteral("nuvaro-public.test");
const QString kDevelopment = QStringLiteral("nuvaro.local");

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    // A null value unsets the variable, while a pointer to an empty array sets it to an empty
    // string; the tests need both states. The old state is read before anything is changed.
    ScopedEnv(const char* name, const QByteArray* value) : name_(name) {
        had_ = qEnvironmentVariableIsSet(name);
        old_ = qgetenv(name);
        if (value) {
            qputenv(name, *value);
        } else {
            qunsetenv(name);
        }
    }
    ~ScopedEnv() {
        // qgetenv returns an empty array for an unset variable as well as for an empty one, so
        // had_ decides whether to put the old value back or to remove the variable.
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the callers pass string
    // literals.
    const char* name_;
    bool had_;
    QByteArray old_;
};

}  // namespace

class TestCoreConfig : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void serverEntryPoint();
    void serverEntryPort_data();
    void serverEntryPort();
    void constants();

    void hostRule_data();
    void hostRule();
    void internalConfigurationIsPinned();
    void ticketsGoOnlyToTheirConnection();
    void rootCertificatesOfTheSystemConfiguration();

    void connectsToLoopbackServerWithTestRoot_data();
    void connectsToLoopbackServerWithTestRoot();
    void refusesServerChainingElsewhere();
    void refusesTls12Server();
    void refusesEverythingWithoutRoot();

    void socketOutputQueueSize();

private:
    // Connects a client with the given configuration; true when the handshake completed.
    bool handshake(LoopbackTlsServer& server, const QSslConfiguration& config, const QString& host,
                   QSsl::SslProtocol* negotiated = nullptr, QString* cipher = nullptr);

    // The authority whose root the deployment pins. Servers that the client should accept get
    // their certificates from it.
    std::unique_ptr<TestCertificateAuthority> root_;
    // An authority outside the deployment, for servers that a pinned client must refuse.
    std::unique_ptr<TestCertificateAuthority> stranger_;
    // The deployment found before the tests, kept for cleanupTestCase.
    ServiceDeployment saved_;
};

void TestCoreConfig::initTestCase() {
    root_.reset(new TestCertificateAuthority("Nuvaro Test Service Root"));
    stranger_.reset(new TestCertificateAuthority("Somebody Else's Root"));
    saved_ = Config::deployment();
    ServiceDeployment deployment;
    deployment.frontendHost = QStringLiteral("fe.nuvaro.test");
    deployment.mainDomain = kMain;
    deployment.publicDomain = kPublic;
    deployment.developmentDomain = kDevelopment;
    deployment.rootCertificate = root_->certificatePem();
    Config::setDeployment(deployment);
}

void TestCoreConfig::cleanupTestCase() {
    Config::setDeployment(saved_);
}

void TestCoreConfig::serverEntryPoint() {
    {
        // A variable that is set but empty counts as no override, so the deployment's frontend
        // host is still returned.
        const QByteArray empty;
        ScopedEnv env("NUVARO_TEST_FORCE_TEST_SERVERS", &empty);
        QCOMPARE(Config::serverEntryPoint(), QStringLiteral("fe.nuvaro.test"));
    }
    {
        const QByteArray host("127.0.0.1");
        ScopedEnv env("NUVARO_TEST_FORCE_TEST_SERVERS", &host);
        // The expected message must arrive or the test fails, so this also checks that an override
        // is logged. The text has to match exactly, including the two spaces before the address.
        QTest::ignoreMessage(QtDebugMsg,
                             "serverEntryPoint using configured server address:  127.0.0.1");
        QCOMPARE(Config::serverEntryPoint(), QStringLiteral("127.0.0.1"));
    }
    ScopedEnv env("NUVARO_TEST_FORCE_TEST_SERVERS", nullptr);
    QCOMPARE(Config::serverEntryPoint(), QStringLiteral("fe.nuvaro.test"));
}

void TestCoreConfig::serverEntryPort_data() {
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("expected");
    QTest::newRow("unset") << QByteArray() << false << 1443;
    QTest::newRow("443") << QByteArray("443") << true << 443;
    // Prefixes are read as in C: 0x1bb is 256 + 176 + 11 = 443, and the leading zero of 0777 makes
    // it octal, 448 + 56 + 7 = 511.
    QTest::newRow("0x1bb") << QByteArray("0x1bb") << true << 443;
    QTest::newRow("octal 0777") << QByteArray("0777") << true << 511;
    QTest::newRow("1") << QByteArray("1") << true << 1;
    QTest::newRow("65534") << QByteArray("65534") << true << 65534;
    // Accepted ports run from 1 to 65534. The values just outside, 65535 and 0, fall back to 1443,
    // as do negative numbers, text and an empty string.
    QTest::newRow("65535") << QByteArray("65535") << true << 1443;
    QTest::newRow("0") << QByteArray("0") << true << 1443;
    QTest::newRow("-5") << QByteArray("-5") << true << 1443;
    QTest::newRow("text") << QByteArray("https") << true << 1443;
    QTest::newRow("empty") << QByteArray("") << true << 1443;
}

void TestCoreConfig::serverEntryPort() {
    QFETCH(QByteArray, value);
    QFETCH(bool, set);
    QFETCH(int, expected);
    // The "unset" and "empty" rows both carry an empty array; the set column tells them apart by
    // choosing between a null pointer and a pointer to that array.
    ScopedEnv env("NUVARO_TEST_FORCE_TEST_PORT", set ? &value : nullptr);
    QCOMPARE(Config::serverEntryPort(), expected);
}

void TestCoreConfig::constants() {
    QVERIFY(Config::reconnectEnabled());
    QCOMPARE(Config::internalScheme(), QStringLiteral("nuvaro"));
    QCOMPARE(Config::internalUrlPrefix(), QStringLiteral("nuvaro:"));
    QVERIFY(!Config::useInternalSslConfigurationForS3());
    // The mode is set first so that the next check does not depend on what was in force before. It
    // stays set for the tests that follow.
    Config::setSslVerificationMode(Config::Verify);
    QVERIFY(Config::sslVerificationEnabled());
    QCOMPARE(Config::rootCertificate(), root_->certificatePem());
}

void TestCoreConfig::hostRule_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("internal");
    QTest::newRow("main domain") << kMain << true;
    QTest::newRow("below main") << "fe.nuvaro.test" << true;
    QTest::newRow("upper case") << "FE.Nuvaro.TEST" << true;
    QTest::newRow("public domain") << "api.nuvaro-public.test" << true;
    QTest::newRow("development domain") << "nuvaro.local" << true;
    // A host matches when it equals a domain or ends in a dot and the domain. This one ends in the
    // right letters but has no dot before them.
    QTest::newRow("name ending in the domain") << "evilnuvaro.test" << false;
    // The domain has to stand at the end of the host; at the start or in the middle it does not
    // count.
    QTest::newRow("domain as a prefix") << "nuvaro.test.example.org" << false;
    QTest::newRow("domain inside") << "a.nuvaro.test-x.org" << false;
    QTest::newRow("other host") << "example.org" << false;
    QTest::newRow("empty") << QString() << false;
}

void TestCoreConfig::hostRule() {
    QFETCH(QString, host);
    QFETCH(bool, internal);
    QCOMPARE(Config::isServiceHost(host), internal);
    const QList<QSslCertificate> pinned = QSslCertificate::fromData(root_->certificatePem());
    // A service host gets exactly the pinned root as its list of authorities, and another host
    // must get a different list. The comparison with internal checks both directions at once.
    QCOMPARE(Config::getSslConfiguration(host).caCertificates() == pinned, internal);
    QUrl url(QStringLiteral("https://x/path?q=1"));
    // The empty row puts localhost into the URL, which lies in none of the three domains, so an
    // unpinned list is expected there too.
    url.setHost(host.isEmpty() ? QStringLiteral("localhost") : host);
    QCOMPARE(Config::getSslConfiguration(url).caCertificates() == pinned,
             internal && !host.isEmpty());
}

void TestCoreConfig::internalConfigurationIsPinned() {
    const QSslConfiguration config = getInternalConfiguration();
    QCOMPARE(config.caCertificates(), QSslCertificate::fromData(root_->certificatePem()));
    QStringList ciphers;
    for (const QSslCipher& cipher : config.ciphers()) {
        ciphers << cipher.name();
    }
    // Compared as an ordered list, so adding, dropping or reordering a cipher suite fails here.
    QCOMPARE(ciphers, QStringList({"TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384"}));
    QCOMPARE(config.ellipticCurves().size(), 1);
    QCOMPARE(config.ellipticCurves().first().shortName(), QStringLiteral("prime256v1"));
    QCOMPARE(config.protocol(), QSsl::TlsV1_3OrLater);
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionTickets));
    // Qt sets this option by default, and while it is set a socket does not keep its session for
    // sessionTicket(). It has to be cleared for tickets to be stored and used again.
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionPersistence));
    QVERIFY(!config.testSslOption(QSsl::SslOptionDisableSessionSharing));
    // Anything but VerifyNone is accepted because AutoVerifyPeer also verifies the server on a
    // client socket.
    QVERIFY(config.peerVerifyMode() != QSslSocket::VerifyNone);
}

void TestCoreConfig::ticketsGoOnlyToTheirConnection() {
    // Far enough ahead that both tickets remain valid while the test runs.
    const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(3600);
    Config::setTlsTicketFrontend("frontend-ticket", later);
    Config::setTlsTicketSMApi("smapi-ticket", later);
    QCOMPARE(Config::getSslConfigurationFrontend().sessionTicket(), QByteArray("frontend-ticket"));
    QCOMPARE(Config::getSslConfigurationSMApi().sessionTicket(), QByteArray("smapi-ticket"));
    // Neither leaks to another host of the service through the shared configuration.
    QVERIFY(
        Config::getSslConfiguration(QStringLiteral("files.nuvaro.test")).sessionTicket().isEmpty());
    QVERIFY(getInternalConfiguration().sessionTicket().isEmpty());

    // A ticket whose end has passed is withheld when the configuration is built, so the connection
    // would start with a full handshake.
    Config::setTlsTicketFrontend("expired", QDateTime::currentDateTimeUtc().addSecs(-1));
    QVERIFY(Config::getSslConfigurationFrontend().sessionTicket().isEmpty());
    // A default QDateTime is invalid. A ticket without a usable end time is treated like an
    // expired one.
    Config::setTlsTicketSMApi("no end", QDateTime());
    QVERIFY(Config::getSslConfigurationSMApi().sessionTicket().isEmpty());
    // The pinned settings stay on the ticketed copies.
    QCOMPARE(Config::getSslConfigurationFrontend().caCertificates(),
             QSslCertificate::fromData(root_->certificatePem()));
}

void TestCoreConfig::rootCertificatesOfTheSystemConfiguration() {
    // Taken before any list is set, to show that an empty list leaves the system's authorities as
    // they were.
    const QList<QSslCertificate> before = getSystemConfiguration().caCertificates();
    Config::setRootSslCertificates({});
    QCOMPARE(getSystemConfiguration().caCertificates(), before);

    const QSslCertificate extra = QSslCertificate::fromData(stranger_->certificatePem()).first();
    Config::setRootSslCertificates({extra});
    // A list that is not empty takes the place of the system's authorities instead of joining
    // them. The given certificates come first and the deployment's root after them; the comparison
    // covers the order too.
    const QList<QSslCertificate> expected =
        QList<QSslCertificate>{extra} + QSslCertificate::fromData(root_->certificatePem());
    QCOMPARE(getSystemConfiguration().caCertificates(), expected);
    QCOMPARE(Config::getSslConfiguration(QStringLiteral("example.org")).caCertificates(), expected);
}

// Returns true only if the session is encrypted, "ping" comes back unchanged and no error was
// reported. The optional outputs are filled as soon as the session is encrypted, even if the echo
// fails afterwards.
bool TestCoreConfig::handshake(LoopbackTlsServer& server, const QSslConfiguration& config,
                               const QString& host, QSsl::SslProtocol* negotiated,
                               QString* cipher) {
    QSslSocket client;
    client.setSslConfiguration(config);
    // Both spies are attached before connecting, so neither outcome can slip by before the wait
    // starts.
    QSignalSpy encrypted(&client, &QSslSocket::encrypted);
    QSignalSpy failed(&client, &QAbstractSocket::errorOccurred);
    client.connectToHostEncrypted(host, server.loopbackPort());
    // Neither in time is a failed handshake, as a failure is.
    (void)QTest::qWaitFor([&] { return !encrypted.isEmpty() || !failed.isEmpty(); }, 10000);
    if (encrypted.isEmpty()) {
        return false;
    }
    if (negotiated) {
        *negotiated = client.sessionProtocol();
    }
    if (cipher) {
        *cipher = client.sessionCipher().name();
    }
    // Data passes through the session.
    client.write("ping");
    QSignalSpy readable(&client, &QIODevice::readyRead);
    if (!readable.wait(10000)) {
        return false;
    }
    // The error spy is checked again because a TLS 1.3 client finishes its side of the handshake
    // before the server does, so an error can still follow encrypted().
    return client.readAll() == "ping" && failed.isEmpty();
}

void TestCoreConfig::connectsToLoopbackServerWithTestRoot_data() {
    // The server's certificate has to satisfy the client's host name check for an IP address as
    // well as for a DNS name.
    QTest::addColumn<QString>("host");
    QTest::newRow("127.0.0.1") << QStringLiteral("127.0.0.1");
    QTest::newRow("localhost") << QStringLiteral("localhost");
}

void TestCoreConfig::connectsToLoopbackServerWithTestRoot() {
    QFETCH(QString, host);
    const TestCertificateAuthority::Issued issued = root_->issueLoopbackServer();
    std::unique_ptr<LoopbackTlsServer> server(
        LoopbackTlsServer::fromPem(issued.certificatePem, issued.privateKeyPem));
    QVERIFY(server->listenOnLoopback());
    QSsl::SslProtocol protocol = QSsl::UnknownProtocol;
    QString cipher;
    QVERIFY(handshake(*server, Config::getSslConfigurationFrontend(), host, &protocol, &cipher));
    QCOMPARE(protocol, QSsl::TlsV1_3);
    QVERIFY2(cipher == QLatin1String("TLS_AES_128_GCM_SHA256") ||
                 cipher == QLatin1String("TLS_AES_256_GCM_SHA384"),
             qPrintable(cipher));
    // The server may count the session a little later than the client sees it, so the count is
    // polled.
    QTRY_COMPARE(server->encryptedCount(), 1);
}

void TestCoreConfig::refusesServerChainingElsewhere() {
    const TestCertificateAuthority::Issued issued = stranger_->issueLoopbackServer();
    std::unique_ptr<LoopbackTlsServer> server(
        LoopbackTlsServer::fromPem(issued.certificatePem, issued.privateKeyPem));
    QVERIFY(server->listenOnLoopback());
    // rootCertificatesOfTheSystemConfiguration may already have put the stranger's root into the
    // general list. The pinned configuration must refuse the server all the same.
    QVERIFY(!handshake(*server, Config::getSslConfigurationSMApi(), QStringLiteral("localhost")));
    // A failure counted by the server shows that the client reached it and that the handshake
    // broke off, rather than the connection never being made.
    QTRY_COMPARE(server->failedCount(), 1);
    QCOMPARE(server->encryptedCount(), 0);
}

void TestCoreConfig::refusesTls12Server() {
    // The certificate comes from the pinned authority, so the protocol version is what sets this
    // server apart from the accepted one: it speaks TLS 1.2 and the client wants 1.3 or later.
    const TestCertificateAuthority::Issued issued = root_->issueLoopbackServer();
    std::unique_ptr<LoopbackTlsServer> server(
        LoopbackTlsServer::fromPem(issued.certificatePem, issued.privateKeyPem, QSsl::TlsV1_2));
    QVERIFY(server->listenOnLoopback());
    QVERIFY(
        !handshake(*server, Config::getSslConfigurationFrontend(), QStringLiteral("localhost")));
    QTRY_COMPARE(server->failedCount(), 1);
    QCOMPARE(server->encryptedCount(), 0);
}

void TestCoreConfig::refusesEverythingWithoutRoot() {
    const ServiceDeployment configured = Config::deployment();
    ServiceDeployment rootless = configured;
    rootless.rootCertificate.clear();
    Config::setDeployment(rootless);
    const QSslConfiguration config = Config::getSslConfigurationFrontend();
    // Restored before the first check, because a failing QVERIFY returns at once and would leave
    // later tests without a root. The configuration taken above keeps its empty list.
    Config::setDeployment(configured);
    // A missing root gives an empty list and no fallback to the system's authorities, so even a
    // server certified by root_ is refused below.
    QVERIFY(config.caCertificates().isEmpty());

    const TestCertificateAuthority::Issued issued = root_->issueLoopbackServer();
    std::unique_ptr<LoopbackTlsServer> server(
        LoopbackTlsServer::fromPem(issued.certificatePem, issued.privateKeyPem));
    QVERIFY(server->listenOnLoopback());
    QVERIFY(!handshake(*server, config, QStringLiteral("localhost")));
    QCOMPARE(server->encryptedCount(), 0);
}

void TestCoreConfig::socketOutputQueueSize() {
    // A null socket and an unconnected one both report an empty queue, not an error value.
    QCOMPARE(CoreApi::getSocketOutputQueueSize(nullptr), 0);
    QTcpSocket unconnected;
    QCOMPARE(CoreApi::getSocketOutputQueueSize(&unconnected), 0);

    // A peer that never reads: the kernel's send queue fills up.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    QVERIFY(client.waitForConnected(10000));
    // waitForConnected covers the client's side only; the server takes up the connection when the
    // event loop runs.
    QTRY_VERIFY(server.hasPendingConnections());
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // With a buffer of one byte Qt stops taking data from the peer's socket, so the kernel's
    // receive buffer fills and the sender has to hold the rest.
    peer->setReadBufferSize(1);
    QCOMPARE(CoreApi::getSocketOutputQueueSize(&client), 0);
    // write() only stores these 16 MiB in Qt's own buffer. They reach the kernel while the next
    // line runs the event loop, which is why the size is polled.
    client.write(QByteArray(16 * 1024 * 1024, 'x'));
    QTRY_VERIFY(CoreApi::getSocketOutputQueueSize(&client) > 0);
}

QTEST_GUILESS_MAIN(TestCoreConfig)
#include "tst_core_config.moc"
