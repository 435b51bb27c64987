/*
 * Keeps the chats in a map behind one mutex and answers the binary requests that read or change
 * them. A request enters through answer(), which checks the command, takes the lock, edits the
 * chat in place, notes what the group should hear and builds the reply. Saving and telling the
 * listeners happen only after the lock is released, from the destructor of a guard created before
 * the lock. Listeners run under a second mutex, always taken before the chats' own, so they hear
 * changes in order and may still read chats.
 */
#include "frontendchats.h"

#include <QDataStream>
#include <QScopeGuard>

#include "payloadwriter.h"
#include "standincontrol.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

using Payload = PayloadWriter;

namespace chatcmd {
// A request id must leave bit 0x8000 clear, because the answer sets it: 0x0B03 is answered as
// 0x8B03. The same ids stand as plain numbers in the switch of refusal(), so both places have to
// agree.
constexpr quint16 kDeleteGroupChatUser = 0x0B03;
constexpr quint16 kCloseGroupChat = 0x0B04;
constexpr quint16 kUpdateGroupChatMembers = 0x0B05;
constexpr quint16 kUnsubscribeGroupChat = 0x0B07;
constexpr quint16 kUpdateGroupName = 0x0B10;
constexpr quint16 kAcceptGroupChatInvite = 0x0B15;
constexpr quint16 kGetUserGroupChats = 0x0B16;
constexpr quint16 kSetGroupChatMute = 0x0B17;
constexpr quint16 kSetGroupChatAdmin = 0x0B18;
constexpr quint16 kAddNewGroupChatUserV2 = 0x0B1C;
constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kDeleteGroupChat = 0x0C0A;
constexpr quint16 kScreenshotTaken = 0x0C0C;
constexpr quint16 kDeleteChatForAll = 0x0861;
}  // namespace chatcmd

// The property bit of a single chat with oneself.
constexpr qint64 kWithOneselfBit = 0x400;

// Single chats start their message horizons here.
constexpr qint64 kFirstMessageHorizon = 1;

// Code 0 means success. The answer's command id is not part of these bytes; the caller pairs it
// with them.
QByteArray resultOnly(quint64 opaque, quint64 code) {
    Payload p;
    p << opaque << code;
    return p.bytes();
}

}  // namespace

// The creator becomes an accepted administrator, while the others start with accepted false until
// they accept the invitation. A hash listed twice gives one member, with the later description.
qint64 ChatService::createGroupChat(const QByteArray& creator, const QByteArray& name,
                                    const QList<QPair<QByteArray, QByteArray>>& members,
                                    qint64 propertiesBits) {
    // Declared before the lock, so destroyed after it: the chats are saved and announced once
    // mutex_ is free. In the other order the destructor would lock mutex_ a second time on this
    // thread and hang.
    MembersAnnouncer announcer{*this};
    std::lock_guard<std::mutex> lock(mutex_);
    Chat c;
    // Single and group chats draw from the same counter, so an id names one chat whatever its
    // kind.
    c.id = nextId_++;
    c.name = name;
    c.propertiesBits = propertiesBits;
    ChatMember owner;
    owner.admin = true;
    owner.accepted = true;
    c.members.insert(creator, owner);
    for (const auto& m : members) {
        // Inserting the creator again would replace the entry made above and take away the
        // administrator role.
        if (m.first == creator) continue;
        ChatMember member;
        member.description = m.second;
        c.members.insert(m.first, member);
    }
    c.created = QDateTime::currentDateTimeUtc();
    c.changedMs = QDateTime::currentMSecsSinceEpoch();
    chats_.insert(c.id, c);
    return c.id;
}

void ChatService::setMembersListener(
    std::function<void(qint64 chatId, const QList<QByteArray>& members)> listener) {
    {
        // This scope has to end before the announcement below, which locks announceMutex_ itself;
        // the mutex is not recursive.
        std::lock_guard<std::mutex> announcing(announceMutex_);
        membersListener_ = std::move(listener);
        // With nothing recorded as told, every chat counts as changed, so the new listener hears
        // of all of them at once.
        announcedMembers_.clear();
    }
    announceMemberChanges();
}

// Compares each chat's members with those last told and passes on the differences. Must be called
// without either mutex held. The listener runs with announceMutex_ held: it may call chat(), but
// must not set a listener or change chats from the same thread.
void ChatService::announceMemberChanges() {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    // Leaving announcedMembers_ behind is harmless here, since setting a listener clears it.
    if (!membersListener_) return;
    QList<QPair<qint64, QList<QByteArray>>> changes;
    {
        // Held only while the differences are collected, so a slow listener does not block
        // requests from reading chats.
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Chat& c : chats_) {
            QList<QByteArray> members = c.members.keys();  // sorted: a map's keys
            const auto told = announcedMembers_.constFind(c.id);
            // Only the hashes are compared. Going from A, B to A, B, C is told; a new
            // administrator or a mute among the same members is not.
            if (told != announcedMembers_.constEnd() && *told == members) continue;
            announcedMembers_.insert(c.id, members);
            changes.append({c.id, members});
        }
        // Chats told earlier but since erased are reported with an empty list and forgotten. The
        // iterator comes from erase(), as the erased one is no longer valid.
        for (auto it = announcedMembers_.begin(); it != announcedMembers_.end();) {
            if (chats_.contains(it.key())) {
                ++it;
            } else {
                changes.append({it.key(), {}});
                it = announcedMembers_.erase(it);
            }
        }
    }
    for (const auto& change : changes) membersListener_(change.first, change.second);
}

void ChatService::setGroupCreatedListener(
    std::function<void(const Chat& chat, const QByteArray& creator)> listener) {
    std::lock_guard<std::mutex> announcing(announceMutex_);
    groupCreatedListener_ = std::move(listener);
}

void ChatService::announceGroupCreated(qint64 chatId, const QByteArray& creator) {
    // The members first: whoever hears of the group may already use it.
    announceMemberChanges();
    // Taken only now because announceMemberChanges() locks and releases the same mutex.
    std::lock_guard<std::mutex> announcing(announceMutex_);
    if (!groupCreatedListener_) return;
    // chat() takes mutex_ inside announceMutex_, the permitted order. Another thread may have
    // deleted the group by now, in which case nobody is told.
    const std::optional<Chat> created = chat(chatId);
    if (created) groupCreatedListener_(*created, creator);
}

std::optional<Chat> ChatService::chat(qint64 id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = chats_.constFind(id);
    if (it == chats_.constEnd()) return std::nullopt;
    // A copy of its own: the service changes its members in place once it holds the only
    // reference again, which Qt's sharing check reads without ordering.
    Chat copy = *it;
    copy.members.detach();
    copy.screenshotsBy.detach();
    return copy;
}

// Returns 0 when the account may administer the group. Takes no lock, so the caller must hold
// mutex_. A single chat has no administrators and is refused like a missing one.
quint64 ChatService::checkAdmin(const QByteArray& loginHash, qint64 chatId) const {
    const auto it = chats_.constFind(chatId);
    if (it == chats_.constEnd() || it->single) return chatresult::kNoSuchChat;
    const auto m = it->members.constFind(loginHash);
    if (m == it->members.constEnd()) return chatresult::kNotAMember;
    return m->admin ? 0 : chatresult::kNotAdmin;
}

// Returns nothing, with no effect, for a command it does not handle. Commands with their own
// answer layout are finished in the first switch; the others share the chat lookup, the second
// switch and the closing steps.
std::optional<QPair<quint16, QByteArray>> ChatService::answer(const QByteArray& loginHash,
                                                              quint16 command,
                                                              const QByteArray& payload,
                                                              const QByteArray& senderToken) {
    using namespace chatcmd;
    const quint16 answerId = quint16(command | 0x8000);
    WireReader in(payload);
    const quint64 opaque = in.u64();
    const auto reply = [answerId](const QByteArray& bytes) {
        return std::optional<QPair<quint16, QByteArray>>({answerId, bytes});
    };
    // Must list every command that has a case below. One listed without a case would fall through
    // both switches and be answered with success.
    const bool known = command == kNewSingleChat || command == kUpdateGroupName ||
                       command == kAddNewGroupChatUserV2 || command == kDeleteGroupChatUser ||
                       command == kSetGroupChatAdmin || command == kUpdateGroupChatMembers ||
                       command == kSetGroupChatMute || command == kAcceptGroupChatInvite ||
                       command == kUnsubscribeGroupChat || command == kCloseGroupChat ||
                       command == kDeleteGroupChat || command == kDeleteChatForAll ||
                       command == kScreenshotTaken || command == kGetUserGroupChats;
    if (!known) return std::nullopt;
    // Without a readable opaque there is none to echo, so 0 stands in its place. This returns
    // before the guard exists, so nothing is saved or announced.
    if (!in.ok()) return reply(resultOnly(0, chatresult::kMalformed));

    // These locals are undone in reverse: the token is cleared while still locked, the lock is
    // released, then the chats are saved and the listeners told. The reply is already built but
    // reaches the caller only after that.
    MembersAnnouncer announcer{*this};
    std::lock_guard<std::mutex> lock(mutex_);
    answeringToken_ = senderToken;
    const auto answered = qScopeGuard([this] { answeringToken_.clear(); });
    switch (command) {
        // Asking again for the same pair returns the existing chat with its stored properties; the
        // new bits are not applied.
        case kNewSingleChat: {
            const QByteArray other = in.bytes();
            const qint64 bits = in.i64();
            Payload p;
            // A chat with oneself carries bit 10; any other single chat needs another account.
            const bool withOneself = other == loginHash;
            // The account is looked up with mutex_ held, so accountExists() must not call back
            // into this service.
            if (!in.ok() || (withOneself && (bits & kWithOneselfBit) == 0) ||
                !control_.accountExists(other)) {
                p << opaque << (in.ok() ? chatresult::kNoSuchUser : chatresult::kMalformed)
                  << qint64(0) << qint64(0) << QByteArray();
                return reply(p.bytes());
            }
            // With oneself, both contains() tests ask the same thing, so the member count of 1 or
            // 2 tells that chat from one with somebody else.
            for (const Chat& c : chats_) {
                if (c.single && c.members.contains(loginHash) && c.members.contains(other) &&
                    c.members.size() == (withOneself ? 1 : 2)) {
                    p << opaque << quint64(0) << c.id << kFirstMessageHorizon << QByteArray();
                    return reply(p.bytes());
                }
            }
            Chat c;
            c.id = nextId_++;
            c.single = true;
            c.propertiesBits = bits;
            ChatMember member;
            member.accepted = true;
            // For a chat with oneself both inserts hit the same key and leave one member.
            c.members.insert(loginHash, member);
            c.members.insert(other, member);
            c.created = QDateTime::currentDateTimeUtc();
            c.changedMs = QDateTime::currentMSecsSinceEpoch();
            chats_.insert(c.id, c);
            p << opaque << quint64(0) << c.id << kFirstMessageHorizon << QByteArray();
            return reply(p.bytes());
        }
        case kGetUserGroupChats: {
            QList<quint64> ids;
            for (const Chat& c : chats_) {
                // Someone invited who has not accepted yet still gets the group in the list.
                if (!c.single && !c.closed && c.lastingMember(loginHash)) ids << quint64(c.id);
            }
            Payload p;
            p << opaque << quint64(0) << ids;
            return reply(p.bytes());
        }
        case kAcceptGroupChatInvite: {
            const qint64 id = in.i64();
            Payload p;
            auto it = chats_.find(id);
            // The end test must come before the iterator is used. An unreadable request gets the
            // same refusal as an unknown chat.
            if (!in.ok() || it == chats_.end() || it->single || !it->members.contains(loginHash)) {
                p << opaque << qint64(0) << chatresult::kNoSuchChat;
            } else {
                ChatMember& member = it->members[loginHash];
                // The others hear of it once.
                if (!member.accepted) {
                    member.accepted = true;
                    noteChange(GroupChange::Kind::InviteAccepted, *it, loginHash, loginHash,
                               it->members.keys());
                }
                p << opaque << id << quint64(0);
            }
            return reply(p.bytes());
        }
        case kUpdateGroupChatMembers: {
            const qint64 id = in.i64();
            QList<QPair<QByteArray, QByteArray>> add;
            quint32 count = in.u32();
            // The count comes from the request; checking ok() on each round ends the loop when the
            // data runs out, however large the count is.
            for (quint32 i = 0; in.ok() && i < count; ++i) {
                const QByteArray hash = in.bytes();
                add.append({hash, in.bytes()});
            }
            QByteArrayList remove;
            count = in.u32();
            for (quint32 i = 0; in.ok() && i < count; ++i) remove << in.bytes();
            // Both lists are read in full before anything changes, so a malformed request leaves
            // the group untouched.
            quint64 code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
            if (code == 0) {
                Chat& c = chats_[id];
                const QList<QByteArray> before = c.members.keys();
                QByteArrayList added;
                QByteArrayList removed;
                for (const auto& m : add) {
                    // A present member is left alone, since a fresh entry would reset the role,
                    // acceptance and mute.
                    if (!c.members.contains(m.first)) {
                        ChatMember member;
                        member.description = m.second;
                        c.members.insert(m.first, member);
                        added << m.first;
                    }
                }
                // Removals follow additions, so a new hash in both lists is added, then removed,
                // and both changes are noted.
                for (const QByteArray& hash : remove) {
                    if (c.members.remove(hash) > 0) removed << hash;
                }
                c.changedMs = QDateTime::currentMSecsSinceEpoch();
                // Noted after both loops, so each change carries the group in its final state.
                for (const QByteArray& hash : added)
                    noteChange(GroupChange::Kind::MemberAdded, c, loginHash, hash, before);
                for (const QByteArray& hash : removed)
                    noteChange(GroupChange::Kind::MemberRemoved, c, loginHash, hash, before);
            }
            Payload p;
            p << opaque << qint64(0) << code;
            return reply(p.bytes());
        }
        default:
            break;
    }

    // The rest answer with the result code alone and name the chat first.
    const qint64 id = in.i64();
    if (!in.ok()) return reply(resultOnly(opaque, chatresult::kMalformed));
    auto it = chats_.find(id);
    if (it == chats_.end()) return reply(resultOnly(opaque, chatresult::kNoSuchChat));
    // A reference into chats_, valid until the chat is erased.
    Chat& c = *it;
    if (!c.members.contains(loginHash)) return reply(resultOnly(opaque, chatresult::kNotAMember));
    quint64 code = 0;
    // Group changes: what the others are told once the request succeeded.
    const QList<QByteArray> membersBefore = c.members.keys();
    // Stays empty when the request succeeds without altering anything the others should hear of,
    // such as adding a present member.
    std::optional<GroupChange::Kind> change;
    QByteArray concerned;
    switch (command) {
        case kUpdateGroupName: {
            const QByteArray name = in.bytes();
            code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
            if (code == 0) {
                c.name = name;
                change = GroupChange::Kind::Renamed;
            }
            break;
        }
        case kAddNewGroupChatUserV2: {
            const QByteArray user = in.bytes();
            const QByteArray description = in.bytes();
            code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
            // Rights are checked first, so a member who is no administrator does not learn whether
            // the account exists.
            if (code == 0 && !control_.accountExists(user)) code = chatresult::kNoSuchUser;
            if (code == 0 && !c.members.contains(user)) {
                ChatMember member;
                member.description = description;
                c.members.insert(user, member);
                change = GroupChange::Kind::MemberAdded;
                concerned = user;
            }
            break;
        }
        case kDeleteGroupChatUser: {
            const QByteArray user = in.bytes();
            code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
            if (code == 0) code = c.members.remove(user) > 0 ? 0 : chatresult::kNoSuchUser;
            if (code == 0) {
                change = GroupChange::Kind::MemberRemoved;
                concerned = user;
            }
            break;
        }
        case kSetGroupChatAdmin: {
            const QByteArray user = in.bytes();
            const bool set = in.u8() != 0;
            code = in.ok() ? checkAdmin(loginHash, id) : chatresult::kMalformed;
            if (code == chatresult::kNotAdmin) code = chatresult::kInsufficientRights;
            if (code == 0 && !c.members.contains(user)) code = chatresult::kNoSuchUser;
            // The lookup by key cannot create a member, because the line before has ruled out an
            // unknown user.
            if (code == 0 && c.members[user].admin != set) {
                c.members[user].admin = set;
                change = set ? GroupChange::Kind::AdminAssigned : GroupChange::Kind::AdminUnassigned;
                concerned = user;
            }
            break;
        }
        case kSetGroupChatMute: {
            const bool mute = in.u8() != 0;
            code = in.ok() ? 0 : chatresult::kMalformed;
            // Mute belongs to the asking member alone, so no group change is noted.
            if (code == 0) c.members[loginHash].muted = mute;
            break;
        }
        case kUnsubscribeGroupChat:
            if (c.single) {
                code = chatresult::kNoSuchChat;
            } else {
                c.members.remove(loginHash);
                change = GroupChange::Kind::MemberLeft;
                concerned = loginHash;
            }
            break;
        case kCloseGroupChat:
            code = checkAdmin(loginHash, id);
            if (code == 0) {
                // The members and the chat stay; the flag takes the group out of the group chat
                // list.
                c.closed = true;
                change = GroupChange::Kind::Closed;
            }
            break;
        case kDeleteGroupChat:
            // Deleted for this account only: to the others it left.
            c.members.remove(loginHash);
            if (!c.single) {
                change = GroupChange::Kind::MemberLeft;
                concerned = loginHash;
            }
            break;
        case kDeleteChatForAll:
            // Either person may delete a single chat for both; a group needs an administrator.
            code = c.single ? 0 : checkAdmin(loginHash, id);
            // The other person of a one-to-one chat loses it too, as a group's members do.
            if (code == 0)
                noteChange(GroupChange::Kind::DeletedForAll, c, loginHash, QByteArray(),
                           membersBefore);
            // Ends the life of c and it, so the change is noted before this and neither may be
            // used afterwards.
            if (code == 0) chats_.erase(it);
            break;
        case kScreenshotTaken: {
            const QByteArray user = in.bytes();
            code = in.ok() ? 0 : chatresult::kMalformed;
            if (code == 0) c.screenshotsBy << loginHash;
            break;
        }
        default:
            break;
    }
    // Looked up again because the chat may just have been erased; its deletion was noted already
    // and there is nothing left to stamp.
    const auto changed = chats_.find(id);
    if (code == 0 && changed != chats_.end()) {
        changed->changedMs = QDateTime::currentMSecsSinceEpoch();
        // Stamped first, so the noted copy has the new time. The members from before the request
        // still include anyone it removed.
        if (change) noteChange(*change, *changed, loginHash, concerned, membersBefore);
    }
    return reply(resultOnly(opaque, code));
}

}  // namespace standin
}  // namespace nuvaro
