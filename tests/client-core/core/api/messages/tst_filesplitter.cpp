/*
 * Checks how a message is split into numbered block files and how those blocks are refreshed when
 * the certificates change. Block "0" is the public header, block "1" opens with the SHA-256 of
 * block "0" followed by an encrypted part, and block "2" holds the encrypted file content. split()
 * and reencrypt() queue a job on one shared MessageEncryptorTask and wait for its signal, while
 * other tests call a FileSplitter or the task directly. The container, the recording file system,
 * the thread pool and the task live for the whole run, and init() gives every test and data row a
 * new upload directory.
 */
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>

#include "threadspy.h"
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/resource.h>

#include "../../storages/encryptedstoragetestsupport.h"
#include "blockfilestestsupport.h"
#include "core/api/messages/filesplitter.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/opensslhandles.h"
#include "messagetestsupport.h"

using namespace CoreApi::ApiV2;
using blocktest::localFileNames;
using blocktest::makeUpload;
using blocktest::pattern;
using messagetest::Device;
using messagetest::makeDevice;
using messagetest::readFile;
using messagetest::sha256;
using Result = MessageSendReceiverApiInterface::Result;

namespace {

const QByteArray kFileType = "application/octet-stream";

// Folds 16-byte tags into the accumulator byte by byte, so the order of the tags does not matter.
// The tests start from sixteen '0' characters, which are bytes of 0x30 and not zero: a tag byte of
// 0x05 gives 0x30 ^ 0x05 = 0x35. The accumulator and every tag must hold at least 16 bytes.
QByteArray xorTags(QByteArray accumulator, const QList<QByteArray>& tags) {
    for (const QByteArray& tag : tags) {
        for (int i = 0; i < 16; ++i) {
            accumulator[i] = char(accumulator.at(i) ^ tag.at(i));
        }
    }
    return accumulator;
}

// Blocks "1" and "2" both end in their 16-byte authentication tag.
QByteArray lastTag(const QByteArray& block) {
    return block.right(16);
}

// The plaintext of a data block, or null when its tag does not verify.
QByteArray openDataBlock(const QByteArray& block, const QByteArray& key, const QByteArray& aad) {
    MessageDecryptor decryptor;
    decryptor.key = key;
    decryptor.aad = aad;
    // The first 16 bytes of a data block are its IV, which has to be set before the cipher is
    // initialised.
    decryptor.iv = block.left(16);
    if (!decryptor.reinitCypher()) {
        return QByteArray();
    }
    // What lies between IV and tag is ciphertext, hence the 32 bytes taken off: a block of 35
    // bytes holds 3 bytes of content. The tag can be checked only after all the ciphertext has
    // gone through the decryptor.
    const QByteArray plaintext = decryptor.decryptData(block.mid(16, block.size() - 32));
    return decryptor.decryptDataFinalAndVerify(lastTag(block)) ? plaintext + "" : QByteArray();
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration. A slot with a matching _data
// slot runs once per row, and init() runs before each of those runs.
class TestFileSplitter : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void textMessageMakesHeaderBlocksOnly();
    void fileBlocks_data();
    void fileBlocks();
    void cachedHeaderIsWrittenUnchanged();
    void reencryptForNewCertificates_data();
    void reencryptForNewCertificates();
    void splitFailures_data();
    void splitFailures();
    void blockWriteFailureDropsTheBlock();
    void vanishedContainerAnswers();
    void prepareNewPublicHeaderNeedsTheKey();
    void jobsRunOneAtATime();
    void chunkAfterTheWholeFileIsRefused();
    void fixupNeedsBlockOne();
    void noBlockDirectoryTouchesNothing();

private:
    QString blockDir(const QString& name = QStringLiteral("msg")) const {
        return uploads_->filePath(name);
    }
    // Stores a source file in the container and gives its path there.
    QString source(const QByteArray& content, const QString& name = QStringLiteral("src.bin"));
    // Runs a queued call on the task and waits for its one answer.
    QPair<Result, std::shared_ptr<PendingUpload>> answer(ThreadSpy& spy);
    // Both helpers return the task's own result, or Result(-2) when no answer for the given upload
    // came.
    Result split(const std::shared_ptr<PendingUpload>& upload);
    Result reencrypt(const std::shared_ptr<PendingUpload>& upload);

    std::unique_ptr<TestCertificateAuthority> ca_;
    Device alice_;
    Device bob_;
    // Takes no part in the first split; the re-encryption test adds this device afterwards to
    // prove that a newcomer can read the old blocks.
    Device carol_;
    std::unique_ptr<encryptedstoragetest::Container> container_;
    // Sits on top of the container and logs the reads made through it. The log is also where
    // splitFailures() injects a failing read or a callback.
    std::shared_ptr<blocktest::RecordingFileSystem> files_;
    std::unique_ptr<CoreThreadPool> pool_;
    // Not held by a smart pointer: the task works on a pool thread, so cleanupTestCase() ends it
    // with deleteLater().
    MessageEncryptorTask* task_ = nullptr;
    std::unique_ptr<QTemporaryDir> uploads_;
};

void TestFileSplitter::initTestCase() {
    // Turns off debug output for logging categories whose names start with "c.".
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    ca_ = std::make_unique<TestCertificateAuthority>();
    alice_ = makeDevice(*ca_, "alice", 0xa1);
    bob_ = makeDevice(*ca_, "bob", 0xb1);
    carol_ = makeDevice(*ca_, "carol", 0xc1);
    container_ = std::make_unique<encryptedstoragetest::Container>();
    QVERIFY(container_->isReady());
    files_ = std::make_shared<blocktest::RecordingFileSystem>(container_->container());
    pool_ = std::make_unique<CoreThreadPool>();
    task_ = new MessageEncryptorTask(pool_->thread(CoreThreadPool::CryptoServiceThread), files_,
                                     QStringLiteral("uploads"));
    task_->setObjectName(QStringLiteral("encryptor"));
    task_->setStopped(false);
}

// The order matters. The task is deleted through the event loop of its own thread, so the pool has
// to outlive it, and the file system goes before the container it was built on.
void TestFileSplitter::cleanupTestCase() {
    ThreadSpy destroyed(task_, &QObject::destroyed);
    task_->deleteLater();
    // The task may be gone before the wait starts: count, do not only wait.
    QTRY_COMPARE(destroyed.count(), 1);
    files_.reset();
    container_.reset();
    pool_.reset();
}

// The log and the task are shared between tests, so their state must not leak from one to the
// next. The "stopped mid-split" row, for example, leaves the task stopped, and later splits need
// that flag lowered again.
void TestFileSplitter::init() {
    uploads_ = std::make_unique<QTemporaryDir>();
    files_->log->clear();
    task_->setStopped(false);
}

QString TestFileSplitter::source(const QByteArray& content, const QString& name) {
    const QString path = QStringLiteral("/sources/") + name;
    // A failed store is only logged here, because QVERIFY returns without a value and cannot be
    // used in a function that returns one. The test then fails later, when the split misses its
    // source.
    if (!blocktest::putFile(*files_, path, content)) {
        qWarning() << "cannot store" << path;
    }
    return path;
}

// The job runs on another thread, so its signal may already be recorded on entry; waiting then
// would wait for a second one. After 20 seconds without a signal the pair is Result(-1) and a null
// upload.
QPair<Result, std::shared_ptr<PendingUpload>> TestFileSplitter::answer(ThreadSpy& spy) {
    if (spy.isEmpty() && !spy.wait(20000)) {
        return {Result(-1), nullptr};
    }
    const QList<QVariant> arguments = spy.takeFirst();
    return {arguments.at(0).value<Result>(),
            arguments.at(1).value<std::shared_ptr<PendingUpload>>()};
}

Result TestFileSplitter::split(const std::shared_ptr<PendingUpload>& upload) {
    // The spy has to exist before the call is queued, or a quick answer could be missed.
    ThreadSpy spy(task_, &MessageEncryptorTask::callbackSplitResult);
    MessageEncryptorTask* task = task_;
    // The lambda runs in the task's thread. It copies the shared pointer, so the upload stays
    // alive until the job has run even if the wait here gives up first.
    QMetaObject::invokeMethod(
        task, [task, upload]() { task->splitFileIntoBlocks(upload); }, Qt::QueuedConnection);
    const auto result = answer(spy);
    // Every answer carries the upload it was given.
    return result.second == upload ? result.first : Result(-2);
}

Result TestFileSplitter::reencrypt(const std::shared_ptr<PendingUpload>& upload) {
    ThreadSpy spy(task_, &MessageEncryptorTask::reencryptFinished);
    MessageEncryptorTask* task = task_;
    QMetaObject::invokeMethod(
        task, [task, upload]() { task->reencryptFileBlocks(upload); }, Qt::QueuedConnection);
    const auto result = answer(spy);
    // The null upload of a timeout does not match either, so a timeout is also reported as -2.
    return result.second == upload ? result.first : Result(-2);
}

void TestFileSplitter::textMessageMakesHeaderBlocksOnly() {
    // Leftovers of an earlier run go: a new upload starts from an empty directory.
    QVERIFY(messagetest::writeFile(blockDir() + QStringLiteral("/2"), "old data block"));
    QVERIFY(messagetest::writeFile(blockDir() + QStringLiteral("/stray"), "x"));
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), CoreApi::MIMETYPE_TEXT);

    QCOMPARE(split(upload), MessageSendReceiverApiInterface::Success);
    // The new listing shows both things at once: the old "2" and "stray" are gone, and a text
    // message gets no data block.
    QCOMPARE(localFileNames(blockDir()), QStringList({"0", "1"}));
    // The upload starts at state 0 and a successful split moves it to 1; the failure tests expect
    // it to stay at 0.
    QCOMPARE(upload->state, 1);

    const QByteArray block0 = readFile(blockDir() + QStringLiteral("/0"));
    const QByteArray block1 = readFile(blockDir() + QStringLiteral("/1"));
    const CachedCertificatesInfo& info = upload->certificatesInfo;
    QCOMPARE(block0, info.encodedPublicHeader);
    QCOMPARE(upload->destination.publicHeaderHash, sha256(block0));
    // Block "1" is tied to its public header by this hash, so any change to block "0" means these
    // 32 bytes must be rewritten too.
    QCOMPARE(block1.left(32), sha256(block0));
    // The 64 bytes around the ciphertext are the 32-byte hash, the 16-byte IV and the 16-byte tag.
    // If c were 96, block "1" would be 160 bytes long and the recorded size 48 + 96 = 144, which
    // is 16 less than the file on disk.
    const int c = block1.size() - 64;
    QVERIFY(c > 0);
    QCOMPARE(c % 16, 0);
    QCOMPARE(upload->size.size, qint64(48 + c));
    // With no data block, the tag of block "1" is the single one folded in.
    QCOMPARE(upload->blocksMac, xorTags(QByteArray(16, '0'), {lastTag(block1)}));
    QVERIFY(upload->fileHash.isEmpty());
    QCOMPARE(upload->size.blocksCount, qint16(0));
    QCOMPARE(upload->size.fileSize, qint64(0));

    // The key material of the new header is kept for the chat.
    QCOMPARE(info.key.size(), 32);
    QCOMPARE(info.aad.size(), 16);
    QCOMPARE(info.chatId, qint64(7));
    QVERIFY(info.timeStamp != 0);
    QVERIFY(info.certsUpdateNeeded);
    // A text message has no source file, so nothing may be read from the container.
    QVERIFY(files_->log->readSizes().isEmpty());
}

// The source is read in chunks of at most 131040 bytes, and the rows sit on the edges of that
// size. For 300000 bytes there are two full chunks, 262080 bytes together, and a last one of
// 37920. An empty file causes no logged read at all.
void TestFileSplitter::fileBlocks_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("reads");
    QTest::newRow("empty") << 0 << QList<int>();
    QTest::newRow("one byte") << 1 << QList<int>{1};
    QTest::newRow("one chunk") << 131040 << QList<int>{131040};
    QTest::newRow("one chunk and a byte") << 131041 << QList<int>{131040, 1};
    QTest::newRow("300000 bytes") << 300000 << QList<int>{131040, 131040, 37920};
}

void TestFileSplitter::fileBlocks() {
    QFETCH(int, size);
    QFETCH(QList<int>, reads);
    const QByteArray content = pattern(size, size);
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), kFileType, source(content), "photo.bin");

    QCOMPARE(split(upload), MessageSendReceiverApiInterface::Success);
    QCOMPARE(files_->log->readSizes(), reads);
    // Even an empty file gets a block "2"; it is 32 bytes long and holds just IV and tag.
    QCOMPARE(localFileNames(blockDir()), QStringList({"0", "1", "2"}));

    const QByteArray block1 = readFile(blockDir() + QStringLiteral("/1"));
    const QByteArray block2 = readFile(blockDir() + QStringLiteral("/2"));
    QCOMPARE(block2.size(), size + 32);
    // The file hash covers the encrypted block as stored, IV and tag included, and not the
    // plaintext.
    QCOMPARE(upload->fileHash, sha256(block2));
    QCOMPARE(upload->size.fileSize, qint64(size));
    // The count is 0 for an empty file although block "2" exists, and 1 for a file that took
    // several reads, since all chunks go into the same block.
    QCOMPARE(upload->size.blocksCount, qint16(size == 0 ? 0 : 1));
    QCOMPARE(upload->blocksMac, xorTags(QByteArray(16, '0'), {lastTag(block1), lastTag(block2)}));
    QCOMPARE(upload->state, 1);
    // Block "2" has its own IV and decrypts under the message key to the file.
    QVERIFY(block2.left(16) != block1.mid(32, 16));
    QCOMPARE(openDataBlock(block2, upload->certificatesInfo.key, upload->certificatesInfo.aad),
             content + "");
}

void TestFileSplitter::cachedHeaderIsWrittenUnchanged() {
    // The two uploads use separate directories, because a split clears its own directory first and
    // the blocks of both are compared below.
    auto first =
        makeUpload({alice_}, {bob_}, blockDir(QStringLiteral("a")), CoreApi::MIMETYPE_TEXT);
    QCOMPARE(split(first), MessageSendReceiverApiInterface::Success);
    const CachedCertificatesInfo cached = first->certificatesInfo;
    QVERIFY(cached.isValid());

    auto second = makeUpload({alice_}, {bob_}, blockDir(QStringLiteral("b")), kFileType,
                             source("second message"), "b.txt");
    second->certificatesInfo = cached;
    // A marker value: if the second split built a new header instead of taking the cached one, the
    // time stamp would be replaced.
    second->certificatesInfo.timeStamp = 1234;
    QCOMPARE(split(second), MessageSendReceiverApiInterface::Success);
    QCOMPARE(readFile(blockDir(QStringLiteral("b")) + QStringLiteral("/0")),
             cached.encodedPublicHeader);
    QCOMPARE(second->certificatesInfo.key, cached.key);
    QCOMPARE(second->certificatesInfo.aad, cached.aad);
    QCOMPARE(second->certificatesInfo.timeStamp, qint64(1234));
    QCOMPARE(second->destination.publicHeaderHash, first->destination.publicHeaderHash);
    QCOMPARE(readFile(blockDir(QStringLiteral("b")) + QStringLiteral("/1")).left(32),
             first->destination.publicHeaderHash);
    // The cached key and AAD must really be the ones in use, not merely copied along, so the data
    // block is opened with them.
    QCOMPARE(openDataBlock(readFile(blockDir(QStringLiteral("b")) + QStringLiteral("/2")),
                           cached.key, cached.aad),
             QByteArray("second message"));
}

// State 0 becomes 1 on success, while state 2 must survive both the split and the re-encryption.
void TestFileSplitter::reencryptForNewCertificates_data() {
    QTest::addColumn<qint32>("state");
    QTest::addColumn<qint32>("expectedState");
    QTest::addColumn<qint64>("chatId");
    QTest::newRow("new upload") << 0 << 1 << qint64(7);
    QTest::newRow("stopped upload") << 2 << 2 << qint64(7);
    // Without a chat id the cached header data is not valid: the refresh must still keep the
    // key that blocks "1" and "2" are encrypted under.
    QTest::newRow("no valid cache") << 0 << 1 << qint64(0);
}

void TestFileSplitter::reencryptForNewCertificates() {
    QFETCH(qint32, state);
    QFETCH(qint32, expectedState);
    QFETCH(qint64, chatId);
    auto upload =
        makeUpload({alice_}, {bob_}, blockDir(), kFileType, source(pattern(5000)), "a.bin", chatId);
    upload->state = state;
    QCOMPARE(split(upload), MessageSendReceiverApiInterface::Success);
    QCOMPARE(upload->state, expectedState);
    // Re-encryption rewrites blocks in the same directory, so the old contents have to be read
    // beforehand.
    const QByteArray oldBlock0 = readFile(blockDir() + QStringLiteral("/0"));
    const QByteArray oldBlock1 = readFile(blockDir() + QStringLiteral("/1"));
    const QByteArray oldBlock2 = readFile(blockDir() + QStringLiteral("/2"));
    const QByteArray key = upload->certificatesInfo.key;

    // The refresh has three steps in a fixed order: set the new certificates, build a public
    // header for them around the existing key, then let the task write that header out.
    upload->certificatesInfo.setCertificates({bob_.certificatePem, carol_.certificatePem});
    QVERIFY(task_->prepareNewPublicHeader(upload));
    QCOMPARE(reencrypt(upload), MessageSendReceiverApiInterface::Success);
    QCOMPARE(upload->state, expectedState);

    const QByteArray block0 = readFile(blockDir() + QStringLiteral("/0"));
    const QByteArray block1 = readFile(blockDir() + QStringLiteral("/1"));
    QVERIFY(block0 != oldBlock0);
    QCOMPARE(block0, upload->certificatesInfo.encodedPublicHeader);
    QCOMPARE(upload->destination.publicHeaderHash, sha256(block0));
    QCOMPARE(block1.left(32), sha256(block0));
    // Just the leading hash of block "1" changes. Its IV, ciphertext and tag, and the whole of
    // block "2", stay byte for byte the same, which works because the message key is kept.
    QCOMPARE(block1.mid(32), oldBlock1.mid(32));
    QCOMPARE(readFile(blockDir() + QStringLiteral("/2")), oldBlock2);

    // The new device unwraps the key the blocks were encrypted under.
    QCOMPARE(upload->certificatesInfo.key, key);
    MessageDecryptor decryptor;
    QByteArray report;
    // Parsing takes the expected hash of the header file and returns 0 on success. Carol's keys
    // are used because she was not among the devices of the first split.
    QCOMPARE(HeaderProcessor::parsePublicHeader(blockDir() + QStringLiteral("/0"), sha256(block0),
                                                decryptor, carol_.keys(), report),
             0);
    QVERIFY(decryptor.decodeKeyAndAadFromNVR());
    QCOMPARE(decryptor.key, key);
}

// An empty sourcePath means that the test stores its own source, and a failRead of -1 means that
// no read fails. The expected results are 3 when the public header cannot be made and 5 when the
// file part fails.
void TestFileSplitter::splitFailures_data() {
    QTest::addColumn<bool>("certificates");
    QTest::addColumn<QString>("sourcePath");
    QTest::addColumn<int>("failRead");
    QTest::addColumn<bool>("stopAfterSecondRead");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("log");

    QTest::newRow("no certificate")
        << false << QString() << -1 << false << 3 << "ERROR: create public header failed";
    QTest::newRow("no source file")
        << true << QStringLiteral("/sources/missing") << -1 << false << 5 << "file not opened!";
    QTest::newRow("read fails before the end")
        << true << QString() << 1 << false << 5 << "ERROR: split failed";
    QTest::newRow("stopped mid-split")
        << true << QString() << -1 << true << 5 << "ERROR: split failed";
}

void TestFileSplitter::splitFailures() {
    QFETCH(bool, certificates);
    QFETCH(QString, sourcePath);
    QFETCH(int, failRead);
    QFETCH(bool, stopAfterSecondRead);
    QFETCH(int, expected);
    QFETCH(QString, log);

    // 400000 bytes take four reads, three of 131040 and one of 6880, so a fault at the second read
    // falls in the middle of the file.
    const QString path = sourcePath.isEmpty() ? source(pattern(400000)) : sourcePath;
    auto upload = certificates ? makeUpload({alice_}, {bob_}, blockDir(), kFileType, path, "f")
                               : makeUpload({}, {}, blockDir(), kFileType, path, "f");
    files_->log->failRead = failRead;
    if (stopAfterSecondRead) {
        MessageEncryptorTask* task = task_;
        files_->log->afterRead = [task](int read) {
            // Reads are counted from 0, so the stop flag is raised after the second one. The split
            // has to notice it before reading again, which is why exactly two reads are expected
            // below.
            if (read == 1) {
                task->setStopped(true);
            }
        };
    }
    // ignoreMessage() also fails the test if the message never appears, so this checks the logged
    // reason as well. The text is escaped to be matched literally, anywhere in the message.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(log)));
    QCOMPARE(int(split(upload)), expected);
    QCOMPARE(upload->state, 0);
    // No data block is left half written.
    QVERIFY(!localFileNames(blockDir()).contains(QStringLiteral("2")));
    if (stopAfterSecondRead) {
        QCOMPARE(files_->log->readSizes().size(), 2);
    }
}

void TestFileSplitter::blockWriteFailureDropsTheBlock() {
    // The disk refuses the data block past 200000 bytes, well after its first piece was handed
    // on: the split still fails and leaves no half-written block.
    const QString path = source(pattern(400000));
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), kFileType, path, "f");
    rlimit before{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &before) == 0);
    rlimit limited = before;
    // Only the soft limit is lowered, so the old value can be put back without special rights. The
    // complete data block would need 400032 bytes.
    limited.rlim_cur = 200000;
    // By default SIGXFSZ ends the process when a write passes the limit. While it is ignored, the
    // write fails with an error that the splitter can report.
    const auto previous = signal(SIGXFSZ, SIG_IGN);
    QVERIFY(setrlimit(RLIMIT_FSIZE, &limited) == 0);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("ERROR: split failed")));
    const Result result = split(upload);
    // Limit and signal handler are restored before the result is compared, because a failing
    // QCOMPARE returns at once and would leave them in force for the following tests.
    setrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, previous);
    QCOMPARE(int(result), 5);
    QCOMPARE(upload->state, 0);
    QVERIFY(!localFileNames(blockDir()).contains(QStringLiteral("2")));
}

void TestFileSplitter::vanishedContainerAnswers() {
    auto files = std::make_shared<blocktest::RecordingFileSystem>(container_->container());
    MessageEncryptorTask task(nullptr, files, QString());
    // This drops the test's last reference to the file system while the task lives on. The task
    // must not keep it alive itself, and has to answer with a failure instead of staying silent.
    files.reset();
    ThreadSpy splitSpy(&task, &MessageEncryptorTask::callbackSplitResult);
    ThreadSpy reencryptSpy(&task, &MessageEncryptorTask::reencryptFinished);
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), CoreApi::MIMETYPE_TEXT);
    // Each call swallows one message, and both jobs below log it once.
    QTest::ignoreMessage(QtCriticalMsg, "EncryptorTask Container was destroyed");
    QTest::ignoreMessage(QtCriticalMsg, "EncryptorTask Container was destroyed");
    // The task is called directly here, so both answers must be recorded by the time the calls
    // return and no waiting is needed.
    task.splitFileIntoBlocks(upload);
    task.reencryptFileBlocks(upload);
    QCOMPARE(splitSpy.count(), 1);
    QCOMPARE(splitSpy.at(0).at(0).value<Result>(),
             MessageSendReceiverApiInterface::ProcessingFailed);
    QCOMPARE(reencryptSpy.count(), 1);
    QCOMPARE(reencryptSpy.at(0).at(0).value<Result>(),
             MessageSendReceiverApiInterface::ProcessingFailed);
    // The failed jobs must not even have created the upload directory.
    QVERIFY(!QFile::exists(blockDir()));
}

void TestFileSplitter::prepareNewPublicHeaderNeedsTheKey() {
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), CoreApi::MIMETYPE_TEXT);
    // One byte short of the 32 that the key needs. The call must fail and leave no header behind
    // that could be taken for a usable one.
    upload->certificatesInfo.key = QByteArray(31, 'k');
    upload->certificatesInfo.aad = QByteArray(16, 'a');
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Unable to set encryption params"));
    QVERIFY(!task_->prepareNewPublicHeader(upload));
    QVERIFY(upload->certificatesInfo.encodedPublicHeader.isEmpty());

    upload->certificatesInfo.key = QByteArray(32, 'k');
    QVERIFY(task_->prepareNewPublicHeader(upload));
    MessageDecryptor decryptor;
    QByteArray report;
    const QString path = blockDir() + QStringLiteral("/header");
    // parsePublicHeader() reads from a path, so the header, which so far exists only in memory, is
    // written to a file first.
    QVERIFY(messagetest::writeFile(path, upload->certificatesInfo.encodedPublicHeader));
    QCOMPARE(HeaderProcessor::parsePublicHeader(
                 path, sha256(upload->certificatesInfo.encodedPublicHeader), decryptor, bob_.keys(),
                 report),
             0);
    QVERIFY(decryptor.decodeKeyAndAadFromNVR());
    // Bob gets back the very key that was set above, so preparing a header wraps the given key and
    // does not create another.
    QCOMPARE(decryptor.key, QByteArray(32, 'k'));
}

void TestFileSplitter::jobsRunOneAtATime() {
    // The large split waits on the container many times; the text split queued behind it must
    // not start inside one of those waits.
    auto large = makeUpload({alice_}, {bob_}, blockDir(QStringLiteral("large")), kFileType,
                            source(pattern(2000000)), "large.bin");
    auto text =
        makeUpload({alice_}, {bob_}, blockDir(QStringLiteral("text")), CoreApi::MIMETYPE_TEXT);
    // A single spy records both answers, so their order shows the order in which the jobs ended. A
    // text split started inside the large one would finish first and stand at index 0.
    ThreadSpy spy(task_, &MessageEncryptorTask::callbackSplitResult);
    MessageEncryptorTask* task = task_;
    QMetaObject::invokeMethod(
        task, [task, large]() { task->splitFileIntoBlocks(large); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        task, [task, text]() { task->splitFileIntoBlocks(text); }, Qt::QueuedConnection);
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 2, 20000);
    QCOMPARE(spy.at(0).at(1).value<std::shared_ptr<PendingUpload>>(), large);
    QCOMPARE(spy.at(1).at(1).value<std::shared_ptr<PendingUpload>>(), text);
    QCOMPARE(spy.at(0).at(0).value<Result>(), MessageSendReceiverApiInterface::Success);
    QCOMPARE(spy.at(1).at(0).value<Result>(), MessageSendReceiverApiInterface::Success);
}

void TestFileSplitter::chunkAfterTheWholeFileIsRefused() {
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), kFileType, source("abc"), "abc");
    FileSplitter splitter(files_, upload, FileSplitter::ClearBlocks);
    // Without the task, the steps have to be called in its place: public header first, then the
    // encrypted header that carries its hash, then the file content.
    QVERIFY(splitter.makePublicHeader());
    QVERIFY(splitter.makeEncryptedHeader());
    QAtomicInt stop(0);
    QVERIFY(splitter.makeBlocksFromFile(stop));
    const QByteArray block2 = readFile(blockDir() + QStringLiteral("/2"));
    nuvaro::ossl::Sha256 hash;
    // All 3 bytes of "abc" have been written by now, so a further chunk must be refused. It may
    // not open another block, alter block "2" or add to the byte total, which stays at 3 instead
    // of 7.
    QVERIFY(!splitter.writeWithSplitV3("more", hash));
    QCOMPARE(localFileNames(blockDir()), QStringList({"0", "1", "2"}));
    QCOMPARE(readFile(blockDir() + QStringLiteral("/2")), block2);
    QCOMPARE(splitter.totalEncryptedBytes(), qint64(3));
}

void TestFileSplitter::fixupNeedsBlockOne() {
    auto upload = makeUpload({alice_}, {bob_}, blockDir(), CoreApi::MIMETYPE_TEXT);
    FileSplitter splitter(files_, upload, FileSplitter::ClearBlocks);
    // makeEncryptedHeader() is left out on purpose, so there is no block "1" whose hash could be
    // replaced. The fixup must report this and not create the file.
    QVERIFY(splitter.makePublicHeader());
    QVERIFY(!splitter.fixupEncryptedHeader());
    QVERIFY(!QFile::exists(blockDir() + QStringLiteral("/1")));
}

void TestFileSplitter::noBlockDirectoryTouchesNothing() {
    // An upload without a block directory must neither clear nor write the working directory.
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    // Qt treats an empty directory path as the current directory. The test moves into a scratch
    // directory with one file in it, so that a wrong clear or write would show there and do no
    // harm elsewhere.
    QVERIFY(QDir::setCurrent(work.path()));
    QVERIFY(messagetest::writeFile(work.filePath(QStringLiteral("keep")), "x"));
    auto upload = makeUpload({alice_}, {bob_}, QString(), CoreApi::MIMETYPE_TEXT);
    {
        // The inner scope ends the splitter before the directory is checked, so anything its
        // destructor does is covered too.
        FileSplitter splitter(files_, upload, FileSplitter::ClearBlocks);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("writeFile open failed"));
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("write public header failed"));
        QVERIFY(!splitter.makePublicHeader());
    }
    QVERIFY(QDir::setCurrent(previous));
    QCOMPARE(localFileNames(work.path()), QStringList({"keep"}));
    // An empty directory name joined with "/0" would point at the file system root.
    QVERIFY(!QFile::exists(QStringLiteral("/0")));
}

int main(int argc, char** argv) {
    // Without glib, Qt's event dispatcher delivers queued calls inside a wait that pumps events,
    // such as a wait for the container: the task must still run one job at a time.
    qputenv("QT_NO_GLIB", "1");
    // The application object creates the event dispatcher, so the variable has to be set before
    // this line to have any effect.
    QCoreApplication app(argc, argv);
    TestFileSplitter test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filesplitter.moc"
