// The receiving side of a call's reliable signal transport, driven by a script of operations:
// each record is one op byte and its arguments.
//   0 n bytes[n]      one datagram as it arrives
//   1 u16 first k     k datagrams numbered first, first+1, ... each with a one-byte payload
//                     (reaches the 15-bit wrap and past it)
//   2 n               our side sends a payload of n % 40 bytes (0: a pure acknowledgement)
//   3 t               the clock moves on t * 10 ms, firing acknowledgements and resends
//   4                 reset
//
// Properties: only payloads that arrived are delivered, never more of them than arrived;
// every datagram sent has a whole header and carries nothing but our own payloads; accepted
// payloads are numbered one after another.

#include <QSet>
#include <QtEndian>
#include <algorithm>

#include "core/network/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/directconnectionsinternalobjectinterface.h"
#include "fuzzsupport.h"
#include "manualcalltimersource.h"

namespace {

using Transport = DirectConnectionSignalTransportProtocolImpl;

class End : public DirectConnectionsInternalObjectInterface {
public:
    void sequentialPacketReceived(const QByteArray& payload) override {
        FUZZ_CHECK(arrived.contains(payload), "delivered a payload that never arrived");
        ++delivered;
    }
    void sendPacketLowestLevel(const QByteArray& datagram) override {
        FUZZ_CHECK(datagram.size() >= Transport::kHeaderSize, "sent a datagram without a header");
        FUZZ_CHECK(!checkPayloads || datagram.size() == Transport::kHeaderSize ||
                       ours.contains(datagram.mid(Transport::kHeaderSize)),
                   "sent a payload that is not ours");
        sent << datagram;
    }
    void finalizeConnection() override {}

    bool checkPayloads = true;
    QSet<QByteArray> arrived;
    QSet<QByteArray> ours;
    QList<QByteArray> sent;
    int delivered = 0;
    int payloadsArrived = 0;
};

QByteArray datagram(quint16 number, quint32 ack, const QByteArray& payload) {
    QByteArray out(Transport::kHeaderSize, Qt::Uninitialized);
    qToBigEndian<quint16>(number, out.data());
    qToBigEndian<quint32>(ack, out.data() + 2);
    return out + payload;
}

QByteArray record(const QByteArray& d) {
    return QByteArray(1, '\0') + char(d.size()) + d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input in(data, size);
    auto clock = std::make_shared<ManualCallTimerSource>();
    End end;
    {
        Transport transport(&end, clock);
        quint32 lastAccepted = 0;
        const auto receive = [&](const QByteArray& d) {
            if (d.size() > Transport::kHeaderSize) {
                end.arrived.insert(d.mid(Transport::kHeaderSize));
                ++end.payloadsArrived;
            }
            transport.processRcvdSignalPacket(d);
            FUZZ_CHECK(end.delivered <= end.payloadsArrived, "delivered more than arrived");
        };
        for (int steps = 0; !in.atEnd() && steps < 4096; ++steps) {
            switch (in.byte() % 5) {
                case 0:
                    receive(in.take(in.byte()));
                    break;
                case 1: {
                    const quint16 first = quint16((in.byte() << 8) | in.byte());
                    const int count = in.byte();
                    for (int i = 0; i < count; ++i) {
                        receive(datagram(quint16(first + i) & 0x7FFF, 0, QByteArray(1, char(i))));
                    }
                    break;
                }
                case 2: {
                    const QByteArray payload(in.byte() % 40, char('a' + lastAccepted % 26));
                    end.ours.insert(payload);
                    const auto number = transport.sendSignalPacket(payload);
                    if (number && !payload.isEmpty()) {
                        FUZZ_CHECK(*number == lastAccepted + 1, "a payload skipped a number");
                        lastAccepted = *number;
                    }
                    break;
                }
                case 3:
                    clock->advance(qint64(in.byte()) * 10);
                    break;
                case 4:
                    transport.reset();
                    lastAccepted = 0;
                    break;
            }
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    // What a real sender writes, received in order, reversed and twice.
    auto clock = std::make_shared<ManualCallTimerSource>();
    End writer;
    writer.checkPayloads = false;
    {
        Transport sender(&writer, clock);
        for (int i = 0; i < 5; ++i) {
            sender.sendSignalPacket("signal " + QByteArray::number(i));
        }
        sender.sendSignalPacket(QByteArray());
    }
    QByteArray inOrder;
    QByteArray reversed;
    for (const QByteArray& d : writer.sent) {
        inOrder += record(d);
        reversed.prepend(record(d));
    }
    seeds << inOrder << reversed << inOrder + inOrder + QByteArray::fromHex("0364");
    // Our own payloads, an acknowledgement far ahead, and a short probe.
    seeds << QByteArray::fromHex("020a020b") + record(datagram(3, 0xFFFFFFF0, "x")) +
                 QByteArray::fromHex("00024801") + QByteArray::fromHex("0332");
    // Numbers high in the 15-bit range and across the wrap before anything was delivered, then a
    // number far outside the window.
    seeds << QByteArray::fromHex("017d0014") + QByteArray::fromHex("017fec30") +
                 record(datagram(4000, 0, "far"));
    // Everything up to just before the wrap in order, then datagrams swapped and repeated
    // across it, a pure acknowledgement among them.
    QByteArray acrossWrap;
    for (quint32 first = 1; first <= 32765; first += 255) {
        const quint32 count = std::min<quint32>(255, 32765 - first + 1);
        acrossWrap += char(1);
        acrossWrap += char(first >> 8);
        acrossWrap += char(first & 0xFF);
        acrossWrap += char(count);
    }
    acrossWrap += record(datagram(32766, 0, "w0")) + record(datagram(0, 0, "w2")) +
                  record(datagram(32767, 0, "w1")) + record(datagram(1, 0, QByteArray())) +
                  record(datagram(32767, 0, "w1")) + record(datagram(1, 0, "w3"));
    seeds << acrossWrap;
    return seeds;
}
