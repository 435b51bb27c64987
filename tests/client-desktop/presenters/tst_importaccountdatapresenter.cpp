/*
 * Checks how ImportAccountDataPresenter turns the import service's states and counts into the step
 * and progress shown on the screen. The first steps run with no service registered and call the
 * presenter's slots by name, so each mapping is seen alone. Then a service over the signed-in core
 * is registered and one import runs from start to finish, while connected lambdas record each
 * change of step and progress. The last step destroys that presenter and expects the service to go
 * with it, so it relies on the import step having run.
 */
#include <QPointer>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "applogcapture.h"
#include "core/controllers/importaccountdatacontroller.h"
#include "presenters/importaccountdatapresenter.h"
#include "registry.h"
#include "servicefixture.h"
#include "services/importaccountdataservice.h"

// The import screen's presenter: its handling of the core's states and counters on its own,
// then over a real core signed in to the stand-in, with the peer program as the account's
// correspondent and the import made pending through the import controller, as no step of the
// core makes it pending. The steps over the core run in order.

using CoreState = CoreApi::ImportAccountDataState;
using Step = ImportAccountDataPresenter::ImportAccountDataPresenterState;

namespace {

// The slots the service's signals and answers reach.
void coreState(ImportAccountDataPresenter& presenter, CoreState state) {
    // Called by name through the meta-object, which also reaches slots that are not public and
    // returns false when none matches. The type is written in full because Q_ARG passes on its
    // spelling, and the alias would not match the slot's signature.
    QVERIFY(QMetaObject::invokeMethod(&presenter, "onImportDataStateChanged",
                                      Q_ARG(CoreApi::ImportAccountDataState, state)));
}
void counter(ImportAccountDataPresenter& presenter, const char* slot, qlonglong count) {
    QVERIFY(QMetaObject::invokeMethod(&presenter, slot, Q_ARG(qlonglong, count)));
}

}  // namespace

class TestImportAccountDataPresenter : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutService();
    void coreStates_data();
    void coreStates();
    void counters_data();
    void counters();

    void importRunsToItsEnd();
    void destroyedPresenterUnregistersTheService();

private:
    std::unique_ptr<AppLogCapture> log_;
    std::unique_ptr<ImportAccountDataPresenter> presenter_;
    // Does not own the service. It turns null when the service is deleted, which the last step
    // relies on.
    QPointer<ImportAccountDataService> service_;
};

void TestImportAccountDataPresenter::initTestCase() {
    // Queued signals can carry this type only once it is registered.
    qRegisterMetaType<CoreApi::ImportAccountDataState>("CoreApi::ImportAccountDataState");
    makeCore();
    // After the core, which installs its own message handler.
    log_ = std::make_unique<AppLogCapture>();
}

void TestImportAccountDataPresenter::cleanupTestCase() {
    // Destroying the presenter also takes its service out of the registry; unregisterAll clears
    // whatever a step that stopped early left there. Both happen before the core is stopped.
    presenter_.reset();
    Registry::unregisterAll();
    stopAll();
    log_.reset();
}

void TestImportAccountDataPresenter::withoutService() {
    ImportAccountDataPresenter presenter;
    // The constructor looks the service up, so the line is there before any call is made.
    QVERIFY(log_->all().contains(QStringLiteral(
        "ImportAccountDataPresenter cannot get ImportAccountDataService from registry!")));
    QCOMPARE(presenter.state(), Step::Unknown);
    QVERIFY(!presenter.canImport());
    QVERIFY(log_->all().contains(QStringLiteral("cannot import, no importService!")));
    // Read as properties, the way a screen would; without a service the counts are 0.
    QCOMPARE(presenter.property("totalContactsCount").value<Int64>(), Int64(0));
    QCOMPARE(presenter.property("currentContactsCount").value<Int64>(), Int64(0));
    // With no service these two have nothing to act on and must simply return. The spy comes after
    // them, so it counts only the change made by start().
    presenter.retry();
    presenter.abort();
    QSignalSpy changed(&presenter, &ImportAccountDataPresenter::stateChanged);
    // Nothing to bring over: the screen moves on.
    presenter.start();
    QCOMPARE(presenter.state(), Step::ImportFinished);
    QCOMPARE(changed.count(), 1);
}

void TestImportAccountDataPresenter::coreStates_data() {
    QTest::addColumn<CoreState>("core");
    QTest::addColumn<Step>("state");
    QTest::addColumn<int>("progress");
    // Each row begins at ImportingContacts with progress 30. Only the two importing states set the
    // progress back to 0; the others leave it at 30.
    QTest::newRow("connecting") << CoreState::ConnectingToServer << Step::ConnectingToServer << 30;
    QTest::newRow("contacts") << CoreState::ImportingContacts << Step::ImportingContacts << 0;
    QTest::newRow("messages") << CoreState::ImportingMessages << Step::ImportingMessages << 0;
    QTest::newRow("finished") << CoreState::ImportFinished << Step::ImportFinished << 30;
    QTest::newRow("error") << CoreState::ImportError << Step::ErrorState << 30;
    QTest::newRow("pending") << CoreState::NotStarted << Step::Unknown << 30;
    // 9 stands for a state the presenter has no step for: both step and progress stay as they
    // were.
    QTest::newRow("unknown value") << CoreState(9) << Step::ImportingContacts << 30;
}

void TestImportAccountDataPresenter::coreStates() {
    QFETCH(CoreState, core);
    QFETCH(Step, state);
    QFETCH(int, progress);
    ImportAccountDataPresenter presenter;
    // The same step as the "contacts" row reports, which shows that its progress is reset even
    // though the step does not change.
    presenter.setState(Step::ImportingContacts);
    presenter.setCurrentProgress(30);
    coreState(presenter, core);
    QCOMPARE(presenter.state(), state);
    QCOMPARE(presenter.currentProgress(), progress);
}

void TestImportAccountDataPresenter::counters_data() {
    QTest::addColumn<Step>("before");
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<Step>("after");
    const QByteArray contacts("onCurrentContactsCountChanged");
    const QByteArray messages("onCurrentMessagesCountChanged");
    // A count moves the step on by itself: a contacts count received while connecting means that
    // contacts are being imported.
    QTest::newRow("contacts") << Step::ConnectingToServer << contacts << Step::ImportingContacts;
    QTest::newRow("messages") << Step::ImportingContacts << messages << Step::ImportingMessages;
    // A late count answer after the end keeps the end.
    QTest::newRow("contacts after the end") << Step::ImportFinished << contacts
                                            << Step::ImportFinished;
    QTest::newRow("messages after an error") << Step::ErrorState << messages << Step::ErrorState;
}

void TestImportAccountDataPresenter::counters() {
    QFETCH(Step, before);
    QFETCH(QByteArray, slot);
    QFETCH(Step, after);
    ImportAccountDataPresenter presenter;
    presenter.setState(before);
    // The slot's name decides which signal and, further down, which property the row is about.
    const bool contacts = slot.contains("Contacts");
    QSignalSpy counted(&presenter, contacts
                                       ? &ImportAccountDataPresenter::currentContactsCountChanged
                                       : &ImportAccountDataPresenter::currentMessagesCountChanged);
    QSignalSpy states(&presenter, &ImportAccountDataPresenter::stateChanged);
    QSignalSpy progress(&presenter, &ImportAccountDataPresenter::currentProgressChanged);
    counter(presenter, slot.constData(), 12);
    // No service is registered in this step, and a count of 12 still gives a progress of 12.
    QCOMPARE(presenter.currentProgress(), 12);
    QCOMPARE(presenter.state(), after);
    QCOMPARE(counted.count(), 1);
    QCOMPARE(counted.first().first().toLongLong(), 12);
    // Rows that begin at an end state expect no change of step, the others exactly one.
    QCOMPARE(states.count(), before == after ? 0 : 1);
    // The same count again changes nothing.
    counter(presenter, slot.constData(), 12);
    QCOMPARE(counted.count(), 1);
    QCOMPARE(progress.count(), 1);
    QCOMPARE(states.count(), before == after ? 0 : 1);
    // The stored count answers the property.
    const char* property = contacts ? "currentContactsCount" : "currentMessagesCount";
    QCOMPARE(presenter.property(property).value<Int64>(), Int64(12));
}

void TestImportAccountDataPresenter::importRunsToItsEnd() {
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    // The api hands out the manager's interface; prepareImport is called on the controller behind
    // it. The cast gives null if the object is of another type.
    const auto controller = std::dynamic_pointer_cast<CoreApi::ImportAccountDataController>(
        api_->getImportAccountDataManager());
    QVERIFY(controller);
    QVERIFY(controller->prepareImport());
    // Registered before the presenter is made, as the presenter looks for it while being
    // constructed. It is not deleted here: that happens when the presenter goes.
    service_ = new ImportAccountDataService(api_);
    Registry::registerObject(typeid(ImportAccountDataService), service_);
    presenter_ = std::make_unique<ImportAccountDataPresenter>();
    QVERIFY(presenter_->canImport());
    // With totals of 100, a count and its percentage are the same number.
    QCOMPARE(presenter_->totalContactsCount(), Int64(100));
    QCOMPARE(presenter_->totalMessagesCount(), Int64(100));

    QList<Step> states;
    QList<QPair<Step, int>> progress;
    // Connected before start(), so that the first change is recorded as well. Each progress value
    // is stored with the step shown at that moment, for the comparison within a step below.
    connect(presenter_.get(), &ImportAccountDataPresenter::stateChanged, this,
            [&] { states << presenter_->state(); });
    connect(presenter_.get(), &ImportAccountDataPresenter::currentProgressChanged, this,
            [&](int p) { progress << qMakePair(presenter_->state(), p); });
    presenter_->start();
    // The peer may write only from here on: a message ends the message step, so it has to be
    // running first.
    QTRY_VERIFY_WITH_TIMEOUT(states.contains(Step::ImportingMessages), twocores::kWait);
    // The peer's messages arrive while the messages are imported; the first one ends it.
    const QByteArrayList chat = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(chat.value(0), QByteArray("ok"));
    for (const QByteArray text : {"first", "second"}) {
        // The third word of the open-single answer names the chat to send to.
        QCOMPARE(twocores::words(peer_.ask("send " + chat.value(2) + ' ' + text)).value(0),
                 QByteArray("ok"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(presenter_->state(), Step::ImportFinished, twocores::kWait);
    settle();
    // Offline first is the only way back to connecting: from there it goes forward only.
    QList<Step> forward = states;
    forward.removeAll(Step::ConnectingToServer);
    // With the connecting entries taken out, each step must appear exactly once and in this order;
    // a repeated or skipped step would make the lists differ.
    QCOMPARE(forward,
             (QList<Step>{Step::ImportingContacts, Step::ImportingMessages,
                           Step::ImportFinished}));
    // Within a step the progress only rises, as percentages.
    for (int n = 1; n < progress.size(); ++n) {
        // A value of 0 is let through because it is the reset at the start of a step, and it may
        // be signalled while the presenter still shows the step before.
        if (progress.at(n).first == progress.at(n - 1).first && progress.at(n).second != 0)
            QVERIFY(progress.at(n).second >= progress.at(n - 1).second);
        QVERIFY(progress.at(n).second >= 0 && progress.at(n).second <= 100);
    }
    // A finished import cannot be started again.
    QVERIFY(!presenter_->canImport());

    // Reading the count asks the service; its answer keeps the end.
    presenter_->property("currentContactsCount");
    presenter_->property("currentMessagesCount");
    settle();
    QCOMPARE(presenter_->state(), Step::ImportFinished);
    QCOMPARE(presenter_->property("currentContactsCount").value<Int64>(), Int64(100));
}

void TestImportAccountDataPresenter::destroyedPresenterUnregistersTheService() {
    // Both checks fail if the import step stopped before it registered the service.
    QVERIFY(service_);
    QVERIFY(Registry::hasObject(typeid(ImportAccountDataService)));
    presenter_.reset();
    QVERIFY(!Registry::hasObject(typeid(ImportAccountDataService)));
    // The null pointer shows that the service was deleted, not merely taken out of the registry.
    QVERIFY(!service_);
}

QTEST_GUILESS_MAIN(TestImportAccountDataPresenter)
#include "tst_importaccountdatapresenter.moc"
