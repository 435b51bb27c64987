/*
 * Runs the two sides of the call key handshake against each other in one process and checks the
 * agreed key, the control code, the refusal codes and the timeouts. Call joins two establishers
 * through a simulated pipe and records what each side receives, while paramsFor gives them
 * matching certificates from one shared test hierarchy. Some tests run both sides to the end;
 * others silence one side and put hand-built messages in its place. Time is a manual clock that
 * the tests advance, so timeouts of many seconds are checked to the millisecond without waiting.
 */
#include <openssl/evp.h>

#include <QDataStream>
#include <QSignalSpy>
#include <QtTest>

#include "core/network/directconnectionencryptionestablisher.h"
#include "core/utils/core_config.h"
#include "core/utils/x509utils.h"
#include "signaltransporttestsupport.h"
#include "testcertificateauthority.h"

using SentMessages = QList<QPair<qint16, qint32>>;
// The alias keeps the comma between QPair's template arguments out of the macro, which would
// otherwise see two arguments.
Q_DECLARE_METATYPE(SentMessages)

namespace {

using Establisher = DirectConnectionEncryptionEstablisher;
using Params = Establisher::StartHandshakingParams;
using Kind = TestCertificateAuthority::KeyKind;

// A root, an intermediate under it, and device certificates under the intermediate; a second
// root with a device of its own for the refusals.
struct Pki {
    // Members are built in declaration order, so the authorities must stand above the certificates
    // they issue: intermediate reads root, and the device calls read intermediate or otherRoot.
    TestCertificateAuthority root{"Call Test Root"};
    TestCertificateAuthority intermediate{root, "Call Test Intermediate"};
    TestCertificateAuthority otherRoot{"Stranger Root"};
    // The callee has an RSA key and the caller an elliptic curve key, so one full handshake runs
    // with both kinds.
    TestCertificateAuthority::Issued callee = device(intermediate, Kind::Rsa2048, "callee");
    TestCertificateAuthority::Issued caller = device(intermediate, Kind::EcP256, "caller");
    TestCertificateAuthority::Issued third = device(intermediate, Kind::EcP256, "third");
    TestCertificateAuthority::Issued stranger = device(otherRoot, Kind::EcP256, "stranger");

    static TestCertificateAuthority::Issued device(const TestCertificateAuthority& ca, Kind kind,
                                                   const QByteArray& name) {
        TestCertificateAuthority::Spec spec;
        spec.subject = {{"CN", name}};
        spec.key = kind;
        return ca.issue(spec);
    }
};

// The static local is built at the first call and then shared, so the keys are generated once per
// run and each test sees the same certificates.
const Pki& pki() {
    static const Pki made;
    return made;
}

// Builds one side's view: its own certificate and private key, and the certificate it expects from
// the other. The root and intermediate are the usual ones even when own was issued by otherRoot,
// which is how the refusal tests get a peer that doesn't chain to the root.
Params paramsFor(const TestCertificateAuthority::Issued& own,
                 const TestCertificateAuthority::Issued& other, bool isClient) {
    Params p;
    p.callId = 0x0102030405060708ULL;
    p.isClient = isClient;
    p.otherPartyCertificate = other.certificatePem;
    p.ownPrivateKey = own.privateKeyPem;
    p.ownCertificate = own.certificatePem;
    p.ecdhParameters = getECDHParams();
    // The intermediate links the device certificates to the root in caCertificate. It is passed as
    // DER, while the other certificates here are PEM.
    p.serverUntrustedRootCertificate = pki().intermediate.certificateDer();
    p.caCertificate = pki().root.certificatePem();
    return p;
}

// The callee is the client of the handshake: it sends the first hello, and the caller answers as
// the server.
Params calleeParams() {
    return paramsFor(pki().callee, pki().caller, true);
}

Params callerParams() {
    return paramsFor(pki().caller, pki().callee, false);
}

QByteArray keyIdOf(const QByteArray& pem) {
    auto certificate = makeSharedX509(pem);
    return getX509SubjectKeyId(certificate.get());
}

// Handshake messages as the peer writes them.
QByteArray message(qint16 type, const std::function<void(QDataStream&)>& fields = {}) {
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    // Must be the same stream version that messagesOf reads with, since QDataStream's encoding can
    // differ between versions.
    stream.setVersion(16);
    // QDataStream is big-endian by default, so type 208 goes out as the bytes 00 d0, the pattern
    // the tampering case in refusedPeers looks for.
    stream << type;
    if (fields) {
        fields(stream);
    }
    return out;
}

// After the type come one version byte and the two ids, each written as a four byte length and its
// bytes.
QByteArray clientHello(qint8 version, const QByteArray& senderId, const QByteArray& expectedId) {
    return message(200, [&](QDataStream& s) { s << version << senderId << expectedId; });
}

// Result 0 lets the client go on to wait for the server's key; a refusal code makes it fail with
// that same code.
QByteArray serverHello(qint32 result) {
    return message(201, [&](QDataStream& s) { s << result; });
}

// The handshake messages that left one side, decoded: type and, for ServerHello, its result.
QList<QPair<qint16, qint32>> messagesOf(const QList<QByteArray>& payloads) {
    QList<QPair<qint16, qint32>> out;
    for (const QByteArray& payload : payloads) {
        QDataStream in(payload);
        in.setVersion(16);
        // Both values start at 0 and result is read for type 201 alone, so the 0 in a pair such as
        // {200, 0} is filler and not a result.
        qint16 type = 0;
        qint32 result = 0;
        in >> type;
        if (type == 201) {
            in >> result;
        }
        out << qMakePair(type, result);
    }
    return out;
}

// Hashes with OpenSSL directly, so the expected values don't come from the code under test. The
// buffer fits the largest digest and length gives the real size, 32 for SHA-256 and 16 for MD5.
QByteArray digest(const EVP_MD* md, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.constData(), size_t(data.size()), out, &length, md, nullptr);
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// Two call sides, each an establisher on its own transport, joined by a pipe.
struct Call {
    explicit Call(PipeDamage damage = PipeDamage(), quint32 seed = 3)
        : clock(std::make_shared<ManualCallTimerSource>()), pipe(clock, damage, seed) {
        // The callee sits on end a and the caller on end b in each test, so what arrives at endB
        // is what the callee sent.
        callee = std::make_unique<Establisher>(pipe.a, clock);
        caller = std::make_unique<Establisher>(pipe.b, clock);
        // The payload is recorded before the establisher handles it, so a message that makes the
        // handshake fail is in the list too. Capturing this is sound because the unique_ptr
        // members and the destructor rule out copying and moving a Call.
        pipe.endA.onPayload = [this](const QByteArray& m) {
            calleeReceived << m;
            callee->packetReceived(m);
        };
        pipe.endB.onPayload = [this](const QByteArray& m) {
            callerReceived << m;
            caller->packetReceived(m);
        };
    }
    // Left to themselves, members die in reverse order, the received lists before the
    // establishers. Resetting here ends both establishers while the lists, the pipe and the clock
    // still exist.
    ~Call() {
        callee.reset();
        caller.reset();
    }

    // Runs until both sides are done or the clock passes the limit.
    void run(qint64 limitMs = 60000) {
        const qint64 end = clock->currentMSecsSinceEpoch() + limitMs;
        pipe.flush();
        while (!(done(*callee) && done(*caller)) && clock->currentMSecsSinceEpoch() < end) {
            clock->advance(10);
            pipe.flush();
        }
    }
    // Failed counts as done, so a test has to check how run ended. NotStarted does not count: with
    // one side never started, run(3000) uses its whole limit in 300 steps of 10 ms.
    static bool done(const Establisher& e) {
        return e.state() == Establisher::Established || e.state() == Establisher::Failed;
    }

    // Declared before pipe because the constructor hands the finished clock to the pipe.
    std::shared_ptr<ManualCallTimerSource> clock;
    TransportPipe pipe;
    std::unique_ptr<Establisher> callee;
    std::unique_ptr<Establisher> caller;
    QList<QByteArray> calleeReceived;
    QList<QByteArray> callerReceived;
};

}  // namespace

// Tests that need a handshake build their own Call, so no state passes from one to the next. What
// they share is the certificates and the verification mode in Config, which refusedPeers has to
// put back.
class TestKeyAgreement : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { pki(); }

    void agreesOverLossyPipe_data() {
        QTest::addColumn<bool>("callerLate");
        QTest::addColumn<double>("drop");
        QTest::addColumn<int>("version");
        QTest::newRow("both started, lossless") << false << 0.0 << 1;
        QTest::newRow("both started, lossy") << false << 0.2 << 1;
        QTest::newRow("caller starts after the hello, lossy") << true << 0.2 << 1;
        QTest::newRow("version 0 derives nothing") << false << 0.0 << 0;
    }

    void agreesOverLossyPipe() {
        QFETCH(bool, callerLate);
        QFETCH(double, drop);
        QFETCH(int, version);
        // The lossless rows set the first damage value to 0; the other two values and the seed are
        // the same in each row.
        Call call(PipeDamage{drop, 0.05, 0.1}, 11);
        QSignalSpy calleeDone(call.callee.get(), &Establisher::callbackConnectionEstablised);
        QSignalSpy callerDone(call.caller.get(), &Establisher::callbackConnectionEstablised);
        QSignalSpy calleeError(call.callee.get(), &Establisher::callbackHandshakingError);
        QSignalSpy callerError(call.caller.get(), &Establisher::callbackHandshakingError);

        Params callee = calleeParams();
        // Setting version 0 on the callee alone is enough: the caller keeps its default, and both
        // sides must still report an empty key.
        callee.protocolVersion = version;
        call.callee->startHandshaking(callee);
        QCOMPARE(call.callee->state(), Establisher::WaitServerHello);
        // The hello meets a caller that hasn't started and must not change its state. 3000 ms is
        // well inside the callee's 15000 ms wait for the server hello, so the callee is still
        // waiting when the caller starts.
        if (callerLate) {
            call.run(3000);
            QVERIFY(!call.callerReceived.isEmpty());
            QCOMPARE(call.caller->state(), Establisher::NotStarted);
        }
        call.caller->startHandshaking(callerParams());
        call.run();

        QCOMPARE(calleeError.count(), 0);
        QCOMPARE(callerError.count(), 0);
        QCOMPARE(calleeDone.count(), 1);
        QCOMPARE(callerDone.count(), 1);
        // The signal's arguments are the call id, the key material and the short control code. The
        // last two must be equal on both sides.
        const QList<QVariant> a = calleeDone.first();
        const QList<QVariant> b = callerDone.first();
        QCOMPARE(a.at(0).toULongLong(), 0x0102030405060708ULL);
        QCOMPARE(a.at(1).toByteArray(), b.at(1).toByteArray());
        QCOMPARE(a.at(2).value<ushort>(), b.at(2).value<ushort>());
        if (version == 0) {
            QVERIFY(a.at(1).toByteArray().isEmpty());
        } else {
            // Six SHA-256 digests of 32 bytes each, as keyDerivationKnownAnswer rebuilds them.
            QCOMPARE(a.at(1).toByteArray().size(), 192);
            QCOMPARE(a.at(2).value<ushort>(),
                     Establisher::calcShortControlCode(a.at(1).toByteArray()));
        }
        // The ephemeral key travels compressed: 33 bytes of P-256 after the type and length.
        const QByteArray keyMessage = call.callerReceived.last();
        // This part runs for version 0 as well: the key message is sent even when no key material
        // is handed out.
        QCOMPARE(messagesOf({keyMessage}).first().first, qint16(208));
        // Bytes 0 and 1 are the type, 2 to 5 the big-endian length (0x21 is 33), and byte 6 is the
        // first of the key.
        QCOMPARE(keyMessage.mid(2, 4), QByteArray::fromHex("00000021"));
        // A compressed point starts with 02 or 03, depending on the parity of y; an uncompressed
        // one would start with 04 and take 65 bytes.
        QVERIFY(keyMessage.at(6) == 0x02 || keyMessage.at(6) == 0x03);
    }

    // Block i of the key material is the SHA-256 of the secret followed by the single byte i, for
    // i from 0 to 5.
    void keyDerivationKnownAnswer() {
        const QByteArray secret(32, char(0xA5));
        QByteArray expected;
        for (int i = 0; i < 6; ++i) {
            expected += digest(EVP_sha256(), secret + QByteArray(1, char(i)));
        }
        const QByteArray material = Establisher::generateSharedKeyFromMasterSecret(secret);
        QCOMPARE(material, expected);
        const QByteArray md5 = digest(EVP_md5(), expected);
        // The code is the first two bytes of the MD5, low byte first: a digest starting 34 12
        // gives 0x1234. The quint8 casts keep a byte of 0x80 or more from being sign-extended over
        // the other one.
        QCOMPARE(Establisher::calcShortControlCode(material),
                 quint16(quint8(md5[0]) | quint8(md5[1]) << 8));
    }

    void refusedPeers_data() {
        QTest::addColumn<int>("which");
        QTest::addColumn<uint>("callerCode");
        QTest::addColumn<uint>("calleeCode");
        QTest::newRow("callee certificate from another root") << 0 << 0x10000001u << 0x10000001u;
        QTest::newRow("callee expects another certificate") << 1 << 0x10000002u << 0x10000002u;
        QTest::newRow("callee is not the expected peer") << 2 << 0x10000003u << 0x10000003u;
        // The caller code is not compared in this row, as the caller ends on its own timeout
        // instead of a refusal.
        QTest::newRow("caller certificate from another root") << 3 << 0u << 0x10000001u;
        QTest::newRow("changed signature byte") << 4 << 0x10000007u << 0x10000007u;
        QTest::newRow("verification off still checks") << 5 << 0x10000001u << 0x10000001u;
    }

    void refusedPeers() {
        QFETCH(int, which);
        QFETCH(uint, callerCode);
        QFETCH(uint, calleeCode);
        Call call;
        QSignalSpy calleeError(call.callee.get(), &Establisher::callbackHandshakingError);
        QSignalSpy callerError(call.caller.get(), &Establisher::callbackHandshakingError);
        Params callee = calleeParams();
        Params caller = callerParams();
        switch (which) {
            case 0:
            case 5:
                callee = paramsFor(pki().stranger, pki().caller, true);
                // The caller is told to expect the stranger, so the identity matches and what is
                // left to refuse is the chain to the root.
                caller.otherPartyCertificate = pki().stranger.certificatePem;
                break;
            case 1:
                // The hello names its sender and the peer it expects. Here the expected id is
                // wrong, in case 2 the sender is not the one the caller wants, and the two
                // mistakes have different codes.
                callee.otherPartyCertificate = pki().third.certificatePem;
                break;
            case 2:
                caller.otherPartyCertificate = pki().third.certificatePem;
                break;
            case 3:
                caller = paramsFor(pki().stranger, pki().callee, false);
                callee.otherPartyCertificate = pki().stranger.certificatePem;
                break;
            case 4:
                // The payload begins at offset 6 of the datagram, so the two bytes there are its
                // type. Each matching datagram is changed, resends included, so no intact copy of
                // the key message gets through.
                call.pipe.tamperToB = [](const QByteArray& d) {
                    if (d.size() > 8 && d.mid(6, 2) == QByteArray::fromHex("00d0")) {
                        QByteArray changed = d;
                        // The signature is the last field, so flipping the lowest bit of the last
                        // byte leaves the key and both lengths as they were.
                        changed[changed.size() - 1] = char(changed.at(changed.size() - 1) ^ 1);
                        return changed;
                    }
                    return d;
                };
                break;
        }
        if (which == 5) {
            Config::setSslVerificationMode(Config::VerificationMode(1));
            QVERIFY(!Config::sslVerificationEnabled());
        }
        call.callee->startHandshaking(callee);
        call.caller->startHandshaking(caller);
        call.run();
        // Put back before the results are checked, because a failing QCOMPARE returns at once and
        // would leave the mode changed for later tests.
        Config::setSslVerificationMode(Config::Verify);

        QCOMPARE(calleeError.count(), 1);
        QCOMPARE(calleeError.first().at(1).toUInt(), calleeCode);
        if (which == 3) {
            // The server accepted the callee; the callee refuses the server and goes quiet.
            QCOMPARE(call.caller->state(), Establisher::Failed);
            // This is the WaitClientKey timeout from the watchdogs table. It comes after 5000 ms,
            // well within the 60000 ms that run allows.
            QCOMPARE(callerError.first().at(1).toUInt(), 0x80000005u);
        } else {
            QCOMPARE(callerError.count(), 1);
            QCOMPARE(callerError.first().at(1).toUInt(), callerCode);
        }
        // In cases 3 and 4 the server has already accepted the hello when things go wrong, so its
        // last hello carries no refusal.
        if (which <= 2 || which == 5) {
            // The server's refusing hello carries its code.
            const auto sent = messagesOf(call.calleeReceived);
            QCOMPARE(sent.last(), qMakePair(qint16(201), qint32(callerCode)));
        }
    }

    // script is what the fake peer sends, in order, and sent is what the tested side must have
    // sent by the end. code is compared only in rows that end in Failed.
    void scriptedPeer_data() {
        QTest::addColumn<bool>("isClient");
        QTest::addColumn<QList<QByteArray>>("script");
        QTest::addColumn<int>("state");
        QTest::addColumn<uint>("code");
        QTest::addColumn<SentMessages>("sent");

        const QByteArray callerId = keyIdOf(pki().caller.certificatePem);
        const QByteArray calleeId = keyIdOf(pki().callee.certificatePem);
        const QByteArray hello = clientHello(1, calleeId, callerId);
        using Sent = SentMessages;
        QTest::newRow("abort") << true << QList<QByteArray>{message(300)}
                               << int(Establisher::Failed) << 0x20001u << Sent{{200, 0}};
        // The second hello is a payload of its own and not a resend, so it reaches the establisher
        // in the wrong state. The server reports that with another hello carrying 0x20000.
        QTest::newRow("hello in WaitClientKey")
            << false << QList<QByteArray>{hello, hello} << int(Establisher::Failed) << 0x20000u
            << Sent{{201, 0}, {201, 0x20000}};
        QTest::newRow("version 7 counts as 1")
            << false << QList<QByteArray>{clientHello(7, calleeId, callerId)}
            << int(Establisher::WaitClientKey) << 0u << Sent{{201, 0}};
        QTest::newRow("refusing hello taken over")
            << true << QList<QByteArray>{serverHello(0x10000003)} << int(Establisher::Failed)
            << 0x10000003u << Sent{{200, 0}};
        QTest::newRow("unknown type changes nothing")
            << true
            << QList<QByteArray>{message(999),
                                 message(12345, [](QDataStream& s) { s << quint32(0xFFFFFFFF); })}
            << int(Establisher::WaitServerHello) << 0u << Sent{{200, 0}};
        // The first id announces 0x7FFFFFFF bytes and none follow, so reading it runs off the end.
        // The answer is the same code as for a message in the wrong state.
        QTest::newRow("hello with a length past its end")
            << false
            << QList<QByteArray>{message(
                   200, [](QDataStream& s) { s << qint8(1) << quint32(0x7FFFFFFF); })}
            << int(Establisher::Failed) << 0x20000u << Sent{{201, 0x20000}};
        // The four result bytes are missing. A read past the end yields 0, which would mean
        // acceptance, so the stream's status has to decide here.
        QTest::newRow("server hello cut short")
            << true << QList<QByteArray>{message(201)} << int(Establisher::Failed) << 0x20000u
            << Sent{{200, 0}};
        // A null QByteArray is written as the length ffffffff, so the message parses but holds
        // neither key nor signature. It ends with the same code as a changed signature.
        QTest::newRow("null key and signature")
            << false
            << QList<QByteArray>{hello,
                                 message(208,
                                         [](QDataStream& s) { s << QByteArray() << QByteArray(); })}
            << int(Establisher::Failed) << 0x10000007u << Sent{{201, 0}, {209, 0}};
    }

    void scriptedPeer() {
        QFETCH(bool, isClient);
        QFETCH(QList<QByteArray>, script);
        QFETCH(int, state);
        QFETCH(uint, code);
        QFETCH(SentMessages, sent);
        Call call;
        Establisher& tested = isClient ? *call.callee : *call.caller;
        auto& peerTransport = isClient ? call.pipe.b : call.pipe.a;
        // The peer is scripted: its own establisher never starts.
        (isClient ? call.pipe.endB : call.pipe.endA).onPayload = {};
        // Replaces the handler that Call installed, so payloads are recorded here without reaching
        // the peer's establisher. The list belongs to the peer's end and therefore holds what the
        // tested side sent.
        QList<QByteArray>& received = isClient ? call.callerReceived : call.calleeReceived;
        (isClient ? call.pipe.endB : call.pipe.endA).onPayload = [&](const QByteArray& m) {
            received << m;
        };
        QSignalSpy error(&tested, &Establisher::callbackHandshakingError);
        tested.startHandshaking(isClient ? calleeParams() : callerParams());
        call.pipe.flush();
        // Flushing after each message lets the tested side handle one before the next is sent.
        for (const QByteArray& m : script) {
            peerTransport->sendSignalPacket(m);
            call.pipe.flush();
        }
        QCOMPARE(int(tested.state()), state);
        if (state == Establisher::Failed) {
            QCOMPARE(error.count(), 1);
            QCOMPARE(error.first().at(1).toUInt(), code);
        } else {
            QCOMPARE(error.count(), 0);
        }
        // The whole list is compared, so an extra answer fails the test just as a missing one
        // does.
        QCOMPARE(messagesOf(received), sent);
    }

    // helloFirst takes the tested side one state further, where the limit is 5000 ms instead of
    // 15000.
    void watchdogs_data() {
        QTest::addColumn<bool>("isClient");
        QTest::addColumn<bool>("callbackMode");
        QTest::addColumn<bool>("helloFirst");
        QTest::addColumn<int>("limit");
        QTest::addColumn<uint>("code");
        QTest::newRow("WaitServerHello") << true << false << false << 15000 << 0x80000001u;
        QTest::newRow("WaitServerKey") << true << false << true << 5000 << 0x80000002u;
        QTest::newRow("WaitServerCallback") << true << true << false << 15000 << 0x80000003u;
        QTest::newRow("WaitClientHello") << false << false << false << 15000 << 0x80000004u;
        QTest::newRow("WaitClientKey") << false << false << true << 5000 << 0x80000005u;
    }

    void watchdogs() {
        QFETCH(bool, isClient);
        QFETCH(bool, callbackMode);
        QFETCH(bool, helloFirst);
        QFETCH(int, limit);
        QFETCH(uint, code);
        Call call;
        Establisher& tested = isClient ? *call.callee : *call.caller;
        (isClient ? call.pipe.endB : call.pipe.endA).onPayload = {};
        QSignalSpy error(&tested, &Establisher::callbackHandshakingError);
        Params params = isClient ? calleeParams() : callerParams();
        params.callbackMode = callbackMode;
        tested.startHandshaking(params);
        if (helloFirst) {
            const QByteArray callerId = keyIdOf(pki().caller.certificatePem);
            const QByteArray calleeId = keyIdOf(pki().callee.certificatePem);
            (isClient ? call.pipe.b : call.pipe.a)
                ->sendSignalPacket(isClient ? serverHello(0) : clientHello(1, calleeId, callerId));
        }
        call.pipe.flush();
        const auto waiting = tested.state();
        // For a limit of 15000 the steps are 14999 and 1: nothing may happen before the last
        // millisecond, and the failure must come with it. The clock hasn't moved since the start,
        // so the limit counts from there.
        call.clock->advance(limit - 1);
        QCOMPARE(tested.state(), waiting);
        QCOMPARE(error.count(), 0);
        call.clock->advance(1);
        QCOMPARE(tested.state(), Establisher::Failed);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(1).toUInt(), code);
    }

    // The empty parameter is refused inside startHandshaking, before the pipe or the clock moves,
    // so the spy has to be attached first. Code 0 in the error signal is a failure like the
    // others.
    void emptyParameterFailsWithZero() {
        Call call;
        QSignalSpy error(call.callee.get(), &Establisher::callbackHandshakingError);
        Params params = calleeParams();
        params.serverUntrustedRootCertificate.clear();
        call.callee->startHandshaking(params);
        QCOMPARE(call.callee->state(), Establisher::Failed);
        QCOMPARE(error.count(), 1);
        QCOMPARE(error.first().at(1).toUInt(), 0u);
        // Delivers whatever might have been queued, to show that no hello left before the refusal.
        call.pipe.flush();
        QVERIFY(call.callerReceived.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestKeyAgreement)
#include "tst_keyagreement.moc"
