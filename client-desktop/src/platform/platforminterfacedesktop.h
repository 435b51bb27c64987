#pragma once

#include <QObject>
#include <QString>

#include "core/utils/platforminterface.h"

// What every desktop system shares of the core's platform: the application directory, the
// device identity derived from it, the versions and the network list. The system's own class
// answers the rest. The shell sets the directory and the base identifier before the core gets
// the object; after that the core's threads only read.
class PlatformInterfaceDesktop : public QObject, public CoreApi::PlatformInterface {
    Q_OBJECT
public:
    // An empty directory is the user's default one. Only the directory used is made: a run on
    // another profile leaves no default one behind.
    explicit PlatformInterfaceDesktop(const QString& directory = QString(),
                                      QObject* parent = nullptr);

    QString getApplicationDirectory() override;
    QString getUniqueDeviceIdentifier() override;
    QList<CoreApi::NetworkInterfaceInfo> getNetworksInfo() override;
    int getBuildVersion() override;
    QString getAppVersion() override;

    // Creates the directory when missing.
    void setApplicationDirectory(const QString& directory);
    void setDeviceBaseIdentifier(const QString& baseIdentifier);
    QString deviceBaseIdentifier() const { return deviceBaseIdentifier_; }
    // SHA-256 of the base identifier followed by the directory's text, in lower-case hex.
    void updateUniqueDeviceId();
    // The directory's canonical path, "" when it does not exist: one running instance per
    // directory.
    QString appInstanceId() const;

    // Base folders named relative are not base folders and go from the environment: Qt would
    // take them from the folder the program starts in, so that settings and profile change with
    // it. A TMPDIR that is no writable folder goes too: Qt's temporary folder would be "".
    // Called first in main, before anything reads the folders.
    static void dropUnusableFolderVariables();

private:
    QString applicationDirectory_;
    QString deviceBaseIdentifier_;
    QString uniqueDeviceIdentifier_;
};
