// Delivery statuses, content states and read pointers of the messages model.

#include <QLoggingCategory>

#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/models/usermessagesmodel.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "core/utils/logger.h"

namespace {
using Status = CoreApi::MessageDeliveryStatus;
using State = CoreApi::MessageContentState;
using Type = CoreApi::MessageType;
using Result = UserMessagesModelInterface::MessagesResult;

// A message sent from another device of the user counts as outgoing; a service line does not, so
// setMessageReadStatus treats it as something the user reads.
bool isOutgoing(Type type) {
    return type == Type::Outgoing || type == Type::OutgoingFromOtherDevice;
}

// The transitions a status notification may make.
bool acceptsNotifiedStatus(const _Message& message, Status status) {
    const Status current = message.deliveryStatus;
    // Read is final for notifications: a late Delivered cannot undo it, and a repeated status
    // causes neither a write nor a signal.
    if (status == current || current == Status::Read) {
        return false;
    }
    // For an incoming message the one status worth taking is that it was read, for instance on
    // another device of the user.
    if (message.type == Type::Incoming && status != Status::Read) {
        return false;
    }
    // Notifications can arrive out of order: Uploaded after Delivered is dropped, Delivered after
    // Uploaded is taken.
    return !(current == Status::Delivered && status == Status::Uploaded);
}
}  // namespace

void UserMessagesModel::connectStatuses() {
    // The types are registered before the connections because a queued connection copies its
    // arguments into an event, and Qt needs their metatypes for that.
    qRegisterMetaType<_MessageStatusV2>();
    qRegisterMetaType<QList<_MessageStatusV2>>();
    qRegisterMetaType<QList<MessageStatusV2>>("QList<MessageStatusV2>");
    qRegisterMetaType<ReadPointerData>();
    // Queued, so the slot runs from the event loop and not in the middle of whatever model method
    // made the API emit.
    connections_ << connect(
        api_.get(),
        &CoreApi::ApiV2::MessageSendReceiverApiInterface::callbackMessageStatusesReceivedNotify,
        this, &UserMessagesModel::onMessageStatusesReceivedNotify, Qt::QueuedConnection);
    // Default connection type: when the API emits on the model's own thread, the pointer has been
    // applied by the time the emit returns.
    connections_ << connect(
        api_.get(), &CoreApi::ApiV2::MessageSendReceiverApiInterface::callbackChatReadPtrNotification,
        this, &UserMessagesModel::updateStatusesByReadPointerData);
}

// Empties just the waiting list in memory. The rows that onMessageStatusesReceivedNotify wrote for
// the same statuses stay in the storage.
void UserMessagesModel::clearStatuses() {
    // The read-pointer tables live as long as the model.
    pendingStatuses_.clear();
}

// Call it once the new status is set in the message, since a listener may read it back at once.
// The second signal goes out when the message is the last one of its chat, which lastMessageChats_
// tells by message id.
void UserMessagesModel::announceDeliveryStatus(const MessagePtr& message) {
    emit callbackMessageDeliveryStatusChanged(message->chatId, message->id);
    const auto last = lastMessageChats_.constFind(message->id);
    if (last != lastMessageChats_.constEnd()) {
        emit callbackChatLastMessageStatusChanged(last.value(), message->id);
    }
}

// The storage goes first: if it refuses, the message keeps its old status and nobody is told, so
// memory and storage agree. Apart from leaving Read, no transition is checked here as it is in
// acceptsNotifiedStatus; the caller answers for the order.
void UserMessagesModel::setDeliveryStatus(const MessagePtr& message, Status status) {
    if (!message || message->deliveryStatus == Status::Read) {
        return;
    }
    if (!storage_->updateDeliveryStatus(message->senderMessageId, message->senderHash,
                                        QDateTime::currentDateTime(), status)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "setDeliveryStatus: storage refused, id:" << message->id;
        return;
    }
    message->deliveryStatus = status;
    announceDeliveryStatus(message);
}

void UserMessagesModel::setContentState(const MessagePtr& message, State state) {
    if (!message) {
        return;
    }
    const State current = message->contentState;
    // A download that stopped goes back in memory alone. Downloading was not stored, so the
    // storage has no state to take back.
    if (state == State::AvailableForDownload && current == State::Downloading) {
        message->contentState = state;
        emit callbackMessageContentStateChanged(message->chatId, message->id);
        return;
    }
    if (state == State::Downloading) {
        // Downloading never reaches the storage: after a restart the download is not running.
        message->contentState = state;
        emit callbackMessageContentStateChanged(message->chatId, message->id);
        return;
    }
    // Absent is kept against the states that get stored. The check stands after the Downloading
    // branch, so a message without content can still start a download and leave Absent that way.
    if (current == State::Absent) {
        return;
    }
    // Unlike in setDeliveryStatus, memory changes first and a refusal is just logged: the new
    // state then holds for this run, while the storage keeps the older one.
    message->contentState = state;
    if (!storage_->updateContentState(message->senderMessageId, message->senderHash,
                                      QDateTime::currentDateTime(), state)) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "setContentState: storage refused, id:" << message->id;
    }
    // A change to Absent is stored but not signalled.
    if (state != State::Absent) {
        emit callbackMessageContentStateChanged(message->chatId, message->id);
    }
}

void UserMessagesModel::onMessageStatusesReceivedNotify(const QList<_MessageStatusV2>& statuses) {
    if (statuses.isEmpty()) {
        return;
    }
    // The batch shares one transaction. If it cannot be started the loop still runs, and the
    // commit below is skipped.
    const bool transaction = storage_->beginTransaction();
    for (const _MessageStatusV2& status : statuses) {
        // Local ids mean nothing to the server, so a status names its message by sender hash and
        // sender message id.
        const MessagePtr message = getMessageBySenderMessageId(status.senderHash,
                                                               status.senderMessageId);
        if (!message) {
            // The waiting list is bounded: when full, the status with the earliest date makes
            // room. Dates 10:02, 10:00, 10:00 give index 1, as the strict comparison keeps the
            // first of equals. Its storage row is not touched by this.
            if (pendingStatuses_.size() >= kPendingStatusesCapacity) {
                int earliest = 0;
                for (int i = 1; i < pendingStatuses_.size(); ++i) {
                    if (pendingStatuses_.at(i).date < pendingStatuses_.at(earliest).date) {
                        earliest = i;
                    }
                }
                pendingStatuses_.removeAt(earliest);
            }
            pendingStatuses_.append(status);
            // Stored under the sender key, the row applies once the message is written.
            if (!storage_->updateDeliveryStatus(status.senderMessageId, status.senderHash,
                                                status.date, status.status)) {
                qCWarning(lcUserMessagesModel()).noquote()
                    << objectName() << "onMessageStatusesReceivedNotify: storage refused, "
                    << "senderMessageId:" << status.senderMessageId;
            }
            continue;
        }
        if (!acceptsNotifiedStatus(*message, status.status)) {
            continue;
        }
        // A known message gets the local time of processing, while a waiting status above is
        // stored with the date it came with. The same value serves as the message's time in
        // lastMessages_ below.
        const QDateTime now = QDateTime::currentDateTime();
        if (!storage_->updateDeliveryStatus(message->senderMessageId, message->senderHash, now,
                                            status.status)) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "onMessageStatusesReceivedNotify: storage refused, id:"
                << message->id;
            // The message keeps its old status, and no signal is sent for a change the storage
            // does not have.
            continue;
        }
        // Has to run before the status is assigned below, as it looks for the old Uploading. It
        // also lets announceDeliveryStatus find the message in lastMessageChats_ and send the
        // chat's signal too.
        if (status.status == Status::Delivered && message->deliveryStatus == Status::Uploading) {
            // A message still marked uploading was delivered: it is on the server now.
            const auto last = lastMessages_.constFind(message->chatId);
            if (last == lastMessages_.constEnd() || last.value().second < now) {
                // The two maps mirror each other, so the old entry leaves before the new one is
                // written. If message 7 was last in chat 3 and 9 is delivered, lastMessageChats_
                // loses 7, lastMessages_ maps 3 to 9, and lastMessageChats_ maps 9 to 3.
                if (last != lastMessages_.constEnd()) {
                    lastMessageChats_.remove(last.value().first);
                }
                lastMessages_.insert(message->chatId, qMakePair(message->id, now));
                lastMessageChats_.insert(message->id, message->chatId);
                emit callbackLastMessageChanged(message->chatId, message->id);
            }
        }
        message->deliveryStatus = status.status;
        announceDeliveryStatus(message);
    }
    // By now the messages are changed and the signals sent; a failed commit is logged and does not
    // take them back.
    if (transaction && !storage_->commitTransaction()) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "onMessageStatusesReceivedNotify: commit failed";
    }
}

// Hands over the waiting statuses of one message in their order of arrival and removes them, so a
// second call for the same key returns nothing. There may be several, such as Uploaded followed by
// Delivered. The key is the sender hash first, then the sender message id.
QList<_MessageStatusV2> UserMessagesModel::takePendingStatuses(const SenderKey& key) {
    QList<_MessageStatusV2> taken;
    for (auto it = pendingStatuses_.begin(); it != pendingStatuses_.end();) {
        if (it->senderHash == key.first && it->senderMessageId == key.second) {
            taken.append(*it);
            it = pendingStatuses_.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

void UserMessagesModel::updateStatusesByReadPointerData(const ReadPointerData& pointer) {
    updateStatusesByReadPointerDataInternal(pointer, nullptr);
}

// Applies a read pointer to the tables, the storage and the cached messages, in that order. The
// advanced flag becomes true just for an OwnReading pointer beyond the one known for the chat;
// callers use it to decide whether the server must hear of it.
void UserMessagesModel::updateStatusesByReadPointerDataInternal(const ReadPointerData& pointer,
                                                                bool* advanced) {
    if (advanced) {
        *advanced = false;
    }
    if (pointer.pointerType == ReadPointerData::OwnReading) {
        const auto known = incomingReadPointers_.constFind(pointer.chatIdOnServer);
        // The table moves forward only. With 120 known, a pointer to 118 leaves it and reports no
        // advance, yet the storage update below still runs; reapplyReadPointer relies on that for
        // messages that come later than their pointer.
        if (known == incomingReadPointers_.constEnd() ||
            known.value().lastReadMessageId < pointer.lastReadMessageId) {
            incomingReadPointers_.insert(pointer.chatIdOnServer, pointer);
            if (advanced) {
                *advanced = true;
            }
        }
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    qint64 chatId = pointer.localChatId;
    // A local chat id given by the caller wins; pointers from the server carry the server's id and
    // are translated here.
    if (chatId == 0 && chats) {
        chatId = chats->getGroupChatId(pointer.chatIdOnServer);
    }

    // Tells whose messages were read: incoming ones when the reader is this user, outgoing ones
    // when it is somebody else. MemberReading can be either, so the reader's hash decides.
    bool incoming = true;
    switch (pointer.pointerType) {
    case ReadPointerData::OwnReading:
        break;
    case ReadPointerData::PeerReading:
        incoming = false;
        break;
    case ReadPointerData::MemberReading:
        incoming = converter_ && pointer.readerLoginHash == converter_->getMyHash();
        break;
    default:
        NUVARO_DCHECK(false, "Unhandled ReadPointerData::PointerType");
        break;
    }
    if (!incoming) {
        const auto known = outgoingReadPointers_.constFind(pointer.chatIdOnServer);
        if (known == outgoingReadPointers_.constEnd() ||
            known.value().lastReadMessageId < pointer.lastReadMessageId) {
            outgoingReadPointers_.insert(pointer.chatIdOnServer, pointer);
        }
    }

    const Type type = incoming ? Type::Incoming : Type::Outgoing;
    QList<qint64> ids;
    bool stored = false;
    // Without a server number the date is the only measure of what came before. The chat's last
    // read message is then left alone, since there is no id to give it.
    if (pointer.lastReadMessageId == 0) {
        stored = storage_->updateReadStatusWithDateTime(chatId, pointer.messageDateTime, ids, type);
    } else {
        stored = storage_->updateReadStatusWithReadPtr(chatId, pointer.readerLoginHash,
                                                       pointer.lastReadMessageId, ids, type);
        if (incoming && chats) {
            chats->setChatLastReadMessage(chatId, pointer.lastReadMessageId);
        }
    }
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "updateStatusesByReadPointerDataInternal localChatId:" << chatId
        << "chatIdOnServer" << pointer.chatIdOnServer
        << "lastReadMessageId:" << pointer.lastReadMessageId;
    if (!stored) {
        qCWarning(lcUserMessagesModel()).noquote()
            << objectName() << "updateStatusesByReadPointerDataInternal: storage refused, chatId:"
            << chatId;
    }

    // The storage filled in the ids it changed. Messages outside the cache are not loaded for this
    // and get no signal.
    for (const qint64 id : qAsConst(ids)) {
        const MessagePtr message = cache_.value(id);
        if (!message) {
            continue;
        }
        message->deliveryStatus = Status::Read;
        emit callbackMessageDeliveryStatusChanged(chatId, id);
        // The unread counters are cleared when the chat's last message is among those just read; a
        // pointer that stops short of it leaves them as they are.
        if (lastMessageChats_.contains(id)) {
            emit callbackChatLastMessageStatusChanged(chatId, id);
            if (incoming && chats) {
                chats->setChatUnreadMessages(chatId, 0, 0, {});
            }
        }
    }
}

// For a message that arrives after the pointer that covers it. With a known pointer at 120, a
// message numbered 118 has the pointer applied again, one numbered 125 stays unread.
void UserMessagesModel::reapplyReadPointer(const MessagePtr& message) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    if (!message || !chats) {
        return;
    }
    const qint64 chatIdOnServer = chats->getChatIdOnServer(message->chatId);
    const QHash<qint64, ReadPointerData>& table =
        message->type == Type::Incoming ? incomingReadPointers_ : outgoingReadPointers_;
    const auto pointer = table.constFind(chatIdOnServer);
    if (pointer != table.constEnd() &&
        pointer.value().lastReadMessageId >= message->serverMessageId) {
        updateStatusesByReadPointerData(pointer.value());
    }
}

// Walks back in time, one stored message per step, to one the server has numbered. From server ids
// 0, 0 and 41, newest first, it returns 41. When the chat runs out it returns the last message
// reached, still unnumbered, so the caller must check serverMessageId again.
UserMessagesModel::MessagePtr UserMessagesModel::previousMessageWithServerId(
    const MessagePtr& message) {
    MessagePtr current = message;
    while (current && current->serverMessageId < 1) {
        QList<MessagePtr> before;
        if (!storage_->getChatMessages(current->chatId, current->dateTime, 1, before) ||
            before.isEmpty()) {
            return current;
        }
        const MessagePtr previous = getMessageById(before.last()->id);
        if (!previous) {
            return current;
        }
        current = previous;
    }
    return current;
}

// Fills in both the server id and the date, so that an unnumbered message is still read by date.
// The message must not be null. With PeerReading the advanced flag stays false, and nothing goes
// to the server.
void UserMessagesModel::applyOwnReadPointer(const MessagePtr& message,
                                            ReadPointerData::PointerType type) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    ReadPointerData pointer;
    pointer.localChatId = message->chatId;
    pointer.messageDateTime = message->dateTime;
    pointer.chatIdOnServer = chats ? chats->getChatIdOnServer(message->chatId) : 0;
    pointer.readerLoginHash = converter_ ? converter_->getMyHash() : QByteArray();
    pointer.lastReadMessageId = message->serverMessageId;
    pointer.pointerType = type;
    bool advanced = false;
    updateStatusesByReadPointerDataInternal(pointer, &advanced);
    // A message the server has not numbered yet gives no pointer the server could keep.
    if (advanced && pointer.lastReadMessageId > 0) {
        api_->updateChatLastReadPtr(quint64(pointer.chatIdOnServer), pointer.lastReadMessageId);
    }
}

bool UserMessagesModel::readChatUnreadMessages(qint64 chatId) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    // A local chat has its counters reset and nothing more: no pointer is built and no message
    // status changes.
    if (chats && chats->isChatLocal(chatId)) {
        chats->setChatUnreadMessages(chatId, 0, -1, {});
        return true;
    }
    qint64 lastId = 0;
    if (!getLastMessageId(chatId, lastId)) {
        // What the server counted may all be unreadable here; its newest message is still the
        // place to read up to.
        const qint64 countedUpTo = chats ? chats->getChatUnreadCountedUpTo(chatId) : 0;
        const qint64 chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
        // Passing this check also proves that chats is set, because without it both values are 0.
        if (countedUpTo < 1 || chatIdOnServer == 0) {
            qCDebug(lcUserMessagesModel()).noquote()
                << objectName() << "readChatUnreadMessages: No last message id - no status update";
            return false;
        }
        ReadPointerData pointer;
        pointer.localChatId = chatId;
        pointer.messageDateTime = QDateTime::currentDateTime();
        pointer.chatIdOnServer = chatIdOnServer;
        pointer.readerLoginHash = converter_ ? converter_->getMyHash() : QByteArray();
        pointer.lastReadMessageId = countedUpTo;
        pointer.pointerType = ReadPointerData::OwnReading;
        bool advanced = false;
        updateStatusesByReadPointerDataInternal(pointer, &advanced);
        // Calling again with the same count does not advance the pointer, so the server is told
        // once.
        if (advanced) {
            api_->updateChatLastReadPtr(quint64(chatIdOnServer), countedUpTo);
        }
        // Cleared explicitly: the pointer update clears the counters through a cached last
        // message, and here there is none.
        chats->setChatUnreadMessages(chatId, 0, 0, {});
        return true;
    }
    MessagePtr message = getMessageById(lastId);
    if (!message) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "readChatUnreadMessages: No last message - no status update";
        return false;
    }
    // The chat may end in lines the server never numbered, so the pointer goes to the nearest
    // numbered message before them.
    message = previousMessageWithServerId(message);
    if (message->serverMessageId < 1) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName()
            << "readChatUnreadMessages: Last message id is Zero - no status update";
        return false;
    }
    applyOwnReadPointer(message, ReadPointerData::OwnReading);
    return true;
}

Result UserMessagesModel::setMessageReadStatus(qint64 messageId, bool read) {
    const MessagePtr message = getMessageById(messageId);
    if (!message) {
        return Result::MessageNotFound;
    }
    if (!read) {
        if (message->deliveryStatus == Status::Delivered) {
            return Result::Success;
        }
        // Marking unread is the one way out of read, also in what a restart reads back.
        if (!storage_->markDeliveryStatusUnread(message->senderMessageId, message->senderHash,
                                                QDateTime::currentDateTime())) {
            return Result::Failure;
        }
        message->deliveryStatus = Status::Delivered;
        announceDeliveryStatus(message);
        return Result::Success;
    }
    if (message->deliveryStatus != Status::Read) {
        if (!isOutgoing(message->type) && message->serverMessageId < 1) {
            // A notice the server never numbered reads by date what came before it; the server
            // and the other devices learn of that only from a pointer to a numbered message.
            const MessagePtr numbered = previousMessageWithServerId(message);
            if (numbered && numbered->serverMessageId > 0) {
                applyOwnReadPointer(numbered, ReadPointerData::OwnReading);
            }
        }
        // Reading goes through a pointer, so earlier messages can turn read along with this one.
        // For an outgoing message it stands for the other side's reading and stays on this device.
        applyOwnReadPointer(message, isOutgoing(message->type) ? ReadPointerData::PeerReading
                                                               : ReadPointerData::OwnReading);
    }
    return Result::Success;
}

void UserMessagesModel::informReplyMessages(qint64 chatId, qint64 messageId) {
    // Replies name the replied message by its sender key, not by its local id.
    const MessagePtr message = getMessageById(messageId);
    // If the message is already gone, the given id is itself taken as the sender message id, and
    // the replies found are announced without the check of the sender below.
    const qint64 replyId = message ? message->senderMessageId : messageId;
    QList<qint64> ids;
    storage_->getReplyIds(replyId, ids);
    for (const qint64 id : qAsConst(ids)) {
        if (message) {
            const MessagePtr reply = getMessageById(id);
            // Sender message ids are unique per sender at best: two people may both have a message
            // 5, so the hash must match as well.
            if (!reply || reply->replyMessageSenderHash != message->senderHash) {
                continue;
            }
        }
        emit callbackMessageReplyContentChanged(chatId, id);
    }
}

// Marks replies to deleted messages with -1, first in the cache, with a signal for each, then in
// the storage, which also covers replies not loaded. The result is that of the commit; an empty
// set gives false.
bool UserMessagesModel::checkMessagesWasReplied(const QSet<SenderKey>& deleted) {
    if (deleted.isEmpty()) {
        return false;
    }
    for (const MessagePtr& message : qAsConst(cache_)) {
        // Neither value names a message to look for: -1 is what this method writes, so a reply
        // already marked is not announced twice.
        if (message->replyMessageId == 0 || message->replyMessageId == -1) {
            continue;
        }
        if (deleted.contains(SenderKey(message->replyMessageSenderHash, message->replyMessageId))) {
            message->replyMessageId = -1;
            emit callbackMessageChanged(message->chatId, message->id);
        }
    }
    // Inside a message pack this is a savepoint; the pack commits.
    if (!storage_->beginTransaction()) {
        // The cached replies are already changed and announced at this point; false says that the
        // storage was not.
        return false;
    }
    for (const SenderKey& key : deleted) {
        // A refused key is logged and the others go on, so it does not by itself make the result
        // false.
        if (!storage_->updateReplyToSenderMessageIdOnAllMessagesWith(key.second, key.first, -1)) {
            qCWarning(lcUserMessagesModel()).noquote()
                << objectName() << "checkMessagesWasReplied: storage refused, senderMessageId:"
                << key.second;
        }
    }
    return storage_->commitTransaction();
}
