#pragma once

#include "core/components/corecomponent.h"
#include "core/network/networkinterfaceinfo.h"

namespace CoreApi {

// What the platform drives when the machine's networks change. The slots run on the listener's
// own thread: the platform reaches them through signal connections.
class NetworkListenerInterface : public CoreComponent {
    Q_OBJECT
public:
    explicit NetworkListenerInterface(bool dropQueuedCalls);
    ~NetworkListenerInterface() override;

public slots:
    virtual void networkOffline() = 0;
    virtual void networkOnline() = 0;
    virtual void networkConfigChanged(QList<CoreApi::NetworkInterfaceInfo> interfaces) = 0;
};

}  // namespace CoreApi
