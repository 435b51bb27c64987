/*
 * Declares the abstract facade through which an application reads and changes chats and messages,
 * together with the result types and callback types its methods use. Answers travel back by three
 * routes: a returned value, a delegate passed with the call, or a signal named callback..., which
 * can reach many listeners. Queries mostly return a small struct that pairs a result code with a
 * value, so failure is told apart from a valid zero, false or empty value. Signals often carry
 * just ids, and the receiver then asks the matching query for the new state. The metatype
 * declarations at the end let Qt carry these types in a QVariant and through queued calls.
 */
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
// Paging.
#include "core/models/types/messagepaging.h"
// End of paging.
// Chat lifecycle.
#include "core/models/types/chatproperties.h"
// Links.
#include "core/models/types/ivurlinfo.h"
#include "core/models/types/linkresults.h"
#include "core/models/types/messagelinkresults.h"
// End of links.
// Removal and forwarding.
#include "core/models/types/messageforwardresult.h"
#include "core/models/types/messagelinkresults.h"
#include "core/models/types/messageremoval.h"
// End of removal and forwarding.
// Chat commands and backup.
#include "core/models/types/backupresults.h"

namespace CoreApi {

// Value results of the synchronous queries: result 0 when the value is valid, 1 on failure.
struct BoolResult {
    // Starts as failure, so a result struct returned before anything was filled in already reports
    // an error. Code that fills in the value must also set this to 0, or the caller discards a
    // good value.
    int result = 1;
    // On failure this stays false, which is also a valid answer. Test result first: for
    // isChatSmallAvatarEmpty an unchecked false would read as "this chat has an avatar".
    bool value = false;
};
struct IntResult {
    int result = 1;
    // Zero is a real answer here, such as a chat without unread messages, which is {0, 0}; a
    // failed query is {1, 0}. The two differ in result alone.
    int value = 0;
};
// Used for ids, sizes and progress, which are 64-bit throughout this interface. Storing the value
// in an int would cut off ids above 2147483647.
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
    // A default QDateTime is invalid, so on failure isValid() is false as well.
    QDateTime value;
};

// The message kind the user interface draws a message by.
enum class MessageMimeType : int {
    // Being 0, this is also what a value-initialised MessageMimeType holds, so an unset kind looks
    // like a text message.
    Text = 0,
    Voice = 1,
    File = 2,
    Service = 3,
    Image = 4,
    Sticker = 5,
    Backup = 6,
    Contact = 7,
    // Separate from Text. Code that compares with Text alone to find written messages passes over
    // those that have a preview.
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
    // "You are excluded" is a kind of its own beside GroupUserExcluded, so a display needs both
    // cases to cover the exclusion of another member and of the user.
    GroupAccepted = 12,
    ConferenceCallStarted = 13,
    ConferenceCallEnded = 14,
    MessagesDeleted = 15,
    // The counterpart of GroupAdminAssigned, yet numbered 16 and not next to 9. Range checks such
    // as "3 to 12 are group kinds" therefore miss it.
    GroupAdminUnassigned = 16,
    UserJoinedMessenger = 17,
    // Numbering resumes at 20, so the values are not contiguous. An array indexed by kind or a
    // loop from the first to the last value has to allow for the gap.
    ScreenshotTaken = 20,
    NewDeviceAuthorized = 21,
    // The channel kinds mirror the group kinds, but not at a fixed distance. GroupCreated 3 and
    // ChannelCreated 22 are 19 apart, GroupClosed 10 and ChannelClosed 30 are 20 apart, and
    // GroupAdminUnassigned 16 and ChannelAdminUnassigned 29 are 13 apart. Map one to the other
    // case by case, not by adding a number.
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
    // The default is an ordinary direction and not a "none" value, so an unchecked failure would
    // show an unknown message as an incoming one.
    MessageType value = MessageType::Incoming;
};
struct MessageMimeTypeResult {
    int result = 1;
    MessageMimeType value = MessageMimeType::Text;
};
struct ServiceMessageTypeResult {
    int result = 1;
    // Unknown can come with result 0 as well as with result 1: the first means that no service
    // kind is known for the message, the second that the query failed.
    ServiceMessageType value = ServiceMessageType::Unknown;
};
struct MessageDeliveryStatusResult {
    int result = 1;
    // Uploading is just the filler for a failed query. Without a look at result, an unknown
    // message id would seem to be a message still on its way out.
    MessageDeliveryStatus value = MessageDeliveryStatus::Uploading;
};
struct MessageContentStateResult {
    int result = 1;
    MessageContentState value = MessageContentState::Absent;
};
// reserved1 of the record carries the message kind, reserved2 the service-message kind.
struct MessageInfoResult {
    // Even with the whole record at hand, this code comes first: the record's fields mean nothing
    // until it is 0.
    int result = 1;
    MessageInfo value;
};
struct MessagePreviewInfoResult {
    int result = 1;
    MessagePreviewInfo value;
};
struct ImageMessageResizesResult {
    int result = 1;
    // An empty list with result 0 and an empty list with result 1 are different answers: no
    // resizes, as against no answer. The elements are ResizeInfo, not the ResizeInfoForSend that
    // the sending methods take.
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
    // Numbered 2 here but 1 in ChatImageMessageV3Result, so the two enums cannot be cast into each
    // other.
    InvalidChatId = 2,
    // The next value in use is 5; 4 has no name. Keep the explicit numbers when adding an answer,
    // because letting the compiler count on from here would change Failed to 4.
    UserExcluded = 3,
    // A chat command, or the messages model refused the message.
    Failed = 5,
};
// The answer of sendChatImageMessageV3, given as its return value and without a message id. The
// numbering is its own: Failed is 3 here and 5 in SendMessageResult, and 3 there means
// UserExcluded.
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
// Adds the type's properties to what ChatTypeResult gives. One result code covers both fields, so
// properties are valid just when value is.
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
    // User is a real role, so a failed lookup that goes unchecked looks like an ordinary member.
    ChatMemberRole value = ChatMemberRole::User;
};
struct ChatMemberInfoResult {
    int result = 1;
    ChatMemberInfo value;
};
// Payments are not offered: their records carry nothing and every query of them fails.
struct TransactionInfo {};
// Empty like TransactionInfo, but a distinct type, which keeps the payment signatures well-formed
// and stops one record from being passed where the other is expected.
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
// Links.
using ProcessUrlResultDelegate =
    Delegate<CoreApi::ProcessUrlResult, const CoreApi::ProcessUrlInfo&>;
using ProcessUrlForMessageResultDelegate =
    Delegate<CoreApi::ProcessUrlForMessageResult, const CoreApi::ProcessUrlInfo&>;
using IVForUrlResultDelegate = Delegate<CoreApi::IVForUrlResult, const CoreApi::IVUrlInfo&>;
using IVForMessageResultDelegate = Delegate<CoreApi::IVForMessageResult, const CoreApi::IVUrlInfo&>;
using IVForCommentsChatResultDelegate =
    Delegate<CoreApi::IVForCommentsChatResult, const CoreApi::IVUrlInfo&>;
// Result, comments count and the commentators' contact ids.
using ChatCommentsInfoByUrlResultDelegate =
    Delegate<CoreApi::ChatCommentsInfoByUrlResult, int, const QList<qint64>&>;
using ChatByUrlCommentsCountResultDelegate = Delegate<CoreApi::ChatByUrlCommentsCountResult, int>;
// End of links.

// Paging.
// Pages are delivered at once on the core thread; the receiver posts to its own thread.
using ChatMessagesResultDelegateV4 = Delegate<const CoreApi::MessagesIdsResultV2&>;
// (result {0, number of ids} or {1, 0} for an unknown chat, chat id, ids).
using ChatSendingMessagesResultDelegate =
    Delegate<const CoreApi::IntResult&, qint64, const QList<qint64>&>;
// (result, chat id, message id), as the messages model answers.
using ChatFirstUnreadMessageDelegateV2 =
    Delegate<CoreApi::ChatFirstUnreadMessageResultV2, long long, long long>;
// End of paging.

// Removal and forwarding.
using RemoveChatMessagesResultDelegate =
    Delegate<CoreApi::RemoveChatMessagesResult, const QList<CoreApi::MessageRemoveResultStruct>&>;
// (result with the number of ids, chat id, from-message id, limit, ids).
using SearchChatMessagesDelegate =
    Delegate<const CoreApi::IntResult&, qint64, qint64, qint64, const QList<qint64>&>;
using MessagePreviewImageResultDelegate = Delegate<CoreApi::PreviewImageResult, const QByteArray&>;
// (result, internal link of the chat, chat display name, avatar).
using MessageMiniBubbleInfoResultDelegate =
    Delegate<CoreApi::MessageMiniBubbleInfoResult, const QString&, const QString&,
             const QByteArray&>;
// End of removal and forwarding.

// The chats and messages facade offered to the application. Lives on CoreExecutionThread.
class ChatsGeneratedInterface : public CoreComponent {
    Q_OBJECT
public:
    // Explicit, so a bare bool is never silently converted into this component. As the class has
    // pure virtual methods, this constructor runs just as part of building a concrete subclass.
    explicit ChatsGeneratedInterface(bool dropQueuedCalls);
    ~ChatsGeneratedInterface() override = default;

    // The limit on ids for one removeChatMessages call, so a longer selection has to be split. If
    // it were 100, removing 250 messages would take three calls, of 100, 100 and 50. The methods
    // up to the slots section are plain virtuals: they cannot be invoked by name through Qt's
    // meta-object system, as the slots can.
    virtual short getRemoveChatMessagesMax() = 0;
    // Sending.
    virtual QByteArray findTextEntities(const QString& text) = 0;
    // Takes entities that are already known along with the text. Entities pass through this
    // interface as plain bytes, here, in sendChatMessageV2, in editMessageV2 and in
    // getMessageTextEntities, so the compiler cannot catch some other byte array given in their
    // place.
    virtual QByteArray findTextEntitiesV2(const QString& text,
                                          const QByteArray& preexistEntities) = 0;
    virtual int getSendChatAttachCountMax() = 0;
    // 64-bit, unlike the count limit above. Compare it with a 64-bit file size, since narrowing
    // either side to int could let a large file seem small.
    virtual qint64 getSendChatAttachSizeMax() = 0;
    // End of sending.
    virtual int getSmallAvatarSizeLimit() = 0;
    // The big and small avatars have separate limits, and the methods that set an avatar take both
    // pictures, so each must be checked against its own limit.
    virtual int getBigAvatarSizeLimit() = 0;
    virtual short getGroupChatsMaxUsers() = 0;
    // The limit depends on the chat type, so ask again when the type changes instead of keeping
    // one number. It returns a plain int and has no way to report failure apart from the number
    // itself.
    virtual int getGroupChatsMaxUsersV2(CoreApi::ChatType type) = 0;
    // Chat queries.
    virtual CoreApi::ByteArrayResult getChatBigAvatarV2(qint64 chatId) = 0;
    // Answers whether there is a small avatar without handing over the picture, which
    // getChatSmallAvatarV2 would do.
    virtual CoreApi::BoolResult isChatSmallAvatarEmpty(qint64 chatId) = 0;
    // End of chat queries.

public slots:
    // Chat queries.
    virtual QList<qint64> getChatsList() = 0;
    // Returns a bare list, so an empty one is the sole sign of no match and carries no error code.
    // As a slot with a return value it needs a direct or a blocking queued call when invoked by
    // name; a plain queued call loses the return value. A blocking queued call from the object's
    // own thread deadlocks.
    virtual QList<qint64> getChatsListFiltered(const QString& filter) = 0;
    virtual QList<qint64> getChatsListFiltered2(const QString& filter,
                                                const QString& privateChatName) = 0;
    // A plain bool, unlike most queries around it, so the caller cannot tell an unknown chat from
    // a chat that is not private.
    virtual bool isChatPrivate(qint64 chatId) = 0;
    virtual CoreApi::BoolResult isSingleChatWithUnknownContact(qint64 chatId) = 0;
    virtual CoreApi::StringResult getChatName(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatUnreadMessageCount(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatUnreadMentionCount(qint64 chatId) = 0;
    virtual CoreApi::IntResult getChatMissedCallsCount(qint64 chatId) = 0;
    virtual CoreApi::ChatTypeResult getChatType(qint64 chatId) = 0;
    virtual CoreApi::ChatTypeResultV2 getChatTypeV2(qint64 chatId) = 0;
    virtual CoreApi::DateTimeResult getChatCreationDate(qint64 chatId) = 0;
    // The draft is read here, replaced by updateChatDraftV2Struct and removed by clearChatDraft.
    // callbackChatDraftChanged carries the draft itself, so its listeners need not call back to
    // read it.
    virtual CoreApi::ChatDraftV2Result getChatDraftV2Struct(qint64 chatId) = 0;
    virtual bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    virtual bool clearChatDraft(qint64 chatId) = 0;
    virtual CoreApi::BoolResult getChatMuted(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatLastMessageId(qint64 chatId) = 0;
    // Chats have two ids. The other methods here take the local one; this method turns it into the
    // server's id, and getChatId goes the other way. Both are qint64, so the compiler does not
    // notice a mix-up.
    virtual CoreApi::Int64Result getChatIdOnServer(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatId(qint64 idOnServer) = 0;
    virtual CoreApi::Int64Result getDeviceBotChatId() = 0;
    virtual CoreApi::TransactionInfoResult getPaymentTransactionInfo(qint64 messageId) = 0;
    virtual CoreApi::InvoiceInfoResult getPaymentInvoiceInfo(qint64 messageId) = 0;
    // The BoolResult has two layers: result tells whether the call worked and value what it
    // answered, so a check of value alone does not show which of them said no.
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
    // A role belongs to a contact within one chat, hence both ids. The same contact can have
    // different roles in two chats, so do not store the role by contact id alone.
    virtual CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qint64 chatId,
                                                                  qint64 contactId) = 0;
    virtual CoreApi::ChatMemberInfoResult getChatMemberInfo(qint64 chatId, qint64 contactId) = 0;
    virtual CoreApi::ByteArrayResult getChatSmallAvatarV2(qint64 chatId) = 0;
    virtual CoreApi::Int64Result getChatColorId(qint64 chatId) = 0;
    virtual CoreApi::StringResult getChatReferrerUrl(qint64 chatId) = 0;
    // Tells a chat the user has joined from one opened just for reading, which is what
    // requestGetChatByJoinUrl gives with join false. requestJoinChatByChatId can then join it.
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
    // Gives the kind as an enum value for drawing, while getMessageMimeType gives bytes. Despite
    // the shared name their answers are not interchangeable.
    virtual CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qint64 messageId) = 0;
    // Refines getMessageMimeTypeEnum: that query says that a message is a service message, this
    // one which event it tells of.
    virtual CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qint64 messageId) = 0;
    virtual CoreApi::ByteArrayResult getMessageMimeType(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageFileProgress(qint64 messageId) = 0;
    // Leads from a message to its chat, which is needed after signals that bring a message id
    // alone, such as callbackMessageAdded or callbackMessageEdited.
    virtual CoreApi::Int64Result getMessageChatId(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageContactId(qint64 messageId) = 0;
    virtual CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qint64 messageId) = 0;
    virtual CoreApi::MessageContentStateResult getMessageContentState(qint64 messageId) = 0;
    virtual CoreApi::BoolResult getMessageEditedFlag(qint64 messageId) = 0;
    virtual CoreApi::DateTimeResult getMessageEditedDateTime(qint64 messageId) = 0;
    virtual CoreApi::BoolResult getMessageForwardedFlag(qint64 messageId) = 0;
    virtual CoreApi::Int64Result getMessageReplyId(qint64 messageId) = 0;
    // The contact that a contact message shares, not the contact that getMessageContactId gives
    // for the message.
    virtual CoreApi::Int64Result getContactMessageContactId(qint64 messageId) = 0;
    virtual CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qint64 messageId) = 0;
    virtual CoreApi::ByteArrayResult getMessageThumbnail(qint64 messageId) = 0;
    // Returns many properties in one record, so a receiver that draws a whole message makes one
    // call across threads instead of one for each property, and the fields come from a single
    // answer.
    virtual CoreApi::MessageInfoResult getMessageInfo(qint64 messageId) = 0;
    virtual CoreApi::ImageMessageResizesResult getImageMessageResizes(qint64 messageId) = 0;
    virtual CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qint64 messageId) = 0;
    // End of message queries.

    // Sending.
    virtual void sendChatMessageWithFile(qint64 chatId, const QString& fileName,
                                         const QString& messageText) = 0;
    // Returns nothing and takes no delegate, so the caller is not told of a refusal. Use
    // sendChatMessageV3 where the outcome or the new message id matters.
    virtual void sendChatMessage(qint64 chatId, const QString& messageText) = 0;
    // Takes the chat and the message replied to as separate arguments, which can disagree. The
    // replyWith... methods take just the message id, so the chat has to follow from that message.
    virtual void sendChatMessageV2(qint64 chatId, const QString& messageText,
                                   const QByteArray& textEntities, qint64 replyToMessageId) = 0;
    // The delegate gets the outcome and the message id. An id of 0 comes with each answer but Ok,
    // so check the outcome before using the id in a query.
    virtual void sendChatMessageV3(qint64 chatId, const QString& messageText,
                                   const CoreApi::SendOptions& options,
                                   CoreApi::ChatSendMessageResultDelegate delegate) = 0;
    virtual void sendChatVoiceMessage(qint64 chatId, const QString& fileName,
                                      const QString& messageText) = 0;
    virtual void sendChatImageMessage(qint64 chatId, const QString& fileName,
                                      const QString& messageText) = 0;
    // The first of two steps for sending an image. It tells which resizes are needed for a picture
    // of this format, size and depth; the caller prepares those files and then passes the list to
    // sendChatImageMessageV3.
    virtual QList<CoreApi::ResizeInfoForSend> getNeededImageResizes(
        qint64 chatId, const QString& fileName, CoreApi::SendImageFormat format, bool hasAlpha,
        int width, int height, qint64 size, qint8 bits) = 0;
    // The second step, after getNeededImageResizes. The resize files must already exist when this
    // is called: an empty list or an absent file gives ResizesMissing. The outcome is returned
    // directly, but the id of the new message is not part of it.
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
    // Takes new entities along with the new text. Entities describe places in a text, so those of
    // the old text must not be reused unchanged; findTextEntitiesV2 can work them out for the new
    // one.
    virtual void editMessageV2(qint64 messageId, const QString& messageText,
                               const QByteArray& textEntities) = 0;
    // End of sending.

    // Paging.
    virtual CoreApi::MessagesIdsResult getChatMessagesIds(qint64 chatId, int position,
                                                          int count) = 0;
    // Anchors the page at a message instead of at a position. The ids are returned directly,
    // whereas the request... forms below hand them to a delegate and can be cancelled.
    virtual CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qint64 chatId,
                                                                     qint64 fromMessageId,
                                                                     int offset, int count) = 0;
    // fromMessageId 0: the newest messages; -1: from the first unread message.
    virtual void requestChatMessagesFromMessageV4(
        qint64 requestId, qint64 chatId, qint64 fromMessageId, int offset, int count,
        CoreApi::ChatMessagesResultDelegateV4 delegate) = 0;
    // Names the kind of starting point in an argument of its own, where V4 packs it into special
    // message ids, 0 and -1. The caller chooses requestId, so give concurrent requests different
    // ids, or cancelChatMessagesRequest cannot single one out. Set up the state the delegate uses
    // before calling, as pages are delivered at once.
    virtual void requestChatMessagesFromMessageV5(
        qint64 requestId, qint64 chatId, CoreApi::RelativeMessageType relativeMessage,
        qint64 messageId, int offset, int count,
        CoreApi::ChatMessagesResultDelegateV4 delegate) = 0;
    virtual CoreApi::BoolResult cancelChatMessagesRequest(qint64 requestId) = 0;
    virtual CoreApi::BoolResult cancelAllChatMessagesRequests() = 0;
    // Takes no chat id, so the mode applies to the facade as a whole and not to the chat on
    // screen. forceOnlineMessagesMode is its opposite, and callbackOnlineMessagesModeRestored
    // tells listeners of the return to online mode.
    virtual void forceCacheMessagesMode() = 0;
    virtual void forceOnlineMessagesMode() = 0;
    virtual void setRetryGetMessagesOnNetworkError(bool value) = 0;
    virtual int getRetryGetMessagesTimerValue() = 0;
    // Has neither a return value nor a delegate; callbackChatSendingMessagesResult carries the
    // answer to whoever is connected. Its chat id must be compared with the one asked for, because
    // another caller's answer arrives by the same signal.
    virtual void requestChatSendingMessages(qint64 chatId) = 0;
    virtual void requestChatSendingMessagesV2(
        qint64 chatId, CoreApi::ChatSendingMessagesResultDelegate delegate) = 0;
    virtual void requestChatFirstUnreadMessage(qint64 chatId) = 0;
    // Answers directly, while the two request forms around it answer through
    // callbackChatFirstUnreadMessageResult or a delegate. It returns OptionalInt64Result and not
    // the usual Int64Result.
    virtual CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qint64 chatId) = 0;
    virtual void requestChatFirstUnreadMessageV2(
        qint64 chatId, CoreApi::ChatFirstUnreadMessageDelegateV2 delegate) = 0;
    // Works on one message and in both directions, as read may be false.
    // clearChatUnreadMessageCount works on a whole chat and reports success.
    virtual void setMessageReadStatus(qint64 messageId, bool read) = 0;
    virtual bool clearChatUnreadMessageCount(qint64 chatId) = 0;
    virtual int getTotalUnreadMessagesCount() = 0;
    // End of paging.
    // Chat lifecycle.
    virtual qlonglong requestOpenSingleChat(qint64 contactId) = 0;
    // The delegate ties the answer to this very call. callbackOpenSingleChatResult carries just a
    // chat id, so a listener cannot tell from it which contact was asked for.
    virtual void requestOpenSingleChatV2(qint64 contactId,
                                         CoreApi::OpenSingleChatResultDelegate delegate) = 0;
    // Deleting, closing and leaving are separate requests with separate answers.
    // callbackDeleteChatResult brings a DeleteChatResult, the two closing requests a
    // CloseChatResult and the two leaving requests a LeaveChatResult, each by its own signal.
    // Connect to the signal of the request that was made: requestDeleteAndLeaveChat is answered by
    // callbackDeleteAndLeaveChatResult, not by callbackLeaveChatResult.
    virtual void requestDeleteChat(qint64 chatId) = 0;
    virtual void requestCloseChat(qint64 chatId) = 0;
    virtual void requestDeleteAndCloseChat(qint64 chatId) = 0;
    virtual void requestLeaveChat(qint64 chatId) = 0;
    virtual void requestDeleteAndLeaveChat(qint64 chatId) = 0;
    virtual void requestUpdateChatName(qint64 chatId, const QString& groupChatName) = 0;
    virtual qlonglong requestCreateGroupChatV2(const QList<qint64>& members,
                                               const QString& chatName) = 0;
    // Big avatar first, small avatar second, here and in the other methods that take both. The two
    // have the same type, so swapped arguments still compile.
    virtual qlonglong requestCreateGroupChatWithAvatarV2(
        const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar) = 0;
    virtual void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                           const QByteArray& groupChatSmallAvatar) = 0;
    // Changes name and avatar in one request with one answer,
    // callbackUpdateChatNameAndAvatarV2Result. Two separate requests could succeed and fail
    // independently and leave the chat half updated.
    virtual void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& groupChatName,
                                                  const QByteArray& groupChatBigAvatar,
                                                  const QByteArray& groupChatSmallAvatar) = 0;
    // The create methods grow step by step: V3 adds type properties to the plain member ids of V2,
    // V4 gives each member a description, and V5 takes ChatProperties in place of
    // ChatTypeProperties. Each has a form with avatars.
    virtual qlonglong requestCreateGroupChatV3(const QList<qint64>& members,
                                               const QString& chatName,
                                               const CoreApi::ChatTypeProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV3(
        const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar, const CoreApi::ChatTypeProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatV4(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const CoreApi::ChatTypeProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV4(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
        const CoreApi::ChatTypeProperties& properties) = 0;
    // This method and the two after it take the same arguments, and the kind of chat is fixed by
    // the method name alone. Calling the wrong one compiles and creates another kind of chat, so
    // check the name when copying a call.
    virtual qlonglong requestCreateChannelWithAvatar(const QList<qint64>& members,
                                                     const QString& chatName,
                                                     const QByteArray& groupChatBigAvatar,
                                                     const QByteArray& groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateUnencryptedChannel(const QList<qint64>& members,
                                                      const QString& chatName,
                                                      const QByteArray& groupChatBigAvatar,
                                                      const QByteArray& groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateUnencryptedFreeToJoinGroupChat(
        const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar) = 0;
    virtual qlonglong requestCreateGroupChatV5(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const CoreApi::ChatProperties& properties) = 0;
    virtual qlonglong requestCreateGroupChatWithAvatarV5(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
        const CoreApi::ChatProperties& properties) = 0;
    virtual void requestChatJoinUrl(qint64 chatId, CoreApi::ChatJoinUrlResultDelegate delegate) = 0;
    // join false opens the chat for reading without joining it.
    virtual void requestGetChatByJoinUrl(const QString& internalUrl, const QString& referrerUrl,
                                         bool join, CoreApi::GetChatResultDelegate delegate) = 0;
    virtual void requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl,
                                           bool join, CoreApi::GetChatResultDelegate delegate) = 0;
    // For a chat that already has a local id, for example one opened with join false. It needs no
    // URL and answers through the same delegate type as the two URL forms.
    virtual void requestJoinChatByChatId(qint64 chatId,
                                         CoreApi::GetChatResultDelegate delegate) = 0;
    virtual void requestChatByUrl(const QString& normalizedUrl,
                                  CoreApi::ChatByUrlResultDelegate delegate) = 0;
    // End of chat lifecycle.

    // Membership.
    virtual void requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds) = 0;
    virtual void requestAddMembersToChatV2(
        qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members) = 0;
    // V2 adds a description for each member, and this form also a delegate for the outcome. The
    // older forms tell the caller nothing directly; callbackAddMembersToChat names just the chat.
    virtual void requestAddMembersToChatV3(qint64 chatId,
                                           const QList<CoreApi::ContactIdWithDescription>& members,
                                           CoreApi::UpdateChatMembersResultDelegate delegate) = 0;
    virtual void requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) = 0;
    virtual void requestRemoveMembersFromChatV2(
        qint64 chatId, const QList<qint64>& contactIds,
        CoreApi::UpdateChatMembersResultDelegate delegate) = 0;
    // One method for both directions: set true makes the contact an admin and false takes the role
    // away. callbackSetChatAdminResult brings the outcome, while callbackSetChatAdmin names the
    // contact and the role.
    virtual void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) = 0;
    // End of membership.
    // Links.
    // The internal URL that leads back to a message and its link.
    virtual CoreApi::StringResult getReferrerToMessage(qint64 messageId) = 0;
    // The link a comments chat was opened for, read from its referrer.
    virtual CoreApi::StringResult getChatIVOriginalUrl(qint64 chatId) = 0;
    // The link's title from the referrer, else the chat's name.
    virtual CoreApi::StringResult getChatIVTitle(qint64 chatId) = 0;
    // The local chat of the message the comments chat refers to.
    virtual CoreApi::Int64Result getReferrerChatIdForCommentsChat(qint64 chatId) = 0;
    // The delegate gets the outcome and the link's info by const reference. A receiver that passes
    // the info on to another thread must copy it, since the reference need not outlive the
    // callback.
    virtual void requestProcessUrl(const QString& url,
                                   CoreApi::ProcessUrlResultDelegate delegate) = 0;
    // Starts from a message id, so the caller does not have to extract the link from the text. The
    // outcome has its own enum, ProcessUrlForMessageResult, so handlers for the two forms cannot
    // be shared as they are.
    virtual void requestProcessUrlForMessage(
        qint64 messageId, CoreApi::ProcessUrlForMessageResultDelegate delegate) = 0;
    virtual void requestIVForUrl(const QString& url, CoreApi::IVForUrlResultDelegate delegate) = 0;
    virtual void requestIVForMessage(qint64 messageId,
                                     CoreApi::IVForMessageResultDelegate delegate) = 0;
    virtual void requestIVForCommentsChat(qint64 chatId,
                                          CoreApi::IVForCommentsChatResultDelegate delegate) = 0;
    virtual void requestChatCommentsInfoByUrl(
        const QString& normalizedUrl, CoreApi::ChatCommentsInfoByUrlResultDelegate delegate) = 0;
    // For callers that show just a number; requestChatCommentsInfoByUrl also delivers the ids of
    // the commentators.
    virtual void requestChatByUrlCommentsCount(
        const QString& normalizedUrl, CoreApi::ChatByUrlCommentsCountResultDelegate delegate) = 0;
    // End of links.
    // Removal and forwarding.
    // At most getRemoveChatMessagesMax() ids; answered once, before this returns.
    virtual void removeChatMessages(qint64 chatId, QList<qint64> ids,
                                    CoreApi::RemoveChatMessagesResultDelegate delegate) = 0;
    // Leaves only the chat-created line; false for an unknown chat.
    virtual bool clearChatMessages(qint64 chatId) = 0;
    virtual CoreApi::MessageForwardResult forwardMessage(qint64 messageId, qint64 toChatId) = 0;
    // Grouped by target chat: every message to the first chat, then to the next.
    virtual QList<CoreApi::MessageForwardResult> forwardMessages(QList<qint64> messageIds,
                                                                 QList<qint64> toChatIds) = 0;
    // The delegate gets back the chat id, starting message and limit of the request. With them a
    // receiver can drop the answer to a search that the user has since replaced; the search text
    // is not among them. A result of 0 with an empty list means that nothing matched.
    virtual void requestSearchChatMessages(qint64 chatId, const QString& searchText,
                                           qint64 fromMsgId, qint64 limit,
                                           CoreApi::SearchChatMessagesDelegate delegate) = 0;
    virtual void requestSearchChatMessagesV2(qint64 chatId, const CoreApi::SearchFilter& filter,
                                             qint64 fromMsgId, qint64 limit,
                                             CoreApi::SearchChatMessagesDelegate delegate) = 0;
    // Returns nothing. callbackMessageContentStateChanged and
    // callbackMessageContentProgressChanged report how the transfer goes, and
    // getMessageContentState and getMessageFileProgress read it on demand.
    virtual void startContentUploading(qint64 messageId) = 0;
    virtual void stopContentUploading(qint64 messageId) = 0;
    virtual void startContentDownloading(qint64 messageId) = 0;
    virtual void stopContentDownloading(qint64 messageId) = 0;
    // Answers twice: the returned value tells how the start went, and
    // callbackResizeDownloadingResult later brings the outcome with the same message id and resize
    // number. A good return value therefore does not mean that the picture is there.
    virtual CoreApi::StartResizeDownloadingResult startResizeDownloading(qint64 messageId,
                                                                         qint8 resizeNumber) = 0;
    // Takes no resize number, unlike the start, so a caller cannot choose one resize of the
    // message to stop.
    virtual void stopResizeDownloading(qint64 messageId) = 0;
    // The stored image, else downloaded from the preview's address; answered once.
    virtual void requestMessagePreviewImage(
        qint64 messageId, CoreApi::MessagePreviewImageResultDelegate delegate) = 0;
    // Delivers the chat's link, name and avatar together in one callback. The strings and bytes
    // are const references; copies are cheap, because Qt shares their data until one copy is
    // changed.
    virtual void requestMessageMiniBubbleInfo(
        qint64 messageId, CoreApi::MessageMiniBubbleInfoResultDelegate delegate) = 0;
    // End of removal and forwarding.
    // Chat commands and backup.
    // Answered by callbackSendBackupResult; progress by callbackSendBackupProgress.
    virtual void requestSendBackup() = 0;
    // Answered by callbackRestoreBackupResult; progress by callbackRestoreBackupProgress.
    virtual void requestRestoreBackup(qint64 messageId) = 0;
    // End of chat commands and backup.

signals:
    // Signal arguments are passed by value or copied by Qt when the receiver lives in another
    // thread, so a listener gets its own draft and later changes to it do not reach the sender.
    void callbackChatDraftChanged(qint64 chatId, CoreApi::ChatDraftV2 draft);
    void callbackOnlineMessagesModeRestored();
    void callbackChatMessagesFromMessageResult(qint64 chatId, qint64 messageId, qint32 count,
                                               QList<qint64> messagesIds);
    void callbackChatSendingMessagesResult(qint64 chatId, QList<qint64> messagesIds);
    void callbackChatFirstUnreadMessageResult(qint64 chatId, qint64 messageId);
    // Tells that something about the message changed but not what, so a receiver has to query the
    // message again.
    void callbackMessageChanged(qint64 chatId, qint64 messageId);
    void callbackMessageReplyContentChanged(qint64 chatId, qint64 messageId);
    void callbackMessageResizeStateChanged(qint64 chatId, qint64 messageId, qint8 resizeNumber);
    void callbackMessageResizeProgressChanged(qint64 chatId, qint64 messageId,
                                              qint8 resizeNumber);
    void callbackLastMessageChanged(qint64 chatId, qint64 messageId);
    // Carries the new total itself and not a difference, so a receiver sets its counter to it and
    // must not add it.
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
    // Names the contact and the new role, so it can serve listeners that did not make the request.
    // callbackMyChatRoleChanged has no contact id, as it concerns the user's own role.
    void callbackSetChatAdmin(qint64 chatId, qint64 contactId, CoreApi::ChatMemberRole role);
    void callbackChatMembersUpdated(qint64 chatId);
    void callbackKickedFromChat(qint64 chatId);
    void callbackChatClosed(qint64 chatId);
    void callbackChatClosedAndDeleted(qint64 chatId);
    void callbackChatMuteChanged(qint64 chatId);
    void callbackChatLastMessageStatusChanged(qint64 chatId, qint64 messageId);
    void callbackChatDeletedOnOtherDevice(qint64 chatId);
    // A step on the way, not the end: callbackSendBackupResult tells that the backup is done or
    // has failed. Do not take a given percentage as success.
    void callbackSendBackupProgress(qint8 percent);
    void callbackRestoreBackupProgress(qint8 percent);
    void callbackMyChatRoleChanged(qint64 chatId, CoreApi::ChatMemberRole role);
    // Sending.
    // End of sending.
    // Paging.
    void callbackChatMessagesResult(qint64 chatId, qint64 position, int count,
                                    QList<qint64> messagesIds);
    void callbackMessageAdded(qint64 messageId);
    // The numbered forms add context to the same event: this one the chat id, the next the batch
    // flag, the last the previous message. Connect a listener to just one of them, or it may
    // handle one message several times.
    void callbackMessageAdded2(qint64 chatId, qint64 messageId);
    // haveMore: received messages are still being processed in a batch.
    void callbackMessageAdded3(qint64 chatId, qint64 messageId, bool haveMore);
    // prevMessageId: the message before it in the chat, 0 for none.
    void callbackMessageAdded4(qint64 chatId, qint64 messageId, qint64 prevMessageId,
                               bool haveMore);
    // Brings no status. The receiver reads it with getMessageDeliveryStatus, which by then may
    // already show a later state than the one that caused the signal.
    void callbackMessageDeliveryStatusChanged(qint64 messageId);
    void callbackMessageDeliveryStatusChanged2(qint64 chatId, qint64 messageId);
    void callbackMessageContentStateChanged(qint64 messageId);
    void callbackMessageContentStateChanged2(qint64 chatId, qint64 messageId);
    void callbackMessageContentProgressChanged(qint64 messageId);
    void callbackMessageContentProgressChanged2(qint64 chatId, qint64 messageId);
    void callbackMessageEdited(qint64 messageId);
    void callbackMessageEdited2(qint64 chatId, qint64 messageId);
    // result 0 success, 1 failure.
    void callbackResizeDownloadingResult(qint64 messageId, qint8 resizeNumber, int result);
    // Tells that the chat's unread state is out of date; the numbers come from
    // getChatUnreadMessageCount and getChatUnreadMentionCount.
    void callbackUpdateChatUnread(qint64 chatId);
    // End of paging.
    // Chat lifecycle.
    void callbackOpenSingleChatResult(qint64 chatId);
    // Despite the V3 in its name, this is the one signal here that carries a NewChatResult.
    // callbackGroupChatCreated has just the chat id and so cannot report a failure.
    void callbackCreateGroupChatV3Result(qint64 chatId, CoreApi::NewChatResult result);
    void callbackSingleChatCreated(qint64 chatId);
    void callbackGroupChatCreated(qint64 chatId);
    void callbackUpdateChatNameResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatar(qint64 chatId);
    void callbackUpdateChatNameAndAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackCloseChatResult(qint64 chatId, CoreApi::CloseChatResult result);
    void callbackDeleteAndCloseChatResult(qint64 chatId, CoreApi::CloseChatResult result);
    void callbackDeleteChatResult(qint64 chatId, CoreApi::DeleteChatResult result);
    void callbackLeaveChatResult(qint64 chatId, CoreApi::LeaveChatResult result);
    void callbackDeleteAndLeaveChatResult(qint64 chatId, CoreApi::LeaveChatResult result);
    // End of chat lifecycle.
    // Removal and forwarding.
    void callbackMessagesDeleted(QList<qint64> messagesIds);
    // Take the chat from the argument and not from getMessageChatId, since the ids belong to
    // messages that are already reported as deleted.
    void callbackMessagesDeleted2(qint64 chatId, QList<qint64> messagesIds);
    // End of removal and forwarding.
    // Chat commands and backup.
    void callbackSendBackupResult(CoreApi::SendBackupResult result);
    // Ends a restore, whatever came by callbackRestoreBackupProgress before. The message id given
    // to requestRestoreBackup is not repeated, so a caller that needs it must remember it.
    void callbackRestoreBackupResult(CoreApi::RestoreBackupResult result);
    // End of chat commands and backup.
};

}  // namespace CoreApi

// These stand outside the namespace because Q_DECLARE_METATYPE specialises a Qt template and must
// be used at global scope, with the type's full name. Each type has to be complete and to be
// default constructible, copyable and destructible. The delegates are declared through their
// aliases, since the commas in a template argument list would split the macro's argument. Declare
// a type once: a second declaration of the same type, even under another alias, is a redefinition
// error.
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
// Paging.
Q_DECLARE_METATYPE(CoreApi::ChatMessagesResultDelegateV4)
Q_DECLARE_METATYPE(CoreApi::ChatSendingMessagesResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ChatFirstUnreadMessageDelegateV2)
// End of paging.
// Links.
Q_DECLARE_METATYPE(CoreApi::ProcessUrlResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ProcessUrlForMessageResultDelegate)
Q_DECLARE_METATYPE(CoreApi::IVForUrlResultDelegate)
Q_DECLARE_METATYPE(CoreApi::IVForMessageResultDelegate)
Q_DECLARE_METATYPE(CoreApi::IVForCommentsChatResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ChatCommentsInfoByUrlResultDelegate)
Q_DECLARE_METATYPE(CoreApi::ChatByUrlCommentsCountResultDelegate)
// End of links.
// Removal and forwarding.
Q_DECLARE_METATYPE(CoreApi::RemoveChatMessagesResultDelegate)
Q_DECLARE_METATYPE(CoreApi::SearchChatMessagesDelegate)
Q_DECLARE_METATYPE(CoreApi::MessagePreviewImageResultDelegate)
Q_DECLARE_METATYPE(CoreApi::MessageMiniBubbleInfoResultDelegate)
