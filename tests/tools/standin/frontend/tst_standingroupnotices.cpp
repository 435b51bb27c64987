/*
 * Runs the front-end server and the message service in one process, tied by a relay, and checks
 * the notices that group requests leave in the service's store. A test makes a fresh group, hands
 * raw request bytes to the server's chats as one of the accounts, then reads the stored notices of
 * that chat id and takes them apart field by field. Nothing waits in between, so a notice has to
 * be stored by the time the request returns. Server, service, relay and accounts are shared by all
 * tests; a new group per test keeps the notice counts starting from zero.
 */
#include <QDataStream>
#include <QTest>
#include <memory>

#include "rawfrontendclient.h"
#include "standin/frontendchats.h"
#include "standin/frontendserver.h"
#include "standin/messagepushrelay.h"
#include "standin/messageservice/messageservice.h"
#include "standin/standincontrol.h"

// A member's request that changes a group makes the service write its notices into the group:
// the others hear of the change, the member concerned (added, excluded, joined) of his own part,
// each in the byte form the clients read; refused requests write nothing.

using namespace nuvaro::standin;

namespace {

constexpr quint16 kDeleteGroupChatUser = 0x0B03;
constexpr quint16 kCloseGroupChat = 0x0B04;
constexpr quint16 kUpdateGroupChatMembers = 0x0B05;
constexpr quint16 kUnsubscribeGroupChat = 0x0B07;
constexpr quint16 kUpdateGroupName = 0x0B10;
constexpr quint16 kAcceptGroupChatInvite = 0x0B15;
constexpr quint16 kSetGroupChatAdmin = 0x0B18;
constexpr quint16 kAddNewGroupChatUserV2 = 0x0B1C;
constexpr quint16 kDeleteChatForAll = 0x0861;
constexpr quint16 kNewSingleChat = 0x0B2E;
constexpr quint16 kJoinToChat = 0x0B2A;
constexpr quint16 kGetShortUrlToChat = 0x0B2C;
constexpr quint16 kWhichUrl = 0x0B53;
constexpr quint16 kGetUserGroupChats = 0x0B16;
constexpr quint16 kGetModifiedChatsInfoV6 = 0x0868;

// Requests and notices name people by these hashes and not by login, so lists of people come out
// in hash order, which has nothing to do with the alphabet of the names.
const QByteArray kAlice = loginHashOf("alice");
const QByteArray kBob = loginHashOf("bob");
const QByteArray kCarol = loginHashOf("carol");
const QByteArray kDave = loginHashOf("dave");

// A notice as the clients take it apart: the inline message around its payload.
struct Notice {
    QByteArray mimeType;
    QByteArray sender;
    QByteArray payload;
    qint64 chatId = 0;
    QList<QByteArray> recipients;
};

// Reads the fields in the order they were written; the mask is read just to get past it. The
// stream's status is not asked: a message cut short gives empty or zero fields, which then fail
// the comparisons of the tests.
Notice readNotice(const MessageStore::ServiceMessage& stored) {
    Notice n;
    QDataStream in(stored.message);
    qint16 mask = 0;
    in >> mask >> n.mimeType >> n.sender >> n.payload >> n.chatId;
    // The addressees are not part of the message bytes; the store keeps them beside the message.
    n.recipients = stored.recipients;
    return n;
}

// The group described in the "added" and "joined" notices.
struct Described {
    QByteArray by;
    qint64 id = 0;
    QString name;
    QByteArray avatar;
    // Member hash to its bits. A QMap hands out its keys in ascending order, so keys() can be
    // compared directly with a list put through sorted().
    QMap<QByteArray, qint8> members;
    qint64 properties = 0;
    QByteArray parentUrl;
    QByteArray referrer;
    qint64 unused = 0;
};

// Takes the stream by reference and leaves it right behind the description, because the notice
// goes on with further fields (first message, first service message, temporary) that the callers
// read from the same stream.
Described readDescribed(QDataStream& in) {
    Described d;
    quint32 count = 0;
    in >> d.by >> d.id >> d.name >> d.avatar >> count;
    // The status check ends the loop at the first failed read, so a wrong count in damaged bytes
    // cannot keep it running for billions of rounds.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QByteArray hash;
        qint8 bits = 0;
        // Not kept, but it has to be read: the next member's hash starts behind it.
        QByteArray description;
        in >> hash >> bits >> description;
        d.members.insert(hash, bits);
    }
    in >> d.properties >> d.parentUrl >> d.referrer >> d.unused;
    return d;
}

// Reads a result code, where 0 means success. Bytes that are too short count as failure: a failed
// read sets the variable to 0, which would pass for success, so the stream's status decides and 1
// is returned instead.
quint64 codeIn(const QByteArray& bytes) {
    QDataStream in(bytes);
    quint64 code = 1;
    in >> code;
    return in.status() == QDataStream::Ok ? code : 1;
}

// Fixes the stream version, so that the reading does not change with the Qt the test is built
// against. It returns the stream it was given, which lets a read be chained to it while the caller
// can still ask that stream for its status.
QDataStream& reader(QDataStream& in) {
    in.setVersion(QDataStream::Qt_5_4);
    return in;
}

// Works on its own copy, so the expected lists can be written in any readable order and still
// match the hash order in which the store gives recipients.
QList<QByteArray> sorted(QList<QByteArray> hashes) {
    std::sort(hashes.begin(), hashes.end());
    return hashes;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, between initTestCase() and
// cleanupTestCase(); a slot ending in _data fills the table for the test of the same name. The
// functions above "private slots" are helpers and are not run as tests.
class TestStandinGroupNotices : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendServer> server_;
    std::unique_ptr<MessageService> service_;
    // Built from the server and the service, and declared last: members are destroyed in reverse
    // order, so the relay goes before the two it was given.
    std::unique_ptr<MessagePushRelay> relay_;

    // A fresh group of alice (admin) with bob and carol invited.
    qint64 group() { return server_->chats().createGroupChat(kAlice, "Crew", {{kBob, "B"}, {kCarol, "C"}}); }
    // The one-to-one chat of the two, as a client opens it; 0 when refused.
    qint64 singleChat(const QByteArray& user, const QByteArray& other) {
        // The request is the opaque, the other person's hash and a zero; the answer is the opaque,
        // a code and the chat id.
        const auto answer =
            server_->chats().answer(user, kNewSingleChat, payloadOf([&](QDataStream& o) {
                o << quint64(9) << other << qint64(0);
            }));
        // No answer, a short answer and a code other than 0 all end as 0, so the caller has one
        // value to test for.
        if (!answer) return 0;
        QDataStream in(answer->second);
        quint64 opaque = 0;
        quint64 code = 1;
        qint64 id = 0;
        reader(in) >> opaque >> code >> id;
        return in.status() == QDataStream::Ok && code == 0 ? id : 0;
    }
    // Gives all notices of the chat since it was made, in the order the store holds them. A second
    // call in the same test therefore sees the earlier ones again, and the tests index and count
    // on that basis.
    QList<Notice> notices(qint64 chatId) {
        QList<Notice> all;
        for (const auto& stored : service_->store().serviceMessages(chatId))
            all << readNotice(stored);
        return all;
    }
    // A request of the account naming the group after its opaque.
    template <typename... Args>
    bool request(const QByteArray& user, quint16 command, qint64 chatId, Args... args) {
        const QByteArray payload = payloadOf([&](QDataStream& out) {
            // The arguments follow in the order given, since a braced list is evaluated from left
            // to right; with none the payload is the 16 bytes of opaque and chat id. Their C++
            // types decide the width on the wire: quint8(1) writes one byte where a plain 1 would
            // write four, so callers must cast.
            out << quint64(9) << chatId;
            (void)std::initializer_list<int>{((out << args), 0)...};
        });
        // The result code closes the answers to the group requests and follows the opaque in
        // the join's.
        const auto answer = server_->chats().answer(user, command, payload);
        // An answer from answer() settles the matter, and answerInfo() is not asked. Fewer than 8
        // bytes make codeIn() report a failure.
        if (answer) return codeIn(answer->second.right(8)) == 0;
        // Reached for the commands that answer() does not handle. Here the first 8 bytes are the
        // opaque and the next 8 the code, hence mid(8, 8). No answer from either call counts as
        // refused.
        const auto info = server_->chats().answerInfo(user, command, payload);
        return info && codeIn(info->payload.mid(8, 8)) == 0;
    }

private slots:
    // The service is not started here, as its store is read directly and no HTTP is needed. The
    // relay is the one object that gets both server and service, so it has to exist before the
    // first request.
    void initTestCase() {
        server_ = std::make_unique<FrontendServer>();
        QVERIFY(server_->listen());
        service_ = std::make_unique<MessageService>();
        relay_ = std::make_unique<MessagePushRelay>(*server_, *service_);
        // dave gets an account but is no member of the groups made by group(), so that he can be
        // added or can join.
        for (const char* login : {"alice", "bob", "carol", "dave"})
            QCOMPARE(server_->control().createAccount(login, "pw"), ControlResult::Ok);
    }
    void cleanupTestCase() {
        // The relay goes first, as it was made from the other two.
        relay_.reset();
        service_.reset();
        server_.reset();
    }

    // The notices told to the others: who sends them, to whom, and the payload's leading items.
    void changeToldToTheOthers_data() {
        // The rows are built before any group exists, so where a payload holds the chat id they
        // write -1, which the test swaps for the real id. The recipients leave out the one who
        // made the change.
        QTest::addColumn<QByteArray>("who");
        QTest::addColumn<int>("command");
        QTest::addColumn<QByteArray>("argument");
        QTest::addColumn<QByteArray>("mimeType");
        QTest::addColumn<QList<QByteArray>>("recipients");
        QTest::addColumn<QByteArray>("payload");
        const auto form = [](const std::function<void(QDataStream&)>& write) {
            return payloadOf(write);
        };
        QTest::newRow("rename") << kAlice << int(kUpdateGroupName) << QByteArray("Crew 2")
                                << QByteArray("com.nuvaro.service.groupchat.namechanged.v2")
                                << QList<QByteArray>{kBob, kCarol}
                                << form([](QDataStream& o) { o << kAlice << qint64(-1) << QByteArray("Crew 2"); });
        // The one who leaves is the sender and is not told himself; alice and carol remain to hear
        // of it.
        QTest::newRow("leave") << kBob << int(kUnsubscribeGroupChat) << QByteArray()
                               << QByteArray("com.nuvaro.service.groupchat.userexit.v2")
                               << QList<QByteArray>{kAlice, kCarol}
                               << form([](QDataStream& o) { o << kBob << qint64(-1) << qint64(0); });
        QTest::newRow("close") << kAlice << int(kCloseGroupChat) << QByteArray()
                               << QByteArray("com.nuvaro.service.groupchat.closed.v2")
                               << QList<QByteArray>{kBob, kCarol}
                               << form([](QDataStream& o) { o << kAlice << qint64(-1); });
        // This payload is a single zero byte and holds no chat id, so the swap of -1 finds nothing
        // in it and leaves it as it is.
        QTest::newRow("accept") << kBob << int(kAcceptGroupChatInvite) << QByteArray()
                                << QByteArray("com.nuvaro.service.groupchat.accepted")
                                << QList<QByteArray>{kAlice, kCarol} << QByteArray(1, '\0');
        // The argument is the word "off", which the test turns into quint8(0). Alice is both the
        // one who acts and the one who loses the role, and is not among the recipients.
        QTest::newRow("admin revoked") << kAlice << int(kSetGroupChatAdmin) << QByteArray("off")
                                       << QByteArray("com.nuvaro.service.groupchat.admin.unassigned")
                                       << QList<QByteArray>{kBob, kCarol}
                                       << form([](QDataStream& o) { o << kAlice << qint64(-1); });
    }
    void changeToldToTheOthers() {
        QFETCH(QByteArray, who);
        QFETCH(int, command);
        QFETCH(QByteArray, argument);
        QFETCH(QByteArray, mimeType);
        QFETCH(QList<QByteArray>, recipients);
        QFETCH(QByteArray, payload);
        const qint64 id = group();
        bool ok = false;
        // The commands differ in what follows the chat id: the new name, or the member and the
        // role flag, or nothing at all. A new row whose command needs arguments needs a branch of
        // its own here.
        if (command == kUpdateGroupName) {
            ok = request(who, quint16(command), id, argument);
        } else if (command == kSetGroupChatAdmin) {
            // The role is the creator's own: taken from alice, who made it.
            ok = request(who, quint16(command), id, kAlice, quint8(argument == "on"));
        } else {
            ok = request(who, quint16(command), id);
        }
        QVERIFY(ok);
        const QList<Notice> told = notices(id);
        // Exactly one notice also proves that making the group and inviting its members wrote
        // none.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].mimeType, mimeType);
        QCOMPARE(told[0].sender, who);
        QCOMPARE(told[0].chatId, id);
        QCOMPARE(told[0].recipients, sorted(recipients));
        // The chat id in the payload is the group's.
        QByteArray expected = payload;
        // In the stream -1 is eight bytes of 0xFF, and the swap works on these bytes. In the
        // "leave" row, for instance, bob's hash stays, the eight bytes become the group's id, and
        // the trailing zero is left alone.
        const QByteArray placeholder = payloadOf([](QDataStream& o) { o << qint64(-1); });
        expected.replace(placeholder, payloadOf([id](QDataStream& o) { o << id; }));
        QCOMPARE(told[0].payload, expected);
    }

    // Refused changes and changes to nothing write no notice.
    void nothingToTell() {
        const qint64 id = group();
        // Bob is a plain member, so he may neither rename the group nor exclude carol from it.
        QVERIFY(!request(kBob, kUpdateGroupName, id, QByteArray("mine")));
        QVERIFY(!request(kBob, kDeleteGroupChatUser, id, kCarol));
        // Alice holds the role already: the request succeeds, but as it changes nothing, nothing
        // is told.
        QVERIFY(request(kAlice, kSetGroupChatAdmin, id, kAlice, quint8(1)));
        QVERIFY(request(kBob, kAcceptGroupChatInvite, id));
        // Accepting a second time succeeds too, and writes no second notice. Of the five requests
        // only the first acceptance leaves one.
        QVERIFY(request(kBob, kAcceptGroupChatInvite, id));
        const QList<Notice> told = notices(id);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].mimeType, QByteArray("com.nuvaro.service.groupchat.accepted"));
    }

    // The added member is told the whole group; the others who was added and by whom.
    void addedMember_data() {
        QTest::addColumn<bool>("asList");
        QTest::newRow("one") << false;
        QTest::newRow("in a list") << true;
    }
    void addedMember() {
        QFETCH(bool, asList);
        const qint64 id = group();
        // Both ways of adding must lead to the same two notices. The list form takes pairs of hash
        // and name, followed by a second list that is empty here.
        if (asList) {
            QVERIFY(request(kAlice, kUpdateGroupChatMembers, id,
                            QList<QPair<QByteArray, QByteArray>>{{kDave, "D"}}, QList<QByteArray>{}));
        } else {
            QVERIFY(request(kAlice, kAddNewGroupChatUserV2, id, kDave, QByteArray("D")));
        }
        const QList<Notice> told = notices(id);
        // The notice to the others comes first and the added member's own second; the indexes
        // below rest on that order.
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].mimeType, QByteArray("com.nuvaro.service.groupchat.useradded.v2"));
        // Neither alice, who made the change, nor dave, who has a notice of his own, is among the
        // others.
        QCOMPARE(told[0].recipients, sorted({kBob, kCarol}));
        QCOMPARE(told[0].payload, payloadOf([id](QDataStream& o) {
                     o << kAlice << id << kDave << QByteArray("D");
                 }));
        QCOMPARE(told[1].mimeType, QByteArray("com.nuvaro.service.groupchat.youareadded.v3"));
        QCOMPARE(told[1].recipients, QList<QByteArray>{kDave});
        QDataStream in(told[1].payload);
        const Described d = readDescribed(reader(in));
        QCOMPARE(d.by, kAlice);
        QCOMPARE(d.id, id);
        QCOMPARE(d.name, QStringLiteral("Crew"));
        // The description is of the group after the change, so dave is already in it.
        QCOMPARE(d.members.keys(), sorted({kAlice, kBob, kCarol, kDave}));
        // Alice, who made the group, carries both low bits; dave, who is merely invited, carries
        // none.
        QCOMPARE(d.members.value(kAlice), qint8(0x03));
        QCOMPARE(d.members.value(kDave), qint8(0));
        qint64 firstMessage = 0;
        QByteArray firstService;
        bool temporary = true;
        in >> firstMessage >> firstService >> temporary;
        // The status shows that no field was missing and atEnd() that none is left over. The
        // status has to be asked, because a failed read would leave temporary at false, which is
        // just what is expected.
        QCOMPARE(in.status(), QDataStream::Ok);
        QVERIFY(in.atEnd());
        QCOMPARE(firstMessage, qint64(1));
        QVERIFY(!temporary);
    }

    // The excluded member hears of it though no longer in the group; the others who went.
    void removedMember() {
        const qint64 id = group();
        QVERIFY(request(kAlice, kDeleteGroupChatUser, id, kBob));
        const QList<Notice> told = notices(id);
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[0].mimeType, QByteArray("com.nuvaro.service.groupchat.userexcluded.v2"));
        // Bob is left out of the others although he was a member when the request came in; carol
        // is the one remaining.
        QCOMPARE(told[0].recipients, QList<QByteArray>{kCarol});
        QCOMPARE(told[0].payload, payloadOf([id](QDataStream& o) { o << kAlice << id << kBob; }));
        QCOMPARE(told[1].mimeType, QByteArray("com.nuvaro.service.groupchat.youareexcluded.v2"));
        QCOMPARE(told[1].recipients, QList<QByteArray>{kBob});
        // Bob's own notice says who excluded him and from which group; unlike the others' notice
        // it does not name him again.
        QCOMPARE(told[1].payload, payloadOf([id](QDataStream& o) { o << kAlice << id; }));
    }

    // Read back from the service, a notice is its recipients' alone.
    void addressedNoticesReadBackByTheirRecipients() {
        const qint64 id = group();
        QVERIFY(request(kAlice, kAddNewGroupChatUserV2, id, kDave, QByteArray("D")));
        // The request lists the chats under "0", "1" and so on, with their number in "count"; here
        // it is one chat, read from the very beginning.
        const QByteArray body = R"({"count":1,"0":{"__data_version__":1,"chatId":)" +
                                QByteArray::number(id) + R"(,"fromMessageId":{"t":0,"c":0}}})";
        // A status other than 200 gives an empty body, so the checks below fail on it, and
        // QVERIFY2 prints what was read.
        const auto readBy = [&](const QByteArray& user) {
            const auto answer = service_->store().getChatServiceMessages(user, {body, "0"});
            return answer.status == 200 ? answer.body : QByteArray();
        };
        const QByteArray toCarol = readBy(kCarol);
        const QByteArray toDave = readBy(kDave);
        // The store now holds two notices for this chat, one addressed to bob and carol and one to
        // dave. Carol and dave each find a count of 1, not 2.
        QVERIFY2(toCarol.contains(R"("messages":{"count":1,)"), toCarol.constData());
        QVERIFY2(toDave.contains(R"("messages":{"count":1,)"), toDave.constData());
        // The one who made the change reads neither.
        QVERIFY2(readBy(kAlice).contains(R"("messages":{"count":0)"), readBy(kAlice).constData());
    }

    // A new administrator learns the others who are not, with their accepted bit.
    void adminAssigned() {
        const qint64 id = group();
        // Carol accepts first, so that her bit is set when the role is given. This writes a notice
        // of its own, which is why the one looked at is told[1].
        QVERIFY(request(kCarol, kAcceptGroupChatInvite, id));
        QVERIFY(request(kAlice, kSetGroupChatAdmin, id, kBob, quint8(1)));
        const QList<Notice> told = notices(id);
        QCOMPARE(told.size(), 2);
        QCOMPARE(told[1].mimeType, QByteArray("com.nuvaro.service.groupchat.admin.assigned"));
        // The new administrator is among the recipients here, unlike the added or excluded member,
        // who gets a separate notice.
        QCOMPARE(told[1].recipients, sorted({kBob, kCarol}));
        // Of the four people in play just carol is listed: alice is an administrator already and
        // bob has become one. Her 2 is the accepted bit; had she not accepted, it would be
        // missing.
        QCOMPARE(told[1].payload, payloadOf([id](QDataStream& o) {
                     o << kBob << id << QList<QPair<QByteArray, quint8>>{{kCarol, 2}};
                 }));
    }

    // A chat deleted for all is gone for the others too: a group's members and the other
    // person of a one-to-one chat are told.
    void deletedForAll_data() {
        QTest::addColumn<bool>("single");
        QTest::newRow("group") << false;
        QTest::newRow("one-to-one") << true;
    }
    void deletedForAll() {
        QFETCH(bool, single);
        // singleChat() gives 0 when the chat is refused, so the check that follows stops the test
        // before a notice is looked for under a wrong id.
        const qint64 id = single ? singleChat(kAlice, kBob) : group();
        QVERIFY(id > 0);
        QVERIFY(request(kAlice, kDeleteChatForAll, id));
        // The chat is gone from the front end, yet its notice can still be read from the service
        // under the same id; the recipients must have been settled from the members it had before.
        QVERIFY(!server_->chats().chat(id));
        const QList<Notice> told = notices(id);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0].mimeType, QByteArray("com.nuvaro.service.groupchat.deletedbyadmin"));
        QCOMPARE(told[0].recipients, single ? QList<QByteArray>{kBob} : sorted({kBob, kCarol}));
        QCOMPARE(told[0].payload, payloadOf([id](QDataStream& o) { o << id << QByteArray(); }));
    }

    // Joining with the key: the joiner's devices get the group to make it from, as being added,
    // temporary for a look; the others hear of a lasting member new to them.
    void joinWithKey() {
        const qint64 id = group();
        // The pair's second part is the key that a join has to present.
        const auto link = server_->chats().chatLink(id);
        QVERIFY(link);
        const qint64 key = link->second;
        // A key that is off by one is refused, and a refused join leaves no trace in the notices.
        QVERIFY(!request(kDave, kJoinToChat, id, key + 1, QByteArray(), quint8(0)));
        QVERIFY(notices(id).isEmpty());

        // A failing QCOMPARE or QVERIFY in here leaves just this lambda. The test is marked as
        // failed, but the lines after the call still run.
        const auto joinerTold = [id](const Notice& notice, bool temporary) {
            QCOMPARE(notice.mimeType, QByteArray("com.nuvaro.service.groupchat.youareadded.v3"));
            QCOMPARE(notice.recipients, QList<QByteArray>{kDave});
            QDataStream in(notice.payload);
            const Described d = readDescribed(reader(in));
            // Nobody added him, so the joiner himself stands as the one who did it.
            QCOMPARE(d.by, kDave);
            QCOMPARE(d.id, id);
            QCOMPARE(d.referrer, QByteArray("site"));
            QVERIFY(d.members.contains(kDave));
            qint64 firstMessage = 0;
            QByteArray firstService;
            // Starts as the opposite of what is expected, so the value has to come from the
            // notice.
            bool told = !temporary;
            in >> firstMessage >> firstService >> told;
            QCOMPARE(in.status(), QDataStream::Ok);
            QCOMPARE(told, temporary);
        };
        // The last byte is 1 for joining just to look and 0 for joining to stay.
        QVERIFY(request(kDave, kJoinToChat, id, key, QByteArray("site"), quint8(1)));
        QVERIFY(server_->chats().chat(id)->members.value(kDave).temporary);
        QList<Notice> told = notices(id);
        // While the join is temporary, the joiner's own notice is all there is; the others are not
        // told.
        QCOMPARE(told.size(), 1);
        joinerTold(told[0], true);

        // Made lasting: the others hear of a new member in his name.
        QVERIFY(request(kDave, kJoinToChat, id, key, QByteArray("site"), quint8(0)));
        QVERIFY(!server_->chats().chat(id)->members.value(kDave).temporary);
        told = notices(id);
        // One notice from the look, plus two from this join: the joiner's own and then the one to
        // the others, in that order.
        QCOMPARE(told.size(), 3);
        joinerTold(told[1], false);
        // The same type as for an accepted invitation, so the others' clients see a joiner as a
        // member who accepted.
        QCOMPARE(told[2].mimeType, QByteArray("com.nuvaro.service.groupchat.accepted"));
        QCOMPARE(told[2].sender, kDave);
        QCOMPARE(told[2].recipients, sorted({kAlice, kBob, kCarol}));

        // Joined again: the joiner's devices still hear of it, the others not.
        QVERIFY(request(kDave, kJoinToChat, id, key, QByteArray(), quint8(0)));
        told = notices(id);
        QCOMPARE(told.size(), 4);
        // This join named no referrer, yet the notice is expected to say "site" still: the one
        // given earlier is kept.
        joinerTold(told[3], false);
    }

    // A group's short link resolves to the internal link with its chat id and key.
    void shortLinkResolvesToTheJoinLink() {
        const qint64 id = group();
        // This command is answered through answerInfo(), whose payload starts with the opaque and
        // the code.
        const auto shortUrl = server_->chats().answerInfo(kAlice, kGetShortUrlToChat,
                                                          payloadOf([id](QDataStream& o) { o << quint64(3) << id; }));
        QVERIFY(shortUrl);
        QDataStream in(shortUrl->payload);
        quint64 opaque = 0;
        quint64 code = 1;
        qint64 chatId = 0;
        QByteArray url;
        in >> opaque >> code >> chatId >> url;
        QCOMPARE(code, quint64(0));
        const qint64 key = server_->chats().chat(id)->joinKey;
        QVERIFY(key != 0);

        const auto which = [this](const QByteArray& asked) {
            const auto answer = server_->chats().answerInfo(
                kDave, kWhichUrl, payloadOf([&](QDataStream& o) { o << quint64(4) << asked << QByteArray(); }));
            // Without an answer the reads run on empty bytes and give no URL, so the pair matches
            // neither of the comparisons below.
            QDataStream a(answer ? answer->payload : QByteArray());
            quint64 opaque = 0;
            quint64 code = 1;
            qint32 type = -1;
            QByteArray resolved;
            a >> opaque >> code >> type >> resolved;
            return qMakePair(type, resolved);
        };
        QCOMPARE(which(url), qMakePair(qint32(2), "nuvaro://opench?chid=" + QByteArray::number(id) +
                                                      "&key=" + QByteArray::number(key)));
        // Any other URL is answered as before.
        QCOMPARE(which("https://elsewhere.test/a"), qMakePair(qint32(0), QByteArray("https://elsewhere.test/a")));
    }

    // One who joined with the link only to look has not joined: a restart of his program asks
    // for his groups and the changed chats, and neither may hand the group back as his.
    void temporaryJoinListsNoChat() {
        // An account of her own, made here: the other accounts are in groups left by earlier
        // tests, while erin's lists have to start empty for the exact comparisons below.
        const QByteArray erin = loginHashOf("erin");
        QCOMPARE(server_->control().createAccount("erin", "pw"), ControlResult::Ok);
        const qint64 id = group();
        const auto link = server_->chats().chatLink(id);
        QVERIFY(link);
        const auto groups = [this, erin] {
            const auto answer = server_->chats().answer(
                erin, kGetUserGroupChats, payloadOf([](QDataStream& o) { o << quint64(5); }));
            QDataStream in(answer ? answer->second : QByteArray());
            quint64 opaque = 0;
            quint64 code = 1;
            QList<quint64> ids;
            reader(in) >> opaque >> code >> ids;
            // A failed request gives a list holding 0, which cannot be mistaken for the empty list
            // that means "no groups".
            return in.status() == QDataStream::Ok && code == 0 ? ids : QList<quint64>{0};
        };
        const auto changed = [this, erin] {
            const auto answer = server_->chats().answerInfo(
                erin, kGetModifiedChatsInfoV6, payloadOf([](QDataStream& o) {
                    // Asking for changes since the epoch leaves no chat out for being too old.
                    o << quint64(6) << QDateTime::fromMSecsSinceEpoch(0, Qt::UTC) << qint32(1);
                }));
            // Sent in parts, so without the opaque.
            QDataStream in(answer ? answer->payload : QByteArray());
            qint64 code = 1;
            quint32 count = 0;
            qint64 first = 0;
            reader(in) >> code >> count;
            // Just the first id is read, and only if there is one; the expected counts are 0 and
            // 1. A failure shows as a count of 99.
            if (count > 0) in >> first;
            return in.status() == QDataStream::Ok && code == 0 ? qMakePair(count, first)
                                                               : qMakePair(quint32(99), qint64(0));
        };
        QCOMPARE(groups(), QList<quint64>());
        QVERIFY(request(erin, kJoinToChat, id, link->second, QByteArray(), quint8(1)));
        QCOMPARE(groups(), QList<quint64>());
        QCOMPARE(changed(), qMakePair(quint32(0), qint64(0)));

        // The same link, now to stay: from here on the group must appear in both lists, which also
        // shows that they were not empty for some other reason.
        QVERIFY(request(erin, kJoinToChat, id, link->second, QByteArray(), quint8(0)));
        QCOMPARE(groups(), QList<quint64>{quint64(id)});
        QCOMPARE(changed(), qMakePair(quint32(1), id));
    }
};

// Runs the test with a QCoreApplication, without a GUI. The moc include after it is needed because
// a class with Q_OBJECT in a .cpp file has its meta-object code there; without it the program does
// not link.
QTEST_GUILESS_MAIN(TestStandinGroupNotices)
#include "tst_standingroupnotices.moc"
