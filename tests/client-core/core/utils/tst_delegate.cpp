/*
 * Exercises how Delegate calls reach their function: inside the call, later through the event loop
 * of the receiver's thread, or not at all once the receiver or the function is gone. Small QObject
 * classes play the parties: a model emitting results, a controller that links its proxy to that
 * signal on the first request and then arms it, and a service reached by queued invocation. Tests
 * needing another thread borrow one from the pool that initTestCase creates. Handlers write to
 * locals captured by reference, so posted calls have to finish before those locals go out of
 * scope.
 */
#include "core/utils/corethreadpool.h"
#include "core/utils/delegate.h"
#include "core/utils/delegateproxy.h"
#include "core/utils/lazycallholder.h"
#include "core/utils/postcall.h"
#include "core/utils/qnochildeventsobject.h"

#include <QtTest>

#include <atomic>

using IntDelegate = Delegate<int>;
// Queued calls copy their arguments through the meta-type system, which needs this declaration.
// The alias also matters: Q_ARG turns the type's spelling into text, and that text has to match
// the slot signature.
Q_DECLARE_METATYPE(IntDelegate)

namespace {

// Records the thread along with the arguments. It needs no Q_OBJECT because onResult is bound by
// member pointer and not by name.
class Receiver : public QObject {
public:
    void onResult(int value, const QString& text) {
        values << value;
        texts << text;
        threads << QThread::currentThread();
    }
    QList<int> values;
    QStringList texts;
    QList<QThread*> threads;
};

class Model : public QObject {
    Q_OBJECT
signals:
    void resultReady(int value);
};

// The shape of a controller whose request result comes back as a model signal.
class Controller : public QObject, public LazyCallHolder {
public:
    explicit Controller(Model* model) : model_(model), proxy_(this) {}

    void request(const Delegate<int>& delegate) {
        // The connection sits behind key 599 so that later requests do not connect again; a second
        // connection would invoke the proxy twice for one emission.
        lazyCall(599, [this] {
            connect(model_, &Model::resultReady, &proxy_, &DelegateProxy<int>::callOnce);
        });
        // Overwrites whatever delegate is still waiting, so the newest request wins and the
        // earlier one gets no result.
        proxy_.delegate = delegate;
    }

private:
    Model* model_;
    // As a QObject member it dies with the controller, and Qt then drops its connection to the
    // model.
    DelegateProxy<int> proxy_;
};

// Serves a request that arrives as a queued invocation by name.
class Service : public QObject {
    Q_OBJECT
public slots:
    // The parameter type has to be written as IntDelegate, since the invocation by name compares
    // signatures as text. The delegate comes by value, so callOnce empties this copy and not the
    // caller's.
    void compute(int input, IntDelegate delegate) { delegate.callOnce(input * 2); }
};

class ChildEventCounter : public QObject {
public:
    int added = 0;
    int removed = 0;

protected:
    void childEvent(QChildEvent* event) override {
        if (event->type() == QEvent::ChildAdded) {
            ++added;
        } else if (event->type() == QEvent::ChildRemoved) {
            ++removed;
        }
    }
};

}  // namespace

class TestDelegate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void inertDelegatesNeverDeliver();
    void objectMethodRunsLaterOnReceiverThread();
    void memberFunctionDelegate();
    void freeFunctionRunsBeforeReturn();
    void directRunsOnCallingThread();
    void deadReceiverNeverRuns();
    void callImplRepeatsAndCallOnceDoesNot();
    void callOnceOnCopyLeavesOthersArmed();
    void referenceArgumentsAreCopied();
    void callOnceKeepsFunctionArmedDuringDelivery();
    void travelsThroughQueuedInvocationByName();
    void proxyDeliversPendingDelegateOnce();
    void proxyNewerRequestReplacesPending();
    void proxyResultFromAnotherThread();
    void proxyDestroyedDropsPending();
    void lazyCallRunsOncePerKey();
    void noChildEventsForParent();

private:
    CoreThreadPool* pool_ = nullptr;
};

void TestDelegate::initTestCase() {
    pool_ = new CoreThreadPool;
}

void TestDelegate::cleanupTestCase() {
    delete pool_;
    pool_ = nullptr;
}

void TestDelegate::inertDelegatesNeverDeliver() {
    QObject receiver;
    int calls = 0;
    const auto fn = [&calls](int) { ++calls; };

    Delegate<int> inert;
    QVERIFY(!inert.function);
    QCOMPARE(inert.mode, DeliveryMode::None);
    inert.callImpl(1);
    inert.callOnce(1);

    // A null receiver still gives mode ObjectMethod, so the refusal has to come from the receiver
    // check, both for the posted call and for the direct one.
    Delegate<int> nullReceiver(nullptr, fn);
    QCOMPARE(nullReceiver.mode, DeliveryMode::ObjectMethod);
    nullReceiver.callImpl(1);
    nullReceiver.direct = true;
    nullReceiver.callImpl(1);

    Delegate<int> modeNone(&receiver, fn);
    modeNone.mode = DeliveryMode::None;
    modeNone.callImpl(1);

    // Gives a wrongly posted call the chance to run before the counter is checked.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
}

void TestDelegate::objectMethodRunsLaterOnReceiverThread() {
    QObject here;
    QList<int> got;
    Delegate<int> local(&here, [&got](int v) { got << v; });
    local.callImpl(7);
    QVERIFY(got.isEmpty());  // never inside the call, even on the receiver's own thread
    QTRY_COMPARE(got, QList<int>({7}));

    auto thread = pool_->thread(CoreThreadPool::UserThread1);
    QObject remote;
    remote.moveToThread(thread.get());
    // Atomic because the pool thread writes it while this thread polls it.
    std::atomic<QThread*> ranOn{nullptr};
    Delegate<> delegate(&remote, [&ranOn] { ranOn = QThread::currentThread(); });
    delegate.callImpl();
    QTRY_COMPARE(ranOn.load(), static_cast<QThread*>(thread.get()));
    // The poll above can succeed while the lambda is still returning on the other thread. An empty
    // synchronous call there keeps remote and ranOn alive until that delivery is over.
    postSyncCall(&remote, [] {});
}

void TestDelegate::memberFunctionDelegate() {
    Receiver receiver;
    Delegate<int, const QString&> delegate(&receiver, &Receiver::onResult);
    QCOMPARE(delegate.mode, DeliveryMode::ObjectMethod);
    QString text = QStringLiteral("page");
    delegate.callOnce(3, text);
    QVERIFY(receiver.values.isEmpty());
    QTRY_COMPARE(receiver.values, QList<int>({3}));
    QCOMPARE(receiver.texts, QStringList({QStringLiteral("page")}));
    QCOMPARE(receiver.threads.first(), QThread::currentThread());
}

void TestDelegate::freeFunctionRunsBeforeReturn() {
    QThread* ranOn = nullptr;
    // Without a receiver the function runs inside callImpl even though direct is false, which is
    // why ranOn is compared with no turn of the event loop.
    Delegate<int> delegate([&ranOn](int) { ranOn = QThread::currentThread(); });
    QCOMPARE(delegate.mode, DeliveryMode::FreeFunction);
    QVERIFY(!delegate.direct);
    delegate.callImpl(1);
    QCOMPARE(ranOn, QThread::currentThread());

    bool ran = false;
    Delegate<> direct(DirectDelivery, [&ran] { ran = true; });
    QVERIFY(direct.direct);
    direct.callOnce();
    QVERIFY(ran);
}

// The direct flag outranks thread affinity: remote lives on a pool thread, yet the lambda runs
// here before callImpl returns. That is why a plain pointer is enough for ranOn.
void TestDelegate::directRunsOnCallingThread() {
    auto thread = pool_->thread(CoreThreadPool::UserThread2);
    QObject remote;
    remote.moveToThread(thread.get());
    QThread* ranOn = nullptr;
    Delegate<> delegate(&remote, [&ranOn] { ranOn = QThread::currentThread(); });
    delegate.direct = true;
    delegate.callImpl();
    QCOMPARE(ranOn, QThread::currentThread());
}

// Covers three moments: a call already queued when the receiver dies, a queued call made
// afterwards and a direct call made afterwards. The final isNull check shows that the delegate
// notices the deletion instead of keeping a dangling pointer.
void TestDelegate::deadReceiverNeverRuns() {
    int calls = 0;
    auto receiver = new QObject;
    Delegate<int> before(receiver, [&calls](int) { ++calls; });
    Delegate<int> after = before;
    Delegate<int> direct = before;
    direct.direct = true;

    after.callImpl(1);  // posted while the receiver lives
    delete receiver;
    before.callImpl(1);
    direct.callImpl(1);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);
    QVERIFY(before.receiver.isNull());
}

void TestDelegate::callImplRepeatsAndCallOnceDoesNot() {
    QObject here;
    QList<int> got;
    Delegate<int> delegate(&here, [&got](int v) { got << v; });
    delegate.callImpl(1);
    delegate.callImpl(2);
    QTRY_COMPARE(got, QList<int>({1, 2}));

    got.clear();
    // The function is emptied at once although the delivery is still pending, so the calls with 4
    // and 5 have nothing to run.
    delegate.callOnce(3);
    QVERIFY(!delegate.function);
    delegate.callOnce(4);
    delegate.callImpl(5);
    // The call posted before the delegate was emptied still arrives.
    QTRY_COMPARE(got, QList<int>({3}));
    // QTRY_COMPARE stops at the first match; this extra turn lets a stray 4 or 5 arrive before the
    // list is compared again.
    QCoreApplication::processEvents();
    QCOMPARE(got, QList<int>({3}));
}

void TestDelegate::callOnceOnCopyLeavesOthersArmed() {
    int calls = 0;
    Delegate<> first([&calls] { ++calls; });
    // Copied while first is still armed. The total of 2 is one delivery from first, none from its
    // second callOnce, and one from second.
    Delegate<> second = first;
    first.callOnce();
    first.callOnce();
    QVERIFY(second.function);
    second.callOnce();
    QCOMPARE(calls, 2);
}

void TestDelegate::referenceArgumentsAreCopied() {
    QObject here;
    QList<qlonglong> got;
    Delegate<const QList<qlonglong>&> delegate(&here,
                                               [&got](const QList<qlonglong>& ids) { got = ids; });
    QList<qlonglong> ids{1, 2, 3};
    delegate.callOnce(ids);
    // Changed before the event loop has run: a posted call that held only a reference would
    // deliver 99, 2, 3, 4.
    ids[0] = 99;
    ids << 4;
    QTRY_COMPARE(got, QList<qlonglong>({1, 2, 3}));
}

void TestDelegate::callOnceKeepsFunctionArmedDuringDelivery() {
    // A result handler that at once issues the next request of the same kind re-arms the
    // delegate it is being delivered through.
    Delegate<int> delegate;
    QList<int> got;
    // The handler replaces delegate.function while callOnce(1) is still on the stack, so clearing
    // the function after the handler returned would wipe the replacement. callOnce(2) then reaches
    // the new function, which stores -2.
    delegate = Delegate<int>(DirectDelivery, [&](int v) {
        got << v;
        delegate.function = [&got](int next) { got << -next; };
    });
    delegate.callOnce(1);
    QVERIFY(delegate.function);
    delegate.callOnce(2);
    QCOMPARE(got, QList<int>({1, -2}));
}

void TestDelegate::travelsThroughQueuedInvocationByName() {
    // A queued invocation looks the argument type up by this exact name in order to copy it.
    qRegisterMetaType<IntDelegate>("IntDelegate");
    auto thread = pool_->thread(CoreThreadPool::UserThread3);
    Service service;
    service.moveToThread(thread.get());
    QObject here;
    QList<int> got;
    QList<QThread*> threads;
    const IntDelegate delegate(&here, [&](int v) {
        got << v;
        threads << QThread::currentThread();
    });
    QVERIFY(QMetaObject::invokeMethod(&service, "compute", Qt::QueuedConnection, Q_ARG(int, 21),
                                      Q_ARG(IntDelegate, delegate)));
    // The service doubles 21 on the pool thread, and the result is posted back to the thread of
    // here.
    QTRY_COMPARE(got, QList<int>({42}));
    QCOMPARE(threads.first(), QThread::currentThread());
    QVERIFY(delegate.function);  // the caller's copy is untouched
    postSyncCall(&service, [] {});
}

void TestDelegate::proxyDeliversPendingDelegateOnce() {
    Model model;
    Controller controller(&model);
    QList<int> got;
    // The proxy is not even connected at this point, because the first request makes the
    // connection.
    emit model.resultReady(0);  // nothing pending: nothing to deliver

    // In each round the first emission uses up the delegate and the one with 100 + i finds none.
    // Everything lives on one thread, so the slots run inside emit and the list can be compared
    // without waiting.
    for (int i = 0; i < 3; ++i) {
        controller.request(Delegate<int>([&got](int v) { got << v; }));
        emit model.resultReady(10 + i);
        emit model.resultReady(100 + i);
    }
    // Connected once, so each emission delivers at most once; the later one finds it idle.
    QCOMPARE(got, QList<int>({10, 11, 12}));
}

void TestDelegate::proxyNewerRequestReplacesPending() {
    Model model;
    Controller controller(&model);
    QList<int> first;
    QList<int> second;
    controller.request(Delegate<int>([&first](int v) { first << v; }));
    controller.request(Delegate<int>([&second](int v) { second << v; }));
    emit model.resultReady(1);
    emit model.resultReady(2);
    QVERIFY(first.isEmpty());
    QCOMPARE(second, QList<int>({1}));
}

void TestDelegate::proxyResultFromAnotherThread() {
    auto thread = pool_->thread(CoreThreadPool::UserThread4);
    Model model;
    model.moveToThread(thread.get());
    Controller controller(&model);
    QObject requester;
    QList<int> got;
    QList<QThread*> threads;
    controller.request(Delegate<int>(&requester, [&](int v) {
        got << v;
        threads << QThread::currentThread();
    }));
    // Emitted on the model's own thread, while the proxy lives on the test thread, so the result
    // has to cross threads before it reaches requester.
    postCall(&model, [&model] { emit model.resultReady(5); });
    QTRY_COMPARE(got, QList<int>({5}));
    QCOMPARE(threads.first(), QThread::currentThread());
    // An object can only be pushed to another thread from the one it lives in. Moving the model
    // back lets its destructor run on the thread that owns it.
    postSyncCall(&model, [&model] { model.moveToThread(QCoreApplication::instance()->thread()); });
}

void TestDelegate::proxyDestroyedDropsPending() {
    Model model;
    int calls = 0;
    {
        Controller controller(&model);
        // Leaves a delegate pending when the block ends and the controller is destroyed; the later
        // emission must not reach it.
        controller.request(Delegate<int>([&calls](int) { ++calls; }));
    }
    emit model.resultReady(1);
    QCOMPARE(calls, 0);
}

void TestDelegate::lazyCallRunsOncePerKey() {
    LazyCallHolder holder;
    int signIn = 0;
    int password = 0;
    for (int i = 0; i < 3; ++i) {
        // The key decides, not the callable: each round passes a new lambda, but 599 and 189 each
        // run theirs in the first round only.
        holder.lazyCall(599, [&signIn] { ++signIn; });
        holder.lazyCall(189, [&password] { ++password; });
    }
    QCOMPARE(signIn, 1);
    QCOMPARE(password, 1);
}

void TestDelegate::noChildEventsForParent() {
    ChildEventCounter parent;
    {
        QObject plain(&parent);
        QNoChildEventsObject quiet(&parent);
        QCOMPARE(quiet.parent(), &parent);
        QCOMPARE(parent.children().size(), 2);
    }
    // Two children were attached and detached, but only plain raised events. The block destroys
    // both before parent, so the removals are counted while parent is still alive.
    QCOMPARE(parent.added, 1);
    QCOMPARE(parent.removed, 1);
    QVERIFY(parent.children().isEmpty());
}

// Posted deliveries need a QCoreApplication event loop but no GUI.
QTEST_GUILESS_MAIN(TestDelegate)
#include "tst_delegate.moc"
