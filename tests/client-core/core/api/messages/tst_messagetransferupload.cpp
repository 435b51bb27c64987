// Sending through the transfer component: recipient certificates, encryption, file upload and
// posting, against the stand-in's front end and message service.

#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSemaphore>
#include <QtTest>
#include <atomic>

#include "core/api/messages/types/mimetypes.h"
#include "core/components/state.h"
#include "core/utils/opensslhandles.h"
#include "messagetransferfixture.h"
#include "standin/frontendchats.h"
#include "testcertificateauthority.h"

using namespace transfertest;
using Api = MessageSendReceiverApiInterface;
using CoreApi::ApiV2::MessageDestinationInfo;
using CoreApi::ApiV2::MessageUploadAttributes;
using nuvaro::standin::MessageStore;

namespace {

const QString kAlice = QStringLiteral("ulla");
const QString kBob = QStringLiteral("vito");
const QString kCarl = QStringLiteral("wim");
constexpr qint64 kChat = 7;
constexpr qint64 kServerChat = 501;
constexpr quint16 kUserCerts = 0x0B50;
constexpr quint16 kGroupCerts = 0x0B51;
constexpr quint16 kReadPointer = 0x0856;

// The signals of the component in the order they came, with the sender message id.
class Events : public QObject {
public:
    explicit Events(Api* api) {
        connect(api, &Api::callbackServerMessageIdRecieved, this,
                [this](qlonglong id, qlonglong) { log << qMakePair(QByteArray("server"), id); });
        connect(api, &Api::callbackUploadingComplete, this, [this](qulonglong id, QDateTime) {
            log << qMakePair(QByteArray("done"), qint64(id));
        });
        connect(api, &Api::callbackErrorOccurred, this,
                [this](Api::OperationType, qulonglong id, Api::Result result, QByteArray) {
                    log << qMakePair(QByteArray("error"), qint64(id));
                    errors << int(result);
                });
        connect(api, &Api::callbackUploaderProgressChanged, this,
                [this](qulonglong, uchar percent) { progress << int(percent); });
        connect(api, &Api::callbackMessageStatusesReceivedNotify, this,
                [this](QList<MessageStatusV2> list) { statuses << list; });
    }
    bool waitFor(const char* name, qint64 id, int timeoutMs = 20000) {
        return QTest::qWaitFor([&] { return log.contains(qMakePair(QByteArray(name), id)); },
                               timeoutMs);
    }
    QList<qint64> idsOf(const char* name) const {
        QList<qint64> ids;
        for (const auto& e : log) {
            if (e.first == name) ids << e.second;
        }
        return ids;
    }
    QList<QPair<QByteArray, qint64>> log;
    QList<int> errors;
    QList<int> progress;
    QList<MessageStatusV2> statuses;
};

// Stops an upload on the component's thread ahead of the answers queued there.
class StopAhead : public QObject {
public:
    static constexpr QEvent::Type kStop = QEvent::User;
    // Holds this thread until the upload's end has been queued behind it, so that the stop
    // posted then runs first: without it, the end could be handled before the stop is posted.
    static constexpr QEvent::Type kHold = QEvent::Type(QEvent::User + 1);

    StopAhead(Api* api, qint64 id) : api_(api), id_(id) {}
    QSemaphore ended;

    bool event(QEvent* e) override {
        if (e->type() == kHold) {
            (void)ended.tryAcquire(1, 20000);
            return true;
        }
        if (e->type() != kStop) return QObject::event(e);
        api_->requestStopUploadOperation(quint64(id_));
        return true;
    }

private:
    Api* api_;
    qint64 id_;
};

// The key ids of a public header: i16 count with bit 15 set, then 20 bytes each.
QList<QByteArray> headerKeyIds(const QByteArray& header) {
    QDataStream in(header);
    qint16 word = 0;
    in >> word;
    QList<QByteArray> ids;
    const int n = quint16(word) & 0x7FFF;
    for (int i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        QByteArray id(20, '\0');
        if (in.readRawData(id.data(), 20) != 20) break;
        ids << id;
    }
    return ids;
}

QByteArray keyIdOf(const QByteArray& pem) {
    const auto x509 = makeSharedX509(pem);
    return x509 ? getX509SubjectKeyId(x509.get()) : QByteArray();
}

// A device certificate naming login that the signer's device key signed, as no authority did.
QByteArray signedByDevice(const DeviceKeys& signer, const QByteArray& login) {
    namespace ossl = nuvaro::ossl;
    ossl::Bio certBio(
        BIO_new_mem_buf(signer.certificatePem.constData(), signer.certificatePem.size()));
    ossl::X509Cert issuer(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    ossl::Bio keyBio(
        BIO_new_mem_buf(signer.privateKeyPem.constData(), signer.privateKeyPem.size()));
    ossl::Pkey issuerKey(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    ossl::Pkey key(EVP_EC_gen("P-256"));
    ossl::X509Cert cert(X509_new());
    if (!issuer || !issuerKey || !key || !cert) return {};
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7007);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30 * 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray commonName = login.toHex();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.constData()),
                               commonName.size(), -1, 0);
    X509_NAME_add_entry_by_txt(name, "serialNumber", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("7e7"), 3, -1, 0);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get()));
    X509_set_pubkey(cert.get(), key.get());
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer.get(), cert.get(), nullptr, nullptr, 0);
    ossl::X509Extension keyId(
        X509V3_EXT_conf_nid(nullptr, &context, NID_subject_key_identifier, "hash"));
    if (!keyId || X509_add_ext(cert.get(), keyId.get(), -1) != 1 ||
        X509_sign(cert.get(), issuerKey.get(), EVP_sha256()) <= 0) {
        return {};
    }
    ossl::Bio out(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(out.get(), cert.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, int(length));
}

// Who made a certificate the front end lists among a peer's devices.
enum class Rogue { OtherAccount, OtherAuthority, SignedByDevice };

}  // namespace

Q_DECLARE_METATYPE(Rogue)

class TestMessageTransferUpload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void textAndFileToPeer();
    void twoUploadsToOnePeerShareOneRequest();
    void everyReceiverIsAskedFor();
    void groupUploadsShareOneRequest();
    void cachedCertificatesSkipTheRequest();
    void imageWithThreeFiles();
    void serviceMessageGoesInline();
    void ownDevicesMessage();
    void unencryptedChatMessage();
    void stopDuringUpload();
    void stopAsTheFileReachesTheStorage();
    void stopBeforeSplitRemovesOnlyThatMessage();
    void networkFailureHoldsBothQueues();
    void outageOfTheServiceIsWaitedOut();
    void turnedAwayForAWhile_data();
    void turnedAwayForAWhile();
    void sendRefusedCountsRetries();
    void certificateMismatchRefreshesOnce();
    void ownCertificateAnswers();
    void uncertifiedDevicesGetNoKey_data();
    void uncertifiedDevicesGetNoKey();
    void certificatesOnTheServiceClock_data();
    void certificatesOnTheServiceClock();
    void renewalFailureKeepsToken();
    void answersOfUnknownRequestsAreIgnored();
    void storedUploadsGoAfterRestart();
    void readPointerRowGoesWithTheNextCommit();
    void textsOnTheirWayKeepTheirOrder_data();
    void textsOnTheirWayKeepTheirOrder();
    void goingOnlineFetchesUploads();
    void missingHeaderBlockEncryptsOnce_data();
    void missingHeaderBlockEncryptsOnce();
    void sendWithoutQueuesFails();

private:
    qint64 nextId() { return ++lastId_; }
    MessageUploadAttributes text(qint64 id, const QByteArray& data = "hello") const {
        MessageUploadAttributes a;
        a.mimeType = CoreApi::MIMETYPE_TEXT;
        a.data = data;
        a.senderDisplayName = "Ulla";
        a.senderMessageId = id;
        a.chatId = kChat;
        a.chatIdOnServer = kServerChat;
        return a;
    }
    MessageDestinationInfo toBob() const {
        MessageDestinationInfo d;
        d.senderHash = loginHashOf(kAlice);
        d.receivers = {loginHashOf(kBob)};
        return d;
    }
    // The stored chat messages of the server chat with this sender message id.
    QList<MessageStore::ChatMessage> posted(qint64 chatId, qint64 senderMessageId) const {
        QList<MessageStore::ChatMessage> found;
        for (const auto& m : server_->service.store().chatMessages(chatId)) {
            if (m.senderMessageId == senderMessageId) found << m;
        }
        return found;
    }
    bool putContainerFile(const QString& path, const QByteArray& data) {
        auto file = rig_->container.container()->getFileDescriptor(path);
        if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
            return false;
        }
        const bool written = file->write(data) == CoreApi::FileResult::Ok;
        return file->close() == CoreApi::FileResult::Ok && written;
    }
    int requests(quint16 command) const { return server_->standin.received(command).size(); }
    // No upload row and no block directory left.
    bool nothingLeft() const {
        return rig_->storedRows(0) == 0 && QDir(rig_->uploadsDirectory())
                                               .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                                               .isEmpty();
    }

    std::unique_ptr<TransferStandin> server_;
    DeviceKeys alice_;
    DeviceKeys bob_;
    DeviceKeys carl_;
    std::unique_ptr<TransferRig> rig_;
    qint64 group_ = 0;
    qint64 lastId_ = 1000;
};

void TestMessageTransferUpload::initTestCase() {
    server_ = std::make_unique<TransferStandin>();
    QVERIFY(server_->isReady());
    alice_ = server_->addAccount(kAlice, 0x61);
    bob_ = server_->addAccount(kBob, 0x62);
    carl_ = server_->addAccount(kCarl, 0x64);
    QVERIFY(!alice_.certificatePem.isEmpty() && !bob_.certificatePem.isEmpty());
    server_->service.addChat(kServerChat, {loginHashOf(kAlice), loginHashOf(kBob)});
    group_ = server_->standin.server.chats().createGroupChat(loginHashOf(kAlice), "Team",
                                                             {{loginHashOf(kBob), "Vito"}});
    server_->service.addChat(group_, {loginHashOf(kAlice), loginHashOf(kBob)});
    rig_ = std::make_unique<TransferRig>(*server_, kAlice, alice_);
    QVERIFY(rig_->ready);
    QVERIFY(rig_->signIn());
}

void TestMessageTransferUpload::cleanupTestCase() {
    rig_.reset();
    server_.reset();
}

void TestMessageTransferUpload::init() {
    server_->standin.server.clearLog();
    server_->service.clearKnobs();
    server_->service.clearRequestLog();
    if (!rig_->client.isOnline()) {
        QVERIFY(rig_->signIn());
    }
}

// A text and a 250000-byte file to a peer: certificates, blocks, upload and post; the header
// wraps one key per device of both users; the rows and blocks are gone after.
void TestMessageTransferUpload::textAndFileToPeer() {
    Events events(rig_->api.get());
    const qint64 textId = nextId();
    rig_->api->requestSendMessage(text(textId), toBob(), false);
    QVERIFY(events.waitFor("done", textId));
    QCOMPARE(events.log.mid(0, 2),
             (QList<QPair<QByteArray, qint64>>{{"server", textId}, {"done", textId}}));
    const auto messages = posted(kServerChat, textId);
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().encrypted);
    QByteArray header;
    QVERIFY(server_->service.store().encryptedHeader(kServerChat, messages.first().message.left(32),
                                                     &header));
    const QList<QByteArray> keyIds = headerKeyIds(header);
    QCOMPARE(QSet<QByteArray>(keyIds.begin(), keyIds.end()),
             (QSet<QByteArray>{keyIdOf(bob_.certificatePem), keyIdOf(alice_.certificatePem)}));
    QCOMPARE(headerKeyIds(header).size(), 2);

    QByteArray content(250000, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 7);
    QVERIFY(putContainerFile(QStringLiteral("/report.bin"), content));
    const qint64 fileId = nextId();
    MessageUploadAttributes file = text(fileId, "report");
    file.mimeType = CoreApi::MIMETYPE_DATA;
    file.fileName = "report.bin";
    rig_->api->requestSendFileMessage(file, toBob(), QStringLiteral("/report.bin"), false);
    QVERIFY(events.waitFor("done", fileId));
    QCOMPARE(events.errors, QList<int>());
    const auto fileMessages = posted(kServerChat, fileId);
    QCOMPARE(fileMessages.size(), 1);
    QCOMPARE(fileMessages.first().files.size(), 1);
    QVERIFY(fileMessages.first().files.first().size >= 250000);
    QCOMPARE(events.progress.last(), 100);
    QVERIFY(nothingLeft());
}

void TestMessageTransferUpload::twoUploadsToOnePeerShareOneRequest() {
    // A fresh peer entry: nothing cached for this chat.
    rig_->certificates->clearAllOutCache();
    Events events(rig_->api.get());
    const qint64 first = nextId();
    const qint64 second = nextId();
    MessageUploadAttributes a = text(first);
    MessageUploadAttributes b = text(second);
    a.chatId = b.chatId = 70;
    rig_->api->requestSendMessage(a, toBob(), false);
    rig_->api->requestSendMessage(b, toBob(), false);
    QVERIFY(events.waitFor("done", second));
    QCOMPARE(events.idsOf("server"), (QList<qint64>{first, second}));
    QCOMPARE(requests(kUserCerts), 1);
}

// An upload naming several logins waits for the devices of each, whichever comes first.
void TestMessageTransferUpload::everyReceiverIsAskedFor() {
    rig_->certificates->clearAllOutCache();
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.chatId = 76;
    MessageDestinationInfo d = toBob();
    d.receivers = {loginHashOf(kAlice), loginHashOf(kBob), loginHashOf(kAlice)};
    rig_->api->requestSendMessage(a, d, false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(requests(kUserCerts), 2);
    const auto messages = posted(kServerChat, id);
    QCOMPARE(messages.size(), 1);
    QByteArray header;
    QVERIFY(server_->service.store().encryptedHeader(kServerChat, messages.first().message.left(32),
                                                     &header));
    const QList<QByteArray> keyIds = headerKeyIds(header);
    QCOMPARE(QSet<QByteArray>(keyIds.begin(), keyIds.end()),
             (QSet<QByteArray>{keyIdOf(bob_.certificatePem), keyIdOf(alice_.certificatePem)}));
}

void TestMessageTransferUpload::groupUploadsShareOneRequest() {
    Events events(rig_->api.get());
    const qint64 first = nextId();
    const qint64 second = nextId();
    MessageUploadAttributes a = text(first);
    a.groupChat = true;
    a.chatId = 71;
    a.chatIdOnServer = group_;
    MessageUploadAttributes b = a;
    b.senderMessageId = second;
    MessageDestinationInfo d = toBob();
    d.receivers.clear();
    rig_->api->requestSendMessage(a, d, false);
    rig_->api->requestSendMessage(b, d, false);
    QVERIFY(events.waitFor("done", second));
    QCOMPARE(events.errors, QList<int>());
    QCOMPARE(requests(kGroupCerts), 1);
    QCOMPARE(posted(group_, second).size(), 1);
}

// An entry younger than a day goes without a request; an older one is asked again.
void TestMessageTransferUpload::cachedCertificatesSkipTheRequest() {
    Events events(rig_->api.get());
    const qint64 warm = nextId();
    MessageUploadAttributes a = text(warm);
    a.chatId = 72;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", warm));
    QVERIFY(rig_->certificates->getCachedCertificatesInfoByChatId(72).isValid());
    server_->standin.server.clearLog();

    const qint64 cached = nextId();
    a.senderMessageId = cached;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", cached));
    QCOMPARE(requests(kUserCerts), 0);

    const qint64 old = QDateTime::currentMSecsSinceEpoch() - 25LL * 3600 * 1000;
    QVERIFY(encryptedstoragetest::runAll(
        rig_->container.db(),
        {QStringLiteral("UPDATE ChatKeysCacheOut SET timeStamp = %1 WHERE chatId = 72").arg(old)}));
    const qint64 stale = nextId();
    a.senderMessageId = stale;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", stale));
    QCOMPARE(requests(kUserCerts), 1);
}

// Three files of one image: three block directories, progress to 100, one post with three
// file entries.
void TestMessageTransferUpload::imageWithThreeFiles() {
    Events events(rig_->api.get());
    QStringList paths;
    qint64 total = 0;
    for (int i = 0; i < 3; ++i) {
        const QString path = QStringLiteral("/image%1.jpg").arg(i);
        const QByteArray bytes(20000 * (i + 1), char('a' + i));
        QVERIFY(putContainerFile(path, bytes));
        paths << path;
        total += bytes.size();
    }
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "");
    a.mimeType = CoreApi::MIMETYPE_IMAGE;
    QStringList dirs;
    QObject watcher;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &watcher, [&] {
        const QDir dir(rig_->uploadsDirectory() + QLatin1Char('/') + QString::number(id));
        for (const QString& name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (!dirs.contains(name)) dirs << name;
        }
    });
    poll.start(5);
    rig_->api->requestSendImageMessage(a, toBob(), paths, QStringLiteral("photo.jpg"), total);
    QVERIFY(events.waitFor("done", id));
    poll.stop();
    dirs.sort();
    QCOMPARE(dirs, (QStringList{"0", "1", "2"}));
    const auto messages = posted(kServerChat, id);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().files.size(), 3);
    QCOMPARE(events.progress.last(), 100);
    for (int i = 1; i < events.progress.size(); ++i) {
        QVERIFY(events.progress.at(i) >= events.progress.at(i - 1));
    }
    QVERIFY(nothingLeft());
}

// A service message goes inline with no certificate request, also when it comes back from the
// stored queue after a restart.
void TestMessageTransferUpload::serviceMessageGoesInline() {
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "service body");
    a.mimeType = CoreApi::MIMETYPE_SERVICE_CALL;
    a.chatId = 73;
    rig_->certificates->clearAllOutCache();
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(requests(kUserCerts), 0);
    QVERIFY(server_->service.store().serviceMessages(kServerChat).size() >= 1);

    // Stored while offline, sent after a restart of the component.
    QVERIFY(rig_->signOut());
    const qint64 restored = nextId();
    a.senderMessageId = restored;
    rig_->api->requestSendMessage(a, toBob(), false);
    QCOMPARE(rig_->storedRows(0), 1);
    rig_->api->deinitialize();
    QVERIFY(rig_->api->initialize());
    const int before = server_->service.store().serviceMessages(kServerChat).size();
    QVERIFY(rig_->signIn());
    QVERIFY(events.waitFor("done", restored));
    QCOMPARE(server_->service.store().serviceMessages(kServerChat).size(), before + 1);
    QCOMPARE(requests(kUserCerts), 0);
    QVERIFY(nothingLeft());
}

// Only to the own devices: read at once, with its public header.
void TestMessageTransferUpload::ownDevicesMessage() {
    server_->service.addChat(900, {loginHashOf(kAlice)});
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "note to self");
    a.chatId = 74;
    a.chatIdOnServer = 900;
    MessageDestinationInfo d = toBob();
    d.receivers = {loginHashOf(kAlice)};
    rig_->api->requestSendMessage(a, d, false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.statuses.size(), 1);
    QCOMPARE(events.statuses.first().senderMessageId, id);
    QCOMPARE(events.statuses.first().senderHash, loginHashOf(kAlice));
    QCOMPARE(events.statuses.first().status, CoreApi::MessageDeliveryStatus::Read);
    QVERIFY(!events.statuses.first().date.isValid());
    QCOMPARE(requests(kUserCerts), 0);
    const auto messages = posted(900, id);
    QCOMPARE(messages.size(), 1);
    QByteArray header;
    QVERIFY(
        server_->service.store().encryptedHeader(900, messages.first().message.left(32), &header));
    QCOMPARE(headerKeyIds(header), QList<QByteArray>{keyIdOf(alice_.certificatePem)});
}

// A message of an unencrypted chat goes inline in plain form, without certificates.
void TestMessageTransferUpload::unencryptedChatMessage() {
    rig_->certificates->clearAllOutCache();
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "in the clear");
    a.encrypted = false;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(requests(kUserCerts), 0);
    const auto messages = posted(kServerChat, id);
    QCOMPARE(messages.size(), 1);
    QVERIFY(!messages.first().encrypted);
    QVERIFY(messages.first().message.contains("in the clear"));
    QVERIFY(nothingLeft());
}

// A stop while the file is being uploaded: cancelled, reported as 6, blocks gone.
void TestMessageTransferUpload::stopDuringUpload() {
    QVERIFY(putContainerFile(QStringLiteral("/big.bin"), QByteArray(600000, 'z')));
    nuvaro::standin::MessageService::Knobs slow;
    slow.stallMs = 3000;
    server_->service.setKnobs("/blob", slow);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "big");
    a.mimeType = CoreApi::MIMETYPE_DATA;
    rig_->api->requestSendFileMessage(a, toBob(), QStringLiteral("/big.bin"), false);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto& r : server_->service.requestLog()) {
                if (r.method == "PUT") return true;
            }
            return false;
        },
        20000));
    rig_->api->requestStopUploadOperation(quint64(id));
    QVERIFY(events.waitFor("error", id));
    QCOMPARE(events.errors, QList<int>{Api::Stopped});
    QVERIFY(posted(kServerChat, id).isEmpty());
    QVERIFY(nothingLeft());
}

// A stop that comes as the file's content has reached the storage, its end not yet heard by the
// component: the message is not posted, and the stop is what the user is told.
void TestMessageTransferUpload::stopAsTheFileReachesTheStorage() {
    QVERIFY(putContainerFile(QStringLiteral("/landed.bin"), QByteArray(60000, 'l')));
    Events events(rig_->api.get());
    const qint64 id = nextId();
    StopAhead stop(rig_->api.get(), id);
    // On the service client's thread: the last bytes handed over hold the component's thread,
    // which the upload's end then finds busy.
    std::atomic<bool> held{false};
    connect(
        rig_->serviceClient.get(),
        &CoreApi::ApiV2::MessageServiceClientInterface::callbackUploadProgress, &stop,
        [&stop, &held, id](qlonglong answered, qlonglong sent, qlonglong total) {
            if (answered == id && sent == total && !held.exchange(true)) {
                QCoreApplication::postEvent(&stop, new QEvent(StopAhead::kHold));
            }
        },
        Qt::DirectConnection);
    connect(
        rig_->serviceClient.get(),
        &CoreApi::ApiV2::MessageServiceClientInterface::callbackSendFileResult, &stop,
        [&stop, id](qlonglong answered, CoreApi::MessageServiceRequestResult result) {
            if (answered == id && result == CoreApi::MessageServiceRequestResult::Success) {
                QCoreApplication::postEvent(&stop, new QEvent(StopAhead::kStop),
                                            Qt::HighEventPriority);
                stop.ended.release();
            }
        },
        Qt::DirectConnection);
    MessageUploadAttributes a = text(id, "landed");
    a.mimeType = CoreApi::MIMETYPE_DATA;
    rig_->api->requestSendFileMessage(a, toBob(), QStringLiteral("/landed.bin"), false);
    QVERIFY(QTest::qWaitFor(
        [&] {
            return events.log.contains(qMakePair(QByteArray("error"), id)) ||
                   events.log.contains(qMakePair(QByteArray("done"), id));
        },
        20000));
    QVERIFY(posted(kServerChat, id).isEmpty());
    QCOMPARE(events.errors, QList<int>{Api::Stopped});
    // A text after it is posted once the file's turn is over.
    const qint64 after = nextId();
    rig_->api->requestSendMessage(text(after), toBob(), false);
    QVERIFY(events.waitFor("done", after));
    QCOMPARE(events.idsOf("done"), QList<qint64>{after});
    QVERIFY(QTest::qWaitFor([&] { return nothingLeft(); }, 5000));
}

// Stopping a file not split yet drops only it; a message queued beside it still goes.
void TestMessageTransferUpload::stopBeforeSplitRemovesOnlyThatMessage() {
    QVERIFY(putContainerFile(QStringLiteral("/a.bin"), QByteArray(5000, 'a')));
    QVERIFY(putContainerFile(QStringLiteral("/b.bin"), QByteArray(5000, 'b')));
    Events events(rig_->api.get());
    const qint64 first = nextId();
    const qint64 second = nextId();
    MessageUploadAttributes a = text(first, "a");
    a.mimeType = CoreApi::MIMETYPE_DATA;
    MessageUploadAttributes b = a;
    b.senderMessageId = second;
    rig_->api->requestSendFileMessage(a, toBob(), QStringLiteral("/a.bin"), false);
    rig_->api->requestSendFileMessage(b, toBob(), QStringLiteral("/b.bin"), false);
    rig_->api->requestStopUploadOperation(quint64(second));
    QVERIFY(events.waitFor("done", first));
    QCOMPARE(events.idsOf("error"), QList<qint64>{second});
    QCOMPARE(events.errors, QList<int>{Api::Stopped});
    QVERIFY(posted(kServerChat, second).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return nothingLeft(); }, 5000));
}

// A network failure of the send holds both queues for 2500 to 4999 ms, then the message goes.
void TestMessageTransferUpload::networkFailureHoldsBothQueues() {
    nuvaro::standin::MessageService::Knobs cut;
    cut.closeAfterBytes = 0;
    server_->service.setKnobs("/encrypted_chat_message_v2", cut);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto& r : server_->service.requestLog()) {
                if (r.rawPath.startsWith("/encrypted_chat_message_v2")) return true;
            }
            return false;
        },
        20000));
    QVERIFY(QTest::qWaitFor([&] { return rig_->api->retryHoldInterval() > 0; }, 10000));
    const int interval = rig_->api->retryHoldInterval();
    QVERIFY2(interval >= 2500 && interval <= 4999, qPrintable(QString::number(interval)));
    server_->service.clearKnobs();
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.errors, QList<int>());
}

// The message service gone (its port closed) while a text and a 1 MB file are sent and a
// history page is asked: once it is back, both messages are posted exactly once, neither ever
// failed, and the page is answered. The holds are shortened to 50-99 ms so that the outage
// spans many more failed attempts than the four counted retries a refusal gets.
void TestMessageTransferUpload::outageOfTheServiceIsWaitedOut() {
    rig_->api->setRetryHoldBase(50);
    Events events(rig_->api.get());
    QList<Api::ChatMessagesApiResult> pages;
    connect(rig_->api.get(), &Api::callbackGetChatMessagesResult, &events,
            [&pages](qulonglong opaque, Api::ChatMessagesApiResult result,
                     QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>>) {
                if (opaque == 7701) pages << result;
            });
    server_->service.pause();

    QByteArray content(1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < content.size(); ++i) content[i] = char(i * 13);
    QVERIFY(putContainerFile(QStringLiteral("/outage.bin"), content));
    const qint64 textId = nextId();
    rig_->api->requestSendMessage(text(textId, "during the outage"), toBob(), false);
    const qint64 fileId = nextId();
    MessageUploadAttributes file = text(fileId, "outage");
    file.mimeType = CoreApi::MIMETYPE_DATA;
    file.fileName = "outage.bin";
    rig_->api->requestSendFileMessage(file, toBob(), QStringLiteral("/outage.bin"), false);
    auto page = std::make_shared<CoreApi::ApiV2::GetChatMessagesRequestParams>();
    page->opaqueData = 7701;
    page->chatIdOnServer = kServerChat;
    page->fromMessageId = 1;
    page->count = 50;
    rig_->api->getChatMessages(page);

    // Holds of at most 99 ms: three seconds are dozens of failed attempts.
    QTest::qWait(3000);
    QVERIFY(rig_->api->retryHoldInterval() >= 50 && rig_->api->retryHoldInterval() <= 99);
    QCOMPARE(events.errors, QList<int>());
    QVERIFY(pages.isEmpty());
    QVERIFY(server_->service.resume());

    QVERIFY(events.waitFor("done", textId));
    QVERIFY(events.waitFor("done", fileId));
    QCOMPARE(events.errors, QList<int>());
    QCOMPARE(posted(kServerChat, textId).size(), 1);
    const auto fileMessages = posted(kServerChat, fileId);
    QCOMPARE(fileMessages.size(), 1);
    QCOMPARE(fileMessages.first().files.size(), 1);
    QVERIFY(fileMessages.first().files.first().size >= content.size());
    QTRY_COMPARE(pages, QList<Api::ChatMessagesApiResult>{Api::ChatMessagesSuccess});
    QVERIFY(nothingLeft());
    rig_->api->setRetryHoldBase(2500);
}

// The service turning a step of a send away for a while (overloaded, rate limited) is waited
// out however many times it answers so: the message is posted exactly once when it takes
// requests again, and never fails meanwhile.
void TestMessageTransferUpload::turnedAwayForAWhile_data() {
    QTest::addColumn<bool>("file");
    QTest::addColumn<QByteArray>("endpoint");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("retryAfter");
    QTest::newRow("text, 503") << false << QByteArray("/encrypted_chat_message_v2") << 503
                               << QByteArray();
    QTest::newRow("text, 429 with Retry-After")
        << false << QByteArray("/encrypted_chat_message_v2") << 429 << QByteArray("1");
    QTest::newRow("file, prepared with 503")
        << true << QByteArray("/prepare_file_upload") << 503 << QByteArray();
    QTest::newRow("file, content stored with 503")
        << true << QByteArray("/blob") << 503 << QByteArray();
    QTest::newRow("file, content stored with 429")
        << true << QByteArray("/blob") << 429 << QByteArray("1");
}

void TestMessageTransferUpload::turnedAwayForAWhile() {
    QFETCH(bool, file);
    QFETCH(QByteArray, endpoint);
    QFETCH(int, status);
    QFETCH(QByteArray, retryAfter);
    rig_->api->setRetryHoldBase(50);
    const auto restore = qScopeGuard([this] { rig_->api->setRetryHoldBase(2500); });
    nuvaro::standin::MessageService::Knobs busy;
    busy.status = status;
    busy.turnedAway = true;
    if (!retryAfter.isEmpty())
        busy.headers.append(qMakePair(QByteArray("Retry-After"), retryAfter));
    server_->service.setKnobs(endpoint, busy);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    if (file) {
        QVERIFY(putContainerFile(QStringLiteral("/busy.bin"), QByteArray(3000, 'b')));
        MessageUploadAttributes a = text(id, "busy");
        a.mimeType = CoreApi::MIMETYPE_DATA;
        a.fileName = "busy.bin";
        rig_->api->requestSendFileMessage(a, toBob(), QStringLiteral("/busy.bin"), false);
    } else {
        rig_->api->requestSendMessage(text(id, "in the rush"), toBob(), false);
    }
    const auto turnedAway = [this, &endpoint]() {
        int count = 0;
        for (const auto& r : server_->service.requestLog()) {
            if (r.rawPath.startsWith(endpoint)) ++count;
        }
        return count;
    };
    // More refusals than the four counted retries a refused send gets.
    QTRY_VERIFY_WITH_TIMEOUT(turnedAway() > 6 || !events.errors.isEmpty(), 20000);
    QCOMPARE(events.errors, QList<int>());
    QVERIFY(posted(kServerChat, id).isEmpty());
    server_->service.clearKnobs();

    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.errors, QList<int>());
    const auto messages = posted(kServerChat, id);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages.first().files.size(), file ? 1 : 0);
    QVERIFY(nothingLeft());
}

// Refused sends count: the fifth failure gives up with 4 and leaves nothing behind.
void TestMessageTransferUpload::sendRefusedCountsRetries() {
    nuvaro::standin::MessageService::Knobs refuse;
    refuse.status = 400;
    server_->service.setKnobs("/encrypted_chat_message_v2", refuse);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    QVERIFY(events.waitFor("error", id, 40000));
    QCOMPARE(events.errors, QList<int>{Api::CannotSend});
    int sends = 0;
    for (const auto& r : server_->service.requestLog()) {
        if (r.rawPath.startsWith("/encrypted_chat_message_v2")) ++sends;
    }
    QCOMPARE(sends, 5);
    QVERIFY(nothingLeft());
}

// Outdated certificates: one refresh with the certificates the server named, then a failure
// with one report.
void TestMessageTransferUpload::certificateMismatchRefreshesOnce() {
    Events events(rig_->api.get());
    nuvaro::standin::MessageService::Knobs mismatch;
    mismatch.answerCertificates = true;
    mismatch.certificates = {bob_.certificatePem, alice_.certificatePem};
    server_->service.setKnobs("/encrypted_chat_message_v2", mismatch);
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.chatId = 75;
    rig_->reports->uploads.clear();
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("error", id, 30000));
    QCOMPARE(events.errors, QList<int>{Api::CannotSend});
    QCOMPARE(rig_->reports->uploads.size(), 1);
    QVERIFY(rig_->reports->uploads.first().text.startsWith("Repeated certificate mismatch."));
    int sends = 0;
    for (const auto& r : server_->service.requestLog()) {
        if (r.rawPath.startsWith("/encrypted_chat_message_v2")) ++sends;
    }
    QCOMPARE(sends, 2);

    // With the knob gone the refreshed message goes through.
    server_->service.clearKnobs();
    const qint64 next = nextId();
    a.senderMessageId = next;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", next));
}

// A changed own set clears every cached chat entry; an unchanged answer keeps them.
void TestMessageTransferUpload::ownCertificateAnswers() {
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.chatId = 76;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", id));
    QVERIFY(rig_->certificates->getCachedCertificatesInfoByChatId(76).isValid());

    const DeviceKeys second = server_->standin.issueDevice(kAlice, 0x63);
    emit rig_->client.connection->callbackOwnEncryptionCertsV4Result(
        9, 0, {alice_.certificatePem, second.certificatePem}, true);
    QVERIFY(!rig_->certificates->getCachedCertificatesInfoByChatId(76).isValid());
    // This device's certificate, listed by the server and added as the own one, is kept once.
    const auto own = rig_->certificates->getCachedCertificatesInfoByChatId(0);
    QCOMPARE(own.knownCertificates,
             (QList<QByteArray>{alice_.certificatePem, second.certificatePem}));
    QCOMPARE(own.knownCertsHash, CoreApi::ApiV2::CachedCertificatesInfo::calcCertificatesHash(
                                     {alice_.certificatePem, second.certificatePem}));

    // The same set again: the chat entry made meanwhile stays.
    const qint64 again = nextId();
    a.senderMessageId = again;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", again));
    QVERIFY(rig_->certificates->getCachedCertificatesInfoByChatId(76).isValid());
    emit rig_->client.connection->callbackOwnEncryptionCertsV4Result(
        10, 0, {alice_.certificatePem, second.certificatePem}, true);
    QVERIFY(rig_->certificates->getCachedCertificatesInfoByChatId(76).isValid());
    // hashMatches with an empty list keeps the stored set.
    emit rig_->client.connection->callbackOwnEncryptionCertsV4Result(11, 0, {}, true);
    QVERIFY(rig_->certificates->getCachedCertificatesInfoByChatId(76).isValid());

    // The next message wraps a key for the new device too.
    const qint64 third = nextId();
    a.senderMessageId = third;
    a.chatId = 77;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(events.waitFor("done", third));
    QByteArray header;
    const auto messages = posted(kServerChat, third);
    QCOMPARE(messages.size(), 1);
    QVERIFY(server_->service.store().encryptedHeader(kServerChat, messages.first().message.left(32),
                                                     &header));
    QVERIFY(headerKeyIds(header).contains(keyIdOf(second.certificatePem)));
    QCOMPARE(headerKeyIds(header).size(), 3);
    server_->standin.control().revokeCertificate(second.serial);
}

void TestMessageTransferUpload::uncertifiedDevicesGetNoKey_data() {
    QTest::addColumn<Rogue>("rogue");
    // Listed alone, or beside the peer's own device.
    QTest::addColumn<bool>("alone");
    QTest::newRow("another account's device") << Rogue::OtherAccount << false;
    QTest::newRow("another authority's") << Rogue::OtherAuthority << false;
    QTest::newRow("signed by another account's key") << Rogue::SignedByDevice << false;
    QTest::newRow("another account's device alone") << Rogue::OtherAccount << true;
    QTest::newRow("another authority's alone") << Rogue::OtherAuthority << true;
    QTest::newRow("signed by another account's key alone") << Rogue::SignedByDevice << true;
}

// The front end lists a certificate among the peer's devices that the service's authority did
// not certify for him: it gets no wrapped key, and with nothing else listed nothing is sent.
void TestMessageTransferUpload::uncertifiedDevicesGetNoKey() {
    QFETCH(Rogue, rogue);
    QFETCH(bool, alone);
    const QByteArray bobHash = loginHashOf(kBob);
    QByteArray rogueCertificate;
    TestCertificateAuthority other("Another Root");
    switch (rogue) {
        case Rogue::OtherAccount:
            rogueCertificate = carl_.certificatePem;
            break;
        case Rogue::OtherAuthority: {
            TestCertificateAuthority::Spec spec;
            spec.subject = {{"CN", bobHash.toHex()}, {"serialNumber", "7e6"}};
            rogueCertificate = other.issue(spec).certificatePem;
            break;
        }
        case Rogue::SignedByDevice:
            rogueCertificate = signedByDevice(carl_, bobHash);
            break;
    }
    QVERIFY(!keyIdOf(rogueCertificate).isEmpty());
    QList<QByteArray> listed{rogueCertificate};
    if (!alone) listed.prepend(bob_.certificatePem);

    rig_->certificates->clearAllOutCache();
    server_->standin.withholdNext(0x8000 | kUserCerts);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.chatId = 79;
    rig_->api->requestSendMessage(a, toBob(), false);
    QVERIFY(server_->standin.waitWithheld(0x8000 | kUserCerts));
    const auto asked = server_->standin.received(kUserCerts);
    QVERIFY(!asked.isEmpty());
    QByteArray answer;
    {
        QDataStream out(&answer, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << asked.last().opaque << qint64(0) << qint8(0) << listed;
    }
    server_->standin.server.pushFrame(asked.last().sessionId, 0x8000 | kUserCerts, answer);

    if (alone) {
        QVERIFY(events.waitFor("error", id));
        QVERIFY(posted(kServerChat, id).isEmpty());
        QVERIFY(nothingLeft());
        return;
    }
    QVERIFY(events.waitFor("done", id));
    const auto messages = posted(kServerChat, id);
    QCOMPARE(messages.size(), 1);
    QByteArray header;
    QVERIFY(server_->service.store().encryptedHeader(kServerChat, messages.first().message.left(32),
                                                     &header));
    // Alice's own devices as the earlier tests left them, the peer's, not the stranger's.
    const QList<QByteArray> keyIds = headerKeyIds(header);
    QVERIFY(keyIds.contains(keyIdOf(bob_.certificatePem)));
    QVERIFY(keyIds.contains(keyIdOf(alice_.certificatePem)));
    QVERIFY(!keyIds.contains(keyIdOf(rogueCertificate)));
}

void TestMessageTransferUpload::certificatesOnTheServiceClock_data() {
    QTest::addColumn<QString>("peer");
    QTest::addColumn<qint64>("clockAheadSecs");
    QTest::addColumn<qint64>("serverChat");
    // A peer's certificate issued a minute ago is not valid yet by a clock behind the service.
    QTest::newRow("clock 3 hours behind") << QStringLiteral("xena") << qint64(-3 * 3600) << 611LL;
    QTest::newRow("clock 2 days behind") << QStringLiteral("yara") << qint64(-2 * 86400) << 612LL;
}

// The service's certificates are checked at the service's time, which the login told.
void TestMessageTransferUpload::certificatesOnTheServiceClock() {
    QFETCH(QString, peer);
    QFETCH(qint64, clockAheadSecs);
    QFETCH(qint64, serverChat);
    const auto restore = qScopeGuard([this] {
        server_->standin.control().setClockOffset(0);
        rig_->signOut();
    });
    QVERIFY(rig_->signOut());
    server_->standin.control().setClockOffset(-clockAheadSecs * 1000);
    QVERIFY(rig_->signIn());
    const DeviceKeys peerKeys = server_->addAccount(peer, 0x70);
    QVERIFY(!peerKeys.certificatePem.isEmpty());
    server_->service.addChat(serverChat, {loginHashOf(kAlice), loginHashOf(peer)});

    rig_->certificates->clearAllOutCache();
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.chatId = serverChat;
    a.chatIdOnServer = serverChat;
    MessageDestinationInfo d;
    d.senderHash = loginHashOf(kAlice);
    d.receivers = {loginHashOf(peer)};
    rig_->api->requestSendMessage(a, d, false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.errors, QList<int>());
    const auto messages = posted(serverChat, id);
    QCOMPARE(messages.size(), 1);
    QByteArray header;
    QVERIFY(server_->service.store().encryptedHeader(serverChat, messages.first().message.left(32),
                                                     &header));
    QVERIFY(headerKeyIds(header).contains(keyIdOf(peerKeys.certificatePem)));
}

// A failed renewal answer leaves the token: the next message still goes.
void TestMessageTransferUpload::renewalFailureKeepsToken() {
    emit rig_->client.connection->callbackSMAPIRenewTokenResult(3, 5, "not-a-token");
    postSyncCall(rig_->serviceClient.get(), [] {});
    Events events(rig_->api.get());
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.errors, QList<int>());
}

// Certificate answers match their requests by the connection's opaque: failures carrying a
// message's own id, or any unknown opaque, leave the waiting message alone.
void TestMessageTransferUpload::answersOfUnknownRequestsAreIgnored() {
    rig_->certificates->clearAllOutCache();
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id);
    a.groupChat = true;
    a.chatId = 78;
    a.chatIdOnServer = group_;
    MessageDestinationInfo d = toBob();
    d.receivers.clear();
    rig_->api->requestSendMessage(a, d, false);
    constexpr quint64 kTimedOut = 0x4000001000000007ull;
    emit rig_->client.connection->callbackGetGroupEncryptionCertsV4Result(quint64(id), kTimedOut,
                                                                          group_, {}, 0);
    emit rig_->client.connection->callbackEncryptionCertsV4Result(quint64(id), kTimedOut, {}, 0);
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(events.errors, QList<int>());
}

// Uploads stored by one initialisation are sent by the next.
void TestMessageTransferUpload::storedUploadsGoAfterRestart() {
    QVERIFY(rig_->signOut());
    Events events(rig_->api.get());
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    QCOMPARE(rig_->storedRows(0), 1);
    rig_->api->deinitialize();
    QVERIFY(rig_->api->initialize());
    QVERIFY(rig_->signIn());
    QVERIFY(events.waitFor("done", id));
    QCOMPARE(posted(kServerChat, id).size(), 1);
    QVERIFY(nothingLeft());
}

// A read pointer answered while a text is on its way: its row goes with the commit of the
// text's answer, or with the component's end when that comes first; either way it is not sent
// again at the next sign-in.
void TestMessageTransferUpload::readPointerRowGoesWithTheNextCommit() {
    using Tags = LocalCachedRequestsStorageInterface::CachedRequestTags;
    nuvaro::standin::MessageService::Knobs slow;
    slow.stallMs = 1500;
    server_->service.setKnobs("/encrypted_chat_message_v2", slow);
    Events events(rig_->api.get());
    QSignalSpy results(rig_->api.get(), &Api::callbackUpdateChatLastReadPtrResult);
    const qint64 first = nextId();
    rig_->api->requestSendMessage(text(first), toBob(), false);
    rig_->api->updateChatLastReadPtr(quint64(group_), 3);
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(rig_->storedRows(Tags::ChatReadPointer), 1);
    QVERIFY(events.waitFor("done", first));
    QCOMPARE(rig_->storedRows(Tags::ChatReadPointer), 0);

    // The component ends before the text's answer comes.
    const qint64 second = nextId();
    rig_->api->requestSendMessage(text(second), toBob(), false);
    rig_->api->updateChatLastReadPtr(quint64(group_), 4);
    QTRY_COMPARE(results.count(), 2);
    QCOMPARE(rig_->storedRows(Tags::ChatReadPointer), 1);
    QVERIFY(rig_->signOut());
    rig_->api->deinitialize();
    QCOMPARE(rig_->storedRows(Tags::ChatReadPointer), 0);
    server_->service.clearKnobs();
    server_->standin.server.clearLog();
    QVERIFY(rig_->api->initialize());
    QVERIFY(rig_->signIn());
    QVERIFY(events.waitFor("done", second));
    QCOMPARE(requests(kReadPointer), 0);
    QVERIFY(nothingLeft());
}

// Texts sent one after another are posted while the answers to the earlier ones are awaited;
// when the second is refused or its certificates changed, the later ones go again after it.
// Each reaches the service once, in the order sent.
void TestMessageTransferUpload::textsOnTheirWayKeepTheirOrder_data() {
    QTest::addColumn<int>("second");
    QTest::newRow("all answered") << 0;
    QTest::newRow("second refused") << 1;
    QTest::newRow("second with changed certificates") << 2;
}

void TestMessageTransferUpload::textsOnTheirWayKeepTheirOrder() {
    QFETCH(int, second);
    using Knobs = nuvaro::standin::MessageService::Knobs;
    rig_->api->setRetryHoldBase(50);
    Knobs slow;
    slow.stallMs = 300;
    server_->service.setKnobs("/encrypted_chat_message_v2", slow);
    const auto posts = [this] {
        int count = 0;
        for (const auto& r : server_->service.requestLog()) {
            if (r.rawPath.startsWith("/encrypted_chat_message_v2")) ++count;
        }
        return count;
    };
    Events events(rig_->api.get());
    QList<qint64> ids;
    for (int i = 0; i < 5; ++i) {
        ids << nextId();
        rig_->api->requestSendMessage(text(ids.last(), "text " + QByteArray::number(i)), toBob(),
                                      false);
    }
    QVERIFY(QTest::qWaitFor([&] { return posts() >= 1; }, 10000));
    Knobs next;
    if (second == 1) {
        next.status = 400;
    } else if (second == 2) {
        next.answerCertificates = true;
        next.certificates = {bob_.certificatePem, alice_.certificatePem};
    }
    server_->service.setKnobs("/encrypted_chat_message_v2", next);
    QVERIFY(QTest::qWaitFor([&] { return posts() >= 2; }, 10000));
    server_->service.clearKnobs();
    for (const qint64 id : ids) {
        QVERIFY(events.waitFor("done", id));
    }
    QCOMPARE(events.errors, QList<int>());
    QCOMPARE(events.idsOf("done"), ids);
    // The stand-in keeps a refused post too: the refused text is there twice.
    QList<qint64> order;
    for (const auto& m : server_->service.store().chatMessages(kServerChat)) {
        if (ids.contains(m.senderMessageId)) order << m.senderMessageId;
    }
    QList<qint64> expected = ids;
    if (second == 1) expected.insert(2, ids.at(1));
    QCOMPARE(order, expected);
    QCOMPARE(posts(), second == 0 ? 5 : 6);
    rig_->api->setRetryHoldBase(2500);
    QVERIFY(nothingLeft());
}

// The header block gone while the file is uploaded: the message is encrypted and its file
// uploaded once more; gone a second time, the message fails with 4.
void TestMessageTransferUpload::missingHeaderBlockEncryptsOnce_data() {
    QTest::addColumn<int>("deletions");
    QTest::newRow("once") << 1;
    QTest::newRow("twice") << 2;
}

void TestMessageTransferUpload::missingHeaderBlockEncryptsOnce() {
    QFETCH(int, deletions);
    QVERIFY(putContainerFile(QStringLiteral("/doc.bin"), QByteArray(30000, 'd')));
    nuvaro::standin::MessageService::Knobs slow;
    slow.stallMs = 300;
    server_->service.setKnobs("/blob", slow);
    Events events(rig_->api.get());
    const qint64 id = nextId();
    MessageUploadAttributes a = text(id, "doc");
    a.mimeType = CoreApi::MIMETYPE_DATA;
    const QString block = rig_->uploadsDirectory() + QStringLiteral("/%1/0/1").arg(id);
    int puts = 0;
    int deleted = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        puts = 0;
        for (const auto& r : server_->service.requestLog()) {
            if (r.method == "PUT") ++puts;
        }
        if (deleted < deletions && deleted < puts && QFile::remove(block)) ++deleted;
    });
    poll.start(2);
    rig_->api->requestSendFileMessage(a, toBob(), QStringLiteral("/doc.bin"), false);
    if (deletions == 1) {
        QVERIFY(events.waitFor("done", id));
        QCOMPARE(events.errors, QList<int>());
        QCOMPARE(posted(kServerChat, id).size(), 1);
    } else {
        QVERIFY(events.waitFor("error", id));
        QCOMPARE(events.errors, QList<int>{Api::CannotSend});
        QVERIFY(posted(kServerChat, id).isEmpty());
    }
    poll.stop();
    QCOMPARE(deleted, deletions);
    QCOMPARE(puts, 2);
    QVERIFY(nothingLeft());
}

// Only a change of the online flag fetches: an unchanged word sends nothing, going online sends
// the waiting message.
void TestMessageTransferUpload::goingOnlineFetchesUploads() {
    Events events(rig_->api.get());
    const qint64 warm = nextId();
    rig_->api->requestSendMessage(text(warm), toBob(), false);
    QVERIFY(events.waitFor("done", warm));

    using CoreApi::State;
    const auto word = [](bool online) {
        return std::make_shared<State>(online ? State::mask(State::Online) : 0, 0);
    };
    CoreApi::StateDispatcher* dispatcher = rig_->client.dispatcher.get();
    emit dispatcher->callbackStateChanged(word(false));
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    emit dispatcher->callbackStateChanged(word(false));
    QCOMPARE(rig_->storedRows(0), 1);
    // Given the time a send takes here, it would have been accepted meanwhile.
    QTest::qWait(300);
    QVERIFY(!events.idsOf("server").contains(id));
    emit dispatcher->callbackStateChanged(word(true));
    QVERIFY(events.waitFor("done", id));
    QVERIFY(nothingLeft());
}

// Without its queues the component refuses a send at once.
void TestMessageTransferUpload::sendWithoutQueuesFails() {
    rig_->api->deinitialize();
    Events events(rig_->api.get());
    const qint64 id = nextId();
    rig_->api->requestSendMessage(text(id), toBob(), false);
    rig_->api->requestSendFileMessage(text(id + 1), toBob(), QStringLiteral("/x"), false);
    QCOMPARE(events.idsOf("error"), (QList<qint64>{id, id + 1}));
    QCOMPARE(events.errors, (QList<int>{Api::CannotSend, Api::CannotSend}));
    ++lastId_;
    QVERIFY(rig_->api->initialize());
}

QTEST_GUILESS_MAIN(TestMessageTransferUpload)
#include "tst_messagetransferupload.moc"
