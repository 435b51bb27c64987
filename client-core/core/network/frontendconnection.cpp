/*
 * Runs the client's session with the server over one TLS socket: builds and tears down the socket
 * and its timers, keeps the login data, cuts the incoming bytes into frames and hands each frame
 * to the handler for its command id. Setters called from elsewhere are posted to the object's own
 * thread, so session fields change there, while states are atomics and the server's texts sit
 * behind mutexes. A request starts a watchdog under its opaque number before its frame is written,
 * and the answer carrying that number stops the watchdog and emits a callback signal. doInitialize
 * must run before anything can be sent, and doDeinitialize returns the session fields to their
 * starting values.
 */
#include "frontendconnection.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QLoggingCategory>
#include <QSslSocket>
#include <QTimer>
#include <QtEndian>

#include "core/components/statedispatcherinterface.h"
#include "core/storages/settingnames.h"
#include "core/storages/settings.h"
#include "core/utils/boundedstream.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "frontendconnection_p.h"
#include "networkmanagerinterface.h"

Q_LOGGING_CATEGORY(lcFrontend, "c.front.nt")

std::atomic<int> FrontendConnection::commandTimeout{30000};
std::atomic<int> FrontendConnection::getVcardTimeout{40000};
std::atomic<int> FrontendConnection::getChatInfoTimeout{40000};
std::atomic<int> FrontendConnection::newUserCommandTimeout{60000};
std::atomic<int> FrontendConnection::repeatCodeCommandTimeout{60000};
std::atomic<int> FrontendConnection::changeLoginPasswordCommandTimeout{60000};
// Unlike the atomic timeouts above, these plain ints are not loaded from the settings by the
// constructor. Not being atomic, they must not be changed while another thread may be reading
// them.
int FrontendConnection::updateGroupChatMembersTimeout = 30000;
int FrontendConnection::keepAliveIntervalMs = 10000;
int FrontendConnection::foregroundReconnectPeriodMs = 1000;
int FrontendConnection::backgroundReconnectPeriodMs = 10000;
int FrontendConnection::controlStateRevertMs = 10000;
int FrontendConnection::tcpUserTimeoutMs = 30000;
// With a keep-alive interval of 10000 ms, two whole intervals fit into this limit with 5000 ms to
// spare; keep that relation in mind when changing either number.
int FrontendConnection::silenceLimitMs = 25000;

FrontendConnection::FrontendConnection(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<NetworkManagerInterface>& networkManager,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const std::shared_ptr<nuvaro::settings::Settings>& settings)
    // Never drops queued calls: a login or a disconnect must reach it in every state.
    : FrontendConnectionInterface(false),
      networkManager_(networkManager),
      modifiedChatsTimestamp_(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)),
      stateDispatcher_(stateDispatcher) {
    // Without a thread the object stays in the thread that created it, and the setters then treat
    // that one as its own.
    if (thread) {
        moveToThread(thread.get());
    }
    // Queued signals and posted calls copy their arguments through Qt's meta-type system; an
    // argument of an unregistered type makes Qt drop the call with a warning. A new type used in a
    // signal that crosses threads has to be added to this list.
    qRegisterMetaType<FrontendConnectionInterface::FrontendConnectionState>(
        "FrontendConnectionInterface::FrontendConnectionState");
    qRegisterMetaType<FrontendConnectionInterface::ConnectionState>(
        "FrontendConnectionInterface::ConnectionState");
    qRegisterMetaType<FrontendConnectionInterface::CommandAfterConnect>(
        "FrontendConnectionInterface::CommandAfterConnect");
    qRegisterMetaType<FrontendConnectionInterface::NewLoginType>(
        "FrontendConnectionInterface::NewLoginType");
    qRegisterMetaType<CertMakeResultParams>("CertMakeResultParams");
    qRegisterMetaType<QList<DeviceInfo>>("QList<DeviceInfo>");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QHostAddress>("QHostAddress");
    qRegisterMetaType<QMap<QString, QString>>("QMap<QString,QString>");
    qRegisterMetaType<QList<quint64>>("QList<quint64>");
    qRegisterMetaType<QList<ChatFirstMessagesInfo>>("QList<ChatFirstMessagesInfo>");
    registerMessageMetaTypes();
    registerChatMetaTypes();
    qCDebug(lcFrontend).noquote() << objectName() << "API_VER:" << kApiVersion;

    // The timeouts are static, so values read here apply to every connection in the process. The
    // present value goes in as the fallback, so what an earlier instance loaded carries on where a
    // setting is absent.
    if (settings) {
        using namespace nuvaro::setting_names;
        commandTimeout = settings->get<int>(kCommandTimeout, commandTimeout);
        getVcardTimeout = settings->get<int>(kCommandGetVcardTimeout, getVcardTimeout);
        getChatInfoTimeout = settings->get<int>(kCommandGetChatInfoTimeout, getChatInfoTimeout);
        newUserCommandTimeout = settings->get<int>(kCommandNewUserTimeout, newUserCommandTimeout);
        repeatCodeCommandTimeout =
            settings->get<int>(kCommandRepeatCodeTimeout, repeatCodeCommandTimeout);
        changeLoginPasswordCommandTimeout = settings->get<int>(kCommandChangeLoginPasswordTimeout,
                                                               changeLoginPasswordCommandTimeout);
    }
}

FrontendConnection::~FrontendConnection() {
    // The socket has no parent and must be released by hand, while the keep-alive and reconnect
    // timers are children that QObject deletes. Cutting the signals first keeps a late one from
    // reaching an object being destroyed, and deleteLater leaves the deletion to the socket's own
    // event loop.
    if (socket_ != nullptr) {
        socket_->disconnect();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    if (sendTimer != nullptr) {
        sendTimer->disconnect();
        sendTimer->deleteLater();
        sendTimer = nullptr;
    }
}

// ---- Lifecycle -------------------------------------------------------------------------------

bool FrontendConnection::doInitialize() {
    if (networkManager_) {
        // UniqueConnection refuses a second identical connection, so initialising again does not
        // make one network event run its slot twice.
        connections_ << connect(networkManager_.get(),
                                &NetworkManagerInterface::callbackNetworkDown, this,
                                &FrontendConnection::onNetworkDown, Qt::UniqueConnection);
        connections_ << connect(networkManager_.get(),
                                &NetworkManagerInterface::callbackMustReconnect, this,
                                &FrontendConnection::onNeedReconnect, Qt::UniqueConnection);
    }
    // Zero means that no header is waiting for its payload. A length left over from an earlier
    // socket would make the first bytes of the new stream pass for payload.
    pendingLength_ = 0;
    fixedBytes_[0] = fixedBytes_[1] = 0x58;
    clientOS_ = 1;

    // A repeated initialisation replaces the socket. The old one is silenced before it is
    // scheduled for deletion, so its remaining events cannot be taken for those of the new one.
    if (socket_ != nullptr) {
        socket_->disconnect();
        socket_->deleteLater();
    }
    socket_ = new QSslSocket();
    connections_ << connect(socket_, &QSslSocket::encrypted, this,
                            &FrontendConnection::socketEncrypted);
    // QOverload picks the signal by its parameter list, since QSslSocket can have another member
    // of the same name.
    connections_ << connect(socket_, QOverload<const QList<QSslError>&>::of(&QSslSocket::sslErrors),
                            this, &FrontendConnection::sslErrors);
    connections_ << connect(socket_, &QAbstractSocket::errorOccurred, this,
                            &FrontendConnection::onTcpSocketError);
    connections_ << connect(socket_, &QSslSocket::newSessionTicketReceived, this,
                            &FrontendConnectionInterface::newSessionTicketReceived);
    connections_ << connect(socket_, &QIODevice::readyRead, this,
                            &FrontendConnection::onTcpSocketReadyRead);
    connections_ << connect(socket_, &QAbstractSocket::stateChanged, this,
                            &FrontendConnection::onTcpSocketStateChanged);
    connections_ << connect(socket_, &QAbstractSocket::connected, this,
                            &FrontendConnection::onTcpSocketConnected);
    createSendTimer();

    // Deleting a null pointer does nothing, so this serves the first initialisation as well as a
    // repeated one. The timers are children of this object, and Qt requires children to be created
    // in their parent's thread, so this method has to run there.
    delete keepAliveTimer_;
    keepAliveTimer_ = new QTimer(this);
    connections_ << connect(keepAliveTimer_, &QTimer::timeout, this,
                            &FrontendConnection::onKeepAliveTimerTimeout);
    delete reconnectTimer_;
    reconnectTimer_ = new QTimer(this);
    connections_ << connect(reconnectTimer_, &QTimer::timeout, this,
                            &FrontendConnection::onReconnectTimerTimeout);

    // Each initialisation goes back to the configured entry point; a host or port set before it is
    // overwritten, so a different one must be set afterwards.
    setHostName(Config::serverEntryPoint());
    setPort(quint16(Config::serverEntryPort()));
    const bool initialized = FrontendConnectionInterface::doInitialize();
    // The flag is cleared only when the initialisation succeeds, so after a failure the wish to
    // connect stays for the next attempt, unless doDeinitialize drops it.
    if (initialized && connectOnInitialize_) {
        connectOnInitialize_ = false;
        // After the initialisation has been told: the state changes then reach the task.
        QMetaObject::invokeMethod(this, &FrontendConnection::connectToServer, Qt::QueuedConnection);
    }
    return initialized;
}

void FrontendConnection::doDeinitialize() {
    qCDebug(lcFrontend) << "FrontendConnection::deInitialize";
    connectOnInitialize_ = false;
    if (socket_ != nullptr) {
        // Must come before the signals are cut and the socket is closed: from the next line on,
        // nothing the socket does is reported to this object.
        leaveOnlineStates();
        // This is QObject's disconnect, which removes signal connections and leaves the network
        // alone. The closing below therefore raises no state change or error here that could be
        // taken for a lost connection.
        socket_->disconnect();
        // Pushes out what the socket can write without blocking, giving frames still in its buffer
        // a chance to leave before the close.
        socket_->flush();
        socket_->disconnectFromHost();
        socket_->deleteLater();
        socket_ = nullptr;
    }
    delete reconnectTimer_;
    reconnectTimer_ = nullptr;
    delete keepAliveTimer_;
    keepAliveTimer_ = nullptr;
    releaseSendQueue();
    eraseWatchDogs(kSilent);
    // Watchdogs are found by opaque number, so they are erased before the counter restarts;
    // otherwise a reused number could match a request of the ended session.
    resetOpaqueCounter();

    // Choices made for one session end with it: the command after connect and the kill-previous
    // option have to be set again before the next. Login, password, certificate, key and device
    // data are not touched here.
    foreground_ = false;
    commandAfterConnect_ = NoLoginAfterConnect;
    killPrevious_ = false;
    clientState_.store(ClientDisconnected);
    connectionState_.store(Disconnected);
    forcedInternalAddress_ = QHostAddress(QHostAddress::AnyIPv6);
    deviceCount_ = 0;
    buildVersion_ = 0;
    testMark_ = 0;
    timeDelta_ = 0;
    FrontendConnectionInterface::doDeinitialize();
}

// ---- Accessors -------------------------------------------------------------------------------

FrontendConnectionInterface::ConnectionState FrontendConnection::getConnectionState() {
    // The state is held as an atomic number and cast back to the enum, so it can be read without
    // posting. It may already have changed when the caller looks at it.
    return ConnectionState(connectionState_.load());
}

FrontendConnectionInterface::FrontendConnectionState FrontendConnection::getClientState() {
    return FrontendConnectionState(clientState_.load());
}

// The pattern of the setters: when the call was posted to the object's own thread, this run
// returns at once and the posted one does the assignment. A caller on another thread therefore
// can't count on the new value being in place on return.
void FrontendConnection::setHostName(const QString& hostName) {
    if (postedToOwnThread(&FrontendConnection::setHostName, hostName)) {
        return;
    }
    hostName_ = hostName;
}

void FrontendConnection::setPort(quint16 port) {
    if (postedToOwnThread(&FrontendConnection::setPort, port)) {
        return;
    }
    port_ = port;
}

void FrontendConnection::setLogin(const QByteArray& login) {
    if (postedToOwnThread(&FrontendConnection::setLogin, login)) {
        return;
    }
    // The raw bytes are kept as given, including letter case and anything after a zero byte; only
    // the hash below is made from the normalised form.
    login_ = login;
    // Up to the first zero byte, lower-cased, so that every spelling of a login gives one hash.
    const int zero = login.indexOf('\0');
    // The bytes are decoded before lower-casing so that letters outside ASCII are folded too. For
    // example "Anna" followed by two zero bytes gives zero = 4 and the text "anna", the same as a
    // plain "ANNA", where zero is -1 and the whole array is used.
    const QString text = QString::fromUtf8(zero < 0 ? login : login.left(zero)).toLower();
    loginHash_ = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

void FrontendConnection::setDeviceHash(quint64 deviceHash) {
    if (postedToOwnThread(&FrontendConnection::setDeviceHash, deviceHash)) {
        return;
    }
    deviceHash_ = deviceHash;
}

void FrontendConnection::setDevName(const QByteArray& deviceName) {
    if (postedToOwnThread(&FrontendConnection::setDevName, deviceName)) {
        return;
    }
    deviceName_ = deviceName;
}

void FrontendConnection::setDevUniqueHash(const QByteArray& deviceUniqueHash) {
    if (postedToOwnThread(&FrontendConnection::setDevUniqueHash, deviceUniqueHash)) {
        return;
    }
    deviceUniqueHash_ = deviceUniqueHash;
}

void FrontendConnection::setOwnCertsHash(quint64 ownCertsHash) {
    if (postedToOwnThread(&FrontendConnection::setOwnCertsHash, ownCertsHash)) {
        return;
    }
    ownCertsHash_ = ownCertsHash;
}

void FrontendConnection::setOSVersionString(const QByteArray& osVersion) {
    if (postedToOwnThread(&FrontendConnection::setOSVersionString, osVersion)) {
        return;
    }
    osVersion_ = osVersion;
}

void FrontendConnection::setPassword(const QByteArray& password) {
    if (postedToOwnThread(&FrontendConnection::setPassword, password)) {
        return;
    }
    password_ = password;
}

void FrontendConnection::setTwoFAValidationCode(const QByteArray& code) {
    if (postedToOwnThread(&FrontendConnection::setTwoFAValidationCode, code)) {
        return;
    }
    twoFACode_ = code;
}

void FrontendConnection::setTestMark(quint8 testMark) {
    if (postedToOwnThread(&FrontendConnection::setTestMark, testMark)) {
        return;
    }
    testMark_ = testMark;
}

void FrontendConnection::setBuildVersion(quint32 buildVersion) {
    if (postedToOwnThread(&FrontendConnection::setBuildVersion, buildVersion)) {
        return;
    }
    buildVersion_ = buildVersion;
}

// Only the value 4 counts as installed; another mark, say 3, is still stored and returned by
// getTestMark but gives false here.
bool FrontendConnection::isTestMarkInstalled() {
    return testMark_ == 4;
}

// Before doInitialize and after doDeinitialize there is no socket, and a default configuration is
// returned instead.
QSslConfiguration FrontendConnection::getSocketSslConfiguration() {
    return socket_ != nullptr ? socket_->sslConfiguration() : QSslConfiguration();
}

void FrontendConnection::setCommandAfterConnect(
    FrontendConnectionInterface::CommandAfterConnect command) {
    if (postedToOwnThread(&FrontendConnection::setCommandAfterConnect, command)) {
        return;
    }
    commandAfterConnect_ = command;
}

void FrontendConnection::setOptKillPrevious(bool killPrevious) {
    if (postedToOwnThread(&FrontendConnection::setOptKillPrevious, killPrevious)) {
        return;
    }
    killPrevious_ = killPrevious;
}

void FrontendConnection::setOwnCertificate(const QByteArray& certificatePem) {
    if (postedToOwnThread(&FrontendConnection::setOwnCertificate, certificatePem)) {
        return;
    }
    ownCertificate_ = certificatePem;
}

void FrontendConnection::setOwnPrivateKey(const QByteArray& privateKeyPem) {
    if (postedToOwnThread(&FrontendConnection::setOwnPrivateKey, privateKeyPem)) {
        return;
    }
    ownPrivateKey_ = privateKeyPem;
}

void FrontendConnection::prepareForPasswordLogin(quint64 deviceHash, const QByteArray& deviceName,
                                                 const QByteArray& deviceUniqueHash,
                                                 const QByteArray& osVersion,
                                                 const QByteArray& login,
                                                 const QByteArray& password,
                                                 const QByteArray& twoFACode) {
    // All the values travel in one posted call, so no other call on the object's thread can run
    // between them and see a new login with an old password. Once there, the setters below assign
    // at once.
    if (postedToOwnThread(&FrontendConnection::prepareForPasswordLogin, deviceHash, deviceName,
                          deviceUniqueHash, osVersion, login, password, twoFACode)) {
        return;
    }
    commandAfterConnect_ = PasswordLogin;
    setDeviceHash(deviceHash);
    setDevName(deviceName);
    setDevUniqueHash(deviceUniqueHash);
    setOSVersionString(osVersion);
    setLogin(login);
    setPassword(password);
    setTwoFAValidationCode(twoFACode);
    // Drops what a certificate login may have left, so that the credentials held belong to the one
    // login kind chosen. Nothing here starts a connection.
    ownCertificate_.clear();
    ownPrivateKey_.clear();
}

void FrontendConnection::prepareForCertLogin(quint64 deviceHash, const QByteArray& deviceName,
                                             const QByteArray& deviceUniqueHash,
                                             const QByteArray& osVersion, const QByteArray& login,
                                             const QByteArray& privateKey,
                                             const QByteArray& certificate) {
    // Posted as a whole for the same reason as the password variant. Mind the order: this method
    // takes the private key before the certificate.
    if (postedToOwnThread(&FrontendConnection::prepareForCertLogin, deviceHash, deviceName,
                          deviceUniqueHash, osVersion, login, privateKey, certificate)) {
        return;
    }
    commandAfterConnect_ = CertificateLogin;
    setDeviceHash(deviceHash);
    setDevName(deviceName);
    setDevUniqueHash(deviceUniqueHash);
    setOSVersionString(osVersion);
    setLogin(login);
    setOwnPrivateKey(privateKey);
    setOwnCertificate(certificate);
    // The counterpart of the clearing in prepareForPasswordLogin: password and second-factor code
    // don't outlive a switch to certificates.
    password_.clear();
    twoFACode_.clear();
}

QByteArray FrontendConnection::getServerUntrustedRootCert() {
    // The lock covers the copy being returned. QByteArray shares its data with an atomic reference
    // count, so the copy is cheap and stays valid when the member is replaced later.
    QMutexLocker locker(&serverUntrustedRootCertMutex_);
    return serverUntrustedRootCert_;
}

quint8 FrontendConnection::getDeviceCount() {
    return deviceCount_;
}

// Returns the SHA-256 hash of the normalised login, not the login text passed to setLogin.
QByteArray FrontendConnection::getLogin() {
    return loginHash_;
}

qint32 FrontendConnection::getNatType() {
    // No NAT detection is made.
    return 0;
}

// A null address stands for having no socket; a socket that isn't connected gives a null address
// as well.
QHostAddress FrontendConnection::getSocketLocalAddress() {
    return socket_ != nullptr ? socket_->localAddress() : QHostAddress();
}

QHostAddress FrontendConnection::getSocketPeerAddress() {
    return socket_ != nullptr ? socket_->peerAddress() : QHostAddress();
}

// No public address is determined, so the result is always empty and callers need another source.
QString FrontendConnection::getPublicIpAddress() {
    return QString();
}

quint8 FrontendConnection::getTestMark() {
    return testMark_;
}

QString FrontendConnection::getServerTextMark() {
    QMutexLocker locker(&serverTextMarkMutex_);
    return serverTextMark_;
}

quint32 FrontendConnection::getBuildVersion() {
    return buildVersion_;
}

void FrontendConnection::setForcedInternalAddress(const QHostAddress& address) {
    if (postedToOwnThread(&FrontendConnection::setForcedInternalAddress, address)) {
        return;
    }
    forcedInternalAddress_ = address;
}

// Requests take their number from here; the server's answer brings it back, which is how the two
// are matched. The numbering restarts when the connection is deinitialised.
quint64 FrontendConnection::getUniqueOpaque() {
    return nextOpaque();
}

qint64 FrontendConnection::getTimeDelta() {
    return timeDelta_;
}

// Starts at the Unix epoch in the constructor and is left as it is by doDeinitialize, so it
// carries over from one session to the next.
void FrontendConnection::setModifiedChatsInfoTimestamp(const QDateTime& timestamp) {
    if (postedToOwnThread(&FrontendConnection::setModifiedChatsInfoTimestamp, timestamp)) {
        return;
    }
    modifiedChatsTimestamp_ = timestamp;
}

// Only the watchdogs are stopped and nothing is sent to the server. An answer that still arrives
// is dispatched as usual, and its callback may be emitted, so a caller has to expect results for
// numbers it has cancelled.
void FrontendConnection::cancelRequests(const QList<quint64>& opaqueDatas) {
    for (quint64 opaque : opaqueDatas) {
        stopCommandWatchDog(opaque);
    }
}

void FrontendConnection::setCachedClientSettings(const QMap<QString, QString>& clientSettings,
                                                 qulonglong clientSettingsHash) {
    // Map and hash are posted together because the hash describes that map; setting them in
    // separate calls could pair one with the other's predecessor.
    if (postedToOwnThread(&FrontendConnection::setCachedClientSettings, clientSettings,
                          clientSettingsHash)) {
        return;
    }
    cachedClientSettings_ = clientSettings;
    clientSettingsHash_ = clientSettingsHash;
}

quint64 FrontendConnection::getClientSettingsHash() {
    return clientSettingsHash_;
}

// ---- Frames ----------------------------------------------------------------------------------

bool FrontendConnection::writeFrame(CommandStream& frame) {
    // An empty result marks a frame whose payload doesn't fit; a frame without payload still has
    // its header bytes and so isn't empty.
    const QByteArray bytes = frame.data();
    if (bytes.isEmpty()) {
        qCWarning(lcFrontend).noquote()
            << objectName() << "frame too large, not sent:" << frame.payloadSize()
            << "payload bytes";
        return false;
    }
    // With no socket the frame is dropped and the result is still true: true means the frame was
    // well formed, not that it was sent. Even with a socket, write only puts the bytes into its
    // buffer.
    if (socket_ != nullptr) {
        socket_->write(bytes);
    }
    return true;
}

void FrontendConnection::onTcpSocketReadyRead() {
    if (socket_ != nullptr) {
        readFrames(*socket_);
    }
}

// Takes complete frames until the data runs out and resumes at the next call, with pendingCommand_
// and pendingLength_ carrying a header whose payload has not fully arrived. A device other than
// the socket goes through the same parsing, without the connection check and the silence clock.
void FrontendConnection::readFrames(QIODevice& device) {
    for (;;) {
        // A handler may have ended the session: what is still buffered belongs to it alone.
        if (&device == socket_ && socket_->state() != QAbstractSocket::ConnectedState) {
            return;
        }
        if (pendingLength_ == 0) {
            // A partial header is left in the device, so the next call finds it whole.
            if (device.bytesAvailable() < frontend::kHeaderSize) {
                return;
            }
            uchar header[frontend::kHeaderSize];
            if (device.read(reinterpret_cast<char*>(header), frontend::kHeaderSize) !=
                frontend::kHeaderSize) {
                return;
            }
            // Both fields are 16-bit big-endian: the bytes 00 1F 00 05 give command 31 and a
            // payload of 5 bytes. A payload can thus be no longer than 65535 bytes.
            pendingCommand_ = qFromBigEndian<quint16>(header);
            pendingLength_ = qFromBigEndian<quint16>(header + 2);
        }
        // The header is already consumed here, and its nonzero length makes the next call skip the
        // header step and wait for the rest. With a length of zero the test never holds, so a
        // frame without payload is dispatched at once.
        if (device.bytesAvailable() < pendingLength_) {
            return;
        }
        const QByteArray payload = device.read(pendingLength_);
        const quint16 command = pendingCommand_;
        // Cleared first: the handler may end this session or begin another.
        pendingLength_ = 0;
        // Frames of unknown ids are no sign of a sound stream: garbage reads as such.
        if (dispatchFrame(command, payload, device) && &device == socket_) {
            sinceLastFrame_.restart();
        }
    }
}

bool FrontendConnection::dispatchFrame(quint16 command, const QByteArray& payload,
                                       const QIODevice& device) {
    QDataStream in(payload);
    // QDataStream's encoding of some types depends on its version; fixing it keeps the wire format
    // the same whichever Qt the client is built with.
    in.setVersion(frontend::kStreamVersion);
    switch (command) {
        case frontend::kNonce:
            processNonce(in);
            break;
        case frontend::kKeepAliveAnswer:
            // Nothing waits for it; from now on a session that hears nothing is a dead one.
            keepAliveAnswered_ = true;
            break;
        case frontend::kConnectionPreempted:
            processConnectionPreemptedNotify(in);
            break;
        case frontend::kContourInfo:
            processContourInfo(in);
            break;
        case frontend::kLoginResult:
            processPswdLoginResult(in);
            break;
        case frontend::kGetContentCertResult:
            processGetContentCertResult(in);
            break;
        case frontend::kMessageNotification:
            processMessageNotification(in);
            break;
        case frontend::kChatReadPtrNotification:
            processChatReadPtrNotification(in);
            break;
        case frontend::kMessageNotificationV2:
            processMessageNotificationV2(in);
            break;
        case frontend::kUpdateChatLastReadPtrResult:
            processUpdateChatLastReadPtrResult(in);
            break;
        case frontend::kGetChatUnreadMessageCountResult:
            processGetChatUnreadMessageCountResult(in);
            break;
        case frontend::kGetChatsWithUnreadServiceMessagesResult:
            processGetChatsWithUnreadServiceMessageForDeviceResult(in);
            break;
        case frontend::kSetChatsLastReadServiceMessageForDeviceResult:
            processSetChatsLastReadServiceMessageForDeviceResult(in);
            break;
        case frontend::kSendMessagingErrorInfoResult:
            processSendMessagingErrorInfoResult(in);
            break;
        case frontend::kSendNonSecretChatMessageResult:
            processSendNonSecretChatMessageResult(in);
            break;
        case frontend::kDeleteMessagesResult:
            processDeleteMessagesResult(in);
            break;
        default:
            // The || chain stops at the first group that claims the id, so an id claimed by two
            // groups would reach only the earlier one. The result of dispatchFrame says whether
            // the id was known, not whether the payload made sense.
            if (dispatchAccountFrame(command, in) || dispatchChatFrame(command, in) ||
                dispatchPushTokenFrame(command, in) || dispatchContactFrame(command, in) ||
                dispatchCallFrame(command, in)) {
                break;
            }
            // The id is logged as four hexadecimal digits padded with zeros, so command 31 appears
            // as 0x001f.
            qCDebug(lcFrontend).noquote()
                << objectName() << "unknown command rcvd from server"
                << QStringLiteral("0x%1").arg(command, 4, 16, QLatin1Char('0')) << "len"
                << payload.size() << "bytesAvailable" << device.bytesAvailable();
            return false;
    }
    return true;
}

// ---- Content certificate ---------------------------------------------------------------------

void FrontendConnection::sendGetContentCert(quint64 opaqueData) {
    qCDebug(lcFrontend).noquote() << objectName() << "sendGetContentCert" << opaqueData;
    // The number is passed by pointer and may be changed by this call, so the frame must be built
    // afterwards to carry the final value. When the watchdog can't be started, nothing is sent.
    if (!startDefaultLongCommandWatchDog(
            &opaqueData,
            QStringLiteral("virtual void FrontendConnection::sendGetContentCert(quint64)"),
            commandTimeout, nullptr, &FrontendConnectionInterface::callbackGetContentCertResult,
            QByteArray())) {
        return;
    }
    // The payload is a single qint64, hence 8 bytes. The cast to signed keeps the bits, and the
    // answer's handler casts back to the same unsigned number.
    CommandStream frame(frontend::kGetContentCert, 8);
    frame << qint64(opaqueData);
    sendDefaultRequestFrame(opaqueData, frame,
                            &FrontendConnectionInterface::callbackGetContentCertResult,
                            QByteArray());
}

void FrontendConnection::processGetContentCertResult(QDataStream& in) {
    qint64 opaque = 0;
    quint64 result = 0;
    QByteArray cert;
    in >> opaque >> result >> cert;
    // Stopped before the signal goes out, so that the timeout can't also report a request that has
    // been answered, even if a slot takes long or sends another request.
    stopCommandWatchDog(quint64(opaque));
    emit callbackGetContentCertResult(quint64(opaque), result, cert);
}

// Carries no opaque number and starts no watchdog, as no answer is awaited; a frame that could not
// be written is not reported to the caller.
void FrontendConnection::sendConfirmReceivingDeviceDeleted() {
    qCDebug(lcFrontend).noquote() << objectName() << "sendConfirmReceivingDeviceDeleted";
    CommandStream frame(frontend::kConfirmDeviceDeleted, 0);
    writeFrame(frame);
}
