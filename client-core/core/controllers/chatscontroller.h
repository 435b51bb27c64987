#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <memory>

#include "chatsgeneratedinterface.h"
#include "core/models/types/contactresults.h"
#include "core/models/usermessagesmodelinterface.h"
#include "core/utils/delegateproxy.h"
#include "core/utils/lazycallholder.h"
#include "core/utils/optional.h"

class CallModelInterface;
class ChatsModelInterface;
class ContactIdHashConverterInterface;
class ContactsModelInterface;
class CoreThread;
class CryptoContainerInterface;
class QNetworkAccessManager;
class QTimer;
class QUrlQuery;
class StoragePackerInterface;
class StorageRestorerInterface;

namespace CoreApi {

class AccountModelInternalInterface;
class CoreStateGeneratedInterface;
class PlatformInterface;
class StateDispatcherInterface;

// Wraps the chats, messages, contacts and call models for the application: reads go straight to
// the models, their events come back as the facade's callback signals. Lives on
// CoreExecutionThread beside the models, so it takes no locks.
class ChatsController : public ChatsGeneratedInterface, public LazyCallHolder {
    Q_OBJECT
public:
    enum MemberChangeState : int { Idle = 0, MembersAdding = 1, MembersRemoving = 2 };

    ChatsController(const std::shared_ptr<CoreThread>& thread,
                    const std::shared_ptr<CoreApi::PlatformInterface>& platform,
                    const std::shared_ptr<CoreApi::AccountModelInternalInterface>& accountModel,
                    const std::shared_ptr<ContactsModelInterface>& contactsModel,
                    const std::shared_ptr<ContactIdHashConverterInterface>& converter,
                    const std::shared_ptr<ChatsModelInterface>& chatsModel,
                    const std::shared_ptr<UserMessagesModelInterface>& messagesModel,
                    const std::shared_ptr<CryptoContainerInterface>& cryptoContainer,
                    const std::shared_ptr<CallModelInterface>& callModel,
                    const std::shared_ptr<StoragePackerInterface>& storagePacker,
                    const std::shared_ptr<StorageRestorerInterface>& storageRestorer,
                    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher);
    ~ChatsController() override;

    static constexpr short kRemoveChatMessagesMax = 100;
    static constexpr int kGroupChatMaxUsers = 100;
    static constexpr int kChannelMaxUsers = 500;
    // How many chats get their peer's big avatar loaded at initialisation.
    static constexpr int kPreloadedAvatars = 10;

    int getSmallAvatarSizeLimit() override;
    int getBigAvatarSizeLimit() override;
    short getGroupChatsMaxUsers() override;
    int getGroupChatsMaxUsersV2(CoreApi::ChatType type) override;
    // Chat queries.
    CoreApi::ByteArrayResult getChatBigAvatarV2(qint64 chatId) override;
    CoreApi::BoolResult isChatSmallAvatarEmpty(qint64 chatId) override;
    // The peer of a single chat, the user for the private chat; nothing for other chats.
    utility::optional<qint64> getSingleChatContactId(qint64 chatId);
    // End of chat queries.

    // Message kinds.
    static CoreApi::MessageMimeType getMessageMimeType(const QByteArray& mime);
    static QByteArray getMessageMimeType(CoreApi::MessageMimeType kind);
    static CoreApi::ServiceMessageType getServiceMessageType(const QByteArray& mime,
                                                             bool isChannel);
    // 0 for the model's 0, else 1; answers other than "not found" are logged.
    static int messagesResultToApiResult(UserMessagesModelInterface::MessagesResult result);

    // Links.
    // 1 for the own scheme with host "opench", 2 with host "message", else 0.
    static int getInternalUrlType(const QString& url);
    // End of links.

    // The cached total, as the last refresh left it.
    int cachedTotalUnreadCount() const { return totalUnreadCount_; }

    // Removal and forwarding.
    static constexpr int kPreviewImageTimeoutMs = 10000;
    // A preview image body beyond this is not read on.
    static constexpr qint64 kPreviewImageMaxBytes = 2 * 1024 * 1024;
    // How long a preview image download may take; tests shorten it.
    void setPreviewImageTimeout(int milliseconds) { previewImageTimeoutMs_ = milliseconds; }
    // End of removal and forwarding.
    // Chat commands and backup.
    // True when the text is a chat command, carried out or refused; the caller then sends
    // nothing.
    bool specialMessageProcessing(qint64 chatId, const QString& text);
    // End of chat commands and backup.

public slots:
    short getRemoveChatMessagesMax() override;
    // Sending.
    QByteArray findTextEntities(const QString& text) override;
    QByteArray findTextEntitiesV2(const QString& text, const QByteArray& preexistEntities) override;
    int getSendChatAttachCountMax() override;
    qint64 getSendChatAttachSizeMax() override;
    // End of sending.

    // Message queries.
    CoreApi::MessageTypeResult getMessageType(qint64 messageId) override;
    CoreApi::StringResult getMessageText(qint64 messageId) override;
    CoreApi::ByteArrayResult getMessageTextEntities(qint64 messageId) override;
    CoreApi::StringResult getMessageData(qint64 messageId) override;
    CoreApi::DateTimeResult getMessageDateTime(qint64 messageId) override;
    CoreApi::DateTimeResult getMessageDestructionDateTime(qint64 messageId) override;
    CoreApi::StringResult getMessageContentFileName(qint64 messageId) override;
    CoreApi::Int64Result getMessageContentFileSize(qint64 messageId) override;
    CoreApi::MessageMimeTypeResult getMessageMimeTypeEnum(qint64 messageId) override;
    CoreApi::ServiceMessageTypeResult getServiceMessageTypeEnum(qint64 messageId) override;
    CoreApi::ByteArrayResult getMessageMimeType(qint64 messageId) override;
    CoreApi::Int64Result getMessageFileProgress(qint64 messageId) override;
    CoreApi::Int64Result getMessageChatId(qint64 messageId) override;
    CoreApi::Int64Result getMessageContactId(qint64 messageId) override;
    CoreApi::MessageDeliveryStatusResult getMessageDeliveryStatus(qint64 messageId) override;
    CoreApi::MessageContentStateResult getMessageContentState(qint64 messageId) override;
    CoreApi::BoolResult getMessageEditedFlag(qint64 messageId) override;
    CoreApi::DateTimeResult getMessageEditedDateTime(qint64 messageId) override;
    CoreApi::BoolResult getMessageForwardedFlag(qint64 messageId) override;
    CoreApi::Int64Result getMessageReplyId(qint64 messageId) override;
    CoreApi::Int64Result getContactMessageContactId(qint64 messageId) override;
    CoreApi::MessagePreviewInfoResult getMessagePreviewInfo(qint64 messageId) override;
    CoreApi::ByteArrayResult getMessageThumbnail(qint64 messageId) override;
    CoreApi::MessageInfoResult getMessageInfo(qint64 messageId) override;
    CoreApi::ImageMessageResizesResult getImageMessageResizes(qint64 messageId) override;
    CoreApi::MessageNewDeviceInfoResult getMessageNewDeviceInfo(qint64 messageId) override;
    // End of message queries.

    // Sending.
    void sendChatMessageWithFile(qint64 chatId, const QString& fileName,
                                 const QString& messageText) override;
    void sendChatMessage(qint64 chatId, const QString& messageText) override;
    void sendChatMessageV2(qint64 chatId, const QString& messageText,
                           const QByteArray& textEntities, qint64 replyToMessageId) override;
    void sendChatMessageV3(qint64 chatId, const QString& messageText,
                           const CoreApi::SendOptions& options,
                           CoreApi::ChatSendMessageResultDelegate delegate) override;
    void sendChatVoiceMessage(qint64 chatId, const QString& fileName,
                              const QString& messageText) override;
    void sendChatImageMessage(qint64 chatId, const QString& fileName,
                              const QString& messageText) override;
    QList<CoreApi::ResizeInfoForSend> getNeededImageResizes(qint64 chatId, const QString& fileName,
                                                            CoreApi::SendImageFormat format,
                                                            bool hasAlpha, int width, int height,
                                                            qint64 size, qint8 bits) override;
    CoreApi::ChatImageMessageV3Result sendChatImageMessageV3(
        qint64 chatId, const QString& fileName, const QString& messageText, qint64 replyToMessageId,
        const QList<CoreApi::ResizeInfoForSend>& resizes) override;
    void sendChatSticker(qint64 chatId, const QString& stickerData) override;
    void sendChatContactMessage(qint64 chatId, qint64 contactId) override;
    void sendChatScreenshotTaken(qint64 chatId) override;
    void replyWithChatMessageWithFile(qint64 messageId, const QString& fileName,
                                      const QString& messageText) override;
    void replyWithChatMessage(qint64 messageId, const QString& messageText) override;
    void replyWithChatVoiceMessage(qint64 messageId, const QString& fileName,
                                   const QString& messageText) override;
    void replyWithChatImageMessage(qint64 messageId, const QString& fileName,
                                   const QString& messageText) override;
    void replyWithChatSticker(qint64 messageId, const QString& stickerData) override;
    void editMessage(qint64 messageId, const QString& messageText) override;
    void editMessageV2(qint64 messageId, const QString& messageText,
                       const QByteArray& textEntities) override;
    // End of sending.

    // Chat queries.
    QList<qint64> getChatsList() override;
    QList<qint64> getChatsListFiltered(const QString& filter) override;
    QList<qint64> getChatsListFiltered2(const QString& filter,
                                        const QString& privateChatName) override;
    bool isChatPrivate(qint64 chatId) override;
    CoreApi::BoolResult isSingleChatWithUnknownContact(qint64 chatId) override;
    CoreApi::StringResult getChatName(qint64 chatId) override;
    CoreApi::IntResult getChatUnreadMessageCount(qint64 chatId) override;
    CoreApi::IntResult getChatUnreadMentionCount(qint64 chatId) override;
    CoreApi::IntResult getChatMissedCallsCount(qint64 chatId) override;
    CoreApi::ChatTypeResult getChatType(qint64 chatId) override;
    CoreApi::ChatTypeResultV2 getChatTypeV2(qint64 chatId) override;
    CoreApi::DateTimeResult getChatCreationDate(qint64 chatId) override;
    CoreApi::ChatDraftV2Result getChatDraftV2Struct(qint64 chatId) override;
    bool updateChatDraftV2Struct(qint64 chatId, const CoreApi::ChatDraftV2& draft) override;
    bool clearChatDraft(qint64 chatId) override;
    CoreApi::BoolResult getChatMuted(qint64 chatId) override;
    CoreApi::Int64Result getChatLastMessageId(qint64 chatId) override;
    CoreApi::Int64Result getChatIdOnServer(qint64 chatId) override;
    CoreApi::Int64Result getChatId(qint64 idOnServer) override;
    CoreApi::Int64Result getDeviceBotChatId() override;
    CoreApi::TransactionInfoResult getPaymentTransactionInfo(qint64 messageId) override;
    CoreApi::InvoiceInfoResult getPaymentInvoiceInfo(qint64 messageId) override;
    CoreApi::BoolResult addNewPaymentTransaction(
        qint64 chatId, const CoreApi::TransactionInfo& transaction) override;
    CoreApi::BoolResult addNewPaymentInvoice(qint64 chatId,
                                             const CoreApi::InvoiceInfo& invoice) override;
    bool updateChatSenderDisplayName(qint64 chatId, const QString& senderDisplayName) override;
    bool setChatMuted(qint64 chatId, bool value) override;
    bool updateChatMissedCallsCount(qint64 chatId, int count) override;
    void sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity status) override;
    void requestChatInfoUpdate(qint64 chatId) override;
    CoreApi::Int64ListResult getChatMembersList(qint64 chatId) override;
    CoreApi::ChatMemberRoleResult getChatMemberRoleInChat(qint64 chatId, qint64 contactId) override;
    CoreApi::ChatMemberInfoResult getChatMemberInfo(qint64 chatId, qint64 contactId) override;
    CoreApi::ByteArrayResult getChatSmallAvatarV2(qint64 chatId) override;
    CoreApi::Int64Result getChatColorId(qint64 chatId) override;
    CoreApi::StringResult getChatReferrerUrl(qint64 chatId) override;
    CoreApi::BoolResult getChatJoined(qint64 chatId) override;
    CoreApi::Int64ListResult getChatSuggestedContacts(qint64 chatId,
                                                      const QString& partOfName) override;
    // End of chat queries.

    // Paging.
    CoreApi::MessagesIdsResult getChatMessagesIds(qint64 chatId, int position, int count) override;
    CoreApi::MessagesIdsResult getChatMessagesIdsFromMessage(qint64 chatId, qint64 fromMessageId,
                                                             int offset, int count) override;
    void requestChatMessagesFromMessageV4(qint64 requestId, qint64 chatId, qint64 fromMessageId,
                                          int offset, int count,
                                          CoreApi::ChatMessagesResultDelegateV4 delegate) override;
    void requestChatMessagesFromMessageV5(qint64 requestId, qint64 chatId,
                                          CoreApi::RelativeMessageType relativeMessage,
                                          qint64 messageId, int offset, int count,
                                          CoreApi::ChatMessagesResultDelegateV4 delegate) override;
    CoreApi::BoolResult cancelChatMessagesRequest(qint64 requestId) override;
    CoreApi::BoolResult cancelAllChatMessagesRequests() override;
    void forceCacheMessagesMode() override;
    void forceOnlineMessagesMode() override;
    void setRetryGetMessagesOnNetworkError(bool value) override;
    int getRetryGetMessagesTimerValue() override;
    void requestChatSendingMessages(qint64 chatId) override;
    void requestChatSendingMessagesV2(qint64 chatId,
                                      CoreApi::ChatSendingMessagesResultDelegate delegate) override;
    void requestChatFirstUnreadMessage(qint64 chatId) override;
    CoreApi::OptionalInt64Result getChatFirstUnreadMessage(qint64 chatId) override;
    void requestChatFirstUnreadMessageV2(
        qint64 chatId, CoreApi::ChatFirstUnreadMessageDelegateV2 delegate) override;
    void setMessageReadStatus(qint64 messageId, bool read) override;
    bool clearChatUnreadMessageCount(qint64 chatId) override;
    int getTotalUnreadMessagesCount() override;
    // End of paging.
    // Chat lifecycle.
    qlonglong requestOpenSingleChat(qint64 contactId) override;
    void requestOpenSingleChatV2(qint64 contactId,
                                 CoreApi::OpenSingleChatResultDelegate delegate) override;
    void requestDeleteChat(qint64 chatId) override;
    void requestCloseChat(qint64 chatId) override;
    void requestDeleteAndCloseChat(qint64 chatId) override;
    void requestLeaveChat(qint64 chatId) override;
    void requestDeleteAndLeaveChat(qint64 chatId) override;
    void requestUpdateChatName(qint64 chatId, const QString& groupChatName) override;
    qlonglong requestCreateGroupChatV2(const QList<qint64>& members,
                                       const QString& chatName) override;
    qlonglong requestCreateGroupChatWithAvatarV2(const QList<qint64>& members,
                                                 const QString& chatName,
                                                 const QByteArray& groupChatBigAvatar,
                                                 const QByteArray& groupChatSmallAvatar) override;
    void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                   const QByteArray& groupChatSmallAvatar) override;
    void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& groupChatName,
                                          const QByteArray& groupChatBigAvatar,
                                          const QByteArray& groupChatSmallAvatar) override;
    qlonglong requestCreateGroupChatV3(const QList<qint64>& members, const QString& chatName,
                                       const CoreApi::ChatTypeProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV3(
        const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar,
        const CoreApi::ChatTypeProperties& properties) override;
    qlonglong requestCreateGroupChatV4(const QList<CoreApi::ContactIdWithDescription>& members,
                                       const QString& chatName,
                                       const CoreApi::ChatTypeProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV4(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
        const CoreApi::ChatTypeProperties& properties) override;
    qlonglong requestCreateChannelWithAvatar(const QList<qint64>& members, const QString& chatName,
                                             const QByteArray& groupChatBigAvatar,
                                             const QByteArray& groupChatSmallAvatar) override;
    qlonglong requestCreateUnencryptedChannel(const QList<qint64>& members, const QString& chatName,
                                              const QByteArray& groupChatBigAvatar,
                                              const QByteArray& groupChatSmallAvatar) override;
    qlonglong requestCreateUnencryptedFreeToJoinGroupChat(
        const QList<qint64>& members, const QString& chatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar) override;
    qlonglong requestCreateGroupChatV5(const QList<CoreApi::ContactIdWithDescription>& members,
                                       const QString& chatName,
                                       const CoreApi::ChatProperties& properties) override;
    qlonglong requestCreateGroupChatWithAvatarV5(
        const QList<CoreApi::ContactIdWithDescription>& members, const QString& chatName,
        const QByteArray& groupChatBigAvatar, const QByteArray& groupChatSmallAvatar,
        const CoreApi::ChatProperties& properties) override;
    void requestChatJoinUrl(qint64 chatId, CoreApi::ChatJoinUrlResultDelegate delegate) override;
    void requestGetChatByJoinUrl(const QString& internalUrl, const QString& referrerUrl, bool join,
                                 CoreApi::GetChatResultDelegate delegate) override;
    void requestGetChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl,
                                   bool join, CoreApi::GetChatResultDelegate delegate) override;
    void requestJoinChatByChatId(qint64 chatId, CoreApi::GetChatResultDelegate delegate) override;
    void requestChatByUrl(const QString& normalizedUrl,
                          CoreApi::ChatByUrlResultDelegate delegate) override;
    // End of chat lifecycle.

    // Membership.
    void requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds) override;
    void requestAddMembersToChatV2(
        qint64 chatId, const QList<CoreApi::ContactIdWithDescription>& members) override;
    void requestAddMembersToChatV3(qint64 chatId,
                                   const QList<CoreApi::ContactIdWithDescription>& members,
                                   CoreApi::UpdateChatMembersResultDelegate delegate) override;
    void requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) override;
    void requestRemoveMembersFromChatV2(qint64 chatId, const QList<qint64>& contactIds,
                                        CoreApi::UpdateChatMembersResultDelegate delegate) override;
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) override;
    // End of membership.
    // Links.
    CoreApi::StringResult getReferrerToMessage(qint64 messageId) override;
    CoreApi::StringResult getChatIVOriginalUrl(qint64 chatId) override;
    CoreApi::StringResult getChatIVTitle(qint64 chatId) override;
    CoreApi::Int64Result getReferrerChatIdForCommentsChat(qint64 chatId) override;
    void requestProcessUrl(const QString& url, CoreApi::ProcessUrlResultDelegate delegate) override;
    void requestProcessUrlForMessage(qint64 messageId,
                                     CoreApi::ProcessUrlForMessageResultDelegate delegate) override;
    void requestIVForUrl(const QString& url, CoreApi::IVForUrlResultDelegate delegate) override;
    void requestIVForMessage(qint64 messageId,
                             CoreApi::IVForMessageResultDelegate delegate) override;
    void requestIVForCommentsChat(qint64 chatId,
                                  CoreApi::IVForCommentsChatResultDelegate delegate) override;
    void requestChatCommentsInfoByUrl(
        const QString& normalizedUrl,
        CoreApi::ChatCommentsInfoByUrlResultDelegate delegate) override;
    void requestChatByUrlCommentsCount(
        const QString& normalizedUrl,
        CoreApi::ChatByUrlCommentsCountResultDelegate delegate) override;
    // End of links.
    // Removal and forwarding.
    void removeChatMessages(qint64 chatId, QList<qint64> ids,
                            CoreApi::RemoveChatMessagesResultDelegate delegate) override;
    bool clearChatMessages(qint64 chatId) override;
    CoreApi::MessageForwardResult forwardMessage(qint64 messageId, qint64 toChatId) override;
    QList<CoreApi::MessageForwardResult> forwardMessages(QList<qint64> messageIds,
                                                         QList<qint64> toChatIds) override;
    void requestSearchChatMessages(qint64 chatId, const QString& searchText, qint64 fromMsgId,
                                   qint64 limit,
                                   CoreApi::SearchChatMessagesDelegate delegate) override;
    void requestSearchChatMessagesV2(qint64 chatId, const CoreApi::SearchFilter& filter,
                                     qint64 fromMsgId, qint64 limit,
                                     CoreApi::SearchChatMessagesDelegate delegate) override;
    void startContentUploading(qint64 messageId) override;
    void stopContentUploading(qint64 messageId) override;
    void startContentDownloading(qint64 messageId) override;
    void stopContentDownloading(qint64 messageId) override;
    CoreApi::StartResizeDownloadingResult startResizeDownloading(qint64 messageId,
                                                                 qint8 resizeNumber) override;
    void stopResizeDownloading(qint64 messageId) override;
    void requestMessagePreviewImage(qint64 messageId,
                                    CoreApi::MessagePreviewImageResultDelegate delegate) override;
    void requestMessageMiniBubbleInfo(
        qint64 messageId, CoreApi::MessageMiniBubbleInfoResultDelegate delegate) override;
    // End of removal and forwarding.
    // Chat commands and backup.
    void requestSendBackup() override;
    void requestRestoreBackup(qint64 messageId) override;
    // End of chat commands and backup.

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    // Model events.
    void onChatMuteChanged(qint64 chatId);
    void onCallbackChatScreenshotTaken(qint64 groupId, QByteArray takerHash, QByteArray data,
                                       QDateTime date);
    void onCoreStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state);
    // Changes made elsewhere and administration answers.
    void onCallbackChatBigAvatarLoaded(qint64 chatId);
    void onCallbackSetChatAdminResult(qint64 chatId, CoreApi::SetAdminResult result);
    void onCallbackChatActivityStatusChanged(qint64 chatId, qint64 contactId,
                                             CoreApi::ChatActivity activity);
    void onCallbackGroupChatCreated(qint64 chatId, qint64 creatorId, QDateTime date);
    void onCallbackChatClosed(qint64 chatId, qint64 initiatorId, QDateTime date);
    void onCallbackChatClosedAndDeleted(qint64 chatId);
    void onCallbackKickedFromChat(qint64 chatId, qint64 initiatorId, QDateTime date);
    void onCallbackChatMembersUpdated(qint64 chatId);
    void onCallbackChatNameUpdated(qint64 chatId, qint64 initiatorId, QDateTime date);
    void onCallbackChatAvatarUpdated(qint64 chatId, qint64 initiatorId, QDateTime date);
    void onCallbackMemberToChatAdded(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                     QDateTime date, bool addFakeServiceMessage);
    void onCallbackMemberFromChatRemoved(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                         QDateTime date, bool addFakeServiceMessage);
    void onCallbackMemberFromChatLeaved(qint64 chatId, qint64 contactId, QDateTime date);
    void onCallbackMemberJoined(qint64 chatId, qint64 contactId, QDateTime date);
    void onCallbackSetChatAdmin(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                CoreApi::ChatMemberRole role, QDateTime date);
    void onCallbackChatScreenshotTakenResult(qint64 chatId,
                                             CoreApi::ChatScreenshonTakenResult result);
    // End of changes made elsewhere.
    // Chat queries.
    void onCallbackUserActivityReceived(qint64 contactId, CoreApi::ChatActivity activity);
    void onCallbackContactChanged(qint64 contactId, CoreApi::ContactChangedField changeDetails);
    // End of chat queries.
    // Paging.
    void onChatUnreadChanged(qint64 chatId);
    void onCallbackChatMessagesResult(qint64 chatId, qint64 position, int count,
                                      QList<qint64> messagesIds);
    void onCallbackMessageAdded(qint64 chatId, qint64 messageId);
    void onPagedMessageUnread(qint64 chatId, qint64 messageId);
    void onCallbackMessageDeliveryStatusChanged(qint64 chatId, qint64 messageId);
    void onCallbackMessageContentStateChanged(qint64 chatId, qint64 messageId);
    void onCallbackMessageContentProgressChanged(qint64 chatId, qint64 messageId);
    void onCallbackMessageEdited(qint64 chatId, qint64 messageId);
    void onCallbackResizeDownloadingResult(qint64 messageId, qint8 resizeNumber,
                                           UserMessagesModelInterface::MessagesResult result);
    // End of paging.
    // Chat lifecycle.
    void onCallbackOpenSingleChatResult(qint64 chatId, CoreApi::NewChatResult result);
    void onCallbackCreateGroupChatV3Result(qint64 chatId, CoreApi::NewChatResult result);
    void onCallbackChatDeletedResult(qint64 chatId, CoreApi::DeleteChatResult result);
    void onCallbackChatDeletedForAllResult(qint64 chatId, CoreApi::DeleteChatResult result);
    void onCallbackChatClosedResult(qint64 chatId, CoreApi::CloseChatResult result);
    void onCallbackLeaveChatResult(qint64 chatId, CoreApi::LeaveChatResult result);
    void onCallbackUpdateChatNameResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateChatNameAndAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void onCallbackGroupChatAdded(qint64 chatId);
    void onCallbackChatCreated(qint64 chatId, QDateTime date);
    void onCallbackChatDeletedOnOtherDevice(qint64 chatId);
    // End of chat lifecycle.
    // Membership.
    void onCallbackAddMemberToChatResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void onCallbackRemoveMemberFromChatResult(qint64 chatId, CoreApi::UpdateChatResult result);
    // End of membership.
    // Removal and forwarding.
    void onCallbackMessagesDeleted(qint64 chatId, QList<qint64> ids, int unreadedCount);
    // End of removal and forwarding.

private:
    // Reads the model's total and announces it when it changed.
    void refreshTotalUnreadCount();
    // The peers of the first single chats, whose big avatars the list shows first.
    void preloadAvatars();
    // The chats model's signals of changes made elsewhere and of administration answers.
    void connectChatChanges();
    // The container folder of a chat that is gone: nothing reaches its files any more.
    void removeChatFolder(qint64 chatId);

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::shared_ptr<CoreApi::AccountModelInternalInterface> accountModel_;
    std::shared_ptr<ContactsModelInterface> contactsModel_;
    std::shared_ptr<ContactIdHashConverterInterface> converter_;
    std::shared_ptr<ChatsModelInterface> chatsModel_;
    std::shared_ptr<UserMessagesModelInterface> messagesModel_;
    std::shared_ptr<CryptoContainerInterface> cryptoContainer_;
    std::shared_ptr<CallModelInterface> callModel_;
    std::shared_ptr<StoragePackerInterface> storagePacker_;
    std::shared_ptr<StorageRestorerInterface> storageRestorer_;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;

    int totalUnreadCount_ = 0;
    bool importingAccountData_ = false;
    int memberChangeState_ = Idle;
    QList<CoreApi::ContactIdWithDescription> addRemoveIdsWithDescription_;
    QSet<qint64> deleteAndCloseChatIds_;
    QSet<qint64> leaveChatIds_;
    QSet<qint64> deleteAndLeaveChatIds_;
    QHash<qint64, QList<qint64>> pendingReadMarks_;
    // Child of the controller; the pending answer of the sending-messages request.
    DelegateProxy<const CoreApi::IntResult&, qint64, const QList<qint64>&>* sendingMessagesProxy_ =
        nullptr;
    QNetworkAccessManager* networkManager_ = nullptr;
    std::function<void()> pendingJoinCall_;
    QTimer* pendingJoinTimer_ = nullptr;

    // Sending.
    // Why a message may not go into a chat.
    enum class SendRefusal { None, NoChat, Excluded, ReadOnly, ReplyUnknown, ReplyElsewhere };
    // The one check of every send and reply: the chat exists, the user's role lets him write in
    // it and the message replied to (0 none) lies in it. A refusal is logged as a warning.
    SendRefusal checkSend(qint64 chatId, qint64 replyToMessageId, const QString& operation);
    // Excluded or ReadOnly when the user's role keeps him from writing; only group chats and
    // channels have roles.
    SendRefusal roleRefusal(qint64 chatId);
    // The chat of the message replied to; false, logged, when the message is unknown.
    bool replyTargetChat(qint64 messageId, const QString& operation, qint64& chatId);
    // Size and thumbnail from the container.
    ContentFileInfo containerFileInfo(const QString& fileName);
    ContentFileInfo fileMessageInfo(const QString& fileName);
    ContentFileInfo imageMessageInfo(const QString& fileName);
    ContentFileInfo voiceMessageInfo(const QString& fileName);
    // Hands checked content to the messages model.
    void sendContent(qint64 chatId, const QString& text, const ContentFileInfo& info,
                     qint64 replyToMessageId, const QString& operation);
    void sendSticker(qint64 chatId, const QString& stickerData, qint64 replyToMessageId,
                     const QString& operation);
    void logModelRefusal(const QString& operation, qint64 chatId, int result);
    // End of sending.

    // Chat queries.
    // The contacts model's events about the peers of single chats.
    void connectChatQueries();
    // The chats model's own reading, which the chat's stored type alone does not give.
    bool isChatSingle(qint64 chatId);
    // Logs a model answer that is neither found nor missing.
    void logUnexpected(const char* operation, qint64 chatId, int result);
    // End of chat queries.

    // Paging.
    // The messages model's events about single messages and the chats model's unread changes.
    void connectPaging();
    // Wraps the caller's delegate so that the page it gets lists messages still being sent last.
    UserMessagesModelInterface::MessagesIdsDelegate sendingLastDelegate(
        qint64 chatId, CoreApi::ChatMessagesResultDelegateV4 delegate, bool logPage);
    // Moves the ids of messages still being sent to the end, in the order of the sending list.
    QList<qint64> sendingLast(qint64 chatId, const QList<qint64>& ids);
    // Raises (unread) or lowers the chat's unread and mention counters for one message.
    bool isOwnMessage(qint64 messageId, CoreApi::MessageType type);
    void checkMessageUnread(qint64 chatId, qint64 messageId, bool unread);
    void markStoredCountsCovering();
    // A missed-call notice whose call was answered never counts as unread.
    bool isAnsweredCallNotice(qint64 messageId);
    // Runs the read marks of service messages that waited while account data was imported.
    void flushPendingReadMarks(qint64 chatId);
    bool isGroupOrChannelChat(qint64 chatId);
    // Incoming and service messages whose change to read already lowered their chat's count
    // (or that arrived read): a repeated status event must not lower it again.
    QSet<qint64> readCounted_;
    // End of paging.
    // Chat lifecycle.
    // The chats model's answers about whole chats; made after the changes made elsewhere, so the
    // facade signal of a chat deleted on another device goes out before its clean-up.
    void connectLifecycle();
    // Deinitialisation: pending answers no model will give any more.
    void clearLifecycle();
    // Every create variant ends here.
    qlonglong createGroupChat(const QList<CoreApi::ContactIdWithDescription>& members,
                              const QString& chatName, const QByteArray& bigAvatar,
                              const QByteArray& smallAvatar,
                              const CoreApi::ChatTypeProperties& properties);
    // Answers a waiting join from a link with (4, 0) and forgets it.
    void abandonPendingJoin();
    void onPendingJoinTimeout();
    // The answer of the join from a link waiting for the core to go online; inert once that
    // join has run or been answered.
    CoreApi::GetChatResultDelegate pendingJoinDelegate_;
    // Chats deleted through requestDeleteChat: their messages go once the delete succeeded.
    QSet<qint64> clearOnDeleteChatIds_;
    // End of chat lifecycle.

    // Membership.
    // Starts a one-at-a-time walk over the members; a busy facade or an empty list is logged
    // and starts nothing.
    void startMemberWalk(const char* operation, qint64 chatId,
                         const QList<CoreApi::ContactIdWithDescription>& members,
                         MemberChangeState state);
    void requestHeadMemberChange(qint64 chatId);
    // One member's answer during a walk in `state`: true once the walk has ended with every
    // member done; a failure or a stray answer ends or leaves it with the log lines of operation.
    bool memberChangeAnswered(const char* operation, const char* stateName,
                              MemberChangeState state, qint64 chatId,
                              CoreApi::UpdateChatResult result);
    // End of membership.
    // Links.
    // The query of a comments chat's referrer: 0 read, 1 no referrer, 2 not a message URL.
    int readCommentsReferrer(qint64 chatId, QUrlQuery& query);
    // Runs answer inside the messages model's answer to its request number, once; a request
    // that got no number (0) is answered as failed at once.
    void armIVAnswer(
        quint64 number,
        std::function<void(CoreApi::IVForMessageResult, const CoreApi::IVUrlInfo&)> answer);
    // Drops the answers still waiting; their requests stay unanswered.
    void clearLinks();
    // The waiting answers by their key.
    QHash<quint64, QMetaObject::Connection> pendingLinkAnswers_;
    quint64 lastLinkAnswerKey_ = 0;
    // End of links.
    // Removal and forwarding.
    void connectRemoval();
    // The call id a missed-call notice names; empty for other messages.
    QString callIdOfNotice(qint64 messageId);
    // Drops the draft's reply when it refers to one of the messages.
    void clearDraftReplyTo(qint64 chatId, const QList<qint64>& messageIds);
    void downloadPreviewImage(qint64 messageId, const QString& address,
                              CoreApi::MessagePreviewImageResultDelegate delegate);
    int previewImageTimeoutMs_ = kPreviewImageTimeoutMs;
    // End of removal and forwarding.
    // Chat commands and backup.
    // The chats the session log may go to: the private chat, the device bot's and the support's.
    bool isLogsChat(qint64 chatId);
    // As sendChatMessageWithFile, telling whether the messages model accepted the message.
    bool sendFileMessage(qint64 chatId, const QString& fileName, const QString& text);
    // The packed backup into the own chat (0 when it could not be opened), and its result.
    void sendBackupFile(qint64 ownChat, const QString& fileName);
    // Checks the message and restores from its file.
    CoreApi::RestoreBackupResult restoreBackup(qint64 messageId);
    // End of chat commands and backup.
};

}  // namespace CoreApi
