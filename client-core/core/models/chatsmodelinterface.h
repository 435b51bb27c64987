#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "core/components/corecomponent.h"
#include "core/models/types/chat.h"
#include "core/models/types/message.h"
// Chat creation and opening.
#include "core/models/types/chatresults.h"
#include "core/utils/delegate.h"

namespace CoreApi {
class CoreStateGeneratedInterface;
}

// The chats as the chats facade, the call controller and the account import see them. Getters
// that fill an out-parameter answer 0 when found and 1 when there is no chat with that id (the
// out-parameter is then untouched). Lives on CoreExecutionThread.
class ChatsModelInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit ChatsModelInterface(bool dropQueuedCalls);
    ~ChatsModelInterface() override = default;

public slots:
    // Chat creation and opening.
    // The id of the single chat with the contact, made locally when missing; -1 when it could not
    // be stored. Also answered by callbackOpenSingleChatResult.
    virtual qint64 requestOpenSingleChat(qint64 contactId) = 0;
    // The single chat with the contact as the server knows it; the delegate gets the result and
    // the chat id.
    virtual void requestOpenSingleChatV2(
        qint64 contactId, Delegate<CoreApi::OpenSingleChatResult, qint64> delegate) = 0;
    // The local id reserved for the new chat (0 when none); answered by
    // callbackCreateGroupChatV3Result.
    virtual qint64 requestCreateGroupChatV4(const QList<CoreApi::ContactIdWithDescription>& members,
                                            const QString& name, const QByteArray& bigAvatar,
                                            const QByteArray& smallAvatar,
                                            const CoreApi::ChatTypeProperties& properties) = 0;

    virtual int getChatMembersList(qint64 chatId, QList<qint64>& members) = 0;
    // 3 when the chat is no single or private chat or its other member cannot be told.
    virtual int getSingleChatMemberId(qint64 chatId, qint64& contactId) = 0;
    virtual int getSingleChatId(qint64 contactId, qint64& chatId) = 0;
    // 2 when the contact is no member.
    virtual int getChatMemberRoleInChat(qint64 chatId, qint64 contactId,
                                        CoreApi::ChatMemberRole& role) = 0;
    virtual int getChatMemberInfo(qint64 chatId, qint64 contactId,
                                  CoreApi::ChatMemberInfo& info) = 0;
    virtual bool setChatMissedCalls(qint64 chatId, int count) = 0;
    virtual bool setChatSenderDisplayName(qint64 chatId, const QString& name) = 0;
    virtual bool setChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) = 0;
    virtual bool setChatMuted(qint64 chatId, bool muted) = 0;
    // Neither hidden nor temporary chats; no order.
    virtual void getChatsList(QList<qint64>& chats) = 0;
    // Chats with messages, newest first, then the others.
    virtual void getChatsListOrdered(QList<qint64>& chats) = 0;
    virtual int getChatName(qint64 chatId, QString& name) = 0;
    virtual int getChatAvatar(qint64 chatId, QByteArray& avatar) = 0;
    // Asks the server when the big avatar is not loaded yet and answers the small one.
    virtual int getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) = 0;
    virtual int getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) = 0;
    virtual int getChatDraftV2(qint64 chatId, CoreApi::ChatDraftV2& draft) = 0;
    virtual int getChatMuted(qint64 chatId, bool& muted) = 0;
    virtual int getChatIdOnServer(qint64 chatId, qint64& idOnServer) = 0;
    virtual int getChatId(qint64 idOnServer, qint64& chatId) = 0;
    // 1 while no id is reserved.
    virtual int getDeviceBotChatId(qint64& chatId) = 0;
    virtual int getChatUnreadMessageCount(qint64 chatId, int& count) = 0;
    // 0 for an unknown chat or none set (ChatInfoInterface::setChatUnreadCountedUpTo).
    virtual qint64 getChatUnreadCountedUpTo(qint64 chatId) = 0;
    virtual void setChatUnreadCountedUpTo(qint64 chatId, qint64 serverMessageId) = 0;
    virtual int getChatUnreadMentionCount(qint64 chatId, int& count) = 0;
    virtual int getChatMissedCallsCount(qint64 chatId, int& count) = 0;
    virtual int getChatType(qint64 chatId, CoreApi::ChatType& type,
                            CoreApi::ChatTypeProperties& properties) = 0;
    virtual int getChatCreationDate(qint64 chatId, QDateTime& date) = 0;
    virtual int getChatReferrer(qint64 chatId, QString& referrer) = 0;
    virtual int getChatTemporary(qint64 chatId, bool& temporary) = 0;
    virtual bool isChatExist(qint64 chatId) = 0;
    // Neither muted nor hidden chats.
    virtual int getTotalUnreadMessagesCount() = 0;
    virtual int getSmallAvatarSizeLimit() = 0;
    virtual int getBigAvatarSizeLimit() = 0;
    virtual void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) = 0;

    // Chat administration. Each answers once through its result signal (the list operations
    // through their delegate, and one member signal per member changed).
    virtual void requestDeleteChat(qint64 chatId) = 0;
    virtual void requestDeleteChatForAll(qint64 chatId) = 0;
    virtual void requestCloseChat(qint64 chatId) = 0;
    virtual void requestLeaveChat(qint64 chatId) = 0;
    virtual void requestUpdateChatName(qint64 chatId, const QString& name) = 0;
    virtual void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                           const QByteArray& groupChatSmallAvatar) = 0;
    virtual void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name,
                                                  const QByteArray& groupChatBigAvatar,
                                                  const QByteArray& groupChatSmallAvatar) = 0;
    virtual void requestAddMemberToChat(qint64 chatId,
                                        const CoreApi::ContactIdWithDescription& member) = 0;
    virtual void requestAddMembersToChatV3(qint64 chatId,
                                           const QList<CoreApi::ContactIdWithDescription>& members,
                                           Delegate<CoreApi::UpdateChatMembersResult> delegate) = 0;
    virtual void requestRemoveMemberFromChat(qint64 chatId, qint64 contactId) = 0;
    virtual void requestRemoveMembersFromChatV2(
        qint64 chatId, const QList<qint64>& contactIds,
        Delegate<CoreApi::UpdateChatMembersResult> delegate) = 0;
    virtual void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) = 0;
    virtual void requestChatJoinUrl(qint64 chatId) = 0;
    // Chat changes.
    // 1 when there is no such chat; else the call line's local id (0 when it was not stored)
    // and 0.
    virtual int sendChatCallService(qint64 chatId, const QString& data, bool flag,
                                    qint64& messageId) = 0;
    virtual int sendConferenceCallStarted(qint64 chatId, qint64& messageId) = 0;
    // Tells the members of a group chat what the user does there; other chats send nothing.
    // Always 0.
    virtual int sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity activity) = 0;
    // Answered by callbackChatScreenshotTakenResult once sent; nothing is sent for an unknown
    // chat or one whose screenshots stay silent.
    virtual void sendChatScreenshotTaken(qint64 chatId) = 0;
    // Chat info and members.
    // Asks the server what changed in the group or channel against the hashes held here.
    virtual void requestChatInfoUpdate(qint64 chatId) = 0;
    virtual void requestGetGroupChatsList() = 0;
    // Lets the queued info requests of groups not known here go out.
    virtual void onGroupsScheduled() = 0;
    // Joining chats. Each answers once through its result signal.
    // temporary: read the chat without joining it.
    virtual void requestJoinToChat(qint64 serverChatId, qint64 key, const QString& referrer,
                                   bool temporary) = 0;
    virtual void requestGetOrCreateChatByUrl(const QString& url, const QString& referrer,
                                             bool temporary) = 0;
    // Joins a chat opened for reading the way it was reached.
    virtual void requestJoinTemporaryChat(qint64 chatId) = 0;
    virtual void requestChatByUrl(const QString& url) = 0;
    virtual void requestChatCommentsInfoByUrl(const QString& url) = 0;
    // Paging: the unread counters the chats facade keeps (the chat-information operations).
    // mentions -1 leaves the mention state alone.
    virtual bool setChatUnreadMessages(qint64 chatId, int messages, int mentions,
                                       const QList<qint64>& mentionIds) = 0;
    // A counter below 0 counts as 0.
    virtual bool changeChatUnreadMessages(qint64 chatId, int deltaMessages, int deltaMentions) = 0;
    virtual bool addMentionedMessageToUnreadList(qint64 chatId, qint64 serverMessageId) = 0;
    virtual bool removeMentionedMessageFromUnreadList(qint64 chatId, qint64 serverMessageId) = 0;
    // End of paging.

signals:
    // Chat creation and opening.
    void callbackOpenSingleChatResult(qlonglong chatId, CoreApi::NewChatResult result);
    void callbackCreateGroupChatV3Result(qlonglong chatId, CoreApi::NewChatResult result);
    void callbackGroupChatAdded(qlonglong chatId);
    void callbackChatCreated(qlonglong chatId, QDateTime date);

    void callbackChatUnreadChanged(qint64 chatId);
    void callbackChatCallService(
        qint64 chatId, QString data, QDateTime date, CoreApi::MessageType type,
        std::function<void(std::function<void(qint64)>)> addMessageCallback);
    void callbackChatMuteChanged(qint64 chatId);
    void callbackChatDraftChanged(qint64 chatId, const CoreApi::ChatDraftV2& draft);
    // The chat left memory; its row is the caller's.
    void chatRemovedInternal(qint64 chatId, qint64 idOnServer);

    // Changes made elsewhere, as service messages and chat refreshes bring them. An initiator of
    // 0 and an invalid date mean the server, not a member; addFakeServiceMessage asks for a local
    // service line.
    void callbackGroupChatCreated(qint64 chatId, qint64 creatorId, QDateTime date);
    void callbackChatClosed(qint64 chatId, qint64 initiatorId, QDateTime date);
    void callbackKickedFromChat(qint64 chatId, qint64 initiatorId, QDateTime date);
    void callbackChatActivityStatusChanged(qint64 chatId, qint64 contactId,
                                           CoreApi::ChatActivity activity);
    void callbackSetChatAdmin(qint64 chatId, qint64 contactId, qint64 initiatorId,
                              CoreApi::ChatMemberRole role, QDateTime date);
    void callbackChatMembersUpdated(qint64 chatId);
    void callbackChatNameUpdated(qint64 chatId, qint64 initiatorId, QDateTime date);
    void callbackChatAvatarUpdated(qint64 chatId, qint64 initiatorId, QDateTime date);
    void callbackMemberToChatAdded(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                   QDateTime date, bool addFakeServiceMessage);
    void callbackMemberToChatAdded(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                   QDateTime date);
    void callbackMemberFromChatRemoved(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                       QDateTime date, bool addFakeServiceMessage);
    void callbackMemberFromChatRemoved(qint64 chatId, qint64 contactId, qint64 initiatorId,
                                       QDateTime date);
    void callbackMemberFromChatLeaved(qint64 chatId, qint64 contactId, QDateTime date);
    void callbackMemberJoined(qint64 chatId, qint64 contactId, QDateTime date);
    void callbackChatScreenshotTakenResult(qint64 chatId,
                                           CoreApi::ChatScreenshonTakenResult result);
    void callbackMyChatRoleChanged(qint64 chatId, CoreApi::ChatMemberRole role);
    void callbackChatDeletedOnOtherDevice(qint64 chatId);

    // Chat administration.
    void callbackChatClosedAndDeleted(qint64 chatId);
    void callbackLeaveChatResult(qint64 chatId, CoreApi::LeaveChatResult result);
    void callbackChatDeletedResult(qint64 chatId, CoreApi::DeleteChatResult result);
    void callbackChatDeletedForAllResult(qint64 chatId, CoreApi::DeleteChatResult result);
    void callbackChatClosedResult(qint64 chatId, CoreApi::CloseChatResult result);
    void callbackUpdateChatNameResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackUpdateChatNameAndAvatarV2Result(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackAddMemberToChatResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackRemoveMemberFromChatResult(qint64 chatId, CoreApi::UpdateChatResult result);
    void callbackSetChatAdminResult(qint64 chatId, CoreApi::SetAdminResult result);
    void callbackChatBigAvatarLoaded(qint64 chatId);
    void callbackJoinUrlResult(qint64 chatId, CoreApi::ChatJoinUrlResult result, QString url);

    // Joining chats.
    void callbackJoinToChatResult(qint64 chatId, CoreApi::GetChatResult result);
    void callbackCreateOrJoinNewGroupChatResult(qint64 chatId, CoreApi::GetChatResult result);
    void callbackJoinTemporaryChatResult(qint64 chatId, CoreApi::GetChatResult result);
    void callbackChatByUrlResult(qint64 chatId, CoreApi::ChatByUrlResult result);
    void callbackChatCommentsInfoByUrl(QString url, CoreApi::ChatCommentsInfoByUrlResult result,
                                       int commentsCount,
                                       QList<QPair<QByteArray, QByteArray>> lastCommentsVCards);
};
