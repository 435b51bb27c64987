#pragma once

#include <QByteArray>

namespace hashutils {

// CityHash64 (CityHash 1.1) of the bytes with bit 63 cleared: never negative.
qint64 positiveCityHash(const QByteArray& data);

}  // namespace hashutils
