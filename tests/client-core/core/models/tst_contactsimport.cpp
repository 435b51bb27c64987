/*
 * Takes an address book through the contacts model from text to visible contacts. The book is
 * parsed, filtered and sent as a session, and the server then answers with a count of found people
 * and with packed cards, in either order. The session id returned by send() ties these answers to
 * the stored entries, so a test must send a book before it can feed answers. The count comes from
 * the fake API's thread and needs a wait, while cards are handed to the model directly.
 */
#include <QSignalSpy>
#include <QtTest>

#include "contactsmodeltestsupport.h"
#include "testplatform.h"

using namespace contactstest;

namespace {

using ImportResult = QPair<bool, qint64>;

// An address book whose entries carry pictures.
class PicturePlatform : public TestPlatform {
public:
    // Both pictures are the same for any entry and stay empty until a test fills them, which
    // stands for an address book without pictures.
    QByteArray small;
    QByteArray big;
    QByteArray getContactSmallAvatar(const QString&) override { return small; }
    QByteArray getContactBigAvatar(const QString&) override { return big; }
};

// Keeps the first two arguments of each signal, success and the number imported, so a whole run
// can be compared with one list, including its order and length.
QList<ImportResult> importResults(const QSignalSpy& spy) {
    QList<ImportResult> results;
    for (const QList<QVariant>& args : spy) results << qMakePair(args.at(0).toBool(), args.at(1).toLongLong());
    return results;
}

// Builds a card in the packed form the model expects from the server. The phone is the one
// credential, and its hash is what links the card to an entry of the session.
QByteArray packedCard(const QString& name, const QString& phone, const QByteArray& photo = {}) {
    Api::VCard vCard = card(name, {phone}, photo);
    vCard.credentials.first().type = 1;
    return ContactsServerApi::writeVCard(vCard);
}

// Writes four fields per entry: platform id, credential, phone and name. For one phone "+71" the
// text is "id0,+71,+71,Name 0". Commas are not escaped, so a phone must not contain one, and an
// empty list gives an empty text, which the parser refuses.
QString book(const QStringList& phones) {
    QStringList fields;
    for (int i = 0; i < phones.size(); ++i)
        fields << QStringLiteral("id%1").arg(i) << phones.at(i) << phones.at(i)
               << QStringLiteral("Name %1").arg(i);
    return fields.join(QLatin1Char(','));
}

struct ImportRig : Rig {
    explicit ImportRig(std::shared_ptr<CoreApi::PlatformInterface> platform = nullptr) {
        // The model made by the base rig is replaced before start() and addLogin(), so both
        // already work with the model that has the platform.
        if (platform) {
            model = std::make_shared<ContactsModel>(nullptr, dispatcher, api, contacts,
                                                    unencrypted, account, settings, nullptr,
                                                    platform);
        }
        ready = ready && start();
        // Without a user id the model refuses to send a book, as notSignedInOrMalformed() shows.
        account->selfId = addLogin("me");
    }
    // Sends the book and answers the session id the fake API received.
    qint64 send(const QStringList& phones) {
        const int before = api->count("import");
        int count = -1;
        if (!model->sendImportContactsFromAddressbook(phones.size(), book(phones), &count))
            return 0;
        // The request reaches the fake API on another thread, so it is awaited by comparing with
        // the number of earlier imports.
        if (!QTest::qWaitFor([&] { return api->count("import") == before + 1; }, 5000)) return 0;
        return api->calls("import").last().import.sessionId;
    }
    // Plays the server's answer on the fake API's thread, so it reaches the model some time after
    // this call returns. The values are captured by copy because the lambda runs after the
    // arguments are gone.
    void serverCount(qint64 session, Result result, qint64 imported, qint64 potential = 0) {
        Api* a = api.get();
        api->answer([=] {
            emit a->callbackImportContactsFromAddressbookResult(session, result, imported,
                                                                potential, 0);
        });
    }
};

}  // namespace

// The address-book import over real storages, with the server's API faked on its own thread.
class TestContactsImport : public QObject {
    Q_OBJECT
private slots:
    void parsing_data();
    void parsing();
    void sendingFiltersTheBook();
    void notSignedInOrMalformed();
    void sessionCompletes_data();
    void sessionCompletes();
    void failures();
    void foundPeopleBecomeVisibleContacts();
    void onlyOwnSessionsAndEntriesApply();
    void platformPictures_data();
    void platformPictures();
};

void TestContactsImport::parsing_data() {
    QTest::addColumn<QString>("data");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("first");  // platform id, credential, phone, name
    QTest::addColumn<int>("entries");
    QTest::addColumn<qint64>("credentials");
    QTest::addColumn<qint64>("duplicates");
    // The spaces around the phone and the name are trimmed and those inside them stay.
    QTest::newRow("four fields")
        << QStringLiteral("p1,+79161234567,  +7 916 123-45-67 , Anna Bell ") << true
        << QStringList{"p1", "+79161234567", "+7 916 123-45-67", "Anna Bell"} << 1 << qint64(1)
        << qint64(0);
    // The platform id is not trimmed, unlike the other fields, since the address book must
    // recognise it when asked about the entry again.
    QTest::newRow("id kept as given") << QStringLiteral(" p1 ,1,2,3") << true
                                      << QStringList{" p1 ", "1", "2", "3"} << 1 << qint64(1)
                                      << qint64(0);
    // The number of fields must be a multiple of four. The one extra field fails the whole text,
    // and not even the complete first entry is returned.
    QTest::newRow("five fields") << QStringLiteral("p1,1,2,3,4") << false << QStringList() << 0
                                 << qint64(0) << qint64(0);
    QTest::newRow("empty") << QString() << false << QStringList() << 0 << qint64(0) << qint64(0);
    QTest::newRow("empty platform id") << QStringLiteral(",1,2,3") << false << QStringList() << 0
                                       << qint64(0) << qint64(0);
    // An entry without a credential is kept but does not add to the number of credentials.
    QTest::newRow("empty credential") << QStringLiteral("p1,,555 1,Bob") << true
                                      << QStringList{"p1", "", "555 1", "Bob"} << 1 << qint64(0)
                                      << qint64(0);
    // After trimming, both credentials are "+7916". The first entry is kept, and the counters tell
    // the rest: 2 credentials seen, 1 of them a duplicate.
    QTest::newRow("duplicate credential")
        << QStringLiteral("p1,+7916,a,A,p2, +7916 ,b,B") << true
        << QStringList{"p1", "+7916", "a", "A"} << 1 << qint64(2) << qint64(1);
}

void TestContactsImport::parsing() {
    QFETCH(QString, data);
    QFETCH(bool, ok);
    QFETCH(QStringList, first);
    QFETCH(int, entries);
    QFETCH(qint64, credentials);
    QFETCH(qint64, duplicates);
    QList<_ContactSync> parsed;
    qint64 credentialCount = 0;
    qint64 duplicateCount = 0;
    QCOMPARE(ContactsModel::parseContactsDataString(data, &parsed, &credentialCount,
                                                    ContactsModel::FullEntry, &duplicateCount),
             ok);
    QCOMPARE(parsed.size(), entries);
    QCOMPARE(credentialCount, credentials);
    // A refused text gives no entries, so first() below would have nothing to return.
    if (!ok) return;
    QCOMPARE(duplicateCount, duplicates);
    const _ContactSync& e = parsed.first();
    QCOMPARE(QStringList({e.platformId, e.credential, e.originalPhone, e.name}), first);
    // The hash is taken from the trimmed credential, so the same number written with extra spaces
    // leads to the same person.
    QCOMPARE(e.credentialHash, hashOf(e.credential));
    QCOMPARE(e.status, _ContactSync::New);
}

// The user's own number and entries that were sent before are left out of a request. What remains
// keeps its own name and hash.
void TestContactsImport::sendingFiltersTheBook() {
    ImportRig rig;
    QVERIFY(rig.ready);
    qint64 self = 0;
    // The user is made a contact with a real phone, so that the book can contain the user's own
    // number.
    rig.model->addNewContact({{CoreApi::CredentialType::Phone, "+70000000000"}}, true, self);
    rig.account->selfId = self;
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult);
    QVERIFY(rig.send({"+71111111111", "+70000000000", "+72222222222"}) != 0);
    const Api::ImportContactsSessionRequestData sent = rig.api->calls("import").last().import;
    // The second entry is the user and is dropped. The names below are "Name 0" and "Name 2", so
    // names and credentials are filtered together and do not shift against each other.
    QCOMPARE(sent.credentials, QList<QByteArray>({"+71111111111", "+72222222222"}));
    QCOMPARE(sent.credentialHashes, QList<QByteArray>({hashOf("+71111111111"), hashOf("+72222222222")}));
    QCOMPARE(sent.names, QList<QByteArray>({"Name 0", "Name 2"}));
    QCOMPARE(sent.contactsForImportCount, qint64(2));
    QCOMPARE(sent.normalizedPhonesCount, qint64(2));
    QVERIFY(spy.isEmpty());

    // The same book again: nothing goes out; one new entry goes alone.
    int count = -1;
    const QString again = book({"+71111111111", "+70000000000", "+72222222222"});
    // With nothing left to send the import is done at once: the count is 0 and a successful result
    // with 0 people is signalled during the call, with no server involved.
    QVERIFY(rig.model->sendImportContactsFromAddressbook(3, again, &count));
    QCOMPARE(count, 0);
    QCOMPARE(importResults(spy), QList<ImportResult>({{true, 0}}));
    QVERIFY(rig.send({"+71111111111", "+73333333333"}) != 0);
    QCOMPARE(rig.api->calls("import").last().import.credentials,
             QList<QByteArray>({"+73333333333"}));
    QCOMPARE(rig.api->count("import"), 2);

    // One entry twice: the platform's count includes the duplicate.
    const QString twice = QStringLiteral("a,+74444444444,x,X,b,+74444444444,y,Y");
    // The platform says 2 and the text holds one entry plus one duplicate, so the numbers agree.
    // The count handed back is 1, the entries that remain.
    QVERIFY(rig.model->sendImportContactsFromAddressbook(2, twice, &count));
    QCOMPARE(count, 1);
}

void TestContactsImport::notSignedInOrMalformed() {
    ImportRig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult);
    int count = -1;
    const QString twice = QStringLiteral("a,+74444444444,x,X,b,+74444444444,y,Y");
    // The same text as in the previous test, but announced as 1 entry. Two were found with the
    // duplicate counted, so the book is refused.
    QVERIFY(!rig.model->sendImportContactsFromAddressbook(1, twice, &count));
    QCOMPARE(count, 0);
    QVERIFY(!rig.model->sendImportContactsFromAddressbook(1, QStringLiteral("a,b,c"), &count));
    const qint64 self = rig.account->selfId;
    // An id of 0 means that nobody is signed in. It is put back at once so that the rest of the
    // test has a user again.
    rig.account->selfId = 0;
    QVERIFY(!rig.model->sendImportContactsFromAddressbook(1, book({"+71111111111"}), &count));
    rig.account->selfId = self;
    // A refusal is reported twice, by the return value and by one failed result for each call.
    QCOMPARE(importResults(spy), QList<ImportResult>({{false, 0}, {false, 0}, {false, 0}}));
    // A request would arrive from another thread, so the check waits a little. Without the wait it
    // could pass before a wrong request had shown up.
    QTest::qWait(50);
    QCOMPARE(rig.api->count("import"), 0);
}

void TestContactsImport::sessionCompletes_data() {
    QTest::addColumn<bool>("countFirst");
    QTest::newRow("count, then cards") << true;
    QTest::newRow("cards, then count") << false;
}

// A session ends when the server's count is known and that many cards have come. Neither is enough
// alone, and the final result must be the same in both orders.
void TestContactsImport::sessionCompletes() {
    QFETCH(bool, countFirst);
    ImportRig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult);
    const qint64 session = rig.send({"+71111111111", "+72222222222", "+73333333333", "+74444444444"});
    QVERIFY(session != 0);
    int calls = 0;
    const auto onSuccess = [&calls] { ++calls; };
    if (countFirst) {
        // Of the 4 people sent, the server reports 3 as found, so the session now expects 3 cards.
        rig.serverCount(session, Result::Success, 3, 1);
        QTest::qWait(50);
        QVERIFY(spy.isEmpty());
    }
    // Two of the three cards arrive. The callback runs once for each batch that was handled,
    // without waiting for the session to end.
    rig.model->onImportContactsFromAddressbookData(
        session, {packedCard("One", "+71111111111"), packedCard("Two", "+72222222222")}, onSuccess);
    QCOMPARE(calls, 1);
    QVERIFY(spy.isEmpty());
    rig.model->onImportContactsFromAddressbookData(session, {packedCard("Three", "+73333333333")},
                                                   onSuccess);
    QCOMPARE(calls, 2);
    if (!countFirst) {
        QVERIFY(spy.isEmpty());
        // The cards came first and must have been counted, because this answer is all that is left
        // to complete the session.
        rig.serverCount(session, Result::Success, 3, 1);
    }
    QTRY_COMPARE(importResults(spy), QList<ImportResult>({{true, 3}}));

    // Nobody found: the server's count alone ends the session.
    const qint64 empty = rig.send({"+75555555555"});
    rig.serverCount(empty, Result::Success, 0);
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(importResults(spy).last(), ImportResult(true, 0));
}

void TestContactsImport::failures() {
    ImportRig rig;
    QVERIFY(rig.ready);
    QSignalSpy spy(rig.model.get(), &ContactsModelInterface::callbackImportContactsFromAddressbookResult);
    const qint64 session = rig.send({"+71111111111"});
    // A network error is reported as a failed import, but the session must stay stored, or the
    // answers below would belong to nothing.
    rig.serverCount(session, Result::NetworkError, 0);
    QTRY_COMPARE(importResults(spy), QList<ImportResult>({{false, 0}}));
    // The request goes again later; its answers still complete the session.
    rig.serverCount(session, Result::Success, 1);
    rig.model->onImportContactsFromAddressbookData(session, {packedCard("One", "+71111111111")},
                                                   {});
    QTRY_COMPARE(importResults(spy), QList<ImportResult>({{false, 0}, {true, 1}}));

    const qint64 refused = rig.send({"+72222222222"});
    rig.serverCount(refused, Result::UnknownError, 0);
    QTRY_COMPARE(spy.size(), 3);
    QCOMPARE(importResults(spy).last(), ImportResult(false, 0));
}

// One person is new and one is already a contact but hidden. Both must end up visible and be
// announced as added.
void TestContactsImport::foundPeopleBecomeVisibleContacts() {
    ImportRig rig;
    QVERIFY(rig.ready);
    qint64 hidden = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Phone, "+72222222222"}}, true, hidden);
    rig.model->updateContactHidden(hidden, true, false);
    const qint64 session = rig.send({"+71111111111", "+72222222222"});
    // Attached after the setup, so that contacts added by hand are not among the signals.
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    rig.model->onImportContactsFromAddressbookData(
        session, {packedCard("One", "+71111111111", "one-photo"), packedCard("Two", "+72222222222")},
        {});
    const qint64 one = rig.model->getIdAndName(hashOf("+71111111111")).first;
    QVERIFY(one > 0);
    QList<qint64> announced;
    for (const QList<QVariant>& args : added) announced << args.first().toLongLong();
    QVERIFY(announced.contains(one));
    // The hidden contact already had an id and keeps it. It is announced as added because it is
    // new to whoever shows the list.
    QVERIFY(announced.contains(hidden));
    QList<qint64> visible;
    rig.model->getContactsList(visible);
    QVERIFY(visible.contains(one));
    QVERIFY(visible.contains(hidden));
    QString name;
    rig.model->getContactName(one, name);
    QCOMPARE(name, QStringLiteral("One"));
    QByteArray photo;
    rig.model->getContactSmallAvatar(one, photo);
    QCOMPARE(photo, QByteArray("one-photo"));
    QList<_ContactSync> synced;
    rig.contacts->getContactsSyncByStatus(synced, _ContactSync::Synchronized);
    // Both entries have changed status, so the import also records on its side that these people
    // were found.
    QCOMPARE(synced.size(), 2);
}

// Cards are applied only if their session is stored and the person is one of its entries. Anything
// else must leave the contacts unchanged.
void TestContactsImport::onlyOwnSessionsAndEntriesApply() {
    ImportRig rig;
    QVERIFY(rig.ready);
    const qint64 session = rig.send({"+71111111111"});
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    int calls = 0;
    // A session this device never stored, and a person the session did not ask for.
    rig.model->onImportContactsFromAddressbookData(session + 1, {packedCard("X", "+71111111111")},
                                                   [&calls] { ++calls; });
    rig.model->onImportContactsFromAddressbookData(session, {packedCard("Y", "+79999999999")},
                                                   [&calls] { ++calls; });
    // The callback runs for ignored cards as well, so the sender learns that the batch was dealt
    // with even when nothing came of it.
    QCOMPARE(calls, 2);
    QVERIFY(added.isEmpty());
    QCOMPARE(rig.model->getIdAndName(hashOf("+71111111111")).first, qint64(0));
    QCOMPARE(rig.model->getIdAndName(hashOf("+79999999999")).first, qint64(0));
}

// Compares the photo in the server's card with the pictures of the address book. The last column
// counts the cards saved back to the server.
void TestContactsImport::platformPictures_data() {
    QTest::addColumn<QByteArray>("small");
    QTest::addColumn<QByteArray>("big");
    QTest::addColumn<QByteArray>("cardPhoto");
    QTest::addColumn<QByteArray>("photoAfter");
    QTest::addColumn<bool>("localPhoto");
    QTest::addColumn<int>("saves");
    // An empty platform picture means there is none. It must not replace the card's photo, and
    // nothing is saved to the server.
    QTest::newRow("empty pictures keep the card's photo")
        << QByteArray() << QByteArray() << QByteArray("card-photo") << QByteArray("card-photo")
        << true << 0;
    QTest::newRow("empty pictures, no photo")
        << QByteArray() << QByteArray() << QByteArray() << QByteArray() << false << 0;
    // The small picture becomes the contact's photo in place of the one in the card, and one save
    // goes to the server.
    QTest::newRow("pictures win") << QByteArray("psmall") << QByteArray("pbig")
                                  << QByteArray("card-photo") << QByteArray("psmall") << true
                                  << 1;
}

void TestContactsImport::platformPictures() {
    QFETCH(QByteArray, small);
    QFETCH(QByteArray, big);
    QFETCH(QByteArray, cardPhoto);
    QFETCH(QByteArray, photoAfter);
    QFETCH(bool, localPhoto);
    QFETCH(int, saves);
    auto platform = std::make_shared<PicturePlatform>();
    platform->small = small;
    platform->big = big;
    ImportRig rig(platform);
    QVERIFY(rig.ready);
    const qint64 session = rig.send({"+71111111111"});
    // Forgets the import request, so that what is counted below comes from handling the cards.
    rig.api->clear();
    rig.model->onImportContactsFromAddressbookData(
        session, {packedCard("One", "+71111111111", cardPhoto)}, {});
    const qint64 one = rig.model->getIdAndName(hashOf("+71111111111")).first;
    const ContactsModel::ContactPtr contact = rig.model->getContactByContactId(one);
    // Stops here if the contact was not made, before the pointer is used.
    QVERIFY(contact);
    QCOMPARE(contact->photo, photoAfter);
    QCOMPARE(contact->localPhoto, localPhoto);
    // A save reaches the fake API on its own thread. The short wait gives it time to arrive, and
    // in the rows that expect none it gives an unwanted one time to show.
    QTest::qWait(20);
    QCOMPARE(rig.api->count("saveCard"), saves);
    // The big picture is the one sent to the server, while the small one stays as the contact's
    // photo.
    if (saves) QCOMPARE(rig.api->calls("saveCard").first().avatar, big);
}

QTEST_GUILESS_MAIN(TestContactsImport)
#include "tst_contactsimport.moc"
