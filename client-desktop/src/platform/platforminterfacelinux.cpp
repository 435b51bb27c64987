/*
 * Answers the platform questions for Linux from Qt's system classes and settles the machine's
 * identity once, in the constructor. That identity is the first non-empty answer from the
 * machine-id file, the host name reader and a random string, in this order. Changes in
 * reachability run from Qt's network configuration manager through one slot to the networkOnline
 * and networkOffline signals, which addNetworkListener ties straight to each listener.
 */
#include "platform/platforminterfacelinux.h"

#include <unistd.h>

#include <QFile>
#include <QLoggingCategory>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include "core/network/networklistenerinterface.h"
#include "core/utils/stringutils.h"

// Qt 5.15 marks the bearer classes deprecated; they are still the way it reports reachability.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfigurationManager>

namespace {

Q_LOGGING_CATEGORY(lcPlatform, "app.platformInterfaceLinux", QtWarningMsg)

constexpr int kHostNameBufferSize = 512;
constexpr int kRandomBaseLength = 10;

}  // namespace

const char PlatformInterfaceLinux::kMachineIdPath[] = "/var/lib/dbus/machine-id";

PlatformInterfaceLinux::PlatformInterfaceLinux(const QString& machineIdPath,
                                               HostNameReader hostName, const QString& directory)
    : PlatformInterfaceDesktop(directory),
      networkConfigManager_(new QNetworkConfigurationManager(this)) {
    // Found again at every start, never stored: with random characters the identity changes.
    QString base = readMachineId(machineIdPath);
    // An empty std::function throws when called, so a caller may pass none and the choice goes
    // straight on to the random string.
    if (base.isEmpty() && hostName) {
        base = hostName();
    }
    if (base.isEmpty()) {
        base = stringutils::randString(kRandomBaseLength);
    }
    setDeviceBaseIdentifier(base);
    connect(networkConfigManager_, &QNetworkConfigurationManager::onlineStateChanged, this,
            &PlatformInterfaceLinux::onNetworkConfigManagerOnlineStateChanged);
}

QString PlatformInterfaceLinux::getDeviceName() {
    return QOperatingSystemVersion::current().name();
}

QString PlatformInterfaceLinux::getDeviceOsVersionString() {
    return QSysInfo::prettyProductName() + QLatin1Char(' ') + QSysInfo::kernelType() +
           QLatin1Char(' ') + QSysInfo::kernelVersion();
}

QString PlatformInterfaceLinux::getPlatformName() {
    return QStringLiteral("GNU/Linux");
}

bool PlatformInterfaceLinux::networkReachable() {
    // Asked of the manager at each call. No copy is kept here that could differ from what the last
    // signal said.
    return networkConfigManager_->isOnline();
}

void PlatformInterfaceLinux::addNetworkListener(
    const std::shared_ptr<CoreApi::NetworkListenerInterface>& listener) {
    if (!listener) {
        return;
    }
    CoreApi::NetworkListenerInterface* target = listener.get();
    connect(this, &PlatformInterfaceLinux::networkOffline, target,
            &CoreApi::NetworkListenerInterface::networkOffline);
    connect(this, &PlatformInterfaceLinux::networkOnline, target,
            &CoreApi::NetworkListenerInterface::networkOnline);
}

// The connections end with the listener.
void PlatformInterfaceLinux::clearListeners() {}

void PlatformInterfaceLinux::showPopup(const QString& text) {
    Q_UNUSED(text);
}

QString PlatformInterfaceLinux::baseIdentifierFromMachineId(const QByteArray& bytes) {
    const QByteArray trimmed = bytes.trimmed();
    // Looked for after trimming, so a final newline is already gone: "ab12\n" gives "ab12", and
    // "ab12", a zero byte and "cd" give "ab12" too. Without a zero byte indexOf answers -1 and the
    // whole trimmed text is taken.
    const int zero = trimmed.indexOf('\0');
    return QString::fromLatin1(zero < 0 ? trimmed : trimmed.left(zero));
}

QString PlatformInterfaceLinux::systemHostName() {
    char buffer[kHostNameBufferSize] = {};
    // The buffer starts zeroed and its last byte is withheld from the call, so at most 511 bytes
    // are filled and the text ends in a zero even if a long name is cut without one.
    if (gethostname(buffer, sizeof(buffer) - 1) != 0) {
        return QString();
    }
    return QString::fromUtf8(buffer);
}

void PlatformInterfaceLinux::onNetworkConfigManagerOnlineStateChanged(bool isOnline) {
    qCDebug(lcPlatform).noquote() << "onNetworkConfigManagerOnlineStateChanged"
                                  << (isOnline ? "true" : "false");
    if (isOnline) {
        emit networkOnline();
    } else {
        emit networkOffline();
    }
}

QString PlatformInterfaceLinux::readMachineId(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that is missing or can't be read counts as an empty one: the constructor tests
        // for an empty string and goes on to the host name.
        return QString();
    }
    return baseIdentifierFromMachineId(file.readAll());
}

QT_WARNING_POP
