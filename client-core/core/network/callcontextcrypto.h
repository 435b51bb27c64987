#pragma once

#include <QByteArray>
#include <memory>

// The two directions of a call relay's signal channel: AES-256-CBC, one chain per direction for
// the life of the TCP connection, no frame carrying its own IV and no final block ever produced.
// Lives on its owner's thread; a reconnection replaces it whole, so both chains start again.
class CallContextCrypto {
public:
    static constexpr int kKeySize = 32;
    static constexpr int kIvSize = 16;

    // Null, after a critical log line, when a context cannot be set up, when the key is not
    // kKeySize bytes or when an IV is shorter than kIvSize (only its first kIvSize bytes count).
    static std::unique_ptr<CallContextCrypto> newCrypto(const QByteArray& key,
                                                        const QByteArray& encryptIv,
                                                        const QByteArray& decryptIv);
    virtual ~CallContextCrypto();
    CallContextCrypto(const CallContextCrypto&) = delete;
    CallContextCrypto& operator=(const CallContextCrypto&) = delete;

    // Continue the sending or the receiving chain. Empty input is true and leaves out alone;
    // input that is not a whole number of blocks is false, logged, and moves no chain.
    bool encrypt(const QByteArray& in, QByteArray& out);
    bool decrypt(const QByteArray& in, QByteArray& out);

    // Enciphers one frame [qint16 type][qint16 length][payload] into out: zero-pads it to whole
    // blocks (one at least) and sets its length field to the padded size minus 4 first.
    bool encryptFrame(QByteArray& frame, QByteArray& out);

    int blockSize() const { return blockSize_; }

private:
    struct CipherContext;

    CallContextCrypto();
    bool update(CipherContext& context, const char* what, const char* failure, const QByteArray& in,
                QByteArray& out);

    QByteArray key_;
    int keyLength_ = 0;
    int ivLength_ = 0;
    int blockSize_ = 0;
    QByteArray encryptIv_;
    std::unique_ptr<CipherContext> encryptContext_;
    QByteArray decryptIv_;
    std::unique_ptr<CipherContext> decryptContext_;
};
