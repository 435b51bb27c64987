#pragma once

// Read-only bind mounts for tests, made in a mount namespace of the test process's own so that
// nothing outside it sees them. Only root can mount; elsewhere the tests skip with the reason.

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cerrno>

namespace readonlymount {

// Empty when this process can mount, else why it cannot. The namespace is the calling thread's
// and that of the threads it starts later: call it before the threads that open the files.
inline QString unavailable() {
    static const QString reason = []() -> QString {
        if (geteuid() != 0) {
            return QStringLiteral("mounting needs root");
        }
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            return QStringLiteral("no mount namespace: %1").arg(qt_error_string(errno));
        }
        return QString();
    }();
    return reason;
}

// `target` (a file or a folder) bound read-only over itself, as a backup restored read-only or
// a disk remounted after errors leaves it.
inline bool bind(const QString& target) {
    const QByteArray path = QFile::encodeName(target);
    if (mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) != 0) {
        return false;
    }
    if (mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        umount(path.constData());
        return false;
    }
    return true;
}

inline bool release(const QString& target) {
    return umount(QFile::encodeName(target).constData()) == 0;
}

}  // namespace readonlymount
