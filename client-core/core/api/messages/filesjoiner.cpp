#include "filesjoiner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/filesystemcall.h"
#include "core/api/messages/streampipe.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/storages/localcachedcertificatesstorageinterface.h"
#include "core/utils/stringutils.h"

Q_LOGGING_CATEGORY(lcFilesJoiner, "c.files.ap")

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kIvSize = 16;
constexpr int kTagSize = 16;
// Decrypted bytes handed to the writing thread and not yet written: as much as a batch of the
// container's file streams, so that a whole batch is decrypted while the one before it is
// stored.
constexpr int kWriteBehindBytes = 16 * 1024 * 1024;

QByteArray toJson(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject reason(const char* text) {
    return {{QStringLiteral("reason"), QString::fromLatin1(text)}};
}

// Text up to its first zero byte.
QString utf8UpToZero(const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

}  // namespace

FilesJoiner::FilesJoiner(
    std::shared_ptr<FileSystemInterface> fileSystem,
    std::shared_ptr<FileForDeviceExInternal2> message, const ECKeys& ownECKeys,
    const QString& downloadsPath, const QString& containerDownloadsPath,
    std::shared_ptr<LocalCachedCertificatesStorageInterface> certificatesStorage, QObject* parent)
    : QObject(parent),
      downloadsPath(downloadsPath),
      containerDownloadsPath(containerDownloadsPath),
      message(std::move(message)),
      ownECKeys(ownECKeys),
      fileSystem(std::move(fileSystem)),
      certificatesStorage(std::move(certificatesStorage)) {
    qRegisterMetaType<ParseResult>("ParseResult");
}

FilesJoiner::~FilesJoiner() = default;

ParseResult FilesJoiner::parseHeaders() {
    return HeaderProcessor::parseEncryptedHeader(*message, attributes, decryptor, ownECKeys,
                                                 downloadsPath, certificatesStorage.get(),
                                                 errorDetails);
}

ParseResult FilesJoiner::parseFileBody(const QAtomicInt& stop) {
    if (!message->hasBody) {
        return ResultBodyNotExist;
    }
    const ParseResult result = parseEncryptedFile(stop);
    if (result == ResultHashFailed) {
        return result;
    }
    // Only a join or a refusal no retry can mend ends the download: after a stop, a failed
    // write or a block to fetch again, the other block files are still needed.
    const bool final = result == ResultSuccess || result == ResultParseFailed;
    if (final && !downloadsPath.isEmpty() &&
        int(message->announcedBlockCount) == int(message->dataBlockCount)) {
        QDir(message->blockDirectory(downloadsPath)).removeRecursively();
    }
    return result;
}

namespace {

// The longest start of text whose UTF-8 form fits in bytes, never half a surrogate pair.
QString leftUtf8Bytes(const QString& text, int bytes) {
    int used = 0;
    int i = 0;
    while (i < text.size()) {
        const bool pair = text.at(i).isHighSurrogate() && i + 1 < text.size() &&
                          text.at(i + 1).isLowSurrogate();
        const uint code = pair ? QChar::surrogateToUcs4(text.at(i), text.at(i + 1))
                               : text.at(i).unicode();
        const int length = code < 0x80 ? 1 : code < 0x800 ? 2 : code < 0x10000 ? 3 : 4;
        if (used + length > bytes) {
            break;
        }
        used += length;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

}  // namespace

QString FilesJoiner::safeFileName(const QString& name, quint64 downloadId) {
    QString base = name;
    const int separator =
        qMax(base.lastIndexOf(QLatin1Char('/')), base.lastIndexOf(QLatin1Char('\\')));
    if (separator >= 0) {
        base = base.mid(separator + 1);
    }
    // As the stored message names it: a direction control would disguise the extension, and
    // a control character is no part of a name a path can carry.
    for (QChar& c : base) {
        if (stringutils::isBidiControl(c) || c.category() == QChar::Other_Control) {
            c = QLatin1Char('_');
        }
    }
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) {
        return QStringLiteral("file_%1").arg(downloadId);
    }
    if (base.toUtf8().size() > kMaxFileNameBytes) {
        // Shortened in its stem: the extension tells what opens the file.
        const int dot = base.lastIndexOf(QLatin1Char('.'));
        QString suffix = dot > 0 ? base.mid(dot) : QString();
        if (suffix.toUtf8().size() > kMaxSuffixBytes) {
            suffix.clear();
        }
        const QString stem = suffix.isEmpty() ? base : base.left(dot);
        base = leftUtf8Bytes(stem, kMaxFileNameBytes - suffix.toUtf8().size()) + suffix;
    }
    return base;
}

bool FilesJoiner::ensureDirectory(const QString& dir) {
    FileSystemInterface& files = *fileSystem;
    const bool exists =
        callOnFileSystem(files, false, [&files, &dir]() { return files.pathExist(dir); });
    if (!exists &&
        !callOnFileSystem(files, false, [&files, &dir]() { return files.createDirectory(dir); })) {
        qCCritical(lcFilesJoiner) << "Failed to create directory:" << dir;
        return false;
    }
    return true;
}

std::unique_ptr<FileGeneratedInterface> FilesJoiner::initFile() {
    QString dir = containerDownloadsPath;
    if (!dir.endsWith(QLatin1Char('/'))) {
        dir += QLatin1Char('/');
    }
    dir += QString::number(message->chatId);
    const QString chatDir = QDir::cleanPath(dir);
    if (!ensureDirectory(dir)) {
        return nullptr;
    }
    if (!message->chatSubdirectory.isEmpty()) {
        dir += message->chatSubdirectory;
        if (!ensureDirectory(dir)) {
            return nullptr;
        }
    }
    const QString name =
        safeFileName(message->targetFileName.isEmpty() ? utf8UpToZero(attributes.fileName)
                                                       : message->targetFileName,
                     message->downloadId);
    const QString path = dir + QLatin1Char('/') + name;
    // Received content stays inside its chat's folder whatever the names hold.
    if (!QDir::cleanPath(path).startsWith(chatDir + QLatin1Char('/'))) {
        qCCritical(lcFilesJoiner) << "ERROR: path outside the chat folder:" << path;
        return nullptr;
    }

    FileSystemInterface& files = *fileSystem;
    std::unique_ptr<FileGeneratedInterface> file =
        callOnFileSystem(files, std::unique_ptr<FileGeneratedInterface>(),
                         [&files, &path]() { return files.getFileDescriptor(path); });
    if (!file) {
        return nullptr;
    }
    file->setFileType(utf8UpToZero(attributes.mimeType));
    if (file->openForWriteWithUniqueName() != FileResult::Ok) {
        return nullptr;
    }
    return file;
}

void FilesJoiner::dropOutput(std::unique_ptr<FileGeneratedInterface>& out) {
    if (!out) {
        return;
    }
    out->close();
    const QString path = out->fileName();
    out.reset();
    FileSystemInterface& files = *fileSystem;
    callOnFileSystem(files, false, [&files, &path]() { return files.removeFile(path); });
}

ParseResult FilesJoiner::parseEncryptedFile(const QAtomicInt& stop) {
    const QString blockDir = message->blockDirectory(downloadsPath);
    const int dataBlocks = message->dataBlockCount;
    // Block files are named by an 8-bit index: more blocks cannot be told apart.
    if (dataBlocks > kMaxDataBlocks) {
        qCCritical(lcFilesJoiner) << "ERROR: too many data blocks:" << dataBlocks;
        QJsonObject details = reason("too many data blocks");
        details.insert(QStringLiteral("dataBlockCount"), dataBlocks);
        errorDetails = toJson(details);
        return ResultParseFailed;
    }
    std::unique_ptr<FileGeneratedInterface> out = initFile();
    if (!out) {
        qCWarning(lcFilesJoiner) << "ERROR: failed open container file";
        errorDetails = toJson(reason("failed open container file"));
        return ResultIOFailed;
    }
    // Plaintext goes to the file from a thread of its own, so that decrypting the next chunks
    // goes on while the container stores a batch.
    std::unique_ptr<StreamPipe> pipe = StreamPipe::start(
        *fileSystem, *out, StreamPipe::Direction::WriteBehind, 0, kWriteBehindBytes, stop);
    // The pipe lets go of the file before anything else touches it.
    auto drop = [&]() {
        pipe.reset();
        dropOutput(out);
    };
    auto stopped = [&]() {
        drop();
        return ResultIOFailed;
    };
    // A write the stop kept from running is a stop, not a failure.
    auto writeFailed = [&]() {
        if (stop.loadRelaxed() != 0) {
            return stopped();
        }
        qCCritical(lcFilesJoiner) << "ERROR: write failed";
        drop();
        errorDetails = toJson(reason("write failed"));
        return ResultIOFailed;
    };

    for (int index = 2; index <= dataBlocks + 1; ++index) {
        const quint8 blockKey = quint8(index);
        const QString path = blockDir + QLatin1Char('/') + QString::number(index);
        qCDebug(lcFilesJoiner) << "decrypt block:" << path
                               << "blockSize:" << QFileInfo(path).size();
        QFile block(path);
        // A block that cannot be read is deleted and marked to be fetched again.
        auto refetch = [&](const QJsonObject& details) {
            block.close();
            QFile::remove(path);
            drop();
            message->downloadedBlocks[blockKey] = 0;
            errorDetails = toJson(details);
            return ResultIOFailed;
        };
        // Chunks go straight from the file into the buffer.
        if (!block.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            qCCritical(lcFilesJoiner) << "ERROR: open file failed";
            return refetch(reason("open file failed"));
        }
        const QByteArray iv = block.read(kIvSize);
        if (iv.size() < kIvSize) {
            qCCritical(lcFilesJoiner) << "ERROR: read iv failed";
            QJsonObject details = reason("read iv failed");
            details.insert(QStringLiteral("ivFromFile.size"), iv.size());
            return refetch(details);
        }
        qCDebug(lcFilesJoiner) << "ivFromFile" << iv.toHex();
        decryptor.iv = iv;
        // An unprepared cipher shows up as a failed verification below.
        decryptor.reinitCypher();

        const qint64 dataLength = block.size() - kIvSize - kTagSize;
        qint64 readTotal = 0;
        while (readTotal < dataLength) {
            if (stop.loadRelaxed() != 0) {
                block.close();
                return stopped();
            }
            // Chunks are decrypted in place in buffers that are reused: resizing within their
            // capacity allocates nothing.
            const int wanted = int(qMin<qint64>(dataLength - readTotal, kReadChunkSize));
            QByteArray buffer;
            QByteArray& chunk = pipe ? buffer : chunk_;
            if (pipe) {
                buffer = pipe->takeBuffer(wanted);
            } else {
                chunk.resize(wanted);
            }
            char* bytes = chunk.data();
            const qint64 read = block.read(bytes, chunk.size());
            // A read that gives nothing before the block's end would never get further.
            if (read <= 0) {
                qCCritical(lcFilesJoiner) << "ERROR: read block failed";
                QJsonObject details = reason("read block failed");
                details.insert(QStringLiteral("readSize"), readTotal);
                details.insert(QStringLiteral("fileSize"), dataLength);
                return refetch(details);
            }
            chunk.resize(int(read));
            readTotal += read;
            const bool decrypted = decryptor.decryptData(bytes, bytes, int(read));
            const bool written = !decrypted || (pipe ? pipe->write(std::move(buffer))
                                                     : out->write(chunk) == FileResult::Ok);
            if (!written) {
                block.close();
                return writeFailed();
            }
        }
        const QByteArray tag = block.read(kTagSize);
        if (tag.size() < kTagSize) {
            qCCritical(lcFilesJoiner) << "ERROR: read mac from file failed";
            QJsonObject details = reason("read mac from file failed");
            details.insert(QStringLiteral("macFromFile.size"), tag.size());
            return refetch(details);
        }
        if (!decryptor.decryptDataFinalAndVerify(tag)) {
            drop();
            block.close();
            QFile::remove(path);
            message->downloadedBlocks[blockKey] = 0;
            qCCritical(lcFilesJoiner).noquote()
                << "ERROR: decrypt final block failed! " << tag.size() << " readSize:" << readTotal
                << "fileSize:" << dataLength << " index:" << index << path;
            QJsonObject details = reason("decrypt final block failed");
            details.insert(QStringLiteral("macFromFile.size"), tag.size());
            details.insert(QStringLiteral("readSize"), readTotal);
            details.insert(QStringLiteral("fileSize"), dataLength);
            details.insert(QStringLiteral("index"), QString::number(index));
            errorDetails = toJson(details);
            return ResultHashFailed;
        }
        block.close();
    }

    if (pipe && !pipe->finish()) {
        return writeFailed();
    }
    pipe.reset();
    message->fileSize = quint64(qMax<qint64>(0, out->size().second));
    const QString name = out->fileName();
    // Closing stores the last buffered bytes: a file whose end could not be stored is no join.
    if (out->close() != FileResult::Ok) {
        return writeFailed();
    }
    outputFilePath = name;
    return ResultSuccess;
}

}  // namespace ApiV2
}  // namespace CoreApi
