#pragma once

#include "core/network/networklistenerinterface.h"

// The core's view of the machine's network: whether it is reachable, when the front-end session
// must move to a new default interface, and whether an active call holds the current network.
class NetworkManagerInterface : public CoreApi::NetworkListenerInterface {
    Q_OBJECT
public:
    using CoreApi::NetworkListenerInterface::NetworkListenerInterface;

public slots:
    // Re-reads the platform's interface list on the manager's thread; safe from any thread.
    virtual void reload() = 0;
    // Safe from any thread.
    virtual bool networkReachable() = 0;
    virtual bool updateNetworkStateAndCheckReachable() = 0;
    // True while offline, otherwise while no caller holds the current network.
    virtual bool isNetworkFree() = 0;

signals:
    // Emitted by the call side on this object: "calls_<id>" holds or releases the network.
    void sigNeedHoldCurrentNetwork(QString tag);
    void sigCanSwitchCurrentNetwork(QString tag);

    void callbackNetworkFree();
    void callbackNetworkDown();
    void callbackMustReconnect();
};
