#pragma once

#include <QMetaType>

namespace CoreApi {

// Whether a login name can still be registered.
enum class CheckLoginResult : int {
    Free = 0,
    InvalidFormat = 1,
    Taken = 2,
    TooOftenError = 3,
    UnknownError = 4,
    NetworkError = 5,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::CheckLoginResult)
