#pragma once

#include <QByteArray>
#include <QObject>
#include <memory>

namespace CoreApi {
namespace ApiV2 {

class AesGcmCipher;

// The receiving side's AES-256-GCM engine for one message. Made ready either from the public
// header (ownPrivateKey, wrappedKey, ephemeralPublicKey and iv filled, then init) or from cached
// key material (key, aad and iv set, then reinitCypher). Each following block needs a new iv
// and another reinitCypher. Used by the one thread that owns it.
class MessageDecryptor : public QObject {
    Q_OBJECT
public:
    explicit MessageDecryptor(QObject* parent = nullptr);
    ~MessageDecryptor() override;

    // Empties ownPrivateKey and wrappedKey; the other members keep their values.
    void reset();
    // decodeKeyAndAadFromNVR, then reinitCypher.
    bool init();
    // Unwraps the 48 bytes of key and AAD addressed to ownPrivateKey; on success replaces key
    // and aad, on failure leaves them alone.
    bool decodeKeyAndAadFromNVR();
    // Prepares the cipher for one block from key, iv and aad.
    bool reinitCypher();
    // Plaintext of the chunk's length; chunks of one block go in order.
    QByteArray decryptData(const QByteArray& data);
    // The same into the caller's buffer, which may be the input itself; false on failure.
    bool decryptData(const char* data, char* out, int size);
    // Ends the block: true only when the 16-byte tag matches all data since reinitCypher.
    bool decryptDataFinalAndVerify(const QByteArray& tag);
    // A whole block; empty when the tag is missing or does not match.
    QByteArray decryptBlock(const QByteArray& data, const QByteArray& tag);

private:
    std::unique_ptr<AesGcmCipher> cipherContext;

public:
    // PEM text of this device's EC private key named by the public header.
    QByteArray ownPrivateKey;
    // DER of the wrapped key and AAD addressed to that key.
    QByteArray wrappedKey;
    // The sender's ephemeral public point, compressed.
    QByteArray ephemeralPublicKey;
    // 16 bytes: the IV of the block about to be decrypted.
    QByteArray iv;
    // 32 bytes.
    QByteArray key;
    // 16 bytes.
    QByteArray aad;
};

}  // namespace ApiV2
}  // namespace CoreApi
