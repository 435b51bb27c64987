#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "core/api/messages/types/messagepreviewinfo.h"
#include "core/models/chatsservicemessagesinterface.h"
#include "core/models/types/message.h"
#include "core/models/types/messageinfo.h"
#include "core/models/types/messagenewdeviceinfo.h"
// Content.
#include "core/models/types/contentimageinfo.h"
#include "core/models/types/resizeinfoforsend.h"
// Sending.
#include "core/models/types/sendoptions.h"
// History paging.
#include "core/models/types/messagesidsresultv2.h"
#include "core/utils/delegate.h"
// Link previews.
#include "core/models/types/ivurlinfo.h"
#include "core/models/types/messagelinkresults.h"

// The chat messages of the signed-in account as the chats facade sees them. Every operation
// runs on CoreExecutionThread. Getters answer 0 and fill their output when the message is known,
// 1 and leave it untouched when not.
class UserMessagesModelInterface : public ChatsServiceMessagesInterface {
    Q_OBJECT
public:
    enum MessagesResult : qint32 {
        Success = 0,
        MessageNotFound = 1,
        // The payload could not be decoded, the storage or the edit failed.
        Failure = 3,
        RepliedMessageNotKnown = 4,
        // Not the kind of message the operation needs (MIME type, no preview).
        WrongMessageKind = 5,
        PreviewWithoutImage = 6,
        // Content.
        ImageSendImpossible = 7,
        ResizeNumberOutOfRange = 8,
        ForwardedMessageGone = 9,
    };
    Q_ENUM(MessagesResult)

    // Local service messages.
    // One service line for addChatServiceMessage.
    struct SeviceMessageData {
        qint64 chatId = 0;
        QString text;
        QString mimeType;
        // 0: the own contact.
        qint64 contactId = 0;
        // Empty: the own hash.
        QByteArray senderHash;
        // 0: the new local id.
        qint64 senderMessageId = 0;
        qint64 serverMessageId = 0;
        // Invalid: the server-corrected current time.
        QDateTime dateTime;
        CoreApi::MessageType messageType = CoreApi::MessageType::Service;
        // False: also sent to the chat.
        bool localOnly = true;
        // When sent: false asks the receivers' devices not to wake up.
        bool push = false;
        // Emit callbackMessageAdded for the new line.
        bool announce = false;
        // Not read by addChatServiceMessage; the dispatch of received service messages uses it.
        QString serviceMessageId;
    };

    // History paging.
    using MessagesIdsDelegate = Delegate<const CoreApi::MessagesIdsResultV2&>;
    // (result, chat id, message id).
    using FirstUnreadDelegate =
        Delegate<CoreApi::ChatFirstUnreadMessageResultV2, long long, long long>;
    // Link previews.
    // (result, join link, title, avatar).
    using MiniBubbleDelegate = Delegate<CoreApi::MessageMiniBubbleInfoResult, const QString&,
                                        const QString&, const QByteArray&>;

    explicit UserMessagesModelInterface(bool dropQueuedCalls)
        : ChatsServiceMessagesInterface(dropQueuedCalls) {}
    ~UserMessagesModelInterface() override = default;

public slots:
    virtual MessagesResult getMessageType(qint64 messageId, CoreApi::MessageType& value) = 0;
    virtual MessagesResult getMessageText(qint64 messageId, QString& value) = 0;
    virtual MessagesResult getMessageTextEntities(qint64 messageId, QByteArray& value) = 0;
    virtual MessagesResult getMessageDateTime(qint64 messageId, QDateTime& value) = 0;
    virtual MessagesResult getMessageDestructionDateTime(qint64 messageId, QDateTime& value) = 0;
    virtual MessagesResult getMessageContentFileName(qint64 messageId, QString& value) = 0;
    // The plain size while the content is here or on its way up, the encrypted one otherwise.
    virtual MessagesResult getMessageContentFileSize(qint64 messageId, quint64& value) = 0;
    virtual MessagesResult getMessageMimeType(qint64 messageId, QByteArray& value) = 0;
    virtual MessagesResult getMessageFileProgress(qint64 messageId, qint32& value) = 0;
    virtual MessagesResult getMessageChatId(qint64 messageId, qint64& value) = 0;
    virtual MessagesResult getMessageContactId(qint64 messageId, qint64& value) = 0;
    virtual MessagesResult getMessageDeliveryStatus(qint64 messageId,
                                                    CoreApi::MessageDeliveryStatus& value) = 0;
    virtual MessagesResult getMessageContentState(qint64 messageId,
                                                  CoreApi::MessageContentState& value) = 0;
    virtual MessagesResult getMessageEditedFlag(qint64 messageId, bool& value) = 0;
    virtual MessagesResult getMessageEditedDateTime(qint64 messageId, QDateTime& value) = 0;
    virtual MessagesResult getMessageForwardedFlag(qint64 messageId, bool& value) = 0;
    // The local id of the replied message; 0 for no reply; 4 when it was deleted or is unknown.
    virtual MessagesResult getMessageReplyId(qint64 messageId, qint64& value) = 0;
    // The contact a contact message names.
    virtual MessagesResult getContactMessageContactId(qint64 messageId, qint64& value) = 0;
    virtual MessagesResult getMessageThumbnail(qint64 messageId, QByteArray& value) = 0;
    virtual MessagesResult getMessageInfo(qint64 messageId, CoreApi::MessageInfo& info,
                                          QByteArray& mimeType) = 0;
    virtual MessagesResult getImageMessageResizes(qint64 messageId,
                                                  QList<CoreApi::ResizeInfo>& resizes) = 0;
    virtual MessagesResult getMessagePreviewInfo(qint64 messageId,
                                                 CoreApi::MessagePreviewInfo& info) = 0;
    // url is set whenever the message has a preview, also when the image is missing (6).
    virtual MessagesResult getMessagePreviewImage(qint64 messageId, QByteArray& image,
                                                  QString& url) = 0;
    virtual MessagesResult getMessageSenderId(qint64 messageId, qint64& value) = 0;
    // The login hash of the account that sent the message; service lines made here carry ours.
    virtual MessagesResult getMessageSenderHash(qint64 messageId, QByteArray& value) = 0;
    virtual MessagesResult getMessageMentionedFlag(qint64 messageId, bool& value) = 0;
    virtual MessagesResult getMessageServerId(qint64 messageId, qint64& value) = 0;
    // New-device notices: 5 for other kinds, 3 when the stored payload does not decode.
    virtual MessagesResult getMessageNewDeviceInfo(qint64 messageId,
                                                   CoreApi::MessageNewDeviceInfo& info) = 0;

    // Drops the chat's messages here and in the storage; the server keeps them.
    virtual void clearChatMessages(qint64 chatId, bool notify) = 0;
    // Deletes the messages here and asks the server to delete them everywhere.
    virtual void removeChatMessages(qint64 chatId, QList<qint64> ids) = 0;
    // Removes the messages for everyone; answers with markMessagesRemovedResult.
    virtual void markMessagesRemoved(qint64 chatId, QList<qint64> ids) = 0;

    // False when the chat has no message or the storage cannot be read.
    virtual bool getLastMessageId(qint64 chatId, qint64& messageId) = 0;
    // Replaces messageId by the newest incoming message of its chat with a smaller id.
    virtual bool getIncomingMessageIdBeforeThisMessageId(qint64& messageId) = 0;
    virtual bool searchChatMessages(qint64 chatId, QString text, qint64 fromMessageId, qint64 limit,
                                    QList<qint64>& ids) = 0;
    virtual bool getChatMessagesWithMimeType(qint64 chatId, QByteArray mimeType,
                                             qint64 fromMessageId, qint64 limit,
                                             QList<qint64>& ids) = 0;
    // Forgets the chat's messages in memory only.
    virtual void removeChatMesagesFromCache(qint64 chatId, qint64 unused) = 0;

    // Receiving.
    // True while received messages are being gathered into packs.
    virtual bool isPackProcessing() = 0;
    // Stores the messages that arrived as push payloads while the core was stopped.
    virtual void processPushMessages() = 0;

    // Sending.
    // Stores the message, then hands it to the transfer layer; messageId receives its id.
    virtual MessagesResult sendChatMessage(qint64 chatId, const QString& text,
                                           const QString& mimeType,
                                           const CoreApi::SendOptions& options,
                                           qint64* messageId = nullptr) = 0;
    // Answers with callbackChatSendingMessagesResult.
    virtual void requestChatSendingMessages(qint64 chatId) = 0;
    // The chat's messages still on their way up, failed ones left out.
    virtual void getChatSendingMessages(qint64 chatId, QList<qint64>& ids) = 0;
    // The same, only among the given messages, in the same order.
    virtual void getChatSendingMessages(qint64 chatId, const QList<qint64>& among,
                                        QList<qint64>& ids) = 0;
    // 1 unknown message; 3 a forwarded message or the edit failed.
    virtual MessagesResult editMessage(qint64 messageId, const QString& text,
                                       const QByteArray& textEntities) = 0;

    // Statuses.
    // read false marks the message unread (status 1) even when it was read; 3 when the storage
    // refuses the change.
    virtual MessagesResult setMessageReadStatus(qint64 messageId, bool read) = 0;
    // The user read the chat up to its newest message that the server knows.
    virtual bool readChatUnreadMessages(qint64 chatId) = 0;

    // Content.
    // forwardedFromId, replyToId: 0 for none.
    virtual MessagesResult sendChatMessageWithContent(qint64 chatId, const QString& text,
                                                      ContentFileInfo info, qint64 forwardedFromId,
                                                      qint64 replyToId) = 0;
    // The resizes are already written by the caller; the last one is the full image.
    virtual MessagesResult sendChatImageMessage(qint64 chatId, const QString& text,
                                                const QString& fileName,
                                                QList<CoreApi::ResizeInfoForSend> resizes,
                                                qint64 forwardedFromId, qint64 replyToId) = 0;
    // The scaled copies the user interface must write before sending the image.
    virtual void getNeededImageResizes(qint64 chatId, ContentImageInfo info,
                                       QList<CoreApi::ResizeInfoForSend>& resizes) = 0;
    virtual MessagesResult forwardMessage(qint64 messageId, qint64 toChatId) = 0;
    virtual MessagesResult forwardFile(const QString& path, qint64 chatId) = 0;
    virtual void startContentUploading(qint64 messageId) = 0;
    virtual void stopContentUploading(qint64 messageId) = 0;
    // resizeNumber < 0: the message's file.
    virtual void startContentDownloading(qint64 messageId, int resizeNumber) = 0;
    virtual MessagesResult startResizeDownloading(qint64 messageId, int resizeNumber) = 0;
    virtual void stopContentDownloading(qint64 messageId) = 0;

    // Local service messages.
    // Stores a service line and, unless it is local only, sends it; the new id, 0 on failure.
    virtual qint64 addChatServiceMessage(UserMessagesModelInterface::SeviceMessageData data) = 0;

    // History paging.
    // Windows of local ids, oldest first. offset < 0 starts that many messages before the
    // anchor, 0 at it, 1 right after it; offset > 1 or count < 0 is refused. Every request is
    // answered once through its delegate; a new request under a pending id cancels that one.
    virtual void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId,
                                                  qint64 messageId, int offset, int count,
                                                  UserMessagesModelInterface::MessagesIdsDelegate
                                                      delegate) = 0;
    // position: how many newest messages to skip.
    virtual void requestChatMessagesFromLastV2(
        qint64 requestId, qint64 chatId, int position, int count,
        UserMessagesModelInterface::MessagesIdsDelegate delegate) = 0;
    virtual void requestChatMessagesFromFirstUnread(
        qint64 requestId, qint64 chatId, int offset, int count,
        UserMessagesModelInterface::MessagesIdsDelegate delegate) = 0;
    virtual void requestChatMessagesFromFirstUnreadMention(
        qint64 requestId, qint64 chatId, int offset, int count,
        UserMessagesModelInterface::MessagesIdsDelegate delegate) = 0;
    // Answers the pending request with CancelRequest and request id 0.
    virtual void cancelChatMessagesRequest(qint64 requestId) = 0;
    virtual void cancelAllChatMessagesRequests() = 0;
    virtual void setMessagesCacheMode(bool enabled) = 0;
    virtual void setRetryGetMessagesOnNetworkError(bool enabled) = 0;
    virtual int getRetryGetMessagesTimerValue() = 0;
    // Local only: the count messages after skipping position newest ones, oldest first.
    virtual QList<qint64> getChatMessages(qint64 chatId, int position, int count) = 0;
    // Local only; anchorIndex -1 when the anchor is not in the list.
    virtual QList<qint64> getChatMessagesFromMessage(qint64 chatId, qint64 messageId, int offset,
                                                     int count, int& anchorIndex) = 0;
    // Answers with callbackChatFirstUnreadMessageResult (0 when none).
    virtual void requestChatFirstUnreadMessage(qint64 chatId) = 0;
    virtual void requestChatFirstUnreadMessageV2(
        qint64 chatId, UserMessagesModelInterface::FirstUnreadDelegate delegate) = 0;
    // 0 when none.
    virtual qint64 getChatFirstUnreadMessage(qint64 chatId) = 0;

    // Link previews.
    // 1 unknown message, 5 no preview.
    virtual MessagesResult setMessagePreviewImage(qint64 messageId, QByteArray image) = 0;
    // Answered by callbackIVResult with the request number they return, so that an answer is
    // matched to its own request.
    virtual quint64 requestUrlIV(QString url) = 0;
    virtual quint64 requestUrlIV(QByteArray url, QByteArray normalizedUrl) = 0;
    // No message or no preview: callbackIVResult(messageId, NoPreview) at once, and 0.
    virtual quint64 requestMessageIV(qint64 messageId) = 0;
    virtual void requestMessageMiniBubbleInfo(
        qint64 messageId, UserMessagesModelInterface::MiniBubbleDelegate delegate) = 0;

signals:
    void callbackChatMessagesResult(qint64 chatId, qint64 position, int count,
                                    QList<qint64> messagesIds);
    void callbackChatMessagesFromMessageResult(qint64 chatId, qint64 messageId, int count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qint64 chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qint64 chatId, qint64 messageId);
    void callbackMessageThumbnailResult(qint64 messageId, QByteArray thumbnail);
    void callbackMessageDeliveryStatusChanged(qint64 chatId, qint64 messageId);
    void callbackMessageContentStateChanged(qint64 chatId, qint64 messageId);
    void callbackMessageContentProgressChanged(qint64 chatId, qint64 messageId);
    void resizeDownloadingResult(qint64 messageId, qint8 resizeNumber,
                                 UserMessagesModelInterface::MessagesResult result);
    void callbackMessageResizeStateChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void callbackMessageResizeProgressChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void callbackMessageAdded(qint64 chatId, qint64 messageId);
    // A page of the chat's history stored an incoming message past the chat's read pointer that
    // nothing announced: the service counts it unread, so the chat does too. Emitted before the
    // page is answered.
    void callbackPagedMessageUnread(qint64 chatId, qint64 messageId);
    // messageId 0: the chat has no message.
    void callbackLastMessageChanged(qint64 chatId, qint64 messageId);
    // unreadedCount: how many of them were incoming and not read yet.
    void callbackMessagesDeleted(qint64 chatId, QList<qint64> messagesIds, int unreadedCount);
    // One result per requested id, in request order.
    void markMessagesRemovedResult(qint64 chatId,
                                   QList<CoreApi::MessageRemoveResultStruct> results);
    void callbackMessageEdited(qint64 chatId, qint64 messageId);
    void callbackChatLastMessageStatusChanged(qint64 chatId, qint64 messageId);
    void callbackMessageChanged(qint64 chatId, qint64 messageId);
    void callbackMessageReplyContentChanged(qint64 chatId, qint64 messageId);
    // The history is served from the server again after a time from the local store.
    void onlineMessagesModeRestored();
    // Link previews.
    // messageId: the request number of the answer; receivers match answers by their URLs.
    void callbackIVResult(qint64 messageId, CoreApi::IVForMessageResult result,
                          CoreApi::IVUrlInfo info);
    void callbackMiniBubbleInfoResult(qint64 messageId,
                                      CoreApi::MessageMiniBubbleInfoResult result,
                                      QString joinUrl, QString title, QByteArray avavtar);
};
