#include <QSignalSpy>
#include <QtTest>
#include <mutex>

#include "../models/contactsmodeltestsupport.h"
#include "core/controllers/contactscontroller.h"
#include "core/datamodels/contactsrecordviewmodel.h"
#include "core/utils/cancellationtoken.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/disposer.h"
#include "stderrcapture.h"

using namespace contactstest;
using CoreApi::AddContactByHashResult;
using CoreApi::ContactChangedField;
using CoreApi::ContactsController;
using CoreApi::UpdateAvatarResult;
using ByHash = QPair<AddContactByHashResult, qint64>;

namespace {

// What reached a listener on the hand-over thread.
class RecordListener : public CoreApi::GetContactRecordListener {
public:
    void then(const CoreApi::ContactRecordEntity& entity,
              const std::shared_ptr<CoreApi::CancellationToken>&) override {
        std::lock_guard<std::mutex> guard(mutex);
        entities << entity;
        threads << QThread::currentThread();
    }
    int count() {
        std::lock_guard<std::mutex> guard(mutex);
        return entities.size();
    }
    std::mutex mutex;
    QList<CoreApi::ContactRecordEntity> entities;
    QList<QThread*> threads;
};

class ViewListener : public CoreApi::GetRecordListDataViewModelListener {
public:
    void then(const std::shared_ptr<CoreApi::RecordListDataViewModel>& view) override {
        std::lock_guard<std::mutex> guard(mutex);
        views << view;
        threads << QThread::currentThread();
    }
    int count() {
        std::lock_guard<std::mutex> guard(mutex);
        return views.size();
    }
    std::mutex mutex;
    QList<std::shared_ptr<CoreApi::RecordListDataViewModel>> views;
    QList<QThread*> threads;
};

// The facade over the real contacts model; the model and the facade live on the test's thread,
// which stands for the core thread, and hand over on a real UIInterchangeThread.
struct Facade {
    explicit Facade(bool start = true) {
        std::shared_ptr<CoreThread> thread = pool.thread(CoreThreadPool::UIInterchangeThread);
        ui = thread.get();
        controller = std::make_shared<ContactsController>(nullptr, thread, rig.account, rig.model);
        ready = rig.ready && (!start || (rig.start() && controller->initialize()));
    }
    ~Facade() {
        controller->deinitialize();
        controller.reset();
        pool.dismissThreads();
    }
    Rig rig;
    CoreThreadPool pool;
    QThread* ui = nullptr;
    std::shared_ptr<ContactsController> controller;
    bool ready = false;
};

QList<int> changeCodes(const QSignalSpy& spy, qint64 id) {
    QList<int> codes;
    for (const QList<QVariant>& args : spy) {
        if (args.at(0).toLongLong() == id) codes << int(args.at(1).value<ContactChangedField>());
    }
    return codes;
}

}  // namespace

class TestContactsController : public QObject {
    Q_OBJECT
private slots:
    void initialisationNeedsAnInitialisedModel();
    void addingAgainShowsAHiddenContact();
    void registeredAdditions();
    void removingAndBlocking();
    void queriesAndLimits();
    void avatarSizes_data();
    void avatarSizes();
    void addByHashAnswersEachRequestOnce();
    void addByHashKeepsRequestsForDifferentHashesApart();
    void recordDataArrivesOnTheHandOverThread();
    void disposedRecordRequestsDeliverNothing();
    void sortedViewIsBuiltOnceAndFollowsTheContacts();
};

void TestContactsController::initialisationNeedsAnInitialisedModel() {
    {
        Facade f(false);
        StderrCapture capture;
        QVERIFY(!f.controller->initialize());
        QVERIFY(capture.text().contains("has not been initialized"));
    }
    Rig rig;
    ContactsController orphan(nullptr, nullptr, rig.account, nullptr);
    StderrCapture capture;
    QVERIFY(!orphan.initialize());
    QVERIFY(capture.text().contains("has not been created"));
}

void TestContactsController::addingAgainShowsAHiddenContact() {
    Facade f;
    QVERIFY(f.ready);
    // Known by its hash only: hidden, without the credential's text.
    const qint64 zed = f.rig.model->getId(hashOf("zed"));
    QVERIFY(zed > 0);
    QCOMPARE(f.controller->inContactsList(zed).value, false);
    QSignalSpy added(f.controller.get(),
                     &CoreApi::ContactsGeneratedInterface::callbackContactAdded);
    QSignalSpy changed(f.controller.get(),
                       &CoreApi::ContactsGeneratedInterface::callbackContactChanged);
    QCOMPARE(f.controller->addNewContact({{CoreApi::CredentialType::Username, "zed"}}), zed);
    QCOMPARE(added.size(), 1);
    QCOMPARE(changeCodes(changed, zed), QList<int>{0});
    QCOMPARE(f.controller->inContactsList(zed).value, true);
    QCOMPARE(f.controller->getContactKnownCredentials(zed).value.first().text,
             QStringLiteral("zed"));
    // Once more: nothing is hidden and no text changes.
    QCOMPARE(f.controller->addNewContact({{CoreApi::CredentialType::Username, "zed"}}), zed);
    QCOMPARE(added.size(), 1);
    QCOMPARE(changed.size(), 1);

    const qint64 amy = f.controller->addNewContact({{CoreApi::CredentialType::Username, "amy"}});
    QVERIFY(amy > 0 && amy != zed);
    QCOMPARE(added.size(), 2);
}

void TestContactsController::registeredAdditions() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 kim = f.rig.addLogin("kim", false);
    QSignalSpy changed(f.controller.get(),
                       &CoreApi::ContactsGeneratedInterface::callbackContactChanged);
    QCOMPARE(f.controller->addNewRegisteredContact("kim"), kim);
    QCOMPARE(changeCodes(changed, kim), QList<int>{int(ContactChangedField::Registered)});
    QCOMPARE(f.controller->isContactRegistered(kim).value, true);

    // The account's own credential adds nothing and names the own contact.
    const qint64 me = f.rig.addLogin("me");
    f.rig.account->selfId = me;
    const int listed = f.controller->getContactsList().size();
    QCOMPARE(f.controller->addRegisteredContactFullData({CoreApi::CredentialType::Username, "me"},
                                                        "Me", QString(), {}),
             me);
    QCOMPARE(f.controller->getContactsList().size(), listed);
    QCOMPARE(f.controller->getMyContactId(), me);
}

void TestContactsController::removingAndBlocking() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 amy = f.rig.addLogin("amy");
    const qint64 bob = f.rig.addLogin("bob");
    QSignalSpy removed(f.controller.get(),
                       &CoreApi::ContactsGeneratedInterface::callbackContactRemoved);
    QSignalSpy changed(f.controller.get(),
                       &CoreApi::ContactsGeneratedInterface::callbackContactChanged);
    QVERIFY(f.controller->removeContact(amy));
    QCOMPARE(removed.size(), 1);
    QVERIFY(!f.controller->removeContact(amy));
    QVERIFY(!f.controller->removeContact(12345));
    QCOMPARE(removed.size(), 1);

    QVERIFY(f.controller->updateContactBlocked(bob, true));
    QVERIFY(changeCodes(changed, bob).contains(int(ContactChangedField::Blocked)));
    QVERIFY(!f.controller->getContactsList().contains(bob));
    QCOMPARE(f.controller->isContactBlocked(bob).value, true);
    // Blocking hid it: removing it now is refused.
    QVERIFY(!f.controller->removeContact(bob));
    QVERIFY(f.controller->updateContactBlocked(bob, false));
    QVERIFY(f.controller->getContactsList().contains(bob));
    QVERIFY(!f.controller->updateContactBlocked(777, true));
}

void TestContactsController::queriesAndLimits() {
    Facade f;
    QVERIFY(f.ready);
    const CoreApi::Int64Result support = f.controller->getSupportContactId();
    QCOMPARE(support.result, 1);
    QCOMPARE(support.value, -1);
    // No account: the own id is 0.
    QCOMPARE(f.controller->getMyContactId(), 0);
    QCOMPARE(f.controller->getSmallAvatarSizeLimit(), 58100);
    QCOMPARE(f.controller->getBigAvatarSizeLimit(), 1049076);
    const CoreApi::StringResult unknown = f.controller->getContactDisplayName(999);
    QCOMPARE(unknown.result, 1);
    QCOMPARE(f.controller->inContactsList(999).result, 1);
    QCOMPARE(f.controller->sendMyActivityToContact(999, CoreApi::ChatActivity(1)),
             CoreApi::APIResult::InvalidId);
    const qint64 amy = f.rig.addLogin("amy");
    QCOMPARE(f.controller->getContactDisplayName(amy).value, QStringLiteral("amy"));
    QCOMPARE(f.controller->isContactSmallAvatarEmpty(amy).value, true);
    QVERIFY(f.controller->updateContactFavorites(amy, true));
    QCOMPARE(f.controller->isContactFavorites(amy).value, true);
}

void TestContactsController::avatarSizes_data() {
    QTest::addColumn<int>("small");
    QTest::addColumn<int>("big");
    QTest::addColumn<int>("expected");
    QTest::newRow("both at their limits") << 58100 << 1049076 << 0;
    QTest::newRow("small one over") << 58101 << 10 << 1;
    QTest::newRow("big one over") << 10 << 1049077 << 1;
}

void TestContactsController::avatarSizes() {
    QFETCH(int, small);
    QFETCH(int, big);
    QFETCH(int, expected);
    Facade f;
    QVERIFY(f.ready);
    const qint64 amy = f.rig.addLogin("amy");
    const UpdateAvatarResult result =
        f.controller->updateContactAvatarV2(amy, QByteArray(big, 'b'), QByteArray(small, 's'));
    QCOMPARE(int(result), expected);
    QCOMPARE(f.controller->getContactSmallAvatarV2(amy).value.size(), expected == 0 ? small : 0);
    QCOMPARE(f.controller->updateContactAvatarV2(4242, {}, QByteArray("x")),
             UpdateAvatarResult::IdNotFound);
}

void TestContactsController::addByHashAnswersEachRequestOnce() {
    Facade f;
    QVERIFY(f.ready);
    QList<ByHash> answers;
    const CoreApi::AddContactByHashResultDelegate record(
        [&answers](AddContactByHashResult r, long long id) { answers << ByHash(r, id); });

    // Listed already.
    const qint64 amy = f.rig.addLogin("amy");
    f.controller->addContactByHash(hashOf("amy"), record);
    f.rig.api->userVCard(hashOf("amy"), Result::Success, card("Amy", {"amy"}));
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.last(), ByHash(AddContactByHashResult::AlreadyInList, amy));

    // Unknown: found, and a second request meanwhile hears that the search runs.
    QSignalSpy added(f.controller.get(),
                     &CoreApi::ContactsGeneratedInterface::callbackContactAdded);
    f.controller->addContactByHash(hashOf("zed"), record);
    f.controller->addContactByHash(hashOf("zed"), record);
    QCOMPARE(answers.size(), 2);
    QCOMPARE(answers.last(), ByHash(AddContactByHashResult::SearchInProgress, -1));
    f.rig.api->userVCard(hashOf("zed"), Result::Success, card("Zed", {"zed"}));
    QTRY_COMPARE(answers.size(), 3);
    const qint64 zed = answers.last().second;
    QCOMPARE(answers.last().first, AddContactByHashResult::Added);
    QVERIFY(zed > 0);
    QVERIFY(f.controller->getContactsList().contains(zed));
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().first().toLongLong(), zed);

    // A search the application started answers no waiting request.
    f.controller->requestContactSearch("kim");
    f.controller->addContactByHash(hashOf("kim"), record);
    QCOMPARE(answers.size(), 4);
    QCOMPARE(answers.last(), ByHash(AddContactByHashResult::SearchInProgress, -1));
    f.rig.api->userVCard(hashOf("kim"), Result::NotFound);
    QSignalSpy searched(f.controller.get(),
                        &CoreApi::ContactsGeneratedInterface::callbackContactSearchResult);
    QVERIFY(searched.wait());
    QTest::qWait(20);
    QCOMPARE(answers.size(), 4);
}

void TestContactsController::addByHashKeepsRequestsForDifferentHashesApart() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 amy = f.rig.addLogin("amy");
    QList<ByHash> forAmy;
    QList<ByHash> forNobody;
    f.controller->addContactByHash(hashOf("amy"), CoreApi::AddContactByHashResultDelegate(
                                                      [&](AddContactByHashResult r, long long id) {
                                                          forAmy << ByHash(r, id);
                                                      }));
    f.controller->addContactByHash(
        hashOf("nobody"),
        CoreApi::AddContactByHashResultDelegate(
            [&](AddContactByHashResult r, long long id) { forNobody << ByHash(r, id); }));
    // The second request's answer comes first.
    f.rig.api->userVCard(hashOf("nobody"), Result::NotFound);
    QTRY_COMPARE(forNobody.size(), 1);
    QVERIFY(forAmy.isEmpty());
    f.rig.api->userVCard(hashOf("amy"), Result::Success, card("Amy", {"amy"}));
    QTRY_COMPARE(forAmy.size(), 1);
    QCOMPARE(forNobody, QList<ByHash>{ByHash(AddContactByHashResult::NotFound, -1)});
    QCOMPARE(forAmy, QList<ByHash>{ByHash(AddContactByHashResult::AlreadyInList, amy)});
}

void TestContactsController::recordDataArrivesOnTheHandOverThread() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 amy = f.rig.addLogin("amy");
    f.rig.model->updateContactNameStrings(amy, "Amy Pond", "TARDIS", true);
    f.rig.model->updateContactSmallAvatar(amy, "photo", true, false);
    auto listener = std::make_shared<RecordListener>();
    const auto handle = f.controller->requestContactRecordData(amy, listener);
    QVERIFY(handle);
    QTRY_COMPARE(listener->count(), 1);
    CoreApi::ContactRecordEntity e = listener->entities.first();
    QCOMPARE(listener->threads.first(), f.ui);
    QCOMPARE(e.contactId, amy);
    QCOMPARE(e.credential.text, QStringLiteral("amy"));
    QCOMPARE(*e.name, QStringLiteral("Amy Pond"));
    QCOMPARE(e.company, QStringLiteral("TARDIS"));
    QCOMPARE(*e.smallAvatar, QByteArray("photo"));

    // An unknown contact still arrives, with defaults, after one logged assertion.
    StderrCapture capture;
    f.controller->requestContactRecordData(4242, listener);
    QTRY_COMPARE(listener->count(), 2);
    QCOMPARE(capture.text().count("[DCHECK"), 1);
    e = listener->entities.last();
    QCOMPARE(e.contactId, 4242);
    QVERIFY(!e.name);
    QVERIFY(!e.smallAvatar);
    QVERIFY(e.credential.text.isEmpty());
    QVERIFY(e.displayName.isEmpty());
}

void TestContactsController::disposedRecordRequestsDeliverNothing() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 amy = f.rig.addLogin("amy");
    auto dropped = std::make_shared<RecordListener>();
    auto kept = std::make_shared<RecordListener>();
    // Disposed before the core thread even assembles it.
    f.controller->requestContactRecordData(amy, dropped)->dispose();
    // Two pending ones cancelled together; the handles are still held.
    const auto a = f.controller->requestContactRecordData(amy, dropped);
    const auto b = f.controller->requestContactRecordData(amy, dropped);
    f.controller->cancelAllContactsRequests();
    // Asked after, delivered after them: by then they would have arrived.
    const auto c = f.controller->requestContactRecordData(amy, kept);
    QTRY_COMPARE(kept->count(), 1);
    QTest::qWait(20);
    QCOMPARE(dropped->count(), 0);
    // Cancelling again touches nothing already delivered.
    f.controller->cancelAllContactsRequests();
}

void TestContactsController::sortedViewIsBuiltOnceAndFollowsTheContacts() {
    Facade f;
    QVERIFY(f.ready);
    const qint64 alice = f.rig.addLogin("alice");
    const qint64 andy = f.rig.addLogin("Andy");
    const qint64 bob = f.rig.addLogin("bob");
    auto listener = std::make_shared<ViewListener>();
    f.controller->requestSortedByNameContactsRecordsDataVM(listener);
    f.controller->requestSortedByNameContactsRecordsDataVM(listener);
    QTRY_COMPARE(listener->count(), 2);
    QVERIFY(listener->views.at(0));
    QCOMPARE(listener->views.at(0), listener->views.at(1));
    QCOMPARE(listener->threads.at(0), f.ui);
    const std::shared_ptr<CoreApi::RecordListDataViewModel> view = listener->views.first();
    QCOMPARE(view.get(), static_cast<CoreApi::RecordListDataViewModel*>(
                             f.controller->sortedContactsView().get()));
    QCOMPARE(view->getSectionCount(), 2);
    QCOMPARE(view->getItemCount(), 3);
    QCOMPARE(view->getRecordArrayIndexById(alice)->sectionIndex, 0);
    QCOMPARE(view->getRecordArrayIndexById(andy)->sectionIndex, 0);
    QCOMPARE(view->getRecordArrayIndexById(bob)->sectionIndex, 1);

    // Blocking removes it from the view; unblocking brings it back.
    QVERIFY(f.controller->updateContactBlocked(bob, true));
    QTRY_VERIFY(!view->getRecordArrayIndexById(bob));
    QCOMPARE(view->getSectionCount(), 1);
    QVERIFY(f.controller->updateContactBlocked(bob, false));
    QTRY_VERIFY(view->getRecordArrayIndexById(bob));
    // A new contact joins its section; a removed one leaves.
    const qint64 carl = f.controller->addNewContact({{CoreApi::CredentialType::Username, "carl"}});
    f.rig.model->updateContactNameStrings(carl, "Carl", QString(), true);
    QTRY_VERIFY(view->getRecordArrayIndexById(carl));
    QVERIFY(f.controller->removeContact(alice));
    QTRY_VERIFY(!view->getRecordArrayIndexById(alice));

    // Released by deinitialisation; the application's reference stays usable.
    f.controller->deinitialize();
    QVERIFY(!f.controller->sortedContactsView());
    QCOMPARE(view->getItemCount(), 3);
}

QTEST_GUILESS_MAIN(TestContactsController)
#include "tst_contactscontroller.moc"
