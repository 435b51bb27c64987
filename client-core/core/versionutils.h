#pragma once

#include <QString>

namespace CoreApi {

// The build's identity as reports and crash uploads name it.
class VersionUtils {
public:
    VersionUtils() = delete;

    // The tag the build was made from.
    static QString getCoreCommit();
    // Empty: the platform part has no tag of its own.
    static QString getPlatformCommit();
    // ", " followed by the build tag.
    static QString getVersionString();
};

}  // namespace CoreApi
