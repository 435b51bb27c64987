// Account flows of the real front-end connection against the stand-in: sign-up, the device
// certificates, password change, the devices, two-factor and register sessions, and the card a
// confirmed code hands back for an account that already has one.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QtTest>

#include "core/utils/opensslhandles.h"
#include "core/utils/otputils.h"
#include "networktestsupport.h"
#include "standin/frontendcontacts.h"

using namespace nettest;

namespace {

// These results all lie below 2^63, so casting them to qint64, as the loginError checks do, keeps
// the value unchanged.
constexpr quint64 kWrongOldPassword = 0x4000000200000020ULL;
constexpr quint64 kUnknownDevice = 0x4000000200000027ULL;
constexpr quint64 kBadPassword = 0x4000000500000020ULL;
constexpr quint64 kDeviceDeleted = 0x4000000500000042ULL;
constexpr quint64 kTwoFactorCodeNeeded = 0x400000050000003CULL;
constexpr quint64 kTwoFactorCodeWrong = 0x400000050000003DULL;
// Shares its low half, 0x3D, with kTwoFactorCodeWrong and differs only in the upper half, so a
// comparison has to use all 64 bits to tell the two apart.
constexpr quint64 kOldKeyCodeMismatch = 0x400000020000003DULL;
constexpr quint64 kWrongConfirmationCode = 0x4000000600000025ULL;
constexpr quint64 kRegisterSessionExpired = 0x400000060000002BULL;

// Lower-cases before hashing, so "Nora.Fresh" and "nora.fresh" give the same 32 bytes. Code that
// compares with the hash of a login must fold the case in the same way.
QByteArray loginHashOf(const QString& login) {
    return QCryptographicHash::hash(login.toLower().toUtf8(), QCryptographicHash::Sha256);
}

// Reads the first eight payload bytes as a big-endian number: 00 00 00 00 00 00 01 02 gives 258. A
// shorter payload gives the number made of the bytes it has, and an empty one gives 0.
quint64 opaqueOf(const QByteArray& payload) {
    quint64 value = 0;
    // The quint8 cast matters where char is signed: a byte such as 0xFF would otherwise widen to
    // -1 and set all the higher bits.
    for (int i = 0; i < 8 && i < payload.size(); ++i) value = (value << 8) | quint8(payload.at(i));
    return value;
}

// Pads with zeros on the left, because a code computed as a number loses them: 4217 becomes
// "004217". A number with more than six digits would not be cut.
QByteArray sixDigits(int code) {
    return QByteArray::number(code).rightJustified(6, '0');
}

// A code none of the slots around now gives.
QByteArray wrongCode(const QByteArray& secret) {
    // Gathers the codes as plain numbers, so the comparison below does not depend on padding.
    QList<int> taken;
    // The neighbouring slots count too: if the time slot turns over before the server looks at the
    // code, slot 1 has become the current one and the code is still wrong.
    for (int slot = -1; slot <= 1; ++slot)
        taken << getValidationCodeForKeyAndTimeslot(secret, slot);
    // At most three codes are taken, so the search ends at 123459 at the latest and the result
    // keeps six digits.
    int code = 123456;
    while (taken.contains(code)) ++code;
    return sixDigits(code);
}

// A signed request for a fresh EC key with a subject of our choosing.
QByteArray ecRequestWithSubject(const QByteArray& commonName, const QByteArray& serialNumber) {
    // The key is made here and thrown away at the end. The caller gets only the signed request,
    // which is enough for a test in which no certificate is to be issued.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    X509_REQ* request = X509_REQ_new();
    // This pointer belongs to the request: entries added through it change the request itself, and
    // it must not be freed separately.
    X509_NAME* name = X509_REQ_get_subject_name(request);
    // The arguments -1 and 0 append the entry at the end of the name as a component of its own, so
    // the subject is the common name followed by the serial number.
    X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()),
                               commonName.size(), -1, 0);
    X509_NAME_add_entry_by_NID(name, NID_serialNumber, MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(serialNumber.constData()),
                               serialNumber.size(), -1, 0);
    X509_REQ_set_pubkey(request, key);
    // Signing comes last because the signature covers the subject and the public key. A change to
    // either after this line would make it invalid.
    X509_REQ_sign(request, key, EVP_sha256());
    // The PEM text is an independent copy, so the request and the key can be released right after
    // it is taken.
    const QByteArray pem = getPEMEncodedReq(request);
    X509_REQ_free(request);
    EVP_PKEY_free(key);
    return pem;
}

// One device's two key pairs with their certificate requests. The private keys stay here because a
// request, and the certificate made from it, holds only the public half.
struct Requests {
    QByteArray loginKey;
    QByteArray loginRequest;
    QByteArray encryptionKey;
    QByteArray encryptionRequest;
};

// Both requests carry the same device hash and name, and each call generates new keys. The login
// is no parameter, so nothing in a request names the account.
Requests makeRequests(quint64 deviceHash, const char* deviceName) {
    Requests r;
    generateECKeyAndCertReq(deviceHash, deviceName, r.loginKey, r.loginRequest);
    generateRSAKeyAndCertReq(deviceHash, deviceName, r.encryptionKey, r.encryptionRequest);
    return r;
}

// Results of the connection's account signals, as their arguments.
class AccountResults : public QObject {
public:
    // Only emissions after construction are recorded, so create this object before sending the
    // request whose answer is wanted. The short names given here are the keys that next() takes.
    explicit AccountResults(FrontendConnection* c) {
        watch(c, &FrontendConnectionInterface::callbackCheckLoginResult, "check");
        watch(c, &FrontendConnectionInterface::callbackNewUserWithoutCaptchaResult, "signUp");
        watch(c, &FrontendConnectionInterface::callbackCertReq, "certReq");
        watch(c, &FrontendConnectionInterface::callbackCertMakeResult, "certMake");
        watch(c, &FrontendConnectionInterface::callbackChangeLoginPasswordResult, "password");
        watch(c, &FrontendConnectionInterface::callbackDeviceList, "devices");
        watch(c, &FrontendConnectionInterface::callbackDeviceRemoved, "removed");
        watch(c, &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult,
              "renamed");
        watch(c, &FrontendConnectionInterface::callbackSet2FAKeyResultReceived, "set2FA");
        watch(c, &FrontendConnectionInterface::callbackIs2FAEnabledResultReceived, "is2FA");
        watch(c, &FrontendConnectionInterface::callbackNewUserResult, "newUser");
        watch(c, &FrontendConnectionInterface::callbackContinueSessionResult, "continue");
        watch(c, &FrontendConnectionInterface::callbackNewUserVerifyResult, "verify");
        watch(c, &FrontendConnectionInterface::callbackCodeResent, "resent");
    }
    // The arguments of the next emission of the signal not yet taken.
    QVariantList next(const char* name, int timeoutMs = 15000) {
        // Each name has its own position, starting at 0 for a name not asked for yet. Reading
        // "check" therefore does not move "signUp", and two "continue" answers come out in the
        // order they were emitted.
        const int index = taken_.value(name);
        // Waits with events being processed, and returns at once if the emission is already in the
        // log. On a time-out the list is empty and the position stays, so a late answer is what
        // the next call for this name returns.
        if (!QTest::qWaitFor([&] { return log_.of(name).size() > index; }, timeoutMs))
            return {};
        // Moves on only after a successful wait, which hands each emission out once.
        taken_[name] = index + 1;
        return log_.of(name).at(index);
    }

private:
    // A template because each signal's member pointer has its own type, depending on the arguments
    // it carries.
    template <typename Signal>
    void watch(FrontendConnection* c, Signal signal, const char* name) {
        log_.watch(c, signal, name);
    }
    SignalLog log_;
    QHash<QByteArray, int> taken_;
};

}  // namespace

class TestFrontendAccountFlows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void signUpThenCertificatesFromThePasswordSession();
    // QtTest calls the slot with the _data suffix first and then runs the slot of the same name
    // once for each row.
    void certificateRequestsTheServerRefuses_data();
    void certificateRequestsTheServerRefuses();
    void passwordChange();
    void devicesListRenameAndRemove();
    void twoFactorSecretGuardsThePasswordLogin();
    void registerSessionOutlivesItsConnection();
    void registerSessionAnswers();
    void confirmedCodeGivesTheAccountsCard_data();
    void confirmedCodeGivesTheAccountsCard();

private:
    // A client logged in by password (state 5) as the login.
    std::unique_ptr<Client> passwordSession(const QString& login, const QString& password,
                                            quint64 deviceHash, const QByteArray& code = {});
    std::unique_ptr<Client> onlineSession(const QString& login, const DeviceKeys& keys,
                                          const QByteArray& name);

    // Created once in initTestCase() and kept for the whole run. Clients are local to the tests,
    // so they are gone before it is.
    std::unique_ptr<Standin> standin_;
};

void TestFrontendAccountFlows::initTestCase() {
    // Qt can pass a type through a queued connection only if it is registered, so this has to
    // happen before a client reports a made certificate.
    qRegisterMetaType<CertMakeResultParams>();
    standin_ = std::make_unique<Standin>();
    // A failure here makes QtTest skip the test functions, which could not reach a server anyway.
    QVERIFY(standin_->isListening());
}

void TestFrontendAccountFlows::init() {
    // Tests count received frames, for example exactly one 0x08B7 after a code is sent again, so
    // frames of earlier tests must not be in the log.
    standin_->server.clearLog();
    // Resets what registerSessionAnswers() changes. A failed check leaves a test at once, so the
    // reset belongs here and not at the end of that test.
    standin_->control().setNewUserResult(0);
    // registerSessionOutlivesItsConnection() expects to read exactly these two numbers back from
    // the server's answer, so change them together.
    standin_->control().setRegisterSessionTimes(180, 900);
}

// Returns a client whether the login succeeded, was refused or timed out, and never null. A caller
// must check either the connection state or the "loginError" entries before using it.
std::unique_ptr<Client> TestFrontendAccountFlows::passwordSession(const QString& login,
                                                                  const QString& password,
                                                                  quint64 deviceHash,
                                                                  const QByteArray& code) {
    auto client = std::make_unique<Client>();
    Client* c = client.get();
    // Captures by value, so the lambda has its own copies of the login data and the raw client
    // pointer, whenever it runs.
    c->run([=] {
        // The login data goes in before connecting because nothing sends a login afterwards: the
        // connection logs in by itself with what was prepared.
        c->connection->prepareForPasswordLogin(deviceHash, "Password Device", "unique",
                                               "Test OS", login.toUtf8(), passwordHash(password),
                                               code);
        c->connection->connectToServer();
    });
    // The callers check which of the two came.
    (void)QTest::qWaitFor([c] { return c->log.count("loginError") > 0 ||
                                 c->connectionState() == ConnState::LoggedInByPassword; },
                    15000);
    return client;
}

// The counterpart for a login with a device certificate. As with passwordSession(), the client
// comes back in any case, so a test can also look at how a login was refused.
std::unique_ptr<Client> TestFrontendAccountFlows::onlineSession(const QString& login,
                                                                const DeviceKeys& keys,
                                                                const QByteArray& name) {
    auto client = std::make_unique<Client>();
    client->loginByCertificate(login, keys, name);
    Client* c = client.get();
    // The callers check which of the two came.
    (void)QTest::qWaitFor([c] { return c->log.count("loginError") > 0 ||
                                 c->connectionState() == ConnState::LoggedInByCertificate; },
                    15000);
    return client;
}

// Follows one account through three connections: an encrypted one that signs up, a password
// session that obtains the certificates, and a login with the issued certificate. Each stage uses
// only what the one before it produced.
void TestFrontendAccountFlows::signUpThenCertificatesFromThePasswordSession() {
    const QString login = QStringLiteral("Nora.Fresh");
    const QString password = QStringLiteral("first words");
    // The top hex digit is 0 on purpose of the check below: written without padding, the hash has
    // 15 digits and not 16.
    const quint64 deviceHash = 0x0abcdef012345678ULL;
    {
        Client signUp;
        signUp.connectOnly();
        QVERIFY(signUp.waitForConnectionState(ConnState::Encrypted));
        AccountResults results(signUp.connection.get());
        FrontendConnection* c = signUp.connection.get();
        // The availability check sends only the hash of the login, while the sign-up below sends
        // the lower-cased login itself. The two refer to the same account because loginHashOf()
        // folds the case too.
        signUp.run([&] { c->sendCheckLoginV2(1, loginHashOf(login)); });
        QCOMPARE(results.next("check"), (QVariantList{1ULL, 2ULL}));  // free
        signUp.run([&] {
            c->sendNewUserLoginWithoutCaptcha(2, login.toLower().toUtf8(), passwordHash(password));
        });
        QCOMPARE(results.next("signUp"), (QVariantList{2ULL, 0ULL}));
    }

    // The end lies 17 seconds short of a whole number of days, so a validity counted in full days
    // would not match it by chance.
    const QDateTime notAfter = QDateTime::currentDateTimeUtc().addDays(40).addSecs(-17);
    standin_->control().setIssuedCertificatesNotAfter(notAfter);
    auto session = passwordSession(login, password, deviceHash);
    QCOMPARE(session->connectionState(), ConnState::LoggedInByPassword);
    AccountResults results(session->connection.get());
    FrontendConnection* c = session->connection.get();
    const Requests requests = makeRequests(deviceHash, "Nora's laptop");
    QVERIFY(!requests.loginRequest.isEmpty() && !requests.encryptionRequest.isEmpty());
    // Certificates take two steps: this request is answered with an id, and sendCertMake() then
    // exchanges the id for the certificates.
    session->run([&] { c->sendCertReq(3, requests.loginRequest, requests.encryptionRequest); });
    const QVariantList certReq = results.next("certReq");
    QCOMPARE(certReq.value(1).toULongLong(), 0ULL);
    const quint64 requestId = certReq.value(2).toULongLong();
    // This also catches a time-out: next() then returns an empty list, whose value(1) reads as 0
    // just like a success.
    QVERIFY(requestId != 0);
    session->run([&] { c->sendCertMake(4, requestId); });
    const QVariantList made = results.next("certMake");
    QCOMPARE(made.value(1).toULongLong(), 0ULL);
    const auto params = made.value(2).value<CertMakeResultParams>();
    QCOMPARE(params.loginCerts.size(), 1);
    QCOMPARE(params.encCerts.size(), 1);
    // init() does not touch this setting, so the test hands over an invalid date itself and the
    // chosen end does not stay in force for the tests after it.
    standin_->control().setIssuedCertificatesNotAfter(QDateTime());

    // The requests were made without the login, so a common name with its hash can only come from
    // the server. The 32 hash bytes give 64 hex digits.
    const QByteArray expectedCn = loginHashOf(login).toHex();
    QCOMPARE(expectedCn.size(), 64);
    QSet<quint64> serials;
    for (const QByteArray& pem : {params.loginCerts.first(), params.encCerts.first()}) {
        const std::shared_ptr<X509> cert = makeSharedX509(pem);
        QVERIFY(cert);
        QCOMPARE(getX509SubjectCN(cert.get()), expectedCn);
        // The serial number is the device hash in hex without leading zeros: 0x0abcdef012345678
        // loses its first 0. The next check shows that it still reads back as the full hash.
        QCOMPARE(getX509SubjectSerialNumber(cert.get()), QByteArray("abcdef012345678"));
        QCOMPARE(getDeviceIdFromX509(cert.get()), deviceHash);
        QCOMPARE(getX509SubjectDescription(cert.get()), QByteArray("Nora's laptop"));
        // 20 bytes is the length of a SHA-1 digest, the usual form of a subject key identifier.
        QCOMPARE(getX509SubjectKeyId(cert.get()).size(), 20);
        // A certificate stores whole seconds, so the milliseconds are taken off first: an end at
        // 10:00:05.250 is compared as 10:00:05.000.
        QCOMPARE(getX509NotAfter(cert.get()), notAfter.addMSecs(-notAfter.time().msec()));
        serials.insert(getX509SerialNumber(cert.get()));
    }
    // Equal serial numbers would fall together in the set and leave a size of 1.
    QCOMPARE(serials.size(), 2);
    // Each certificate holds its request's key: EC for the login, RSA for encryption.
    const std::shared_ptr<X509> loginCert = makeSharedX509(params.loginCerts.first());
    const std::shared_ptr<X509> encCert = makeSharedX509(params.encCerts.first());
    // X509_get0_pubkey() hands out a pointer owned by the certificate, so the key is not freed
    // here and is valid only while the shared pointer lives.
    QCOMPARE(EVP_PKEY_get_base_id(X509_get0_pubkey(loginCert.get())), EVP_PKEY_EC);
    QCOMPARE(EVP_PKEY_get_base_id(X509_get0_pubkey(encCert.get())), EVP_PKEY_RSA);

    // The issued login certificate and its key sign the device in.
    session.reset();
    // The private key never went to the server: it comes from the request made above and is joined
    // here with the certificate issued for it.
    DeviceKeys keys;
    keys.deviceHash = deviceHash;
    keys.privateKeyPem = requests.loginKey;
    keys.certificatePem = params.loginCerts.first();
    auto online = onlineSession(login, keys, "Nora's laptop");
    QCOMPARE(online->connectionState(), ConnState::LoggedInByCertificate);
}

void TestFrontendAccountFlows::certificateRequestsTheServerRefuses_data() {
    // Must equal the device hash the test itself logs in with. Otherwise every row would be
    // refused for the wrong device and the other reasons would go untested.
    const quint64 device = 0x5151;
    const Requests right = makeRequests(device, "Right");
    const Requests other = makeRequests(0x5152, "Other");
    QByteArray tampered = right.loginRequest;
    // Replaces the middle byte with 'A', or with 'B' if it already is 'A'. The byte is thus sure
    // to change while the length stays the same.
    tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';
    QTest::addColumn<QByteArray>("loginRequest");
    QTest::addColumn<QByteArray>("encryptionRequest");
    // Both requests are valid for this device, but the RSA one stands in the login's place and the
    // EC one in the encryption's.
    QTest::newRow("keys swapped") << right.encryptionRequest << right.loginRequest;
    QTest::newRow("another device's requests") << other.loginRequest << other.encryptionRequest;
    QTest::newRow("request damaged") << tampered << right.encryptionRequest;
    // The serial number 5151 is that of the right device, the key is an EC key and the signature
    // is good, so the common name is the one thing to refuse.
    QTest::newRow("common name not 1")
        << ecRequestWithSubject("2", "5151") << right.encryptionRequest;
    QTest::newRow("not a request") << QByteArray("hello") << right.encryptionRequest;
}

void TestFrontendAccountFlows::certificateRequestsTheServerRefuses() {
    QFETCH(QByteArray, loginRequest);
    QFETCH(QByteArray, encryptionRequest);
    const QString login = QStringLiteral("refused.requests");
    // This function runs once per row against the same server, so the account is created by the
    // first row and reused by the others.
    if (!standin_->control().hasAccount(login))
        QCOMPARE(standin_->control().createAccount(login, "pw"),
                 nuvaro::standin::ControlResult::Ok);
    auto session = passwordSession(login, "pw", 0x5151);
    QCOMPARE(session->connectionState(), ConnState::LoggedInByPassword);
    AccountResults results(session->connection.get());
    FrontendConnection* c = session->connection.get();
    session->run([&] { c->sendCertReq(9, loginRequest, encryptionRequest); });
    const QVariantList answer = results.next("certReq");
    // Any non-zero result passes, since the rows are refused for different reasons. A time-out
    // does not pass, because an empty list reads as 0 here.
    QVERIFY(answer.value(1).toULongLong() != 0);
    QCOMPARE(answer.value(2).toULongLong(), 0ULL);
    // A request id nobody was given issues nothing either.
    session->run([&] { c->sendCertMake(10, 77); });
    const QVariantList made = results.next("certMake");
    QVERIFY(made.value(1).toULongLong() != 0);
    QVERIFY(made.value(2).value<CertMakeResultParams>().loginCerts.isEmpty());
    // Asks the server as well as the client: the account has no certificate, neither from this row
    // nor from the rows before it.
    QVERIFY(standin_->control().certificates(login).isEmpty());
}

void TestFrontendAccountFlows::passwordChange() {
    const QString login = QStringLiteral("pat");
    QCOMPARE(standin_->control().createAccount(login, "old pass"),
             nuvaro::standin::ControlResult::Ok);
    {
        // The refused change comes first. That the second one works on the same connection shows
        // that a wrong old password neither ends the session nor alters the stored password.
        auto session = passwordSession(login, "old pass", 0x77);
        QCOMPARE(session->connectionState(), ConnState::LoggedInByPassword);
        AccountResults results(session->connection.get());
        FrontendConnection* c = session->connection.get();
        session->run([&] {
            c->sendChangeLoginPassword(1, passwordHash("not it"), passwordHash("new pass"));
        });
        QCOMPARE(results.next("password"), (QVariantList{1ULL, kWrongOldPassword}));
        session->run([&] {
            c->sendChangeLoginPassword(2, passwordHash("old pass"), passwordHash("new pass"));
        });
        QCOMPARE(results.next("password"), (QVariantList{2ULL, 0ULL}));
    }
    // Both logins use the same device hash, so the password is the only difference between the
    // refused login and the accepted one.
    auto old = passwordSession(login, "old pass", 0x77);
    QCOMPARE(old->log.firstArgs("loginError"), (QList<qint64>{qint64(kBadPassword)}));
    auto renewed = passwordSession(login, "new pass", 0x77);
    QCOMPARE(renewed->connectionState(), ConnState::LoggedInByPassword);
}

void TestFrontendAccountFlows::devicesListRenameAndRemove() {
    const QString login = QStringLiteral("devi");
    QCOMPARE(standin_->control().createAccount(login, "pw"), nuvaro::standin::ControlResult::Ok);
    const DeviceKeys laptop = standin_->issueDevice(login, 0xA1, "Laptop");
    const DeviceKeys desk = standin_->issueDevice(login, 0xB2, "Desk");
    auto a = onlineSession(login, laptop, "Laptop");
    auto b = onlineSession(login, desk, "Desk");
    QCOMPARE(a->connectionState(), ConnState::LoggedInByCertificate);
    QCOMPARE(b->connectionState(), ConnState::LoggedInByCertificate);
    AccountResults ra(a->connection.get());
    AccountResults rb(b->connection.get());
    FrontendConnection* ca = a->connection.get();
    FrontendConnection* cb = b->connection.get();

    // Turns an answer into a map from device hash to name, so the order of the server's list does
    // not matter. Two entries with the same hash would count as one, and a timed-out answer gives
    // an empty map.
    const auto namesOf = [](const QVariantList& answer) {
        QMap<qint64, QByteArray> names;
        for (const DeviceInfo& info : answer.value(2).value<QList<DeviceInfo>>())
            names.insert(info.deviceHash, info.name);
        return names;
    };
    const QMap<qint64, QByteArray> both{{0xA1, "Laptop"}, {0xB2, "Desk"}};
    a->run([&] { ca->sendGetDeviceList(1); });
    const QVariantList listA = ra.next("devices");
    QCOMPARE(listA.value(1).toULongLong(), 0ULL);
    QCOMPARE(namesOf(listA), both);
    for (const DeviceInfo& info : listA.value(2).value<QList<DeviceInfo>>()) {
        QCOMPARE(info.ip, QByteArray("127.0.0.1"));
        QCOMPARE(info.os, qint8(1));
        QVERIFY(info.registered.isValid());
    }
    b->run([&] { cb->sendGetDeviceList(2); });
    QCOMPARE(namesOf(rb.next("devices")), both);

    // Device A renames itself, but the new name is read through device B, which can know it only
    // from the server.
    a->run([&] { ca->sendUpdateCurrentDeviceName(3, "Laptop, renamed"); });
    QCOMPARE(ra.next("renamed"), (QVariantList{3ULL, 0ULL}));
    b->run([&] { cb->sendGetDeviceList(4); });
    QCOMPARE(namesOf(rb.next("devices")).value(0xA1), QByteArray("Laptop, renamed"));

    // No device 0xC3 was issued for this account. The opaque is the second argument of the call
    // but comes first in the result.
    a->run([&] { ca->sendRemoveDevice(0xC3, 5); });
    QCOMPARE(ra.next("removed"), (QVariantList{5ULL, kUnknownDevice, 1}));
    a->run([&] { ca->sendRemoveDevice(0xB2, 6); });
    QCOMPARE(ra.next("removed"), (QVariantList{6ULL, 0ULL, 1}));
    a->run([&] { ca->sendGetDeviceList(7); });
    QCOMPARE(namesOf(ra.next("devices")).keys(), (QList<qint64>{0xA1}));

    // The removed device is signed out at once: its session ends, and the login it makes again
    // by itself is told that the device was deleted. The device that removed it stays online.
    QTRY_COMPARE_WITH_TIMEOUT(b->log.count("deviceDeleted"), 1, 20000);
    // Comparing the whole list also fixes its length: up to here the removed device has seen
    // exactly one login error.
    QCOMPARE(b->log.firstArgs("loginError"), (QList<qint64>{qint64(kDeviceDeleted)}));
    QCOMPARE(a->connectionState(), ConnState::LoggedInByCertificate);
    // So is any later login of it.
    b.reset();
    // The keys and certificate are the ones that worked before the removal, so the refusal comes
    // from the device being deleted and not from the credentials.
    auto again = onlineSession(login, desk, "Desk");
    QCOMPARE(again->log.firstArgs("loginError"), (QList<qint64>{qint64(kDeviceDeleted)}));
    QTRY_COMPARE(again->log.count("deviceDeleted"), 1);
}

void TestFrontendAccountFlows::twoFactorSecretGuardsThePasswordLogin() {
    const QString login = QStringLiteral("tess");
    QCOMPARE(standin_->control().createAccount(login, "pw"), nuvaro::standin::ControlResult::Ok);
    const DeviceKeys keys = standin_->issueDevice(login, 0x2F, "Phone");
    const QByteArray secret = getNewBase32EncodedKey();
    // Base32 holds five bits per character, so 26 characters without padding carry a key of 16
    // bytes.
    QCOMPARE(secret.size(), 26);
    {
        auto online = onlineSession(login, keys, "Phone");
        QCOMPARE(online->connectionState(), ConnState::LoggedInByCertificate);
        AccountResults results(online->connection.get());
        FrontendConnection* c = online->connection.get();
        online->run([&] { c->sendIsTwoFAEnabled(1); });
        QCOMPARE(results.next("is2FA"), (QVariantList{1ULL, 0ULL, false}));
        const QByteArray code = sixDigits(getValidationCodeForKeyAndTimeslot(secret, 0));
        // A new secret is sent with a code made from it. The last argument is for a code of the
        // secret already in force, and it is empty because the account has none yet.
        online->run([&] { c->sendSetAccount2FAKey(2, secret, code, ""); });
        QCOMPARE(results.next("set2FA"), (QVariantList{2ULL, 0ULL}));
        online->run([&] { c->sendIsTwoFAEnabled(3); });
        QCOMPARE(results.next("is2FA"), (QVariantList{3ULL, 0ULL, true}));
        // Switching off needs a code of the secret in force.
        online->run([&] { c->sendSetAccount2FAKey(4, "", "", wrongCode(secret)); });
        QCOMPARE(results.next("set2FA"), (QVariantList{4ULL, kOldKeyCodeMismatch}));
    }
    // The refused attempt to switch off must leave the secret in place, as the logins below depend
    // on it.
    QCOMPARE(standin_->control().twoFactorSecret(login), secret);

    // Three logins with the same password and device but no code, a wrong one and the right one.
    // Only the code can explain the three different outcomes.
    auto noCode = passwordSession(login, "pw", 0x2F);
    QCOMPARE(noCode->log.firstArgs("loginError"), (QList<qint64>{qint64(kTwoFactorCodeNeeded)}));
    auto wrong = passwordSession(login, "pw", 0x2F, wrongCode(secret));
    QCOMPARE(wrong->log.firstArgs("loginError"), (QList<qint64>{qint64(kTwoFactorCodeWrong)}));
    // The code is computed again just before its use, because the one from the start of the test
    // may belong to a time slot that has passed.
    auto right = passwordSession(login, "pw", 0x2F,
                                 sixDigits(getValidationCodeForKeyAndTimeslot(secret, 0)));
    QCOMPARE(right->connectionState(), ConnState::LoggedInByPassword);
}

// Opens a registration on one connection and finishes it on another. The session id is all that
// the second connection gets from the first.
void TestFrontendAccountFlows::registerSessionOutlivesItsConnection() {
    const QString mail = QStringLiteral("Reg@Example.org");
    const QString password = QStringLiteral("temporary");
    QByteArray sessionId;
    {
        Client first;
        first.connectOnly();
        QVERIFY(first.waitForConnectionState(ConnState::Encrypted));
        AccountResults results(first.connection.get());
        FrontendConnection* c = first.connection.get();
        first.run([&] {
            // The mail address goes with login type 5, while the tests with phone numbers pass 4.
            c->sendNewUserV2(1, mail.toUtf8(), passwordHash(password),
                             FrontendConnectionInterface::NewLoginType(5));
        });
        const QVariantList opened = results.next("newUser");
        QCOMPARE(opened.value(1).toULongLong(), 0ULL);
        // This and the 900 below are the two times that init() sets on the control.
        QCOMPARE(opened.value(3).toInt(), 180);
        QCOMPARE(opened.value(5).toInt(), 900);
        sessionId = opened.value(4).toByteArray();
        QVERIFY(!sessionId.isEmpty());
    }
    // Opening a session only reserves the registration: the account comes into being when the code
    // is confirmed.
    QVERIFY(!standin_->control().hasAccount(mail));
    const QByteArray firstCode = standin_->control().registrationCode(mail);
    QCOMPARE(firstCode.size(), 6);

    Client second;
    second.connectOnly();
    QVERIFY(second.waitForConnectionState(ConnState::Encrypted));
    AccountResults results(second.connection.get());
    FrontendConnection* c = second.connection.get();
    second.run([&] { c->sendContinueSessionV2(2, sessionId); });
    QCOMPARE(results.next("continue"), (QVariantList{2ULL, 0ULL, 1}));
    // A new code replaces the first; the opaque is the one the watchdog gave.
    second.run([&] { c->sendRepeatCode(); });
    const QVariantList resent = results.next("resent");
    // sendRepeatCode() takes no opaque, so the test cannot know it beforehand. It reads the value
    // from the signal and compares it with the start of the frame the server received.
    QVERIFY(resent.value(0).toULongLong() != 0);
    QCOMPARE(resent.value(1).toLongLong(), 0LL);
    QCOMPARE(standin_->received(0x08B7).size(), 1);
    QCOMPARE(opaqueOf(standin_->received(0x08B7).first().payload), resent.value(0).toULongLong());
    // Has to be read after the repeat, since the code fetched before it is no longer the valid
    // one.
    const QByteArray code = standin_->control().registrationCode(mail);
    // Sends "000000" unless that happens to be the real code, in which case "000001" is the wrong
    // one.
    second.run([&] { c->sendNewUserVerify(3, code == "000000" ? "000001" : "000000"); });
    QCOMPARE(results.next("verify").mid(0, 2), (QVariantList{3ULL, kWrongConfirmationCode}));
    // The right code is accepted on the same session, so one wrong attempt has not closed it.
    second.run([&] { c->sendNewUserVerify(4, code); });
    QCOMPARE(results.next("verify"), (QVariantList{4ULL, 0ULL, QByteArray(), QByteArray("")}));
    QVERIFY(standin_->control().hasAccount(mail));
    // The session is closed once used.
    second.run([&] { c->sendContinueSessionV2(5, sessionId); });
    QVERIFY(results.next("continue").value(1).toULongLong() != 0);

    // The password is the one sent with the first request, on the connection that was closed
    // before the code was confirmed.
    auto login = passwordSession(mail, password, 0x99);
    QCOMPARE(login->connectionState(), ConnState::LoggedInByPassword);
}

void TestFrontendAccountFlows::registerSessionAnswers() {
    Client client;
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    AccountResults results(client.connection.get());
    FrontendConnection* c = client.connection.get();
    // Sends one request and waits for its answer. Each call takes the next "newUser" result, so
    // the calls must not overlap.
    const auto newUser = [&](quint64 opaque, const QByteArray& credential) {
        client.run([&] {
            c->sendNewUserV2(opaque, credential, passwordHash("x"),
                             FrontendConnectionInterface::NewLoginType(4));
        });
        return results.next("newUser");
    };

    // The control decides the answer.
    standin_->control().setNewUserResult(0x4000000600000099ULL);
    // The result set on the control comes back unchanged, together with the opaque of the request.
    QCOMPARE(newUser(1, "+41790000001").mid(0, 2), (QVariantList{1ULL, 0x4000000600000099ULL}));
    standin_->control().setNewUserResult(0);

    // An expired session can be neither continued nor verified.
    standin_->control().setRegisterSessionTimes(180, 0);
    // With the second time at 0 in place of 900, the session is opened successfully but has
    // already run out when it is used.
    const QVariantList opened = newUser(2, "+41790000002");
    QCOMPARE(opened.value(1).toULongLong(), 0ULL);
    client.run([&] { c->sendContinueSessionV2(3, opened.value(4).toByteArray()); });
    QCOMPARE(results.next("continue"), (QVariantList{3ULL, kRegisterSessionExpired, 0}));
    // The answer is the expiry and not the wrong-code result, so it does not matter whether this
    // code is the right one.
    client.run([&] { c->sendNewUserVerify(4, "123456"); });
    QCOMPARE(results.next("verify").mid(0, 2), (QVariantList{4ULL, kRegisterSessionExpired}));
    QVERIFY(!standin_->control().hasAccount("+41790000002"));
}

void TestFrontendAccountFlows::confirmedCodeGivesTheAccountsCard_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QByteArray>("published");
    QTest::addColumn<QByteArray>("expected");

    // No card is published and the test creates no account for this number, so the confirmed code
    // must bring back an empty card.
    QTest::newRow("new number") << "+41790000011" << QByteArray() << QByteArray();
    // The number's first device set its name; a second device signing in with the number
    // learns it instead of being asked for one.
    QTest::newRow("card published by a device")
        << "+41790000012" << QByteArray("BEGIN:VCARD\nFN:Zoe\nEND:VCARD")
        << QByteArray("BEGIN:VCARD\nFN:Zoe\nEND:VCARD");
}

void TestFrontendAccountFlows::confirmedCodeGivesTheAccountsCard() {
    QFETCH(QString, phone);
    QFETCH(QByteArray, published);
    QFETCH(QByteArray, expected);
    // Only a row with a card needs an account beforehand. For the other row, confirming the code
    // is the first the server hears of the number.
    if (!published.isEmpty()) {
        QCOMPARE(standin_->control().createAccount(phone, QStringLiteral("first")),
                 nuvaro::standin::ControlResult::Ok);
        // The card is stored under the hash of the login, so the phone number has to be written
        // exactly as in the request below.
        standin_->server.contacts().setOwnCard(loginHashOf(phone), {published, QByteArray()}, {});
    }
    Client client;
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    AccountResults results(client.connection.get());
    FrontendConnection* c = client.connection.get();
    client.run([&] {
        c->sendNewUserV2(1, phone.toUtf8(), passwordHash("temporary"),
                         FrontendConnectionInterface::NewLoginType(4));
    });
    QCOMPARE(results.next("newUser").value(1).toULongLong(), 0ULL);
    const QByteArray code = standin_->control().registrationCode(phone);
    client.run([&] { c->sendNewUserVerify(2, code); });
    const QVariantList verified = results.next("verify");
    QCOMPARE(verified.mid(0, 2), (QVariantList{2ULL, 0ULL}));
    // The fourth argument of the verify result is the card, which must arrive byte for byte as it
    // was published.
    QCOMPARE(verified.value(3).toByteArray(), expected);
}

// Runs the tests under a QCoreApplication, which gives the waits an event loop without a display.
// The moc file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestFrontendAccountFlows)
#include "tst_frontendaccountflows.moc"
