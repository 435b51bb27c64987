#pragma once

#include <QHash>
#include <memory>

#include "devicemodelinterface.h"

class CoreThread;
class FrontendConnectionInterface;
class LocalSettingsStorageInterface;
class QLoggingCategory;

namespace CoreApi {
class PlatformInterface;
}

const QLoggingCategory& lcDevicesModel();

namespace CoreApi {

// Lists, removes and renames the account's devices over the front-end connection and makes the
// identity this device signs in with. Lives on CoreExecutionThread.
class DevicesModel : public DeviceModelInterface {
    Q_OBJECT
public:
    DevicesModel(const std::shared_ptr<CoreThread>& thread,
                 const std::shared_ptr<PlatformInterface>& platform,
                 const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                 const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage);
    ~DevicesModel() override;

    void requestDeviceList(DeviceListCallback callback) override;
    void requestRemoveDevice(quint64 deviceHash, DeviceRemoveCallback callback) override;
    void requestUpdateDeviceName(const QString& name, UpdateDeviceNameCallback callback) override;
    DeviceIdent createCurrentDeviceIdent() override;

public slots:
    void onDeviceListReceived(qulonglong opaque, qulonglong result, QList<DeviceInfo> devices);
    void onDeviceRemoved(qulonglong opaque, qulonglong result, int rowsDeleted);
    void onCurrentDeviceNameUpdatedWithResult(qulonglong opaque, qulonglong result);

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    std::shared_ptr<PlatformInterface> platform_;
    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalSettingsStorageInterface> settingsStorage_;
    QHash<quint64, DeviceListCallback> listRequests_;
    QHash<quint64, DeviceRemoveCallback> removeRequests_;
    QHash<quint64, UpdateDeviceNameCallback> renameRequests_;
};

}  // namespace CoreApi
