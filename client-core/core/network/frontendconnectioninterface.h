/*
 * Declares the abstract face of the client's server session: requests go in as pure virtual slots,
 * and answers and server events come out as signals, so the send methods themselves return
 * nothing. A session is first configured through the setters or one of the prepare methods, then
 * connected, then logged in as the chosen command says. Most requests are tied to their answer by
 * a 64-bit opaque number that the caller passes in and the matching signal hands back, while much
 * of the call traffic is matched by call id. Signals such as callbackChatMessageNotification
 * report events that answer no request.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSslConfiguration>
#include <QString>

#include "calldefinitionparams.h"
#include "certmakeresultparams.h"
#include "core/api/types/chatfirstmessagesinfo.h"
#include "chatcommentsinfoparams.h"
#include "chatinfoparams.h"
#include "checkandgetchatinfoifchangedresultparams.h"
#include "createorjoinnewgroupchatdata.h"
#include "getgroupchatresultparamsv4.h"
#include "modifiedchatsinfov6item.h"
#include "serialization/chatuserinfodata.h"
#include "clientcallresultparams.h"
#include "contactlistrecord.h"
#include "core/components/corecomponent.h"
#include "deletedmessage.h"
#include "deviceinfo.h"
#include "getchatmessagesrawresult.h"
#include "groupcallserverkeysparams.h"
#include "importcontactssessionrequestnetworkdata.h"
#include "core/api/types/messagingerrorinfo.h"
#include "nonsecretchatmessage.h"
#include "readpointerdata.h"
#include "servercallparams.h"

// The kind of a push token as the server knows it, one signed byte on the wire.
enum EPushTokenType : qint8 {
    // The numbers go to the server, so they can't be renumbered to close the gap between 0 and 4.
    // A new kind needs a number the server knows and must fit the qint8 range of -128 to 127.
    EPushTokenPlain = 0,
    EPushTokenHuawei = 4,
};
// Lets Qt store the type in a QVariant and copy it into a queued call. An invocation by name also
// looks the type up at run time, so it must be registered with qRegisterMetaType as well;
// otherwise Qt prints a warning and the queued sendSaveDeviceTokenV2 is not delivered.
Q_DECLARE_METATYPE(EPushTokenType)

// The core's one session with the front-end server. Operations run on the connection's thread
// (ServerConnectionThread): other components post them there (postMemCall, queued invocations)
// and receive the signals queued. Only getUniqueOpaque, getClientState, getConnectionState and
// getServerUntrustedRootCert may be called directly from another thread.
class FrontendConnectionInterface : public CoreComponent {
    Q_OBJECT
public:
    // The client state.
    enum FrontendConnectionState : int {
        // Lies below ClientDisconnected, so an ordered test such as state > ClientDisconnected
        // leaves out the error as well as the plain disconnected state. ConnectionState has no
        // error value, so a listener that must tell the two apart has to follow
        // callbackStateChanged.
        ClientSocketError = -1,
        ClientDisconnected = 0,
        ClientConnecting = 1,
        ClientTcpConnected = 2,
        ClientEncrypted = 4,
        // A state of its own, one below ClientOnline: a check for ClientOnline (6) does not accept
        // a session logged in by password (5).
        ClientLoggedInByPassword = 5,
        ClientOnline = 6,
    };
    // Puts the enumerator names into the meta-object, so qDebug prints a name instead of a number
    // and the type can travel in a QVariant. The macro has to follow the enum and needs Q_OBJECT
    // in the class.
    Q_ENUM(FrontendConnectionState)

    // The connection state, the one the account side follows.
    enum ConnectionState : int {
        // The numbers do not line up with FrontendConnectionState, so a value must be mapped by
        // name and not cast. For example, 2 is Encrypted here but ClientTcpConnected there, 4 is
        // LoggedInByPassword here but ClientEncrypted there, and 5 is LoggedInByCertificate here
        // but ClientLoggedInByPassword there.
        Disconnected = 0,
        Connecting = 1,
        Encrypted = 2,
        LoggedInByPassword = 4,
        LoggedInByCertificate = 5,
    };
    Q_ENUM(ConnectionState)

    // Which login follows the server's nonce.
    enum CommandAfterConnect : int {
        // With this value no login is sent once the nonce arrives, so the session does not become
        // logged in by itself. It is also what a zero-initialised variable of this type holds.
        NoLoginAfterConnect = 0,
        CertificateLogin = 1,
        PasswordLogin = 2,
    };
    Q_ENUM(CommandAfterConnect)

    // The kind of a new login given to the sign-up requests.
    enum NewLoginType : int {
        // Numbering starts at 4, so a zero-initialised value matches neither kind and the caller
        // has to choose one explicitly.
        NewLoginPhone = 4,
        NewLoginEmail = 5,
    };
    Q_ENUM(NewLoginType)

    explicit FrontendConnectionInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}

public slots:
    // As a slot this can be invoked by name, which the compiler does not check: after a rename or
    // a changed parameter type, such an invocation still compiles and then fails at run time. A
    // queued invocation can't hand back a return value either, so the getters outside the directly
    // callable four need a blocking queued call from another thread. Made from the connection's
    // own thread, a blocking queued call deadlocks.
    virtual FrontendConnectionInterface::ConnectionState getConnectionState() = 0;
    // connectToServer takes no arguments, so the host and port have to be in place before it runs.
    // Calls queued from one thread at the same priority run in the order they were posted, so
    // posting the setters first and the connect last is enough.
    virtual void setHostName(const QString& hostName) = 0;
    virtual void setPort(quint16 port) = 0;

    // Holds the login as bytes, the same value getLogin hands back as the login hash. The single
    // setters cover one value at a time, where prepareForPasswordLogin and prepareForCertLogin
    // take a whole login's data in one call, so that nothing else can run between its parts.
    virtual void setLogin(const QByteArray& login) = 0;
    virtual void setDeviceHash(quint64 deviceHash) = 0;
    virtual void setDevName(const QByteArray& deviceName) = 0;
    virtual void setDevUniqueHash(const QByteArray& deviceUniqueHash) = 0;
    // Neither prepare method takes this value, so it has to be set here even when one of them
    // supplies the rest.
    virtual void setOwnCertsHash(quint64 ownCertsHash) = 0;
    virtual void setOSVersionString(const QByteArray& osVersion) = 0;
    virtual void setPassword(const QByteArray& password) = 0;
    virtual void setTwoFAValidationCode(const QByteArray& code) = 0;

    virtual void setTestMark(quint8 testMark) = 0;
    virtual void setBuildVersion(quint32 buildVersion) = 0;
    virtual bool isTestMarkInstalled() = 0;
    // Returned by value, so the caller holds a snapshot: changing it does not change the socket,
    // and later changes of the socket do not show in it. It is not among the getters that may be
    // called directly from another thread.
    virtual QSslConfiguration getSocketSslConfiguration() = 0;

    // The command is consulted when the server's nonce arrives, so it must be set before then; a
    // value set later can't affect the login already chosen for that connection.
    virtual void setCommandAfterConnect(
        FrontendConnectionInterface::CommandAfterConnect command) = 0;
    // Not a parameter of either prepare method, so it is set separately, ahead of the connect it
    // should apply to.
    virtual void setOptKillPrevious(bool killPrevious) = 0;
    virtual void setOwnCertificate(const QByteArray& certificatePem) = 0;
    virtual void setOwnPrivateKey(const QByteArray& privateKeyPem) = 0;
    // Six byte arrays stand in a row here, so the compiler accepts them in the wrong order: device
    // name, unique hash, OS version, login, password, then the two-factor code.
    virtual void prepareForPasswordLogin(quint64 deviceHash, const QByteArray& deviceName,
                                         const QByteArray& deviceUniqueHash,
                                         const QByteArray& osVersion, const QByteArray& login,
                                         const QByteArray& password,
                                         const QByteArray& twoFACode) = 0;
    // The private key comes before the certificate, while the setters above list the certificate
    // first. Both are byte arrays, so swapping them compiles and shows up no earlier than when
    // they are used.
    virtual void prepareForCertLogin(quint64 deviceHash, const QByteArray& deviceName,
                                     const QByteArray& deviceUniqueHash,
                                     const QByteArray& osVersion, const QByteArray& login,
                                     const QByteArray& privateKey,
                                     const QByteArray& certificate) = 0;

    // May be called directly from another thread. The bytes come back by value, so the caller's
    // copy stays as it was when the connection moves on.
    virtual QByteArray getServerUntrustedRootCert() = 0;
    virtual quint8 getDeviceCount() = 0;
    // The login hash.
    virtual QByteArray getLogin() = 0;
    // From another thread the answer is a snapshot that can be out of date by the time a request
    // posted afterwards runs. Use it to decide whether to try, and rely on the result code for
    // what happened.
    virtual FrontendConnectionInterface::FrontendConnectionState getClientState() = 0;

    virtual qint32 getNatType() = 0;
    virtual QHostAddress getSocketLocalAddress() = 0;
    virtual QHostAddress getSocketPeerAddress() = 0;
    virtual QString getPublicIpAddress() = 0;
    virtual quint8 getTestMark() = 0;
    virtual QString getServerTextMark() = 0;
    virtual quint32 getBuildVersion() = 0;
    virtual void setForcedInternalAddress(const QHostAddress& address) = 0;
    // Take a number here first, record what it stands for, and post the request after that: the
    // answer is delivered on another path and could otherwise arrive before the caller knows its
    // opaque. Being directly callable from other threads is what makes this order possible. A chat
    // request given 0 takes a fresh number that its caller learns no earlier than the result
    // signal.
    virtual quint64 getUniqueOpaque() = 0;
    // Local time minus server time in milliseconds, taken at the last successful login.
    virtual qint64 getTimeDelta() = 0;

    virtual void disconnectFromHost() = 0;
    // Returns before the outcome is known. Progress arrives through callbackStateChanged and
    // callbackConnectionStateChanged, and a refused login through callbackLoginError.
    virtual void connectToServer() = 0;

    virtual void sendGetContentCert(quint64 opaqueData) = 0;

    // Account requests; each reports through its result signal carrying the opaque.
    virtual void sendCheckLogin(quint64 opaqueData, const QByteArray& loginHash) = 0;
    // There is a single signal for check-login results, callbackCheckLoginResult, so a caller that
    // uses both versions has to tell the answers apart by opaque.
    virtual void sendCheckLoginV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    // Resumes by the sessionId that callbackNewUserResult delivered, so the caller must keep that
    // value together with its sessionTtl. The outcome comes as callbackContinueSessionResult,
    // whose sessionState tells where the session stands.
    virtual void sendContinueSession(quint64 opaqueData, const QByteArray& sessionId) = 0;
    virtual void sendContinueSessionV2(quint64 opaqueData, const QByteArray& sessionId) = 0;
    // Starts the sign-up with a captcha: callbackNewUserResult brings the captcha and the session
    // id, sendNewUserVerify then sends the code, and callbackNewUserVerifyResult closes the step
    // or brings a new captcha. loginType tells whether the new login is a phone number or an
    // e-mail address.
    virtual void sendNewUser(quint64 opaqueData, const QByteArray& param1, const QByteArray& param2,
                             FrontendConnectionInterface::NewLoginType loginType) = 0;
    virtual void sendNewUserV2(quint64 opaqueData, const QByteArray& param1,
                               const QByteArray& param2,
                               FrontendConnectionInterface::NewLoginType loginType) = 0;
    // The variant without a captcha takes no login type and answers through its own signal,
    // callbackNewUserWithoutCaptchaResult, which carries no captcha, session id or lifetimes.
    virtual void sendNewUserLoginWithoutCaptcha(quint64 opaqueData, const QByteArray& param1,
                                                const QByteArray& param2) = 0;
    virtual void sendNewUserVerify(quint64 opaqueData, const QByteArray& verifyCode) = 0;
    // Because of the default argument, moc also registers the form without parameters, so an
    // invocation by name may leave the opaque out. A default on a virtual method is taken from the
    // static type of the call, so an override should repeat the same value. The answer is
    // callbackCodeResent.
    virtual void sendRepeatCode(quint64 opaqueData = 0) = 0;
    // The new picture arrives in callbackNewCaptcha and takes the place of the one from
    // callbackNewUserResult or callbackNewUserVerifyResult.
    virtual void sendChangeCaptcha(quint64 opaqueData = 0) = 0;
    // First of two steps, sent with one certificate request for login and one for encryption.
    // callbackCertReq returns a reqId, and that number, not the opaque, is what the second step
    // refers to.
    virtual void sendCertReq(quint64 opaqueData, const QByteArray& loginCertReq,
                             const QByteArray& encCertReq) = 0;
    // Second step: reqId must be the one callbackCertReq delivered. If that signal brought opaque
    // 7 and reqId 42, the call is sendCertMake(8, 42) with a new opaque 8, and
    // callbackCertMakeResult comes back under 8.
    virtual void sendCertMake(quint64 opaqueData, quint64 reqId) = 0;
    // The old password comes first and the new one second, the opposite of the order of the codes
    // in sendSetAccount2FAKey below.
    virtual void sendChangeLoginPassword(quint64 opaqueData, const QByteArray& oldPassword,
                                         const QByteArray& newPassword) = 0;
    // The code for the new key precedes the code for the old one. All three values are byte
    // arrays, so a swap is not caught at compile time.
    virtual void sendSetAccount2FAKey(quint64 opaqueData, const QByteArray& secretKey,
                                      const QByteArray& newKeyVerificationCode,
                                      const QByteArray& oldKeyVerificationCode) = 0;
    virtual void sendIsTwoFAEnabled(quint64 opaqueData) = 0;
    // The requested token comes with its opaque in callbackSMAPIRenewTokenResult.
    // callbackSmapiAccessTokenRecieved also delivers a token but has no opaque, so it can't be
    // matched to this request.
    virtual void sendSMAPIRenewToken(quint64 opaqueData) = 0;
    virtual void sendGetDeviceList(quint64 opaqueData) = 0;
    // The device hash comes first.
    virtual void sendRemoveDevice(quint64 devHash, quint64 opaqueData) = 0;
    // Here the opaque comes first, unlike in sendRemoveDevice just above, where two 64-bit numbers
    // could be swapped unnoticed.
    virtual void sendUpdateCurrentDeviceName(quint64 opaqueData,
                                             const QByteArray& newDeviceName) = 0;
    // The list of the last device-list answer.
    virtual QList<DeviceInfo> getDeviceList() = 0;
    virtual void sendConfirmReceivingDeviceDeleted() = 0;

    // Sent in parts: the report's JSON can be larger than one frame.
    virtual void sendMessagingErrorInfo(qulonglong opaqueData, const MessagingErrorInfo& info) = 0;
    // Takes many chats at once, each pair joining a chat id with that chat's last read service
    // message. The answer, callbacketSetChatsLastReadServiceMessageForDevice, has one result code
    // for the whole list and names no chat.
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

    // The answer, callbackSendNonSecretChatMessageResult, carries the opaque and a result code but
    // no chat or message id, so the caller has to remember which message the opaque belongs to.
    virtual void sendNonSecretChatMessage(qulonglong opaqueData,
                                          const NonSecretChatMessage& message) = 0;
    // Despite the name it returns nothing: the count arrives later in
    // callbackGetChatUnreadMessageCountResult, which omits the chat id.
    virtual void getChatUnreadMessageCount(qulonglong opaqueData, qulonglong chatId) = 0;
    // The chat id is unsigned here but signed in the group requests and several signals.
    // Converting keeps the 64 bits, so -5 becomes 18446744073709551611 and turns back into -5, but
    // ids should be brought to one type before they are printed, ordered or used as keys.
    virtual void updateChatLastReadPtr(qulonglong opaqueData, qulonglong chatId,
                                       qlonglong lastReadMessageId) = 0;

    // Ends the waiting of these requests silently.
    virtual void cancelRequests(const QList<quint64>& opaqueDatas) = 0;
    // The map and the hash describe the same settings and should be stored and restored as a pair,
    // as callbackClientSettingsResult delivers them. A hash kept with another map would vouch for
    // settings the client doesn't hold.
    virtual void setCachedClientSettings(const QMap<QString, QString>& clientSettings,
                                         qulonglong clientSettingsHash) = 0;
    virtual quint64 getClientSettingsHash() = 0;

    // Chats and group chats. Each answers through its callback...Result signal, which carries
    // the opaque given here (or the fresh one taken for 0) and the server's result code or a
    // local one (kResultNotOnline, kResultNotStarted, kResultTimeout, kResultCancelled,
    // kResultTooLarge).
    virtual void sendNewSingleChat(quint64 opaqueData, const QByteArray& otherLoginHash,
                                   qint64 chatPropertiesBits) = 0;
    // The result signal has no group id and no name, so what was changed must be kept under the
    // opaque until the answer arrives.
    virtual void sendUpdateGroupName(quint64 opaqueData, qint64 groupId,
                                     const QByteArray& groupName) = 0;
    virtual void sendAddNewGroupChatUserV2(quint64 opaqueData, qint64 groupId,
                                           const QByteArray& newUser,
                                           const QByteArray& newUserDescription) = 0;
    // The answer comes under a different verb, callbackExcludeGroupChatUserResult.
    virtual void sendDeleteGroupChatUser(quint64 opaqueData, qint64 groupId,
                                         const QByteArray& deletedUser) = 0;
    // One request both grants and withdraws the role, depending on set.
    // callbackSetGroupChatAdminResult repeats neither the user nor the flag, so the caller has to
    // remember which of the two it asked for.
    virtual void sendSetGroupChatAdmin(quint64 opaqueData, qint64 groupId, const QByteArray& user,
                                       bool set) = 0;
    // Adds and removes in one request; in each pair the member comes first and the description
    // second. A single result code covers both lists, so the signal can't tell which member a
    // failure concerns.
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
    // The ids come back as quint64 in callbackGetUserGroupChatsResult, while the group requests
    // take qint64, so they need converting before they are passed on.
    virtual void sendGetUserGroupChats(quint64 opaqueData) = 0;
    // deleteEverywhere applies to the whole list, so messages to be deleted in different ways need
    // separate requests.
    virtual void sendDeleteMessages(qulonglong opaqueData, const QList<DeletedMessage>& messages,
                                    bool deleteEverywhere) = 0;

    // Moves this device's history horizons on the server (after an import of keys and horizons).
    virtual void sendMoveChatDeviceHorizons(
        quint64 opaqueData, const QList<ChatFirstMessagesInfo>& chatFirstMessagesInfos) = 0;
    // Group chats in several parts, avatars, chat information, links, modified chats and
    // encryption certificates. Answered as the chat requests above.
    virtual void sendNewGroupChatV4(
        quint64 opaqueData, const QByteArray& groupChatName, const QByteArray& groupChatBigAvatar,
        const QByteArray& groupChatSmallAvatar,
        const QList<QPair<QByteArray, QByteArray>>& groupChatMembersHashAndDescription,
        qint64 chatPropertiesBits, const QByteArray& creatorDescription) = 0;
    virtual void sendCreateOrJoinNewGroupChat(quint64 opaqueData,
                                              CreateOrJoinNewGroupChatData data) = 0;
    // The big avatar precedes the small one, as in sendNewGroupChatV4; both are byte arrays, so
    // the order is the caller's responsibility.
    virtual void sendUpdateGroupAvatarV2(quint64 opaqueData, qint64 groupId,
                                         const QByteArray& groupChatBigAvatar,
                                         const QByteArray& groupChatSmallAvatar) = 0;
    virtual void sendGetGroupAvatarV2(quint64 opaqueData, qint64 groupId) = 0;
    virtual void sendGetGroupChatV4(quint64 opaqueData, qint64 groupId) = 0;
    // The three hashes describe what the client already holds, in the order members, small avatar,
    // name; mixing them up compiles and compares the wrong things. In the answer, fieldPresence
    // has to be read along with params, since an empty field alone does not say whether it was
    // sent.
    virtual void sendCheckAndGetChatInfoIfChanged(quint64 opaqueData, qint64 groupId,
                                                  quint64 knownHashOfMembers,
                                                  quint64 knownHashOfSmallAvatar,
                                                  quint64 knownHashOfChatName) = 0;
    virtual void sendGetChatInfoByChatId(quint64 opaqueData, qint64 groupId) = 0;
    // Answers with the same ChatInfoParams as sendGetChatInfoByChatId but through its own signal,
    // which also supplies the group id that the caller, knowing just the URL, did not have.
    virtual void sendGetLinkedChatInfoByUrl(quint64 opaqueData, const QByteArray& url) = 0;
    virtual void sendGetChatCommentsInfoByUrl(quint64 opaqueData, const QByteArray& url) = 0;
    // Not interchangeable with the two requests that yield ChatInfoParams:
    // callbackGetChatInfoByChatUrlResult brings just the URL, a title and an avatar, without a
    // chat id.
    virtual void sendGetChatInfoByChatUrl(quint64 opaqueData, const QByteArray& url) = 0;
    virtual void sendWhichUrl(quint64 opaqueData, const QByteArray& url,
                              const QByteArray& normalizedUrl) = 0;
    virtual void sendGetShortUrlToChat(quint64 opaqueData, qint64 chatId) = 0;
    // timeout goes to the server as given; the client waits commandTimeout.
    virtual void sendGetPreviewForUrl(quint64 opaqueData, const QByteArray& url,
                                      quint32 timeout) = 0;
    // chatId and key are both qint64 and adjacent, so swapping them compiles.
    // callbackJoinToChatResult returns no chat id, so the opaque is the link back to the chat.
    virtual void sendJoinToChat(quint64 opaqueData, qint64 chatId, qint64 key,
                                const QByteArray& referrer, bool temporary) = 0;
    // Returns nothing in spite of its name. callbackGetModifiedChatsInfoV4Result carries an
    // optional list, so a receiver must check that a list is present before reading it; an absent
    // list and an empty one are different answers.
    virtual void getModifiedChatsInfoV4(quint64 opaqueData, const QDateTime& time) = 0;
    // The hash tells the server which certificates the client already has. In
    // callbackGetChatMembersInfoV2Result, look at certsMatch before certs, since an empty list by
    // itself does not say whether the known set is still right.
    virtual void sendGetChatMembersInfoV2(quint64 opaqueData, qint64 chatId,
                                          quint64 knownCertificatesHash) = 0;
    // The answer repeats the group id, whereas the answer to sendGetEncryptionCertsV4 below does
    // not repeat the receiver's login, which has to be remembered under the opaque.
    virtual void sendGetGroupEncryptionCertsV4(quint64 opaqueData, qint64 serverGroupId,
                                               quint64 hashOfKnownCertificates) = 0;
    virtual void sendGetEncryptionCertsV4(quint64 opaqueData, const QByteArray& receiverLogin,
                                          quint64 hashOfKnownCertificates) = 0;
    // Push tokens; invoked by name, queued. Each answers through its result signal.
    virtual void sendSaveAppleVoipToken(quint64 opaqueData, const QByteArray& tokenAppleVoip,
                                        qint64 salt) = 0;
    // tokenType travels as its enum number. In an invocation by name the argument must have
    // exactly the type EPushTokenType; a plain integer does not match the signature.
    virtual void sendSaveDeviceTokenV2(quint64 opaqueData, EPushTokenType tokenType,
                                       const QByteArray& token, qint64 salt) = 0;
    // Only the iOS build uses the flag.
    virtual void setIosXcodeVersion(bool xcodeVersion) = 0;
    // Contacts: own and contacts' vCards and avatars, the contact list, the block list, the
    // address-book import and the activity status. Each request answers through its callback
    // signal carrying the opaque; the activity operations expect no answer.
    virtual void sendGetBlockedContactsList(quint64 opaqueData) = 0;
    virtual void sendAddContactToBlockList(quint64 opaqueData,
                                           const QByteArray& contactCredentialHash) = 0;
    virtual void sendRemoveContactFromBlockList(quint64 opaqueData,
                                                const QByteArray& contactCredentialHash) = 0;
    virtual void sendGetUserVCardV2(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendGetUserAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;
    // The vCard, the avatar and the contact hashes go out in one request and share one result in
    // callbackSetUserVCardV2Result.
    virtual void sendSetUserVCardV2(quint64 opaqueData, const QByteArray& vCard,
                                    const QByteArray& encodedAvatar,
                                    const QList<QByteArray>& contactsHashes) = 0;
    // Without an opaque or an answer, a status that was not sent goes unnoticed. The receiving
    // side sees such a status as callbackContactActivityStatusChanged with the sender's hash.
    virtual void sendActivityStatus(const QByteArray& receiverHash, quint16 status) = 0;
    // The caller supplies the receivers itself, next to the group id, so the list has to be
    // current when the call is made.
    virtual void sendGroupActivityStatus(const QList<QByteArray>& receiversHash,
                                         qint64 serverGroupId, quint16 status) = 0;
    // There is no separate opaque parameter, although callbackImportContactsResult carries one.
    // That signal also names the session and the part, and since partNumber is a qint8 it can't
    // count past 127.
    virtual void sendImportContacts(ImportContactsSessionRequestNetworkData data) = 0;
    virtual void sendAddToContactList(quint64 opaqueData, QByteArray contactLoginHash) = 0;
    virtual void sendRemoveFromContactList(quint64 opaqueData, QByteArray contactLoginHash) = 0;
    virtual void sendGetContactList(quint64 opaqueData, quint64 lastUpdateTimestamp) = 0;
    virtual void sendSaveContactVCard(quint64 opaqueData, const QByteArray& loginHash,
                                      const QByteArray& vCard,
                                      const QByteArray& encodedAvatar) = 0;
    virtual void sendGetContactVCard(quint64 opaqueData, const QByteArray& loginHash) = 0;
    virtual void sendGetContactAvatar(quint64 opaqueData, const QByteArray& loginHash) = 0;

    // One-to-one calls. Start and accept answer with a CallDefinitionParams carrying the
    // opaque; the other operations are sent only online and report nothing.
    virtual void sendStartCall(quint64 opaqueData, const QByteArray& calleeLoginHash) = 0;
    // callId is the one callbackStartRinging announced. Accepting is answered under the opaque,
    // whereas refusing through sendCallBusy or sendCallReject takes the call id alone.
    virtual void sendAcceptCall(quint64 opaqueData, quint64 callId) = 0;
    virtual void sendCallBusy(quint64 callId) = 0;
    virtual void sendCallReject(quint64 callId) = 0;
    virtual void sendCallClientError(quint64 callId) = 0;
    // The result, callbackClientCallResult, is matched by its initialCallId, as this request has
    // no opaque. The old call id and the new one are both plain 64-bit numbers, so keep their
    // order.
    virtual void sendClientCall(quint64 callId, const QByteArray& callingLoginHash,
                                quint64 oldCallId, quint64 oldOtherPartyDeviceHash,
                                const QByteArray& callExtraData) = 0;
    // The result code goes out together with the address and port, so the caller has to supply a
    // meaningful value for it too.
    virtual void sendReadyForReceiveDirectCall(quint64 callId, const QHostAddress& ha,
                                               quint16 udpPort, quint64 resultCode) = 0;
    virtual void sendIncreaseCallTimers(quint64 callId, quint32 seconds) = 0;
    virtual void sendClientDirectCallBackPortReady(quint64 callId, const QHostAddress& udpAddress,
                                                   quint16 port) = 0;
    virtual void sendReadyContinueOutgoingDirectCall(quint64 callId,
                                                     const QHostAddress& udpAddress,
                                                     quint16 port) = 0;
    virtual void sendCallEstablished(quint64 callId) = 0;
    virtual void sendCallUnestablished(quint64 callId) = 0;
    // The reason goes to the server, but callbackBreakCall on the receiving side has the call id
    // alone, so a receiver can't learn the reason from that signal.
    virtual void sendBreakCall(quint64 callId, quint64 reason) = 0;
    virtual void sendAcceptIncomingCallViaPush(quint64 callId) = 0;
    virtual void sendRejectIncomingCallViaPush(quint64 callId) = 0;

    // Group calls. The server-keys and key requests wait under the group call id, so only one
    // of them can wait for a group call at a time.
    virtual void sendStartGroupCall(quint64 opaqueData, qint64 groupId) = 0;
    // Takes the id of the call, not of the group: the group id is a qint64 and the call id a
    // quint64, and C++ converts one into the other silently.
    virtual void sendGetGroupCallActiveMembers(quint64 opaqueData, quint64 groupCallId) = 0;
    // Takes no opaque, so the group call id is what identifies the answer,
    // callbackGroupCallServerKeys. Wait for that before sending the key request below for the same
    // call.
    virtual void sendGetGroupCallServerKeys(quint64 groupCallId) = 0;
    virtual void sendRequestGroupCallEncryptionKey(quint64 groupCallId) = 0;
    // Written in any client state.
    virtual void sendGetGroupCallEncryptionKeyResult(quint64 groupCallId,
                                                     const QByteArray& loginHash,
                                                     quint64 deviceHash,
                                                     const QByteArray& encryptionKey) = 0;
    virtual void sendGroupCallReject(quint64 groupCallId) = 0;

signals:
    void newSessionTicketReceived();
    // The enum is written with its class name because moc stores the type as text, and queued
    // delivery finds the registered type by that text.
    void callbackConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void callbackStateChanged(FrontendConnectionInterface::FrontendConnectionState state);
    // clientSettings and clientSettingsHash belong together, the pair that setCachedClientSettings
    // takes. changed lets a receiver skip applying settings it already has.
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
    // The result code is signed here and unsigned in many other signals. A code with its top bit
    // set therefore looks different: -1 here would read as 18446744073709551615 there, so compare
    // codes in one type.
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
    // Carries two lifetimes: ttl stands next to the captcha and sessionTtl next to the session id.
    // Both are plain int, so a handler has to keep their order.
    void callbackNewUserResult(qulonglong opaqueData, qulonglong result, QByteArray captcha,
                               int ttl, QByteArray sessionId, int sessionTtl);
    void callbackNewUserWithoutCaptchaResult(qulonglong opaqueData, qulonglong result);
    // newCaptcha gives the user another try without starting the sign-up again.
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

    // Group chats in several parts, avatars, chat information and links.
    void callbackNewGroupChatV4Result(qulonglong opaqueData, qulonglong resultCode,
                                      qlonglong groupId);
    void callbackCreateOrJoinNewGroupChatResult(qulonglong opaqueData, qulonglong resultCode,
                                                qlonglong groupId);
    void callbackUpdateGroupChatAvatarV2Result(qulonglong opaqueData, qulonglong resultCode);
    void callbackGetGroupAvatarV2Result(qulonglong opaqueData, qulonglong resultCode,
                                        qlonglong groupId, QByteArray avatar);
    void callbackGetGroupChatV4Result(qulonglong opaqueData, qulonglong resultCode,
                                      qlonglong groupId, GetGroupChatResultParamsV4 params);
    // fieldPresence as the server sent it.
    void callbackCheckAndGetChatInfoIfChangedResult(
        qulonglong opaqueData, qulonglong resultCode, uchar fieldPresence,
        CheckAndGetChatInfoIfChangedResultParams params);
    void callbackGetChatInfoByChatIdResult(qulonglong opaqueData, qulonglong resultCode,
                                           qlonglong groupId, ChatInfoParams params);
    void callbackGetLinkedChatInfoByUrlResult(qulonglong opaqueData, qulonglong resultCode,
                                              qlonglong groupId, ChatInfoParams params);
    void callbackGetChatCommentsInfoResult(qulonglong opaqueData, qulonglong resultCode,
                                           qlonglong groupId, ChatCommentsInfoParams params);
    void callbackGetChatInfoByChatUrlResult(qulonglong opaqueData, qulonglong result,
                                            QByteArray url, QByteArray title, QByteArray avatar);
    void callbackWhichUrlResult(qulonglong opaqueData, qulonglong result, int type,
                                QByteArray url);
    void callbackGetShortUrlToChatResult(qulonglong opaqueData, qulonglong result,
                                         qlonglong chatServerId, QByteArray url);
    void callbackGetPreviewForUrlResult(qulonglong opaqueData, qulonglong result,
                                        QByteArray previewData);
    void callbackJoinToChatResult(qulonglong opaqueData, qulonglong result);
    // Modified chats and encryption certificates. The V6 and own-certificates answers belong to
    // requests the certificate login carries; no watchdog waits for them.
    void callbackGetModifiedChatsInfoV4Result(
        qulonglong opaqueData, qulonglong resultCode,
        std::experimental::optional<QList<Messenger::ChatUserInfoData>> chatsData);
    // A plain list, unlike the optional in the V4 signal above, so an absent list and an empty one
    // look the same here and resultCode has to be checked first.
    void callbackGetModifiedChatsInfoV6Result(qulonglong opaqueData, qulonglong resultCode,
                                              QList<ModifiedChatsInfoV6Item> chatsData);
    void callbackGetChatMembersInfoV2Result(qulonglong opaqueData, qulonglong result,
                                            QList<QByteArray> certs, bool certsMatch);
    // findResult is the server's byte, 0..255.
    void callbackGetGroupEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                                 qlonglong groupId, QList<QByteArray> certs,
                                                 int findResult);
    void callbackEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                         QList<QByteArray> certs, int findResult);
    void callbackOwnEncryptionCertsV4Result(qulonglong opaqueData, qulonglong result,
                                            QList<QByteArray> ownEncryptionCerts,
                                            bool hashMatches);

    void callbackSaveAppleVoipTokenResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackSaveTokenV2Result(qulonglong opaqueData, qulonglong resultCode);

    // Contacts.
    void callbackImportContactsResult(qulonglong opaqueData, qulonglong result, qlonglong sessionId,
                                      qint8 partNumber, qlonglong importedContactsCount,
                                      qlonglong potentialContactsCount);
    void callbackGetUserVCardResult(qulonglong opaqueData, qulonglong result, QByteArray vCard);
    void callbackSetUserVCardV2Result(qulonglong opaqueData, qulonglong result);
    void callbackGetUserAvatarResult(qulonglong opaqueData, qulonglong result, QByteArray avatar);
    void callbackBlockedContactsListReceived(qulonglong opaqueData, qulonglong result,
                                             QList<QByteArray> blockedContacts);
    void callbackAddContactToBlockListResult(qulonglong opaqueData, qulonglong result);
    void callbackRemoveContactFromBlockListResult(qulonglong opaqueData, qulonglong result);
    void callbackContactActivityStatusChanged(QByteArray senderHash, quint16 status);
    void callbackGroupChatActivityStatusChanged(QByteArray loginHash, qlonglong serverGroupId,
                                                quint16 status);
    void callbackAddToContactListResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackRemoveFromContactListResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackGetContactListResult(qulonglong opaqueData, qulonglong resultCode,
                                      QList<ContactListRecord> contacts);
    void callbackSaveContactVCardResult(qulonglong opaqueData, qulonglong resultCode);
    void callbackGetContactVCardResult(qulonglong opaqueData, qulonglong result, QByteArray vCard);
    void callbackGetContactAvatarResult(qulonglong opaqueData, qulonglong result,
                                        QByteArray avatar);

    // One-to-one calls.
    void callbackStartCall(CallDefinitionParams params);
    void callbackAcceptCall(CallDefinitionParams params);
    void callbackStartRinging(qulonglong callId, QByteArray callerLoginHash,
                              qulonglong callerDeviceHash);
    void callbackStopRinging(qulonglong callId, qulonglong reason);
    // Matched by the id given as callId in sendClientCall; params holds the rest of the answer.
    void callbackClientCallResult(qulonglong initialCallId, qulonglong result,
                                  ClientCallResultParams params);
    void callbackServerCall(ServerCallParams params);
    void callbackServerCallConfirm(qulonglong callId, qulonglong result,
                                   qulonglong calleeDeviceHash, QHostAddress destAddress,
                                   quint16 destUdpPort);
    void callbackCallError(qulonglong callId, qulonglong errorCode);
    void callbackBreakCall(qulonglong callId);
    void callbackServerUdpPortCatchConfirm(quint16 udpPort, qulonglong key);

    // Group calls.
    void callbackStartGroupCallResult(qulonglong opaqueData, qlonglong resultCode,
                                      qlonglong serverGroupId);
    void callbackGroupCallActiveMembers(qulonglong opaqueData, qulonglong groupCallId,
                                        QList<QByteArray> loginHashes);
    void callbackGroupCallServerKeys(GroupCallServerKeysParams params);
    void callbackRequestGroupCallEncryptionKeyResult(qulonglong groupCallId,
                                                     QByteArray encryptionKey,
                                                     qlonglong resultCode);
    // Another member's device asks this one for the key. The answer is
    // sendGetGroupCallEncryptionKeyResult with the same group call id, login hash and device hash,
    // which direct the key to the device that asked.
    void callbackGetGroupCallEncryptionKey(qulonglong groupCallId, QByteArray loginHash,
                                           qulonglong deviceHash, QByteArray certPem);
    // Pairs the group call id with the group id. callbackStartGroupCallResult does not contain the
    // call id, so the member who started the call gets the pairing from
    // callbackGroupCallInitiatorNotify below.
    void callbackGroupCallNotify(qulonglong groupCallId, qlonglong groupId,
                                 QByteArray initiatorHash, QDateTime startDate);
    void callbackGroupCallInitiatorNotify(qulonglong groupCallId, qlonglong groupId,
                                          QDateTime startDate);
    void callbackGroupCallEndNotify(qulonglong groupCallId, qlonglong groupId);
    void callbackGroupCallMemberConnected(qulonglong callId, qlonglong groupId,
                                          QByteArray loginHash);
    void callbackGroupCallMemberDisconnected(qulonglong callId, qlonglong groupId,
                                             QByteArray loginHash);
};

// Qt handles a QList of a known type by itself but not an optional, so this signal parameter needs
// its own declaration to pass through a queued connection. The macro takes a single argument and
// must stand outside the class, at namespace level.
Q_DECLARE_METATYPE(std::experimental::optional<QList<Messenger::ChatUserInfoData>>)
