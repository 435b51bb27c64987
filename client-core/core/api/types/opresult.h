#pragma once

#include <QMetaType>

#include "core/utils/delegate.h"

namespace CoreApi {

// Result of starting, stopping and wiping the core.
enum class OpResult : int {
    Ok = 0,
    Fail = 1,
    TooOften = 2,
    Expired = 3,
};

using OpResultDelegate = Delegate<CoreApi::OpResult>;

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::OpResult)
Q_DECLARE_METATYPE(CoreApi::OpResultDelegate)
