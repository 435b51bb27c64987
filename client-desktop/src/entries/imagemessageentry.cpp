/*
 * Works out which picture URL an image message gives out: the last resized copy when it is
 * available, else the local file, else none. New resizes, attachment data and content state
 * changes lead to updateImageUrl, which rebuilds the URL from scratch. URLs refused as undecodable
 * sit in one set shared by the image entries, and updateImageUrl blanks a URL found there.
 */
#include "entries/imagemessageentry.h"

#include <QCoreApplication>
#include <QSet>

#include "utils/apputils.h"

namespace {

// What an image takes in the chat before its sizes are known.
const QSize kDefaultSize(406, 250);

// Pictures found not to decode, for this run: the repository rebuilds entries on every reload,
// and the row would ask for them anew. GUI thread only.
QSet<QUrl>& refusedUrls() {
    static QSet<QUrl> urls;
    return urls;
}

}  // namespace

ImageMessageEntry::ImageMessageEntry(qint64 id) : AttachmentMessageEntry(Image, id) {}

void ImageMessageEntry::setData(const GhostDataType& data) {
    // The base goes first, because the URL built from the resizes uses chatId().
    AttachmentMessageEntry::setData(data);
    updateImageResizes(data.imageResizes);
}

QString ImageMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Image");
}

QVariantMap ImageMessageEntry::getContent() {
    QVariantMap content = AttachmentMessageEntry::getContent();
    content.insert(QStringLiteral("imageUrl"), imageUrl());
    content.insert(QStringLiteral("text"), text());
    content.insert(QStringLiteral("textPreview"), textPreview());
    return content;
}

MessageEntry::ContentState ImageMessageEntry::getState() {
    load();
    const int part = resizePart();
    // Without resizes the part is -1, and the test stops before at() is reached.
    if (part != -1 && resizes_.at(part).state == CoreApi::MessageResizeState::Available) {
        return ContentAvailable;
    }
    return AttachmentMessageEntry::getState();
}

void ImageMessageEntry::setAttachmentData(const AttachmentData& data) {
    AttachmentMessageEntry::setAttachmentData(data);
    updateImageUrl();
}

QUrl ImageMessageEntry::imageUrl() {
    load();
    return imageUrl_;
}

int ImageMessageEntry::resizePart() {
    if (resizes_.isEmpty()) {
        load();
        return -1;
    }
    // With three resizes this is index 2.
    resizePartIndex_ = resizes_.size() - 1;
    return resizePartIndex_;
}

QString ImageMessageEntry::resizePartPath() {
    const int part = resizePart();
    if (part == -1 || resizes_.at(part).state != CoreApi::MessageResizeState::Available) {
        return {};
    }
    return resizes_.at(part).path;
}

QSize ImageMessageEntry::size() {
    const int part = resizePart();
    if (part == -1) {
        return kDefaultSize;
    }
    return QSize(resizes_.at(part).width, resizes_.at(part).height);
}

void ImageMessageEntry::updateImageResizes(const CoreApi::ImageMessageResizesResult& result) {
    if (result.result != 0) {
        return;
    }
    // A successful but empty list does replace the old one, and the URL then falls back to the
    // local file.
    resizes_ = result.value;
    updateImageUrl();
}

void ImageMessageEntry::updateImageUrl() {
    const QString resizePath = resizePartPath();
    if (!resizePath.isEmpty()) {
        imageUrl_ = AppUtils::makeImageMessageUrl(id(), chatId(), resizePath);
    } else if (hasLocalFile(getState())) {
        imageUrl_ = AppUtils::makeImageMessageUrl(id(), chatId(), getFilePath());
    } else {
        imageUrl_.clear();
    }
    // An empty URL is never in the set, since refuseImage returns before inserting one.
    if (refusedUrls().contains(imageUrl_)) {
        imageUrl_.clear();
    }
}

bool ImageMessageEntry::refuseImage() {
    if (imageUrl_.isEmpty()) {
        return false;
    }
    // Recorded before it is cleared, or the set would receive an empty URL instead.
    refusedUrls().insert(imageUrl_);
    imageUrl_.clear();
    return true;
}
