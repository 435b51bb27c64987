#pragma once

#include <QMutex>
#include <QString>

namespace CoreApi {

// What the core requires of the application's platform. The desktop platform implements it;
// tests use one that points at a temporary directory.
class PlatformInterface {
public:
    virtual ~PlatformInterface() = default;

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

private:
    QMutex logPathLock_;
    QString logPath_;
};

}  // namespace CoreApi
