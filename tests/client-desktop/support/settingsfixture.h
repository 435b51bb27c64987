#pragma once

// The main window fixture with helpers for the stackable dialogs of the settings: which one is
// on top, expressions on it, and the toast's text once it shows.

#include "mainwindowfixture.h"

namespace uitest {

class SettingsFixture : public MainWindowFixture {
protected:
    // objectName of the stackable dialog on top; empty with none.
    QString current() {
        return driver_->eval(QStringLiteral(
            "DialogStack.currentStackableDialog ? DialogStack.currentStackableDialog.objectName"
            " : ''"));
    }

    bool waitForCurrent(const QString& name, int ms = 15000) {
        if (QTest::qWaitFor([&] { return current() == name; }, ms)) return true;
        qWarning().noquote() << "on top:" << current() << "\n" << qmlLines();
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
        QTRY_COMPARE(current(), QString());
    }

    void openFromSideMenu(const QString& entry) {
        QVERIFY(driver_->click(QStringLiteral("sideMenuButton")));
        QTRY_COMPARE(on(QStringLiteral("sideMenu"), QStringLiteral("o.position")), QStringLiteral("1"));
        QVERIFY(driver_->click(entry));
    }

    // Scrolls the nearest flickable around the item so that it shows, then clicks it.
    bool clickShown(const QString& name) {
        on(name, QStringLiteral(
                     "(function(){ var f = o.parent; while (f && f.contentY === undefined) f = f.parent;"
                     " if (!f) return 0; var y = o.mapToItem(f.contentItem, 0, 0).y;"
                     " f.contentY = Math.max(0, Math.min(y - 40, f.contentHeight - f.height));"
                     " return 1 })()"));
        QTest::qWait(200);
        return driver_->click(name);
    }

    void setText(const QString& field, const QString& text) {
        on(field, QStringLiteral("o.text = %1").arg(quotedJs(text)));
    }

    static QString quotedJs(const QString& text) {
        QString escaped = text;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + escaped + QLatin1Char('"');
    }
};

}  // namespace uitest
