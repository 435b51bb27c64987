#include "core/versionutils.h"

// The build passes its tag (the project version by default) as NUVARO_BUILD_TAG; otherwise the
// last release tag stands in.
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
