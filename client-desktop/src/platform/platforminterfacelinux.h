#pragma once

#include <functional>

#include "platform/platforminterfacedesktop.h"

class QNetworkConfigurationManager;

// The Linux platform: the system's description, the machine's identity and the network's
// reachability. Made on the GUI thread, where its reachability signals are emitted; listeners on
// core threads hear them queued.
class PlatformInterfaceLinux : public PlatformInterfaceDesktop {
    Q_OBJECT
public:
    // The host name, "" when it cannot be had.
    using HostNameReader = std::function<QString()>;

    static const char kMachineIdPath[];

    // The device base identifier comes from the machine-id file, else the host name, else
    // random characters. An empty directory is the default one.
    explicit PlatformInterfaceLinux(
        const QString& machineIdPath = QString::fromLatin1(kMachineIdPath),
        HostNameReader hostName = &PlatformInterfaceLinux::systemHostName,
        const QString& directory = QString());

    QString getDeviceName() override;
    QString getDeviceOsVersionString() override;
    QString getPlatformName() override;
    bool networkReachable() override;
    // The listener hears networkOffline and networkOnline on its own thread, once for each time
    // it was added; the pointer is not kept.
    void addNetworkListener(
        const std::shared_ptr<CoreApi::NetworkListenerInterface>& listener) override;
    void clearListeners() override;
    void showPopup(const QString& text) override;

    // The file's bytes without surrounding white space, up to the first zero byte.
    static QString baseIdentifierFromMachineId(const QByteArray& bytes);
    static QString systemHostName();

signals:
    void networkOffline();
    void networkOnline();

private slots:
    void onNetworkConfigManagerOnlineStateChanged(bool isOnline);

private:
    static QString readMachineId(const QString& path);

    QNetworkConfigurationManager* networkConfigManager_ = nullptr;
};
