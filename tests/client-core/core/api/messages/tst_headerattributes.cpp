/*
 * Checks how HeaderProcessor turns header bytes back into attributes when they are whole, cut
 * short or damaged. The helpers build inputs whose byte positions are known: attributeFields()
 * writes bare plaintext fields, and pushBlock() encrypts a complete header under the key and AAD
 * of cachedInfo(), so a test can cut or flip at a chosen field. The tests go from one
 * length-prefixed array through a whole field sequence to encrypted push payloads, and end with
 * random damage. The random generators have fixed seeds, so a failing round comes back on the next
 * run.
 */
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/cachedpublicheaderinfo.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/pendingupload.h"
#include "messagetestsupport.h"

using namespace CoreApi::ApiV2;
using messagetest::sha256;
using messagetest::writeFile;

namespace {

// Works on its own copy, so the caller's block stays intact for further rows. XOR with 1 changes
// the byte whatever it held; index must lie inside the array.
QByteArray flipped(QByteArray data, int index) {
    data[index] = char(data.at(index) ^ 0x01);
    return data;
}

// Fields 2 to 11 of an encrypted header, as a sender writes them.
QByteArray attributeFields(const QByteArray& thumbnail, const QByteArray& text) {
    // The stream version is pinned because a QDataStream otherwise takes the newest format of the
    // Qt in use, while the offsets below count on this layout: big-endian integers and a four-byte
    // length before each array.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint16(1) << QByteArray("name.txt") << QByteArray("text/plain") << QByteArray("Bob")
        << QList<QByteArray>{"r1"} << thumbnail << text << qint64(5) << QByteArray("pid")
        << QByteArray("pdata");
    return bytes;
}

// Gives the position of the thumbnail's length field: 2 + 12 + 14 + 7 + 10 = 45, so its data
// begins at 49. The sum must follow the literals in attributeFields(); a longer file name there
// would shift the cuts made in the tests.
int offsetOfThumbnail() {
    // version, three arrays, a list of one array.
    return 2 + (4 + 8) + (4 + 10) + (4 + 3) + (4 + 4 + 2);
}

// Puts a four-byte big-endian length in front, as QDataStream does: "abc" becomes 00000003 and
// three bytes. A null array gets length 0, so the null marker has to be written as hex by the row
// that needs it.
QByteArray withLength(const QByteArray& value) {
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(value.size()), out.data());
    return out + value;
}

// The hash is filler, as no public header stands behind it; the block merely starts with the same
// 32 bytes. The time stamp has to be nonzero, since clearing it is how pushDecryption() makes the
// entry unusable.
CachedPublicHeaderInfo cachedInfo() {
    CachedPublicHeaderInfo info;
    info.headerHash = QByteArray(32, 'h');
    info.key =
        QByteArray::fromHex("8899aabbccddeeff00112233445566778899aabbccddeeff0011223344556677");
    info.aad = QByteArray(16, 'a');
    info.timeStamp = 1700000000000LL;
    return info;
}

// An encrypted-header block as pushes carry it, made with the cached key and AAD.
QByteArray pushBlock(const PendingUpload& upload) {
    const CachedPublicHeaderInfo info = cachedInfo();
    MessageEncryptor encryptor;
    encryptor.setEncryptionParams(EncryptionParams{info.key, info.aad});
    // Encryption comes first: the tag exists only afterwards, and IV and tag must belong to this
    // very ciphertext.
    const QByteArray ciphertext = HeaderProcessor::createEncryptedHeader(encryptor, upload);
    return info.headerHash + encryptor.iv() + ciphertext + encryptor.tag();
}

// The lengths chosen here fix the layout. Up to the thumbnail's bytes they give
// kThumbnailDataInBlock, 109. The whole plaintext with its length field takes 384 bytes, a
// multiple of 16, so the block is 32 + 16 + 384 + 16 = 448 bytes long.
PendingUpload pushUpload() {
    PendingUpload u;
    u.attributes.fileName = "f";
    u.attributes.mimeType = "com.nuvaro.textmessage";
    u.attributes.senderDisplayName = "Alice";
    u.destination.receivers = {"bob"};
    u.attributes.thumbnail = QByteArray(100, 't');
    u.attributes.data = QByteArray(200, 'x');
    u.attributes.attributes = 1;
    u.attributes.previewId = "p";
    u.attributes.previewData = "pd";
    return u;
}

// Where fields start in the push block: hash, IV, then the plaintext from its length field.
constexpr int kThumbnailDataInBlock = 32 + 16 + 4 + 2 + 5 + 26 + 9 + 11 + 4;

// Bounds what a reader may produce from limit bytes of input: none of these arrays is longer than
// the input, and there are no more receivers than input bytes. A reader that sized its result by a
// damaged length field would break this.
bool sizesWithin(const MessageDownloadAttributes& a, int limit) {
    for (const QByteArray* field : {&a.fileName, &a.mimeType, &a.senderDisplayName, &a.thumbnail,
                                    &a.data, &a.previewId, &a.previewData}) {
        if (field->size() > limit) {
            return false;
        }
    }
    return a.receivers.size() <= limit;
}

}  // namespace

class TestHeaderAttributes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QLoggingCategory::setFilterRules(QStringLiteral("c.mesgs.ap.debug=false"));
    }
    void readBrokenQByteArray_data();
    void readBrokenQByteArray();
    void fillAttributes();
    void fillAttributesCutShort_data();
    void fillAttributesCutShort();
    void pushDecryption_data();
    void pushDecryption();
    void flippedPushesHandOutNothingForged();
    void damagedInputs();
};

// The null column is needed because QByteArray's == treats a null and an empty array as equal, so
// comparing with expected could not tell them apart.
void TestHeaderAttributes::readBrokenQByteArray_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("cut");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<bool>("null");
    QTest::newRow("null array") << QByteArray::fromHex("ffffffff") << false << QByteArray() << true;
    QTest::newRow("empty array") << QByteArray::fromHex("00000000") << false << QByteArray("")
                                 << false;
    QTest::newRow("whole") << withLength("abc") << false << QByteArray("abc") << false;
    // Of 4 + 6 bytes the first 7 remain: a length of 6 and three bytes, which are kept while the
    // cut is reported.
    QTest::newRow("cut") << withLength("abcdef").left(7) << true << QByteArray("abc") << false;
    QTest::newRow("nothing after the length")
        << withLength("abc").left(4) << true << QByteArray("") << false;
    // Two bytes cannot hold a length, so the result is null, whereas a complete length with
    // nothing behind it gives an empty array.
    QTest::newRow("length cut") << QByteArray::fromHex("0000") << true << QByteArray() << true;
    const QByteArray large(3 * 1048576, 'L');
    QTest::newRow("3 MiB, all present") << withLength(large) << false << large << false;
    QTest::newRow("3 MiB, one byte missing")
        << withLength(large).chopped(1) << true << large.chopped(1) << false;
    // 0xfffffffe is one below the null marker, so it counts as a length of nearly 4 GiB, of which
    // three bytes are present.
    QTest::newRow("huge length, few bytes")
        << QByteArray::fromHex("fffffffe") + "xyz" << true << QByteArray("xyz") << false;
}

void TestHeaderAttributes::readBrokenQByteArray() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, cut);
    QFETCH(QByteArray, expected);
    QFETCH(bool, null);
    QDataStream in(bytes);
    // Old content shows that the target is replaced even in rows that expect null or empty.
    QByteArray target = "earlier";
    QCOMPARE(HeaderProcessor::readBrokenQByteArray(in, target), cut);
    QCOMPARE(target, expected);
    QCOMPARE(target.isNull(), null);
}

void TestHeaderAttributes::fillAttributes() {
    // Seven bytes after the last field must neither count as a cut nor end up in previewData. The
    // flag starts as true, so the check below proves that it was cleared.
    const QByteArray fields = attributeFields("thumb", "text") + QByteArray(7, '\xee');
    MessageDownloadAttributes a;
    bool truncated = true;
    HeaderProcessor::fillAttributes(fields, a, &truncated);
    QVERIFY(!truncated);
    QCOMPARE(a.fileName, QByteArray("name.txt"));
    QCOMPARE(a.mimeType, QByteArray("text/plain"));
    QCOMPARE(a.senderDisplayName, QByteArray("Bob"));
    QCOMPARE(a.receivers, QList<QByteArray>{"r1"});
    QCOMPARE(a.thumbnail, QByteArray("thumb"));
    QCOMPARE(a.data, QByteArray("text"));
    QCOMPARE(a.attributes, qint64(5));
    QCOMPARE(a.previewId, QByteArray("pid"));
    QCOMPARE(a.previewData, QByteArray("pdata"));
}

void TestHeaderAttributes::fillAttributesCutShort_data() {
    QTest::addColumn<int>("cut");
    QTest::addColumn<bool>("withFlag");
    QTest::addColumn<QByteArray>("thumbnail");
    QTest::addColumn<QByteArray>("text");
    // Thumbnail data starts at 45 + 4 = 49 and text data at 49 + 50 + 4 = 103. With a flag, a cut
    // thumbnail is dropped and a cut text loses the last 32 bytes that arrived; without one, the
    // partial bytes come back as they are.
    const int thumbnailData = offsetOfThumbnail() + 4;
    const int textData = thumbnailData + 50 + 4;
    QTest::newRow("inside thumbnail, flag")
        << thumbnailData + 10 << true << QByteArray() << QByteArray();
    QTest::newRow("inside thumbnail, no flag")
        << thumbnailData + 10 << false << QByteArray(10, 'T') << QByteArray();
    // 143 bytes hold 40 of the 100 text bytes; less 32, that leaves 8.
    QTest::newRow("inside text, flag")
        << textData + 40 << true << QByteArray(50, 'T') << QByteArray(8, 'X');
    QTest::newRow("inside text, fewer than 32 bytes, flag")
        << textData + 20 << true << QByteArray(50, 'T') << QByteArray("");
    QTest::newRow("inside text, no flag")
        << textData + 40 << false << QByteArray(50, 'T') << QByteArray(40, 'X');
}

void TestHeaderAttributes::fillAttributesCutShort() {
    QFETCH(int, cut);
    QFETCH(bool, withFlag);
    QFETCH(QByteArray, thumbnail);
    QFETCH(QByteArray, text);
    const QByteArray fields = attributeFields(QByteArray(50, 'T'), QByteArray(100, 'X'));
    MessageDownloadAttributes a;
    bool truncated = false;
    // Without the flag the local stays false, so comparing it with withFlag covers both ways of
    // calling.
    HeaderProcessor::fillAttributes(fields.left(cut), a, withFlag ? &truncated : nullptr);
    QCOMPARE(truncated, withFlag);
    QCOMPARE(a.fileName, QByteArray("name.txt"));
    QCOMPARE(a.thumbnail, thumbnail);
    QCOMPARE(a.data, text);
    // The fields after the cut stay unset.
    QCOMPARE(a.attributes, qint64(0));
    QVERIFY(a.previewId.isNull());
}

void TestHeaderAttributes::pushDecryption_data() {
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("skipTagCheck");
    QTest::addColumn<bool>("usableCache");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<QByteArray>("thumbnail");
    QTest::addColumn<QByteArray>("text");

    const PendingUpload u = pushUpload();
    const QByteArray block = pushBlock(u);
    const QByteArray t = u.attributes.thumbnail;
    const QByteArray x = u.attributes.data;
    QTest::newRow("whole") << block << false << true << true << false << t << x;
    QTest::newRow("whole, check off") << block << true << true << true << false << t << x;
    // 64 bytes have room for hash, IV and tag but for no ciphertext, so they are refused even with
    // the check off.
    QTest::newRow("64 bytes") << block.left(64) << true << true << false << false << QByteArray()
                              << QByteArray();
    QTest::newRow("unusable cache")
        << block << false << false << false << false << QByteArray() << QByteArray();
    // A whole payload is always verified, whatever the caller asked.
    QTest::newRow("whole, flipped byte, check off")
        << flipped(block, 100) << true << true << false << false << QByteArray() << QByteArray();
    // The ciphertext is intact here and the tag alone is wrong.
    QTest::newRow("whole, flipped tag byte, check off")
        << flipped(block, block.size() - 1) << true << true << false << false << QByteArray()
        << QByteArray();
    // The text starts at 109 + 100 + 4 = 213. The cut at 333 keeps 120 of its 200 bytes and loses
    // the tag.
    const int textData = kThumbnailDataInBlock + t.size() + 4;
    // A cut payload unchecked only announces a message: none of its fields is handed out.
    const QByteArray cutInText = block.left(textData + 120);
    QTest::newRow("cut inside text, check off")
        << cutInText << true << true << true << true << QByteArray() << QByteArray();
    QTest::newRow("cut inside text, check on")
        << cutInText << false << true << false << false << QByteArray() << QByteArray();
    QTest::newRow("cut inside thumbnail, check off")
        << block.left(kThumbnailDataInBlock + 60) << true << true << true << true << QByteArray()
        << QByteArray();
}

void TestHeaderAttributes::pushDecryption() {
    QFETCH(QByteArray, block);
    QFETCH(bool, skipTagCheck);
    QFETCH(bool, usableCache);
    QFETCH(bool, filled);
    QFETCH(bool, truncated);
    QFETCH(QByteArray, thumbnail);
    QFETCH(QByteArray, text);
    CachedPublicHeaderInfo info = cachedInfo();
    if (!usableCache) {
        // Key and AAD stay right, so the refusal cannot come from a failed decryption.
        info.timeStamp = 0;
    }
    MessageDownloadAttributes a;
    // Starts as the opposite of the expected value, so a flag left unwritten fails the comparison.
    bool cut = !truncated;
    QCOMPARE(HeaderProcessor::decryptPushMessage(block, skipTagCheck, info, a, &cut), filled);
    QCOMPARE(a.thumbnail, thumbnail);
    QCOMPARE(a.data, text);
    if (!filled) {
        QVERIFY(a.mimeType.isNull());
        return;
    }
    QCOMPARE(cut, truncated);
    QCOMPARE(a.mimeType, truncated ? QByteArray() : QByteArray("com.nuvaro.textmessage"));
    QCOMPARE(a.attributes, truncated ? qint64(0) : qint64(1));
    QCOMPARE(a.previewData, truncated ? QByteArray() : QByteArray("pd"));

    // Without a flag to report it, nothing unverified is handed out.
    if (truncated) {
        MessageDownloadAttributes b;
        QVERIFY(!HeaderProcessor::decryptPushMessage(block, true, info, b));
        QVERIFY(b.mimeType.isNull());
    }
}

void TestHeaderAttributes::flippedPushesHandOutNothingForged() {
    const PendingUpload u = pushUpload();
    const QByteArray whole = pushBlock(u);
    // Cut inside the text, as a push too long for its channel arrives.
    const QByteArray cut = whole.left(kThumbnailDataInBlock + u.attributes.thumbnail.size() + 124);
    QRandomGenerator random(4711);
    for (int round = 0; round < 1000; ++round) {
        QByteArray block = round % 2 ? whole : cut;
        const int at = int(random.bounded(block.size()));
        // bounded(255) yields 0 to 254, so the mask is 1 to 255; a mask of 0 would leave the block
        // undamaged.
        block[at] = char(block.at(at) ^ char(1 + random.bounded(255)));
        MessageDownloadAttributes a;
        bool truncated = false;
        if (!HeaderProcessor::decryptPushMessage(block, true, cachedInfo(), a, &truncated)) {
            continue;
        }
        // Handed out: either nothing at all, or exactly what was sent.
        if (a.mimeType.isEmpty()) {
            QVERIFY2(truncated && a.data.isEmpty() && a.thumbnail.isEmpty(),
                     qPrintable(QString::number(at)));
        } else {
            QCOMPARE(a.mimeType, u.attributes.mimeType);
            QCOMPARE(a.data, u.attributes.data);
        }
    }
}

void TestHeaderAttributes::damagedInputs() {
    QRandomGenerator random(2405);
    // Overwrites one to six bytes, then keeps a random prefix of anything from no byte to the full
    // length. The input must not be empty, because a position below its size is drawn.
    auto damage = [&random](QByteArray data) {
        const int changes = 1 + int(random.bounded(6));
        for (int i = 0; i < changes; ++i) {
            data[int(random.bounded(data.size()))] = char(random.bounded(256));
        }
        return data.left(int(random.bounded(data.size() + 1)));
    };

    // Attribute fields: every cut and seeded damage, with and without a truncation flag.
    const QByteArray fields = attributeFields(QByteArray(50, 'T'), QByteArray(100, 'X'));
    for (int cut = 0; cut <= fields.size(); ++cut) {
        MessageDownloadAttributes a;
        bool truncated = false;
        HeaderProcessor::fillAttributes(fields.left(cut), a, &truncated);
        QVERIFY(sizesWithin(a, cut));
    }
    for (int round = 0; round < 3000; ++round) {
        const QByteArray damaged = damage(fields);
        MessageDownloadAttributes a;
        bool truncated = false;
        HeaderProcessor::fillAttributes(damaged, a, round % 2 ? &truncated : nullptr);
        QVERIFY(sizesWithin(a, damaged.size()));
    }

    // Push payloads: every cut with the check off.
    const QByteArray block = pushBlock(pushUpload());
    for (int cut = 0; cut <= block.size(); ++cut) {
        MessageDownloadAttributes a;
        bool truncated = false;
        // The result is ignored on purpose: the size bound has to hold whether a cut is refused or
        // accepted.
        HeaderProcessor::decryptPushMessage(block.left(cut), true, cachedInfo(), a, &truncated);
        QVERIFY(sizesWithin(a, cut));
    }

    // Public headers: damage that keeps the hash right reaches the structure checks.
    TestCertificateAuthority ca;
    const messagetest::Device bob = messagetest::makeDevice(ca, "bob", 0xb1);
    PendingUpload u;
    u.certificatesInfo.knownCertificates = {bob.certificatePem, bob.certificatePem};
    MessageEncryptor encryptor;
    QVERIFY(HeaderProcessor::createPublicHeader(encryptor, u));
    const QByteArray header = u.certificatesInfo.encodedPublicHeader;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("0"));
    // Every damaged header is logged; thousands of lines would hide the test's own output.
    QLoggingCategory::setFilterRules(QStringLiteral("c.mesgs.ap=false"));
    for (int round = 0; round < 1500; ++round) {
        // The first rounds take the prefixes of the header, from empty to one byte short, the
        // later ones random damage. Hashing the damaged bytes rules out result 1, the hash
        // mismatch, which leaves 0 and 2.
        const QByteArray damaged = round < header.size() ? header.left(round) : damage(header);
        QVERIFY(writeFile(path, damaged));
        MessageDecryptor decryptor;
        QByteArray report;
        const int result = HeaderProcessor::parsePublicHeader(path, sha256(damaged), decryptor,
                                                              bob.keys(), report);
        QVERIFY(result == 0 || result == 2);
        QVERIFY(decryptor.wrappedKey.size() <= damaged.size());
        QVERIFY(decryptor.ephemeralPublicKey.size() <= damaged.size());
        if (result == 0) {
            // Damage that still parses hands its key material to init(). Whether it unwraps is
            // left open; the call just has to return. The IV is filler, since a public header
            // carries none.
            decryptor.iv = QByteArray(16, 'i');
            decryptor.init();
        }
    }
    // setFilterRules() replaces the earlier rules as a whole, so the filter of initTestCase() is
    // set again.
    QLoggingCategory::setFilterRules(QStringLiteral("c.mesgs.ap.debug=false"));
}

QTEST_GUILESS_MAIN(TestHeaderAttributes)
#include "tst_headerattributes.moc"
