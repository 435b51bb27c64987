#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

#include "core/models/types/chat.h"

// What the messages model reads and counts about chats; implemented by the chats model and held
// by its users through a LazyPtr, since the chats model may be created after them. Every
// operation is synchronous and runs on the core execution thread. Chat ids are local ids unless
// the name says server.
class ChatInfoInterface {
public:
    using ChatFirstMessagesInfoInt = ::ChatFirstMessagesInfoInt;

    virtual ~ChatInfoInterface() = default;

    // Type 2, or a single chat whose only member is the user; false for an unknown chat.
    virtual bool isChatPrivate(qint64 chatId) = 0;
    virtual bool isChatSingle(qint64 chatId) = 0;
    virtual bool isChatHidden(qint64 chatId) = 0;
    // A group or channel sent in plain form.
    virtual bool isChatUnencrypted(qint64 chatId) = 0;
    virtual bool isUnencryptedChannelFreeToJoin(qint64 chatId) = 0;
    // A chat that exists only on this device.
    virtual bool isChatLocal(qint64 chatId) {
        Q_UNUSED(chatId);
        return false;
    }
    // The user was removed from the group or left it while keeping it: the service no longer
    // gives this account the chat's history, so what the store holds is all there is.
    virtual bool isExcludedFromChat(qint64 chatId) {
        Q_UNUSED(chatId);
        return false;
    }
    // Whether the hash is the contact of this device's device-bot chat.
    virtual bool isDeviceBot(const QByteArray& hash) {
        Q_UNUSED(hash);
        return false;
    }
    // The local id of the chat with that server id; 0 when unknown.
    virtual qint64 getGroupChatId(qint64 chatIdOnServer) = 0;
    // 0 when unknown or not on the server yet.
    virtual qint64 getChatIdOnServer(qint64 chatId) = 0;
    // The single chat with the contact holding the hash; opens one (and sets created) when none
    // exists yet.
    virtual qint64 getSingleChatId(const QByteArray& hash, bool& created) = 0;
    // 0 when there is none.
    virtual qint64 getSingleChatIdIfExists(const QByteArray& hash) = 0;
    virtual QList<QByteArray> getMembersHashes(qint64 chatId) = 0;
    virtual QString getSenderDisplayName(qint64 chatId) = 0;
    virtual QString getChatName(qint64 chatId) = 0;
    virtual QList<QPair<quint32, QByteArray>> getKnownCertificates(qint64 chatId) = 0;
    virtual void updateKnownCertificates(qint64 chatId,
                                         const QList<QPair<quint32, QByteArray>>& certificates) = 0;
    // The stored time only moves forward.
    virtual void setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) = 0;
    // Sets every chat's stored time later than the given one back to it.
    virtual void setChatsModifiedTimestampsBackTo(const QDateTime& time) = 0;
    // Stored also for a chat that is not loaded.
    virtual void setChatFirstMessages(const ChatFirstMessagesInfoInt& info) = 0;
    // {0, 0, empty} for an unknown chat.
    virtual ChatFirstMessagesInfoInt getChatFirstMessages(qint64 chatId) = 0;
    virtual void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) = 0;
    virtual QString getChatLastServiceMessageId(qint64 chatId) = 0;
    virtual QDateTime getMaxChatsModifiedTimestamp() = 0;
    // True only when the pointer moved forward.
    virtual bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) = 0;
    // 0 for an unknown chat.
    virtual qint64 getChatLastReadMessage(qint64 chatId) = 0;
    // mentions -1 leaves the mention state alone; 0 messages clears the mentions as well.
    virtual bool setChatUnreadMessages(qint64 chatId, int messages, int mentions,
                                       const QList<qint64>& mentionIds) = 0;
    virtual bool changeChatUnreadMessages(qint64 chatId, int deltaMessages, int deltaMentions) = 0;
    // The server's count just set covers the chat's messages up to that server message id: they
    // add nothing when they arrive later. Only ever raised.
    virtual void setChatUnreadCountedUpTo(qint64 chatId, qint64 serverMessageId) = 0;
    // 0 for an unknown chat or none set.
    virtual qint64 getChatUnreadCountedUpTo(qint64 chatId) = 0;
    virtual bool changeChatUnreadMentions(qint64 chatId, int delta) = 0;
    // 0 when there is no unread mention.
    virtual qint64 getChatFirstUnreadMentionServerMessageId(qint64 chatId) = 0;
    virtual bool addMentionedMessageToUnreadList(qint64 chatId, qint64 serverMessageId) = 0;
    virtual bool removeMentionedMessageFromUnreadList(qint64 chatId, qint64 serverMessageId) = 0;

    // Receiving.
    // Gives a chat that has no server id yet the one a received message names; false when the
    // chat is unknown, already has one, or another chat holds that id.
    virtual bool updateChatIdOnServer(qint64 chatId, qint64 chatIdOnServer) {
        Q_UNUSED(chatId);
        Q_UNUSED(chatIdOnServer);
        return false;
    }
};
