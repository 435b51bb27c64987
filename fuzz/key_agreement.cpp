// Handshake messages of the key agreement of one-to-one calls, given to an establisher in each
// of its states. The first byte picks the state reached before the input's messages arrive:
//   0 not started (the messages are kept and handled at the start, as a server)
//   1 client waiting for ServerHello      2 client waiting for ServerCallback
//   3 server waiting for ClientHello      4 server waiting for the client's key
//   5 client waiting for the server's key 6 failed at the start
// then records of a length byte n (0xFF: a u16 length follows) and n bytes, one message each.
//
// Properties: the state never falls back; at most one result is reported and it agrees with
// the state; key material is 192 bytes (or none, for version 0); every message sent is one of
// the handshake's and reads whole.

#include <openssl/x509.h>

#include <QDataStream>

#include "core/network/directconnectionencryptionestablisher.h"
#include "core/network/directconnectionsignaltransportprotocolimpl.h"
#include "core/network/directconnectionsinternalobjectinterface.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/x509utils.h"
#include "fuzzkeys.h"
#include "fuzzsupport.h"
#include "manualcalltimersource.h"

namespace {

using Establisher = DirectConnectionEncryptionEstablisher;
using Transport = DirectConnectionSignalTransportProtocolImpl;

// Both sides hold the one fixed certificate, which is also its own root and intermediate.
Establisher::StartHandshakingParams params(bool isClient, bool callbackMode) {
    static const QByteArray certificate(fuzzCertificatePem());
    static const QByteArray der = [] {
        auto x509 = makeSharedX509(certificate);
        unsigned char* out = nullptr;
        const int length = i2d_X509(x509.get(), &out);
        nuvaro::ossl::Bytes owner(out);
        return QByteArray(reinterpret_cast<const char*>(out), length);
    }();
    Establisher::StartHandshakingParams p;
    p.callId = 42;
    p.isClient = isClient;
    p.callbackMode = callbackMode;
    p.otherPartyCertificate = certificate;
    p.ownPrivateKey = QByteArray(fuzzKeyPem());
    p.ownCertificate = certificate;
    p.ecdhParameters = getECDHParams();
    p.serverUntrustedRootCertificate = der;
    p.caCertificate = certificate;
    return p;
}

QByteArray keyId() {
    static const QByteArray id = [] {
        auto x509 = makeSharedX509(QByteArray(fuzzCertificatePem()));
        return getX509SubjectKeyId(x509.get());
    }();
    return id;
}

QByteArray write(qint16 type, const std::function<void(QDataStream&)>& fields = {}) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream.setVersion(Establisher::kStreamVersion);
    stream << type;
    if (fields) {
        fields(stream);
    }
    return out;
}

QByteArray hello(qint8 version) {
    return write(Establisher::ClientHello,
                 [&](QDataStream& s) { s << version << keyId() << keyId(); });
}

// Records every payload the establisher sends and checks that it reads whole.
class Wire : public DirectConnectionsInternalObjectInterface {
public:
    void sequentialPacketReceived(const QByteArray&) override {}
    void sendPacketLowestLevel(const QByteArray& datagram) override {
        if (datagram.size() <= Transport::kHeaderSize) {
            return;
        }
        const QByteArray payload = datagram.mid(Transport::kHeaderSize);
        sent << payload;
        QDataStream in(payload);
        in.setVersion(Establisher::kStreamVersion);
        qint16 type = 0;
        in >> type;
        qint8 version = 0;
        qint32 result = 0;
        QByteArray a;
        QByteArray b;
        switch (type) {
            case Establisher::ClientHello:
                in >> version >> a >> b;
                break;
            case Establisher::ServerHello:
                in >> result;
                break;
            case Establisher::ServerCallback:
                break;
            case Establisher::ClientKeyAgreementPubKey:
            case Establisher::ServerKeyAgreementPubKey:
                in >> a >> b;
                break;
            default:
                FUZZ_CHECK(false, "sent a message that is not the handshake's");
        }
        FUZZ_CHECK(in.status() == QDataStream::Ok && in.atEnd(), "sent a message that reads badly");
    }
    void finalizeConnection() override {}

    QList<QByteArray> sent;
};

void check(const Establisher& e, int previous, int established, int failed) {
    FUZZ_CHECK(int(e.state()) >= previous, "the state fell back");
    FUZZ_CHECK(established + failed <= 1, "more than one result reported");
    FUZZ_CHECK(established == 0 || e.state() == Establisher::Established, "established twice");
    FUZZ_CHECK(failed == (e.state() == Establisher::Failed ? 1 : 0),
               "failure and its report disagree");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input in(data, size);
    auto clock = std::make_shared<ManualCallTimerSource>();
    Wire wire;
    {
        auto transport = std::make_shared<Transport>(&wire, clock);
        Establisher establisher(transport, clock);
        int established = 0;
        int failed = 0;
        QObject::connect(&establisher, &Establisher::callbackConnectionEstablised,
                         [&](qulonglong, const QByteArray& key, ushort) {
                             ++established;
                             FUZZ_CHECK(
                                 key.isEmpty() || key.size() == Establisher::kKeyMaterialSize,
                                 "key material of the wrong size");
                         });
        QObject::connect(&establisher, &Establisher::callbackHandshakingError,
                         [&](qulonglong, uint code) {
                             ++failed;
                             FUZZ_CHECK(code == establisher.errorCode(), "reported another code");
                         });

        const int scenario = in.byte() % 7;
        switch (scenario) {
            case 1:
                establisher.startHandshaking(params(true, false));
                break;
            case 2:
                establisher.startHandshaking(params(true, true));
                break;
            case 3:
                establisher.startHandshaking(params(false, false));
                break;
            case 4:
                establisher.startHandshaking(params(false, false));
                establisher.packetReceived(hello(1));
                break;
            case 5:
                establisher.startHandshaking(params(true, false));
                establisher.packetReceived(
                    write(Establisher::ServerHello, [](QDataStream& s) { s << qint32(0); }));
                break;
            case 6: {
                auto broken = params(true, false);
                broken.caCertificate.clear();
                establisher.startHandshaking(broken);
                break;
            }
            default:
                break;
        }
        for (int count = 0; !in.atEnd() && count < 64; ++count) {
            int length = in.byte();
            if (length == 0xFF) {
                length = (in.byte() << 8) | in.byte();
            }
            const int previous = int(establisher.state());
            establisher.packetReceived(in.take(size_t(length)));
            check(establisher, previous, established, failed);
        }
        if (scenario == 0) {
            establisher.startHandshaking(params(false, false));
        }
        check(establisher, 0, established, failed);
    }
    return 0;
}

namespace {

QByteArray record(const QByteArray& message) {
    QByteArray out;
    if (message.size() < 0xFF) {
        out += char(message.size());
    } else {
        out += char(0xFF);
        out += char(message.size() >> 8);
        out += char(message.size() & 0xFF);
    }
    return out + message;
}

}  // namespace

QList<QByteArray> fuzzSeeds() {
    fuzz::quietLogs();
    // The messages of a real handshake between two sides holding the fixed certificate.
    auto clock = std::make_shared<ManualCallTimerSource>();
    QList<QByteArray> seeds;
    {
        Wire toServer;
        Wire toClient;
        auto clientTransport = std::make_shared<Transport>(&toServer, clock);
        auto serverTransport = std::make_shared<Transport>(&toClient, clock);
        Establisher client(clientTransport, clock);
        Establisher server(serverTransport, clock);
        client.startHandshaking(params(true, false));
        server.startHandshaking(params(false, false));
        for (int round = 0; round < 4; ++round) {
            const QList<QByteArray> toS = toServer.sent;
            const QList<QByteArray> toC = toClient.sent;
            toServer.sent.clear();
            toClient.sent.clear();
            for (const QByteArray& m : toS) {
                server.packetReceived(m);
            }
            for (const QByteArray& m : toC) {
                client.packetReceived(m);
            }
            for (const QByteArray& m : toS) {
                seeds << QByteArray(1, char(3 + round % 2)) + record(m);
            }
            for (const QByteArray& m : toC) {
                seeds << QByteArray(1, char(1 + 4 * (round % 2))) + record(m);
            }
        }
    }
    seeds << QByteArray(1, '\0') + record(hello(0));
    seeds << QByteArray(1, '\3') + record(hello(7));
    seeds << QByteArray(1, '\3') + record(write(Establisher::ClientHello, [](QDataStream& s) {
                 s << qint8(1) << quint32(0xFFFFFFFF) << quint32(0x7FFFFFF0);
             }));
    seeds << QByteArray(1, '\4') +
                 record(write(Establisher::ClientKeyAgreementPubKey, [](QDataStream& s) {
                     s << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF);
                 }));
    seeds << QByteArray(1, '\2') + record(write(Establisher::ServerCallback)) +
                 record(write(Establisher::Abort));
    seeds << QByteArray(1, '\5') + record(write(777)) + record(QByteArray(1, 'x'));
    return seeds;
}
