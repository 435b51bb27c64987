// Clicking, saving and automatically downloading attachments.

#include <QFileInfo>
#include <QLoggingCategory>

#include "applicationsettings.h"
#include "client.h"
#include "entries/attachmentmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "presenters/chatpresenter.h"
#include "repositories/filerepository.h"
#include "services/applinkservice.h"
#include "services/containerfileservice.h"
#include "utils/apputils.h"

// Turns clicks on an attachment, save requests and the appearance of a message on screen into
// requests to the chat service, which starts and stops transfers, and to the container file
// service, which exports stored files. The handlers look the message up by id in the message
// repository and decide by the content state its entry holds at that moment, so no transfer
// progress is remembered here. Collecting files for a save also depends on the presenter's
// selection, which takes precedence over the message passed in and is cleared when a file turns
// out to be unavailable.
Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

QString ChatPresenter::chooseFilesFolder_;

namespace {

// The attachment of a cached message, null for a message without one.
AttachmentMessageEntry* attachmentOf(const QSharedPointer<MessageEntry>& message) {
    if (!message || !message->hasAttachment()) {
        return nullptr;
    }
    // The cast relies on hasAttachment() being true only for entries derived from
    // AttachmentMessageEntry. The result is a plain pointer that does not keep the entry alive.
    return static_cast<AttachmentMessageEntry*>(message.data());
}

}  // namespace

void ChatPresenter::setChooseFilesFolder(const QString& folder) {
    // Writing the same folder again emits nothing, so a QML binding that writes back what it has
    // just read does not start another round.
    if (folder == chooseFilesFolder_) {
        return;
    }
    chooseFilesFolder_ = folder;
    emit chooseFilesFolderChanged();
}

void ChatPresenter::handleAttachmentClicked(Int64 messageId) {
    qCDebug(lcChatPresenter).noquote() << objectName() << "handleAttachmentClicked" << messageId;
    IMessageRepository* messages = messageRepository("handleAttachmentClicked");
    if (!messages) {
        return;
    }
    // Held for the whole call, because attachment below is a bare pointer into this entry.
    const QSharedPointer<MessageEntry> message = messages->findMessage(messageId);
    AttachmentMessageEntry* attachment = attachmentOf(message);
    if (!attachment) {
        return;
    }
    // Stays -1 for anything but an image that has resizes. For an image the last entry is
    // requested: with three resizes the index is 2.
    int resize = -1;
    if (message->type() == MessageEntry::Image) {
        auto* image = static_cast<ImageMessageEntry*>(attachment);
        if (!image->resizes().isEmpty()) {
            resize = image->resizes().size() - 1;
        }
    }
    const MessageEntry::ContentState state = attachment->getState();
    // Must come before the switch: an available file the viewer supports is shown in the app, so
    // the ContentAvailable case below gets only the other files, which are exported and opened.
    if (state == MessageEntry::ContentAvailable &&
        AppUtils::isSupportedMultimedia(attachment->getFilePath())) {
        if (AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr) {
            emit links->openMultimediaViewer(messageId, chatId(), QString());
        }
        return;
    }
    // Either service may be null; the click then does nothing.
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    IContainerFileService* files = Client::self_ ? Client::self_->containerFileService() : nullptr;
    switch (state) {
        case MessageEntry::ContentUploading:
            if (service) {
                service->requestStopContentUploading(messageId);
            }
            return;
        case MessageEntry::ContentAvailableForDownload:
        // The core gives a failed download up for good: the click on its "Error" is the only
        // way left to the file.
        case MessageEntry::ContentDownloadError:
            if (service) {
                service->requestStartContentDownloading(messageId, resize);
            }
            return;
        case MessageEntry::ContentDownloading:
            if (service) {
                service->requestStopContentDownloading(messageId);
            }
            return;
        case MessageEntry::ContentAvailable:
        case MessageEntry::ContentError:
            if (files) {
                files->requestExportAndOpenFileFromContainer(messageId, chatId(),
                                                             attachment->getFilePath());
            }
            return;
        case MessageEntry::ContentAvailableForUpload:
            if (service) {
                service->requestStartContentUploading(messageId);
            }
            return;
        case MessageEntry::ContentExporting:
            if (files) {
                files->cancelExportFileFromContainerRequest(messageId, -1);
            }
            return;
        default:
            qCDebug(lcChatPresenter).noquote() << objectName() << "handleAttachmentClicked"
                                               << "Not supported yet";
    }
}

void ChatPresenter::handleAttachmentSaveToClicked(Int64 messageId, const QUrl& saveFileUrl) {
    IMessageRepository* messages = messageRepository("handleAttachmentSaveToClicked");
    if (!messages) {
        return;
    }
    AttachmentMessageEntry* attachment = attachmentOf(messages->findMessage(messageId));
    // Only content already stored can be exported; in other states the request is dropped without
    // starting a download.
    if (!attachment || attachment->getState() != MessageEntry::ContentAvailable) {
        return;
    }
    IContainerFileService* files = Client::self_ ? Client::self_->containerFileService() : nullptr;
    if (!files) {
        return;
    }
    // Splits the chosen file into folder and name: /home/u/a.pdf gives "/home/u" and "a.pdf".
    const QFileInfo target(saveFileUrl.toLocalFile());
    files->requestExportFileFromContainer(messageId, chatId(), attachment->getFilePath(),
                                          target.absolutePath(), target.fileName());
}

QVariantList ChatPresenter::getAttachmentFiles(Int64 messageId) {
    IMessageRepository* messages = messageRepository("getAttachmentFiles");
    if (!messages) {
        return {};
    }
    QList<qint64> ids;
    if (selectedMessages_.isEmpty()) {
        ids.append(messageId);
    } else {
        // The map is ordered by date and then id, so the files come oldest first. A selection
        // without attachments leaves ids empty and yields an empty list with no error.
        for (const SelectedData& data : selectedMessages_) {
            if (data.withAttachment) {
                ids.append(data.selectedMessageId);
            }
        }
    }
    QVariantList urls;
    for (const qint64 id : qAsConst(ids)) {
        const QSharedPointer<MessageEntry> message = messages->findMessage(id);
        AttachmentMessageEntry* attachment = attachmentOf(message);
        const char* problem = nullptr;
        // The state is read from the entry again, not from the snapshot taken at selection, as the
        // content may have changed since.
        if (!message) {
            problem = "Unable to get a MessageEntry instance";
        } else if (!attachment || attachment->getState() != MessageEntry::ContentAvailable) {
            problem = "Previously 'downloaded' message content is not available now.";
        }
        // All or nothing: if the second of three files is missing, the first one's URL is
        // discarded too. The log tells the two causes apart, while the user sees one text for
        // both.
        if (problem) {
            qCWarning(lcChatPresenter).noquote() << objectName() << "getAttachmentFiles" << problem;
            emit chatActionError(tr("Unable to obtain the list of downloaded files."));
            clearSelectedMessages();
            return {};
        }
        QUrl url;
        url.setScheme(FileRepository::getContainerFSScheme());
        // DecodedMode takes the path literally: a file named "a%20b" keeps its percent sign
        // instead of turning into "a b".
        url.setPath(attachment->getFilePath(), QUrl::DecodedMode);
        urls.append(url);
    }
    return urls;
}

void ChatPresenter::onMessageDisplayed(Int64 id) {
    IMessageRepository* messages = messageRepository("onMessageDisplayed");
    if (!messages) {
        return;
    }
    const QSharedPointer<MessageEntry> message = messages->findMessage(id);
    if (!message) {
        return;
    }
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    ApplicationSettings* settings = Client::self_ ? Client::self_->applicationSettings() : nullptr;
    if (message->type() == MessageEntry::Attachment) {
        auto* attachment = static_cast<AttachmentMessageEntry*>(message.data());
        // A failed download is not retried by scrolling past it, only by a click. A file exactly
        // at the size limit is still fetched.
        if (attachment->getState() == MessageEntry::ContentAvailableForDownload && service &&
            settings && settings->autoDownloadFiles() &&
            attachment->getFileSize() <= settings->autoDownloadFileMaxSize()) {
            service->requestStartContentDownloading(id, -1);
        }
    } else if (message->type() == MessageEntry::Image) {
        auto* image = static_cast<ImageMessageEntry*>(message.data());
        const int resize = image->resizePart();
        // The -1 check must precede at(), which needs a valid index. Unlike a click, which asks
        // for the last resize, this fetches the one resizePart() names, and no size limit applies.
        if (resize != -1 &&
            image->resizes().at(resize).state == CoreApi::MessageResizeState::NotDownloaded &&
            service && settings && settings->autoDownloadImages()) {
            service->requestStartContentDownloading(id, resize);
        }
    }
}
