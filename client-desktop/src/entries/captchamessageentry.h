#pragma once

#include <QUrl>

#include "entries/messageentry.h"

// A captcha the service asks the user to solve; its image is read on first use.
class CaptchaMessageEntry : public MessageEntry {
public:
    explicit CaptchaMessageEntry(qint64 id);

    QString displayText(TextFormatOptions options) const override;
    QString textForReply() override { return displayText({}); }
    QVariantMap getContent() override;

    // Starts the load of a ghost; empty until the image is known, and for an address that is
    // neither https nor one of the application's own images.
    QUrl imageUrl();
    // True when the text changed.
    bool updateImageUrl(const CoreApi::StringResult& result);

private:
    QString imageUrlText_;
};
