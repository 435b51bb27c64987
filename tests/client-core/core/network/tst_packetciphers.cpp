/*
 * Checks the voice and signal packet ciphers against one-shot OpenSSL runs and published test
 * vectors. Voice packets stand alone: each starts from the IV mixed with its packet number, so it
 * can be decrypted without the others. Signal packets continue one CBC chain that begins at setup,
 * so both ends must handle them in the same order. Signal payloads are filled up with zeros to
 * whole blocks and the decryptor gives those zeros back, which is why the expected values pass
 * through zeroPadded.
 */
#include <QtTest>

#include "ciphertestsupport.h"
#include "core/network/directconnectionsignaldecryptor.h"
#include "core/network/directconnectionsignalencryptor.h"
#include "core/network/directconnectionvoicedecryptor.h"
#include "core/network/directconnectionvoiceencryptor.h"

namespace {

using ciphertest::oneShot;
using ciphertest::randomBytes;

// 17 bytes get 15 zeros and become 32. For 16 or 0 bytes the inner term is 16 and the outer modulo
// turns it into 0, so nothing is added.
QByteArray zeroPadded(const QByteArray& payload) {
    return payload + QByteArray((16 - payload.size() % 16) % 16, '\0');
}

// The IV of one voice packet: bytes 0 to 3 XORed with its number, little-endian.
QByteArray packetIv(QByteArray iv, uint number) {
    // Number 0x7fff changes byte 0 by ff and byte 1 by 7f; number 0 leaves the IV as it is.
    for (int i = 0; i < 4; ++i) {
        iv[i] = char(iv[i] ^ char(number >> (8 * i)));
    }
    return iv;
}

}  // namespace

class TestPacketCiphers : public QObject {
    Q_OBJECT
private slots:
    void voiceIsOfbFromThePacketIv_data();
    void voiceIsOfbFromThePacketIv();
    void voiceKnownAnswer();
    void signalPacketsContinueOneChain();
    void signalKnownAnswer();
    void setupRefusesWrongSizes_data();
    void setupRefusesWrongSizes();
    void cipherByName();
};

void TestPacketCiphers::voiceIsOfbFromThePacketIv_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<uint>("number");
    // The lengths lie on both sides of the 16 byte block, and 0xffffffff reaches all four bytes
    // that the number can change.
    for (const int length : {1, 15, 16, 17, 100, 256}) {
        for (const uint number : {0u, 1u, 0x7fffu, 0xffffffffu}) {
            QTest::addRow("%d bytes, number %x", length, number) << length << number;
        }
    }
}

void TestPacketCiphers::voiceIsOfbFromThePacketIv() {
    QFETCH(int, length);
    QFETCH(uint, number);
    const QByteArray key = randomBytes(32);
    const QByteArray iv = randomBytes(16);
    const QByteArray packet = randomBytes(length);

    DirectConnectionVoiceEncryptor encryptor;
    DirectConnectionVoiceDecryptor decryptor;
    QVERIFY(encryptor.setup(key, iv));
    QVERIFY(decryptor.setup(key, iv));
    const QByteArray sealed = encryptor.encryptPacket(packet, number);
    // OFB works as a stream, so the packet keeps its length and needs no padding.
    QCOMPARE(sealed, oneShot(EVP_aes_256_ofb(), true, key, packetIv(iv, number), packet));
    // Compares with the bare IV, so this case doesn't depend on packetIv being right.
    if (number == 0) {
        QCOMPARE(sealed, oneShot(EVP_aes_256_ofb(), true, key, iv, packet));
    }
    QCOMPARE(decryptor.decryptPacket(sealed, number), packet);
    // Packets are independent: the same packet again gives the same bytes.
    QCOMPARE(encryptor.encryptPacket(packet, number), sealed);

    // Flips one bit in byte 2 of the number, so the difference shows only if more than its low 16
    // bits enter the IV.
    const QByteArray wrong = decryptor.decryptPacket(sealed, number ^ 0x10000u);
    QCOMPARE(wrong.size(), packet.size());
    // A short packet can come out equal by chance; a whole block of key stream cannot.
    const QByteArray block(16, '\0');
    // Decrypting zeros in OFB gives the key stream itself, so this compares the streams of the two
    // numbers.
    QVERIFY(decryptor.decryptPacket(block, number ^ 0x10000u) != decryptor.decryptPacket(block, number));
}

void TestPacketCiphers::voiceKnownAnswer() {
    // AES-256 OFB, the first two blocks of the example in NIST SP 800-38A (F.4.5).
    const QByteArray key =
        QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain =
        QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
    DirectConnectionVoiceEncryptor encryptor;
    QVERIFY(encryptor.setup(key, iv));
    // Packet number 0 keeps the IV unchanged, which is what lets a published vector apply to a
    // voice packet.
    QCOMPARE(encryptor.encryptPacket(plain, 0).toHex(),
             QByteArray("dc7e84bfda79164b7ecd8486985d38604febdc6740d20b3ac88f6ad82a4fb08d"));
    QCOMPARE(encryptor.encryptPacket(QByteArray(), 0), QByteArray());
}

void TestPacketCiphers::signalPacketsContinueOneChain() {
    const QByteArray key = randomBytes(32);
    const QByteArray iv = randomBytes(16);
    DirectConnectionSignalEncryptor encryptor;
    DirectConnectionSignalDecryptor decryptor;
    QVERIFY(encryptor.setup(key, iv));
    QVERIFY(decryptor.setup(key, iv));

    // An empty packet between the others must leave the chain untouched.
    const QList<int> sizes{17, 16, 0, 1, 100, 0, 32};
    QByteArray sealedStream;
    QByteArray plainStream;
    QList<QByteArray> sealed;
    QList<QByteArray> payloads;
    // Padded, the seven payloads take 32, 16, 0, 16, 112, 0 and 32 bytes, 208 in all.
    for (const int size : sizes) {
        const QByteArray payload = randomBytes(size);
        const QByteArray packet = encryptor.encryptPacket(payload);
        QCOMPARE(packet.size(), zeroPadded(payload).size());
        payloads << payload;
        sealed << packet;
        sealedStream += packet;
        plainStream += zeroPadded(payload);
    }
    QCOMPARE(sealed[0].size(), 32);
    QCOMPARE(sealed[1].size(), 16);
    QCOMPARE(sealed[2], QByteArray());
    // The joined packets equal a single CBC run only if each packet starts from the last cipher
    // block of the one before.
    QCOMPARE(sealedStream, oneShot(EVP_aes_256_cbc(), true, key, iv, plainStream));

    // Set up once, the decryptor stays in step packet after packet.
    for (int i = 0; i < sealed.size(); ++i) {
        QCOMPARE(decryptor.decryptPacket(sealed[i]), zeroPadded(payloads[i]));
    }

    // Out of order, the chain no longer matches.
    DirectConnectionSignalDecryptor late;
    QVERIFY(late.setup(key, iv));
    // This packet needs the last block of sealed[0] as its IV, but a fresh decryptor still has the
    // IV from setup.
    QVERIFY(late.decryptPacket(sealed[1]) != zeroPadded(payloads[1]));
}

void TestPacketCiphers::signalKnownAnswer() {
    // AES-256 CBC, the example of NIST SP 800-38A (F.2.5).
    const QByteArray key =
        QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    const QByteArray expected = QByteArray::fromHex(
        "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
        "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b");
    DirectConnectionSignalEncryptor encryptor;
    QVERIFY(encryptor.setup(key, iv));
    QCOMPARE(encryptor.encryptPacket(plain).toHex(), expected.toHex());
    DirectConnectionSignalDecryptor decryptor;
    QVERIFY(decryptor.setup(key, iv));
    QCOMPARE(decryptor.decryptPacket(expected.left(32)), plain.left(32));
    // Not whole blocks: refused, and the chain goes on where it was.
    QCOMPARE(decryptor.decryptPacket(expected.mid(32, 15)), QByteArray());
    // Includes the 15 bytes refused above; had they moved the chain, this would not decrypt.
    QCOMPARE(decryptor.decryptPacket(expected.mid(32)), plain.mid(32));
}

void TestPacketCiphers::setupRefusesWrongSizes_data() {
    QTest::addColumn<int>("keySize");
    QTest::addColumn<int>("ivSize");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("exact") << 32 << 16 << true;
    // An IV may be longer than a block, while the key must fit exactly: 31 and 33 bytes are both
    // refused.
    QTest::newRow("longer IV") << 32 << 48 << true;
    QTest::newRow("short key") << 31 << 16 << false;
    QTest::newRow("long key") << 33 << 16 << false;
    QTest::newRow("short IV") << 32 << 15 << false;
    QTest::newRow("nothing") << 0 << 0 << false;
}

void TestPacketCiphers::setupRefusesWrongSizes() {
    QFETCH(int, keySize);
    QFETCH(int, ivSize);
    QFETCH(bool, accepted);
    const QByteArray key = randomBytes(keySize);
    const QByteArray iv = randomBytes(ivSize);
    const QByteArray payload = randomBytes(20);

    DirectConnectionSignalEncryptor signalEncryptor;
    DirectConnectionSignalDecryptor signalDecryptor;
    DirectConnectionVoiceEncryptor voiceEncryptor;
    DirectConnectionVoiceDecryptor voiceDecryptor;
    QCOMPARE(signalEncryptor.setup(key, iv), accepted);
    QCOMPARE(signalDecryptor.setup(key, iv), accepted);
    QCOMPARE(voiceEncryptor.setup(key, iv), accepted);
    QCOMPARE(voiceDecryptor.setup(key, iv), accepted);
    // A refused cipher gives nothing; an accepted one works from the IV's first block.
    QCOMPARE(signalEncryptor.encryptPacket(payload).isEmpty(), !accepted);
    QCOMPARE(voiceEncryptor.encryptPacket(payload, 3).isEmpty(), !accepted);
    if (accepted) {
        // In the row with 48 bytes only the first 16 of the IV may count; in the exact row
        // left(16) is the whole IV.
        QCOMPARE(voiceEncryptor.encryptPacket(payload, 0),
                 oneShot(EVP_aes_256_ofb(), true, key, iv.left(16), payload));
    }
}

void TestPacketCiphers::cipherByName() {
    const QByteArray key = randomBytes(32);
    const QByteArray iv = randomBytes(16);
    // Two whole blocks, so the signal results below contain no padding.
    const QByteArray payload = randomBytes(32);

    DirectConnectionSignalEncryptor named;
    // The name gives no mode, and the signal cipher must still work as CBC.
    QVERIFY(named.setCipherType(QByteArray("aes-256")));
    QCOMPARE(named.getBlockSize(), 16);
    QVERIFY(named.setup(key, iv));
    QCOMPARE(named.encryptPacket(payload), oneShot(EVP_aes_256_cbc(), true, key, iv, payload));

    DirectConnectionVoiceDecryptor voice;
    // The name says ECB, yet the result must be OFB: the voice cipher takes the key size from the
    // name and keeps its own mode.
    QVERIFY(voice.setCipherType(QByteArray("AES-256-ECB")));
    QVERIFY(voice.setup(key, iv));
    QCOMPARE(voice.decryptPacket(payload, 0), oneShot(EVP_aes_256_ofb(), true, key, iv, payload));

    // The key follows the chosen cipher.
    DirectConnectionSignalEncryptor shorter;
    QVERIFY(shorter.setCipherType(QByteArray("aes-128-cbc")));
    // With a 128-bit cipher the 32 byte key is refused. The refusal doesn't stick, as setup with
    // 16 bytes then succeeds on the same object.
    QVERIFY(!shorter.setup(key, iv));
    QVERIFY(shorter.setup(key.left(16), iv));
    QCOMPARE(shorter.encryptPacket(payload),
             oneShot(EVP_aes_128_cbc(), true, key.left(16), iv, payload));

    DirectConnectionSignalDecryptor unknown;
    QVERIFY(!unknown.setCipherType(QByteArray("no-such-cipher")));
    QCOMPARE(unknown.getBlockSize(), 0);
    // With no cipher chosen, reset must cope and decryption must return nothing.
    unknown.reset();
    QCOMPARE(unknown.decryptPacket(payload), QByteArray());
}

QTEST_GUILESS_MAIN(TestPacketCiphers)
#include "tst_packetciphers.moc"
