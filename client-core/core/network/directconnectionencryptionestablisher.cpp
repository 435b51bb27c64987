/*
 * Runs a signed ECDH handshake between two parties as a state machine driven by incoming messages
 * and one watchdog timer. startHandshaking decodes the PEM and DER inputs and enters the first
 * waiting state; handleMessage then accepts a hello, callback or key message only in the state
 * that waits for it. Both roles check the peer's certificate chain before making an ephemeral key,
 * and verify the peer's signature before deriving from its key. Derived keys go into members
 * before setState(Established) emits them. Errors pass through fail(), which records a code and
 * enters Failed.
 */
#include "directconnectionencryptionestablisher.h"

#include <openssl/core_names.h>
#include <openssl/objects.h>
#include <openssl/pem.h>

#include <QCryptographicHash>
#include <QDataStream>
#include <QLoggingCategory>
#include <QtEndian>

#include "calltimersource.h"
#include "core/utils/boundedstream.h"
#include "core/utils/logger.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "directconnectionsignaltransportprotocolimpl.h"

namespace {

Q_LOGGING_CATEGORY(lcEstablisher, "c.utils.nt")

namespace ossl = nuvaro::ossl;
using Establisher = DirectConnectionEncryptionEstablisher;

constexpr quint32 kNullByteString = 0xFFFFFFFF;

// The BIO reads straight from the array's memory without copying, so `bytes` must outlive the
// returned handle.
ossl::Bio memoryBio(const QByteArray& bytes) {
    return ossl::Bio(BIO_new_mem_buf(bytes.constData(), bytes.size()));
}

ossl::X509Cert readPemCertificate(const QByteArray& pem) {
    ossl::Bio bio = memoryBio(pem);
    return ossl::X509Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// A byte string of a handshake message: u32 length and the bytes, 0xFFFFFFFF for null. A length
// that passes the message's end fails the read instead of reading past it.
bool readByteString(QDataStream& in, QByteArray& out) {
    out = QByteArray();
    quint32 length = 0;
    in >> length;
    if (in.status() != QDataStream::Ok) {
        return false;
    }
    if (length == kNullByteString) {
        return true;
    }
    // Checked before the resize, so a bogus length never causes a huge allocation: a length of 40
    // with 33 bytes left marks the stream corrupt. The 64-bit comparison keeps lengths above
    // 0x7FFFFFFF from turning negative.
    if (qint64(length) > nuvaro::stream::bytesLeft(in)) {
        nuvaro::stream::setCorrupt(in);
        return false;
    }
    out.resize(int(length));
    return in.readRawData(out.data(), int(length)) == int(length);
}

// The point in compressed form (33 bytes for P-256), whatever form it came in; empty when it
// is not a point of the key's curve.
QByteArray compressedPoint(EVP_PKEY* key, const unsigned char* point, size_t length) {
    char groupName[64] = {};
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, groupName, sizeof groupName,
                                       nullptr) != 1) {
        return QByteArray();
    }
    // An unknown group name maps to NID 0, for which no group is created; that falls through to
    // the empty result below.
    ossl::EcGroup group(EC_GROUP_new_by_curve_name(OBJ_sn2nid(groupName)));
    ossl::EcPoint decoded(group ? EC_POINT_new(group.get()) : nullptr);
    if (!decoded || EC_POINT_oct2point(group.get(), decoded.get(), point, length, nullptr) != 1) {
        return QByteArray();
    }
    // The first call, with a null buffer, only reports the size: for P-256 one prefix byte and the
    // 32-byte x coordinate, 33 in all. The second call writes the point and must produce exactly
    // that size.
    QByteArray out(int(EC_POINT_point2oct(group.get(), decoded.get(), POINT_CONVERSION_COMPRESSED,
                                          nullptr, 0, nullptr)),
                   Qt::Uninitialized);
    if (out.isEmpty() || EC_POINT_point2oct(group.get(), decoded.get(), POINT_CONVERSION_COMPRESSED,
                                            reinterpret_cast<unsigned char*>(out.data()),
                                            size_t(out.size()), nullptr) != size_t(out.size())) {
        return QByteArray();
    }
    return out;
}

const unsigned char* bytes(const QByteArray& data) {
    return reinterpret_cast<const unsigned char*>(data.constData());
}

}  // namespace

// Keeps the OpenSSL handles out of the header, which only declares this type. `curve` holds just
// the group parameters and serves as a template for both the own ephemeral key and the peer's;
// `ephemeral` is filled by initEcKeysAndReturnPublicKey and dropped after one derivation.
struct Establisher::Crypto {
    ossl::Pkey curve;
    ossl::X509Cert ownCertificate;
    ossl::X509Cert otherCertificate;
    ossl::X509Cert intermediate;
    ossl::X509Cert root;
    ossl::Pkey ownKey;
    ossl::Pkey ephemeral;
};

Establisher::DirectConnectionEncryptionEstablisher(
    const std::shared_ptr<DirectConnectionSignalTransportProtocolImpl>& transport,
    std::shared_ptr<CallTimerSource> timers, QObject* parent)
    : QObject(parent),
      transport_(transport),
      timers_(timers ? std::move(timers) : CallTimerSource::real()),
      crypto_(std::make_unique<Crypto>()) {
    // One timer serves all waiting states; setState picks its period and onWatchDogTimerTimeout
    // turns the current state into an error code.
    watchdog_ = timers_->createTimer([this] { onWatchDogTimerTimeout(); });
}

// Defined here because destroying the unique_ptr needs the complete Crypto type.
Establisher::~DirectConnectionEncryptionEstablisher() = default;

// Moves only upwards in enum order, so repeating a state or going back has no effect and each
// result signal is emitted at most once. Failed (7) ranks above Established (6), so an unexpected
// message or an Abort after success still reports an error.
void Establisher::setState(EncryptionEstablisherState state) {
    if (state <= state_) {
        return;
    }
    const EncryptionEstablisherState previous = state_;
    // Stored before any signal is emitted, so a slot that calls back into this object already
    // meets the new state.
    state_ = state;
    qCDebug(lcEstablisher) << objectName() << "state" << previous << "->" << state;
    switch (state) {
        case Failed:
            watchdog_->stop();
            emit callbackHandshakingError(params_.callId, errorCode_);
            break;
        case Established:
            watchdog_->stop();
            emit callbackConnectionEstablised(params_.callId, keyMaterial_, controlCode_);
            break;
        case WaitServerCallback:
        case WaitClientHello:
        case WaitServerHello:
            watchdog_->start(kHelloWatchdogMs);
            break;
        case WaitClientKey:
        case WaitServerKey:
            watchdog_->start(kKeyWatchdogMs);
            break;
        case NotStarted:
            break;
    }
    // Leaving NotStarted replays the message that came too early. This happens inside the first
    // setState call, with the watchdog already running, so the handshake may have moved on by the
    // time that call returns.
    if (previous == NotStarted && !keptMessage_.isEmpty()) {
        const QByteArray kept = keptMessage_;
        keptMessage_.clear();
        handleMessage(kept);
    }
}

void Establisher::fail(uint errorCode) {
    // The first failure's code is the one reported.
    if (state_ != Failed) {
        errorCode_ = errorCode;
    }
    // Does nothing when already Failed, so later errors neither change the code nor emit a second
    // signal.
    setState(Failed);
}

// Works once per object: even rejected parameters leave NotStarted, because validation enters
// Failed.
void Establisher::startHandshaking(const StartHandshakingParams& params) {
    if (state_ != NotStarted) {
        return;
    }
    params_ = params;
    if (!validateAndDecodeStartParams()) {
        return;
    }
    if (params_.isClient) {
        if (params_.callbackMode) {
            setState(WaitServerCallback);
        } else {
            // The state changes before the hello is sent, so a reply that arrives during the send
            // is already expected.
            setState(WaitServerHello);
            sendClientHello();
        }
    } else {
        setState(WaitClientHello);
        if (params_.callbackMode) {
            sendMessage([] {
                QByteArray message;
                QDataStream out(&message, QIODevice::WriteOnly);
                out.setVersion(kStreamVersion);
                out << qint16(ServerCallback);
                return message;
            }());
        }
    }
}

// Checks inputs in a fixed order and stops at the first bad one, whose code is reported. On
// success all handles except `ephemeral` are set, which the later steps rely on without checking
// again.
bool Establisher::validateAndDecodeStartParams() {
    const StartHandshakingParams& p = params_;
    for (const QByteArray* value :
         {&p.otherPartyCertificate, &p.ownPrivateKey, &p.ownCertificate, &p.ecdhParameters,
          &p.serverUntrustedRootCertificate, &p.caCertificate}) {
        if (value->isEmpty()) {
            fail(EmptyParameter);
            return false;
        }
    }
    Crypto& c = *crypto_;
    {
        ossl::Bio bio = memoryBio(p.ecdhParameters);
        // Reads parameters only, not a key. Other parameter types, such as classic DH, are refused
        // because the key exchange below encodes its keys as EC points.
        c.curve.reset(bio ? PEM_read_bio_Parameters(bio.get(), nullptr) : nullptr);
        if (!c.curve || EVP_PKEY_get_base_id(c.curve.get()) != EVP_PKEY_EC) {
            fail(CurveUnreadable);
            return false;
        }
    }
    c.ownCertificate = readPemCertificate(p.ownCertificate);
    if (!c.ownCertificate) {
        fail(OwnCertificateUnreadable);
        return false;
    }
    c.otherCertificate = readPemCertificate(p.otherPartyCertificate);
    if (!c.otherCertificate) {
        fail(PeerCertificateUnreadable);
        return false;
    }
    // Cached for both roles: the client sends it as the identity it expects, the server compares
    // it with the identity the client claims.
    otherPartyKeyId_ = getX509SubjectKeyId(c.otherCertificate.get());
    {
        // d2i_X509 advances the pointer it is given, so it gets a local cursor.
        const unsigned char* cursor = bytes(p.serverUntrustedRootCertificate);
        c.intermediate.reset(d2i_X509(nullptr, &cursor, p.serverUntrustedRootCertificate.size()));
        if (!c.intermediate) {
            fail(IntermediateCertificateUnreadable);
            return false;
        }
    }
    c.root = readPemCertificate(p.caCertificate);
    if (!c.root) {
        fail(RootCertificateUnreadable);
        return false;
    }
    {
        ossl::Bio bio = memoryBio(p.ownPrivateKey);
        c.ownKey.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                           : nullptr);
        if (!c.ownKey) {
            fail(OwnPrivateKeyUnreadable);
            return false;
        }
    }
    return true;
}

// Messages that arrive before startHandshaking cannot be judged yet, as role and certificates are
// unknown. One is held, the latest, until setState replays it.
void Establisher::packetReceived(const QByteArray& message) {
    if (state_ == NotStarted) {
        keptMessage_ = message;
        return;
    }
    handleMessage(message);
}

// Each message starts with a 16-bit type. One too short for that, or of an unknown type, is
// ignored and leaves the state alone, whereas a known type at the wrong moment ends the handshake.
void Establisher::handleMessage(const QByteArray& message) {
    QDataStream in(message);
    in.setVersion(kStreamVersion);
    qint16 type = 0;
    in >> type;
    if (in.status() != QDataStream::Ok) {
        return;
    }
    switch (type) {
        case ClientHello:
            if (state_ == WaitClientHello) {
                onClientHello(in);
            } else {
                fail(UnexpectedMessage);
                sendServerHello(qint32(UnexpectedMessage));
            }
            break;
        case ServerHello:
            if (state_ == WaitServerHello) {
                onServerHello(in);
            } else {
                fail(UnexpectedMessage);
            }
            break;
        case ServerCallback:
            if (state_ == WaitServerCallback) {
                setState(WaitServerHello);
                sendClientHello();
            } else {
                fail(UnexpectedMessage);
            }
            break;
        case ClientKeyAgreementPubKey:
            if (state_ == WaitClientKey) {
                onClientKeyAgreementPubKey(in);
            } else {
                fail(UnexpectedMessage);
            }
            break;
        case ServerKeyAgreementPubKey:
            if (state_ == WaitServerKey) {
                onServerKeyAgreementPubKey(in);
            } else {
                fail(UnexpectedMessage);
            }
            break;
        case Abort:
            // Accepted in every state, including Established.
            fail(PeerAborted);
            break;
        default:
            break;
    }
}

// Server side. Reads the fields in the order sendClientHello writes them: version, the client's
// own key id, then the key id it expects of the server.
void Establisher::onClientHello(QDataStream& in) {
    qint8 version = 0;
    in >> version;
    QByteArray senderKeyId;
    QByteArray expectedKeyId;
    if (in.status() != QDataStream::Ok || !readByteString(in, senderKeyId) ||
        !readByteString(in, expectedKeyId)) {
        // A hello cut short is refused like one that came at the wrong time.
        sendServerHello(qint32(UnexpectedMessage));
        fail(UnexpectedMessage);
        return;
    }
    params_.protocolVersion = quint8(version) == 0 ? 0 : 1;

    uint error = 0;
    // The two ids are compared before the chain is verified, and the first mismatch decides the
    // code that both sides report.
    if (expectedKeyId != getX509SubjectKeyId(crypto_->ownCertificate.get())) {
        error = NotExpectedOwnCertificate;
    } else if (senderKeyId != otherPartyKeyId_) {
        error = NotExpectedPeerCertificate;
    } else if (!chainCheck()) {
        error = PeerCertificateNotTrusted;
    }
    if (error != 0) {
        // The refusal carries the code to the client, whose onServerHello fails with the same
        // value.
        sendServerHello(qint32(error));
        fail(error);
        return;
    }
    setState(WaitClientKey);
    sendServerHello(0);
}

// Client side. A non-zero result is the server's code taken over unchanged, so 0x10000002
// (NotExpectedOwnCertificate) received here speaks of the server's certificate, not this side's.
void Establisher::onServerHello(QDataStream& in) {
    qint32 result = 0;
    in >> result;
    if (in.status() != QDataStream::Ok) {
        fail(UnexpectedMessage);
        return;
    }
    if (result != 0) {
        fail(uint(result));
        return;
    }
    // An accepting server has checked this side only; the client still has to check the server's
    // chain itself before it makes a key.
    if (!chainCheck()) {
        fail(PeerCertificateNotTrusted);
        return;
    }
    QByteArray publicKey;
    QByteArray signature;
    if (!makeSignedEphemeralKey(publicKey, signature)) {
        return;
    }
    setState(WaitServerKey);
    sendKeyMessage(ClientKeyAgreementPubKey, publicKey, signature);
}

void Establisher::onClientKeyAgreementPubKey(QDataStream& in) {
    QByteArray clientKey;
    if (!readAndVerifyPeerKey(in, clientKey)) {
        // The client learns of the refusal from an answer it cannot verify.
        sendKeyMessage(ServerKeyAgreementPubKey, QByteArray(), QByteArray());
        return;
    }
    // The own key pair must exist before agreeWith, which consumes its private half. The encoded
    // public key and signature are separate copies and stay usable for the answer.
    QByteArray publicKey;
    QByteArray signature;
    if (!makeSignedEphemeralKey(publicKey, signature) || !agreeWith(clientKey)) {
        return;
    }
    // The call applies the keys inside the signal, before the answer leaves.
    setState(Established);
    sendKeyMessage(ServerKeyAgreementPubKey, publicKey, signature);
}

void Establisher::onServerKeyAgreementPubKey(QDataStream& in) {
    QByteArray serverKey;
    // Uses the ephemeral key made in onServerHello; WaitServerKey is entered only after that key
    // was made and signed.
    if (!readAndVerifyPeerKey(in, serverKey) || !agreeWith(serverKey)) {
        return;
    }
    setState(Established);
}

bool Establisher::readAndVerifyPeerKey(QDataStream& in, QByteArray& publicKey) {
    QByteArray signature;
    if (!readByteString(in, publicKey) || !readByteString(in, signature)) {
        fail(UnexpectedMessage);
        return false;
    }
    return verifySignatureOfECDHPublicKey(publicKey, signature);
}

bool Establisher::makeSignedEphemeralKey(QByteArray& publicKey, QByteArray& signature) {
    publicKey = initEcKeysAndReturnPublicKey();
    // An empty key alone is ambiguous: key generation has already called fail(), whereas a failed
    // encoding returns empty without doing so and gets its own code below.
    if (state_ == Failed) {
        return false;
    }
    if (publicKey.isEmpty()) {
        fail(EphemeralPublicKeyEmpty);
        return false;
    }
    signature = signECDHPublicKey(publicKey);
    return state_ != Failed;
}

// Needs the ephemeral key from makeSignedEphemeralKey. It must finish before
// setState(Established), since that emits keyMaterial_ and controlCode_ as they stand.
bool Establisher::agreeWith(const QByteArray& otherPublicKey) {
    if (!computeECDHDerivedKeyFromOtherPublicAndMyPrivate(otherPublicKey)) {
        fail(EphemeralKeyFailed);
        return false;
    }
    deriveKeys();
    return true;
}

void Establisher::onWatchDogTimerTimeout() {
    switch (state_) {
        case WaitServerHello:
            fail(TimeoutWaitServerHello);
            break;
        case WaitServerKey:
            fail(TimeoutWaitServerKey);
            break;
        case WaitServerCallback:
            fail(TimeoutWaitServerCallback);
            break;
        case WaitClientHello:
            fail(TimeoutWaitClientHello);
            break;
        case WaitClientKey:
            fail(TimeoutWaitClientKey);
            break;
        // Not reached in normal running: NotStarted never starts the timer, and Established and
        // Failed stop it.
        default:
            NUVARO_NOTREACHED("Should not get here");
            fail(errorCode_);
            break;
    }
}

void Establisher::sendClientHello() {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    // The casts fix the field widths on the wire. QDataStream writes a QByteArray as a 32-bit
    // length and its bytes, the form readByteString expects. With 20-byte key ids the message
    // takes 2 + 1 + 24 + 24 = 51 bytes.
    out << qint16(ClientHello) << qint8(params_.protocolVersion)
        << getX509SubjectKeyId(crypto_->ownCertificate.get()) << otherPartyKeyId_;
    sendMessage(message);
}

void Establisher::sendServerHello(qint32 result) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << qint16(ServerHello) << result;
    sendMessage(message);
}

void Establisher::sendKeyMessage(HandshakeMessageType type, const QByteArray& publicKey,
                                 const QByteArray& signature) {
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out << qint16(type) << publicKey << signature;
    sendMessage(message);
}

void Establisher::sendMessage(const QByteArray& message) {
    // The locked pointer keeps the transport alive for the duration of the send.
    if (auto transport = transport_.lock()) {
        transport->sendSignalPacket(message);
    }
}

// An end-to-end agreement always checks its peer, whatever the TLS configuration says.
bool Establisher::chainCheck() {
    // Zero means trusted; other results are logged and reach the caller only as false.
    const int result = validateCertificate(crypto_->otherCertificate.get(), {crypto_->root.get()},
                                           {crypto_->intermediate.get()}, params_.trustedAt);
    if (result != 0) {
        qCWarning(lcEstablisher) << objectName() << "peer certificate not trusted:" << result;
    }
    return result == 0;
}

QByteArray Establisher::initEcKeysAndReturnPublicKey() {
    Crypto& c = *crypto_;
    ossl::PkeyCtx ctx(c.curve ? EVP_PKEY_CTX_new_from_pkey(nullptr, c.curve.get(), nullptr)
                              : nullptr);
    EVP_PKEY* key = nullptr;
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_generate(ctx.get(), &key) != 1) {
        fail(EphemeralKeyFailed);
        return QByteArray();
    }
    c.ephemeral.reset(key);
    unsigned char* encoded = nullptr;
    const size_t length = EVP_PKEY_get1_encoded_public_key(c.ephemeral.get(), &encoded);
    // The encoding is allocated by OpenSSL and belongs to the caller; this handle frees it on
    // every return path.
    ossl::Bytes owner(encoded);
    if (encoded == nullptr || length == 0) {
        return QByteArray();
    }
    return compressedPoint(c.ephemeral.get(), encoded, length);
}

// Derives the raw ECDH secret into sharedSecret_. Each step runs only if the previous ones
// succeeded, and a failure leaves sharedSecret_ untouched; the caller reports the error.
bool Establisher::computeECDHDerivedKeyFromOtherPublicAndMyPrivate(
    const QByteArray& otherPublicKey) {
    Crypto& c = *crypto_;
    ossl::Pkey peer(EVP_PKEY_new());
    bool ok = peer && c.ephemeral && !otherPublicKey.isEmpty() &&
              EVP_PKEY_copy_parameters(peer.get(), c.curve.get()) == 1 &&
              EVP_PKEY_set1_encoded_public_key(peer.get(), bytes(otherPublicKey),
                                               size_t(otherPublicKey.size())) == 1;
    ossl::PkeyCtx ctx(ok ? EVP_PKEY_CTX_new_from_pkey(nullptr, c.ephemeral.get(), nullptr)
                         : nullptr);
    size_t length = 0;
    ok = ctx && EVP_PKEY_derive_init(ctx.get()) == 1 &&
         EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
         EVP_PKEY_derive(ctx.get(), nullptr, &length) == 1 && length > 0;
    QByteArray secret;
    if (ok) {
        secret.resize(int(length));
        ok = EVP_PKEY_derive(ctx.get(), reinterpret_cast<unsigned char*>(secret.data()), &length) ==
             1;
        secret.resize(int(length));
    }
    // The ephemeral key is used once.
    c.ephemeral.reset();
    if (!ok) {
        return false;
    }
    sharedSecret_ = secret;
    return true;
}

// Both sides must build identical bytes: the parameters' PEM text exactly as given, so even a
// differing line ending breaks the signature, then the public key, then the call id as 8
// little-endian bytes (0x0102 gives 02 01 and six zeros). Including the call id ties a signature
// to one call.
QByteArray Establisher::signedDigestInput(const QByteArray& publicKey) const {
    char callId[8];
    qToLittleEndian<quint64>(params_.callId, callId);
    return params_.ecdhParameters + publicKey + QByteArray(callId, sizeof callId);
}

QByteArray Establisher::signECDHPublicKey(const QByteArray& publicKey) {
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx ||
        EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, crypto_->ownKey.get()) != 1) {
        fail(SignDigestInitFailed);
        return QByteArray();
    }
    const QByteArray input = signedDigestInput(publicKey);
    if (EVP_DigestSignUpdate(ctx.get(), input.constData(), size_t(input.size())) != 1) {
        fail(SignDigestUpdateFailed);
        return QByteArray();
    }
    // This is the maximum size. A DER-encoded ECDSA signature varies in length, for P-256 up to 72
    // bytes, so the buffer is cut to the real length after signing.
    size_t length = size_t(EVP_PKEY_get_size(crypto_->ownKey.get()));
    QByteArray signature(int(length), Qt::Uninitialized);
    if (length == 0 ||
        EVP_DigestSignFinal(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()),
                            &length) != 1) {
        fail(SignFailed);
        return QByteArray();
    }
    signature.resize(int(length));
    return signature;
}

bool Establisher::verifySignatureOfECDHPublicKey(const QByteArray& publicKey,
                                                 const QByteArray& signature) {
    // Borrowed from the certificate, so it is not freed here.
    EVP_PKEY* peerKey = X509_get0_pubkey(crypto_->otherCertificate.get());
    ossl::MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || !peerKey ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, peerKey) != 1) {
        fail(VerifyDigestInitFailed);
        return false;
    }
    const QByteArray input = signedDigestInput(publicKey);
    if (EVP_DigestVerifyUpdate(ctx.get(), input.constData(), size_t(input.size())) != 1) {
        fail(VerifyDigestUpdateFailed);
        return false;
    }
    // Only 1 means a match; 0 for a mismatch and negative values for errors both end as
    // WrongSignature.
    if (EVP_DigestVerifyFinal(ctx.get(), bytes(signature), size_t(signature.size())) != 1) {
        fail(WrongSignature);
        return false;
    }
    return true;
}

void Establisher::deriveKeys() {
    // Version 0 derives nothing: the established signal then carries an empty key.
    if (params_.protocolVersion > 0) {
        keyMaterial_ = generateSharedKeyFromMasterSecret(sharedSecret_);
        controlCode_ = calcShortControlCode(keyMaterial_);
    }
    // Overwrites the bytes first, since clear() alone would release the memory with the secret
    // still in it.
    sharedSecret_.fill('\0');
    sharedSecret_.clear();
}

QByteArray Establisher::generateSharedKeyFromMasterSecret(const QByteArray& secret) {
    QByteArray material;
    material.reserve(kKeyMaterialSize);
    // Six 32-byte digests give the 192 bytes of kKeyMaterialSize. The counter is appended as one
    // raw byte, 0x00 to 0x05, not as a digit character.
    for (char i = 0; i < 6; ++i) {
        material += QCryptographicHash::hash(secret + QByteArray(1, i), QCryptographicHash::Sha256);
    }
    return material;
}

quint16 Establisher::calcShortControlCode(const QByteArray& keyMaterial) {
    const QByteArray digest = QCryptographicHash::hash(keyMaterial, QCryptographicHash::Md5);
    // Digest bytes 0x34 0x12 give 0x1234. The quint8 casts matter where char is signed: 0x80 would
    // otherwise extend to a negative int and set the high byte.
    return quint16(quint8(digest[0]) | (quint8(digest[1]) << 8));
}
