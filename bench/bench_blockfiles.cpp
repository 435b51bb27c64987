// Splits a file into its message block files and joins them back through the encryption and
// decryption tasks on the crypto thread, once with the file in a plain-file file system and once
// in the encrypted container, and prints how much slower each is than AES-256-GCM plus SHA-256
// over the same bytes in memory.
//
//   bench_blockfiles [megabytes (256)]

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/stringutils.h"

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

constexpr int kSplitChunk = 131040;

// A file of a directory on the local disk behind the container's file interface.
class PlainFile : public FileGeneratedInterface {
public:
    PlainFile(const QString& root, const QString& path) : root_(root), path_(path) {}

    FileResult open(FileOpenMode mode) override {
        mode_ = mode;
        file_.setFileName(root_ + path_);
        if (mode == FileOpenMode::Write) {
            QDir().mkpath(QFileInfo(file_.fileName()).path());
        }
        const bool opened = mode == FileOpenMode::Write
                                ? file_.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                : file_.open(QIODevice::ReadOnly);
        return opened ? FileResult::Ok : FileResult::FileNotExist;
    }
    FileResult openForWriteWithUniqueName() override {
        while (QFile::exists(root_ + path_)) {
            path_ = stringutils::nextSuitableNameForFile(path_);
        }
        return open(FileOpenMode::Write);
    }
    FileResult close() override {
        if (!file_.isOpen()) {
            return FileResult::FileNotOpened;
        }
        file_.close();
        return file_.error() == QFileDevice::NoError ? FileResult::Ok : FileResult::UnknownError;
    }
    FileResult seek(qint64 position) override {
        return file_.seek(position) ? FileResult::Ok : FileResult::UnknownError;
    }
    std::pair<FileResult, qint64> pos() override { return {FileResult::Ok, file_.pos()}; }
    bool atEnd() override { return file_.atEnd(); }
    std::pair<FileResult, qint64> size() override { return {FileResult::Ok, file_.size()}; }
    std::pair<FileResult, QByteArray> read(int count) override {
        if (file_.atEnd()) {
            return {FileResult::EndOfFile, QByteArray()};
        }
        const QByteArray bytes = file_.read(count);
        return {bytes.isEmpty() ? FileResult::UnknownError : FileResult::Ok, bytes};
    }
    FileResult write(const QByteArray& data) override {
        return file_.write(data) == data.size() ? FileResult::Ok : FileResult::UnknownError;
    }
    QString fileName() override { return path_; }
    QString fileType() override { return type_; }
    void setFileType(const QString& type) override { type_ = type; }
    void setFileInitiator(qint64) override {}
    bool isOpen() override { return file_.isOpen(); }
    FileOpenMode openMode() override { return mode_; }

private:
    QString root_;
    QString path_;
    QString type_;
    QFile file_;
    FileOpenMode mode_ = FileOpenMode::Read;
};

// A file system of plain files under a local directory: the baseline for the container.
class PlainFileSystem : public FileSystemInterface {
public:
    explicit PlainFileSystem(const QString& root) : FileSystemInterface(false), root_(root) {}

    std::unique_ptr<FileGeneratedInterface> getFileDescriptor(const QString& path) override {
        return std::make_unique<PlainFile>(root_, QDir::cleanPath(path));
    }
    CoreApi::FileInfo getFileInfo(const QString&) override { return CoreApi::FileInfo(); }
    QList<CoreApi::FileInfo> getFileInfos(const QString&, bool) override { return {}; }
    QList<CoreApi::FileInfo> getFileInfosV2(const QString&) override { return {}; }
    bool createDirectory(const QString& dirPath) override { return QDir().mkpath(root_ + dirPath); }
    bool pathExist(const QString& dirPath) override { return QFileInfo(root_ + dirPath).isDir(); }
    bool removeDirectory(const QString& dirPath, bool) override {
        return QDir(root_ + dirPath).removeRecursively();
    }
    bool removeFile(const QString& filePath) override { return QFile::remove(root_ + filePath); }
    bool fileExist(const QString& filePath) override { return QFile::exists(root_ + filePath); }
    bool makeHardLink(const QString&, const QString&) override { return false; }
    bool isOpen() override { return true; }
    bool moveFile(const QString&, const QString&) override { return false; }
    bool moveDirectory(const QString&, const QString&) override { return false; }
    FileInt64Result getFileSize(const QString& filePath) override {
        return {FileResult::Ok, QFileInfo(root_ + filePath).size()};
    }
    FileStringResult getFileType(const QString&) override { return {}; }
    bool setThumbnail(const QString&, const QByteArray&) override { return false; }
    QByteArray getThumbnail(const QString&) override { return {}; }
    qlonglong getThumbnailId(const QString&) override { return 0; }
    bool setThumbnailForFileWithExistingThumbnailId(const QString&, qlonglong) override {
        return false;
    }
    qlonglong createNewThumbnailAndReturnId(const QByteArray&) override { return 0; }
    bool incrementRefCountOfThumbnail(qlonglong) override { return false; }
    FileStringResult getExtAttributes(const QString&, const QString&) override { return {}; }
    bool setExtAttributes(const QString&, const QString&, const QString&) override { return false; }

private:
    QString root_;
};

bool putFile(FileSystemInterface& files, const QString& path, const QByteArray& data) {
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(FileOpenMode::Write) != FileResult::Ok) {
        return false;
    }
    for (int offset = 0; offset < data.size(); offset += 1048576) {
        if (file->write(data.mid(offset, 1048576)) != FileResult::Ok) {
            return false;
        }
    }
    return file->close() == FileResult::Ok;
}

QByteArray hashOfFile(FileSystemInterface& files, const QString& path) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(FileOpenMode::Read) != FileResult::Ok) {
        return QByteArray();
    }
    for (;;) {
        const auto chunk = file->read(1048576);
        if (chunk.first != FileResult::Ok) {
            break;
        }
        hash.addData(chunk.second);
    }
    file->close();
    return hash.result();
}

// The key material of one message with a public header that needs no certificate: the
// receiving side takes the key from its cache of public headers.
struct Message {
    QByteArray key;
    QByteArray aad;
    QByteArray header;
};

struct Timings {
    double splitMs = 0;
    double joinMs = 0;
    bool ok = false;
};

Timings runThroughTasks(FileSystemInterface& files,
                        const std::shared_ptr<FileSystemInterface>& shared, const QByteArray& data,
                        const QByteArray& expected, const Message& message, const QString& workDir,
                        const std::shared_ptr<CoreThread>& thread,
                        const std::shared_ptr<LocalCachedCertificatesStorage>& storage) {
    Timings t;
    const QString source = QStringLiteral("/bench/source.bin");
    if (!putFile(files, source, data)) {
        std::fprintf(stderr, "storing the source failed\n");
        return t;
    }
    auto upload = std::make_shared<PendingUpload>();
    upload->attributes.mimeType = "application/octet-stream";
    upload->attributes.fileName = "joined.bin";
    upload->attributes.chatId = 1;
    upload->sourcePath = source;
    upload->blockDir = workDir + QStringLiteral("/uploads/1");
    CachedCertificatesInfo& info = upload->certificatesInfo;
    info.chatId = 1;
    info.key = message.key;
    info.aad = message.aad;
    info.timeStamp = QDateTime::currentMSecsSinceEpoch();
    info.encodedPublicHeader = message.header;
    info.devicesInfo.deviceIds = {1};
    info.setCertificates({QByteArray("certificate")});

    auto* encryptor = new MessageEncryptorTask(thread, shared, QString());
    auto* decryptor =
        new MessageDecryptorTask(thread, shared, QString(), workDir + QStringLiteral("/downloads"),
                                 QStringLiteral("/.chats/"), storage);
    encryptor->setStopped(false);
    decryptor->setStopped(false);

    QEventLoop loop;
    MessageSendReceiverApiInterface::Result splitResult =
        MessageSendReceiverApiInterface::Result(-1);
    QObject::connect(encryptor, &MessageEncryptorTask::callbackSplitResult, &loop,
                     [&](MessageSendReceiverApiInterface::Result result) {
                         splitResult = result;
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    QMetaObject::invokeMethod(encryptor,
                              [encryptor, upload]() { encryptor->splitFileIntoBlocks(upload); });
    loop.exec();
    t.splitMs = timer.nsecsElapsed() / 1e6;
    if (splitResult != MessageSendReceiverApiInterface::Success) {
        std::fprintf(stderr, "split failed: %d\n", int(splitResult));
        return t;
    }

    // The downloaded blocks: the same files, moved where the receiving side looks for them.
    QDir().mkpath(workDir + QStringLiteral("/downloads"));
    QDir().rename(upload->blockDir, workDir + QStringLiteral("/downloads/1"));
    auto record = std::make_shared<FileForDeviceExInternal2>();
    record->downloadId = 1;
    record->chatId = 1;
    record->hasBody = true;
    record->dataBlockCount = quint16(upload->size.blocksCount);
    record->announcedBlockCount = upload->size.blocksCount;

    ParseResult joinResult = ParseResult(-1);
    QString path;
    QObject::connect(decryptor, &MessageDecryptorTask::callbackProcessAllMessageResult, &loop,
                     [&](std::shared_ptr<FileForDeviceExInternal2>, ParseResult result,
                         MessageDownloadAttributes, QString filePath) {
                         joinResult = result;
                         path = filePath;
                         loop.quit();
                     });
    timer.restart();
    QMetaObject::invokeMethod(decryptor,
                              [decryptor, record]() { decryptor->onProcessAllMessage(record); });
    loop.exec();
    t.joinMs = timer.nsecsElapsed() / 1e6;
    encryptor->deleteLater();
    decryptor->deleteLater();
    if (joinResult != ResultSuccess) {
        std::fprintf(stderr, "join failed: %d\n", int(joinResult));
        return t;
    }
    if (hashOfFile(files, path) != expected) {
        std::fprintf(stderr, "joined file differs\n");
        return t;
    }
    files.removeFile(path);
    files.removeFile(source);
    t.ok = true;
    return t;
}

// The same cryptography over the bytes in memory, chunk by chunk: encryption with the file
// hash, and decryption of each chunk with the tag checked at the end.
double inMemoryMs(const QByteArray& data, const Message& message) {
    QElapsedTimer timer;
    timer.start();
    MessageEncryptor encryptor;
    encryptor.setEncryptionParams({message.key, message.aad});
    encryptor.init();
    MessageDecryptor decryptor;
    decryptor.key = message.key;
    decryptor.aad = message.aad;
    decryptor.iv = encryptor.iv();
    decryptor.reinitCypher();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(encryptor.iv());
    qint64 plainBytes = 0;
    for (int offset = 0; offset < data.size(); offset += kSplitChunk) {
        const QByteArray ciphertext = encryptor.encryptData(data.mid(offset, kSplitChunk));
        hash.addData(ciphertext);
        plainBytes += decryptor.decryptData(ciphertext).size();
    }
    encryptor.encryptDataFinal();
    hash.addData(encryptor.tag());
    const QByteArray fileHash = hash.result();
    const bool verified = decryptor.decryptDataFinalAndVerify(encryptor.tag());
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!verified || plainBytes != data.size() || fileHash.size() != 32) {
        std::fprintf(stderr, "in-memory round trip failed\n");
        return -1;
    }
    return ms;
}

double megabytesPerSecond(qint64 bytes, double ms) {
    return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 256;

    QByteArray data(megabytes * 1048576, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);

    Message message;
    message.key = QByteArray(32, Qt::Uninitialized);
    message.aad = QByteArray(16, Qt::Uninitialized);
    generator.fillRange(reinterpret_cast<quint32*>(message.key.data()), 8);
    generator.fillRange(reinterpret_cast<quint32*>(message.aad.data()), 4);
    // One recipient entry and no key section.
    message.header = QByteArray("\x00\x01", 2) + QByteArray(20, '\x42');

    QTemporaryDir dir;
    const QString containerPath = dir.filePath(QStringLiteral("bench.bin"));
    auto container = std::make_shared<CryptoContainer>(nullptr, nullptr, containerPath);
    auto created = ContainerCreationResult::UnknownError;
    QObject::connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult,
                     [&created](ContainerCreationResult result) { created = result; });
    // Room for the source and the joined file up front, so that the work is timed rather than
    // the file's growth.
    container->createContainer(containerPath, QStringLiteral("bench"),
                               qulonglong(data.size()) * 2 + 64 * 1048576);
    if (created != ContainerCreationResult::Success) {
        std::fprintf(stderr, "container creation failed\n");
        return 1;
    }
    auto storage =
        std::make_shared<LocalCachedCertificatesStorage>(nullptr, container->getSqlDatabase());
    CachedPublicHeaderInfo cached;
    cached.headerHash = QCryptographicHash::hash(message.header, QCryptographicHash::Sha256);
    cached.key = message.key;
    cached.aad = message.aad;
    cached.timeStamp = QDateTime::currentMSecsSinceEpoch();
    if (!storage->initialize() || !storage->updatePublicHeaderInfo(cached)) {
        std::fprintf(stderr, "certificate cache failed\n");
        return 1;
    }

    CoreThreadPool pool;
    const auto thread = pool.thread(CoreThreadPool::CryptoServiceThread);
    const QString plainRoot = dir.filePath(QStringLiteral("plain"));
    QDir().mkpath(plainRoot + QStringLiteral("/.chats"));
    auto plain = std::make_shared<PlainFileSystem>(plainRoot);

    // The first use of the cipher pays for setting it up; the runs below should not.
    inMemoryMs(data.left(1048576), message);
    const double memoryMs = inMemoryMs(data, message);
    const Timings onPlain =
        runThroughTasks(*plain, plain, data, expected, message,
                        dir.filePath(QStringLiteral("plainwork")), thread, storage);
    const Timings inContainer =
        runThroughTasks(*container, container, data, expected, message,
                        dir.filePath(QStringLiteral("containerwork")), thread, storage);
    if (memoryMs < 0 || !onPlain.ok || !inContainer.ok) {
        return 1;
    }

    const qint64 bytes = data.size();
    const double plainMs = onPlain.splitMs + onPlain.joinMs;
    const double containerMs = inContainer.splitMs + inContainer.joinMs;
    std::printf("%d MiB split into block files and joined back\n", megabytes);
    std::printf("in memory (AES-256-GCM + SHA-256): %9.1f ms %8.1f MiB/s\n", memoryMs,
                megabytesPerSecond(bytes, memoryMs));
    std::printf("plain files:  split %9.1f ms, join %9.1f ms, %8.1f MiB/s\n", onPlain.splitMs,
                onPlain.joinMs, megabytesPerSecond(bytes, plainMs));
    std::printf("container:    split %9.1f ms, join %9.1f ms, %8.1f MiB/s\n", inContainer.splitMs,
                inContainer.joinMs, megabytesPerSecond(bytes, containerMs));
    std::printf("plain files / in memory: %.2fx\n", plainMs / memoryMs);
    std::printf("container / in memory:   %.2fx\n", containerMs / memoryMs);
    storage.reset();
    container->closeDB();
    return 0;
}
