#include <QSemaphore>
#include <QtTest>

#include "core/controllers/importaccountdatacontroller.h"
#include "core/controllers/settingsencryptedgeneratedinterface.h"
#include "servicefixture.h"
#include "services/importaccountdataservice.h"

// The import-data service over a real core signed in to the stand-in, with the peer program as
// the account's correspondent. No step of the core makes an import pending, so the tests make it
// pending through the import controller. The steps run in order over one core.

using ImportState = CoreApi::ImportAccountDataState;

class TestImportAccountDataService : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void withoutManager();
    void pendingImportAnswered();
    void importRunsThroughItsStages();
    void abortWhileImportingMessages();
    void countAnsweredOnce();
    void countForADeletedReceiverDropped();

private:
    // Makes an import pending and a service over it, watched by the recorder.
    void preparePendingImport();
    // Starts the import; its states go through the contacts to the messages.
    void startedUpToMessages();
    // The states went on to the end, and there they stay.
    void endsFinished();
    QString storedFinishedFlag();

    std::unique_ptr<ImportAccountDataService> service_;
};

void TestImportAccountDataService::initTestCase() {
    makeCore();
    if (QTest::currentTestFailed()) return;
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
}

void TestImportAccountDataService::cleanupTestCase() {
    service_.reset();
    stopAll();
}

void TestImportAccountDataService::cleanup() {
    answers_.verify();
    answers_.clear();
}

void TestImportAccountDataService::preparePendingImport() {
    const auto controller = std::dynamic_pointer_cast<CoreApi::ImportAccountDataController>(
        api_->getImportAccountDataManager());
    QVERIFY(controller);
    QVERIFY(controller->prepareImport());
    service_ = std::make_unique<ImportAccountDataService>(api_);
    answers_.watch(service_.get(), &ImportAccountDataService::callbackStateChanged, "state");
    answers_.watch(service_.get(), &ImportAccountDataService::callbackCurrentContactsCountChanged,
                   "contacts");
    answers_.watch(service_.get(), &ImportAccountDataService::callbackCurrentMessagesCountChanged,
                   "messages");
}

void TestImportAccountDataService::startedUpToMessages() {
    service_->requestStart();
    QVERIFY(answers_.waitFor("state", 2));
    // On a loaded machine the end may already have followed: it is checked by the caller.
    QCOMPARE(answers_.firsts<ImportState>("state").mid(0, 2),
             (QList<ImportState>{ImportState::ImportingContacts, ImportState::ImportingMessages}));
}

void TestImportAccountDataService::endsFinished() {
    QVERIFY(answers_.waitFor("state", 3));
    settle();
    QCOMPARE(answers_.firsts<ImportState>("state"),
             (QList<ImportState>{ImportState::ImportingContacts, ImportState::ImportingMessages,
                                 ImportState::ImportFinished}));
    QCOMPARE(service_->getCurrentState(), ImportState::ImportFinished);
}

QString TestImportAccountDataService::storedFinishedFlag() {
    const auto settings = api_->createSettingsEncryptedManager();
    QStringList read;
    QObject receiver;
    onCoreThread([&] {
        settings->get(QStringLiteral("ImportAccountData"),
                      QStringLiteral("ImportAccountDataFinished"),
                      CoreApi::SettingsEncryptedGetValueDelegate(
                          &receiver, [&](const QString& value) { read << value; }));
    });
    if (!QTest::qWaitFor([&] { return !read.isEmpty(); }, 10000))
        return QStringLiteral("no answer");
    return read.first();
}

void TestImportAccountDataService::withoutManager() {
    ImportAccountDataService service(nullptr);
    QCOMPARE(service.objectName(), QStringLiteral("ImportAccountDataService"));
    QCOMPARE(service.getCurrentState(), ImportState::ImportError);
    QCOMPARE(service.getTotalContactsCount(), qint64(0));
    QCOMPARE(service.getTotalMessagesCount(), qint64(0));
    service.requestStart();
    service.requestRetry();
    service.requestAbort();
    service.requestCurrentContactsCount(answers_.delegate<qint64>("contacts count"));
    service.requestCurrentMessagesCount(answers_.delegate<qint64>("messages count"));
    settle();
    QCOMPARE(answers_.sequence({"contacts count", "messages count"}), QStringList());
}

void TestImportAccountDataService::pendingImportAnswered() {
    QCOMPARE(storedFinishedFlag(), QString());
    preparePendingImport();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(service_->objectName(), QStringLiteral("ImportAccountDataService"));
    QCOMPARE(service_->getCurrentState(), ImportState::NotStarted);
    QCOMPARE(service_->getTotalContactsCount(), qint64(100));
    QCOMPARE(service_->getTotalMessagesCount(), qint64(100));
}

void TestImportAccountDataService::importRunsThroughItsStages() {
    QVERIFY(service_);
    QVERIFY(online());
    startedUpToMessages();
    if (QTest::currentTestFailed()) return;

    // The peer's messages arrive while the messages are imported; the first one ends it.
    const QByteArrayList chat = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(chat.value(0), QByteArray("ok"));
    for (const QByteArray text : {"first", "second"}) {
        QCOMPARE(twocores::words(peer_.ask("send " + chat.value(2) + ' ' + text)).value(0),
                 QByteArray("ok"));
    }
    endsFinished();
    if (QTest::currentTestFailed()) return;
    // The contacts stage reports its end at least; every report is a percentage.
    QVERIFY(answers_.count("contacts") > 0);
    for (const char* progress : {"contacts", "messages"}) {
        for (const qlonglong percent : answers_.firsts<qlonglong>(progress)) {
            QVERIFY2(percent >= 0 && percent <= 100, progress);
        }
    }
    QVERIFY2(QVariant(storedFinishedFlag()).toBool(), qPrintable(storedFinishedFlag()));
}

void TestImportAccountDataService::abortWhileImportingMessages() {
    preparePendingImport();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(service_->getCurrentState(), ImportState::NotStarted);
    startedUpToMessages();
    if (QTest::currentTestFailed()) return;
    service_->requestAbort();
    endsFinished();
}

void TestImportAccountDataService::countAnsweredOnce() {
    QVERIFY(service_);
    service_->requestCurrentMessagesCount(answers_.delegate<qint64>("messages count"));
    service_->requestCurrentContactsCount(answers_.delegate<qint64>("contacts count"));
    QVERIFY(answers_.waitFor("messages count", 1));
    QVERIFY(answers_.waitFor("contacts count", 1));
    settle();
    // Both stages are complete after the abort.
    QCOMPARE(answers_.firsts<qint64>("messages count"), QList<qint64>{100});
    QCOMPARE(answers_.firsts<qint64>("contacts count"), QList<qint64>{100});
}

void TestImportAccountDataService::countForADeletedReceiverDropped() {
    QVERIFY(service_);
    // Semaphores, not the fixture's waits: those run this thread's events meanwhile.
    QObject* manager = api_->getImportAccountDataManager().get();
    QSemaphore held;
    QSemaphore passed;

    // Deleted before the manager's thread takes the question: that thread waits for it.
    auto* receiver = new QObject;
    postCall(manager, [&held] { held.acquire(); });
    service_->requestCurrentMessagesCount(answers_.delegateFor<qint64>(receiver, "gone"));
    postCall(manager, [&passed] { passed.release(); });
    delete receiver;
    held.release();
    QVERIFY(passed.tryAcquire(1, 10000));

    // Deleted after the answer was posted here, before it ran.
    receiver = new QObject;
    service_->requestCurrentMessagesCount(answers_.delegateFor<qint64>(receiver, "gone"));
    postCall(manager, [&passed] { passed.release(); });
    QVERIFY(passed.tryAcquire(1, 10000));
    delete receiver;
    settle();
    QCOMPARE(answers_.count("gone"), 0);
}

QTEST_GUILESS_MAIN(TestImportAccountDataService)
#include "tst_importaccountdataservice.moc"
