#include "devicesmodel.h"

#include <QDateTime>
#include <QLoggingCategory>

#include "core/network/connectionhelper.h"
#include "core/network/frontendconnectioninterface.h"
#include "core/storages/localsettingsstorageinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/hashutils.h"
#include "core/utils/platforminterface.h"
#include "core/utils/postcall.h"

const QLoggingCategory& lcDevicesModel() {
    static const QLoggingCategory category("c.devcs.md");
    return category;
}

namespace CoreApi {

namespace {
constexpr quint64 kInvalidDeviceId = 0x4000000200000027ULL;

const QString kDeviceSection = QStringLiteral("DeviceModel");
const QString kDeviceIdKey = QStringLiteral("DeviceId");

bool isNetworkFailure(quint64 result) {
    return result == kResultCancelled || result == kResultTimeout || result == kResultNotOnline;
}

// Calls the callback stored under the opaque (one per request) and forgets it; nothing for an
// unknown opaque.
template <typename Callback, typename... Args>
void answer(QHash<quint64, Callback>& table, quint64 opaque, Args&&... args) {
    const Callback callback = table.take(opaque);
    if (callback) {
        callback(args...);
    }
}
}  // namespace

DevicesModel::DevicesModel(const std::shared_ptr<CoreThread>& thread,
                           const std::shared_ptr<PlatformInterface>& platform,
                           const std::shared_ptr<FrontendConnectionInterface>& frontendConnection,
                           const std::shared_ptr<LocalSettingsStorageInterface>& settingsStorage)
    : DeviceModelInterface(true),
      platform_(platform),
      frontendConnection_(frontendConnection),
      settingsStorage_(settingsStorage) {
    qRegisterMetaType<DeviceListResult>("CoreApi::DeviceListResult");
    qRegisterMetaType<DeviceRemoveResult>("CoreApi::DeviceRemoveResult");
    qRegisterMetaType<UpdateDeviceNameResult>("CoreApi::UpdateDeviceNameResult");
    qRegisterMetaType<QList<DeviceInfo>>();
    if (thread) {
        moveToThread(thread.get());
    }
}

DevicesModel::~DevicesModel() = default;

bool DevicesModel::doInitialize() {
    if (!CoreComponent::dependencyReady(frontendConnection_.get())) {
        return false;
    }
    FrontendConnectionInterface* c = frontendConnection_.get();
    connections_ << connect(c, &FrontendConnectionInterface::callbackDeviceList, this,
                            &DevicesModel::onDeviceListReceived);
    connections_ << connect(c, &FrontendConnectionInterface::callbackDeviceRemoved, this,
                            &DevicesModel::onDeviceRemoved);
    connections_ << connect(
        c, &FrontendConnectionInterface::callbackCurrentDeviceNameUpdatedWithResult, this,
        &DevicesModel::onCurrentDeviceNameUpdatedWithResult);
    return CoreComponent::doInitialize();
}

void DevicesModel::doDeinitialize() {
    // Dropped unanswered: the callers' owners are going away with the session.
    listRequests_.clear();
    removeRequests_.clear();
    renameRequests_.clear();
    CoreComponent::doDeinitialize();
}

void DevicesModel::requestDeviceList(DeviceListCallback callback) {
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    listRequests_.insert(opaque, std::move(callback));
    qCDebug(lcDevicesModel()).noquote() << "DevicesModel::requestDeviceList" << opaque;
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendGetDeviceList, opaque);
}

void DevicesModel::requestRemoveDevice(quint64 deviceHash, DeviceRemoveCallback callback) {
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    removeRequests_.insert(opaque, std::move(callback));
    qCDebug(lcDevicesModel()).noquote() << "DevicesModel::requestRemoveDevice" << opaque;
    postMemCall(frontendConnection_.get(), &FrontendConnectionInterface::sendRemoveDevice,
                deviceHash, opaque);
}

void DevicesModel::requestUpdateDeviceName(const QString& name, UpdateDeviceNameCallback callback) {
    const quint64 opaque = frontendConnection_->getUniqueOpaque();
    renameRequests_.insert(opaque, std::move(callback));
    qCDebug(lcDevicesModel()).noquote() << "DevicesModel::requestUpdateDeviceName" << opaque;
    postMemCall(frontendConnection_.get(),
                &FrontendConnectionInterface::sendUpdateCurrentDeviceName, opaque, name.toUtf8());
}

void DevicesModel::onDeviceListReceived(qulonglong opaque, qulonglong result,
                                        QList<DeviceInfo> devices) {
    if (!listRequests_.contains(opaque)) {
        return;
    }
    qCDebug(lcDevicesModel()).noquote() << "DevicesModel::onDeviceListReceived" << opaque << Qt::hex
                                        << result << Qt::dec << devices.size();
    DeviceListResult mapped = DeviceListResult::UnknownError;
    if (result == 0) {
        mapped = DeviceListResult::Ok;
    } else if (isNetworkFailure(result)) {
        mapped = DeviceListResult::NetworkError;
    }
    answer(listRequests_, opaque, mapped, devices);
}

void DevicesModel::onDeviceRemoved(qulonglong opaque, qulonglong result, int /*rowsDeleted*/) {
    if (!removeRequests_.contains(opaque)) {
        return;
    }
    qCDebug(lcDevicesModel()).noquote()
        << "DevicesModel::onDeviceRemoved" << opaque << Qt::hex << result;
    DeviceRemoveResult mapped = DeviceRemoveResult::UnknownError;
    if (result == 0) {
        mapped = DeviceRemoveResult::Ok;
    } else if (result == kInvalidDeviceId) {
        mapped = DeviceRemoveResult::InvalidId;
    } else if (isNetworkFailure(result)) {
        mapped = DeviceRemoveResult::NetworkError;
    }
    answer(removeRequests_, opaque, mapped);
}

void DevicesModel::onCurrentDeviceNameUpdatedWithResult(qulonglong opaque, qulonglong result) {
    if (!renameRequests_.contains(opaque)) {
        return;
    }
    qCDebug(lcDevicesModel()).noquote()
        << "DevicesModel::onCurrentDeviceNameUpdatedWithResult" << opaque << Qt::hex << result;
    UpdateDeviceNameResult mapped = UpdateDeviceNameResult::UnknownError;
    if (result == 0) {
        mapped = UpdateDeviceNameResult::Ok;
    } else if (isNetworkFailure(result)) {
        mapped = UpdateDeviceNameResult::NetworkError;
    }
    answer(renameRequests_, opaque, mapped);
}

DeviceIdent DevicesModel::createCurrentDeviceIdent() {
    const QString deviceName = platform_ ? platform_->getDeviceName() : QString();
    QByteArray deviceId;
    if (settingsStorage_) {
        const QVariant stored = settingsStorage_->getValue(kDeviceSection, kDeviceIdKey);
        if (stored.isValid() && !stored.isNull()) {
            deviceId = stored.toByteArray();
        }
    }
    if (deviceId.isEmpty()) {
        // Made once: the hash names this installation for as long as its data lives.
        deviceId = deviceName.toUtf8() +
                   QByteArray::number(QDateTime::currentDateTimeUtc().toMSecsSinceEpoch());
        if (settingsStorage_) {
            settingsStorage_->setValue(kDeviceSection, kDeviceIdKey, deviceId);
        }
    }
    DeviceIdent ident;
    ident.deviceHash = quint64(hashutils::positiveCityHash(deviceId));
    ident.deviceName = deviceName;
    ident.deviceUniqueHash =
        platform_ ? platform_->getUniqueDeviceIdentifier().toUtf8() : QByteArray();
    return ident;
}

}  // namespace CoreApi
