#pragma once

#include <QAbstractSocket>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QMutex>
#include <QRecursiveMutex>
#include <QThread>
#include <QSslError>
#include <atomic>
#include <memory>

#include "commandstream.h"
#include "connectionhelper.h"
#include "core/utils/postcall.h"
#include "frontendconnectioninterface.h"
#include "queuedpacket.h"

class CoreThread;
class NetworkManagerInterface;
class QIODevice;
class QSslSocket;
class QTimer;

namespace CoreApi {
class StateDispatcherInterface;
}
namespace nuvaro {
namespace settings {
class Settings;
}
}  // namespace nuvaro

// The session with the front-end server: TLS socket, login, frame reader and the request
// matcher. Lives on ServerConnectionThread; every slot runs there.
class FrontendConnection : public FrontendConnectionInterface,
                           public ConnectionHelper<FrontendConnection> {
    Q_OBJECT
public:
    // Guards the reconnect paths against starting a second connect while one is arranged.
    enum ConnectingControlState : int {
        ControlNone = 0,           // before the first TCP connection or error
        ControlNeedReconnect = 1,  // a network change asked for a new session
        ControlReconnecting = 2,   // the reconnect timer started a connect
        ControlIdle = 3,           // the reconnect paths may act
    };
    Q_ENUM(ConnectingControlState)

    static constexpr qint16 kApiVersion = 18;

    // Keys the connect watchdog; never sent.
    static constexpr quint64 kConnectOpaque = 0xA0A0A0A0A0A0A0A0ULL;
    // Keys the wait for the server's nonce before a login; never sent.
    static constexpr quint64 kNonceOpaque = 0xA4A4A4A4A4A4A4A4ULL;
    // The login's fixed opaque, sent and echoed in the login result.
    static constexpr quint64 kLoginOpaque = 0xA5A5A5A5A5A5A5A5ULL;

    // Login results with their own handling.
    static constexpr quint64 kLoginClientVersionNotSupported = 0x400000030000002FULL;
    static constexpr quint64 kLoginCertificateNotFound = 0x4000000500000015ULL;
    static constexpr quint64 kLoginNoSuchUser = 0x400000050000001BULL;
    static constexpr quint64 kLoginBadPassword = 0x4000000500000020ULL;
    static constexpr quint64 kLoginDeviceDeleted = 0x4000000500000042ULL;

    // The reason callbackNeedRepeatAuthorization gives when the server lost the certificate.
    static constexpr int kRepeatAuthorizationCertificateNotFound = 21;
    // Delay between confirming a deleted device and ending its session.
    static constexpr int kDeviceDeletedCloseDelayMs = 3000;
    // Longest wait for a graceful disconnect; the connection's thread blocks meanwhile.
    static constexpr int kDisconnectWaitMs = 30000;
    // The send queue releases at most one chunk per tick, and only into an empty socket.
    static constexpr int kSendTimerIntervalMs = 20;

    // Command timeouts in milliseconds, process-wide; the constructor reads them from the
    // settings store when it is given one, while other connections may be reading them.
    static std::atomic<int> commandTimeout;
    static std::atomic<int> getVcardTimeout;
    static std::atomic<int> getChatInfoTimeout;
    static std::atomic<int> newUserCommandTimeout;
    static std::atomic<int> repeatCodeCommandTimeout;
    static std::atomic<int> changeLoginPasswordCommandTimeout;
    // No setting changes it.
    static int updateGroupChatMembersTimeout;
    // The chat-by-URL and URL classification requests; no setting changes them.
    static int MiniBubbleTimeout;
    static int IVTimeout;
    // The vCard saves; no setting changes it.
    static int setVcardTimeout;

    // Session upkeep in milliseconds, process-wide; tests shorten them.
    // A keep-alive leaves this often from TCP connect on.
    static int keepAliveIntervalMs;
    // Retry period of a lost session in the foreground ...
    static int foregroundReconnectPeriodMs;
    // ... and in the background, where each start draws a period in [half of it, all of it).
    static int backgroundReconnectPeriodMs;
    // A connecting control state falls back to ControlIdle this long after it was set.
    static int controlStateRevertMs;
    // Data unacknowledged this long ends the session: a half-open peer does not keep it.
    static int tcpUserTimeoutMs;
    // A session that reads no whole frame the connection knows for this long is dropped (checked
    // at each keep-alive) when a frame is left half-read, or when the server has been heard
    // answering keep-alives: a stalled, frozen or garbled stream is not kept open.
    static int silenceLimitMs;

    // period / 2 + ((r * (period - period / 2)) >> 32): uniform in [period / 2, period).
    static int randomizedPeriod(int period, quint32 r);

    FrontendConnection(const std::shared_ptr<CoreThread>& thread,
                       const std::shared_ptr<NetworkManagerInterface>& networkManager,
                       const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
                       const std::shared_ptr<nuvaro::settings::Settings>& settings);
    ~FrontendConnection() override;

public slots:
    FrontendConnectionInterface::ConnectionState getConnectionState() override;
    void setHostName(const QString& hostName) override;
    void setPort(quint16 port) override;

    void setLogin(const QByteArray& login) override;
    void setDeviceHash(quint64 deviceHash) override;
    void setDevName(const QByteArray& deviceName) override;
    void setDevUniqueHash(const QByteArray& deviceUniqueHash) override;
    void setOwnCertsHash(quint64 ownCertsHash) override;
    void setOSVersionString(const QByteArray& osVersion) override;
    void setPassword(const QByteArray& password) override;
    void setTwoFAValidationCode(const QByteArray& code) override;

    void setTestMark(quint8 testMark) override;
    void setBuildVersion(quint32 buildVersion) override;
    bool isTestMarkInstalled() override;
    QSslConfiguration getSocketSslConfiguration() override;

    void setCommandAfterConnect(FrontendConnectionInterface::CommandAfterConnect command) override;
    void setOptKillPrevious(bool killPrevious) override;
    void setOwnCertificate(const QByteArray& certificatePem) override;
    void setOwnPrivateKey(const QByteArray& privateKeyPem) override;
    void prepareForPasswordLogin(quint64 deviceHash, const QByteArray& deviceName,
                                 const QByteArray& deviceUniqueHash, const QByteArray& osVersion,
                                 const QByteArray& login, const QByteArray& password,
                                 const QByteArray& twoFACode) override;
    void prepareForCertLogin(quint64 deviceHash, const QByteArray& deviceName,
                             const QByteArray& deviceUniqueHash, const QByteArray& osVersion,
                             const QByteArray& login, const QByteArray& privateKey,
                             const QByteArray& certificate) override;

    QByteArray getServerUntrustedRootCert() override;
    quint8 getDeviceCount() override;
    QByteArray getLogin() override;
    FrontendConnectionInterface::FrontendConnectionState getClientState() override;

    qint32 getNatType() override;
    QHostAddress getSocketLocalAddress() override;
    QHostAddress getSocketPeerAddress() override;
    QString getPublicIpAddress() override;
    quint8 getTestMark() override;
    QString getServerTextMark() override;
    quint32 getBuildVersion() override;
    void setForcedInternalAddress(const QHostAddress& address) override;
    quint64 getUniqueOpaque() override;
    qint64 getTimeDelta() override;

    void disconnectFromHost() override;
    void connectToServer() override;

    void sendGetContentCert(quint64 opaqueData) override;

    void sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) override;
    void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) override;
    void sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                     FrontendConnectionInterface::NewLoginType loginType) override;
    void sendNewUserV2(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                       FrontendConnectionInterface::NewLoginType loginType) override;
    void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                        const QByteArray& param2) override;
    void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) override;
    void sendRepeatCode(quint64 opaqueData = 0) override;
    void sendChangeCaptcha(quint64 opaqueData = 0) override;
    void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq,
                     const QByteArray& encCertReq) override;
    void sendCertMake(quint64 opaqueData, quint64 reqId) override;
    void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                 const QByteArray& newPassword) override;
    void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                              const QByteArray& newKeyVerificationCode,
                              const QByteArray& oldKeyVerificationCode) override;
    void sendIsTwoFAEnabled(quint64 opaqueData) override;
    void sendSMAPIRenewToken(quint64 opaqueData) override;
    void sendGetDeviceList(quint64 opaqueData) override;
    void sendRemoveDevice(quint64 devHash, quint64 opaqueData) override;
    void sendUpdateCurrentDeviceName(quint64 opaqueData, const QByteArray& newDeviceName) override;
    QList<DeviceInfo> getDeviceList() override;
    void sendConfirmReceivingDeviceDeleted() override;

    void sendMessagingErrorInfo(qulonglong opaqueData, const MessagingErrorInfo& info) override;
    void sendSetChatsLastReadServiceMessageForDevice(
        qulonglong opaqueData,
        const QList<QPair<qint64, QByteArray>>& serviceMessageLastReadPointers) override;

    void setModifiedChatsInfoTimestamp(const QDateTime& timestamp) override;
    void disconnectAndStopTrying() override;
    void backgroundReconnectiongMode() override;
    void connectAndStartReconnectingIfNeed() override;

    void sendNonSecretChatMessage(qulonglong opaqueData,
                                  const NonSecretChatMessage& message) override;
    void getChatUnreadMessageCount(qulonglong opaqueData, qulonglong chatId) override;
    void updateChatLastReadPtr(qulonglong opaqueData, qulonglong chatId,
                               qlonglong lastReadMessageId) override;

    void cancelRequests(const QList<quint64>& opaqueDatas) override;
    void setCachedClientSettings(const QMap<QString, QString>& clientSettings,
                                 qulonglong clientSettingsHash) override;
    quint64 getClientSettingsHash() override;

    void sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash,
                           qint64 chatPropertiesBits) override;
    void sendUpdateGroupName(quint64 opaqueData, qint64 groupId,
                             const QByteArray& groupName) override;
    void sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId, const QByteArray& newUser,
                                   const QByteArray& newUserDescription) override;
    void sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId,
                                 const QByteArray& deletedUser) override;
    void sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user,
                               bool set) override;
    void sendUpdateGroupChatMembers(
        quint64 opaqueData, qint64 groupId,
        const QList<QPair<QByteArray, QByteArray>>& membersToAddWithDescription,
        const QList<QByteArray>& membersToRemove) override;
    void sendSetGroupChatMute(quint64 opaqueData, qint64 groupId, bool mute) override;
    void sendAcceptGroupChatInvite(quint64 opaqueData, qint64 groupId) override;
    void sendUnsubscribeGroupChat(quint64 opaqueData, qint64 groupId) override;
    void sendCloseGroupChat(quint64 opaqueData, qint64 serverGroupId) override;
    void sendDeleteGroupChat(quint64 opaqueData, qint64 groupId) override;
    void sendDeleteChatForAll(quint64 opaqueData, qint64 groupId) override;
    void sendScreenshotTaken(quint64 opaqueData, qint64 groupId, const QByteArray& user) override;
    void sendGetUserGroupChats(quint64 opaqueData) override;
    void sendDeleteMessages(qulonglong opaqueData, const QList<DeletedMessage>& messages,
                            bool deleteEverywhere) override;
    void sendMoveChatDeviceHorizons(
        quint64 opaqueData, const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) override;

    void sendNewGroupChatV4(
        quint64 opaqueData, const QByteArray& groupChatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar,
        const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
        qint64 chatPropertiesBits, const QByteArray& creatorDescription) override;
    void sendCreateOrJoinNewGroupChat(quint64 opaqueData,
                                      CreateOrJoinNewGroupChatData data) override;
    void sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId,
                                 const QByteArray& groupChatBigAvatar,
                                 const QByteArray& groupChatSmallAvatar) override;
    void sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId) override;
    void sendGetGroupChatV4(quint64 opaqueData, qint64 groupId) override;
    void sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId,
                                          quint64 knownHashOfMembers,
                                          quint64 knownHashOfSmallAvatar,
                                          quint64 knownHashOfChatName) override;
    void sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId) override;
    void sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) override;
    void sendWhichUrl(quint64 opaqueData, const QByteArray& url,
                      const QByteArray& normalizedUrl) override;
    void sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId) override;
    void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url,
                              quint32 timeout) override;
    void sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key, const QByteArray& referrer,
                        bool temporary) override;
    void getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) override;
    void sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId,
                                  quint64 knownCertificatesHash) override;
    void sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                       quint64 hashOfKnownCertificates) override;
    void sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                  quint64 hashOfKnownCertificates) override;

    void sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip,
                                qint64 salt) override;
    void sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType,
                               const QByteArray& token, qint64 salt) override;
    void setIosXcodeVersion(bool xcodeVersion) override;

    // Contact, call and group-call requests (frontendconnection_contacts.cpp,
    // frontendconnection_calls.cpp).
    void sendGetBlockedContactsList(quint64 opaqueData) override;
    void sendAddContactToBlockList(quint64 opaqueData,
                                   const QByteArray& contactCredentialHash) override;
    void sendRemoveContactFromBlockList(quint64 opaqueData,
                                        const QByteArray& contactCredentialHash) override;
    void sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard,
                            const QByteArray& encodedAvatar,
                            const QList<QByteArray>& contactsHashes) override;
    void sendActivityStatus(const QByteArray& receiverHash, quint16 status) override;
    void sendGroupActivityStatus(const QList<QByteArray>& receiversHash, qint64 serverGroupId,
                                 quint16 status) override;
    void sendImportContacts(ImportContactsSessionRequestNetworkData data) override;
    void sendAddToContactList(quint64 opaqueData, QByteArray contactLoginHash) override;
    void sendRemoveFromContactList(quint64 opaqueData, QByteArray contactLoginHash) override;
    void sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) override;
    void sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash,
                              const QByteArray& vCard, const QByteArray& encodedAvatar) override;
    void sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash) override;
    void sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash) override;

    void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) override;
    void sendAcceptCall(quint64 opaqueData, quint64 callId) override;
    void sendCallBusy(quint64 callId) override;
    void sendCallReject(quint64 callId) override;
    void sendCallClientError(quint64 callId) override;
    void sendClientCall(quint64 callId, const QByteArray& callingLoginHash, quint64 oldCallId,
                        quint64 oldOtherPartyDeviceHash, const QByteArray& callExtraData) override;
    void sendReadyForReceiveDirectCall(quint64 callId, const QHostAddress& ha, quint16 udpPort,
                                       quint64 resultCode) override;
    void sendIncreaseCallTimers(quint64 callId, quint32 seconds) override;
    void sendClientDirectCallBackPortReady(quint64 callId, const QHostAddress& udpAddress,
                                           quint16 port) override;
    void sendReadyContinueOutgoingDirectCall(quint64 callId, const QHostAddress& udpAddress,
                                             quint16 port) override;
    void sendCallEstablished(quint64 callId) override;
    void sendCallUnestablished(quint64 callId) override;
    void sendBreakCall(quint64 callId, quint64 reason) override;
    void sendAcceptIncomingCallViaPush(quint64 callId) override;
    void sendRejectIncomingCallViaPush(quint64 callId) override;

    void sendStartGroupCall(quint64 opaqueData, qint64 groupId) override;
    void sendGetGroupCallActiveMembers(quint64 opaqueData, quint64 groupCallId) override;
    void sendGetGroupCallServerKeys(quint64 groupCallId) override;
    void sendRequestGroupCallEncryptionKey(quint64 groupCallId) override;
    void sendGetGroupCallEncryptionKeyResult(quint64 groupCallId, const QByteArray& loginHash,
                                             quint64 deviceHash,
                                             const QByteArray& encryptionKey) override;
    void sendGroupCallReject(quint64 groupCallId) override;

    void startReconnectTimer(int period, bool addRandomness);
    void startReconnectTimer(int period);
    void stopReconnectTimer();

public:
    // Multi-part requests. The caller has started the request's watchdog. The first chunk is
    // written at once, the others wait in the send queue; false, with the watchdog ended and
    // nothing sent, when the payload is larger than kMaxPartialPayload.
    bool sendPartialPacket(quint64 opaque, quint16 command, const QByteArray& payload);
    // Writes one chunk frame while the client state is above ClientEncrypted; drops it otherwise.
    void sendSinglePacket(quint64 opaque, quint16 command, int part, const QByteArray& data);
    void sendSinglePacket(const QueuedPacket& packet);
    void addPacketToQueue(quint64 opaque, quint16 command, int part, const QByteArray& data);
    // Writes the first queued chunk whose request still waits, or stops the send timer.
    void sendNextPacketFromQueue();

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

    virtual void initSslConfiguration(const QString& host);

    // Stores the state and lets it fall back to ControlIdle after controlStateRevertMs unless it
    // changed again meanwhile.
    void setConnectingControlState(ConnectingControlState state);
    ConnectingControlState connectingControlState() const { return connectingControlState_; }
    const QTimer* reconnectTimer() const { return reconnectTimer_; }
    const QTimer* keepAliveTimer() const { return keepAliveTimer_; }
    const QSslSocket* socket() const { return socket_; }

    // Cuts the bytes buffered in device into frames and dispatches each complete one.
    void readFrames(QIODevice& device);
    // False for a command the connection does not know.
    bool dispatchFrame(quint16 command, const QByteArray& payload, const QIODevice& device);

    // Guards a standard request: refuses it (kResultNotOnline, kResultNotStarted) through its
    // result signal, or starts its watchdog, whose end reports kResultTimeout or
    // kResultCancelled through the same signal. defaults fill the signal's further arguments.
    template <typename Result, typename... Rest, typename... Defaults>
    bool startDefaultLongCommandWatchDog(
        quint64* opaque, const QString& name, int timeoutMs, Parser parser,
        void (FrontendConnectionInterface::*signal)(qulonglong, Result, Rest...),
        Defaults... defaults) {
        if (getClientState() != ClientOnline) {
            emit(this->*signal)(*opaque, Result(kResultNotOnline), defaults...);
            return false;
        }
        const quint64 requested = *opaque;
        auto callback = [this, signal, defaults...](bool timedOut, quint64 opaqueData) {
            emit(this->*signal)(opaqueData, Result(timedOut ? kResultTimeout : kResultCancelled),
                                defaults...);
        };
        if (!startLongCommandWatchDog(opaque, callback, parser, name, timeoutMs)) {
            emit(this->*signal)(requested, Result(kResultNotStarted), defaults...);
            return false;
        }
        return true;
    }

    // Guards a request that needs one of the client states allowed: refuses it through its
    // result signal, or starts its watchdog under name.
    template <typename Result, typename... Rest, typename... Defaults>
    bool startShortCommandWatchDog(
        quint64* opaque, bool stateAllows, const QString& name, int timeoutMs,
        void (FrontendConnectionInterface::*signal)(qulonglong, Result, Rest...),
        Defaults... defaults) {
        if (!stateAllows) {
            emit(this->*signal)(*opaque, Result(kResultNotOnline), defaults...);
            return false;
        }
        const quint64 requested = *opaque;
        auto callback = [this, signal, defaults...](bool timedOut, quint64 opaqueData) {
            emit(this->*signal)(opaqueData, Result(timedOut ? kResultTimeout : kResultCancelled),
                                defaults...);
        };
        if (!startCommandWatchDog(opaque, callback, name, timeoutMs)) {
            emit(this->*signal)(requested, Result(kResultNotStarted), defaults...);
            return false;
        }
        return true;
    }

    // Writes the frame of a standard request whose watchdog runs; a frame too large to send
    // ends the request with kResultTooLarge.
    template <typename Result, typename... Rest, typename... Defaults>
    void sendDefaultRequestFrame(quint64 opaque, CommandStream& frame,
                                 void (FrontendConnectionInterface::*signal)(qulonglong, Result,
                                                                             Rest...),
                                 Defaults... defaults) {
        if (!writeFrame(frame)) {
            stopCommandWatchDog(opaque);
            emit(this->*signal)(opaque, Result(kResultTooLarge), defaults...);
        }
    }

private slots:
    void socketEncrypted();
    void sslErrors(const QList<QSslError>& errors);
    void onTcpSocketStateChanged(QAbstractSocket::SocketState state);
    void onTcpSocketConnected();
    void onTcpSocketError(QAbstractSocket::SocketError error);
    void onTcpSocketReadyRead();
    void onCheckSendBufferTimerTimeout();
    void onKeepAliveTimerTimeout();
    void onReconnectTimerTimeout();
    void onNetworkDown();
    void onNeedReconnect();

private:
    // Setters may be called from any thread; the values are read on the connection's own. A
    // call from another thread is posted there, behind what was posted before it, and true.
    template <typename Method, typename... Args>
    bool postedToOwnThread(Method method, const Args&... args) {
        if (QThread::currentThread() == thread()) {
            return false;
        }
        postMemCall(this, method, args...);
        return true;
    }
    // False, and nothing is written, when the frame does not fit in one frame.
    bool writeFrame(CommandStream& frame);
    void setStates(FrontendConnectionState clientState, ConnectionState connectionState);
    void leaveOnlineStates();
    void onConnectWatchdog(bool timedOut);
    void onNonceWatchdog(bool timedOut);
    // The reconnect timer at the period of the foreground or the background, unless stopped.
    void resumeReconnecting();
    // The session after connect: no half-open peer keeps it for long.
    void applyTcpUserTimeout();

    void processNonce(QDataStream& in);
    // 0 on success; 1 no or unreadable key, 2 signing failed, 3 unreadable certificate,
    // 5 no certificate.
    int genSignature();
    void sendClientLogin();
    QList<QPair<unsigned short, QByteArray>> getCommandsToSendWithLogin();
    QByteArray localeBytes() const;
    QHostAddress internalAddress() const;
    void processPswdLoginResult(QDataStream& in);
    void processContourInfo(QDataStream& in);
    void processConnectionPreemptedNotify(QDataStream& in);
    void processGetContentCertResult(QDataStream& in);

    // Chat answers; true when the frame was one of them.
    bool dispatchChatFrame(quint16 command, QDataStream& in);
    void processCreateOrJoinNewSingleChat(QDataStream& in);
    void processUpdateGroupChatNameResult(QDataStream& in);
    void processAddNewGroupChatUserResult(QDataStream& in);
    void processExcludeGroupChatUserResult(QDataStream& in);
    void processSetGroupChatAdminResult(QDataStream& in);
    void processUpdateGroupChatMembersResult(QDataStream& in);
    void processSetGroupChatMuteResult(QDataStream& in);
    void processAcceptGroupChatInviteResult(QDataStream& in);
    void processUnsubscribeGroupChatResult(QDataStream& in);
    void processCloseGroupChatResult(QDataStream& in);
    void processDeleteGroupChatResult(QDataStream& in);
    void processDeleteChatForAllResult(QDataStream& in);
    void processScreenshotTakenResult(QDataStream& in);
    void processGetUserGroupChatsResult(QDataStream& in);
    // Chat information, links, modified chats and certificates; true when the frame was one of
    // them.
    bool dispatchChatInfoFrame(quint16 command, QDataStream& in);
    static void registerChatMetaTypes();
    // Writes payload in parts under a started watchdog; kResultTooLarge through signal when it
    // does not fit.
    template <typename Result, typename... Rest, typename... Defaults>
    void sendDefaultPartialRequest(quint64 opaque, quint16 command, const QByteArray& payload,
                                   void (FrontendConnectionInterface::*signal)(qulonglong, Result,
                                                                               Rest...),
                                   Defaults... defaults);
    void processNewGroupChatV4Result(QDataStream& in);
    void processCreateOrJoinNewGroupChatV2Result(QDataStream& in);
    void processUpdateGroupChatAvatarV2Result(QDataStream& in);
    void processGetGroupAvatarResult(QDataStream& in);
    void doGetGroupAvatarV2Result(quint64 opaque, const QByteArray& payload);
    void processGetGroupChatV4Result(QDataStream& in);
    void processCheckAndGetChatInfoIfChangedResult(QDataStream& in);
    void processGetChatInfoByChatIdResult(QDataStream& in);
    void processGetLinkedChatInfoByUrlResult(QDataStream& in);
    void processGetChatCommentsInfoByUrlResult(QDataStream& in);
    void doGetChatCommentsInfoResult(quint64 opaque, const QByteArray& payload);
    void processGetChatInfoByChatUrlResult(QDataStream& in);
    void processWhichUrlResult(QDataStream& in);
    void processGetShortUrlToChat(QDataStream& in);
    void processGetPreviewForUrlResult(QDataStream& in);
    void processJoinToChat(QDataStream& in);
    void processNewChatUrl(QDataStream& in);
    void processGetModifiedChatsInfoV4Result(QDataStream& in);
    void doGetModifiedChatsInfoV4Result(quint64 opaque, const QByteArray& payload);
    void processGetModifiedChatsInfoV6Result(QDataStream& in);
    void doGetModifiedChatsInfoV6Result(quint64 opaque, const QByteArray& payload);
    void processGetChatMembersInfoV2(QDataStream& in);
    void doGetChatMembersInfoV2(quint64 opaque, const QByteArray& payload);
    void processGetGroupEncryptionCertsV4Result(QDataStream& in);
    void doGetGroupEncryptionCertsV4Result(quint64 opaque, const QByteArray& payload);
    void processGetGroupEncryptionCertsV3Result(QDataStream& in);
    void processGetEncryptionCertsV4Result(QDataStream& in);
    void processGetOwnEncryptionCertsV4Result(QDataStream& in);
    // Reads a chat-information answer: opaque, result code, group id, block.
    void processChatInfoAnswer(QDataStream& in, const char* name,
                               void (FrontendConnectionInterface::*signal)(qulonglong, qulonglong,
                                                                           qlonglong,
                                                                           ChatInfoParams));
    // The fuzz target of the chat answers feeds frames through it.
    friend struct FrontendChatAnswersFuzzAccess;
    // Reads (opaque, result code), ends the request's wait and emits signal.
    template <typename Result>
    void processResultOnly(QDataStream& in, const char* name,
                           void (FrontendConnectionInterface::*signal)(qulonglong, Result));
    // Writes the client header of the sign-up requests.
    void writeClientHeader(CommandStream& frame) const;
    bool encryptedOrBetter();
    bool loggedIn();
    // True when the frame's answer was read here.
    bool dispatchAccountFrame(quint16 command, QDataStream& in);
    void processCheckLoginResult(QDataStream& in);
    void processContinueSessionResult(QDataStream& in);
    void processNewUserResult(QDataStream& in);
    void processNewUserWithoutCaptchaResult(QDataStream& in);
    void processNewUserVerifyResult(QDataStream& in);
    void processResendConfirmationCode(QDataStream& in);
    void processNewCaptchaResult(QDataStream& in);
    void processCertReqResult(QDataStream& in);
    void processCertMakeResult(QDataStream& in);
    void processChangeLoginPasswordResult(QDataStream& in);
    void processSet2FAKeyResult(QDataStream& in);
    void processIs2FAEnabledResult(QDataStream& in);
    void processSMAPIRenewTokenResult(QDataStream& in);
    void processListDevicesResult(QDataStream& in);
    void processRemoveDeviceResult(QDataStream& in);
    void processUpdateCurrentDeviceNameResult(QDataStream& in);
    void processMoveChatDeviceHorizonsResilt(QDataStream& in);
    // True when the frame was a push-token answer, read here.
    bool dispatchPushTokenFrame(quint16 command, QDataStream& in);
    void processSaveAppleVoipToken(QDataStream& in);
    void processSaveTokenV2Result(QDataStream& in);
    static void registerMessageMetaTypes();
    void createSendTimer();
    // Stops the send timer and forgets the queued chunks and the payloads being received.
    void releaseSendQueue();

    void processMessageNotification(QDataStream& in);
    void processMessageNotificationV2(QDataStream& in);
    void processChatReadPtrNotification(QDataStream& in);
    void processUpdateChatLastReadPtrResult(QDataStream& in);
    void processGetChatUnreadMessageCountResult(QDataStream& in);
    void processGetChatsWithUnreadServiceMessageForDeviceResult(QDataStream& in);
    void processSetChatsLastReadServiceMessageForDeviceResult(QDataStream& in);
    void processSendMessagingErrorInfoResult(QDataStream& in);
    void processSendNonSecretChatMessageResult(QDataStream& in);
    void processDeleteMessagesResult(QDataStream& in);

    // Contact answers and pushes; true when the frame was one of them.
    friend struct FrontendContactCallReaders;
    bool dispatchContactFrame(quint16 command, QDataStream& in);
    void processGetUserVCardV2Result(QDataStream& in);
    void processSetUserVCardV2Result(QDataStream& in);
    void processGetUserAvatarResult(QDataStream& in);
    void processAddToContactListResult(QDataStream& in);
    void processRemoveFromContactListResult(QDataStream& in);
    void processGetContactListResult(QDataStream& in);
    void processSaveContactVCardResult(QDataStream& in);
    void processGetContactVCardResult(QDataStream& in);
    void processGetContactAvatarResult(QDataStream& in);
    void processGetBlackListResult(QDataStream& in);
    void processInsertToBlackListResult(QDataStream& in);
    void processRemoveFromBlackListResult(QDataStream& in);
    void processImportContactsFromAddressbookResult(QDataStream& in);
    void processContactActivityStatusChanged(QDataStream& in);
    void processGroupChatActivityStatusChanged(QDataStream& in);
    // Readers of joined multi-part answers.
    void doGetUserAvatarResult(quint64 opaque, const QByteArray& data);
    void doGetContactListResult(quint64 opaque, const QByteArray& data);
    void doGetContactVCardResult(quint64 opaque, const QByteArray& data);
    void doGetContactAvatarResult(quint64 opaque, const QByteArray& data);
    // Call and group-call answers and pushes; true when the frame was one of them.
    bool dispatchCallFrame(quint16 command, QDataStream& in);
    void processStartCallResult(QDataStream& in);
    void processAcceptCallResult(QDataStream& in);
    void processStartRinging(QDataStream& in);
    void processStopRinging(QDataStream& in);
    void processClientCallResult(QDataStream& in);
    void processServerCall(QDataStream& in);
    void processServerCallConfirm(QDataStream& in);
    void processServerCallError(QDataStream& in);
    void processBreakCall(QDataStream& in);
    void processServerUdpPacketReceived(QDataStream& in);
    void processStartGroupCallResult(QDataStream& in);
    void processGroupCallActiveMembers(QDataStream& in);
    void processGroupCallServerKeysResult(QDataStream& in);
    void processRequestGroupCallEncryptionKeyResult(QDataStream& in);
    void processGroupCallNotify(QDataStream& in);
    void processGroupCallInitiatorNotify(QDataStream& in);
    void processGroupCallEndNotify(QDataStream& in);
    void processGroupCallMemberConnected(QDataStream& in);
    void processGroupCallMemberDisconnected(QDataStream& in);
    void processGetGroupCallEncryptionKey(QDataStream& in);
    // Start and accept of a one-to-one call: the guarded request and its frame.
    void sendCallDefinitionRequest(quint64 opaqueData, quint16 command, const char* name,
                                   void (FrontendConnectionInterface::*signal)(
                                       CallDefinitionParams),
                                   const std::function<void(CommandStream&)>& write);
    // Frames of the unwatched call operations: written only online.
    void sendOnlineCallFrame(const char* name, quint64 callId, CommandStream& frame);

    quint64 controlStateChangeCounter_ = 0;
    ConnectingControlState connectingControlState_ = ControlNone;
    std::shared_ptr<NetworkManagerInterface> networkManager_;
    CommandAfterConnect commandAfterConnect_ = NoLoginAfterConnect;
    QByteArray loginHash_;
    QByteArray login_;
    QByteArray password_;
    QByteArray twoFACode_;
    QByteArray osVersion_;
    QString hostName_;
    quint16 port_ = 0;
    quint64 deviceHash_ = 0;
    QByteArray deviceUniqueHash_;
    QByteArray deviceName_;
    QByteArray nonce_;
    QByteArray signature_;
    quint64 loginCertId_ = 0;
    quint64 ownCertsHash_ = 0;
    bool killPrevious_ = false;
    QByteArray ownCertificate_;
    QByteArray ownPrivateKey_;
    qint8 fixedBytes_[2] = {0, 0};
    // Owned; made at initialisation.
    QTimer* keepAliveTimer_ = nullptr;
    QTimer* reconnectTimer_ = nullptr;
    bool foreground_ = true;
    // Set by disconnectAndStopTrying: the session stays down until the next connect.
    bool stopTrying_ = false;
    // A connect asked for before the connection was initialised: made once it is. A task that
    // starts while the core still opens its components posts its connect ahead of that.
    bool connectOnInitialize_ = false;
    std::atomic<int> clientState_{ClientDisconnected};
    std::atomic<int> connectionState_{Disconnected};
    // Released with deleteLater.
    QSslSocket* socket_ = nullptr;
    // Since the last whole frame of a known command, or the TCP connect.
    QElapsedTimer sinceLastFrame_;
    // The server answers keep-alives (it need not): silence then means a dead session.
    bool keepAliveAnswered_ = false;
    quint16 pendingCommand_ = 0;
    // 0: no frame header is pending.
    quint16 pendingLength_ = 0;
    QHostAddress forcedInternalAddress_{QHostAddress::AnyIPv6};
    // Read from other threads: atomics, or guarded.
    std::atomic<quint8> deviceCount_{0};
    std::atomic<quint32> buildVersion_{0};
    std::atomic<quint8> testMark_{0};
    QString serverTextMark_;
    QMutex serverTextMarkMutex_;
    QByteArray serverUntrustedRootCert_;
    QMutex serverUntrustedRootCertMutex_;
    quint8 clientOS_ = 0;
    std::atomic<qint64> timeDelta_{0};
    QDateTime modifiedChatsTimestamp_;
    QMap<QString, QString> cachedClientSettings_;
    quint64 clientSettingsHash_ = 0;
    // The last device-list answer; kept across sessions.
    QList<DeviceInfo> deviceList_;
    // Chunks of multi-part requests after their first; guarded by sendQueueMutex.
    QList<QueuedPacket> sendQueue;
    QRecursiveMutex sendQueueMutex;
    // Repeating, kSendTimerIntervalMs; exists while initialised.
    QTimer* sendTimer = nullptr;
    std::shared_ptr<CoreApi::StateDispatcherInterface> stateDispatcher_;
};
