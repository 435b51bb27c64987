/*
 * Tests the command line from two sides. runProgram() starts the built program as a child process
 * and the tests judge its exit code and output, while the others call CommandLine in this process
 * and read back what prepare() left in environment variables, application attributes and names.
 * Those belong to the whole process and outlive the CommandLine object, so init() resets the ones
 * that could mislead a later row. Critical messages logged in this process are collected in
 * sCriticalLines for comparison.
 */
#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "commandline.h"

// The program's command line: the options and their texts as the real program prints them, and
// the start-up steps before the application object, run with argument lists in this process.

namespace {

// Global because a Qt message handler is a plain function with no object to store into. init()
// empties it, so it holds the messages of the current row only.
QStringList sCriticalLines;

// Passes nothing on to the handler it replaced, so messages of other types leave no trace in the
// test log.
void recordCriticals(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg) {
        sCriticalLines.append(message);
    }
}

struct Run {
    // -1 stays when the program did not start or did not finish in time, and -2 marks a crash.
    // Neither equals the 0 or 1 the tests expect.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// A terminal without a display: no X or Wayland server, no platform chosen for Qt.
QProcessEnvironment withoutDisplay() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // An offscreen platform set for the test run would let the program start without a display and
    // hide the very thing the help and version tests look for.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        environment.remove(QString::fromLatin1(name));
    }
    return environment;
}

Run runProgram(const QStringList& arguments,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
               const QString& folder = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    // An empty folder leaves the child in this process's own working directory.
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(NUVARO_PROGRAM), arguments);
    Run run;
    // Also false when the program could not be started. The second wait collects the killed child
    // before the QProcess is destroyed, and the output read so far is dropped.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // QProcess gives a meaningful exit code only after a normal exit.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(recordCriticals); }
    // QtTest calls this before every data row, not just every function. Without it the row
    // "disabled" in distanceField(), which expects no antialiasing value, would still find the
    // "gray" set by the row before it.
    void init() {
        qunsetenv("QSG_DISTANCEFIELD_ANTIALIASING");
        qunsetenv("QML_DISABLE_DISTANCEFIELD");
        qunsetenv("QSG_ATLAS_WIDTH");
        qunsetenv("QSG_ATLAS_HEIGHT");
        // Starts switched off, so that a row expecting scaling proves that prepare() turned it on.
        QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling, false);
        sCriticalLines.clear();
    }

    // Help and version print and end with 0 from a terminal without a display, as command-line
    // programs do.
    void helpListsTheOptions_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--help") << "--help";
        QTest::newRow("-h") << "-h";
        QTest::newRow("--help-all") << "--help-all";
    }
    void helpListsTheOptions() {
        QFETCH(QString, option);
        const Run run = runProgram({option}, withoutDisplay());
        QVERIFY2(run.exitCode == 0, run.err);
        // Simplified: --help-all wraps the descriptions in a narrower column.
        const QString help = QString::fromUtf8(run.out).simplified();
        for (const char* line :
             {"-p, --profile <path>", "Start with profile at <path>", "-d, --debug",
              "Start in debug mode (with enabled logging)", "--distance-field <mode>",
              "Specify distance field text rendering mode", "--high-dpi <enabled>",
              "Toggle built-in High DPI support", "-v, --version"}) {
            // The text searched for is the failure message, since the loop would not otherwise
            // tell which one is absent.
            QVERIFY2(help.contains(QLatin1String(line)), line);
        }
        // The options appear as profile, debug, distance field, high DPI. The loop above has
        // already found each text, so a -1 from indexOf() cannot pass here as the smaller
        // position.
        QVERIFY(help.indexOf(QLatin1String("--profile")) < help.indexOf(QLatin1String("--debug")));
        QVERIFY(help.indexOf(QLatin1String("--debug")) <
                help.indexOf(QLatin1String("--distance-field")));
        QVERIFY(help.indexOf(QLatin1String("--distance-field")) <
                help.indexOf(QLatin1String("--high-dpi")));
        // --platform is one of Qt's own options, which the parser lists under --help-all only. One
        // comparison checks both that it is there and that it is otherwise left out.
        QCOMPARE(help.contains(QLatin1String("--platform")), option == QLatin1String("--help-all"));
    }

    void versionIsTheFullVersion_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("--version") << QStringList{QStringLiteral("--version")};
        QTest::newRow("-v") << QStringList{QStringLiteral("-v")};
        QTest::newRow("with a profile")
            << QStringList{QStringLiteral("-p"), QString(), QStringLiteral("--version")};
    }
    void versionIsTheFullVersion() {
        QFETCH(QStringList, arguments);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString profile = dir.filePath(QStringLiteral("profile"));
        // Fills in the path a data row cannot know, as the folder is made per run. The pattern
        // matches only an empty argument, so the last row becomes -p, the profile path, --version,
        // and the other rows stay as they are.
        arguments.replaceInStrings(QRegularExpression(QStringLiteral("^$")), profile);
        const Run run = runProgram(arguments, withoutDisplay());
        QVERIFY2(run.exitCode == 0, run.err);
        // Compares up to the opening bracket and leaves open what follows it.
        QVERIFY2(run.out.startsWith("Nuvaro 4.0.21.40021 ("), run.out);
        // Only printed: no profile is made.
        QVERIFY(!QFileInfo::exists(profile));
    }

    void unknownOptionFails() {
        const Run run = runProgram({QStringLiteral("--no-such-option")});
        // Exactly 1, not merely non-zero, so that a crash or a timeout does not count as a
        // refusal.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Unknown option 'no-such-option'"), run.err);
    }

    // The row "lcd" of distanceField() seen from outside: the 1 returned by prepare() becomes the
    // exit code, and the critical message reaches standard error.
    void unrecognisedDistanceFieldEndsTheRun() {
        const Run run = runProgram({QStringLiteral("--distance-field"), QStringLiteral("lcd")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("Unrecognized distance field option"), run.err);
    }

    // A profile folder that cannot be made ends the run before the core exists. The run on a
    // profile of its own makes no default profile either.
    void unusableProfileEndsTheRun() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // No folder can be made below a regular file, even by root, whom missing permissions would
        // not stop.
        QFile file(dir.filePath(QStringLiteral("plain-file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Names a folder that does not exist yet. If it is still missing after the run, nothing
        // was written at the default place.
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        const Run run =
            runProgram({QStringLiteral("-p"), dir.filePath(QStringLiteral("plain-file/profile"))},
                       environment);
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("the profile folder cannot be created or written"), run.err);
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("plain-file/profile/logs"))));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("data"))));
    }

    // A data home named relative is no data home: the default profile stays in the user's home
    // whatever folder the program starts in. Both places are blocked, so that the run ends and
    // names the one it took.
    void relativeDataHomeIsNotTheStartFolder() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString home = dir.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/.local/share")));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("start"))));
        // A regular file sits where each candidate folder would go. The first is the right place
        // below the home folder; the second is where "data" leads when it is resolved against the
        // start folder.
        for (const QString& blocked : {home + QStringLiteral("/.local/share/NUVARO LABS"),
                                       dir.filePath(QStringLiteral("start/data"))}) {
            QFile file(blocked);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), home);
        environment.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("data"));
        // Overrides a value that may be inherited from the environment of the test run.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           dir.filePath(QStringLiteral("config")));
        const Run run = runProgram({}, environment, dir.filePath(QStringLiteral("start")));
        QCOMPARE(run.exitCode, 1);
        // The message holds raw bytes, so the path is encoded as a file name. The newline pins its
        // end: organisation folder, application folder and nothing further.
        QVERIFY2(run.err.contains("cannot be created or written: " + QFile::encodeName(home) +
                                  "/.local/share/NUVARO LABS/Nuvaro\n"),
                 run.err);
    }

    void distanceField_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("antialiasing");
        QTest::addColumn<bool>("disabled");
        // Case does not matter and the value is stored in lower case, so "SUBPIXEL-LOWQ" arrives
        // as "subpixel-lowq". "disabled" sets the other variable and leaves this one alone.
        QTest::newRow("Subpixel") << "Subpixel" << 0 << QByteArray("subpixel") << false;
        QTest::newRow("SUBPIXEL-LOWQ")
            << "SUBPIXEL-LOWQ" << 0 << QByteArray("subpixel-lowq") << false;
        QTest::newRow("GRAY") << "GRAY" << 0 << QByteArray("gray") << false;
        QTest::newRow("disabled") << "disabled" << 0 << QByteArray() << true;
        QTest::newRow("lcd") << "lcd" << 1 << QByteArray() << false;
        QTest::newRow("empty") << "" << 1 << QByteArray() << false;
    }
    void distanceField() {
        QFETCH(QString, value);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, antialiasing);
        QFETCH(bool, disabled);
        CommandLine commandLine;
        // Joined with "=" into one argument, so that the row "empty" gives the option a value of
        // no characters. That is refused like "lcd" and not treated as an option left out.
        QCOMPARE(commandLine.prepare(
                     {QStringLiteral("nuvaro"), QStringLiteral("--distance-field=") + value}),
                 exitCode);
        // qgetenv() returns an empty array for an unset variable, so the refused rows expect both
        // variables to be without a value.
        QCOMPARE(qgetenv("QSG_DISTANCEFIELD_ANTIALIASING"), antialiasing);
        QCOMPARE(qgetenv("QML_DISABLE_DISTANCEFIELD"), disabled ? QByteArray("1") : QByteArray());
        QCOMPARE(sCriticalLines,
                 exitCode ? QStringList{QStringLiteral("Unrecognized distance field option")}
                          : QStringList());
    }

    void highDpi_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("scaling");
        // Scaling is on by default and stays on only for the exact text "enabled". Unlike the
        // distance field, case counts here, and any other word in these rows means off without an
        // error: "Enabled" and "on" both give false while prepare() still returns 0.
        QTest::newRow("not given") << QStringList() << true;
        QTest::newRow("enabled") << QStringList{QStringLiteral("--high-dpi=enabled")} << true;
        QTest::newRow("Enabled") << QStringList{QStringLiteral("--high-dpi=Enabled")} << false;
        QTest::newRow("disabled") << QStringList{QStringLiteral("--high-dpi=disabled")} << false;
        QTest::newRow("on") << QStringList{QStringLiteral("--high-dpi"), QStringLiteral("on")}
                            << false;
    }
    void highDpi() {
        QFETCH(QStringList, arguments);
        QFETCH(bool, scaling);
        CommandLine commandLine;
        QCOMPARE(commandLine.prepare(QStringList{QStringLiteral("nuvaro")} + arguments), 0);
        QCOMPARE(QCoreApplication::testAttribute(Qt::AA_EnableHighDpiScaling), scaling);
        // Set whatever the option says. Qt wants both attributes in place before the application
        // object is made.
        QVERIFY(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));
    }

    // The texture atlas is 512 on a side unless the environment names its size.
    void textureAtlasSize() {
        CommandLine commandLine;
        QCOMPARE(commandLine.prepare({QStringLiteral("nuvaro")}), 0);
        QCOMPARE(qgetenv("QSG_ATLAS_WIDTH"), QByteArray("512"));
        QCOMPARE(qgetenv("QSG_ATLAS_HEIGHT"), QByteArray("512"));
        // One variable is given and the other missing, to show that each gets its default
        // separately: the width stays 2048 and only the height becomes 512.
        qputenv("QSG_ATLAS_WIDTH", "2048");
        qunsetenv("QSG_ATLAS_HEIGHT");
        QCOMPARE(commandLine.prepare({QStringLiteral("nuvaro")}), 0);
        QCOMPARE(qgetenv("QSG_ATLAS_WIDTH"), QByteArray("2048"));
        QCOMPARE(qgetenv("QSG_ATLAS_HEIGHT"), QByteArray("512"));
    }

    void namesTheApplication() {
        CommandLine commandLine;
        QCOMPARE(commandLine.prepare({QStringLiteral("nuvaro")}), 0);
        // The organisation and application names also form the end of the default profile path,
        // NUVARO LABS/Nuvaro, that relativeDataHomeIsNotTheStartFolder() expects.
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Nuvaro"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("NUVARO LABS"));
        QVERIFY(QCoreApplication::applicationVersion().startsWith(QLatin1String("4.0.21.40021 (")));
    }

    void optionsAndUrls() {
        CommandLine commandLine;
        QCOMPARE(
            commandLine.prepare({QStringLiteral("nuvaro"), QStringLiteral("-p"),
                                 QStringLiteral("/tmp/profile"), QStringLiteral("-d"),
                                 QStringLiteral("https://example.org/x"),
                                 QStringLiteral("notes.txt"), QStringLiteral("../up/a b.txt"),
                                 QStringLiteral("/abs/c.txt"), QStringLiteral("nuvaro:chat?id=1")}),
            0);
        QCOMPARE(commandLine.parser.value(commandLine.profileOption),
                 QStringLiteral("/tmp/profile"));
        QVERIFY(commandLine.parser.isSet(commandLine.debugOption));
        // What belongs to -p and -d is not among the URLs, and the rest keep their order. Relative
        // names are resolved against the folder passed in, so "../up/a b.txt" climbs from
        // /home/me/docs to /home/me/up, and the space stays readable. Arguments that already have
        // a scheme come back unchanged.
        QCOMPARE(
            commandLine.urls(QStringLiteral("/home/me/docs")),
            (QStringList{QStringLiteral("https://example.org/x"),
                         QStringLiteral("file:///home/me/docs/notes.txt"),
                         QStringLiteral("file:///home/me/up/a b.txt"),
                         QStringLiteral("file:///abs/c.txt"), QStringLiteral("nuvaro:chat?id=1")}));
    }

    // Names a shell hands over as they are: a colon makes a scheme of the part before it, and a
    // leading one made a resource path of the whole.
    void filesWithColonsAreFiles_data() {
        QTest::addColumn<QString>("argument");
        // The file name expected below the temporary folder, or a null string when the argument
        // must come back as it was.
        QTest::addColumn<QString>("url");
        QTest::newRow("scheme-like") << "report:v2.txt"
                                     << "report:v2.txt";
        QTest::newRow("leading colon") << ":draft.txt"
                                       << ":draft.txt";
        QTest::newRow("in a folder") << "sub/a:b"
                                     << "sub/a:b";
        // Has the same shape as "report:v2.txt". What sets them apart is that no file of this name
        // lies in the folder, so it remains a link.
        QTest::newRow("no such file") << "mailto:me@example.org" << QString();
        QTest::newRow("link") << "app://chat/4" << QString();
    }
    void filesWithColonsAreFiles() {
        QFETCH(QString, argument);
        QFETCH(QString, url);
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
        // Joined by hand, as QDir would read ":draft.txt" as a resource.
        const auto inFolder = [&](const QString& name) {
            return folder.path() + QLatin1Char('/') + name;
        };
        // Made before resolving, because whether the file exists decides between a file and a
        // link.
        for (const QString& name : {QStringLiteral("report:v2.txt"), QStringLiteral(":draft.txt"),
                                    QStringLiteral("sub/a:b")}) {
            QFile file(inFolder(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        const QString expected =
            url.isEmpty() ? argument : QUrl::fromLocalFile(inFolder(url)).toString();
        QCOMPARE(CommandLine::resolveUrl(argument, folder.path()), expected);
        // Checks the expected text itself: read back as a URL it must lead to the same file,
        // colons included. For a link toLocalFile() is empty.
        QCOMPARE(QUrl(expected).toLocalFile(), url.isEmpty() ? QString() : inFolder(url));
    }
};

// Makes no application object, as prepare() is meant to run before there is one. The child
// processes are awaited with blocking calls, which need no event loop.
QTEST_APPLESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
