#pragma once

#include <QHash>
#include <QSet>
#include <atomic>
#include <memory>
#include <mutex>

#include "core/network/networkmanagerinterface.h"
#include "core/utils/optional.h"

class CoreThread;
class QTimer;

namespace CoreApi {
class PlatformInterface;
}

// Follows the machine's network interfaces through the platform. Lives on CoreExecutionThread
// and must be owned by a shared pointer: it registers itself with the platform as a listener.
class NetworkManager : public NetworkManagerInterface,
                       public std::enable_shared_from_this<NetworkManager> {
    Q_OBJECT
public:
    // While the default interface is not connected the platform is asked again this often.
    static constexpr int kNetworkCheckIntervalMs = 100;

    NetworkManager(const std::shared_ptr<CoreThread>& thread,
                   const std::shared_ptr<CoreApi::PlatformInterface>& platform);
    ~NetworkManager() override;

    // The interface the front-end session is taken to run on.
    utility::optional<CoreApi::NetworkInterfaceInfo> currentInterface();

public slots:
    void networkOffline() override;
    void networkOnline() override;
    void networkConfigChanged(QList<CoreApi::NetworkInterfaceInfo> interfaces) override;

    void reload() override;
    bool networkReachable() override;
    bool updateNetworkStateAndCheckReachable() override;
    bool isNetworkFree() override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void updateNetworkState();
    void onNeedHoldCurrentNetwork(QString tag);
    void onCanSwitchCurrentNetwork(QString tag);

private:
    using Interface = utility::optional<CoreApi::NetworkInterfaceInfo>;

    Interface renewInterfacesMapsAndFindDefault(const QList<CoreApi::NetworkInterfaceInfo>& list);
    void detectIfCurrentIfaceDown();
    bool checkNeedReconnectToNewDefaultInterface(const Interface& defaultInterface) const;
    static bool isIfaceConnected(const Interface& interface);
    static bool isIfacesEqual(const CoreApi::NetworkInterfaceInfo& interface,
                              const Interface& other);
    void clearCurrentNetworkState();
    void clearCachedInfo();
    void restartNetworkCheckLater();

    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::atomic<bool> offline_{true};
    // Guards everything below: the manager's operations call one another while holding it, and
    // isNetworkFree is asked from other threads.
    std::recursive_mutex lock_;
    QSet<QString> holdTags_;
    Interface currentInterface_;
    QMultiHash<CoreApi::NetworkInterfaceState, CoreApi::NetworkInterfaceInfo> interfacesByState_;
    QMultiHash<CoreApi::NetworkBearerType, CoreApi::NetworkInterfaceInfo> interfacesByBearer_;
    bool firstCheck_ = true;
    // One pending check at a time, however many evaluations ask for it.
    QTimer* networkCheckTimer_;
};
