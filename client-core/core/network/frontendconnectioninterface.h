#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include "core/components/corecomponent.h"
#include "deletedmessage.h"
#include "getchatmessagesrawresult.h"
#include "messagingerrorinfo.h"
#include "nonsecretchatmessage.h"
#include "readpointerdata.h"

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

    virtual void sendDeleteMessages(qulonglong opaqueData, const QList<DeletedMessage>& messages,
                                    bool deleteEverywhere) = 0;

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
};
