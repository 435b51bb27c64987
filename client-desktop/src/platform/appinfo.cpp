/*
 * Answers from literals, from build constants and, for the build number, from one atomic shared by
 * the whole process. fullVersion is put together from the other getters, so a replaced build
 * number shows there too.
 */
#include "platform/appinfo.h"

#include <atomic>

#include "appinfodefaults.h"

namespace {

constexpr int kBuildVersion = 40021;

// Read by the core's threads, replaced from the GUI thread.
std::atomic<int>& buildNumber() {
    // Made on the first call, which C++ guarantees to happen once even when several threads arrive
    // together.
    static std::atomic<int> number{kBuildVersion};
    return number;
}

}  // namespace

QString AppInfo::displayName() {
    return QStringLiteral("Nuvaro Messenger");
}

QString AppInfo::targetName() {
    return QStringLiteral("Nuvaro");
}

QString AppInfo::company() {
    return QStringLiteral("NUVARO LABS");
}

QString AppInfo::url() {
    return QString::fromUtf8(nuvaro::appinfo::kWebUrl);
}

QString AppInfo::updateCheckUrl() {
    // Read on each call; an unset and an empty variable both lead to the built-in address.
    const QByteArray configured = qgetenv("NUVARO_TEST_UPDATE_URL");
    if (!configured.isEmpty()) {
        return QString::fromUtf8(configured);
    }
    return QString::fromUtf8(nuvaro::appinfo::kUpdateCheckUrl);
}

QString AppInfo::downloadUrl() {
    return QString::fromUtf8(nuvaro::appinfo::kDownloadUrl);
}

QString AppInfo::version() {
    return QStringLiteral("4.0.21");
}

QString AppInfo::commit() {
    return QString::fromUtf8(nuvaro::appinfo::kCommitTag);
}

int AppInfo::buildVersion() {
    return buildNumber().load();
}

void AppInfo::overrideBuildVersion(int buildVersion) {
    buildNumber().store(buildVersion);
}

QString AppInfo::fullVersion() {
    // With the starting number this gives 4.0.21.40021 and then the commit tag in parentheses. One
    // arg call fills all three places in a single pass, so a percent sign inside a value is not
    // replaced again.
    return QStringLiteral("%1.%2 (%3)").arg(version(), QString::number(buildVersion()), commit());
}

QString AppInfo::internalScheme() {
    return QStringLiteral("nuvaro");
}

QString AppInfo::privacyPolicyUrl() {
    return QString::fromUtf8(nuvaro::appinfo::kPrivacyPolicyUrl);
}

QString AppInfo::supportEmail() {
    return QString::fromUtf8(nuvaro::appinfo::kSupportEmail);
}

QString AppInfo::defaultCountryCode() {
    return QStringLiteral("+");
}

QString AppInfo::appStoreUrl() {
    return QString::fromUtf8(nuvaro::appinfo::kAppStoreUrl);
}

QString AppInfo::googlePlayUrl() {
    return QString::fromUtf8(nuvaro::appinfo::kGooglePlayUrl);
}
