#include "devicescontroller.h"

#include <QLoggingCategory>

#include "core/models/devicemodelinterface.h"
#include "core/network/deviceinfo.h"
#include "core/utils/corethreadpool.h"

const QLoggingCategory& DevicesController() {
    static const QLoggingCategory category("c.devcs.cn");
    return category;
}

namespace CoreApi {

namespace {

// Text up to the first zero byte.
QByteArray untilZero(const QByteArray& bytes) {
    const int zero = bytes.indexOf('\0');
    return zero < 0 ? bytes : bytes.left(zero);
}

}  // namespace

DevicesGeneratedInterface::DevicesGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    qRegisterMetaType<DeviceInfoData>("CoreApi::DeviceInfoData");
    qRegisterMetaType<DeviceListDelegate>("CoreApi::DeviceListDelegate");
    qRegisterMetaType<DeviceRemovedDelegate>("CoreApi::DeviceRemovedDelegate");
    qRegisterMetaType<DeviceNameDelegate>("CoreApi::DeviceNameDelegate");
    qRegisterMetaType<DeviceCurrentDelegate>("CoreApi::DeviceCurrentDelegate");
    qRegisterMetaType<DeviceListResult>("CoreApi::DeviceListResult");
    qRegisterMetaType<DeviceRemoveResult>("CoreApi::DeviceRemoveResult");
    qRegisterMetaType<UpdateDeviceNameResult>("CoreApi::UpdateDeviceNameResult");
}

DevicesController::DevicesController(const std::shared_ptr<CoreThread>& thread,
                                     const std::shared_ptr<DeviceModelInterface>& deviceModel)
    : DevicesGeneratedInterface(true), deviceModel_(deviceModel) {
    if (thread) {
        moveToThread(thread.get());
    }
}

DevicesController::~DevicesController() = default;

bool DevicesController::doInitialize() {
    if (!CoreComponent::dependencyReady(deviceModel_.get())) {
        return false;
    }
    return CoreComponent::doInitialize();
}

int DevicesController::platformFromWire(int code) {
    switch (code) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 3:
            return 2;
        case 5:
            return 3;
        case 6:
            return 4;
        case 7:
            return 5;
        case 8:
            return 6;
        default:
            return 7;
    }
}

QList<DeviceInfoData> DevicesController::convertDeviceList(const QList<DeviceInfo>& list,
                                                           qint64 currentHash) {
    QList<DeviceInfoData> result;
    for (const DeviceInfo& info : list) {
        qCDebug(::DevicesController()) << "DevicesController::requestDeviceList" << info.deviceHash
                                       << info.name << info.registered << info.ip << info.os;
        DeviceInfoData data;
        data.hash = info.deviceHash;
        data.name = QString::fromUtf8(untilZero(info.name));
        data.registered = info.registered;
        data.ip = QString::fromLatin1(untilZero(info.ip));
        // The wire byte is unsigned.
        data.platform = platformFromWire(static_cast<quint8>(info.os));
        if (data.hash == currentHash) {
            result.prepend(data);
        } else {
            result.append(data);
        }
    }
    return result;
}

void DevicesController::requestDeviceList(DeviceListDelegate delegate) {
    const qint64 currentHash =
        static_cast<qint64>(deviceModel_->createCurrentDeviceIdent().deviceHash);
    deviceModel_->requestDeviceList(
        [delegate, currentHash](DeviceListResult result, const QList<DeviceInfo>& list) {
            delegate.callOnce(result, convertDeviceList(list, currentHash));
        });
}

void DevicesController::requestRemoveDevice(qlonglong devHash, DeviceRemovedDelegate delegate) {
    deviceModel_->requestRemoveDevice(
        static_cast<quint64>(devHash),
        [delegate, devHash](DeviceRemoveResult result) { delegate.callOnce(result, devHash); });
}

void DevicesController::updateDeviceName(const QString& name, DeviceNameDelegate delegate) {
    deviceModel_->requestUpdateDeviceName(
        name, [delegate](UpdateDeviceNameResult result) { delegate.callOnce(result); });
}

void DevicesController::currentDevice(DeviceCurrentDelegate delegate) {
    delegate.callOnce(static_cast<qint64>(deviceModel_->createCurrentDeviceIdent().deviceHash));
}

}  // namespace CoreApi
