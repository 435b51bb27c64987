#pragma once

// The log lines of categories that start with a prefix ("" keeps every line), or of one category
// exactly, from any thread, while this lives; the handler it replaces still gets every line.
// Several captures may live at once: one handler serves them all. Make it after a core, which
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
    enum class Match { Prefix, Exact };

    explicit LogCapture(const char* category = "", Match match = Match::Prefix)
        : category_(category), match_(match) {
        QMutexLocker locker(&mutex());
        if (live().isEmpty()) {
            previous() = qInstallMessageHandler(&LogCapture::handle);
        }
        live().append(this);
    }
    ~LogCapture() {
        QMutexLocker locker(&mutex());
        live().removeOne(this);
        if (live().isEmpty()) {
            qInstallMessageHandler(previous());
        }
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void clear() {
        QMutexLocker locker(&mutex());
        lines_.clear();
    }
    QString all() const {
        QMutexLocker locker(&mutex());
        QStringList texts;
        for (const Line& line : lines_) texts << line.text;
        return texts.join('\n');
    }
    int count(const QString& text) const {
        QMutexLocker locker(&mutex());
        int n = 0;
        for (const Line& line : lines_) {
            n += line.text.contains(text) ? 1 : 0;
        }
        return n;
    }
    bool containsAny(const QList<QByteArray>& needles) const {
        QMutexLocker locker(&mutex());
        for (const Line& line : lines_) {
            for (const QByteArray& needle : needles) {
                if (line.text.toLatin1().contains(needle)) return true;
            }
        }
        return false;
    }
    // Each line as "<level> <text>", the level as QtMsgType's number; compare with levelled().
    QStringList levelledLines() const {
        QMutexLocker locker(&mutex());
        QStringList out;
        for (const Line& line : lines_) out << levelled(line.type, line.text);
        return out;
    }
    // The warning, critical and fatal lines, levelled: what reports a problem.
    QStringList problemLines() const {
        QMutexLocker locker(&mutex());
        QStringList out;
        for (const Line& line : lines_) {
            if (line.type == QtWarningMsg || line.type == QtCriticalMsg ||
                line.type == QtFatalMsg) {
                out << levelled(line.type, line.text);
            }
        }
        return out;
    }
    static QString levelled(QtMsgType type, const QString& text) {
        return QString::number(int(type)) + ' ' + text;
    }
    static QString critical(const QString& text) { return levelled(QtCriticalMsg, text); }
    static QString warning(const QString& text) { return levelled(QtWarningMsg, text); }

private:
    struct Line {
        QtMsgType type;
        QString text;
    };

    bool wants(const char* category) const {
        if (category_.isEmpty() && match_ == Match::Prefix) return true;
        if (!category) return false;
        return match_ == Match::Exact
                   ? qstrcmp(category, category_.constData()) == 0
                   : qstrncmp(category, category_.constData(), uint(category_.size())) == 0;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        QtMessageHandler next = nullptr;
        {
            QMutexLocker locker(&mutex());
            for (LogCapture* capture : live()) {
                if (capture->wants(context.category)) capture->lines_.append({type, text});
            }
            next = previous();
        }
        if (next) next(type, context, text);
    }
    static QList<LogCapture*>& live() {
        static QList<LogCapture*> captures;
        return captures;
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler handler = nullptr;
        return handler;
    }

    const QByteArray category_;
    const Match match_;
    QList<Line> lines_;
};

}  // namespace testlog
