/*
 * Pins down the bytes of a command frame: a two-byte command, a two-byte payload length and the
 * payload, with both numbers big-endian. The length must follow from what was really written, not
 * from the size hint given at construction. Whole frames are compared against literal bytes, and
 * further tests cover the size limit and the split into id and payload.
 */
#include <QtTest>

#include "core/network/commandstream.h"

class TestCommandStream : public QObject {
    Q_OBJECT
private slots:
    void lengthIsPatched_data();
    void lengthIsPatched();
    void tooLargePayloadGivesNoFrame();
    void toPairSplitsIdAndPayload();
};

void TestCommandStream::lengthIsPatched_data() {
    QTest::addColumn<quint16>("command");
    QTest::addColumn<quint16>("hint");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("frame");

    QTest::newRow("keep-alive") << quint16(0x0815) << quint16(0) << QByteArray()
                                << QByteArray::fromHex("08150000");
    QTest::newRow("hint 0, ten bytes")
        << quint16(0x0B5A) << quint16(0) << QByteArray::fromHex("00112233445566778899")
        << QByteArray::fromHex("0b5a000a00112233445566778899");
    QTest::newRow("exact hint") << quint16(0x0B4B) << quint16(16) << QByteArray(16, '\x7f')
                                << QByteArray::fromHex("0b4b0010") + QByteArray(16, '\x7f');
    // A hint of 40 with three bytes written must still give the length 0003.
    QTest::newRow("hint too large") << quint16(0x0001) << quint16(40) << QByteArray(3, 'a')
                                    << QByteArray::fromHex("00010003616161");
    // 65535 is the most that the two length bytes can express, ffff.
    QTest::newRow("largest payload") << quint16(0x0A14) << quint16(0) << QByteArray(65535, 'z')
                                     << QByteArray::fromHex("0a14ffff") + QByteArray(65535, 'z');
}

void TestCommandStream::lengthIsPatched() {
    QFETCH(quint16, command);
    QFETCH(quint16, hint);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, frame);

    CommandStream stream(command, hint);
    // writeRawData() adds no length prefix of its own, unlike operator<< for a QByteArray.
    stream.stream().writeRawData(payload.constData(), payload.size());
    QCOMPARE(stream.data(), frame);
    // Taking the frame again gives the same bytes.
    QCOMPARE(stream.data(), frame);
}

void TestCommandStream::tooLargePayloadGivesNoFrame() {
    // 65536 bytes would wrap to a length of 0 and the peer would read the payload as frames.
    CommandStream stream(0x084A, 0);
    stream.stream().writeRawData(QByteArray(65536, 'x').constData(), 65536);
    QVERIFY(stream.data().isEmpty());
    // The size is still reported in full, which tells this case from an empty payload.
    QCOMPARE(stream.payloadSize(), 65536);
}

void TestCommandStream::toPairSplitsIdAndPayload() {
    CommandStream stream(0x0B5A, 0);
    stream << quint64(0x8000000000000003ULL);
    const QPair<unsigned short, QByteArray> pair = stream.toPair();
    QCOMPARE(pair.first, (unsigned short)0x0B5A);
    QCOMPARE(pair.second, QByteArray::fromHex("8000000000000003"));

    // Fields go out in the version 16 stream form, big-endian.
    CommandStream fields(0x0868, 0);
    fields << QByteArray("ab") << qint8(-1) << QString(QStringLiteral("é"));
    // "ab" gives 00000002 6162, -1 gives ff, and the string gives its length in bytes, 00000002,
    // then the UTF-16 unit 00e9.
    QCOMPARE(fields.toPair().second, QByteArray::fromHex("000000026162ff0000000200e9"));
}

QTEST_GUILESS_MAIN(TestCommandStream)
#include "tst_commandstream.moc"
