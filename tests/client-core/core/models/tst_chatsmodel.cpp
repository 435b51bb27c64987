// The chats model over real storages in an encrypted container, a real contacts model as the
// id and hash converter, and a real group-chat server API over a front-end connection that
// stays offline.

#include <QSignalSpy>
#include <QtTest>

#include "recordingservicemessages.h"
#include "../network/networktestsupport.h"
#include "contactsmodeltestsupport.h"
#include "core/api/groupchatserverapi.h"
#include "core/models/chatsmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/localmessagesstorage.h"

namespace {

// Places the system chat as the service-message handling does.
class SystemChatModel : public ChatsModel {
public:
    using ChatsModel::ChatsModel;
    // Fills only the map keyed by server id. The chat is then found by getChatByIdOnServer() but
    // not by its own id, and no row is written for it.
    void putUnderServerId(qint64 idOnServer, const ChatPtr& chat) {
        chatsByServerId_.insert(idOnServer, chat);
    }
};

// Owns everything one test needs. Chats are put into storage first and the model is started later
// by the test, so initialize() has rows to load. Members are destroyed in reverse order, so the
// model goes before the storages and the container goes last.
struct ChatsRig {
    ChatsRig() : client(1000) {
        chatsStorage = std::make_shared<ChatsLocalStorage>(nullptr, contacts.container.db());
        requests = std::make_shared<LocalCachedRequestsStorage>(nullptr, contacts.container.db());
        messages = std::make_shared<LocalMessagesStorage>(nullptr, contacts.container.db(), nullptr,
                                                          nullptr);
        api = std::make_shared<GroupChatServerAPI>(nullptr, client.connection, requests);
        serviceMessages = std::make_shared<RecordingServiceMessages>();
        // The chain stops at the first step that fails and leaves ready false, which is why a test
        // checks ready before anything else. The contacts rig starts before the storages that live
        // in its container, and the request storage starts before the API that uses it.
        ready = contacts.ready && client.initialized && contacts.start() &&
                chatsStorage->initialize() && messages->initialize() && requests->initialize() &&
                api->initialize() && serviceMessages->initialize();
        if (ready) {
            // Both logins exist before any chat is made, since singleChat() and groupChat() store
            // these ids as members. selfId tells the contacts side which of the two is the user.
            me = contacts.addLogin(QStringLiteral("me"));
            contacts.account->selfId = me;
            peer = contacts.addLogin(QStringLiteral("peer"));
        }
        // Built but not initialized. A test adds chats and edits rows first, then calls
        // initialize(). The model is built even when ready is false, because the destructor calls
        // deinitialize() on it unconditionally.
        model = makeModel();
    }
    ~ChatsRig() {
        // The model goes first because it holds the API and the service messages. Both must still
        // be working while it shuts down.
        model->deinitialize();
        api->deinitialize();
        serviceMessages->deinitialize();
    }
    std::shared_ptr<ChatsModel> makeModel() {
        // Handed out as the base type, but the object is really a SystemChatModel. The static_cast
        // in removeChatKeepsOtherServerEntries() depends on that.
        return std::make_shared<SystemChatModel>(nullptr, contacts.dispatcher, api, serviceMessages,
                                                 chatsStorage, contacts.model, contacts.settings,
                                                 nullptr);
    }
    // A fresh model over the same storages, as after a restart.
    bool restart() {
        // The old model is shut down before a second one opens the same storages. What was only in
        // memory is lost, so a value that survives was stored. A signal spy attached to the old
        // model hears nothing from the new one.
        model->deinitialize();
        model = makeModel();
        return model->initialize();
    }
    // Writes to storage only. A model that is already initialized is not told, so call this before
    // initialize() or follow it with restart(). The id stays 0 if the insert gives none.
    qint64 singleChat(qint64 contactId) {
        qint64 id = 0;
        chatsStorage->addNewSingleChat(contactId, id);
        return id;
    }
    // An idOnServer of 0 stands for a group that never reached the server, as
    // orderedListDropsHiddenChats() uses it. The user is the one member stored, as administrator,
    // and the peer is not in the group.
    qint64 groupChat(qint64 idOnServer, bool hidden = false) {
        ChatsLocalStorageInterface::ChatInfo info;
        info.idOnServer = idOnServer;
        info.chatName = QStringLiteral("group");
        info.hidden = hidden;
        qint64 id = 0;
        chatsStorage->addNewGroupChat(info, &id);
        chatsStorage->addMembersToChat(id, {{me, CoreApi::ChatMemberRole::Admin, QString()}});
        return id;
    }
    // Reads the row past the model, so a test can compare what was stored with what the model
    // answers from memory. The name goes into the SQL text as it is, so it must be a plain column
    // name.
    QVariant column(qint64 chatId, const QString& name) {
        return contacts.encryptedScalar(
            QStringLiteral("SELECT %1 FROM Chats WHERE id = %2").arg(name).arg(chatId));
    }

    // Declared first because the constructor body takes the database from its container for the
    // storages, and because it must outlive them.
    contactstest::Rig contacts;
    nettest::Client client;
    std::shared_ptr<ChatsLocalStorage> chatsStorage;
    std::shared_ptr<LocalCachedRequestsStorage> requests;
    std::shared_ptr<LocalMessagesStorage> messages;
    std::shared_ptr<GroupChatServerAPI> api;
    std::shared_ptr<RecordingServiceMessages> serviceMessages;
    std::shared_ptr<ChatsModel> model;
    qint64 me = 0;
    qint64 peer = 0;
    bool ready = false;
};

}  // namespace

// Each test builds its own ChatsRig, so no chat, counter or setting passes from one test to
// another and the order of the slots does not matter.
class TestChatsModel : public QObject {
    Q_OBJECT
private slots:
    void singleChatsLoad();
    void hiddenSingleChatIsLeftOut();
    void unreadCounters();
    void mentionList();
    void lastReadPointerOnlyMovesForward();
    void writeThroughSetters();
    void propertyFlagsByType_data();
    void propertyFlagsByType();
    void bigAvatarIsAskedForEachTime();
    void deviceBotChatIdIsReservedOnce();
    void deviceBotChatIdWaitsForFirstChat();
    void removeChatKeepsOtherServerEntries();
    void orderedListDropsHiddenChats();
    void clearChatName_data();
    void clearChatName();
    // Receiving.
    void singleChatTakesServerIdOnce();
};

// Loads a chat with oneself and a chat with a peer, then reaches them by chat id, by contact id
// and by hash. The lookups must agree on the same chat ids.
void TestChatsModel::singleChatsLoad() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 self = rig.singleChat(rig.me);
    const qint64 withPeer = rig.singleChat(rig.peer);
    QVERIFY(rig.model->initialize());

    // Starts as Group so that the check for Private passes only if getChatType() really writes its
    // result.
    CoreApi::ChatType type = CoreApi::ChatType::Group;
    CoreApi::ChatTypeProperties properties;
    QCOMPARE(rig.model->getChatType(self, type, properties), 0);
    QCOMPARE(type, CoreApi::ChatType::Private);
    qint64 found = 0;
    QCOMPARE(rig.model->getSingleChatId(rig.me, found), 0);
    QCOMPARE(found, self);
    // The user's own hash leads to the chat with oneself, just as the user's contact id did above.
    QCOMPARE(rig.model->getSingleChatIdIfExists(rig.contacts.model->getMyHash()), self);
    QVERIFY(rig.model->isChatPrivate(self));

    // The peer-only chat gets the user in memory as an ordinary member; the row stays as it was.
    CoreApi::ChatMemberRole role = CoreApi::ChatMemberRole::Admin;
    QCOMPARE(rig.model->getChatMemberRoleInChat(withPeer, rig.me, role), 0);
    QCOMPARE(role, CoreApi::ChatMemberRole::User);
    QCOMPARE(
        rig.contacts
            .encryptedScalar(
                QStringLiteral("SELECT count(*) FROM ChatUsers WHERE chatId = %1").arg(withPeer))
            .toInt(),
        1);
    QCOMPARE(rig.model->getSingleChatId(rig.peer, found), 0);
    QCOMPARE(found, withPeer);
    // Starts as true for the same reason as the type above. This overload takes a hash and reports
    // through the flag whether it had to make a chat, and for a loaded one it must say no.
    bool created = true;
    QCOMPARE(rig.model->getSingleChatId(rig.contacts.model->getHash(rig.peer), created), withPeer);
    QVERIFY(!created);
    qint64 member = 0;
    QCOMPARE(rig.model->getSingleChatMemberId(withPeer, member), 0);
    QCOMPARE(member, rig.peer);
    // The two failures have their own codes: 2 for a known chat without that member, 1 for a chat
    // that is not known at all.
    QCOMPARE(rig.model->getChatMemberRoleInChat(withPeer, 999, role), 2);
    QCOMPARE(rig.model->getChatMemberRoleInChat(999, rig.me, role), 1);
}

// A hidden single chat stays loaded under its own id but drops out of the lookups by person, the
// chat list and the unread total.
void TestChatsModel::hiddenSingleChatIsLeftOut() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 hidden = rig.singleChat(rig.peer);
    const qint64 group = rig.groupChat(77);
    // The counters are set by SQL before initialize(), since the model takes them from the rows as
    // it loads. The hidden chat gets 4 and the group 3, so a total of 7 would show that hidden
    // chats are counted.
    QVERIFY(rig.contacts.sql(
        QStringLiteral("UPDATE Chats SET hidden = 1, unreadMessagesCount = 4 WHERE id = %1")
            .arg(hidden)));
    QVERIFY(rig.contacts.sql(
        QStringLiteral("UPDATE Chats SET unreadMessagesCount = 3 WHERE id = %1").arg(group)));
    QVERIFY(rig.model->initialize());

    QVERIFY(rig.model->isChatExist(hidden));
    QVERIFY(rig.model->isChatHidden(hidden));
    qint64 found = 0;
    // Code 1 here, and 0 from the lookup by hash below, both mean that the peer has no single chat
    // as far as a caller can tell, although isChatExist() is true for its id.
    QCOMPARE(rig.model->getSingleChatId(rig.peer, found), 1);
    QCOMPARE(rig.model->getSingleChatIdIfExists(rig.contacts.model->getHash(rig.peer)), 0);
    QList<qint64> list;
    rig.model->getChatsList(list);
    QCOMPARE(list, QList<qint64>{group});
    QCOMPARE(rig.model->getTotalUnreadMessagesCount(), 3);
    // A hidden chat's counters are not written.
    QVERIFY(!rig.model->setChatUnreadMessages(hidden, 1, -1, {}));

    // Muting takes the chat out of the total, so its 3 unread messages no longer count and the sum
    // falls to 0. The chat itself stays listed.
    QVERIFY(rig.model->setChatMuted(group, true));
    QCOMPARE(rig.model->getTotalUnreadMessagesCount(), 0);
}

// Follows one chat through setting counters outright and changing them by a difference, with the
// signal expected only when a number really changes.
void TestChatsModel::unreadCounters() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(10);
    // The two counters start at different values, 2 messages and 3 mentions, so a mix-up between
    // the columns would show.
    QVERIFY(rig.contacts.sql(QStringLiteral("UPDATE Chats SET unreadMessagesCount = 2, "
                                            "unreadMentionsCount = 3 WHERE id = %1")
                                 .arg(chat)));
    QVERIFY(rig.model->initialize());
    QSignalSpy changed(rig.model.get(), &ChatsModelInterface::callbackChatUnreadChanged);

    // A mention count of -1 means leave it as it is: the messages go from 2 to 5 while the stored
    // 3 mentions stay.
    QVERIFY(rig.model->setChatUnreadMessages(chat, 5, -1, {}));
    QCOMPARE(rig.column(chat, "unreadMessagesCount").toInt(), 5);
    QCOMPARE(rig.column(chat, "unreadMentionsCount").toInt(), 3);
    QCOMPARE(changed.count(), 1);

    // Reading every message reads the mentions.
    QVERIFY(rig.model->setChatUnreadMessages(chat, 0, 7, {1, 2}));
    QCOMPARE(rig.column(chat, "unreadMessagesCount").toInt(), 0);
    QCOMPARE(rig.column(chat, "unreadMentionsCount").toInt(), 0);
    int count = -1;
    QCOMPARE(rig.model->getChatUnreadMentionCount(chat, count), 0);
    QCOMPARE(count, 0);

    // Nothing different: no signal.
    changed.clear();
    // Both counters are already 0. The call still answers true, so true means that the chat was
    // accepted, not that something changed.
    QVERIFY(rig.model->setChatUnreadMessages(chat, 0, 0, {}));
    QCOMPARE(changed.count(), 0);

    // These arguments are differences, added to the present values: 0 + 4 messages and 0 + 2
    // mentions.
    QVERIFY(rig.model->changeChatUnreadMessages(chat, 4, 2));
    QCOMPARE(rig.model->getChatUnreadMessageCount(chat, count), 0);
    QCOMPARE(count, 4);
    QCOMPARE(rig.model->getChatUnreadMentionCount(chat, count), 0);
    QCOMPARE(count, 2);
    // Taking 9 from 4 stops at 0 instead of going negative.
    QVERIFY(rig.model->changeChatUnreadMessages(chat, -9, 0));
    QCOMPARE(rig.model->getChatUnreadMessageCount(chat, count), 0);
    QCOMPARE(count, 0);
    QVERIFY(!rig.model->changeChatUnreadMessages(999, 1, 0));
}

// The model keeps the server ids of unread mentions beside their count. The first id in the list
// is where a reader is sent next, and 0 means there is none.
void TestChatsModel::mentionList() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(11);
    QVERIFY(rig.model->initialize());
    QVERIFY(rig.model->setChatUnreadMessages(chat, 9, 3, {31, 32, 33}));
    QCOMPARE(rig.model->getChatFirstUnreadMentionServerMessageId(chat), 31);

    QVERIFY(rig.model->addMentionedMessageToUnreadList(chat, 34));
    // With 34 added and 31 removed the list holds 32, 33 and 34, so the first unread mention
    // becomes 32. Removing 31 a second time fails because it is no longer there.
    QVERIFY(rig.model->removeMentionedMessageFromUnreadList(chat, 31));
    QVERIFY(!rig.model->removeMentionedMessageFromUnreadList(chat, 31));
    QCOMPARE(rig.model->getChatFirstUnreadMentionServerMessageId(chat), 32);

    // The drop is larger than the number of mentions, so the count stops at 0. The ids must go
    // with it, or the chat would point to a mention while its count says there are none.
    QVERIFY(rig.model->changeChatUnreadMentions(chat, -10));
    QCOMPARE(rig.column(chat, "unreadMentionsCount").toInt(), 0);
    QCOMPARE(rig.model->getChatFirstUnreadMentionServerMessageId(chat), 0);

    // The emptied list is what a restart reads back.
    QVERIFY(rig.restart());
    QCOMPARE(rig.model->getChatFirstUnreadMentionServerMessageId(chat), 0);
    int count = -1;
    QCOMPARE(rig.model->getChatUnreadMentionCount(chat, count), 0);
    QCOMPARE(count, 0);
}

// A new pointer is taken only if it is greater than the present one. After 50, both 50 and 40 are
// refused and the stored row keeps 50. An unknown chat refuses the write and reads as 0.
void TestChatsModel::lastReadPointerOnlyMovesForward() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(12);
    QVERIFY(rig.model->initialize());
    QVERIFY(rig.model->setChatLastReadMessage(chat, 50));
    QVERIFY(!rig.model->setChatLastReadMessage(chat, 50));
    QVERIFY(!rig.model->setChatLastReadMessage(chat, 40));
    QCOMPARE(rig.model->getChatLastReadMessage(chat), 50);
    QCOMPARE(rig.column(chat, "lastReadServerMessageId").toLongLong(), 50);
    QVERIFY(!rig.model->setChatLastReadMessage(999, 60));
    QCOMPARE(rig.model->getChatLastReadMessage(999), 0);
}

// Each setter here must change the model's memory and the storage together. Columns are read right
// after the call, and the first-messages record is checked again over a restart.
void TestChatsModel::writeThroughSetters() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(13);
    const qint64 self = rig.singleChat(rig.me);
    // Bit 1 of options is the one setChatMuted() sets further down. The chat with oneself is
    // therefore stored as muted, which gives the last mute check something to overrule.
    QVERIFY(
        rig.contacts.sql(QStringLiteral("UPDATE Chats SET options = 1 WHERE id = %1").arg(self)));
    QVERIFY(rig.model->initialize());

    QSignalSpy drafts(rig.model.get(), &ChatsModelInterface::callbackChatDraftChanged);
    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("hello");
    draft.replyId = 77;
    QVERIFY(rig.model->setChatDraftV2(chat, draft));
    // The reply id 77 of this draft does not end up in the draftReplyId column, which stays 0.
    QCOMPARE(rig.column(chat, "draftReplyId").toLongLong(), 0);
    QCOMPARE(drafts.count(), 1);
    QVERIFY(!rig.model->setChatDraftV2(999, draft));

    QVERIFY(rig.model->setChatMissedCalls(chat, 2));
    QCOMPARE(rig.column(chat, "missedCallsCount").toInt(), 2);
    QVERIFY(rig.model->setChatSenderDisplayName(chat, QStringLiteral("Bob")));
    QCOMPARE(rig.model->getSenderDisplayName(chat), QStringLiteral("Bob"));

    QSignalSpy muted(rig.model.get(), &ChatsModelInterface::callbackChatMuteChanged);
    QVERIFY(rig.model->setChatMuted(chat, true));
    // The mask picks out the mute bit, so other bits in the same column cannot affect the check.
    QCOMPARE(rig.column(chat, "options").toInt() & 1, 1);
    QCOMPARE(muted.count(), 1);
    bool isMuted = false;
    QCOMPARE(rig.model->getChatMuted(chat, isMuted), 0);
    QVERIFY(isMuted);
    // A chat with oneself is never muted.
    isMuted = true;
    // The call succeeds and writes false over the true set above, although the row still has the
    // mute bit.
    QCOMPARE(rig.model->getChatMuted(self, isMuted), 0);
    QVERIFY(!isMuted);

    ChatInfoInterface::ChatFirstMessagesInfoInt first{chat, 5, QStringLiteral("svc")};
    rig.model->setChatFirstMessages(first);
    QCOMPARE(rig.model->getChatFirstMessages(chat).firstMessageId, 5);
    // The check before this line could be met from memory alone. After the restart the text and
    // the chat id must come out of storage.
    QVERIFY(rig.restart());
    QCOMPARE(rig.model->getChatFirstMessages(chat).firstServiceMessage, QStringLiteral("svc"));
    QCOMPARE(rig.model->getChatFirstMessages(chat).chatId, chat);
}

// The type is the raw number of a ChatType and the flags are positions in the properties' flag
// array. A flag has no meaning alone, since the rows show the same position giving different
// answers for different types.
void TestChatsModel::propertyFlagsByType_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<int>>("flags");
    QTest::addColumn<bool>("unencrypted");
    QTest::addColumn<bool>("freeToJoin");
    QTest::addColumn<bool>("local");
    QTest::addColumn<qint64>("idOnServer");
    QTest::newRow("open group") << 1 << QList<int>{0, 2, 5, 6} << true << false << false
                                << qint64(40);
    QTest::newRow("open channel") << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6} << true << true << false
                                  << qint64(41);
    // Flags 5 and 6 are also set in the open rows and flag 9 in the device bot row, yet this chat
    // is neither unencrypted, free to join nor local, because its type rules them out.
    QTest::newRow("flags of a single chat do not count")
        << 0 << QList<int>{5, 6, 9} << false << false << false << qint64(42);
    // Flag 0 is set as in the open rows, but the chat is local and does not count as unencrypted.
    QTest::newRow("device bot") << 1 << QList<int>{0, 1, 9, 11} << false << false << true
                                << qint64(43);
    QTest::newRow("ordinary group") << 1 << QList<int>{} << false << false << false << qint64(44);
}

void TestChatsModel::propertyFlagsByType() {
    QFETCH(int, type);
    QFETCH(QList<int>, flags);
    QFETCH(bool, unencrypted);
    QFETCH(bool, freeToJoin);
    QFETCH(bool, local);
    QFETCH(qint64, idOnServer);
    ChatsRig rig;
    QVERIFY(rig.ready);
    // Filled by hand because groupChat() offers no way to set a type or flags. A second member is
    // added too, so that the membership checks below have someone besides the user.
    ChatsLocalStorageInterface::ChatInfo info;
    info.type = CoreApi::ChatType(type);
    info.idOnServer = idOnServer;
    for (const int flag : flags) {
        info.properties.flags[size_t(flag)] = true;
    }
    qint64 chat = 0;
    QVERIFY(rig.chatsStorage->addNewGroupChat(info, &chat));
    QVERIFY(rig.chatsStorage->addMembersToChat(
        chat, {{rig.me, CoreApi::ChatMemberRole::Admin, QString()},
               {rig.peer, CoreApi::ChatMemberRole::User, QString()}}));
    QVERIFY(rig.model->initialize());
    QCOMPARE(rig.model->isChatUnencrypted(chat), unencrypted);
    QCOMPARE(rig.model->isUnencryptedChannelFreeToJoin(chat), freeToJoin);
    QCOMPARE(rig.model->isChatLocal(chat), local);
    QCOMPARE(rig.model->getGroupChatId(idOnServer), chat);
    QCOMPARE(static_cast<ChatInfoInterface&>(*rig.model).getChatIdOnServer(chat), idOnServer);
    QCOMPARE(rig.model->getMembersHashes(chat).size(), 2);
    QVERIFY(!rig.model->isChatLocal(999));
    // With flag 2 an ordinary member does not see itself among the administrators.
    QList<qint64> members;
    // The user is still an administrator here and is listed in every row, with or without flag 2.
    QCOMPARE(rig.model->getChatMembersList(chat, members), 0);
    QCOMPARE(members.contains(rig.me), true);
    QVERIFY(rig.model->getChatById(chat)->members.contains(rig.peer));
    // getChatById() gives the model's own record, not a copy, so this changes the role the model
    // works with. Nothing is stored, which is enough as the model is not restarted.
    rig.model->getChatById(chat)->members[rig.me].role = CoreApi::ChatMemberRole::User;
    members.clear();
    QCOMPARE(rig.model->getChatMembersList(chat, members), 0);
    // The same user, now an ordinary member, is missing in the rows that have flag 2, which are
    // the two open ones, and present in the others.
    QCOMPARE(members.contains(rig.me), !flags.contains(2));
    // Taken out, the user is listed whatever the flags: the chat is closed for him.
    rig.model->getChatById(chat)->members[rig.me].role = CoreApi::ChatMemberRole::Excluded;
    members.clear();
    QCOMPARE(rig.model->getChatMembersList(chat, members), 0);
    QVERIFY(members.contains(rig.me));
}

// Only a small avatar is stored. The model returns it at once in place of the big one and asks the
// server in the background, and the first request must not stop the second.
void TestChatsModel::bigAvatarIsAskedForEachTime() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(17);
    QVERIFY(rig.chatsStorage->updateChatSmallAvatar(chat, "small"));
    QVERIFY(rig.model->initialize());
    QSignalSpy answers(rig.client.connection.get(),
                       &FrontendConnectionInterface::callbackGetGroupAvatarV2Result);
    QByteArray avatar;
    QCOMPARE(rig.model->getChatBigAvatarV2(chat, avatar), 0);
    QCOMPARE(avatar, QByteArray("small"));
    avatar.clear();
    QCOMPARE(rig.model->getChatBigAvatarV2(chat, avatar), 0);
    QCOMPARE(avatar, QByteArray("small"));
    // Offline, the connection answers each request it got with a failure.
    QTRY_COMPARE(answers.count(), 2);
    QCOMPARE(answers.at(1).at(0).toULongLong(), quint64(chat));
    QCOMPARE(rig.model->getChatBigAvatarV2(999, avatar), 1);
}

// The device bot's chat needs an id before the chat itself exists. The model takes the one after
// the last id used, saves it in the settings and returns that same id from then on.
void TestChatsModel::deviceBotChatIdIsReservedOnce() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 chat = rig.groupChat(14);
    QVERIFY(rig.model->initialize());
    qint64 bot = 0;
    QCOMPARE(rig.model->getDeviceBotChatId(bot), 0);
    // If the group got id 1, for example, the bot gets 2, and the chat added below must get
    // neither.
    QCOMPARE(bot, chat + 1);
    QCOMPARE(
        rig.contacts.settings->getValue("specialChatIdsSection", "deviceBotChatId").toLongLong(),
        bot);

    // The reserved id is taken: the next chat gets another, and a restart keeps the first.
    const qint64 next = rig.groupChat(15);
    QVERIFY(next != bot);
    QVERIFY(rig.restart());
    qint64 again = 0;
    QCOMPARE(rig.model->getDeviceBotChatId(again), 0);
    QCOMPARE(again, bot);
}

void TestChatsModel::deviceBotChatIdWaitsForFirstChat() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    // A chats table that never held a row has no counter to reserve from.
    QVERIFY(rig.contacts.sql(QStringLiteral("DELETE FROM sqlite_sequence WHERE name = 'Chats'")));
    QVERIFY(rig.model->initialize());
    qint64 bot = 0;
    // Code 1 means no id could be reserved yet. Nothing may be saved in that case, since a saved
    // guess could clash with the first real chat, so the setting still reads as 0.
    QCOMPARE(rig.model->getDeviceBotChatId(bot), 1);
    QCOMPARE(
        rig.contacts.settings->getValue("specialChatIdsSection", "deviceBotChatId").toLongLong(),
        0);
    // The first insert brings the counter row back, and the reservation then succeeds with the id
    // after this chat.
    const qint64 chat = rig.groupChat(16);
    QVERIFY(rig.restart());
    QCOMPARE(rig.model->getDeviceBotChatId(bot), 0);
    QCOMPARE(bot, chat + 1);
}

// The single chat has no server id, so it carries 0, the same key the system chat sits under.
// Removing it must not clear that key, or the system chat would be lost with it.
void TestChatsModel::removeChatKeepsOtherServerEntries() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 local = rig.singleChat(rig.peer);
    const qint64 group = rig.groupChat(30);
    QVERIFY(rig.model->initialize());
    // The hidden system chat sits under server id 0 and in no other map.
    auto system = std::make_shared<_Chat>(900, CoreApi::ChatType::Group);
    system->hidden = true;
    static_cast<SystemChatModel*>(rig.model.get())->putUnderServerId(0, system);

    QSignalSpy removed(rig.model.get(), &ChatsModelInterface::chatRemovedInternal);
    // Holds a share of the record across the removal, so it can still be read once the model has
    // let go of it.
    const ChatsModel::ChatPtr kept = rig.model->getChatById(local);
    rig.model->removeChat(local);
    QCOMPARE(removed.count(), 1);
    // The second argument of the signal is the server id of the removed chat, and 0 says that this
    // one never had any.
    QCOMPARE(removed.first().at(1).toLongLong(), 0);
    QVERIFY(!rig.model->isChatExist(local));
    qint64 found = 0;
    QCOMPARE(rig.model->getSingleChatId(rig.peer, found), 1);
    QCOMPARE(rig.model->getChatByIdOnServer(0), system);
    // A caller's record outlives the removal; the row is the caller's to delete.
    QCOMPARE(kept->id, local);
    QCOMPARE(rig.column(local, "id").toLongLong(), local);

    rig.model->removeChat(group);
    QCOMPARE(rig.model->getGroupChatId(30), 0);
    QCOMPARE(rig.model->getChatByIdOnServer(0), system);
    // An unknown id is ignored without a signal, so the count stays at 2, one for each chat that
    // was really removed.
    rig.model->removeChat(12345);
    QCOMPARE(removed.count(), 2);
}

void TestChatsModel::orderedListDropsHiddenChats() {
    ChatsRig rig;
    QVERIFY(rig.ready);
    // Each chat covers one case: two ordinary ones with messages, a hidden one, one without
    // messages, and one with server id 0.
    const qint64 older = rig.groupChat(20);
    const qint64 newer = rig.groupChat(21);
    const qint64 hidden = rig.groupChat(22, true);
    const qint64 quiet = rig.groupChat(23);
    const qint64 unsent = rig.groupChat(0);
    // The parameters are chat, sender's message id and time, while the SQL takes the time before
    // the message id. The arg() calls follow the SQL order.
    const auto message = [&](qint64 chat, qint64 sender, qint64 when) {
        return rig.contacts.sql(QStringLiteral("INSERT INTO Messages(chatId, contactId, dateTime, "
                                               "senderMessageId) VALUES(%1, %2, %3, %4)")
                                    .arg(chat)
                                    .arg(rig.me)
                                    .arg(when)
                                    .arg(sender));
    };
    // The older chat was created first but has the earlier message, so order by id and order by
    // time differ. The hidden chat's 2000 would fall between the two visible ones if it were not
    // dropped.
    QVERIFY(message(older, 1, 1000));
    QVERIFY(message(newer, 2, 3000));
    QVERIFY(message(hidden, 3, 2000));
    QVERIFY(message(unsent, 4, 500));
    QVERIFY(rig.model->initialize());

    // Chats with messages first, newest first; hidden ones and ones never sent to the server
    // leave; a chat without messages follows.
    QList<qint64> list;
    rig.model->getChatsListOrdered(list);
    QCOMPARE(list, (QList<qint64>{newer, older, quiet}));
}

void TestChatsModel::clearChatName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("cleared");
    // Trimming takes the space and tab in front and the space at the end, leaving a line feed
    // inside the name, which is then stripped.
    QTest::newRow("trim then strip") << QStringLiteral(" \tTeam\nA ") << QStringLiteral("TeamA");
    // The bell is not white space, so trimming stops at it. Once it is stripped, the space behind
    // it becomes the first character and stays, which shows that no second trim follows.
    QTest::newRow("inner spaces stay") << QStringLiteral("\a x") << QStringLiteral(" x");
    // Each character is placed between two letters, where trimming cannot reach it, so only the
    // stripping step can remove it.
    const QList<QPair<const char*, QChar>> controls = {{"bell", QChar(0x07)},
                                                       {"backspace", QChar(0x08)},
                                                       {"tab", QChar(0x09)},
                                                       {"line feed", QChar(0x0A)},
                                                       {"vertical tab", QChar(0x0B)},
                                                       {"form feed", QChar(0x0C)},
                                                       {"carriage return", QChar(0x0D)},
                                                       {"escape", QChar(0x1B)},
                                                       {"nul", QChar(0x00)}};
    for (const auto& control : controls) {
        QTest::newRow(control.first)
            << QStringLiteral("a%1b").arg(control.second) << QStringLiteral("ab");
    }
    const QString other = QStringLiteral("a%1b").arg(QChar(0x01));
    QTest::newRow("other controls stay") << other << other;
    // A name field cut at its limit leaves half of an emoji.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units and at(0) is the first of them. The lone half goes, and so
    // does the space before it, so the cut comes before the trim. The complete emoji earlier in
    // the name is kept.
    QTest::newRow("half of an emoji")
        << QStringLiteral("Team ") + emoji + QStringLiteral(" ") + emoji.at(0)
        << QStringLiteral("Team ") + emoji;
}

void TestChatsModel::clearChatName() {
    QFETCH(QString, name);
    QFETCH(QString, cleared);
    QCOMPARE(ChatsModel::clearChatName(name), cleared);
}

// Runs without a GUI but still with an application object and event loop, which the waiting checks
// need.
QTEST_GUILESS_MAIN(TestChatsModel)
#include "tst_chatsmodel.moc"

// Receiving.
void TestChatsModel::singleChatTakesServerIdOnce() {
    // A single chat may be given a server id once, and only one that no other chat holds. A
    // refused call must leave both chats as they were.
    ChatsRig rig;
    QVERIFY(rig.ready);
    const qint64 single = rig.singleChat(rig.peer);
    const qint64 group = rig.groupChat(77);
    QVERIFY(rig.model->initialize());

    QVERIFY(!rig.model->updateChatIdOnServer(single, 77));  // another chat's id
    QVERIFY(!rig.model->updateChatIdOnServer(999, 88));     // unknown chat
    QVERIFY(rig.model->updateChatIdOnServer(single, 88));
    QVERIFY(!rig.model->updateChatIdOnServer(single, 89));  // it has one now
    // The lookup by server id also finds a single chat, despite its name.
    QCOMPARE(rig.model->getGroupChatId(88), single);
    QCOMPARE(rig.model->getChatIdOnServer(single), qint64(88));
    // The refused attempt with 77 did not take that id away from the group.
    QCOMPARE(rig.model->getGroupChatId(77), group);
    QCOMPARE(rig.column(single, QStringLiteral("idOnServer")).toLongLong(), qint64(88));
    // Kept across a restart.
    QVERIFY(rig.restart());
    // The lookup by server id is filled again from the stored rows, and single chats that have an
    // id are included.
    QCOMPARE(rig.model->getGroupChatId(88), single);
}
