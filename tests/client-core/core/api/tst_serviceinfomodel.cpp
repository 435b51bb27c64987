#include <QtTest>

#include "../network/networktestsupport.h"
#include "../storages/encryptedstoragetestsupport.h"
#include "core/api/serviceinfoapi.h"
#include "core/api/serviceinfomodel.h"
#include "core/storages/local_settings_storage.h"

using namespace nettest;
using CoreApi::PushTokenType;
using CoreApi::ReauthorizeReason;

namespace {

const QString kLogin = QStringLiteral("ivo");
const QString kPassword = QStringLiteral("model me");
constexpr quint16 kSaveTokenV2 = 0x0B5B;

// Every message written while alive, whatever its category.
class LogCapture {
public:
    LogCapture() {
        // Starts from an empty list, because the lines are shared by all captures and outlive each
        // of them.
        lines().clear();
        // Debug messages may be switched off for a category, and a secret written there would then
        // go unnoticed.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true"));
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    // Static because a Qt message handler is a plain function without a context pointer. It also
    // lets the lines be read after the capture has ended.
    static QStringList& lines() {
        static QStringList all;
        return all;
    }

private:
    static void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
        lines() << message;
    }
    QtMessageHandler previous_ = nullptr;
};

// The model over the real service API and connection, a settings storage in an encrypted
// container and a settings store in a plain database; everything but the connection on this
// thread.
struct Rig {
    Rig() {
        api =
            std::make_shared<ServiceInfoApi>(nullptr, client.connection, nullptr, nullptr, nullptr);
        settingsStorage = std::make_shared<LocalSettingsStorage>(nullptr, container.db());
        plain = std::make_unique<storagetest::PlainDatabase>(dir.filePath("plain.db"));
        settings = std::make_shared<nuvaro::settings::Settings>(
            nullptr, dir.filePath("settings.json"), plain->db());
        // Not initialized here: the background test plays its part by calling one of its slots by
        // name.
        networkManager =
            std::make_shared<NetworkManager>(nullptr, std::make_shared<TestPlatform>());
        // The order matters: the chain stops at the first failure, so the settings storage is
        // initialized only once its container is ready. The model comes last, after everything it
        // was given.
        ready = client.initialized && api->initialize() && container.isReady() &&
                settingsStorage->initialize() && settings->initialize();
        model = makeModel();
        ready = ready && model->initialize();
    }
    // Takes things down from the top: the model first, while the API and the storages it works
    // with are still running.
    ~Rig() {
        model->deinitialize();
        api->deinitialize();
        settingsStorage->deinitialize();
        settings->deinitialize();
    }

    // Gives a further model over the same storages, not yet initialized; the caller has to do that
    // and also deinitialize it. Two models made this way share only what is stored.
    std::shared_ptr<ServiceInfoModel> makeModel() {
        return std::make_shared<ServiceInfoModel>(nullptr, api, settingsStorage, networkManager,
                                                  client.dispatcher, settings);
    }
    // A missing key and an empty value both read as an empty string, so the tests take empty to
    // mean that nothing is in that slot.
    QString setting(const QString& key) { return settings->get<QString>(key, QString()); }

    // Declared first and so removed last, after the database and the settings that have files in
    // it are gone.
    QTemporaryDir dir;
    Client client;
    encryptedstoragetest::Container container;
    std::unique_ptr<storagetest::PlainDatabase> plain;
    std::shared_ptr<ServiceInfoApi> api;
    std::shared_ptr<LocalSettingsStorage> settingsStorage;
    std::shared_ptr<nuvaro::settings::Settings> settings;
    std::shared_ptr<NetworkManager> networkManager;
    std::shared_ptr<ServiceInfoModel> model;
    bool ready = false;
};

}  // namespace

class TestServiceInfoModel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void pinCode();
    void checkPinCode_data();
    void checkPinCode();
    void biometricKeyCarriesThePin();
    void secretsStayOutOfTheLog();
    void waitingTokensGoOutWhenOnline();
    void onlineTokenIsSentEvenWhenUploaded();
    void backgroundAndForeground();
    void reauthorizationReason_data();
    void reauthorizationReason();

private:
    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestServiceInfoModel::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xB12);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// A forced refusal left over from another test would keep tokens waiting here, and old log entries
// would spoil the counts of received commands.
void TestServiceInfoModel::init() {
    standin_->server.clearLog();
    standin_->server.clearRequestResults();
}

void TestServiceInfoModel::pinCode() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(!rig.model->isPinInstalled());
    QSignalSpy changed(rig.model.get(), &ServiceInfoModelInterface::callbackPincodeChanged);
    QVERIFY(rig.model->setPinCode("2580"));
    QCOMPARE(changed.count(), 1);
    // The signal carries the old PIN and then the new one. Setting the first PIN gives empty and
    // "2580"; clearing it below gives "2580" and empty.
    QCOMPARE(changed.at(0), (QVariantList{QString(), QStringLiteral("2580")}));
    QVERIFY(rig.model->isPinInstalled());
    QCOMPARE(rig.model->pinCode(), QStringLiteral("2580"));

    // Kept in the container: a new model reads it back.
    std::shared_ptr<ServiceInfoModel> other = rig.makeModel();
    QVERIFY(other->initialize());
    QCOMPARE(other->pinCode(), QStringLiteral("2580"));
    other->deinitialize();

    QVERIFY(rig.model->setPinCode(""));
    QCOMPARE(changed.at(1), (QVariantList{QStringLiteral("2580"), QString()}));
    QVERIFY(!rig.model->isPinInstalled());
    // Without a PIN no text passes for one.
    QVERIFY(!rig.model->checkPinCode(""));
    QVERIFY(!rig.model->checkPinCode("2580"));
}

void TestServiceInfoModel::checkPinCode_data() {
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "2580" << true;
    QTest::newRow("last digit") << "2581" << false;
    // A prefix and a longer text both fail, so the whole PIN is compared, not just the part the
    // two have in common.
    QTest::newRow("prefix") << "258" << false;
    QTest::newRow("longer") << "25800" << false;
    QTest::newRow("empty") << "" << false;
}

void TestServiceInfoModel::checkPinCode() {
    QFETCH(QString, candidate);
    QFETCH(bool, matches);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.model->setPinCode("2580"));
    QCOMPARE(rig.model->checkPinCode(candidate), matches);
}

void TestServiceInfoModel::biometricKeyCarriesThePin() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(!rig.model->isBiometricKeyInstalled());
    QVERIFY(rig.model->setPinCode("1111"));
    QSignalSpy changed(rig.model.get(), &ServiceInfoModelInterface::callbackBiometricKeyChanged);
    QVERIFY(rig.model->setBiometricKey("face"));
    // The signal brings the current PIN together with the new key, so a listener gets both at
    // once. That is why a PIN is set before the key.
    QCOMPARE(changed.at(0), (QVariantList{QStringLiteral("1111"), QStringLiteral("face")}));
    QVERIFY(rig.model->isBiometricKeyInstalled());
    QCOMPARE(rig.model->getBiometricKey(), QStringLiteral("face"));
}

void TestServiceInfoModel::secretsStayOutOfTheLog() {
    Rig rig;
    QVERIFY(rig.ready);
    {
        LogCapture capture;
        QVERIFY(rig.model->setPinCode("90817"));
        QVERIFY(rig.model->checkPinCode("90817"));
        QVERIFY(rig.model->setBiometricKey("key-6a5b4c"));
        // Without this the loop below would pass on an empty log and prove nothing.
        QVERIFY(!LogCapture::lines().isEmpty());
    }
    // Read after the capture has ended, so no new message can be added to the list while the loop
    // walks through it.
    for (const QString& line : LogCapture::lines()) {
        QVERIFY2(!line.contains("90817") && !line.contains("key-6a5b4c"), qPrintable(line));
    }
}

void TestServiceInfoModel::waitingTokensGoOutWhenOnline() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.model->requestSaveTokenV2("default-token", PushTokenType::Default);
    rig.model->requestSaveTokenV2("voip-token", PushTokenType::Voip);
    // The length is given because the text holds a zero byte: 12 characters, the zero and 4 more
    // make 17. Without it the array would end at the zero, and the cut would not be tested. Only
    // "huawei-token" is stored and later sent.
    rig.model->requestSaveTokenV2(QByteArray("huawei-token\0tail", 17), PushTokenType::Huawei);
    // Offline, each type has its own slot, numbered by the model's type and not by the wire value:
    // Huawei waits in slot 2 but goes out as 4.
    QCOMPARE(rig.setting("TokenToUpload0"), QStringLiteral("default-token"));
    QCOMPARE(rig.setting("TokenToUpload1"), QStringLiteral("voip-token"));
    QCOMPARE(rig.setting("TokenToUpload2"), QStringLiteral("huawei-token"));

    rig.client.loginByCertificate(kLogin, keys_);
    QVERIFY(rig.client.waitForConnectionState(ConnState::LoggedInByCertificate));
    // Three tokens wait but two are sent: the Voip token stays in its slot, as checked below.
    QTRY_COMPARE(standin_->received(kSaveTokenV2).size(), 2);
    QList<QPair<int, QByteArray>> sent;
    for (const auto& command : standin_->received(kSaveTokenV2)) {
        QDataStream in(command.payload);
        qint64 opaque = 0;
        qint8 type = 0;
        QByteArray token;
        in >> opaque >> type >> token;
        sent << qMakePair(int(type), token);
    }
    QCOMPARE(sent, (QList<QPair<int, QByteArray>>{{0, "default-token"}, {4, "huawei-token"}}));

    // The uploaded slot is filled only after the server has answered, later than the command shows
    // up in its log, hence the retry.
    QTRY_COMPARE(rig.setting("AlreadyUploadedToken0"), QStringLiteral("default-token"));
    QTRY_COMPARE(rig.setting("AlreadyUploadedToken2"), QStringLiteral("huawei-token"));
    QCOMPARE(rig.setting("TokenToUpload0"), QString());
    QCOMPARE(rig.setting("TokenToUpload1"), QStringLiteral("voip-token"));

    // The uploaded token given again offline changes nothing.
    rig.client.run([&rig] { rig.client.connection->disconnectAndStopTrying(); });
    QTRY_VERIFY(!rig.client.isOnline());
    // The client can be seen offline before the model has heard of it. The pause lets pending
    // signals through, so that the next request meets a model that knows it is offline.
    QTest::qWait(50);
    rig.model->requestSaveTokenV2("default-token", PushTokenType::Default);
    QCOMPARE(rig.setting("TokenToUpload0"), QString());
}

void TestServiceInfoModel::onlineTokenIsSentEvenWhenUploaded() {
    Rig rig;
    QVERIFY(rig.ready);
    // Makes the token look uploaded from the start. Offline that would be reason enough to do
    // nothing; online the token is sent all the same.
    QVERIFY(rig.settings->setVariant("AlreadyUploadedToken0", QStringLiteral("same")));
    rig.client.loginByCertificate(kLogin, keys_);
    QVERIFY(rig.client.waitForConnectionState(ConnState::LoggedInByCertificate));
    QTRY_VERIFY(rig.client.isOnline());
    QTest::qWait(50);
    // Stays in force for both requests below, so "fresh" is refused as well.
    standin_->server.setRequestResult(kSaveTokenV2, 0x99);
    rig.model->requestSaveTokenV2("same", PushTokenType::Default);
    QTRY_COMPARE(standin_->received(kSaveTokenV2).size(), 1);
    // The token equals the uploaded one, so it isn't put in the waiting slot even though the
    // server refuses it.
    QCOMPARE(rig.setting("TokenToUpload0"), QString());
    // A refused new token stays waiting.
    rig.model->requestSaveTokenV2("fresh", PushTokenType::Default);
    QTRY_COMPARE(standin_->received(kSaveTokenV2).size(), 2);
    // The checks that follow expect no change and would pass too early if made before the refusal
    // had time to arrive.
    QTest::qWait(200);
    QCOMPARE(rig.setting("TokenToUpload0"), QStringLiteral("fresh"));
    QCOMPARE(rig.setting("AlreadyUploadedToken0"), QStringLiteral("same"));
}

void TestServiceInfoModel::backgroundAndForeground() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy background(rig.api.get(), &ServiceInfoApiInterface::callbackDidEnterBackground);
    QSignalSpy foreground(rig.api.get(), &ServiceInfoApiInterface::callbackDidEnterForeground);
    rig.model->didEnterBackground();
    // Going to the background is not passed on at once: the model first waits for the network
    // manager to report that the network is free.
    QCOMPARE(background.count(), 0);
    QTRY_VERIFY(rig.client.dispatcher->getCurrentState()->isApplicationInBackgroundState());

    // Both objects live on this thread, so the slot runs directly and the count can be checked on
    // the next line.
    QVERIFY(QMetaObject::invokeMethod(rig.networkManager.get(), "onCanSwitchCurrentNetwork",
                                      Q_ARG(QString, "download")));
    QCOMPARE(background.count(), 1);
    // Repeated while the network is free: at once.
    rig.model->didEnterBackground();
    QCOMPARE(background.count(), 2);

    rig.model->didEnterForeground();
    rig.model->didEnterForeground();
    // Two calls give one signal: the second finds the application already in the foreground.
    QCOMPARE(foreground.count(), 1);
    QTRY_VERIFY(!rig.client.dispatcher->getCurrentState()->isApplicationInBackgroundState());
    // In the foreground a free network tells nobody.
    QVERIFY(QMetaObject::invokeMethod(rig.networkManager.get(), "onCanSwitchCurrentNetwork",
                                      Q_ARG(QString, "download")));
    QCOMPARE(background.count(), 2);
}

void TestServiceInfoModel::reauthorizationReason_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<ReauthorizeReason>("reason");
    // Only 21 among the tested codes has a reason of its own. Even 0 becomes UnknownError, so it
    // is not treated as success.
    QTest::newRow("21") << 21 << ReauthorizeReason::CertificatesExpired;
    QTest::newRow("0") << 0 << ReauthorizeReason::UnknownError;
    QTest::newRow("1") << 1 << ReauthorizeReason::UnknownError;
}

void TestServiceInfoModel::reauthorizationReason() {
    QFETCH(int, code);
    QFETCH(ReauthorizeReason, reason);
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.model.get(), &ServiceInfoModelInterface::callbackNeedRepeatAuthorization);
    // Emitted on the API's behalf, so no server is needed. The model answers within the emit,
    // which is why the count is checked without waiting.
    emit rig.api->callbackNeedRepeatAuthorization(code);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).value<ReauthorizeReason>(), reason);
}

QTEST_GUILESS_MAIN(TestServiceInfoModel)
#include "tst_serviceinfomodel.moc"
