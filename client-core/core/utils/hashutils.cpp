#include "hashutils.h"

#include "cityhash.h"
#include "opensslhandles.h"

namespace hashutils {

qint64 positiveCityHash(const QByteArray& data) {
    const uint64_t hash = city::CityHash64(data.constData(), size_t(data.size()));
    return qint64(hash & 0x7fffffffffffffffULL);
}

QByteArray sha256(const QByteArray& data) {
    nuvaro::ossl::Sha256 hash;
    hash.addData(data.constData(), size_t(data.size()));
    QByteArray digest(nuvaro::ossl::Sha256::kSize, Qt::Uninitialized);
    if (!hash.result(reinterpret_cast<unsigned char*>(digest.data()))) {
        return QByteArray();
    }
    return digest;
}

}  // namespace hashutils
