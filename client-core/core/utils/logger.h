#pragma once

#include <QString>
#include <QTextStream>

#include <list>
#include <string>

enum NuvaroLogLevel : int {
    NuvaroLogDebug = 0,
    NuvaroLogInfo = 1,
    NuvaroLogWarning = 2,
    NuvaroLogCritical = 3,
    NuvaroLogAssert = 4,
};

namespace nuvaro {
namespace log {

// A login hash as debug lines show it: its first 8 hex digits, enough to tell users apart.
inline QByteArray loginHashForLog(const QByteArray& hash) {
    return hash.left(4).toHex();
}

// Prints text and a line feed to stderr when CDebugTools::verboseLevel lets the level through.
void platformLog(NuvaroLogLevel level, const char* text);
// Remote error-log hook; nothing on the desktop.
void firebaseLog(const char* text);
// Called after each assertion line; nothing on the desktop.
void dumpBacktrace();

template <NuvaroLogLevel Level>
class Logger {
public:
    Logger() : stream_(&text_, QIODevice::ReadWrite) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    ~Logger() {
        if (!text_.isEmpty()) {
            emitLine(Level != NuvaroLogWarning);
        }
    }

    void flush() {
        if (!text_.isEmpty()) {
            emitLine(true);
        }
    }

    template <typename T>
    Logger& operator<<(const T& value) {
        stream_ << value;
        return *this;
    }
    Logger& operator<<(const std::string& value) {
        stream_ << QString::fromStdString(value);
        return *this;
    }

    QTextStream& stream() { return stream_; }

private:
    void emitLine(bool backtrace) {
        stream_.flush();
        const QByteArray utf8 = text_.toUtf8();
        platformLog(Level, utf8.constData());
        text_.clear();
        stream_.seek(0);
        if (backtrace) {
            dumpBacktrace();
        }
    }

    QString text_;
    QTextStream stream_;
    std::list<std::string> ownedStrings_;
};

}  // namespace log
}  // namespace nuvaro

// An assertion never stops the program: it prints its DCHECK line and execution goes on.
#define NUVARO_DCHECK(condition, message)                                             \
    do {                                                                              \
        if (!(condition)) {                                                           \
            ::nuvaro::log::Logger<NuvaroLogAssert> nuvaroDcheckLogger_;               \
            nuvaroDcheckLogger_ << "[DCHECK " << __FILE__ << ":" << QString::number(__LINE__) \
                                << "]: " << message;                                  \
            nuvaroDcheckLogger_.flush();                                              \
        }                                                                             \
    } while (false)

#define NUVARO_NOTREACHED(message) NUVARO_DCHECK(false, message)
