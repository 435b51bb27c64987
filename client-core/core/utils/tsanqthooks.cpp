// ThreadSanitizer builds only: Debian's Qt is built without the sanitizer, so the order that its
// mutexes, semaphores, wait conditions, thread joins and event queues give between threads is
// invisible, and every hand-over through them would be reported as a race. This file makes them
// visible as releases and acquires:
// - Qt's out-of-line locking calls made from our code are wrapped here (the program's own
//   definition comes before the library's) and call the library's after or before saying so;
// - a signal emission releases on its sender, and every event delivery acquires on its receiver
//   and, for a queued call, on the sender, so a queued slot sees what was done before the emit;
// - posting an event or a deferred deletion releases on the receiver, and a functor handed to
//   invokeMethod or a single-shot timer is wrapped so that its run and its destruction, on
//   whatever thread, see what was done before it was handed over.
// Qt's own internal calls are not wrapped: only what our code hands over is modelled.

#include "tsanannotations.h"

#ifdef NUVARO_TSAN

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QMutex>
#include <QReadWriteLock>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>
#include <private/qobject_p.h>

#include <dlfcn.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// The library's definition of a wrapped function.
template <typename Fn>
Fn qtFunction(const char* mangledName) {
    void* address = dlsym(RTLD_NEXT, mangledName);
    if (!address) {
        std::fprintf(stderr, "ThreadSanitizer hooks: %s not found in Qt\n", mangledName);
        std::abort();
    }
    return reinterpret_cast<Fn>(address);
}

#define NUVARO_QT_REAL(type, name) static const auto real = qtFunction<type>(name)

// Another spy registered after ours (QtTest's signal dumper), called from ours.
QBasicAtomicPointer<QSignalSpyCallbackSet> sOtherSpy = Q_BASIC_ATOMIC_INITIALIZER(nullptr);

// A queued call may be delivered after its sender is gone, and the sanitizer forgets what was
// released on memory once it is freed: emissions and deliveries also meet on a lasting key
// chosen by the sender's address.
char sSenderKeys[4096];
void* senderKey(const QObject* sender) {
    return &sSenderKeys[(quintptr(sender) >> 4) % sizeof(sSenderKeys)];
}

// Released before the connections run, for queued ones, and after, for what direct ones did (a
// thread's finished() slots run last on the thread, before a join returns).
void onSignalBegin(QObject* sender, int index, void** argv) {
    nuvaro::tsan::release(sender);
    nuvaro::tsan::release(senderKey(sender));
    if (auto* other = sOtherSpy.loadAcquire(); other && other->signal_begin_callback) {
        other->signal_begin_callback(sender, index, argv);
    }
}
void onSlotBegin(QObject* receiver, int index, void** argv) {
    if (auto* other = sOtherSpy.loadAcquire(); other && other->slot_begin_callback) {
        other->slot_begin_callback(receiver, index, argv);
    }
}
void onSignalEnd(QObject* sender, int index) {
    nuvaro::tsan::release(sender);
    nuvaro::tsan::release(senderKey(sender));
    if (auto* other = sOtherSpy.loadAcquire(); other && other->signal_end_callback) {
        other->signal_end_callback(sender, index);
    }
}
void onSlotEnd(QObject* receiver, int index) {
    if (auto* other = sOtherSpy.loadAcquire(); other && other->slot_end_callback) {
        other->slot_end_callback(receiver, index);
    }
}

QSignalSpyCallbackSet sSpyCallbacks = {onSignalBegin, onSlotBegin, onSignalEnd, onSlotEnd};

// The arguments of the queued call being delivered on this thread, with their types.
struct DeliveredCall {
    void** args = nullptr;
    const int* types = nullptr;
    int count = 0;
};
thread_local DeliveredCall tDelivered;

bool onEventNotify(void** data) {
    // First the receiver: the poster wrote the event before releasing on it.
    nuvaro::tsan::acquire(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (event && event->type() == QEvent::MetaCall) {
        if (const QObject* sender = static_cast<QAbstractMetaCallEvent*>(event)->sender()) {
            nuvaro::tsan::acquire(senderKey(sender));
            nuvaro::tsan::acquire(const_cast<QObject*>(sender));
        }
        // Only a QMetaCallEvent carries copied arguments; types() starts right after them.
        if (auto* call = dynamic_cast<QMetaCallEvent*>(event)) {
            tDelivered = {call->args(), call->types(),
                          int(reinterpret_cast<void**>(call->types()) - call->args())};
        }
    }
    return false;
}

// Qt copies and frees a queued call's arguments of its own types (strings, byte arrays and their
// lists) inside the library, so the last reference dropped there is invisible, and the
// caller's copy freed after it looks unordered with what the slot read. Released on each
// reference count once the slot has run: the caller's counted release of its copy acquires it.
// Neither reads detach: the data stays shared with the caller's copy.
template <typename T>
void releaseCount(const T& value) {
    nuvaro::tsan::release(&const_cast<T&>(value).data_ptr()->ref);
}

template <typename List>
void releaseListCounts(const List& list) {
    // QList's only member is the pointer to its counted data.
    static_assert(sizeof(List) == sizeof(QListData::Data*), "QList layout");
    nuvaro::tsan::release(&(*reinterpret_cast<QListData::Data* const*>(&list))->ref);
    for (const auto& item : list) {
        releaseCount(item);
    }
}

void releaseSharedArguments(const int* types, void** args, int count) {
    // Index 0 is the return value, never used by queued calls.
    for (int i = 1; i < count; ++i) {
        if (!args[i]) {
            continue;
        }
        switch (types[i]) {
            case QMetaType::QString:
                releaseCount(*static_cast<QString*>(args[i]));
                break;
            case QMetaType::QByteArray:
                releaseCount(*static_cast<QByteArray*>(args[i]));
                break;
            case QMetaType::QStringList:
                releaseListCounts(*static_cast<QStringList*>(args[i]));
                break;
            case QMetaType::QByteArrayList:
                releaseListCounts(*static_cast<QByteArrayList*>(args[i]));
                break;
            default:
                break;
        }
    }
}

// The argument count and types of the queued call now delivered with these arguments, if any;
// a direct call has arguments of its own.
int deliveredArguments(void** args, const int** types) {
    if (!args || tDelivered.args != args) {
        return 0;
    }
    *types = tDelivered.types;
    const int count = tDelivered.count;
    tDelivered = {};
    return count;
}

// Wraps a functor handed to another thread, or the slot object of a connection: the poster
// releases on the wrapper once it is built, the call acquires before and releases after running
// the functor, and the destruction, on whichever thread drops the last reference, acquires
// first. A blocking call also releases on the waiting caller's key, so what the functor wrote is
// seen once the caller returns.
class HandOverSlot : public QtPrivate::QSlotObjectBase {
public:
    HandOverSlot(QtPrivate::QSlotObjectBase* inner, void* waiterKey)
        : QSlotObjectBase(&HandOverSlot::impl), inner_(inner), waiterKey_(waiterKey) {
        nuvaro::tsan::release(this);
    }

private:
    static void impl(int which, QSlotObjectBase* self, QObject* receiver, void** args, bool* ret) {
        nuvaro::tsan::acquire(self);
        auto* slot = static_cast<HandOverSlot*>(self);
        switch (which) {
            case Call: {
                const int* types = nullptr;
                const int count = deliveredArguments(args, &types);
                slot->inner_->call(receiver, args);
                releaseSharedArguments(types, args, count);
                if (slot->waiterKey_) {
                    nuvaro::tsan::release(slot->waiterKey_);
                }
                nuvaro::tsan::release(self);
                break;
            }
            case Compare:
                // A disconnect naming the slot compares the wrapped one.
                if (ret) {
                    *ret = slot->inner_->compare(args);
                }
                break;
            case Destroy:
                slot->inner_->destroyIfLastRef();
                delete slot;
                break;
            default:
                break;
        }
    }

    QtPrivate::QSlotObjectBase* inner_;
    void* waiterKey_;
};

}  // namespace

namespace nuvaro {
namespace tsan {
void installQtHooks() {
    static const bool installed = [] {
        qt_register_signal_spy_callbacks(&sSpyCallbacks);
        QInternal::registerCallback(QInternal::EventNotifyCallback, onEventNotify);
        return true;
    }();
    (void)installed;
}
}  // namespace tsan
}  // namespace nuvaro

namespace {
// The wrappers below take effect in every program this file is linked into, often only because
// it calls a Qt lock or QThread::wait: the releases of signal emissions they rely on (a thread's
// finished() before its join) must be installed there too.
void installWithWrappers() { nuvaro::tsan::installQtHooks(); }
Q_CONSTRUCTOR_FUNCTION(installWithWrappers)
}  // namespace

// QtTest drops every signal spy at its clean-up, before the test object and the threads it owns
// are gone, and its signal dumper registers its own: ours stays, with any other called from it.
void qt_register_signal_spy_callbacks(QSignalSpyCallbackSet* callbackSet) {
    NUVARO_QT_REAL(void (*)(QSignalSpyCallbackSet*),
                   "_Z32qt_register_signal_spy_callbacksP21QSignalSpyCallbackSet");
    sOtherSpy.storeRelease(callbackSet == &sSpyCallbacks ? nullptr : callbackSet);
    real(&sSpyCallbacks);
}

void QMutex::lock() QT_MUTEX_LOCK_NOEXCEPT {
    NUVARO_QT_REAL(void (*)(QMutex*), "_ZN6QMutex4lockEv");
    real(this);
    nuvaro::tsan::acquire(this);
}

bool QMutex::tryLock(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    NUVARO_QT_REAL(bool (*)(QMutex*, int), "_ZN6QMutex7tryLockEi");
    const bool locked = real(this, timeout);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

void QMutex::unlock() noexcept {
    NUVARO_QT_REAL(void (*)(QMutex*), "_ZN6QMutex6unlockEv");
    nuvaro::tsan::release(this);
    real(this);
}

// The contended paths of the inline QBasicMutex lock and unlock.
void QBasicMutex::lockInternal() QT_MUTEX_LOCK_NOEXCEPT {
    NUVARO_QT_REAL(void (*)(QBasicMutex*), "_ZN11QBasicMutex12lockInternalEv");
    real(this);
    nuvaro::tsan::acquire(this);
}

bool QBasicMutex::lockInternal(int timeout) QT_MUTEX_LOCK_NOEXCEPT {
    NUVARO_QT_REAL(bool (*)(QBasicMutex*, int), "_ZN11QBasicMutex12lockInternalEi");
    const bool locked = real(this, timeout);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

void QBasicMutex::unlockInternal() noexcept {
    NUVARO_QT_REAL(void (*)(QBasicMutex*), "_ZN11QBasicMutex14unlockInternalEv");
    nuvaro::tsan::release(this);
    real(this);
}

void QReadWriteLock::lockForRead() {
    NUVARO_QT_REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock11lockForReadEv");
    real(this);
    nuvaro::tsan::acquire(this);
}

bool QReadWriteLock::tryLockForRead() {
    NUVARO_QT_REAL(bool (*)(QReadWriteLock*), "_ZN14QReadWriteLock14tryLockForReadEv");
    const bool locked = real(this);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

bool QReadWriteLock::tryLockForRead(int timeout) {
    NUVARO_QT_REAL(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock14tryLockForReadEi");
    const bool locked = real(this, timeout);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

void QReadWriteLock::lockForWrite() {
    NUVARO_QT_REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock12lockForWriteEv");
    real(this);
    nuvaro::tsan::acquire(this);
}

bool QReadWriteLock::tryLockForWrite() {
    NUVARO_QT_REAL(bool (*)(QReadWriteLock*), "_ZN14QReadWriteLock15tryLockForWriteEv");
    const bool locked = real(this);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

bool QReadWriteLock::tryLockForWrite(int timeout) {
    NUVARO_QT_REAL(bool (*)(QReadWriteLock*, int), "_ZN14QReadWriteLock15tryLockForWriteEi");
    const bool locked = real(this, timeout);
    if (locked) {
        nuvaro::tsan::acquire(this);
    }
    return locked;
}

void QReadWriteLock::unlock() {
    NUVARO_QT_REAL(void (*)(QReadWriteLock*), "_ZN14QReadWriteLock6unlockEv");
    nuvaro::tsan::release(this);
    real(this);
}

void QSemaphore::acquire(int n) {
    NUVARO_QT_REAL(void (*)(QSemaphore*, int), "_ZN10QSemaphore7acquireEi");
    real(this, n);
    nuvaro::tsan::acquire(this);
}

bool QSemaphore::tryAcquire(int n) {
    NUVARO_QT_REAL(bool (*)(QSemaphore*, int), "_ZN10QSemaphore10tryAcquireEi");
    const bool acquired = real(this, n);
    if (acquired) {
        nuvaro::tsan::acquire(this);
    }
    return acquired;
}

bool QSemaphore::tryAcquire(int n, int timeout) {
    NUVARO_QT_REAL(bool (*)(QSemaphore*, int, int), "_ZN10QSemaphore10tryAcquireEii");
    const bool acquired = real(this, n, timeout);
    if (acquired) {
        nuvaro::tsan::acquire(this);
    }
    return acquired;
}

void QSemaphore::release(int n) {
    NUVARO_QT_REAL(void (*)(QSemaphore*, int), "_ZN10QSemaphore7releaseEi");
    nuvaro::tsan::release(this);
    real(this, n);
}

// A wait unlocks and relocks the mutex inside the library.
bool QWaitCondition::wait(QMutex* lockedMutex, QDeadlineTimer deadline) {
    NUVARO_QT_REAL(bool (*)(QWaitCondition*, QMutex*, QDeadlineTimer),
                   "_ZN14QWaitCondition4waitEP6QMutex14QDeadlineTimer");
    nuvaro::tsan::release(lockedMutex);
    const bool woken = real(this, lockedMutex, deadline);
    nuvaro::tsan::acquire(lockedMutex);
    nuvaro::tsan::acquire(this);
    return woken;
}

bool QWaitCondition::wait(QMutex* lockedMutex, unsigned long time) {
    NUVARO_QT_REAL(bool (*)(QWaitCondition*, QMutex*, unsigned long),
                   "_ZN14QWaitCondition4waitEP6QMutexm");
    nuvaro::tsan::release(lockedMutex);
    const bool woken = real(this, lockedMutex, time);
    nuvaro::tsan::acquire(lockedMutex);
    nuvaro::tsan::acquire(this);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock* lockedReadWriteLock, QDeadlineTimer deadline) {
    NUVARO_QT_REAL(bool (*)(QWaitCondition*, QReadWriteLock*, QDeadlineTimer),
                   "_ZN14QWaitCondition4waitEP14QReadWriteLock14QDeadlineTimer");
    nuvaro::tsan::release(lockedReadWriteLock);
    const bool woken = real(this, lockedReadWriteLock, deadline);
    nuvaro::tsan::acquire(lockedReadWriteLock);
    nuvaro::tsan::acquire(this);
    return woken;
}

bool QWaitCondition::wait(QReadWriteLock* lockedReadWriteLock, unsigned long time) {
    NUVARO_QT_REAL(bool (*)(QWaitCondition*, QReadWriteLock*, unsigned long),
                   "_ZN14QWaitCondition4waitEP14QReadWriteLockm");
    nuvaro::tsan::release(lockedReadWriteLock);
    const bool woken = real(this, lockedReadWriteLock, time);
    nuvaro::tsan::acquire(lockedReadWriteLock);
    nuvaro::tsan::acquire(this);
    return woken;
}

void QWaitCondition::wakeOne() {
    NUVARO_QT_REAL(void (*)(QWaitCondition*), "_ZN14QWaitCondition7wakeOneEv");
    nuvaro::tsan::release(this);
    real(this);
}

void QWaitCondition::wakeAll() {
    NUVARO_QT_REAL(void (*)(QWaitCondition*), "_ZN14QWaitCondition7wakeAllEv");
    nuvaro::tsan::release(this);
    real(this);
}

// A finishing thread emits finished(), which releases on the thread object.
bool QThread::wait(QDeadlineTimer deadline) {
    NUVARO_QT_REAL(bool (*)(QThread*, QDeadlineTimer), "_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = real(this, deadline);
    if (finished) {
        nuvaro::tsan::acquire(this);
    }
    return finished;
}

bool QThread::wait(unsigned long time) {
    NUVARO_QT_REAL(bool (*)(QThread*, unsigned long), "_ZN7QThread4waitEm");
    const bool finished = real(this, time);
    if (finished) {
        nuvaro::tsan::acquire(this);
    }
    return finished;
}

void QCoreApplication::postEvent(QObject* receiver, QEvent* event, int priority) {
    NUVARO_QT_REAL(void (*)(QObject*, QEvent*, int),
                   "_ZN16QCoreApplication9postEventEP7QObjectP6QEventi");
    nuvaro::tsan::release(receiver);
    real(receiver, event, priority);
}

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret) {
    NUVARO_QT_REAL(bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*),
                   "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14ConnectionTypeEPv");
    char waiterKey = 0;
    const bool blocking = type == Qt::BlockingQueuedConnection;
    nuvaro::tsan::release(object);
    const bool invoked =
        real(object, slot ? new HandOverSlot(slot, blocking ? &waiterKey : nullptr) : slot, type,
             ret);
    if (blocking) {
        nuvaro::tsan::acquire(&waiterKey);
    }
    return invoked;
}

namespace {
// A queued call by name made as a queued functor call: its arguments are copied here as Qt would,
// and once the method has run on the object's thread their counts are released, as for a queued
// slot's. Empty when Qt would refuse the call, so that Qt says why.
class QueuedCallByName {
public:
    static std::shared_ptr<QueuedCallByName> make(QObject* obj, const char* member,
                                                  const std::array<QGenericArgument, 10>& given) {
        auto call = std::shared_ptr<QueuedCallByName>(new QueuedCallByName);
        call->obj_ = obj;
        call->member_ = member;
        QByteArray signature = call->member_ + '(';
        for (const QGenericArgument& arg : given) {
            if (!arg.name()) {
                break;
            }
            const QByteArray name = QMetaObject::normalizedType(arg.name());
            const int type = QMetaType::type(name);
            if (type == QMetaType::UnknownType) {
                return {};
            }
            if (call->count_ > 0) {
                signature += ',';
            }
            signature += name;
            ++call->count_;
            call->names_[call->count_] = arg.name();
            call->types_[call->count_] = type;
            call->args_[call->count_] = QMetaType::create(type, arg.data());
        }
        signature += ')';
        if (obj->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature)) < 0) {
            return {};
        }
        return call;
    }

    ~QueuedCallByName() {
        for (int i = 1; i <= count_; ++i) {
            QMetaType::destroy(types_[i], args_[i]);
        }
    }

    template <typename Real>
    void run(Real real) {
        std::array<QGenericArgument, 10> a;
        for (int i = 1; i <= count_; ++i) {
            a[i - 1] = QGenericArgument(names_[i], args_[i]);
        }
        (void)real(obj_, member_.constData(), Qt::DirectConnection, QGenericReturnArgument(), a[0],
                   a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
        releaseSharedArguments(types_.data(), args_.data(), count_ + 1);
    }

private:
    QueuedCallByName() = default;

    QObject* obj_ = nullptr;
    QByteArray member_;
    int count_ = 0;
    // Index 0 stands for the return value, as in Qt's queued calls.
    std::array<const char*, 11> names_{};
    std::array<int, 11> types_{};
    std::array<void*, 11> args_{};
};
}  // namespace

// A call by name: a blocking one runs the named method directly on the object's thread inside a
// blocking functor call, so that its arguments and its result are handed over as a functor's
// are; a queued one runs it inside a queued functor call; any other releases on the object as
// postEvent does.
bool QMetaObject::invokeMethod(QObject* obj, const char* member, Qt::ConnectionType type,
                               QGenericReturnArgument ret, QGenericArgument val0,
                               QGenericArgument val1, QGenericArgument val2, QGenericArgument val3,
                               QGenericArgument val4, QGenericArgument val5, QGenericArgument val6,
                               QGenericArgument val7, QGenericArgument val8,
                               QGenericArgument val9) {
    using Real = bool (*)(QObject*, const char*, Qt::ConnectionType, QGenericReturnArgument,
                          QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                          QGenericArgument, QGenericArgument, QGenericArgument, QGenericArgument,
                          QGenericArgument, QGenericArgument);
    NUVARO_QT_REAL(Real,
                   "_ZN11QMetaObject12invokeMethodEP7QObjectPKcN2Qt14ConnectionTypeE22"
                   "QGenericReturnArgument16QGenericArgumentS7_S7_S7_S7_S7_S7_S7_S7_S7_");
    if (type == Qt::BlockingQueuedConnection && obj && obj->thread() != QThread::currentThread()) {
        // As Qt's own blocking call, true once the call was handed over.
        bool invoked = true;
        invokeMethod(
            obj,
            [&] {
                invoked = real(obj, member, Qt::DirectConnection, ret, val0, val1, val2, val3,
                               val4, val5, val6, val7, val8, val9);
            },
            Qt::BlockingQueuedConnection);
        return invoked;
    }
    const bool queued = type == Qt::QueuedConnection ||
                        (type == Qt::AutoConnection && obj && obj->thread() != QThread::currentThread());
    if (queued && !ret.data()) {
        if (auto call = QueuedCallByName::make(obj, member,
                                               {val0, val1, val2, val3, val4, val5, val6, val7,
                                                val8, val9})) {
            return invokeMethod(
                obj, [call] { call->run(real); }, Qt::QueuedConnection);
        }
    }
    nuvaro::tsan::release(obj);
    return real(obj, member, type, ret, val0, val1, val2, val3, val4, val5, val6, val7, val8, val9);
}

// A connection's slot object is counted by Qt with its own atomics: a queued call still holding
// it and the disconnect or destruction that frees it would look unordered. Wrapped like a
// handed-over functor, its calls release and its destruction acquires.
QMetaObject::Connection QObject::connectImpl(const QObject* sender, void** signal,
                                             const QObject* receiver, void** slotPtr,
                                             QtPrivate::QSlotObjectBase* slot,
                                             Qt::ConnectionType type, const int* types,
                                             const QMetaObject* senderMetaObject) {
    using Real = QMetaObject::Connection (*)(const QObject*, void**, const QObject*, void**,
                                             QtPrivate::QSlotObjectBase*, Qt::ConnectionType,
                                             const int*, const QMetaObject*);
    NUVARO_QT_REAL(Real,
                   "_ZN7QObject11connectImplEPKS_PPvS1_S3_PN9QtPrivate15QSlotObjectBaseEN2Qt14"
                   "ConnectionTypeEPKiPK11QMetaObject");
    return real(sender, signal, receiver, slotPtr, slot ? new HandOverSlot(slot, nullptr) : slot,
                type, types, senderMetaObject);
}

void QTimer::singleShotImpl(int msec, Qt::TimerType timerType, const QObject* receiver,
                            QtPrivate::QSlotObjectBase* slotObj) {
    NUVARO_QT_REAL(void (*)(int, Qt::TimerType, const QObject*, QtPrivate::QSlotObjectBase*),
                   "_ZN6QTimer14singleShotImplEiN2Qt9TimerTypeEPK7QObjectPN9QtPrivate15QSlotObjectBaseE");
    nuvaro::tsan::release(const_cast<QObject*>(receiver));
    real(msec, timerType, receiver, slotObj ? new HandOverSlot(slotObj, nullptr) : slotObj);
}

void QObject::deleteLater() {
    NUVARO_QT_REAL(void (*)(QObject*), "_ZN7QObject11deleteLaterEv");
    nuvaro::tsan::release(this);
    real(this);
}

#endif  // NUVARO_TSAN
