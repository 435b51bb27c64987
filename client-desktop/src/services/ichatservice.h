#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVector>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/messageforwardresult.h"
#include "core/utils/delegate.h"
#include "entries/imagedata.h"
#include "entries/messageentry.h"
#include "entries/voicemessageentry.h"
#include "repositories/draft.h"
#include "repositories/resolvedurlinfo.h"
#include "services/iclientservice.h"

// A hint the chat screen shows under its message editor, and whether it may send meanwhile.
class InputFeedback {
    Q_GADGET
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(FeedbackType type MEMBER type)
    Q_PROPERTY(bool enableSubmit MEMBER enableSubmit)
public:
    enum FeedbackType {
        None = 0,
        NormalMessage = 1,
        PositiveMessage = 2,
        NeutralMessage = 3,
        NegativeMessage = 4,
    };
    Q_ENUM(FeedbackType)

    QString text;
    FeedbackType type = None;
    bool enableSubmit = true;
};

Q_DECLARE_METATYPE(InputFeedback)

// A group or channel to create, as the new-chat dialog fills it.
struct NewChatDescriptor {
    QList<qint64> members;
    QString name;
    // Image bytes; either may be empty.
    QByteArray bigAvatar;
    QByteArray smallAvatar;
    bool encrypted = true;
};

Q_DECLARE_METATYPE(NewChatDescriptor)

// How opening the one-to-one chat with a contact ended; callers treat Opened as the only success.
enum class OpenChatResult : int {
    // The core answered a value it does not define.
    UnknownCoreResult = 0,
    Opened = 1,
    NoChatsFacade = 2,
    Failed = 3,
    ServerRefused = 4,
    StoreFailed = 5,
};

Q_DECLARE_METATYPE(OpenChatResult)

OpenChatResult toOpenChatResult(CoreApi::OpenSingleChatResult result);

// The application's chat service as the rest of the application reaches it, through
// Client::chatService(). GUI thread; every answer comes through the caller's delegate.
class IChatService : public IClientService {
    Q_OBJECT
public:
    using IClientService::IClientService;
    ~IChatService() override = default;

    using ChatAvatarDelegate = Delegate<qint64, QByteArray>;
    using ChatDateTimeDelegate = Delegate<qint64, QDateTime>;
    // One pair per chat asked for.
    using ChatDateTimes = QVector<QPair<QDateTime, qint64>>;
    using ChatDateTimesDelegate = Delegate<ChatDateTimes>;
    using OpenChatDelegate = Delegate<OpenChatResult, qint64>;
    using ChatIdDelegate = Delegate<qint64>;
    using RemoveChatMessagesDelegate = CoreApi::RemoveChatMessagesResultDelegate;
    using ResolvedUrlDelegate = Delegate<qint64, ResolvedUrlInfo>;
    using SuggestedMentionsDelegate = Delegate<CoreApi::Int64ListResult>;
    using CaptchaDataDelegate = Delegate<ImageData>;
    using ForwardMessagesDelegate = Delegate<CoreApi::MessageForwardResult>;
    // Duration in milliseconds and the level bytes.
    using VoiceDurationAndLevelsDelegate = Delegate<qint64, QByteArray>;
    // Largest attachment in bytes and most attachments at once.
    using ShareHelperConstantsDelegate = Delegate<qint64, short>;

public slots:
    // A size wider or higher than 128 pixels asks for the big avatar.
    virtual void requestChatAvatar(qint64 chatId, QSize size, ChatAvatarDelegate delegate) = 0;
    // The time of the chat's last message, or its creation time when it has none.
    virtual void requestChatLastMessageOrCreationDateTime(qint64 chatId,
                                                          ChatDateTimeDelegate delegate) = 0;
    virtual void requestChatLastMessageOrCreationDateTime(QSet<qint64> chatIds,
                                                          ChatDateTimesDelegate delegate) = 0;
    // Also emits callbackOpenSingleChatResult before the delegate answers.
    virtual void requestOpenSingleChat(qint64 contactId, OpenChatDelegate delegate) = 0;
    // The delegate gets the id of the chat being created; a refused creation is alerted.
    virtual void requestCreateGroupChat(NewChatDescriptor descriptor, ChatIdDelegate delegate) = 0;
    virtual void requestCreateChannel(NewChatDescriptor descriptor, ChatIdDelegate delegate) = 0;
    virtual void requestDeleteChat(qint64 chatId) = 0;
    // The comments chat of a message.
    virtual void requestJoinChatByMessageId(qint64 chatId, qint64 messageId,
                                            ChatIdDelegate delegate) = 0;
    virtual void requestJoinChatByUrl(QString normalizedUrl, QString referrerUrl,
                                      ChatIdDelegate delegate) = 0;
    // A join is announced as the chat repository's chatJoined.
    virtual void requestJoinByChatId(qint64 chatId) = 0;
    virtual void requestClearChatUnreadMessageCount(qint64 chatId) = 0;
    virtual void requestClearChatMessages(qint64 chatId) = 0;
    virtual void requestRemoveChatMessages(quint64 chatId, QList<qint64> messageIds,
                                           RemoveChatMessagesDelegate delegate) = 0;
    // Stores the chat's draft; the stored draft comes back as the chat repository's
    // chatDraftChanged.
    virtual void setChatDraft(qint64 chatId, const Draft& draft) = 0;
    virtual void setChatMuted(qint64 chatId, bool muted) = 0;
    virtual void resolveTextPreviewUrl(qint64 chatId, qint64 messageId,
                                       ResolvedUrlDelegate delegate) = 0;
    virtual void requestSuggestedMentions(qint64 chatId, QString partOfName,
                                          SuggestedMentionsDelegate delegate) = 0;
    virtual void requestCaptchaData(qint64 messageId, CaptchaDataDelegate delegate) = 0;
    virtual void requestSetMessageReadStatus(qint64 messageId) = 0;
    virtual void requestShareContact(qint64 chatId, qint64 contactId) = 0;
    virtual void requestForwardMessages(qint64 chatId, QList<qint64> messageIds,
                                        ForwardMessagesDelegate delegate) = 0;
    // The callback data is not sent.
    virtual void requestSendChatMessage(qint64 chatId, QString text, QByteArray textEntities,
                                        QByteArray callbackData, qint64 replyMessageId) = 0;
    virtual void requestSendChatMessageWithFile(qint64 chatId, QString fileName,
                                                QString messageText, qint64 replyMessageId) = 0;
    // imageKey: the key under which the image import registered its descriptor.
    virtual void requestSendChatMessageWithImage(qint64 chatId, QString imageKey,
                                                 QString messageText, qint64 replyMessageId) = 0;
    virtual void requestSendVoiceChatMessage(qint64 chatId, QString fileName,
                                             QString messageText) = 0;
    virtual void requestEditChatMessage(QString text, QByteArray textEntities,
                                        qint64 messageId) = 0;
    virtual void requestVoiceMessageDurationAndLevels(QString fileName,
                                                      VoiceDurationAndLevelsDelegate delegate) = 0;
    // A negative resize index asks for the whole attachment. The transfers answer nothing: their
    // progress reaches the message entries through the message repository.
    virtual void requestStartContentDownloading(qint64 messageId, int resizeIndex) = 0;
    virtual void requestStopContentDownloading(qint64 messageId) = 0;
    virtual void requestStartContentUploading(qint64 messageId) = 0;
    virtual void requestStopContentUploading(qint64 messageId) = 0;
    virtual void requestShareHelperConstants(ShareHelperConstantsDelegate delegate) = 0;
    // Updates of cached message entries, each announced as the message repository's
    // messageChanged; an entry that is not cached is left alone.
    virtual void setAttachmentMessageContentProgress(qint64 /*messageId*/, double /*progress*/) {}
    virtual void setAttachmentMessageContentState(qint64 /*messageId*/,
                                                  MessageEntry::ContentState /*state*/) {}
    virtual void setVoiceMessageProgress(qint64 /*messageId*/, float /*progress*/) {}
    virtual void setVoiceMessageState(qint64 /*messageId*/, VoiceMessageEntry::State /*state*/) {}

signals:
    void callbackMessageDeliveryStatusChanged(qlonglong messageId,
                                              CoreApi::MessageDeliveryStatusResult result);
    void callbackTotalUnreadMessagesCountChanged(int count);
    void callbackOpenSingleChatResult(qlonglong chatId);
    void callbackCreateGroupChatResult(qlonglong chatId, CoreApi::NewChatResult result);
    void callbackUpdateChatName(qlonglong chatId);
    void callbackUpdateChatAvatar(qlonglong chatId);
    void callbackUpdateChatUnread(qlonglong chatId);
    void callbackChatMuteChanged(qlonglong chatId);
    void callbackMessageAdded(qlonglong chatId, qlonglong messageId);
    void inputFeedbackReceived(qlonglong chatId, InputFeedback feedback);
    // A text the core refused is back in the chat's draft.
    void chatDraftRestored(qlonglong chatId);
};
