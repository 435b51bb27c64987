// Windows of a chat's history: cut from the local store, completed from the server when they are
// short or have holes in their server ids, answered from the store while the server cannot be
// reached.

#include <QLoggingCategory>
#include <QTimer>
#include <algorithm>
#include <limits>

#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/storages/localmessagesstorageinterface.h"
#include "usermessagesmodel.h"

namespace {

using CoreApi::ApiV2::GetChatMessagesRequestParams;
using CoreApi::ApiV2::MessageSendReceiverApiInterface;
using HistoryResult = CoreApi::GetChatMessagesResult;
using FirstUnreadResult = CoreApi::ChatFirstUnreadMessageResultV2;

// Sent as fromMessageId when a window is counted back from the newest message.
// onCallbackGetChatMessagesResult compares the stored request against it to decide whether to
// rebuild the window from the end of the chat or around an anchor.
constexpr qint64 kFromNewest = std::numeric_limits<qint64>::max();
// First-unread requests share the answer signal with history requests, whose opaques are the
// callers' request ids; this bit keeps the two apart.
constexpr quint64 kFirstUnreadTag = quint64(1) << 63;
// Marks requests made by requestMissedMessages, which also clears bit 63. A first-unread opaque
// has bit 63 set, so the two kinds cannot collide even when the api's own value happens to carry
// bit 62.
constexpr quint64 kMissedMessagesTag = quint64(1) << 62;
// At most this many missed messages of one chat are fetched at once; paging finds the rest.
constexpr int kMaxMissedMessages = 100;

QString idsText(const QList<qint64>& ids) {
    QStringList parts;
    for (const qint64 id : ids) {
        parts << QString::number(id);
    }
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The transfer layer's count is 16 bits wide; a wide gap must not wrap it.
qint16 boundedCount(qint64 count) {
    // A count of 40000 becomes 32767 and a negative one becomes 0, so the narrowing cast cannot
    // change the sign.
    return qint16(qBound<qint64>(0, count, std::numeric_limits<qint16>::max()));
}

// Tells whether a result can still be delivered. For ObjectMethod delivery the receiver may have
// been destroyed while the request was under way, so its pointer is checked as well as the
// function.
template <typename D>
bool hasTarget(const D& delegate) {
    if (!delegate.function || delegate.mode == DeliveryMode::None) {
        return false;
    }
    return delegate.mode != DeliveryMode::ObjectMethod || !delegate.receiver.isNull();
}

}  // namespace

// Wires the service's answers to this model. The two api connections are kept in connections_; the
// timer's connection is not, because it ends when clearHistory deletes the timer.
void UserMessagesModel::connectHistory() {
    qRegisterMetaType<CoreApi::MessagesIdsResultV2>();
    connections_ << connect(api_.get(),
                            &MessageSendReceiverApiInterface::callbackGetChatMessagesResult, this,
                            &UserMessagesModel::onCallbackGetChatMessagesResult);
    connections_ << connect(
        api_.get(), &MessageSendReceiverApiInterface::callbackGetChatMessagesServiceUnreachable,
        this, &UserMessagesModel::onChatMessagesServiceUnreachable);
    // The guard keeps an existing timer, so a second call does not connect a second timeout
    // handler.
    if (!retryTimer_) {
        retryTimer_ = new QTimer(this);
        retryTimer_->setSingleShot(true);
        retryTimer_->setInterval(kRetryGetMessagesMs);
        // The action is read when the timer fires, not when it is started, so a retry repeats the
        // request that was recorded last.
        connect(retryTimer_, &QTimer::timeout, this, [this] {
            if (retryAction_) {
                retryAction_();
            }
        });
    }
}

// The pending requests stay: their answers or cancellations still reach the callers.
void UserMessagesModel::clearHistory() {
    // Stopping and deleting the timer ends planned retries. The pointer must be reset because the
    // request methods test it before they stop the timer, and connectHistory tests it before
    // creating a new one.
    if (retryTimer_) {
        retryTimer_->stop();
        delete retryTimer_;
        retryTimer_ = nullptr;
    }
}

// With a dispatcher its current state decides, and a missing state counts as offline. The online_
// flag matters only when there is no dispatcher.
bool UserMessagesModel::isCoreOnline() {
    if (stateDispatcher_) {
        const auto state = stateDispatcher_->getCurrentState();
        return state && state->isOnlineState();
    }
    return online_;
}

// For these chats the request methods accept the local window as the final answer, even when it is
// short, empty or has holes in its server ids. Without chat info the answer is false, so the
// server is asked.
bool UserMessagesModel::answersFromStore(qint64 chatId) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    return chats && (chats->isChatLocal(chatId) || chats->isExcludedFromChat(chatId));
}

// Stands in for a caller that already has its answer. It holds a real function that does nothing,
// so the later server answer can run its full course and fill the store without reaching the
// caller twice.
UserMessagesModelInterface::MessagesIdsDelegate UserMessagesModel::ignoringDelegate() {
    return MessagesIdsDelegate(this, [](const CoreApi::MessagesIdsResultV2&) {});
}

// ---- Local windows ----------------------------------------------------------------------------

void UserMessagesModel::requestChatMessagesFromMessageV3internal(
    qint64 chatId, qint64 messageId, int offset, int count, QList<qint64>& ids, int& anchorIndex,
    bool* haveMoreEarlier, bool* haveMoreLater) {
    // Builds a window of count messages from the store. The offset places its start relative to
    // the anchor: -3 starts three messages before it, 0 at the anchor, 1 just after it. The
    // outputs are reset first, so an unknown anchor leaves an empty list, index -1 and both flags
    // false.
    anchorIndex = -1;
    ids.clear();
    if (haveMoreEarlier) {
        *haveMoreEarlier = false;
    }
    if (haveMoreLater) {
        *haveMoreLater = false;
    }
    const MessagePtr anchor = getMessageById(messageId);
    if (!anchor || !storage_) {
        return;
    }
    // With offset -3 and count 10, before is 4 (three wanted and one probe) and remaining is 7, to
    // be shared by the anchor and the newer messages. With offset 0 or 1 the single older message
    // read is just the probe.
    int before = 1;
    int remaining = count;
    if (offset < 0) {
        before = 1 - offset;
        remaining = count + offset;
    }
    // One more than needed tells whether older messages exist.
    QList<MessagePtr> older;
    // The sign of the third argument picks the direction: positive reads messages older than the
    // anchor's time, negative reads newer ones.
    if (storage_->getChatMessages(chatId, anchor->dateTime, before, older)) {
        for (const MessagePtr& message : qAsConst(older)) {
            appendMessage(message);
            ids.append(message->id);
        }
        // The probe was found, so older messages exist beyond the window. It is the oldest of the
        // list and stands first, so it is taken out of the ids again.
        if (older.size() == before) {
            ids.removeFirst();
            if (haveMoreEarlier) {
                *haveMoreEarlier = true;
            }
        }
    }
    // The anchor belongs to the window only if the window starts at or before it and reaches past
    // the older part. Offset -10 with count 10 ends just before the anchor, which leaves
    // anchorIndex at -1.
    if (offset <= 0 && offset + count > 0) {
        // The index is the number of older ids really found, not -offset: if the store holds two
        // older messages where three were wanted, the anchor is at 2.
        anchorIndex = ids.size();
        appendMessage(anchor);
        ids.append(anchor->id);
        --remaining;
    }
    // Zero is let through on purpose: nothing more is appended then, but the one message read
    // still tells whether newer ones exist. In the example above, remaining is now 6, seven are
    // read, and the seventh only sets haveMoreLater.
    if (remaining >= 0) {
        QList<MessagePtr> newer;
        if (storage_->getChatMessages(chatId, anchor->dateTime, -(remaining + 1), newer)) {
            for (int i = 0; i < newer.size(); ++i) {
                appendMessage(newer.at(i));
                if (i < remaining) {
                    ids.append(newer.at(i)->id);
                } else if (haveMoreLater) {
                    *haveMoreLater = true;
                }
            }
        }
    }
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "requestChatMessagesFromMessageV3internal"
        << "messageId:" << messageId << "offset:" << offset << "count:" << count
        << "messagesIds:" << ids.size() << idsText(ids);
}

// Reads one message more than asked for. With count 20, a list of 21 means there is older history:
// the first, oldest id is dropped and haveMoreEarlier is set. With 20 or fewer, all ids are kept
// and the flag stays false.
void UserMessagesModel::requestChatMessagesFromLastInternal(qint64 chatId, int position, int count,
                                                            QList<qint64>& ids,
                                                            bool* haveMoreEarlier) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "requestChatMessagesFromLastInternal"
        << "chatId:" << chatId << "position:" << position << "count:" << count;
    ids.clear();
    if (haveMoreEarlier) {
        *haveMoreEarlier = false;
    }
    QList<MessagePtr> list;
    if (!storage_ || !storage_->getChatMessages(chatId, position, count + 1, list)) {
        return;
    }
    for (const MessagePtr& message : qAsConst(list)) {
        appendMessage(message);
        ids.append(message->id);
    }
    if (list.size() == count + 1) {
        ids.removeFirst();
        if (haveMoreEarlier) {
            *haveMoreEarlier = true;
        }
    }
}

// Synchronous read of the store. It does not look for holes or ask the server, so the list may be
// shorter than count.
QList<qint64> UserMessagesModel::getChatMessages(qint64 chatId, int position, int count) {
    // The newest message alone is the one case answered from lastMessages_, whose value holds the
    // message id first. If the chat has no entry there, the store is read as usual.
    if (position == 0 && count == 1) {
        const auto last = lastMessages_.constFind(chatId);
        if (last != lastMessages_.constEnd()) {
            return {last.value().first};
        }
    }
    QList<qint64> ids;
    QList<MessagePtr> list;
    if (!storage_ || !storage_->getChatMessages(chatId, position, count, list)) {
        return ids;
    }
    for (const MessagePtr& message : qAsConst(list)) {
        appendMessage(message);
        ids.append(message->id);
    }
    return ids;
}

// Synchronous counterpart of the window around an anchor, with the same meaning of offset but no
// probes and no server request. An offset above 1, a negative count, a missing store or an unknown
// anchor gives an empty list and index -1.
QList<qint64> UserMessagesModel::getChatMessagesFromMessage(qint64 chatId, qint64 messageId,
                                                            int offset, int count,
                                                            int& anchorIndex) {
    anchorIndex = -1;
    QList<qint64> ids;
    if (offset > 1 || count < 0 || !storage_) {
        return ids;
    }
    const MessagePtr anchor = getMessageById(messageId);
    if (!anchor) {
        return ids;
    }
    auto take = [this, &ids](const QList<MessagePtr>& list) {
        for (const MessagePtr& message : list) {
            appendMessage(message);
            ids.append(message->id);
        }
    };
    if (offset < 0) {
        QList<MessagePtr> older;
        if (storage_->getChatMessages(chatId, anchor->dateTime, -offset, older)) {
            take(older);
        }
        // The older share is subtracted even if the store returned fewer messages or failed, so a
        // shortage of older messages is not made up with newer ones. Offset -3 and count 10 leave
        // 7: the anchor and six newer messages.
        count += offset;
    }
    // Offset 1 starts the window after the anchor, and a count used up by the older part ends it
    // before the anchor. In both cases anchorIndex stays -1.
    if (offset != 1 && count > 0) {
        anchorIndex = ids.size();
        appendMessage(anchor);
        ids.append(anchor->id);
        --count;
    }
    if (count > 0) {
        QList<MessagePtr> newer;
        if (storage_->getChatMessages(chatId, anchor->dateTime, -count, newer)) {
            take(newer);
        }
    }
    return ids;
}

// ---- Requests ---------------------------------------------------------------------------------

void UserMessagesModel::sendHistoryRequest(MessagesIdsDelegate delegate,
                                           std::shared_ptr<GetChatMessagesRequestParams> params,
                                           const CoreApi::MessagesIdsResultV2& local) {
    // In cache mode the caller gets the local window at once instead of waiting for a service that
    // recently could not be reached.
    if (messagesCacheMode_) {
        // The server's answer will only fill the store.
        CoreApi::MessagesIdsResultV2 cached = local;
        cached.result = HistoryResult::ErrorResultFromCache;
        delegate.callOnce(cached);
        delegate = ignoringDelegate();
    }
    // The local window travels with the request, so that an undelivered request or a report of an
    // unreachable service can be answered from it without reading the store again.
    params->localAnchorIndex = local.anchorIndex;
    params->localMessagesIds = local.messagesIds;
    params->localHaveMoreEarlier = local.haveMoreEarlier;
    params->localHaveMoreLater = local.haveMoreLater;
    // The entry must exist before the request goes out, because the answer handler looks it up.
    // Its key is the request id, which the callers also put into opaqueData; the two must stay
    // equal or the answer finds no request.
    historyRequests_.insert(local.requestId, HistoryRequest(delegate, params));
    api_->getChatMessages(params);
}

void UserMessagesModel::requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId,
                                                         qint64 messageId, int offset, int count,
                                                         MessagesIdsDelegate delegate) {
    qCDebug(lcUserMessagesModel()).noquote() << objectName() << "requestChatMessagesFromMessageV4"
                                             << "chatId:" << chatId << "messageId:" << messageId
                                             << "offset:" << offset << "count:" << count;
    // A request id can have one pending request. An earlier one with the same id is answered with
    // CancelRequest before the new one starts, and a planned retry is dropped because this call
    // records its own action.
    cancelChatMessagesRequest(requestId);
    if (retryTimer_) {
        retryTimer_->stop();
    }
    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    // Bad arguments and an unknown anchor share one path: either way the anchor is null and the
    // caller gets InvalidId.
    const MessagePtr anchor = offset > 1 || count < 0 ? MessagePtr() : getMessageById(messageId);
    if (!anchor) {
        result.result = HistoryResult::InvalidId;
        delegate.callOnce(result);
        return;
    }
    int anchorIndex = -1;
    requestChatMessagesFromMessageV3internal(chatId, messageId, offset, count, result.messagesIds,
                                             anchorIndex, &result.haveMoreEarlier,
                                             &result.haveMoreLater);
    result.anchorIndex = anchorIndex;

    // A page next to the anchor, older or newer, must also join it without a hole: the store may
    // hold pages fetched around other anchors, and the messages between them would never show.
    // An anchor the service has not numbered (a local line) has nothing to join by.
    QList<qint64> joined = result.messagesIds;
    // For example, with offset 1, an anchor with server id 50 and a window of 52, 53, 54, the
    // window alone looks unbroken. With the anchor put in front, the step from 50 to 52 shows the
    // hole and the server is asked.
    if (anchorIndex < 0 && !joined.isEmpty() && anchor->serverMessageId > 0) {
        if (offset == 1) {
            joined.prepend(messageId);
        } else if (offset < 0) {
            joined.append(messageId);
        }
    }
    // One message cannot prove that its neighbours are present, so a window of fewer than two ids
    // is treated as incomplete. The size is taken from the window itself, without the joined
    // anchor.
    bool complete = result.messagesIds.size() >= 2;
    qint64 previous = 0;
    for (int i = 0; complete && i < joined.size(); ++i) {
        const MessagePtr message = getMessageById(joined.at(i));
        // The first message has no predecessor to compare with. From the second on, each server id
        // must be exactly one above the last, so a message without a proper server id breaks the
        // run too.
        if (!message || (i > 0 && message->serverMessageId != previous + 1)) {
            complete = false;
            break;
        }
        previous = message->serverMessageId;
    }

    // The retry repeats the same request but ignores its answer, because an undelivered request
    // has already been answered from the local window by then. Its use is to fill the store and
    // end cache mode. A later request replaces this action.
    retryAction_ = [this, requestId, chatId, messageId, offset, count] {
        requestChatMessagesFromMessageV4(requestId, chatId, messageId, offset, count,
                                         ignoringDelegate());
    };
    ChatInfoInterface* chats = chatInfo_.operator->();
    // The store's answer is final when the window has the full count and no holes, or when the
    // chat is local or the user is excluded from it. Otherwise the server has to complete it.
    if ((result.messagesIds.size() == count && complete) || answersFromStore(chatId)) {
        delegate.callOnce(result);
        return;
    }
    // Offline, a partial window is better than waiting. With an empty window the code goes on and
    // sends the request, so the caller is answered later.
    if (!isCoreOnline() && !result.messagesIds.isEmpty()) {
        result.result = HistoryResult::ErrorResultFromCache;
        // The store cannot tell whether the server holds older messages, so the flag is set to let
        // the caller keep paging back.
        result.haveMoreEarlier = true;
        messagesCacheMode_ = true;
        delegate.callOnce(result);
        return;
    }

    auto params = std::make_shared<GetChatMessagesRequestParams>();
    // The requested pair describes the window the caller wants and is used to rebuild it from the
    // store when the answer comes. The count and offset set further down describe the wider range
    // asked of the server.
    params->requestedCount = qint16(count);
    params->requestedOffset = offset;
    params->chatId = chatId;
    params->opaqueData = quint64(requestId);
    params->chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    if (params->chatIdOnServer == 0) {
        qCCritical(lcUserMessagesModel()).noquote()
            << objectName() << "requestChatMessagesFromMessageV4"
            << "chatServerId == 0";
    }
    // Two different ids of the same message: the server counts from its server id, while the
    // answer handler needs the local id to rebuild the window.
    params->fromMessageId = anchor->serverMessageId;
    params->anchorMessageId = messageId;
    // Two extra messages are asked for on the older side. A window of 10 at offset -3 becomes 12
    // at offset -5, so its newer end stays where it was.
    params->count = boundedCount(qint64(count) + 2);
    params->offset = offset - 2;
    if (chats) {
        const ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
        params->horizon = first.firstMessageId;
        params->firstServiceMessage = first.firstServiceMessage;
    }
    sendHistoryRequest(delegate, params, result);
}

void UserMessagesModel::requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position,
                                                      int count, MessagesIdsDelegate delegate) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "requestChatMessagesFromLastV2"
        << "chatId:" << chatId << "position:" << position << "count:" << count;
    // As with windows around a message, the id is freed and a planned retry dropped before
    // anything else is decided.
    cancelChatMessagesRequest(requestId);
    if (retryTimer_) {
        retryTimer_->stop();
    }
    CoreApi::MessagesIdsResultV2 result;
    result.requestId = requestId;
    result.anchorIndex = 0;
    const bool online = isCoreOnline();
    // The map is used here just for the newest message alone. Larger windows, or those not at
    // position 0, are read from the store.
    const auto last = lastMessages_.constFind(chatId);
    const bool knownLast = position == 0 && count == 1 && last != lastMessages_.constEnd();
    // The newest message is known without reading the store, unless an offline answer needs to
    // know whether the store holds anything.
    if (!knownLast || !online) {
        requestChatMessagesFromLastInternal(chatId, position, count, result.messagesIds,
                                            &result.haveMoreEarlier);
    }
    // This check comes before the known newest message, so that an offline caller is told the
    // answer comes from the cache and cache mode is switched on.
    if (!online && !result.messagesIds.isEmpty()) {
        result.result = HistoryResult::ErrorResultFromCache;
        result.haveMoreEarlier = true;
        messagesCacheMode_ = true;
        delegate.callOnce(result);
        return;
    }
    if (knownLast) {
        CoreApi::MessagesIdsResultV2 newest;
        newest.requestId = 0;
        newest.anchorIndex = 0;
        newest.messagesIds = {last.value().first};
        delegate.callOnce(newest);
        return;
    }

    // The run of consecutive server ids from the oldest message, and the hole after it.
    const QList<qint64>& ids = result.messagesIds;
    QList<qint64> serverIds;
    for (const qint64 id : ids) {
        const MessagePtr message = getMessageById(id);
        // A message that cannot be found gets -1, which normally breaks the run, so the window is
        // completed from the server.
        serverIds.append(message ? message->serverMessageId : -1);
    }
    int runEnd = 0;
    while (runEnd + 1 < serverIds.size() && serverIds.at(runEnd + 1) == serverIds.at(runEnd) + 1) {
        ++runEnd;
    }
    // base shrinks the request by the unbroken run and widens it by the hole. For server ids 10,
    // 100, 101 the run ends at index 0 and 89 ids are missing, so base is -89. With count 3 the
    // request asks for 3 + 1 + 89 = 93 messages, enough to reach from 101 back over the hole.
    qint64 base = 0;
    if (serverIds.size() >= 2) {
        qint64 missing = 0;
        // Only a rising step is a hole that can be measured. If the next id is equal or lower, for
        // example -1, nothing is added for it.
        if (runEnd + 1 < serverIds.size() && serverIds.at(runEnd + 1) > serverIds.at(runEnd)) {
            missing = serverIds.at(runEnd + 1) - serverIds.at(runEnd) - 1;
        }
        base = runEnd - missing;
    }
    // The run must reach the last message. A single message does not count as complete, as in the
    // windows around an anchor.
    const bool complete = serverIds.size() >= 2 && runEnd == serverIds.size() - 1;

    // Recorded before the store may answer, and replaced by the next request that gets this far.
    // The repeated call ignores its result because the caller will have been answered already.
    retryAction_ = [this, requestId, chatId, position, count] {
        requestChatMessagesFromLastV2(requestId, chatId, position, count, ignoringDelegate());
    };
    ChatInfoInterface* chats = chatInfo_.operator->();
    if ((ids.size() == count && complete) || answersFromStore(chatId)) {
        delegate.callOnce(result);
        return;
    }

    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->requestedCount = qint16(count);
    params->requestedOffset = -count;
    params->chatId = chatId;
    params->opaqueData = quint64(requestId);
    params->chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    if (params->chatIdOnServer == 0) {
        qCCritical(lcUserMessagesModel()).noquote()
            << objectName() << "requestChatMessagesFromLastV2"
            << "chatServerId == 0";
    }
    params->fromMessageId = kFromNewest;
    params->count = boundedCount(qint64(count) + 1 - base);
    // The offset is the negative of the unbounded count, so the range ends at the newest message:
    // count 20 with five consecutive stored messages gives base 4, 17 messages and offset -17. It
    // is capped at 0 because nothing lies after the newest message.
    params->offset =
        qint32(qBound<qint64>(std::numeric_limits<qint32>::min(), base - count - 1, 0));
    if (chats) {
        const ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
        params->horizon = first.firstMessageId;
        params->firstServiceMessage = first.firstServiceMessage;
        // Such a channel is named in the request as well as numbered; for other chats the name
        // stays unset.
        params->freeToJoinChannel = chats->isUnencryptedChannelFreeToJoin(chatId);
        if (params->freeToJoinChannel) {
            params->channelName = chats->getChatName(chatId);
        }
    }
    sendHistoryRequest(delegate, params, result);
}

void UserMessagesModel::requestWindowFromServer(qint64 requestId, qint64 chatId,
                                                qint64 fromMessageId, int offset, int count,
                                                MessagesIdsDelegate delegate, const char* caller,
                                                const MessagePtr& localAnchor) {
    // Used when the start of the window is known by its server id but may not be in the store. It
    // asks the server even if the store could fill the window, and unlike the other requests it
    // takes the local window only as a fallback.
    ChatInfoInterface* chats = chatInfo_.operator->();
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->requestedCount = qint16(count);
    params->requestedOffset = offset;
    params->chatId = chatId;
    params->opaqueData = quint64(requestId);
    params->chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    if (params->chatIdOnServer == 0) {
        qCCritical(lcUserMessagesModel()).noquote()
            << objectName() << caller << "chatServerId == 0";
    }
    params->fromMessageId = fromMessageId;
    // Tells the answer handler that the local anchor is not known yet. It then looks for the first
    // incoming message from fromMessageId on, once the downloaded messages are stored.
    params->anchorMessageId = -1;
    params->count = boundedCount(qint64(count) + 2);
    params->offset = offset - 2;
    if (chats) {
        const ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
        params->horizon = first.firstMessageId;
        params->firstServiceMessage = first.firstServiceMessage;
    }
    // What the store holds is shown while the service cannot be asked; an empty window there
    // showed an empty chat.
    CoreApi::MessagesIdsResultV2 local;
    local.requestId = requestId;
    // The fallback window lies around the stored anchor if there is one. Without it, the newest
    // messages are taken, and their index is -1 because none of them is the anchor.
    if (localAnchor) {
        requestChatMessagesFromMessageV3internal(chatId, localAnchor->id, offset, count,
                                                 local.messagesIds, local.anchorIndex,
                                                 &local.haveMoreEarlier, &local.haveMoreLater);
    } else {
        requestChatMessagesFromLastInternal(chatId, 0, count, local.messagesIds,
                                            &local.haveMoreEarlier);
        local.anchorIndex = -1;
    }
    // Setting the mode before sendHistoryRequest is what makes that method answer at once from the
    // local window. With nothing stored the mode is left as it is.
    if (!isCoreOnline() && !local.messagesIds.isEmpty()) {
        // Answered now from the store; the service's answer, once it comes, fills the store.
        messagesCacheMode_ = true;
    }
    sendHistoryRequest(delegate, params, local);
}

namespace {
// The window from the newest message has no first-unread anchor.
UserMessagesModelInterface::MessagesIdsDelegate withoutAnchor(
    const UserMessagesModelInterface::MessagesIdsDelegate& delegate) {
    // Wraps the caller's delegate, since windows from the newest message can come with index 0,
    // which would name their first message as the anchor. The result is copied because it arrives
    // as const; the inner delegate still delivers in its own mode.
    return UserMessagesModelInterface::MessagesIdsDelegate(
        DirectDelivery, [delegate](const CoreApi::MessagesIdsResultV2& result) {
            CoreApi::MessagesIdsResultV2 copy = result;
            copy.anchorIndex = -1;
            delegate.callOnce(copy);
        });
}
}  // namespace

void UserMessagesModel::requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId,
                                                           int offset, int count,
                                                           MessagesIdsDelegate delegate) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "requestChatMessagesFromFirstUnread chatId:" << chatId
        << "offset:" << offset << "count:" << count;
    cancelChatMessagesRequest(requestId);
    if (retryTimer_) {
        retryTimer_->stop();
    }
    // Checked here because not every path below checks these arguments: the one that goes straight
    // to the server uses them as they are.
    if (offset > 1 || count < 0) {
        CoreApi::MessagesIdsResultV2 result;
        result.result = HistoryResult::InvalidId;
        result.requestId = requestId;
        delegate.callOnce(result);
        return;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    const qint64 lastRead = chats ? chats->getChatLastReadMessage(chatId) : 0;
    // With a known read pointer the window starts after it. With 0, the store's own view of what
    // is unread decides further down.
    if (lastRead != 0) {
        qint64 lastId = 0;
        const MessagePtr last =
            getLastMessageId(chatId, lastId) ? getMessageById(lastId) : MessagePtr();
        // The newest known message is the last one read, so nothing is unread and the newest
        // window is shown without an anchor.
        if (last && last->serverMessageId == lastRead) {
            requestChatMessagesFromLastV2(requestId, chatId, 0, count, withoutAnchor(delegate));
            return;
        }
        // The message right after the read pointer is surely the first unread one if it is stored
        // and incoming. If it is missing or outgoing, the store alone cannot tell, and the server
        // is asked.
        const MessagePtr next = storage_->getChatMessageByServerMessageId(chatId, lastRead + 1);
        if (next && next->type == CoreApi::MessageType::Incoming) {
            appendMessage(next);
            requestChatMessagesFromMessageV4(requestId, chatId, next->id, offset, count, delegate);
            return;
        }
        const qint64 horizon = chats->getChatFirstMessages(chatId).firstMessageId;
        // This message may lie behind a hole, so it serves just as the anchor of the local
        // fallback window, not as the final answer.
        const MessagePtr stored =
            storage_->getChatIncomingMessageAfterServerMessageId(chatId, lastRead);
        if (stored) {
            appendMessage(stored);
        }
        // The start is raised to the chat's first message when the read pointer lies before it:
        // last read 40 and first message 100 start at 100, while last read 120 starts at 121.
        requestWindowFromServer(requestId, chatId, lastRead < horizon ? horizon : lastRead + 1,
                                offset, count, delegate, "requestChatMessagesFromFirstUnread",
                                stored);
        return;
    }
    const MessagePtr first = storage_->getChatFirstUnreadMessage(chatId);
    if (first) {
        appendMessage(first);
        requestChatMessagesFromMessageV4(requestId, chatId, first->id, offset, count, delegate);
        return;
    }
    requestChatMessagesFromLastV2(requestId, chatId, 0, count, withoutAnchor(delegate));
}

void UserMessagesModel::requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId,
                                                                  int offset, int count,
                                                                  MessagesIdsDelegate delegate) {
    qCDebug(lcUserMessagesModel()).noquote()
        << objectName() << "requestChatMessagesFromFirstUnreadMention chatId:" << chatId
        << "offset:" << offset << "count:" << count;
    cancelChatMessagesRequest(requestId);
    if (retryTimer_) {
        retryTimer_->stop();
    }
    if (offset > 1 || count < 0) {
        CoreApi::MessagesIdsResultV2 result;
        result.result = HistoryResult::InvalidId;
        result.requestId = requestId;
        delegate.callOnce(result);
        return;
    }
    ChatInfoInterface* chats = chatInfo_.operator->();
    const qint64 mention = chats ? chats->getChatFirstUnreadMentionServerMessageId(chatId) : 0;
    if (mention != 0) {
        // A stored mention becomes the anchor of the fallback window. The server is still asked,
        // so the messages around the mention are completed too.
        const MessagePtr stored = storage_->getChatMessageByServerMessageId(chatId, mention);
        if (stored) {
            appendMessage(stored);
        }
        requestWindowFromServer(requestId, chatId, mention, offset, count, delegate,
                                "requestChatMessagesFromFirstUnreadMention", stored);
        return;
    }
    // Without a mention id from the chat info, the store is searched; if it has no unread mention
    // either, the newest window is shown without an anchor.
    const MessagePtr first = storage_->getChatFirstUnreadMentionMessage(chatId);
    if (first) {
        appendMessage(first);
        requestChatMessagesFromMessageV4(requestId, chatId, first->id, offset, count, delegate);
        return;
    }
    requestChatMessagesFromLastV2(requestId, chatId, 0, count, withoutAnchor(delegate));
}

void UserMessagesModel::cancelChatMessagesRequest(qint64 requestId) {
    const auto pending = historyRequests_.find(requestId);
    if (pending != historyRequests_.end()) {
        // The delegate is copied and the entry erased before the call, so a caller that sends a
        // new request with the same id from its handler does not have it removed here.
        const MessagesIdsDelegate delegate = pending.value().first;
        historyRequests_.erase(pending);
        CoreApi::MessagesIdsResultV2 cancelled;
        cancelled.result = HistoryResult::CancelRequest;
        cancelled.anchorIndex = 0;
        delegate.callOnce(cancelled);
    }
    api_->cancelChatMessagesRequest(quint64(requestId));
}

void UserMessagesModel::cancelAllChatMessagesRequests() {
    // The callers are told from a copy after the map is emptied, so a handler that starts or
    // cancels requests does not disturb the loop.
    const QHash<qint64, HistoryRequest> pending = historyRequests_;
    historyRequests_.clear();
    for (const HistoryRequest& request : pending) {
        CoreApi::MessagesIdsResultV2 cancelled;
        cancelled.result = HistoryResult::CancelRequest;
        cancelled.anchorIndex = 0;
        request.first.callOnce(cancelled);
    }
    api_->cancelAllChatMessagesRequests();
}

// Sets the mode silently. A successful server answer that ends the mode emits
// onlineMessagesModeRestored; this method does not.
void UserMessagesModel::setMessagesCacheMode(bool enabled) {
    messagesCacheMode_ = enabled;
}

void UserMessagesModel::setRetryGetMessagesOnNetworkError(bool enabled) {
    retryOnNetworkError_ = enabled;
}

int UserMessagesModel::getRetryGetMessagesTimerValue() {
    return kRetryGetMessagesMs;
}

// ---- First unread message ---------------------------------------------------------------------

void UserMessagesModel::requestChatFirstUnreadMessageV2(qint64 chatId,
                                                        FirstUnreadDelegate delegate) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    const qint64 chatIdOnServer = chats ? chats->getChatIdOnServer(chatId) : 0;
    // Missing chat info also gives 0 and ends here, so chats can be used without a check from this
    // point on.
    if (chatIdOnServer == 0) {
        delegate.callOnce(FirstUnreadResult::NoChatIdOnServer, chatId, 0);
        return;
    }
    const qint64 lastRead = chats->getChatLastReadMessage(chatId);
    // Without a read pointer the store alone decides, and the answer is given at once.
    if (lastRead == 0) {
        const MessagePtr first = storage_->getChatFirstUnreadMessage(chatId);
        if (first) {
            appendMessage(first);
            delegate.callOnce(FirstUnreadResult::Found, chatId, first->id);
        } else {
            delegate.callOnce(FirstUnreadResult::NoUnreadMessage, chatId, 0);
        }
        return;
    }
    qint64 lastId = 0;
    const MessagePtr last =
        getLastMessageId(chatId, lastId) ? getMessageById(lastId) : MessagePtr();
    // Follows the same order of checks as the window from the first unread message, so both agree
    // on which message that is whenever the store can tell.
    if (last && last->serverMessageId == lastRead) {
        delegate.callOnce(FirstUnreadResult::NoUnreadMessage, chatId, 0);
        return;
    }
    const MessagePtr next = storage_->getChatMessageByServerMessageId(chatId, lastRead + 1);
    if (next && next->type == CoreApi::MessageType::Incoming) {
        appendMessage(next);
        delegate.callOnce(FirstUnreadResult::Found, chatId, next->id);
        return;
    }
    const ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->requestedCount = 1;
    params->requestedOffset = 0;
    params->chatId = chatId;
    params->chatIdOnServer = chatIdOnServer;
    // One message is enough, since the request starts at the first id that can be unread.
    params->count = 1;
    params->offset = 0;
    params->fromMessageId = lastRead < first.firstMessageId ? first.firstMessageId : lastRead + 1;
    quint64 opaque = 0;
    do {
        // Setting the tag can make two different values equal, so the result is tested against the
        // pending requests and drawn again if it is taken.
        opaque = api_->getUniqueOpaque() | kFirstUnreadTag;
    } while (firstUnreadRequests_.contains(opaque));
    params->opaqueData = opaque;
    params->horizon = first.firstMessageId;
    params->firstServiceMessage = first.firstServiceMessage;
    firstUnreadRequests_.insert(opaque, qMakePair(delegate, chatId));
    api_->getChatMessages(params);
}

// Returns true only if the message was new to the store. The first-unread answer relies on this to
// choose between Found and NotDetermined.
bool UserMessagesModel::storePagedMessage(const CoreApi::ApiV2::DownloadedMessage& message) {
    bool added = false;
    chatMessageReceived(message, false, &added);
    if (!added) {
        return false;
    }
    // The receive queue did not bring it (its sender was blocked, or it is still on its way);
    // counted here, reading it sends the read pointer the service waits for.
    ChatInfoInterface* chats = chatInfo_.operator->();
    // Looked up by sender and sender message id, because the local id is needed for the signal and
    // the downloaded message is not used as a source for it.
    const MessagePtr stored = getMessageBySenderMessageId(message.metaInfo.senderHash,
                                                          message.senderMessageId);
    // Only incoming messages not yet read and beyond the read pointer are reported. With last read
    // 200, a paged message 150 is old history and stays silent, while 201 is announced.
    if (chats && stored && stored->type == CoreApi::MessageType::Incoming &&
        stored->deliveryStatus != CoreApi::MessageDeliveryStatus::Read &&
        stored->serverMessageId > chats->getChatLastReadMessage(stored->chatId)) {
        emit callbackPagedMessageUnread(stored->chatId, stored->id);
    }
    return true;
}

void UserMessagesModel::requestMissedMessages(qint64 chatId, qint64 chatIdOnServer,
                                              qint64 fromServerId, int count) {
    ChatInfoInterface* chats = chatInfo_.operator->();
    // A count of 0 ends the paging: the answer handler calls this method for the rest after every
    // successful page, without checking whether anything is left.
    if (!chats || count <= 0) {
        return;
    }
    const ChatFirstMessagesInfoInt first = chats->getChatFirstMessages(chatId);
    auto params = std::make_shared<GetChatMessagesRequestParams>();
    params->requestedCount = qMin(count, kMaxMissedMessages);
    params->requestedOffset = 0;
    params->chatId = chatId;
    params->chatIdOnServer = chatIdOnServer;
    params->count = params->requestedCount;
    params->offset = 0;
    // Ids before the chat's first message are skipped, so the page may start later than the caller
    // asked.
    params->fromMessageId = qMax(fromServerId, first.firstMessageId);
    quint64 opaque = 0;
    do {
        opaque = (api_->getUniqueOpaque() & ~kFirstUnreadTag) | kMissedMessagesTag;
    } while (missedMessagesRequests_.contains(opaque));
    params->opaqueData = opaque;
    params->horizon = first.firstMessageId;
    params->firstServiceMessage = first.firstServiceMessage;
    MissedMessagesRest rest;
    rest.chatId = chatId;
    rest.chatIdOnServer = chatIdOnServer;
    // The rest is measured to the end of the original range. From 1000 with count 250, the first
    // page takes 100 and leaves 150 from 1100, the next leaves 50 from 1200, and the last leaves
    // 0. If the start was raised past that end, qMax keeps the rest from going negative.
    rest.fromServerId = params->fromMessageId + params->count;
    rest.count = int(qMax<qint64>(0, fromServerId + count - rest.fromServerId));
    missedMessagesRequests_.insert(opaque, rest);
    api_->getChatMessages(params);
}

void UserMessagesModel::requestChatFirstUnreadMessage(qint64 chatId) {
    // The same lookup as the direct call, delivered by signal; an id of 0 means no unread message
    // was found.
    emit callbackChatFirstUnreadMessageResult(chatId, getChatFirstUnreadMessage(chatId));
}

qint64 UserMessagesModel::getChatFirstUnreadMessage(qint64 chatId) {
    const MessagePtr first = storage_ ? storage_->getChatFirstUnreadMessage(chatId) : MessagePtr();
    if (!first) {
        return 0;
    }
    appendMessage(first);
    return first->id;
}

// ---- Server answers ---------------------------------------------------------------------------

void UserMessagesModel::onChatMessagesServiceUnreachable(qulonglong opaqueData) {
    const auto pending = historyRequests_.find(qint64(opaqueData));
    // Ignored for opaques that are not history requests, for requests without local messages,
    // whose callers go on waiting, and for callers that can no longer be reached.
    if (pending == historyRequests_.end() || !pending.value().second ||
        pending.value().second->localMessagesIds.isEmpty() || !hasTarget(pending.value().first)) {
        return;
    }
    // What the store holds now, as an offline answer would give it; the request stays, so the
    // service's answer still fills the store when it comes.
    const std::shared_ptr<GetChatMessagesRequestParams>& params = pending.value().second;
    CoreApi::MessagesIdsResultV2 answer;
    answer.requestId = qint64(opaqueData);
    answer.result = HistoryResult::ErrorResultFromCache;
    answer.anchorIndex = params->localAnchorIndex;
    answer.messagesIds = params->localMessagesIds;
    answer.haveMoreEarlier = params->localHaveMoreEarlier;
    answer.haveMoreLater = params->localHaveMoreLater;
    // The delegate is swapped for one that does nothing before the caller is told, so the later
    // answer does not reach it a second time. The call comes last because the handler may change
    // historyRequests_, after which the iterator and the params reference must not be used.
    const MessagesIdsDelegate delegate = pending.value().first;
    pending.value().first = ignoringDelegate();
    messagesCacheMode_ = true;
    delegate.callOnce(answer);
}

UserMessagesModel::MessagePtr UserMessagesModel::firstIncomingFrom(
    qint64 chatId, qint64 fromServerId,
    const QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>>& messages) {
    // The downloaded range starts before fromServerId, so lower ids are left out. With start 101
    // and downloads 99, 100, 103, 102 the candidates are 101, 102, 103. The start itself is
    // included because it may already be in the store.
    QList<qint64> serverIds{fromServerId};
    for (const auto& message : messages) {
        if (message && message->serverMessageId > fromServerId) {
            serverIds << message->serverMessageId;
        }
    }
    std::sort(serverIds.begin(), serverIds.end());
    serverIds.erase(std::unique(serverIds.begin(), serverIds.end()), serverIds.end());
    // In rising order, the first incoming message found is the earliest. The store is asked rather
    // than the downloaded list, so the messages must be stored before this runs.
    for (const qint64 serverId : qAsConst(serverIds)) {
        const MessagePtr message = storage_->getChatMessageByServerMessageId(chatId, serverId);
        if (message && message->type == CoreApi::MessageType::Incoming) {
            return message;
        }
    }
    return MessagePtr();
}

void UserMessagesModel::onCallbackGetChatMessagesResult(
    qulonglong opaqueData, MessageSendReceiverApiInterface::ChatMessagesApiResult result,
    QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages) {
    qCDebug(lcUserMessagesModel()).noquote() << objectName() << "onCallbackGetChatMessagesResult"
                                             << "messages.size:" << messages.size();
    const bool success = result == MessageSendReceiverApiInterface::ChatMessagesSuccess;
    // The first successful answer of any kind ends cache mode, and the signal is emitted just on
    // that change.
    auto restoreOnlineMode = [this, success] {
        if (success && messagesCacheMode_) {
            messagesCacheMode_ = false;
            emit onlineMessagesModeRestored();
            qCDebug(lcUserMessagesModel()).noquote()
                << objectName() << "onlineMessagesModeRestored";
        }
    };

    // The answer's opaque decides its kind. The tagged kinds are tried first, and each returns, so
    // what remains is looked up as a history request by the caller's own id.
    const auto missed = missedMessagesRequests_.constFind(opaqueData);
    if (missed != missedMessagesRequests_.constEnd()) {
        const MissedMessagesRest rest = missed.value();
        missedMessagesRequests_.erase(missed);
        if (success) {
            storage_->beginProcessingMessagePack();
            for (const auto& message : qAsConst(messages)) {
                // Entries whose type contains "service" are not stored as chat messages; they
                // still take up places in the page.
                if (message && !message->mimeType.contains("service")) {
                    chatMessageReceived(*message, true, nullptr);
                }
            }
            storage_->endProcessingMessagePack();
            // The next page is asked for after the pack is closed. A rest of 0 stops here.
            requestMissedMessages(rest.chatId, rest.chatIdOnServer, rest.fromServerId, rest.count);
        }
        restoreOnlineMode();
        return;
    }

    const auto firstUnread = firstUnreadRequests_.find(opaqueData);
    if (firstUnread != firstUnreadRequests_.end()) {
        // Copied before the entry is erased, because the iterator is no longer valid after that
        // and the delegate may start a new request.
        const FirstUnreadDelegate delegate = firstUnread.value().first;
        const qint64 chatId = firstUnread.value().second;
        firstUnreadRequests_.erase(firstUnread);
        if (success && messages.isEmpty()) {
            delegate.callOnce(FirstUnreadResult::NoUnreadMessage, chatId, 0);
        } else if (success) {
            const CoreApi::ApiV2::DownloadedMessage& message = *messages.first();
            if (storePagedMessage(message)) {
                const MessagePtr stored = getMessageBySenderMessageId(message.metaInfo.senderHash,
                                                                      message.senderMessageId);
                delegate.callOnce(FirstUnreadResult::Found, chatId, stored ? stored->id : 0);
            } else {
                delegate.callOnce(FirstUnreadResult::NotDetermined, chatId, 0);
            }
        } else if (result == MessageSendReceiverApiInterface::ChatMessagesNotDelivered) {
            // The service could not be reached, so the store's first unread message is given, or 0
            // if it has none.
            delegate.callOnce(FirstUnreadResult::FromCache, chatId,
                              getChatFirstUnreadMessage(chatId));
        } else {
            delegate.callOnce(FirstUnreadResult::NotDetermined, chatId, 0);
        }
        // The opaque was a first-unread request: no history request may take this answer.
        restoreOnlineMode();
        return;
    }

    // Cache mode ends before the caller is answered, so a new request sent from the caller's
    // handler waits for the server instead of being answered from the store.
    restoreOnlineMode();
    const qint64 requestId = qint64(opaqueData);
    const auto pending = historyRequests_.find(requestId);
    if (pending == historyRequests_.end()) {
        qCDebug(lcUserMessagesModel()).noquote()
            << objectName() << "onCallbackGetChatMessagesResult"
            << "No request contains, id: " << opaqueData;
        return;
    }
    // Taken out of the map before anything is delivered, so the caller can reuse the same request
    // id from its handler.
    const MessagesIdsDelegate delegate = pending.value().first;
    const std::shared_ptr<GetChatMessagesRequestParams> params = pending.value().second;
    historyRequests_.erase(pending);

    CoreApi::MessagesIdsResultV2 answer;
    answer.requestId = requestId;
    if (result == MessageSendReceiverApiInterface::ChatMessagesNotDelivered) {
        // The window saved when the request was sent is returned, not a fresh read. If the caller
        // was already answered from the store, the delegate here is the one that does nothing.
        if (params) {
            answer.result = HistoryResult::ErrorResultFromCache;
            answer.anchorIndex = params->localAnchorIndex;
            answer.messagesIds = params->localMessagesIds;
            answer.haveMoreEarlier = params->localHaveMoreEarlier;
            answer.haveMoreLater = params->localHaveMoreLater;
        } else {
            answer.result = HistoryResult::NetworkError;
        }
        // The timer fires once and runs the recorded action; a request made before then stops it.
        if (retryOnNetworkError_ && retryTimer_) {
            retryTimer_->start();
        }
        messagesCacheMode_ = true;
    } else if (!success || !params) {
        // Any other failure gives no messages, and neither starts a retry nor switches to cache
        // mode.
        answer.result = HistoryResult::UnknownError;
    } else {
        // The messages are stored first and the window is then read back from the store, all
        // within one pack. The answer thus joins new and old messages, and the extra ones asked
        // for stay out of the window.
        storage_->beginProcessingMessagePack();
        for (const auto& message : qAsConst(messages)) {
            if (message && !message->mimeType.contains("service")) {
                storePagedMessage(*message);
            }
        }
        bool fromNewest = params->fromMessageId == kFromNewest;
        qint64 anchorId = params->anchorMessageId;
        // The request knew only a server id. Its local anchor can be found now that the page is
        // stored; if there is no incoming message, the newest window is given with index -1.
        if (!fromNewest && anchorId == -1) {
            const MessagePtr anchor =
                firstIncomingFrom(params->chatId, params->fromMessageId, messages);
            anchorId = anchor ? anchor->id : 0;
            if (anchorId < 1) {
                fromNewest = true;
                answer.anchorIndex = -1;
            }
        }
        if (fromNewest) {
            // Keeps the index at 0 for real requests from the newest message, and leaves the -1
            // set above for those that fell back to it.
            if (params->fromMessageId == kFromNewest) {
                answer.anchorIndex = 0;
            }
            requestChatMessagesFromLastInternal(params->chatId, params->requestedOffset,
                                                params->requestedCount, answer.messagesIds,
                                                &answer.haveMoreEarlier);
        } else {
            int anchorIndex = -1;
            requestChatMessagesFromMessageV3internal(
                params->chatId, anchorId, params->requestedOffset, params->requestedCount,
                answer.messagesIds, anchorIndex, &answer.haveMoreEarlier, &answer.haveMoreLater);
            answer.anchorIndex = anchorIndex;
        }
        storage_->endProcessingMessagePack();
    }
    // Checked after the store has been filled, so the downloaded messages are kept even if the
    // caller has gone in the meantime.
    if (!hasTarget(delegate)) {
        qCCritical(lcUserMessagesModel()).noquote()
            << objectName() << "onCallbackGetChatMessagesResult"
            << "no valid delegate for result handling";
        return;
    }
    delegate.callOnce(answer);
}
