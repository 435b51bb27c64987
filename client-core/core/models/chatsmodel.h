#pragma once

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <functional>
#include <memory>

#include "core/models/chatinfointerface.h"
#include "core/models/chatsmodelinterface.h"
// Chat changes.
#include "core/api/types/chatfirstmessagesinfo.h"
#include "core/models/types/chatactivity.h"
// Chat info and members.
#include <QSet>

#include "core/api/groupchatserverapiinterface.h"
#include "core/network/chatinfoparams.h"
#include "core/network/checkandgetchatinfoifchangedresultparams.h"
#include "core/network/getgroupchatresultparamsv4.h"
#include "core/storages/chatslocalstorageinterface.h"
#include "core/utils/optional.h"
// Joining chats.
#include <QStringList>

#include "core/models/types/ivurlinfo.h"
#include "core/network/chatcommentsinfoparams.h"

class ChatsLocalStorageInterface;
class ChatsServiceMessagesInterface;
class ContactIdHashConverterInterface;
class CoreThread;
class GroupChatServerApiInterface;
class LocalSettingsStorageInterface;
class QLoggingCategory;
class QTimer;
class ServiceInfoApiInterface;

namespace CoreApi {
class StateDispatcherInterface;
}

const QLoggingCategory& lcChatsModel();

// Every chat known on this device: one shared record per chat, indexed by local id, by server
// id and, for single and private chats, by the other member's contact id and credential hash.
// Every change goes to the chats storage before or while memory changes. Runs on
// CoreExecutionThread.
class ChatsModel : public ChatsModelInterface, public ChatInfoInterface {
    Q_OBJECT
public:
    using ChatPtr = std::shared_ptr<_Chat>;

    static constexpr const char* kSpecialChatIdsSection = "specialChatIdsSection";
    static constexpr const char* kDeviceBotChatIdKey = "deviceBotChatId";
    // The hidden local chat of messages that name no group; kept under server id 0 only.
    static constexpr const char* kSystemChatName = "%system%";
    static constexpr int kSmallAvatarSizeLimit = 58100;
    static constexpr int kBigAvatarSizeLimit = 1024 * 1024 + 500;

    ChatsModel(const std::shared_ptr<CoreThread>& thread,
               const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
               const std::shared_ptr<GroupChatServerApiInterface>& groupChatServerApi,
               const std::shared_ptr<ChatsServiceMessagesInterface>& serviceMessages,
               const std::shared_ptr<ChatsLocalStorageInterface>& chatsStorage,
               const std::shared_ptr<ContactIdHashConverterInterface>& converter,
               const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage,
               const std::shared_ptr<ServiceInfoApiInterface>& serviceInfoApi);
    ~ChatsModel() override;

    // Trims, then drops the control characters left inside.
    static QString clearChatName(const QString& name);

    ChatPtr getChatById(qint64 chatId) const;
    ChatPtr getChatByIdOnServer(qint64 idOnServer) const;
    ChatPtr getSingleChatByContactId(qint64 contactId) const;
    void appendChat(const ChatPtr& chat);
    // Memory only; the caller deletes the row.
    void removeChat(qint64 chatId);

    // ChatsModelInterface
    int getChatMembersList(qint64 chatId, QList<qint64>& members) override;
    int getSingleChatMemberId(qint64 chatId, qint64& contactId) override;
    int getSingleChatId(qint64 contactId, qint64& chatId) override;
    int getChatMemberRoleInChat(qint64 chatId, qint64 contactId,
                                CoreApi::ChatMemberRole& role) override;
    int getChatMemberInfo(qint64 chatId, qint64 contactId, CoreApi::ChatMemberInfo& info) override;
    bool setChatMissedCalls(qint64 chatId, int count) override;
    bool setChatSenderDisplayName(qint64 chatId, const QString& name) override;
    bool setChatDraftV2(qint64 chatId, const CoreApi::ChatDraftV2& draft) override;
    bool setChatMuted(qint64 chatId, bool muted) override;
    void getChatsList(QList<qint64>& chats) override;
    void getChatsListOrdered(QList<qint64>& chats) override;
    int getChatName(qint64 chatId, QString& name) override;
    int getChatAvatar(qint64 chatId, QByteArray& avatar) override;
    int getChatBigAvatarV2(qint64 chatId, QByteArray& avatar) override;
    int getChatSmallAvatarV2(qint64 chatId, QByteArray& avatar) override;
    int getChatDraftV2(qint64 chatId, CoreApi::ChatDraftV2& draft) override;
    int getChatMuted(qint64 chatId, bool& muted) override;
    int getChatIdOnServer(qint64 chatId, qint64& idOnServer) override;
    int getChatId(qint64 idOnServer, qint64& chatId) override;
    int getDeviceBotChatId(qint64& chatId) override;
    int getChatUnreadMessageCount(qint64 chatId, int& count) override;
    qint64 getChatUnreadCountedUpTo(qint64 chatId) override;
    int getChatUnreadMentionCount(qint64 chatId, int& count) override;
    int getChatMissedCallsCount(qint64 chatId, int& count) override;
    int getChatType(qint64 chatId, CoreApi::ChatType& type,
                    CoreApi::ChatTypeProperties& properties) override;
    int getChatCreationDate(qint64 chatId, QDateTime& date) override;
    int getChatReferrer(qint64 chatId, QString& referrer) override;
    int getChatTemporary(qint64 chatId, bool& temporary) override;
    bool isChatExist(qint64 chatId) override;
    int getTotalUnreadMessagesCount() override;
    int getSmallAvatarSizeLimit() override;
    int getBigAvatarSizeLimit() override;
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> state) override;

    // ChatInfoInterface
    bool isChatPrivate(qint64 chatId) override;
    bool isChatSingle(qint64 chatId) override;
    bool isChatHidden(qint64 chatId) override;
    bool isChatUnencrypted(qint64 chatId) override;
    bool isUnencryptedChannelFreeToJoin(qint64 chatId) override;
    bool isChatLocal(qint64 chatId) override;
    bool isExcludedFromChat(qint64 chatId) override;
    qint64 getGroupChatId(qint64 chatIdOnServer) override;
    qint64 getChatIdOnServer(qint64 chatId) override;
    qint64 getSingleChatId(const QByteArray& hash, bool& created) override;
    qint64 getSingleChatIdIfExists(const QByteArray& hash) override;
    bool isDeviceBot(const QByteArray& hash) override;
    QList<QByteArray> getMembersHashes(qint64 chatId) override;
    QString getSenderDisplayName(qint64 chatId) override;
    QString getChatName(qint64 chatId) override;
    QList<QPair<quint32, QByteArray>> getKnownCertificates(qint64 chatId) override;
    void updateKnownCertificates(qint64 chatId,
                                 const QList<QPair<quint32, QByteArray>>& certificates) override;
    void setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) override;
    void setChatsModifiedTimestampsBackTo(const QDateTime& time) override;
    void setChatFirstMessages(const ChatFirstMessagesInfoInt& info) override;
    ChatFirstMessagesInfoInt getChatFirstMessages(qint64 chatId) override;
    void setChatLastServiceMessageId(qint64 chatId, const QString& serviceMessageId) override;
    QString getChatLastServiceMessageId(qint64 chatId) override;
    QDateTime getMaxChatsModifiedTimestamp() override;
    bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) override;
    qint64 getChatLastReadMessage(qint64 chatId) override;
    bool setChatUnreadMessages(qint64 chatId, int messages, int mentions,
                               const QList<qint64>& mentionIds) override;
    bool changeChatUnreadMessages(qint64 chatId, int deltaMessages, int deltaMentions) override;
    void setChatUnreadCountedUpTo(qint64 chatId, qint64 serverMessageId) override;
    bool changeChatUnreadMentions(qint64 chatId, int delta) override;
    qint64 getChatFirstUnreadMentionServerMessageId(qint64 chatId) override;
    bool addMentionedMessageToUnreadList(qint64 chatId, qint64 serverMessageId) override;
    bool removeMentionedMessageFromUnreadList(qint64 chatId, qint64 serverMessageId) override;
    // Receiving.
    bool updateChatIdOnServer(qint64 chatId, qint64 chatIdOnServer) override;

    // Chat creation and opening.
    qint64 requestOpenSingleChat(qint64 contactId) override;
    void requestOpenSingleChatV2(qint64 contactId,
                                 Delegate<CoreApi::OpenSingleChatResult, qint64> delegate) override;
    qint64 requestCreateGroupChatV4(const QList<CoreApi::ContactIdWithDescription>& members,
                                    const QString& name, const QByteArray& bigAvatar,
                                    const QByteArray& smallAvatar,
                                    const CoreApi::ChatTypeProperties& properties) override;
    void sendChatCreatedToAnalytics(qint64 chatId);
    // A group request of this model waits for the server.
    bool isFetchingGroupData() const;

    // Chat administration.
    void requestDeleteChat(qint64 chatId) override;
    void requestDeleteChatForAll(qint64 chatId) override;
    void requestCloseChat(qint64 chatId) override;
    void requestLeaveChat(qint64 chatId) override;
    void requestUpdateChatName(qint64 chatId, const QString& name) override;
    void requestUpdateChatAvatarV2(qint64 chatId, const QByteArray& groupChatBigAvatar,
                                   const QByteArray& groupChatSmallAvatar) override;
    void requestUpdateChatNameAndAvatarV2(qint64 chatId, const QString& name,
                                          const QByteArray& groupChatBigAvatar,
                                          const QByteArray& groupChatSmallAvatar) override;
    void requestAddMemberToChat(qint64 chatId,
                                const CoreApi::ContactIdWithDescription& member) override;
    void requestAddMembersToChatV3(qint64 chatId,
                                   const QList<CoreApi::ContactIdWithDescription>& members,
                                   Delegate<CoreApi::UpdateChatMembersResult> delegate) override;
    void requestRemoveMemberFromChat(qint64 chatId, qint64 contactId) override;
    void requestRemoveMembersFromChatV2(
        qint64 chatId, const QList<qint64>& contactIds,
        Delegate<CoreApi::UpdateChatMembersResult> delegate) override;
    void requestSetChatAdmin(qint64 chatId, qint64 contactId, bool set) override;
    void requestChatJoinUrl(qint64 chatId) override;
    // A member add or remove out at the server, by its opaque.
    struct ChatMembersRequestItem {
        qint64 chatId = 0;
        // Empty for the one-member requests, which answer through the member signals.
        Delegate<CoreApi::UpdateChatMembersResult> delegate;
        QList<CoreApi::ContactIdWithDescription> membersToAdd;
        QList<qint64> membersToRemove;
    };
    // Chat changes.
    int sendChatCallService(qint64 chatId, const QString& data, bool flag,
                            qint64& messageId) override;
    int sendConferenceCallStarted(qint64 chatId, qint64& messageId) override;
    int sendChatActivityStatus(qint64 chatId, CoreApi::ChatActivity activity) override;
    void sendChatScreenshotTaken(qint64 chatId) override;
    // Contact loads that fail while logged in are retried this many times, then given up.
    static constexpr int kMaxContactLoadRetries = 3;
    // Chat info and members.
    void requestChatInfoUpdate(qint64 chatId) override;
    void requestGetGroupChatsList() override;
    // Fills the chat's members and appends one row per member for the caller to store.
    void processChatMembers(const ChatPtr& chat, const QList<GroupChatMemberInfo>& members,
                            QList<ChatsLocalStorageInterface::MemberInfo>& rows);
    // Runs callback once every member contact is known; dropped when the chat's contacts are
    // loading already.
    void loadContactsThanCallback(qint64 cachedId, qint64 idOnServer,
                                  const QList<GroupChatMemberInfo>& members,
                                  std::function<void()> callback);
    void createChatV4(qint64 idOnServer, const GetGroupChatResultParamsV4& params);
    void createChatV5(qint64 idOnServer, const ChatInfoParams& params);
    void loadContactsAndCreateChat(qint64 cachedId, qint64 idOnServer,
                                   const ChatInfoParams& params);

    // Joining chats.
    static constexpr const char* kSettingsAutoJoinChannelsSection = "autoJoinChannelsProcessed";
    // How long a confirmed join waits for its chat to arrive.
    static constexpr int kJoinWaitMs = 20000;
    // The property word of a chat made for a URL.
    static constexpr qint64 kChatByUrlProperties = 0x7D;
    struct ChatWaitingForJoinInfo {
        qint64 serverChatId = 0;
        // Empty until the server confirmed.
        std::shared_ptr<QTimer> timer;
        qint64 key = 0;
        QString referrer;
        // Empty unless the join comes from the subscription list.
        QString subscriptionUrl;
    };
    struct ChatWaitingForCreateOrJoin {
        qint64 serverChatId = 0;
        std::shared_ptr<QTimer> timer;
        QString url;
        QString referrer;
    };
    void requestJoinToChat(qint64 serverChatId, qint64 key, const QString& referrer,
                           bool temporary) override;
    void requestJoinToChatInternal(qint64 serverChatId, qint64 key, const QString& referrer,
                                   bool temporary, const QString& subscriptionUrl);
    void requestGetOrCreateChatByUrl(const QString& url, const QString& referrer,
                                     bool temporary) override;
    void requestJoinTemporaryChat(qint64 chatId) override;
    void requestChatByUrl(const QString& url) override;
    void requestChatCommentsInfoByUrl(const QString& url) override;
    // Completes the joins and URL requests waiting for the chat; chat is empty when it could not
    // be created.
    void checkWaitingForChat(const ChatPtr& chat, qint64 serverChatId);
    void doProcessAutoJoinChannelsList();

public slots:
    void onCallbackCreateGroupChatV3Result(qlonglong localChatId, qlonglong serverGroupId,
                                           CoreApi::NewChatResult result);

    // Chat administration. The server API's results (the join link and big avatar results as
    // the int of its own enumerations).
    void onCallbackUpdateGroupChatNameResult(qint64 localChatId, CoreApi::UpdateChatResult result);
    void onCallbackUpdateGroupChatAvatarV2Result(qint64 localChatId,
                                                 CoreApi::UpdateChatResult result);
    void onCallbackSetChatAdminResult(qint64 localChatId, CoreApi::SetAdminResult result);
    void onCallbackAddNewGroupChatUserResult(qint64 opaque, CoreApi::UpdateChatResult result);
    void onCallbackDeleteGroupChatUserResult(qint64 opaque, CoreApi::UpdateChatResult result);
    void onCallbackUpdateGroupChatMembersResult(quint64 opaque,
                                                CoreApi::UpdateChatMembersResult result);
    void onCallbackCloseGroupChatResult(qint64 localChatId, CoreApi::CloseChatResult result);
    void onCallbackLeaveGroupChatResult(qint64 localChatId, CoreApi::LeaveChatResult result);
    void onCallbackJoinUrlResult(qint64 serverChatId, int result, const QString& url);
    void onCallbackGetGroupChatBigAvatarV2Result(int result, qint64 localChatId,
                                                 qint64 serverChatId,
                                                 const QByteArray& groupChatBigAvatar);
    // Changes that service messages bring.
    void onCallbackGroupChatMuteChanged(qint64 chatId, bool muted);
    void onCallbackClosedAndDeleted(qint64 idOnServer);
    // Chat info and members.
    void onGroupsScheduled() override;
    // Joining chats.
    void onCallbackJoinToChatResult(quint64 opaque,
                                    GroupChatServerApiInterface::JoinToChatResult result);
    void onCallbackGetOrCreateChatByUrlResult(
        quint64 opaque, GroupChatServerApiInterface::CreateOrJoinNewGroupChatResult result,
        qint64 groupId);
    void onCallbackWhichUrlResult(quint64 opaque,
                                  GroupChatServerApiInterface::WhichUrlResult result,
                                  CoreApi::IVUrlInfo info);
    void onCallbackGetLinkedChatInfoByUrlResult(
        GroupChatServerApiInterface::GetLinkedChatInfoByUrlResult result, qint64 serverChatId,
        ChatInfoParams params);
    void onCallbackGetChatCommentsInfoByUrlResult(
        GroupChatServerApiInterface::GetLinkedChatInfoByUrlResult result, quint64 opaque,
        qint64 serverChatId, ChatCommentsInfoParams params);
    void onCallbackChannelsToSubscribeReceived(QStringList channelsUrls);
    void onCallbackGroupChatAdded(qlonglong chatId);

signals:
    // Chat changes.
    // The single chat with a contact who has just joined the messenger.
    void callbackUserJoinedMessengerServiceMessageRecieved(qlonglong chatId);

private slots:
    void acceptGroupChatInvite(std::shared_ptr<_Chat> chat);

    // Chat changes.
    void onCallbackUserAdded(qint64 idOnServer, const QByteArray& initiatorHash,
                             const QByteArray& addedHash, const QString& addedDescription,
                             const QDateTime& date, std::function<void()> onSuccess,
                             bool forceContact);
    void onCallbackUserRemoved(qint64 idOnServer, const QByteArray& initiatorHash,
                               const QByteArray& removedHash, const QDateTime& date);
    void onCallbackUserJoined(qint64 idOnServer, const QByteArray& initiatorHash,
                              const QDateTime& date);
    void onCallbackLeaved(qint64 idOnServer, const QByteArray& leavedHash, const QDateTime& date);
    void onCallbackSetRights(qint64 idOnServer, const QByteArray& initiatorHash,
                             const QByteArray& memberHash, CoreApi::ChatMemberRole role,
                             const QDateTime& date, std::function<void()> onSuccess,
                             const QList<QPair<QByteArray, quint8>>& membersNotAdminWithRole);
    void onCallbackNameChanged(qint64 idOnServer, const QByteArray& initiatorHash,
                               const QString& name, const QDateTime& date);
    void onCallbackAvatarChanged(qint64 idOnServer, const QByteArray& initiatorHash,
                                 const QByteArray& avatar, const QDateTime& date);
    void onCallbackExcluded(qint64 idOnServer, const QByteArray& initiatorHash,
                            const QDateTime& date);
    void onCallbackClosed(qint64 idOnServer, const QByteArray& initiatorHash,
                          const QDateTime& date);
    void onCallbackGroupChatDeletedByServiceMessage(qint64 chatServerId);
    void onCallbackSingleChatMessagesDeletedByServiceMessage(const QByteArray& contactHash);
    void onCallbackNewDeviceAuthorized(const QByteArray& botsLoginHash,
                                       std::function<void()> onSuccess);
    void onCallbackUserJoinedMessengerServiceMessageRecieved(const QByteArray& joinedUserLoginHash,
                                                             std::function<void()> onSuccess);
    void onCallbackGroupChatActivityStatusNotify(qint64 serverGroupId, const QByteArray& loginHash,
                                                 CoreApi::ChatActivity activity);
    void onMessageFromUnknownGroupChat(qint64 idOnServer);
    void onCallbackChatFirstMessagesUpdatedViaImport(const QList<ChatFirstMessagesInfo>& info);
    void onChatScreenshonTakenResult(qint64 chatId, CoreApi::ChatScreenshonTakenResult result);
    // Chat info and members.
    void onCallbackCheckAndGetChatInfoIfChangedResult(
        GroupChatServerApiInterface::GroupChatInfoResult result, qulonglong opaqueData,
        uchar fieldsPresence, CheckAndGetChatInfoIfChangedResultParams params);
    void onCallbackGetGroupChatInfoV4Result(
        GroupChatServerApiInterface::GroupChatInfoResult resultCode, qlonglong cachedId,
        qlonglong idOnServer, GetGroupChatResultParamsV4 params);
    void onCallbackGetUserGroupChatsResult(QList<quint64> serverGroupIds, quint64 resultCode);
    void onCallbackCreated(qint64 idOnServer, QByteArray creatorHash,
                           QList<QPair<QByteArray, QByteArray>> members, QString chatName,
                           QByteArray chatAvatar, QDateTime date, qint64 properties,
                           QByteArray parentUrl, QByteArray referrer,
                           std::function<void()> onSuccess);
    void onCallbackCreatedV2(qint64 idOnServer, QByteArray creatorHash, ChatInfoParams params,
                             std::function<void()> onSuccess);
    void onCallbackYouAdded(qint64 idOnServer, QByteArray addedHash, ChatInfoParams params,
                            std::function<void()> onSuccess);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    void loadChats();
    void reserveDeviceBotChatId();

    // Chat creation and opening.
    using OpenSingleChatDelegate = Delegate<CoreApi::OpenSingleChatResult, qint64>;
    void connectCreation();
    void clearCreation();
    void publishFetchingGroupsState();
    void createChatInternal(qint64 id, QList<QPair<QByteArray, QByteArray>>& memberPairs,
                            const QList<CoreApi::ContactIdWithDescription>& members,
                            const QString& name, const QByteArray& smallAvatar,
                            const QByteArray& bigAvatar,
                            const CoreApi::ChatTypeProperties& properties);
    bool createGroupChatResultOkHandler(qint64 localChatId, qint64 idOnServer);
    // Asks the server for the single chat and answers the contact's waiting delegates.
    void requestServerSingleChat(qint64 contactId, const ChatPtr& chat, bool stored,
                                 const OpenSingleChatDelegate& delegate);
    void onServerSingleChat(qint64 contactId, const ChatPtr& chat, bool stored, qint64 idOnServer,
                            CoreApi::NewChatResult result, qint64 messageHorizon,
                            const QByteArray& serviceMessageHorizon);

    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
    std::shared_ptr<GroupChatServerApiInterface> groupChatServerApi_;
    std::shared_ptr<ChatsServiceMessagesInterface> serviceMessages_;
    std::shared_ptr<ChatsLocalStorageInterface> chatsStorage_;
    std::shared_ptr<ContactIdHashConverterInterface> converter_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    std::shared_ptr<ServiceInfoApiInterface> serviceInfoApi_;

    QHash<qint64, ChatPtr> chats_;

protected:
    // Also holds the hidden system chat under server id 0, which is in no other map.
    QHash<qint64, ChatPtr> chatsByServerId_;

private:
    QHash<qint64, ChatPtr> singleChatsByContactId_;
    QHash<QByteArray, ChatPtr> singleChatsByHash_;
    bool online_ = false;
    qint64 deviceBotChatId_ = 0;

    // Chat creation and opening.
    QHash<qint64, QList<OpenSingleChatDelegate>> pendingSingleChatOpens_;
    // The chat each pending server open will give its contact; a local open meanwhile takes it,
    // so that the contact has one chat.
    QHash<qint64, ChatPtr> pendingSingleChats_;
    bool creatingGroupChat_ = false;

    // Group chats the server knows and this device does not yet.
    // Work to run, in order, once a chat with the server id exists; dropped uncalled when the
    // core goes online again or the model stops.
    QMultiHash<qint64, std::function<void()>> afterChatCreatedCallbacks_;
    // Member hashes of a described chat whose contacts load before the chat is created.
    QMultiHash<qint64, QByteArray> loadingMemberHashes_;
    // Cached ids of the info requests still queued in the server API.
    QMultiHash<qint64, qint64> pendingInfoRequestsByServerId_;
    // Asks for the chat's description; the server id is the request key, so only one request
    // per chat is out at a time.
    void requestGroupChatInfo(qint64 idOnServer);

    // Chat administration.
    void connectAdministration();
    void clearAdministration();
    // One of the administrative requests waits for the server.
    bool isAdministrationPending() const;
    // The refusal of a name or avatar change, or Ok when it may go out.
    CoreApi::UpdateChatResult checkNameOrAvatarChange(const ChatPtr& chat) const;
    bool updateGroupChatAvatarResultOkHandler(qint64 chatId);
    void processRcvdChatAvatarV2(qint64 chatId, const QByteArray& avatar);
    quint64 storeMembersRequest(ChatMembersRequestItem item);
    // Removes the request of the opaque into item; false when there is none.
    bool takeMembersRequest(quint64 opaque, ChatMembersRequestItem& item);

    bool updatingName_ = false;
    bool updatingAvatar_ = false;
    bool updatingNameAndAvatar_ = false;
    bool settingAdmin_ = false;
    bool closing_ = false;
    bool leaving_ = false;
    QString pendingChatName_;
    QByteArray pendingSmallAvatar_;
    QByteArray pendingBigAvatar_;
    qint64 pendingAdminContactId_ = 0;
    bool pendingAdminValue_ = false;
    QHash<quint64, ChatMembersRequestItem> membersRequests_;
    // Pending members this device took out of each chat. The server answers a removal at once,
    // while the member's acceptance of the invitation, sent before it, may still be on its way
    // through the message service: that one notice must not bring him back. A later one (he
    // joined again) counts, as does any after he was added again.
    QHash<qint64, QSet<qint64>> removedWhilePending_;
    void noteRemovedWhilePending(qint64 chatId, qint64 contactId);
    // False when the member was not noted.
    bool forgetRemovedWhilePending(qint64 chatId, qint64 contactId);
    // Chat changes.
    void connectChanges();
    void clearChanges();
    // Loads the contact of the hash, then runs retry with the load failures so far; gives the
    // notice up when a load fails offline or too often.
    void loadContactThen(const QByteArray& hash, int failures, std::function<void(int)> retry);
    // A contact the model may use as it is: known and not waiting for its profile.
    utility::optional<long long> knownContact(const QByteArray& hash, bool evenIfOutdated);
    void applyUserAdded(qint64 idOnServer, const QByteArray& initiatorHash,
                        const QByteArray& addedHash, const QString& addedDescription,
                        const QDateTime& date, const std::function<void()>& onSuccess,
                        bool forceContact, int failures);
    void applySetRights(qint64 idOnServer, const QByteArray& initiatorHash,
                        const QByteArray& memberHash, CoreApi::ChatMemberRole role,
                        const QDateTime& date, const std::function<void()>& onSuccess,
                        const QList<QPair<QByteArray, quint8>>& membersNotAdminWithRole,
                        int failures);
    // The user is excluded; closed tells which signal follows.
    void applyExcluded(qint64 idOnServer, const QByteArray& initiatorHash, const QDateTime& date,
                       bool closed);
    // Adds the member, or sets its role when it is one already.
    void storeMemberRole(const ChatPtr& chat, qint64 contactId, CoreApi::ChatMemberRole role);
    // Bumped when the model stops: contact loads started before drop their answers.
    quint64 changesGeneration_ = 0;
    // Chat info and members.
    struct CheckAndGetChatInfoIfChangedRequestData {
        int loadingContacts = 0;
        QSet<qint64> seenContactIds;
    };
    void connectInfo();
    // Stop and going online: the waits for chats not known yet are dropped uncalled.
    void clearInfoWaits();
    void finishRefreshMembers(quint64 opaque, qint64 chatId);
    void addRefreshedMember(qint64 chatId, qint64 contactId, const GroupChatMemberInfo& member);
    bool contactKnownForCreation(const QByteArray& hash, qint64* contactId = nullptr);
    // Enters the member hashes whose contacts are not known; false when none is missing.
    bool enterMissingMemberHashes(qint64 idOnServer, const QList<GroupChatMemberInfo>& members);
    // Each of the two queues of chats waiting for member contacts loads one contact at a time.
    int waitingQueueSize(bool chatInfos) const;
    qint64 waitingQueueHead(bool chatInfos) const;
    void loadNextWaitingContact(bool chatInfos);
    void onWaitingContactLoaded(bool chatInfos, utility::optional<long long> contactId);
    void finishWaitingHead(bool chatInfos);
    void dropQueuedInfoRequests(qint64 idOnServer);
    void runAfterChatCreated(qint64 idOnServer);
    void storeCreatedContinuation(qint64 idOnServer, const QByteArray& creatorHash,
                                  const QDateTime& date, std::function<void()> onSuccess);
    void readmit(qint64 idOnServer, const QByteArray& addedHash, const ChatInfoParams& params);
    bool takeTemporaryMark(const ChatPtr& chat, const ChatInfoParams& params);

    QHash<quint64, qint64> infoRefreshRequests_;
    QHash<quint64, CheckAndGetChatInfoIfChangedRequestData> infoRefreshContactLoads_;
    QList<QPair<qint64, GetGroupChatResultParamsV4>> chatInfosWaitingForContacts_;
    QList<QPair<qint64, std::function<void()>>> callbacksWaitingForContacts_;

    // Joining chats.
    void connectJoining();
    void clearJoining();
    // Reported as a temporary join while one is pending.
    void joinToChatResult(qint64 chatId, CoreApi::GetChatResult result);
    void createOrJoinNewGroupChatResult(qint64 chatId, CoreApi::GetChatResult result);
    // A single-shot wait of kJoinWaitMs owned by this model.
    std::shared_ptr<QTimer> startJoinWait(std::function<void()> onTimeout);
    void markChannelJoined(const QString& url);

    QHash<quint64, ChatWaitingForJoinInfo> chatsWaitingForJoin_;
    QHash<quint64, ChatWaitingForCreateOrJoin> chatsWaitingForCreateOrJoin_;
    QSet<qint64> chatByUrlWaits_;
    QHash<quint64, QString> commentsInfoRequests_;
    QHash<quint64, QString> whichUrlRequests_;
    QStringList channelsToSubscribe_;
    bool joinTemporaryPending_ = false;
    bool createOrJoinTemporaryPending_ = false;
};
