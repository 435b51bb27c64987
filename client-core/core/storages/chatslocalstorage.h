#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <cstddef>
#include <memory>

#include "chatslocalstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcChatsLocalStorage)

// Tables Chats and ChatUsers. The id counter of Chats never hands out 1: createTables seeds it.
// Lives on the core execution thread; its kept statements are not guarded, so callers stay on
// that thread.
//
// The operations are defined in further sources of this class (chatslocalstorage_*.cpp).
class ChatsLocalStorage : public ChatsLocalStorageInterface {
    Q_OBJECT
public:
    ChatsLocalStorage(std::shared_ptr<CoreThread> thread, QSqlDatabase db);
    ~ChatsLocalStorage() override;

    bool createTables() override;
    bool migrate(int from) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

private:
    // One slot per operation that keeps its statement (updateChatMuted keeps two).
    enum class Statement : std::size_t {
        AddNewGroupChat,
        AddNewGroupChatWithId,
        AddNewSingleChat,
        AddNewSingleChatWithId,
        ReserveNextChatIdSelect,
        ReserveNextChatIdUpdate,
        DeleteChat,
        UpdateChatName,
        UpdateChatSmallAvatar,
        UpdateChatBigAvatar,
        UpdateSenderDisplayName,
        UpdateChatDraftV2,
        SetChatMuted,
        ClearChatMuted,
        UpdateChatTemporary,
        UpdateUnreadMessagesCount,
        UpdateUnreadMentionsCount,
        UpdateMissedCallsCount,
        AddMember,
        RemoveMember,
        RemoveAllMembersFromChat,
        UpdateMemberRole,
        UpdateMemberDescription,
        RemoveNotAdminMembersFromChat,
        PurgeChats,
        SelectChats,
        SelectChatCreationTime,
        SelectMembers,
        GetChatsIdsOrdered,
        GetChatCachedCertificates,
        UpdateChatCachedCertificates,
        SetChatLastReadMessage,
        UpdateChatIdOnServer,
        Count
    };

    // The slot's statement, prepared from sql on first use; nullptr (logged, lastError() set)
    // when it cannot be prepared.
    QSqlQuery* statement(Statement slot, const QString& sql);

    // Makes the first id handed out by AUTOINCREMENT 2.
    bool seedChatIds();

    StatementSlots<Statement> statements_;

    // Operations (chatslocalstorage_ops.cpp)
public:
    bool addNewGroupChat(const ChatInfo& info, qint64* chatId) override;
    bool addNewGroupChatWithId(CoreApi::ChatType type, qint64 idOnServer, const QString& chatName,
                               const QByteArray& chatAvatar,
                               const CoreApi::ChatTypeProperties& properties, qint64 id) override;
    bool addNewSingleChat(qint64 contactId, qint64& chatId) override;
    bool addNewSingleChatWithId(qint64 id, qint64 idOnServer, qint64 contactId,
                                const CoreApi::ChatTypeProperties& properties) override;
    bool reserveNextChatId(qint64& id) override;
    bool deleteChat(qint64 chatId) override;
    bool updateChatName(qint64 chatId, const QString& name) override;
    bool updateChatSmallAvatar(qint64 chatId, const QByteArray& avatar) override;
    bool updateChatBigAvatar(qint64 chatId, const QByteArray& avatar) override;
    bool updateSenderDisplayName(qint64 chatId, const QString& name) override;
    bool updateChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) override;
    bool updateChatMuted(qint64 chatId, bool muted) override;
    bool updateChatTemporary(qint64 chatId, bool temporary) override;
    bool updateUnreadMessagesCount(qint64 chatId, int count) override;
    bool updateUnreadMentionsCount(qint64 chatId, int count, QList<qint64> messageIds) override;
    bool updateMissedCallsCount(qint64 chatId, int count) override;
    bool addMembersToChat(qint64 chatId, const QList<MemberInfo>& members) override;
    bool removeMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) override;
    bool removeAllMembersFromChat(qint64 chatId) override;
    bool updateMemberRole(qint64 chatId, qint64 contactId, CoreApi::ChatMemberRole role) override;
    bool updateMemberDescription(qint64 chatId, qint64 contactId,
                                 const QString& description) override;
    bool removeNotAdminMembersFromChat(qint64 chatId) override;
    bool getChatsList(QList<_Chat>& chats, bool purge) override;
    bool getChatsIdsOrdered(QList<qint64>& ids) override;
    bool getChatCachedCertificates(qint64 chatId,
                                   QList<QPair<quint32, QByteArray>>& certificates) override;
    bool updateChatCachedCertificates(
        qint64 chatId, const QList<QPair<quint32, QByteArray>>& certificates) override;
    bool setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) override;
    bool setChatsModifiedTimestampsBackTo(const QDateTime& time) override;
    QDateTime getMaxChatsModifiedTimestamp() override;
    void setChatFirstMessages(qint64 chatId, qint64 firstMessageId,
                              const QString& firstServiceMessageId) override;
    QPair<qint64, QString> getChatFirstMessages(qint64 chatId) override;
    QList<ChatFirstMessagesInfo> getChatsFirstMessages() override;
    void updateChatsFirstMessages(const QList<ChatFirstMessagesInfo>& horizons) override;
    void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override;
    QString getChatLastServiceMessageId(qint64 chatId) override;
    bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) override;
    bool updateChatIdOnServer(qint64 chatId, qint64 idOnServer) override;

    // Adds the members inside the caller's transaction; stops at the first that fails.
    bool addMembersToChatNoTransaction(qint64 chatId, const QList<MemberInfo>& members);
    // Sets the entries of the chat's members; entries of other contacts stay.
    bool getMembersList(qint64 chatId, QHash<qint64, CoreApi::ChatMemberInfo>& members);

private:
    // Binds the values to the slot's statement, executes it and finishes it.
    bool execKept(Statement slot, const QString& sql, const QVector<Binding>& values);
};
