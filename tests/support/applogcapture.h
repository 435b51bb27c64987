#pragma once

// The lines the application logs under its "app." categories while this lives, kept
// beside the handler it replaces, which still gets every line. Make it after the core, which
// installs a handler of its own.

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <cstring>

class AppLogCapture {
public:
    AppLogCapture() {
        QMutexLocker locker(&mutex());
        lines().clear();
        previous() = qInstallMessageHandler(&AppLogCapture::handle);
    }
    ~AppLogCapture() { qInstallMessageHandler(previous()); }

    QString all() const {
        QMutexLocker locker(&mutex());
        return lines().join('\n');
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (context.category && std::strncmp(context.category, "app.", 4) == 0) {
            QMutexLocker locker(&mutex());
            lines() << text;
        }
        if (previous()) previous()(type, context, text);
    }
    static QMutex& mutex() {
        static QMutex m;
        return m;
    }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }
    static QtMessageHandler& previous() {
        static QtMessageHandler h = nullptr;
        return h;
    }
};
