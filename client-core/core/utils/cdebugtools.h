#pragma once

#include <QQueue>
#include <QString>

#include <atomic>
#include <memory>

class QDateTime;
class QFile;
class QMessageLogContext;
class SafeQThread;

namespace CoreApi {
class PlatformInterface;

namespace DebugTools {
bool isEnabled();
void log(const QString& line);
}  // namespace DebugTools
}  // namespace CoreApi

// Holds the one live instance of a class in a static pointer. The class registers itself from
// its own constructor once it is ready to be used: a base cannot, as the object it would cast
// to T is not built yet.
template <typename T>
class MaybeSingleton {
public:
    static T* instance() { return sInstance_.load(std::memory_order_acquire); }

protected:
    MaybeSingleton() = default;
    ~MaybeSingleton() { sInstance_.store(nullptr, std::memory_order_release); }
    static void registerInstance(T* self) { sInstance_.store(self, std::memory_order_release); }

    static std::atomic<T*> sInstance_;
};

template <typename T>
std::atomic<T*> MaybeSingleton<T>::sInstance_{nullptr};

// Qt message handler: stamps the line, prints it to stderr and queues it for the log file.
void logMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);

namespace nuvaro {
namespace log {
// "yyyy.MM.dd-hh:mm:ss.zzz [category ]message", the time in UTC.
QString formatLogLine(const QDateTime& utc, const char* category, const QString& message);
// Whether platformLog prints a line of this level at the given verbosity.
bool verbosityAllows(int verboseLevel, int level);
}  // namespace log
}  // namespace nuvaro

// Owns the log file and the lowest-priority thread that appends queued lines to it.
class CDebugTools : public MaybeSingleton<CDebugTools> {
public:
    explicit CDebugTools(const std::shared_ptr<CoreApi::PlatformInterface>& platform);
    virtual ~CDebugTools();

    static void cacheLogLine(const QString& line);
    // Writes the queued lines from the calling thread, for a process about to end.
    static void writeQueueNow();

    static std::atomic<int> verboseLevel;
    static std::atomic<bool> logToFile;
    // Lines queued while no file takes them stop being kept past this many.
    static constexpr int kMaxQueuedLines = 20000;
    // A log file that reaches this size is moved aside like the previous run's and a new one is
    // begun, so that one long run cannot fill the disk.
    static std::atomic<qint64> maxLogFileBytes;
    // How many log files are kept, the current one included; set from "logs.ini" at start.
    // Within a run at least the file before the current one is kept.
    static std::atomic<int> logFilesKept;

    bool isLogFileOpen() const;
    SafeQThread* logThread() const { return logThread_.get(); }

private:
    friend class MaybeSingleton<CDebugTools>;

    static void writeQueue();
    void writeLines(const QQueue<QString>& lines);
    void beginNextFile();
    static QQueue<QString> takeQueue();

    static QQueue<QString> sQueuedLogs_;
    static std::atomic<char> sQueueLock_;
    static std::atomic<bool> sQueueFlushed_;

    std::shared_ptr<SafeQThread> logThread_;
    std::shared_ptr<CoreApi::PlatformInterface> platform_;
    std::unique_ptr<QFile> logFile_;
    // Read by every thread that logs; the file itself only by the writer.
    std::atomic<bool> logFileOpen_{false};
    qint64 logFileBytes_ = 0;
};
