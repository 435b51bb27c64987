#include <QSemaphore>
#include <QSet>
#include <QtTest>
#include <functional>

#include "threadspy.h"
#include "../network/networktestsupport.h"
#include "../storages/encryptedstoragetestsupport.h"
#include "core/api/groupchatcachedrows.h"
#include "core/api/groupchatserverapi.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "standin/frontendchats.h"

using namespace nettest;
using Api = GroupChatServerApiInterface;
using Tag = LocalCachedRequestsStorageInterface::CachedRequestTags;
using Request = std::function<void(GroupChatServerAPI&)>;
// Calls the function on the connection's own thread when the connection has an answer.
using Watch =
    std::function<QMetaObject::Connection(FrontendConnectionInterface*, std::function<void()>)>;
using nuvaro::standin::FramePlan;
using nuvaro::standin::SessionInfo;

// Lets a std::function travel in a QVariant, which is how QTest::addColumn and QFETCH carry the
// request and watch columns from a data function to its test.
Q_DECLARE_METATYPE(Request)
Q_DECLARE_METATYPE(Watch)

namespace {

const QString kLogin = QStringLiteral("gina");
const QString kOther = QStringLiteral("hank");
const QString kPassword = QStringLiteral("group pass");
// Passed to the client of every rig. It is kept short because each withheld answer costs a test
// this whole time; waits that may span a timeout add 5000 ms to it, 6500 ms in all.
constexpr int kCommandTimeoutMs = 1500;

constexpr quint64 kNotOnline = 0x4000001000000011ull;
constexpr quint64 kNotFound = 0x400000020000001bull;
constexpr quint64 kAccessDenied = 0x4000000100000014ull;
constexpr quint64 kNoRights = 0x4000000200000029ull;
constexpr quint64 kLastAdmin = 0x400000020000002aull;
constexpr quint64 kUnavailable = 0x4000000200000038ull;
constexpr quint64 kNoComments = 0x4000000200000039ull;
constexpr quint64 kNoChatForUrl = 0x4000000200000037ull;
constexpr quint64 kServerOther = 0x4000000500000003ull;
// Puts n into the low bits of a fixed code: url(5) is 0x4000002000000005. The same n is translated
// differently by different requests, so the tables name it by number only.
constexpr quint64 url(quint32 n) {
    return 0x4000002000000000ull | n;
}

constexpr quint16 kGetGroupChatV4 = 0x0B1B;
constexpr quint16 kSetMute = 0x0B17;
constexpr quint16 kDeleteChat = 0x0C0A;
constexpr quint16 kShortUrl = 0x0B2C;

QByteArray hashOf(const QString& login) {
    return nuvaro::standin::StandinControl::loginHash(login);
}

// The "2name(types)" form QSignalSpy takes, found by the signal's name.
QByteArray signalOf(const QObject* object, const QByteArray& name) {
    // The walk covers inherited methods too and stops at the first match, so an overloaded signal
    // yields the form with the lowest index. An unknown name gives an empty array, which
    // resultsAreTranslated checks for before building a spy.
    const QMetaObject* meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal && method.name() == name) {
            return "2" + method.methodSignature();
        }
    }
    return {};
}

// Hides the signal's type, so signals with different argument lists fit one data column. The slot
// takes no arguments, which Qt allows for any signal. With a direct connection it runs on the
// emitting thread, even while the test thread is blocked.
template <typename Signal>
Watch watchOf(Signal signal) {
    return [signal](FrontendConnectionInterface* connection, std::function<void()> call) {
        return QObject::connect(
            connection, signal, connection, [call] { call(); }, Qt::DirectConnection);
    };
}

// An enumeration or a number carried by a signal, as a number.
qint64 number(const QVariant& value) {
    // Type ids from QMetaType::User up belong to registered types, and their storage is read as an
    // int. An argument of such a type must therefore be an enumeration the size of an int;
    // anything larger or structured would be misread.
    if (value.userType() >= QMetaType::User) {
        return *static_cast<const int*>(value.constData());
    }
    return value.toLongLong();
}

// What the chats model does for the queue: it sends the pending group-info requests with the
// groups it holds, and takes a group in (dropping its row) once its info came.
class ChatsModelFake : public QObject {
public:
    explicit ChatsModelFake(GroupChatServerAPI* api) : api_(api) {
        // The list is read when the signal fires, not when the connection is made, so a test can
        // change known on a running rig. Both connections use this object as context and end with
        // it.
        connect(api, &Api::callbackGroupsScheduled, this,
                [this] { api_->sendPendingGroupChatInfoRequests(known); });
        connect(api, &Api::callbackGetGroupChatInfoV4Result, this,
                [this](Api::GroupChatInfoResult result, qint64 cachedId, qint64 groupId,
                       GetGroupChatResultParamsV4) {
                    // An id of 0 stands for no stored row. Otherwise the order of the enumeration
                    // decides: values 0 (found) and 1 (not found) are final and go on to drop the
                    // row, while 2 (denied) and 3 (server error) return here and leave it for a
                    // later try.
                    if (cachedId == 0 || result > Api::GroupChatInfoNotFound) return;
                    // A group that was not found loses its row too, but it must not be counted as
                    // held.
                    if (result == Api::GroupChatInfoOk) known << groupId;
                    api_->removeGroupchatInfoRequestByCachedId(cachedId);
                });
    }
    QList<qint64> known;

private:
    // Not owned. Rig destroys the fake before it replaces or releases the API, so the pointer
    // stays valid for the fake's lifetime.
    GroupChatServerAPI* api_;
};

// The API over a real connection and a real cached-requests storage, on this thread.
struct Rig {
    Rig() : client(kCommandTimeoutMs) {
        storage = std::make_shared<LocalCachedRequestsStorage>(nullptr, container.db());
        // The constructor cannot end the test that builds the rig, so failures are gathered in
        // this flag and the test checks it straight afterwards. The chain stops at the first
        // failure, leaving later parts uninitialized.
        ready = container.isReady() && storage->initialize() && client.initialized;
        restart();
    }
    ~Rig() {
        // The order matters: the fake holds a plain pointer to the API, and the API works on the
        // storage, so each goes before what it uses.
        fake.reset();
        api->deinitialize();
        storage->deinitialize();
    }
    // A new API on the same storage, as after a restart of the program.
    void restart() {
        // The storage and the connection are kept, so the new API finds the old rows but nothing
        // its predecessor held in memory. The new fake starts with an empty list of known groups
        // as well.
        fake.reset();
        // There is no API yet when the constructor makes the first call.
        if (api) api->deinitialize();
        api = std::make_shared<GroupChatServerAPI>(nullptr, client.connection, storage);
        // A rig that has already failed stays failed, and its new API is not initialized at all.
        ready = ready && api->initialize();
        fake = std::make_unique<ChatsModelFake>(api.get());
    }
    QList<CachedRequest> rows(Tag tag) { return storage->getRequestsByTag(tag); }

    // Declared first so that it is destroyed last: the storage works on this container's database.
    // The remaining members are released in reverse order, the fake before the API and the API
    // before the storage and the client.
    encryptedstoragetest::Container container;
    Client client;
    std::shared_ptr<LocalCachedRequestsStorage> storage;
    std::shared_ptr<GroupChatServerAPI> api;
    std::unique_ptr<ChatsModelFake> fake;
    bool ready = false;
};

}  // namespace

class TestGroupChatServerApi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void resultsAreTranslated_data();
    void resultsAreTranslated();
    void chatRequestsBesideAWaitingGroupInfo();
    void requestsCarryTheirArguments();
    void storedRowsHoldTheirForms();
    void schedulingKeepsOneRowPerGroupAndDropsKnownGroups();
    void timedOutGroupInfoLetsTheNextGo();
    void onlineReplaysInOrder();
    void muteRowLivesUntilTheServerAnswers();
    void lateLoginNoticeSendsNoRowAgain_data();
    void lateLoginNoticeSendsNoRowAgain();
    void refusedRowsAreDroppedAfterOneFailure_data();
    void refusedRowsAreDroppedAfterOneFailure();
    void deleteReportsItsChatAfterARestart();
    void loggedOnlyWhenOnline();

private:
    // Without keys it logs in with the device in keys_. Both helpers return false on failure, so
    // callers wrap them in QVERIFY.
    bool goOnline(Rig& rig, const DeviceKeys* keys = nullptr);
    bool goOffline(Rig& rig);
    // Commands of these ids the server received outside logins, oldest first.
    QList<quint16> receivedOf(const QSet<quint16>& ids) const;

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
    DeviceKeys sharedKeys_;
    // Shared by the translation rows: one online, one that never connects.
    std::unique_ptr<Rig> online_;
    std::unique_ptr<Rig> offline_;
    qint64 group_ = 0;
    QByteArray groupUrl_;
};

void TestGroupChatServerApi::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    QCOMPARE(standin_->control().createAccount(kOther, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0x6A);
    QVERIFY(!keys_.certificatePem.isEmpty());
    // The shared rig stays online beside the others: a device of its own.
    sharedKeys_ = standin_->issueDevice(kLogin, 0x6B);
    QVERIFY(!sharedKeys_.certificatePem.isEmpty());
    group_ = standin_->server.chats().createGroupChat(hashOf(kLogin), "Shared",
                                                      {{hashOf(kOther), "Hank"}});
    const auto link = standin_->server.chats().chatLink(group_);
    QVERIFY(link);
    groupUrl_ = link->first;

    online_ = std::make_unique<Rig>();
    QVERIFY(online_->ready);
    // Coming online asks for the group list: its answer must not fall into the first row.
    ThreadSpy groupList(online_->api.get(), &Api::callbackGetUserGroupChatsResult);
    QVERIFY(goOnline(*online_, &sharedKeys_));
    // The answer may already have come while goOnline was waiting. ThreadSpy::wait looks for a
    // further emission, so the count is checked first.
    QVERIFY(groupList.count() > 0 || groupList.wait(5000));
    offline_ = std::make_unique<Rig>();
    QVERIFY(offline_->ready);
}

void TestGroupChatServerApi::cleanupTestCase() {
    online_.reset();
    offline_.reset();
}

void TestGroupChatServerApi::init() {
    // Forced results, frame plans and logged commands would otherwise leak into the next row.
    // Because the log starts empty, the tests can compare exact command counts, even though the
    // shared rig has been sending since initTestCase.
    standin_->server.clearRequestResults();
    standin_->server.clearFramePlans();
    standin_->server.clearLog();
}

bool TestGroupChatServerApi::goOnline(Rig& rig, const DeviceKeys* keys) {
    // Cleared before the login starts, so that whatever the log holds afterwards belongs to this
    // attempt and not to an earlier session of the same rig.
    rig.client.log.clear();
    rig.client.loginByCertificate(kLogin, keys ? *keys : keys_);
    return rig.client.waitForConnectionState(ConnState::LoggedInByCertificate);
}

bool TestGroupChatServerApi::goOffline(Rig& rig) {
    rig.client.log.clear();
    rig.client.run([&rig] { rig.client.connection->disconnectAndStopTrying(); });
    return rig.client.waitForConnectionState(ConnState::Disconnected);
}

QList<quint16> TestGroupChatServerApi::receivedOf(const QSet<quint16>& ids) const {
    QList<quint16> result;
    for (const auto& command : standin_->server.receivedCommands()) {
        // Repeats are kept, so the result shows both the order and the number of sends. Commands
        // marked as carried belong to a login and are left out.
        if (!command.carried && ids.contains(command.command)) result << command.command;
    }
    return result;
}

void TestGroupChatServerApi::resultsAreTranslated_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<bool>("online");
    // The command answered with code (0: answered as the stand-in sees fit), or withheld.
    QTest::addColumn<quint16>("command");
    QTest::addColumn<quint64>("code");
    QTest::addColumn<bool>("withheld");
    // The connection's result signal that must have come first.
    QTest::addColumn<QByteArray>("answer");
    // The signal expected (empty: none but perhaps callbackGroupsScheduled), and its value.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<int>("valueIndex");
    QTest::addColumn<qint64>("value");
    QTest::addColumn<bool>("scheduled");
    // An identifier the signal must carry (index -1: none checked).
    QTest::addColumn<int>("idIndex");
    QTest::addColumn<qint64>("id");

    // Copied into locals so that the requests can capture them by value: they run later, in
    // resultsAreTranslated, when this function has returned.
    const qint64 g = group_;
    const QString link = QString::fromUtf8(groupUrl_);
    // Builds one row. In "name: no rights", command 0x0B10 is answered with kNoRights, the
    // connection emits callbackUpdateGroupChatNameResult, and the API must emit its own signal
    // with 2 as argument 1. The defaults describe the common case: an answer that arrives, no
    // scheduling signal and no identifier checked.
    const auto row = [](const char* name, Request r, bool online, quint16 command, quint64 code,
                        const char* answer, const char* signal, int valueIndex, qint64 value,
                        bool withheld = false, bool scheduled = false, int idIndex = -1,
                        qint64 id = 0) {
        QTest::newRow(name) << r << online << command << code << withheld << QByteArray(answer)
                            << QByteArray(signal) << valueIndex << value << scheduled << idIndex
                            << id;
    };

    // Every request in this table uses its own number, 77 to 98, as chat id or opaque, so a signal
    // that carries another request's number cannot pass the identifier check.
    const Request single = [](GroupChatServerAPI& a) {
        a.requestCreateOrJoinNewSingleChat(77, hashOf(kOther), 0);
    };
    const char* singleAnswer = "callbackNewSingleChatResult";
    row("single: ok", single, true, 0, 0, singleAnswer, singleAnswer, 2, 0, false, false, 0, 77);
    row("single: server", single, true, 0x0B2E, kNoRights, singleAnswer, singleAnswer, 2, 1);
    row("single: not online", single, false, 0, 0, singleAnswer, singleAnswer, 2, 2);
    // For a single chat, a timeout gives the same value as being offline. Creating a group
    // differs: its timeout counts as a server failure, 1 instead of 2.
    row("single: timed out", single, true, 0x0B2E, 0, singleAnswer, singleAnswer, 2, 2, true);

    const Request create = [](GroupChatServerAPI& a) {
        a.requestCreateGroupChatV4(78, "Fresh", {}, {}, {{hashOf(kOther), "Hank"}}, 0, "me");
    };
    const char* createAnswer = "callbackNewGroupChatV4Result";
    // The connection's signal and the API's signal have different names here, as for several
    // requests below, which is why a row names both.
    const char* created = "callbackCreateGroupChatV3Result";
    row("create: ok", create, true, 0, 0, createAnswer, created, 2, 0, false, false, 0, 78);
    row("create: server", create, true, 0x0B1A, kServerOther, createAnswer, created, 2, 1);
    row("create: not online", create, false, 0, 0, createAnswer, created, 2, 2);
    row("create: timed out is no network failure", create, true, 0x0B1A, 0, createAnswer,
        created, 2, 1, true);

    const Request info = [g](GroupChatServerAPI& a) {
        a.requestGetGroupChatInfoV4(g, qint64(a.getUniqueOpaque()));
    };
    const char* infoAnswer = "callbackGetGroupChatV4Result";
    const char* infoResult = "callbackGetGroupChatInfoV4Result";
    // Any answer to an info fetch, refusals included, also emits callbackGroupsScheduled, which
    // makes room for the next pending group. The identifier checked is the group id in argument 2.
    row("info: ok", info, true, 0, 0, infoAnswer, infoResult, 0, 0, false, true, 2, g);
    row("info: not found", info, true, kGetGroupChatV4, kNotFound, infoAnswer, infoResult, 0, 1,
        false, true);
    row("info: denied", info, true, kGetGroupChatV4, kAccessDenied, infoAnswer, infoResult, 0, 2,
        false, true);
    row("info: server", info, true, kGetGroupChatV4, kServerOther, infoAnswer, infoResult, 0, 3,
        false, true);
    // Neither of the next two rows gives a result. Offline, nothing is scheduled either, since the
    // next fetch would fail the same way; after a timeout the scheduling signal still comes, so
    // one lost answer does not hold up the queue.
    row("info: not online", info, false, 0, 0, infoAnswer, "", 0, 0);
    row("info: timed out", info, true, kGetGroupChatV4, 0, infoAnswer, "", 0, 0, true, true);

    const Request check = [g](GroupChatServerAPI& a) {
        a.requestCheckAndGetChatInfoIfChanged(91, g, 0, 0, 0);
    };
    const char* checkAnswer = "callbackCheckAndGetChatInfoIfChangedResult";
    row("check: ok", check, true, 0, 0, checkAnswer, checkAnswer, 0, 0, false, false, 1, 91);
    row("check: not found", check, true, 0x0B33, kNotFound, checkAnswer, checkAnswer, 0, 1);
    // A check or an avatar request made offline ends without any signal of the API, unlike most
    // requests here, which report being offline as a value.
    row("check: not online", check, false, 0, 0, checkAnswer, "", 0, 0);

    const Request avatar = [g](GroupChatServerAPI& a) { a.requestGetGroupChatBigAvatarV2(g, 92); };
    const char* avatarAnswer = "callbackGetGroupAvatarV2Result";
    const char* avatarResult = "callbackGetGroupBigAvatarV2Result";
    row("avatar: ok", avatar, true, 0, 0, avatarAnswer, avatarResult, 0, 0, false, false, 1, 92);
    row("avatar: denied", avatar, true, 0x0B0D, kAccessDenied, avatarAnswer, avatarResult, 0, 2);
    row("avatar: not online", avatar, false, 0, 0, avatarAnswer, "", 0, 0);

    const Request linked = [link](GroupChatServerAPI& a) {
        a.requestGetLinkedChatInfoByUrl(link, 93);
    };
    const char* linkedAnswer = "callbackGetLinkedChatInfoByUrlResult";
    // The identifier is the group's id and not the opaque 93, so the row shows that the link led
    // to the shared group.
    row("linked: ok", linked, true, 0, 0, linkedAnswer, linkedAnswer, 0, 0, false, false, 1, g);
    row("linked: denied", linked, true, 0x0B2D, kAccessDenied, linkedAnswer, linkedAnswer, 0, 1);
    row("linked: url 1", linked, true, 0x0B2D, url(1), linkedAnswer, linkedAnswer, 0, 2);
    row("linked: unavailable", linked, true, 0x0B2D, kUnavailable, linkedAnswer, linkedAnswer, 0,
        3);
    // Being offline and the server's kUnavailable are both reported as 3, and the next two rows
    // likewise share the value 4. A caller cannot tell the members of such a pair apart.
    row("linked: not online", linked, false, 0, 0, linkedAnswer, linkedAnswer, 0, 3);
    row("linked: no chat", linked, true, 0x0B2D, kNoChatForUrl, linkedAnswer, linkedAnswer, 0, 4);
    row("linked: url 5", linked, true, 0x0B2D, url(5), linkedAnswer, linkedAnswer, 0, 4);
    row("linked: server", linked, true, 0x0B2D, kServerOther, linkedAnswer, linkedAnswer, 0, 5);

    const Request comments = [link](GroupChatServerAPI& a) {
        a.requestGetChatCommentsInfoByUrl(link, 94);
    };
    const char* commentsAnswer = "callbackGetChatCommentsInfoResult";
    const char* commentsResult = "callbackGetChatCommentsInfoByUrlResult";
    row("comments: ok", comments, true, 0, 0, commentsAnswer, commentsResult, 0, 0, false, false,
        1, 94);
    row("comments: none", comments, true, 0x0B2F, kNoComments, commentsAnswer, commentsResult, 0,
        2);
    row("comments: no chat", comments, true, 0x0B2F, kNoChatForUrl, commentsAnswer,
        commentsResult, 0, 4);
    row("comments: not online", comments, false, 0, 0, commentsAnswer, commentsResult, 0, 3);
    // The same code has its own value, 2, in the linked chat request above; here it falls into the
    // general failure.
    row("comments: url 1 is other", comments, true, 0x0B2F, url(1), commentsAnswer,
        commentsResult, 0, 5);

    const Request name = [g](GroupChatServerAPI& a) { a.requestUpdateChatName(g, 79, "Renamed"); };
    const char* nameAnswer = "callbackUpdateGroupChatNameResult";
    // This row really renames the shared group. No later row depends on its name.
    row("name: ok", name, true, 0, 0, nameAnswer, nameAnswer, 1, 0, false, false, 0, 79);
    row("name: no rights", name, true, 0x0B10, kNoRights, nameAnswer, nameAnswer, 1, 2);
    row("name: server", name, true, 0x0B10, kServerOther, nameAnswer, nameAnswer, 1, 3);
    row("name: not online", name, false, 0, 0, nameAnswer, nameAnswer, 1, 4);
    row("name: timed out", name, true, 0x0B10, 0, nameAnswer, nameAnswer, 1, 3, true);

    const Request setAvatar = [g](GroupChatServerAPI& a) {
        a.requestUpdateChatAvatarV2(g, 80, "big", "small");
    };
    const char* setAvatarAnswer = "callbackUpdateGroupChatAvatarV2Result";
    row("set avatar: ok", setAvatar, true, 0, 0, setAvatarAnswer, setAvatarAnswer, 1, 0);
    row("set avatar: no rights", setAvatar, true, 0x0B0B, kNoRights, setAvatarAnswer,
        setAvatarAnswer, 1, 2);

    const Request add = [g](GroupChatServerAPI& a) {
        a.requestAddMemberToChatV2(g, 81, hashOf(kOther), "Hank");
    };
    row("add: ok", add, true, 0, 0, "callbackAddNewGroupChatUserResult",
        "callbackAddNewGroupChatUserResult", 1, 0, false, false, 0, 81);
    // Removing a member, closing, leaving and deleting are tried on the shared group only with
    // refusals or offline. A success would take away the member or the group that later rows need.
    const Request remove = [g](GroupChatServerAPI& a) {
        a.requestRemoveMemberFromChat(g, 82, hashOf(kOther));
    };
    row("remove: no rights", remove, true, 0x0B03, kNoRights,
        "callbackExcludeGroupChatUserResult", "callbackDeleteGroupChatUserResult", 1, 2, false,
        false, 0, 82);

    const Request admin = [g](GroupChatServerAPI& a) {
        a.requestSetGroupChatAdmin(g, 83, hashOf(kOther), false);
    };
    const char* adminAnswer = "callbackSetGroupChatAdminResult";
    row("admin: ok", admin, true, 0, 0, adminAnswer, adminAnswer, 1, 0, false, false, 0, 83);
    row("admin: no rights", admin, true, 0x0B18, kNoRights, adminAnswer, adminAnswer, 1, 3);
    row("admin: not online", admin, false, 0, 0, adminAnswer, adminAnswer, 1, 6);
    row("admin: server", admin, true, 0x0B18, kServerOther, adminAnswer, adminAnswer, 1, 5);

    const Request members = [g](GroupChatServerAPI& a) {
        a.requestAddMembersToChat(g, 84, {{hashOf(kOther), "Hank"}});
    };
    // Adding and removing several members use one command, 0x0B05, and one result signal; only the
    // chat id, 84 or 85, tells which request was answered.
    const Request drop = [g](GroupChatServerAPI& a) {
        a.requestRemoveMembersFromChat(g, 85, {hashOf(kOther)});
    };
    const char* membersAnswer = "callbackUpdateGroupChatMembersResult";
    row("members: ok", members, true, 0, 0, membersAnswer, membersAnswer, 1, 0, false, false, 0,
        84);
    row("members: no rights", drop, true, 0x0B05, kNoRights, membersAnswer, membersAnswer, 1, 3,
        false, false, 0, 85);
    row("members: not online", members, false, 0, 0, membersAnswer, membersAnswer, 1, 5);
    row("members: server", members, true, 0x0B05, kServerOther, membersAnswer, membersAnswer, 1,
        4);

    const Request close = [g](GroupChatServerAPI& a) { a.requestCloseGroupChat(g, 86); };
    const char* closeAnswer = "callbackCloseGroupChatResult";
    row("close: no rights", close, true, 0x0B04, kNoRights, closeAnswer, closeAnswer, 1, 2, false,
        false, 0, 86);
    row("close: not online", close, false, 0, 0, closeAnswer, closeAnswer, 1, 4);
    row("close: server", close, true, 0x0B04, kServerOther, closeAnswer, closeAnswer, 1, 3);

    const Request leave = [g](GroupChatServerAPI& a) { a.requestLeaveGroupChat(g, 87); };
    const char* leaveAnswer = "callbackUnsubscribeGroupChatResult";
    const char* left = "callbackLeaveGroupChatResult";
    row("leave: last admin", leave, true, 0x0B07, kLastAdmin, leaveAnswer, left, 1, 2, false,
        false, 0, 87);
    row("leave: not online", leave, false, 0, 0, leaveAnswer, left, 1, 4);
    // kNoRights has no value of its own for leaving and ends as the general server failure, 3.
    // Only kLastAdmin is told apart.
    row("leave: server", leave, true, 0x0B07, kNoRights, leaveAnswer, left, 1, 3);

    const Request joinUrl = [g](GroupChatServerAPI& a) { a.requestJoinUrl(95, g); };
    const char* joinUrlAnswer = "callbackGetShortUrlToChatResult";
    const char* joinUrlResult = "callbackJoinUrlResult";
    // The signal names the group, not the opaque 95 given with the request.
    row("join url: ok", joinUrl, true, 0, 0, joinUrlAnswer, joinUrlResult, 1, 0, false, false, 0,
        g);
    row("join url: url 1", joinUrl, true, 0x0B2C, url(1), joinUrlAnswer, joinUrlResult, 1, 1,
        false, false, 0, g);
    row("join url: url 4", joinUrl, true, 0x0B2C, url(4), joinUrlAnswer, joinUrlResult, 1, 2);
    row("join url: url 5", joinUrl, true, 0x0B2C, url(5), joinUrlAnswer, joinUrlResult, 1, 3);
    row("join url: not online", joinUrl, false, 0, 0, joinUrlAnswer, joinUrlResult, 1, 4);
    row("join url: server", joinUrl, true, 0x0B2C, kServerOther, joinUrlAnswer, joinUrlResult, 1,
        5, false, false, 0, g);

    const Request join = [g](GroupChatServerAPI& a) { a.requestJoinToChat(96, g, 1, "", false); };
    const char* joinAnswer = "callbackJoinToChatResult";
    row("join: url 1", join, true, 0x0B2A, url(1), joinAnswer, joinAnswer, 1, 1, false, false, 0,
        96);
    row("join: not online", join, false, 0, 0, joinAnswer, joinAnswer, 1, 2);
    row("join: server", join, true, 0x0B2A, kServerOther, joinAnswer, joinAnswer, 1, 3);

    const Request byUrl = [](GroupChatServerAPI& a) {
        a.requestCreateOrJoinNewGroupChat(97, "https://news.test/a", "", 0, false);
    };
    const char* byUrlAnswer = "callbackCreateOrJoinNewGroupChatResult";
    row("by url: ok", byUrl, true, 0, 0, byUrlAnswer, byUrlAnswer, 1, 0, false, false, 0, 97);
    row("by url: denied", byUrl, true, 0x0B32, kAccessDenied, byUrlAnswer, byUrlAnswer, 1, 1);
    row("by url: url 1", byUrl, true, 0x0B32, url(1), byUrlAnswer, byUrlAnswer, 1, 2);
    row("by url: unavailable", byUrl, true, 0x0B32, kUnavailable, byUrlAnswer, byUrlAnswer, 1, 3);
    row("by url: not online", byUrl, false, 0, 0, byUrlAnswer, byUrlAnswer, 1, 3);
    row("by url: url 5", byUrl, true, 0x0B32, url(5), byUrlAnswer, byUrlAnswer, 1, 4);
    // kNoChatForUrl serves as the unlisted code here: this request has no value for it and gives
    // 5, while the linked chat request reports it as 4.
    row("by url: server", byUrl, true, 0x0B32, kNoChatForUrl, byUrlAnswer, byUrlAnswer, 1, 5);

    const Request which = [](GroupChatServerAPI& a) { a.requestWhichUrl(98, "https://x.test"); };
    const char* whichAnswer = "callbackWhichUrlResult";
    row("which: ok", which, true, 0, 0, whichAnswer, whichAnswer, 1, 0, false, false, 0, 98);
    row("which: url 3", which, true, 0x0B53, url(3), whichAnswer, whichAnswer, 1, 3);
    row("which: not online", which, false, 0, 0, whichAnswer, whichAnswer, 1, 6);
    row("which: server", which, true, 0x0B53, kServerOther, whichAnswer, whichAnswer, 1, 7);

    const Request screenshot = [g](GroupChatServerAPI& a) {
        // The order is chat id, group id, hash, and the signal carries the first of them back.
        a.sendChatScreenshotTaken({88, g, hashOf(kLogin)});
    };
    const char* shotAnswer = "callbackScreenshotTakenResult";
    const char* shotResult = "callbackChatScreenshotTakenResult";
    row("screenshot: ok", screenshot, true, 0, 0, shotAnswer, shotResult, 1, 0, false, false, 0,
        88);
    row("screenshot: server", screenshot, true, 0x0C0C, kServerOther, shotAnswer, shotResult, 1,
        1);
    row("screenshot: not online", screenshot, false, 0, 0, shotAnswer, shotResult, 1, 2);

    const Request remove1 = [g](GroupChatServerAPI& a) { a.requestDeleteChat(g, 89); };
    // Offline, this request leaves its row in the storage of the rig that never connects, so
    // nothing replays it against the shared group.
    const Request removeAll = [g](GroupChatServerAPI& a) { a.requestDeleteChatForAll(g, 90); };
    row("delete: server", remove1, true, kDeleteChat, kServerOther,
        "callbackDeleteGroupChatResult", "callbackDeleteChatResult", 1, 2, false, false, 0, 89);
    row("delete for all: not online", removeAll, false, 0, 0, "callbackDeleteChatForAllResult",
        "callbackDeleteChatForAllResult", 1, 2, false, false, 0, 90);

    // Mute and invite acceptance report nothing to the caller, whether the server agrees or not.
    // Their outcome shows only in the stored row, which muteRowLivesUntilTheServerAnswers follows
    // for the mute.
    const Request mute = [g](GroupChatServerAPI& a) { a.requestSetGroupChatMute(g, 0, true); };
    row("mute: no signal", mute, true, kSetMute, kServerOther, "callbackSetGroupChatMuteResult",
        "", 0, 0);
    const Request accept = [g](GroupChatServerAPI& a) { a.requestAcceptGroupChatInvite(g, 0); };
    row("accept: no signal", accept, true, 0, 0, "callbackAcceptGroupChatInviteResult", "", 0, 0);

    const Request list = [](GroupChatServerAPI& a) { a.requestGetGroupChatsList(); };
    const char* listAnswer = "callbackGetUserGroupChatsResult";
    // The group list is the exception to the translation: the server's code is passed on
    // unchanged. It is below 2^63, so it survives the cast to qint64.
    row("list: raw code", list, true, 0x0B16, kServerOther, listAnswer, listAnswer, 1,
        qint64(kServerOther));
    row("list: ok", list, true, 0, 0, listAnswer, listAnswer, 1, 0);
}

void TestGroupChatServerApi::resultsAreTranslated() {
    QFETCH(Request, request);
    QFETCH(bool, online);
    QFETCH(quint16, command);
    QFETCH(quint64, code);
    QFETCH(bool, withheld);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, signal);
    QFETCH(int, valueIndex);
    QFETCH(qint64, value);
    QFETCH(bool, scheduled);
    QFETCH(int, idIndex);
    QFETCH(qint64, id);

    Rig& rig = online ? *online_ : *offline_;
    if (code != 0) standin_->server.setRequestResult(command, code);
    if (withheld) {
        FramePlan plan;
        // Zero repeats means the answer frame is not sent at all, and one use limits the plan to
        // this request. For "single: timed out", command 0x0B2E gives the frame 0x8B2E.
        plan.repeat = 0;
        plan.uses = 1;
        standin_->server.setFramePlan(quint16(command | 0x8000), plan);
    }

    GroupChatServerAPI* api = rig.api.get();
    // Every signal of the interface but the scheduling one.
    std::vector<std::unique_ptr<ThreadSpy>> spies;
    ThreadSpy* expected = nullptr;
    const QMetaObject& meta = Api::staticMetaObject;
    // Starting at methodOffset skips the inherited signals. Watching all the others catches a
    // second, unexpected signal as well as a missing one.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        // The scheduling signal may accompany a result, so it has a spy of its own and stays out
        // of the total.
        if (method.methodType() != QMetaMethod::Signal || method.name() == "callbackGroupsScheduled")
            continue;
        const QByteArray signature = "2" + method.methodSignature();
        spies.push_back(std::make_unique<ThreadSpy>(api, signature.constData()));
        QVERIFY2(spies.back()->isValid(), method.methodSignature().constData());
        if (method.name() == signal) expected = spies.back().get();
    }
    // A misspelled signal name in a row fails here instead of leaving a null pointer for the
    // checks below.
    QVERIFY(signal.isEmpty() || expected);
    ThreadSpy groupsScheduled(api, &Api::callbackGroupsScheduled);
    const QByteArray answerSignal = signalOf(rig.client.connection.get(), answer);
    QVERIFY(!answerSignal.isEmpty());
    ThreadSpy answered(rig.client.connection.get(), answerSignal.constData());

    request(*api);
    // Offline requests are answered by the connection too, so this wait ends for every row.
    // Withheld answers need up to 1500 ms, hence the longer limit.
    QTRY_VERIFY_WITH_TIMEOUT(answered.count() > 0, kCommandTimeoutMs + 5000);
    // The answer is queued to the API before it reached the spy: let it through.
    QTest::qWait(50);

    int emitted = 0;
    for (const auto& spy : spies) emitted += spy->count();
    if (signal.isEmpty()) {
        QCOMPARE(emitted, 0);
    } else {
        QCOMPARE(expected->count(), 1);
        // Together with the check above, a total of 1 proves that no other signal of the interface
        // fired.
        QCOMPARE(emitted, 1);
        const QList<QVariant> args = expected->first();
        QCOMPARE(number(args.at(valueIndex)), value);
        if (idIndex >= 0) QCOMPARE(number(args.at(idIndex)), id);
    }
    // Only whether it fired is compared, since the queue may signal more than once.
    QCOMPARE(groupsScheduled.count() > 0, scheduled);
}

// A group's info fetch goes out under its server id; requests about a local chat of the same
// number, made while the fetch waits, still reach the server and report their chat.
void TestGroupChatServerApi::chatRequestsBesideAWaitingGroupInfo() {
    Rig& rig = *online_;
    GroupChatServerAPI* api = rig.api.get();
    const qint64 g = group_;
    // Deliberately equal to the server's group id. If waiting requests were matched by number
    // alone, the fetch for group g would be mistaken for a request about local chat g.
    const qint64 chatId = g;
    // Refusals, so that the shared group stays as it is.
    const QList<QPair<quint16, quint64>> refusals = {
        {0x0B10, kNoRights}, {0x0B0B, kNoRights}, {0x0B1C, kNoRights}, {0x0B03, kNoRights},
        {0x0B18, kNoRights}, {0x0B04, kNoRights}, {0x0B07, kLastAdmin}};
    for (const auto& refusal : refusals)
        standin_->server.setRequestResult(refusal.first, refusal.second);
    FramePlan withheld;
    withheld.repeat = 0;
    withheld.uses = 1;
    // Without an answer the fetch stays waiting while the seven other requests go out, which is
    // the state under test.
    standin_->server.setFramePlan(kGetGroupChatV4 | 0x8000, withheld);
    ThreadSpy infoAnswered(rig.client.connection.get(),
                           &FrontendConnectionInterface::callbackGetGroupChatV4Result);

    // Signal, and the value of the refusal above.
    const QList<QPair<QByteArray, qint64>> expected = {
        {"callbackUpdateGroupChatNameResult", 2}, {"callbackUpdateGroupChatAvatarV2Result", 2},
        {"callbackAddNewGroupChatUserResult", 2}, {"callbackDeleteGroupChatUserResult", 2},
        {"callbackSetGroupChatAdminResult", 3},   {"callbackCloseGroupChatResult", 2},
        {"callbackLeaveGroupChatResult", 2}};
    std::vector<std::unique_ptr<ThreadSpy>> spies;
    for (const auto& e : expected) {
        const QByteArray signal = signalOf(api, e.first);
        spies.push_back(std::make_unique<ThreadSpy>(api, signal.constData()));
        QVERIFY2(spies.back()->isValid(), e.first.constData());
    }

    // The fetch must go first, so that the requests after it meet a waiting entry with their
    // number.
    api->requestGetGroupChatInfoV4(g, chatId);
    api->requestUpdateChatName(g, chatId, "Renamed");
    api->requestUpdateChatAvatarV2(g, chatId, "big", "small");
    api->requestAddMemberToChatV2(g, chatId, hashOf(kOther), "Hank");
    api->requestRemoveMemberFromChat(g, chatId, hashOf(kOther));
    api->requestSetGroupChatAdmin(g, chatId, hashOf(kOther), false);
    api->requestCloseGroupChat(g, chatId);
    api->requestLeaveGroupChat(g, chatId);

    for (size_t i = 0; i < spies.size(); ++i) {
        const QByteArray name = expected.at(int(i)).first;
        QTRY_VERIFY2(spies[i]->count() > 0, name.constData());
        QCOMPARE(spies[i]->count(), 1);
        QCOMPARE(number(spies[i]->first().at(0)), chatId);
        QCOMPARE(number(spies[i]->first().at(1)), expected.at(int(i)).second);
    }
    for (const auto& refusal : refusals) {
        // One command of each kind at the server shows that no request was swallowed as a
        // duplicate and none was sent twice.
        QVERIFY2(standin_->received(refusal.first).size() == 1,
                 QByteArray::number(refusal.first, 16).constData());
    }
    // The fetch ends by its timeout before the next test.
    QTRY_VERIFY_WITH_TIMEOUT(infoAnswered.count() > 0, kCommandTimeoutMs + 5000);
    QTest::qWait(50);
}

// What the requests hand to the server, read back from the stand-in's log.
void TestGroupChatServerApi::requestsCarryTheirArguments() {
    Rig& rig = *online_;
    ThreadSpy which(rig.api.get(), &Api::callbackWhichUrlResult);
    rig.api->requestWhichUrl(99, "https://nuvaro.test/w");
    QVERIFY(which.wait(5000));
    const auto requests = standin_->received(0x0B53);
    QCOMPARE(requests.size(), 1);
    QDataStream in(requests.first().payload);
    quint64 opaque = 0;
    QByteArray sentUrl, normalized;
    in >> opaque >> sentUrl >> normalized;
    QCOMPARE(opaque, quint64(99));
    QCOMPARE(sentUrl, QByteArray("https://nuvaro.test/w"));
    // QDataStream keeps a null array distinct from an empty one, so this checks that no normalized
    // address was given at all, not that an empty one was sent.
    QVERIFY(normalized.isNull());
    const auto info = which.first().at(2).value<CoreApi::IVUrlInfo>();
    QVERIFY(info.originalUrl.isEmpty());
    QCOMPARE(info.url, QStringLiteral("https://nuvaro.test/w"));

    // Activity goes out unanswered, and activity of others comes back as a notice.
    rig.api->sendGroupChatActivityStatus(group_, {hashOf(kOther)}, CoreApi::ChatActivity(3));
    QTRY_COMPARE(standin_->received(0x0B08).size(), 1);
    QDataStream activity(standin_->received(0x0B08).first().payload);
    quint16 status = 0;
    qint64 groupId = 0;
    activity >> status >> groupId;
    QCOMPARE(status, quint16(3));
    QCOMPARE(groupId, group_);

    ThreadSpy notice(rig.api.get(), &Api::callbackGroupChatActivityStatusNotify);
    QByteArray push;
    {
        QDataStream out(&push, QIODevice::WriteOnly);
        // The notice has the sender first, then the group and the status. The API's signal puts
        // the group first, as the checks below expect.
        out << hashOf(kOther) << group_ << quint16(5);
    }
    for (const SessionInfo& s : standin_->server.sessions()) {
        if (s.state == SessionInfo::State::LoggedInByCertificate)
            standin_->server.pushFrame(s.id, 0x0B09, push);
    }
    QVERIFY(notice.wait(5000));
    QCOMPARE(notice.first().at(0).toLongLong(), group_);
    QCOMPARE(notice.first().at(1).toByteArray(), hashOf(kOther));
    QCOMPARE(quint16(notice.first().at(2).value<CoreApi::ChatActivity>()), quint16(5));
}

void TestGroupChatServerApi::storedRowsHoldTheirForms() {
    Rig rig;
    QVERIFY(rig.ready);
    ThreadSpy deleted(rig.api.get(), &Api::callbackDeleteChatResult);
    rig.api->requestAcceptGroupChatInvite(56, 9);
    rig.api->requestSetGroupChatMute(56, 9, false);
    rig.api->requestDeleteChat(56, 7);
    rig.api->sendChatScreenshotTaken({7, 56, "hash"});

    QCOMPARE(rig.rows(Tag::AcceptGroupChatInvitation).size(), 1);
    // The rows are read before the event loop has run, so the requests must store them at once. An
    // invite is kept as decimal text of the group id, and the chat id 9 is not stored.
    QCOMPARE(rig.rows(Tag::AcceptGroupChatInvitation).first().request, QByteArray("56"));
    // Eight bytes with the group id, high byte first (0x38 is 56), then one byte for the mute
    // flag, 00 for off.
    QCOMPARE(rig.rows(Tag::MuteGroupChat).first().request,
             QByteArray::fromHex("000000000000003800"));
    // The group id and then the chat id, eight bytes each. The chat id has to be in the row for a
    // delete to report its chat after a restart.
    QCOMPARE(rig.rows(Tag::DeleteChat).first().request,
             QByteArray::fromHex("00000000000000380000000000000007"));
    // The chat id comes before the group id here, the reverse of the delete row. The hash follows
    // as a four-byte length, 4, and its bytes.
    QCOMPARE(rig.rows(Tag::ReportScreenshot).first().request,
             QByteArray::fromHex("0000000000000007000000000000003800000004") + "hash");

    // Answered "not online" by the connection: every row stays, and the delete names its chat.
    QVERIFY(deleted.wait(5000));
    QCOMPARE(deleted.first().at(0).toLongLong(), qint64(7));
    QTest::qWait(50);
    QCOMPARE(rig.rows(Tag::AcceptGroupChatInvitation).size(), 1);
    QCOMPARE(rig.rows(Tag::MuteGroupChat).size(), 1);
    QCOMPARE(rig.rows(Tag::DeleteChat).size(), 1);
    QCOMPARE(rig.rows(Tag::ReportScreenshot).size(), 1);

    // Damaged rows read as nothing rather than as stray ids.
    QCOMPARE(groupchatrows::readGroupIdRow("5x6"), qint64(0));
    qint64 groupId = -1, chatId = -1;
    // Half a row, only the group id 56. The read fails and sets both outputs to 0, even though the
    // first half could be read; they start at -1 to show that they were written.
    QVERIFY(!groupchatrows::readDeleteRow(QByteArray::fromHex("0000000000000038"), groupId,
                                          chatId));
    QCOMPARE(groupId, qint64(0));
    QCOMPARE(chatId, qint64(0));
}

void TestGroupChatServerApi::schedulingKeepsOneRowPerGroupAndDropsKnownGroups() {
    auto& chats = standin_->server.chats();
    const qint64 g1 = chats.createGroupChat(hashOf(kLogin), "One", {});
    const qint64 g2 = chats.createGroupChat(hashOf(kLogin), "Two", {});
    const qint64 held = chats.createGroupChat(hashOf(kLogin), "Held", {});
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    // The list request sent at coming online has to arrive before the log is cleared, or it could
    // land among the commands counted below.
    QTRY_COMPARE(receivedOf({0x0B16}).size(), 1);
    // Set before scheduling, because the first scheduling signal already hands this list to the
    // API.
    rig.fake->known = {held};
    standin_->server.clearLog();

    ThreadSpy infos(rig.api.get(), &Api::callbackGetGroupChatInfoV4Result);
    rig.api->scheduleGroupChatInfoRequests({g1, g2, g1, held});
    // The later row of g1 went at once; the held group's row goes unsent.
    QList<CachedRequest> rows;
    for (const CachedRequest& row : rig.rows(Tag::GetGroupChatInfo)) {
        // The held group's row is ignored, so the check does not depend on whether it has been
        // dropped by now.
        if (row.request != QByteArray::number(held)) rows << row;
    }
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows.at(0).request, QByteArray::number(g1));
    QCOMPARE(rows.at(1).request, QByteArray::number(g2));

    // One at a time, each answer letting the next one go; every row is done with.
    QTRY_COMPARE(infos.count(), 2);
    QTRY_VERIFY(rig.rows(Tag::GetGroupChatInfo).isEmpty());
    QSet<qint64> asked;
    for (const auto& command : standin_->received(kGetGroupChatV4)) {
        QDataStream in(command.payload);
        quint64 opaque = 0;
        qint64 groupId = 0;
        in >> opaque >> groupId;
        asked << groupId;
        // A fetch goes out with its row's id as opaque. The answer brings that id back, and the
        // fake uses it to drop the right row.
        if (groupId == g1) QCOMPARE(qint64(opaque), rows.at(0).id);
    }
    QCOMPARE(asked, (QSet<qint64>{g1, g2}));
    // The set above would hide a repeated fetch, so the number of commands is checked as well.
    QCOMPARE(standin_->received(kGetGroupChatV4).size(), 2);

    // Scheduling ended the group list at coming online.
    QVERIFY(goOffline(rig));
    standin_->server.clearLog();
    QVERIFY(goOnline(rig));
    // A missing command can only be shown by waiting for a while; nothing signals that none will
    // come.
    QTest::qWait(200);
    QVERIFY(receivedOf({0x0B16}).isEmpty());
}

void TestGroupChatServerApi::timedOutGroupInfoLetsTheNextGo() {
    auto& chats = standin_->server.chats();
    const qint64 g1 = chats.createGroupChat(hashOf(kLogin), "Slow", {});
    const qint64 g2 = chats.createGroupChat(hashOf(kLogin), "Quick", {});
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    standin_->server.clearLog();
    FramePlan plan;
    plan.repeat = 0;
    // Only the first answer is lost. The groups go one at a time in row order, so that is the
    // answer for g1, and g2 is answered normally.
    plan.uses = 1;
    standin_->server.setFramePlan(kGetGroupChatV4 | 0x8000, plan);

    ThreadSpy infos(rig.api.get(), &Api::callbackGetGroupChatInfoV4Result);
    rig.api->scheduleGroupChatInfoRequests({g1, g2});
    // A timed-out fetch emits no result, so the first signal seen is the one for g2. It comes only
    // after the full timeout of g1, which the limit allows for.
    QVERIFY(infos.wait(kCommandTimeoutMs + 5000));
    QCOMPARE(standin_->received(kGetGroupChatV4).size(), 2);
    // The unanswered one keeps its row and goes out again with the next session.
    QTRY_COMPARE(rig.rows(Tag::GetGroupChatInfo).size(), 1);
    QVERIFY(goOffline(rig));
    QVERIFY(goOnline(rig));
    // The second result is g1, sent again from its row by the new session. Both groups are then
    // known to the fake.
    QTRY_COMPARE(infos.count(), 2);
    QTRY_VERIFY(rig.rows(Tag::GetGroupChatInfo).isEmpty());
    QCOMPARE(rig.fake->known.size(), 2);
}

void TestGroupChatServerApi::onlineReplaysInOrder() {
    const qint64 g = standin_->server.chats().createGroupChat(hashOf(kLogin), "Order",
                                                              {{hashOf(kOther), "Hank"}});
    Rig rig;
    QVERIFY(rig.ready);
    // Made offline, in the reverse of the replay order.
    rig.api->requestDeleteChatForAll(g, 4);
    rig.api->requestDeleteChat(g, 4);
    // Written straight to the storage, since scheduling through the API would also end the group
    // list request at coming online, and its command 0x0B16 is expected below.
    rig.storage->addNewRequest(Tag::GetGroupChatInfo, QByteArray::number(g));
    rig.api->sendChatScreenshotTaken({4, g, hashOf(kLogin)});
    rig.api->requestSetGroupChatMute(g, 0, true);
    rig.api->requestAcceptGroupChatInvite(g, 0);
    QTRY_COMPARE(rig.rows(Tag::DeleteChatForAll).size(), 1);
    // Lets the connection's "not online" answers be handled before the login, so they do not mix
    // with the replay.
    QTest::qWait(100);

    QVERIFY(goOnline(rig));
    const QSet<quint16> replayed{0x0B15, 0x0B17, 0x0C0C, 0x0B1B, 0x0B16, 0x0C0A, 0x0861};
    QTRY_COMPARE(receivedOf(replayed).size(), 7);
    // Invite, mute, screenshot, group info, group list, delete, delete for all. The list was not
    // requested above: the API asks for it by itself on coming online. The deletes follow
    // everything else that names the chat.
    QCOMPARE(receivedOf(replayed),
             (QList<quint16>{0x0B15, 0x0B17, 0x0C0C, 0x0B1B, 0x0B16, 0x0C0A, 0x0861}));
}

void TestGroupChatServerApi::muteRowLivesUntilTheServerAnswers() {
    Rig rig;
    QVERIFY(rig.ready);
    ThreadSpy answered(rig.client.connection.get(),
                        &FrontendConnectionInterface::callbackSetGroupChatMuteResult);
    rig.api->requestSetGroupChatMute(group_, 0, true);
    QTRY_COMPARE(answered.count(), 1);
    QTest::qWait(50);
    const QList<CachedRequest> rows = rig.rows(Tag::MuteGroupChat);
    // The connection's own "not online" answer is no answer from the server, so the row must
    // survive it.
    QCOMPARE(rows.size(), 1);

    standin_->server.setRequestResult(kSetMute, kServerOther);
    QVERIFY(goOnline(rig));
    QTRY_COMPARE(standin_->received(kSetMute).size(), 1);
    // The replay uses the row's id as opaque, which ties the server's answer to the row.
    QCOMPARE(qint64(standin_->received(kSetMute).first().opaque), rows.first().id);
    // The server refused, and the row is dropped all the same: any answer from the server ends a
    // mute, so a refusal is not repeated at each login.
    QTRY_VERIFY(rig.rows(Tag::MuteGroupChat).isEmpty());
}

void TestGroupChatServerApi::lateLoginNoticeSendsNoRowAgain_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<quint16>("command");
    QTest::addColumn<Watch>("watch");
    const qint64 g = group_;
    using Connection = FrontendConnectionInterface;
    // Each row needs its own signal to watch, because the test has to notice the answer without
    // letting the API handle it.
    QTest::newRow("mute") << Request([g](GroupChatServerAPI& a) {
        a.requestSetGroupChatMute(g, 0, true);
    }) << kSetMute << watchOf(&Connection::callbackSetGroupChatMuteResult);
    QTest::newRow("invite") << Request([g](GroupChatServerAPI& a) {
        a.requestAcceptGroupChatInvite(g, 0);
    }) << quint16(0x0B15) << watchOf(&Connection::callbackAcceptGroupChatInviteResult);
    QTest::newRow("screenshot") << Request([g](GroupChatServerAPI& a) {
        a.sendChatScreenshotTaken({5, g, hashOf(kLogin)});
    }) << quint16(0x0C0C) << watchOf(&Connection::callbackScreenshotTakenResult);
}

void TestGroupChatServerApi::lateLoginNoticeSendsNoRowAgain() {
    QFETCH(Request, request);
    QFETCH(quint16, command);
    QFETCH(Watch, watch);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(goOnline(rig));
    // The server's answer is read on the connection's thread; its result waits here, unhandled.
    QSemaphore answered;
    const QMetaObject::Connection watching =
        watch(rig.client.connection.get(), [&answered] { answered.release(); });
    request(*rig.api);
    // Blocks this thread without running its event loop, unlike a spy or QTRY wait. The result
    // stays queued for the API, so the row still exists and its request still counts as waiting
    // when the login notice arrives.
    QVERIFY(answered.tryAcquire(1, 10000));
    // The watcher holds a reference to the local semaphore, so it must be gone before the function
    // ends.
    QObject::disconnect(watching);
    // The login's notice reaches the API only now, as it can on a busy machine: the connection
    // posts it to each receiver in turn, and the request went out in between.
    QVERIFY(QMetaObject::invokeMethod(
        rig.api.get(), "onConnectionStateChanged", Qt::DirectConnection,
        Q_ARG(FrontendConnectionInterface::ConnectionState,
              FrontendConnectionInterface::LoggedInByCertificate)));
    // Anything the notice sent is on the stream before this.
    rig.api->requestJoinUrl(rig.api->getUniqueOpaque(), group_);
    // Commands arrive in the order they were sent. Once the short url request is in the log, a
    // second send caused by the notice would be there too, so the count below is final.
    QTRY_VERIFY(!standin_->received(kShortUrl).isEmpty());
    QCOMPARE(standin_->received(command).size(), 1);
}

void TestGroupChatServerApi::refusedRowsAreDroppedAfterOneFailure_data() {
    QTest::addColumn<Request>("request");
    QTest::addColumn<int>("tag");
    QTest::addColumn<quint16>("command");
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("rowsLeft");
    const qint64 g = group_;
    const Request remove = [g](GroupChatServerAPI& a) { a.requestDeleteChat(g, 3); };
    const Request removeAll = [g](GroupChatServerAPI& a) { a.requestDeleteChatForAll(g, 3); };
    const Request shot = [g](GroupChatServerAPI& a) { a.sendChatScreenshotTaken({3, g, "h"}); };
    // A refusal by the server ends the request and leaves no row. Offline, the server has not
    // decided anything, so the row stays for the next login and one is left.
    QTest::newRow("delete: server") << remove << int(Tag::DeleteChat) << quint16(0x0C0A) << true
                                    << 0;
    QTest::newRow("delete: not online")
        << remove << int(Tag::DeleteChat) << quint16(0x0C0A) << false << 1;
    QTest::newRow("delete for all: server")
        << removeAll << int(Tag::DeleteChatForAll) << quint16(0x0861) << true << 0;
    QTest::newRow("screenshot: server")
        << shot << int(Tag::ReportScreenshot) << quint16(0x0C0C) << true << 0;
    QTest::newRow("screenshot: not online")
        << shot << int(Tag::ReportScreenshot) << quint16(0x0C0C) << false << 1;
}

void TestGroupChatServerApi::refusedRowsAreDroppedAfterOneFailure() {
    QFETCH(Request, request);
    QFETCH(int, tag);
    QFETCH(quint16, command);
    QFETCH(bool, online);
    QFETCH(int, rowsLeft);
    Rig rig;
    QVERIFY(rig.ready);
    if (online) QVERIFY(goOnline(rig));
    // Has no effect in the offline rows, where nothing reaches the server; init clears it before
    // the next row.
    standin_->server.setRequestResult(command, kServerOther);
    const QByteArray answer = signalOf(rig.client.connection.get(),
                                       command == 0x0C0A   ? "callbackDeleteGroupChatResult"
                                       : command == 0x0861 ? "callbackDeleteChatForAllResult"
                                                           : "callbackScreenshotTakenResult");
    ThreadSpy answered(rig.client.connection.get(), answer.constData());
    request(*rig.api);
    QTRY_COMPARE(answered.count(), 1);
    // The spy sees the connection's answer, but the row changes only when the API has handled it.
    QTest::qWait(50);
    QCOMPARE(rig.rows(Tag(tag)).size(), rowsLeft);
}

void TestGroupChatServerApi::deleteReportsItsChatAfterARestart() {
    const qint64 g = standin_->server.chats().createGroupChat(hashOf(kLogin), "Gone", {});
    Rig rig;
    QVERIFY(rig.ready);
    rig.api->requestDeleteChat(g, 612);
    QTRY_COMPARE(rig.rows(Tag::DeleteChat).size(), 1);

    // The new API never saw the request, so the number 612 reported below can come only from the
    // stored row.
    rig.restart();
    // Attached after the restart, because the API it would have watched before no longer exists.
    ThreadSpy deleted(rig.api.get(), &Api::callbackDeleteChatResult);
    QVERIFY(goOnline(rig));
    QVERIFY(deleted.wait(5000));
    QCOMPARE(deleted.first().at(0).toLongLong(), qint64(612));
    QCOMPARE(deleted.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult::Ok);
    QTRY_VERIFY(rig.rows(Tag::DeleteChat).isEmpty());
    // Checks the effect on the server as well as the report: gina is no longer a member of the
    // group.
    QVERIFY(!standin_->server.chats().chat(g)->members.contains(hashOf(kLogin)));
}

void TestGroupChatServerApi::loggedOnlyWhenOnline() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(!rig.api->isLogged());
    rig.client.loginByPassword(kLogin, kPassword);
    QVERIFY(rig.client.waitForConnectionState(ConnState::LoggedInByPassword));
    QCOMPARE(rig.client.clientState(), State::ClientLoggedInByPassword);
    // A password login is a session, but not one the API counts as logged in. The shared rig
    // below, logged in by certificate, shows the contrast.
    QVERIFY(!rig.api->isLogged());
    QVERIFY(online_->api->isLogged());
}

// Provides a QCoreApplication without a GUI; its event loop delivers the queued signals. The
// generated moc code is included afterwards because the Q_OBJECT class is defined in a source file
// and has no header of its own.
QTEST_GUILESS_MAIN(TestGroupChatServerApi)
#include "tst_groupchatserverapi.moc"
