#pragma once

// The chats the front-end stand-in keeps: one single chat per pair of accounts and group chats
// with members, administrators, invitations and mute. Answers the chat requests of a logged-in
// account. Every function may be called from any thread.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace nuvaro {
namespace standin {

// Link previews.
struct LinkPreview;

class StandinControl;
class StateFile;

namespace chatresult {
// The stand-in's own refusals.
constexpr quint64 kNoSuchChat = 0x4000000B00000001ull;
constexpr quint64 kNotAMember = 0x4000000B00000002ull;
constexpr quint64 kNotAdmin = 0x4000000B00000003ull;
constexpr quint64 kNoSuchUser = 0x4000000B00000004ull;
constexpr quint64 kMalformed = 0x4000000B00000005ull;
// A link preview asked for a page that gives none.
constexpr quint64 kNoPreview = 0x4000002000000001ull;
// The service's own answer to a role change asked by a member who is not an administrator.
constexpr quint64 kInsufficientRights = 0x4000000200000029ull;
}  // namespace chatresult

struct ChatMember {
    QByteArray description;
    bool admin = false;
    bool accepted = false;
    bool muted = false;
    // Joined to look at the chat only, not yet a lasting member.
    bool temporary = false;
};

struct Chat {
    qint64 id = 0;
    bool single = false;
    qint64 propertiesBits = 0;
    QByteArray name;
    bool closed = false;
    QByteArrayList screenshotsBy;
    QMap<QByteArray, ChatMember> members;  // by login hash
    QByteArray bigAvatar;
    QByteArray smallAvatar;
    // The URL the chat was made for, and who referred to it.
    QByteArray parentUrl;
    QByteArray referrer;
    // Joining with key gives membership without an invitation; 0 while no link was made.
    qint64 joinKey = 0;
    QByteArray shortUrl;
    QDateTime created;
    // When the chat last changed, in milliseconds since the epoch.
    qint64 changedMs = 0;

    // One who joined only to look is not in the chat: his lists of chats leave it out.
    bool lastingMember(const QByteArray& loginHash) const {
        const auto it = members.constFind(loginHash);
        return it != members.constEnd() && !it->temporary;
    }
};

// What a test sets for a URL: the preview answered for it and its chat's comments.
struct UrlInfo {
    QByteArray preview;
    qint32 commentsCount = 0;
    QList<QPair<QByteArray, QByteArray>> lastComments;
    // Answered to "which URL" requests.
    qint32 type = 0;
    QByteArray title;
};

// The last message a chat carries in the newer modified-chats answer.
struct ChatLastMessage {
    qint64 messageId = 0;
    QByteArray data;
    QDateTime sent;
    bool encrypted = false;
    QByteArray senderHash;
    qint64 senderMessageId = 0;
    // The file list as that answer carries it: a count and that many file records.
    QByteArray files;
};

// Group changes.
// A change to a group that the service tells the members of by its service messages.
struct GroupChange {
    enum class Kind {
        Renamed,
        AvatarChanged,
        MemberAdded,
        MemberRemoved,
        MemberLeft,
        Closed,
        AdminAssigned,
        AdminUnassigned,
        InviteAccepted,
        Joined,
        DeletedForAll,
    };
    Kind kind = Kind::Renamed;
    // The group after the change; a deleted group as it was.
    Chat chat;
    // The account whose request made it.
    QByteArray initiator;
    // The service token of the session that asked for it; empty when not known.
    QByteArray initiatorToken;
    // The member it concerns: added, removed, left, given or denied the admin role, joined.
    QByteArray member;
    // The members before the change, sorted.
    QList<QByteArray> membersBefore;
    // A join to look at the chat only.
    bool temporary = false;
};
// End of group changes.

// An answer of the chats: one frame, or a payload sent in chunk frames under the opaque.
struct ChatReply {
    quint16 command = 0;
    quint64 opaque = 0;
    QByteArray payload;
    bool chunked = false;
};

class ChatService {
public:
    explicit ChatService(StandinControl& control) : control_(control) {}

    // A group chat made by creator, an accepted administrator; the others are invited.
    qint64 createGroupChat(const QByteArray& creator, const QByteArray& name,
                           const QList<QPair<QByteArray, QByteArray>>& members,
                           qint64 propertiesBits = 0);
    std::optional<Chat> chat(qint64 id) const;

    // The answer (command id and payload) to a chat request of the account, or nothing when the
    // command is not a chat request. senderToken: the service token of the asking session.
    std::optional<QPair<quint16, QByteArray>> answer(const QByteArray& loginHash, quint16 command,
                                                     const QByteArray& payload,
                                                     const QByteArray& senderToken = QByteArray());

    // Chat information, links, avatars, modified chats and certificates: the answer to a
    // request of the account, or nothing when the command is none of them.
    std::optional<ChatReply> answerInfo(const QByteArray& loginHash, quint16 command,
                                        const QByteArray& payload);
    // The answer to a request joined from its chunks (new group chat, create or join, avatar).
    std::optional<ChatReply> answerJoined(const QByteArray& loginHash, quint16 command,
                                          quint64 opaque, const QByteArray& joined);
    // Members of the chat other than loginHash; empty when the account is no member.
    QByteArrayList otherMembers(qint64 chatId, const QByteArray& loginHash) const;
    // The chat's messages from others past the account's read pointer (or the count a test
    // set), as the service counts them.
    qint64 unreadCount(const QByteArray& loginHash, qint64 chatId) const;
    // The answer refusing a chat request with code (a test's choice), or nothing when the
    // command is not a chat request; fields is the request after its opaque.
    std::optional<ChatReply> refusal(quint16 command, quint64 opaque, const QByteArray& fields,
                                     quint64 code) const;
    // Told each chat's members (login hashes, sorted) whenever they change, and of every chat at
    // once when set; a removed chat is told with none. Called on the caller's thread outside the
    // lock, before the request that changed them is answered; empty stops it.
    void setMembersListener(
        std::function<void(qint64 chatId, const QList<QByteArray>& members)> listener);
    // Told of each group a member's request made, with its creator, after its members were
    // announced; called on the caller's thread outside the lock. Empty stops it.
    void setGroupCreatedListener(
        std::function<void(const Chat& chat, const QByteArray& creator)> listener);
    // Group changes: told of each change a member's request made to a group, in order, after
    // the members were announced and before the request is answered; called on the caller's
    // thread outside the lock. Empty stops it.
    void setGroupChangeListener(std::function<void(const GroupChange& change)> listener);
    // Set by tests.
    void setUrlInfo(const QByteArray& url, const UrlInfo& info);
    // Link previews: the preview answered for the URL, signed with the content certificate's
    // key as the service signs it.
    void setLinkPreview(const QByteArray& url, const LinkPreview& preview);
    // Pages on 127.0.0.1 whose URL has no preview set get one read from their meta tags.
    void setPagePreviews(bool on);
    // The opaque and URL of a preview request to answer from the page itself, or nothing when
    // the request is another or answered from what was set.
    std::optional<QPair<quint64, QByteArray>> pagePreviewToFetch(quint16 command,
                                                                 const QByteArray& payload) const;
    // The answer once the page was read: its card, kept for later requests of the URL, or the
    // refusal that gives none.
    ChatReply pagePreviewAnswer(quint64 opaque, const QByteArray& url,
                                const std::optional<LinkPreview>& preview);
    // The chat's last message in the modified-chats answers; the chat changes at its send time.
    void setLastMessage(qint64 chatId, const ChatLastMessage& message);
    // One more: the older form carries them all, the newer one the last added.
    void addLastMessage(qint64 chatId, const ChatLastMessage& message);
    // An edit replaced the content of the chat's message: the answers carry it as it now is.
    void editLastMessage(qint64 chatId, qint64 messageId, const QByteArray& data, bool encrypted);
    // A link to join the chat with: the chat's parent URL and join key are made when missing.
    std::optional<QPair<QByteArray, qint64>> chatLink(qint64 chatId);

    // The sums the client compares: members XOR the first 8 bytes (little-endian) of each
    // member's login hash, avatar and name the CityHash64 of their bytes.
    static quint64 membersHash(const QList<QByteArray>& loginHashes);
    static quint64 bytesHash(const QByteArray& bytes);
    // XOR of the CityHash64 of each certificate.
    static quint64 certificatesHash(const QList<QByteArray>& certificates);

    // The chats outlive the program: what was saved under the file's name is read back now, and
    // every request that may change a chat saves them before it is answered.
    bool attachState(std::shared_ptr<StateFile> file);
    void persist();

private:
    // Tells the listener of the memberships that changed since it was last told; every
    // function that may change members holds one from before it takes the lock.
    struct MembersAnnouncer {
        ChatService& service;
        ~MembersAnnouncer() {
            service.persist();
            service.announceMemberChanges();
            service.announceGroupChanges();
        }
    };
    void announceMemberChanges();
    void announceGroupCreated(qint64 chatId, const QByteArray& creator);
    // Group changes: kept under the lock as requests make them, told once it is released.
    void noteChange(GroupChange::Kind kind, const Chat& chat, const QByteArray& initiator,
                    const QByteArray& member, const QList<QByteArray>& membersBefore,
                    bool temporary = false);
    void announceGroupChanges();

    std::optional<ChatReply> answerCertificates(const QByteArray& loginHash, quint16 command,
                                                quint64 opaque, const QByteArray& payload);
    // The chats' last messages as they change: the same steps run on the live state and on the
    // records read back after the snapshot.
    static void addLastMessageTo(QMap<qint64, Chat>& chats,
                                 QMap<qint64, QList<ChatLastMessage>>& lastMessages, qint64 chatId,
                                 const ChatLastMessage& message);
    // False when the chat has no last messages.
    static bool editLastMessageIn(QMap<qint64, QList<ChatLastMessage>>& lastMessages, qint64 chatId,
                                  qint64 messageId, const QByteArray& data, bool encrypted);
    static const QString& snapshotName();
    static QByteArray addedRecord(qint64 chatId, const ChatLastMessage& message);
    static QByteArray editedRecord(qint64 chatId, qint64 messageId, const QByteArray& data,
                                   bool encrypted);
    // Applies one record; false when it is damaged.
    static bool applyRecord(const QByteArray& record, QMap<qint64, Chat>& chats,
                            QMap<qint64, QList<ChatLastMessage>>& lastMessages);
    QByteArray modifiedChatsV6(const QByteArray& loginHash, const QDateTime& since) const;
    // unreadCount with the lock held.
    qint64 unreadCountLocked(const QByteArray& loginHash, qint64 chatId) const;
    QByteArray modifiedChatsV4(const QByteArray& loginHash, const QDateTime& since) const;
    std::optional<qint64> chatOfUrl(const QByteArray& url) const;
    quint64 checkAdmin(const QByteArray& loginHash, qint64 chatId) const;

    StandinControl& control_;
    mutable std::mutex mutex_;
    qint64 nextId_ = 1001;
    QMap<qint64, Chat> chats_;
    QMap<QByteArray, UrlInfo> urls_;
    bool pagePreviews_ = false;
    QMap<qint64, QList<ChatLastMessage>> lastMessages_;
    // Serialises the announcements, so that the listener hears them in order; taken before
    // mutex_, never while holding it.
    std::mutex announceMutex_;
    std::function<void(qint64, const QList<QByteArray>&)> membersListener_;
    std::function<void(const Chat&, const QByteArray&)> groupCreatedListener_;
    QMap<qint64, QList<QByteArray>> announcedMembers_;
    // Group changes.
    std::function<void(const GroupChange&)> groupChangeListener_;  // under announceMutex_
    QList<GroupChange> pendingChanges_;                              // under mutex_
    // The service token of the request being answered; under mutex_.
    QByteArray answeringToken_;
    // Taken before mutex_: snapshots reach the file in the order they were taken.
    std::mutex persistMutex_;
    std::shared_ptr<StateFile> stateFile_;
};

}  // namespace standin
}  // namespace nuvaro
