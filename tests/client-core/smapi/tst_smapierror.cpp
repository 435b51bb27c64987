#include <QtTest>

#include "codec.h"
#include "smapi/error.h"

using Messenger::DataSerializer;
using Messenger::Error;
namespace CommonError = Messenger::CommonError;
using Messenger::DatabaseBrokerError;
using Messenger::DatabaseError;
using Messenger::HttpError;
using Messenger::smapi::client::SMAPIClientError;

namespace {

QByteArray writeError(DataSerializer::Type type, const Error& error) {
    return codec::write(type, [&](Messenger::DataSerializer* s) {
        return s->beginGroup(nullptr) && Messenger::serialize_wrapper(s, "e", error) &&
               s->endGroup();
    });
}

bool readError(DataSerializer::Type type, const QByteArray& bytes, Error* error) {
    return codec::read(type, bytes, [&](Messenger::DataDeserializer* d) {
        return d->beginGroup(nullptr) && Messenger::deserialize_wrapper(d, "e", error) &&
               d->endGroup();
    });
}

void addEncodingRows() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("binary") << DataSerializer::QDataStream;
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

}  // namespace

class TestSmapiError : public QObject {
    Q_OBJECT
private slots:
    void errorString_data();
    void errorString();
    void sameCondition();
    void predefinedTypes();
    void roundTrip_data();
    void roundTrip();
    void codeForms_data();
    void codeForms();
    void missingString_data();
    void missingString();
};

void TestSmapiError::errorString_data() {
    QTest::addColumn<Error>("error");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("stmt") << Error(DatabaseError::StmtError)
                          << QByteArray("Error: 10000 [Database]:  Unable to create stmt");
    QTest::newRow("not found") << Error(HttpError::NotFound)
                               << QByteArray("Error: 404 [HTTPError]:  Not found");
    QTest::newRow("network") << Error(SMAPIClientError::NetworkError)
                             << QByteArray("Error: 401 [SMAPIClient]:  Network error");
    QTest::newRow("success") << CommonError::Success << QByteArray("Error: 0 [Common]:  ");
    QTest::newRow("unknown category, negative code")
        << Error(static_cast<Error::Category>(9), -5, "x")
        << QByteArray("Error: -5 [Unknown category]:  x");
    QTest::newRow("broker") << Error(DatabaseBrokerError::NoFreeTokens)
                            << QByteArray("Error: 2403 [DatabaseBrokerService]:  No free tokens");
    QTest::newRow("service") << Error(Error::SMAPIService, 7, "s")
                             << QByteArray("Error: 7 [SMAPIService]:  s");
    QTest::newRow("network category")
        << Error(Error::Network, 1, "n") << QByteArray("Error: 1 [Network]:  n");
}

void TestSmapiError::errorString() {
    QFETCH(Error, error);
    QFETCH(QByteArray, text);
    Error withDebug = error;
    withDebug.setDebugInformation("not shown");
    QCOMPARE(withDebug.errorString(), text);
}

void TestSmapiError::sameCondition() {
    QVERIFY(DatabaseBrokerError::WrongCommandId == DatabaseBrokerError::UnavailableComponent);
    QVERIFY(SMAPIClientError::NetworkError == SMAPIClientError::RequestTimeout);
    QVERIFY(HttpError::Unauthorized != SMAPIClientError::NetworkError);
    QVERIFY(Error() == CommonError::Success);
    // An error built from a status is the predefined one of that status.
    QVERIFY(Error(Error::HTTPError, 404, "whatever the reply said") == HttpError::NotFound);
    QVERIFY(CommonError::NotFound != HttpError::NotFound);
}

void TestSmapiError::predefinedTypes() {
    // The groups keep their own types, as callers pass them where the subclass is expected.
    const DatabaseError& stmt = DatabaseError::StmtError;
    const HttpError& gateway = HttpError::GatewayTimeout;
    const SMAPIClientError& cancelled = SMAPIClientError::Cancelled;
    QCOMPARE(stmt.category(), Error::Database);
    QCOMPARE(gateway.code(), 504);
    QCOMPARE(cancelled.string(), QByteArray("Cancelled"));
    QCOMPARE(HttpError::NonAuthoritativeInformation.string(),
             QByteArray("Non-Authoritative Information"));
    QCOMPARE(CommonError::LegacyError.code(), 1406);
}

void TestSmapiError::roundTrip_data() {
    addEncodingRows();
}

void TestSmapiError::roundTrip() {
    QFETCH(DataSerializer::Type, type);
    Error original(Error::SMAPIService, -5, QByteArray("text \"\\\x01", 8));
    original.setDebugInformation("raw body");
    const Error copy = original;
    QCOMPARE(copy.debugInformation(), QByteArray("raw body"));

    Error back;
    back.setDebugInformation("kept");
    QVERIFY(readError(type, writeError(type, original), &back));
    QVERIFY(back == original);
    QCOMPARE(back.code(), -5);
    QCOMPARE(back.string(), original.string());
    // Debug information is never written; the reader keeps its own.
    QCOMPARE(back.debugInformation(), QByteArray("kept"));

    Error fresh;
    QVERIFY(readError(type, writeError(type, original), &fresh));
    QVERIFY(fresh.debugInformation().isEmpty());
}

void TestSmapiError::codeForms_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::newRow("unsigned form of -5")
        << QByteArray(R"({"e":{"category":4,"code":4294967291,"string":"s"}})") << true << -5;
    QTest::newRow("signed form") << QByteArray(R"({"e":{"category":4,"code":-5,"string":"s"}})")
                                 << true << -5;
    QTest::newRow("largest") << QByteArray(R"({"e":{"category":4,"code":4294967295,"string":""}})")
                             << true << -1;
    QTest::newRow("too large") << QByteArray(
                                      R"({"e":{"category":4,"code":4294967296,"string":""}})")
                               << false << 0;
    QTest::newRow("too small") << QByteArray(
                                      R"({"e":{"category":4,"code":-2147483649,"string":""}})")
                               << false << 0;
    QTest::newRow("text code") << QByteArray(R"({"e":{"category":4,"code":"1","string":""}})")
                               << false << 0;
    QTest::newRow("negative category")
        << QByteArray(R"({"e":{"category":-1,"code":1,"string":""}})") << false << 0;
}

void TestSmapiError::codeForms() {
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(int, code);
    for (DataSerializer::Type type : {DataSerializer::Json, DataSerializer::JsonStream}) {
        Error error;
        QCOMPARE(readError(type, json, &error), ok);
        if (ok) {
            QCOMPARE(error.code(), code);
            QCOMPARE(error.category(), Error::SMAPIService);
        }
    }
}

void TestSmapiError::missingString_data() {
    QTest::addColumn<DataSerializer::Type>("type");
    QTest::newRow("json") << DataSerializer::Json;
    QTest::newRow("json stream") << DataSerializer::JsonStream;
}

void TestSmapiError::missingString() {
    QFETCH(DataSerializer::Type, type);
    Error error;
    QVERIFY(readError(type, R"({"e":{"category":6,"code":404}})", &error));
    QVERIFY(error == HttpError::NotFound);
    QVERIFY(error.string().isEmpty());
    QVERIFY(!readError(type, R"({"e":{"category":6}})", &error));
}

QTEST_GUILESS_MAIN(TestSmapiError)
#include "tst_smapierror.moc"
