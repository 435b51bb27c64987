// The stand-in's account requests on the wire: which sessions may send them, what the readers
// take, the two-factor codes, the horizons and the service token.

#include <QDataStream>
#include <QRandomGenerator>
#include <QTest>
#include <functional>
#include <memory>

#include "rawfrontendclient.h"
#include "standin/accountpayloads.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/messageservice/messageservice.h"
#include "standin/messageservice/messagestore.h"
#include "standin/standincontrol.h"
#include "testdevice.h"

using namespace nuvaro::standin;

namespace {

const QByteArray kPassword = "secret";

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

using Reader = std::function<bool(const QByteArray&)>;

// Every reader with a payload as a client writes it.
QList<QPair<QByteArray, QPair<Reader, QByteArray>>> readersAndPayloads() {
    const QByteArray header = payloadOf([](QDataStream& out) {
        out << qint32(1234) << qint8(0) << qint8(1);
    });
    return {
        {"new user", {[](const QByteArray& p) { return bool(readNewUserV2(p)); },
                      header + payloadOf([](QDataStream& out) {
                          out << QByteArray("mail@example.org") << quint64(1) << qint32(5)
                              << QByteArray(32, 'p');
                      })}},
        {"opaque and bytes", {[](const QByteArray& p) { return bool(readOpaqueAndBytes(p)); },
                              payloadOf([](QDataStream& out) {
                                  out << quint64(2) << QByteArray("123456");
                              })}},
        {"continue session",
         {[](const QByteArray& p) { return bool(readContinueSessionV2(p)); },
          header + payloadOf([](QDataStream& out) { out << quint64(3) << QByteArray(16, 's'); })}},
        {"certificate requests",
         {[](const QByteArray& p) { return bool(readCertificateRequests(p)); },
          payloadOf([](QDataStream& out) {
              out << quint64(4) << QByteArray("enc req") << QByteArray("login req");
          })}},
        {"opaque and value", {[](const QByteArray& p) { return bool(readOpaqueAndValue(p)); },
                              payloadOf([](QDataStream& out) { out << quint64(5) << quint64(6); })}},
        {"password change", {[](const QByteArray& p) { return bool(readPasswordChange(p)); },
                             payloadOf([](QDataStream& out) {
                                 out << quint64(7) << QByteArray(32, 'o') << QByteArray(32, 'n');
                             })}},
        {"two-factor key", {[](const QByteArray& p) { return bool(readTwoFactorKey(p)); },
                            payloadOf([](QDataStream& out) {
                                out << quint64(8) << QByteArray(26, 'A') << QByteArray("123456")
                                    << QByteArray();
                            })}},
        {"horizons", {[](const QByteArray& p) {
                          const auto request = readMoveHorizons(p);
                          // No more entries than the payload could hold.
                          if (request && request->horizons.size() * 20 > p.size()) return false;
                          return bool(request);
                      },
                      payloadOf([](QDataStream& out) {
                          out << quint64(9) << qint32(2) << qint64(10) << qint64(11)
                              << QString("svc-1") << qint64(12) << qint64(13) << QString();
                      })}},
    };
}

}  // namespace

class TestStandinAccounts : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FrontendServer> server_;
    std::unique_ptr<TestDevice> device_;
    quint64 serial_ = 0;

    enum class Stage { Encrypted, Password, Certificate };

    std::unique_ptr<RawFrontendClient> session(Stage stage) {
        auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
        RawFrame frame;
        if (!client->connectTo(server_->port()) || !client->takeFrame(cmd::kNonce, &frame))
            return nullptr;
        if (stage == Stage::Encrypted) return client;
        QByteArray nonce;
        QDataStream in(frame.payload);
        in >> nonce;
        if (stage == Stage::Certificate)
            client->sendFrame(cmd::kCertificateLogin,
                              certificateLoginPayload(loginHashOf("alice"), device_->deviceHash(),
                                                      "laptop", serial_, device_->sign(nonce), 8,
                                                      {}));
        else
            client->sendFrame(cmd::kPasswordLogin,
                              passwordLoginPayload(loginHashOf("alice"), sha256(kPassword),
                                                   device_->deviceHash()));
        if (!client->takeFrame(cmd::kLoginResult, &frame) || resultOf(frame.payload) != 0)
            return nullptr;
        return client;
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<FrontendServer>();
        QVERIFY(server_->listen());
        QCOMPARE(server_->control().createAccount("alice", QString::fromUtf8(kPassword)),
                 ControlResult::Ok);
        device_ = std::make_unique<TestDevice>(0x1a2b, "laptop");
        const IssuedCertificate issued = server_->control().issueDeviceCertificate(
            "alice", device_->requestPem(), QDateTime::currentDateTimeUtc().addDays(1));
        QCOMPARE(issued.result, ControlResult::Ok);
        serial_ = issued.serial;
    }

    void everyTruncationFails() {
        for (const auto& entry : readersAndPayloads()) {
            const Reader& read = entry.second.first;
            const QByteArray& payload = entry.second.second;
            QVERIFY2(read(payload), entry.first.constData());
            for (int size = 0; size < payload.size(); ++size)
                QVERIFY2(!read(payload.left(size)),
                         (entry.first + " cut at " + QByteArray::number(size)).constData());
        }
    }

    void mutationsStayBounded() {
        QRandomGenerator random(2701);
        for (const auto& entry : readersAndPayloads()) {
            const Reader& read = entry.second.first;
            for (int round = 0; round < 3000; ++round) {
                QByteArray mutated = entry.second.second;
                const int flips = 1 + int(random.bounded(4));
                for (int i = 0; i < flips; ++i)
                    mutated[int(random.bounded(mutated.size()))] = char(random.bounded(256));
                if (random.bounded(4) == 0) mutated.append(QByteArray(int(random.bounded(9)), 'x'));
                read(mutated);  // must not crash nor over-read; the horizon bound is checked
            }
        }
        // A count far beyond the bytes is refused before anything is taken.
        QVERIFY(!readMoveHorizons(payloadOf([](QDataStream& out) {
            out << quint64(1) << qint32(0x7FFFFFFF) << qint64(1);
        })));
        QVERIFY(!readMoveHorizons(payloadOf([](QDataStream& out) {
            out << quint64(1) << qint32(-1);
        })));
    }

    // RFC 6238's SHA-1 vectors, cut to six digits.
    void totpMatchesTheStandard_data() {
        QTest::addColumn<qint64>("time");
        QTest::addColumn<int>("code");
        QTest::newRow("59") << qint64(59) << 287082;
        QTest::newRow("1111111109") << qint64(1111111109) << 81804;
        QTest::newRow("1234567890") << qint64(1234567890) << 5924;
        QTest::newRow("2000000000") << qint64(2000000000) << 279037;
    }
    void totpMatchesTheStandard() {
        QFETCH(qint64, time);
        QFETCH(int, code);
        const QByteArray secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";  // "12345678901234567890"
        QCOMPARE(StandinControl::totpCode(secret, time), code);
        QCOMPARE(StandinControl::totpCode(secret.toLower(), time), code);
        QCOMPARE(StandinControl::totpCode("GEZDGNBV!", time), -1);
        QCOMPARE(StandinControl::totpCode("", time), -1);
    }

    // Certificates and the password need a login; devices, two-factor, horizons and the token
    // a certificate login. Before that the answer is the not-logged-in code and nothing changes.
    void refusedBeforeTheirLogin_data() {
        QTest::addColumn<int>("stage");
        QTest::addColumn<quint16>("command");
        QTest::addColumn<QByteArray>("payload");
        const QByteArray opaque = payloadOf([](QDataStream& out) { out << quint64(42); });
        const QByteArray password = payloadOf([](QDataStream& out) {
            out << quint64(42) << sha256(kPassword) << sha256("changed");
        });
        const QByteArray certReq = payloadOf([this](QDataStream& out) {
            out << quint64(42) << device_->requestPem() << device_->requestPem();
        });
        const QByteArray certMake = payloadOf([](QDataStream& out) {
            out << quint64(42) << quint64(1);
        });
        QTest::newRow("password change, TLS only") << int(Stage::Encrypted) << quint16(0x0B31)
                                                   << password;
        QTest::newRow("certificate request, TLS only") << int(Stage::Encrypted) << quint16(0x0820)
                                                       << certReq;
        QTest::newRow("certificate make, TLS only") << int(Stage::Encrypted) << quint16(0x0821)
                                                    << certMake;
        QTest::newRow("device list, password") << int(Stage::Password) << quint16(0x0825)
                                               << opaque;
        QTest::newRow("remove device, password")
            << int(Stage::Password) << quint16(0x0826) << certMake;
        QTest::newRow("two-factor query, password") << int(Stage::Password) << quint16(0x0866)
                                                    << opaque;
        QTest::newRow("two-factor key, password")
            << int(Stage::Password) << quint16(0x0864)
            << payloadOf([](QDataStream& out) {
                   out << quint64(42) << QByteArray() << QByteArray() << QByteArray("1");
               });
        QTest::newRow("horizons, password")
            << int(Stage::Password) << quint16(0x0869)
            << payloadOf([](QDataStream& out) { out << quint64(42) << qint32(0); });
        QTest::newRow("service token, password") << int(Stage::Password) << quint16(0x0B55)
                                                 << opaque;
    }
    void refusedBeforeTheirLogin() {
        QFETCH(int, stage);
        QFETCH(quint16, command);
        QFETCH(QByteArray, payload);
        auto client = session(Stage(stage));
        QVERIFY(client);
        client->sendFrame(command, payload);
        RawFrame answer;
        QVERIFY(client->takeFrame(command | 0x8000, &answer));
        QCOMPARE(opaqueOf(answer.payload), quint64(42));
        QCOMPARE(resultOf(answer.payload), result::kNotLoggedIn);
        QVERIFY(server_->control().verifyPassword(loginHashOf("alice"), sha256(kPassword)));
        QCOMPARE(server_->control().devices("alice").size(), 1);
    }

    void horizonsAndServiceToken() {
        auto client = session(Stage::Certificate);
        QVERIFY(client);
        const quint64 id = server_->sessions().last().id;
        const QByteArray firstToken = server_->sessions().last().serviceToken;
        client->sendFrame(0x0869, payloadOf([](QDataStream& out) {
                              out << quint64(7) << qint32(2) << qint64(30) << qint64(300)
                                  << QString("s-30") << qint64(20) << qint64(200) << QString("");
                          }));
        RawFrame answer;
        QVERIFY(client->takeFrame(0x8869, &answer));
        QCOMPARE(resultOf(answer.payload), 0ull);
        const auto horizons = server_->control().chatHorizons("alice", device_->deviceHash());
        QCOMPARE(horizons.size(), 2);
        QCOMPARE(horizons.at(0).chatId, 20);
        QCOMPARE(horizons.at(1).firstMessageId, 300);
        QCOMPARE(horizons.at(1).firstServiceMessageId, QString("s-30"));

        client->sendFrame(0x0B55, payloadOf([](QDataStream& out) { out << quint64(8); }));
        QVERIFY(client->takeFrame(0x8B55, &answer));
        QDataStream in(answer.payload);
        quint64 opaque = 0, code = 1;
        QByteArray token;
        in >> opaque >> code >> token;
        QCOMPARE(code, 0ull);
        QVERIFY(!token.isEmpty() && token != firstToken);
        for (const SessionInfo& info : server_->sessions())
            if (info.id == id) QCOMPARE(info.serviceToken, token);
    }

    // With a message service behind it, the tokens of the login and of a renewal are ones that
    // service accepts for the logged-in user.
    void serviceTokensFromTheMessageService() {
        MessageService service;
        QVERIFY(service.start());
        server_->setServiceTokenIssuer(
            [&service](const QByteArray& loginHash) { return service.mintToken(loginHash); });
        auto client = session(Stage::Certificate);
        QVERIFY(client);
        const QByteArray loginToken = server_->sessions().last().serviceToken;
        QCOMPARE(service.store().userForToken(loginToken), loginHashOf("alice"));

        client->sendFrame(0x0B55, payloadOf([](QDataStream& out) { out << quint64(9); }));
        RawFrame answer;
        QVERIFY(client->takeFrame(0x8B55, &answer));
        QDataStream in(answer.payload);
        quint64 opaque = 0, code = 1;
        QByteArray token;
        in >> opaque >> code >> token;
        QCOMPARE(code, 0ull);
        QVERIFY(token != loginToken);
        QCOMPARE(service.store().userForToken(token), loginHashOf("alice"));
        client.reset();
        server_->setServiceTokenIssuer({});
    }
};

QTEST_GUILESS_MAIN(TestStandinAccounts)
#include "tst_standinaccounts.moc"
