#pragma once

#include <QByteArray>
#include <QString>

typedef struct evp_pkey_st EVP_PKEY;

// RSA with OAEP padding over SHA-1 (OpenSSL's OAEP default), through the EVP interface.

// Ciphertext as long as the key's modulus; false (out left empty) when the key is not an RSA
// key or the data does not fit.
bool rsaOaepEncrypt(EVP_PKEY* publicKey, const QByteArray& data, QByteArray* out);
// False (out left empty) when the key is not an RSA private key or the ciphertext does not
// decipher.
bool rsaOaepDecrypt(EVP_PKEY* privateKey, const QByteArray& ciphertext, QByteArray* out);
// The oldest error in this thread's OpenSSL error queue, at most 255 characters, and the queue
// emptied.
QString takeOpensslError();
