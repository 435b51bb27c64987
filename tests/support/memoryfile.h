#pragma once

// A file stream held in memory, read and written the way the container's file streams are: a
// read at the end reports EndOfFile, a read near the end returns what remains, and only a stream
// opened for writing takes writes; it counts as open from open() to close(). Shared by the tests
// and the fuzz targets.

#include "core/cryptocontainer/filegeneratedinterface.h"

class MemoryFile : public CoreApi::FileGeneratedInterface {
public:
    explicit MemoryFile(QByteArray data = QByteArray()) : data_(std::move(data)) {}

    const QByteArray& data() const { return data_; }

    CoreApi::FileResult open(CoreApi::FileOpenMode mode) override {
        mode_ = mode;
        position_ = 0;
        open_ = true;
        return CoreApi::FileResult::Ok;
    }
    CoreApi::FileResult openForWriteWithUniqueName() override {
        return CoreApi::FileResult::UnknownError;
    }
    CoreApi::FileResult close() override {
        open_ = false;
        return CoreApi::FileResult::Ok;
    }
    CoreApi::FileResult seek(qint64 position) override {
        position_ = qBound<qint64>(0, position, data_.size());
        return CoreApi::FileResult::Ok;
    }
    std::pair<CoreApi::FileResult, qint64> pos() override {
        return {CoreApi::FileResult::Ok, position_};
    }
    bool atEnd() override { return position_ == data_.size(); }
    std::pair<CoreApi::FileResult, qint64> size() override {
        return {CoreApi::FileResult::Ok, data_.size()};
    }
    std::pair<CoreApi::FileResult, QByteArray> read(int count) override {
        if (position_ == data_.size()) {
            return {CoreApi::FileResult::EndOfFile, QByteArray()};
        }
        const QByteArray chunk = data_.mid(int(position_), qMax(count, 0));
        position_ += chunk.size();
        return {CoreApi::FileResult::Ok, chunk};
    }
    CoreApi::FileResult write(const QByteArray& bytes) override {
        if (mode_ != CoreApi::FileOpenMode::Write) {
            return CoreApi::FileResult::UnknownError;
        }
        data_.replace(int(position_), bytes.size(), bytes);
        position_ += bytes.size();
        return CoreApi::FileResult::Ok;
    }
    QString fileName() override { return QStringLiteral("/.memory"); }
    QString fileType() override { return type_; }
    void setFileType(const QString& type) override { type_ = type; }
    void setFileInitiator(qint64) override {}
    bool isOpen() override { return open_; }
    CoreApi::FileOpenMode openMode() override { return mode_; }

private:
    QByteArray data_;
    QString type_;
    qint64 position_ = 0;
    bool open_ = false;
    CoreApi::FileOpenMode mode_ = CoreApi::FileOpenMode::Read;
};
