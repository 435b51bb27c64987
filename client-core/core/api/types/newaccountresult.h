#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of a request for a new account.
enum class NewAccountResult : int {
    Ok = 0,
    InvalidFormatError = 1,
    UnknownError = 2,
    NetworkError = 3,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::NewAccountResult)
