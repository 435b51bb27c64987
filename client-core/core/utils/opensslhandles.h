#pragma once

// The one RAII layer over OpenSSL handles: every owned handle in the core lives in one of these,
// so no other file frees an OpenSSL object by hand. Include it from .cpp files only; public
// headers forward-declare the OpenSSL types they mention.

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>

namespace nuvaro {
namespace ossl {

template <typename T, void (*Free)(T*)>
struct Deleter {
    void operator()(T* p) const {
        if (p != nullptr) {
            Free(p);
        }
    }
};

template <typename T, void (*Free)(T*)>
using Handle = std::unique_ptr<T, Deleter<T, Free>>;

using Bignum = Handle<BIGNUM, BN_free>;
using SecureBignum = Handle<BIGNUM, BN_clear_free>;
using BnCtx = Handle<BN_CTX, BN_CTX_free>;
using EcGroup = Handle<EC_GROUP, EC_GROUP_free>;
using EcPoint = Handle<EC_POINT, EC_POINT_free>;
using Pkey = Handle<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtx = Handle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using MdCtx = Handle<EVP_MD_CTX, EVP_MD_CTX_free>;
// Fetched algorithms (EVP_CIPHER_fetch, EVP_MD_fetch) are owned; EVP_aes_*() ones are not.
using Cipher = Handle<EVP_CIPHER, EVP_CIPHER_free>;
using CipherCtx = Handle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Md = Handle<EVP_MD, EVP_MD_free>;
using Bio = Handle<BIO, BIO_free_all>;
using X509Cert = Handle<X509, X509_free>;
using X509Req = Handle<X509_REQ, X509_REQ_free>;
using X509Store = Handle<X509_STORE, X509_STORE_free>;
using X509StoreCtx = Handle<X509_STORE_CTX, X509_STORE_CTX_free>;
using X509Extension = Handle<X509_EXTENSION, X509_EXTENSION_free>;
using ParamBld = Handle<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using Params = Handle<OSSL_PARAM, OSSL_PARAM_free>;

inline void freeX509Stack(STACK_OF(X509) * s) {
    sk_X509_free(s);
}
inline void freeExtensionStack(STACK_OF(X509_EXTENSION) * s) {
    sk_X509_EXTENSION_pop_free(s, X509_EXTENSION_free);
}
// A stack of borrowed certificates: the stack is freed, its certificates are not.
using X509BorrowedStack = Handle<STACK_OF(X509), freeX509Stack>;
using ExtensionStack = Handle<STACK_OF(X509_EXTENSION), freeExtensionStack>;

// Bytes from OpenSSL's allocator (OPENSSL_malloc); freed with OPENSSL_free.
inline void freeBytes(unsigned char* p) {
    OPENSSL_free(p);
}
using Bytes = Handle<unsigned char, freeBytes>;

// SHA-256 of bytes handed in pieces, over one digest context for the whole run.
class Sha256 {
public:
    static constexpr int kSize = 32;

    Sha256() : ctx_(EVP_MD_CTX_new()) {
        ok_ = ctx_ && EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) == 1;
    }
    void addData(const void* data, size_t size) {
        ok_ = ok_ && EVP_DigestUpdate(ctx_.get(), data, size) == 1;
    }
    // Writes the digest's kSize bytes to out; false when a step failed. Taken once per run.
    bool result(unsigned char* out) {
        unsigned int length = 0;
        const bool done = ok_ && EVP_DigestFinal_ex(ctx_.get(), out, &length) == 1 &&
                          length == unsigned(kSize);
        ok_ = false;
        return done;
    }

private:
    MdCtx ctx_;
    bool ok_ = false;
};

}  // namespace ossl
}  // namespace nuvaro
