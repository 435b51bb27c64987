/*
 * Turns exported login keys and chat horizons into a password-protected blob and back. Exporting
 * runs writeDocument, deriveKey with a salt, then seal; importing derives the key from the
 * password and the blob's first 16 bytes, then runs open and readDocument. The functions share no
 * state, so the caller carries the salt and the derived key between them. seal and open refuse a
 * key that is not 64 bytes long, so the empty result of a failed deriveKey stops there.
 */
#include "keysexportfile.h"

#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "core/utils/opensslhandles.h"

namespace keysexport {

namespace {
// The blob does not record these three settings, so changing one derives a different key and files
// written earlier no longer open.
constexpr uint32_t kPasses = 3;
constexpr uint32_t kMemoryKib = 4096;
constexpr uint32_t kLanes = 1;

const unsigned char* bytes(const QByteArray& data, int offset = 0) {
    return reinterpret_cast<const unsigned char*>(data.constData()) + offset;
}

// Keys HMAC-SHA256 with only the first 32 bytes of the derived key. Callers compare the result's
// size with kMacBytes, since an empty result means failure.
QByteArray mac(const QByteArray& derivedKey, const QByteArray& data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), derivedKey.constData(), kMacBytes, bytes(data), size_t(data.size()),
              out, &length)) {
        return QByteArray();
    }
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

// AES-256-CBC with PKCS#7 padding; empty (and false) on failure.
bool cipher(bool encrypt, const QByteArray& key, const QByteArray& iv, const QByteArray& in,
            QByteArray* out) {
    nuvaro::ossl::CipherCtx ctx(EVP_CIPHER_CTX_new());
    // Offset 32 selects the second half of the 64-byte derived key, which keeps the cipher key
    // apart from the MAC key. Both callers check that length first.
    if (!ctx || EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, bytes(key, 32), bytes(iv),
                                  encrypt ? 1 : 0) != 1) {
        return false;
    }
    // Padding adds 1 to 16 bytes, so one extra block is enough: 20 bytes encrypt to 32 in a buffer
    // of 36, and 16 bytes to 32 in one of 32.
    QByteArray result(in.size() + 16, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    unsigned char* target = reinterpret_cast<unsigned char*>(result.data());
    if (EVP_CipherUpdate(ctx.get(), target, &written, bytes(in), in.size()) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), target + written, &last) != 1) {
        // When decrypting, the final step fails on bad padding, the usual sign of a wrong key. The
        // buffer may already hold decrypted bytes by then, so it is wiped.
        OPENSSL_cleanse(result.data(), size_t(result.size()));
        return false;
    }
    result.truncate(written + last);
    *out = result;
    return true;
}
}  // namespace

QByteArray writeDocument(const Document& document) {
    QJsonArray pairs;
    for (const KeyPair& pair : document.keyPairs) {
        QJsonObject object;
        object.insert(QStringLiteral("subjectKeyId"),
                      QString::fromLatin1(pair.subjectKeyId.toHex()));
        object.insert(QStringLiteral("privateKey"), QString::fromLatin1(pair.privateKey));
        object.insert(QStringLiteral("certificate"), QString::fromLatin1(pair.certificate));
        pairs.append(object);
    }
    QJsonArray horizons;
    for (const ChatFirstMessagesInfo& horizon : document.horizons) {
        QJsonObject object;
        // Ids travel as strings because a JSON number read as a double is exact only up to 2^53.
        object.insert(QStringLiteral("id"), QString::number(horizon.chatId));
        object.insert(QStringLiteral("first_message_id"), QString::number(horizon.firstMessageId));
        object.insert(QStringLiteral("first_service_message_id"), horizon.firstServiceMessageId);
        horizons.append(object);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), kVersion);
    root.insert(QStringLiteral("login"), document.login);
    root.insert(QStringLiteral("key_pairs"), pairs);
    root.insert(QStringLiteral("horizons"), horizons);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

CoreApi::KeysImportResult readDocument(const QByteArray& json, const QString& expectedLogin,
                                       Document* document) {
    QJsonParseError error;
    const QJsonDocument parsed = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !parsed.isObject()) {
        return CoreApi::KeysImportResult::PasswordMismatch;
    }
    const QJsonObject root = parsed.object();
    if (!root.contains(QStringLiteral("version"))) {
        return CoreApi::KeysImportResult::DataCorrupted;
    }
    // Checked ahead of the login and the lists so that a newer layout is reported as such: version
    // 2 stops here, version 1 goes on.
    if (root.value(QStringLiteral("version")).toInt(0) > kVersion) {
        return CoreApi::KeysImportResult::VersionNotSupported;
    }
    if (root.value(QStringLiteral("login")).toString() != expectedLogin) {
        return CoreApi::KeysImportResult::AccountMismatch;
    }
    const QJsonValue pairs = root.value(QStringLiteral("key_pairs"));
    const QJsonValue horizons = root.value(QStringLiteral("horizons"));
    // An account without chats exports no horizons; its keys are still worth importing.
    if (!pairs.isArray() || pairs.toArray().isEmpty() || !horizons.isArray()) {
        return CoreApi::KeysImportResult::DataCorrupted;
    }
    Document result;
    result.login = expectedLogin;
    for (const QJsonValue& value : pairs.toArray()) {
        const QJsonObject object = value.toObject();
        KeyPair pair;
        // The JSON carries neither id nor state, so an imported pair starts with -1 and Expired.
        pair.id = -1;
        pair.state = CoreApi::CertificateState::Expired;
        pair.subjectKeyId =
            QByteArray::fromHex(object.value(QStringLiteral("subjectKeyId")).toString().toLatin1());
        pair.privateKey = object.value(QStringLiteral("privateKey")).toString().toLatin1();
        pair.certificate = object.value(QStringLiteral("certificate")).toString().toLatin1();
        result.keyPairs << pair;
    }
    for (const QJsonValue& value : horizons.toArray()) {
        const QJsonObject object = value.toObject();
        ChatFirstMessagesInfo horizon;
        horizon.chatId = object.value(QStringLiteral("id")).toString().toLongLong();
        horizon.firstMessageId =
            object.value(QStringLiteral("first_message_id")).toString().toLongLong();
        horizon.firstServiceMessageId =
            object.value(QStringLiteral("first_service_message_id")).toString();
        result.horizons << horizon;
    }
    *document = result;
    return CoreApi::KeysImportResult::Ok;
}

QByteArray deriveKey(const QByteArray& password, const QByteArray& salt) {
    QByteArray key(kDerivedKeyBytes, Qt::Uninitialized);
    // Asks for the raw 64 bytes only; the nullptr and 0 turn off argon2's encoded text form.
    const int status =
        argon2_hash(kPasses, kMemoryKib, kLanes, password.constData(), size_t(password.size()),
                    salt.constData(), size_t(salt.size()), key.data(), size_t(key.size()), nullptr,
                    0, Argon2_i, ARGON2_VERSION_13);
    if (status != ARGON2_OK) {
        return QByteArray();
    }
    return key;
}

// The salt is only copied into the blob, so it must be the one derivedKey was made from, or an
// import cannot arrive at the same key.
QByteArray seal(const QByteArray& json, const QByteArray& salt, const QByteArray& derivedKey) {
    if (salt.size() != kSaltBytes || derivedKey.size() != kDerivedKeyBytes) {
        return QByteArray();
    }
    QByteArray iv(kIvBytes, Qt::Uninitialized);
    // A fresh IV makes two exports of the same document under the same key differ.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), kIvBytes) != 1) {
        return QByteArray();
    }
    const QByteArray tag = mac(derivedKey, json);
    QByteArray ciphertext;
    if (tag.size() != kMacBytes || !cipher(true, derivedKey, iv, json, &ciphertext)) {
        return QByteArray();
    }
    // A 100-byte document gives 112 bytes of ciphertext and, with the 64-byte header, a blob of
    // 176.
    return salt + iv + tag + ciphertext;
}

bool open(const QByteArray& blob, const QByteArray& derivedKey, QByteArray* plaintext) {
    if (blob.size() < kMinimumBytes || derivedKey.size() != kDerivedKeyBytes) {
        return false;
    }
    QByteArray decrypted;
    if (!cipher(false, derivedKey, blob.mid(kSaltBytes, kIvBytes), blob.mid(kHeaderBytes),
                &decrypted)) {
        return false;
    }
    // The MAC covers the plaintext, so decryption has to come first. A wrong key still produces
    // valid padding about once in 256 tries, and this comparison catches that.
    const QByteArray tag = mac(derivedKey, decrypted);
    if (tag.size() != kMacBytes ||
        CRYPTO_memcmp(tag.constData(), blob.constData() + kSaltBytes + kIvBytes, kMacBytes) != 0) {
        OPENSSL_cleanse(decrypted.data(), size_t(decrypted.size()));
        return false;
    }
    *plaintext = decrypted;
    return true;
}

}  // namespace keysexport
