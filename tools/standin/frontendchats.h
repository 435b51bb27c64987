#pragma once

// The chats the front-end stand-in keeps: one single chat per pair of accounts and group chats
// with members, administrators, invitations and mute. Answers the chat requests of a logged-in
// account. Every function may be called from any thread.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <mutex>
#include <optional>

namespace nuvaro {
namespace standin {

class StandinControl;

namespace chatresult {
// The stand-in's own refusals.
constexpr quint64 kNoSuchChat = 0x4000000B00000001ull;
constexpr quint64 kNotAMember = 0x4000000B00000002ull;
constexpr quint64 kNotAdmin = 0x4000000B00000003ull;
constexpr quint64 kNoSuchUser = 0x4000000B00000004ull;
constexpr quint64 kMalformed = 0x4000000B00000005ull;
}  // namespace chatresult

struct ChatMember {
    QByteArray description;
    bool admin = false;
    bool accepted = false;
    bool muted = false;
};

struct Chat {
    qint64 id = 0;
    bool single = false;
    qint64 propertiesBits = 0;
    QByteArray name;
    bool closed = false;
    QByteArrayList screenshotsBy;
    QMap<QByteArray, ChatMember> members;  // by login hash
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
    // command is not a chat request.
    std::optional<QPair<quint16, QByteArray>> answer(const QByteArray& loginHash, quint16 command,
                                                     const QByteArray& payload);

private:
    quint64 checkAdmin(const QByteArray& loginHash, qint64 chatId) const;

    StandinControl& control_;
    mutable std::mutex mutex_;
    qint64 nextId_ = 1001;
    QMap<qint64, Chat> chats_;
};

}  // namespace standin
}  // namespace nuvaro
