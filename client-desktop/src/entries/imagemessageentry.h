#pragma once

#include <QSize>

#include "entries/attachmentmessageentry.h"

// A picture with the resized copies the core keeps; the last resize is the one shown.
class ImageMessageEntry : public AttachmentMessageEntry {
public:
    explicit ImageMessageEntry(qint64 id);

    void setData(const GhostDataType& data) override;
    QString displayText(TextFormatOptions options) const override;
    QVariantMap getContent() override;
    // Available when the shown resize is, whatever the original's state.
    ContentState getState() override;
    void setAttachmentData(const AttachmentData& data) override;

    QUrl imageUrl();
    const QList<CoreApi::ResizeInfo>& resizes() const { return resizes_; }
    // The shown resize's index; -1, and a load started, while there are none.
    int resizePart();
    // Empty unless the shown resize is stored.
    QString resizePartPath();
    QSize size();

    // A failed read keeps the list.
    void updateImageResizes(const CoreApi::ImageMessageResizesResult& result);
    void updateImageUrl();
    // The shown copy is not a picture: its URL is no longer given out; another copy's is.
    // False when there was none to refuse.
    bool refuseImage();

protected:
    void contentStateChangedEvent() override { updateImageUrl(); }

private:
    QUrl imageUrl_;
    int resizePartIndex_ = -1;
    QList<CoreApi::ResizeInfo> resizes_;
};
