/*
 * Runs a pulseaudio process as a child, with its devices given on the command line and its home in
 * a temporary folder, and hands tests what they need to reach it. start() writes the
 * configuration, launches the server, then waits for its socket and after that for its loopbacks,
 * so clients should connect only once it has returned true. The socket path ties the rest
 * together: the server listens there, and the client variables, the microphone recorder and pactl
 * all point at it. start() itself uses list() to see what has loaded.
 */
#include "pulsetestdaemon.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThread>

#include "monitorrecorder.h"

PulseTestDaemon::PulseTestDaemon(int channels, QList<Pair> pairs)
    : channels_(channels), pairs_(std::move(pairs)) {}

// The body runs before the members are destroyed, so the server is stopped before dir_ removes the
// folder holding its socket and log.
PulseTestDaemon::~PulseTestDaemon() {
    kill();
}

QString PulseTestDaemon::server() const {
    return QStringLiteral("unix:") + socketPath();
}

QString PulseTestDaemon::socketPath() const {
    return dir_.filePath(QStringLiteral("native"));
}

// Reads the file start() redirects the process into, so the text outlives the server; with no log
// yet, the result is empty.
QString PulseTestDaemon::serverOutput() const {
    QFile log(dir_.filePath(QStringLiteral("server.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}

bool PulseTestDaemon::start() {
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (program.isEmpty()) {
        error_ = QStringLiteral("the pulseaudio program is not installed");
        return false;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return false;
    }
    const QString home = dir_.filePath(QStringLiteral("home"));
    const QString runtime = dir_.filePath(QStringLiteral("runtime"));
    QDir().mkpath(home + QStringLiteral("/.config/pulse"));
    QDir().mkpath(runtime);
    // A runtime directory is expected to be accessible to its owner alone (mode 0700).
    QFile::setPermissions(runtime,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The server finds this file through HOME, which is why XDG_ variables, XDG_CONFIG_HOME among
    // them, are dropped below.
    QFile conf(home + QStringLiteral("/.config/pulse/daemon.conf"));
    if (!conf.open(QIODevice::WriteOnly)) {
        error_ = QStringLiteral("cannot write daemon.conf");
        return false;
    }
    conf.write(QStringLiteral("default-sample-channels = %1\ndefault-sample-rate = 16000\n")
                   .arg(channels_)
                   .toUtf8());
    conf.close();

    // -n skips the default script, so only the modules listed here load. Without daemonizing, the
    // server stays the direct child and process_.state() tells whether it lives; the idle time of
    // -1 keeps it up while no client is connected.
    QStringList arguments{
        QStringLiteral("-n"),
        QStringLiteral("--daemonize=no"),
        QStringLiteral("--exit-idle-time=-1"),
        QStringLiteral("--use-pid-file=no"),
        QStringLiteral("--log-target=stderr"),
        QStringLiteral("-L"),
        QStringLiteral("module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socketPath())};
    for (const Pair& pair : pairs_) {
        // The default pair gives sinks "spk" and "mic", a 440 Hz source "mic_tone" and a loopback
        // from "mic_tone" to "mic"; clients then record "mic.monitor". The loopback comes last
        // because it names the two devices before it, and start() counts loopbacks for that
        // reason.
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-null-sink sink_name=%1 rate=16000 channels=%2")
                         .arg(pair.speaker)
                         .arg(channels_)
                  << QStringLiteral("-L")
                  << QStringLiteral("module-null-sink sink_name=%1 rate=16000 channels=1")
                         .arg(pair.microphone)
                  << QStringLiteral("-L")
                  << QStringLiteral(
                         "module-sine-source source_name=%1_tone rate=16000 frequency=%2")
                         .arg(pair.microphone)
                         .arg(pair.toneHz)
                  << QStringLiteral("-L")
                  << QStringLiteral("module-loopback source=%1_tone sink=%1 latency_msec=60")
                         .arg(pair.microphone);
    }

    // Nothing of the test's own session reaches the server: no bus, no display, no other server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // keys() returns a separate list, so removing entries inside the loop does not disturb it.
    for (const QString& name : environment.keys()) {
        if (name.startsWith(QLatin1String("PULSE_")) || name.startsWith(QLatin1String("DBUS_")) ||
            name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("DISPLAY")) {
            environment.remove(name);
        }
    }
    // Inserted after the loop, which would otherwise remove XDG_RUNTIME_DIR again.
    environment.insert(QStringLiteral("HOME"), home);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    process_.setProcessEnvironment(environment);
    // The server logs to stderr; merging sends that into the stdout file as well.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setStandardOutputFile(dir_.filePath(QStringLiteral("server.log")));
    process_.start(program, arguments);
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("pulseaudio did not start: ") + process_.errorString();
        return false;
    }

    // The socket sits directly in this folder. Watching begins before the first exists() check, so
    // a socket created between check and wait still ends the wait early.
    QFileSystemWatcher watcher({dir_.path()});
    QSignalSpy changed(&watcher, &QFileSystemWatcher::directoryChanged);
    const QDeadlineTimer deadline(5000);
    while (!QFileInfo::exists(socketPath())) {
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            error_ =
                QStringLiteral("the server's socket did not appear; it said:\n") + serverOutput();
            return false;
        }
        // Slices of at most 100 ms let the loop notice a server that died; the lower bound of 1
        // keeps the timeout positive at the deadline.
        changed.wait(int(qMax<qint64>(1, qMin<qint64>(100, deadline.remainingTime()))));
    }

    // The socket comes up with the first module; a busy machine can still be loading the sinks
    // and loopbacks, and a client asking for them then fails at once.
    const auto loopbacks = [this] {
        int count = 0;
        for (const QJsonValue& module : list(QStringLiteral("modules"))) {
            if (module.toObject().value(QStringLiteral("name")).toString() ==
                QLatin1String("module-loopback")) {
                ++count;
            }
        }
        return count;
    };
    const QDeadlineTimer loaded(10000);
    // A failed pactl call yields an empty list and so counts as 0, which just means another try.
    // With no pairs the condition is false at once.
    while (loopbacks() < pairs_.size()) {
        if (process_.state() == QProcess::NotRunning || loaded.hasExpired()) {
            error_ = QStringLiteral("the server did not load its devices; it said:\n") +
                     serverOutput();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

// `pair` indexes pairs_ and must be within its range, since at() does not tolerate anything else.
QList<QPair<QByteArray, QByteArray>> PulseTestDaemon::clientEnvironment(int pair) const {
    return {{"PULSE_SERVER", server().toUtf8()},
            {"PULSE_SINK", pairs_.at(pair).speaker.toUtf8()},
            {"PULSE_SOURCE", (pairs_.at(pair).microphone + QStringLiteral(".monitor")).toUtf8()},
            // The server takes anyone; the client library would otherwise make a cookie in the
            // user's home.
            {"PULSE_COOKIE", dir_.filePath(QStringLiteral("cookie")).toUtf8()}};
}

void PulseTestDaemon::applyToThisProcess(int pair) const {
    for (const auto& variable : clientEnvironment(pair)) {
        qputenv(variable.first.constData(), variable.second);
    }
}

bool PulseTestDaemon::waitForMicrophone(int pair, int timeoutMs) {
    MonitorRecorder recorder(server(), pairs_.at(pair).microphone + QStringLiteral(".monitor"));
    if (!recorder.start()) return false;
    return recorder.waitFor(
        [](const QVector<qint16>& samples) {
            // A sine passes through zero, so quiet samples are expected and the loud ones need not
            // be adjacent. More than 1600 of them is over 0.1 s of sound at 16 kHz. Widening to
            // int matters for -32768, whose absolute value does not fit in qint16.
            int loud = 0;
            for (qint16 s : samples) loud += qAbs(int(s)) > 100 ? 1 : 0;
            return loud > 1600;
        },
        timeoutMs);
}

// Does nothing when the server is not running, so the destructor may follow an explicit call.
void PulseTestDaemon::kill() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QJsonArray PulseTestDaemon::list(const QString& what) const {
    QProcess pactl;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PULSE_COOKIE"), dir_.filePath(QStringLiteral("cookie")));
    pactl.setProcessEnvironment(environment);
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("--server=") + server(), QStringLiteral("--format=json"),
                 QStringLiteral("list"), what});
    // A timeout, a pactl that cannot start and output that is not a JSON array all give an empty
    // array, which callers cannot tell from a list without entries. Only stdout is parsed, so
    // messages on stderr do not spoil the JSON.
    if (!pactl.waitForFinished(10000)) return {};
    return QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
}

QJsonArray PulseTestDaemon::listOf(const QString& what, const QString& application) const {
    QJsonArray result;
    for (const QJsonValue& entry : list(what)) {
        const QJsonObject properties =
            entry.toObject().value(QStringLiteral("properties")).toObject();
        // An entry without properties or without the name compares as an empty string.
        if (properties.value(QStringLiteral("application.name")).toString() == application) {
            result.append(entry);
        }
    }
    return result;
}
