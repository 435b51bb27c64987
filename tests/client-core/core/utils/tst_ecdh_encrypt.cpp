/*
 * Checks the ECDH key wrapping in its two encodings: a compact form whose ephemeral point travels
 * separately, and a self-contained form that carries point, digest name and ukm. initTestCase
 * issues the certificates and keys of four devices, which the tests then share without changing
 * them. wrapCompact and unwrapCompact bundle the compact call sequence, a point being made or
 * decoded before the key is wrapped or unwrapped, and padIsDigestOfYThenX repeats the arithmetic
 * with plain OpenSSL calls. The refusal tests expect a specific error code for each kind of bad
 * input.
 */
#include <openssl/asn1.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <QtTest>

#include "core/utils/ecdh_encrypt.h"
#include "core/utils/opensslhandles.h"
#include "testcertificateauthority.h"

namespace ossl = nuvaro::ossl;

namespace {

// One recipient: wrapping needs only the certificate, unwrapping only the private key.
struct Device {
    ossl::X509Cert cert;
    ossl::Pkey key;
};

// A PEM block that does not parse leaves its handle null, which initTestCase checks before the
// tests use the devices.
Device makeDevice(const TestCertificateAuthority& ca, TestCertificateAuthority::KeyKind kind) {
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "1"}, {"serialNumber", "1a2b"}};
    spec.key = kind;
    const TestCertificateAuthority::Issued issued = ca.issue(spec);
    // A memory BIO reads the given bytes in place without copying them, so issued has to stay
    // alive until both PEM reads are done.
    ossl::Bio certBio(
        BIO_new_mem_buf(issued.certificatePem.constData(), issued.certificatePem.size()));
    ossl::Bio keyBio(
        BIO_new_mem_buf(issued.privateKeyPem.constData(), issued.privateKeyPem.size()));
    Device device;
    device.cert.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr));
    device.key.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
    return device;
}

QByteArray randomBytes(int n) {
    QByteArray bytes(n, Qt::Uninitialized);
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n);
    return bytes;
}

// The non-const data() detaches shared storage first, so writes through the pointer do not reach
// other copies of the array. The pointer is valid until the array is resized or destroyed.
unsigned char* u(QByteArray& bytes) {
    return reinterpret_cast<unsigned char*>(bytes.data());
}

// Takes over a buffer allocated by the library: the bytes are copied into the result before owner
// frees data on return, so the caller must not use or free the pointer again.
QByteArray takeBytes(unsigned char* data, int length) {
    ossl::Bytes owner(data);
    return QByteArray(reinterpret_cast<const char*>(data), length);
}

// Builds the compact record directly, past the length checks of the wrapping call, so that tests
// can encode key and ukm sizes which that call would refuse or not produce.
QByteArray encodeCompact(const QByteArray& wrapped, const QByteArray& ukm) {
    NVR_ENCRYPTED_SIMMETRIC_KEY_INFO* record = NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_new();
    ASN1_OCTET_STRING_set(record->encrypted_key,
                          reinterpret_cast<const unsigned char*>(wrapped.constData()),
                          wrapped.size());
    ASN1_OCTET_STRING_set(record->ukm, reinterpret_cast<const unsigned char*>(ukm.constData()),
                          ukm.size());
    // Starting from null makes i2d allocate the output buffer itself; takeBytes then frees it.
    unsigned char* der = nullptr;
    const int length = i2d_NVR_ENCRYPTED_SIMMETRIC_KEY_INFO(record, &der);
    NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_free(record);
    return takeBytes(der, length);
}

}  // namespace

class TestEcdhEncrypt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void compactFormRoundTripsForEveryRecipient();
    void selfContainedFormRoundTrips();
    void padIsDigestOfYThenX();
    void p384UsesTwelveByteUkm();

    void wrapRefusesBadSecretLengths_data();
    void wrapRefusesBadSecretLengths();
    void compactUnwrapRefusesDamagedForms_data();
    void compactUnwrapRefusesDamagedForms();
    void selfContainedUnwrapRefusesDamagedForms_data();
    void selfContainedUnwrapRefusesDamagedForms();

    void ephemeralKeyNeedsAnEcCertificate();
    void recipientOnAnotherCurveIsRefused();
    void decodeRefusesBytesOffTheCurve_data();
    void decodeRefusesBytesOffTheCurve();
    void storeBignumPadsAndRefusesOverflow();

private:
    // Wraps secret for device_ in the compact form; returns the DER and the ephemeral point.
    QByteArray wrapCompact(const QByteArray& secret, QByteArray* point, const Device& recipient);
    int unwrapCompact(const Device& own, const QByteArray& point, QByteArray der, QByteArray* out,
                      int capacity = 48);

    std::unique_ptr<TestCertificateAuthority> ca_;
    Device device_;
    Device other_;
    Device p384_;
    Device rsa_;
};

void TestEcdhEncrypt::initTestCase() {
    ca_.reset(new TestCertificateAuthority);
    device_ = makeDevice(*ca_, TestCertificateAuthority::KeyKind::EcP256);
    other_ = makeDevice(*ca_, TestCertificateAuthority::KeyKind::EcP256);
    p384_ = makeDevice(*ca_, TestCertificateAuthority::KeyKind::EcP384);
    rsa_ = makeDevice(*ca_, TestCertificateAuthority::KeyKind::Rsa2048);
    QVERIFY(device_.cert && device_.key && other_.cert && p384_.cert && rsa_.cert);
}

// Each call makes a fresh ephemeral key. An empty result means that a step failed, and *point
// stays unset if the failing step was the creation of that key.
QByteArray TestEcdhEncrypt::wrapCompact(const QByteArray& secret, QByteArray* point,
                                        const Device& recipient) {
    // The caller supplies an empty key object for the library to fill; a null one is refused.
    ossl::Pkey ephemeral(EVP_PKEY_new());
    unsigned char* pub = nullptr;
    int pubLength = 0;
    if (NVR_ECDH_make_ephimeral_key(recipient.cert.get(), ephemeral.get(), &pub, &pubLength) != 0) {
        return {};
    }
    *point = takeBytes(pub, pubLength);
    // The wrapping call takes a non-const pointer, so it works on a copy and the caller can still
    // compare against its secret.
    QByteArray copy = secret;
    unsigned char* der = nullptr;
    int derLength = 0;
    if (NVR_ECDH_encrypt_internal(recipient.cert.get(), ephemeral.get(), EVP_sha512(), u(copy),
                                  copy.size(), &der, &derLength) != 0) {
        return {};
    }
    return takeBytes(der, derLength);
}

// Returns the first nonzero code, whether from decoding the point or from unwrapping. When the
// point does not decode, *out is left as it was. The group comes from the recipient's own key, so
// the point has to lie on that key's curve.
int TestEcdhEncrypt::unwrapCompact(const Device& own, const QByteArray& point, QByteArray der,
                                   QByteArray* out, int capacity) {
    ossl::EcGroup group(NVR_ECDH_get_key_group(own.key.get()));
    ossl::EcPoint ephemeral(EC_POINT_new(group.get()));
    QByteArray pointCopy = point;
    const int decoded = NVR_ECDH_decode_ephimeral_pubkey(u(pointCopy), pointCopy.size(),
                                                         group.get(), ephemeral.get());
    if (decoded != 0) {
        return decoded;
    }
    out->fill('\0', 64);
    // Goes in as the capacity and comes back as the number of bytes produced. Truncating to it
    // leaves exactly the plaintext, or an empty array when a refused unwrap sets it to 0.
    int outLength = capacity;
    const int rc = NVR_ECDH_decrypt_internal(own.key.get(), ephemeral.get(), EVP_sha512(), u(der),
                                             der.size(), u(*out), &outLength);
    out->truncate(outLength);
    return rc;
}

void TestEcdhEncrypt::compactFormRoundTripsForEveryRecipient() {
    // One ephemeral key, two recipients: the message path's per-device scheme.
    ossl::Pkey ephemeral(EVP_PKEY_new());
    unsigned char* pub = nullptr;
    int pubLength = 0;
    QCOMPARE(NVR_ECDH_make_ephimeral_key(device_.cert.get(), ephemeral.get(), &pub, &pubLength), 0);
    const QByteArray point = takeBytes(pub, pubLength);
    // A compressed point is one prefix byte, 02 or 03 for the parity of Y, followed by the 32-byte
    // X of P-256.
    QCOMPARE(point.size(), 33);
    QVERIFY(point.at(0) == 0x02 || point.at(0) == 0x03);

    const QByteArray secret = randomBytes(48);
    for (const Device* recipient : {&device_, &other_}) {
        QByteArray copy = secret;
        unsigned char* der = nullptr;
        int derLength = 0;
        QCOMPARE(NVR_ECDH_encrypt_internal(recipient->cert.get(), ephemeral.get(), EVP_sha512(),
                                           u(copy), copy.size(), &der, &derLength),
                 0);
        const QByteArray compact = takeBytes(der, derLength);
        // The size adds up as a 2-byte SEQUENCE header, 2 + 48 for the wrapped key and 2 + 8 for
        // the ukm. The content is therefore 60 bytes, hex 3c, the ukm header sits at offset 52 and
        // its value at 54.
        QCOMPARE(compact.size(), 62);
        QCOMPARE(compact.left(4), QByteArray::fromHex("303c0430"));
        QCOMPARE(compact.mid(52, 2), QByteArray::fromHex("0408"));
        QVERIFY(compact.mid(4, 48) != secret);

        QByteArray plain;
        QCOMPARE(unwrapCompact(*recipient, point, compact, &plain), 0);
        QCOMPARE(plain, secret);
    }

    // The other device's key does not unwrap the first device's form.
    QByteArray ephemeralPoint;
    // Unwrapping with another device's key still returns 0 and yields 48 different bytes, so a
    // zero code says that the form was well formed and not that the key was the right one.
    const QByteArray compact = wrapCompact(secret, &ephemeralPoint, device_);
    QByteArray plain;
    QCOMPARE(unwrapCompact(other_, ephemeralPoint, compact, &plain), 0);
    QVERIFY(plain != secret);
}

void TestEcdhEncrypt::selfContainedFormRoundTrips() {
    QByteArray secret = randomBytes(48);
    const QByteArray original = secret;
    unsigned char* der = nullptr;
    int derLength = 0;
    // A null digest selects SHA-512, as the object identifier at offset 48 of the result confirms.
    QCOMPARE(
        NVR_ECDH_encrypt(device_.cert.get(), nullptr, u(secret), secret.size(), &der, &derLength),
        0);
    QByteArray form = takeBytes(der, derLength);
    // The three parts take 46, 23 and 50 bytes, 119 or hex 77 in all, plus a 2-byte outer header.
    // The derivation info therefore starts at 2 + 46 = 48 and the wrapped key at 48 + 23 = 71.
    QCOMPARE(form.size(), 121);
    // SEQUENCE { SEQUENCE { id-ecPublicKey, OCTET STRING(33) }, SEQUENCE { sha512, OCTET
    // STRING(8) }, OCTET STRING(48) }
    QCOMPARE(form.left(15), QByteArray::fromHex("3077302c06072a8648ce3d0201"
                                                "0421"));
    QCOMPARE(form.mid(48, 15), QByteArray::fromHex("301506096086480165030402030408"));
    QCOMPARE(form.mid(71, 2), QByteArray::fromHex("0430"));

    unsigned char* out = nullptr;
    int outLength = 0;
    QCOMPARE(NVR_ECDH_decrypt(device_.key.get(), u(form), form.size(), &out, &outLength), 0);
    QCOMPARE(takeBytes(out, outLength), original);

    // A 64-byte secret uses the whole SHA-512 digest.
    QByteArray longSecret = randomBytes(64);
    const QByteArray longOriginal = longSecret;
    QCOMPARE(
        NVR_ECDH_encrypt(device_.cert.get(), EVP_sha512(), u(longSecret), 64, &der, &derLength), 0);
    // The buffers of the first round were already freed by takeBytes, so der and out can simply be
    // overwritten here.
    form = takeBytes(der, derLength);
    QCOMPARE(NVR_ECDH_decrypt(device_.key.get(), u(form), form.size(), &out, &outLength), 0);
    QCOMPARE(takeBytes(out, outLength), longOriginal);
}

// Recomputes the shared point with plain OpenSSL calls and checks that the wrapped bytes are the
// secret XOR SHA-512(Y || X), and not SHA-512(X || Y).
void TestEcdhEncrypt::padIsDigestOfYThenX() {
    const QByteArray secret = randomBytes(48);
    QByteArray point;
    const QByteArray compact = wrapCompact(secret, &point, device_);
    QCOMPARE(compact.size(), 62);
    const QByteArray wrapped = compact.mid(4, 48);
    const QByteArray ukm = compact.mid(54, 8);

    // Works from the receiving side: the private key, scaled by the ukm, is multiplied with the
    // ephemeral point, which gives the same shared point as the sender computes.
    ossl::EcGroup group(NVR_ECDH_get_key_group(device_.key.get()));
    ossl::BnCtx ctx(BN_CTX_new());
    ossl::EcPoint ephemeral(EC_POINT_new(group.get()));
    QVERIFY(EC_POINT_oct2point(group.get(), ephemeral.get(),
                               reinterpret_cast<const unsigned char*>(point.constData()),
                               size_t(point.size()), ctx.get()) == 1);
    // With a null pointer going in, OpenSSL allocates the number, and d takes ownership of it.
    BIGNUM* dRaw = nullptr;
    QVERIFY(EVP_PKEY_get_bn_param(device_.key.get(), "priv", &dRaw) == 1);
    ossl::Bignum d(dRaw);
    ossl::Bignum order(BN_new());
    EC_GROUP_get_order(group.get(), order.get(), ctx.get());
    // prime256v1 has cofactor 1, so k = d * ukm mod n.
    ossl::Bignum k(BN_new());
    // The ukm bytes are read as a big-endian integer.
    ossl::Bignum ukmNumber(
        BN_bin2bn(reinterpret_cast<const unsigned char*>(ukm.constData()), ukm.size(), nullptr));
    BN_mod_mul(k.get(), d.get(), ukmNumber.get(), order.get(), ctx.get());
    ossl::EcPoint shared(EC_POINT_new(group.get()));
    // The null argument is the generator's scalar, so the result is k times the ephemeral point
    // alone.
    QVERIFY(EC_POINT_mul(group.get(), shared.get(), nullptr, ephemeral.get(), k.get(), ctx.get()));
    ossl::Bignum x(BN_new());
    ossl::Bignum y(BN_new());
    EC_POINT_get_affine_coordinates(group.get(), shared.get(), x.get(), y.get(), ctx.get());
    QByteArray xBytes(32, '\0');
    QByteArray yBytes(32, '\0');
    // Padding to the full 32 bytes keeps leading zeros. Without it a coordinate with a zero top
    // byte would come out shorter, shift the hash input and make the test fail now and then.
    BN_bn2binpad(x.get(), u(xBytes), 32);
    BN_bn2binpad(y.get(), u(yBytes), 32);

    auto unpad = [&](const QByteArray& hashed) {
        const QByteArray pad = QCryptographicHash::hash(hashed, QCryptographicHash::Sha512);
        QByteArray plain(48, '\0');
        // SHA-512 gives 64 bytes, of which a 48-byte secret uses the first 48.
        for (int i = 0; i < 48; ++i) {
            plain[i] = char(wrapped.at(i) ^ pad.at(i));
        }
        return plain;
    };
    QCOMPARE(unpad(yBytes + xBytes), secret);
    QVERIFY(unpad(xBytes + yBytes) != secret);
}

// On P-384 the point is 1 + 48 = 49 bytes. The longer ukm makes the form 2 + (2 + 48) + (2 + 12) =
// 66 bytes, with the ukm header still at offset 52.
void TestEcdhEncrypt::p384UsesTwelveByteUkm() {
    const QByteArray secret = randomBytes(48);
    QByteArray point;
    const QByteArray compact = wrapCompact(secret, &point, p384_);
    QCOMPARE(point.size(), 49);
    QCOMPARE(compact.size(), 66);
    QCOMPARE(compact.mid(52, 2), QByteArray::fromHex("040c"));
    QByteArray plain;
    QCOMPARE(unwrapCompact(p384_, point, compact, &plain), 0);
    QCOMPARE(plain, secret);
}

// Both forms stop at 64 bytes, since the digest supplies one pad byte for each secret byte. Only
// the compact form also has a lower bound: 47 is refused because unwrapping would not accept it,
// whereas the self-contained form takes 32.
void TestEcdhEncrypt::wrapRefusesBadSecretLengths_data() {
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("expected");
    QTest::newRow("compact 65 > sha512") << true << 65 << int(NVR_ECDH_ERR_SECRET_TOO_LONG);
    QTest::newRow("compact 64") << true << 64 << int(NVR_ECDH_OK);
    QTest::newRow("compact 47 < unwrap minimum") << true << 47 << int(NVR_ECDH_ERR_TOO_SHORT);
    QTest::newRow("compact 16") << true << 16 << int(NVR_ECDH_ERR_TOO_SHORT);
    QTest::newRow("self-contained 65") << false << 65 << int(NVR_ECDH_ERR_SECRET_TOO_LONG);
    QTest::newRow("self-contained 32") << false << 32 << int(NVR_ECDH_OK);
}

void TestEcdhEncrypt::wrapRefusesBadSecretLengths() {
    QFETCH(bool, compact);
    QFETCH(int, length);
    QFETCH(int, expected);
    QByteArray secret = randomBytes(length);
    // Neither value could be a real result, so the checks at the end pass only if a refused call
    // itself writes null and 0.
    unsigned char* der = reinterpret_cast<unsigned char*>(0x1);
    int derLength = -1;
    int rc = 0;
    if (compact) {
        ossl::Pkey ephemeral(EVP_PKEY_new());
        unsigned char* pub = nullptr;
        int pubLength = 0;
        QCOMPARE(NVR_ECDH_make_ephimeral_key(device_.cert.get(), ephemeral.get(), &pub, &pubLength),
                 0);
        // The point is not needed here, but its buffer belongs to the caller and has to be freed.
        ossl::Bytes pubOwner(pub);
        rc = NVR_ECDH_encrypt_internal(device_.cert.get(), ephemeral.get(), EVP_sha512(), u(secret),
                                       length, &der, &derLength);
    } else {
        rc =
            NVR_ECDH_encrypt(device_.cert.get(), EVP_sha512(), u(secret), length, &der, &derLength);
    }
    // Takes ownership only on success. After a refusal der may still hold the marker value, and
    // freeing that would crash before the comparison could report anything.
    ossl::Bytes owner(rc == 0 ? der : nullptr);
    QCOMPARE(rc, expected);
    if (rc != 0) {
        QVERIFY(der == nullptr);
        QCOMPARE(derLength, 0);
    }
}

void TestEcdhEncrypt::compactUnwrapRefusesDamagedForms_data() {
    QTest::addColumn<QByteArray>("der");
    QTest::addColumn<int>("capacity");
    QTest::addColumn<int>("expected");
    // Valid sizes for P-256, so that each row departs from a good form in one respect only.
    const QByteArray wrapped = randomBytes(48);
    const QByteArray ukm = randomBytes(8);
    QTest::newRow("47-byte key") << encodeCompact(randomBytes(47), ukm) << 48
                                 << int(NVR_ECDH_ERR_TOO_SHORT);
    QTest::newRow("7-byte ukm") << encodeCompact(wrapped, randomBytes(7)) << 48
                                << int(NVR_ECDH_ERR_UKM_LENGTH);
    QTest::newRow("9-byte ukm") << encodeCompact(wrapped, randomBytes(9)) << 48
                                << int(NVR_ECDH_ERR_UKM_LENGTH);
    // Cuts inside the 48-byte key while the header still announces 60 bytes of content, so parsing
    // fails before any length check matters.
    QTest::newRow("truncated") << encodeCompact(wrapped, ukm).left(40) << 48
                               << int(NVR_ECDH_ERR_COMPACT_PARSE);
    QTest::newRow("not DER") << QByteArray("hello, world") << 48 << int(NVR_ECDH_ERR_COMPACT_PARSE);
    // This row and the next return the same code for different limits: 65 bytes exceeds the
    // 64-byte digest although the capacity of 80 would admit it, while 56 bytes fits the digest
    // but not a capacity of 48.
    QTest::newRow("longer than the digest")
        << encodeCompact(randomBytes(65), ukm) << 80 << int(NVR_ECDH_ERR_SECRET_TOO_LONG);
    QTest::newRow("longer than the buffer")
        << encodeCompact(randomBytes(56), ukm) << 48 << int(NVR_ECDH_ERR_SECRET_TOO_LONG);
}

void TestEcdhEncrypt::compactUnwrapRefusesDamagedForms() {
    QFETCH(QByteArray, der);
    QFETCH(int, capacity);
    QFETCH(int, expected);
    QByteArray point;
    // Run only for its point: a genuine one lets decoding succeed, so the expected code has to
    // come from the damaged form itself.
    wrapCompact(randomBytes(48), &point, device_);
    QByteArray out;
    QCOMPARE(unwrapCompact(device_, point, der, &out, capacity), expected);
    QVERIFY(out.isEmpty());
}

void TestEcdhEncrypt::selfContainedUnwrapRefusesDamagedForms_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("expected");
    QTest::newRow("curve names RSA") << "rsa" << int(NVR_ECDH_ERR_KEY_TYPE);
    QTest::newRow("unknown kdf") << "kdf" << int(NVR_ECDH_ERR_NO_DIGEST);
    QTest::newRow("truncated") << "truncate" << int(NVR_ECDH_ERR_PARSE);
    // Inside the self-contained form a bad point is reported as a curve error, unlike the direct
    // decoding call, which answers NVR_ECDH_ERR_NOT_A_POINT.
    QTest::newRow("point off the curve") << "point" << int(NVR_ECDH_ERR_CURVE);
    QTest::newRow("short ukm") << "ukm" << int(NVR_ECDH_ERR_UKM_LENGTH);
    QTest::newRow("no key") << "nokey" << int(NVR_ECDH_ERR_NULL_ARGUMENT);
}

void TestEcdhEncrypt::selfContainedUnwrapRefusesDamagedForms() {
    QFETCH(QString, damage);
    QFETCH(int, expected);
    QByteArray secret = randomBytes(48);
    unsigned char* der = nullptr;
    int derLength = 0;
    QCOMPARE(NVR_ECDH_encrypt(device_.cert.get(), nullptr, u(secret), 48, &der, &derLength), 0);
    QByteArray form = takeBytes(der, derLength);

    // d2i advances the pointer it is given, hence a separate cursor.
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(form.constData());
    NVR_ECDH_ENCRYPTED* record = d2i_NVR_ECDH_ENCRYPTED(nullptr, &cursor, form.size());
    QVERIFY(record != nullptr);
    QCOMPARE(OBJ_obj2nid(record->key_derivation_info->kdf), NID_sha512);
    QCOMPARE(OBJ_obj2nid(record->ephemeral_public_key_info->curve), NID_X9_62_id_ecPublicKey);
    if (damage == QLatin1String("rsa")) {
        // The record owns this object, so the old one is released before the replacement goes in,
        // and freeing the record later covers the new one.
        ASN1_OBJECT_free(record->ephemeral_public_key_info->curve);
        record->ephemeral_public_key_info->curve = OBJ_nid2obj(NID_rsaEncryption);
    } else if (damage == QLatin1String("kdf")) {
        ASN1_OBJECT_free(record->key_derivation_info->kdf);
        // A well-formed identifier with no digest behind it: the form still parses, and the lookup
        // of the digest is what fails.
        record->key_derivation_info->kdf = OBJ_txt2obj("1.2.3.4.5", 1);
    } else if (damage == QLatin1String("point")) {
        // Length and prefix are right for P-256, but an X of all ff bytes is larger than the field
        // prime, so only the point check can refuse it.
        QByteArray bad = QByteArray::fromHex("02") + QByteArray(32, char(0xff));
        ASN1_OCTET_STRING_set(record->ephemeral_public_key_info->ephemeral_key, u(bad), bad.size());
    } else if (damage == QLatin1String("ukm")) {
        QByteArray shortUkm = randomBytes(7);
        ASN1_OCTET_STRING_set(record->key_derivation_info->ukm, u(shortUkm), shortUkm.size());
    }
    unsigned char* reencoded = nullptr;
    const int length = i2d_NVR_ECDH_ENCRYPTED(record, &reencoded);
    NVR_ECDH_ENCRYPTED_free(record);
    form = takeBytes(reencoded, length);
    // Done after re-encoding because it damages the bytes and not a field of the record.
    if (damage == QLatin1String("truncate")) {
        form.chop(10);
    }

    unsigned char* out = reinterpret_cast<unsigned char*>(0x1);
    int outLength = -1;
    EVP_PKEY* key = damage == QLatin1String("nokey") ? nullptr : device_.key.get();
    QCOMPARE(NVR_ECDH_decrypt(key, u(form), form.size(), &out, &outLength), expected);
    QVERIFY(out == nullptr);
    QCOMPARE(outLength, 0);
}

void TestEcdhEncrypt::ephemeralKeyNeedsAnEcCertificate() {
    ossl::Pkey ephemeral(EVP_PKEY_new());
    unsigned char* pub = nullptr;
    int pubLength = 0;
    // An RSA certificate has no curve to generate a key on, so it gets the curve error. A missing
    // certificate or key object is reported separately as a null argument.
    QCOMPARE(NVR_ECDH_make_ephimeral_key(rsa_.cert.get(), ephemeral.get(), &pub, &pubLength),
             int(NVR_ECDH_ERR_CURVE));
    QVERIFY(pub == nullptr);
    QCOMPARE(NVR_ECDH_make_ephimeral_key(nullptr, ephemeral.get(), &pub, &pubLength),
             int(NVR_ECDH_ERR_NULL_ARGUMENT));
    QCOMPARE(NVR_ECDH_make_ephimeral_key(device_.cert.get(), nullptr, &pub, &pubLength),
             int(NVR_ECDH_ERR_NULL_ARGUMENT));
}

void TestEcdhEncrypt::recipientOnAnotherCurveIsRefused() {
    ossl::Pkey ephemeral(EVP_PKEY_new());
    unsigned char* pub = nullptr;
    int pubLength = 0;
    QCOMPARE(NVR_ECDH_make_ephimeral_key(device_.cert.get(), ephemeral.get(), &pub, &pubLength), 0);
    ossl::Bytes pubOwner(pub);
    QByteArray secret = randomBytes(48);
    unsigned char* der = nullptr;
    int derLength = 0;
    // The ephemeral key was generated on the P-256 curve, so it can serve several recipients only
    // as long as they share that curve.
    QCOMPARE(NVR_ECDH_encrypt_internal(p384_.cert.get(), ephemeral.get(), EVP_sha512(), u(secret),
                                       48, &der, &derLength),
             int(NVR_ECDH_ERR_CURVE));
    QVERIFY(der == nullptr);
}

void TestEcdhEncrypt::decodeRefusesBytesOffTheCurve_data() {
    QTest::addColumn<QByteArray>("encoded");
    // The rows fail for different reasons: an X above the field prime, a prefix that no point
    // encoding uses, and 32 bytes where a compressed P-256 point needs 33.
    QTest::newRow("x beyond the field") << QByteArray::fromHex("02") + QByteArray(32, char(0xff));
    QTest::newRow("bad prefix") << QByteArray::fromHex("05") + QByteArray(32, char(0x11));
    QTest::newRow("one byte short") << QByteArray::fromHex("02") + QByteArray(31, char(0x11));
}

void TestEcdhEncrypt::decodeRefusesBytesOffTheCurve() {
    QFETCH(QByteArray, encoded);
    ossl::EcGroup group(NVR_ECDH_get_key_group(device_.key.get()));
    ossl::EcPoint point(EC_POINT_new(group.get()));
    QCOMPARE(NVR_ECDH_decode_ephimeral_pubkey(u(encoded), encoded.size(), group.get(), point.get()),
             int(NVR_ECDH_ERR_NOT_A_POINT));
}

void TestEcdhEncrypt::storeBignumPadsAndRefusesOverflow() {
    // The top byte is nonzero, so the number really needs 33 bytes and cannot fit into 32.
    QByteArray big = QByteArray(33, char(0x01));
    ossl::Bignum n33(BN_bin2bn(u(big), big.size(), nullptr));
    // The nonzero fill shows that the padding is written: storing the 31-byte number has to turn
    // the first byte from 55 into 00.
    QByteArray buffer(32, char(0x55));
    QCOMPARE(store_bignum(n33.get(), u(buffer), 32), int(NVR_ECDH_ERR_TOO_SHORT));

    QByteArray small = QByteArray(31, char(0x7f));
    ossl::Bignum n31(BN_bin2bn(u(small), small.size(), nullptr));
    QCOMPARE(store_bignum(n31.get(), u(buffer), 32), 0);
    QCOMPARE(buffer, QByteArray(1, '\0') + small);
}

// Nothing here uses an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestEcdhEncrypt)
#include "tst_ecdh_encrypt.moc"
