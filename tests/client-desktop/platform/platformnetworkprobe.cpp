// Prints what the platform makes of this process's network: "<reachable> <entries> <state>".
// Tests start it in a network namespace of its own.

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "core/network/networkinterfaceinfo.h"
#include "platform/platforminterfacelinux.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dataHome;
    if (!dataHome.isValid()) {
        return 2;
    }
    // The platform makes its directory there, never in the user's own.
    qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
    PlatformInterfaceLinux platform;
    const bool reachable = platform.networkReachable();
    const QList<CoreApi::NetworkInterfaceInfo> networks = platform.getNetworksInfo();
    std::printf("%d %d %d\n", reachable ? 1 : 0, int(networks.size()),
                networks.isEmpty() ? -1 : int(networks.first().state));
    return 0;
}
