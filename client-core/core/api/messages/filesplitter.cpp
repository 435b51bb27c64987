/*
 * Turns one upload into numbered block files: a public header, an encrypted header that begins
 * with the public header's hash, and the encrypted source. A running index names the files and is
 * moved on by writeFile and closeDataBlock, so makePublicHeader, makeEncryptedHeader and
 * makeBlocksFromFile have to run in that order. They share one encryptor, whose key the public
 * header step sets or creates, and one accumulator that folds in the tags. To renew only the
 * public header, KeepBlocks preserves the stored blocks and fixupEncryptedHeader puts the new hash
 * into block "1".
 */
#include "filesplitter.h"

#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>

#include "core/api/messages/filesystemcall.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/streampipe.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/hashutils.h"
#include "core/utils/opensslhandles.h"

Q_LOGGING_CATEGORY(lcFileSplitter, "c.files.ap")

using nuvaro::ossl::Sha256;

namespace CoreApi {
namespace ApiV2 {

namespace {

constexpr int kIvSize = 16;
constexpr int kTagSize = 16;
constexpr int kHashSize = 32;
// IV before and tag after the ciphertext of every data block.
constexpr qint64 kBlockOverhead = kIvSize + kTagSize;
// Source bytes read ahead of the cipher: enough to cover a slow fetch, little memory.
constexpr int kReadAheadBytes = 2 * 1024 * 1024;
// Ciphertext handed to the block's writer and not yet on the disk: enough to ride out a slow
// write of the local disk, little memory.
constexpr int kWriteBehindBytes = 2 * 1024 * 1024;

// Sixteen '0' characters, byte 0x30, not zero bytes: a first tag byte of 0x41 leaves 0x71. Another
// start value would change the result for the same blocks.
QByteArray presetAccumulator() {
    return QByteArray(kTagSize, '0');
}

}  // namespace

// upload must not be null, and upload_ has to be declared before messageBlocksPath_, which is
// initialized through the member because the parameter has been moved from.
FileSplitter::FileSplitter(std::shared_ptr<FileSystemInterface> fileSystem,
                           std::shared_ptr<PendingUpload> upload, ConstructorMode mode,
                           QObject* parent)
    : QObject(parent),
      fileSystem_(std::move(fileSystem)),
      upload_(std::move(upload)),
      mode_(mode),
      messageBlocksPath_(upload_->blockDir),
      tagAccumulator_(presetAccumulator()),
      encryptor_(std::make_unique<MessageEncryptor>()) {
    // Clearing comes before mkpath, as it removes the directory itself. A directory that cannot be
    // created is not reported here; opening the first block in it fails instead.
    if (mode_ == ClearBlocks) {
        clearData();
    }
    if (!messageBlocksPath_.isEmpty()) {
        QDir().mkpath(messageBlocksPath_);
    }
    encryptor_->init();
}

FileSplitter::~FileSplitter() = default;

QString FileSplitter::getIndex() const {
    return QString::number(blockIndex_);
}

QString FileSplitter::blockPath(const QString& index) const {
    // Without a block directory no path is formed: "/0" would land in the root directory.
    if (messageBlocksPath_.isEmpty()) {
        return QString();
    }
    return messageBlocksPath_ + QLatin1Char('/') + index;
}

// XOR makes the result independent of the order of the tags. Folding the same tag in twice would
// cancel it out, so each has to go in once.
void FileSplitter::xorIntoAccumulator(const QByteArray& tag) {
    for (int i = 0; i < tagAccumulator_.size() && i < tag.size(); ++i) {
        tagAccumulator_[i] = char(tagAccumulator_.at(i) ^ tag.at(i));
    }
}

// Afterwards the encryptor holds the key that belongs to the header, and publicHeaderHash the hash
// makeEncryptedHeader puts first in its block. A valid cached header is written again under its
// stored key and aad; otherwise one is created and the cache entry in the upload is filled.
bool FileSplitter::makePublicHeader() {
    CachedCertificatesInfo& info = upload_->certificatesInfo;
    if (info.isValid()) {
        if (!encryptor_->setEncryptionParams({info.key, info.aad})) {
            qCCritical(lcFileSplitter).noquote()
                << objectName() << "ERROR: Unable to set public header encryption params";
            return false;
        }
        encryptor_->init();
    } else {
        // Blocks "1" and "2" of a refresh stay encrypted under the upload's key: a new header
        // must wrap that key, never a fresh one.
        if (mode_ == KeepBlocks && !encryptor_->setEncryptionParams({info.key, info.aad})) {
            qCCritical(lcFileSplitter).noquote()
                << objectName() << "ERROR: Unable to set public header encryption params";
            return false;
        }
        if (!HeaderProcessor::createPublicHeader(*encryptor_, *upload_)) {
            qCCritical(lcFileSplitter).noquote()
                << objectName() << "ERROR: create public header failed";
            return false;
        }
        info.key = encryptor_->key();
        info.aad = encryptor_->aad();
        info.chatId = upload_->attributes.chatId;
        info.timeStamp = QDateTime::currentMSecsSinceEpoch();
        upload_->markCertsUpdateNeeded();
    }
    upload_->destination.publicHeaderHash = hashutils::sha256(info.encodedPublicHeader);
    if (!writeWithoutSplit(info.encodedPublicHeader, QByteArray())) {
        qCCritical(lcFileSplitter).noquote() << objectName() << "ERROR: write public header failed";
        return false;
    }
    return true;
}

bool FileSplitter::makeEncryptedHeader() {
    // The ciphertext is made in a statement of its own: iv() and tag() have to be read after the
    // encryption they belong to.
    const QByteArray ciphertext = HeaderProcessor::createEncryptedHeader(*encryptor_, *upload_);
    // With a 32-byte hash and a 16-byte IV the ciphertext starts at offset 48. For 100 bytes of
    // ciphertext, size is 148 and the file, with its tag, has 164 bytes.
    const QByteArray data = upload_->destination.publicHeaderHash + encryptor_->iv() + ciphertext;
    upload_->size.size = data.size();
    if (ciphertext.isEmpty() || !writeWithoutSplit(data, encryptor_->tag())) {
        qCCritical(lcFileSplitter).noquote() << objectName() << "makeEncryptedHeader"
                                             << "ERROR: split failed2";
        return false;
    }
    return true;
}

// Encrypts the source into the data block and leaves in fileHash_ the SHA-256 of the block as
// stored, IV and tag included, not of the plaintext. The stop is looked at between chunks, and a
// failed split removes the block still open.
bool FileSplitter::makeBlocksFromFile(const QAtomicInt& stop) {
    FileSystemInterface& fileSystem = *fileSystem_;
    const QString sourcePath = upload_->sourcePath;
    std::unique_ptr<FileGeneratedInterface> file = callOnFileSystem(
        fileSystem, std::unique_ptr<FileGeneratedInterface>(),
        [&fileSystem, &sourcePath]() { return fileSystem.getFileDescriptor(sourcePath); });
    if (!file) {
        qCCritical(lcFileSplitter).noquote() << objectName() << "file is null????";
        return false;
    }
    if (file->open(FileOpenMode::Read) != FileResult::Ok) {
        qCCritical(lcFileSplitter).noquote() << objectName() << "file not opened!";
        return false;
    }
    const std::pair<FileResult, qint64> size = file->size();
    // A size that could not be read may be clamped to 0 here, but ok is false then, so it does not
    // pass for an empty source.
    fileSize = quint64(qMax<qint64>(0, size.second));
    updateBlocksCount();
    Sha256 hash;

    bool ok = size.first == FileResult::Ok;
    // The source is read on a thread of its own a little ahead, so that the container fetches
    // the next chunks while this one is encrypted.
    std::unique_ptr<StreamPipe> pipe;
    if (ok && fileSize > 0) {
        pipe = StreamPipe::start(fileSystem, *file, StreamPipe::Direction::ReadAhead,
                                 kReadChunkSize, kReadAheadBytes, stop);
    }
    if (ok && fileSize == 0) {
        ok = writeEmpty(hash);
    } else if (ok) {
        // Without a pipe the chunks are read directly. A source whose length has changed since it
        // was measured fails: a short one ends with consumed_ below fileSize, an extra chunk is
        // refused, and an overlong last one puts consumed_ above it.
        for (;;) {
            std::pair<FileResult, QByteArray> chunk =
                pipe ? pipe->read() : file->read(kReadChunkSize);
            if (chunk.first == FileResult::EndOfFile) {
                // The end may only come once every byte went into the block and its tag.
                ok = consumed_ == fileSize;
                break;
            }
            // Any other failure of the read fails the split rather than leaving the data
            // block without its tag.
            if (chunk.first != FileResult::Ok || stop.loadRelaxed() != 0 ||
                !writeWithSplitV3(std::move(chunk.second), hash)) {
                ok = false;
                break;
            }
        }
    }
    pipe.reset();
    if (!ok) {
        dropDataBlock();
        file->close();
        qCCritical(lcFileSplitter).noquote() << objectName() << "ERROR: split failed";
        return false;
    }
    fileHash_ = QByteArray(Sha256::kSize, Qt::Uninitialized);
    const bool hashed = hash.result(reinterpret_cast<unsigned char*>(fileHash_.data()));
    file->close();
    // The buffer was allocated uninitialized, so without a digest it is emptied rather than left
    // with arbitrary bytes.
    if (!hashed) {
        fileHash_.clear();
        qCCritical(lcFileSplitter).noquote() << objectName() << "ERROR: split failed";
    }
    return hashed;
}

// Exchanges the hash at the start of block "1" after a new public header was made. The IV,
// ciphertext and tag from byte 32 on stay as they are, which is why makePublicHeader has to keep
// the old key.
bool FileSplitter::fixupEncryptedHeader() {
    const QString path = blockPath(QStringLiteral("1"));
    const QByteArray& hash = upload_->destination.publicHeaderHash;
    // Opened with ReadWrite because WriteOnly alone would truncate the block and lose everything
    // behind the hash.
    QFile block(path);
    // ExistingOnly: a missing block "1" is a failure, never a new file of 32 bytes.
    if (path.isEmpty() || hash.size() != kHashSize ||
        !block.open(QIODevice::ReadWrite | QIODevice::ExistingOnly)) {
        return false;
    }
    const qint64 written = block.write(hash);
    // QFile buffers, so a write error may first show when close() flushes; error() is read after
    // it.
    block.close();
    return written == kHashSize && block.error() == QFileDevice::NoError;
}

void FileSplitter::clearData() {
    // QDir takes an empty path for the current directory, which removeRecursively would then
    // delete.
    if (messageBlocksPath_.isEmpty()) {
        return;
    }
    QDir dir(messageBlocksPath_);
    if (dir.exists()) {
        const bool removed = dir.removeRecursively();
        qCDebug(lcFileSplitter).noquote() << objectName() << "clearData"
                                          << "exist??? messageBlocksPath_:" << messageBlocksPath_
                                          << " removed:" << (removed ? "true" : "false");
    }
}

// The whole source goes into one data block: 1000 bytes give a blockSize of 1032, IV and tag
// included.
void FileSplitter::updateBlocksCount() {
    if (fileSize != 0) {
        blocksCount = 1;
        blockSize = qint64(fileSize) + kBlockOverhead;
        qCDebug(lcFileSplitter).noquote()
            << objectName() << "blocksPath:" << messageBlocksPath_ << "fileSize:" << fileSize
            << "blocksCount:" << blocksCount << "blockSize:" << blockSize;
    } else {
        blocksCount = 0;
        blockSize = 0;
    }
}

// Empty bytes count as written: no file appears and the index stays where it is.
bool FileSplitter::writeWithoutSplit(const QByteArray& bytes, const QByteArray& tag) {
    if (bytes.isEmpty()) {
        return true;
    }
    return writeFile(blockPath(getIndex()), bytes, tag);
}

bool FileSplitter::writeFile(const QString& path, const QByteArray& bytes, const QByteArray& tag) {
    qCDebug(lcFileSplitter).noquote() << objectName() << "writeFile" << path;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFileSplitter).noquote() << objectName() << "writeFile"
                                            << "open failed";
        return false;
    }
    if (file.write(bytes) != bytes.size()) {
        qCWarning(lcFileSplitter).noquote() << objectName() << "writeFile"
                                            << "write failed";
        file.close();
        return false;
    }
    if (!tag.isEmpty()) {
        if (file.write(tag) != tag.size()) {
            qCWarning(lcFileSplitter).noquote() << objectName() << "writeFile"
                                                << "write failed";
            file.close();
            return false;
        }
        xorIntoAccumulator(tag);
    }
    file.close();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    ++blockIndex_;
    return true;
}

// Encrypts one chunk in place and appends it to the data block, which is opened at the first chunk
// and closed with the last. For blocks from "2" on, fileHash takes in IV, ciphertext and tag in
// the order they are stored.
bool FileSplitter::writeWithSplitV3(QByteArray chunk, Sha256& fileHash) {
    const int chunkSize = chunk.size();
    if (chunkSize == 0) {
        qCWarning(lcFileSplitter).noquote() << objectName() << "writeWithSplitV3"
                                            << "write empty buffer!";
        return false;
    }
    if (consumed_ >= fileSize) {
        return false;
    }
    consumed_ += quint64(chunkSize);

    int offset = 0;
    while (offset < chunkSize) {
        if (!currentBlock_.isOpen()) {
            const QString path = blockPath(getIndex());
            currentBlock_.setFileName(path);
            if (path.isEmpty() || !encryptor_->init() ||
                !currentBlock_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
                qCWarning(lcFileSplitter).noquote() << objectName() << "writeWithSplitV3"
                                                    << "open failed";
                return false;
            }
            blockBytes_ = 0;
            // While the writer lives it writes to the file, so bytes from here go through it too;
            // a direct write in between could land out of order.
            QFile* block = &currentBlock_;
            blockWriter_ = StreamPipe::startWriter(
                [block](const QByteArray& bytes) {
                    return block->write(bytes) == qint64(bytes.size());
                },
                kWriteBehindBytes, writerNeverStops_);
            const QByteArray& iv = encryptor_->iv();
            qCDebug(lcFileSplitter).noquote()
                << objectName() << "writeWithSplitV3"
                << "Block:" << path << "iv:" << QString::fromLatin1(iv.toHex());
            if (!writeToBlock(iv.constData(), iv.size())) {
                dropDataBlock();
                return false;
            }
            if (blockIndex_ > 1) {
                fileHash.addData(iv.constData(), size_t(iv.size()));
            }
        }
        // blockBytes_ includes the IV. For a source of 1000 bytes blockSize is 1032: after the IV
        // the room is min(1000, 1032 - 16 - 16) = 1000, and after 600 bytes of ciphertext it is
        // 400.
        const qint64 room = qMin(blockSize - kBlockOverhead, blockSize - kTagSize - blockBytes_);
        const int length = int(qMin<qint64>(room, chunkSize - offset));
        // In place: the chunk is ours, and so the cipher touches no other memory.
        char* ciphertext = chunk.data() + offset;
        if (!encryptor_->encryptData(ciphertext, ciphertext, length)) {
            dropDataBlock();
            return false;
        }
        totalEncrypted_ += length;
        // Hashed before the write, since handing the chunk over by move leaves ciphertext pointing
        // at memory that is no longer ours.
        if (blockIndex_ > 1) {
            fileHash.addData(ciphertext, size_t(length));
        }
        bool written = false;
        if (!blockWriter_) {
            written = currentBlock_.write(ciphertext, length) == length;
        } else if (offset == 0 && length == chunkSize) {
            // The whole chunk, as every chunk of a split is: it goes to the writer as it is.
            written = blockWriter_->write(std::move(chunk));
        } else {
            written = blockWriter_->write(QByteArray(ciphertext, length));
        }
        offset += length;
        if (!written) {
            dropDataBlock();
            return false;
        }
        blockBytes_ += length;
        if (blockBytes_ >= blockSize - kTagSize || consumed_ >= fileSize) {
            if (!closeDataBlock(fileHash)) {
                return false;
            }
        }
    }
    return true;
}

// Used for IV and tag. The bytes are copied for the writer, which may store them after this
// returns; true then means accepted, and a failed store shows up in finish().
bool FileSplitter::writeToBlock(const char* data, int size) {
    bool written = false;
    if (blockWriter_) {
        written = blockWriter_->write(QByteArray(data, size));
    } else {
        written = currentBlock_.write(data, size) == size;
    }
    if (written) {
        blockBytes_ += size;
    }
    return written;
}

// encryptDataFinal has to run before tag() is read. The index moves last, after close() went
// through without an error, so a failed block keeps its number.
bool FileSplitter::closeDataBlock(Sha256& fileHash) {
    encryptor_->encryptDataFinal();
    const QByteArray tag = encryptor_->tag();
    qCDebug(lcFileSplitter).noquote()
        << objectName() << "writeWithSplitV3"
        << "Closing current block. MAC:" << QString::fromLatin1(tag.toHex());
    if (blockIndex_ > 1) {
        fileHash.addData(tag.constData(), size_t(tag.size()));
    }
    // The block is whole only once the writer has stored every byte of it.
    if (!writeToBlock(tag.constData(), tag.size()) || (blockWriter_ && !blockWriter_->finish())) {
        dropDataBlock();
        return false;
    }
    blockWriter_.reset();
    xorIntoAccumulator(tag);
    currentBlock_.close();
    if (currentBlock_.error() != QFileDevice::NoError) {
        currentBlock_.remove();
        return false;
    }
    ++blockIndex_;
    return true;
}

// Does nothing to the file when no block is open, so makeBlocksFromFile may call it again after
// writeWithSplitV3 has cleaned up. Blocks already closed stay on the disk.
void FileSplitter::dropDataBlock() {
    // The writer lets go of the block before it is closed.
    blockWriter_.reset();
    if (currentBlock_.isOpen()) {
        currentBlock_.close();
        currentBlock_.remove();
    }
}

// An empty source still gets a block: 16 bytes of IV and 16 of tag. In such a block FilesJoiner
// finds 32 - 16 - 16 = 0 bytes to decrypt and goes straight to the tag.
bool FileSplitter::writeEmpty(Sha256& fileHash) {
    const QString path = blockPath(getIndex());
    currentBlock_.setFileName(path);
    if (path.isEmpty() || !encryptor_->init() ||
        !currentBlock_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qCWarning(lcFileSplitter).noquote() << objectName() << "writeEmpty"
                                            << "open failed";
        return false;
    }
    const QByteArray iv = encryptor_->iv();
    qCDebug(lcFileSplitter).noquote()
        << objectName() << "Block:" << path << "iv:" << QString::fromLatin1(iv.toHex());
    bool written = currentBlock_.write(iv) == iv.size();
    if (written) {
        fileHash.addData(iv.constData(), size_t(iv.size()));
        encryptor_->encryptDataFinal();
        const QByteArray tag = encryptor_->tag();
        fileHash.addData(tag.constData(), size_t(tag.size()));
        written = currentBlock_.write(tag) == tag.size();
        if (written) {
            xorIntoAccumulator(tag);
        }
    }
    if (written) {
        currentBlock_.close();
        written = currentBlock_.error() == QFileDevice::NoError;
    }
    if (!written) {
        currentBlock_.close();
        currentBlock_.remove();
        qCWarning(lcFileSplitter).noquote() << objectName() << "writeEmpty"
                                            << "write failed";
        return false;
    }
    return true;
}

}  // namespace ApiV2
}  // namespace CoreApi
