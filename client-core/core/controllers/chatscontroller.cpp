#include "chatscontroller.h"

#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QTimer>

#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactsmodelinterface.h"
#include "core/storages/storagepackerinterface.h"
#include "core/storages/storagerestorerinterface.h"
#include "core/utils/corethreadpool.h"

const QLoggingCategory& ChatsController() {
    static const QLoggingCategory category("c.chats.cn");
    return category;
}

namespace CoreApi {

ChatsGeneratedInterface::ChatsGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {}

ChatsController::ChatsController(const std::shared_ptr<CoreThread>& thread,
                                 const std::shared_ptr<PlatformInterface>& platform,
                                 const std::shared_ptr<AccountModelInternalInterface>& accountModel,
                                 const std::shared_ptr<ContactsModelInterface>& contactsModel,
                                 const std::shared_ptr<ContactIdHashConverterInterface>& converter,
                                 const std::shared_ptr<ChatsModelInterface>& chatsModel,
                                 const std::shared_ptr<UserMessagesModelInterface>& messagesModel,
                                 const std::shared_ptr<CryptoContainerInterface>& cryptoContainer,
                                 const std::shared_ptr<CallModelInterface>& callModel,
                                 const std::shared_ptr<StoragePackerInterface>& storagePacker,
                                 const std::shared_ptr<StorageRestorerInterface>& storageRestorer,
                                 const std::shared_ptr<StateDispatcherInterface>& stateDispatcher)
    : ChatsGeneratedInterface(true),
      platform_(platform),
      accountModel_(accountModel),
      contactsModel_(contactsModel),
      converter_(converter),
      chatsModel_(chatsModel),
      messagesModel_(messagesModel),
      cryptoContainer_(cryptoContainer),
      callModel_(callModel),
      storagePacker_(storagePacker),
      storageRestorer_(storageRestorer),
      stateDispatcher_(stateDispatcher) {
    sendingMessagesProxy_ = new DelegateProxy<const IntResult&, qint64, const QList<qint64>&>(this);
    if (thread) {
        moveToThread(thread.get());
    }

    // Both spellings: queued and by-name connections of the application use either.
    qRegisterMetaType<NewChatResult>("::CoreApi::NewChatResult");
    qRegisterMetaType<NewChatResult>("CoreApi::NewChatResult");
    qRegisterMetaType<LeaveChatResult>("::CoreApi::LeaveChatResult");
    qRegisterMetaType<LeaveChatResult>("CoreApi::LeaveChatResult");
    qRegisterMetaType<DeleteChatResult>("::CoreApi::DeleteChatResult");
    qRegisterMetaType<DeleteChatResult>("CoreApi::DeleteChatResult");
    qRegisterMetaType<CloseChatResult>("::CoreApi::CloseChatResult");
    qRegisterMetaType<CloseChatResult>("CoreApi::CloseChatResult");
    qRegisterMetaType<UpdateChatResult>("::CoreApi::UpdateChatResult");
    qRegisterMetaType<UpdateChatResult>("CoreApi::UpdateChatResult");
    qRegisterMetaType<SetAdminResult>("::CoreApi::SetAdminResult");
    qRegisterMetaType<SetAdminResult>("CoreApi::SetAdminResult");
    qRegisterMetaType<ChatMemberRole>("::CoreApi::ChatMemberRole");
    qRegisterMetaType<ChatMemberRole>("CoreApi::ChatMemberRole");
    qRegisterMetaType<ChatScreenshonTakenResult>("::CoreApi::ChatScreenshonTakenResult");
    qRegisterMetaType<StringResult>("::CoreApi::StringResult");
    qRegisterMetaType<BoolResult>("::CoreApi::BoolResult");
    qRegisterMetaType<ByteArrayResult>("::CoreApi::ByteArrayResult");
    qRegisterMetaType<DateTimeResult>("::CoreApi::DateTimeResult");
    qRegisterMetaType<IntResult>("::CoreApi::IntResult");
    qRegisterMetaType<Int64Result>("::CoreApi::Int64Result");
    qRegisterMetaType<Int64ListResult>("::CoreApi::Int64ListResult");
    // Sending.
    qRegisterMetaType<SendOptions>("::CoreApi::SendOptions");
    qRegisterMetaType<SendMessageResult>("::CoreApi::SendMessageResult");
    qRegisterMetaType<ChatImageMessageV3Result>("::CoreApi::ChatImageMessageV3Result");
    qRegisterMetaType<ChatSendMessageResultDelegate>("::CoreApi::ChatSendMessageResultDelegate");
    qRegisterMetaType<SendImageFormat>("::CoreApi::SendImageFormat");
    qRegisterMetaType<QList<ResizeInfoForSend>>("QList<::CoreApi::ResizeInfoForSend>");
    // End of sending.
    // Chat queries.
    qRegisterMetaType<TransactionInfoResult>("::CoreApi::TransactionInfoResult");
    qRegisterMetaType<InvoiceInfoResult>("::CoreApi::InvoiceInfoResult");
    // End of chat queries.
    // Paging.
    qRegisterMetaType<MessagesIdsResult>("::CoreApi::MessagesIdsResult");
    qRegisterMetaType<OptionalInt64Result>("::CoreApi::OptionalInt64Result");
    qRegisterMetaType<RelativeMessageType>("::CoreApi::RelativeMessageType");
    qRegisterMetaType<MessagesIdsResultV2>("::CoreApi::MessagesIdsResultV2");
    qRegisterMetaType<ChatMessagesResultDelegateV4>("::CoreApi::ChatMessagesResultDelegateV4");
    qRegisterMetaType<ChatSendingMessagesResultDelegate>(
        "::CoreApi::ChatSendingMessagesResultDelegate");
    qRegisterMetaType<ChatFirstUnreadMessageDelegateV2>(
        "::CoreApi::ChatFirstUnreadMessageDelegateV2");
    // End of paging.
    // Chat lifecycle.
    qRegisterMetaType<ChatTypeProperties>("::CoreApi::ChatTypeProperties");
    qRegisterMetaType<ChatProperties>("::CoreApi::ChatProperties");
    qRegisterMetaType<ContactIdWithDescription>("::CoreApi::ContactIdWithDescription");
    qRegisterMetaType<QList<ContactIdWithDescription>>(
        "QList<::CoreApi::ContactIdWithDescription>");
    qRegisterMetaType<OpenSingleChatResultDelegate>("::CoreApi::OpenSingleChatResultDelegate");
    qRegisterMetaType<GetChatResultDelegate>("::CoreApi::GetChatResultDelegate");
    qRegisterMetaType<ChatByUrlResultDelegate>("::CoreApi::ChatByUrlResultDelegate");
    qRegisterMetaType<ChatJoinUrlResultDelegate>("::CoreApi::ChatJoinUrlResultDelegate");
    qRegisterMetaType<UpdateChatMembersResultDelegate>(
        "::CoreApi::UpdateChatMembersResultDelegate");
    qRegisterMetaType<UpdateChatMembersResult>("::CoreApi::UpdateChatMembersResult");
    qRegisterMetaType<OpenSingleChatResult>("::CoreApi::OpenSingleChatResult");
    qRegisterMetaType<GetChatResult>("::CoreApi::GetChatResult");
    qRegisterMetaType<ChatByUrlResult>("::CoreApi::ChatByUrlResult");
    qRegisterMetaType<ChatJoinUrlResult>("::CoreApi::ChatJoinUrlResult");
    // End of chat lifecycle.
    // Links.
    qRegisterMetaType<ProcessUrlResultDelegate>("::CoreApi::ProcessUrlResultDelegate");
    qRegisterMetaType<ProcessUrlForMessageResultDelegate>(
        "::CoreApi::ProcessUrlForMessageResultDelegate");
    qRegisterMetaType<IVForUrlResultDelegate>("::CoreApi::IVForUrlResultDelegate");
    qRegisterMetaType<IVForMessageResultDelegate>("::CoreApi::IVForMessageResultDelegate");
    qRegisterMetaType<IVForCommentsChatResultDelegate>(
        "::CoreApi::IVForCommentsChatResultDelegate");
    qRegisterMetaType<ChatCommentsInfoByUrlResultDelegate>(
        "::CoreApi::ChatCommentsInfoByUrlResultDelegate");
    qRegisterMetaType<ChatByUrlCommentsCountResultDelegate>(
        "::CoreApi::ChatByUrlCommentsCountResultDelegate");
    // End of links.
    // Removal and forwarding.
    qRegisterMetaType<RemoveChatMessagesResultDelegate>(
        "::CoreApi::RemoveChatMessagesResultDelegate");
    qRegisterMetaType<SearchChatMessagesDelegate>("::CoreApi::SearchChatMessagesDelegate");
    qRegisterMetaType<SearchFilter>("::CoreApi::SearchFilter");
    qRegisterMetaType<MessagePreviewImageResultDelegate>(
        "::CoreApi::MessagePreviewImageResultDelegate");
    qRegisterMetaType<MessageMiniBubbleInfoResultDelegate>(
        "::CoreApi::MessageMiniBubbleInfoResultDelegate");
    qRegisterMetaType<StartResizeDownloadingResult>("::CoreApi::StartResizeDownloadingResult");
    qRegisterMetaType<MessageForwardResult>("::CoreApi::MessageForwardResult");
    qRegisterMetaType<QList<MessageForwardResult>>("QList<::CoreApi::MessageForwardResult>");
    // End of removal and forwarding.
    // Chat commands and backup.
    qRegisterMetaType<SendBackupResult>("::CoreApi::SendBackupResult");
    qRegisterMetaType<RestoreBackupResult>("::CoreApi::RestoreBackupResult");
    // End of chat commands and backup.
}

ChatsController::~ChatsController() {
    qCritical() << "~ChatsController";
    delete pendingJoinTimer_;
    pendingJoinTimer_ = nullptr;
    pendingJoinCall_ = nullptr;
}

bool ChatsController::doInitialize() {
    // The order of the checks decides which missing dependency is reported.
    const CoreComponent* dependencies[] = {
        contactsModel_.get(),   converter_.get(), chatsModel_.get(),    messagesModel_.get(),
        cryptoContainer_.get(), callModel_.get(), storagePacker_.get(), storageRestorer_.get()};
    for (const CoreComponent* dependency : dependencies) {
        if (!CoreComponent::dependencyReady(dependency)) {
            return false;
        }
    }

    ChatsModelInterface* chats = chatsModel_.get();
    UserMessagesModelInterface* messages = messagesModel_.get();

    // Chats model events.
    connections_.append(connect(chats, &ChatsModelInterface::callbackChatMuteChanged, this,
                                &ChatsController::onChatMuteChanged));
    connections_.append(connect(chats, &ChatsModelInterface::callbackChatDraftChanged, this,
                                &ChatsGeneratedInterface::callbackChatDraftChanged));
    connections_.append(connect(chats, &ChatsModelInterface::chatRemovedInternal, messages,
                                &UserMessagesModelInterface::removeChatMesagesFromCache));
    connections_.append(connect(chats, &ChatsModelInterface::chatRemovedInternal, this,
                                &ChatsController::removeChatFolder));
    connectChatChanges();

    // Messages model events passed on unchanged.
    connections_.append(
        connect(messages, &UserMessagesModelInterface::callbackChatMessagesFromMessageResult, this,
                &ChatsGeneratedInterface::callbackChatMessagesFromMessageResult));
    connections_.append(connect(messages,
                                &UserMessagesModelInterface::callbackChatSendingMessagesResult,
                                this, &ChatsGeneratedInterface::callbackChatSendingMessagesResult));
    connections_.append(
        connect(messages, &UserMessagesModelInterface::callbackChatFirstUnreadMessageResult, this,
                &ChatsGeneratedInterface::callbackChatFirstUnreadMessageResult));
    connections_.append(connect(messages,
                                &UserMessagesModelInterface::callbackMessageResizeStateChanged,
                                this, &ChatsGeneratedInterface::callbackMessageResizeStateChanged));
    connections_.append(
        connect(messages, &UserMessagesModelInterface::callbackMessageResizeProgressChanged, this,
                &ChatsGeneratedInterface::callbackMessageResizeProgressChanged));
    connections_.append(connect(messages, &UserMessagesModelInterface::callbackMessageChanged, this,
                                &ChatsGeneratedInterface::callbackMessageChanged));
    connections_.append(
        connect(messages, &UserMessagesModelInterface::callbackMessageReplyContentChanged, this,
                &ChatsGeneratedInterface::callbackMessageReplyContentChanged));
    connections_.append(
        connect(messages, &UserMessagesModelInterface::callbackChatLastMessageStatusChanged, this,
                &ChatsGeneratedInterface::callbackChatLastMessageStatusChanged));
    connections_.append(connect(messages, &UserMessagesModelInterface::callbackLastMessageChanged,
                                this, &ChatsGeneratedInterface::callbackLastMessageChanged));

    connectChatQueries();
    connectPaging();
    connectRemoval();
    connectLifecycle();
    connections_.append(connect(storagePacker_.get(), &StoragePackerInterface::progressChanged,
                                this, &ChatsGeneratedInterface::callbackSendBackupProgress));
    connections_.append(connect(storageRestorer_.get(), &StorageRestorerInterface::progressChanged,
                                this, &ChatsGeneratedInterface::callbackRestoreBackupProgress));
    if (stateDispatcher_) {
        connections_.append(connect(stateDispatcher_.get(),
                                    &StateDispatcherInterface::callbackStateChanged, this,
                                    &ChatsController::onCoreStateChanged, Qt::QueuedConnection));
    }
    connections_.append(connect(messages, &ChatsServiceMessagesInterface::callbackScreenshotTaken,
                                this, &ChatsController::onCallbackChatScreenshotTaken));
    connections_.append(connect(messages, &UserMessagesModelInterface::onlineMessagesModeRestored,
                                this,
                                &ChatsGeneratedInterface::callbackOnlineMessagesModeRestored));
    // Model events end.

    // The first value is the baseline, not a change.
    totalUnreadCount_ = chatsModel_->getTotalUnreadMessagesCount();
    markStoredCountsCovering();
    preloadAvatars();
    networkManager_ = new QNetworkAccessManager(this);
    return CoreComponent::doInitialize();
}

void ChatsController::doDeinitialize() {
    totalUnreadCount_ = 0;
    addRemoveIdsWithDescription_.clear();
    deleteAndCloseChatIds_.clear();
    leaveChatIds_.clear();
    deleteAndLeaveChatIds_.clear();
    delete networkManager_;
    networkManager_ = nullptr;
    delete pendingJoinTimer_;
    pendingJoinTimer_ = nullptr;
    pendingJoinCall_ = nullptr;
    clearLifecycle();
    clearLinks();
    CoreComponent::doDeinitialize();
}

short ChatsController::getRemoveChatMessagesMax() {
    return kRemoveChatMessagesMax;
}

short ChatsController::getGroupChatsMaxUsers() {
    return getRemoveChatMessagesMax();
}

int ChatsController::getGroupChatsMaxUsersV2(ChatType type) {
    switch (type) {
        case ChatType::Group:
            return kGroupChatMaxUsers;
        case ChatType::Channel:
            return kChannelMaxUsers;
        default:
            return 1;
    }
}

int ChatsController::getSmallAvatarSizeLimit() {
    return chatsModel_->getSmallAvatarSizeLimit();
}

int ChatsController::getBigAvatarSizeLimit() {
    return chatsModel_->getBigAvatarSizeLimit();
}

void ChatsController::refreshTotalUnreadCount() {
    const int count = chatsModel_->getTotalUnreadMessagesCount();
    if (count == totalUnreadCount_) {
        return;
    }
    totalUnreadCount_ = count;
    emit callbackTotalUnreadMessagesCountChanged(count);
}

void ChatsController::preloadAvatars() {
    QList<qint64> chats;
    chatsModel_->getChatsList(chats);
    int loaded = 0;
    for (qint64 chatId : qAsConst(chats)) {
        if (loaded == kPreloadedAvatars) {
            break;
        }
        ChatType type = ChatType::Single;
        ChatTypeProperties properties;
        if (chatsModel_->getChatType(chatId, type, properties) != 0 || type != ChatType::Single) {
            continue;
        }
        ++loaded;
        // The contacts model keys avatars by contact, not by chat.
        qint64 contactId = 0;
        if (chatsModel_->getSingleChatMemberId(chatId, contactId) == 0) {
            contactsModel_->loadContactBigAvatarToCache(contactId);
        }
    }
}

void ChatsController::onChatMuteChanged(qint64 chatId) {
    refreshTotalUnreadCount();
    emit callbackChatMuteChanged(chatId);
}

void ChatsController::onCallbackChatScreenshotTaken(qint64, QByteArray, QByteArray, QDateTime) {}

// Changes made elsewhere: the facade tells only which chat (and member) changed; the initiator,
// the date and the service-line flag stay in the model.
void ChatsController::connectChatChanges() {
    using M = ChatsModelInterface;
    using C = ChatsController;
    ChatsModelInterface* chats = chatsModel_.get();
    connections_.append(
        connect(chats, &M::callbackChatBigAvatarLoaded, this, &C::onCallbackChatBigAvatarLoaded));
    connections_.append(
        connect(chats, &M::callbackSetChatAdminResult, this, &C::onCallbackSetChatAdminResult));
    connections_.append(connect(chats, &M::callbackChatActivityStatusChanged, this,
                                &C::onCallbackChatActivityStatusChanged));
    connections_.append(
        connect(chats, &M::callbackGroupChatCreated, this, &C::onCallbackGroupChatCreated));
    connections_.append(connect(chats, &M::callbackChatClosed, this, &C::onCallbackChatClosed));
    connections_.append(connect(chats, &M::callbackChatClosedAndDeleted, this,
                                &C::onCallbackChatClosedAndDeleted));
    connections_.append(
        connect(chats, &M::callbackKickedFromChat, this, &C::onCallbackKickedFromChat));
    connections_.append(
        connect(chats, &M::callbackChatMembersUpdated, this, &C::onCallbackChatMembersUpdated));
    connections_.append(
        connect(chats, &M::callbackChatNameUpdated, this, &C::onCallbackChatNameUpdated));
    connections_.append(
        connect(chats, &M::callbackChatAvatarUpdated, this, &C::onCallbackChatAvatarUpdated));
    connections_.append(connect(
        chats,
        qOverload<qint64, qint64, qint64, QDateTime, bool>(&M::callbackMemberToChatAdded), this,
        &C::onCallbackMemberToChatAdded));
    connections_.append(connect(
        chats,
        qOverload<qint64, qint64, qint64, QDateTime, bool>(&M::callbackMemberFromChatRemoved),
        this, &C::onCallbackMemberFromChatRemoved));
    connections_.append(connect(chats, &M::callbackMemberFromChatLeaved, this,
                                &C::onCallbackMemberFromChatLeaved));
    connections_.append(connect(chats, &M::callbackMemberJoined, this, &C::onCallbackMemberJoined));
    connections_.append(connect(chats, &M::callbackSetChatAdmin, this, &C::onCallbackSetChatAdmin));
    connections_.append(connect(chats, &M::callbackMyChatRoleChanged, this,
                                &ChatsGeneratedInterface::callbackMyChatRoleChanged));
    connections_.append(connect(chats, &M::callbackChatScreenshotTakenResult, this,
                                &C::onCallbackChatScreenshotTakenResult));
    // The facade's subscribers hear of it before the chat's own clean-up runs.
    connections_.append(connect(chats, &M::callbackChatDeletedOnOtherDevice, this,
                                &ChatsGeneratedInterface::callbackChatDeletedOnOtherDevice));
}

void ChatsController::onCallbackChatBigAvatarLoaded(qint64 chatId) {
    emit callbackUpdateChatAvatar(chatId);
}

void ChatsController::onCallbackSetChatAdminResult(qint64 chatId, SetAdminResult result) {
    emit callbackSetChatAdminResult(chatId, result);
}

void ChatsController::onCallbackChatActivityStatusChanged(qint64 chatId, qint64 contactId,
                                                          ChatActivity activity) {
    emit callbackChatActivityStatusChanged(chatId, contactId, activity);
}

void ChatsController::onCallbackGroupChatCreated(qint64, qint64, QDateTime) {}

void ChatsController::onCallbackChatClosed(qint64 chatId, qint64, QDateTime) {
    emit callbackChatClosed(chatId);
}

void ChatsController::onCallbackChatClosedAndDeleted(qint64 chatId) {
    emit callbackChatClosedAndDeleted(chatId);
    refreshTotalUnreadCount();
}

void ChatsController::onCallbackKickedFromChat(qint64 chatId, qint64, QDateTime) {
    emit callbackKickedFromChat(chatId);
}

void ChatsController::onCallbackChatMembersUpdated(qint64 chatId) {
    emit callbackChatMembersUpdated(chatId);
}

void ChatsController::onCallbackChatNameUpdated(qint64 chatId, qint64, QDateTime) {
    emit callbackUpdateChatName(chatId);
}

void ChatsController::onCallbackChatAvatarUpdated(qint64 chatId, qint64, QDateTime) {
    emit callbackUpdateChatAvatar(chatId);
}

void ChatsController::onCallbackMemberToChatAdded(qint64 chatId, qint64, qint64, QDateTime, bool) {
    emit callbackAddMembersToChat(chatId);
}

void ChatsController::onCallbackMemberFromChatRemoved(qint64 chatId, qint64, qint64, QDateTime,
                                                      bool) {
    emit callbackRemoveMembersFromChat(chatId);
}

void ChatsController::onCallbackMemberFromChatLeaved(qint64 chatId, qint64 contactId, QDateTime) {
    emit callbackMemberLeftChat(chatId, contactId);
}

void ChatsController::onCallbackMemberJoined(qint64 chatId, qint64 contactId, QDateTime) {
    emit callbackMemberJoined(chatId, contactId);
}

void ChatsController::onCallbackSetChatAdmin(qint64 chatId, qint64 contactId, qint64,
                                             ChatMemberRole role, QDateTime) {
    emit callbackSetChatAdmin(chatId, contactId, role);
}

void ChatsController::onCallbackChatScreenshotTakenResult(qint64 chatId,
                                                          ChatScreenshonTakenResult result) {
    emit callbackChatScreenshotTakenResult(chatId, result);
}

void ChatsController::onCoreStateChanged(std::shared_ptr<CoreStateGeneratedInterface> state) {
    if (!state) {
        return;
    }
    importingAccountData_ = state->isImportingAccountData();
    if (!state->isOnlineState()) {
        return;
    }
    if (pendingJoinTimer_ && pendingJoinTimer_->isActive()) {
        pendingJoinTimer_->stop();
        if (pendingJoinCall_) {
            std::function<void()> call = std::move(pendingJoinCall_);
            pendingJoinCall_ = nullptr;
            call();
        }
    }
}

}  // namespace CoreApi
