#include "networkmanager.h"

#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include "core/utils/corethreadpool.h"
#include "core/utils/platforminterface.h"
#include "core/utils/postcall.h"

Q_LOGGING_CATEGORY(lcNetworkManager, "c.front.nt")

using CoreApi::NetworkInterfaceInfo;
using CoreApi::NetworkInterfaceState;

NetworkManager::NetworkManager(const std::shared_ptr<CoreThread>& thread,
                               const std::shared_ptr<CoreApi::PlatformInterface>& platform)
    : NetworkManagerInterface(true), platform_(platform), networkCheckTimer_(new QTimer(this)) {
    networkCheckTimer_->setSingleShot(true);
    networkCheckTimer_->setTimerType(Qt::PreciseTimer);
    networkCheckTimer_->setInterval(kNetworkCheckIntervalMs);
    // A stopped manager stops polling too.
    connect(networkCheckTimer_, &QTimer::timeout, this, [this]() {
        if (isInitialized()) {
            updateNetworkState();
        }
    });
    if (thread) {
        moveToThread(thread.get());
    }
}

NetworkManager::~NetworkManager() = default;

bool NetworkManager::doInitialize() {
    connections_ << connect(this, &NetworkManagerInterface::sigNeedHoldCurrentNetwork, this,
                            &NetworkManager::onNeedHoldCurrentNetwork);
    connections_ << connect(this, &NetworkManagerInterface::sigCanSwitchCurrentNetwork, this,
                            &NetworkManager::onCanSwitchCurrentNetwork);
    if (platform_) {
        platform_->addNetworkListener(shared_from_this());
    }
    updateNetworkState();
    return NetworkManagerInterface::doInitialize();
}

void NetworkManager::doDeinitialize() {
    updateNetworkState();
    networkCheckTimer_->stop();
    NetworkManagerInterface::doDeinitialize();
}

utility::optional<NetworkInterfaceInfo> NetworkManager::currentInterface() {
    std::lock_guard<std::recursive_mutex> locker(lock_);
    return currentInterface_;
}

void NetworkManager::networkOffline() {
    std::lock_guard<std::recursive_mutex> locker(lock_);
    if (!offline_.load()) {
        offline_.store(true);
        clearCurrentNetworkState();
        clearCachedInfo();
        emit callbackNetworkDown();
    }
    if (!holdTags_.isEmpty()) {
        holdTags_.clear();
        emit callbackNetworkFree();
    }
}

void NetworkManager::networkOnline() {
    offline_.store(false);
}

void NetworkManager::networkConfigChanged(QList<NetworkInterfaceInfo> interfaces) {
    std::lock_guard<std::recursive_mutex> locker(lock_);
    if (interfaces.isEmpty()) {
        networkOffline();
        return;
    }
    const Interface defaultInterface = renewInterfacesMapsAndFindDefault(interfaces);
    detectIfCurrentIfaceDown();

    bool reconnectDue = false;
    if (isIfaceConnected(defaultInterface)) {
        reconnectDue = checkNeedReconnectToNewDefaultInterface(defaultInterface);
        if (reconnectDue && firstCheck_) {
            // The first connected default after start is where the session begins anyway.
            firstCheck_ = false;
        } else if (reconnectDue) {
            qCDebug(lcNetworkManager).noquote()
                << objectName() << "networkConfigChanged"
                << "\nDefault Iface: " + defaultInterface->name
                << "\nCurrent Iface: " +
                       (currentInterface_ ? currentInterface_->name : QStringLiteral("NULL"));
            networkOffline();
            networkOnline();
            emit callbackMustReconnect();
        }
        if (reconnectDue) {
            currentInterface_ = defaultInterface;
        }
    } else {
        restartNetworkCheckLater();
    }

    if (!reconnectDue) {
        if (currentInterface_ && isIfacesEqual(*currentInterface_, defaultInterface)) {
            currentInterface_ = defaultInterface;
        } else if (!currentInterface_ && defaultInterface) {
            currentInterface_ = defaultInterface;
        }
    }
}

void NetworkManager::reload() {
    postCall(
        this, [this]() { updateNetworkState(); }, "NetworkManager::reload");
}

bool NetworkManager::networkReachable() {
    return !offline_.load();
}

bool NetworkManager::updateNetworkStateAndCheckReachable() {
    updateNetworkState();
    return !offline_.load();
}

bool NetworkManager::isNetworkFree() {
    if (offline_.load()) {
        return true;
    }
    std::lock_guard<std::recursive_mutex> locker(lock_);
    return holdTags_.isEmpty();
}

void NetworkManager::updateNetworkState() {
    if (platform_) {
        networkConfigChanged(platform_->getNetworksInfo());
    }
}

void NetworkManager::onNeedHoldCurrentNetwork(QString tag) {
    std::lock_guard<std::recursive_mutex> locker(lock_);
    holdTags_.insert(tag);
}

void NetworkManager::onCanSwitchCurrentNetwork(QString tag) {
    std::lock_guard<std::recursive_mutex> locker(lock_);
    if (!holdTags_.isEmpty()) {
        holdTags_.remove(tag);
    }
    if (holdTags_.isEmpty()) {
        emit callbackNetworkFree();
    }
}

NetworkManager::Interface NetworkManager::renewInterfacesMapsAndFindDefault(
    const QList<NetworkInterfaceInfo>& list) {
    clearCachedInfo();
    Interface defaultInterface;
    for (const NetworkInterfaceInfo& interface : list) {
        interfacesByState_.insert(interface.state, interface);
        interfacesByBearer_.insert(interface.bearerType, interface);
        if (interface.isDefault) {
            defaultInterface = interface;
        }
    }
    if (interfacesByState_.contains(NetworkInterfaceState::Connected)) {
        networkOnline();
    } else {
        networkOffline();
    }
    return defaultInterface;
}

void NetworkManager::detectIfCurrentIfaceDown() {
    if (!currentInterface_) {
        return;
    }
    const QList<NetworkInterfaceInfo> sameBearer =
        interfacesByBearer_.values(currentInterface_->bearerType);
    for (const NetworkInterfaceInfo& interface : sameBearer) {
        if (interface.isSameInterface(*currentInterface_)) {
            return;
        }
    }
    clearCurrentNetworkState();
}

// A default that is the current interface and merely became connected only refreshes it.
bool NetworkManager::checkNeedReconnectToNewDefaultInterface(
    const Interface& defaultInterface) const {
    return !currentInterface_ || !isIfacesEqual(*currentInterface_, defaultInterface);
}

bool NetworkManager::isIfaceConnected(const Interface& interface) {
    return interface && interface->isConnected();
}

bool NetworkManager::isIfacesEqual(const NetworkInterfaceInfo& interface, const Interface& other) {
    return other && interface.isSameInterface(*other);
}

void NetworkManager::clearCurrentNetworkState() {
    currentInterface_.reset();
}

void NetworkManager::clearCachedInfo() {
    interfacesByState_.clear();
    interfacesByBearer_.clear();
}

void NetworkManager::restartNetworkCheckLater() {
    if (QThread::currentThread() == thread()) {
        networkCheckTimer_->start();
        return;
    }
    // A timer starts only on its own thread.
    QTimer* timer = networkCheckTimer_;
    QMetaObject::invokeMethod(
        timer, [timer]() { timer->start(); }, Qt::QueuedConnection);
}
