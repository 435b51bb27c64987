#include "corethreadpool.h"

#include "logger.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaEnum>
#include <QMutexLocker>
#include <QTimer>

CoreThreadPool::CoreThreadPool() = default;

CoreThreadPool::~CoreThreadPool() { dismissThreads(); }

QString CoreThreadPool::threadName(ThreadId id) {
    return QString::fromLatin1(QMetaEnum::fromType<ThreadId>().valueToKey(id));
}

std::shared_ptr<CoreThread> CoreThreadPool::thread(ThreadId id) {
    QMutexLocker locker(&lock_);
    auto it = threads_.constFind(id);
    if (it != threads_.constEnd() && it.value()) {
        return it.value();
    }
    if (id == NonCoreThread || !QMetaEnum::fromType<ThreadId>().valueToKey(id)) {
        NUVARO_DCHECK(false, "Unknown thread role " << int(id));
        return {};
    }

    auto thread = std::make_shared<CoreThread>(this, id);
    thread->moveToThread(thread.get());

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(thread.get(), &QThread::started, &loop, &QEventLoop::quit,
                     Qt::QueuedConnection);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    thread->start(QThread::NormalPriority);
    timer.start(startTimeoutMs_);
    // A started signal emitted before the loop runs still reaches it: the quit is queued.
    loop.exec();

    if (thread->isRunning()) {
        threads_[id] = thread;
        return thread;
    }
    NUVARO_DCHECK(false, "Unable to start thread...");
    return {};
}

CoreThreadPool::ThreadId CoreThreadPool::getCoreThreadId(QThread* thread) {
    if (auto core = qobject_cast<CoreThread*>(thread)) {
        return core->id();
    }
    return NonCoreThread;
}

void CoreThreadPool::stopThreads() {
    QMutexLocker locker(&lock_);
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() != QThread::currentThread()) {
            thread->quit();
        }
    }
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() != QThread::currentThread()) {
            thread->wait();
        }
    }
}

void CoreThreadPool::dismissThreads() {
    QMutexLocker locker(&lock_);
    for (const auto& thread : qAsConst(threads_)) {
        if (thread) {
            thread->quit();
        }
    }
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() != QThread::currentThread()) {
            thread->wait();
        }
    }
    for (auto it = threads_.cbegin(); it != threads_.cend(); ++it) {
        const long uses = it.value() ? it.value().use_count() : 0;
        if (uses != 1) {
            NUVARO_DCHECK(false, QStringLiteral("Thread \"%1\" is used by someone, use_count: %2")
                                     .arg(threadName(it.key()))
                                     .arg(uses));
        }
    }
    for (const auto& thread : qAsConst(threads_)) {
        if (thread && thread.get() == QThread::currentThread() && QCoreApplication::instance()) {
            // A thread cannot destroy itself while it runs: the main thread drops it once it
            // has finished.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [keep = thread]() { keep->wait(); },
                Qt::QueuedConnection);
        }
    }
    threads_.clear();
}

CoreThread::CoreThread(CoreThreadPool* pool, CoreThreadPool::ThreadId id)
    : SafeQThread(CoreThreadPool::threadName(id).toStdString(), nullptr), id_(id), pool_(pool) {}
