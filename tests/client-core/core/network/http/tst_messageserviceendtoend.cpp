/*
 * Runs the real encryption and decryption tasks and two real clients against one service, and
 * compares the bytes that come out with those that went in. Both sides keep a message as numbered
 * files in a block directory: 0 is the public header, 1 the encrypted header and 2 the data block.
 * The tasks, containers and service are built once and shared by the data rows, so a round number
 * keeps ids and paths apart. Every stage uses what the one before it produced, so its result is
 * awaited and checked before the next begins.
 */
#include <QFile>
#include <QLoggingCategory>
#include <QSignalSpy>

#include "threadspy.h"
#include <QTemporaryDir>
#include <QtTest>

#include "../../api/messages/blockfilestestsupport.h"
#include "../../api/messages/messagetestsupport.h"
#include "../../storages/encryptedstoragetestsupport.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "messageserviceclienttestsupport.h"

// A file message from one user to another through the message service stand-in: the sender's
// encryption task splits it, its client prepares and PUTs the data block and posts the message;
// the receiver's client fetches the history, the public header and the data block, and the
// receiver's decryption task stores the file in the receiver's container.

using namespace messageservicetest;
using CoreApi::ApiV2::FileForDeviceExInternal2;
using CoreApi::ApiV2::MessageDecryptorTask;
using CoreApi::ApiV2::MessageEncryptorTask;
using CoreApi::ApiV2::MessageSendReceiverApiInterface;
using CoreApi::ApiV2::ParseResult;
using CoreApi::ApiV2::PendingUpload;
using messagetest::Device;
using messagetest::readFile;

namespace {

// The server's and the receiver's own chat ids differ on purpose in value: the stored path must
// contain 31, so a mix-up with 3 would show.
const qint64 kServerChatId = 3;
const qint64 kLocalChatId = 31;
// Given to the decryption task as its root folder and used again to build the expected path.
const QString kChats = QStringLiteral("/.chats/");

}  // namespace

class TestMessageServiceEndToEnd : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void fileMessage_data();
    void fileMessage();

private:
    MessageService service_;
    QByteArray aliceToken_;
    QByteArray bobToken_;
    std::unique_ptr<TestCertificateAuthority> ca_;
    Device alice_;
    Device bob_;
    // Each side's own container: the sender's holds the file to send, the receiver's gets it.
    std::unique_ptr<encryptedstoragetest::Container> aliceContainer_;
    std::unique_ptr<encryptedstoragetest::Container> bobContainer_;
    std::shared_ptr<blocktest::RecordingFileSystem> aliceFiles_;
    std::shared_ptr<blocktest::RecordingFileSystem> bobFiles_;
    std::shared_ptr<CoreApi::LocalCachedCertificatesStorage> bobCertificates_;
    // Provides the thread both tasks work on, so it has to outlive them.
    std::unique_ptr<CoreThreadPool> pool_;
    // Plain pointers: the tasks are deleted on their own thread through deleteLater in
    // cleanupTestCase, not by this class's destructor.
    MessageEncryptorTask* encryptor_ = nullptr;
    MessageDecryptorTask* decryptor_ = nullptr;
    QTemporaryDir uploads_;
    QTemporaryDir downloads_;
};

void TestMessageServiceEndToEnd::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY(service_.start());
    aliceToken_ = service_.mintToken("alice");
    bobToken_ = service_.mintToken("bob");
    service_.addChat(kServerChatId, {"alice", "bob"});

    ca_ = std::make_unique<TestCertificateAuthority>();
    alice_ = messagetest::makeDevice(*ca_, "alice", 0xa1);
    bob_ = messagetest::makeDevice(*ca_, "bob", 0xb1);
    aliceContainer_ = std::make_unique<encryptedstoragetest::Container>();
    bobContainer_ = std::make_unique<encryptedstoragetest::Container>();
    QVERIFY(aliceContainer_->isReady());
    QVERIFY(bobContainer_->isReady());
    // Each file system works on its side's container, so the containers have to be ready first.
    aliceFiles_ = std::make_shared<blocktest::RecordingFileSystem>(aliceContainer_->container());
    bobFiles_ = std::make_shared<blocktest::RecordingFileSystem>(bobContainer_->container());
    bobCertificates_ =
        std::make_shared<CoreApi::LocalCachedCertificatesStorage>(nullptr, bobContainer_->db());
    QVERIFY(bobCertificates_->initialize());

    pool_ = std::make_unique<CoreThreadPool>();
    // Both tasks share this one thread. The test therefore reaches their working methods through
    // queued calls and waits for a signal, rather than calling them directly.
    const auto crypto = pool_->thread(CoreThreadPool::CryptoServiceThread);
    encryptor_ = new MessageEncryptorTask(crypto, aliceFiles_, uploads_.path());
    decryptor_ = new MessageDecryptorTask(crypto, bobFiles_, QString(), downloads_.path(), kChats,
                                          bobCertificates_);
    // The message is encrypted for bob's device, so the decryption task needs his keys before it
    // gets any work.
    decryptor_->setECKeys(bob_.keys());
    // New tasks wait to be told to run.
    encryptor_->setStopped(false);
    decryptor_->setStopped(false);
}

// Takes things down in reverse order of dependence: first the tasks, then the certificates and
// file systems they work with, then the containers beneath those, and last the pool.
void TestMessageServiceEndToEnd::cleanupTestCase() {
    for (QObject* task : {static_cast<QObject*>(encryptor_), static_cast<QObject*>(decryptor_)}) {
        // Connected before deleteLater, since the task's thread may destroy it at any moment
        // afterwards and a later spy would miss the signal.
        ThreadSpy destroyed(task, &QObject::destroyed);
        task->deleteLater();
        // The task may be gone before the wait starts: count, do not only wait.
        QTRY_COMPARE(destroyed.count(), 1);
    }
    bobCertificates_.reset();
    aliceFiles_.reset();
    bobFiles_.reset();
    aliceContainer_.reset();
    bobContainer_.reset();
    // Comes last because deleteLater needs the event loop of the task's thread to be still
    // running.
    pool_.reset();
}

// The empty file is the edge case: it has no content, yet it must still yield a data block that
// can be uploaded, downloaded and joined back into an empty file.
void TestMessageServiceEndToEnd::fileMessage_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QByteArray>("fileName");
    QTest::newRow("300000 bytes") << 300000 << QByteArray("photo.bin");
    QTest::newRow("empty file") << 0 << QByteArray("empty.txt");
}

void TestMessageServiceEndToEnd::fileMessage() {
    QFETCH(int, size);
    QFETCH(QByteArray, fileName);
    // Static, so it goes on counting across the data rows. The first row gets message id 101,
    // source /sources/1 and download id 5001, the second 102, /sources/2 and 5002, and neither
    // meets the other's leftovers in the shared service and containers.
    static int round = 0;
    ++round;
    const qint64 senderMessageId = 100 + round;
    const QByteArray content = blocktest::pattern(size, round);

    // Alice's device splits the message into its block files.
    const QString source = QStringLiteral("/sources/%1").arg(round);
    QVERIFY(blocktest::putFile(*aliceFiles_, source, content));
    // Alice's device is the sender and bob's the recipient; the block files go to a directory of
    // this round's own.
    std::shared_ptr<PendingUpload> upload =
        blocktest::makeUpload({alice_}, {bob_}, uploads_.filePath(QString::number(round)),
                              "application/octet-stream", source, fileName);
    {
        // The spy exists before the call is queued, so a quick answer cannot slip past it.
        ThreadSpy split(encryptor_, &MessageEncryptorTask::callbackSplitResult);
        MessageEncryptorTask* task = encryptor_;
        // Runs the split on the task's thread. The lambda holds its own shared pointer to the
        // upload, which keeps it alive until the call is done.
        QMetaObject::invokeMethod(
            task, [task, upload]() { task->splitFileIntoBlocks(upload); }, Qt::QueuedConnection);
        QVERIFY(split.wait(20000));
        QCOMPARE(split.at(0).at(0).value<MessageSendReceiverApiInterface::Result>(),
                 MessageSendReceiverApiInterface::Success);
    }
    const QString dataBlock = upload->blockDir + QStringLiteral("/2");
    const QByteArray publicHeader = readFile(upload->blockDir + QStringLiteral("/0"));
    const QByteArray encryptedHeader = readFile(upload->blockDir + QStringLiteral("/1"));
    const qint64 dataBlockSize = QFileInfo(dataBlock).size();
    // Holds for the empty file too: even with no content, the block on disk must have bytes to
    // send.
    QVERIFY(!publicHeader.isEmpty() && !encryptedHeader.isEmpty() && dataBlockSize > 0);

    // Alice's client: prepare, PUT the data block, post the message.
    ClientFixture sender;
    QVERIFY(sender.client->initialize());
    sender.makeReady(service_.baseUrl(), aliceToken_);
    const QByteArray fileHash = upload->fileHash;
    sender.call([=](MessageServiceClient* c) {
        // The announced size is that of the encrypted block on disk, not of the original content,
        // because the block is what gets uploaded.
        c->sendPrepareFileUploadData(senderMessageId, fileHash, dataBlockSize);
    });
    QTRY_COMPARE(sender.transfers.prepared.size(), 1);
    QCOMPARE(sender.transfers.prepared.at(0).result, MessageServiceRequestResult::Success);
    const CoreApi::PrepareFileUploadData prepared = sender.transfers.prepared.at(0).data;
    QVERIFY(!prepared.headers.isEmpty());

    // Removes the prepare request from the log, so that entry 0 below is the PUT.
    service_.clearRequestLog();
    QFile block(dataBlock);
    QVERIFY(block.open(QIODevice::ReadOnly));
    // The client gets a bare pointer to the file, which must stay open until the transfer has been
    // answered; it is closed further down, after the result.
    sender.call(
        [&](MessageServiceClient* c) { c->beginFileUpload(senderMessageId, prepared, &block); });
    QTRY_COMPARE(sender.transfers.sent.size(), 1);
    // The service takes the block only whole and with the prepared hash.
    QCOMPARE(sender.transfers.sent.at(0).result, MessageServiceRequestResult::Success);
    const MessageService::LoggedRequest put = service_.requestLog().at(0);
    QCOMPARE(put.method, QByteArray("PUT"));
    // The headers handed out by the prepare step must go out unchanged with the upload, name by
    // name.
    for (const CoreApi::PrepareFileUploadData::Header& header : prepared.headers) {
        QCOMPARE(put.header(header.name), header.value);
    }
    block.close();

    FileInfo info;
    info.chatId = kServerChatId;
    info.senderMessageId = senderMessageId;
    // Names the public header by its hash, which is also how the receiver will ask for it.
    info.publicHeaderHash = upload->destination.publicHeaderHash;
    FileInfo file;
    // The file id and download URL come from the prepare answer and tie the message to the block
    // just uploaded.
    file.fileId = prepared.fileId;
    file.downloadUrl = prepared.downloadUrl;
    file.size = dataBlockSize;
    sender.call([=](MessageServiceClient* c) {
        // The encrypted header travels as the message body and comes back as such in the history;
        // the public header is passed beside it and fetched separately.
        c->sendMessage(senderMessageId, info, {file}, encryptedHeader, publicHeader);
    });
    QTRY_COMPARE(sender.recorder.results.size(), 1);
    QCOMPARE(sender.recorder.results.at(0).result, MessageServiceRequestResult::Success);
    // The id given by the service, used below to pick this message out of the history.
    const qlonglong serverMessageId = sender.recorder.results.at(0).serverMessageId;

    // Bob's client: the history, the public header named by the encrypted header's first 32
    // bytes, and the data block.
    ClientFixture receiver;
    QVERIFY(receiver.client->initialize());
    receiver.makeReady(service_.baseUrl(), bobToken_);
    CoreApi::GetChatMessagesRequestData page;
    page.opaque = round;
    page.chatId = kServerChatId;
    // Starting at this id with a count of 1 selects just this message, although in the second row
    // the chat already holds the first row's message.
    page.fromMessageId = serverMessageId;
    page.count = 1;
    receiver.call([page](MessageServiceClient* c) { c->getChatMessages(page); });
    QTRY_COMPARE(receiver.transfers.histories.size(), 1);
    QCOMPARE(receiver.transfers.histories.at(0).result, MessageServiceRequestResult::Success);
    QCOMPARE(receiver.transfers.histories.at(0).messages.size(), 1);
    // Copies the message out of the recorder, so the later steps and lambdas work on a value of
    // their own.
    const CoreApi::GetMessagesResultData message =
        *receiver.transfers.histories.at(0).messages.at(0);
    QCOMPARE(message.messageId, serverMessageId);
    QCOMPARE(message.senderId, QByteArray("alice"));
    QVERIFY(message.encrypted);
    QCOMPARE(message.files.size(), 1);

    const QByteArray headerHash = message.message.left(32);
    receiver.call([=](MessageServiceClient* c) {
        c->downloadHeader({kServerChatId, quint64(message.messageId), headerHash});
    });
    QTRY_COMPARE(receiver.transfers.headers.size(), 1);
    QCOMPARE(receiver.transfers.headers.at(0).result, MessageServiceRequestResult::Success);

    const quint64 downloadId = 5000 + round;
    // Named after the download id under the directory the decryption task was given. The record
    // below carries that id and no path, so the name is what links the two: 5001 leads to the
    // folder 5001.
    const QString blockDir = downloads_.filePath(QString::number(downloadId));
    QVERIFY(QDir().mkpath(blockDir));
    // Rebuilds the sender's layout on the receiving side: header to 0, message body to 1 and, with
    // the download below, data block to 2. The three must be in place before decryption starts.
    QVERIFY(messagetest::writeFile(blockDir + QStringLiteral("/0"),
                                   receiver.transfers.headers.at(0).data));
    QVERIFY(messagetest::writeFile(blockDir + QStringLiteral("/1"), message.message));
    const QString url = QString::fromUtf8(message.fileUrl);
    const QString target = blockDir + QStringLiteral("/2");
    receiver.call([=](MessageServiceClient* c) { c->downloadFile(downloadId, 0, url, target); });
    QTRY_COMPARE(receiver.transfers.downloaded.size(), 1);
    QCOMPARE(receiver.transfers.downloaded.at(0).result, MessageServiceRequestResult::Success);

    // Bob's decryption task joins the blocks into his container.
    auto record = std::make_shared<FileForDeviceExInternal2>();
    // Describes the finished download to the task. The server chat id and sender message id
    // identify the message, while the local chat id decides the folder the file is stored in.
    record->downloadId = downloadId;
    record->serverChatId = kServerChatId;
    record->senderMessageId = message.senderMessageId;
    record->chatId = kLocalChatId;
    // The block count travels in the transfer layer's own records, not through this service.
    record->dataBlockCount = quint16(upload->size.blocksCount);
    record->announcedBlockCount = upload->size.blocksCount;
    record->hasBody = true;
    // Again set up before the queued call, so the answer is caught however fast it comes.
    ThreadSpy processed(decryptor_, &MessageDecryptorTask::callbackProcessAllMessageResult);
    MessageDecryptorTask* task = decryptor_;
    QMetaObject::invokeMethod(
        task, [task, record]() { task->onProcessAllMessage(record); }, Qt::QueuedConnection);
    QVERIFY(processed.wait(20000));
    // Of the signal's arguments, index 1 is the outcome and index 3 the path under which the file
    // was stored.
    QCOMPARE(processed.at(0).at(1).value<ParseResult>(), CoreApi::ApiV2::ResultSuccess);
    const QString stored = processed.at(0).at(3).toString();
    // In the first row this is /.chats/31/photo.bin. The file name was given only to the sender's
    // upload, so finding it here shows that it travelled inside the message.
    QCOMPARE(stored, kChats + QString::number(kLocalChatId) + QLatin1Char('/') +
                         QString::fromUtf8(fileName));
    // Compares the decrypted file in bob's container with what alice's held, byte for byte; for
    // the empty file both are empty.
    QCOMPARE(blocktest::containerBytes(*bobFiles_, stored), content + "");
    // A successful exchange must leave no error reports on either side.
    QVERIFY(sender.reports->reports().isEmpty());
    QVERIFY(receiver.reports->reports().isEmpty());
}

QTEST_GUILESS_MAIN(TestMessageServiceEndToEnd)
#include "tst_messageserviceendtoend.moc"
