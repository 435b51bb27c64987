#include "networklistenerinterface.h"

namespace CoreApi {

NetworkListenerInterface::NetworkListenerInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    // Interface lists cross threads in queued slot calls.
    qRegisterMetaType<CoreApi::NetworkInterfaceInfo>("CoreApi::NetworkInterfaceInfo");
    qRegisterMetaType<QList<CoreApi::NetworkInterfaceInfo>>("QList<CoreApi::NetworkInterfaceInfo>");
    qRegisterMetaType<QList<CoreApi::NetworkInterfaceInfo>>("QList<NetworkInterfaceInfo>");
}

NetworkListenerInterface::~NetworkListenerInterface() = default;

}  // namespace CoreApi
