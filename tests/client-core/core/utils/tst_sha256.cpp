/*
 * Checks SHA-256 against known digests, both through the one-shot helper and through the
 * incremental hash object fed in pieces. The same input must give the same digest however it is
 * cut. A last case fixes that the digest can be taken from a hash object a single time.
 */
#include <QtTest>

#include "core/utils/hashutils.h"
#include "core/utils/opensslhandles.h"

using nuvaro::ossl::Sha256;

namespace {

// Turns a refused result() into an empty array, so callers can tell a failure by isEmpty(); a real
// digest has kSize bytes.
QByteArray digestOf(Sha256& hash) {
    QByteArray digest(Sha256::kSize, Qt::Uninitialized);
    return hash.result(reinterpret_cast<unsigned char*>(digest.data())) ? digest : QByteArray();
}

}  // namespace

class TestSha256 : public QObject {
    Q_OBJECT
private slots:
    void knownAnswers_data();
    void knownAnswers();
    void digestIsTakenOnce();
};

void TestSha256::knownAnswers_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("digest");
    QTest::newRow("empty") << QByteArray()
                           << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b"
                                         "7852b855");
    QTest::newRow("abc") << QByteArray("abc")
                         << QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61"
                                       "f20015ad");
    // 56 bytes of text plus at least 9 bytes of padding exceed 64, so the padding spills into a
    // second block.
    QTest::newRow("two blocks")
        << QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")
        << QByteArray("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    QTest::newRow("a million a") << QByteArray(1000000, 'a')
                                 << QByteArray("cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e"
                                               "046d39ccc7112cd0");
}

void TestSha256::knownAnswers() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, digest);
    const QByteArray expected = QByteArray::fromHex(digest);
    QCOMPARE(hashutils::sha256(input), expected);

    // Handed in uneven pieces, across the 64-byte blocks of the hash.
    for (const int step : {1, 7, 64, 65, 131040}) {
        Sha256 hash;
        for (int offset = 0; offset < input.size(); offset += step) {
            const int size = qMin(step, input.size() - offset);
            hash.addData(input.constData() + offset, size_t(size));
        }
        QCOMPARE(digestOf(hash), expected);
    }
}

void TestSha256::digestIsTakenOnce() {
    Sha256 hash;
    hash.addData("abc", 3);
    QVERIFY(!digestOf(hash).isEmpty());
    QVERIFY(digestOf(hash).isEmpty());
    // Adding data after the digest was taken does not start a new hash: the result stays refused.
    hash.addData("abc", 3);
    QVERIFY(digestOf(hash).isEmpty());
}

QTEST_GUILESS_MAIN(TestSha256)
#include "tst_sha256.moc"
