#pragma once

#include <QUrl>

#include "entries/textmessageentry.h"

// A text message with the preview of a link in it: title, description and a small image.
class TextWithPreviewMessageEntry : public TextMessageEntry {
    Q_GADGET
public:
    explicit TextWithPreviewMessageEntry(qint64 id);

    void setData(const GhostDataType& data) override;
    // The preview's title, whatever the options.
    QString displayText(TextFormatOptions options) const override;
    QVariantMap getContent() override;
    QString commentsReferenceUrl() const override;
    // The preview image's bytes.
    QByteArray thumbnail() const override;

    // A failed read, or a preview whose link is not a web address, leaves no preview.
    void updatePreview(const CoreApi::MessagePreviewInfoResult& result);
    QUrl thumbnailUrl() const { return thumbnailUrl_; }
    const CoreApi::MessagePreviewInfo& previewInfo() const { return previewInfo_; }

private:
    CoreApi::MessagePreviewInfo previewInfo_;
    QUrl thumbnailUrl_;
};
