/*
 * Lets a test drive the shared call code and watch it from outside. The context's overrides write
 * what happens to them into a probe that the test made and shares with it, so the record can still
 * be read once the context is gone. The probe's readers and writers take one mutex and hand out
 * copies, which allows the test to poll while the call thread is writing. The API keeps its
 * accepted calls behind a lock of its own.
 */
#pragma once

// A call context and a call API with nothing of their own beyond the shared bases, and a probe
// that records what the context did from any thread and outlives it.

#include <QDataStream>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <memory>

#include "core/api/calls/callapibase.h"
#include "core/api/calls/callcontextbase.h"
#include "core/components/corestategeneratedinterface.h"

namespace calltest {

class ContextProbe {
public:
    // Times count from construction until restartClock() moves their zero.
    ContextProbe() { clock_.start(); }

    void addFrame(const QByteArray& frame) {
        QMutexLocker locker(&lock_);
        frames_ << frame;
    }
    QList<QByteArray> frames() {
        QMutexLocker locker(&lock_);
        return frames_;
    }
    // The count grows with each call, while thread and time describe the latest one.
    void deinitialized() {
        QMutexLocker locker(&lock_);
        ++deinitializations_;
        deinitializedOn_ = QThread::currentThread();
        deinitializedAtMs_ = clock_.elapsed();
    }
    int deinitializations() {
        QMutexLocker locker(&lock_);
        return deinitializations_;
    }
    QThread* deinitializedOn() {
        QMutexLocker locker(&lock_);
        return deinitializedOn_;
    }
    qint64 deinitializedAtMs() {
        QMutexLocker locker(&lock_);
        return deinitializedAtMs_;
    }
    // Affects later times only; one already stored stays as it is. Restarted at 500 ms, a
    // deinitialization at 1500 ms is recorded as about 1000.
    void restartClock() {
        QMutexLocker locker(&lock_);
        clock_.restart();
    }
    void destroyed() {
        QMutexLocker locker(&lock_);
        destroyed_ = true;
        destroyedOn_ = QThread::currentThread();
    }
    bool isDestroyed() {
        QMutexLocker locker(&lock_);
        return destroyed_;
    }
    QThread* destroyedOn() {
        QMutexLocker locker(&lock_);
        return destroyedOn_;
    }
    void addState(const CoreApi::CoreStateGeneratedInterface& state) {
        QMutexLocker locker(&lock_);
        // Reads the two flags now instead of keeping the state object, so a later change to it
        // can't alter the record. The order is online, then ringing.
        onlineAndRinging_ << QPair<bool, bool>(state.isOnlineState(), state.isRingingState());
    }
    QList<QPair<bool, bool>> states() {
        QMutexLocker locker(&lock_);
        return onlineAndRinging_;
    }

private:
    QMutex lock_;
    QElapsedTimer clock_;
    QList<QByteArray> frames_;
    int deinitializations_ = 0;
    QThread* deinitializedOn_ = nullptr;
    // -1 until the first deinitialization, which sets it apart from one at 0 ms.
    qint64 deinitializedAtMs_ = -1;
    bool destroyed_ = false;
    QThread* destroyedOn_ = nullptr;
    QList<QPair<bool, bool>> onlineAndRinging_;
};

class TestContext : public CallContextBase {
public:
    // The end point's bytes need their explicit length of 3: they begin with a zero, at which a
    // plain C string would end.
    TestContext(const std::shared_ptr<ContextProbe>& probe, CallContextType type,
                const std::shared_ptr<CallApiInterface>& api = nullptr,
                const std::shared_ptr<CoreThread>& thread = nullptr)
        : CallContextBase(CallEndPoint(QByteArray("\x00\x10\xab", 3)), api, thread, type),
          probe_(probe) {}
    // Runs before the base destructor, so isDestroyed() turning true means that destruction has
    // begun, not that the base part is finished.
    ~TestContext() override { probe_->destroyed(); }

    void sendToSignalSocket(QByteArray& frame, QDataStream&) override { probe_->addFrame(frame); }
    std::shared_ptr<AudioInputProcessorInterface> audioProc() override { return nullptr; }
    std::shared_ptr<AudioPlayerInterface> audioPlayer() override { return nullptr; }
    bool definitionArrived() override { return false; }
    void deInitialize() override {
        // Recorded before the base does its work, so a poll from another thread may see the count
        // rise while that work is still going on.
        probe_->deinitialized();
        CallContextBase::deInitialize();
    }
    void onStateChanged(std::shared_ptr<CoreApi::CoreStateGeneratedInterface> newState) override {
        probe_->addState(*newState);
    }

    using CallContextBase::setCallState;
    using CallContextBase::setCallState2;
    using CallContextBase::whenEstablished;

    // Puts the context in the given states without a signal.
    void preset(CoreApi::CallState state, CoreApi::CallState2 state2) {
        setCallState(state, CoreApi::CalledPartyReturnCode::NoError, true);
        setCallState2(state2, CoreApi::CallError::NoError, true);
    }

private:
    std::shared_ptr<ContextProbe> probe_;
};

class TestApi : public CallApiBase {
public:
    TestApi(const std::shared_ptr<CoreThread>& thread,
            const std::shared_ptr<CoreThread>& callContextThread,
            const std::shared_ptr<CoreApi::StateDispatcherInterface>& dispatcher)
        : CallApiBase(thread, callContextThread, nullptr, dispatcher) {}

    void startNewVoiceCall(CallEndPoint) override {}
    void accept(CallContextPtr call) override {
        QMutexLocker locker(&lock_);
        // The list shares ownership, so an accepted context lives at least as long as its entry
        // here.
        accepted_ << call;
    }
    QString getVoiceCallInternalInfo() override { return QStringLiteral("test"); }

    QList<CallContextPtr> accepted() {
        QMutexLocker locker(&lock_);
        return accepted_;
    }

private:
    QMutex lock_;
    QList<CallContextPtr> accepted_;
};

// The Bye frame a dying context hands to its signal channel: type 0x4011, length 0.
inline QByteArray byeFrame() {
    // The explicit length keeps the two zero bytes at the end, which a C string would lose.
    return QByteArray("\x40\x11\x00\x00", 4);
}

}  // namespace calltest
