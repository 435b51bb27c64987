#pragma once

// A QSignalSpy for objects of other threads. QSignalSpy records on the emitting thread, so a
// spy on an object living on a core thread raced with the test reading it. This one records
// emissions made on its own thread at once, as QSignalSpy does, and others when its thread next
// handles events (wait(), QTRY_COMPARE and the like).

#include <QMetaMethod>
#include <QSignalSpy>

class ThreadSpy : public QSignalSpy {
public:
    template <typename Func>
    ThreadSpy(const typename QtPrivate::FunctionPointer<Func>::Object* sender, Func signal)
        : QSignalSpy(sender, signal) {
        recordOnOwnThread(sender, QMetaMethod::fromSignal(signal).methodIndex());
    }

    // The "2name(types)" form of QSignalSpy.
    ThreadSpy(const QObject* sender, const char* signal) : QSignalSpy(sender, signal) {
        recordOnOwnThread(sender, sender && signal ? sender->metaObject()->indexOfSignal(
                                                         QMetaObject::normalizedSignature(signal + 1))
                                                   : -1);
    }

private:
    void recordOnOwnThread(const QObject* sender, int signalIndex) {
        if (!isValid() || signalIndex < 0) {
            return;
        }
        // QSignalSpy's recording slot is the first method after QObject's.
        const int recorder = QObject::staticMetaObject.methodCount();
        QMetaObject::disconnect(sender, signalIndex, this, recorder);
        QMetaObject::connect(sender, signalIndex, this, recorder, Qt::AutoConnection, nullptr);
    }
};
