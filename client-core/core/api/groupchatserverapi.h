#pragma once

#include <QHash>
#include <QPair>
#include <QSet>
#include <memory>

#include "core/api/groupchatserverapiinterface.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localcachedrequestsstorageinterface.h"

class CoreThread;

// Carries the chats model's chat requests to the front-end connection and translates their
// results. Accepting invitations, muting, group info, deleting and screenshot notices are kept
// in the cached-requests storage until answered and sent again each time the session comes
// online. Lives on CoreExecutionThread with the chats model and the storage.
class GroupChatServerAPI : public GroupChatServerApiInterface {
    Q_OBJECT
public:
    GroupChatServerAPI(std::shared_ptr<CoreThread> thread,
                       std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                       std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage);
    ~GroupChatServerAPI() override;

public slots:
    void requestCreateGroupChatV4(
        quint64 opaque, const QString& name, const QByteArray& bigAvatar,
        const QByteArray& smallAvatar,
        const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
        qint64 chatPropertiesBits, const QString& creatorDescription) const override;
    void requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& url,
                                         const QString& referrer, qint64 chatPropertiesBits,
                                         bool join) const override;
    void requestCreateOrJoinNewSingleChat(qint64 localChatId, const QByteArray& otherLoginHash,
                                          qint64 chatPropertiesBits) override;
    void requestGetGroupChatInfoV4(qint64 serverGroupId, qint64 opaque) const override;
    void requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 serverGroupId,
                                             quint64 knownHashOfMembers,
                                             quint64 knownHashOfSmallAvatar,
                                             quint64 knownHashOfChatName) const override;
    void requestGetLinkedChatInfoByUrl(const QString& url, quint64 opaque) const override;
    void requestGetChatCommentsInfoByUrl(const QString& url, quint64 opaque) const override;
    void requestGetGroupChatBigAvatarV2(qint64 serverGroupId, qint64 opaque) const override;
    void requestUpdateChatName(qint64 serverGroupId, qint64 localChatId,
                               const QString& name) const override;
    void requestUpdateChatAvatarV2(qint64 serverGroupId, qint64 localChatId,
                                   const QByteArray& bigAvatar,
                                   const QByteArray& smallAvatar) const override;
    void requestAddMemberToChatV2(qint64 serverGroupId, qint64 localChatId,
                                  const QByteArray& memberHash,
                                  const QByteArray& memberDescription) const override;
    void requestAddMembersToChat(
        qint64 serverGroupId, quint64 opaque,
        const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription) const override;
    void requestRemoveMemberFromChat(qint64 serverGroupId, qint64 localChatId,
                                     const QByteArray& memberHash) const override;
    void requestRemoveMembersFromChat(qint64 serverGroupId, quint64 opaque,
                                      const QList<QByteArray>& memberHashes) const override;
    void requestSetGroupChatAdmin(qint64 serverGroupId, qint64 localChatId,
                                  const QByteArray& memberHash, bool set) override;
    void requestCloseGroupChat(qint64 serverGroupId, qint64 localChatId) const override;
    void requestLeaveGroupChat(qint64 serverGroupId, qint64 localChatId) const override;
    void requestAcceptGroupChatInvite(qint64 serverGroupId, qint64) override;
    void requestSetGroupChatMute(qint64 serverGroupId, qint64, bool mute) override;
    void requestGetGroupChatsList() override;
    void sendGroupChatActivityStatus(qint64 serverGroupId, const QList<QByteArray>& receiverHashes,
                                     CoreApi::ChatActivity activity) const override;
    void sendPendingGroupChatInfoRequests(const QList<qint64>& knownServerChatIds) override;
    void scheduleGroupChatInfoRequests(const QList<qint64>& serverGroupIds) override;
    bool isLogged() override;
    void removeGroupchatInfoRequestByCachedId(qint64 cachedId) override;
    void sendChatScreenshotTaken(const ChatScreenShotInfo& info) override;
    quint64 getUniqueOpaque() override;
    void requestJoinUrl(quint64 opaque, qint64 serverChatId) override;
    void requestJoinToChat(quint64 opaque, qint64 serverChatId, qint64 key,
                           const QString& referrer, bool temporary) override;
    void requestGetModifiedChatsInfoV3(const QDateTime& since) override;
    void requestWhichUrl(quint64 opaque, const QByteArray& url) override;
    void requestDeleteChat(qint64 serverGroupId, qint64 localChatId) override;
    void requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) override;

protected:
    bool doInitialize() override;

private slots:
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onCallbackNewSingleChatResult(quint64 opaque, quint64 code, qint64 chatId,
                                       qint64 messageHorizon, QByteArray serviceMessageHorizon);
    void onCallbackCreateGroupChatV3Result(quint64 opaque, quint64 code, qint64 groupId);
    void onCallbackCloseGroupChatResult(quint64 opaque, qint64 code);
    void onCallbackUpdateGroupChatNameResult(quint64 opaque, quint64 code);
    void onCallbackUpdateGroupChatAvatarV2Result(quint64 opaque, quint64 code);
    void onCallbackAddNewGroupChatUserResult(quint64 opaque, quint64 code);
    void onCallbackDeleteGroupChatUserResult(quint64 opaque, quint64 code);
    void onCallbackGetUserGroupChatsResult(quint64 opaque, quint64 code, QList<quint64> chatIds);
    void onCallbackGetGroupChatV4Result(quint64 opaque, quint64 code, qint64 groupId,
                                        GetGroupChatResultParamsV4 params);
    void onCallbackCheckAndGetChatInfoIfChangedResult(
        quint64 opaque, quint64 code, uchar fieldPresence,
        CheckAndGetChatInfoIfChangedResultParams params);
    void onCallbackGetLinkedChatInfoByUrlResult(quint64 opaque, quint64 code, qint64 groupId,
                                                ChatInfoParams params);
    void onCallbackGetChatCommentsInfoResult(quint64 opaque, quint64 code, qint64 groupId,
                                             ChatCommentsInfoParams params);
    void onCallbackGetGroupChatAvatarV2Result(quint64 opaque, quint64 code, qint64 groupId,
                                              QByteArray avatar);
    void onCallbackUnsubscribeGroupChatResult(quint64 opaque, qint64 code);
    void onCallbackAcceptGroupChatInviteResult(quint64 opaque, qint64 code, qint64 serverGroupId);
    void onCallbackSetGroupChatMuteResult(quint64 opaque, qint64 code);
    void onCallbackSetGroupChatAdminResult(quint64 opaque, qint64 code);
    void onCallbackUpdateGroupChatMembersResult(quint64 opaque, qint64 code);
    void onCallbackGroupChatActivityStatusChanged(QByteArray loginHash, qint64 serverGroupId,
                                                  quint16 status);
    void onCallbackScreenshotTakenResult(quint64 opaque, quint64 code);
    void onCallbackJoinUrlResult(quint64 opaque, quint64 code, qint64 chatServerId,
                                 QByteArray url);
    void onCallbackJoinToChatResult(quint64 opaque, quint64 code);
    void onCallbackGetOrCreateChatByUrlResult(quint64 opaque, quint64 code, qint64 groupId);
    void onCallbackWhichUrlResult(quint64 opaque, quint64 code, int type, QByteArray url);
    void onCallbackDeleteChatResult(quint64 opaque, quint64 code);
    void onCallbackDeleteChatForAllResult(quint64 opaque, quint64 code);

private:
    using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;

    qint64 storeAcceptGroupChatInviteToCacheAndReturnId(qint64 serverGroupId);
    qint64 storeSetGroupChatMuteToCacheAndReturnId(qint64 serverGroupId, bool mute);
    QList<qint64> storeGetGroupInfoToCacheAndReturnId(const QList<qint64>& serverGroupIds);
    QList<QPair<qint64, qint64>> loadAcceptGroupChatInviteQueueFromCache();
    QList<QPair<qint64, qint64>> loadGetGroupInfoQueueFromCache();
    QList<CachedRequest> loadSetGroupChatMuteQueueFromCache();
    QList<CachedRequest> loadRows(Tag tag);
    void updateSheduledGroupChatsInfoRequests();
    void sendScheduledScreenshotRequests();
    void sendScheduledDeleteGroupChatRequests();
    void sendScheduledDeleteChatForAllRequests();
    void sendScheduledDeletes(Tag tag);
    // False when the row already went since the last login.
    bool markSentSinceLogin(qint64 rowId);
    void sendDelete(Tag tag, qint64 rowId, qint64 serverGroupId);
    void storeAndSendDelete(Tag tag, qint64 serverGroupId, qint64 localChatId);
    void handleDeleteResult(Tag tag, quint64 opaque, quint64 code);
    // A fresh opaque for a request about a local chat, filed under the chat's id.
    quint64 chatRequestOpaque(qint64 localChatId) const;
    // The local chat id filed under opaque (the opaque itself when none is).
    qint64 takeChatId(quint64 opaque, quint64 code);
    // A by-name call of a front-end slot, queued; logs when Qt did not take it.
    bool invokeByName(const char* slot, QGenericArgument a0, QGenericArgument a1 = {},
                      QGenericArgument a2 = {}, QGenericArgument a3 = {},
                      QGenericArgument a4 = {}, QGenericArgument a5 = {},
                      QGenericArgument a6 = {}) const;

    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage_;
    // Cached id to (cached id, server group id): group-info requests waiting to go out.
    QHash<quint64, QPair<qint64, qint64>> scheduledGroupInfoRequests_;
    // Opaque to (opaque, server group id): group-info requests sent and not answered. Changed by
    // the const group-info request.
    mutable QHash<quint64, QPair<qint64, qint64>> groupInfoRequestsInFlight_;
    // Cached id to local chat id of the delete and delete-for-all rows.
    QHash<quint64, quint64> pendingDeleteRequests_;
    // Stored rows (invites, mutes, screenshot notices, deletes) sent since the last login and
    // not answered yet: the login's replay, which can reach this thread after a request made
    // right after the login, leaves them alone.
    QSet<quint64> sentSinceLogin_;
    QHash<qint64, ChatScreenShotInfo> pendingScreenshotNotices_;
    // Opaque to local chat id of the rename, avatar, member, admin, close and leave requests
    // waiting for an answer. Filled by the const requests.
    mutable QHash<quint64, qint64> chatIdsByOpaque_;
    // Until the first scheduling, coming online also asks for the group chat list.
    bool requestGroupListOnline_ = true;
};
