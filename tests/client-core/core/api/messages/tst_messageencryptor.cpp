#include <QtTest>

#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "testcertificateauthority.h"

using CoreApi::ApiV2::EncryptionParams;
using CoreApi::ApiV2::MessageDecryptor;
using CoreApi::ApiV2::MessageEncryptor;

namespace {

// Decrypts one block with the given material; null when the tag does not match.
QByteArray decrypt(const QByteArray& key, const QByteArray& aad, const QByteArray& iv,
                   const QByteArray& ciphertext, const QByteArray& tag) {
    MessageDecryptor decryptor;
    decryptor.key = key;
    decryptor.aad = aad;
    decryptor.iv = iv;
    if (!decryptor.reinitCypher()) {
        return QByteArray();
    }
    const QByteArray plaintext = decryptor.decryptData(ciphertext);
    return decryptor.decryptDataFinalAndVerify(tag) ? plaintext : QByteArray();
}

const char kPem[] =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBfTCCASOgAwIBAgIUb3qk3uO0KOwKuZ+qOp6s0mYiuZgwCgYIKoZIzj0EAwIw\n"
    "FDESMBAGA1UEAwwJdGVzdC1jZXJ0MB4XDTI0MDEwMTAwMDAwMFoXDTM0MDEwMTAw\n"
    "MDAwMFowFDESMBAGA1UEAwwJdGVzdC1jZXJ0MFkwEwYHKoZIzj0CAQYIKoZIzj0D\n"
    "AQcDQgAE\n"
    "-----END CERTIFICATE-----\n";

}  // namespace

class TestMessageEncryptor : public QObject {
    Q_OBJECT
private slots:
    void randomMaterialPerEncryptor();
    void blocksGetTheirOwnIvAndTag();
    void piecesMakeOneBlock();
    void emptyBlock();
    void encryptionParams_data();
    void encryptionParams();
    void noDataOutsideABlock();
    void loadPemCertToX509_data();
    void loadPemCertToX509();
};

void TestMessageEncryptor::randomMaterialPerEncryptor() {
    MessageEncryptor a;
    MessageEncryptor b;
    QCOMPARE(a.key().size(), 32);
    QCOMPARE(a.aad().size(), 16);
    QVERIFY(a.key() != b.key());
    QVERIFY(a.aad() != b.aad());
}

void TestMessageEncryptor::blocksGetTheirOwnIvAndTag() {
    MessageEncryptor encryptor;
    const QByteArray first = encryptor.encryptBlock("the same text");
    const QByteArray firstIv = encryptor.iv();
    const QByteArray firstTag = encryptor.tag();
    const QByteArray second = encryptor.encryptBlock("the same text");
    QCOMPARE(first.size(), 13);
    QCOMPARE(firstIv.size(), 16);
    QCOMPARE(firstTag.size(), 16);
    QVERIFY(firstIv != encryptor.iv());
    QVERIFY(firstTag != encryptor.tag());
    QVERIFY(first != second);
    QCOMPARE(decrypt(encryptor.key(), encryptor.aad(), firstIv, first, firstTag),
             QByteArray("the same text"));
    QCOMPARE(decrypt(encryptor.key(), encryptor.aad(), encryptor.iv(), second, encryptor.tag()),
             QByteArray("the same text"));
}

void TestMessageEncryptor::piecesMakeOneBlock() {
    const QByteArray data = QByteArray(100000, 'x') + "tail";
    MessageEncryptor encryptor;
    QVERIFY(encryptor.init());
    QByteArray ciphertext;
    for (int offset = 0; offset < data.size(); offset += 4096) {
        ciphertext += encryptor.encryptData(data.mid(offset, 4096));
    }
    encryptor.encryptDataFinal();
    QCOMPARE(ciphertext.size(), data.size());
    QCOMPARE(decrypt(encryptor.key(), encryptor.aad(), encryptor.iv(), ciphertext, encryptor.tag()),
             data);
}

void TestMessageEncryptor::emptyBlock() {
    MessageEncryptor encryptor;
    const QByteArray ciphertext = encryptor.encryptBlock(QByteArray());
    QVERIFY(ciphertext.isEmpty());
    QVERIFY(!ciphertext.isNull());
    QCOMPARE(encryptor.tag().size(), 16);
    MessageDecryptor decryptor;
    decryptor.key = encryptor.key();
    decryptor.aad = encryptor.aad();
    decryptor.iv = encryptor.iv();
    QVERIFY(decryptor.reinitCypher());
    QVERIFY(decryptor.decryptDataFinalAndVerify(encryptor.tag()));
}

void TestMessageEncryptor::encryptionParams_data() {
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("aad");
    QTest::addColumn<bool>("taken");
    QTest::newRow("32-byte key, 16-byte aad") << QByteArray(32, 'k') << QByteArray(16, 'a') << true;
    QTest::newRow("31-byte key") << QByteArray(31, 'k') << QByteArray(16, 'a') << false;
    QTest::newRow("33-byte key") << QByteArray(33, 'k') << QByteArray(16, 'a') << false;
    QTest::newRow("15-byte aad") << QByteArray(32, 'k') << QByteArray(15, 'a') << false;
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
}

void TestMessageEncryptor::encryptionParams() {
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, aad);
    QFETCH(bool, taken);
    MessageEncryptor encryptor;
    const QByteArray ownKey = encryptor.key();
    const QByteArray ownAad = encryptor.aad();
    QCOMPARE(encryptor.setEncryptionParams(EncryptionParams{key, aad}), taken);
    const QByteArray expectedKey = taken ? key : ownKey;
    const QByteArray expectedAad = taken ? aad : ownAad;
    QCOMPARE(encryptor.key(), expectedKey);
    QCOMPARE(encryptor.aad(), expectedAad);
    // The next block uses whichever material the encryptor holds.
    const QByteArray ciphertext = encryptor.encryptBlock("block");
    QCOMPARE(decrypt(expectedKey, expectedAad, encryptor.iv(), ciphertext, encryptor.tag()),
             QByteArray("block"));
}

void TestMessageEncryptor::noDataOutsideABlock() {
    MessageEncryptor encryptor;
    // Not started yet, and after the final step the block's IV is spent.
    QVERIFY(encryptor.encryptData("data").isNull());
    encryptor.encryptBlock("block");
    QVERIFY(encryptor.encryptData("more").isNull());
}

void TestMessageEncryptor::loadPemCertToX509_data() {
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<bool>("parsed");
    TestCertificateAuthority ca;
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "device"}};
    const QByteArray pem = ca.issue(spec).certificatePem;
    QTest::newRow("certificate") << pem << true;
    QTest::newRow("leading spaces") << QByteArray("  ") + pem << false;
    QTest::newRow("damaged body") << QByteArray(kPem) << false;
    QTest::newRow("DER bytes") << QByteArray::fromHex("3082017d30820123a003020102") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestMessageEncryptor::loadPemCertToX509() {
    QFETCH(QByteArray, data);
    QFETCH(bool, parsed);
    QCOMPARE(bool(MessageEncryptor::loadPemCertToX509(data)), parsed);
}

QTEST_GUILESS_MAIN(TestMessageEncryptor)
#include "tst_messageencryptor.moc"
