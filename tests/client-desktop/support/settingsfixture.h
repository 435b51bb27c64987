#pragma once

// The main window fixture with helpers for the stackable dialogs of the settings: waiting for
// one on top, expressions on it, and the toast's text once it shows.

#include "mainwindowfixture.h"

namespace uitest {

class SettingsFixture : public MainWindowFixture {
protected:
    bool waitForCurrent(const QString& name, int ms = 15000) {
        if (QTest::qWaitFor([&] { return currentDialog() == name; }, ms)) return true;
        qWarning().noquote() << "on top:" << currentDialog() << "\n" << qmlLines();
        return false;
    }

    // The program's lines about QML, for a failure's message.
    QString qmlLines() {
        QStringList lines;
        for (const QString& line : driver_->output().split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String("qrc:/")) || line.contains(QLatin1String("DialogStack"))) {
                lines << line;
            }
        }
        return lines.mid(qMax(0, lines.size() - 30)).join(QLatin1Char('\n'));
    }

    // The expression on the dialog on top, named o.
    QString top(const QString& expression) {
        return driver_->eval(
            QStringLiteral("(function(o){ return (%1) })(DialogStack.currentStackableDialog)")
                .arg(expression));
    }

    // Waits for the toast and gives its text; empty when none showed.
    QString waitForToast(int ms = 30000) {
        if (!QTest::qWaitFor([&] { return on(QStringLiteral("toast"), QStringLiteral("o.visible")) ==
                                         QLatin1String("true"); },
                             ms)) {
            return QString();
        }
        return on(QStringLiteral("toast"), QStringLiteral("o.text"));
    }

    void hideToast() {
        on(QStringLiteral("toast"), QStringLiteral("o.close()"));
        QTRY_COMPARE(on(QStringLiteral("toast"), QStringLiteral("o.visible")), QStringLiteral("false"));
    }

    void closeDialogs() {
        driver_->eval(QStringLiteral("(function(){ DialogStack.clear(); return 1 })()"));
        QTRY_COMPARE(currentDialog(), QString());
    }

    // The hub from the main window, then its row's dialog.
    void openFromHub(const QString& row, const QString& dialog) {
        closeDialogs();
        on(QStringLiteral("mainwindow"), QStringLiteral("o.openSettingsDialog()"));
        QVERIFY(waitForCurrent(QStringLiteral("settingsDialog")));
        QVERIFY(driver_->click(QStringLiteral("settingsRow_") + row));
        QVERIFY2(waitForCurrent(dialog), output());
    }

    void openFromSideMenu(const QString& entry) {
        QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
        QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
        QVERIFY(driver_->click(entry));
    }

    // Types into a field the way a person does: click, clear, then keys.
    void typeInto(const QString& name, const QString& text) {
        QVERIFY(driver_->click(name));
        QTRY_COMPARE(on(name, QStringLiteral("o.hasFocus")), QStringLiteral("true"));
        driver_->key(QStringLiteral("ctrl+a"));
        driver_->key(QStringLiteral("BackSpace"));
        driver_->type(text);
        QTRY_COMPARE(on(name, QStringLiteral("o.text")), text);
    }

    static QString quotedJs(const QString& text) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
};

}  // namespace uitest
