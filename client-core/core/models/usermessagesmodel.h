#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

// Receiving.
#include <QMultiHash>
#include <QMutex>

#include "core/api/messages/chatchangesinfo.h"
#include "core/api/messages/downloadedmessage.h"
#include "core/api/messages/messagesendreceiverapiinterface.h"
#include "core/storages/localmessagesstorageinterface.h"

#include "core/models/chatinfointerface.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/models/types/messagestatusv2.h"
#include "core/network/readpointerdata.h"
#include "core/network/deletedmessage.h"
#include "core/utils/lazyptr.h"

class ContactIdHashConverterInterface;
class CoreThread;
class CryptoContainerInterface;
class LocalMessagesStorageInterface;
class PushMessagesStorageInterface;
class QLoggingCategory;
// Receiving.
class QTimer;
// Service messages.
class UserMessagesModelServiceMessageHelper;
// Link previews.
typedef struct x509_st X509;

namespace CoreApi {
class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class PlatformInterface;
class StateDispatcherInterface;
namespace ApiV2 {
class MessageSendReceiverApiInterface;
}
}  // namespace CoreApi

// Sending.
namespace CoreApi {
namespace ApiV2 {
struct MessageDestinationInfo;
struct MessageUploadAttributes;
}  // namespace ApiV2
}  // namespace CoreApi

const QLoggingCategory& lcUserMessagesModel();

// The chat messages of the signed-in account: a bounded cache over the messages storage with
// two indexes (local id and sender key), and each chat's newest message. Runs on
// CoreExecutionThread; nothing here is locked.
class UserMessagesModel : public UserMessagesModelInterface {
    Q_OBJECT
public:
    using MessagePtr = std::shared_ptr<_Message>;
    // (sender hash, sender message id): the id of a message on the wire.
    using SenderKey = QPair<QByteArray, qint64>;

    static constexpr int kCacheCapacity = 1000;

    UserMessagesModel(const std::shared_ptr<CoreThread>& thread,
                      const std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface>& api,
                      const std::shared_ptr<LocalMessagesStorageInterface>& storage,
                      const std::shared_ptr<PushMessagesStorageInterface>& pushStorage,
                      const std::shared_ptr<ContactIdHashConverterInterface>& converter,
                      std::shared_ptr<CryptoContainerInterface> container,
                      const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
                      const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                      const LazyPtr<ChatInfoInterface>& chatInfo,
                      const std::shared_ptr<CoreApi::PlatformInterface>& platform);
    ~UserMessagesModel() override;

    MessagesResult getMessageType(qint64 messageId, CoreApi::MessageType& value) override;
    MessagesResult getMessageText(qint64 messageId, QString& value) override;
    MessagesResult getMessageTextEntities(qint64 messageId, QByteArray& value) override;
    MessagesResult getMessageDateTime(qint64 messageId, QDateTime& value) override;
    MessagesResult getMessageDestructionDateTime(qint64 messageId, QDateTime& value) override;
    MessagesResult getMessageContentFileName(qint64 messageId, QString& value) override;
    MessagesResult getMessageContentFileSize(qint64 messageId, quint64& value) override;
    MessagesResult getMessageMimeType(qint64 messageId, QByteArray& value) override;
    MessagesResult getMessageFileProgress(qint64 messageId, qint32& value) override;
    MessagesResult getMessageChatId(qint64 messageId, qint64& value) override;
    MessagesResult getMessageContactId(qint64 messageId, qint64& value) override;
    MessagesResult getMessageDeliveryStatus(qint64 messageId,
                                            CoreApi::MessageDeliveryStatus& value) override;
    MessagesResult getMessageContentState(qint64 messageId,
                                          CoreApi::MessageContentState& value) override;
    MessagesResult getMessageEditedFlag(qint64 messageId, bool& value) override;
    MessagesResult getMessageEditedDateTime(qint64 messageId, QDateTime& value) override;
    MessagesResult getMessageForwardedFlag(qint64 messageId, bool& value) override;
    MessagesResult getMessageReplyId(qint64 messageId, qint64& value) override;
    MessagesResult getContactMessageContactId(qint64 messageId, qint64& value) override;
    MessagesResult getMessageThumbnail(qint64 messageId, QByteArray& value) override;
    MessagesResult getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info,
                                  QByteArray& mimeType) override;
    MessagesResult getImageMessageResizes(qint64 messageId,
                                          QList<CoreApi::ResizeInfo>& resizes) override;
    MessagesResult getMessagePreviewInfo(qint64 messageId,
                                         CoreApi::MessagePreviewInfo& info) override;
    MessagesResult getMessagePreviewImage(qint64 messageId, QByteArray& image,
                                          QString& url) override;
    MessagesResult getMessageSenderId(qint64 messageId, qint64& value) override;
    MessagesResult getMessageSenderHash(qint64 messageId, QByteArray& value) override;
    MessagesResult getMessageMentionedFlag(qint64 messageId, bool& value) override;
    MessagesResult getMessageServerId(qint64 messageId, qint64& value) override;
    MessagesResult getMessageNewDeviceInfo(qint64 messageId,
                                           CoreApi::MessageNewDeviceInfo& info) override;

    void clearChatMessages(qint64 chatId, bool notify) override;
    void removeChatMessages(qint64 chatId, QList<qint64> ids) override;
    void markMessagesRemoved(qint64 chatId, QList<qint64> ids) override;

    bool getLastMessageId(qint64 chatId, qint64& messageId) override;
    bool getIncomingMessageIdBeforeThisMessageId(qint64& messageId) override;
    bool searchChatMessages(qint64 chatId, QString text, qint64 fromMessageId, qint64 limit,
                            QList<qint64>& ids) override;
    bool getChatMessagesWithMimeType(qint64 chatId, QByteArray mimeType, qint64 fromMessageId,
                                     qint64 limit, QList<qint64>& ids) override;
    void removeChatMesagesFromCache(qint64 chatId, qint64 unused) override;

    // Statuses.
    MessagesResult setMessageReadStatus(qint64 messageId, bool read) override;
    bool readChatUnreadMessages(qint64 chatId) override;

    // Puts a message into the cache (at most one other leaves it) and keeps the chat's newest
    // message. Every message read, received, sent or made here goes through it.
    void appendMessage(const MessagePtr& message);
    // Sending messages read from storage, through their cached records, failed ones left out.
    void takeSending(const QList<MessagePtr>& sending, QList<qint64>& ids);
    void removeMessage(qint64 messageId);
    // From the cache, else from the storage; empty when unknown.
    MessagePtr getMessageById(qint64 messageId);
    MessagePtr getMessageBySenderMessageId(const QByteArray& senderHash, qint64 senderMessageId);
    // The message a reply quotes, when it is known, in the reply's own chat and not removed here.
    MessagePtr quotedMessageOf(const _Message& reply);
    // hideIncoming: incoming messages stay stored and cached, hidden, instead of being deleted.
    void removeChatMessagesInternal(qint64 chatId, const QList<qint64>& ids, bool hideIncoming);
    // The local clock corrected by the server's time delta.
    QDateTime currentServerDateTime();
    // The MIME type the model reports for a message.
    static QByteArray getMimeTypeByMessage(const MessagePtr& message);

    // Statuses.
    static constexpr int kPendingStatusesCapacity = 1000;
    // Read is final here; a refused storage write leaves the cache and the signals alone.
    void setDeliveryStatus(const MessagePtr& message, CoreApi::MessageDeliveryStatus status);
    // Downloading lives in the cache only; a message without content stays without.
    void setContentState(const MessagePtr& message, CoreApi::MessageContentState state);
    // Statuses of other devices and peers; those of unknown messages are parked.
    void onMessageStatusesReceivedNotify(const QList<_MessageStatusV2>& statuses);
    void updateStatusesByReadPointerData(const ReadPointerData& pointer);
    // advanced (optional): whether the user's own read pointer of the chat moved forward.
    void updateStatusesByReadPointerDataInternal(const ReadPointerData& pointer, bool* advanced);
    // Tells the messages replying to the message that its content changed.
    void informReplyMessages(qint64 chatId, qint64 messageId);
    // Replies to deleted messages become replies to a deleted message (-1); the commit result.
    bool checkMessagesWasReplied(const QSet<SenderKey>& deleted);
    // Takes (and removes) the parked statuses of a message, in table order.
    QList<_MessageStatusV2> takePendingStatuses(const SenderKey& key);
    // A read pointer that arrived before the message's server id: the incoming table for
    // MessageType 0, the outgoing one otherwise, looked up by the chat's server id; applied again
    // when its lastReadMessageId >= message->serverMessageId.
    void reapplyReadPointer(const MessagePtr& message);
    int pendingStatusesCount() const { return pendingStatuses_.size(); }

    bool isOnline() const { return online_; }
    // The chat's newest message as the cache has seen it; 0 when none is recorded.
    qint64 recordedLastMessageId(qint64 chatId) const;
    bool isCached(qint64 messageId) const { return cache_.contains(messageId); }
    bool isIndexedBySender(const QByteArray& senderHash, qint64 senderMessageId) const {
        return bySender_.contains(SenderKey(senderHash, senderMessageId));
    }

    // Receiving.
    // Parts of a message's data after the text: reply, resize descriptor and entities.
    struct MessageDataSections {
        // The text bytes, a cut-off UTF-8 sequence at their end dropped.
        QByteArray text;
        qint64 replyMessageId = 0;
        QByteArray replyMessageSenderHash;
        QString displayName;
        QList<ResizeInfoInternal> resizes;
        QByteArray textEntities;
        bool hasEntities = false;
        // A section of an unknown tag stopped the reading; what came before it stays.
        bool unknownTag = false;
        // The bytes ended inside a section.
        bool truncated = false;
    };
    // files: download URL and size per resize, in resize order.
    static void readMessageData(const QByteArray& data, const QList<DownloadFileInfo>& files,
                                MessageDataSections& out);
    static void fixUtf8String(QByteArray& bytes);
    // Milliseconds below 4070908800000 (2099), microseconds from there on.
    static QDateTime messageTime(quint64 downloadKey);
    // An incoming message at or below this device's own read pointer of its chat.
    bool coveredByOwnReadPointer(const MessagePtr& message);
    static constexpr int kPackLimit = 100;
    static constexpr int kPackTimeoutMs = 3000;

    bool isPackProcessing() override;
    void processPushMessages() override;
    void onMessageReceivedNotify(qulonglong fileNumber,
                                 const CoreApi::ApiV2::DownloadedMessage& message, bool haveMore);
    void onLastMessageReceivedNotify(qulonglong fileNumber,
                                     const CoreApi::ApiV2::DownloadedMessage& message);
    void onChatMessageEdited(const std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>& message);
    void onErrorOccurred(CoreApi::ApiV2::MessageSendReceiverApiInterface::OperationType opcode,
                         qulonglong senderMessageId,
                         CoreApi::ApiV2::MessageSendReceiverApiInterface::Result errcode,
                         const QByteArray& senderHash);
    // A voice message deleted or removed for everyone by its sender before its content came:
    // false when none waits.
    bool dropPendingVoiceMessage(const QByteArray& senderHash, qint64 senderMessageId);
    static constexpr int kDeletedKeysCapacity = 1000;
    void rememberDeleted(const QByteArray& senderHash, qint64 senderMessageId);
    // A delivery of a message deleted in this run: dropped, with the content it brought.
    bool dropDeletedDelivery(const CoreApi::ApiV2::DownloadedMessage& message);
    void onSingleChatMessageDeletedInternal(const QByteArray& fromUserHash,
                                            qlonglong senderMessageId);
    void onGroupChatMessageDeletedInternal(qlonglong chatIdOnServer, const QByteArray& fromUserHash,
                                           qlonglong senderMessageId);
    void processPack(bool last);
    void processMessage(qulonglong fileNumber, const CoreApi::ApiV2::DownloadedMessage& message,
                        bool inPack);
    // False when the storage refused the message.
    bool chatMessageReceived(const CoreApi::ApiV2::DownloadedMessage& message, bool notify,
                             bool* added);
    // Hands a service message to the service-message helper; notify: announce its local line.
    void processServiceMessage(const CoreApi::ApiV2::DownloadedMessage& message, bool inPack,
                               bool notify);
    void processMessageData(const CoreApi::ApiV2::DownloadedMessage& message,
                            LocalMessagesStorageInterface::_MessageData& data,
                            ContentFileInfo& info);
    // The messages parked for a group chat not known yet, in arrival order; the flag tells
    // whether they came through the receive queue (true) or as a chat's last message (false).
    QList<QPair<CoreApi::ApiV2::DownloadedMessage, bool>> takeUnknownGroupMessages(
        qint64 chatIdOnServer);
    int unknownGroupMessagesCount(qint64 chatIdOnServer) const {
        return unknownGroupMessages_.count(chatIdOnServer);
    }
    int packSize() const { return packList_.size(); }
    QTimer* packTimer() const { return packTimer_; }
    bool hasPendingVoiceMessage(qint64 senderMessageId) const {
        return pendingVoiceMessages_.contains(senderMessageId);
    }
    // Content.
    MessagesResult sendChatMessageWithContent(qint64 chatId, const QString& text,
                                              ContentFileInfo info, qint64 forwardedFromId,
                                              qint64 replyToId) override;
    MessagesResult sendChatImageMessage(qint64 chatId, const QString& text,
                                        const QString& fileName,
                                        QList<CoreApi::ResizeInfoForSend> resizes,
                                        qint64 forwardedFromId, qint64 replyToId) override;
    void getNeededImageResizes(qint64 chatId, ContentImageInfo info,
                               QList<CoreApi::ResizeInfoForSend>& resizes) override;
    MessagesResult forwardMessage(qint64 messageId, qint64 toChatId) override;
    MessagesResult forwardFile(const QString& path, qint64 chatId) override;
    void startContentUploading(qint64 messageId) override;
    void stopContentUploading(qint64 messageId) override;
    void startContentDownloading(qint64 messageId, int resizeNumber) override;
    MessagesResult startResizeDownloading(qint64 messageId, int resizeNumber) override;
    void stopContentDownloading(qint64 messageId) override;
    void stopFilesTransfer(const MessagePtr& message);
    // Links the file and the resizes into the chat's directory and rewrites their paths.
    bool makeHardLinks(qint64 chatId, ContentFileInfo& info);
    // The files of a message that is gone or hidden: its file, unless another message still
    // names it, and its resized copies that are here, in the container; the blocks the transfer
    // layer keeps for its downloads. Forwarded copies are links of their own and stay.
    void removeContentFiles(const _Message& message);
    // An edit that came after a later change of the message (or after its removal) and must not
    // undo it.
    bool isStaleEdit(const _Message& message, const CoreApi::ApiV2::DownloadedMessage& edit,
                     const QByteArray& mime);
    // What the transfer layer knows a received message's content by.
    CoreApi::ApiV2::MessageMetaInfo downloadMetaOf(const _Message& message);
    struct ResizesData {
        QByteArray descriptor;
        QStringList paths;
        qint64 totalSize = 0;
    };
    ResizesData getResizesData(const ContentFileInfo& info);
    // 0 every resize is here, 1 waiting for a download (maybe just started), 2 one failed.
    int checkResizesDownloaded(const MessagePtr& message);
    void onDownloaderProgressChanged(qulonglong msgId, uchar percents, QByteArray senderHash,
                                     signed char resizeNumber);
    void onFileRemoved(QString dir, QString fileName);

    // Sending.
    // One message to send.
    struct MessageDataInternal {
        QString text;
        QByteArray textEntities;
        QString mimeType;
        // Bit 0: forwarded.
        quint64 attributes = 0;
        // Local id of the replied message; 0 for none.
        qint64 replyToMessageId = 0;
        // The message being forwarded; empty otherwise.
        MessagePtr sourceMessage;
        bool linkPreview = false;
    };
    MessagesResult sendChatMessage(qint64 chatId, const QString& text, const QString& mimeType,
                                   const CoreApi::SendOptions& options,
                                   qint64* messageId = nullptr) override;
    MessagesResult sendChatMessageInternal(qint64 chatId, const MessageDataInternal& data,
                                           qint64* messageId = nullptr);
    // The plain payload of a message: the UTF-8 text, a zero byte, then the tagged sections.
    // mentions receives the hashes of the mentioned contacts.
    QByteArray makeMessageData(const QString& text, const QByteArray& replySenderHash,
                               qint64 replySenderMessageId, const QByteArray& textEntities,
                               const QByteArray& extraBlock, QList<QByteArray>* mentions = nullptr);
    MessagesResult editMessage(qint64 messageId, const QString& text,
                               const QByteArray& textEntities) override;
    // Updates the message in place; an empty MIME type stands for a text message.
    bool editMessageInternal(const MessagePtr& message, const QString& text,
                             const QByteArray& textEntities, const QByteArray& mimeType);
    void sendGroupServiceMessage(qint64 chatIdOnServer, const QByteArray& data,
                                 const QByteArray& mimeType);
    void sendSingleServiceMessage(const QByteArray& receiverHash, const QByteArray& data,
                                  const QByteArray& mimeType);
    void sendGroupChatMuted(qint64 chatIdOnServer, bool muted) override;
    void requestChatSendingMessages(qint64 chatId) override;
    void getChatSendingMessages(qint64 chatId, QList<qint64>& ids) override;
    void getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                QList<qint64>& ids) override;
    // Service messages that must not wake the receivers.
    static bool isNoPush(const QByteArray& mimeType);
    // Written by the user, on this device or another of the account.
    static bool isOwnMessage(const _Message& message);
    bool looksLikeMinibubble(const MessagePtr& message) const;
    void onUploadingComplete(qulonglong senderMessageId, const QDateTime& created);
    void onUploaderProgressChanged(qulonglong senderMessageId, uchar percents);
    void onServerMessageIdRecieved(qlonglong messageId, qlonglong serverMessageId);
    void onMyProfileUpdated();

    // Local service messages.
    qint64 sendVoiceCallService(qint64 chatId, QString text, bool flag) override;
    qint64 sendConferenceCallStarted(qint64 chatId) override;
    void groupChatCreated(qint64 chatIdOnServer, bool unused) override;
    qint64 addChatServiceMessage(UserMessagesModelInterface::SeviceMessageData data) override;
    void onGetServiceMessagesResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        const QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>>& messages);
    void onCallbackChatsWithUnreadServiceMessageForDeviceResult(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        const QList<qint64>& chatIds);
    void onModifiedChatsInfo(
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        const QList<CoreApi::ApiV2::ChatChangesInfo>& chats);
    void processModifiedChatInfo(const CoreApi::ApiV2::ChatChangesInfo& info, qint64 chatId);
    // The chat's newest message, of the changes up to time, was not stored.
    void holdChatChangesBefore(qint64 chatId, const QDateTime& time);
    // How far the chats' changes up to changed count as taken.
    QDateTime chatChangesTakenUpTo(const QDateTime& changed) const;
    bool hasChatChanges(qint64 chatIdOnServer) const {
        return chatChanges_.contains(chatIdOnServer);
    }

    // History paging.
    static constexpr int kRetryGetMessagesMs = 10000;
    void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 messageId,
                                          int offset, int count,
                                          MessagesIdsDelegate delegate) override;
    void requestChatMessagesFromLastV2(qint64 requestId, qint64 chatId, int position, int count,
                                       MessagesIdsDelegate delegate) override;
    void requestChatMessagesFromFirstUnread(qint64 requestId, qint64 chatId, int offset, int count,
                                            MessagesIdsDelegate delegate) override;
    void requestChatMessagesFromFirstUnreadMention(qint64 requestId, qint64 chatId, int offset,
                                                   int count,
                                                   MessagesIdsDelegate delegate) override;
    void cancelChatMessagesRequest(qint64 requestId) override;
    void cancelAllChatMessagesRequests() override;
    void setMessagesCacheMode(bool enabled) override;
    void setRetryGetMessagesOnNetworkError(bool enabled) override;
    int getRetryGetMessagesTimerValue() override;
    QList<qint64> getChatMessages(qint64 chatId, int position, int count) override;
    QList<qint64> getChatMessagesFromMessage(qint64 chatId, qint64 messageId, int offset,
                                             int count, int& anchorIndex) override;
    void requestChatFirstUnreadMessage(qint64 chatId) override;
    void requestChatFirstUnreadMessageV2(qint64 chatId, FirstUnreadDelegate delegate) override;
    qint64 getChatFirstUnreadMessage(qint64 chatId) override;
    // Local windows; one message more than asked is read on each side to set the flags.
    void requestChatMessagesFromMessageV3internal(qint64 chatId, qint64 messageId, int offset,
                                                  int count, QList<qint64>& ids,
                                                  int& anchorIndex, bool* haveMoreEarlier,
                                                  bool* haveMoreLater);
    void requestChatMessagesFromLastInternal(qint64 chatId, int position, int count,
                                             QList<qint64>& ids, bool* haveMoreEarlier);
    void onChatMessagesServiceUnreachable(qulonglong opaqueData);
    void onCallbackGetChatMessagesResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::ChatMessagesApiResult result,
        QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>> messages);
    bool messagesCacheMode() const { return messagesCacheMode_; }
    QTimer* retryGetMessagesTimer() const { return retryTimer_; }
    bool isHistoryRequestPending(qint64 requestId) const {
        return historyRequests_.contains(requestId);
    }
    int pendingFirstUnreadRequestsCount() const { return firstUnreadRequests_.size(); }

    // Link previews.
    // The first web address in the lower-cased text; empty when none.
    static QString getFirstUrl(const QString& text);
    // The lower-cased text is one web address.
    static bool isOnlyUrl(const QString& text);
    // A preview is shown when its signature verified and its link is still in the message's
    // text: an edit may take the link out, and a sender may attach another page's preview.
    static bool isPreviewShown(const _Message& message);
    // Checks the signature with the content certificate and stores the preview either way;
    // whether it was stored. Only a verified preview is shown.
    bool processPreview(const MessagePtr& message, const QByteArray& data);
    // Over SHA-256 with the content certificate's key; false without a certificate.
    bool verifySign(const QByteArray& data, const QByteArray& signature);
    bool hasContentCertificate() const { return bool(contentCertificate_); }
    void onContentCertReceived(const QByteArray& cert);
    void onPreviewForUrlResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::PreviewForUrlResult result,
        const QByteArray& previewData);
    void onIVResult(qulonglong opaqueData,
                    CoreApi::ApiV2::MessageSendReceiverApiInterface::IVResult result,
                    const CoreApi::IVUrlInfo& info);
    void onMiniBubbleInfoResult(
        qulonglong opaqueData,
        CoreApi::ApiV2::MessageSendReceiverApiInterface::MiniBubbleResult result,
        const QString& joinUrl, const QString& title, const QByteArray& avavtar);
    MessagesResult setMessagePreviewImage(qint64 messageId, QByteArray image) override;
    quint64 requestUrlIV(QString url) override;
    quint64 requestUrlIV(QByteArray url, QByteArray normalizedUrl) override;
    quint64 requestMessageIV(qint64 messageId) override;
    void requestMessageMiniBubbleInfo(qint64 messageId, MiniBubbleDelegate delegate) override;
    int pendingIVRequestsCount() const { return ivRequests_.size(); }
    int pendingMiniBubbleRequestsCount() const { return miniBubbleRequests_.size(); }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    void onStateChanged(const std::shared_ptr<CoreApi::CoreStateGeneratedInterface>& state);
    void forgetLastMessage(qint64 chatId);
    // Before a chat's messages go: moves its horizon and read pointer past the newest one the
    // service numbered, among the kClearedHistoryScan newest.
    void keepClearedHistoryAway(qint64 chatId);
    static constexpr int kClearedHistoryScan = 100;
    // A message of the service before the chat's horizon: not this device's to show.
    bool belowHorizon(qint64 chatId, qint64 serverMessageId);
    // Receiving.
    void connectReceiving();
    void clearReceiving();
    // A single chat when the server chat id is 0, names a known single chat, or names no known
    // chat and the message lists receivers (group messages list none).
    bool isSingleChatMessage(const CoreApi::ApiV2::DownloadedMessage& message);
    // The local chat of a message; 0 when there is none (group unknown, single chat not opened).
    qint64 chatIdOfMessage(const CoreApi::ApiV2::DownloadedMessage& message, bool own);
    void processFullContent(const MessagePtr& stored,
                            const CoreApi::ApiV2::DownloadedMessage& message);
    void labelContentFile(const MessagePtr& stored, const QString& fileName, quint64 size);
    void onChatMessageDeleted(const QByteArray& fromUserHash, qlonglong senderMessageId,
                              const char* warning);
    // Content.
    void connectContent();
    void sendContent(const MessagePtr& message, const ContentFileInfo& info,
                     const QByteArray& extraBlock, bool forwarded);
    bool sendForwardedImage(const MessagePtr& message, const MessagePtr& source);
    void failForwardedImage(const MessagePtr& message);
    // Local service messages.
    void connectLocalServiceMessages();

    // Sending.
    // The cached form of an own message just stored from row under id.
    static MessagePtr outgoingMessage(qint64 id, qint64 chatId,
                                      const LocalMessagesStorageInterface::_MessageData& row);
    void connectSending();
    // What every send to the chat carries: type, sender name, server id, kind, encryption.
    CoreApi::ApiV2::MessageUploadAttributes chatUpload(qint64 chatId, const QByteArray& mimeType);
    // The receivers of any message to a one-to-one chat: the other member alone, whatever the
    // members' order (the own devices get their copy through the own certificates); those of a
    // private chat as its members are.
    QList<QByteArray> singleChatReceivers(qint64 chatId) const;
    // The upload of a stored content message, its data ending in extraBlock; destination gets
    // the sender and, outside groups, the members.
    CoreApi::ApiV2::MessageUploadAttributes contentUpload(
        const MessagePtr& message, const QByteArray& extraBlock,
        CoreApi::ApiV2::MessageDestinationInfo& destination);
    // A service message from the own hash under a reserved id; no row is stored.
    void sendService(CoreApi::ApiV2::MessageUploadAttributes& attributes,
                     CoreApi::ApiV2::MessageDestinationInfo& destination);

    // Statuses.
    void connectStatuses();
    void clearStatuses();
    void announceDeliveryStatus(const MessagePtr& message);
    MessagePtr previousMessageWithServerId(const MessagePtr& message);
    void applyOwnReadPointer(const MessagePtr& message, ReadPointerData::PointerType type);

    std::shared_ptr<CoreApi::ApiV2::MessageSendReceiverApiInterface> api_;
    std::shared_ptr<LocalMessagesStorageInterface> storage_;
    std::shared_ptr<PushMessagesStorageInterface> pushStorage_;
    std::shared_ptr<ContactIdHashConverterInterface> converter_;
    std::shared_ptr<CryptoContainerInterface> container_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    LazyPtr<ChatInfoInterface> chatInfo_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;

    int cacheCapacity_ = 0;
    QHash<qint64, MessagePtr> cache_;
    QHash<SenderKey, MessagePtr> bySender_;
    // Insertion order, the eviction order; may hold ids no longer cached.
    QList<qint64> cacheOrder_;
    // Chat id -> (message id, date-time) of the chat's newest message seen by the cache.
    QHash<qint64, QPair<qint64, QDateTime>> lastMessages_;
    // Message id -> chat id, for the ids in lastMessages_.
    QHash<qint64, qint64> lastMessageChats_;

    bool online_ = false;
    bool messagesCacheMode_ = false;

    // Receiving.
    QList<CoreApi::ApiV2::DownloadedMessage> packList_;
    QTimer* packTimer_ = nullptr;
    bool packProcessing_ = false;
    QMutex packMutex_;
    QHash<qint64, CoreApi::ApiV2::DownloadedMessage> pendingVoiceMessages_;
    // Messages deleted in this run, oldest first: a download finishing just before its stop
    // took effect would otherwise store one again as a new message.
    QSet<SenderKey> deletedKeys_;
    QList<SenderKey> deletedOrder_;
    QMultiHash<qint64, QPair<CoreApi::ApiV2::DownloadedMessage, bool>> unknownGroupMessages_;

    // Statuses.
    // Statuses that came before their message, in the order they were parked.
    QList<_MessageStatusV2> pendingStatuses_;
    // Newest own (incoming) and peer (outgoing) read pointer per chat id on server.
    QHash<qint64, ReadPointerData> incomingReadPointers_;
    QHash<qint64, ReadPointerData> outgoingReadPointers_;

    // Content.
    // Forwarded images waiting for their source's resizes: new message id -> connection.
    QHash<qint64, QMetaObject::Connection> forwardWaits_;

    // Local service messages.
    // The latest change record of each group chat not known here, by chat id on server.
    QHash<qint64, CoreApi::ApiV2::ChatChangesInfo> chatChanges_;
    // Chats whose newest message the storage refused, by local id: the changes are taken only up
    // to just before it.
    QHash<qint64, QDateTime> heldChatChanges_;

    // Service messages.
public:
    UserMessagesModelServiceMessageHelper* serviceMessageHelper() const {
        return serviceMessageHelper_.get();
    }
    // The account model's own device hash, the converter's when no account model is given.
    quint64 ownDeviceHash();

private:
    std::unique_ptr<UserMessagesModelServiceMessageHelper> serviceMessageHelper_;

    // History paging.
    using HistoryRequest =
        QPair<MessagesIdsDelegate, std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams>>;
    void connectHistory();
    void clearHistory();
    bool isCoreOnline();
    // A chat whose windows the store answers whatever it holds: one that exists only here, or
    // one the service no longer pages for this account.
    bool answersFromStore(qint64 chatId);
    // A request whose local window is already cut; registered under its id and handed over.
    void sendHistoryRequest(MessagesIdsDelegate delegate,
                            std::shared_ptr<CoreApi::ApiV2::GetChatMessagesRequestParams> params,
                            const CoreApi::MessagesIdsResultV2& local);
    // Common server request of the two first-unread windows. The window kept for an answer
    // without the service is cut around the stored message localAnchor, or from the newest
    // message when it is null.
    void requestWindowFromServer(qint64 requestId, qint64 chatId, qint64 fromMessageId,
                                 int offset, int count, MessagesIdsDelegate delegate,
                                 const char* caller, const MessagePtr& localAnchor);
    MessagesIdsDelegate ignoringDelegate();
    // The anchor of a first-unread window: the oldest message from others at or after the
    // server id, among those the answer brought; own messages are never unread.
    MessagePtr firstIncomingFrom(
        qint64 chatId, qint64 fromServerId,
        const QList<std::shared_ptr<CoreApi::ApiV2::DownloadedMessage>>& messages);
    QHash<qint64, HistoryRequest> historyRequests_;
    QHash<quint64, QPair<FirstUnreadDelegate, qint64>> firstUnreadRequests_;
    // Stores a message of a history page, counting it unread when it is new and not yet read.
    bool storePagedMessage(const CoreApi::ApiV2::DownloadedMessage& message);
    // The highest server id below arrived among the chat's stored messages; 0 when none has one.
    qint64 newestServerMessageBefore(qint64 chatId, qint64 arrived);
    // Messages that came while this device was away, before the chat's last one that the
    // chat changes brought: asked for from the server and announced as live ones are.
    void requestMissedMessages(qint64 chatId, qint64 chatIdOnServer, qint64 fromServerId,
                               int count);
    // What is left of a gap after the page asked for: a gap longer than a page is asked for
    // page by page.
    struct MissedMessagesRest {
        qint64 chatId = 0;
        qint64 chatIdOnServer = 0;
        qint64 fromServerId = 0;
        int count = 0;
    };
    QHash<quint64, MissedMessagesRest> missedMessagesRequests_;
    // Server ids of the messages the storage refused, by local chat id: asked for again once the
    // chat stores one.
    struct RefusedMessages {
        qint64 chatIdOnServer = 0;
        qint64 first = 0;
        qint64 last = 0;
    };
    QHash<qint64, RefusedMessages> refusedMessages_;
    QTimer* retryTimer_ = nullptr;
    std::function<void()> retryAction_;
    bool retryOnNetworkError_ = true;

    // Link previews.
    void connectPreviews();
    void clearPreviews();
    std::shared_ptr<X509> contentCertificate_;
    QSet<quint64> ivRequests_;
    QHash<quint64, MiniBubbleDelegate> miniBubbleRequests_;
};
