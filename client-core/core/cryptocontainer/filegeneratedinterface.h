#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <utility>

namespace CoreApi {

enum class FileOpenMode : int {
    Read = 0,
    Write = 1,
};

// Result codes of the container's file operations and file streams.
enum class FileResult : int {
    Ok = 0,
    FileNotExist = 1,
    CreateDirError = 2,
    EndOfFile = 3,
    FileNotOpened = 4,
    FileBusy = 5,
    PathIsDirectory = 6,
    UnknownError = 7,
};

struct FileInt64Result {
    FileResult result = FileResult::Ok;
    qint64 value = 0;
};

struct FileStringResult {
    FileResult result = FileResult::Ok;
    QString value;
};

// A byte stream over one file of the encrypted container.
class FileGeneratedInterface {
public:
    virtual ~FileGeneratedInterface() = default;

    virtual FileResult open(FileOpenMode mode) = 0;
    virtual FileResult openForWriteWithUniqueName() = 0;
    // Closing a written file stores what is still buffered; a failure to do so is reported.
    virtual FileResult close() = 0;
    virtual FileResult seek(qint64 position) = 0;
    virtual std::pair<FileResult, qint64> pos() = 0;
    virtual bool atEnd() = 0;
    virtual std::pair<FileResult, qint64> size() = 0;
    virtual std::pair<FileResult, QByteArray> read(int count) = 0;
    // The next bytes as pieces that follow each other in the file; the result is that of read.
    // A stream whose every read waits for another thread may hand out up to `batch` bytes for
    // one such wait, each piece as it keeps it (no copy into one buffer); the default is one
    // read of `count` bytes.
    virtual std::pair<FileResult, QList<QByteArray>> readPieces(int count, int batch) {
        Q_UNUSED(batch)
        std::pair<FileResult, QByteArray> piece = read(count);
        QList<QByteArray> pieces;
        if (piece.first == FileResult::Ok) {
            pieces.append(std::move(piece.second));
        }
        return {piece.first, pieces};
    }
    virtual FileResult write(const QByteArray& data) = 0;
    virtual QString fileName() = 0;
    virtual QString fileType() = 0;
    virtual void setFileType(const QString& type) = 0;
    virtual void setFileInitiator(qint64 initiator) = 0;
    virtual bool isOpen() = 0;
    virtual FileOpenMode openMode() = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::FileInt64Result)
Q_DECLARE_METATYPE(CoreApi::FileStringResult)
