/*
 * Copies the core's result records into chats, contacts and files, one field group per update
 * function, with valueOf turning a failed read into an empty value. The map functions run those
 * updates in sequence for a whole chat or contact and change the loading state last, so an entity
 * reads as loaded only once its fields are written. For chats and contacts one chosen read decides
 * whether the core knows the id at all; a failure in another read only empties or skips its own
 * field. Nothing is kept here between calls.
 */
#include "repositories/mapper.h"

#include "core/utils/logger.h"
#include "entries/contact.h"
#include "entries/fileinfo.h"
#include "utils/apputils.h"
#include "utils/coreutils.h"

namespace {

// The flags of a chat's type properties that the application reads.
constexpr int kNotEncryptedFlag = 5;
constexpr int kFreeToJoinFlag = 6;

// A record's value, or its type's empty value when the read failed.
template <typename Result>
auto valueOf(const Result& result) -> decltype(result.value) {
    // Code 0 is success. The return type is the member's declared type, so callers get their own
    // copy, which they may change or loop over after the record is gone.
    return result.result == 0 ? result.value : decltype(result.value)();
}

// Writes the cleaned name through the setter when it differs from what the getter gives.
bool updateCleanName(Contact* contact, const CoreApi::StringResult& name,
                     QString (Contact::*getter)() const, void (Contact::*setter)(const QString&)) {
    // Callers pass a raw pointer taken from a shared one, so a null contact arrives here and is
    // stopped before the member pointers are used.
    if (!contact) {
        return false;
    }
    QString text = valueOf(name);
    // Cleans the text in place. This has to come before the comparison, because the contact holds
    // a cleaned name and a raw one could look like a change on each update.
    CoreUtils::adjustDisplayName(text);
    if (text == (contact->*getter)()) {
        return false;
    }
    (contact->*setter)(text);
    return true;
}

}  // namespace

bool Mapper::updateChatType(QSharedPointer<Chat> chat, const CoreApi::ChatTypeResultV2& type) {
    if (!chat) {
        return false;
    }
    // A failed read counts as type 0 and is compared like any other type, so it can overwrite a
    // type known before.
    const auto value = Chat::Type(int(valueOf(type)));
    if (value == chat->getType()) {
        return false;
    }
    // The properties sit beside the value in the record, out of reach of valueOf, so the same
    // result code is tested again for them.
    const CoreApi::ChatTypeProperties properties =
        type.result == 0 ? type.properties : CoreApi::ChatTypeProperties();
    chat->setType(value);
    // The core's flag says "not encrypted" while the entity stores "encrypted", hence the
    // negation; the free-to-join flag is copied as it is.
    chat->setEncrypted(!properties.flags[kNotEncryptedFlag]);
    chat->setFreeToJoin(properties.flags[kFreeToJoinFlag]);
    return true;
}

bool Mapper::updateChatName(QSharedPointer<Chat> chat, const CoreApi::StringResult& name) {
    if (!chat) {
        return false;
    }
    // A failed read gives an empty text here, which replaces a name set earlier.
    const QString text = valueOf(name);
    if (text == chat->getName()) {
        return false;
    }
    chat->setName(text);
    return true;
}

bool Mapper::updateChatAvatarUrl(QSharedPointer<Chat> chat,
                                 const CoreApi::BoolResult& smallAvatarEmpty) {
    if (!chat) {
        return false;
    }
    // A failed read still gets a URL: the image provider answers what it can.
    const bool empty = smallAvatarEmpty.result == 0 && smallAvatarEmpty.value;
    // Only a successful read that says "empty" removes the URL. Result 0 with value true gives an
    // empty QUrl; result 1 gives a URL whatever the value is.
    chat->setAvatarUrl(empty ? QUrl()
                             : AppUtils::makeAvatarUrl(QStringLiteral("chat"), chat->getId()));
    return true;
}

bool Mapper::updateChatUnreadMessageCount(QSharedPointer<Chat> chat,
                                          const CoreApi::IntResult& messages,
                                          const CoreApi::IntResult& mentions) {
    if (!chat) {
        return false;
    }
    const int messageCount = valueOf(messages);
    const int mentionCount = valueOf(mentions);
    // The two counts are one change: going from 3 messages and 1 mention to 3 and 0 writes both
    // and returns true. A failed read counts as 0, so it resets its count.
    if (messageCount == chat->getUnreadMessageCount() &&
        mentionCount == chat->getUnreadMentionCount()) {
        return false;
    }
    chat->setUnreadMentionCount(mentionCount);
    chat->setUnreadMessageCount(messageCount);
    return true;
}

bool Mapper::updateChatMuted(QSharedPointer<Chat> chat, const CoreApi::BoolResult& muted) {
    if (!chat) {
        return false;
    }
    const bool value = valueOf(muted);
    if (value == chat->getMuted()) {
        return false;
    }
    chat->setMuted(value);
    return true;
}

bool Mapper::updateChatJoined(QSharedPointer<Chat> chat, const CoreApi::BoolResult& joined) {
    if (!chat) {
        return false;
    }
    chat->setJoined(valueOf(joined));
    return true;
}

bool Mapper::updateChatDraft(QSharedPointer<Chat> chat, const CoreApi::ChatDraftV2Result& draft) {
    if (!chat) {
        return false;
    }
    // A failed read is not skipped: an empty value replaces the chat's current draft.
    const CoreApi::ChatDraftV2 value = valueOf(draft);
    Draft written;
    written.text = value.text;
    written.textEntities = value.textEntities;
    // The draft's one message id is an edited message for kind 2, a replied one for kind 1.
    if (value.type == 2) {
        // With message id 42, kind 2 sets editId to 42 and kind 1 sets replyId to 42. The other id
        // keeps its default, and for other kinds both do, so a draft is never an edit and a reply
        // at once.
        written.editId = value.replyId;
    } else if (value.type == 1) {
        written.replyId = value.replyId;
    }
    chat->setDraft(written);
    return true;
}

bool Mapper::updateChatCreationDateTime(QSharedPointer<Chat> chat,
                                        const CoreApi::DateTimeResult& dateTime) {
    if (!chat) {
        return false;
    }
    const QDateTime value = valueOf(dateTime);
    if (value == chat->getCreationDateTime()) {
        return false;
    }
    chat->setCreationDateTime(value);
    return true;
}

bool Mapper::updateChatMembers(QSharedPointer<Chat> chat, const CoreApi::Int64ListResult& ids,
                               const QList<CoreApi::ChatMemberInfoResult>& infos) {
    if (!chat) {
        return false;
    }
    const QList<qint64> memberIds = valueOf(ids);
    // The loop below indexes infos by the position of the id, so 3 ids with 2 infos would read
    // past the end. A failed id list counts as empty and passes only when infos is empty too; the
    // chat then loses its members.
    if (memberIds.size() != infos.size()) {
        NUVARO_DCHECK(false, "Must have same size");
        return false;
    }
    QList<Chat::Member> members;
    members.reserve(memberIds.size());
    for (int i = 0; i < memberIds.size(); ++i) {
        const CoreApi::ChatMemberInfoResult& info = infos.at(i);
        Chat::Member member;
        member.contactId = memberIds.at(i);
        if (info.result == 0) {
            member.role = mapFromResult(info.value.role);
            member.comment = info.value.description;
        } else {
            // A member whose info could not be read stays in the list as a plain user without a
            // comment, so the list keeps one entry per id.
            member.role = Chat::ContactRole::User;
        }
        members.append(member);
    }
    // List comparison depends on order: the same members in another order count as a change.
    if (members == chat->getMembers()) {
        return false;
    }
    chat->setMembers(members);
    return true;
}

QString Mapper::unknownChatError() {
    return QStringLiteral("Invalid chat id");
}

void Mapper::map(QSharedPointer<Chat> chat, const ChatDTO& dto) {
    if (!chat) {
        return;
    }
    // A chat must be marked loading before its data arrives. A second map on a chat already loaded
    // therefore puts it in error and leaves its fields as they were.
    if (!chat->isLoading()) {
        NUVARO_DCHECK(false, "Invalid chat state");
        chat->markError(QStringLiteral("Invalid chat state"));
        return;
    }
    // Only code 1 of the type read means an unknown chat. With another failure, such as code 2,
    // the mapping goes on with type 0 and the chat still ends loaded.
    if (dto.type.result == 1) {
        chat->markError(unknownChatError());
        return;
    }
    // The returned flags are dropped here, since the end of the load is itself the news. If the
    // member lists differ in size, the members stay as they were and the load still succeeds.
    updateChatType(chat, dto.type);
    updateChatName(chat, dto.name);
    updateChatAvatarUrl(chat, dto.smallAvatarEmpty);
    updateChatUnreadMessageCount(chat, dto.unreadMessageCount, dto.unreadMentionCount);
    updateChatMuted(chat, dto.muted);
    updateChatJoined(chat, dto.joined);
    updateChatDraft(chat, dto.draft);
    updateChatMembers(chat, dto.memberIds, dto.memberInfos);
    updateChatCreationDateTime(chat, dto.creationDateTime);
    chat->markLoaded();
}

bool Mapper::updateContactName(QSharedPointer<Contact> contact, const CoreApi::StringResult& name) {
    return updateCleanName(contact.data(), name, &Contact::getDisplayName,
                           &Contact::setDisplayName);
}

bool Mapper::updateContactCompanyName(QSharedPointer<Contact> contact,
                                      const CoreApi::StringResult& name) {
    return updateCleanName(contact.data(), name, &Contact::getCompanyName,
                           &Contact::setCompanyName);
}

bool Mapper::updateContactHasAvatar(QSharedPointer<Contact> contact,
                                    const CoreApi::BoolResult& hasAvatar) {
    if (!contact) {
        return false;
    }
    // The reverse of the chat rule: a failed read counts as no avatar. Result 1 gives an empty URL
    // here, while updateChatAvatarUrl would still make one.
    const bool has = hasAvatar.result == 0 && hasAvatar.value;
    contact->setAvatarUrl(has ? AppUtils::makeAvatarUrl(QStringLiteral("contact"), contact->getId())
                              : QUrl());
    return true;
}

bool Mapper::updateContactBlocked(QSharedPointer<Contact> contact,
                                  const CoreApi::BoolResult& blocked) {
    if (!contact) {
        return false;
    }
    // Stored without a comparison, so the answer is true for any contact, even when the flag stays
    // the same; a failed read unblocks.
    contact->setBlockedFlag(valueOf(blocked));
    return true;
}

bool Mapper::updateContactInList(QSharedPointer<Contact> contact,
                                 const CoreApi::BoolResult& inContactList) {
    if (!contact) {
        return false;
    }
    const bool value = valueOf(inContactList);
    if (value == contact->getInContactListFlag()) {
        return false;
    }
    contact->setInContactListFlag(value);
    return true;
}

bool Mapper::updateContactCredentials(QSharedPointer<Contact> contact,
                                      const CoreApi::CredentialListResult& credentials) {
    if (!contact) {
        return false;
    }
    // The texts start empty and all three are written after the loop, so a credential removed in
    // the core also disappears here. A failed read yields an empty list and clears all three.
    QString username;
    QString phoneNumber;
    QString email;
    for (const CoreApi::Credential& credential : valueOf(credentials)) {
        switch (credential.type) {
            case CoreApi::CredentialType::Username:
                username = credential.text;
                break;
            case CoreApi::CredentialType::Phone:
                phoneNumber = credential.text;
                break;
            case CoreApi::CredentialType::Email:
                email = credential.text;
                break;
            default:
                break;
        }
    }
    contact->setUsername(username);
    contact->setPhoneNumber(phoneNumber);
    contact->setEmail(email);
    return true;
}

void Mapper::map(QSharedPointer<Contact> contact, const ContactDTO& dto) {
    if (!contact) {
        return;
    }
    // The display name read stands in for the existence check, and only its code 1 ends in error.
    // Unlike a chat, the contact need not be loading, so a loaded one can be mapped again.
    if (dto.displayName.result == 1) {
        contact->markError(QStringLiteral("Invalid contact id"));
        return;
    }
    updateContactName(contact, dto.displayName);
    updateContactCompanyName(contact, dto.companyName);
    updateContactHasAvatar(contact, dto.hasAvatar);
    updateContactBlocked(contact, dto.blocked);
    updateContactInList(contact, dto.inContactList);
    updateContactCredentials(contact, dto.credentials);
    contact->markLoaded();
}

void Mapper::map(QSharedPointer<FileInfo> fileInfo, const CoreApi::FileInfo& record) {
    if (!fileInfo) {
        return;
    }
    // The record is a plain value without result codes, so there is no error path.
    fileInfo->setName(record.name);
    fileInfo->setThumbnailUrl(
        record.hasThumbnail ? AppUtils::makeAvatarUrl(QStringLiteral("file"), fileInfo->getId())
                            : QUrl());
    fileInfo->setType(record.type);
    fileInfo->setSize(record.size);
    fileInfo->setIsFolder(record.isFolder);
    fileInfo->setLastModified(record.created);
    fileInfo->setInitiatorId(record.initiatorId);
    fileInfo->setMessageId(record.messageId);
    fileInfo->markLoaded();
}

Chat::ContactRole mapFromResult(const CoreApi::ChatMemberRole& role) {
    // There is no default case, so a compiler that checks enum switches can point out a role added
    // to the core. At run time such a role falls through to the assertion.
    switch (role) {
        case CoreApi::ChatMemberRole::Admin:
            return Chat::ContactRole::Admin;
        case CoreApi::ChatMemberRole::User:
            return Chat::ContactRole::User;
        case CoreApi::ChatMemberRole::Excluded:
            return Chat::ContactRole::Excluded;
        case CoreApi::ChatMemberRole::PendingUser:
            return Chat::ContactRole::PendingUser;
    }
    NUVARO_DCHECK(false, "Some new chat member role not handled in switch");
    return Chat::ContactRole::UnknownRole;
}
