#include "platform/platforminterfacedesktop.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "core/network/networkinterfaceinfo.h"
#include "platform/appinfo.h"

PlatformInterfaceDesktop::PlatformInterfaceDesktop(const QString& directory, QObject* parent)
    : QObject(parent) {
    setApplicationDirectory(directory.isEmpty()
                                ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                                : directory);
}

QString PlatformInterfaceDesktop::getApplicationDirectory() {
    return applicationDirectory_;
}

QString PlatformInterfaceDesktop::getUniqueDeviceIdentifier() {
    return uniqueDeviceIdentifier_;
}

// The desktop reports one default interface that is up exactly when the system has a network.
QList<CoreApi::NetworkInterfaceInfo> PlatformInterfaceDesktop::getNetworksInfo() {
    CoreApi::NetworkInterfaceInfo info;
    info.bearerType = CoreApi::NetworkBearerType(1);
    info.state = networkReachable() ? CoreApi::NetworkInterfaceState::Connected
                                    : CoreApi::NetworkInterfaceState::Disconnected;
    info.isDefault = true;
    return {info};
}

int PlatformInterfaceDesktop::getBuildVersion() {
    return AppInfo::buildVersion();
}

QString PlatformInterfaceDesktop::getAppVersion() {
    return AppInfo::fullVersion();
}

void PlatformInterfaceDesktop::setApplicationDirectory(const QString& directory) {
    applicationDirectory_ = directory;
    // A failure shows later, when the core's files cannot be opened there. The profile holds
    // the logs, the settings and the unencrypted database: one made here is the user's alone,
    // whatever the umask; a folder that stands already keeps its mode.
    if (!directory.isEmpty() && !QFileInfo::exists(directory)) {
        const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(directory));
        QDir().mkpath(QFileInfo(path).path());
        ::mkdir(QFile::encodeName(path).constData(), S_IRWXU);
    }
    updateUniqueDeviceId();
}

void PlatformInterfaceDesktop::setDeviceBaseIdentifier(const QString& baseIdentifier) {
    deviceBaseIdentifier_ = baseIdentifier;
    updateUniqueDeviceId();
}

// The server knows this device by it: the same machine and directory text give the same value.
void PlatformInterfaceDesktop::updateUniqueDeviceId() {
    const QByteArray joined = (deviceBaseIdentifier_ + applicationDirectory_).toUtf8();
    uniqueDeviceIdentifier_ =
        QString::fromLatin1(QCryptographicHash::hash(joined, QCryptographicHash::Sha256).toHex());
}

void PlatformInterfaceDesktop::dropUnusableFolderVariables() {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty() && !QDir::isAbsolutePath(value)) {
            qunsetenv(name);
        }
    }
    // As the C library does for its own temporary files: a TMPDIR that is no folder this user
    // may write in gives way to the system's.
    const QByteArray temporary = qgetenv("TMPDIR");
    struct stat info {};
    if (!temporary.isEmpty() &&
        (::stat(temporary.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
         ::access(temporary.constData(), W_OK | X_OK) != 0)) {
        qunsetenv("TMPDIR");
    }
}

QString PlatformInterfaceDesktop::appInstanceId() const {
    return QDir(applicationDirectory_).canonicalPath();
}
