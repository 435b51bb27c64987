#pragma once

#include <QByteArray>
#include <memory>

typedef struct evp_cipher_st EVP_CIPHER;

// What the four packet ciphers of a call share: one OpenSSL cipher context and the chosen
// cipher. Neither copied nor shared; used by one thread at a time.
class DirectConnectionCipher {
public:
    virtual ~DirectConnectionCipher();
    DirectConnectionCipher(const DirectConnectionCipher&) = delete;
    DirectConnectionCipher& operator=(const DirectConnectionCipher&) = delete;

    // Chooses a cipher by name, the class's mode appended unless the name ends with it ("aes-256"
    // becomes "AES-256-CBC" for the signal ciphers, "AES-256-ECB" for the voice ciphers), and
    // resets the context for it. False, with no cipher chosen, when there is no such cipher.
    bool setCipherType(const QByteArray& name);
    bool setCipherType(const EVP_CIPHER* cipher);
    // The chosen cipher's block size; 0 without one.
    int getBlockSize() const;
    // Forgets the cipher and the keys; setup must run again.
    void reset();

protected:
    enum class Mode { Cbc, Ecb };
    DirectConnectionCipher(Mode mode, bool encrypt);

    // Initialises the context with the key (and the IV for a mode that has one), taking the
    // mode's AES-256 cipher when none was chosen. Refuses a key that is not the cipher's key
    // length or an IV shorter than one block (16 bytes at least), so nothing reads past them.
    bool initialize(const QByteArray& key, const QByteArray& iv, bool encrypt);
    bool isReady() const { return ready_; }
    // One update over whole blocks; in and out may be the same buffer.
    bool update(const unsigned char* in, int length, unsigned char* out);

private:
    struct Private;
    std::unique_ptr<Private> d_;
    const Mode mode_;
    const bool encrypt_;
    bool ready_ = false;
};
