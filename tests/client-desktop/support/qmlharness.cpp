/*
 * Runs a Qt test program in one of two modes and gives its tests a QML engine to build and inspect
 * objects with. main() reads the command line, prepares the environment before the application
 * object exists, then runs either the logic tests offscreen or the screen tests on an X display.
 * In a screen run each Harness made during the tests puts a message handler in front of the test
 * log's, which collects QML warnings in shared, mutex-guarded state. A warning on the main thread
 * fails the current test at once, and main() turns leftover ones into a failing exit code.
 */
#include "qmlharness.h"

#include <unistd.h>

#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include "appaccessmanager.h"
#include "client.h"
#include "qmlwarnings.h"
#include "ui/uiservice_qml.h"

namespace qmltest {

namespace {

class IconServerFactory : public QQmlNetworkAccessManagerFactory {
public:
    explicit IconServerFactory(Design* design) : design_(design) {}
    // Called on every thread that loads for the engine.
    QNetworkAccessManager* create(QObject* parent) override {
        return new AppAccessManager(design_, parent);
    }

private:
    // Not owned, and handed to each manager that create() makes.
    Design* design_;
};

// Set while screen tests run: they fail on any warning of QML.
bool sRecordQmlWarnings = false;
// The handler the recorder passes messages on to; null until the recorder is installed.
QtMessageHandler sNextHandler = nullptr;
QMutex sWarningsLock;
QStringList sQmlWarnings;
// Per test function: warnings of screens that need what the test does not make.
QList<QPair<QByteArray, QRegularExpression>> sAllowed;

// The test name must be equal, but the pattern may match anywhere in the message unless it is
// anchored.
bool allowed(const char* test, const QString& message) {
    for (const auto& entry : qAsConst(sAllowed)) {
        if (entry.first == test && entry.second.match(message).hasMatch()) return true;
    }
    return false;
}

void recordQmlWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const char* test = QTest::currentTestFunction();
    // Debug and info messages are never counted. Outside a test function there is no name to look
    // up, so no allowance applies.
    if (type != QtDebugMsg && type != QtInfoMsg && isQmlWarning(message) &&
        !(test && allowed(test, message))) {
        const QString line = QStringLiteral("%1: %2").arg(QString::fromLatin1(test ? test : "-"),
                                                          message);
        {
            // The lock ends with this block, before the test is failed and the message passed on:
            // a QML warning logged from there would come back here and block on the non-recursive
            // mutex.
            QMutexLocker lock(&sWarningsLock);
            sQmlWarnings << line;
        }
        // Warnings from other threads, or from outside a test, do not fail a test here; they stay
        // in the list that main() checks at the end.
        if (test && QThread::currentThread() == qApp->thread()) {
            QTest::qFail(qPrintable(QStringLiteral("QML warning: ") + message), __FILE__, __LINE__);
        }
    }
    if (sNextHandler) sNextHandler(type, context, message);
}

// Put in front of the test log's handler, which exists only once the tests run.
void installWarningRecorder() {
    if (!sRecordQmlWarnings) return;
    const QtMessageHandler current = qInstallMessageHandler(recordQmlWarnings);
    // With a second Harness the recorder may already be the current handler. Storing it as its own
    // successor would make it call itself without end.
    if (current != recordQmlWarnings) {
        sNextHandler = current;
    }
}

}  // namespace

void allowQmlWarnings(const QRegularExpression& pattern) {
    QMutexLocker lock(&sWarningsLock);
    // The entry is tied to the test function running now, so each test function that needs an
    // allowance has to ask for it itself.
    sAllowed.append({QByteArray(QTest::currentTestFunction()), pattern});
}

void registerTheme(Design* design, ClientFeatures* features, ApplicationSettings* settings) {
    UiService_QML::initTypes(design, features, nullptr, settings);
}

bool activate(QQuickWindow* window) {
    if (!window) {
        return false;
    }
    window->show();
    window->requestActivate();
    return QTest::qWaitForWindowActive(window);
}

int main(int argc, char** argv, const TestObjectFactory& logic, const TestObjectFactory& screens,
         bool widgets) {
    std::vector<char*> arguments(argv, argv + argc);
    const auto flag = std::find_if(arguments.begin() + 1, arguments.end(),
                                   [](const char* a) { return qstrcmp(a, "--screens") == 0; });
    const bool onScreen = flag != arguments.end();
    if (onScreen) {
        // Taken out because QTest would reject an option it does not know.
        arguments.erase(flag);
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            // No display of the suite: the test brings its own.
            std::vector<const char*> command = {
                "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24", argv[0], "--screens"};
            // The test's other arguments go along: "t --screens -v2" becomes "xvfb-run ... t
            // --screens -v2". The new process finds DISPLAY set and so does not come through here
            // again.
            command.insert(command.end(), arguments.begin() + 1, arguments.end());
            command.push_back(nullptr);
            // On success this replaces the process and does not return; the lines below run only
            // if xvfb-run could not be started.
            execvp(command[0], const_cast<char* const*>(command.data()));
            qCritical("qmltest: cannot start xvfb-run for the screen tests");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("QT_QUICK_BACKEND");
    } else {
        // A platform chosen by the caller is kept here, unlike in a screen run, which always takes
        // xcb.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // Offscreen has no OpenGL.
        qputenv("QT_QUICK_BACKEND", "software");
    }
    // The windows keep their geometry in the user's settings: never in the real ones.
    static QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    // The application keeps a reference to this count and uses the argument array, so both are
    // declared before it and outlive it. It also removes the options it handles itself, leaving
    // the rest for qExec.
    int count = int(arguments.size());
    const std::unique_ptr<QGuiApplication> app(
        widgets ? new QApplication(count, arguments.data())
                : new QGuiApplication(count, arguments.data()));
    QQuickStyle::setStyle(QStringLiteral(":/qml/imports/com/desktop/controls"));
    Client::initResources();
    // Made after the application and released before it, as the tests' objects may need it.
    std::unique_ptr<QObject> tests = onScreen ? screens() : logic();
    // Read whenever a Harness is constructed, so it has to be set before qExec; a Harness built
    // earlier, in the test object's constructor, installs no recorder.
    sRecordQmlWarnings = onScreen;
    const int failed = QTest::qExec(tests.get(), count, arguments.data());
    // What the screens log as the tests' objects take them down counts too.
    tests.reset();
    qInstallMessageHandler(sNextHandler);
    sRecordQmlWarnings = false;
    QMutexLocker lock(&sWarningsLock);
    if (!sQmlWarnings.isEmpty()) {
        std::fprintf(stderr, "FAIL: QML logged %d warnings:\n%s\n", int(sQmlWarnings.size()),
                     qPrintable(sQmlWarnings.join(QLatin1Char('\n'))));
        // A run with 3 failures still returns 3; one with no failures but some warnings returns 1.
        return failed ? failed : 1;
    }
    return failed;
}

int screensMain(int argc, char** argv, const TestObjectFactory& screens, bool widgets) {
    std::vector<char*> arguments(argv, argv + argc);
    // A writable array, since argument vectors hold char*, and static, so that the lambda can use
    // it without a capture.
    static char flag[] = "--screens";
    if (std::none_of(arguments.begin() + 1, arguments.end(),
                     [](const char* a) { return qstrcmp(a, flag) == 0; })) {
        // Goes right after the program name, which main() skips when it looks for the flag.
        arguments.insert(arguments.begin() + 1, flag);
    }
    return main(int(arguments.size()), arguments.data(), screens, screens, widgets);
}

Harness::Harness() : engine_(std::make_unique<QQmlEngine>()) {
    installWarningRecorder();
    engine_->addImportPath(QStringLiteral("qrc:/qml/imports"));
}

Harness::~Harness() = default;

void Harness::serveIcons(Design* design) {
    // The engine does not take ownership of the factory, so the harness holds it. Call this before
    // the engine loads anything.
    factory_ = std::make_unique<IconServerFactory>(design);
    engine_->setNetworkAccessManagerFactory(factory_.get());
}

std::unique_ptr<QObject> Harness::create(const QByteArray& qml) {
    QQmlComponent component(engine_.get());
    // No file of this name is read: the URL is the base against which relative paths in the given
    // QML resolve.
    component.setData(qml, QUrl(QStringLiteral("qrc:/qml/harness.qml")));
    std::unique_ptr<QObject> object(component.create());
    // Errors in the QML give a null object, with the reasons in the log; otherwise the caller owns
    // the result.
    if (!object) {
        qWarning().noquote() << component.errorString();
    }
    return object;
}

QVariant Harness::evaluate(QObject* object, const QString& expression) {
    QQmlExpression expr(qmlContext(object), object, expression);
    const QVariant value = expr.evaluate();
    if (expr.hasError()) {
        // Fails the test but does not stop it: the caller still gets a value back, and the test
        // function runs on.
        QTest::qFail(qPrintable(expr.error().toString()), __FILE__, __LINE__);
    }
    // Script arrays and objects arrive wrapped in a QJSValue; unwrapped, "[1, 2]" becomes a
    // variant list that can be compared directly.
    return value.userType() == qMetaTypeId<QJSValue>() ? value.value<QJSValue>().toVariant()
                                                       : value;
}

QImage grab(QQuickWindow* window) {
    // A window that never shows or draws gives a null or stale picture, which the caller checks.
    if (!window->isExposed()) {
        (void)QTest::qWaitForWindowExposed(window, 10000);
    }
    // Swaps are told on the render thread: noted here, on this thread, by a queued call.
    QObject receiver;
    bool swapped = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, &receiver, [&swapped] { swapped = true; },
        Qt::QueuedConnection);
    // Asks for a new frame, as a window with nothing to redraw might never swap and the wait would
    // last its full 10 seconds.
    window->update();
    (void)QTest::qWaitFor([&swapped] { return swapped; }, 10000);
    return window->grabWindow();
}

QString saveScreenshot(const QImage& image, const QString& name) {
    // One folder per test program, so equal picture names in different programs do not overwrite
    // each other; within a program, the later picture replaces the earlier.
    const QDir folder(QStringLiteral(NUVARO_SCREENS_DIR "/") + QCoreApplication::applicationName());
    folder.mkpath(QStringLiteral("."));
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    image.save(path);
    return path;
}

}  // namespace qmltest
