/*
 * Exercises the reads and writes of LocalContactsStorage on an initialized database: contacts and
 * their credentials, the flag bits, avatars, certificates and the address-book import. A Fixture
 * per test owns the container and the storage and adds one import session; tests call the storage,
 * then check the outcome both through its getters and through direct SQL, which also shows how
 * values are stored. The storage is a subclass that notes the size of each batch, so the splitting
 * of large imports can be tested. Many tests end by checking that no transaction was left open,
 * especially after a refused write.
 */
#include <QCryptographicHash>
#include <QSslCertificate>
#include <QtTest>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"
#include "testcertificateauthority.h"

using namespace encryptedstoragetest;

namespace {

// Records the number of rows of every batch execution.
class RecordingContactsStorage : public LocalContactsStorage {
public:
    using LocalContactsStorage::LocalContactsStorage;

    // Batches are bound by column, one list per placeholder with one element per row, so the
    // length of the first list is the row count. It is noted before the base class runs the query,
    // which means that a batch that fails is recorded too; failedBatchLeavesNothing() relies on
    // this.
    bool exec(QSqlQuery& query, bool batch) override {
        if (batch) {
            batches << query.boundValue(0).toList().size();
        }
        return LocalContactsStorage::exec(query, batch);
    }

    // Batch sizes in the order of execution. They accumulate over calls until a test clears the
    // list.
    QList<int> batches;
};

// Gives a test a ready storage plus shortcuts for looking into the database behind it.
class Fixture {
public:
    // A constructor cannot return failure, so the outcome is kept in ready_ and each test checks
    // isReady() first. The && chain stops at the first failing step, so no SQL runs on a database
    // that did not open or initialize.
    Fixture() : storage(nullptr, container.db()) {
        ready_ =
            container.isReady() && storage.initialize() &&
            runAll(
                db(),
                {QStringLiteral("INSERT INTO ContactsSyncSession(id) VALUES(%1)").arg(kSession)});
    }

    // Entries refer to an existing import session.
    static constexpr qint64 kSession = 1;

    bool isReady() const { return ready_; }
    QSqlDatabase db() const { return container.db(); }
    QVariant value(const QString& sql) const { return scalar(db(), sql); }
    // A table name cannot be a bound parameter, so it is put into the statement text; pass only
    // fixed names.
    int count(const QString& table) const {
        return value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }
    // Reads the raw integer. Despite its name, the column holds several flags as bits, of which
    // hidden is only the lowest.
    qint64 flags(qint64 contactId) const {
        return value(QStringLiteral("SELECT hiddenInContactList FROM Contacts WHERE id = %1")
                         .arg(contactId))
            .toLongLong();
    }

    // A contact with one unregistered e-mail credential.
    qint64 contact(const QString& email) {
        // A failed insert is returned as -1, the same value the tests use for an id that was never
        // set.
        qint64 id = -1;
        return storage.addNewContact(QList<CoreApi::Credential>{credential(email)}, id) ? id : -1;
    }

    static CoreApi::Credential credential(
        const QString& text, CoreApi::CredentialType type = CoreApi::CredentialType::Email) {
        CoreApi::Credential result;
        result.type = type;
        result.text = text;
        return result;
    }

    // Declared before storage on purpose: members are initialized in declaration order and the
    // storage takes its connection from the container. Destruction runs in reverse, so the storage
    // goes first.
    Container container;
    RecordingContactsStorage storage;

private:
    bool ready_ = false;
};

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// The defaults make a valid entry. The phone must not be empty, or the storage would skip the
// entry. The hash is taken from the credential exactly as given, without the lower-casing that
// contact credentials go through.
_ContactSync entry(const QString& platformId, const QString& credential,
                   const QString& phone = QStringLiteral("+100"),
                   _ContactSync::Status status = _ContactSync::New) {
    _ContactSync result;
    result.platformId = platformId;
    result.credential = credential;
    result.credentialHash = sha256(credential.toUtf8());
    result.status = status;
    result.originalPhone = phone;
    result.name = QStringLiteral("name ") + platformId;
    return result;
}

QList<_ContactSync> entries(int count) {
    QList<_ContactSync> result;
    for (int i = 0; i < count; ++i) {
        // The number is padded to five digits, so entry 2001 has the platform id p02001 and the
        // credential c2001. All keys are distinct, so none of these rows is lost to the duplicate
        // rule and the row count can be compared with the entry count.
        result << entry(QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')),
                        QStringLiteral("c%1").arg(i));
    }
    return result;
}

// Keeps the order of the list, so a test can also check the order in which a getter returned its
// rows.
QStringList platformIds(const QList<_ContactSync>& list) {
    QStringList ids;
    for (const _ContactSync& e : list) {
        ids << e.platformId;
    }
    return ids;
}

using Setter = bool (LocalContactsStorage::*)(qint64, bool);

}  // namespace

// Lets a member function pointer be stored in a QVariant, which the test data column of type
// Setter needs. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Setter)

class TestLocalContactsStorageOps : public QObject {
    Q_OBJECT
private slots:
    void emptyCredentialsAreRefused();
    void credentialHashIgnoresCase();
    void equalCredentialsLeaveNoContact();
    void contactKnownByHashOnly();
    void contactWithDetails();
    void updateContactKeepsAndRewrites();

    void flagSettersTouchTheirBit_data();
    void flagSettersTouchTheirBit();
    void flagSequence();
    void plainFlagsAndDeletions();
    void foundChatMembersAreKept();
    void avatars();

    void certificates();

    void syncEntriesGoInBatches();
    void invalidSyncEntriesAreSkipped();
    void failedBatchLeavesNothing();
    void syncSession();
    void syncReadsAndEdits();
};

void TestLocalContactsStorageOps::emptyCredentialsAreRefused() {
    Fixture f;
    QVERIFY(f.isReady());
    // A sentinel: it must still be -1 after the three refused calls, so a failed add does not
    // write to its output argument.
    qint64 id = -1;
    QVERIFY(!f.storage.addNewContact(QList<CoreApi::Credential>{}, id));
    QVERIFY(!f.storage.addNewContactWithCredentialHashOnly(QByteArray(), id));
    QVERIFY(!f.storage.addNewContact(Fixture::credential(QString()), QStringLiteral("n"), QString(),
                                     utility::optional<QByteArray>(), id));
    QCOMPARE(id, qint64(-1));
    QCOMPARE(f.count(QStringLiteral("Contacts")), 0);

    const qint64 contact = f.contact(QStringLiteral("a@b.c"));
    QVERIFY(!f.storage.updateContact(contact, Fixture::credential(QString()), QStringLiteral("x"),
                                     QString(), utility::optional<QByteArray>()));
    // The contact was created without a name. It is still NULL, so the refused update did not
    // write "x" before it noticed the empty credential.
    QVERIFY(f.value(QStringLiteral("SELECT name FROM Contacts")).isNull());
}

// Credentials are hashed from their lower-case UTF-8 form, while the original spelling is stored
// next to the hash for display.
void TestLocalContactsStorageOps::credentialHashIgnoresCase() {
    Fixture f;
    QVERIFY(f.isReady());
    qint64 id = -1;
    QVERIFY(f.storage.addNewContact(
        QList<CoreApi::Credential>{
            Fixture::credential(QStringLiteral("Alice@Example.COM")),
            Fixture::credential(QStringLiteral("+7 \u00C4"), CoreApi::CredentialType::Phone)},
        id));

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    QCOMPARE(contacts.size(), 1);
    const QList<_ContactCredential>& credentials = contacts.at(0).credentials;
    QCOMPARE(credentials.size(), 2);
    QCOMPARE(credentials.at(0).hash, sha256("alice@example.com"));
    QCOMPARE(credentials.at(0).original, QStringLiteral("Alice@Example.COM"));
    QCOMPARE(credentials.at(0).type, qint8(CoreApi::CredentialType::Email));
    QVERIFY(!credentials.at(0).registered);
    // The capital letter U+00C4 becomes U+00E4, so lower-casing covers more than ASCII. Changing
    // that rule would make stored hashes stop matching.
    QCOMPARE(credentials.at(1).hash, sha256(QStringLiteral("+7 \u00E4").toUtf8()));
    QCOMPARE(credentials.at(1).type, qint8(CoreApi::CredentialType::Phone));
    QVERIFY(!contacts.at(0).registered);

    // The same credential in other letters is the same hash: a second contact cannot have it.
    qint64 other = -1;
    QVERIFY(!f.storage.addNewContact(
        QList<CoreApi::Credential>{Fixture::credential(QStringLiteral("ALICE@example.com"))},
        other));
    // The contact row of the failed attempt is gone as well, so the contact and its credentials
    // are written in one transaction.
    QCOMPARE(f.count(QStringLiteral("Contacts")), 1);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalContactsStorageOps::equalCredentialsLeaveNoContact() {
    Fixture f;
    QVERIFY(f.isReady());
    qint64 id = -1;
    QVERIFY(!f.storage.addNewContact(
        QList<CoreApi::Credential>{Fixture::credential(QStringLiteral("Bob@x.org")),
                                   Fixture::credential(QStringLiteral("bob@X.org"))},
        id));
    QCOMPARE(f.count(QStringLiteral("Contacts")), 0);
    QCOMPARE(f.count(QStringLiteral("ContactCredentials")), 0);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalContactsStorageOps::contactKnownByHashOnly() {
    Fixture f;
    QVERIFY(f.isReady());
    const QByteArray hash = sha256("given");
    qint64 id = -1;
    QVERIFY(f.storage.addNewContactWithCredentialHashOnly(hash, id));
    // 3 is hidden (1) plus needUpdate (2).
    QCOMPARE(f.flags(id), qint64(3));
    // An original text that was NULL would turn the whole concatenation into NULL. The expected
    // "text,,3,1" therefore shows an empty text, type 3 and registered set.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT typeof(original) || ',' || original || ',' || "
                                           "type || ',' || registered FROM ContactCredentials")),
             QStringList{QStringLiteral("text,,3,1")});

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    QCOMPARE(contacts.size(), 1);
    const _Contact& contact = contacts.at(0);
    QCOMPARE(contact.id, id);
    QVERIFY(contact.hidden);
    QVERIFY(contact.needUpdate);
    QVERIFY(contact.registered);
    QVERIFY(!contact.needUpdateAvatar);
    QVERIFY(contact.authorized);  // column default
    // value(0) yields a default-constructed credential if the list is empty, so the comparison
    // fails cleanly instead of reading out of range.
    QCOMPARE(contact.credentials.value(0).hash, hash);

    // The same hash again fails and leaves no second contact.
    qint64 other = -1;
    QVERIFY(!f.storage.addNewContactWithCredentialHashOnly(hash, other));
    QCOMPARE(f.count(QStringLiteral("Contacts")), 1);
}

void TestLocalContactsStorageOps::contactWithDetails() {
    Fixture f;
    QVERIFY(f.isReady());
    qint64 withPhoto = -1;
    qint64 withoutPhoto = -1;
    // This overload takes one credential with name, company and optional photo. In contrast to the
    // list overload it marks the credential as registered, as the check on the first contact below
    // shows.
    QVERIFY(f.storage.addNewContact(Fixture::credential(QStringLiteral("one")),
                                    QStringLiteral("One"), QStringLiteral("Co"),
                                    utility::optional<QByteArray>(QByteArray("jpeg")), withPhoto));
    QVERIFY(f.storage.addNewContact(Fixture::credential(QStringLiteral("two")),
                                    QStringLiteral("Two"), QString(),
                                    utility::optional<QByteArray>(), withoutPhoto));
    // An optional without a value is stored as NULL, not as an empty blob. The parentheses around
    // the list keep its comma from splitting the macro's arguments.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT name || ',' || typeof(photo) FROM Contacts "
                                           "ORDER BY id")),
             (QStringList{QStringLiteral("One,blob"), QStringLiteral("Two,null")}));

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    QCOMPARE(contacts.size(), 2);
    QCOMPARE(contacts.at(0).company, QStringLiteral("Co"));
    QCOMPARE(contacts.at(0).photo, QByteArray("jpeg"));
    QVERIFY(contacts.at(0).registered);
    QVERIFY(contacts.at(1).photo.isEmpty());
    // The query time was never written for this contact; it reads as the epoch, not as an invalid
    // date.
    QCOMPARE(contacts.at(1).lastRegisteredQuery, QDateTime::fromMSecsSinceEpoch(0));
}

void TestLocalContactsStorageOps::updateContactKeepsAndRewrites() {
    Fixture f;
    QVERIFY(f.isReady());
    qint64 id = -1;
    QVERIFY(f.storage.addNewContact(Fixture::credential(QStringLiteral("login")),
                                    QStringLiteral("Old"), QString(),
                                    utility::optional<QByteArray>(QByteArray("photo")), id));
    // Found is set and registered is cleared so that both differ from what updateContact() leaves
    // behind: the row ends with found 0 and registered 1.
    QVERIFY(f.storage.updateContactFound(id, true));
    QVERIFY(f.storage.updateContactRegistered(id, false));

    // Without a photo the stored one stays; the credential row is rewritten under its hash.
    QVERIFY(f.storage.updateContact(
        id, Fixture::credential(QStringLiteral("LOGIN"), CoreApi::CredentialType::Username),
        QStringLiteral("New"), QStringLiteral("Corp"), utility::optional<QByteArray>()));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT name || ',' || company || ',' || found || ',' "
                                           "|| photo FROM Contacts")),
             QStringList{QStringLiteral("New,Corp,0,photo")});
    // "LOGIN" has the same hash as the stored "login", so the existing row is rewritten with the
    // new spelling and the type Username, stored as 0.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT original || ',' || type || ',' || registered "
                                           "FROM ContactCredentials")),
             QStringList{QStringLiteral("LOGIN,0,1")});

    // A credential that is not stored is not added.
    QVERIFY(f.storage.updateContact(id, Fixture::credential(QStringLiteral("other")),
                                    QStringLiteral("New"), QString(),
                                    utility::optional<QByteArray>(QByteArray("p2"))));
    // The call still returns true and updates the contact row, so the new photo is stored although
    // the credential matched nothing.
    QCOMPARE(f.count(QStringLiteral("ContactCredentials")), 1);
    QCOMPARE(f.value(QStringLiteral("SELECT photo FROM Contacts")).toByteArray(), QByteArray("p2"));
    QVERIFY(noTransactionOpen(f.db()));
}

// One row per flag setter with the bit it owns. The values are cast to qint64 because Qt Test
// requires each cell to have exactly the type of its column.
void TestLocalContactsStorageOps::flagSettersTouchTheirBit_data() {
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<qint64>("bit");
    QTest::newRow("hidden") << Setter(&LocalContactsStorage::updateContactHidden) << qint64(1);
    QTest::newRow("needUpdate") << Setter(&LocalContactsStorage::updateContactNeedUpdate)
                                << qint64(2);
    QTest::newRow("needUpdateAvatar")
        << Setter(&LocalContactsStorage::updateContactNeedUpdateAvatar) << qint64(4);
    QTest::newRow("localName") << Setter(&LocalContactsStorage::updateContactLocalName)
                               << qint64(8);
    QTest::newRow("localCompany") << Setter(&LocalContactsStorage::updateContactLocalCompany)
                                  << qint64(16);
    QTest::newRow("localPhoto") << Setter(&LocalContactsStorage::updateContactLocalPhoto)
                                << qint64(32);
}

void TestLocalContactsStorageOps::flagSettersTouchTheirBit() {
    QFETCH(Setter, setter);
    QFETCH(qint64, bit);

    Fixture f;
    QVERIFY(f.isReady());
    const qint64 id = f.contact(QStringLiteral("x@y.z"));
    // The inner parentheses are needed because a function call binds tighter than the .* operator.
    QVERIFY((f.storage.*setter)(id, true));
    // A new contact starts with all flags clear, so the whole value equals the one bit that was
    // set.
    QCOMPARE(f.flags(id), bit);

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    const _Contact& c = contacts.at(0);
    // The order must follow the bit values: index i stands for the bit 1 << i. For localName with
    // bit 8 only index 3 may be true, so a getter that mixes up two flags is caught.
    const QList<bool> read{c.hidden,    c.needUpdate,   c.needUpdateAvatar,
                           c.localName, c.localCompany, c.localPhoto};
    for (int i = 0; i < read.size(); ++i) {
        QCOMPARE(read.at(i), (qint64(1) << i) == bit);
    }

    // All bits, including ones above the six flags, then clear this one.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Contacts SET hiddenInContactList = -1")}));
    QVERIFY((f.storage.*setter)(id, false));
    // -1 has all 64 bits set. Clearing bit 4, for example, must give ~4 = -5; a setter that
    // rewrote only the six known flags would lose the higher bits.
    QCOMPARE(f.flags(id), ~bit);
}

void TestLocalContactsStorageOps::flagSequence() {
    Fixture f;
    QVERIFY(f.isReady());
    qint64 id = -1;
    QVERIFY(f.storage.addNewContactWithCredentialHashOnly(sha256("h"), id));
    QCOMPARE(f.flags(id), qint64(3));
    // The value goes from 3 to 19 by adding 16, then to 17 by removing 2.
    QVERIFY(f.storage.updateContactLocalCompany(id, true));
    QVERIFY(f.storage.updateContactNeedUpdate(id, false));
    QCOMPARE(f.flags(id), qint64(17));
    // Setting a set bit and clearing a clear one change nothing.
    QVERIFY(f.storage.updateContactLocalCompany(id, true));
    QVERIFY(f.storage.updateContactNeedUpdate(id, false));
    QCOMPARE(f.flags(id), qint64(17));
}

void TestLocalContactsStorageOps::plainFlagsAndDeletions() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 kept = f.contact(QStringLiteral("kept"));
    const qint64 found = f.contact(QStringLiteral("found"));
    QVERIFY(f.storage.updateContactAuthorized(kept, false));
    QVERIFY(f.storage.updateContactBlocked(kept, true));
    QVERIFY(f.storage.updateContactFavorites(kept, true));
    QVERIFY(f.storage.updateContactInvited(kept, true));
    QVERIFY(f.storage.updateContactNameStrings(kept, QStringLiteral("N"), QStringLiteral("C")));
    // This overload finds the credential by its hash instead of by contact id. The contact then
    // reads as registered, while the other contact, whose credential was not touched, does not.
    QVERIFY(f.storage.updateContactRegistered(sha256("kept"), true));
    QVERIFY(f.storage.updateContactFound(found, true));
    // The clock is read on both sides of the call, so the stored time can be checked as a range
    // without depending on how long the call takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    QVERIFY(f.storage.updateContactLastQuery(kept));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    QCOMPARE(contacts.size(), 2);
    // Index 0 is taken to be the contact that was added first.
    const _Contact& c = contacts.at(0);
    QVERIFY(!c.authorized);
    QVERIFY(c.blocked);
    QVERIFY(c.favorites);
    QVERIFY(c.invited);
    QVERIFY(c.registered);
    QVERIFY(!c.found);
    QCOMPARE(c.name, QStringLiteral("N"));
    QCOMPARE(c.company, QStringLiteral("C"));
    QVERIFY(c.lastRegisteredQuery.toMSecsSinceEpoch() >= before);
    QVERIFY(c.lastRegisteredQuery.toMSecsSinceEpoch() <= after);
    QCOMPARE(c.lastRegisteredQuery.timeSpec(), Qt::LocalTime);
    QVERIFY(contacts.at(1).found);
    QVERIFY(!contacts.at(1).registered);

    QVERIFY(f.storage.deleteFoundContacts());
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id FROM Contacts")),
             QStringList{QString::number(kept)});
    // The found contact's credential went with it, and only the kept contact's remains.
    QCOMPARE(f.count(QStringLiteral("ContactCredentials")), 1);
    QVERIFY(f.storage.deleteContact(kept));
    QCOMPARE(f.count(QStringLiteral("Contacts")), 0);
    QCOMPARE(f.count(QStringLiteral("ContactCredentials")), 0);
}

// A found contact written to is its chat's member: deleting it took the member row, and the
// chat and its messages went at the next load of the chat list.
void TestLocalContactsStorageOps::foundChatMembersAreKept() {
    Fixture f;
    QVERIFY(f.isReady());
    // Works on the same connection as the contact storage, so the chat membership written here is
    // visible to deleteFoundContacts().
    ChatsLocalStorage chats(nullptr, f.db());
    QVERIFY(chats.initialize());
    const qint64 member = f.contact(QStringLiteral("member"));
    const qint64 stranger = f.contact(QStringLiteral("stranger"));
    QVERIFY(f.storage.updateContactFound(member, true));
    QVERIFY(f.storage.updateContactFound(stranger, true));
    qint64 chatId = 0;
    QVERIFY(chats.addNewSingleChat(member, chatId));

    QVERIFY(f.storage.deleteFoundContacts());
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id FROM Contacts")),
             QStringList{QString::number(member)});
    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    QCOMPARE(contacts.size(), 1);
    // Keeping the member also clears its found flag, which turns it into an ordinary contact.
    QVERIFY(!contacts.at(0).found);
    QList<_Chat> list;
    QVERIFY(chats.getChatsList(list, true));
    QCOMPARE(list.size(), 1);
    QVERIFY(list.at(0).members.contains(member));

    // Nothing left to keep: the next call keeps none.
    QList<qint64> kept{42};
    // The list is prefilled with 42 so that an empty result proves the call resets it. No contact
    // qualifies any more, because the member's found flag was already cleared above.
    QVERIFY(f.storage.keepFoundChatMembers(&kept));
    QVERIFY(kept.isEmpty());
}

void TestLocalContactsStorageOps::avatars() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 id = f.contact(QStringLiteral("a"));
    QByteArray photo("untouched");
    // No contact has id 99. Both getters return false and leave the output argument as it was, in
    // contrast to an existing contact without an avatar, which succeeds with an empty result.
    QVERIFY(!f.storage.getContactSmallAvatar(photo, 99));
    QVERIFY(!f.storage.getContactBigAvatar(photo, 99));
    QCOMPARE(photo, QByteArray("untouched"));

    // NULL reads as empty.
    QVERIFY(f.storage.getContactSmallAvatar(photo, id));
    QVERIFY(photo.isEmpty());

    // The explicit length is needed because of the zero byte in the data: 1 + 3 + 1 + 5 = 10
    // bytes. Without it the array would end after four, and the test could not show that avatars
    // are stored as binary data.
    const QByteArray small("\x89PNG\x00small", 10);
    QVERIFY(f.storage.updateContactSmallAvatar(id, small));
    QVERIFY(f.storage.updateContactBigAvatar(id, QByteArray("big")));
    QVERIFY(f.storage.getContactSmallAvatar(photo, id));
    QCOMPARE(photo, small);
    QVERIFY(f.storage.getContactBigAvatar(photo, id));
    QCOMPARE(photo, QByteArray("big"));
}

void TestLocalContactsStorageOps::certificates() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 id = f.contact(QStringLiteral("a"));

    TestCertificateAuthority authority;
    TestCertificateAuthority::Spec spec;
    spec.subject = {{"CN", "device"}};
    spec.serial = QByteArray::fromHex("0102");
    const QByteArray der = QSslCertificate(authority.issue(spec).certificatePem, QSsl::Pem).toDer();
    // Makes sure that the first refusal below is due to the serial number 0 alone and not to an
    // empty certificate.
    QVERIFY(!der.isEmpty());

    _ContactCertificate refused;
    refused.cert = der;
    refused.serialNumber = 0;
    QVERIFY(!f.storage.addNewContactCertificate(id, refused));
    refused.cert.clear();
    refused.serialNumber = 5;
    QVERIFY(!f.storage.addNewContactCertificate(id, refused));
    QCOMPARE(f.count(QStringLiteral("ContactCertificates")), 0);

    _ContactCertificate valid;
    valid.cert = der;
    // The same number as the serial bytes 01 02 above: 1 * 256 + 2 = 258.
    valid.serialNumber = 258;
    valid.confirmed = true;
    QVERIFY(f.storage.addNewContactCertificate(id, valid));
    // The id of the new row is written back into the structure that was passed in.
    QVERIFY(valid.id > 0);
    // The column holds the Base64 text of the DER bytes, while getContactsList() returns plain DER
    // again, as checked further down.
    QCOMPARE(f.value(QStringLiteral("SELECT cert FROM ContactCertificates")).toByteArray(),
             der.toBase64());

    _ContactCertificate sameSerial = valid;
    // The serial number 258 is already taken. The insert is refused and does not replace the first
    // row, whose id is still the one listed later.
    QVERIFY(!f.storage.addNewContactCertificate(id, sameSerial));

    // Stored bytes that are no certificate are left out of the list.
    _ContactCertificate garbage;
    garbage.cert = QByteArray("not a certificate");
    garbage.serialNumber = 9;
    // Adding only requires a non-empty certificate and a serial number other than 0; the bytes are
    // not parsed at this point. Parsing happens when the list is read.
    QVERIFY(f.storage.addNewContactCertificate(id, garbage));

    QList<_Contact> contacts;
    QVERIFY(f.storage.getContactsList(contacts));
    const QList<_ContactCertificate>& read = contacts.at(0).certificates;
    QCOMPARE(read.size(), 1);
    QCOMPARE(read.at(0).id, valid.id);
    QCOMPARE(read.at(0).cert, der);
    QCOMPARE(read.at(0).serialNumber, qint64(258));
    QVERIFY(read.at(0).confirmed);
    QVERIFY(read.at(0).x509);

    QVERIFY(f.storage.deleteContact(id));
    // Includes the unreadable row, which no getter returned but which was still in the table.
    QCOMPARE(f.count(QStringLiteral("ContactCertificates")), 0);
}

void TestLocalContactsStorageOps::syncEntriesGoInBatches() {
    Fixture f;
    QVERIFY(f.isReady());
    QVERIFY(f.storage.addNewContactsSync(entries(2500), Fixture::kSession));
    // A full batch holds 1001 rows, so 2500 entries split into 1001 + 1001 + 498.
    QCOMPARE(f.storage.batches, (QList<int>{1001, 1001, 498}));
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 2500);
    QVERIFY(noTransactionOpen(f.db()));

    f.storage.batches.clear();
    // An empty import counts as success and does not run a batch at all.
    QVERIFY(f.storage.addNewContactsSync(QList<_ContactSync>{}, Fixture::kSession));
    QVERIFY(f.storage.batches.isEmpty());
}

void TestLocalContactsStorageOps::invalidSyncEntriesAreSkipped() {
    Fixture f;
    QVERIFY(f.isReady());
    QList<_ContactSync> list = entries(1002);
    list.insert(3, entry(QString(), QStringLiteral("no platform id")));
    // Both invalid entries sit within the range of the first batch, one lacking the platform id
    // and the other the phone.
    list.insert(5, entry(QStringLiteral("p-nophone"), QStringLiteral("no phone"), QString()));
    // An entry without credential or name is still stored, with empty texts.
    _ContactSync bare = entry(QStringLiteral("p-bare"), QString());
    // entry() always fills in a name, so it has to be cleared by hand.
    bare.name = QString();
    list.append(bare);

    storagetest::LogCapture log;
    QVERIFY(f.storage.addNewContactsSync(list, Fixture::kSession));
    // 1005 entries minus the two invalid ones leave 1003 rows, split into 1001 + 2. Skipped
    // entries do not use up room in a batch; if they did, the first one would hold only 999 rows.
    QCOMPARE(f.storage.batches, (QList<int>{1001, 2}));
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 1003);
    QVERIFY(log.contains(QStringLiteral("Invalid parameters! PlatformId:")));
    QVERIFY(log.contains(QStringLiteral("no phone")));
    QCOMPARE(f.value(QStringLiteral("SELECT count(*) FROM ContactsSync WHERE platformId IN "
                                    "('', 'p-nophone')"))
                 .toInt(),
             0);
    // typeof() tells an empty text from NULL, which a plain comparison of the values read back
    // would not.
    QCOMPARE(f.value(QStringLiteral("SELECT typeof(credential) || typeof(name) FROM ContactsSync "
                                    "WHERE platformId = 'p-bare'"))
                 .toString(),
             QStringLiteral("texttext"));
}

void TestLocalContactsStorageOps::failedBatchLeavesNothing() {
    Fixture f;
    QVERIFY(f.isReady());
    // The last entry of the second batch is refused: the first batch goes too.
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TRIGGER refuseEntry BEFORE INSERT ON "
                                           "ContactsSync WHEN NEW.platformId = 'p02001' BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END")}));
    QVERIFY(!f.storage.addNewContactsSync(entries(2500), Fixture::kSession));
    // The batches cover the entries 0 to 1000 and 1001 to 2001. The second one fails on its last
    // row, and the third is never tried.
    QCOMPARE(f.storage.batches, (QList<int>{1001, 1001}));
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 0);
    QVERIFY(noTransactionOpen(f.db()));

    ContactsSyncSession session;
    session.id = 1700000000000LL;
    session.entries = entries(2500);
    QVERIFY(!f.storage.addNewContactsSync(session));
    // The one row left is the fixture's own session, so the new session row was rolled back along
    // with its entries.
    QCOMPARE(f.count(QStringLiteral("ContactsSyncSession")), 1);
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 0);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalContactsStorageOps::syncSession() {
    Fixture f;
    QVERIFY(f.isReady());
    ContactsSyncSession session;
    session.id = 1700000000000LL;
    session.normalizedPhonesCount = 7;
    session.entries = entries(3);
    session.entries << entry(QString(), QStringLiteral("skipped"));
    QVERIFY(f.storage.addNewContactsSync(session));
    // The import count is 4 because it covers all entries handed over, including the one that is
    // skipped for its empty platform id; only three rows are stored. The filter leaves out the
    // fixture's session 1.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id || ',' || contactsForImportCount || ',' || "
                                           "normalizedPhonesCount FROM ContactsSyncSession WHERE "
                                           "id <> 1")),
             QStringList{QStringLiteral("1700000000000,4,7")});
    QCOMPARE(column(f.db(), QStringLiteral("SELECT DISTINCT contactsSyncSessionId FROM "
                                           "ContactsSync")),
             QStringList{QStringLiteral("1700000000000")});
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 3);
    QVERIFY(noTransactionOpen(f.db()));

    // The same session id again fails and adds nothing.
    session.entries = {entry(QStringLiteral("new"), QStringLiteral("new"))};
    // The entry itself is valid, so the repeated session id is what makes the call fail, and the
    // entry is not attached to the earlier session.
    QVERIFY(!f.storage.addNewContactsSync(session));
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 3);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalContactsStorageOps::syncReadsAndEdits() {
    Fixture f;
    QVERIFY(f.isReady());
    // The list is deliberately out of order and has one real duplicate, ('a', 'a-only'). The
    // credential "shared" may appear under both a and b, since the key is the pair and not the
    // credential alone.
    QVERIFY(f.storage.addNewContactsSync(
        {entry(QStringLiteral("b"), QStringLiteral("shared")),
         entry(QStringLiteral("c"), QStringLiteral("c-only"), QStringLiteral("+1")),
         entry(QStringLiteral("a"), QStringLiteral("a-only")),
         entry(QStringLiteral("a"), QStringLiteral("shared")),
         entry(QStringLiteral("a"), QStringLiteral("a-only"), QStringLiteral("+999"))},
        Fixture::kSession));
    // The duplicate (platform id, credential) is ignored: the first row stays.
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 4);
    QCOMPARE(f.value(QStringLiteral("SELECT originalPhone FROM ContactsSync WHERE platformId = 'a' "
                                    "AND credential = 'a-only'"))
                 .toString(),
             QStringLiteral("+100"));
    // The hash is kept as its lower-case hexadecimal text.
    QCOMPARE(f.value(QStringLiteral("SELECT credentialHash FROM ContactsSync WHERE platformId = "
                                    "'c'"))
                 .toByteArray(),
             sha256("c-only").toHex());

    QList<_ContactSync> all;
    QVERIFY(f.storage.getAllContactsSync(all));
    QCOMPARE(all.size(), 4);
    // The row is looked up by platform id, so the test does not assume an order for
    // getAllContactsSync().
    const int c = platformIds(all).indexOf(QStringLiteral("c"));
    QVERIFY(c >= 0);
    QCOMPARE(all.at(c).credential, QStringLiteral("c-only"));
    // The getter turns the stored hexadecimal text back into the raw 32 bytes.
    QCOMPARE(all.at(c).credentialHash, sha256("c-only"));
    QCOMPARE(all.at(c).status, _ContactSync::New);
    QCOMPARE(all.at(c).originalPhone, QStringLiteral("+1"));
    QCOMPARE(all.at(c).name, QStringLiteral("name c"));

    QVERIFY(
        f.storage.updateContactSyncStatus(QStringLiteral("shared"), _ContactSync::Synchronized));
    QList<_ContactSync> synchronized;
    QVERIFY(f.storage.getContactsSyncByStatus(synchronized, _ContactSync::Synchronized));
    // The status was changed by credential alone, so both rows with "shared" are affected. They
    // come back as a, b although b was inserted first.
    QCOMPARE(platformIds(synchronized), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    QCOMPARE(synchronized.at(0).status, _ContactSync::Synchronized);

    // The hash is passed as raw bytes and has to match the hexadecimal text in the table; this
    // removes the only row of c. The next call removes b by platform id.
    QVERIFY(f.storage.deleteContactSyncByLoginHash(sha256("c-only")));
    QVERIFY(f.storage.deleteContactSync(QStringLiteral("b")));
    // Emptied first, so the check holds whether the getter appends to the list or replaces it.
    all.clear();
    QVERIFY(f.storage.getAllContactsSync(all));
    QCOMPARE(platformIds(all), (QStringList{QStringLiteral("a"), QStringLiteral("a")}));

    // Of the two rows left for a, "a-only" is still New and goes, while "shared" is Synchronized
    // and stays.
    QVERIFY(f.storage.deleteContactSyncByStatus(_ContactSync::New));
    QCOMPARE(f.count(QStringLiteral("ContactsSync")), 1);
}

QTEST_GUILESS_MAIN(TestLocalContactsStorageOps)
#include "tst_localcontactsstorageops.moc"
