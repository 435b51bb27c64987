#pragma once

#include <QSharedPointer>
#include <functional>
#include <memory>

#include "core/controllers/audiorecorderandplayergeneratedinterface.h"
#include "services/ichatservice.h"

// The chat service over the core's chats facade, taken from Client::self_ at each call: checks
// run on the GUI thread, the facade's operations on its own thread, and answers return through
// the caller's delegate. Without a running core a request is dropped unanswered. Keeps no state.
class ChatService : public IChatService {
    Q_OBJECT
public:
    explicit ChatService(QObject* parent = nullptr);
    ~ChatService() override;

    // Cuts the white space at both ends of text and moves the entities along with it; a text of
    // white space only becomes a null string without entities.
    static void trimMessage(QString* text, QByteArray* entities);

public slots:
    void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) override;
    void requestChatLastMessageOrCreationDateTime(qint64 chatId,
                                                  ChatDateTimeDelegate delegate) override;
    void requestChatLastMessageOrCreationDateTime(QSet<qint64> chatIds,
                                                  ChatDateTimesDelegate delegate) override;
    void requestOpenSingleChat(qint64 contactId, OpenChatDelegate delegate) override;
    void requestCreateGroupChat(NewChatDescriptor descriptor, ChatIdDelegate delegate) override;
    void requestCreateChannel(NewChatDescriptor descriptor, ChatIdDelegate delegate) override;
    void requestDeleteChat(qint64 chatId) override;
    void requestJoinChatByMessageId(qint64 chatId, qint64 messageId,
                                    ChatIdDelegate delegate) override;
    void requestJoinChatByUrl(QString normalizedUrl, QString referrerUrl,
                              ChatIdDelegate delegate) override;
    void requestJoinByChatId(qint64 chatId) override;
    void requestClearChatUnreadMessageCount(qint64 chatId) override;
    void requestClearChatMessages(qint64 chatId) override;
    void requestRemoveChatMessages(quint64 chatId, QList<qint64> messageIds,
                                   RemoveChatMessagesDelegate delegate) override;
    void setChatDraft(qint64 chatId, const Draft& draft) override;
    void setChatMuted(qint64 chatId, bool muted) override;
    void resolveTextPreviewUrl(qint64 chatId, qint64 messageId,
                               ResolvedUrlDelegate delegate) override;
    void requestSuggestedMentions(qint64 chatId, QString partOfName,
                                  SuggestedMentionsDelegate delegate) override;
    void requestCaptchaData(qint64 messageId, CaptchaDataDelegate delegate) override;
    void requestSetMessageReadStatus(qint64 messageId) override;
    void requestShareContact(qint64 chatId, qint64 contactId) override;
    void requestForwardMessages(qint64 chatId, QList<qint64> messageIds,
                                ForwardMessagesDelegate delegate) override;
    void requestSendChatMessage(qint64 chatId, QString text, QByteArray textEntities,
                                QByteArray callbackData, qint64 replyMessageId) override;
    void requestSendChatMessageWithFile(qint64 chatId, QString fileName, QString messageText,
                                        qint64 replyMessageId) override;
    void requestSendChatMessageWithImage(qint64 chatId, QString imageKey, QString messageText,
                                         qint64 replyMessageId) override;
    void requestSendVoiceChatMessage(qint64 chatId, QString fileName, QString messageText) override;
    void requestEditChatMessage(QString text, QByteArray textEntities, qint64 messageId) override;
    void requestVoiceMessageDurationAndLevels(QString fileName,
                                              VoiceDurationAndLevelsDelegate delegate) override;
    void requestStartContentDownloading(qint64 messageId, int resizeIndex) override;
    void requestStopContentDownloading(qint64 messageId) override;
    void requestStartContentUploading(qint64 messageId) override;
    void requestStopContentUploading(qint64 messageId) override;
    void requestShareHelperConstants(ShareHelperConstantsDelegate delegate) override;
    void setAttachmentMessageContentProgress(qint64 messageId, double progress) override;
    void setAttachmentMessageContentState(qint64 messageId,
                                          MessageEntry::ContentState state) override;
    void setVoiceMessageProgress(qint64 messageId, float progress) override;
    void setVoiceMessageState(qint64 messageId, VoiceMessageEntry::State state) override;

    void start() override;
    void stop() override;

    // The core's outcome of a creation or deletion; a failure becomes an alert. Queued from the
    // facade by start().
    void onCreateGroupChatResult(qlonglong chatId, CoreApi::NewChatResult result);
    void onDeleteChatResult(qlonglong chatId, CoreApi::DeleteChatResult result);
    // The facade answers requestDeleteChat as a delete-and-close: a failure of a deletion asked
    // here is alerted as one.
    void onDeleteAndCloseChatResult(qlonglong chatId, CoreApi::CloseChatResult result);

    // The container file service's exports of attachments, mirrored into their entries.
    void onContainerFileExportStarted(qint64 messageId, qint64 chatId);
    void onContainerFileExportProgressValueChanged(qint64 messageId, qint64 chatId,
                                                   double progressValue);
    void onContainerFileExportCanceled(qint64 messageId, qint64 chatId);
    void onContainerFileExportFinished(qint64 messageId, qint64 chatId, QString systemFilePath);
    void onContainerFileExportError(qint64 messageId, qint64 chatId);
    // The audio device repository's playback of voice messages, mirrored into their entries.
    void onVoicePlaybackStarted(qint64 chatId, qint64 messageId, QString fileName,
                                CoreApi::AudioRecorderAndPlayerResult result);
    void onVoicePlaybackResumed(qint64 chatId, qint64 messageId, QString fileName,
                                CoreApi::AudioRecorderAndPlayerResult result);
    void onVoicePlaybackPaused(qint64 chatId, qint64 messageId, QString fileName,
                               CoreApi::AudioRecorderAndPlayerResult result);
    void onVoicePlaybackStopped(qint64 chatId, qint64 messageId, QString fileName,
                                CoreApi::AudioRecorderAndPlayerResult result);
    void onVoicePlaybackProgressChanged(qint64 chatId, qint64 messageId, QString fileName,
                                        float progress);

private:
    // GUI thread: the core's answer to a preview request, turned into the caller's.
    void onTextPreviewResolved_core(qint64 messageId, ResolvedUrlDelegate delegate,
                                    CoreApi::IVForMessageResult result,
                                    const CoreApi::IVUrlInfo& urlInfo);
    using Chats = CoreApi::ChatsGeneratedInterface;

    static std::shared_ptr<Chats> chats();
    // Runs call with the facade, taken afresh, on the facade's thread; nothing when there is no
    // facade now or when it is gone by then. False when nothing was queued.
    bool onChatsThread(std::function<void(Chats*)> call) const;
    // The same with the facade taken afresh from the composition root when call runs: gone runs
    // in its place when the core has stopped by then.
    bool onChatsThreadOr(std::function<void(Chats*)> call, std::function<void()> gone) const;
    // Posts the creation the descriptor asks for with one of the two operations.
    using CreateOperation = qlonglong (Chats::*)(const QList<qint64>&, const QString&,
                                                 const QByteArray&, const QByteArray&);
    bool create(CreateOperation operation, const NewChatDescriptor& descriptor,
                ChatIdDelegate delegate) const;
    // Finds (and with join, joins) the comments chat of a URL; the delegate gets its id.
    bool requestChatByParentUrl(const QString& normalizedUrl, const QString& referrerUrl, bool join,
                                ChatIdDelegate delegate);
    void showAlert(const QString& text) const;
    // GUI thread: a text the core did not take goes back into the chat's draft.
    void onSendChatMessageResult(qint64 chatId, const Draft& sent,
                                 CoreApi::SendMessageResult result);
    // Runs operation on the facade's thread when the core reports the message's content in the
    // state expected just before it.
    void transferIn(CoreApi::MessageContentState expected, qint64 messageId,
                    void (Chats::*operation)(qint64)) const;
    // The cached entry of the message when it is of kind Entry; null otherwise, and with the
    // critical line of operation when there is no message repository.
    template <typename Entry>
    QSharedPointer<Entry> cachedEntry(const char* operation, qint64 messageId) const;
    void announceChanged(qint64 messageId) const;

    void critical(const char* operation, const char* text) const;

    // The chats whose deletion this service asked for and whose answer has not come.
    QSet<qint64> deleting_;
};
