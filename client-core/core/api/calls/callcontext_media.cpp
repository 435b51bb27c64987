// The media path of a one-to-one call: the relay UDP socket and its test, the TCP fallback, the
// direct link, and how packets leave and arrive.

#include <QDataStream>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QThread>
#include <QUdpSocket>
#include <QtEndian>

#include "callcontext.h"
#include "core/network/calltimersource.h"
#include "core/network/directconnection.h"
#include "core/network/directconnectionencryptionestablisher.h"
#include "core/network/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/relaysignaltype.h"
#include "core/rtaudio/audioplayeropusdirect.h"

namespace {

Q_LOGGING_CATEGORY(lcCallMedia, "c.calls.ap")

using CoreApi::CalledPartyReturnCode;
using CoreApi::CallState;

// Top bit of the two-byte header that marks a packet as voice; the other 15 bits carry the packet
// number. A packet whose first byte has this bit clear is treated as signal.
constexpr quint16 kVoiceBit = 0x8000;

}  // namespace

// The relay has no stored address of its own: it is the peer of the signal socket, and null
// without that socket or while it has no peer.
QHostAddress CallContext::relayAddress() const {
    return tcpSocket_ ? tcpSocket_->peerAddress() : QHostAddress();
}

// False until a login has set relayUdpPort_. The socket is bound to the dual-stack Any address, so
// an IPv4 sender may be reported in IPv4-mapped IPv6 form; the tolerant comparison still matches
// it to the relay.
bool CallContext::fromRelay(const QHostAddress& sender, quint16 port) const {
    const QHostAddress relay = relayAddress();
    return relayUdpPort_ && port == *relayUdpPort_ && !relay.isNull() &&
           relay.isEqual(sender, QHostAddress::TolerantConversion);
}

// Starts the UDP side afresh on every login: new socket, new timers, new test run. An unreadable
// or refused login, or a failed bind, ends the call through die().
void CallContext::processRelayLogin(const QByteArray& payload) {
    relaysignal::LoginResult login;
    const bool read = relaysignal::readLoginResult(payload, &login);
    if (!read || login.result != 0) {
        qCWarning(lcCallMedia) << "processRelayLogin" << login.result;
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    reconnectLoginKey_ = login.reconnectLoginKey;

    if (udpSocket_) {
        // Signals are cut first, so nothing from the old socket can reach onUdpReadyRead once it
        // is replaced.
        udpSocket_->disconnect(this);
        delete udpSocket_;
    }
    udpSocket_ = new QUdpSocket(this);
    if (!udpSocket_->bind(QHostAddress(QHostAddress::Any), 0)) {
        qCWarning(lcCallMedia) << "processRelayLogin" << udpSocket_->errorString();
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    connect(udpSocket_, &QUdpSocket::readyRead, this, &CallContext::onUdpReadyRead);

    // Only created here; processRelayUdpKeyReceived starts it after the test has passed. The
    // signal keep-alive below starts at once.
    udpKeepAliveTimer_ = timers_->createTimer([this] { onUdpKeepAliveTimer(); });
    keepAliveTimer_ = timers_->createTimer([this] { sendKeepAlive(); });
    keepAliveTimer_->start(kKeepAliveMs);

    relayUdpPort_ = login.udpPort;
    udpTestAttempts_ = 0;
    udpTestStatus_ = UdpTestStatus::InProgress;
    const int generation = ++udpTestGeneration_;
    const ushort port = login.udpPort;
    const quint64 key = login.udpKey;
    // Replacing the timer ends the steps of an earlier run.
    udpTestTimer_ =
        timers_->createTimer([this, port, key, generation] { doUdpTest(port, key, generation); });
    // The first datagram goes out now instead of one timer step later.
    doUdpTest(port, key, generation);
}

// One step of the UDP test. Calls with count 0 to 7 each send a datagram and arm the next step 500
// ms later; the ninth call, about 4 s after the first, finds count 8, marks the test Failed and
// asks the relay for TCP. A step that finds the status already settled stops the timer.
void CallContext::doUdpTest(ushort port, quint64 key, int generation) {
    if (generation != udpTestGeneration_ || udpTestStatus_ != UdpTestStatus::InProgress ||
        !tcpSocket_ || !udpSocket_) {
        if (udpTestTimer_) {
            udpTestTimer_->stop();
        }
        return;
    }
    const int count = udpTestAttempts_++;
    if (count == kUdpTestDatagrams) {
        udpTestStatus_ = UdpTestStatus::Failed;
        udpTestTimer_->stop();
        qCDebug(lcCallMedia) << "UdpTestStatus::Failed";
        sendSignalFrame(qint16(RelaySignalType::ForceTcp));
        return;
    }
    char datagram[8];
    // The datagram is the bare login key in network byte order: a key of 1 goes out as seven zero
    // bytes and then 0x01.
    qToBigEndian<quint64>(key, datagram);
    const QHostAddress relay = relayAddress();
    udpSocket_->writeDatagram(datagram, sizeof datagram, relay, port);
    qCDebug(lcCallMedia).noquote().nospace() << "doUdpTest writing test UDP packet #" << (count + 1)
                                             << " to: " << relay.toString() << ":" << port;
    udpTestTimer_->start(kUdpTestStepMs);
}

// The relay has confirmed the test. The status change makes the next doUdpTest step stop itself,
// and clearing mediaNotReady_ lets sendVoicePacket accept packets.
void CallContext::processRelayUdpKeyReceived() {
    qCDebug(lcCallMedia) << "CallContext::processRelayUdpKeyReceived";
    udpTestStatus_ = UdpTestStatus::Passed;
    if (udpKeepAliveTimer_) {
        udpKeepAliveTimer_->start(kUdpKeepAliveMs);
    }
    mediaNotReady_ = false;
}

void CallContext::onUdpKeepAliveTimer() {
    // Compares the numeric values of CallState, so reordering that enum changes when the
    // keep-alive ends.
    if (int(state()) > int(CallState::Incoming)) {
        udpKeepAliveTimer_->stop();
        return;
    }
    if (udpSocket_) {
        udpSocket_->writeDatagram(QByteArray(1, '\0'), relayAddress(),
                                  relayUdpPort_ ? *relayUdpPort_ : quint16(0));
    }
}

// Opens the TCP fallback to the relay with the port and key from its answer. Voice stays blocked
// until processRelayTcpKeyReceived. An unreadable or refused answer ends the call.
void CallContext::processRelayForceTcpResult(const QByteArray& payload) {
    relaysignal::ForceTcpResult result;
    if (!relaysignal::readForceTcpResult(payload, &result) || result.result != 0) {
        qCWarning(lcCallMedia) << "processRelayForceTcpResult" << result.result;
        die(CalledPartyReturnCode::UnknownError);
        return;
    }
    // The socket is reused by later answers, so its lasting signals are connected only when it is
    // created.
    if (!tcpFallbackSocket_) {
        tcpFallbackSocket_ = new QTcpSocket(this);
        connect(tcpFallbackSocket_, &QAbstractSocket::errorOccurred, this,
                &CallContext::onTcpSocketError);
        connect(tcpFallbackSocket_, &QTcpSocket::readyRead, this,
                &CallContext::onFallbackReadyRead);
    }
    tcpFallbackSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // The key belongs to this one answer, so the connected handler is made anew each time and
    // removes itself when it fires. If it stayed, a later connect of the reused socket would write
    // this key again. The shared holder gives the lambda its own connection handle.
    auto once = std::make_shared<QMetaObject::Connection>();
    const quint64 key = result.key;
    *once = connect(tcpFallbackSocket_, &QTcpSocket::connected, this, [this, once, key] {
        QObject::disconnect(*once);
        // Set again here because QAbstractSocket ignores the option while it has no underlying
        // native socket.
        tcpFallbackSocket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        qCDebug(lcCallMedia).noquote().nospace()
            << "processRelayForceTcpResult: write: " << tcpFallbackSocket_->peerAddress().toString()
            << ":" << tcpFallbackSocket_->peerPort();
        char bytes[8];
        qToBigEndian<quint64>(key, bytes);
        tcpFallbackSocket_->write(bytes, sizeof bytes);
    });
    qCDebug(lcCallMedia).noquote().nospace()
        << "processRelayForceTcpResult: connect: " << result.port;
    // connectToHost refuses a socket that is still connecting or connected, so the old connection
    // is dropped first, along with its unsent data.
    if (tcpFallbackSocket_->state() != QAbstractSocket::UnconnectedState) {
        tcpFallbackSocket_->abort();
    }
    tcpFallbackSocket_->connectToHost(relayAddress(), result.port, QIODevice::ReadWrite);
}

// Leaves udpTestStatus_ alone: it is the Failed status that steers sendPacketLowestLevel to the
// fallback socket.
void CallContext::processRelayTcpKeyReceived() {
    qCDebug(lcCallMedia) << "processRelayTcpKeyReceived";
    mediaNotReady_ = false;
}

// Three bytes or fewer stay in the socket's buffer and are read together with what arrives next.
void CallContext::onFallbackReadyRead() {
    // The relay's fallback has no framing: every read is one packet.
    if (tcpFallbackSocket_ && tcpFallbackSocket_->bytesAvailable() > 3) {
        processIncomingPacket(tcpFallbackSocket_->readAll());
    }
}

// Creates the direct link on first use. Its packets enter processIncomingPacket just like the
// relay's, so receiving code need not know the path.
DirectConnection& CallContext::dc() {
    if (!directConnection_) {
        directConnection_ = std::make_shared<DirectConnection>(timers_);
        directConnection_->setObjectName(QStringLiteral("#DC"));
        directConnection_->initialize();
        connect(directConnection_.get(), &DirectConnection::callbackIncomingPacket, this,
                &CallContext::processIncomingPacket);
    }
    return *directConnection_;
}

void CallContext::processDirectCallHosts(const QByteArray& payload) {
    relaysignal::Hosts hosts;
    // Unreadable hosts are ignored and do not end the call, which goes on over the relay.
    if (!relaysignal::readHosts(payload, &hosts)) {
        return;
    }
    qCDebug(lcCallMedia).noquote().nospace() << "processDirectCallHosts " << hosts.first.toString()
                                             << " " << hosts.second.toString() << " " << hosts.port;
    // Once a path is chosen the call's traffic stays on it: hosts named later would send it
    // wherever the frame says, untested. A new link comes with the next reconnect.
    if (directConnection_ && directConnection_->state() != DirectLinkState::Testing) {
        qCDebug(lcCallMedia) << "processDirectCallHosts: a path is chosen, hosts ignored";
        return;
    }
    DirectConnection& link = dc();
    link.setOtherPartyInfo(hosts.first, hosts.second, hosts.port);
    link.startTest();
}

// ---- Sending ---------------------------------------------------------------------------------

void CallContext::sendPacketLowestLevel(const QByteArray& packet) {
    if (!alive()) {
        return;
    }
    // The direct link takes precedence as soon as it has left Testing; while it is still testing,
    // packets keep going through the relay.
    if (directConnection_ && directConnection_->state() != DirectLinkState::Testing) {
        directConnection_->sendPacketLowestLevel(packet);
        return;
    }
    // Without a connected fallback the packet is dropped, not queued.
    if (udpTestStatus_ == UdpTestStatus::Failed) {
        if (tcpFallbackSocket_ && tcpFallbackSocket_->state() == QAbstractSocket::ConnectedState &&
            tcpFallbackSocket_->isValid()) {
            tcpFallbackSocket_->write(packet);
        }
        return;
    }
    // Reached while the UDP test is InProgress as well as after Passed.
    if (relayUdpPort_ && tcpSocket_ && udpSocket_) {
        udpSocket_->writeDatagram(packet, relayAddress(), *relayUdpPort_);
    }
}

// Can run on the audio thread, which is why mediaNotReady_ is atomic.
bool CallContext::sendVoicePacket(QByteArray data, uint packetNumber) {
    if (mediaNotReady_.load() || !alive()) {
        return false;
    }
    QByteArray packet(2, Qt::Uninitialized);
    // The number wraps after 32767: 32773 is masked to 5 and sent as 0x8005, bytes 80 05.
    qToBigEndian<quint16>(quint16(kVoiceBit | (packetNumber & 0x7fff)), packet.data());
    packet += data;
    if (QThread::currentThread() == thread()) {
        sendPacketLowestLevel(packet);
    } else {
        // The audio thread touches no socket: the packet is sent on the context's thread.
        QMetaObject::invokeMethod(
            this, [this, packet] { sendPacketLowestLevel(packet); }, Qt::QueuedConnection);
    }
    // True means accepted, not sent: a queued packet is still dropped if the call is no longer
    // alive when its turn comes.
    return true;
}

bool CallContext::sendSignalPacket(QByteArray packet) {
    // Checked before enciphering, so a packet that cannot be sent does not pass through the
    // encryptor.
    if (!transport_) {
        return false;
    }
    const QByteArray enciphered = signalEncryptor_.encryptPacket(packet);
    // Empty output for non-empty input counts as a failed encryption.
    if (enciphered.isEmpty() && !packet.isEmpty()) {
        return false;
    }
    return transport_->sendSignalPacket(enciphered).has_value();
}

// ---- Receiving -------------------------------------------------------------------------------

void CallContext::onUdpReadyRead() {
    // Reads until nothing is pending, because QUdpSocket does not signal readyRead again while a
    // datagram is left unread.
    while (udpSocket_ && udpSocket_->hasPendingDatagrams()) {
        const qint64 size = udpSocket_->pendingDatagramSize();
        // Keep-alive bytes, empty and oversized datagrams are read away unseen.
        if (size == 0 || size == 1 || size > kMaxDatagram) {
            // A zero-length read discards the whole datagram; without it the loop would meet the
            // same one forever.
            udpSocket_->readDatagram(nullptr, 0);
            continue;
        }
        QHostAddress sender;
        quint16 senderPort = 0;
        // datagramBuffer_ must already hold kMaxDatagram bytes, since the read writes straight
        // into it.
        const qint64 read =
            udpSocket_->readDatagram(datagramBuffer_.data(), kMaxDatagram, &sender, &senderPort);
        if (read < 0) {
            die(CalledPartyReturnCode::NetworkError);
            return;
        }
        if (!fromRelay(sender, senderPort)) {
            continue;
        }
        processIncomingPacket(datagramBuffer_.left(int(read)));
    }
}

// Common entry for relay UDP, the TCP fallback and the direct link; the top bit of the first byte
// sorts voice from signal.
void CallContext::processIncomingPacket(QByteArray data) {
    if (!data.isEmpty() && (quint8(data.at(0)) & 0x80) != 0) {
        if (data.size() < 2) {
            return;
        }
        // Reverses the header of sendVoicePacket: bytes 80 05 give number 5, and the audio starts
        // at byte 2.
        const quint16 number = qFromBigEndian<quint16>(data.constData()) & 0x7fff;
        if (audioPlayer_) {
            audioPlayer_->addFrameToBuffer(data.constData() + 2, data.size() - 2, number);
        }
        return;
    }
    if (transport_) {
        transport_->processRcvdSignalPacket(data);
    }
}

// Until the call is Established, packets belong to the key agreement and go to establisher_;
// afterwards they go to the signal decryptor. In other states they are dropped.
void CallContext::sequentialPacketReceived(const QByteArray& packet) {
    qCDebug(lcCallMedia) << "CallContext::sequentialPacketReceived: packet size:" << packet.size();
    switch (state()) {
        case CallState::Outgoing:
        case CallState::Incoming:
        case CallState::Establishing:
            if (establisher_) {
                establisher_->packetReceived(packet);
            }
            break;
        case CallState::Established:
            // Keeps the receiving chain in step with the peer's.
            signalDecryptor_.decryptPacket(packet);
            break;
        default:
            break;
    }
}
