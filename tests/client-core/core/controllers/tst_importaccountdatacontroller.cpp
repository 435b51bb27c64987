// The import of account data over the real contacts model (its server API recorded), the real
// chats model logged in to the stand-in, and a recording transfer layer whose signals the tests
// emit. Timers are fired by the tests, never waited for.

#include <QSignalSpy>
#include <QtTest>

#include "../models/chatsmodeltestsupport.h"
#include "../models/messagesmodeltestsupport.h"
#include "core/controllers/importaccountdatacontroller.h"
#include "standin/frontendchats.h"

using namespace nettest;
using namespace chatstest;
using namespace contactstest;
using CoreApi::ImportAccountDataState;
using ImportState = CoreApi::ImportAccountDataState;
using Transfer = CoreApi::ApiV2::MessageSendReceiverApiInterface;

namespace {

// The controller with a clock the test moves.
class Controller : public CoreApi::ImportAccountDataController {
public:
    using ImportAccountDataController::ImportAccountDataController;
    // Stands still until a test adds to it, so the time between two reports is exactly the delay
    // the test chose.
    qint64 now = 1000000;

protected:
    qint64 monotonicMs() const override { return now; }
};

// The states used here are 1, which goes with a running count, and 2 and 4, sent with no counts. A
// report with state 2 takes the controller to ImportingMessages.
ContactRecoveryProgress progress(int state, qint64 total, qint64 current) {
    ContactRecoveryProgress p;
    p.state = state;
    p.total = total;
    p.current = current;
    return p;
}

// Builds the controller over the models and recorders it is tested with. chats is constructed
// first because the controller borrows its dispatcher, settings and both models. Members go in
// reverse order, so the controller is released before anything it was given.
struct ImportRig {
    explicit ImportRig(const DeviceKeys& keys) : chats(keys, true) {
        transfer = std::make_shared<messagesmodeltest::RecordingTransfer>();
        controller = std::make_shared<Controller>(nullptr, chats.contacts.dispatcher,
                                                  chats.contacts.settings, chats.contacts.model,
                                                  transfer, chats.model);
        // The && keeps the controller uninitialised when the models did not come up. Tests
        // therefore check ready before they touch anything else.
        ready = chats.ready && controller->initialize();
    }
    // Runs even where the test has already called deinitialize itself, as
    // prepareImportOnlyWhenIdle does, so a second call has to be harmless.
    ~ImportRig() { controller->deinitialize(); }

    ImportState state() const { return controller->getCurrentState(); }
    // Read from the dispatcher and not derived from the controller's state, because the two do not
    // move in step: the bit stays set in ImportError.
    bool importingBit() const {
        return chats.contacts.dispatcher->getCurrentState()->isImportingAccountData();
    }
    // The finished flag as its readers would see it.
    bool flagWritten() const {
        // Goes to the settings, past the controller. A missing row gives an invalid value and
        // reads as false, which is what makes clearFlag() useful.
        const QVariant value = chats.contacts.settings->getValue(
            QStringLiteral("ImportAccountData"), QStringLiteral("ImportAccountDataFinished"));
        return value.isValid() && value.toBool();
    }
    // Removes the flag behind the controller's back, so that a later flagWritten() proves a new
    // write and not the one left from before.
    bool clearFlag() {
        return chats.contacts.sql(
            QStringLiteral("DELETE FROM settings WHERE section = 'ImportAccountData'"));
    }
    // The count grows over the whole life of the rig. Tests that go online more than once compare
    // it with a value taken earlier.
    int listRequests() const { return chats.contacts.api->count("getList"); }
    // Everything but the code is the same in each call, so a different outcome can only come from
    // the code or from the failures before it. The tests read the state straight after this call,
    // so the controller's slot has to run inside the emit.
    void failure(int code) {
        emit transfer->callbackErrorOccurred(Transfer::Download, 7, Transfer::Result(code),
                                             QByteArrayLiteral("\x01\x02"));
    }
    // Straight into ImportingMessages, as the contacts model's last report brings it.
    void contactsComplete() { controller->onContactsRecoveryProgressChanged(progress(2, 0, 0)); }
    // QTimer::timeout is a private signal and can't be emitted from here, so it is invoked by
    // name. This reaches the controller's slot without the wait and also when the timer is
    // stopped; the networkFailure row of inactivityTimer relies on the latter.
    bool fireInactivity() {
        return QMetaObject::invokeMethod(controller->inactivityTimer(), "timeout");
    }

    ChatsRig chats;
    std::shared_ptr<messagesmodeltest::RecordingTransfer> transfer;
    std::shared_ptr<Controller> controller;
    bool ready = false;
};

}  // namespace

class TestImportAccountDataController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void startOutsideNotStartedOnlyZeroesCounters_data();
    void startOutsideNotStartedOnlyZeroesCounters();
    void importFromNotStartedOverTheModels();
    void contactsPercentage_data();
    void contactsPercentage();
    void messageLayerFailures();
    void inactivityTimer_data();
    void inactivityTimer();
    void offlineWhileImportingMessages();
    void abortInAnyState_data();
    void abortInAnyState();
    void prepareImportOnlyWhenIdle();
    void secondImportHearsEachReportOnce();
    void facadeFromAnotherThread();

private:
    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestImportAccountDataController::initTestCase() {
    // QSignalSpy can store an argument of a custom type only when that type is registered. Without
    // this the recorded states could not be read back.
    qRegisterMetaType<ImportAccountDataState>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    // kLogin is the account the rigs log in with, and kOther creates the group chat that the
    // import has to find.
    for (const QString& login : {kLogin, kOther, kThird}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    // One device serves every rig. An empty certificate means it was not issued, and then no rig
    // could log in, so the run stops here.
    keys_ = standin_->issueDevice(kLogin, 0x54A);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

// The stand-in's thread stops while the test framework still runs, not after it.
void TestImportAccountDataController::cleanupTestCase() {
    standin_.reset();
}

// The flag picks the state start() is called in: abort() brings the controller back to
// ImportFinished, and without it the report sent before leaves it in ImportingContacts.
void TestImportAccountDataController::startOutsideNotStartedOnlyZeroesCounters_data() {
    QTest::addColumn<bool>("aborted");
    QTest::newRow("finished") << true;
    QTest::newRow("importing contacts") << false;
}

void TestImportAccountDataController::startOutsideNotStartedOnlyZeroesCounters() {
    QFETCH(bool, aborted);
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    // A fresh controller counts as finished. That is why the other tests call prepareImport()
    // before start().
    QCOMPARE(rig.state(), ImportState::ImportFinished);
    // Gives the counter a value other than 0, since otherwise the zero expected after start()
    // would prove nothing. The call goes straight to the slot, so it works although no import has
    // connected the contacts model.
    rig.controller->onContactsRecoveryProgressChanged(progress(1, 100, 40));
    QCOMPARE(rig.controller->getCurrentContactsCount(), qint64(40));
    if (aborted) {
        rig.controller->abort();
    }
    const ImportState before = rig.state();
    // With the server reachable, a start that really began would go to ImportingContacts, as in
    // offlineWhileImportingMessages, and the checks below would see it.
    rig.chats.contacts.setOnline(true);
    const int requests = rig.listRequests();
    QSignalSpy states(rig.controller.get(),
                      &CoreApi::ImportAccountDataController::callbackStateChanged);

    rig.controller->start();
    QCOMPARE(rig.controller->getCurrentContactsCount(), qint64(0));
    QCOMPARE(rig.state(), before);
    QVERIFY(!rig.importingBit());
    // Nothing was connected: the reports change nothing.
    rig.failure(3);
    emit rig.chats.contacts.model->callbackContactsRecoveryProgressChanged(progress(4, 0, 0));
    // Lets a queued delivery arrive before the checks, in case the report is not handled within
    // the emit.
    QCoreApplication::processEvents();
    QCOMPARE(rig.state(), before);
    QCOMPARE(states.count(), 0);
    QCOMPARE(rig.listRequests(), requests);
}

// From NotStarted while offline: waits for the server, asks for the contact list when the Online
// bit comes, and goes on only with the contacts model's report; the group chats are asked for and
// the first received message ends the import.
void TestImportAccountDataController::importFromNotStartedOverTheModels() {
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    QSignalSpy states(rig.controller.get(),
                      &CoreApi::ImportAccountDataController::callbackStateChanged);
    QSignalSpy contacts(rig.controller.get(),
                        &CoreApi::ImportAccountDataController::callbackCurrentContactsCountChanged);
    QSignalSpy messages(rig.controller.get(),
                        &CoreApi::ImportAccountDataController::callbackCurrentMessagesCountChanged);
    // Called after the spies are made, because the move from ImportFinished to NotStarted is the
    // first entry of the list compared at the end.
    QVERIFY(rig.controller->prepareImport());
    QCOMPARE(rig.state(), ImportState::NotStarted);

    rig.controller->start();
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    QVERIFY(rig.importingBit());
    // While offline no request may go out. The contact list is asked for when the Online bit
    // arrives.
    QCOMPARE(rig.listRequests(), 0);

    // The contacts model asks once for itself, the controller once more.
    rig.chats.contacts.setOnline(true);
    QTRY_COMPARE(rig.listRequests(), 2);
    QCoreApplication::processEvents();
    // Sending the request does not advance the state. Only the answer, passed on as a report by
    // the contacts model, does.
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);

    // Created on the server after the rig has logged in, with kLogin as a member. The chats model
    // does not know it yet and answers 0, so an id other than 0 further down shows that the import
    // fetched the group chats.
    const qint64 group = standin_->server.chats().createGroupChat(
        StandinControl::loginHash(kOther), "Imported group",
        {{StandinControl::loginHash(kLogin), ""}});
    QCOMPARE(rig.chats.model->getGroupChatId(group), 0);
    // An empty list is a valid answer: no contacts are expected, and the contacts step still
    // completes.
    rig.chats.contacts.api->contactList({}, contactstest::Result::Success);
    QTRY_COMPARE(rig.state(), ImportState::ImportingMessages);
    QTRY_VERIFY(rig.chats.model->getGroupChatId(group) != 0);
    // Nothing was expected: the percentage is whole at once.
    QCOMPARE(contacts.count(), 1);
    QCOMPARE(contacts.at(0).at(0).toLongLong(), 100LL);
    QVERIFY(rig.controller->inactivityTimer()->isActive());
    // Half a minute in milliseconds. This is the longest silence allowed while messages are
    // awaited; inactivityTimer() covers what follows when it runs out.
    QCOMPARE(rig.controller->inactivityTimer()->interval(), 30000);
    QVERIFY(!rig.flagWritten());

    // One message is enough. The state, the stored flag and the dispatcher's bit are read without
    // returning to the event loop, so all three have to change inside this emit.
    emit rig.transfer->callbackMessageReceivedNotify(11, CoreApi::ApiV2::DownloadedMessage(), true);
    QCOMPARE(rig.state(), ImportState::ImportFinished);
    QVERIFY(rig.flagWritten());
    QVERIFY(!rig.importingBit());
    // No number of messages is known: nothing is emitted and the getter reads whole.
    QCOMPARE(messages.count(), 0);
    QCOMPARE(rig.controller->getCurrentMessagesCount(), qint64(100));
    QList<ImportState> seen;
    for (const QList<QVariant>& args : qAsConst(states)) {
        seen << args.at(0).value<ImportState>();
    }
    // ImportingContacts is absent because the import waited in ConnectingToServer until the
    // contacts were complete. Comparing the whole list also catches a state that is emitted twice.
    QCOMPARE(seen,
             (QList<ImportState>{ImportState::NotStarted, ImportState::ConnectingToServer,
                                 ImportState::ImportingMessages, ImportState::ImportFinished}));
}

// The signal and the getter follow different rules, hence two expected columns. The signal is held
// back by time and by value, while the getter gives the current percentage whatever was emitted.
void TestImportAccountDataController::contactsPercentage_data() {
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("current");
    QTest::addColumn<qint64>("delayMs");
    QTest::addColumn<QList<qlonglong>>("emitted");
    QTest::addColumn<qint64>("getter");
    QTest::newRow("too soon after the state change")
        << 100LL << 40LL << 0LL << QList<qlonglong>{} << 40LL;
    // The elapsed time has to exceed 100 ms: a report at exactly 100 stays silent, and the next
    // row at 101 emits 40.
    QTest::newRow("at the interval") << 100LL << 40LL << 100LL << QList<qlonglong>{} << 40LL;
    QTest::newRow("past the interval") << 100LL << 40LL << 101LL << QList<qlonglong>{40} << 40LL;
    // 100 skips the interval. Otherwise a last report that comes quickly would be swallowed and
    // listeners would stay below the end.
    QTest::newRow("final value at once") << 100LL << 100LL << 0LL << QList<qlonglong>{100} << 100LL;
    // 150 of 100 gives 150, which the getter returns without a cap. The signal stays silent
    // although 500 ms have passed, so it is the value that holds it back.
    QTest::newRow("more than expected") << 100LL << 150LL << 500LL << QList<qlonglong>{} << 150LL;
    // A total of 0 can't be divided by, so it counts as complete: 100, emitted at once like any
    // final value.
    QTest::newRow("nothing expected") << 0LL << 0LL << 0LL << QList<qlonglong>{100} << 100LL;
}

void TestImportAccountDataController::contactsPercentage() {
    QFETCH(qint64, total);
    QFETCH(qint64, current);
    QFETCH(qint64, delayMs);
    QFETCH(QList<qlonglong>, emitted);
    QFETCH(qint64, getter);
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    // Entering ImportingContacts restarts the interval; its own first report is too soon.
    rig.controller->onContactsRecoveryProgressChanged(progress(1, 100, 0));
    QCOMPARE(rig.state(), ImportState::ImportingContacts);
    // Made after the first report, so that the list holds only what the second report causes.
    QSignalSpy spy(rig.controller.get(),
                   &CoreApi::ImportAccountDataController::callbackCurrentContactsCountChanged);

    // The interval began at the unmoved clock, so the elapsed time the controller sees is exactly
    // delayMs.
    rig.controller->now += delayMs;
    rig.controller->onContactsRecoveryProgressChanged(progress(1, total, current));
    QList<qlonglong> seen;
    for (const QList<QVariant>& args : qAsConst(spy)) {
        seen << args.at(0).toLongLong();
    }
    QCOMPARE(seen, emitted);
    QCOMPARE(rig.controller->getCurrentContactsCount(), getter);
}

// Network failures wait for the server; the others are errors three times and then end the
// import, again on every later one.
void TestImportAccountDataController::messageLayerFailures() {
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    QVERIFY(rig.importingBit());
    rig.contactsComplete();
    QVERIFY(rig.controller->inactivityTimer()->isActive());

    // Codes that are no failure of the transfer.
    rig.failure(0);
    rig.failure(13);
    QCOMPARE(rig.state(), ImportState::ImportingMessages);
    QVERIFY(rig.controller->inactivityTimer()->isActive());

    // Code 2 stands for the network failures here. It stops the timer, since silence means nothing
    // without a server, and it does not add to the error count: three errors still fit after it.
    rig.failure(2);
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    QVERIFY(!rig.controller->inactivityTimer()->isActive());
    // Three different codes share one count. Codes 3, 1 and 8 make it 1, 2 and 3, each giving
    // ImportError with the finished flag still unwritten, and the 5 below is the fourth and ends
    // the import.
    for (int code : {3, 1, 8}) {
        rig.failure(code);
        QCOMPARE(rig.state(), ImportState::ImportError);
        QVERIFY(!rig.flagWritten());
    }
    // An error is a pause and not an end, so the rest of the application still sees an import
    // running.
    QVERIFY(rig.importingBit());
    rig.failure(5);
    QCOMPARE(rig.state(), ImportState::ImportFinished);
    QVERIFY(rig.flagWritten());
    QVERIFY(!rig.importingBit());

    // A retry (offline here) does not reset the count: the next failure ends it again.
    QVERIFY(rig.clearFlag());
    // Works from ImportFinished too. With no server the controller can only wait, hence
    // ConnectingToServer.
    rig.controller->retry();
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    rig.failure(4);
    QCOMPARE(rig.state(), ImportState::ImportFinished);
    QVERIFY(rig.flagWritten());
}

// The timeout is delivered in both rows. What differs is the state it finds, so the rows show that
// the slot looks at the state before it ends the import.
void TestImportAccountDataController::inactivityTimer_data() {
    QTest::addColumn<bool>("networkFailure");
    QTest::addColumn<ImportState>("after");
    QTest::newRow("importing messages") << false << ImportState::ImportFinished;
    QTest::newRow("waiting for the server") << true << ImportState::ConnectingToServer;
}

void TestImportAccountDataController::inactivityTimer() {
    QFETCH(bool, networkFailure);
    QFETCH(ImportState, after);
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    // Skips the contact list: the rig is offline, and the report alone moves the controller from
    // ConnectingToServer to ImportingMessages and starts the timer.
    rig.contactsComplete();
    QCOMPARE(rig.controller->inactivityTimer()->interval(), 30000);
    QVERIFY(rig.controller->inactivityTimer()->isActive());
    if (networkFailure) {
        // Moves the controller back to ConnectingToServer and stops the timer. The timeout fired
        // below then stands for one that arrives late and must not finish the import.
        rig.failure(2);
    }

    QVERIFY(rig.fireInactivity());
    QCOMPARE(rig.state(), after);
    // The flag and the bit are opposites here: a finished import has the flag written and the bit
    // cleared, a waiting one the reverse.
    const bool finished = after == ImportState::ImportFinished;
    QCOMPARE(rig.flagWritten(), finished);
    QCOMPARE(rig.importingBit(), !finished);
}

// Going offline while messages are counted waits for the server and listens to the contacts
// model again; coming back asks for the contact list again.
void TestImportAccountDataController::offlineWhileImportingMessages() {
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    // Online before start(), so the import passes over ConnectingToServer and goes straight to
    // ImportingContacts.
    rig.chats.contacts.setOnline(true);
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    QCOMPARE(rig.state(), ImportState::ImportingContacts);
    rig.chats.contacts.api->contactList({}, contactstest::Result::Success);
    QTRY_COMPARE(rig.state(), ImportState::ImportingMessages);
    // The report was cut when the contacts completed.
    emit rig.chats.contacts.model->callbackContactsRecoveryProgressChanged(progress(4, 0, 0));
    QCoreApplication::processEvents();
    QCOMPARE(rig.state(), ImportState::ImportingMessages);

    rig.chats.contacts.setOnline(false);
    QTRY_COMPARE(rig.state(), ImportState::ConnectingToServer);
    // Taken once the controller has noticed the loss, so that the requests of the first connection
    // are left out of the comparison.
    const int requests = rig.listRequests();
    rig.chats.contacts.setOnline(true);
    // The contacts model's own request and the controller's.
    QTRY_COMPARE(rig.listRequests(), requests + 2);
    // The second answer is heard only because the controller connected to the contacts model again
    // when it went offline. Without that it would stay in ConnectingToServer.
    rig.chats.contacts.api->contactList({}, contactstest::Result::Success);
    QTRY_COMPARE(rig.state(), ImportState::ImportingMessages);
}

void TestImportAccountDataController::abortInAnyState_data() {
    QTest::addColumn<bool>("running");
    QTest::newRow("running") << true;
    QTest::newRow("already finished") << false;
}

// Aborting does the same work in any state: it writes the flag and clears the bit. Only the state
// signal depends on whether the state changed.
void TestImportAccountDataController::abortInAnyState() {
    QFETCH(bool, running);
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    if (running) {
        rig.chats.contacts.setOnline(true);
        QVERIFY(rig.controller->prepareImport());
        rig.controller->start();
        QCOMPARE(rig.state(), ImportState::ImportingContacts);
    } else {
        // The idle controller has not set the bit, so the test sets it. Otherwise the check that
        // abort() clears it would pass without abort() doing anything.
        rig.chats.contacts.dispatcher->setImportingAccountData(true);
    }
    QSignalSpy states(rig.controller.get(),
                      &CoreApi::ImportAccountDataController::callbackStateChanged);

    rig.controller->abort();
    QCOMPARE(rig.state(), ImportState::ImportFinished);
    QVERIFY(rig.flagWritten());
    QVERIFY(!rig.importingBit());
    QCOMPARE(states.count(), running ? 1 : 0);
    QVERIFY(rig.clearFlag());
    // The state is already ImportFinished, so no signal follows, but the flag removed just before
    // has to be back.
    rig.controller->abort();
    QVERIFY(rig.flagWritten());
    QCOMPARE(states.count(), running ? 1 : 0);
}

void TestImportAccountDataController::prepareImportOnlyWhenIdle() {
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    QVERIFY(rig.controller->prepareImport());
    // NotStarted counts as idle as well, so asking twice is no error.
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    // A running import is not thrown back.
    QVERIFY(!rig.controller->prepareImport());
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    // An import in ImportError is still under way and may be retried. It has to be aborted before
    // a new one can be prepared.
    rig.failure(3);
    QVERIFY(!rig.controller->prepareImport());
    QCOMPARE(rig.state(), ImportState::ImportError);
    rig.controller->abort();
    QVERIFY(rig.controller->prepareImport());
    // The state is NotStarted at this point, which would allow another prepareImport(). The
    // refusal after this comes from the deinitialisation alone.
    rig.controller->deinitialize();
    QVERIFY(!rig.controller->prepareImport());
}

// An import started again in the same session must not count a failure twice.
void TestImportAccountDataController::secondImportHearsEachReportOnce() {
    ImportRig rig(keys_);
    QVERIFY(rig.ready);
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    rig.controller->abort();
    QVERIFY(rig.controller->prepareImport());
    rig.controller->start();
    QCOMPARE(rig.state(), ImportState::ConnectingToServer);
    // If the second start() added a connection to the one from the first, every emit would count
    // twice: the first gives 2, the second reaches 4 and finishes the import, so the check would
    // fail in the second round.
    for (int i = 0; i < 3; ++i) {
        rig.failure(3);
        QCOMPARE(rig.state(), ImportState::ImportError);
    }
    rig.failure(3);
    QCOMPARE(rig.state(), ImportState::ImportFinished);
}

// The application calls from its own thread: the work is handed to the controller's thread; with
// that thread stopped the getters answer 0.
void TestImportAccountDataController::facadeFromAnotherThread() {
    QThread thread;
    // Without a parent, because Qt does not move an object that has one to another thread. With no
    // models or dispatcher behind it, the calls below exercise only the hand-over and the
    // controller's own states.
    CoreApi::ImportAccountDataController controller(nullptr, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
    controller.moveToThread(&thread);
    // The thread is not running yet, so a call that waited for it would hang. The 0 marks that
    // case: once the thread runs, the same getter gives 100, because no contacts are expected.
    QCOMPARE(controller.getCurrentContactsCount(), qint64(0));
    QCOMPARE(controller.getCurrentMessagesCount(), qint64(0));

    thread.start();
    QVERIFY(controller.initialize());
    QCOMPARE(controller.getCurrentState(), ImportState::ImportFinished);
    QCOMPARE(controller.getCurrentContactsCount(), qint64(100));
    QVERIFY(controller.prepareImport());
    controller.start();
    // Asked right after start() without any waiting, so this call must be handled after the work
    // start() handed over.
    QCOMPARE(controller.getCurrentState(), ImportState::ConnectingToServer);
    controller.abort();
    QCOMPARE(controller.getCurrentState(), ImportState::ImportFinished);
    // Has to come before quit(), while the controller's thread can still do the work. The wait()
    // after it matters too, since destroying a QThread that is still running is fatal.
    controller.deinitialize();
    thread.quit();
    thread.wait();
}

QTEST_GUILESS_MAIN(TestImportAccountDataController)
#include "tst_importaccountdatacontroller.moc"
