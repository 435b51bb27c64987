#include "relayconnection.h"

#include <QDataStream>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

#include "callcontextcrypto.h"
#include "calltimersource.h"
#include "relaysignaltype.h"

namespace {

Q_LOGGING_CATEGORY(lcRelayConnection, "c.calls.nt")

constexpr int kRelayKeySize = 64;
constexpr int kHeaderSize = 4;

QByteArray bigEndian64(quint64 value) {
    QByteArray bytes(8, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

}  // namespace

RelayConnection::RelayConnection(QUdpSocket* udpSocket, std::shared_ptr<CallTimerSource> timers,
                                 QObject* parent)
    : RelayConnectionInterface(parent),
      udpSocket_(udpSocket),
      tcpSocket_(new QTcpSocket(this)),
      timers_(timers ? std::move(timers) : CallTimerSource::real()) {
    qRegisterMetaType<RelayConnectionInterface::RelayTunnelResult>(
        "RelayConnectionInterface::RelayTunnelResult");
    qRegisterMetaType<CoreApi::CalledPartyReturnCode>("CoreApi::CalledPartyReturnCode");
    if (udpSocket_ != nullptr) {
        qCDebug(lcRelayConnection) << objectName() << "RelayConnection" << udpSocket_->state()
                                   << udpSocket_->localAddress() << udpSocket_->localPort();
    } else {
        qCDebug(lcRelayConnection) << objectName() << "RelayConnection"
                                   << "without a UDP socket";
    }
    connect(tcpSocket_, &QTcpSocket::readyRead, this, &RelayConnection::onReadyRead);
    connect(tcpSocket_, &QTcpSocket::connected, this, &RelayConnection::onTcpConnected);
    connect(tcpSocket_, &QTcpSocket::errorOccurred, this, &RelayConnection::onTcpSocketError);
    connectTimer_ = timers_->createTimer([this] { onTimerTimeout(); });
    udpTestTimer_ = timers_->createTimer([this] { onUdpTestTimerTimeout(); });
}

RelayConnection::~RelayConnection() {
    qCDebug(lcRelayConnection) << "~RelayConnection";
    connectTimer_.reset();
    udpTestTimer_.reset();
    tcpSocket_->disconnect(this);
    tcpSocket_->close();
    crypto_.reset();
}

void RelayConnection::loginAndSendTunnelRequest(const RelayInitParams& params) {
    // The client enciphers with the sending IV (48-63) and deciphers with the receiving one
    // (32-47). A key of another size leaves no cipher: the deadline ends the request.
    crypto_.reset();
    reader_.clear();
    if (params.relayKey.size() == kRelayKeySize) {
        crypto_ = CallContextCrypto::newCrypto(
            params.relayKey.left(32), params.relayKey.mid(48, 16), params.relayKey.mid(32, 16));
    } else {
        qCCritical(lcRelayConnection) << objectName() << "loginAndSendTunnelRequest"
                                      << "relay key of" << params.relayKey.size() << "bytes";
    }
    callId_ = params.callId;
    loginKey_ = params.loginKey;
    tcpMode_.store(params.isUdpBlocked);

    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (proxyEnabled_) {
        proxy = QNetworkProxy(proxyParams_.type, proxyParams_.hostName, proxyParams_.port);
        if (proxyParams_.useCredentials) {
            proxy.setPassword(proxyParams_.password);
            proxy.setUser(proxyParams_.user);
        }
    }
    tcpSocket_->setProxy(proxy);
    connectTimer_->start(kTunnelDeadlineMs);
    tcpSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    tcpSocket_->connectToHost(params.relayAddress, params.relayPort, QIODevice::ReadWrite);
}

void RelayConnection::setProxyParams(const RelayProxyParams& params) {
    proxyParams_ = params;
    proxyEnabled_ = true;
}

void RelayConnection::sendTcpEncapsulatedData(const QByteArray& data) {
    if (data.size() > 0xFFFF) {
        // Its length would not fit the frame's 16 bits and the relay would lose the stream.
        qCWarning(lcRelayConnection)
            << objectName() << "encapsulated packet too long" << data.size();
        return;
    }
    writeClearFrame(qint16(RelaySignalType::EncapsulatedData), data);
}

void RelayConnection::sendToSignalSocket(QByteArray& frame, QDataStream& stream) {
    Q_UNUSED(stream);
    if (!crypto_ || tcpSocket_->state() != QAbstractSocket::ConnectedState) {
        return;
    }
    QByteArray ciphertext;
    if (crypto_->encryptFrame(frame, ciphertext)) {
        tcpSocket_->write(ciphertext);
    }
}

QHostAddress RelayConnection::getTcpPeerAddress() {
    return relayAddress_;
}

quint16 RelayConnection::getTcpPeerPort() {
    return relayUdpPort_.load(std::memory_order_acquire);
}

bool RelayConnection::isTcpMode() const {
    return tcpMode_.load();
}

void RelayConnection::onTcpConnected() {
    qCDebug(lcRelayConnection) << objectName() << "RELAY TCP_CONNECTED";
    relayAddress_ = tcpSocket_->peerAddress();
    QByteArray login(kHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint16(RelaySignalType::Login), login.data());
    qToBigEndian(quint16(8), login.data() + 2);
    login += bigEndian64(loginKey_);
    tcpSocket_->write(login);
}

void RelayConnection::onReadyRead() {
    if (tcpSocket_->bytesAvailable() <= 3) {
        return;
    }
    const QByteArray chunk = tcpSocket_->readAll();
    if (!crypto_) {
        return;
    }
    for (const RelayChannelReader::Frame& frame : reader_.take(chunk, *crypto_)) {
        handleFrame(frame);
    }
}

void RelayConnection::handleFrame(const RelayChannelReader::Frame& frame) {
    switch (RelaySignalType(frame.type)) {
        case RelaySignalType::UdpKeyReceived:
            qCDebug(lcRelayConnection) << objectName() << "RELAY confirm of rcv datagram";
            udpConfirmed_ = true;
            udpTestTimer_->stop();
            connectTimer_->stop();
            emit callbackRelayTunnelEstablishResult(UdpEstablished, callId_);
            break;
        case RelaySignalType::LoginResult: {
            QDataStream in(frame.payload);
            qint64 result = -1;
            in >> result;
            if (in.status() != QDataStream::Ok) {
                qCWarning(lcRelayConnection) << objectName() << "onReadyRead"
                                             << "short login result";
                break;
            }
            loginResult_ = result;
            if (result != 0) {
                qCDebug(lcRelayConnection) << objectName() << "onReadyRead" << result;
                break;
            }
            qint16 port = 0;
            qint64 peerKey = 0;
            in >> port >> peerKey;
            if (in.status() != QDataStream::Ok) {
                qCWarning(lcRelayConnection) << objectName() << "onReadyRead"
                                             << "short login result";
                break;
            }
            peerKey_ = quint64(peerKey);
            if (relayAddress_.isNull()) {
                relayAddress_ = tcpSocket_->peerAddress();
            }
            relayUdpPort_.store(quint16(port), std::memory_order_release);
            qCDebug(lcRelayConnection)
                << objectName() << "onReadyRead"
                << "Successfull logged to relay server. Relay Port" << quint16(port);
            if (tcpMode_.load()) {
                connectTimer_->stop();
                forceToTcp();
                emit callbackRelayTunnelEstablishResult(TcpEstablished, callId_);
            } else {
                udpTestCount_ = 0;
                udpTestTimer_->start(kFirstUdpTestMs);
            }
            break;
        }
        case RelaySignalType::EncapsulatedData:
            emit callbackRelayEncapsulatedDataReceived(frame.payload);
            break;
        default:
            break;
    }
}

void RelayConnection::onUdpTestTimerTimeout() {
    if (++udpTestCount_ >= kUdpTestGiveUpTick) {
        udpTestTimer_->stop();
        connectTimer_->stop();
        forceToTcp();
        tcpMode_.store(true);
        emit callbackError(CoreApi::CalledPartyReturnCode::NetworkError);
        return;
    }
    if (!udpConfirmed_ && udpSocket_ != nullptr) {
        const quint16 port = relayUdpPort_.load(std::memory_order_relaxed);
        udpSocket_->writeDatagram(bigEndian64(peerKey_), relayAddress_, port);
        const QNetworkProxy proxy = udpSocket_->proxy();
        qCDebug(lcRelayConnection)
            << objectName() << "onUdpTestTimerTimeout"
            << "Sending datagramm" << udpTestCount_ << "to relay server" << relayAddress_ << " port"
            << port << "from port" << udpSocket_->localPort() << "via proxy: " << proxy.type()
            << proxy.hostName() << proxy.port();
    }
    udpTestTimer_->start(kUdpTestIntervalMs);
}

void RelayConnection::onTimerTimeout() {
    connectTimer_->stop();
    udpTestTimer_->stop();
    emit callbackRelayTunnelEstablishResult(Timeout, callId_);
}

void RelayConnection::onTcpSocketError(QAbstractSocket::SocketError error) {
    qCDebug(lcRelayConnection) << objectName() << "relay connection onTcpSocketError" << error;
    emit callbackError(CoreApi::CalledPartyReturnCode::NetworkError);
}

void RelayConnection::forceToTcp() {
    qCDebug(lcRelayConnection) << objectName() << "forceToTcp";
    writeClearFrame(qint16(RelaySignalType::ForceTcp), {});
}

void RelayConnection::writeClearFrame(qint16 type, const QByteArray& payload) {
    QByteArray frame(kHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint16(type), frame.data());
    qToBigEndian(quint16(payload.size()), frame.data() + 2);
    frame += payload;
    tcpSocket_->write(frame);
}
