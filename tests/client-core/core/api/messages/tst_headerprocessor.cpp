/*
 * Tests the two headers of a message in both directions: the public header, which wraps one
 * message key for many devices, and the encrypted header, which carries the attributes. Test
 * devices come from a certificate authority made once for the run; upload() turns them into a
 * PendingUpload, and send() encrypts that into a Sent with the pieces a receiver would download.
 * The tests write these pieces as block files 0 and 1, whole or altered, and let HeaderProcessor
 * parse them with one device's keys. split() and join() take a public header apart and rebuild it
 * by hand, so that single parts can be changed. The storage of cached keys is shared by the tests
 * and emptied by init().
 */
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "../../storages/encryptedstoragetestsupport.h"
#include "core/api/messages/filefordeviceexinternal2.h"
#include "core/api/messages/headerprocessor.h"
#include "core/api/messages/messagedecryptor.h"
#include "core/api/messages/messageencryptor.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/pendingupload.h"
#include "core/storages/localcachedcertificatesstorage.h"
#include "core/utils/corethreadpool.h"
#include "messagetestsupport.h"

using namespace CoreApi::ApiV2;
using CoreApi::LocalCachedCertificatesStorage;
using messagetest::Device;
using messagetest::loginHash;
using messagetest::makeDevice;
using messagetest::readFile;
using messagetest::sha256;
using messagetest::writeFile;

namespace {

using Kind = TestCertificateAuthority::KeyKind;

// The pieces of a public header with its key section.
struct HeaderParts {
    // Number of recipients. Identifiers and wrapped keys are parallel lists of this length:
    // keyIds[i] belongs to wrapped[i].
    int entries = 0;
    QList<QByteArray> keyIds;
    QByteArray ephemeralKey;
    // One length serves the wrapped keys of all recipients and is stored in a single byte, as is
    // the length of the ephemeral key.
    int entryLength = 0;
    QList<QByteArray> wrapped;
};

// Reads the layout without checking bounds, so it needs a complete header with its key section: a
// two-byte word, 20 bytes per identifier, a length byte and the ephemeral key, a length byte and
// the wrapped keys. With two recipients the ephemeral key's length byte is at 2 + 2 * 20 = 42.
HeaderParts split(const QByteArray& header) {
    HeaderParts parts;
    // The high bit of the word says that a key section follows; the count is in the low 15 bits.
    parts.entries = qFromBigEndian<quint16>(header.constData()) & 0x7FFF;
    int offset = 2;
    for (int i = 0; i < parts.entries; ++i, offset += 20) {
        parts.keyIds << header.mid(offset, 20);
    }
    const int l = quint8(header.at(offset));
    parts.ephemeralKey = header.mid(offset + 1, l);
    offset += 1 + l;
    parts.entryLength = quint8(header.at(offset));
    offset += 1;
    for (int i = 0; i < parts.entries; ++i, offset += parts.entryLength) {
        parts.wrapped << header.mid(offset, parts.entryLength);
    }
    return parts;
}

// The reverse of split(), except that word and entryLength are written as given and not derived
// from the lists. This lets a row announce 3000 entries and supply none. Both lengths go into one
// byte, so they must not exceed 255.
QByteArray join(quint16 word, const QList<QByteArray>& keyIds, const QByteArray& ephemeralKey,
                int entryLength, const QList<QByteArray>& wrapped) {
    QByteArray out(2, '\0');
    qToBigEndian(word, out.data());
    for (const QByteArray& id : keyIds) {
        out += id;
    }
    out += char(ephemeralKey.size()) + ephemeralKey + char(entryLength);
    for (const QByteArray& entry : wrapped) {
        out += entry;
    }
    return out;
}

QByteArray flipped(QByteArray data, int index) {
    data[index] = char(data.at(index) ^ 0x01);
    return data;
}

QJsonObject reportOf(const QByteArray& report) {
    return QJsonDocument::fromJson(report).object();
}

// Values picked to show losses on the way: a sender name with a two-byte UTF-8 character, a
// thumbnail whose length of 300 does not fit in one byte, and a text with a zero byte inside,
// which would end at "caption" if it were handled as a C string.
MessageUploadAttributes sampleAttributes() {
    MessageUploadAttributes a;
    a.fileName = "photo.jpg";
    a.mimeType = "image/jpeg";
    a.senderDisplayName = "Alice \xc3\xa9";
    a.thumbnail = QByteArray(300, '\x7f');
    a.data = QByteArray("caption") + '\0' + "typed";
    a.attributes = 1;
    a.previewId = "preview-1";
    a.previewData = QByteArray(40, 'p');
    a.chatId = 12;
    return a;
}

// The encrypted header as a sender makes it, and block file 1 framed around it.
struct Sent {
    QByteArray publicHeader;
    QByteArray hash;
    QByteArray iv;
    QByteArray ciphertext;
    QByteArray tag;
    QByteArray key;
    QByteArray aad;
    // Block file 1 starts with the hash that names its public header and ends with the tag, so the
    // ciphertext needs no length of its own: it is what remains between the first 48 and the last
    // 16 bytes.
    QByteArray block1() const { return hash + iv + ciphertext + tag; }
};

}  // namespace

class TestHeaderProcessor : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void publicHeaderForOwnAndReceivers();
    void groupMessageSkipsTheSendersLogin();
    void certificatesThatCannotShareTheHeaderAreSkipped();
    void devicesChainToTheRoot_data();
    void devicesChainToTheRoot();
    void headersThatCannotBeMade_data();
    void headersThatCannotBeMade();
    void parsePublicHeader_data();
    void parsePublicHeader();
    void headerWith2999EntriesIsRead();
    void encryptedHeaderPlaintext_data();
    void encryptedHeaderPlaintext();
    void publicHeaderIsFetchedThenCached();
    void parseEncryptedHeaderFailures_data();
    void parseEncryptedHeaderFailures();

private:
    std::shared_ptr<PendingUpload> upload(const QList<Device>& own, const QList<Device>& receivers,
                                          bool groupChat = false) const;
    Sent send(const PendingUpload& upload, const EncryptionParams* reuse = nullptr) const;
    QString blockPath(quint64 downloadId, int block) const;
    void cache(const QByteArray& hash, const QByteArray& key, const QByteArray& aad);

    // Set up once in initTestCase(), which Qt Test runs before the _data functions, so those can
    // use the devices as well. The temporary directory is different: init() makes it for each row,
    // after the _data function has run, so rows must not hold paths into it.
    std::unique_ptr<TestCertificateAuthority> ca_;
    Device alice_;
    Device aliceTablet_;
    Device bob_;
    Device bobRsa_;
    Device carol_;

    // The storage works on the pool's thread and the container's database, so it is declared after
    // both and gets destroyed before them.
    std::unique_ptr<CoreThreadPool> pool_;
    std::unique_ptr<encryptedstoragetest::Container> container_;
    std::unique_ptr<LocalCachedCertificatesStorage> storage_;
    std::unique_ptr<QTemporaryDir> downloads_;
};

void TestHeaderProcessor::initTestCase() {
    // Headers of thousands of entries log every entry at debug level.
    QLoggingCategory::setFilterRules(QStringLiteral("c.mesgs.ap.debug=false"));
    ca_ = std::make_unique<TestCertificateAuthority>();
    // The last byte-sized argument is the device id that the tests later look for in devicesInfo.
    // The logins "alice" and "Alice" differ in case on purpose; see
    // groupMessageSkipsTheSendersLogin().
    alice_ = makeDevice(*ca_, "alice", 0xa1);
    aliceTablet_ = makeDevice(*ca_, "Alice", 0xa2);
    bob_ = makeDevice(*ca_, "bob", 0xb1);
    bobRsa_ = makeDevice(*ca_, "bob", 0xb2, Kind::Rsa2048);
    carol_ = makeDevice(*ca_, "carol", 0xc1);
    // The header layout has room for identifiers of exactly 20 bytes; split() and the sizes
    // computed in the tests count on it.
    QCOMPARE(alice_.keyId.size(), 20);

    pool_ = std::make_unique<CoreThreadPool>();
    container_ = std::make_unique<encryptedstoragetest::Container>();
    QVERIFY(container_->isReady());
    storage_ = std::make_unique<LocalCachedCertificatesStorage>(
        pool_->thread(CoreThreadPool::CoreExecutionThread), container_->db());
    QVERIFY(storage_->initialize());
}

// Takes things down in the reverse order of their creation, so the storage is gone before its
// database and thread are.
void TestHeaderProcessor::cleanupTestCase() {
    storage_.reset();
    container_.reset();
    pool_.reset();
}

// Runs before every test row. A key cached by an earlier row would let a later one succeed without
// block 0, and replacing the directory object removes the block files left behind, which matters
// because rows reuse the same names.
void TestHeaderProcessor::init() {
    QVERIFY(storage_->clearAllInCache());
    downloads_ = std::make_unique<QTemporaryDir>();
}

std::shared_ptr<PendingUpload> TestHeaderProcessor::upload(const QList<Device>& own,
                                                           const QList<Device>& receivers,
                                                           bool groupChat) const {
    auto u = std::make_shared<PendingUpload>();
    u->attributes = sampleAttributes();
    u->attributes.groupChat = groupChat;
    u->destination.senderHash = loginHash("alice");
    u->destination.receivers = {loginHash("bob"), loginHash("carol")};
    for (const Device& device : own) {
        u->destination.ownCertificates << device.certificate;
    }
    for (const Device& device : receivers) {
        u->certificatesInfo.knownCertificates << device.certificatePem;
    }
    return u;
}

// Encrypts one message as a sender would and keeps what a test needs to play the receiver,
// including the plain key and AAD to compare with. Passing reuse encrypts under a key that is
// already known. If no public header can be made, the result is an empty Sent.
Sent TestHeaderProcessor::send(const PendingUpload& source, const EncryptionParams* reuse) const {
    // createPublicHeader() writes the header and device ids into the upload, so it gets a copy and
    // the caller's stays as it was.
    PendingUpload u = source;
    MessageEncryptor encryptor;
    if (reuse) {
        // Has to happen before the public header is made, because that header wraps the
        // encryptor's key.
        encryptor.setEncryptionParams(*reuse);
    }
    Sent sent;
    if (!HeaderProcessor::createPublicHeader(encryptor, u)) {
        return sent;
    }
    sent.publicHeader = u.certificatesInfo.encodedPublicHeader;
    sent.hash = sha256(sent.publicHeader);
    sent.ciphertext = HeaderProcessor::createEncryptedHeader(encryptor, u);
    // IV and tag are read after the encryption they belong to.
    sent.iv = encryptor.iv();
    sent.tag = encryptor.tag();
    sent.key = encryptor.key();
    sent.aad = encryptor.aad();
    return sent;
}

// Block files lie in a directory per message, named by number: block 1 of download 42 is "42/1"
// below the temporary directory.
QString TestHeaderProcessor::blockPath(quint64 downloadId, int block) const {
    return downloads_->path() + QStringLiteral("/%1/%2").arg(downloadId).arg(block);
}

// Plays an earlier message whose public header was already unwrapped. hash must be the one at the
// start of block 1, since that is what the lookup goes by; the time stamp is nonzero to make the
// entry usable.
void TestHeaderProcessor::cache(const QByteArray& hash, const QByteArray& key,
                                const QByteArray& aad) {
    CachedPublicHeaderInfo info;
    info.headerHash = hash;
    info.key = key;
    info.aad = aad;
    info.timeStamp = 1700000000000LL;
    QVERIFY(storage_->updatePublicHeaderInfo(info));
}

void TestHeaderProcessor::publicHeaderForOwnAndReceivers() {
    auto u = upload({alice_}, {bob_, bobRsa_});
    MessageEncryptor encryptor;
    QVERIFY(HeaderProcessor::createPublicHeader(encryptor, *u));
    const QByteArray header = u->certificatesInfo.encodedPublicHeader;

    // Two entries of 62 bytes and a 33-byte compressed P-256 point.
    QCOMPARE(header.size(), 201);
    // 0x80 is the high byte of the word: the key section flag is set and the count of 2 fits into
    // the low byte.
    QCOMPARE(quint8(header.at(0)), quint8(0x80));
    QCOMPARE(quint8(header.at(1)), quint8(2));
    const HeaderParts parts = split(header);
    QCOMPARE(parts.keyIds, QList<QByteArray>({alice_.keyId, bob_.keyId}));
    QCOMPARE(parts.ephemeralKey.size(), 33);
    QVERIFY(parts.ephemeralKey.at(0) == 0x02 || parts.ephemeralKey.at(0) == 0x03);
    QCOMPARE(parts.entryLength, 62);

    // The RSA device gets no entry and no device id.
    QCOMPARE(u->certificatesInfo.devicesInfo.deviceIds, QList<quint64>({0xa1}));
    QCOMPARE(u->certificatesInfo.devicesInfo.peerDeviceIds, QList<quint64>({0xb1}));
    QVERIFY(u->certificatesInfo.devicesInfo.memberDeviceIds.isEmpty());

    // Every EC recipient unwraps the same key and AAD from its own entry.
    const QString path = downloads_->filePath(QStringLiteral("0"));
    for (const Device& device : {alice_, bob_}) {
        // Written again for each device, so one pass does not depend on what parsing did to the
        // file in the pass before.
        QVERIFY(writeFile(path, header));
        MessageDecryptor decryptor;
        QByteArray report;
        QCOMPARE(HeaderProcessor::parsePublicHeader(path, sha256(header), decryptor, device.keys(),
                                                    report),
                 0);
        // The IV comes from block 1, which this test does not have. init() gets a filler, which
        // has no influence on the unwrapped key and AAD compared below.
        decryptor.iv = QByteArray(16, 'i');
        QVERIFY(decryptor.init());
        QCOMPARE(decryptor.key, encryptor.key());
        QCOMPARE(decryptor.aad, encryptor.aad());
        QVERIFY(report.isEmpty());
    }
    MessageDecryptor decryptor;
    QByteArray report;
    // ignoreMessage() has to precede the call that logs. It is a check too: the test fails if no
    // matching message appears.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("foundKeyIndex == -1"));
    QCOMPARE(
        HeaderProcessor::parsePublicHeader(path, sha256(header), decryptor, bobRsa_.keys(), report),
        2);
}

void TestHeaderProcessor::groupMessageSkipsTheSendersLogin() {
    // aliceTablet_ belongs to the sender ("Alice" hashes as "alice").
    auto u = upload({alice_}, {aliceTablet_, carol_, bob_}, true);
    MessageEncryptor encryptor;
    QVERIFY(HeaderProcessor::createPublicHeader(encryptor, *u));
    const HeaderParts parts = split(u->certificatesInfo.encodedPublicHeader);
    // The own device comes first, then the receivers in the order in which they were given, here
    // carol before bob.
    QCOMPARE(parts.keyIds, QList<QByteArray>({alice_.keyId, carol_.keyId, bob_.keyId}));

    const DevicesInfo& devices = u->certificatesInfo.devicesInfo;
    QCOMPARE(devices.deviceIds, QList<quint64>({0xa1}));
    QVERIFY(devices.peerDeviceIds.isEmpty());
    // Unlike the entries in the header, the members are ordered by login hash. Which of the two
    // hashes is smaller is not obvious, so the expected list is written one way and swapped if
    // needed.
    QList<QPair<QByteArray, QList<quint64>>> members = {{loginHash("bob"), {0xb1}},
                                                        {loginHash("carol"), {0xc1}}};
    if (loginHash("carol") < loginHash("bob")) {
        members.swapItemsAt(0, 1);
    }
    QCOMPARE(devices.memberDeviceIds, members);
}

// Both misfits stand between the own device and bob. That bob still gets his entry shows that a
// misfit is passed over with a warning and does not end the loop.
void TestHeaderProcessor::certificatesThatCannotShareTheHeaderAreSkipped() {
    const Device shortId = makeDevice(*ca_, "bob", 0xb3, Kind::EcP256, QByteArray(8, '\x11'));
    QCOMPARE(shortId.keyId.size(), 8);
    // The first EC certificate fixes the curve of the ephemeral key and the entry length.
    const Device otherCurve = makeDevice(*ca_, "bob", 0xb4, Kind::EcP384);
    auto u = upload({alice_}, {shortId, otherCurve, bob_});
    MessageEncryptor encryptor;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("subjectKeyId size: 8"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("curve: secp384r1"));
    QVERIFY(HeaderProcessor::createPublicHeader(encryptor, *u));
    const HeaderParts parts = split(u->certificatesInfo.encodedPublicHeader);
    QCOMPARE(parts.keyIds, QList<QByteArray>({alice_.keyId, bob_.keyId}));
    QCOMPARE(u->certificatesInfo.devicesInfo.peerDeviceIds, QList<quint64>({0xb1}));
}

void TestHeaderProcessor::devicesChainToTheRoot_data() {
    QTest::addColumn<QByteArray>("issuer");
    // The intermediate the upload is given; empty for none.
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("through the intermediate") << QByteArray("ours") << QByteArray("ours") << true;
    QTest::newRow("by the root itself") << QByteArray("root") << QByteArray("ours") << true;
    QTest::newRow("through a namesake of the intermediate")
        << QByteArray("namesake") << QByteArray("ours") << false;
    QTest::newRow("through an intermediate of another root")
        << QByteArray("namesake") << QByteArray("namesake") << false;
    QTest::newRow("through an intermediate not given")
        << QByteArray("ours") << QByteArray() << false;
    QTest::newRow("through a certificate of the root that is no authority")
        << QByteArray("server") << QByteArray("server") << false;
}

// A receiver's device gets the key only when its chain ends at the root, whichever intermediate
// the upload is handed.
void TestHeaderProcessor::devicesChainToTheRoot() {
    QFETCH(QByteArray, issuer);
    QFETCH(QByteArray, given);
    QFETCH(bool, admitted);
    // The first and third authority bear the same name but descend from different roots, so a
    // check that compared names alone would admit the wrong devices. The server certificate does
    // descend from the right root, but it is made without the authority property.
    const TestCertificateAuthority ours(*ca_, "Nuvaro Test Intermediate");
    const TestCertificateAuthority otherRoot("Another Root");
    const TestCertificateAuthority namesake(otherRoot, "Nuvaro Test Intermediate");
    // Say the front end's own TLS certificate, handed in as the intermediate.
    const TestCertificateAuthority server(*ca_, "Nuvaro Test Server", false);
    // Maps a row's word to an authority; "root", like any other word not listed, gives the root
    // itself. It returns a reference, so the authorities above have to outlive its use.
    const auto authority = [&](const QByteArray& name) -> const TestCertificateAuthority& {
        return name == "ours"       ? ours
               : name == "namesake" ? namesake
               : name == "server"   ? server
                                    : *ca_;
    };
    const Device bob = makeDevice(authority(issuer), "bob", 0xb5);
    auto u = upload({alice_}, {carol_, bob});
    // upload() leaves both of these fields unset; the devices of the other tests get their entries
    // without them.
    u->trustedRootPem = ca_->certificatePem();
    if (!given.isEmpty()) {
        u->trustedIntermediateDer = authority(given).certificateDer();
    }
    if (!admitted) {
        // A refusal is logged as critical, yet the header is still made: the device is left out
        // and the others keep their entries.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("receiver certificate refused"));
    }
    MessageEncryptor encryptor;
    QVERIFY(HeaderProcessor::createPublicHeader(encryptor, *u));
    const HeaderParts parts = split(u->certificatesInfo.encodedPublicHeader);
    // carol's certificate comes directly from the root, so she is expected in every row, whichever
    // intermediate is given.
    QList<QByteArray> expected{alice_.keyId, carol_.keyId};
    if (admitted) {
        expected << bob.keyId;
    }
    QCOMPARE(parts.keyIds, expected);
}

// Each row leaves no usable recipient or too many, and no own certificate is added that could
// rescue it. The log text tells the reasons apart, since createPublicHeader() itself just returns
// false.
void TestHeaderProcessor::headersThatCannotBeMade_data() {
    QTest::addColumn<QList<QByteArray>>("receiverPems");
    QTest::addColumn<QString>("log");
    QTest::newRow("no certificate") << QList<QByteArray>() << "0 certs for encryption";
    QTest::newRow("only RSA") << QList<QByteArray>{bobRsa_.certificatePem} << "no EC certificate";
    // The second entry is a good certificate with one space in front, which is enough to make it
    // unreadable.
    QTest::newRow("only unreadable certificates")
        << QList<QByteArray>{QByteArray("garbage"), QByteArray(" ") + bob_.certificatePem}
        << "no EC certificate";
    const Device shortId = makeDevice(*ca_, "bob", 0xb4, Kind::EcP256, QByteArray(21, '\x22'));
    QTest::newRow("only a 21-byte key id")
        << QList<QByteArray>{shortId.certificatePem} << "no EC certificate";
    QList<QByteArray> many;
    // One certificate repeated will do, as repetitions count. 3000 is the first number refused;
    // headerWith2999EntriesIsRead() covers the largest one the reader takes.
    for (int i = 0; i < 3000; ++i) {
        many << bob_.certificatePem;
    }
    QTest::newRow("3000 entries") << many << "too many certificates";
}

void TestHeaderProcessor::headersThatCannotBeMade() {
    QFETCH(QList<QByteArray>, receiverPems);
    QFETCH(QString, log);
    auto u = upload({}, {});
    u->certificatesInfo.knownCertificates = receiverPems;
    // Values from an earlier attempt show that a failure leaves the upload untouched. A header
    // half replaced, or device ids without their header, would no longer fit together.
    u->certificatesInfo.encodedPublicHeader = "earlier header";
    u->certificatesInfo.devicesInfo.peerDeviceIds = {7};
    MessageEncryptor encryptor;
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QRegularExpression::escape(log)));
    QVERIFY(!HeaderProcessor::createPublicHeader(encryptor, *u));
    QCOMPARE(u->certificatesInfo.encodedPublicHeader, QByteArray("earlier header"));
    QCOMPARE(u->certificatesInfo.devicesInfo.peerDeviceIds, QList<quint64>({7}));
}

// Expected results: 0 if an entry for bob was found, 1 if the file does not match the hash, 2 if
// the header is malformed or not meant for him. A result of 0 does not promise a usable key; that
// shows in init(), and an empty key column marks the rows where it fails.
void TestHeaderProcessor::parsePublicHeader_data() {
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("hashMatches");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    // The key init() unwraps; empty when it must fail.
    QTest::addColumn<QByteArray>("key");

    // bob, whose keys the test uses, is last of three. Cutting the end of the header therefore
    // damages his entry, and the first two entries alone make a header that is foreign to him.
    auto u = upload({alice_}, {carol_, bob_});
    const Sent sent = send(*u);
    const HeaderParts parts = split(sent.publicHeader);
    const int n = parts.entries;
    const int w = parts.entryLength;
    QCOMPARE(n, 3);

    QTest::newRow("own entry last") << sent.publicHeader << true << 0 << QString() << sent.key;
    QTest::newRow("hash differs") << sent.publicHeader << false << 1
                                  << QStringLiteral("check hash failed") << QByteArray();
    QTest::newRow("one byte") << QByteArray(1, '\x80') << true << 2
                              << QStringLiteral("Invalid headerdata size") << QByteArray();
    // Four bytes in all: the word and two zero lengths. The reason names the limit and not the
    // size, so the count is judged before the missing identifiers are noticed.
    QTest::newRow("3000 entries") << join(0x8000 | 3000, {}, {}, 0, {}) << true << 2
                                  << QStringLiteral("decrypt FAILED!!! certificates LIMIT")
                                  << QByteArray();
    QTest::newRow("no entries") << join(0x8000, {}, parts.ephemeralKey, w, {}) << true << 2
                                << QStringLiteral("Error: foundKeyIndex == -1") << QByteArray();
    QTest::newRow("no own key") << join(0x8000 | 2, parts.keyIds.mid(0, 2), parts.ephemeralKey, w,
                                        parts.wrapped.mid(0, 2))
                                << true << 2 << QStringLiteral("Error: foundKeyIndex == -1")
                                << QByteArray();
    // The header has 2 + 60 + 35 + 186 = 283 bytes; without the last one, bob's wrapped key has 61
    // of its 62.
    QTest::newRow("own entry cut short")
        << sent.publicHeader.left(sent.publicHeader.size() - 1) << true << 2
        << QStringLiteral("Invalid headerdata size (2)") << QByteArray();
    // Ends right after the identifiers, at 62 bytes, although the high bit announces a key
    // section. bob's identifier is found, so the reason is the size.
    QTest::newRow("key section missing")
        << join(0x8000 | n, parts.keyIds, {}, 0, {}).left(2 + 20 * n) << true << 2
        << QStringLiteral("Invalid headerdata size (2)") << QByteArray();
    // At 61 bytes the last identifier has 19 bytes left and matches nobody, so the reason is a
    // missing key and not the size.
    QTest::newRow("identifiers cut short")
        << sent.publicHeader.left(2 + 20 * n - 1) << true << 2
        << QStringLiteral("Error: foundKeyIndex == -1") << QByteArray();
    // The first of two entries with the same identifier is used.
    QList<QByteArray> ids = {parts.keyIds.at(2), parts.keyIds.at(2)};
    QTest::newRow("same identifier twice")
        << join(0x8000 | 2, ids, parts.ephemeralKey, w, {parts.wrapped.at(2), QByteArray(w, 'x')})
        << true << 0 << QString() << sent.key;
    // With the order reversed, the first entry is still the one taken: parsing succeeds,
    // unwrapping fails, and the good second entry is not tried.
    QTest::newRow("same identifier twice, first damaged")
        << join(0x8000 | 2, ids, parts.ephemeralKey, w, {QByteArray(w, 'x'), parts.wrapped.at(2)})
        << true << 0 << QString() << QByteArray();
    // Without the high bit the reader finds the key but no material for it.
    QTest::newRow("high bit clear") << join(3, parts.keyIds, parts.ephemeralKey, w, parts.wrapped)
                                    << true << 0 << QString() << QByteArray();
}

void TestHeaderProcessor::parsePublicHeader() {
    QFETCH(QByteArray, header);
    QFETCH(bool, hashMatches);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(QByteArray, key);
    const QString path = downloads_->filePath(QStringLiteral("0"));
    QVERIFY(writeFile(path, header));
    MessageDecryptor decryptor;
    // Leftovers of a reused decryptor cannot be unwrapped, so a key that comes out of init() must
    // stem from the header just parsed.
    decryptor.ephemeralPublicKey = "left from an earlier header";
    decryptor.wrappedKey = "left from an earlier header";
    QByteArray report;
    if (result != 0) {
        // Any critical message will do here; the reason in the report is compared exactly below.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("."));
    }
    const QByteArray expected = hashMatches ? sha256(header) : QByteArray(32, 'x');
    QCOMPARE(HeaderProcessor::parsePublicHeader(path, expected, decryptor, bob_.keys(), report),
             result);
    if (result == 0) {
        QVERIFY(report.isEmpty());
        QVERIFY(QFile::exists(path));
        QCOMPARE(decryptor.ownPrivateKey, bob_.privateKeyPem);
        decryptor.iv = QByteArray(16, 'i');
        if (key.isEmpty()) {
            // Parsing went well but the material is missing or damaged, so the failure shows up in
            // the key agreement.
            QTest::ignoreMessage(QtCriticalMsg,
                                 QRegularExpression("NVR_ECDH_decrypt_internal failed"));
            QVERIFY(!decryptor.init());
        } else {
            QVERIFY(decryptor.init());
            QCOMPARE(decryptor.key, key);
        }
        return;
    }
    QCOMPARE(reportOf(report).value(QStringLiteral("reason")).toString(), reason);
    // Every malformed or foreign header is deleted; it must be fetched again anyway.
    QVERIFY(!QFile::exists(path));
}

// The largest count the reader accepts, with bob at the very end, so the search has to pass 2998
// foreign identifiers and the offset of his wrapped key lies far into a file of about 240 KiB.
void TestHeaderProcessor::headerWith2999EntriesIsRead() {
    auto u = upload({}, {bob_});
    const Sent sent = send(*u);
    const HeaderParts parts = split(sent.publicHeader);
    QList<QByteArray> ids;
    QList<QByteArray> wrapped;
    for (int i = 0; i < 2998; ++i) {
        // The fill byte repeats after 256 rounds, so four decimal digits at the front make each
        // identifier unique: number 7 starts with "0007".
        ids << QByteArray(20, char(i)).replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        wrapped << QByteArray(parts.entryLength, 'w');
    }
    ids << bob_.keyId;
    // The wrapped key moves from the one-entry header to the end of the large one. It still
    // unwraps because the ephemeral key is taken over with it.
    wrapped << parts.wrapped.first();
    const QByteArray header =
        join(0x8000 | 2999, ids, parts.ephemeralKey, parts.entryLength, wrapped);
    const QString path = downloads_->filePath(QStringLiteral("0"));
    QVERIFY(writeFile(path, header));
    MessageDecryptor decryptor;
    QByteArray report;
    QCOMPARE(
        HeaderProcessor::parsePublicHeader(path, sha256(header), decryptor, bob_.keys(), report),
        0);
    // Here the real IV is needed, because the ciphertext is decrypted below as proof that the key
    // is the right one.
    decryptor.iv = sent.iv;
    QVERIFY(decryptor.init());
    QCOMPARE(decryptor.key, sent.key);
    QVERIFY(!decryptor.decryptBlock(sent.ciphertext, sent.tag).isEmpty());
}

void TestHeaderProcessor::encryptedHeaderPlaintext_data() {
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<int>("unpadded");
    // Length 4, version 2, name 4 + n, "mime" 8, null 4, two receivers 16, "thmb" 8, empty 4,
    // attributes 8, two nulls 8: 66 + n bytes.
    QTest::newRow("padded") << QByteArray("a") << 67;
    QTest::newRow("already a multiple of 16") << QByteArray(14, 'n') << 80;
}

// Pins the plaintext layout byte for byte, since receivers depend on it. The fields include a null
// array, an empty one and a negative number, whose encodings are easily changed by accident.
void TestHeaderProcessor::encryptedHeaderPlaintext() {
    QFETCH(QByteArray, fileName);
    QFETCH(int, unpadded);
    PendingUpload u;
    u.attributes.fileName = fileName;
    u.attributes.mimeType = "mime";
    u.attributes.senderDisplayName = QByteArray();
    u.destination.receivers = {"r1", "r2"};
    u.attributes.thumbnail = "thmb";
    u.attributes.data = "";
    u.attributes.attributes = -2;
    u.attributes.previewId = QByteArray();
    u.attributes.previewData = QByteArray();
    MessageEncryptor encryptor;
    const QByteArray ciphertext = HeaderProcessor::createEncryptedHeader(encryptor, u);
    QCOMPARE(ciphertext.size() % 16, 0);
    // Rounds up to whole blocks of 16: 67 becomes 82 / 16 * 16 = 80, while 80 stays 80 and gets no
    // extra block.
    QCOMPARE(ciphertext.size(), (unpadded + 15) / 16 * 16);

    MessageDecryptor decryptor;
    // The key is set directly and there is nothing to unwrap, so reinitCypher() is used in place
    // of init().
    decryptor.key = encryptor.key();
    decryptor.aad = encryptor.aad();
    decryptor.iv = encryptor.iv();
    QVERIFY(decryptor.reinitCypher());
    const QByteArray plaintext = decryptor.decryptBlock(ciphertext, encryptor.tag());
    QCOMPARE(plaintext.size(), ciphertext.size());

    // The fields laid out byte by byte, big-endian, null arrays as 0xFFFFFFFF.
    QByteArray expected(4, '\0');
    // The length field counts what follows it, padding included: 80 - 4 = 76 in both rows, though
    // the fields of the first end at byte 67.
    qToBigEndian<qint32>(plaintext.size() - 4, expected.data());
    expected += QByteArray::fromHex("0001");
    expected += QByteArray::fromHex(QByteArray::number(fileName.size(), 16).rightJustified(8, '0'));
    expected += fileName;
    expected += QByteArray::fromHex("00000004") + "mime";
    expected += QByteArray::fromHex("ffffffff");
    expected += QByteArray::fromHex(
                    "00000002"
                    "00000002") +
                "r1" + QByteArray::fromHex("00000002") + "r2";
    expected += QByteArray::fromHex("00000004") + "thmb";
    expected += QByteArray::fromHex("00000000");
    // -2 as a 64-bit two's complement number.
    expected += QByteArray::fromHex("fffffffffffffffe");
    expected += QByteArray::fromHex(
        "ffffffff"
        "ffffffff");
    QCOMPARE(expected.size(), unpadded);
    // The padding bytes are left out of the comparison. Hex makes a mismatch readable in the log.
    QCOMPARE(plaintext.left(unpadded).toHex(), expected.toHex());

    MessageDownloadAttributes read;
    // fillAttributes() starts at the version, so the length field is cut off first. Padding behind
    // the last field must not disturb it.
    HeaderProcessor::fillAttributes(plaintext.mid(4), read);
    QCOMPARE(read.fileName, fileName);
    QCOMPARE(read.receivers, QList<QByteArray>({"r1", "r2"}));
    QCOMPARE(read.attributes, qint64(-2));
    QVERIFY(read.previewId.isNull());
}

// Follows one receiver through three calls: block 0 missing, block 0 present, and a second message
// that relies on the key cached by the first. The order matters, since each call builds on the
// files and the cache left by the one before.
void TestHeaderProcessor::publicHeaderIsFetchedThenCached() {
    auto u = upload({alice_}, {bob_, carol_});
    const Sent first = send(*u);
    QVERIFY(!first.publicHeader.isEmpty());
    FileForDeviceExInternal2 message;
    message.downloadId = 1700000000001000ULL;
    message.serverChatId = 555;
    message.senderMessageId = 66;
    QVERIFY(writeFile(blockPath(message.downloadId, 1), first.block1()));

    // No cached key and no block 0: block 0 has to be fetched.
    MessageDecryptor decryptor;
    MessageDownloadAttributes attributes;
    QByteArray report;
    QCOMPARE(HeaderProcessor::parseEncryptedHeader(message, attributes, decryptor, bob_.keys(),
                                                   downloads_->path(), storage_.get(), report),
             ResultUnencryptedHeaderNeedLoaded);
    QCOMPARE(message.expectedPublicHeaderHash, first.hash);
    // The fallback of 9 tells a missing entry from a stored 0, which marks the block as still to
    // be downloaded.
    QCOMPARE(message.downloadedBlocks.value(0, 9), quint16(0));
    QVERIFY(report.isEmpty());
    QVERIFY(attributes.mimeType.isEmpty());

    // Block 0 arrives: the key is unwrapped, the header read and the key cached.
    QVERIFY(writeFile(blockPath(message.downloadId, 0), first.publicHeader));
    // The same message, attributes and decryptor are used again, as in a retry after the download;
    // the first attempt must have left nothing in them that gets in the way.
    QCOMPARE(HeaderProcessor::parseEncryptedHeader(message, attributes, decryptor, bob_.keys(),
                                                   downloads_->path(), storage_.get(), report),
             ResultSuccess);
    const MessageUploadAttributes& sentAttributes = u->attributes;
    QCOMPARE(attributes.fileName, sentAttributes.fileName);
    QCOMPARE(attributes.mimeType, sentAttributes.mimeType);
    QCOMPARE(attributes.senderDisplayName, sentAttributes.senderDisplayName);
    QCOMPARE(attributes.receivers, u->destination.receivers);
    QCOMPARE(attributes.thumbnail, sentAttributes.thumbnail);
    QCOMPARE(attributes.data, sentAttributes.data);
    QCOMPARE(attributes.attributes, sentAttributes.attributes);
    QCOMPARE(attributes.previewId, sentAttributes.previewId);
    QCOMPARE(attributes.previewData, sentAttributes.previewData);
    // These two values come from the message object and not from the encrypted header.
    QCOMPARE(attributes.chatIdOnServer, qint64(555));
    QCOMPARE(attributes.senderMessageId, qint64(66));
    QVERIFY(report.isEmpty());
    const CachedPublicHeaderInfo cached = storage_->getPublicHeaderInfoByHeaderHash(first.hash);
    QVERIFY(cached.isUsable());
    QCOMPARE(cached.key, first.key);
    QCOMPARE(cached.aad, first.aad);

    // A later message under the same public header needs neither block 0 nor the own keys.
    QVERIFY(QFile::remove(blockPath(message.downloadId, 0)));
    // The second message is encrypted under the key and AAD of the first, as a sender does who
    // goes on using a public header.
    const EncryptionParams reuse{first.key, first.aad};
    auto later = upload({alice_}, {bob_, carol_});
    later->attributes.data = "second message";
    Sent second = send(*later, &reuse);
    // send() has made a new public header for the second message. Block 1 must name the first one
    // instead, as that hash is the key to the cache entry.
    second.hash = first.hash;
    FileForDeviceExInternal2 secondMessage;
    secondMessage.downloadId = 1700000000002000ULL;
    QVERIFY(writeFile(blockPath(secondMessage.downloadId, 1), second.block1()));
    MessageDecryptor secondDecryptor;
    MessageDownloadAttributes secondAttributes;
    // The empty key list proves that the key came from the cache: with block 0 gone and no own
    // keys there is no other way to it.
    QCOMPARE(HeaderProcessor::parseEncryptedHeader(secondMessage, secondAttributes, secondDecryptor,
                                                   {}, downloads_->path(), storage_.get(), report),
             ResultSuccess);
    QCOMPARE(secondAttributes.data, QByteArray("second message"));
    QVERIFY(secondMessage.downloadedBlocks.isEmpty());
}

// bob is the reader in every row. A null block0 or block1 means that the file is not written at
// all. marked lists the blocks to be downloaded again, which are those whose file is missing, too
// short or does not match its hash; a failed decryption marks none.
void TestHeaderProcessor::parseEncryptedHeaderFailures_data() {
    QTest::addColumn<QByteArray>("block0");
    QTest::addColumn<QByteArray>("block1");
    // Key and AAD cached for the hash named by block 1; none when empty.
    QTest::addColumn<QByteArray>("cachedMaterial");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("reportKeys");
    QTest::addColumn<QList<int>>("marked");
    QTest::addColumn<int>("logType");
    QTest::addColumn<QString>("log");

    // The report grows with the progress made: each later stage adds keys to those of the stage
    // before, so the expected keys also show how far parsing got.
    const QStringList common = {
        QStringLiteral("Using cached data for decrypting"), QStringLiteral("headerData.size"),
        QStringLiteral("MAC of Encrypted header"), QStringLiteral("unencryptedHeaderHash")};
    const QStringList withTimeStamp = common + QStringList{"publicHeaderInfo.timeStamp"};
    const QStringList decryptKeys = withTimeStamp + QStringList{"ownECKeys.size"};
    const int critical = QtCriticalMsg;
    const int warning = QtWarningMsg;
    const Sent sent = send(*upload({alice_}, {bob_}));
    const QByteArray material = sent.key + sent.aad;
    const QByteArray none;
    const QByteArray block1 = sent.block1();
    const QByteArray lastTagByte = flipped(block1, block1.size() - 1);

    QTest::newRow("block 1 missing")
        << none << none << none << int(ResultIOFailed) << "Unable to open block file"
        << QStringList() << QList<int>{1} << critical << "Unable to open block file";
    // 47 bytes are one short of a 32-byte hash and a 16-byte tag.
    QTest::newRow("block 1 of 47 bytes")
        << sent.publicHeader << block1.left(47) << none << int(ResultParseFailed)
        << "Invalid header data" << QStringList{"headerData.size", "MAC of Encrypted header"}
        << QList<int>{1} << critical << "Invalid header data";
    QTest::newRow("block 1 of 64 bytes, key cached")
        << none << sent.hash + sent.iv + sent.tag << material << int(ResultParseFailed)
        << "No header data" << QStringList() << QList<int>() << warning << "No header data";
    QTest::newRow("block 1 of 64 bytes, key from block 0")
        << sent.publicHeader << sent.hash + sent.iv + sent.tag << none << int(ResultParseFailed)
        << "No header data" << QStringList() << QList<int>() << warning << "No header data";
    // Byte 100 lies in the wrapped key of alice, the first recipient. bob does not need it, but
    // the hash covers the whole file, so the block is rejected for him too.
    QTest::newRow("flipped byte of block 0")
        << flipped(sent.publicHeader, 100) << block1 << none << int(ResultHashFailed)
        << "check hash failed" << QStringList{"headerHash should be", "headerHash have"}
        << QList<int>{0} << critical << "check hash failed";
    QTest::newRow("flipped tag byte, key cached")
        << none << lastTagByte << material << int(ResultParseFailed) << "Unable to decrypt block"
        << decryptKeys << QList<int>() << warning << "Unable to decrypt block";
    QTest::newRow("flipped tag byte, key from block 0")
        << sent.publicHeader << lastTagByte << none << int(ResultParseFailed)
        << "Unable to decrypt block" << decryptKeys << QList<int>() << warning
        << "Unable to decrypt block";
    // 48 bytes serve as a 32-byte key and a 16-byte AAD. They have the right size and are stored
    // under the right hash, so nothing but the tag reveals the mismatch.
    QTest::newRow("cached key of another header")
        << none << block1 << QByteArray(48, 'k') << int(ResultParseFailed)
        << "Unable to decrypt block" << decryptKeys << QList<int>() << warning
        << "Unable to decrypt block";
    // 58 bytes are enough for hash and tag, but just 10 remain between them where the IV needs 16.
    QTest::newRow("block 1 without a whole IV, key cached")
        << none << block1.left(32 + 10 + 16) << material << int(ResultParseFailed)
        << "Unable to reinit cypher" << withTimeStamp << QList<int>() << warning
        << "Unable to reinit cypher";

    const Sent toCarol = send(*upload({}, {carol_}));
    QTest::newRow("block 0 names no own key")
        << toCarol.publicHeader << toCarol.block1() << none << int(ResultParseFailed)
        << "Error: foundKeyIndex == -1" << QStringList() << QList<int>() << critical
        << "foundKeyIndex == -1";
    // Keeps the word and the two identifiers, 42 bytes, and clears the high bit; the count in the
    // second byte stays 2. Block 1 has to name the hash of this altered header, or the hash check
    // would stop the row first. bob's identifier is then found without material to unwrap.
    QByteArray noKeySection = sent.publicHeader.left(2 + 20 * 2);
    noKeySection[0] = 0;
    QTest::newRow("block 0 without key section")
        << noKeySection << sha256(noKeySection) + block1.mid(32) << none << int(ResultParseFailed)
        << "Unable to init messageDecryptor" << common << QList<int>() << critical
        << "NVR_ECDH_decrypt_internal failed";

    // Plaintexts whose length field does not fit, encrypted under the sender's key.
    MessageEncryptor encryptor;
    encryptor.setEncryptionParams(EncryptionParams{sent.key, sent.aad});
    // 0x3e8 is 1000, but 12 bytes follow. The block is encrypted with the right key, so it passes
    // the tag check and the length field itself is put to the test.
    const QByteArray longLength =
        encryptor.encryptBlock(QByteArray::fromHex("000003e8") + QByteArray(12, 'x'));
    QTest::newRow("length field beyond the data")
        << none << sent.hash + encryptor.iv() + longLength + encryptor.tag() << material
        << int(ResultParseFailed) << "Invalid decrypted block data size < 1000"
        << decryptKeys + QStringList{"decryptedBlock.size"} << QList<int>() << warning
        << "unexpected size";
    // Three bytes are too few for the four-byte length field. This encryption comes after the row
    // above has taken its IV and tag, because it replaces the encryptor's tag.
    const QByteArray tiny = encryptor.encryptBlock("abc");
    QTest::newRow("three decrypted bytes")
        << none << sent.hash + encryptor.iv() + tiny + encryptor.tag() << material
        << int(ResultParseFailed) << "EncryptedHeaderSize size < 4"
        << decryptKeys + QStringList{"decryptedBlock.size"} << QList<int>() << warning
        << "EncryptedHeaderSize size <";
}

void TestHeaderProcessor::parseEncryptedHeaderFailures() {
    QFETCH(QByteArray, block0);
    QFETCH(QByteArray, block1);
    QFETCH(QByteArray, cachedMaterial);
    QFETCH(int, result);
    QFETCH(QString, reason);
    QFETCH(QStringList, reportKeys);
    QFETCH(QList<int>, marked);
    QFETCH(int, logType);
    QFETCH(QString, log);

    FileForDeviceExInternal2 message;
    message.downloadId = 42;
    if (!block0.isNull()) {
        QVERIFY(writeFile(blockPath(42, 0), block0));
    }
    if (!block1.isNull()) {
        QVERIFY(writeFile(blockPath(42, 1), block1));
    }
    if (!cachedMaterial.isEmpty()) {
        // Stored under the first 32 bytes of block 1, the hash by which the reader looks up the
        // key.
        cache(block1.left(32), cachedMaterial.left(32), cachedMaterial.mid(32));
    }
    QTest::ignoreMessage(QtMsgType(logType), QRegularExpression(QRegularExpression::escape(log)));
    MessageDecryptor decryptor;
    MessageDownloadAttributes attributes;
    // Starts with text that is not JSON, so a report left unwritten yields an empty reason and
    // fails the comparison.
    QByteArray report = "untouched";
    QCOMPARE(int(HeaderProcessor::parseEncryptedHeader(message, attributes, decryptor, bob_.keys(),
                                                       downloads_->path(), storage_.get(), report)),
             result);
    const QJsonObject json = reportOf(report);
    QCOMPARE(json.value(QStringLiteral("reason")).toString(), reason);
    for (const QString& key : reportKeys) {
        QVERIFY2(json.contains(key), qPrintable(key));
    }
    // Checks the keys and values of the map together: a block listed there must have the value 0,
    // and no block beyond those expected may appear.
    QList<int> markedBlocks;
    for (auto it = message.downloadedBlocks.cbegin(); it != message.downloadedBlocks.cend(); ++it) {
        QCOMPARE(it.value(), quint16(0));
        markedBlocks << it.key();
    }
    QCOMPARE(markedBlocks, marked);
    // Attributes are filled only on success.
    QVERIFY(attributes.mimeType.isNull());
    // A block 0 that is to be fetched again must also be gone from disk, or the next attempt would
    // read the same bad file.
    if (marked.contains(0)) {
        QVERIFY(!QFile::exists(blockPath(42, 0)));
    }
}

// Runs without a GUI application. The moc include below is needed because the Q_OBJECT class is
// declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestHeaderProcessor)
#include "tst_headerprocessor.moc"
