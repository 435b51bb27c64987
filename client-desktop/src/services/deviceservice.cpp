#include "services/deviceservice.h"

#include <QLoggingCategory>

#include "client.h"
#include "core/controllers/devicesgeneratedinterface.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcDeviceService, "app.deviceService")

DeviceService::DeviceService(QObject* parent) : IClientService(parent) {
    setObjectName(QStringLiteral("DeviceService"));
    Device::registerMetaTypes();
}

DeviceService::~DeviceService() = default;

Device::Os DeviceService::osFromPlatform(int platform) {
    switch (platform) {
        case 0:
        case 6:
            return Device::Os::Linux;
        case 1:
            return Device::Os::Windows;
        case 2:
            return Device::Os::Mac;
        case 3:
            return Device::Os::Android;
        case 4:
        case 5:
            return Device::Os::Ios;
        default:
            return Device::Os::Unknown;
    }
}

Device DeviceService::deviceFrom(const CoreApi::DeviceInfoData& data) {
    return Device(data.hash, data.ip, data.name, osFromPlatform(data.platform), data.registered);
}

void DeviceService::onManagerThread(const char* request, std::function<void(Manager*)> call) {
    const std::shared_ptr<Manager> manager =
        Client::self_ ? Client::self_->getDeviceManager() : nullptr;
    if (!manager) {
        qCCritical(lcDeviceService) << request << "Device manager not available";
        return;
    }
    const std::weak_ptr<Manager> weak = manager;
    postCall(
        manager.get(),
        [weak, call = std::move(call)]() {
            if (const std::shared_ptr<Manager> devices = weak.lock()) call(devices.get());
        },
        request);
}

void DeviceService::requestDeviceList() {
    const CoreApi::DeviceListDelegate delegate(
        this, [this](CoreApi::DeviceListResult result, const QList<CoreApi::DeviceInfoData>& list) {
            switch (result) {
                case CoreApi::DeviceListResult::Ok: {
                    QList<Device> devices;
                    devices.reserve(list.size());
                    for (const CoreApi::DeviceInfoData& data : list) devices << deviceFrom(data);
                    emit deviceList(devices);
                    break;
                }
                case CoreApi::DeviceListResult::NetworkError:
                    emit deviceListError(tr("Network error."));
                    break;
                default:
                    emit deviceListError(tr("Unknown error."));
                    break;
            }
        });
    onManagerThread("requestDeviceList",
                    [delegate](Manager* devices) { devices->requestDeviceList(delegate); });
}

void DeviceService::requestCurrentDeviceId() {
    const CoreApi::DeviceCurrentDelegate delegate(
        this, [this](qint64 id) { emit currentDeviceId(id); });
    onManagerThread("requestCurrentDeviceId",
                    [delegate](Manager* devices) { devices->currentDevice(delegate); });
}

void DeviceService::requestRemoveDevice(qlonglong id) {
    const CoreApi::DeviceRemovedDelegate delegate(
        this, [this](CoreApi::DeviceRemoveResult result, qint64 removed) {
            switch (result) {
                case CoreApi::DeviceRemoveResult::Ok:
                    emit deviceRemoved(removed);
                    break;
                case CoreApi::DeviceRemoveResult::InvalidId:
                    emit deviceRemovedError(tr("Invalid ID."));
                    break;
                case CoreApi::DeviceRemoveResult::NetworkError:
                    emit deviceRemovedError(tr("Network error."));
                    break;
                default:
                    emit deviceRemovedError(tr("Unknown error."));
                    break;
            }
        });
    onManagerThread("requestRemoveDevice", [id, delegate](Manager* devices) {
        devices->requestRemoveDevice(id, delegate);
    });
}
