#include "testplatform.h"

TestPlatform::TestPlatform() = default;

QString TestPlatform::getApplicationDirectory() { return dir_.path(); }

QString TestPlatform::getUniqueDeviceIdentifier() {
    return QStringLiteral("0123456789abcdef0123456789abcdef");
}
