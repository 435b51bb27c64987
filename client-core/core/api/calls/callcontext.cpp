/*
 * Carries one voice call from the server's definition to its end. The definition names a relay and
 * brings the keys; the context connects to it by TCP, logs in and handles its deciphered frames
 * one after another. A ready-for-call frame starts the handshake with the peer, whose result keys
 * the voice and signal ciphers and makes the call Established. A lost connection turns an
 * established call to Reconnecting, where timed rounds replay the stored definition; in earlier
 * states the call dies instead. initialize() creates the sockets and helpers on the context's own
 * thread, and deInitialize() takes them down.
 */
#include "callcontext.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>

#include "core/network/callcontextcrypto.h"
#include "core/network/calltimersource.h"
#include "core/network/directconnection.h"
#include "core/network/directconnectionencryptionestablisher.h"
#include "core/network/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/network/directconnectionvoiceencryptor.h"
#include "core/network/relaysignaltype.h"
#include "core/rtaudio/audioinputprocessoropusdirect.h"
#include "core/rtaudio/audioplayeropusdirect.h"
#include "core/utils/x509utils.h"

namespace {

Q_LOGGING_CATEGORY(lcCallContext, "c.calls.ap")

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallError;
using CoreApi::CallState;
using CoreApi::CallState2;

// The one bit in which each code differs from its Elsewhere twin: clearing it turns
// 0x4000000700000008 into 0x4000000300000008.
constexpr quint64 kCrossCallFlag = 0x400000000ull;
constexpr quint64 kCrossCall = 0x4000000300000008ull;
constexpr quint64 kCrossCallElsewhere = 0x4000000700000008ull;
constexpr quint64 kNoAnswer = 0x400000030000000Eull;
constexpr quint64 kNoAnswerElsewhere = 0x400000070000000Eull;
constexpr quint64 kBusy = 0x400000030000000Full;
constexpr quint64 kBusyElsewhere = 0x400000070000000Full;
constexpr quint64 kRejected = 0x4000000300000010ull;
constexpr quint64 kRejectedElsewhere = 0x4000000700000010ull;

QString hex(quint64 value) {
    return QStringLiteral("0x") + QString::number(value, 16);
}

}  // namespace

// The voice encoder's way into the context: it holds the context only weakly, so that the
// encoder the context owns does not keep it alive.
class CallContext::VoiceSender : public DirectConnectionSenderInterface {
public:
    VoiceSender(std::weak_ptr<CallContextInterface> owner, CallContext* context)
        : owner_(std::move(owner)), context_(context) {}

    bool sendVoicePacket(QByteArray packet, uint packetNumber) override {
        // The lock both tells whether the context still exists and holds it for the length of the
        // call, so the raw pointer is used only while it is valid. After the context's end a
        // packet is refused with false.
        const CallContextPtr owner = owner_.lock();
        return owner && context_->sendVoicePacket(std::move(packet), packetNumber);
    }
    bool sendSignalPacket(QByteArray packet) override {
        const CallContextPtr owner = owner_.lock();
        return owner && context_->sendSignalPacket(std::move(packet));
    }

private:
    std::weak_ptr<CallContextInterface> owner_;
    CallContext* context_;
};

// Creates no sockets, because it runs on the thread of whoever makes the context; initialize()
// creates them later on the context's own thread.
CallContext::CallContext(const CallEndPoint& endPoint,
                         const std::shared_ptr<CallApiInterface>& callApi,
                         const std::shared_ptr<CoreThread>& thread, CallContextType callType,
                         std::shared_ptr<CallTimerSource> timers)
    : CallContextBase(endPoint, callApi, thread, callType),
      datagramBuffer_(kMaxDatagram, Qt::Uninitialized),
      timers_(timers ? std::move(timers) : CallTimerSource::real()) {}

CallContext::~CallContext() = default;

// Only stores the three values. doStartHandshake() reads them when the peer is ready, so they have
// to be set before that.
void CallContext::setKeyAgreementMaterial(const QByteArray& serverRootCert,
                                          const QByteArray& privateKey,
                                          const QByteArray& certificate) {
    serverRootCert_ = serverRootCert;
    privateKey_ = privateKey;
    certificate_ = certificate;
}

std::shared_ptr<AudioInputProcessorInterface> CallContext::audioProc() {
    return audioProc_;
}

std::shared_ptr<AudioPlayerInterface> CallContext::audioPlayer() {
    return audioPlayer_;
}

// Stays true through a reconnect, which replays the stored definition instead of clearing it.
bool CallContext::definitionArrived() {
    return definition_.has_value();
}

void CallContext::finalizeConnection() {
    qCDebug(lcCallContext) << "Unimplemented";
}

// ---- Life ------------------------------------------------------------------------------------

void CallContext::initialize() {
    tcpSocket_ = new QTcpSocket(this);
    connect(tcpSocket_, &QTcpSocket::readyRead, this, &CallContext::onReadyRead);
    connect(tcpSocket_, &QTcpSocket::connected, this, &CallContext::onTcpConnected);
    // This signal also drives reconnecting: onTcpSocketError() decides by the call's state whether
    // to retry or to end the call.
    connect(tcpSocket_, &QAbstractSocket::errorOccurred, this, &CallContext::onTcpSocketError);

    // Made before the establisher, which sends its handshake through it and shares its ownership.
    transport_ = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(this, timers_);
    transport_->setObjectName(QStringLiteral("#DC TRANSPORT"));

    establisher_ = std::make_shared<DirectConnectionEncryptionEstablisher>(transport_, timers_);
    establisher_->setObjectName(QStringLiteral("#ENCRYPT-ESTABL:"));
    connect(establisher_.get(),
            &DirectConnectionEncryptionEstablisher::callbackConnectionEstablised, this,
            &CallContext::onConnectionEstablised);
    connect(establisher_.get(), &DirectConnectionEncryptionEstablisher::callbackHandshakingError,
            this, &CallContext::onHandshakingError);

    audioProc_ = std::make_shared<AudioInputProcessorOpusDirect>();
    // weak_from_this() gives a usable pointer only once a shared pointer owns the context, so this
    // could not be done in the constructor; every send would then be refused.
    audioProc_->setSender(std::make_shared<VoiceSender>(weak_from_this(), this));
    audioPlayer_ = std::make_shared<AudioPlayerOpusDirect>();

    CallContextBase::initialize();
}

void CallContext::deInitialize() {
    online_ = false;
    CallContextBase::deInitialize();
    // The timers go before the sockets and helpers that their callbacks use.
    keepAliveTimer_.reset();
    udpKeepAliveTimer_.reset();
    udpTestTimer_.reset();
    reconnectTimer_.reset();
    for (QAbstractSocket* socket :
         {static_cast<QAbstractSocket*>(tcpSocket_), static_cast<QAbstractSocket*>(udpSocket_)}) {
        if (socket) {
            // Cut off first, since abort() raises signals that would otherwise run the context's
            // slots in the middle of the teardown.
            socket->disconnect(this);
            socket->abort();
            delete socket;
        }
    }
    // Nulled because the other methods test these pointers before they touch a socket.
    tcpSocket_ = nullptr;
    udpSocket_ = nullptr;
    if (transport_) {
        transport_->stop();
    }
    transport_.reset();
    establisher_.reset();
    if (audioProc_) {
        // Others may still hold the processor through audioProc(); without a sender it no longer
        // reaches into this context.
        audioProc_->setSender(nullptr);
    }
    audioProc_.reset();
    audioPlayer_.reset();
}

// ---- Call definition and login ---------------------------------------------------------------

void CallContext::onCallDefinitionsArrived(CallDefinitionParams params) {
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::onCallDefinitionsArrived resultCode: " << hex(params.resultCode)
        << " callId: " << params.callId << " died: " << !alive();
    // The front end's signal reaches other contexts too, so a foreign request id means another
    // call's answer. A definition replayed by reconnectRoutine() still carries this context's id
    // and passes.
    if (params.opaque != uniqueOpaque_ || !alive()) {
        return;
    }
    if (params.resultCode != 0) {
        // With the flag masked out, both cross-call codes are caught by one comparison. Whatever
        // is emitted here, onStopRinging() then turns the code into the matching death.
        if ((params.resultCode & ~kCrossCallFlag) == kCrossCall) {
            emit callbackStartNewVoiceCallCrossCallResult();
        } else if (callType_ == CallContextType::Caller) {
            // Before the death cuts the connections, so that the caller hears of it.
            emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Unreachable);
        }
        onStopRinging(params.resultCode);
        return;
    }
    // The cipher would read a whole key and IVs from whatever it is given.
    if (params.key.size() != CallContextCrypto::kKeySize ||
        params.iv1.size() != CallContextCrypto::kIvSize ||
        params.iv2.size() != CallContextCrypto::kIvSize) {
        qCWarning(lcCallContext) << "onCallDefinitionsArrived"
                                 << "wrong key or IV size" << params.key.size() << params.iv1.size()
                                 << params.iv2.size();
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    if (callType_ == CallContextType::Callee) {
        storeCallId(params.callId);
    } else {
        // Only the first definition reports success and ringing; when a reconnect replays it,
        // definition_ is already set and the listeners are not told again.
        if (!definition_) {
            emit callbackStartNewVoiceCallResult(CoreApi::StartNewCallResult::Ok);
            state2_.store(CallState2::Connecting);
            setCallState2(CallState2::Ringing, CallError::NoError);
        }
        storeCallId(params.callId);
    }
    // Kept for reconnectRoutine(), which passes it in again to open a new connection.
    definition_ = params;
    // A new cipher for each connection, as the relay's stream starts from its beginning again.
    crypto_ = CallContextCrypto::newCrypto(params.key, params.iv1, params.iv2);
    if (!crypto_) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    // Bytes left from the previous connection would be taken for the start of the new stream.
    signalReader_.clear();
    if (!tcpSocket_) {
        return;
    }
    // Qt refuses connectToHost() on a socket that is still connecting or connected.
    if (tcpSocket_->state() != QAbstractSocket::UnconnectedState) {
        tcpSocket_->abort();
    }
    tcpSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tcpSocket_->connectToHost(params.relayHost, params.relayPort, QIODevice::ReadWrite,
                              QAbstractSocket::AnyIPProtocol);
}

void CallContext::onTcpConnected() {
    if (!definition_ || !tcpSocket_) {
        return;
    }
    // Sends small frames without delay. Repeated here because the native socket is certain to
    // exist only once the connection stands.
    tcpSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 key = reconnectLoginKey_ ? *reconnectLoginKey_ : definition_->loginKey;
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    // Twelve bytes, big-endian by QDataStream's default: the type, the payload length 8 and the
    // 8-byte key. The frame is written directly, not through sendToSignalSocket(), so it goes out
    // unenciphered.
    stream << qint16(RelaySignalType::Login) << qint16(8) << qint64(key);
    tcpSocket_->write(frame);
}

void CallContext::onTcpSocketError(QAbstractSocket::SocketError error) {
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::onTcpSocketError: state:" << state() << " err:" << error;
    // A close by the relay arrives here as well, as RemoteHostClosedError. Only a call that has
    // been established is carried over to a new connection.
    switch (state()) {
        case CallState::Established:
            enterReconnecting();
            startReconnectIfCan();
            break;
        case CallState::Reconnecting:
            startReconnectIfCan();
            break;
        default:
            die(CalledPartyReturnCode::NetworkError);
            break;
    }
}

void CallContext::startReconnectIfCan() {
    // A count above 0 means that rounds are already running, and starting the timer again would
    // push the next one back.
    if (reconnectAttempts_ != 0) {
        return;
    }
    if (!reconnectTimer_) {
        reconnectTimer_ = timers_->createTimer([this] {
            // Stopped first, so that another round comes only if reconnectRoutine() starts the
            // timer again.
            reconnectTimer_->stop();
            reconnectRoutine();
        });
    }
    reconnectTimer_->start(kReconnectRoundMs);
}

void CallContext::reconnectRoutine() {
    if (state() != CallState::Reconnecting) {
        // The call has left Reconnecting: the rounds end, and the next loss starts with the full
        // number again.
        reconnectAttempts_ = 0;
        return;
    }
    // Compares the count before raising it. Were kReconnectRounds 3, the rounds that find 0, 1 and
    // 2 would go on and the one that finds 3 would end the call.
    if (reconnectAttempts_++ == kReconnectRounds) {
        die(CalledPartyReturnCode::NetworkError);
        return;
    }
    // A round that is offline, or finds the last attempt still connecting, counts but starts
    // nothing new.
    if (online_ && tcpSocket_ && tcpSocket_->state() == QAbstractSocket::UnconnectedState &&
        definition_) {
        // The parameter is taken by value, so the callee can assign definition_ without changing
        // what it is reading.
        onCallDefinitionsArrived(*definition_);
    }
    // Tested again because the replay above can end the call, and deInitialize() drops the timer.
    if (reconnectTimer_) {
        reconnectTimer_->start(kReconnectRoundMs);
    }
}

void CallContext::onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) {
    // Other parts of the core state change as well; only a change between online and offline
    // matters here.
    if (!newState || newState->isOnlineState() == online_) {
        return;
    }
    online_ = newState->isOnlineState();
    if (online_) {
        // Called in any call state: unless the call is Reconnecting, the round finds nothing to do
        // and just resets the count.
        startReconnectIfCan();
        return;
    }
    // The address belonged to the network just lost; sendHosts() looks for a new one.
    localAddress_ = QHostAddress();
    switch (state()) {
        case CallState::Established:
            // The state changes before the socket is closed, so that whatever the close reports
            // finds the call already Reconnecting.
            enterReconnecting();
            startReconnectIfCan();
            if (tcpSocket_) {
                tcpSocket_->disconnectFromHost();
            }
            break;
        case CallState::Reconnecting:
            if (tcpSocket_) {
                tcpSocket_->disconnectFromHost();
            }
            break;
        default:
            // Before the call is established there is nothing to resume, so going offline ends it.
            die(CalledPartyReturnCode::NetworkError);
            break;
    }
}

// ---- Signal channel --------------------------------------------------------------------------

void CallContext::sendToSignalSocket(QByteArray& frame, QDataStream& stream) {
    Q_UNUSED(stream);
    // Without a connection or a cipher the frame is dropped, not queued, and the sender is not
    // told.
    if (!tcpSocket_ || tcpSocket_->state() != QAbstractSocket::ConnectedState ||
        !tcpSocket_->isValid() || !crypto_) {
        return;
    }
    QByteArray enciphered;
    if (crypto_->encryptFrame(frame, enciphered)) {
        tcpSocket_->write(enciphered);
    }
}

void CallContext::sendSignalFrame(qint16 type, const QByteArray& payload) {
    QByteArray frame;
    QDataStream stream(&frame, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    stream << type << qint16(0);
    // Written raw, because the stream operator for QByteArray would put a four-byte length in
    // front.
    stream.writeRawData(payload.constData(), payload.size());
    sendToSignalSocket(frame, stream);
}

void CallContext::sendKeepAlive() {
    sendSignalFrame(qint16(RelaySignalType::KeepAlive));
    // Each keep-alive starts the wait for the next one; without a timer the chain ends here.
    if (keepAliveTimer_) {
        keepAliveTimer_->start(kKeepAliveMs);
    }
}

void CallContext::onReadyRead() {
    // Fewer than four bytes cannot hold the two 16-bit fields that open a frame. They stay in the
    // socket, and readyRead comes again with the next bytes.
    if (!tcpSocket_ || tcpSocket_->bytesAvailable() <= 3) {
        return;
    }
    const QByteArray bytes = tcpSocket_->readAll();
    // Bytes that cannot be deciphered or taken in end the call; nothing of such a stream is
    // handled further.
    if (!crypto_ || !signalReader_.append(*crypto_, bytes)) {
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    qint16 type = 0;
    QByteArray payload;
    // alive() is asked before each frame, because the one just handled may have ended the call.
    while (alive() && signalReader_.next(&type, &payload)) {
        // False means that the frames still waiting are void and must not be handled.
        if (!handleSignalFrame(type, payload)) {
            signalReader_.clear();
            return;
        }
    }
}

// Hands each frame to its handler. Only a Reconnect frame can return false, when it ended the
// call; unknown types are skipped and reading goes on.
bool CallContext::handleSignalFrame(qint16 type, const QByteArray& payload) {
    switch (RelaySignalType(type)) {
        case RelaySignalType::LoginResult:
            processRelayLogin(payload);
            break;
        case RelaySignalType::UdpKeyReceived:
            processRelayUdpKeyReceived();
            break;
        case RelaySignalType::TcpKeyReceived:
            processRelayTcpKeyReceived();
            break;
        case RelaySignalType::ForceTcpResult:
            processRelayForceTcpResult(payload);
            break;
        case RelaySignalType::StopRinging:
            processStopRinging(payload);
            break;
        case RelaySignalType::ReadyForCall:
            processReadyForCall(payload);
            break;
        case RelaySignalType::Reconnect:
            return processRelayReconnect();
        case RelaySignalType::Established:
            processRelayEstablished();
            break;
        case RelaySignalType::DirectCallHosts:
            processDirectCallHosts(payload);
            break;
        default:
            break;
    }
    return true;
}

void CallContext::processStopRinging(const QByteArray& payload) {
    relaysignal::StopRinging stop;
    if (!relaysignal::readStopRinging(payload, &stop)) {
        return;
    }
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::processStopRinging  callsDebug: "
        << " callId: " << stop.callId << " reason: " << hex(stop.reason);
    // Takes the same path as a stop notice that CallApi passes on from the front end.
    onStopRinging(stop.reason);
}

void CallContext::onStopRinging(qulonglong result) {
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::onStopRinging callsDebug: result:" << hex(result) << ", state" << state();
    // Read once, before die() can change it; two of the cases choose their code by it.
    const CallState now = state();
    switch (result) {
        case 0:
            // Ending without an error while the call is still going out means that nobody picked
            // up; in any other state it is a normal end.
            die(now == CallState::Outgoing ? CalledPartyReturnCode::NoAnswer
                                           : CalledPartyReturnCode::NoError);
            break;
        case kCrossCall:
        case kCrossCallElsewhere:
            // To a callee the same code says that another device of the user answered: the
            // call goes on there, and a busy answer from here would end it.
            dieSilent(callType_ == CallContextType::Callee ? CalledPartyReturnCode::NoError
                                                           : CalledPartyReturnCode::Busy);
            break;
        case kNoAnswer:
        case kNoAnswerElsewhere:
            // Once the two sides have talked, a late no-answer code is just the end of the call.
            die(now == CallState::Established || now == CallState::Reconnecting
                    ? CalledPartyReturnCode::NoError
                    : CalledPartyReturnCode::NoAnswer);
            break;
        case kBusy:
        case kBusyElsewhere:
            die(CalledPartyReturnCode::Busy);
            break;
        case kRejected:
        case kRejectedElsewhere:
            // The callee ends with NoAnswer, for which CallApi::onCallDied() sends nothing;
            // Rejected would send a reject back to the server.
            die(callType_ == CallContextType::Callee ? CalledPartyReturnCode::NoAnswer
                                                     : CalledPartyReturnCode::Rejected);
            break;
        default:
            // Any code not listed counts as a network error, which CallApi also reports to the
            // server when the call id is known.
            die(CalledPartyReturnCode::NetworkError);
            break;
    }
}

void CallContext::processReadyForCall(const QByteArray& payload) {
    qCDebug(lcCallContext) << "CallContext::processReadyForCall";
    if (callType_ == CallContextType::Caller) {
        setCallState(CallState::Establishing, CalledPartyReturnCode::NoError);
        setCallState2(CallState2::ConnectingToCall, CallError::NoError);
    }
    // The frame can come more than once, but the handshake must run only once per call; a repeated
    // frame goes straight to sending the hosts.
    if (!handshakeStarted_) {
        handshakeStarted_ = true;
        QByteArray peerCertificate;
        // The result is not looked at: a certificate left empty is refused by the check that
        // follows.
        relaysignal::readReadyForCall(payload, &peerCertificate);
        // The relay hands out the certificate: it must be the one of the account called (or
        // calling), or the keys would be agreed with whoever the relay chose.
        if (!peerNamesEndPoint(peerCertificate)) {
            qCWarning(lcCallContext) << "processReadyForCall"
                                     << "the peer's certificate names another party";
            die(CalledPartyReturnCode::EncryptionFailed);
            return;
        }
        setCallState2(CallState2::Establishing, CallError::NoError);
        doStartHandshake(peerCertificate);
        // The first hosts have to wait for the handshake, since sendHosts() returns at once until
        // the call is Established.
        whenEstablished([this] { sendHosts(); });
    }
    // Has an effect only if the call is Established already, as it can be when the frame comes
    // again.
    sendHosts();
}

// Compares only the name in the certificate with the end point's login hash; the certificate
// itself goes on to the establisher together with the root certificates.
bool CallContext::peerNamesEndPoint(const QByteArray& certificatePem) {
    if (certificatePem.isEmpty()) {
        return false;
    }
    const std::shared_ptr<X509> certificate = makeSharedX509(certificatePem);
    if (!certificate) {
        return false;
    }
    const QByteArray name = getX509SubjectCN(certificate.get()).toLower();
    const QByteArray hash = QByteArray::fromHex(name);
    // fromHex() skips characters that are not hex, so "ab-cd" would give the same bytes as "abcd";
    // encoding the bytes again and comparing them with the name refuses such spellings. An empty
    // hash is refused too, or it would match an end point without one.
    return !hash.isEmpty() && hash.toHex() == name && hash == endPoint_.loginHash();
}

void CallContext::doStartHandshake(const QByteArray& peerCertificate) {
    DirectConnectionEncryptionEstablisher::StartHandshakingParams params;
    params.callId = callId_ ? *callId_ : 0;
    // The callee takes the client's part. Both sides derive their role from their own call type,
    // so the two always differ.
    params.isClient = callType_ == CallContextType::Callee;
    params.callbackMode = false;
    params.protocolVersion = 1;
    params.otherPartyCertificate = peerCertificate;
    params.ownPrivateKey = privateKey_;
    params.ownCertificate = certificate_;
    params.ecdhParameters = getECDHParams();
    params.serverUntrustedRootCertificate = serverRootCert_;
    params.caCertificate = getCaCertificate();
    // The service dates the peer's certificate by its clock, which this one may be hours off.
    params.trustedAt = QDateTime::currentDateTimeUtc().addMSecs(-serviceTimeDeltaMs_.load());
    if (establisher_) {
        establisher_->startHandshaking(params);
    }
}

void CallContext::onConnectionEstablised(qulonglong callId, QByteArray sharedKey,
                                         ushort controlCode) {
    Q_UNUSED(callId);
    Q_UNUSED(controlCode);
    // Anything but the full material would leave ciphers keyed from missing bytes.
    if (sharedKey.size() != DirectConnectionEncryptionEstablisher::kKeyMaterialSize) {
        qCWarning(lcCallContext) << "onConnectionEstablised"
                                 << "key material of" << sharedKey.size() << "bytes";
        die(CalledPartyReturnCode::EncryptionFailed);
        return;
    }
    // Each side's encryptors are the other side's decryptors.
    const bool caller = callType_ == CallContextType::Caller;
    // Takes a start and an end offset, the end not included: slice(64, 80) gives 16 bytes.
    const auto slice = [&sharedKey](int from, int to) { return sharedKey.mid(from, to - from); };
    // The eight slices cover bytes 0 to 191 without gap or overlap: four keys of 32 bytes and four
    // IVs of 16. Both sides have to cut at the same offsets, or neither could decipher the other.
    const QByteArray firstKey = slice(0, 32), firstIv = slice(64, 80);
    const QByteArray secondKey = slice(160, 192), secondIv = slice(96, 112);
    const QByteArray signalKeyA = slice(32, 64), signalIvA = slice(80, 96);
    const QByteArray signalKeyB = slice(128, 160), signalIvB = slice(112, 128);
    auto voiceEncryptor = std::make_unique<DirectConnectionVoiceEncryptor>();
    // The caller enciphers voice with bytes 0 to 31 and the IV at 64; the callee sets up its
    // decryptor below with the same two. The opposite direction uses bytes 160 to 191 and the IV
    // at 96.
    voiceEncryptor->setup(caller ? firstKey : secondKey, caller ? firstIv : secondIv);
    if (audioProc_) {
        audioProc_->setVoiceEncryptor(std::move(voiceEncryptor));
    }
    if (audioPlayer_) {
        audioPlayer_->voiceDecryptor()->setup(caller ? secondKey : firstKey,
                                              caller ? secondIv : firstIv);
    }
    // Signal packets between the two parties get their own keys, crossed over in the same way as
    // the voice keys.
    signalEncryptor_.setup(caller ? signalKeyA : signalKeyB, caller ? signalIvA : signalIvB);
    signalDecryptor_.setup(caller ? signalKeyB : signalKeyA, caller ? signalIvB : signalIvA);
    // Set only after all the ciphers are keyed, so that whoever acts on the state finds them
    // ready.
    setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Established, CallError::NoError);
    emit sigRequestAudioDevice();
}

void CallContext::processRelayEstablished() {
    mediaNotReady_ = false;
    // Has to come before sendHosts(), which sends only in this state. After a reconnect the hosts
    // go out again, since enterReconnecting() cleared hostsSent_.
    setCallState(CallState::Established, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Established, CallError::NoError);
    sendHosts();
}

bool CallContext::processRelayReconnect() {
    // A call that is still establishing has nothing to resume, so it dies, and false stops
    // onReadyRead() from handling the frames behind this one. Otherwise only the state changes
    // here; the next socket error starts the rounds.
    if (state() == CallState::Establishing) {
        die(CalledPartyReturnCode::NetworkError);
        return false;
    }
    enterReconnecting();
    return true;
}

// Marks the call as interrupted and drops the paths to the peer that belonged to the old
// connection. It starts no retry itself: callers that need one call startReconnectIfCan()
// afterwards.
void CallContext::enterReconnecting() {
    hostsSent_ = false;
    setCallState(CallState::Reconnecting, CalledPartyReturnCode::NoError);
    setCallState2(CallState2::Reconnecting, CallError::NoError);
    mediaNotReady_ = true;
    if (directConnection_) {
        directConnection_->deinitialize();
        directConnection_.reset();
    }
    if (tcpFallbackSocket_) {
        tcpFallbackSocket_->close();
    }
}

void CallContext::sendHosts() {
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol &&
            address != QHostAddress(QHostAddress::LocalHost)) {
            localAddress_ = address;
            break;
        }
    }
    if (hostsSent_ || localAddress_.isNull() || state() != CallState::Established) {
        return;
    }
    // Once per connection; enterReconnecting() clears the flag for the next one.
    hostsSent_ = true;
    relaysignal::Hosts hosts;
    hosts.first = localAddress_;
    hosts.second = QHostAddress(QHostAddress::Any);
    hosts.port = dc().localPort();
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::sendHosts   localAddress:" << hosts.first.toString()
        << " publicAddress:" << hosts.second.toString() << " port:" << hosts.port;
    sendSignalFrame(qint16(RelaySignalType::OwnHosts), relaysignal::writeHosts(hosts));
}

void CallContext::onHandshakingError(qulonglong callId, uint errorCode) {
    qCDebug(lcCallContext).noquote().nospace()
        << "CallContext::onHandshakingError callId: " << callId << " error: " << hex(errorCode);
    // For this code CallApi::onCallDied() sends the server nothing.
    die(CalledPartyReturnCode::EncryptionFailed);
}
