/*
 * Checks the sealed key export format and the document inside it. One test opens a blob with known
 * bytes, which fixes the layout and the roles of the two key halves. The others seal or write a
 * sample document, then cut and alter the result many times: a damaged blob must not open, and a
 * damaged document must either be refused with no key pairs or be read with a plausible number of
 * them. The random generators have fixed seeds, so a failing round comes back on the next run.
 */
#include <QRandomGenerator>
#include <QtTest>

#include "core/models/keysexportfile.h"

namespace {

keysexport::Document sample() {
    keysexport::Document document;
    document.login = QStringLiteral("alice");
    KeyPair pair;
    pair.subjectKeyId = QByteArray::fromHex("0a0b0c");
    pair.privateKey = "private";
    pair.certificate = "certificate";
    // The same pair twice: the round trip below must keep duplicates and their order, since the
    // rewritten document is compared byte for byte.
    document.keyPairs << pair << pair;
    document.horizons << ChatFirstMessagesInfo{501, 40, QStringLiteral("svc-7")};
    return document;
}

}  // namespace

class TestKeysExportFile : public QObject {
    Q_OBJECT

private slots:
    void opensAKnownBlob();
    void damagedBlobsNeverOpen();
    void damagedDocumentsReadSafely();
};

void TestKeysExportFile::opensAKnownBlob() {
    // Made apart from this code: HMAC-SHA256 keyed with 32 bytes of 01, AES-256-CBC keyed with 32
    // bytes of 02 and the vector of 16 bytes of 03.
    const QByteArray key = QByteArray(32, '\x01') + QByteArray(32, '\x02');
    // The layout is 16 bytes of salt, 16 of vector, 32 of HMAC, then the ciphertext. The 13
    // plaintext bytes are padded to one AES block, so the blob has 80 bytes.
    const QByteArray blob =
        QByteArray(16, 's') + QByteArray(16, '\x03') +
        QByteArray::fromHex("da0a392f3cdab00d7548242d7a7d22ee657d13fbaa8bfcfea244771a77198a66") +
        QByteArray::fromHex("81588c5d745253dd20c42a874ddd4ba0");
    QByteArray plaintext;
    QVERIFY(keysexport::open(blob, key, &plaintext));
    QCOMPARE(plaintext, QByteArray("{\"version\":1}"));
    // The halves of the key are not interchangeable.
    QVERIFY(!keysexport::open(blob, QByteArray(32, '\x02') + QByteArray(32, '\x01'), &plaintext));
}

void TestKeysExportFile::damagedBlobsNeverOpen() {
    const QByteArray key = keysexport::deriveKey("password", QByteArray(16, 's'));
    QCOMPARE(key.size(), keysexport::kDerivedKeyBytes);
    const QByteArray json = keysexport::writeDocument(sample());
    const QByteArray blob = keysexport::seal(json, QByteArray(16, 's'), key);
    QByteArray plaintext;
    QVERIFY(keysexport::open(blob, key, &plaintext));
    QCOMPARE(plaintext, json);

    // Covers each proper prefix, from the empty blob to one byte short of the full one. The output
    // must stay empty on failure, so no unauthenticated plaintext leaks out.
    for (int length = 0; length < blob.size(); ++length) {
        QByteArray out;
        QVERIFY2(!keysexport::open(blob.left(length), key, &out),
                 qPrintable(QString::number(length)));
        QVERIFY(out.isEmpty());
    }
    QRandomGenerator random(46);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = blob;
        const int flips = 1 + int(random.bounded(3));
        for (int i = 0; i < flips; ++i) {
            // The salt is not read here: damage from the vector on.
            const int at = keysexport::kSaltBytes +
                           int(random.bounded(quint32(damaged.size() - keysexport::kSaltBytes)));
            // The XOR value is between 1 and 255, so a step cannot leave the byte it hits as it
            // was.
            damaged[at] = char(damaged[at] ^ char(1 + random.bounded(255)));
        }
        QByteArray out;
        QVERIFY(!keysexport::open(damaged, key, &out));
    }
}

void TestKeysExportFile::damagedDocumentsReadSafely() {
    const QByteArray json = keysexport::writeDocument(sample());
    keysexport::Document read;
    QCOMPARE(keysexport::readDocument(json, QStringLiteral("alice"), &read),
             CoreApi::KeysImportResult::Ok);
    // Writing what was read must give the same bytes, so reading loses nothing and the written
    // form is stable.
    QCOMPARE(keysexport::writeDocument(read), json);
    QCOMPARE(read.horizons.first().firstServiceMessageId, QStringLiteral("svc-7"));

    QRandomGenerator random(4646);
    // Lengths below the document's size give truncated copies, starting with the empty one. The
    // remaining 2001 rounds keep the length and overwrite one byte.
    for (int length = 0; length <= json.size() + 2000; ++length) {
        QByteArray damaged = json;
        if (length < json.size()) {
            damaged.truncate(length);
        } else {
            const int at = int(random.bounded(quint32(damaged.size())));
            // The new byte may equal the old one or fall inside a text value, so the result can
            // still be a valid document. That is why both outcomes are accepted below.
            damaged[at] = char(random.bounded(128));
        }
        keysexport::Document document;
        if (keysexport::readDocument(damaged, QStringLiteral("alice"), &document) !=
            CoreApi::KeysImportResult::Ok) {
            QVERIFY(document.keyPairs.isEmpty());
            continue;
        }
        QVERIFY(!document.keyPairs.isEmpty());
        // A document cannot hold more pairs than it has bytes, which catches a reader that invents
        // entries.
        QVERIFY(document.keyPairs.size() <= damaged.size());
    }
}

QTEST_GUILESS_MAIN(TestKeysExportFile)
#include "tst_keysexportfile.moc"
