/*
 * Splits messages into encrypted block files, joins them and checks the answer, the decrypted file
 * and the blocks left on disk. send() writes the blocks, receive() gives a download record for
 * them, and process() queues the record on the decryptor task and waits for its signal, which
 * answerOf() unpacks. Some tests drive FilesJoiner directly, where parseHeaders() prepares the key
 * that parseFileBody() uses. Container, certificate cache, thread pool and decryptor are built
 * once and shared, so init() resets what one test leaves behind, while a test that changes the
 * keys or the log rules puts them back.
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>

#include "threadspy.h"
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "../../storages/encryptedstoragetestsupport.h"
#include "blockfilestestsupport.h"
#include "core/api/messages/filesjoiner.h"
#include "core/api/messages/filesplitter.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/opensslhandles.h"
#include "logcapture.h"
#include "messagetestsupport.h"

using namespace CoreApi::ApiV2;
using blocktest::containerBytes;
using blocktest::containerFileNames;
using blocktest::localFileNames;
using blocktest::makeUpload;
using blocktest::pattern;
using CoreApi::LocalCachedCertificatesStorage;
using messagetest::Device;
using messagetest::makeDevice;
using messagetest::readFile;
using messagetest::writeFile;

namespace {

const QByteArray kFileType = "application/octet-stream";
const QString kChats = QStringLiteral("/.chats/");
const qint64 kChatId = 31;
// Has to stay equal to kChats followed by kChatId, because the expected output paths are built
// from it.
const QString kChatDir = QStringLiteral("/.chats/31");

// One answer of the decryptor as plain values. The defaults mean that no answer came: a count of 0
// and a result of -1, which cannot be taken for success.
struct Answer {
    int count = 0;
    std::shared_ptr<FileForDeviceExInternal2> record;
    ParseResult result = ParseResult(-1);
    MessageDownloadAttributes attributes;
    QString path;
};

// The certificate cache, noting every use from another thread than its own.
class ThreadCheckingStorage : public LocalCachedCertificatesStorage {
public:
    using LocalCachedCertificatesStorage::LocalCachedCertificatesStorage;

    // Both overrides call note() before the base class does its work, so a call from the wrong
    // thread is counted even if the base call fails.
    CachedPublicHeaderInfo getPublicHeaderInfoByHeaderHash(QByteArray headerHash) override {
        note();
        return LocalCachedCertificatesStorage::getPublicHeaderInfoByHeaderHash(headerHash);
    }
    bool updatePublicHeaderInfo(CachedPublicHeaderInfo info) override {
        note();
        ++updates;
        return LocalCachedCertificatesStorage::updatePublicHeaderInfo(info);
    }

    // Atomic because a call from a foreign thread, the very case being counted, would change them
    // while the test thread reads them.
    QAtomicInt foreignCalls;
    QAtomicInt updates;

private:
    // thread() is the thread this QObject belongs to, here the one that ran initTestCase(). The
    // call is only counted, and the test compares the count later.
    void note() {
        if (QThread::currentThread() != thread()) {
            foreignCalls.ref();
        }
    }
};

// Bytes that are no JSON object give an empty object, and a lookup in that gives an empty string.
// A test that expects an empty reason therefore also accepts empty details.
QJsonObject json(const QByteArray& bytes) {
    return QJsonDocument::fromJson(bytes).object();
}

}  // namespace

class TestFilesJoiner : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test and cleanupTestCase() once after the last,
    // while init() runs before every test function and again before every data row.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void roundTrip_data();
    void roundTrip();
    void sameNameTwiceGivesTwoFiles();
    void receivedNames_data();
    void receivedNames();
    void nameFromOutsideStaysInTheChatFolder();
    void flippedByteInDataBlock();
    void interruptedJoinKeepsBlocks_data();
    void interruptedJoinKeepsBlocks();
    void joinerFailures_data();
    void joinerFailures();
    void missingPublicHeader();
    void vanishedContainerAnswers();
    void messagesRunInOrderWithTheirKeys();
    void damagedDataBlocks();
    void roundTripKeepsTheDigest_data();
    void roundTripKeepsTheDigest();
    void largeFileRoundTrip();

private:
    // Splits a message on this thread into uploads/<n> and gives the upload.
    std::shared_ptr<PendingUpload> send(const QByteArray& mimeType, const QByteArray& content,
                                        const QByteArray& fileName, const QList<Device>& receivers);
    // Takes a new download id on each call, so two received messages never share a block folder,
    // even when they come from the same upload.
    std::shared_ptr<FileForDeviceExInternal2> receive(const PendingUpload& upload) {
        return blocktest::receive(upload, downloads_->path(), ++downloadId_, kChatId);
    }
    // The folder holds files named by block number: 0 is the public header, 1 the encrypted
    // header, and data blocks start at 2.
    QString blockDir(const FileForDeviceExInternal2& record) const {
        return downloads_->path() + QLatin1Char('/') + QString::number(record.downloadId);
    }
    // Queues the message on the task and waits for its answer.
    Answer process(const std::shared_ptr<FileForDeviceExInternal2>& record,
                   MessageDecryptorTask* task = nullptr, int timeoutMs = 20000);
    // Splits the upload through an encryption task on the crypto thread; its result.
    int encrypt(const std::shared_ptr<CoreApi::FileSystemInterface>& files,
                const std::shared_ptr<PendingUpload>& upload, int timeoutMs = 20000);
    // A task of this fixture's thread over another file system, deleted by deleteTask.
    template <typename Task, typename... Args>
    Task* makeTask(Args&&... args) {
        // The task is built without an owner, so whoever calls makeTask() must hand the pointer to
        // deleteTask().
        return new Task(pool_->thread(CoreThreadPool::CryptoServiceThread),
                        std::forward<Args>(args)...);
    }
    static bool deleteTask(QObject* task);
    Answer answerOf(ThreadSpy& spy, int index) const;

    std::unique_ptr<TestCertificateAuthority> ca_;
    Device alice_;
    Device bob_;
    Device carol_;
    std::unique_ptr<encryptedstoragetest::Container> container_;
    std::shared_ptr<blocktest::RecordingFileSystem> files_;
    std::shared_ptr<ThreadCheckingStorage> storage_;
    std::unique_ptr<CoreThreadPool> pool_;
    // A plain pointer, since the task has to be deleted through its own event loop.
    // cleanupTestCase() does that.
    MessageDecryptorTask* task_ = nullptr;
    std::unique_ptr<QTemporaryDir> uploads_;
    std::unique_ptr<QTemporaryDir> downloads_;
    // Neither counter is reset between tests, which keeps the folder names under uploads_ and
    // downloads_ unique for the whole run.
    int uploadNumber_ = 0;
    quint64 downloadId_ = 1000;
};

void TestFilesJoiner::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    ca_ = std::make_unique<TestCertificateAuthority>();
    alice_ = makeDevice(*ca_, "alice", 0xa1);
    bob_ = makeDevice(*ca_, "bob", 0xb1);
    carol_ = makeDevice(*ca_, "carol", 0xc1);
    container_ = std::make_unique<encryptedstoragetest::Container>();
    QVERIFY(container_->isReady());
    // Thousands of output files come and go here; their durability is not under test.
    QVERIFY(encryptedstoragetest::runAll(container_->db(), {"PRAGMA synchronous=OFF"}));
    // One container serves both sides: the sender's source files under /sources and the receiver's
    // output under the chat folder.
    files_ = std::make_shared<blocktest::RecordingFileSystem>(container_->container());
    // Created here so that it belongs to the test's thread. The decryptor works on another one,
    // which is what makes foreignCalls meaningful.
    storage_ = std::make_shared<ThreadCheckingStorage>(nullptr, container_->db());
    QVERIFY(storage_->initialize());
    pool_ = std::make_unique<CoreThreadPool>();
    uploads_ = std::make_unique<QTemporaryDir>();
    downloads_ = std::make_unique<QTemporaryDir>();
    task_ = new MessageDecryptorTask(pool_->thread(CoreThreadPool::CryptoServiceThread), files_,
                                     QString(), downloads_->path(), kChats, storage_);
    task_->setObjectName(QStringLiteral("decryptor"));
    // Bob is the standing receiver. A message sent to anyone else needs other keys on the task
    // first, and Bob's again afterwards.
    task_->setECKeys(bob_.keys());
}

void TestFilesJoiner::cleanupTestCase() {
    // The spy has to be connected before deleteLater(), or a quick deletion on the other thread
    // would go unseen.
    ThreadSpy destroyed(task_, &QObject::destroyed);
    task_->deleteLater();
    // The task may be gone before the wait starts: count, do not only wait.
    QTRY_COMPARE(destroyed.count(), 1);
    // The order matters: the task is gone by now, the cache and the file system go before the
    // container they were built on, and the pool goes last because its thread had to run the
    // task's deletion.
    storage_.reset();
    files_.reset();
    container_.reset();
    pool_.reset();
}

void TestFilesJoiner::init() {
    files_->log->clear();
    // interruptedJoinKeepsBlocks() leaves the shared task stopped, which would otherwise reach the
    // next test.
    task_->setStopped(false);
    // Removing a folder that does not exist may report failure, as before the first test, so only
    // a folder that is still there counts as an error. An empty folder lets the tests expect exact
    // names such as photo.bin.
    QVERIFY(files_->removeDirectory(kChatDir, true) || !files_->pathExist(kChatDir));
}

std::shared_ptr<PendingUpload> TestFilesJoiner::send(const QByteArray& mimeType,
                                                     const QByteArray& content,
                                                     const QByteArray& fileName,
                                                     const QList<Device>& receivers) {
    const QString number = QString::number(++uploadNumber_);
    QString sourcePath;
    // Only a type with content gets a source file. For a text message sourcePath stays empty, and
    // that also skips the data blocks further down.
    if (CoreApi::haveContent(QString::fromUtf8(mimeType))) {
        sourcePath = QStringLiteral("/sources/") + number;
        if (!blocktest::putFile(*files_, sourcePath, content)) {
            return nullptr;
        }
    }
    auto upload =
        makeUpload({alice_}, receivers, uploads_->filePath(number), mimeType, sourcePath, fileName);
    FileSplitter splitter(files_, upload, FileSplitter::ClearBlocks);
    // Required by makeBlocksFromFile() but never set here, so the split is not interrupted.
    QAtomicInt stop(0);
    if (!splitter.makePublicHeader() || !splitter.makeEncryptedHeader() ||
        (!sourcePath.isEmpty() && !splitter.makeBlocksFromFile(stop))) {
        // Each step runs only if the one before it succeeded. Any failure gives a null upload, so
        // callers check the pointer before they use it.
        return nullptr;
    }
    // The count is taken from the splitter once its blocks are written, and the upload carries it
    // on to the receiving side.
    upload->size.blocksCount = qint16(splitter.getBlocksCount());
    // Drops what the sending side left in the log, so that the write sizes checked later come from
    // the join alone.
    files_->log->clear();
    return upload;
}

Answer TestFilesJoiner::answerOf(ThreadSpy& spy, int index) const {
    Answer answer;
    answer.count = spy.count();
    // Too few answers leave the default result of -1 but keep the real count, so a failing check
    // still shows how many came.
    if (index >= spy.count()) {
        return answer;
    }
    // The signal's arguments by position: record, result, attributes, output path.
    const QList<QVariant>& arguments = spy.at(index);
    answer.record = arguments.at(0).value<std::shared_ptr<FileForDeviceExInternal2>>();
    answer.result = arguments.at(1).value<ParseResult>();
    answer.attributes = arguments.at(2).value<MessageDownloadAttributes>();
    answer.path = arguments.at(3).toString();
    return answer;
}

Answer TestFilesJoiner::process(const std::shared_ptr<FileForDeviceExInternal2>& record,
                               MessageDecryptorTask* task, int timeoutMs) {
    if (!task) {
        task = task_;
    }
    // Connected before the work is queued, so an answer that comes at once is still recorded.
    ThreadSpy spy(task, &MessageDecryptorTask::callbackProcessAllMessageResult);
    // Runs the slot on the task's thread and not on this one. The lambda holds its own reference
    // to the record, which stays valid even if the wait below gives up.
    QMetaObject::invokeMethod(
        task, [task, record]() { task->onProcessAllMessage(record); }, Qt::QueuedConnection);
    if (!spy.wait(timeoutMs)) {
        return Answer();
    }
    return answerOf(spy, 0);
}

int TestFilesJoiner::encrypt(const std::shared_ptr<CoreApi::FileSystemInterface>& files,
                             const std::shared_ptr<PendingUpload>& upload, int timeoutMs) {
    auto* task = makeTask<MessageEncryptorTask>(files, QString());
    task->setStopped(false);
    ThreadSpy spy(task, &MessageEncryptorTask::callbackSplitResult);
    QMetaObject::invokeMethod(
        task, [task, upload]() { task->splitFileIntoBlocks(upload); }, Qt::QueuedConnection);
    const bool answered = spy.wait(timeoutMs);
    // The result is turned into an int to make room for two values of its own: -1 when no answer
    // came in time and -2 when the task could not be deleted.
    const int result =
        answered ? int(spy.at(0).at(0).value<MessageSendReceiverApiInterface::Result>()) : -1;
    // The task is deleted even after a timeout, and a failed deletion hides the split's own
    // result.
    return deleteTask(task) ? result : -2;
}

bool TestFilesJoiner::deleteTask(QObject* task) {
    ThreadSpy destroyed(task, &QObject::destroyed);
    task->deleteLater();
    // The task may be gone before the wait starts: count, do not only wait.
    return destroyed.count() == 1 || destroyed.wait(20000);
}

void TestFilesJoiner::roundTrip_data() {
    QTest::addColumn<QByteArray>("mimeType");
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<int>>("writes");
    QTest::newRow("text message") << QByteArray(CoreApi::MIMETYPE_TEXT) << 0 << QList<int>();
    QTest::newRow("empty file") << kFileType << 0 << QList<int>();
    QTest::newRow("small file") << kFileType << 1000 << QList<int>{1000};
    // Output is written in pieces of at most 131072 bytes: two full ones make 262144, which leaves
    // 37856 of the 300000.
    QTest::newRow("300000-byte block") << kFileType << 300000 << QList<int>{131072, 131072, 37856};
}

void TestFilesJoiner::roundTrip() {
    QFETCH(QByteArray, mimeType);
    QFETCH(int, size);
    QFETCH(QList<int>, writes);
    // Decides what the row can expect: without a body there is no output path, no file type and no
    // block folder to check.
    const bool body = CoreApi::haveContent(QString::fromUtf8(mimeType));
    const QByteArray content = pattern(size, 3);
    auto upload = send(mimeType, content, body ? "photo.bin" : "", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);

    // Every line, as with all areas switched on.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=true"));
    testlog::LogCapture log("c.");
    const Answer answer = process(record);
    // Restored before the first check, because a failing check returns from the function and would
    // leave debug output on for the tests that follow.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    // The name the sender gave the file stays out of the log.
    QVERIFY2(!log.all().contains(QLatin1String("photo")), qPrintable(log.all()));
    QCOMPARE(answer.count, 1);
    // The same record object comes back, not an equal copy, so a caller can match an answer to its
    // request by pointer.
    QCOMPARE(answer.record, record);
    QCOMPARE(answer.result, ResultSuccess);
    QCOMPARE(answer.attributes.mimeType, mimeType);
    QCOMPARE(answer.attributes.data, QByteArray("hello"));
    QCOMPARE(answer.attributes.senderDisplayName, QByteArray("Alice"));
    QCOMPARE(answer.attributes.chatIdOnServer, qint64(900));
    QCOMPARE(answer.attributes.senderMessageId, qint64(4242));
    QVERIFY(task_->lastErrorText().isEmpty());
    QVERIFY(task_->lastErrorDetails().isEmpty());
    QCOMPARE(files_->log->writeSizes(), writes);
    // The public header's key went into the cache, on the cache's own thread.
    QVERIFY(storage_->updates.loadRelaxed() > 0);
    // The counter covers the whole run so far, so it also speaks for the joins of earlier rows.
    QCOMPARE(storage_->foreignCalls.loadRelaxed(), 0);
    if (!body) {
        QVERIFY(answer.path.isEmpty());
        return;
    }
    QCOMPARE(answer.path, kChatDir + QStringLiteral("/photo.bin"));
    QCOMPARE(containerBytes(*files_, answer.path), content + "");
    QCOMPARE(files_->getFileType(answer.path).value, QString::fromLatin1(kFileType));
    // The join fills in the plaintext size, without the 32 bytes that encryption adds to the
    // block.
    QCOMPARE(record->fileSize, quint64(size));
    // A joined message needs its block files no more.
    QVERIFY(!QFile::exists(blockDir(*record)));
}

void TestFilesJoiner::sameNameTwiceGivesTwoFiles() {
    auto first = send(kFileType, "first", "dup.txt", {bob_});
    auto second = send(kFileType, "second", "dup.txt", {bob_});
    QVERIFY(first && second);
    const Answer one = process(receive(*first));
    const Answer two = process(receive(*second));
    QCOMPARE(one.result, ResultSuccess);
    QCOMPARE(two.result, ResultSuccess);
    // The first file gets its name unchanged since init() emptied the folder. The name of the
    // second is left open: it only has to differ and stay in the same folder.
    QCOMPARE(one.path, kChatDir + QStringLiteral("/dup.txt"));
    QVERIFY(two.path.startsWith(kChatDir + QLatin1Char('/')));
    QVERIFY(two.path != one.path);
    QCOMPARE(containerBytes(*files_, one.path), QByteArray("first"));
    QCOMPARE(containerBytes(*files_, two.path), QByteArray("second"));
    QCOMPARE(containerFileNames(*files_, kChatDir).size(), 2);
}

void TestFilesJoiner::receivedNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The fallback is built from the number passed to safeFileName(), which receivedNames() sets
    // to 77. It applies when nothing usable follows the last separator: an empty rest, a single
    // dot or two dots.
    const QString generated = QStringLiteral("file_77");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("parent directories") << "../../x"
                                        << "x";
    QTest::newRow("absolute path") << "/etc/passwd"
                                   << "passwd";
    QTest::newRow("backslashes") << "..\\..\\evil.exe"
                                 << "evil.exe";
    // Two dots are only special as a whole name, so they survive inside a longer one.
    QTest::newRow("dots inside a name") << "a..b"
                                        << "a..b";
    QTest::newRow("empty") << "" << generated;
    QTest::newRow("ends in a separator") << "dir/" << generated;
    QTest::newRow("dot dot") << ".." << generated;
    QTest::newRow("dot") << "x/." << generated;
    // As the message names the file; a name thrown away took its extension with it.
    QTest::newRow("control character") << "bad\x01name.pdf"
                                       << "bad_name.pdf";
    // The length of 8 is needed: without it the text would end at the NUL and the row would test
    // only "bad".
    QTest::newRow("NUL") << QString::fromLatin1("bad\0name", 8) << "bad_name";
    QTest::newRow("C1 control") << QString::fromUtf8("bad\xc2\x85name") << "bad_name";
    QTest::newRow("newline") << "notes\n.sh"
                             << "notes_.sh";
    // Direction controls would show "invoice\u202Efdp.exe" as "invoiceexe.pdf".
    QTest::newRow("right-to-left override")
        << QString::fromUtf8("invoice\u202Efdp.exe") << "invoice_fdp.exe";
    QTest::newRow("embedding and isolate")
        << QString::fromUtf8("a\u202Bb\u2067c\u2069.txt") << "a_b_c_.txt";
    // Letters that run right to left are ordinary text and stay, unlike the invisible controls in
    // the two rows above.
    QTest::newRow("right-to-left letters") << QString::fromUtf8("\u05D3\u05E0\u05D4.pdf")
                                           << QString::fromUtf8("\u05D3\u05E0\u05D4.pdf");
    // The limit is 255 bytes of UTF-8, not 255 characters. This row sits on the limit and the next
    // is one past it.
    QTest::newRow("255 bytes") << QString(255, QLatin1Char('n')) << QString(255, QLatin1Char('n'));
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('n')) << QString(255, QLatin1Char('n'));
    // 128 two-byte characters are 256 bytes.
    QTest::newRow("256 UTF-8 bytes") << QString(128, QChar(0xe9)) << QString(127, QChar(0xe9));
    // The stem is cut, not the end: 251 letters and the 4 bytes of ".pdf" make 255.
    QTest::newRow("long name keeps its extension")
        << QString(300, QLatin1Char('n')) + ".pdf" << QString(251, QLatin1Char('n')) + ".pdf";
    // One emoji is 4 bytes in UTF-8 but two units in a QString, so a cut that counts units could
    // leave half a character.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 62 emoji of 4 bytes and ".txt" are 252 bytes: a 63rd does not fit, nor a half of it.
    QTest::newRow("cut between emoji") << emoji.repeated(70) + ".txt" << emoji.repeated(62) + ".txt";
    // An ending of 300 letters cannot be kept whole, so the name is cut at its end like one
    // without an extension: 2 bytes and 253 letters make 255.
    QTest::newRow("no extension past its limit")
        << "a." + QString(300, QLatin1Char('x')) << "a." + QString(253, QLatin1Char('x'));
}

void TestFilesJoiner::receivedNames() {
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(FilesJoiner::safeFileName(name, 77), expected);
}

void TestFilesJoiner::nameFromOutsideStaysInTheChatFolder() {
    auto upload = send(kFileType, "payload", "../../x", {bob_});
    QVERIFY(upload);
    const Answer answer = process(receive(*upload));
    QCOMPARE(answer.result, ResultSuccess);
    QCOMPARE(answer.path, kChatDir + QStringLiteral("/x"));
    // The attributes still carry the name as the sender wrote it; only the path is cleaned. Code
    // that builds a path from fileName must go through safeFileName() itself.
    QCOMPARE(answer.attributes.fileName, QByteArray("../../x"));
    QCOMPARE(containerBytes(*files_, answer.path), QByteArray("payload"));
    // Taken literally, "../../x" would climb out of /.chats/31 and put the file into the root as
    // /x.
    QCOMPARE(containerFileNames(*files_, QStringLiteral("/")), QStringList());
}

void TestFilesJoiner::flippedByteInDataBlock() {
    auto upload = send(kFileType, pattern(5000), "f.bin", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    const QString block2 = blockDir(*record) + QStringLiteral("/2");
    QByteArray bytes = readFile(block2);
    // Changes a single bit in the encrypted content of a block that keeps its full length, so the
    // damage shows only when the tag is checked at the end.
    bytes[100] = char(bytes.at(100) ^ 0x40);
    QVERIFY(writeFile(block2, bytes));

    // Has to be announced before the join. Qt Test also fails the test if the message does not
    // appear.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ERROR: decrypt final block failed"));
    const Answer answer = process(record);
    QCOMPARE(answer.count, 1);
    QCOMPARE(answer.result, ResultHashFailed);
    QVERIFY(answer.path.isEmpty());
    // The headers were intact, yet a failed join hands out no attributes.
    QVERIFY(answer.attributes.mimeType.isEmpty());
    QCOMPARE(containerFileNames(*files_, kChatDir), QStringList());
    // The damaged block is deleted so that it can be fetched again, while the intact headers stay.
    QCOMPARE(localFileNames(blockDir(*record)), QStringList({"0", "1"}));
    // The fallback of 99 tells a block marked with 0, meaning it has to be loaded again, from one
    // with no entry at all.
    QCOMPARE(record->downloadedBlocks.value(2, 99), quint16(0));
    QCOMPARE(task_->lastErrorText(), QStringLiteral("Parse file body failed result: 1"));
    const QJsonObject details = json(task_->lastErrorDetails());
    QCOMPARE(details.value("reason").toString(), QStringLiteral("decrypt final block failed"));
    QCOMPARE(details.value("index").toString(), QStringLiteral("2"));
    // All 5000 bytes had been read before the tag failed. The output already written has to be
    // removed for that reason, as checked above.
    QCOMPARE(details.value("readSize").toInt(), 5000);
    QCOMPARE(details.value("fileSize").toInt(), 5000);
    QCOMPARE(details.value("macFromFile.size").toInt(), 16);
}

void TestFilesJoiner::interruptedJoinKeepsBlocks_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<QString>("reason");
    QTest::newRow("stopped") << true << QString();
    QTest::newRow("write fails") << false << QStringLiteral("write failed");
}

void TestFilesJoiner::interruptedJoinKeepsBlocks() {
    QFETCH(bool, stop);
    QFETCH(QString, reason);
    // Large enough for five writes, four of 131072 bytes and one of 75712, so an interruption at
    // the start leaves most of the file unwritten.
    auto upload = send(kFileType, pattern(600000), "big.bin", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    if (stop) {
        MessageDecryptorTask* task = task_;
        // The stop comes from inside the first write, so the join is certain to be under way and
        // the test does not depend on timing.
        files_->log->afterWrite = [task](int) { task->setStopped(true); };
    } else {
        files_->log->failWrite = 1;
    }
    const Answer answer = process(record);
    QCOMPARE(answer.result, ResultIOFailed);
    QCOMPARE(task_->lastErrorText(), QStringLiteral("Parse file body failed result: 3"));
    // A stop is no error and gives no reason, although the result is the same as for a failed
    // write.
    QCOMPARE(json(task_->lastErrorDetails()).value("reason").toString(), reason);
    // No partial file, and every block stays for another attempt.
    QCOMPARE(containerFileNames(*files_, kChatDir), QStringList());
    QCOMPARE(localFileNames(blockDir(*record)), QStringList({"0", "1", "2"}));
    // Nothing is marked for another download, since the blocks themselves are intact. Compare
    // flippedByteInDataBlock(), where the block is at fault.
    QVERIFY(record->downloadedBlocks.isEmpty());
    QCOMPARE(files_->log->writeSizes().size(), 1);
}

void TestFilesJoiner::joinerFailures_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    // The block that must be marked for another download, or -1 if none may be.
    QTest::addColumn<int>("marked");
    QTest::addColumn<bool>("blocksKept");

    // Results are given as numbers: 0 is success, 2 a parse failure and 3 an I/O failure.
    QTest::newRow("block 2 missing") << "remove 2" << 3 << "open file failed" << 2 << true;
    // A block carries 16 bytes of IV and 16 of tag besides its content. With 10 bytes the IV is
    // incomplete; with 20, in the next row, the IV can be read but the tag cannot.
    QTest::newRow("shorter than an IV") << "cut 10" << 3 << "read iv failed" << 2 << true;
    QTest::newRow("shorter than IV and tag")
        << "cut 20" << 3 << "read mac from file failed" << 2 << true;
    QTest::newRow("block 3 of two missing") << "two blocks" << 3 << "open file failed" << 3 << true;
    // Data blocks are numbered from 2, so 254 of them end at 255, the highest number that fits the
    // 8-bit block key. Loading them again would not help, so nothing is marked and the blocks are
    // removed.
    QTest::newRow("more than 254 data blocks")
        << "255 blocks" << 2 << "too many data blocks" << -1 << false;
    QTest::newRow("cut while being read")
        << "truncate while reading" << 3 << "read block failed" << 2 << true;
    QTest::newRow("no body") << "no body" << 4 << QString() << -1 << true;
    // A body of no blocks is a success: it gives an empty file, and the block folder is removed as
    // after any other join.
    QTest::newRow("no data blocks") << "zero blocks" << 0 << QString() << -1 << false;
}

void TestFilesJoiner::joinerFailures() {
    QFETCH(QString, damage);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(int, marked);
    QFETCH(bool, blocksKept);

    auto upload = send(kFileType, pattern(400000), "f.bin", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    const QString block2 = blockDir(*record) + QStringLiteral("/2");
    if (damage == QLatin1String("remove 2")) {
        QVERIFY(QFile::remove(block2));
    } else if (damage.startsWith(QLatin1String("cut "))) {
        // Takes the new length from the row's text, so "cut 20" leaves 20 bytes.
        QVERIFY(QFile::resize(block2, damage.mid(4).toInt()));
    } else if (damage == QLatin1String("two blocks")) {
        // Only block 2 exists. It joins without error, then block 3 cannot be opened, and the
        // output written so far must go again. Both counts are changed together so that the rows
        // do not also test a disagreement between them.
        record->dataBlockCount = 2;
        record->announcedBlockCount = 2;
    } else if (damage == QLatin1String("255 blocks")) {
        record->dataBlockCount = 255;
        record->announcedBlockCount = 255;
    } else if (damage == QLatin1String("truncate while reading")) {
        // The block loses its end after the first chunk went into the output.
        files_->log->afterWrite = [block2](int) { QFile::resize(block2, 131072 + 16); };
    } else if (damage == QLatin1String("no body")) {
        record->hasBody = false;
    } else if (damage == QLatin1String("zero blocks")) {
        record->dataBlockCount = 0;
        record->announcedBlockCount = 0;
    }

    FilesJoiner joiner(files_, record, bob_.keys(), downloads_->path(), kChats, storage_);
    // The headers are intact in every row, so whatever fails afterwards comes from the body.
    QCOMPARE(joiner.parseHeaders(), ResultSuccess);
    QAtomicInt stop(0);
    QCOMPARE(int(joiner.parseFileBody(stop)), result);
    QCOMPARE(json(joiner.errorDetails).value("reason").toString(), reason);
    if (marked >= 0) {
        QCOMPARE(record->downloadedBlocks.value(quint8(marked), 99), quint16(0));
        // Exactly one block is marked; the others must not be downloaded again without need.
        QCOMPARE(record->downloadedBlocks.size(), 1);
        QVERIFY(!QFile::exists(blockDir(*record) + QLatin1Char('/') + QString::number(marked)));
    } else {
        QVERIFY(record->downloadedBlocks.isEmpty());
    }
    // Block 1 stands for the whole folder: it is never damaged here, so it disappears only when
    // the join clears the blocks away.
    QCOMPARE(QFile::exists(blockDir(*record) + QStringLiteral("/1")), blocksKept);
    if (result == ResultSuccess) {
        QCOMPARE(joiner.outputFilePath, kChatDir + QStringLiteral("/f.bin"));
        QCOMPARE(containerBytes(*files_, joiner.outputFilePath), QByteArray(""));
        QCOMPARE(record->fileSize, quint64(0));
    } else {
        QVERIFY(joiner.outputFilePath.isEmpty());
        QCOMPARE(containerFileNames(*files_, kChatDir), QStringList());
    }
}

void TestFilesJoiner::missingPublicHeader() {
    auto upload = send(kFileType, "abc", "a", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    QVERIFY(QFile::remove(blockDir(*record) + QStringLiteral("/0")));
    const Answer answer = process(record);
    QCOMPARE(answer.count, 1);
    // A missing public header has a result of its own, and block 0 is marked so that it can be
    // loaded again.
    QCOMPARE(answer.result, ResultUnencryptedHeaderNeedLoaded);
    QVERIFY(answer.path.isEmpty());
    QCOMPARE(task_->lastErrorText(), QStringLiteral("Parse headers failed with result: 5"));
    QCOMPARE(record->downloadedBlocks.value(0, 99), quint16(0));
}

void TestFilesJoiner::vanishedContainerAnswers() {
    auto upload = send(kFileType, "abc", "a", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    for (bool storageGone : {false, true}) {
        auto files = std::make_shared<blocktest::RecordingFileSystem>(container_->container());
        auto storage = std::make_shared<LocalCachedCertificatesStorage>(nullptr, container_->db());
        // Built without a thread and called directly, so the answer is there as soon as the call
        // returns and no wait is needed.
        MessageDecryptorTask task(nullptr, files, QString(), downloads_->path(), kChats, storage);
        if (storageGone) {
            // Drops the last reference held here. The task notices the loss, so it must not keep
            // the object alive by itself: a change to owning pointers in the task would break this
            // test.
            storage.reset();
        } else {
            files.reset();
        }
        ThreadSpy spy(&task, &MessageDecryptorTask::callbackProcessAllMessageResult);
        QTest::ignoreMessage(QtCriticalMsg, "MessageDecryptorTask: Container was destroyed");
        task.onProcessAllMessage(record);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(1).value<ParseResult>(), ResultIOFailed);
        QVERIFY(spy.at(0).at(3).toString().isEmpty());
    }
    // Neither attempt touched the blocks, so the message can still be joined later.
    QCOMPARE(localFileNames(blockDir(*record)), QStringList({"0", "1", "2"}));
}

void TestFilesJoiner::messagesRunInOrderWithTheirKeys() {
    // Each message can be read only with the keys set right before it was queued. The first is
    // large, so the later ones arrive while it waits on the container.
    auto forBob = send(kFileType, pattern(300000, 5), "bob.bin", {bob_});
    auto forCarol = send(kFileType, "for carol", "carol.txt", {carol_});
    auto forBobAgain = send(CoreApi::MIMETYPE_TEXT, QByteArray(), QByteArray(), {bob_});
    QVERIFY(forBob && forCarol && forBobAgain);
    const QList<std::shared_ptr<FileForDeviceExInternal2>> records = {
        receive(*forBob), receive(*forCarol), receive(*forBobAgain)};
    const QList<CoreApi::ApiV2::ECKeys> keys = {bob_.keys(), carol_.keys(), bob_.keys()};

    ThreadSpy spy(task_, &MessageDecryptorTask::callbackProcessAllMessageResult);
    MessageDecryptorTask* task = task_;
    for (int i = 0; i < records.size(); ++i) {
        // The keys must apply to the messages queued after this call and not to those still
        // waiting. If the last set took effect at once, Carol's message would be read with Bob's
        // keys and fail.
        task->setECKeys(keys.at(i));
        const auto record = records.at(i);
        QMetaObject::invokeMethod(
            task, [task, record]() { task->onProcessAllMessage(record); }, Qt::QueuedConnection);
    }
    // Counts answers and does not wait for a single signal, because several may arrive within one
    // wait.
    QTRY_COMPARE_WITH_TIMEOUT(spy.count(), 3, 20000);
    for (int i = 0; i < records.size(); ++i) {
        const Answer answer = answerOf(spy, i);
        QCOMPARE(answer.record, records.at(i));
        QCOMPARE(answer.result, ResultSuccess);
    }
    QCOMPARE(containerBytes(*files_, answerOf(spy, 1).path), QByteArray("for carol"));
    // Later tests rely on Bob's keys. The last message already used them, but this keeps the test
    // independent of the list above.
    task->setECKeys(bob_.keys());
}

void TestFilesJoiner::damagedDataBlocks() {
    // Every truncation and a few thousand seeded mutations of a data block and of the block
    // count: a clear result each time, and plaintext only from an intact block. The headers are
    // read once; each run starts from the decryptor they prepared and writes into memory.
    const QByteArray content = pattern(300, 9);
    auto upload = send(kFileType, content, "d.bin", {bob_});
    QVERIFY(upload);
    auto record = receive(*upload);
    const QString dir = blockDir(*record);
    const QString blockPath = dir + QStringLiteral("/2");
    const QByteArray block2 = readFile(blockPath);
    // 300 bytes of content and 32 of IV and tag. The check makes sure that the truncations below
    // cover the real length.
    QCOMPARE(block2.size(), 332);
    FilesJoiner headers(files_, record, bob_.keys(), downloads_->path(), kChats, storage_);
    QCOMPARE(headers.parseHeaders(), ResultSuccess);

    // Thousands of expected failures would flood the log.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.files.ap.critical=false"));
    auto memory = std::make_shared<blocktest::MemoryFileSystem>();
    // A fixed seed gives the same mutations in every run, so the run number in a failure message
    // is enough to repeat it.
    QRandomGenerator random(20240611);
    // Lengths from 0 to 332 are 333 runs. The last one cuts nothing, so at least one run has to
    // succeed.
    const int truncations = block2.size() + 1;
    const int runs = truncations + 2000;
    int successes = 0;
    for (int run = 0; run < runs; ++run) {
        QByteArray damaged = block2;
        // A join changes its record, marking blocks and setting the file size, so every run starts
        // from a fresh copy.
        auto copy = std::make_shared<FileForDeviceExInternal2>(*record);
        if (run < truncations) {
            damaged.truncate(run);
        } else {
            const int kind = random.bounded(4);
            if (kind == 0) {
                for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
                    const int at = random.bounded(damaged.size());
                    // The mask lies between 1 and 255 and never 0, so each flip really changes the
                    // byte. Two flips at one place may still cancel out, and then the block is
                    // intact again and may join.
                    damaged[at] = char(damaged.at(at) ^ (1 + random.bounded(255)));
                }
            } else if (kind == 1) {
                damaged.truncate(random.bounded(damaged.size()));
            } else if (kind == 2) {
                // Left uninitialized because the loop below fills every byte.
                QByteArray extra(1 + random.bounded(300), Qt::Uninitialized);
                for (char& c : extra) {
                    c = char(random.bounded(256));
                }
                // The bound of size plus one also allows an insertion after the last byte.
                damaged.insert(random.bounded(damaged.size() + 1), extra);
            } else {
                // The two counts are drawn separately, so they usually disagree. The block itself
                // stays intact here, and counts from 255 up also reach the limit on data blocks.
                copy->dataBlockCount = quint16(random.bounded(400));
                copy->announcedBlockCount = qint16(random.bounded(400));
            }
        }
        // Written again in each run, since the join before may have deleted the file.
        QVERIFY(writeFile(blockPath, damaged));

        FilesJoiner joiner(memory, copy, bob_.keys(), downloads_->path(), kChats, storage_);
        // Takes the place of parseHeaders() for this joiner: the body needs only the key, the
        // additional authenticated data and the attributes.
        joiner.attributes = headers.attributes;
        joiner.decryptor.key = headers.decryptor.key;
        joiner.decryptor.aad = headers.decryptor.aad;
        QAtomicInt stop(0);
        const ParseResult result = joiner.parseFileBody(stop);
        // Any other result, such as one that concerns the headers, would be wrong for a damaged
        // body.
        QVERIFY2(result == ResultSuccess || result == ResultHashFailed ||
                     result == ResultIOFailed || result == ResultParseFailed,
                 qPrintable(QStringLiteral("run %1").arg(run)));
        if (result == ResultSuccess) {
            ++successes;
            // Taking the file out of the map leaves only what failed joins forgot, which the last
            // check then finds.
            const QByteArray joined = memory->files.take(joiner.outputFilePath);
            // Only an intact block (or no block to read at all) gives a file.
            if (copy->dataBlockCount == 0) {
                QVERIFY(joined.isEmpty());
            } else {
                QCOMPARE(damaged, block2);
                QCOMPARE(joined, content);
            }
        } else {
            QVERIFY(!joiner.errorDetails.isEmpty());
        }
    }
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QVERIFY(successes > 0);
    // Every failed join removed its output.
    QVERIFY(memory->files.isEmpty());
}

void TestFilesJoiner::roundTripKeepsTheDigest_data() {
    QTest::addColumn<int>("size");
    QTest::newRow("0 bytes") << 0;
    QTest::newRow("1 byte") << 1;
    // Exactly 64 KiB, followed by a row with a single byte more.
    QTest::newRow("65536 bytes") << 65536;
    QTest::newRow("65537 bytes") << 65537;
}

void TestFilesJoiner::roundTripKeepsTheDigest() {
    // Both tasks over the container, the digests taken by another SHA-256 than the tasks'.
    QFETCH(int, size);
    const QByteArray content = pattern(size, 11);
    const QString sourcePath = QStringLiteral("/sources/digest-%1").arg(size);
    QVERIFY(blocktest::putFile(*files_, sourcePath, content));
    auto upload = makeUpload({alice_}, {bob_}, uploads_->filePath(QStringLiteral("digest")),
                             kFileType, sourcePath, "digest.bin");
    QCOMPARE(encrypt(files_, upload), int(MessageSendReceiverApiInterface::Success));
    // fileHash covers the encrypted block file as it lies on disk, not the plaintext.
    QCOMPARE(upload->fileHash,
             messagetest::sha256(readFile(upload->blockDir + QStringLiteral("/2"))));

    const Answer answer = process(receive(*upload));
    QCOMPARE(answer.result, ResultSuccess);
    const QByteArray joined = containerBytes(*files_, answer.path);
    QCOMPARE(joined.size(), size);
    QCOMPARE(messagetest::sha256(joined), messagetest::sha256(content));
}

void TestFilesJoiner::largeFileRoundTrip() {
    // 300 MiB through both tasks, never whole in memory: the source is generated as it is read
    // and the decrypted file is kept only as its size and digest; the block files are on disk.
    const qint64 size = 300 * qint64(1048576);
    const QString sourcePath = QStringLiteral("/sources/large.bin");
    auto files = std::make_shared<blocktest::StreamingFileSystem>();
    files->addStreamedFile(sourcePath, size);
    nuvaro::ossl::Sha256 hash;
    QByteArray piece(1048576, Qt::Uninitialized);
    for (qint64 offset = 0; offset < size; offset += piece.size()) {
        blocktest::streamBytes(quint64(offset), piece.data(), piece.size());
        hash.addData(piece.constData(), size_t(piece.size()));
    }
    QByteArray expected(nuvaro::ossl::Sha256::kSize, Qt::Uninitialized);
    QVERIFY(hash.result(reinterpret_cast<unsigned char*>(expected.data())));

    auto upload = makeUpload({alice_}, {bob_}, uploads_->filePath(QStringLiteral("large")),
                             kFileType, sourcePath, "large.bin");
    QCOMPARE(encrypt(files, upload, 300000), int(MessageSendReceiverApiInterface::Success));
    QCOMPARE(upload->size.fileSize, size);
    // The whole file goes into one data block, however large, with the same 32 bytes added as for
    // a small one.
    QCOMPARE(QFileInfo(upload->blockDir + QStringLiteral("/2")).size(), size + 32);

    // The block files are moved where the receiving side looks for them: a copy would double
    // the disk traffic.
    auto record = std::make_shared<FileForDeviceExInternal2>();
    record->downloadId = ++downloadId_;
    record->chatId = kChatId;
    record->hasBody = true;
    record->dataBlockCount = quint16(upload->size.blocksCount);
    record->announcedBlockCount = upload->size.blocksCount;
    // Works as a move because the id is new and the target folder does not exist yet.
    QVERIFY(QDir().rename(upload->blockDir, blockDir(*record)));
    auto* task = makeTask<MessageDecryptorTask>(files, QString(), downloads_->path(), kChats,
                                                storage_);
    task->setECKeys(bob_.keys());
    task->setStopped(false);
    const Answer answer = process(record, task, 300000);
    // Deleted before the checks, since a failing check returns and would leave the task behind.
    QVERIFY(deleteTask(task));
    QCOMPARE(answer.result, ResultSuccess);
    const blocktest::StreamingFileSystem::Written joined = files->written(answer.path);
    QCOMPARE(joined.size, size);
    QCOMPARE(joined.sha256, expected);
    QVERIFY(!QFile::exists(blockDir(*record)));
}

int main(int argc, char** argv) {
    // Without glib, Qt's event dispatcher delivers queued calls inside a wait that pumps events,
    // such as a wait for the container: the task must still run one job at a time.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    TestFilesJoiner test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_filesjoiner.moc"
