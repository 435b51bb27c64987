// The message selection, forwarding and deletion.

#include <QLoggingCategory>

#include "client.h"
#include "entries/attachmentmessageentry.h"
#include "entries/imessagerepository.h"
#include "presenters/chatpresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "services/icontactservice.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatPresenter)

// ---- Selection ---------------------------------------------------------------------------------

QVariantList ChatPresenter::selectedMessages() const {
    QVariantList ids;
    for (const SelectedData& data : selectedMessages_) {
        ids.append(QVariant::fromValue(Int64(data.selectedMessageId)));
    }
    return ids;
}

// An empty selection gives false, and the first entry with an attachment settles the answer.
bool ChatPresenter::selectedMessagesHaveAttachment() const {
    for (const SelectedData& data : selectedMessages_) {
        if (data.withAttachment) {
            return true;
        }
    }
    return false;
}

// One entry that can't be forwarded vetoes the whole selection. An empty selection gives true, so
// a caller that needs something to forward has to check for that itself.
bool ChatPresenter::canForwardSelectedMessages() const {
    for (const SelectedData& data : selectedMessages_) {
        if (!data.forwardable) {
            return false;
        }
    }
    return true;
}

// Entries without an attachment are passed over, but an attachment that isn't available vetoes the
// lot. A text message plus an available file gives true, two files of which one is unavailable
// give false, and text messages alone or an empty selection give false because nothing sets the
// flag.
bool ChatPresenter::canSaveSelectedMessageAttachments() const {
    bool any = false;
    for (const SelectedData& data : selectedMessages_) {
        if (data.withAttachment) {
            if (!data.attachmentAvailable) {
                return false;
            }
            any = true;
        }
    }
    return any;
}

// The container is keyed by time and id together, so a lookup by id alone has to walk the values.
bool ChatPresenter::selectedMessagesContains(Int64 id) const {
    for (const SelectedData& data : selectedMessages_) {
        if (data.selectedMessageId == id) {
            return true;
        }
    }
    return false;
}

// An id that is already selected, or that the repository can't find, leaves the selection as it
// was and emits nothing.
void ChatPresenter::addSelectedMessage(Int64 id) {
    if (selectedMessagesContains(id)) {
        return;
    }
    auto* messages = Registry::objectAs<IMessageRepository>();
    const QSharedPointer<MessageEntry> message = messages ? messages->findMessage(id) : nullptr;
    if (!message) {
        return;
    }
    // The id is part of the key so that two messages with the same time still get separate
    // entries.
    selectedMessages_.insert({message->dateTime(), qint64(id)}, selectedDataOf(*message));
    emitSelectionChanged();
}

// Takes a snapshot of the flags that the selection queries read, so those queries don't have to go
// back to the repository. The snapshot goes stale when the message changes, and
// onSelectedMessageChanged takes it again.
ChatPresenter::SelectedData ChatPresenter::selectedDataOf(MessageEntry& message) {
    SelectedData data;
    data.selectedMessageId = message.id();
    data.forwardable = message.isForwardable();
    data.withAttachment = message.hasAttachment();
    if (data.withAttachment) {
        // The cast isn't checked at run time. It relies on hasAttachment() being true only for
        // entries of this class, so a new kind of message with attachments has to derive from it
        // as well.
        auto& attachment = static_cast<AttachmentMessageEntry&>(message);
        data.attachmentAvailable = attachment.getState() == MessageEntry::ContentAvailable;
    }
    return data;
}

// Refreshes the stored flags of a selected message and does nothing for one that isn't selected.
// If the repository no longer finds the message, the old flags stay, as taking entries out is the
// job of onMessagesRemoved.
void ChatPresenter::onSelectedMessageChanged(qlonglong messageId) {
    for (SelectedData& data : selectedMessages_) {
        if (data.selectedMessageId != messageId) {
            continue;
        }
        auto* messages = Registry::objectAs<IMessageRepository>();
        const QSharedPointer<MessageEntry> message =
            messages ? messages->findMessage(messageId) : nullptr;
        if (!message) {
            return;
        }
        const SelectedData now = selectedDataOf(*message);
        // Many changes to a message don't touch these flags, and comparing first spares the
        // listeners a needless round of signals.
        if (now.forwardable != data.forwardable || now.withAttachment != data.withAttachment ||
            now.attachmentAvailable != data.attachmentAvailable) {
            data = now;
            emitSelectionChanged();
        }
        return;
    }
}

// Removals in other chats are ignored, as are those that come while no chat is set. The draft is
// dealt with before the selection, whether or not a removed message was selected.
void ChatPresenter::onMessagesRemoved(qlonglong chatId, const QList<qint64>& messageIds) {
    if (!chat_ || chatId != chat_->getId()) {
        return;
    }
    dropDraftTarget(messageIds);
    bool changed = false;
    for (auto it = selectedMessages_.begin(); it != selectedMessages_.end();) {
        if (messageIds.contains(it->selectedMessageId)) {
            // Erasing invalidates the iterator and returns the next one, so the loop steps forward
            // itself only when it keeps an entry.
            it = selectedMessages_.erase(it);
            changed = true;
        } else {
            ++it;
        }
    }
    // One round of signals covers the whole batch: removing three selected messages at once
    // notifies the listeners once, not three times.
    if (changed) {
        emitSelectionChanged();
    }
}

void ChatPresenter::removeSelectedMessage(Int64 id) {
    for (auto it = selectedMessages_.begin(); it != selectedMessages_.end(); ++it) {
        if (it->selectedMessageId == id) {
            selectedMessages_.erase(it);
            emitSelectionChanged();
            // The iterator is invalid after the erase, so the loop must end here. An id is stored
            // once at most, as addSelectedMessage turns duplicates away.
            return;
        }
    }
}

void ChatPresenter::clearSelectedMessages() {
    if (selectedMessages_.isEmpty()) {
        return;
    }
    selectedMessages_.clear();
    emitSelectionChanged();
}

// All four properties are computed from the same container, so they are announced together. Call
// this after the container has changed, since a directly connected slot reads the new values
// during the emit.
void ChatPresenter::emitSelectionChanged() {
    emit selectedMessagesChanged();
    emit selectedMessagesHaveAttachmentChanged();
    emit canForwardSelectedMessagesChanged();
    emit canSaveSelectedMessageAttachmentsChanged();
}

// ---- Forwarding --------------------------------------------------------------------------------

void ChatPresenter::forwardMessages(Int64 chatId, const QVariantList& messageIds) {
    if (messageIds.isEmpty()) {
        return;
    }
    if (IChatService* service = chatService("forwardMessages")) {
        forwardIntoChat(service, chatId, Int64::fromVariantList(messageIds));
    }
}

// The destination is a chat id or a contact id, depending on the flag. For a contact the single
// chat has to be opened first, and the forwarding goes on in the callback with the chat id that it
// reports.
void ChatPresenter::forwardMessage(Int64 destinationId, Int64 messageId, bool isDestinationChat) {
    if (isDestinationChat) {
        if (IChatService* service = chatService("forwardMessageToChat")) {
            forwardIntoChat(service, destinationId, {messageId});
        }
        return;
    }
    IChatService* service = chatService("forwardMessage");
    if (!service) {
        return;
    }
    const qint64 id = messageId;
    service->requestOpenSingleChat(
        destinationId,
        IChatService::OpenChatDelegate(this, [this, id](OpenChatResult result, qint64 chatId) {
            if (result != OpenChatResult::Opened) {
                return;
            }
            // The service may have gone while the chat was being opened.
            if (IChatService* current = Client::self_ ? Client::self_->chatService() : nullptr) {
                forwardIntoChat(current, chatId, {id});
            }
        }));
}

void ChatPresenter::forwardToPrivateMessages(const QVariantList& messageIds) {
    IContactService* contacts = Client::self_ ? Client::self_->contactService() : nullptr;
    // Zero stands for an unknown own contact. It leads to the same failure notice as a missing
    // service, so no chat is ever requested for contact 0.
    const qint64 self = contacts ? contacts->selfContactId() : 0;
    IChatService* service = self != 0 ? chatService("forwardToPrivateMessages") : nullptr;
    if (!service) {
        emit messageForwardResultNotification(tr("Failed to forward message"));
        return;
    }
    service->requestOpenSingleChat(
        self, IChatService::OpenChatDelegate(
                  this, [this, messageIds](OpenChatResult result, qint64 chatId) {
                      if (result == OpenChatResult::Opened) {
                          // This goes through forwardMessages, which fetches the service again
                          // instead of keeping the pointer from before the chat was opened.
                          forwardMessages(chatId, messageIds);
                      } else {
                          emit messageForwardResultNotification(tr("Failed to forward message"));
                      }
                  }));
}

void ChatPresenter::forwardIntoChat(IChatService* service, qint64 chatId,
                                    const QList<qint64>& messageIds) {
    service->requestForwardMessages(
        chatId, messageIds,
        IChatService::ForwardMessagesDelegate(this, &ChatPresenter::handleForwardResult));
}

// Success is silent. Content that isn't loaded gets its own text, and any other result, including
// one added later, falls to the general failure text.
void ChatPresenter::handleForwardResult(CoreApi::MessageForwardResult result) {
    switch (result) {
        case CoreApi::MessageForwardResult::Forwarded:
            return;
        case CoreApi::MessageForwardResult::ContentUnavailable:
            emit messageForwardResultNotification(tr("Message content not loaded"));
            return;
        default:
            emit messageForwardResultNotification(tr("Failed to forward message"));
    }
}

// ---- Deletion ----------------------------------------------------------------------------------

void ChatPresenter::deleteMessage(Int64 messageId) {
    deleteMessages({QVariant::fromValue(messageId)});
}

// Nothing is taken out of the selection here. Selected entries go when onMessagesRemoved is told
// of the removal, so a refused request leaves the selection intact. Of the results, only the two
// below are shown to the user.
void ChatPresenter::deleteMessages(const QVariantList& messageIds) {
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!service) {
        return;
    }
    service->requestRemoveChatMessages(
        quint64(chatId()), Int64::fromVariantList(messageIds),
        IChatService::RemoveChatMessagesDelegate(
            this, [this](CoreApi::RemoveChatMessagesResult result,
                         const QList<CoreApi::MessageRemoveResultStruct>&) {
                // Removed messages leave the list through the message repository.
                if (result == CoreApi::RemoveChatMessagesResult::InvalidChatId) {
                    emit chatActionError(tr("The chat does not exist."));
                } else if (result == CoreApi::RemoveChatMessagesResult::TooManyMessages) {
                    emit chatActionError(tr("Too many messages."));
                }
            }));
}
