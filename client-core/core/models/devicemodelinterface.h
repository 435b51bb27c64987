#pragma once

#include <QList>
#include <QString>
#include <functional>

#include "core/api/types/deviceident.h"
#include "core/api/types/deviceresults.h"
#include "core/components/corecomponent.h"
#include "core/network/deviceinfo.h"

namespace CoreApi {

// The devices authorised on the account and the identity of this one. Callbacks run on
// CoreExecutionThread.
class DeviceModelInterface : public CoreComponent {
    Q_OBJECT
public:
    using DeviceListCallback = std::function<void(DeviceListResult, QList<DeviceInfo>)>;
    using DeviceRemoveCallback = std::function<void(DeviceRemoveResult)>;
    using UpdateDeviceNameCallback = std::function<void(UpdateDeviceNameResult)>;

    explicit DeviceModelInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~DeviceModelInterface() override = default;

    virtual void requestDeviceList(DeviceListCallback callback) = 0;
    virtual void requestRemoveDevice(quint64 deviceHash, DeviceRemoveCallback callback) = 0;
    virtual void requestUpdateDeviceName(const QString& name,
                                         UpdateDeviceNameCallback callback) = 0;
    virtual DeviceIdent createCurrentDeviceIdent() = 0;
};

}  // namespace CoreApi
