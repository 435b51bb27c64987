/*
 * Checks the base32 conversion, the time-based one-time codes computed from base32 keys, the
 * creation of new keys and the otpauth link for authenticator apps. Codes are compared with the
 * published RFC 6238 values for fixed times, so those results do not depend on the clock. The
 * encode() and decode() helpers wrap the buffer-based functions and turn a negative result into
 * "<error>", which lets the tables hold plain byte arrays.
 */
#include <QtTest>

#include "core/utils/otputils.h"

namespace {

// The buffer is filled with 0x7f so that bytes the encoder never wrote stand out, and the result
// is cut to the returned length, which does not include a terminating zero.
QByteArray encode(const QByteArray& data, int capacity = 64) {
    QByteArray out(capacity, char(0x7f));
    const int n =
        base32_encode(reinterpret_cast<const unsigned char*>(data.constData()), data.size(),
                      reinterpret_cast<unsigned char*>(out.data()), capacity);
    return n < 0 ? QByteArray("<error>") : out.left(n);
}

// Decoded bytes, or "<error>"; "<error>" never decodes from valid text.
QByteArray decode(const QByteArray& text, int capacity = 64) {
    QByteArray out(capacity, char(0x7f));
    const int n = base32_decode(reinterpret_cast<const unsigned char*>(text.constData()),
                                reinterpret_cast<unsigned char*>(out.data()), capacity);
    return n < 0 ? QByteArray("<error>") : out.left(n);
}

// RFC 6238's SHA-1 seed "12345678901234567890" in base32.
const QByteArray kRfcKey = QByteArrayLiteral("GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ");

}  // namespace

class TestOtpUtils : public QObject {
    Q_OBJECT
private slots:
    void encodes_data();
    void encodes();
    void encodeTerminatesOnlyWhenThereIsRoom();
    void encodeRefusesBadLengths();
    void decodes_data();
    void decodes();
    void decodeStopsAtCapacity();
    void roundTripsEveryLength();
    void rfc6238Vectors_data();
    void rfc6238Vectors();
    void slotOffsetsMoveByThirtySeconds();
    void badKeys_data();
    void badKeys();
    void newKeysAreRandomBase32();
    void provisioningLink_data();
    void provisioningLink();
};

void TestOtpUtils::encodes_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("expected");
    // Three bytes are 24 bits, which makes five characters of 5 bits with the last one filled up
    // by a zero bit. No "=" padding is added.
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("MFRGG");
    // 16 bytes are 128 bits; 128 / 5 = 25.6, rounded up to 26 characters. Zero bits encode as "A".
    QTest::newRow("16 zero bytes") << QByteArray(16, '\0') << QByteArray(26, 'A');
    QTest::newRow("f") << QByteArray("f") << QByteArray("MY");
    QTest::newRow("foobar") << QByteArray("foobar") << QByteArray("MZXW6YTBOI");
    QTest::newRow("rfc seed") << QByteArray("12345678901234567890") << kRfcKey;
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestOtpUtils::encodes() {
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, expected);
    QCOMPARE(encode(data), expected);
}

void TestOtpUtils::encodeTerminatesOnlyWhenThereIsRoom() {
    unsigned char out[6];
    memset(out, 0x7f, sizeof(out));
    // Five characters and the closing zero just fit into six bytes. With a capacity of five, the
    // call after it returns the same length but leaves the sixth byte untouched, so callers must
    // go by the returned length.
    QCOMPARE(base32_encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, 6), 5);
    QCOMPARE(int(out[5]), 0);
    memset(out, 0x7f, sizeof(out));
    QCOMPARE(base32_encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, 5), 5);
    QCOMPARE(int(out[5]), 0x7f);
    // Cut at the capacity.
    QCOMPARE(base32_encode(reinterpret_cast<const unsigned char*>("abc"), 3, out, 3), 3);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(out), 3), QByteArray("MFR"));
}

void TestOtpUtils::encodeRefusesBadLengths() {
    unsigned char out[4];
    QCOMPARE(base32_encode(reinterpret_cast<const unsigned char*>("a"), -1, out, 4), -1);
    // A length just over 2^28 is refused with -1, not cut at the capacity as an acceptable but too
    // long input is.
    QCOMPARE(base32_encode(reinterpret_cast<const unsigned char*>("a"), (1 << 28) + 1, out, 4), -1);
}

void TestOtpUtils::decodes_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("upper") << QByteArray("MFRGG") << QByteArray("abc");
    QTest::newRow("lower") << QByteArray("mfrgg") << QByteArray("abc");
    QTest::newRow("hyphen and blank") << QByteArray("MF-RG G") << QByteArray("abc");
    QTest::newRow("tabs and line ends") << QByteArray("MF\tRG\r\nG") << QByteArray("abc");
    // Trailing "=" signs count as invalid characters, in contrast to blanks, hyphens, tabs and
    // line ends, which are skipped.
    QTest::newRow("padding") << QByteArray("MFRGG===") << QByteArray("<error>");
    QTest::newRow("other character") << QByteArray("MFR!GG") << QByteArray("<error>");
    // Digits that are easily mistaken for letters are read as those letters. The expected bytes
    // come from decode() itself, so this row shows that both spellings agree and not what they
    // decode to.
    QTest::newRow("0 1 8 as O L B") << QByteArray("01800000") << decode("OLBOOOOO");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestOtpUtils::decodes() {
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(decode(text), expected);
}

void TestOtpUtils::decodeStopsAtCapacity() {
    // An invalid character after the capacity is reached is never read.
    QCOMPARE(decode("MFRGG!!!", 2), QByteArray("ab"));
    unsigned char out[4] = {9, 9, 9, 9};
    // The three decoded bytes leave room in the buffer, so a zero follows them; it is not counted
    // in the result.
    QCOMPARE(base32_decode(reinterpret_cast<const unsigned char*>("MFRGG"), out, 4), 3);
    QCOMPARE(int(out[3]), 0);
}

void TestOtpUtils::roundTripsEveryLength() {
    // Lengths 1 to 40 meet each remainder modulo 5 eight times, and with it each way the last
    // character group can end. The longest case needs 64 characters and fits the capacity of 80.
    for (int length = 1; length <= 40; ++length) {
        QByteArray data(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            // Gives each length its own byte pattern; for length 3 the bytes are 33, 106 and 179,
            // so values above 127 are covered as well.
            data[i] = char(i * 73 + length * 11);
        }
        QCOMPARE(decode(encode(data, 80), 64), data);
    }
}

void TestOtpUtils::rfc6238Vectors_data() {
    QTest::addColumn<qint64>("time");
    QTest::addColumn<int>("expected");
    // The SHA-1 rows of RFC 6238's table, last six digits.
    QTest::newRow("59") << qint64(59) << 287082;
    // The code is returned as a number, so leading zeros vanish: 081804 becomes 81804. Whoever
    // shows it to a user has to pad it to six digits.
    QTest::newRow("1111111109") << qint64(1111111109) << 81804;
    QTest::newRow("1111111111") << qint64(1111111111) << 50471;
    QTest::newRow("1234567890") << qint64(1234567890) << 5924;
    QTest::newRow("2000000000") << qint64(2000000000) << 279037;
    // This time does not fit into 32 bits and shows that it is carried in 64 bits all the way.
    QTest::newRow("20000000000") << qint64(20000000000LL) << 353130;
}

void TestOtpUtils::rfc6238Vectors() {
    QFETCH(qint64, time);
    QFETCH(int, expected);
    QCOMPARE(getValidationCodeForKeyAtTime(kRfcKey, time, 0), expected);
}

void TestOtpUtils::slotOffsetsMoveByThirtySeconds() {
    // Second 89 lies in slot 2 and second 29 in slot 0. With offsets of -1 and 1 both lead to slot
    // 1, the one that holds second 59 of the table above.
    QCOMPARE(getValidationCodeForKeyAtTime(kRfcKey, 89, -1), 287082);
    QCOMPARE(getValidationCodeForKeyAtTime(kRfcKey, 29, 1), 287082);
    // This call uses the current time, so only the range of the code can be checked.
    const int now = getValidationCodeForKeyAndTimeslot(kRfcKey, 0);
    QVERIFY(now >= 0 && now < 1000000);
}

void TestOtpUtils::badKeys_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty") << QByteArray();
    // Each character is valid here; the key is refused for its length alone.
    QTest::newRow("161 characters") << QByteArray(161, 'A');
    QTest::newRow("not base32") << QByteArray("GEZDGNBV!Y3TQOJQ");
    // Separators are skipped when decoding, so this key has characters but yields no bytes and is
    // refused like an empty one.
    QTest::newRow("only separators") << QByteArray("----");
}

void TestOtpUtils::badKeys() {
    QFETCH(QByteArray, key);
    // Valid codes start at 0, so -1 cannot be confused with one of them.
    QCOMPARE(getValidationCodeForKeyAtTime(key, 59, 0), -1);
}

void TestOtpUtils::newKeysAreRandomBase32() {
    const QByteArray first = getNewBase32EncodedKey();
    const QByteArray second = getNewBase32EncodedKey();
    QCOMPARE(first.size(), 26);
    // Two keys of 16 random bytes are practically never equal, so a match points to a generator
    // that repeats itself.
    QVERIFY(first != second);
    QCOMPARE(decode(first).size(), 16);
    for (char c : first) {
        // The base32 alphabet consists of A to Z and 2 to 7.
        QVERIFY((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'));
    }
}

void TestOtpUtils::provisioningLink_data() {
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("login and issuer")
        << QByteArray("ann") << QByteArray("Nuvaro")
        << QByteArray("otpauth://totp/ann?secret=MFRGG&issuer=Nuvaro");
    // Without a host the issuer item is left out completely, not written with an empty value.
    QTest::newRow("no issuer") << QByteArray("ann") << QByteArray()
                               << QByteArray("otpauth://totp/ann?secret=MFRGG");
    QTest::newRow("e-mail") << QByteArray("ann@example.org") << QByteArray("Nuvaro")
                            << QByteArray(
                                   "otpauth://totp/ann@example.org?secret=MFRGG&issuer=Nuvaro");
    // A phone number's "+" and anything that would start a new query item are encoded.
    QTest::newRow("phone") << QByteArray("+15551234567") << QByteArray("Nu&varo")
                           << QByteArray(
                                  "otpauth://totp/%2B15551234567?secret=MFRGG&issuer=Nu%26varo");
    // The "?" and "=" in the name are escaped, so a user name cannot slip a second secret into the
    // query.
    QTest::newRow("name with blank and ?")
        << QByteArray("a b?secret=X") << QByteArray("N")
        << QByteArray("otpauth://totp/a%20b%3Fsecret%3DX?secret=MFRGG&issuer=N");
    // Each of the four letters takes two bytes in UTF-8, which gives eight escapes.
    QTest::newRow("utf-8") << QStringLiteral("анна").toUtf8() << QByteArray("N")
                           << QByteArray(
                                  "otpauth://totp/%D0%B0%D0%BD%D0%BD%D0%B0?secret=MFRGG&issuer=N");
}

void TestOtpUtils::provisioningLink() {
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, host);
    QFETCH(QByteArray, expected);
    QCOMPARE(generateUrlFromEncodedKeyUserAndHost("MFRGG", user, host), expected);
}

QTEST_APPLESS_MAIN(TestOtpUtils)
#include "tst_otputils.moc"
