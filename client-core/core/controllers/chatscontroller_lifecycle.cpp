// Chats coming and going: single chats opened, groups and channels created, renamed, closed,
// deleted and left, chats joined from links and ids, and the model's events about whole chats.

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <initializer_list>
#include <memory>

#include "chatscontroller.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"

// This global function shares its name with the class. Inside the class's methods the bare name
// means the class, so the log calls below must be written ::ChatsController().
const QLoggingCategory& ChatsController();

namespace CoreApi {

namespace {

// How long a join from a link waits for the core to come online.
constexpr int kPendingJoinTimeoutMs = 10000;
const char* const kPendingJoinTimerName = "pendingJoinTimer";

// Lets the variants that take plain ids share createGroupChat with those that take descriptions.
// Order and duplicates are kept: {7, 9} becomes {7, ""}, {9, ""}, and an empty list stays empty.
QList<ContactIdWithDescription> withoutDescriptions(const QList<qint64>& contactIds) {
    QList<ContactIdWithDescription> members;
    members.reserve(contactIds.size());
    for (qint64 contactId : contactIds) {
        members.append({contactId, QString()});
    }
    return members;
}

// Each number is an index into flags, and the flags not listed keep the default of
// ChatTypeProperties. The index is not checked here, so it must exist in flags.
ChatTypeProperties flagsSet(std::initializer_list<int> flags) {
    ChatTypeProperties properties;
    for (int flag : flags) {
        properties.flags[static_cast<size_t>(flag)] = true;
    }
    return properties;
}

// A decimal 64-bit integer and nothing else: no blanks, no base prefix.
bool parseDecimal(const QString& text, qint64& value) {
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]+$"));
    if (!decimal.match(text).hasMatch()) {
        return false;
    }
    // The pattern limits the characters, not the size. 9223372036854775808 matches it but is one
    // above the largest qint64, so the conversion clears ok and the result is false.
    bool ok = false;
    value = text.toLongLong(&ok, 10);
    return ok;
}

// Answers one request from a result signal of the chats model: runs inside the model's
// emission, takes the first emission that accept lets through and then lets go of the signal.
template <typename... Args, typename Accept, typename Answer>
void forwardOnce(ChatsModelInterface* model, void (ChatsModelInterface::*signal)(Args...),
                 Accept accept, Answer answer) {
    // The handle exists only after connect returns, yet the lambda needs it to disconnect itself,
    // so both share one heap cell that the assignment fills. The model is sender and context at
    // once: the subscription does not end with the controller, so accept and answer should capture
    // values and not the controller.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(
        model, signal, model,
        [connection, accept, answer](Args... args) {
            // A refused emission leaves the subscription in place, so it goes on waiting for the
            // right one.
            if (!accept(args...)) {
                return;
            }
            // Let go first: the answer may lead the model to emit the signal again.
            QObject::disconnect(*connection);
            answer(args...);
        },
        Qt::DirectConnection);
}

// Takes the first emission whatever chat it names. It serves the requests that start from a link
// and so have no local chat id to compare.
const auto anyChat = [](auto&&...) { return true; };

}  // namespace

// Run this once per set of connections: Qt calls a slot once for each connection, so a second run
// without dropping the first would deliver every event twice. The handles are collected in
// connections_.
void ChatsController::connectLifecycle() {
    using M = ChatsModelInterface;
    using C = ChatsController;
    ChatsModelInterface* chats = chatsModel_.get();
    connections_.append(
        connect(chats, &M::callbackOpenSingleChatResult, this, &C::onCallbackOpenSingleChatResult));
    // Queued: the create operation returns the chat id before its result is announced.
    connections_.append(connect(chats, &M::callbackCreateGroupChatV3Result, this,
                                &C::onCallbackCreateGroupChatV3Result, Qt::QueuedConnection));
    connections_.append(
        connect(chats, &M::callbackChatDeletedResult, this, &C::onCallbackChatDeletedResult));
    connections_.append(connect(chats, &M::callbackChatDeletedForAllResult, this,
                                &C::onCallbackChatDeletedForAllResult));
    connections_.append(
        connect(chats, &M::callbackChatClosedResult, this, &C::onCallbackChatClosedResult));
    connections_.append(
        connect(chats, &M::callbackLeaveChatResult, this, &C::onCallbackLeaveChatResult));
    connections_.append(
        connect(chats, &M::callbackUpdateChatNameResult, this, &C::onCallbackUpdateChatNameResult));
    connections_.append(connect(chats, &M::callbackUpdateChatAvatarV2Result, this,
                                &C::onCallbackUpdateChatAvatarV2Result));
    connections_.append(connect(chats, &M::callbackUpdateChatNameAndAvatarV2Result, this,
                                &C::onCallbackUpdateChatNameAndAvatarV2Result));
    connections_.append(connect(chats, &M::callbackAddMemberToChatResult, this,
                                &C::onCallbackAddMemberToChatResult));
    connections_.append(connect(chats, &M::callbackRemoveMemberFromChatResult, this,
                                &C::onCallbackRemoveMemberFromChatResult));
    connections_.append(
        connect(chats, &M::callbackGroupChatAdded, this, &C::onCallbackGroupChatAdded));
    connections_.append(connect(chats, &M::callbackChatCreated, this, &C::onCallbackChatCreated));
    connections_.append(connect(chats, &M::callbackChatDeletedOnOtherDevice, this,
                                &C::onCallbackChatDeletedOnOtherDevice));
}

void ChatsController::clearLifecycle() {
    // An id left here would make a later delete answer for that chat clear its messages, even if
    // the new request was requestDeleteAndCloseChat, which does not ask for that.
    clearOnDeleteChatIds_.clear();
    pendingJoinDelegate_ = GetChatResultDelegate();
    // An interrupted walk gets no more answers; a facade initialised again must accept walks.
    memberChangeState_ = Idle;
}

// Opening single chats.

qlonglong ChatsController::requestOpenSingleChat(qint64 contactId) {
    // A chat that already exists is announced inside this call, before the caller has the return
    // value, so listeners must be connected beforehand. Otherwise the model is asked, and its
    // answer comes through onCallbackOpenSingleChatResult.
    qint64 chatId = 0;
    if (chatsModel_->getSingleChatId(contactId, chatId) == 0) {
        emit callbackOpenSingleChatResult(chatId);
        return chatId;
    }
    return chatsModel_->requestOpenSingleChat(contactId);
}

void ChatsController::requestOpenSingleChatV2(qint64 contactId,
                                              OpenSingleChatResultDelegate delegate) {
    // Answers through the delegate instead of the signal, and for a known chat does so before
    // returning. requestSendBackup goes to the model directly and not through this shortcut,
    // because a chat known only locally is not enough for it.
    qint64 chatId = 0;
    if (chatsModel_->getSingleChatId(contactId, chatId) == 0) {
        delegate.callOnce(OpenSingleChatResult::Ok, chatId);
        return;
    }
    chatsModel_->requestOpenSingleChatV2(contactId, delegate);
}

void ChatsController::onCallbackOpenSingleChatResult(qint64 chatId, NewChatResult result) {
    // The outgoing signal has no result code, so only success is announced; a failure ends in the
    // log.
    if (result == NewChatResult::Ok) {
        emit callbackOpenSingleChatResult(chatId);
        return;
    }
    qCDebug(::ChatsController()).noquote()
        << objectName()
        << QStringLiteral("onCallbackOpenSingleChatResult chatId=%1, result=%2")
               .arg(chatId)
               .arg(static_cast<int>(result));
}

// Creating groups and channels.

qlonglong ChatsController::createGroupChat(const QList<ContactIdWithDescription>& members,
                                           const QString& chatName, const QByteArray& bigAvatar,
                                           const QByteArray& smallAvatar,
                                           const ChatTypeProperties& properties) {
    // The requestCreate methods below all end here and differ only in what they fill in: empty
    // descriptions, empty avatars, default properties or a fixed set of flags. The return value is
    // the model's; the outcome is announced later by callbackCreateGroupChatV3Result.
    return chatsModel_->requestCreateGroupChatV4(members, chatName, bigAvatar, smallAvatar,
                                                 properties);
}

qlonglong ChatsController::requestCreateGroupChatV2(const QList<qint64>& members,
                                                    const QString& chatName) {
    // Empty byte arrays stand for a group without avatars, and the default properties for one
    // without special flags.
    return createGroupChat(withoutDescriptions(members), chatName, QByteArray(), QByteArray(),
                           ChatTypeProperties());
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV2(
    const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
    const QByteArray& groupChatSmallAvatar) {
    return createGroupChat(withoutDescriptions(members), chatName, groupChatBigAvatar,
                           groupChatSmallAvatar, ChatTypeProperties());
}

qlonglong ChatsController::requestCreateGroupChatV3(const QList<qint64>& members,
                                                    const QString& chatName,
                                                    const ChatTypeProperties& properties) {
    return createGroupChat(withoutDescriptions(members), chatName, QByteArray(), QByteArray(),
                           properties);
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV3(
    const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
    const QByteArray& groupChatSmallAvatar, const ChatTypeProperties& properties) {
    return createGroupChat(withoutDescriptions(members), chatName, groupChatBigAvatar,
                           groupChatSmallAvatar, properties);
}

qlonglong ChatsController::requestCreateGroupChatV4(const QList<ContactIdWithDescription>& members,
                                                    const QString& chatName,
                                                    const ChatTypeProperties& properties) {
    return createGroupChat(members, chatName, QByteArray(), QByteArray(), properties);
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV4(
    const QList<ContactIdWithDescription>& members, const QString& chatName,
    const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
    const ChatTypeProperties& properties) {
    return createGroupChat(members, chatName, groupChatBigAvatar, groupChatSmallAvatar, properties);
}

qlonglong ChatsController::requestCreateGroupChatV5(const QList<ContactIdWithDescription>& members,
                                                    const QString& chatName,
                                                    const ChatProperties& properties) {
    // The model takes ChatTypeProperties, so only that part of the argument travels on. The same
    // holds for the variant with avatars.
    return createGroupChat(members, chatName, QByteArray(), QByteArray(),
                           static_cast<const ChatTypeProperties&>(properties));
}

qlonglong ChatsController::requestCreateGroupChatWithAvatarV5(
    const QList<ContactIdWithDescription>& members, const QString& chatName,
    const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
    const ChatProperties& properties) {
    return createGroupChat(members, chatName, groupChatBigAvatar, groupChatSmallAvatar,
                           static_cast<const ChatTypeProperties&>(properties));
}

qlonglong ChatsController::requestCreateChannelWithAvatar(const QList<qint64>& members,
                                                          const QString& chatName,
                                                          const QByteArray& groupChatBigAvatar,
                                                          const QByteArray& groupChatSmallAvatar) {
    // Sets flags 0 to 4 and leaves the others at their default. The numbers are positions in
    // ChatTypeProperties::flags, so reordering that container would silently change what is
    // created here and in the next two methods.
    return createGroupChat(withoutDescriptions(members), chatName, groupChatBigAvatar,
                           groupChatSmallAvatar, flagsSet({0, 1, 2, 3, 4}));
}

qlonglong ChatsController::requestCreateUnencryptedChannel(const QList<qint64>& members,
                                                           const QString& chatName,
                                                           const QByteArray& groupChatBigAvatar,
                                                           const QByteArray& groupChatSmallAvatar) {
    // The set of requestCreateChannelWithAvatar plus 5 and 6. A change to the shared part, 0 to 4,
    // has to be made in both methods.
    return createGroupChat(withoutDescriptions(members), chatName, groupChatBigAvatar,
                           groupChatSmallAvatar, flagsSet({0, 1, 2, 3, 4, 5, 6}));
}

qlonglong ChatsController::requestCreateUnencryptedFreeToJoinGroupChat(
    const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
    const QByteArray& groupChatSmallAvatar) {
    // Shares 5 and 6 with requestCreateUnencryptedChannel, but leaves out 1, 3 and 4, which both
    // channel methods set.
    return createGroupChat(withoutDescriptions(members), chatName, groupChatBigAvatar,
                           groupChatSmallAvatar, flagsSet({0, 2, 5, 6}));
}

void ChatsController::onCallbackCreateGroupChatV3Result(qint64 chatId, NewChatResult result) {
    // Success and failure both pass through unchanged, so the receiver has to look at the result.
    emit callbackCreateGroupChatV3Result(chatId, result);
}

// Renaming and avatars.

void ChatsController::requestUpdateChatName(qint64 chatId, const QString& groupChatName) {
    // Nothing is returned or announced here. The outcome of this request and of the two below
    // arrives in the matching onCallbackUpdateChat handler.
    chatsModel_->requestUpdateChatName(chatId, groupChatName);
}

void ChatsController::requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                                const QByteArray& groupChatSmallAvatar) {
    chatsModel_->requestUpdateChatAvatarV2(chatId, groupChatBigAvatar, groupChatSmallAvatar);
}

void ChatsController::requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& groupChatName,
                                                       const QByteArray& groupChatBigAvatar,
                                                       const QByteArray& groupChatSmallAvatar) {
    chatsModel_->requestUpdateChatNameAndAvatarV2(chatId, groupChatName, groupChatBigAvatar,
                                                  groupChatSmallAvatar);
}

void ChatsController::onCallbackUpdateChatNameResult(qint64 chatId, UpdateChatResult result) {
    // Success gives two signals: first the change itself, for whoever shows the chat, then the
    // result for whoever asked. A failure gives only the result. The two handlers below follow the
    // same order.
    if (result == UpdateChatResult::Ok) {
        emit callbackUpdateChatName(chatId);
    } else {
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("onCallbackUpdateChatNameResult chatId=%1, result=%2")
                   .arg(chatId)
                   .arg(static_cast<int>(result));
    }
    emit callbackUpdateChatNameResult(chatId, result);
}

void ChatsController::onCallbackUpdateChatAvatarV2Result(qint64 chatId, UpdateChatResult result) {
    if (result == UpdateChatResult::Ok) {
        emit callbackUpdateChatAvatar(chatId);
        qCWarning(::ChatsController()).noquote()
            << objectName() << "chats controller emit callbackUpdateChatAvatar!!!!!!!!!!!!!!!!";
    } else {
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("onCallbackUpdateChatAvatarResult chatId=%1, result=%2")
                   .arg(chatId)
                   .arg(static_cast<int>(result));
    }
    emit callbackUpdateChatAvatarV2Result(chatId, result);
}

void ChatsController::onCallbackUpdateChatNameAndAvatarV2Result(qint64 chatId,
                                                                UpdateChatResult result) {
    // A combined update has its own change signal and emits neither callbackUpdateChatName nor
    // callbackUpdateChatAvatar here. Code that follows a chat's name must therefore listen to this
    // signal as well.
    if (result == UpdateChatResult::Ok) {
        emit callbackUpdateChatNameAndAvatar(chatId);
    } else {
        qCDebug(::ChatsController()).noquote()
            << objectName()
            << QStringLiteral("onCallbackUpdateChatNameAndAvatarV2Result chatId=%1, result=%2")
                   .arg(chatId)
                   .arg(static_cast<int>(result));
    }
    emit callbackUpdateChatNameAndAvatarV2Result(chatId, result);
}

// Closing, deleting and leaving. A combined request leaves its chat in one of the three sets, so
// that the model's plain answers can be reported as the answer to that request.

void ChatsController::requestCloseChat(qint64 chatId) {
    // Leaves no mark in the sets. If the chat is already in deleteAndCloseChatIds_, the answer is
    // still taken as part of that combined request.
    chatsModel_->requestCloseChat(chatId);
}

void ChatsController::requestDeleteAndCloseChat(qint64 chatId) {
    // Marked before the request goes out: if the model answered during the call,
    // onCallbackChatClosedResult would otherwise find no mark, report a plain close and never
    // start the delete.
    deleteAndCloseChatIds_.insert(chatId);
    chatsModel_->requestCloseChat(chatId);
}

void ChatsController::requestDeleteChat(qint64 chatId) {
    // The messages stay until the delete succeeded: a refused delete keeps the chat as it was.
    clearOnDeleteChatIds_.insert(chatId);
    // Uses the set of the combined request but skips the close step, so the outcome of a plain
    // delete is also reported by callbackDeleteAndCloseChatResult.
    deleteAndCloseChatIds_.insert(chatId);
    chatsModel_->requestDeleteChatForAll(chatId);
}

void ChatsController::requestLeaveChat(qint64 chatId) {
    leaveChatIds_.insert(chatId);
    chatsModel_->requestLeaveChat(chatId);
}

void ChatsController::requestDeleteAndLeaveChat(qint64 chatId) {
    // The model gets the same call as for a plain leave. Only the set differs, and it decides
    // which signal reports the outcome.
    deleteAndLeaveChatIds_.insert(chatId);
    chatsModel_->requestLeaveChat(chatId);
}

void ChatsController::onCallbackChatClosedResult(qint64 chatId, CloseChatResult result) {
    // Middle step of delete-and-close. For chat 42, requestDeleteAndCloseChat marks 42 and asks to
    // close it; an Ok here asks to delete it for all; the answer to that removes the mark and
    // emits callbackDeleteAndCloseChatResult(42, Ok). Without the mark the close is reported as it
    // is.
    if (!deleteAndCloseChatIds_.contains(chatId)) {
        emit callbackCloseChatResult(chatId, result);
        return;
    }
    if (result != CloseChatResult::Ok) {
        // The combined request ends here, so the mark must go. Otherwise a later plain close of
        // this chat would start a delete nobody asked for.
        deleteAndCloseChatIds_.remove(chatId);
        emit callbackDeleteAndCloseChatResult(chatId, result);
        return;
    }
    // The mark stays in the set on purpose: onCallbackChatDeletedForAllResult needs it to report
    // the result.
    chatsModel_->requestDeleteChatForAll(chatId);
}

void ChatsController::onCallbackChatDeletedForAllResult(qint64 chatId, DeleteChatResult result) {
    // remove tells whether the id was there and takes it out whatever the result, so a refused
    // delete leaves no standing order to clear the messages later.
    const bool clearMessages = clearOnDeleteChatIds_.remove(chatId);
    if (clearMessages && result == DeleteChatResult::Ok) {
        messagesModel_->clearChatMessages(chatId, false);
    }
    // The signal speaks in CloseChatResult, so every failed delete becomes UnknownError and the
    // exact reason is not passed on. A chat without a mark gets no signal from this handler.
    if (deleteAndCloseChatIds_.remove(chatId)) {
        emit callbackDeleteAndCloseChatResult(chatId, result == DeleteChatResult::Ok
                                                          ? CloseChatResult::Ok
                                                          : CloseChatResult::UnknownError);
    }
    if (result != DeleteChatResult::Ok) {
        return;
    }
    refreshTotalUnreadCount();
}

void ChatsController::onCallbackChatDeletedResult(qint64 chatId, DeleteChatResult result) {
    // The chat is looked up in the sets in a fixed order, and the first hit decides which signal
    // answers. Only that mark is removed; a chat in two sets keeps the other one. With no mark at
    // all, the delete is reported as itself.
    const bool ok = result == DeleteChatResult::Ok;
    if (deleteAndCloseChatIds_.remove(chatId)) {
        emit callbackDeleteAndCloseChatResult(
            chatId, ok ? CloseChatResult::Ok : CloseChatResult::UnknownError);
    } else if (deleteAndLeaveChatIds_.remove(chatId)) {
        emit callbackDeleteAndLeaveChatResult(
            chatId, ok ? LeaveChatResult::Ok : LeaveChatResult::UnknownError);
    } else if (leaveChatIds_.remove(chatId)) {
        emit callbackLeaveChatResult(chatId,
                                     ok ? LeaveChatResult::Ok : LeaveChatResult::UnknownError);
    } else {
        emit callbackDeleteChatResult(chatId, result);
    }
    if (!ok) {
        return;
    }
    // Only a successful delete changes the count, so the failures have returned before this.
    refreshTotalUnreadCount();
}

void ChatsController::onCallbackLeaveChatResult(qint64 chatId, LeaveChatResult result) {
    // A left chat is gone with its count; no delete answer follows to refresh the total.
    if (result == LeaveChatResult::Ok) {
        refreshTotalUnreadCount();
    }
    // The mark is removed on failure too, and the model's result goes out unchanged, since the
    // types already agree.
    if (deleteAndLeaveChatIds_.remove(chatId)) {
        emit callbackDeleteAndLeaveChatResult(chatId, result);
        return;
    }
    // A plain leave stays in its set: the model's delete answer that follows finds it there.
    emit callbackLeaveChatResult(chatId, result);
}

// Joining and links.

void ChatsController::requestJoinChatByChatId(qint64 chatId, GetChatResultDelegate delegate) {
    // Only this chat's answer: another join's answer must not reach this caller. The model names
    // a failed join by 0 or by the chat's server id, so those are this chat's answers too.
    qint64 serverId = 0;
    // A server id of 0 means there is none to compare with. Take chat 12 with server id 900: (12,
    // any result) is accepted, and so are (900, failure) and (0, failure), while (900, Ok) is
    // passed over because a success is named by the local id.
    chatsModel_->getChatIdOnServer(chatId, serverId);
    forwardOnce(
        chatsModel_.get(), &ChatsModelInterface::callbackJoinTemporaryChatResult,
        [chatId, serverId](qint64 answered, GetChatResult result) {
            return answered == chatId ||
                   (result != GetChatResult::Ok &&
                    (answered == 0 || (serverId != 0 && answered == serverId)));
        },
        [delegate](qint64 answered, GetChatResult result) { delegate.callOnce(result, answered); });
    // Sent after the subscription: an answer emitted during this call would otherwise be missed,
    // and the delegate would never hear of it. The other forwardOnce users keep the same order.
    chatsModel_->requestJoinTemporaryChat(chatId);
}

void ChatsController::requestGetChatByParentUrl(const QString& normalizedUrl,
                                                const QString& referrerUrl, bool join,
                                                GetChatResultDelegate delegate) {
    QString url = normalizedUrl;
    // Only the five letters of the scheme are replaced and the rest stays, so both spellings of
    // one page ask the model for the same url. The test is case-sensitive and relies on the url
    // being normalised already.
    if (url.startsWith(QLatin1String("https"))) {
        url.replace(0, 5, QStringLiteral("http"));
    }
    forwardOnce(
        chatsModel_.get(), &ChatsModelInterface::callbackCreateOrJoinNewGroupChatResult, anyChat,
        [delegate](qint64 chatId, GetChatResult result) { delegate.callOnce(result, chatId); });
    // The model's last parameter has the opposite sense of join: a caller passing true hands over
    // false. requestJoinToChat below is called the same way.
    chatsModel_->requestGetOrCreateChatByUrl(url, referrerUrl, !join);
}

void ChatsController::requestChatByUrl(const QString& normalizedUrl,
                                       ChatByUrlResultDelegate delegate) {
    // The signal gives the chat id first and the delegate takes the result first, so the lambda
    // swaps them. Unlike in requestGetChatByParentUrl, the url goes to the model unchanged.
    forwardOnce(
        chatsModel_.get(), &ChatsModelInterface::callbackChatByUrlResult, anyChat,
        [delegate](qint64 chatId, ChatByUrlResult result) { delegate.callOnce(result, chatId); });
    chatsModel_->requestChatByUrl(normalizedUrl);
}

void ChatsController::requestChatJoinUrl(qint64 chatId, ChatJoinUrlResultDelegate delegate) {
    // Only this chat's link: two requests outstanding must not both get the first link.
    forwardOnce(
        chatsModel_.get(), &ChatsModelInterface::callbackJoinUrlResult,
        [chatId](qint64 answered, ChatJoinUrlResult, const QString&) { return answered == chatId; },
        [delegate](qint64, ChatJoinUrlResult result, const QString& url) {
            delegate.callOnce(result, url);
        });
    chatsModel_->requestChatJoinUrl(chatId);
}

void ChatsController::requestGetChatByJoinUrl(const QString& internalUrl,
                                              const QString& referrerUrl, bool join,
                                              GetChatResultDelegate delegate) {
    // Reads two numbers from the link and packs the join into pendingJoinCall_. With the core
    // online it runs at once; otherwise it is kept while a timer limits the wait. There is room
    // for one waiting join, and a newer one replaces it.
    const QUrlQuery query(QUrl(internalUrl, QUrl::TolerantMode));
    qint64 chid = 0;
    qint64 key = 0;
    // A missing item reads as an empty string, which parseDecimal refuses: chid=15 with key=-7
    // goes on, while chid=15 alone is answered with NotFound and chat 0. As this comes before
    // abandonPendingJoin, a bad link does not disturb a join that is already waiting.
    if (getInternalUrlType(internalUrl) != 1 ||
        !parseDecimal(query.queryItemValue(QStringLiteral("chid"), QUrl::FullyDecoded), chid) ||
        !parseDecimal(query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded), key)) {
        delegate.callOnce(GetChatResult::NotFound, 0);
        return;
    }

    // The join it replaces never runs: its caller hears so now rather than never.
    abandonPendingJoin();
    // Held apart from the call, so that abandonPendingJoin can answer the caller without running
    // the join.
    pendingJoinDelegate_ = delegate;
    pendingJoinCall_ = [this, chid, key, referrerUrl, join, delegate]() {
        // Cleared before the request, because from here on the model's answer serves the caller.
        // Left in place, a later abandonPendingJoin would answer the same caller with
        // NetworkError.
        pendingJoinDelegate_ = GetChatResultDelegate();
        forwardOnce(
            chatsModel_.get(), &ChatsModelInterface::callbackJoinToChatResult, anyChat,
            [delegate](qint64 chatId, GetChatResult result) { delegate.callOnce(result, chatId); });
        chatsModel_->requestJoinToChat(chid, key, referrerUrl, !join);
    };

    // Without a dispatcher or a current state the core counts as not online, and the join waits.
    const std::shared_ptr<CoreStateGeneratedInterface> state =
        stateDispatcher_ ? stateDispatcher_->getCurrentState() : nullptr;
    if (state && state->isOnlineState()) {
        // Any earlier wait is over with it.
        delete pendingJoinTimer_;
        pendingJoinTimer_ = nullptr;
        // Moved to a local and the member emptied before the call runs. Running it may lead to
        // another join request, whose pendingJoinCall_ must not be overwritten afterwards. The
        // explicit null is needed because a moved-from std::function is not guaranteed to be
        // empty.
        std::function<void()> call = std::move(pendingJoinCall_);
        pendingJoinCall_ = nullptr;
        call();
        return;
    }

    // A replaced timer is deleted, so its timeout can no longer fire.
    delete pendingJoinTimer_;
    // Each waiting join gets a new timer and so the full ten seconds, however long the replaced
    // one had already waited.
    QTimer* timer = new QTimer(this);
    pendingJoinTimer_ = timer;
    timer->setObjectName(QLatin1String(kPendingJoinTimerName));
    timer->setSingleShot(true);
    timer->setInterval(kPendingJoinTimeoutMs);
    // Comparing with the current timer makes sure that only the timer of the join now waiting can
    // abandon it.
    connect(timer, &QTimer::timeout, this, [this, timer]() {
        if (timer == pendingJoinTimer_) {
            onPendingJoinTimeout();
        }
    });
    timer->start();
}

void ChatsController::abandonPendingJoin() {
    // Copies the delegate and empties the members first, calls last: the answer may start a new
    // join at once, and clearing afterwards would wipe it. With nothing waiting, the delegate
    // called is a default-constructed one. The timer is left to the callers.
    const GetChatResultDelegate waiting = pendingJoinDelegate_;
    pendingJoinDelegate_ = GetChatResultDelegate();
    pendingJoinCall_ = nullptr;
    waiting.callOnce(GetChatResult::NetworkError, 0);
}

void ChatsController::onPendingJoinTimeout() {
    // Deleted later: this runs inside the timer's own signal.
    pendingJoinTimer_->deleteLater();
    // Must be null before abandonPendingJoin: if the answer starts a new join,
    // requestGetChatByJoinUrl deletes whatever pendingJoinTimer_ points to, and that would be the
    // timer whose signal is still running.
    pendingJoinTimer_ = nullptr;
    abandonPendingJoin();
}

// Events about whole chats.

void ChatsController::onCallbackGroupChatAdded(qint64 chatId) {
    qCDebug(::ChatsController()).noquote() << objectName() << "onCallbackGroupChatAdded"
                                           << "chatId:" << chatId;
    bool temporary = false;
    // A temporary chat is not announced. If the model cannot tell, the chat counts as a lasting
    // one and is announced.
    if (chatsModel_->getChatTemporary(chatId, temporary) == 0 && temporary) {
        return;
    }
    // The model reports single and private chats through this event too, so they are sorted out
    // here and share one signal; everything else is announced as a group.
    if (isChatSingle(chatId) || isChatPrivate(chatId)) {
        emit callbackSingleChatCreated(chatId);
        return;
    }
    emit callbackGroupChatCreated(chatId);
}

void ChatsController::onCallbackChatCreated(qint64 chatId, QDateTime date) {
    qCDebug(::ChatsController()).noquote() << objectName() << "onCallbackChatCreated"
                                           << "chatId:" << chatId;
    // Puts a hidden service record into the new chat's messages. It carries the date of the event
    // and not the current time, so a chat reported late is still dated by its creation.
    UserMessagesModelInterface::SeviceMessageData data;
    data.chatId = chatId;
    data.mimeType = QString::fromLatin1(MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN);
    data.dateTime = date;
    data.messageType = MessageType::Service;
    data.localOnly = true;
    data.push = false;
    data.announce = false;
    messagesModel_->addChatServiceMessage(data);
}

void ChatsController::onCallbackChatDeletedOnOtherDevice(qint64 chatId) {
    qCDebug(::ChatsController()).noquote()
        << objectName() << "onCallbackChatDeletedOnOtherDevice" << chatId;
    // No request of this device is being answered, so the sets are not consulted and no result
    // signal is emitted. The second argument is true here and false after a delete asked for on
    // this device, so the two calls are not interchangeable.
    messagesModel_->clearChatMessages(chatId, true);
    callModel_->deleteChatCallHistoryRecords(chatId);
}

}  // namespace CoreApi
