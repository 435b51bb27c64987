#pragma once

// The log lines of categories that start with a prefix ("" keeps every line), from any thread,
// while this lives; the handler it replaces still gets every line. Make it after a core, which
// installs a handler of its own.

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace testlog {

class LogCapture {
public:
    explicit LogCapture(const char* prefix = "") {
        QMutexLocker locker(&mutex());
        lines().clear();
        prefix_() = prefix;
        previous() = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(previous()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QString all() const {
        QMutexLocker locker(&mutex());
        return lines().join('\n');
    }
    int count(const QString& text) const {
        QMutexLocker locker(&mutex());
        int n = 0;
        for (const QString& line : lines()) {
            n += line.contains(text) ? 1 : 0;
        }
        return n;
    }
    bool containsAny(const QList<QByteArray>& needles) const {
        QMutexLocker locker(&mutex());
        for (const QString& line : lines()) {
            for (const QByteArray& needle : needles) {
                if (line.toLatin1().contains(needle)) return true;
            }
        }
        return false;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        {
            QMutexLocker locker(&mutex());
            const QByteArray& prefix = prefix_();
            if (prefix.isEmpty() ||
                (context.category && qstrncmp(context.category, prefix.constData(),
                                              uint(prefix.size())) == 0)) {
                lines() << text;
            }
        }
        if (previous()) previous()(type, context, text);
    }
    static QStringList& lines() {
        static QStringList list;
        return list;
    }
    static QByteArray& prefix_() {
        static QByteArray prefix;
        return prefix;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
};

}  // namespace testlog
