/*
 * Logs client connections in to a local Standin server, sends contact requests and compares the
 * recorded signals, and in places the bytes the server received, with expected values. Tests call
 * onlineClient for a connection logged in by certificate, send through Client::run, then read
 * answers with last, which waits on the signal log. Expected payloads are built by payloadOf,
 * while readCard and readNotice decode what the server writes. The server is built once for the
 * whole run; init clears only its frame plans and log between tests, so accounts and stored cards
 * carry over.
 */
#include <QtTest>

#include "networktestsupport.h"
#include "standin/messagepushrelay.h"
#include "standin/messageservice/messageservice.h"

using namespace nettest;
using nuvaro::standin::FramePlan;
using nuvaro::standin::SessionInfo;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kPassword = QStringLiteral("pass phrase");

// Takes the hash from the server's own control class, so an expected sender or receiver is
// computed by the same function that the server side offers.
QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// Registers each contact signal under the short name that the tests later pass to last, waitFor
// and count. A signal that is not watched here, such as the chat message notification, has to be
// added by the test that needs it.
void watchContacts(Client& client) {
    FrontendConnection* c = client.connection.get();
    using I = FrontendConnectionInterface;
    SignalLog& log = client.log;
    log.watch(c, &I::callbackImportContactsResult, "import");
    log.watch(c, &I::callbackGetUserVCardResult, "userVCard");
    log.watch(c, &I::callbackSetUserVCardV2Result, "setUserVCard");
    log.watch(c, &I::callbackGetUserAvatarResult, "userAvatar");
    log.watch(c, &I::callbackBlockedContactsListReceived, "blocked");
    log.watch(c, &I::callbackAddContactToBlockListResult, "block");
    log.watch(c, &I::callbackRemoveContactFromBlockListResult, "unblock");
    log.watch(c, &I::callbackContactActivityStatusChanged, "activity");
    log.watch(c, &I::callbackGroupChatActivityStatusChanged, "groupActivity");
    log.watch(c, &I::callbackAddToContactListResult, "addContact");
    log.watch(c, &I::callbackRemoveFromContactListResult, "removeContact");
    log.watch(c, &I::callbackGetContactListResult, "contactList");
    log.watch(c, &I::callbackSaveContactVCardResult, "saveContactVCard");
    log.watch(c, &I::callbackGetContactVCardResult, "contactVCard");
    log.watch(c, &I::callbackGetContactAvatarResult, "contactAvatar");
}

// Waits until the named signal has been logged the given number of times, then returns the
// arguments of its latest occurrence. A second answer under the same name needs times = 2, because
// with 1 the earlier answer would already satisfy the wait. A timeout gives an empty list, on
// which value(i) yields an invalid QVariant instead of asserting.
QVariantList last(Client& client, const char* name, int times = 1) {
    if (!client.log.waitFor(name, times)) {
        return {};
    }
    return client.log.of(name).last();
}

QByteArray payloadOf(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The stream version is pinned so that the bytes do not follow the default of the Qt version
    // the test is built with.
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// The records are the third signal argument. A missing argument or one of another type converts to
// an empty list, so callers that expect no entries also check the result code.
QList<ContactListRecord> contactsOf(const QVariantList& args) {
    return args.value(2).value<QList<ContactListRecord>>();
}

// Builds one part of an import. The opaque is the session plus the part number, which lets a test
// tie an answer to its part: session 500, part 3 gives 503. Part numbers start at 0, and the four
// lists get one entry for each login, so their indexes line up.
ImportContactsSessionRequestNetworkData importPart(qint64 session, qint8 part, qint8 parts,
                                                   const QList<QString>& logins) {
    ImportContactsSessionRequestNetworkData data;
    data.opaque = quint64(session) + quint64(part);
    data.sessionId = session;
    data.partsCount = parts;
    data.partNumber = part;
    // The two counts have different scope: contacts are counted for this part, credentials for all
    // parts together. Two logins in each of seven parts give 2 and 14, which holds only while the
    // parts are of equal size.
    data.contactsCount = logins.size();
    data.credentialsCount = logins.size() * parts;
    for (const QString& login : logins) {
        data.credentialHashes << hashOf(login);
        data.credentials << login.toUtf8();
        data.originalPhones << QByteArray("+100");
        data.contactNames << login.toUpper().toUtf8();
    }
    return data;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name without that ending.
class TestFrontendContacts : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Called by Qt Test before each test function and again before each row of a data table,
    // whereas initTestCase runs once ahead of them all.
    void init();

    void refusedBeforeOnline();
    void ownVCardHashesAreRaw_data();
    void ownVCardHashesAreRaw();
    void listAnswers_data();
    void listAnswers();
    void cardsNobodyStoredAreNotFound_data();
    void cardsNobodyStoredAreNotFound();
    void importPartsAnsweredOneByOne();
    void twoAccountsShareCardsListsAndActivity();
    // Login texts, and what the service writes through its message service.
    void accountsKeepTheirLogin_data();
    void accountsKeepTheirLogin();
    void ownCardBeforeAnyIsTheLogin();
    void publishedCardsAndImportsReachTheirAccounts();

private:
    std::unique_ptr<Client> onlineClient(const QString& login, const DeviceKeys& keys);
    quint64 sessionOf(const QString& login) const;

    // Created in initTestCase and shared by the tests. The device keys below were issued by this
    // instance and are used again for each login of alice and bob.
    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_;
    DeviceKeys bobKeys_;
};

void TestFrontendContacts::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kAlice, kPassword),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().createAccount(kBob, kPassword),
             nuvaro::standin::ControlResult::Ok);
    // The accounts have to exist before devices are issued for them. The checks for an empty
    // certificate stop the run here, since almost every later test logs in with these keys.
    aliceKeys_ = standin_->issueDevice(kAlice, 0xA11CE);
    bobKeys_ = standin_->issueDevice(kBob, 0xB0B);
    QVERIFY(!aliceKeys_.certificatePem.isEmpty());
    QVERIFY(!bobKeys_.certificatePem.isEmpty());
}

void TestFrontendContacts::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

// Returns a client that is logged in by certificate and has an empty signal log, or null if either
// wait fails. It reports by null because QVERIFY expands to a plain return, which does not fit a
// function with a return value; callers verify the pointer themselves.
std::unique_ptr<Client> TestFrontendContacts::onlineClient(const QString& login,
                                                           const DeviceKeys& keys) {
    auto client = std::make_unique<Client>();
    // Watching starts before the login, so no signal raised while connecting can be missed.
    watchContacts(*client);
    client->loginByCertificate(login, keys);
    // Reaching the login state is not enough: the client counts as ready only once "contentCert"
    // has been logged as well.
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    // Drops what the login logged, so that the counts in last and count start from zero for the
    // test.
    client->log.clear();
    return client;
}

// Finds the server's id for a session of this login, which pushFrame and pushChunked need as their
// target. Sessions in any other state are passed over, and 0 means that none was found.
quint64 TestFrontendContacts::sessionOf(const QString& login) const {
    for (const SessionInfo& s : standin_->server.sessions()) {
        if (s.loginHash == hashOf(login) && s.state == SessionInfo::State::LoggedInByCertificate) {
            return s.id;
        }
    }
    return 0;
}

// Logged in by password only (client state 5): requests are answered locally and nothing leaves;
// the activity status leaves no trace at all.
void TestFrontendContacts::refusedBeforeOnline() {
    Client client;
    watchContacts(client);
    client.loginByPassword(kAlice, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    QCOMPARE(client.clientState(), FrontendConnectionInterface::ClientLoggedInByPassword);
    // Clears the signals of the login, so that the counts of exactly one below cover only the
    // requests sent next.
    client.log.clear();
    client.run([&client] {
        client.connection->sendActivityStatus(hashOf(kBob), 2);
        client.connection->sendGroupActivityStatus({hashOf(kBob)}, 1001, 2);
        client.connection->sendSetUserVCardV2(7, "card", "avatar", {QByteArray(32, 'h')});
        // Session 500 and part 3 are both nonzero, so the zeros expected in the answer show that
        // these fields are not copied from the request. The opaque 503 is 500 + 3.
        client.connection->sendImportContacts(importPart(500, 3, 7, {kBob}));
        client.connection->sendGetContactList(9, 0);
    });
    QCOMPARE(last(client, "setUserVCard"), (QVariantList{7ULL, kResultNotOnline}));
    // Matched by opaque only: session id and part number are zero.
    QCOMPARE(last(client, "import"),
             (QVariantList{503ULL, kResultNotOnline, 0LL, QVariant::fromValue(qint8(0)), 0LL,
                           0LL}));
    const QVariantList list = last(client, "contactList");
    QCOMPARE(list.value(1).toULongLong(), kResultNotOnline);
    QVERIFY(contactsOf(list).isEmpty());
    // The waits above prove that at least one answer came; this proves that no request was
    // answered twice.
    for (const char* name : {"setUserVCard", "import", "contactList"}) {
        QCOMPARE(client.log.count(name), 1);
    }
    // init emptied the server's log before this test, so an empty list for a command means that no
    // such request from this client was recorded.
    for (quint16 command : {0x0828, 0x0B08, 0x0B48, 0x0A22, 0x0C03}) {
        QVERIFY2(standin_->received(command).isEmpty(), QByteArray::number(command, 16));
    }
}

void TestFrontendContacts::ownVCardHashesAreRaw_data() {
    QTest::addColumn<int>("hashes");
    QTest::newRow("none") << 0;
    QTest::newRow("three") << 3;
}

// The hashes follow the count as raw bytes, with no length before each.
void TestFrontendContacts::ownVCardHashesAreRaw() {
    QFETCH(int, hashes);
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    QList<QByteArray> list;
    for (int i = 0; i < hashes; ++i) {
        // Each hash is 32 equal bytes, the first all 'a', the next all 'b', so a swapped, shifted
        // or length-prefixed hash changes the comparison below.
        list << QByteArray(32, char('a' + i));
    }
    client->run([&] { client->connection->sendSetUserVCardV2(11, "card", "img", list); });
    QCOMPARE(last(*client, "setUserVCard"), (QVariantList{11ULL, 0ULL}));
    // Looks at the request as the server received it, put together from its parts, because the
    // success answer alone says nothing about the layout.
    const auto joined = standin_->server.joinedRequests(0x0B48);
    QCOMPARE(joined.size(), 1);
    QCOMPARE(joined.first().opaque, 11ULL);
    // The two byte arrays ahead of the hashes do carry a length each: 4 + 4 bytes for "card" and 4
    // + 3 for "img", 15 in all.
    const QByteArray head = payloadOf([](QDataStream& o) {
        o << QByteArray("card") << QByteArray("img");
    });
    const QByteArray payload = joined.first().payload;
    QVERIFY(payload.startsWith(head));
    // Only the count goes through QDataStream. Streaming the whole QList<QByteArray> would put
    // four length bytes before each hash, which is the form this test rules out.
    QByteArray expected = payloadOf([hashes](QDataStream& o) { o << qint32(hashes); });
    for (const QByteArray& hash : list) {
        expected += hash;
    }
    QCOMPARE(payload.mid(head.size()), expected);
    // With three hashes the rest is 4 + 96 = 100 bytes; with none it is the 4 bytes of the count
    // alone.
    QCOMPARE(payload.size() - head.size(), 4 + 32 * hashes);
}

void TestFrontendContacts::listAnswers_data() {
    // Row values must have exactly the column's type, hence the quint16 casts and the 0ULL
    // literals. A bare string literal would be taken as QString, so signal names are wrapped in
    // QByteArray.
    QTest::addColumn<quint16>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<quint64>("result");
    QTest::addColumn<int>("items");

    QTest::newRow("block list")
        << quint16(0x8B12) << payloadOf([](QDataStream& o) {
               o << quint64(21) << quint64(0) << QList<QByteArray>{"h1", "h2"};
           })
        << QByteArray("blocked") << 0ULL << 2;
    // The count promises two hashes and only "h1" follows. The client is expected to drop the one
    // it could read and still signal the result 0 from the payload.
    QTest::newRow("block list whose items stop early arrives empty")
        << quint16(0x8B12) << payloadOf([](QDataStream& o) {
               o << quint64(21) << quint64(0) << quint32(2) << QByteArray("h1");
           })
        << QByteArray("blocked") << 0ULL << 0;
    // The count claims 2147483647 items with no bytes behind it. The expected outcome is an empty
    // list delivered as a signal, not a lost answer.
    QTest::newRow("block list count beyond the bytes")
        << quint16(0x8B12) << payloadOf([](QDataStream& o) {
               o << quint64(21) << quint64(0) << quint32(0x7FFFFFFF);
           })
        << QByteArray("blocked") << 0ULL << 0;
    // The contact list payload starts with the result, here 5, and has no opaque in it, as
    // pushChunked is given the opaque separately. The block list payload carries its opaque, 21,
    // as its first field.
    QTest::newRow("contact list with count 0 keeps the server's result")
        << quint16(0x8C03) << payloadOf([](QDataStream& o) { o << quint64(5) << quint32(0); })
        << QByteArray("contactList") << 5ULL << 0;
    QTest::newRow("contact list")
        << quint16(0x8C03) << payloadOf([](QDataStream& o) {
               o << quint64(0) << quint32(2) << QByteArray("c1") << qint64(10) << qint16(1)
                 << QByteArray("c2") << qint64(11) << qint16(4);
           })
        << QByteArray("contactList") << 0ULL << 2;
    // The second entry lacks its last two bytes, the qint16. The complete first entry is not
    // delivered either: zero items are expected, not one.
    QTest::newRow("contact list whose entry is cut short arrives empty")
        << quint16(0x8C03) << payloadOf([](QDataStream& o) {
               o << quint64(0) << quint32(2) << QByteArray("c1") << qint64(10) << qint16(1)
                 << QByteArray("c2") << qint64(11);
           })
        << QByteArray("contactList") << 0ULL << 0;
    QTest::newRow("contact list count beyond the bytes")
        << quint16(0x8C03) << payloadOf([](QDataStream& o) {
               o << quint64(0) << quint32(0x10000000) << QByteArray("c1");
           })
        << QByteArray("contactList") << 0ULL << 0;
}

// The contact list arrives in parts to a waiting request; the block list in one frame.
void TestFrontendContacts::listAnswers() {
    QFETCH(quint16, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(quint64, result);
    QFETCH(int, items);
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    QVERIFY(session != 0);
    // The contact list needs a request that is still waiting. The server's own answer is therefore
    // withheld before the request goes out, and the test waits until that has happened; otherwise
    // the real answer could complete opaque 21 before the pushed payload arrives.
    if (command == 0x8C03) {
        standin_->withholdNext(command);
        client->run([&] { client->connection->sendGetContactList(21, 0); });
        QVERIFY(standin_->waitWithheld(command));
        standin_->server.pushChunked(session, command, 21, payload);
    } else {
        // No request is sent for the block list. The pushed frame is enough to raise the signal,
        // and the opaque 21 comes out of the payload itself.
        standin_->server.pushFrame(session, command, payload);
    }
    const QVariantList args = last(*client, signal.constData());
    QCOMPARE(args.value(0).toULongLong(), 21ULL);
    QCOMPARE(args.value(1).toULongLong(), result);
    const int count = command == 0x8C03 ? contactsOf(args).size()
                                        : args.value(2).value<QList<QByteArray>>().size();
    QCOMPARE(count, items);
}

void TestFrontendContacts::cardsNobodyStoredAreNotFound_data() {
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("user card") << QByteArray("userVCard");
    QTest::newRow("user avatar") << QByteArray("userAvatar");
    QTest::newRow("saved card") << QByteArray("contactVCard");
    QTest::newRow("saved avatar") << QByteArray("contactAvatar");
}

// The service's "not found" code, which the client takes as a person without a card; any other
// code reads as a failure that is asked again.
void TestFrontendContacts::cardsNobodyStoredAreNotFound() {
    QFETCH(QByteArray, signal);
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const QByteArray nobody = hashOf(QStringLiteral("nobody"));
    // The row's signal name picks the one request to send. User cards are asked for a hash without
    // an account, saved ones for bob, who has an account but for whom alice stored nothing.
    alice->run([&] {
        if (signal == "userVCard") alice->connection->sendGetUserVCardV2(21, nobody);
        if (signal == "userAvatar") alice->connection->sendGetUserAvatar(21, nobody);
        // alice saved no card of her own for bob.
        if (signal == "contactVCard") alice->connection->sendGetContactVCard(21, hashOf(kBob));
        if (signal == "contactAvatar") alice->connection->sendGetContactAvatar(21, hashOf(kBob));
    });
    const QVariantList answer = last(*alice, signal.constData());
    QCOMPARE(answer.value(0).toULongLong(), 21ULL);
    // The exact code is compared, not just a nonzero result, because the client treats this value
    // differently from other failures.
    QCOMPARE(answer.value(1).toULongLong(), 0x400000020000001cULL);
    QVERIFY(answer.value(2).toByteArray().isEmpty());
}

void TestFrontendContacts::importPartsAnsweredOneByOne() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    constexpr qint8 kParts = 7;
    // All seven parts are sent in one go without waiting for answers, so the answers are told
    // apart by their opaque and part number and not by order of arrival.
    client->run([&] {
        for (qint8 part = 0; part < kParts; ++part) {
            // Bob is an account of the service; "nobody" is not.
            client->connection->sendImportContacts(
                importPart(9000, part, kParts, {kBob, QStringLiteral("nobody")}));
        }
    });
    QVERIFY(client->log.waitFor("import", kParts));
    const QList<QVariantList> answers = client->log.of("import");
    QCOMPARE(answers.size(), int(kParts));
    QSet<int> parts;
    for (const QVariantList& args : answers) {
        const qint8 part = args.value(3).value<qint8>();
        parts.insert(part);
        QCOMPARE(args.value(0).toULongLong(), 9000ULL + quint64(part));
        QCOMPARE(args.value(1).toULongLong(), 0ULL);
        QCOMPARE(args.value(2).toLongLong(), 9000LL);
        // Imported: Bob, the account; potential: the other entry.
        QCOMPARE(args.value(4).toLongLong(), 1LL);
        QCOMPARE(args.value(5).toLongLong(), 1LL);
    }
    // Seven answers with seven distinct part numbers mean that no part was answered twice and none
    // was left out.
    QCOMPARE(parts.size(), int(kParts));
}

void TestFrontendContacts::twoAccountsShareCardsListsAndActivity() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const auto bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);

    // An avatar larger than one chunk travels in parts both ways.
    QByteArray avatar(100000, '\0');
    for (int i = 0; i < avatar.size(); ++i) {
        // Mixing in i >> 8 keeps the pattern from repeating every 256 bytes: index 0 gives 0x00,
        // while index 256 gives 0x01. Chunks that were lost or put together in the wrong order
        // would then show in the comparison.
        avatar[i] = char((i * 131) ^ (i >> 8));
    }
    const QByteArray card("BEGIN:VCARD\nFN:Alice\nEND:VCARD");
    alice->run([&] {
        alice->connection->sendSetUserVCardV2(1, card, avatar, {hashOf(kBob)});
    });
    QCOMPARE(last(*alice, "setUserVCard"), (QVariantList{1ULL, 0ULL}));
    bob->run([&] {
        bob->connection->sendGetUserVCardV2(2, hashOf(kAlice));
        bob->connection->sendGetUserAvatar(3, hashOf(kAlice));
    });
    QCOMPARE(last(*bob, "userVCard"), (QVariantList{2ULL, 0ULL, card}));
    const QVariantList read = last(*bob, "userAvatar");
    QCOMPARE(read.value(1).toULongLong(), 0ULL);
    QCOMPARE(read.value(2).toByteArray(), avatar);

    // What Bob keeps about Alice: his own card for her, read back in parts.
    bob->run([&] {
        bob->connection->sendSaveContactVCard(4, hashOf(kAlice), "FN:Ally", "small");
    });
    QCOMPARE(last(*bob, "saveContactVCard"), (QVariantList{4ULL, 0ULL}));
    bob->run([&] {
        bob->connection->sendGetContactVCard(5, hashOf(kAlice));
        bob->connection->sendGetContactAvatar(6, hashOf(kAlice));
    });
    QCOMPARE(last(*bob, "contactVCard"), (QVariantList{5ULL, 0ULL, QByteArray("FN:Ally")}));
    QCOMPARE(last(*bob, "contactAvatar"), (QVariantList{6ULL, 0ULL, QByteArray("small")}));

    // Contact list with update times: a later read gives only what changed since.
    alice->run([&] { alice->connection->sendAddToContactList(7, hashOf(kBob)); });
    QCOMPARE(last(*alice, "addContact"), (QVariantList{7ULL, 0ULL}));
    alice->run([&] { alice->connection->sendGetContactList(8, 0); });
    const QList<ContactListRecord> listed = contactsOf(last(*alice, "contactList"));
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first().loginHash, hashOf(kBob));
    QVERIFY(!listed.first().isRemoved());
    // The entry's own update time becomes the starting point of the next read, so no clock of the
    // test is involved.
    const qint64 stamp = listed.first().updateTimestamp;
    // Both requests go out together, removal first; the list read depends on the server handling
    // them in that order.
    alice->run([&] {
        alice->connection->sendRemoveFromContactList(9, hashOf(kBob));
        alice->connection->sendGetContactList(10, quint64(stamp));
    });
    QCOMPARE(last(*alice, "removeContact"), (QVariantList{9ULL, 0ULL}));
    // A removed contact is still listed, marked as removed, so a client that reads only changes
    // can learn of the removal. The comparison of times below is strict: an entry with the old
    // stamp fails.
    const QList<ContactListRecord> changed = contactsOf(last(*alice, "contactList", 2));
    QCOMPARE(changed.size(), 1);
    QVERIFY(changed.first().isRemoved());
    QVERIFY(changed.first().updateTimestamp > stamp);

    // Block list.
    const QByteArray credential = QCryptographicHash::hash("+15550100", QCryptographicHash::Sha256);
    // The block list is keyed by the SHA-256 of a credential text, not by a login hash, and the
    // server is expected to give the same 32 bytes back.
    alice->run([&] {
        alice->connection->sendAddContactToBlockList(11, credential);
        alice->connection->sendGetBlockedContactsList(12);
    });
    QCOMPARE(last(*alice, "block"), (QVariantList{11ULL, 0ULL}));
    QCOMPARE(last(*alice, "blocked").value(2).value<QList<QByteArray>>(),
             QList<QByteArray>{credential});
    alice->run([&] {
        alice->connection->sendRemoveContactFromBlockList(13, credential);
        alice->connection->sendGetBlockedContactsList(14);
    });
    QCOMPARE(last(*alice, "unblock"), (QVariantList{13ULL, 0ULL}));
    // The second "blocked" signal is the one that matters; the first, from the earlier read, still
    // holds the credential.
    QVERIFY(last(*alice, "blocked", 2).value(2).value<QList<QByteArray>>().isEmpty());

    // Activity reaches the receiver's session as the sender's hash and the status.
    alice->run([&] {
        alice->connection->sendActivityStatus(hashOf(kBob), 3);
        alice->connection->sendGroupActivityStatus({hashOf(kBob)}, 1234, 4);
    });
    // QVariant::fromValue keeps the status a quint16; passed plainly it would be promoted to int.
    QCOMPARE(last(*bob, "activity"),
             (QVariantList{hashOf(kAlice), QVariant::fromValue(quint16(3))}));
    QCOMPARE(last(*bob, "groupActivity"),
             (QVariantList{hashOf(kAlice), 1234LL, QVariant::fromValue(quint16(4))}));
    // The sender gets no copy of her own status. This is read after both of Bob's signals have
    // arrived.
    QCOMPARE(alice->log.count("activity"), 0);
}

// ---- Login texts and contact notices --------------------------------------------------------

namespace {

// Decoded form of a card the service writes itself. In the credentials, the qint8 is the same kind
// of value that accountsKeepTheirLogin checks: 0 for a name, 1 for a phone number, 2 for an e-mail
// address.
struct Card {
    QString name;
    QString company;
    QByteArray photo;
    QList<QPair<qint8, QString>> credentials;
};

// A card as the service writes it: a version byte, name, company, photo, a count of credentials
// and each credential's kind and text.
Card readCard(const QByteArray& bytes) {
    Card card;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    qint8 version = 0;
    qint8 count = 0;
    in >> version >> card.name >> card.company >> card.photo >> count;
    // The stream status is tested before each credential, so a count larger than the bytes ends
    // the loop early. A count of zero or below skips it.
    for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint8 type = 0;
        QString text;
        in >> type >> text;
        card.credentials.append({type, text});
    }
    return card;
}

struct Notice {
    QByteArray mimeType;
    QByteArray sender;
    QByteArray payload;
    QList<QByteArray> receivers;
};

// The inline message of a notification: mask, then the items the mask names (MIME type,
// sender, data, receivers).
Notice readNotice(const QByteArray& bytes) {
    Notice notice;
    QDataStream in(bytes);
    qint16 mask = 0;
    in >> mask;
    // The mask 0x0036 has four bits set, matching the four items read. With any other mask nothing
    // more is read, and the leftover bytes make the check below fail.
    if (mask == 0x0036)
        in >> notice.mimeType >> notice.sender >> notice.payload >> notice.receivers;
    // A short read or trailing bytes give an empty Notice, so the caller's comparison of the MIME
    // type fails on malformed data.
    if (in.status() != QDataStream::Ok || !in.atEnd()) return {};
    return notice;
}

}  // namespace

void TestFrontendContacts::accountsKeepTheirLogin_data() {
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("signUpType");  // 0: made by the control
    QTest::addColumn<QString>("kept");
    QTest::addColumn<int>("credentialType");
    // The login is given in mixed case and expected back in lower case, which separates the stored
    // text from the typed one.
    QTest::newRow("name") << "Kim_K" << 0 << "kim_k" << 0;
    QTest::newRow("phone number by the control") << "+15550111" << 0 << "+15550111" << 1;
    QTest::newRow("phone number signed up") << "+15550112" << 4 << "+15550112" << 1;
    QTest::newRow("e-mail address signed up") << "Lee@Example.org" << 5 << "lee@example.org" << 2;
}

// Each account keeps the login it was made with, lower-cased, and the kind of credential it is.
void TestFrontendContacts::accountsKeepTheirLogin() {
    QFETCH(QString, login);
    QFETCH(int, signUpType);
    QFETCH(QString, kept);
    QFETCH(int, credentialType);
    StandinControl& control = standin_->control();
    // Type 0 creates the account directly. The other rows go through sign-up: open a session,
    // fetch the code from the control and verify it with that session's id, after which the
    // account should exist.
    if (signUpType == 0) {
        QCOMPARE(control.createAccount(login, kPassword), nuvaro::standin::ControlResult::Ok);
    } else {
        const auto session =
            control.openRegisterSession(login.toUtf8(), signUpType, passwordHash(kPassword));
        QCOMPARE(session.result, 0ULL);
        QCOMPARE(control.verifyRegistrationCode(session.sessionId, control.registrationCode(login))
                     .result,
                 0ULL);
    }
    const auto stored = control.accountLogin(hashOf(login));
    QVERIFY(stored);
    QCOMPARE(stored->text, kept);
    QCOMPARE(stored->credentialType, credentialType);
    // One extra character must find nothing, which shows that the lookup does not simply answer
    // any hash.
    QVERIFY(!control.accountLogin(hashOf(login + "x")));
}

// An account that published no card is answered its login when it asks for its own; nobody else
// learns it that way, and a published card takes its place.
void TestFrontendContacts::ownCardBeforeAnyIsTheLogin() {
    const QString carol = QStringLiteral("Carol_C");
    QCOMPARE(standin_->control().createAccount(carol, kPassword),
             nuvaro::standin::ControlResult::Ok);
    // A login of its own is used because alice may already have published a card in an earlier
    // test, and this one needs an account that never has.
    const auto client = onlineClient(carol, standin_->issueDevice(carol, 0xCA201));
    QVERIFY(client);
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);

    client->run([&] { client->connection->sendGetUserVCardV2(1, hashOf(carol)); });
    QVariantList own = last(*client, "userVCard");
    QCOMPARE(own.value(1).toULongLong(), 0ULL);
    const Card card = readCard(own.value(2).toByteArray());
    QVERIFY(card.name.isEmpty());
    QVERIFY(card.company.isEmpty());
    QVERIFY(card.photo.isEmpty());
    // The only filled field is one credential: kind 0, a name, with the login lower-cased from
    // "Carol_C" to "carol_c".
    QCOMPARE(card.credentials, (QList<QPair<qint8, QString>>{{qint8(0), "carol_c"}}));

    alice->run([&] { alice->connection->sendGetUserVCardV2(2, hashOf(carol)); });
    const QVariantList other = last(*alice, "userVCard");
    QVERIFY(other.value(1).toULongLong() != 0ULL);
    QVERIFY(other.value(2).toByteArray().isEmpty());
    // The avatar has no such stand-in.
    client->run([&] { client->connection->sendGetUserAvatar(3, hashOf(carol)); });
    QVERIFY(last(*client, "userAvatar").value(1).toULongLong() != 0ULL);

    client->run([&] { client->connection->sendSetUserVCardV2(4, "published", "", {}); });
    QCOMPARE(last(*client, "setUserVCard"), (QVariantList{4ULL, 0ULL}));
    client->run([&] { client->connection->sendGetUserVCardV2(5, hashOf(carol)); });
    // Waits for the second "userVCard" of this client; the first is the generated card read above.
    // The published bytes come back unchanged, without the service's card layout around them.
    QCOMPARE(last(*client, "userVCard", 2), (QVariantList{5ULL, 0ULL, QByteArray("published")}));
}

// A published card reaches the accounts it was published to (the publisher's own sessions
// among them) as the profile-updated notice; an import is followed by the found people's cards
// for the importer, with its session.
void TestFrontendContacts::publishedCardsAndImportsReachTheirAccounts() {
    // Locals are destroyed in reverse order, so the clients go first, then the relay, and last the
    // service the relay was built with.
    nuvaro::standin::MessageService service;
    nuvaro::standin::MessagePushRelay relay(standin_->server, service);
    const QString dave = QStringLiteral("dave");
    const QString erin = QStringLiteral("erin");
    for (const QString& login : {dave, erin}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    const auto daveClient = onlineClient(dave, standin_->issueDevice(dave, 0xDA7E));
    const auto erinClient = onlineClient(erin, standin_->issueDevice(erin, 0xE219));
    QVERIFY(daveClient && erinClient);
    // Added before anything is published, so the notices cannot arrive unwatched.
    for (Client* c : {daveClient.get(), erinClient.get()}) {
        c->log.watch(c->connection.get(),
                     &FrontendConnectionInterface::callbackChatMessageNotification, "message");
    }

    // Published to Erin, to himself and to a hash no account has.
    const QByteArray card("dave's card");
    daveClient->run([&] {
        daveClient->connection->sendSetUserVCardV2(
            1, card, "avatar", {hashOf(erin), hashOf(dave), hashOf(QStringLiteral("nobody"))});
    });
    QCOMPARE(last(*daveClient, "setUserVCard"), (QVariantList{1ULL, 0ULL}));
    for (Client* c : {erinClient.get(), daveClient.get()}) {
        const QVariantList args = last(*c, "message");
        const auto message = args.value(1).value<GetChatMessagesRawResult::MessageData>();
        QCOMPARE(message.senderHash, hashOf(dave));
        QVERIFY(!message.serviceMessageId.isEmpty());
        QVERIFY(!message.isSecret);
        const Notice notice = readNotice(message.serializedMessageData);
        QCOMPARE(notice.mimeType, QByteArray("com.nuvaro.service.profileupdated.v2"));
        QCOMPARE(notice.sender, hashOf(dave));
        // Each account gets its own notice naming only itself as receiver, so nobody is shown who
        // else the card went to.
        QCOMPARE(notice.receivers, QList<QByteArray>{hashOf(c == daveClient.get() ? dave : erin)});
        // The payload holds the publisher's hash, the card as published and 0xDA7E, the number
        // dave's device was issued with.
        QCOMPARE(notice.payload,
                 payloadOf([&](QDataStream& o) { o << hashOf(dave) << card << qint64(0xDA7E); }));
    }

    // Erin imports Dave (published) and Alice (made by the control, no card) among others.
    QCOMPARE(standin_->control().createAccount(QStringLiteral("fay"), kPassword),
             nuvaro::standin::ControlResult::Ok);
    // Of the three logins, dave and fay have accounts and "nobody" does not, which gives the 2
    // imported and 1 potential checked below. As fay has published nothing, her card is the
    // generated one with her login.
    erinClient->run([&] {
        erinClient->connection->sendImportContacts(
            importPart(4242, 0, 1, {dave, QStringLiteral("nobody"), QStringLiteral("fay")}));
    });
    const QVariantList answer = last(*erinClient, "import");
    QCOMPARE(answer.value(4).toLongLong(), 2LL);
    QCOMPARE(answer.value(5).toLongLong(), 1LL);
    const auto message =
        last(*erinClient, "message", 2).value(1).value<GetChatMessagesRawResult::MessageData>();
    const Notice notice = readNotice(message.serializedMessageData);
    QCOMPARE(notice.mimeType, QByteArray("com.nuvaro.service.import.contacts.from.addressbook"));
    QCOMPARE(notice.sender, hashOf(erin));
    QCOMPARE(notice.receivers, QList<QByteArray>{hashOf(erin)});
    QDataStream in(notice.payload);
    in.setVersion(QDataStream::Qt_5_4);
    QByteArray skipped;
    qint64 skippedNumber = -1;
    qint64 session = 0;
    QList<QByteArray> cards;
    in >> skipped >> skippedNumber >> session >> cards;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QCOMPARE(session, 4242LL);
    QCOMPARE(cards.size(), 2);
    // The cards follow the order of the imported logins: dave's published bytes first, then fay's
    // generated card.
    QCOMPARE(cards.first(), card);
    QCOMPARE(readCard(cards.last()).credentials, (QList<QPair<qint8, QString>>{{qint8(0), "fay"}}));
    // Nobody else hears of the import.
    QCOMPARE(daveClient->log.count("message"), 1);
}

// The guiless main provides an event loop without needing a display. The class with Q_OBJECT is
// defined in this source file, so the moc output has to be included after it.
QTEST_GUILESS_MAIN(TestFrontendContacts)
#include "tst_frontendcontacts.moc"
