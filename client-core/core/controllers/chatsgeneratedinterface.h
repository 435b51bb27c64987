#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/chat.h"
#include "core/models/types/chatactivity.h"
#include "core/models/types/chatresults.h"
#include "core/models/types/message.h"
#include "core/models/types/messageinfo.h"
#include "core/models/types/messagenewdeviceinfo.h"
// Sending.
#include "core/models/types/contentimageinfo.h"
#include "core/models/types/resizeinfoforsend.h"
#include "core/models/types/sendoptions.h"
#include "core/utils/delegate.h"
// Chat commands and backup.
#include "core/models/types/backupresults.h"

namespace CoreApi {

// Value results of the synchronous queries: result 0 when the value is valid, 1 on failure.
struct BoolResult {
    int result = 1;
    bool value = false;
};
struct IntResult {
    int result = 1;
    int value = 0;
};
struct Int64Result {
    int result = 1;
    qint64 value = 0;
};
struct StringResult {
    int result = 1;
    QString value;
};
struct ByteArrayResult {
    int result = 1;
    QByteArray value;
};
struct DateTimeResult {
    int result = 1;
    QDateTime value;
};

// The message kind the user interface draws a message by.
enum class MessageMimeType : int {
    Text = 0,
    Voice = 1,
    File = 2,
    Service = 3,
    Image = 4,
    Sticker = 5,
    Backup = 6,
    Contact = 7,
    TextWithPreview = 8,
    MiniBubble = 9,
    Removed = 10,
    OtherOwn = 11,
};

// The kind of a service message; 0 for none known. 18 and 19 are not produced.
enum class ServiceMessageType : int {
    Unknown = 0,
    Call = 1,
    SingleChatCreated = 2,
    GroupCreated = 3,
    GroupUserAdded = 4,
    GroupUserExcluded = 5,
    GroupUserExit = 6,
    GroupNameChanged = 7,
    GroupAvatarChanged = 8,
    GroupAdminAssigned = 9,
    GroupClosed = 10,
    GroupYouAreExcluded = 11,
    GroupAccepted = 12,
    ConferenceCallStarted = 13,
    ConferenceCallEnded = 14,
    MessagesDeleted = 15,
    GroupAdminUnassigned = 16,
    UserJoinedMessenger = 17,
    ScreenshotTaken = 20,
    NewDeviceAuthorized = 21,
    ChannelCreated = 22,
    ChannelUserAdded = 23,
    ChannelUserExcluded = 24,
    ChannelUserExit = 25,
    ChannelNameChanged = 26,
    ChannelAvatarChanged = 27,
    ChannelAdminAssigned = 28,
    ChannelAdminUnassigned = 29,
    ChannelClosed = 30,
    ChannelYouAreExcluded = 31,
    ChannelAccepted = 32,
};

struct MessageTypeResult {
    int result = 1;
    MessageType value = MessageType::Incoming;
};
struct MessageMimeTypeResult {
    int result = 1;
    MessageMimeType value = MessageMimeType::Text;
};
struct ServiceMessageTypeResult {
    int result = 1;
    ServiceMessageType value = ServiceMessageType::Unknown;
};
struct MessageDeliveryStatusResult {
    int result = 1;
    MessageDeliveryStatus value = MessageDeliveryStatus::Uploading;
};
struct MessageContentStateResult {
    int result = 1;
    MessageContentState value = MessageContentState::Absent;
};
// reserved1 of the record carries the message kind, reserved2 the service-message kind.
struct MessageInfoResult {
    int result = 1;
    MessageInfo value;
};
struct MessagePreviewInfoResult {
    int result = 1;
    MessagePreviewInfo value;
};
struct ImageMessageResizesResult {
    int result = 1;
    QList<ResizeInfo> value;
};
struct MessageNewDeviceInfoResult {
    int result = 1;
    MessageNewDeviceInfo value;
};

// Sending.
// The answer of sendChatMessageV3; every answer but Ok carries message id 0.
enum class SendMessageResult : int {
    Ok = 0,
    // The message replied to is unknown or lies in another chat.
    InvalidReplyToMessageId = 1,
    InvalidChatId = 2,
    UserExcluded = 3,
    // A chat command, or the messages model refused the message.
    Failed = 5,
};
enum class ChatImageMessageV3Result : int {
    Ok = 0,
    InvalidChatId = 1,
    // No resize list, or a resize file is missing.
    ResizesMissing = 2,
    Failed = 3,
};
using ChatSendMessageResultDelegate = Delegate<CoreApi::SendMessageResult, qint64>;

// Chat queries.
struct ChatTypeResult {
    int result = 1;
    ChatType value = ChatType::Single;
};
struct ChatTypeResultV2 {
    int result = 1;
    ChatType value = ChatType::Single;
    ChatTypeProperties properties;
};
struct ChatDraftV2Result {
    int result = 1;
    ChatDraftV2 value;
};
struct ChatMemberRoleResult {
    int result = 1;
    ChatMemberRole value = ChatMemberRole::User;
};
struct ChatMemberInfoResult {
    int result = 1;
    ChatMemberInfo value;
};
// Payments are not offered: their records carry nothing and every query of them fails.
struct TransactionInfo {};
struct InvoiceInfo {};
struct TransactionInfoResult {
    int result = 1;
    TransactionInfo value;
};
struct InvoiceInfoResult {
    int result = 1;
    InvoiceInfo value;
};
// End of chat queries.

// The chats and messages facade offered to the application. Lives on CoreExecutionThread.
class ChatsGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ChatsGeneratedInterface(bool dropQueuedCalls);
    ~ChatsGeneratedInterface() override = default;

    virtual short getRemoveChatMessagesMax() = 0;
    // Sending.
    virtual QByteArray findTextEntities(const QString& text) = 0;
    virtual QByteArray findTextEntitiesV2(const QString& text,
                                          const QByteArray& preexistEntities) = 0;
    virtual int getSendChatAttachCountMax() = 0;
    virtual qint64 getSendChatAttachSizeMax() = 0;
    // End of sending.
    virtual int getSmallAvatarSizeLimit() = 0;
    virtual int getBigAvatarSizeLimit() = 0;
    virtual short getGroupChatsMaxUsers() = 0;
    virtual int getGroupChatsMaxUsersV2(CoreApi::ChatType type) = 0;
    // Chat queries.
    virtual CoreApi::ByteArrayResult getChatBigAvatarV2(qint64 chatId) = 0;
    virtual CoreApi::BoolResult isChatSmallAvatarEmpty(qint64 chatId) = 0;
    // End of chat queries.

public slots:
    // Chat queries.
    virtual QList<qint64> getChatsList() = 0;
    virtual QList<qint64> getChatsListFiltered(const QString& filter) = 0;
    virtual QList<qint64> getChatsListFiltered2(const QString& filter,
                                                const QString& privateChatName) = 0;
    virtual bool isChatPrivate(qint64 chatId) = 0;
    virtual CoreApi::BoolResult isSingleChatWithUnknownContact(qint64 chatId) = 0;
    virtual CoreApi::StringResult getChatName(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatUnreadMessageCount(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatUnreadMentionCount(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatMissedCallsCount(qint64 chatId) = 0;
    virtual CoreApi::ChatTypeResult getChatType(qint64 chatId) = 0;
    virtual CoreApi::ChatTypeResultV2 getChatTypeV2(qint64 chatId) = 0;
    virtual CoreApi::DateTimeResult getChatCreationDate(qint64 chatId) = 0;
    virtual CoreApi::ChatDraftV2Result getChatDraftV2Struct(qint64 chatId) = 0;
    virtual bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    virtual bool clearChatDraft(qint64 chatId) = 0;
    virtual CoreApi::BoolResult getChatMuted(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatLastMessageId(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatIdOnServer(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatId(qint64 idOnServer) = 0;
    virtual CoreApi::Int64Result getDeviceBotChatId() = 0;
    virtual CoreApi::TransactionInfoResult getPaymentTransactionInfo(qint64 messageId) = 0;
    virtual CoreApi::InvoiceInfoResult getPaymentInvoiceInfo(qint64 messageId) = 0;
    virtual CoreApi::BoolResult addNewPaymentTransaction(
        qint64 chatId, const CoreApi::TransactionInfo& transaction) = 0;
    virtual CoreApi::BoolResult addNewPaymentInvoice(qint64 chatId,
                                                     const CoreApi::InvoiceInfo& invoice) = 0;
    virtual bool updateChatSenderDisplayName(qint64 chatId, const QString& senderDisplayName) = 0;
    virtual bool setChatMuted(qint64 chatId, bool value) = 0;
    virtual bool updateChatMissedCallsCount(qint64 chatId, int count) = 0;
    // Tells the chat's other side what the user does there: the peer of a single chat, the
    // members of a group; nothing for private chats and channels.
    virtual void sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) = 0;
    // Asks the server whether the group's name, avatar or members changed.
    virtual void requestChatInfoUpdate(qint64 chatId) = 0;
    virtual CoreApi::Int64ListResult getChatMembersList(qint64 chatId) = 0;
    virtual CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qint64 chatId,
                                                                  qint64 contactId) = 0;
    virtual CoreApi::ChatMemberInfoResult getChatMemberInfo(qint64 chatId, qint64 contactId) = 0;
    virtual CoreApi::ByteArrayResult getChatSmallAvatarV2(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatColorId(qint64 chatId) = 0;
    virtual CoreApi::StringResult getChatReferrerUrl(qint64 chatId) = 0;
    virtual CoreApi::BoolResult getChatJoined(qint64 chatId) = 0;
    virtual CoreApi::Int64ListResult getChatSuggestedContacts(qint64 chatId,
                                                              const QString& partOfName) = 0;
    // End of chat queries.

    // Message queries.
    virtual CoreApi::MessageTypeResult getMessageType(qint64 messageId) = 0;
    virtual CoreApi::StringResult getMessageText(qint64 messageId) = 0;
    virtual CoreApi::ByteArrayResult getMessageTextEntities(qint64 messageId) = 0;
    virtual CoreApi::StringResult getMessageData(qint64 messageId) = 0;
    virtual CoreApi::DateTimeResult getMessageDateTime(qint64 messageId) = 0;
    virtual CoreApi::DateTimeResult getMessageDestructionDateTime(qint64 messageId) = 0;
    virtual CoreApi::StringResult getMessageContentFileName(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageContentFileSize(qint64 messageId) = 0;
    virtual CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qint64 messageId) = 0;
    virtual CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qint64 messageId) = 0;
    virtual CoreApi::ByteArrayResult getMessageMimeType(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageFileProgress(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageChatId(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageContactId(qint64 messageId) = 0;
    virtual CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qint64 messageId) = 0;
    virtual CoreApi::MessageContentStateResult getMessageContentState(qint64 messageId) = 0;
    virtual CoreApi::BoolResult getMessageEditedFlag(qint64 messageId) = 0;
    virtual CoreApi::DateTimeResult getMessageEditedDateTime(qint64 messageId) = 0;
    virtual CoreApi::BoolResult getMessageForwardedFlag(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageReplyId(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getContactMessageContactId(qint64 messageId) = 0;
    virtual CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qint64 messageId) = 0;
    virtual CoreApi::ByteArrayResult getMessageThumbnail(qint64 messageId) = 0;
    virtual CoreApi::MessageInfoResult getMessageInfo(qint64 messageId) = 0;
    virtual CoreApi::ImageMessageResizesResult getImageMessageResizes(qint64 messageId) = 0;
    virtual CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qint64 messageId) = 0;
    // End of message queries.

    // Sending.
    virtual void sendChatMessageWithFile(qint64 chatId, const QString& fileName,
                                         const QString& messageText) = 0;
    virtual void sendChatMessage(qint64 chatId, const QString& messageText) = 0;
    virtual void sendChatMessageV2(qint64 chatId, const QString& messageText,
                                   const QByteArray& textEntities, qint64 replyToMessageId) = 0;
    virtual void sendChatMessageV3(qint64 chatId, const QString& messageText,
                                   const CoreApi::SendOptions& options,
                                   CoreApi::ChatSendMessageResultDelegate delegate) = 0;
    virtual void sendChatVoiceMessage(qint64 chatId, const QString& fileName,
                                      const QString& messageText) = 0;
    virtual void sendChatImageMessage(qint64 chatId, const QString& fileName,
                                      const QString& messageText) = 0;
    virtual QList<CoreApi::ResizeInfoForSend> getNeededImageResizes(
        qint64 chatId, const QString& fileName, CoreApi::SendImageFormat format, bool hasAlpha,
        int width, int height, qint64 size, qint8 bits) = 0;
    virtual CoreApi::ChatImageMessageV3Result sendChatImageMessageV3(
        qint64 chatId, const QString& fileName, const QString& messageText, qint64 replyToMessageId,
        const QList<CoreApi::ResizeInfoForSend>& resizes) = 0;
    virtual void sendChatSticker(qint64 chatId, const QString& stickerData) = 0;
    virtual void sendChatContactMessage(qint64 chatId, qint64 contactId) = 0;
    // The screenshot notice of the chat; the chats model decides whether it goes out.
    virtual void sendChatScreenshotTaken(qint64 chatId) = 0;
    virtual void replyWithChatMessageWithFile(qint64 messageId, const QString& fileName,
                                              const QString& messageText) = 0;
    virtual void replyWithChatMessage(qint64 messageId, const QString& messageText) = 0;
    virtual void replyWithChatVoiceMessage(qint64 messageId, const QString& fileName,
                                           const QString& messageText) = 0;
    virtual void replyWithChatImageMessage(qint64 messageId, const QString& fileName,
                                           const QString& messageText) = 0;
    virtual void replyWithChatSticker(qint64 messageId, const QString& stickerData) = 0;
    virtual void editMessage(qint64 messageId, const QString& messageText) = 0;
    virtual void editMessageV2(qint64 messageId, const QString& messageText,
                               const QByteArray& textEntities) = 0;
    // End of sending.

    // Chat commands and backup.
    // Answered by callbackSendBackupResult; progress by callbackSendBackupProgress.
    virtual void requestSendBackup() = 0;
    // Answered by callbackRestoreBackupResult; progress by callbackRestoreBackupProgress.
    virtual void requestRestoreBackup(qint64 messageId) = 0;
    // End of chat commands and backup.

signals:
    void callbackChatDraftChanged(qint64 chatId, CoreApi::ChatDraftV2 draft);
    void callbackOnlineMessagesModeRestored();
    void callbackChatMessagesFromMessageResult(qint64 chatId, qint64 messageId, qint32 count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qint64 chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qint64 chatId, qint64 messageId);
    void callbackMessageChanged(qint64 chatId, qint64 messageId);
    void callbackMessageReplyContentChanged(qint64 chatId, qint64 messageId);
    void callbackMessageResizeStateChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void callbackMessageResizeProgressChanged(qint64 chatId, qint64 messageId,
                                              qint8 resizeNumber);
    void callbackLastMessageChanged(qint64 chatId, qint64 messageId);
    void callbackTotalUnreadMessagesCountChanged(int count);
    void callbackChatActivityStatusChanged(qint64 chatId, qint64 contactId,
                                           CoreApi::ChatActivity activity);
    void callbackChatScreenshotTakenResult(qint64 chatId,
                                           CoreApi::ChatScreenshonTakenResult result);
    void callbackUpdateChatName(qint64 chatId);
    void callbackUpdateChatAvatar(qint64 chatId);
    void callbackAddMembersToChat(qint64 chatId);
    void callbackMemberJoined(qint64 chatId, qint64 contactId);
    void callbackRemoveMembersFromChat(qint64 chatId);
    void callbackMemberLeftChat(qint64 chatId, qint64 contactId);
    void callbackSetChatAdminResult(qint64 chatId, CoreApi::SetAdminResult result);
    void callbackSetChatAdmin(qint64 chatId, qint64 contactId, CoreApi::ChatMemberRole role);
    void callbackChatMembersUpdated(qint64 chatId);
    void callbackKickedFromChat(qint64 chatId);
    void callbackChatClosed(qint64 chatId);
    void callbackChatClosedAndDeleted(qint64 chatId);
    void callbackChatMuteChanged(qint64 chatId);
    void callbackChatLastMessageStatusChanged(qint64 chatId, qint64 messageId);
    void callbackChatDeletedOnOtherDevice(qint64 chatId);
    void callbackSendBackupProgress(qint8 percent);
    void callbackRestoreBackupProgress(qint8 percent);
    void callbackMyChatRoleChanged(qint64 chatId, CoreApi::ChatMemberRole role);
    // Sending.
    // End of sending.
    // Chat commands and backup.
    void callbackSendBackupResult(CoreApi::SendBackupResult result);
    void callbackRestoreBackupResult(CoreApi::RestoreBackupResult result);
    // End of chat commands and backup.
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::BoolResult)
Q_DECLARE_METATYPE(CoreApi::IntResult)
Q_DECLARE_METATYPE(CoreApi::Int64Result)
Q_DECLARE_METATYPE(CoreApi::StringResult)
Q_DECLARE_METATYPE(CoreApi::ByteArrayResult)
Q_DECLARE_METATYPE(CoreApi::DateTimeResult)
Q_DECLARE_METATYPE(CoreApi::MessageMimeType)
Q_DECLARE_METATYPE(CoreApi::ServiceMessageType)
Q_DECLARE_METATYPE(CoreApi::MessageTypeResult)
Q_DECLARE_METATYPE(CoreApi::MessageMimeTypeResult)
Q_DECLARE_METATYPE(CoreApi::ServiceMessageTypeResult)
Q_DECLARE_METATYPE(CoreApi::MessageDeliveryStatusResult)
Q_DECLARE_METATYPE(CoreApi::MessageContentStateResult)
Q_DECLARE_METATYPE(CoreApi::MessageInfoResult)
Q_DECLARE_METATYPE(CoreApi::MessagePreviewInfoResult)
Q_DECLARE_METATYPE(CoreApi::ImageMessageResizesResult)
Q_DECLARE_METATYPE(CoreApi::MessageNewDeviceInfoResult)
// Sending.
Q_DECLARE_METATYPE(CoreApi::SendMessageResult)
Q_DECLARE_METATYPE(CoreApi::ChatImageMessageV3Result)
Q_DECLARE_METATYPE(CoreApi::ChatSendMessageResultDelegate)
// Chat queries.
Q_DECLARE_METATYPE(CoreApi::ChatTypeResult)
Q_DECLARE_METATYPE(CoreApi::ChatTypeResultV2)
Q_DECLARE_METATYPE(CoreApi::ChatDraftV2Result)
Q_DECLARE_METATYPE(CoreApi::ChatMemberRoleResult)
Q_DECLARE_METATYPE(CoreApi::ChatMemberInfoResult)
Q_DECLARE_METATYPE(CoreApi::TransactionInfo)
Q_DECLARE_METATYPE(CoreApi::InvoiceInfo)
Q_DECLARE_METATYPE(CoreApi::TransactionInfoResult)
Q_DECLARE_METATYPE(CoreApi::InvoiceInfoResult)
