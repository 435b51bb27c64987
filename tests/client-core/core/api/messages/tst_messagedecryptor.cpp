#include <QRegularExpression>
#include <QtTest>

#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/utils/ecdh_encrypt.h"
#include "core/utils/opensslhandles.h"
#include "messagetestsupport.h"

using CoreApi::ApiV2::MessageDecryptor;
using CoreApi::ApiV2::MessageEncryptor;
using messagetest::Device;
using messagetest::makeDevice;
namespace ossl = nuvaro::ossl;

namespace {

// AES-256-GCM with a 16-byte IV, computed with an independent implementation.
const QByteArray kKey =
    QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
const QByteArray kIv = QByteArray::fromHex("404142434445464748494a4b4c4d4e4f");
const QByteArray kAad = QByteArray::fromHex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
const QByteArray kPlaintext = QByteArrayLiteral("One block of a message, forty bytes long");
const QByteArray kCiphertext = QByteArray::fromHex(
    "7aec73fbfe333868f22b0c93be0dc6cf1f3964b7383b14ddc636abde887367af8c334dc8dfe8ff65");
const QByteArray kTag = QByteArray::fromHex("b775d1eef84b611cf02eed827cb4dcf2");

QByteArray flipped(QByteArray data, int index) {
    data[index] = char(data.at(index) ^ 0x01);
    return data;
}

void prepare(MessageDecryptor& decryptor, const QByteArray& key, const QByteArray& iv,
             const QByteArray& aad) {
    decryptor.key = key;
    decryptor.iv = iv;
    decryptor.aad = aad;
}

// The secret wrapped for the device's certificate under a new ephemeral key, as one public
// header entry carries it.
struct Wrapped {
    QByteArray ephemeralPoint;
    QByteArray der;
};

Wrapped wrapFor(const Device& device, QByteArray secret) {
    Wrapped out;
    ossl::Pkey ephemeral(EVP_PKEY_new());
    unsigned char* point = nullptr;
    int pointLength = 0;
    if (NVR_ECDH_make_ephimeral_key(device.certificate.get(), ephemeral.get(), &point,
                                    &pointLength) != NVR_ECDH_OK) {
        return out;
    }
    ossl::Bytes pointOwner(point);
    unsigned char* der = nullptr;
    int derLength = 0;
    if (NVR_ECDH_encrypt_internal(device.certificate.get(), ephemeral.get(), EVP_sha512(),
                                  reinterpret_cast<unsigned char*>(secret.data()), secret.size(),
                                  &der, &derLength) != NVR_ECDH_OK) {
        return out;
    }
    ossl::Bytes derOwner(der);
    out.ephemeralPoint = QByteArray(reinterpret_cast<const char*>(point), pointLength);
    out.der = QByteArray(reinterpret_cast<const char*>(der), derLength);
    return out;
}

}  // namespace

class TestMessageDecryptor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void knownAnswer();
    void damagedBlocksGiveNothing_data();
    void damagedBlocksGiveNothing();
    void emptyBlockWithValidTag();
    void blocksOfOneMessageWithNewIvs();
    void unwrapsKeyAndAad();
    void unwrapFailures_data();
    void unwrapFailures();
    void wrapForAnotherKeyFailsAtTheTag();

private:
    std::unique_ptr<TestCertificateAuthority> ca_;
    Device device_;
    Device other_;
    Device p384_;
};

void TestMessageDecryptor::initTestCase() {
    ca_ = std::make_unique<TestCertificateAuthority>();
    device_ = makeDevice(*ca_, "alice", 0xa1);
    other_ = makeDevice(*ca_, "alice", 0xa2);
    p384_ = makeDevice(*ca_, "bob", 0xb1, TestCertificateAuthority::KeyKind::EcP384);
    QVERIFY(device_.certificate && other_.certificate && p384_.certificate);
}

void TestMessageDecryptor::knownAnswer() {
    MessageDecryptor whole;
    prepare(whole, kKey, kIv, kAad);
    QVERIFY(whole.reinitCypher());
    QCOMPARE(whole.decryptBlock(kCiphertext, kTag), kPlaintext);

    // The same block in chunks gives the same plaintext and verdict.
    MessageDecryptor chunked;
    prepare(chunked, kKey, kIv, kAad);
    QVERIFY(chunked.reinitCypher());
    QByteArray plaintext;
    for (const int size : {7, 20, 13}) {
        const QByteArray chunk = chunked.decryptData(kCiphertext.mid(plaintext.size(), size));
        QCOMPARE(chunk.size(), size);
        plaintext += chunk;
    }
    QCOMPARE(plaintext, kPlaintext);
    QVERIFY(chunked.decryptDataFinalAndVerify(kTag));
}

void TestMessageDecryptor::damagedBlocksGiveNothing_data() {
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<QByteArray>("ciphertext");
    QTest::addColumn<QByteArray>("tag");
    QTest::newRow("flipped tag byte") << kAad << kCiphertext << flipped(kTag, 5);
    QTest::newRow("flipped ciphertext byte") << kAad << flipped(kCiphertext, 39) << kTag;
    QTest::newRow("other aad") << flipped(kAad, 0) << kCiphertext << kTag;
    // Unverified plaintext is never handed out, not even without a tag.
    QTest::newRow("empty tag") << kAad << kCiphertext << QByteArray();
    QTest::newRow("15-byte tag") << kAad << kCiphertext << kTag.left(15);
    QTest::newRow("17-byte tag") << kAad << kCiphertext << kTag + QByteArray(1, '\0');
}

void TestMessageDecryptor::damagedBlocksGiveNothing() {
    QFETCH(QByteArray, aad);
    QFETCH(QByteArray, ciphertext);
    QFETCH(QByteArray, tag);
    MessageDecryptor decryptor;
    prepare(decryptor, kKey, kIv, aad);
    QVERIFY(decryptor.reinitCypher());
    QVERIFY(decryptor.decryptBlock(ciphertext, tag).isEmpty());

    // Chunk by chunk the bytes come out, but the verdict is the same.
    QVERIFY(decryptor.reinitCypher());
    QCOMPARE(decryptor.decryptData(ciphertext).size(), ciphertext.size());
    QVERIFY(!decryptor.decryptDataFinalAndVerify(tag));
}

void TestMessageDecryptor::emptyBlockWithValidTag() {
    MessageEncryptor encryptor;
    QVERIFY(encryptor.encryptBlock(QByteArray()).isEmpty());
    MessageDecryptor decryptor;
    prepare(decryptor, encryptor.key(), encryptor.iv(), encryptor.aad());
    QVERIFY(decryptor.reinitCypher());
    // Callers cannot tell this from a failure; the verdict itself is positive.
    QVERIFY(decryptor.decryptBlock(QByteArray(), encryptor.tag()).isEmpty());
    QVERIFY(decryptor.reinitCypher());
    QVERIFY(decryptor.decryptData(QByteArray()).isEmpty());
    QVERIFY(decryptor.decryptDataFinalAndVerify(encryptor.tag()));
}

void TestMessageDecryptor::blocksOfOneMessageWithNewIvs() {
    MessageEncryptor encryptor;
    const QByteArray first = encryptor.encryptBlock("first block");
    const QByteArray firstIv = encryptor.iv();
    const QByteArray firstTag = encryptor.tag();
    const QByteArray second = encryptor.encryptBlock("second block");

    MessageDecryptor decryptor;
    prepare(decryptor, encryptor.key(), firstIv, encryptor.aad());
    QVERIFY(decryptor.reinitCypher());
    QCOMPARE(decryptor.decryptBlock(first, firstTag), QByteArray("first block"));
    decryptor.iv = encryptor.iv();
    QVERIFY(decryptor.reinitCypher());
    QCOMPARE(decryptor.decryptBlock(second, encryptor.tag()), QByteArray("second block"));
}

void TestMessageDecryptor::unwrapsKeyAndAad() {
    const QByteArray secret = kKey + kAad;
    const Wrapped wrapped = wrapFor(device_, secret);
    QVERIFY(!wrapped.der.isEmpty());

    MessageDecryptor decryptor;
    decryptor.ownPrivateKey = device_.privateKeyPem;
    decryptor.wrappedKey = wrapped.der;
    decryptor.ephemeralPublicKey = wrapped.ephemeralPoint;
    decryptor.iv = kIv;
    QVERIFY(decryptor.init());
    QCOMPARE(decryptor.key, kKey);
    QCOMPARE(decryptor.aad, kAad);
    QCOMPARE(decryptor.decryptBlock(kCiphertext, kTag), kPlaintext);

    decryptor.reset();
    QVERIFY(decryptor.ownPrivateKey.isEmpty());
    QVERIFY(decryptor.wrappedKey.isEmpty());
    QCOMPARE(decryptor.ephemeralPublicKey, wrapped.ephemeralPoint);
    QCOMPARE(decryptor.key, kKey);
}

void TestMessageDecryptor::unwrapFailures_data() {
    QTest::addColumn<QByteArray>("privateKey");
    QTest::addColumn<QByteArray>("wrappedKey");
    QTest::addColumn<QByteArray>("ephemeralPoint");

    const Wrapped good = wrapFor(device_, kKey + kAad);
    QTest::newRow("undecodable wrapped structure")
        << device_.privateKeyPem << QByteArray("\x30\x03\x04\x01", 4) << good.ephemeralPoint;
    QTest::newRow("wrapped structure cut short")
        << device_.privateKeyPem << good.der.left(good.der.size() - 3) << good.ephemeralPoint;
    // Anything but 48 bytes of key and AAD is refused.
    const Wrapped longer = wrapFor(device_, kKey + kAad + QByteArray(16, 'x'));
    QTest::newRow("64 bytes of material")
        << device_.privateKeyPem << longer.der << longer.ephemeralPoint;
    QTest::newRow("no private key") << QByteArray() << good.der << good.ephemeralPoint;
    QTest::newRow("not a key") << QByteArray("-----BEGIN PRIVATE KEY-----\nAAAA\n") << good.der
                               << good.ephemeralPoint;
    QTest::newRow("point not on the key's curve")
        << device_.privateKeyPem << good.der << QByteArray(1, '\x02') + QByteArray(32, '\xff');
    // A P-384 wrap has another ukm size and point encoding than the own P-256 key expects.
    const Wrapped otherCurve = wrapFor(p384_, kKey + kAad);
    QTest::newRow("wrap for another curve")
        << device_.privateKeyPem << otherCurve.der << otherCurve.ephemeralPoint;
}

void TestMessageDecryptor::unwrapFailures() {
    QFETCH(QByteArray, privateKey);
    QFETCH(QByteArray, wrappedKey);
    QFETCH(QByteArray, ephemeralPoint);
    MessageDecryptor decryptor;
    decryptor.ownPrivateKey = privateKey;
    decryptor.wrappedKey = wrappedKey;
    decryptor.ephemeralPublicKey = ephemeralPoint;
    decryptor.key = QByteArray(32, 'k');
    decryptor.aad = QByteArray(16, 'a');
    decryptor.iv = kIv;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("NVR_ECDH_decrypt_internal failed"));
    QVERIFY(!decryptor.init());
    QCOMPARE(decryptor.key, QByteArray(32, 'k'));
    QCOMPARE(decryptor.aad, QByteArray(16, 'a'));
}

void TestMessageDecryptor::wrapForAnotherKeyFailsAtTheTag() {
    // The unwrap has no integrity check of its own: another device's entry unwraps to garbage
    // and only the first tag tells.
    const Wrapped wrapped = wrapFor(other_, kKey + kAad);
    MessageDecryptor decryptor;
    decryptor.ownPrivateKey = device_.privateKeyPem;
    decryptor.wrappedKey = wrapped.der;
    decryptor.ephemeralPublicKey = wrapped.ephemeralPoint;
    decryptor.iv = kIv;
    QVERIFY(decryptor.init());
    QVERIFY(decryptor.key != kKey);
    QVERIFY(decryptor.decryptBlock(kCiphertext, kTag).isEmpty());
}

QTEST_GUILESS_MAIN(TestMessageDecryptor)
#include "tst_messagedecryptor.moc"
