/*
 * Answers the core's questions about the platform with fixed values, apart from the directory, the
 * device name and the networks, which a test can choose. Listeners are attached through signals,
 * so a report from the test reaches them as an emission. After construction networkLock_ guards
 * the device name, the network list and the record of calls, which lets other threads ask while
 * the test changes them.
 */
#include "testplatform.h"

#include <QDir>
#include <QMutexLocker>

#include "core/network/networklistenerinterface.h"

TestPlatform::TestPlatform(const QString& directory) {
    if (!directory.isEmpty()) {
        directory_ = directory;
        // The member has already created its temporary directory by now; it is removed because the
        // given one takes its place.
        dir_.remove();
        QDir().mkpath(directory);
    }
    networks_ << networkInterface(1, 2, true);
    clock_.start();
}

QString TestPlatform::getApplicationDirectory() {
    return directory_.isEmpty() ? dir_.path() : directory_;
}

QString TestPlatform::getUniqueDeviceIdentifier() {
    return QStringLiteral("0123456789abcdef0123456789abcdef");
}

QString TestPlatform::getDeviceName() {
    QMutexLocker locker(&networkLock_);
    return deviceName_;
}

void TestPlatform::setDeviceName(const QString& name) {
    QMutexLocker locker(&networkLock_);
    deviceName_ = name;
}

QString TestPlatform::getDeviceOsVersionString() { return QStringLiteral("Test OS 1.0 Linux 6.1"); }

int TestPlatform::getBuildVersion() { return 1; }

QString TestPlatform::getAppVersion() { return QStringLiteral("0.1 (1)"); }

QString TestPlatform::getPlatformName() { return QStringLiteral("GNU/Linux"); }

bool TestPlatform::networkReachable() {
    QMutexLocker locker(&networkLock_);
    for (const CoreApi::NetworkInterfaceInfo& interface : qAsConst(networks_)) {
        if (interface.isConnected()) {
            return true;
        }
    }
    return false;
}

// Like the desktop platform: connections of the default type, the pointer itself not kept.
void TestPlatform::addNetworkListener(
    const std::shared_ptr<CoreApi::NetworkListenerInterface>& listener) {
    if (!listener) {
        return;
    }
    // Qt drops these connections when the target is destroyed, so no shared ownership is needed.
    // Adding the same listener twice makes it hear each report twice.
    CoreApi::NetworkListenerInterface* target = listener.get();
    connect(this, &TestPlatform::networkOffline, target,
            &CoreApi::NetworkListenerInterface::networkOffline);
    connect(this, &TestPlatform::networkOnline, target,
            &CoreApi::NetworkListenerInterface::networkOnline);
    connect(this, &TestPlatform::networkConfigChanged, target,
            &CoreApi::NetworkListenerInterface::networkConfigChanged);
}

QList<CoreApi::NetworkInterfaceInfo> TestPlatform::getNetworksInfo() {
    QMutexLocker locker(&networkLock_);
    // Noted under the same lock as the read, so the times stand in the order of the calls.
    networksInfoCalls_ << clock_.elapsed();
    return networks_;
}

void TestPlatform::setNetworks(const QList<CoreApi::NetworkInterfaceInfo>& interfaces) {
    QMutexLocker locker(&networkLock_);
    networks_ = interfaces;
}

void TestPlatform::reportNetworks(const QList<CoreApi::NetworkInterfaceInfo>& interfaces) {
    // The list changes before the signal, so a listener that asks back sees the new one. The lock
    // is released again by then: a listener called directly could otherwise deadlock in
    // getNetworksInfo.
    setNetworks(interfaces);
    emit networkConfigChanged(interfaces);
}

QList<qint64> TestPlatform::networksInfoCalls() {
    QMutexLocker locker(&networkLock_);
    return networksInfoCalls_;
}

CoreApi::NetworkInterfaceInfo TestPlatform::networkInterface(int bearerType, int state,
                                                             bool isDefault, const QString& name,
                                                             const QString& identifier) {
    CoreApi::NetworkInterfaceInfo interface;
    // The plain numbers are cast unchecked, so they must be values of the two enums.
    interface.bearerType = CoreApi::NetworkBearerType(bearerType);
    interface.state = CoreApi::NetworkInterfaceState(state);
    interface.isDefault = isDefault;
    interface.identifier = identifier;
    interface.name = name;
    return interface;
}
