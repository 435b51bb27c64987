#include "testplatform.h"

TestPlatform::TestPlatform() = default;

QString TestPlatform::getApplicationDirectory() { return dir_.path(); }

QString TestPlatform::getUniqueDeviceIdentifier() {
    return QStringLiteral("0123456789abcdef0123456789abcdef");
}

QString TestPlatform::getDeviceName() { return QStringLiteral("Test Device"); }

QString TestPlatform::getDeviceOsVersionString() { return QStringLiteral("Test OS 1.0 Linux 6.1"); }

int TestPlatform::getBuildVersion() { return 1; }

QString TestPlatform::getAppVersion() { return QStringLiteral("0.1 (1)"); }

QString TestPlatform::getPlatformName() { return QStringLiteral("GNU/Linux"); }
