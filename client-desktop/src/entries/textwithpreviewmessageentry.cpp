#include "entries/textwithpreviewmessageentry.h"

#include <QDebug>

#include "client.h"
#include "services/uiserviceinterface.h"

namespace {

// Only web links become previews; anything else (a local file, an internal link) would be
// opened or fetched on the user's behalf.
bool isWebUrl(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace

TextWithPreviewMessageEntry::TextWithPreviewMessageEntry(qint64 id)
    : TextMessageEntry(TextWithPreview, id) {}

void TextWithPreviewMessageEntry::setData(const GhostDataType& data) {
    TextMessageEntry::setData(data);
    updatePreview(data.previewInfo);
}

QString TextWithPreviewMessageEntry::displayText(TextFormatOptions options) const {
    // The title comes from the sender and may hold line feeds; a one-line place would show
    // only what stands before the first.
    QString result = previewInfo_.title;
    if (options.testFlag(SingleLine)) {
        result.replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
    return result;
}

QVariantMap TextWithPreviewMessageEntry::getContent() {
    QVariantMap content = TextMessageEntry::getContent();
    content.insert(QStringLiteral("url"), previewInfo_.url);
    content.insert(QStringLiteral("title"), previewInfo_.title);
    content.insert(QStringLiteral("imageWidth"), int(previewInfo_.imageWidth));
    content.insert(QStringLiteral("imageHeight"), int(previewInfo_.imageHeight));
    content.insert(QStringLiteral("imageUrl"),
                   isWebUrl(previewInfo_.imageUrl) ? previewInfo_.imageUrl : QString());
    content.insert(QStringLiteral("descriptionText"), previewInfo_.description);
    content.insert(QStringLiteral("thumbnailUrl"), thumbnailUrl_);
    return content;
}

QString TextWithPreviewMessageEntry::commentsReferenceUrl() const {
    return MessageEntry::commentsReferenceUrl();
}

QByteArray TextWithPreviewMessageEntry::thumbnail() const {
    return previewInfo_.scaledImage;
}

void TextWithPreviewMessageEntry::updatePreview(const CoreApi::MessagePreviewInfoResult& result) {
    if (result.result != 0) {
        previewInfo_ = CoreApi::MessagePreviewInfo();
        return;
    }
    if (!isWebUrl(result.value.normalizedUrl)) {
        // The link is the peer's text: it stays out of the log.
        qWarning() << "Invalid normalized URL for message" << id();
        previewInfo_ = CoreApi::MessagePreviewInfo();
        thumbnailUrl_.clear();
        return;
    }
    previewInfo_ = result.value;
    UiServiceInterface* ui = Client::self_ ? Client::self_->uiService() : nullptr;
    if (!previewInfo_.scaledImage.isEmpty() && ui) {
        thumbnailUrl_ = ui->makeMessageThumbnailUrl(id(), true);
    } else {
        thumbnailUrl_.clear();
    }
}
