#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <memory>

class CallTimer;
class QDataStream;
class CallTimerSource;
class DirectConnectionSignalTransportProtocolImpl;

// The end-to-end key agreement of one one-to-one call. Each side makes an ephemeral P-256 key,
// signs its public half with its device key, checks the peer's signature against the peer's
// device certificate (which must chain to the service's root) and derives 192 bytes of key
// material and a 16-bit control code from the ECDH secret. The callee is the client (it speaks
// first), the caller the server. Messages travel, unenciphered, as payloads of the call's signal
// transport. Lives on the direct-connection thread with its call context.
class DirectConnectionEncryptionEstablisher : public QObject {
    Q_OBJECT
public:
    struct StartHandshakingParams {
        quint64 callId = 0;
        bool isClient = false;
        // The server speaks first with ServerCallback.
        bool callbackMode = false;
        // Key material is derived only above 0.
        int protocolVersion = 1;
        QByteArray otherPartyCertificate;           // PEM
        QByteArray ownPrivateKey;                   // PEM
        QByteArray ownCertificate;                  // PEM
        QByteArray ecdhParameters;                  // PEM, signed as given
        QByteArray serverUntrustedRootCertificate;  // DER, the only intermediate
        QByteArray caCertificate;                   // PEM, the only trusted root
        // The service's time the peer's certificate is checked at; invalid: this machine's.
        QDateTime trustedAt;
    };

    // Only rises.
    enum EncryptionEstablisherState : int {
        NotStarted = 0,
        WaitServerCallback = 1,
        WaitClientHello = 2,
        WaitServerHello = 3,
        WaitClientKey = 4,
        WaitServerKey = 5,
        Established = 6,
        Failed = 7,
    };

    enum HandshakeMessageType : qint16 {
        ClientHello = 200,
        ServerHello = 201,
        ServerCallback = 205,
        ClientKeyAgreementPubKey = 208,
        ServerKeyAgreementPubKey = 209,
        Abort = 300,
    };

    enum ErrorCode : uint {
        EmptyParameter = 0,
        PeerCertificateNotTrusted = 0x10000001,
        NotExpectedOwnCertificate = 0x10000002,
        NotExpectedPeerCertificate = 0x10000003,
        EphemeralKeyFailed = 0x10000004,
        CurveUnreadable = 0x10000005,
        OwnPrivateKeyUnreadable = 0x10000006,
        WrongSignature = 0x10000007,
        SignDigestInitFailed = 0x10000009,
        SignDigestUpdateFailed = 0x1000000a,
        SignFailed = 0x1000000b,
        VerifyDigestInitFailed = 0x1000000c,
        VerifyDigestUpdateFailed = 0x1000000d,
        OwnCertificateUnreadable = 0x1000000e,
        RootCertificateUnreadable = 0x1000000f,
        IntermediateCertificateUnreadable = 0x10000010,
        PeerCertificateUnreadable = 0x10000011,
        EphemeralPublicKeyEmpty = 0x10000012,
        UnexpectedMessage = 0x20000,
        PeerAborted = 0x20001,
        TimeoutWaitServerHello = 0x80000001,
        TimeoutWaitServerKey = 0x80000002,
        TimeoutWaitServerCallback = 0x80000003,
        TimeoutWaitClientHello = 0x80000004,
        TimeoutWaitClientKey = 0x80000005,
    };

    static constexpr int kKeyMaterialSize = 192;
    static constexpr int kHelloWatchdogMs = 15000;
    static constexpr int kKeyWatchdogMs = 5000;
    static constexpr int kStreamVersion = 16;

    // Keeps only a weak reference to the transport; messages sent after it is gone are dropped.
    explicit DirectConnectionEncryptionEstablisher(
        const std::shared_ptr<DirectConnectionSignalTransportProtocolImpl>& transport,
        std::shared_ptr<CallTimerSource> timers = nullptr, QObject* parent = nullptr);
    ~DirectConnectionEncryptionEstablisher() override;

    void startHandshaking(const StartHandshakingParams& params);
    // One in-order signalling payload.
    void packetReceived(const QByteArray& message);

    EncryptionEstablisherState state() const { return state_; }
    uint errorCode() const { return errorCode_; }

    // SHA-256(secret || i) for i = 0..5, concatenated.
    static QByteArray generateSharedKeyFromMasterSecret(const QByteArray& secret);
    // MD5 of the key material: first byte low, second byte high.
    static quint16 calcShortControlCode(const QByteArray& keyMaterial);

signals:
    void callbackConnectionEstablised(qulonglong callId, QByteArray sharedKey, ushort controlCode);
    void callbackHandshakingError(qulonglong callId, uint errorCode);

private:
    struct Crypto;

    void setState(EncryptionEstablisherState state);
    void fail(uint errorCode);
    bool validateAndDecodeStartParams();
    void handleMessage(const QByteArray& message);
    void onClientHello(QDataStream& in);
    void onServerHello(QDataStream& in);
    void onClientKeyAgreementPubKey(QDataStream& in);
    void onServerKeyAgreementPubKey(QDataStream& in);
    void onWatchDogTimerTimeout();
    // Each is false once Failed has been entered.
    bool readAndVerifyPeerKey(QDataStream& in, QByteArray& publicKey);
    bool makeSignedEphemeralKey(QByteArray& publicKey, QByteArray& signature);
    bool agreeWith(const QByteArray& otherPublicKey);

    void sendClientHello();
    void sendServerHello(qint32 result);
    void sendKeyMessage(HandshakeMessageType type, const QByteArray& publicKey,
                        const QByteArray& signature);
    void sendMessage(const QByteArray& message);

    bool chainCheck();
    QByteArray initEcKeysAndReturnPublicKey();
    bool computeECDHDerivedKeyFromOtherPublicAndMyPrivate(const QByteArray& otherPublicKey);
    QByteArray signECDHPublicKey(const QByteArray& publicKey);
    bool verifySignatureOfECDHPublicKey(const QByteArray& publicKey, const QByteArray& signature);
    QByteArray signedDigestInput(const QByteArray& publicKey) const;
    void deriveKeys();

    std::weak_ptr<DirectConnectionSignalTransportProtocolImpl> transport_;
    std::shared_ptr<CallTimerSource> timers_;
    std::unique_ptr<CallTimer> watchdog_;
    StartHandshakingParams params_;
    EncryptionEstablisherState state_ = NotStarted;
    uint errorCode_ = 0;
    QByteArray keptMessage_;
    std::unique_ptr<Crypto> crypto_;
    QByteArray otherPartyKeyId_;
    QByteArray sharedSecret_;
    QByteArray keyMaterial_;
    quint16 controlCode_ = 0;
};
