#pragma once

#include <QByteArray>
#include <optional>

namespace CoreApi {
namespace ApiV2 {

// A chat read pointer kept in the cached requests until the server took it.
struct CachedReadPointer {
    quint64 chatId = 0;
    qint64 lastReadMessageId = 0;

    QByteArray toByteArray() const;
    // Nothing when the bytes are too short.
    static std::optional<CachedReadPointer> fromByteArray(const QByteArray& bytes);
};

}  // namespace ApiV2
}  // namespace CoreApi
