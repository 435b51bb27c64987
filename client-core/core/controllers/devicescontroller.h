#pragma once

#include <memory>

#include "devicesgeneratedinterface.h"

class CoreThread;
struct DeviceInfo;

namespace CoreApi {

class DeviceModelInterface;

// Wraps the device model: converts its wire records and lists the current device first.
class DevicesController : public DevicesGeneratedInterface {
    Q_OBJECT
public:
    DevicesController(const std::shared_ptr<CoreThread>& thread,
                      const std::shared_ptr<CoreApi::DeviceModelInterface>& deviceModel);
    ~DevicesController() override;

    // The application's platform value of a wire code; 7 for codes without one.
    static int platformFromWire(int code);
    // The facade's records in the order the application shows them.
    static QList<DeviceInfoData> convertDeviceList(const QList<DeviceInfo>& list,
                                                   qint64 currentHash);

public slots:
    void requestDeviceList(CoreApi::DeviceListDelegate delegate) override;
    void requestRemoveDevice(qlonglong devHash, CoreApi::DeviceRemovedDelegate delegate) override;
    void updateDeviceName(const QString& name, CoreApi::DeviceNameDelegate delegate) override;
    void currentDevice(CoreApi::DeviceCurrentDelegate delegate) override;

protected:
    bool doInitialize() override;

private:
    std::shared_ptr<CoreApi::DeviceModelInterface> deviceModel_;
};

}  // namespace CoreApi
