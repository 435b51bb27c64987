// Content messages: image resize plans, the container layout with hard links, file and image
// sends, forwards, and starting and stopping content uploads and downloads.

#include <QDataStream>
#include <QFileInfo>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QSize>

#include "core/api/messages/messagemetainfo.h"
#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/messagedestinationinfo.h"
#include "core/api/messages/types/messageuploadattributes.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/utils/stringutils.h"

namespace {

using Result = UserMessagesModelInterface::MessagesResult;

// Pins the QDataStream format used for the resize descriptor, so its bytes do not follow the
// default of whichever Qt the client is built with.
constexpr int kStreamVersion = 16;
// 400 * 1024. The comparison in getNeededImageResizes is inclusive, so an image of exactly this
// size still qualifies.
constexpr qint64 kSmallImageLimit = 409600;
const char kMessageIdAttribute[] = "messageID";

// Container path without a trailing slash, for example "/.chats/7" for chat 7, so callers add
// their own separator.
QString chatDirectory(qint64 chatId) {
    return QStringLiteral("/.chats/") + QString::number(chatId);
}

QString resizesDirectory(qint64 chatId) {
    return chatDirectory(chatId) + QStringLiteral("/.resizes");
}

// Drops every directory part. The result is empty for an empty path and for one that ends in a
// slash, which is why callers check it and supply a fallback name.
QString lastComponent(const QString& path) {
    return QFileInfo(path).fileName();
}

QString displayNameOf(const ContentFileInfo& info) {
    return info.displayName.isEmpty() ? lastComponent(info.contentFileName) : info.displayName;
}

// One step of the resize plan: the bound on the longer edge, the letter put into the file name,
// and the quality handed on with the entry.
struct ResizeRow {
    int side;
    char postfix;
    qint8 quality;
};

// Rows must stay in ascending order of side. The planner stops at the first row that is large
// enough, and the senders take the first entry as the thumbnail and the last as the message's
// file.
constexpr ResizeRow kResizeTable[] = {
    {144, 's', 50},
    {320, 'm', 70},
    {800, 'x', 70},
    {1280, 'y', 70},
};

}  // namespace

// The connection handles are collected in connections_. The container is optional, and without one
// no file removals are reported to the model.
void UserMessagesModel::connectContent() {
    connections_ << connect(
        api_.get(),
        &CoreApi::ApiV2::MessageSendReceiverApiInterface::callbackDownloaderProgressChanged, this,
        &UserMessagesModel::onDownloaderProgressChanged);
    if (container_) {
        connections_ << connect(container_.get(),
                                &CoreApi::FileSystemInterface::callbackFileRemoved, this,
                                &UserMessagesModel::onFileRemoved);
    }
}

namespace {

// The path, or the next free variant of it in the container.
QString freePath(CoreApi::FileSystemInterface& files, QString path) {
    // The name is only looked up here, not reserved. Until a file exists under the returned path,
    // another call can return the same one.
    while (files.fileExist(path)) {
        path = stringutils::nextSuitableNameForFile(path);
    }
    return path;
}

bool ensureDirectory(CoreApi::FileSystemInterface& files, const QString& path) {
    return files.pathExist(path) || files.createDirectory(path);
}

}  // namespace

// Appends the planned copies to resizes in ascending size and creates no image files itself. A
// 1600x1200 picture gives 144x108, 320x240, 800x600 and 1280x960. A 1000x500 one gives 144x72,
// 320x160 and 800x400, then its own 1000x500 in the 1280 row.
void UserMessagesModel::getNeededImageResizes(qint64 chatId, ContentImageInfo info,
                                              QList<CoreApi::ResizeInfoForSend>& resizes) {
    const int longest = qMax(info.width, info.height);
    // 0 for a picture with alpha, 1 for one without. The same flag picks .png or .jpg when a name
    // has to be made up below.
    const int format = info.hasAlpha ? 0 : 1;
    const QString resizesDir = resizesDirectory(chatId);
    if (container_) {
        // The chat's directory comes first because the resizes directory lies inside it. A failure
        // is logged and the plan is still produced.
        for (const QString& dir : {chatDirectory(chatId), resizesDir}) {
            if (!ensureDirectory(*container_, dir)) {
                qCCritical(lcUserMessagesModel()).noquote()
                    << objectName() << "getNeededImageResizes"
                    << "Failed to create directory:" << dir;
            }
        }
    }
    // Only the name: whatever the caller passes never leaves the chat's directory.
    QString name = lastComponent(info.name);
    if (name.isEmpty()) {
        name = QStringLiteral("image") +
               (info.hasAlpha ? QStringLiteral(".png") : QStringLiteral(".jpg"));
    }
    const QString base = resizesDir + QLatin1Char('/') + name;
    const auto unique = [this](const QString& path) {
        return container_ ? freePath(*container_, path) : path;
    };
    const auto entry = [](const QSize& size, int format, qint8 quality, const QString& path) {
        CoreApi::ResizeInfoForSend resize;
        resize.width = size.width();
        resize.height = size.height();
        resize.format = format;
        resize.quality = quality;
        resize.path = path;
        return resize;
    };

    const QSize own(info.width, info.height);
    for (const ResizeRow& row : kResizeTable) {
        const QString path = unique(stringutils::appendPostfix(base, row.postfix));
        // The picture is never enlarged: the first row that reaches its longer edge takes it at
        // its own size and ends the plan. A 100x80 picture therefore gets a single entry, and one
        // whose longer edge is exactly 320 stops at the second row.
        if (row.side >= longest) {
            resizes.append(entry(own, format, row.quality, path));
            break;
        }
        // KeepAspectRatio fits the picture inside a square of the row's side, so the side limits
        // the longer edge whether the picture is wide or tall.
        resizes.append(
            entry(own.scaled(row.side, row.side, Qt::KeepAspectRatio), format, row.quality, path));
    }
    // Above 1280 the loop never reaches its break, so the plan so far holds only reduced copies. A
    // small enough picture sent with alpha also gets a full-size copy, under the name without a
    // postfix. It goes last and so becomes the message's file. This makes five entries the most
    // that a plan can hold.
    if (info.format == CoreApi::SendImageFormat::WithAlpha && longest > 1280 &&
        info.size <= kSmallImageLimit) {
        resizes.append(entry(own, 0, 70, unique(base)));
    }
}

// Turns already written resize files into the content record of a new message. The list must run
// from smallest to largest, as getNeededImageResizes builds it, and each path must be readable in
// the container.
Result UserMessagesModel::sendChatImageMessage(qint64 chatId, const QString& text,
                                               const QString& fileName,
                                               QList<CoreApi::ResizeInfoForSend> resizes,
                                               qint64 forwardedFromId, qint64 replyToId) {
    if (resizes.isEmpty() || !container_) {
        return Result::ImageSendImpossible;
    }
    ContentFileInfo info;
    info.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    for (int n = 0; n < resizes.size(); ++n) {
        const CoreApi::ResizeInfoForSend& resize = resizes.at(n);
        std::unique_ptr<CoreApi::FileGeneratedInterface> file =
            container_->getFileDescriptor(resize.path);
        // One unreadable copy ends the send here, before any link is made or any row is stored, so
        // there is no message to undo.
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            qCDebug(lcUserMessagesModel()).noquote()
                << objectName() << "sendChatImageMessage, file not found:" << resize.path;
            return Result::ImageSendImpossible;
        }
        const qint64 size = file->size().second;
        if (n == 0) {
            // The smallest copy travels whole as the thumbnail.
            while (!file->atEnd()) {
                const auto chunk = file->read(64 * 1024);
                // An empty chunk ends the loop as well as an error does, so it cannot spin on a
                // file that gives no data yet does not report its end.
                if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) {
                    break;
                }
                info.thumbnail += chunk.second;
            }
        }
        file->close();
        ResizeInfoInternal stored;
        stored.width = resize.width;
        stored.height = resize.height;
        stored.format = static_cast<qint8>(resize.format);
        stored.path = resize.path;
        stored.state = CoreApi::MessageResizeState::Available;
        stored.downloadSize = size;
        info.resizes.append(stored);
        // Overwritten on each pass, so it ends up as the size of the last and largest copy, the
        // one that becomes the message's file.
        info.contentFileSize = static_cast<quint64>(size);
    }

    // The message's file is the largest copy, linked under the chat's directory.
    QString name = lastComponent(fileName);
    if (name.isEmpty()) {
        name = lastComponent(resizes.last().path);
    }
    if (!ensureDirectory(*container_, chatDirectory(chatId))) {
        qCCritical(lcUserMessagesModel()).noquote()
            << objectName() << "sendChatImageMessage"
            << "Failed to create directory:" << chatDirectory(chatId);
    }
    // The chat's directory may already hold a file of this name, so the link takes the next free
    // variant.
    const QString messagePath =
        freePath(*container_, chatDirectory(chatId) + QLatin1Char('/') + name);
    if (!container_->makeHardLink(resizes.last().path, messagePath)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "sendChatImageMessage, failed to create hardlink" << messagePath;
    }
    info.contentFileName = messagePath;
    // Keeps the name as given, even where messagePath had to take a different variant to be free.
    info.displayName = name;
    return sendChatMessageWithContent(chatId, text, info, forwardedFromId, replyToId);
}

// Stores the message, puts it in the cache, announces it and then starts the upload. A
// forwardedFromId of 0 means the message is not a forward. Any other value marks it as one, but
// the id is looked up only for a picture with resizes. Once the message has been announced, most
// upload trouble shows in its delivery status rather than in the returned result.
Result UserMessagesModel::sendChatMessageWithContent(qint64 chatId, const QString& text,
                                                     ContentFileInfo info, qint64 forwardedFromId,
                                                     qint64 replyToId) {
    const bool forwarded = forwardedFromId != 0;
    const bool hasResizes = !info.resizes.isEmpty();
    // A plain file is linked into the target chat now, so that the row stored below already holds
    // the new path. A forwarded picture is linked later, in sendForwardedImage, because its source
    // copies may still have to be downloaded.
    if (forwarded && !hasResizes && !makeHardLinks(chatId, info)) {
        return Result::Failure;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();

    LocalMessagesStorageInterface::_MessageData row;
    row.chatId = chatId;
    row.contactId = converter_->getMyId();
    row.text = text;
    // Entities are detected afresh from the text, so those of a forwarded message are not carried
    // over.
    row.textEntities =
        TextEntity::listToJson(TextEntityUtils::detectEntities(text, {}), TextEntity::Compact);
    row.type = CoreApi::MessageType::Outgoing;
    row.dateTime = currentServerDateTime();
    row.senderHash = converter_->getMyHash();
    // Attribute 1 marks a forward, the same value forwardMessage sets for text messages.
    row.attributes = forwarded ? 1 : 0;
    row.chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    // replyToId is a local id. What gets stored is the sender's own message id together with the
    // sender's hash. If the replied message cannot be found, the new one is still sent, without
    // the reference.
    if (replyToId != 0) {
        if (const MessagePtr replied = getMessageById(replyToId)) {
            row.replyMessageId = replied->senderMessageId;
            row.replyMessageSenderHash = replied->senderHash;
        } else {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName()
                << "sendChatMessageWithContent, replyToMessageId passed but message not found, "
                   "replyToMessageId="
                << replyToId;
        }
    }

    qint64 id = 0;
    qint64 thumbnailId = 0;
    if (!storage_->addNewMessageWithContent(row, info, id, thumbnailId, false)) {
        return Result::Failure;
    }
    // 0 means that storage assigned no thumbnail id, and the one that came with info is kept.
    if (thumbnailId != 0) {
        info.thumbnailId = thumbnailId;
    }
    // This has to follow the insert, because storage hands out the id there.
    if (container_ && !info.contentFileName.isEmpty()) {
        container_->setExtAttributes(info.contentFileName, QLatin1String(kMessageIdAttribute),
                                     QString::number(id));
    }

    // The cached copy must hold the content record before sendContent runs, since contentUpload
    // reads the name, type and thumbnail from the message and not from a parameter.
    MessagePtr message = outgoingMessage(id, chatId, row);
    message->contentFileInfo = info;
    message->deliveryStatus = CoreApi::MessageDeliveryStatus::Uploading;
    message->contentState = CoreApi::MessageContentState::Uploading;
    message->progress = 0;

    const QDateTime now = QDateTime::currentDateTime();
    const bool forwardedImage = forwarded && hasResizes;
    // A forwarded picture may have to wait for its source's copies, so its delivery status is not
    // written to storage as Uploading at this point.
    if (!forwardedImage) {
        storage_->updateDeliveryStatus(id, row.senderHash, now,
                                       CoreApi::MessageDeliveryStatus::Uploading);
    }
    storage_->updateContentState(id, row.senderHash, now, CoreApi::MessageContentState::Uploading);
    // The message enters the cache before the signal, so a listener that looks the id up finds it.
    // Sending comes after both, so status changes refer to a message already announced.
    appendMessage(message);
    emit callbackMessageAdded(chatId, id);

    if (!hasResizes) {
        sendContent(message, info, QByteArray(), forwarded);
        return Result::Success;
    }
    if (!forwarded) {
        sendContent(message, info, getResizesData(info).descriptor, false);
        return Result::Success;
    }

    // The new message is already stored and shown by now. When the source is gone it is therefore
    // marked with an error and stays in the chat.
    const MessagePtr source = getMessageById(forwardedFromId);
    if (!source) {
        setDeliveryStatus(message, CoreApi::MessageDeliveryStatus::Error);
        return Result::ForwardedMessageGone;
    }
    // 0 means that every copy of the source is here and 1 that a download is under way, possibly
    // started by this very call. Other values mean that a copy has failed.
    switch (checkResizesDownloaded(source)) {
        case 0:
            sendForwardedImage(message, source);
            break;
        case 1: {
            // Sent once the source's resizes are all here.
            const qint64 newId = id;
            const qint64 sourceId = source->id;
            // The connection is kept under the new message's id, so several forwards can wait at
            // once, even on the same source. The lambda holds ids and not messages, and looks both
            // up again on each signal because either may be gone by then.
            forwardWaits_.insert(
                newId,
                connect(this, &UserMessagesModelInterface::resizeDownloadingResult, this,
                        [this, newId, sourceId](qint64 messageId, qint8,
                                                UserMessagesModelInterface::MessagesResult r) {
                            // The signal is emitted for whichever message had a resize finish, so
                            // results for other messages are passed over.
                            if (messageId != sourceId) {
                                return;
                            }
                            const MessagePtr waiting = getMessageById(newId);
                            const MessagePtr from = getMessageById(sourceId);
                            // Removes the map entry and the connection together. A later result
                            // for the same source then cannot send this message a second time.
                            const auto endWait = [this, newId] {
                                disconnect(forwardWaits_.take(newId));
                            };
                            if (r != Result::Success || !waiting || !from) {
                                endWait();
                                failForwardedImage(waiting);
                                return;
                            }
                            // Each successful result checks the source again, and that check
                            // starts the next copy not yet requested. With three copies missing,
                            // the first is started above, the second and third from here, and the
                            // third result finds 0 and sends.
                            switch (checkResizesDownloaded(from)) {
                                case 0:
                                    endWait();
                                    sendForwardedImage(waiting, from);
                                    break;
                                case 2:
                                    endWait();
                                    failForwardedImage(waiting);
                                    break;
                                // Another copy is still on its way, so the connection stays for
                                // the next result.
                                default:
                                    break;
                            }
                        }));
            break;
        }
        default:
            setDeliveryStatus(message, CoreApi::MessageDeliveryStatus::Error);
            break;
    }
    return Result::Success;
}

// Accepts null, because the waiting message may have been removed before its source finished or
// failed.
void UserMessagesModel::failForwardedImage(const MessagePtr& message) {
    if (message) {
        setDeliveryStatus(message, CoreApi::MessageDeliveryStatus::Error);
    }
}

// Sends a forwarded picture once its source's copies are all present. It starts from the source's
// content record, links the files into the new message's chat, and brings storage and cache in
// line before the upload starts.
bool UserMessagesModel::sendForwardedImage(const MessagePtr& message, const MessagePtr& source) {
    ContentFileInfo info = source->contentFileInfo;
    if (!makeHardLinks(message->chatId, info)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "sendForwardedImage: linking failed, messageId:" << message->id;
    }
    // These counters describe the source's download and have no meaning for the new message, so
    // they start again at zero.
    for (ResizeInfoInternal& resize : info.resizes) {
        resize.downloadedSize = 0;
    }
    storage_->updateResizes(message->id, info.resizes);
    // The stored row points at the copy in its own chat, as the cache does.
    storage_->updateFileName(message->id, info.contentFileName);
    // The type and thumbnail id belong to the new message's own record. They must be copied out
    // before the next assignment replaces that record with the source's.
    info.fileMimeType = message->contentFileInfo.fileMimeType;
    info.thumbnailId = message->contentFileInfo.thumbnailId;
    message->contentFileInfo = info;
    sendContent(message, info, getResizesData(info).descriptor, true);
    return true;
}

// Builds everything from the cached message, so a first send and a restart describe it in the same
// way. The receivers are filled in only for a single chat, and noPush is left to the caller.
CoreApi::ApiV2::MessageUploadAttributes UserMessagesModel::contentUpload(
    const MessagePtr& message, const QByteArray& extraBlock,
    CoreApi::ApiV2::MessageDestinationInfo& destination) {
    const ContentFileInfo& info = message->contentFileInfo;
    const qint64 chatId = message->chatId;
    CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(chatId, info.fileMimeType);
    attributes.fileName = displayNameOf(info).toUtf8();
    attributes.thumbnail = info.thumbnail;
    attributes.data = makeMessageData(message->text, message->replyMessageSenderHash,
                                      message->replyMessageId, message->textEntities, extraBlock);
    attributes.attributes = static_cast<qint64>(message->attributes);
    attributes.senderMessageId = message->senderMessageId;
    destination.senderHash = converter_->getMyHash();
    if (!attributes.groupChat) {
        destination.receivers = singleChatReceivers(chatId);
    }
    return attributes;
}

// The resize list decides the request: an empty one sends contentFileName as a file, any other
// sends the resize paths as one image message. The info given here should match
// message->contentFileInfo, because the upload attributes are taken from the latter.
void UserMessagesModel::sendContent(const MessagePtr& message, const ContentFileInfo& info,
                                    const QByteArray& extraBlock, bool forwarded) {
    CoreApi::ApiV2::MessageDestinationInfo destination;
    const CoreApi::ApiV2::MessageUploadAttributes attributes =
        contentUpload(message, extraBlock, destination);
    destination.noPush = isNoPush(info.fileMimeType);

    if (info.resizes.isEmpty()) {
        api_->requestSendFileMessage(attributes, destination, info.contentFileName, forwarded);
        return;
    }
    const ResizesData resizes = getResizesData(info);
    api_->requestSendImageMessage(attributes, destination, resizes.paths, displayNameOf(info),
                                  resizes.totalSize);
}

// Links the file and its resizes into the given chat's directories and rewrites the paths in info
// to the new names. Without a container nothing changes and the call succeeds. After a failure
// midway, paths already linked keep their new values and the rest still point at the source.
bool UserMessagesModel::makeHardLinks(qint64 chatId, ContentFileInfo& info) {
    if (!container_) {
        return true;
    }
    const QString chatDir = chatDirectory(chatId);
    if (!ensureDirectory(*container_, chatDir)) {
        qCDebug(lcUserMessagesModel()).noquote() << objectName() << "makeHardLinks"
                                                 << "failed to create directory:" << chatDir;
        return false;
    }
    const QString resizesDir = resizesDirectory(chatId);
    if (!ensureDirectory(*container_, resizesDir)) {
        qCCritical(lcUserMessagesModel()).noquote() << objectName() << "makeHardLinks"
                                                    << "Failed to create directory:" << resizesDir;
        return false;
    }
    // The path is replaced only once its link exists, so a failed link leaves the old path in
    // place.
    const auto link = [this](const QString& dir, QString& path) {
        const QString target = freePath(*container_, dir + QLatin1Char('/') + lastComponent(path));
        if (!container_->makeHardLink(path, target)) {
            qCWarning(lcUserMessagesModel()).noquote() << objectName() << "makeHardLinks"
                                                       << "failed to create hardlink" << target;
            return false;
        }
        path = target;
        return true;
    };
    if (!link(chatDir, info.contentFileName)) {
        return false;
    }
    for (ResizeInfoInternal& resize : info.resizes) {
        if (!link(resizesDir, resize.path)) {
            return false;
        }
    }
    return true;
}

// Removes the files a message holds locally and, for one with a storage name, the download blocks
// kept for it.
void UserMessagesModel::removeContentFiles(const _Message& message) {
    if (!container_) {
        return;
    }
    // A received file not yet here only names where it would go.
    const QString& file = message.contentFileInfo.contentFileName;
    const bool here =
        isOwnMessage(message) || message.contentState == CoreApi::MessageContentState::Available;
    QList<qint64> users;
    if (here && !file.isEmpty()) {
        // Other messages can name the same file. The message's own id is taken out first, as its
        // row may still exist, and the file goes only when no other user is left.
        storage_->GetMsgsIdsByFileName(file, users);
        users.removeAll(message.id);
        // The viewer, a save or an upload may still read it.
        if (users.isEmpty()) {
            container_->removeFileOnceClosed(file);
        }
    }
    for (const ResizeInfoInternal& resize : message.contentFileInfo.resizes) {
        // A copy in any other state has only a planned path, so there is nothing of its own to
        // remove.
        if (resize.state == CoreApi::MessageResizeState::Available && !resize.path.isEmpty()) {
            container_->removeFileOnceClosed(resize.path);
        }
    }
    // A received file's headers are kept for a later download of its content.
    if (api_ && message.storageFileName != 0) {
        api_->removeDownloadBlocks(downloadMetaOf(message));
    }
}

// Collects what an image upload needs: the descriptor for the message body, the paths in the same
// order, and their total size. A copy whose size cannot be read adds nothing to the total.
UserMessagesModel::ResizesData UserMessagesModel::getResizesData(const ContentFileInfo& info) {
    ResizesData data;
    QDataStream out(&data.descriptor, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The order and widths of these fields are the serialised layout: a leading 1, the count, the
    // display name, then width, height, format and file name for each copy. The count is one
    // signed byte, so the list must not exceed 127 entries.
    out << qint8(1) << static_cast<qint8>(info.resizes.size()) << displayNameOf(info);
    for (const ResizeInfoInternal& resize : info.resizes) {
        // Only the bare file name goes into the descriptor, which keeps the sender's container
        // directories out of the message.
        out << qint32(resize.width) << qint32(resize.height) << qint8(resize.format)
            << lastComponent(resize.path);
        data.paths.append(resize.path);
        if (container_) {
            const CoreApi::FileInt64Result size = container_->getFileSize(resize.path);
            if (size.result == CoreApi::FileResult::Ok) {
                data.totalSize += size.value;
            }
        }
    }
    return data;
}

// Returns 0 when all copies are available, 1 while one is pending and 2 when one has failed. The
// first copy that is not available decides. For Available, NotDownloaded, Failed it starts number
// 1 and returns 1, and the failure shows only on a later call. An empty list gives 0.
int UserMessagesModel::checkResizesDownloaded(const MessagePtr& message) {
    const QList<ResizeInfoInternal>& resizes = message->contentFileInfo.resizes;
    for (int n = 0; n < resizes.size(); ++n) {
        switch (resizes.at(n).state) {
            case CoreApi::MessageResizeState::Downloading:
                return 1;
            case CoreApi::MessageResizeState::Failed:
                return 2;
            case CoreApi::MessageResizeState::NotDownloaded:
                // At most one download is started per call, so a caller has to check again after
                // each result to get through the whole list.
                startResizeDownloading(message->id, n);
                return 1;
            case CoreApi::MessageResizeState::Available:
                break;
        }
    }
    return 0;
}

void UserMessagesModel::startContentUploading(qint64 messageId) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return;
    }
    message->progress = 0;
    const ContentFileInfo& info = message->contentFileInfo;
    const qint64 chatId = message->chatId;

    // A restart sends what the first attempt sent: reply, entities and the resizes.
    const ResizesData resizes = getResizesData(info);
    CoreApi::ApiV2::MessageDestinationInfo destination;
    const CoreApi::ApiV2::MessageUploadAttributes attributes = contentUpload(
        message, info.resizes.isEmpty() ? QByteArray() : resizes.descriptor, destination);
    destination.noPush = false;

    message->deliveryStatus = CoreApi::MessageDeliveryStatus::Uploading;
    emit callbackMessageDeliveryStatusChanged(chatId, messageId);
    setContentState(message, CoreApi::MessageContentState::Uploading);

    // The shared pointer captured by the lambdas keeps the api object alive until a queued call
    // has run.
    const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface> api = api_;
    if (info.resizes.isEmpty()) {
        // The path is copied because info refers into the cached message, which can change before
        // the api's thread runs the lambda.
        const QString path = info.contentFileName;
        QMetaObject::invokeMethod(api.get(), [api, attributes, destination, path] {
            api->requestSendFileMessage(attributes, destination, path, false);
        });
        return;
    }
    const QString name = displayNameOf(info);
    QMetaObject::invokeMethod(api.get(), [api, attributes, destination, resizes, name] {
        api->requestSendImageMessage(attributes, destination, resizes.paths, name,
                                     resizes.totalSize);
    });
}

// The error status is set and announced first, then the stop is passed to the api's thread. The
// upload is identified by the sender's message id, not by the local one.
void UserMessagesModel::stopContentUploading(qint64 messageId) {
    qCDebug(lcUserMessagesModel()).noquote() << objectName() << "stopContentUploading" << messageId;
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return;
    }
    message->deliveryStatus = CoreApi::MessageDeliveryStatus::Error;
    emit callbackMessageDeliveryStatusChanged(message->chatId, messageId);
    const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface> api = api_;
    const quint64 senderMessageId = static_cast<quint64>(message->senderMessageId);
    QMetaObject::invokeMethod(
        api.get(), [api, senderMessageId] { api->requestStopUploadOperation(senderMessageId); });
}

// Fills the part of the request that is the same for every download of a message. The URL and
// resize number are left to startContentDownloading. The field names differ between the two types:
// storageFileName becomes downloadKey and storageFileId becomes serverMessageId.
CoreApi::ApiV2::MessageMetaInfo UserMessagesModel::downloadMetaOf(const _Message& message) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    CoreApi::ApiV2::MessageMetaInfo meta;
    meta.serverMessageId = static_cast<qint64>(message.storageFileId);
    meta.downloadKey = message.storageFileName;
    meta.encryptedSize = static_cast<qint64>(message.encryptedFileSize);
    meta.storageDeviceId = static_cast<qint64>(message.storageDevId);
    meta.senderMessageId = message.senderMessageId;
    meta.chatIdOnServer = chats ? chats->getChatIdOnServer(message.chatId) : 0;
    meta.senderDeviceHash = static_cast<qint64>(message.senderDevHash);
    meta.blocksCount = static_cast<qint16>(message.blocksCount);
    meta.senderHash = message.senderHash;
    meta.storageAddress = QHostAddress(message.storageAddr);
    meta.chatId = message.chatId;
    return meta;
}

// A negative resizeNumber asks for the message's content: the file itself, or the largest copy if
// there are resizes. Only such a call moves contentState to Downloading here. A call for a
// particular copy changes just that copy's state.
void UserMessagesModel::startContentDownloading(qint64 messageId, int resizeNumber) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return;
    }
    CoreApi::ApiV2::MessageMetaInfo meta = downloadMetaOf(*message);

    QList<ResizeInfoInternal>& resizes = message->contentFileInfo.resizes;
    if (resizeNumber < 0) {
        if (resizes.isEmpty()) {
            QString url = message->downloadUrl;
            storage_->getMessageDownloadUrl(url, messageId);
            meta.downloadUrl = url;
            meta.resizeNumber = -1;
            setContentState(message, CoreApi::MessageContentState::Downloading);
            api_->requestReceiveFullMessage(meta);
            return;
        }
        // An image's file is its largest copy.
        resizeNumber = resizes.size() - 1;
        setContentState(message, CoreApi::MessageContentState::Downloading);
    }
    if (resizeNumber >= resizes.size()) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "startContentDownloading: no resize" << resizeNumber
            << "messageId:" << messageId;
        return;
    }
    // A reference into the cached message, so the state set below is what other methods then see.
    ResizeInfoInternal& resize = resizes[resizeNumber];
    meta.downloadUrl = QString::fromUtf8(resize.downloadUrl);
    // The same subdirectory that resizesDirectory appends to the chat's directory.
    meta.text1 = QStringLiteral("/.resizes");
    meta.text2 = lastComponent(resize.path);
    meta.resizeNumber = static_cast<qint8>(resizeNumber);
    // Marked before the request goes out, so checkResizesDownloaded reports this copy as pending
    // and does not start it again.
    resize.state = CoreApi::MessageResizeState::Downloading;
    emit callbackMessageResizeStateChanged(message->chatId, messageId,
                                           static_cast<qint8>(resizeNumber));
    api_->requestReceiveFullMessage(meta);
}

// Success means only that the download was requested. A negative number passes the range check and
// is taken as a request for the largest copy.
Result UserMessagesModel::startResizeDownloading(qint64 messageId, int resizeNumber) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (message->contentFileInfo.fileMimeType != CoreApi::MIMETYPE_IMAGE) {
        return Result::WrongMessageKind;
    }
    if (resizeNumber >= message->contentFileInfo.resizes.size()) {
        return Result::ResizeNumberOutOfRange;
    }
    startContentDownloading(messageId, resizeNumber);
    return Result::Success;
}

void UserMessagesModel::stopContentDownloading(qint64 messageId) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return;
    }
    const int count = message->contentFileInfo.resizes.size();
    // Must name the same number that startContentDownloading used: -1 for a plain file, the last
    // index for a picture, such as 3 for four copies.
    api_->requestStopDownloadOperation(message->storageFileName,
                                       static_cast<qint8>(count > 0 ? count - 1 : -1),
                                       static_cast<quint64>(message->senderMessageId));
    setContentState(message, CoreApi::MessageContentState::AvailableForDownload);
}

// Progress arrives under the sender's hash and message id, so the local message is looked up by
// that pair.
void UserMessagesModel::onDownloaderProgressChanged(qulonglong msgId, uchar percents,
                                                    QByteArray senderHash,
                                                    signed char resizeNumber) {
    const MessagePtr message = getMessageBySenderMessageId(senderHash, static_cast<qint64>(msgId));
    if (!message) {
        return;
    }
    QList<ResizeInfoInternal>& resizes = message->contentFileInfo.resizes;
    const int count = resizes.size();
    const int n = resizeNumber;
    // The largest copy counts as the content too. With four copies, number 3 updates both the
    // message's progress and its own, while number 1 updates only its own.
    if (n < 0 || n == count - 1) {
        message->progress = percents;
        if (message->contentState != CoreApi::MessageContentState::Downloading) {
            setContentState(message, CoreApi::MessageContentState::Downloading);
        }
        emit callbackMessageContentProgressChanged(message->chatId, message->id);
    }
    if (n >= 0 && n < count) {
        ResizeInfoInternal& resize = resizes[n];
        // Multiplying first keeps the integer arithmetic useful: 45 percent of 2000 gives 900,
        // whereas 45 / 100 on its own would be 0.
        resize.downloadedSize = percents * resize.downloadSize / 100;
        emit callbackMessageResizeProgressChanged(message->chatId, message->id, resizeNumber);
    }
}

void UserMessagesModel::onFileRemoved(QString dir, QString fileName) {
    // Removal reports the whole path as the name; a move reports the bare name.
    QString path = fileName;
    if (!fileName.startsWith(QLatin1Char('/'))) {
        // Both forms of dir lead to the same path: "/.chats/7" and "/.chats/7/" with "a.jpg" give
        // "/.chats/7/a.jpg", the form in which storage is searched.
        path = dir.endsWith(QLatin1Char('/')) ? dir + fileName : dir + QLatin1Char('/') + fileName;
    }
    // Nothing found is the usual answer: a removed message's row goes before its files do.
    QList<qint64> ids;
    if (!storage_->GetMsgsIdsByFileName(path, ids)) {
        return;
    }
    for (const qint64 id : qAsConst(ids)) {
        const MessagePtr message = getMessageById(id);
        if (!message) {
            continue;
        }
        // With its file gone, the message is offered for download again from zero. Several
        // messages can name one file, so each id found is handled.
        message->progress = 0;
        setContentState(message, CoreApi::MessageContentState::AvailableForDownload);
        emit callbackMessageContentProgressChanged(message->chatId, id);
    }
}

// Chooses the route by whether the message names a content file: without one it goes out as text,
// with one its whole content record is passed on. The original's reply reference is not carried
// over.
Result UserMessagesModel::forwardMessage(qint64 messageId, qint64 toChatId) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    // Taken back by its sender while the forward was being chosen; a picture's file is still
    // here and would go out with it.
    const QByteArray& mime = message->contentFileInfo.fileMimeType;
    if (mime == CoreApi::MIMETYPE_REMOVED || mime == CoreApi::MIMETYPE_REMOVED_HIDDEN) {
        return Result::WrongMessageKind;
    }
    if (message->contentFileInfo.contentFileName.isEmpty()) {
        MessageDataInternal data;
        data.text = message->text;
        data.textEntities = message->textEntities;
        data.mimeType = QString::fromUtf8(getMimeTypeByMessage(message));
        data.attributes = 1;
        data.sourceMessage = message;
        return sendChatMessageInternal(toChatId, data);
    }
    // The id goes along so that a picture's source can be found again and its missing copies
    // downloaded first.
    return sendChatMessageWithContent(toChatId, message->text, message->contentFileInfo, messageId,
                                      0);
}

// Sends a file that is already in the container, without text and without a source message.
Result UserMessagesModel::forwardFile(const QString& path, qint64 chatId) {
    ContentFileInfo info;
    info.contentFileName = path;
    if (container_) {
        // A negative size is raised to 0 before the unsigned cast, which would otherwise turn -1
        // into an enormous value.
        info.contentFileSize =
            static_cast<quint64>(qMax<qint64>(0, container_->getFileSize(path).value));
        info.fileMimeType = container_->getFileType(path).value.toUtf8();
        // A file of no known type still travels as a file, not as a text message.
        if (info.fileMimeType.isEmpty()) {
            info.fileMimeType = QByteArray(CoreApi::MIMETYPE_DATA);
        }
        info.thumbnail = container_->getThumbnail(path);
        info.thumbnailId = container_->getThumbnailId(path);
    }
    // The 1 serves only as a non-zero mark for a forward, which makes the file get linked into the
    // chat. With no resizes in info, it is never looked up as a message id.
    return sendChatMessageWithContent(chatId, QString(), info, 1, 0);
}

void UserMessagesModel::stopFilesTransfer(const MessagePtr& message) {
    if (!message) {
        return;
    }
    qCCritical(lcUserMessagesModel()).noquote()
        << objectName() << "stopFilesTransfer" << message->id;
    // Read before anything is stopped, because stopContentDownloading moves the state on and the
    // loop below still needs to know what it was.
    const bool contentDownloading =
        message->contentState == CoreApi::MessageContentState::Downloading;
    if (message->contentState == CoreApi::MessageContentState::Uploading) {
        stopContentUploading(message->id);
    } else if (contentDownloading) {
        stopContentDownloading(message->id);
    }
    // The copies of a picture a screen asked for on their own; the largest is the content's.
    QList<ResizeInfoInternal>& resizes = message->contentFileInfo.resizes;
    for (int n = 0; n < resizes.size(); ++n) {
        if (resizes.at(n).state != CoreApi::MessageResizeState::Downloading) {
            continue;
        }
        // When the content was downloading, stopContentDownloading has already asked to stop the
        // largest copy. With copies 1 and 3 of four in progress, only number 1 is stopped here.
        if (!contentDownloading || n + 1 < resizes.size()) {
            api_->requestStopDownloadOperation(message->storageFileName, static_cast<qint8>(n),
                                               static_cast<quint64>(message->senderMessageId));
        }
        // Applies to the largest copy as well. If it stayed at Downloading, checkResizesDownloaded
        // would go on reporting it as pending and would not start it again.
        resizes[n].state = CoreApi::MessageResizeState::NotDownloaded;
    }
}
