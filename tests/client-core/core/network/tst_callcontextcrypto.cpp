/*
 * Checks that a cipher object built from one key and two IVs runs AES-256-CBC as two separate
 * chains, one for sending and one for receiving, each carried on from call to call. Expected bytes
 * come from a one-shot CBC pass over the whole concatenated plaintext, so a chain that restarted
 * or moved at the wrong moment shows up as a mismatch. Key material is drawn afresh before each
 * test, and the tests build their own objects from it, so no chain state passes between them.
 */
#include <QtTest>

#include "../coretesthelpers.h"
#include "ciphertestsupport.h"
#include "core/network/callcontextcrypto.h"

namespace {

using ciphertest::randomBytes;

// One AES-256-CBC pass without padding.
QByteArray cbc(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in) {
    // Each call starts from the given IV. To get the bytes of a continued chain, pass the whole
    // stream at once, in a multiple of 16 bytes.
    return ciphertest::oneShot(EVP_aes_256_cbc(), encrypt, key, iv, in);
}

// A frame as the writers of the channel hand it over: type, a zero length, the payload.
QByteArray frame(qint16 type, const QByteArray& payload) {
    // Type 0x4011 gives the header 40 11 00 00, high byte first. The length stays zero here
    // because encryptFrame() fills it in.
    QByteArray bytes;
    bytes.append(char(quint16(type) >> 8)).append(char(type & 0xff)).append(2, '\0');
    return bytes + payload;
}

// Needs at least four bytes. The quint8 casts keep a byte of 0x80 or more from being
// sign-extended: 01 2C reads as 300.
quint16 lengthField(const QByteArray& plain) {
    return quint16((quint8(plain[2]) << 8) | quint8(plain[3]));
}

}  // namespace

class TestCallContextCrypto : public QObject {
    Q_OBJECT
private slots:
    void init();

    void framesContinueOneChain_data();
    void framesContinueOneChain();
    void peerDecipheringFollowsTheChain();
    void misalignedInputFailsAndLeavesTheChain();
    void emptyInput();
    void newObjectStartsAgainFromTheIvs();
    void refusesWrongKeyOrIvSizes_data();
    void refusesWrongKeyOrIvSizes();

private:
    // The key serves both directions; sendIv_ starts the chain of encrypt() and receiveIv_ that of
    // decrypt().
    QByteArray key_;
    QByteArray sendIv_;
    QByteArray receiveIv_;
};

// Qt Test runs this before each test function and again before each data row.
void TestCallContextCrypto::init() {
    key_ = randomBytes(32);
    sendIv_ = randomBytes(16);
    receiveIv_ = randomBytes(16);
}

// A frame takes four header bytes plus the payload, rounded up to 16. A payload of 13 makes 17
// bytes and so 32, while 12 makes exactly 16 and gets no extra block.
void TestCallContextCrypto::framesContinueOneChain_data() {
    QTest::addColumn<QList<int>>("payloadSizes");
    QTest::addColumn<QList<int>>("frameSizes");
    QTest::newRow("empty payload") << QList<int>{0} << QList<int>{16};
    // Plaintexts of 16, 17 and 32 bytes.
    QTest::newRow("16, 17 and 32 bytes") << QList<int>{12, 13, 28} << QList<int>{16, 32, 32};
    // 100 + 4 = 104 is padded to 112; 300 + 4 = 304 is already 19 blocks.
    QTest::newRow("mixed") << QList<int>{0, 100, 1, 12, 300} << QList<int>{16, 112, 16, 16, 304};
}

void TestCallContextCrypto::framesContinueOneChain() {
    QFETCH(QList<int>, payloadSizes);
    QFETCH(QList<int>, frameSizes);
    auto crypto = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QVERIFY(crypto);

    // Both sides are gathered over all frames, since the chain can only be checked on the stream
    // as a whole.
    QByteArray sent;
    QByteArray plain;
    for (int i = 0; i < payloadSizes.size(); ++i) {
        QByteArray bytes = frame(0x4011, randomBytes(payloadSizes[i]));
        // encryptFrame() pads its first argument and sets the length in place, so the original is
        // kept for comparison.
        const QByteArray written = bytes;
        QByteArray out;
        QVERIFY(crypto->encryptFrame(bytes, out));
        QCOMPARE(out.size(), frameSizes[i]);
        QCOMPARE(bytes.size(), frameSizes[i]);
        // Zero padding after what was written; the length counts payload and padding.
        QCOMPARE(bytes.left(2), written.left(2));
        QCOMPARE(bytes.mid(4, written.size() - 4), written.mid(4));
        QCOMPARE(bytes.mid(written.size()), QByteArray(bytes.size() - written.size(), '\0'));
        QCOMPARE(lengthField(bytes), quint16(frameSizes[i] - 4));
        sent += out;
        plain += bytes;
    }
    // Holds only if the first block of each frame is chained to the last ciphertext block of the
    // frame before.
    QCOMPARE(sent, cbc(true, key_, sendIv_, plain));
}

void TestCallContextCrypto::peerDecipheringFollowsTheChain() {
    // The relay's side of the channel: its sending IV is this side's receiving IV.
    auto crypto = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QVERIFY(crypto);
    const QByteArray first = randomBytes(32);
    const QByteArray second = randomBytes(48);
    const QByteArray stream = cbc(true, key_, receiveIv_, first + second);

    // Two frames in one read, then again one after the other on a fresh channel.
    QByteArray together;
    QVERIFY(crypto->decrypt(stream, together));
    QCOMPARE(together, first + second);

    // A new object is needed because the first one's receiving chain has already moved past this
    // stream.
    auto again = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QByteArray a;
    QByteArray b;
    // The cut at 32 falls on a block boundary, as decrypt() takes whole blocks only.
    QVERIFY(again->decrypt(stream.left(32), a));
    QVERIFY(again->decrypt(stream.mid(32), b));
    QCOMPARE(a + b, first + second);
}

void TestCallContextCrypto::misalignedInputFailsAndLeavesTheChain() {
    auto crypto = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QVERIFY(crypto);
    const QByteArray plain = randomBytes(32);
    const QByteArray stream = cbc(true, key_, receiveIv_, plain);

    coretest::LogCapture log;
    // The marker text shows that a failed call leaves its output alone instead of clearing it.
    QByteArray out("untouched");
    // One byte short of a block here, one byte over a block below.
    QVERIFY(!crypto->decrypt(stream.left(15), out));
    QCOMPARE(out, QByteArray("untouched"));
    QVERIFY(!crypto->encrypt(randomBytes(17), out));
    QCOMPARE(out, QByteArray("untouched"));
    const QString lines = log.all();
    QVERIFY2(lines.contains(QStringLiteral("decrypt Input data block alignment mismatch!")),
             qPrintable(lines));
    QVERIFY2(lines.contains(QStringLiteral("encrypt Input data block alignment mismatch!")),
             qPrintable(lines));

    // Both chains are where they were.
    QVERIFY(crypto->decrypt(stream, out));
    QCOMPARE(out, plain);
    QVERIFY(crypto->encrypt(plain, out));
    QCOMPARE(out, cbc(true, key_, sendIv_, plain));
}

void TestCallContextCrypto::emptyInput() {
    auto crypto = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QVERIFY(crypto);
    QByteArray out("untouched");
    // Empty input counts as success, yet the output is not touched.
    QVERIFY(crypto->encrypt(QByteArray(), out));
    QVERIFY(crypto->decrypt(QByteArray(), out));
    QCOMPARE(out, QByteArray("untouched"));
    // Nothing moved: the first block still starts from the IV.
    const QByteArray plain = randomBytes(16);
    QVERIFY(crypto->encrypt(plain, out));
    QCOMPARE(out, cbc(true, key_, sendIv_, plain));
}

void TestCallContextCrypto::newObjectStartsAgainFromTheIvs() {
    const QByteArray plain = randomBytes(16);
    auto first = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QByteArray once;
    QByteArray twice;
    QVERIFY(first->encrypt(plain, once));
    QVERIFY(first->encrypt(plain, twice));
    // The second pass is chained to the first ciphertext block, not to the IV, so equal plaintext
    // gives different bytes.
    QVERIFY(once != twice);
    QByteArray deciphered;
    // Only moves the receiving chain as well. The result is not compared, because these bytes were
    // enciphered from the sending IV.
    QVERIFY(first->decrypt(once, deciphered));

    auto replacement = CallContextCrypto::newCrypto(key_, sendIv_, receiveIv_);
    QByteArray restarted;
    QVERIFY(replacement->encrypt(plain, restarted));
    // Equal to the first block of the old object, so the replacement took over none of its chain
    // state.
    QCOMPARE(restarted, once);
    const QByteArray fromRelay = cbc(true, key_, receiveIv_, plain);
    QVERIFY(replacement->decrypt(fromRelay, deciphered));
    QCOMPARE(deciphered, plain);
}

void TestCallContextCrypto::refusesWrongKeyOrIvSizes_data() {
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("sendIvSize");
    QTest::addColumn<int>("receiveIvSize");
    QTest::addColumn<bool>("made");
    // The key must be exactly 32 bytes, while an IV needs at least 16 and may be longer.
    QTest::newRow("exact") << 32 << 16 << 16 << true;
    QTest::newRow("longer IVs, first 16 bytes used") << 32 << 17 << 40 << true;
    QTest::newRow("short key") << 31 << 16 << 16 << false;
    QTest::newRow("long key") << 33 << 16 << 16 << false;
    QTest::newRow("no key") << 0 << 16 << 16 << false;
    QTest::newRow("short sending IV") << 32 << 15 << 16 << false;
    QTest::newRow("short receiving IV") << 32 << 16 << 15 << false;
    QTest::newRow("no IVs") << 32 << 0 << 0 << false;
}

void TestCallContextCrypto::refusesWrongKeyOrIvSizes() {
    QFETCH(int, keySize);
    QFETCH(int, sendIvSize);
    QFETCH(int, receiveIvSize);
    QFETCH(bool, made);
    // Each IV starts with the 16 known bytes and has 64 more to cut from, enough for the longest
    // row, 40.
    const QByteArray sendIv = sendIv_ + randomBytes(64);
    const QByteArray receiveIv = receiveIv_ + randomBytes(64);
    // Size 33 keeps the valid key and adds one byte, so the refusal can only be due to the length.
    const QByteArray key = keySize <= 32 ? key_.left(keySize) : key_ + randomBytes(keySize - 32);
    auto crypto =
        CallContextCrypto::newCrypto(key, sendIv.left(sendIvSize), receiveIv.left(receiveIvSize));
    QCOMPARE(bool(crypto), made);
    if (made) {
        const QByteArray plain = randomBytes(32);
        QByteArray out;
        QVERIFY(crypto->encrypt(plain, out));
        // The expected bytes use the 16-byte IV, which proves that the surplus bytes of a longer
        // one have no effect.
        QCOMPARE(out, cbc(true, key_, sendIv_, plain));
        QVERIFY(crypto->decrypt(cbc(true, key_, receiveIv_, plain), out));
        QCOMPARE(out, plain);
    }
}

QTEST_GUILESS_MAIN(TestCallContextCrypto)
#include "tst_callcontextcrypto.moc"
