#pragma once

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>
#include <QtEndian>
#include <deque>
#include <functional>
#include <memory>

#include "core/network/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/directconnectionsinternalobjectinterface.h"
#include "manualcalltimersource.h"

// A transport datagram as the peer writes it.
inline QByteArray transportDatagram(quint32 number, quint32 acknowledgement,
                                    const QByteArray& payload = {}) {
    QByteArray out(6, Qt::Uninitialized);
    qToBigEndian<quint16>(quint16(number & 0x7FFF), out.data());
    qToBigEndian<quint32>(acknowledgement, out.data() + 2);
    return out + payload;
}

inline quint16 datagramNumber(const QByteArray& datagram) {
    return qFromBigEndian<quint16>(datagram.constData());
}

inline quint32 datagramAck(const QByteArray& datagram) {
    return qFromBigEndian<quint32>(datagram.constData() + 2);
}

// One side of a call as the transport sees it: records what it sends and what it receives.
class TransportEnd : public DirectConnectionsInternalObjectInterface {
public:
    void sequentialPacketReceived(const QByteArray& payload) override {
        received << payload;
        if (onPayload) {
            onPayload(payload);
        }
    }
    void sendPacketLowestLevel(const QByteArray& datagram) override {
        sent << datagram;
        if (onDatagram) {
            onDatagram(datagram);
        }
    }
    void finalizeConnection() override {}

    QList<QByteArray> received;
    QList<QByteArray> sent;
    std::function<void(const QByteArray&)> onPayload;
    std::function<void(const QByteArray&)> onDatagram;
};

// Two transports joined in memory. Datagrams wait in one queue per direction until flushed; the
// pipe can drop, duplicate and swap neighbours, from a fixed seed.
struct PipeDamage {
    double drop = 0;
    double duplicate = 0;
    double swap = 0;
};

class TransportPipe {
public:
    TransportPipe(std::shared_ptr<ManualCallTimerSource> clock, PipeDamage damage = PipeDamage(),
                  quint32 seed = 1)
        : clock(std::move(clock)), damage_(damage), random_(seed) {
        a = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&endA, this->clock);
        b = std::make_shared<DirectConnectionSignalTransportProtocolImpl>(&endB, this->clock);
        endA.onDatagram = [this](const QByteArray& d) { put(toB_, tamperToB ? tamperToB(d) : d); };
        endB.onDatagram = [this](const QByteArray& d) { put(toA_, d); };
    }

    // Delivers everything in flight, including what the deliveries make the ends send.
    void flush() {
        while (!toA_.empty() || !toB_.empty()) {
            deliverOne(toB_, *b);
            deliverOne(toA_, *a);
        }
    }

    bool dead = false;
    // Changes datagrams on their way from a to b, when set.
    std::function<QByteArray(const QByteArray&)> tamperToB;
    std::shared_ptr<ManualCallTimerSource> clock;
    TransportEnd endA;
    TransportEnd endB;
    std::shared_ptr<DirectConnectionSignalTransportProtocolImpl> a;
    std::shared_ptr<DirectConnectionSignalTransportProtocolImpl> b;

private:
    bool chance(double p) { return p > 0 && random_.generateDouble() < p; }

    void put(std::deque<QByteArray>& queue, const QByteArray& datagram) {
        if (dead || chance(damage_.drop)) {
            return;
        }
        queue.push_back(datagram);
        if (chance(damage_.duplicate)) {
            queue.push_back(datagram);
        }
    }

    void deliverOne(std::deque<QByteArray>& queue,
                    DirectConnectionSignalTransportProtocolImpl& to) {
        if (queue.empty()) {
            return;
        }
        if (queue.size() > 1 && chance(damage_.swap)) {
            std::swap(queue[0], queue[1]);
        }
        const QByteArray datagram = queue.front();
        queue.pop_front();
        to.processRcvdSignalPacket(datagram);
    }

    PipeDamage damage_;
    QRandomGenerator random_;
    std::deque<QByteArray> toA_;
    std::deque<QByteArray> toB_;
};
