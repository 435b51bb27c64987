/*
 * Runs the peer program as a child process and turns its standard output into a queue of lines
 * that tests wait on. Output gathers in one buffer, is cut into lines and stays listed for good; a
 * parallel list of flags marks the lines a wait has already handed out. Waits go through one
 * routine that spins the event loop until a matching line shows up, the program ends or time runs
 * out. Commands are written without waiting, so an answer is paired with its command by its first
 * two words alone. Start must have succeeded before commands are sent.
 */
#include "peerprocess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace {

// The prefix has to end at a word boundary: "ok send" matches "ok send 12" but not "ok send-file
// 12".
bool matches(const QByteArray& line, const QByteArray& prefix) {
    return line.startsWith(prefix) && (line.size() == prefix.size() || line[prefix.size()] == ' ');
}

// The tail of the program's log that a failed wait shows.
constexpr int kShownErrorBytes = 4096;

}  // namespace

PeerProcess::PeerProcess(QObject* parent) : QObject(parent) {
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    connect(&process_, &QProcess::readyReadStandardOutput, this, &PeerProcess::readOutput);
    connect(&process_, &QProcess::readyReadStandardError, this,
            [this] { errors_ += process_.readAllStandardError(); });
}

PeerProcess::~PeerProcess() {
    kill();
    // For chasing rare failures: the whole log of the program, kept beside the test's own.
    const QString keep = qEnvironmentVariable("NUVARO_TEST_PEER_LOG");
    if (!keep.isEmpty()) {
        QFile file(keep);
        if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(errors_);
    }
}

bool PeerProcess::start(quint16 port, const QByteArray& rootCertificatePem, int timeoutMs,
                        const QList<QPair<QByteArray, QByteArray>>& environment) {
    if (!dir_.isValid() || isRunning()) {
        return false;
    }
    const QString rootPath = dir_.filePath(QStringLiteral("root-ca.pem"));
    QFile root(rootPath);
    if (!root.open(QIODevice::WriteOnly) ||
        root.write(rootCertificatePem) != rootCertificatePem.size()) {
        return false;
    }
    // Closing flushes the buffered certificate to disk before the program is started with its
    // path.
    root.close();
    process_.setWorkingDirectory(dir_.path());
    QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
    // The program keeps its container (400 MB) in a temporary folder of its own, which a killed
    // program leaves behind: inside this one it goes with the test.
    variables.insert(QStringLiteral("TMPDIR"), dir_.path());
    // Inserted last, so a variable given by the caller replaces an inherited one of the same name,
    // TMPDIR included.
    for (const QPair<QByteArray, QByteArray>& variable : environment) {
        variables.insert(QString::fromUtf8(variable.first), QString::fromUtf8(variable.second));
    }
    process_.setProcessEnvironment(variables);
    QStringList arguments{QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--root-ca"), rootPath};
    if (!home_.isEmpty()) {
        arguments << QStringLiteral("--home") << home_;
    }
    process_.start(QStringLiteral(NUVARO_TEST_PEER_PROGRAM), arguments);
    if (!process_.waitForStarted(timeoutMs)) {
        qWarning("test peer did not start: %s", qPrintable(process_.errorString()));
        return false;
    }
    return waitFor("ready", timeoutMs) == "ready";
}

void PeerProcess::command(const QByteArray& line) {
    process_.write(line + '\n');
}

void PeerProcess::readOutput() {
    partial_ += process_.readAllStandardOutput();
    // A read may end in the middle of a line. With "ok qu" only the buffer grows; once "it\n"
    // follows, "ok quit" is listed and whatever comes after it stays for the next round.
    for (int end = partial_.indexOf('\n'); end >= 0; end = partial_.indexOf('\n')) {
        lines_ << partial_.left(end);
        // Keeps both lists the same length, since one index serves them both.
        taken_ << false;
        partial_.remove(0, end + 1);
    }
}

int PeerProcess::find(const QList<QByteArray>& prefixes) const {
    for (int i = 0; i < lines_.size(); ++i) {
        if (taken_.at(i)) {
            continue;
        }
        for (const QByteArray& prefix : prefixes) {
            if (matches(lines_.at(i), prefix)) {
                return i;
            }
        }
    }
    return -1;
}

QByteArray PeerProcess::take(const QList<QByteArray>& prefixes, int timeoutMs) {
    int found = -1;
    // Found or not is read below.
    (void)QTest::qWaitFor(
        [&] {
            readOutput();
            found = find(prefixes);
            // A program that has ended stops the wait early instead of using up the whole timeout.
            return found >= 0 || !isRunning();
        },
        timeoutMs);
    // One last look for output that came in after the final check of the wait.
    if (found < 0) {
        readOutput();
        found = find(prefixes);
    }
    if (found < 0) {
        qWarning("test peer: no \"%s\" (%s); its log ends:\n%s", prefixes.first().constData(),
                 isRunning() ? "timed out" : "ended", errors_.right(kShownErrorBytes).constData());
        return QByteArray();
    }
    // The line is flagged rather than removed, so it still appears in lines() but no later wait
    // gets it again.
    taken_[found] = true;
    return lines_.at(found);
}

QByteArray PeerProcess::waitFor(const QByteArray& prefix, int timeoutMs) {
    return take({prefix}, timeoutMs);
}

QByteArrayList PeerProcess::waitForWord(const QByteArray& prefix, int index,
                                        const QByteArray& value, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!timer.hasExpired(timeoutMs)) {
        const QByteArrayList line = waitFor(prefix, timeoutMs).split(' ');
        // A failed wait gives an empty array, which splits into one empty word; a line holding
        // nothing but a one-word prefix ends the search too.
        if (line.size() <= 1) break;
        if (line.value(index) == value) return line;
    }
    return {};
}

QByteArray PeerProcess::ask(const QByteArray& line, int timeoutMs) {
    const QByteArray word = line.split(' ').value(0);
    command(line);
    // Both outcomes are awaited at once, so a refused command returns its error line straight
    // away. For "signin bob pw" these are "ok signin" and "error signin".
    return take({"ok " + word, "error " + word}, timeoutMs);
}

bool PeerProcess::signIn(const QString& login, const QByteArray& password, int timeoutMs) {
    const QByteArray answer = ask("signin " + login.toUtf8() + ' ' + password, timeoutMs);
    if (!answer.startsWith("ok signin ")) {
        qWarning("sign-in of %s: %s", qPrintable(login), answer.constData());
        return false;
    }
    return true;
}

QList<QPair<QByteArray, QByteArray>> PeerProcess::storedTexts(const QByteArray& chat) {
    QList<QPair<QByteArray, QByteArray>> texts;
    // In "ok stored 5,7" word 2 is "5,7"; after a timeout it is empty.
    const QByteArray ids = ask("stored " + chat).split(' ').value(2);
    if (ids.isEmpty() || ids == "-") return texts;
    for (const QByteArray& id : ids.split(',')) {
        const QByteArrayList detail = ask("detail " + id).split(' ');
        // Word 7 is the text, after "ok detail" and five fields from type to edited flag. A
        // message without details is left out, so the list can be shorter than the ids.
        if (detail.value(0) == "ok") texts.append({id, QByteArray::fromBase64(detail.value(7))});
    }
    return texts;
}

bool PeerProcess::quit(int timeoutMs) {
    if (!isRunning()) {
        return false;
    }
    const QByteArray answer = ask("quit", timeoutMs);
    const bool ended =
        QTest::qWaitFor([this] { return !isRunning(); }, timeoutMs) || process_.waitForFinished(0);
    // Exit status and code count only once the process has ended, hence their place after that
    // check.
    return answer == "ok quit" && ended && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
}

void PeerProcess::kill() {
    if (isRunning()) {
        process_.kill();
        // Waits up to five seconds for the killed process to be gone, so that callers go on with
        // it ended.
        process_.waitForFinished(5000);
    }
}
