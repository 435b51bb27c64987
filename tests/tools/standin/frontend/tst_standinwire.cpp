#include <QDataStream>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>

#include "core/utils/cityhash.h"
#include "standin/cityhash64.h"
#include "standin/framecodec.h"
#include "standin/frontendcodes.h"
#include "standin/frontendmessages.h"
#include "standin/wirereader.h"

using namespace nuvaro::standin;

Q_DECLARE_METATYPE(QHostAddress)

namespace {

QByteArray streamed(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

QByteArray certificateLoginPayload() {
    return streamed([](QDataStream& out) {
        out << qint32(7) << qint8(4) << qint16(18) << qint8(1) << QByteArray(128, 'o')
            << qint8(0x58) << qint8(0x58) << QByteArray(32, 'h') << quint64(0x1a2b)
            << QByteArray("laptop") << quint64(0xA5A5A5A5A5A5A5A5ull) << quint64(99)
            << QByteArray(72, 's') << qint32(0) << QHostAddress(QStringLiteral("fe80::1%lo"))
            << qint32(9) << quint64(3) << QByteArray("de") << QByteArray("de") << qint32(2)
            << quint16(0x0B5A) << streamed([](QDataStream& o) { o << quint64(1); })
            << quint16(0x086A) << streamed([](QDataStream& o) { o << quint64(2); });
    });
}

QList<Frame> readAll(FrameReader& reader) {
    QList<Frame> frames;
    Frame frame;
    while (reader.next(&frame)) frames.append(frame);
    return frames;
}

}  // namespace

class TestStandinWire : public QObject {
    Q_OBJECT

private slots:
    void loginFieldsAsWritten() {
        const std::optional<LoginRequest> login =
            readLogin(cmd::kCertificateLogin, certificateLoginPayload());
        QVERIFY(login);
        QCOMPARE(login->buildVersion, 7);
        QCOMPARE(login->testMark, qint8(4));
        QCOMPARE(login->osVersion.size(), 128);
        QCOMPARE(login->deviceHash, quint64(0x1a2b));
        QCOMPARE(login->opaque, kLoginOpaque);
        QCOMPARE(login->certificateId, quint64(99));
        QCOMPARE(login->internalAddress, QHostAddress(QStringLiteral("fe80::1%lo")));
        QCOMPARE(login->flags, 9);
        QCOMPARE(login->clientSettingsHash, quint64(3));
        QCOMPARE(login->carriedCommands.size(), 2);
        QCOMPARE(login->carriedCommands[1].first, quint16(0x086A));
    }

    // Every field form the reader takes, against Qt's own writer.
    void fieldFormsMatchQt_data() {
        QTest::addColumn<QHostAddress>("address");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("IPv4, empty") << QHostAddress("10.0.0.5") << QString("") << QByteArray("");
        QTest::newRow("IPv6, null") << QHostAddress("2001:db8::7") << QString() << QByteArray();
        QTest::newRow("any, non-latin")
            << QHostAddress(QHostAddress::Any) << QString::fromUtf8("grüße \xF0\x9F\x98\x80")
            << QByteArray("\0\1", 2);
        QTest::newRow("none") << QHostAddress() << QString("x") << QByteArray("y");
    }
    void fieldFormsMatchQt() {
        QFETCH(QHostAddress, address);
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        WireReader in(streamed([&](QDataStream& out) { out << address << text << bytes; }));
        QCOMPARE(in.hostAddress(), address);
        const QString readText = in.string();
        QCOMPARE(readText, text);
        QCOMPARE(readText.isNull(), text.isNull());
        const QByteArray readBytes = in.bytes();
        QCOMPARE(readBytes, bytes);
        QCOMPARE(readBytes.isNull(), bytes.isNull());
        QVERIFY(in.ok());
        QCOMPARE(in.remaining(), 0);
    }

    void everyTruncationFails() {
        for (const quint16 command : {cmd::kCertificateLogin, cmd::kPasswordLogin}) {
            const QByteArray payload =
                command == cmd::kCertificateLogin
                    ? certificateLoginPayload()
                    : streamed([](QDataStream& out) {
                          out << qint32(1) << qint8(0) << qint16(18) << qint8(1) << QByteArray("os")
                              << qint8(0x58) << qint8(0x58) << QByteArray(32, 'h') << quint64(1)
                              << QByteArray("u") << QByteArray("n") << kLoginOpaque
                              << QByteArray(32, 'p') << qint32(9) << quint64(0) << QByteArray("en")
                              << QByteArray("en") << QByteArray("123456");
                      });
            QVERIFY(readLogin(command, payload));
            for (int size = 0; size < payload.size(); ++size)
                QVERIFY2(!readLogin(command, payload.left(size)),
                         qPrintable(QString::number(size)));
        }
    }

    void mutationsStayBounded() {
        const QByteArray payload = certificateLoginPayload();
        QRandomGenerator random(2126);
        for (int round = 0; round < 5000; ++round) {
            QByteArray mutated = payload;
            const int flips = 1 + int(random.bounded(6));
            for (int i = 0; i < flips; ++i)
                mutated[int(random.bounded(mutated.size()))] = char(random.bounded(256));
            const std::optional<LoginRequest> login = readLogin(cmd::kCertificateLogin, mutated);
            if (!login) continue;
            int carriedBytes = 0;
            for (const auto& c : login->carriedCommands) carriedBytes += 6 + c.second.size();
            QVERIFY(carriedBytes <= mutated.size());
            QVERIFY(login->signature.size() <= mutated.size());
        }
    }

    void framesAliveWhateverTheSplit_data() {
        QTest::addColumn<int>("piece");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("header split 2+2") << 2;
        QTest::newRow("odd pieces") << 7;
        QTest::newRow("all at once") << 100000;
    }
    void framesAliveWhateverTheSplit() {
        QFETCH(int, piece);
        const QByteArray stream =
            encodeFrame(0x0814, QByteArray(40, 'n')) + encodeFrame(0x0816, {}) +
            encodeFrame(0x0777, QByteArray(3, 'u')) + encodeFrame(0x8801, QByteArray(300, 'r'));
        FrameReader reader;
        QList<Frame> frames;
        for (int at = 0; at < stream.size(); at += piece) {
            reader.append(stream.mid(at, piece));
            frames += readAll(reader);
        }
        QCOMPARE(frames.size(), 4);
        QCOMPARE(frames[0].payload, QByteArray(40, 'n'));
        QCOMPARE(frames[1].command, quint16(0x0816));
        QVERIFY(frames[1].payload.isEmpty());
        QCOMPARE(frames[2].command, quint16(0x0777));
        QCOMPARE(frames[3].payload.size(), 300);
        QCOMPARE(reader.buffered(), 0);
    }

    void frameSizeLimit() {
        QCOMPARE(encodeFrame(0x0815, {}), QByteArray::fromHex("08150000"));
        const QByteArray largest = encodeFrame(0x8B5A, QByteArray(0xFFFF, 'x'));
        QCOMPARE(largest.size(), 0xFFFF + 4);
        QCOMPARE(largest.left(4), QByteArray::fromHex("8b5affff"));
        QVERIFY(encodeFrame(0x8B5A, QByteArray(0x10000, 'x')).isEmpty());
    }

    // The stand-in hashes with its own CityHash64: it must agree with the client's on every
    // length class (0, 1-3, 4-7, 8-16, 17-32, 33-64 and the 64-byte block loop).
    void cityHashAgreesWithTheClients() {
        QRandomGenerator random(20261217);
        QList<int> sizes;
        for (int size = 0; size <= 260; ++size) sizes.append(size);
        sizes << 1000 << 4096 << 4097 << 65537;
        for (int size : sizes) {
            for (int round = 0; round < 4; ++round) {
                QByteArray bytes(size, Qt::Uninitialized);
                for (char& c : bytes) c = char(random.bounded(256));
                const quint64 client = city::CityHash64(bytes.constData(), size_t(bytes.size()));
                if (cityHash64(bytes) != client)
                    QFAIL(qPrintable(QStringLiteral("differs at %1 bytes: %2")
                                         .arg(size)
                                         .arg(QString::fromLatin1(bytes.left(80).toHex()))));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestStandinWire)
#include "tst_standinwire.moc"
