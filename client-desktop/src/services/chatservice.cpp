/*
 * Turns requests from the interface into calls on the core's chats facade, which run later as
 * functions posted through onChatsThread. Arguments are checked, and message texts trimmed, on the
 * calling side; the posted function then holds copies, so it depends on nothing the caller may
 * change or destroy. Answers come back through delegates, or through the signals that start()
 * connects. A text the core refuses is put back into the chat's draft, ahead of whatever was typed
 * in the meantime.
 */
#include "services/chatservice.h"

#include <QLoggingCategory>
#include <algorithm>

#include "client.h"
#include "core/api/messages/types/textentity.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/audio_utils.h"
#include "core/utils/postcall.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/iaudiodevicerepository.h"
#include "repositories/ifilerepository.h"
#include "services/containerfileservice.h"

Q_LOGGING_CATEGORY(lcChatService, "com.nuvaro.services.ChatService")

namespace {

const char kInvalidChatId[] = "Chat ID is not valid!";
const char kInvalidContactId[] = "Contact ID is not valid!";
const char kInvalidMessageId[] = "Message ID is not valid!";
const char kEmptyMessageIds[] = "Message IDs is empty!";
const char kNoChatManager[] = "Chat manager is not available!";
// ResolvedUrlInfo's kind of a plain web link.
constexpr int kResolvedPlainLink = 2;

}  // namespace

ChatService::ChatService(QObject* parent) : IChatService(parent) {
    setObjectName(QStringLiteral("ChatService"));
    // Makes the type known by name, so that values of it can travel through queued signals.
    qRegisterMetaType<InputFeedback>("InputFeedback");
}

ChatService::~ChatService() = default;

// Asks the client anew at each call instead of keeping the pointer, so the service follows the
// client's current facade; null while there is no client.
std::shared_ptr<ChatService::Chats> ChatService::chats() {
    return Client::self_ ? Client::self_->getChatsManager() : nullptr;
}

// Queues call for the facade and returns at once: true says it was queued, not that it ran. False
// means there was no facade and call is discarded. Whatever call captures must be held by value or
// shared ownership, since the caller has usually returned by the time it runs.
bool ChatService::onChatsThread(std::function<void(Chats*)> call) const {
    const std::shared_ptr<Chats> facade = chats();
    if (!facade) {
        return false;
    }
    // A weak pointer, so waiting calls do not prolong the facade's life. If it is gone when the
    // turn comes, the call is skipped silently and a delegate inside it gets no answer from here.
    const std::weak_ptr<Chats> weak = facade;
    postCall(
        facade.get(),
        [weak, call = std::move(call)] {
            if (const std::shared_ptr<Chats> facade = weak.lock()) {
                // The locked pointer keeps the facade alive for the length of this call; the raw
                // pointer must not be stored beyond it.
                call(facade.get());
            }
        },
        objectName().toStdString());
    return true;
}

// The operation is passed in as text because the log line would otherwise carry nothing to tell
// which request failed.
void ChatService::critical(const char* operation, const char* text) const {
    qCCritical(lcChatService).noquote() << objectName() << operation << text;
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void ChatService::start() {
    // The three result types are arguments of the queued connections below. Qt has to copy such
    // arguments into an event, for which their types must be known to it.
    qRegisterMetaType<CoreApi::NewChatResult>("CoreApi::NewChatResult");
    qRegisterMetaType<CoreApi::DeleteChatResult>("CoreApi::DeleteChatResult");
    qRegisterMetaType<CoreApi::CloseChatResult>("CoreApi::CloseChatResult");
    // Both emit on the GUI thread: direct calls.
    if (IContainerFileService* files =
            Client::self_ ? Client::self_->containerFileService() : nullptr) {
        using Files = IContainerFileService;
        // The unique flag, here and below, makes a repeated start() harmless: a second identical
        // connection is not made, so a slot does not run twice for one signal. It works because
        // the slots are member functions; a lambda could not be compared.
        connect(files, &Files::exportStarted, this, &ChatService::onContainerFileExportStarted,
                Qt::UniqueConnection);
        connect(files, &Files::exportProgressValueChanged, this,
                &ChatService::onContainerFileExportProgressValueChanged, Qt::UniqueConnection);
        connect(files, &Files::exportCanceled, this, &ChatService::onContainerFileExportCanceled,
                Qt::UniqueConnection);
        connect(files, &Files::exportFinished, this, &ChatService::onContainerFileExportFinished,
                Qt::UniqueConnection);
        connect(files, &Files::exportError, this, &ChatService::onContainerFileExportError,
                Qt::UniqueConnection);
    }
    // Queued, unlike the file and audio connections, so that the slots run in this object's thread
    // whichever thread the facade emits from. With no facade at this moment these signals stay
    // unconnected until start() is called again.
    if (const std::shared_ptr<Chats> facade = chats()) {
        // The facade reports a group's or channel's creation as the V3 result only.
        connect(facade.get(), &Chats::callbackCreateGroupChatV3Result, this,
                &ChatService::onCreateGroupChatResult,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(facade.get(), &Chats::callbackDeleteChatResult, this,
                &ChatService::onDeleteChatResult,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        connect(facade.get(), &Chats::callbackDeleteAndCloseChatResult, this,
                &ChatService::onDeleteAndCloseChatResult,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    }
    if (auto* audio = Registry::objectAs<IAudioDeviceRepository>()) {
        using Audio = IAudioDeviceRepository;
        connect(audio, &Audio::playStarted, this, &ChatService::onVoicePlaybackStarted,
                Qt::UniqueConnection);
        connect(audio, &Audio::playStopped, this, &ChatService::onVoicePlaybackStopped,
                Qt::UniqueConnection);
        connect(audio, &Audio::playPaused, this, &ChatService::onVoicePlaybackPaused,
                Qt::UniqueConnection);
        connect(audio, &Audio::playResumed, this, &ChatService::onVoicePlaybackResumed,
                Qt::UniqueConnection);
        connect(audio, &Audio::playProgressChanged, this,
                &ChatService::onVoicePlaybackProgressChanged, Qt::UniqueConnection);
    }
}

// The connections are left in place; their unique flag lets start() be called again after this.
void ChatService::stop() {}

// ---- Sending -----------------------------------------------------------------------------------

void ChatService::trimMessage(QString* text, QByteArray* entities) {
    // Cuts white space at both ends and cuts the entities by the same window, because they are
    // positions in the text. For "  hi " leading is 2, trailing 1 and length 5 - 2 - 1 = 2, so
    // characters 2 and 3 remain.
    int leading = 0;
    while (leading < text->size() && text->at(leading).isSpace()) {
        ++leading;
    }
    // Nothing but white space, or nothing at all: both outputs become empty. Past this point at
    // least one other character exists, which is what stops the unbounded loop below.
    if (leading == text->size()) {
        *text = QString();
        entities->clear();
        return;
    }
    int trailing = 0;
    while (text->at(text->size() - 1 - trailing).isSpace()) {
        ++trailing;
    }
    // With nothing to cut, the entities are left byte for byte as they came.
    if (leading == 0 && trailing == 0) {
        return;
    }
    const int length = text->size() - leading - trailing;
    *text = text->mid(leading, length);
    *entities = TextEntity::slice(*entities, leading, length);
}

void ChatService::requestSendChatMessage(qint64 chatId, QString text, QByteArray textEntities,
                                         QByteArray /*callbackData*/, qint64 replyMessageId) {
    trimMessage(&text, &textEntities);
    // Checked after trimming, so a message of spaces alone is not sent, and no alert is shown for
    // it.
    if (text.isEmpty()) {
        return;
    }
    // Holds the trimmed text and the entities the editor gave, not the ones found later on the
    // posted side, so a restored draft is what the user wrote.
    Draft sent;
    sent.text = text;
    sent.textEntities = textEntities;
    sent.replyId = replyMessageId;
    // Bound to this service: the editor is cleared by now, so a refused text is put back.
    const CoreApi::ChatSendMessageResultDelegate answer(
        this, [this, chatId, sent](CoreApi::SendMessageResult result, qint64 /*messageId*/) {
            onSendChatMessageResult(chatId, sent, result);
        });
    // The entities are completed inside the posted call, as finding them needs the facade too.
    onChatsThread([chatId, text, textEntities, replyMessageId, answer](Chats* chats) {
        CoreApi::SendOptions options;
        options.textEntities = chats->findTextEntitiesV2(text, textEntities);
        options.replyToMessageId = replyMessageId;
        options.linkPreview = true;
        chats->sendChatMessageV3(chatId, text, options, answer);
    });
}

// Does nothing on success. On a refusal it looks the chat up, merges the refused text with the
// present draft, stores the result and alerts the user.
void ChatService::onSendChatMessageResult(qint64 chatId, const Draft& sent,
                                          CoreApi::SendMessageResult result) {
    // The session-log command is taken by the core in place of a text, and answers as refused.
    if (result == CoreApi::SendMessageResult::Ok || sent.text == QLatin1String("/sendLogs")) {
        return;
    }
    qCWarning(lcChatService).noquote() << objectName() << "requestSendChatMessage"
                                       << "The message was refused, result" << int(result);
    auto* repository = Registry::objectAs<ChatRepository>();
    // A chat the core does not know has no draft to hold the text.
    const bool known = result != CoreApi::SendMessageResult::InvalidChatId;
    const QSharedPointer<Chat> chat =
        repository && known ? repository->getChatById(chatId) : nullptr;
    if (chat) {
        Draft restored = sent;
        if (result == CoreApi::SendMessageResult::InvalidReplyToMessageId) {
            // The core refused the replied-to message itself, so keeping its id would get the
            // restored text refused again.
            restored.replyId = 0;
        }
        // Whatever was typed since stays behind the refused text, with its reply or edit.
        const Draft typed = chat->getDraft();
        // An edit under way counts even if its text is empty, because replacing the draft with the
        // refused message would lose which message was being edited.
        if (!typed.text.isEmpty() || typed.editId != 0) {
            QList<TextEntity> entities = TextEntity::listFromJson(sent.textEntities);
            // Typed text moves behind the refused text and one line break. With "hello" sent,
            // shift is 5 + 1 = 6: an entity at 0 to 4 in the typed "bold" moves to 6 to 10 in
            // "hello\nbold". The refused text's own entities start at 0 and need no shift.
            const int shift = sent.text.size() + 1;
            for (TextEntity entity : TextEntity::listFromJson(typed.textEntities)) {
                entity.begin += shift;
                entity.end += shift;
                entities.append(entity);
            }
            // Starting from the typed draft keeps its reply and edit ids; the reply id of the
            // refused message is given up in this case.
            restored = typed;
            restored.text = sent.text + QLatin1Char('\n') + typed.text;
            restored.textEntities = TextEntity::listToJson(entities, TextEntity::Compact);
        }
        repository->requestUpdateDraftStruct(chatId, restored);
        emit chatDraftRestored(chatId);
    }
    // Shown for a refusal even when no chat could take the text back.
    showAlert(tr("Failed to send message"));
}

void ChatService::requestSendChatMessageWithFile(qint64 chatId, QString fileName,
                                                 QString messageText, qint64 replyMessageId) {
    onChatsThread([chatId, fileName, messageText, replyMessageId](Chats* chats) {
        // A reply is addressed by the message it answers, and the chat id is not passed on. Zero
        // stands for no reply.
        if (replyMessageId != 0) {
            chats->replyWithChatMessageWithFile(replyMessageId, fileName, messageText);
        } else {
            chats->sendChatMessageWithFile(chatId, fileName, messageText);
        }
    });
}

void ChatService::requestSendChatMessageWithImage(qint64 chatId, QString imageKey,
                                                  QString messageText, qint64 replyMessageId) {
    // Tested before the image is taken from the repository: otherwise its registration would be
    // used up for a message that cannot be sent.
    if (!chats()) {
        return;
    }
    auto* files = Registry::objectAs<IFileRepository>();
    if (!files) {
        return;
    }
    // Copied out before the key is unregistered, since the posted call needs the file name and the
    // sizes later. The key is spent from here on, also when the descriptor turns out to be empty.
    const ImageDescriptor descriptor = files->getImageDescriptor(imageKey);
    files->unregisterImageDescriptor(imageKey);
    if (descriptor.fileName.isEmpty()) {
        // An image message without its file would reach the peer as a broken message.
        qCWarning(lcChatService).noquote() << objectName() << "requestSendChatMessageWithImage"
                                           << "No image is registered under the key";
        return;
    }
    onChatsThread([chatId, descriptor, messageText, replyMessageId](Chats* chats) {
        // One call serves plain messages and replies alike: a reply id of 0 is passed through as
        // it is, unlike in the file variant.
        chats->sendChatImageMessageV3(chatId, descriptor.fileName, messageText, replyMessageId,
                                      descriptor.resizes);
    });
}

void ChatService::requestSendVoiceChatMessage(qint64 chatId, QString fileName,
                                              QString messageText) {
    // A plain trim is enough here, as no entities come with the text that would have to move
    // along.
    onChatsThread([chatId, fileName, text = messageText.trimmed()](Chats* chats) {
        chats->sendChatVoiceMessage(chatId, fileName, text);
    });
}

void ChatService::requestEditChatMessage(QString text, QByteArray textEntities, qint64 messageId) {
    if (messageId == 0) {
        return;
    }
    // Trimmed as a send is, so the entities keep covering their characters.
    trimMessage(&text, &textEntities);
    // An edit that leaves no text is dropped, so the message keeps its old content; removing a
    // message goes through requestRemoveChatMessages.
    if (text.isEmpty()) {
        return;
    }
    onChatsThread([messageId, text, textEntities](Chats* chats) {
        chats->editMessageV2(messageId, text, textEntities);
    });
}

void ChatService::requestForwardMessages(qint64 chatId, QList<qint64> messageIds,
                                         ForwardMessagesDelegate delegate) {
    // Bad arguments are logged and refused before anything is queued; the delegate is not called
    // in these cases.
    if (chatId == 0) {
        critical("requestForwardMessages", kInvalidChatId);
        return;
    }
    if (messageIds.isEmpty()) {
        critical("requestForwardMessages", kEmptyMessageIds);
        return;
    }
    const bool queued = onChatsThread([chatId, messageIds, delegate](Chats* chats) {
        // The whole batch goes to a single chat, given as a list of one.
        const QList<CoreApi::MessageForwardResult> results =
            chats->forwardMessages(messageIds, {chatId});
        // Needed before first() below, which must not be called on an empty list.
        if (results.isEmpty()) {
            return;
        }
        // One answer for the batch: a message that did not go is told even when the first did.
        const auto failed =
            std::find_if(results.cbegin(), results.cend(), [](CoreApi::MessageForwardResult r) {
                return r != CoreApi::MessageForwardResult::Forwarded;
            });
        // The first result that is not Forwarded speaks for the batch: with the second of three
        // messages refused, the caller gets the second result. If all went, the first result,
        // Forwarded, is reported.
        delegate.callOnce(failed != results.cend() ? *failed : results.first());
    });
    if (!queued) {
        critical("requestForwardMessages", kNoChatManager);
    }
}

void ChatService::requestShareContact(qint64 chatId, qint64 contactId) {
    if (chatId == 0) {
        critical("requestShareContact", kInvalidChatId);
        return;
    }
    if (contactId == 0) {
        critical("requestShareContact", kInvalidContactId);
        return;
    }
    const bool queued = onChatsThread(
        [chatId, contactId](Chats* chats) { chats->sendChatContactMessage(chatId, contactId); });
    // The ids were valid, so the only reason left for a call not being queued is the absent
    // facade.
    if (!queued) {
        critical("requestShareContact", kNoChatManager);
    }
}

// ---- Messages and chats ------------------------------------------------------------------------

void ChatService::requestRemoveChatMessages(quint64 chatId, QList<qint64> messageIds,
                                            RemoveChatMessagesDelegate delegate) {
    onChatsThread([chatId, messageIds, delegate](Chats* chats) {
        // The interface gives the chat id unsigned while the facade takes it signed, hence the
        // cast. The delegate is handed to the facade instead of being called here, as the outcome
        // is not known when this call returns.
        chats->removeChatMessages(qint64(chatId), messageIds, delegate);
    });
}

void ChatService::requestSetMessageReadStatus(qint64 messageId) {
    // The flag is fixed to true: this request can mark a message as read but not as unread.
    onChatsThread([messageId](Chats* chats) { chats->setMessageReadStatus(messageId, true); });
}

void ChatService::requestClearChatUnreadMessageCount(qint64 chatId) {
    onChatsThread([chatId](Chats* chats) { chats->clearChatUnreadMessageCount(chatId); });
}

void ChatService::setChatDraft(qint64 chatId, const Draft& draft) {
    // The draft goes through the repository and not through onChatsThread, so the facade's
    // presence has to be tested separately.
    if (!chats()) {
        return;
    }
    if (auto* repository = Registry::objectAs<ChatRepository>()) {
        repository->requestUpdateDraftStruct(chatId, draft);
    }
}

void ChatService::requestSuggestedMentions(qint64 chatId, QString partOfName,
                                           SuggestedMentionsDelegate delegate) {
    onChatsThread([chatId, partOfName, delegate](Chats* chats) {
        // The facade returns the contacts directly, so the delegate is answered inside the posted
        // call.
        delegate.callOnce(chats->getChatSuggestedContacts(chatId, partOfName));
    });
}

void ChatService::requestCaptchaData(qint64 /*messageId*/, CaptchaDataDelegate /*delegate*/) {
    // Only logs; the delegate is left unanswered, so a caller must not wait for it.
    qCWarning(lcChatService).noquote()
        << "virtual void ChatService::requestCaptchaData(qint64, "
           "IChatService::CaptchaDataDelegate)"
        << "Should not be called (not applicable for this service implementation)";
}

void ChatService::requestShareHelperConstants(ShareHelperConstantsDelegate delegate) {
    onChatsThread([delegate](Chats* chats) {
        delegate.callOnce(chats->getSendChatAttachSizeMax(),
                          short(chats->getSendChatAttachCountMax()));
    });
}

// ---- Link previews -----------------------------------------------------------------------------

void ChatService::resolveTextPreviewUrl(qint64 chatId, qint64 messageId,
                                        ResolvedUrlDelegate delegate) {
    // The chat id is required but not used further: the facade finds the link by the message id
    // alone.
    if (chatId == 0) {
        critical("resolveTextPreviewUrl", kInvalidChatId);
        return;
    }
    if (messageId == 0) {
        critical("resolveTextPreviewUrl", kInvalidMessageId);
        return;
    }
    // Bound to this service, so an answer after the service is gone is dropped.
    const CoreApi::IVForMessageResultDelegate inner(
        this, [this, messageId, delegate](CoreApi::IVForMessageResult result,
                                          const CoreApi::IVUrlInfo& urlInfo) {
            onTextPreviewResolved_core(messageId, delegate, result, urlInfo);
        });
    // The inner delegate takes the core's answer first, so that the address can be corrected
    // before the caller's delegate sees it.
    const bool queued = onChatsThread(
        [messageId, inner](Chats* chats) { chats->requestIVForMessage(messageId, inner); });
    if (!queued) {
        qCWarning(lcChatService).noquote() << objectName() << "resolveTextPreviewUrl"
                                           << "No chat manager";
    }
}

void ChatService::onTextPreviewResolved_core(qint64 messageId, ResolvedUrlDelegate delegate,
                                             CoreApi::IVForMessageResult result,
                                             const CoreApi::IVUrlInfo& urlInfo) {
    // Stays at its defaults when the result is not 0. The caller is answered all the same, so it
    // can tell that no preview came.
    ResolvedUrlInfo resolved;
    if (int(result) == 0) {
        resolved = ChatRepository::toResolvedUrlInfo(urlInfo);
    }
    // A plain link may come back as the page's normalized address, without its scheme, which
    // would be taken for a local file and not opened: the card's own web address is the page.
    if (resolved.type == kResolvedPlainLink &&
        QUrl(resolved.url, QUrl::TolerantMode).scheme().isEmpty()) {
        resolved.url = urlInfo.originalUrl;
    }
    // The caller's delegate runs from the event loop of this object's thread, after this handler
    // has returned. The call is dropped if the service is destroyed before then.
    QMetaObject::invokeMethod(
        this, [messageId, delegate, resolved] { delegate.callOnce(messageId, resolved); },
        Qt::QueuedConnection);
}

// ---- Voice messages ----------------------------------------------------------------------------

void ChatService::requestVoiceMessageDurationAndLevels(QString fileName,
                                                       VoiceDurationAndLevelsDelegate delegate) {
    // Without a files manager there is nothing to measure, so nothing is queued and the delegate
    // is not called.
    if (!Client::self_ || !Client::self_->getFilesManager()) {
        return;
    }
    // Weak for the same reason as in onChatsThread: the manager may be gone before the posted
    // function has its turn.
    const std::weak_ptr<CoreApi::FilesGeneratedInterface> weakFiles =
        Client::self_->getFilesManager();
    // The facade argument is unused. The queue serves to take the reading of the audio file off
    // the calling thread.
    onChatsThread([weakFiles, fileName, delegate](Chats*) {
        const std::shared_ptr<CoreApi::FilesGeneratedInterface> files = weakFiles.lock();
        if (!files) {
            return;
        }
        const std::shared_ptr<CoreApi::FileGeneratedInterface> file = files->getFile(fileName);
        if (!file) {
            // A file that cannot be found is answered with a duration of 0 and no levels, so the
            // caller is not left waiting; a vanished files manager, above, gives no answer.
            delegate.callOnce(0, QByteArray());
            return;
        }
        delegate.callOnce(CoreApi::AudioUtils::getDuration(file),
                          CoreApi::AudioUtils::getAudioLevels(file));
    });
}
