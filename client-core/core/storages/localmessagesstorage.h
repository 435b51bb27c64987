#pragma once

#include <QLoggingCategory>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <memory>

#include "localmessagesstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class CryptoContainerInterface;
class ErrorsReportsApiInterface;
class QSqlQuery;
class QSqlRecord;

Q_DECLARE_LOGGING_CATEGORY(lcLocalMessagesStorage)

// Tables Messages, MessageStatuses and MessagePreviews (versioned by the base), and the
// full-text table MessagesText, the table MessageResizes and the indexes, which createTables
// adds on every start. Local message ids start at a random multiple of 2^32 per installation.
// Lives on the core execution thread; its statement slots are not guarded, so callers stay on
// that thread.
//
// The operations are defined in further sources of this class (localmessagesstorage_*.cpp).
class LocalMessagesStorage : public LocalMessagesStorageInterface {
    Q_OBJECT
public:
    // container and errorsReportsApi may be empty.
    LocalMessagesStorage(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db,
                         const std::shared_ptr<CryptoContainerInterface>& container,
                         const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi);
    ~LocalMessagesStorage() override;

    bool createTables() override;
    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

    bool updateFileName(qint64 id, const QString& name) override;
    void beginProcessingMessagePack() override;
    void endProcessingMessagePack() override;

protected:
    // Its command lists manage the connection themselves (BEGIN, PRAGMA foreign_keys).
    bool migrateInTransaction() const override { return false; }

private:
    // One slot per kept statement; an operation owns one or two.
    enum class Statement : std::size_t {
        // Adding messages.
        InsertTextMessage,
        InsertContentMessage,
        SelectIdBySender,
        InsertMessageText,
        InsertResize,
        SelectSequence,
        UpdateSequence,
        InsertPreview,
        UpdatePreviewImage,
        UpdateServerMessageId,
        // Reading.
        GetChatMessage,
        GetChatMessageBySenderMessageId,
        GetChatMessageByServerMessageId,
        GetChatIncomingMessageAfterServerMessageId,
        GetChatFirstUnreadMessage,
        GetChatFirstUnreadMentionMessage,
        GetChatSendingMessages,
        GetChatCallServiceMessages,
        GetChatMessagesOlder,
        GetChatMessagesNewer,
        GetChatMessagesByOffset,
        GetIncomingMessageIdBefore,
        GetChatUnreadMessages,
        GetChatRemovedIncomingAfter,
        GetReplyIds,
        SearchChatMessages,
        ReadPointerSelect,
        ReadPointerInsert,
        ReadDateTimeSelect,
        ReadDateTimeInsert,
        GetMessageResizes,
        ReadStatus,
        // Updating and deleting.
        UpdateMime,
        UpdateDateTime,
        UpdateDestructionDateTime,
        UpdateFileSize,
        UpdateFileName,
        UpdateReplyToSenderMessageId,
        UpdateResize,
        UpdateDeliveryStatus,
        UpdateContentState,
        UpdateEdited,
        SelectLastEditTime,
        UpdateTextOfMessage,
        UpdateTextEntities,
        UpdateReplyOnAllMessages,
        DeleteResizes,
        GetMessageThumbnailId,
        GetChatThumbnailIds,
        DeleteMessage,
        DeleteMessageStatuses,
        DeleteReadStatus,
        DeleteChatMessageStatuses,
        DeleteChatMessages,
        GetMsgsIdsByFileName,
        GetChatMessagesWithMimeType,
        Count
    };

    // The slot's statement, prepared from sql on first use; nullptr (logged, lastError() set)
    // when it cannot be prepared.
    QSqlQuery* statement(Statement slot, const QString& sql);

    // Seeds the id sequence of Messages unless it has handed out more than one id.
    bool seedMessageIds();

    // Migration (localmessagesstorage_migration.cpp).
    bool runMigrationStep(int fromVersion, QSqlQuery& query);
    // Runs one statement of a step that fails the migration when it fails.
    bool runMigrationStatement(QSqlQuery& query, const QString& sql, bool logFailure);
    // A command list that rebuilds tables: all or nothing, foreign keys on afterwards.
    bool runCommandList(QSqlQuery& query, const QStringList& commands);
    bool jumpMessageIds();
    // The container's thumbnails that the rows of an executed query's single column show, each
    // released once: its row goes with its last user, unless a file of the container shows it.
    void releaseThumbnails(QSqlQuery& shown);
    void moveContentFilesToChatFolders();
    void removeLeftoverFiles(const QString& directory, const QString& prefix,
                             const QString& failureText, const QSet<QString>& referenced);

    std::shared_ptr<CryptoContainerInterface> container_;
    StatementSlots<Statement> statements_;
    std::shared_ptr<ErrorsReportsApiInterface> errorsReportsApi_;

    // Adding, reading, updating and deleting messages
public:
    bool addNewMessage(const _MessageData& data, qint64& id, bool useGivenId) override;
    bool addNewMessageWithPredefinedId(const _MessageData& data, qint64 id) override;
    bool addNewMessageWithContent(const _MessageData& data, const ContentFileInfo& content,
                                  qint64& id, qint64& thumbnailId, bool useGivenId) override;
    bool addNewMessageWithContentWithPredefinedId(const _MessageData& data,
                                                  const ContentFileInfo& content, qint64 id,
                                                  qint64& thumbnailId) override;
    bool deleteMessage(qint64 senderMessageId, QByteArray senderHash) override;
    bool deleteAllChatMessages(qint64 chatId) override;
    bool updateText(qint64 id, const QString& text, const QByteArray& textEntities,
                    bool mentioned) override;
    bool updateMime(qint64 id, const QByteArray& mime) override;
    bool updateDateTime(qint64 id, QDateTime dateTime) override;
    bool updateDestructionDateTime(qint64 id, QDateTime dateTime) override;
    bool updateDeliveryStatus(qint64 senderMessageId, QByteArray senderHash, QDateTime time,
                              CoreApi::MessageDeliveryStatus status) override;
    bool markDeliveryStatusUnread(qint64 senderMessageId, const QByteArray& senderHash,
                                  const QDateTime& time) override;
    bool updateReadStatusWithReadPtr(qint64 chatId, const QByteArray& readerHash,
                                     qint64 readPointer, QList<qint64>& ids,
                                     CoreApi::MessageType type) override;
    bool updateReadStatusWithDateTime(qint64 chatId, const QDateTime& upTo, QList<qint64>& ids,
                                      CoreApi::MessageType type) override;
    bool updateContentState(qint64 senderMessageId, QByteArray senderHash, QDateTime time,
                            CoreApi::MessageContentState state) override;
    bool updateEdited(qint64 senderMessageId, const QByteArray& senderHash, const QDateTime& time,
                      bool edited) override;
    QDateTime lastEditTime(qint64 senderMessageId, const QByteArray& senderHash) override;
    bool updateReplyToSenderMessageId(qint64 id, qint64 replyMessageId) override;
    bool updateReplyToSenderMessageIdOnAllMessagesWith(qint64 oldReplyId,
                                                       const QByteArray& oldReplySenderHash,
                                                       qint64 newReplyId) override;
    bool updateResizes(qint64 id, const QList<ResizeInfoInternal>& resizes) override;
    bool getChatMessages(qint64 chatId, QDateTime from, int count,
                         QList<std::shared_ptr<_Message>>& messages) override;
    bool getChatMessages(qint64 chatId, int offset, int count,
                         QList<std::shared_ptr<_Message>>& messages) override;
    bool getIncomingMessageIdBeforeThisMessageId(qint64 chatId, qint64& messageId) override;
    bool getChatSendingMessages(qint64 chatId, QList<std::shared_ptr<_Message>>& messages) override;
    bool getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                QList<std::shared_ptr<_Message>>& messages) override;
    bool getChatCallServiceMessages(qint64 chatId,
                                    QList<std::shared_ptr<_Message>>& messages) override;
    std::shared_ptr<_Message> getChatFirstUnreadMessage(qint64 chatId) override;
    std::shared_ptr<_Message> getChatFirstUnreadMentionMessage(qint64 chatId) override;
    bool getChatMessage(qint64 id, std::shared_ptr<_Message>& message) override;
    bool getChatMessageBySenderMessageId(qint64 senderMessageId, const QByteArray& senderHash,
                                         std::shared_ptr<_Message>& message) override;
    std::shared_ptr<_Message> getChatMessageByServerMessageId(qint64 chatId,
                                                              qint64 serverMessageId) override;
    std::shared_ptr<_Message> getChatIncomingMessageAfterServerMessageId(
        qint64 chatId, qint64 serverMessageId) override;
    bool updateFileSize(qint64 id, quint64 size) override;
    bool updateResize(qint64 id, qint8 resizeNumber, CoreApi::MessageResizeState state,
                      const QString& path) override;
    bool getChatUnreadMessages(qint64 chatId, QList<qint64>& ids) override;
    bool getChatRemovedIncomingAfterServerMessageId(qint64 chatId, qint64 serverMessageId,
                                                    QList<qint64>& ids) override;
    qint64 reserveNextMessageId() override;
    qint64 getLastMessageStatusTimestamp() override;
    bool GetMsgsIdsByFileName(const QString& fileName, QList<qint64>& ids) override;
    bool searchChatMessages(qint64 chatId, const QString& text, qint64 fromMessageId, qint64 limit,
                            QList<qint64>& ids) override;
    bool getChatMessagesWithMimeType(qint64 chatId, const QByteArray& mime, qint64 fromMessageId,
                                     qint64 limit, QList<qint64>& ids) override;
    bool addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& info) override;
    bool updateMessagePreviewImage(qint64 id, const QByteArray& fullImage) override;
    bool addServerMessageId(qint64 id, qint64 serverMessageId) override;
    void getMessageDownloadUrl(QString& url, qint64 id) override;
    void getReplyIds(qint64 replyId, QList<qint64>& ids) override;

    // Insert under a chosen id; with senderIdFlag the id is also the sender message id.
    bool addNewMessageWithId_(const _MessageData& data, qint64 id, bool senderIdFlag);
    bool addNewMessageWithContentWithId_(const _MessageData& data, const ContentFileInfo& content,
                                         qint64 id, bool senderIdFlag, qint64& thumbnailId);
    bool insertMessageText(qint64 id, const QString& text);
    // Adds the rows; the resize number is the position in the list.
    bool insertResizes(qint64 id, const QList<ResizeInfoInternal>& resizes);
    // The copies in state Available and those with a download address.
    bool getMessageResizes(qint64 messageId, QList<ResizeInfoInternal>& resizes);
    void fillMessage(const QSqlRecord& record, _Message& message);
    // Delivery status, content state and edit mark from the message's status rows.
    bool readStatus(_Message& message);

private:
    // The search request of the full-text table for the user's text: every word a quoted
    // term, so that nothing the user types acts as an operator, with е and ё alike. Empty when
    // no word is left.
    static QString buildSearchRequest(const QString& text);

    // Statements of the full-text rows that go with deleted messages.
    enum class TextStatement : std::size_t { DeleteMessageText, DeleteChatMessagesText, Count };
    QSqlQuery* statement(TextStatement slot, const QString& sql);

    // Which columns a message select leaves out.
    enum class MessageColumns { All, WithoutServerMessageId, WithoutEntitiesAndPush };
    static QString messageSelect(MessageColumns columns);

    bool insertMessage(const _MessageData& data, const ContentFileInfo* content, qint64 id,
                       bool senderIdFlag, qint64& thumbnailId, const char* operation);
    void reportSqlError(const _MessageData& data, const QString& errorText);
    bool insertStatus(Statement slot, qint64 senderMessageId, const QByteArray& senderHash,
                      const QDateTime& time, qint32 word);
    // The rows of an executed message select, each with its statuses read.
    void readMessages(QSqlQuery& query, QList<std::shared_ptr<_Message>>& messages);
    // The first row of an executed message select; null when none or its statuses fail.
    std::shared_ptr<_Message> readFirstMessage(QSqlQuery& query);
    bool readIntoCallerRecord(QSqlQuery* query, std::shared_ptr<_Message>& message);
    bool getChatMessagesImpl(Statement slot, const QString& sql, qint64 chatId, QDateTime from,
                             int count, QList<std::shared_ptr<_Message>>& messages);
    std::shared_ptr<_Message> getFirstUnread(Statement slot, bool mentionsOnly, qint64 chatId);
    bool updateReadStatus(Statement selectSlot, const QString& selectSql, Statement insertSlot,
                          const QString& insertSql, const char* operation, qint64 chatId,
                          const QString& limitName, qint64 limit, QList<qint64>& ids,
                          CoreApi::MessageType type);
    bool selectIds(QSqlQuery* query, QList<qint64>& ids);

    StatementSlots<TextStatement> textStatements_;
};
