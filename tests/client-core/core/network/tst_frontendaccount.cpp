#include <QtTest>

#include "networktestsupport.h"

using namespace nettest;

namespace {

const QString kLogin = QStringLiteral("dora");
const QString kPassword = QStringLiteral("old secret");

}  // namespace

class TestFrontendAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedBelowTheirState_data();
    void refusedBelowTheirState();
    void signUpAndCheckLoginName();

private:
    std::unique_ptr<Standin> standin_;
};

void TestFrontendAccount::initTestCase() {
    qRegisterMetaType<CertMakeResultParams>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
}

void TestFrontendAccount::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

void TestFrontendAccount::refusedBelowTheirState_data() {
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("request");
    QTest::addColumn<quint16>("command");
    QTest::newRow("login check without a session") << 0 << "checkLogin" << quint16(0x08C3);
    QTest::newRow("sign-up without a session") << 0 << "newUser" << quint16(0x08C5);
    QTest::newRow("password change without a session") << 0 << "password" << quint16(0x0B31);
    QTest::newRow("certificate request before a login") << 1 << "certReq" << quint16(0x0820);
    QTest::newRow("certificate make before a login") << 1 << "certMake" << quint16(0x0821);
    QTest::newRow("two-factor query on a password login") << 2 << "twoFA" << quint16(0x0866);
    QTest::newRow("device list on a password login") << 2 << "devices" << quint16(0x0825);
}

void TestFrontendAccount::refusedBelowTheirState() {
    QFETCH(int, stage);
    QFETCH(QString, request);
    QFETCH(quint16, command);
    Client client;
    if (stage == 1) {
        client.connectOnly();
        QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    } else if (stage == 2) {
        client.loginByPassword(kLogin, kPassword);
        QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    }
    QList<QVariantList> results;
    FrontendConnection* c = client.connection.get();
    auto record = [&results](const QVariantList& args) { results.append(args); };
    // Goes before results, taking the connections with it.
    QObject context;
    connect(c, &FrontendConnectionInterface::callbackCheckLoginResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackChangeLoginPasswordResult, &context,
            [&](qulonglong o, qulonglong r) { record({o, r}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackCertReq, &context,
            [&](qulonglong o, qulonglong r, qulonglong id) { record({o, r, id}); }, Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackCertMakeResult, &context,
            [&](qulonglong o, qulonglong r, CertMakeResultParams p) {
                record({o, r, p.first, p.encCerts.size() + p.loginCerts.size()});
            },
            Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackDeviceList, &context,
            [&](qulonglong o, qulonglong r, QList<DeviceInfo> list) { record({o, r, list.size()}); },
            Qt::DirectConnection);
    connect(c, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, &context,
            [&](qulonglong o, qulonglong r, bool enabled) { record({o, r, enabled}); }, Qt::DirectConnection);

    const QByteArray hash = passwordHash(kPassword);
    client.run([&] {
        if (request == "checkLogin") c->sendCheckLoginV2(77, hash);
        if (request == "newUser") c->sendNewUserLoginWithoutCaptcha(77, "newname", hash);
        if (request == "password") c->sendChangeLoginPassword(77, hash, hash);
        if (request == "certReq") c->sendCertReq(77, "login req", "enc req");
        if (request == "certMake") c->sendCertMake(77, 5);
        if (request == "twoFA") c->sendIsTwoFAEnabled(77);
        if (request == "devices") c->sendGetDeviceList(77);
    });
    // Refused inside the call, on the connection's thread: the result is there when it returns.
    QCOMPARE(results.size(), 1);
    const QVariantList r = results.first();
    QCOMPARE(r.at(0).toULongLong(), 77ULL);
    QCOMPARE(r.at(1).toULongLong(), kResultNotOnline);
    for (int i = 2; i < r.size(); ++i) {
        QVERIFY2(r.at(i).toULongLong() == 0, "defaults are zero, false or empty");
    }
    QTest::qWait(100);
    QVERIFY(standin_->received(command).isEmpty());
}

void TestFrontendAccount::signUpAndCheckLoginName() {
    Client client;
    client.run([&] { client.connection->setBuildVersion(1234); });
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    FrontendConnection* c = client.connection.get();
    QSignalSpy checks(c, &FrontendConnectionInterface::callbackCheckLoginResult);
    QSignalSpy signUps(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult);

    const QString name = QStringLiteral("Fresh.Name");
    const QByteArray hash = QCryptographicHash::hash(name.toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    const QByteArray takenHash = QCryptographicHash::hash(kLogin.toUtf8(),
                                                          QCryptographicHash::Sha256);
    client.run([&] {
        c->sendCheckLoginV2(1, hash);
        c->sendCheckLoginV2(2, takenHash);
    });
    QTRY_COMPARE(checks.size(), 2);
    QCOMPARE(checks.at(0), (QVariantList{1ULL, 2ULL}));  // free
    QCOMPARE(checks.at(1), (QVariantList{2ULL, 1ULL}));  // taken

    // The client header leads the check: build version, test mark, this desktop client.
    const auto sent = standin_->received(0x08C3);
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent.first().payload.left(6), QByteArray::fromHex("000004d20001"));

    client.run([&] {
        c->sendNewUserLoginWithoutCaptcha(3, name.toLower().toUtf8(), passwordHash("pw"));
    });
    QTRY_COMPARE(signUps.size(), 1);
    QCOMPARE(signUps.at(0), (QVariantList{3ULL, 0ULL}));
    client.run([&] {
        c->sendCheckLoginV2(4, hash);
        c->sendNewUserLoginWithoutCaptcha(5, name.toLower().toUtf8(), passwordHash("pw"));
    });
    QTRY_COMPARE(signUps.size(), 2);
    QTRY_COMPARE(checks.size(), 3);
    QCOMPARE(checks.at(2), (QVariantList{4ULL, 1ULL}));
    QVERIFY(signUps.at(1).at(1).toULongLong() != 0);
    QVERIFY(standin_->control().hasAccount(name));
}

QTEST_GUILESS_MAIN(TestFrontendAccount)
#include "tst_frontendaccount.moc"
