// The unwrapping of a group call's session key. The first byte picks the input's meaning: even,
// the rest is a ciphertext handed to the unwrapping as it came; odd, the rest (0 to 600 bytes) is
// a plaintext, wrapped for the account's key first.
//
// Properties: a ciphertext unwraps to exactly 48 bytes or to nothing, the same every time; a
// plaintext wraps only when RSA-OAEP can hold it, to a ciphertext as long as the modulus, and
// unwraps to its first 48 bytes, or is refused as too short below 48.

#include <openssl/pem.h>

#include "core/api/calls/groupcallsessionkey.h"
#include "core/utils/opensslhandles.h"
#include "core/utils/rsaoaep.h"
#include "core/utils/x509utils.h"
#include "fuzzsupport.h"

namespace {

constexpr int kModulusBytes = 256;
// OAEP over SHA-1 leaves the modulus less two digests and two bytes.
constexpr int kMaxPlaintext = kModulusBytes - 2 * 20 - 2;
constexpr int kMaxInput = 600;

struct Account {
    QByteArray privateKeyPem;
    nuvaro::ossl::Pkey key;
};

const Account& account() {
    static const Account a = [] {
        Account made;
        QByteArray request;
        generateRSAKeyAndCertReq(1, "fuzz", made.privateKeyPem, request);
        nuvaro::ossl::Bio bio(
            BIO_new_mem_buf(made.privateKeyPem.constData(), made.privateKeyPem.size()));
        made.key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        return made;
    }();
    return a;
}

QByteArray unwrapped(const QByteArray& ciphertext, groupcallkey::UnwrapResult* result) {
    QByteArray key;
    QString error;
    *result = groupcallkey::unwrap(account().privateKeyPem, ciphertext, &key, &error);
    FUZZ_CHECK((*result == groupcallkey::UnwrapResult::Ok) ==
                   (key.size() == groupcallkey::kSessionKeyBytes),
               "a key of the wrong length, or a key with a failure");
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const bool plaintext = input.byte() % 2 == 1;
    const QByteArray rest = input.take(kMaxInput);
    groupcallkey::UnwrapResult result;
    if (!plaintext) {
        const QByteArray key = unwrapped(rest, &result);
        groupcallkey::UnwrapResult again;
        FUZZ_CHECK(unwrapped(rest, &again) == key && again == result,
                   "the same ciphertext unwrapped differently");
        return 0;
    }
    QByteArray ciphertext;
    const bool wrapped = rsaOaepEncrypt(account().key.get(), rest, &ciphertext);
    FUZZ_CHECK(wrapped == (rest.size() <= kMaxPlaintext), "wrapped what cannot fit, or refused");
    if (!wrapped) {
        FUZZ_CHECK(ciphertext.isEmpty(), "a refused wrap handed out bytes");
        return 0;
    }
    FUZZ_CHECK(ciphertext.size() == kModulusBytes, "a ciphertext not the modulus's length");
    const QByteArray key = unwrapped(ciphertext, &result);
    if (rest.size() < groupcallkey::kSessionKeyBytes) {
        FUZZ_CHECK(result == groupcallkey::UnwrapResult::TooShort, "a short key taken");
    } else {
        FUZZ_CHECK(key == rest.left(groupcallkey::kSessionKeyBytes), "another key unwrapped");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    for (int length : {0, 1, 47, 48, 49, 200, kMaxPlaintext, kMaxPlaintext + 1, kMaxInput}) {
        QByteArray plain(length, '\0');
        for (int i = 0; i < length; ++i) plain[i] = char(i * 13 + 5);
        seeds << QByteArray(1, '\1') + plain;
        QByteArray ciphertext;
        if (rsaOaepEncrypt(account().key.get(), plain, &ciphertext)) {
            seeds << QByteArray(1, '\0') + ciphertext;
            ciphertext[kModulusBytes / 2] = char(ciphertext[kModulusBytes / 2] ^ 1);
            seeds << QByteArray(1, '\0') + ciphertext;
            seeds << QByteArray(1, '\0') + ciphertext.left(kModulusBytes - 1);
        }
    }
    seeds << QByteArray(1, '\0') << QByteArray(1, '\0') + QByteArray(kMaxInput, '\xff');
    return seeds;
}
