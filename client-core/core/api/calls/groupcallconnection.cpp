/*
 * Opens a UDP socket and a relay tunnel on start, then moves voice both ways until stop. A start
 * that succeeds does not let voice through by itself: startVoice opens a separate flag that both
 * sendVoicePacket and the socket reads check first. The socket and relay pointers are swapped
 * under sendLock_, because the audio thread sends through them while the connection's own thread
 * replaces or drops them. After a start, successful or not, stop has to run before the next start
 * can take effect.
 */
#include "groupcallconnection.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QUdpSocket>
#include <QtEndian>

#include "core/network/calltimersource.h"
#include "core/network/relayconnection.h"
#include "core/utils/logger.h"
#include "core/utils/safeqthread.h"

namespace {

Q_LOGGING_CATEGORY(lcGroupCallConnection, "c.calls.ap")

constexpr int kNumberSize = 4;

}  // namespace

GroupCallConnection::GroupCallConnection(std::shared_ptr<CallTimerSource> timers, QObject* parent)
    : QObject(parent), timers_(timers ? std::move(timers) : CallTimerSource::real()) {}

GroupCallConnection::~GroupCallConnection() {
    voiceStopped_.store(true);
    // Waits for a send in progress on the audio thread before the pointers go. The relay was built
    // on the socket, so it is deleted first.
    QMutexLocker locker(&sendLock_);
    delete relay_;
    relay_ = nullptr;
    delete udpSocket_;
    udpSocket_ = nullptr;
}

void GroupCallConnection::startVoice() {
    voiceStopped_.store(false);
}

void GroupCallConnection::stopVoice() {
    voiceStopped_.store(true);
}

void GroupCallConnection::start(GroupCallServerKeysParams params, bool isUdpBlocked,
                                std::function<void(bool)> isOk) {
    // A start while another is in effect returns without ever calling isOk. The flag stays set
    // after a failed start as well, and only stop clears it.
    if (started_.exchange(true)) {
        return;
    }
    auto* socket = new QUdpSocket;
    {
        QMutexLocker locker(&sendLock_);
        if (udpSocket_ != nullptr) {
            udpSocket_->disconnect(this);
            udpSocket_->deleteLater();
        }
        udpSocket_ = socket;
    }
    // Port 0 lets the system pick a free port. Any can cover IPv4 and IPv6 at once, so an IPv4
    // sender may show up as an IPv4-mapped IPv6 address; the tolerant comparison in onUdpReadyRead
    // still matches it to the relay.
    if (!socket->bind(QHostAddress(QHostAddress::Any), 0)) {
        qCWarning(lcGroupCallConnection)
            << objectName() << "UDP socket not bound:" << socket->errorString();
        // No tunnel without a socket: the call ends on this answer and stops the connection.
        if (isOk) isOk(false);
        return;
    }
    connect(socket, &QUdpSocket::readyRead, this, &GroupCallConnection::onUdpReadyRead);

    auto* relay = new RelayConnection(socket, timers_);
    {
        QMutexLocker locker(&sendLock_);
        if (relay_ != nullptr) {
            relay_->disconnect(this);
            relay_->deleteLater();
        }
        relay_ = relay;
    }
    connect(relay, &RelayConnectionInterface::callbackRelayEncapsulatedDataReceived, this,
            &GroupCallConnection::callbackIncomingPacket);
    connect(relay, &RelayConnectionInterface::callbackError, this,
            &GroupCallConnection::callbackError);

    RelayConnectionInterface::RelayInitParams init;
    init.callId = params.groupCallId;
    init.relayAddress = QHostAddress(params.relayHost);
    init.relayPort = params.relayPort;
    init.loginKey = params.loginKey;
    init.relayKey = params.key;
    init.isUdpBlocked = isUdpBlocked;

    // Connected before the request goes out, so that the outcome cannot be missed however soon it
    // comes.
    connectOnce(
        relay, &RelayConnectionInterface::callbackRelayTunnelEstablishResult, this,
        [this, socket, isOk](RelayConnectionInterface::RelayTunnelResult result, qulonglong) {
            const bool ok = result == RelayConnectionInterface::UdpEstablished ||
                            result == RelayConnectionInterface::TcpEstablished;
            // isOk comes before the drain below because it is where the owner calls startVoice.
            // Datagrams that arrived earlier were left unread, and Qt does not signal readyRead
            // again for those, so they have to be fetched by hand.
            if (isOk) isOk(ok);
            // isOk may have stopped the connection and let the socket go.
            if (ok && udpSocket_ == socket && socket->hasPendingDatagrams()) {
                onUdpReadyRead();
            }
        });
    relay->loginAndSendTunnelRequest(init);
}

void GroupCallConnection::stop() {
    // Set before the lock is taken: new sends turn back at once, and one already past that check
    // either finishes before the swap or finds null pointers after it.
    voiceStopped_.store(true);
    started_.store(false);
    QUdpSocket* socket = nullptr;
    RelayConnection* relay = nullptr;
    {
        QMutexLocker locker(&sendLock_);
        socket = udpSocket_;
        relay = relay_;
        udpSocket_ = nullptr;
        relay_ = nullptr;
    }
    // Later, not now: stop may run inside one of their own signals.
    if (relay != nullptr) {
        // Cuts the signals to this object at once, so nothing from the old tunnel arrives while
        // its deletion is pending. Deferred deletions run in the order they were posted, so the
        // relay goes before the socket it uses.
        relay->disconnect(this);
        relay->deleteLater();
    }
    if (socket != nullptr) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
}

void GroupCallConnection::onUdpReadyRead() {
    if (voiceStopped_.load()) {
        // They wait in the socket.
        return;
    }
    for (;;) {
        qint64 read = 0;
        QHostAddress sender;
        quint16 senderPort = 0;
        bool fromRelay = false;
        {
            QMutexLocker locker(&sendLock_);
            // Checked again on each round, since a receiver of the packet emitted below may have
            // called stop.
            if (udpSocket_ == nullptr || !udpSocket_->hasPendingDatagrams()) {
                return;
            }
            // Qt discards whatever part of a datagram does not fit into the 1472 bytes of the
            // buffer.
            read =
                udpSocket_->readDatagram(receiveBuffer_.data(), kMaxDatagram, &sender, &senderPort);
            // Only the relay speaks on this socket; anyone else's datagram is dropped.
            fromRelay =
                relay_ != nullptr && relay_->getTcpPeerPort() != 0 &&
                senderPort == relay_->getTcpPeerPort() &&
                sender.isEqual(relay_->getTcpPeerAddress(), QHostAddress::TolerantConversion);
        }
        if (read < 1) {
            return;
        }
        if (fromRelay) {
            // Emitted with the lock released: a receiver that calls stop would otherwise deadlock
            // on the non-recursive mutex. The bytes are copied because the next round overwrites
            // the buffer.
            emit callbackIncomingPacket(QByteArray(receiveBuffer_.data(), int(read)));
        }
    }
}

quint16 GroupCallConnection::udpLocalPort() const {
    // Needs no lock on the connection's thread, the one where the pointer is changed.
    return udpSocket_ != nullptr ? udpSocket_->localPort() : 0;
}

bool GroupCallConnection::sendVoicePacket(QByteArray packet, uint packetNumber) {
    if (voiceStopped_.load()) {
        return false;
    }
    // Packet number 258 goes out as 00 00 01 02, followed by the packet.
    QByteArray bytes(kNumberSize, Qt::Uninitialized);
    qToBigEndian(quint32(packetNumber), bytes.data());
    bytes += packet;

    QMutexLocker locker(&sendLock_);
    if (relay_ == nullptr || udpSocket_ == nullptr) {
        // True means that voice is on, not that the packet left: without a tunnel, or before the
        // relay's port is known, it is lost without notice.
        return true;
    }
    // The TCP channel is written on the relay's thread, so the bytes are handed over by a queued
    // call. A UDP datagram is written right here on the audio thread.
    if (relay_->isTcpMode()) {
        RelayConnection* relay = relay_;
        // Dropped by Qt if the tunnel is gone before it runs.
        QMetaObject::invokeMethod(
            relay, [relay, bytes] { relay->sendTcpEncapsulatedData(bytes); }, Qt::QueuedConnection);
    } else {
        const quint16 port = relay_->getTcpPeerPort();
        if (port != 0) {
            udpSocket_->writeDatagram(bytes, relay_->getTcpPeerAddress(), port);
        }
    }
    return true;
}

bool GroupCallConnection::sendSignalPacket(QByteArray) {
    NUVARO_NOTREACHED("UNIMPLEMENTED");
    return false;
}

void GroupCallConnection::sendToSignalSocket(QByteArray& frame, QDataStream& stream) {
    // Without a tunnel the frame is dropped silently.
    if (relay_ != nullptr) {
        relay_->sendToSignalSocket(frame, stream);
    }
}
