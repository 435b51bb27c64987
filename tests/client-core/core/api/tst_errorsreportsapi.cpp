#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QtTest>
#include <functional>

#include "../network/networktestsupport.h"
#include "../storages/encryptedstoragetestsupport.h"
#include "core/api/errorsreportsapi.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "standin/multipart.h"

using namespace nettest;
using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;
using Settings = QMap<QString, QString>;
using Report = std::function<void(ErrorsReportsApi&)>;

Q_DECLARE_METATYPE(Report)

namespace {

const QString kLogin = QStringLiteral("rhea");
const QString kPassword = QStringLiteral("report me");
constexpr quint16 kReport = 0x0A14;
constexpr quint64 kNotOnline = 0x4000001000000011ull;
constexpr quint64 kServerRefusal = 0x4000000500000003ull;

const Settings kAllowed{{QStringLiteral("isErrorReportsAllowed"), QStringLiteral("True")}};

// The "message" object of each report the stand-in joined, oldest first.
QList<QJsonObject> sentReports(const Standin& standin) {
    QList<QJsonObject> result;
    for (const auto& request : standin.server.joinedRequests(kReport)) {
        QDataStream in(request.payload);
        QByteArray json;
        in >> json;
        result
            << QJsonDocument::fromJson(json).object().value(QStringLiteral("message")).toObject();
    }
    return result;
}

QStringList texts(const QList<QJsonObject>& reports) {
    QStringList result;
    for (const QJsonObject& report : reports) {
        result << report.value(QStringLiteral("errorText")).toString();
    }
    return result;
}

// The reports API over a real connection and a real cached-requests storage, on this thread.
struct Rig {
    Rig() {
        storage = std::make_shared<LocalCachedRequestsStorage>(nullptr, container.db());
        ready = container.isReady() && storage->initialize() && client.initialized;
        api = std::make_shared<ErrorsReportsApi>(nullptr, client.connection, storage);
        ready = ready && api->initialize();
        client.log.watch(client.connection.get(),
                         &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult,
                         "report");
    }
    ~Rig() {
        api->deinitialize();
        storage->deinitialize();
    }

    QList<MessagingErrorInfo> stored() {
        QList<MessagingErrorInfo> result;
        for (const CachedRequest& row : storage->getRequestsByTag(Tag::MessagingErrorReport)) {
            MessagingErrorInfo info;
            QDataStream in(row.request);
            in.setVersion(QDataStream::Qt_5_4);
            in >> info;
            result << info;
        }
        return result;
    }
    // Settings as if the server had sent them with a login.
    void giveSettings(const Settings& settings) {
        QVERIFY(QMetaObject::invokeMethod(api.get(), "onClientSettingsResult",
                                          QGenericArgument("QMap<QString,QString>", &settings),
                                          Q_ARG(uchar, 0), Q_ARG(qulonglong, 0),
                                          Q_ARG(bool, true)));
    }

    encryptedstoragetest::Container container;
    Client client;
    std::shared_ptr<LocalCachedRequestsStorage> storage;
    std::shared_ptr<ErrorsReportsApi> api;
    bool ready = false;
};

}  // namespace

class TestErrorsReportsApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void reportMadeOnlineIsSentOnceAndForgotten();
    void offlineReportsGoOutInOrderOnLogin();
    void storedReportsWaitForThisLoginsSettings();
    void answersDecideTheStoredRow_data();
    void answersDecideTheStoredRow();
    void reportsAreBuiltFromTheirArguments_data();
    void reportsAreBuiltFromTheirArguments();
    void importReportsNeedTheirOwnSetting();
    void settingsKeepReportsAllowed();

private:
    bool goOnline(Rig& rig);
    bool goOffline(Rig& rig);

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestErrorsReportsApi::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xE77);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestErrorsReportsApi::init() {
    standin_->server.clearLog();
    standin_->server.clearRequestResults();
    standin_->server.setClientSettings(kAllowed, 0);
}

bool TestErrorsReportsApi::goOnline(Rig& rig) {
    QSignalSpy allowed(rig.api.get(), &ErrorsReportsApiInterface::callbackErrorsReportsAllowed);
    rig.client.log.clear();
    rig.client.loginByCertificate(kLogin, keys_);
    return rig.client.waitForConnectionState(ConnState::LoggedInByCertificate) &&
           rig.client.log.waitFor("clientSettings") &&
           QTest::qWaitFor([&] { return allowed.count() > 0; }, 5000);
}

bool TestErrorsReportsApi::goOffline(Rig& rig) {
    rig.client.log.clear();
    rig.client.run([&rig] { rig.client.connection->disconnectAndStopTrying(); });
    const bool down = rig.client.waitForConnectionState(ConnState::Disconnected);
    QCoreApplication::processEvents();
    return down;
}

void TestErrorsReportsApi::reportMadeOnlineIsSentOnceAndForgotten() {
    Rig rig;
    QVERIFY(rig.ready);
    // Nothing allows reports yet: the report leaves no trace.
    rig.api->reportUploadError("early", "s", 1, "r", 2);
    QVERIFY(rig.stored().isEmpty());

    QVERIFY(goOnline(rig));
    QSignalSpy sent(rig.api.get(), &ErrorsReportsApiInterface::callbackErrorReportSended);
    const int keptByServer = standin_->control().messagingErrorReports(kLogin).size();
    rig.api->reportUploadError("upload failed", "sender", 41, "receiver", 9);
    QVERIFY(sent.wait(10000));
    QCOMPARE(sent.count(), 1);
    const MessagingErrorInfo accepted = sent.at(0).at(0).value<MessagingErrorInfo>();
    QCOMPARE(accepted.errorText, QStringLiteral("upload failed"));
    QCOMPARE(accepted.type, MessagingErrorInfo::UploadError);
    QVERIFY(rig.stored().isEmpty());

    const QList<QJsonObject> reports = sentReports(*standin_);
    QCOMPARE(reports.size(), 1);
    QCOMPARE(reports.first().value("type").toString(),
             MessagingErrorInfo::errorTypeToString(MessagingErrorInfo::UploadError));
    QCOMPARE(reports.first().value("senderMessageId").toDouble(), 41.0);
    QCOMPARE(reports.first().value("gchatId").toDouble(), 9.0);
    QCOMPARE(standin_->control().messagingErrorReports(kLogin).size(), keptByServer + 1);
    // No further send or announcement follows.
    QTest::qWait(200);
    QCOMPARE(sent.count(), 1);
    QCOMPARE(standin_->server.joinedRequests(kReport).size(), 1);
}

void TestErrorsReportsApi::offlineReportsGoOutInOrderOnLogin() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    QVERIFY(goOffline(rig));
    standin_->server.clearLog();

    rig.api->reportUploadError("first", "s", 1, "r", 0);
    // A caller on another thread: the report is taken on the component's thread.
    QThread* other =
        QThread::create([&rig] { rig.api->reportUploadError("second", "s", 2, "r", 0); });
    other->start();
    QVERIFY(other->wait(5000));
    delete other;
    QTRY_COMPARE(rig.stored().size(), 2);
    rig.api->reportEncryptionError("third", "s", 3, "r", 0, "{}");
    QCOMPARE(rig.stored().size(), 3);
    QVERIFY(standin_->server.joinedRequests(kReport).isEmpty());

    QSignalSpy sent(rig.api.get(), &ErrorsReportsApiInterface::callbackErrorReportSended);
    QVERIFY(goOnline(rig));
    QTRY_COMPARE(standin_->server.joinedRequests(kReport).size(), 3);
    QCOMPARE(texts(sentReports(*standin_)), (QStringList{"first", "second", "third"}));
    QTRY_VERIFY(rig.stored().isEmpty());
    // Stored reports were not made online: nothing is announced for them.
    QCOMPARE(sent.count(), 0);
}

void TestErrorsReportsApi::storedReportsWaitForThisLoginsSettings() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    QVERIFY(goOffline(rig));
    rig.api->reportUploadError("waiting", "s", 1, "r", 0);
    QCOMPARE(rig.stored().size(), 1);

    // The next login's settings do not allow reports: the stored one stays.
    standin_->server.setClientSettings(Settings(), 0);
    standin_->server.clearLog();
    rig.client.loginByCertificate(kLogin, keys_);
    QVERIFY(rig.client.waitForConnectionState(ConnState::LoggedInByCertificate));
    QVERIFY(rig.client.log.waitFor("clientSettings"));
    QTest::qWait(300);
    QVERIFY(standin_->server.joinedRequests(kReport).isEmpty());
    QCOMPARE(rig.stored().size(), 1);
}

void TestErrorsReportsApi::answersDecideTheStoredRow_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<bool>("kept");
    QTest::newRow("connection's own code: kept") << kNotOnline << true;
    QTest::newRow("server refusal: dropped") << kServerRefusal << false;
}

void TestErrorsReportsApi::answersDecideTheStoredRow() {
    QFETCH(quint64, code);
    QFETCH(bool, kept);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    standin_->server.setRequestResult(kReport, code);
    rig.api->reportUploadError("refused", "s", 1, "r", 0);
    QVERIFY(rig.client.log.waitFor("report"));
    QCOMPARE(quint64(rig.client.log.of("report").first().at(1).toULongLong()), code);
    QTRY_COMPARE(rig.stored().size(), kept ? 1 : 0);

    // A kept report goes out again with the next session, and is then accepted.
    standin_->server.clearRequestResults();
    QVERIFY(goOffline(rig));
    standin_->server.clearLog();
    QVERIFY(goOnline(rig));
    if (kept) {
        QTRY_COMPARE(standin_->server.joinedRequests(kReport).size(), 1);
        QTRY_VERIFY(rig.stored().isEmpty());
    } else {
        QTest::qWait(200);
        QVERIFY(standin_->server.joinedRequests(kReport).isEmpty());
    }
}

void TestErrorsReportsApi::reportsAreBuiltFromTheirArguments_data() {
    QTest::addColumn<Report>("report");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<qint64>("chat");

    QTest::newRow("decryption") << Report([](ErrorsReportsApi& a) {
        a.reportDecryptionError("d", "s", 5, "r", 6, 7, "{}");
    }) << 4 << "d" << QByteArray("s")
                                << qint64(6);
    QTest::newRow("download") << Report([](ErrorsReportsApi& a) {
        a.reportDownloadError("w", "s", 5, "r", 6, 7, 2);
    }) << 4 << "w" << QByteArray("s")
                              << qint64(6);
    QTest::newRow("upload") << Report([](ErrorsReportsApi& a) {
        a.reportUploadError("u", "s", 5, "r", 6);
    }) << 3 << "u" << QByteArray("s")
                            << qint64(6);
    QTest::newRow("certificates, text only")
        << Report([](ErrorsReportsApi& a) { a.reportGetEncryptionCertsError("c"); }) << 5 << "c"
        << QByteArray() << qint64(0);
    QTest::newRow("sql") << Report([](ErrorsReportsApi& a) {
        a.reportLocalStorageSqlError("s", 1, 5, "r", 6, "q");
    }) << 2 << "q" << QByteArray("s")
                         << qint64(6);
    QTest::newRow("validation") << Report([](ErrorsReportsApi& a) {
        a.reportFieldsValidationError("s", 1, 5, "r", 6, "v");
    }) << 6 << "v" << QByteArray("s")
                                << qint64(6);
    QTest::newRow("import error, filled in one step")
        << Report([](ErrorsReportsApi& a) { a.reportContactsImportError("9", "no"); }) << 10
        << "session id: 9, error: no" << QByteArray() << qint64(0);
    QTest::newRow("import error, placeholder in the id")
        << Report([](ErrorsReportsApi& a) { a.reportContactsImportError("%1", "x"); }) << 10
        << "session id: %1, error: x" << QByteArray() << qint64(0);
    QTest::newRow("import request")
        << Report([](ErrorsReportsApi& a) { a.reportContactsImportRequest("7", 1, 2, 3); }) << 8
        << "session id: 7, visible contacts count: 1, contacts for import count: 2, normalized "
           "phones count: 3"
        << QByteArray() << qint64(0);
    QTest::newRow("import result")
        << Report([](ErrorsReportsApi& a) { a.reportContactsImportResult("7", 1, 2, 3); }) << 9
        << "session id: 7, visible contacts count: 1, imported contacts count 2, potential "
           "contacts count: 3"
        << QByteArray() << qint64(0);
}

// Offline, so each report stays stored as built.
void TestErrorsReportsApi::reportsAreBuiltFromTheirArguments() {
    QFETCH(Report, report);
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, sender);
    QFETCH(qint64, chat);
    Rig rig;
    QVERIFY(rig.ready);
    rig.giveSettings(
        {{"isErrorReportsAllowed", "true"}, {"isContactsImportReportsEnabled", "TRUE"}});
    report(*rig.api);
    const QList<MessagingErrorInfo> stored = rig.stored();
    QCOMPARE(stored.size(), 1);
    QCOMPARE(int(stored.first().type), type);
    QCOMPARE(stored.first().errorText, text);
    QCOMPARE(stored.first().senderHash, sender);
    QCOMPARE(stored.first().gchatId, chat);
    QVERIFY(stored.first().dateTime.isValid());
}

void TestErrorsReportsApi::importReportsNeedTheirOwnSetting() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.giveSettings(kAllowed);
    rig.api->reportContactsImportError("9", "no");
    rig.api->reportContactsImportRequest("9", 1, 1, 1);
    rig.api->reportContactsImportResult("9", 1, 1, 1);
    QVERIFY(rig.stored().isEmpty());
    rig.giveSettings({{"isContactsImportReportsEnabled", "yes"}});
    rig.api->reportContactsImportError("9", "no");
    QVERIFY(rig.stored().isEmpty());
    rig.giveSettings({{"isContactsImportReportsEnabled", "true"}});
    rig.api->reportContactsImportError("9", "no");
    QCOMPARE(rig.stored().size(), 1);
}

// Settings that say nothing, or something else, leave reports allowed; a new start does not.
void TestErrorsReportsApi::settingsKeepReportsAllowed() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.giveSettings({{"isErrorReportsAllowed", "false"}});
    rig.api->reportUploadError("a", "s", 1, "r", 0);
    QVERIFY(rig.stored().isEmpty());
    rig.giveSettings(kAllowed);
    rig.giveSettings({{"isErrorReportsAllowed", "false"}});
    rig.giveSettings(Settings());
    rig.api->reportUploadError("b", "s", 1, "r", 0);
    QCOMPARE(rig.stored().size(), 1);
    rig.api->deinitialize();
    QVERIFY(rig.api->initialize());
    rig.api->reportUploadError("c", "s", 1, "r", 0);
    QCOMPARE(rig.stored().size(), 1);
}

QTEST_GUILESS_MAIN(TestErrorsReportsApi)
#include "tst_errorsreportsapi.moc"
