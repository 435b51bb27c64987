#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

#include "core/components/corecomponent.h"
#include "core/models/types/chat.h"
#include "core/models/types/message.h"
#include "core/network/chatinfoparams.h"

// The chat changes that the messages model decodes from service messages, as signals for the
// chats model. Most carry onSuccess, which the chats model calls once it has applied the change;
// it may keep it while it fetches the chat or a member, and may drop it. All hashes are
// credential hashes; idOnServer and chatServerId are server chat ids. Lives on
// CoreExecutionThread; the chats model connects with the default connection type.
class ChatsServiceMessagesInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ChatsServiceMessagesInterface(bool dropQueuedCalls)
        : CoreComponent(dropQueuedCalls) {}
    ~ChatsServiceMessagesInterface() override = default;

    // What the chats model asks of the messages side.
    // Tells the user's other devices that the group chat was muted or unmuted.
    virtual void sendGroupChatMuted(qint64 chatIdOnServer, bool muted) = 0;
    // A call line, stored and sent to the chat; the new local id, 0 on failure.
    virtual qint64 sendVoiceCallService(qint64 chatId, QString text, bool flag) = 0;
    virtual qint64 sendConferenceCallStarted(qint64 chatId) = 0;
    // The chats model knows the group now (or knows it never will, created false): what waited
    // for it is processed.
    virtual void groupChatCreated(qint64 chatIdOnServer, bool created) = 0;

signals:
    void callbackCreated(qint64 idOnServer, QByteArray creatorHash,
                         QList<QPair<QByteArray, QByteArray>> members, QString chatName,
                         QByteArray chatAvatar, QDateTime date, qint64 properties,
                         QByteArray parentUrl, QByteArray referrer,
                         std::function<void()> onSuccess);
    void callbackCreatedV2(qint64 idOnServer, QByteArray creatorHash, ChatInfoParams params,
                           std::function<void()> onSuccess);
    void callbackUserAdded(qint64 idOnServer, QByteArray initiatorHash, QByteArray addedHash,
                           QString addedDescription, QDateTime date,
                           std::function<void()> onSuccess, bool forceContact);
    void callbackScreenshotTaken(qint64 groupId, QByteArray screenshotTakerLoginHash,
                                 QByteArray singleChatMateLoginHash, QDateTime date);
    void callbackUserRemoved(qint64 idOnServer, QByteArray initiatorHash, QByteArray removedHash,
                             QDateTime date);
    void callbackLeaved(qint64 idOnServer, QByteArray leavedHash, QDateTime date);
    void callbackNameChanged(qint64 idOnServer, QByteArray initiatorHash, QString name,
                             QDateTime date);
    void callbackAvatarChanged(qint64 idOnServer, QByteArray initiatorHash, QByteArray avatar,
                               QDateTime date);
    void callbackSetRights(qint64 idOnServer, QByteArray initiatorHash, QByteArray memberHash,
                           CoreApi::ChatMemberRole role, QDateTime date,
                           std::function<void()> onSuccess,
                           QList<QPair<QByteArray, quint8>> membersNotAdminWithRole);
    void callbackYouAdded(qint64 idOnServer, QByteArray addedHash, ChatInfoParams params,
                          std::function<void()> onSuccess);
    void callbackExcluded(qint64 idOnServer, QByteArray initiatorHash, QDateTime date);
    void callbackUserJoined(qint64 idOnServer, QByteArray initiatorHash, QDateTime date);
    void callbackClosed(qint64 idOnServer, QByteArray initiatorHash, QDateTime date);
    // addMessageCallback adds the local call message and hands its id to the function it gets.
    void callbackVoiceCallService(
        qint64 chatId, QString data, QDateTime dateTime, CoreApi::MessageType type,
        std::function<void(std::function<void(qint64)>)> addMessageCallback);
    // chatId is the local id.
    void callbackGroupChatMuteChanged(qint64 chatId, bool muted);
    // A message of a group that is not known here; it is kept until the chat exists.
    void callbackMessageFromUnknownGroupChat(qint64 idOnServer);
    // senderHash: who sent the edit notice, as the server says; only their messages change.
    void callbackMessageEditedRawData(qint64 chatIdOnServer, QByteArray messageData,
                                      QByteArray senderHash);
    void callbackGroupChatDeletedByServiceMessage(qint64 chatServerId);
    void callbackGroupChatDeletedByAdminServiceMessage(qint64 chatServerId);
    void callbackSingleChatMessagesDeletedByServiceMessage(QByteArray contactHash);
    void callbackUserJoinedMessengerServiceMessageRecieved(QByteArray joinedUserLoginHash,
                                                           std::function<void()> onSuccess);
    void callbackNewDeviceAuthorized(QByteArray botsLoginHash, std::function<void()> onSuccess);
};
