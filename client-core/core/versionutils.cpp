#include "core/versionutils.h"

// A deployment build passes its tag with -DNUVARO_BUILD_TAG="..."; otherwise the project's
// version stands in.
#ifndef NUVARO_BUILD_TAG
#define NUVARO_BUILD_TAG "0.1.0"
#endif

namespace CoreApi {

QString VersionUtils::getCoreCommit() {
    return QStringLiteral(NUVARO_BUILD_TAG);
}

QString VersionUtils::getPlatformCommit() {
    return QString();
}

QString VersionUtils::getVersionString() {
    return QStringLiteral(", ") + getCoreCommit();
}

}  // namespace CoreApi
