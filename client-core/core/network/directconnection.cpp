/*
 * Opens a UDP socket, probes the peer's public and local addresses and, once one path has shown
 * both a probe and a reply, carries the call's datagrams over it. The order is initialize,
 * setOtherPartyInfo, startTest; probes that arrive before the peer's port is known are held and
 * answered when it is set. Incoming datagrams pass from onUdpReadyRead through
 * processIncomingPacket either to the probe handling or out by the callbackIncomingPacket signal.
 * The choice rests on state_, which leaves Testing at most once and never returns to it.
 */
#include "directconnection.h"

#include <QLoggingCategory>
#include <QUdpSocket>
#include <QtEndian>
#include <utility>

#include "calltimersource.h"
#include "core/utils/logger.h"

namespace {

Q_LOGGING_CATEGORY(lcDirectConnection, "c.calls.nt")

bool sameHost(const QHostAddress& a, const QHostAddress& b) {
    // Tolerant comparison lets an IPv4 host match its IPv4-mapped IPv6 form. The null check keeps
    // an address not yet set from matching another null one.
    return !a.isNull() && a.isEqual(b, QHostAddress::TolerantConversion);
}

// Probe datagrams start with a probe code; anything else is the call's own traffic.
bool startsWithProbe(const QByteArray& datagram) {
    if (datagram.size() < 2) {
        return false;
    }
    const quint16 code = qFromBigEndian<quint16>(datagram.constData());
    // Relies on the codes being consecutive: 0x4803 passes, 0x4805 does not.
    return code >= quint16(DirectProbeType::LocalProbe) &&
           code <= quint16(DirectProbeType::PublicProbeReply);
}

}  // namespace

DirectConnection::DirectConnection(std::shared_ptr<CallTimerSource> timers, QObject* parent)
    : DirectConnectionInterface(parent),
      socket_(new QUdpSocket(this)),
      buffer_(kMaxDatagram, Qt::Uninitialized),
      timers_(timers ? std::move(timers) : CallTimerSource::real()) {
    probeTimer_ = timers_->createTimer([this] { testRoutine(); });
}

// Defaulted here because the header only forward-declares CallTimer, and unique_ptr needs the
// complete type to delete it.
DirectConnection::~DirectConnection() = default;

bool DirectConnection::initialize() {
    if (!socket_->bind(QHostAddress(QHostAddress::Any), 0)) {
        qCDebug(lcDirectConnection).noquote()
            << objectName() << "bind failed:" << socket_->errorString();
        return false;
    }
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QUdpSocket::readyRead, this, &DirectConnection::onUdpReadyRead);
    return true;
}

// Keeps state_, the confirmations and the probe cycles already spent.
void DirectConnection::deinitialize() {
    probeTimer_->stop();
    socket_->close();
}

void DirectConnection::setOtherPartyInfo(const QHostAddress& localAddress,
                                         const QHostAddress& publicAddress, quint16 port) {
    // What was confirmed counted for other addresses than these.
    if (port != port_ || !localAddress.isEqual(localAddress_) ||
        !publicAddress.isEqual(publicAddress_)) {
        confirmations_ = 0;
    }
    localAddress_ = localAddress;
    publicAddress_ = publicAddress;
    port_ = port;
    // Probes that came before the peer's hosts are answered now, when they came from them, or
    // the peer, whose probes this side will not answer once it has chosen its path, could never
    // choose one.
    if (port_ != 0) {
        // The exchange empties the list first, so held probes are gone through once and those from
        // other hosts are dropped. Only probe bits can be set in this loop, so no path completes
        // here; that waits for a reply read later.
        const QList<EarlyProbe> early = std::exchange(earlyProbes_, {});
        for (const EarlyProbe& e : early) {
            // One sender's mask may hold both bits (1 | 4 = 5); each is judged against its own
            // path.
            for (int probe : {PublicProbeReceived, LocalProbeReceived}) {
                if ((e.probes & probe) && fromPath(probe, e.sender, e.port)) {
                    answerProbe(probe);
                }
            }
        }
    }
}

// Callers have checked the sender with fromPath, so the reply can go to the stored address of that
// path.
void DirectConnection::answerProbe(int probe) {
    confirmations_ |= probe;
    if (probe == PublicProbeReceived) {
        sendProbe(DirectProbeType::PublicProbeReply, publicAddress_);
    } else {
        sendProbe(DirectProbeType::LocalProbeReply, localAddress_);
    }
}

// Shares the cycle count with the timer: a second call spends another cycle instead of starting
// afresh.
void DirectConnection::startTest() {
    testRoutine();
}

quint16 DirectConnection::localPort() const {
    return socket_->localPort();
}

void DirectConnection::testRoutine() {
    // Runs 1 to 8 send probes and set the timer; the ninth, about 3.2 s after the start (8 x 400
    // ms), only stops it. Running out leaves state_ at Testing, so a late reply can still
    // establish a path.
    if (state_ != DirectLinkState::Testing || ++probeCycles_ > kProbeCycles) {
        probeTimer_->stop();
        return;
    }
    qCDebug(lcDirectConnection).noquote()
        << objectName() << "testRoutine" << publicAddress_.toString() << localAddress_.toString()
        << port_;
    sendProbe(DirectProbeType::PublicProbe, publicAddress_);
    sendProbe(DirectProbeType::LocalProbe, localAddress_);
    probeTimer_->start(kProbeIntervalMs);
}

void DirectConnection::sendProbe(DirectProbeType type, const QHostAddress& to) {
    char code[2];
    qToBigEndian<quint16>(quint16(type), code);
    socket_->writeDatagram(code, sizeof code, to, port_);
}

void DirectConnection::sendPacketLowestLevel(const QByteArray& datagram) {
    switch (state_) {
        case DirectLinkState::PublicEstablished:
            socket_->writeDatagram(datagram, publicAddress_, port_);
            return;
        case DirectLinkState::LocalEstablished:
            socket_->writeDatagram(datagram, localAddress_, port_);
            return;
        case DirectLinkState::Testing: {
            nuvaro::log::Logger<NuvaroLogAssert> logger;
            logger << "[DCHECK client-core/core/network/direct_connection:170]: ";
            logger.flush();
            return;
        }
    }
}

// Either of the peer's hosts will do, whichever path was established, but the port must match.
bool DirectConnection::fromPeer(const QHostAddress& address, quint16 port) const {
    return port == port_ && (sameHost(localAddress_, address) || sameHost(publicAddress_, address));
}

bool DirectConnection::fromPath(int confirmation, const QHostAddress& address, quint16 port) const {
    // Port 0 means the peer is not known yet, so nothing may match.
    if (port_ == 0 || port != port_) {
        return false;
    }
    // The two public bits (1 and 2) are tied to the public address, the others to the local one: a
    // public reply arriving from a differing local address is refused even at the right port.
    const bool publicPath =
        confirmation == PublicProbeReceived || confirmation == PublicReplyReceived;
    return sameHost(publicPath ? publicAddress_ : localAddress_, address);
}

void DirectConnection::onUdpReadyRead() {
    // Drains the queue, because readyRead is not emitted again while an earlier datagram is still
    // waiting.
    while (socket_->hasPendingDatagrams()) {
        const qint64 size = socket_->pendingDatagramSize();
        if (size > kMaxDatagram || size == 1 || size == 0) {
            // A zero-length read discards the datagram; without it the loop would meet the same
            // one again and never end.
            socket_->readDatagram(nullptr, 0);
            continue;
        }
        QHostAddress sender;
        quint16 senderPort = 0;
        const qint64 read =
            socket_->readDatagram(buffer_.data(), kMaxDatagram, &sender, &senderPort);
        if (read <= 0) {
            return;
        }
        // The signal's receivers may keep this array: left copies the bytes, or shares buffer_
        // when the datagram fills it, and then the next data() call detaches.
        const QByteArray datagram = buffer_.left(int(read));
        // Only the peer's own datagrams go on to the call; probes are judged code by code.
        const bool probe = state_ == DirectLinkState::Testing && startsWithProbe(datagram);
        // Once the link has left Testing, datagrams that look like probes must pass this check
        // too.
        if (!probe && !fromPeer(sender, senderPort)) {
            continue;
        }
        processIncomingPacket(datagram, sender, senderPort);
    }
}

void DirectConnection::processIncomingPacket(const QByteArray& datagram, const QHostAddress& sender,
                                             quint16 senderPort) {
    // The peer may have chosen this path before this side has: what it sends on it then is the
    // call's, not probes to be read and lost.
    if (state_ != DirectLinkState::Testing || !startsWithProbe(datagram)) {
        emit callbackIncomingPacket(datagram);
        return;
    }
    if (port_ == 0) {
        holdEarlyProbes(datagram, sender, senderPort);
        return;
    }
    takeProbeCodes(datagram, sender, senderPort);
    // Runs after the whole datagram is read, so if its codes complete both paths the public one
    // wins, whatever their order.
    checkConfirmations();
}

void DirectConnection::holdEarlyProbes(const QByteArray& datagram, const QHostAddress& sender,
                                       quint16 senderPort) {
    int probes = 0;
    // A datagram may carry several codes: bytes 48 03 48 01 give 1 | 4 = 5. An odd last byte is
    // ignored.
    for (int at = 0; at + 2 <= datagram.size(); at += 2) {
        const auto code = DirectProbeType(qFromBigEndian<quint16>(datagram.constData() + at));
        if (code == DirectProbeType::PublicProbe) {
            probes |= PublicProbeReceived;
        } else if (code == DirectProbeType::LocalProbe) {
            probes |= LocalProbeReceived;
        }
    }
    if (probes == 0) {
        // A reply before this side has probed anything answers nothing it sent.
        return;
    }
    // A sender that repeats its probes updates its one entry, so resends do not use up the eight
    // places.
    for (EarlyProbe& e : earlyProbes_) {
        if (e.port == senderPort && e.sender.isEqual(sender, QHostAddress::TolerantConversion)) {
            e.probes |= probes;
            return;
        }
    }
    // A ninth sender is dropped; its probes can count only if it sends again later.
    if (earlyProbes_.size() < kMaxEarlySenders) {
        earlyProbes_.append({sender, senderPort, probes});
    }
}

void DirectConnection::takeProbeCodes(const QByteArray& datagram, const QHostAddress& sender,
                                      quint16 senderPort) {
    int ignored = 0;
    for (int at = 0; at + 2 <= datagram.size(); at += 2) {
        int confirmation = 0;
        switch (DirectProbeType(qFromBigEndian<quint16>(datagram.constData() + at))) {
            case DirectProbeType::LocalProbe:
                confirmation = LocalProbeReceived;
                break;
            case DirectProbeType::LocalProbeReply:
                confirmation = LocalReplyReceived;
                break;
            case DirectProbeType::PublicProbe:
                confirmation = PublicProbeReceived;
                break;
            case DirectProbeType::PublicProbeReply:
                confirmation = PublicReplyReceived;
                break;
            default:
                // Continues the for loop, not the switch: an unknown code skips its own two bytes
                // and the pairs after it are still read.
                continue;
        }
        // A path is the peer's only when what confirms it comes from that path's address.
        if (!fromPath(confirmation, sender, senderPort)) {
            ++ignored;
            continue;
        }
        if (confirmation == LocalProbeReceived || confirmation == PublicProbeReceived) {
            // A repeated probe leaves the mask as it was but is answered again, which covers a
            // reply lost on the way.
            answerProbe(confirmation);
        } else {
            // A reply is recorded and not answered, so the exchange ends there.
            confirmations_ |= confirmation;
        }
    }
    if (ignored) {
        qCDebug(lcDirectConnection).noquote().nospace()
            << objectName() << " probe codes from " << sender.toString() << ":" << senderPort
            << " not of the peer's path, ignored: " << ignored;
    }
}

void DirectConnection::checkConfirmations() {
    if (state_ != DirectLinkState::Testing) {
        return;
    }
    // Both bits of one path are needed: the peer's probe shows that its datagrams arrive here, its
    // reply that ours arrive there. Public needs 1 | 2 = 3, local 4 | 8 = 12; a mix such as 1 | 8
    // = 9 establishes neither.
    const int publicPath = PublicProbeReceived | PublicReplyReceived;
    const int localPath = LocalProbeReceived | LocalReplyReceived;
    if ((confirmations_ & publicPath) == publicPath) {
        state_ = DirectLinkState::PublicEstablished;
        qCDebug(lcDirectConnection).noquote() << objectName() << "Remote DC established!";
    } else if ((confirmations_ & localPath) == localPath) {
        state_ = DirectLinkState::LocalEstablished;
        qCDebug(lcDirectConnection).noquote() << objectName() << "Local DC established!";
    }
    if (state_ != DirectLinkState::Testing) {
        probeTimer_->stop();
    }
}
