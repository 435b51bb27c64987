#include "ecdh_encrypt.h"

#include <openssl/asn1t.h>
#include <openssl/core_names.h>
#include <openssl/obj_mac.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <cstring>

#include "opensslhandles.h"

namespace {
namespace ossl = nuvaro::ossl;

struct SimmetricKeyInfoFree {
    void operator()(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO* p) const {
        NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_free(p);
    }
};
struct EcdhEncryptedFree {
    void operator()(NVR_ECDH_ENCRYPTED* p) const { NVR_ECDH_ENCRYPTED_free(p); }
};
using SimmetricKeyInfoPtr = std::unique_ptr<NVR_ENCRYPTED_SIMMETRIC_KEY_INFO, SimmetricKeyInfoFree>;
using EcdhEncryptedPtr = std::unique_ptr<NVR_ECDH_ENCRYPTED, EcdhEncryptedFree>;

// Wipes a stack buffer holding key material when it goes out of scope.
template <size_t N>
struct SecretBuffer {
    unsigned char data[N] = {};
    ~SecretBuffer() { OPENSSL_cleanse(data, N); }
};

// The longest encoded EC point we accept (P-521 uncompressed is 133 bytes).
constexpr size_t kMaxPointBytes = 160;
// The longest coordinate: 2L bytes are hashed, L at most 66 bytes for P-521.
constexpr int kMaxCoordinateBytes = 80;

int ukmLengthFor(const EVP_PKEY* key) {
    return EVP_PKEY_get_security_bits(key) / 16;
}

ossl::SecureBignum privateScalar(const EVP_PKEY* key) {
    BIGNUM* d = nullptr;
    if (EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) != 1) {
        return nullptr;
    }
    return ossl::SecureBignum(d);
}

ossl::EcPoint publicPoint(const EVP_PKEY* key, const EC_GROUP* group) {
    unsigned char encoded[kMaxPointBytes];
    size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, encoded, sizeof(encoded),
                                        &length) != 1) {
        return nullptr;
    }
    ossl::EcPoint point(EC_POINT_new(group));
    if (!point || EC_POINT_oct2point(group, point.get(), encoded, length, nullptr) != 1) {
        return nullptr;
    }
    return point;
}

// The pad D = H(Y || X) of S = (d * (u * h mod n) mod n) * peer, u the ukm as a big-endian
// number.
int computePad(const EC_GROUP* group, const BIGNUM* d, const EC_POINT* peer,
               const unsigned char* ukm, int ukmLength, const EVP_MD* digest, unsigned char* pad) {
    ossl::BnCtx ctx(BN_CTX_new());
    if (!ctx) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    ossl::Bignum order(BN_new());
    ossl::Bignum cofactor(BN_new());
    ossl::Bignum u(BN_bin2bn(ukm, ukmLength, nullptr));
    ossl::SecureBignum k(BN_secure_new());
    ossl::Bignum x(BN_new());
    ossl::Bignum y(BN_new());
    ossl::EcPoint shared(EC_POINT_new(group));
    if (!order || !cofactor || !u || !k || !x || !y || !shared) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    if (EC_GROUP_get_order(group, order.get(), ctx.get()) != 1 ||
        EC_GROUP_get_cofactor(group, cofactor.get(), ctx.get()) != 1) {
        return NVR_ECDH_ERR_CURVE;
    }
    if (BN_mod_mul(u.get(), u.get(), cofactor.get(), order.get(), ctx.get()) != 1 ||
        BN_mod_mul(k.get(), d, u.get(), order.get(), ctx.get()) != 1 ||
        EC_POINT_mul(group, shared.get(), nullptr, peer, k.get(), ctx.get()) != 1 ||
        EC_POINT_get_affine_coordinates(group, shared.get(), x.get(), y.get(), ctx.get()) != 1) {
        return NVR_ECDH_ERR_CURVE;
    }

    // L is the byte length of the group order.
    const int l = BN_num_bytes(order.get());
    if (l <= 0 || l > kMaxCoordinateBytes) {
        return NVR_ECDH_ERR_CURVE;
    }
    SecretBuffer<2 * kMaxCoordinateBytes> coordinates;
    // Y first, then X.
    int rc = store_bignum(y.get(), coordinates.data, l);
    if (rc == NVR_ECDH_OK) {
        rc = store_bignum(x.get(), coordinates.data + l, l);
    }
    if (rc != NVR_ECDH_OK) {
        return rc;
    }

    ossl::MdCtx mdCtx(EVP_MD_CTX_new());
    if (!mdCtx) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    unsigned int padLength = 0;
    if (EVP_DigestInit_ex(mdCtx.get(), digest, nullptr) != 1 ||
        EVP_DigestUpdate(mdCtx.get(), coordinates.data, size_t(2 * l)) != 1 ||
        EVP_DigestFinal_ex(mdCtx.get(), pad, &padLength) != 1) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    return NVR_ECDH_OK;
}

void xorInto(unsigned char* out, const unsigned char* in, const unsigned char* pad, int length) {
    for (int i = 0; i < length; ++i) {
        out[i] = in[i] ^ pad[i];
    }
}

// Encodes a record into a new OpenSSL buffer.
template <typename T>
int encodeDer(const T* record, int (*encode)(const T*, unsigned char**), unsigned char** derOut,
              int* derLen) {
    const int length = encode(record, nullptr);
    if (length <= 0) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    auto* buffer = static_cast<unsigned char*>(OPENSSL_malloc(size_t(length)));
    if (buffer == nullptr) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    unsigned char* cursor = buffer;
    if (encode(record, &cursor) != length) {
        OPENSSL_free(buffer);
        return NVR_ECDH_ERR_ALLOCATION;
    }
    *derOut = buffer;
    *derLen = length;
    return NVR_ECDH_OK;
}

bool setObject(ASN1_OBJECT** field, int nid) {
    ASN1_OBJECT* object = OBJ_nid2obj(nid);
    if (object == nullptr || nid == NID_undef) {
        return false;
    }
    ASN1_OBJECT_free(*field);
    *field = object;
    return true;
}

// The wrap shared by both forms: ukm drawn for the recipient and the secret XORed with the pad.
int wrapSecret(X509* recipientCert, EVP_PKEY* ephemeral, const EVP_MD* digest,
               const unsigned char* secret, int secretLen, unsigned char* ukm, int* ukmLength,
               unsigned char* wrapped) {
    EVP_PKEY* recipientKey = X509_get0_pubkey(recipientCert);
    if (recipientKey == nullptr) {
        return NVR_ECDH_ERR_CURVE;
    }
    ossl::EcGroup group(NVR_ECDH_get_key_group(ephemeral));
    if (!group) {
        return NVR_ECDH_ERR_CURVE;
    }
    // A recipient key on another curve does not decode as a point of the ephemeral key's group.
    ossl::EcPoint recipientPoint = publicPoint(recipientKey, group.get());
    ossl::SecureBignum d = privateScalar(ephemeral);
    if (!recipientPoint || !d) {
        return NVR_ECDH_ERR_CURVE;
    }
    *ukmLength = ukmLengthFor(recipientKey);
    if (*ukmLength <= 0 || *ukmLength > EVP_MAX_MD_SIZE) {
        return NVR_ECDH_ERR_CURVE;
    }
    if (RAND_bytes(ukm, *ukmLength) != 1) {
        return NVR_ECDH_ERR_RANDOM;
    }
    SecretBuffer<EVP_MAX_MD_SIZE> pad;
    const int rc =
        computePad(group.get(), d.get(), recipientPoint.get(), ukm, *ukmLength, digest, pad.data);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }
    xorInto(wrapped, secret, pad.data, secretLen);
    return NVR_ECDH_OK;
}

bool setOctets(ASN1_OCTET_STRING* field, const unsigned char* data, int length) {
    return ASN1_OCTET_STRING_set(field, data, length) == 1;
}

}  // namespace

int NVR_ECDH_compute_public(const EC_GROUP* group, const BIGNUM* privateKey,
                            EC_POINT* publicPoint) {
    if (group == nullptr || privateKey == nullptr || publicPoint == nullptr) {
        return NVR_ECDH_ERR_NO_KEY_OR_GROUP;
    }
    ossl::BnCtx ctx(BN_CTX_new());
    if (!ctx) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    if (EC_POINT_mul(group, publicPoint, privateKey, nullptr, nullptr, ctx.get()) != 1) {
        return NVR_ECDH_ERR_CURVE;
    }
    return NVR_ECDH_OK;
}

int store_bignum(const BIGNUM* n, unsigned char* buf, int len) {
    if (n == nullptr || buf == nullptr || len < 0) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    if (BN_bn2binpad(n, buf, len) != len) {
        return NVR_ECDH_ERR_TOO_SHORT;
    }
    return NVR_ECDH_OK;
}

EC_GROUP* NVR_ECDH_get_key_group(const EVP_PKEY* key) {
    if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) {
        return nullptr;
    }
    char name[80];
    size_t nameLength = 0;
    if (EVP_PKEY_get_group_name(key, name, sizeof(name), &nameLength) != 1) {
        return nullptr;
    }
    int nid = OBJ_txt2nid(name);
    if (nid == NID_undef) {
        nid = EC_curve_nist2nid(name);
    }
    if (nid == NID_undef) {
        return nullptr;
    }
    return EC_GROUP_new_by_curve_name(nid);
}

int NVR_ECDH_make_ephimeral_key(X509* recipientCert, EVP_PKEY* ephemeral, unsigned char** pubOut,
                                int* pubLen) {
    if (recipientCert == nullptr || ephemeral == nullptr || pubOut == nullptr ||
        pubLen == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    *pubOut = nullptr;
    *pubLen = 0;

    EVP_PKEY* certKey = X509_get0_pubkey(recipientCert);
    ossl::EcGroup group(NVR_ECDH_get_key_group(certKey));
    char groupName[80];
    size_t groupNameLength = 0;
    if (!group ||
        EVP_PKEY_get_group_name(certKey, groupName, sizeof(groupName), &groupNameLength) != 1) {
        return NVR_ECDH_ERR_CURVE;
    }

    ossl::Bignum order(BN_new());
    ossl::SecureBignum d(BN_secure_new());
    ossl::EcPoint q(EC_POINT_new(group.get()));
    ossl::BnCtx ctx(BN_CTX_new());
    if (!order || !d || !q || !ctx) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    if (EC_GROUP_get_order(group.get(), order.get(), ctx.get()) != 1) {
        return NVR_ECDH_ERR_CURVE;
    }
    do {
        if (BN_priv_rand_range(d.get(), order.get()) != 1) {
            return NVR_ECDH_ERR_RANDOM;
        }
    } while (BN_is_zero(d.get()));

    int rc = NVR_ECDH_compute_public(group.get(), d.get(), q.get());
    if (rc != NVR_ECDH_OK) {
        return rc;
    }

    unsigned char uncompressed[kMaxPointBytes];
    const size_t uncompressedLength =
        EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_UNCOMPRESSED, uncompressed,
                           sizeof(uncompressed), ctx.get());
    if (uncompressedLength == 0) {
        return NVR_ECDH_ERR_CURVE;
    }

    // The caller's key object takes the curve of the certificate's key and the new key pair.
    ossl::ParamBld builder(OSSL_PARAM_BLD_new());
    if (!builder) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, groupName, 0) !=
            1 ||
        OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, uncompressed,
                                         uncompressedLength) != 1) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    ossl::Params params(OSSL_PARAM_BLD_to_param(builder.get()));
    ossl::PkeyCtx keyCtx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !keyCtx) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    EVP_PKEY* target = ephemeral;
    if (EVP_PKEY_fromdata_init(keyCtx.get()) != 1 ||
        EVP_PKEY_fromdata(keyCtx.get(), &target, EVP_PKEY_KEYPAIR, params.get()) != 1 ||
        target != ephemeral) {
        return NVR_ECDH_ERR_CURVE;
    }

    const size_t compressedLength = EC_POINT_point2oct(
        group.get(), q.get(), POINT_CONVERSION_COMPRESSED, nullptr, 0, ctx.get());
    if (compressedLength == 0) {
        return NVR_ECDH_ERR_CURVE;
    }
    ossl::Bytes compressed(static_cast<unsigned char*>(OPENSSL_malloc(compressedLength)));
    if (!compressed) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    if (EC_POINT_point2oct(group.get(), q.get(), POINT_CONVERSION_COMPRESSED, compressed.get(),
                           compressedLength, ctx.get()) != compressedLength) {
        return NVR_ECDH_ERR_CURVE;
    }
    *pubLen = int(compressedLength);
    *pubOut = compressed.release();
    return NVR_ECDH_OK;
}

int NVR_ECDH_decode_ephimeral_pubkey(const unsigned char* data, int len, const EC_GROUP* group,
                                     EC_POINT* point) {
    if (data == nullptr || group == nullptr || point == nullptr || len <= 0) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    if (EC_POINT_oct2point(group, point, data, size_t(len), nullptr) != 1) {
        return NVR_ECDH_ERR_NOT_A_POINT;
    }
    return NVR_ECDH_OK;
}

int NVR_ECDH_encrypt_internal(X509* recipientCert, EVP_PKEY* ephemeral, const EVP_MD* digest,
                              unsigned char* secret, int secretLen, unsigned char** derOut,
                              int* derLen) {
    if (recipientCert == nullptr || ephemeral == nullptr || digest == nullptr ||
        secret == nullptr || derOut == nullptr || derLen == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    *derOut = nullptr;
    *derLen = 0;
    if (secretLen > EVP_MD_get_size(digest)) {
        return NVR_ECDH_ERR_SECRET_TOO_LONG;
    }
    // The compact unwrap refuses anything shorter; do not produce what cannot be read back.
    if (secretLen < NVR_ECDH_MIN_WRAPPED_LENGTH) {
        return NVR_ECDH_ERR_TOO_SHORT;
    }

    unsigned char ukm[EVP_MAX_MD_SIZE];
    int ukmLength = 0;
    SecretBuffer<EVP_MAX_MD_SIZE> wrapped;
    int rc = wrapSecret(recipientCert, ephemeral, digest, secret, secretLen, ukm, &ukmLength,
                        wrapped.data);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }

    SimmetricKeyInfoPtr record(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_new());
    if (!record || !setOctets(record->encrypted_key, wrapped.data, secretLen) ||
        !setOctets(record->ukm, ukm, ukmLength)) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    return encodeDer<NVR_ENCRYPTED_SIMMETRIC_KEY_INFO>(
        record.get(), i2d_NVR_ENCRYPTED_SIMMETRIC_KEY_INFO, derOut, derLen);
}

int NVR_ECDH_decrypt_internal(EVP_PKEY* ownKey, EC_POINT* ephemeralPoint, const EVP_MD* digest,
                              unsigned char* der, int derLen, unsigned char* out, int* outLen) {
    if (ephemeralPoint == nullptr || digest == nullptr || out == nullptr || outLen == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    const int capacity = *outLen;
    *outLen = 0;

    if (der == nullptr || derLen <= 0 || ownKey == nullptr) {
        return NVR_ECDH_ERR_COMPACT_PARSE;
    }
    const unsigned char* cursor = der;
    SimmetricKeyInfoPtr record(d2i_NVR_ENCRYPTED_SIMMETRIC_KEY_INFO(nullptr, &cursor, derLen));
    if (!record) {
        return NVR_ECDH_ERR_COMPACT_PARSE;
    }
    if (ASN1_STRING_length(record->ukm) != ukmLengthFor(ownKey)) {
        return NVR_ECDH_ERR_UKM_LENGTH;
    }
    const int wrappedLength = ASN1_STRING_length(record->encrypted_key);
    if (wrappedLength < NVR_ECDH_MIN_WRAPPED_LENGTH) {
        return NVR_ECDH_ERR_TOO_SHORT;
    }
    if (wrappedLength > EVP_MD_get_size(digest) || wrappedLength > capacity) {
        return NVR_ECDH_ERR_SECRET_TOO_LONG;
    }

    ossl::EcGroup group(NVR_ECDH_get_key_group(ownKey));
    ossl::SecureBignum d = privateScalar(ownKey);
    if (!group || !d) {
        return NVR_ECDH_ERR_CURVE;
    }
    SecretBuffer<EVP_MAX_MD_SIZE> pad;
    const int rc =
        computePad(group.get(), d.get(), ephemeralPoint, ASN1_STRING_get0_data(record->ukm),
                   ASN1_STRING_length(record->ukm), digest, pad.data);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }
    xorInto(out, ASN1_STRING_get0_data(record->encrypted_key), pad.data, wrappedLength);
    *outLen = wrappedLength;
    return NVR_ECDH_OK;
}

int NVR_ECDH_encrypt(X509* recipientCert, const EVP_MD* digest, unsigned char* secret,
                     int secretLen, unsigned char** derOut, int* derLen) {
    if (recipientCert == nullptr || secret == nullptr || derOut == nullptr || derLen == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    *derOut = nullptr;
    *derLen = 0;

    ossl::Pkey ephemeral(EVP_PKEY_new());
    if (!ephemeral) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    unsigned char* point = nullptr;
    int pointLength = 0;
    int rc = NVR_ECDH_make_ephimeral_key(recipientCert, ephemeral.get(), &point, &pointLength);
    ossl::Bytes pointOwner(point);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }

    EVP_PKEY* recipientKey = X509_get0_pubkey(recipientCert);
    const int keyType = EVP_PKEY_get_base_id(recipientKey);
    if (digest == nullptr) {
        if (keyType == NID_id_GostR3410_2012_256 || keyType == NID_id_GostR3410_2012_512) {
            digest = EVP_get_digestbyname(SN_id_GostR3411_2012_512);
            if (digest == nullptr) {
                return NVR_ECDH_ERR_NO_DIGEST;
            }
        } else {
            digest = EVP_sha512();
        }
    }
    if (secretLen > EVP_MD_get_size(digest)) {
        return NVR_ECDH_ERR_SECRET_TOO_LONG;
    }
    if (secretLen < 0) {
        return NVR_ECDH_ERR_TOO_SHORT;
    }

    unsigned char ukm[EVP_MAX_MD_SIZE];
    int ukmLength = 0;
    SecretBuffer<EVP_MAX_MD_SIZE> wrapped;
    rc = wrapSecret(recipientCert, ephemeral.get(), digest, secret, secretLen, ukm, &ukmLength,
                    wrapped.data);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }

    EcdhEncryptedPtr record(NVR_ECDH_ENCRYPTED_new());
    if (!record ||
        !setOctets(record->ephemeral_public_key_info->ephemeral_key, point, pointLength) ||
        !setOctets(record->key_derivation_info->ukm, ukm, ukmLength) ||
        !setOctets(record->encrypted_data, wrapped.data, secretLen) ||
        !setObject(&record->key_derivation_info->kdf, EVP_MD_get_type(digest)) ||
        !setObject(&record->ephemeral_public_key_info->curve, keyType)) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    return encodeDer<NVR_ECDH_ENCRYPTED>(record.get(), i2d_NVR_ECDH_ENCRYPTED, derOut, derLen);
}

int NVR_ECDH_decrypt(EVP_PKEY* ownKey, unsigned char* der, int derLen, unsigned char** out,
                     int* outLen) {
    if (out == nullptr || outLen == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    *out = nullptr;
    *outLen = 0;
    if (ownKey == nullptr) {
        return NVR_ECDH_ERR_NULL_ARGUMENT;
    }
    if (der == nullptr || derLen <= 0) {
        return NVR_ECDH_ERR_PARSE;
    }
    const unsigned char* cursor = der;
    EcdhEncryptedPtr record(d2i_NVR_ECDH_ENCRYPTED(nullptr, &cursor, derLen));
    if (!record) {
        return NVR_ECDH_ERR_PARSE;
    }
    if (OBJ_obj2nid(record->ephemeral_public_key_info->curve) != EVP_PKEY_get_base_id(ownKey)) {
        return NVR_ECDH_ERR_KEY_TYPE;
    }
    const ASN1_OCTET_STRING* ukm = record->key_derivation_info->ukm;
    if (ASN1_STRING_length(ukm) != ukmLengthFor(ownKey)) {
        return NVR_ECDH_ERR_UKM_LENGTH;
    }
    const int digestNid = OBJ_obj2nid(record->key_derivation_info->kdf);
    const EVP_MD* digest =
        digestNid == NID_undef ? nullptr : EVP_get_digestbyname(OBJ_nid2sn(digestNid));
    if (digest == nullptr) {
        return NVR_ECDH_ERR_NO_DIGEST;
    }
    const int wrappedLength = ASN1_STRING_length(record->encrypted_data);
    if (wrappedLength > EVP_MD_get_size(digest)) {
        return NVR_ECDH_ERR_SECRET_TOO_LONG;
    }

    ossl::EcGroup group(NVR_ECDH_get_key_group(ownKey));
    ossl::SecureBignum d = privateScalar(ownKey);
    if (!group || !d) {
        return NVR_ECDH_ERR_CURVE;
    }
    ossl::EcPoint ephemeralPoint(EC_POINT_new(group.get()));
    if (!ephemeralPoint) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    const ASN1_OCTET_STRING* encodedPoint = record->ephemeral_public_key_info->ephemeral_key;
    if (NVR_ECDH_decode_ephimeral_pubkey(ASN1_STRING_get0_data(encodedPoint),
                                         ASN1_STRING_length(encodedPoint), group.get(),
                                         ephemeralPoint.get()) != NVR_ECDH_OK) {
        return NVR_ECDH_ERR_CURVE;
    }

    SecretBuffer<EVP_MAX_MD_SIZE> pad;
    const int rc =
        computePad(group.get(), d.get(), ephemeralPoint.get(), ASN1_STRING_get0_data(ukm),
                   ASN1_STRING_length(ukm), digest, pad.data);
    if (rc != NVR_ECDH_OK) {
        return rc;
    }
    // One byte at least, so that an empty payload still hands out a freeable buffer.
    ossl::Bytes plain(
        static_cast<unsigned char*>(OPENSSL_malloc(size_t(wrappedLength > 0 ? wrappedLength : 1))));
    if (!plain) {
        return NVR_ECDH_ERR_ALLOCATION;
    }
    xorInto(plain.get(), ASN1_STRING_get0_data(record->encrypted_data), pad.data, wrappedLength);
    *outLen = wrappedLength;
    *out = plain.release();
    return NVR_ECDH_OK;
}

// DER templates of the four records.
// clang-format off
ASN1_SEQUENCE(NVR_ECDH_PUBLIC_KEY_INFO) = {
    ASN1_SIMPLE(NVR_ECDH_PUBLIC_KEY_INFO, curve, ASN1_OBJECT),
    ASN1_SIMPLE(NVR_ECDH_PUBLIC_KEY_INFO, ephemeral_key, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(NVR_ECDH_PUBLIC_KEY_INFO)
IMPLEMENT_ASN1_FUNCTIONS(NVR_ECDH_PUBLIC_KEY_INFO)

ASN1_SEQUENCE(NVR_ECDH_KEY_DERIVATION_INFO) = {
    ASN1_SIMPLE(NVR_ECDH_KEY_DERIVATION_INFO, kdf, ASN1_OBJECT),
    ASN1_SIMPLE(NVR_ECDH_KEY_DERIVATION_INFO, ukm, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(NVR_ECDH_KEY_DERIVATION_INFO)
IMPLEMENT_ASN1_FUNCTIONS(NVR_ECDH_KEY_DERIVATION_INFO)

ASN1_SEQUENCE(NVR_ECDH_ENCRYPTED) = {
    ASN1_SIMPLE(NVR_ECDH_ENCRYPTED, ephemeral_public_key_info, NVR_ECDH_PUBLIC_KEY_INFO),
    ASN1_SIMPLE(NVR_ECDH_ENCRYPTED, key_derivation_info, NVR_ECDH_KEY_DERIVATION_INFO),
    ASN1_SIMPLE(NVR_ECDH_ENCRYPTED, encrypted_data, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(NVR_ECDH_ENCRYPTED)
IMPLEMENT_ASN1_FUNCTIONS(NVR_ECDH_ENCRYPTED)

ASN1_SEQUENCE(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO) = {
    ASN1_SIMPLE(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO, encrypted_key, ASN1_OCTET_STRING),
    ASN1_SIMPLE(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO, ukm, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO)
IMPLEMENT_ASN1_FUNCTIONS(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO)
// clang-format on
