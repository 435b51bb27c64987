#pragma once

#include <QString>

// The product's fixed facts: names, versions, the links scheme and its addresses. The addresses
// and the commit tag are settings of the build.
class AppInfo {
public:
    AppInfo() = delete;

    static QString displayName();
    static QString targetName();
    static QString company();
    // The product's web address, also the organisation domain.
    static QString url();
    // The update-check document; NUVARO_TEST_UPDATE_URL replaces it for tests.
    static QString updateCheckUrl();
    static QString downloadUrl();
    static QString version();
    static QString commit();
    static int buildVersion();
    // Replaces the build number for the rest of the run.
    static void overrideBuildVersion(int buildVersion);
    // "version.build (commit)".
    static QString fullVersion();
    static QString internalScheme();
    static QString privacyPolicyUrl();
    static QString supportEmail();
    static QString defaultCountryCode();
    static QString appStoreUrl();
    static QString googlePlayUrl();
};
