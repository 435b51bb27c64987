/*
 * Checks the cancellation token that DisposerImpl hands out: repeated requests give one shared
 * token, and dispose() sets a flag that its holders can still read once the disposer is gone. The
 * first three tests stay on one thread. The last sends its check to a pool thread and uses a
 * semaphore to make the cancel come before the check.
 */
#include "core/utils/cancellationtoken.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/disposer.h"
#include "core/utils/postcall.h"

#include <QtTest>

#include <atomic>

class TestCancellationToken : public QObject {
    Q_OBJECT
private slots:
    void tokenIsCreatedOnce();
    void disposeBeforeTokenCancelsNothing();
    void disposeCancelsEveryHolder();
    void workDropsCancelledResult();
};

void TestCancellationToken::tokenIsCreatedOnce() {
    DisposerImpl disposer;
    const auto first = disposer.cancelToken();
    QVERIFY(first);
    QCOMPARE(disposer.cancelToken(), first);
    QVERIFY(!first->isCancelled());
}

void TestCancellationToken::disposeBeforeTokenCancelsNothing() {
    DisposerImpl disposer;
    // With no token handed out yet, this dispose has nothing to cancel and leaves no mark on a
    // token asked for later.
    disposer.dispose();
    QVERIFY(!disposer.cancelToken()->isCancelled());
}

void TestCancellationToken::disposeCancelsEveryHolder() {
    std::shared_ptr<CoreApi::CancellationToken> work;
    std::shared_ptr<CoreApi::CancellationToken> listener;
    {
        std::shared_ptr<CoreApi::Disposer> disposer = std::make_shared<DisposerImpl>();
        work = static_cast<DisposerImpl&>(*disposer).cancelToken();
        listener = work;
        disposer->dispose();
        // A second dispose must be harmless. The scope then drops the disposer, so the flags are
        // read through the holders' own references.
        disposer->dispose();
    }
    QVERIFY(work->isCancelled());
    QVERIFY(listener->isCancelled());
}

void TestCancellationToken::workDropsCancelledResult() {
    // The requester cancels while the work waits on another thread; the work's check sees it.
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::UserThread1);
    auto disposer = std::make_shared<DisposerImpl>();
    const auto token = disposer->cancelToken();
    QSemaphore cancelled;
    std::atomic<int> delivered{0};
    std::atomic<bool> finished{false};
    // The token is captured by value, so the work keeps its own reference after disposer.reset().
    postCallInThread(thread.get(), [&, token] {
        cancelled.acquire();
        if (!token->isCancelled()) {
            ++delivered;
        }
        finished = true;
    });
    disposer->dispose();
    disposer.reset();
    cancelled.release();
    QTRY_VERIFY(finished.load());
    QCOMPARE(delivered.load(), 0);
}

QTEST_GUILESS_MAIN(TestCancellationToken)
#include "tst_cancellationtoken.moc"
