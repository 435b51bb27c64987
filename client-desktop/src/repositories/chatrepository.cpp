#include "repositories/chatrepository.h"

#include <QLoggingCategory>
#include <QThread>

#include "client.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "repositories/facadethread.h"
#include "repositories/mapper.h"
#include "services/ichatservice.h"

Q_LOGGING_CATEGORY(lcChatRepository, "app.chatRepository", QtWarningMsg)

namespace {

constexpr int kCacheSize = 1000;
// The core's member role of a user who was excluded from the chat.
constexpr int kExcludedRole = 2;

void checkFacadeThread(const std::shared_ptr<ChatRepository::Chats>& chats) {
    NUVARO_DCHECK(chats && QThread::currentThread() == chats->thread(),
                  "Can't fetch data from non-core thread");
}

}  // namespace

std::atomic<qint64> ChatRepository::deviceBotChatId_{0};

ChatRepository::ChatRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api, QObject* parent)
    : QObject(parent), api_(api) {
    qRegisterMetaType<QSharedPointer<Chat>>("QSharedPointer<Chat>");
    qRegisterMetaType<ResolvedUrlInfo>("ResolvedUrlInfo");
    qRegisterMetaType<CoreApi::NewChatResult>("CoreApi::NewChatResult");
    qRegisterMetaType<CoreApi::DeleteChatResult>("CoreApi::DeleteChatResult");
    qRegisterMetaType<CoreApi::CloseChatResult>("CoreApi::CloseChatResult");
    qRegisterMetaType<CoreApi::LeaveChatResult>("CoreApi::LeaveChatResult");
    qRegisterMetaType<CoreApi::SetAdminResult>("CoreApi::SetAdminResult");
    qRegisterMetaType<CoreApi::ChatJoinUrlResult>("CoreApi::ChatJoinUrlResult");
    qRegisterMetaType<CoreApi::ChatMemberRole>("CoreApi::ChatMemberRole");
    qRegisterMetaType<CoreApi::ChatDraftV2>("CoreApi::ChatDraftV2");
    setObjectName(QStringLiteral("ChatRepository"));
    makeConnections();
    cache_.setMaxCost(kCacheSize);
}

ChatRepository::~ChatRepository() = default;

QSharedPointer<Chat> ChatRepository::getChatById(qint64 chatId) {
    if (chatId == 0) {
        qCCritical(lcChatRepository) << "QSharedPointer<Chat> ChatRepository::getChatById(qint64)"
                                     << "Invalid request";
        return {};
    }
    if (QSharedPointer<Chat> chat = findChat(chatId)) {
        return chat;
    }
    return addChat(new Chat(chatId));
}

void ChatRepository::load(QSharedPointer<Chat> chat) {
    if (!chat) {
        qCCritical(lcChatRepository) << "void ChatRepository::load(QSharedPointer<Chat>)"
                                     << "Invalid request";
        return;
    }
    if (!chat->isGhost() || !chats()) {
        return;
    }
    chat->markLoading();
    const qint64 chatId = chat->getId();
    const QWeakPointer<Chat> requested = chat;
    const Delegate<const ChatDTO&> answer(
        this, [this, requested](const ChatDTO& dto) { handleChatData(requested, dto); });
    onChatsThread([chatId, answer](const std::shared_ptr<Chats>& facade) {
        answer.callOnce(fetchChatData_nonGUI(chatId, facade));
    });
}

void ChatRepository::requestChatList() {
    const Delegate<QList<qint64>> answer(this,
                                         [this](QList<qint64> ids) { emit chatListLoaded(ids); });
    // Read on the facade's thread: always answered after this returns.
    onChatsThread([answer](const std::shared_ptr<Chats>& facade) {
        answer.callOnce(facade->getChatsList());
    });
}

void ChatRepository::clearCache() {
    cache_.clear();
}

// ---- Core events -------------------------------------------------------------------------------

void ChatRepository::onCallbackNewChatResult_nonGUI(qlonglong chatId,
                                                    CoreApi::NewChatResult result) {
    onChatsThread([this, self = guard(), chatId, result](const std::shared_ptr<Chats>& facade) {
        const ChatDTO dto = fetchChatData_nonGUI(chatId, facade);
        postWeak(
            self,
            [this, chatId, result, dto] {
                QSharedPointer<Chat> chat = chatId == 0 ? nullptr : getChatById(chatId);
                if (chat && chat->isGhost()) {
                    chat->markLoading();
                    Mapper::map(chat, dto);
                }
                emit newChatResult(chat, result);
            },
            objectName().toStdString());
    });
}

void ChatRepository::onCallbackDeleteChatResult(qlonglong chatId,
                                                CoreApi::DeleteChatResult result) {
    emit deleteChatResult(chatId == 0 ? nullptr : getChatById(chatId), result);
}

void ChatRepository::onCallbackChatDeletedOnOtherDevice(qlonglong chatId) {
    onCallbackDeleteChatResult(chatId, CoreApi::DeleteChatResult(0));
}

void ChatRepository::onCallbackChatClosedAndDeleted(qlonglong chatId) {
    emit chatClosedAndDeletedNotify(chatId == 0 ? nullptr : getChatById(chatId));
}

void ChatRepository::onCallbackChatMembersChanged_nonGUI(qlonglong chatId) {
    onChatsThread([this, self = guard(), chatId](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::Int64ListResult ids = facade->getChatMembersList(chatId);
        if (ids.result != 0) {
            return;
        }
        QList<CoreApi::ChatMemberInfoResult> infos;
        infos.reserve(ids.value.size());
        for (const qint64 id : ids.value) {
            infos.append(facade->getChatMemberInfo(chatId, id));
        }
        postWeak(
            self,
            [this, chatId, ids, infos] {
                if (Mapper::updateChatMembers(findChat(chatId), ids, infos)) {
                    emit chatMembersChanged(chatId);
                }
            },
            objectName().toStdString());
    });
}

void ChatRepository::onCallbackMemberJoined_nonGUI(qlonglong chatId, qlonglong) {
    onCallbackChatMembersChanged_nonGUI(chatId);
}

void ChatRepository::onCallbackSetChatAdmin_nonGUI(qlonglong chatId, qlonglong,
                                                   CoreApi::ChatMemberRole) {
    onCallbackChatMembersChanged_nonGUI(chatId);
}

void ChatRepository::onCallbackChatMuteChanged_nonGUI(qlonglong chatId) {
    onChatsThread([this, self = guard(), chatId](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::BoolResult muted = facade->getChatMuted(chatId);
        postWeak(
            self,
            [this, chatId, muted] {
                if (Mapper::updateChatMuted(findChat(chatId), muted)) {
                    emit chatMutedChanged(chatId);
                }
            },
            objectName().toStdString());
    });
}

void ChatRepository::onCallbackUpdateChatUnread_nonGUI(qlonglong chatId) {
    onChatsThread([this, self = guard(), chatId](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::IntResult messages = facade->getChatUnreadMessageCount(chatId);
        const CoreApi::IntResult mentions = facade->getChatUnreadMentionCount(chatId);
        postWeak(
            self,
            [this, chatId, messages, mentions] {
                if (Mapper::updateChatUnreadMessageCount(findChat(chatId), messages, mentions)) {
                    emit chatUnreadMessageCountChanged(chatId);
                }
            },
            objectName().toStdString());
    });
}

void ChatRepository::onChatDraftChanged(qlonglong chatId, CoreApi::ChatDraftV2 draft) {
    const QSharedPointer<Chat> chat = getChatById(chatId);
    if (!chat || !chat->isLoaded()) {
        return;
    }
    Mapper::updateChatDraft(chat, CoreApi::ChatDraftV2Result{0, draft});
    emit chatDraftChanged(chatId);
}

void ChatRepository::onMyChatRoleChanged(qlonglong chatId, CoreApi::ChatMemberRole newRole) {
    if (int(newRole) != kExcludedRole) {
        return;
    }
    // An excluded user can no longer send what the draft holds.
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!service) {
        qCCritical(lcChatRepository).noquote() << objectName() << "onMyChatRoleChanged"
                                               << "Chat service is not available";
        return;
    }
    service->setChatDraft(chatId, Draft());
}

void ChatRepository::onCoreStarted() {
    getDeviceBotChatId();
}

// ---- Internals ---------------------------------------------------------------------------------

QSharedPointer<Chat> ChatRepository::findChat(qint64 chatId) const {
    QSharedPointer<Chat>* found = cache_.object(chatId);
    return found ? *found : QSharedPointer<Chat>();
}

QSharedPointer<Chat> ChatRepository::addChat(Chat* chat) {
    const QSharedPointer<Chat> shared(chat);
    cache_.insert(chat->getId(), new QSharedPointer<Chat>(shared), 1);
    return shared;
}

void ChatRepository::handleChatData(const QWeakPointer<Chat>& requested, const ChatDTO& dto) {
    const QSharedPointer<Chat> chat = requested.toStrongRef();
    if (!chat || !chat->isLoading()) {
        return;
    }
    Mapper::map(chat, dto);
    emit chatDataLoaded(dto.chatId);
}

ChatDTO ChatRepository::fetchChatData_nonGUI(qint64 chatId, std::shared_ptr<Chats> chats) {
    checkFacadeThread(chats);
    ChatDTO dto;
    dto.chatId = chatId;
    dto.type = chats->getChatTypeV2(chatId);
    const CoreApi::ChatTypeProperties& flags = dto.type.properties;
    // A comments chat is named after the page it discusses.
    const bool commentsChat = dto.type.result == 0 &&
                              dto.type.value != CoreApi::ChatType::Channel && flags.flags[5] &&
                              flags.flags[6];
    dto.name = commentsChat ? chats->getChatIVTitle(chatId) : chats->getChatName(chatId);
    dto.smallAvatarEmpty = chats->isChatSmallAvatarEmpty(chatId);
    dto.unreadMessageCount = chats->getChatUnreadMessageCount(chatId);
    dto.unreadMentionCount = chats->getChatUnreadMentionCount(chatId);
    dto.muted = chats->getChatMuted(chatId);
    dto.draft = chats->getChatDraftV2Struct(chatId);
    dto.creationDateTime = chats->getChatCreationDate(chatId);
    dto.memberIds = chats->getChatMembersList(chatId);
    dto.joined = chats->getChatJoined(chatId);
    if (dto.memberIds.result == 0) {
        dto.memberInfos.reserve(dto.memberIds.value.size());
        for (const qint64 memberId : dto.memberIds.value) {
            dto.memberInfos.append(chats->getChatMemberInfo(chatId, memberId));
        }
    }
    return dto;
}

void ChatRepository::getDeviceBotChatId() {
    onChatsThread([](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::Int64Result id = facade->getDeviceBotChatId();
        if (id.result == 0) {
            deviceBotChatId_.store(id.value);
        }
    });
}

void ChatRepository::makeConnections() {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        return;
    }
    Chats* c = facade.get();
    const auto direct = Qt::DirectConnection;
    const auto created = [this](qint64 chatId) {
        onCallbackNewChatResult_nonGUI(chatId, CoreApi::NewChatResult(0));
    };
    connect(c, &Chats::callbackSingleChatCreated, this, created, direct);
    connect(c, &Chats::callbackGroupChatCreated, this, created, direct);
    connect(c, &Chats::callbackCreateGroupChatV3Result, this,
            &ChatRepository::onCallbackNewChatResult_nonGUI, direct);
    connect(c, &Chats::callbackAddMembersToChat, this,
            &ChatRepository::onCallbackChatMembersChanged_nonGUI, direct);
    connect(c, &Chats::callbackRemoveMembersFromChat, this,
            &ChatRepository::onCallbackChatMembersChanged_nonGUI, direct);
    connect(
        c, &Chats::callbackMemberLeftChat, this,
        [this](qint64 chatId, qint64) { onCallbackChatMembersChanged_nonGUI(chatId); }, direct);
    connect(c, &Chats::callbackMemberJoined, this, &ChatRepository::onCallbackMemberJoined_nonGUI,
            direct);
    connect(c, &Chats::callbackSetChatAdmin, this, &ChatRepository::onCallbackSetChatAdmin_nonGUI,
            direct);
    connect(c, &Chats::callbackChatMuteChanged, this,
            &ChatRepository::onCallbackChatMuteChanged_nonGUI, direct);
    connect(c, &Chats::callbackUpdateChatUnread, this,
            &ChatRepository::onCallbackUpdateChatUnread_nonGUI, direct);
    connect(c, &Chats::callbackDeleteChatResult, this, &ChatRepository::onCallbackDeleteChatResult,
            Qt::QueuedConnection);
    connect(c, &Chats::callbackChatDeletedOnOtherDevice, this,
            &ChatRepository::onCallbackChatDeletedOnOtherDevice, Qt::QueuedConnection);
    connect(c, &Chats::callbackChatClosedAndDeleted, this,
            &ChatRepository::onCallbackChatClosedAndDeleted, Qt::QueuedConnection);
    connect(c, &Chats::callbackChatDraftChanged, this, &ChatRepository::onChatDraftChanged,
            Qt::QueuedConnection);
    connect(c, &Chats::callbackMyChatRoleChanged, this, &ChatRepository::onMyChatRoleChanged);
    connect(c, &Chats::callbackTotalUnreadMessagesCountChanged, this,
            &ChatRepository::totalUnreadMessageCountChanged);
    if (Client::self_ && Client::self_->coreService()) {
        connect(Client::self_->coreService().get(), &CoreService::coreStarted, this,
                &ChatRepository::onCoreStarted);
    }
}

std::shared_ptr<ChatRepository::Chats> ChatRepository::chats() const {
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    return api ? api->createChatsManager() : nullptr;
}

void ChatRepository::onChatsThread(std::function<void(const std::shared_ptr<Chats>&)> read) const {
    onFacadeThread(api_, &CoreApi::ApiGeneratedInterface::createChatsManager, std::move(read),
                   objectName().toStdString());
}
