#pragma once

#include "safeqthread.h"

#include <QHash>
#include <QMutex>
#include <QObject>

#include <memory>

class CoreThread;

// The core's fixed set of named threads, one per role, each started on first use.
class CoreThreadPool : public QObject {
    Q_OBJECT
public:
    enum ThreadId {
        NonCoreThread = 0,
        CoreExecutionThread = 1,
        NetworkThread = 2,
        ServerConnectionThread = 3,
        DirectConnectionThread = 4,
        UIInterchangeThread = 5,
        CryptoServiceThread = 6,
        MessageServiceClientThread = 7,
        UserThread1 = 0x101,
        UserThread2,
        UserThread3,
        UserThread4,
        UserThread5,
        UserThread6,
        UserThread7,
        UserThread8,
        UserThread9,
    };
    Q_ENUM(ThreadId)

    CoreThreadPool();
    ~CoreThreadPool() override;

    // The running thread of the role, started now if needed; empty if it could not start.
    std::shared_ptr<CoreThread> thread(ThreadId id);
    static ThreadId getCoreThreadId(QThread* thread);
    static QString threadName(ThreadId id);
    void dismissThreads();
    // Ends every thread but the caller's and waits for them; they stay in the pool, finished,
    // so that what lives on them is destroyed with no event of theirs still running.
    void stopThreads();

    int startTimeoutMs() const { return startTimeoutMs_; }

private:
    QMutex lock_;
    QHash<ThreadId, std::shared_ptr<CoreThread>> threads_;
    const int startTimeoutMs_ = 3000;
};

class CoreThread : public SafeQThread {
    Q_OBJECT
public:
    CoreThread(CoreThreadPool* pool, CoreThreadPool::ThreadId id);

    CoreThreadPool::ThreadId id() const { return id_; }
    CoreThreadPool* pool() const { return pool_; }

private:
    CoreThreadPool::ThreadId id_;
    CoreThreadPool* pool_;
};
