#pragma once

#include <QByteArray>

namespace hashutils {

// CityHash64 (CityHash 1.1) of the bytes with bit 63 cleared: never negative.
qint64 positiveCityHash(const QByteArray& data);

// SHA-256 of the bytes (32 bytes); null when the crypto library fails.
QByteArray sha256(const QByteArray& data);

}  // namespace hashutils
