#include "presenters/devicepresenter.h"

#include <QLoggingCategory>

#include "client.h"
#include "services/deviceservice.h"
#include "utils/apputils.h"

Q_LOGGING_CATEGORY(lcDevicePresenter, "app.devicePresenter", QtWarningMsg)

namespace {

DeviceService* deviceService() {
    return Client::self_ ? Client::self_->deviceService() : nullptr;
}

const char* const kNoService = "Device service isn't available";

}  // namespace

DevicePresenter::DevicePresenter(QObject* parent)
    : QObject(parent), id_(AppUtils::invalidId()), device_(AppUtils::invalidId()) {
    DeviceService* service = deviceService();
    if (!service) {
        qCCritical(lcDevicePresenter) << "makeConnection" << kNoService;
        return;
    }
    connect(service, &DeviceService::currentDeviceId, this, &DevicePresenter::setId);
    connect(service, &DeviceService::deviceList, this, &DevicePresenter::onDeviceList);
    connect(service, &DeviceService::deviceRemoved, this,
            [this](qlonglong id) { emit deviceRemoved(Int64(id)); });
    connect(service, &DeviceService::deviceRemovedError, this,
            &DevicePresenter::deviceRemovedError);
}

DevicePresenter::~DevicePresenter() = default;

Int64 DevicePresenter::id() {
    if (id_ == AppUtils::invalidId()) {
        DeviceService* service = deviceService();
        if (!service) {
            qCCritical(lcDevicePresenter) << "id" << kNoService;
        } else {
            service->requestCurrentDeviceId();
        }
    }
    return id_;
}

QString DevicePresenter::ip() {
    requestDeviceOnce(device_.getIp().isEmpty());
    return device_.getIp();
}

int DevicePresenter::os() {
    requestDeviceOnce(device_.getOs() == Device::Os::Unknown);
    return int(device_.getOs());
}

QString DevicePresenter::name() {
    requestDeviceOnce(device_.getName().isEmpty());
    return device_.getName();
}

QDateTime DevicePresenter::registered() {
    requestDeviceOnce(!device_.getRegistered().isValid());
    return device_.getRegistered();
}

void DevicePresenter::requestDeviceOnce(bool fieldEmpty) {
    if (listRequested_ || !fieldEmpty) return;
    DeviceService* service = deviceService();
    if (!service) {
        qCCritical(lcDevicePresenter) << "requestDeviceList" << kNoService;
        return;
    }
    service->requestDeviceList();
    listRequested_ = true;
}

void DevicePresenter::setId(qlonglong id) {
    if (id_ == id) return;
    id_ = id;
    emit idChanged();
}

void DevicePresenter::onDeviceList(QList<Device> devices) {
    const qint64 current = id();
    if (current == AppUtils::invalidId()) return;
    for (const Device& device : qAsConst(devices)) {
        if (device.getId() != current) continue;
        if (device == device_) return;
        device_ = device;
        emit ipChanged();
        emit osChanged();
        emit nameChanged();
        emit registeredChanged();
        return;
    }
}

void DevicePresenter::removeDevice(Int64 id) {
    DeviceService* service = deviceService();
    if (!service) {
        qCCritical(lcDevicePresenter) << "removeDevice" << kNoService;
        return;
    }
    service->requestRemoveDevice(id);
}
