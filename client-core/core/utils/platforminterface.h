#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <memory>

namespace CoreApi {

class NetworkListenerInterface;
struct NetworkInterfaceInfo;

// What the core requires of the application's platform. The desktop platform implements it;
// tests use one that points at a temporary directory.
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

    // Identity of this device toward the server.
    virtual QString getDeviceName() = 0;
    // The operating system and its version, as one text.
    virtual QString getDeviceOsVersionString() = 0;
    // The application's data directory; the core keeps "container.bin" in it.
    virtual QString getApplicationDirectory() = 0;
    // A stable identifier of this device.
    virtual QString getUniqueDeviceIdentifier() = 0;

    virtual QString pathForUnencryptedDatabase();
    // An older location of the container file, only ever wiped.
    virtual QString pathForContainer();
    // <app dir>/logs/debug.log; the first call creates the logs directory.
    virtual QString pathForLogFile();
    // The JSON settings file of earlier versions.
    virtual QString pathForSettings();

    // Whether the system has a network at all.
    virtual bool networkReachable() = 0;
    // The listener's networkOffline, networkOnline and networkConfigChanged slots follow the
    // system's changes from now on, on the listener's own thread.
    virtual void addNetworkListener(const std::shared_ptr<NetworkListenerInterface>& listener) = 0;
    // The current interfaces; the core treats a list without a connected one as offline.
    virtual QList<NetworkInterfaceInfo> getNetworksInfo() = 0;
    // Lets go of the listeners, where a platform keeps any.
    virtual void clearListeners() = 0;

    // Versions of the application around the core.
    virtual int getBuildVersion() = 0;
    // A message the platform may show outside the application's windows.
    virtual void showPopup(const QString& text) = 0;
    virtual QString getAppVersion() = 0;
    virtual QString getPlatformName() = 0;

    // Pictures of an address-book entry; the desktop has none.
    virtual QByteArray getContactSmallAvatar(const QString& platformId) {
        Q_UNUSED(platformId);
        return QByteArray();
    }
    virtual QByteArray getContactBigAvatar(const QString& platformId) {
        Q_UNUSED(platformId);
        return QByteArray();
    }

private:
    QMutex logPathLock_;
    QString logPath_;
};

}  // namespace CoreApi
