#pragma once

#include "core/utils/platforminterface.h"

#include <QTemporaryDir>

// A platform whose application directory is a fresh temporary directory.
class TestPlatform : public CoreApi::PlatformInterface {
public:
    TestPlatform();
    QString getDeviceName() override;
    QString getDeviceOsVersionString() override;
    QString getApplicationDirectory() override;
    QString getUniqueDeviceIdentifier() override;
    int getBuildVersion() override;
    QString getAppVersion() override;
    QString getPlatformName() override;

    bool isValid() const { return dir_.isValid(); }

private:
    QTemporaryDir dir_;
};
