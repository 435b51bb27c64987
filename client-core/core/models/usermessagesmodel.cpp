#include "usermessagesmodel.h"

#include <QLoggingCategory>
// History paging.
#include <QTimer>
#include <limits>

#include "core/api/accountmodelinternalinterface.h"
#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/storages/push_messages_storage.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/platforminterface.h"
// Service messages.
#include "core/models/usermessagesmodelservicemessagehelper.h"

const QLoggingCategory& lcUserMessagesModel() {
    static const QLoggingCategory category("c.mesgs.md");
    return category;
}

namespace {
using Result = UserMessagesModelInterface::MessagesResult;

bool isMime(const _Message& message, const char* mime) {
    return message.contentFileInfo.fileMimeType == mime;
}
}  // namespace

UserMessagesModel::UserMessagesModel(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface>& api,
    const std::shared_ptr<LocalMessagesStorageInterface>& storage,
    const std::shared_ptr<PushMessagesStorageInterface>& pushStorage,
    const std::shared_ptr<ContactIdHashConverterInterface>& converter,
    std::shared_ptr<CryptoContainerInterface> container,
    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const LazyPtr<ChatInfoInterface>& chatInfo,
    const std::shared_ptr<CoreApi::PlatformInterface>& platform)
    : UserMessagesModelInterface(true),
      api_(api),
      storage_(storage),
      pushStorage_(pushStorage),
      converter_(converter),
      container_(std::move(container)),
      accountModel_(accountModel),
      stateDispatcher_(stateDispatcher),
      chatInfo_(chatInfo),
      platform_(platform),
      cacheCapacity_(kCacheCapacity) {
    // Travels in queued signals.
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    qRegisterMetaType<QList<CoreApi::MessageRemoveResultStruct>>();
    if (thread) {
        moveToThread(thread.get());
    }
    // Service messages.
    serviceMessageHelper_ = std::make_unique<UserMessagesModelServiceMessageHelper>(
        chatInfo_, converter_, api_, *this);
}

// Service messages.
quint64 UserMessagesModel::ownDeviceHash() {
    return accountModel_ ? accountModel_->currentDeviceIdent().deviceHash
                         : converter_->getMyDeviceHash();
}

UserMessagesModel::~UserMessagesModel() {
    qCCritical(lcUserMessagesModel()).noquote() << objectName() << "~UserMessagesModel";
}

bool UserMessagesModel::doInitialize() {
    if (!CoreComponent::dependencyReady(api_.get()) ||
        !CoreComponent::dependencyReady(storage_.get()) ||
        !CoreComponent::dependencyReady(converter_.get())) {
        return false;
    }
    if (ChatInfoInterface* chats = chatInfo_.operator->()) {
        api_->setModifiedChatsInfoTimestamp(chats->getMaxChatsModifiedTimestamp());
    }
    connections_ << connect(
        this, &ChatsServiceMessagesInterface::callbackMessageEditedRawData, api_.get(),
        &CoreApi::ApiV2::MessageSendReceiverApiInterface::processMessageEditedRawData);
    if (stateDispatcher_) {
        connections_ << connect(stateDispatcher_.get(),
                                &CoreApi::StateDispatcherInterface::callbackStateChanged, this,
                                &UserMessagesModel::onStateChanged);
    }
    connectReceiving();
    connectSending();
    connectStatuses();
    connectContent();
    // Local service messages.
    connectLocalServiceMessages();
    // History paging.
    connectHistory();
    // Link previews.
    connectPreviews();
    return CoreComponent::doInitialize();
}

void UserMessagesModel::doDeinitialize() {
    clearReceiving();
    messagesCacheMode_ = false;
    cache_.clear();
    bySender_.clear();
    cacheOrder_.clear();
    lastMessages_.clear();
    lastMessageChats_.clear();
    clearStatuses();
    online_ = false;
    // Content.
    for (const QMetaObject::Connection& wait : qAsConst(forwardWaits_)) {
        disconnect(wait);
    }
    forwardWaits_.clear();
    // Local service messages.
    chatChanges_.clear();
    heldChatChanges_.clear();
    refusedMessages_.clear();
    // History paging.
    clearHistory();
    // Link previews.
    clearPreviews();
    CoreComponent::doDeinitialize();
}

void UserMessagesModel::onStateChanged(
    const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state) {
    if (!state) {
        return;
    }
    const bool online = state->isOnlineState();
    if (online != online_) {
        online_ = online;
    }
    if (online && messagesCacheMode_) {
        // History paging.
        if (retryTimer_) {
            retryTimer_->stop();
        }
        messagesCacheMode_ = false;
        emit onlineMessagesModeRestored();
        qCDebug(lcUserMessagesModel()).noquote() << objectName() << "onlineMessagesModeRestored";
    }
}

// ---- Cache ------------------------------------------------------------------------------------

void UserMessagesModel::appendMessage(const MessagePtr& message) {
    if (!message || cache_.contains(message->id)) {
        return;
    }
    if (message->contentFileInfo.fileMimeType.isEmpty()) {
        message->contentFileInfo.fileMimeType = QByteArray(CoreApi::MIMETYPE_TEXT);
    }
    // First in, first out: reading a message does not refresh its place.
    if (cache_.size() >= cacheCapacity_) {
        while (!cacheOrder_.isEmpty()) {
            const qint64 oldest = cacheOrder_.takeFirst();
            const auto evicted = cache_.find(oldest);
            if (evicted == cache_.end()) {
                continue;
            }
            const MessagePtr gone = evicted.value();
            cache_.erase(evicted);
            bySender_.remove(SenderKey(gone->senderHash, gone->senderMessageId));
            break;
        }
    }
    cache_.insert(message->id, message);
    bySender_.insert(SenderKey(message->senderHash, message->senderMessageId), message);
    cacheOrder_.append(message->id);

    if (isMime(*message, CoreApi::MIMETYPE_REMOVED_HIDDEN)) {
        return;
    }
    const auto last = lastMessages_.find(message->chatId);
    if (last == lastMessages_.end()) {
        lastMessages_.insert(message->chatId, qMakePair(message->id, message->dateTime));
        lastMessageChats_.insert(message->id, message->chatId);
        emit callbackLastMessageChanged(message->chatId, message->id);
        return;
    }
    if (last.value().second < message->dateTime) {
        lastMessageChats_.remove(last.value().first);
        last.value() = qMakePair(message->id, message->dateTime);
        lastMessageChats_.insert(message->id, message->chatId);
        emit callbackLastMessageChanged(message->chatId, message->id);
    }
}

void UserMessagesModel::removeMessage(qint64 messageId) {
    const auto found = cache_.find(messageId);
    if (found == cache_.end()) {
        return;
    }
    const MessagePtr message = found.value();
    // Content.
    stopFilesTransfer(message);
    cache_.erase(cache_.find(messageId));
    bySender_.remove(SenderKey(message->senderHash, message->senderMessageId));
}

UserMessagesModel::MessagePtr UserMessagesModel::getMessageById(qint64 messageId) {
    if (const MessagePtr cached = cache_.value(messageId)) {
        return cached;
    }
    if (!storage_) {
        return {};
    }
    MessagePtr message = std::make_shared<_Message>();
    if (!storage_->getChatMessage(messageId, message)) {
        return {};
    }
    appendMessage(message);
    return message;
}

UserMessagesModel::MessagePtr UserMessagesModel::getMessageBySenderMessageId(
    const QByteArray& senderHash, qint64 senderMessageId) {
    if (const MessagePtr cached = bySender_.value(SenderKey(senderHash, senderMessageId))) {
        return cached;
    }
    if (!storage_) {
        return {};
    }
    MessagePtr message = std::make_shared<_Message>();
    if (!storage_->getChatMessageBySenderMessageId(senderMessageId, senderHash, message)) {
        return {};
    }
    appendMessage(message);
    return message;
}

qint64 UserMessagesModel::recordedLastMessageId(qint64 chatId) const {
    return lastMessages_.value(chatId).first;
}

void UserMessagesModel::forgetLastMessage(qint64 chatId) {
    const auto last = lastMessages_.find(chatId);
    if (last == lastMessages_.end()) {
        return;
    }
    lastMessageChats_.remove(last.value().first);
    lastMessages_.erase(last);
}

QDateTime UserMessagesModel::currentServerDateTime() {
    const qint64 delta = api_ ? api_->getTimeDelta() : 0;
    return QDateTime::currentDateTime().addMSecs(-delta);
}

QByteArray UserMessagesModel::getMimeTypeByMessage(const MessagePtr& message) {
    const QByteArray& mime = message->contentFileInfo.fileMimeType;
    if (mime == CoreApi::MIMETYPE_REMOVED) {
        return mime;
    }
    // A preview that is not shown is kept: the message reads as a plain text.
    if (isPreviewShown(*message)) {
        return QByteArray(CoreApi::MIMETYPE_TEXT_WITH_PREVIEW);
    }
    // No mini-bubble host is configured, so no text reads as a mini bubble.
    if (mime.isEmpty() || mime == CoreApi::MIMETYPE_TEXT_WITH_PREVIEW) {
        return QByteArray(CoreApi::MIMETYPE_TEXT);
    }
    return mime;
}

// ---- Getters ----------------------------------------------------------------------------------

namespace {
template <typename T, typename F>
Result readField(const UserMessagesModel::MessagePtr& message, T& value, F field) {
    if (!message) {
        return Result::MessageNotFound;
    }
    value = field(*message);
    return Result::Success;
}
}  // namespace

Result UserMessagesModel::getMessageType(qint64 messageId, CoreApi::MessageType& value) {
    return readField(getMessageById(messageId), value, [](const _Message& m) { return m.type; });
}

Result UserMessagesModel::getMessageText(qint64 messageId, QString& value) {
    return readField(getMessageById(messageId), value, [](const _Message& m) { return m.text; });
}

Result UserMessagesModel::getMessageTextEntities(qint64 messageId, QByteArray& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.textEntities; });
}

Result UserMessagesModel::getMessageDateTime(qint64 messageId, QDateTime& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.dateTime; });
}

Result UserMessagesModel::getMessageDestructionDateTime(qint64 messageId, QDateTime& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.destructionDateTime; });
}

Result UserMessagesModel::getMessageContentFileName(qint64 messageId, QString& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.contentFileInfo.contentFileName; });
}

Result UserMessagesModel::getMessageContentFileSize(qint64 messageId, quint64& value) {
    return readField(getMessageById(messageId), value, [](const _Message& m) {
        using State = CoreApi::MessageContentState;
        const bool plain = m.contentState == State::Uploading ||
                           m.contentState == State::Available ||
                           m.contentState == State::AvailableForUpload;
        return plain ? m.contentFileInfo.contentFileSize : m.encryptedFileSize;
    });
}

Result UserMessagesModel::getMessageMimeType(qint64 messageId, QByteArray& value) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    value = getMimeTypeByMessage(message);
    return Result::Success;
}

Result UserMessagesModel::getMessageFileProgress(qint64 messageId, qint32& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.progress; });
}

Result UserMessagesModel::getMessageChatId(qint64 messageId, qint64& value) {
    return readField(getMessageById(messageId), value, [](const _Message& m) { return m.chatId; });
}

Result UserMessagesModel::getMessageContactId(qint64 messageId, qint64& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.contactId; });
}

Result UserMessagesModel::getMessageDeliveryStatus(qint64 messageId,
                                                   CoreApi::MessageDeliveryStatus& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.deliveryStatus; });
}

Result UserMessagesModel::getMessageContentState(qint64 messageId,
                                                 CoreApi::MessageContentState& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.contentState; });
}

Result UserMessagesModel::getMessageEditedFlag(qint64 messageId, bool& value) {
    // A message removed for everyone is shown as removed, not as edited.
    return readField(getMessageById(messageId), value, [](const _Message& m) {
        return m.edited && !isMime(m, CoreApi::MIMETYPE_REMOVED);
    });
}

Result UserMessagesModel::getMessageEditedDateTime(qint64 messageId, QDateTime& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.editedDateTime; });
}

Result UserMessagesModel::getMessageForwardedFlag(qint64 messageId, bool& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return (m.attributes & 1) != 0; });
}

// A reply names its target by sender key alone. A peer may name a message of another chat, whose
// quote would show that chat's text here, or one the user removed here after the peer saw it,
// which is only hidden: either quote's jump would land on no row.
UserMessagesModel::MessagePtr UserMessagesModel::quotedMessageOf(const _Message& reply) {
    const MessagePtr replied =
        getMessageBySenderMessageId(reply.replyMessageSenderHash, reply.replyMessageId);
    if (!replied || replied->chatId != reply.chatId ||
        isMime(*replied, CoreApi::MIMETYPE_REMOVED_HIDDEN)) {
        return {};
    }
    return replied;
}

Result UserMessagesModel::getMessageReplyId(qint64 messageId, qint64& value) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (message->replyMessageId == 0) {
        value = 0;
        return Result::Success;
    }
    if (message->replyMessageId == -1) {
        return Result::RepliedMessageNotKnown;
    }
    const MessagePtr replied = quotedMessageOf(*message);
    if (!replied) {
        return Result::RepliedMessageNotKnown;
    }
    value = replied->id;
    return Result::Success;
}

Result UserMessagesModel::getContactMessageContactId(qint64 messageId, qint64& value) {
    const MessagePtr message = getMessageById(messageId);
    if (!message || !isMime(*message, CoreApi::MIMETYPE_CONTACT) || !converter_) {
        return Result::MessageNotFound;
    }
    value = converter_->getId(QByteArray::fromHex(message->text.toLatin1()));
    return Result::Success;
}

Result UserMessagesModel::getMessageThumbnail(qint64 messageId, QByteArray& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.contentFileInfo.thumbnail; });
}

Result UserMessagesModel::getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info,
                                         QByteArray& mimeType) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    info.id = message->id;
    info.contactId = message->contactId;
    info.chatId = message->chatId;
    info.replyId = message->replyMessageId;
    if (message->replyMessageId != 0 && message->replyMessageId != -1) {
        const MessagePtr replied = quotedMessageOf(*message);
        info.replyId = replied ? replied->id : 0;
    }
    info.text = message->text;
    info.textEntities = message->textEntities;
    info.dateTime = message->dateTime;
    info.forwarded = (message->attributes & 1) != 0;
    ChatInfoInterface* chats = chatInfo_.operator->();
    info.group =
        chats && !chats->isChatSingle(message->chatId) && !chats->isChatPrivate(message->chatId);
    info.type = message->type;
    info.deliveryStatus = message->deliveryStatus;
    info.contentState = message->contentState;
    info.progress = message->progress;
    info.contentFileName = message->contentFileInfo.contentFileName;
    info.contentFileSize = message->contentFileInfo.contentFileSize;
    info.fromPush = message->fromPush;
    info.pushType2 = message->pushType2;
    info.mentioned = message->mentioned;
    mimeType = getMimeTypeByMessage(message);
    return Result::Success;
}

Result UserMessagesModel::getImageMessageResizes(qint64 messageId,
                                                 QList<CoreApi::ResizeInfo>& resizes) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (!isMime(*message, CoreApi::MIMETYPE_IMAGE)) {
        return Result::WrongMessageKind;
    }
    for (const ResizeInfoInternal& resize : message->contentFileInfo.resizes) {
        CoreApi::ResizeInfo out;
        out.width = resize.width;
        out.height = resize.height;
        out.format = resize.format;
        out.path = resize.path;
        out.state = resize.state;
        out.receivedBytes = resize.downloadedSize;
        out.downloadSize = resize.downloadSize;
        resizes.append(out);
    }
    return Result::Success;
}

Result UserMessagesModel::getMessagePreviewInfo(qint64 messageId,
                                                CoreApi::MessagePreviewInfo& info) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (!isPreviewShown(*message)) {
        return Result::WrongMessageKind;
    }
    info = *message->previewInfo;
    return Result::Success;
}

Result UserMessagesModel::getMessagePreviewImage(qint64 messageId, QByteArray& image,
                                                 QString& url) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (!message->previewInfo) {
        return Result::WrongMessageKind;
    }
    url = message->previewInfo->url;
    if (!message->previewImage) {
        return Result::PreviewWithoutImage;
    }
    image = *message->previewImage;
    return Result::Success;
}

Result UserMessagesModel::getMessageSenderId(qint64 messageId, qint64& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.senderMessageId; });
}

Result UserMessagesModel::getMessageSenderHash(qint64 messageId, QByteArray& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.senderHash; });
}

Result UserMessagesModel::getMessageMentionedFlag(qint64 messageId, bool& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.mentioned; });
}

Result UserMessagesModel::getMessageServerId(qint64 messageId, qint64& value) {
    return readField(getMessageById(messageId), value,
                     [](const _Message& m) { return m.serverMessageId; });
}

// The notice keeps the received payload as Base64 in its text.
Result UserMessagesModel::getMessageNewDeviceInfo(qint64 messageId,
                                                  CoreApi::MessageNewDeviceInfo& info) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (!isMime(*message, CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED)) {
        return Result::WrongMessageKind;
    }
    const QByteArray payload = QByteArray::fromBase64(message->text.toLatin1());
    return UserMessagesModelServiceMessageHelper::getMessageNewDeviceInfo(payload, &info)
               ? Result::Success
               : Result::Failure;
}

bool UserMessagesModel::getLastMessageId(qint64 chatId, qint64& messageId) {
    const auto last = lastMessages_.constFind(chatId);
    if (last != lastMessages_.constEnd()) {
        messageId = last.value().first;
        return true;
    }
    QList<MessagePtr> newest;
    if (!storage_ || !storage_->getChatMessages(chatId, 0, 1, newest) || newest.isEmpty()) {
        return false;
    }
    MessagePtr message = newest.first();
    if (const MessagePtr cached = cache_.value(message->id)) {
        message = cached;
    }
    appendMessage(message);
    // A message that was cached already is not entered by appendMessage; without an entry an
    // older message read later would pass for the chat's newest.
    if (!lastMessages_.contains(chatId) && !isMime(*message, CoreApi::MIMETYPE_REMOVED_HIDDEN)) {
        lastMessages_.insert(chatId, qMakePair(message->id, message->dateTime));
        lastMessageChats_.insert(message->id, chatId);
    }
    messageId = message->id;
    return true;
}

bool UserMessagesModel::getIncomingMessageIdBeforeThisMessageId(qint64& messageId) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return false;
    }
    return storage_->getIncomingMessageIdBeforeThisMessageId(message->chatId, messageId);
}

bool UserMessagesModel::searchChatMessages(qint64 chatId, QString text, qint64 fromMessageId,
                                           qint64 limit, QList<qint64>& ids) {
    return storage_ && storage_->searchChatMessages(chatId, text, fromMessageId, limit, ids);
}

bool UserMessagesModel::getChatMessagesWithMimeType(qint64 chatId, QByteArray mimeType,
                                                    qint64 fromMessageId, qint64 limit,
                                                    QList<qint64>& ids) {
    return storage_ &&
           storage_->getChatMessagesWithMimeType(chatId, mimeType, fromMessageId, limit, ids);
}

// ---- Removal ----------------------------------------------------------------------------------

void UserMessagesModel::clearChatMessages(qint64 chatId, bool notify) {
    api_->removeAllScheduledMessagesByChatId(chatId);
    keepClearedHistoryAway(chatId);
    QList<qint64> removed;
    const QList<MessagePtr> cached = cache_.values();
    for (const MessagePtr& message : cached) {
        if (message->chatId == chatId) {
            removeMessage(message->id);
            rememberDeleted(message->senderHash, message->senderMessageId);
            removed.append(message->id);
        }
    }
    forgetLastMessage(chatId);
    // Read before the rows go: they alone tell which files were the chat's messages'.
    QList<MessagePtr> stored;
    if (container_ &&
        !storage_->getChatMessages(chatId, 0, std::numeric_limits<int>::max(), stored)) {
        stored.clear();
    }
    if (!storage_->deleteAllChatMessages(chatId)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "clearChatMessages: deleteAllChatMessages failed, chatId:" << chatId;
    } else {
        for (const MessagePtr& message : qAsConst(stored)) {
            removeContentFiles(*message);
        }
    }
    if (notify) {
        emit callbackLastMessageChanged(chatId, 0);
        emit callbackMessagesDeleted(chatId, removed, 0);
    }
}

void UserMessagesModel::keepClearedHistoryAway(qint64 chatId) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    QList<MessagePtr> newest;
    if (!chats || !storage_->getChatMessages(chatId, 0, kClearedHistoryScan, newest)) {
        return;
    }
    qint64 newestServerId = 0;
    for (const MessagePtr& message : qAsConst(newest)) {
        newestServerId = qMax(newestServerId, message->serverMessageId);
    }
    // The service keeps the chat's history: pages from it start after what was cleared here.
    ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
    if (newestServerId <= 0 || first.firstMessageId > newestServerId) {
        return;
    }
    first.chatId = chatId;
    first.firstMessageId = newestServerId + 1;
    chats->setChatFirstMessages(first);
    // What the service still counts unread is gone here; its count would come back at a sync.
    const qint64 chatIdOnServer = chats->getChatIdOnServer(chatId);
    if (chatIdOnServer != 0 && chats->getChatLastReadMessage(chatId) < newestServerId) {
        chats->setChatLastReadMessage(chatId, newestServerId);
        api_->updateChatLastReadPtr(quint64(chatIdOnServer), newestServerId);
    }
}

void UserMessagesModel::removeChatMessages(qint64 chatId, QList<qint64> ids) {
    QList<qint64> inChat;
    QList<DeletedMessage> deleted;
    for (const qint64 id : ids) {
        const MessagePtr message = getMessageById(id);
        // A deletion asked for one chat never reaches into another.
        if (!message || message->chatId != chatId) {
            continue;
        }
        inChat.append(id);
        deleted.append(DeletedMessage{message->senderHash, message->senderMessageId});
    }
    if (!deleted.isEmpty()) {
        api_->requestDeleteMessages(deleted, true);
    }
    removeChatMessagesInternal(chatId, inChat, false);
}

void UserMessagesModel::removeChatMessagesInternal(qint64 chatId, const QList<qint64>& ids,
                                                   bool hideIncoming) {
    int unread = 0;
    QList<qint64> removed;
    QSet<SenderKey> removedKeys;
    bool lastMessageRemoved = false;

    for (const qint64 id : ids) {
        const MessagePtr message = getMessageById(id);
        if (!message) {
            continue;
        }
        const bool incoming = message->type == CoreApi::MessageType::Incoming;
        const bool wasUnread =
            incoming && message->deliveryStatus == CoreApi::MessageDeliveryStatus::Delivered;
        if (wasUnread) {
            ++unread;
        }
        if (incoming && hideIncoming) {
            const QByteArray hidden(CoreApi::MIMETYPE_REMOVED_HIDDEN);
            if (!storage_->updateMime(id, hidden)) {
                continue;
            }
            message->contentFileInfo.fileMimeType = hidden;
            stopFilesTransfer(message);
            removeContentFiles(*message);
            // Its count goes with the removal below. Kept unread, it would be the chat's first
            // unread message, a later read pointer would count it off again, and the service's
            // count, which still holds it, would bring it back at the next synchronisation.
            // The service is not told: a read pointer would read the messages before it too.
            if (wasUnread &&
                storage_->updateDeliveryStatus(message->senderMessageId, message->senderHash,
                                               QDateTime::currentDateTime(),
                                               CoreApi::MessageDeliveryStatus::Read)) {
                message->deliveryStatus = CoreApi::MessageDeliveryStatus::Read;
            }
        } else {
            if (!storage_->deleteMessage(message->senderMessageId, message->senderHash)) {
                continue;
            }
            removeMessage(id);
            removeContentFiles(*message);
            rememberDeleted(message->senderHash, message->senderMessageId);
        }
        removed.append(id);
        removedKeys.insert(SenderKey(message->senderHash, message->senderMessageId));
        if (!lastMessageRemoved) {
            const auto last = lastMessageChats_.find(id);
            if (last != lastMessageChats_.end()) {
                const qint64 lastChat = last.value();
                lastMessageChats_.erase(last);
                lastMessages_.remove(lastChat);
                lastMessageRemoved = true;
            }
        }
    }

    if (lastMessageRemoved) {
        QList<MessagePtr> newest;
        if (storage_->getChatMessages(chatId, 0, 1, newest) && !newest.isEmpty()) {
            const MessagePtr& candidate = newest.first();
            const bool chatCreatedLine = candidate->type == CoreApi::MessageType::Service &&
                                         candidate->contentFileInfo.fileMimeType.startsWith(
                                             CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN);
            if (!chatCreatedLine) {
                appendMessage(candidate);
            }
        }
        qint64 lastId = 0;
        if (!getLastMessageId(chatId, lastId)) {
            lastId = 0;
        }
        emit callbackLastMessageChanged(chatId, lastId);
    }
    checkMessagesWasReplied(removedKeys);
    emit callbackMessagesDeleted(chatId, removed, unread);
}

void UserMessagesModel::markMessagesRemoved(qint64 chatId, QList<qint64> ids) {
    using Remove = CoreApi::MessageRemoveResultStruct;
    QList<Remove> results;
    QList<qint64> removed;
    for (const qint64 id : ids) {
        Remove result;
        result.messageId = id;
        const MessagePtr message = getMessageById(id);
        if (!message || message->chatId != chatId) {
            result.result = Remove::NotInChat;
        } else if (isOwnMessage(*message) && message->serverMessageId <= 0 && api_ &&
                   api_->withdrawUpload(message->senderMessageId)) {
            // Still waiting to go out: it never reaches the peers, nor a placeholder of it.
            result.result = Remove::Removed;
            removed.append(id);
        } else if (isOwnMessage(*message)) {
            // Own messages become the removed placeholder through an edit sent to the peers;
            // what others wrote, service notices included, is only hidden here.
            static const QByteArray noEntities = TextEntity::listToJson({}, TextEntity::Compact);
            if (editMessageInternal(message, QStringLiteral("*removed*"), noEntities,
                                    QByteArray(CoreApi::MIMETYPE_REMOVED))) {
                result.result = Remove::Removed;
                removed.append(id);
            } else {
                result.result = Remove::Failed;
            }
        } else {
            const QByteArray hidden(CoreApi::MIMETYPE_REMOVED_HIDDEN);
            if (storage_->updateMime(id, hidden)) {
                message->contentFileInfo.fileMimeType = hidden;
                result.result = Remove::Removed;
                removed.append(id);
            } else {
                result.result = Remove::Failed;
            }
        }
        results.append(result);
    }
    removeChatMessagesInternal(chatId, removed, true);
    emit markMessagesRemovedResult(chatId, results);
}

void UserMessagesModel::removeChatMesagesFromCache(qint64 chatId, qint64 unused) {
    Q_UNUSED(unused);
    for (auto entry = bySender_.begin(); entry != bySender_.end();) {
        const MessagePtr message = entry.value();
        if (message->chatId != chatId) {
            ++entry;
            continue;
        }
        cache_.remove(message->id);
        cacheOrder_.removeAll(message->id);
        entry = bySender_.erase(entry);
    }
}
