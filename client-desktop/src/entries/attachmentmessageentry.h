#pragma once

#include <QUrl>

#include "entries/messageentry.h"

// A message carrying a file: its place in the container, its transfer state and progress, and
// a thumbnail. Image and voice entries build on it.
class AttachmentMessageEntry : public MessageEntry {
public:
    explicit AttachmentMessageEntry(qint64 id);

    // Thumbnails up to this size stay in the entry; larger ones are read when shown.
    static constexpr int kMaxKeptThumbnail = 8192;

    void setData(const GhostDataType& data) override;
    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return getFileName(); }
    QVariantMap getContent() override;
    QByteArray thumbnail() const override { return thumbnail_; }
    bool hasAttachment() const override { return true; }
    // Only a file that is there.
    bool isForwardable() const override { return contentState_ == ContentAvailable; }

    virtual ContentState getState();
    // A running export of the whole file outranks the state the core reports.
    virtual void setAttachmentData(const AttachmentData& data);

    // Each getter starts the load of a ghost first.
    QString getFileName();
    QString getFilePath();
    qint64 getFileSize();
    double getFileProgress();
    QUrl thumbnailUrl();

    // Those returning bool report a change.
    bool updateFilePath(const CoreApi::StringResult& result);
    void updateFileSize(const CoreApi::Int64Result& result);
    bool updateState(ContentState state);
    bool updateState(const CoreApi::MessageContentStateResult& result);
    void updateProgress(double progress) { fileProgress_ = progress; }
    void updateProgressPercents(int percent) { updateProgress(percent / 100.0); }
    void updateProgressPercents(const CoreApi::Int64Result& result);
    bool updateThumbnail(const CoreApi::ByteArrayResult& result);
    // The thumbnail read through its URL is not a picture: the URL is no longer given out, for
    // this run. False when there was none to refuse.
    bool refuseThumbnail();

    // The states in which the file is in the container.
    static bool hasLocalFile(ContentState state);

protected:
    AttachmentMessageEntry(Type type, qint64 id);
    virtual void contentStateChangedEvent() {}

private:
    QString fileName_;
    QString filePath_;
    qint64 fileSize_ = 0;
    ContentState contentState_ = ContentAbsent;
    double fileProgress_ = 0;
    QUrl thumbnailUrl_;
    QByteArray thumbnail_;
};
