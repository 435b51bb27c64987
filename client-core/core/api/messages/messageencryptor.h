#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

#include "core/api/messages/types/encryptionparams.h"

typedef struct x509_st X509;

namespace CoreApi {
namespace ApiV2 {

class AesGcmCipher;

// AES-256-GCM encryptor of one outgoing message: one key and AAD for all its blocks, a fresh
// random IV and its own tag per block. Used by one thread at a time (CryptoServiceThread).
class MessageEncryptor : public QObject {
    Q_OBJECT
public:
    // Draws a random AAD and key.
    explicit MessageEncryptor(QObject* parent = nullptr);
    ~MessageEncryptor() override;

    // Takes a 32-byte key and a 16-byte AAD; other sizes change nothing and give false.
    bool setEncryptionParams(const EncryptionParams& params);
    // Starts a block under a new random IV.
    bool init();
    // Ciphertext of the input's length; null when the block was not started or the step failed.
    QByteArray encryptData(const QByteArray& data);
    // The same into the caller's buffer, which may be the input itself; false on failure.
    bool encryptData(const char* data, char* out, int size);
    // Ends the block and keeps its tag.
    void encryptDataFinal();
    // init, encryptData and encryptDataFinal; the IV and the tag stay here for the caller.
    QByteArray encryptBlock(const QByteArray& data);

    // Only text that begins with "-----BEGIN CERTIFICATE-----"; null when it cannot be parsed.
    static std::shared_ptr<X509> loadPemCertToX509(const QByteArray& pem);

    const QByteArray& key() const { return key_; }
    const QByteArray& iv() const { return iv_; }
    const QByteArray& aad() const { return aad_; }
    const QByteArray& tag() const { return tag_; }

private:
    QByteArray key_;
    QByteArray iv_;
    QByteArray aad_;
    QByteArray tag_;
    std::unique_ptr<AesGcmCipher> ctx_;
};

}  // namespace ApiV2
}  // namespace CoreApi
