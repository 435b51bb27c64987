// Receiving: notifications pushed by the stand-in for messages another account stored, their
// header and content downloads, decryption, failures and stops, edits and push payloads.

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlQuery>
#include <QtTest>

#include "logcapture.h"
#include "threadspy.h"
#include "core/api/messages/pushpayload.h"
#include "serialization/qdatastreamserializer.h"
#include "serialization/serializedchatmessagedata.h"
#include "standin/frontendchats.h"
#include "transferreceivesupport.h"

using namespace receivetest;
using Api = MessageSendReceiverApiInterface;
using CoreApi::ApiV2::DownloadedMessage;
using CoreApi::ApiV2::MessageMetaInfo;
using Knobs = nuvaro::standin::MessageService::Knobs;
using ServiceClient = CoreApi::ApiV2::MessageServiceClientInterface;

namespace {

const QString kLogin = QStringLiteral("rita");
constexpr qint64 kLocalChat = 31;

DownloadedMessage receivedAt(const ThreadSpy& spy, int i) {
    return spy.at(i).at(1).value<DownloadedMessage>();
}

int requestsTo(nuvaro::standin::MessageService& service, const QByteArray& prefix) {
    int count = 0;
    for (const auto& request : service.requestLog())
        if (request.rawPath.startsWith(prefix)) ++count;
    return count;
}

// Holds the first data block of a join until the test lets it go, so that a stop comes while
// the decryption runs.
QAtomicInt holdJoin;
QSemaphore joinReached;
QSemaphore joinReleased;
QtMessageHandler previousHandler = nullptr;

void holdingHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (text.contains(QLatin1String("decrypt block:")) && holdJoin.testAndSetOrdered(1, 0)) {
        joinReached.release();
        joinReleased.tryAcquire(1, 20000);
    }
    if (previousHandler) previousHandler(type, context, text);
}

QStringList chatFileNames(CoreApi::FileSystemInterface& files) {
    QStringList names;
    for (const auto& info : files.getFileInfos(QStringLiteral("/.chats/%1").arg(kLocalChat)))
        names << info.name;
    names.sort();
    return names;
}

}  // namespace

class TestMessageReceive : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        server_ = std::make_unique<TransferStandin>();
        QVERIFY(server_->isReady());
        // The blob URLs are the service's own: fetched with its root.
        ServiceDeployment deployment = Config::deployment();
        deployment.mainDomain = QStringLiteral("127.0.0.1");
        Config::setDeployment(deployment);
        keys_ = server_->addAccount(kLogin, 0x61);
        server_->addAccount(QStringLiteral("sam"), 0x62);
        relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                     server_->service);
        server_->service.addChat(kChat, {loginHashOf(kLogin), loginHashOf(QStringLiteral("sam"))});
        rig_ = std::make_unique<TransferRig>(*server_, kLogin, keys_);
        QVERIFY(rig_->ready);
        QVERIFY(rig_->signIn());
        sender_ = std::make_unique<Sender>(*server_, keys_.certificatePem, rig_->container.container());
    }
    void cleanupTestCase() {
        sender_.reset();
        rig_.reset();
        relay_.reset();
        server_.reset();
    }
    void init() {
        server_->service.clearKnobs();
        server_->service.clearRequestLog();
        rig_->reports->downloads.clear();
    }

    // A plain message is reported at once, unless its stream names another sender than the
    // server does.
    void plainNotification_data() {
        QTest::addColumn<QByteArray>("inlineSender");
        QTest::addColumn<bool>("reported");
        QTest::newRow("the server's sender") << loginHashOf(QStringLiteral("sam")) << true;
        QTest::newRow("no sender in the stream") << QByteArray() << true;
        QTest::newRow("another sender") << loginHashOf(kLogin) << false;
    }
    void plainNotification() {
        QFETCH(QByteArray, inlineSender);
        QFETCH(bool, reported);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        const qint64 id = sender_->postPlain(70, "plain words", inlineSender);
        QVERIFY(id > 0);
        // A marker after it: once that arrived, the first one had its chance.
        QVERIFY(sender_->postPlain(71, "marker", QByteArray()) > 0);
        QTRY_VERIFY(!received.isEmpty() &&
                    receivedAt(received, received.count() - 1).data == "marker");
        QCOMPARE(received.count(), reported ? 2 : 1);
        if (reported) {
            const DownloadedMessage m = receivedAt(received, 0);
            QCOMPARE(m.data, QByteArray("plain words"));
            QVERIFY(m.plain);
            QCOMPARE(m.serverMessageId, id);
            QCOMPARE(m.metaInfo.senderHash, sender_->hash());
            QCOMPARE(m.chatIdOnServer, kChat);
            QCOMPARE(received.at(0).at(2).toBool(), false);
        }
    }

    // Two encrypted messages of one millisecond both arrive, one after the other, each with its
    // own data; a third one with a header already decrypted needs no header request.
    void secretNotifications() {
        const Sealed first = sender_->seal("com.nuvaro.textmessage", "first secret");
        const Sealed second = sender_->seal("com.nuvaro.textmessage", "second secret");
        QVERIFY(!first.encryptedHeader.isEmpty() && !second.encryptedHeader.isEmpty());
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        sender_->store().repeatSentTime(1);
        const qint64 id1 = sender_->postEncrypted(81, first);
        const qint64 id2 = sender_->postEncrypted(82, second);
        QVERIFY(id1 > 0 && id2 > 0);
        const auto stored = sender_->store().chatMessages(kChat);
        QCOMPARE(stored.at(int(id1 - 1)).created, stored.at(int(id2 - 1)).created);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 20000);
        QCOMPARE(receivedAt(received, 0).data, QByteArray("first secret"));
        QCOMPARE(receivedAt(received, 1).data, QByteArray("second secret"));
        QCOMPARE(receivedAt(received, 0).serverMessageId, id1);
        QCOMPARE(receivedAt(received, 1).serverMessageId, id2);
        QCOMPARE(receivedAt(received, 0).metaInfo.senderHash, sender_->hash());
        // The first one was the only one in flight.
        QCOMPARE(received.at(0).at(2).toBool(), false);
        QCOMPARE(requestsTo(server_->service, "/encrypted_header"), 2);
        QCOMPARE(errors.count(), 0);

        server_->service.clearRequestLog();
        QVERIFY(sender_->postEncrypted(83, first, false) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 3, 20000);
        QCOMPARE(receivedAt(received, 2).data, QByteArray("first secret"));
        QCOMPARE(requestsTo(server_->service, "/encrypted_header"), 0);
    }

    // A header that does not decrypt is an error that names the sender's message.
    void decryptionErrorNamesTheMessage() {
        Sealed broken = sender_->seal("com.nuvaro.textmessage", "will not open");
        broken.encryptedHeader[60] = char(broken.encryptedHeader.at(60) ^ 0x55);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QVERIFY(sender_->postEncrypted(91, broken) > 0);
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
        QCOMPARE(errors.at(0).at(0).value<Api::OperationType>(), Api::Download);
        QCOMPARE(errors.at(0).at(1).toULongLong(), 91ull);
        QVERIFY(errors.at(0).at(2).value<Api::Result>() != Api::Success);
        QCOMPARE(errors.at(0).at(3).toByteArray(), sender_->hash());
        QCOMPARE(received.count(), 0);
    }

    // A disk that will not take the encrypted header of a notification (/dev/full in place of
    // the block file) keeps the message waiting instead of decrypting an empty header; it
    // arrives once the block can be written.
    void headerRefusedByAFullDisk() {
        testlog::LogCapture log("c.mesgs.ap", testlog::LogCapture::Match::Exact);
        rig_->api->setRetryHoldBase(50);
        const Sealed sealed = sender_->seal("com.nuvaro.textmessage", "waited for room");
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        // The next message repeats the marker's sent time: its block directory is known before.
        sender_->store().repeatSentTime(1);
        const qint64 marker = sender_->postPlain(111, "marker", QByteArray());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        const qint64 sent = sender_->store().chatMessages(kChat).at(int(marker - 1)).created;
        MessageMetaInfo meta;
        meta.downloadKey = quint64(sent) * 1000;
        meta.chatIdOnServer = kChat;
        meta.serverMessageId = marker + 1;
        const QString dir = blockDirOf(meta);
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir + QStringLiteral("/1")));

        QCOMPARE(sender_->postEncrypted(112, sealed), marker + 1);
        // Refused at arrival and at a retry.
        QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("unable to write block file")) >= 2,
                                 20000);
        QCOMPARE(received.count(), 1);
        QCOMPARE(errors.count(), 0);

        QVERIFY(QFile::remove(dir + QStringLiteral("/1")));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 20000);
        QCOMPARE(receivedAt(received, 1).data, QByteArray("waited for room"));
        QCOMPARE(receivedAt(received, 1).serverMessageId, marker + 1);
        QCOMPARE(errors.count(), 0);
        rig_->api->setRetryHoldBase(2500);
    }

    // A file message: its content is fetched on request, reports 100 before the message, and
    // only the encrypted header stays among its block files.
    void fileContent() {
        const QByteArray content = blocktest::pattern(250000, 7);
        MessageMetaInfo meta;
        const Sealed sealed = receiveFileMessage(101, content, &meta);
        QVERIFY(!meta.downloadUrl.isEmpty());
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy progress(rig_->api.get(), &Api::callbackDownloaderProgressChanged);
        // Progress and the result come in one order; record it.
        QStringList order;
        connect(rig_->api.get(), &Api::callbackDownloaderProgressChanged, this,
                [&order](qulonglong, uchar percents) { order << QString::number(percents); });
        connect(rig_->api.get(), &Api::callbackMessageReceivedNotify, this,
                [&order]() { order << QStringLiteral("received"); });
        rig_->api->requestReceiveFullMessage(meta);
        // Asked twice: queued once.
        rig_->api->requestReceiveFullMessage(meta);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        disconnect(rig_->api.get(), nullptr, this, nullptr);
        QCOMPARE(order.last(), QStringLiteral("received"));
        QCOMPARE(order.at(order.size() - 2), QStringLiteral("100"));
        QCOMPARE(progress.last().at(2).toByteArray(), sender_->hash());
        const DownloadedMessage m = receivedAt(received, 0);
        QVERIFY(m.bodyDecrypted);
        QVERIFY(!m.contentPath.isEmpty());
        QCOMPARE(blocktest::containerBytes(*rig_->container.container(), m.contentPath), content);
        QCOMPARE(blocktest::localFileNames(blockDirOf(meta)), QStringList{QStringLiteral("1")});
        QCOMPARE(requestsTo(server_->service, "/blob"), 1);
    }

    // The headers kept for a received file's content go with its message; a download of the
    // content still under way, answered or stopped, takes them when it ends.
    void goneMessageTakesItsBlocks_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("download answered") << false;
        QTest::newRow("download stopped") << true;
    }
    void goneMessageTakesItsBlocks() {
        QFETCH(bool, stop);
        const QByteArray content = blocktest::pattern(200000, 9);
        MessageMetaInfo meta;
        receiveFileMessage(stop ? 172 : 171, content, &meta);
        QVERIFY(!meta.downloadUrl.isEmpty());
        const QString dir = blockDirOf(meta);
        QVERIFY(QFileInfo::exists(dir));
        Knobs slow;
        slow.dripMs = 2000;
        server_->service.setKnobs("/blob", slow);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        rig_->api->requestReceiveFullMessage(meta);
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(server_->service, "/blob"), 1, 20000);

        if (stop) {
            rig_->api->requestStopDownloadOperation(meta.downloadKey, meta.resizeNumber, 0);
        }
        rig_->api->removeDownloadBlocks(meta);
        QVERIFY(QFileInfo::exists(dir + QStringLiteral("/1")));
        if (stop) {
            QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
            QCOMPARE(errors.at(0).at(2).value<Api::Result>(), Api::Stopped);
            QCOMPARE(received.count(), 0);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
            QCOMPARE(blocktest::containerBytes(*rig_->container.container(),
                                               receivedAt(received, 0).contentPath),
                     content);
            QCOMPARE(errors.count(), 0);
        }
        QVERIFY(!QFileInfo::exists(dir));
    }

    // Content whose public header is neither kept nor cached: the header is fetched and the
    // decryption runs again, with no error.
    void contentFetchesAMissingHeader() {
        const QByteArray content = blocktest::pattern(3000, 5);
        MessageMetaInfo meta;
        receiveFileMessage(121, content, &meta);
        QVERIFY(QFile::remove(blockDirOf(meta) + QStringLiteral("/0")));
        QSqlQuery forget(rig_->container.db());
        QVERIFY(forget.exec(QStringLiteral("DELETE FROM ChatKeysCacheIn")));
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        rig_->api->requestReceiveFullMessage(meta);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(requestsTo(server_->service, "/encrypted_header"), 1);
        QCOMPARE(blocktest::containerBytes(*rig_->container.container(),
                                           receivedAt(received, 0).contentPath),
                 content);
    }

    // Five failed transfers of a gone file give one error with the sender and keep the
    // encrypted header; a stopped transfer gives 6 and is not fetched again.
    void failedAndStoppedContent_data() {
        QTest::addColumn<bool>("stop");
        QTest::newRow("five failures") << false;
        QTest::newRow("stopped") << true;
    }
    void failedAndStoppedContent() {
        QFETCH(bool, stop);
        MessageMetaInfo meta;
        receiveFileMessage(stop ? 111 : 112, blocktest::pattern(5000, 3), &meta);
        Knobs knobs;
        if (stop)
            knobs.stallMs = 4000;
        else
            knobs.status = 404;
        // Whatever came before the failure is written to the body's block file.
        knobs.replaceBody = true;
        knobs.body = QByteArray(4096, 'e');
        server_->service.setKnobs("/blob", knobs);
        server_->service.clearRequestLog();
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        rig_->api->requestReceiveFullMessage(meta);
        if (stop) {
            QTRY_COMPARE(requestsTo(server_->service, "/blob"), 1);
            rig_->api->requestStopDownloadOperation(meta.downloadKey, meta.resizeNumber, 0);
        }
        QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
        QCOMPARE(errors.at(0).at(1).toULongLong(), qulonglong(meta.senderMessageId));
        QCOMPARE(errors.at(0).at(2).value<Api::Result>(), stop ? Api::Stopped : Api::ProcessingFailed);
        QCOMPARE(errors.at(0).at(3).toByteArray(), sender_->hash());
        QTest::qWait(300);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(received.count(), 0);
        QCOMPARE(requestsTo(server_->service, "/blob"), stop ? 1 : 5);
        // Only the encrypted header stays for a later request: a partial body is no use to it
        // and would hold its space for good.
        QCOMPARE(blocktest::localFileNames(blockDirOf(meta)), QStringList{QStringLiteral("1")});
        QCOMPARE(rig_->storedRows(2), 0);
    }

    // A message or a file's content fetched while the service is away, refusing connections or
    // taking them and never answering, comes once the service is back: however many transfers
    // the outage fails, nothing is given up.
    void fetchedDuringAnOutage_data() {
        QTest::addColumn<bool>("content");
        QTest::addColumn<bool>("refusing");
        QTest::newRow("message, connections refused") << false << true;
        QTest::newRow("file, connections refused") << true << true;
        QTest::newRow("file, requests never answered") << true << false;
    }
    void fetchedDuringAnOutage() {
        QFETCH(bool, content);
        QFETCH(bool, refusing);
        const QByteArray bytes = blocktest::pattern(4000, 11);
        MessageMetaInfo meta;
        if (content) {
            receiveFileMessage(refusing ? 131 : 132, bytes, &meta);
            QVERIFY(!meta.downloadUrl.isEmpty());
        }
        rig_->api->setRetryHoldBase(50);
        // Only a refused service is looked for anew here: each new session costs a second.
        rig_->api->setServiceUnreachableLimit(refusing ? 300 : 30000);
        setTransferIdleLimit(300);
        const int loginsBefore = server_->standin.server.logins().size();
        Outage outage(*this, refusing);
        ThreadSpy files(rig_->serviceClient.get(), &ServiceClient::callbackFileDownloadResult);
        ThreadSpy headers(rig_->serviceClient.get(), &ServiceClient::callbackHeaderDownloadResult);
        const ThreadSpy& transfers = content ? files : headers;
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QVERIFY(startReceiving(content, meta, 133, "while away"));
        // More failed transfers than one that fails by itself is given.
        QTRY_VERIFY_WITH_TIMEOUT(transfers.count() > 5 || !errors.isEmpty(), 20000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(received.count(), 0);
        if (refusing) {
            // Still refused past the limit: the service may have moved, and a new session
            // asks for the settings that name it.
            QTRY_VERIFY_WITH_TIMEOUT(server_->standin.server.logins().size() > loginsBefore, 20000);
            QCOMPARE(server_->standin.server.logins().last().clientSettingsHash, 0ull);
        }
        outage.end();
        arrivedOnce(received, errors, content, bytes, "while away");
    }

    // A history page that brings a file's message while the file's content downloads leaves
    // that download where it is: failing by network after the page, it waits for the retry and
    // the content comes once.
    void contentDownloadOutlivesAHistoryPage() {
        const QByteArray bytes = blocktest::pattern(4000, 23);
        MessageMetaInfo meta;
        receiveFileMessage(161, bytes, &meta);
        QVERIFY(!meta.downloadUrl.isEmpty());
        rig_->api->setRetryHoldBase(50);
        setTransferIdleLimit(3000);
        const auto restore = qScopeGuard([this] {
            server_->service.clearKnobs();
            rig_->api->setRetryHoldBase(2500);
            setTransferIdleLimit(30000);
        });
        Knobs silent;
        silent.stallMs = 8000;
        server_->service.setKnobs("/blob", silent);
        ThreadSpy files(rig_->serviceClient.get(), &ServiceClient::callbackFileDownloadResult);
        ThreadSpy pages(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QVERIFY(startReceiving(true, meta, 161, QByteArray()));
        QTRY_COMPARE_WITH_TIMEOUT(requestsTo(server_->service, "/blob"), 1, 10000);

        auto page = std::make_shared<CoreApi::ApiV2::GetChatMessagesRequestParams>();
        page->chatId = kLocalChat;
        page->chatIdOnServer = kChat;
        page->fromMessageId = std::numeric_limits<qint64>::max();
        page->offset = -25;
        page->count = 25;
        page->opaqueData = 7;
        QMetaObject::invokeMethod(
            rig_->api.get(), [this, page]() mutable { rig_->api->getChatMessages(page); },
            Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(pages.count(), 1, 10000);
        // The page came while the first transfer still stalled.
        QCOMPARE(files.count(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(files.count(), 1, 10000);
        server_->service.clearKnobs();
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        // The page may bring older messages of this chat that fail by themselves.
        for (const QList<QVariant>& error : qAsConst(errors)) {
            QVERIFY(error.at(1).toLongLong() != 161);
        }
        const DownloadedMessage m = receivedAt(received, 0);
        QCOMPARE(blocktest::containerBytes(*rig_->container.container(), m.contentPath), bytes);
    }

    // A message or a file's content that the service turns away for a while, overloaded or
    // with the service token expired, comes once it answers again: the refusals wait for the
    // retry and use up none of the download's attempts.
    void turnedAwayForAWhile_data() {
        QTest::addColumn<bool>("content");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<qint64>("senderMessageId");
        QTest::newRow("message, 503") << false << 503 << QByteArray() << qint64(141);
        QTest::newRow("message, 429 with Retry-After")
            << false << 429 << QByteArray("1") << qint64(142);
        QTest::newRow("message, 429") << false << 429 << QByteArray() << qint64(143);
        QTest::newRow("message, token expired") << false << 401 << QByteArray() << qint64(144);
        QTest::newRow("file, 503") << true << 503 << QByteArray() << qint64(145);
        QTest::newRow("file, 429") << true << 429 << QByteArray("1") << qint64(146);
    }
    void turnedAwayForAWhile() {
        QFETCH(bool, content);
        QFETCH(int, status);
        QFETCH(QByteArray, retryAfter);
        QFETCH(qint64, senderMessageId);
        const QByteArray bytes = blocktest::pattern(4000, 17);
        MessageMetaInfo meta;
        if (content) {
            receiveFileMessage(senderMessageId, bytes, &meta);
            QVERIFY(!meta.downloadUrl.isEmpty());
        }
        rig_->api->setRetryHoldBase(50);
        const auto restore = qScopeGuard([this] { rig_->api->setRetryHoldBase(2500); });
        Knobs refusing;
        refusing.status = status;
        refusing.turnedAway = true;
        if (!retryAfter.isEmpty())
            refusing.headers.append(qMakePair(QByteArray("Retry-After"), retryAfter));
        server_->service.setKnobs(content ? "/blob" : "/encrypted_header", refusing);
        ThreadSpy files(rig_->serviceClient.get(), &ServiceClient::callbackFileDownloadResult);
        ThreadSpy headers(rig_->serviceClient.get(), &ServiceClient::callbackHeaderDownloadResult);
        const ThreadSpy& transfers = content ? files : headers;
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QVERIFY(startReceiving(content, meta, senderMessageId, "after the rush"));
        // More refusals than a download that fails by itself is given.
        QTRY_VERIFY_WITH_TIMEOUT(transfers.count() > 5 || !errors.isEmpty(), 20000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(received.count(), 0);
        server_->service.clearKnobs();
        arrivedOnce(received, errors, content, bytes, "after the rush");
    }

    // A server error on a message's header or a file's content is asked again only after the
    // retry wait: one that lasts a moment uses up none of the download's attempts; one that
    // stays still gives the download up after five.
    void serverErrorForAMoment_data() {
        QTest::addColumn<bool>("content");
        QTest::addColumn<bool>("lasting");
        QTest::addColumn<qint64>("senderMessageId");
        QTest::newRow("message") << false << false << qint64(151);
        QTest::newRow("file") << true << false << qint64(152);
        QTest::newRow("message, lasting") << false << true << qint64(153);
        QTest::newRow("file, lasting") << true << true << qint64(154);
    }
    void serverErrorForAMoment() {
        QFETCH(bool, content);
        QFETCH(bool, lasting);
        QFETCH(qint64, senderMessageId);
        const QByteArray bytes = blocktest::pattern(4000, 19);
        MessageMetaInfo meta;
        if (content) {
            receiveFileMessage(senderMessageId, bytes, &meta);
            QVERIFY(!meta.downloadUrl.isEmpty());
        }
        // The moment below stays within the real retry wait; a lasting error need not be
        // waited out at that pace.
        if (lasting) rig_->api->setRetryHoldBase(50);
        const auto restore = qScopeGuard([this] { rig_->api->setRetryHoldBase(2500); });
        const QByteArray endpoint = content ? "/blob" : "/encrypted_header";
        Knobs failing;
        failing.status = 500;
        failing.turnedAway = true;
        server_->service.setKnobs(endpoint, failing);
        server_->service.clearRequestLog();
        const auto clear = qScopeGuard([this] { server_->service.clearKnobs(); });
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QVERIFY(startReceiving(content, meta, senderMessageId, "after the fault"));
        if (lasting) {
            QTRY_COMPARE_WITH_TIMEOUT(errors.count(), 1, 20000);
            QCOMPARE(errors.at(0).at(2).value<Api::Result>(), Api::ProcessingFailed);
            QCOMPARE(requestsTo(server_->service, endpoint), 5);
            QCOMPARE(received.count(), 0);
            QCOMPARE(rig_->storedRows(2), 0);
            return;
        }
        QTRY_VERIFY(requestsTo(server_->service, endpoint) > 0);
        QTest::qWait(1000);
        QCOMPARE(errors.count(), 0);
        server_->service.clearKnobs();
        arrivedOnce(received, errors, content, bytes, "after the fault");
    }

    // A hold for the retry, caused by one transfer turned away, leaves the other one in flight
    // to finish: a file's content being transferred while another message's header is refused,
    // or a message's header being fetched while a file's content is refused. Each in flight is
    // asked for once and reported once; the refused one comes after the retry.
    void transferGoesOnThroughAHold_data() {
        QTest::addColumn<bool>("fileInFlight");
        QTest::addColumn<qint64>("senderMessageId");
        QTest::newRow("file in flight, header refused") << true << qint64(161);
        QTest::newRow("header in flight, file refused") << false << qint64(163);
    }
    void transferGoesOnThroughAHold() {
        QFETCH(bool, fileInFlight);
        QFETCH(qint64, senderMessageId);
        const QByteArray bytes = blocktest::pattern(1024 * 1024, 23);
        MessageMetaInfo meta;
        receiveFileMessage(senderMessageId, bytes, &meta);
        QVERIFY(!meta.downloadUrl.isEmpty());
        rig_->api->setRetryHoldBase(50);
        const auto restore = qScopeGuard([this] { rig_->api->setRetryHoldBase(2500); });
        Knobs slow;
        if (fileInFlight)
            slow.dripMs = 3000;
        else
            slow.stallMs = 3000;
        Knobs refusing;
        refusing.status = 503;
        refusing.turnedAway = true;
        refusing.times = 1;
        const QByteArray inFlight = fileInFlight ? "/blob" : "/encrypted_header";
        const QByteArray refused = fileInFlight ? "/encrypted_header" : "/blob";
        server_->service.setKnobs(inFlight, slow);
        server_->service.setKnobs(refused, refusing);
        ThreadSpy files(rig_->serviceClient.get(), &ServiceClient::callbackFileDownloadResult);
        ThreadSpy headers(rig_->serviceClient.get(), &ServiceClient::callbackHeaderDownloadResult);
        const ThreadSpy& inFlightResults = fileInFlight ? files : headers;
        const ThreadSpy& refusedResults = fileInFlight ? headers : files;
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        const auto postText = [this, senderMessageId] {
            return sender_->postEncrypted(senderMessageId + 1,
                                          sender_->seal("com.nuvaro.textmessage", "meanwhile"));
        };
        qint64 text = 0;
        if (fileInFlight) {
            rig_->api->requestReceiveFullMessage(meta);
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo(server_->service, "/blob"), 1, 20000);
            text = postText();
        } else {
            text = postText();
            QTRY_COMPARE_WITH_TIMEOUT(requestsTo(server_->service, "/encrypted_header"), 1, 20000);
            rig_->api->requestReceiveFullMessage(meta);
        }
        QVERIFY(text > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!refusedResults.isEmpty(), 20000);
        // The hold came while the other transfer was still on its way.
        QVERIFY(inFlightResults.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 20000);
        QTest::qWait(500);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(received.count(), 2);
        QCOMPARE(requestsTo(server_->service, inFlight), 1);
        QCOMPARE(inFlightResults.count(), 1);
        QCOMPARE(requestsTo(server_->service, refused), 2);
        int fileAt = -1;
        for (int i = 0; i < received.count(); ++i) {
            if (receivedAt(received, i).serverMessageId == meta.serverMessageId) {
                QCOMPARE(fileAt, -1);
                fileAt = i;
            } else {
                QCOMPARE(receivedAt(received, i).serverMessageId, text);
                QCOMPARE(receivedAt(received, i).data, QByteArray("meanwhile"));
            }
        }
        QVERIFY(fileAt >= 0);
        QCOMPARE(blocktest::containerBytes(*rig_->container.container(),
                                           receivedAt(received, fileAt).contentPath),
                 bytes);
        QCOMPARE(rig_->storedRows(2), 0);
    }

    // A stop while the downloaded content is decrypted ends as a stop during the transfer does:
    // no file is kept in the chat's folder, and the content can be downloaded again.
    void stopWhileDecrypting() {
        const QByteArray content = blocktest::pattern(6 * 1024 * 1024, 9);
        MessageMetaInfo meta;
        receiveFileMessage(131, content, &meta);
        auto& files = *rig_->container.container();
        const QStringList before = chatFileNames(files);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.files.ap.debug=true"));
        previousHandler = qInstallMessageHandler(holdingHandler);
        holdJoin.storeRelease(1);
        rig_->api->requestReceiveFullMessage(meta);
        // The transfer's end is handled on this thread: wait with its events running.
        const bool joining = QTest::qWaitFor([]() { return joinReached.tryAcquire(); }, 20000);
        if (joining)
            rig_->api->requestStopDownloadOperation(meta.downloadKey, meta.resizeNumber, 0);
        holdJoin.storeRelease(0);
        joinReleased.release();
        QTRY_COMPARE_WITH_TIMEOUT(errors.count() + received.count(), 1, 20000);
        qInstallMessageHandler(previousHandler);
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        QVERIFY(joining);
        QCOMPARE(received.count(), 0);
        QCOMPARE(errors.at(0).at(1).toULongLong(), qulonglong(meta.senderMessageId));
        QCOMPARE(errors.at(0).at(2).value<Api::Result>(), Api::Stopped);
        QCOMPARE(chatFileNames(files), before);
        QVERIFY(blocktest::localFileNames(blockDirOf(meta)).contains(QStringLiteral("1")));

        rig_->api->requestReceiveFullMessage(meta);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(errors.count(), 1);
        const QString path = receivedAt(received, 0).contentPath;
        QCOMPARE(blocktest::containerBytes(files, path), content);
        QCOMPARE(chatFileNames(files).size(), before.size() + 1);
    }

    // A file message sent while this device was away comes with the chats' synchronisation at
    // the next sign-in: whole, with its file's URL and size, and its content then downloads.
    void fileMessageThroughTheSync() {
        const qint64 chat = server_->standin.server.chats().createGroupChat(
            sender_->hash(), "away", {qMakePair(loginHashOf(kLogin), QByteArray())});
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        // Sealed for the members' devices as the front end lists them.
        QList<QByteArray> certificates;
        for (const QByteArray& member : server_->standin.server.chats().chat(chat)->members.keys())
            certificates << server_->standin.control().activeCertificates(member);
        const qint64 listHash =
            qint64(nuvaro::standin::ChatService::certificatesHash(certificates));
        const QByteArray content = blocktest::pattern(40000, 13);
        const Sealed sealed = sender_->seal("com.nuvaro.filemessage", "while away", content);
        const QByteArray url = sender_->putBlob(sealed.content);
        QVERIFY(rig_->signOut());
        const qint64 id =
            sender_->postEncrypted(141, sealed, true, url, sealed.content.size(), chat, listHash);
        QVERIFY(id > 0);
        ThreadSpy last(rig_->api.get(), &Api::callbackLastMessageReceivedNotify);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        QVERIFY(rig_->signIn());
        QTRY_COMPARE_WITH_TIMEOUT(last.count(), 1, 20000);
        const DownloadedMessage m = last.at(0).at(1).value<DownloadedMessage>();
        QCOMPARE(m.serverMessageId, id);
        QCOMPARE(m.data, QByteArray("while away"));
        QCOMPARE(m.metaInfo.downloadUrl, QString::fromUtf8(url));
        QCOMPARE(m.metaInfo.encryptedSize, qint64(sealed.content.size()));
        QCOMPARE(m.metaInfo.fileList.size(), 1);
        QCOMPARE(m.metaInfo.fileList.at(0).url, url);
        QCOMPARE(m.metaInfo.fileList.at(0).size, qint64(sealed.content.size()));

        MessageMetaInfo meta = m.metaInfo;
        meta.chatId = kLocalChat;
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        // The content downloads whole, without an error.
        const auto downloadsWhole = [&] {
            received.clear();
            rig_->api->requestReceiveFullMessage(meta);
            QTRY_COMPARE_WITH_TIMEOUT(received.count() + errors.count(), 1, 20000);
            QCOMPARE(errors.count(), 0);
            QCOMPARE(blocktest::containerBytes(*rig_->container.container(),
                                               receivedAt(received, 0).contentPath),
                     content);
        };
        downloadsWhole();
        if (QTest::currentTestFailed()) return;
        // One block directory for the message, whichever way it came.
        const QStringList dirs =
            QDir(rig_->platform->getApplicationDirectory() + QStringLiteral("/downloads"))
                .entryList({QStringLiteral("*%1?%2").arg(chat).arg(id)}, QDir::Dirs);
        QCOMPARE(dirs, QStringList{blockDirOf(meta).section(QLatin1Char('/'), -1)});

        // Such a message's blocks were once kept under another name: they are still found.
        const QString older = QStringLiteral("%1-%2-%3").arg(meta.downloadKey).arg(chat).arg(id);
        QVERIFY(QDir(blockDirOf(meta) + QStringLiteral("/..")).rename(dirs.at(0), older));
        downloadsWhole();
        if (QTest::currentTestFailed()) return;
        QVERIFY(!QFileInfo::exists(blockDirOf(meta)));
    }

    // With the echo on, what this device sent comes back and decrypts to the same data, also
    // two messages of one millisecond and a file.
    void echoOfOwnMessages() {
        relay_->setEcho(true);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        ThreadSpy completed(rig_->api.get(), &Api::callbackUploadingComplete);
        ThreadSpy errors(rig_->api.get(), &Api::callbackErrorOccurred);
        sender_->store().repeatSentTime(1);
        send(501, "com.nuvaro.textmessage", "echo one");
        send(502, "com.nuvaro.textmessage", "echo two");
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 2, 30000);
        // The push may come before the send's own answer.
        QTRY_COMPARE_WITH_TIMEOUT(completed.count(), 2, 10000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(receivedAt(received, 0).data, QByteArray("echo one"));
        QCOMPARE(receivedAt(received, 1).data, QByteArray("echo two"));
        QCOMPARE(receivedAt(received, 0).metaInfo.downloadKey,
                 receivedAt(received, 1).metaInfo.downloadKey);
        QCOMPARE(receivedAt(received, 0).metaInfo.senderHash, loginHashOf(kLogin));

        // A file: its message comes back, then its content on request.
        const QByteArray content = blocktest::pattern(250000, 11);
        QVERIFY(blocktest::putFile(*rig_->container.container(), QStringLiteral("/echo.bin"),
                                   content));
        received.clear();
        CoreApi::ApiV2::MessageUploadAttributes attributes = textAttributes(503, "a file");
        attributes.mimeType = "com.nuvaro.filemessage";
        attributes.fileName = "echo.bin";
        rig_->api->requestSendFileMessage(attributes, destination(), QStringLiteral("/echo.bin"),
                                          false);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        relay_->setEcho(false);
        MessageMetaInfo meta = receivedAt(received, 0).metaInfo;
        meta.chatId = kLocalChat;
        QVERIFY(!meta.downloadUrl.isEmpty());
        ThreadSpy progress(rig_->api.get(), &Api::callbackDownloaderProgressChanged);
        received.clear();
        rig_->api->requestReceiveFullMessage(meta);
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 30000);
        QCOMPARE(progress.last().at(1).toInt(), 100);
        const DownloadedMessage file = receivedAt(received, 0);
        QCOMPARE(blocktest::containerBytes(*rig_->container.container(), file.contentPath),
                 content);
        QCOMPARE(blocktest::localFileNames(blockDirOf(meta)), QStringList{QStringLiteral("1")});
        QCOMPARE(errors.count(), 0);
    }

    // Edit bytes that do not parse are reported by length and digest, never by content.
    void unparsableEditIsReportedByDigest() {
        const QByteArray raw("secret words that do not parse");
        rig_->api->processMessageEditedRawData(kChat, raw, "sender");
        QCOMPARE(rig_->reports->downloads.size(), 1);
        const QString text = rig_->reports->downloads.at(0).text;
        QVERIFY(text.contains(QString::number(raw.size())));
        QVERIFY(text.contains(QString::fromLatin1(messagetest::sha256(raw).toHex())));
        QVERIFY(!text.contains(QString::fromLatin1(raw.toBase64())));
        QVERIFY(!text.contains(QStringLiteral("secret words")));
    }

    // An edit changes only what the notice's own sender wrote: the record inside names its
    // sender, which must be the one the server gave the notice.
    void editOnlyFromItsSender_data() {
        QTest::addColumn<QByteArray>("noticeSender");
        QTest::addColumn<bool>("applied");
        QTest::newRow("the writer") << loginHashOf(QStringLiteral("sam")) << true;
        QTest::newRow("someone else") << loginHashOf(kLogin) << false;
        QTest::newRow("nobody") << QByteArray() << false;
    }
    void editOnlyFromItsSender() {
        QFETCH(QByteArray, noticeSender);
        QFETCH(bool, applied);
        Messenger::SerializedChatMessageData_v2 record;
        record.messageId = 17;
        record.senderMessageId = 4;
        record.senderId = loginHashOf(QStringLiteral("sam"));
        record.created = 1700000000123;
        record.changed = 1700000000456;
        // An inline stream with no items present.
        record.message = QByteArray(2, '\0');
        record.encrypted = false;
        Messenger::QDataStreamSerializer writer;
        writer.initialize();
        record.serialize(&writer, nullptr);
        const QByteArray raw(reinterpret_cast<const char*>(writer.data()), int(writer.size()));
        int edited = 0;
        const QMetaObject::Connection watch = connect(
            rig_->api.get(), &Api::callbackMessageEdited, this, [&edited] { ++edited; },
            Qt::DirectConnection);
        rig_->api->processMessageEditedRawData(kChat, raw, noticeSender);
        disconnect(watch);
        QCOMPARE(edited, applied ? 1 : 0);
        QVERIFY(rig_->reports->downloads.isEmpty());
    }

    // A push payload is read within its bytes; without a cached header only its leading fields
    // are filled.
    void pushPayloads_data() {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("framed");
        CoreApi::ApiV2::PushPayload p;
        p.leading = "push";
        p.value = 77;
        p.encryptedBlock = QByteArray(32, 'z') + QByteArray(40, 'b');
        const QByteArray whole = CoreApi::ApiV2::writePushPayload(p);
        QTest::newRow("unknown header") << whole << true;
        QTest::newRow("cut short") << whole.left(whole.size() - 1) << false;
        QTest::newRow("negative length") << QByteArray(1, char(0xF0)) + whole.mid(1) << false;
    }
    void pushPayloads() {
        QFETCH(QByteArray, payload);
        QFETCH(bool, framed);
        Api::PushMessageDecrypted out;
        QVERIFY(!rig_->api->processPushMessage(payload, out));
        QCOMPARE(out.payloadBytes, framed ? QByteArray("push") : QByteArray());
        QCOMPARE(out.payloadValue, framed ? qint64(77) : qint64(0));
        QVERIFY(out.mimeType.isEmpty());
    }

    // Every truncation and seeded mutations of a payload read within their bytes or not at all.
    void pushPayloadReaderStaysWithinItsBytes() {
        CoreApi::ApiV2::PushPayload p;
        p.leading = "lead";
        p.value = 5;
        p.flag = true;
        p.encryptedBlock = QByteArray(32, 'h') + QByteArray(100, 'x');
        const QByteArray whole = CoreApi::ApiV2::writePushPayload(p);
        CoreApi::ApiV2::PushPayload read;
        QVERIFY(CoreApi::ApiV2::readPushPayload(whole, read));
        QCOMPARE(read.encryptedBlock, p.encryptedBlock);
        QVERIFY(read.flag);
        for (int n = 0; n < whole.size(); ++n) {
            CoreApi::ApiV2::PushPayload cut;
            QVERIFY2(!CoreApi::ApiV2::readPushPayload(whole.left(n), cut),
                     qPrintable(QString::number(n)));
        }
        QRandomGenerator random(38);
        for (int i = 0; i < 3000; ++i) {
            QByteArray mutated = whole;
            for (int k = 0, flips = 1 + random.bounded(4); k < flips; ++k)
                mutated[random.bounded(mutated.size())] = char(random.bounded(256));
            CoreApi::ApiV2::PushPayload any;
            if (CoreApi::ApiV2::readPushPayload(mutated, any))
                QVERIFY(any.leading.size() + any.encryptedBlock.size() <= mutated.size());
        }
    }

private:
    // Asks for the file's content, or has the sender post the text: false if the post failed.
    bool startReceiving(bool content, const MessageMetaInfo& meta, qint64 senderMessageId,
                        const QByteArray& text) {
        if (content) {
            rig_->api->requestReceiveFullMessage(meta);
            return true;
        }
        return sender_->postEncrypted(senderMessageId,
                                      sender_->seal("com.nuvaro.textmessage", text)) > 0;
    }
    // The message, or the file's content, came once and whole, and nothing is left stored.
    void arrivedOnce(const ThreadSpy& received, const ThreadSpy& errors, bool content,
                     const QByteArray& bytes, const QByteArray& text) {
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 20000);
        QCOMPARE(errors.count(), 0);
        const DownloadedMessage m = receivedAt(received, 0);
        if (content) {
            QCOMPARE(blocktest::containerBytes(*rig_->container.container(), m.contentPath), bytes);
        } else {
            QCOMPARE(m.data, text);
        }
        QCOMPARE(rig_->storedRows(2), 0);
    }

    static CoreApi::ApiV2::MessageUploadAttributes textAttributes(qint64 senderMessageId,
                                                                  const QByteArray& data) {
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        attributes.mimeType = "com.nuvaro.textmessage";
        attributes.data = data;
        attributes.senderMessageId = senderMessageId;
        attributes.chatId = kLocalChat;
        attributes.chatIdOnServer = kChat;
        return attributes;
    }
    CoreApi::ApiV2::MessageDestinationInfo destination() const {
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = loginHashOf(kLogin);
        destination.receivers = {sender_->hash()};
        return destination;
    }
    void send(qint64 senderMessageId, const QByteArray& mimeType, const QByteArray& data) {
        CoreApi::ApiV2::MessageUploadAttributes attributes = textAttributes(senderMessageId, data);
        attributes.mimeType = mimeType;
        rig_->api->requestSendMessage(attributes, destination(), false);
    }

    // Posts a file message and waits for its header to arrive; the meta info asks for its
    // content into the local chat.
    Sealed receiveFileMessage(qint64 senderMessageId, const QByteArray& content,
                              MessageMetaInfo* meta) {
        const Sealed sealed = sender_->seal("com.nuvaro.filemessage", "a file", content);
        const QByteArray url = sender_->putBlob(sealed.content);
        ThreadSpy received(rig_->api.get(), &Api::callbackMessageReceivedNotify);
        sender_->postEncrypted(senderMessageId, sealed, true, url, sealed.content.size());
        if (!received.wait(20000) && received.isEmpty()) return sealed;
        const DownloadedMessage m = receivedAt(received, 0);
        *meta = m.metaInfo;
        meta->chatId = kLocalChat;
        server_->service.clearRequestLog();
        return sealed;
    }
    void setTransferIdleLimit(int milliseconds) {
        CoreApi::ApiV2::MessageServiceClient* client = rig_->serviceClient.get();
        QMetaObject::invokeMethod(
            client, [client, milliseconds] { client->setTransferIdleLimit(milliseconds); },
            Qt::BlockingQueuedConnection);
    }
    // The service away for as long as it lives, and the client's limits as they were after.
    class Outage {
    public:
        Outage(TestMessageReceive& test, bool refusing) : test_(test), refusing_(refusing) {
            if (refusing_) {
                test_.server_->service.pause();
            } else {
                Knobs silent;
                silent.stallMs = 2000;
                test_.server_->service.setKnobs("/blob", silent);
            }
        }
        ~Outage() {
            end();
            test_.rig_->api->setRetryHoldBase(2500);
            test_.rig_->api->setServiceUnreachableLimit(30000);
            test_.setTransferIdleLimit(30000);
        }
        void end() {
            if (ended_) return;
            ended_ = true;
            if (refusing_) {
                QVERIFY(test_.server_->service.resume());
            } else {
                test_.server_->service.clearKnobs();
            }
        }

    private:
        TestMessageReceive& test_;
        bool refusing_;
        bool ended_ = false;
    };
    QString blockDirOf(const MessageMetaInfo& meta) const {
        return rig_->platform->getApplicationDirectory() +
               QStringLiteral("/downloads/%1_%2_%3")
                   .arg(meta.downloadKey)
                   .arg(meta.chatIdOnServer)
                   .arg(meta.serverMessageId);
    }

    std::unique_ptr<TransferStandin> server_;
    DeviceKeys keys_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
    std::unique_ptr<TransferRig> rig_;
    std::unique_ptr<Sender> sender_;
};

QTEST_GUILESS_MAIN(TestMessageReceive)
#include "tst_messagereceive.moc"
