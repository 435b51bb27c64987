/*
 * Keeps message entries in a cache on the GUI thread and fills them from the core's chat facade. A
 * core signal or a caller's request leads to reads on the facade's side, which gather plain ghost
 * data; postCall carries that data back to the GUI thread, where entries are built, cached and
 * announced. Entries whose details come separately are loaded through requestLoadEntry, which
 * marks them loading before the read, since the detail handlers drop answers for entries in
 * another state. The caches, contact waits and pending mini-bubble lists have no lock, so the
 * non-GUI steps must leave them alone.
 */
#include "entries/messagerepository.h"

#include <QLoggingCategory>
#include <QThread>
#include <QUrl>

#include "client.h"
#include "core/controllers/callsgeneratedinterface.h"
#include "core/utils/postcall.h"
#include "entries/attachmentmessageentry.h"
#include "entries/captchamessageentry.h"
#include "entries/contact.h"
#include "entries/imagemessageentry.h"
#include "entries/minibubblemessageentry.h"
#include "entries/servicemessageentry.h"
#include "entries/voicemessageentry.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "services/ichatservice.h"
#include "utils/apputils.h"

// The category lets warnings and critical messages through by default; debug and info output needs
// a logging rule that turns it on.
Q_LOGGING_CATEGORY(lcMessageRepository, "app.MessageRepository", QtWarningMsg)

namespace {

// Entries go in at cost 1, so both limits are plain counts: with 1000 messages cached, the next
// new one pushes out the least recently used.
constexpr int kEntryCacheSize = 1000;
constexpr int kMiniBubbleCacheSize = 100;
constexpr char kNoChats[] = "Chat manager is not available!";
// The core's link-preview kind of message and its new-login service message.
constexpr int kPreviewMimeType = 8;
constexpr int kNewDeviceServiceType = 21;
// Upper bound for the default branch of loadEntry: types up to this value need no further data and
// are marked loaded there. A type declared after it would not be.
constexpr int kLastEntryType = MessageEntry::UnreadSign;

// Result codes are compared as plain ints, 0 being success. A result whose enum does not convert
// by itself is cast by the caller, as the mini-bubble handler does.
bool isOk(int result) {
    return result == 0;
}

// Spreads one message-info answer over four results that share its code, so they succeed or fail
// together. The thumbnail comes from a call of its own and keeps its own code: info may fail with
// 1 while the thumbnail still reports 0.
AttachmentData attachmentDataOf(qint64 id, const CoreApi::MessageInfoResult& info,
                                const CoreApi::ByteArrayResult& thumbnail) {
    AttachmentData data;
    data.messageId = id;
    data.filePath.result = info.result;
    data.filePath.value = info.value.contentFileName;
    data.fileSize.result = info.result;
    data.fileSize.value = qint64(info.value.contentFileSize);
    data.contentState.result = info.result;
    data.contentState.value = info.value.contentState;
    data.fileProgress.result = info.result;
    data.fileProgress.value = info.value.progress;
    data.thumbnail = thumbnail;
    return data;
}

}  // namespace

MessageRepository::MessageRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> api,
                                     QObject* parent)
    : IMessageRepository(parent), api_(api) {
    // Qt must know these types by name to copy them into queued signal deliveries; the queued
    // connection for removed messages carries a QList<qint64>, for example.
    qRegisterMetaType<QList<qint64>>("QList<qint64>");
    qRegisterMetaType<QSharedPointer<MessageEntry>>("QSharedPointer<MessageEntry>");
    qRegisterMetaType<QSharedPointer<Contact>>("QSharedPointer<Contact>");
    messagesCache.setMaxCost(kEntryCacheSize);
    miniBubbleCache.setMaxCost(kMiniBubbleCacheSize);
    // Named first so that the connection failures below say who logs them.
    setObjectName(QStringLiteral("MessageRepository"));
    makeConnections();
}

MessageRepository::~MessageRepository() = default;

// ---- Cache and entry creation ------------------------------------------------------------------

QSharedPointer<MessageEntry> MessageRepository::findMessage(qint64 id) const {
    // The cache owns the stored shared pointer and may delete it at a later insert, so a copy is
    // returned: the entry then lives on with its holder even after eviction. The lookup also
    // counts as a use and keeps the entry in the cache longer. An unknown id gives an empty
    // pointer.
    const QSharedPointer<MessageEntry>* entry = messagesCache.object(id);
    return entry ? *entry : QSharedPointer<MessageEntry>();
}

// Drops the cache's references alone. Entries held elsewhere stay alive, and the mini-bubble cache
// and the waiting lists are kept.
void MessageRepository::clearCache() {
    messagesCache.clear();
}

// Takes ownership of the raw entry; a null one becomes an empty pointer and leaves the cache as it
// was. An entry already cached under the same id is replaced, not updated, so holders of the old
// pointer keep the old object until they look the id up again.
QSharedPointer<MessageEntry> MessageRepository::addMessage(MessageEntry* entry) {
    if (!entry) {
        return {};
    }
    QSharedPointer<MessageEntry> shared(entry);
    messagesCache.insert(entry->id(), new QSharedPointer<MessageEntry>(shared), 1);
    return shared;
}

// Tells whether an entry is complete as created. The types answered with false here must have a
// branch in loadEntry that fetches their details, or they would never get them.
bool MessageRepository::checkIfLoaded(const MessageEntry* entry) const {
    switch (entry->type()) {
        case MessageEntry::Attachment:
        case MessageEntry::Captcha:
        case MessageEntry::Image:
        case MessageEntry::Voice:
            return false;
        case MessageEntry::Service: {
            // Service messages carry what they need, apart from the new-login kind, whose device
            // details come from a separate call. An entry that is not of the service class counts
            // as loaded.
            const auto* service = dynamic_cast<const ServiceMessageEntry*>(entry);
            return !service || int(service->serviceType()) != kNewDeviceServiceType;
        }
        default:
            return true;
    }
}

// Makes an entry without caching it; the caller owns the raw pointer, which is null when no entry
// could be created for the data. An entry that still needs details keeps the load state it was
// created with.
MessageEntry* MessageRepository::createEntry(const MessageEntry::GhostDataType& data) const {
    MessageEntry* entry = MessageEntry::create(data);
    if (!entry) {
        return nullptr;
    }
    if (entry->type() == MessageEntry::MiniBubble) {
        auto* bubble = static_cast<MiniBubbleMessageEntry*>(entry);
        // Chat data from an earlier lookup of the same short URL is applied at once, so a rebuilt
        // bubble does not lose its chat name and avatar. Without a cached record the bubble waits
        // for requestUpdateMessage.
        if (const MiniBubbleInfo* info = miniBubbleCache.object(bubble->chatShortUrl())) {
            handleMiniBubbleData(bubble, *info);
        }
    }
    if (checkIfLoaded(entry)) {
        entry->setLoadState(Loadable::Loaded);
    }
    return entry;
}

// The usual way from ghost data to a cached entry. Calling it for an id that is already cached
// swaps in a fresh object, including a fresh load state.
QSharedPointer<MessageEntry> MessageRepository::build(const MessageEntry::GhostDataType& data) {
    return addMessage(createEntry(data));
}

// Reads everything an entry is built from and returns it as plain data. It uses no member of the
// repository, so it can run on the facade's thread while the GUI thread works with the caches, and
// even inside a lambda that holds nothing but a guarded pointer.
MessageEntry::GhostDataType MessageRepository::fetchMessageGhostData_nonGUI(
    qint64 messageId, const std::shared_ptr<Chats>& chats) {
    MessageEntry::GhostDataType ghost;
    ghost.id = messageId;
    // Without a facade the ghost carries its id and otherwise default values.
    if (!chats) {
        return ghost;
    }
    const CoreApi::MessageInfoResult info = chats->getMessageInfo(messageId);
    // One code from getMessageInfo goes into all the fields copied below. Checking a single one,
    // as onMessageEdited_nonGUI does with chatId, therefore tells whether the whole read
    // succeeded.
    const int code = info.result;
    const CoreApi::MessageInfo& m = info.value;
    ghost.chatId = {code, m.chatId};
    ghost.contactId = {code, m.contactId};
    ghost.text = {code, m.text};
    ghost.textEntities = {code, m.textEntities};
    ghost.direction = {code, m.type};
    ghost.dateTime = {code, m.dateTime};
    // The message kind and the service kind arrive in the core's reserved1 and reserved2. Both
    // must be set before mapTypeFromResult derives the entry type from them.
    ghost.mimeType = {code, CoreApi::MessageMimeType(m.reserved1)};
    ghost.serviceMessageType = {code, CoreApi::ServiceMessageType(m.reserved2)};
    ghost.deliveryStatus = {code, m.deliveryStatus};
    ghost.replyMessageId = {code, m.replyId};
    ghost.mentioned = {code, m.mentioned};
    ghost.forwarded = {code, m.forwarded};
    ghost.sharedContactId = chats->getContactMessageContactId(messageId);
    // The type has to be known before the conditions below, which decide by it which further calls
    // to the core are worth making.
    ghost.type = MessageEntry::mapTypeFromResult(ghost.mimeType, ghost.serviceMessageType);
    ghost.edited = chats->getMessageEditedFlag(messageId);
    ghost.referrer = chats->getReferrerToMessage(messageId);
    if (ghost.type == MessageEntry::Image) {
        ghost.imageResizes = chats->getImageMessageResizes(messageId);
    }
    // Tested on the core's kind and not on the mapped entry type, unlike the neighbouring
    // conditions.
    if (int(ghost.mimeType.value) == kPreviewMimeType) {
        ghost.previewInfo = chats->getMessagePreviewInfo(messageId);
    }
    // The message info read above is used again for the file state, so a file message costs one
    // more call here, for its thumbnail.
    if (ghost.type == MessageEntry::Attachment || ghost.type == MessageEntry::Image ||
        ghost.type == MessageEntry::Voice) {
        ghost.attachmentData =
            attachmentDataOf(messageId, info, chats->getMessageThumbnail(messageId));
    }
    if (ghost.type == MessageEntry::Call) {
        // The call message's text is the service data that names its record.
        const std::shared_ptr<CoreApi::CallsGeneratedInterface> calls =
            Client::self_ ? Client::self_->getCallsManager() : nullptr;
        // A call message whose record cannot be had is still returned, just without callRecord;
        // the entry's code has to cope with that.
        if (!calls) {
            qCWarning(lcMessageRepository)
                << "fetchMessageGhostData_nonGUI" << "Unable to get callsManager!";
        } else if (const auto record = calls->getCallRecordByServiceMessageData(m.text)) {
            ghost.callRecord = *record;
        }
    }
    return ghost;
}

void MessageRepository::requestMessage(
    qint64 messageId, const Delegate<qint64, const QSharedPointer<MessageEntry>&>& delegate) {
    // Checked before anything is queued, because onChatsThread drops its work silently. The
    // delegate is not called in this case.
    if (!chats()) {
        logNoChats("requestMessage");
        return;
    }
    // The request may outlive the repository, so the queued steps hold a guarded pointer that
    // turns null when the object is destroyed.
    QPointer<MessageRepository> self(this);
    onChatsThread([self, messageId, delegate](const std::shared_ptr<Chats>& facade) {
        MessageEntry::GhostDataType ghost = fetchMessageGhostData_nonGUI(messageId, facade);
        postCall(self.data(), [self, ghost = std::move(ghost), delegate] {
            // The registry belongs to the GUI thread, so the check happens here.
            if (Registry::object(typeid(IMessageRepository)) != self.data()) {
                return;
            }
            // An entry that cannot be created becomes an empty pointer, and the delegate is called
            // with it all the same, so receivers have to check for it.
            const QSharedPointer<MessageEntry> entry =
                self->addMessage(MessageEntry::create(ghost));
            delegate.callImpl(ghost.id, entry);
        });
    });
}

// ---- Change relay ------------------------------------------------------------------------------

void MessageRepository::makeConnections() {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("makeConnections");
    } else {
        Chats* c = facade.get();
        // A direct connection runs the slot in the thread that emits the signal. The _nonGUI slots
        // rely on this to read the facade there, without blocking the GUI thread, before they post
        // their result.
        const auto direct = Qt::DirectConnection;
        connect(
            c, &Chats::callbackMessageAdded3, this,
            [this](qint64 chatId, qint64 messageId, bool) {
                onMessageAdded_nonGUI(chatId, messageId);
            },
            direct);
        connect(c, &Chats::callbackMessageDeliveryStatusChanged2, this,
                &MessageRepository::onMessageDeliveryStatusChanged_nonGUI, direct);
        connect(c, &Chats::callbackMessageContentStateChanged2, this,
                &MessageRepository::onMessageContentStateChanged_nonGUI, direct);
        connect(c, &Chats::callbackMessageContentProgressChanged2, this,
                &MessageRepository::onMessageContentProgressChanged_nonGUI, direct);
        connect(c, &Chats::callbackMessageChanged, this,
                &MessageRepository::onMessageChanged_nonGUI, direct);
        // Queued, unlike its neighbours: this slot reads nothing from the core but changes the
        // cache, so it has to run on the repository's own thread.
        connect(c, &Chats::callbackMessagesDeleted2, this, &MessageRepository::onMessagesRemoved,
                Qt::QueuedConnection);
        connect(c, &Chats::callbackLastMessageChanged, this,
                &MessageRepository::onLastChatMessageChanged_nonGUI, direct);
        // A change of status of a chat's last message takes the same path as a change of the
        // message itself, so listeners get a rebuilt entry for both.
        connect(c, &Chats::callbackChatLastMessageStatusChanged, this,
                &MessageRepository::onLastChatMessageChanged_nonGUI, direct);
        connect(c, &Chats::callbackMessageEdited2, this, &MessageRepository::onMessageEdited_nonGUI,
                direct);
        // With the default connection type the slot runs on the repository's thread, queued if the
        // signal comes from another one. It merely starts a request, which does its own reading on
        // the facade's thread.
        connect(c, &Chats::callbackMessageResizeStateChanged, this,
                &MessageRepository::onMessageResizeStateChanged);
        connect(c, &Chats::callbackMessageResizeProgressChanged, this,
                &MessageRepository::onMessageResizeProgressChanged);
    }
    if (auto* contacts = Registry::objectAs<ContactRepository>()) {
        connect(contacts, &ContactRepository::contactDataChanged, this,
                &MessageRepository::onContactLoaded);
    } else {
        qCCritical(lcMessageRepository).noquote() << objectName() << "makeConnections"
                                                  << "Contact repository is not available!";
    }
}

// Gathers the new message and the one it replies to in a single step, then builds both in one turn
// of the GUI thread, so that listeners of messageAdded can show the quote without another request.
void MessageRepository::onMessageAdded_nonGUI(qint64 chatId, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageAdded_nonGUI");
        return;
    }
    MessageEntry::GhostDataType ghost = fetchMessageGhostData_nonGUI(messageId, facade);
    std::optional<MessageEntry::GhostDataType> replied;
    const qint64 replyId = ghost.replyMessageId.value;
    // Reply ids 0 and -1 name no message to fetch, and a failed result has no usable value. For a
    // message replying to 42, the ghost of 42 is read as well.
    if (isOk(ghost.replyMessageId.result) && replyId != 0 && replyId != -1) {
        replied = fetchMessageGhostData_nonGUI(replyId, facade);
    }
    postCall(
        this, [this, chatId, messageId, ghost = std::move(ghost), replied = std::move(replied)] {
            // The chat is loaded before the message is announced. If the chat repository is not
            // there, that is logged and the message is still built and announced.
            if (auto* chatRepository = Registry::objectAs<ChatRepository>()) {
                chatRepository->load(chatRepository->getChatById(chatId));
            } else {
                qCCritical(lcMessageRepository).noquote() << objectName() << "onMessageAdded_nonGUI"
                                                          << "Chat repository is not available!";
            }
            build(ghost);
            if (replied) {
                build(*replied);
            }
            // Emitted last, after both builds, because a listener that looks the id up has to find
            // the new entry in the cache.
            emit messageAdded(chatId, messageId);
        });
}

void MessageRepository::onMessageChanged_nonGUI(qint64, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageChanged_nonGUI");
        return;
    }
    MessageEntry::GhostDataType ghost = fetchMessageGhostData_nonGUI(messageId, facade);
    postCall(this, [this, messageId, ghost = std::move(ghost)] {
        // A message that is not cached has no entry to refresh, and building one would push out an
        // entry in use. The check has to be made here on the GUI thread, as the entry may have
        // gone while the data was read.
        if (!messagesCache.contains(messageId)) {
            return;
        }
        // The whole entry is replaced, so listeners of messageChanged should look the id up again
        // instead of keeping their old pointer.
        build(ghost);
        emit messageChanged(messageId);
    });
}

void MessageRepository::onLastChatMessageChanged_nonGUI(qint64 chatId, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onLastChatMessageChanged_nonGUI");
        return;
    }
    MessageEntry::GhostDataType ghost = fetchMessageGhostData_nonGUI(messageId, facade);
    postCall(this, [this, chatId, ghost = std::move(ghost)] {
        // Id 0 stands for a chat without a last message. Listeners then get an empty pointer, and
        // nothing is put in the cache under 0.
        if (ghost.id == 0) {
            emit lastChatMessageChanged(chatId, {});
            return;
        }
        // Unlike in onMessageChanged_nonGUI, the entry is built even if it was not cached, since
        // the signal hands the entry itself to its listeners.
        build(ghost);
        emit lastChatMessageChanged(chatId, findMessage(ghost.id));
    });
}

void MessageRepository::onMessageDeliveryStatusChanged_nonGUI(qint64, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageDeliveryStatusChanged_nonGUI");
        return;
    }
    // Both values are read here on the core's side; the posted step then changes the cached entry
    // in place, which keeps its load state and details. If the message is not cached, nothing is
    // changed or announced.
    const CoreApi::MessageDeliveryStatusResult status = facade->getMessageDeliveryStatus(messageId);
    const CoreApi::DateTimeResult dateTime = facade->getMessageDateTime(messageId);
    postCall(this, [this, messageId, status, dateTime] {
        const QSharedPointer<MessageEntry> entry = findMessage(messageId);
        if (!entry) {
            return;
        }
        // The core stamps the message's time when it is uploaded.
        if (isOk(status.result) && int(status.value) == 0) {
            entry->updateDateTime(dateTime);
        }
        entry->updateDeliveryStatus(status);
        emit messageChanged(messageId);
    });
}

void MessageRepository::onMessageEdited_nonGUI(qint64, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageEdited_nonGUI");
        return;
    }
    const CoreApi::StringResult text = facade->getMessageText(messageId);
    const CoreApi::ByteArrayResult entities = facade->getMessageTextEntities(messageId);
    // An edit may change the kind: a link taken out of the text leaves no card.
    MessageEntry::GhostDataType ghost = fetchMessageGhostData_nonGUI(messageId, facade);
    postCall(this, [this, messageId, text, entities, ghost = std::move(ghost)] {
        const QSharedPointer<MessageEntry> entry = findMessage(messageId);
        if (!entry) {
            return;
        }
        // The success of the read is checked first, because the type of a failed one says nothing
        // about the message. A changed type needs another entry class and so a new object; with
        // the same type the entry is updated in place and keeps what it has loaded.
        if (isOk(ghost.chatId.result) && ghost.type != entry->type()) {
            build(ghost);
            emit messageChanged(messageId);
            return;
        }
        entry->updateText(text, entities);
        entry->setEdited();
        emit messageChanged(messageId);
    });
}

void MessageRepository::onMessageContentStateChanged_nonGUI(qint64, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageContentStateChanged_nonGUI");
        return;
    }
    const CoreApi::MessageContentStateResult state = facade->getMessageContentState(messageId);
    const CoreApi::StringResult fileName = facade->getMessageContentFileName(messageId);
    postCall(this, [this, messageId, state, fileName] {
        const QSharedPointer<MessageEntry> entry = findMessage(messageId);
        // Casting the null pointer of an uncached message gives null again, so the one check below
        // covers both an evicted entry and one that has no file.
        auto* attachment = dynamic_cast<AttachmentMessageEntry*>(entry.data());
        if (!attachment) {
            return;
        }
        // The path goes in before the voice check, since requestVoiceDetails takes the file to
        // read from the entry.
        attachment->updateFilePath(fileName);
        attachment->updateState(state);
        auto* voice = dynamic_cast<VoiceMessageEntry*>(attachment);
        // An entry that is still loading is left out: handleAttachmentDataResult asks for the
        // voice details itself when its data arrives.
        if (voice && entry->isLoaded() && voice->needsDetails()) {
            requestVoiceDetails(entry);
        }
        emit messageChanged(messageId);
    });
}

void MessageRepository::onMessageContentProgressChanged_nonGUI(qint64, qint64 messageId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onMessageContentProgressChanged_nonGUI");
        return;
    }
    // The progress is read when the signal arrives and carried along as a value, so the posted
    // step needs no call to the core.
    const CoreApi::Int64Result progress = facade->getMessageFileProgress(messageId);
    postCall(this, [this, messageId, progress] {
        const QSharedPointer<MessageEntry> entry = findMessage(messageId);
        if (!entry) {
            return;
        }
        if (auto* attachment = dynamic_cast<AttachmentMessageEntry*>(entry.data())) {
            attachment->updateProgressPercents(progress);
        }
        emit messageChanged(messageId);
    });
}

void MessageRepository::onMessagesRemoved(qint64 chatId, QList<qint64> messagesIds) {
    // The entries leave the cache before the signal goes out, so a listener that looks up a
    // removed id gets an empty pointer. Ids that are not cached do no harm here.
    for (const qint64 id : messagesIds) {
        messagesCache.remove(id);
    }
    emit messagesRemoved(chatId, messagesIds);
}

// The reported state is ignored: state and progress signals alike make requestImageResizes read
// the image's full set of resizes again.
void MessageRepository::onMessageResizeStateChanged(qint64, qint64 messageId, qint8) {
    requestImageResizes(messageId);
}

void MessageRepository::onMessageResizeProgressChanged(qint64, qint64 messageId, qint8) {
    requestImageResizes(messageId);
}

// Notes that a message is to be announced as changed once the contact's data is there. An id added
// twice for one contact is announced twice.
void MessageRepository::addWaitForContactLoaded(qint64 contactId, qint64 messageId) {
    contactWaits[contactId].append(messageId);
}

void MessageRepository::onContactLoaded(QSharedPointer<Contact> contact) {
    if (!contact) {
        return;
    }
    // The list is taken out before the first signal, so a listener may register a new wait for the
    // same contact while the loop runs; it goes into a fresh list and is served by the next load.
    // A contact nobody waits for gives an empty list.
    const QVector<qint64> waiting = contactWaits.take(contact->getId());
    for (const qint64 id : waiting) {
        emit messageChanged(id);
    }
}

// ---- Paging and search -------------------------------------------------------------------------

qint64 MessageRepository::requestFetchChatMessages(qint64 chatId, const FetchOptions& options,
                                                   const FetchMessagesDelegate& delegate) {
    // A refused request returns 0 and its delegate is never called, so callers must not wait for
    // an answer to 0.
    if (options.count <= 0) {
        qCWarning(lcMessageRepository).noquote() << objectName() << "requestFetchChatMessages"
                                                 << "Invalid messages count";
        return 0;
    }
    if (!chats()) {
        logNoChats("requestFetchChatMessages");
        return 0;
    }
    const qint64 requestId = ++lastRequestId;
    QPointer<MessageRepository> self(this);
    onChatsThread([self, chatId, options, requestId,
                   delegate](const std::shared_ptr<Chats>& facade) {
        // The handler runs where the core answers, because it goes on reading ghosts from the
        // facade. No receiver object protects it there, hence the check of the guarded pointer
        // inside.
        const CoreApi::ChatMessagesResultDelegateV4 answer(
            DirectDelivery,
            [self, chatId, options, delegate, requestId](const CoreApi::MessagesIdsResultV2& r) {
                // The core answers an unknown chat or a known newest message without an id;
                // the caller still waits for this request's answer.
                if (self) {
                    self->onChatMessagesFromMessageResult_nonGUI(
                        chatId, options, r, delegate, r.requestId != 0 ? r.requestId : requestId);
                }
            });
        facade->requestChatMessagesFromMessageV5(requestId, chatId, options.relativeMessage,
                                                 options.messageId, options.offset, options.count,
                                                 answer);
    });
    return requestId;
}

void MessageRepository::reloadHistories() {
    if (!chats()) {
        logNoChats("reloadHistories");
        return;
    }
    // Listeners hear this before any of the answers below, since those requests are queued and
    // cannot finish within this call.
    emit historyUnlocked();
    QPointer<MessageRepository> self(this);
    onChatsThread([self](const std::shared_ptr<Chats>& facade) {
        const QList<qint64> chatIds = facade->getChatsList();
        postCall(self.data(), [self, chatIds] {
            // A chat that has its newest message here is answered without the service; one
            // that lacks it asks the service, and what is stored now becomes its last message.
            FetchOptions newest;
            newest.relativeMessage = CoreApi::RelativeMessageType::LastMessage;
            newest.count = 1;
            const FetchMessagesDelegate ignored(
                self.data(), [](qint64, const FetchOptions&, const FetchResult&, qint64) {});
            // One request of one message goes out per chat, so five chats make five requests. The
            // pages are not used by this caller, yet the messages in them are cached on the way
            // like those of any other page.
            for (const qint64 chatId : chatIds) {
                self->requestFetchChatMessages(chatId, newest, ignored);
            }
        });
    });
}

void MessageRepository::onChatMessagesFromMessageResult_nonGUI(
    qint64 chatId, const FetchOptions& options, const CoreApi::MessagesIdsResultV2& result,
    const FetchMessagesDelegate& fetchDelegate, qint64 requestId) {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        logNoChats("onChatMessagesFromMessageResult_nonGUI");
        return;
    }
    // Runs off the GUI thread and reads the whole page first, so the GUI thread gets it in one
    // piece.
    QList<MessageEntry::GhostDataType> ghosts;
    for (const qint64 id : result.messagesIds) {
        ghosts.append(fetchMessageGhostData_nonGUI(id, facade));
        const CoreApi::Int64Result reply = ghosts.last().replyMessageId;
        // Quoted messages from outside the page are fetched too, but they do not become part of
        // it. For a page of 10 and 11 where 11 replies to 5, ghosts are read for 10, 11 and 5,
        // while page.ids stays 10, 11.
        if (isOk(reply.result) && reply.value != 0 && reply.value != -1 &&
            !result.messagesIds.contains(reply.value)) {
            ghosts.append(fetchMessageGhostData_nonGUI(reply.value, facade));
        }
    }
    postCall(this, [this, chatId, options, result, ghosts, fetchDelegate, requestId] {
        FetchOptions answered = options;
        FetchResult page;
        page.ids = result.messagesIds;
        page.hasPrevious = result.haveMoreEarlier;
        page.hasNext = result.haveMoreLater;
        // The answer names the message the core took as its anchor, which matters when the caller
        // asked by a relative position and left messageId at 0. With ids 40, 41, 42 and
        // anchorIndex 1, messageId becomes 41. An index outside the list leaves the caller's
        // value.
        if (result.anchorIndex >= 0 && result.anchorIndex < result.messagesIds.size()) {
            answered.messageId = result.messagesIds.at(result.anchorIndex);
        }
        for (const MessageEntry::GhostDataType& ghost : ghosts) {
            build(ghost);
        }
        // Called after the builds, so the receiver can find the page's entries with findMessage.
        fetchDelegate.callImpl(chatId, answered, page, requestId);
    });
}

void MessageRepository::requestMessagesSearch(qint64 chatId, const QString& text,
                                              qint64 fromMessageId, qint64 limit,
                                              const SearchMessagesDelegate& delegate) {
    // A search for fewer than one message is refused with a warning and without calling the
    // delegate.
    if (limit < 1) {
        qCWarning(lcMessageRepository).noquote() << objectName() << "requestMessagesSearch"
                                                 << "Invalid messages count";
        return;
    }
    if (!chats()) {
        logNoChats("requestMessagesSearch");
        return;
    }
    QPointer<MessageRepository> self(this);
    // Delivered directly, like the paging answer, because ghosts of the found messages are read
    // before the GUI thread is involved.
    const CoreApi::SearchChatMessagesDelegate answer(
        DirectDelivery, [self, delegate](const CoreApi::IntResult& res, qint64 chat, qint64 from,
                                         qint64 max, const QList<qint64>& ids) {
            if (self) {
                self->onMessagesSearch_nonGUI(res, chat, from, max, ids, delegate);
            }
        });
    onChatsThread([chatId, text, fromMessageId, limit, answer](const std::shared_ptr<Chats>& f) {
        f->requestSearchChatMessages(chatId, text, fromMessageId, limit, answer);
    });
}

void MessageRepository::onMessagesSearch_nonGUI(const CoreApi::IntResult& res, qint64 chatId,
                                                qint64 fromMsgId, qint64 limit,
                                                const QList<qint64>& foundMessages,
                                                const SearchMessagesDelegate& delegate) {
    // A failed search is logged and then goes on with the ids that came with it, so the caller
    // still gets its answer.
    if (!isOk(res.result)) {
        const char* name = res.result == 1 ? "InvalidId" : "::CoreApi::APIResult(<Invalid>)";
        qCWarning(lcMessageRepository).noquote() << objectName() << "onMessagesSearch_nonGUI"
                                                 << "Search failed!" << name << "in chat" << chatId
                                                 << "fromMsgId:" << fromMsgId << "limit:" << limit;
    }
    const std::shared_ptr<Chats> facade = chats();
    QList<MessageEntry::GhostDataType> ghosts;
    for (const qint64 id : foundMessages) {
        ghosts.append(fetchMessageGhostData_nonGUI(id, facade));
    }
    postCall(this, [this, chatId, fromMsgId, limit, foundMessages, ghosts, delegate] {
        for (const MessageEntry::GhostDataType& ghost : ghosts) {
            // Found messages may lie far outside the loaded history; they are cached first so that
            // the receiver can look them up at once.
            build(ghost);
        }
        delegate.callImpl(chatId, fromMsgId, limit, foundMessages);
    });
}

void MessageRepository::requestAttachmentsByType(qint64 chatId, const CoreApi::SearchFilter& filter,
                                                 const SearchMessagesDelegate& delegate) {
    if (!chats()) {
        logNoChats("requestAttachmentsByType");
        return;
    }
    QPointer<MessageRepository> self(this);
    // Bound to this object instead of being delivered directly, as its handler reads nothing from
    // the facade.
    const CoreApi::SearchChatMessagesDelegate answer(
        this, [self, delegate](const CoreApi::IntResult& res, qint64 chat, qint64 from, qint64 max,
                               const QList<qint64>& ids) {
            if (self) {
                self->onAttachmentsByType_nonGUI(res, chat, from, max, ids, delegate);
            }
        });
    onChatsThread([chatId, filter, answer](const std::shared_ptr<Chats>& f) {
        // The 0 and 999 stand in the places where the text search passes its from-message id and
        // its limit, so one request covers at most 999 messages.
        f->requestSearchChatMessagesV2(chatId, filter, 0, 999, answer);
    });
}

void MessageRepository::onAttachmentsByType_nonGUI(const CoreApi::IntResult& res, qint64 chatId,
                                                   qint64 fromMessageId, qint64 limit,
                                                   const QList<qint64>& foundMessages,
                                                   const SearchMessagesDelegate& delegate) {
    // In contrast to the text search, a failure ends here and the delegate is not called.
    if (!isOk(res.result)) {
        const char* name = res.result == 1 ? "InvalidId" : "::CoreApi::APIResult(<Invalid>)";
        qCWarning(lcMessageRepository).noquote() << objectName() << "onAttachmentsByType_nonGUI"
                                                 << "Core call failed!" << name;
        return;
    }
    // Just the ids are handed on; no entries are built for them, so a receiver cannot count on
    // findMessage to know them.
    delegate.callImpl(chatId, fromMessageId, limit, foundMessages);
}

// ---- Detail loads ------------------------------------------------------------------------------

void MessageRepository::requestLoadEntry(qint64 id) {
    const QSharedPointer<MessageEntry> entry = findMessage(id);
    // An entry that is already loading or loaded is not a ghost any more, which makes repeated
    // calls harmless: one load is started, not several.
    if (!entry || !entry->isGhost()) {
        return;
    }
    // Must come before loadEntry, because the handlers of the answers ignore entries that are not
    // in the loading state.
    entry->setLoadState(Loadable::Loading);
    // Id 0 names no message in the core, so there is nothing to ask for and the entry counts as
    // loaded right away.
    if (id == 0) {
        entry->setLoadState(Loadable::Loaded);
        return;
    }
    loadEntry(id);
}

void MessageRepository::loadEntry(qint64 id) {
    const QSharedPointer<MessageEntry> entry = findMessage(id);
    if (!entry) {
        return;
    }
    // Picks the source of the details by type: the facade for files and new-login messages, the
    // chat service for captchas. The other types have nothing to fetch. The branches have to match
    // checkIfLoaded.
    switch (entry->type()) {
        case MessageEntry::Attachment:
        case MessageEntry::Image:
        case MessageEntry::Voice:
            requestAttachmentData(id, Delegate<const AttachmentData&>(
                                          this, &MessageRepository::handleAttachmentDataResult));
            return;
        case MessageEntry::Service: {
            const auto* service = dynamic_cast<const ServiceMessageEntry*>(entry.data());
            if (service && int(service->serviceType()) == kNewDeviceServiceType) {
                requestNewDeviceInfo(id);
            } else {
                entry->setLoadState(Loadable::Loaded);
            }
            return;
        }
        case MessageEntry::Captcha: {
            IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
            if (service) {
                service->requestCaptchaData(
                    id, IChatService::CaptchaDataDelegate(
                            this, [this](ImageData data) { handleCaptchaDataResult(data); }));
            }
            return;
        }
        default:
            if (entry->type() <= kLastEntryType) {
                entry->setLoadState(Loadable::Loaded);
            }
            return;
    }
}

void MessageRepository::requestAttachmentData(
    qint64 id, const Delegate<const AttachmentData&>& delegate) const {
    if (!chats()) {
        logNoChats("requestAttachmentData");
        return;
    }
    // The info and the thumbnail are read in one turn on the facade's thread, and the lambda holds
    // no pointer to the repository, just the id and the delegate.
    onChatsThread([id, delegate](const std::shared_ptr<Chats>& facade) {
        delegate.callImpl(
            attachmentDataOf(id, facade->getMessageInfo(id), facade->getMessageThumbnail(id)));
    });
}

void MessageRepository::handleAttachmentDataResult(const AttachmentData& data) {
    const QSharedPointer<MessageEntry> entry = findMessage(data.messageId);
    // The entry may have been evicted or replaced by a fresh one while the data was read. Such an
    // answer is dropped, and the fresh entry starts a load of its own.
    if (!entry || !entry->isLoading()) {
        return;
    }
    if (auto* attachment = dynamic_cast<AttachmentMessageEntry*>(entry.data())) {
        attachment->setAttachmentData(data);
    }
    // Comes after setAttachmentData, which brings the path of the file that the voice details are
    // read from. The entry does not wait for them: it is marked loaded now and announced again
    // when they arrive.
    if (entry->type() == MessageEntry::Voice) {
        requestVoiceDetails(entry);
    }
    entry->setLoadState(Loadable::Loaded);
    emit messageChanged(data.messageId);
    // Reply quotes of the attachment show its file state too.
    for (const qint64 id : messagesCache.keys()) {
        const QSharedPointer<MessageEntry> other = findMessage(id);
        if (other && other->replyMessageId() == data.messageId) {
            emit messageChanged(id);
        }
    }
}

// Read from the file itself, so a row loaded before its file was here (a note from the
// history, not downloaded yet) asks again once the file came.
void MessageRepository::requestVoiceDetails(const QSharedPointer<MessageEntry>& entry) {
    auto* voice = dynamic_cast<VoiceMessageEntry*>(entry.data());
    IChatService* service = Client::self_ ? Client::self_->chatService() : nullptr;
    if (!voice || !service) {
        return;
    }
    const QString path = voice->voiceUrl().path(QUrl::FullyDecoded);
    // The path is stored before the request and compared when the answer comes. If the file
    // changes from a to b in between, the answer for a no longer matches and cannot overwrite the
    // details of b.
    voice->setDetailsAskedFor(path);
    // This copy keeps the entry alive until the answer arrives, even if the cache evicts it
    // meanwhile. It also makes the static cast in the handler valid, as the type was checked
    // above.
    const QSharedPointer<MessageEntry> held = entry;
    service->requestVoiceMessageDurationAndLevels(
        path, IChatService::VoiceDurationAndLevelsDelegate(
                  this, [this, held, path](qint64 duration, QByteArray levels) {
                      auto* v = static_cast<VoiceMessageEntry*>(held.data());
                      // An answer for a file the row no longer shows is dropped.
                      if (!v->detailsAskedFor(path)) {
                          return;
                      }
                      v->setDuration(duration);
                      v->setLevels(levels);
                      emit messageChanged(held->id());
                  }));
}

void MessageRepository::handleCaptchaDataResult(const ImageData& data) {
    const QSharedPointer<MessageEntry> entry = findMessage(data.messageId);
    // The same rule as for attachments: an answer counts while its entry is cached and loading,
    // and is dropped otherwise.
    if (!entry || !entry->isLoading()) {
        return;
    }
    if (auto* captcha = dynamic_cast<CaptchaMessageEntry*>(entry.data())) {
        captcha->updateImageUrl(data.imageUrl);
    }
    entry->setLoadState(Loadable::Loaded);
    emit messageChanged(data.messageId);
}

void MessageRepository::requestNewDeviceInfo(qint64 id) {
    if (!chats()) {
        logNoChats("requestNewDeviceInfo");
        return;
    }
    // Bound to this object, since the handler changes a cached entry, while the read itself
    // happens on the facade's thread.
    const Delegate<qint64, const CoreApi::MessageNewDeviceInfo&> answer(
        this, &MessageRepository::handleNewDeviceInfoResult);
    onChatsThread([id, answer](const std::shared_ptr<Chats>& facade) {
        const CoreApi::MessageNewDeviceInfoResult info = facade->getMessageNewDeviceInfo(id);
        if (isOk(info.result)) {
            answer.callImpl(id, info.value);
        }
    });
}

void MessageRepository::handleNewDeviceInfoResult(qint64 id,
                                                  const CoreApi::MessageNewDeviceInfo& info) {
    const QSharedPointer<MessageEntry> entry = findMessage(id);
    // An uncached id leads to a null cast, so testing service first keeps the entry from being
    // dereferenced when it is empty.
    auto* service = dynamic_cast<ServiceMessageEntry*>(entry.data());
    if (!service || !entry->isLoading()) {
        return;
    }
    service->setNewDeviceInfo(info.deviceHash, info.device, info.ipAddress, info.details);
    // Its details are complete now; left loading it would never be shown as loaded.
    entry->setLoadState(Loadable::Loaded);
    emit messageChanged(id);
}

void MessageRepository::requestMessageThumbnailData(
    qint64 id, const Delegate<qint64, const QByteArray&>& delegate) const {
    if (!chats()) {
        logNoChats("requestMessageThumbnailData");
        return;
    }
    const QSharedPointer<MessageEntry> entry = findMessage(id);
    // An uncached message counts as unknown and takes the last branch, which asks the core for its
    // thumbnail.
    const MessageEntry::Type type = entry ? entry->type() : MessageEntry::UnknownType;
    if (type == MessageEntry::TextWithPreview) {
        // Previews and mini-bubbles hold their picture themselves. The bytes are copied out here,
        // on the calling thread, so that the queued step does not touch an entry the GUI thread
        // may be changing.
        const QByteArray bytes = entry->thumbnail();
        // The facade is not needed for these bytes, but the detour through its thread gives all
        // branches the same timing: the delegate is called after this method has returned.
        onChatsThread(
            [id, delegate, bytes](const std::shared_ptr<Chats>&) { delegate.callImpl(id, bytes); });
    } else if (type == MessageEntry::MiniBubble) {
        const QByteArray bytes = static_cast<MiniBubbleMessageEntry*>(entry.data())->avatar();
        onChatsThread(
            [id, delegate, bytes](const std::shared_ptr<Chats>&) { delegate.callImpl(id, bytes); });
    } else {
        onChatsThread([id, delegate](const std::shared_ptr<Chats>& facade) {
            // The delegate receives bytes without a result code, so a failed read is not told
            // apart from a message without a thumbnail.
            delegate.callImpl(id, facade->getMessageThumbnail(id).value);
        });
    }
}

void MessageRepository::requestImageResizes(qint64 id) {
    if (!chats()) {
        logNoChats("requestImageResizes");
        return;
    }
    QPointer<MessageRepository> self(this);
    onChatsThread([self, id](const std::shared_ptr<Chats>& facade) {
        const CoreApi::ImageMessageResizesResult resizes = facade->getImageMessageResizes(id);
        postCall(self.data(), [self, id, resizes] {
            // A failed read leaves the resizes the entry already has.
            if (!isOk(resizes.result)) {
                return;
            }
            const QSharedPointer<MessageEntry> entry = self->findMessage(id);
            // Looked up again after the read, since the entry may have been evicted or rebuilt as
            // another type; the type check is what makes the static cast valid.
            if (entry && entry->type() == MessageEntry::Image) {
                static_cast<ImageMessageEntry*>(entry.data())->updateImageResizes(resizes);
                emit self->messageChanged(id);
            }
        });
    });
}

// ---- Comments and mini-bubbles -----------------------------------------------------------------

void MessageRepository::requestCommentsInfo(
    const QString& referenceUrl, const Delegate<const QString&, const CommentsInfo&>& delegate) {
    if (!chats()) {
        logNoChats("requestCommentsInfo");
        return;
    }
    // The reference URL travels with the answer and goes back to the caller, who can tell by it
    // which of several requests was answered.
    const CoreApi::ChatCommentsInfoByUrlResultDelegate answer(
        this, [this, referenceUrl, delegate](CoreApi::ChatCommentsInfoByUrlResult, int count,
                                             const QList<qint64>& ids) {
            CommentsInfo info;
            info.commentsCount = count;
            info.commentatorsIds = ids;
            // A later turn than this handler, as callers may be inside their own request.
            postCall(this,
                     [referenceUrl, delegate, info] { delegate.callImpl(referenceUrl, info); });
        });
    onChatsThread([referenceUrl, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestChatCommentsInfoByUrl(referenceUrl, answer);
    });
}

void MessageRepository::requestUpdateMessage(qint64 id) {
    const QSharedPointer<MessageEntry> entry = findMessage(id);
    // Mini-bubbles are the one type refreshed here; for other types and uncached ids the call does
    // nothing.
    if (entry && entry->type() == MessageEntry::MiniBubble) {
        requestMiniBubbleUpdate(entry.dynamicCast<MiniBubbleMessageEntry>());
    }
}

void MessageRepository::requestMiniBubbleUpdate(
    const QSharedPointer<MiniBubbleMessageEntry>& entry) {
    if (!entry) {
        return;
    }
    if (!chats()) {
        logNoChats("requestMiniBubbleUpdate");
        return;
    }
    const QString url = entry->chatShortUrl();
    // Has to be read before the next line, which creates the list for the URL. If messages 3 and 8
    // link to the same URL, 3 sends the lookup and 8 just joins the list; the one answer then
    // updates both.
    const bool outstanding = pendingMiniBubbles.contains(url);
    pendingMiniBubbles[url].append(entry->id());
    if (outstanding) {
        return;
    }
    const CoreApi::MessageMiniBubbleInfoResultDelegate answer(
        this, [this, url](CoreApi::MessageMiniBubbleInfoResult result, const QString& internalUrl,
                          const QString& name, const QByteArray& avatar) {
            onMiniBubbleDataResult_GUI(url, result, internalUrl, name, avatar);
        });
    // The core is asked by message id, so the id of the first waiting message stands for all that
    // share the URL.
    const qint64 id = entry->id();
    onChatsThread([id, answer](const std::shared_ptr<Chats>& facade) {
        facade->requestMessageMiniBubbleInfo(id, answer);
    });
}

void MessageRepository::onMiniBubbleDataResult_GUI(const QString& shortUrl,
                                                   CoreApi::MessageMiniBubbleInfoResult result,
                                                   const QString& internalUrl,
                                                   const QString& chatDisplayName,
                                                   const QByteArray& avatar) {
    // Taken out before the result is checked, so a failed lookup also clears the URL and the next
    // request for it is sent again.
    const QVector<qint64> waiting = pendingMiniBubbles.take(shortUrl);
    // A failed lookup carries no chat: applying or caching it would hide the chat for good.
    if (!isOk(int(result))) {
        return;
    }
    MiniBubbleInfo info;
    info.internalUrl = internalUrl;
    info.chatDisplayName = chatDisplayName;
    info.avatar = avatar;
    for (const qint64 id : waiting) {
        // A waiting message may have left the cache or changed its type since it asked; it is
        // passed over and the others are still served.
        const QSharedPointer<MessageEntry> entry = findMessage(id);
        if (entry && entry->type() == MessageEntry::MiniBubble) {
            handleMiniBubbleData(static_cast<MiniBubbleMessageEntry*>(entry.data()), info);
            emit messageChanged(id);
        }
    }
    // Kept for bubbles created later, which createEntry fills from here. The cache takes ownership
    // of the new record and replaces an older one for the same URL.
    miniBubbleCache.insert(shortUrl, new MiniBubbleInfo(info), 1);
}

void MessageRepository::handleMiniBubbleData(MiniBubbleMessageEntry* entry,
                                             const MiniBubbleInfo& info) {
    entry->setChatDisplayName(info.chatDisplayName);
    entry->setInternalUrl(info.internalUrl);
    entry->setAvatarData(info.avatar);
    // The avatar URL is made from the message id, so bubbles that link to the same chat still get
    // their URLs one by one, although they share the picture's bytes.
    entry->setAvatarUrl(AppUtils::makeMiniBubbleAvatarUrl(entry->id()));
}

// ---- Facade access -----------------------------------------------------------------------------

std::shared_ptr<MessageRepository::Chats> MessageRepository::chats() const {
    // The repository holds the API weakly and does not keep it alive. Once the API is gone this
    // returns null, which callers have to check on every use.
    const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = api_.lock();
    return api ? api->createChatsManager() : nullptr;
}

void MessageRepository::onChatsThread(
    std::function<void(const std::shared_ptr<Chats>&)> read) const {
    // This facade serves as the receiver that decides the thread and is not passed on. Callers
    // that want a log entry for a lost facade check chats() themselves first, because this method
    // just returns.
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        return;
    }
    // Always later, even from the facade's thread: answers never arrive inside the request.
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> api = api_;
    // The lambda holds a weak pointer so that queued work does not prolong the API's life. The
    // facade is fetched anew when the work runs; if the API has gone by then, the read is skipped
    // and its delegate gets no call.
    postCall(facade.get(), [api, read = std::move(read)] {
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> core = api.lock();
        if (const std::shared_ptr<Chats> f = core ? core->createChatsManager() : nullptr) {
            read(f);
        }
    });
}

// Gives the failures of all operations one form: object name, operation, message. The operation is
// passed in because a shared helper cannot know its caller.
void MessageRepository::logNoChats(const char* operation) const {
    qCCritical(lcMessageRepository).noquote() << objectName() << operation << kNoChats;
}
