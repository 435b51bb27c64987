#include "safeqthread.h"

#include "logger.h"

#include <pthread.h>

SafeQThread::SafeQThread(const std::string& name, QObject* parent)
    : QThread(parent), name_(name), controlObj_(new QObject) {
    setObjectName(QString::fromStdString(name_));
    controlObj_->moveToThread(this);
}

SafeQThread::~SafeQThread() {
    if (isRunning()) {
        quit();
    }
    // Also when the thread already ended by itself: the join orders what it did before us.
    wait();
    delete controlObj_;
}

void SafeQThread::mark() {
    // The result is ignored on purpose: a name over the OS limit keeps the old name.
    (void)pthread_setname_np(pthread_self(), name_.c_str());
}

void SafeQThread::run() {
    mark();
    exec();
}

void SafeQThread::onThreadExit(std::function<void()> fn) {
    if (QThread::currentThread() == this) {
        connectOnce(this, &QThread::finished, this, std::move(fn), Qt::DirectConnection);
        return;
    }
    wait();
    if (isRunning()) {
        NUVARO_DCHECK(false, "");
    }
    fn();
}
