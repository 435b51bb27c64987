// The unwrapping of ECDH-wrapped message keys. The first byte picks the reader: 0 the
// self-contained DER form, 1 the compact per-recipient form (a byte giving the room for the
// key, a byte n, n bytes of the ephemeral point, then the DER), 2 the DER records alone.
//
// Properties: an unwrapped key is never longer than the digest allows and comes out the same
// every time; every DER record that parses re-encodes to a fixed point.

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "core/utils/ecdh_encrypt.h"
#include "core/utils/opensslhandles.h"
#include "fuzzkeys.h"
#include "fuzzsupport.h"

namespace {

using nuvaro::ossl::Bytes;
using nuvaro::ossl::Pkey;

// Holds both ends of the exchange for the whole run: the seeds wrap to the certificate, and the
// readers unwrap with the private key.
struct Keys {
    Pkey own;
    std::shared_ptr<X509> certificate;
};

// The PEM texts are parsed on the first call and kept, so later inputs don't pay for it. The
// length of -1 makes OpenSSL measure each text up to its terminating zero.
const Keys& keys() {
    static const Keys k = [] {
        Keys made;
        nuvaro::ossl::Bio keyBio(BIO_new_mem_buf(fuzzKeyPem(), -1));
        made.own.reset(PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr));
        nuvaro::ossl::Bio certBio(BIO_new_mem_buf(fuzzCertificatePem(), -1));
        // A shared_ptr takes its deleter here rather than in its type, so without X509_free it
        // would apply plain delete to an OpenSSL object.
        made.certificate.reset(PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr),
                               X509_free);
        return made;
    }();
    return k;
}

// The form is taken by value: data() detaches it, so the reader gets a writable copy and the
// caller's bytes stay as they were for a second unwrap.
QByteArray unwrapSelfContained(QByteArray der) {
    unsigned char* out = nullptr;
    int length = 0;
    const int rc = NVR_ECDH_decrypt(keys().own.get(), reinterpret_cast<unsigned char*>(der.data()),
                                    der.size(), &out, &length);
    // Takes ownership before the result is looked at, so both returns free the buffer; the
    // returned QByteArray is a copy made before that.
    Bytes owner(out);
    if (rc != NVR_ECDH_OK) {
        FUZZ_CHECK(!out && length == 0, "a failed unwrap handed out a key");
        return QByteArray();
    }
    FUZZ_CHECK(out && length >= 0 && length <= EVP_MAX_MD_SIZE, "an unwrapped key too long");
    return QByteArray(reinterpret_cast<const char*>(out), length);
}

// Takes a capacity of 0 to EVP_MAX_MD_SIZE. A point that doesn't decode on the private key's group
// ends the run quietly, as there is nothing to unwrap with.
void unwrapCompact(int capacity, const QByteArray& point, QByteArray der) {
    nuvaro::ossl::EcGroup group(NVR_ECDH_get_key_group(keys().own.get()));
    nuvaro::ossl::EcPoint ephemeral(EC_POINT_new(group.get()));
    if (NVR_ECDH_decode_ephimeral_pubkey(reinterpret_cast<const unsigned char*>(point.constData()),
                                         point.size(), group.get(),
                                         ephemeral.get()) != NVR_ECDH_OK) {
        return;
    }
    // The extra byte leaves room for the marker at the largest capacity: with 64 it sits at
    // out[64], the last element. A changed marker shows a write past the room given.
    unsigned char out[EVP_MAX_MD_SIZE + 1];
    out[capacity] = 0xA5;
    // Goes in as the room in the buffer and is checked afterwards as the key's length.
    int length = capacity;
    const int rc = NVR_ECDH_decrypt_internal(keys().own.get(), ephemeral.get(), EVP_sha512(),
                                             reinterpret_cast<unsigned char*>(der.data()),
                                             der.size(), out, &length);
    FUZZ_CHECK(out[capacity] == 0xA5, "unwrapped past the buffer");
    FUZZ_CHECK(rc == NVR_ECDH_OK ? (length >= NVR_ECDH_MIN_WRAPPED_LENGTH && length <= capacity)
                                 : length == 0,
               "the key length disagrees with the result");
}

// Runs one record type through its own d2i, i2d and free functions. The input itself isn't
// compared, since d2i may accept trailing bytes or encodings that i2d writes differently; only the
// first output has to be stable.
template <typename T>
void reencode(const QByteArray& der, T* (*d2i)(T**, const unsigned char**, long),
              int (*i2d)(const T*, unsigned char**), void (*release)(T*)) {
    const auto roundTrip = [&](const QByteArray& in) {
        // d2i advances the pointer it is given, hence a separate cursor.
        const unsigned char* cursor = reinterpret_cast<const unsigned char*>(in.constData());
        T* parsed = d2i(nullptr, &cursor, in.size());
        if (!parsed) {
            return QByteArray();
        }
        // A null pointer makes i2d allocate the buffer, which the owner below frees.
        unsigned char* out = nullptr;
        const int length = i2d(parsed, &out);
        release(parsed);
        Bytes owner(out);
        return length > 0 ? QByteArray(reinterpret_cast<const char*>(out), length) : QByteArray();
    };
    const QByteArray once = roundTrip(der);
    if (!once.isEmpty()) {
        // An output that no longer parses comes back empty and fails here too.
        FUZZ_CHECK(roundTrip(once) == once, "a record re-encodes differently");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    switch (input.byte() % 3) {
        case 0: {
            const QByteArray der = input.rest();
            FUZZ_CHECK(unwrapSelfContained(der) == unwrapSelfContained(der),
                       "the same form unwrapped differently");
            break;
        }
        case 1: {
            // Byte 64 gives a room of 64, while 65 wraps to 0. Separate statements fix the order
            // of reads: room, point length, point, then DER.
            const int capacity = input.byte() % (EVP_MAX_MD_SIZE + 1);
            const QByteArray point = input.take(input.byte());
            unwrapCompact(capacity, point, input.rest());
            break;
        }
        default: {
            // Each record type tries the same bytes; those that don't parse them drop out without
            // a check.
            const QByteArray der = input.rest();
            reencode(der, d2i_NVR_ECDH_ENCRYPTED, i2d_NVR_ECDH_ENCRYPTED, NVR_ECDH_ENCRYPTED_free);
            reencode(der, d2i_NVR_ECDH_PUBLIC_KEY_INFO, i2d_NVR_ECDH_PUBLIC_KEY_INFO,
                     NVR_ECDH_PUBLIC_KEY_INFO_free);
            reencode(der, d2i_NVR_ECDH_KEY_DERIVATION_INFO, i2d_NVR_ECDH_KEY_DERIVATION_INFO,
                     NVR_ECDH_KEY_DERIVATION_INFO_free);
            reencode(der, d2i_NVR_ENCRYPTED_SIMMETRIC_KEY_INFO,
                     i2d_NVR_ENCRYPTED_SIMMETRIC_KEY_INFO, NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_free);
            break;
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    unsigned char secret[48];
    for (int i = 0; i < 48; ++i) {
        secret[i] = static_cast<unsigned char>(i * 7);
    }
    X509* certificate = keys().certificate.get();

    unsigned char* der = nullptr;
    int length = 0;
    if (NVR_ECDH_encrypt(certificate, nullptr, secret, 32, &der, &length) == NVR_ECDH_OK) {
        const QByteArray form(reinterpret_cast<const char*>(der), length);
        // One wrapped form serves two readers, the unwrapping and the record parsing, told apart
        // by the leading byte.
        seeds << QByteArray(1, '\0') + form << QByteArray(1, '\2') + form;
    }
    OPENSSL_free(der);

    Pkey ephemeral(EVP_PKEY_new());
    unsigned char* point = nullptr;
    int pointLength = 0;
    if (NVR_ECDH_make_ephimeral_key(certificate, ephemeral.get(), &point, &pointLength) ==
        NVR_ECDH_OK) {
        // The first buffer is already freed, so the pointer must be cleared before it is passed on
        // and freed again below.
        der = nullptr;
        length = 0;
        if (NVR_ECDH_encrypt_internal(certificate, ephemeral.get(), EVP_sha512(), secret, 48, &der,
                                      &length) == NVR_ECDH_OK) {
            const QByteArray form(reinterpret_cast<const char*>(der), length);
            // Follows the order in which the compact case reads: selector, room, point length,
            // point, DER. A room of 64 is enough for the 48-byte secret.
            seeds << QByteArray(1, '\1') + QByteArray(1, char(64)) +
                         QByteArray(1, char(pointLength)) +
                         QByteArray(reinterpret_cast<const char*>(point), pointLength) + form;
            seeds << QByteArray(1, '\2') + form;
        }
        OPENSSL_free(der);
    }
    OPENSSL_free(point);
    return seeds;
}
