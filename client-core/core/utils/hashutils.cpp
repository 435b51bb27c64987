#include "hashutils.h"

#include "cityhash.h"

namespace hashutils {

qint64 positiveCityHash(const QByteArray& data) {
    const uint64_t hash = city::CityHash64(data.constData(), size_t(data.size()));
    return qint64(hash & 0x7fffffffffffffffULL);
}

}  // namespace hashutils
