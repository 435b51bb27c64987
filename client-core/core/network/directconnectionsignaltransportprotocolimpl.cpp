#include "directconnectionsignaltransportprotocolimpl.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QtEndian>
#include <algorithm>
#include <limits>

#include "calltimersource.h"
#include "directconnectionsinternalobjectinterface.h"

namespace {

Q_LOGGING_CATEGORY(lcSignalTransport, "c.utils.nt")

using Transport = DirectConnectionSignalTransportProtocolImpl;

constexpr qint32 kNumberSpan = 0x8000;
constexpr quint16 kNumberMask = 0x7FFF;
constexpr quint32 kImplausibleAck = 1000000;

int nextSlot(int position) {
    return (position + 1) % Transport::kWindowSize;
}

}  // namespace

Transport::DirectConnectionSignalTransportProtocolImpl(
    DirectConnectionsInternalObjectInterface* owner, std::shared_ptr<CallTimerSource> timers,
    QObject* parent)
    : QObject(parent),
      owner_(owner),
      timers_(timers ? std::move(timers) : CallTimerSource::real()) {
    setObjectName(QStringLiteral("#DC TRANSPORT"));
    ackTimer_ = timers_->createTimer([this] { onAckTimeout(); });
    retransmitTimer_ = timers_->createTimer([this] { onRetransmitTimeout(); });
}

Transport::~DirectConnectionSignalTransportProtocolImpl() = default;

utility::optional<quint32> Transport::sendSignalPacket(const QByteArray& payload) {
    if (payload.isEmpty()) {
        // Carries the next number without taking it: the next payload gets the same one.
        const quint32 number = lastSentNumber_ + 1;
        sendPureAck();
        return number;
    }
    ++lastSentNumber_;
    if (!sendSignalPacketInternal(payload, lastSentNumber_)) {
        --lastSentNumber_;
        return {};
    }
    return lastSentNumber_;
}

bool Transport::sendSignalPacketInternal(const QByteArray& payload, quint32 number) {
    if (freeSlots_ > 0) {
        SendSlot& slot = sendWindow_[size_t(writePosition_)];
        slot.number = number;
        slot.payload = payload;
        slot.sentAt = timers_->currentMSecsSinceEpoch();
        slot.retries = 0;
        --freeSlots_;
        writePosition_ = nextSlot(writePosition_);
        sendDatagram(number, payload);
        if (!retransmitTimer_->isActive()) {
            retransmitTimer_->start(kRetransmitMs);
        }
        return true;
    }
    if (pendingPackets_.size() < kMaxPendingPackets) {
        pendingPackets_.enqueue(PacketDef{payload, number});
        return true;
    }
    return false;
}

void Transport::sendDatagram(quint32 number, const QByteArray& payload) {
    QByteArray datagram(kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(number & kNumberMask), datagram.data());
    qToBigEndian<quint32>(lastDeliveredNumber_, datagram.data() + 2);
    datagram.append(payload);
    // This datagram carries the acknowledgement.
    ackTimer_->stop();
    owner_->sendPacketLowestLevel(datagram);
}

void Transport::sendPureAck() {
    sendDatagram(lastSentNumber_ + 1, QByteArray());
}

void Transport::processRcvdSignalPacket(const QByteArray& datagram) {
    // A datagram without a whole header (a stray probe of the direct link) is not one of ours:
    // it confirms nothing and counts for nothing.
    if (datagram.size() < kHeaderSize) {
        return;
    }
    const quint16 number15 = qFromBigEndian<quint16>(datagram.constData()) & kNumberMask;
    const quint32 acknowledgement = qFromBigEndian<quint32>(datagram.constData() + 2);

    QPointer<Transport> alive(this);
    retransmitTimer_->stop();
    emit callbackPacketConfirmed(acknowledgement);
    if (!alive) {
        return;
    }
    confirmUpTo(acknowledgement);
    armRetransmitForOldest();

    bool duplicate = false;
    if (datagram.size() > kHeaderSize) {
        const qint32 ahead = aheadOfExpected(number15);
        const quint32 number = lastDeliveredNumber_ + 1 + quint32(ahead);
        const QByteArray payload = datagram.mid(kHeaderSize);
        if (ahead == 0) {
            // The acknowledgement leaves when control returns to the event loop, unless an
            // outgoing payload carries it first.
            ackTimer_->start(0);
            receiveRing_[size_t(receivePosition_)] = ReceiveSlot{number, payload};
            if (!deliverInOrder()) {
                return;
            }
        } else if (ahead < 0) {
            duplicate = true;
        } else if (ahead < kWindowSize) {
            // Kept until the gap before it is filled; the peer resends the missing one.
            const int slot = (receivePosition_ + ahead) % kWindowSize;
            receiveRing_[size_t(slot)] = ReceiveSlot{number, payload};
        }
        // Further ahead than the ring reaches: dropped without an acknowledgement.
    }

    const bool sentFromQueue = drainPending();
    // A duplicate means our acknowledgement got lost: answer at once unless a packet just
    // carried it.
    if (duplicate && !sentFromQueue) {
        sendPureAck();
    }
}

// Only the low 15 bits of the peer's numbers travel. A datagram is taken for the full number
// nearest to the one expected next: the peer never runs more than its window ahead of what we
// delivered, and a late copy lags far less than half the 15-bit range, so datagrams swapped or
// repeated across a wrap still find their own number. Negative: already delivered.
qint32 Transport::aheadOfExpected(quint16 number15) const {
    const quint32 expected = lastDeliveredNumber_ + 1;
    const qint32 ahead = qint32((number15 - expected) & kNumberMask);
    return ahead >= kNumberSpan / 2 ? ahead - kNumberSpan : ahead;
}

void Transport::confirmUpTo(quint32 acknowledgement) {
    if (acknowledgement <= lastConfirmedNumber_) {
        return;
    }
    const quint32 difference = acknowledgement - lastConfirmedNumber_;
    if (difference > kImplausibleAck) {
        qCDebug(lcSignalTransport).noquote()
            << objectName() << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz"))
            << "WRONG confirmedPacket!!" << acknowledgement << lastConfirmedNumber_;
    }
    const int taken = kWindowSize - freeSlots_;
    const int toFree = int(std::min<quint32>(difference, quint32(taken)));
    for (int i = 0; i < toFree; ++i) {
        SendSlot& slot = sendWindow_[size_t(readPosition_)];
        slot.number = 0;
        slot.payload.clear();
        readPosition_ = nextSlot(readPosition_);
    }
    freeSlots_ += toFree;
    lastConfirmedNumber_ = acknowledgement;
}

void Transport::armRetransmitForOldest() {
    if (freeSlots_ == kWindowSize) {
        return;
    }
    qint64 oldest = std::numeric_limits<qint64>::max();
    for (const SendSlot& slot : sendWindow_) {
        if (slot.number != 0) {
            oldest = std::min(oldest, slot.sentAt);
        }
    }
    const qint64 age = timers_->currentMSecsSinceEpoch() - oldest;
    retransmitTimer_->start(int(std::max<qint64>(1, kRetransmitMs - age)));
}

bool Transport::deliverInOrder() {
    QPointer<Transport> alive(this);
    while (receiveRing_[size_t(receivePosition_)].number != 0) {
        ReceiveSlot& slot = receiveRing_[size_t(receivePosition_)];
        lastDeliveredNumber_ = slot.number;
        const QByteArray payload = std::move(slot.payload);
        slot = ReceiveSlot();
        receivePosition_ = nextSlot(receivePosition_);
        owner_->sequentialPacketReceived(payload);
        if (!alive) {
            return false;
        }
    }
    return true;
}

bool Transport::drainPending() {
    bool sent = false;
    while (freeSlots_ > 0 && !pendingPackets_.isEmpty()) {
        const PacketDef packet = pendingPackets_.dequeue();
        sendSignalPacketInternal(packet.payload, packet.number);
        sent = true;
    }
    return sent;
}

void Transport::reset() {
    lastSentNumber_ = 0;
    lastConfirmedNumber_ = 0;
    lastDeliveredNumber_ = 0;
    for (SendSlot& slot : sendWindow_) {
        slot = SendSlot();
    }
    for (ReceiveSlot& slot : receiveRing_) {
        slot = ReceiveSlot();
    }
    writePosition_ = 0;
    readPosition_ = 0;
    receivePosition_ = 0;
    freeSlots_ = kWindowSize;
    stop();
}

void Transport::stop() {
    ackTimer_->stop();
    retransmitTimer_->stop();
}

void Transport::onAckTimeout() {
    sendPureAck();
}

void Transport::onRetransmitTimeout() {
    const qint64 now = timers_->currentMSecsSinceEpoch();
    bool someNotDue = false;
    qint64 largestAge = 0;
    int position = readPosition_;
    for (int i = 0; i < kWindowSize; ++i, position = nextSlot(position)) {
        SendSlot& slot = sendWindow_[size_t(position)];
        if (slot.number == 0) {
            continue;
        }
        const qint64 age = now - slot.sentAt;
        if (age > kRetransmitMs) {
            if (++slot.retries > kMaxRetries) {
                retransmitTimer_->stop();
                emit connectionDrop();
                return;
            }
            slot.sentAt = now;
            sendDatagram(slot.number, slot.payload);
        } else {
            someNotDue = true;
            largestAge = std::max(largestAge, age);
        }
    }
    if (someNotDue) {
        // At least 1 ms: a packet exactly at its limit becomes due on the next tick.
        retransmitTimer_->start(int(std::max<qint64>(1, kRetransmitMs - largestAge)));
    }
}
