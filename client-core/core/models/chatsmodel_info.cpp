// Keeping groups and channels in step with the server: refreshes by hashes, the full info of a
// chat not known yet, the user's group list, the member contacts loaded before a chat is made,
// and the chats that service messages announce.

#include <QLoggingCategory>
#include <QPointer>
#include <algorithm>

#include "chatsmodel.h"
#include "core/api/groupchatserverapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/utils/chattypeproperties.h"
#include "core/utils/cityhash.h"

namespace {

// Index into chat->properties.flags. processChatMembers reads it: with this flag set, the user is
// entered as a member even when the server's list leaves them out.
constexpr int kFlagFreeToJoin = 6;

// Text up to the first zero byte.
QString utf8UpToZero(const QByteArray& bytes) {
    // A zero in front gives an empty string, and without a zero the whole array is taken. For the
    // bytes 'a', 'b', 0, 'c' indexOf gives 2, so left(2) keeps "ab".
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}

// The first 8 bytes read as a little-endian number; missing bytes count as zero.
quint64 firstWordLittleEndian(const QByteArray& bytes) {
    quint64 value = 0;
    for (int i = 0; i < 8 && i < bytes.size(); ++i) {
        // The cast to quint8 matters where char is signed: 0xFF would otherwise widen to -1 and
        // set every higher bit. Bytes 01 02 give 0x01 | 0x02 << 8 = 0x0201, which is 513.
        value |= quint64(quint8(bytes.at(i))) << (8 * i);
    }
    return value;
}

// Works on the raw bytes, so a name has to be turned into UTF-8 first, as requestChatInfoUpdate
// does. An empty array is hashed too, with length 0.
quint64 bytesHash(const QByteArray& bytes) {
    return city::CityHash64(bytes.constData(), size_t(bytes.size()));
}

// Single chats are what this keeps out of the refresh by hashes, the automatic acceptance of an
// invite and the early request for a big avatar.
bool isGroupOrChannel(CoreApi::ChatType type) {
    return type == CoreApi::ChatType::Group || type == CoreApi::ChatType::Channel;
}

}  // namespace

// Each connection is kept in connections_. A second call without dropping those first would
// connect every slot again, and each answer would then be handled twice.
void ChatsModel::connectInfo() {
    const GroupChatServerApiInterface* api = groupChatServerApi_.get();
    connections_ << connect(api, &GroupChatServerApiInterface::callbackGetGroupChatInfoV4Result,
                            this, &ChatsModel::onCallbackGetGroupChatInfoV4Result);
    connections_ << connect(api,
                            &GroupChatServerApiInterface::callbackCheckAndGetChatInfoIfChangedResult,
                            this, &ChatsModel::onCallbackCheckAndGetChatInfoIfChangedResult);
    connections_ << connect(api, &GroupChatServerApiInterface::callbackGetUserGroupChatsResult,
                            this, &ChatsModel::onCallbackGetUserGroupChatsResult);
    connections_ << connect(api, &GroupChatServerApiInterface::callbackGroupsScheduled, this,
                            &ChatsModel::onGroupsScheduled);
    const ChatsServiceMessagesInterface* messages = serviceMessages_.get();
    connections_ << connect(messages, &ChatsServiceMessagesInterface::callbackCreated, this,
                            &ChatsModel::onCallbackCreated);
    connections_ << connect(messages, &ChatsServiceMessagesInterface::callbackCreatedV2, this,
                            &ChatsModel::onCallbackCreatedV2);
    connections_ << connect(messages, &ChatsServiceMessagesInterface::callbackYouAdded, this,
                            &ChatsModel::onCallbackYouAdded);
}

// Drops the stored callbacks without running them, so an onSuccess held there is never called. A
// contact load already under way still reports back; if it finds its queue empty,
// onWaitingContactLoaded clears what is left and stops.
void ChatsModel::clearInfoWaits() {
    afterChatCreatedCallbacks_.clear();
    loadingMemberHashes_.clear();
    pendingInfoRequestsByServerId_.clear();
    chatInfosWaitingForContacts_.clear();
}

// Refresh by hashes.

void ChatsModel::requestChatInfoUpdate(qint64 chatId) {
    // Sends a digest of what is stored, so that the answer need carry only the fields that differ.
    // The answer comes to onCallbackCheckAndGetChatInfoIfChangedResult, which finds the chat again
    // by the opaque number.
    const ChatPtr chat = getChatById(chatId);
    if (!chat || !isGroupOrChannel(chat->type)) {
        return;
    }
    const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
    // Entered before the request goes out, because an answer whose opaque number is not in this
    // map is ignored.
    infoRefreshRequests_.insert(opaque, chatId);
    quint64 membersValue = 0;
    for (const QByteArray& hash : getMembersHashes(chatId)) {
        // XOR makes the value independent of member order: words 5 and 3 give 6 either way round.
        // A chat without members gives 0.
        membersValue ^= firstWordLittleEndian(hash);
    }
    groupChatServerApi_->requestCheckAndGetChatInfoIfChanged(
        opaque, chat->idOnServer, membersValue, bytesHash(chat->chatAvatar),
        bytesHash(chat->chatName.toUtf8()));
}

// Applies the fields whose bits are set in fieldsPresence; one answer may carry several, and they
// are handled in turn: members, name, avatar, closed. The member part may finish much later than
// the rest, since unknown contacts are loaded first and finishRefreshMembers runs after the last
// of them.
void ChatsModel::onCallbackCheckAndGetChatInfoIfChangedResult(
    GroupChatServerApiInterface::GroupChatInfoResult result, qulonglong opaqueData,
    uchar fieldsPresence, CheckAndGetChatInfoIfChangedResultParams params) {
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "ChatsModel::onCallbackCheckAndGetChatInfoIfChangedResult opaque:"
        << opaqueData << "result:" << int(result)
        << "fields:" << QString::number(fieldsPresence, 16);
    const auto request = infoRefreshRequests_.find(opaqueData);
    if (request == infoRefreshRequests_.end()) {
        return;
    }
    const qint64 chatId = request.value();
    // Erased before the result is looked at, so a failed or empty answer leaves no entry behind
    // and a repeated answer with the same number is ignored.
    infoRefreshRequests_.erase(request);
    const ChatPtr chat = getChatById(chatId);
    // The chat may have gone while the request was under way. A zero mask means there is no field
    // to apply.
    if (!chat || fieldsPresence == 0 || result != GroupChatServerApiInterface::GroupChatInfoOk) {
        return;
    }

    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::kMembers) {
        // One load stands for the walk itself, so that contacts answered at once cannot finish
        // the refresh before every listed member was seen.
        CheckAndGetChatInfoIfChangedRequestData& data = infoRefreshContactLoads_[opaqueData];
        data = CheckAndGetChatInfoIfChangedRequestData();
        // With two unknown members the count goes 1, 2, 3. The end of the walk brings it to 2 and
        // the answers to 1 and 0, and the step that reaches 0 calls finishRefreshMembers. If all
        // members are known, it falls from 1 to 0 right after the loop.
        data.loadingContacts = 1;
        for (const GroupChatMemberInfo& member : params.members) {
            ContactIdHashConverterInterface::ContactByHashQuery query;
            query.hash = member.loginHash;
            const utility::optional<long long> known = converter_->getIdQuery(query);
            if (known) {
                // Marked as seen whatever happens next: finishRefreshMembers removes every member
                // that is missing from this set.
                infoRefreshContactLoads_[opaqueData].seenContactIds.insert(*known);
                const auto existing = chat->members.constFind(*known);
                if (existing == chat->members.constEnd()) {
                    // A contact without an entry is added and one marked Excluded gets its role
                    // and description back. An entry with any other role stays as it is stored.
                    addRefreshedMember(chatId, *known, member);
                } else if (existing->role == CoreApi::ChatMemberRole::Excluded) {
                    const auto role = static_cast<CoreApi::ChatMemberRole>(member.role);
                    const QString description = utf8UpToZero(member.description);
                    chatsStorage_->updateMemberRole(chatId, *known, role);
                    chatsStorage_->updateMemberDescription(chatId, *known, description);
                    chat->members.insert(*known, {role, description});
                }
                continue;
            }
            ++infoRefreshContactLoads_[opaqueData].loadingContacts;
            QPointer<ChatsModel> self(this);
            // The answer may come after this method has returned, so the lambda holds its own copy
            // of member and reaches the model through a QPointer, which turns null when the model
            // is destroyed.
            converter_->requestAddContactAndUpdate(
                member.loginHash,
                [self, opaqueData, chatId, member](utility::optional<long long> contactId) {
                    if (!self) {
                        return;
                    }
                    // The entry is gone once the refresh was finished or dropped; a late answer
                    // then has nothing to count down.
                    const auto loads = self->infoRefreshContactLoads_.find(opaqueData);
                    if (loads == self->infoRefreshContactLoads_.end()) {
                        return;
                    }
                    // A contact that could not be loaded is not marked as seen, but it still
                    // counts down below. Otherwise one failure would keep the refresh from ever
                    // finishing.
                    if (contactId) {
                        loads->seenContactIds.insert(*contactId);
                        const ChatPtr current = self->getChatById(chatId);
                        // Checked at this moment, not when the walk began: the member may have
                        // been added some other way while the contact loaded.
                        if (current && !current->members.contains(*contactId)) {
                            self->addRefreshedMember(chatId, *contactId, member);
                        }
                    }
                    if (--loads->loadingContacts == 0) {
                        self->finishRefreshMembers(opaqueData, chatId);
                    }
                },
                true);
        }
        const auto loads = infoRefreshContactLoads_.find(opaqueData);
        // Gives back the load that stood for the walk. The entry is looked up afresh, and if
        // contacts are still loading, the last of their answers finishes the refresh instead.
        if (loads != infoRefreshContactLoads_.end() && --loads->loadingContacts == 0) {
            finishRefreshMembers(opaqueData, chatId);
        }
    }

    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::kName) {
        chat->chatName = QString::fromUtf8(params.chatName);
        chatsStorage_->updateChatName(chatId, chat->chatName);
        // The 0 and the invalid QDateTime stand for an author and a time, which this path does not
        // have; the avatar and closed signals below do the same.
        emit callbackChatNameUpdated(chatId, 0, QDateTime());
    }
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::kSmallAvatar) {
        chat->chatAvatar = params.smallAvatar;
        chatsStorage_->updateChatSmallAvatar(chatId, chat->chatAvatar);
        // Fetched again when next asked for.
        chat->chatBigAvatar.clear();
        chatsStorage_->updateChatBigAvatar(chatId, QByteArray(""));
        emit callbackChatAvatarUpdated(chatId, 0, QDateTime());
    }
    // A closed chat is kept, with its other members untouched; only the user's own role changes to
    // Excluded. onCallbackYouAdded looks for that role when the user is added again.
    if (fieldsPresence & CheckAndGetChatInfoIfChangedResultParams::kClosed) {
        const qint64 myId = converter_->getMyId();
        chatsStorage_->updateMemberRole(chatId, myId, CoreApi::ChatMemberRole::Excluded);
        // value() gives a copy, or a default entry if the user has none, so the description
        // survives and the insert below leaves an entry in either case.
        CoreApi::ChatMemberInfo mine = chat->members.value(myId);
        mine.role = CoreApi::ChatMemberRole::Excluded;
        chat->members.insert(myId, mine);
        emit callbackMyChatRoleChanged(chatId, CoreApi::ChatMemberRole::Excluded);
        emit callbackChatClosed(chatId, 0, QDateTime());
    }
}

// Storage and the in-memory list are both changed before the signal, so a slot that reads either
// one finds the new member. The 0 in the signal stands for the contact who did the adding, which a
// refresh does not tell.
void ChatsModel::addRefreshedMember(qint64 chatId, qint64 contactId,
                                    const GroupChatMemberInfo& member) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return;
    }
    const ChatsLocalStorageInterface::MemberInfo row{
        contactId, static_cast<CoreApi::ChatMemberRole>(member.role),
        utf8UpToZero(member.description)};
    chatsStorage_->addMembersToChat(chatId, {row});
    chat->members.insert(contactId, {row.role, row.description});
    emit callbackMemberToChatAdded(chatId, contactId, 0, QDateTime(), false);
}

void ChatsModel::finishRefreshMembers(quint64 opaque, qint64 chatId) {
    // take() removes the entry even if the chat turns out to be gone, and answers that come later
    // find nothing to work on.
    const CheckAndGetChatInfoIfChangedRequestData data = infoRefreshContactLoads_.take(opaque);
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return;
    }
    const qint64 myId = converter_->getMyId();
    // keys() is a separate list, so removing from members inside the loop does not disturb the
    // walk. With members 1, 2, 3 and seen contacts 1 and 3, only 2 is removed.
    for (const qint64 contactId : chat->members.keys()) {
        if (data.seenContactIds.contains(contactId)) {
            continue;
        }
        chatsStorage_->removeMembersFromChat(chatId, {contactId});
        chat->members.remove(contactId);
        emit callbackMemberFromChatRemoved(chatId, contactId, 0, QDateTime(), false);
        // The user's own removal is reported twice: as a member leaving, like anyone else's, and
        // as a change of their role to Excluded, though no entry with that role is kept.
        if (contactId == myId) {
            emit callbackMyChatRoleChanged(chatId, CoreApi::ChatMemberRole::Excluded);
        }
    }
}

// Full info of a chat and the group list.

void ChatsModel::onCallbackGetGroupChatInfoV4Result(
    GroupChatServerApiInterface::GroupChatInfoResult resultCode, qlonglong cachedId,
    qlonglong idOnServer, GetGroupChatResultParamsV4 params) {
    // Decides whether the chat can be made at once through createChatV4 or has to wait in
    // chatInfosWaitingForContacts_ for contacts. Results other than Ok and NotFound end here and
    // leave the queued request and the stored callbacks as they are.
    qCDebug(lcChatsModel()).noquote() << objectName() << "onCallbackGetGroupChatInfoV4Result"
                                      << idOnServer << cachedId << "resultCode:" << int(resultCode);
    publishFetchingGroupsState();
    if (resultCode == GroupChatServerApiInterface::GroupChatInfoNotFound) {
        if (cachedId != 0) {
            groupChatServerApi_->removeGroupchatInfoRequestByCachedId(cachedId);
        }
        // NotFound is a final answer: the service messages are told that no chat was made, and the
        // callbacks stored for it run anyway. Without that, an onSuccess kept by
        // storeCreatedContinuation would stay waiting.
        serviceMessages_->groupChatCreated(idOnServer, false);
        runAfterChatCreated(idOnServer);
        return;
    }
    if (resultCode != GroupChatServerApiInterface::GroupChatInfoOk) {
        return;
    }
    if (cachedId != 0) {
        // Remembered until the chat exists; dropQueuedInfoRequests then removes every cached
        // request noted under this server id. A cachedId of 0 means there is none to remove.
        pendingInfoRequestsByServerId_.insert(idOnServer, cachedId);
    }
    // Contacts for this chat are already waiting to load, so this answer is dropped and the entry
    // queued earlier carries on. The cached id was noted above and is still cleaned up with it.
    if (loadingMemberHashes_.contains(idOnServer)) {
        return;
    }
    // A hidden chat keeps no members, so none of their contacts is needed.
    if (chatHiddenFromBits(params.properties) ||
        !enterMissingMemberHashes(idOnServer, params.members)) {
        createChatV4(idOnServer, params);
        return;
    }
    chatInfosWaitingForContacts_.append({idOnServer, params});
    // Starts loading only if the queue was empty before. With a size of 2 or more a chain is
    // already running, and onWaitingContactLoaded gets to this entry when the heads before it are
    // done.
    if (chatInfosWaitingForContacts_.size() == 1) {
        loadNextWaitingContact(true);
    }
}

void ChatsModel::requestGetGroupChatsList() {
    groupChatServerApi_->requestGetGroupChatsList();
}

// Asks for full info only about groups the model does not hold yet. A nonzero resultCode counts as
// failure and leaves the requests unsent.
void ChatsModel::onCallbackGetUserGroupChatsResult(QList<quint64> serverGroupIds,
                                                   quint64 resultCode) {
    if (resultCode != 0) {
        publishFetchingGroupsState();
        return;
    }
    QList<qint64> unknown;
    for (const quint64 id : serverGroupIds) {
        // The server ids come unsigned while the map is keyed by signed numbers; the cast keeps
        // the same 64 bits, so the lookup and the list of unknown ids agree.
        if (!chatsByServerId_.contains(qint64(id))) {
            unknown.append(qint64(id));
        }
    }
    if (!unknown.isEmpty()) {
        publishFetchingGroupsState();
        groupChatServerApi_->scheduleGroupChatInfoRequests(unknown);
    }
    // Reached with no unknown groups as well, so requests left pending from earlier are sent too.
    onGroupsScheduled();
}

// Runs both on the API's own signal and directly after a group list has come in. The server ids of
// the chats already held go along with the call.
void ChatsModel::onGroupsScheduled() {
    groupChatServerApi_->sendPendingGroupChatInfoRequests(chatsByServerId_.keys());
}

// Member contacts loaded before a chat is made.

bool ChatsModel::contactKnownForCreation(const QByteArray& hash, qint64* contactId) {
    // contactId is optional: enterMissingMemberHashes passes none and uses just the yes or no. For
    // an unknown contact the target is left unwritten, so read it only after a true result.
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = hash;
    query.needUpdate = false;
    const utility::optional<long long> id = converter_->getIdQuery(query);
    if (id && contactId) {
        *contactId = *id;
    }
    return bool(id);
}

// Returns true only if it entered at least one new hash. If A is known and the unknown B is listed
// twice, B is entered once and the result is true. Hashes are kept per chat, so one contact can
// wait for several chats. A false result also covers hashes that were waiting already, which is
// why callers check loadingMemberHashes_ first.
bool ChatsModel::enterMissingMemberHashes(qint64 idOnServer,
                                          const QList<GroupChatMemberInfo>& members) {
    bool missing = false;
    for (const GroupChatMemberInfo& member : members) {
        if (contactKnownForCreation(member.loginHash) ||
            loadingMemberHashes_.contains(idOnServer, member.loginHash)) {
            continue;
        }
        loadingMemberHashes_.insert(idOnServer, member.loginHash);
        missing = true;
    }
    return missing;
}

// With no contact missing, the callback runs before this method returns; otherwise it runs when
// the last contact of this chat has been dealt with. If hashes for this chat are already waiting,
// the callback is neither run nor kept, so callers must not count on it being called.
void ChatsModel::loadContactsThanCallback(qint64 cachedId, qint64 idOnServer,
                                          const QList<GroupChatMemberInfo>& members,
                                          std::function<void()> callback) {
    if (cachedId != 0) {
        pendingInfoRequestsByServerId_.insert(idOnServer, cachedId);
    }
    if (loadingMemberHashes_.contains(idOnServer)) {
        return;
    }
    if (!enterMissingMemberHashes(idOnServer, members)) {
        if (callback) {
            callback();
        }
        return;
    }
    callbacksWaitingForContacts_.append({idOnServer, std::move(callback)});
    // The same rule as for chat infos: only the entry that finds the queue empty starts the
    // loading. This queue has its own chain, but both share loadingMemberHashes_.
    if (callbacksWaitingForContacts_.size() == 1) {
        loadNextWaitingContact(false);
    }
}

// The flag picks the queue: true for chat infos from the server, false for plain callbacks. The
// loading steps below take it along so that one set of methods serves both.
int ChatsModel::waitingQueueSize(bool chatInfos) const {
    return chatInfos ? chatInfosWaitingForContacts_.size() : callbacksWaitingForContacts_.size();
}

// The queue must not be empty, as first() has no element to give then; callers check
// waitingQueueSize beforehand.
qint64 ChatsModel::waitingQueueHead(bool chatInfos) const {
    return chatInfos ? chatInfosWaitingForContacts_.first().first
                     : callbacksWaitingForContacts_.first().first;
}

// Loads one contact for the chat at the head; onWaitingContactLoaded calls it again until that
// chat has no hashes left. The head must still have a hash, or value() would give an empty one to
// request.
void ChatsModel::loadNextWaitingContact(bool chatInfos) {
    if (waitingQueueSize(chatInfos) == 0) {
        return;
    }
    const qint64 idOnServer = waitingQueueHead(chatInfos);
    // The most recently entered hash first.
    const QByteArray hash = loadingMemberHashes_.value(idOnServer);
    // Removed before the request, so a contact that fails to load is not picked again and the next
    // round goes on to another hash. Only this pair goes; the same hash waiting for another chat
    // stays.
    loadingMemberHashes_.remove(idOnServer, hash);
    QPointer<ChatsModel> self(this);
    converter_->requestAddContactAndUpdate(
        hash,
        [self, chatInfos](utility::optional<long long> contactId) {
            if (self) {
                self->onWaitingContactLoaded(chatInfos, contactId);
            }
        },
        true);
}

// One step of the chain: settle the contact just answered, then load the head's next one, or
// finish the head and move on. A head with three missing contacts passes through here three times
// before its chat is made.
void ChatsModel::onWaitingContactLoaded(bool chatInfos, utility::optional<long long> contactId) {
    if (waitingQueueSize(chatInfos) == 0) {
        qCWarning(lcChatsModel()).noquote() << objectName() << "chatsForCreate_.isEmpty!";
        loadingMemberHashes_.clear();
        pendingInfoRequestsByServerId_.clear();
        afterChatCreatedCallbacks_.clear();
        return;
    }
    const qint64 idOnServer = waitingQueueHead(chatInfos);
    if (contactId) {
        // loadNextWaitingContact has already taken this hash out; this has an effect only if it
        // was entered again for the same chat while the contact loaded.
        loadingMemberHashes_.remove(idOnServer, converter_->getHash(*contactId));
    } else {
        const std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state =
            stateDispatcher_->getCurrentState();
        // A missing state counts as offline. Then every entry of this queue is given up, not just
        // the head, and the stored callbacks are dropped without being run.
        if (!state || !state->isOnlineState()) {
            qCDebug(lcChatsModel()).noquote()
                << objectName() << "contact profile loading failed, aborting chat creation!";
            if (chatInfos) {
                chatInfosWaitingForContacts_.clear();
            } else {
                callbacksWaitingForContacts_.clear();
            }
            loadingMemberHashes_.clear();
            pendingInfoRequestsByServerId_.clear();
            afterChatCreatedCallbacks_.clear();
            return;
        }
        // Online: the member is skipped and the chat is made without it.
    }
    // Hashes left for the head mean its chat still waits, so the next contact is requested and the
    // head stays where it is.
    if (loadingMemberHashes_.contains(idOnServer)) {
        loadNextWaitingContact(chatInfos);
        return;
    }
    finishWaitingHead(chatInfos);
    // Heads whose hashes went away meanwhile are dropped unfinished.
    while (waitingQueueSize(chatInfos) > 0) {
        const qint64 next = waitingQueueHead(chatInfos);
        if (loadingMemberHashes_.contains(next)) {
            loadNextWaitingContact(chatInfos);
            return;
        }
        if (chatInfos) {
            chatInfosWaitingForContacts_.removeFirst();
        } else {
            callbacksWaitingForContacts_.removeFirst();
        }
        // The callbacks stored for a dropped head go with it and are not run.
        afterChatCreatedCallbacks_.remove(next);
    }
}

// The queue must not be empty, since takeFirst() needs an element. A chat info goes on to
// createChatV4, while the other queue holds a ready-made callback, which may be null.
void ChatsModel::finishWaitingHead(bool chatInfos) {
    // Taken out first: finishing may queue more.
    if (chatInfos) {
        const QPair<qint64, GetGroupChatResultParamsV4> head =
            chatInfosWaitingForContacts_.takeFirst();
        createChatV4(head.first, head.second);
    } else {
        const QPair<qint64, std::function<void()>> head = callbacksWaitingForContacts_.takeFirst();
        if (head.second) {
            head.second();
        }
    }
}

// Member rows.

void ChatsModel::processChatMembers(const ChatPtr& chat, const QList<GroupChatMemberInfo>& members,
                                    QList<ChatsLocalStorageInterface::MemberInfo>& rows) {
    // Fills the rows for storage and chat->members alike; the caller has to store the rows.
    // chat->id must already be set, because the muted flag and the user's own role are written to
    // storage under it here.
    if (!chat) {
        return;
    }
    const qint64 myId = converter_->getMyId();
    bool meListed = false;
    for (const GroupChatMemberInfo& member : members) {
        const qint64 contactId = converter_->getId(member.loginHash);
        const QString description = utf8UpToZero(member.description);
        auto role = static_cast<CoreApi::ChatMemberRole>(member.role);
        // Only the User role depends on accepted. An Admin with accepted false stays Admin, which
        // onCallbackCreated relies on for the creator, as it sets accepted to false for everyone.
        if (role == CoreApi::ChatMemberRole::User && !member.accepted) {
            role = CoreApi::ChatMemberRole::PendingUser;
        }
        if (contactId == myId) {
            meListed = true;
            // The in-memory flag changes only after the storage has taken the value, so the two do
            // not drift apart when the write fails.
            if (!chatsStorage_->updateChatMuted(chat->id, member.muted)) {
                qCCritical(lcChatsModel()).noquote()
                    << objectName() << chat->id << (member.muted ? "true" : "false")
                    << "Something wrong";
            } else {
                chat->muted = member.muted;
            }
            if (role == CoreApi::ChatMemberRole::PendingUser && isGroupOrChannel(chat->type)) {
                // An invite to a group or channel is accepted on the user's behalf, so the row
                // appended below already says User. In a single chat the role stays PendingUser.
                acceptGroupChatInvite(chat);
                role = CoreApi::ChatMemberRole::User;
                chatsStorage_->updateMemberRole(chat->id, myId, role);
            }
        }
        rows.append({contactId, role, description});
        chat->members.insert(contactId, {role, description});
    }
    // The user may be absent from the server's list of a channel or a chat free to join. They are
    // then joined and entered as User, with an empty description.
    if ((chat->type == CoreApi::ChatType::Channel || chat->properties.flags[kFlagFreeToJoin]) &&
        !meListed) {
        acceptGroupChatInvite(chat);
        rows.append({myId, CoreApi::ChatMemberRole::User, QString()});
        chat->members.insert(myId, {CoreApi::ChatMemberRole::User, QString()});
    }
}

// Chats the server reports.

void ChatsModel::loadContactsAndCreateChat(qint64 cachedId, qint64 idOnServer,
                                           const ChatInfoParams& params) {
    // params is captured by value, because the callback may run long after the caller's copy is
    // gone.
    loadContactsThanCallback(cachedId, idOnServer, params.members,
                             [this, idOnServer, params]() { createChatV5(idOnServer, params); });
}

// Brings the server's answer into the form createChatV5 takes. The name is cut at its first zero
// byte; parentUrl, referrer and creationDateTime are not filled here and keep their defaults.
void ChatsModel::createChatV4(qint64 idOnServer, const GetGroupChatResultParamsV4& params) {
    ChatInfoParams converted;
    converted.chatName = utf8UpToZero(params.chatName);
    converted.image = params.image;
    converted.members = params.members;
    converted.properties = params.properties;
    converted.temporary = false;
    createChatV5(idOnServer, converted);
}

// Several cached requests can be noted for one chat, and all of them are taken out of the API's
// queue.
void ChatsModel::dropQueuedInfoRequests(qint64 idOnServer) {
    for (const qint64 cachedId : pendingInfoRequestsByServerId_.values(idOnServer)) {
        groupChatServerApi_->removeGroupchatInfoRequestByCachedId(cachedId);
    }
    pendingInfoRequestsByServerId_.remove(idOnServer);
}

void ChatsModel::runAfterChatCreated(qint64 idOnServer) {
    // The multi-hash gives the latest first; they run in the order they were stored. Removed
    // before running, so that one storing anew is kept for later.
    QList<std::function<void()>> callbacks = afterChatCreatedCallbacks_.values(idOnServer);
    afterChatCreatedCallbacks_.remove(idOnServer);
    // Stored A then B, values() gives B, A, and the reversal restores A, B. A null callback is
    // allowed and skipped in the loop.
    std::reverse(callbacks.begin(), callbacks.end());
    for (const std::function<void()>& callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

// All ways of making a chat in this file end here. The chat is stored to get its id, its members
// are added, it is appended to the model, and only then are signals sent and waiting callbacks
// run, so those find it complete.
void ChatsModel::createChatV5(qint64 idOnServer, const ChatInfoParams& params) {
    if (idOnServer == 0) {
        qCCritical(lcChatsModel()).noquote() << objectName() << "idOnServer == 0";
        return;
    }
    if (getChatByIdOnServer(idOnServer)) {
        dropQueuedInfoRequests(idOnServer);
        checkWaitingForChat(getChatByIdOnServer(idOnServer), idOnServer);
        // Stored meanwhile, such as a single chat opened while its member's contact loaded:
        // what waited for the chat, its changes at the last synchronisation among them, is
        // applied to it all the same.
        runAfterChatCreated(idOnServer);
        serviceMessages_->groupChatCreated(idOnServer, true);
        return;
    }
    const auto chat = std::make_shared<_Chat>();
    // Has to come first: type, properties and hidden are read from the chat below, both for the
    // stored info and for deciding about members and signals.
    initChatWithProperties(chat, params.properties);
    chat->temporary = params.temporary;
    // Only logged; the chat is still made, without the other party.
    if (chat->type == CoreApi::ChatType::Single && params.members.isEmpty()) {
        qCCritical(lcChatsModel()).noquote()
            << objectName()
            << "CoreApi::ChatType::Single, but emplty params.members list, chat id on server: "
            << idOnServer;
    }
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = chat->type;
    info.idOnServer = idOnServer;
    info.chatName = params.chatName;
    info.chatAvatar = params.image;
    info.properties = chat->properties;
    info.parentUrl = QString::fromUtf8(params.parentUrl);
    info.referrer = QString::fromUtf8(params.referrer);
    info.hidden = chat->hidden;
    info.temporary = chat->temporary;
    qint64 newId = 0;
    // On failure nothing has been added to the model yet, so there is nothing to undo. The
    // callbacks in afterChatCreatedCallbacks_ stay stored.
    if (!chatsStorage_->addNewGroupChat(info, &newId)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "storing the chat failed, idOnServer=" << idOnServer;
        checkWaitingForChat(nullptr, idOnServer);
        return;
    }
    // Needed before processChatMembers, which writes to storage under this id.
    chat->id = newId;
    chat->chatName = params.chatName;
    chat->chatAvatar = params.image;
    chat->idOnServer = idOnServer;
    chat->parentUrl = info.parentUrl;
    chat->referrer = info.referrer;
    chat->creationDate = params.creationDateTime.isValid() ? params.creationDateTime
                                                           : QDateTime::currentDateTime();
    QList<ChatsLocalStorageInterface::MemberInfo> rows;
    // For a hidden chat rows stays empty, and so does the in-memory member list.
    if (!chat->hidden) {
        processChatMembers(chat, params.members, rows);
    }
    chatsStorage_->addMembersToChat(newId, rows);
    // Comes after the members are in place and before the avatar call and the signals, which get
    // only the chat's id and so need the model to know it.
    appendChat(chat);
    if (isGroupOrChannel(chat->type) && chat->chatAvatar.isEmpty()) {
        QByteArray standBy;
        // Called for what it sets going, not for its output: whatever it puts into standBy is
        // dropped.
        getChatBigAvatarV2(newId, standBy);
    }
    dropQueuedInfoRequests(idOnServer);
    if (!chat->hidden) {
        emit callbackChatCreated(newId, chat->creationDate);
        emit callbackGroupChatAdded(newId);
    }
    // The chat must be in the model by now, since the stored callbacks look it up by its server
    // id.
    runAfterChatCreated(idOnServer);
    serviceMessages_->groupChatCreated(idOnServer, true);
}

// Chats announced by service messages.

void ChatsModel::storeCreatedContinuation(qint64 idOnServer, const QByteArray& creatorHash,
                                          const QDateTime& date, std::function<void()> onSuccess) {
    // The chat is looked up when the callback runs, because it does not exist yet when this is
    // stored. If the server reports it as not found, the signal is skipped and onSuccess still
    // runs.
    afterChatCreatedCallbacks_.insert(
        idOnServer, [this, idOnServer, creatorHash, date, onSuccess]() {
            if (const ChatPtr chat = getChatByIdOnServer(idOnServer)) {
                emit callbackGroupChatCreated(chat->id, converter_->getId(creatorHash), date);
            }
            if (onSuccess) {
                onSuccess();
            }
        });
}

// A true result means that the chat was temporary on entry, not that the mark is gone: it stays if
// params is temporary too or the storage refuses the change. The signal is sent in either case.
bool ChatsModel::takeTemporaryMark(const ChatPtr& chat, const ChatInfoParams& params) {
    if (!chat->temporary) {
        return false;
    }
    if (!params.temporary && chatsStorage_->updateChatTemporary(chat->id, false)) {
        chat->temporary = false;
    }
    emit callbackGroupChatAdded(chat->id);
    return true;
}

// A chat that exists, or whose contacts are waiting to load, needs no second creation, so
// onSuccess runs at once and no signal is sent. Otherwise onSuccess waits until the chat is made
// or reported as not found.
void ChatsModel::onCallbackCreated(qint64 idOnServer, QByteArray creatorHash,
                                   QList<QPair<QByteArray, QByteArray>> members, QString chatName,
                                   QByteArray chatAvatar, QDateTime date, qint64 properties,
                                   QByteArray parentUrl, QByteArray referrer,
                                   std::function<void()> onSuccess) {
    if (getChatByIdOnServer(idOnServer) || loadingMemberHashes_.contains(idOnServer)) {
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    // Stored before the creation starts: if every member's contact is known, createChatV5 runs
    // within loadContactsAndCreateChat and would find no callback.
    storeCreatedContinuation(idOnServer, creatorHash, date, onSuccess);
    // Without members or a name the message is not enough to make the chat, so the full info is
    // requested and the stored callback waits for it.
    if (members.isEmpty() || chatName.isEmpty()) {
        requestGroupChatInfo(idOnServer);
        return;
    }
    ChatInfoParams params;
    params.chatName = QString::fromUtf8(chatName.toUtf8());
    params.image = chatAvatar;
    params.properties = properties;
    params.parentUrl = parentUrl;
    params.referrer = referrer;
    for (const QPair<QByteArray, QByteArray>& pair : members) {
        GroupChatMemberInfo member;
        member.loginHash = pair.first;
        member.description = pair.second;
        // Say C creates a group with the user and X: C becomes Admin, the others PendingUser.
        // processChatMembers then accepts for the user, who ends as User, while X stays
        // PendingUser.
        member.role = int(pair.first == creatorHash ? CoreApi::ChatMemberRole::Admin
                                                    : CoreApi::ChatMemberRole::PendingUser);
        member.accepted = false;
        member.muted = false;
        params.members.append(member);
    }
    // The 0 says that no cached info request belongs to this creation.
    loadContactsAndCreateChat(0, idOnServer, params);
}

// Differs from onCallbackCreated in that the roles come ready in params, and a chat that exists
// only as temporary can lose that mark here.
void ChatsModel::onCallbackCreatedV2(qint64 idOnServer, QByteArray creatorHash,
                                     ChatInfoParams params, std::function<void()> onSuccess) {
    if (const ChatPtr chat = getChatByIdOnServer(idOnServer)) {
        takeTemporaryMark(chat, params);
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    if (loadingMemberHashes_.contains(idOnServer)) {
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    storeCreatedContinuation(idOnServer, creatorHash, params.creationDateTime, onSuccess);
    if (params.members.isEmpty() || params.chatName.isEmpty()) {
        requestGroupChatInfo(idOnServer);
        return;
    }
    loadContactsAndCreateChat(0, idOnServer, params);
}

// Handles three cases: an existing chat from which the user was excluded is readmitted, another
// existing chat at most loses its temporary mark, and an unknown one is created. For an existing
// chat onSuccess runs at once, even if the readmission still waits for contacts.
void ChatsModel::onCallbackYouAdded(qint64 idOnServer, QByteArray addedHash,
                                    ChatInfoParams params, std::function<void()> onSuccess) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    qCDebug(lcChatsModel()).noquote() << objectName() << "onCallbackYouAdded"
                                      << (chat ? "true" : "false") << params.members.size()
                                      << params.chatName;
    const qint64 myId = converter_->getMyId();
    if (chat) {
        const auto me = chat->members.constFind(myId);
        if (me != chat->members.constEnd() && me->role == CoreApi::ChatMemberRole::Excluded) {
            qCDebug(lcChatsModel()).noquote() << objectName() << "updated member role";
            // The whole member list is replaced on readmission, so the contacts of all listed
            // members are loaded first.
            loadContactsThanCallback(0, idOnServer, params.members,
                                     [this, idOnServer, addedHash, params]() {
                                         readmit(idOnServer, addedHash, params);
                                     });
        }
        takeTemporaryMark(chat, params);
        if (onSuccess) {
            onSuccess();
        }
        return;
    }
    // Stored before the signal's callback and therefore run before it, since runAfterChatCreated
    // keeps the order of storing.
    afterChatCreatedCallbacks_.insert(idOnServer, onSuccess);
    const QDateTime date = params.creationDateTime;
    afterChatCreatedCallbacks_.insert(idOnServer, [this, idOnServer, addedHash, date, myId]() {
        // The chat's local id is looked up at this point because it is assigned only when the chat
        // is stored.
        emit callbackMemberToChatAdded(getGroupChatId(idOnServer), myId,
                                       converter_->getId(addedHash), date, true);
    });
    if (params.members.isEmpty() || params.chatName.isEmpty()) {
        requestGroupChatInfo(idOnServer);
        return;
    }
    // If contacts for this chat are already waiting to load, this second creation is dropped by
    // loadContactsThanCallback, and the callbacks stored above wait for the earlier one.
    loadContactsAndCreateChat(0, idOnServer, params);
}

void ChatsModel::readmit(qint64 idOnServer, const QByteArray& addedHash,
                         const ChatInfoParams& params) {
    // Looked up again by server id, since the chat may have gone while the contacts loaded.
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    const qint64 chatId = chat->id;
    // processChatMembers only inserts, so without this the members from before the exclusion would
    // remain in memory.
    chat->members.clear();
    QList<ChatsLocalStorageInterface::MemberInfo> rows;
    processChatMembers(chat, params.members, rows);
    // Compared before the avatar is overwritten below; the result also decides about the signal
    // after the commit.
    const bool avatarChanged = chat->chatAvatar != params.image;
    // The storage's own operations nest inside.
    chatsStorage_->beginNestableTransaction();
    // Has to precede the adding, or the new rows would be wiped as well.
    chatsStorage_->removeAllMembersFromChat(chatId);
    chatsStorage_->addMembersToChat(chatId, rows);
    chatsStorage_->updateChatName(chatId, params.chatName);
    if (avatarChanged) {
        chatsStorage_->updateChatSmallAvatar(chatId, params.image);
        chatsStorage_->updateChatBigAvatar(chatId, QByteArray());
        chat->chatAvatar = params.image;
        chat->chatBigAvatar.clear();
    }
    chatsStorage_->commitTransaction();
    // The name was written to storage regardless; the comparison only keeps the signal from going
    // out for an unchanged name. All signals come after the commit, so slots that read the storage
    // find the finished state.
    if (chat->chatName != params.chatName) {
        chat->chatName = params.chatName;
        emit callbackChatNameUpdated(chatId, 0, QDateTime());
    }
    if (avatarChanged) {
        emit callbackChatAvatarUpdated(chatId, 0, QDateTime());
    }
    emit callbackChatMembersUpdated(chatId);
    emit callbackMemberToChatAdded(chatId, converter_->getMyId(), converter_->getId(addedHash),
                                   params.creationDateTime, true);
}
