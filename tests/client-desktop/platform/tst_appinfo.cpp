/*
 * Version text, build number and update address are read from AppInfo, and the build also through
 * PlatformInterfaceLinux. The build override and the environment belong to the whole process, so
 * the tests that change them set them back at their end. The data home is redirected before the
 * first platform is constructed.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "platform/appinfo.h"
#include "platform/platforminterfacelinux.h"

class TestAppInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void fullVersionJoinsVersionBuildAndCommit();
    void anOverriddenBuildReachesEveryReader();
    void updateCheckUrlFollowsTheTestVariable_data();
    void updateCheckUrlFollowsTheTestVariable();

private:
    // Put together from the getters at the time of the call, so the result follows an overridden
    // build.
    static QString expectedFullVersion() {
        return AppInfo::version() + QLatin1Char('.') + QString::number(AppInfo::buildVersion()) +
               QStringLiteral(" (") + AppInfo::commit() + QLatin1Char(')');
    }
    QTemporaryDir dataHome_;
};

// The platform makes its directory under the data home: never the user's own.
void TestAppInfo::initTestCase() {
    QVERIFY(dataHome_.isValid());
    qputenv("XDG_DATA_HOME", dataHome_.path().toUtf8());
}

void TestAppInfo::fullVersionJoinsVersionBuildAndCommit() {
    QCOMPARE(AppInfo::fullVersion(), expectedFullVersion());
    // Literal numbers, because the comparison above takes both sides from AppInfo. A new version
    // or build has to be entered here too.
    QVERIFY2(AppInfo::fullVersion().startsWith(QStringLiteral("4.0.21.40021 (")),
             qPrintable(AppInfo::fullVersion()));
}

void TestAppInfo::anOverriddenBuildReachesEveryReader() {
    PlatformInterfaceLinux platform;
    // The platform exists already, so a build number copied at its construction would fail below.
    AppInfo::overrideBuildVersion(123456);
    QCOMPARE(AppInfo::buildVersion(), 123456);
    QCOMPARE(AppInfo::fullVersion(), expectedFullVersion());
    QVERIFY(AppInfo::fullVersion().contains(QStringLiteral(".123456 (")));
    QCOMPARE(platform.getBuildVersion(), 123456);
    QCOMPARE(platform.getAppVersion(), AppInfo::fullVersion());
    // The build that the literal in fullVersionJoinsVersionBuildAndCommit() names.
    AppInfo::overrideBuildVersion(40021);
}

void TestAppInfo::updateCheckUrlFollowsTheTestVariable_data() {
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("overrides");
    QTest::newRow("a loopback document")
        << QByteArray("http://127.0.0.1:8123/version.json") << true;
    // Set but empty counts as not set: the configured address stays.
    QTest::newRow("empty") << QByteArray() << false;
}

void TestAppInfo::updateCheckUrlFollowsTheTestVariable() {
    QFETCH(QByteArray, variable);
    QFETCH(bool, overrides);
    // A value inherited from the caller's environment would pass for the configured address.
    qunsetenv("NUVARO_TEST_UPDATE_URL");
    const QString configured = AppInfo::updateCheckUrl();
    QVERIFY(configured.isEmpty() || configured.endsWith(QStringLiteral("/version.json")));

    qputenv("NUVARO_TEST_UPDATE_URL", variable);
    QCOMPARE(AppInfo::updateCheckUrl(), overrides ? QString::fromUtf8(variable) : configured);
    qunsetenv("NUVARO_TEST_UPDATE_URL");
    QCOMPARE(AppInfo::updateCheckUrl(), configured);
}

QTEST_GUILESS_MAIN(TestAppInfo)
#include "tst_appinfo.moc"
