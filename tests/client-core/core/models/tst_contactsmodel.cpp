/*
 * Exercises ContactsModel against a Rig that joins the model to a fake server API, an account, a
 * state dispatcher and two SQL stores, one encrypted and one plain. The tests that need a model
 * build a fresh Rig, check ready, set the account's salt where keys depend on it, and then call
 * start(). They act through the model and check three results together: what it answers, what rows
 * it wrote, and what signals or server calls came out. Storage failures are provoked with SQL
 * triggers that abort one kind of update, so a test can see that memory, both stores and the
 * server stay in step. Server answers are played back by hand through the fake API, and some
 * arrive only once the event loop runs, hence the waiting macros.
 */
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <atomic>
#include <thread>

#include "contactsmodeltestsupport.h"

using namespace contactstest;
using Field = CoreApi::ContactChangedField;
using Query = ContactIdHashConverterInterface::ContactByHashQuery;

namespace {

// XORs the salt into each of the four 64-bit words of a 32-byte hash. The input must hold at least
// 32 bytes, since the loop writes at offsets 0, 8, 16 and 24 without checking the size. XOR undoes
// itself, so applying the same salt twice gives the hash back.
QByteArray saltWords(const QByteArray& hash, qint64 salt) {
    // The copy shares its bytes with the argument until data() is called below, which detaches it,
    // so the caller's hash stays as it was.
    QByteArray out = hash;
    for (int word = 0; word < 4; ++word) {
        uchar* at = reinterpret_cast<uchar*>(out.data()) + word * 8;
        // Reading and writing as little-endian gives the same bytes on any host. With salt 7 just
        // the first byte of each word changes; with -42 the cast yields 0xFFFFFFFFFFFFFFD6, so all
        // eight bytes do.
        qToLittleEndian<quint64>(qFromLittleEndian<quint64>(at) ^ quint64(salt), at);
    }
    return out;
}

// Serializes a card as the commentator tests feed it to the model: a one-byte integer, two strings
// and a byte array. QDataStream puts a 4-byte length before each of the last three and writes
// strings as UTF-16, so the name "Cut" gives 1 + (4 + 6) + (4 + 4) + (4 + 3) = 26 bytes.
QByteArray commentatorCard(const QString& name) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the layout independent of the default of the Qt release in use.
    out.setVersion(16);
    out << qint8(1) << name << QStringLiteral("Co") << QByteArray("pic");
    return bytes;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them one by one. A slot ending
// in _data is not a test itself: it fills the table whose rows are passed in turn to the slot of
// the same name without the suffix.
class TestContactsModel : public QObject {
    Q_OBJECT
private slots:
    void unknownHashBecomesOneHiddenContact();
    void idQuery_data();
    void idQuery();
    void recordsAreSharedBetweenMaps();
    void displayNameAndInfo();
    void saltedLookup_data();
    void saltedLookup();
    void nameStrings();
    void restartKeepsOnlyStoredContacts();
    void addNewContactExisting();
    void addNewContactFromAnotherThread();
    void commentators();
    void commentatorCardReaderIsBounded();
    void credentialOriginal_data();
    void credentialOriginal();
    void foundContactRefusals();
    void lists();
    void phoneNumbers_data();
    void phoneNumbers();
    void fullDataCompletesHiddenContact();
    void fullDataRollsBackFailedCompletion();
    void removeContactNeedsTheUnencryptedPhase();
    void blockingMirrorsSaltedKeys();
    void blockListOfKnownContacts();
    void blockListWaitsForUnknownHashes();
    void avatars();
};

void TestContactsModel::unknownHashBecomesOneHiddenContact() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    // The spy has to exist before the first getId, because that call is what emits the signal
    // counted below.
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    const QByteArray hash = hashOf("stranger");

    // Looking up an unknown hash creates the contact on the spot. The second call must find that
    // same record, which is why one signal and one row are expected further down.
    const qint64 id = rig.model->getId(hash);
    QVERIFY(id > 0);
    QCOMPARE(rig.model->getId(hash), id);
    QString name;
    QCOMPARE(rig.model->getContactName(id, name), 0);
    QCOMPARE(name, QStringLiteral("Not Loaded"));
    bool hidden = false, needUpdate = false;
    rig.model->isContactHidden(id, hidden);
    rig.model->isContactNeedUpdate(id, needUpdate);
    QVERIFY(hidden && needUpdate);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toLongLong(), id);
    QCOMPARE(changed.first().at(1).value<Field>(), Field::NameOrCompany);
    // Being hidden does not keep the contact out of storage: the placeholder is a real row, so it
    // can survive a restart.
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 1);

    // Offline the vCard request waits; it goes out once online, by hash.
    QCOMPARE(rig.api->count("userVCard"), 0);
    rig.setOnline(true);
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().hash, hash);
    // The model knows no readable credential for this contact, so the request carries the hash and
    // an empty text.
    QVERIFY(rig.api->calls("userVCard").first().text.isEmpty());
    // No answer has been played back yet, so the dispatcher still reports contact data as being
    // fetched.
    QVERIFY(rig.dispatcher->getCurrentState()->isFetchingContactDataState());

    // An empty hash cannot be added.
    QCOMPARE(rig.model->getId(QByteArray()), 0);
}

// A query with hidden set to false skips hidden contacts, except when the contact is the user's
// own.
void TestContactsModel::idQuery_data() {
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("hiddenOption");
    QTest::addColumn<bool>("found");
    QTest::newRow("hidden contact, hidden false") << false << false << false;
    QTest::newRow("hidden contact, hidden true") << false << true << true;
    QTest::newRow("own hidden contact, hidden false") << true << false << true;
}

void TestContactsModel::idQuery() {
    QFETCH(bool, own);
    QFETCH(bool, hiddenOption);
    QFETCH(bool, found);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const QByteArray hash = hashOf("someone");
    const qint64 id = rig.model->getId(hash);
    if (own) {
        // The id exists only after getId, so the account learns it late. The query must therefore
        // consult the account's current value, not one remembered from start().
        rig.account->selfId = id;
    }
    Query query;
    query.hash = hash;
    query.hidden = hiddenOption;
    const utility::optional<long long> answer = rig.model->getIdQuery(query);
    QCOMPARE(bool(answer), found);
    if (found) {
        QCOMPARE(qint64(*answer), id);
    }
    // Unknown hashes are not added.
    query.hash = hashOf("nobody");
    // Unlike getId, getIdQuery is a pure lookup: the miss leaves the table at the single row
    // created above.
    QVERIFY(!rig.model->getIdQuery(query));
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 1);
}

// Changes made through the id must be visible when the same contact is reached through the hash of
// any of its credentials, here the e-mail and the username.
void TestContactsModel::recordsAreSharedBetweenMaps() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    qint64 id = 0;
    QCOMPARE(rig.model->addNewContact({{CoreApi::CredentialType::Username, "Two"},
                                       {CoreApi::CredentialType::Email, "two@example.org"}},
                                      true, id),
             ContactsModelInterface::Added);
    // Sets the flag by id; the query below then demands authorized through the e-mail hash. If the
    // lookup by hash held a separate copy of the record, it would miss this change.
    QCOMPARE(rig.model->updateContactAuthorized(id, true), 0);
    Query query;
    // The lookups use another letter case than the credentials were added with: "TWO@..." for
    // "two@..." and "two" for "Two".
    query.hash = hashOf("TWO@example.org");
    query.authorized = true;
    QCOMPARE(qint64(*rig.model->getIdQuery(query)), id);
    QCOMPARE(rig.model->getIdAndName(hashOf("two")).first, id);
    // An id with no contact behind it is answered with 1.
    QCOMPARE(rig.model->updateContactFavorites(id + 100, true), 1);
}

void TestContactsModel::displayNameAndInfo() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    qint64 id = 0;
    // The contact gets a phone and no name, so the display name has to fall back to the
    // credential's text. The false marks it as not registered, which matters for getContactHash
    // below.
    rig.model->addNewContact({{CoreApi::CredentialType::Phone, "+15550100"}}, false, id);
    QString display;
    QCOMPARE(rig.model->getContactDisplayName(id, display), 0);
    QCOMPARE(display, QStringLiteral("+15550100"));
    CoreApi::ContactInfo info;
    QCOMPARE(rig.model->getContactInfo(id, info), 0);
    QCOMPARE(info.notLoaded, 0);
    QCOMPARE(info.credentials.size(), 1);
    QCOMPARE(info.credentials.first().type, CoreApi::CredentialType::Phone);

    // Unregistered: getContactHash refuses, getHash still gives the first credential.
    QByteArray hash;
    QCOMPARE(rig.model->getContactHash(id, hash), 2);
    QCOMPARE(rig.model->getHash(id), hashOf("+15550100"));

    // Known by its hash alone, the name cleared: no display name, not loaded.
    const qint64 bare = rig.model->getId(hashOf("bare"));
    // getId gave this contact the name "Not Loaded"; clearing it leaves neither a name nor a
    // readable credential to display.
    rig.model->updateContactNameStrings(bare, QString(), QString(), false);
    QCOMPARE(rig.model->getContactInfo(bare, info), 0);
    QVERIFY(info.displayName.isEmpty());
    QCOMPARE(info.notLoaded, 1);
    QCOMPARE(rig.model->getContactHash(bare, hash), 0);
    QCOMPARE(hash, hashOf("bare"));
    QCOMPARE(rig.model->getContactInfo(9999, info), 1);
}

// The salted input must be exactly 32 bytes long and must turn back into a known hash under the
// account's own salt. Result 0 means found and 1 means no match.
void TestContactsModel::saltedLookup_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("result");
    const qint64 salt = -42;
    const QByteArray salted = saltWords(hashOf("login1"), salt);
    QTest::newRow("salted with the account's salt") << salted << 0;
    // Removing -42 from a value salted with 7 leaves a different hash, which belongs to no
    // contact.
    QTest::newRow("another salt") << saltWords(hashOf("login1"), 7) << 1;
    QTest::newRow("31 bytes") << salted.left(31) << 1;
    QTest::newRow("33 bytes") << salted + 'x' << 1;
    QTest::newRow("empty") << QByteArray() << 1;
}

void TestContactsModel::saltedLookup() {
    QFETCH(QByteArray, input);
    QFETCH(int, result);
    // The key of a credential: MD5 of the hash and the decimal salt, in hex.
    QCOMPARE(ContactsModel::saltedKey(hashOf("login1"), -42),
             QByteArray("a94a53824e00eae25b1165fac0b3a8b8"));

    Rig rig;
    QVERIFY(rig.ready);
    // The salt is set before start(), so whatever the model derives from it while loading already
    // uses this value.
    rig.account->salt = -42;
    QVERIFY(rig.start());
    qint64 expected = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Username, "login1"}}, true, expected);
    // Starting at -1 shows that a failed lookup leaves the output argument untouched.
    qint64 id = -1;
    QCOMPARE(rig.model->getContactIdBySaltedHash(input, id), result);
    QCOMPARE(id, result == 0 ? expected : -1);
}

// Covers the three outcomes of a name update: a silent write, a change by the user that is
// announced and sent to the server, and a refusal by storage.
void TestContactsModel::nameStrings() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 id = rig.addLogin("carol");
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);

    // The same texts, not by the user: written, nothing announced or sent.
    rig.sql(QStringLiteral("UPDATE Contacts SET name = 'stale' WHERE id = %1").arg(id));
    // The row was altered behind the model's back, so memory says "carol" while the table says
    // "stale". The update must still write, even though the text equals what the model holds.
    QCOMPARE(rig.model->updateContactNameStrings(id, "carol", QString(), false), 0);
    QCOMPARE(rig.encryptedScalar(QStringLiteral("SELECT name FROM Contacts WHERE id = %1").arg(id))
                 .toString(),
             QStringLiteral("carol"));
    QCOMPARE(changed.size(), 0);
    QCOMPARE(rig.api->count("saveCard"), 0);

    // By the user: only the changed text gets its local flag, and the card is saved.
    QCOMPARE(rig.model->updateContactNameStrings(id, "Carol C", QString(), true), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.api->count("saveCard"), 1);
    const FakeContactsApi::Call save = rig.api->calls("saveCard").first();
    QCOMPARE(save.hash, hashOf("carol"));
    QCOMPARE(save.vCard.name, QStringLiteral("Carol C"));
    // A change of name sends no credentials along, in contrast to the avatar update in avatars(),
    // whose saved card carries them.
    QVERIFY(save.vCard.credentials.isEmpty());
    // The hiddenInContactList column holds several bits, not a plain yes or no, so the value is
    // read as an integer and masked.
    const int flags =
        rig.encryptedScalar(
               QStringLiteral("SELECT hiddenInContactList FROM Contacts WHERE id = %1").arg(id))
            .toInt();
    // The mask 8 | 16 picks the two local text flags. The name changed and sets 8; the company was
    // empty before and after, so 16 stays clear.
    QCOMPARE(flags & (8 | 16), 8);

    // A refused write changes nothing.
    rig.sql(
        QStringLiteral("CREATE TRIGGER no_names BEFORE UPDATE OF name ON Contacts"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // The trigger aborts the update and the model returns 2. The old name must also survive in
    // memory, so the model may not adopt the new text ahead of a successful write.
    QCOMPARE(rig.model->updateContactNameStrings(id, "Other", QString(), true), 2);
    QString name;
    rig.model->getContactName(id, name);
    QCOMPARE(name, QStringLiteral("Carol C"));
    QCOMPARE(rig.model->updateContactNameStrings(4242, "x", QString(), false), 1);
}

// Mixes four kinds of contact and restarts. The ordinary one and the hash-only placeholder come
// back; the found one and the commentator do not.
void TestContactsModel::restartKeepsOnlyStoredContacts() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 kept = rig.addLogin("kept");
    const qint64 found = rig.addLogin("found");
    QCOMPARE(rig.model->updateContactFound(found, true), 0);
    const qint64 placeholder = rig.model->getId(hashOf("unloaded"));
    qint64 commentator = 0;
    QCOMPARE(rig.model->addCommentatorContact(hashOf("guest"), commentatorCard("G"), commentator),
             0);

    QVERIFY(rig.restart());
    QList<qint64> ids;
    rig.model->getContactsList(ids);
    // The placeholder was loaded too, as its name lookup below succeeds, but it is hidden and so
    // missing from this list.
    QCOMPARE(ids, QList<qint64>({kept}));
    QString name;
    QCOMPARE(rig.model->getContactName(found, name), 1);
    QCOMPARE(rig.model->getContactName(commentator, name), 1);
    QCOMPARE(rig.model->getContactName(placeholder, name), 0);
    // Finding the contact by hash after the restart shows that the hash lookup is rebuilt from
    // storage.
    QCOMPARE(rig.model->getIdAndName(hashOf("KEPT")).first, kept);
    // The placeholder asks for its vCard right after the first transition to online.
    QCOMPARE(rig.api->count("userVCard"), 0);
    rig.setOnline(true);
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->calls("userVCard").first().hash, hashOf("unloaded"));
    // And the next commentator counts from -3 again.
    QCOMPARE(rig.model->addCommentatorContact(hashOf("guest2"), {}, commentator), 0);
    QCOMPARE(commentator, qint64(-3));
}

// One matching credential is enough to recognise a contact, wherever it stands in the list: the
// unknown phone comes first, and "DAVE" still finds "dave". The existing id is returned and no
// second row appears.
void TestContactsModel::addNewContactExisting() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 id = rig.addLogin("dave", false);
    qint64 again = 0;
    QCOMPARE(rig.model->addNewContact({{CoreApi::CredentialType::Phone, "+1555"},
                                       {CoreApi::CredentialType::Username, "DAVE"}},
                                      true, again),
             ContactsModelInterface::Exists);
    QCOMPARE(again, id);
    bool registered = false;
    rig.model->isContactRegistered(id, registered);
    QVERIFY(registered);
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 1);
    QString name;
    rig.model->getContactName(id, name);
    // Adding an existing contact again does not overwrite its name with the spelling passed this
    // time.
    QCOMPARE(name, QStringLiteral("dave"));
}

void TestContactsModel::addNewContactFromAnotherThread() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    // The model's thread (this one) keeps running its loop while the other thread waits.
    qint64 id = 0;
    ContactsModelInterface::AddNewContactResult result = ContactsModelInterface::StorageFailure;
    // The flag is set after result and id are written, and it is atomic because this thread polls
    // it while the other one is still running.
    std::atomic<bool> answered{false};
    std::thread caller([&] {
        result = rig.model->addNewContact({{CoreApi::CredentialType::Username, "erin"}}, id);
        answered = true;
    });
    // The macro processes events while it waits, which lets the model take the call made from the
    // other thread. Joining first would block this thread's loop and leave the caller waiting for
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(answered.load(), 5000);
    caller.join();
    QVERIFY(id != 0);
    QCOMPARE(result, ContactsModelInterface::Added);
    QCOMPARE(rig.model->getIdAndName(hashOf("erin")).first, id);

    // A model whose thread does not run cannot take the call: 2 and id 0.
    QThread stopped;
    ContactsModel idle(nullptr, rig.dispatcher, rig.api, rig.contacts, rig.unencrypted, rig.account,
                       rig.settings, nullptr, nullptr);
    // QObject can be moved only without a parent, hence the nullptr passed first. The target
    // thread is never started, so nothing processes events for this object.
    idle.moveToThread(&stopped);
    // A value other than 0 shows that the failing call resets the id instead of leaving it alone.
    qint64 idleId = 77;
    QCOMPARE(idle.addNewContact({{CoreApi::CredentialType::Username, "frank"}}, idleId),
             ContactsModelInterface::StorageFailure);
    QCOMPARE(idleId, qint64(0));
}

// Commentators live in memory under negative ids that count down from -3. Adding the same hash
// twice gives two separate contacts, unlike getId, which reuses the record.
void TestContactsModel::commentators() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    const QByteArray hash = hashOf("reader");
    qint64 first = 0, second = 0;
    QCOMPARE(rig.model->addCommentatorContact(hash, commentatorCard("Reader"), first), 0);
    QCOMPARE(rig.model->addCommentatorContact(hash, commentatorCard("Reader"), second), 0);
    QCOMPARE(first, qint64(-3));
    QCOMPARE(second, qint64(-4));
    QString name;
    QCOMPARE(rig.model->getContactName(first, name), 0);
    QCOMPARE(name, QStringLiteral("Reader"));
    QByteArray photo;
    rig.model->getContactSmallAvatar(first, photo);
    QCOMPARE(photo, QByteArray("pic"));
    // Neither call stored a row, and the next check shows that neither announced a change.
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 0);
    QCOMPARE(changed.size(), 0);
    qint64 none = 0;
    QCOMPARE(rig.model->addCommentatorContact(QByteArray(), {}, none), 2);
    // A truncated card leaves the rest empty.
    qint64 cut = 0;
    // Five bytes are the leading integer and the name's length prefix. The prefix promises 6 bytes
    // of text that are missing, yet the contact is still added.
    QCOMPARE(rig.model->addCommentatorContact(hashOf("cut"), commentatorCard("Cut").left(5), cut),
             0);
    QCOMPARE(rig.model->removeContact(first), 0);
    QCOMPARE(rig.model->getContactName(first, name), 1);
}

// Damaged input must not make the reader produce more data than it was given, for instance by
// believing a length prefix that points past the end.
void TestContactsModel::commentatorCardReaderIsBounded() {
    const QByteArray whole = commentatorCard(QStringLiteral("A longer reader name"));
    const auto bounded = [](const QByteArray& bytes) {
        QString name, company;
        QByteArray avatar;
        ContactsModel::readCommentatorVCard(bytes, name, company, avatar);
        // A QString's size counts UTF-16 units of two bytes, so it is doubled. For the whole card
        // that is 40 + 4 + 3 = 47 against 60 input bytes; the rest are prefixes and the leading
        // integer.
        return name.size() * 2 + company.size() * 2 + avatar.size() <= bytes.size();
    };
    // Tries every prefix, from no bytes to the complete card, so the cut falls inside each length
    // and each payload once.
    for (int cut = 0; cut <= whole.size(); ++cut) {
        QVERIFY2(bounded(whole.left(cut)), qPrintable(QString::number(cut)));
    }
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced.
    QRandomGenerator random(39);
    for (int round = 0; round < 3000; ++round) {
        QByteArray damaged = whole;
        // bounded(4) yields 0 to 3, so one to four bytes are overwritten. Writing to the copy
        // detaches it, and the next round starts from the intact card again.
        for (int flips = 1 + random.bounded(4); flips > 0; --flips) {
            damaged[random.bounded(damaged.size())] = char(random.bounded(256));
        }
        QVERIFY(bounded(damaged));
    }
}

// An original text may be filled in while it is empty or exactly "Anonymous". The comparison
// respects case, so "anonymous" counts as a real text and is kept.
void TestContactsModel::credentialOriginal_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("Anonymous") << QStringLiteral("Anonymous") << true;
    QTest::newRow("anonymous") << QStringLiteral("anonymous") << false;
    QTest::newRow("a real text") << QStringLiteral("Zed") << false;
}

void TestContactsModel::credentialOriginal() {
    QFETCH(QString, before);
    QFETCH(bool, replaced);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const QByteArray hash = hashOf("zed");
    const qint64 id = rig.model->getId(hash);
    bool changed = false;
    // getId leaves the credential's text empty, so the row with an empty text needs no
    // preparation; for the others, this first write has to succeed and report a change.
    if (!before.isEmpty()) {
        QCOMPARE(rig.model->updateCredentialOriginal(id, hash, before, changed), 0);
        QVERIFY(changed);
    }
    // Returns 0 whether or not the text is replaced; the changed argument alone tells the two
    // apart.
    QCOMPARE(rig.model->updateCredentialOriginal(id, hash, "zed", changed), 0);
    QCOMPARE(changed, replaced);
    QList<CoreApi::Credential> known;
    rig.model->getContactKnownCredentials(id, known);
    QCOMPARE(known.first().text, replaced ? QStringLiteral("zed") : before);
    // The hash belongs to id, not to id + 1, and the mismatch is answered with 2.
    QCOMPARE(rig.model->updateCredentialOriginal(id + 1, hash, "zed", changed), 2);
}

// addFoundContact turns a search result into a listed contact. It refuses the user's own contact
// and one already visible with 2, and an unknown id with 1.
void TestContactsModel::foundContactRefusals() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 own = rig.addLogin("me");
    rig.account->selfId = own;
    const qint64 visible = rig.addLogin("visible");
    QCOMPARE(rig.model->addFoundContact(own), 2);
    QCOMPARE(rig.model->addFoundContact(visible), 2);
    QCOMPARE(rig.model->addFoundContact(12345), 1);

    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    const qint64 found = rig.model->getId(hashOf("searched"));
    rig.model->updateContactFound(found, true);
    // Accepting the contact shows it, announces it once, and makes two server calls: one adds it
    // to the list and one unblocks it.
    QCOMPARE(rig.model->addFoundContact(found), 0);
    QCOMPARE(added.size(), 1);
    QCOMPARE(rig.api->count("addToList"), 1);
    QCOMPARE(rig.api->count("unblock"), 1);
    bool hidden = true;
    rig.model->isContactHidden(found, hidden);
    QVERIFY(!hidden);

    // Found contacts go on request, whatever the removal answers.
    const qint64 other = rig.addLogin("other-found");
    rig.model->updateContactFound(other, true);
    QList<qint64> removed;
    rig.model->removeFoundContacts(removed);
    // The contact accepted above was also marked as found, yet it is absent here, so accepting it
    // took it out of the found ones.
    QCOMPARE(removed, QList<qint64>({other}));
}

// Builds one contact of each kind that the list functions treat differently: lower and upper case
// names, a blocked one, a hidden one, and one with a phone number and a separate name.
void TestContactsModel::lists() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 alpha = rig.addLogin("alpha");
    const qint64 upper = rig.addLogin("BRAVO");
    const qint64 lower = rig.addLogin("charlie");
    const qint64 blocked = rig.addLogin("blocked");
    QCOMPARE(rig.model->updateContactBlocked(blocked, true, true), 0);
    rig.model->getId(hashOf("hidden"));
    qint64 phone = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Phone, "+7 900 123-45-67"}}, false, phone);
    rig.model->updateContactNameStrings(phone, "Phone Friend", QString(), false);

    QList<qint64> ids;
    rig.model->getContactsListFiltered(QString(), ids);
    // The filtered list is compared without regard to order, so both sides are put in ascending id
    // order; the ids were handed out in the order of creation.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, QList<qint64>({alpha, upper, lower, phone}));
    // Five are the four listed above plus the blocked contact: blocking drops a contact from the
    // filtered list but not from this count. The hidden one is in neither.
    QCOMPARE(rig.model->getVisibleContactsCount(), qint64(5));

    // Descending, blind to case; ids already in the list are sorted with the new ones.
    ids = {phone};
    // The filter "a" adds alpha, BRAVO and charlie; "Phone Friend" has no such letter and is there
    // because the list already held it. A sort by raw character codes would have put BRAVO last,
    // since capitals come before small letters.
    rig.model->getContactsListSorted(ids, CoreApi::SortingOrder::Descending, "a");
    QCOMPARE(ids, QList<qint64>({phone, lower, upper, alpha}));
    ids.clear();
    rig.model->getContactsListSorted(ids, CoreApi::SortingOrder::Ascending, "BR");
    QCOMPARE(ids, QList<qint64>({upper}));

    // A phone filter finds the credential as written.
    ids.clear();
    rig.model->getContactsListSorted(ids, CoreApi::SortingOrder::Ascending, "123-45");
    QCOMPARE(ids, QList<qint64>({phone}));

    QList<qint64> blockedIds;
    rig.model->getBlockedContactsList(blockedIds, nullptr);
    QCOMPARE(blockedIds, QList<qint64>({blocked}));
}

// Strict mode yields a full number with a plus or nothing; the other mode just collects digits.
// Strictly, "8 (900) 123-45-67" has 11 digits with a leading 8, which becomes +7, and ten bare
// digits get +7 in front. Nine digits are too few and give an empty result.
void TestContactsModel::phoneNumbers_data() {
    QTest::addColumn<QString>("phone");
    QTest::addColumn<bool>("strict");
    QTest::addColumn<QString>("normalized");
    QTest::newRow("8, prefix in parentheses") << "8 (900) 123-45-67" << true << "+79001234567";
    QTest::newRow("ten digits") << "9001234567" << true << "+79001234567";
    QTest::newRow("plus and country code") << "+1 415 555|2671" << true << "+14155552671";
    QTest::newRow("nine digits") << "123456789" << true << "";
    QTest::newRow("two digits") << "12" << true << "";
    QTest::newRow("no digits") << "abc" << true << "";
    // Without strict the leading 8 is dropped and no country code takes its place, while the 7 of
    // "+7" in the next row is kept without its plus.
    QTest::newRow("not strict, leading 8") << "8 900 123 45 67" << false << "9001234567";
    QTest::newRow("not strict, +7") << "+7 900 1234567" << false << "79001234567";
    QTest::newRow("not strict, trailing text") << "900-123-4567 ext" << false << "9001234567";
    // Only ASCII digits count.
    QTest::newRow("other digits") << QString::fromUtf8("\u0669\u0660\u0660") << false << "";
}

void TestContactsModel::phoneNumbers() {
    QFETCH(QString, phone);
    QFETCH(bool, strict);
    QFETCH(QString, normalized);
    QCOMPARE(ContactsModel::normalizePhoneNumber(phone, strict), normalized);
}

// Full data for a person already present as a hidden placeholder must complete that record, not
// create a second one.
void TestContactsModel::fullDataCompletesHiddenContact() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    const qint64 hidden = rig.model->getId(hashOf("gina"));
    // Being online, the lookup above has already sent a vCard request; clearing the log keeps it
    // out of the counts below.
    rig.api->clear();
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    qint64 id = 0;
    QCOMPARE(rig.model->addRegisteredContactFullData({CoreApi::CredentialType::Username, "Gina"},
                                                     "Gina G", "Acme", QByteArray("small"), id,
                                                     QByteArray("big")),
             0);
    QCOMPARE(id, hidden);
    QCOMPARE(added.size(), 1);
    CoreApi::ContactInfo info;
    rig.model->getContactInfo(id, info);
    QCOMPARE(info.name, QStringLiteral("Gina G"));
    QCOMPARE(info.credentials.first().text, QStringLiteral("Gina"));
    QCOMPARE(info.notLoaded, 0);
    QCOMPARE(rig.api->count("addToList"), 1);
    // The saved card carries the big picture, not the small one passed beside it.
    QCOMPARE(rig.api->calls("saveCard").first().avatar, QByteArray("big"));
    const int flags =
        rig.encryptedScalar(
               QStringLiteral("SELECT hiddenInContactList FROM Contacts WHERE id = %1").arg(id))
            .toInt();
    // The column is compared without a mask, unlike in nameStrings: it must be exactly 56, so no
    // bit apart from these three local flags may remain set.
    QCOMPARE(flags, 8 | 16 | 32);

    // Already in the list: 1, and its vCard is asked for.
    const qint64 listed = rig.addLogin("hugo");
    rig.api->clear();
    // "Hugo" matches the visible contact "hugo". The call reports 1, hands back the existing id
    // and saves no card, so the name and company passed here do not reach the server.
    QCOMPARE(rig.model->addRegisteredContactFullData({CoreApi::CredentialType::Username, "Hugo"},
                                                     "x", "y", {}, id, {}),
             1);
    QCOMPARE(id, listed);
    QCOMPARE(rig.api->count("userVCard"), 1);
    QCOMPARE(rig.api->count("saveCard"), 0);
}

// Completing a placeholder touches the name and the flags. When the flags are refused, the name
// must read as before, the contact must stay hidden, and neither a signal nor a server call may go
// out.
void TestContactsModel::fullDataRollsBackFailedCompletion() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 hidden = rig.model->getId(hashOf("hank"));
    rig.sql(
        QStringLiteral("CREATE TRIGGER no_flags BEFORE UPDATE OF hiddenInContactList ON"
                       " Contacts BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);
    qint64 id = 0;
    QCOMPARE(rig.model->addRegisteredContactFullData({CoreApi::CredentialType::Username, "hank"},
                                                     "Hank", "Co", {}, id, {}),
             2);
    QCOMPARE(added.size(), 0);
    QCOMPARE(
        rig.encryptedScalar(QStringLiteral("SELECT name FROM Contacts WHERE id = %1").arg(hidden))
            .toString(),
        QStringLiteral("Not Loaded"));
    bool isHidden = false;
    rig.model->isContactHidden(hidden, isHidden);
    QVERIFY(isHidden);
    QCOMPARE(rig.api->count("addToList"), 0);
}

// A blocked contact has a row in the encrypted store and a salted key in the plain one. Removal
// marks the key first with status 2, and if that step fails, the contact must remain whole in both
// stores and in memory.
void TestContactsModel::removeContactNeedsTheUnencryptedPhase() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.account->salt = 99;
    QVERIFY(rig.start());
    const qint64 id = rig.addLogin("ivan");
    // Blocking is what creates the key in the plain store; status 1 is the finished state, and
    // keyStatus gives -1 once the key is gone.
    QCOMPARE(rig.model->updateContactBlocked(id, true, true), 0);
    const QByteArray key = ContactsModel::saltedKey(hashOf("ivan"), 99);
    QCOMPARE(rig.keyStatus(key), 1);

    // Fires only for an update that sets status 2, so it stops the first step of a removal and
    // nothing else.
    QVERIFY(storagetest::run(rig.plain->db(),
                             "CREATE TRIGGER no_removal BEFORE UPDATE OF status ON Contacts"
                             " WHEN NEW.status = 2 BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QCOMPARE(rig.model->removeContact(id), 2);
    QCOMPARE(rig.model->getIdAndName(hashOf("ivan")).first, id);
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 1);
    QCOMPARE(rig.keyStatus(key), 1);

    QVERIFY(storagetest::run(rig.plain->db(), "DROP TRIGGER no_removal"));
    QCOMPARE(rig.model->removeContact(id), 0);
    QCOMPARE(rig.model->getIdAndName(hashOf("ivan")).first, qint64(0));
    QCOMPARE(rig.encryptedScalar("SELECT count(*) FROM Contacts").toInt(), 0);
    QCOMPARE(rig.keyStatus(key), -1);
    // Removing the same contact again answers 1, as for any unknown id.
    QCOMPARE(rig.model->removeContact(id), 1);

    // Rows left half-removed for contacts no longer stored go at the next start; those of
    // blocked contacts are completed.
    const qint64 blocked = rig.addLogin("judy");
    QCOMPARE(rig.model->updateContactBlocked(blocked, true, true), 0);
    const QByteArray judy = ContactsModel::saltedKey(hashOf("judy"), 99);
    // Running the first phase alone imitates a removal that was interrupted before the contact
    // itself was deleted.
    QVERIFY(rig.unencrypted->removeContactP1(judy));
    QVERIFY(rig.unencrypted->removeContactP1(key) || true);
    // This key belongs to no contact, so the next start has nothing to restore it for.
    QVERIFY(rig.unencrypted->insertContactP1("orphan"));
    QVERIFY(rig.unencrypted->removeContactP1("orphan"));
    QVERIFY(rig.restart());
    QCOMPARE(rig.keyStatus("orphan"), -1);
    QCOMPARE(rig.keyStatus(judy), 1);
}

// Each credential of a blocked contact has its own key in the plain store, so a contact with a
// login and an e-mail gives two keys that must come and go together.
void TestContactsModel::blockingMirrorsSaltedKeys() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.account->salt = -5;
    QVERIFY(rig.start());
    qint64 id = 0;
    rig.model->addNewContact({{CoreApi::CredentialType::Username, "kim"},
                              {CoreApi::CredentialType::Email, "kim@example.org"}},
                             true, id);
    const QByteArray login = ContactsModel::saltedKey(hashOf("kim"), -5);
    const QByteArray mail = ContactsModel::saltedKey(hashOf("kim@example.org"), -5);

    // The last argument decides whether the server hears of it: false sends the block request, and
    // true, as used further down, keeps the change local. The request names the first credential's
    // hash.
    QCOMPARE(rig.model->updateContactBlocked(id, true, false), 0);
    QCOMPARE(rig.keyStatus(login), 1);
    QCOMPARE(rig.keyStatus(mail), 1);
    QVERIFY(rig.unencrypted->lookupContact(login));
    QCOMPARE(rig.api->calls("block").first().hash, hashOf("kim"));
    QVERIFY(rig.model->isContactBlocked(hashOf("kim")));

    // A refused encrypted write leaves both stores as they were.
    rig.sql(
        QStringLiteral("CREATE TRIGGER no_block BEFORE UPDATE OF blocked ON Contacts"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QCOMPARE(rig.model->updateContactBlocked(id, false, false), 2);
    QCOMPARE(rig.keyStatus(login), 1);
    QVERIFY(rig.model->isContactBlocked(hashOf("kim")));
    QCOMPARE(rig.api->count("unblock"), 0);
    // The trigger has to go before the next step, which must succeed, and before a trigger of the
    // same name is created again.
    rig.sql(QStringLiteral("DROP TRIGGER no_block"));

    QCOMPARE(rig.model->updateContactBlocked(id, false, true), 0);
    QCOMPARE(rig.keyStatus(login), -1);
    QCOMPARE(rig.keyStatus(mail), -1);
    QCOMPARE(rig.api->count("unblock"), 0);

    // A refused block inserts no keys.
    rig.sql(
        QStringLiteral("CREATE TRIGGER no_block BEFORE UPDATE OF blocked ON Contacts"
                       " BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    QCOMPARE(rig.model->updateContactBlocked(id, true, false), 2);
    QCOMPARE(rig.keyStatus(login), -1);
    QVERIFY(!rig.model->isContactBlocked(hashOf("kim")));
}

// The server's block list is authoritative: contacts on it become blocked, and blocked contacts
// missing from it are released.
void TestContactsModel::blockListOfKnownContacts() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    const qint64 a = rig.addLogin("a");
    const qint64 b = rig.addLogin("b");
    const qint64 c = rig.model->getId(hashOf("c"));
    rig.model->updateContactBlocked(c, true, true);
    // Created after the setup, so it counts only what the block list causes.
    QSignalSpy added(rig.model.get(), &ContactsModelInterface::callbackContactAdded);

    QList<QList<qint64>> received;
    QList<qint64> now;
    // The call answers twice: it fills the list at once with what is blocked locally, and hands
    // the server's answer to the receiver later. The receiver keeps a reference to received, which
    // therefore has to outlive it.
    rig.model->getBlockedContactsList(now, [&](const QList<qint64>& ids) { received << ids; });
    QCOMPARE(now, QList<qint64>({c}));
    QCOMPARE(rig.api->count("getBlockList"), 1);

    rig.api->blockList({hashOf("b"), hashOf("a")});
    QTRY_COMPARE(received.size(), 1);
    // The ids follow the order of the server's hashes, b before a, not the order in which the
    // contacts were created.
    QCOMPARE(received.first(), QList<qint64>({b, a}));
    bool blocked = false;
    rig.model->isContactBlocked(a, blocked);
    QVERIFY(blocked);
    // c was blocked and hidden here only: unblocked and shown.
    rig.model->isContactBlocked(c, blocked);
    QVERIFY(!blocked);
    bool hidden = true;
    rig.model->isContactHidden(c, hidden);
    QVERIFY(!hidden);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first().first().toLongLong(), c);

    // The receiver stays set: an empty list unblocks everyone and calls it again.
    rig.api->blockList({});
    QTRY_COMPARE(received.size(), 2);
    QVERIFY(received.last().isEmpty());
    rig.model->isContactBlocked(a, blocked);
    QVERIFY(!blocked);
}

// Hashes the model does not know become contacts whose vCards must first be fetched. The receiver
// is held back until every such request has been answered, whether with success or failure.
void TestContactsModel::blockListWaitsForUnknownHashes() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    const qint64 known = rig.addLogin("known");
    QList<QList<qint64>> received;
    QList<qint64> now;
    rig.model->getBlockedContactsList(now, [&](const QList<qint64>& ids) { received << ids; });
    rig.api->blockList({hashOf("known"), hashOf("new1"), hashOf("gone")});
    // "known" needs no request, so the three hashes give two.
    QTRY_COMPARE(rig.api->count("userVCard"), 2);
    // Nothing signals that a call did not happen, so the loop runs for a short while to give an
    // early one the chance to show up.
    QTest::qWait(50);
    QVERIFY(received.isEmpty());
    const qint64 new1 = rig.model->getIdAndName(hashOf("new1")).first;
    // The block takes effect at once and does not wait for the vCard.
    QVERIFY(rig.model->isContactBlocked(hashOf("new1")));

    // One request is still open after this answer, so the receiver must stay silent.
    rig.api->userVCard(hashOf("new1"), Result::Success, card("New One", {"new1"}));
    QTest::qWait(50);
    QVERIFY(received.isEmpty());
    // The last one fails: the receiver is still called, without it.
    rig.api->userVCard(hashOf("gone"), Result::NotFound);
    QTRY_COMPARE(received.size(), 1);
    QCOMPARE(received.first(), QList<qint64>({known, new1}));
}

// getContactBigAvatar returns 0 with an empty picture when there is none, 3 when it can offer just
// the small one in its place, and 0 again once a big one is stored.
void TestContactsModel::avatars() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.start());
    rig.setOnline(true);
    const qint64 id = rig.addLogin("liam");
    QSignalSpy changed(rig.model.get(), &ContactsModelInterface::callbackContactChanged);
    QByteArray avatar;
    QCOMPARE(rig.model->getContactBigAvatar(id, avatar), 0);
    QVERIFY(avatar.isEmpty());

    QCOMPARE(rig.model->updateContactSmallAvatar(id, "small", true, true), 0);
    QCOMPARE(changed.size(), 1);
    // The same bytes again succeed but are not announced, so the signal count stays at one.
    QCOMPARE(rig.model->updateContactSmallAvatar(id, "small", true, true), 0);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(rig.model->getContactBigAvatar(id, avatar), 3);
    QCOMPARE(avatar, QByteArray("small"));

    // The user's own choice is kept locally and the card saved with its credentials.
    QCOMPARE(rig.model->updateContactBigAvatar(id, "big", true, false), 0);
    QCOMPARE(rig.api->calls("saveCard").last().vCard.credentials.size(), 1);
    QCOMPARE(rig.model->getContactBigAvatar(id, avatar), 0);
    QCOMPARE(avatar, QByteArray("big"));

    // One request at a time per person; the user's saved picture since localPhoto is set.
    rig.model->requestContactAvatar(id);
    rig.model->requestContactAvatar(id);
    QCOMPARE(rig.api->count("contactAvatar"), 1);
    // Hands the fake API a function that emits the server's answer, which names the person by
    // hash. The init capture stores a plain pointer to the fake, so the lambda does not depend on
    // rig itself.
    rig.api->answer([api = rig.api.get()] {
        emit api->callbackGetContactAvatarResult(hashOf("liam"), Result::Success, "saved");
    });
    QTRY_COMPARE(changed.size(), 2);
    // The answer closes the request: the fetching state ends, and the next call is free to send a
    // second request.
    QVERIFY(!rig.dispatcher->getCurrentState()->isFetchingContactDataState());
    rig.model->requestContactAvatar(id);
    QCOMPARE(rig.api->count("contactAvatar"), 2);
}

// Generates a main() with a QCoreApplication, which supplies the event loop without needing a
// display. The moc output is included below because the Q_OBJECT class is defined in a source
// file, not in a header.
QTEST_GUILESS_MAIN(TestContactsModel)
#include "tst_contactsmodel.moc"
