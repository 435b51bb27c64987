// Joining existing groups and channels: by server id and key, by a URL the server turns into a
// chat, as a temporary chat made lasting, and the channels the service asks every client to
// subscribe to. The server confirms a join before its chat arrives, so each join waits for it.

#include <QLoggingCategory>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "chatsmodel.h"
#include "core/api/groupchatserverapiinterface.h"
#include "core/api/serviceinfoapiinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcherinterface.h"
#include "core/models/contactidhashconverterinterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/core_config.h"

namespace {

using GetChatResult = CoreApi::GetChatResult;
using Api = GroupChatServerApiInterface;

// The type a "which URL" answer gives an internal link.
constexpr qint32 kInternalUrlType = 2;

// The chat id and key of an internal link; false unless both are decimal numbers.
bool parseInternalUrl(const QString& url, qint64& chatId, qint64& key) {
    const QUrlQuery query{QUrl(url)};
    bool idOk = false;
    bool keyOk = false;
    chatId = query.queryItemValue(QStringLiteral("chid")).toLongLong(&idOk);
    key = query.queryItemValue(QStringLiteral("key")).toLongLong(&keyOk);
    return idOk && keyOk;
}

}  // namespace

void ChatsModel::connectJoining() {
    const Api* api = groupChatServerApi_.get();
    connections_ << connect(api, &Api::callbackJoinToChatResult, this,
                            &ChatsModel::onCallbackJoinToChatResult);
    connections_ << connect(api, &Api::callbackCreateOrJoinNewGroupChatResult, this,
                            &ChatsModel::onCallbackGetOrCreateChatByUrlResult);
    connections_ << connect(api, &Api::callbackGetLinkedChatInfoByUrlResult, this,
                            &ChatsModel::onCallbackGetLinkedChatInfoByUrlResult);
    connections_ << connect(api, &Api::callbackGetChatCommentsInfoByUrlResult, this,
                            &ChatsModel::onCallbackGetChatCommentsInfoByUrlResult);
    connections_ << connect(api, &Api::callbackWhichUrlResult, this,
                            &ChatsModel::onCallbackWhichUrlResult);
    connections_ << connect(this, &ChatsModelInterface::callbackGroupChatAdded, this,
                            &ChatsModel::onCallbackGroupChatAdded);
    if (serviceInfoApi_) {
        connections_ << connect(serviceInfoApi_.get(),
                                &ServiceInfoApiInterface::callbackChannelsToSubscribeReceived, this,
                                &ChatsModel::onCallbackChannelsToSubscribeReceived);
    }
}

// The waits outlive a stop; only the temporary marks go.
void ChatsModel::clearJoining() {
    joinTemporaryPending_ = false;
    createOrJoinTemporaryPending_ = false;
}

void ChatsModel::joinToChatResult(qint64 chatId, CoreApi::GetChatResult result) {
    if (joinTemporaryPending_) {
        joinTemporaryPending_ = false;
        emit callbackJoinTemporaryChatResult(chatId, result);
        return;
    }
    emit callbackJoinToChatResult(chatId, result);
}

void ChatsModel::createOrJoinNewGroupChatResult(qint64 chatId, CoreApi::GetChatResult result) {
    if (createOrJoinTemporaryPending_) {
        createOrJoinTemporaryPending_ = false;
        emit callbackJoinTemporaryChatResult(chatId, result);
        return;
    }
    emit callbackCreateOrJoinNewGroupChatResult(chatId, result);
}

std::shared_ptr<QTimer> ChatsModel::startJoinWait(std::function<void()> onTimeout) {
    // Owned by the model so it lives on its thread; the last holder lets it go through the
    // event loop, as a wait may end inside its own timeout.
    auto* raw = new QTimer(this);
    raw->setObjectName(QStringLiteral("chatJoinWait"));
    raw->setSingleShot(true);
    raw->setInterval(kJoinWaitMs);
    std::shared_ptr<QTimer> timer(raw, [](QTimer* t) {
        t->stop();
        t->deleteLater();
    });
    connect(raw, &QTimer::timeout, this, std::move(onTimeout));
    raw->start();
    return timer;
}

void ChatsModel::markChannelJoined(const QString& url) {
    if (settingsStorage_) {
        settingsStorage_->setValue(kSettingsAutoJoinChannelsSection, url, true);
    }
}

// Join by id and key.

void ChatsModel::requestJoinToChat(qint64 serverChatId, qint64 key, const QString& referrer,
                                   bool temporary) {
    requestJoinToChatInternal(serverChatId, key, referrer, temporary, QString());
}

void ChatsModel::requestJoinToChatInternal(qint64 serverChatId, qint64 key, const QString& referrer,
                                           bool temporary, const QString& subscriptionUrl) {
    const ChatPtr chat = getChatByIdOnServer(serverChatId);
    if (chat &&
        (chat->type == CoreApi::ChatType::Single || chat->type == CoreApi::ChatType::Private)) {
        return;
    }
    bool send = !chat || chat->temporary;
    if (!send) {
        const qint64 myId = converter_->getMyId();
        const auto it = chat->members.constFind(myId);
        send = it == chat->members.constEnd() || it->role == CoreApi::ChatMemberRole::Excluded;
    }
    if (!send) {
        if (!subscriptionUrl.isEmpty()) {
            qCDebug(lcChatsModel()).noquote()
                << objectName() << "We are already joined to channel:" << subscriptionUrl
                << "Updating k-v storage.";
            markChannelJoined(subscriptionUrl);
        } else {
            joinToChatResult(chat->id, GetChatResult::AlreadyMember);
        }
        return;
    }
    const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
    ChatWaitingForJoinInfo wait;
    wait.serverChatId = serverChatId;
    wait.key = key;
    wait.referrer = referrer;
    wait.subscriptionUrl = subscriptionUrl;
    chatsWaitingForJoin_.insert(opaque, wait);
    groupChatServerApi_->requestJoinToChat(opaque, serverChatId, key, referrer, temporary);
}

void ChatsModel::onCallbackJoinToChatResult(quint64 opaque, Api::JoinToChatResult result) {
    const auto it = chatsWaitingForJoin_.find(opaque);
    if (it == chatsWaitingForJoin_.end()) {
        return;
    }
    if (result != Api::JoinToChatOk) {
        // The entry stays: the chat may still arrive and complete it.
        joinToChatResult(0, result == Api::JoinToChatNetworkError ? GetChatResult::NetworkError
                                                                  : GetChatResult::UnknownError);
        return;
    }
    const ChatPtr chat = getChatByIdOnServer(it->serverChatId);
    if (chat && !chat->temporary) {
        const ChatWaitingForJoinInfo wait = *it;
        chatsWaitingForJoin_.erase(it);
        chat->joinKey = wait.key;
        chat->joinReferrer = wait.referrer;
        if (!wait.subscriptionUrl.isEmpty()) {
            qCDebug(lcChatsModel()).noquote()
                << objectName() << "Storing successfully joined chat" << wait.subscriptionUrl;
            markChannelJoined(wait.subscriptionUrl);
        }
        joinToChatResult(chat->id, GetChatResult::Ok);
        return;
    }
    const qint64 serverChatId = it->serverChatId;
    it->timer = startJoinWait([this, opaque, serverChatId]() {
        chatsWaitingForJoin_.remove(opaque);
        joinToChatResult(serverChatId, GetChatResult::NetworkError);
    });
}

// Get or create by URL.

void ChatsModel::requestGetOrCreateChatByUrl(const QString& url, const QString& referrer,
                                             bool temporary) {
    const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
    ChatWaitingForCreateOrJoin wait;
    wait.url = url;
    wait.referrer = referrer;
    chatsWaitingForCreateOrJoin_.insert(opaque, wait);
    groupChatServerApi_->requestCreateOrJoinNewGroupChat(opaque, url, referrer,
                                                         kChatByUrlProperties, temporary);
}

void ChatsModel::onCallbackGetOrCreateChatByUrlResult(quint64 opaque,
                                                      Api::CreateOrJoinNewGroupChatResult result,
                                                      qint64 groupId) {
    const auto it = chatsWaitingForCreateOrJoin_.find(opaque);
    if (it == chatsWaitingForCreateOrJoin_.end()) {
        return;
    }
    if (result != Api::CreateOrJoinOk) {
        createOrJoinNewGroupChatResult(groupId, result == Api::CreateOrJoinNotFound
                                                    ? GetChatResult::NotFound
                                                    : GetChatResult::NetworkError);
        return;
    }
    const ChatPtr chat = getChatByIdOnServer(groupId);
    if (chat && !chat->temporary) {
        const ChatWaitingForCreateOrJoin wait = *it;
        chatsWaitingForCreateOrJoin_.erase(it);
        chat->joinUrl = wait.url;
        chat->joinReferrer = wait.referrer;
        createOrJoinNewGroupChatResult(chat->id, GetChatResult::Ok);
        return;
    }
    it->serverChatId = groupId;
    it->timer = startJoinWait([this, opaque, groupId]() {
        chatsWaitingForCreateOrJoin_.remove(opaque);
        createOrJoinNewGroupChatResult(groupId, GetChatResult::NetworkError);
    });
}

// Waiting for the chat.

void ChatsModel::checkWaitingForChat(const ChatPtr& chat, qint64 serverChatId) {
    // Taken out before reporting: a receiver may start another join.
    QList<ChatWaitingForJoinInfo> joins;
    for (auto it = chatsWaitingForJoin_.begin(); it != chatsWaitingForJoin_.end();) {
        if (it->serverChatId == serverChatId) {
            joins << *it;
            it = chatsWaitingForJoin_.erase(it);
        } else {
            ++it;
        }
    }
    QList<ChatWaitingForCreateOrJoin> creates;
    for (auto it = chatsWaitingForCreateOrJoin_.begin();
         it != chatsWaitingForCreateOrJoin_.end();) {
        if (it->serverChatId == serverChatId) {
            creates << *it;
            it = chatsWaitingForCreateOrJoin_.erase(it);
        } else {
            ++it;
        }
    }
    const bool byUrl = chatByUrlWaits_.remove(serverChatId);
    for (const ChatWaitingForJoinInfo& wait : joins) {
        if (wait.timer) {
            wait.timer->stop();
        }
        if (chat) {
            if (chat->temporary) {
                chat->joinReferrer = wait.referrer;
                chat->joinedByKey = true;
                chat->joinKey = wait.key;
            }
            joinToChatResult(chat->id, GetChatResult::Ok);
        } else {
            joinToChatResult(0, GetChatResult::UnknownError);
        }
    }
    for (const ChatWaitingForCreateOrJoin& wait : creates) {
        if (wait.timer) {
            wait.timer->stop();
        }
        if (chat) {
            if (chat->temporary) {
                chat->joinReferrer = wait.referrer;
                chat->joinUrl = wait.url;
                chat->joinedByKey = false;
            }
            createOrJoinNewGroupChatResult(chat->id, GetChatResult::Ok);
        } else {
            createOrJoinNewGroupChatResult(0, GetChatResult::NetworkError);
        }
    }
    if (byUrl) {
        if (chat) {
            emit callbackChatByUrlResult(chat->id, CoreApi::ChatByUrlResult::Ok);
        } else {
            emit callbackChatByUrlResult(0, CoreApi::ChatByUrlResult::UnknownError);
        }
    }
}

void ChatsModel::onCallbackGroupChatAdded(qlonglong chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (chat) {
        checkWaitingForChat(chat, chat->idOnServer);
    }
}

// Temporary chats.

void ChatsModel::requestJoinTemporaryChat(qint64 chatId) {
    const ChatPtr chat = getChatById(chatId);
    if (!chat) {
        emit callbackJoinTemporaryChatResult(chatId, GetChatResult::InvalidChat);
        return;
    }
    if (!chat->temporary) {
        emit callbackJoinTemporaryChatResult(chatId, GetChatResult::UnknownError);
        return;
    }
    if (chat->joinedByKey) {
        joinTemporaryPending_ = true;
        requestJoinToChat(chat->idOnServer, chat->joinKey, chat->joinReferrer, false);
    } else if (!chat->joinUrl.isEmpty()) {
        createOrJoinTemporaryPending_ = true;
        requestGetOrCreateChatByUrl(chat->joinUrl, chat->joinReferrer, false);
    } else {
        emit callbackJoinTemporaryChatResult(chatId, GetChatResult::InvalidChat);
    }
}

// Chats and comments behind URLs.

void ChatsModel::requestChatByUrl(const QString& url) {
    groupChatServerApi_->requestGetLinkedChatInfoByUrl(url, groupChatServerApi_->getUniqueOpaque());
}

void ChatsModel::onCallbackGetLinkedChatInfoByUrlResult(Api::GetLinkedChatInfoByUrlResult result,
                                                        qint64 serverChatId,
                                                        ChatInfoParams params) {
    switch (result) {
        case Api::LinkedChatInfoOk:
            chatByUrlWaits_.insert(serverChatId);
            loadContactsAndCreateChat(0, serverChatId, params);
            return;
        case Api::LinkedChatInfoNotFound:
            emit callbackChatByUrlResult(0, CoreApi::ChatByUrlResult::NotFound);
            return;
        case Api::LinkedChatInfoAccessDenied:
        case Api::LinkedChatInfoBadUrl:
        case Api::LinkedChatInfoUnavailable:
        case Api::LinkedChatInfoFailed:
            emit callbackChatByUrlResult(0, CoreApi::ChatByUrlResult::UnknownError);
            return;
    }
}

void ChatsModel::requestChatCommentsInfoByUrl(const QString& url) {
    const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
    commentsInfoRequests_.insert(opaque, url);
    groupChatServerApi_->requestGetChatCommentsInfoByUrl(url, opaque);
}

void ChatsModel::onCallbackGetChatCommentsInfoByUrlResult(Api::GetLinkedChatInfoByUrlResult result,
                                                          quint64 opaque, qint64 /*serverChatId*/,
                                                          ChatCommentsInfoParams params) {
    if (!commentsInfoRequests_.contains(opaque)) {
        return;
    }
    using Result = CoreApi::ChatCommentsInfoByUrlResult;
    Result value = Result::Ok;
    switch (result) {
        case Api::LinkedChatInfoOk:
            break;
        case Api::LinkedChatInfoNotFound:
            value = Result::NotFound;
            break;
        case Api::LinkedChatInfoFailed:
            value = Result::UnknownError;
            break;
        case Api::LinkedChatInfoAccessDenied:
        case Api::LinkedChatInfoBadUrl:
        case Api::LinkedChatInfoUnavailable:
            value = Result::ServerError;
            break;
        default:
            return;
    }
    const QString url = commentsInfoRequests_.take(opaque);
    if (value == Result::Ok) {
        emit callbackChatCommentsInfoByUrl(url, value, params.commentsCount,
                                           params.lastCommentsVCards);
    } else {
        emit callbackChatCommentsInfoByUrl(url, value, 0, {});
    }
}

// Channels to subscribe.

void ChatsModel::onCallbackChannelsToSubscribeReceived(QStringList channelsUrls) {
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "onCallbackChannelsToSubscribeReceived" << channelsUrls;
    channelsToSubscribe_ = channelsUrls;
    const auto state = stateDispatcher_ ? stateDispatcher_->getCurrentState() : nullptr;
    if (state && state->isOnlineState()) {
        doProcessAutoJoinChannelsList();
    }
}

void ChatsModel::doProcessAutoJoinChannelsList() {
    const QStringList urls = channelsToSubscribe_;
    channelsToSubscribe_.clear();
    for (const QString& url : urls) {
        if (settingsStorage_ &&
            settingsStorage_->getValue(kSettingsAutoJoinChannelsSection, url).isValid()) {
            qCDebug(lcChatsModel()).noquote()
                << objectName() << "Channel with url" << url << "already was joined. skip";
            continue;
        }
        if (url.startsWith(Config::internalUrlPrefix())) {
            qint64 chatId = 0;
            qint64 key = 0;
            if (parseInternalUrl(url, chatId, key)) {
                requestJoinToChatInternal(chatId, key, QString(), false, url);
            }
            continue;
        }
        const quint64 opaque = groupChatServerApi_->getUniqueOpaque();
        whichUrlRequests_.insert(opaque, url);
        groupChatServerApi_->requestWhichUrl(opaque, url.toUtf8());
    }
}

void ChatsModel::onCallbackWhichUrlResult(quint64 opaque, Api::WhichUrlResult result,
                                          CoreApi::IVUrlInfo info) {
    qCDebug(lcChatsModel()).noquote()
        << objectName() << "onCallbackWhichUrlResult" << result << info.url;
    if (!whichUrlRequests_.contains(opaque)) {
        return;
    }
    const QString subscriptionUrl = whichUrlRequests_.take(opaque);
    if (result != Api::WhichUrlOk || info.urlType != kInternalUrlType) {
        return;
    }
    qint64 chatId = 0;
    qint64 key = 0;
    if (!parseInternalUrl(info.url, chatId, key)) {
        qCCritical(lcChatsModel()).noquote()
            << objectName() << "Bad internal URL returned from server:" << info.url;
        return;
    }
    requestJoinToChatInternal(chatId, key, QString(), false, subscriptionUrl);
}
