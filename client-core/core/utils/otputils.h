#pragma once

// Time-based one-time passwords (RFC 6238: HMAC-SHA-1, 30-second steps, 6 digits) over a secret
// shown to the user as RFC 4648 base32 and as an "otpauth://totp/" link.

#include <QByteArray>

// Characters written (a terminating zero follows when capacity allows), or -1 for a length
// outside 0 .. 2^28.
int base32_encode(const unsigned char* data, int length, unsigned char* out, int capacity);
// Bytes written, or -1 on a character outside the alphabet. Blanks, tabs, line ends and
// hyphens are skipped; 0, 1 and 8 read as O, L and B.
int base32_decode(const unsigned char* text, unsigned char* out, int capacity);

// 16 random bytes as 26 base32 characters; empty when the random generator fails.
QByteArray getNewBase32EncodedKey();

// "otpauth://totp/<user>?secret=<key>[&issuer=<host>]", each part percent-encoded.
QByteArray generateUrlFromEncodedKeyUserAndHost(const QByteArray& key, const QByteArray& user,
                                                const QByteArray& host);

// The code of the current time slot moved by slotOffset (-1 previous, 1 next), or -1 for a key
// that is empty, longer than 160 characters or not base32.
int getValidationCodeForKeyAndTimeslot(const QByteArray& key, int slotOffset);
// The same at a given Unix time in seconds.
int getValidationCodeForKeyAtTime(const QByteArray& key, qint64 unixTime, int slotOffset);
