// Datagrams reaching a call's direct peer link, while it probes and after it has chosen a path.
// The input is a run of datagrams, each [u8 length][bytes]; the peer is a socket on 127.0.0.1.
//
// Properties: the link leaves Testing at most once, for the public path only when it holds both
// public bits and for the local path only with both local bits; while testing every probe of a
// probe datagram is answered once and nothing else is sent, and a datagram that does not start
// with a probe goes to the call unchanged; once a path is chosen every datagram goes to the call
// unchanged and none is answered.

#include <QUdpSocket>
#include <QtEndian>

#include "core/network/directconnection.h"
#include "fuzzsupport.h"
#include "manualcalltimersource.h"

namespace {

int drain(QUdpSocket& socket) {
    int count = 0;
    while (socket.hasPendingDatagrams()) {
        socket.readDatagram(nullptr, 0);
        ++count;
    }
    return count;
}

int probesIn(const QByteArray& datagram) {
    int probes = 0;
    for (int at = 0; at + 2 <= datagram.size(); at += 2) {
        const quint16 code = qFromBigEndian<quint16>(datagram.constData() + at);
        probes += code == 0x4801 || code == 0x4803 ? 1 : 0;
    }
    return probes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input in(data, size);
    static QUdpSocket* peer = [] {
        auto* socket = new QUdpSocket;
        socket->bind(QHostAddress(QHostAddress::LocalHost), 0);
        return socket;
    }();
    drain(*peer);
    DirectConnection link(std::make_shared<ManualCallTimerSource>());
    link.setOtherPartyInfo(QHostAddress(QHostAddress::LocalHost),
                           QHostAddress(QHostAddress::LocalHost), peer->localPort());
    QList<QByteArray> forwarded;
    QObject::connect(&link, &DirectConnection::callbackIncomingPacket,
                     [&forwarded](const QByteArray& d) { forwarded << d; });
    int changes = 0;
    for (int steps = 0; !in.atEnd() && steps < 512; ++steps) {
        const QByteArray datagram = in.take(in.byte());
        const DirectLinkState before = link.state();
        forwarded.clear();
        link.processIncomingPacket(datagram, QHostAddress(QHostAddress::LocalHost),
                                   peer->localPort());
        const int replies = drain(*peer);
        if (before != DirectLinkState::Testing) {
            FUZZ_CHECK(link.state() == before, "the path changed once chosen");
            FUZZ_CHECK(forwarded == QList<QByteArray>{datagram}, "not forwarded unchanged");
            FUZZ_CHECK(replies == 0, "answered after establishment");
            continue;
        }
        const bool probe = datagram.size() >= 2 && quint8(datagram.at(0)) == 0x48 &&
                           quint8(datagram.at(1)) >= 1 && quint8(datagram.at(1)) <= 4;
        if (!probe) {
            FUZZ_CHECK(
                forwarded == QList<QByteArray>{datagram} && replies == 0 && link.state() == before,
                "the call's traffic while testing not forwarded unchanged");
            continue;
        }
        FUZZ_CHECK(forwarded.isEmpty(), "probes forwarded while testing");
        // The loopback queue may overflow on a datagram of hundreds of probes.
        if (probesIn(datagram) <= 32) {
            FUZZ_CHECK(replies == probesIn(datagram), "a probe not answered exactly once");
        }
        if (link.state() != DirectLinkState::Testing) {
            ++changes;
            const int bits = link.confirmations();
            const bool publicPath = (bits & 3) == 3;
            FUZZ_CHECK(link.state() == DirectLinkState::PublicEstablished
                           ? publicPath
                           : !publicPath && (bits & 12) == 12,
                       "a path chosen without its confirmations");
        }
    }
    FUZZ_CHECK(changes <= 1, "left Testing twice");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    const auto datagram = [](const QList<quint16>& codes) {
        QByteArray out(1, char(codes.size() * 2));
        for (quint16 code : codes) out.append(char(code >> 8)).append(char(code));
        return out;
    };
    return {
        datagram({0x4803, 0x4804}) + datagram({0x4803}) + QByteArray("\x03\x80\x05v", 4),
        datagram({0x4801}) + datagram({0x4802}) + datagram({0x4801, 0x4803}),
        datagram({0x4804, 0x4802, 0x4805}) + QByteArray("\x01\x48", 2),
    };
}
