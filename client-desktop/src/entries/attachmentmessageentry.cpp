/*
 * Holds a message's file details and thumbnail and updates them as results arrive from the core.
 * setData passes the attachment record to setAttachmentData, which runs the update methods in
 * turn; a failed result resets its field to an empty value, zero or ContentAbsent. The getters
 * call load() before reading, and getContent collects their answers in a map. Thumbnails that were
 * refused are remembered in a set shared by all entries, so that a rebuilt entry does not offer
 * them again.
 */
#include "entries/attachmentmessageentry.h"

#include <QCoreApplication>
#include <QSet>

#include "client.h"
#include "int64.h"
#include "services/containerfileservice.h"
#include "services/uiserviceinterface.h"
#include "utils/imageutils.h"

namespace {

// Thumbnails read when shown that did not decode, for this run: the repository rebuilds
// entries on every reload. GUI thread only.
QSet<QUrl>& refusedThumbnailUrls() {
    static QSet<QUrl> urls;
    return urls;
}

}  // namespace

AttachmentMessageEntry::AttachmentMessageEntry(qint64 id)
    : AttachmentMessageEntry(Attachment, id) {}

AttachmentMessageEntry::AttachmentMessageEntry(Type type, qint64 id) : MessageEntry(type, id) {}

void AttachmentMessageEntry::setData(const GhostDataType& data) {
    MessageEntry::setData(data);
    if (data.attachmentData) {
        setAttachmentData(*data.attachmentData);
    }
    // A voice message's details are read when first shown.
    if (type() != Voice) {
        setLoadState(Loaded);
    }
}

QString AttachmentMessageEntry::displayText(TextFormatOptions) const {
    return QCoreApplication::translate("MessageEntry", "Attachment");
}

QVariantMap AttachmentMessageEntry::getContent() {
    return {{QStringLiteral("fileName"), getFileName()},
            {QStringLiteral("fileSize"), QVariant::fromValue(Int64(getFileSize()))},
            {QStringLiteral("fileContentState"), int(getState())},
            {QStringLiteral("fileProgress"), getFileProgress()},
            {QStringLiteral("thumbnailUrl"), thumbnailUrl()}};
}

MessageEntry::ContentState AttachmentMessageEntry::getState() {
    load();
    return contentState_;
}

void AttachmentMessageEntry::setAttachmentData(const AttachmentData& data) {
    updateFilePath(data.filePath);
    updateFileSize(data.fileSize);
    updateState(data.contentState);
    updateProgressPercents(data.fileProgress);
    const ContainerFileService* files =
        Client::self_ ? Client::self_->containerFileService() : nullptr;
    // Placed after the core's state so that it wins. While an export runs, a core state of
    // ContentAvailable is stored first and ContentExporting next, so contentStateChangedEvent can
    // run twice in one call.
    if (files && files->isExportInProgress(id(), -1)) {
        updateState(ContentExporting);
    }
    updateThumbnail(data.thumbnail);
}

QString AttachmentMessageEntry::getFileName() {
    load();
    return fileName_;
}

QString AttachmentMessageEntry::getFilePath() {
    load();
    return filePath_;
}

qint64 AttachmentMessageEntry::getFileSize() {
    load();
    return fileSize_;
}

double AttachmentMessageEntry::getFileProgress() {
    load();
    return fileProgress_;
}

QUrl AttachmentMessageEntry::thumbnailUrl() {
    load();
    return thumbnailUrl_;
}

bool AttachmentMessageEntry::updateFilePath(const CoreApi::StringResult& result) {
    const QString path = result.result == 0 ? result.value : QString();
    if (path == filePath_) {
        return false;
    }
    filePath_ = path;
    // With no slash lastIndexOf gives -1, so mid(0) keeps the whole text; "docs/a.txt" has its
    // slash at 4 and gives "a.txt".
    fileName_ = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    return true;
}

void AttachmentMessageEntry::updateFileSize(const CoreApi::Int64Result& result) {
    fileSize_ = result.result == 0 ? result.value : 0;
}

bool AttachmentMessageEntry::updateState(ContentState state) {
    if (contentState_ == state) {
        return false;
    }
    // Stored before the event, so an override reads the new state.
    contentState_ = state;
    contentStateChangedEvent();
    return true;
}

bool AttachmentMessageEntry::updateState(const CoreApi::MessageContentStateResult& result) {
    // In the core's order; its 4 means there is no file.
    static const ContentState kFromCore[] = {ContentUploading,     ContentAvailableForDownload,
                                             ContentDownloading,   ContentAvailable,
                                             ContentAbsent,        ContentCanceled,
                                             ContentDownloadError, ContentAvailableForUpload};
    // As unsigned, a negative value becomes a huge one and fails the range test below. Value 3
    // gives ContentAvailable; 8 is past the end and gives ContentAbsent.
    const unsigned core = unsigned(result.value);
    const bool known = result.result == 0 && core < sizeof kFromCore / sizeof *kFromCore;
    return updateState(known ? kFromCore[core] : ContentAbsent);
}

void AttachmentMessageEntry::updateProgressPercents(const CoreApi::Int64Result& result) {
    updateProgressPercents(result.result == 0 ? int(result.value) : 0);
}

// Bytes up to kMaxKeptThumbnail are decoded here, and empty ones fail that too; larger ones are
// judged when read through the URL, with refuseThumbnail for those that are no picture.
bool AttachmentMessageEntry::updateThumbnail(const CoreApi::ByteArrayResult& result) {
    thumbnail_ = result.result == 0 ? result.value : QByteArray();
    // The row's image item logs a thumbnail it cannot show: bytes that are no picture count as
    // none. Kept thumbnails are small enough to try here.
    if (thumbnail_.size() <= kMaxKeptThumbnail && ImageUtils::decodeImage(thumbnail_).isNull()) {
        thumbnail_.clear();
    }
    if (thumbnail_.isEmpty()) {
        thumbnailUrl_.clear();
        return true;
    }
    // Taken before the bytes are dropped, since makeMessageThumbnailUrl is told whether the entry
    // still holds them.
    const bool kept = thumbnail_.size() <= kMaxKeptThumbnail;
    if (!kept) {
        thumbnail_.clear();
    }
    UiServiceInterface* ui = Client::self_ ? Client::self_->uiService() : nullptr;
    thumbnailUrl_ = ui ? ui->makeMessageThumbnailUrl(id(), kept) : QUrl();
    // The entry may be new while its URL was refused earlier in the run.
    if (refusedThumbnailUrls().contains(thumbnailUrl_)) {
        thumbnailUrl_.clear();
    }
    return true;
}

bool AttachmentMessageEntry::refuseThumbnail() {
    if (thumbnailUrl_.isEmpty()) {
        return false;
    }
    // Inserted before the member is cleared, or the empty URL would be recorded instead. A second
    // call finds no URL and returns false.
    refusedThumbnailUrls().insert(thumbnailUrl_);
    thumbnailUrl_.clear();
    return true;
}

// A file still being downloaded does not count, while one being uploaded or waiting for upload
// does.
bool AttachmentMessageEntry::hasLocalFile(ContentState state) {
    return state == ContentUploading || state == ContentAvailable ||
           state == ContentAvailableForUpload || state == ContentExporting;
}
