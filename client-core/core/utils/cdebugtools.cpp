#include "cdebugtools.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QTextStream>
#include <cstdio>
#include <thread>

#include "logger.h"
#include "logscontrol.h"
#include "platforminterface.h"
#include "safeqthread.h"

Q_LOGGING_CATEGORY(lcDebugTools, "c.utils.ut")

namespace {

QString sLogPath;

// Every thread that logs takes it. A waiter gives its time slice away instead of spinning it out,
// so that a holder that lost the processor (the low-priority writer taking the queue) runs again.
class SpinLock {
public:
    explicit SpinLock(std::atomic<char>& flag) : flag_(flag) {
        while (flag_.exchange(1, std::memory_order_acquire) != 0) {
            while (flag_.load(std::memory_order_relaxed) != 0) {
                std::this_thread::yield();
            }
        }
    }
    ~SpinLock() { flag_.store(0, std::memory_order_release); }

private:
    std::atomic<char>& flag_;
};

int levelOf(QtMsgType type) {
    switch (type) {
        case QtDebugMsg: return NuvaroLogDebug;
        case QtInfoMsg: return NuvaroLogInfo;
        case QtWarningMsg: return NuvaroLogWarning;
        case QtCriticalMsg:
        case QtFatalMsg: return NuvaroLogCritical;
    }
    return NuvaroLogCritical;
}

}  // namespace

std::atomic<int> CDebugTools::verboseLevel{0};
std::atomic<bool> CDebugTools::logToFile{false};
QQueue<QString> CDebugTools::sQueuedLogs_;
std::atomic<char> CDebugTools::sQueueLock_{0};
std::atomic<bool> CDebugTools::sQueueFlushed_{true};
std::atomic<qint64> CDebugTools::maxLogFileBytes{10 * 1024 * 1024};
std::atomic<int> CDebugTools::logFilesKept{0};

namespace nuvaro {
namespace log {

bool verbosityAllows(int verboseLevel, int level) {
    switch (verboseLevel) {
        case 2: return level >= NuvaroLogDebug && level <= NuvaroLogAssert;
        case 1: return level >= NuvaroLogInfo && level <= NuvaroLogAssert;
        case 0: return level == NuvaroLogInfo || level == NuvaroLogAssert;
        default: return false;
    }
}

void platformLog(NuvaroLogLevel level, const char* text) {
    if (!verbosityAllows(CDebugTools::verboseLevel.load(), level)) {
        return;
    }
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}

void firebaseLog(const char*) {}

void dumpBacktrace() {}

QString formatLogLine(const QDateTime& utc, const char* category, const QString& message) {
    QString line = utc.toUTC().toString(QStringLiteral("yyyy.MM.dd-hh:mm:ss.zzz "));
    if (category && qstrcmp(category, "default") != 0) {
        line += QStringLiteral("%1 ").arg(QString::fromUtf8(category));
    }
    line += message;
    return line;
}

}  // namespace log
}  // namespace nuvaro

namespace CoreApi {
namespace DebugTools {
bool isEnabled() { return true; }
void log(const QString& line) { CDebugTools::cacheLogLine(line); }
}  // namespace DebugTools
}  // namespace CoreApi

void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString line =
        nuvaro::log::formatLogLine(QDateTime::currentDateTimeUtc(), context.category, message);
    const QByteArray utf8 = line.toUtf8();
    nuvaro::log::platformLog(static_cast<NuvaroLogLevel>(levelOf(type)), utf8.constData());
    if (CDebugTools::logToFile.load()) {
        CoreApi::DebugTools::log(line);
        // Qt ends the program once this returns, before the log thread could write the line.
        if (type == QtFatalMsg) {
            CDebugTools::writeQueueNow();
        }
    }
    if (type == QtWarningMsg &&
        (message.startsWith(QLatin1String("QObject:")) ||
         message.startsWith(QLatin1String("QMetaObject:")) ||
         message.startsWith(QLatin1String("QThread:")) ||
         message.startsWith(QLatin1String("QEventLoop:")))) {
        NUVARO_DCHECK(false, "Consider the last received warning message as a fatal one.");
    }
}

CDebugTools::CDebugTools(const std::shared_ptr<CoreApi::PlatformInterface>& platform)
    : platform_(platform) {
    const QString path = platform_ ? platform_->pathForLogFile() : QString();
    logFile_ = std::make_unique<QFile>(path);
    sLogPath = path;
    if (!path.isEmpty()) {
        qInstallMessageHandler(logMessageHandler);
        QFile::remove(path);
    }
    if (logToFile.load() && !path.isEmpty()) {
        logFileOpen_.store(logFile_->open(QIODevice::WriteOnly | QIODevice::Text));
    }
    logThread_ = std::make_shared<SafeQThread>("DebugToolsThread");
    logThread_->moveToThread(logThread_.get());
    logThread_->start(QThread::LowestPriority);
    // From here on, lines find the file and the thread that writes them.
    registerInstance(this);
    // Lines queued before the file existed are written now.
    if (isLogFileOpen() && sQueueFlushed_.exchange(false)) {
        QMetaObject::invokeMethod(logThread_.get(), &CDebugTools::writeQueue, Qt::QueuedConnection);
    }
}

CDebugTools::~CDebugTools() {
    {
        // Other threads still log while the core goes: from here on they only queue, and none
        // holds this object any more.
        SpinLock lock(sQueueLock_);
        sInstance_.store(nullptr, std::memory_order_release);
    }
    logThread_->quit();
    logThread_->wait();
    // The writer is gone: what is still queued goes to the file here, so shutdown loses nothing.
    if (isLogFileOpen()) {
        writeLines(takeQueue());
        logFileOpen_.store(false);
        logFile_->close();
    } else {
        takeQueue();
    }
    sQueueFlushed_.store(true);
    logThread_.reset();
    platform_.reset();
}

bool CDebugTools::isLogFileOpen() const {
    return logFileOpen_.load();
}

QQueue<QString> CDebugTools::takeQueue() {
    QQueue<QString> taken;
    SpinLock lock(sQueueLock_);
    taken.swap(sQueuedLogs_);
    sQueueFlushed_.store(true, std::memory_order_seq_cst);
    return taken;
}

void CDebugTools::cacheLogLine(const QString& line) {
    if (!logToFile.load()) {
        return;
    }
    // Under the lock the writer cannot go away between finding it and asking it to write.
    SpinLock lock(sQueueLock_);
    CDebugTools* self = instance();
    const bool writable = self && self->isLogFileOpen();
    // Without a writer nothing would ever drain the queue: keep only a bounded backlog.
    if (!writable && sQueuedLogs_.size() >= kMaxQueuedLines) {
        return;
    }
    sQueuedLogs_.enqueue(line);
    if (!writable || !sQueueFlushed_.exchange(false)) {
        return;
    }
    QMetaObject::invokeMethod(self->logThread_.get(), &CDebugTools::writeQueue,
                              Qt::QueuedConnection);
}

void CDebugTools::writeQueueNow() {
    QQueue<QString> lines;
    {
        SpinLock lock(sQueueLock_);
        CDebugTools* self = instance();
        if (!self || !self->isLogFileOpen()) {
            return;
        }
        lines.swap(sQueuedLogs_);
        sQueueFlushed_.store(true, std::memory_order_seq_cst);
    }
    // A file of its own: the log thread's may be in the middle of a write.
    QFile file(sLogPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        return;
    }
    QTextStream out(&file);
    out.setCodec("UTF-8");
    for (const QString& line : lines) {
        out << line << Qt::endl;
    }
}

void CDebugTools::writeQueue() {
    // A write asked for just before the writer went away: its destructor writes the queue.
    CDebugTools* self = instance();
    if (!self) {
        return;
    }
    self->writeLines(takeQueue());
}

void CDebugTools::writeLines(const QQueue<QString>& lines) {
    if (!logFile_->isOpen()) {
        NUVARO_DCHECK(false, "");
        return;
    }
    for (const QString& line : lines) {
        const QByteArray bytes = line.toUtf8() + '\n';
        if (logFileBytes_ > 0 && logFileBytes_ + bytes.size() > maxLogFileBytes.load()) {
            beginNextFile();
            if (!logFile_->isOpen()) {
                return;
            }
        }
        logFile_->write(bytes);
        logFile_->flush();
        logFileBytes_ += bytes.size();
    }
}

void CDebugTools::beginNextFile() {
    logFile_->close();
    logFileBytes_ = 0;
    nuvaro::log::LogsControl::shiftLogFiles(logFile_->fileName(), qMax(2, logFilesKept.load()));
    // Without a file, lines queue up to their bound as before a file existed.
    logFileOpen_.store(logFile_->open(QIODevice::WriteOnly | QIODevice::Text));
}
