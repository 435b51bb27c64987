/*
 * Drives the contacts model through a full synchronisation with a faked server: the contact list,
 * the cards fetched for its records, single update requests and incoming notices. A test builds
 * its own Rig, checks ready, calls start() and goes online; the model then sends requests which
 * the fake records, and the test plays the server by answering through rig.api. Answers reach the
 * model through the event loop, so their effects are awaited with QTRY_COMPARE, while effects of a
 * direct call on the model are compared at once. Contacts, list records and cards are tied
 * together by hashOf(login).
 */
#include <QSignalSpy>
#include <QtTest>

#include "contactsmodeltestsupport.h"

using namespace contactstest;
using Update = CoreApi::UpdateContactResult;

namespace {

// Builds one entry of the server's list. The login is hashed with the same hashOf the tests use
// for lookups, so record("a", ...) meets the contact made by addLogin("a"). The flags are
// positional: removed, local, synced.
ContactListRecord record(const QString& login, qint64 timestamp, bool removed = false,
                         bool local = false, bool synced = false) {
    ContactListRecord r;
    r.loginHash = hashOf(login);
    r.updateTimestamp = timestamp;
    r.setRemoved(removed);
    r.setLocal(local);
    r.setSyncedContact(synced);
    return r;
}

// Collects the second argument of each emission, in order. It fits spies on
// callbackContactUpdateResult; an argument of another type would turn into a default value instead
// of failing.
QList<Update> updateResults(const QSignalSpy& spy) {
    QList<Update> results;
    for (const QList<QVariant>& args : spy) results << args.at(1).value<Update>();
    return results;
}

// Needs at least one recorded emission, as last() may not be called on an empty spy. Wait for a
// progress signal by some other condition first.
ContactRecoveryProgress lastProgress(const QSignalSpy& spy) {
    return spy.last().first().value<ContactRecoveryProgress>();
}

}  // namespace

// The test functions share no members, so they can run alone or in any order. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class TestContactsModelSync : public QObject {
    Q_OBJECT
private slots:
    void contactListIsWorkedOff();
    void listFailuresLeaveTheQueue_data();
    void listFailuresLeaveTheQueue();
    void unanswerableRecordIsSkipped();
    void updateRequests();
    void retriesThenFails();
    void vCardChecks_data();
    void vCardChecks();
    void localTextsWin();
    void ownRenameOutlivesAnEarlierAnswer();
    void avatarOnlyUpdateShowsHiddenContact();
    void notifications();
};

// One list with three kinds of record: a is local and known, b is removed and known, c is new. It
// follows the queue from the list request to the stored time that the next request starts from.
void TestContactsModelSync::contactListIsWorkedOff() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 a = rig.addLogin("a");
    const qint64 b = rig.addLogin("b");
    // The spies are set before the list is answered, so the signals emitted while it is worked off
    // are caught.
    QSignalSpy removedSpy(rig.model.get(), &ContactsModelInterface::callbackContactRemoved);
    QSignalSpy addedSpy(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    QSignalSpy progress(rig.model.get(),
                        &ContactsModelInterface::callbackContactsRecoveryProgressChanged);

    // Coming online sends the list request by itself. Its number is 0 because no update time has
    // been stored yet.
    rig.setOnline(true);
    QCOMPARE(rig.api->count("getList"), 1);
    QCOMPARE(rig.api->calls("getList").first().number, quint64(0));
    // The times 100, 200 and 300 differ so that the stored value shows how far the queue has come.
    rig.api->contactList({record("a", 100, false, true), record("b", 200, true), record("c", 300)},
                         Result::Success);
    QTRY_COMPARE(removedSpy.size(), 1);
    QCOMPARE(removedSpy.first().first().toLongLong(), b);
    bool hidden = false;
    rig.model->isContactHidden(b, hidden);
    QVERIFY(hidden);
    // getIdAndName gives 0 for an unknown hash, so a positive id proves that the list alone
    // created c. It stays hidden until its card arrives.
    const qint64 c = rig.model->getIdAndName(hashOf("c")).first;
    QVERIFY(c > 0);
    rig.model->isContactHidden(c, hidden);
    QVERIFY(hidden);
    // Two of the three records need a card, a and c. The removal of b is done without one and does
    // not count.
    QCOMPARE(rig.model->getCurrentRecoveryProgress().total, qint64(2));
    // A (local) first: the card the user saved for it.
    QCOMPARE(rig.api->calls("contactVCard").size(), 1);
    QCOMPARE(rig.api->calls("contactVCard").first().hash, hashOf("a"));
    // Cards are fetched one after the other: c has to wait until a is answered.
    QCOMPARE(rig.api->count("userVCard"), 0);

    rig.api->contactVCard(hashOf("a"), Result::Success, card("Saved A", {}, "apic"));
    QTRY_COMPARE(rig.api->count("userVCard"), 1);
    QString name;
    rig.model->getContactName(a, name);
    QCOMPARE(name, QStringLiteral("Saved A"));
    // A's timestamp is stored as C's fetch starts; C is asked for by hash.
    QCOMPARE(
        rig.settings->getValue("Contacts", "SettingsContactsListLastUpdateTimestamp").toLongLong(),
        qint64(100));
    // One of two cards is in, so the recovery is still running although a time has been stored.
    QCOMPARE(lastProgress(progress).state, int(ContactRecoveryProgress::Fetching));
    QCOMPARE(rig.api->calls("userVCard").first().hash, hashOf("c"));

    // The last card ends the queue: current reaches the total of 2 and the stored time moves from
    // 100 to 300, past b's 200.
    rig.api->userVCard(hashOf("c"), Result::Success, card("Cee", {"c"}));
    QTRY_COMPARE(lastProgress(progress).state, int(ContactRecoveryProgress::Finished));
    QCOMPARE(lastProgress(progress).current, qint64(2));
    QCOMPARE(
        rig.settings->getValue("Contacts", "SettingsContactsListLastUpdateTimestamp").toLongLong(),
        qint64(300));
    // With its card c becomes visible and is announced as added. The last emission is read, as the
    // number of earlier ones is left open.
    rig.model->isContactHidden(c, hidden);
    QVERIFY(!hidden);
    QVERIFY(!addedSpy.isEmpty());
    QCOMPARE(addedSpy.last().first().toLongLong(), c);
    rig.model->getContactName(c, name);
    QCOMPARE(name, QStringLiteral("Cee"));

    // The next request asks for changes after the stored time.
    rig.model->onContactUpdatedOnOtherDevice();
    QCOMPARE(rig.api->calls("getList").last().number, quint64(300));
}

// Results and states travel as int and are cast back in the test. A row's result is used twice,
// for the list and later for a card.
void TestContactsModelSync::listFailuresLeaveTheQueue_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    QTest::newRow("network") << int(Result::NetworkError)
                             << int(ContactRecoveryProgress::ConnectingToServer);
    QTest::newRow("other") << int(Result::Declined) << int(ContactRecoveryProgress::UnknownError);
}

// A failure must stop the work without losing it, first when the list itself fails and then when
// the first card of a good list does.
void TestContactsModelSync::listFailuresLeaveTheQueue() {
    QFETCH(int, result);
    QFETCH(int, state);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    // Started after going online, so the single emission expected below belongs to the failed list
    // and not to the connecting.
    QSignalSpy progress(rig.model.get(),
                        &ContactsModelInterface::callbackContactsRecoveryProgressChanged);
    rig.api->contactList({}, Result(result));
    QTRY_COMPARE(progress.size(), 1);
    QCOMPARE(lastProgress(progress).state, state);

    // A good list after the failed one is still accepted, and x, its first record, is asked for.
    rig.api->contactList({record("x", 10), record("y", 20)}, Result::Success);
    QTRY_COMPARE(rig.api->count("userVCard"), 1);
    // The good list may have emitted progress any number of times, so the failure is measured
    // against this count: it must add exactly one.
    const int before = progress.size();
    rig.api->userVCard(hashOf("x"), Result(result));
    QTRY_COMPARE(progress.size(), before + 1);
    QCOMPARE(lastProgress(progress).state, state);
    // Something that must not happen cannot be awaited with QTRY_COMPARE, which would pass at
    // once. The pause gives a wrong request for y the time to show up.
    QTest::qWait(50);
    // The queue waits: y is not asked for, no time stored.
    QCOMPARE(rig.api->count("userVCard"), 1);
    // isValid() tells a key that was not written from a stored 0, so even x's time of 10 must not
    // have been saved.
    QVERIFY(
        !rig.settings->getValue("Contacts", "SettingsContactsListLastUpdateTimestamp").isValid());
}

// The counterpart to the failures above: a record that cannot be asked for, or that the server
// does not know, must not block the queue.
void TestContactsModelSync::unanswerableRecordIsSkipped() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    qint64 two = 0;
    // Two credentials, neither registered, leave no single one to ask by; updateRequests shows the
    // same case as NoCredential. The record for two1 is therefore passed over and z is the first
    // card requested.
    rig.model->addNewContact({{CoreApi::CredentialType::Username, "two1"},
                              {CoreApi::CredentialType::Email, "two@x.org"}},
                             false, two);
    rig.setOnline(true);
    QSignalSpy progress(rig.model.get(),
                        &ContactsModelInterface::callbackContactsRecoveryProgressChanged);
    rig.api->contactList({record("two1", 5), record("z", 6)}, Result::Success);
    QTRY_COMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().hash, hashOf("z"));
    // NotFound is a final answer, unlike NetworkError or Declined. The queue finishes and the time
    // of z, 6, is stored, which also covers the skipped record with 5.
    rig.api->userVCard(hashOf("z"), Result::NotFound);
    QTRY_COMPARE(lastProgress(progress).state, int(ContactRecoveryProgress::Finished));
    QCOMPARE(
        rig.settings->getValue("Contacts", "SettingsContactsListLastUpdateTimestamp").toLongLong(),
        qint64(6));
}

// Walks through the outcomes of an update request: held back offline, Pending, NotFound,
// NoCredential, and last the overload that reports to a callback.
void TestContactsModelSync::updateRequests() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    const qint64 id = rig.addLogin("mia");

    // Offline: nothing is emitted; the update goes out once online.
    rig.model->requestContactUpdate(id);
    QCOMPARE(results.size(), 0);
    QCOMPARE(rig.api->count("userVCard"), 0);
    rig.setOnline(true);
    QCOMPARE(rig.api->count("userVCard"), 1);
    // By its text, as the first registered credential has one.
    QCOMPARE(rig.api->calls("userVCard").first().text, QStringLiteral("mia"));
    // The first request is still unanswered, so a second one for the same contact is refused with
    // Pending and the count of sent requests stays at 1.
    rig.model->requestContactUpdate(id);
    QCOMPARE(updateResults(results), QList<Update>({Update::Pending}));
    QCOMPARE(rig.api->count("userVCard"), 1);

    // No contact has this id. The refusal is emitted inside the call, hence no waiting.
    rig.model->requestContactUpdate(4242);
    QCOMPARE(updateResults(results).last(), Update::NotFound);
    // Unlike the single credential tried next, two unregistered ones give no ground for choosing,
    // so the request ends without asking the server.
    qint64 two = 0;
    rig.model->addNewContact(
        {{CoreApi::CredentialType::Username, "n1"}, {CoreApi::CredentialType::Username, "n2"}},
        false, two);
    rig.model->requestContactUpdate(two);
    QCOMPARE(updateResults(results).last(), Update::NoCredential);
    // A single unregistered credential is taken as registered.
    const qint64 one = rig.addLogin("solo", false);
    rig.model->requestContactUpdate(one);
    QCOMPARE(rig.api->calls("userVCard").last().hash, hashOf("solo"));
    bool registered = false;
    rig.model->isContactRegistered(one, registered);
    QVERIFY(registered);

    // The completion form: true after 0, false after a failure.
    QList<bool> done;
    // The request for mia sent on coming online has not been answered yet. The one answer below
    // brings this callback its true.
    rig.model->requestContactUpdate(id, [&](bool ok) { done << ok; });
    rig.api->userVCard(hashOf("mia"), Result::Success, card("Mia", {"mia"}));
    QTRY_COMPARE(done, QList<bool>({true}));
    rig.model->requestContactUpdate(one, [&](bool ok) { done << ok; });
    rig.api->userVCard(hashOf("solo"), Result::Success, card("Solo", {"solo"}));
    rig.api->userVCard(hashOf("solo"), Result::NotFound);
    QTRY_COMPARE(done, QList<bool>({true, true}));
    // The earlier request for solo is settled, so this one starts afresh and its NotFound arrives
    // as false.
    rig.model->requestContactUpdate(one, [&](bool ok) { done << ok; });
    rig.api->userVCard(hashOf("solo"), Result::NotFound);
    QTRY_COMPARE(done, QList<bool>({true, true, false}));
    // With nothing left in flight the dispatcher must leave the fetching state, or the application
    // would go on showing a running fetch.
    QTRY_VERIFY(!rig.dispatcher->getCurrentState()->isFetchingContactDataState());
}

// One call leads to six requests: the first plus five retries that the model sends on its own
// after an UnknownError. Only the sixth failure is reported.
void TestContactsModelSync::retriesThenFails() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    const qint64 id = rig.addLogin("nora");
    rig.model->requestContactUpdate(id);
    for (int attempt = 1; attempt <= 6; ++attempt) {
        // Waits for the next request before answering it. At attempt 3, for example, the third
        // request must have gone out, otherwise the answer would come too early.
        QTRY_COMPARE(rig.api->count("userVCard"), attempt);
        rig.api->userVCard(hashOf("nora"), Result::UnknownError);
    }
    QTRY_COMPARE(results.size(), 1);
    // A single Failed for six errors: the five before it are kept from the listener.
    QCOMPARE(updateResults(results), QList<Update>({Update::Failed}));
    QCOMPARE(rig.api->count("userVCard"), 6);
    // Later failures give 4 at once.
    rig.model->requestContactUpdate(id);
    // The used-up retries are not granted again: this error is reported after one request, which
    // makes 6 + 1 = 7 in all.
    rig.api->userVCard(hashOf("nora"), Result::UnknownError);
    QTRY_COMPARE(results.size(), 2);
    QCOMPARE(rig.api->count("userVCard"), 7);
}

// The kind numbers select how vCardChecks alters the card: 0 changes a text but not its hash, 1
// names another contact, 2 leaves the card alone, 3 and 4 remove the text and keep a hash.
void TestContactsModelSync::vCardChecks_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<Update>("result");
    QTest::newRow("credential hash not of its text") << 0 << Update::NotFound;
    QTest::newRow("card of another contact") << 1 << Update::Failed;
    QTest::newRow("matching card") << 2 << Update::Ok;
    // A credential without text counts as the hash that was asked for, as in a search.
    QTest::newRow("text-less credential of the asked hash") << 3 << Update::Ok;
    QTest::newRow("text-less credential of another hash") << 4 << Update::NotFound;
}

// A card is applied only if its credentials belong to the contact that was asked for. The name
// shows whether it was applied, the result says why not.
void TestContactsModelSync::vCardChecks() {
    QFETCH(int, kind);
    QFETCH(Update, result);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    // The other contact has to exist in the model, so that kind 1 is a valid card of somebody
    // known and not just an unknown credential.
    rig.addLogin("other");
    const qint64 id = rig.addLogin("olga");
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    rig.model->requestContactUpdate(id);
    Api::VCard vCard = card("Changed", {kind == 1 ? "other" : "olga"});
    // The hash still is that of olga, but the text now hashes to something else. Comparing hashes
    // alone would let this card through.
    if (kind == 0) {
        vCard.credentials.first().original = QStringLiteral("mallory");
    }
    // Without a text there is nothing to check the hash against, so it must equal the asked one:
    // olga for kind 3 passes, other for kind 4 does not.
    if (kind >= 3) {
        vCard.credentials.first().original.clear();
        vCard.credentials.first().hash = kind == 3 ? hashOf("olga") : hashOf("other");
    }
    rig.api->userVCard(hashOf("olga"), Result::Success, vCard);
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(updateResults(results), QList<Update>({result}));
    QString name;
    rig.model->getContactName(id, name);
    // A refused card leaves the old name, which for a contact made by addLogin is its login.
    QCOMPARE(name, result == Update::Ok ? QStringLiteral("Changed") : QStringLiteral("olga"));
    // The mismatched text must not have created or renamed a contact on the way.
    QCOMPARE(rig.model->getIdAndName(hashOf("mallory")).first, qint64(0));
}

void TestContactsModelSync::localTextsWin() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    const qint64 id = rig.addLogin("pat");
    // Called with true as last argument, the texts hold against the server's card. The own-rename
    // test passes false, and there a later card replaces the name.
    rig.model->updateContactNameStrings(id, "My Pat", "Same", true);
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    rig.model->requestContactUpdate(id);
    // The card differs from the contact in the name alone, and that name loses. As nothing changes
    // in effect, callbackContactChanged has to stay silent.
    rig.api->userVCard(hashOf("pat"), Result::Success, card("Their Pat", {"pat"}, {}, "Same"));
    QTRY_COMPARE(results.size(), 1);
    QString name;
    rig.model->getContactName(id, name);
    QCOMPARE(name, QStringLiteral("My Pat"));
    QCOMPARE(changed.size(), 0);
}

// The own card asked for at sign-in comes back after its user named himself on this device
// (the profile page of a new account): it does not take the name away; a later answer does
// bring a name given elsewhere.
void TestContactsModelSync::ownRenameOutlivesAnEarlierAnswer() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    const qint64 me = rig.addLogin("nora");
    rig.account->selfId = me;
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    // The order is the point here: the request leaves before the rename below, so its answer
    // carries older knowledge than the device has.
    rig.model->requestContactUpdate(me);
    QCOMPARE(rig.api->count("userVCard"), 1);
    rig.model->updateContactNameStrings(me, "Nora N", QString(), false);
    rig.api->userVCard(hashOf("nora"), Result::Success, card(QString(), {"nora"}));
    QTRY_COMPARE(results.size(), 1);
    QString name;
    rig.model->getContactName(me, name);
    QCOMPARE(name, QStringLiteral("Nora N"));

    // This request leaves after the rename, so its answer counts as newer and replaces Nora N.
    rig.model->requestContactUpdate(me);
    rig.api->userVCard(hashOf("nora"), Result::Success, card("Nora Elsewhere", {"nora"}));
    QTRY_COMPARE(results.size(), 2);
    rig.model->getContactName(me, name);
    QCOMPARE(name, QStringLiteral("Nora Elsewhere"));
}

// A contact that lacks nothing but its picture takes the picture from the card, keeps its name and
// becomes visible.
void TestContactsModelSync::avatarOnlyUpdateShowsHiddenContact() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    // Added with its data but no picture: flagged for an avatar update.
    qint64 id = rig.model->getId(hashOf("quinn"));
    // The flag is written to the storage behind the model's back; the restart below makes the
    // model load it.
    rig.contacts->updateContactNeedUpdateAvatar(id, true);
    QVERIFY(rig.restart());
    rig.model->updateContactNameStrings(id, "Kept Name", QString(), false);
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    rig.setOnline(true);
    // The placeholder's update and the avatar queue ask once for the same hash.
    QCOMPARE(rig.api->count("userVCard"), 1);
    rig.api->userVCard(hashOf("quinn"), Result::Success, card("Other Name", {"quinn"}, "pic"));
    QTRY_COMPARE(added.size(), 1);
    QString name;
    rig.model->getContactName(id, name);
    QCOMPARE(name, QStringLiteral("Kept Name"));
    QByteArray photo;
    rig.model->getContactSmallAvatar(id, photo);
    QCOMPARE(photo, QByteArray("pic"));
    // Starts with the opposite of the expected value, so a call that leaves it untouched fails the
    // test.
    bool hidden = true;
    rig.model->isContactHidden(id, hidden);
    QVERIFY(!hidden);
}

// Covers notices pushed to the model: list changes, a person who joined, and profile updates with
// and without a card.
void TestContactsModelSync::notifications() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    // Coming online has already requested a list, so later counts are taken relative to this one.
    const int lists = rig.api->count("getList");

    // Importing account data holds the list refreshes back.
    rig.dispatcher->setImportingAccountData(true);
    rig.model->onContactListImported();
    rig.model->onContactUpdatedOnOtherDevice();
    QCOMPARE(rig.api->count("getList"), lists);
    rig.dispatcher->setImportingAccountData(false);
    // Three notices have come by now, but the count rises by one: the two held back during the
    // import are not sent in addition.
    rig.model->onContactListImported();
    QCOMPARE(rig.api->count("getList"), lists + 1);
    // Synced-contact records are now skipped.
    rig.api->contactList({record("synced", 1, false, false, true)}, Result::Success);
    QTRY_COMPARE(rig.model->getCurrentRecoveryProgress().state,
                 int(ContactRecoveryProgress::Finished));
    QCOMPARE(rig.model->getIdAndName(hashOf("synced")).first, qint64(0));

    // A joined person: hidden, not needing an update, announced with its credential.
    QSignalSpy joined(rig.model.get(), &ContactsModelInterface::callbackUserJoinedMessenger);
    // The notice carries the card in serialised form, so the contact is complete without a request
    // to the server.
    rig.model->onUserJoinedMessenger(hashOf("rosa"),
                                     ContactsServerApi::writeVCard(card("Rosa", {"rosa"})));
    QCOMPARE(joined.size(), 1);
    QCOMPARE(joined.first().first().toString(), QStringLiteral("rosa"));
    const qint64 rosa = rig.model->getIdAndName(hashOf("rosa")).first;
    bool flag = false;
    rig.model->isContactHidden(rosa, flag);
    QVERIFY(flag);
    rig.model->isContactNeedUpdate(rosa, flag);
    QVERIFY(!flag);
    QString name;
    rig.model->getContactName(rosa, name);
    QCOMPARE(name, QStringLiteral("Rosa"));
    // A contact the user already sees stays in his list.
    const qint64 known = rig.addLogin("known");
    rig.model->isContactHidden(known, flag);
    QVERIFY(!flag);
    rig.model->onUserJoinedMessenger(hashOf("known"), QByteArray());
    // The contact is announced as joined like a new one, but unlike rosa it must not become
    // hidden.
    QCOMPARE(joined.size(), 2);
    rig.model->isContactHidden(known, flag);
    QVERIFY(!flag);

    // A profile update with its card applies it at once.
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    rig.model->onProfileUpdatedV2(hashOf("rosa"),
                                  ContactsServerApi::writeVCard(card("Rosa R", {"rosa"})));
    QCOMPARE(updateResults(results), QList<Update>({Update::Ok}));
    rig.model->getContactName(rosa, name);
    QCOMPARE(name, QStringLiteral("Rosa R"));
    // The update getId asked for is answered; then a bare notice asks again.
    rig.api->userVCard(hashOf("rosa"), Result::Success, card("Rosa R", {"rosa"}));
    QTRY_COMPARE(results.size(), 2);
    const int asked = rig.api->count("userVCard");
    // Two notices but one request: a profile update for a hash no contact has is dropped instead
    // of creating a contact.
    rig.model->onProfileUpdated(hashOf("rosa"));
    rig.model->onProfileUpdated(hashOf("unknown person"));
    QCOMPARE(rig.api->count("userVCard"), asked + 1);
}

// Runs the tests with an event loop but without a GUI. The .moc include below is needed because
// the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestContactsModelSync)
#include "tst_contactsmodelsync.moc"
