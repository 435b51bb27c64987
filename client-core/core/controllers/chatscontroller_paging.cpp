// History pages, delivery statuses and the unread counters of the chats facade.

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QStringList>

#include "chatscontroller.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"

// Serves history pages, relays the message model's signals and keeps each chat's unread count in
// step with what arrives and what is read. Page requests go to the message model through a
// wrapping delegate that moves messages still being sent to the end before the caller sees the
// page. Arrivals, paged-in unread messages and status changes all meet in checkMessageUnread,
// which decides whether a count moves. readCounted_ holds the ids that must not lower a count
// (again), and pendingReadMarks_ holds service messages collected during an account import until a
// read message releases them. connectPaging has to run before any of these signals can be handled.
const QLoggingCategory& ChatsController();

namespace CoreApi {

namespace {

// The key of the one connection of the sending-messages proxy.
constexpr unsigned kSendingMessagesProxyKey = 0x50A1;

// Outgoing messages fall out here. This is the first filter only: checkMessageUnread also drops
// answered calls, the user's own actions and service lines without a server id.
bool countsAsUnread(MessageType type) {
    return type == MessageType::Incoming || type == MessageType::Service;
}

// The answer of a page request that reaches no model.
MessagesIdsResultV2 invalidPage() {
    // The request id is 0 and not the id the caller passed, so this answer is to be recognised by
    // its InvalidId result.
    MessagesIdsResultV2 page;
    page.result = GetChatMessagesResult::InvalidId;
    page.requestId = 0;
    page.anchorIndex = 0;
    return page;
}

// Ids 4, 8 and 15 give "(4, 8, 15)"; an empty list gives "()", so an empty page still shows in the
// log.
QString idList(const QList<qint64>& ids) {
    QStringList texts;
    texts.reserve(ids.size());
    for (qint64 id : ids) {
        texts.append(QString::number(id));
    }
    return QLatin1Char('(') + texts.join(QLatin1String(", ")) + QLatin1Char(')');
}

}  // namespace

// To be run once: these connections are not unique ones, so a second run would deliver each signal
// twice and raise a count by two for one message. The queued handlers run later than the signal
// and see the state of that later moment. A message added and then read before the queue runs is
// seen as read by onCallbackMessageAdded, which notes it in readCounted_, and the status handler
// that follows then leaves the count alone.
void ChatsController::connectPaging() {
    using M = UserMessagesModelInterface;
    using C = ChatsController;
    UserMessagesModelInterface* messages = messagesModel_.get();
    connections_.append(connect(chatsModel_.get(), &ChatsModelInterface::callbackChatUnreadChanged,
                                this, &C::onChatUnreadChanged));
    connections_.append(
        connect(messages, &M::callbackChatMessagesResult, this, &C::onCallbackChatMessagesResult));
    // Queued: the bookkeeping reads the message after the model finished handling it.
    connections_.append(connect(messages, &M::callbackMessageDeliveryStatusChanged, this,
                                &C::onCallbackMessageDeliveryStatusChanged, Qt::QueuedConnection));
    connections_.append(connect(messages, &M::callbackMessageContentStateChanged, this,
                                &C::onCallbackMessageContentStateChanged));
    connections_.append(connect(messages, &M::callbackMessageContentProgressChanged, this,
                                &C::onCallbackMessageContentProgressChanged));
    connections_.append(connect(messages, &M::resizeDownloadingResult, this,
                                &C::onCallbackResizeDownloadingResult));
    connections_.append(connect(messages, &M::callbackMessageAdded, this,
                                &C::onCallbackMessageAdded, Qt::QueuedConnection));
    // Direct: the count is up before the page that holds the message is answered.
    connections_.append(
        connect(messages, &M::callbackPagedMessageUnread, this, &C::onPagedMessageUnread));
    connections_.append(
        connect(messages, &M::callbackMessageEdited, this, &C::onCallbackMessageEdited));
}

MessagesIdsResult ChatsController::getChatMessagesIds(qint64 chatId, int position, int count) {
    MessagesIdsResult answer;
    // An unknown chat gets the answer as constructed. The result becomes 0 only once the chat is
    // known to exist, so an empty id list with result 0 means a known chat with nothing in that
    // range.
    if (!chatsModel_->isChatExist(chatId)) {
        return answer;
    }
    answer.result = 0;
    answer.ids = messagesModel_->getChatMessages(chatId, position, count);
    return answer;
}

MessagesIdsResult ChatsController::getChatMessagesIdsFromMessage(qint64 chatId,
                                                                 qint64 fromMessageId, int offset,
                                                                 int count) {
    MessagesIdsResult answer;
    if (!chatsModel_->isChatExist(chatId)) {
        return answer;
    }
    answer.result = 0;
    // The model fills answer.position through its last argument, so the position belongs to
    // exactly the ids returned with it.
    answer.ids = messagesModel_->getChatMessagesFromMessage(chatId, fromMessageId, offset, count,
                                                            answer.position);
    return answer;
}

void ChatsController::requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId,
                                                       qint64 fromMessageId, int offset, int count,
                                                       ChatMessagesResultDelegateV4 delegate) {
    // The page reaches the caller on the thread that produces it.
    delegate.direct = true;
    qCDebug(::ChatsController()).noquote()
        << objectName() << "requestChatMessagesFromMessageV4 chatId:" << chatId
        << "fromMessageId:" << fromMessageId << "offset:" << offset << "count" << count;
    // The refusal is delivered inside this call, before it returns. A caller must be ready for its
    // delegate to run that early.
    if (!chatsModel_->isChatExist(chatId)) {
        delegate.callOnce(invalidPage());
        return;
    }
    auto wrapped = sendingLastDelegate(chatId, std::move(delegate), true);
    // Two values of fromMessageId are not ids: 0 starts from the newest message and -1 from the
    // first unread one. From the newest message the offset is dropped, so fromMessageId 0 with
    // offset 20 asks the model for offset 0.
    if (fromMessageId == 0) {
        messagesModel_->requestChatMessagesFromLastV2(requestId, chatId, 0, count, wrapped);
    } else if (fromMessageId == -1) {
        messagesModel_->requestChatMessagesFromFirstUnread(requestId, chatId, offset, count,
                                                           wrapped);
    } else {
        messagesModel_->requestChatMessagesFromMessageV4(requestId, chatId, fromMessageId, offset,
                                                         count, wrapped);
    }
}

// The anchor is named by its own type here, so 0 and -1 carry no special meaning and messageId is
// read only for the MessageId anchor. LastMessage ignores the offset, just as the V4 request does
// for id 0.
void ChatsController::requestChatMessagesFromMessageV5(qint64 requestId, qint64 chatId,
                                                       RelativeMessageType relativeMessage,
                                                       qint64 messageId, int offset, int count,
                                                       ChatMessagesResultDelegateV4 delegate) {
    delegate.direct = true;
    if (!chatsModel_->isChatExist(chatId)) {
        delegate.callOnce(invalidPage());
        return;
    }
    // Each case moves the delegate away and returns. Code after the switch is reached only when no
    // case ran, which is why the delegate is still whole there; a new case that breaks instead of
    // returning would answer through a moved-from delegate.
    switch (relativeMessage) {
        case RelativeMessageType::MessageId:
            messagesModel_->requestChatMessagesFromMessageV4(
                requestId, chatId, messageId, offset, count,
                sendingLastDelegate(chatId, std::move(delegate), false));
            return;
        case RelativeMessageType::LastMessage:
            messagesModel_->requestChatMessagesFromLastV2(
                requestId, chatId, 0, count,
                sendingLastDelegate(chatId, std::move(delegate), false));
            return;
        case RelativeMessageType::FirstUnreadMessage:
            messagesModel_->requestChatMessagesFromFirstUnread(
                requestId, chatId, offset, count,
                sendingLastDelegate(chatId, std::move(delegate), false));
            return;
        case RelativeMessageType::FistUnreadMentionMessage:
            messagesModel_->requestChatMessagesFromFirstUnreadMention(
                requestId, chatId, offset, count,
                sendingLastDelegate(chatId, std::move(delegate), false));
            return;
    }
    // An anchor no model request serves: the caller still gets its one answer.
    delegate.callOnce(invalidPage());
}

// Wraps the caller's delegate so that the page is reordered between the model and the caller. The
// wrapper keeps its own copy of the delegate, since the answer may come after the requesting
// method has returned.
UserMessagesModelInterface::MessagesIdsDelegate ChatsController::sendingLastDelegate(
    qint64 chatId, ChatMessagesResultDelegateV4 delegate, bool logPage) {
    UserMessagesModelInterface::MessagesIdsDelegate wrapped(
        this, [this, chatId, delegate, logPage](const MessagesIdsResultV2& page) {
            // Logged before the reordering, so the ids appear in the order the model gave them.
            if (logPage) {
                qCDebug(::ChatsController()).noquote()
                    << objectName() << "ChatMessagesResultDelegateV4 Delegate" << page.result
                    << "chatId:" << chatId << "haveMoreEarlier:" << page.haveMoreEarlier
                    << "Messages:" << idList(page.messagesIds);
            }
            // ErrorResultFromCache also carries a page worth showing and is reordered like Ok.
            // With other results the page is handed on untouched and the model is not asked about
            // sending messages.
            if (page.result != GetChatMessagesResult::Ok &&
                page.result != GetChatMessagesResult::ErrorResultFromCache) {
                delegate.callOnce(page);
                return;
            }
            MessagesIdsResultV2 ordered = page;
            ordered.messagesIds = sendingLast(chatId, page.messagesIds);
            delegate.callOnce(ordered);
        });
    // The wrapper must be direct as well as the caller's delegate: if either were not, the page
    // would no longer arrive on the thread that produced it. The reordering and its model query
    // therefore run on that thread too.
    wrapped.direct = true;
    return wrapped;
}

// Splits the page into settled and sending messages and joins them again in that order. With ids
// 1, 2, 3, 4 and the model naming 3 and 1 as sending, the result is 2, 4, 3, 1: settled messages
// keep the page's order, sending ones take the model's.
QList<qint64> ChatsController::sendingLast(qint64 chatId, const QList<qint64>& ids) {
    // Only the page's own sending messages move: a long chat is not read whole for them.
    QList<qint64> sending;
    messagesModel_->getChatSendingMessages(chatId, ids, sending);
    if (sending.isEmpty()) {
        return ids;
    }
    const QSet<qint64> sendingSet(sending.cbegin(), sending.cend());
    const QSet<qint64> inPage(ids.cbegin(), ids.cend());
    QList<qint64> ordered;
    ordered.reserve(ids.size());
    for (qint64 id : ids) {
        if (!sendingSet.contains(id)) {
            ordered.append(id);
        }
    }
    // The check against the page keeps out an id the model might name beyond those asked about, so
    // the reordering cannot bring a foreign message into the page.
    for (qint64 id : qAsConst(sending)) {
        if (inPage.contains(id)) {
            ordered.append(id);
        }
    }
    return ordered;
}

BoolResult ChatsController::cancelChatMessagesRequest(qint64 requestId) {
    messagesModel_->cancelChatMessagesRequest(requestId);
    // Success is reported whether or not a request with this id was waiting; the model's call
    // gives nothing back that is looked at here.
    return BoolResult{0, true};
}

BoolResult ChatsController::cancelAllChatMessagesRequests() {
    messagesModel_->cancelAllChatMessagesRequests();
    return BoolResult{0, true};
}

void ChatsController::forceCacheMessagesMode() {
    messagesModel_->setMessagesCacheMode(true);
}

void ChatsController::forceOnlineMessagesMode() {
    messagesModel_->setMessagesCacheMode(false);
}

void ChatsController::setRetryGetMessagesOnNetworkError(bool value) {
    messagesModel_->setRetryGetMessagesOnNetworkError(value);
}

int ChatsController::getRetryGetMessagesTimerValue() {
    return messagesModel_->getRetryGetMessagesTimerValue();
}

void ChatsController::requestChatSendingMessages(qint64 chatId) {
    // This variant has no delegate to answer through, so for an unknown chat the caller hears
    // nothing and only the log tells.
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "requestChatSendingMessages unexist chat, chatId=" << chatId;
        return;
    }
    messagesModel_->requestChatSendingMessages(chatId);
}

void ChatsController::requestChatSendingMessagesV2(qint64 chatId,
                                                   ChatSendingMessagesResultDelegate delegate) {
    if (!chatsModel_->isChatExist(chatId)) {
        // Result 1 marks the unknown chat. A known chat without sending messages is answered with
        // result 0, a count of 0 and an empty list, so the two can be told apart.
        delegate.callOnce(IntResult{1, 0}, chatId, QList<qint64>());
        return;
    }
    // Taken into locals so that the lambdas capture the two pointers and not the controller.
    auto* proxy = sendingMessagesProxy_;
    UserMessagesModelInterface* messages = messagesModel_.get();
    // Made once for the controller's life: the proxy answers inside the model's emission.
    lazyCall(kSendingMessagesProxyKey, [proxy, messages] {
        QObject::connect(
            messages, &UserMessagesModelInterface::callbackChatSendingMessagesResult, proxy,
            [proxy](qint64 chat, const QList<qint64>& ids) {
                proxy->callOnce(IntResult{0, ids.size()}, chat, ids);
            },
            Qt::DirectConnection);
    });
    // The delegate must be in place before the request: the proxy answers from within the model's
    // signal, which may be emitted while the request call is still running.
    proxy->delegate = std::move(delegate);
    messages->requestChatSendingMessages(chatId);
}

void ChatsController::requestChatFirstUnreadMessage(qint64 chatId) {
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "requestChatFirstUnreadMessage unexist chat, chatId=" << chatId;
        return;
    }
    messagesModel_->requestChatFirstUnreadMessage(chatId);
}

OptionalInt64Result ChatsController::getChatFirstUnreadMessage(qint64 chatId) {
    OptionalInt64Result answer;
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "getChatFirstUnreadMessage unexist chat, chatId=" << chatId;
        return answer;
    }
    answer.result = 0;
    answer.value = messagesModel_->getChatFirstUnreadMessage(chatId);
    // The model's 0 means that nothing is unread. Callers thus see three outcomes: a failed result
    // for an unknown chat, result 0 without a value, and result 0 with a message id.
    answer.hasValue = answer.value != 0;
    return answer;
}

void ChatsController::requestChatFirstUnreadMessageV2(qint64 chatId,
                                                      ChatFirstUnreadMessageDelegateV2 delegate) {
    messagesModel_->requestChatFirstUnreadMessageV2(chatId, std::move(delegate));
}

// Changes the stored status and leaves the unread counters alone; those follow when the model's
// status change reaches onCallbackMessageDeliveryStatusChanged. Failing lookups are logged and end
// the attempt, as there is no result to return.
void ChatsController::setMessageReadStatus(qint64 messageId, bool read) {
    const auto failed = [this](qint64 id, int result) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "setMessageReadStatus failed, messageId=" << id
            << ", result=" << result;
    };
    MessageType type = MessageType::Incoming;
    UserMessagesModelInterface::MessagesResult result =
        messagesModel_->getMessageType(messageId, type);
    if (result != UserMessagesModelInterface::Success) {
        failed(messageId, result);
        return;
    }
    // Reading an own message reads what came in before it.
    if (!countsAsUnread(type) &&
        !messagesModel_->getIncomingMessageIdBeforeThisMessageId(messageId)) {
        return;
    }
    MessageDeliveryStatus status = MessageDeliveryStatus::Uploading;
    result = messagesModel_->getMessageDeliveryStatus(messageId, status);
    if (result != UserMessagesModelInterface::Success) {
        failed(messageId, result);
        return;
    }
    // Nothing is written when the message is already in the wanted state: Read for a read mark,
    // Delivered for an unread mark. This spares the model a change that would alter nothing.
    if ((read && status == MessageDeliveryStatus::Read) ||
        (!read && status == MessageDeliveryStatus::Delivered)) {
        return;
    }
    result = messagesModel_->setMessageReadStatus(messageId, read);
    if (result != UserMessagesModelInterface::Success) {
        failed(messageId, result);
    }
}

// Marks the messages read first and then settles the number, returning false as soon as either the
// reading or the count lookup fails.
bool ChatsController::clearChatUnreadMessageCount(qint64 chatId) {
    if (!messagesModel_->readChatUnreadMessages(chatId)) {
        return false;
    }
    int count = 0;
    if (chatsModel_->getChatUnreadMessageCount(chatId, count) != 0) {
        return false;
    }
    // Status changes are handled from the event queue, so the count can still stand at, say, 3
    // after the messages were read. It is set to 0 at once; the queued handlers then find 0 in
    // checkMessageUnread and do not lower it further.
    if (count != 0) {
        chatsModel_->setChatUnreadMessages(chatId, 0, -1, {});
    }
    return true;
}

int ChatsController::getTotalUnreadMessagesCount() {
    return totalUnreadCount_;
}

void ChatsController::onChatUnreadChanged(qint64 chatId) {
    // The total is refreshed before the signal goes out, so a listener that calls
    // getTotalUnreadMessagesCount from its handler gets the new number.
    refreshTotalUnreadCount();
    emit callbackUpdateChatUnread(chatId);
}

void ChatsController::onCallbackChatMessagesResult(qint64 chatId, qint64 position, int count,
                                                   QList<qint64> messagesIds) {
    emit callbackChatMessagesResult(chatId, position, count, messagesIds);
}

void ChatsController::onCallbackMessageAdded(qint64 chatId, qint64 messageId) {
    const MessageDeliveryStatusResult status = getMessageDeliveryStatus(messageId);
    // If the status cannot be read, the message is neither counted nor noted as read, but it is
    // still announced below.
    if (status.result == 0) {
        if (status.value != MessageDeliveryStatus::Read) {
            // A local id may come back after the newest message was deleted.
            readCounted_.remove(messageId);
            checkMessageUnread(chatId, messageId, true);
        } else {
            // Arrived read: it never raised the count, so no later event may lower it.
            readCounted_.insert(messageId);
        }
    }
    qCDebug(::ChatsController()).noquote()
        << objectName() << "onCallbackMessageAdded, messageId=" << messageId << "chatId=" << chatId;

    // During an import no added signal is emitted. In groups and channels, service messages are
    // held back until a read message shows how far the chat was read: service messages 11 and 12
    // followed by a read text message 13 lead to 11 and 12 being marked read.
    if (importingAccountData_) {
        if (isGroupOrChannelChat(chatId)) {
            MessageType type = MessageType::Incoming;
            if (messagesModel_->getMessageType(messageId, type) ==
                    UserMessagesModelInterface::Success &&
                type == MessageType::Service) {
                pendingReadMarks_[chatId].append(messageId);
            } else if (status.result == 0 && status.value == MessageDeliveryStatus::Read) {
                flushPendingReadMarks(chatId);
            }
        }
        return;
    }

    emit callbackMessageAdded(messageId);
    emit callbackMessageAdded2(chatId, messageId);
    emit callbackMessageAdded3(chatId, messageId, messagesModel_->isPackProcessing());
    int anchor = 0;
    // Asks for one message at offset -1 from the new one to learn its predecessor. The fourth
    // signal carries 0 when there is none, so listeners must not treat 0 as an id.
    const QList<qint64> before =
        messagesModel_->getChatMessagesFromMessage(chatId, messageId, -1, 1, anchor);
    const qint64 previous = before.isEmpty() ? 0 : before.first();
    emit callbackMessageAdded4(chatId, messageId, previous, messagesModel_->isPackProcessing());
}

void ChatsController::onPagedMessageUnread(qint64 chatId, qint64 messageId) {
    // An id left in readCounted_ would block the lowering when this message is read later, and the
    // count raised on the next line would stay up.
    readCounted_.remove(messageId);
    checkMessageUnread(chatId, messageId, true);
}

void ChatsController::onCallbackMessageDeliveryStatusChanged(qint64 chatId, qint64 messageId) {
    // Listeners are told of every status change first, even when the message's type can no longer
    // be read and the counting below is skipped.
    emit callbackMessageDeliveryStatusChanged(messageId);
    emit callbackMessageDeliveryStatusChanged2(chatId, messageId);

    MessageType type = MessageType::Incoming;
    if (messagesModel_->getMessageType(messageId, type) != UserMessagesModelInterface::Success) {
        return;
    }
    const MessageDeliveryStatusResult status = getMessageDeliveryStatus(messageId);
    // Only the change to read lowers a count, once per message, service messages included.
    if (status.result != 0 || status.value != MessageDeliveryStatus::Read) {
        return;
    }
    // The id is noted before the count moves, so a repeated report is harmless: with 3 unread, the
    // first Read report gives 2 and a second one for the same message leaves it at 2.
    if (countsAsUnread(type) && !readCounted_.contains(messageId)) {
        readCounted_.insert(messageId);
        checkMessageUnread(chatId, messageId, false);
    }
    // A message that turns read during an import releases the held service messages just as one
    // that arrives read does.
    if (importingAccountData_ && isGroupOrChannelChat(chatId)) {
        flushPendingReadMarks(chatId);
    }
}

void ChatsController::onCallbackMessageContentStateChanged(qint64 chatId, qint64 messageId) {
    emit callbackMessageContentStateChanged(messageId);
    emit callbackMessageContentStateChanged2(chatId, messageId);
}

void ChatsController::onCallbackMessageContentProgressChanged(qint64 chatId, qint64 messageId) {
    emit callbackMessageContentProgressChanged(messageId);
    emit callbackMessageContentProgressChanged2(chatId, messageId);
}

void ChatsController::onCallbackMessageEdited(qint64 chatId, qint64 messageId) {
    emit callbackMessageEdited(messageId);
    emit callbackMessageEdited2(chatId, messageId);
}

void ChatsController::onCallbackResizeDownloadingResult(
    qint64 messageId, qint8 resizeNumber, UserMessagesModelInterface::MessagesResult result) {
    // The model's various failures are folded into 1, so listeners learn only whether the resizing
    // succeeded.
    emit callbackResizeDownloadingResult(messageId, resizeNumber,
                                         result == UserMessagesModelInterface::Success ? 0 : 1);
}

// A count read back from the store holds every message stored before the stop, also the older
// ones a page brings into the gap below the chat's newest later; the mark of what the server's
// count covered went with the stop, so the chat's newest stored message stands for it.
void ChatsController::markStoredCountsCovering() {
    QList<qint64> chats;
    chatsModel_->getChatsList(chats);
    for (const qint64 chatId : qAsConst(chats)) {
        qint64 newest = 0;
        qint64 serverId = 0;
        // A chat without a newest message, or whose newest has no positive server id yet, keeps
        // its mark as it is. With a newest server id of 120, a later page bringing message 95 does
        // not raise the count, while message 121 does.
        if (messagesModel_->getLastMessageId(chatId, newest) &&
            messagesModel_->getMessageServerId(newest, serverId) ==
                UserMessagesModelInterface::Success &&
            serverId > 0) {
            chatsModel_->setChatUnreadCountedUpTo(chatId, serverId);
        }
    }
}

// Raises or lowers a chat's count by one message. Both directions pass the same filters on kind,
// answered calls and own actions, so a message those kept out on arrival cannot lower the count
// when read. The total is not touched here; onChatUnreadChanged refreshes it when the chats model
// reports a change.
void ChatsController::checkMessageUnread(qint64 chatId, qint64 messageId, bool unread) {
    MessageType type = MessageType::Outgoing;
    if (messagesModel_->getMessageType(messageId, type) != UserMessagesModelInterface::Success ||
        !countsAsUnread(type)) {
        return;
    }
    if (isAnsweredCallNotice(messageId)) {
        return;
    }
    if (isOwnMessage(messageId, type)) {
        return;
    }
    qint64 serverId = 0;
    const bool numbered = messagesModel_->getMessageServerId(messageId, serverId) ==
                              UserMessagesModelInterface::Success &&
                          serverId > 0;
    // A group's notice has no place among the chat's messages on the server, which counts only
    // those: counted here, it would be gone from the count at the next synchronisation.
    if (type == MessageType::Service && !numbered) {
        return;
    }
    // The server's count set at the last synchronisation holds it already.
    if (unread && numbered && serverId <= chatsModel_->getChatUnreadCountedUpTo(chatId)) {
        return;
    }
    int count = 0;
    // An unreadable count is taken as 0, which lets an arrival still be counted but stops a
    // lowering at the next check.
    if (chatsModel_->getChatUnreadMessageCount(chatId, count) != 0) {
        count = 0;
    }
    // Keeps the count from going below zero, for instance when the chat was cleared before the
    // queued status changes were handled.
    if (!unread && count == 0) {
        return;
    }
    bool mentioned = false;
    if (messagesModel_->getMessageMentionedFlag(messageId, mentioned) !=
        UserMessagesModelInterface::Success) {
        mentioned = false;
    }
    // One delta serves both numbers: a read message that mentions the user changes the unread
    // count and the mention count by -1 each, one without a mention changes only the first.
    const int delta = unread ? 1 : -1;
    chatsModel_->changeChatUnreadMessages(chatId, delta, mentioned ? delta : 0);
    if (!mentioned) {
        return;
    }
    if (messagesModel_->getMessageServerId(messageId, serverId) !=
        UserMessagesModelInterface::Success) {
        return;
    }
    // The list of unread mentions is kept by server id, not by local message id, and has to change
    // together with the mention count above.
    if (unread) {
        chatsModel_->addMentionedMessageToUnreadList(chatId, serverId);
    } else {
        chatsModel_->removeMentionedMessageFromUnreadList(chatId, serverId);
    }
}

// A line about the user's own action, here or on another device, is nothing new to read. A
// service line's contact may be the one it is about, so only an incoming one is judged by it.
bool ChatsController::isOwnMessage(qint64 messageId, MessageType type) {
    QByteArray sender;
    // The sender's hash decides first, for incoming and service messages alike. An empty hash is
    // no match, otherwise an unknown sender would pass for the user whenever the user's own hash
    // was empty too.
    if (messagesModel_->getMessageSenderHash(messageId, sender) ==
            UserMessagesModelInterface::Success &&
        !sender.isEmpty() && sender == converter_->getMyHash()) {
        return true;
    }
    qint64 contactId = 0;
    // Contact id 0 is excluded so that a message without a contact is not taken for the user's own
    // while the user's id is 0 as well.
    return type == MessageType::Incoming &&
           messagesModel_->getMessageContactId(messageId, contactId) ==
               UserMessagesModelInterface::Success &&
           contactId != 0 && contactId == converter_->getMyId();
}

// Finds the call behind a call notice through the id in the notice's JSON text: {"id":"abc"} looks
// up the call "abc". Every failing step returns false, so a notice whose call cannot be found
// stays countable.
bool ChatsController::isAnsweredCallNotice(qint64 messageId) {
    const ByteArrayResult mime = getMessageMimeType(messageId);
    if (mime.result != 0 || mime.value != MIMETYPE_SERVICE_CALL) {
        return false;
    }
    QString text;
    if (messagesModel_->getMessageText(messageId, text) != UserMessagesModelInterface::Success) {
        return false;
    }
    // Text that is not a JSON object yields an empty object and so an empty id, which the next
    // check turns into false without a parse error of its own.
    const QString callId =
        QJsonDocument::fromJson(text.toUtf8()).object().value(QLatin1String("id")).toString();
    if (callId.isEmpty()) {
        return false;
    }
    const utility::optional<CacheCallInfo> call =
        callModel_->getCallInfoByInitiatoGeneratedId(callId);
    return call && call->callResult == 0;
}

void ChatsController::flushPendingReadMarks(qint64 chatId) {
    // take() empties the chat's entry before the first mark is set, so a flush that follows from
    // these marks finds nothing and does not set them again. A chat without held messages gives an
    // empty list.
    const QList<qint64> pending = pendingReadMarks_.take(chatId);
    for (qint64 id : pending) {
        setMessageReadStatus(id, true);
    }
}

bool ChatsController::isGroupOrChannelChat(qint64 chatId) {
    const ChatTypeResult type = getChatType(chatId);
    // A chat whose type cannot be read counts as neither, so nothing is held back or flushed for
    // it.
    return type.result == 0 && (type.value == ChatType::Group || type.value == ChatType::Channel);
}

}  // namespace CoreApi
