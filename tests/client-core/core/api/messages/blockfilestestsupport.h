/*
 * Gives tests of splitting files into blocks and joining them again their file systems, input
 * bytes and message records. RecordingFileSystem wraps a container and hands out streams that
 * share one StreamLog, while MemoryFileSystem keeps written files in a hash and
 * StreamingFileSystem generates what is read and keeps a digest of what is written. makeUpload
 * builds the sending side's record; once the block files exist in its blockDir, receive copies
 * them to a download directory and builds the matching record for the other side. The free
 * functions work through the common file system interface or on local directories.
 */
#pragma once

// Block-file tests: the real container behind a file system that records what passes through
// its file streams and can fail or act at a chosen read or write, and uploads made from real
// device certificates.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>
#include <cstring>
#include <functional>
#include <memory>

#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/stringutils.h"
#include "messagetestsupport.h"

namespace blocktest {

// What the streams of a RecordingFileSystem did, shared with the test. Streams run on the task's
// thread; the test reads after the task has answered.
struct StreamLog {
    // Guards the fields below. The functions of this struct lock it themselves, and it is not
    // recursive, so they must not be called while it is held. Code that sets the public fields
    // directly gets no locking and should do so before the streams start.
    QMutex mutex;
    // Bytes given by every successful read, and taken by every write, in order.
    QList<int> reads;
    // The length of a list doubles as the number of the next operation: with two entries, the
    // coming write is number 2.
    QList<int> writes;
    // 0-based number of the read or write that fails; -1 for none.
    int failRead = -1;
    // A failed operation is not added to its list, so the number stays the same and later ones
    // fail too. With failWrite = 2, writes 0 and 1 succeed and each write after them fails until
    // the field changes or clear() is called.
    int failWrite = -1;
    // Called after every successful read or write with its 0-based number.
    std::function<void(int)> afterRead;
    std::function<void(int)> afterWrite;

    // Numbering starts again at 0 and failures and callbacks are disarmed, so set those after
    // calling this.
    void clear() {
        QMutexLocker locker(&mutex);
        reads.clear();
        writes.clear();
        failRead = -1;
        failWrite = -1;
        afterRead = nullptr;
        afterWrite = nullptr;
    }
    // Returns a copy taken under the lock, so the caller's list does not change while a stream
    // goes on reading.
    QList<int> readSizes() {
        QMutexLocker locker(&mutex);
        return reads;
    }
    QList<int> writeSizes() {
        QMutexLocker locker(&mutex);
        return writes;
    }
};

class RecordingFile : public CoreApi::FileGeneratedInterface {
public:
    RecordingFile(std::unique_ptr<CoreApi::FileGeneratedInterface> file,
                  std::shared_ptr<StreamLog> log)
        : file_(std::move(file)), log_(std::move(log)) {}

    // Opening, seeking, closing and the queries go straight to the wrapped file; only read and
    // write are numbered and can be made to fail.
    CoreApi::FileResult open(CoreApi::FileOpenMode mode) override { return file_->open(mode); }
    CoreApi::FileResult openForWriteWithUniqueName() override {
        return file_->openForWriteWithUniqueName();
    }
    CoreApi::FileResult close() override { return file_->close(); }
    CoreApi::FileResult seek(qint64 position) override { return file_->seek(position); }
    std::pair<CoreApi::FileResult, qint64> pos() override { return file_->pos(); }
    bool atEnd() override { return file_->atEnd(); }
    std::pair<CoreApi::FileResult, qint64> size() override { return file_->size(); }
    // Picks the number, reads from the wrapped file, then records the size and calls the callback.
    // The numbers belong to the shared log, so they run on from one stream to the next. The lock
    // is not held across the real read, so numbering relies on reads coming one after another.
    std::pair<CoreApi::FileResult, QByteArray> read(int count) override {
        int number = 0;
        {
            QMutexLocker locker(&log_->mutex);
            number = log_->reads.size();
            // The chosen failure returns before the wrapped file is touched, so its position does
            // not move.
            if (number == log_->failRead) {
                return {CoreApi::FileResult::UnknownError, QByteArray()};
            }
        }
        auto result = file_->read(count);
        // Errors and the end of the file are passed on without being recorded, so they use up no
        // number and trigger no callback.
        if (result.first != CoreApi::FileResult::Ok) {
            return result;
        }
        std::function<void(int)> after;
        {
            QMutexLocker locker(&log_->mutex);
            // Records the bytes really given, which may be fewer than count at the end of a file.
            log_->reads.append(result.second.size());
            // The callback is copied under the lock and called after its release, so that it can
            // use readSizes() or clear() without a deadlock, and stays alive even if clear()
            // resets the field.
            after = log_->afterRead;
        }
        // Runs on the stream's thread before the caller sees the data, so a test can act exactly
        // between two reads.
        if (after) {
            after(number);
        }
        return result;
    }
    // Same steps as read, with a count of its own: reads do not advance the number of the next
    // write.
    CoreApi::FileResult write(const QByteArray& data) override {
        int number = 0;
        {
            QMutexLocker locker(&log_->mutex);
            number = log_->writes.size();
            // Nothing of the data reaches the wrapped file in this case.
            if (number == log_->failWrite) {
                return CoreApi::FileResult::UnknownError;
            }
        }
        const CoreApi::FileResult result = file_->write(data);
        if (result != CoreApi::FileResult::Ok) {
            return result;
        }
        std::function<void(int)> after;
        {
            QMutexLocker locker(&log_->mutex);
            log_->writes.append(data.size());
            after = log_->afterWrite;
        }
        if (after) {
            after(number);
        }
        return result;
    }
    QString fileName() override { return file_->fileName(); }
    QString fileType() override { return file_->fileType(); }
    void setFileType(const QString& type) override { file_->setFileType(type); }
    void setFileInitiator(qint64 initiator) override { file_->setFileInitiator(initiator); }
    bool isOpen() override { return file_->isOpen(); }
    CoreApi::FileOpenMode openMode() override { return file_->openMode(); }

private:
    std::unique_ptr<CoreApi::FileGeneratedInterface> file_;
    // Shared with the file system and the test, so the log stays valid whichever of them goes
    // first.
    std::shared_ptr<StreamLog> log_;
};

// The container's file system with recording streams. Lives on the container's thread.
class RecordingFileSystem : public CoreApi::FileSystemInterface {
public:
    explicit RecordingFileSystem(std::shared_ptr<CoreApi::CryptoContainer> container)
        : CoreApi::FileSystemInterface(false), c_(std::move(container)) {}

    // Streams take a copy of this pointer when they are created, so putting another log here
    // affects later streams only. Use clear() to reset the log for all of them.
    std::shared_ptr<StreamLog> log = std::make_shared<StreamLog>();

    std::unique_ptr<CoreApi::FileGeneratedInterface> getFileDescriptor(
        const QString& path) override {
        return std::make_unique<RecordingFile>(c_->getFileDescriptor(path), log);
    }
    // From here on the calls are plain forwards to the container; they leave no trace in the log
    // and cannot be made to fail through it.
    CoreApi::FileInfo getFileInfo(const QString& filePath) override {
        return c_->getFileInfo(filePath);
    }
    QList<CoreApi::FileInfo> getFileInfos(const QString& dirPath, bool showHidden) override {
        return c_->getFileInfos(dirPath, showHidden);
    }
    QList<CoreApi::FileInfo> getFileInfosV2(const QString& dirPath) override {
        return c_->getFileInfosV2(dirPath);
    }
    bool createDirectory(const QString& dirPath) override { return c_->createDirectory(dirPath); }
    bool pathExist(const QString& dirPath) override { return c_->pathExist(dirPath); }
    bool removeDirectory(const QString& dirPath, bool force) override {
        return c_->removeDirectory(dirPath, force);
    }
    bool removeFile(const QString& filePath) override { return c_->removeFile(filePath); }
    bool fileExist(const QString& filePath) override { return c_->fileExist(filePath); }
    bool makeHardLink(const QString& source, const QString& target) override {
        return c_->makeHardLink(source, target);
    }
    bool isOpen() override { return c_->isOpen(); }
    bool moveFile(const QString& source, const QString& target) override {
        return c_->moveFile(source, target);
    }
    bool moveDirectory(const QString& source, const QString& target) override {
        return c_->moveDirectory(source, target);
    }
    CoreApi::FileInt64Result getFileSize(const QString& filePath) override {
        return c_->getFileSize(filePath);
    }
    CoreApi::FileStringResult getFileType(const QString& filePath) override {
        return c_->getFileType(filePath);
    }
    bool setThumbnail(const QString& filePath, const QByteArray& thumbnail) override {
        return c_->setThumbnail(filePath, thumbnail);
    }
    QByteArray getThumbnail(const QString& filePath) override { return c_->getThumbnail(filePath); }
    qlonglong getThumbnailId(const QString& filePath) override {
        return c_->getThumbnailId(filePath);
    }
    bool setThumbnailForFileWithExistingThumbnailId(const QString& filePath,
                                                    qlonglong thumbnailId) override {
        return c_->setThumbnailForFileWithExistingThumbnailId(filePath, thumbnailId);
    }
    qlonglong createNewThumbnailAndReturnId(const QByteArray& thumbnail) override {
        return c_->createNewThumbnailAndReturnId(thumbnail);
    }
    bool incrementRefCountOfThumbnail(qlonglong thumbnailId) override {
        return c_->incrementRefCountOfThumbnail(thumbnailId);
    }
    bool decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong thumbnailId) override {
        return c_->decrementRefCountOfThumbnailAndDeleteIfNeed(thumbnailId);
    }
    CoreApi::FileStringResult getExtAttributes(const QString& filePath,
                                               const QString& attribute) override {
        return c_->getExtAttributes(filePath, attribute);
    }
    bool setExtAttributes(const QString& filePath, const QString& attribute,
                          const QString& value) override {
        return c_->setExtAttributes(filePath, attribute, value);
    }

private:
    std::shared_ptr<CoreApi::CryptoContainer> c_;
};

// Files and directories in memory, for loops of thousands of joins whose subject is the reading
// of block files rather than the container. Used from one thread.
class MemoryFileSystem : public CoreApi::FileSystemInterface {
public:
    // The directories of a new container.
    MemoryFileSystem() : CoreApi::FileSystemInterface(false) {
        // The root has to be present from the start, because createDirectory accepts a path only
        // when its parent is already known.
        dirs_ << QStringLiteral("/") << QStringLiteral("/.chats");
    }

    // Contents by cleaned path. A test that looks in here directly must use the cleaned form:
    // "/a/b" is found, "/a//b" is not.
    QHash<QString, QByteArray> files;

    std::unique_ptr<CoreApi::FileGeneratedInterface> getFileDescriptor(
        const QString& path) override {
        // Creating the stream does not create the file; open() does. The stream keeps a plain
        // pointer to this object, which must therefore outlive it.
        return std::make_unique<File>(this, QDir::cleanPath(path));
    }
    // This and the other one-line answers below that give an empty value, 0 or false are fixed
    // replies; they do not look at the stored files.
    CoreApi::FileInfo getFileInfo(const QString&) override { return {}; }
    QList<CoreApi::FileInfo> getFileInfos(const QString&, bool) override { return {}; }
    QList<CoreApi::FileInfo> getFileInfosV2(const QString&) override { return {}; }
    bool createDirectory(const QString& dirPath) override {
        const QString path = QDir::cleanPath(dirPath);
        // The parent is worked out from the text of the path, without touching the disk.
        // "/.chats/7/in" is refused until "/.chats/7" has been created, so nested directories need
        // one call per level.
        if (!dirs_.contains(QFileInfo(path).path())) {
            return false;
        }
        // Creating a directory that exists already succeeds and changes nothing.
        dirs_.insert(path);
        return true;
    }
    bool pathExist(const QString& dirPath) override {
        return dirs_.contains(QDir::cleanPath(dirPath));
    }
    bool removeDirectory(const QString&, bool) override { return false; }
    bool removeFile(const QString& filePath) override {
        // QHash::remove returns the number of entries removed, so removing a missing file gives
        // false.
        return files.remove(QDir::cleanPath(filePath)) > 0;
    }
    bool fileExist(const QString& filePath) override {
        return files.contains(QDir::cleanPath(filePath));
    }
    bool makeHardLink(const QString&, const QString&) override { return false; }
    bool isOpen() override { return true; }
    bool moveFile(const QString&, const QString&) override { return false; }
    bool moveDirectory(const QString&, const QString&) override { return false; }
    CoreApi::FileInt64Result getFileSize(const QString&) override { return {}; }
    CoreApi::FileStringResult getFileType(const QString&) override { return {}; }
    bool setThumbnail(const QString&, const QByteArray&) override { return false; }
    QByteArray getThumbnail(const QString&) override { return {}; }
    qlonglong getThumbnailId(const QString&) override { return 0; }
    bool setThumbnailForFileWithExistingThumbnailId(const QString&, qlonglong) override {
        return false;
    }
    qlonglong createNewThumbnailAndReturnId(const QByteArray&) override { return 0; }
    bool incrementRefCountOfThumbnail(qlonglong) override { return false; }
    bool decrementRefCountOfThumbnailAndDeleteIfNeed(qlonglong) override { return false; }
    CoreApi::FileStringResult getExtAttributes(const QString&, const QString&) override {
        return {};
    }
    bool setExtAttributes(const QString&, const QString&, const QString&) override { return false; }

private:
    // Writing only, which is all a join does.
    class File : public CoreApi::FileGeneratedInterface {
    public:
        File(MemoryFileSystem* owner, const QString& path) : owner_(owner), path_(path) {}
        CoreApi::FileResult open(CoreApi::FileOpenMode mode) override {
            // Other modes are refused, and so is a file whose directory has not been created.
            if (mode != CoreApi::FileOpenMode::Write ||
                !owner_->dirs_.contains(QFileInfo(path_).path())) {
                return CoreApi::FileResult::UnknownError;
            }
            // Replaces earlier contents, as truncation would. The entry exists from this point, so
            // fileExist() is true before the first write and before close().
            owner_->files.insert(path_, QByteArray(""));
            open_ = true;
            return CoreApi::FileResult::Ok;
        }
        CoreApi::FileResult openForWriteWithUniqueName() override {
            // Tries names until one is free, and path_ keeps the result, so the caller learns the
            // final name from fileName(). As open() registers the name at once, the next stream
            // with the same wish moves on to another.
            while (owner_->files.contains(path_)) {
                path_ = stringutils::nextSuitableNameForFile(path_);
            }
            return open(CoreApi::FileOpenMode::Write);
        }
        CoreApi::FileResult close() override {
            // Closing twice reports FileNotOpened the second time; the bytes written stay in the
            // owner's hash.
            const bool wasOpen = open_;
            open_ = false;
            return wasOpen ? CoreApi::FileResult::Ok : CoreApi::FileResult::FileNotOpened;
        }
        CoreApi::FileResult seek(qint64) override { return CoreApi::FileResult::UnknownError; }
        // Writes append and seeking is refused, so the position is the current size.
        std::pair<CoreApi::FileResult, qint64> pos() override { return size(); }
        bool atEnd() override { return true; }
        std::pair<CoreApi::FileResult, qint64> size() override {
            return {CoreApi::FileResult::Ok, owner_->files.value(path_).size()};
        }
        std::pair<CoreApi::FileResult, QByteArray> read(int) override {
            return {CoreApi::FileResult::UnknownError, QByteArray()};
        }
        CoreApi::FileResult write(const QByteArray& data) override {
            if (!open_) {
                return CoreApi::FileResult::FileNotOpened;
            }
            // The entry is looked up for each write. If the file was removed while open, this
            // creates it again with only the bytes written since.
            owner_->files[path_] += data;
            return CoreApi::FileResult::Ok;
        }
        QString fileName() override { return path_; }
        QString fileType() override { return QString(); }
        void setFileType(const QString&) override {}
        void setFileInitiator(qint64) override {}
        bool isOpen() override { return open_; }
        CoreApi::FileOpenMode openMode() override { return CoreApi::FileOpenMode::Write; }

    private:
        MemoryFileSystem* owner_;
        QString path_;
        bool open_ = false;
    };

    // Cleaned paths of the known directories. Nothing here removes an entry, as removeDirectory
    // refuses.
    QSet<QString> dirs_;
};

// Bytes of an endless deterministic stream, from any offset: byte i is byte i % 8 of a mix of
// i / 8, so that a piece needs nothing of the bytes before it.
inline void streamBytes(quint64 offset, char* out, qint64 size) {
    // Handles up to eight bytes per turn, one mixed word at a time. For offset 13 and size 10 the
    // first turn is in word 1 with skip 5 and take 3, the second in word 2 with skip 0 and take 7.
    for (qint64 i = 0; i < size;) {
        const quint64 position = offset + quint64(i);
        // Unsigned arithmetic wraps by definition, so the mix gives the same word for a position
        // each time, however the reads are cut up.
        quint64 word = position / 8 + 0x9e3779b97f4a7c15ULL;
        word = (word ^ (word >> 30)) * 0xbf58476d1ce4e5b9ULL;
        word = (word ^ (word >> 27)) * 0x94d049bb133111ebULL;
        word ^= word >> 31;
        const int skip = int(position % 8);
        const int take = int(qMin<qint64>(8 - skip, size - i));
        // Copies bytes in the machine's own order, so a digest of the stream can be compared only
        // between machines with the same byte order.
        std::memcpy(out + i, reinterpret_cast<const char*>(&word) + skip, size_t(take));
        i += take;
    }
}

// Files too large to hold, for round trips of hundreds of megabytes: sources are generated by
// streamBytes as they are read, and written files are kept only as their size and SHA-256.
// Directories as in MemoryFileSystem. Its streams are used from the task's thread.
class StreamingFileSystem : public MemoryFileSystem {
public:
    // What is left of a written file; the bytes themselves are not kept.
    struct Written {
        qint64 size = 0;
        QByteArray sha256;
    };

    // Registers a length and nothing else. Content depends on the offset alone, so two files of
    // the same size are identical and a shorter one is the beginning of a longer one.
    void addStreamedFile(const QString& path, qint64 size) {
        QMutexLocker locker(&mutex_);
        streamed_.insert(QDir::cleanPath(path), size);
    }
    // The size and digest of a written file once it was closed; empty when there is none.
    Written written(const QString& path) {
        QMutexLocker locker(&mutex_);
        // A missing file gives size 0 and an empty digest. A file written with no bytes also has
        // size 0 but a full digest, so look at sha256 to tell them apart.
        return written_.value(QDir::cleanPath(path));
    }

    std::unique_ptr<CoreApi::FileGeneratedInterface> getFileDescriptor(
        const QString& path) override {
        return std::make_unique<File>(this, QDir::cleanPath(path));
    }
    bool removeFile(const QString& filePath) override {
        QMutexLocker locker(&mutex_);
        // Applies to written files only; a streamed source stays registered and the answer for it
        // is false.
        return written_.remove(QDir::cleanPath(filePath)) > 0;
    }
    bool fileExist(const QString& filePath) override {
        QMutexLocker locker(&mutex_);
        const QString path = QDir::cleanPath(filePath);
        return written_.contains(path) || streamed_.contains(path);
    }

private:
    class File : public CoreApi::FileGeneratedInterface {
    public:
        File(StreamingFileSystem* owner, const QString& path) : owner_(owner), path_(path) {}
        CoreApi::FileResult open(CoreApi::FileOpenMode mode) override {
            // Set before the checks, so a refused open() has already changed the mode and the
            // position.
            mode_ = mode;
            position_ = 0;
            if (mode == CoreApi::FileOpenMode::Read) {
                // The lock covers the owner's maps; the stream's own fields have none and belong
                // to the thread that uses the stream.
                QMutexLocker locker(&owner_->mutex_);
                if (!owner_->streamed_.contains(path_)) {
                    return CoreApi::FileResult::FileNotExist;
                }
                size_ = owner_->streamed_.value(path_);
            } else {
                size_ = 0;
                // Each opening for writing starts a new digest. Unlike in MemoryFileSystem, the
                // parent directory is not checked here.
                hash_ = std::make_unique<nuvaro::ossl::Sha256>();
            }
            open_ = true;
            return CoreApi::FileResult::Ok;
        }
        CoreApi::FileResult openForWriteWithUniqueName() override {
            // fileExist() takes the owner's mutex itself, so this loop must run without holding
            // it. A name counts as taken only once its file has been closed.
            while (owner_->fileExist(path_)) {
                path_ = stringutils::nextSuitableNameForFile(path_);
            }
            return open(CoreApi::FileOpenMode::Write);
        }
        CoreApi::FileResult close() override {
            if (!open_) {
                return CoreApi::FileResult::FileNotOpened;
            }
            // Cleared first, so the stream is closed even when the digest cannot be finished.
            open_ = false;
            if (mode_ == CoreApi::FileOpenMode::Write) {
                Written file;
                file.size = size_;
                // The buffer is left uninitialized because result() fills it; it is stored only if
                // that succeeds.
                file.sha256 = QByteArray(nuvaro::ossl::Sha256::kSize, Qt::Uninitialized);
                if (!hash_->result(reinterpret_cast<unsigned char*>(file.sha256.data()))) {
                    return CoreApi::FileResult::UnknownError;
                }
                QMutexLocker locker(&owner_->mutex_);
                // The file becomes visible to written() and fileExist() here, not at open(), and
                // replaces an earlier file of the same name.
                owner_->written_.insert(path_, file);
            }
            return CoreApi::FileResult::Ok;
        }
        CoreApi::FileResult seek(qint64) override { return CoreApi::FileResult::UnknownError; }
        std::pair<CoreApi::FileResult, qint64> pos() override {
            return {CoreApi::FileResult::Ok, position_};
        }
        // Also true throughout writing, where the position follows the size.
        bool atEnd() override { return position_ == size_; }
        std::pair<CoreApi::FileResult, qint64> size() override {
            return {CoreApi::FileResult::Ok, size_};
        }
        std::pair<CoreApi::FileResult, QByteArray> read(int count) override {
            if (!open_ || mode_ != CoreApi::FileOpenMode::Read) {
                return {CoreApi::FileResult::FileNotOpened, QByteArray()};
            }
            // The end is reported by a read of its own, after the last one that gave data. A file
            // of 10 bytes read by 4 gives 4, 4 and 2 bytes, then EndOfFile.
            if (position_ == size_) {
                return {CoreApi::FileResult::EndOfFile, QByteArray()};
            }
            // The length is limited to what remains, and streamBytes fills the whole buffer, so no
            // uninitialized byte gets out.
            QByteArray out(int(qMin<qint64>(count, size_ - position_)), Qt::Uninitialized);
            streamBytes(quint64(position_), out.data(), out.size());
            position_ += out.size();
            return {CoreApi::FileResult::Ok, out};
        }
        CoreApi::FileResult write(const QByteArray& data) override {
            if (!open_ || mode_ != CoreApi::FileOpenMode::Write) {
                return CoreApi::FileResult::FileNotOpened;
            }
            // The data goes into the digest and is then let go, so memory use does not grow with
            // the size of the file.
            hash_->addData(data.constData(), size_t(data.size()));
            size_ += data.size();
            position_ = size_;
            return CoreApi::FileResult::Ok;
        }
        QString fileName() override { return path_; }
        QString fileType() override { return QString(); }
        void setFileType(const QString&) override {}
        void setFileInitiator(qint64) override {}
        bool isOpen() override { return open_; }
        CoreApi::FileOpenMode openMode() override { return mode_; }

    private:
        StreamingFileSystem* owner_;
        QString path_;
        CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Read;
        bool open_ = false;
        // The registered length when reading, the number of bytes taken so far when writing.
        qint64 size_ = 0;
        qint64 position_ = 0;
        // Created by an opening for writing; read() and a close after reading do not use it.
        std::unique_ptr<nuvaro::ossl::Sha256> hash_;
    };

    // Guards the two maps below, which the test and the task's thread both use. The inherited
    // directories are outside it.
    QMutex mutex_;
    QHash<QString, qint64> streamed_;
    QHash<QString, Written> written_;
};

// Writes a file into the container from the container's thread.
inline bool putFile(CoreApi::FileSystemInterface& files, const QString& path,
                    const QByteArray& data) {
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
        return false;
    }
    // Empty data skips the write, leaving a file that was just opened and closed.
    const bool written = data.isEmpty() || file->write(data) == CoreApi::FileResult::Ok;
    // close() stands first so that it runs even after a failed write; the other way round, &&
    // would skip it.
    return file->close() == CoreApi::FileResult::Ok && written;
}

// A container file's bytes, read from the container's thread; null when it cannot be opened.
inline QByteArray containerBytes(CoreApi::FileSystemInterface& files, const QString& path) {
    auto file = files.getFileDescriptor(path);
    if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
        return QByteArray();
    }
    // Starts empty but not null, so that an empty file can be told from one that did not open.
    QByteArray out("");
    for (;;) {
        const auto chunk = file->read(1 << 20);
        // The end of the file and an error both end the loop, and the bytes gathered so far are
        // returned. Compare the length or the contents when a complete read matters.
        if (chunk.first != CoreApi::FileResult::Ok) {
            break;
        }
        out += chunk.second;
    }
    file->close();
    return out;
}

// Names of the files (not directories) in a container directory, sorted.
inline QStringList containerFileNames(CoreApi::FileSystemInterface& files, const QString& dir) {
    QStringList names;
    // Hidden entries are asked for too, so leftovers with a leading dot also show up in a test's
    // comparison.
    for (const CoreApi::FileInfo& info : files.getFileInfos(dir, true)) {
        if (!info.isFolder) {
            names << info.name;
        }
    }
    names.sort();
    return names;
}

// Names of the files in a local directory, sorted.
inline QStringList localFileNames(const QString& dir) {
    // Hidden files are not listed, in contrast to containerFileNames. A missing directory gives an
    // empty list.
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

// Deterministic bytes of the given length.
inline QByteArray pattern(int size, int seed = 1) {
    QByteArray out(size, Qt::Uninitialized);
    quint32 x = quint32(seed) * 2654435761u + 1;
    for (int i = 0; i < size; ++i) {
        // Each step needs the one before it, unlike in streamBytes, but with the same seed a
        // shorter pattern is still the beginning of a longer one.
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, because the low bits of such a generator repeat after a short cycle;
        // the lowest byte alone would do so within 256 steps.
        out[i] = char(x >> 24);
    }
    return out;
}

// An outgoing message from alice's device to the given receiver devices in local chat chatId.
inline std::shared_ptr<CoreApi::ApiV2::PendingUpload> makeUpload(
    const QList<messagetest::Device>& own, const QList<messagetest::Device>& receivers,
    const QString& blockDir, const QByteArray& mimeType, const QString& sourcePath = QString(),
    const QByteArray& fileName = QByteArray(), qint64 chatId = 7) {
    auto upload = std::make_shared<CoreApi::ApiV2::PendingUpload>();
    upload->attributes.mimeType = mimeType;
    upload->attributes.fileName = fileName;
    upload->attributes.senderDisplayName = "Alice";
    upload->attributes.data = "hello";
    upload->attributes.chatId = chatId;
    upload->destination.senderHash = messagetest::loginHash("alice");
    // One login hash stands for the receiving user, however many receiver devices are passed; the
    // devices enter through their certificates below.
    upload->destination.receivers = {messagetest::loginHash("bob")};
    // The sender's own devices are handed over as certificate objects, the receivers' as PEM text,
    // in the order of the lists given.
    for (const messagetest::Device& device : own) {
        upload->destination.ownCertificates << device.certificate;
    }
    QList<QByteArray> pems;
    for (const messagetest::Device& device : receivers) {
        pems << device.certificatePem;
    }
    upload->certificatesInfo.setCertificates(pems);
    // receive() later takes the block files from this directory, so each upload needs a directory
    // of its own.
    upload->blockDir = blockDir;
    upload->sourcePath = sourcePath;
    return upload;
}

// The download record of a split upload whose block files were copied into
// downloadsPath/<downloadId>, as the transfer layer hands it to the decryption task.
inline std::shared_ptr<CoreApi::ApiV2::FileForDeviceExInternal2> receive(
    const CoreApi::ApiV2::PendingUpload& upload, const QString& downloadsPath, quint64 downloadId,
    qint64 chatId = 31) {
    // The upload must have been split before this call: both the files in blockDir and the count
    // in upload.size are read here.
    const QString target = downloadsPath + QLatin1Char('/') + QString::number(downloadId);
    QDir().mkpath(target);
    for (const QString& name : localFileNames(upload.blockDir)) {
        // QFile::copy does not overwrite, so a block already in the target stays as it is. Use a
        // new downloadId for each reception that has to start from fresh copies.
        QFile::copy(upload.blockDir + QLatin1Char('/') + name, target + QLatin1Char('/') + name);
    }
    auto record = std::make_shared<CoreApi::ApiV2::FileForDeviceExInternal2>();
    record->downloadId = downloadId;
    record->serverChatId = 900;
    record->senderMessageId = 4242;
    record->chatId = chatId;
    // This count is narrowed to 16 bits, so 65537 blocks would be recorded as 1; the next line
    // passes the count on without that cast.
    record->dataBlockCount = quint16(upload.size.blocksCount);
    record->announcedBlockCount = upload.size.blocksCount;
    // Derived from the MIME type alone, not from whether the upload had a source file.
    record->hasBody = CoreApi::haveContent(QString::fromUtf8(upload.attributes.mimeType));
    return record;
}

}  // namespace blocktest
