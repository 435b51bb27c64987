#include "repositories/chatrepository.h"

#include <QLoggingCategory>
#include <QThread>

#include "client.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "providers/chatlistmetainfoprovider.h"
#include "providers/filteredchatlistprovider.h"
#include "registry.h"
#include "repositories/facadethread.h"
#include "repositories/mapper.h"
#include "services/applinkservice.h"
#include "services/ichatservice.h"

Q_LOGGING_CATEGORY(lcChatRepository, "app.chatRepository", QtWarningMsg)

namespace {

constexpr int kCacheSize = 1000;
// The core's member role of a user who was excluded from the chat.
constexpr int kExcludedRole = 2;

// Success is 0 in every result type of the chats facade.
template <typename Result>
bool succeeded(Result result) {
    return int(result) == 0;
}

const char* ivResultName(CoreApi::IVForCommentsChatResult result) {
    switch (int(result)) {
        case 0:
            return "Ok";
        case 1:
            return "InvalidId";
        case 2:
            return "InvalidReferrer";
        case 3:
            return "NetworkError";
        default:
            return "::CoreApi::IVForCommentsChatResult(<Invalid>)";
    }
}

// The core's draft types; its message id is the one replied to or edited.
constexpr int kReplyDraft = 1;
constexpr int kEditDraft = 2;

// The instant-view kinds of CoreApi::IVUrlInfo.
constexpr int kPlainLinkKind = 0;
constexpr int kInstantViewKind = 1;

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
    // A chat gone from the core may still be cached for what showed it (a popup, say): whoever
    // asks for it next reads it again, so that a link to it finds it gone and opens no empty chat.
    connect(this, &ChatRepository::deleteChatResult, this,
            [](const QSharedPointer<Chat>& chat, CoreApi::DeleteChatResult result) {
                if (chat && result == CoreApi::DeleteChatResult::Ok) chat->markGhost();
            });
    connect(this, &ChatRepository::chatClosedAndDeletedNotify, this,
            [](const QSharedPointer<Chat>& chat) {
                if (chat) chat->markGhost();
            });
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

void ChatRepository::loadAgain(QSharedPointer<Chat> chat) {
    if (chat && chat->isError()) {
        chat->markGhost();
    }
    load(chat);
}

void ChatRepository::requestChatList() {
    const Delegate<QList<qint64>> answer(this,
                                         [this](QList<qint64> ids) { emit chatListLoaded(ids); });
    // Read on the facade's thread: always answered after this returns.
    onChatsThread([answer](const std::shared_ptr<Chats>& facade) {
        answer.callOnce(facade->getChatsList());
    });
}

void ChatRepository::load(ChatListMetaInfoProvider* provider) const {
    if (!provider) {
        qCCritical(lcChatRepository) << "void ChatRepository::load(ChatListMetaInfoProvider*) const"
                                     << "Invalid request";
        return;
    }
    if (!provider->isGhost() || !chats()) {
        return;
    }
    provider->markLoading();
    const Delegate<const QList<ChatMetaInfoDTO>&> answer(provider,
                                                         &ChatListMetaInfoProvider::handleResult);
    onChatsThread([answer](const std::shared_ptr<Chats>& facade) {
        QList<ChatMetaInfoDTO> records;
        const QList<qint64> ids = facade->getChatsList();
        records.reserve(ids.size());
        for (qint64 id : ids) {
            records.append(fetchChatDateTime_nonGUI(id, facade));
        }
        answer.callOnce(records);
    });
}

void ChatRepository::load(FilteredChatListProvider* provider) const {
    if (!provider || !chats()) {
        return;
    }
    // Bound now: the answer names the text it was searched for.
    const QString filter = provider->filterString();
    const QString privateName = Chat::privateMessagesChatName();
    const Delegate<const QList<qint64>&> answer(
        provider,
        [provider, filter](const QList<qint64>& ids) { provider->handleResult(filter, ids); });
    onChatsThread([answer, filter, privateName](const std::shared_ptr<Chats>& facade) {
        answer.callOnce(facade->getChatsListFiltered2(filter, privateName));
    });
}

void ChatRepository::clearCache() {
    cache_.clear();
    deviceBotChatId_.store(0);
}

// ---- Chat operations ---------------------------------------------------------------------------

void ChatRepository::requestDeleteChat(qint64 chatId) {
    onChatsThread(
        [chatId](const std::shared_ptr<Chats>& facade) { facade->requestDeleteChat(chatId); });
}

void ChatRepository::requestCloseGroup(qint64 chatId) {
    onChatsThread(
        [chatId](const std::shared_ptr<Chats>& facade) { facade->requestCloseChat(chatId); });
}

void ChatRepository::requestLeaveGroup(qint64 chatId) {
    onChatsThread(
        [chatId](const std::shared_ptr<Chats>& facade) { facade->requestLeaveChat(chatId); });
}

void ChatRepository::requestDeleteAndCloseGroup(qint64 chatId) {
    onChatsThread([chatId](const std::shared_ptr<Chats>& facade) {
        facade->requestDeleteAndCloseChat(chatId);
    });
}

void ChatRepository::requestDeleteAndLeaveGroup(qint64 chatId) {
    onChatsThread([chatId](const std::shared_ptr<Chats>& facade) {
        facade->requestDeleteAndLeaveChat(chatId);
    });
}

void ChatRepository::requestChatInfoUpdate(qint64 chatId) {
    onChatsThread(
        [chatId](const std::shared_ptr<Chats>& facade) { facade->requestChatInfoUpdate(chatId); });
}

void ChatRepository::requestAddMembersToChat(qint64 chatId, const QList<qint64>& contactIds) {
    onChatsThread([chatId, contactIds](const std::shared_ptr<Chats>& facade) {
        facade->requestAddMembersToChat(chatId, contactIds);
    });
}

void ChatRepository::requestRemoveMembersFromChat(qint64 chatId, const QList<qint64>& contactIds) {
    onChatsThread([chatId, contactIds](const std::shared_ptr<Chats>& facade) {
        facade->requestRemoveMembersFromChat(chatId, contactIds);
    });
}

void ChatRepository::requestSetChatAdmin(qint64 chatId, qint64 contactId, bool admin) {
    onChatsThread([chatId, contactId, admin](const std::shared_ptr<Chats>& facade) {
        facade->requestSetChatAdmin(chatId, contactId, admin);
    });
}

void ChatRepository::requestUpdateGroupName(qint64 chatId, const QString& name) {
    onChatsThread([chatId, name](const std::shared_ptr<Chats>& facade) {
        facade->requestUpdateChatName(chatId, name);
    });
}

void ChatRepository::requestUpdateGroupAvatar(qint64 chatId, const QByteArray& smallAvatar,
                                              const QByteArray& bigAvatar) {
    onChatsThread([chatId, smallAvatar, bigAvatar](const std::shared_ptr<Chats>& facade) {
        facade->requestUpdateChatAvatarV2(chatId, bigAvatar, smallAvatar);
    });
}

void ChatRepository::requestUpdateGroupNameAndAvatar(qint64 chatId, const QString& name,
                                                     const QByteArray& smallAvatar,
                                                     const QByteArray& bigAvatar) {
    onChatsThread([chatId, name, smallAvatar, bigAvatar](const std::shared_ptr<Chats>& facade) {
        facade->requestUpdateChatNameAndAvatarV2(chatId, name, bigAvatar, smallAvatar);
    });
}

void ChatRepository::requestTotalUnreadMessageCount() {
    onChatsThread([this, self = guard()](const std::shared_ptr<Chats>& facade) {
        const int count = facade->getTotalUnreadMessagesCount();
        if (self) {
            emit totalUnreadMessageCountChanged(count);
        }
    });
}

void ChatRepository::requestClearChatMessages(qint64 chatId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        return;
    }
    const Delegate<bool> answer(this,
                                [this, chatId](bool ok) { handleClearChatMessages(chatId, ok); });
    // Unlike the other requests this one answers false once the core went meanwhile.
    postCall(
        facade.get(),
        [api = api_, chatId, answer] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = api.lock();
            const std::shared_ptr<Chats> chats = core ? core->createChatsManager() : nullptr;
            answer.callOnce(chats ? chats->clearChatMessages(chatId) : false);
        },
        objectName().toStdString());
}

void ChatRepository::handleClearChatMessages(quint64 chatId, bool result) {
    if (!result) {
        qWarning().noquote() << "handleClearChatMessages"
                             << QStringLiteral("Failed to clear messages for chat#%1").arg(chatId);
    }
    emit clearChatMessagesResult(resultChat(qint64(chatId)), result);
}

void ChatRepository::requestUpdateDraftStruct(qint64 chatId, const Draft& draft) {
    if (!chats()) {
        return;
    }
    CoreApi::ChatDraftV2 stored;
    stored.text = draft.text;
    stored.textEntities = draft.textEntities;
    if (draft.replyId != 0) {
        stored.type = kReplyDraft;
        stored.replyId = draft.replyId;
    } else if (draft.editId != 0) {
        stored.type = kEditDraft;
        stored.replyId = draft.editId;
    }
    // The cached chat holds the newest draft at once: a screen opened before the echoes are
    // back reads it, not one a keystroke older, and writes nothing stale back.
    if (const QSharedPointer<Chat> chat = findChat(chatId)) {
        Mapper::updateChatDraft(chat, CoreApi::ChatDraftV2Result{0, stored});
    }
    ++draftWrites_[chatId];
    const std::shared_ptr<Chats> facade = chats();
    postCall(
        facade.get(),
        [this, self = guard(), api = api_, chatId, stored] {
            const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = api.lock();
            const std::shared_ptr<Chats> chats = core ? core->createChatsManager() : nullptr;
            if (!chats || !chats->updateChatDraftV2Struct(chatId, stored)) {
                qCWarning(lcChatRepository) << "Unable to update chat draft!";
            }
            // After the echo, if any, that the write posted.
            if (self) {
                postToGui([this, chatId] {
                    if (--draftWrites_[chatId] <= 0) {
                        draftWrites_.remove(chatId);
                    }
                });
            }
        },
        objectName().toStdString());
}

void ChatRepository::requestProcessUrl(const QString& url) {
    if (url.isEmpty()) {
        qWarning() << "void ChatRepository::requestProcessUrl(const QString&)"
                   << "Internal error";
        return;
    }
    const CoreApi::ProcessUrlResultDelegate answer(
        this, [](CoreApi::ProcessUrlResult result, const CoreApi::ProcessUrlInfo& info) {
            if (AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr) {
                links->openProcessedLink(result, info);
            }
        });
    onChatsThread([url, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestProcessUrl(url, answer);
    });
}

void ChatRepository::requestChatJoin(const QString& url, qint64 messageId) {
    if (!chats()) {
        return;
    }
    QString referrer;
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        if (const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId)) {
            referrer = entry->referrer();
        }
    }
    const CoreApi::GetChatResultDelegate answer(
        this, [](CoreApi::GetChatResult result, qint64 chatId) {
            const bool found = result == CoreApi::GetChatResult::Ok ||
                               result == CoreApi::GetChatResult::AlreadyMember;
            AppLinkService* links = Client::self_ ? Client::self_->appLinkService() : nullptr;
            if (!links) {
                return;
            }
            if (found) {
                emit links->openChat(Int64(chatId));
            } else {
                // A dead link (its group gone, the link renewed, a made-up code) leads nowhere;
                // the user is told rather than left with a click that did nothing.
                emit links->joinLinkFailed(result == CoreApi::GetChatResult::NetworkError);
            }
        });
    onChatsThread([url, referrer, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestGetChatByJoinUrl(url, referrer, false, answer);
    });
}

void ChatRepository::requestChatJoinUrl(qint64 chatId) {
    const CoreApi::ChatJoinUrlResultDelegate answer(
        this, [this, chatId](CoreApi::ChatJoinUrlResult result, QString url) {
            emit chatJoinUrl(chatId, result, url);
        });
    onChatsThread([chatId, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestChatJoinUrl(chatId, answer);
    });
}

void ChatRepository::requestChatIVInfo(qint64 chatId) {
    const CoreApi::IVForCommentsChatResultDelegate answer(
        this,
        [this, chatId](CoreApi::IVForCommentsChatResult result, const CoreApi::IVUrlInfo& info) {
            if (succeeded(result)) {
                emit chatIVInfoLoaded(chatId, toResolvedUrlInfo(info));
                return;
            }
            qCWarning(lcChatRepository).nospace()
                << "Unable to get IV info for " << chatId << ":" << ivResultName(result);
        });
    onChatsThread([chatId, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestIVForCommentsChat(chatId, answer);
    });
}

ResolvedUrlInfo ChatRepository::toResolvedUrlInfo(const CoreApi::IVUrlInfo& info) {
    ResolvedUrlInfo resolved;
    switch (info.urlType) {
        case kPlainLinkKind:
            resolved.type = 2;
            resolved.url = info.url;
            break;
        case kInstantViewKind:
            resolved.type = 1;
            resolved.url = info.url;
            resolved.originalUrl = info.originalUrl;
            break;
        default:
            break;
    }
    return resolved;
}

// ---- Operation results (facade thread) ---------------------------------------------------------

void ChatRepository::onCallbackCloseChatResult_nonGUI(qlonglong chatId,
                                                      CoreApi::CloseChatResult result) {
    // The members' re-read posts its update first, so it arrives before the result.
    if (succeeded(result)) {
        onCallbackChatMembersChanged_nonGUI(chatId);
    }
    postToGui([this, chatId, result] { emit closeGroupResult(resultChat(chatId), result); });
}

void ChatRepository::onCallbackLeaveChatResult_nonGUI(qlonglong chatId,
                                                      CoreApi::LeaveChatResult result) {
    if (succeeded(result)) {
        onCallbackChatMembersChanged_nonGUI(chatId);
    }
    postToGui([this, chatId, result] {
        const QSharedPointer<Chat> chat = resultChat(chatId);
        emit leaveGroupResult(chat, result);
        if (succeeded(result)) {
            emit deleteChatResult(chat, CoreApi::DeleteChatResult(0));
        }
    });
}

void ChatRepository::onCallbackKickFromChatResult_nonGUI(qlonglong chatId,
                                                         CoreApi::LeaveChatResult result) {
    if (succeeded(result)) {
        onCallbackChatMembersChanged_nonGUI(chatId);
    }
}

void ChatRepository::onCallbackDeleteAndCloseChatResult_nonGUI(qlonglong chatId,
                                                               CoreApi::CloseChatResult result) {
    onCallbackCloseChatResult_nonGUI(chatId, result);
    if (succeeded(result)) {
        postToGui([this, chatId] {
            emit deleteChatResult(resultChat(chatId), CoreApi::DeleteChatResult(0));
        });
    }
}

void ChatRepository::onCallbackDeleteAndLeaveChatResult_nonGUI(qlonglong chatId,
                                                               CoreApi::LeaveChatResult result) {
    // A successful leave already reports the chat deleted: once is what the chat list expects.
    onCallbackLeaveChatResult_nonGUI(chatId, result);
}

void ChatRepository::onCallbackSetChatAdminResult_nonGUI(qlonglong chatId,
                                                         CoreApi::SetAdminResult result) {
    if (succeeded(result)) {
        onCallbackChatMembersChanged_nonGUI(chatId);
    }
    postToGui([this, chatId, result] { emit setChatAdminResult(resultChat(chatId), result); });
}

void ChatRepository::onCallbackUpdateChatNameResult_nonGUI(qlonglong chatId,
                                                           CoreApi::UpdateChatResult result) {
    onChatsThread([this, chatId, result](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::StringResult name = facade->getChatName(chatId);
        postToGui(
            [this, chatId, result, name] { applyChatUpdate(chatId, result, &name, nullptr); });
    });
}

void ChatRepository::onCallbackUpdateChatAvatarResult_nonGUI(qlonglong chatId,
                                                             CoreApi::UpdateChatResult result) {
    onChatsThread([this, chatId, result](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::BoolResult empty = facade->isChatSmallAvatarEmpty(chatId);
        postToGui(
            [this, chatId, result, empty] { applyChatUpdate(chatId, result, nullptr, &empty); });
    });
}

void ChatRepository::onCallbackUpdateChatNameAndAvatarResult_nonGUI(
    qlonglong chatId, CoreApi::UpdateChatResult result) {
    onChatsThread([this, chatId, result](const std::shared_ptr<Chats>& facade) {
        checkFacadeThread(facade);
        const CoreApi::StringResult name = facade->getChatName(chatId);
        const CoreApi::BoolResult empty = facade->isChatSmallAvatarEmpty(chatId);
        postToGui([this, chatId, result, name, empty] {
            applyChatUpdate(chatId, result, &name, &empty);
        });
    });
}

void ChatRepository::applyChatUpdate(qint64 chatId, CoreApi::UpdateChatResult result,
                                     const CoreApi::StringResult* name,
                                     const CoreApi::BoolResult* avatarEmpty) {
    if (!succeeded(result)) {
        emit chatUpdateError(chatId);
        return;
    }
    const QSharedPointer<Chat> chat = findChat(chatId);
    if (!chat) {
        return;
    }
    if (name && Mapper::updateChatName(chat, *name)) {
        emit chatNameChanged(chatId);
    }
    if (avatarEmpty && Mapper::updateChatAvatarUrl(chat, *avatarEmpty)) {
        emit chatAvatarUrlChanged(chatId);
    }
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
                // A chat whose load found no such chat, as a link followed before the chat
                // came does, is that chat now.
                if (chat && (chat->isGhost() || chat->isError())) {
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
    // While own writes are on their way the chat already holds the newest of them; an older
    // echo would put back a draft the user has typed past.
    if (!draftWrites_.contains(chatId)) {
        Mapper::updateChatDraft(chat, CoreApi::ChatDraftV2Result{0, draft});
    }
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

void ChatRepository::postToGui(std::function<void()> emitResult) {
    postWeak(guard(), std::move(emitResult), objectName().toStdString());
}

QSharedPointer<Chat> ChatRepository::resultChat(qint64 chatId) {
    return chatId == 0 ? nullptr : getChatById(chatId);
}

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

ChatMetaInfoDTO ChatRepository::fetchChatDateTime_nonGUI(qint64 chatId,
                                                         std::shared_ptr<Chats> chats) {
    checkFacadeThread(chats);
    ChatMetaInfoDTO dto;
    dto.chatId = chatId;
    dto.creationDateTime = chats->getChatCreationDate(chatId);
    const CoreApi::Int64Result lastMessage = chats->getChatLastMessageId(chatId);
    if (lastMessage.result == 0) {
        dto.lastMessageDateTime = chats->getMessageDateTime(lastMessage.value);
    } else {
        dto.lastMessageDateTime = {lastMessage.result, QDateTime()};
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
    connect(c, &Chats::callbackSetChatAdminResult, this,
            &ChatRepository::onCallbackSetChatAdminResult_nonGUI, direct);
    connect(c, &Chats::callbackSetChatAdmin, this, &ChatRepository::onCallbackSetChatAdmin_nonGUI,
            direct);
    connect(
        c, &Chats::callbackChatClosed, this,
        [this](qint64 chatId) {
            onCallbackCloseChatResult_nonGUI(chatId, CoreApi::CloseChatResult(0));
        },
        direct);
    connect(c, &Chats::callbackCloseChatResult, this,
            &ChatRepository::onCallbackCloseChatResult_nonGUI, direct);
    connect(
        c, &Chats::callbackKickedFromChat, this,
        [this](qint64 chatId) {
            onCallbackKickFromChatResult_nonGUI(chatId, CoreApi::LeaveChatResult(0));
        },
        direct);
    connect(c, &Chats::callbackLeaveChatResult, this,
            &ChatRepository::onCallbackLeaveChatResult_nonGUI, direct);
    connect(c, &Chats::callbackDeleteAndLeaveChatResult, this,
            &ChatRepository::onCallbackDeleteAndLeaveChatResult_nonGUI, direct);
    connect(c, &Chats::callbackDeleteAndCloseChatResult, this,
            &ChatRepository::onCallbackDeleteAndCloseChatResult_nonGUI, direct);
    const auto ok = CoreApi::UpdateChatResult(0);
    connect(
        c, &Chats::callbackUpdateChatName, this,
        [this, ok](qint64 chatId) { onCallbackUpdateChatNameResult_nonGUI(chatId, ok); }, direct);
    connect(c, &Chats::callbackUpdateChatNameResult, this,
            &ChatRepository::onCallbackUpdateChatNameResult_nonGUI, direct);
    connect(
        c, &Chats::callbackUpdateChatAvatar, this,
        [this, ok](qint64 chatId) { onCallbackUpdateChatAvatarResult_nonGUI(chatId, ok); }, direct);
    connect(c, &Chats::callbackUpdateChatAvatarV2Result, this,
            &ChatRepository::onCallbackUpdateChatAvatarResult_nonGUI, direct);
    connect(
        c, &Chats::callbackUpdateChatNameAndAvatar, this,
        [this, ok](qint64 chatId) { onCallbackUpdateChatNameAndAvatarResult_nonGUI(chatId, ok); },
        direct);
    connect(c, &Chats::callbackUpdateChatNameAndAvatarV2Result, this,
            &ChatRepository::onCallbackUpdateChatNameAndAvatarResult_nonGUI, direct);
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
