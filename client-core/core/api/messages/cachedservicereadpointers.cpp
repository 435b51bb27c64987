/*
 * Saves the list of pairs with QDataStream's own list format and restores it through a bounded
 * reader, under the same stream version.
 */
#include "cachedservicereadpointers.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

QByteArray CachedServiceReadPointers::toByteArray() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << pointers;
    return bytes;
}

std::optional<CachedServiceReadPointers> CachedServiceReadPointers::fromByteArray(
    const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    CachedServiceReadPointers set;
    // On failure the partly filled set is dropped, so callers get the whole list or nothing.
    if (!nuvaro::stream::readList(in, set.pointers)) {
        return std::nullopt;
    }
    return set;
}

}  // namespace ApiV2
}  // namespace CoreApi
