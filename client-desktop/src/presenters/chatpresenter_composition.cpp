// Sending, editing, read marks and the chat's draft.

#include <QLoggingCategory>

#include "client.h"
#include "entries/imessagerepository.h"
#include "presenters/chatpresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

namespace {

const QString kReplySenderId = QStringLiteral("replySenderId");
const QString kReplyText = QStringLiteral("replyText");
const QString kEditTextPreview = QStringLiteral("editTextPreview");

// -1 stands for no message as 0 does.
bool isSet(qint64 messageId) {
    return messageId != 0 && messageId != -1;
}

}  // namespace

IChatService* ChatPresenter::chatService(const char* operation) const {
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!service) {
        qCCritical(lcChatPresenter).noquote()
            << objectName() << operation << "Chat service is not available!";
    }
    return service;
}

IMessageRepository* ChatPresenter::messageRepository(const char* operation) const {
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        qCCritical(lcChatPresenter).noquote()
            << objectName() << operation << "Message repository is not available!";
    }
    return messages;
}

// ---- Sending -----------------------------------------------------------------------------------

void ChatPresenter::sendTextMessage(const QString& text, const QByteArray& textEntitiesData,
                                    const QByteArray& callbackData, Int64 replyMessageId) {
    if (IChatService* service = chatService("sendTextMessage")) {
        service->requestSendChatMessage(chatId(), text, textEntitiesData, callbackData,
                                        replyMessageId);
    }
}

void ChatPresenter::sendMessageWithFile(const QString& containerFilePath, Int64 replyMessageId) {
    if (containerFilePath.isEmpty()) {
        return;
    }
    if (IChatService* service = chatService("sendMessageWithFile")) {
        service->requestSendChatMessageWithFile(chatId(), containerFilePath, QString(),
                                                replyMessageId);
    }
}

void ChatPresenter::sendMessageWithImage(const QString& containerFilePath, Int64 replyMessageId) {
    if (containerFilePath.isEmpty()) {
        return;
    }
    if (IChatService* service = chatService("sendMessageWithImage")) {
        service->requestSendChatMessageWithImage(chatId(), containerFilePath, QString(),
                                                 replyMessageId);
    }
}

void ChatPresenter::editTextMessage(const QString& text, const QByteArray& textEntitiesData,
                                    Int64 editMessageId) {
    if (IChatService* service = chatService("editTextMessage")) {
        service->requestEditChatMessage(text, textEntitiesData, editMessageId);
    }
}

void ChatPresenter::setMessageReadStatus(Int64 id) {
    if (IChatService* service = chatService("setMessageReadStatus")) {
        service->requestSetMessageReadStatus(id);
    }
}

void ChatPresenter::clearUnreadMessageCount() {
    if (IChatService* service = chatService("clearUnreadMessageCount")) {
        service->requestClearChatUnreadMessageCount(chatId());
    }
}

// ---- Reading the draft -------------------------------------------------------------------------

QVariantMap ChatPresenter::draft() {
    if (!Registry::objectAs<ChatRepository>()) {
        qCCritical(lcChatPresenter).noquote() << objectName() << "draft"
                                              << "Chat repository is not available!";
        return {};
    }
    if (!chat_) {
        return {};
    }
    const Draft stored = chat_->getDraft();
    QVariantMap map = stored.toMap();
    if (!isSet(stored.replyId) && !isSet(stored.editId)) {
        return map;
    }
    IMessageRepository* messages = messageRepository("draft");
    if (!messages) {
        return map;
    }
    if (isSet(stored.replyId)) {
        putReplyKeys(&map, messages, stored.replyId);
    }
    if (isSet(stored.editId)) {
        if (const QSharedPointer<MessageEntry> edited = messages->findMessage(stored.editId)) {
            map.insert(kEditTextPreview, edited->textPreview());
        } else {
            requestDraftMessage(messages, stored.editId);
        }
    }
    return map;
}

void ChatPresenter::putReplyKeys(QVariantMap* map, IMessageRepository* messages, qint64 replyId) {
    const QSharedPointer<MessageEntry> reply = messages->findMessage(replyId);
    if (!reply) {
        requestDraftMessage(messages, replyId);
        return;
    }
    map->insert(kReplySenderId, QVariant::fromValue(Int64(reply->contactId())));
    if (!reply->isLoaded()) {
        pendingDraftEntryId_ = replyId;
        connect(messages, &IMessageRepository::messageChanged, this,
                &ChatPresenter::handleMessageEntryLoaded, Qt::UniqueConnection);
        messages->requestLoadEntry(replyId);
        // Text entries load at once, with no change announced for them.
        if (!reply->isLoaded()) {
            return;
        }
        pendingDraftEntryId_ = 0;
        disconnect(messages, &IMessageRepository::messageChanged, this,
                   &ChatPresenter::handleMessageEntryLoaded);
    }
    map->insert(kReplyText, reply->textForReply());
}

void ChatPresenter::requestDraftMessage(IMessageRepository* messages, qint64 id) {
    messages->requestMessage(id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                                     this, &ChatPresenter::handleMessageRequestResult));
}

void ChatPresenter::handleMessageRequestResult(qint64 /*id*/,
                                               const QSharedPointer<MessageEntry>& /*entry*/) {
    emit draftChanged();
}

void ChatPresenter::handleMessageEntryLoaded(qlonglong messageId) {
    if (messageId != pendingDraftEntryId_) {
        return;
    }
    IMessageRepository* messages = messageRepository("handleMessageEntryLoaded");
    if (!messages) {
        return;
    }
    pendingDraftEntryId_ = 0;
    disconnect(messages, &IMessageRepository::messageChanged, this,
               &ChatPresenter::handleMessageEntryLoaded);
    emit draftChanged();
}

void ChatPresenter::onDraftMessageChanged(qlonglong messageId) {
    if (!chat_ || messageId == pendingDraftEntryId_) {
        return;
    }
    const Draft stored = chat_->getDraft();
    if ((isSet(stored.replyId) && stored.replyId == messageId) ||
        (isSet(stored.editId) && stored.editId == messageId)) {
        emit draftQuoteChanged();
    }
}

// ---- Writing the draft -------------------------------------------------------------------------

void ChatPresenter::setDraft(const QVariantMap& draft) {
    const Draft written = Draft::fromMap(draft);
    if (written == draft_) {
        return;
    }
    // Unbound, or without a service, nothing is stored and no echo will come to swallow.
    if (!chat_) {
        return;
    }
    IChatService* service = chatService("setDraft");
    if (!service) {
        return;
    }
    draft_ = written;
    ++pendingDraftUpdates_;
    service->setChatDraft(chat_->getId(), written);
}

void ChatPresenter::dropDraftTarget(const QList<qint64>& messageIds) {
    // The chat holds the newest draft written; the core drops the id as well, but a keystroke
    // written after that would bring it back, and the send would then be refused.
    Draft kept = chat_->getDraft();
    const bool reply = isSet(kept.replyId) && messageIds.contains(kept.replyId);
    const bool edit = isSet(kept.editId) && messageIds.contains(kept.editId);
    if (!reply && !edit) {
        return;
    }
    kept.replyId = 0;
    kept.editId = 0;
    IChatService* service = chatService("dropDraftTarget");
    if (!service) {
        return;
    }
    draft_ = kept;
    ++pendingDraftUpdates_;
    service->setChatDraft(chat_->getId(), kept);
    emit draftQuoteChanged();
}

void ChatPresenter::onChatDraftChanged(qlonglong chatId) {
    if (!matches(chatId)) {
        return;
    }
    if (pendingDraftUpdates_ > 0) {
        --pendingDraftUpdates_;
        return;
    }
    const Draft stored = chat_->getDraft();
    if (stored == draft_) {
        return;
    }
    draft_ = stored;
    emit draftChanged();
}

void ChatPresenter::onChatDraftRestored(qlonglong chatId) {
    // Not counted as an own write: its echo, when it comes, finds the draft taken already.
    if (!matches(chatId) || chat_->getDraft() == draft_) {
        return;
    }
    draft_ = chat_->getDraft();
    emit draftChanged();
}

void ChatPresenter::storeDraft(const char* operation, const Draft& draft) {
    if (!chat_) {
        return;
    }
    if (IChatService* service = chatService(operation)) {
        service->setChatDraft(chat_->getId(), draft);
    }
}

void ChatPresenter::setDraftReplyMessageId(Int64 messageId) {
    if (!canSendMessage()) {
        return;
    }
    Draft draft = chat_->getDraft();
    if (draft.editId != 0) {
        draft.text.clear();
        draft.textEntities.clear();
        draft.editId = 0;
    }
    draft.replyId = messageId;
    storeDraft("setDraftReplyMessageId", draft);
}

void ChatPresenter::openMessageForEdit(Int64 messageId) {
    IMessageRepository* messages = messageRepository("openMessageForEdit");
    if (!messages) {
        return;
    }
    const QSharedPointer<MessageEntry> message = messages->findMessage(messageId);
    if (!message || !message->isEditable()) {
        return;
    }
    Draft draft;
    draft.text = message->textOriginal();
    draft.textEntities = message->textEntitiesData();
    draft.editId = messageId;
    storeDraft("openMessageForEdit", draft);
}
