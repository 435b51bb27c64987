#include <QtTest>

#include "calltestsupport.h"
#include "core/components/statedispatcher.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "core/utils/shareddeletelater.h"

using namespace CoreApi;
using calltest::ContextProbe;
using calltest::TestApi;
using calltest::TestContext;

class TestCallApiBase : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void announcedContextsFollowTheStateWordOnce();
    void rejectAndHangupEndTheContextOnItsThread();
    void callTypesTravelQueued();
    void contextOutlivingTheApiIsCutLoose();

private:
    std::shared_ptr<TestContext> newContext(const std::shared_ptr<ContextProbe>& probe);
    void announce(const std::shared_ptr<TestContext>& context);
    // Runs every call queued to the contexts' thread so far.
    void flushContextThread();

    CoreThreadPool* pool_ = nullptr;
    std::shared_ptr<CoreThread> apiThread_;
    std::shared_ptr<CoreThread> contextThread_;
    std::shared_ptr<StateDispatcher> dispatcher_;
    std::shared_ptr<TestApi> api_;
};

void TestCallApiBase::initTestCase() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.calls.*=false\nc.state.*=false"));
    pool_ = new CoreThreadPool;
    apiThread_ = pool_->thread(CoreThreadPool::CoreExecutionThread);
    contextThread_ = pool_->thread(CoreThreadPool::DirectConnectionThread);
    QVERIFY(apiThread_ && contextThread_);
}

void TestCallApiBase::init() {
    dispatcher_ = std::make_shared<StateDispatcher>(pool_->thread(CoreThreadPool::UserThread1));
    api_ = make_shared_delete_later<TestApi>(apiThread_, contextThread_, dispatcher_);
    QCOMPARE(api_->thread(), static_cast<QThread*>(apiThread_.get()));
    QVERIFY(api_->initialize());
}

void TestCallApiBase::cleanup() {
    if (api_) api_->deinitialize();
    api_.reset();
    // The api goes on its thread and drops its contexts, which then go on theirs; the
    // dispatcher still connected to them must outlive both, as the core's does.
    postSyncCallInThread(apiThread_.get(), []() {});
    flushContextThread();
    dispatcher_.reset();
}

void TestCallApiBase::cleanupTestCase() {
    apiThread_.reset();
    contextThread_.reset();
    delete pool_;
    pool_ = nullptr;
}

std::shared_ptr<TestContext> TestCallApiBase::newContext(
    const std::shared_ptr<ContextProbe>& probe) {
    return make_shared_delete_later<TestContext>(probe, CallContextType::Caller, api_,
                                                 contextThread_);
}

void TestCallApiBase::announce(const std::shared_ptr<TestContext>& context) {
    postSyncCall(api_.get(),
                 [this, context]() { emit api_->callbackNewCallContextCreated(context); });
}

void TestCallApiBase::flushContextThread() {
    postSyncCallInThread(contextThread_.get(), []() {});
}

void TestCallApiBase::announcedContextsFollowTheStateWordOnce() {
    auto first = std::make_shared<ContextProbe>();
    auto second = std::make_shared<ContextProbe>();
    auto unannounced = std::make_shared<ContextProbe>();
    auto whileDown = std::make_shared<ContextProbe>();
    auto afterRestart = std::make_shared<ContextProbe>();
    auto firstContext = newContext(first);
    auto secondContext = newContext(second);
    auto unannouncedContext = newContext(unannounced);
    auto whileDownContext = newContext(whileDown);
    auto afterRestartContext = newContext(afterRestart);

    announce(firstContext);
    announce(secondContext);
    QVERIFY(dispatcher_->setOnlineState(true));
    QVERIFY(dispatcher_->setRingingState(true));
    QVERIFY(dispatcher_->setRingingState(false));
    const QList<QPair<bool, bool>> expected{{true, false}, {true, true}, {true, false}};
    QTRY_COMPARE(first->states().size(), 3);
    flushContextThread();
    QCOMPARE(first->states(), expected);
    QCOMPARE(second->states(), expected);
    QVERIFY(unannounced->states().isEmpty());

    // Announced while the API is down: not connected. Announced after it is up again: once,
    // and the earlier contexts still once.
    api_->deinitialize();
    announce(whileDownContext);
    QVERIFY(api_->initialize());
    announce(afterRestartContext);
    QVERIFY(dispatcher_->setOnlineState(false));
    QTRY_COMPARE(afterRestart->states().size(), 1);
    flushContextThread();
    QCOMPARE(afterRestart->states(), (QList<QPair<bool, bool>>{{false, false}}));
    QCOMPARE(first->states().size(), 4);
    QCOMPARE(second->states().size(), 4);
    QVERIFY(whileDown->states().isEmpty());
}

void TestCallApiBase::rejectAndHangupEndTheContextOnItsThread() {
    struct Death {
        QMutex lock;
        QThread* thread = nullptr;
        int code = -1;
    };
    auto watch = [](const std::shared_ptr<TestContext>& context) {
        auto death = std::make_shared<Death>();
        connect(
            context.get(), &CallContextInterface::callbackDied, context.get(),
            [death](CallContextPtr, CalledPartyReturnCode code) {
                QMutexLocker locker(&death->lock);
                death->thread = QThread::currentThread();
                death->code = int(code);
            },
            Qt::DirectConnection);
        return death;
    };
    auto codeOf = [](const std::shared_ptr<Death>& death) {
        QMutexLocker locker(&death->lock);
        return death->code;
    };

    auto probe = std::make_shared<ContextProbe>();
    auto rejected = newContext(probe);
    auto hungUp = newContext(probe);
    auto rejectedDeath = watch(rejected);
    auto hungUpDeath = watch(hungUp);

    // Both asked on the API's thread, as the call model does.
    postSyncCall(api_.get(), [this, rejected, hungUp]() {
        api_->reject(rejected, CalledPartyReturnCode::Busy);
        api_->hangup(hungUp);
    });
    QTRY_COMPARE(codeOf(rejectedDeath), int(CalledPartyReturnCode::Busy));
    QTRY_COMPARE(codeOf(hungUpDeath), int(CalledPartyReturnCode::NoError));
    QCOMPARE(rejectedDeath->thread, static_cast<QThread*>(contextThread_.get()));
    QCOMPARE(hungUpDeath->thread, static_cast<QThread*>(contextThread_.get()));
    QVERIFY(!rejected->alive());
    QVERIFY(!hungUp->alive());
}

void TestCallApiBase::callTypesTravelQueued() {
    for (const char* name :
         {"CallId", "ChatId", "CallEndPoint", "utility::optional<QDateTime>", "CallContextPtr"}) {
        QVERIFY2(QMetaType::type(name) != QMetaType::UnknownType, name);
    }

    QObject receiver;
    QList<QVariantList> incoming;
    QList<CallContextPtr> created;
    connect(api_.get(), &CallApiInterface::callbackIncomingCall, &receiver,
            [&](CallEndPoint endPoint, CallId callId, utility::optional<QDateTime> startDate) {
                incoming << QVariantList{endPoint.toString(), callId,
                                         startDate ? *startDate : QDateTime()};
            });
    connect(api_.get(), &CallApiInterface::callbackNewCallContextCreated, &receiver,
            [&](CallContextPtr call) { created << call; });

    auto context = newContext(std::make_shared<ContextProbe>());
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    postCall(api_.get(), [this, context, when]() {
        emit api_->callbackNewCallContextCreated(context);
        emit api_->callbackIncomingCall(CallEndPoint(QByteArray("\x0a\xff", 2)),
                                        CallId(0xfedcba9876543210ull),
                                        utility::optional<QDateTime>(when));
        emit api_->callbackIncomingCall(CallEndPoint(qint64(5)), CallId(1),
                                        utility::optional<QDateTime>());
    });
    QTRY_COMPARE(incoming.size(), 2);
    QCOMPARE(created, QList<CallContextPtr>{context});
    QCOMPARE(incoming[0], (QVariantList{QStringLiteral("single_user_call:0aff"),
                                        CallId(0xfedcba9876543210ull), when}));
    QCOMPARE(incoming[1], (QVariantList{QStringLiteral("group_call:5"), CallId(1), QDateTime()}));
}

// A dead context lives on for its last second, and may outlive its API: the API cuts it loose
// from its state dispatcher as it goes, so that the dispatcher, which may then go on another
// thread, is never reached from the context's destructor on its own.
void TestCallApiBase::contextOutlivingTheApiIsCutLoose() {
    auto probe = std::make_shared<ContextProbe>();
    auto context = newContext(probe);
    announce(context);
    QVERIFY(dispatcher_->setOnlineState(true));
    QTRY_COMPARE(probe->states().size(), 1);
    postSyncCall(context.get(), [&context]() { context->die(CalledPartyReturnCode::NoError); });
    api_->deinitialize();
    api_.reset();
    postSyncCallInThread(apiThread_.get(), []() {});
    QVERIFY(!QObject::disconnect(dispatcher_.get(), nullptr, context.get(), nullptr));
    QVERIFY(dispatcher_->setOnlineState(false));
    flushContextThread();
    QCOMPARE(probe->states().size(), 1);
}

QTEST_GUILESS_MAIN(TestCallApiBase)
#include "tst_callapibase.moc"
