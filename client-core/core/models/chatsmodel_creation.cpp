// Bringing chats into existence: groups and channels the user creates, single chats opened
// locally or confirmed by the server, and accepting an invitation.

#include <QLoggingCategory>

#include "chatsmodel.h"
#include "core/api/groupchatserverapiinterface.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/utils/chattypeproperties.h"
#include "core/utils/validations.h"

namespace {

// Positions in properties.flags, used as array indexes and not as bit masks. The same structure is
// packed for the server and handed to the storage, so changing a position changes what both of
// them receive.
constexpr int kFlagChannel = 1;
constexpr int kFlagFreeToJoin = 6;
constexpr int kFlagSingle = 9;
constexpr int kFlagWithOneself = 10;
constexpr int kFlagLocal = 11;
// The analytics event of a created or opened chat.
constexpr int kChatCreatedEvent = 11;
// Direct children of the model that wait for the server's single chat.
const char* const kSingleChatWaitName = "singleChatOpenWait";

}  // namespace

// This connection is kept in connections_ and serves every group creation result. Single chats
// work differently: each server open gets its own short-lived connection in
// requestServerSingleChat.
void ChatsModel::connectCreation() {
    connections_ << connect(groupChatServerApi_.get(),
                            &GroupChatServerApiInterface::callbackCreateGroupChatV3Result, this,
                            &ChatsModel::onCallbackCreateGroupChatV3Result);
}

// Drops the state of creations and opens still under way, without touching stored chats.
void ChatsModel::clearCreation() {
    // Waits still open would store chats into a model that has let its chats go.
    const QList<QObject*> waits =
        findChildren<QObject*>(QLatin1String(kSingleChatWaitName), Qt::FindDirectChildrenOnly);
    // Each wait is the context object of its connection, so deleting it also disconnects the
    // lambda, and a late server answer no longer reaches this model.
    qDeleteAll(waits);
    // These maps must be emptied together with the waits. An entry left behind would make
    // requestOpenSingleChatV2 append its delegate to a list that no answer will ever take.
    pendingSingleChatOpens_.clear();
    pendingSingleChats_.clear();
    creatingGroupChat_ = false;
}

// True while at least one of the three kinds of work is open. With single chats pending for two
// contacts, the first answer still leaves this true and only the second can turn it false.
bool ChatsModel::isFetchingGroupData() const {
    return creatingGroupChat_ || !pendingSingleChatOpens_.isEmpty() || isAdministrationPending();
}

// Recomputes the state instead of taking it as an argument, so callers must change the flag or the
// pending map first and publish afterwards.
void ChatsModel::publishFetchingGroupsState() {
    stateDispatcher_->setFetchingGroupsDataState(isFetchingGroupData());
}

// The chat's kind is looked up by id, so callers put the chat into the model before calling this.
// A channel is reported with the same type as a group, and without an analytics service nothing
// happens.
void ChatsModel::sendChatCreatedToAnalytics(qint64 chatId) {
    if (!serviceInfoApi_) {
        return;
    }
    const char* type = isChatSingle(chatId) ? AnalyticsData::ChatTypes::SingleSecret
                                            : AnalyticsData::ChatTypes::GroupSecret;
    const QString properties =
        QString::fromLatin1(AnalyticsData::CreateChatPropertiesTemplate).arg(QLatin1String(type));
    serviceInfoApi_->addAnalyticsEvent(static_cast<CoreApi::AnalyticsEventType>(kChatCreatedEvent),
                                       properties, QString());
}

// Returns the local id at once; the outcome arrives later through callbackCreateGroupChatV3Result.
// When a check fails, that signal is emitted before this function returns, so a listener can hear
// of the failure before the caller knows the id.
qint64 ChatsModel::requestCreateGroupChatV4(const QList<CoreApi::ContactIdWithDescription>& members,
                                            const QString& name, const QByteArray& bigAvatar,
                                            const QByteArray& smallAvatar,
                                            const CoreApi::ChatTypeProperties& properties) {
    // Cleared before anything else, so that the same text is checked, shown in the model and sent
    // to the server.
    const QString cleared = clearChatName(name);
    qint64 id = 0;
    // The id is reserved ahead of the other checks so that their failure signals can already carry
    // it. If the reservation itself fails, the signal normally carries the initial 0.
    if (!chatsStorage_->reserveNextChatId(id)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "requestCreateGroupChatV4: no local chat id could be reserved";
        emit callbackCreateGroupChatV3Result(id, CoreApi::NewChatResult::UnknownError);
        return id;
    }
    // The limits are inclusive: an avatar of exactly the limit passes, one byte more is refused.
    if (bigAvatar.size() > getBigAvatarSizeLimit() ||
        smallAvatar.size() > getSmallAvatarSizeLimit()) {
        emit callbackCreateGroupChatV3Result(id, CoreApi::NewChatResult::AvatarOversize);
        return id;
    }
    if (!validations::checkChatName(cleared)) {
        emit callbackCreateGroupChatV3Result(id, CoreApi::NewChatResult::UnacceptableGroupName);
        return id;
    }
    // Filled by createChatInternal, which therefore has to run before the request that sends these
    // pairs.
    QList<QPair<QByteArray, QByteArray>> memberPairs;
    createChatInternal(id, memberPairs, members, cleared, smallAvatar, bigAvatar, properties);
    sendChatCreatedToAnalytics(id);
    // Raised before the request goes out, because the result handler lowers it. Raised afterwards,
    // it would stay set if the answer came during the call.
    creatingGroupChat_ = true;
    publishFetchingGroupsState();
    // The local id travels with the request and comes back as localChatId in the result, which is
    // how the answer finds its chat.
    groupChatServerApi_->requestCreateGroupChatV4(
        quint64(id), cleared, bigAvatar, smallAvatar, memberPairs,
        packChatPropertiesIntoBits(properties), QString());
    return id;
}

// Builds the chat in the model and, in the same pass, the member list in the form the server
// takes. The chat has no server id at this point; createGroupChatResultOkHandler sets it.
void ChatsModel::createChatInternal(qint64 id, QList<QPair<QByteArray, QByteArray>>& memberPairs,
                                    const QList<CoreApi::ContactIdWithDescription>& members,
                                    const QString& name, const QByteArray& smallAvatar,
                                    const QByteArray& bigAvatar,
                                    const CoreApi::ChatTypeProperties& properties) {
    const auto chat = std::make_shared<_Chat>(
        id, properties.flags[kFlagChannel] ? CoreApi::ChatType::Channel : CoreApi::ChatType::Group);
    chat->chatName = name;
    chat->chatAvatar = smallAvatar;
    chat->chatBigAvatar = bigAvatar;
    chat->properties = properties;
    // The creator is entered in the model only, as Admin. With two other contacts invited,
    // chat->members holds three entries and memberPairs two.
    chat->members.insert(converter_->getMyId(), {CoreApi::ChatMemberRole::Admin, QString()});
    for (const CoreApi::ContactIdWithDescription& member : members) {
        chat->members.insert(member.contactId,
                             {CoreApi::ChatMemberRole::PendingUser, member.description});
        // The server is given hashes instead of contact ids, and descriptions as UTF-8. The model
        // keeps the plain contact id as its key.
        memberPairs.append({converter_->getHash(member.contactId), member.description.toUtf8()});
    }
    // Stored only once the server has the chat.
    appendChat(chat);
}

// Turns the server's verdict into the model's own signal. Ok is passed on only if the chat could
// also be stored locally; otherwise listeners get UnknownError although the server accepted the
// chat.
void ChatsModel::onCallbackCreateGroupChatV3Result(qlonglong localChatId, qlonglong serverGroupId,
                                                   CoreApi::NewChatResult result) {
    creatingGroupChat_ = false;
    if (result != CoreApi::NewChatResult::Ok) {
        // The chat has been in the model since the request, so a refusal has to take it out again.
        // Nothing was written to the storage yet.
        removeChat(localChatId);
        emit callbackCreateGroupChatV3Result(localChatId, result);
    } else if (createGroupChatResultOkHandler(localChatId, serverGroupId)) {
        emit callbackCreateGroupChatV3Result(localChatId, CoreApi::NewChatResult::Ok);
    } else {
        emit callbackCreateGroupChatV3Result(localChatId, CoreApi::NewChatResult::UnknownError);
    }
    publishFetchingGroupsState();
}

// Moves a chat the server has accepted from the model into the storage and gives it its server id.
// Returns true only when both the chat and its members were written.
bool ChatsModel::createGroupChatResultOkHandler(qint64 localChatId, qint64 idOnServer) {
    if (idOnServer == 0) {
        qCCritical(lcChatsModel()).noquote() << "idOnServer == 0";
        return false;
    }
    // The chat may have left the model while the request was under way; then there is nothing to
    // store.
    const ChatPtr chat = getChatById(localChatId);
    if (!chat) {
        return false;
    }
    // Taken from the model's chat, so the rows include the creator as Admin along with the invited
    // contacts as PendingUser.
    QList<ChatsLocalStorageInterface::MemberInfo> rows;
    for (auto member = chat->members.constBegin(); member != chat->members.constEnd(); ++member) {
        rows.append({member.key(), member->role, member->description});
    }
    // A chat that did not reach the storage is no success: it would be gone after a restart.
    // The server's group list brings it back later.
    if (!chatsStorage_->addNewGroupChatWithId(chat->type, idOnServer, chat->chatName,
                                              chat->chatAvatar, chat->properties, localChatId)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "storing the created chat failed, chatId=" << localChatId;
        removeChat(localChatId);
        return false;
    }
    if (!chatsStorage_->addMembersToChat(localChatId, rows)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "storing the created chat's members failed, chatId=" << localChatId;
        // The chat's row was written just before, so it is deleted again; otherwise the storage
        // would keep a chat without its members.
        chatsStorage_->deleteChat(localChatId);
        removeChat(localChatId);
        return false;
    }
    // The server id is set and indexed only after both writes succeeded, so a failed attempt
    // leaves no entry in chatsByServerId_.
    chat->idOnServer = idOnServer;
    chatsByServerId_.insert(idOnServer, chat);
    emit callbackChatCreated(localChatId, chat->creationDate);
    return true;
}

// Opens the chat without asking the server and returns its local id, or -1 if the storage refuses.
// The signals are emitted before the function returns.
qint64 ChatsModel::requestOpenSingleChat(qint64 contactId) {
    if (const ChatPtr existing = getSingleChatByContactId(contactId)) {
        emit callbackOpenSingleChatResult(existing->id, CoreApi::NewChatResult::Ok);
        sendChatCreatedToAnalytics(existing->id);
        return existing->id;
    }
    if (const ChatPtr pending = pendingSingleChats_.value(contactId)) {
        // The server open of this contact is under way: its chat is stored now, locally, and
        // gets its server id when the answer comes.
        if (!chatsStorage_->addNewSingleChatWithId(pending->id, 0, contactId,
                                                   pending->properties)) {
            emit callbackOpenSingleChatResult(-1, CoreApi::NewChatResult::UnknownError);
            return -1;
        }
        pending->creationDate = QDateTime::currentDateTime();
        // The very object the wait holds goes into the model, not a copy. onServerSingleChat
        // recognises it there and updates the stored row instead of adding a second one.
        appendChat(pending);
        sendChatCreatedToAnalytics(pending->id);
        emit callbackChatCreated(pending->id, pending->creationDate);
        emit callbackOpenSingleChatResult(pending->id, CoreApi::NewChatResult::Ok);
        return pending->id;
    }
    qint64 newId = 0;
    if (!chatsStorage_->addNewSingleChat(contactId, newId)) {
        emit callbackOpenSingleChatResult(-1, CoreApi::NewChatResult::UnknownError);
        return -1;
    }
    // A chat whose only contact is the user's own id is Private, otherwise it is Single.
    // requestServerSingleChat later derives the server's flag from this type.
    const CoreApi::ChatType type =
        converter_->getMyId() == contactId ? CoreApi::ChatType::Private : CoreApi::ChatType::Single;
    const auto chat = std::make_shared<_Chat>(newId, type);
    chat->members.insert(contactId, {CoreApi::ChatMemberRole::User, QString()});
    appendChat(chat);
    sendChatCreatedToAnalytics(newId);
    emit callbackChatCreated(newId, chat->creationDate);
    emit callbackOpenSingleChatResult(newId, CoreApi::NewChatResult::Ok);
    return newId;
}

// Opens the chat with the server's confirmation and answers through the delegate, at once if the
// chat is already usable. While a request for the contact is open, further calls join it, so three
// calls in a row send one request and all three delegates get its answer.
void ChatsModel::requestOpenSingleChatV2(qint64 contactId, OpenSingleChatDelegate delegate) {
    const ChatPtr existing = getSingleChatByContactId(contactId);
    // A chat opened only locally has no server id yet: the server is asked for it below.
    if (existing && (existing->idOnServer != 0 || existing->properties.flags[kFlagLocal])) {
        delegate.callOnce(CoreApi::OpenSingleChatResult::Ok, existing->id);
        sendChatCreatedToAnalytics(existing->id);
        return;
    }
    // Checked before the branch for an existing chat: one opened locally during the wait exists
    // but has no server id, and would otherwise start a second request whose insert replaces the
    // waiting delegates.
    const auto pending = pendingSingleChatOpens_.find(contactId);
    if (pending != pendingSingleChatOpens_.end()) {
        pending->append(delegate);
        return;
    }
    if (existing) {
        requestServerSingleChat(contactId, existing, true, delegate);
        return;
    }
    qint64 newId = 0;
    if (!chatsStorage_->reserveNextChatId(newId) || newId == 0) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "requestOpenSingleChatV2: no local chat id could be reserved";
        delegate.callOnce(CoreApi::OpenSingleChatResult::StoreFailed, 0);
        return;
    }
    const bool withOneself = converter_->getMyId() == contactId;
    const auto chat = std::make_shared<_Chat>(
        newId, withOneself ? CoreApi::ChatType::Private : CoreApi::ChatType::Single);
    chat->properties.flags[kFlagSingle] = true;
    chat->properties.flags[kFlagWithOneself] = withOneself;
    chat->members.insert(contactId, {CoreApi::ChatMemberRole::User, QString()});
    // Held by the wait only until the server answers.
    requestServerSingleChat(contactId, chat, false, delegate);
}

// Here stored tells whether the chat is already in the storage and the model. An unstored chat is
// also kept in pendingSingleChats_, where requestOpenSingleChat can find it and store it early.
void ChatsModel::requestServerSingleChat(qint64 contactId, const ChatPtr& chat, bool stored,
                                         const OpenSingleChatDelegate& delegate) {
    pendingSingleChatOpens_.insert(contactId, {delegate});
    if (!stored) {
        pendingSingleChats_.insert(contactId, chat);
    }
    publishFetchingGroupsState();
    // A chat opened locally carries no properties; the server gets the single chat's word.
    CoreApi::ChatTypeProperties properties;
    properties.flags[kFlagSingle] = true;
    // Derived from the type because a locally opened chat does not have this flag set.
    properties.flags[kFlagWithOneself] = chat->type == CoreApi::ChatType::Private;
    // The wait is a child of the model, so it goes away with it, and its name lets clearCreation
    // find it.
    auto* wait = new QObject(this);
    wait->setObjectName(QLatin1String(kSingleChatWaitName));
    const qint64 localId = chat->id;
    connect(groupChatServerApi_.get(), &GroupChatServerApiInterface::callbackNewSingleChatResult,
            wait,
            [this, wait, contactId, chat, stored, localId](
                qint64 localChatId, qint64 serverChatId, CoreApi::NewChatResult result,
                qint64 messageHorizon, const QByteArray& serviceMessageHorizon) {
                // The signal is shared by all single chat requests, so every open wait sees every
                // answer. With waits for local ids 7 and 8, an answer for 8 is ignored by the
                // first and handled by the second.
                if (localChatId != localId) {
                    return;
                }
                // Makes the connection one-shot: a repeated answer for the same local id finds no
                // wait.
                delete wait;
                onServerSingleChat(contactId, chat, stored, serverChatId, result, messageHorizon,
                                   serviceMessageHorizon);
            });
    // Sent last, when the pending entries and the connection are in place, so even an answer
    // arriving during the call would be handled.
    groupChatServerApi_->requestCreateOrJoinNewSingleChat(localId, converter_->getHash(contactId),
                                                          packChatPropertiesIntoBits(properties));
}

void ChatsModel::onServerSingleChat(qint64 contactId, const ChatPtr& chat, bool stored,
                                    qint64 idOnServer, CoreApi::NewChatResult result,
                                    qint64 messageHorizon,
                                    const QByteArray& serviceMessageHorizon) {
    // The delegates are taken out before any is called. A delegate that opens the same contact
    // again then meets no finished request to join.
    const QList<OpenSingleChatDelegate> delegates = pendingSingleChatOpens_.take(contactId);
    pendingSingleChats_.remove(contactId);
    // A local open meanwhile stored the chat already.
    stored = stored || getChatById(chat->id) == chat;
    publishFetchingGroupsState();
    const auto answer = [&delegates](CoreApi::OpenSingleChatResult value, qint64 chatId) {
        for (const OpenSingleChatDelegate& delegate : delegates) {
            delegate.callOnce(value, chatId);
        }
    };
    // A refusal changes neither the model nor the storage: a chat that was opened locally stays as
    // it is, and an unstored one is simply not added.
    if (result != CoreApi::NewChatResult::Ok) {
        answer(CoreApi::OpenSingleChatResult::ServerRefused, 0);
        return;
    }
    // The chat's info, from the first synchronisation of a new device, stored it meanwhile.
    if (!stored) {
        // The chat already known under this server id is the answer, so the one built for the wait
        // is not added and the contact does not end up with two chats.
        if (const ChatPtr known = getChatByIdOnServer(idOnServer)) {
            answer(CoreApi::OpenSingleChatResult::Ok, known->id);
            return;
        }
    }
    // A stored chat only needs its server id filled in; an unstored one is written whole, with the
    // server id from the start.
    const bool saved = stored ? chatsStorage_->updateChatIdOnServer(chat->id, idOnServer)
                              : chatsStorage_->addNewSingleChatWithId(chat->id, idOnServer,
                                                                      contactId, chat->properties);
    if (!saved) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "storing the single chat failed, chatId=" << chat->id;
        answer(CoreApi::OpenSingleChatResult::StoreFailed, 0);
        return;
    }
    // Set only after the write succeeded, and before appendChat, so that a new chat enters the
    // model with its server id.
    chat->idOnServer = idOnServer;
    if (stored) {
        // A stored chat is in the model already, so only the lookup by server id is missing.
        chatsByServerId_.insert(idOnServer, chat);
    } else {
        chat->creationDate = QDateTime::currentDateTime();
        appendChat(chat);
    }
    sendChatCreatedToAnalytics(chat->id);
    answer(CoreApi::OpenSingleChatResult::Ok, chat->id);
    // Runs once the chat is in the model and the delegates have their answer. The horizons come
    // from the server's reply, so this is the only path here that sets them.
    setChatFirstMessages({chat->id, messageHorizon, QString::fromUtf8(serviceMessageHorizon)});
}

// Only sends the request; the chat itself is not changed here. Nothing is sent for a null chat or
// for one that is free to join.
void ChatsModel::acceptGroupChatInvite(std::shared_ptr<_Chat> chat) {
    if (!chat || chat->properties.flags[kFlagFreeToJoin]) {
        return;
    }
    groupChatServerApi_->requestAcceptGroupChatInvite(chat->idOnServer, chat->id);
}
