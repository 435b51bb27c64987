#include "models/devicelistmodel.h"

#include <QLoggingCategory>

#include "client.h"
#include "int64.h"
#include "services/deviceservice.h"
#include "utils/apputils.h"

namespace {

Q_LOGGING_CATEGORY(lcModel, "app.deviceListModel", QtWarningMsg)

DeviceService* deviceService() {
    return Client::self_ ? Client::self_->deviceService() : nullptr;
}

int indexOfDevice(const QList<Device>& devices, qint64 id) {
    for (int row = 0; row < devices.size(); ++row) {
        if (devices.at(row).getId() == id) return row;
    }
    return -1;
}

}  // namespace

DeviceListModel::DeviceListModel(QObject* parent)
    : QAbstractListModel(parent), currentDeviceId_(AppUtils::invalidId()) {
    makeConnections();
    initModel();
}

DeviceListModel::~DeviceListModel() = default;

void DeviceListModel::makeConnections() {
    DeviceService* service = deviceService();
    if (!service) {
        qCCritical(lcModel) << "makeConnections"
                            << "Device service isn't available";
        return;
    }
    connect(service, &DeviceService::deviceList, this, &DeviceListModel::onLoadDevices);
    connect(service, &DeviceService::deviceRemoved, this, &DeviceListModel::onDeviceRemoved);
    connect(service, &DeviceService::currentDeviceId, this, &DeviceListModel::onCurrentDeviceId);
}

void DeviceListModel::initModel() {
    DeviceService* service = deviceService();
    if (!service) {
        qCCritical(lcModel) << "initModel"
                            << "Device service isn't available";
        return;
    }
    service->requestCurrentDeviceId();
    service->requestDeviceList();
}

int DeviceListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : devices_.size();
}

QVariant DeviceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= devices_.size()) return {};
    const Device& device = devices_.at(index.row());
    switch (intToRole(role)) {
        case Role::Id:
            return QVariant::fromValue(Int64(device.getId()));
        case Role::Ip:
            return device.getIp();
        case Role::Os:
            return int(device.getOs());
        case Role::Name:
            return device.getName();
        case Role::Registered:
            return device.getRegistered();
        case Role::Invalid:
        case Role::RoleCount:
            break;
    }
    return {};
}

QHash<int, QByteArray> DeviceListModel::roleNames() const {
    static const QHash<int, QByteArray> names{
        {roleToInt(Role::Id), "id"},
        {roleToInt(Role::Ip), "ip"},
        {roleToInt(Role::Os), "os"},
        {roleToInt(Role::Name), "name"},
        {roleToInt(Role::Registered), "registered"},
    };
    return names;
}

DeviceListModel::Role DeviceListModel::intToRole(int value) {
    if (value >= roleToInt(Role::Invalid) && value < roleToInt(Role::RoleCount)) return Role(value);
    qCWarning(lcModel) << "intToRole"
                       << "Role not in range!";
    return Role::Invalid;
}

void DeviceListModel::onLoadDevices(QList<Device> devices) {
    if (currentDeviceId_ != AppUtils::invalidId()) {
        const int current = indexOfDevice(devices, currentDeviceId_);
        if (current >= 0) devices.removeAt(current);
    }
    if (devices == devices_) return;

    if (!devices_.isEmpty()) {
        beginRemoveRows(QModelIndex(), 0, devices_.size() - 1);
        devices_.clear();
        endRemoveRows();
    }
    if (!devices.isEmpty()) {
        beginInsertRows(QModelIndex(), 0, devices.size() - 1);
        devices_ = devices;
        endInsertRows();
    }
    emit countChanged();
}

void DeviceListModel::onDeviceRemoved(qlonglong id) {
    const int row = indexOfDevice(devices_, id);
    if (row < 0) return;
    beginRemoveRows(QModelIndex(), row, row);
    devices_.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

void DeviceListModel::onCurrentDeviceId(qlonglong id) {
    currentDeviceId_ = id;
    onDeviceRemoved(id);
}
