// Cold start of the application: from exec to the first frame drawn after the onboarding screen
// loaded, on a fresh profile each run, against a bare QML window (an ApplicationWindow with one
// Image, this program run with --bare) started the same way. Both run 10 times in turn under
// one Xvfb of the bench's own; frames are seen in the scene graph's render-loop log. Prints both
// medians and their ratio.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kRuns = 10;
// Limit in milliseconds for one start, read from the same clock as the measurement, so launching
// the process counts against it.
constexpr int kTimeoutMs = 60000;
// Searched for as a substring of each output line. Such lines appear only because main switches on
// the render-loop logging category in the child's environment.
const char kFrameLine[] = "Frame rendered";

// Runs in a child process that main starts with --bare. A failed QML load leaves no root objects,
// so the child exits with 1 and timeStart returns no value instead of waiting for the timeout.
int bareWindow(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArrayLiteral(
        "import QtQuick 2.12\n"
        "import QtQuick.Controls 2.12\n"
        "ApplicationWindow {\n"
        "    visible: true\n"
        "    width: 1000\n"
        "    height: 750\n"
        "    Image {\n"
        "        anchors.centerIn: parent\n"
        "        source: \"file://" NUVARO_BENCH_IMAGE "\"\n"
        "        sourceSize: Qt.size(256, 256)\n"
        "    }\n"
        "}\n"));
    return engine.rootObjects().isEmpty() ? 1 : app.exec();
}

// Milliseconds from exec until the first frame line after the marker (or any, without one).
std::optional<double> timeStart(const QString& program, const QStringList& arguments,
                                const QProcessEnvironment& environment, const QByteArray& marker) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // Qt normally logs to standard error, while readAll below reads standard output, so the
    // channels are merged to bring the log lines into view.
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    // Started before the process, so that spawning it is part of the measured time.
    clock.start();
    process.start(program, arguments);
    if (!process.waitForStarted(10000)) return std::nullopt;
    QByteArray seen;
    // With an empty marker the first frame line counts at once, which is how the bare window is
    // timed.
    bool marked = marker.isEmpty();
    std::optional<double> elapsed;
    // Ends on the first matching frame, on the timeout or when the child exits; the last two leave
    // elapsed empty.
    while (!elapsed && clock.elapsed() < kTimeoutMs && process.state() == QProcess::Running) {
        // Returns early when output arrives; the 50 ms cap only makes the loop recheck the timeout
        // and the child's state.
        process.waitForReadyRead(50);
        seen += process.readAll();
        int end;
        // Takes whole lines only. A line cut off at the end of a read stays in seen until the rest
        // arrives.
        while ((end = seen.indexOf('\n')) >= 0) {
            const QByteArray line = seen.left(end);
            seen.remove(0, end + 1);
            // Frames drawn before the marker are passed over: for the lines frame, marker, frame,
            // the third one stops the clock.
            if (!marked && line.contains(marker)) {
                marked = true;
            } else if (marked && line.contains(kFrameLine)) {
                elapsed = clock.nsecsElapsed() / 1e6;
                break;
            }
        }
    }
    // Neither program quits after its first frame, so it is killed and waited for, which keeps it
    // from running alongside the next start.
    process.kill();
    process.waitForFinished(10000);
    return elapsed;
}

// Takes a copy, so sorting leaves the caller's order alone. The vector must not be empty. Ten
// values give the mean of the sorted values at indexes 4 and 5; three give the one at index 1.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Checked before any application object exists, since a process may have only one and
    // bareWindow creates its own.
    if (argc > 1 && qstrcmp(argv[1], "--bare") == 0) {
        return bareWindow(argc, argv);
    }
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    QProcess xvfb;
    // With -displayfd 1 the server picks a free display number and writes it to its standard
    // output, so it does not clash with a display already in use.
    xvfb.start(QStringLiteral("Xvfb"),
               {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                QStringLiteral("tcp")});
    QByteArray display;
    // The number may arrive in pieces; the newline shows that it is complete.
    while (xvfb.waitForReadyRead(20000)) {
        display += xvfb.readAllStandardOutput();
        if (display.contains('\n')) break;
    }
    if (!display.contains('\n')) {
        std::fprintf(stderr, "bench_coldstart: Xvfb did not start\n");
        return 1;
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Output of "99\n" becomes ":99".
    environment.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + QString::fromLatin1(display.trimmed()));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // A backend set in the caller's environment would otherwise carry over to both programs and
    // change how they render.
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("qt.scenegraph.time.renderloop.debug=true"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    // Nothing listens there: the onboarding screen needs no service.
    environment.insert(QStringLiteral("NUVARO_TEST_FORCE_TEST_SERVERS"), QStringLiteral("127.0.0.1"));
    environment.insert(QStringLiteral("NUVARO_TEST_FORCE_TEST_PORT"), QStringLiteral("9"));

    std::vector<double> application;
    std::vector<double> bare;
    for (int run = 0; run < kRuns; ++run) {
        // The profile and configuration directories are numbered by run, so nothing an earlier run
        // stored in them can shorten this start.
        const QString profile = home.filePath(QStringLiteral("profile-%1").arg(run));
        QDir().mkpath(profile);
        QProcessEnvironment fresh = environment;
        fresh.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config-%1").arg(run)));
        // The marker must match the text the application logs when it shows this screen; otherwise
        // no frame counts and the run times out.
        const auto app = timeStart(QStringLiteral(NUVARO_BENCH_PROGRAM),
                                   {QStringLiteral("-p"), profile}, fresh,
                                   "Root window shows qrc:/qml/Onboarding/OnboardingView.qml");
        // Gets the same environment and directly follows the application's start, so slow changes
        // in machine load affect both series alike.
        const auto window = timeStart(QCoreApplication::applicationFilePath(),
                                      {QStringLiteral("--bare")}, fresh, QByteArray());
        if (!app || !window) {
            std::fprintf(stderr, "bench_coldstart: run %d drew no frame in time\n", run);
            xvfb.kill();
            xvfb.waitForFinished();
            return 1;
        }
        application.push_back(*app);
        bare.push_back(*window);
    }
    xvfb.terminate();
    xvfb.waitForFinished(5000);

    const double a = median(application);
    const double b = median(bare);
    std::printf("cold start to the onboarding screen's first frame: %.1f ms (median of %d)\n", a,
                kRuns);
    std::printf("cold start of a bare QML window to its first frame: %.1f ms (median of %d)\n", b,
                kRuns);
    std::printf("ratio %.2f\n", a / b);
    return 0;
}
