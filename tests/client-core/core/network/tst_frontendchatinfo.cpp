#include <QtTest>

#include "core/api/messages/types/cachedcertificatesinfo.h"
#include "core/utils/cityhash.h"
#include "networktestsupport.h"
#include "standin/frontendchats.h"

using namespace nettest;
using nuvaro::standin::ChatService;
using nuvaro::standin::SessionInfo;

namespace {

const QString kAlice = QStringLiteral("alice");
const QString kBob = QStringLiteral("bob");
const QString kCarol = QStringLiteral("carol");
const QString kPassword = QStringLiteral("pass phrase");

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// Registers the short names that last, waitFor and count use later. It has to run before the login
// starts, because some of these signals, such as ownCerts and modifiedV6, are raised by the login
// itself without a separate request.
void watchChatInfo(SignalLog& log, FrontendConnection* c) {
    using I = FrontendConnectionInterface;
    log.watch(c, &I::callbackNewSingleChatResult, "singleChat");
    log.watch(c, &I::callbackNewGroupChatV4Result, "newGroup");
    log.watch(c, &I::callbackCreateOrJoinNewGroupChatResult, "createOrJoin");
    log.watch(c, &I::callbackUpdateGroupChatNameResult, "rename");
    log.watch(c, &I::callbackAddNewGroupChatUserResult, "addUser");
    log.watch(c, &I::callbackUpdateGroupChatAvatarV2Result, "avatar");
    log.watch(c, &I::callbackGetGroupAvatarV2Result, "getAvatar");
    log.watch(c, &I::callbackGetUserGroupChatsResult, "groupChats");
    log.watch(c, &I::callbackGetGroupChatV4Result, "groupChat");
    log.watch(c, &I::callbackCheckAndGetChatInfoIfChangedResult, "changed");
    log.watch(c, &I::callbackGetChatInfoByChatIdResult, "chatInfo");
    log.watch(c, &I::callbackGetLinkedChatInfoByUrlResult, "linkedInfo");
    log.watch(c, &I::callbackGetChatCommentsInfoResult, "comments");
    log.watch(c, &I::callbackGetChatInfoByChatUrlResult, "chatByUrl");
    log.watch(c, &I::callbackWhichUrlResult, "whichUrl");
    log.watch(c, &I::callbackGetShortUrlToChatResult, "shortUrl");
    log.watch(c, &I::callbackGetPreviewForUrlResult, "preview");
    log.watch(c, &I::callbackJoinToChatResult, "join");
    log.watch(c, &I::callbackGetModifiedChatsInfoV4Result, "modifiedV4");
    log.watch(c, &I::callbackGetModifiedChatsInfoV6Result, "modifiedV6");
    log.watch(c, &I::callbackGetChatMembersInfoV2Result, "membersCerts");
    log.watch(c, &I::callbackGetGroupEncryptionCertsV4Result, "groupCerts");
    log.watch(c, &I::callbackEncryptionCertsV4Result, "userCerts");
    log.watch(c, &I::callbackOwnEncryptionCertsV4Result, "ownCerts");
    log.watch(c, &I::callbackChatReadPtrNotification, "readPtr");
    log.watch(c, &I::callbackDeviceRemoved, "deviceRemoved");
    log.watch(c, &I::callbackUpdateChatLastReadPtrResult, "setReadPtr");
}

// Waits until the named signal has been logged the given number of times and returns the arguments
// of the latest one. The count runs over the life of the client's log, so reading the answer to a
// second request of the same kind needs times = 2. When the wait runs out the list is empty, and
// value(i) on it gives an invalid QVariant instead of asserting.
QVariantList last(Client& client, const char* name, int times = 1) {
    if (!client.log.waitFor(name, times)) {
        return {};
    }
    return client.log.of(name).last();
}

QByteArray payloadOf(const std::function<void(QDataStream&)>& write) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream encodes some types, QDateTime among them, differently from version to version.
    // Fixing the version keeps the bytes the same whichever Qt the test is built with.
    out.setVersion(QDataStream::Qt_5_4);
    write(out);
    return bytes;
}

// Writes members as hash:role:accepted:muted:description in list order, so a row can state a whole
// list, for example [aa:0:0:0:A,bb:1:1:1:B].
QString describeMembers(const QList<GroupChatMemberInfo>& members) {
    QStringList parts;
    for (const GroupChatMemberInfo& m : members) {
        parts << QStringLiteral("%1:%2:%3:%4:%5")
                     .arg(QString::fromLatin1(m.loginHash), QString::number(m.role),
                          QString::number(m.accepted), QString::number(m.muted),
                          QString::fromUtf8(m.description));
    }
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

QString describeCerts(const QList<QByteArray>& certs) {
    QStringList parts;
    for (const QByteArray& c : certs) parts << QString::fromLatin1(c);
    return QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']');
}

// One signal's arguments as text, records spelled out, so a table row can state them.
QString describe(const QVariantList& args) {
    QStringList parts;
    for (const QVariant& v : args) {
        // The exact type id is compared as well, because canConvert alone also holds for types
        // that can merely be converted.
        if (v.canConvert<ChatInfoParams>() && v.userType() == qMetaTypeId<ChatInfoParams>()) {
            const auto p = v.value<ChatInfoParams>();
            // The creation time is reduced to valid or invalid, so an expected text never depends
            // on the clock.
            parts << QStringLiteral("name=%1 image=%2 members=%3 props=%4 parent=%5 ref=%6 "
                                    "created=%7")
                         .arg(p.chatName, QString::fromLatin1(p.image),
                              describeMembers(p.members), QString::number(p.properties),
                              QString::fromLatin1(p.parentUrl), QString::fromLatin1(p.referrer),
                              p.creationDateTime.isValid() ? "valid" : "invalid");
        } else if (v.userType() == qMetaTypeId<GetGroupChatResultParamsV4>()) {
            const auto p = v.value<GetGroupChatResultParamsV4>();
            parts << QStringLiteral("name=%1 image=%2 members=%3 props=%4")
                         .arg(QString::fromUtf8(p.chatName), QString::fromLatin1(p.image),
                              describeMembers(p.members), QString::number(p.properties));
        } else if (v.userType() == qMetaTypeId<CheckAndGetChatInfoIfChangedResultParams>()) {
            const auto p = v.value<CheckAndGetChatInfoIfChangedResultParams>();
            parts << QStringLiteral("name=%1 avatar=%2 members=%3 closed=%4")
                         .arg(QString::fromUtf8(p.chatName), QString::fromLatin1(p.smallAvatar),
                              describeMembers(p.members), QString::number(p.closed));
        } else if (v.userType() == qMetaTypeId<QList<QByteArray>>()) {
            parts << describeCerts(v.value<QList<QByteArray>>());
        } else if (v.userType() == qMetaTypeId<uchar>()) {
            // Two hex digits with a prefix, so a mask of 3 reads 0x03 and can't be taken for one
            // of the decimal arguments.
            parts << QStringLiteral("0x%1").arg(v.value<uchar>(), 2, 16, QLatin1Char('0'));
        } else if (v.userType() == QMetaType::QByteArray) {
            parts << QString::fromLatin1(v.toByteArray());
        } else {
            // Integers come out in decimal and booleans as true or false, which is how the ids,
            // results and flags in the expected texts are written.
            parts << v.toString();
        }
    }
    return parts.join(QLatin1Char('|'));
}

// Writes one member entry as it appears in the answers. In the flags, bit 0x01 set gives role 0
// and clear gives role 1, 0x02 means accepted and 0x04 muted. So 0x01 is described as 0:0:0, 0x06
// as 1:1:1 and 0x03 as 0:1:0.
void writeMember(QDataStream& o, const QByteArray& hash, qint8 flags, const QByteArray& desc) {
    o << hash << flags << desc;
}

}  // namespace

// Qt Test runs the slots in declaration order, and the shared server makes that order matter.
// twoAccountsShareChats expects Bob to have exactly the two chats it creates and Alice to have one
// device. The tests that put Bob into further groups or issue Alice a second device therefore come
// after it.
class TestFrontendChatInfo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void refusedWhileLoggedInByPassword();
    // Qt Test pairs this with answersAreRead by the _data suffix and runs that test once for each
    // row.
    void answersAreRead_data();
    void answersAreRead();
    void unrequestedAnswersInPartsGiveNoSignal();
    void avatarsGoInParts();
    void createOrJoinFromTheGroupChatApi();
    void twoAccountsShareChats();
    void linksPreviewsAndJoining();
    void lateAnswerAfterTimeout();
    void damagedAnswersAreSurvived();
    void removedDeviceLeavesTheCertificateLists();

private:
    // Gives a client that is logged in by certificate with its signals watched, or null when the
    // login did not complete. Callers check the pointer before using it.
    std::unique_ptr<Client> onlineClient(const QString& login, const DeviceKeys& keys);
    quint64 sessionOf(const QString& login) const;

    // Lives from initTestCase to the end of the run. Its chats, accounts and issued devices are
    // not reset between tests.
    std::unique_ptr<Standin> standin_;
    DeviceKeys aliceKeys_;
    DeviceKeys bobKeys_;
    DeviceKeys carolKeys_;
};

// Runs once before the tests. The accounts are created first, then each gets the device keys that
// the certificate logins use.
void TestFrontendChatInfo::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    for (const QString& login : {kAlice, kBob, kCarol}) {
        QCOMPARE(standin_->control().createAccount(login, kPassword),
                 nuvaro::standin::ControlResult::Ok);
    }
    aliceKeys_ = standin_->issueDevice(kAlice, 0xA11CE);
    bobKeys_ = standin_->issueDevice(kBob, 0xB0B);
    carolKeys_ = standin_->issueDevice(kCarol, 0xCA201);
    // Later tests compare certificate lists with this value, and an empty one would make those
    // comparisons say little.
    QVERIFY(!bobKeys_.certificatePem.isEmpty());
}

// Runs before each test function and before each data row. Clearing the log lets received() and
// joinedRequests() count only the current test's frames, and clearing the plans stops a delay set
// by one test from reaching the next.
void TestFrontendChatInfo::init() {
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

std::unique_ptr<Client> TestFrontendChatInfo::onlineClient(const QString& login,
                                                           const DeviceKeys& keys) {
    auto client = std::make_unique<Client>();
    // Has to come before the login, or the signals that the login raises would be missed.
    watchChatInfo(client->log, client->connection.get());
    client->loginByCertificate(login, keys);
    // The logged-in state alone isn't enough: the content certificate arrives after the answers to
    // the login's own requests, so waiting for it leaves the connection quiet for the test.
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert")) {
        return nullptr;
    }
    return client;
}

// Finds the server-side session to push frames into, or 0 when the account has none logged in by
// certificate. A session of an earlier client may still be listed, so the highest id is taken,
// which relies on newer sessions getting higher ids.
quint64 TestFrontendChatInfo::sessionOf(const QString& login) const {
    quint64 id = 0;
    for (const SessionInfo& s : standin_->server.sessions()) {
        if (s.loginHash == hashOf(login) && s.state == SessionInfo::State::LoggedInByCertificate) {
            id = qMax(id, s.id);
        }
    }
    return id;
}

// A password login does not open the chat requests. Each of the three calls must still raise its
// signal, with kResultNotOnline and default values, so that a caller waiting for an answer is not
// left hanging.
void TestFrontendChatInfo::refusedWhileLoggedInByPassword() {
    Client client;
    watchChatInfo(client.log, client.connection.get());
    client.loginByPassword(kAlice, kPassword);
    QVERIFY(client.waitForConnectionState(ConnState::LoggedInByPassword));
    client.run([&client] {
        client.connection->getModifiedChatsInfoV4(3, QDateTime());
        client.connection->sendGetGroupChatV4(4, 1001);
        client.connection->sendUpdateGroupAvatarV2(5, 1001, "big", "small");
    });
    const QVariantList modified = last(client, "modifiedV4");
    QCOMPARE(modified.value(1).toULongLong(), kResultNotOnline);
    // The optional is empty, which tells "no list was obtained" from "the list has no chats".
    QVERIFY(!modified.value(2)
                 .value<std::experimental::optional<QList<Messenger::ChatUserInfoData>>>());
    // The request id 4 comes back, but the chat id is 0 and not the 1001 that was asked for: a
    // refusal fills in defaults and doesn't echo the arguments.
    QCOMPARE(describe(last(client, "groupChat")),
             QStringLiteral("4|%1|0|name= image= members=[] props=0").arg(kResultNotOnline));
    QCOMPARE(last(client, "avatar").value(1).toULongLong(), kResultNotOnline);
    QVERIFY(standin_->received(0x0863).isEmpty());
    QVERIFY(standin_->received(0x0B0B).isEmpty());
}

// Each row is an answer frame and the text describe must give for the resulting signal. The
// payloads start with the request id 42, which is also the first field of the expected text. Where
// a row writes bytes that must not show up, the expected text shows that they were skipped.
void TestFrontendChatInfo::answersAreRead_data() {
    QTest::addColumn<quint16>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<QString>("expected");

    // With result 5 the frame ends right after the result. The list stays empty and the match flag
    // false, with nothing read beyond the end.
    QTest::newRow("own certs: an error carries nothing more")
        << quint16(0x8B4B) << payloadOf([](QDataStream& o) { o << quint64(42) << quint64(5); })
        << QByteArray("ownCerts") << "42|5|[]|false";
    // The byte 1 says the caller's hash still matches. The list holding "x" is in the frame only
    // to show that it is ignored.
    QTest::newRow("own certs: the hash matches, no list is read")
        << quint16(0x8B4B) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint8(1) << QList<QByteArray>{"x"};
           })
        << QByteArray("ownCerts") << "42|0|[]|true";
    QTest::newRow("own certs: both certificates")
        << quint16(0x8B4B) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint8(0) << QList<QByteArray>{"c1", "c2"};
           })
        << QByteArray("ownCerts") << "42|0|[c1,c2]|false";
    // The 77 stands where other answers carry their result, yet the signal must report 0. The find
    // result -1 is the byte 0xFF and must arrive as 255, not be sign-extended. It prints in
    // decimal because it isn't passed on as a uchar, which describe would show as 0xff.
    QTest::newRow("user certs: the leading word is not the result; find result unsigned")
        << quint16(0x8B50) << payloadOf([](QDataStream& o) {
               o << quint64(42) << qint64(77) << qint8(-1) << QList<QByteArray>{"c1"};
           })
        << QByteArray("userCerts") << "42|0|[c1]|255";
    // The mask says which fields follow: 0x01 the small avatar, 0x02 the name, 0x04 the members.
    // Here 0x03 announces two, and reading them in the wrong order would give name=av avatar=nm.
    QTest::newRow("changes: small avatar before the name")
        << quint16(0x8B33) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << quint8(0x03) << QByteArray("av")
                 << QByteArray("nm");
           })
        << QByteArray("changed") << "42|0|0x03|name=nm avatar=av members=[] closed=0";
    // Bit 0x08 has no field behind it. The bit itself is the news that the chat is closed.
    QTest::newRow("changes: closed and nothing else")
        << quint16(0x8B33) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << quint8(0x08);
           })
        << QByteArray("changed") << "42|0|0x08|name= avatar= members=[] closed=1";
    // The count claims 1000 entries, but the data holds two whole ones and a lone hash. Reading
    // must stop at the end of the data, keep aa and bb, and drop cc without trusting the count.
    QTest::newRow("changes: a count beyond the entries keeps the whole ones")
        << quint16(0x8B33) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << quint8(0x04) << qint32(1000);
               writeMember(o, "aa", 0x01, "A");
               writeMember(o, "bb", 0x06, "B");
               o << QByteArray("cc");  // an entry cut short
           })
        << QByteArray("changed")
        << "42|0|0x04|name= avatar= members=[aa:0:0:0:A,bb:1:1:1:B] closed=0";
    // A valid date-time is written but the signal carries an invalid one. It still has to be read,
    // because props, parent and ref lie behind it and would be misread if it were skipped.
    QTest::newRow("chat info: member flags, date-time dropped")
        << quint16(0x8B2B) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(1001) << QString("Team")
                 << QByteArray("img") << qint32(2);
               writeMember(o, "aa", 0x01, "Ann");
               writeMember(o, "bb", 0x06, "Ben");
               o << QDateTime::currentDateTimeUtc() << qint64(5) << QByteArray("u")
                 << QByteArray("r");
           })
        << QByteArray("chatInfo")
        << "42|0|1001|name=Team image=img members=[aa:0:0:0:Ann,bb:1:1:1:Ben] props=5 parent=u "
           "ref=r created=invalid";
    // A negative count must be taken as no members and must not end the reading, or props=9 and
    // both URLs after it would be lost. The layout is the same as in the chat info row.
    QTest::newRow("linked info: a count of -1 gives no members and reading goes on")
        << quint16(0x8B2D) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(7) << QString("L") << QByteArray()
                 << qint32(-1) << QDateTime() << qint64(9) << QByteArray("p")
                 << QByteArray("q");
           })
        << QByteArray("linkedInfo")
        << "42|0|7|name=L image= members=[] props=9 parent=p ref=q created=invalid";
    // This answer carries the name as a QByteArray where the chat info answer has a QString. The
    // stream encodes the two differently, so the readers can't be swapped.
    QTest::newRow("group chat: name as bytes, no URLs")
        << quint16(0x8B1B) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(8) << QByteArray("G")
                 << QByteArray("i") << qint32(1);
               writeMember(o, "aa", 0x03, "");
               o << QDateTime() << qint64(3);
           })
        << QByteArray("groupChat") << "42|0|8|name=G image=i members=[aa:0:1:0:] props=3";
    QTest::newRow("preview: the raw rest of the frame")
        << quint16(0x8B52) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0);
               // Raw bytes without a length in front. Writing the array with operator<< would put
               // four length bytes at the start of the preview.
               o.writeRawData(QByteArray(300, 'p').constData(), 300);
           })
        << QByteArray("preview") << "42|0|" + QString(300, 'p');
    // The result 3 is passed on and the preview is empty, which leaves the text ending in a
    // separator.
    QTest::newRow("preview: nothing after the result")
        << quint16(0x8B52) << payloadOf([](QDataStream& o) { o << quint64(42) << quint64(3); })
        << QByteArray("preview") << "42|3|";
    // The number before the URL and the number and date-time after the avatar do not appear in the
    // signal. The first one has to be read past to reach the URL.
    QTest::newRow("chat by URL: the skipped fields")
        << quint16(0x8B57) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(1) << QByteArray("url")
                 << QByteArray("title") << QByteArray("av") << qint64(2) << QDateTime();
           })
        << QByteArray("chatByUrl") << "42|0|url|title|av";
    QTest::newRow("which URL")
        << quint16(0x8B53) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint32(4) << QByteArray("n");
           })
        << QByteArray("whichUrl") << "42|0|4|n";
    QTest::newRow("short URL")
        << quint16(0x8B2C) << payloadOf([](QDataStream& o) {
               o << quint64(42) << quint64(0) << qint64(12) << QByteArray("s");
           })
        << QByteArray("shortUrl") << "42|0|12|s";
}

// Answers pushed with no request waiting still reach the caller.
void TestFrontendChatInfo::answersAreRead() {
    QFETCH(quint16, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, signal);
    QFETCH(QString, expected);
    // Each row logs in afresh, so a reader that loses its place in one frame can't affect the next
    // row.
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    // The answers to what the login carried came before the content certificate.
    client->log.clear();
    standin_->server.pushFrame(sessionOf(kAlice), command, payload);
    QCOMPARE(describe(last(*client, signal.constData())), expected);
}

// An answer in parts needs a request with its id, unlike the whole frames of answersAreRead. The
// ids 0x77 and 0x78 belong to no request, so the assembled certificates have nowhere to go.
void TestFrontendChatInfo::unrequestedAnswersInPartsGiveNoSignal() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    // No request id at the front here: for an answer in parts the id is handed to pushChunked
    // separately.
    const QByteArray certs = payloadOf([](QDataStream& o) {
        o << qint64(5) << qint8(0) << QList<QByteArray>{"c"};
    });
    standin_->server.pushChunked(session, 0x8B45, 0x77, certs);
    standin_->server.pushChunked(session, 0x8B51, 0x78, certs);
    // A request answered after them shows they were read and dropped.
    client->run([&client] { client->connection->sendGetShortUrlToChat(9, 1); });
    QVERIFY(client->log.waitFor("shortUrl"));
    QCOMPARE(client->log.count("groupCerts"), 0);
}

void TestFrontendChatInfo::avatarsGoInParts() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const qint64 group = standin_->server.chats().createGroupChat(hashOf(kAlice), "Pics", {});
    const QByteArray big(100000, 'b');
    alice->run([&] {
        // Nine million bytes is over the limit. The client answers by itself with kResultTooLarge,
        // and the check below shows that not even a first part was sent.
        alice->connection->sendUpdateGroupAvatarV2(1, group, QByteArray(9000000, 'x'), "s");
    });
    QCOMPARE(last(*alice, "avatar"), (QVariantList{1ULL, kResultTooLarge}));
    QVERIFY(standin_->received(0x0B0B).isEmpty());

    // The second avatar signal of this client, hence the count of 2 in the wait below.
    alice->run([&] { alice->connection->sendUpdateGroupAvatarV2(2, group, big, "small"); });
    QCOMPARE(last(*alice, "avatar", 2), (QVariantList{2ULL, 0ULL}));
    QCOMPARE(standin_->received(0x0B0B).size(), 2);
    QCOMPARE(standin_->server.chats().chat(group)->bigAvatar, big);

    // And back, in parts as well.
    alice->run([&] { alice->connection->sendGetGroupAvatarV2(3, group); });
    const QVariantList fetched = last(*alice, "getAvatar");
    QCOMPARE(fetched.value(1).toULongLong(), 0ULL);
    QCOMPARE(fetched.value(2).toLongLong(), group);
    // The client has put the parts together before it signals, so the caller sees the picture as a
    // single array.
    QCOMPARE(fetched.value(3).toByteArray(), big);
}

void TestFrontendChatInfo::createOrJoinFromTheGroupChatApi() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    CreateOrJoinNewGroupChatData data;
    data.parentUrl = "https://example.test/article";
    data.referrerUrl = "https://example.test/";
    data.chatPropertiesBits = 0x40;
    data.join = true;
    alice->run([&] { alice->connection->sendCreateOrJoinNewGroupChat(4, data); });
    const QVariantList made = last(*alice, "createOrJoin");
    QCOMPARE(made.value(1).toULongLong(), 0ULL);
    // joinedRequests gives the request with its parts put together, and the payload has no request
    // id, so the expected bytes start at the parent URL.
    const auto joined = standin_->server.joinedRequests(0x0B32);
    QCOMPARE(joined.size(), 1);
    const QByteArray expected = payloadOf([&](QDataStream& o) {
        o << data.parentUrl << qint64(0x40) << true << quint32(0) << data.referrerUrl;
        // QDataStream writes a null QByteArray as the length 0xFFFFFFFF and an empty one as 0.
        // These four words are therefore null arrays, and sending empty ones would fail the
        // comparison.
        for (int i = 0; i < 4; ++i) o << quint32(0xFFFFFFFF);
    });
    // Compared as hex so that a mismatch can be read in the test output.
    QCOMPARE(joined.first().payload.toHex(), expected.toHex());
    const auto chat = standin_->server.chats().chat(made.value(2).toLongLong());
    QVERIFY(chat);
    QCOMPARE(chat->parentUrl, data.parentUrl);
    // Follows from join = true: Alice is a member without a separate join request.
    QVERIFY(chat->members.contains(hashOf(kAlice)));
}

// One long scenario in which later steps use the chats, members and names left by earlier ones.
// The counts given to last add up per client, so adding a request in the middle changes the counts
// for later requests of that kind.
void TestFrontendChatInfo::twoAccountsShareChats() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    auto bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);

    // One single chat per pair.
    alice->run([&] { alice->connection->sendNewSingleChat(1, hashOf(kBob), 0); });
    const qint64 single = last(*alice, "singleChat").value(2).toLongLong();
    QVERIFY(single != 0);
    alice->run([&] { alice->connection->sendNewSingleChat(2, hashOf(kBob), 0); });
    // Asking again for the same pair must return the existing chat's id, not make a second chat.
    QCOMPARE(last(*alice, "singleChat", 2).value(2).toLongLong(), single);

    alice->run([&] {
        alice->connection->sendNewGroupChatV4(3, "Team", "", "",
                                              {{hashOf(kBob), "Bob"}}, 0, "Alice");
    });
    const QVariantList made = last(*alice, "newGroup");
    QCOMPARE(made.value(1).toULongLong(), 0ULL);
    const qint64 group = made.value(2).toLongLong();

    bob->run([&] { bob->connection->sendGetUserGroupChats(4); });
    // Only the group is listed. The single chat between Alice and Bob is not part of this answer.
    QCOMPARE(last(*bob, "groupChats").value(2).value<QList<quint64>>(),
             QList<quint64>{quint64(group)});
    bob->run([&] { bob->connection->sendGetChatInfoByChatId(5, group); });
    const auto info = last(*bob, "chatInfo").value(3).value<ChatInfoParams>();
    QCOMPARE(info.chatName, QStringLiteral("Team"));
    QCOMPARE(info.members.size(), 2);
    // Members are recognised by their hash because their order isn't relied on. The creator has
    // role 0 and is accepted at once, while the invited member has role 1 and is not accepted yet.
    for (const GroupChatMemberInfo& m : info.members) {
        if (m.loginHash == hashOf(kAlice)) {
            QCOMPARE(m.role, 0);
            QVERIFY(m.accepted);
            QCOMPARE(m.description, QByteArray("Alice"));
        } else {
            QCOMPARE(m.loginHash, hashOf(kBob));
            QCOMPARE(m.role, 1);
            QVERIFY(!m.accepted);
        }
    }

    // Bob's known hashes as his chats model computes them.
    const auto firstWord = [](const QByteArray& hash) {
        quint64 v = 0;
        for (int i = 0; i < 8 && i < hash.size(); ++i) v |= quint64(quint8(hash[i])) << (8 * i);
        return v;
    };
    // The variable shares its name with the namespace. city:: still resolves, because lookup
    // before :: ignores variables.
    const auto city = [](const QByteArray& b) { return city::CityHash64(b.constData(), b.size()); };
    // XOR gives the same value in whatever order the members are combined, so both sides can
    // compute it without agreeing on an order. A further member with a nonzero word changes it.
    const quint64 members = firstWord(hashOf(kAlice)) ^ firstWord(hashOf(kBob));
    // The group was made without an avatar, so the hash of an empty array is the known avatar
    // hash. All three values match, and the mask must be 0.
    bob->run([&] { bob->connection->sendCheckAndGetChatInfoIfChanged(6, group, members,
                                                                      city(""), city("Team")); });
    QCOMPARE(last(*bob, "changed").value(2).value<uchar>(), uchar(0));

    alice->run([&] {
        alice->connection->sendUpdateGroupName(7, group, "Team 2");
        alice->connection->sendAddNewGroupChatUserV2(8, group, hashOf(kCarol), "Carol");
    });
    // Both changes have to be confirmed before Bob asks again, as his request travels on another
    // connection and could overtake them.
    QCOMPARE(last(*alice, "rename").value(1).toULongLong(), 0ULL);
    QCOMPARE(last(*alice, "addUser").value(1).toULongLong(), 0ULL);
    // Bob sends the same hashes as before, which are now out of date for the name and the members.
    bob->run([&] { bob->connection->sendCheckAndGetChatInfoIfChanged(9, group, members,
                                                                      city(""), city("Team")); });
    const QVariantList changed = last(*bob, "changed", 2);
    // 0x06 is 0x02 for the name plus 0x04 for the members. The avatar bit 0x01 stays clear because
    // the avatar hash still matches.
    QCOMPARE(changed.value(2).value<uchar>(), uchar(0x06));
    const auto params = changed.value(3).value<CheckAndGetChatInfoIfChangedResultParams>();
    QCOMPARE(params.chatName, QByteArray("Team 2"));
    // The answer carries the full member list, not just Carol, who was added.
    QCOMPARE(params.members.size(), 3);
    QVERIFY(!params.closed);

    // A read pointer of Alice reaches Bob.
    alice->run([&] { alice->connection->updateChatLastReadPtr(10, quint64(group), 5); });
    // A notification answers no request, so there is no id in front and the data is argument 0.
    const auto pointer = last(*bob, "readPtr").value(0).value<ReadPointerData>();
    QCOMPARE(pointer.chatIdOnServer, group);
    QCOMPARE(pointer.readerLoginHash, hashOf(kAlice));
    QCOMPARE(pointer.lastReadMessageId, 5LL);

    // A new certificate login of Bob lists both chats.
    bob.reset();
    bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);
    // Nothing was requested here: the login brings the list. The client and its log are new, so
    // waiting for the first signal is enough.
    QVariantList v6 = last(*bob, "modifiedV6");
    QCOMPARE(v6.value(1).toULongLong(), 0ULL);
    QList<qint64> ids;
    for (const ModifiedChatsInfoV6Item& item : v6.value(2).value<QList<ModifiedChatsInfoV6Item>>())
        ids << item.chatId;
    // The order of the chats isn't part of the check, so both sides are put in ascending order.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<qint64>{qMin(single, group), qMax(single, group)}));
    QCOMPARE(last(*bob, "ownCerts").value(2).value<QList<QByteArray>>(),
             QList<QByteArray>{bobKeys_.certificatePem});

    // The same list in the older form.
    bob->run([&] { bob->connection->getModifiedChatsInfoV4(11, QDateTime()); });
    const QVariantList v4 = last(*bob, "modifiedV4");
    QCOMPARE(v4.value(1).toULongLong(), 0ULL);
    const auto chats = v4.value(2).value<std::experimental::optional<QList<Messenger::ChatUserInfoData>>>();
    // Filled this time, in contrast to the refusal in refusedWhileLoggedInByPassword.
    QVERIFY(chats);
    QCOMPARE(chats->size(), 2);

    // Bob's certificates, then unchanged for their set-hash.
    alice->run([&] { alice->connection->sendGetEncryptionCertsV4(12, hashOf(kBob), 0); });
    const QVariantList certs = last(*alice, "userCerts");
    QCOMPARE(certs.value(3).toInt(), 0);
    const auto list = certs.value(2).value<QList<QByteArray>>();
    QCOMPARE(list, QList<QByteArray>{bobKeys_.certificatePem});
    const quint64 setHash = CoreApi::ApiV2::CachedCertificatesInfo::calcCertificatesHash(list);
    alice->run([&] { alice->connection->sendGetEncryptionCertsV4(13, hashOf(kBob), setHash); });
    const QVariantList again = last(*alice, "userCerts", 2);
    QCOMPARE(again.value(3).toInt(), 1);
    QVERIFY(again.value(2).value<QList<QByteArray>>().isEmpty());

    // The group's certificates: all three members' devices.
    alice->run([&] { alice->connection->sendGetGroupEncryptionCertsV4(14, group, 0); });
    const QVariantList groupCerts = last(*alice, "groupCerts");
    QCOMPARE(groupCerts.value(2).toLongLong(), group);
    // Three because each member has one device at this point. A second device for any of them
    // would raise the number.
    QCOMPARE(groupCerts.value(3).value<QList<QByteArray>>().size(), 3);
    alice->run([&] { alice->connection->sendGetChatMembersInfoV2(15, group, 0); });
    QCOMPARE(last(*alice, "membersCerts").value(2).value<QList<QByteArray>>().size(), 3);
}

void TestFrontendChatInfo::linksPreviewsAndJoining() {
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const auto carol = onlineClient(kCarol, carolKeys_);
    QVERIFY(carol);
    ChatService& chats = standin_->server.chats();
    const qint64 group = chats.createGroupChat(hashOf(kAlice), "Open", {});
    const auto link = chats.chatLink(group);
    QVERIFY(link);
    nuvaro::standin::UrlInfo url;
    url.preview = QByteArray(300, 'v');
    url.commentsCount = 2;
    url.lastComments = {{"a", "first"}, {"b", "second"}};
    chats.setUrlInfo(link->first, url);

    carol->run([&] {
        carol->connection->sendGetLinkedChatInfoByUrl(1, link->first);
        carol->connection->sendGetPreviewForUrl(2, link->first, 1000);
        carol->connection->sendGetChatCommentsInfoByUrl(3, link->first);
        // The number that belongs to the link is off by one, so this join must be refused, while
        // the three requests before it work without membership.
        carol->connection->sendJoinToChat(4, group, link->second + 1, "ref", false);
    });
    QCOMPARE(last(*carol, "linkedInfo").value(3).value<ChatInfoParams>().chatName,
             QStringLiteral("Open"));
    QCOMPARE(last(*carol, "preview").value(2).toByteArray(), url.preview);
    const auto comments = last(*carol, "comments").value(3).value<ChatCommentsInfoParams>();
    QCOMPARE(comments.commentsCount, 2);
    QCOMPARE(comments.lastCommentsVCards, url.lastComments);
    QVERIFY(last(*carol, "join").value(1).toULongLong() != 0);

    carol->run([&] { carol->connection->sendJoinToChat(5, group, link->second, "ref", false); });
    QCOMPARE(last(*carol, "join", 2).value(1).toULongLong(), 0ULL);
    QVERIFY(chats.chat(group)->members.contains(hashOf(kCarol)));

    alice->run([&] { alice->connection->sendGetShortUrlToChat(6, group); });
    const QByteArray shortUrl = last(*alice, "shortUrl").value(3).toByteArray();
    QVERIFY(!shortUrl.isEmpty());
    // The short URL was handed to Alice but is resolved by Carol, so it has to work across
    // accounts.
    carol->run([&] { carol->connection->sendGetChatInfoByChatUrl(7, shortUrl); });
    const QVariantList byUrl = last(*carol, "chatByUrl");
    QCOMPARE(byUrl.value(1).toULongLong(), 0ULL);
    QCOMPARE(byUrl.value(3).toByteArray(), QByteArray("Open"));
}

// The timeout reports the defaults; the answer that comes later is a second signal.
void TestFrontendChatInfo::lateAnswerAfterTimeout() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const int saved = FrontendConnection::IVTimeout;
    // The timeout is a static value shared by all connections. It is shortened only after the
    // login, which could otherwise run into it, and the old value is put back at the end.
    FrontendConnection::IVTimeout = 200;
    nuvaro::standin::FramePlan plan;
    // Holds the answer back well past the shortened timeout, so the two signals come in a known
    // order.
    plan.delayMs = 1000;
    standin_->server.setFramePlan(0x8B53, plan);
    nuvaro::standin::UrlInfo url;
    url.type = 3;
    standin_->server.chats().setUrlInfo("https://n.test/", url);
    client->run([&client] { client->connection->sendWhichUrl(21, "https://N.test", "https://n.test/"); });
    // The first signal has type 0 and an empty URL, the defaults that go with kResultTimeout.
    QCOMPARE(describe(last(*client, "whichUrl")), QStringLiteral("21|%1|0|").arg(kResultTimeout));
    // The real answer still gets through under the same id 21. A caller must therefore expect a
    // second signal after a timeout.
    QCOMPARE(describe(last(*client, "whichUrl", 2)), QStringLiteral("21|0|3|https://n.test/"));
    FrontendConnection::IVTimeout = saved;
}

// Every truncation and seeded mutations of the answers: nothing crashes, the session goes on.
void TestFrontendChatInfo::damagedAnswersAreSurvived() {
    const auto client = onlineClient(kAlice, aliceKeys_);
    QVERIFY(client);
    const quint64 session = sessionOf(kAlice);
    const auto member = [](QDataStream& o) { writeMember(o, "aa", 0x07, "d"); };
    // Well-formed answers to start from, with fields that give damage something to hit: lengths,
    // counts, a mask, a date-time and lists.
    const QList<QPair<quint16, QByteArray>> samples{
        {0x8B2B, payloadOf([&](QDataStream& o) {
             o << quint64(1) << quint64(0) << qint64(2) << QString("n") << QByteArray("i")
               << qint32(1);
             member(o);
             o << QDateTime::currentDateTimeUtc() << qint64(3) << QByteArray("p")
               << QByteArray("r");
         })},
        {0x8B33, payloadOf([&](QDataStream& o) {
             o << quint64(1) << quint64(0) << quint8(0x07) << QByteArray("a") << QByteArray("n")
               << qint32(1);
             member(o);
         })},
        {0x8B4B, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << qint8(0) << QList<QByteArray>{"c1", "c2"};
         })},
        {0x8B50, payloadOf([](QDataStream& o) {
             o << quint64(1) << qint64(0) << qint8(0) << QList<QByteArray>{"c1"};
         })},
        {0x8B57, payloadOf([](QDataStream& o) {
             o << quint64(1) << quint64(0) << qint64(1) << QByteArray("u") << QByteArray("t")
               << QByteArray("a") << qint64(2) << QDateTime::currentDateTimeUtc();
         })},
    };
    // A fixed seed repeats the same damage on each run, so a failure can be reproduced. The
    // generator is used further down as well, so changing these samples also changes the later
    // mutations.
    QRandomGenerator random(31);
    for (const auto& sample : samples) {
        // Starts with an empty payload and ends one byte short of the whole.
        for (int cut = 0; cut < sample.second.size(); ++cut) {
            standin_->server.pushFrame(session, sample.first, sample.second.left(cut));
        }
        for (int i = 0; i < 300; ++i) {
            QByteArray bytes = sample.second;
            // Replaces one byte at a random place, which may fall on the request id, a length or a
            // count, and may happen to write the value already there.
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            standin_->server.pushFrame(session, sample.first, bytes);
        }
    }
    client->run([&client] { client->connection->sendGetShortUrlToChat(0x5151, 1); });
    // More than 1500 damaged frames are queued ahead of this answer, hence the long limit. No
    // sample uses this command, so a short URL signal with id 0x5151 can only answer the request
    // just made.
    QTRY_VERIFY_WITH_TIMEOUT(client->log.firstArgs("shortUrl").contains(0x5151), 15000);

    // The stand-in's side: its readers of the requests answer damaged ones too.
    ChatService& chats = standin_->server.chats();
    const QByteArray alice = hashOf(kAlice);
    // A real group, so that undamaged parts of the requests below find a chat and the readers get
    // beyond the lookup.
    const qint64 group = chats.createGroupChat(alice, "Fuzz", {{hashOf(kBob), "Bob"}});
    // Requests that arrive as single frames, with the request id as their first field.
    const QList<QPair<quint16, QByteArray>> requests{
        {0x0B33, payloadOf([group](QDataStream& o) {
             o << quint64(1) << group << quint64(2) << quint64(3) << quint64(4);
         })},
        {0x0B2A, payloadOf([group](QDataStream& o) {
             o << quint64(1) << group << qint64(5) << QByteArray("r") << true;
         })},
        {0x0868, payloadOf([](QDataStream& o) {
             o << quint64(1) << QDateTime::currentDateTimeUtc() << qint32(1);
         })},
        {0x0B50, payloadOf([](QDataStream& o) { o << quint64(1) << hashOf(kBob) << quint64(7); })},
        {0x0B51, payloadOf([group](QDataStream& o) { o << quint64(1) << group << quint64(7); })},
    };
    // Requests that arrive in parts. Their bytes are the joined payload without a request id,
    // which answerJoined takes as its own argument.
    const QList<QPair<quint16, QByteArray>> joined{
        {0x0B1A, payloadOf([](QDataStream& o) {
             o << QByteArray("n") << QByteArray("b") << QByteArray("s")
               << QList<QPair<QByteArray, QByteArray>>{{hashOf(kBob), "Bob"}} << qint64(0)
               << QByteArray("me");
         })},
        {0x0B32, payloadOf([](QDataStream& o) {
             o << QByteArray("https://x.test/") << qint64(0) << true << quint32(0)
               << QByteArray() << QByteArray() << QByteArray() << QByteArray() << QByteArray();
         })},
        {0x0B0B, payloadOf([group](QDataStream& o) { o << group << QByteArray("b") << QByteArray("s"); })},
    };
    // The same damage as above, returned as a list: each shorter prefix first, then 300 copies
    // with one byte replaced.
    const auto mutations = [&random](const QByteArray& sample) {
        QList<QByteArray> out;
        for (int cut = 0; cut < sample.size(); ++cut) out << sample.left(cut);
        for (int i = 0; i < 300; ++i) {
            QByteArray bytes = sample;
            bytes[int(random.bounded(bytes.size()))] = char(random.bounded(256));
            out << bytes;
        }
        return out;
    };
    // Calls the service directly, with no client or connection between. Some damaged requests may
    // still be valid enough to create or join chats, and those stay in the shared server.
    for (const auto& request : requests) {
        for (const QByteArray& bytes : mutations(request.second)) {
            QVERIFY(chats.answerInfo(alice, request.first, bytes));
        }
    }
    for (const auto& request : joined) {
        for (const QByteArray& bytes : mutations(request.second)) {
            QVERIFY(chats.answerJoined(alice, request.first, 1, bytes));
        }
    }
}

// Alice ends her second device's session from the first one: bob's device and her first one are
// no longer handed its certificate, so nothing they write later is encrypted for it.
void TestFrontendChatInfo::removedDeviceLeavesTheCertificateLists() {
    // Issued before Alice logs in, and it stays a device of her account in the shared server until
    // it is removed below.
    const DeviceKeys second = standin_->issueDevice(kAlice, 0xA11CE2);
    const auto alice = onlineClient(kAlice, aliceKeys_);
    QVERIFY(alice);
    const auto removed = onlineClient(kAlice, second);
    QVERIFY(removed);
    const auto bob = onlineClient(kBob, bobKeys_);
    QVERIFY(bob);
    // Told of the second device when it came.
    QVERIFY(alice->log.waitFor("ownCerts"));
    QCOMPARE(alice->log.of("ownCerts").last().value(2).value<QList<QByteArray>>().size(), 2);
    // The count before the removal. Waiting for told + 1 later makes sure that the list read is a
    // new one, not one that was already logged.
    const int told = alice->log.count("ownCerts");

    alice->run([&] { alice->connection->sendRemoveDevice(second.deviceHash, 31); });
    const QVariantList answer = last(*alice, "deviceRemoved");
    QCOMPARE(answer.value(0).toULongLong(), 31ULL);
    QCOMPARE(answer.value(1).toULongLong(), 0ULL);
    // Signed out at once.
    const auto signedIn = [&] {
        const QList<SessionInfo> sessions = standin_->server.sessions();
        return std::any_of(sessions.cbegin(), sessions.cend(), [&](const SessionInfo& s) {
            return s.deviceHash == second.deviceHash &&
                   s.state == SessionInfo::State::LoggedInByCertificate;
        });
    };
    // Polled because the session may end a little after the confirmation has reached Alice.
    QTRY_VERIFY_WITH_TIMEOUT(!signedIn(), 15000);

    const QList<QByteArray> remaining{aliceKeys_.certificatePem};
    // The first device gets the shortened list without asking for it.
    QCOMPARE(last(*alice, "ownCerts", told + 1).value(2).value<QList<QByteArray>>(), remaining);
    // A known hash of 0 asks for the list itself, so Bob can't be told that what he has is
    // unchanged.
    bob->run([&] { bob->connection->sendGetEncryptionCertsV4(32, hashOf(kAlice), 0); });
    QCOMPARE(last(*bob, "userCerts").value(2).value<QList<QByteArray>>(), remaining);
    // A fresh group with just these two, so that its certificate list consists of one device each.
    const qint64 group =
        standin_->server.chats().createGroupChat(hashOf(kAlice), "Pair", {{hashOf(kBob), "Bob"}});
    bob->run([&] { bob->connection->sendGetChatMembersInfoV2(33, group, 0); });
    const QList<QByteArray> members =
        last(*bob, "membersCerts").value(2).value<QList<QByteArray>>();
    // The comparison includes the order: Alice's certificate first, then Bob's.
    QCOMPARE(members, (QList<QByteArray>{aliceKeys_.certificatePem, bobKeys_.certificatePem}));
}

// Runs the tests with a QCoreApplication, so no display is needed, while queued signals still have
// an event loop. The moc file is included below because the Q_OBJECT class is defined in this
// source file.
QTEST_GUILESS_MAIN(TestFrontendChatInfo)
#include "tst_frontendchatinfo.moc"
