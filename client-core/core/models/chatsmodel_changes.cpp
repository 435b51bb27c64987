// Changes to chats made elsewhere, as the messages model decodes them from service messages, and
// the few notices the model sends out: calls, activity and screenshots.

#include <QLoggingCategory>
#include <QPointer>

#include "chatsmodel.h"
#include "core/api/groupchatserverapiinterface.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/utils/logger.h"

namespace {

// Members who are no administrators see only the administrators.
constexpr int kFlagAdminsOnlyForMembers = 2;
// Screenshots taken in the chat are not told.
constexpr int kFlagSilentScreenshots = 3;
// Marks chats that exist only on this side. Both the device bot's chat and the system chat carry
// it.
constexpr int kFlagLocal = 11;
// The property word of the device bot's chat: a local single chat.
constexpr int kDeviceBotFlags[] = {0, 1, 9, kFlagLocal};

// Both texts are read through QLatin1String, so they have to stay within Latin-1.
const char* const kDeviceBotName = "Device Bot";
const char* const kDeviceBotCompany = "Nuvaro";

// Role bits of a member listed with an administrator change.
constexpr quint8 kRoleBitAdmin = 0x01;
// Tested after the administrator's bit, which wins if both are set. A member with neither bit is
// still PendingUser.
constexpr quint8 kRoleBitAccepted = 0x02;

// The service messages may come without a callback, and calling an empty std::function would
// throw.
void callOnSuccess(const std::function<void()>& onSuccess) {
    if (onSuccess) {
        onSuccess();
    }
}

}  // namespace

// Connects the notices about changes made elsewhere and adds them to the same connections_ as
// connectAdministration. Most of them name the chat by the server's id, so the handlers start by
// looking up the local chat.
void ChatsModel::connectChanges() {
    using S = ChatsServiceMessagesInterface;
    using G = GroupChatServerApiInterface;
    S* messages = serviceMessages_.get();
    G* api = groupChatServerApi_.get();
    connections_ << connect(api, &G::callbackChatScreenshotTakenResult, this,
                            &ChatsModel::onChatScreenshonTakenResult);
    connections_ << connect(messages, &S::callbackUserAdded, this,
                            &ChatsModel::onCallbackUserAdded);
    connections_ << connect(messages, &S::callbackUserRemoved, this,
                            &ChatsModel::onCallbackUserRemoved);
    connections_ << connect(messages, &S::callbackLeaved, this, &ChatsModel::onCallbackLeaved);
    connections_ << connect(messages, &S::callbackNameChanged, this,
                            &ChatsModel::onCallbackNameChanged);
    connections_ << connect(messages, &S::callbackAvatarChanged, this,
                            &ChatsModel::onCallbackAvatarChanged);
    connections_ << connect(messages, &S::callbackSetRights, this,
                            &ChatsModel::onCallbackSetRights);
    connections_ << connect(messages, &S::callbackExcluded, this, &ChatsModel::onCallbackExcluded);
    connections_ << connect(messages, &S::callbackUserJoined, this,
                            &ChatsModel::onCallbackUserJoined);
    connections_ << connect(messages, &S::callbackClosed, this, &ChatsModel::onCallbackClosed);
    connections_ << connect(messages, &S::callbackMessageFromUnknownGroupChat, this,
                            &ChatsModel::onMessageFromUnknownGroupChat);
    connections_ << connect(messages, &S::callbackGroupChatDeletedByServiceMessage, this,
                            &ChatsModel::onCallbackGroupChatDeletedByServiceMessage);
    connections_ << connect(messages, &S::callbackSingleChatMessagesDeletedByServiceMessage, this,
                            &ChatsModel::onCallbackSingleChatMessagesDeletedByServiceMessage);
    connections_ << connect(messages, &S::callbackUserJoinedMessengerServiceMessageRecieved, this,
                            &ChatsModel::onCallbackUserJoinedMessengerServiceMessageRecieved);
    connections_ << connect(messages, &S::callbackNewDeviceAuthorized, this,
                            &ChatsModel::onCallbackNewDeviceAuthorized);
    connections_ << connect(chatsStorage_.get(),
                            &ChatsLocalStorageInterface::callbackChatFirstMessagesUpdatedViaImport,
                            this, &ChatsModel::onCallbackChatFirstMessagesUpdatedViaImport);
    // The members' activity in groups reaches the facade only through this model.
    connections_ << connect(api, &G::callbackGroupChatActivityStatusNotify, this,
                            &ChatsModel::onCallbackGroupChatActivityStatusNotify);
}

// Makes profile loads that are still out worthless. Each remembers the number it started with: one
// begun at 4 sees 5 when its answer comes and stops there, so no change from before reaches the
// cleared model.
void ChatsModel::clearChanges() {
    ++changesGeneration_;
}

// ---- Common steps -------------------------------------------------------------------------------

utility::optional<long long> ChatsModel::knownContact(const QByteArray& hash, bool evenIfOutdated) {
    // Looks a contact up by hash without loading him. With evenIfOutdated the condition on
    // needUpdate is left out; otherwise a contact whose profile is due for an update counts as
    // unknown, which makes the caller load him first.
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = hash;
    if (!evenIfOutdated) {
        query.needUpdate = false;
    }
    return converter_->getIdQuery(query);
}

// Loads a contact's profile and then runs the caller's step again from the start. The step gets
// the count of failed loads back and has to hand it on with the next load, or the limit would
// never be reached.
void ChatsModel::loadContactThen(const QByteArray& hash, int failures,
                                 std::function<void(int)> retry) {
    // The answer may come after the model is gone. The guarded pointer turns null then, where a
    // plain `this` would dangle.
    QPointer<ChatsModel> self(this);
    const quint64 generation = changesGeneration_;
    converter_->requestAddContactAndUpdate(
        hash,
        [self, generation, failures, retry](utility::optional<long long> contactId) {
            // The null test has to stand first, since the other two read the model. Nothing is
            // retried after an end of the session or a clearChanges in between.
            if (!self || !self->isInitialized() || self->changesGeneration_ != generation) {
                return;
            }
            // A success leaves the count as it is. A notice with many unknown contacts can
            // therefore load them one after another without using up its retries.
            if (contactId) {
                retry(failures);
                return;
            }
            // Without a limit a profile the server never gives would be asked for forever.
            if (!self->groupChatServerApi_->isLogged() || failures >= kMaxContactLoadRetries) {
                // Giving up drops the notice: the step is not run again and its onSuccess is not
                // called.
                qCDebug(lcChatsModel()).noquote()
                    << self->objectName()
                    << "contact profile loading failed, aborting user adding!";
                return;
            }
            // The step runs again even though the contact is still unknown, and that starts the
            // next load. If the limit were 3, counts 0, 1 and 2 would try again and 3 would stop,
            // which makes four loads in all.
            retry(failures + 1);
        },
        true);
}

// Brings one member to the given role in the storage and the model. A newcomer is added with an
// empty description, and an equal role writes nothing. This makes it harmless to run twice, which
// applySetRights relies on when it starts over.
void ChatsModel::storeMemberRole(const ChatPtr& chat, qint64 contactId,
                                 CoreApi::ChatMemberRole role) {
    const auto member = chat->members.find(contactId);
    if (member == chat->members.end()) {
        chatsStorage_->addMembersToChat(chat->id, {{contactId, role, QString()}});
        chat->members.insert(contactId, {role, QString()});
    } else if (member->role != role) {
        chatsStorage_->updateMemberRole(chat->id, contactId, role);
        member->role = role;
    }
}

// ---- Members ------------------------------------------------------------------------------------

void ChatsModel::onCallbackUserAdded(qint64 idOnServer, const QByteArray& initiatorHash,
                                     const QByteArray& addedHash, const QString& addedDescription,
                                     const QDateTime& date, std::function<void()> onSuccess,
                                     bool forceContact) {
    // The count of failed loads begins at 0 for each notice.
    applyUserAdded(idOnServer, initiatorHash, addedHash, addedDescription, date, onSuccess,
                   forceContact, 0);
}

// Adds a member, and may run several times for one notice: once the chat is known, and again after
// each load of the contact. Nothing is written before both are there, so the early returns leave
// no half-done change.
void ChatsModel::applyUserAdded(qint64 idOnServer, const QByteArray& initiatorHash,
                                const QByteArray& addedHash, const QString& addedDescription,
                                const QDateTime& date, const std::function<void()>& onSuccess,
                                bool forceContact, int failures) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        // The step waits until the group has been created here. The captures are copies, because
        // the references in the parameters do not outlive this call.
        afterChatCreatedCallbacks_.insert(idOnServer, [=] {
            // Looked up again, since otherwise a group that still could not be created would put
            // the step back in the queue and ask for the group once more.
            if (getChatByIdOnServer(idOnServer)) {
                applyUserAdded(idOnServer, initiatorHash, addedHash, addedDescription, date,
                               onSuccess, false, failures);
            }
        });
        // While the members of this group are being loaded its information has already been asked
        // for, and one answer is enough for all waiting steps.
        if (!loadingMemberHashes_.contains(idOnServer)) {
            requestGroupChatInfo(idOnServer);
        }
        return;
    }
    const utility::optional<long long> found = knownContact(addedHash, forceContact);
    if (!found) {
        // forceContact is true on the next run: the contact that was just loaded must be accepted
        // even if his profile still counts as outdated, or the loading would go round in circles.
        loadContactThen(addedHash, failures, [=](int failed) {
            applyUserAdded(idOnServer, initiatorHash, addedHash, addedDescription, date, onSuccess,
                           true, failed);
        });
        return;
    }
    const qint64 contactId = *found;
    // Someone who added himself has joined and is a User at once. Someone added by another has
    // only been invited and is pending until he accepts.
    const CoreApi::ChatMemberRole role = initiatorHash == addedHash
                                             ? CoreApi::ChatMemberRole::User
                                             : CoreApi::ChatMemberRole::PendingUser;
    // Starts as true for an invitation and is corrected below by the role held so far. An invited
    // newcomer or Excluded member keeps it, a PendingUser always gets it, and a User or Admin has
    // nothing left to accept.
    bool acceptIfMe = role == CoreApi::ChatMemberRole::PendingUser;
    // The new notice outdates an earlier removal, whose note must not stop the joining that may
    // follow.
    forgetRemovedWhilePending(chat->id, contactId);
    const auto member = chat->members.find(contactId);
    if (member == chat->members.end()) {
        chatsStorage_->addMembersToChat(chat->id, {{contactId, role, addedDescription}});
        chat->members.insert(contactId, {role, addedDescription});
    } else if (member->role == CoreApi::ChatMemberRole::Excluded) {
        // An Excluded member still has his row, so it is updated instead of added.
        chatsStorage_->updateMemberRole(chat->id, contactId, role);
        chatsStorage_->updateMemberDescription(chat->id, contactId, addedDescription);
        *member = {role, addedDescription};
    } else if (member->role == CoreApi::ChatMemberRole::PendingUser) {
        acceptIfMe = true;
    } else {
        // The role and the description stay untouched here, so a repeated notice cannot lower an
        // Admin to a PendingUser.
        acceptIfMe = false;
    }
    // Only the user's own invitation can be accepted on this side. Other contacts stay PendingUser
    // until their joining notice comes.
    if (acceptIfMe && contactId == converter_->getMyId()) {
        acceptGroupChatInvite(chat);
        // The role rises to User at once, without waiting for an answer to the acceptance. Storage
        // and model are both set again because the steps above have put PendingUser there.
        chatsStorage_->updateMemberRole(chat->id, contactId, CoreApi::ChatMemberRole::User);
        chatsStorage_->updateMemberDescription(chat->id, contactId, addedDescription);
        chat->members.insert(contactId, {CoreApi::ChatMemberRole::User, addedDescription});
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberRole::User);
    }
    // Comes after the storage has been written and before listeners are told, so the notice counts
    // as handled only once its change is kept.
    callOnSuccess(onSuccess);
    emit callbackMemberToChatAdded(chat->id, contactId, converter_->getId(initiatorHash), date,
                                   true);
}

// Takes out a member whom someone removed on another device or who was removed by another
// administrator.
void ChatsModel::onCallbackUserRemoved(qint64 idOnServer, const QByteArray& initiatorHash,
                                       const QByteArray& removedHash, const QDateTime& date) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    const qint64 removedId = converter_->getId(removedHash);
    // remove() gives the number of entries taken out. With 0 he was not listed, for instance
    // because this device removed him itself and the server's answer came first, and listeners are
    // not told a second time.
    if (chat->members.remove(removedId) == 0) {
        return;
    }
    chatsStorage_->removeMembersFromChat(chat->id, {removedId});
    emit callbackMemberFromChatRemoved(chat->id, removedId, converter_->getId(initiatorHash), date,
                                       true);
    // The user himself was removed: the chat stays in the list, and his role is told as Excluded.
    if (removedId == converter_->getMyId()) {
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberRole::Excluded);
    }
}

// Turns an invited contact into a User, or lists one who was not known as a member. The one
// exception is a contact removed here while his invitation was open.
void ChatsModel::onCallbackUserJoined(qint64 idOnServer, const QByteArray& initiatorHash,
                                      const QDateTime& date) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    const qint64 contactId = converter_->getId(initiatorHash);
    const auto member = chat->members.find(contactId);
    // The note is looked for only if he is not listed, and looking uses it up. If contact 5 was
    // removed while pending, his first notice is dropped and a second one adds him, as after a new
    // joining.
    if (member == chat->members.end() && forgetRemovedWhilePending(chat->id, contactId)) {
        // Sent before this device removed him, and come after the server's answer.
        qCDebug(lcChatsModel()).noquote()
            << objectName() << "onCallbackUserJoined chatId:" << chat->id
            << "contactId:" << contactId << "was removed while pending, notice dropped";
        return;
    }
    if (member == chat->members.end()) {
        // A role update finds no row for someone who was no member: they would be gone after a
        // restart.
        chatsStorage_->addMembersToChat(chat->id,
                                        {{contactId, CoreApi::ChatMemberRole::User, QString()}});
        chat->members.insert(contactId, {CoreApi::ChatMemberRole::User, QString()});
    } else {
        chatsStorage_->updateMemberRole(chat->id, contactId, CoreApi::ChatMemberRole::User);
        member->role = CoreApi::ChatMemberRole::User;
    }
    // Told before the general signal, so the role is known when callbackMemberJoined arrives.
    if (contactId == converter_->getMyId()) {
        emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberRole::User);
    }
    emit callbackMemberJoined(chat->id, contactId, date);
}

// Somebody left of his own accord. For another contact only the member goes, while for the user
// himself the whole chat does.
void ChatsModel::onCallbackLeaved(qint64 idOnServer, const QByteArray& leavedHash,
                                  const QDateTime& date) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    const qint64 contactId = converter_->getId(leavedHash);
    if (contactId == converter_->getMyId()) {
        // Left on another device.
        if (chatsStorage_->deleteChat(chat->id)) {
            // The list follows the storage, and only when the deletion worked. The shared pointer
            // held above keeps the id readable for the signal.
            removeChat(chat->id);
            emit callbackChatDeletedOnOtherDevice(chat->id);
        }
        return;
    }
    // A repeated notice finds nobody to remove and ends here, without a write or a signal.
    if (chat->members.remove(contactId) == 0) {
        return;
    }
    chatsStorage_->removeMembersFromChat(chat->id, {contactId});
    emit callbackMemberFromChatLeaved(chat->id, contactId, date);
}

// Takes the notice apart from its retries: the work is in applySetRights, which is called again
// with a higher count after a failed load.
void ChatsModel::onCallbackSetRights(
    qint64 idOnServer, const QByteArray& initiatorHash, const QByteArray& memberHash,
    CoreApi::ChatMemberRole role, const QDateTime& date, std::function<void()> onSuccess,
    const QList<QPair<QByteArray, quint8>>& membersNotAdminWithRole) {
    applySetRights(idOnServer, initiatorHash, memberHash, role, date, onSuccess,
                   membersNotAdminWithRole, 0);
}

// Applies a change of an administrator's role. Where everyone sees all members it is a plain
// change of role. Where members see only the administrators, it also changes who is listed, and
// the outcome depends on whether the user is an administrator himself.
void ChatsModel::applySetRights(qint64 idOnServer, const QByteArray& initiatorHash,
                                const QByteArray& memberHash, CoreApi::ChatMemberRole role,
                                const QDateTime& date, const std::function<void()>& onSuccess,
                                const QList<QPair<QByteArray, quint8>>& membersNotAdminWithRole,
                                int failures) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    // A change of rights does not wait for an unknown group as an addition does, and onSuccess is
    // not called.
    if (!chat) {
        return;
    }
    const qint64 chatId = chat->id;
    const qint64 myId = converter_->getMyId();
    if (!chat->properties.flags[kFlagAdminsOnlyForMembers]) {
        const qint64 memberId = converter_->getId(memberHash);
        const qint64 initiatorId = converter_->getId(initiatorHash);
        const auto member = chat->members.find(memberId);
        // The model and the signals follow only if the member is listed and the storage took the
        // role. onSuccess is called in either case, so the notice is done with even when there was
        // nothing to change.
        if (member != chat->members.end() &&
            chatsStorage_->updateMemberRole(chatId, memberId, role)) {
            member->role = role;
            if (memberId == myId) {
                emit callbackMyChatRoleChanged(chatId, role);
            }
            emit callbackSetChatAdmin(chatId, memberId, initiatorId, role, date);
        }
        callOnSuccess(onSuccess);
        return;
    }

    // Every contact must be known before anything changes; each load runs the whole notice again.
    const auto again = [=](int failed) {
        applySetRights(idOnServer, initiatorHash, memberHash, role, date, onSuccess,
                       membersNotAdminWithRole, failed);
    };
    // Both contacts are settled before the first write. If both are unknown, the first run loads
    // the initiator and the second run loads the member.
    const utility::optional<long long> initiator = knownContact(initiatorHash, false);
    if (!initiator) {
        loadContactThen(initiatorHash, failures, again);
        return;
    }
    const utility::optional<long long> member = knownContact(memberHash, false);
    if (!member) {
        loadContactThen(memberHash, failures, again);
        return;
    }
    const qint64 initiatorId = *initiator;
    const qint64 memberId = *member;

    // Three cases follow: the user lost the role, he sees the change as an ordinary member, or he
    // is an administrator watching another lose it.
    if (role != CoreApi::ChatMemberRole::Admin) {
        const auto me = chat->members.constFind(myId);
        const bool iAmAdmin =
            me != chat->members.constEnd() && me->role == CoreApi::ChatMemberRole::Admin;
        // Relies on the model still holding the old role. The own entry must therefore not be
        // changed before this test or before the loop below.
        if (iAmAdmin && memberId == myId) {
            // No longer an administrator: the list keeps only the administrators.
            chatsStorage_->removeNotAdminMembersFromChat(chatId);
            // The own entry survives because it still says Admin. With the user 1 and contact 3 as
            // Admin, 2 as User and 4 as PendingUser, contacts 2 and 4 are taken out and 1 and 3
            // stay.
            for (auto it = chat->members.begin(); it != chat->members.end();) {
                if (it->role == CoreApi::ChatMemberRole::Admin) {
                    ++it;
                    continue;
                }
                // The key is read before erase() ends the iterator. erase() returns the next
                // entry, so only the branch that keeps a member moves on by itself.
                const qint64 removedId = it.key();
                it = chat->members.erase(it);
                emit callbackMemberFromChatRemoved(chatId, removedId, initiatorId, date, false);
            }
            emit callbackSetChatAdmin(chatId, myId, initiatorId, role, date);
            // Only now may the own role change. Done earlier, in the storage or in the model, the
            // cleaning above would have counted the user among the ordinary members and removed
            // him too.
            chatsStorage_->updateMemberRole(chatId, myId, role);
            chat->members[myId].role = role;
            // Listeners are told that he is no longer shown, though his entry stays in the model
            // with the new role, where later checks of his rights look for it.
            emit callbackMemberFromChatRemoved(chatId, myId, initiatorId, date, false);
            emit callbackMyChatRoleChanged(chatId, role);
        } else if (!iAmAdmin) {
            // For an ordinary member someone without the role simply disappears from the list. The
            // storage is touched only if he was there, while the signals go out either way.
            if (chat->members.remove(memberId) != 0) {
                chatsStorage_->removeMembersFromChat(chatId, {memberId});
            }
            emit callbackSetChatAdmin(chatId, memberId, initiatorId, role, date);
            emit callbackMemberFromChatRemoved(chatId, memberId, initiatorId, date, false);
            if (memberId == myId) {
                emit callbackMyChatRoleChanged(chatId, CoreApi::ChatMemberRole::User);
            }
        } else {
            // An administrator goes on seeing everyone, so the other stays listed and only his
            // role changes.
            storeMemberRole(chat, memberId, role);
            emit callbackSetChatAdmin(chatId, memberId, initiatorId, role, date);
        }
        callOnSuccess(onSuccess);
        return;
    }

    // From here on writes can happen before all listed contacts are known. A later run finds the
    // roles already stored and passes over them, and the signals wait until the whole list is
    // through, so they are sent once.
    storeMemberRole(chat, memberId, CoreApi::ChatMemberRole::Admin);
    for (const QPair<QByteArray, quint8>& listed : membersNotAdminWithRole) {
        const utility::optional<long long> listedId = knownContact(listed.first, false);
        if (!listedId) {
            // Stops at the first unknown contact and starts over once he is loaded. Each round
            // gets at least as far as the one before, as long as the profiles already loaded stay
            // current.
            loadContactThen(listed.first, failures, again);
            return;
        }
        // The bits are weighed from the highest role down: 0x03 gives Admin, 0x02 gives User and
        // 0x00 leaves PendingUser.
        CoreApi::ChatMemberRole listedRole = CoreApi::ChatMemberRole::PendingUser;
        if (listed.second & kRoleBitAdmin) {
            listedRole = CoreApi::ChatMemberRole::Admin;
        } else if (listed.second & kRoleBitAccepted) {
            listedRole = CoreApi::ChatMemberRole::User;
        }
        storeMemberRole(chat, *listedId, listedRole);
    }
    // The user has become an administrator himself, and the members the loop has just listed are
    // in the model before he is told.
    if (memberId == myId) {
        emit callbackMyChatRoleChanged(chatId, CoreApi::ChatMemberRole::Admin);
    }
    // Where only administrators are shown, a new one also appears in the list, so he is told as
    // added and then as administrator.
    emit callbackMemberToChatAdded(chatId, memberId, initiatorId, date, false);
    emit callbackSetChatAdmin(chatId, memberId, initiatorId, CoreApi::ChatMemberRole::Admin, date);
    callOnSuccess(onSuccess);
}

// ---- The chat itself ----------------------------------------------------------------------------

void ChatsModel::onCallbackNameChanged(qint64 idOnServer, const QByteArray& initiatorHash,
                                       const QString& name, const QDateTime& date) {
    // Names that come this way were set by a member of the group and are taken as they are,
    // without the checks of requestUpdateChatName. The signal goes out even if the name is the
    // same as before.
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    chatsStorage_->updateChatName(chat->id, name);
    chat->chatName = name;
    emit callbackChatNameUpdated(chat->id, converter_->getId(initiatorHash), date);
}

void ChatsModel::onCallbackAvatarChanged(qint64 idOnServer, const QByteArray& initiatorHash,
                                         const QByteArray& avatar, const QDateTime& date) {
    // The notice brings only the small avatar. The big one is dropped when the small one differs,
    // because it would show the old picture.
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    qCDebug(lcChatsModel()).noquote() << objectName() << "onCallbackAvatarChanged"
                                      << "serverChatId:" << idOnServer;
    // An equal avatar writes nothing and so keeps a big one that is already loaded. The signal
    // below is sent in both cases.
    if (chat->chatAvatar != avatar) {
        qCDebug(lcChatsModel()).noquote()
            << objectName() << "chat->chatSmallAvatar != avatar really changed";
        chat->chatAvatar = avatar;
        chatsStorage_->updateChatSmallAvatar(chat->id, avatar);
        // The big one is loaded again when asked for.
        chat->chatBigAvatar.clear();
        chatsStorage_->updateChatBigAvatar(chat->id, QByteArray(""));
    }
    emit callbackChatAvatarUpdated(chat->id, converter_->getId(initiatorHash), date);
}

// Being excluded and the closing of the group end the same way for the user, so both go through
// applyExcluded and differ only in the last signal.
void ChatsModel::onCallbackExcluded(qint64 idOnServer, const QByteArray& initiatorHash,
                                    const QDateTime& date) {
    applyExcluded(idOnServer, initiatorHash, date, false);
}

void ChatsModel::onCallbackClosed(qint64 idOnServer, const QByteArray& initiatorHash,
                                  const QDateTime& date) {
    applyExcluded(idOnServer, initiatorHash, date, true);
}

// Sets the user's own role to Excluded, in the storage first and then in the model. It does not
// ask whose exclusion the notice means: it takes every such notice as being about the user.
void ChatsModel::applyExcluded(qint64 idOnServer, const QByteArray& initiatorHash,
                               const QDateTime& date, bool closed) {
    const ChatPtr chat = getChatByIdOnServer(idOnServer);
    if (!chat) {
        return;
    }
    const qint64 myId = converter_->getMyId();
    chatsStorage_->updateMemberRole(chat->id, myId, CoreApi::ChatMemberRole::Excluded);
    // The chat and its messages stay.
    chat->members[myId].role = CoreApi::ChatMemberRole::Excluded;
    // The change of role is told before the reason, so that a listener who reacts to the closing
    // or the exclusion already knows that the user's rights are gone.
    emit callbackMyChatRoleChanged(chat->id, CoreApi::ChatMemberRole::Excluded);
    const qint64 initiatorId = converter_->getId(initiatorHash);
    if (closed) {
        emit callbackChatClosed(chat->id, initiatorId, date);
    } else {
        emit callbackKickedFromChat(chat->id, initiatorId, date);
    }
}

// The user deleted the group on another device, so his copy goes here as well. Nothing is sent to
// the server, since the deletion came from there.
void ChatsModel::onCallbackGroupChatDeletedByServiceMessage(qint64 chatServerId) {
    qint64 chatId = 0;
    // A result other than 0 means there is no such chat here, and chatId is not used then.
    if (getChatId(chatServerId, chatId) != 0) {
        return;
    }
    removeChat(chatId);
    chatsStorage_->deleteChat(chatId);
    emit callbackChatDeletedOnOtherDevice(chatId);
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "onCallbackGroupChatDeletedByServiceMessage"
        << " group id: " << chatServerId << " local id: " << chatId;
}

// The same for a single chat, which is named by the other person's hash because it is found
// through the contact. The chat itself goes as well, not just its messages.
void ChatsModel::onCallbackSingleChatMessagesDeletedByServiceMessage(
    const QByteArray& contactHash) {
    qint64 chatId = 0;
    if (getSingleChatId(converter_->getId(contactHash), chatId) != 0) {
        return;
    }
    removeChat(chatId);
    chatsStorage_->deleteChat(chatId);
    emit callbackChatDeletedOnOtherDevice(chatId);
    // The hash is passed through loginHashForLog before it is written to the log.
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "onCallbackSingleChatMessagesDeletedByServiceMessage"
        << " contact hash: " << nuvaro::log::loginHashForLog(contactHash)
        << " local id: " << chatId;
}

// ---- Device bot, joined contacts, activity ------------------------------------------------------

void ChatsModel::onCallbackNewDeviceAuthorized(const QByteArray& botsLoginHash,
                                               std::function<void()> onSuccess) {
    // The bot is made a hidden contact first, because its chat is found and stored by the
    // contact's id.
    const qint64 botId = converter_->addHiddenContact(botsLoginHash, QLatin1String(kDeviceBotName),
                                                      QLatin1String(kDeviceBotCompany));
    // One chat serves all devices: when a further one is authorized, the present chat is kept and
    // only onSuccess is called.
    if (getSingleChatByContactId(botId)) {
        callOnSuccess(onSuccess);
        return;
    }
    if (deviceBotChatId_ == 0) {
        // Nothing could be reserved at start: the chats table was empty then.
        reserveDeviceBotChatId();
    }
    // These properties go both to the storage and to the chat in the model, so the chat looks the
    // same now and after being read back.
    CoreApi::ChatTypeProperties properties;
    for (const int flag : kDeviceBotFlags) {
        properties.flags[size_t(flag)] = true;
    }
    // An id of 0 stands for a contact or a chat that could not be had. The order of the tests
    // keeps the storage from being asked with such an id.
    if (botId != 0 && deviceBotChatId_ != 0 &&
        chatsStorage_->addNewSingleChatWithId(deviceBotChatId_, 0, botId, properties)) {
        const auto chat = std::make_shared<_Chat>(deviceBotChatId_, CoreApi::ChatType::Single);
        chat->properties = properties;
        chat->members.insert(botId, {CoreApi::ChatMemberRole::User, QString()});
        chat->creationDate = QDateTime::currentDateTime();
        // The chat is in the model before anyone hears of it, so listeners can look it up by its
        // id at once.
        appendChat(chat);
        sendChatCreatedToAnalytics(chat->id);
        emit callbackChatCreated(chat->id, chat->creationDate);
        emit callbackGroupChatAdded(chat->id);
    } else {
        qCWarning(lcChatsModel()).noquote()
            << objectName()
            << "the device bot chat could not be stored, chatId=" << deviceBotChatId_;
    }
    // Reached after a failure too. Every way out of this method calls onSuccess, so a chat that
    // could not be stored does not leave the notice open.
    callOnSuccess(onSuccess);
}

// Opens the single chat with a contact who has just joined the service, and tells listeners about
// it once the chat is there.
void ChatsModel::onCallbackUserJoinedMessengerServiceMessageRecieved(
    const QByteArray& joinedUserLoginHash, std::function<void()> onSuccess) {
    const qint64 contactId = converter_->getId(joinedUserLoginHash);
    requestOpenSingleChatV2(
        contactId,
        OpenSingleChatDelegate(
            this, [this, onSuccess](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                // Without a chat there is nothing to show the notice in, so neither the signal nor
                // onSuccess follows.
                if (result != CoreApi::OpenSingleChatResult::Ok) {
                    return;
                }
                emit callbackUserJoinedMessengerServiceMessageRecieved(chatId);
                callOnSuccess(onSuccess);
            }));
}

// Passes on what a member is doing in a group. Group and contact are turned from the server's
// terms into local ids first.
void ChatsModel::onCallbackGroupChatActivityStatusNotify(qint64 serverGroupId,
                                                         const QByteArray& loginHash,
                                                         CoreApi::ChatActivity activity) {
    const ChatPtr chat = getChatByIdOnServer(serverGroupId);
    if (!chat) {
        return;
    }
    const qint64 contactId = converter_->getId(loginHash);
    // Someone who is not listed is passed over. In a group that shows only its administrators,
    // this holds back the activity of the ordinary members.
    if (chat->members.contains(contactId)) {
        emit callbackChatActivityStatusChanged(chat->id, contactId, activity);
    }
}

// ---- Groups not known yet, imported horizons ----------------------------------------------------

void ChatsModel::onMessageFromUnknownGroupChat(qint64 idOnServer) {
    // A message came for a group that is not in the model. An id other than 0 is asked for at the
    // server; 0 stands for the system chat, which is made here and needs no request.
    if (idOnServer != 0) {
        // An entry may also come from applyUserAdded, which asks for the group itself. Either way
        // one request is on its way, and further messages wait for its outcome.
        if (!afterChatCreatedCallbacks_.contains(idOnServer)) {
            // Marks the chat as awaited, so that further messages ask nothing more.
            afterChatCreatedCallbacks_.insert(idOnServer, [] {});
            requestGroupChatInfo(idOnServer);
        }
        return;
    }
    // The system chat is there already, so the waiting messages only need to be told so.
    if (getChatByIdOnServer(0)) {
        serviceMessages_->groupChatCreated(0, true);
        return;
    }
    // Made hidden and local, so that its messages have a chat to belong to without one appearing
    // in the list.
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = CoreApi::ChatType::Group;
    info.idOnServer = 0;
    info.chatName = QLatin1String(kSystemChatName);
    info.properties.flags[kFlagLocal] = true;
    info.hidden = true;
    info.temporary = false;
    qint64 chatId = 0;
    // Returning here leaves the messages waiting, as groupChatCreated is not called. The next
    // message for id 0 tries to create the chat again.
    if (!chatsStorage_->addNewGroupChat(info, &chatId)) {
        qCWarning(lcChatsModel()).noquote() << objectName() << "storing the system chat failed";
        return;
    }
    const auto chat = std::make_shared<_Chat>(chatId, CoreApi::ChatType::Group);
    // The model's chat repeats what was stored, since it is built by hand and not read back.
    chat->chatName = info.chatName;
    chat->hidden = true;
    chat->properties = info.properties;
    // Only under server id 0: no list shows it.
    chatsByServerId_.insert(0, chat);
    // Called after the chat can be found under id 0, because the messages that waited for it are
    // to be placed there.
    serviceMessages_->groupChatCreated(0, true);
}

void ChatsModel::onCallbackChatFirstMessagesUpdatedViaImport(
    const QList<ChatFirstMessagesInfo>& info) {
    // An import can move the first messages of several chats at once. Chats that are not in the
    // model are skipped; for the others the three values are replaced together, without comparing
    // them with the old ones.
    for (const ChatFirstMessagesInfo& horizon : info) {
        if (const ChatPtr chat = getChatById(horizon.chatId)) {
            chat->firstMessages = {horizon.chatId, horizon.firstMessageId,
                                   horizon.firstServiceMessageId};
        }
    }
}

// ---- Notices sent out ---------------------------------------------------------------------------

int ChatsModel::sendChatCallService(qint64 chatId, const QString& data, bool flag,
                                    qint64& messageId) {
    // Returns 1 for an unknown chat and leaves messageId as it was. On 0 it holds the id of the
    // service message that was sent.
    if (!isChatExist(chatId)) {
        return 1;
    }
    messageId = serviceMessages_->sendVoiceCallService(chatId, data, flag);
    return 0;
}

// Same contract as sendChatCallService: messageId may be read only when 0 is returned.
int ChatsModel::sendConferenceCallStarted(qint64 chatId, qint64& messageId) {
    if (!isChatExist(chatId)) {
        return 1;
    }
    messageId = serviceMessages_->sendConferenceCallStarted(chatId);
    return 0;
}

// Sends the user's activity to the members of a group. Other types of chat are passed over in
// silence, and the return value is 0 in that case too, so it does not tell whether anything was
// sent.
int ChatsModel::sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity activity) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat || chat->type != CoreApi::ChatType::Group) {
        return 0;
    }
    QList<QByteArray> hashes;
    // All members in the local list are named, whatever their role. Where only administrators are
    // listed, only they are reached.
    for (auto member = chat->members.constBegin(); member != chat->members.constEnd(); ++member) {
        hashes.append(converter_->getHash(member.key()));
    }
    groupChatServerApi_->sendGroupChatActivityStatus(chat->idOnServer, hashes, activity);
    return 0;
}

// Tells the others that a screenshot was taken, unless the chat is set to keep quiet about it.
void ChatsModel::sendChatScreenshotTaken(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        return;
    }
    // Decided by the flag alone and not by the type of the chat, although the log speaks of a
    // channel.
    if (chat->properties.flags[kFlagSilentScreenshots]) {
        qCWarning(lcChatsModel()).noquote()
            << objectName() << "ChatModel::sendChatScreenshotTaken into channel. Silent it.";
        return;
    }
    qint64 idOnServer = 0;
    // A chat the server does not know yet has nobody to tell.
    if (getChatIdOnServer(chatId, idOnServer) != 0 || idOnServer == 0) {
        qCCritical(lcChatsModel()).noquote()
            << objectName() << "sendChatScreenshotTaken"
            << "logic error, no server id for local chatId: " << chatId;
        return;
    }
    // Carries both ids, the server's to name the chat there and the local one to tell which chat
    // it is here.
    ChatScreenShotInfo info;
    info.localChatId = chatId;
    info.serverGroupId = idOnServer;
    groupChatServerApi_->sendChatScreenshotTaken(info);
}

// Nothing is kept between sending and answer, so the result is passed on with the id it came with.
void ChatsModel::onChatScreenshonTakenResult(qint64 chatId,
                                             CoreApi::ChatScreenshonTakenResult result) {
    emit callbackChatScreenshotTakenResult(chatId, result);
}
