#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDataStream>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <memory>

#include "rawfrontendclient.h"
#include "residentpeak.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/multipart.h"
#include "standin/relay/callrelay.h"
#include "standin/standincontrol.h"
#include "testdevice.h"

using namespace nuvaro::standin;

namespace {

// The account is created with this clear text, but a password login has to carry its SHA-256.
const QByteArray kPassword = "secret";

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The smallest request that can be matched to its answer: eight bytes holding the number the
// answer repeats.
QByteArray opaquePayload(quint64 opaque) {
    return payloadOf([opaque](QDataStream& out) { out << opaque; });
}

// The fields from rootFlag on are sent only with an accepted login. The -1 defaults therefore
// survive a refusal and tell "not sent" from a real 0.
struct LoginResultFields {
    quint64 opaque = 0;
    quint64 result = 0;
    QByteArray token;
    qint8 rootFlag = -1;
    QByteArray untrustedRoot;
    qint8 deviceCount = -1;
    qint64 serverTime = 0;
    bool complete = false;
};

// Decodes in the order of the wire, where two fields decide what follows: a non-zero result ends
// the payload after the token, and untrustedRoot is there only if rootFlag is not 0.
LoginResultFields readLoginResult(const QByteArray& payload) {
    LoginResultFields f;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_4);
    in >> f.opaque >> f.result >> f.token;
    if (f.result == 0) {
        QByteArray textMark;
        in >> f.rootFlag;
        if (f.rootFlag != 0) in >> f.untrustedRoot;
        in >> f.deviceCount >> f.serverTime >> textMark;
    }
    // Both halves matter: the status catches a payload that is too short, atEnd one with bytes
    // left over. A refusal with extra fields behind its token is thus incomplete too.
    f.complete = in.status() == QDataStream::Ok && in.atEnd();
    return f;
}

// Each value other than Ok names the one thing that is wrong in an otherwise valid certificate
// login, so the result code can be traced to that single cause.
enum class CertCase {
    Ok,
    SignatureOverOtherNonce,
    UnknownSerial,
    OtherDevice,
    Revoked,
    DeviceRemoved,
    Expired,
    UnknownLogin,
    KeyOfOtherDevice
};

// The threads the stand-in's log lines were written on, while installed.
class FrontLogThreads {
public:
    // While installed, the handler takes every Qt message of the process and passes none on to the
    // previous one, so no log output appears during that time.
    FrontLogThreads() { previous_ = qInstallMessageHandler(&FrontLogThreads::handler); }
    // The old handler comes back first, then the list is emptied, so that the next instance starts
    // with no threads of an earlier test.
    ~FrontLogThreads() {
        qInstallMessageHandler(previous_);
        QMutexLocker locker(&mutex());
        seen().clear();
    }
    // Returns a copy made under the lock, so the caller can walk it while other threads go on
    // logging.
    QList<QThread*> threads() const {
        QMutexLocker locker(&mutex());
        return seen();
    }

private:
    // Qt takes a plain function as message handler, with no object to reach, so the mutex and the
    // list are static and shared by all instances.
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QList<QThread*>& seen() {
        static QList<QThread*> t;
        return t;
    }
    // Qt calls this on the thread that writes the message, so currentThread() is the very fact to
    // record, and the mutex is needed because several threads may log at once.
    static void handler(QtMsgType, const QMessageLogContext& context, const QString&) {
        if (qstrcmp(context.category, "standin.front") != 0) return;
        QMutexLocker locker(&mutex());
        seen().append(QThread::currentThread());
    }

    QtMessageHandler previous_ = nullptr;
};

}  // namespace

// Lets QTest carry a CertCase in a data column; it must stand at global scope and before the first
// addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(CertCase)

class TestFrontendServer : public QObject {
    Q_OBJECT

private:
    // Shared by the test functions and data rows, so what a test changes beyond the settings
    // restored in init, it has to undo itself.
    std::unique_ptr<FrontendServer> server_;
    // Incremented before each use, so each test enrols a device id of its own, the first being
    // 0x1a2b01. Certificates and revocations of one test then do not touch another's device.
    quint64 nextDevice_ = 0x1a2b00;

    // Connects and, if nonce is given, waits for the nonce frame and unpacks it. Returns null if
    // either step fails. Without the argument it does not wait for a nonce, which is what a test
    // needs when the server has been told to send none.
    std::unique_ptr<RawFrontendClient> open(QByteArray* nonce = nullptr) {
        auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
        if (!client->connectTo(server_->port())) return nullptr;
        if (nonce) {
            RawFrame frame;
            if (!client->takeFrame(cmd::kNonce, &frame)) return nullptr;
            QDataStream in(frame.payload);
            in >> *nonce;
        }
        return client;
    }

    // Looks at one snapshot of the sessions. A state that is still to come needs QTRY_VERIFY
    // around the call, because the server changes its sessions on another thread.
    bool hasSession(const std::function<bool(const SessionInfo&)>& match) const {
        const QList<SessionInfo> sessions = server_->sessions();
        return std::any_of(sessions.cbegin(), sessions.cend(), match);
    }

    // For logins that sign nothing: the nonce is awaited and dropped. Once it has arrived the
    // server is known to have set up the session.
    std::unique_ptr<RawFrontendClient> openAfterNonce() {
        QByteArray nonce;
        return open(&nonce);
    }

    // Issues a certificate to the account for the device's own request and returns its serial, or
    // 0 if the control refuses, so callers can test the serial as a truth value.
    quint64 enrol(const TestDevice& device,
                  const QDateTime& notAfter = QDateTime::currentDateTimeUtc().addDays(30)) {
        const IssuedCertificate issued =
            server_->control().issueDeviceCertificate("alice", device.requestPem(), notAfter);
        return issued.result == ControlResult::Ok ? issued.serial : 0;
    }

    // A client logged in by certificate as the device, with the given flags.
    std::unique_ptr<RawFrontendClient> online(const TestDevice& device, quint64 serial,
                                              qint32 flags = 8, const QByteArray& name = "laptop") {
        // The signature is only good for the connection whose nonce it covers, so the nonce is
        // fetched and signed anew for each login.
        QByteArray nonce;
        auto client = open(&nonce);
        if (!client) return nullptr;
        client->sendFrame(cmd::kCertificateLogin,
                          certificateLoginPayload(loginHashOf("alice"), device.deviceHash(), name,
                                                  serial, device.sign(nonce), flags, {}));
        // Both answers to the login are taken here, so a test that goes on with this client starts
        // behind them. A refused login or a missing frame gives null.
        RawFrame result;
        if (!client->takeFrame(cmd::kLoginResult, &result) || resultOf(result.payload) != 0 ||
            !client->takeFrame(cmd::kContourInfo, &result))
            return nullptr;
        return client;
    }

    // The process's resident memory.
    static qint64 residentKiB() {
        // Reads a line such as "VmRSS:   20480 kB": the six characters of the label are cut off,
        // the rest is trimmed and its first word, 20480, is the value. Gives -1 where the file or
        // the line does not exist, which callers must rule out before they use it as a baseline.
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
        return -1;
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<FrontendServer>();
        QVERIFY2(server_->listen(), qPrintable(server_->errorString()));
        QVERIFY(server_->port() != 0);
        // The name has a capital here while the tests log in as "alice" or "ALICE", so every
        // accepted login also shows that case does not count.
        QCOMPARE(server_->control().createAccount("Alice", kPassword), ControlResult::Ok);
    }

    // QTest calls this before each test function and each data row. Frame plans, a forced login
    // result, a withheld nonce or a short timeout set by one test would otherwise change the
    // answers in the next. Client settings and the tester mark are not covered.
    void init() {
        server_->clearFramePlans();
        server_->clearForcedLoginResult();
        server_->setSendNonce(true);
        server_->setWriteChunking(0);
        server_->setPreemptedCloseDelay(3000);
        server_->setIdleTimeout(25000);
    }

    void nonceStartsEverySession() {
        QByteArray first, second;
        // Both connections are open at the same time, so the nonces belong to two live sessions
        // and must differ for a signature to fit only one of them.
        auto a = open(&first);
        auto b = open(&second);
        QVERIFY(a && b);
        QCOMPARE(a->frames().first().command, cmd::kNonce);
        QCOMPARE(first.size(), 32);
        QVERIFY(first != second);
    }

    void withheldNonce() {
        server_->setSendNonce(false);
        // Called without a nonce argument, since open would otherwise wait out its timeout and
        // return null.
        auto client = open();
        QVERIFY(client);
        client->sendFrame(cmd::kKeepAlive, {});
        RawFrame answer;
        QVERIFY(client->takeFrame(cmd::kKeepAliveAnswer, &answer));
        // The keep-alive answer is the first frame the session ever sent.
        QCOMPARE(client->frames().size(), 1);
    }

    void passwordLogin_data() {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<int>("apiVersion");
        QTest::addColumn<qint64>("forced");  // -1: none
        QTest::addColumn<quint64>("expected");
        const QByteArray good = sha256(kPassword);
        QTest::newRow("accepted, login in other case")
            << "ALICE" << good << 18 << qint64(-1) << result::kOk;
        // The hash of "Secret" has the right form but belongs to a password that differs in the
        // case of one letter.
        QTest::newRow("wrong password")
            << "alice" << sha256("Secret") << 18 << qint64(-1) << result::kBadPassword;
        QTest::newRow("clear-text password refused")
            << "alice" << kPassword << 18 << qint64(-1) << result::kBadPassword;
        QTest::newRow("unknown login") << "bob" << good << 18 << qint64(-1) << result::kNoSuchUser;
        // 17 is one below the version the other rows send, and the name and password are right, so
        // only the version can be the cause.
        QTest::newRow("old protocol")
            << "alice" << good << 17 << qint64(-1) << result::kClientVersionNotSupported;
        QTest::newRow("forced refusal")
            << "alice" << good << 18 << qint64(result::kBadPassword) << result::kBadPassword;
        // Neither the login nor the password would pass by itself; the forced result 0 alone makes
        // this a success, and it has to bring the full set of fields.
        QTest::newRow("forced acceptance")
            << "nobody" << QByteArray() << 18 << qint64(0) << result::kOk;
    }
    void passwordLogin() {
        QFETCH(QString, login);
        QFETCH(QByteArray, password);
        QFETCH(int, apiVersion);
        QFETCH(qint64, forced);
        QFETCH(quint64, expected);
        if (forced >= 0) server_->forceLoginResult(quint64(forced));

        auto client = openAfterNonce();
        QVERIFY(client);
        // Created before the login is sent, as a spy records only signals emitted during its
        // lifetime.
        QSignalSpy answered(server_.get(), &FrontendServer::loginAnswered);
        client->sendFrame(cmd::kPasswordLogin, passwordLoginPayload(loginHashOf(login), password,
                                                                    0x77, qint16(apiVersion)));
        RawFrame frame;
        QVERIFY(client->takeFrame(cmd::kLoginResult, &frame));
        const LoginResultFields result = readLoginResult(frame.payload);
        QCOMPARE(result.opaque, kLoginOpaque);
        QCOMPARE(result.result, expected);
        QVERIFY(result.complete);
        // The frame and the signal reach this thread by different ways, so having the frame does
        // not mean the signal has been delivered.
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(answered.first().at(1).toULongLong(), expected);
        if (expected != result::kOk) {
            QVERIFY(result.token.isEmpty());
            return;
        }
        QVERIFY(!result.token.isEmpty());
        // The intermediate that issues device certificates, in DER.
        QCOMPARE(result.rootFlag, qint8(1));
        // One side is DER and the other PEM, so the parsed certificates are compared and not their
        // bytes.
        QCOMPARE(QSslCertificate(result.untrustedRoot, QSsl::Der),
                 QSslCertificate(server_->control().intermediateCertificatePem()));
        // Two certificates that both failed to parse would compare equal, so the match above
        // counts only if this one is not null.
        QVERIFY(!QSslCertificate(result.untrustedRoot, QSsl::Der).isNull());
        // The time is in milliseconds since the epoch, and a minute either way is accepted.
        QVERIFY(qAbs(result.serverTime - QDateTime::currentMSecsSinceEpoch()) < 60000);
        RawFrame contour;
        QVERIFY(client->takeFrame(cmd::kContourInfo, &contour));
        QTRY_VERIFY(hasSession([](const SessionInfo& s) {
            return s.state == SessionInfo::State::LoggedInByPassword;
        }));
    }

    void contourInfoFollowsLogin() {
        const QMap<QString, QString> settings{{"upload_limit", "100"}, {"beta", "on"}};
        server_->setClientSettings(settings, 77);
        // The tester mark is what should turn up as contour 1 in the frame read below.
        QCOMPARE(server_->control().setTester("alice", true), ControlResult::Ok);
        auto client = openAfterNonce();
        QVERIFY(client);
        client->sendFrame(cmd::kPasswordLogin,
                          passwordLoginPayload(loginHashOf("alice"), sha256(kPassword), 0x77));
        RawFrame frame;
        QVERIFY(client->takeFrame(cmd::kContourInfo, &frame));
        QDataStream in(frame.payload);
        in.setVersion(QDataStream::Qt_5_4);
        quint8 contour = 0;
        QMap<QString, QString> received;
        quint64 hash = 0;
        in >> contour >> received >> hash;
        QVERIFY(in.status() == QDataStream::Ok && in.atEnd());
        QCOMPARE(contour, quint8(1));
        QCOMPARE(received, settings);
        QCOMPARE(hash, quint64(77));
        // init restores neither the tester mark nor the client settings, so both are put back here
        // for the tests that follow.
        QCOMPARE(server_->control().setTester("alice", false), ControlResult::Ok);
        server_->setClientSettings({}, 0);
    }

    void certificateLogin_data() {
        QTest::addColumn<CertCase>("kind");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("accepted") << CertCase::Ok << result::kOk;
        QTest::newRow("signature over another nonce")
            << CertCase::SignatureOverOtherNonce << result::kBadSignature;
        QTest::newRow("key of another device")
            << CertCase::KeyOfOtherDevice << result::kBadSignature;
        QTest::newRow("unknown serial") << CertCase::UnknownSerial << result::kCertificateNotFound;
        // An unknown serial, a foreign device, a revoked and an expired certificate share one
        // result code; only a removed device is told apart from them.
        QTest::newRow("device not the certificate's")
            << CertCase::OtherDevice << result::kCertificateNotFound;
        QTest::newRow("revoked") << CertCase::Revoked << result::kCertificateNotFound;
        QTest::newRow("expired") << CertCase::Expired << result::kCertificateNotFound;
        QTest::newRow("device removed") << CertCase::DeviceRemoved << result::kDeviceDeleted;
        QTest::newRow("unknown login") << CertCase::UnknownLogin << result::kNoSuchUser;
    }
    void certificateLogin() {
        QFETCH(CertCase, kind);
        QFETCH(quint64, expected);
        const TestDevice device(++nextDevice_, "laptop");
        // The expired case gets a certificate that ended a day ago, so enrolment succeeds and only
        // the later login can fail.
        const QDateTime notAfter = kind == CertCase::Expired
                                       ? QDateTime::currentDateTimeUtc().addDays(-1)
                                       : QDateTime::currentDateTimeUtc().addDays(30);
        quint64 serial = enrol(device, notAfter);
        QVERIFY(serial != 0);
        if (kind == CertCase::Revoked)
            QCOMPARE(server_->control().revokeCertificate(serial), ControlResult::Ok);
        if (kind == CertCase::DeviceRemoved)
            QCOMPARE(server_->control().removeDevice("alice", device.deviceHash()),
                     ControlResult::Ok);
        // Flips a single bit, 0x25 becoming 0x35 for example, after the certificate was issued, so
        // the login names a serial other than its own.
        if (kind == CertCase::UnknownSerial) serial ^= 0x10;

        QByteArray nonce;
        auto client = open(&nonce);
        QVERIFY(client);
        QByteArray signature = device.sign(nonce);
        // The right key over the wrong data; the next line does the reverse, the right nonce under
        // a key that was never enrolled. Both must end in the same result.
        if (kind == CertCase::SignatureOverOtherNonce) signature = device.sign(nonce + "x");
        if (kind == CertCase::KeyOfOtherDevice) signature = TestDevice(1, "other").sign(nonce);
        // The id one above has not been handed out yet, as nextDevice_ only grows, while serial
        // and signature still belong to the enrolled device.
        const quint64 loginDevice =
            kind == CertCase::OtherDevice ? device.deviceHash() + 1 : device.deviceHash();
        const QByteArray loginHash =
            loginHashOf(kind == CertCase::UnknownLogin ? "carol" : "alice");
        client->sendFrame(
            cmd::kCertificateLogin,
            certificateLoginPayload(loginHash, loginDevice, "laptop", serial, signature, 8, {}));
        RawFrame frame;
        QVERIFY(client->takeFrame(cmd::kLoginResult, &frame));
        const LoginResultFields result = readLoginResult(frame.payload);
        QCOMPARE(result.result, expected);
        QVERIFY(result.complete);
        if (expected == result::kOk) {
            QVERIFY(result.deviceCount >= 1);
            // The serial is matched as well as the state, because a session left by another row
            // could also be logged in by certificate.
            QTRY_VERIFY(hasSession([&](const SessionInfo& s) {
                return s.state == SessionInfo::State::LoggedInByCertificate &&
                       s.certificateSerial == serial;
            }));
        }
    }

    void certificateLoginAnswersCarriedCommands() {
        const TestDevice device(++nextDevice_, "laptop");
        const quint64 serial = enrol(device);
        QByteArray nonce;
        auto client = open(&nonce);
        QVERIFY(client && serial);
        // Clears what earlier tests left, so that the log checked below holds exactly the login
        // and its four carried commands.
        server_->clearLog();
        // The opaque values count up from 0x8000000000000001 in list order, which lets the log
        // check compute the value expected at each index.
        const QList<QPair<quint16, QByteArray>> carried = {
            {cmd::kGetOwnEncryptionCertsV4,
             payloadOf([](QDataStream& out) { out << quint64(0x8000000000000001) << quint64(5); })},
            {cmd::kGetModifiedChatsInfoV6, payloadOf([](QDataStream& out) {
                 out << quint64(0x8000000000000002) << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)
                     << qint32(1);
             })},
            {cmd::kGetContentCert, opaquePayload(0x8000000000000003)},
            {cmd::kGetChatsWithUnreadServiceMessages, opaquePayload(0x8000000000000004)},
        };
        client->sendFrame(
            cmd::kCertificateLogin,
            certificateLoginPayload(loginHashOf("alice"), device.deviceHash(), "laptop", serial,
                                    device.sign(nonce), 8, carried));
        // The order is compared only once this answer and the 0x886A one, the last two expected,
        // have been taken; by then the four before them are in frames() too.
        RawFrame certificate;
        QVERIFY(client->takeFrame(cmd::kGetContentCertResult, &certificate));
        RawFrame unreadServiceChats;
        QVERIFY(client->takeFrame(0x886A, &unreadServiceChats));
        QList<quint16> order;
        for (const RawFrame& f : client->frames()) order.append(f.command);
        // Own certificates and modified chats are answered in the order they were carried.
        QCOMPARE(order.mid(1),
                 (QList<quint16>{cmd::kLoginResult, cmd::kContourInfo, 0x8B4B, 0x8868,
                                 cmd::kGetContentCertResult, 0x886A}));
        RawFrame ownCerts;
        QVERIFY(client->takeFrame(0x8B4B, &ownCerts));
        {
            QDataStream own(ownCerts.payload);
            quint64 ownOpaque = 0, ownCode = 1;
            qint8 matches = 1;
            QList<QByteArray> certs;
            own >> ownOpaque >> ownCode >> matches >> certs;
            QCOMPARE(ownOpaque, quint64(0x8000000000000001));
            QCOMPARE(ownCode, result::kOk);
            QCOMPARE(matches, qint8(0));
            QVERIFY(!certs.isEmpty());
        }
        QCOMPARE(opaqueOf(unreadServiceChats.payload), quint64(0x8000000000000004));
        QDataStream in(certificate.payload);
        quint64 opaque = 0, code = 1;
        QByteArray pem;
        in >> opaque >> code >> pem;
        QCOMPARE(opaque, quint64(0x8000000000000003));
        QCOMPARE(code, result::kOk);
        QCOMPARE(pem, server_->control().contentCertificatePem());

        const QList<ReceivedCommand> log = server_->receivedCommands();
        QCOMPARE(log.size(), 5);
        QCOMPARE(log[0].command, cmd::kCertificateLogin);
        QVERIFY(!log[0].carried);
        QCOMPARE(log[0].opaque, kLoginOpaque);
        // Entry 0 is the login itself, so carried command i is entry i + 1: for i = 2 that is
        // log[3] with opaque 0x8000000000000003.
        for (int i = 0; i < carried.size(); ++i) {
            QCOMPARE(log[i + 1].command, carried[i].first);
            QVERIFY(log[i + 1].carried);
            QCOMPARE(log[i + 1].payload, carried[i].second);
            QCOMPARE(log[i + 1].opaque, quint64(0x8000000000000001) + quint64(i));
        }
        const QList<LoginRequest> logins = server_->logins();
        QCOMPARE(logins.last().internalAddress, QHostAddress(QStringLiteral("10.0.0.5")));
        QCOMPARE(logins.last().locale1, QByteArray("de"));
        QCOMPARE(logins.last().carriedCommands, carried);
    }

    void killPreviousPreemptsOlderSessions() {
        // Shortens the 3000 set by init, so the wait for the server to close the older sessions
        // stays brief.
        server_->setPreemptedCloseDelay(200);
        const TestDevice device(++nextDevice_, "laptop");
        const quint64 serial = enrol(device);
        auto first = online(device, serial, 8);
        auto second = online(device, serial, 8);
        QVERIFY(first && second);
        // A plain second login leaves the first alone.
        first->sendFrame(cmd::kKeepAlive, {});
        RawFrame frame;
        QVERIFY(first->takeFrame(cmd::kKeepAliveAnswer, &frame));
        // The keep-alive was answered after the second login had completed, so a notice caused by
        // that login would be expected among the frames by now.
        for (const RawFrame& f : first->frames()) QVERIFY(f.command != cmd::kConnectionPreempted);

        // Flags 9 instead of 8 is what makes this login push out the older ones. It also uses
        // another device name, so the notice can be seen to name the newcomer and not the session
        // being closed.
        auto third = online(device, serial, 9, "desktop");
        QVERIFY(third);
        for (RawFrontendClient* older : {first.get(), second.get()}) {
            QVERIFY(older->takeFrame(cmd::kConnectionPreempted, &frame));
            QDataStream in(frame.payload);
            QByteArray name;
            in >> name;
            QCOMPARE(name, QByteArray("desktop"));
            // The server closes a preempted session whose client stays.
            QVERIFY(older->waitForDisconnected());
        }
        QVERIFY(!third->isDisconnected());
    }

    void contentCertificateNeedsCertificateSession() {
        auto anonymous = openAfterNonce();
        QVERIFY(anonymous);
        // A request before login is not dropped but answered, with its opaque and a refusal, so a
        // client waiting for that number does not hang.
        anonymous->sendFrame(cmd::kGetContentCert, opaquePayload(77));
        RawFrame frame;
        QVERIFY(anonymous->takeFrame(cmd::kGetContentCertResult, &frame));
        QCOMPARE(opaqueOf(frame.payload), quint64(77));
        QCOMPARE(resultOf(frame.payload), result::kNotLoggedIn);

        const TestDevice device(++nextDevice_, "laptop");
        auto client = online(device, enrol(device));
        QVERIFY(client);
        client->sendFrame(cmd::kGetContentCert, opaquePayload(78));
        QVERIFY(client->takeFrame(cmd::kGetContentCertResult, &frame));
        QCOMPARE(opaqueOf(frame.payload), quint64(78));
        QCOMPARE(resultOf(frame.payload), result::kOk);
    }

    void framePlansRepeatAndReplaceOpaque() {
        const TestDevice device(++nextDevice_, "laptop");
        auto client = online(device, enrol(device));
        QVERIFY(client);
        // The plan is used up by a single answer. Request 5 therefore yields two frames that both
        // carry 0xDEAD, and request 6 one untouched frame: three in all, which is what the loop
        // takes.
        FramePlan plan;
        plan.repeat = 2;
        plan.opaque = 0xDEAD;
        plan.uses = 1;
        server_->setFramePlan(cmd::kGetContentCertResult, plan);
        client->sendFrame(cmd::kGetContentCert, opaquePayload(5));
        client->sendFrame(cmd::kGetContentCert, opaquePayload(6));
        RawFrame frame;
        QList<quint64> opaques;
        for (int i = 0; i < 3; ++i) {
            QVERIFY(client->takeFrame(cmd::kGetContentCertResult, &frame));
            opaques.append(opaqueOf(frame.payload));
        }
        QCOMPARE(opaques, (QList<quint64>{0xDEAD, 0xDEAD, 6}));
    }

    void framePlanDelayHoldsOnlyItsFrame() {
        const TestDevice device(++nextDevice_, "laptop");
        auto client = online(device, enrol(device));
        QVERIFY(client);
        FramePlan plan;
        plan.delayMs = 300;
        server_->setFramePlan(cmd::kGetContentCertResult, plan);
        client->sendFrame(cmd::kGetContentCert, opaquePayload(5));
        // Sent after the certificate request but not covered by the plan, so its answer has to
        // overtake the one held back for 300 ms.
        client->sendFrame(cmd::kKeepAlive, {});
        RawFrame frame;
        QVERIFY(client->takeFrame(cmd::kGetContentCertResult, &frame));
        // The delayed frame came last, so the keep-alive answer must be the one just before it.
        QCOMPARE(client->frames().at(client->frames().size() - 2).command, cmd::kKeepAliveAnswer);
    }

    void framePlanCutsAFrame_data() {
        // The action travels as an int because CutAction is not declared as a metatype here; the
        // test casts it back.
        QTest::addColumn<int>("action");
        QTest::newRow("abort") << int(FramePlan::CutAction::Abort);
        QTest::newRow("close") << int(FramePlan::CutAction::Close);
    }
    void framePlanCutsAFrame() {
        QFETCH(int, action);
        const TestDevice device(++nextDevice_, "laptop");
        auto client = online(device, enrol(device));
        QVERIFY(client);
        FramePlan plan;
        plan.cutAfter = 6;
        plan.cutAction = FramePlan::CutAction(action);
        server_->setFramePlan(cmd::kGetContentCertResult, plan);
        // online has already taken both login answers, so what arrives past this mark belongs to
        // the frame that is cut.
        const int before = client->received().size();
        client->sendFrame(cmd::kGetContentCert, opaquePayload(5));
        QVERIFY(client->waitForDisconnected());
        const QByteArray tail = client->received().mid(before);
        QCOMPARE(tail.size(), 6);
        QCOMPARE(tail.left(2), QByteArray::fromHex("8b5a"));
        RawFrame none;
        // Six bytes do not make a whole frame, so nothing may have been cut from them. The timeout
        // is 0 because the connection is gone and nothing more can come.
        QVERIFY(!client->takeFrame(cmd::kGetContentCertResult, &none, 0));
    }

    void byteByByteWritesKeepFrames() {
        server_->setWriteChunking(1, 1);
        QByteArray nonce;
        auto client = open(&nonce);
        QVERIFY(client);
        client->sendFrame(cmd::kPasswordLogin,
                          passwordLoginPayload(loginHashOf("alice"), sha256(kPassword), 0x77));
        RawFrame frame;
        // Twice the default timeout, since answers written in tiny pieces take longer to arrive.
        QVERIFY(client->takeFrame(cmd::kLoginResult, &frame, 10000));
        QVERIFY(readLoginResult(frame.payload).complete);
        QVERIFY(client->takeFrame(cmd::kContourInfo, &frame, 10000));
        QCOMPARE(nonce.size(), 32);
        // Pieces arrived apart, not as whole frames.
        QVERIFY2(client->reads() > client->frames().size() * 4,
                 qPrintable(QString::number(client->reads())));
    }

    void logRecordsEveryCommand() {
        server_->clearLog();
        QSignalSpy received(server_.get(), &FrontendServer::commandReceived);
        auto client = openAfterNonce();
        QVERIFY(client);
        // An unknown command is still logged in full: the first eight bytes are read as its
        // opaque, 0x42, and the payload keeps them together with the tail.
        const QByteArray unknown = opaquePayload(0x42) + "tail";
        client->sendFrame(0x0777, unknown);
        client->sendFrame(cmd::kKeepAlive, {});
        QTRY_COMPARE(received.size(), 2);
        const ReceivedCommand first = received.at(0).at(0).value<ReceivedCommand>();
        QCOMPARE(first.command, quint16(0x0777));
        QVERIFY(first.hasOpaque);
        QCOMPARE(first.opaque, quint64(0x42));
        QCOMPARE(first.payload, unknown);
        const ReceivedCommand second = received.at(1).at(0).value<ReceivedCommand>();
        QCOMPARE(second.command, cmd::kKeepAlive);
        // The keep-alive has an empty payload, so there is nothing to read an opaque from, and the
        // log says so instead of reporting 0.
        QVERIFY(!second.hasOpaque);
        QCOMPARE(second.sessionId, first.sessionId);
        QCOMPARE(server_->receivedCommands(0x0777).size(), 1);
    }

    // What a connection that never logs in sends does not pile up in the server: commands past
    // a budget are not logged, and chunked data past a budget ends the session.
    void unauthenticatedConnectionIsBounded_data() {
        QTest::addColumn<bool>("chunked");
        QTest::newRow("commands") << false;
        QTest::newRow("chunked requests") << true;
    }
    void unauthenticatedConnectionIsBounded() {
        QFETCH(bool, chunked);
        // 512 MiB are sent against a bound of 16 MiB, so a server that kept even a thirty-second
        // part of the data would use up the bound.
        constexpr qint64 kSentBytes = 512ll * 1024 * 1024;
        constexpr qint64 kBoundKiB = 16 * 1024;
        server_->clearLog();
        auto client = openAfterNonce();
        QVERIFY(client);
        // Taken after the handshake and the nonce, so what the connection costs by itself is not
        // counted as growth.
        const qint64 baseline = residentKiB();
        QVERIFY(baseline > 0);
        qint64 peak = baseline;
        const QByteArray bytes(multipart::kChunkBytes, 'g');
        qint64 sent = 0;
        // Ends when everything is sent or the server hangs up; which of the two has to happen
        // depends on the row and is checked after the loop.
        for (quint64 n = 1; sent < kSentBytes && !client->isDisconnected(); ++n) {
            if (chunked) {
                Chunk chunk;
                chunk.opaque = n;
                chunk.part = 1;
                chunk.bytes = bytes;
                client->sendFrame(0x0B48, writeChunk(chunk));
            } else {
                client->sendFrame(0x0777, opaquePayload(n) + bytes);
            }
            sent += bytes.size();
            // This side holds little: what waits to be encrypted and what waits to be sent.
            QSslSocket& socket = client->socket();
            // Client and server share one process, so bytes queued on this side would count as the
            // server's memory. Sending pauses while more than 2 MiB wait, and goes on if a wait
            // fails or times out.
            while (socket.bytesToWrite() + socket.encryptedBytesToWrite() > 2 * 1024 * 1024 &&
                   socket.waitForBytesWritten(5000)) {
            }
            // Sampled on every 256th message only, as each sample opens and parses a file.
            if (n % 256 == 0) peak = qMax(peak, residentKiB());
        }
        if (!client->isDisconnected()) {
            // Answered after everything before it was read.
            client->sendFrame(cmd::kKeepAlive, {});
            RawFrame answer;
            (void)client->takeFrame(cmd::kKeepAliveAnswer, &answer, 30000);
        }
        // The answer above marks the point where the server has gone through all that was sent, so
        // this sample also covers whatever it had still been holding.
        peak = qMax(peak, residentKiB());
        QVERIFY2(peak - baseline < ResidentPeak::allowanceKiB(kBoundKiB),
                 qPrintable(QString::number(peak - baseline)));
        if (chunked) {
            QVERIFY(client->waitForDisconnected(10000));
            QVERIFY(sent < kSentBytes);
        } else {
            QVERIFY(!client->isDisconnected());
            QVERIFY(server_->receivedCommands(0x0777).size() < 64);
        }
        // With the client gone its session must go too, and the memory measured after that has to
        // lie within the same bound above the baseline.
        client.reset();
        QTRY_VERIFY(server_->sessions().isEmpty());
        QVERIFY2(residentKiB() - baseline < ResidentPeak::allowanceKiB(kBoundKiB),
                 qPrintable(QString::number(residentKiB() - baseline)));
    }

    void idleSessionsAreClosed() {
        server_->setIdleTimeout(400);
        QElapsedTimer clock;
        clock.start();
        auto quiet = openAfterNonce();
        auto talking = openAfterNonce();
        QVERIFY(quiet && talking);
        // Every byte a client sends starts its idle time anew.
        QTimer keepAlive;
        // The timer is declared after the clients and so destroyed before them, even when a failed
        // check returns early; the lambda cannot reach a client that no longer exists.
        connect(&keepAlive, &QTimer::timeout, [&] { talking->sendFrame(cmd::kKeepAlive, {}); });
        keepAlive.start(100);
        QVERIFY(quiet->waitForDisconnected(10000));
        // Allows the server's timer to fire up to a tenth early: 360 ms is the least accepted for
        // a timeout of 400.
        QVERIFY2(clock.elapsed() >= 400 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!talking->isDisconnected());
        RawFrame answer;
        QVERIFY(talking->takeFrame(cmd::kKeepAliveAnswer, &answer));
        keepAlive.stop();
        // Once its keep-alives stop, the second client is closed as well, which shows that only
        // its traffic had kept it open.
        QVERIFY(talking->waitForDisconnected(10000));
    }

    void listeningStopsAndResumesOnItsPort() {
        auto before = openAfterNonce();
        QVERIFY(before);
        // Remembered so that the resumed server can be held to the same port, which clients that
        // reconnect rely on.
        const quint16 port = server_->port();
        server_->stopListening();
        {
            RawFrontendClient refused(server_->rootCertificatePem());
            QVERIFY(!refused.connectTo(port, 2000));
        }
        // The open session goes on meanwhile.
        before->sendFrame(cmd::kKeepAlive, {});
        RawFrame answer;
        QVERIFY(before->takeFrame(cmd::kKeepAliveAnswer, &answer));

        QVERIFY2(server_->resumeListening(), qPrintable(server_->errorString()));
        QCOMPARE(server_->port(), port);
        QVERIFY(openAfterNonce());
    }

    void sessionDropsGracefullyOrWithAReset_data() {
        QTest::addColumn<bool>("reset");
        QTest::newRow("graceful") << false;
        QTest::newRow("reset") << true;
    }

    void sessionDropsGracefullyOrWithAReset() {
        QFETCH(bool, reset);
        // A plain socket: what the peer reads at the end tells a close from a reset.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server_->port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Sessions of earlier tests may still be listed, so their ids are noted before connecting;
        // the new session is the one whose id is not among them.
        const QList<quint64> known = [&] {
            QList<quint64> ids;
            for (const SessionInfo& info : server_->sessions()) ids << info.id;
            return ids;
        }();
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        quint64 id = 0;
        // The connection is accepted on the server's thread, so the lookup is repeated until a new
        // id shows up; 0 stands for none yet.
        QTRY_VERIFY([&] {
            for (const SessionInfo& info : server_->sessions())
                if (!known.contains(info.id)) id = info.id;
            return id != 0;
        }());
        if (reset)
            server_->resetSession(id);
        else
            server_->closeSession(id);

        // This socket never starts a TLS handshake, so the server has nothing to send it, and the
        // first thing to make it readable is the end of the connection.
        pollfd readable{fd, POLLIN, 0};
        QCOMPARE(::poll(&readable, 1, 5000), 1);
        char byte = 0;
        // recv returns 0 after an orderly close and -1 with ECONNRESET after a reset.
        const ssize_t n = ::recv(fd, &byte, 1, 0);
        // Saved at once, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (reset) {
            QCOMPARE(n, ssize_t(-1));
            QCOMPARE(error, ECONNRESET);
        } else {
            QCOMPARE(n, ssize_t(0));
        }
        QTRY_VERIFY(!hasSession([id](const SessionInfo& info) { return info.id == id; }));
    }

    void malformedLoginClosesOnlyThatSession() {
        auto bad = openAfterNonce();
        auto good = openAfterNonce();
        QVERIFY(bad && good);
        const QByteArray login =
            passwordLoginPayload(loginHashOf("alice"), sha256(kPassword), 0x77);
        // The frame itself is well formed, but its payload lacks the last byte, so the login
        // cannot be read to its end. The server has to close the connection, while the whole
        // payload sent on the other one still logs in.
        bad->sendFrame(cmd::kPasswordLogin, login.left(login.size() - 1));
        QVERIFY(bad->waitForDisconnected());
        good->sendFrame(cmd::kPasswordLogin, login);
        RawFrame frame;
        QVERIFY(good->takeFrame(cmd::kLoginResult, &frame));
        QCOMPARE(resultOf(frame.payload), result::kOk);
    }

    // A test harness tears its logging down on its own thread after the last test while the
    // server's thread still runs: the server's lines must not be written from that thread.
    void logLinesAreWrittenOnTheOwnersThread() {
        FrontLogThreads log;
        auto bad = openAfterNonce();
        QVERIFY(bad);
        // Three bytes are too few for a login, which makes the server drop the session and write a
        // log line about it.
        bad->sendFrame(cmd::kPasswordLogin, QByteArray(3, '\0'));
        QVERIFY(bad->waitForDisconnected());
        QTRY_VERIFY(!log.threads().isEmpty());
        // The server was created by initTestCase on this same thread, so the current thread is its
        // owner's.
        for (QThread* thread : log.threads()) QCOMPARE(thread, QThread::currentThread());
    }

    // OpenSSL frees what it keeps for a thread at the thread's very end, after its event loop;
    // a process that exits right after the server runs its own OpenSSL clean-up, which freed
    // the same again while the thread was still at it (a double free at exit). The server's
    // thread has ended entirely once the server is gone, its last work included.
    void theThreadHasEndedOnceTheServerIsGone() {
        // Static, so that the destructor running on the server's thread can set it without a
        // capture and without pointing into this function's stack.
        static std::atomic<bool> lastWorkDone{false};
        lastWorkDone = false;
        auto server = std::make_unique<FrontendServer>();
        QVERIFY(server->listen());
        // The thread's last work, made slow: it runs as the thread ends, after its event loop.
        QVERIFY(QMetaObject::invokeMethod(
            &server->relay(),
            [] {
                // A thread_local object is destroyed when its thread ends, so this destructor
                // stands for the clean-up a library does at that point.
                struct SlowEnd {
                    ~SlowEnd() {
                        QThread::msleep(200);
                        lastWorkDone = true;
                    }
                };
                // The object comes into being when this line runs on the relay's thread. The
                // blocking call makes sure of that before the server is destroyed.
                static thread_local SlowEnd slowEnd;
                (void)slowEnd;
            },
            Qt::BlockingQueuedConnection));
        // A destructor that did not wait for the thread's real end would return within the 200 ms
        // of sleep, and the flag would still be false.
        server.reset();
        QVERIFY(lastWorkDone);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestFrontendServer)
#include "tst_frontendserver.moc"
