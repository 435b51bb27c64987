#include <QRandomGenerator>
#include <QThread>
#include <QtTest>

#include "threadspy.h"
#include "../network/networktestsupport.h"
#include "../storages/encryptedstoragetestsupport.h"
#include "core/api/contactsserverapi.h"
#include "core/storages/localcachedrequestsstorage.h"

using namespace nettest;
using Api = ContactsServerApiInterface;
using Result = Api::GetFromServerResult;
using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kCarol = QStringLiteral("carol");
const QString kPassword = QStringLiteral("contacts");
constexpr quint64 kNotOnline = 0x4000001000000011ull;
constexpr quint64 kServerRefusal = 0x4000000500000003ull;
constexpr quint16 kGetUserVCard = 0x0B47;
constexpr quint16 kSetUserVCard = 0x0B48;
constexpr quint16 kAddToContactList = 0x0C01;
constexpr quint16 kRemoveFromContactList = 0x0C02;
constexpr quint16 kSaveContactVCard = 0x0C04;
constexpr quint16 kGetContactVCard = 0x0C05;
constexpr quint16 kGetContactAvatar = 0x0C06;
constexpr quint16 kImport = 0x0A22;
constexpr quint16 kAddToBlockList = 0x0B13;

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

Api::ContactCredential credential(const QString& text, qint8 type) {
    Api::ContactCredential c;
    c.original = text;
    c.hash = ContactsServerApi::loginHash(text);
    c.type = type;
    return c;
}

QByteArray stream(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// The contacts API over a real connection (on its own thread) and a real cached-requests
// storage, both of them on this thread.
struct Rig {
    Rig() {
        storage = std::make_shared<LocalCachedRequestsStorage>(nullptr, container.db());
        ready = container.isReady() && storage->initialize() && client.initialized;
        api = std::make_shared<ContactsServerApi>(nullptr, client.connection, storage);
        ready = ready && api->initialize();
    }
    ~Rig() {
        api->deinitialize();
        storage->deinitialize();
    }
    bool login(const QString& login, const DeviceKeys& keys) {
        client.log.clear();
        client.loginByCertificate(login, keys);
        return client.waitForConnectionState(ConnState::LoggedInByCertificate);
    }
    QList<qint64> rows(Tag tag) {
        QList<qint64> ids;
        for (const CachedRequest& row : storage->getRequestsByTag(tag)) ids << row.id;
        return ids;
    }
    QList<qint64> allRows() {
        return rows(Tag::AddToContactList) + rows(Tag::RemoveFromContactList) +
               rows(Tag::SaveContactVcard);
    }

    encryptedstoragetest::Container container;
    Client client;
    std::shared_ptr<LocalCachedRequestsStorage> storage;
    std::shared_ptr<ContactsServerApi> api;
    bool ready = false;
};

struct ImportPart {
    quint64 opaque = 0;
    qint64 sessionId = 0;
    qint8 partsCount = 0;
    qint8 partNumber = 0;
    qint64 contactsCount = 0;
    qint64 normalized = 0;
    QList<QByteArray> hashes;
};

ImportPart readPart(const QByteArray& payload) {
    ImportPart part;
    QDataStream in(payload);
    in.setVersion(QDataStream::Qt_5_4);
    in >> part.opaque >> part.sessionId >> part.partsCount >> part.partNumber >>
        part.contactsCount >> part.normalized >> part.hashes;
    return part;
}

Api::ImportContactsSessionRequestData session(qint64 id, int contacts,
                                              const QMap<int, QString>& accounts) {
    Api::ImportContactsSessionRequestData data;
    data.sessionId = id;
    data.contactsForImportCount = contacts;
    data.normalizedPhonesCount = contacts - 1;
    for (int i = 0; i < contacts; ++i) {
        const QString text = accounts.value(i, QStringLiteral("+1555%1").arg(i));
        data.credentialHashes << hashOf(text);
        data.credentials << text.toUtf8();
        data.originalPhones << text.toUtf8();
        data.names << QByteArray("Name ") + QByteArray::number(i);
    }
    return data;
}

}  // namespace

class TestContactsServerApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void vCardBlobs_data();
    void vCardBlobs();
    void damagedVCardBlobs();
    void publishAndMergedUserVCardRequests();
    void userVCardAnswersWithoutData();
    void storedRequestsWaitForTheServer_data();
    void storedRequestsWaitForTheServer();
    void offlineChangesAreReplayedOnLogin();
    void replyTouchesOnlyItsOwnRow();
    void importGoesInPartsOfAHundred();
    void importPartsCountInAnyOrder();
    void importOfflineAndOversized();
    void blockListResults_data();
    void blockListResults();
    void contactRequestsShareOutstandingEntries();

private:
    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_;
    DeviceKeys carolKeys_;
};

void TestContactsServerApi::initTestCase() {
    qRegisterMetaType<Api::GetFromServerResult>();
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kAlice, kPassword),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().createAccount(kCarol, kPassword),
             nuvaro::standin::ControlResult::Ok);
    aliceKeys_ = standin_->issueDevice(kAlice, 0xA11CE);
    carolKeys_ = standin_->issueDevice(kCarol, 0xCA201);
    QVERIFY(!aliceKeys_.certificatePem.isEmpty());
    QVERIFY(!carolKeys_.certificatePem.isEmpty());
}

void TestContactsServerApi::init() {
    standin_->server.clearLog();
    standin_->server.clearRequestResults();
    standin_->server.setReadingStopped(false);
}

void TestContactsServerApi::vCardBlobs_data() {
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("company");
    QTest::addColumn<QByteArray>("photo");
    QTest::addColumn<QStringList>("credentials");

    Api::VCard card;
    card.name = QStringLiteral("Carol Smith");
    card.company = QStringLiteral("Acme");
    card.photo = QByteArray("\x89PNG", 4);
    card.credentials << credential("Carol", 3) << credential("+15550001", 1);
    QTest::newRow("written card") << ContactsServerApi::writeVCard(card) << card.name
                                  << card.company << card.photo
                                  << QStringList{"Carol", "+15550001"};
    Api::VCard bare = card;
    bare.credentials.clear();
    QTest::newRow("no credentials") << ContactsServerApi::writeVCard(bare) << card.name
                                    << card.company << card.photo << QStringList();
    QTest::newRow("older form") << stream([](QDataStream& o) {
        o << QStringLiteral(" Carol") << QStringLiteral("Ann") << QString()
          << QStringLiteral("Smith ") << QByteArray("img") << qint8(1) << qint8(0)
          << QStringLiteral("carol");
    }) << "Carol Ann  Smith" << QString() << QByteArray("img") << QStringList{"carol"};
    QTest::newRow("count byte 0x90") << stream([](QDataStream& o) {
        o << qint8(1) << QStringLiteral("N") << QString() << QByteArray() << quint8(0x90)
          << qint8(0) << QStringLiteral("x");
    }) << "N" << QString() << QByteArray() << QStringList();
    QTest::newRow("credentials cut short") << stream([](QDataStream& o) {
        o << qint8(1) << QStringLiteral("N") << QString() << QByteArray() << qint8(3) << qint8(0)
          << QStringLiteral("first") << qint8(0);
    }) << "N" << QString() << QByteArray() << QStringList{"first"};
    QTest::newRow("ends in the name")
        << ContactsServerApi::writeVCard(card).left(8) << QString() << QString() << QByteArray()
        << QStringList();
    QTest::newRow("empty") << QByteArray() << QString() << QString() << QByteArray()
                           << QStringList();
}

void TestContactsServerApi::vCardBlobs() {
    QFETCH(QByteArray, blob);
    QFETCH(QString, name);
    QFETCH(QString, company);
    QFETCH(QByteArray, photo);
    QFETCH(QStringList, credentials);
    ContactsServerApi api(nullptr, nullptr, nullptr);
    const Api::VCard card = api.parseVCard(blob);
    QCOMPARE(card.name, name);
    QCOMPARE(card.company, company);
    QCOMPARE(card.photo, photo);
    QStringList texts;
    for (const Api::ContactCredential& c : card.credentials) {
        texts << c.original;
        QCOMPARE(c.hash, hashOf(c.original));
    }
    QCOMPARE(texts, credentials);
    // What is written reads back the same.
    const Api::VCard again = api.parseVCard(api.packVcard(card));
    QCOMPARE(again.name, card.name);
    QCOMPARE(again.credentials, card.credentials);
}

// Every truncation and a few thousand seeded mutations of a written card: the reader stays within
// the bytes, and what it read is written and read back the same.
void TestContactsServerApi::damagedVCardBlobs() {
    Api::VCard card;
    card.name = QStringLiteral("Carol Smith");
    card.company = QStringLiteral("Acme");
    card.photo = QByteArray(30, 'p');
    for (int i = 0; i < 5; ++i) card.credentials << credential(QStringLiteral("c%1").arg(i), 1);
    const QByteArray blob = ContactsServerApi::writeVCard(card);
    QList<QByteArray> inputs;
    for (int n = 0; n <= blob.size(); ++n) inputs << blob.left(n);
    QRandomGenerator random(35);
    for (int i = 0; i < 3000; ++i) {
        QByteArray damaged = blob;
        for (int k = 0, hits = 1 + int(random.bounded(4)); k < hits; ++k)
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        inputs << damaged;
    }
    for (const QByteArray& input : inputs) {
        const Api::VCard read = ContactsServerApi::readVCard(input);
        QVERIFY(read.credentials.size() <= qMax(0, input.size() - 1) / 5);
        const Api::VCard again = ContactsServerApi::readVCard(ContactsServerApi::writeVCard(read));
        QCOMPARE(again.name, read.name);
        QCOMPARE(again.company, read.company);
        QCOMPARE(again.photo, read.photo);
        QCOMPARE(again.credentials, read.credentials);
    }
    // A card of more credentials than the count byte holds keeps the first 127.
    Api::VCard many;
    for (int i = 0; i < 200; ++i) many.credentials << credential(QString::number(i), 0);
    const Api::VCard kept = ContactsServerApi::readVCard(ContactsServerApi::writeVCard(many));
    QCOMPARE(kept.credentials.size(), 127);
    QCOMPARE(kept.credentials.last().original, QStringLiteral("126"));
}

// Carol publishes her card; Alice asks for it twice by login while the first is outstanding.
void TestContactsServerApi::publishAndMergedUserVCardRequests() {
    {
        Rig carol;
        QVERIFY(carol.ready);
        QVERIFY(carol.login(kCarol, carolKeys_));
        ThreadSpy published(carol.api.get(), &Api::callbackPublishMyVCardResult);
        Api::VCard card;
        card.name = QStringLiteral("Carol");
        card.credentials << credential("Carol", 3);
        carol.api->requestPublishMyVCardV2(card, "avatar", {hashOf(kAlice)});
        carol.api->requestPublishMyVCardV2(card, "avatar", {});
        QTRY_COMPARE(published.count(), 2);
        QCOMPARE(published.at(0).at(0).value<Api::PublishMyVCardResult>(),
                 Api::PublishMyVCardResult::Pending);
        QCOMPARE(published.at(1).at(0).value<Api::PublishMyVCardResult>(),
                 Api::PublishMyVCardResult::Success);
        QCOMPARE(standin_->server.joinedRequests(kSetUserVCard).size(), 1);
    }

    Rig alice;
    QVERIFY(alice.ready);
    QVERIFY(alice.login(kAlice, aliceKeys_));
    ThreadSpy cards(alice.api.get(), &Api::callbackGetUserVCardResult);
    // Made on another thread: taken in order on the API's thread.
    QThread* other = QThread::create([&alice] {
        alice.api->requestGetUserVCardV2(QStringLiteral("Carol"));
        alice.api->requestGetUserVCardV2(QStringLiteral("carol"));
    });
    other->start();
    QVERIFY(other->wait(5000));
    delete other;
    QTRY_COMPARE(cards.count(), 2);
    QCOMPARE(cards.at(0).at(1).value<Result>(), Result::Pending);
    QCOMPARE(cards.at(1).at(1).value<Result>(), Result::Success);
    for (const QList<QVariant>& args : cards) QCOMPARE(args.at(0).toByteArray(), hashOf(kCarol));
    QCOMPARE(standin_->received(kGetUserVCard).size(), 1);
    // The search text is compared as given: "Carol" lower-cased is not "Carol", so the searched
    // login is added as a credential of type 0.
    Api::VCard got = cards.at(1).at(2).value<Api::VCard>();
    QCOMPARE(got.name, QStringLiteral("Carol"));
    QCOMPARE(got.credentials.size(), 2);
    QCOMPARE(got.credentials.at(1), credential("carol", 0));

    // By hash the card's own credential matches: nothing is added.
    alice.api->requestGetUserVCardByOriginHashV2(hashOf(kCarol));
    QTRY_COMPARE(cards.count(), 3);
    got = cards.at(2).at(2).value<Api::VCard>();
    QCOMPARE(got.credentials.size(), 1);
    QCOMPARE(got.credentials.first(), credential("Carol", 3));
    QTest::qWait(100);
    QCOMPARE(cards.count(), 3);
}

void TestContactsServerApi::userVCardAnswersWithoutData() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy cards(rig.api.get(), &Api::callbackGetUserVCardResult);
    standin_->server.setRequestResult(kGetUserVCard, 0);
    rig.api->requestGetUserVCardV2(QStringLiteral("nobody"));
    QTRY_COMPARE(cards.count(), 1);
    QCOMPARE(cards.at(0).at(1).value<Result>(), Result::NotFound);
    QVERIFY(cards.at(0).at(2).value<Api::VCard>().credentials.isEmpty());
    // A request refused by the server maps through the common table.
    standin_->server.setRequestResult(kGetUserVCard, 0x400000020000001cull);
    rig.api->requestGetUserVCardV2(QStringLiteral("nobody"));
    QTRY_COMPARE(cards.count(), 2);
    QCOMPARE(cards.at(1).at(1).value<Result>(), Result::NotFound);
}

void TestContactsServerApi::storedRequestsWaitForTheServer_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<bool>("kept");
    QTest::newRow("taken") << quint64(0) << false;
    QTest::newRow("refused by the server") << kServerRefusal << false;
    QTest::newRow("connection's own code") << 0x4000001000000007ull << true;
}

void TestContactsServerApi::storedRequestsWaitForTheServer() {
    QFETCH(quint64, code);
    QFETCH(bool, kept);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy answered(rig.client.connection.get(),
                        &FrontendConnectionInterface::callbackAddToContactListResult);
    if (code == 0x4000001000000007ull) {
        // No answer comes in time.
        standin_->server.setReadingStopped(true);
    } else {
        standin_->server.setRequestResult(kAddToContactList, code);
    }
    rig.api->requestAddToContactList(hashOf(kCarol));
    QVERIFY(answered.wait(10000));
    QCOMPARE(answered.at(0).at(1).toULongLong(), code);
    QTRY_COMPARE(rig.rows(Tag::AddToContactList).size(), kept ? 1 : 0);
}

// Made offline, the changes stay stored; the login sends each again under its row id, and
// each row goes once the server takes it.
void TestContactsServerApi::offlineChangesAreReplayedOnLogin() {
    Rig rig;
    QVERIFY(rig.ready);
    ThreadSpy notOnline(rig.client.connection.get(),
                         &FrontendConnectionInterface::callbackAddToContactListResult);
    rig.api->requestAddToContactList(hashOf(kCarol));
    rig.api->requestRemoveFromContactList(hashOf("dave"));
    Api::VCard card;
    card.name = QStringLiteral("Caz");
    rig.api->requestSaveContactVCard(hashOf(kCarol), card, "avatar");
    QTRY_COMPARE(rig.allRows().size(), 3);
    QTRY_COMPARE(notOnline.count(), 1);
    QCOMPARE(notOnline.at(0).at(1).toULongLong(), kNotOnline);
    QTest::qWait(100);
    QCOMPARE(rig.allRows().size(), 3);
    const qint64 addRow = rig.rows(Tag::AddToContactList).value(0);
    const qint64 saveRow = rig.rows(Tag::SaveContactVcard).value(0);

    QVERIFY(rig.login(kAlice, aliceKeys_));
    QTRY_COMPARE(standin_->received(kAddToContactList).size(), 1);
    QCOMPARE(standin_->received(kAddToContactList).first().opaque, quint64(addRow));
    QTRY_COMPARE(standin_->received(kRemoveFromContactList).size(), 1);
    QTRY_COMPARE(standin_->server.joinedRequests(kSaveContactVCard).size(), 1);
    QCOMPARE(standin_->server.joinedRequests(kSaveContactVCard).first().opaque, quint64(saveRow));
    // Dave was never on the list: the server refuses the removal, and that row goes too.
    QTRY_VERIFY(rig.allRows().isEmpty());
}

void TestContactsServerApi::replyTouchesOnlyItsOwnRow() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 report = rig.storage->addNewRequest(Tag::MessagingErrorReport, "report");
    QVERIFY(report > 0);
    rig.client.run([&] {
        emit rig.client.connection->callbackAddToContactListResult(quint64(report), 0);
        emit rig.client.connection->callbackSaveContactVCardResult(quint64(report),
                                                                   kServerRefusal);
    });
    QTest::qWait(100);
    QVERIFY(rig.storage->isRequestExist(report));
}

void TestContactsServerApi::importGoesInPartsOfAHundred() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy results(rig.api.get(), &Api::callbackImportContactsFromAddressbookResult);
    constexpr qint64 kSession = 1700000000000;
    const Api::ImportContactsSessionRequestData data =
        session(kSession, 201, {{7, kCarol}, {150, kAlice}, {200, kCarol}});
    rig.api->sendImportContactsFromAddressbook(data);
    QTRY_COMPARE(results.count(), 1);
    const QList<QVariant> result = results.first();
    QCOMPARE(result.at(0).toLongLong(), kSession);
    QCOMPARE(result.at(1).value<Result>(), Result::Success);
    QCOMPARE(result.at(2).toLongLong(), 3LL);
    QCOMPARE(result.at(4).toLongLong(), 0LL);

    const auto received = standin_->received(kImport);
    QCOMPARE(received.size(), 3);
    const QList<qint64> sizes{100, 100, 1};
    for (int p = 0; p < 3; ++p) {
        const ImportPart part = readPart(received.at(p).payload);
        QCOMPARE(part.opaque, quint64(kSession + p));
        QCOMPARE(part.sessionId, kSession);
        QCOMPARE(int(part.partNumber), p);
        QCOMPARE(int(part.partsCount), 3);
        QCOMPARE(part.contactsCount, sizes.at(p));
        QCOMPARE(part.normalized, 200LL);
        QCOMPARE(part.hashes.first(), data.credentialHashes.at(100 * p));
    }
    QTest::qWait(100);
    QCOMPARE(results.count(), 1);
}

// Answers held back by the server: parts answered out of order still make one success, and an
// answer for a part already counted changes nothing.
void TestContactsServerApi::importPartsCountInAnyOrder() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy results(rig.api.get(), &Api::callbackImportContactsFromAddressbookResult);
    standin_->server.setReadingStopped(true);
    constexpr qint64 kSession = 9000;
    rig.api->sendImportContactsFromAddressbook(session(kSession, 250, {}));
    QTest::qWait(100);
    rig.client.run([&] {
        FrontendConnection* c = rig.client.connection.get();
        emit c->callbackImportContactsResult(kSession + 2, 0, kSession, 2, 5, 1);
        emit c->callbackImportContactsResult(kSession + 0, 0, kSession, 0, 10, 2);
        emit c->callbackImportContactsResult(kSession + 0, 0, kSession, 0, 10, 2);
        emit c->callbackImportContactsResult(kSession + 1, 0, kSession, 1, 20, 3);
    });
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.first().at(1).value<Result>(), Result::Success);
    QCOMPARE(results.first().at(2).toLongLong(), 35LL);
    QCOMPARE(results.first().at(3).toLongLong(), 3LL);
    standin_->server.setReadingStopped(false);
    QTest::qWait(300);
    QCOMPARE(results.count(), 1);
}

void TestContactsServerApi::importOfflineAndOversized() {
    Rig rig;
    QVERIFY(rig.ready);
    ThreadSpy results(rig.api.get(), &Api::callbackImportContactsFromAddressbookResult);
    constexpr qint64 kSession = 424242;
    rig.api->sendImportContactsFromAddressbook(session(kSession, 201, {}));
    QTRY_COMPARE(results.count(), 3);
    for (const QList<QVariant>& args : results) {
        QCOMPARE(args.at(0).toLongLong(), kSession);
        QCOMPARE(args.at(1).value<Result>(), Result::NetworkError);
        QCOMPARE(quint64(args.at(4).toLongLong()), kNotOnline);
    }
    results.clear();
    // Nothing to send; too many to number: refused once, nothing sent.
    Api::ImportContactsSessionRequestData empty;
    empty.sessionId = 1;
    rig.api->sendImportContactsFromAddressbook(empty);
    Api::ImportContactsSessionRequestData huge;
    huge.sessionId = 2;
    huge.contactsForImportCount = 12701;
    rig.api->sendImportContactsFromAddressbook(huge);
    QTRY_COMPARE(results.count(), 1);
    QCOMPARE(results.first().at(0).toLongLong(), 2LL);
    QCOMPARE(results.first().at(1).value<Result>(), Result::UnknownError);
    QTest::qWait(100);
    QCOMPARE(results.count(), 1);
}

void TestContactsServerApi::blockListResults_data() {
    QTest::addColumn<quint64>("code");
    QTest::addColumn<Api::BlockListResult>("expected");
    QTest::newRow("taken") << quint64(0) << Api::BlockListResult::Success;
    QTest::newRow("declined") << 0x400000020000002dull << Api::BlockListResult::Declined;
    QTest::newRow("other") << 0x4000000200000014ull << Api::BlockListResult::Error;
}

void TestContactsServerApi::blockListResults() {
    QFETCH(quint64, code);
    QFETCH(Api::BlockListResult, expected);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy blocked(rig.api.get(), &Api::callbackAddContactToBlockListResult);
    standin_->server.setRequestResult(kAddToBlockList, code);
    rig.api->requestAddContactToBlockList(77, hashOf(kCarol));
    QTRY_COMPARE(blocked.count(), 1);
    QCOMPARE(blocked.first().at(0).toULongLong(), 77ULL);
    QCOMPARE(blocked.first().at(1).value<Api::BlockListResult>(), expected);
}

void TestContactsServerApi::contactRequestsShareOutstandingEntries() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.login(kAlice, aliceKeys_));
    ThreadSpy avatars(rig.api.get(), &Api::callbackGetContactAvatarResult);
    ThreadSpy cards(rig.api.get(), &Api::callbackGetContactVCardResult);
    // An outstanding avatar request stands for the vCard one...
    rig.api->requestGetContactAvatar(hashOf(kCarol));
    rig.api->requestGetContactVCard(hashOf(kCarol));
    QTRY_COMPARE(avatars.count(), 1);
    QTest::qWait(100);
    QCOMPARE(standin_->received(kGetContactAvatar).size(), 1);
    QCOMPARE(standin_->received(kGetContactVCard).size(), 0);
    QCOMPARE(cards.count(), 0);
    // ...but not the other way round.
    rig.api->requestGetContactVCard(hashOf(kCarol));
    rig.api->requestGetContactAvatar(hashOf(kCarol));
    QTRY_COMPARE(cards.count(), 1);
    QTRY_COMPARE(avatars.count(), 2);
    QCOMPARE(standin_->received(kGetContactVCard).size(), 1);
    QCOMPARE(cards.first().at(0).toByteArray(), hashOf(kCarol));
}

QTEST_GUILESS_MAIN(TestContactsServerApi)
#include "tst_contactsserverapi.moc"
