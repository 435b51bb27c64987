// Administrative requests on groups and channels (name, avatars, administrators, members, close,
// leave, delete, join link), their server results, and the mute and deletion notices that
// service messages bring.

#include <QLoggingCategory>

#include "chatsmodel.h"
#include "core/api/groupchatserverapiinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/utils/validations.h"

namespace {

using UpdateResult = CoreApi::UpdateChatResult;
using MembersResult = CoreApi::UpdateChatMembersResult;

// Tells the chats that have no administration of their own, which the group requests below refuse.
// The pointer is read without a test, so callers check for null first, as in `!chat ||
// isSingleOrPrivate(chat)`.
bool isSingleOrPrivate(const std::shared_ptr<_Chat>& chat) {
    return chat->type == CoreApi::ChatType::Single || chat->type == CoreApi::ChatType::Private;
}

// Guards closing and leaving. Like its counterpart it needs a chat that is not null.
bool isGroupOrChannel(const std::shared_ptr<_Chat>& chat) {
    return chat->type == CoreApi::ChatType::Group || chat->type == CoreApi::ChatType::Channel;
}

}  // namespace

// Ties each server answer to its handler and adds the connection to connections_, the list that
// connectChanges fills too. A second call without a disconnect in between would make the handlers
// run twice for one signal.
void ChatsModel::connectAdministration() {
    using Api = GroupChatServerApiInterface;
    const Api* api = groupChatServerApi_.get();
    connections_ << connect(api, &Api::callbackGetGroupBigAvatarV2Result, this,
                            &ChatsModel::onCallbackGetGroupChatBigAvatarV2Result);
    connections_ << connect(api, &Api::callbackCloseGroupChatResult, this,
                            &ChatsModel::onCallbackCloseGroupChatResult);
    connections_ << connect(api, &Api::callbackLeaveGroupChatResult, this,
                            &ChatsModel::onCallbackLeaveGroupChatResult);
    connections_ << connect(api, &Api::callbackUpdateGroupChatNameResult, this,
                            &ChatsModel::onCallbackUpdateGroupChatNameResult);
    connections_ << connect(api, &Api::callbackUpdateGroupChatAvatarV2Result, this,
                            &ChatsModel::onCallbackUpdateGroupChatAvatarV2Result);
    connections_ << connect(api, &Api::callbackAddNewGroupChatUserResult, this,
                            &ChatsModel::onCallbackAddNewGroupChatUserResult);
    connections_ << connect(api, &Api::callbackDeleteGroupChatUserResult, this,
                            &ChatsModel::onCallbackDeleteGroupChatUserResult);
    connections_ << connect(api, &Api::callbackSetGroupChatAdminResult, this,
                            &ChatsModel::onCallbackSetChatAdminResult);
    connections_ << connect(api, &Api::callbackUpdateGroupChatMembersResult, this,
                            &ChatsModel::onCallbackUpdateGroupChatMembersResult);
    connections_ << connect(api, &Api::callbackJoinUrlResult, this,
                            &ChatsModel::onCallbackJoinUrlResult);
    // These two are notices, not answers to a request made here. The mute notice carries the local
    // chat id, the deletion notice the server's id, and their handlers look the chat up
    // accordingly.
    const ChatsServiceMessagesInterface* messages = serviceMessages_.get();
    connections_ << connect(messages, &ChatsServiceMessagesInterface::callbackGroupChatMuteChanged,
                            this, &ChatsModel::onCallbackGroupChatMuteChanged);
    connections_ << connect(
        messages, &ChatsServiceMessagesInterface::callbackGroupChatDeletedByAdminServiceMessage,
        this, &ChatsModel::onCallbackClosedAndDeleted);
}

// Forgets what is still under way. A late answer about a name, an avatar or an administrator then
// finds its flag down and is ignored, and a late answer about members finds no request under its
// number. The pending administrator values may stay, since they are read only while settingAdmin_
// is up.
void ChatsModel::clearAdministration() {
    updatingName_ = false;
    updatingAvatar_ = false;
    updatingNameAndAvatar_ = false;
    settingAdmin_ = false;
    closing_ = false;
    leaving_ = false;
    pendingChatName_.clear();
    pendingSmallAvatar_.clear();
    pendingBigAvatar_.clear();
    // The delegates kept in these requests go with them and are not called from here.
    membersRequests_.clear();
    removedWhilePending_.clear();
}

// Remembers a contact who was removed before he had accepted the invitation, so that
// onCallbackUserJoined can tell a belated notice from a real joining. The entry for the chat comes
// into being on the first note, and noting the same contact twice changes nothing.
void ChatsModel::noteRemovedWhilePending(qint64 chatId, qint64 contactId) {
    removedWhilePending_[chatId].insert(contactId);
}

// Takes the note out and tells whether there was one, so a single removal can hold back one notice
// at most. With contact 5 noted for chat 7, the first call for the pair gives true and the next
// gives false.
bool ChatsModel::forgetRemovedWhilePending(qint64 chatId, qint64 contactId) {
    const auto removed = removedWhilePending_.find(chatId);
    if (removed == removedWhilePending_.end() || !removed->remove(contactId)) {
        return false;
    }
    // The last contact takes the chat's entry along, so chats without notes leave no empty sets
    // behind. The iterator must not be used after this.
    if (removed->isEmpty()) {
        removedWhilePending_.erase(removed);
    }
    return true;
}

// True while an answer to one of these operations is awaited. Requests for deletion, join links
// and big avatars set nothing that is looked at here. A new kind of request that should count
// needs its own flag in this list and in clearAdministration.
bool ChatsModel::isAdministrationPending() const {
    return updatingName_ || updatingAvatar_ || updatingNameAndAvatar_ || settingAdmin_ ||
           closing_ || leaving_ || !membersRequests_.isEmpty();
}

// The checks shared by the three requests for a name or an avatar. The order decides the answer:
// while a change is out, even an unknown chat id gets Pending. Ok means that the chat is there and
// can be used without another null test.
CoreApi::UpdateChatResult ChatsModel::checkNameOrAvatarChange(const ChatPtr& chat) const {
    // One change at a time for the whole model, not for each chat, because the pending name and
    // avatars have a single place each. The combined change needs no test of its own:
    // updatingAvatar_ stays up for it until the avatar is answered or the name has failed.
    if (updatingName_ || updatingAvatar_) {
        return UpdateResult::Pending;
    }
    if (!chat) {
        return UpdateResult::InvalidChatId;
    }
    if (isSingleOrPrivate(chat)) {
        return UpdateResult::NotForSingleChat;
    }
    return UpdateResult::Ok;
}

// Starts a change of name that ends in onCallbackUpdateGroupChatNameResult. A refusal is told
// through the same signal as the result, and while this call still runs, so listeners must expect
// it before the method returns.
void ChatsModel::requestUpdateChatName(qint64 chatId, const QString& name) {
    const QString cleared = clearChatName(name);
    const ChatPtr chat = getChatById(chatId);
    UpdateResult refusal = checkNameOrAvatarChange(chat);
    // The cleaned name is the one that is checked, sent and later stored. An earlier refusal is
    // kept, so a bad name for an unknown chat gives InvalidChatId.
    if (refusal == UpdateResult::Ok && !validations::checkChatName(cleared)) {
        refusal = UpdateResult::UnacceptableName;
    }
    if (refusal != UpdateResult::Ok) {
        emit callbackUpdateChatNameResult(chatId, refusal);
        return;
    }
    // The answer brings only the chat id and a result, so the name has to wait here. Name and flag
    // are set before the request goes out: an answer that finds the flag down would be thrown
    // away.
    pendingChatName_ = cleared;
    updatingName_ = true;
    publishFetchingGroupsState();
    groupChatServerApi_->requestUpdateChatName(chat->idOnServer, chatId, pendingChatName_);
}

// Changes both sizes of the avatar in one request, which ends in
// onCallbackUpdateGroupChatAvatarV2Result. The pictures are kept until then, as the answer does
// not bring them back.
void ChatsModel::requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                           const QByteArray& groupChatSmallAvatar) {
    const ChatPtr chat = getChatById(chatId);
    UpdateResult refusal = checkNameOrAvatarChange(chat);
    // Each picture has its own limit, and one that is too big refuses both. A picture of exactly
    // the permitted size passes, and so does an empty one.
    if (refusal == UpdateResult::Ok && (groupChatBigAvatar.size() > getBigAvatarSizeLimit() ||
                                        groupChatSmallAvatar.size() > getSmallAvatarSizeLimit())) {
        refusal = UpdateResult::AvatarOversize;
    }
    if (refusal != UpdateResult::Ok) {
        emit callbackUpdateChatAvatarV2Result(chatId, refusal);
        return;
    }
    updatingAvatar_ = true;
    pendingBigAvatar_ = groupChatBigAvatar;
    pendingSmallAvatar_ = groupChatSmallAvatar;
    publishFetchingGroupsState();
    groupChatServerApi_->requestUpdateChatAvatarV2(chat->idOnServer, chatId, pendingBigAvatar_,
                                                   pendingSmallAvatar_);
}

// Runs two requests one after the other and reports them as one change through a single signal.
// The name goes first; its handler sends the avatar, and the avatar's handler ends the change.
void ChatsModel::requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name,
                                                  const QByteArray& groupChatBigAvatar,
                                                  const QByteArray& groupChatSmallAvatar) {
    const QString cleared = clearChatName(name);
    const ChatPtr chat = getChatById(chatId);
    UpdateResult refusal = checkNameOrAvatarChange(chat);
    if (refusal == UpdateResult::Ok && !validations::checkChatName(cleared)) {
        refusal = UpdateResult::UnacceptableName;
    }
    // Sizes are checked before the name is sent, so an oversized avatar cannot leave the chat with
    // a new name and the old picture.
    if (refusal == UpdateResult::Ok && (groupChatBigAvatar.size() > getBigAvatarSizeLimit() ||
                                        groupChatSmallAvatar.size() > getSmallAvatarSizeLimit())) {
        refusal = UpdateResult::AvatarOversize;
    }
    if (refusal != UpdateResult::Ok) {
        emit callbackUpdateChatNameAndAvatarV2Result(chatId, refusal);
        return;
    }
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "sending chatsApi_->requestUpdateChatName"
        << "server chatId:" << chat->idOnServer << "localChatId:" << chatId;
    pendingChatName_ = cleared;
    pendingBigAvatar_ = groupChatBigAvatar;
    pendingSmallAvatar_ = groupChatSmallAvatar;
    // Each flag has its part: the first lets the name's answer in, the second lets the avatar's
    // answer in and keeps other changes out between the two, and the third tells both handlers
    // that they belong to one change.
    updatingName_ = true;
    updatingAvatar_ = true;
    updatingNameAndAvatar_ = true;
    publishFetchingGroupsState();
    // The avatar follows once the name is through.
    groupChatServerApi_->requestUpdateChatName(chat->idOnServer, chatId, pendingChatName_);
}

// Ends a plain change of name, or carries a combined one on to its second half. The new name is
// taken from pendingChatName_.
void ChatsModel::onCallbackUpdateGroupChatNameResult(qint64 localChatId,
                                                     CoreApi::UpdateChatResult result) {
    // An answer nobody waits for, such as one that comes after clearAdministration, must not touch
    // the chat: the pending name may be empty or belong to another request.
    if (!updatingName_) {
        return;
    }
    // Lowered before any signal goes out, so a listener that starts the next change from within
    // the signal is not refused with Pending.
    updatingName_ = false;
    const ChatPtr chat = getChatById(localChatId);
    if (result == UpdateResult::Ok && chat) {
        // The server has accepted the name by now, so the model takes it even if the storage does
        // not. A failed write is only logged and the change still counts as done.
        chat->chatName = pendingChatName_;
        if (!chatsStorage_->updateChatName(localChatId, pendingChatName_)) {
            qCWarning(lcChatsModel()).noquote()
                << objectName() << "storing the chat name failed, chatId=" << localChatId;
        }
        pendingChatName_.clear();
        // In a combined change the name's success is not told by itself. The avatar request goes
        // out at once, with updatingAvatar_ and updatingNameAndAvatar_ still up from the start.
        if (updatingNameAndAvatar_) {
            qCDebug(lcChatsModel()).noquote()
                << objectName() << "result: OK"
                << "sending chatsApi_->requestUpdateChatAvatarV2 serverChatId" << chat->idOnServer
                << "localChatId:" << localChatId;
            groupChatServerApi_->requestUpdateChatAvatarV2(chat->idOnServer, localChatId,
                                                           pendingBigAvatar_, pendingSmallAvatar_);
        } else {
            emit callbackUpdateChatNameResult(localChatId, UpdateResult::Ok);
        }
    } else if (updatingNameAndAvatar_) {
        // The avatar was never sent, so no answer will come to lower these two. Left up,
        // updatingAvatar_ would have every later change of a name or an avatar refused as Pending.
        updatingNameAndAvatar_ = false;
        updatingAvatar_ = false;
        emit callbackUpdateChatNameAndAvatarV2Result(localChatId, result);
    } else {
        emit callbackUpdateChatNameResult(localChatId, result);
    }
    publishFetchingGroupsState();
}

// Ends a plain change of avatar as well as the second half of a combined one; only the signal
// differs.
void ChatsModel::onCallbackUpdateGroupChatAvatarV2Result(qint64 localChatId,
                                                         CoreApi::UpdateChatResult result) {
    if (!updatingAvatar_) {
        return;
    }
    updatingAvatar_ = false;
    // Read before the flag is lowered, since the choice of the signal depends on it further down.
    // Both flags are down before anything is emitted, so listeners can start a new change at once.
    const bool combined = updatingNameAndAvatar_;
    updatingNameAndAvatar_ = false;
    if (result == UpdateResult::Ok) {
        qCDebug(lcChatsModel()).noquote() << objectName() << "result OK.";
        // The server's Ok becomes UnknownError only if the chat has gone from the model in the
        // meantime. A write the storage refused does not change the result.
        result = updateGroupChatAvatarResultOkHandler(localChatId) ? UpdateResult::Ok
                                                                   : UpdateResult::UnknownError;
    }
    // When the avatar of a combined change fails, the pair is reported as failed, yet the name was
    // applied by its own answer and stays changed.
    if (combined) {
        emit callbackUpdateChatNameAndAvatarV2Result(localChatId, result);
    } else {
        emit callbackUpdateChatAvatarV2Result(localChatId, result);
    }
    publishFetchingGroupsState();
}

// Moves the pending pictures into the chat and the storage. False means that the chat is gone and
// nothing was touched; a failed write is logged and still gives true.
bool ChatsModel::updateGroupChatAvatarResultOkHandler(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return false;
    }
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "updating chatSmallAvatar & chatBigAvatar in model and storage";
    chat->chatAvatar = pendingSmallAvatar_;
    chat->chatBigAvatar = pendingBigAvatar_;
    if (!chatsStorage_->updateChatSmallAvatar(chatId, chat->chatAvatar) ||
        !chatsStorage_->updateChatBigAvatar(chatId, chat->chatBigAvatar)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "storing the chat avatar failed, chatId=" << chatId;
    }
    // The chat holds the pictures now. Clearing them here keeps the big one from staying in memory
    // until the next change.
    pendingSmallAvatar_.clear();
    pendingBigAvatar_.clear();
    return true;
}

// Takes the answer to a request for the full picture. Only GroupChatInfoOk changes the chat; other
// codes are logged and leave the present avatar alone. The server's id serves the log only.
void ChatsModel::onCallbackGetGroupChatBigAvatarV2Result(int result, qint64 localChatId,
                                                         qint64 serverChatId,
                                                         const QByteArray& groupChatBigAvatar) {
    switch (result) {
        case GroupChatServerApiInterface::GroupChatInfoOk:
            processRcvdChatAvatarV2(localChatId, groupChatBigAvatar);
            break;
        case GroupChatServerApiInterface::GroupChatInfoNotFound:
            qCDebug(lcChatsModel()).noquote()
                << objectName()
                << "onCallbackGetGroupChatBigAvatarV2Result USER NOT EXIST ERROR: " << localChatId
                << serverChatId;
            break;
        case GroupChatServerApiInterface::GroupChatInfoAccessDenied:
            qCDebug(lcChatsModel()).noquote()
                << objectName()
                << "onCallbackGetGroupChatBigAvatarV2Result DB ERROR: " << localChatId
                << serverChatId;
            break;
        // The result comes as a plain int, so values beyond the named codes have to be caught
        // here.
        default:
            qCDebug(lcChatsModel()).noquote()
                << objectName()
                << "onCallbackGetGroupChatBigAvatarV2Result UNKNOWN ERROR: " << localChatId
                << serverChatId;
            break;
    }
    publishFetchingGroupsState();
}

// Stores a picture that was loaded, for chats that are still in the model. An empty one is stored
// as well and replaces the old big avatar, but no signal is sent for it.
void ChatsModel::processRcvdChatAvatarV2(qint64 chatId, const QByteArray& avatar) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return;
    }
    chat->chatBigAvatar = avatar;
    chatsStorage_->updateChatBigAvatar(chatId, avatar);
    // A chat without a small avatar borrows the big one, so that lists have something to show. For
    // example, with an empty chatAvatar and 3000 bytes received, both fields end up with the same
    // 3000 bytes. A small avatar that exists is left alone.
    if (chat->chatAvatar.isEmpty() && !avatar.isEmpty()) {
        chat->chatAvatar = avatar;
        chatsStorage_->updateChatSmallAvatar(chatId, avatar);
    }
    if (!avatar.isEmpty()) {
        emit callbackChatBigAvatarLoaded(chatId);
    }
}

// Gives or takes the administrator's role. The tests run from the general to the particular, so
// that the chat is known before its type is read, and the contact is known to be a member before
// his role is.
void ChatsModel::requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) {
    using Result = CoreApi::SetAdminResult;
    const ChatPtr chat = getChatById(chatId);
    Result refusal = Result::Ok;
    if (settingAdmin_) {
        refusal = Result::Pending;
    } else if (!chat) {
        refusal = Result::InvalidChatId;
    } else if (isSingleOrPrivate(chat)) {
        refusal = Result::NotForSingleChat;
    } else if (!chat->members.contains(contactId)) {
        refusal = Result::InvalidContactId;
    } else if (chat->members.value(contactId).role !=
               (set ? CoreApi::ChatMemberRole::User : CoreApi::ChatMemberRole::Admin)) {
        // Giving the role needs a plain User and taking it needs an Admin. A member who is still
        // PendingUser or Excluded fits neither case, and neither does giving the role to someone
        // who already has it.
        refusal = Result::WrongCurrentRole;
    }
    if (refusal != Result::Ok) {
        emit callbackSetChatAdminResult(chatId, refusal);
        return;
    }
    // The answer names neither the contact nor the direction, so both are kept here. There is one
    // place for them, which is why a second request is refused with Pending until the first is
    // answered.
    pendingAdminValue_ = set;
    pendingAdminContactId_ = contactId;
    settingAdmin_ = true;
    publishFetchingGroupsState();
    groupChatServerApi_->requestSetGroupChatAdmin(chat->idOnServer, chatId,
                                                  converter_->getHash(contactId), set);
}

// Applies the role remembered by requestSetChatAdmin and passes the server's result on.
void ChatsModel::onCallbackSetChatAdminResult(qint64 localChatId, CoreApi::SetAdminResult result) {
    if (!settingAdmin_) {
        return;
    }
    settingAdmin_ = false;
    const ChatPtr chat = getChatById(localChatId);
    // The chat or the member may have gone since the request. The test for the member also matters
    // for the write below, where operator[] would otherwise create an entry for someone who is not
    // there.
    if (result == CoreApi::SetAdminResult::Ok && chat &&
        chat->members.contains(pendingAdminContactId_)) {
        const CoreApi::ChatMemberRole role =
            pendingAdminValue_ ? CoreApi::ChatMemberRole::Admin : CoreApi::ChatMemberRole::User;
        // Here the storage goes first and the model follows only if it agreed, the other way round
        // from the name. After a failed write the old role stays in both, while the signal at the
        // end still carries the server's result.
        if (chatsStorage_->updateMemberRole(localChatId, pendingAdminContactId_, role)) {
            chat->members[pendingAdminContactId_].role = role;
            // Listeners that follow the user's own rights get a signal of their own, ahead of the
            // general result.
            if (pendingAdminContactId_ == converter_->getMyId()) {
                emit callbackMyChatRoleChanged(localChatId, role);
            }
        } else {
            qCWarning(lcChatsModel()).noquote()
                << objectName() << "storing the member role failed, chatId=" << localChatId;
        }
    }
    emit callbackSetChatAdminResult(localChatId, result);
    publishFetchingGroupsState();
}

// Hands the request over and forgets it in one step, so a repeated answer with the same number
// finds nothing and its handler returns. On false the item is left as it was.
bool ChatsModel::takeMembersRequest(quint64 opaque, ChatMembersRequestItem& item) {
    const auto found = membersRequests_.find(opaque);
    if (found == membersRequests_.end()) {
        return false;
    }
    // Copied before the erase, which makes the iterator invalid.
    item = found.value();
    membersRequests_.erase(found);
    return true;
}

// Files a request under a fresh number that the answer brings back. Several requests can be out
// together, for the same chat too, because each has its own entry. Call this before sending, so
// that the answer finds the entry.
quint64 ChatsModel::storeMembersRequest(ChatMembersRequestItem item) {
    const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
    membersRequests_.insert(opaque, std::move(item));
    // Published once the request counts.
    publishFetchingGroupsState();
    return opaque;
}

// Invites one contact and reports through a signal. Nothing changes in the model until
// onCallbackAddNewGroupChatUserResult gets a good answer.
void ChatsModel::requestAddMemberToChat(qint64 chatId,
                                        const CoreApi::ContactIdWithDescription& member) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || isSingleOrPrivate(chat)) {
        emit callbackAddMemberToChatResult(
            chatId, chat ? UpdateResult::NotForSingleChat : UpdateResult::InvalidChatId);
        return;
    }
    ChatMembersRequestItem item;
    item.chatId = chatId;
    item.membersToAdd = {member};
    const quint64 opaque = storeMembersRequest(std::move(item));
    // The number travels in a signed parameter and is turned back into quint64 by the handler,
    // which gives the same value again. The answer therefore carries this number and not a chat
    // id.
    groupChatServerApi_->requestAddMemberToChatV2(chat->idOnServer, qint64(opaque),
                                                  converter_->getHash(member.contactId),
                                                  member.description.toUtf8());
}

// Removes one contact, with the same course as the invitation. Whether he is a member is not
// checked here; the request goes to the server either way.
void ChatsModel::requestRemoveMemberFromChat(qint64 chatId, qint64 contactId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || isSingleOrPrivate(chat)) {
        emit callbackRemoveMemberFromChatResult(
            chatId, chat ? UpdateResult::NotForSingleChat : UpdateResult::InvalidChatId);
        return;
    }
    ChatMembersRequestItem item;
    item.chatId = chatId;
    item.membersToRemove = {contactId};
    const quint64 opaque = storeMembersRequest(std::move(item));
    groupChatServerApi_->requestRemoveMemberFromChat(chat->idOnServer, qint64(opaque),
                                                     converter_->getHash(contactId));
}

// Invites several contacts in one request. Refusals and the final result go to the delegate, while
// each contact who was added is also told through callbackAddMemberToChatResult once the server
// agrees.
void ChatsModel::requestAddMembersToChatV3(qint64 chatId,
                                           const QList<CoreApi::ContactIdWithDescription>& members,
                                           Delegate<CoreApi::UpdateChatMembersResult> delegate) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || isSingleOrPrivate(chat)) {
        delegate.callOnce(chat ? MembersResult::NotForSingleChat : MembersResult::InvalidChatId);
        return;
    }
    // The server gets hashes and UTF-8 descriptions, but the request keeps the local ids, which
    // the handler needs for the model and the storage.
    QList<QPair<QByteArray, QByteArray>> pairs;
    for (const CoreApi::ContactIdWithDescription& member : members) {
        pairs.append({converter_->getHash(member.contactId), member.description.toUtf8()});
    }
    ChatMembersRequestItem item;
    item.chatId = chatId;
    item.delegate = delegate;
    item.membersToAdd = members;
    const quint64 opaque = storeMembersRequest(std::move(item));
    groupChatServerApi_->requestAddMembersToChat(chat->idOnServer, opaque, pairs);
}

// The counterpart for removing several contacts. It fills only membersToRemove, so the shared
// handler finds nothing to add.
void ChatsModel::requestRemoveMembersFromChatV2(
    qint64 chatId, const QList<qint64>& contactIds,
    Delegate<CoreApi::UpdateChatMembersResult> delegate) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || isSingleOrPrivate(chat)) {
        delegate.callOnce(chat ? MembersResult::NotForSingleChat : MembersResult::InvalidChatId);
        return;
    }
    QList<QByteArray> hashes;
    for (const qint64 contactId : contactIds) {
        hashes.append(converter_->getHash(contactId));
    }
    ChatMembersRequestItem item;
    // The item keeps the local chat id and not the pointer. The handler looks the chat up again
    // and so notices if it has gone.
    item.chatId = chatId;
    item.delegate = delegate;
    item.membersToRemove = contactIds;
    const quint64 opaque = storeMembersRequest(std::move(item));
    groupChatServerApi_->requestRemoveMembersFromChat(chat->idOnServer, opaque, hashes);
}

// Ends requestAddMemberToChat. Whatever the server refused for, the signal says UnknownError; only
// a chat that has disappeared here gets a reason of its own.
void ChatsModel::onCallbackAddNewGroupChatUserResult(qint64 opaque,
                                                     CoreApi::UpdateChatResult result) {
    ChatMembersRequestItem item;
    if (!takeMembersRequest(quint64(opaque), item)) {
        return;
    }
    const ChatPtr chat = getChatById(item.chatId);
    if (result != UpdateResult::Ok) {
        emit callbackAddMemberToChatResult(item.chatId, UpdateResult::UnknownError);
    } else if (!chat) {
        // The chat went while the request was out: the caller still hears of it.
        emit callbackAddMemberToChatResult(item.chatId, UpdateResult::InvalidChatId);
    } else {
        // The server has only passed on an invitation, so the contact is listed as PendingUser.
        // His own joining notice raises him to User later.
        for (const CoreApi::ContactIdWithDescription& member : item.membersToAdd) {
            chat->members.insert(member.contactId,
                                 {CoreApi::ChatMemberRole::PendingUser, member.description});
            // A new invitation makes an older removal obsolete. If the note stayed, it could
            // swallow a true joining notice after some later change of the list.
            forgetRemovedWhilePending(item.chatId, member.contactId);
            chatsStorage_->addMembersToChat(
                item.chatId,
                {{member.contactId, CoreApi::ChatMemberRole::PendingUser, member.description}});
            emit callbackAddMemberToChatResult(item.chatId, UpdateResult::Ok);
        }
    }
    publishFetchingGroupsState();
}

// Ends requestRemoveMemberFromChat, with the same choice of results as for adding.
void ChatsModel::onCallbackDeleteGroupChatUserResult(qint64 opaque,
                                                     CoreApi::UpdateChatResult result) {
    ChatMembersRequestItem item;
    if (!takeMembersRequest(quint64(opaque), item)) {
        return;
    }
    const ChatPtr chat = getChatById(item.chatId);
    if (result != UpdateResult::Ok) {
        emit callbackRemoveMemberFromChatResult(item.chatId, UpdateResult::UnknownError);
    } else if (!chat) {
        emit callbackRemoveMemberFromChatResult(item.chatId, UpdateResult::InvalidChatId);
    } else {
        for (const qint64 contactId : item.membersToRemove) {
            // take() removes the member and returns what he was in one step; once he is gone, his
            // role could no longer be asked for. Only a PendingUser is noted, since his acceptance
            // may already be on its way.
            if (chat->members.take(contactId).role == CoreApi::ChatMemberRole::PendingUser) {
                noteRemovedWhilePending(item.chatId, contactId);
            }
            chatsStorage_->removeMembersFromChat(item.chatId, {contactId});
            emit callbackRemoveMemberFromChatResult(item.chatId, UpdateResult::Ok);
        }
    }
    publishFetchingGroupsState();
}

// Ends the requests for several contacts, adding and removing alike, because each fills only its
// own list. With three contacts to add, three signals go out and then the delegate is called once.
void ChatsModel::onCallbackUpdateGroupChatMembersResult(quint64 opaque,
                                                        CoreApi::UpdateChatMembersResult result) {
    ChatMembersRequestItem item;
    if (!takeMembersRequest(quint64(opaque), item)) {
        return;
    }
    const ChatPtr chat = getChatById(item.chatId);
    // With a refusal or a vanished chat the lists are skipped, and the delegate below still learns
    // the server's result.
    if (result == MembersResult::Ok && chat) {
        for (const CoreApi::ContactIdWithDescription& member : item.membersToAdd) {
            chat->members.insert(member.contactId,
                                 {CoreApi::ChatMemberRole::PendingUser, member.description});
            forgetRemovedWhilePending(item.chatId, member.contactId);
            chatsStorage_->addMembersToChat(
                item.chatId,
                {{member.contactId, CoreApi::ChatMemberRole::PendingUser, member.description}});
            emit callbackAddMemberToChatResult(item.chatId, UpdateResult::Ok);
        }
        for (const qint64 contactId : item.membersToRemove) {
            if (chat->members.take(contactId).role == CoreApi::ChatMemberRole::PendingUser) {
                noteRemovedWhilePending(item.chatId, contactId);
            }
            chatsStorage_->removeMembersFromChat(item.chatId, {contactId});
            emit callbackRemoveMemberFromChatResult(item.chatId, UpdateResult::Ok);
        }
    }
    // Called after the model and the storage are up to date, so a caller that reads the members
    // from here sees the new list.
    item.delegate.callOnce(result);
    publishFetchingGroupsState();
}

// Closing needs the user to be an administrator, judged by the role the model holds. A chat that
// is no group or channel gets UnknownError, an ordinary member InsufficientPrivileges.
void ChatsModel::requestCloseChat(qint64 chatId) {
    using Result = CoreApi::CloseChatResult;
    const ChatPtr chat = getChatById(chatId);
    Result refusal = Result::Ok;
    if (!chat) {
        refusal = Result::InvalidId;
    } else if (!isGroupOrChannel(chat)) {
        refusal = Result::UnknownError;
    } else {
        // constFind looks without adding an entry, and the end test must come first because the
        // role cannot be read from the end iterator.
        const auto me = chat->members.constFind(converter_->getMyId());
        if (me == chat->members.constEnd() || me->role != CoreApi::ChatMemberRole::Admin) {
            refusal = Result::InsufficientPrivileges;
        }
    }
    if (refusal != Result::Ok) {
        emit callbackChatClosedResult(chatId, refusal);
        return;
    }
    // Shows the request as pending through isAdministrationPending. It is not tested above, so it
    // holds back no second call.
    closing_ = true;
    publishFetchingGroupsState();
    groupChatServerApi_->requestCloseGroupChat(chat->idOnServer, chatId);
}

// A closed chat stays in the list with its messages; only the user's own role turns to Excluded.
// From then on requestDeleteChatForAll treats him as no longer a member and removes just his copy.
void ChatsModel::onCallbackCloseGroupChatResult(qint64 localChatId,
                                                CoreApi::CloseChatResult result) {
    closing_ = false;
    const ChatPtr chat = getChatById(localChatId);
    if (result == CoreApi::CloseChatResult::Ok && chat) {
        const qint64 myId = converter_->getMyId();
        if (!chatsStorage_->updateMemberRole(localChatId, myId,
                                             CoreApi::ChatMemberRole::Excluded)) {
            qCWarning(lcChatsModel()).noquote()
                << objectName() << "storing the closed chat's role failed, chatId=" << localChatId;
        }
        // Set even if the storage refused, because the server has closed the chat already. An own
        // entry that is missing from the members is created by this access.
        chat->members[myId].role = CoreApi::ChatMemberRole::Excluded;
        emit callbackMyChatRoleChanged(localChatId, CoreApi::ChatMemberRole::Excluded);
    }
    emit callbackChatClosedResult(localChatId, result);
    publishFetchingGroupsState();
}

// Leaves a group or channel. The chat stays listed until the server agrees, so a refusal loses
// nothing.
void ChatsModel::requestLeaveChat(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || !isGroupOrChannel(chat)) {
        emit callbackLeaveChatResult(chatId, CoreApi::LeaveChatResult::InvalidId);
        return;
    }
    leaving_ = true;
    publishFetchingGroupsState();
    groupChatServerApi_->requestLeaveGroupChat(chat->idOnServer, chatId);
}

void ChatsModel::onCallbackLeaveGroupChatResult(qint64 localChatId,
                                                CoreApi::LeaveChatResult result) {
    leaving_ = false;
    if (result == CoreApi::LeaveChatResult::Ok) {
        // The storage decides: only after it has dropped the chat does the list follow. If that
        // fails, the chat stays visible and the failure is logged, though the signal below still
        // carries the server's result.
        if (chatsStorage_->deleteChat(localChatId)) {
            removeChat(localChatId);
        } else {
            qCWarning(lcChatsModel()).noquote()
                << objectName() << "deleting the left chat failed, chatId=" << localChatId;
        }
    }
    publishFetchingGroupsState();
    emit callbackLeaveChatResult(localChatId, result);
}

// Deletes the user's copy of a chat of any type. Unlike leaving it does not wait for the server,
// and the result told to listeners is that of the local deletion.
void ChatsModel::requestDeleteChat(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        emit callbackChatDeletedResult(chatId, CoreApi::DeleteChatResult::InvalidId);
        return;
    }
    // Tried before anything is sent, so that a failure here leaves the chat whole on both sides.
    if (!chatsStorage_->deleteChat(chatId)) {
        emit callbackChatDeletedResult(chatId, CoreApi::DeleteChatResult::UnknownError);
        return;
    }
    // Kept by the server API until it can be sent.
    groupChatServerApi_->requestDeleteChat(chat->idOnServer, chatId);
    // The local shared pointer keeps the chat alive, so taking it out of the model is harmless to
    // this method.
    removeChat(chatId);
    emit callbackChatDeletedResult(chatId, CoreApi::DeleteChatResult::Ok);
}

// Deletes a chat for everyone, with the own role deciding how far it goes. In a group, a User is
// refused, an Admin has the request sent and the copy removed, and one who is Excluded or missing
// only loses his copy. Single chats do not depend on the role; private ones are refused.
void ChatsModel::requestDeleteChatForAll(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || chat->type == CoreApi::ChatType::Private) {
        emit callbackChatDeletedForAllResult(chatId, CoreApi::DeleteChatResult::InvalidId);
        return;
    }
    // Only an admin deletes a group or channel for everyone: the service refuses anyone else
    // once his copy would already be gone here, and he stays a member there. One no longer a
    // member there has nothing to keep, and no other way to be rid of the chat.
    const bool roles =
        chat->type == CoreApi::ChatType::Group || chat->type == CoreApi::ChatType::Channel;
    const auto me = chat->members.constFind(converter_->getMyId());
    const bool member =
        me != chat->members.constEnd() && me->role != CoreApi::ChatMemberRole::Excluded;
    // The role is read only when `member` holds, which already rules out the end iterator. Putting
    // the role first would read past the members.
    if (roles && member && me->role != CoreApi::ChatMemberRole::Admin) {
        emit callbackChatDeletedForAllResult(chatId, CoreApi::DeleteChatResult::UnknownError);
        return;
    }
    if (!chatsStorage_->deleteChat(chatId)) {
        emit callbackChatDeletedForAllResult(chatId, CoreApi::DeleteChatResult::UnknownError);
        return;
    }
    // The service takes nothing from one who is no longer a member: only his copy goes, and no
    // request that would be refused at every start.
    if (!roles || member) {
        groupChatServerApi_->requestDeleteChatForAll(chat->idOnServer, chatId);
    }
    removeChat(chatId);
    emit callbackChatDeletedForAllResult(chatId, CoreApi::DeleteChatResult::Ok);
}

// Handles a group that an administrator deleted for all. It comes with the server's id, so the
// chat is found by that and then checked against the list of local ids.
void ChatsModel::onCallbackClosedAndDeleted(qint64 idOnServer) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    // Only chats this model lists: the system chat sits under server id 0 and is no group.
    if (!chat || getChatById(chat->id) != chat) {
        return;
    }
    // If the storage keeps the chat, the list keeps it too and no signal is sent, so both go on
    // showing the same.
    if (!chatsStorage_->deleteChat(chat->id)) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "deleting the closed chat failed, chatId=" << chat->id;
        return;
    }
    removeChat(chat->id);
    emit callbackChatClosedAndDeleted(chat->id);
}

// Applies a mute change that came by service message. The storage goes first; if it refuses, the
// old value stays and listeners hear nothing.
void ChatsModel::onCallbackGroupChatMuteChanged(qint64 chatId, bool muted) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return;
    }
    if (!chatsStorage_->updateChatMuted(chatId, muted)) {
        qCDebug(lcChatsModel()).noquote()
            << objectName() << chatId << (muted ? "true" : "false") << "Something wrong";
        return;
    }
    chat->muted = muted;
    emit callbackChatMuteChanged(chatId);
}

// Asks for the link by which others can join. The answer finds its way back through the server's
// id alone, so nothing is kept here and no flag is raised.
void ChatsModel::requestChatJoinUrl(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        emit callbackJoinUrlResult(chatId, CoreApi::ChatJoinUrlResult::InvalidChatId, QString());
        return;
    }
    groupChatServerApi_->requestJoinUrl(0, chat->idOnServer);
}

// Translates the server's id back to the local one for listeners. If the chat has gone since the
// request, nobody is told. Codes other than JoinUrlOk all become ServerError.
void ChatsModel::onCallbackJoinUrlResult(qint64 serverChatId, int result, const QString& url) {
    const ChatPtr chat = getChatByIdOnServer(serverChatId);
    if (!chat) {
        return;
    }
    emit callbackJoinUrlResult(chat->id,
                               result == GroupChatServerApiInterface::JoinUrlOk
                                   ? CoreApi::ChatJoinUrlResult::Ok
                                   : CoreApi::ChatJoinUrlResult::ServerError,
                               url);
}
