// Local service lines of the messages model (call lines, chat events), the service messages the
// server keeps for this device, and the chat-change records of the modified-chats
// synchronisation, also those that wait for a group chat to become known.

#include <QLoggingCategory>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/api/messages/types/messageservicetypes.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/models/chatinfointerface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/models/usermessagesmodelservicemessagehelper.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/utils/logger.h"

namespace {
using CoreApi::ApiV2::ChatChangesInfo;
using CoreApi::ApiV2::DownloadedMessage;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
}  // namespace

void UserMessagesModel::connectLocalServiceMessages() {
    qRegisterMetaType<QList<CoreApi::ApiV2::ChatChangesInfo>>(
        "QList<CoreApi::ApiV2::ChatChangesInfo>");
    connections_ << connect(api_.get(), &Api::callbackGetServiceMessagesResult, this,
                            &UserMessagesModel::onGetServiceMessagesResult);
    connections_ << connect(api_.get(), &Api::callbackChatsWithUnreadServiceMessageForDeviceResult,
                            this,
                            &UserMessagesModel::onCallbackChatsWithUnreadServiceMessageForDeviceResult);
    connections_ << connect(api_.get(), &Api::callbackModifiedChatsInfo, this,
                            &UserMessagesModel::onModifiedChatsInfo);
}

qint64 UserMessagesModel::addChatServiceMessage(SeviceMessageData data) {
    const QByteArray mime = data.mimeType.toUtf8();
    // Payload texts can be private; only their length goes to the log.
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "addChatServiceMessage"
        << "chat: " << data.chatId << "server message id: " << data.serverMessageId
        << "sender hash: " << nuvaro::log::loginHashForLog(data.senderHash)
        << "sender message id: " << data.senderMessageId << "mimeType: " << mime
        << "payload length: " << data.text.size();
    if (data.chatId <= 0) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "addChatServiceMessage: no chat, mimeType:" << mime;
        return 0;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    const QByteArray myHash = converter_->getMyHash();

    LocalMessagesStorageInterface::_MessageData row;
    row.chatId = data.chatId;
    row.text = data.text;
    row.type = data.messageType;
    row.dateTime = data.dateTime.isValid() ? data.dateTime : currentServerDateTime();
    row.contactId = data.contactId != 0 ? data.contactId : converter_->getMyId();
    row.senderHash = data.senderHash.isEmpty() ? myHash : data.senderHash;
    row.senderMessageId = data.senderMessageId;
    row.serverMessageId = data.serverMessageId;
    row.attributes = 0;
    row.chatIdOnServer = chats ? chats->getChatIdOnServer(data.chatId) : 0;
    if (row.chatIdOnServer == 0 && chats) {
        const QList<QByteArray> members = chats->getMembersHashes(data.chatId);
        if (!members.isEmpty()) {
            row.receiverHash = members.first();
        }
    }

    ContentFileInfo content;
    content.fileMimeType = mime;
    qint64 id = 0;
    qint64 thumbnailId = 0;
    if (!storage_->addNewMessageWithContent(row, content, id, thumbnailId, false) || id == 0) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "addChatServiceMessage: not stored, chat:" << data.chatId;
        return 0;
    }
    // The opening line of a single chat is only a marker in the store.
    if (mime == CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN) {
        return id;
    }

    MessagePtr message = std::make_shared<_Message>();
    message->id = id;
    message->chatId = row.chatId;
    message->contactId = row.contactId;
    message->text = row.text;
    message->type = row.type;
    message->dateTime = row.dateTime;
    message->senderHash = row.senderHash;
    message->senderMessageId = data.senderMessageId != 0 ? data.senderMessageId : id;
    message->serverMessageId = row.serverMessageId;
    message->deliveryStatus = CoreApi::MessageDeliveryStatus::Delivered;
    message->contentState = CoreApi::MessageContentState::Absent;
    message->contentFileInfo.fileMimeType = mime;
    // Status rows are keyed by the sender key; the local id would name another message
    // whenever the line carries a sender message id of its own.
    const QDateTime now = QDateTime::currentDateTime();
    storage_->updateDeliveryStatus(message->senderMessageId, message->senderHash, now,
                                   message->deliveryStatus);
    storage_->updateContentState(message->senderMessageId, message->senderHash, now,
                                 message->contentState);
    appendMessage(message);

    if (!data.localOnly) {
        CoreApi::ApiV2::MessageUploadAttributes attributes = chatUpload(data.chatId, mime);
        attributes.data = data.text.toUtf8();
        attributes.attributes = 0;
        attributes.senderMessageId = message->senderMessageId;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = myHash;
        if (!attributes.groupChat) {
            destination.receivers = singleChatReceivers(data.chatId);
        }
        destination.noPush = !data.push;
        api_->requestSendMessage(attributes, destination, false);
    }
    if (data.announce) {
        emit callbackMessageAdded(data.chatId, id);
    }
    return id;
}

qint64 UserMessagesModel::sendVoiceCallService(qint64 chatId, QString text, bool flag) {
    SeviceMessageData data;
    data.chatId = chatId;
    data.text = text;
    data.mimeType = QString::fromLatin1(CoreApi::MIMETYPE_SERVICE_CALL);
    data.contactId = converter_->getMyId();
    data.messageType = CoreApi::MessageType::Outgoing;
    // On the server's clock, as the texts beside it: a local clock hours off would put the call
    // hours away from them in the chat.
    data.dateTime = currentServerDateTime();
    data.localOnly = false;
    data.push = !flag;
    data.announce = true;
    return addChatServiceMessage(data);
}

qint64 UserMessagesModel::sendConferenceCallStarted(qint64 chatId) {
    SeviceMessageData data;
    data.chatId = chatId;
    data.text = QStringLiteral("none");
    data.mimeType = QString::fromLatin1(CoreApi::MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED);
    data.contactId = converter_->getMyId();
    data.messageType = CoreApi::MessageType::Service;
    data.dateTime = currentServerDateTime();
    data.localOnly = false;
    data.push = false;
    data.announce = true;
    return addChatServiceMessage(data);
}

void UserMessagesModel::processServiceMessage(const DownloadedMessage& message, bool inPack,
                                              bool notify) {
    Q_UNUSED(inPack);
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "processServiceMessage" << message.mimeType
        << "serviceMessageId:" << message.serviceMessageId;
    if (!serviceMessageHelper_) {
        return;
    }
    bool handled = true;
    serviceMessageHelper_->processServiceMessage(message, &handled, true, notify, true);
}

void UserMessagesModel::onGetServiceMessagesResult(
    Api::ChatMessagesApiResult result, const QList<std::shared_ptr<DownloadedMessage>>& messages) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "onGetServiceMessagesResult"
        << "result:" << int(result) << "size:" << messages.size();
    // Whatever came with a failed answer is still worth applying.
    for (const std::shared_ptr<DownloadedMessage>& message : messages) {
        if (message) {
            processServiceMessage(*message, false, false);
        }
    }
}

void UserMessagesModel::onCallbackChatsWithUnreadServiceMessageForDeviceResult(
    Api::ChatMessagesApiResult result, const QList<qint64>& chatIds) {
    if (result != Api::ChatMessagesSuccess) {
        return;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return;
    }
    QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam> params;
    for (const qint64 chatIdOnServer : chatIds) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "processing chat:" << chatIdOnServer;
        const qint64 chatId = chats->getGroupChatId(chatIdOnServer);
        if (chatId == 0) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "chat:" << chatIdOnServer << "not found localy";
            continue;
        }
        CoreApi::ApiV2::ChatServiceMessagesQueryParam param;
        param.chatId = chatIdOnServer;
        param.lastServiceMessageId = chats->getChatLastServiceMessageId(chatId);
        param.firstServiceMessageId = chats->getChatFirstMessages(chatId).firstServiceMessage;
        params << param;
    }
    if (!params.isEmpty()) {
        api_->requestServiceMessages(params);
    }
}

void UserMessagesModel::onModifiedChatsInfo(Api::ChatMessagesApiResult result,
                                            const QList<ChatChangesInfo>& records) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "onModifiedChatsInfo"
        << " result: " << int(result) << " size: " << records.size();
    ChatInfoInterface* chats = chatInfo_.operator->();
    // One synchronisation is committed as a whole.
    storage_->beginProcessingMessagePack();
    for (const ChatChangesInfo& record : records) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "processing chat:" << record.chatId;
        const qint64 chatId = chats ? chats->getGroupChatId(record.chatId) : 0;
        if (chatId != 0) {
            processModifiedChatInfo(record, chatId);
            continue;
        }
        chatChanges_.insert(record.chatId, record);
        emit callbackMessageFromUnknownGroupChat(record.chatId);
    }
    storage_->endProcessingMessagePack();
}

void UserMessagesModel::processModifiedChatInfo(const ChatChangesInfo& info, qint64 chatId) {
    bool refused = false;
    bool taken = false;
    for (const DownloadedMessage& message : info.lastMessages) {
        // Cleared here: the chat's newest message stays away too.
        if (message.serviceMessageId.isEmpty() && belowHorizon(chatId, message.serverMessageId)) {
            continue;
        }
        if (message.serviceMessageId.isEmpty()) {
            const bool stored = chatMessageReceived(message, false, nullptr);
            refused = refused || !stored;
            taken = taken || stored;
        } else {
            processServiceMessage(message, false, false);
        }
    }
    if (refused) {
        holdChatChangesBefore(chatId, info.changed);
    } else if (taken) {
        heldChatChanges_.remove(chatId);
    }

    ReadPointerData peer;
    peer.pointerType = ReadPointerData::PeerReading;
    peer.chatIdOnServer = info.chatId;
    peer.lastReadMessageId = info.maxReadMessageId;
    updateStatusesByReadPointerData(peer);

    ReadPointerData own;
    own.pointerType = ReadPointerData::OwnReading;
    own.chatIdOnServer = info.chatId;
    own.readerLoginHash = converter_->getMyHash();
    own.lastReadMessageId = info.lastReadMessageId;
    updateStatusesByReadPointerData(own);

    qint64 unread = info.unreadMessagesCount;
    qint64 mentions = info.unreadMentionsCount;
    QList<qint64> mentionIds = info.unreadMentionMessageIds;
    // The service counts the texts removed here too (it is never told of them) until a read
    // pointer passes them.
    QList<qint64> removedHere;
    if (unread > 0 && chatId != 0 &&
        storage_->getChatRemovedIncomingAfterServerMessageId(chatId, info.lastReadMessageId,
                                                             removedHere)) {
        unread = qMax<qint64>(0, unread - removedHere.size());
    }
    if (unread != 0 && info.lastMessageSenderMessageId != 0) {
        // Also from the store: the last run may have read it and quit before the server heard.
        const MessagePtr last =
            getMessageBySenderMessageId(info.lastMessageSenderId, info.lastMessageSenderMessageId);
        // Read here already: the server has not heard of it yet.
        if (last && last->deliveryStatus == CoreApi::MessageDeliveryStatus::Read) {
            unread = 0;
            mentions = 0;
            mentionIds.clear();
            api_->updateChatLastReadPtr(quint64(info.chatId), last->serverMessageId);
        }
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return;
    }
    if (chats->setChatUnreadMessages(chatId, int(unread), int(mentions), mentionIds)) {
        // The messages the count includes may still be on their way here.
        chats->setChatUnreadCountedUpTo(chatId, info.lastMessageId);
    }
    const QDateTime changed = chatChangesTakenUpTo(info.changed);
    chats->setChatModifiedTimestamp(chatId, changed);
    api_->updateModifiedChatsInfoTimestamp(changed);
    ChatFirstMessagesInfoInt first;
    first.chatId = chatId;
    // A horizon moved here by clearing the history stays.
    first.firstMessageId =
        qMax(info.firstMessageId, chats->getChatFirstMessages(chatId).firstMessageId);
    first.firstServiceMessage = info.lastServiceMessageId;
    chats->setChatFirstMessages(first);
}

// The changes name the chat's newest message and count as taken once the chat's time is stored;
// a message the storage refused (the disk full, say) would then never be asked for again. The
// chats' times are set back to just before it, so that the next connection or start asks for the
// changes from there, and the chat's newest message and the ones missed before it come again.
void UserMessagesModel::holdChatChangesBefore(qint64 chatId, const QDateTime& time) {
    const QDateTime before = time.addMSecs(-1);
    QDateTime& held = heldChatChanges_[chatId];
    if (!held.isValid() || before < held) {
        held = before;
    }
    const QDateTime upTo = chatChangesTakenUpTo(before);
    qCWarning(lcUserMessagesModel()).noquote()
        << objectName() << "the newest message of chat" << chatId
        << "was not stored, its changes are asked for again from" << upTo;
    if (ChatInfoInterface* chats = chatInfo_.operator->()) {
        chats->setChatsModifiedTimestampsBackTo(upTo);
    }
    api_->setModifiedChatsInfoTimestamp(upTo);
}

QDateTime UserMessagesModel::chatChangesTakenUpTo(const QDateTime& changed) const {
    QDateTime upTo = changed;
    for (const QDateTime& held : heldChatChanges_) {
        if (held < upTo) {
            upTo = held;
        }
    }
    return upTo;
}

void UserMessagesModel::groupChatCreated(qint64 chatIdOnServer, bool created) {
    // Replayed in arrival order: a later message may build on an earlier one.
    const QList<QPair<DownloadedMessage, bool>> parked = takeUnknownGroupMessages(chatIdOnServer);
    if (!created) {
        // The user is not in the chat: with no chat to hold them they would land under chat 0.
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "groupChatCreated: not a member of" << chatIdOnServer << "dropping"
            << parked.size() << "messages";
        chatChanges_.remove(chatIdOnServer);
        return;
    }
    ChatInfoInterface* known = chatInfo_.operator->();
    const qint64 localId = known ? known->getGroupChatId(chatIdOnServer) : 0;
    for (const QPair<DownloadedMessage, bool>& entry : parked) {
        if (entry.first.serviceMessageId.isEmpty()) {
            // A parked last message of the chat's changes, unlike a live one, must come again.
            if (!chatMessageReceived(entry.first, entry.second, nullptr) && !entry.second) {
                holdChatChangesBefore(localId, messageTime(entry.first.metaInfo.downloadKey));
            }
        } else {
            processServiceMessage(entry.first, false, true);
        }
    }
    const auto found = chatChanges_.constFind(chatIdOnServer);
    if (found == chatChanges_.constEnd()) {
        return;
    }
    const ChatChangesInfo record = found.value();
    chatChanges_.erase(chatChanges_.find(chatIdOnServer));
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!chats) {
        return;
    }
    if (chatIdOnServer == 0) {
        const QDateTime changed = chatChangesTakenUpTo(record.changed);
        chats->setChatModifiedTimestamp(chats->getGroupChatId(0), changed);
        api_->updateModifiedChatsInfoTimestamp(changed);
        return;
    }
    processModifiedChatInfo(record, chats->getGroupChatId(chatIdOnServer));
}
