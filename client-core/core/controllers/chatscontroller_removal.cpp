// Removing, clearing, forwarding and searching messages, and the transfer control of their
// contents.

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLoggingCategory>
#include <QThread>
#include <memory>

#include "chatscontroller.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/models/callmodelinterface.h"
#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
#include "core/models/contactidhashconverterinterface.h"

const QLoggingCategory& ChatsController();

namespace CoreApi {

void ChatsController::connectRemoval() {
    connections_.append(connect(messagesModel_.get(),
                                &UserMessagesModelInterface::callbackMessagesDeleted, this,
                                &ChatsController::onCallbackMessagesDeleted));
}

QString ChatsController::callIdOfNotice(qint64 messageId) {
    if (getMessageMimeType(messageId).value != MIMETYPE_SERVICE_CALL) {
        return QString();
    }
    QString text;
    if (messagesModel_->getMessageText(messageId, text) != UserMessagesModelInterface::Success) {
        return QString();
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject()) {
        return QString();
    }
    return document.object().value(QLatin1String("id")).toString();
}

void ChatsController::clearDraftReplyTo(qint64 chatId, const QList<qint64>& messageIds) {
    ChatDraftV2 draft;
    if (chatsModel_->getChatDraftV2(chatId, draft) != 0 || draft.replyId == 0 ||
        !messageIds.contains(draft.replyId)) {
        return;
    }
    draft.replyId = 0;
    draft.type = 0;
    updateChatDraftV2Struct(chatId, draft);
}

void ChatsController::removeChatMessages(qint64 chatId, QList<qint64> ids,
                                         RemoveChatMessagesResultDelegate delegate) {
    if (ids.size() > kRemoveChatMessagesMax) {
        delegate.callOnce(RemoveChatMessagesResult::TooManyMessages, {});
        return;
    }
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "removeChatMessages unexist chat, chatId=" << chatId;
        delegate.callOnce(RemoveChatMessagesResult::InvalidChatId, {});
        return;
    }

    // Read now: removal rewrites the notice. The call record goes only with a notice that was
    // removed from this chat, so a refused or foreign id keeps its call.
    QHash<qint64, QString> callIds;
    for (const qint64 id : qAsConst(ids)) {
        const QString callId = callIdOfNotice(id);
        if (!callId.isEmpty()) {
            callIds.insert(id, callId);
        }
    }

    // The model answers inside markMessagesRemoved; the handler runs once.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        messagesModel_.get(), &UserMessagesModelInterface::markMessagesRemovedResult, this,
        [this, connection, delegate, callIds](qint64 resultChatId,
                                              QList<MessageRemoveResultStruct> results) {
            disconnect(*connection);
            QList<qint64> removed;
            for (const MessageRemoveResultStruct& result : qAsConst(results)) {
                if (result.result != MessageRemoveResultStruct::Removed) {
                    continue;
                }
                removed.append(result.messageId);
                const auto callId = callIds.constFind(result.messageId);
                if (callId == callIds.constEnd()) {
                    continue;
                }
                const utility::optional<CacheCallInfo> call =
                    callModel_->getCallInfoByInitiatoGeneratedId(callId.value());
                if (call) {
                    callModel_->deleteCallHistoryRecord(call->id);
                }
            }
            clearDraftReplyTo(resultChatId, removed);
            delegate.callOnce(RemoveChatMessagesResult::Ok, results);
        },
        Qt::DirectConnection);
    messagesModel_->markMessagesRemoved(chatId, ids);
    // A model that never answers leaves no handler behind for the next request.
    disconnect(*connection);
}

void ChatsController::onCallbackMessagesDeleted(qint64 chatId, QList<qint64> ids,
                                                int unreadedCount) {
    // The total is read back from the model: its unread-change signal may already have refreshed
    // it, and it must not be lowered twice.
    if (unreadedCount > 0 && chatsModel_->changeChatUnreadMessages(chatId, -unreadedCount, 0)) {
        refreshTotalUnreadCount();
    }
    clearDraftReplyTo(chatId, ids);
    emit callbackMessagesDeleted(ids);
    emit callbackMessagesDeleted2(chatId, ids);
}

void ChatsController::removeChatFolder(qint64 chatId) {
    const QString folder = QStringLiteral("/.chats/") + QString::number(chatId);
    // Forwarded copies are links of their own and stay.
    if (cryptoContainer_->pathExist(folder) && !cryptoContainer_->removeDirectory(folder, true)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "removing the folder of a gone chat failed, chatId=" << chatId;
    }
}

bool ChatsController::clearChatMessages(qint64 chatId) {
    if (!chatsModel_->isChatExist(chatId)) {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "clearChatMessages unexist chat, chatId=" << chatId;
        return false;
    }
    QDateTime created;
    chatsModel_->getChatCreationDate(chatId, created);
    messagesModel_->clearChatMessages(chatId, true);

    // The emptied chat keeps its opening line: local only, not announced.
    UserMessagesModelInterface::SeviceMessageData line;
    line.chatId = chatId;
    line.mimeType = QString::fromLatin1(MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN);
    line.dateTime = created;
    line.messageType = MessageType::Service;
    line.localOnly = true;
    line.push = false;
    line.announce = false;
    messagesModel_->addChatServiceMessage(line);

    clearChatDraft(chatId);
    int unread = 0;
    if (chatsModel_->getChatUnreadMessageCount(chatId, unread) == 0 && unread != 0) {
        chatsModel_->setChatUnreadMessages(chatId, 0, -1, {});
    }
    callModel_->deleteChatCallHistoryRecords(chatId);
    return true;
}

MessageForwardResult ChatsController::forwardMessage(qint64 messageId, qint64 toChatId) {
    MessageContentState state = MessageContentState::Absent;
    if (messagesModel_->getMessageContentState(messageId, state) !=
        UserMessagesModelInterface::Success) {
        return MessageForwardResult::MessageUnknown;
    }
    // An image goes by its resizes; any other content only once it is here (or never was).
    QList<ResizeInfo> resizes;
    messagesModel_->getImageMessageResizes(messageId, resizes);
    const bool contentAtHand =
        state == MessageContentState::Available || state == MessageContentState::Absent ||
        state == MessageContentState::Canceled || state == MessageContentState::AvailableForUpload;
    if (resizes.isEmpty() && !contentAtHand) {
        return MessageForwardResult::ContentUnavailable;
    }
    if (!chatsModel_->isChatExist(toChatId) || roleRefusal(toChatId) != SendRefusal::None) {
        return MessageForwardResult::ChatUnavailable;
    }
    return messagesModel_->forwardMessage(messageId, toChatId) ==
                   UserMessagesModelInterface::Success
               ? MessageForwardResult::Forwarded
               : MessageForwardResult::MessageUnknown;
}

QList<MessageForwardResult> ChatsController::forwardMessages(QList<qint64> messageIds,
                                                             QList<qint64> toChatIds) {
    QList<MessageForwardResult> results;
    for (const qint64 toChatId : qAsConst(toChatIds)) {
        for (const qint64 messageId : qAsConst(messageIds)) {
            results.append(forwardMessage(messageId, toChatId));
        }
    }
    return results;
}

void ChatsController::requestSearchChatMessages(qint64 chatId, const QString& searchText,
                                                qint64 fromMsgId, qint64 limit,
                                                SearchChatMessagesDelegate delegate) {
    IntResult answer;
    QList<qint64> ids;
    if (chatsModel_->isChatExist(chatId)) {
        messagesModel_->searchChatMessages(chatId, searchText, fromMsgId, limit, ids);
        answer.result = 0;
        answer.value = ids.size();
    }
    delegate.callOnce(answer, chatId, fromMsgId, limit, ids);
}

void ChatsController::requestSearchChatMessagesV2(qint64 chatId, const SearchFilter& filter,
                                                  qint64 fromMsgId, qint64 limit,
                                                  SearchChatMessagesDelegate delegate) {
    if (!filter.searchText.isEmpty()) {
        requestSearchChatMessages(chatId, filter.searchText, fromMsgId, limit, delegate);
        return;
    }
    IntResult answer;
    QList<qint64> ids;
    if (chatsModel_->isChatExist(chatId)) {
        // A kind without a MIME type of its own finds nothing.
        const QByteArray mime = getMessageMimeType(filter.messageType);
        if (!mime.isEmpty()) {
            messagesModel_->getChatMessagesWithMimeType(chatId, mime, fromMsgId, limit, ids);
        }
        answer.result = 0;
        answer.value = ids.size();
    }
    delegate.callOnce(answer, chatId, fromMsgId, limit, ids);
}

void ChatsController::startContentUploading(qint64 messageId) {
    messagesModel_->startContentUploading(messageId);
}

void ChatsController::stopContentUploading(qint64 messageId) {
    messagesModel_->stopContentUploading(messageId);
}

void ChatsController::startContentDownloading(qint64 messageId) {
    qCDebug(::ChatsController()).noquote() << objectName() << "startContentDownloading"
                                           << "current_thread:" << QThread::currentThreadId();
    messagesModel_->startContentDownloading(messageId, -1);
}

void ChatsController::stopContentDownloading(qint64 messageId) {
    qCDebug(::ChatsController()).noquote() << objectName() << "stopContentDownloading";
    messagesModel_->stopContentDownloading(messageId);
}

StartResizeDownloadingResult ChatsController::startResizeDownloading(qint64 messageId,
                                                                     qint8 resizeNumber) {
    switch (messagesModel_->startResizeDownloading(messageId, resizeNumber)) {
        case UserMessagesModelInterface::Success:
            return StartResizeDownloadingResult::Ok;
        case UserMessagesModelInterface::MessageNotFound:
            return StartResizeDownloadingResult::InvalidId;
        case UserMessagesModelInterface::WrongMessageKind:
            return StartResizeDownloadingResult::NotImage;
        case UserMessagesModelInterface::ResizeNumberOutOfRange:
            return StartResizeDownloadingResult::InvalidResizeNumber;
        default:
            return StartResizeDownloadingResult::UnknownError;
    }
}

void ChatsController::stopResizeDownloading(qint64 messageId) {
    qCDebug(::ChatsController()).noquote() << objectName() << "stopResizeDownloading";
    // Resizes come down the content's own transfer.
    messagesModel_->stopContentDownloading(messageId);
}

void ChatsController::requestMessageMiniBubbleInfo(qint64 messageId,
                                                   MessageMiniBubbleInfoResultDelegate delegate) {
    messagesModel_->requestMessageMiniBubbleInfo(messageId, delegate);
}

}  // namespace CoreApi
