#pragma once

// Ephemeral-static ECDH wrapping of short secrets (message keys) for the EC key of a recipient's
// X.509 certificate. Every function returns an NvrEcdhResult code (0 success). Buffers handed out
// come from OpenSSL's allocator; the caller frees them with OPENSSL_free.

// OpenSSL types, forward-declared to keep <openssl/...> out of this header.
typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;
typedef struct ec_group_st EC_GROUP;
typedef struct ec_point_st EC_POINT;
typedef struct bignum_st BIGNUM;
typedef struct asn1_object_st ASN1_OBJECT;
typedef struct asn1_string_st ASN1_OCTET_STRING;

enum NvrEcdhResult : int {
    NVR_ECDH_OK = 0,
    NVR_ECDH_ERR_NULL_ARGUMENT = 1,
    NVR_ECDH_ERR_ALLOCATION = 2,
    NVR_ECDH_ERR_NO_KEY_OR_GROUP = 3,
    NVR_ECDH_ERR_CURVE = 4,
    NVR_ECDH_ERR_RANDOM = 5,
    NVR_ECDH_ERR_SECRET_TOO_LONG = 6,
    NVR_ECDH_ERR_COMPACT_PARSE = 7,
    NVR_ECDH_ERR_UKM_LENGTH = 8,
    NVR_ECDH_ERR_TOO_SHORT = 9,
    NVR_ECDH_ERR_NO_DIGEST = 10,
    NVR_ECDH_ERR_NOT_A_POINT = 11,
    NVR_ECDH_ERR_PARSE = 12,
    NVR_ECDH_ERR_KEY_TYPE = 13,
};

// The compact form carries a 32-byte AES key and a 16-byte AAD block; shorter wrapped data is
// refused on both sides.
constexpr int NVR_ECDH_MIN_WRAPPED_LENGTH = 48;

typedef struct NVR_ECDH_PUBLIC_KEY_INFO_st {
    ASN1_OBJECT* curve;                // the recipient key's algorithm type, id-ecPublicKey for EC
    ASN1_OCTET_STRING* ephemeral_key;  // compressed point
} NVR_ECDH_PUBLIC_KEY_INFO;

// Held ukm first; encoded kdf first.
typedef struct NVR_ECDH_KEY_DERIVATION_INFO_st {
    ASN1_OCTET_STRING* ukm;
    ASN1_OBJECT* kdf;
} NVR_ECDH_KEY_DERIVATION_INFO;

typedef struct NVR_ECDH_ENCRYPTED_st {
    NVR_ECDH_PUBLIC_KEY_INFO* ephemeral_public_key_info;
    NVR_ECDH_KEY_DERIVATION_INFO* key_derivation_info;
    ASN1_OCTET_STRING* encrypted_data;
} NVR_ECDH_ENCRYPTED;

typedef struct NVR_ENCRYPTED_SIMMETRIC_KEY_INFO_st {
    ASN1_OCTET_STRING* encrypted_key;
    ASN1_OCTET_STRING* ukm;
} NVR_ENCRYPTED_SIMMETRIC_KEY_INFO;

#define NVR_ECDH_DECLARE_DER_FUNCTIONS(type)                           \
    type* d2i_##type(type** a, const unsigned char** in, long length); \
    int i2d_##type(const type* a, unsigned char** out);                \
    type* type##_new(void);                                            \
    void type##_free(type* a);

NVR_ECDH_DECLARE_DER_FUNCTIONS(NVR_ECDH_PUBLIC_KEY_INFO)
NVR_ECDH_DECLARE_DER_FUNCTIONS(NVR_ECDH_KEY_DERIVATION_INFO)
NVR_ECDH_DECLARE_DER_FUNCTIONS(NVR_ECDH_ENCRYPTED)
NVR_ECDH_DECLARE_DER_FUNCTIONS(NVR_ENCRYPTED_SIMMETRIC_KEY_INFO)

#undef NVR_ECDH_DECLARE_DER_FUNCTIONS

// Sets publicPoint to privateKey times the group's generator.
int NVR_ECDH_compute_public(const EC_GROUP* group, const BIGNUM* privateKey, EC_POINT* publicPoint);

// n as an unsigned big-endian number right-aligned in exactly len bytes.
int store_bignum(const BIGNUM* n, unsigned char* buf, int len);

// The named curve of an EC key as a new group (free with EC_GROUP_free); null for other keys.
EC_GROUP* NVR_ECDH_get_key_group(const EVP_PKEY* key);

// Fills the caller's empty key object (EVP_PKEY_new()) with a fresh key on the curve of the
// certificate's EC key and returns its compressed public point.
int NVR_ECDH_make_ephimeral_key(X509* recipientCert, EVP_PKEY* ephemeral, unsigned char** pubOut,
                                int* pubLen);

int NVR_ECDH_decode_ephimeral_pubkey(const unsigned char* data, int len, const EC_GROUP* group,
                                     EC_POINT* point);

// Compact per-recipient wrap: DER of NVR_ENCRYPTED_SIMMETRIC_KEY_INFO.
int NVR_ECDH_encrypt_internal(X509* recipientCert, EVP_PKEY* ephemeral, const EVP_MD* digest,
                              unsigned char* secret, int secretLen, unsigned char** derOut,
                              int* derLen);

// On entry *outLen is the capacity of out; on success the number of bytes written.
int NVR_ECDH_decrypt_internal(EVP_PKEY* ownKey, EC_POINT* ephemeralPoint, const EVP_MD* digest,
                              unsigned char* der, int derLen, unsigned char* out, int* outLen);

// Self-contained wrap: DER of NVR_ECDH_ENCRYPTED. A null digest means SHA-512 (the GOST 2012
// digest for GOST keys).
int NVR_ECDH_encrypt(X509* recipientCert, const EVP_MD* digest, unsigned char* secret,
                     int secretLen, unsigned char** derOut, int* derLen);

int NVR_ECDH_decrypt(EVP_PKEY* ownKey, unsigned char* der, int derLen, unsigned char** out,
                     int* outLen);
