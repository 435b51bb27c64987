#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QtGlobal>

#include "sanitizerbuild.h"

#if defined(NUVARO_ADDRESS_SANITIZER)
// The address sanitizer keeps freed memory in its quarantine (256 MiB by default), where it
// stays resident: a program that measures its peak keeps that small, so that a stretch that
// allocated and freed a lot does not look like one that held it. ASAN_OPTIONS still overrides it.
// Not inline: the runtime's own definition is weak too and comes first on the link line, so an
// inline (weak) one here would lose to it. Hence one source of a program includes this header.
extern "C" __attribute__((used, visibility("default"))) const char* __asan_default_options() {
    return "quarantine_size_mb=16";
}
#endif

// The process's peak resident memory over a stretch of a test, the threads of the service
// fixtures included. start() lowers the kernel's high-water mark to what is resident now, so
// that growthKiB() is what the stretch itself added on top.
class ResidentPeak {
public:
    // False when the mark cannot be lowered.
    bool start() {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1) {
            return false;
        }
        clear.close();
        startKiB_ = status("VmRSS:");
        return startKiB_ > 0;
    }

    qint64 growthKiB() const { return status("VmHWM:") - startKiB_; }

    // The resident memory that holding kib KiB of the program's own costs in this build.
    static qint64 allowanceKiB(qint64 kib) { return sanitizerAllowanceKiB(kib); }

private:
    static qint64 status(const QByteArray& field) {
        QFile file(QStringLiteral("/proc/self/status"));
        if (!file.open(QIODevice::ReadOnly)) {
            return -1;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.startsWith(field)) {
                return line.mid(field.size()).trimmed().split(' ').first().toLongLong();
            }
        }
        return -1;
    }

    qint64 startKiB_ = -1;
};
