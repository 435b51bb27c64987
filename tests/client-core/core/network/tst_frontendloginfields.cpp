#include <QtTest>

#include "networktestsupport.h"

using namespace nettest;
using nuvaro::standin::LoginRequest;

namespace {

const QString kLogin = QStringLiteral("Dora");
const QString kPassword = QStringLiteral("pw");

}  // namespace

// Runs under the system locale de_CH (see main).
class TestFrontendLoginFields : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void certificateLoginFields_data();
    void certificateLoginFields();
    void passwordLoginFields();
    void killPreviousAppliesToOneCertificateLogin();
    void loginHash_data();
    void loginHash();

private:
    LoginRequest loginOnce(Client& client, bool byCertificate, const QByteArray& deviceName,
                           const QByteArray& osVersion);

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestFrontendLoginFields::initTestCase() {
    QCOMPARE(QLocale::system().name(), QStringLiteral("de_CH"));
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xF1E1D5);
}

void TestFrontendLoginFields::init() {
    standin_->server.clearLog();
}

// One login, then the session is ended; the login as the stand-in parsed it.
LoginRequest TestFrontendLoginFields::loginOnce(Client& client, bool byCertificate,
                                                const QByteArray& deviceName,
                                                const QByteArray& osVersion) {
    const int before = standin_->server.logins().size();
    const ConnState goal =
        byCertificate ? ConnState::LoggedInByCertificate : ConnState::LoggedInByPassword;
    client.log.clear();
    if (byCertificate) {
        client.loginByCertificate(kLogin, keys_, deviceName, osVersion);
    } else {
        client.loginByPassword(kLogin, kPassword, deviceName, osVersion);
    }
    const bool loggedIn = client.waitForConnectionState(goal);
    client.run([&client] { client.connection->disconnectAndStopTrying(); });
    if (!loggedIn ||
        !QTest::qWaitFor([&] { return client.connectionState() == ConnState::Disconnected; })) {
        return LoginRequest();
    }
    const QList<LoginRequest> logins = standin_->server.logins();
    return logins.size() == before + 1 ? logins.last() : LoginRequest();
}

void TestFrontendLoginFields::certificateLoginFields_data() {
    QTest::addColumn<QString>("forced");  // empty: none forced
    QTest::addColumn<QString>("expected");
    QTest::newRow("socket address") << QString() << "127.0.0.1";
    QTest::newRow("forced") << "10.0.0.5"
                            << "10.0.0.5";
}

void TestFrontendLoginFields::certificateLoginFields() {
    QFETCH(QString, forced);
    QFETCH(QString, expected);
    Client client;
    client.run([&] {
        client.connection->setBuildVersion(4711);
        client.connection->setTestMark(3);
        client.connection->setOwnCertsHash(0xC3C3);
        if (!forced.isEmpty()) {
            client.connection->setForcedInternalAddress(QHostAddress(forced));
        }
    });
    const LoginRequest login = loginOnce(client, true, QByteArray(200, 'd'), QByteArray(200, 'o'));
    QCOMPARE(login.form, LoginRequest::Form::Certificate);
    QCOMPARE(login.buildVersion, 4711);
    QCOMPARE(login.testMark, qint8(3));
    QCOMPARE(login.apiVersion, qint16(18));
    QCOMPARE(login.clientOs, qint8(1));
    QCOMPARE(login.osVersion, QByteArray(128, 'o'));
    QCOMPARE(login.fixedByte1, qint8(0x58));
    QCOMPARE(login.fixedByte2, qint8(0x58));
    QCOMPARE(login.loginHash, StandinControl::loginHash(kLogin));
    QCOMPARE(login.deviceHash, keys_.deviceHash);
    // The certificate login carries the device name whole.
    QCOMPARE(login.deviceName, QByteArray(200, 'd'));
    QCOMPARE(login.opaque, FrontendConnection::kLoginOpaque);
    QCOMPARE(login.certificateId, keys_.serial);
    QVERIFY(!login.signature.isEmpty());
    QCOMPARE(login.reserved, 0);
    QCOMPARE(login.internalAddress, QHostAddress(expected));
    QCOMPARE(login.flags, 8);
    QCOMPARE(login.locale1, QByteArray("de"));
    QCOMPARE(login.locale2, QByteArray("de"));
    QCOMPARE(login.carriedCommands.size(), 4);
    // The own certificates' hash rides in the first carried command, after its opaque.
    QCOMPARE(login.carriedCommands.at(0).second.mid(8), QByteArray::fromHex("000000000000c3c3"));
}

void TestFrontendLoginFields::passwordLoginFields() {
    Client client;
    client.run([&] { client.connection->setBuildVersion(12); });
    const LoginRequest login = loginOnce(client, false, QByteArray(200, 'd'), QByteArray(200, 'o'));
    QCOMPARE(login.form, LoginRequest::Form::Password);
    QCOMPARE(login.buildVersion, 12);
    QCOMPARE(login.apiVersion, qint16(18));
    QCOMPARE(login.clientOs, qint8(1));
    QCOMPARE(login.osVersion, QByteArray(128, 'o'));
    QCOMPARE(login.deviceName, QByteArray(128, 'd'));
    QCOMPARE(login.deviceHash, quint64(0x1234));
    QCOMPARE(login.deviceUniqueHash, QByteArray("unique-hash"));
    QCOMPARE(login.password, passwordHash(kPassword));
    // Always 9, without being asked to end other sessions.
    QCOMPARE(login.flags, 9);
    QCOMPARE(login.locale1, QByteArray("de"));
    QCOMPARE(login.locale2, QByteArray("de"));
    QVERIFY(login.twoFactorCode.isEmpty());
    QVERIFY(login.carriedCommands.isEmpty());
}

void TestFrontendLoginFields::killPreviousAppliesToOneCertificateLogin() {
    Client client;
    client.run([&] { client.connection->setOptKillPrevious(true); });
    QCOMPARE(loginOnce(client, true, "Device", "OS").flags, 9);
    QCOMPARE(loginOnce(client, true, "Device", "OS").flags, 8);
}

void TestFrontendLoginFields::loginHash_data() {
    QTest::addColumn<QByteArray>("login");
    QTest::addColumn<QString>("hashedAs");
    QTest::newRow("capitals") << QByteArray("AlIcE") << "alice";
    QTest::newRow("lower case") << QByteArray("alice") << "alice";
    QTest::newRow("zero byte") << QByteArray("alice\0tail", 10) << "alice";
    QTest::newRow("non-ASCII") << QByteArray(
                                      "\xc3\x9c"
                                      "BER")
                               << QString::fromUtf8(
                                      "\xc3\xbc"
                                      "ber");
}

void TestFrontendLoginFields::loginHash() {
    QFETCH(QByteArray, login);
    QFETCH(QString, hashedAs);
    Client client;
    QByteArray hash;
    client.run([&] {
        client.connection->setLogin(login);
        hash = client.connection->getLogin();
    });
    QCOMPARE(hash, QCryptographicHash::hash(hashedAs.toUtf8(), QCryptographicHash::Sha256));
}

int main(int argc, char** argv) {
    // Before anything reads the system locale.
    qputenv("LC_ALL", "de_CH.UTF-8");
    QCoreApplication app(argc, argv);
    TestFrontendLoginFields test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frontendloginfields.moc"
