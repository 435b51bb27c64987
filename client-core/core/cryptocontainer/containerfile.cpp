#include "core/cryptocontainer/containerfile.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/postcall.h"
#include "core/utils/stringutils.h"

namespace CoreApi {

namespace {

constexpr qint32 kBlock = CryptoContainer::SQLITE_BLOCK_SIZE;
constexpr int kBatchBlocks = CryptoContainer::kStreamBatchBytes / kBlock;
// Blocks a sequential read fetches under one statement, about 1 MiB.
constexpr int kRunBlocks = 8;
const QString kDefaultType = QStringLiteral("application/octet-stream");
const QString kSourceIdAttribute = QStringLiteral("sourceID");

// Room for a whole batch, taken once per stream and reused for every batch after the first.
// No huge-page advice: measured, the first touch of each huge page cost more time than the
// small pages' faults it saved.
void reserveBatch(QByteArray& blocks) {
    constexpr int kBytes = kBatchBlocks * kBlock;
    if (blocks.capacity() < kBytes) {
        blocks.reserve(kBytes);
    }
}

// Around a transaction that may store a batch: see CryptoContainer::keepBatchInCacheInternal.
class BatchInCache {
public:
    explicit BatchInCache(CryptoContainer& container) : container_(container) {
        container_.keepBatchInCacheInternal(true);
    }
    ~BatchInCache() { container_.keepBatchInCacheInternal(false); }
    BatchInCache(const BatchInCache&) = delete;
    BatchInCache& operator=(const BatchInCache&) = delete;

private:
    CryptoContainer& container_;
};

}  // namespace

ContainerFile::ContainerFile(
    const QString& path, std::shared_ptr<CoreApi::CryptoContainer> container,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher)
    : fileName_(path), container_(container), stateDispatcher_(stateDispatcher) {}

ContainerFile::~ContainerFile() {
    qCDebug(lcCryptoContainer) << "~ContainerFile" << static_cast<const void*>(this)
                               << QThread::currentThreadId();
    // Nobody is left to be told otherwise: what the stream held is logged when it is lost.
    if (isOpen() && close() != FileResult::Ok && openMode_ == FileOpenMode::Write) {
        qCWarning(lcCryptoContainer)
            << "~ContainerFile: the file could not be completed:" << fileName_;
    }
}

template <typename Result, typename Work>
Result ContainerFile::onContainer(Result failure, Work&& work) {
    const std::shared_ptr<CryptoContainer> container = container_.lock();
    if (!container) {
        return failure;
    }
    // The strong reference above keeps the container alive while the caller waits.
    CryptoContainer* target = container.get();
    Result result = failure;
    postSyncCall(
        target, [&result, &work, target]() { result = work(*target); }, std::string());
    return result;
}

// ---- Caller side ----------------------------------------------------------------------------

FileResult ContainerFile::open(FileOpenMode mode) {
    if (isOpen()) {
        return FileResult::FileBusy;
    }
    const FileOpenMode normalized =
        mode == FileOpenMode::Write ? FileOpenMode::Write : FileOpenMode::Read;
    return onContainer(FileResult::UnknownError, [this, normalized](CryptoContainer& container) {
        openMode_ = normalized;
        return openInCoreThread(container, normalized);
    });
}

FileResult ContainerFile::openForWriteWithUniqueName() {
    if (fileName_.isEmpty()) {
        return FileResult::UnknownError;
    }
    if (isOpen()) {
        return FileResult::FileBusy;
    }
    return onContainer(FileResult::UnknownError, [this](CryptoContainer& container) {
        openMode_ = FileOpenMode::Write;
        const QString previous = fileName_;
        while (container.fileExist(fileName_)) {
            fileName_ = stringutils::nextSuitableNameForFile(fileName_);
        }
        const FileResult result = openInCoreThread(container, FileOpenMode::Write);
        if (result != FileResult::Ok) {
            fileName_ = previous;
        }
        return result;
    });
}

FileResult ContainerFile::close() {
    if (!isOpen()) {
        return FileResult::FileNotOpened;
    }
    return onContainer(FileResult::UnknownError,
                       [this](CryptoContainer& container) { return closeInCoreThread(container); });
}

FileResult ContainerFile::seek(qint64 position) {
    if (!isOpen()) {
        return FileResult::FileNotOpened;
    }
    if (position < 0 || position > size_) {
        return FileResult::UnknownError;
    }
    return onContainer(FileResult::UnknownError, [this, position](CryptoContainer& container) {
        return seekInCoreThread(container, position);
    });
}

std::pair<FileResult, QByteArray> ContainerFile::read(int count) {
    if (!isOpen()) {
        return {FileResult::FileNotOpened, QByteArray()};
    }
    if (openMode_ == FileOpenMode::Write) {
        return {FileResult::UnknownError, QByteArray()};
    }
    if (readPos_ == size_) {
        return {FileResult::EndOfFile, QByteArray()};
    }
    const qint64 wanted = std::min<qint64>(count, size_ - readPos_);
    if (wanted > 0 && bufferOffset_ + wanted <= buffer_.size()) {
        if (container_.expired()) {
            return {FileResult::UnknownError, QByteArray()};
        }
        // Bytes of the block the stream holds: the container's thread would hand them out as
        // they are, without the database, so the caller does not wait for it (as a write that
        // only fills memory).
        QByteArray out(buffer_.constData() + bufferOffset_, static_cast<int>(wanted));
        bufferOffset_ += static_cast<qint32>(wanted);
        readPos_ += wanted;
        return {FileResult::Ok, out};
    }
    return onContainer(std::make_pair(FileResult::UnknownError, QByteArray()),
                       [this, wanted](CryptoContainer& container) {
                           return readBlocksInternal(container, wanted);
                       });
}

std::pair<FileResult, QList<QByteArray>> ContainerFile::readPieces(int count, int batch) {
    if (!isOpen()) {
        return {FileResult::FileNotOpened, {}};
    }
    if (openMode_ == FileOpenMode::Write) {
        return {FileResult::UnknownError, {}};
    }
    if (readPos_ == size_) {
        return {FileResult::EndOfFile, {}};
    }
    const qint64 most = std::min<qint64>(std::max(count, batch), size_ - readPos_);
    return onContainer(
        std::make_pair(FileResult::UnknownError, QList<QByteArray>()),
        [this, most](CryptoContainer& container) { return readPiecesInternal(container, most); });
}

FileResult ContainerFile::write(const QByteArray& data) {
    if (keepsInMemory(data.size())) {
        const std::shared_ptr<CryptoContainer> container = container_.lock();
        if (!container) {
            return FileResult::UnknownError;
        }
        // Only the stream's own memory changes, as the write on the container's thread would
        // do it in a transaction that writes nothing: no hop to that thread.
        return writeBlocksInternal(*container, data);
    }
    return onContainer(FileResult::UnknownError, [this, &data](CryptoContainer& container) {
        if (openMode_ != FileOpenMode::Write) {
            return FileResult::UnknownError;
        }
        if (!isOpen()) {
            return FileResult::FileNotOpened;
        }
        const Position before = savePosition();
        pendingUndo_.clear();
        const BatchInCache batch(container);
        if (!container.beginTransactionInternal()) {
            return FileResult::UnknownError;
        }
        FileResult result = writeBlocksInternal(container, data);
        if (result == FileResult::Ok && !container.commitTransactionInternal()) {
            result = FileResult::UnknownError;
        } else if (result != FileResult::Ok) {
            container.rollbackTransactionInternal();
        }
        if (result != FileResult::Ok) {
            restorePosition(before);
        } else {
            reuseStoredBatch();
        }
        pendingUndo_.clear();
        return result;
    });
}

std::pair<FileResult, qint64> ContainerFile::pos() {
    if (!isOpen()) {
        return {FileResult::FileNotOpened, 0};
    }
    return {FileResult::Ok, openMode_ == FileOpenMode::Write ? writePos_ : readPos_};
}

bool ContainerFile::atEnd() {
    if (!isOpen()) {
        return false;
    }
    return (openMode_ == FileOpenMode::Write ? writePos_ : readPos_) == size_;
}

std::pair<FileResult, qint64> ContainerFile::size() {
    return {isOpen() ? FileResult::Ok : FileResult::FileNotOpened, size_};
}

QString ContainerFile::fileName() {
    return fileName_;
}

QString ContainerFile::fileType() {
    return fileType_;
}

void ContainerFile::setFileType(const QString& type) {
    fileType_ = type;
}

void ContainerFile::setFileInitiator(qint64 initiator) {
    fileInitiator_ = initiator;
}

bool ContainerFile::isOpen() {
    return fileId_ > 0;
}

FileOpenMode ContainerFile::openMode() {
    return openMode_;
}

// ---- Container thread -----------------------------------------------------------------------

FileResult ContainerFile::openInCoreThread(CryptoContainer& container, FileOpenMode mode) {
    return mode == FileOpenMode::Write ? openForWriteInCoreThread(container)
                                       : openForReadInCoreThread(container);
}

FileResult ContainerFile::openForReadInCoreThread(CryptoContainer& container) {
    CryptoContainer::_InternalFileInfo info;
    if (!container.fileExistInternal(fileName_, info)) {
        return FileResult::FileNotExist;
    }
    // -1: still being written (or left so by a writer that never closed).
    if (info.size < 0) {
        return FileResult::UnknownError;
    }
    resetPosition();
    size_ = info.size;
    fileType_ = info.type;
    startBlock_ = container.getStartBlockInternal(info.iNode);
    currentBlock_ = startBlock_;
    container.fileLockRead(fileName_);
    fileId_ = info.iNode;
    return FileResult::Ok;
}

FileResult ContainerFile::openForWriteInCoreThread(CryptoContainer& container) {
    const QString path = fileName_;
    if (container.fileIsLockedForWrite(path) || container.fileIsLockedForRead(path)) {
        return FileResult::FileBusy;
    }
    const QString parent = QDir::cleanPath(path + QStringLiteral("/.."));
    const QString name = QFileInfo(path).fileName();
    CryptoContainer::_InternalDirInfo dir;
    if (container.pathExistInternal(path, dir)) {
        return FileResult::PathIsDirectory;
    }
    if (name.isEmpty()) {
        return FileResult::UnknownError;
    }
    if (!container.pathExistInternal(parent, dir)) {
        if (!container.createDirectory(parent)) {
            qCCritical(lcCryptoContainer) << "Failed to create directory:" << parent;
            return FileResult::CreateDirError;
        }
        if (!container.pathExistInternal(parent, dir)) {
            return FileResult::UnknownError;
        }
    }
    if (!container.beginTransactionInternal()) {
        return FileResult::UnknownError;
    }
    // A file at the path goes, also one left at size -1 by a writer that never closed it.
    CryptoContainer::_InternalFileInfo existing;
    if (container.fileExistInternal(path, existing) && !container.removeFileInternal(path)) {
        container.rollbackTransactionInternal();
        return FileResult::UnknownError;
    }
    qint64 inode = 0;
    if (!container.insertInodeInternal(inode)) {
        container.rollbackTransactionInternal();
        return FileResult::UnknownError;
    }
    if (fileType_.isEmpty()) {
        fileType_ = kDefaultType;
    }
    CryptoContainer::_InternalFileInfo info;
    info.name = name;
    info.dirId = static_cast<qint64>(dir.id);
    info.iNode = inode;
    info.size = -1;
    info.type = fileType_;
    if (!container.insertFileInternal(info)) {
        container.rollbackTransactionInternal();
        return FileResult::UnknownError;
    }
    if (!container.commitTransactionInternal()) {
        return FileResult::UnknownError;
    }
    container.notifyFileAdded(parent, name);
    container.notifyFileSystemChanged(parent);
    container.fileLockWrite(path);
    resetPosition();
    fileId_ = inode;
    if (stateDispatcher_) {
        stateDispatcher_->setWritingContainerFileState(true);
    }
    return FileResult::Ok;
}

std::pair<FileResult, QByteArray> ContainerFile::readBlocksInternal(CryptoContainer& container,
                                                                    qint64 count) {
    if (count <= 0) {
        return {FileResult::UnknownError, QByteArray()};
    }
    const Position before = savePosition();
    QByteArray out;
    out.reserve(static_cast<int>(count));
    while (out.size() < count) {
        if (bufferOffset_ >= buffer_.size() && !fetchBlockInternal(container)) {
            // Nothing of a failed read is consumed, so the caller may try again or stop.
            restorePosition(before);
            return {FileResult::UnknownError, QByteArray()};
        }
        const int take =
            static_cast<int>(std::min<qint64>(count - out.size(), buffer_.size() - bufferOffset_));
        out.append(buffer_.constData() + bufferOffset_, take);
        bufferOffset_ += take;
        readPos_ += take;
    }
    return {FileResult::Ok, out};
}

bool ContainerFile::fetchBlockInternal(CryptoContainer& container) {
    if (runNext_ < runCount_ && run_[runNext_].id == currentBlock_ &&
        container.changeCountInternal() == runChanges_) {
        // Read with a block before it: the read transaction, and its lock and checks, of one
        // statement serve the whole run. The slot keeps the memory the buffer had.
        FileChainBlock& block = run_[runNext_++];
        buffer_.swap(block.data);
        bufferOffset_ = 0;
        currentBlock_ = block.next;
        return true;
    }
    if (run_.empty()) {
        run_.resize(kRunBlocks);
    }
    const int count = container.readFileChainRunInternal(currentBlock_, run_);
    // An empty block would never advance the read: the chain is damaged.
    if (count < 1 || run_.front().data.isEmpty()) {
        qCWarning(lcCryptoContainer)
            << "readBlocksInternal"
            << "read not ok! block:" << currentBlock_ << " fileSize:" << size_
            << " position:" << readPos_ << "error:" << static_cast<int>(FileResult::UnknownError);
        dropRun();
        return false;
    }
    runChanges_ = container.changeCountInternal();
    runCount_ = size_t(count);
    runNext_ = 1;
    // The slot keeps the buffer's memory for the next run.
    buffer_.swap(run_.front().data);
    bufferOffset_ = 0;
    currentBlock_ = run_.front().next;
    return true;
}

void ContainerFile::dropRun() {
    runNext_ = 0;
    runCount_ = 0;
    runChanges_ = -1;
}

std::pair<FileResult, QList<QByteArray>> ContainerFile::readPiecesInternal(
    CryptoContainer& container, qint64 most) {
    if (most <= 0) {
        return {FileResult::UnknownError, {}};
    }
    const Position before = savePosition();
    QList<QByteArray> pieces;
    qint64 taken = 0;
    while (taken < most) {
        if (bufferOffset_ >= buffer_.size()) {
            // The next block (full unless it is the last) would not fit any more: it is not
            // read for nothing.
            if (taken > 0 && taken + std::min<qint64>(kBlock, size_ - readPos_) > most) {
                break;
            }
            if (!fetchBlockInternal(container)) {
                restorePosition(before);
                return {FileResult::UnknownError, {}};
            }
        }
        const int available = buffer_.size() - bufferOffset_;
        const int take = static_cast<int>(std::min<qint64>(most - taken, available));
        if (take < available && taken > 0) {
            break;
        }
        QByteArray piece;
        if (bufferOffset_ == 0 && take == available) {
            // The whole block goes as it is, and the stream keeps no reference to it: the
            // caller may change it in place without a copy.
            piece.swap(buffer_);
        } else {
            piece = buffer_.mid(bufferOffset_, take);
            bufferOffset_ += take;
        }
        readPos_ += take;
        taken += take;
        pieces.append(std::move(piece));
    }
    return {FileResult::Ok, pieces};
}

FileResult ContainerFile::writeBlocksInternal(CryptoContainer& container, const QByteArray& data) {
    if (openMode_ != FileOpenMode::Write) {
        return FileResult::UnknownError;
    }
    if (!isOpen()) {
        return FileResult::FileNotOpened;
    }
    const char* source = data.constData();
    qint64 remaining = data.size();
    while (remaining > 0) {
        const int chunk = static_cast<int>(std::min<qint64>(remaining, kBlock - bufferOffset_));
        if (!bufferStored_ && bufferOffset_ + chunk == kBlock) {
            // A new block at the end is complete: its bytes go to the held blocks directly,
            // without a stop in the buffer.
            reserveBatch(pendingBlocks_);
            pendingBlocks_.append(buffer_.constData(), bufferOffset_);
            pendingBlocks_.append(source, chunk);
        } else {
            if (buffer_.size() < bufferOffset_ + chunk) {
                buffer_.resize(bufferOffset_ + chunk);
            }
            std::memcpy(buffer_.data() + bufferOffset_, source, static_cast<size_t>(chunk));
        }
        source += chunk;
        remaining -= chunk;
        const bool wasInside = writePos_ < size_;
        writePos_ += chunk;
        bufferOffset_ += chunk;
        if (writePos_ > size_) {
            if (wasInside) {
                qCDebug(lcCryptoContainer) << "grow last block! " << writePos_ - size_;
            }
            size_ = writePos_;
        }
        if (bufferOffset_ < kBlock) {
            break;
        }
        if (!bufferStored_) {
            // The new full block at the end is held for the next batch (appended above).
            buffer_.clear();
            bufferOffset_ = 0;
            nextBlock_ = 0;
            if (pendingBlocks_.size() / kBlock >= kBatchBlocks &&
                storePendingInternal(container, false) != FileResult::Ok) {
                return FileResult::UnknownError;
            }
            continue;
        }
        // A full stored block: store it and move on to the next one.
        if (flushDataInternal(container) != FileResult::Ok) {
            return FileResult::UnknownError;
        }
        if (writePos_ < size_) {
            qint64 block = nextBlock_;
            qint64 current = 0;
            QByteArray next;
            if (block > 0 && block != CryptoContainer::CHAIN_EOF) {
                current = block;
                auto fetched = container.readFileChainInternal(block);
                if (fetched.first != FileResult::Ok) {
                    return FileResult::UnknownError;
                }
                next = fetched.second;
                if (block == CryptoContainer::CHAIN_EOF) {
                    block = 0;
                }
            } else {
                block = startBlock_;
                if (!container.seekFileInternal(writePos_, block, current, next)) {
                    return FileResult::UnknownError;
                }
            }
            buffer_ = next;
            currentBlock_ = current;
            nextBlock_ = block;
            bufferStored_ = true;
        } else {
            buffer_.clear();
            bufferStored_ = false;
            nextBlock_ = 0;
        }
        bufferOffset_ = 0;
    }
    return FileResult::Ok;
}

FileResult ContainerFile::flushDataInternal(CryptoContainer& container) {
    if (!isOpen()) {
        return FileResult::FileNotOpened;
    }
    if (openMode_ != FileOpenMode::Write) {
        return FileResult::UnknownError;
    }
    if (buffer_.isEmpty()) {
        return FileResult::Ok;
    }
    if (bufferStored_) {
        return container.updateFileChainInternal(buffer_, currentBlock_) ? FileResult::Ok
                                                                         : FileResult::UnknownError;
    }
    qint64 id = 0;
    if (!container.insertFileChainInternal(fileId_, buffer_, id)) {
        return FileResult::UnknownError;
    }
    size_ = std::max(size_, writePos_);
    if (!updateChainInternal(container, id)) {
        return FileResult::UnknownError;
    }
    // The buffer now is that stored block, the last of the chain, and stays in memory so that
    // the position inside it remains valid.
    bufferStored_ = true;
    nextBlock_ = 0;
    return FileResult::Ok;
}

bool ContainerFile::updateChainInternal(CryptoContainer& container, qint64 newBlock) {
    if (startBlock_ == 0) {
        startBlock_ = newBlock;
        currentBlock_ = newBlock;
        return container.updateStartBlockInternal(fileId_, newBlock);
    }
    const bool linked = container.updatePrevBlockInternal(newBlock, currentBlock_);
    currentBlock_ = newBlock;
    return linked;
}

bool ContainerFile::keepsInMemory(qint64 bytes) const {
    // Appending to the unstored tail; a write that completes the batch stores it.
    return fileId_ > 0 && openMode_ == FileOpenMode::Write && !bufferStored_ &&
           pendingBlocks_.size() / kBlock + (bufferOffset_ + bytes) / kBlock < kBatchBlocks;
}

void ContainerFile::reuseStoredBatch() {
    // Memory as large as a batch is fresh pages each time it is allocated: the next batch
    // fills the stored one's instead, starting with the blocks still held.
    if (pendingUndo_.isDetached() && pendingUndo_.capacity() >= pendingBlocks_.size() &&
        pendingUndo_.constData() != pendingBlocks_.constData()) {
        pendingUndo_.resize(0);
        pendingUndo_.append(pendingBlocks_);
        pendingBlocks_.swap(pendingUndo_);
    }
}

bool ContainerFile::hasPendingInternal() const {
    return !pendingBlocks_.isEmpty() || (!bufferStored_ && !buffer_.isEmpty());
}

FileResult ContainerFile::storePendingInternal(CryptoContainer& container, bool final) {
    int count = pendingBlocks_.size() / kBlock;
    const bool withBuffer = final && !bufferStored_ && !buffer_.isEmpty();
    const int total = count + (withBuffer ? 1 : 0);
    const int storing = final ? total : count - 1;
    if (storing <= 0) {
        return FileResult::Ok;
    }
    qint64 last = container.lastFileChainIdInternal();
    if (last < 0) {
        return FileResult::UnknownError;
    }
    // Ids are known before anything is written, so every block goes in with its final next id:
    // none is rewritten to link the one after it.
    std::vector<qint64> ids;
    ids.reserve(size_t(storing) + 1);
    ids.push_back(reservedNext_ > 0 ? reservedNext_ : ++last);
    for (int i = 1; i <= storing; ++i) {
        ids.push_back(++last);
    }
    const bool ends = storing == total;
    if (ends) {
        ids.back() = CryptoContainer::CHAIN_EOF;
    }
    for (int i = 0; i < storing; ++i) {
        // Bound without a copy; the driver hands the bytes to SQLite as they are.
        const QByteArray block =
            i < count ? QByteArray::fromRawData(pendingBlocks_.constData() + i * kBlock, kBlock)
                      : buffer_;
        if (!container.insertFileChainWithIdInternal(ids[size_t(i)], fileId_, block,
                                                     ids[size_t(i) + 1])) {
            return FileResult::UnknownError;
        }
    }
    if (reservedNext_ == 0) {
        // The first block of the file, or one after a block stored as the last of the chain.
        const bool linked = startBlock_ == 0
                                ? container.updateStartBlockInternal(fileId_, ids.front())
                                : container.updatePrevBlockInternal(ids.front(), currentBlock_);
        if (!linked) {
            return FileResult::UnknownError;
        }
        if (startBlock_ == 0) {
            startBlock_ = ids.front();
        }
    }
    if (!ends && !container.reserveFileChainIdInternal(ids.back())) {
        return FileResult::UnknownError;
    }
    reservedNext_ = ends ? 0 : ids.back();
    currentBlock_ = ids[size_t(storing) - 1];
    if (pendingUndo_.isEmpty()) {
        pendingUndo_ = pendingBlocks_;  // shared, not copied
    }
    pendingBlocks_ = storing < count ? pendingBlocks_.mid(storing * kBlock) : QByteArray();
    if (withBuffer) {
        // The partial block is the chain's last row now.
        bufferStored_ = true;
        nextBlock_ = 0;
    }
    return FileResult::Ok;
}

FileResult ContainerFile::seekInCoreThread(CryptoContainer& container, qint64 position) {
    const bool writing = openMode_ == FileOpenMode::Write;
    if (position == (writing ? writePos_ : readPos_)) {
        return FileResult::Ok;
    }
    // Exactly at the end of a file whose last block is full: nothing of a block to hold.
    const bool endOfFullBlock = position == size_ && position > 0 && position % kBlock == 0;
    if (writing) {
        const qint64 blockStart = kBlock * (writePos_ / kBlock);
        if (position >= blockStart && position < blockStart + kBlock) {
            const int offset = static_cast<int>(position - blockStart);
            if (buffer_.size() < offset) {
                buffer_.append(QByteArray(offset - buffer_.size(), '\0'));
            }
            bufferOffset_ = offset;
            writePos_ = position;
            size_ = std::max(size_, writePos_);
            return FileResult::Ok;
        }
        if (hasPendingInternal()) {
            const BatchInCache batch(container);
            if (!container.beginTransactionInternal()) {
                return FileResult::UnknownError;
            }
            if (storePendingInternal(container, true) != FileResult::Ok) {
                container.rollbackTransactionInternal();
                return FileResult::UnknownError;
            }
            pendingUndo_.clear();
            if (!container.commitTransactionInternal()) {
                return FileResult::UnknownError;
            }
        }
        if (flushDataInternal(container) != FileResult::Ok) {
            return FileResult::UnknownError;
        }
    }
    qint64 block = startBlock_;
    qint64 current = 0;
    QByteArray data;
    if (!container.seekFileInternal(position, block, current, data)) {
        return FileResult::UnknownError;
    }
    if (writing) {
        if (endOfFullBlock) {
            // The next write starts a new block after the last one.
            buffer_.clear();
            bufferOffset_ = 0;
            bufferStored_ = false;
            currentBlock_ = current;
            nextBlock_ = 0;
        } else {
            buffer_ = data;
            bufferOffset_ = static_cast<qint32>(position % kBlock);
            bufferStored_ = true;
            currentBlock_ = current;
            nextBlock_ = block;
        }
        writePos_ = position;
    } else {
        buffer_ = data;
        bufferOffset_ = endOfFullBlock ? buffer_.size() : static_cast<qint32>(position % kBlock);
        currentBlock_ = block;
        readPos_ = position;
    }
    return FileResult::Ok;
}

FileResult ContainerFile::finishWritingInternal(CryptoContainer& container) {
    // The last blocks, the size and the attribute commit together: readers see the whole file
    // or none of it.
    const BatchInCache batch(container);
    if (container.beginTransactionInternal()) {
        const FileResult stored = hasPendingInternal() ? storePendingInternal(container, true)
                                                       : flushDataInternal(container);
        bool done = stored == FileResult::Ok && container.updateFileSizeInternal(fileId_, size_);
        if (done && fileInitiator_ != 0) {
            done = container.setExtAttributeInternal(fileId_, kSourceIdAttribute,
                                                     QString::number(fileInitiator_));
        }
        if (done && container.commitTransactionInternal()) {
            return FileResult::Ok;
        }
        if (!done) {
            container.rollbackTransactionInternal();
        }
    }
    // What the blocks hold is what a reader gets: when the last bytes could not be stored, the
    // size says so rather than promising bytes that are not there.
    const qint64 recorded = container.storedChainSizeInternal(fileId_);
    if (recorded >= 0 && container.updateFileSizeInternal(fileId_, recorded) &&
        fileInitiator_ != 0) {
        container.setExtAttributeInternal(fileId_, kSourceIdAttribute,
                                          QString::number(fileInitiator_));
    }
    return FileResult::UnknownError;
}

FileResult ContainerFile::closeInCoreThread(CryptoContainer& container) {
    if (!isOpen()) {
        return FileResult::FileNotOpened;
    }
    FileResult result = FileResult::Ok;
    const bool written = openMode_ == FileOpenMode::Write;
    if (written) {
        result = finishWritingInternal(container);
    }
    resetPosition();
    container.fileUnlock(fileName_);
    // The file was announced when it was opened, with no size yet: listings learn its size and
    // sender only now.
    if (written) {
        container.notifyFileChanged(QDir::cleanPath(fileName_ + QStringLiteral("/..")),
                                    QFileInfo(fileName_).fileName());
    }
    // Another stream may still be writing: the state follows the write locks left.
    if (stateDispatcher_) {
        stateDispatcher_->setWritingContainerFileState(container.hasFileWriteLocks());
    }
    return result;
}

// ---- Members --------------------------------------------------------------------------------

ContainerFile::Position ContainerFile::savePosition() const {
    Position p;
    p.fileId = fileId_;
    p.startBlock = startBlock_;
    p.currentBlock = currentBlock_;
    p.nextBlock = nextBlock_;
    p.bufferOffset = bufferOffset_;
    p.buffer = buffer_;
    p.bufferStored = bufferStored_;
    p.readPos = readPos_;
    p.writePos = writePos_;
    p.size = size_;
    p.pendingSize = pendingBlocks_.size();
    p.reservedNext = reservedNext_;
    return p;
}

void ContainerFile::restorePosition(const Position& p) {
    fileId_ = p.fileId;
    startBlock_ = p.startBlock;
    currentBlock_ = p.currentBlock;
    nextBlock_ = p.nextBlock;
    bufferOffset_ = p.bufferOffset;
    buffer_ = p.buffer;
    bufferStored_ = p.bufferStored;
    readPos_ = p.readPos;
    writePos_ = p.writePos;
    size_ = p.size;
    if (!pendingUndo_.isEmpty()) {
        pendingBlocks_ = pendingUndo_;
    }
    pendingBlocks_.truncate(p.pendingSize);
    pendingUndo_.clear();
    reservedNext_ = p.reservedNext;
}

void ContainerFile::resetPosition() {
    restorePosition(Position());
    run_.clear();
    dropRun();
}

}  // namespace CoreApi
