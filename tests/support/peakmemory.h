#pragma once

// The process's peak resident memory, read from /proc, and its reset: a test measures what one
// step takes at most by resetting before it and reading after it.

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

// Peak resident memory in kB since the start or the last reset; -1 when unreadable. pid: the
// process measured, 0 for this one.
inline qint64 peakMemoryKb(qint64 pid = 0) {
    QFile status(pid ? QStringLiteral("/proc/%1/status").arg(pid)
                     : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Brings the peak down to what the process holds now.
inline bool resetPeakMemory(qint64 pid = 0) {
    QFile refs(pid ? QStringLiteral("/proc/%1/clear_refs").arg(pid)
                   : QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
