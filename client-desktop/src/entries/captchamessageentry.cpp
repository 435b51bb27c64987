/*
 * Keeps the captcha's image address as plain text and checks it each time it is read: imageUrl
 * gives a URL for the schemes https and image, and getContent falls back to the base class's text
 * when it gets none.
 */
#include "entries/captchamessageentry.h"

#include <QCoreApplication>

CaptchaMessageEntry::CaptchaMessageEntry(qint64 id) : MessageEntry(Captcha, id) {}

QString CaptchaMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Captcha");
}

QVariantMap CaptchaMessageEntry::getContent() {
    const QUrl url = imageUrl();
    QVariantMap content{{QStringLiteral("imageUrl"), url}};
    const bool shown = !url.isEmpty();
    // The base class is named outright, since a plain displayText would give this class's
    // "Captcha".
    content.insert(QStringLiteral("text"), shown ? text() : MessageEntry::displayText({}));
    content.insert(QStringLiteral("textPreview"),
                   shown ? textPreview() : MessageEntry::displayText({}));
    return content;
}

QUrl CaptchaMessageEntry::imageUrl() {
    load();
    const QUrl url(imageUrlText_, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("image")) {
        return {};
    }
    return url;
}

bool CaptchaMessageEntry::updateImageUrl(const CoreApi::StringResult& result) {
    // A failed result counts as an empty address and so clears an earlier one.
    const QString text = result.result == 0 ? result.value : QString();
    if (text == imageUrlText_) {
        return false;
    }
    imageUrlText_ = text;
    return true;
}
