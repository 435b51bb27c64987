/*
 * Default file locations, all built on the application directory that the concrete platform
 * supplies.
 */
#include "platforminterface.h"

#include <QDir>
#include <QMutexLocker>

namespace CoreApi {

QString PlatformInterface::pathForUnencryptedDatabase() {
    return getApplicationDirectory() + QStringLiteral("/unencrypted_db_file");
}

QString PlatformInterface::pathForContainer() {
    return getApplicationDirectory() + QStringLiteral("/container");
}

QString PlatformInterface::pathForLogFile() {
    // Held over check and fill, so simultaneous first calls don't race on logPath_. Once set, the
    // path stays, even if getApplicationDirectory() later answers differently.
    QMutexLocker lock(&logPathLock_);
    if (logPath_.isEmpty()) {
        const QString dir = getApplicationDirectory() + QStringLiteral("/logs");
        QDir().mkpath(dir);
        logPath_ = dir + QStringLiteral("/debug.log");
    }
    return logPath_;
}

QString PlatformInterface::pathForSettings() {
    return getApplicationDirectory() + QStringLiteral("/settings.json");
}

}  // namespace CoreApi
