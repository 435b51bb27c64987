#include "core/api/messages/streampipe.h"

#include <QObject>
#include <QThread>
#include <system_error>

namespace CoreApi {
namespace ApiV2 {

StreamPipe::StreamPipe(FileGeneratedInterface* file, Sink sink, int chunkSize, int queuedBytes,
                       const QAtomicInt& stop)
    : file_(file),
      sink_(std::move(sink)),
      stop_(stop),
      chunkSize_(chunkSize),
      queuedLimit_(queuedBytes) {}

std::unique_ptr<StreamPipe> StreamPipe::start(const QObject& fileSystem,
                                              FileGeneratedInterface& file, Direction direction,
                                              int chunkSize, int queuedBytes,
                                              const QAtomicInt& stop) {
    // The stream's calls run on the file system's thread while the caller waits: from that
    // thread the pipe would wait for itself.
    if (fileSystem.thread() == QThread::currentThread()) {
        return nullptr;
    }
    FileGeneratedInterface* stream = &file;
    Sink sink = [stream](const QByteArray& bytes) {
        return stream->write(bytes) == FileResult::Ok;
    };
    return launch(std::unique_ptr<StreamPipe>(
                      new StreamPipe(stream, std::move(sink), chunkSize, queuedBytes, stop)),
                  direction);
}

std::unique_ptr<StreamPipe> StreamPipe::startWriter(Sink sink, int queuedBytes,
                                                    const QAtomicInt& stop) {
    return launch(
        std::unique_ptr<StreamPipe>(new StreamPipe(nullptr, std::move(sink), 0, queuedBytes, stop)),
        Direction::WriteBehind);
}

std::unique_ptr<StreamPipe> StreamPipe::launch(std::unique_ptr<StreamPipe> pipe,
                                               Direction direction) {
    StreamPipe* raw = pipe.get();
    try {
        if (direction == Direction::ReadAhead) {
            pipe->worker_ = std::thread([raw]() { raw->readLoop(); });
        } else {
            pipe->worker_ = std::thread([raw]() { raw->writeLoop(); });
        }
    } catch (const std::system_error&) {
        return nullptr;
    }
    return pipe;
}

StreamPipe::~StreamPipe() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    // A read or write under way ends first: the stream is not left in the middle of one.
    if (worker_.joinable()) {
        worker_.join();
    }
}

void StreamPipe::readLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A full queue is read ahead again only once half of it was taken, so that this thread
        // wakes once for a run of chunks rather than for every chunk.
        if (queuedBytes_ >= queuedLimit_) {
            workerWaits_ = true;
            changed_.wait(lock, [this]() { return stopping_ || queuedBytes_ <= resumeBytes(); });
            workerWaits_ = false;
        }
        if (stopping_) {
            return;
        }
        lock.unlock();
        // A quarter of the queue at a time: a stream that waits for another thread for every
        // read waits once for several chunks, and the owner still finds chunks queued meanwhile.
        std::pair<FileResult, QList<QByteArray>> pieces =
            stop_.loadRelaxed() != 0 ? std::make_pair(FileResult::UnknownError, QList<QByteArray>())
                                     : file_->readPieces(chunkSize_, queuedLimit_ / 4);
        lock.lock();
        if (pieces.first != FileResult::Ok) {
            end_ = pieces.first;
            ended_ = true;
            changed_.notify_all();
            return;
        }
        for (QByteArray& piece : pieces.second) {
            queuedBytes_ += piece.size();
            queue_.push_back(std::move(piece));
        }
        if (ownerWaits_) {
            changed_.notify_all();
        }
    }
}

std::pair<FileResult, QByteArray> StreamPipe::read() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty() && !ended_) {
        ownerWaits_ = true;
        changed_.wait(lock, [this]() { return !queue_.empty() || ended_; });
        ownerWaits_ = false;
    }
    if (queue_.empty()) {
        return {end_, QByteArray()};
    }
    QByteArray chunk = std::move(queue_.front());
    queue_.pop_front();
    queuedBytes_ -= chunk.size();
    if (workerWaits_ && queuedBytes_ <= resumeBytes()) {
        changed_.notify_all();
    }
    return {FileResult::Ok, chunk};
}

void StreamPipe::writeLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Once the queue ran empty, writing starts again when half of it is filled or the owner
        // waits for the end: this thread wakes once for a run of writes.
        if (queue_.empty()) {
            workerWaits_ = true;
            changed_.wait(lock, [this]() {
                return stopping_ ||
                       (!queue_.empty() && (flushing_ || queuedBytes_ >= resumeBytes()));
            });
            workerWaits_ = false;
        }
        // What is queued when the owner gives up is not written.
        if (stopping_) {
            return;
        }
        QByteArray bytes = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        lock.unlock();
        const bool written = stop_.loadRelaxed() == 0 && sink_(bytes);
        lock.lock();
        writing_ = false;
        queuedBytes_ -= bytes.size();
        if (!written) {
            ended_ = true;
            end_ = FileResult::UnknownError;
            queuedBytes_ = 0;
            queue_.clear();
            changed_.notify_all();
            continue;
        }
        if (buffersTaken_ && bytes.isDetached() &&
            qint64(spare_.size()) * bytes.capacity() < queuedLimit_) {
            // Reused only when the stream kept no reference to it, and only for an owner that
            // takes buffers back. As many as the queue holds are kept: a fresh buffer costs a
            // page fault for every page it is filled with.
            spare_.push_back(std::move(bytes));
        }
        if (ownerWaits_ && (queue_.empty() || queuedBytes_ <= resumeBytes())) {
            changed_.notify_all();
        }
    }
}

QByteArray StreamPipe::takeBuffer(int size) {
    QByteArray buffer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffersTaken_ = true;
        if (!spare_.empty()) {
            buffer = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    buffer.resize(size);
    return buffer;
}

bool StreamPipe::write(QByteArray bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A full queue takes more only once half of it was written: the owner, too, wakes once for
    // a run of writes.
    if (!ended_ && queuedBytes_ >= queuedLimit_) {
        ownerWaits_ = true;
        changed_.wait(lock, [this]() { return ended_ || queuedBytes_ <= resumeBytes(); });
        ownerWaits_ = false;
    }
    if (ended_) {
        return false;
    }
    queuedBytes_ += bytes.size();
    queue_.push_back(std::move(bytes));
    if (workerWaits_ && queuedBytes_ >= resumeBytes()) {
        changed_.notify_all();
    }
    return true;
}

bool StreamPipe::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    flushing_ = true;
    ownerWaits_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this]() { return ended_ || (queue_.empty() && !writing_); });
    ownerWaits_ = false;
    flushing_ = false;
    return !ended_;
}

}  // namespace ApiV2
}  // namespace CoreApi
