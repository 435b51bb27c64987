#pragma once

#include <QMutex>
#include <QString>

namespace CoreApi {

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

    // Versions of the application around the core.
    virtual int getBuildVersion() = 0;
    virtual QString getAppVersion() = 0;
    virtual QString getPlatformName() = 0;

private:
    QMutex logPathLock_;
    QString logPath_;
};

}  // namespace CoreApi
