#include <QTcpServer>
#include <QtTest>

#include "../network/networktestsupport.h"
#include "core/api/checkloginavailabletask.h"

using namespace nettest;
using CoreApi::CheckLoginResult;
using nuvaro::standin::FramePlan;

namespace {

const QString kTakenLogin = QStringLiteral("dora");
constexpr quint16 kCheckLoginV2 = 0x08C3;
constexpr quint16 kCheckLoginAnswer = 0x88B3;
constexpr quint16 kCertificateLogin = 0x084A;

QByteArray answer(quint64 opaque, quint64 result) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << opaque << result;
    return bytes;
}

// The opaque of a check as sent: it follows the client header (i32, i8, i8).
quint64 opaqueOf(const nuvaro::standin::ReceivedCommand& check) {
    QDataStream in(check.payload.mid(6, 8));
    quint64 opaque = 0;
    in >> opaque;
    return opaque;
}

// The task on this thread, its results in order.
struct Check {
    explicit Check(Client& client)
        : task(std::static_pointer_cast<FrontendConnectionInterface>(client.connection)) {
        task.setObjectName(QStringLiteral("_checkLogin"));
        QObject::connect(&task, &CheckLoginAvailableTask::finished, &task,
                         [this](CheckLoginResult r) { results.append(r); });
    }
    void start(const QString& login) { task.start(login, 0x5151, QStringLiteral("Desk"), "uniq"); }
    bool waitForResults(int n) {
        return QTest::qWaitFor([&] { return results.size() >= n; }, 15000);
    }

    CheckLoginAvailableTask task;
    QList<CheckLoginResult> results;
};

}  // namespace

class TestCheckLoginAvailableTask : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void takenAndFreeThenAgainAtOnce();
    void closesALoggedInSessionFirst();
    void answerOfAnotherRequestIsNotTaken();
    void secondStartWhileRunningIsTooOften();
    void mapsResultCodes_data();
    void mapsResultCodes();
    void unansweredCheckIsANetworkError();
    void pacesConnectsWhileTheServiceIsDown();
    void logsNoLogin();

private:
    std::unique_ptr<Standin> standin_;
};

void TestCheckLoginAvailableTask::initTestCase() {
    qRegisterMetaType<CheckLoginResult>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccountWithPasswordHash(kTakenLogin, passwordHash("pw")),
             nuvaro::standin::ControlResult::Ok);
}

void TestCheckLoginAvailableTask::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

void TestCheckLoginAvailableTask::takenAndFreeThenAgainAtOnce() {
    Client client;
    Check check(client);
    // From no session at all: the task connects, without a login, and sends once TLS is up.
    check.start(QStringLiteral("DoRa"));
    QVERIFY(check.waitForResults(1));
    QCOMPARE(check.results, QList<CheckLoginResult>{CheckLoginResult::Taken});
    QCOMPARE(client.connectionState(), ConnState::Encrypted);
    QVERIFY(standin_->received(kCertificateLogin).isEmpty());
    const auto first = standin_->received(kCheckLoginV2);
    QCOMPARE(first.size(), 1);
    // The hash of the lower-cased login, whatever the case typed.
    QCOMPARE(first.first().payload.mid(14 + 4),
             QCryptographicHash::hash("dora", QCryptographicHash::Sha256));

    // The session stays: the next check goes out on it at once.
    const int sessions = standin_->server.sessions().size();
    check.start(QStringLiteral("nobody.here"));
    QVERIFY(check.waitForResults(2));
    QCOMPARE(check.results.last(), CheckLoginResult::Free);
    const auto both = standin_->received(kCheckLoginV2);
    QCOMPARE(both.size(), 2);
    QCOMPARE(both.last().sessionId, first.first().sessionId);
    QCOMPARE(standin_->server.sessions().size(), sessions);
    QCOMPARE(check.task.isRunning(), false);
}

void TestCheckLoginAvailableTask::closesALoggedInSessionFirst() {
    Client client;
    const DeviceKeys keys = standin_->issueDevice(kTakenLogin, 0x7007);
    client.loginByCertificate(kTakenLogin, keys);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByCertificate));
    const auto logins = standin_->received(kCertificateLogin);
    QCOMPARE(logins.size(), 1);
    client.log.clear();

    Check check(client);
    check.start(QStringLiteral("fresh.name"));
    QVERIFY(check.waitForResults(1));
    QCOMPARE(check.results, QList<CheckLoginResult>{CheckLoginResult::Free});
    // Closed, reconnected without a login, and asked on the new session.
    const QList<QVariantList> states = client.log.of("connection");
    QVERIFY2(!states.isEmpty() && states.first().first().value<ConnState>() ==
                                      ConnState::Disconnected,
             "the certificate session is closed first");
    QCOMPARE(client.connectionState(), ConnState::Encrypted);
    QCOMPARE(standin_->received(kCertificateLogin).size(), 1);
    const auto sent = standin_->received(kCheckLoginV2);
    QCOMPARE(sent.size(), 1);
    QVERIFY(sent.first().sessionId != logins.first().sessionId);
}

void TestCheckLoginAvailableTask::answerOfAnotherRequestIsNotTaken() {
    Client client;
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    Check check(client);
    FrontendConnection* c = client.connection.get();
    // Another request's answer (a taken name) reaches the task's slot before its own (free).
    client.run([c] {
        c->sendCheckLoginV2(0x1111, QCryptographicHash::hash("dora", QCryptographicHash::Sha256));
    });
    check.start(QStringLiteral("still.free"));
    QVERIFY(check.waitForResults(1));
    QCOMPARE(check.results, QList<CheckLoginResult>{CheckLoginResult::Free});
    QCOMPARE(standin_->received(kCheckLoginV2).size(), 2);
}

void TestCheckLoginAvailableTask::secondStartWhileRunningIsTooOften() {
    Client client;
    Check check(client);
    check.start(kTakenLogin);
    check.start(QStringLiteral("other.name"));
    // Refused inside the call; the first check goes on.
    QCOMPARE(check.results, QList<CheckLoginResult>{CheckLoginResult::TooOftenError});
    QVERIFY(check.waitForResults(2));
    QCOMPARE(check.results.last(), CheckLoginResult::Taken);
    QTest::qWait(200);
    QCOMPARE(check.results.size(), 2);
    QCOMPARE(standin_->received(kCheckLoginV2).size(), 1);
}

void TestCheckLoginAvailableTask::mapsResultCodes_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<CheckLoginResult>("result");
    QTest::newRow("success is no answer") << quint64(0) << CheckLoginResult::UnknownError;
    QTest::newRow("taken") << quint64(1) << CheckLoginResult::Taken;
    QTest::newRow("free") << quint64(2) << CheckLoginResult::Free;
    QTest::newRow("server error") << quint64(0x4000000200000020) << CheckLoginResult::UnknownError;
    QTest::newRow("cancelled") << kResultCancelled << CheckLoginResult::NetworkError;
    QTest::newRow("not online") << kResultNotOnline << CheckLoginResult::NetworkError;
    QTest::newRow("not started") << kResultNotStarted << CheckLoginResult::UnknownError;
}

void TestCheckLoginAvailableTask::mapsResultCodes() {
    QFETCH(quint64, code);
    QFETCH(CheckLoginResult, result);
    Client client;
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    standin_->withholdNext(kCheckLoginAnswer);

    Check check(client);
    check.start(QStringLiteral("some.name"));
    QVERIFY(standin_->waitWithheld(kCheckLoginAnswer));
    QCOMPARE(standin_->received(kCheckLoginV2).size(), 1);
    const auto sent = standin_->received(kCheckLoginV2).first();
    standin_->server.pushFrame(sent.sessionId, kCheckLoginAnswer, answer(opaqueOf(sent), code));
    QVERIFY(check.waitForResults(1));
    QCOMPARE(check.results, QList<CheckLoginResult>{result});
}

void TestCheckLoginAvailableTask::unansweredCheckIsANetworkError() {
    Client client(300);
    FramePlan withheld;
    withheld.repeat = 0;
    standin_->server.setFramePlan(kCheckLoginAnswer, withheld);
    Check check(client);
    check.start(QStringLiteral("slow.name"));
    QVERIFY(check.waitForResults(1));
    QCOMPARE(check.results, QList<CheckLoginResult>{CheckLoginResult::NetworkError});
}

// A name typed while the service is away: every connect is refused at once, and the task must not
// answer each refusal with a new connect of its own.
void TestCheckLoginAvailableTask::pacesConnectsWhileTheServiceIsDown() {
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
    const QByteArray standinPort = qgetenv("NUVARO_TEST_FORCE_TEST_PORT");
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", QByteArray::number(closed.serverPort()));
    closed.close();
    Client client;
    qputenv("NUVARO_TEST_FORCE_TEST_PORT", standinPort);
    const auto attempts = [&client] {
        return client.log.of("connection").count(
            QVariantList{QVariant::fromValue(ConnState::Connecting)});
    };
    Check check(client);
    check.start(QStringLiteral("offline.name"));
    // About one connect a second, as the connection itself reconnects; a refused connect answered
    // by a new one at once makes thousands.
    QTest::qWait(2500);
    const int early = attempts();
    QVERIFY2(early >= 1 && early <= 7, qPrintable(QStringLiteral("%1 connects").arg(early)));
    // And it keeps trying, with no answer meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(attempts() > early, 10000);
    QVERIFY(check.results.isEmpty());
}

void TestCheckLoginAvailableTask::logsNoLogin() {
    storagetest::LogCapture log;
    Client client;
    Check check(client);
    const QString login = QStringLiteral("Very.Private.Name");
    check.start(login);
    QVERIFY(check.waitForResults(1));
    const QByteArray hash = QCryptographicHash::hash(login.toLower().toUtf8(),
                                                     QCryptographicHash::Sha256);
    QVERIFY(log.contains(QStringLiteral("CheckLoginAvailableTask::start login: ") +
                         QString::fromLatin1(hash.toHex().left(8))));
    for (const QString& line : log.lines()) {
        if (line.startsWith(QLatin1String("c.accnt.md"))) {
            QVERIFY2(!line.contains(QLatin1String("private"), Qt::CaseInsensitive), qPrintable(line));
            QVERIFY2(!line.contains(QString::fromLatin1(hash.toHex())), qPrintable(line));
        }
    }
}

QTEST_GUILESS_MAIN(TestCheckLoginAvailableTask)
#include "tst_checkloginavailabletask.moc"
