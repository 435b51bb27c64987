#pragma once

#include <QByteArray>
#include <QObject>
#include <QQueue>
#include <array>
#include <memory>

#include "core/utils/optional.h"

class CallTimer;
class CallTimerSource;
class DirectConnectionsInternalObjectInterface;

// Reliable, ordered delivery of a one-to-one call's signalling payloads over datagrams: numbers
// outgoing payloads, keeps them until the peer acknowledges them, resends them, and hands
// incoming payloads to its owner once each and in order. A datagram is [u16 number, low 15 bits]
// [u32 acknowledgement][payload], big-endian; a pure acknowledgement has no payload.
// Lives on the direct-connection thread with its owner; no locking.
class DirectConnectionSignalTransportProtocolImpl : public QObject {
    Q_OBJECT
public:
    struct PacketDef {
        QByteArray payload;
        quint32 number = 0;
    };

    static constexpr int kHeaderSize = 6;
    static constexpr int kWindowSize = 64;
    static constexpr int kMaxPendingPackets = 64;
    static constexpr int kRetransmitMs = 800;
    static constexpr int kMaxRetries = 7;

    // owner is not owned and must outlive the transport.
    explicit DirectConnectionSignalTransportProtocolImpl(
        DirectConnectionsInternalObjectInterface* owner,
        std::shared_ptr<CallTimerSource> timers = nullptr, QObject* parent = nullptr);
    ~DirectConnectionSignalTransportProtocolImpl() override;

    // The payload's number, or the number a pure acknowledgement (an empty payload) carried;
    // empty when the send window and the queue are both full.
    utility::optional<quint32> sendSignalPacket(const QByteArray& payload);
    // One signalling datagram from any path.
    void processRcvdSignalPacket(const QByteArray& datagram);
    // Numbering and windows back to the start; queued packets stay queued.
    void reset();
    void stop();

signals:
    // A packet stayed unconfirmed through every resend.
    void connectionDrop();
    // The acknowledgement field of every datagram received.
    void callbackPacketConfirmed(uint packetNum);

private:
    struct SendSlot {
        quint32 number = 0;  // 0: free
        QByteArray payload;
        qint64 sentAt = 0;
        int retries = 0;
    };
    struct ReceiveSlot {
        quint32 number = 0;  // 0: empty
        QByteArray payload;
    };

    bool sendSignalPacketInternal(const QByteArray& payload, quint32 number);
    void sendDatagram(quint32 number, const QByteArray& payload);
    void sendPureAck();
    qint32 aheadOfExpected(quint16 number15) const;
    void confirmUpTo(quint32 acknowledgement);
    void armRetransmitForOldest();
    bool deliverInOrder();
    bool drainPending();
    void onAckTimeout();
    void onRetransmitTimeout();

    DirectConnectionsInternalObjectInterface* owner_;
    std::shared_ptr<CallTimerSource> timers_;
    std::unique_ptr<CallTimer> ackTimer_;
    std::unique_ptr<CallTimer> retransmitTimer_;

    quint32 lastSentNumber_ = 0;
    quint32 lastConfirmedNumber_ = 0;
    quint32 lastDeliveredNumber_ = 0;

    std::array<SendSlot, kWindowSize> sendWindow_;
    int writePosition_ = 0;
    int readPosition_ = 0;
    int freeSlots_ = kWindowSize;
    QQueue<PacketDef> pendingPackets_;

    std::array<ReceiveSlot, kWindowSize> receiveRing_;
    int receivePosition_ = 0;
};
