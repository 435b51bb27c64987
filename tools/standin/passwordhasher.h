#pragma once

// Salted argon2id of the password hash a client sends; only this encoded form is stored.

#include <QByteArray>

namespace nuvaro {
namespace standin {
namespace passwordhasher {

// The argon2id encoded string (parameters, random salt and hash); empty on failure.
QByteArray hash(const QByteArray& receivedPasswordHash);
bool verify(const QByteArray& encoded, const QByteArray& receivedPasswordHash);

}  // namespace passwordhasher
}  // namespace standin
}  // namespace nuvaro
