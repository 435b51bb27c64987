// The chat-level operations of the chat service: avatars, last activity, opening, creating,
// deleting, clearing, muting and joining chats, and the alerts of failed creations and deletions.

#include <QLoggingCategory>

#include "client.h"
#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "services/chatservice.h"
#include "services/uiserviceinterface.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatService)

namespace {

const char kNoChatManager[] = "Chat manager is not available!";
// Wider or higher than this asks for the big avatar.
constexpr int kSmallAvatarSide = 128;
constexpr unsigned kAlertMs = 3000;

QString newChatResultName(CoreApi::NewChatResult result) {
    switch (result) {
        case CoreApi::NewChatResult::UnknownError:
            return QStringLiteral("UnknownError");
        case CoreApi::NewChatResult::NetworkError:
            return QStringLiteral("NetworkError");
        case CoreApi::NewChatResult::UnacceptableGroupName:
            return QStringLiteral("UnacceptableGroupName");
        case CoreApi::NewChatResult::AvatarOversize:
            return QStringLiteral("AvatarOversize");
        default:
            return QStringLiteral("Unknown_::CoreApi::NewChatResult_state(%1)").arg(int(result));
    }
}

QString deleteChatResultName(CoreApi::DeleteChatResult result) {
    switch (result) {
        case CoreApi::DeleteChatResult::InvalidId:
            return QStringLiteral("InvalidId");
        case CoreApi::DeleteChatResult::UnknownError:
            return QStringLiteral("UnknownError");
        default:
            return QStringLiteral("Unknown_::CoreApi::DeleteChatResult_state(%1)").arg(int(result));
    }
}

// Runs on the facade's thread: the failed reads give the invalid time the facade returns.
QDateTime lastActivity(CoreApi::ChatsGeneratedInterface* chats, qint64 chatId) {
    const qint64 lastMessageId = chats->getChatLastMessageId(chatId).value;
    return lastMessageId != 0 ? chats->getMessageDateTime(lastMessageId).value
                              : chats->getChatCreationDate(chatId).value;
}

}  // namespace

OpenChatResult toOpenChatResult(CoreApi::OpenSingleChatResult result) {
    switch (int(result)) {
        case 0:
            return OpenChatResult::Opened;
        case 1:
            return OpenChatResult::Failed;
        case 2:
            return OpenChatResult::ServerRefused;
        case 3:
            return OpenChatResult::StoreFailed;
        default:
            return OpenChatResult::UnknownCoreResult;
    }
}

bool ChatService::onChatsThreadOr(std::function<void(Chats*)> call,
                                  std::function<void()> gone) const {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        return false;
    }
    postCall(
        facade.get(),
        [call = std::move(call), gone = std::move(gone)] {
            if (const std::shared_ptr<Chats> now = chats()) {
                call(now.get());
            } else {
                gone();
            }
        },
        objectName().toStdString());
    return true;
}

void ChatService::showAlert(const QString& text) const {
    if (UiServiceInterface* ui = Client::self_ ? Client::self_->uiService() : nullptr) {
        ui->showAlert(text, kAlertMs);
    } else {
        qCWarning(lcChatService).noquote() << objectName() << "showAlert"
                                           << "No user interface for the alert";
    }
}

// ---- Avatars and last activity -----------------------------------------------------------------

void ChatService::requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) {
    const bool big = size.width() > kSmallAvatarSide || size.height() > kSmallAvatarSide;
    const bool queued = onChatsThread([chatId, big, delegate](Chats* chats) {
        const CoreApi::ByteArrayResult avatar =
            big ? chats->getChatBigAvatarV2(chatId) : chats->getChatSmallAvatarV2(chatId);
        delegate.callOnce(chatId, avatar.result == 0 ? avatar.value : QByteArray());
    });
    if (!queued) {
        delegate.callOnce(chatId, QByteArray());
    }
}

void ChatService::requestChatLastMessageOrCreationDateTime(qint64 chatId,
                                                           ChatDateTimeDelegate delegate) {
    onChatsThread([chatId, delegate](Chats* chats) {
        delegate.callOnce(chatId, lastActivity(chats, chatId));
    });
}

void ChatService::requestChatLastMessageOrCreationDateTime(QSet<qint64> chatIds,
                                                           ChatDateTimesDelegate delegate) {
    onChatsThread([chatIds, delegate](Chats* chats) {
        ChatDateTimes times;
        times.reserve(chatIds.size());
        for (const qint64 chatId : chatIds) {
            times.append({lastActivity(chats, chatId), chatId});
        }
        delegate.callOnce(times);
    });
}

// ---- Opening and creating ----------------------------------------------------------------------

void ChatService::requestOpenSingleChat(qint64 contactId, OpenChatDelegate delegate) {
    // Bound to this service: its answer is dropped once the service is gone.
    const CoreApi::OpenSingleChatResultDelegate inner(
        this, [this, delegate](CoreApi::OpenSingleChatResult result, qint64 chatId) {
            emit callbackOpenSingleChatResult(chatId);
            delegate.callOnce(toOpenChatResult(result), chatId);
        });
    const bool queued = onChatsThreadOr(
        [contactId, inner](Chats* chats) { chats->requestOpenSingleChatV2(contactId, inner); },
        [delegate] { delegate.callOnce(OpenChatResult::NoChatsFacade, 0); });
    if (!queued) {
        delegate.callOnce(OpenChatResult::NoChatsFacade, 0);
    }
}

bool ChatService::create(CreateOperation operation, const NewChatDescriptor& descriptor,
                         ChatIdDelegate delegate) const {
    return onChatsThreadOr(
        [operation, descriptor, delegate](Chats* chats) {
            delegate.callOnce((chats->*operation)(descriptor.members, descriptor.name,
                                                  descriptor.bigAvatar, descriptor.smallAvatar));
        },
        [delegate] { delegate.callOnce(0); });
}

void ChatService::requestCreateGroupChat(NewChatDescriptor descriptor, ChatIdDelegate delegate) {
    create(descriptor.encrypted ? &Chats::requestCreateGroupChatWithAvatarV2
                                : &Chats::requestCreateUnencryptedFreeToJoinGroupChat,
           descriptor, delegate);
}

void ChatService::requestCreateChannel(NewChatDescriptor descriptor, ChatIdDelegate delegate) {
    const bool queued = create(descriptor.encrypted ? &Chats::requestCreateChannelWithAvatar
                                                    : &Chats::requestCreateUnencryptedChannel,
                               descriptor, delegate);
    if (!queued) {
        critical("requestCreateChannel", kNoChatManager);
    }
}

void ChatService::onCreateGroupChatResult(qlonglong chatId, CoreApi::NewChatResult result) {
    if (result == CoreApi::NewChatResult::Ok) {
        return;
    }
    showAlert(tr("Failed to create chat #%1: %2").arg(chatId).arg(newChatResultName(result)));
}

// ---- Deleting, clearing and muting -------------------------------------------------------------

void ChatService::requestDeleteChat(qint64 chatId) {
    if (onChatsThread([chatId](Chats* chats) { chats->requestDeleteChat(chatId); })) {
        deleting_.insert(chatId);
    }
}

void ChatService::onDeleteChatResult(qlonglong chatId, CoreApi::DeleteChatResult result) {
    deleting_.remove(chatId);
    if (result == CoreApi::DeleteChatResult::Ok) {
        return;
    }
    showAlert(tr("Failed to delete chat #%1: %2").arg(chatId).arg(deleteChatResultName(result)));
}

void ChatService::onDeleteAndCloseChatResult(qlonglong chatId, CoreApi::CloseChatResult result) {
    // Closing a chat asked elsewhere is not this service's to report.
    if (!deleting_.remove(chatId)) {
        return;
    }
    switch (result) {
        case CoreApi::CloseChatResult::Ok:
            onDeleteChatResult(chatId, CoreApi::DeleteChatResult::Ok);
            break;
        case CoreApi::CloseChatResult::InvalidId:
            onDeleteChatResult(chatId, CoreApi::DeleteChatResult::InvalidId);
            break;
        default:
            onDeleteChatResult(chatId, CoreApi::DeleteChatResult::UnknownError);
            break;
    }
}

void ChatService::requestClearChatMessages(qint64 chatId) {
    onChatsThread([chatId](Chats* chats) { chats->clearChatMessages(chatId); });
}

void ChatService::setChatMuted(qint64 chatId, bool muted) {
    onChatsThread([chatId, muted](Chats* chats) { chats->setChatMuted(chatId, muted); });
}

// ---- Joining -----------------------------------------------------------------------------------

void ChatService::requestJoinByChatId(qint64 chatId) {
    const CoreApi::GetChatResultDelegate inner(
        this, [this](CoreApi::GetChatResult result, qint64 joinedId) {
            if (result != CoreApi::GetChatResult::Ok) {
                return;
            }
            if (auto* repository = Registry::objectAs<ChatRepository>()) {
                emit repository->chatJoined(joinedId, true);
            } else {
                critical("requestJoinByChatId", "Chat repository is not available!");
            }
        });
    const bool queued = onChatsThread(
        [chatId, inner](Chats* chats) { chats->requestJoinChatByChatId(chatId, inner); });
    if (!queued) {
        critical("requestJoinByChatId", kNoChatManager);
    }
}

bool ChatService::requestChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl,
                                         bool join, ChatIdDelegate delegate) {
    // Passes the id on whatever the result.
    const CoreApi::GetChatResultDelegate inner(
        this, [delegate](CoreApi::GetChatResult, qint64 chatId) { delegate.callOnce(chatId); });
    return onChatsThreadOr(
        [normalizedUrl, referrerUrl, join, inner](Chats* chats) {
            chats->requestGetChatByParentUrl(normalizedUrl, referrerUrl, join, inner);
        },
        [delegate] { delegate.callOnce(0); });
}

void ChatService::requestJoinChatByMessageId(qint64 chatId, qint64 messageId,
                                             ChatIdDelegate delegate) {
    qCDebug(lcChatService).noquote() << objectName() << "requestJoinChatByMessageId"
                                     << "chatId" << chatId << "messageId" << messageId;
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        critical("requestJoinChatByMessageId", "Message repository is not available!");
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry) {
        return;
    }
    const QString commentsUrl = entry->commentsReferenceUrl();
    if (commentsUrl.isEmpty()) {
        return;
    }
    if (!requestChatByParentUrl(commentsUrl, entry->referrer(), false, delegate)) {
        critical("requestJoinChatByMessageId", kNoChatManager);
    }
}

void ChatService::requestJoinChatByUrl(QString normalizedUrl, QString referrerUrl,
                                       ChatIdDelegate delegate) {
    if (!requestChatByParentUrl(normalizedUrl, referrerUrl, true, delegate)) {
        critical("requestJoinChatByUrl", kNoChatManager);
    }
}
