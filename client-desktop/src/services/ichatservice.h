#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/models/types/messageforwardresult.h"
#include "core/utils/delegate.h"
#include "entries/imagedata.h"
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

// The application's chat service as the rest of the application reaches it, through
// Client::chatService(). GUI thread; every answer comes through the caller's delegate.
class IChatService : public IClientService {
    Q_OBJECT
public:
    using IClientService::IClientService;
    ~IChatService() override = default;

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
    virtual void requestClearChatUnreadMessageCount(qint64 chatId) = 0;
    virtual void requestRemoveChatMessages(quint64 chatId, QList<qint64> messageIds,
                                           RemoveChatMessagesDelegate delegate) = 0;
    // Stores the chat's draft; the stored draft comes back as the chat repository's
    // chatDraftChanged.
    virtual void setChatDraft(qint64 chatId, const Draft& draft) = 0;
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
    virtual void requestShareHelperConstants(ShareHelperConstantsDelegate delegate) = 0;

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
};
