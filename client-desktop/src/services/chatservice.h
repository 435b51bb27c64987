#pragma once

#include <functional>
#include <memory>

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
    void requestClearChatUnreadMessageCount(qint64 chatId) override;
    void requestRemoveChatMessages(quint64 chatId, QList<qint64> messageIds,
                                   RemoveChatMessagesDelegate delegate) override;
    void setChatDraft(qint64 chatId, const Draft& draft) override;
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
    void requestShareHelperConstants(ShareHelperConstantsDelegate delegate) override;

    void start() override;
    void stop() override;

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
    void critical(const char* operation, const char* text) const;
};
