#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <utility>
#include <vector>

#include "core/cryptocontainer/filegeneratedinterface.h"

namespace CoreApi {

class CryptoContainer;
class StateDispatcherInterface;
struct FileChainBlock;

// A byte stream over one file of the encrypted container. The file's data is a chain of blocks
// of CryptoContainer::SQLITE_BLOCK_SIZE bytes, all full but the last; the stream keeps one
// block in memory. Every step that touches the database runs on the container's thread while
// the caller waits; the getters read the stream's own fields, so a stream is used by one thread
// at a time.
class ContainerFile : public FileGeneratedInterface {
public:
    ContainerFile(const QString& path, std::shared_ptr<CoreApi::CryptoContainer> container,
                  const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher);
    ~ContainerFile() override;

    ContainerFile(const ContainerFile&) = delete;
    ContainerFile& operator=(const ContainerFile&) = delete;

    FileResult open(FileOpenMode mode) override;
    FileResult openForWriteWithUniqueName() override;
    FileResult close() override;
    FileResult seek(qint64 position) override;
    std::pair<FileResult, qint64> pos() override;
    bool atEnd() override;
    std::pair<FileResult, qint64> size() override;
    std::pair<FileResult, QByteArray> read(int count) override;
    // Whole blocks as they are stored, as many as fit in `batch` bytes, for one wait on the
    // container's thread; a block that does not fit waits for the next call, unless it is the
    // first, of which as much as fits is read.
    std::pair<FileResult, QList<QByteArray>> readPieces(int count, int batch) override;
    FileResult write(const QByteArray& data) override;
    QString fileName() override;
    QString fileType() override;
    void setFileType(const QString& type) override;
    void setFileInitiator(qint64 initiator) override;
    bool isOpen() override;
    FileOpenMode openMode() override;

private:
    // The members a failed write or read puts back.
    struct Position {
        qint64 fileId = 0;
        qint64 startBlock = 0;
        qint64 currentBlock = 0;
        qint64 nextBlock = 0;
        qint32 bufferOffset = 0;
        QByteArray buffer;
        bool bufferStored = false;
        qint64 readPos = 0;
        qint64 writePos = 0;
        qint64 size = 0;
        // Only the length: the bytes are appended to, and a store keeps them in pendingUndo_.
        int pendingSize = 0;
        qint64 reservedNext = 0;
    };

    // Runs work on the container's thread and waits for it; failure when the container is gone.
    template <typename Result, typename Work>
    Result onContainer(Result failure, Work&& work);

    // All of these run on the container's thread.
    FileResult openInCoreThread(CryptoContainer& container, FileOpenMode mode);
    FileResult openForReadInCoreThread(CryptoContainer& container);
    FileResult openForWriteInCoreThread(CryptoContainer& container);
    std::pair<FileResult, QByteArray> readBlocksInternal(CryptoContainer& container, qint64 count);
    std::pair<FileResult, QList<QByteArray>> readPiecesInternal(CryptoContainer& container,
                                                                qint64 most);
    // Makes the block at the read position the one held in memory; false when it cannot be read.
    bool fetchBlockInternal(CryptoContainer& container);
    // Forgets the blocks read ahead.
    void dropRun();
    FileResult writeBlocksInternal(CryptoContainer& container, const QByteArray& data);
    FileResult flushDataInternal(CryptoContainer& container);
    bool updateChainInternal(CryptoContainer& container, qint64 newBlock);
    // Stores the full blocks held in memory, each once with its final next-block id, keeping
    // the last one back (its successor is not known yet) unless `final`, which also stores the
    // partial block in the buffer and ends the chain. Runs inside the caller's transaction.
    FileResult storePendingInternal(CryptoContainer& container, bool final);
    bool hasPendingInternal() const;
    // After a batch was stored: the held blocks move into the stored batch's memory.
    void reuseStoredBatch();
    // Whether a write of that many bytes only fills memory: it extends the unstored tail of
    // the file and stores no batch. Such a write needs neither the database nor its thread.
    bool keepsInMemory(qint64 bytes) const;
    FileResult seekInCoreThread(CryptoContainer& container, qint64 position);
    FileResult closeInCoreThread(CryptoContainer& container);
    // Stores the buffer and records the size; the failure of either is the result.
    FileResult finishWritingInternal(CryptoContainer& container);

    Position savePosition() const;
    void restorePosition(const Position& position);
    void resetPosition();

    QString fileName_;
    FileOpenMode openMode_ = FileOpenMode::Read;
    qint64 size_ = 0;
    qint64 readPos_ = 0;
    qint64 writePos_ = 0;
    std::weak_ptr<CoreApi::CryptoContainer> container_;
    qint64 fileId_ = 0;
    qint64 startBlock_ = 0;
    qint64 currentBlock_ = 0;
    qint64 nextBlock_ = 0;
    qint32 bufferOffset_ = 0;
    QByteArray buffer_;
    // Reading: the blocks read under the statement that fetched the one the stream needed
    // (runCount_ of them, the next to hand out at runNext_; the slots after keep their memory
    // for the next run), and the container's change count when they were read: a write or a
    // removal anywhere on the connection since makes them stale.
    std::vector<FileChainBlock> run_;
    size_t runNext_ = 0;
    size_t runCount_ = 0;
    qint64 runChanges_ = -1;
    bool bufferStored_ = false;
    // Appended full blocks not yet stored (a whole number of blocks, at most one batch), and
    // the id the first of them must take: the last stored block already names it as its next.
    QByteArray pendingBlocks_;
    qint64 reservedNext_ = 0;
    // The held blocks as they were before the first store of the running write, so that a
    // failed write can put them back without copying them up front.
    QByteArray pendingUndo_;
    QString fileType_;
    qint64 fileInitiator_ = 0;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
};

}  // namespace CoreApi
