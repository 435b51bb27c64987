#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QTemporaryDir>

#include "core/network/networkinterfaceinfo.h"
#include "core/utils/platforminterface.h"

// A platform whose application directory is a fresh temporary directory, or a given one that
// outlives it (a program started again on its files). Its network is a list the test sets: by
// default one connected default interface, as the desktop reports it. Every listener it was given
// hears what the test reports, on the listener's own thread.
class TestPlatform : public QObject, public CoreApi::PlatformInterface {
    Q_OBJECT
public:
    // directory: kept for a later run; empty for a temporary one.
    explicit TestPlatform(const QString& directory = QString());
    QString getDeviceName() override;
    // What getDeviceName answers from now on ("Test Device" at first).
    void setDeviceName(const QString& name);
    QString getDeviceOsVersionString() override;
    QString getApplicationDirectory() override;
    QString getUniqueDeviceIdentifier() override;
    int getBuildVersion() override;
    QString getAppVersion() override;
    QString getPlatformName() override;

    bool networkReachable() override;
    void addNetworkListener(
        const std::shared_ptr<CoreApi::NetworkListenerInterface>& listener) override;
    QList<CoreApi::NetworkInterfaceInfo> getNetworksInfo() override;
    void clearListeners() override {}
    void showPopup(const QString&) override {}

    bool isValid() const {
        return directory_.isEmpty() ? dir_.isValid() : QDir(directory_).exists();
    }

    // What getNetworksInfo answers from now on; the listeners hear nothing of it.
    void setNetworks(const QList<CoreApi::NetworkInterfaceInfo>& interfaces);
    // Sets the list and hands it to the listeners.
    void reportNetworks(const QList<CoreApi::NetworkInterfaceInfo>& interfaces);
    void reportOffline() { emit networkOffline(); }
    void reportOnline() { emit networkOnline(); }

    // Milliseconds since construction at each getNetworksInfo call.
    QList<qint64> networksInfoCalls();

    static CoreApi::NetworkInterfaceInfo networkInterface(int bearerType, int state, bool isDefault,
                                                          const QString& name = QString(),
                                                          const QString& identifier = QString());

signals:
    void networkOffline();
    void networkOnline();
    void networkConfigChanged(QList<CoreApi::NetworkInterfaceInfo> interfaces);

private:
    QTemporaryDir dir_;
    QString directory_;
    QMutex networkLock_;
    QList<CoreApi::NetworkInterfaceInfo> networks_;
    QList<qint64> networksInfoCalls_;
    QElapsedTimer clock_;
    QString deviceName_ = QStringLiteral("Test Device");
};
