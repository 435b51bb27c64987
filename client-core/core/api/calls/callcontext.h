#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <atomic>
#include <memory>

#include "callcontextbase.h"
#include "core/network/calldefinitionparams.h"
#include "core/network/directconnectionsenderinterface.h"
#include "core/network/directconnectionsignaldecryptor.h"
#include "core/network/directconnectionsignalencryptor.h"
#include "core/network/directconnectionsinternalobjectinterface.h"
#include "core/network/relaysignalreader.h"
#include "core/utils/optional.h"

class AudioInputProcessorOpusDirect;
class AudioPlayerOpusDirect;
class CallContextCrypto;
class CallTimer;
class CallTimerSource;
class DirectConnection;
class DirectConnectionEncryptionEstablisher;
class DirectConnectionSignalTransportProtocolImpl;
class QTcpSocket;
class QUdpSocket;

// The relay UDP test of a one-to-one call.
enum class UdpTestStatus : int {
    InProgress = 0,
    Passed = 1,
    Failed = 2,
};

// One one-to-one voice call, on either side. It logs in to the call relay over an enciphered TCP
// signal channel, carries media over UDP through the relay, over a TCP fallback to the relay or
// over a direct link to the peer, and ends with the server's stop-ringing reasons. Lives on the
// direct-connection thread with everything it owns; only sendVoicePacket is called from the
// audio thread, and it hands the packet over to this thread.
class CallContext : public CallContextBase,
                    public DirectConnectionsInternalObjectInterface,
                    public DirectConnectionSenderInterface {
    Q_OBJECT
public:
    static constexpr int kMaxDatagram = 1472;
    static constexpr int kKeepAliveMs = 1000;
    static constexpr int kUdpTestStepMs = 500;
    static constexpr int kUdpTestDatagrams = 8;
    static constexpr int kUdpKeepAliveMs = 10000;
    static constexpr int kReconnectRoundMs = 1000;
    // The round on which a reconnect gives up.
    static constexpr int kReconnectRounds = 28;

    // Null timers: Qt's.
    CallContext(const CallEndPoint& endPoint, const std::shared_ptr<CallApiInterface>& callApi,
                const std::shared_ptr<CoreThread>& thread, CallContextType callType,
                std::shared_ptr<CallTimerSource> timers = nullptr);
    ~CallContext() override;

    // The material of the direct-link key agreement: the front end's untrusted root, the
    // device's private key and certificate (PEM).
    void setKeyAgreementMaterial(const QByteArray& serverRootCert, const QByteArray& privateKey,
                                 const QByteArray& certificate);
    // Local time less the service's (ms), as the login told: the peer's certificate is checked
    // at the service's time.
    void setServiceTimeDelta(qint64 deltaMs) { serviceTimeDeltaMs_ = deltaMs; }
    // The server's id of a call that rings here.
    void setCallId(quint64 callId) { storeCallId(callId); }

    void sendToSignalSocket(QByteArray& frame, QDataStream& stream) override;
    std::shared_ptr<AudioInputProcessorInterface> audioProc() override;
    std::shared_ptr<AudioPlayerInterface> audioPlayer() override;
    bool definitionArrived() override;
    void initialize() override;
    void deInitialize() override;

    // DirectConnectionsInternalObjectInterface, on this thread.
    void sequentialPacketReceived(const QByteArray& packet) override;
    void sendPacketLowestLevel(const QByteArray& packet) override;
    void finalizeConnection() override;

    // DirectConnectionSenderInterface. sendVoicePacket may come from any thread.
    bool sendVoicePacket(QByteArray data, uint packetNumber) override;
    bool sendSignalPacket(QByteArray packet) override;

    // What the media path is doing; on this thread.
    UdpTestStatus udpTestStatus() const { return udpTestStatus_; }
    bool mediaNotReady() const { return mediaNotReady_.load(); }
    DirectConnection* directConnection() const { return directConnection_.get(); }

public slots:
    void onCallDefinitionsArrived(CallDefinitionParams params);
    void onStopRinging(qulonglong result);
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) override;

private slots:
    void onTcpSocketError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void onTcpConnected();
    void onUdpReadyRead();
    void onUdpKeepAliveTimer();
    void processIncomingPacket(QByteArray data);
    void onConnectionEstablised(qulonglong callId, QByteArray sharedKey, ushort controlCode);
    void onHandshakingError(qulonglong callId, uint errorCode);
    void sendKeepAlive();

private:
    class VoiceSender;

    // False when the walk over the current read ends here.
    bool handleSignalFrame(qint16 type, const QByteArray& payload);
    void sendSignalFrame(qint16 type, const QByteArray& payload = QByteArray());
    void processStopRinging(const QByteArray& payload);
    void processReadyForCall(const QByteArray& payload);
    void processRelayEstablished();
    bool processRelayReconnect();
    // The peer's certificate names the call's other party.
    bool peerNamesEndPoint(const QByteArray& certificatePem);
    void doStartHandshake(const QByteArray& peerCertificate);
    void enterReconnecting();
    void startReconnectIfCan();
    void reconnectRoutine();
    void sendHosts();

    // The media path.
    void processRelayLogin(const QByteArray& payload);
    void doUdpTest(ushort port, quint64 key, int generation);
    void processRelayUdpKeyReceived();
    void processRelayForceTcpResult(const QByteArray& payload);
    void processRelayTcpKeyReceived();
    void onFallbackReadyRead();
    void processDirectCallHosts(const QByteArray& payload);
    DirectConnection& dc();
    QHostAddress relayAddress() const;
    bool fromRelay(const QHostAddress& sender, quint16 port) const;

    bool handshakeStarted_ = false;
    std::shared_ptr<DirectConnectionSignalTransportProtocolImpl> transport_;
    std::shared_ptr<DirectConnectionEncryptionEstablisher> establisher_;
    std::shared_ptr<AudioInputProcessorOpusDirect> audioProc_;
    std::shared_ptr<AudioPlayerOpusDirect> audioPlayer_;
    std::atomic<bool> mediaNotReady_{true};
    DirectConnectionSignalDecryptor signalDecryptor_;
    DirectConnectionSignalEncryptor signalEncryptor_;
    utility::optional<CallDefinitionParams> definition_;
    QTcpSocket* tcpSocket_ = nullptr;
    QUdpSocket* udpSocket_ = nullptr;
    QTcpSocket* tcpFallbackSocket_ = nullptr;
    std::unique_ptr<CallContextCrypto> crypto_;
    QByteArray serverRootCert_;
    std::atomic<qint64> serviceTimeDeltaMs_{0};
    QByteArray privateKey_;
    QByteArray certificate_;
    QHostAddress localAddress_;
    bool hostsSent_ = false;
    std::shared_ptr<DirectConnection> directConnection_;
    bool online_ = true;
    std::unique_ptr<CallTimer> udpKeepAliveTimer_;
    std::unique_ptr<CallTimer> keepAliveTimer_;
    utility::optional<quint16> relayUdpPort_;
    QByteArray datagramBuffer_;
    UdpTestStatus udpTestStatus_ = UdpTestStatus::InProgress;
    int udpTestGeneration_ = 0;
    int udpTestAttempts_ = 0;
    int reconnectAttempts_ = 0;
    utility::optional<quint64> reconnectLoginKey_;

    std::shared_ptr<CallTimerSource> timers_;
    // Steps of the current UDP test run; a new run replaces it.
    std::unique_ptr<CallTimer> udpTestTimer_;
    std::unique_ptr<CallTimer> reconnectTimer_;
    RelaySignalReader signalReader_;
};
