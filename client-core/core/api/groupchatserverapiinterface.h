/*
 * Declares the abstract boundary between chat code and the server: pure virtual slots take
 * requests, and signals bring the outcomes back. Nothing here holds state, so a result is matched
 * to its request only through the ids in its signal. Some signals return a caller-chosen opaque
 * number, while others return just the local or the server chat id. Group-info fetching adds a
 * loop: the queue changes, callbackGroupsScheduled fires, and the receiver calls back with the
 * chats it already holds.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

#include "core/components/corecomponent.h"
#include "core/models/types/chatresults.h"
#include "core/models/types/ivurlinfo.h"
#include "core/network/chatcommentsinfoparams.h"
#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/getgroupchatresultparamsv4.h"

// A screenshot notice: whose chat, on the server and here, and who took it.
struct ChatScreenShotInfo {
    // The local id comes first here, whereas the request slots below take the server id before the
    // local one. Both are qint64, so a swapped brace initialisation compiles without a warning.
    qint64 localChatId = 0;
    qint64 serverGroupId = 0;
    QByteArray loginHash;
};
// Qt's metatype system has to know the struct by type before it can copy it into a queued call of
// sendChatScreenshotTaken.
Q_DECLARE_METATYPE(ChatScreenShotInfo)

// The chats model's way to the server for everything about chats. Every request returns at
// once; its result comes back as one of the signals, with the identifiers the caller gave.
// Lives on CoreExecutionThread.
class GroupChatServerApiInterface : public CoreComponent {
    Q_OBJECT
public:
    // Numbers are specific to each enum and must not be cast across: not found is 1 and access
    // denied 2 here, but in GetLinkedChatInfoByUrlResult access denied is 1 and not found 4.
    enum GroupChatInfoResult {
        GroupChatInfoOk = 0,
        GroupChatInfoNotFound = 1,
        GroupChatInfoAccessDenied = 2,
        GroupChatInfoFailed = 3,
    };
    Q_ENUM(GroupChatInfoResult)

    enum GetLinkedChatInfoByUrlResult {
        // Shared by two signals, the linked-chat result and the chat-comments result, so a new
        // value has to be handled by the listeners of both.
        LinkedChatInfoOk = 0,
        LinkedChatInfoAccessDenied = 1,
        LinkedChatInfoBadUrl = 2,
        LinkedChatInfoUnavailable = 3,
        LinkedChatInfoNotFound = 4,
        LinkedChatInfoFailed = 5,
    };
    Q_ENUM(GetLinkedChatInfoByUrlResult)

    enum JoinUrlResult {
        JoinUrlOk = 0,
        JoinUrlBadChat = 1,
        JoinUrlNotAllowed = 2,
        JoinUrlNotFound = 3,
        JoinUrlNetworkError = 4,
        JoinUrlFailed = 5,
    };
    Q_ENUM(JoinUrlResult)

    enum JoinToChatResult {
        JoinToChatOk = 0,
        JoinToChatBadKey = 1,
        JoinToChatNetworkError = 2,
        JoinToChatFailed = 3,
    };
    Q_ENUM(JoinToChatResult)

    enum CreateOrJoinNewGroupChatResult {
        // Same numbering as GetLinkedChatInfoByUrlResult from 0 to 5, yet a separate type; a
        // change in one does not carry over to the other.
        CreateOrJoinOk = 0,
        CreateOrJoinAccessDenied = 1,
        CreateOrJoinBadUrl = 2,
        CreateOrJoinUnavailable = 3,
        CreateOrJoinNotFound = 4,
        CreateOrJoinFailed = 5,
    };
    Q_ENUM(CreateOrJoinNewGroupChatResult)

    enum WhichUrlResult {
        WhichUrlOk = 0,
        // Codes 1 to 5 carry no meaning in their names, only their number; network error and
        // general failure follow as 6 and 7.
        WhichUrlCode1 = 1,
        WhichUrlCode2 = 2,
        WhichUrlCode3 = 3,
        WhichUrlCode4 = 4,
        WhichUrlCode5 = 5,
        WhichUrlNetworkError = 6,
        WhichUrlFailed = 7,
    };
    Q_ENUM(WhichUrlResult)

    explicit GroupChatServerApiInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~GroupChatServerApiInterface() override = default;

public slots:
    // Each pair holds the member's hash first and the description second. The big avatar precedes
    // the small one, and as both are QByteArray the compiler won't notice an exchange.
    virtual void requestCreateGroupChatV4(
        quint64 opaque, const QString& name, const QByteArray& bigAvatar,
        const QByteArray& smallAvatar,
        const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription,
        qint64 chatPropertiesBits, const QString& creatorDescription) const = 0;
    virtual void requestCreateOrJoinNewGroupChat(quint64 opaque, const QString& url,
                                                 const QString& referrer,
                                                 qint64 chatPropertiesBits, bool join) const = 0;
    // Identified by localChatId instead of an opaque number; callbackNewSingleChatResult returns
    // that id together with the server's.
    virtual void requestCreateOrJoinNewSingleChat(qint64 localChatId,
                                                  const QByteArray& otherLoginHash,
                                                  qint64 chatPropertiesBits) = 0;
    // The server id comes first and opaque second, the reverse of
    // requestCheckAndGetChatInfoIfChanged. Integer conversions let a mixed-up call compile.
    virtual void requestGetGroupChatInfoV4(qint64 serverGroupId, qint64 opaque) const = 0;
    // The three known hashes share one type, so their order matters: members, small avatar, chat
    // name.
    virtual void requestCheckAndGetChatInfoIfChanged(quint64 opaque, qint64 serverGroupId,
                                                     quint64 knownHashOfMembers,
                                                     quint64 knownHashOfSmallAvatar,
                                                     quint64 knownHashOfChatName) const = 0;
    // callbackGetLinkedChatInfoByUrlResult reports a server chat id but no opaque value, unlike
    // the comments request below, whose signal has opaqueData.
    virtual void requestGetLinkedChatInfoByUrl(const QString& url, quint64 opaque) const = 0;
    virtual void requestGetChatCommentsInfoByUrl(const QString& url, quint64 opaque) const = 0;
    virtual void requestGetGroupChatBigAvatarV2(qint64 serverGroupId, qint64 opaque) const = 0;
    // The result signal carries only localChatId. Two renames of one chat under way together give
    // results that can't be told apart.
    virtual void requestUpdateChatName(qint64 serverGroupId, qint64 localChatId,
                                       const QString& name) const = 0;
    virtual void requestUpdateChatAvatarV2(qint64 serverGroupId, qint64 localChatId,
                                           const QByteArray& bigAvatar,
                                           const QByteArray& smallAvatar) const = 0;
    virtual void requestAddMemberToChatV2(qint64 serverGroupId, qint64 localChatId,
                                          const QByteArray& memberHash,
                                          const QByteArray& memberDescription) const = 0;
    // Adding and removing several members both report through
    // callbackUpdateGroupChatMembersResult, which doesn't say which it was. An opaque value must
    // therefore be unique across the two kinds of request, not just within one.
    virtual void requestAddMembersToChat(
        qint64 serverGroupId, quint64 opaque,
        const QList<QPair<QByteArray, QByteArray>>& membersHashAndDescription) const = 0;
    virtual void requestRemoveMemberFromChat(qint64 serverGroupId, qint64 localChatId,
                                             const QByteArray& memberHash) const = 0;
    virtual void requestRemoveMembersFromChat(qint64 serverGroupId, quint64 opaque,
                                              const QList<QByteArray>& memberHashes) const = 0;
    // One slot covers both directions, chosen by set. callbackSetGroupChatAdminResult names
    // neither the member nor the direction, so a caller that needs them has to remember them per
    // localChatId.
    virtual void requestSetGroupChatAdmin(qint64 serverGroupId, qint64 localChatId,
                                          const QByteArray& memberHash, bool set) = 0;
    virtual void requestCloseGroupChat(qint64 serverGroupId, qint64 localChatId) const = 0;
    virtual void requestLeaveGroupChat(qint64 serverGroupId, qint64 localChatId) const = 0;
    // The second value is not used.
    virtual void requestAcceptGroupChatInvite(qint64 serverGroupId, qint64) = 0;
    virtual void requestSetGroupChatMute(qint64 serverGroupId, qint64, bool mute) = 0;
    virtual void requestGetGroupChatsList() = 0;
    virtual void sendGroupChatActivityStatus(qint64 serverGroupId,
                                             const QList<QByteArray>& receiverHashes,
                                             CoreApi::ChatActivity activity) const = 0;
    // Drops the scheduled group-info requests of the groups the caller holds and sends the first
    // of the others.
    virtual void sendPendingGroupChatInfoRequests(const QList<qint64>& knownServerChatIds) = 0;
    // Feeds the queue that sendPendingGroupChatInfoRequests works off. With 5, 7 and 9 queued in
    // that order and a caller that holds 5, that call drops 5 and requests 7, not 9.
    virtual void scheduleGroupChatInfoRequests(const QList<qint64>& serverGroupIds) = 0;
    // Online: the client state is 6.
    virtual bool isLogged() = 0;
    // Takes a cachedId, the id that the group-info and big-avatar result signals carry beside
    // localChatId; a server or local chat id is a different number.
    virtual void removeGroupchatInfoRequestByCachedId(qint64 cachedId) = 0;
    // The outcome, callbackChatScreenshotTakenResult, returns just the localChatId of info, so
    // that field has to be filled in even though the server has its own id.
    virtual void sendChatScreenshotTaken(const ChatScreenShotInfo& info) = 0;
    // Source of values for the opaque parameters. It is unsigned, while requestGetGroupChatInfoV4
    // and requestGetGroupChatBigAvatarV2 take a signed one, so compare both sides in the same
    // type.
    virtual quint64 getUniqueOpaque() = 0;
    // callbackJoinUrlResult answers with the server chat id and not with opaque; match the result
    // by chat.
    virtual void requestJoinUrl(quint64 opaque, qint64 serverChatId) = 0;
    virtual void requestJoinToChat(quint64 opaque, qint64 serverChatId, qint64 key,
                                   const QString& referrer, bool temporary) = 0;
    virtual void requestGetModifiedChatsInfoV3(const QDateTime& since) = 0;
    virtual void requestWhichUrl(quint64 opaque, const QByteArray& url) = 0;
    // Deleting a chat and deleting it for all share a result type but have separate signals, both
    // keyed by localChatId, so connecting one does not cover the other.
    virtual void requestDeleteChat(qint64 serverGroupId, qint64 localChatId) = 0;
    virtual void requestDeleteChatForAll(qint64 serverGroupId, qint64 localChatId) = 0;

signals:
    void callbackNewSingleChatResult(qint64 localChatId, qint64 serverChatId,
                                     CoreApi::NewChatResult result, qint64 messageHorizon,
                                     QByteArray serviceMessageHorizon);
    void callbackCreateGroupChatV3Result(qint64 localChatId, qint64 serverGroupId,
                                         CoreApi::NewChatResult result);
    // Arguments of the signals are passed by value; across threads Qt copies them into the queued
    // event, so their types must be known to the metatype system.
    void callbackGetGroupChatInfoV4Result(GroupChatInfoResult result, qint64 cachedId,
                                          qint64 localChatId, GetGroupChatResultParamsV4 params);
    // Read params together with fieldsPresence, which is delivered separately from the result
    // code.
    void callbackCheckAndGetChatInfoIfChangedResult(
        GroupChatInfoResult result, quint64 opaqueData, uchar fieldsPresence,
        CheckAndGetChatInfoIfChangedResultParams params);
    void callbackGetLinkedChatInfoByUrlResult(GetLinkedChatInfoByUrlResult result,
                                              qint64 serverChatId, ChatInfoParams params);
    void callbackGetChatCommentsInfoByUrlResult(GetLinkedChatInfoByUrlResult result,
                                                quint64 opaqueData, qint64 serverChatId,
                                                ChatCommentsInfoParams params);
    void callbackGetGroupBigAvatarV2Result(GroupChatInfoResult result, qint64 cachedId,
                                           qint64 localChatId, QByteArray groupChatBigAvatar);
    void callbackUpdateGroupChatNameResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackUpdateGroupChatAvatarV2Result(qint64 localChatId,
                                               CoreApi::UpdateChatResult result);
    void callbackAddNewGroupChatUserResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackDeleteGroupChatUserResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void callbackSetGroupChatAdminResult(qint64 localChatId, CoreApi::SetAdminResult result);
    void callbackUpdateGroupChatMembersResult(quint64 opaqueData,
                                              CoreApi::UpdateChatMembersResult result);
    void callbackCloseGroupChatResult(qint64 localChatId, CoreApi::CloseChatResult result);
    void callbackLeaveGroupChatResult(qint64 localChatId, CoreApi::LeaveChatResult result);
    // Not the outcome of a request: it has no result code or local id, and names the chat by its
    // server id and the user by loginHash.
    void callbackGroupChatActivityStatusNotify(qint64 serverGroupId, QByteArray loginHash,
                                               CoreApi::ChatActivity chatActivity);
    // The ids are quint64 here, but the scheduling slots take QList<qint64>. The two list types
    // don't convert into each other, so the ids must be copied one by one. The code is a raw
    // number, not one of the enums above.
    void callbackGetUserGroupChatsResult(QList<quint64> chatIds, quint64 resultCode);
    // Declared for the chats model; this side never emits it.
    void callbackRequestedGroupCreated(qint64 groupId, QByteArray creatorHash);
    // The group-info queue changed: the chats model answers with
    // sendPendingGroupChatInfoRequests.
    void callbackGroupsScheduled();
    void callbackChatScreenshotTakenResult(qint64 localChatId,
                                           CoreApi::ChatScreenshonTakenResult result);
    void callbackJoinUrlResult(qint64 chatServerId, JoinUrlResult result, QString url);
    void callbackJoinToChatResult(quint64 opaqueData, JoinToChatResult result);
    void callbackCreateOrJoinNewGroupChatResult(quint64 opaqueData,
                                                CreateOrJoinNewGroupChatResult result,
                                                qint64 groupId);
    void callbackWhichUrlResult(quint64 opaqueData, WhichUrlResult result,
                                CoreApi::IVUrlInfo info);
    void callbackDeleteChatResult(qint64 localChatId, CoreApi::DeleteChatResult result);
    void callbackDeleteChatForAllResult(qint64 localChatId, CoreApi::DeleteChatResult result);
};
