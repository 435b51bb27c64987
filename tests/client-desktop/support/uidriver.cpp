/*
 * Runs the desktop program as a separate process on an X display and steers it by two routes:
 * JavaScript evaluated through the QML engine's debug service, and real mouse and key input sent
 * with xdotool. start() has to succeed first, since it launches the process, waits for the debug
 * connection and keeps the debug id of the root window that eval() runs on. Clicks by name join
 * the two routes: the item is found by its objectName, its centre is mapped to screen coordinates,
 * and the pointer is sent there. What the program prints gathers in one buffer, whose QML warnings
 * stop() turns into a test failure.
 */
#include "uidriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <algorithm>
#include <private/qqmldebugconnection_p.h>
#include <private/qqmlenginedebugclient_p.h>

#include "platform/appinfo.h"
#include "qmlwarnings.h"
#include "sanitizerbuild.h"

namespace uitest {

namespace {

// Applied once to the debug connection and again to the search for the root window, so a start
// that fails can take over two minutes to give up.
constexpr int kStartMs = 60000;
// The limit for the answer to a single debug query, not for a whole helper that sends several.
constexpr int kQueryMs = 15000;

// Finds the object of a name among the items and the objects they hold, popups included.
const char kFind[] =
    "function __find(o, n, depth) {"
    "  if (!o || depth > 100) return null;"
    "  if (o.objectName === n) return o;"
    "  var lists = [o.data, o.contentData];"
    "  for (var l = 0; l < lists.length; ++l) {"
    "    var list = lists[l];"
    "    if (!list) continue;"
    "    for (var i = 0; i < list.length; ++i) {"
    "      var found = __find(list[i], n, depth + 1);"
    "      if (found) return found;"
    "    }"
    "  }"
    "  return null;"
    "}";

// Walks the contexts depth first, looking at a context's own objects before its children. The
// class name is matched by substring because types defined in QML carry a generated suffix. Gives
// -1 when no window is there yet, which connectDebugger() takes as a reason to ask again.
int findWindowId(const QQmlEngineDebugContextReference& context) {
    for (const QQmlEngineDebugObjectReference& object : context.objects) {
        if (object.className.contains(QLatin1String("ApplicationWindow"))) {
            return object.debugId;
        }
    }
    for (const QQmlEngineDebugContextReference& child : context.contexts) {
        const int id = findWindowId(child);
        if (id >= 0) return id;
    }
    return -1;
}

// The same walk as findWindowId(), but by an exact name.
int findObjectId(const QQmlEngineDebugContextReference& context, const QString& objectName) {
    for (const QQmlEngineDebugObjectReference& object : context.objects) {
        if (object.name == objectName) return object.debugId;
    }
    for (const QQmlEngineDebugContextReference& child : context.contexts) {
        const int id = findObjectId(child, objectName);
        if (id >= 0) return id;
    }
    return -1;
}

QString quoted(const QString& text) {
    QString escaped = text;
    // Backslashes go first: a"b becomes a\"b, whereas doubling backslashes after the quotes would
    // give a\\"b, and the quote would end the JavaScript string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

}  // namespace

TestDisplay::~TestDisplay() {
    // The clients of the display go before the X server they are connected to.
    stopTray();
    stopProcess(windowManager_);
    stopProcess(xvfb_);
}

void TestDisplay::stopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    // Asks politely, then kills after five seconds. The second wait collects the killed process,
    // so that the QProcess is not destroyed while it still counts as running.
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

bool TestDisplay::start() {
    // Xvfb picks a free display and names it on the descriptor given.
    xvfb_.setProcessChannelMode(QProcess::SeparateChannels);
    // Only the error stream goes to a file. Standard output has to stay a pipe, because descriptor
    // 1 is where Xvfb writes the display number.
    xvfb_.setStandardErrorFile(dir_.filePath(QStringLiteral("xvfb.log")));
    xvfb_.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                 QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen_.width()).arg(screen_.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp")});
    if (!xvfb_.waitForStarted(10000)) return false;
    QByteArray number;
    // The number may arrive in pieces, so the newline marks it as complete. The wait also ends
    // when Xvfb exits, hence the second look for the newline, which tells a display from a server
    // that went away.
    if (!QTest::qWaitFor(
            [&] {
                number += xvfb_.readAllStandardOutput();
                return number.contains('\n') || xvfb_.state() == QProcess::NotRunning;
            },
            20000) ||
        !number.contains('\n')) {
        return false;
    }
    // An answer of "99\n" becomes the display name ":99", which the helper programs get as
    // DISPLAY.
    name_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name_);
    // With HOME in the display's own folder, ~ does not lead openbox to the files of the user who
    // runs the tests.
    environment.insert(QStringLiteral("HOME"), dir_.path());
    windowManager_.setProcessEnvironment(environment);
    // Never ctest's own pipes: a helper left holding them keeps ctest waiting.
    windowManager_.setProcessChannelMode(QProcess::MergedChannels);
    windowManager_.setStandardOutputFile(dir_.filePath(QStringLiteral("openbox.log")));
    windowManager_.start(QStringLiteral("openbox"), QStringList());
    if (!windowManager_.waitForStarted(10000)) return false;
    QTest::qWait(500);  // openbox takes over the display
    // Having started is not enough: a window manager that could not take the display exits soon
    // after, and this check sees that.
    return windowManager_.state() == QProcess::Running;
}

// Needs a successful start() before it, which sets the display name used here.
bool TestDisplay::startTray() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), name_);
    environment.insert(QStringLiteral("HOME"), dir_.path());
    tray_.setProcessEnvironment(environment);
    tray_.setProcessChannelMode(QProcess::MergedChannels);
    tray_.setStandardOutputFile(dir_.filePath(QStringLiteral("trayer.log")));
    tray_.start(QStringLiteral("trayer"),
                {QStringLiteral("--edge"), QStringLiteral("bottom"), QStringLiteral("--align"),
                 QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request"),
                 QStringLiteral("--height"), QStringLiteral("32"), QStringLiteral("--SetDockType"),
                 QStringLiteral("true")});
    if (!tray_.waitForStarted(10000)) return false;
    QTest::qWait(1000);  // the panel claims the tray selection
    // As with openbox, a panel that gave up during the wait counts as not started.
    return tray_.state() == QProcess::Running;
}

void TestDisplay::stopTray() {
    stopProcess(tray_);
}

UiDriver::UiDriver(const QString& display, const QString& screensFolder)
    : display_(display), screens_(screensFolder) {
    // The screenshot tool does not make missing folders, so the folder has to exist before the
    // first picture.
    QDir().mkpath(screens_);
}

UiDriver::~UiDriver() {
    stop();
}

QString UiDriver::preferencesFile(const QString& profile) {
    return profile + QLatin1Char('/') + AppInfo::company() + QLatin1Char('/') +
           AppInfo::targetName() + QStringLiteral(".conf");
}

bool UiDriver::start(const QString& profile, const QString& configHome,
                     const QProcessEnvironment& environment, const QStringList& arguments) {
    QSettings settings(preferencesFile(profile), QSettings::IniFormat);
    // The geometry is written only to a profile without one, so a window size that an earlier run
    // stored in the same profile survives a restart.
    if (!settings.contains(QStringLiteral("ui/width"))) {
        settings.setValue(QStringLiteral("ui/x"), kWindowX);
        settings.setValue(QStringLiteral("ui/y"), kWindowY);
        settings.setValue(QStringLiteral("ui/width"), kWindowWidth);
        settings.setValue(QStringLiteral("ui/height"), kWindowHeight);
        // Puts the values on disk before the process starts; otherwise the program could read its
        // preferences without them.
        settings.sync();
    }
    // A connection and its client serve one run: stop() drops both, and the next start makes new
    // ones.
    connection_ = std::make_unique<QQmlDebugConnection>();
    client_ = std::make_unique<QQmlEngineDebugClient>(connection_.get());
    // The count gives the runs of one driver different sockets, qml-1, then qml-2, so a restart
    // does not meet the socket file of the run before.
    const QString socket = socketDir_.filePath(QStringLiteral("qml-%1").arg(++startCount_));
    // The test is the server and the program connects to it, so listening has to begin before the
    // process is started.
    connection_->startLocalServer(socket);

    QProcessEnvironment full = QProcessEnvironment::systemEnvironment();
    // The caller's variables go over the system's, and the ones set below go over both: a caller
    // cannot redirect the display, the configuration folder or the debug socket this way.
    full.insert(environment);
    full.insert(QStringLiteral("DISPLAY"), display_);
    full.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    full.insert(QStringLiteral("NUVARO_UITEST_QML_DEBUG_SOCKET"), socket);
    full.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A scene graph backend chosen for the test process itself must not carry over to the program.
    full.remove(QStringLiteral("QT_QUICK_BACKEND"));
#ifdef NUVARO_ADDRESS_SANITIZER
    // The program keeps freed memory in its quarantine, resident: kept as small as the tests'
    // own, so that measures of its memory mean the same (sanitizerAllowanceKiB).
    const QString options = full.value(QStringLiteral("ASAN_OPTIONS"));
    // Appended after options already set, so that this value wins: "detect_leaks=0" becomes
    // "detect_leaks=0:quarantine_size_mb=16".
    full.insert(QStringLiteral("ASAN_OPTIONS"),
                (options.isEmpty() ? QString() : options + QLatin1Char(':')) +
                    QStringLiteral("quarantine_size_mb=16"));
#endif
    process_.setProcessEnvironment(full);
    process_.setProcessChannelMode(QProcess::MergedChannels);
    qmlWarnings();  // of the run before, reported when this one stops
    // These go together, after the scan above: scanned_ is an offset into output_, and would point
    // past the end of a cleared buffer. A root id of -1 makes eval() refuse until the new run's
    // window is found.
    output_.clear();
    scanned_ = 0;
    rootId_ = -1;
    process_.start(QStringLiteral(NUVARO_UITEST_PROGRAM),
                   QStringList{QStringLiteral("-p"), profile} + arguments);
    if (!process_.waitForStarted(10000)) return false;
    return connectDebugger();
}

bool UiDriver::connectDebugger() {
    // The wait ends early when the program exits, so the connection is checked once more to tell
    // the two apart.
    if (!QTest::qWaitFor([&] { return connection_->isConnected() || !running(); }, kStartMs) ||
        !connection_->isConnected()) {
        qWarning("uidriver: the program did not connect to its QML debug socket");
        return false;
    }
    if (!QTest::qWaitFor([&] { return client_->state() == QQmlDebugClient::Enabled; }, kQueryMs)) {
        qWarning("uidriver: the engine debug service is not enabled");
        return false;
    }
    // The window exists once the engine has loaded the root file.
    QElapsedTimer waited;
    waited.start();
    // Every stage can come too early: there may be no engine yet, or an engine whose root file is
    // still loading. A failed stage therefore starts the round again after 200 ms, until the time
    // is up or the program has gone.
    while (waited.elapsed() < kStartMs && running()) {
        bool ok = false;
        client_->queryAvailableEngines(&ok);
        if (ok && waitForResult(kQueryMs) && !client_->engines().isEmpty()) {
            // Only the first engine is searched for the root window; evalInOtherEngine() covers
            // the ones after it.
            client_->queryRootContexts(client_->engines().first(), &ok);
            if (ok && waitForResult(kQueryMs)) {
                rootId_ = findWindowId(client_->rootContext());
                if (rootId_ >= 0) return true;
            }
        }
        QTest::qWait(200);
    }
    qWarning("uidriver: no root window in the program's QML");
    return false;
}

// Call right after sending a query. The answer comes as a signal through the event loop, which
// does not run between the sending and this wait, so connecting only now misses nothing. False
// means that the time ran out or the program exited.
bool UiDriver::waitForResult(int ms) {
    bool answered = false;
    const QMetaObject::Connection connection =
        QObject::connect(client_.get(), &QQmlEngineDebugClient::result, [&] { answered = true; });
    (void)QTest::qWaitFor([&] { return answered || !running(); }, ms);
    // The lambda refers to a local variable, so the connection must not outlive this call.
    QObject::disconnect(connection);
    return answered;
}

bool UiDriver::quit() {
    if (running()) {
        // The answer is ignored on purpose: the program may be gone before it can send one, and
        // what counts is the exit awaited below.
        eval(QStringLiteral("Qt.quit()"));
        if (!waitForExit(30000)) return false;
    }
    // A crash on the way out is a fault of the program, not an end.
    if (process_.exitStatus() == QProcess::CrashExit) {
        qWarning().noquote() << "the program crashed as it quit; its output ends:\n"
                             << output().right(4000);
        return false;
    }
    return true;
}

// Gives the exit code only when the program ended on the request made here. It is -1 when it had
// already ended or had to be killed. A second call, such as the destructor's after a test's own,
// does not report the early end again, because client_ is null by then.
int UiDriver::stop() {
    int code = -1;
    // A program that went before it was asked to (a crash, a sanitizer's report) says why.
    if (process_.state() == QProcess::NotRunning && client_ &&
        (process_.exitStatus() == QProcess::CrashExit || process_.exitCode() != 0)) {
        qWarning().noquote() << "the program ended by itself with" << process_.exitCode()
                             << "; its output ends:\n"
                             << output().right(8000);
    }
    if (process_.state() != QProcess::NotRunning) {
        process_.terminate();
        if (!process_.waitForFinished(15000)) {
            process_.kill();
            process_.waitForFinished(5000);
        } else {
            code = process_.exitCode();
        }
    }
    // Every screen test fails on a warning of QML in the program it drove.
    const QStringList warnings = qmlWarnings();
    // Outside a running test function there is nothing to fail, so the warnings are then kept
    // instead of cleared.
    if (!warnings.isEmpty() && QTest::currentTestFunction()) {
        QTest::qFail(qPrintable(QStringLiteral("the program's QML logged warnings:\n") +
                                warnings.join(QLatin1Char('\n'))),
                     __FILE__, __LINE__);
        qmlWarnings_.clear();
    }
    // The client works through the connection, so it goes first.
    client_.reset();
    connection_.reset();
    return code;
}

bool UiDriver::waitForExit(int ms) {
    return QTest::qWaitFor([&] { return !running(); }, ms);
}

bool UiDriver::running() const {
    return process_.state() != QProcess::NotRunning;
}

QString UiDriver::output() {
    // Reading empties the process's buffer, so the text is added to what came before, and callers
    // get the output of the whole run each time.
    output_ += QString::fromLocal8Bit(process_.readAll());
    return output_;
}

QStringList UiDriver::qmlWarnings() {
    output();
    // Whole lines only: the last may still be written.
    const int end = output_.lastIndexOf(QLatin1Char('\n')) + 1;
    // With "a\nb" in the buffer, end is 2: "a" is examined now, while "b" waits for its newline.
    // Without any newline lastIndexOf gives -1, end is 0 and nothing is scanned. Since scanned_
    // moves up to end, no line is reported twice.
    if (end > scanned_) {
        for (const QString& line : output_.mid(scanned_, end - scanned_).split(QLatin1Char('\n'))) {
            if (qmltest::isQmlWarning(line)) qmlWarnings_ << line;
        }
        scanned_ = end;
    }
    return qmlWarnings_;
}

// For warnings a test expects: those taken here no longer make stop() fail it. The scan comes
// first so that lines printed since the last look are included. With three warnings of which two
// match, one stays and 2 is returned.
int UiDriver::takeQmlWarnings(const QRegularExpression& pattern) {
    qmlWarnings();
    const int before = qmlWarnings_.size();
    qmlWarnings_.erase(
        std::remove_if(qmlWarnings_.begin(), qmlWarnings_.end(),
                       [&](const QString& line) { return pattern.match(line).hasMatch(); }),
        qmlWarnings_.end());
    return before - qmlWarnings_.size();
}

// The expression is placed in a return statement, so several statements need a function of their
// own around them. String() turns the result into text: true arrives as "true" and null as "null".
// A failure gives an empty string, which an expression can also yield; ok tells them apart.
QString UiDriver::eval(const QString& expression, bool* ok) {
    if (ok) *ok = false;
    if (!client_ || rootId_ < 0 || !running()) return QString();
    bool sent = false;
    client_->queryExpressionResult(
        rootId_, QStringLiteral("String((function(){ return (%1); })())").arg(expression), &sent);
    if (!sent || !waitForResult(kQueryMs)) return QString();
    if (ok) *ok = true;
    return client_->resultExpr().toString();
}

// For objects in engines besides the main one. Here the expression runs in the scope of the object
// found, not with the object named o as in evalOn(). The first engine that holds the name decides,
// and without a match the result is empty with ok false.
QString UiDriver::evalInOtherEngine(const QString& objectName, const QString& expression,
                                    bool* ok) {
    if (ok) *ok = false;
    if (!client_ || !running()) return QString();
    bool sent = false;
    client_->queryAvailableEngines(&sent);
    if (!sent || !waitForResult(kQueryMs)) return QString();
    const QList<QQmlEngineDebugEngineReference> engines = client_->engines();
    // Starts at 1 because engine 0 is the one connectDebugger() took the root window from.
    for (int e = 1; e < engines.size(); ++e) {
        client_->queryRootContexts(engines[e], &sent);
        if (!sent || !waitForResult(kQueryMs)) continue;
        const int id = findObjectId(client_->rootContext(), objectName);
        if (id < 0) continue;
        client_->queryExpressionResult(
            id, QStringLiteral("String((function(){ return (%1); })())").arg(expression), &sent);
        if (!sent || !waitForResult(kQueryMs)) return QString();
        if (ok) *ok = true;
        return client_->resultExpr().toString();
    }
    return QString();
}

QString UiDriver::evalOn(const QString& objectName, const QString& expression, bool* ok) {
    // Dialogs of the stack live in the window's overlay, beside its content.
    const QString found = evalIn(QStringLiteral("root.contentItem"), objectName, expression, ok);
    if (found != QLatin1String("<none>")) return found;
    return evalIn(QStringLiteral("root.overlay"), objectName, expression, ok);
}

QString UiDriver::evalIn(const QString& scope, const QString& objectName,
                         const QString& expression, bool* ok) {
    // The search function travels inside every expression, so the program needs no helper of its
    // own. The four places are filled in a single pass, so a "%2" within the caller's expression
    // stays untouched. A scope that is null counts as not found.
    return eval(QStringLiteral("(function(){ %1 var s = (%4); var o = s ? __find(s, %2, 0) : null;"
                               " if (!o) return \"<none>\"; return (%3); })()")
                    .arg(QLatin1String(kFind), quoted(objectName), expression, scope),
                ok);
}

// Tells whether the object is in the tree, not whether it is visible.
bool UiDriver::exists(const QString& objectName) {
    bool ok = false;
    const QString answer = evalOn(objectName, QStringLiteral("\"yes\""), &ok);
    return ok && answer == QLatin1String("yes");
}

int UiDriver::destination() {
    bool ok = false;
    const int value = eval(QStringLiteral("globalNavigation.destination")).toInt(&ok);
    // A failed evaluation gives an empty string, which is no number and so becomes -1 as well.
    return ok ? value : -1;
}

bool UiDriver::waitForDestination(int destination, int ms) {
    // The wait also ends when the program exits, so the value is asked for again afterwards. It
    // therefore has to hold for that second look too, not just for a moment.
    return QTest::qWaitFor([&] { return this->destination() == destination || !running(); },
                           ms) &&
           this->destination() == destination;
}

bool UiDriver::waitFor(const QString& expression, const QString& value, int ms) {
    return QTest::qWaitFor([&] { return eval(expression) == value || !running(); }, ms) &&
           eval(expression) == value;
}

bool UiDriver::click(const QString& objectName) {
    // An item in the window's content goes before one of the same name in the overlay, which is
    // tried only when the first search finds nothing.
    return clickIn(QStringLiteral("root.contentItem"), objectName) ||
           clickIn(QStringLiteral("root.overlay"), objectName);
}

QPoint UiDriver::centreIn(const QString& scope, const QString& objectName) {
    const QStringList point =
        evalIn(scope, objectName,
               QStringLiteral("(function(){ var p = o.mapToGlobal(o.width / 2, o.height / 2);"
                              " return Math.round(p.x) + \",\" + Math.round(p.y); })()"))
            .split(QLatin1Char(','));
    if (point.size() != 2) return QPoint(-1, -1);
    return QPoint(point[0].toInt(), point[1].toInt());
}

bool UiDriver::clickIn(const QString& scope, const QString& objectName) {
    // Right after a screen appears its window can still be mapping or moving, and a click then
    // reaches nobody: click once the point lies in a window of the program as the window manager
    // has it, and has stayed put between two looks.
    QElapsedTimer clock;
    clock.start();
    QPoint last(-1, -1);
    for (;;) {
        // Looked up anew in each round, so an item that moves is followed, and one that disappears
        // ends the attempt with false.
        const QPoint at = centreIn(scope, objectName);
        if (at.x() < 0) return false;
        bool inWindow = false;
        for (const auto& window : windows()) inWindow = inWindow || window.second.contains(at);
        // The first round has no earlier point to compare with, so a click normally takes at least
        // two looks. After five seconds the click is sent wherever the item is: true means that it
        // was sent, not that the item reacted.
        if ((inWindow && at == last) || clock.elapsed() > 5000) {
            clickAt(at);
            return true;
        }
        last = at;
        QTest::qWait(100);
    }
}

void UiDriver::clickAt(const QPoint& point, int button) {
    // Moving and clicking in one xdotool call leaves no gap for another pointer move in between.
    // Buttons are numbered as X does it: 1 is left, 3 is right.
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QString::number(button)});
    QTest::qWait(100);
}

void UiDriver::doubleClickAt(const QPoint& point) {
    // Both clicks come from one call, 80 ms apart, so that the delay between them does not depend
    // on how fast a second process starts.
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
             QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
             QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
    QTest::qWait(100);
}

void UiDriver::moveTo(const QPoint& point) {
    xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
    QTest::qWait(100);
}

void UiDriver::dragFromTo(const QPoint& from, const QPoint& to) {
    xdotool({QStringLiteral("mousemove"), QString::number(from.x()), QString::number(from.y()),
             QStringLiteral("mousedown"), QStringLiteral("1")});
    const int steps = 4;
    for (int step = 1; step <= steps; ++step) {
        QTest::qWait(50);
        // From 0,0 to 100,40 the pointer passes 25,10, then 50,20 and 75,30, and ends exactly on
        // the target. The moves in between let the program see a drag under way instead of one
        // jump from press to release.
        const QPoint at = from + (to - from) * step / steps;
        xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
    }
    QTest::qWait(50);
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    QTest::qWait(100);
}

void UiDriver::type(const QString& text) {
    // The "--" ends the options, so text that begins with a dash is typed too. The keys go to
    // whatever has the focus, so the field must have it before.
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
             QStringLiteral("--"), text});
}

void UiDriver::key(const QString& keys) {
    xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys});
    QTest::qWait(100);
}

void UiDriver::closeWindow() {
    // The window manager's close: the window hears a close request, as from its title bar. Asked
    // of the window manager for the program's largest window rather than by its close keys: with
    // a tray panel docked, an alt+F4 right after a click now and then reached nobody.
    QString mainWindow;
    int largest = 0;
    for (const auto& window : windows()) {
        const int area = window.second.width() * window.second.height();
        if (area > largest) {
            largest = area;
            mainWindow = window.first;
        }
    }
    if (mainWindow.isEmpty()) {
        key(QStringLiteral("alt+F4"));
        return;
    }
    // With -i the window is given by its number, as xdotool printed it. This only asks for the
    // close; waiting for its effect is left to the caller.
    runOnDisplay(QStringLiteral("wmctrl"), {QStringLiteral("-i"), QStringLiteral("-c"), mainWindow});
}

// Counts by exact size over the whole display, without regard to which program owns a window.
int UiDriver::shownWindowsOfSize(const QSize& size) {
    // Popups are windows the window manager does not manage, which xdotool's search leaves out.
    static const QRegularExpression child(QStringLiteral("^\\s*(0x[0-9a-f]+) .* (\\d+)x(\\d+)\\+"));
    int count = 0;
    const QStringList lines = runOnDisplay(QStringLiteral("xwininfo"),
                                           {QStringLiteral("-root"), QStringLiteral("-children")})
                                  .split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // A line such as 0x1a00007 "menu": () 320x200+10+20 gives the id, 320 and 200.
        const QRegularExpressionMatch match = child.match(line);
        if (!match.hasMatch() || match.captured(2).toInt() != size.width() ||
            match.captured(3).toInt() != size.height()) {
            continue;
        }
        // The list also holds windows that are not mapped, so the state of each one with the right
        // size is asked separately.
        const QString info = runOnDisplay(QStringLiteral("xwininfo"),
                                          {QStringLiteral("-id"), match.captured(1)});
        if (info.contains(QLatin1String("Map State: IsViewable"))) ++count;
    }
    return count;
}

bool UiDriver::minimizeWindow() {
    int largest = 0;
    for (const auto& window : windows()) {
        const int area = window.second.width() * window.second.height();
        if (area > largest) {
            largest = area;
            // Kept for restoreWindow(): windows() lists visible windows only, so the id could not
            // be found there once the window is minimized.
            minimized_ = window.first;
        }
    }
    if (largest == 0) return false;
    xdotool({QStringLiteral("windowminimize"), QStringLiteral("--sync"), minimized_});
    return true;
}

bool UiDriver::restoreWindow() {
    if (minimized_.isEmpty()) return false;
    xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), minimized_});
    // One restore belongs to one minimize; a second call without another minimizeWindow() returns
    // false.
    minimized_.clear();
    return true;
}

QList<QPair<QString, QRect>> UiDriver::windows() {
    QList<QPair<QString, QRect>> found;
    if (!running()) return found;
    const QStringList ids =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                 QString::number(process_.processId())})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // "Position: 60,40" followed on the next line by "Geometry: 1200x800" gives a rectangle at
    // 60,40 of that size. Positions may be negative, for a window partly off the screen.
    static const QRegularExpression geometry(
        QStringLiteral("Position: (-?\\d+),(-?\\d+).*\\n.*Geometry: (\\d+)x(\\d+)"));
    for (const QString& id : ids) {
        const QRegularExpressionMatch match =
            geometry.match(xdotool({QStringLiteral("getwindowgeometry"), id}));
        // A window can close between the search and this question; it then has no geometry to read
        // and is left out.
        if (!match.hasMatch()) continue;
        found.append({id, QRect(match.captured(1).toInt(), match.captured(2).toInt(),
                                match.captured(3).toInt(), match.captured(4).toInt())});
    }
    return found;
}

bool UiDriver::activateTrayIcon() {
    // The icon is the program's one small window on screen.
    for (const auto& window : windows()) {
        if (window.second.width() > 64 || window.second.height() > 64) continue;
        // The position is relative to the icon's own window, so it does not matter where the panel
        // has put it.
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window.first,
                 QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("click"),
                 QStringLiteral("1")});
        return true;
    }
    return false;
}

QList<QRect> UiDriver::shownWindows() {
    QList<QRect> shown;
    for (const auto& window : windows()) shown << window.second;
    return shown;
}

QString UiDriver::activeWindowName() {
    // The first command hands its window on to the second within the same call, so the focus
    // cannot change between two processes.
    return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowname")}).trimmed();
}

void UiDriver::screenshot(const QString& name) {
    runOnDisplay(QStringLiteral("import"),
                 {QStringLiteral("-window"), QStringLiteral("root"),
                  QDir(screens_).filePath(name + QStringLiteral(".png"))});
}

// Blocks for up to 20 seconds without running the event loop. A tool that cannot be started gives
// an empty string, which the callers that parse the answer read as nothing found; the error stream
// is not part of the result.
QString UiDriver::runOnDisplay(const QString& program, const QStringList& arguments) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    tool.waitForFinished(20000);
    return QString::fromLocal8Bit(tool.readAllStandardOutput());
}

}  // namespace uitest
