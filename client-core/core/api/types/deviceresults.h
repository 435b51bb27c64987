#pragma once

#include <QMetaType>

namespace CoreApi {

// The outcome of asking for the account's devices.
enum class DeviceListResult : int {
    Ok = 0,
    UnknownError = 1,
    NetworkError = 2,
};

// The outcome of removing a device from the account.
enum class DeviceRemoveResult : int {
    Ok = 0,
    InvalidId = 1,
    UnknownError = 2,
    NetworkError = 3,
};

// The outcome of renaming the current device.
enum class UpdateDeviceNameResult : int {
    Ok = 0,
    UnknownError = 1,
    NetworkError = 2,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DeviceListResult)
Q_DECLARE_METATYPE(CoreApi::DeviceRemoveResult)
Q_DECLARE_METATYPE(CoreApi::UpdateDeviceNameResult)
