#pragma once

#include <QSqlDatabase>
#include <QString>

#include "abstract_local_storage.h"
#include "core/models/types/message.h"

// The messages storage as the messages model sees it: messages, their status history, texts
// with their full-text index, link previews and resized images, in the encrypted database.
class LocalMessagesStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalMessagesStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}
    ~LocalMessagesStorageInterface() override = default;

public slots:
    // Path of the message's content file in the container.
    virtual bool updateFileName(qint64 id, const QString& name) = 0;

    // Everything any storage on the connection writes between the two is one transaction
    // (a batch of received messages). Called on the storage's thread.
    virtual void beginProcessingMessagePack() = 0;
    virtual void endProcessingMessagePack() = 0;

    // Adding, reading, updating and deleting messages
public:
    // A message as the messages model hands it in.
    struct _MessageData {
        qint64 chatId = 0;
        // The sender's local contact id.
        qint64 contactId = 0;
        QString text;
        // The JSON list of TextEntity.
        QByteArray textEntities;
        CoreApi::MessageType type = CoreApi::MessageType::Incoming;
        QDateTime dateTime;
        QDateTime destructionDateTime;
        quint64 storageFileId = 0;
        quint64 storageFileName = 0;
        quint64 encryptedFileSize = 0;
        quint64 storageDevId = 0;
        // 0: the message is new on this device and identifies itself by its local id.
        quint64 senderMessageId = 0;
        quint64 senderDevHash = 0;
        // Stored for content messages only.
        quint16 blocksCount = 0;
        QByteArray senderHash;
        QString storageAddr;
        quint64 attributes = 0;
        qint64 replyMessageId = 0;
        QByteArray replyMessageSenderHash;
        // Not stored; only for error reports.
        QByteArray receiverHash;
        qint64 chatIdOnServer = 0;
        qint64 serverMessageId = 0;
        // Stored for content messages only.
        QString downloadUrl;
        quint8 pushType = 0;
        // Stores pushType 2 whatever pushType holds.
        bool pushTypeOverride = false;
        bool mentioned = false;
    };

public slots:
    // With useGivenId the message is stored under id; otherwise under the next id of the
    // sequence, written to id on success.
    virtual bool addNewMessage(const _MessageData& data, qint64& id, bool useGivenId) = 0;
    // Under an id from reserveNextMessageId.
    virtual bool addNewMessageWithPredefinedId(const _MessageData& data, qint64 id) = 0;
    // thumbnailId receives the thumbnail's id when the message has one.
    virtual bool addNewMessageWithContent(const _MessageData& data, const ContentFileInfo& content,
                                          qint64& id, qint64& thumbnailId, bool useGivenId) = 0;
    virtual bool addNewMessageWithContentWithPredefinedId(const _MessageData& data,
                                                          const ContentFileInfo& content, qint64 id,
                                                          qint64& thumbnailId) = 0;
    virtual bool deleteMessage(qint64 senderMessageId, QByteArray senderHash) = 0;
    virtual bool deleteAllChatMessages(qint64 chatId) = 0;
    virtual bool updateText(qint64 id, const QString& text, const QByteArray& textEntities,
                            bool mentioned) = 0;
    virtual bool updateMime(qint64 id, const QByteArray& mime) = 0;
    virtual bool updateDateTime(qint64 id, QDateTime dateTime) = 0;
    virtual bool updateDestructionDateTime(qint64 id, QDateTime dateTime) = 0;
    virtual bool updateDeliveryStatus(qint64 senderMessageId, QByteArray senderHash, QDateTime time,
                                      CoreApi::MessageDeliveryStatus status) = 0;
    // The user's own marking as unread: the read row goes, so that the message reads back as
    // delivered, which a late delivery row could never do to a read message.
    virtual bool markDeliveryStatusUnread(qint64 senderMessageId, const QByteArray& senderHash,
                                          const QDateTime& time) = 0;
    // Mark the chat's messages of type (and its companion type) read up to a server message id
    // or a date; ids receives the local ids of the messages that changed.
    virtual bool updateReadStatusWithReadPtr(qint64 chatId, const QByteArray& readerHash,
                                             qint64 readPointer, QList<qint64>& ids,
                                             CoreApi::MessageType type) = 0;
    virtual bool updateReadStatusWithDateTime(qint64 chatId, const QDateTime& upTo,
                                              QList<qint64>& ids, CoreApi::MessageType type) = 0;
    virtual bool updateContentState(qint64 senderMessageId, QByteArray senderHash, QDateTime time,
                                    CoreApi::MessageContentState state) = 0;
    virtual bool updateEdited(qint64 senderMessageId, const QByteArray& senderHash,
                              const QDateTime& time, bool edited) = 0;
    // The time of the last edit stored for the message; invalid when it was never edited.
    virtual QDateTime lastEditTime(qint64 senderMessageId, const QByteArray& senderHash) = 0;
    virtual bool updateReplyToSenderMessageId(qint64 id, qint64 replyMessageId) = 0;
    virtual bool updateReplyToSenderMessageIdOnAllMessagesWith(qint64 oldReplyId,
                                                               const QByteArray& oldReplySenderHash,
                                                               qint64 newReplyId) = 0;
    virtual bool updateResizes(qint64 id, const QList<ResizeInfoInternal>& resizes) = 0;
    // count > 0: the count newest messages before from; otherwise the -count oldest after it.
    // Oldest first either way.
    virtual bool getChatMessages(qint64 chatId, QDateTime from, int count,
                                 QList<std::shared_ptr<_Message>>& messages) = 0;
    // The count messages from the offset-th newest backwards, oldest first.
    virtual bool getChatMessages(qint64 chatId, int offset, int count,
                                 QList<std::shared_ptr<_Message>>& messages) = 0;
    virtual bool getIncomingMessageIdBeforeThisMessageId(qint64 chatId, qint64& messageId) = 0;
    virtual bool getChatSendingMessages(qint64 chatId,
                                        QList<std::shared_ptr<_Message>>& messages) = 0;
    // The same, only among the given messages (a page): it reads those rows, not the whole chat.
    virtual bool getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                        QList<std::shared_ptr<_Message>>& messages) = 0;
    virtual bool getChatCallServiceMessages(qint64 chatId,
                                            QList<std::shared_ptr<_Message>>& messages) = 0;
    virtual std::shared_ptr<_Message> getChatFirstUnreadMessage(qint64 chatId) = 0;
    virtual std::shared_ptr<_Message> getChatFirstUnreadMentionMessage(qint64 chatId) = 0;
    // Fill the caller's record, which must exist.
    virtual bool getChatMessage(qint64 id, std::shared_ptr<_Message>& message) = 0;
    virtual bool getChatMessageBySenderMessageId(qint64 senderMessageId,
                                                 const QByteArray& senderHash,
                                                 std::shared_ptr<_Message>& message) = 0;
    virtual std::shared_ptr<_Message> getChatMessageByServerMessageId(qint64 chatId,
                                                                      qint64 serverMessageId) = 0;
    virtual std::shared_ptr<_Message> getChatIncomingMessageAfterServerMessageId(
        qint64 chatId, qint64 serverMessageId) = 0;
    virtual bool updateFileSize(qint64 id, quint64 size) = 0;
    virtual bool updateResize(qint64 id, qint8 resizeNumber, CoreApi::MessageResizeState state,
                              const QString& path) = 0;
    virtual bool getChatUnreadMessages(qint64 chatId, QList<qint64>& ids) = 0;
    // The chat's incoming messages removed here (hidden) whose server id lies above
    // serverMessageId.
    virtual bool getChatRemovedIncomingAfterServerMessageId(qint64 chatId, qint64 serverMessageId,
                                                            QList<qint64>& ids) = 0;
    // 0 when no id can be reserved.
    virtual qint64 reserveNextMessageId() = 0;
    // Milliseconds since the epoch of the newest status change; 0 when none.
    virtual qint64 getLastMessageStatusTimestamp() = 0;
    virtual bool GetMsgsIdsByFileName(const QString& fileName, QList<qint64>& ids) = 0;
    virtual bool searchChatMessages(qint64 chatId, const QString& text, qint64 fromMessageId,
                                    qint64 limit, QList<qint64>& ids) = 0;
    virtual bool getChatMessagesWithMimeType(qint64 chatId, const QByteArray& mime,
                                             qint64 fromMessageId, qint64 limit,
                                             QList<qint64>& ids) = 0;
    virtual bool addMessagePreview(qint64 id, const CoreApi::MessagePreviewInfo& info) = 0;
    virtual bool updateMessagePreviewImage(qint64 id, const QByteArray& fullImage) = 0;
    virtual bool addServerMessageId(qint64 id, qint64 serverMessageId) = 0;
    // url keeps its value when the message has none.
    virtual void getMessageDownloadUrl(QString& url, qint64 id) = 0;
    // Local ids of the messages replying to the given sender message id.
    virtual void getReplyIds(qint64 replyId, QList<qint64>& ids) = 0;
};
