/*
 * Takes block files through their whole way: the client asks the service for an upload URL, PUTs a
 * device's bytes there and GETs them back into a local file. A fresh client is made for each test
 * and data row, while the service, its store and the temporary folder last for the whole class.
 * The client's answers gather in the fixture's transfers recorder and its error reports in
 * reports; the tests wait on those lists and then compare them with the service's request log and
 * stored blobs. Knobs make the service stall, cut, redirect or refuse, and are set after the
 * preparation they must not disturb.
 */
#include <QBuffer>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include "core/utils/core_config.h"
#include "logcapture.h"
#include "messageserviceclienttestsupport.h"
#include "testcertificateauthority.h"

// Block file transfers: preparing an upload, the PUT with the prepared headers, the GET into a
// local file, stopping either, and what every failure answers.

using namespace messageservicetest;
using CoreApi::PrepareFileUploadData;
using nuvaro::standin::MessageStore;

namespace {

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The same seed gives the same bytes on each run, so a failing comparison can be repeated; another
// seed gives other content of the same size. bounded(256) yields 0 to 255, so zero bytes and bytes
// above 127 can occur too.
QByteArray randomBytes(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random.bounded(256));
    }
    return bytes;
}

// Gives empty bytes when the file cannot be opened, so a missing file reads the same as an empty
// one.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Where a transfer is pointed.
enum class Target { Prepared, FileUrl, DataUrl, QrcUrl, NoUrl, Unknown };
// Where a download is written.
enum class Path { Plain, MissingFolder, FullDevice };

}  // namespace

// Needed to carry these types through addColumn() and QFETCH. The macro has to stand at global
// scope, hence after the unnamed namespace is closed.
Q_DECLARE_METATYPE(MessageService::Knobs)
Q_DECLARE_METATYPE(Target)
Q_DECLARE_METATYPE(Path)

class TestFileTransfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void prepare();
    void prepareFailures_data();
    void prepareFailures();
    void uploadAndDownload();
    void uploadFailures_data();
    void uploadFailures();
    void stopUpload();
    void downloadFailures_data();
    void downloadFailures();
    void downloadOfUnknownLength();
    void stopDownload();
    void stopAnswersTransfers();
    void idleTransfersEnd_data();
    void idleTransfersEnd();
    void tlsTransfers_data();
    void tlsTransfers();

private:
    // Prepares content on the service through the client; false when it failed.
    bool prepareOn(ClientFixture& f, qint64 senderMessageId, const QByteArray& content,
                   PrepareFileUploadData* data);
    // True once any answer has come, a failure included; the caller looks at transfers.sent for
    // the result. The device has to stay open and alive until then.
    bool upload(ClientFixture& f, qint64 senderMessageId, const PrepareFileUploadData& data,
                QBuffer* device);
    QString url(Target target, const PrepareFileUploadData& data) const;

    // Shared by all tests. init() clears knobs and request log, but files prepared or uploaded
    // earlier are not removed there.
    MessageService service_;
    QByteArray token_;
    // One folder for the whole class, so a file left by one row is still there for the next unless
    // it is removed.
    QTemporaryDir dir_;
    // Lives from init() to cleanup(), that is for one test function or one data row.
    std::unique_ptr<ClientFixture> f_;
};

void TestFileTransfer::initTestCase() {
    QVERIFY(service_.start());
    token_ = service_.mintToken("alice");
    QVERIFY(dir_.isValid());
}

void TestFileTransfer::init() {
    service_.clearKnobs();
    service_.clearRequestLog();
    f_ = std::make_unique<ClientFixture>();
    // QVERIFY in init() also keeps the test function itself from running when the client does not
    // start.
    QVERIFY(f_->client->initialize());
    f_->makeReady(service_.baseUrl(), token_);
}

// Also runs after a row that failed or was skipped, so no client is carried into the next one.
void TestFileTransfer::cleanup() {
    f_.reset();
}

bool TestFileTransfer::prepareOn(ClientFixture& f, qint64 senderMessageId,
                                 const QByteArray& content, PrepareFileUploadData* data) {
    // Earlier answers stay in the list, so the wait is for growth and not for a fixed size:
    // preparing a second file on the same client starts at 1 and waits for 2.
    const int before = f.transfers.prepared.size();
    const QByteArray hash = sha256(content);
    const qint64 size = content.size();
    // Hash and size are captured by value, so the call does not lean on this function's locals
    // when it runs on the client.
    f.call([=](MessageServiceClient* c) {
        c->sendPrepareFileUploadData(senderMessageId, hash, size);
    });
    if (!QTest::qWaitFor([&] { return f.transfers.prepared.size() > before; }, 10000)) {
        return false;
    }
    const TransferRecorder::Prepared& prepared = f.transfers.prepared.last();
    *data = prepared.data;
    // The data has been copied out by now whatever the result was; a caller may use it only when
    // this returns true.
    return prepared.senderMessageId == senderMessageId &&
           prepared.result == MessageServiceRequestResult::Success;
}

bool TestFileTransfer::upload(ClientFixture& f, qint64 senderMessageId,
                              const PrepareFileUploadData& data, QBuffer* device) {
    const int before = f.transfers.sent.size();
    f.call([=](MessageServiceClient* c) { c->beginFileUpload(senderMessageId, data, device); });
    return QTest::qWaitFor([&] { return f.transfers.sent.size() > before; }, 10000);
}

QString TestFileTransfer::url(Target target, const PrepareFileUploadData& data) const {
    switch (target) {
        case Target::Prepared:
            // Serves the upload rows as well, because prepare() checks that the service hands out
            // the same URL for both directions.
            return QString::fromUtf8(data.downloadUrl);
        case Target::FileUrl:
            // Names the same file that downloadFailures() creates and uploadFailures() checks to
            // be absent.
            return QUrl::fromLocalFile(dir_.filePath(QStringLiteral("secret"))).toString();
        case Target::DataUrl:
            return QStringLiteral("data:application/octet-stream;base64,c2VjcmV0");
        case Target::QrcUrl:
            return QStringLiteral("qrc:/qt-project.org/qmime/freedesktop.org.xml");
        case Target::NoUrl:
            return QString();
        case Target::Unknown:
            // The right host and path but an id that was not prepared, so the request does go out
            // and the service has to turn it down.
            return QString::fromUtf8(service_.baseUrl()) + QStringLiteral("/blob/00ff00ff");
    }
    return QString();
}

void TestFileTransfer::prepare() {
    // Four chosen bytes and 28 of filler make 32, the length of a SHA-256 digest. The leading zero
    // byte and the bytes above 127 would show a hash cut at a null or passed through a text
    // conversion.
    const QByteArray hash = QByteArray::fromHex("00ff10fe") + QByteArray(28, '\x7f');
    f_->call([hash](MessageServiceClient* c) { c->sendPrepareFileUploadData(5, hash, 4096); });
    QTRY_COMPARE(f_->transfers.prepared.size(), 1);

    const QList<MessageService::LoggedRequest> log = service_.requestLog();
    // Exactly one request: preparing asks the service once and sends none of the file's bytes.
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).rawPath, QByteArray("/prepare_file_upload"));
    rapidjson::Document body;
    QVERIFY(parseJson(log.at(0).body, &body));
    QCOMPARE(keysOf(body),
             (QStringList{"__data_version__", "hash", "hashType", "contentType", "size"}));
    QCOMPARE(body["__data_version__"].GetUint(), 1u);
    // Compared as raw bytes, since the hash travels undigested by any text form the test would
    // have to know.
    QCOMPARE(bytesOf(body["hash"]), hash);
    QCOMPARE(bytesOf(body["hashType"]), QByteArray("sha256"));
    QCOMPARE(bytesOf(body["contentType"]), QByteArray());
    QCOMPARE(body["size"].GetInt64(), qint64(4096));

    const TransferRecorder::Prepared& prepared = f_->transfers.prepared.at(0);
    QCOMPARE(prepared.senderMessageId, 5);
    QCOMPARE(prepared.result, MessageServiceRequestResult::Success);
    QVERIFY(prepared.data.uploadUrl.startsWith(service_.baseUrl() + "/blob/"));
    QCOMPARE(prepared.data.downloadUrl, prepared.data.uploadUrl);
    QCOMPARE(prepared.data.uploadUrl, service_.baseUrl() + "/blob/" + prepared.data.fileId);
    QCOMPARE(prepared.data.chunkSize, quint64(4096));
    QCOMPARE(prepared.data.startFrom, 0);
    // This one header is what uploadAndDownload() later expects to find on the PUT.
    QCOMPARE(prepared.data.headers.size(), 1);
    QCOMPARE(prepared.data.headers.at(0).name, QByteArray("Content-Type"));
    QCOMPARE(prepared.data.headers.at(0).value, QByteArray("application/octet-stream"));
    // The expiry is in milliseconds since the epoch, the unit it is compared in here.
    QVERIFY(prepared.data.uploadExpire > QDateTime::currentMSecsSinceEpoch());
    QVERIFY(f_->reports->reports().isEmpty());
}

void TestFileTransfer::prepareFailures_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<QString>("report");

    // The list of headers and the expiry are null, while startFrom 3 and chunkSize 9 differ from
    // any default, so the test can tell values that were read from values left at their start.
    const QByteArray noHeaders = R"({"__data_version__":1,"result":{"category":0,"code":0,)"
                                 R"("string":""},"fileId":"f1","uploadUrl":"http://u",)"
                                 R"("downloadUrl":"http://d","httpHeaders":null,"startFrom":3,)"
                                 R"("chunkSize":9,"uploadExpire":null})";
    QTest::newRow("no headers") << 0 << noHeaders << MessageServiceRequestResult::Success
                                << QString();
    QTest::newRow("forbidden") << 403 << QByteArray()
                               << MessageServiceRequestResult::AuthorizationError << QString();
    // Handled like 403: the caller gets AuthorizationError and nothing is reported. The remaining
    // error rows answer OtherError and give one report each.
    QTest::newRow("authentication timed out")
        << 419 << QByteArray() << MessageServiceRequestResult::AuthorizationError << QString();
    QTest::newRow("redirect") << 302 << QByteArray() << MessageServiceRequestResult::OtherError
                              << QStringLiteral("sendPrepareFileUploadData error, error string:");
    QTest::newRow("server error") << 500 << QByteArray() << MessageServiceRequestResult::OtherError
                                  << QStringLiteral(
                                         "sendPrepareFileUploadData error, error string:");
    // Well-formed JSON, but result is a number where the first row has an object. The report is
    // expected to carry bodyDigest() of the body.
    QTest::newRow("unreadable body")
        << 0 << QByteArray("{\"__data_version__\":1,\"result\":7}")
        << MessageServiceRequestResult::OtherError
        << QStringLiteral("sendPrepareFileUploadData serialize error data: ") +
               bodyDigest(QByteArray("{\"__data_version__\":1,\"result\":7}"));
}

void TestFileTransfer::prepareFailures() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QString, report);

    MessageService::Knobs knobs;
    knobs.status = status;
    // Rows without a body of their own keep whatever the service sends with the status; only a
    // non-empty one replaces it.
    knobs.replaceBody = !body.isEmpty();
    knobs.body = body;
    service_.setKnobs("/prepare_file_upload", knobs);
    // Plain text on purpose of the check below, which looks for these bytes at the end of the
    // report.
    const QByteArray hash("hash bytes");
    f_->call([hash](MessageServiceClient* c) { c->sendPrepareFileUploadData(8, hash, 10); });
    QTRY_COMPARE(f_->transfers.prepared.size(), 1);
    const TransferRecorder::Prepared& prepared = f_->transfers.prepared.at(0);
    QCOMPARE(prepared.senderMessageId, 8);
    QCOMPARE(prepared.result, result);

    if (result == MessageServiceRequestResult::Success) {
        // Fields the answer left out stay empty.
        QCOMPARE(prepared.data.uploadUrl, QByteArray("http://u"));
        QVERIFY(prepared.data.headers.isEmpty());
        QCOMPARE(prepared.data.startFrom, 3);
        QCOMPARE(prepared.data.chunkSize, quint64(9));
        QCOMPARE(prepared.data.uploadExpire, 0);
    } else {
        // Nothing to upload from.
        QVERIFY(prepared.data.uploadUrl.isEmpty());
        QVERIFY(prepared.data.downloadUrl.isEmpty());
        QVERIFY(prepared.data.fileId.isEmpty());
        QVERIFY(prepared.data.headers.isEmpty());
    }
    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    if (report.isEmpty()) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    // Between the opening and the hash stands the network error's own wording, so only both ends
    // are pinned. The report on an unreadable body has no such ending.
    if (!report.contains(QLatin1String("serialize"))) {
        QVERIFY(reports.at(0).text.endsWith(QStringLiteral(" hash of file: hash bytes")));
    }
    QCOMPARE(reports.at(0).chatId, 0);
}

void TestFileTransfer::uploadAndDownload() {
    // 700 * 1024 makes 716800 bytes, the total that each progress entry has to name.
    const QByteArray content = randomBytes(700 * 1024, 11);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 21, content, &data));
    // The prepared headers go out in order; a later one of the same name wins.
    data.headers.append(PrepareFileUploadData::Header{"x-upload-note", "first"});
    data.headers.append(PrepareFileUploadData::Header{"x-upload-note", "second"});
    // Drops the preparation from the log, so that the single entry expected below is the PUT.
    service_.clearRequestLog();

    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(upload(*f_, 21, data, &device));
    QCOMPARE(f_->transfers.sent.size(), 1);
    QCOMPARE(f_->transfers.sent.at(0).senderMessageId, 21);
    QCOMPARE(f_->transfers.sent.at(0).result, MessageServiceRequestResult::Success);
    QVERIFY(!f_->transfers.uploadProgress.isEmpty());
    // A progress entry with nothing sent yet, or with a total other than the content's size, fails
    // here: done runs from 1 to 716800.
    for (const TransferRecorder::Progress& p : f_->transfers.uploadProgress) {
        QCOMPARE(p.id, 21);
        QVERIFY(p.done > 0 && p.done <= content.size());
        QCOMPARE(p.total, qlonglong(content.size()));
    }

    QList<MessageService::LoggedRequest> log = service_.requestLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).method, QByteArray("PUT"));
    QCOMPARE(log.at(0).rawPath, "/blob/" + data.fileId);
    QCOMPARE(log.at(0).header("content-type"), QByteArray("application/octet-stream"));
    QCOMPARE(log.at(0).header("x-upload-note"), QByteArray("second"));
    // The prepared URL is enough for the blob, so the access token must stay out of this request,
    // and out of the GET below.
    QVERIFY(!log.at(0).hasHeader("x-smapi-token"));
    QCOMPARE(readFile(service_.store().blobPath(data.fileId)), content);

    service_.clearRequestLog();
    const QString path = dir_.filePath(QStringLiteral("2"));
    const QString downloadUrl = QString::fromUtf8(data.downloadUrl);
    // File id 77 and resize number 2 together name the download, and both have to come back in its
    // answer.
    f_->call([=](MessageServiceClient* c) { c->downloadFile(77, 2, downloadUrl, path); });
    QTRY_COMPARE(f_->transfers.downloaded.size(), 1);
    QCOMPARE(f_->transfers.downloaded.at(0).fileId, 77ull);
    QCOMPARE(f_->transfers.downloaded.at(0).resizeNumber, 2);
    QCOMPARE(f_->transfers.downloaded.at(0).result, MessageServiceRequestResult::Success);
    QCOMPARE(readFile(path), content);
    QVERIFY(!f_->transfers.downloadProgress.isEmpty());
    // Only the last entry is compared: by then all bytes are counted, and the total is known from
    // the answer's length.
    QCOMPARE(f_->transfers.downloadProgress.last().done, qlonglong(content.size()));
    QCOMPARE(f_->transfers.downloadProgress.last().total, qlonglong(content.size()));
    log = service_.requestLog();
    QCOMPARE(log.size(), 1);
    QCOMPARE(log.at(0).method, QByteArray("GET"));
    QVERIFY(!log.at(0).hasHeader("x-smapi-token"));
    QVERIFY(f_->reports->reports().isEmpty());
}

// In each row result is what the client answers, report the full expected text or empty for none,
// and stored whether the service ends up holding the file. The last is separate because an upload
// can fail for the client after the bytes were kept.
void TestFileTransfer::uploadFailures_data() {
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<Target>("target");
    QTest::addColumn<bool>("otherBytes");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("stored");

    MessageService::Knobs plain;
    MessageService::Knobs cut;
    // The content is 65536 bytes, so closing after 4096 falls inside the body. The row counts as
    // an outage and expects no report.
    cut.closeAfterRequestBytes = 4096;
    MessageService::Knobs failing;
    failing.status = 500;
    const QString uploadError = QStringLiteral("error while uploading file: ");
    QTest::newRow("closed mid-body")
        << cut << Target::Prepared << false << MessageServiceRequestResult::RemoteHostClosed
        << QString() << false;
    // The service kept the bytes, but its answer is what counts.
    QTest::newRow("server error") << failing << Target::Prepared << false
                                  << MessageServiceRequestResult::OtherError
                                  << uploadError +
                                         QString::number(QNetworkReply::InternalServerError)
                                  << true;
    // Redirects are not followed: what the client sent was not stored where it should be.
    MessageService::Knobs moved;
    // 307 asks for the same method and body again, so a client that followed it would repeat the
    // PUT at the other address.
    moved.status = 307;
    moved.location = service_.baseUrl() + "/blob/elsewhere";
    QTest::newRow("redirect") << moved << Target::Prepared << false
                              << MessageServiceRequestResult::OtherError
                              << uploadError + QString::number(QNetworkReply::ProtocolFailure)
                              << true;
    // Same length but another seed, so only the hash gives the bytes away and the service does not
    // store them.
    QTest::newRow("bytes of another hash")
        << plain << Target::Prepared << true << MessageServiceRequestResult::OtherError
        << uploadError + QString::number(QNetworkReply::ProtocolInvalidOperationError) << false;
    QTest::newRow("unknown file id")
        << plain << Target::Unknown << false << MessageServiceRequestResult::OtherError
        << uploadError + QString::number(QNetworkReply::ContentNotFoundError) << false;
    // Shared by the rows that must not reach the network: the client answers with
    // ProtocolUnknownError for a URL of another scheme or for none.
    const QString refused = uploadError + QString::number(QNetworkReply::ProtocolUnknownError);
    QTest::newRow("file URL") << plain << Target::FileUrl << false
                              << MessageServiceRequestResult::OtherError << refused << false;
    QTest::newRow("data URL") << plain << Target::DataUrl << false
                              << MessageServiceRequestResult::OtherError << refused << false;
    QTest::newRow("no URL") << plain << Target::NoUrl << false
                            << MessageServiceRequestResult::OtherError << refused << false;
}

void TestFileTransfer::uploadFailures() {
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(Target, target);
    QFETCH(bool, otherBytes);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(QString, report);
    QFETCH(bool, stored);

    const QByteArray content = randomBytes(64 * 1024, 12);
    PrepareFileUploadData data;
    // The preparation is a real one for each row, so the store has an entry whose uploaded flag
    // can be checked afterwards.
    QVERIFY(prepareOn(*f_, 31, content, &data));
    data.uploadUrl = url(target, data).toUtf8();
    if (target == Target::NoUrl) {
        data.uploadUrl = QByteArray();
    }
    service_.clearRequestLog();
    // Set only now, or the knobs would not be limited to the transfer. The key covers the paths
    // below it, as the PUT goes to /blob/ followed by the file id.
    service_.setKnobs("/blob", knobs);

    QBuffer device;
    device.setData(otherBytes ? randomBytes(content.size(), 13) : content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(upload(*f_, 31, data, &device));
    QCOMPARE(f_->transfers.sent.at(0).senderMessageId, 31);
    const MessageServiceRequestResult got = f_->transfers.sent.at(0).result;
    // A cut met by the TLS layer while it writes shows as a reset: a network failure.
    const bool resetInstead = result == MessageServiceRequestResult::RemoteHostClosed &&
                              got == MessageServiceRequestResult::NetworkError;
    if (!resetInstead) QCOMPARE(int(got), int(result));
    // Lets the client work off what is already queued; a second answer to the same upload would
    // then raise the count.
    f_->sync([](MessageServiceClient*) {});
    QCOMPARE(f_->transfers.sent.size(), 1);

    MessageStore::PreparedFile file;
    // Looks up the prepared id even when the row sent the bytes elsewhere, so false also shows
    // that the prepared entry was left alone.
    QVERIFY(service_.store().preparedFile(data.fileId, &file));
    QCOMPARE(file.uploaded, stored);
    // Only these two targets are addresses on the service. For the others the request log has to
    // be empty, which shows the refusal came before any request.
    const bool leaves = target == Target::Prepared || target == Target::Unknown;
    QCOMPARE(service_.requestLog().isEmpty(), !leaves);
    // A file URL would have been a write to the local disk.
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("secret"))));

    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    if (report.isEmpty()) {
        QVERIFY(reports.isEmpty());
        return;
    }
    QCOMPARE(reports.size(), 1);
    // Compared whole, so the number of the QNetworkReply error at the end counts too.
    QCOMPARE(reports.at(0).text, report);
}

void TestFileTransfer::stopUpload() {
    const QByteArray content = randomBytes(1000, 14);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 41, content, &data));
    service_.clearRequestLog();
    MessageService::Knobs stall;
    // Long enough that the upload is still waiting for its answer when the stop arrives.
    stall.stallMs = 5000;
    service_.setKnobs("/blob", stall);

    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    f_->call([&](MessageServiceClient* c) { c->beginFileUpload(41, data, &device); });
    // The request has to be on the service first; otherwise the stop could meet an upload that has
    // not left yet, which is another case.
    QTRY_COMPARE(service_.requestLog().size(), 1);
    f_->call([](MessageServiceClient* c) { c->stopFileUpload(41); });
    QTRY_COMPARE(f_->transfers.sent.size(), 1);
    QCOMPARE(f_->transfers.sent.at(0).senderMessageId, 41);
    QCOMPARE(f_->transfers.sent.at(0).result, MessageServiceRequestResult::Cancelled);

    // Once stopped, nothing more: neither a second stop nor one for an id never started.
    f_->call([](MessageServiceClient* c) {
        c->stopFileUpload(41);
        c->stopFileUpload(42);
    });
    // sync() makes sure both stops have run on the client, and processEvents() then delivers
    // anything posted to the test's own thread.
    f_->sync([](MessageServiceClient*) {});
    QCoreApplication::processEvents();
    QCOMPARE(f_->transfers.sent.size(), 1);
    QVERIFY(f_->reports->reports().isEmpty());
}

// requested tells whether the service sees a GET at all. fileBytes is the length of the part left
// on disk; -1 means no such part is compared.
void TestFileTransfer::downloadFailures_data() {
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<Target>("target");
    QTest::addColumn<Path>("path");
    QTest::addColumn<MessageServiceRequestResult>("result");
    QTest::addColumn<bool>("requested");
    QTest::addColumn<int>("fileBytes");
    QTest::addColumn<QString>("report");

    MessageService::Knobs plain;
    MessageService::Knobs cut;
    // Out of 204800 bytes the first 10000 arrive, and exactly those have to be in the file
    // afterwards.
    cut.closeAfterBytes = 10000;
    const QString downloadError = QStringLiteral("error while downloading file: ");
    const QString refused = downloadError + QString::number(QNetworkReply::ProtocolUnknownError);
    const QString writeError = QStringLiteral("error while writing downloaded file: ");
    // An outage: retried later, not reported.
    QTest::newRow("closed mid-body keeps the part")
        << cut << Target::Prepared << Path::Plain << MessageServiceRequestResult::NetworkError
        << true << 10000 << QString();
    // Not followed: the redirect's body is no part of the file.
    MessageService::Knobs moved;
    moved.status = 302;
    moved.location = service_.baseUrl() + "/blob/elsewhere";
    QTest::newRow("redirect") << moved << Target::Prepared << Path::Plain
                              << MessageServiceRequestResult::OtherError << true << 0
                              << downloadError + QString::number(QNetworkReply::ProtocolFailure);
    // A 500 answers ServerError for this download, where the upload row with the same status
    // answers OtherError.
    MessageService::Knobs failing;
    failing.status = 500;
    failing.turnedAway = true;
    QTest::newRow("server error") << failing << Target::Prepared << Path::Plain
                                  << MessageServiceRequestResult::ServerError << true << 0
                                  << downloadError +
                                         QString::number(QNetworkReply::InternalServerError);
    // Copied from the row before, so only the status differs. Qt has no error code of its own for
    // 507 and gives UnknownServerError.
    MessageService::Knobs insufficient = failing;
    insufficient.status = 507;
    QTest::newRow("other server error")
        << insufficient << Target::Prepared << Path::Plain
        << MessageServiceRequestResult::ServerError << true << 0
        << downloadError + QString::number(QNetworkReply::UnknownServerError);
    QTest::newRow("not found") << plain << Target::Unknown << Path::Plain
                               << MessageServiceRequestResult::OtherError << true << 0
                               << downloadError +
                                      QString::number(QNetworkReply::ContentNotFoundError);
    // QNetworkAccessManager can open file, data and qrc URLs by itself, so the client has to
    // refuse them first: no request, no target file, one report.
    QTest::newRow("file URL") << plain << Target::FileUrl << Path::Plain
                              << MessageServiceRequestResult::OtherError << false << -1 << refused;
    QTest::newRow("data URL") << plain << Target::DataUrl << Path::Plain
                              << MessageServiceRequestResult::OtherError << false << -1 << refused;
    QTest::newRow("qrc URL") << plain << Target::QrcUrl << Path::Plain
                             << MessageServiceRequestResult::OtherError << false << -1 << refused;
    // The target cannot be opened, and that has to be noticed before the service is asked:
    // requested is false.
    QTest::newRow("folder missing")
        << plain << Target::Prepared << Path::MissingFolder
        << MessageServiceRequestResult::OtherError << false << -1 << writeError;
    // Opening /dev/full works and writing to it fails, so here the request does go out and the
    // error comes with the data.
    QTest::newRow("device full") << plain << Target::Prepared << Path::FullDevice
                                 << MessageServiceRequestResult::OtherError << true << -1
                                 << writeError;
}

void TestFileTransfer::downloadFailures() {
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(Target, target);
    QFETCH(Path, path);
    QFETCH(MessageServiceRequestResult, result);
    QFETCH(bool, requested);
    QFETCH(int, fileBytes);
    QFETCH(QString, report);
    // The device exists on Linux but not on every platform, so the row is skipped where it is
    // missing.
    if (path == Path::FullDevice && !QFile::exists(QStringLiteral("/dev/full"))) {
        QSKIP("no /dev/full here");
    }

    const QByteArray content = randomBytes(200 * 1024, 15);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 51, content, &data));
    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    // The blob must be complete before the knobs change, so that a failure below comes from the
    // download alone.
    QVERIFY(upload(*f_, 51, data, &device));
    QCOMPARE(f_->transfers.sent.at(0).result, MessageServiceRequestResult::Success);
    service_.clearRequestLog();
    service_.setKnobs("/blob", knobs);
    // Would be read through a file URL.
    QFile secret(dir_.filePath(QStringLiteral("secret")));
    // Gives the file URL row something it could really read. The file is removed again below, as
    // uploadFailures() expects none of that name.
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();

    const QString file = path == Path::FullDevice      ? QStringLiteral("/dev/full")
                         : path == Path::MissingFolder ? dir_.filePath(QStringLiteral("no/2"))
                                                       : dir_.filePath(QStringLiteral("part"));
    // The rows share this path, and a part kept by one would fail the check that a refused
    // download creates no file.
    QFile::remove(dir_.filePath(QStringLiteral("part")));
    const QString source = url(target, data);
    f_->call([=](MessageServiceClient* c) { c->downloadFile(9, -1, source, file); });
    QTRY_COMPARE(f_->transfers.downloaded.size(), 1);
    QCOMPARE(f_->transfers.downloaded.at(0).fileId, 9ull);
    QCOMPARE(f_->transfers.downloaded.at(0).resizeNumber, -1);
    QCOMPARE(f_->transfers.downloaded.at(0).result, result);
    QCOMPARE(!service_.requestLog().isEmpty(), requested);
    if (fileBytes < 0) {
        // Only the plain path is checked for absence; /dev/full exists whatever the download does.
        if (path == Path::Plain) {
            QVERIFY(!QFile::exists(file));
        }
    } else {
        // The caller decides what becomes of a partial file.
        QCOMPARE(readFile(file), content.left(fileBytes));
    }
    QFile::remove(secret.fileName());

    const QList<RecordingErrorsReports::Report> reports = f_->reports->reports();
    // Zero or one: a failure is reported at most once, and the row cut mid-body not at all.
    QCOMPARE(reports.size(), report.isEmpty() ? 0 : 1);
    if (!report.isEmpty()) {
        QVERIFY2(reports.at(0).text.startsWith(report), qPrintable(reports.at(0).text));
    }
}

void TestFileTransfer::downloadOfUnknownLength() {
    const QByteArray content = randomBytes(40 * 1024, 16);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 61, content, &data));
    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(upload(*f_, 61, data, &device));
    MessageService::Knobs chunked;
    chunked.dripMs = 200;
    // The answer carries no length, so the client cannot know the total and has to find the end by
    // itself.
    chunked.dripWithLength = false;
    service_.setKnobs("/blob", chunked);

    const QString path = dir_.filePath(QStringLiteral("chunked"));
    const QString source = QString::fromUtf8(data.downloadUrl);
    f_->call([=](MessageServiceClient* c) { c->downloadFile(3, 0, source, path); });
    QTRY_COMPARE(f_->transfers.downloaded.size(), 1);
    QCOMPARE(f_->transfers.downloaded.at(0).result, MessageServiceRequestResult::Success);
    QCOMPARE(readFile(path), content);
    // Passed on as they come, the unknown total included.
    QVERIFY(f_->transfers.downloadProgress.size() > 1);
    // -1 is how Qt gives an unknown total, and it must not be replaced by 0 or by the bytes so
    // far.
    QCOMPARE(f_->transfers.downloadProgress.first().total, -1);
}

void TestFileTransfer::stopDownload() {
    const QByteArray content = randomBytes(100 * 1024, 17);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 71, content, &data));
    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    QVERIFY(upload(*f_, 71, data, &device));
    MessageService::Knobs slow;
    // Spreads the answer over seconds, so the stop comes while bytes are still on their way.
    slow.dripMs = 5000;
    service_.setKnobs("/blob", slow);

    const QString path = dir_.filePath(QStringLiteral("stopped"));
    const QString source = QString::fromUtf8(data.downloadUrl);
    // A stop is what the user asked for, no problem to report.
    const testlog::LogCapture log;
    f_->call([=](MessageServiceClient* c) { c->downloadFile(4, 1, source, path); });
    // Waits until some bytes have come, so that a download in progress is stopped and not one
    // still being set up.
    QTRY_VERIFY(!f_->transfers.downloadProgress.isEmpty());
    f_->call([](MessageServiceClient* c) { c->stopDownload(4, 1); });
    QTRY_COMPARE(f_->transfers.downloaded.size(), 1);
    QCOMPARE(f_->transfers.downloaded.at(0).result, MessageServiceRequestResult::Cancelled);
    // The first repeats the stop already answered, the second names a resize number that was not
    // started. Neither may add an answer.
    f_->call([](MessageServiceClient* c) {
        c->stopDownload(4, 1);
        c->stopDownload(4, 2);
    });
    f_->sync([](MessageServiceClient*) {});
    QCoreApplication::processEvents();
    QCOMPARE(f_->transfers.downloaded.size(), 1);
    // What came so far stays.
    const QByteArray part = readFile(path);
    // Shorter than the content proves the stop came before the end; the comparison that follows
    // proves the part is an unbroken beginning.
    QVERIFY(part.size() < content.size());
    QCOMPARE(part, content.left(part.size()));
    QVERIFY(f_->reports->reports().isEmpty());
    QCOMPARE(log.problemLines(), QStringList());
}

void TestFileTransfer::stopAnswersTransfers() {
    const QByteArray content = randomBytes(1000, 18);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 81, content, &data));
    QBuffer first;
    first.setData(content);
    QVERIFY(first.open(QIODevice::ReadOnly));
    QVERIFY(upload(*f_, 81, data, &first));
    PrepareFileUploadData second;
    // Both preparations and the first upload are done before the stall is set, as the download
    // needs a stored blob and the pending upload a URL of its own.
    QVERIFY(prepareOn(*f_, 82, content, &second));
    service_.clearRequestLog();
    MessageService::Knobs stall;
    stall.stallMs = 5000;
    service_.setKnobs("/blob", stall);

    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    const QString path = dir_.filePath(QStringLiteral("cut"));
    const QString source = QString::fromUtf8(data.downloadUrl);
    f_->call([&](MessageServiceClient* c) {
        c->beginFileUpload(82, second, &device);
        c->downloadFile(6, 0, source, path);
    });
    // One PUT and one GET have reached the service and neither has been answered, so
    // deinitialize() meets two open transfers.
    QTRY_COMPARE(service_.requestLog().size(), 2);
    f_->client->deinitialize();
    // Two, because the finished upload of message 81 is already in the list; the cancelled one is
    // at index 1.
    QTRY_COMPARE(f_->transfers.sent.size(), 2);
    QTRY_COMPARE(f_->transfers.downloaded.size(), 1);
    QCOMPARE(f_->transfers.sent.at(1).senderMessageId, 82);
    QCOMPARE(f_->transfers.sent.at(1).result, MessageServiceRequestResult::Cancelled);
    QCOMPARE(f_->transfers.downloaded.at(0).fileId, 6ull);
    QCOMPARE(f_->transfers.downloaded.at(0).result, MessageServiceRequestResult::Cancelled);
    // Cancelling does not take the target file away, just as stopDownload() finds its part still
    // there.
    QVERIFY(QFile::exists(path));

    // A new start has nothing left over to answer.
    QVERIFY(f_->client->initialize());
    f_->sync([](MessageServiceClient*) {});
    QCoreApplication::processEvents();
    QCOMPARE(f_->transfers.sent.size(), 2);
    QCOMPARE(f_->transfers.downloaded.size(), 1);
    QVERIFY(f_->reports->reports().isEmpty());
}

void TestFileTransfer::idleTransfersEnd_data() {
    QTest::addColumn<bool>("uploading");
    QTest::addColumn<MessageService::Knobs>("knobs");
    QTest::addColumn<MessageServiceRequestResult>("result");
    MessageService::Knobs silent;
    // Outlasts both the limit of 3000 and the test's wait of 15000, so a client that did not give
    // up by itself fails the row.
    silent.stallMs = 30000;
    // Pieces a tenth of the limit apart, the whole far longer than it.
    MessageService::Knobs trickle;
    // Twice the limit of 3000: a limit on the whole duration would end this download, one on the
    // silence between pieces lets it finish.
    trickle.dripMs = 6000;
    // A server that took the request and never answers: an outage, tried again later.
    QTest::newRow("upload never answered")
        << true << silent << MessageServiceRequestResult::NetworkError;
    QTest::newRow("download never answered")
        << false << silent << MessageServiceRequestResult::NetworkError;
    QTest::newRow("download that keeps coming")
        << false << trickle << MessageServiceRequestResult::Success;
}

void TestFileTransfer::idleTransfersEnd() {
    QFETCH(bool, uploading);
    QFETCH(MessageService::Knobs, knobs);
    QFETCH(MessageServiceRequestResult, result);

    const QByteArray content = randomBytes(100 * 1024, 19);
    PrepareFileUploadData data;
    QVERIFY(prepareOn(*f_, 91, content, &data));
    QBuffer device;
    device.setData(content);
    QVERIFY(device.open(QIODevice::ReadOnly));
    // A download needs a stored blob. The upload row skips this step, so its sent list is still
    // empty and the single answer below is the one under test.
    if (!uploading) {
        QVERIFY(upload(*f_, 91, data, &device));
        QCOMPARE(f_->transfers.sent.at(0).result, MessageServiceRequestResult::Success);
    }
    service_.setKnobs("/blob", knobs);
    // Lowered after the preparation, and on the client's thread like the other calls.
    f_->call([](MessageServiceClient* c) { c->setTransferIdleLimit(3000); });

    const QString path = dir_.filePath(QStringLiteral("idle"));
    const QString source = QString::fromUtf8(data.downloadUrl);
    // With debug output off, the search for the key at the end would pass without having looked at
    // those lines.
    QVERIFY(QLoggingCategory("c.smapi.nt").isDebugEnabled());
    const testlog::LogCapture log;
    // Well within the server's stall: the limit ends it.
    if (uploading) {
        device.seek(0);
        // The data was prepared for message 91 and is sent as 92: the answer carries the id given
        // to this call.
        f_->call([&](MessageServiceClient* c) { c->beginFileUpload(92, data, &device); });
        QTRY_COMPARE_WITH_TIMEOUT(f_->transfers.sent.size(), 1, 15000);
        QCOMPARE(f_->transfers.sent.at(0).senderMessageId, 92);
        QCOMPARE(f_->transfers.sent.at(0).result, result);
    } else {
        f_->call([=](MessageServiceClient* c) { c->downloadFile(8, 0, source, path); });
        QTRY_COMPARE_WITH_TIMEOUT(f_->transfers.downloaded.size(), 1, 15000);
        QCOMPARE(f_->transfers.downloaded.at(0).result, result);
        if (result == MessageServiceRequestResult::Success) {
            QCOMPARE(readFile(path), content);
        }
    }
    QVERIFY(f_->reports->reports().isEmpty());
    // Whoever has the file's URL can fetch it.
    const QString key = QUrl(source).path().section(QLatin1Char('/'), -1);
    // Every text contains the empty string, so an empty key would fail the next check for the
    // wrong reason.
    QVERIFY(!key.isEmpty());
    QVERIFY2(!log.all().contains(key), qPrintable(log.all()));
}

void TestFileTransfer::tlsTransfers_data() {
    QTest::addColumn<bool>("serviceHost");
    // 127.0.0.1 is the service's own host only when the deployment says so; otherwise the
    // system's trust store, which does not know the test authority, decides.
    QTest::newRow("service host") << true;
    QTest::newRow("other host") << false;
}

void TestFileTransfer::tlsTransfers() {
    QFETCH(bool, serviceHost);
    TestCertificateAuthority authority;
    const TestCertificateAuthority::Issued issued = authority.issueLoopbackServer();
    MessageService tls;
    QVERIFY(tls.startTls(issued.certificatePem, issued.privateKeyPem));
    // The deployment is set through static functions and so outlasts this row; it is kept here and
    // put back at the end.
    const ServiceDeployment saved = Config::deployment();
    ServiceDeployment deployment = saved;
    deployment.rootCertificate = authority.certificatePem();
    deployment.mainDomain = serviceHost ? QStringLiteral("127.0.0.1") : QStringLiteral("x.invalid");
    Config::setDeployment(deployment);

    {
        // This client is made after the deployment is set and gone before it is restored. The one
        // from init() talks to the plain service and takes no part.
        ClientFixture f;
        QVERIFY(f.client->initialize());
        f.makeReady(tls.baseUrl(), tls.mintToken("alice"));
        const QByteArray content = randomBytes(5000, 19);
        PrepareFileUploadData data;
        // Has to succeed in both rows, so preparing works with the test authority either way and
        // only the transfers depend on the host.
        QVERIFY(prepareOn(f, 91, content, &data));
        QBuffer device;
        device.setData(content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // True in both rows, as a refused handshake is answered too; the result tells them apart.
        QVERIFY(upload(f, 91, data, &device));
        QCOMPARE(f.transfers.sent.at(0).result, serviceHost
                                                    ? MessageServiceRequestResult::Success
                                                    : MessageServiceRequestResult::OtherError);

        const QString path = dir_.filePath(QStringLiteral("tls"));
        const QString source = QString::fromUtf8(data.downloadUrl);
        f.call([=](MessageServiceClient* c) { c->downloadFile(1, 0, source, path); });
        QTRY_COMPARE(f.transfers.downloaded.size(), 1);
        QCOMPARE(f.transfers.downloaded.at(0).result,
                 serviceHost ? MessageServiceRequestResult::Success
                             : MessageServiceRequestResult::OtherError);
        // Refused in the handshake: the service saw only the preparation.
        QCOMPARE(tls.requestLog().size(), serviceHost ? 3 : 1);
        if (serviceHost) {
            QCOMPARE(readFile(path), content);
        }
    }
    Config::setDeployment(saved);
}

// Runs on a QCoreApplication, so no display is needed. The moc output is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestFileTransfer)
#include "tst_filetransfer.moc"
