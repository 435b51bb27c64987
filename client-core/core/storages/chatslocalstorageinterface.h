#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/api/types/chatfirstmessagesinfo.h"
#include "core/models/types/chat.h"

// The chats storage as the chats and accounts models see it: the chats and the memberships of
// contacts in them, in the encrypted database.
class ChatsLocalStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    ChatsLocalStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~ChatsLocalStorageInterface() override = default;

signals:
    // Horizons applied by an import of keys and chat horizons, by local chat id.
    void callbackChatFirstMessagesUpdatedViaImport(QList<ChatFirstMessagesInfo> info);

    // Operations
public:
    // A new group chat.
    struct ChatInfo {
        CoreApi::ChatType type = CoreApi::ChatType::Group;
        qint64 idOnServer = 0;
        QString chatName;
        QByteArray chatAvatar;
        CoreApi::ChatTypeProperties properties;
        QString parentUrl;
        QString referrer;
        bool hidden = false;
        bool temporary = false;
    };

    // One membership to add; contactId is the id of the contact in Contacts.
    struct MemberInfo {
        qint64 contactId = 0;
        CoreApi::ChatMemberRole role = CoreApi::ChatMemberRole::User;
        QString description;
    };

    // All synchronous, on the core execution thread. A bool result says whether the statements
    // ran, also when no row matched.
public slots:
    // chatId, when not null, receives the new chat's id.
    virtual bool addNewGroupChat(const ChatInfo& info, qint64* chatId) = 0;
    // id normally comes from reserveNextChatId.
    virtual bool addNewGroupChatWithId(CoreApi::ChatType type, qint64 idOnServer,
                                       const QString& chatName, const QByteArray& chatAvatar,
                                       const CoreApi::ChatTypeProperties& properties,
                                       qint64 id) = 0;
    // The contact becomes the chat's one ordinary member; nothing stays when that fails.
    virtual bool addNewSingleChat(qint64 contactId, qint64& chatId) = 0;
    // Refused unless properties mark a single chat (flag 9).
    virtual bool addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                        const CoreApi::ChatTypeProperties& properties) = 0;
    // Takes the next id from the counter of Chats, so no later insert gets it.
    virtual bool reserveNextChatId(qint64& id) = 0;
    virtual bool deleteChat(qint64 chatId) = 0;
    virtual bool updateChatName(qint64 chatId, const QString& name) = 0;
    virtual bool updateChatSmallAvatar(qint64 chatId, const QByteArray& avatar) = 0;
    virtual bool updateChatBigAvatar(qint64 chatId, const QByteArray& avatar) = 0;
    virtual bool updateSenderDisplayName(qint64 chatId, const QString& name) = 0;
    virtual bool updateChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    virtual bool updateChatMuted(qint64 chatId, bool muted) = 0;
    virtual bool updateChatTemporary(qint64 chatId, bool temporary) = 0;
    virtual bool updateUnreadMessagesCount(qint64 chatId, int count) = 0;
    virtual bool updateUnreadMentionsCount(qint64 chatId, int count, QList<qint64> messageIds) = 0;
    virtual bool updateMissedCallsCount(qint64 chatId, int count) = 0;
    // All members or none.
    virtual bool addMembersToChat(qint64 chatId, const QList<MemberInfo>& members) = 0;
    // All or none.
    virtual bool removeMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) = 0;
    virtual bool removeAllMembersFromChat(qint64 chatId) = 0;
    virtual bool updateMemberRole(qint64 chatId, qint64 contactId,
                                  CoreApi::ChatMemberRole role) = 0;
    virtual bool updateMemberDescription(qint64 chatId, qint64 contactId,
                                         const QString& description) = 0;
    // Keeps the admins.
    virtual bool removeNotAdminMembersFromChat(qint64 chatId) = 0;
    // Appends every chat. purge first deletes the chats without members that are not hidden,
    // and every temporary chat.
    virtual bool getChatsList(QList<_Chat>& chats, bool purge) = 0;
    // The chats that have messages, the one with the newest message first.
    virtual bool getChatsIdsOrdered(QList<qint64>& ids) = 0;
    virtual bool getChatCachedCertificates(qint64 chatId,
                                           QList<QPair<quint32, QByteArray>>& certificates) = 0;
    virtual bool updateChatCachedCertificates(
        qint64 chatId, const QList<QPair<quint32, QByteArray>>& certificates) = 0;
    // The stored time only moves forward.
    virtual bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) = 0;
    // Every chat's stored time later than the given one is set back to it.
    virtual bool setChatsModifiedTimestampsBackTo(const QDateTime& time) = 0;
    // In UTC; the epoch when no chat has one.
    virtual QDateTime getMaxChatsModifiedTimestamp() = 0;
    virtual void setChatFirstMessages(qint64 chatId, qint64 firstMessageId,
                                      const QString& firstServiceMessageId) = 0;
    // (first message id, first service message id); (0, empty) for an unknown chat.
    virtual QPair<qint64, QString> getChatFirstMessages(qint64 chatId) = 0;
    // One horizon per chat, by server chat id.
    virtual QList<ChatFirstMessagesInfo> getChatsFirstMessages() = 0;
    // Horizons by server chat id; a chat's horizon only moves back. Reports the horizons it
    // applied through callbackChatFirstMessagesUpdatedViaImport.
    virtual void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& horizons) = 0;
    virtual void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) = 0;
    // Empty for an unknown chat.
    virtual QString getChatLastServiceMessageId(qint64 chatId) = 0;
    virtual bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) = 0;
    virtual bool updateChatIdOnServer(qint64 chatId, qint64 idOnServer) = 0;
};
