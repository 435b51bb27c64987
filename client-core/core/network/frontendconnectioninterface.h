#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include "certmakeresultparams.h"
#include "core/api/types/chatfirstmessagesinfo.h"
#include "core/components/corecomponent.h"
#include "deletedmessage.h"
#include "deviceinfo.h"
#include "getchatmessagesrawresult.h"
#include "messagingerrorinfo.h"
#include "nonsecretchatmessage.h"
#include "readpointerdata.h"

// The kind of a push token as the server knows it, one signed byte on the wire.
enum EPushTokenType : qint8 {
    EPushTokenPlain = 0,
    EPushTokenHuawei = 4,
};
Q_DECLARE_METATYPE(EPushTokenType)

// The core's one session with the front-end server. Operations run on the connection's thread
// (ServerConnectionThread): other components post them there (postMemCall, queued invocations)
// and receive the signals queued. Only getUniqueOpaque, getClientState and getConnectionState
// may be called directly from another thread.
class FrontendConnectionInterface : public CoreComponent {
    Q_OBJECT
public:
    // The client state.
    enum FrontendConnectionState : int {
        ClientSocketError = -1,
        ClientDisconnected = 0,
        ClientConnecting = 1,
        ClientTcpConnected = 2,
        ClientEncrypted = 4,
        ClientLoggedInByPassword = 5,
        ClientOnline = 6,
    };
    Q_ENUM(FrontendConnectionState)

    // The connection state, the one the account side follows.
    enum ConnectionState : int {
        Disconnected = 0,
        Connecting = 1,
        Encrypted = 2,
        LoggedInByPassword = 4,
        LoggedInByCertificate = 5,
    };
    Q_ENUM(ConnectionState)

    // Which login follows the server's nonce.
    enum CommandAfterConnect : int {
        NoLoginAfterConnect = 0,
        CertificateLogin = 1,
        PasswordLogin = 2,
    };
    Q_ENUM(CommandAfterConnect)

    // The kind of a new login given to the sign-up requests.
    enum NewLoginType : int {
        NewLoginPhone = 4,
        NewLoginEmail = 5,
    };
    Q_ENUM(NewLoginType)

    explicit FrontendConnectionInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}

public slots:
    virtual FrontendConnectionInterface::ConnectionState getConnectionState() = 0;
    virtual void setHostName(const QString& hostName) = 0;
    virtual void setPort(quint16 port) = 0;

    virtual void setLogin(const QByteArray& login) = 0;
    virtual void setDeviceHash(quint64 deviceHash) = 0;
    virtual void setDevName(const QByteArray& deviceName) = 0;
    virtual void setDevUniqueHash(const QByteArray& deviceUniqueHash) = 0;
    virtual void setOwnCertsHash(quint64 ownCertsHash) = 0;
    virtual void setOSVersionString(const QByteArray& osVersion) = 0;
    virtual void setPassword(const QByteArray& password) = 0;
    virtual void setTwoFAValidationCode(const QByteArray& code) = 0;

    virtual void setTestMark(quint8 testMark) = 0;
    virtual void setBuildVersion(quint32 buildVersion) = 0;
    virtual bool isTestMarkInstalled() = 0;
    virtual QSslConfiguration getSocketSslConfiguration() = 0;

    virtual void setCommandAfterConnect(
        FrontendConnectionInterface::CommandAfterConnect command) = 0;
    virtual void setOptKillPrevious(bool killPrevious) = 0;
    virtual void setOwnCertificate(const QByteArray& certificatePem) = 0;
    virtual void setOwnPrivateKey(const QByteArray& privateKeyPem) = 0;
    virtual void prepareForPasswordLogin(quint64 deviceHash, const QByteArray& deviceName,
                                         const QByteArray& deviceUniqueHash,
                                         const QByteArray& osVersion, const QByteArray& login,
                                         const QByteArray& password,
                                         const QByteArray& twoFACode) = 0;
    virtual void prepareForCertLogin(quint64 deviceHash, const QByteArray& deviceName,
                                     const QByteArray& deviceUniqueHash,
                                     const QByteArray& osVersion, const QByteArray& login,
                                     const QByteArray& privateKey,
                                     const QByteArray& certificate) = 0;

    virtual QByteArray getServerUntrustedRootCert() = 0;
    virtual quint8 getDeviceCount() = 0;
    // The login hash.
    virtual QByteArray getLogin() = 0;
    virtual FrontendConnectionInterface::FrontendConnectionState getClientState() = 0;

    virtual qint32 getNatType() = 0;
    virtual QHostAddress getSocketLocalAddress() = 0;
    virtual QHostAddress getSocketPeerAddress() = 0;
    virtual QString getPublicIpAddress() = 0;
    virtual quint8 getTestMark() = 0;
    virtual QString getServerTextMark() = 0;
    virtual quint32 getBuildVersion() = 0;
    virtual void setForcedInternalAddress(const QHostAddress& address) = 0;
    virtual quint64 getUniqueOpaque() = 0;
    // Local time minus server time in milliseconds, taken at the last successful login.
    virtual qint64 getTimeDelta() = 0;

    virtual void disconnectFromHost() = 0;
    virtual void connectToServer() = 0;

    virtual void sendGetContentCert(quint64 opaqueData) = 0;

    // Account requests; each reports through its result signal carrying the opaque.
    virtual void sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                             FrontendConnectionInterface::NewLoginType loginType) = 0;
    virtual void sendNewUserV2(quint64 opaqueData, const QByteArray& param1,
                               const QByteArray& param2,
                               FrontendConnectionInterface::NewLoginType loginType) = 0;
    virtual void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                                const QByteArray& param2) = 0;
    virtual void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) = 0;
    virtual void sendRepeatCode(quint64 opaqueData = 0) = 0;
    virtual void sendChangeCaptcha(quint64 opaqueData = 0) = 0;
    virtual void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq,
                             const QByteArray& encCertReq) = 0;
    virtual void sendCertMake(quint64 opaqueData, quint64 reqId) = 0;
    virtual void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                         const QByteArray& newPassword) = 0;
    virtual void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                                      const QByteArray& newKeyVerificationCode,
                                      const QByteArray& oldKeyVerificationCode) = 0;
    virtual void sendIsTwoFAEnabled(quint64 opaqueData) = 0;
    virtual void sendSMAPIRenewToken(quint64 opaqueData) = 0;
    virtual void sendGetDeviceList(quint64 opaqueData) = 0;
    // The device hash comes first.
    virtual void sendRemoveDevice(quint64 devHash, quint64 opaqueData) = 0;
    virtual void sendUpdateCurrentDeviceName(quint64 opaqueData,
                                             const QByteArray& newDeviceName) = 0;
    // The list of the last device-list answer.
    virtual QList<DeviceInfo> getDeviceList() = 0;
    virtual void sendConfirmReceivingDeviceDeleted() = 0;

    // Sent in parts: the report's JSON can be larger than one frame.
    virtual void sendMessagingErrorInfo(qulonglong opaqueData, const MessagingErrorInfo& info) = 0;
    virtual void sendSetChatsLastReadServiceMessageForDevice(
        qulonglong opaqueData,
        const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) = 0;

    virtual void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) = 0;
    // Ends the session and keeps it down until the next connect.
    virtual void disconnectAndStopTrying() = 0;
    // The application went to the background: lost sessions are retried less often.
    virtual void backgroundReconnectiongMode() = 0;
    // The application came to the foreground: retried every second, starting now when no
    // session exists.
    virtual void connectAndStartReconnectingIfNeed() = 0;

    virtual void sendNonSecretChatMessage(qulonglong opaqueData,
                                          const NonSecretChatMessage& message) = 0;
    virtual void getChatUnreadMessageCount(qulonglong opaqueData, qulonglong chatId) = 0;
    virtual void updateChatLastReadPtr(qulonglong opaqueData, qulonglong chatId,
                                       qlonglong lastReadMessageId) = 0;

    // Ends the waiting of these requests silently.
    virtual void cancelRequests(const QList<quint64>& opaqueDatas) = 0;
    virtual void setCachedClientSettings(const QMap<QString, QString>& clientSettings,
                                         qulonglong clientSettingsHash) = 0;
    virtual quint64 getClientSettingsHash() = 0;

    // Chats and group chats. Each answers through its callback...Result signal, which carries
    // the opaque given here (or the fresh one taken for 0) and the server's result code or a
    // local one (kResultNotOnline, kResultNotStarted, kResultTimeout, kResultCancelled,
    // kResultTooLarge).
    virtual void sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash,
                                   qint64 chatPropertiesBits) = 0;
    virtual void sendUpdateGroupName(quint64 opaqueData, qint64 groupId,
                                     const QByteArray& groupName) = 0;
    virtual void sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId,
                                           const QByteArray& newUser,
                                           const QByteArray& newUserDescription) = 0;
    virtual void sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId,
                                         const QByteArray& deletedUser) = 0;
    virtual void sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user,
                                       bool set) = 0;
    virtual void sendUpdateGroupChatMembers(
        quint64 opaqueData, qint64 groupId,
        const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
        const QList<QByteArray>& membersToRemove) = 0;
    virtual void sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute) = 0;
    virtual void sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendUnsubscribeGroupChat(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendCloseGroupChat(quint64 opaqueData, qint64 serverGroupId) = 0;
    virtual void sendDeleteGroupChat(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendDeleteChatForAll(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendScreenshotTaken(quint64 opaqueData, qint64 groupId,
                                     const QByteArray& user) = 0;
    virtual void sendGetUserGroupChats(quint64 opaqueData) = 0;
    virtual void sendDeleteMessages(qulonglong opaqueData, const QList<DeletedMessage>& messages,
                                    bool deleteEverywhere) = 0;

    // Moves this device's history horizons on the server (after an import of keys and horizons).
    virtual void sendMoveChatDeviceHorizons(
        quint64 opaqueData, const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) = 0;
    // Push tokens; invoked by name, queued. Each answers through its result signal.
    virtual void sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip,
                                        qint64 salt) = 0;
    virtual void sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType,
                                       const QByteArray& token, qint64 salt) = 0;
    // Only the iOS build uses the flag.
    virtual void setIosXcodeVersion(bool xcodeVersion) = 0;

signals:
    void newSessionTicketReceived();
    void callbackConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void callbackStateChanged(FrontendConnectionInterface::FrontendConnectionState state);
    void callbackClientSettingsResult(QMap<QString, QString> clientSettings, uchar contourInfo,
                                      qulonglong clientSettingsHash, bool changed);
    // extraData is always empty.
    void callbackLoginError(qulonglong result, QByteArray extraData);
    // The session's local address is a loopback one: something on this machine intercepts it.
    void callbackFirewallWarning();
    void callbackOnlineStatusChanged(int status);
    void callbackNeedRepeatAuthorization(int reason);
    void callbackConnectionPreempted(QByteArray otherDeviceName);
    void callbackClientVersionNotSupported();
    void callbackDeviceDeletedByUser();
    void callbackNowYouTester();
    void callbackSmapiAccessTokenRecieved(QByteArray smapiAccessToken);

    void callbackGetContentCertResult(qulonglong opaqueData, qulonglong resultCode,
                                      QByteArray cert);

    void callbackNewSingleChatResult(qulonglong opaqueData, qulonglong resultCode, qlonglong chatId,
                                     qlonglong messageHorizon, QByteArray serviceMessageHorizon);
    void callbackUpdateGroupChatNameResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackAddNewGroupChatUserResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackExcludeGroupChatUserResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackSetGroupChatAdminResult(qulonglong opaqueData, qlonglong resultCode);
    void callbackUpdateGroupChatMembersResult(qulonglong opaqueData, qlonglong resultCode);
    void callbackSetGroupChatMuteResult(qulonglong opaqueData, qlonglong resultCode);
    void callbackAcceptGroupChatInviteResult(qulonglong opaqueData, qlonglong resultCode,
                                             qlonglong serverGroupId);
    void callbackUnsubscribeGroupChatResult(qulonglong opaqueData, qlonglong resultCode);
    void callbackCloseGroupChatResult(qulonglong opaqueData, qlonglong resultCode);
    void callbackDeleteGroupChatResult(qulonglong opaqueData, qulonglong result);
    void callbackDeleteChatForAllResult(qulonglong opaqueData, qulonglong result);
    void callbackScreenshotTakenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackGetUserGroupChatsResult(qulonglong opaqueData, qulonglong resultCode,
                                         QList<quint64> chatIds);
    void callbackCheckLoginResult(qulonglong opaqueData, qulonglong result);
    void callbackContinueSessionResult(qulonglong opaqueData, qulonglong result, int sessionState);
    void callbackNewUserResult(qulonglong opaqueData, qulonglong result, QByteArray captcha,
                               int ttl, QByteArray sessionId, int sessionTtl);
    void callbackNewUserWithoutCaptchaResult(qulonglong opaqueData, qulonglong result);
    void callbackNewUserVerifyResult(qulonglong opaqueData, qulonglong result,
                                     QByteArray newCaptcha, QByteArray existentVCardData);
    void callbackCodeResent(qulonglong opaqueData, qint64 result);
    void callbackNewCaptcha(qulonglong opaqueData, qint64 result, QByteArray captcha);
    void callbackCertReq(qulonglong opaqueData, qulonglong result, qulonglong reqId);
    void callbackCertMakeResult(qulonglong opaqueData, qulonglong result,
                                CertMakeResultParams params);
    void callbackChangeLoginPasswordResult(qulonglong opaqueData, qulonglong result);
    void callbackSet2FAKeyResultReceived(qulonglong opaqueData, qulonglong resultCode);
    void callbackIs2FAEnabledResultReceived(qulonglong opaqueData, qulonglong resultCode,
                                            bool enabled);
    void callbackSMAPIRenewTokenResult(qulonglong opaqueData, qulonglong result, QByteArray token);
    void callbackDeviceList(qulonglong opaqueData, qulonglong result, QList<DeviceInfo> devList);
    void callbackDeviceRemoved(qulonglong opaqueData, qulonglong result, int rowsDeleted);
    void callbackCurrentDeviceNameUpdatedWithResult(qulonglong opaqueData, qulonglong result);
    // Messages. A message's files are in the reverse of their order on the wire.
    void callbackChatMessageNotification(qlonglong chatId,
                                         GetChatMessagesRawResult::MessageData message);
    void callbackChatReadPtrNotification(ReadPointerData notificationData);
    void callbackSendMessagingErrorInfoResult(qulonglong opaqueData, qulonglong result);
    void callbackSendNonSecretChatMessageResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackGetChatUnreadMessageCountResult(qulonglong opaqueData, qulonglong resultCode,
                                                 qlonglong unreadMessageCountForChat);
    void callbackUpdateChatLastReadPtrResult(qulonglong opaqueData, qulonglong resultCode);
    // The answer to the request the certificate login carries; no watchdog waits for it.
    void callbackGetChatsWithUnreadServiceMessageForDeviceResult(qulonglong opaqueData,
                                                                 qulonglong resultCode,
                                                                 QList<qint64> chatIds);
    void callbacketSetChatsLastReadServiceMessageForDevice(qulonglong opaqueData,
                                                           qulonglong resultCode);
    void callbackDeleteMessagesResult(qulonglong opaqueData, qulonglong result);
    void callbackMoveChatDeviceHorizonsResult(qulonglong opaqueData, qulonglong resultCode);

    void callbackSaveAppleVoipTokenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackSaveTokenV2Result(qulonglong opaqueData, qulonglong resultCode);
};
