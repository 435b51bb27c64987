#include <QtTest>

#include "../network/networktestsupport.h"
#include "core/api/serviceinfoapi.h"

using namespace nettest;
using CoreApi::PushTokenType;
using Settings = QMap<QString, QString>;

Q_DECLARE_METATYPE(Settings)

namespace {

const QString kLogin = QStringLiteral("tove");
const QString kPassword = QStringLiteral("push me");
constexpr quint16 kSaveTokenV2 = 0x0B5B;
constexpr quint16 kSaveAppleVoipToken = 0x090F;

struct TokenRequest {
    qint64 opaque = 0;
    // Stays -1 when the payload has no type field, so an untyped request can't be mistaken for
    // wire type 0.
    qint8 type = -1;
    QByteArray token;
    qint64 salt = 0;
};

// The stream holds a byte array as a 4-byte big-endian length and then the bytes, so typed must
// match the command. Reading the 10-byte "voip-token" as typed would take the first length byte,
// 00, for the type, then read 00 00 0A 76 as a length of 2678, run past the end and give an empty
// token.
TokenRequest tokenRequest(const QByteArray& payload, bool typed) {
    TokenRequest request;
    QDataStream in(payload);
    in >> request.opaque;
    if (typed) {
        in >> request.type;
    }
    in >> request.token >> request.salt;
    return request;
}

struct Rig {
    Rig() {
        api =
            std::make_shared<ServiceInfoApi>(nullptr, client.connection, nullptr, nullptr, nullptr);
        // A constructor can't fail a test by itself, so the outcome is kept here and each test
        // verifies it first. The API isn't initialized when the client failed.
        ready = client.initialized && api->initialize();
    }
    ~Rig() { api->deinitialize(); }

    // Declared before the API and so destroyed after it: the API is released while the client
    // whose connection it was given still exists.
    Client client;
    std::shared_ptr<ServiceInfoApi> api;
    bool ready = false;
};

}  // namespace

class TestServiceInfoApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void tokenTypesOnTheWire_data();
    void tokenTypesOnTheWire();
    void serverCodeComesBack();
    void appleVoipToken();
    void channelsToSubscribe_data();
    void channelsToSubscribe();
    void channelsFromTheServersSettings();
    void notOnlineRequestAnsweredAtOnce();

private:
    bool goOnline(Rig& rig);

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestServiceInfoApi::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xA11);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// Runs before each data row as well as before each plain test. A result forced for a command would
// otherwise answer the same command in the next test too.
void TestServiceInfoApi::init() {
    standin_->server.clearLog();
    standin_->server.clearRequestResults();
    standin_->server.setClientSettings(Settings(), 0);
}

// Needs the keys from initTestCase(). Being logged in isn't enough: the client state turns to
// online in a later step, so that is awaited separately, for up to 5 seconds.
bool TestServiceInfoApi::goOnline(Rig& rig) {
    rig.client.loginByCertificate(kLogin, keys_);
    return rig.client.waitForConnectionState(ConnState::LoggedInByCertificate) &&
           QTest::qWaitFor([&] { return rig.client.clientState() == State::ClientOnline; }, 5000);
}

void TestServiceInfoApi::tokenTypesOnTheWire_data() {
    QTest::addColumn<PushTokenType>("type");
    QTest::addColumn<int>("wire");
    QTest::newRow("Default") << PushTokenType::Default << 0;
    QTest::newRow("Voip") << PushTokenType::Voip << 0;
    // Huawei is the one type here with its own wire value. Voip goes out as 0, the same as
    // Default, so the server can't tell those two apart by the type.
    QTest::newRow("Huawei") << PushTokenType::Huawei << 4;
    // A value outside the known types isn't passed on as 7 but falls back to 0.
    QTest::newRow("unknown") << PushTokenType(7) << 0;
}

void TestServiceInfoApi::tokenTypesOnTheWire() {
    QFETCH(PushTokenType, type);
    QFETCH(int, wire);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    QSignalSpy results(rig.api.get(), &ServiceInfoApiInterface::callbackSaveTokenV2Result);
    const quint64 opaque = rig.api->requestSaveTokenV2("token-bytes", 77, type);
    QVERIFY(opaque != 0);
    QVERIFY(results.wait(10000));
    // The signal carries the request's opaque value first and the result code second. The opaque
    // value is what ties an answer to its request, and the server reads the same one from the
    // payload.
    QCOMPARE(results.at(0).at(0).toULongLong(), opaque);
    QCOMPARE(results.at(0).at(1).toULongLong(), 0ull);

    const auto received = standin_->received(kSaveTokenV2);
    QCOMPARE(received.size(), 1);
    const TokenRequest request = tokenRequest(received.first().payload, true);
    QCOMPARE(quint64(request.opaque), opaque);
    QCOMPARE(int(request.type), wire);
    QCOMPARE(request.token, QByteArray("token-bytes"));
    QCOMPARE(request.salt, qint64(77));
}

void TestServiceInfoApi::serverCodeComesBack() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    // The forced result belongs to this one command, so the login before it is not affected.
    standin_->server.setRequestResult(kSaveTokenV2, 0x55);
    QSignalSpy results(rig.api.get(), &ServiceInfoApiInterface::callbackSaveTokenV2Result);
    const quint64 opaque = rig.api->requestSaveTokenV2("t", 0, PushTokenType::Default);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.at(0).at(0).toULongLong(), opaque);
    QCOMPARE(results.at(0).at(1).toULongLong(), 0x55ull);
}

void TestServiceInfoApi::appleVoipToken() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    standin_->server.setRequestResult(kSaveAppleVoipToken, 0x66);
    QSignalSpy results(rig.api.get(), &ServiceInfoApiInterface::callbackSaveAppleVoipTokenResult);
    // The negative salt shows that the sign survives the trip to the server.
    rig.api->requestSaveAppleVoipToken("voip-token", -3);
    QVERIFY(results.wait(10000));
    QCOMPARE(results.at(0).at(1).toULongLong(), 0x66ull);
    const auto received = standin_->received(kSaveAppleVoipToken);
    QCOMPARE(received.size(), 1);
    // This command carries no type field, hence false.
    const TokenRequest request = tokenRequest(received.first().payload, false);
    QCOMPARE(request.token, QByteArray("voip-token"));
    QCOMPARE(request.salt, qint64(-3));
}

void TestServiceInfoApi::channelsToSubscribe_data() {
    QTest::addColumn<int>("contour");
    QTest::addColumn<Settings>("settings");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<QStringList>("channels");
    // Both keys are present with different values, so each row shows which key was read: "t" can
    // come only from the testing key.
    const Settings both{{"channelsToSubscribe", "p q"}, {"channelsToSubscribeTesting", "t"}};
    QTest::newRow("contour 1 reads the testing key") << 1 << both << true << QStringList{"t"};
    QTest::newRow("contour 0") << 0 << both << true << QStringList{"p", "q"};
    QTest::newRow("contour 2") << 2 << both << true << QStringList{"p", "q"};
    // The value is split at each single blank. "a  b" has two, which leaves an empty part between
    // them, and an empty value still gives one empty part.
    QTest::newRow("two blanks keep an empty part")
        << 0 << Settings{{"channelsToSubscribe", "a  b"}} << true << QStringList{"a", "", "b"};
    QTest::newRow("empty value") << 0 << Settings{{"channelsToSubscribe", ""}} << true
                                 << QStringList{""};
    QTest::newRow("no key") << 0 << Settings{{"other", "x"}} << false << QStringList();
    // Contour 1 doesn't fall back to the ordinary key: without the testing key there is no signal
    // at all, rather than an empty list.
    QTest::newRow("contour 1 without the testing key")
        << 1 << Settings{{"channelsToSubscribe", "p"}} << false << QStringList();
}

void TestServiceInfoApi::channelsToSubscribe() {
    QFETCH(int, contour);
    QFETCH(Settings, settings);
    QFETCH(bool, emitted);
    QFETCH(QStringList, channels);
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.api.get(), &ServiceInfoApiInterface::callbackChannelsToSubscribeReceived);
    // The slot is found by name at run time, so renaming it or changing its parameters fails here
    // and not in the build. The map argument is built by hand because the comma in its type name
    // would split the Q_ARG macro. The API lives on this thread, so the call is direct and the spy
    // can be read without waiting.
    QVERIFY(QMetaObject::invokeMethod(rig.api.get(), "onClientSettingsResult",
                                      QGenericArgument("QMap<QString,QString>", &settings),
                                      Q_ARG(uchar, uchar(contour)), Q_ARG(quint64, 0),
                                      Q_ARG(bool, true)));
    QCOMPARE(spy.count(), emitted ? 1 : 0);
    if (emitted) {
        QCOMPARE(spy.at(0).at(0).toStringList(), channels);
    }
}

void TestServiceInfoApi::channelsFromTheServersSettings() {
    standin_->server.setClientSettings({{"channelsToSubscribe", "news sport"}}, 5);
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.api.get(), &ServiceInfoApiInterface::callbackChannelsToSubscribeReceived);
    QVERIFY(goOnline(rig));
    // Going online runs the event loop, so the signal may already have come. wait() counts only
    // new signals and would then time out, hence the check of the count first.
    QVERIFY(spy.count() > 0 || spy.wait(5000));
    QCOMPARE(spy.at(0).at(0).toStringList(), (QStringList{"news", "sport"}));
}

// Offline the connection answers at once with its own code; nothing reaches the server.
void TestServiceInfoApi::notOnlineRequestAnsweredAtOnce() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy results(rig.api.get(), &ServiceInfoApiInterface::callbackSaveTokenV2Result);
    const quint64 opaque = rig.api->requestSaveTokenV2("t", 0, PushTokenType::Huawei);
    // wait() sees only what arrives after it starts, so even this immediate answer must come
    // through the event loop, after the request has returned its opaque value.
    QVERIFY(results.wait(5000));
    QCOMPARE(results.at(0).at(0).toULongLong(), opaque);
    QCOMPARE(results.at(0).at(1).toULongLong(), 0x4000001000000011ull);
    QVERIFY(standin_->received(kSaveTokenV2).isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceInfoApi)
#include "tst_serviceinfoapi.moc"
