#pragma once

#include <QMetaType>

namespace CoreApi {

// The kind of a credential. The storages keep it as a plain integer and do not interpret it.
enum class CredentialType : int {
    Username = 0,
    Phone = 1,
    Email = 2,
    // No credential: a contact known by its hash alone, or a fresh account record.
    Unknown = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CredentialType)
