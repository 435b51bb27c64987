#pragma once

// The password-protected file of exported login key pairs and chat horizons: salt (16 bytes),
// initialisation vector (16), HMAC-SHA256 of the JSON document (32) and the document under
// AES-256-CBC. The 64-byte key is argon2i over the password and the salt; its first half keys
// the MAC, its second half the cipher.

#include <QByteArray>
#include <QList>
#include <QString>

#include "core/api/types/accountsecurityresults.h"
#include "core/api/types/chatfirstmessagesinfo.h"
#include "core/api/types/keypair.h"

namespace keysexport {

constexpr int kSaltBytes = 16;
constexpr int kIvBytes = 16;
constexpr int kMacBytes = 32;
constexpr int kHeaderBytes = kSaltBytes + kIvBytes + kMacBytes;
constexpr int kMinimumBytes = kHeaderBytes + 16;
constexpr int kDerivedKeyBytes = 64;
constexpr int kVersion = 1;

struct Document {
    QString login;
    QList<KeyPair> keyPairs;  // id, private key, certificate and subject key id
    QList<ChatFirstMessagesInfo> horizons;
};

// The document as compact JSON with each object's keys in alphabetical order.
QByteArray writeDocument(const Document& document);
// Reads a decrypted, authenticated document written for the account expectedLogin; the
// import's result for anything else than Ok, and document untouched then.
CoreApi::KeysImportResult readDocument(const QByteArray& json, const QString& expectedLogin,
                                       Document* document);

// Empty on failure.
QByteArray deriveKey(const QByteArray& password, const QByteArray& salt);
// salt | iv | mac | ciphertext; empty on failure.
QByteArray seal(const QByteArray& json, const QByteArray& salt, const QByteArray& derivedKey);
// The plaintext when the padding and the MAC (compared in constant time) both hold; false
// otherwise, before anything reads the plaintext. The blob is at least kMinimumBytes long.
bool open(const QByteArray& blob, const QByteArray& derivedKey, QByteArray* plaintext);

}  // namespace keysexport
