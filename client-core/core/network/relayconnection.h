#pragma once

#include <QAbstractSocket>
#include <atomic>
#include <memory>

#include "relaychannelreader.h"
#include "relayconnectioninterface.h"

class CallContextCrypto;
class CallTimer;
class CallTimerSource;
class QDataStream;
class QTcpSocket;
class QUdpSocket;

// The relay tunnel of one start of a group call. Logs in over TCP with a clear login frame, reads
// the relay's enciphered answers, then tests UDP with the peer key (first after 20 ms, then every
// 300 ms, giving up at the tenth tick) unless UDP is known to be blocked, and reports the outcome
// once; the whole set-up has 20000 ms. Lives on the call-context thread; the UDP socket is the
// owner's, already bound. The TCP mode, the relay's address and its UDP port may be read from any
// thread: the address is set before the port is published.
class RelayConnection : public RelayConnectionInterface {
    Q_OBJECT
public:
    static constexpr int kTunnelDeadlineMs = 20000;
    static constexpr int kFirstUdpTestMs = 20;
    static constexpr int kUdpTestIntervalMs = 300;
    static constexpr int kUdpTestGiveUpTick = 10;

    explicit RelayConnection(QUdpSocket* udpSocket, std::shared_ptr<CallTimerSource> timers = {},
                             QObject* parent = nullptr);
    ~RelayConnection() override;

    void loginAndSendTunnelRequest(const RelayInitParams& params) override;
    void setProxyParams(const RelayProxyParams& params) override;
    void sendTcpEncapsulatedData(const QByteArray& data) override;
    // Enciphers the frame written through `stream` and sends it; only once the TCP channel is
    // connected and the cipher exists.
    void sendToSignalSocket(QByteArray& frame, QDataStream& stream);
    // Any thread once getTcpPeerPort() is not 0; on the connection's thread once connected.
    QHostAddress getTcpPeerAddress() override;
    // Any thread.
    quint16 getTcpPeerPort() override;
    // Any thread: voice travels as encapsulated frames.
    bool isTcpMode() const;

private slots:
    void onTcpSocketError(QAbstractSocket::SocketError error);
    void onReadyRead();
    void onTcpConnected();

private:
    void onTimerTimeout();
    void onUdpTestTimerTimeout();
    void handleFrame(const RelayChannelReader::Frame& frame);
    void forceToTcp();
    void writeClearFrame(qint16 type, const QByteArray& payload);

    QUdpSocket* udpSocket_;
    quint64 callId_ = 0;
    quint64 loginKey_ = 0;
    std::atomic<bool> tcpMode_{false};
    std::atomic<quint16> relayUdpPort_{0};
    // Written before relayUdpPort_ is published.
    QHostAddress relayAddress_;
    quint64 peerKey_ = 0;
    qint64 loginResult_ = -1;
    QTcpSocket* tcpSocket_;
    bool proxyEnabled_ = false;
    std::shared_ptr<CallTimerSource> timers_;
    std::unique_ptr<CallTimer> connectTimer_;
    std::unique_ptr<CallTimer> udpTestTimer_;
    int udpTestCount_ = 0;
    bool udpConfirmed_ = false;
    RelayProxyParams proxyParams_;
    std::unique_ptr<CallContextCrypto> crypto_;
    RelayChannelReader reader_;
};
