#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

#include "entries/device.h"
#include "services/iclientservice.h"

namespace CoreApi {
class DevicesGeneratedInterface;
struct DeviceInfoData;
}  // namespace CoreApi

// The devices authorised on the account: lists them, names the one the program runs on and
// revokes others. Requests run on the devices manager's thread; every answer is a signal on the
// GUI thread. Without a running core a request is logged and dropped.
class DeviceService : public IClientService {
    Q_OBJECT
public:
    explicit DeviceService(QObject* parent = nullptr);
    ~DeviceService() override;

    // The system of a core platform code; codes the application does not know give Unknown.
    static Device::Os osFromPlatform(int platform);
    static Device deviceFrom(const CoreApi::DeviceInfoData& data);

signals:
    void deviceList(QList<Device> devices);
    void deviceListError(QString error);
    void deviceRemoved(qlonglong deviceId);
    void currentDeviceId(qlonglong deviceId);
    void deviceRemovedError(QString error);

public slots:
    void requestDeviceList();
    void requestCurrentDeviceId();
    void requestRemoveDevice(qlonglong id);

private:
    using Manager = CoreApi::DevicesGeneratedInterface;
    // Runs call on the manager's thread; without a manager logs the request and drops it.
    void onManagerThread(const char* request, std::function<void(Manager*)> call);
};
