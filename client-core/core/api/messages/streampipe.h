#pragma once

#include <QAtomicInt>
#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/cryptocontainer/filegeneratedinterface.h"

class QObject;

namespace CoreApi {
namespace ApiV2 {

// Moves the reads or the writes of one open file stream onto a thread of its own, a bounded
// number of bytes ahead of the caller (reading) or behind it (writing), so that the cipher
// work of a split or a join and the storing of the container's batches overlap instead of
// taking turns. The stream belongs to the pipe from `start` until `finish` or the
// destructor returns; only then may the owner use it again (close, remove).
class StreamPipe {
public:
    enum class Direction { ReadAhead, WriteBehind };

    // A pipe over the open file, or none when it cannot help (the caller runs on the file
    // system's own thread) or no thread can be started: the caller then reads or writes itself.
    // Reading: chunks of `chunkSize` bytes (or the pieces a stream hands out for a quarter of
    // the queue, see FileGeneratedInterface::readPieces), at most `queuedBytes` of them read in
    // advance.
    // Writing: at most `queuedBytes` handed over and not yet written. Once `stop` is set (not
    // 0) the thread reads or writes nothing more, as the owner would not have either.
    static std::unique_ptr<StreamPipe> start(const QObject& fileSystem,
                                             FileGeneratedInterface& file, Direction direction,
                                             int chunkSize, int queuedBytes,
                                             const QAtomicInt& stop);
    // Writing behind into a sink of the caller's that needs no particular thread, such as a
    // file on the local disk; none when no thread can be started. The sink tells whether the
    // bytes were all written.
    using Sink = std::function<bool(const QByteArray&)>;
    static std::unique_ptr<StreamPipe> startWriter(Sink sink, int queuedBytes,
                                                   const QAtomicInt& stop);
    ~StreamPipe();

    StreamPipe(const StreamPipe&) = delete;
    StreamPipe& operator=(const StreamPipe&) = delete;

    // The next chunk as the stream's read gave it; after the first result other than Ok
    // (EndOfFile or a failure) that same result again. A stop ends the reads with a failure.
    std::pair<FileResult, QByteArray> read();

    // A buffer of `size` bytes for the next write, reused from an earlier one when possible.
    QByteArray takeBuffer(int size);
    // Queues the bytes; false once an earlier write failed or the stop came (nothing more is
    // written then).
    bool write(QByteArray bytes);
    // Waits until every queued write ran; whether all of them did, and succeeded.
    bool finish();

private:
    StreamPipe(FileGeneratedInterface* file, Sink sink, int chunkSize, int queuedBytes,
               const QAtomicInt& stop);
    static std::unique_ptr<StreamPipe> launch(std::unique_ptr<StreamPipe> pipe,
                                              Direction direction);

    void readLoop();
    void writeLoop();
    // Where a waiting side is woken again: half the queue.
    qint64 resumeBytes() const { return queuedLimit_ / 2; }

    // Reading: the stream read from; writing: where the bytes go.
    FileGeneratedInterface* file_;
    Sink sink_;
    const QAtomicInt& stop_;
    const int chunkSize_;
    const int queuedLimit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    std::vector<QByteArray> spare_;
    qint64 queuedBytes_ = 0;
    // Reading: the result that ended the reads; writing: a write failed.
    FileResult end_ = FileResult::Ok;
    bool ended_ = false;
    bool writing_ = false;
    bool stopping_ = false;
    // The owner waits for the end of the writes.
    bool flushing_ = false;
    // Who sleeps on `changed_`, so that the other side wakes it only when it can go on.
    bool ownerWaits_ = false;
    bool workerWaits_ = false;
    // The owner takes buffers back (takeBuffer): written ones are kept for it.
    bool buffersTaken_ = false;
    std::thread worker_;
};

}  // namespace ApiV2
}  // namespace CoreApi
