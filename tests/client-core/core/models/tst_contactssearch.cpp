/*
 * Checks how the contacts model looks up people, publishes the own card and passes on activity, by
 * comparing what it sends to the server with what it reports through its signals. A search cleans
 * the typed text, hashes it and sends both; the card in the answer then refreshes a known contact
 * or creates a hidden one. Requests are recorded in rig.api, which also gives the answers, and the
 * dispatcher's fetching state must end with the last open request. A test sets up its own Rig, so
 * contacts and stored data do not leak into the next.
 */
#include <QSignalSpy>
#include <QtTest>

#include "contactsmodeltestsupport.h"

using namespace contactstest;
using Search = CoreApi::SearchContactResult;
using Publish = CoreApi::PublishContactResult;
using PublishAnswer = Api::PublishMyVCardResult;

namespace {

// Sets text and hash independently of each other, which allows a credential without a text or with
// a hash that does not fit it.
Api::ContactCredential credential(const QString& text, const QByteArray& hash) {
    Api::ContactCredential c;
    c.original = text;
    c.hash = hash;
    return c;
}

// Pairs the contact id with the result of the latest search. An unsuccessful search carries the id
// -1. The spy must hold at least one emission.
QPair<qint64, Search> lastSearch(const QSignalSpy& spy) {
    return {spy.last().at(0).toLongLong(), spy.last().at(1).value<Search>()};
}

// True while the dispatcher counts a request as running. A request that ends without clearing this
// would leave the application fetching forever.
bool fetching(Rig& rig) {
    return rig.dispatcher->getCurrentState()->isFetchingContactDataState();
}

}  // namespace

// Searching people, publishing the own profile and activity, with the server's API faked on
// its own thread over real storages.
class TestContactsSearch : public QObject {
    Q_OBJECT
private slots:
    // The publish result is a signal argument that crosses from the fake's thread to the model's.
    // Queued delivery needs the type registered, so this runs before the first test.
    void initTestCase() { qRegisterMetaType<Api::PublishMyVCardResult>(); }
    void phoneNumberIsSearchedNormalised();
    void ownCredentialIsNotSearched();
    void repeatedSearchIsPending();
    void blanksAroundTheTextAreLeftOut_data();
    void blanksAroundTheTextAreLeftOut();
    void failedSearches_data();
    void failedSearches();
    void knownContactIsRefreshed();
    void unknownPersonBecomesHiddenFoundContact();
    void onlyTheTrueSupportAccountBecomesSupport_data();
    void onlyTheTrueSupportAccountBecomesSupport();
    void inFlightAnswerLeavesUpdateWaiting();
    void publishUnknownId();
    void publishResults_data();
    void publishResults();
    void ownCardIsPublishedWhenComingOnline();
    void activity();
};

// Brackets, blanks and hyphens are dropped and the leading 8 becomes +7. The hash must be made
// from this form, since one made from the typed text would match no account.
void TestContactsSearch::phoneNumberIsSearchedNormalised() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    rig.setOnline(true);
    rig.model->requestContactSearch(QStringLiteral("8 (916) 123-45-67"), false);
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().text, QStringLiteral("+79161234567"));
    QCOMPARE(rig.api->calls("userVCard").first().hash, hashOf("+79161234567"));
    // No answer has been given, so the search is still running.
    QVERIFY(fetching(rig));
}

// With excludeSelf the model recognises the user's own credential and answers without the server.
void TestContactsSearch::ownCredentialIsNotSearched() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    qint64 self = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Email, "Me@Mail.test"}}, true, self);
    // Only now does the model know which contact is the user, as the id comes from adding it.
    rig.account->selfId = self;
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    // The case differs from the stored credential on purpose: the comparison must be made on the
    // normalised text.
    rig.model->requestContactSearch(QStringLiteral("ME@mail.test"), true);
    // The result is emitted inside the call, so no waiting is needed.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(lastSearch(spy), qMakePair(qint64(-1), Search::NotFound));
    QCOMPARE(rig.api->count("userVCard"), 0);
    // Without excludeSelf the own address is an ordinary search.
    rig.model->requestContactSearch(QStringLiteral("ME@mail.test"), false);
    QCOMPARE(rig.api->count("userVCard"), 1);
}

// Two spellings of one text are one search. The rig is not set online here: unlike an update
// request, a search is sent regardless.
void TestContactsSearch::repeatedSearchIsPending() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    rig.model->requestContactSearch(QStringLiteral("Zed"), false);
    rig.model->requestContactSearch(QStringLiteral("zed"), false);
    // This one result belongs to the second call. The first has no result yet, and no further
    // request was sent for the repetition.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(lastSearch(spy), qMakePair(qint64(-1), Search::Pending));
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().text, QStringLiteral("zed"));

    rig.api->userVCard(hashOf("zed"), Result::Success, card("Zed", {"zed"}));
    // One answer gives one more result, not one for each of the two calls.
    QTRY_COMPARE(spy.size(), 2);
    const qint64 id = spy.last().at(0).toLongLong();
    QCOMPARE(spy.last().at(1).value<Search>(), Search::Found);
    QVERIFY(id > 0);
    QVERIFY(!fetching(rig));
}

// An empty second column marks the row in which nothing remains to search for; the test takes a
// separate path for it.
void TestContactsSearch::blanksAroundTheTextAreLeftOut_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("searched");
    QTest::newRow("blank after") << "Zed " << "zed";
    QTest::newRow("line end after") << "zed\n" << "zed";
    QTest::newRow("tab and blanks") << "\t zed  " << "zed";
    QTest::newRow("blank inside kept") << " ann lee " << "ann lee";
    QTest::newRow("blanks only") << "  \n" << QString();
}

void TestContactsSearch::blanksAroundTheTextAreLeftOut() {
    QFETCH(QString, text);
    QFETCH(QString, searched);
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    rig.model->requestContactSearch(text, false);
    if (searched.isEmpty()) {
        // Nothing to look for: not found at once, nothing asked.
        QCOMPARE(spy.size(), 1);
        QCOMPARE(lastSearch(spy), qMakePair(qint64(-1), Search::NotFound));
        QCOMPARE(rig.api->count("userVCard"), 0);
        QVERIFY(!fetching(rig));
        return;
    }
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().text, searched);
    // The hash has to come from the trimmed text as well. With the blank left in, "Zed " would
    // hash differently from the account zed.
    QCOMPARE(rig.api->calls("userVCard").first().hash, hashOf(searched));
    rig.api->userVCard(hashOf(searched), Result::Success, card("Zed", {searched}));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.last().at(1).value<Search>(), Search::Found);
}

// NetworkError and Declined are both reported as UnknownError to a searcher, while the list
// synchronisation tells them apart. An answer of Pending is passed on as it is.
void TestContactsSearch::failedSearches_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("expected");
    QTest::newRow("not found") << int(Result::NotFound) << int(Search::NotFound);
    QTest::newRow("in flight") << int(Result::Pending) << int(Search::Pending);
    QTest::newRow("network") << int(Result::NetworkError) << int(Search::UnknownError);
    QTest::newRow("declined") << int(Result::Declined) << int(Search::UnknownError);
}

// A failed search must end completely: one result with the id -1, no fetching state and no trace
// that blocks the next attempt.
void TestContactsSearch::failedSearches() {
    QFETCH(int, answer);
    QFETCH(int, expected);
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    rig.model->requestContactSearch(QStringLiteral("nobody"), false);
    rig.api->userVCard(hashOf("nobody"), Result(answer));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(lastSearch(spy), qMakePair(qint64(-1), Search(expected)));
    QVERIFY(!fetching(rig));
    // The search is over: asking again sends again.
    rig.model->requestContactSearch(QStringLiteral("nobody"), false);
    // If the failed search were still remembered, the repetition would be refused as Pending and
    // the count would stay at 1.
    QCOMPARE(rig.api->count("userVCard"), 2);
}

// A search that hits a contact already in the model reports Exist with that contact's id, and the
// card brings its name and photo up to date.
void TestContactsSearch::knownContactIsRefreshed() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    const qint64 amy = rig.addLogin("amy");
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    rig.model->requestContactSearch(QStringLiteral("amy"), false);
    rig.api->userVCard(hashOf("amy"), Result::Success, card("Amy A", {"amy"}, "amy-photo"));
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(lastSearch(spy), qMakePair(amy, Search::Exist));
    QString name;
    rig.model->getContactName(amy, name);
    QCOMPARE(name, QStringLiteral("Amy A"));
    QByteArray photo;
    rig.model->getContactSmallAvatar(amy, photo);
    QCOMPARE(photo, QByteArray("amy-photo"));
    // How many change signals the name and the photo cause is left open; there must be at least
    // one.
    QVERIFY(!changed.isEmpty());
    // Preset to true so that the check fails if the call does not write it.
    bool needUpdate = true;
    rig.model->isContactNeedUpdate(amy, needUpdate);
    QVERIFY(!needUpdate);
    // Stored too: a restart keeps the texts and the photo.
    QVERIFY(rig.restart());
    // Read after the restart, so the name must come from the storage and not from the old model's
    // memory.
    rig.model->getContactName(amy, name);
    QCOMPARE(name, QStringLiteral("Amy A"));
}

// Somebody found by hash becomes a contact the model can work with, but one that stays out of the
// user's list.
void TestContactsSearch::unknownPersonBecomesHiddenFoundContact() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    // Here only the hash is known, as when no text was typed, so the request goes out with an
    // empty text.
    rig.model->requestContactSearchByHash(hashOf("kim"), QString());
    QCOMPARE(rig.api->calls("userVCard").size(), 1);
    QCOMPARE(rig.api->calls("userVCard").first().text, QString());
    Api::VCard vCard = card("Kim", {}, "kim-photo", "Kim Co");
    // The credential has no text to check its hash against. It is accepted because the hash is the
    // one that was asked for.
    vCard.credentials << credential(QString(), hashOf("kim"));
    rig.api->userVCard(hashOf("kim"), Result::Success, vCard);
    QTRY_COMPARE(spy.size(), 1);
    const qint64 id = spy.last().at(0).toLongLong();
    QCOMPARE(spy.last().at(1).value<Search>(), Search::Found);
    const ContactsModel::ContactPtr kim = rig.model->getContactByContactId(id);
    QVERIFY(kim);
    // Hidden keeps the contact out of getContactsList, found marks it as the product of a search.
    // Both are checked, since either could be set without the other.
    QVERIFY(kim->hidden);
    QVERIFY(kim->found);
    QCOMPARE(kim->name, QStringLiteral("Kim"));
    QCOMPARE(kim->company, QStringLiteral("Kim Co"));
    QCOMPARE(kim->photo, QByteArray("kim-photo"));
    // The hash leads back to the same contact, so a later lookup does not create a second one.
    QCOMPARE(rig.model->getIdAndName(hashOf("kim")).first, id);
    QList<qint64> visible;
    rig.model->getContactsList(visible);
    QVERIFY(!visible.contains(id));
    // Found people do not survive a restart.
    QVERIFY(rig.restart());
    QVERIFY(!rig.model->getContactByContactId(id));
}

// The card claims the text support_bot in both rows; what differs is the hash that comes with it.
void TestContactsSearch::onlyTheTrueSupportAccountBecomesSupport_data() {
    QTest::addColumn<QByteArray>("claimedHash");
    QTest::addColumn<bool>("support");
    QTest::newRow("true") << hashOf("support_bot") << true;
    QTest::newRow("forged hash") << hashOf("mallory") << false;
}

// The support role is given for a credential whose hash fits its text, not for the text alone.
void TestContactsSearch::onlyTheTrueSupportAccountBecomesSupport() {
    QFETCH(QByteArray, claimedHash);
    QFETCH(bool, support);
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    // The forged row searches for mallory, so the wrong claim arrives within the card of an
    // ordinary account.
    const QString searched = support ? QStringLiteral("support_bot") : QStringLiteral("mallory");
    rig.model->requestContactSearch(searched, false);
    Api::VCard vCard = card("Support");
    vCard.credentials << credential(QStringLiteral("support_bot"), claimedHash);
    // This fitting credential lets the forged card still answer the search. The result is Found in
    // both rows, and the difference shows in the support role alone.
    if (!support) vCard.credentials << credential(searched, hashOf(searched));
    rig.api->userVCard(hashOf(searched), Result::Success, vCard);
    QTRY_COMPARE(spy.size(), 1);
    const qint64 id = spy.last().at(0).toLongLong();
    QCOMPARE(spy.last().at(1).value<Search>(), Search::Found);
    QVERIFY(id > 0);
    QCOMPARE(rig.model->getSupportContactIdInfo().first, support);
    if (support) QCOMPARE(rig.model->getSupportContactIdInfo().second, id);
    // The support contact is not marked as a search find, while the ordinary account in the forged
    // row is.
    QCOMPARE(rig.model->getContactByContactId(id)->found, !support);
    // A forged credential never names a contact.
    if (!support) QCOMPARE(rig.model->getIdAndName(hashOf("support_bot")).first, qint64(0));
}

// An update and a search of the same contact run side by side. An answer of Pending may end the
// search, but must leave the update waiting for its card.
void TestContactsSearch::inFlightAnswerLeavesUpdateWaiting() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    rig.setOnline(true);
    const qint64 bob = rig.addLogin("bob");
    // Forgets the requests recorded so far, so the counts below start from zero.
    rig.api->clear();
    QList<bool> done;
    rig.model->requestContactUpdate(bob, [&done](bool ok) { done << ok; });
    QSignalSpy updates(rig.model.get(), &ContactsModelInterface::callbackContactUpdateResult);
    QSignalSpy searches(rig.model.get(), &ContactsModelInterface::callbackContactSearchResult);
    rig.model->requestContactSearch(QStringLiteral("bob"), false);
    // The search is not merged into the running update; both requests go out for the one hash.
    QCOMPARE(rig.api->count("userVCard"), 2);

    // The server API answers the second request of one hash at once.
    rig.api->userVCard(hashOf("bob"), Result::Pending);
    QTRY_COMPARE(searches.size(), 1);
    QCOMPARE(lastSearch(searches), qMakePair(qint64(-1), Search::Pending));
    // Neither the signal nor the callback may fire here: the update's own request is still open.
    QVERIFY(updates.isEmpty());
    QVERIFY(done.isEmpty());
    // Still waiting: another update of bob is refused as in flight.
    rig.model->requestContactUpdate(bob);
    QCOMPARE(updates.size(), 1);
    QCOMPARE(updates.last().at(1).value<CoreApi::UpdateContactResult>(),
             CoreApi::UpdateContactResult::Pending);

    rig.api->userVCard(hashOf("bob"), Result::Success, card("Bob B", {"bob"}));
    QTRY_COMPARE(done, QList<bool>{true});
    QCOMPARE(updates.last().at(1).value<CoreApi::UpdateContactResult>(),
             CoreApi::UpdateContactResult::Ok);
    // The card settles the update alone. The search ended with Pending and does not get a second
    // result.
    QCOMPARE(searches.size(), 1);
    QString name;
    rig.model->getContactName(bob, name);
    QCOMPARE(name, QStringLiteral("Bob B"));
    QVERIFY(!fetching(rig));
}

// An id without a contact fails within the call, before anything is sent or the fetching state is
// entered.
void TestContactsSearch::publishUnknownId() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackPublishContactResult);
    rig.model->requestPublishContactV2(4242);
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.first().first().value<Publish>(), Publish::Failed);
    QCOMPARE(rig.api->count("publish"), 0);
    QVERIFY(!fetching(rig));
}

// memoryAfter is the avatar the model shows, storedAfter the one on disk. Success makes the new
// one permanent, an unsent card keeps it in memory for now, and the two failures go back to the
// old one. restored tells whether that return is signalled.
void TestContactsSearch::publishResults_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QByteArray>("memoryAfter");
    QTest::addColumn<QByteArray>("storedAfter");
    QTest::addColumn<bool>("restored");
    QTest::newRow("published") << int(PublishAnswer::Success) << int(Publish::Published)
                               << QByteArray("new") << QByteArray("new") << false;
    QTest::newRow("not sent") << int(PublishAnswer::Pending) << int(Publish::NotSent)
                              << QByteArray("new") << QByteArray("old") << false;
    QTest::newRow("failed") << int(PublishAnswer::UnknownError) << int(Publish::Failed)
                            << QByteArray("old") << QByteArray("old") << true;
    QTest::newRow("network") << int(PublishAnswer::NetworkError) << int(Publish::NetworkFailure)
                             << QByteArray("old") << QByteArray("old") << true;
}

// The own avatar is changed in memory first, then the publish result decides whether the change
// stays. Along the way it checks the card sent and the hashes it is sent with.
void TestContactsSearch::publishResults() {
    QFETCH(int, answer);
    QFETCH(int, expected);
    QFETCH(QByteArray, memoryAfter);
    QFETCH(QByteArray, storedAfter);
    QFETCH(bool, restored);
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    const qint64 self = rig.addLogin("me");
    rig.account->selfId = self;
    const qint64 amy = rig.addLogin("amy");
    const qint64 eve = rig.addLogin("eve");
    // A blocked contact, to show below that its hash is left out of the publish.
    QCOMPARE(rig.model->updateContactBlocked(eve, true, true), 0);
    rig.model->updateContactNameStrings(self, "Me M", "Me Co", true);
    // The first flag is what separates this call from the next: true writes the avatar to the
    // storage, giving the failed publish something to return to.
    QCOMPARE(rig.model->updateContactSmallAvatar(self, "old", true, false), 0);
    // Set in memory only: the publish makes it permanent.
    QCOMPARE(rig.model->updateContactSmallAvatar(self, "new", false, false), 0);
    QSignalSpy results(rig.model.get(), &ContactsModelInterface::callbackPublishContactResult);
    // Set up after the avatars were prepared, so an avatar change seen later can only come from
    // the publish.
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    QSignalSpy profile(rig.model.get(), &ContactIdHashConverterInterface::callbackMyProfileUpdated);

    rig.model->requestPublishContactV2(self);
    QVERIFY(fetching(rig));
    QCOMPARE(rig.api->count("publish"), 1);
    const FakeContactsApi::Call sent = rig.api->calls("publish").first();
    QCOMPARE(sent.vCard.name, QStringLiteral("Me M"));
    QCOMPARE(sent.vCard.company, QStringLiteral("Me Co"));
    QCOMPARE(sent.vCard.photo, QByteArray("new"));
    QCOMPARE(sent.vCard.credentials.size(), 1);
    QCOMPARE(sent.vCard.credentials.first().hash, hashOf("me"));
    // The hashes cover the contacts without the blocked one, and the user's own hash closes the
    // list.
    QVERIFY(sent.hashes.contains(hashOf("amy")));
    QVERIFY(!sent.hashes.contains(hashOf("eve")));
    QCOMPARE(sent.hashes.last(), hashOf("me"));
    Q_UNUSED(amy);

    // The signal is emitted through answer(), so it reaches the model from the fake like a real
    // reply and has to be awaited.
    rig.api->answer(
        [api = rig.api.get(), answer] { emit api->callbackPublishMyVCardResult(PublishAnswer(answer)); });
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first().first().value<Publish>(), Publish(expected));
    QByteArray photo;
    rig.model->getContactSmallAvatar(self, photo);
    QCOMPARE(photo, memoryAfter);
    QByteArray stored;
    // Reads the storage directly, past the model. After an unsent card the two differ: new in
    // memory, old on disk.
    rig.contacts->getContactSmallAvatar(stored, self);
    QCOMPARE(stored, storedAfter);
    bool avatarChanged = false;
    // Other contacts or fields may have changed too, so the emissions are searched for the own
    // contact with the Avatar field.
    for (const QList<QVariant>& args : changed)
        avatarChanged |= args.at(0).toLongLong() == self &&
                         args.at(1).value<CoreApi::ContactChangedField>() ==
                             CoreApi::ContactChangedField::Avatar;
    QCOMPARE(avatarChanged, restored);
    // The profile counts as updated only when the server has taken it, not when the card is still
    // unsent.
    QCOMPARE(profile.size(), expected == int(Publish::Published) ? 1 : 0);
    QVERIFY(!fetching(rig));
}

// A wish to publish raised while offline is kept until the connection is there, and is then used
// up.
void TestContactsSearch::ownCardIsPublishedWhenComingOnline() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    rig.account->selfId = rig.addLogin("me");
    // The signal is emitted on the storage's behalf to raise the wish without a real change.
    emit rig.contacts->callbackNeedUpdateOwnVcard();
    QCOMPARE(rig.api->count("publish"), 0);
    rig.setOnline(true);
    QCOMPARE(rig.api->count("publish"), 1);
    // Going offline and online again must not publish a second time, although the first publish
    // was never answered.
    rig.setOnline(false);
    rig.setOnline(true);
    QCOMPARE(rig.api->count("publish"), 1);
}

// Covers both directions: own activity goes out by the contact's hash, and incoming activity is
// translated from a hash to a contact id.
void TestContactsSearch::activity() {
    Rig rig;
    QVERIFY(rig.ready && rig.start());
    const qint64 amy = rig.addLogin("amy");
    const qint64 unregistered = rig.addLogin("newbie", false);
    qint64 twoUnregistered = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Username, "x1"},
                              {CoreApi::CredentialType::Username, "x2"}},
                             false, twoUnregistered);
    // The return value tells the cases apart: 1 for an unknown contact, 2 for one without a
    // registered credential, 0 when the activity is sent.
    QCOMPARE(rig.model->sendMyActivityToContact(999, CoreApi::ChatActivity(1)), 1);
    QCOMPARE(rig.model->sendMyActivityToContact(twoUnregistered, CoreApi::ChatActivity(1)), 2);
    // A single unregistered credential is not enough here, whereas an update request takes it as
    // registered.
    QCOMPARE(rig.model->sendMyActivityToContact(unregistered, CoreApi::ChatActivity(1)), 2);
    QCOMPARE(rig.model->sendMyActivityToContact(amy, CoreApi::ChatActivity(7)), 0);
    // Four calls, one request: those that returned 1 or 2 have sent nothing.
    QTRY_COMPARE(rig.api->count("activity"), 1);
    QCOMPARE(rig.api->calls("activity").first().hash, hashOf("amy"));
    QCOMPARE(rig.api->calls("activity").first().number, quint64(7));

    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackUserActivityReceived);
    Api* api = rig.api.get();
    rig.api->answer([api] {
        // The stranger comes first on purpose. Signals keep their order, so once amy's has arrived
        // the stranger's has been handled, and a count of 1 proves it was dropped.
        emit api->callbackUserActivityReceived(hashOf("stranger"), CoreApi::ChatActivity(3));
        emit api->callbackUserActivityReceived(hashOf("amy"), CoreApi::ChatActivity(5));
    });
    QTRY_COMPARE(spy.size(), 1);
    QCOMPARE(spy.first().at(0).toLongLong(), amy);
    QCOMPARE(spy.first().at(1).value<CoreApi::ChatActivity>(), CoreApi::ChatActivity(5));
}

// Supplies main() with the event loop that the QTRY checks and the queued answers depend on; no
// GUI is started.
QTEST_GUILESS_MAIN(TestContactsSearch)
#include "tst_contactssearch.moc"
