// Session establishment, login and the session's own pushes; the socket's state changes and
// errors, and the ends of a session.

#include <openssl/err.h>
#include <openssl/pem.h>

#include <QLocale>
#include <QSslCipher>
#include <QSslSocket>
#include <QTimer>
#include <cstdio>

#include "core/components/statedispatcherinterface.h"
#include "core/utils/boundedstream.h"
#include "core/utils/core_config.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "frontendconnection.h"
#include "frontendconnection_p.h"
#include "networkmanagerinterface.h"

namespace {

// The OS version and, in the password login, the device name are cut to this many bytes.
constexpr int kLoginTextLimit = 128;
constexpr qint32 kLoginFlags = 8;
// The same as kLoginFlags with the lowest bit added (8 | 1). A certificate login picks between the
// two, a password login sends this one regardless.
constexpr qint32 kLoginFlagsKillPrevious = 9;

// Pads to 16 digits, the full width of a quint64: 42 becomes 0x000000000000002a.
QString hex(quint64 value) {
    return QStringLiteral("0x%1").arg(value, 16, 16, QLatin1Char('0'));
}

}  // namespace

// Stores the two values one after the other and emits nothing; callers emit the callbacks
// themselves, after this call, so that handlers read the new states.
void FrontendConnection::setStates(FrontendConnectionState clientState,
                                   ConnectionState connectionState) {
    clientState_.store(clientState);
    connectionState_.store(connectionState);
}

// ---- Connect ---------------------------------------------------------------------------------

void FrontendConnection::connectToServer() {
    qCDebug(lcFrontend).noquote() << " #NETSTAT"
                                  << "connectToServer"
                                  << " CONNECT TO SERVER BEGIN";
    // The wish to connect is remembered in connectOnInitialize_ instead of being lost;
    // disconnectAndStopTrying withdraws it.
    if (socket_ == nullptr) {
        qCWarning(lcFrontend) << "connectToServer: the connection is not initialised";
        connectOnInitialize_ = true;
        return;
    }
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        qCDebug(lcFrontend) << "wrong state for connect." << socket_->state();
        return;
    }
    if (stateDispatcher_) {
        stateDispatcher_->setConnectingToFrontendState(true);
    }
    // The TLS settings must be in place before connectToHostEncrypted begins. An explicit connect
    // also lifts the ban that disconnectAndStopTrying put on reconnecting.
    initSslConfiguration(hostName_);
    stopTrying_ = false;

    // The watchdog is armed before the socket starts, so that no attempt runs without a time
    // limit. If it cannot be armed, the socket is left alone and the code after this block reports
    // the connection as disconnected.
    quint64 opaque = kConnectOpaque;
    if (startCommandWatchDog(
            &opaque, [this](bool timedOut, quint64) { onConnectWatchdog(timedOut); },
            QStringLiteral("connectToServer"), commandTimeout)) {
        qCDebug(lcFrontend).noquote()
            << "connectToServer" << hostName_ + QLatin1Char(':') + QString::number(port_)
            << "clientState:" << clientState_.load();
        socket_->connectToHostEncrypted(hostName_, port_, QIODevice::ReadWrite,
                                        QAbstractSocket::AnyIPProtocol);
        return;
    }
    setStates(ClientDisconnected, Disconnected);
    emit callbackConnectionStateChanged(Disconnected);
    emit callbackStateChanged(ClientDisconnected);
    emit callbackOnlineStatusChanged(0);
    leaveOnlineStates();
}

void FrontendConnection::initSslConfiguration(const QString& host) {
    Q_UNUSED(host)
    socket_->setSslConfiguration(Config::getSslConfigurationFrontend());
    // Has to follow setSslConfiguration, which replaces the whole configuration, the protocol
    // included. Peers that offer nothing newer than TLS 1.2 fail the handshake.
    socket_->setProtocol(QSsl::TlsV1_3OrLater);
}

// No TLS session within the timeout, or the session ended before it was established.
void FrontendConnection::onConnectWatchdog(bool timedOut) {
    // First, so that the closing below does not count as a lost session.
    clientState_.store(ClientDisconnected);
    if (socket_ != nullptr) {
        // Aborted, not closed: a close while the TCP connect waits only marks it to be closed
        // once connected, and the kernel's retries of the given-up connect then hold off every
        // new one.
        socket_->abort();
    }
    // With the client state already reset, onTcpSocketStateChanged skips its lost-session branch
    // during the abort, so the online status and the dispatcher are updated here.
    connectionState_.store(Disconnected);
    emit callbackConnectionStateChanged(Disconnected);
    emit callbackStateChanged(ClientDisconnected);
    emit callbackOnlineStatusChanged(0);
    leaveOnlineStates();
    // The TCP connect stopped the reconnect timer, and the closing above no longer counts as a
    // lost session: a server that takes connections and never answers would be given up.
    if (timedOut) {
        // Not needed when the watchdog was cancelled by a lost session: the branch in
        // onTcpSocketStateChanged that erases the watchdogs resumes reconnecting itself.
        resumeReconnecting();
    }
}

// Neither online nor connecting: the socket is unconnected or no connect is under way.
void FrontendConnection::leaveOnlineStates() {
    if (stateDispatcher_) {
        stateDispatcher_->setOnlineState(false);
        stateDispatcher_->setConnectingToFrontendState(false);
    }
}

// TLS is up but nobody is logged in yet. The login continues in processNonce once the server's
// nonce arrives, so the connect watchdog gives way to one for the nonce.
void FrontendConnection::socketEncrypted() {
    qCDebug(lcFrontend).noquote() << " #NETSTAT"
                                  << "socketEncrypted"
                                  << " CONNECT TO SERVER TLS ENCRYPTED";
    const QSslCipher cipher = socket_->sessionCipher();
    qCDebug(lcFrontend).noquote() << "cipher:"
                                  << QStringLiteral("%1, %2 (%3/%4)")
                                         .arg(cipher.authenticationMethod(), cipher.name())
                                         .arg(cipher.usedBits())
                                         .arg(cipher.supportedBits())
                                  << socket_->peerAddress().toString() << socket_->peerName();
    setStates(ClientEncrypted, Encrypted);
    stopCommandWatchDog(kConnectOpaque);
    emit callbackStateChanged(ClientEncrypted);
    emit callbackConnectionStateChanged(Encrypted);

    // A login is due once the nonce comes; a server that never sends it must not leave the
    // login hanging.
    if (commandAfterConnect_ == CertificateLogin || commandAfterConnect_ == PasswordLogin) {
        quint64 opaque = kNonceOpaque;
        startCommandWatchDog(
            &opaque, [this](bool timedOut, quint64) { onNonceWatchdog(timedOut); },
            QStringLiteral("waitForNonce"), commandTimeout);
    }
}

// A cancelled wait means the session is already ending, so it is reported and nothing more is
// closed. A timeout has to end the session here, in a way that depends on the kind of login.
void FrontendConnection::onNonceWatchdog(bool timedOut) {
    emit callbackLoginError(timedOut ? kResultTimeout : kResultCancelled, QByteArray());
    if (!timedOut) {
        return;
    }
    // A session by certificate is the device's own, kept up by reconnecting: one the server
    // left without a nonce is lost as any other. A password login waits for its user instead.
    if (commandAfterConnect_ == CertificateLogin) {
        // Leaves stopTrying_ as it is, so the socket's state change can start the reconnect timer.
        disconnectFromHost();
    } else {
        disconnectAndStopTrying();
    }
}

void FrontendConnection::sslErrors(const QList<QSslError>& errors) {
    for (const QSslError& error : errors) {
        qCDebug(lcFrontend).noquote()
            << "FrontendConnection::sslErrors  ERROR:" << error.errorString();
    }
    // Unless the errors are ignored from within this handler, QSslSocket drops the connection.
    // With verification enabled they are just logged and the handshake fails.
    if (!Config::sslVerificationEnabled() && socket_ != nullptr) {
        socket_->ignoreSslErrors();
    }
}

// ---- Nonce and login -------------------------------------------------------------------------

void FrontendConnection::processNonce(QDataStream& in) {
    qCDebug(lcFrontend).noquote() << " #NETSTAT"
                                  << "processNonce"
                                  << " CONNECT TO SERVER NONCE RECIEVED";
    // Stopped before the signature is made, so that the nonce watchdog cannot report a timeout for
    // a nonce that has come.
    stopCommandWatchDog(kNonceOpaque);
    nonce_.clear();
    in >> nonce_;
    switch (commandAfterConnect_) {
        case CertificateLogin:
            // A nonzero code blocks the login even where the signature itself was made, as with
            // codes 3 and 5: the certificate's serial number would be missing from the frame.
            if (genSignature() != 0) {
                // Without a valid signature the login would carry an empty or stale one.
                emit callbackLoginError(kResultNotStarted, QByteArray());
                disconnectAndStopTrying();
                return;
            }
            break;
        case PasswordLogin:
            // The empty signature is what makes sendClientLogin choose the password form.
            signature_.clear();
            break;
        default:
            return;
    }
    sendClientLogin();
}

// Signs the nonce with the own private key (SHA-256 digest), then takes the serial number and the
// device hash from the own certificate for the login frame. Returns 0 on success, 1 for a missing
// or undecodable key, 2 when signing fails, 3 for an undecodable certificate and 5 for a missing
// one. The old signature is cleared first, so that no failure leaves it behind.
int FrontendConnection::genSignature() {
    signature_.clear();
    if (ownPrivateKey_.isEmpty()) {
        qCWarning(lcFrontend) << "Wrong pkey.";
        return 1;
    }
    // The BIO reads the key's bytes in place without copying them, so ownPrivateKey_ must not
    // change while it is in use.
    nuvaro::ossl::Bio keyBio(BIO_new_mem_buf(ownPrivateKey_.constData(), ownPrivateKey_.size()));
    nuvaro::ossl::Pkey key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr)
                                  : nullptr);
    if (!key) {
        // The failed PEM read leaves entries in OpenSSL's error queue for this thread. Left there,
        // they could be taken for errors of a later OpenSSL call, the TLS socket's included.
        ERR_clear_error();
        qCWarning(lcFrontend) << "Error decoding private key file";
        return 1;
    }
    nuvaro::ossl::MdCtx context(EVP_MD_CTX_new());
    // EVP_PKEY_get_size gives the largest possible signature, not the final one. For a P-256 key
    // that is 72 bytes, while a signature may come to 70 or 71. length goes in as the buffer's
    // capacity and comes back as the bytes used, hence the resize below.
    QByteArray signature(EVP_PKEY_get_size(key.get()), Qt::Uninitialized);
    size_t length = size_t(signature.size());
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
        EVP_DigestSignUpdate(context.get(), nonce_.constData(), size_t(nonce_.size())) != 1 ||
        EVP_DigestSignFinal(context.get(), reinterpret_cast<unsigned char*>(signature.data()),
                            &length) != 1) {
        ERR_print_errors_fp(stderr);
        return 2;
    }
    signature.resize(int(length));
    signature_ = signature;

    if (ownCertificate_.isEmpty()) {
        return 5;
    }
    const std::shared_ptr<X509> certificate = makeSharedX509(ownCertificate_);
    if (!certificate) {
        ERR_print_errors_fp(stderr);
        qCWarning(lcFrontend) << "Error decoding certificate file";
        return 3;
    }
    // sendClientLogin sends this number and the device hash set below, so both have to be ready
    // before the frame is built.
    loginCertId_ = getX509SerialNumber(certificate.get());
    qCDebug(lcFrontend) << "cert serial found: " << loginCertId_;
    setDeviceHash(getDeviceIdFromX509(certificate.get()));
    qCDebug(lcFrontend) << "Dev Hash From cert:" << deviceHash_;
    return 0;
}

// Keeps the language part of the locale's name: "de_DE" gives "de". A shorter name such as "C"
// stays as it is, without padding.
QByteArray FrontendConnection::localeBytes() const {
    return QLocale::system().name().toUtf8().left(2);
}

// AnyIPv6 acts as the mark for "nothing forced": the socket's own local address is used then, or a
// null address without a socket.
QHostAddress FrontendConnection::internalAddress() const {
    if (forcedInternalAddress_ == QHostAddress(QHostAddress::AnyIPv6)) {
        return socket_ != nullptr ? socket_->localAddress() : QHostAddress();
    }
    return forcedInternalAddress_;
}

// Builds the requests that travel inside the certificate login, as pairs of command id and
// payload. Each gets its own unique opaque, but no watchdog is started for them here.
QList<QPair<unsigned short, QByteArray>> FrontendConnection::getCommandsToSendWithLogin() {
    QList<QPair<unsigned short, QByteArray>> commands;
    {
        CommandStream command(frontend::kGetOwnEncryptionCertsV4, 16);
        command << getUniqueOpaque() << ownCertsHash_;
        commands << command.toPair();
    }
    {
        CommandStream command(frontend::kGetModifiedChatsInfoV6, 0);
        command << getUniqueOpaque() << modifiedChatsTimestamp_ << qint32(1);
        commands << command.toPair();
    }
    {
        CommandStream command(frontend::kGetContentCert, 8);
        command << getUniqueOpaque();
        commands << command.toPair();
    }
    {
        CommandStream command(frontend::kGetChatsWithUnreadServiceMessages, 8);
        command << getUniqueOpaque();
        commands << command.toPair();
    }
    return commands;
}

// Builds the login in one of two forms and sends it as a single frame. The order of the fields is
// the wire format: the fields carry no names, so moving one shifts what the server reads after it.
// The checks for a pending login and for the size come before the watchdog starts, so that a login
// refused here leaves nothing waiting.
void FrontendConnection::sendClientLogin() {
    const bool certificateForm = !signature_.isEmpty();
    qCDebug(lcFrontend).noquote() << "sendClientLogin" << (certificateForm ? "sign" : "pswd")
                                  << "devhash:" << deviceHash_
                                  << "devUniqueHash len:" << deviceUniqueHash_.size()
                                  << "clientOS:" << clientOS_;
    const int state = clientState_.load();
    if (state == ClientLoggedInByPassword || state == ClientOnline) {
        return;
    }
    qint32 flags = kLoginFlags;
    // The request to end the previous session is used up by one login; the next one goes back to
    // kLoginFlags.
    if (killPrevious_) {
        killPrevious_ = false;
        flags = kLoginFlagsKillPrevious;
    }
    const QByteArray locale = localeBytes();

    // The fields up to deviceHash_ are common to both forms; the command id tells the server which
    // ones follow.
    CommandStream frame(certificateForm ? frontend::kCertLogin : frontend::kPasswordLogin, 0);
    frame << qint32(buildVersion_) << qint8(testMark_) << kApiVersion << qint8(clientOS_)
          << osVersion_.left(kLoginTextLimit) << fixedBytes_[0] << fixedBytes_[1] << loginHash_
          << deviceHash_;
    if (certificateForm) {
        qCDebug(lcFrontend).noquote() << " loginCertId:" << loginCertId_ << clientOS_
                                      << QString::fromUtf8(osVersion_.left(kLoginTextLimit))
                                      << fixedBytes_[0] << fixedBytes_[1];
        frame << deviceName_ << kLoginOpaque << loginCertId_ << signature_ << qint32(0)
              << internalAddress() << flags << clientSettingsHash_ << locale << locale;
        const QList<QPair<unsigned short, QByteArray>> commands = getCommandsToSendWithLogin();
        // The number of requests precedes them, so that the reader knows where the list ends: 4
        // here, followed by four pairs of id and payload.
        frame << qint32(commands.size());
        for (const auto& command : commands) {
            frame << quint16(command.first) << command.second;
        }
    } else {
        frame << deviceUniqueHash_ << deviceName_.left(kLoginTextLimit) << kLoginOpaque << password_
              << kLoginFlagsKillPrevious << clientSettingsHash_ << locale << locale << twoFACode_;
    }

    // A second login would share kLoginOpaque with the pending one and their answers could not be
    // told apart. The pending login goes on undisturbed.
    if (isWaiting(kLoginOpaque)) {
        emit callbackLoginError(kResultNotStarted, QByteArray());
        return;
    }
    // Reconnecting is stopped too, since the next attempt would build the same frame from the same
    // data.
    if (frame.payloadSize() > CommandStream::kMaxPayload) {
        emit callbackLoginError(kResultTooLarge, QByteArray());
        disconnectAndStopTrying();
        return;
    }
    // Armed before the write, because processPswdLoginResult ignores a result for which no login
    // is waiting.
    quint64 opaque = kLoginOpaque;
    startCommandWatchDog(
        &opaque,
        [this](bool timedOut, quint64) {
            emit callbackLoginError(timedOut ? kResultTimeout : kResultCancelled, QByteArray());
        },
        QStringLiteral("sendClientLogin"), commandTimeout);
    writeFrame(frame);
}

// Handles the answer to both forms of login. A nonzero result is reported and ends the session;
// zero is followed by further fields, read strictly in wire order, before the states move to
// logged in.
void FrontendConnection::processPswdLoginResult(QDataStream& in) {
    quint64 opaque = 0;
    quint64 result = 0;
    QByteArray token;
    in >> opaque >> result >> token;
    // Only the answer to the login this session waits for counts: a stray result would end or
    // remake a session that is up.
    if (opaque != kLoginOpaque || !isWaiting(kLoginOpaque)) {
        qCDebug(lcFrontend).noquote() << "login result outside a login ignored, result:"
                                      << hex(result) << "opaque:" << hex(opaque);
        return;
    }
    // Has to come before the error handling: closing the session ends waiting requests with
    // kResultCancelled, and the login would be reported a second time.
    stopCommandWatchDog(opaque);

    if (result != 0) {
        switch (result) {
            case kLoginClientVersionNotSupported:
                qCDebug(lcFrontend) << "--- CLIENT VERSION NOT SUPPORTED BY SERVER ----";
                emit callbackClientVersionNotSupported();
                disconnectAndStopTrying();
                break;
            case kLoginCertificateNotFound:
                qCDebug(lcFrontend)
                    << "--- CERTIFICATE NOT FOUND ON SERVER. NEED REPEAT AUTHORIZATION ----";
                emit callbackLoginError(result, QByteArray());
                disconnectAndStopTrying();
                // Emitted after the session is closed: a handler that connects again at once
                // clears stopTrying_, and a later disconnectAndStopTrying here would undo that.
                emit callbackNeedRepeatAuthorization(kRepeatAuthorizationCertificateNotFound);
                break;
            case kLoginNoSuchUser:
                qCDebug(lcFrontend) << "--- NO SUCH USER ----";
                emit callbackLoginError(result, QByteArray());
                disconnectAndStopTrying();
                break;
            case kLoginBadPassword:
                qCDebug(lcFrontend) << "--- BAD PASSWORD  ----";
                emit callbackLoginError(result, QByteArray());
                disconnectAndStopTrying();
                break;
            case kLoginDeviceDeleted:
                emit callbackLoginError(result, QByteArray());
                sendConfirmReceivingDeviceDeleted();
                // The close is delayed to give the confirmation time to leave. With this object as
                // the context, the call is dropped if the connection is destroyed first.
                QTimer::singleShot(kDeviceDeletedCloseDelayMs, this,
                                   [this]() { disconnectAndStopTrying(); });
                emit callbackDeviceDeletedByUser();
                break;
            default:
                qCDebug(lcFrontend).noquote()
                    << "LoginResult:" << hex(result) << "opaque:" << hex(opaque);
                emit callbackLoginError(result, QByteArray());
                disconnectAndStopTrying();
                break;
        }
        return;
    }

    // Emitted while the client state still shows no login, so a handler cannot yet count on
    // sending requests through sendSinglePacket.
    emit callbackSmapiAccessTokenRecieved(token);
    qint8 rootFlag = 0;
    in >> rootFlag;
    // The certificate is in the stream only when the flag is set. Reading it regardless would take
    // the device count and the fields after it for its bytes. Without the flag the stored
    // certificate stays.
    if (rootFlag != 0) {
        QByteArray root;
        in >> root;
        QMutexLocker locker(&serverUntrustedRootCertMutex_);
        serverUntrustedRootCert_ = root;
    }
    qint8 deviceCount = 0;
    in >> deviceCount;
    // The count arrives as a signed byte; the cast restores values above 127, so that -56 becomes
    // 200.
    deviceCount_ = quint8(deviceCount);
    qCDebug(lcFrontend) << "LOGIN OK."
                        << "device count:" << deviceCount_.load();
    qint64 serverTime = 0;
    in >> serverTime;
    // A server time so far off that the difference overflows is no clock: keep no offset.
    qint64 timeDelta = 0;
    // On overflow the builtin still stores the wrapped difference, which is why timeDelta is set
    // back to 0.
    if (__builtin_sub_overflow(QDateTime::currentMSecsSinceEpoch(), serverTime, &timeDelta)) {
        qCWarning(lcFrontend) << "Server time out of range:" << serverTime;
        timeDelta = 0;
    }
    // Local time minus server time: a local clock at 1000500 and a server at 1000000 give 500, so
    // server time is local time minus this value.
    timeDelta_.store(timeDelta);
    qCDebug(lcFrontend) << "Server timeDelta =" << timeDelta;
    QByteArray textMark;
    in >> textMark;
    QString serverTextMark;
    // Text ends at the first zero byte, so padding is cut off: "ab" followed by two zeros gives
    // "ab". A null array leaves the mark empty.
    if (!textMark.isNull()) {
        const int zero = textMark.indexOf('\0');
        serverTextMark = QString::fromUtf8(zero < 0 ? textMark : textMark.left(zero));
    }
    qCDebug(lcFrontend) << "Server textMark =" << serverTextMark;
    {
        QMutexLocker locker(&serverTextMarkMutex_);
        serverTextMark_ = serverTextMark;
    }

    // A login by certificate goes online and tells the dispatcher so; one by password reaches just
    // ClientLoggedInByPassword. In both, the connection signal goes out before clientState_ is
    // stored, so its handlers still read the old client state.
    if (commandAfterConnect_ == CertificateLogin) {
        connectionState_.store(LoggedInByCertificate);
        emit callbackConnectionStateChanged(LoggedInByCertificate);
        if (stateDispatcher_) {
            stateDispatcher_->setOnlineState(true);
        }
        clientState_.store(ClientOnline);
        qCDebug(lcFrontend).noquote() << " #NETSTAT"
                                      << "processPswdLoginResult"
                                      << " CONNECT TO SERVER ONLINE END";
    } else {
        connectionState_.store(LoggedInByPassword);
        emit callbackConnectionStateChanged(LoggedInByPassword);
        clientState_.store(ClientLoggedInByPassword);
    }
    // Last, when both states and the fields of the answer are in place.
    emit callbackStateChanged(getClientState());
}

void FrontendConnection::processContourInfo(QDataStream& in) {
    quint8 contourInfo = 0;
    QMap<QString, QString> settings;
    quint64 hash = 0;
    in >> contourInfo;
    nuvaro::stream::readMap(in, settings);
    in >> hash;
    // Runs on each push that carries 1, not just on the first.
    if (contourInfo == 1) {
        setTestMark(4);
        emit callbackNowYouTester();
    }
    bool changed = true;
    // A hash of 0 never counts as unchanged, even if 0 is what is stored. When the hashes match,
    // the received map is dropped and the callback gets the cached settings. The stored hash goes
    // out with the next login.
    if (hash != 0 && hash == clientSettingsHash_) {
        changed = false;
    } else {
        cachedClientSettings_ = settings;
        clientSettingsHash_ = hash;
    }
    emit callbackClientSettingsResult(cachedClientSettings_, contourInfo, clientSettingsHash_,
                                      changed);
}

void FrontendConnection::processConnectionPreemptedNotify(QDataStream& in) {
    QByteArray otherDeviceName;
    in >> otherDeviceName;
    qCDebug(lcFrontend).noquote() << "processConnectionPreemptedNotify"
                                  << QString::fromUtf8(otherDeviceName);
    // Closed before the signal, so that its handlers find the session over. stopTrying_ is not set
    // here, so reconnecting stays possible.
    disconnectFromHost();
    emit callbackConnectionPreempted(otherDeviceName);
}

// ---- Socket state and the end of a session ---------------------------------------------------

void FrontendConnection::onTcpSocketStateChanged(QAbstractSocket::SocketState state) {
    qCDebug(lcFrontend) << "FrontendConnection::onTcpSocketStateChanged To:" << state;
    // Kept to tell at the end whether the connection state really changed.
    const int connectionBefore = connectionState_.load();
    switch (state) {
        case QAbstractSocket::UnconnectedState:
        case QAbstractSocket::ClosingState:
            // Also when an abandoned connect already reset the client state: nothing may be
            // written to a socket that is going away.
            if (keepAliveTimer_ != nullptr) {
                keepAliveTimer_->stop();
            }
            if (state == QAbstractSocket::UnconnectedState && stateDispatcher_) {
                // A reconnect sets it again when it starts.
                stateDispatcher_->setConnectingToFrontendState(false);
            }
            // Makes sure one lost session is handled once: a socket that closes reports
            // ClosingState and then UnconnectedState, and the second finds the client state
            // already reset.
            if (clientState_.load() != ClientDisconnected) {
                // Must precede eraseWatchDogs: the connect watchdog aborts the socket, and the
                // state change nested in that call must not enter this branch again.
                setStates(ClientDisconnected, Disconnected);
                connectingControlState_ = ControlIdle;
                // Every waiting request ends with kResultCancelled; the connect watchdog
                // resets the session and a waiting login reports kResultCancelled.
                eraseWatchDogs(kNotify);
                emit callbackOnlineStatusChanged(0);
                leaveOnlineStates();
                // Comes last, so that a handler of the signals above that stopped the trying is
                // respected: resumeReconnecting checks stopTrying_.
                resumeReconnecting();
            }
            break;
        case QAbstractSocket::HostLookupState:
        case QAbstractSocket::ConnectingState:
            setStates(ClientConnecting, Connecting);
            break;
        case QAbstractSocket::ConnectedState:
            // From here the connect watchdog limits the attempt; a tick of the reconnect timer is
            // not needed until the session is lost.
            if (Config::reconnectEnabled()) {
                stopReconnectTimer();
            }
            // A frame left half received by the previous session must not be continued with the
            // bytes of this one.
            pendingLength_ = 0;
            if (keepAliveTimer_ != nullptr) {
                // Silence is measured from the TCP connect on, so a time left from the last
                // session cannot trip the limit in onKeepAliveTimerTimeout.
                keepAliveTimer_->start(keepAliveIntervalMs);
                sinceLastFrame_.start();
            }
            setStates(ClientTcpConnected, Connecting);
            connectingControlState_ = ControlIdle;
            // The loopback check and the socket option follow in onTcpSocketConnected.
            break;
        // Other socket states change nothing and emit nothing.
        default:
            return;
    }
    // Emitted for each state handled above, even if the value is the same. The connection signal
    // needs a real change: going from host lookup to connecting stays at Connecting and emits
    // none.
    emit callbackStateChanged(getClientState());
    if (connectionState_.load() != connectionBefore) {
        emit callbackConnectionStateChanged(getConnectionState());
    }
}

// QSslSocket learns its local address and descriptor only after it reported the connected
// state.
void FrontendConnection::onTcpSocketConnected() {
    applyTcpUserTimeout();
    const QHostAddress local = socket_ != nullptr ? socket_->localAddress() : QHostAddress();
    if (local.isEqual(QHostAddress(QHostAddress::LocalHost)) ||
        local.isEqual(QHostAddress(QHostAddress::LocalHostIPv6))) {
        // Something on this machine stands between the client and the server.
        emit callbackFirewallWarning();
    }
}

void FrontendConnection::onTcpSocketError(QAbstractSocket::SocketError error) {
    Q_UNUSED(error)
    qCDebug(lcFrontend).noquote() << "FrontendConnection::onTcpSocketError"
                                  << (socket_ != nullptr ? socket_->errorString() : QString());
    // Not ClientDisconnected, so that an UnconnectedState that follows still runs the lost-session
    // branch. If none follows, onReconnectTimerTimeout accepts ClientSocketError as a state to
    // connect from.
    setStates(ClientSocketError, Disconnected);
    emit callbackStateChanged(ClientSocketError);
    emit callbackConnectionStateChanged(Disconnected);
    // Without this, a failed attempt would hold off the timer's next one until the control state
    // reverts by itself.
    if (commandAfterConnect_ == CertificateLogin) {
        connectingControlState_ = ControlIdle;
    }
}

// Blocks for up to kDisconnectWaitMs while pending data is sent and the connection closes. The
// socket's signals arrive during that wait, so onTcpSocketStateChanged runs inside this call and
// may already start the reconnect timer.
void FrontendConnection::disconnectFromHost() {
    qCDebug(lcFrontend) << "FrontendConnection::disconnectFromHost";
    if (socket_ != nullptr) {
        if (networkManager_ && !networkManager_->networkReachable()) {
            // No network to say goodbye over.
            socket_->close();
            setStates(ClientDisconnected, Disconnected);
            emit callbackConnectionStateChanged(Disconnected);
            return;
        }
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            socket_->waitForDisconnected(kDisconnectWaitMs);
        }
    }
    // Sets the end state also where there was no socket or where the wait ran out before the
    // socket was unconnected.
    setStates(ClientDisconnected, Disconnected);
    emit callbackConnectionStateChanged(Disconnected);
}

void FrontendConnection::disconnectAndStopTrying() {
    // First, so that the socket's unconnected state does not start the reconnect timer.
    stopTrying_ = true;
    // Drops a connect that connectToServer noted down before the socket existed.
    connectOnInitialize_ = false;
    disconnectFromHost();
    // stopTrying_ prevents new starts through resumeReconnecting; a timer already running has to
    // be stopped as well.
    stopReconnectTimer();
    if (stateDispatcher_) {
        stateDispatcher_->setConnectingToFrontendState(false);
    }
}
