#pragma once

#include <QCache>
#include <QHash>
#include <QSharedPointer>
#include <QVector>
#include <functional>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "entries/imagedata.h"
#include "entries/imessagerepository.h"

class Contact;
class MiniBubbleMessageEntry;

// The GUI side's door to the core's messages: builds message entries from the chats facade's
// getters, keeps them in a bounded cache, refreshes them from the facade's events and loads
// their details on demand. Facade reads run on the facade's thread; the caches, the entries and
// every signal belong to the GUI thread.
class MessageRepository : public IMessageRepository {
    Q_OBJECT
public:
    using Chats = CoreApi::ChatsGeneratedInterface;

    MessageRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent);
    ~MessageRepository() override;

    QSharedPointer<MessageEntry> findMessage(qint64 id) const override;
    void clearCache() override;
    const MessageProcessor* messageProcessor() const override { return &messageProcessor_; }
    void requestLoadEntry(qint64 id) override;
    qint64 requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                    const FetchMessagesDelegate& delegate) override;
    void requestMessage(
        qint64 messageId,
        const Delegate<qint64, const QSharedPointer<MessageEntry>&>& delegate) override;
    void requestMessagesSearch(qint64 chatId, const QString& text, qint64 fromMessageId,
                               qint64 limit, const SearchMessagesDelegate& delegate) override;
    void requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                  const SearchMessagesDelegate& delegate) override;
    void requestMessageThumbnailData(
        qint64 id, const Delegate<qint64, const QByteArray&>& delegate) const override;
    void requestAttachmentData(qint64 id,
                               const Delegate<const AttachmentData&>& delegate) const override;
    void requestNewDeviceInfo(qint64 id) override;
    void requestCommentsInfo(
        const QString& referenceUrl,
        const Delegate<const QString&, const CommentsInfo&>& delegate) override;
    void requestUpdateMessage(qint64 id) override;
    void addWaitForContactLoaded(qint64 contactId, qint64 messageId) override;

    // Reads everything about one message; on the facade's thread, or wherever the caller owns
    // the facade. Without a facade only the id is filled.
    static MessageEntry::GhostDataType fetchMessageGhostData_nonGUI(
        qint64 messageId, const std::shared_ptr<Chats>& chats);
    MessageEntry* createEntry(const MessageEntry::GhostDataType& data) const;
    // Takes ownership; replaces an entry cached under the same id.
    QSharedPointer<MessageEntry> addMessage(MessageEntry* entry);
    // Whether an entry is complete as built from its ghost record.
    bool checkIfLoaded(const MessageEntry* entry) const;

    void loadEntry(qint64 id);
    void requestImageResizes(qint64 id);
    void requestMiniBubbleUpdate(const QSharedPointer<MiniBubbleMessageEntry>& entry);
    // After keys were imported: the open chat's list loads again, and every chat's newest
    // message is asked for as on opening it.
    void reloadHistories();

public slots:
    void onMessageAdded_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageDeliveryStatusChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageContentStateChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageContentProgressChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessagesRemoved(qint64 chatId, QList<qint64> messagesIds);
    void onLastChatMessageChanged_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageEdited_nonGUI(qint64 chatId, qint64 messageId);
    void onMessageResizeStateChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void onMessageResizeProgressChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void onContactLoaded(QSharedPointer<Contact> contact);

    void onChatMessagesFromMessageResult_nonGUI(qint64 chatId, const FetchOptions& options,
                                                const CoreApi::MessagesIdsResultV2& result,
                                                const FetchMessagesDelegate& fetchDelegate,
                                                qint64 requestId);
    void onMessagesSearch_nonGUI(const CoreApi::IntResult& res, qint64 chatId, qint64 fromMsgId,
                                 qint64 limit, const QList<qint64>& foundMessages,
                                 const SearchMessagesDelegate& delegate);
    void onAttachmentsByType_nonGUI(const CoreApi::IntResult& res, qint64 chatId,
                                    qint64 fromMessageId, qint64 limit,
                                    const QList<qint64>& foundMessages,
                                    const SearchMessagesDelegate& delegate);

    void handleAttachmentDataResult(const AttachmentData& data);
    void handleNewDeviceInfoResult(qint64 id, const CoreApi::MessageNewDeviceInfo& info);
    void handleCaptchaDataResult(const ImageData& data);
    void requestVoiceDetails(const QSharedPointer<MessageEntry>& entry);
    void onMiniBubbleDataResult_GUI(const QString& shortUrl,
                                    CoreApi::MessageMiniBubbleInfoResult result,
                                    const QString& internalUrl, const QString& chatDisplayName,
                                    const QByteArray& avatar);

private:
    void makeConnections();
    std::shared_ptr<Chats> chats() const;
    // Runs read on the facade's thread, later; nothing without a facade.
    void onChatsThread(std::function<void(const std::shared_ptr<Chats>&)> read) const;
    // createEntry then addMessage.
    QSharedPointer<MessageEntry> build(const MessageEntry::GhostDataType& data);
    static void handleMiniBubbleData(MiniBubbleMessageEntry* entry, const MiniBubbleInfo& info);
    void logNoChats(const char* operation) const;

    std::weak_ptr<CoreApi::ApiGeneratedInterface> api_;
    MessageProcessor messageProcessor_;
    QHash<qint64, QVector<qint64>> contactWaits;
    // Lookups reorder it, hence mutable behind the const findMessage.
    mutable QCache<qint64, QSharedPointer<MessageEntry>> messagesCache;
    QCache<QString, MiniBubbleInfo> miniBubbleCache;
    QHash<QString, QVector<qint64>> pendingMiniBubbles;
    qint64 lastRequestId = 0;
};
