/*
 * Pins down the text, binary, ordering and hash forms of Uuid, which holds two 64-bit words, t and
 * c. Parsing is checked from a table of texts through both the constructor and uuidFromString,
 * which report failure differently. The remaining tests check that the words map to the same text
 * and bytes in both directions, that they compare as unsigned numbers, and that the hash follows a
 * fixed byte order.
 */
#include <QtTest>

#include "core/utils/cityhash.h"
#include "smapi/types/uuid.h"

using Messenger::Uuid;

// Needed for Uuid to serve as a column type in the data tables and to be read back with QFETCH.
Q_DECLARE_METATYPE(Uuid)

class TestUuid : public QObject {
    Q_OBJECT
private slots:
    void invalidTextRoundTrip();
    void parse_data();
    void parse();
    void printsLowerCaseInTextOrder();
    void decodeUuid();
    void ordering_data();
    void ordering();
    void keyHashUsesLittleEndianWords();
};

// The invalid value is not all zeros: the digit 1 at text position 14 becomes the top hex digit of
// t, giving 0x1000000000000000. A default-constructed Uuid equals it.
void TestUuid::invalidTextRoundTrip() {
    const QByteArray text("00000000-0000-1000-0000-000000000000");
    QCOMPARE(text.at(14), '1');
    QCOMPARE(Uuid(text), Uuid::Invalid);
    QCOMPARE(QByteArray(Uuid::Invalid.toString()), text);
    QCOMPARE(Uuid(), Uuid::Invalid);
    QCOMPARE(Uuid::Invalid.t, Q_UINT64_C(0x1000000000000000));
    QCOMPARE(Uuid::Invalid.c, Q_UINT64_C(0));
}

void TestUuid::parse_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<Uuid>("expected");

    // The first three text groups enter t in reverse group order: e3b0c442 is the low 32 bits,
    // 9876 the next 16 and 11d2 the top 16. The last two groups form c as they read, from high to
    // low.
    const Uuid sample(Q_UINT64_C(0x11d29876e3b0c442), Q_UINT64_C(0xfc1c149afbf4c899));
    QTest::newRow("lower") << QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c899") << true << sample;
    QTest::newRow("upper") << QByteArray("E3B0C442-9876-11D2-FC1C-149AFBF4C899") << true << sample;
    // Parsing stops after 16 pairs, so the rest is not looked at, but the total must still be 36
    // characters.
    QTest::newRow("32 digits then 4 other characters")
        << QByteArray("e3b0c442987611d2fc1c149afbf4c899zzzz") << true << sample;
    // One dash may stand before a pair wherever it falls; 32 digits and 4 dashes again make 36.
    QTest::newRow("dashes anywhere between pairs")
        << QByteArray("e3-b0-c442987611d2fc1c-149afbf4c8-99") << true << sample;
    QTest::newRow("35 characters")
        << QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c89") << false << Uuid::Invalid;
    QTest::newRow("37 characters")
        << QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c8990") << false << Uuid::Invalid;
    // The length is right, but the fourth pair would be "4-", which is not a hex number.
    QTest::newRow("dash inside a pair")
        << QByteArray("e3b0c44-29876-11d2-fc1c-149afbf4c899") << false << Uuid::Invalid;
    QTest::newRow("not hexadecimal")
        << QByteArray("g3b0c442-9876-11d2-fc1c-149afbf4c899") << false << Uuid::Invalid;
    // Also 36 characters long, so it is the second dash that makes it fail: only one is skipped
    // before a pair.
    QTest::newRow("two dashes in a row")
        << QByteArray("e3b0c442--987611d2-fc1c-149afbf4c899") << false << Uuid::Invalid;
    // Twelve pairs with a dash before each use up all 36 characters.
    QTest::newRow("runs out of characters")
        << QByteArray("-00-00-00-00-00-00-00-00-00-00-00-00") << false << Uuid::Invalid;
    QTest::newRow("empty") << QByteArray() << false << Uuid::Invalid;
}

void TestUuid::parse() {
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(Uuid, expected);

    QCOMPARE(Uuid(text), expected);

    // Starts from a value that no row expects, so a failed parse can be seen to leave the output
    // untouched. The constructor gives Uuid::Invalid for the same text.
    Uuid out(1, 2);
    QCOMPARE(Uuid::uuidFromString(text.constData(), size_t(text.size()), &out), ok);
    QCOMPARE(out, ok ? expected : Uuid(1, 2));
}

void TestUuid::printsLowerCaseInTextOrder() {
    const Uuid uuid(QByteArray("E3B0C442-9876-11D2-FC1C-149AFBF4C899"));
    QCOMPARE(QByteArray(uuid.toString()), QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c899"));
    QCOMPARE(qstrlen(uuid.toString()), 36u);
}

void TestUuid::decodeUuid() {
    // The 17th byte, 0xAA, lies past the value. The returned pointer must point at it, which shows
    // that exactly 16 bytes were used and lets a caller go on reading from there.
    const unsigned char bytes[17] = {0xe3, 0xb0, 0xc4, 0x42, 0x98, 0x76, 0x11, 0xd2, 0xfc,
                                     0x1c, 0x14, 0x9a, 0xfb, 0xf4, 0xc8, 0x99, 0xAA};
    Uuid out;
    QCOMPARE(Uuid::decodeUuid(bytes, &out), bytes + 16);
    QCOMPARE(out, Uuid(Q_UINT64_C(0x11d29876e3b0c442), Q_UINT64_C(0xfc1c149afbf4c899)));
    QCOMPARE(QByteArray(out.toString()), QByteArray("e3b0c442-9876-11d2-fc1c-149afbf4c899"));
}

void TestUuid::ordering_data() {
    QTest::addColumn<Uuid>("smaller");
    QTest::addColumn<Uuid>("larger");
    QTest::newRow("second word decides on equal first")
        << Uuid(5, 1) << Uuid(5, Q_UINT64_C(0xFFFFFFFFFFFFFFFF));
    // The smaller value has the largest possible c, so comparing c first would give the wrong
    // order.
    QTest::newRow("first word decides") << Uuid(4, Q_UINT64_C(0xFFFFFFFFFFFFFFFF)) << Uuid(5, 0);
    // As a signed number 0x8000000000000000 would be negative and sort before 1.
    QTest::newRow("unsigned words") << Uuid(1, 0) << Uuid(Q_UINT64_C(0x8000000000000000), 0);
}

void TestUuid::ordering() {
    QFETCH(Uuid, smaller);
    QFETCH(Uuid, larger);
    QVERIFY(smaller < larger);
    QVERIFY(larger > smaller);
    QVERIFY(!(larger < smaller));
    QVERIFY(smaller <= larger && smaller != larger);
    // Covers equality, which the pairs from the table do not.
    QVERIFY(larger >= larger);
}

void TestUuid::keyHashUsesLittleEndianWords() {
    // Each word is laid out with its lowest byte first, t before c: 0x0102030405060708 becomes 08
    // 07 ... 01. Spelling the bytes out keeps the expected hash independent of the machine's byte
    // order.
    const Uuid uuid(Q_UINT64_C(0x0102030405060708), Q_UINT64_C(0x1112131415161718));
    const char bytes[16] = {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
                            0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11};
    QCOMPARE(Messenger::keyHash(uuid), city::CityHash32(bytes, sizeof bytes));
    // Swapping t and c must change the hash, so the order of the words counts.
    QVERIFY(Messenger::keyHash(uuid) != Messenger::keyHash(Uuid(uuid.c, uuid.t)));
}

QTEST_GUILESS_MAIN(TestUuid)
#include "tst_uuid.moc"
