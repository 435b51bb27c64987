/*
 * Runs ChatsLocalStorage against a real database and checks the outcome from two sides: through
 * the storage's own getters and through plain SQL on the tables. Each test builds a Fixture of its
 * own, so no rows carry over between tests and the first chat id handed out is 2, which many
 * expected values rely on. Where a test damages stored bytes, swaps the schema or adds a trigger,
 * it does so after the fixture has initialised the storage. The tests with a matching _data method
 * run once per row of that table. Signals are watched with QSignalSpy, which needs the list type
 * registered first.
 */
#include <QtTest>

#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcontactsstorage.h"
#include "encryptedstoragetestsupport.h"
#include "storagetestsupport.h"

using namespace encryptedstoragetest;

namespace {

using Certificates = QList<QPair<quint32, QByteArray>>;

// Sets the flags at the given positions and leaves the others as a new object has them. A position
// is also the bit number in the stored integer: propertiesWith({3}) is read back below as 8, which
// is 1 << 3.
CoreApi::ChatTypeProperties propertiesWith(std::initializer_list<int> flags) {
    CoreApi::ChatTypeProperties properties;
    for (int flag : flags) {
        properties.flags[size_t(flag)] = true;
    }
    return properties;
}

ChatsLocalStorageInterface::MemberInfo member(qint64 contactId, CoreApi::ChatMemberRole role,
                                              const QString& description = QString()) {
    ChatsLocalStorageInterface::MemberInfo info;
    info.contactId = contactId;
    info.role = role;
    info.description = description;
    return info;
}

// The chats storage on a fresh container, beside the contacts table its members refer to and a
// messages table with the columns the chat reads use.
class Fixture {
public:
    // The && chain stops at the first failure, so the contacts table exists before the chats
    // storage is initialised, and the rows go in last. Contacts 5, 6 and 7 are the valid member
    // ids in these tests; 99 stands for a contact that is not there. Messages is created by hand
    // with just the columns the chat queries need.
    Fixture() : contacts(nullptr, container.db()), chats(nullptr, container.db()) {
        ready_ = container.isReady() && contacts.initialize() && chats.initialize() &&
                 runAll(db(), {QStringLiteral("CREATE TABLE IF NOT EXISTS Messages(id INTEGER "
                                              "PRIMARY KEY AUTOINCREMENT, chatId INTEGER, "
                                              "dateTime INTEGER)"),
                               QStringLiteral("INSERT INTO Contacts(id, name) VALUES(5, 'five'), "
                                              "(6, 'six'), (7, 'seven')")});
    }

    bool isReady() const { return ready_; }
    QSqlDatabase db() const { return container.db(); }
    QVariant value(const QString& sql) const { return scalar(db(), sql); }
    int count(const QString& table) const {
        return value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toInt();
    }

    // Gives -1 when the insert fails, so a caller that compares the id or tests it for being
    // positive notices. Fields not set here keep their defaults, which are stored as type 1,
    // server id 0 and properties 0.
    qint64 groupChat(const QString& name, bool hidden = false, bool temporary = false) {
        ChatsLocalStorageInterface::ChatInfo info;
        info.chatName = name;
        info.hidden = hidden;
        info.temporary = temporary;
        qint64 id = -1;
        return chats.addNewGroupChat(info, &id) ? id : -1;
    }

    // Declared before the two storages because members are built in declaration order and
    // destroyed in reverse: the database handle passed to them must exist first and outlive them.
    Container container;
    LocalContactsStorage contacts;
    ChatsLocalStorage chats;

private:
    bool ready_ = false;
};

// Falls back to a default-constructed chat when the id is absent, so a missing chat appears as a
// failed field comparison in the caller and not as an invalid access.
_Chat findChat(const QList<_Chat>& chats, qint64 id) {
    for (const _Chat& chat : chats) {
        if (chat.id == id) {
            return chat;
        }
    }
    return _Chat();
}

// Sorted so that a comparison checks which chats were returned and does not depend on the order in
// which the storage lists them.
QList<qint64> idsOf(const QList<_Chat>& chats) {
    QList<qint64> ids;
    for (const _Chat& chat : chats) {
        ids << chat.id;
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

}  // namespace

class TestChatsLocalStorageOps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void singleChatGetsSeededIdAndMember();
    void singleChatWithMissingContactRollsBack();
    void singleChatWithId_data();
    void singleChatWithId();
    void reservedIdsAreSkippedByTheCounter();

    void addingMembersIsAllOrNothing();
    void memberUpdatesAndRemovals();

    void chatListReadsEveryField();
    void chatListPurge_data();
    void chatListPurge();
    void chatsOrderedByNewestMessage();

    void mutedTouchesOnlyBitZero_data();
    void mutedTouchesOnlyBitZero();
    void mentionListEncoding_data();
    void mentionListEncoding();
    void damagedListsDecodeEmpty();
    void cachedCertificates();
    void nullDraftClearsAMigratedDraft();

    void modifiedTimestampOnlyMovesForward();
    void firstMessagesAndLastServiceMessage();
    void importedHorizonsOnlyMoveBack();
    void failedHorizonUpdateIsNotReported();
};

// Runs once before the tests. QSignalSpy can record a signal argument only if its type is known to
// the meta-type system, and the horizon tests below read this list back out of the spy.
void TestChatsLocalStorageOps::initTestCase() {
    qRegisterMetaType<QList<ChatFirstMessagesInfo>>();
}

void TestChatsLocalStorageOps::singleChatGetsSeededIdAndMember() {
    Fixture f;
    QVERIFY(f.isReady());

    qint64 id = -1;
    QVERIFY(f.chats.addNewSingleChat(5, id));
    // On a fresh container numbering begins at 2, not 1. Later tests use the literal ids 2, 3 and
    // 4 on the strength of this.
    QCOMPARE(id, qint64(2));
    // In SQL, || with a NULL operand gives NULL for the whole expression. Getting "2,5,1,text,"
    // therefore shows that the description was stored as an empty text and not left NULL.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT chatId || ',' || contactId || ',' || role || "
                                           "',' || typeof(description) || ',' || description "
                                           "FROM ChatUsers")),
             QStringList{QStringLiteral("2,5,1,text,")});
    QCOMPARE(f.value(QStringLiteral("SELECT type FROM Chats WHERE id = 2")).toInt(), 0);

    // The same contact again: another chat.
    qint64 second = -1;
    QVERIFY(f.chats.addNewSingleChat(5, second));
    QCOMPARE(second, qint64(3));
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 2);
    // A transaction left open would not show in the counts above, since the same connection sees
    // its own uncommitted rows.
    QVERIFY(noTransactionOpen(f.db()));
}

void TestChatsLocalStorageOps::singleChatWithMissingContactRollsBack() {
    Fixture f;
    QVERIFY(f.isReady());

    qint64 id = -1;
    // Contact 99 is not in the Contacts table. The call has a chat row and a member row to write,
    // so both tables are checked: a chat without its member must not stay behind.
    QVERIFY(!f.chats.addNewSingleChat(99, id));
    QCOMPARE(f.count(QStringLiteral("Chats")), 0);
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 0);
    QVERIFY(noTransactionOpen(f.db()));

    // The rolled-back id is handed out again.
    QVERIFY(f.chats.addNewSingleChat(5, id));
    QCOMPARE(id, qint64(2));
}

// Flag 9 is what makes the call acceptable; flag 10 alone is refused, and together with 9 it
// changes the stored type from 0 to 2. The type of -1 in the failing rows is a filler, because the
// test returns before it looks at the type.
void TestChatsLocalStorageOps::singleChatWithId_data() {
    QTest::addColumn<CoreApi::ChatTypeProperties>("properties");
    QTest::addColumn<qint64>("contactId");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("type");

    QTest::newRow("not single") << propertiesWith({}) << qint64(5) << false << -1;
    QTest::newRow("own chat flag only") << propertiesWith({10}) << qint64(5) << false << -1;
    QTest::newRow("single") << propertiesWith({9}) << qint64(5) << true << 0;
    QTest::newRow("with oneself") << propertiesWith({9, 10}) << qint64(5) << true << 2;
    QTest::newRow("missing contact") << propertiesWith({9}) << qint64(99) << false << -1;
}

void TestChatsLocalStorageOps::singleChatWithId() {
    QFETCH(CoreApi::ChatTypeProperties, properties);
    QFETCH(qint64, contactId);
    QFETCH(bool, result);
    QFETCH(int, type);

    Fixture f;
    QVERIFY(f.isReady());
    // Both the local id 40 and the server id 777 come from the caller here, so the stored row must
    // show 40 and not the 2 that the counter would give.
    QCOMPARE(f.chats.addNewSingleChatWithId(40, 777, contactId, properties), result);
    QVERIFY(noTransactionOpen(f.db()));
    if (!result) {
        // Holds for a refusal because of the flags as well as for the missing contact, where the
        // properties are acceptable but the member cannot be added.
        QCOMPARE(f.count(QStringLiteral("Chats")), 0);
        QCOMPARE(f.count(QStringLiteral("ChatUsers")), 0);
        return;
    }
    // The expected properties come from the packing function itself, so this row checks that the
    // packed value is what gets stored. The bit layout is pinned by the literal 8 in the next
    // test.
    QCOMPARE(
        column(f.db(), QStringLiteral("SELECT id || ',' || idOnServer || ',' || type || ',' "
                                      "|| properties FROM Chats")),
        QStringList{
            QStringLiteral("40,777,%1,%2").arg(type).arg(packChatPropertiesIntoBits(properties))});
    QCOMPARE(column(f.db(), QStringLiteral("SELECT chatId || ',' || contactId || ',' || role FROM "
                                           "ChatUsers")),
             QStringList{QStringLiteral("40,%1,1").arg(contactId)});
}

void TestChatsLocalStorageOps::reservedIdsAreSkippedByTheCounter() {
    Fixture f;
    QVERIFY(f.isReady());

    qint64 first = -1;
    qint64 second = -1;
    // Reserving moves the counter without adding a chat: the second call must already give 3
    // although no row with id 2 exists yet. Otherwise two callers could receive the same id.
    QVERIFY(f.chats.reserveNextChatId(first));
    QVERIFY(f.chats.reserveNextChatId(second));
    QCOMPARE(first, qint64(2));
    QCOMPARE(second, qint64(3));

    // Uses the first reservation, 2, and leaves the second one unused.
    QVERIFY(f.chats.addNewGroupChatWithId(CoreApi::ChatType::Group, 900, QStringLiteral("g"),
                                          QByteArray("avatar"), propertiesWith({3}), first));
    // The counter goes on from the reservations and not from the highest stored id. The table
    // holds just chat 2 at this point, yet the new chat gets 4, because 3 was handed out above.
    QCOMPARE(f.groupChat(QStringLiteral("next")), qint64(4));
    // The 8 for chat 2 is flag 3 as a bit. The chat with id 4 shows the defaults: server id 0,
    // type 1 and properties 0.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id || ',' || idOnServer || ',' || chatName || "
                                           "',' || type || ',' || properties FROM Chats ORDER BY "
                                           "id")),
             (QStringList{QStringLiteral("2,900,g,1,8"), QStringLiteral("4,0,next,1,0")}));
    // An id that is taken already.
    QVERIFY(!f.chats.addNewGroupChatWithId(CoreApi::ChatType::Group, 0, QString(), QByteArray(),
                                           propertiesWith({}), first));
}

void TestChatsLocalStorageOps::addingMembersIsAllOrNothing() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));
    QVERIFY(chat > 0);

    QVERIFY(f.chats.addMembersToChat(chat, {member(5, CoreApi::ChatMemberRole::Admin)}));
    // Contact 5 is in the chat already: 6 and 7 are not added either.
    QVERIFY(!f.chats.addMembersToChat(
        chat, {member(6, CoreApi::ChatMemberRole::User), member(5, CoreApi::ChatMemberRole::User),
               member(7, CoreApi::ChatMemberRole::User)}));
    // The duplicate stands between two new members on purpose. A 6 here would mean that the insert
    // before the failure was kept, and a 7 that the work went on after it.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT contactId FROM ChatUsers")),
             QStringList{QStringLiteral("5")});
    QVERIFY(noTransactionOpen(f.db()));

    // Empty lists count as success for adding and for removing, and the one existing member stays.
    QVERIFY(f.chats.addMembersToChat(chat, {}));
    QVERIFY(f.chats.removeMembersFromChat(chat, {}));
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 1);
}

void TestChatsLocalStorageOps::memberUpdatesAndRemovals() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));
    QVERIFY(f.chats.addMembersToChat(
        chat,
        {member(5, CoreApi::ChatMemberRole::Admin, QStringLiteral("owner")),
         member(6, CoreApi::ChatMemberRole::User), member(7, CoreApi::ChatMemberRole::User)}));

    // Changes the role of 6 and the description of 7 separately, so the reads below can tell that
    // each update reached its own row.
    QVERIFY(f.chats.updateMemberRole(chat, 6, CoreApi::ChatMemberRole::PendingUser));
    QVERIFY(f.chats.updateMemberDescription(chat, 7, QStringLiteral("guest")));
    // A member that does not exist changes nothing and is no error.
    QVERIFY(f.chats.updateMemberRole(chat, 99, CoreApi::ChatMemberRole::Admin));

    // The hash is filled beforehand with an id that is not in the chat. Reading adds to it and
    // does not clear it, hence four entries afterwards: 5, 6, 7 and the untouched 1000. A caller
    // that wants just the stored members has to pass an empty hash.
    QHash<qint64, CoreApi::ChatMemberInfo> members;
    members.insert(1000, CoreApi::ChatMemberInfo{CoreApi::ChatMemberRole::Excluded, QString()});
    QVERIFY(f.chats.getMembersList(chat, members));
    QCOMPARE(members.size(), 4);
    QCOMPARE(members.value(5).role, CoreApi::ChatMemberRole::Admin);
    QCOMPARE(members.value(5).description, QStringLiteral("owner"));
    QCOMPARE(members.value(6).role, CoreApi::ChatMemberRole::PendingUser);
    QCOMPARE(members.value(7).description, QStringLiteral("guest"));
    QCOMPARE(members.value(1000).role, CoreApi::ChatMemberRole::Excluded);

    // Keeps members by role: 5 is the one Admin, so 6, now PendingUser, and 7, a User, both go.
    QVERIFY(f.chats.removeNotAdminMembersFromChat(chat));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT contactId FROM ChatUsers")),
             QStringList{QStringLiteral("5")});
    QVERIFY(f.chats.addMembersToChat(chat, {member(6, CoreApi::ChatMemberRole::User)}));
    // 99 is not a member. Unknown ids in the list are passed over, and 6 is still removed.
    QVERIFY(f.chats.removeMembersFromChat(chat, {6, 99}));
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 1);
    QVERIFY(f.chats.removeAllMembersFromChat(chat));
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 0);

    QVERIFY(f.chats.addMembersToChat(chat, {member(6, CoreApi::ChatMemberRole::User)}));
    // Deleting a chat takes its member rows along. One member was added just before so that the
    // count of 0 in ChatUsers means something.
    QVERIFY(f.chats.deleteChat(chat));
    QCOMPARE(f.count(QStringLiteral("Chats")), 0);
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), 0);
}

void TestChatsLocalStorageOps::chatListReadsEveryField() {
    Fixture f;
    QVERIFY(f.isReady());

    // Name, avatar and server id are overwritten by the update calls further down, so the values
    // read at the end must be the newer ones. Type, properties, parent URL, referrer and the
    // hidden flag have no later update and show what creation itself stored.
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = CoreApi::ChatType::Channel;
    info.idOnServer = 4242;
    info.chatName = QStringLiteral("Chat \u00e9");
    // The length is given because the data begins with a zero byte; without it the constructor
    // would stop there and give an empty array. Two escaped bytes and the five letters of "small"
    // make 7.
    info.chatAvatar = QByteArray("\x00\x01small", 7);
    info.properties = propertiesWith({1, 4, 11});
    info.parentUrl = QStringLiteral("https://parent");
    info.referrer = QStringLiteral("ref");
    info.hidden = true;
    qint64 chat = -1;
    QVERIFY(f.chats.addNewGroupChat(info, &chat));
    QCOMPARE(chat, qint64(2));

    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("draft");
    draft.type = 1;
    draft.replyId = 77;
    draft.textEntities = QByteArray("[{\"type\":1}]");
    // Everything from here to the server id goes through separate update calls on the same row, so
    // a call that overwrote a neighbouring field would show up in the final read.
    QVERIFY(f.chats.updateChatDraftV2(chat, draft));
    QVERIFY(f.chats.updateChatBigAvatar(chat, QByteArray("big")));
    QVERIFY(f.chats.updateChatSmallAvatar(chat, QByteArray("small2")));
    QVERIFY(f.chats.updateChatName(chat, QStringLiteral("renamed")));
    QVERIFY(f.chats.updateSenderDisplayName(chat, QStringLiteral("sender")));
    QVERIFY(f.chats.updateChatMuted(chat, true));
    QVERIFY(f.chats.updateChatTemporary(chat, false));
    QVERIFY(f.chats.updateUnreadMessagesCount(chat, 12));
    QVERIFY(f.chats.updateUnreadMentionsCount(chat, 2, {31, 32}));
    QVERIFY(f.chats.updateMissedCallsCount(chat, 3));
    // Larger than 4294967295, the highest 32-bit value, so an id cut to 32 bits anywhere on the
    // way in or out would not compare equal.
    QVERIFY(f.chats.setChatLastReadMessage(chat, 5000000000LL));
    QVERIFY(f.chats.updateChatIdOnServer(chat, 4343));
    QVERIFY(f.chats.addMembersToChat(
        chat, {member(5, CoreApi::ChatMemberRole::Admin),
               member(6, CoreApi::ChatMemberRole::Excluded, QStringLiteral("left"))}));
    // The older of the two messages of chat 2 is inserted second, so the creation date must be the
    // minimum and not the first row found. The row of chat 9 has the time 1, which would win if
    // the minimum were taken over all chats.
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, "
                                           "1700000000123), (2, 1600000000456), (9, 1)")}));
    // A chat without messages.
    const qint64 empty = f.groupChat(QStringLiteral("empty"));
    QVERIFY(f.chats.addMembersToChat(empty, {member(7, CoreApi::ChatMemberRole::User)}));

    QList<_Chat> chats;
    chats << _Chat();  // appended to, not replaced
    // Passing false keeps the storage from removing any chats while listing them.
    QVERIFY(f.chats.getChatsList(chats, false));
    // The placeholder put in above plus the two stored chats.
    QCOMPARE(chats.size(), 3);
    const _Chat read = findChat(chats, chat);
    QCOMPARE(read.idOnServer, qint64(4343));
    QCOMPARE(read.chatName, QStringLiteral("renamed"));
    QCOMPARE(read.chatAvatar, QByteArray("small2"));
    QCOMPARE(read.chatBigAvatar, QByteArray("big"));
    QCOMPARE(read.senderDisplayName, QStringLiteral("sender"));
    QCOMPARE(read.type, CoreApi::ChatType::Channel);
    // Compared with the object set before creation, so the flags have gone through packing to an
    // integer and back.
    QCOMPARE(read.properties, info.properties);
    QCOMPARE(read.draft.text, draft.text);
    QCOMPARE(read.draft.type, draft.type);
    QCOMPARE(read.draft.replyId, draft.replyId);
    QCOMPARE(read.draft.textEntities, draft.textEntities);
    QVERIFY(read.muted);
    QVERIFY(read.hidden);
    QVERIFY(!read.temporary);
    QCOMPARE(read.unreadMessagesCount, 12);
    QCOMPARE(read.unreadMentionsCount, 2);
    QCOMPARE(read.unreadMentionMessageIds, (QList<qint64>{31, 32}));
    QCOMPARE(read.missedCallsCount, 3);
    QCOMPARE(read.lastReadServerMessageId, qint64(5000000000LL));
    QCOMPARE(read.parentUrl, info.parentUrl);
    QCOMPARE(read.referrer, info.referrer);
    QCOMPARE(read.creationDate, QDateTime::fromMSecsSinceEpoch(1600000000456LL));
    // Checked apart from the value because QDateTime's equality compares moments in time: a UTC
    // date for the same moment would pass the comparison above.
    QCOMPARE(read.creationDate.timeSpec(), Qt::LocalTime);
    // Excluded members are listed too, with their role and description; leaving them out is up to
    // the caller.
    QCOMPARE(read.members.size(), 2);
    QCOMPARE(read.members.value(6).role, CoreApi::ChatMemberRole::Excluded);
    QCOMPARE(read.members.value(6).description, QStringLiteral("left"));

    const _Chat withoutMessages = findChat(chats, empty);
    // Without messages there is no minimum time to take, and the date becomes the epoch in local
    // time, not an invalid QDateTime. Code that shows this date has to expect that value.
    QCOMPARE(withoutMessages.creationDate, QDateTime::fromMSecsSinceEpoch(0));
    QCOMPARE(withoutMessages.creationDate.timeSpec(), Qt::LocalTime);
    QVERIFY(!withoutMessages.muted);
    QVERIFY(withoutMessages.unreadMentionMessageIds.isEmpty());
    QCOMPARE(withoutMessages.members.keys(), QList<qint64>{7});
}

// Purging removes a temporary chat even if it has members or is hidden, and a chat without members
// unless it is hidden. So 3, 5 and 6 go, 2 stays for its member, and 4 stays because it is hidden.
void TestChatsLocalStorageOps::chatListPurge_data() {
    QTest::addColumn<bool>("purge");
    QTest::addColumn<QList<qint64>>("listed");
    // Chats 2: members; 3: no members; 4: hidden, no members; 5: temporary with members;
    // 6: hidden and temporary.
    QTest::newRow("purge") << true << QList<qint64>{2, 4};
    QTest::newRow("keep") << false << QList<qint64>{2, 3, 4, 5, 6};
}

void TestChatsLocalStorageOps::chatListPurge() {
    QFETCH(bool, purge);
    QFETCH(QList<qint64>, listed);

    Fixture f;
    QVERIFY(f.isReady());
    // The ids are checked one by one because the expected lists and the member inserts below name
    // them as literals.
    QCOMPARE(f.groupChat(QStringLiteral("members")), qint64(2));
    QCOMPARE(f.groupChat(QStringLiteral("alone")), qint64(3));
    QCOMPARE(f.groupChat(QStringLiteral("hidden"), true), qint64(4));
    QCOMPARE(f.groupChat(QStringLiteral("temporary"), false, true), qint64(5));
    QCOMPARE(f.groupChat(QStringLiteral("both"), true, true), qint64(6));
    QVERIFY(f.chats.addMembersToChat(2, {member(5, CoreApi::ChatMemberRole::User)}));
    QVERIFY(f.chats.addMembersToChat(5, {member(5, CoreApi::ChatMemberRole::User)}));

    QList<_Chat> chats;
    QVERIFY(f.chats.getChatsList(chats, purge));
    QCOMPARE(idsOf(chats), listed);
    // Compares the table itself with the returned list: purging deletes the rows and does not
    // merely leave them out of the result.
    QCOMPARE(f.count(QStringLiteral("Chats")), listed.size());
    // The member rows of a purged chat go with it.
    QCOMPARE(f.count(QStringLiteral("ChatUsers")), purge ? 1 : 2);
}

void TestChatsLocalStorageOps::chatsOrderedByNewestMessage() {
    Fixture f;
    QVERIFY(f.isReady());
    // No rows are added to Chats, so the ids come from Messages alone. The newest times are 40 for
    // chat 2, 30 for chat 3 and 20 for chat 4, which gives 2, 3, 4; each id must appear once
    // although 2 and 4 have two messages.
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO Messages(chatId, dateTime) VALUES(2, 10), "
                                           "(3, 30), (4, 5), (2, 40), (4, 20)")}));
    // The 1 is there beforehand and has to stay in front, since the ids found are appended to the
    // caller's list.
    QList<qint64> ids{1};
    QVERIFY(f.chats.getChatsIdsOrdered(ids));
    QCOMPARE(ids, (QList<qint64>{1, 2, 3, 4}));
}

// Muting is bit 0 of options and the other bits must survive. Clearing turns 3 (binary 011) into 2
// (010), and setting turns 2 into 3. The rows 6 and 7 already have the wanted state: a toggle
// would wrongly give 7 and 6.
void TestChatsLocalStorageOps::mutedTouchesOnlyBitZero_data() {
    QTest::addColumn<int>("options");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("expected");
    QTest::newRow("clear") << 3 << false << 2;
    QTest::newRow("clear unmuted") << 6 << false << 6;
    QTest::newRow("set") << 2 << true << 3;
    QTest::newRow("set muted") << 7 << true << 7;
}

void TestChatsLocalStorageOps::mutedTouchesOnlyBitZero() {
    QFETCH(int, options);
    QFETCH(bool, muted);
    QFETCH(int, expected);

    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));
    // Written directly so that bits other than the muted one are set before the call. It needs no
    // WHERE because the table holds a single chat.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Chats SET options = %1").arg(options)}));
    QVERIFY(f.chats.updateChatMuted(chat, muted));
    QCOMPARE(f.value(QStringLiteral("SELECT options FROM Chats")).toInt(), expected);
}

// The layout is a 32-bit count followed by one 64-bit value per id, all big-endian. For {1, -2}
// that is the count 2, then 1, then -2 in two's complement, ending in FE. An empty list is still
// written as a count of zero, four bytes long. Stored rows depend on this layout, so changing it
// makes existing lists unreadable.
void TestChatsLocalStorageOps::mentionListEncoding_data() {
    QTest::addColumn<QList<qint64>>("ids");
    QTest::addColumn<QString>("hex");
    QTest::newRow("empty") << QList<qint64>{} << QStringLiteral("00000000");
    QTest::newRow("two") << QList<qint64>{1, -2}
                         << QStringLiteral(
                                "00000002"
                                "0000000000000001"
                                "FFFFFFFFFFFFFFFE");
}

void TestChatsLocalStorageOps::mentionListEncoding() {
    QFETCH(QList<qint64>, ids);
    QFETCH(QString, hex);

    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));
    QVERIFY(f.chats.addMembersToChat(chat, {member(5, CoreApi::ChatMemberRole::User)}));
    QVERIFY(f.chats.updateUnreadMentionsCount(chat, ids.size(), ids));
    // The type is checked next to the bytes because hex() gives the same digits for a text with
    // the same content.
    QCOMPARE(f.value(QStringLiteral("SELECT typeof(unreadMentionMessageIds) || ':' || "
                                    "hex(unreadMentionMessageIds) FROM Chats"))
                 .toString(),
             QStringLiteral("blob:") + hex);
    QList<_Chat> chats;
    QVERIFY(f.chats.getChatsList(chats, false));
    // value(0) gives a default chat if the list came back empty, so a failed read ends in a
    // comparison and not in an out-of-range access; for the "empty" row the two cases look alike.
    QCOMPARE(chats.value(0).unreadMentionMessageIds, ids);
}

void TestChatsLocalStorageOps::damagedListsDecodeEmpty() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));
    QVERIFY(f.chats.addMembersToChat(chat, {member(5, CoreApi::ChatMemberRole::User)}));
    // Counts of two entries, one present; a negative count.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Chats SET unreadMentionMessageIds = "
                                           "x'000000020000000000000001', knownCertificates = "
                                           "x'FFFFFFFF'")}));
    QList<_Chat> chats;
    // Damaged lists do not fail the read: the call still succeeds and the chat is still listed.
    QVERIFY(f.chats.getChatsList(chats, false));
    QCOMPARE(chats.size(), 1);
    // The one complete entry, 1, is dropped as well: a list is decoded whole or comes back empty.
    QVERIFY(chats.at(0).unreadMentionMessageIds.isEmpty());
    // A count far beyond the bytes is refused before anything is reserved for it.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Chats SET unreadMentionMessageIds = "
                                           "x'7fffffff'")}));
    // Needed because getChatsList appends: without it, at(0) would be the chat from the earlier
    // read and the check would prove nothing.
    chats.clear();
    QVERIFY(f.chats.getChatsList(chats, false));
    QVERIFY(chats.at(0).unreadMentionMessageIds.isEmpty());

    // Starts with an old entry to show that a damaged value empties the caller's list and does not
    // leave former contents in it. The stored count here is FFFFFFFF, which is -1 as a signed
    // number.
    Certificates certificates{{1, QByteArray("old")}};
    QVERIFY(f.chats.getChatCachedCertificates(chat, certificates));
    QVERIFY(certificates.isEmpty());

    // Reads as a count of 1, the number 7 and a byte length of 0000000A, that is 10, with just the
    // single byte 41 after it. The entry is cut inside its data, so nothing of it may be returned.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Chats SET knownCertificates = "
                                           "x'00000001000000070000000A41'")}));
    certificates = {{1, QByteArray("old")}};
    QVERIFY(f.chats.getChatCachedCertificates(chat, certificates));
    QVERIFY(certificates.isEmpty());
}

void TestChatsLocalStorageOps::cachedCertificates() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 chat = f.groupChat(QStringLiteral("g"));

    // NULL until first written.
    Certificates certificates{{9, QByteArray("stale")}};
    QVERIFY(f.chats.getChatCachedCertificates(chat, certificates));
    QVERIFY(certificates.isEmpty());

    // Covers the largest quint32 and a null byte array, the two values most easily confused in the
    // stored form: both end up as FFFFFFFF.
    const Certificates written{{7, QByteArray("\x30\x82", 2)}, {0xFFFFFFFFu, QByteArray()}};
    QVERIFY(f.chats.updateChatCachedCertificates(chat, written));
    // Count 2; then number 7, length 2 and the bytes 3082; then the number FFFFFFFF, followed by
    // FFFFFFFF as the length, which is how QDataStream writes a null QByteArray. An empty but
    // non-null array would have the length 00000000.
    QCOMPARE(f.value(QStringLiteral("SELECT hex(knownCertificates) FROM Chats")).toString(),
             QStringLiteral("00000002"
                            "00000007"
                            "00000002"
                            "3082"
                            "FFFFFFFF"
                            "FFFFFFFF"));
    QVERIFY(f.chats.getChatCachedCertificates(chat, certificates));
    QCOMPARE(certificates, written);

    // A chat that does not exist leaves the list as it was.
    QVERIFY(f.chats.getChatCachedCertificates(99, certificates));
    // Finding no row counts as success without touching the list, while a NULL or damaged column
    // empties it. The returned true therefore does not tell a caller that the chat exists.
    QCOMPARE(certificates, written);
}

void TestChatsLocalStorageOps::nullDraftClearsAMigratedDraft() {
    // Chats from the first version carry draft NOT NULL: clearing a draft with a null text must
    // still store it.
    Fixture f;
    QVERIFY(f.isReady());
    // The tables are replaced after the storage was initialised, so the update below meets the old
    // column rules and no migration runs in between.
    QVERIFY(
        runAll(f.db(), {QStringLiteral("DROP TABLE ChatUsers"), QStringLiteral("DROP TABLE Chats"),
                        QStringLiteral("CREATE TABLE Chats(id INTEGER PRIMARY KEY "
                                       "AUTOINCREMENT NOT NULL, chatName TEXT, draft TEXT NOT "
                                       "NULL DEFAULT '', draftTextEntities TEXT DEFAULT '', "
                                       "draftReplyId INTEGER DEFAULT 0, draftType INTEGER)"),
                        QStringLiteral("INSERT INTO Chats(id, draft) VALUES(2, 'text')")}));
    // A default draft has a null QString as its text. Bound as it is, Qt's SQL layer would send
    // NULL, which the NOT NULL column refuses, and the old draft would remain.
    QVERIFY(f.chats.updateChatDraftV2(2, CoreApi::ChatDraftV2()));
    // "text:" is the type name followed by an empty draft. Had the update not taken effect, the
    // result would be "text:text".
    QCOMPARE(f.value(QStringLiteral("SELECT typeof(draft) || ':' || draft FROM Chats")).toString(),
             QStringLiteral("text:"));
}

void TestChatsLocalStorageOps::modifiedTimestampOnlyMovesForward() {
    Fixture f;
    QVERIFY(f.isReady());
    // With no chats there is no maximum, and the result is the epoch in UTC, not an invalid date.
    QCOMPARE(f.chats.getMaxChatsModifiedTimestamp(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

    const qint64 a = f.groupChat(QStringLiteral("a"));
    const qint64 b = f.groupChat(QStringLiteral("b"));
    const QDateTime later = QDateTime::fromMSecsSinceEpoch(1700000000500LL, Qt::UTC);
    const QDateTime earlier = later.addSecs(-60);
    QVERIFY(f.chats.setChatModifiedTimestamp(a, later));
    // An older time is ignored but still reported as success, so the return value does not say
    // whether the row changed.
    QVERIFY(f.chats.setChatModifiedTimestamp(a, earlier));
    // Accepted although chat a already has a later time: the comparison is made within one chat
    // and not against the overall maximum.
    QVERIFY(f.chats.setChatModifiedTimestamp(b, earlier));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT modifiedTimestamp FROM Chats ORDER BY id")),
             (QStringList{QString::number(later.toMSecsSinceEpoch()),
                          QString::number(earlier.toMSecsSinceEpoch())}));
    const QDateTime max = f.chats.getMaxChatsModifiedTimestamp();
    QCOMPARE(max, later);
    // Checked separately because equality of QDateTime compares the moment and ignores the time
    // spec.
    QCOMPARE(max.timeSpec(), Qt::UTC);
}

void TestChatsLocalStorageOps::firstMessagesAndLastServiceMessage() {
    Fixture f;
    QVERIFY(f.isReady());
    const qint64 a = f.groupChat(QStringLiteral("a"));
    const qint64 b = f.groupChat(QStringLiteral("b"));
    QVERIFY(f.chats.updateChatIdOnServer(a, 1001));
    QVERIFY(f.chats.updateChatIdOnServer(b, 1002));

    f.chats.setChatFirstMessages(a, 55, QStringLiteral("svc-55"));
    QCOMPARE(f.chats.getChatFirstMessages(a), qMakePair(qint64(55), QStringLiteral("svc-55")));
    // A chat without a horizon and a chat that does not exist both give 0 with an empty string, so
    // a caller cannot tell them apart from this result.
    QCOMPARE(f.chats.getChatFirstMessages(b), qMakePair(qint64(0), QString()));
    QCOMPARE(f.chats.getChatFirstMessages(99), qMakePair(qint64(0), QString()));

    const QList<ChatFirstMessagesInfo> horizons = f.chats.getChatsFirstMessages();
    QCOMPARE(horizons.size(), 2);
    // The list names chats by their server id, 1001, whereas the getters and setters for one chat
    // take the local id. Chat b is listed too, although no horizon was set for it.
    QCOMPARE(horizons.at(0).chatId, qint64(1001));
    QCOMPARE(horizons.at(0).firstMessageId, qint64(55));
    QCOMPARE(horizons.at(0).firstServiceMessageId, QStringLiteral("svc-55"));
    QCOMPARE(horizons.at(1).chatId, qint64(1002));

    f.chats.setChatLastServiceMessageId(b, QStringLiteral("last-1"));
    QCOMPARE(f.chats.getChatLastServiceMessageId(b), QStringLiteral("last-1"));
    QCOMPARE(f.chats.getChatLastServiceMessageId(a), QString());
    QCOMPARE(f.chats.getChatLastServiceMessageId(99), QString());
}

void TestChatsLocalStorageOps::importedHorizonsOnlyMoveBack() {
    Fixture f;
    QVERIFY(f.isReady());
    // Local chats 2, 3, 4 on server ids 1001, 1002, 1003.
    for (int i = 0; i < 3; ++i) {
        const qint64 chat = f.groupChat(QStringLiteral("c%1").arg(i));
        QVERIFY(f.chats.updateChatIdOnServer(chat, 1001 + i));
    }
    f.chats.setChatFirstMessages(2, 100, QStringLiteral("s100"));
    f.chats.setChatFirstMessages(3, 100, QStringLiteral("s100"));
    // Chat 4 keeps 0: no imported id is smaller.

    QSignalSpy spy(&f.chats,
                   &ChatsLocalStorageInterface::callbackChatFirstMessagesUpdatedViaImport);
    // Imported entries name chats by server id and apply if the new id is below the stored one. 40
    // is below 100 and is taken; 100 is not below 100; 5 is not below the 0 of local chat 4; and
    // 5555 belongs to no chat.
    f.chats.updateChatsFirstMessages({{1001, 40, QStringLiteral("s40")},
                                      {1002, 100, QStringLiteral("same")},
                                      {1003, 5, QStringLiteral("s5")},
                                      {5555, 1, QStringLiteral("unknown")}});
    QCOMPARE(spy.count(), 1);
    const auto updated = spy.at(0).at(0).value<QList<ChatFirstMessagesInfo>>();
    QCOMPARE(updated.size(), 1);
    // The signal carries the local id 2 where the import had the server id 1001, so receivers can
    // use it with the other storage calls directly.
    QCOMPARE(updated.at(0).chatId, qint64(2));
    QCOMPARE(updated.at(0).firstMessageId, qint64(40));
    QCOMPARE(updated.at(0).firstServiceMessageId, QStringLiteral("s40"));
    QCOMPARE(f.chats.getChatFirstMessages(2), qMakePair(qint64(40), QStringLiteral("s40")));
    // The service message id stays "s100" and does not become "same": the two values move together
    // or not at all.
    QCOMPARE(f.chats.getChatFirstMessages(3), qMakePair(qint64(100), QStringLiteral("s100")));
    QCOMPARE(f.chats.getChatFirstMessages(4), qMakePair(qint64(0), QString()));

    // Nothing applies: still one signal, with an empty list.
    f.chats.updateChatsFirstMessages({{1002, 100, QString()}});
    // Receivers must cope with an empty list, since a signal is sent whenever the import had at
    // least one entry.
    QCOMPARE(spy.count(), 2);
    QVERIFY(spy.at(1).at(0).value<QList<ChatFirstMessagesInfo>>().isEmpty());
    // No horizons: no signal.
    f.chats.updateChatsFirstMessages({});
    QCOMPARE(spy.count(), 2);
}

void TestChatsLocalStorageOps::failedHorizonUpdateIsNotReported() {
    Fixture f;
    QVERIFY(f.isReady());
    for (int i = 0; i < 2; ++i) {
        const qint64 chat = f.groupChat(QStringLiteral("c%1").arg(i));
        QVERIFY(f.chats.updateChatIdOnServer(chat, 1001 + i));
        f.chats.setChatFirstMessages(chat, 100, QString());
    }
    // Created after the loop because setting the first horizons updates the same column and would
    // be refused for chat 2. ABORT undoes the failing statement alone, so the update of chat 3 can
    // still succeed.
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TRIGGER refuseHorizon BEFORE UPDATE OF "
                                           "firstMessageId ON Chats WHEN NEW.id = 2 BEGIN SELECT "
                                           "RAISE(ABORT, 'refused'); END")}));

    QSignalSpy spy(&f.chats,
                   &ChatsLocalStorageInterface::callbackChatFirstMessagesUpdatedViaImport);
    f.chats.updateChatsFirstMessages(
        {{1001, 10, QStringLiteral("a")}, {1002, 20, QStringLiteral("b")}});
    // Chat 2, on server id 1001, is refused by the trigger, keeps 100 and is missing from the
    // signal. Chat 3 comes after it in the import and is still updated to 20, so one failure does
    // not stop the rest.
    QCOMPARE(spy.count(), 1);
    const auto updated = spy.at(0).at(0).value<QList<ChatFirstMessagesInfo>>();
    QCOMPARE(updated.size(), 1);
    QCOMPARE(updated.at(0).chatId, qint64(3));
    QCOMPARE(f.chats.getChatFirstMessages(2).first, qint64(100));
    QCOMPARE(f.chats.getChatFirstMessages(3).first, qint64(20));
}

// Starts the tests with a QCoreApplication, so no display is needed. The moc output is included at
// the end because the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestChatsLocalStorageOps)
#include "tst_chatslocalstorageops.moc"
