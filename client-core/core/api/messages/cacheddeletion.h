#pragma once

#include <QByteArray>
#include <QList>
#include <optional>

#include "core/network/deletedmessage.h"

namespace CoreApi {
namespace ApiV2 {

// One request to delete messages on the server, kept in the cached requests until the server
// answered it.
struct CachedDeletion {
    bool deleteEverywhere = false;
    QList<DeletedMessage> messages;

    QByteArray toByteArray() const;
    // Nothing when the bytes are too short or the count does not fit in them.
    static std::optional<CachedDeletion> fromByteArray(const QByteArray& bytes);
};

}  // namespace ApiV2
}  // namespace CoreApi
