#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <optional>

namespace CoreApi {
namespace ApiV2 {

// The service-message read pointers of one update, (chat id, read pointer) pairs, kept in the
// cached requests until the server took them.
struct CachedServiceReadPointers {
    QList<QPair<qint64, QByteArray>> pointers;

    QByteArray toByteArray() const;
    // Nothing when the bytes are too short or the count does not fit in them.
    static std::optional<CachedServiceReadPointers> fromByteArray(const QByteArray& bytes);
};

}  // namespace ApiV2
}  // namespace CoreApi
