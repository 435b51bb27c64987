#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include "repositories/draft.h"
#include "repositories/iloadable.h"

// One chat as the screens see it. The chat repository makes it as a ghost that knows its id,
// the mapper fills it from the core's record, and the repository announces every change with
// signals of its own; the setters only store. The private chat and the device-bot chat show the
// application's own name and picture. GUI thread only; shared as QSharedPointer<Chat>.
class Chat : public ILoadableObject {
    Q_GADGET
public:
    // The core's chat type values.
    enum class Type : int {
        UnknownChat = -1,
        SingleChat = 0,
        GroupChat = 1,
        Private = 2,
        Channel = 3,
    };
    Q_ENUM(Type)

    enum class ContactRole : int {
        UnknownRole = 0,
        Admin = 1,
        User = 2,
        Excluded = 3,
        PendingUser = 4,
    };
    Q_ENUM(ContactRole)

    struct Member {
        qint64 contactId = 0;
        ContactRole role = ContactRole::UnknownRole;
        // Empty when the core could not read the member.
        QString comment;

        bool operator==(const Member& other) const {
            return contactId == other.contactId && role == other.role && comment == other.comment;
        }
        bool operator!=(const Member& other) const { return !(*this == other); }
    };

    explicit Chat(qint64 id);
    ~Chat() override;

    // The translated name of the user's own chat; the chat filter matches it under this name.
    static QString privateMessagesChatName();

    Type getType() const { return type_; }
    int getTypeInt() const { return int(type_); }
    void setType(Type type) { type_ = type; }
    bool getEncrypted() const { return encrypted_; }
    void setEncrypted(bool encrypted) { encrypted_ = encrypted; }
    bool isFreeToJoin() const { return freeToJoin_; }
    void setFreeToJoin(bool freeToJoin) { freeToJoin_ = freeToJoin; }
    bool joined() const { return joined_; }
    void setJoined(bool joined) { joined_ = joined; }
    // The built-in name for the private and the device-bot chat, else the stored one.
    QString getName() const;
    void setName(const QString& name) { name_ = name; }
    QUrl getAvatarUrl() const;
    void setAvatarUrl(const QUrl& url) { avatarUrl_ = url; }
    int getUnreadMessageCount() const { return unreadMessageCount_; }
    void setUnreadMessageCount(int count) { unreadMessageCount_ = count; }
    int getUnreadMentionCount() const { return unreadMentionCount_; }
    void setUnreadMentionCount(int count) { unreadMentionCount_ = count; }
    bool getMuted() const { return muted_; }
    void setMuted(bool muted) { muted_ = muted; }
    QDateTime getCreationDateTime() const { return creationDateTime_; }
    void setCreationDateTime(const QDateTime& dateTime) { creationDateTime_ = dateTime; }
    const QList<Member>& getMembers() const { return members_; }
    void setMembers(const QList<Member>& members);
    Draft getDraft() const { return draft_; }
    void setDraft(const Draft& draft) { draft_ = draft; }

    // The chat keeps no activity text.
    QString getActivities() const { return QString(); }
    void setActivities(const QString&) {}

    int membersCount() const { return members_.size(); }
    // The first member of the id; a member of id 0 and UnknownRole when there is none.
    Member findMemberById(qint64 contactId) const;
    bool isContactAdmin(qint64 contactId) const;
    bool isClosedForContact(qint64 contactId) const;
    // A channel without end-to-end encryption.
    bool isBroadcast() const;
    // The open discussion of a page: not a channel, not encrypted, free to join.
    bool isCommentChat() const;
    bool isDeviceBotChat() const;
    // Only the device-bot chat refuses messages here; the presenters add their own rules.
    bool canSendMessage() const;

private:
    Type type_ = Type::UnknownChat;
    bool encrypted_ = false;
    bool freeToJoin_ = false;
    bool joined_ = false;
    QString name_;
    QUrl avatarUrl_;
    int unreadMessageCount_ = 0;
    int unreadMentionCount_ = 0;
    bool muted_ = false;
    QDateTime creationDateTime_;
    QList<Member> members_;
    Draft draft_;
};

Q_DECLARE_METATYPE(QSharedPointer<Chat>)
Q_DECLARE_METATYPE(Chat::Member)
