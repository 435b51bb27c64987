#include <QtTest>

#include "settingsfixture.h"

// The key backup of the real program signed in as alice: the cryptocontainer page, a backup
// written with a password through the save dialog, and read back with another password (refused
// with the reason) and with its own.

using namespace uitest;

class TestBackupDialogs : public QObject, public SettingsFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopMainWindowFixture(); }

    void exportWritesTheBackup();
    void importWithAnotherPasswordIsRefused();
    void importWithItsPassword();

private:
    void openCryptocontainer() {
        openFromHub(QStringLiteral("cryptocontainer"), QStringLiteral("cryptocontainerDialog"));
    }
    // Chooses the backup in the file chooser, as a person would pick it there.
    void importWith(const QString& password) {
        openCryptocontainer();
        QVERIFY(driver_->click(QStringLiteral("importBackup")));
        QTRY_COMPARE(on(QStringLiteral("backupChooser"), QStringLiteral("o.visible")),
                     QStringLiteral("true"));
        // The platform's own dialog stands for the choice.
        on(QStringLiteral("backupChooser"), QStringLiteral("o.close()"));
        top(QStringLiteral("o.openImportCryptocontainerPassword(%1)")
                .arg(quotedJs(QUrl::fromLocalFile(backupPath()).toString())));
        QVERIFY2(waitForCurrent(QStringLiteral("importKeysPasswordDialog")), output());
        QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Data Import"));
        QCOMPARE(top(QStringLiteral("String(o.containerUrl)")),
                 QUrl::fromLocalFile(backupPath()).toString());
        QCOMPARE(on(QStringLiteral("importNextButton"), QStringLiteral("o.enabled")),
                 QStringLiteral("false"));
        typeInto(QStringLiteral("importPasswordField"), password);
        QTRY_COMPARE(on(QStringLiteral("importNextButton"), QStringLiteral("o.enabled")),
                     QStringLiteral("true"));
        // Return in the only field acts as the button, once.
        driver_->key(QStringLiteral("Return"));
    }
    QString backupPath() const { return home_.filePath(QStringLiteral("alice.backup")); }
};

void TestBackupDialogs::initTestCase() {
    startMainWindowFixture(QStringLiteral("tst_backupdialogs"));
    if (QTest::currentTestFailed()) return;
    QVERIFY2(startSignedIn(QStringLiteral("alice")), output());
}

void TestBackupDialogs::exportWritesTheBackup() {
    openCryptocontainer();
    const QString size = on(QStringLiteral("containerSize"), QStringLiteral("o.text"));
    QVERIFY2(size.endsWith(QLatin1Char('B')), qPrintable(size));
    settleAndShoot(QStringLiteral("cryptocontainer"));
    QVERIFY(driver_->click(QStringLiteral("createBackup")));
    QVERIFY(waitForCurrent(QStringLiteral("exportKeysDialog")));
    settleAndShoot(QStringLiteral("create-backup"));
    QVERIFY(driver_->click(QStringLiteral("explanationNextButton")));
    QVERIFY(waitForCurrent(QStringLiteral("exportKeysPasswordDialog")));
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Data Export"));

    typeInto(QStringLiteral("exportPasswordField"), QStringLiteral("Secret12"));
    // All rules met, the confirmation still empty.
    QCOMPARE(on(QStringLiteral("exportRules"), QStringLiteral("o.acceptable")), QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("exportNextButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    // Return in the password moves on to the confirmation.
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("exportConfirmField"), QStringLiteral("o.hasFocus")),
                 QStringLiteral("true"));
    driver_->type(QStringLiteral("Secret13"));
    QTRY_COMPARE(on(QStringLiteral("exportMismatchHint"), QStringLiteral("o.visible")),
                 QStringLiteral("true"));
    QCOMPARE(on(QStringLiteral("exportNextButton"), QStringLiteral("o.enabled")), QStringLiteral("false"));
    driver_->key(QStringLiteral("Return"));
    QTest::qWait(300);
    QCOMPARE(on(QStringLiteral("backupSaveDialog"), QStringLiteral("o.visible")), QStringLiteral("false"));
    driver_->key(QStringLiteral("BackSpace"));
    driver_->type(QStringLiteral("2"));
    QTRY_COMPARE(on(QStringLiteral("exportNextButton"), QStringLiteral("o.enabled")), QStringLiteral("true"));
    settleAndShoot(QStringLiteral("export-password"));

    // Return in the confirmation acts as "Next": the save dialog, in Downloads, with the name.
    driver_->key(QStringLiteral("Return"));
    QTRY_COMPARE(on(QStringLiteral("backupSaveDialog"), QStringLiteral("o.visible")), QStringLiteral("true"));
    const QString name = on(QStringLiteral("backupSaveDialog"), QStringLiteral("o.fileName"));
    QVERIFY2(QRegularExpression(QStringLiteral("^nuvaro[^/]*_\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d\\.backup$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    QVERIFY2(on(QStringLiteral("backupSaveDialog"), QStringLiteral("String(o.directory)"))
                 .endsWith(QLatin1String("/Downloads")),
             qPrintable(on(QStringLiteral("backupSaveDialog"), QStringLiteral("String(o.directory)"))));
    // The platform's own dialog stands for the choice.
    on(QStringLiteral("backupSaveDialog"), QStringLiteral("o.close()"));
    top(QStringLiteral("o.exportTo(%1)").arg(quotedJs(QUrl::fromLocalFile(backupPath()).toString())));
    QCOMPARE(waitForToast(), QStringLiteral("Export successful"));
    QTRY_COMPARE(currentDialog(), QString());
    QVERIFY(QFileInfo(backupPath()).size() > 0);
    settleAndShoot(QStringLiteral("export-successful"));
    hideToast();
}

void TestBackupDialogs::importWithAnotherPasswordIsRefused() {
    importWith(QStringLiteral("Secret13"));
    QVERIFY2(waitForCurrent(QStringLiteral("simpleDialog"), 30000), output());
    // Still importing beneath: the error closes the dialog instead.
    QCOMPARE(driver_->eval(QStringLiteral("DialogStack.dialogStack[DialogStack.level - 2].importing")),
             QStringLiteral("true"));
    QCOMPARE(top(QStringLiteral("o.title")), QStringLiteral("Import data error. Try again."));
    QCOMPARE(top(QStringLiteral("o.description")), QStringLiteral("Password isn't match."));
    settleAndShoot(QStringLiteral("import-error"));
    driver_->key(QStringLiteral("Return"));
    // Confirming leaves the whole chain.
    QTRY_COMPARE(currentDialog(), QString());
}

void TestBackupDialogs::importWithItsPassword() {
    importWith(QStringLiteral("Secret12"));
    QCOMPARE(waitForToast(), QStringLiteral("Backup file has been imported successfully"));
    QTRY_COMPARE(currentDialog(), QString());
    settleAndShoot(QStringLiteral("import-successful"));
    hideToast();
}

QTEST_GUILESS_MAIN(TestBackupDialogs)
#include "tst_backupdialogs.moc"
