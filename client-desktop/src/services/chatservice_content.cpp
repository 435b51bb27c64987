// The content transfers of the chat service (downloads, uploads and image copies of attachments)
// and the updates of cached message entries while an attachment is exported or a voice message
// plays.

#include <QLoggingCategory>
#include <QThread>

#include "client.h"
#include "entries/attachmentmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "entries/voicemessageentry.h"
#include "registry.h"
#include "services/chatservice.h"

Q_DECLARE_LOGGING_CATEGORY(lcChatService)

namespace {

const char kNoMessageRepository[] = "Message repository is not available!";

}  // namespace

// ---- Transfers ---------------------------------------------------------------------------------

void ChatService::transferIn(CoreApi::MessageContentState expected, qint64 messageId,
                             void (Chats::*operation)(qint64)) const {
    // The state is read where the operation runs, so nothing can change it in between.
    onChatsThread([expected, messageId, operation](Chats* chats) {
        // A failed query (non-zero result) is treated like a wrong state: the request is dropped
        // with no log line and no signal. This also makes a repeated request harmless. A second
        // stop that arrives after the content has left Downloading finds another state here and
        // does nothing.
        const CoreApi::MessageContentStateResult state = chats->getMessageContentState(messageId);
        if (state.result != 0 || state.value != expected) {
            return;
        }
        (chats->*operation)(messageId);
    });
}

// A negative resizeIndex asks for the attachment itself, and the state the core reports decides.
// Zero or more asks for one scaled copy of an image, and the cached entry's list of resizes
// decides. The second path reads the message repository before it posts anything, so it has to be
// called on the thread that owns the cache.
void ChatService::requestStartContentDownloading(qint64 messageId, int resizeIndex) {
    if (!chats()) {
        return;
    }
    if (resizeIndex < 0) {
        // A download the core gave up on may be asked for again, as an offered one.
        onChatsThread([messageId](Chats* chats) {
            using State = CoreApi::MessageContentState;
            const CoreApi::MessageContentStateResult state =
                chats->getMessageContentState(messageId);
            // transferIn accepts one expected state, so this check with its two accepted states is
            // written out here. In another state, such as Downloading, the request is ignored.
            if (state.result != 0 || (state.value != State::AvailableForDownload &&
                                      state.value != State::DownloadError)) {
                return;
            }
            chats->startContentDownloading(messageId);
        });
        // Ends the path for negative indexes. Without it a value such as -1 would reach
        // resizes.at() below, which requires an index inside the list.
        return;
    }
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        critical("requestStartContentDownloading", kNoMessageRepository);
        return;
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    // The type check is what makes the static_cast below valid. A message that is not cached, or
    // is not an image, has no list of resizes to look in.
    if (!entry || entry->type() != MessageEntry::Image) {
        return;
    }
    const QList<CoreApi::ResizeInfo>& resizes =
        static_cast<const ImageMessageEntry*>(entry.data())->resizes();
    // A copy that is there or on its way is not asked for again.
    if (resizeIndex >= resizes.size() ||
        resizes.at(resizeIndex).state != CoreApi::MessageResizeState::NotDownloaded) {
        // With three resizes, index 3 ends here on the size test before at() is evaluated, while
        // index 2 goes on only if that copy is still NotDownloaded.
        return;
    }
    // Converted to the type handed to the core, and captured by value together with the id,
    // because the lambda must not depend on this method's locals or on the cached entry.
    const auto index = static_cast<signed char>(resizeIndex);
    onChatsThread(
        [messageId, index](Chats* chats) { chats->startResizeDownloading(messageId, index); });
}

void ChatService::requestStopContentDownloading(qint64 messageId) {
    transferIn(CoreApi::MessageContentState::Downloading, messageId,
               &Chats::stopContentDownloading);
}

void ChatService::requestStartContentUploading(qint64 messageId) {
    transferIn(CoreApi::MessageContentState::AvailableForUpload, messageId,
               &Chats::startContentUploading);
}

void ChatService::requestStopContentUploading(qint64 messageId) {
    transferIn(CoreApi::MessageContentState::Uploading, messageId, &Chats::stopContentUploading);
}

// ---- Entry updates -----------------------------------------------------------------------------

template <typename Entry>
QSharedPointer<Entry> ChatService::cachedEntry(const char* operation, qint64 messageId) const {
    // The cache and its entries belong to the GUI thread.
    Q_ASSERT(QThread::currentThread() == thread());
    // The repository is looked up again for each update instead of being kept, so its absence
    // shows up as a logged error under the caller's operation name and a null entry.
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) {
        critical(operation, kNoMessageRepository);
        return {};
    }
    const QSharedPointer<MessageEntry> entry = messages->findMessage(messageId);
    if (!entry || !entry->hasAttachment()) {
        return {};
    }
    // The cast yields null when the cached entry is of another class, for example when a voice
    // update names a message that holds a picture. Callers therefore need just one null test for a
    // missing repository, an uncached message, one without an attachment and one of the wrong
    // kind. The pointer returned shares ownership with the cached entry, so changes made through
    // it are seen by the others who hold that entry.
    return entry.template dynamicCast<Entry>();
}

// Emits the repository's own signal on its behalf. The setters below call this after changing the
// entry, so a listener that reads the entry in its slot finds the new value.
void ChatService::announceChanged(qint64 messageId) const {
    if (auto* messages = Registry::objectAs<IMessageRepository>()) {
        emit messages->messageChanged(messageId);
    }
}

void ChatService::setAttachmentMessageContentProgress(qint64 messageId, double progress) {
    const auto entry =
        cachedEntry<AttachmentMessageEntry>("setAttachmentMessageContentProgress", messageId);
    if (!entry) {
        return;
    }
    // The value is passed on as received, without scaling or clamping, and is announced even when
    // it equals the previous one.
    entry->updateProgress(progress);
    announceChanged(messageId);
}

void ChatService::setAttachmentMessageContentState(qint64 messageId,
                                                   MessageEntry::ContentState state) {
    const auto entry =
        cachedEntry<AttachmentMessageEntry>("setAttachmentMessageContentState", messageId);
    // Announced only when updateState returns true. The voice setters below differ: they announce
    // after each call, whatever the update did.
    if (entry && entry->updateState(state)) {
        announceChanged(messageId);
    }
}

void ChatService::setVoiceMessageProgress(qint64 messageId, float progress) {
    const auto entry = cachedEntry<VoiceMessageEntry>("setVoiceMessageProgress", messageId);
    if (!entry) {
        return;
    }
    entry->setPlaybackProgress(progress);
    announceChanged(messageId);
}

void ChatService::setVoiceMessageState(qint64 messageId, VoiceMessageEntry::State state) {
    const auto entry = cachedEntry<VoiceMessageEntry>("setVoiceMessageState", messageId);
    if (!entry) {
        return;
    }
    entry->updateState(state);
    announceChanged(messageId);
}

// ---- Exports and playback ----------------------------------------------------------------------

void ChatService::onContainerFileExportStarted(qint64 messageId, qint64 /*chatId*/) {
    setAttachmentMessageContentState(messageId, MessageEntry::ContentExporting);
}

void ChatService::onContainerFileExportProgressValueChanged(qint64 messageId, qint64 /*chatId*/,
                                                            double progressValue) {
    setAttachmentMessageContentProgress(messageId, progressValue);
}

void ChatService::onContainerFileExportCanceled(qint64 messageId, qint64 /*chatId*/) {
    // Cancelling leads to the same state as finishing, so the message can be exported again; only
    // a failed export gets a state of its own.
    setAttachmentMessageContentState(messageId, MessageEntry::ContentAvailable);
}

void ChatService::onContainerFileExportFinished(qint64 messageId, qint64 /*chatId*/,
                                                QString /*systemFilePath*/) {
    setAttachmentMessageContentState(messageId, MessageEntry::ContentAvailable);
}

void ChatService::onContainerFileExportError(qint64 messageId, qint64 /*chatId*/) {
    setAttachmentMessageContentState(messageId, MessageEntry::ContentError);
}

namespace {

// The state reached counts only when the player reports Ok. A pause that fails gives Error, not
// Playing, although the sound may have been playing before.
VoiceMessageEntry::State playbackState(CoreApi::AudioRecorderAndPlayerResult result,
                                       VoiceMessageEntry::State reached) {
    return result == CoreApi::AudioRecorderAndPlayerResult::Ok ? reached
                                                               : VoiceMessageEntry::State::Error;
}

}  // namespace

// The voice slots take the chat id first and the message id second, the reverse of the export
// slots above. Both are qint64, so swapped arguments would compile and look up the wrong message
// without a warning.
void ChatService::onVoicePlaybackStarted(qint64 /*chatId*/, qint64 messageId, QString /*fileName*/,
                                         CoreApi::AudioRecorderAndPlayerResult result) {
    setVoiceMessageState(messageId, playbackState(result, VoiceMessageEntry::State::Playing));
}

void ChatService::onVoicePlaybackResumed(qint64 /*chatId*/, qint64 messageId, QString /*fileName*/,
                                         CoreApi::AudioRecorderAndPlayerResult result) {
    setVoiceMessageState(messageId, playbackState(result, VoiceMessageEntry::State::Playing));
}

void ChatService::onVoicePlaybackPaused(qint64 /*chatId*/, qint64 messageId, QString /*fileName*/,
                                        CoreApi::AudioRecorderAndPlayerResult result) {
    setVoiceMessageState(messageId, playbackState(result, VoiceMessageEntry::State::Paused));
}

void ChatService::onVoicePlaybackStopped(qint64 /*chatId*/, qint64 messageId, QString /*fileName*/,
                                         CoreApi::AudioRecorderAndPlayerResult result) {
    // Stopped goes through the same result check as the other transitions, so a stop that fails
    // also ends in Error.
    setVoiceMessageState(messageId, playbackState(result, VoiceMessageEntry::State::Stopped));
}

void ChatService::onVoicePlaybackProgressChanged(qint64 /*chatId*/, qint64 messageId,
                                                 QString /*fileName*/, float progress) {
    setVoiceMessageProgress(messageId, progress);
}
