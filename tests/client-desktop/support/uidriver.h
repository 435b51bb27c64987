#pragma once

// Drives the real program (nuvaro-uitest) as a user would: a display of its own (Xvfb with
// openbox, and the tray panel trayer on request), the program on its own profile and
// configuration folder, its QML read through the QML debug server's expression queries, and
// real X input through xdotool; screenshots of the display with ImageMagick's import land in
// the test artifacts.

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <memory>

#include "testhelperprocess.h"

class QQmlDebugConnection;
class QQmlEngineDebugClient;

namespace uitest {

// An X display for one test program: Xvfb, its window manager and, when asked, a system tray.
class TestDisplay {
public:
    // A screen of the size; two programs side by side need a wide one.
    explicit TestDisplay(const QSize& screen = QSize(1280, 1024)) : screen_(screen) {}
    ~TestDisplay();
    TestDisplay(const TestDisplay&) = delete;
    TestDisplay& operator=(const TestDisplay&) = delete;

    bool start();
    // ":N" once started.
    QString name() const { return name_; }
    bool startTray();
    void stopTray();
    bool trayRunning() const { return tray_.state() == QProcess::Running; }

private:
    void stopProcess(QProcess& process);

    QTemporaryDir dir_;
    TestHelperProcess xvfb_;
    TestHelperProcess windowManager_;
    TestHelperProcess tray_;
    QString name_;
    QSize screen_;
};

class UiDriver {
public:
    // The program's window, placed here by its kept geometry.
    static constexpr int kWindowX = 0;
    static constexpr int kWindowY = 0;
    static constexpr int kWindowWidth = 1000;
    static constexpr int kWindowHeight = 750;

    // screensFolder: the artifacts folder of the test, under test-artifacts/screens.
    UiDriver(const QString& display, const QString& screensFolder);
    ~UiDriver();
    UiDriver(const UiDriver&) = delete;
    UiDriver& operator=(const UiDriver&) = delete;

    // The preferences file of the program on the profile.
    static QString preferencesFile(const QString& profile);

    // Starts the program on profile (its preferences written with the window's geometry unless
    // present) with configHome and the variables of environment added; true once its QML
    // answers.
    bool start(const QString& profile, const QString& configHome,
               const QProcessEnvironment& environment = {}, const QStringList& arguments = {});
    // Asks the program to quit as its Quit key does; true once it has ended without a crash.
    bool quit();
    // Ends the program if it still runs; its exit code, or -1 when it had to be killed.
    int stop();
    bool waitForExit(int ms);
    bool running() const;
    int exitCode() const { return process_.exitCode(); }
    // The program's process id, 0 when it does not run.
    qint64 processId() const { return process_.processId(); }
    // What the program wrote so far, standard output and error together.
    QString output();
    // The lines of that output in which QML complained (a script error, an element's warning).
    QStringList qmlWarnings();
    // Takes those lines that match, as QTest::ignoreMessage does for a warning a test expects
    // (an image item's error state, for one): they no longer fail the test. The number taken.
    int takeQmlWarnings(const QRegularExpression& pattern);

    // The expression evaluated in the root window's context; its value as text.
    QString eval(const QString& expression, bool* ok = nullptr);
    // The expression as above, applied to the item or object of objectName ("o").
    QString evalOn(const QString& objectName, const QString& expression, bool* ok = nullptr);
    // As evalOn, searching from the item that scope (an expression) names, such as a dialog's
    // popup item in the window's overlay.
    QString evalIn(const QString& scope, const QString& objectName, const QString& expression,
                   bool* ok = nullptr);
    // The expression evaluated on the root object of objectName ("root" in its file) that one
    // of the program's other engines shows, such as a desktop popup; empty without one.
    QString evalInOtherEngine(const QString& objectName, const QString& expression,
                              bool* ok = nullptr);
    bool exists(const QString& objectName);
    int destination();
    bool waitForDestination(int destination, int ms = 30000);
    bool waitFor(const QString& expression, const QString& value, int ms = 30000);

    // Real input.
    bool click(const QString& objectName);
    bool clickIn(const QString& scope, const QString& objectName);
    // The screen point at the middle of the item of that name below scope; (-1, -1) without one.
    QPoint centreIn(const QString& scope, const QString& objectName);
    // At a point of the screen, as mapToGlobal gives it, also on a window of the program's other
    // engines; button 1 left, 3 right.
    void clickAt(const QPoint& point, int button = 1);
    void clickAt(int x, int y) { clickAt(QPoint(x, y)); }
    void doubleClickAt(const QPoint& point);
    void moveTo(const QPoint& point);
    // The left button pressed at one point, moved in steps to the other and released there.
    void dragFromTo(const QPoint& from, const QPoint& to);
    void type(const QString& text);
    void key(const QString& keys);
    void closeWindow();
    // How many windows of the size show on the display, popups and other unmanaged ones too.
    int shownWindowsOfSize(const QSize& size);
    // The program's main window minimised, so that it is not the active one, and shown again.
    bool minimizeWindow();
    bool restoreWindow();
    // Clicks the program's icon in the system tray; false when it shows none.
    bool activateTrayIcon();
    // Where the program's shown top-level windows lie on the screen, those of its other engines
    // (desktop popups, say) and its widget dialogs among them.
    QList<QRect> shownWindows();
    // The title of the window that has the keyboard, whichever program's it is.
    QString activeWindowName();

    // Keeps the display as <name>.png among the test's screenshots.
    void screenshot(const QString& name);
    // What the display's clipboard holds as text, as another program would paste it.
    QString clipboardText() {
        return runOnDisplay(QStringLiteral("xclip"),
                            {QStringLiteral("-o"), QStringLiteral("-selection"),
                             QStringLiteral("clipboard")});
    }

private:
    bool connectDebugger();
    bool waitForResult(int ms);
    QString xdotool(const QStringList& arguments) {
        return runOnDisplay(QStringLiteral("xdotool"), arguments);
    }
    // Runs an X tool on the program's display and returns what it printed.
    QString runOnDisplay(const QString& tool, const QStringList& arguments);
    // The program's shown windows by their X ids.
    QList<QPair<QString, QRect>> windows();

    QString display_;
    QString screens_;
    QTemporaryDir socketDir_;
    TestHelperProcess process_;
    QString output_;
    int scanned_ = 0;
    QString minimized_;
    QStringList qmlWarnings_;
    std::unique_ptr<QQmlDebugConnection> connection_;
    std::unique_ptr<QQmlEngineDebugClient> client_;
    int rootId_ = -1;
    int startCount_ = 0;
};

}  // namespace uitest
