// Encrypts a file into its message block files and decrypts them back through the encryption and
// decryption tasks on the crypto thread, once with the file in a plain-file file system and once
// in the encrypted container. Each run times, side by side, the reference: OpenSSL's AES-256-GCM
// and SHA-256 over the same bytes in memory in one pass, and prints each direction's throughput
// as a share of the reference's. The median run of each figure is the one to quote. A child
// process then encrypts a large file from the container and reports its peak resident memory
// above its own start.
//
//   bench_blockfiles [megabytes (256)] [runs (3)] [megabytes of the memory run (1024), 0 for none]
//   bench_blockfiles --peak-rss megabytes

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/messagedecryptortask.h"
#include "core/api/messages/messageencryptortask.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/stringutils.h"

using namespace CoreApi;
using namespace CoreApi::ApiV2;

namespace {

// The step of the reference pass and the size of its one output buffer, so the two stay equal. It
// is 8190 AES blocks of 16 bytes, so every chunk but the last ends on a block boundary.
constexpr int kSplitChunk = 131040;

// A file of a directory on the local disk behind the container's file interface.
class PlainFile : public FileGeneratedInterface {
public:
    // The two parts are joined by plain concatenation, so the path has to start with a slash and
    // the root must not need one at its end.
    PlainFile(const QString& root, const QString& path) : root_(root), path_(path) {}

    // Every mode other than Write opens for reading only. Whatever the reason an open fails, the
    // answer is FileNotExist.
    FileResult open(FileOpenMode mode) override {
        mode_ = mode;
        file_.setFileName(root_ + path_);
        if (mode == FileOpenMode::Write) {
            // QFile::open() creates no directories, so without this the first write to
            // /bench/source.bin under a fresh root would fail. A failure of mkpath() itself shows
            // in the open that follows.
            QDir().mkpath(QFileInfo(file_.fileName()).path());
        }
        const bool opened = mode == FileOpenMode::Write
                                ? file_.open(QIODevice::WriteOnly | QIODevice::Truncate)
                                : file_.open(QIODevice::ReadOnly);
        return opened ? FileResult::Ok : FileResult::FileNotExist;
    }
    FileResult openForWriteWithUniqueName() override {
        // path_ itself is rewritten until a free name turns up, so fileName() then reports the
        // name really used and not the one asked for.
        while (QFile::exists(root_ + path_)) {
            path_ = stringutils::nextSuitableNameForFile(path_);
        }
        return open(FileOpenMode::Write);
    }
    FileResult close() override {
        // A second close() therefore answers FileNotOpened instead of Ok.
        if (!file_.isOpen()) {
            return FileResult::FileNotOpened;
        }
        // Closing flushes what QFile still buffers, so a full disk may show only now. That is why
        // the error is looked at after the close and not before.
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
        // QFile::read() returns an empty array both at the end and on an error. With the end ruled
        // out first, an empty array below can only mean a failed read. A short last piece is still
        // Ok: 2.5 MiB read by the MiB gives 1, 1 and 0.5 MiB, then EndOfFile.
        if (file_.atEnd()) {
            return {FileResult::EndOfFile, QByteArray()};
        }
        const QByteArray bytes = file_.read(count);
        return {bytes.isEmpty() ? FileResult::UnknownError : FileResult::Ok, bytes};
    }
    FileResult write(const QByteArray& data) override {
        // A short write counts as a failure, since callers move on by the full length of the piece
        // they passed.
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
        // Cleaning turns "/.chats//a" into "/.chats/a", and fileName() then reports that form.
        return std::make_unique<PlainFile>(root_, QDir::cleanPath(path));
    }
    // Listings are not backed by the disk: callers get a default or empty answer and no error, so
    // a task that depends on listings cannot be measured on this file system.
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
    // Links and moves are refused, so a caller that needs one sees it fail instead of taking it
    // for done.
    bool makeHardLink(const QString&, const QString&) override { return false; }
    bool isOpen() override { return true; }
    bool moveFile(const QString&, const QString&) override { return false; }
    bool moveDirectory(const QString&, const QString&) override { return false; }
    // A missing file gives Ok and 0, because QFileInfo::size() is 0 for it; fileExist() tells the
    // two cases apart.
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
    bool decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong) override { return false; }
    FileStringResult getExtAttributes(const QString&, const QString&) override { return {}; }
    bool setExtAttributes(const QString&, const QString&, const QString&) override { return false; }

private:
    QString root_;
};

using Sha256 = nuvaro::ossl::Sha256;

// CPU time of the calling thread; the container's work runs on the main thread here.
double threadCpuMs() {
    timespec now{};
    // This clock advances only while the calling thread runs, so time spent waiting is left out.
    // Two readings can be subtracted only when both were taken on the same thread.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // Seconds and nanoseconds both become milliseconds: 2 s and 500000000 ns give 2000 + 500 =
    // 2500.
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The one-minute average, which is the first field of the line: "0.52 0.58 0.59 1/467 12345" gives
// 0.52. It is -1 where the file cannot be opened.
double loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    return file.readLine().split(' ').value(0).toDouble();
}

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 when it cannot be read.
qint64 statusKb(const char* field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    // The colon belongs to the prefix so that a field whose name merely begins the same way is not
    // taken.
    const QByteArray prefix = QByteArray(field) + ':';
    // Files under /proc report a size of 0, so the text is read whole and split rather than looped
    // over with atEnd().
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(prefix)) {
            // From "VmRSS:     1234 kB" the cut and the trim leave "1234 kB", and the first word
            // gives 1234.
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return -1;
}

// True only once the close has succeeded too, as buffered bytes may fail to be stored as late as
// that. Empty data gives an empty file.
bool putFile(FileSystemInterface& files, const QString& path, const QByteArray& data) {
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(FileOpenMode::Write) != FileResult::Ok) {
        return false;
    }
    // mid() clips the last piece: 2.5 MiB go out from offsets 0, 1048576 and 2097152, the last one
    // with 524288 bytes.
    for (int offset = 0; offset < data.size(); offset += 1048576) {
        if (file->write(data.mid(offset, 1048576)) != FileResult::Ok) {
            return false;
        }
    }
    return file->close() == FileResult::Ok;
}

// A file of random bytes written a MiB at a time, so that it is never whole in memory.
bool putGeneratedFile(FileSystemInterface& files, const QString& path, qint64 bytes) {
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(FileOpenMode::Write) != FileResult::Ok) {
        return false;
    }
    // The fixed seed gives the same bytes on every start, so figures of different starts are about
    // the same input.
    QRandomGenerator generator(20240611);
    QByteArray piece(1048576, Qt::Uninitialized);
    // left may end below zero, which also stops the loop: with 1572864 bytes the second pass
    // writes 524288 and leaves -524288.
    for (qint64 left = bytes; left > 0; left -= piece.size()) {
        // fillRange() counts in 32-bit words, not bytes: 1048576 / 4 = 262144 words fill the piece
        // exactly.
        generator.fillRange(reinterpret_cast<quint32*>(piece.data()), piece.size() / 4);
        if (file->write(left < piece.size() ? piece.left(int(left)) : piece) != FileResult::Ok) {
            return false;
        }
    }
    return file->close() == FileResult::Ok;
}

// An empty array means that the hash could not be finished; a real digest has Sha256::kSize bytes.
QByteArray sha256Of(const char* data, qint64 size) {
    Sha256 hash;
    hash.addData(data, size_t(size));
    QByteArray digest(Sha256::kSize, Qt::Uninitialized);
    return hash.result(reinterpret_cast<unsigned char*>(digest.data())) ? digest : QByteArray();
}

// Reads through the same interface the tasks use, a MiB at a time, so it works alike for both file
// systems. A file that cannot be opened gives an empty array, which never equals a real digest.
QByteArray hashOfFile(FileSystemInterface& files, const QString& path) {
    Sha256 hash;
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(FileOpenMode::Read) != FileResult::Ok) {
        return QByteArray();
    }
    for (;;) {
        const auto chunk = file->read(1048576);
        // Anything but Ok ends the loop, the end of the file as well as a read error. After an
        // error the digest covers only the bytes before it, and roundTrip() then reports a
        // difference.
        if (chunk.first != FileResult::Ok) {
            break;
        }
        hash.addData(chunk.second.constData(), size_t(chunk.second.size()));
    }
    file->close();
    QByteArray digest(Sha256::kSize, Qt::Uninitialized);
    return hash.result(reinterpret_cast<unsigned char*>(digest.data())) ? digest : QByteArray();
}

// The key material of one message with a public header that needs no certificate: the
// receiving side takes the key from its cache of public headers.
struct Message {
    // 32 bytes, the key length of AES-256. The upload, the cached public header and the reference
    // all use this one key.
    QByteArray key;
    // Has to hold 16 bytes: referenceMs() passes that length as a constant and does not look at
    // the array's size.
    QByteArray aad;
    // Its SHA-256 is stored with the key in the cache, so the upload must carry exactly these
    // bytes for the receiving side to find the key.
    QByteArray header;
};

struct Setup {
    Message message;
    // Shared with the pool that made it; both runs let go of it before they close the container.
    std::shared_ptr<CoreThread> thread;
    // Filled only for the round trips. The memory run leaves it null, as it encrypts and never
    // decrypts.
    std::shared_ptr<LocalCachedCertificatesStorage> storage;
};

// Encrypts the source through the encryption task into workDir/uploads/1; the upload, or null
// when the split failed.
std::shared_ptr<PendingUpload> encryptThroughTask(const std::shared_ptr<FileSystemInterface>& files,
                                                  const QString& source, const QString& workDir,
                                                  const Setup& setup, double& ms) {
    auto upload = std::make_shared<PendingUpload>();
    upload->attributes.mimeType = "application/octet-stream";
    upload->attributes.fileName = "joined.bin";
    upload->attributes.chatId = 1;
    upload->sourcePath = source;
    upload->blockDir = workDir + QStringLiteral("/uploads/1");
    // A reference into the upload, so the lines below fill the upload itself. Key, AAD and header
    // must come from the same Message that makeStorage() cached, or the decryption would not find
    // the matching key.
    CachedCertificatesInfo& info = upload->certificatesInfo;
    info.chatId = 1;
    info.key = setup.message.key;
    info.aad = setup.message.aad;
    info.timeStamp = QDateTime::currentMSecsSinceEpoch();
    info.encodedPublicHeader = setup.message.header;
    info.devicesInfo.deviceIds = {1};
    info.setCertificates({QByteArray("certificate")});

    auto* encryptor = new MessageEncryptorTask(setup.thread, files, QString());
    encryptor->setStopped(false);
    QEventLoop loop;
    auto result = MessageSendReceiverApiInterface::Result(-1);
    // Connected before the work starts, so the answer cannot be missed. With the loop as context
    // the lambda runs on this thread even if the signal comes from another one, which makes
    // writing to the locals fine, and the connection ends with the loop.
    QObject::connect(encryptor, &MessageEncryptorTask::callbackSplitResult, &loop,
                     [&](MessageSendReceiverApiInterface::Result answer) {
                         result = answer;
                         loop.quit();
                     });
    QElapsedTimer timer;
    timer.start();
    // Runs the split on the thread the task belongs to. The lambda holds the upload by value, so
    // it stays alive until the call has run.
    QMetaObject::invokeMethod(encryptor,
                              [encryptor, upload]() { encryptor->splitFileIntoBlocks(upload); });
    loop.exec();
    // Taken when the answer is back on this thread, so the handover in both directions is part of
    // the time. It is set after a failure as well, and the caller must go by the returned pointer.
    ms = timer.nsecsElapsed() / 1e6;
    // Deletes the task from the event loop of its own thread instead of at once, while it may
    // still be returning from the signal.
    encryptor->deleteLater();
    if (result != MessageSendReceiverApiInterface::Success) {
        std::fprintf(stderr, "encryption failed: %d\n", int(result));
        return nullptr;
    }
    return upload;
}

// Decrypts the block files of the upload, moved to where the receiving side looks for them,
// through the decryption task into the file system; the joined file's path, or empty.
QString decryptThroughTask(const std::shared_ptr<FileSystemInterface>& files,
                           const PendingUpload& upload, const QString& workDir, const Setup& setup,
                           double& ms, double& busyMs) {
    QDir().mkpath(workDir + QStringLiteral("/downloads"));
    // The run before left its blocks under the same name, and the rename below needs the name
    // free.
    QDir(workDir + QStringLiteral("/downloads/1")).removeRecursively();
    // A move and not a copy: it costs no reading before the timer starts and frees uploads/1 for
    // the next run. It also means that an upload can be decrypted only once.
    QDir().rename(upload.blockDir, workDir + QStringLiteral("/downloads/1"));
    auto record = std::make_shared<FileForDeviceExInternal2>();
    // The same number as the directory the blocks were just moved to, downloads/1.
    record->downloadId = 1;
    record->chatId = 1;
    record->hasBody = true;
    // Narrowed to 16 bits while the next field keeps the full count, so the two agree only up to
    // 65535 blocks.
    record->dataBlockCount = quint16(upload.size.blocksCount);
    record->announcedBlockCount = upload.size.blocksCount;

    auto* decryptor =
        new MessageDecryptorTask(setup.thread, files, QString(),
                                 workDir + QStringLiteral("/downloads"), QStringLiteral("/.chats/"),
                                 setup.storage);
    decryptor->setStopped(false);
    QEventLoop loop;
    auto result = ParseResult(-1);
    QString path;
    QObject::connect(decryptor, &MessageDecryptorTask::callbackProcessAllMessageResult, &loop,
                     [&](std::shared_ptr<FileForDeviceExInternal2>, ParseResult answer,
                         MessageDownloadAttributes, QString filePath) {
                         result = answer;
                         path = filePath;
                         loop.quit();
                     });
    QElapsedTimer timer;
    // Read on this thread, as is its counterpart after the loop: the container's work arrives here
    // as events while loop.exec() runs, and the difference is what that work costs.
    const double busyBefore = threadCpuMs();
    timer.start();
    QMetaObject::invokeMethod(decryptor,
                              [decryptor, record]() { decryptor->onProcessAllMessage(record); });
    loop.exec();
    ms = timer.nsecsElapsed() / 1e6;
    busyMs = threadCpuMs() - busyBefore;
    decryptor->deleteLater();
    if (result != ResultSuccess) {
        std::fprintf(stderr, "decryption failed: %d\n", int(result));
        return QString();
    }
    return path;
}

struct Timings {
    // The times stay 0 for a step that was not reached; they mean something only when ok is set.
    double encryptMs = 0;
    double decryptMs = 0;
    // CPU time of the container's thread during the decryption.
    double decryptBusyMs = 0;
    // Set last, after the decrypted file's hash has matched, so every early return reports a
    // failure.
    bool ok = false;
};

// Stores the source, encrypts it, decrypts the blocks and compares the result by hash. Storing,
// hashing and removing lie outside the two measured times.
Timings roundTrip(const std::shared_ptr<FileSystemInterface>& files, const QByteArray& data,
                  const QByteArray& expected, const QString& workDir, const Setup& setup) {
    Timings t;
    const QString source = QStringLiteral("/bench/source.bin");
    if (!putFile(*files, source, data)) {
        std::fprintf(stderr, "storing the source failed\n");
        return t;
    }
    const auto upload = encryptThroughTask(files, source, workDir, setup, t.encryptMs);
    const QString path =
        upload ? decryptThroughTask(files, *upload, workDir, setup, t.decryptMs, t.decryptBusyMs)
               : QString();
    // Removed before the result is looked at, so the source goes away after a failed step too.
    files->removeFile(source);
    if (path.isEmpty()) {
        return t;
    }
    // The hash has to be taken before the file is removed in the next step.
    const bool same = hashOfFile(*files, path) == expected;
    files->removeFile(path);
    if (!same) {
        std::fprintf(stderr, "decrypted file differs\n");
        return t;
    }
    t.ok = true;
    return t;
}

// The reference: OpenSSL's AES-256-GCM (16-byte IV, the message's AAD) and SHA-256 of the
// ciphertext over the bytes in memory, in one pass of read-sized chunks through one buffer, as
// the block format needs them. Either part can be left out to show what each costs.
double referenceMs(const QByteArray& data, const Message& message, bool cipher, bool hash) {
    const auto* key = reinterpret_cast<const unsigned char*>(message.key.constData());
    const auto* aad = reinterpret_cast<const unsigned char*>(message.aad.constData());
    unsigned char iv[16] = {};
    // Allocated and zeroed before the timer starts, so that neither is counted in the reference.
    std::vector<unsigned char> buffer(kSplitChunk);
    unsigned char tag[16];
    QElapsedTimer timer;
    timer.start();
    nuvaro::ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    Sha256 sha;
    int length = 0;
    // The order is fixed by OpenSSL: choose the cipher, set the IV length, which is 12 for GCM
    // unless changed, and only then hand over key and IV. The last call has no output buffer,
    // which marks its input as AAD.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr,
                                        nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 16, nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, iv) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &length, aad, 16) == 1;
    // Stops at the first failed chunk. For 256 MiB it makes 2049 passes: 2048 full chunks cover
    // 268369920 bytes and the last one has the remaining 65536.
    for (int offset = 0; ok && offset < data.size(); offset += kSplitChunk) {
        const int size = std::min(kSplitChunk, data.size() - offset);
        const auto* in = reinterpret_cast<const unsigned char*>(data.constData()) + offset;
        // Points at the plain bytes unless the cipher replaces it below, so the run with the hash
        // alone hashes the same number of bytes as the combined one.
        const unsigned char* out = in;
        if (cipher) {
            // GCM puts out as many bytes as it takes in and holds none back, so any other length
            // is an error.
            ok = EVP_EncryptUpdate(ctx.get(), buffer.data(), &length, in, size) == 1 &&
                 length == size;
            out = buffer.data();
        }
        if (hash) {
            sha.addData(out, size_t(size));
        }
    }
    unsigned char digest[Sha256::kSize];
    // Runs whichever part was left out: without the cipher the tag covers just the AAD, and
    // without the hash the digest is that of no data. Both cost next to nothing against the bulk
    // of the data.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), buffer.data(), &length) == 1 &&
         EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag) == 1 && sha.result(digest);
    const double ms = timer.nsecsElapsed() / 1e6;
    if (!ok) {
        std::fprintf(stderr, "reference failed\n");
        // Negative so that it cannot pass for a time: main() stops when the combined time is not
        // above 0, and mibPerSecond() shows 0 for it.
        return -1;
    }
    return ms;
}

std::shared_ptr<CryptoContainer> makeContainer(const QString& path, qulonglong room) {
    auto container = std::make_shared<CryptoContainer>(nullptr, nullptr, path);
    // Starts as a failure, so a creation that gives no answer before the check below counts as
    // failed.
    auto created = ContainerCreationResult::UnknownError;
    QObject::connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult,
                     [&created](ContainerCreationResult result) { created = result; });
    // Room up front, so that the work is timed rather than the container's growth.
    container->createContainer(path, QStringLiteral("bench"), room);
    if (created != ContainerCreationResult::Success) {
        std::fprintf(stderr, "container creation failed\n");
        return nullptr;
    }
    return container;
}

Message makeMessage(QRandomGenerator& generator) {
    Message message;
    message.key = QByteArray(32, Qt::Uninitialized);
    message.aad = QByteArray(16, Qt::Uninitialized);
    // Counts of 32-bit words: 8 of them fill the 32 bytes of the key and 4 the 16 bytes of the
    // AAD.
    generator.fillRange(reinterpret_cast<quint32*>(message.key.data()), 8);
    generator.fillRange(reinterpret_cast<quint32*>(message.aad.data()), 4);
    // One recipient entry and no key section.
    message.header = QByteArray("\x00\x01", 2) + QByteArray(20, '\x42');
    return message;
}

// Puts the message's key where the decryption looks it up. The storage works on the container's
// own database, so it has to be released before the container is closed.
std::shared_ptr<LocalCachedCertificatesStorage> makeStorage(CryptoContainer& container,
                                                            const Message& message) {
    auto storage =
        std::make_shared<LocalCachedCertificatesStorage>(nullptr, container.getSqlDatabase());
    CachedPublicHeaderInfo cached;
    // The hash of the encoded header is what ties this entry to the header the upload carries.
    cached.headerHash = sha256Of(message.header.constData(), message.header.size());
    cached.key = message.key;
    cached.aad = message.aad;
    cached.timeStamp = QDateTime::currentMSecsSinceEpoch();
    // The short circuit keeps the order: the entry is written only after initialize() has
    // succeeded.
    if (!storage->initialize() || !storage->updatePublicHeaderInfo(cached)) {
        std::fprintf(stderr, "certificate cache failed\n");
        return nullptr;
    }
    return storage;
}

// Pages of the container's database that are free: a run after the first writes into the pages
// the files of the one before left, and SQLite looks through its list of free pages for every
// page it takes from there.
qint64 freePages(CryptoContainer& container) {
    QSqlQuery query(container.getSqlDatabase());
    return query.exec(QStringLiteral("PRAGMA freelist_count")) && query.next()
               ? query.value(0).toLongLong()
               : -1;
}

// Takes a copy, so the caller's vector keeps the order of the runs. With an even number it picks
// the upper of the middle two: 0.5, 0.6, 0.7 and 0.8 give index 2, so 0.7.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// 256 MiB in 500 ms give 256 / 0.5 = 512. A time of 0 or below, such as that of a failed
// reference, gives 0 instead of a division by zero.
double mibPerSecond(qint64 bytes, double ms) {
    return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0;
}

// Encrypts a file of the given size from the container in this process and prints the peak
// resident memory of the encryption above the process's start.
int peakRssRun(int megabytes) {
    // Read before the container and the pool exist, so the first printed figure includes what they
    // take.
    const qint64 startKb = statusKb("VmRSS");
    QTemporaryDir dir;
    const qint64 bytes = qint64(megabytes) * 1048576;
    auto container = makeContainer(dir.filePath(QStringLiteral("rss.bin")),
                                   qulonglong(bytes) + 64 * 1048576);
    QRandomGenerator generator(7);
    Setup setup;
    setup.message = makeMessage(generator);
    CoreThreadPool pool;
    setup.thread = pool.thread(CoreThreadPool::CryptoServiceThread);
    const QString source = QStringLiteral("/bench/large.bin");
    // The source is generated piece by piece and not taken from an array, which would itself raise
    // the resident size this run is about. A failed container is caught here as well.
    if (!container || !putGeneratedFile(*container, source, bytes)) {
        std::fprintf(stderr, "storing the large source failed\n");
        return 1;
    }
    // The peak so far belongs to storing the source: start counting again from here.
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    // Writing 5 to this file makes Linux set the process's peak resident size back to its present
    // size.
    const bool peakReset = clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
    // QFile buffers the byte, so it reaches the kernel at the close at the latest; the memory must
    // not be read before that.
    clearRefs.close();
    const qint64 beforeKb = statusKb("VmRSS");
    double ms = 0;
    const auto upload = encryptThroughTask(container, source, dir.filePath(QStringLiteral("work")),
                                           setup, ms);
    // The highest resident size since the reset, read at once so that nothing after the encryption
    // can add to it.
    const qint64 peakKb = statusKb("VmHWM");
    // Comparing the sizes makes sure that the peak is that of the whole file and not of a split
    // that ended early.
    if (!upload || upload->size.fileSize != bytes) {
        return 1;
    }
    setup.thread.reset();
    std::printf("encrypting %d MiB from the container (%.1f MiB/s, load %.2f): peak RSS %.1f MiB "
                "above the process's start, %.1f MiB above the encryption's start%s\n",
                megabytes, mibPerSecond(bytes, ms), loadAverage(), (peakKb - startKb) / 1024.0,
                (peakKb - beforeKb) / 1024.0,
                peakReset ? "" : " (peak not reset: it includes storing the source)");
    container->closeDB();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Silences debug messages, whose output would otherwise fall into the measured times and
    // between the printed rows.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    const QStringList args = app.arguments();
    // Comes before the numbers are parsed. Without a size after it the option is not recognised
    // and counts as the megabytes: toInt() gives 0, which becomes 1.
    if (args.size() > 2 && args.at(1) == QLatin1String("--peak-rss")) {
        return peakRssRun(std::max(1, args.at(2).toInt()));
    }
    const int megabytes = args.size() > 1 ? std::max(1, args.at(1).toInt()) : 256;
    const int runs = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
    // Unlike the two values above, this one may be 0, which skips the memory run.
    const int rssMegabytes = args.size() > 3 ? std::max(0, args.at(3).toInt()) : 1024;

    // The product is computed as an int, so the size has to stay below 2048 MiB: 2047 * 1048576
    // still fits, 2048 * 1048576 does not.
    QByteArray data(megabytes * 1048576, Qt::Uninitialized);
    QRandomGenerator generator(20240611);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray expected = sha256Of(data.constData(), data.size());

    // Declared before the container and the storage, and so destroyed after them: the directory
    // goes only when nothing uses the files in it any more.
    QTemporaryDir dir;
    Setup setup;
    setup.message = makeMessage(generator);
    // Room for the source and the decrypted file.
    auto container = makeContainer(dir.filePath(QStringLiteral("bench.bin")),
                                   qulonglong(data.size()) * 2 + 64 * 1048576);
    // A null container leaves the storage null too, so the one check below covers both failures.
    setup.storage = container ? makeStorage(*container, setup.message) : nullptr;
    if (!setup.storage) {
        return 1;
    }
    CoreThreadPool pool;
    setup.thread = pool.thread(CoreThreadPool::CryptoServiceThread);
    const QString plainRoot = dir.filePath(QStringLiteral("plain"));
    // The directory that decryptThroughTask() names as the target of the joined file, made here so
    // that it exists before the first run.
    QDir().mkpath(plainRoot + QStringLiteral("/.chats"));
    auto plain = std::make_shared<PlainFileSystem>(plainRoot);

    // The first use of the cipher pays for setting it up; the runs below should not.
    referenceMs(data.left(1048576), setup.message, true, true);
    std::printf("%d MiB encrypted into block files and decrypted back, %d runs\n", megabytes,
                runs);
    std::printf("ratio: the reference's time over the task's (throughput as a share of the "
                "reference's)\n");
    std::vector<double> encPlain, decPlain, encContainer, decContainer;
    for (int run = 1; run <= runs; ++run) {
        // Read before the run's own work. As a one-minute average it still carries part of the
        // load of the run before.
        const double load = loadAverage();
        // The two partial passes are only printed; every ratio is taken against the combined pass
        // after them.
        const double cipherMs = referenceMs(data, setup.message, true, false);
        const double hashMs = referenceMs(data, setup.message, false, true);
        const double refMs = referenceMs(data, setup.message, true, true);
        // Has to be read before the round trip below, which changes the free list by storing and
        // removing files.
        const qint64 freeAtStart = freePages(*container);
        const Timings onPlain =
            roundTrip(plain, data, expected, dir.filePath(QStringLiteral("plainwork")), setup);
        const Timings inContainer = roundTrip(container, data, expected,
                                              dir.filePath(QStringLiteral("containerwork")), setup);
        // One failed direction ends the benchmark without medians, as a median over fewer runs
        // would look like a full result.
        if (refMs <= 0 || !onPlain.ok || !inContainer.ok) {
            return 1;
        }
        const qint64 bytes = data.size();
        std::printf("run %d, load %.2f, free pages in the container at its start %lld\n", run,
                    load, static_cast<long long>(freeAtStart));
        std::printf("  reference AES-256-GCM + SHA-256 %8.1f ms %7.1f MiB/s  (GCM alone %.1f "
                    "MiB/s, SHA-256 alone %.1f MiB/s)\n",
                    refMs, mibPerSecond(bytes, refMs), mibPerSecond(bytes, cipherMs),
                    mibPerSecond(bytes, hashMs));
        // Each row points to the vector its ratio belongs in, so that printing and collecting go
        // over one table.
        const struct {
            const char* name;
            double ms;
            std::vector<double>* ratios;
        } rows[] = {{"encryption, plain file", onPlain.encryptMs, &encPlain},
                    {"decryption, plain file", onPlain.decryptMs, &decPlain},
                    {"encryption, container ", inContainer.encryptMs, &encContainer},
                    {"decryption, container ", inContainer.decryptMs, &decContainer}};
        for (const auto& row : rows) {
            // A reference of 400 ms and a task of 800 ms give 0.50; above 1 the task would be
            // faster than the reference.
            row.ratios->push_back(refMs / row.ms);
            std::printf("  %s %8.1f ms %7.1f MiB/s  %.2fx\n", row.name, row.ms,
                        mibPerSecond(bytes, row.ms), refMs / row.ms);
        }
        // The rest of the time it waits: on the disk's syncs, or for bytes to store.
        std::printf("  container's thread busy %.1f ms of the decryption into the container\n",
                    inContainer.decryptBusyMs);
    }
    // The goals are printed beside the medians for the reader. Nothing compares them, so a missed
    // goal does not change the exit code.
    std::printf("median of %d runs (goal):\n", runs);
    std::printf("  encryption from a plain file   %.2fx (>= 0.60)\n", median(encPlain));
    std::printf("  decryption to a plain file     %.2fx (>= 0.60)\n", median(decPlain));
    std::printf("  encryption from the container  %.2fx (>= 0.35)\n", median(encContainer));
    std::printf("  decryption into the container  %.2fx (>= 0.35)\n", median(decContainer));
    // The order matters: the storage uses the container's database, so it is released before
    // closeDB().
    setup.storage.reset();
    setup.thread.reset();
    container->closeDB();
    if (rssMegabytes > 0) {
        // The child writes to the same output. Text still buffered here would otherwise appear
        // after the child's line.
        std::fflush(stdout);
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        // The same program started again: a process of its own starts without the source array and
        // the memory the runs above have taken.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--peak-rss"), QString::number(rssMegabytes)});
        // -1 waits without a limit. A child that could not be started gives false here, and one
        // whose encryption failed ends with code 1.
        if (!child.waitForFinished(-1) || child.exitCode() != 0) {
            std::fprintf(stderr, "the memory run failed\n");
            return 1;
        }
    }
    return 0;
}
