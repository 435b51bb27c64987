/*
 * Exercises a ChatPresenter by binding it to a chat id and comparing its properties and signals
 * with what the chat's state calls for. Made-up chats are written straight into the repository's
 * cache, so flags and event routing are checked at once, while the live chat with the peer is
 * polled with timeouts. trueFlags() and SignalLog reduce flags and emissions to lists, so an
 * unexpected extra entry fails a comparison just as a missing one does. The slots share one
 * running client; cleanup() restores two shared values between rows, and the last slot removes the
 * repository for good.
 */
#include <QMetaMethod>
#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

#include "chatpresenterfixture.h"
#include "core/api/messages/types/mimetypes.h"

// The chat presenter over a real core signed in to the stand-in as anna, the peer program as
// bert in the single chat: binding, the permission flags over chats of the repository's cache,
// which chat events reach it, sending, read marks and the peer's blocking.

using namespace presentertest;

namespace {

// Ids of chats and contacts made up in the repositories' caches; the core knows none of them.
constexpr qint64 kMadeUpChat = 7700000;
constexpr qint64 kMadeUpPeer = 7800000;
// Sits beside anna in the rows that are not single chats, as an administrator, so a row where anna
// is a plain user would fail if hasAdminRights looked at other members' roles.
constexpr qint64 kOtherMember = 7800001;

// trueFlags() reports names in this order and list comparison is order sensitive, so the expected
// lists must keep to it as well. A name for which the presenter has no property reads as an
// invalid QVariant and so as false, which means a typo here would drop a flag from the checks
// without an error.
const QStringList kFlags{
    "canCall",        "canEditChatProperties", "canLeaveChat",   "canSearch",
    "canSendMessage", "canSendAttachment",     "canOpenDetails", "showFilesAndMedia",
    "showMemberList", "hasAdminRights",        "chatClosed"};

// The names of the flags that read true.
QStringList trueFlags(const QObject& presenter) {
    QStringList names;
    for (const QString& flag : kFlags) {
        if (presenter.property(flag.toLatin1()).toBool()) names << flag;
    }
    return names;
}

// Every emission of the presenter's own signals, by name.
class SignalLog {
public:
    // Attaches one spy per signal, so it counts from the moment of construction. Create it after
    // the setup whose signals should not be counted, or before setChatId() when the binding itself
    // is being watched.
    explicit SignalLog(QObject* object) {
        const QMetaObject* meta = object->metaObject();
        // Starting at methodOffset() leaves out what the base classes declare, such as destroyed
        // and objectNameChanged of QObject. Slots and invokable methods sit in the same range and
        // are skipped by their method type.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            spies_.push_back(std::make_unique<QSignalSpy>(object, method));
            names_ << QString::fromLatin1(method.name());
        }
    }
    // Sorted, one entry per emission.
    QStringList emitted() const {
        // Repeats a name once for each time its signal fired, so a signal emitted twice shows up
        // as two equal entries and fails against a list that has it once. The sort gives up the
        // order of emission, which the tests do not depend on.
        QStringList list;
        for (size_t i = 0; i < spies_.size(); ++i) {
            for (int n = 0; n < spies_[i]->count(); ++n) list << names_.at(int(i));
        }
        list.sort();
        return list;
    }
    // Answers null for a name that is not among the recorded signals. The callers use the result
    // without a check, so the name passed in has to match the signal's declaration exactly.
    const QSignalSpy* spy(const QString& name) const {
        const int index = names_.indexOf(name);
        return index < 0 ? nullptr : spies_[size_t(index)].get();
    }

private:
    // Parallel to names_: the same index in both belongs to one signal, so they must be filled
    // together. Holding the spies by pointer keeps them at a fixed address while the vector grows.
    std::vector<std::unique_ptr<QSignalSpy>> spies_;
    QStringList names_;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared. withoutChatRepository() has to
// stay last, because it unregisters the repository and does not put it back.
class TestChatPresenter : public ChatPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    void cleanup();

    void unboundReadsNeutral();
    void bindsTheSingleChat();
    void permissionFlags_data();
    void permissionFlags();
    void chatEventsReachOnlyTheBoundChat_data();
    void chatEventsReachOnlyTheBoundChat();
    void sendsTextWithEntities();
    void sendsAContainerFile();
    void readMarkAndUnreadCount();
    void blockingThePeer_data();
    void blockingThePeer();
    void withoutChatRepository();

private:
    QSharedPointer<Chat> madeUpChat(qint64 id, Chat::Type type, bool encrypted, bool freeToJoin,
                                    const QList<Chat::Member>& members);

    // The id the repository held once the client had started. A device-bot row overwrites the
    // static member, and cleanup() copies this value back.
    qint64 deviceBotChatId_ = 0;
};

// The id is read after startWithChat(), so that what gets restored later is the value of a running
// client.
void TestChatPresenter::initTestCase() {
    startWithChat();
    deviceBotChatId_ = ChatRepository::deviceBotChatId_;
}

// Runs after every data row as well as after every plain slot, also when a check failed and the
// slot returned early. Without it a device-bot row or a row without profile editing would change
// the flags seen by the rows that follow.
void TestChatPresenter::cleanup() {
    ChatRepository::deviceBotChatId_ = deviceBotChatId_;
    features().canEditProfile = true;
}

// Shapes the cache entry of a chat id into the given state and returns it for further changes,
// such as setJoined(). The entry is marked loaded last, when its type, members and name are in
// place. Passing no members gives a chat whose peer is unknown.
QSharedPointer<Chat> TestChatPresenter::madeUpChat(qint64 id, Chat::Type type, bool encrypted,
                                                   bool freeToJoin,
                                                   const QList<Chat::Member>& members) {
    // The lookup itself supplies an entry for an id the core has never heard of, which is what
    // makes it possible to invent chats here.
    const QSharedPointer<Chat> chat = chats()->getChatById(id);
    chat->setType(type);
    chat->setEncrypted(encrypted);
    chat->setFreeToJoin(freeToJoin);
    chat->setMembers(members);
    chat->setName(QStringLiteral("made up %1").arg(id));
    chat->markLoaded();
    return chat;
}

void TestChatPresenter::unboundReadsNeutral() {
    ChatPresenter presenter;
    QCOMPARE(presenter.objectName(), QStringLiteral("ChatPresenter"));
    // Used twice, for a presenter that was never bound and for one that was unbound again. A
    // failing QCOMPARE returns from the lambda alone: the failure is recorded, but the test goes
    // on with the lines after the call.
    const auto checkNeutral = [&] {
        QCOMPARE(presenter.chatId(), Int64(0));
        QCOMPARE(presenter.chatType(), -1);
        QCOMPARE(presenter.chatName(), QString());
        QCOMPARE(presenter.chatAvatarUrl(), QUrl());
        QCOMPARE(presenter.membersCount(), 0);
        QCOMPARE(presenter.members(), QVariantList());
        QCOMPARE(presenter.draft(), QVariantMap());
        QCOMPARE(presenter.singleChatContactId(), Int64(0));
        QCOMPARE(presenter.joinUrl(), QString());
        QVERIFY(!presenter.joined());
        QCOMPARE(presenter.unreadMessageCount(), 0);
        // canOpenDetails is the one flag that reads true without a chat, so it belongs to the
        // neutral state and is expected here.
        QCOMPARE(trueFlags(presenter), QStringList{"canOpenDetails"});
    };
    checkNeutral();
    QCOMPARE(presenter.inputFeedback().type, InputFeedback::None);
    QVERIFY(presenter.inputFeedback().enableSubmit);

    QSignalSpy idChanged(&presenter, &ChatPresenter::chatIdChanged);
    // The first call goes through the property system, the way a binding by name would, and the
    // second sets the same id directly. One chatIdChanged for the two shows that repeating the
    // current id announces nothing.
    presenter.setProperty("chatId", QVariant::fromValue(Int64(chat_)));
    presenter.setChatId(chat_);
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(presenter.chatId(), Int64(chat_));
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);

    // A joined channel with a join link, where anna is an administrator.
    const qint64 channel = kMadeUpChat - 1;
    // The id is 7699999, below the range permissionFlags() counts up from, so the two do not share
    // a cache entry. Anna is the sole member and has the Admin role, which gives hasAdminRights
    // something to lose on unbinding.
    madeUpChat(channel, Chat::Type::Channel, true, false, {{self_, Chat::ContactRole::Admin, {}}})
        ->setJoined(true);
    presenter.setChatId(channel);
    // The repository's signal is raised by hand, with result 0, the value the presenter accepts.
    // The checks follow without waiting, so the presenter has to take over the link while the
    // signal is being delivered.
    emit chats()->chatJoinUrl(channel, CoreApi::ChatJoinUrlResult(0),
                              QStringLiteral("https://join.example/channel"));
    QVERIFY(presenter.hasAdminRights());
    QVERIFY(presenter.joined());
    QCOMPARE(presenter.joinUrl(), QStringLiteral("https://join.example/channel"));

    // Unbinding leaves nothing of the chat, and says so.
    SignalLog log(&presenter);
    presenter.setChatId(0);
    // Three changes so far: to the live chat, to the channel and to 0. Setting 0 once more below
    // leaves the count at 3.
    QCOMPARE(idChanged.count(), 3);
    checkNeutral();
    QVERIFY(!presenter.hasAdminRights());
    // The log was opened with the channel still bound, so these counts belong to the unbinding.
    // Each of these properties had a value to give up, and whoever displays it would keep the old
    // one if its signal did not come. The name is passed on as the failure message.
    for (const char* name : {"canSendMessageChanged", "canSendAttachmentChanged",
                             "adminRightsChanged", "joinedChanged", "joinUrlChanged"}) {
        QVERIFY2(log.spy(name)->count() > 0, name);
    }
    presenter.setChatId(0);
    QCOMPARE(idChanged.count(), 3);
}

void TestChatPresenter::bindsTheSingleChat() {
    ChatPresenter presenter;
    // Opened before the binding so that the signals of the first load are counted too.
    SignalLog log(&presenter);
    presenter.setChatId(chat_);
    // The type and the peer of a live chat may arrive after setChatId() has returned, hence the
    // polling. The checks after these two rely on the chat being loaded by then.
    QTRY_COMPARE_WITH_TIMEOUT(presenter.chatType(), int(Chat::Type::SingleChat), twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.singleChatContactId(), Int64(bertContact_),
                              twocores::kWait);
    QVERIFY(log.spy("chatTypeChanged")->count() > 0);
    // The peer becomes known once and is announced once; a presenter that reported it again with
    // each refresh would fail here.
    QCOMPARE(log.spy("singleChatContactIdChanged")->count(), 1);
    QVERIFY(presenter.chatEncrypted());
    QVERIFY(!presenter.chatName().isEmpty());
    QVERIFY(presenter.members().contains(QVariant::fromValue(Int64(bertContact_))));
    QCOMPARE(presenter.membersCount(), presenter.members().size());
    QCOMPARE(trueFlags(presenter),
             (QStringList{"canCall", "canEditChatProperties", "canSearch", "canSendMessage",
                          "canSendAttachment", "canOpenDetails", "showFilesAndMedia"}));

    // Another presenter on the same chat starts from the cached entity at once.
    ChatPresenter second;
    // No polling this time: the peer and the flags have to be right as soon as setChatId()
    // returns, taken from what the first presenter's binding left in the cache.
    second.setChatId(chat_);
    QCOMPARE(second.singleChatContactId(), Int64(bertContact_));
    QCOMPARE(trueFlags(second), trueFlags(presenter));

    // A single chat whose members are not known has no peer to send to, not the last one.
    const qint64 unknownPeer = kMadeUpChat - 2;
    // The presenter still has bert as its peer when it moves to this chat. With an empty member
    // list the contact id has to fall back to 0 and sending has to be off, otherwise a message
    // could be meant for the previous peer.
    madeUpChat(unknownPeer, Chat::Type::SingleChat, true, false, {});
    second.setChatId(unknownPeer);
    QCOMPARE(second.singleChatContactId(), Int64(0));
    QVERIFY(!second.canSendMessage());
}

// One row per combination of chat state and anna's role, with the complete list of flags that must
// read true. A flag missing from a row's list is therefore required to be false. The lists follow
// the order of kFlags.
void TestChatPresenter::permissionFlags_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("freeToJoin");
    QTest::addColumn<int>("role");
    QTest::addColumn<bool>("peerBlocked");
    QTest::addColumn<bool>("canEditProfile");
    QTest::addColumn<bool>("deviceBot");
    QTest::addColumn<QStringList>("flags");

    const int single = int(Chat::Type::SingleChat);
    const int group = int(Chat::Type::GroupChat);
    const int privateChat = int(Chat::Type::Private);
    const int channel = int(Chat::Type::Channel);
    const int admin = int(Chat::ContactRole::Admin);
    const int user = int(Chat::ContactRole::User);
    const int excluded = int(Chat::ContactRole::Excluded);

    QTest::newRow("single") << single << true << false << user << false << true << false
                            << QStringList{"canCall",           "canEditChatProperties",
                                           "canSearch",         "canSendMessage",
                                           "canSendAttachment", "canOpenDetails",
                                           "showFilesAndMedia"};
    // Compared with the plain single chat, blocking takes away canSendMessage and
    // canSendAttachment and nothing else; calling stays possible.
    QTest::newRow("single, peer blocked")
        << single << true << false << user << true << true << false
        << QStringList{"canCall", "canEditChatProperties", "canSearch", "canOpenDetails",
                       "showFilesAndMedia"};
    // Switching off profile editing costs a single chat canEditChatProperties alone, since the
    // other six flags stay.
    QTest::newRow("single, no profile editing")
        << single << true << false << user << false << false << false
        << QStringList{"canCall",           "canSearch",      "canSendMessage",
                       "canSendAttachment", "canOpenDetails", "showFilesAndMedia"};
    // Without encryption a single chat loses canCall but keeps search and attachments. A group
    // without encryption loses those two as well, as its row below shows.
    QTest::newRow("single, not encrypted")
        << single << false << false << user << false << true << false
        << QStringList{"canEditChatProperties", "canSearch",      "canSendMessage",
                       "canSendAttachment",     "canOpenDetails", "showFilesAndMedia"};
    // The same chat state as the first row; the sole difference is that its id is made the
    // device-bot's. That is enough to drop calling, searching, sending and the details, leaving
    // two flags.
    QTest::newRow("device-bot") << single << true << false << user << false << true << true
                                << QStringList{"canEditChatProperties", "showFilesAndMedia"};
    QTest::newRow("group, admin") << group << true << false << admin << false << true << false
                                  << QStringList{"canCall",        "canEditChatProperties",
                                                 "canLeaveChat",   "canSearch",
                                                 "canSendMessage", "canSendAttachment",
                                                 "canOpenDetails", "showFilesAndMedia",
                                                 "showMemberList", "hasAdminRights"};
    QTest::newRow("group, user") << group << true << false << user << false << true << false
                                 << QStringList{"canCall",           "canLeaveChat",
                                                "canSearch",         "canSendMessage",
                                                "canSendAttachment", "canOpenDetails",
                                                "showFilesAndMedia", "showMemberList"};
    // An excluded member can still leave, search and look at files and members, but can neither
    // call nor send. This role is also what turns chatClosed on; the channel row for it expects
    // the same list.
    QTest::newRow("group, excluded")
        << group << true << false << excluded << false << true << false
        << QStringList{"canLeaveChat",      "canSearch",      "canOpenDetails",
                       "showFilesAndMedia", "showMemberList", "chatClosed"};
    QTest::newRow("group, not encrypted")
        << group << false << false << user << false << true << false
        << QStringList{"canLeaveChat", "canSendMessage", "canOpenDetails", "showFilesAndMedia",
                       "showMemberList"};
    // Not encrypted and free to join. Next to the unencrypted group above, freeToJoin additionally
    // hides the files and the member list, while sending text remains.
    QTest::newRow("comments chat")
        << group << false << true << user << false << true << false
        << QStringList{"canLeaveChat", "canSendMessage", "canOpenDetails"};
    QTest::newRow("channel, admin")
        << channel << true << false << admin << false << true << false
        << QStringList{"canCall",        "canEditChatProperties", "canLeaveChat",
                       "canSearch",      "canSendMessage",        "canSendAttachment",
                       "canOpenDetails", "showFilesAndMedia",     "showMemberList",
                       "hasAdminRights"};
    QTest::newRow("channel, user")
        << channel << true << false << user << false << true << false
        << QStringList{"canCall",           "canLeaveChat",      "canSearch",
                       "canSendMessage",    "canSendAttachment", "canOpenDetails",
                       "showFilesAndMedia", "showMemberList"};
    QTest::newRow("channel, excluded")
        << channel << true << false << excluded << false << true << false
        << QStringList{"canLeaveChat",      "canSearch",      "canOpenDetails",
                       "showFilesAndMedia", "showMemberList", "chatClosed"};
    // A channel without encryption. Here the role decides about writing: the administrator has
    // canSendMessage, the user in the next row does not, and neither may send attachments.
    QTest::newRow("broadcast, admin")
        << channel << false << false << admin << false << true << false
        << QStringList{"canEditChatProperties", "canLeaveChat", "canSendMessage", "canOpenDetails",
                       "hasAdminRights"};
    QTest::newRow("broadcast, user") << channel << false << false << user << false << true << false
                                     << QStringList{"canLeaveChat", "canOpenDetails"};
    // Anna's Admin role shows in hasAdminRights, yet it brings no canEditChatProperties here,
    // unlike in a group or channel. Calling, leaving and the member list are off as well.
    QTest::newRow("private") << privateChat << true << false << admin << false << true << false
                             << QStringList{"canSearch",         "canSendMessage",
                                            "canSendAttachment", "canOpenDetails",
                                            "showFilesAndMedia", "hasAdminRights"};
}

void TestChatPresenter::permissionFlags() {
    QFETCH(int, type);
    QFETCH(bool, encrypted);
    QFETCH(bool, freeToJoin);
    QFETCH(int, role);
    QFETCH(bool, peerBlocked);
    QFETCH(bool, canEditProfile);
    QFETCH(bool, deviceBot);
    QFETCH(QStringList, flags);

    // Static, so it keeps counting across rows: the first row gets 7700001, the second 7700002.
    // With an id of its own, a row cannot pick up state left in the cache by the one before.
    static qint64 next = kMadeUpChat;
    const qint64 id = ++next;
    const bool isSingle = type == int(Chat::Type::SingleChat);
    QList<Chat::Member> members;
    // A single chat gets the made-up peer as a plain user, the other types get the second
    // administrator. Anna follows with the role of the row, which is the role the flags must
    // reflect.
    members << Chat::Member{isSingle ? kMadeUpPeer : kOtherMember,
                            isSingle ? Chat::ContactRole::User : Chat::ContactRole::Admin,
                            {}};
    members << Chat::Member{self_, Chat::ContactRole(role), {}};
    // A chat the user has joined: one only looked at is not written in.
    madeUpChat(id, Chat::Type(type), encrypted, freeToJoin, members)->setJoined(true);
    // The peer's contact entry is shared by the rows, so the flag is written for every row, also
    // when it is false. It has to be set before the presenter binds, because the flags are
    // compared right after setChatId().
    contacts()->getContactById(kMadeUpPeer)->setBlockedFlag(peerBlocked);
    features().canEditProfile = canEditProfile;
    if (deviceBot) ChatRepository::deviceBotChatId_ = id;

    ChatPresenter presenter;
    presenter.setChatId(id);
    QCOMPARE(presenter.chatType(), type);
    QCOMPARE(presenter.deviceBotChat(), deviceBot);
    // A peer is reported for single chats alone; in the other types the id stays 0 although there
    // is another member.
    QCOMPARE(presenter.singleChatContactId(), Int64(isSingle ? kMadeUpPeer : 0));
    QCOMPARE(trueFlags(presenter), flags);
    contacts()->getContactById(kMadeUpPeer)->setBlockedFlag(false);
}

// Pairs each event with the signals the presenter must emit when the event names the bound chat.
// For another chat or id 0 the list is empty. Eleven events give three rows and "loaded" gives
// two, 35 rows in all.
void TestChatPresenter::chatEventsReachOnlyTheBoundChat_data() {
    QTest::addColumn<QString>("event");
    // 0 the bound chat, 1 another chat, 2 chat id 0.
    QTest::addColumn<int>("target");
    QTest::addColumn<QStringList>("emitted");
    const QList<QPair<QString, QStringList>> events{
        {"name", {"chatNameChanged"}},
        {"avatar", {"chatAvatarUrlChanged"}},
        {"muted", {"chatMutedChanged"}},
        {"unread", {"unreadMentionCountChanged", "unreadMessageCountChanged"}},
        {"joined", {"canSendAttachmentChanged", "canSendMessageChanged", "joinedChanged"}},
        {"join link", {"joinUrlChanged"}},
        {"join link failed", {}},
        {"instant view", {"ivInfoChanged"}},
        {"update error", {"chatUpdateError"}},
        {"input feedback", {"inputFeedbackChanged"}},
        {"draft", {"draftChanged"}},
        {"loaded", {}},
    };
    for (const auto& event : events) {
        // A load of the bound chat re-announces everything; the bind test covers it.
        if (event.first != QLatin1String("loaded"))
            QTest::addRow("%s", qPrintable(event.first)) << event.first << 0 << event.second;
        QTest::addRow("%s, another chat", qPrintable(event.first))
            << event.first << 1 << QStringList();
        QTest::addRow("%s, chat 0", qPrintable(event.first)) << event.first << 2 << QStringList();
    }
}

void TestChatPresenter::chatEventsReachOnlyTheBoundChat() {
    QFETCH(QString, event);
    QFETCH(int, target);
    QFETCH(QStringList, emitted);
    // Two ids are taken per row, 7701001 and 7701002 in the first. The offset of 1000 keeps them
    // clear of the ids handed out by permissionFlags().
    static qint64 next = kMadeUpChat + 1000;
    const qint64 bound = ++next;
    const qint64 other = ++next;
    const QSharedPointer<Chat> chat = madeUpChat(bound, Chat::Type::GroupChat, true, false,
                                                 {{self_, Chat::ContactRole::User, {}}});
    madeUpChat(other, Chat::Type::GroupChat, true, false, {{self_, Chat::ContactRole::User, {}}});
    ChatPresenter presenter;
    presenter.setChatId(bound);
    QCOMPARE(presenter.draft().value("text").toString(), QString());
    const qint64 targetId = target == 0 ? bound : target == 1 ? other : 0;
    Draft draft;
    draft.text = QStringLiteral("written elsewhere");
    // The draft is stored in both entries before the log opens, so that signals raised by storing
    // it are not counted as a reaction to the event.
    chat->setDraft(draft);
    chats()->getChatById(other)->setDraft(draft);

    SignalLog log(&presenter);
    ChatRepository* repository = chats();
    // One of these conditions holds per row. The signals are emitted on the repository or the chat
    // service directly, without a change made through the core, so what is tested is the
    // presenter's own filter by chat id.
    if (event == "name") emit repository->chatNameChanged(targetId);
    if (event == "avatar") emit repository->chatAvatarUrlChanged(targetId);
    if (event == "muted") emit repository->chatMutedChanged(targetId);
    if (event == "unread") emit repository->chatUnreadMessageCountChanged(targetId);
    if (event == "joined") emit repository->chatJoined(targetId, true);
    if (event == "join link")
        emit repository->chatJoinUrl(targetId, CoreApi::ChatJoinUrlResult(0),
                                     QStringLiteral("https://join.example/abc"));
    if (event == "join link failed")
        emit repository->chatJoinUrl(targetId, CoreApi::ChatJoinUrlResult(1),
                                     QStringLiteral("https://join.example/failed"));
    if (event == "instant view") {
        ResolvedUrlInfo info;
        info.url = QStringLiteral("app://iv/1");
        info.originalUrl = QStringLiteral("https://example.org/page");
        info.type = 1;
        emit repository->chatIVInfoLoaded(targetId, info);
    }
    if (event == "update error") emit repository->chatUpdateError(targetId);
    if (event == "input feedback") {
        InputFeedback feedback;
        feedback.text = QStringLiteral("Slow down");
        feedback.type = InputFeedback::NegativeMessage;
        feedback.enableSubmit = false;
        emit client_->chatService()->inputFeedbackReceived(targetId, feedback);
    }
    if (event == "draft") emit repository->chatDraftChanged(targetId);
    if (event == "loaded") emit repository->chatDataLoaded(targetId);
    // The log is sorted, so the expected names must be sorted too. The comparison comes right
    // after the emit and requires the presenter to react during delivery.
    emitted.sort();
    QCOMPARE(log.emitted(), emitted);

    // False for the foreign targets and also for a failed join link in the bound chat, which
    // expects no signal. The comparisons below then demand that the values stayed at their
    // defaults.
    const bool reached = !emitted.isEmpty();
    QCOMPARE(presenter.joinUrl(), reached && event == "join link"
                                      ? QStringLiteral("https://join.example/abc")
                                      : QString());
    QCOMPARE(presenter.joined(), reached && event == "joined");
    // Holds for the row that names the other chat as joined as well: the signal must not make the
    // presenter mark that chat's entry.
    QCOMPARE(chats()->getChatById(other)->joined(), false);
    QCOMPARE(presenter.ivInternalUrl(),
             reached && event == "instant view" ? QStringLiteral("app://iv/1") : QString());
    QCOMPARE(presenter.ivOriginalUrl(), reached && event == "instant view"
                                            ? QStringLiteral("https://example.org/page")
                                            : QString());
    QCOMPARE(presenter.inputFeedback().text,
             reached && event == "input feedback" ? QStringLiteral("Slow down") : QString());
    QCOMPARE(presenter.inputFeedback().enableSubmit, !(reached && event == "input feedback"));
    if (reached && event == "update error") {
        QCOMPARE(log.spy("chatUpdateError")->first().first().toString(),
                 QStringLiteral("Update error. Try again later."));
    }
}

void TestChatPresenter::sendsTextWithEntities() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.sendTextMessage(QStringLiteral("good night"),
                              entitiesOf({{TextEntity::Bold, 5, 10}}));
    const Received received = nextAtPeer();
    QCOMPARE(received.text, QStringLiteral("good night"));
    QCOMPARE(describe(received.entities), QStringLiteral("Bold:5-10"));
}

void TestChatPresenter::sendsAContainerFile() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    const QString path = QStringLiteral("/.chats/%1/plan.txt").arg(chat_);
    // The file has to be in the container before sending, since the presenter is given a container
    // path and not a path of the host.
    QVERIFY(writeContainerFile(path, "the plan"));
    presenter.sendMessageWithFile(path);
    Received received = nextAtPeer();
    QCOMPARE(received.mimeType, QByteArray(CoreApi::MIMETYPE_DATA));
    QCOMPARE(received.text, QString());

    // Empty paths send nothing: the marker is the next thing the peer gets.
    presenter.sendMessageWithFile(QString());
    presenter.sendMessageWithImage(QString());
    presenter.sendTextMessage(QStringLiteral("after the empty paths"));
    // Had one of the empty paths produced a message, it would come out here first and the text
    // would differ. That proves the absence without waiting for a timeout.
    received = nextAtPeer();
    QCOMPARE(received.text, QStringLiteral("after the empty paths"));
}

void TestChatPresenter::readMarkAndUnreadCount() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy unreadChanged(&presenter, &ChatPresenter::unreadMessageCountChanged);
    // The pair holds two ids of one message: first is used on anna's side to mark it read, second
    // to look it up at the peer.
    const QPair<qint64, qint64> sent = peerSends("are you coming");
    QVERIFY(sent.first > 0);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.unreadMessageCount() > 0, twocores::kWait);
    QVERIFY(unreadChanged.count() > 0);

    presenter.setMessageReadStatus(sent.first);
    // Reading the message here must travel back to the sender, so the peer's copy is asked again
    // and again until its status field says Read. This gets a limit of 30 seconds of its own.
    QTRY_COMPARE_WITH_TIMEOUT(peerMessage(sent.second).value(2).toInt(),
                              int(CoreApi::MessageDeliveryStatus::Read), 30000);
    presenter.clearUnreadMessageCount();
    QTRY_COMPARE_WITH_TIMEOUT(presenter.unreadMessageCount(), 0, twocores::kWait);
}

void TestChatPresenter::blockingThePeer_data() {
    QTest::addColumn<bool>("entryLetGo");
    QTest::newRow("peer's entry cached") << false;
    // A thousand other contacts looked up push the peer's entry out of the repository's cache.
    QTest::newRow("peer's entry let go") << true;
}

void TestChatPresenter::blockingThePeer() {
    QFETCH(bool, entryLetGo);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    if (entryLetGo) {
        // Runs after the presenter is bound. The presenter must still learn of the block when the
        // cache no longer holds the entry it found at binding time. The ids start at bertContact_
        // + 1000001, away from the peer's own.
        for (qint64 id = 1; id <= 1000; ++id)
            contacts()->getContactById(bertContact_ + 1000000 + id);
    }
    // The spies start once sending is already possible, so changes from the first load do not
    // enter the counts.
    QSignalSpy sendChanged(&presenter, &ChatPresenter::canSendMessageChanged);
    QSignalSpy attachChanged(&presenter, &ChatPresenter::canSendAttachmentChanged);

    client_->contactService()->setContactBlocked(
        bertContact_, true, answers_.delegate<qint64, bool>(QStringLiteral("block")));
    QVERIFY(answers_.waitFor(QStringLiteral("block"), 1));
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.canSendMessage(), twocores::kWait);
    // The wait above ends with the first change; settling before the count gives a repeated
    // announcement the time to show up, so exactly one means one.
    settle();
    QCOMPARE(sendChanged.count(), 1);
    QCOMPARE(attachChanged.count(), 1);
    QVERIFY(!presenter.canSendAttachment());

    client_->contactService()->setContactBlocked(
        bertContact_, false, answers_.delegate<qint64, bool>(QStringLiteral("unblock")));
    QVERIFY(answers_.waitFor(QStringLiteral("unblock"), 1));
    // Waiting for the signal and then reading the flags checks that the value is already correct
    // when the change is announced. The count may exceed two here, unlike after blocking, where it
    // must be one.
    QTRY_VERIFY_WITH_TIMEOUT(sendChanged.count() > 1, twocores::kWait);
    QVERIFY(attachChanged.count() > 1);
    QVERIFY(presenter.canSendMessage());
    QVERIFY(presenter.canSendAttachment());
    answers_.verify();
}

void TestChatPresenter::withoutChatRepository() {
    Registry::unregisterObject(typeid(ChatRepository));
    ChatPresenter presenter;
    QSignalSpy idChanged(&presenter, &ChatPresenter::chatIdChanged);
    QSignalSpy typeChanged(&presenter, &ChatPresenter::chatTypeChanged);
    presenter.setChatId(chat_);
    // The id and the type are announced although the binding failed and chatId() still reads 0, so
    // that a display resets itself instead of keeping its old chat.
    QCOMPARE(idChanged.count(), 1);
    QCOMPARE(typeChanged.count(), 1);
    QCOMPARE(presenter.chatId(), Int64(0));
    QCOMPARE(presenter.members(), QVariantList());
    QCOMPARE(presenter.draft(), QVariantMap());
    // The members and draft messages are logged by the reads just above, one line per read, so an
    // additional call to either would break the counts below. For initProperties it is enough that
    // the message appears.
    QCOMPARE(log_->count(QStringLiteral(
                 "void ChatPresenter::setChatId(Int64) Unable to access chat repository")),
             1);
    QCOMPARE(log_->count(QStringLiteral("ChatPresenter members Chat repository is not available!")),
             1);
    QCOMPARE(log_->count(QStringLiteral("ChatPresenter draft Chat repository is not available!")),
             1);
    QVERIFY(log_->count(QStringLiteral("ChatPresenter initProperties Chat repository is not "
                                       "available!")) > 0);
}

QTEST_MAIN(TestChatPresenter)
#include "tst_chatpresenter.moc"
