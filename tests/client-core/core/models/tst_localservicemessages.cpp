// Local service lines of the messages model over a real messages storage on an encrypted
// container, the chats with unread service messages, and chat-change records applied in one
// storage commit or kept until their group chat becomes known.

#include <sqlite3.h>

#include <QSignalSpy>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "messagesmodeltestsupport.h"

using namespace messagesmodeltest;
using CoreApi::ApiV2::ChatChangesInfo;
using CoreApi::ApiV2::DownloadedMessage;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;
using ServiceLine = UserMessagesModelInterface::SeviceMessageData;
using Status = CoreApi::MessageDeliveryStatus;
using State = CoreApi::MessageContentState;
using Type = CoreApi::MessageType;
using Data = LocalMessagesStorageInterface::_MessageData;

namespace {

// A line added without a sender of its own is expected under kMe, while every message built by
// groupMessage comes from kPeer. The two must differ, because lookups by sender match the hash
// together with the sender's message id.
const QByteArray kMe = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");
constexpr qint64 kSingle = 1;
constexpr qint64 kGroup = 3;
constexpr qint64 kGroupServerId = 900;
// This id has no entry in the fake's serverIds until a test inserts one for kLateGroup. That
// insertion is how a group becomes known halfway through a test.
constexpr qint64 kUnknownServerId = 950;
// The local id the unknown group gets once the chats model knows it.
constexpr qint64 kLateGroup = 4;

// Answers the model's questions about chats with predictable values and records what the model
// writes back, so a test can check both the values and the number of writes. The serverIds map and
// the unreadSets list are inherited from FakeChatInfo.
class ChatInfo : public FakeChatInfo {
public:
    // The map goes from local id to server id: chat 1 is 101 on the server and chat 3 is 900. An
    // id that is not in it stands for a chat the client does not know.
    ChatInfo() { serverIds = {{kSingle, 101}, {kGroup, kGroupServerId}}; }
    bool isChatSingle(qint64 chatId) override { return chatId == kSingle; }
    // Both sides are listed, so the model itself has to leave its own hash out: the single-chat
    // row of serviceLine expects exactly one receiver, kPeer.
    QList<QByteArray> getMembersHashes(qint64) override { return {kPeer, kMe}; }
    // The local id is built into the answer. A result of "last-3" therefore proves that the model
    // translated server id 900 to chat 3 before asking.
    QString getChatLastServiceMessageId(qint64 chatId) override {
        return QStringLiteral("last-%1").arg(chatId);
    }
    ChatFirstMessagesInfoInt getChatFirstMessages(qint64 chatId) override {
        ChatFirstMessagesInfoInt info;
        info.chatId = chatId;
        info.firstServiceMessage = QStringLiteral("first-%1").arg(chatId);
        return info;
    }
    // Appends instead of overwriting, so a repeated or unwanted write shows up as an extra entry.
    void setChatModifiedTimestamp(qint64 chatId, const QDateTime& time) override {
        modified << qMakePair(chatId, time);
    }
    void setChatFirstMessages(const ChatFirstMessagesInfoInt& info) override { firsts << info; }

    QList<QPair<qint64, QDateTime>> modified;
    QList<ChatFirstMessagesInfoInt> firsts;
};

// SQLite calls this just before each commit on the hooked connection. Returning 0 lets the commit
// go on; any other value would turn it into a rollback.
int countCommit(void* counter) {
    ++*static_cast<int*>(counter);
    return 0;
}

// Everything one test needs: the rig with its store and model, the chat fake shared with that rig,
// and a commit counter. Each test function builds a new one, so no rows, parked messages or counts
// pass from one test or data row to the next.
struct Env {
    Env() : chats(std::make_shared<ChatInfo>()) {
        rig.chatInfo = chats;
        // A commit hook belongs to one SQLite connection, so it has to be set on the raw handle
        // under the store's own database. Commits made through another connection would not be
        // counted.
        sqlite3* handle = static_cast<sqlite3*>(rig.store.db().driver()->handle().value<void*>());
        sqlite3_commit_hook(handle, &countCommit, &commits);
        // Chat 4 gets its row up front, though no server id leads to it yet. Tests then make the
        // group known merely by adding the mapping.
        QSqlQuery(rig.store.db()).exec(QStringLiteral("INSERT INTO Chats(id) VALUES(4)"));
        // The insert above commits by itself and passes through the hook, so the count starts
        // again from zero.
        commits = 0;
    }
    UserMessagesModel& model() { return *rig.model; }
    // Reads the row back from the storage and not from the model, so a match shows that the line
    // was really written. Gives null when there is no such row; a test that dereferences the
    // result directly relies on the row being there.
    std::shared_ptr<_Message> stored(qint64 id) {
        auto message = std::make_shared<_Message>();
        return rig.store.messages.getChatMessage(id, message) ? message : nullptr;
    }
    // Finds a row by the sender's own message id. The hash is part of the key because two senders
    // can use the same number. Gives null when nothing matches, which is how tests show that a
    // message was not stored.
    std::shared_ptr<_Message> bySender(qint64 senderMessageId, const QByteArray& sender = kPeer) {
        auto message = std::make_shared<_Message>();
        return rig.store.messages.getChatMessageBySenderMessageId(senderMessageId, sender, message)
                   ? message
                   : nullptr;
    }

    Rig rig;
    std::shared_ptr<ChatInfo> chats;
    // The commit hook keeps the address of this field, so an Env has to stay where it was
    // constructed and must not be copied or moved.
    int commits = 0;
};

// Builds a line with only chat, text and type filled in. The date, contact and sender stay unset,
// so the stored row shows what the model supplies for them.
ServiceLine line(qint64 chatId, const QByteArray& mime = CoreApi::MIMETYPE_SERVICE_CALL) {
    ServiceLine data;
    data.chatId = chatId;
    data.text = QStringLiteral("12:30 missed");
    data.mimeType = QString::fromLatin1(mime);
    return data;
}

// Builds a text from kPeer as the service would deliver it. The server id is always 1000 plus the
// sender's id, so message 1 is 1001 on the server, the id that changes() lists as a mention and
// that the read pointer check expects.
DownloadedMessage groupMessage(qint64 senderMessageId, qint64 chatIdOnServer,
                               const QByteArray& text = "hi") {
    DownloadedMessage m;
    m.mimeType = CoreApi::MIMETYPE_TEXT;
    // The payload ends with a zero byte that belongs to the data, not just to the literal.
    m.data = text + '\0';
    m.senderMessageId = senderMessageId;
    m.chatIdOnServer = chatIdOnServer;
    m.serverMessageId = 1000 + senderMessageId;
    // The ids are held twice, in the message and in its metaInfo. Both copies must agree, or the
    // outcome would depend on which one the model reads.
    m.metaInfo.senderHash = kPeer;
    m.metaInfo.senderMessageId = senderMessageId;
    m.metaInfo.serverMessageId = 1000 + senderMessageId;
    m.metaInfo.chatIdOnServer = chatIdOnServer;
    // Adding the sender's id gives each message of a test its own key.
    m.metaInfo.downloadKey = 1700000000000ULL + quint64(senderMessageId);
    return m;
}

// Builds a change record whose unread count also marks its service message id and its time. With
// unread 6 the id is "svc-6" and the time ends in 006, so a check can tell which of several
// records was applied.
ChatChangesInfo changes(qint64 chatIdOnServer, qint64 unread) {
    ChatChangesInfo info;
    info.chatId = chatIdOnServer;
    info.unreadMessagesCount = unread;
    // Always one mention, so a record applied unchanged shows up in unreadSets as {chat, unread,
    // 1}.
    info.unreadMentionsCount = 1;
    info.unreadMentionMessageIds = {1001};
    info.firstMessageId = 7;
    info.lastServiceMessageId = QStringLiteral("svc-%1").arg(unread);
    info.changed = QDateTime::fromMSecsSinceEpoch(1700000000000 + unread, Qt::UTC);
    return info;
}

}  // namespace

// The tests play the service by emitting the transfer fake's signals or by calling the model
// directly. They then read the effect from the storage, from the chat fake's records and from what
// the transfer fake was asked to send.
class TestLocalServiceMessages : public QObject {
    Q_OBJECT

private slots:
    // Has to run before the first Env, so that standard paths already point to the test locations
    // when a store is created.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void serviceLine_data() {
        QTest::addColumn<qint64>("chatId");
        QTest::addColumn<bool>("localOnly");
        QTest::addColumn<bool>("push");
        QTest::addColumn<bool>("announce");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<bool>("noPush");
        QTest::addColumn<int>("receivers");

        // With sent false the last two columns are never fetched, so their values here carry no
        // meaning.
        QTest::newRow("local only") << kSingle << true << false << true << false << false << 0;
        // Without push the send is marked noPush, and the peer is named as the only receiver.
        QTest::newRow("single chat, silent")
            << kSingle << false << false << false << true << true << 1;
        // A group send names no receivers at all; the groupChat attribute and the server's chat id
        // address it.
        QTest::newRow("group, with push") << kGroup << false << true << true << true << false << 0;
    }
    // Adds one line and checks it in three places: the stored row, the model's cache and signal,
    // and the outgoing send. The row must look the same in all three data rows; only the signal
    // and the send depend on the flags.
    void serviceLine() {
        QFETCH(qint64, chatId);
        QFETCH(bool, localOnly);
        QFETCH(bool, push);
        QFETCH(bool, announce);
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);

        ServiceLine data = line(chatId);
        data.localOnly = localOnly;
        data.push = push;
        data.announce = announce;
        const qint64 id = env.model().addChatServiceMessage(data);
        QVERIFY(id > 0);

        const auto row = env.stored(id);
        QVERIFY(row);
        QCOMPARE(row->chatId, chatId);
        QCOMPARE(row->text, data.text);
        QCOMPARE(row->type, Type::Service);
        QCOMPARE(row->contactId, qint64(1));
        QCOMPARE(row->senderHash, kMe);
        // Own lines take their local id as sender id. The same number goes out in the send, so it
        // identifies the line on both sides.
        QCOMPARE(row->senderMessageId, id);
        QCOMPARE(row->contentFileInfo.fileMimeType, QByteArray(CoreApi::MIMETYPE_SERVICE_CALL));
        // The status is final at once, even for a line that has just been handed to the transfer
        // or is never sent.
        QCOMPARE(row->deliveryStatus, Status::Delivered);
        QCOMPARE(row->contentState, State::Absent);
        QVERIFY(env.model().isCached(id));
        QCOMPARE(added.count(), announce ? 1 : 0);

        QFETCH(bool, sent);
        QCOMPARE(env.rig.transfer->sends.size(), sent ? 1 : 0);
        if (sent) {
            QFETCH(bool, noPush);
            QFETCH(int, receivers);
            const auto& send = env.rig.transfer->sends.first();
            QCOMPARE(send.attributes.data, data.text.toUtf8());
            QCOMPARE(send.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_SERVICE_CALL));
            QCOMPARE(send.attributes.senderMessageId, id);
            // The send must carry the server's id, 101 or 900, and not the local 1 or 3.
            QCOMPARE(send.attributes.chatIdOnServer, env.chats->serverIds.value(chatId));
            QCOMPARE(send.attributes.groupChat, chatId == kGroup);
            QCOMPARE(send.destination.senderHash, kMe);
            QCOMPARE(send.destination.noPush, noPush);
            // The peer alone; the other own devices get the line through the own certificates.
            QCOMPARE(send.destination.receivers.size(), receivers);
            if (receivers > 0) QCOMPARE(send.destination.receivers.first(), kPeer);
            QVERIFY(!send.inOrder);
        }
    }

    // This type outranks the flags. Although the line may be sent and should be announced, it is
    // only written to the storage: it is not cached, sent or signalled.
    void singleChatCreatedIsOnlyStored() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        ServiceLine data = line(kSingle, CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN);
        data.localOnly = false;
        data.announce = true;
        const qint64 id = env.model().addChatServiceMessage(data);
        QVERIFY(id > 0);
        QVERIFY(env.stored(id));
        QVERIFY(!env.model().isCached(id));
        QVERIFY(env.rig.transfer->sends.isEmpty());
        QCOMPARE(added.count(), 0);
    }

    // Checks the two sources of a line's date and sender: an undated line takes the server's time
    // and the model's own identity, while values given by the caller are kept as they are.
    void dateAndSender() {
        Env env;
        QVERIFY(env.rig.ready);
        // The server's clock runs an hour ahead of ours.
        env.rig.transfer->timeDelta = -3600 * 1000;
        // The delta is our time minus the server's. With -3600000 ms the server's time is now plus
        // 3600 seconds, so the expected window around the call is shifted forward by an hour.
        const QDateTime before = QDateTime::currentDateTime().addSecs(3600);
        const qint64 undated = env.model().addChatServiceMessage(line(kSingle));
        const QDateTime after = QDateTime::currentDateTime().addSecs(3600);
        const QDateTime date = env.stored(undated)->dateTime;
        QVERIFY2(date >= before.addMSecs(-1) && date <= after.addMSecs(1),
                 qPrintable(date.toString(Qt::ISODateWithMs)));

        // A line of another member, under its own sender key; a message of that member whose
        // sender id equals the line's local id must keep its status.
        Data other;
        other.chatId = kGroup;
        other.contactId = 2;
        other.text = QStringLiteral("other");
        other.type = Type::Incoming;
        other.dateTime = messagestest::at(100);
        other.senderHash = kPeer;
        // Local ids are handed out in sequence. If the undated line got 1, this message gets 2 and
        // the next line gets 3, so a sender id of 3 makes this message collide with that line's
        // local id under the same sender hash.
        other.senderMessageId = undated + 2;
        QCOMPARE(env.rig.add(other), undated + 1);
        QVERIFY(env.rig.setStatus(other, Status::Uploading));

        ServiceLine data = line(kGroup, CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USEREXIT);
        // A given date must be stored unchanged, without the clock difference added.
        data.dateTime = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
        data.contactId = 2;
        data.senderHash = kPeer;
        data.senderMessageId = 4242;
        data.serverMessageId = 77;
        const qint64 id = env.model().addChatServiceMessage(data);
        // Confirms that the collision really exists; without it the last check of this test would
        // prove nothing.
        QCOMPARE(id, other.senderMessageId);
        const auto row = env.bySender(4242);
        QVERIFY(row);
        QCOMPARE(row->id, id);
        QCOMPARE(row->dateTime, data.dateTime);
        QCOMPARE(row->contactId, qint64(2));
        QCOMPARE(row->serverMessageId, qint64(77));
        QCOMPARE(row->deliveryStatus, Status::Delivered);
        // Setting the line to Delivered by its local id instead of its sender id 4242 would hit
        // this message and overwrite its Uploading status.
        QCOMPARE(env.bySender(other.senderMessageId)->deliveryStatus, Status::Uploading);
    }

    // Chat 0 means that no chat was found. The call must give 0 back and send nothing, even with
    // both flags asking for more.
    void unresolvedChatStoresNothing() {
        Env env;
        QVERIFY(env.rig.ready);
        ServiceLine data = line(0);
        data.localOnly = false;
        data.announce = true;
        QCOMPARE(env.model().addChatServiceMessage(data), qint64(0));
        QVERIFY(env.rig.transfer->sends.isEmpty());
    }

    void callLines_data() {
        QTest::addColumn<bool>("conference");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<QByteArray>("mime");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("noPush");
        // The type column holds the plain integer value of the message type. For a call the flag
        // decides noPush directly: off gives false, on gives true.
        QTest::newRow("missed call, flag off")
            << false << false << QByteArray(CoreApi::MIMETYPE_SERVICE_CALL) << "call:3" << 1
            << false;
        QTest::newRow("missed call, flag on")
            << false << true << QByteArray(CoreApi::MIMETYPE_SERVICE_CALL) << "call:3" << 1 << true;
        // The flag is not passed on for a conference, and neither is the text: the model writes
        // "none" itself and always suppresses the push.
        QTest::newRow("conference")
            << true << false << QByteArray(CoreApi::MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED)
            << "none" << 3 << true;
    }
    // Runs both call helpers through the same checks, since each has to store one line, announce
    // it once and send it once with identical text.
    void callLines() {
        QFETCH(bool, conference);
        QFETCH(bool, flag);
        QFETCH(QByteArray, mime);
        QFETCH(QString, text);
        QFETCH(int, type);
        QFETCH(bool, noPush);
        Env env;
        QVERIFY(env.rig.ready);
        // Our clock runs 3 hours behind the server's: the line is dated among the texts
        // written beside it, which take the server's time.
        env.rig.transfer->timeDelta = -3 * 3600 * 1000;
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        const QDateTime before = QDateTime::currentDateTime().addSecs(3 * 3600);
        const qint64 id = conference ? env.model().sendConferenceCallStarted(kGroup)
                                     : env.model().sendVoiceCallService(kGroup, text, flag);
        const QDateTime after = QDateTime::currentDateTime().addSecs(3 * 3600);
        QVERIFY(id > 0);
        const auto row = env.stored(id);
        QVERIFY2(row->dateTime >= before.addMSecs(-1) && row->dateTime <= after.addMSecs(1),
                 qPrintable(row->dateTime.toString(Qt::ISODateWithMs)));
        QCOMPARE(row->contentFileInfo.fileMimeType, mime);
        QCOMPARE(row->text, text);
        QCOMPARE(int(row->type), type);
        QCOMPARE(row->contactId, qint64(1));
        QCOMPARE(added.count(), 1);
        QCOMPARE(env.rig.transfer->sends.size(), 1);
        QCOMPARE(env.rig.transfer->sends.first().attributes.data, text.toUtf8());
        QCOMPARE(env.rig.transfer->sends.first().destination.noPush, noPush);
        // An unknown chat gets no line.
        QCOMPARE(env.model().sendConferenceCallStarted(0), qint64(0));
    }

    // The service reports server ids of chats with unread service messages, and the model answers
    // with one request for those it knows.
    void unreadServiceMessageChats() {
        Env env;
        QVERIFY(env.rig.ready);
        // A failed result must not lead to a request, even though the group in it is known.
        emit env.rig.transfer->callbackChatsWithUnreadServiceMessageForDeviceResult(
            Api::ChatMessagesFailed, {kGroupServerId});
        QVERIFY(env.rig.transfer->serviceRequests.isEmpty());
        // When no chat in the list is known, no request goes out at all, not even one with an
        // empty list.
        emit env.rig.transfer->callbackChatsWithUnreadServiceMessageForDeviceResult(
            Api::ChatMessagesSuccess, {kUnknownServerId});
        QVERIFY(env.rig.transfer->serviceRequests.isEmpty());

        // Of 950 and 900 only 900 can be resolved, so the request has a single entry. It carries
        // the server's id, while its first and last service message ids come from the local chat
        // 3.
        emit env.rig.transfer->callbackChatsWithUnreadServiceMessageForDeviceResult(
            Api::ChatMessagesSuccess, {kUnknownServerId, kGroupServerId});
        QCOMPARE(env.rig.transfer->serviceRequests.size(), 1);
        const auto params = env.rig.transfer->serviceRequests.first();
        QCOMPARE(params.size(), 1);
        QCOMPARE(params.first().chatId, kGroupServerId);
        QCOMPARE(params.first().lastServiceMessageId, QStringLiteral("last-3"));
        QCOMPARE(params.first().firstServiceMessageId, QStringLiteral("first-3"));
    }

    // Sends a known and an unknown chat in one answer. The known one is applied completely, the
    // unknown one is kept and reported.
    void modifiedChatsInOneCommit() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy unknown(env.rig.model.get(),
                           &ChatsServiceMessagesInterface::callbackMessageFromUnknownGroupChat);
        ChatChangesInfo known = changes(kGroupServerId, 2);
        known.lastMessages = {groupMessage(1, kGroupServerId), groupMessage(2, kGroupServerId)};
        known.lastReadMessageId = 1001;
        ChatChangesInfo late = changes(kUnknownServerId, 5);
        late.lastMessages = {groupMessage(3, kUnknownServerId)};

        env.commits = 0;
        // The result says failed, yet the records are still applied: the model goes by the records
        // it is given and not by the result.
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesFailed, {known, late});
        // Both messages share a single commit, so an interruption cannot leave one stored without
        // the other.
        QCOMPARE(env.commits, 1);
        QVERIFY(env.bySender(1));
        QCOMPARE(env.bySender(2)->chatId, kGroup);
        // Only the known chat is changed; the other waits for its chat.
        QCOMPARE(env.chats->unreadSets, QList<QList<qint64>>({{kGroup, 2, 1}}));
        QCOMPARE(env.chats->modified.size(), 1);
        QCOMPARE(env.chats->modified.first().second, known.changed);
        // The waiting record is newer, ending in 005 against 002, but its time must not be passed
        // on while it is still unapplied.
        QCOMPARE(env.rig.transfer->modifiedTimestampUpdates, QList<QDateTime>{known.changed});
        QCOMPARE(env.chats->firsts.size(), 1);
        QCOMPARE(env.chats->firsts.first().firstMessageId, qint64(7));
        // The record's lastServiceMessageId replaces the "first-3" that the fake would have given.
        QCOMPARE(env.chats->firsts.first().firstServiceMessage, QStringLiteral("svc-2"));
        QVERIFY(!env.bySender(3));
        QVERIFY(env.model().hasChatChanges(kUnknownServerId));
        // The unknown group is announced once, by its server id, since it has no local id yet.
        QCOMPARE(unknown.count(), 1);
        QCOMPARE(unknown.first().first().toLongLong(), kUnknownServerId);
    }

    // Applies the same record twice, with the last message first read and then unread on this
    // device, to show that the local read state decides whether the server's counts are taken.
    void alreadyReadLocally() {
        Env env;
        QVERIFY(env.rig.ready);
        ChatChangesInfo first = changes(kGroupServerId, 0);
        first.lastMessages = {groupMessage(1, kGroupServerId)};
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {first});
        const qint64 id = env.bySender(1)->id;
        QCOMPARE(env.model().setMessageReadStatus(id, true), UserMessagesModelInterface::Success);
        // The first record and the read call may have left entries of their own; clearing them
        // keeps the next checks to what the second record causes.
        env.chats->unreadSets.clear();
        env.rig.transfer->readPtrUpdates.clear();

        // The server still counts the message the user read here.
        ChatChangesInfo behind = changes(kGroupServerId, 3);
        // The record names its last message only by sender and sender id and brings no message
        // along, so the model has to find the stored one to learn whether it was read.
        behind.lastMessageSenderId = kPeer;
        behind.lastMessageSenderMessageId = 1;
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {behind});
        // The last message is read here, so both counts become 0 instead of the server's 3 and 1.
        // The server is also told to move its read pointer to 1001, message 1 in its numbering.
        QCOMPARE(env.chats->unreadSets, QList<QList<qint64>>({{kGroup, 0, 0}}));
        QVERIFY(env.rig.transfer->readPtrUpdates.contains(qMakePair(kGroupServerId, qint64(1001))));

        // Not read here: the server's counts stand.
        env.chats->unreadSets.clear();
        QCOMPARE(env.model().setMessageReadStatus(id, false), UserMessagesModelInterface::Success);
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {behind});
        QCOMPARE(env.chats->unreadSets, QList<QList<qint64>>({{kGroup, 3, 1}}));
    }

    // The last run read the chat while the service was away and quit before telling it: the
    // message is read in the store, and this run has not loaded it yet. Unread there, the
    // service's count stands.
    void readLocallyBeforeThisStart_data() {
        QTest::addColumn<Status>("status");
        QTest::addColumn<int>("unread");
        QTest::newRow("read here") << Status::Read << 0;
        QTest::newRow("not read here") << Status::Delivered << 2;
    }

    void readLocallyBeforeThisStart() {
        QFETCH(Status, status);
        QFETCH(int, unread);
        Env env;
        QVERIFY(env.rig.ready);
        Data stored;
        stored.chatId = kGroup;
        stored.contactId = 2;
        stored.text = QStringLiteral("stored by the last run");
        stored.type = Type::Incoming;
        stored.dateTime = messagestest::at(100);
        stored.senderHash = kPeer;
        stored.senderMessageId = 1;
        // Deliberately outside the 1000-plus scheme: a read pointer of 15 can only have come from
        // this stored row.
        stored.serverMessageId = 15;
        QVERIFY(env.rig.add(stored));
        QVERIFY(env.rig.setStatus(stored, status));

        ChatChangesInfo behind = changes(kGroupServerId, 2);
        behind.lastMessageSenderId = kPeer;
        behind.lastMessageSenderMessageId = 1;
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {behind});
        QCOMPARE(env.chats->unreadSets,
                 QList<QList<qint64>>({{kGroup, unread, unread == 0 ? 0 : 1}}));
        QCOMPARE(env.rig.transfer->readPtrUpdates.contains(qMakePair(kGroupServerId, qint64(15))),
                 unread == 0);
    }

    // Follows a group from unknown to known. Messages and change records are held under the
    // server's id, nothing is written meanwhile, and groupChatCreated then applies and clears
    // both.
    void unknownGroupWaitsForItsChat() {
        Env env;
        QVERIFY(env.rig.ready);
        // Two messages parked on arrival, then two change records: the second replaces the first.
        DownloadedMessage one = groupMessage(11, kUnknownServerId, "one");
        DownloadedMessage two = groupMessage(12, kUnknownServerId, "two");
        env.model().onMessageReceivedNotify(1, one, false);
        env.model().onMessageReceivedNotify(2, two, false);
        // The messages need not be parked when the calls return, so this keeps the event loop
        // running until the count is 2. Only then may the records follow.
        QTRY_COMPARE(env.model().unknownGroupMessagesCount(kUnknownServerId), 2);
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess,
                                                         {changes(kUnknownServerId, 4)});
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess,
                                                         {changes(kUnknownServerId, 6)});
        QVERIFY(env.chats->unreadSets.isEmpty());
        QVERIFY(env.chats->modified.isEmpty());
        QVERIFY(!env.bySender(11));

        // Another chat becoming known changes nothing here.
        env.model().groupChatCreated(kGroupServerId, true);
        QVERIFY(env.model().hasChatChanges(kUnknownServerId));

        // The mapping has to exist before the call below, because the model resolves the server's
        // id through it to find the chat to store under.
        env.chats->serverIds.insert(kLateGroup, kUnknownServerId);
        env.model().groupChatCreated(kUnknownServerId, true);
        const auto first = env.bySender(11);
        const auto second = env.bySender(12);
        QVERIFY(first && second);
        QCOMPARE(first->chatId, kLateGroup);
        // Replayed in the order they arrived.
        QVERIFY(first->id < second->id);
        // A single entry with 6 shows that the record with 4 was replaced and not applied first.
        QCOMPARE(env.chats->unreadSets, QList<QList<qint64>>({{kLateGroup, 6, 1}}));
        QCOMPARE(env.chats->firsts.first().firstServiceMessage, QStringLiteral("svc-6"));
        QVERIFY(!env.model().hasChatChanges(kUnknownServerId));
        QCOMPARE(env.model().unknownGroupMessagesCount(kUnknownServerId), 0);

        // Done once: a second call finds nothing left.
        env.chats->unreadSets.clear();
        env.model().groupChatCreated(kUnknownServerId, true);
        QVERIFY(env.chats->unreadSets.isEmpty());
    }

    // Fetched service messages are dispatched whatever the result and add their lines quietly;
    // one replayed for a group that became known announces its line.
    void fetchedAndReplayedServiceMessages() {
        Env env;
        QVERIFY(env.rig.ready);
        QSignalSpy added(env.rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
        const auto conference = [](qint64 senderMessageId, qint64 chatIdOnServer) {
            DownloadedMessage m = groupMessage(senderMessageId, chatIdOnServer);
            m.mimeType = CoreApi::MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED;
            // Unlike the texts of groupMessage, this payload has no trailing zero byte.
            m.data = "none";
            m.serviceMessageId = QStringLiteral("svc-%1").arg(senderMessageId);
            return m;
        };
        // The failed result is intentional: the message it brings must still be stored.
        emit env.rig.transfer->callbackGetServiceMessagesResult(
            Api::ChatMessagesFailed,
            {std::make_shared<DownloadedMessage>(conference(21, kGroupServerId))});
        const auto fetched = env.bySender(21);
        QVERIFY(fetched);
        QCOMPARE(fetched->chatId, kGroup);
        QCOMPARE(fetched->contentFileInfo.fileMimeType,
                 QByteArray(CoreApi::MIMETYPE_SERVICE_CONFERENCE_CALL_STARTED));
        QCOMPARE(added.count(), 0);

        env.model().onMessageReceivedNotify(1, conference(22, kUnknownServerId), false);
        QTRY_COMPARE(env.model().unknownGroupMessagesCount(kUnknownServerId), 1);
        QVERIFY(!env.bySender(22));
        env.chats->serverIds.insert(kLateGroup, kUnknownServerId);
        env.model().groupChatCreated(kUnknownServerId, true);
        const auto replayed = env.bySender(22);
        QVERIFY(replayed);
        QCOMPARE(replayed->chatId, kLateGroup);
        QCOMPARE(added.count(), 1);
        // The second argument of the signal is the local id, which ties the one announcement to
        // the replayed line and not to the fetched one.
        QCOMPARE(added.first().at(1).toLongLong(), replayed->id);
    }

    // The user is no member of the group: what waited for it is dropped, never stored under
    // chat 0.
    void groupNotJoinedDropsItsMessages() {
        Env env;
        QVERIFY(env.rig.ready);
        env.model().onMessageReceivedNotify(1, groupMessage(31, kUnknownServerId, "lost"), false);
        QTRY_COMPARE(env.model().unknownGroupMessagesCount(kUnknownServerId), 1);
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess,
                                                         {changes(kUnknownServerId, 4)});
        env.model().groupChatCreated(kUnknownServerId, false);
        QVERIFY(!env.bySender(31));
        QCOMPARE(env.model().unknownGroupMessagesCount(kUnknownServerId), 0);
        QVERIFY(!env.model().hasChatChanges(kUnknownServerId));
        QVERIFY(env.chats->unreadSets.isEmpty());
        // A chat made later starts from nothing parked.
        env.chats->serverIds.insert(kLateGroup, kUnknownServerId);
        // If anything had only been hidden and not removed, this call would bring message 31 back
        // into chat 4.
        env.model().groupChatCreated(kUnknownServerId, true);
        QVERIFY(!env.bySender(31));
    }

    // A record for server id 0 waits like that of an unknown group until a local chat maps to it.
    // Then only its time is applied, to the chat and to the transfer; its counts of 9 and 1 are
    // ignored.
    void systemChatOnlyTakesItsTime() {
        Env env;
        QVERIFY(env.rig.ready);
        const ChatChangesInfo record = changes(0, 9);
        emit env.rig.transfer->callbackModifiedChatsInfo(Api::ChatMessagesSuccess, {record});
        env.chats->serverIds.insert(kLateGroup, 0);
        env.model().groupChatCreated(0, true);
        QCOMPARE(env.chats->modified, (QList<QPair<qint64, QDateTime>>{{kLateGroup, record.changed}}));
        QCOMPARE(env.rig.transfer->modifiedTimestampUpdates, QList<QDateTime>{record.changed});
        QVERIFY(env.chats->unreadSets.isEmpty());
    }
};

// Starts a core application without a GUI. It supplies the event loop that the QTRY checks depend
// on.
QTEST_GUILESS_MAIN(TestLocalServiceMessages)
#include "tst_localservicemessages.moc"
