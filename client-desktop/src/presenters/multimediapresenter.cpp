#include "presenters/multimediapresenter.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLoggingCategory>
#include <QSaveFile>
#include <cmath>

#include "client.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "imageviewerprovider.h"
#include "registry.h"
#include "services/containerfileservice.h"
#include "services/ichatservice.h"
#include "services/uiserviceinterface.h"

Q_LOGGING_CATEGORY(lcMultimediaPresenter, "app.multimediaViewerPresenter", QtWarningMsg)

namespace {

// Files shown by name have no message: they get ids no real message has.
qint64 nextFakeMessageId() {
    static qint64 next = -1;
    return next--;
}

IContainerFileService* containerFileService() {
    return Client::self_ ? Client::self_->containerFileService() : nullptr;
}

}  // namespace

MultimediaPresenter::MultimediaPresenter(QObject* parent) : QObject(parent) {
    makeConnections();
}

MultimediaPresenter::~MultimediaPresenter() {
    // The player resets as it goes; nothing of that may reach this half-destroyed
    // object.
    player_.disconnect(this);
    fileList_.disconnect(this);
}

void MultimediaPresenter::makeConnections() {
    IContainerFileService* files = containerFileService();
    if (!files) {
        qCWarning(lcMultimediaPresenter).noquote() << "makeConnections"
                                                   << "Container file service is not available!";
        return;
    }
    connect(this, &MultimediaPresenter::chatIdChanged, this, &MultimediaPresenter::onChatIdChanged);
    connect(this, &MultimediaPresenter::messageIdChanged, this,
            &MultimediaPresenter::onMessageIdChanged);
    connect(this, &MultimediaPresenter::fileNameChanged, this,
            &MultimediaPresenter::onFileNameChanged);
    connect(&fileList_, &FileListModel::countChanged, this,
            &MultimediaPresenter::onModelCountChanged);
    connect(&fileList_, &QAbstractItemModel::dataChanged, this,
            &MultimediaPresenter::onModelDataChanged);
    connect(&fileList_, &QAbstractItemModel::rowsRemoved, this,
            &MultimediaPresenter::onModelRowsRemoved);
    connect(files, &IContainerFileService::exportError, this,
            &MultimediaPresenter::onFileExportError);
    connect(files, &IContainerFileService::exportBinaryResult, this,
            &MultimediaPresenter::onFileExportFinished);
    connect(files, &IContainerFileService::exportProgressValueChanged, this,
            &MultimediaPresenter::onExportProgressValueChanged);
    connect(&player_, &MultimediaPlayer::stateChanged, this,
            &MultimediaPresenter::onPlayerStateChanged);
    connect(&player_, &MultimediaPlayer::volumeChanged, this,
            &MultimediaPresenter::multimediaVolumeChanged);
    connect(&player_, &MultimediaPlayer::durationChanged, this,
            &MultimediaPresenter::multimediaDurationChanged);
    connect(&player_, &MultimediaPlayer::positionChanged, this,
            &MultimediaPresenter::multimediaPositionChanged);
    connect(&player_, &MultimediaPlayer::error, this, &MultimediaPresenter::onPlayerError);
}

ImageViewerProvider* MultimediaPresenter::imageViewer() {
    if (!Client::self_ || !Client::self_->uiService()) {
        return nullptr;
    }
    return Client::self_->uiService()->imageViewerProvider();
}

// ---- Properties
// --------------------------------------------------------------------------------

void MultimediaPresenter::setChatId(Int64 chatId) {
    if (chatId_ == qint64(chatId)) {
        return;
    }
    chatId_ = chatId;
    emit chatIdChanged();
}

void MultimediaPresenter::setMessageId(Int64 messageId) {
    if (messageId_ == qint64(messageId)) {
        return;
    }
    messageId_ = messageId;
    emit messageIdChanged();
}

void MultimediaPresenter::setFileName(const QString& fileName) {
    if (fileName_ == fileName) {
        return;
    }
    fileName_ = fileName;
    emit fileNameChanged();
}

void MultimediaPresenter::setMultimediaMode(bool multimediaMode) {
    if (multimediaMode_ == multimediaMode) {
        return;
    }
    multimediaMode_ = multimediaMode;
    emit multimediaModeChanged();
}

void MultimediaPresenter::setVideoSurface(QAbstractVideoSurface* surface) {
    if (player_.videoSurface() == surface) {
        return;
    }
    player_.setVideoSurface(surface);
    emit videoSurfaceChanged();
}

void MultimediaPresenter::setMultimediaPosition(int position) {
    player_.setPosition(position);
}

void MultimediaPresenter::setMultimediaVolume(int volume) {
    player_.setVolume(volume);
}

void MultimediaPresenter::setCount(int count) {
    if (count_ == count) {
        return;
    }
    count_ = count;
    emit countChanged();
}

void MultimediaPresenter::setName(const QString& name) {
    if (name_ == name) {
        return;
    }
    name_ = name;
    emit nameChanged();
}

void MultimediaPresenter::setUrl(const QUrl& url) {
    if (url_ == url) {
        return;
    }
    url_ = url;
    emit urlChanged();
}

void MultimediaPresenter::setPosition(int position) {
    if (position_ == position) {
        return;
    }
    position_ = position;
    emit positionChanged();
}

void MultimediaPresenter::setSenderId(qint64 senderId) {
    if (senderId_ == senderId) {
        return;
    }
    senderId_ = senderId;
    emit senderIdChanged();
}

void MultimediaPresenter::setSize(int size) {
    if (size_ == size) {
        return;
    }
    size_ = size;
    emit sizeChanged();
}

void MultimediaPresenter::setDateTime(const QDateTime& dateTime) {
    if (dateTime_ == dateTime) {
        return;
    }
    dateTime_ = dateTime;
    emit dateTimeChanged();
}

void MultimediaPresenter::setThumbnailUrl(const QUrl& thumbnailUrl) {
    if (thumbnailUrl_ == thumbnailUrl) {
        return;
    }
    thumbnailUrl_ = thumbnailUrl;
    emit thumbnailUrlChanged();
}

void MultimediaPresenter::setDownloadError(bool downloadError) {
    if (downloadError_ == downloadError) {
        return;
    }
    downloadError_ = downloadError;
    emit downloadErrorChanged();
}

void MultimediaPresenter::setImageError(bool imageError) {
    if (imageError_ == imageError) {
        return;
    }
    imageError_ = imageError;
    emit imageErrorChanged();
}

void MultimediaPresenter::setDownloadProgress(double downloadProgress) {
    if (downloadProgress_ == downloadProgress && !std::isnan(downloadProgress)) {
        return;
    }
    downloadProgress_ = downloadProgress;
    emit downloadProgressChanged();
}

void MultimediaPresenter::setPlaying(bool playing) {
    if (playing_ == playing) {
        return;
    }
    playing_ = playing;
    emit playingMultimediaChanged();
}

// ---- Choosing the walk
// -------------------------------------------------------------------------

void MultimediaPresenter::onFileNameChanged() {
    onChatIdChanged();
}

void MultimediaPresenter::onChatIdChanged() {
    setCount(0);
    loadingStates_.clear();
    multimediaBytes_.clear();
    // The mode is the current item's: left from the walk before (the message's attachment, say,
    // before its file is named), it would keep the new list's rows from being counted and shown.
    setMultimediaMode(false);
    if (messageId_ == 0 && fileName_.isEmpty()) {
        return;
    }
    if (fileName_.isEmpty()) {
        auto* messages = Registry::objectAs<IMessageRepository>();
        if (!messages) {
            qCWarning(lcMultimediaPresenter).noquote() << "onChatIdChanged"
                                                       << "Message repository is not available!";
            return;
        }
        const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId_);
        if (!entry) {
            qCCritical(lcMultimediaPresenter).noquote() << "onChatIdChanged"
                                                        << "Message not found!" << messageId_;
            return;
        }
        if (entry->type() == MessageEntry::Attachment) {
            fileList_.setMultimedia(chatId_, messageId_, QString());
        } else {
            fileList_.setChatId(chatId_);
        }
        return;
    }
    if (messageId_ == 0) {
        // Not announced: the id stands for the file, not for a message to look up.
        messageId_ = nextFakeMessageId();
    }
    fileList_.setMultimedia(chatId_, messageId_, fileName_);
}

void MultimediaPresenter::onMessageIdChanged() {
    setCurrentMultimedia(messageId_);
}

// ---- Following the file list
// -------------------------------------------------------------------

void MultimediaPresenter::onModelCountChanged() {
    if (multimediaMode_) {
        return;
    }
    setCount(fileList_.count());
    setCurrentMultimedia(messageId_);
}

void MultimediaPresenter::onModelDataChanged(const QModelIndex& topLeft,
                                             const QModelIndex& bottomRight, const QVector<int>&) {
    if (topLeft.isValid() && bottomRight.isValid() && topLeft.row() <= position_ &&
        bottomRight.row() >= position_) {
        setCurrentMultimedia(messageId_);
    }
}

void MultimediaPresenter::onModelRowsRemoved(const QModelIndex&, int first, int last) {
    if (position_ < first || position_ > last) {
        return;
    }
    int row = first - 1;
    if (first <= 0) {
        // count still holds what the list had before.
        if (last + 1 == count_) {
            return;
        }
        row = first;
    }
    if (const auto entry = fileList_.getAttachment(row)) {
        setMessageId(entry->id());
    }
}

void MultimediaPresenter::nextAttachment() {
    if (position_ + 1 < count_) {
        if (const auto entry = fileList_.getAttachment(position_ + 1)) {
            setMessageId(entry->id());
        }
    }
}

void MultimediaPresenter::previousAttachment() {
    if (position_ > 0) {
        if (const auto entry = fileList_.getAttachment(position_ - 1)) {
            setMessageId(entry->id());
        }
    }
}

// ---- The current item
// --------------------------------------------------------------------------

void MultimediaPresenter::clearItem() {
    setName(QString());
    setUrl(QUrl());
    setSenderId(0);
    setSize(0);
    setDateTime(QDateTime());
    setThumbnailUrl(QUrl());
    setDownloadError(false);
    setImageError(false);
    setDownloadProgress(0);
}

void MultimediaPresenter::setCurrentMultimedia(qint64 id) {
    if (id == 0) {
        return;
    }
    const int row = fileList_.getRowByMessageId(id);
    if (row < 0) {
        return;
    }
    clearItem();
    setPosition(row);
    const QSharedPointer<AttachmentMessageEntry> entry = fileList_.getAttachment(row);
    if (!entry) {
        return;
    }
    setMultimediaMode(entry->type() == MessageEntry::Attachment);
    setName(entry->getFileName());
    setSenderId(entry->contactId());
    setSize(int(entry->getFileSize()));
    setDateTime(entry->dateTime());
    setThumbnailUrl(entry->thumbnailUrl());
    setDownloadProgress(entry->getFileProgress());

    ImageViewerProvider* viewer = imageViewer();
    if (viewer && viewer->contains(QString::number(id))) {
        // Bytes the viewer refused to decode are kept as an empty picture; the error comes
        // first, so that the viewer never asks for it.
        setImageError(viewer->getImage(QString::number(id)).isNull());
        setUrl(QUrl(
            QStringLiteral("image://%1/%2").arg(ImageViewerProvider::name(), QString::number(id))));
        return;
    }
    if (multimediaMode_ && loadingState(id) == Exported) {
        setUrl(QUrl(entry->getFileName()));
        return;
    }
    uploadAttachment();
}

void MultimediaPresenter::uploadAttachment() {
    // The list, not count: a single attachment is not counted.
    if (position_ < 0 || position_ >= fileList_.count()) {
        return;
    }
    const QSharedPointer<AttachmentMessageEntry> entry = fileList_.getAttachment(position_);
    if (!entry || !entry->isLoaded()) {
        return;
    }
    const qint64 id = entry->id();
    const UploadingState state = loadingStates_.value(id, NotRequested);
    loadingStates_.insert(id, state);
    if (state == ExportRequested) {
        return;
    }
    const MessageEntry::Type wanted =
        multimediaMode_ ? MessageEntry::Attachment : MessageEntry::Image;
    if (entry->type() != wanted) {
        return;
    }
    switch (entry->getState()) {
        case MessageEntry::ContentAvailable: {
            IContainerFileService* files = containerFileService();
            if (!files) {
                return;
            }
            QString path = entry->getFilePath();
            if (entry->type() == MessageEntry::Image) {
                // The image shown is its last resize, when it has any: the message can be
                // available before that resize is stored, and its change brings us back.
                const auto image = entry.staticCast<ImageMessageEntry>();
                if (!image->resizes().isEmpty()) {
                    path = image->resizePartPath();
                    if (path.isEmpty()) {
                        return;
                    }
                }
            }
            files->requestExportFileFromContainer(id, chatId_, path, QString(), QString());
            loadingStates_.insert(id, ExportRequested);
            break;
        }
        case MessageEntry::ContentAvailableForDownload:
            if (Client::self_ && Client::self_->chatService()) {
                Client::self_->chatService()->requestStartContentDownloading(id, -1);
                loadingStates_.insert(id, DownloadRequested);
            }
            break;
        case MessageEntry::ContentUploading:
        case MessageEntry::ContentDownloading:
        case MessageEntry::ContentAvailableForUpload:
        case MessageEntry::ContentExporting:
        case MessageEntry::ContentError:
            break;
        default:
            qCWarning(lcMultimediaPresenter).noquote() << "uploadAttachment"
                                                       << "Attachment state not supported!";
            break;
    }
}

// ---- Exports
// -----------------------------------------------------------------------------------

void MultimediaPresenter::onFileExportFinished(qlonglong messageId, const QByteArray& data) {
    const int row = fileList_.getRowByMessageId(messageId);
    if (row < 0) {
        return;
    }
    const QSharedPointer<AttachmentMessageEntry> entry = fileList_.getAttachment(row);
    if (!entry) {
        return;
    }
    if (multimediaMode_) {
        if (entry->type() != MessageEntry::Attachment) {
            return;
        }
        multimediaBytes_ = data;
        player_.setMultimedia(data);
    } else {
        if (entry->type() != MessageEntry::Image) {
            return;
        }
        const auto image = entry.staticCast<ImageMessageEntry>();
        const QList<CoreApi::ResizeInfo>& resizes = image->resizes();
        // Another export of the message, not the resize shown.
        if (!resizes.isEmpty() && resizes.last().downloadSize > 0 &&
            data.size() != resizes.last().downloadSize) {
            return;
        }
        if (ImageViewerProvider* viewer = imageViewer()) {
            viewer->addImage(QString::number(messageId), data);
        }
    }
    loadingStates_.insert(messageId, Exported);
    setCurrentMultimedia(messageId);
}

void MultimediaPresenter::onExportProgressValueChanged(qlonglong messageId, qlonglong chatId,
                                                       double progress) {
    if (messageId == messageId_ && chatId == chatId_) {
        setDownloadProgress(progress);
    }
}

void MultimediaPresenter::onFileExportError(qlonglong messageId, qlonglong chatId) {
    if (messageId == messageId_ && chatId == chatId_) {
        setDownloadError(true);
    }
    loadingStates_.insert(messageId, ExportFailed);
}

// ---- Player
// ------------------------------------------------------------------------------------

void MultimediaPresenter::onPlayerStateChanged() {
    emit playbackErrorChanged();
    switch (player_.state()) {
        case MultimediaPlayer::Loaded:
            player_.play();
            emit multimediaHasAudioChanged();
            emit multimediaHasVideoChanged();
            break;
        case MultimediaPlayer::Playing:
            setPlaying(true);
            break;
        case MultimediaPlayer::Stopped:
            emit videoPlaybackFinished();
            setPlaying(false);
            break;
        case MultimediaPlayer::Seeking:
            break;
        default:
            setPlaying(false);
            break;
    }
}

void MultimediaPresenter::onPlayerError(const QString&) {}

// ---- Saving
// ------------------------------------------------------------------------------------

void MultimediaPresenter::saveToDisk(const QString& filePath) {
    const int row = fileList_.getRowByMessageId(messageId_);
    if (row < 0 || !fileList_.getAttachment(row)) {
        return;
    }
    QByteArray bytes;
    if (multimediaMode_) {
        // Not the player's copy: a file it failed to play has none, and would save nothing.
        bytes = multimediaBytes_;
    } else {
        ImageViewerProvider* viewer = imageViewer();
        const QImage image = viewer ? viewer->getImage(QString::number(messageId_)) : QImage();
        if (image.isNull()) {
            return;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // A name typed without a type of its own keeps the picture's type: a buffer gives the
        // writer no name to guess one from, and nothing would be written.
        const QList<QByteArray> writable = QImageWriter::supportedImageFormats();
        QByteArray format = QFileInfo(QUrl(filePath).toLocalFile()).suffix().toLower().toLatin1();
        if (!writable.contains(format)) {
            format = QFileInfo(name_).suffix().toLower().toLatin1();
        }
        if (!writable.contains(format)) {
            format = QByteArrayLiteral("png");
        }
        if (!image.save(&buffer, format.constData(), -1)) {
            return;
        }
    }
    // Nothing loaded yet writes nothing; a failed write leaves what was there.
    if (bytes.isEmpty()) {
        return;
    }
    QSaveFile file(QUrl(filePath).toLocalFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return;
    }
    file.commit();
}
