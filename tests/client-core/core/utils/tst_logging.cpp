/*
 * Exercises logging from the format of one line up to a process that dies on a fatal message.
 * Lines queued through the static cacheLogLine() reach the file through a CDebugTools object,
 * either on its log thread or when it is destroyed, while LogsControl handles categories, the file
 * count and rotation. The switches are static members of CDebugTools and outlive a test, so a test
 * that changes the verbosity puts the old value back. The executable also plays its own child
 * process: main() looks for a marker argument before it runs the tests.
 */
#include "stderrcapture.h"
#include "core/utils/cdebugtools.h"
#include "core/utils/logger.h"
#include "core/utils/logscontrol.h"
#include "core/utils/safeqthread.h"
#include "testplatform.h"

#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

using nuvaro::log::LogsControl;

namespace {


// Opening for writing truncates, so the old content is replaced. When the file cannot be opened,
// QVERIFY returns from this helper only: the failure is recorded, but the calling test goes on.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// A file that cannot be opened reads as "<missing>", which lets a table of expected contents tell
// an absent file from an empty one.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

constexpr char kFatalChild[] = "--fatal-child";

// Roots the log in a folder chosen by the parent process, so that the parent can still read the
// file after the child has died.
class FolderPlatform : public TestPlatform {
public:
    explicit FolderPlatform(const QString& folder) : folder_(folder) {}
    QString getApplicationDirectory() override { return folder_; }

private:
    QString folder_;
};

// Logs a line and a fatal message while the log thread is held up, as on a busy machine; Qt
// ends the process after the fatal message.
int fatalChild(int argc, char** argv) {
    // The child is meant to crash; a core size limit of zero keeps it from leaving a core dump
    // behind.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    QCoreApplication app(argc, argv);
    CDebugTools::logToFile = true;
    CDebugTools::verboseLevel = 3;
    CDebugTools tools(std::make_shared<FolderPlatform>(QString::fromLocal8Bit(argv[2])));
    QSemaphore held;
    // The lambda runs on the log thread, reports that it has started and then waits forever on a
    // semaphore without permits. From then on that thread can write nothing, so both messages
    // below have to reach the file by another route before the process ends.
    QMetaObject::invokeMethod(
        tools.logThread(),
        [&held] {
            held.release();
            QSemaphore().acquire();
        },
        Qt::QueuedConnection);
    // Without this wait the log thread might still be free when the messages arrive and write them
    // in the ordinary way, and the test would prove nothing.
    held.acquire();
    qInfo("before the end");
    qFatal("the last words");
}

}  // namespace

class TestLogging : public QObject {
    Q_OBJECT
private slots:
    void lineFormat_data();
    void lineFormat();
    void verbosity_data();
    void verbosity();
    void dcheckLine();
    void qtWarningsThatCountAsFatal_data();
    void qtWarningsThatCountAsFatal();
    void rotation_data();
    void rotation();
    void switchesAndCount();
    void getLogTail();
    void queuedLinesReachFileInOrder();
    void queueIsBoundedWithoutWriter();
    void longRunMovesFullFilesAside_data();
    void longRunMovesFullFilesAside();
    void writerGoesWhileOtherThreadsLog();
    void fatalMessageReachesTheFile();
};

void TestLogging::lineFormat_data() {
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QString>("expected");
    QTest::newRow("core category") << QByteArray("c.chats.md")
                                   << "2024.03.02-09:05:07.004 c.chats.md abc";
    QTest::newRow("default") << QByteArray("default") << "2024.03.02-09:05:07.004 abc";
    // The null array becomes a null category pointer in the test. Like the name "default", it
    // leaves no category in the line.
    QTest::newRow("no category") << QByteArray() << "2024.03.02-09:05:07.004 abc";
}

void TestLogging::lineFormat() {
    QFETCH(QByteArray, category);
    QFETCH(QString, expected);
    const QDateTime at(QDate(2024, 3, 2), QTime(9, 5, 7, 4), Qt::UTC);
    // The null check is needed because constData() of a null QByteArray points to an empty string
    // and is not itself null.
    QCOMPARE(nuvaro::log::formatLogLine(at, category.isNull() ? nullptr : category.constData(),
                                        QStringLiteral("abc")),
             expected);
    // A local time is stamped in UTC.
    QCOMPARE(nuvaro::log::formatLogLine(at.toOffsetFromUtc(3600),
                                        category.isNull() ? nullptr : category.constData(),
                                        QStringLiteral("abc")),
             expected);
}

// Each string is read by position: for verbosity 0, "01001" means that levels 1 and 4 are printed
// while 0, 2 and 3 are not. Verbosity 3 prints nothing, which other tests use to keep stderr
// quiet.
void TestLogging::verbosity_data() {
    QTest::addColumn<int>("verbose");
    QTest::addColumn<QString>("printed");  // one character per level 0..4
    QTest::newRow("2") << 2 << "11111";
    QTest::newRow("1") << 1 << "01111";
    QTest::newRow("0") << 0 << "01001";
    QTest::newRow("3") << 3 << "00000";
    QTest::newRow("-1") << -1 << "00000";
}

void TestLogging::verbosity() {
    QFETCH(int, verbose);
    QFETCH(QString, printed);
    QString got;
    for (int level = 0; level <= 4; ++level) {
        got += nuvaro::log::verbosityAllows(verbose, level) ? '1' : '0';
    }
    QCOMPARE(got, printed);

    const int saved = CDebugTools::verboseLevel;
    CDebugTools::verboseLevel = verbose;
    StderrCapture capture;
    // The table must also hold for real output: debug lines go by the character for level 0, info
    // lines by the one for level 1.
    nuvaro::log::platformLog(NuvaroLogDebug, "dbg-line");
    nuvaro::log::platformLog(NuvaroLogInfo, "info-line");
    const QString text = capture.text();
    // The level is restored before the comparisons, because a failing QCOMPARE returns at once and
    // would leave the changed level to the tests that follow.
    CDebugTools::verboseLevel = saved;
    QCOMPARE(text.contains("dbg-line\n"), printed[0] == '1');
    QCOMPARE(text.contains("info-line\n"), printed[1] == '1');
}

void TestLogging::dcheckLine() {
    const int saved = CDebugTools::verboseLevel;
    CDebugTools::verboseLevel = 0;
    StderrCapture capture;
    // The expected text names the line of the failing check, so that check has to stay directly
    // below this one.
    const int line = __LINE__ + 1;
    NUVARO_DCHECK(1 + 1 == 3, "math " << 7);
    // A condition that holds prints nothing; the exact comparison at the end would fail on any
    // extra text.
    NUVARO_DCHECK(true, "never");
    const QString text = capture.text();
    CDebugTools::verboseLevel = saved;
    QCOMPARE(text, QStringLiteral("[DCHECK %1:%2]: math 7\n").arg(__FILE__).arg(line));
}

void TestLogging::qtWarningsThatCountAsFatal_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("asserts");
    QTest::newRow("QObject") << "QObject: something" << true;
    QTest::newRow("QEventLoop") << "QEventLoop: nested" << true;
    QTest::newRow("QThread") << "QThread: Destroyed" << true;
    QTest::newRow("QMetaObject") << "QMetaObject: bad" << true;
    QTest::newRow("other Q") << "QSqlQuery: whatever" << false;
    QTest::newRow("plain") << "nothing special" << false;
}

// Calls the message handler directly with a warning. Messages that begin with one of the listed
// class names followed by a colon bring a second, DCHECK line after the normal one; "QSqlQuery:"
// shows that a leading Q alone is not enough.
void TestLogging::qtWarningsThatCountAsFatal() {
    QFETCH(QString, message);
    QFETCH(bool, asserts);
    const int saved = CDebugTools::verboseLevel;
    CDebugTools::verboseLevel = 2;
    StderrCapture capture;
    QMessageLogContext context;
    context.category = "c.utils.ut";
    logMessageHandler(QtWarningMsg, context, message);
    const QString text = capture.text();
    CDebugTools::verboseLevel = saved;
    const QStringList lines = text.split('\n', Qt::SkipEmptyParts);
    // The time stamp varies, so only the end of the line is compared. value(0) gives an empty
    // string when nothing was captured, which fails the check without reading past the list;
    // lines[1] is used only after the size is known.
    QVERIFY(lines.value(0).endsWith(" c.utils.ut " + message));
    QCOMPARE(lines.size(), asserts ? 2 : 1);
    if (asserts) {
        QVERIFY(lines[1].startsWith("[DCHECK "));
        QVERIFY(lines[1].endsWith("]: Consider the last received warning message as a fatal one."));
    }
}

void TestLogging::rotation_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("after");  // contents of current, 1, 2, 3
    // With a count of 3 the current file moves to 1 and "one" moves to 2, while "two" would be a
    // fourth file and disappears. The current file is then missing until a writer creates it.
    QTest::newRow("3") << 3 << QStringList{"<missing>", "cur", "one", "<missing>"};
    QTest::newRow("1") << 1 << QStringList{"cur", "<missing>", "<missing>", "<missing>"};
    QTest::newRow("0") << 0 << QStringList{"<missing>", "<missing>", "<missing>", "<missing>"};
    // initLogs() takes 25 from the settings as it stands, although setLogsCount() stores no more
    // than 20. All three files have room to move up by one here.
    QTest::newRow("25") << 25 << QStringList{"<missing>", "cur", "one", "two"};
}

void TestLogging::rotation() {
    QFETCH(int, count);
    QFETCH(QStringList, after);
    TestPlatform platform;
    const QString log = platform.pathForLogFile();
    QVERIFY(log.endsWith("/logs/debug.log"));
    QVERIFY(QFileInfo(log).dir().exists());
    writeFile(log, "cur");
    writeFile(log + "1", "one");
    writeFile(log + "2", "two");
    {
        // The inner scope destroys the QSettings object, which writes the value to disk before
        // initLogs() reads it.
        QSettings ini(QFileInfo(log).absolutePath() + "/logs.ini", QSettings::IniFormat);
        ini.setValue("logsCount", count);
    }
    CDebugTools::logToFile = false;
    LogsControl control;
    control.initLogs(log);
    QCOMPARE(control.logsCount(), count);
    // initLogs() itself switches file logging on or off: a positive count turns it on, zero leaves
    // it off.
    QCOMPARE(CDebugTools::logToFile.load(), count > 0);
    // A count of 1 keeps the current file until the diagnostics object starts it afresh.
    QStringList got;
    for (int i = 0; i <= 3; ++i) {
        got << QString::fromUtf8(readFile(LogsControl::logFilePath(log, i)));
    }
    QCOMPARE(got, after);
    CDebugTools::logToFile = false;
}

// Follows the category switches from the list passed in, through the Qt filter rules, to the
// values stored in "logs.ini". Levels can be read only after initLogs() has run; before that the
// list is empty.
void TestLogging::switchesAndCount() {
    TestPlatform platform;
    const QString log = platform.pathForLogFile();
    LogsControl control;
    QVERIFY(control.getLoggingLevels().isEmpty());  // no "logs.ini" yet
    control.initLogs(log);
    QCOMPARE(control.getLoggingCategories().size(), 16);
    QCOMPARE(control.getLoggingLevels(), QVector<signed char>(16, 0).toList());
    QVERIFY(!QLoggingCategory("c.chats.md").isDebugEnabled());

    // The list is matched to the areas by position. The seventh entry, at index 6, belongs to the
    // chats area, as the stored key below confirms.
    control.setLoggingLevels({0, 0, 0, 0, 0, 0, 1});
    QVERIFY(QLoggingCategory("c.chats.md").isDebugEnabled());
    QVERIFY(!QLoggingCategory("c.front.nt").isDebugEnabled());
    const QString ini = QFileInfo(log).absolutePath() + "/logs.ini";
    {
        QSettings stored(ini, QSettings::IniFormat);
        QCOMPARE(stored.value("category_chats").toInt(), 1);
        // Areas past the given list are turned off and nothing is stored for them.
        QVERIFY(!stored.contains("category_other"));
    }
    // The additional rule overrides the one of its area, so a single category can be silenced
    // while its neighbour "c.chats.st" stays on.
    control.setAdditionalFilterRules("c.chats.md.debug=false\n");
    QVERIFY(!QLoggingCategory("c.chats.md").isDebugEnabled());
    QVERIFY(QLoggingCategory("c.chats.st").isDebugEnabled());
    // With an empty list each area lies past the end and is turned off. Qt's filter rules apply to
    // the whole process, so an area left on would still be on in later tests.
    control.setLoggingLevels({});

    // Too large a count is stored as 20, but a negative one is stored unchanged, so whoever reads
    // the setting must be ready for values below zero.
    control.setLogsCount(50);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("logsCount").toInt(), 20);
    control.setLogsCount(-3);
    QCOMPARE(QSettings(ini, QSettings::IniFormat).value("logsCount").toInt(), -3);
    QCOMPARE(LogsControl::getFilter("files", true), QStringLiteral("c.files.*=true\n"));
    QCOMPARE(LogsControl::getFilter("files", false), QStringLiteral("c.files.*=false\n"));
}

void TestLogging::getLogTail() {
    TestPlatform platform;
    const QString log = platform.pathForLogFile();
    LogsControl control;
    control.initLogs(log);
    writeFile(log, "abcd");
    QCOMPARE(control.getLog(0, 10), QStringLiteral("abcd"));
    QCOMPARE(control.getLog(0, 2), QStringLiteral("cd"));
    // The explicit length of 15 keeps the zero byte and the "zz" behind it, which a plain C string
    // would lose.
    writeFile(log + "2", QByteArray("0123456789xy\0zz", 15));
    // The last 10 of the 15 bytes are "56789xy", a zero byte and "zz"; the text ends at the zero
    // byte, which leaves seven characters.
    QCOMPARE(control.getLog(2, 10), QStringLiteral("56789xy"));
    // There is no file number 5, and the result is an empty string.
    QCOMPARE(control.getLog(5, 10), QString());
}

void TestLogging::queuedLinesReachFileInOrder() {
    auto platform = std::make_shared<TestPlatform>();
    CDebugTools::logToFile = true;
    const int savedVerbose = CDebugTools::verboseLevel;
    CDebugTools::verboseLevel = 3;  // keep stderr quiet
    const QString log = platform->pathForLogFile();
    {
        CDebugTools tools(platform);
        QVERIFY(tools.isLogFileOpen());
        QList<QThread*> threads;
        for (int t = 0; t < 4; ++t) {
            // The thread number is captured by value because the loop variable has moved on by the
            // time the thread runs.
            threads << QThread::create([t] {
                for (int i = 0; i < 200; ++i) {
                    CDebugTools::cacheLogLine(QStringLiteral("t%1 %2").arg(t).arg(i));
                }
            });
            threads.last()->start();
        }
        for (QThread* t : threads) {
            t->wait();
            delete t;
        }
        CDebugTools::cacheLogLine(QStringLiteral("last"));
    }
    // The destructor writes what the log thread had not taken yet.
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    // Four threads with 200 lines each, plus the final one: none may be lost or written twice.
    QCOMPARE(lines.size(), 801);
    QCOMPARE(lines.last(), QStringLiteral("last"));
    // Lines of different threads may interleave, but those of one thread must keep their order.
    // The counter advances only on lines of thread t, so a gap, a repeat or a swap fails the
    // comparison.
    for (int t = 0; t < 4; ++t) {
        int next = 0;
        for (const QString& line : lines) {
            if (line.startsWith(QStringLiteral("t%1 ").arg(t))) {
                QCOMPARE(line, QStringLiteral("t%1 %2").arg(t).arg(next));
                ++next;
            }
        }
        QCOMPARE(next, 200);
    }
    CDebugTools::verboseLevel = savedVerbose;
    // Puts Qt's default message handler back, so that messages from later tests do not pass
    // through the logger.
    qInstallMessageHandler(nullptr);
}

void TestLogging::queueIsBoundedWithoutWriter() {
    CDebugTools::logToFile = true;
    // No diagnostics object: nothing drains the queue, so it must stop growing.
    for (int i = 0; i < CDebugTools::kMaxQueuedLines + 500; ++i) {
        CDebugTools::cacheLogLine(QStringLiteral("x"));
    }
    auto platform = std::make_shared<TestPlatform>();
    const QString log = platform->pathForLogFile();
    {
        // Created and destroyed at once: the file gets only the backlog. Since 500 lines too many
        // were queued, exactly kMaxQueuedLines must come out. The lines are all alike, so this
        // shows how many are kept and not which ones.
        CDebugTools tools(platform);
    }
    qInstallMessageHandler(nullptr);
    CDebugTools::logToFile = false;
    const QStringList lines = QString::fromUtf8(readFile(log)).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), CDebugTools::kMaxQueuedLines);
}

void TestLogging::longRunMovesFullFilesAside_data() {
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("files");  // on disk at the end, the current one included
    // Counts of 0 and 1 still end with two files, the current one and the last full one, so that
    // moving a file aside does not lose the newest lines.
    QTest::newRow("started with debug, no count") << 0 << 2;
    QTest::newRow("one file") << 1 << 2;
    QTest::newRow("three files") << 3 << 3;
}

// However long the run, the log takes at most the kept files of about the bound each, and the
// newest lines are kept in order across the files.
void TestLogging::longRunMovesFullFilesAside() {
    QFETCH(int, kept);
    QFETCH(int, files);
    auto platform = std::make_shared<TestPlatform>();
    const QString log = platform->pathForLogFile();
    // The run has to push this older file out. If it survived, its text would break the line
    // numbering checked at the end.
    writeFile(log + "1", "previous run");
    const qint64 savedMax = CDebugTools::maxLogFileBytes;
    const int savedVerbose = CDebugTools::verboseLevel;
    CDebugTools::maxLogFileBytes = 2000;
    CDebugTools::logFilesKept = kept;
    CDebugTools::verboseLevel = 3;
    CDebugTools::logToFile = true;
    constexpr int kLines = 2000;
    {
        CDebugTools tools(platform);
        QVERIFY(tools.isLogFileOpen());
        for (int i = 0; i < kLines; ++i) {
            CDebugTools::cacheLogLine(QStringLiteral("line %1").arg(i, 5, 10, QLatin1Char('0')));
        }
    }
    qInstallMessageHandler(nullptr);
    CDebugTools::logToFile = false;
    CDebugTools::maxLogFileBytes = savedMax;
    CDebugTools::logFilesKept = 0;
    CDebugTools::verboseLevel = savedVerbose;

    QStringList lines;
    // Goes from the highest number down to the current file, that is from the oldest to the
    // newest, so that the collected lines are in the order they were logged. Each number below the
    // expected count must exist and each one from there on must not.
    for (int n = LogsControl::kMaxLogFiles; n >= 0; --n) {
        const QString path = LogsControl::logFilePath(log, n);
        if (!QFile::exists(path)) {
            QVERIFY2(n >= files, qPrintable(path));
            continue;
        }
        QVERIFY2(n < files, qPrintable(path));
        QVERIFY2(QFileInfo(path).size() <= 2000, qPrintable(path));
        lines << QString::fromUtf8(readFile(path)).split('\n', Qt::SkipEmptyParts);
    }
    // Each full file must contribute a good share of lines. Dividing by 12 and not by the real 11
    // bytes leaves some slack: more than 166 lines for two files, more than 332 for three.
    QVERIFY(lines.size() > 2000 / 12 * (files - 1));
    QCOMPARE(lines.last(), QStringLiteral("line %1").arg(kLines - 1, 5, 10, QLatin1Char('0')));
    const int first = lines.first().mid(5).toInt();
    for (int i = 0; i < lines.size(); ++i) {
        QCOMPARE(lines.at(i), QStringLiteral("line %1").arg(first + i, 5, 10, QLatin1Char('0')));
    }
}

// The core's threads still log while the core, and with it the writer, goes away.
void TestLogging::writerGoesWhileOtherThreadsLog() {
    auto platform = std::make_shared<TestPlatform>();
    CDebugTools::logToFile = true;
    const int savedVerbose = CDebugTools::verboseLevel;
    CDebugTools::verboseLevel = 3;
    const QString log = platform->pathForLogFile();
    std::atomic<bool> stop{false};
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t) {
        threads << QThread::create([t, &stop] {
            for (int i = 0; !stop.load(); ++i) {
                CDebugTools::cacheLogLine(QStringLiteral("t%1 %2").arg(t).arg(i));
            }
        });
        threads.last()->start();
    }
    // Each round opens and destroys a writer while four threads keep queueing, so lines arrive
    // during construction, during destruction and in between. The threads use only the static
    // cacheLogLine() and hold no pointer to the writer.
    for (int round = 0; round < 200; ++round) {
        CDebugTools tools(platform);
        QVERIFY(tools.isLogFileOpen());
        CDebugTools::cacheLogLine(QStringLiteral("round %1").arg(round));
    }
    stop.store(true);
    for (QThread* t : threads) {
        t->wait();
        delete t;
    }
    CDebugTools::verboseLevel = savedVerbose;
    qInstallMessageHandler(nullptr);
    CDebugTools::logToFile = false;
    // Each writer opened the file anew; the last one's round is in it.
    QVERIFY(readFile(log).contains("round 199\n"));
}

void TestLogging::fatalMessageReachesTheFile() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QProcess child;
    // Starts this same executable with the marker and the folder; main() then runs fatalChild() in
    // place of the tests.
    child.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(kFatalChild), folder.path()});
    QVERIFY(child.waitForFinished(30000));
    // qFatal() aborts the process, so a normal exit would mean that the child never got as far as
    // its last message.
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QStringList lines = QString::fromUtf8(readFile(folder.filePath("logs/debug.log")))
                                  .split('\n', Qt::SkipEmptyParts);
    // Exactly two lines: neither message may be lost because the log thread was stuck, nor written
    // twice.
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].endsWith(" before the end"), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(" the last words"), qPrintable(lines[1]));
}

int main(int argc, char** argv) {
    // This has to come before the application object below, because a process may have only one
    // QCoreApplication and fatalChild() creates its own.
    if (argc > 2 && qstrcmp(argv[1], kFatalChild) == 0) {
        return fatalChild(argc, argv);
    }
    QCoreApplication app(argc, argv);
    TestLogging test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_logging.moc"
