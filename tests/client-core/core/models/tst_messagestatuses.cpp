#include <QSignalSpy>
#include <QtTest>

#include "messagesmodeltestsupport.h"

using messagesmodeltest::Rig;
using messagestest::at;
using Data = LocalMessagesStorageInterface::_MessageData;
using Result = UserMessagesModelInterface::MessagesResult;
using Status = CoreApi::MessageDeliveryStatus;
using State = CoreApi::MessageContentState;
using Type = CoreApi::MessageType;

namespace {

// incoming() never sets a sender hash, so the tests count on messagestest::message giving
// kPeerHash: replies and parked statuses that name kPeerHash must match messages built by
// incoming().
const QByteArray kOwnHash = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeerHash = QByteArrayLiteral("\xaa\x01");
// Chat 3 is a group known on the server under this id.
constexpr qint64 kGroup = 3;
// Differs from the local id 3 on purpose, so a pointer sent under the wrong one of the two ids
// fails the comparison.
constexpr qint64 kGroupOnServer = 900;

// A serverId of 0 means the server has given the message no number, as for one still being sent or
// a group notice. The date msecs sets the place in the chat: the tests expect the later date to be
// the last message.
Data incoming(qint64 chatId, quint64 senderMessageId, qint64 serverId, qint64 msecs) {
    Data data =
        messagestest::message(senderMessageId, QStringLiteral("m%1").arg(senderMessageId), msecs);
    data.chatId = chatId;
    data.serverMessageId = serverId;
    return data;
}

// Starts from incoming() and replaces what makes a message the user's own. The hash matters most,
// because statuses and replies find a message by sender hash and sender message id together.
Data outgoing(qint64 chatId, quint64 senderMessageId, qint64 serverId, qint64 msecs) {
    Data data = incoming(chatId, senderMessageId, serverId, msecs);
    data.type = Type::Outgoing;
    data.contactId = 1;
    data.senderHash = kOwnHash;
    return data;
}

// Read pointers sent to the server: (chat on server, last read message).
using Pointers = QList<QPair<qint64, qint64>>;

// A status names its message by sender hash and sender message id, never by local or server id.
// The default date 7000 is later than the date 1000 of the messages it is used for.
_MessageStatusV2 statusOf(const Data& data, Status status, qint64 msecs = 7000) {
    return _MessageStatusV2{data.senderHash, qint64(data.senderMessageId), status, at(msecs)};
}

// With localChatId left at 0 the model has to find the chat from kGroupOnServer, which works only
// if the test has put that pair into chatInfo->serverIds. No date is set here, so a pointer with
// lastRead 0 needs one from its test.
ReadPointerData pointer(ReadPointerData::PointerType type, const QByteArray& reader,
                        qint64 lastRead, qint64 localChatId = 0) {
    ReadPointerData data;
    data.localChatId = localChatId;
    data.chatIdOnServer = kGroupOnServer;
    data.readerLoginHash = reader;
    data.lastReadMessageId = lastRead;
    data.pointerType = type;
    return data;
}

// A message as the storage holds it now, read past the model's cache.
std::shared_ptr<_Message> storedMessage(Rig& rig, qint64 id) {
    auto message = std::make_shared<_Message>();
    return rig.store.messages.getChatMessage(id, message) ? message : nullptr;
}

// Error also stands for a message that cannot be read, so a check for another status then fails as
// a normal comparison instead of crashing on a null pointer.
Status storedStatus(Rig& rig, qint64 id) {
    const auto message = storedMessage(rig, id);
    return message ? message->deliveryStatus : Status::Error;
}

// The storage refuses every status row from now on.
bool refuseStatusWrites(Rig& rig) {
    // ABORT makes the inserting statement fail, while rows stored earlier stay readable. The
    // trigger lasts as long as the rig's database, so call this only after all the status writes
    // that must succeed.
    return encryptedstoragetest::runAll(
        rig.store.db(), {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON MessageStatuses "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")});
}

// Stores the message with a status row and reads it into the model.
std::shared_ptr<_Message> load(Rig& rig, const Data& data, Status status) {
    // The status goes into the storage before getMessageById, because the model keeps the object
    // it reads and a row written later behind its back would not show there. The returned pointer
    // is that cached object, so tests see the model's changes through it. Null means that a step
    // failed, and callers check it with QVERIFY.
    const qint64 id = rig.add(data);
    if (!id || !rig.setStatus(data, status)) {
        return nullptr;
    }
    return rig.model->getMessageById(id);
}

}  // namespace

// Qt Test runs each slot ending in _data before the test of the same name and then runs that test
// once for every row. A new test needs its slot declared here, and a data slot must keep the name
// of its test.
class MessageStatusesTest : public QObject {
    Q_OBJECT
private slots:
    void notifiedStatusFollowsTransitionRules_data();
    void notifiedStatusFollowsTransitionRules();
    void deliveredWhileUploadingBecomesLastMessage();
    void statusesOfUnknownMessagesAreParked();
    void setDeliveryStatusKeepsReadAndRefusedWrites();
    void setContentState_data();
    void setContentState();
    void readPointerMarksItsDirection_data();
    void readPointerMarksItsDirection();
    void readPointerWithoutMessageIdMarksByDate();
    void ownReadPointerOnlyMovesForward();
    void readPointerIsAppliedAgainToLateMessage();
    void readChatUnreadMessages();
    void readChatUnreadMessagesWithoutServerIds();
    void readChatWhoseCountedMessagesAreUnreadable();
    void setMessageReadStatus();
    void readMarkAsStoredAndSent_data();
    void readMarkAsStoredAndSent();
    void readingUnnumberedNoticeTellsServerOfWhatItCovers();
    void deletedReplyTargetTurnsRepliesIntoDeletedReplies();
    void informReplyMessagesNamesRepliesToThatSender();
    void transferNotificationsReachTheModel();
};

// An outgoing message may move forward along uploading, uploaded, delivered and read, and may go
// from uploaded to error. A step back or a repeat of the same status must be ignored.
void MessageStatusesTest::notifiedStatusFollowsTransitionRules_data() {
    QTest::addColumn<bool>("isIncoming");
    QTest::addColumn<Status>("current");
    QTest::addColumn<Status>("notified");
    QTest::addColumn<bool>("applied");

    QTest::newRow("uploading to uploaded") << false << Status::Uploading << Status::Uploaded << true;
    QTest::newRow("uploaded to delivered") << false << Status::Uploaded << Status::Delivered << true;
    QTest::newRow("delivered to read") << false << Status::Delivered << Status::Read << true;
    QTest::newRow("uploaded to error") << false << Status::Uploaded << Status::Error << true;
    QTest::newRow("read to delivered") << false << Status::Read << Status::Delivered << false;
    QTest::newRow("read to uploaded") << false << Status::Read << Status::Uploaded << false;
    QTest::newRow("delivered to uploaded") << false << Status::Delivered << Status::Uploaded
                                           << false;
    QTest::newRow("same status") << false << Status::Uploaded << Status::Uploaded << false;
    // For incoming messages the rows let only read through. Delivered is refused even when the
    // current status is Error, so the refusal does not depend on the message being further along
    // already.
    QTest::newRow("incoming to read") << true << Status::Delivered << Status::Read << true;
    QTest::newRow("incoming to delivered") << true << Status::Error << Status::Delivered << false;
    QTest::newRow("incoming to error") << true << Status::Delivered << Status::Error << false;
}

void MessageStatusesTest::notifiedStatusFollowsTransitionRules() {
    QFETCH(bool, isIncoming);
    QFETCH(Status, current);
    QFETCH(Status, notified);
    QFETCH(bool, applied);

    Rig rig;
    QVERIFY(rig.ready);
    const Data data = isIncoming ? incoming(1, 40, 4, 1000) : outgoing(1, 40, 4, 1000);
    const auto message = load(rig, data, current);
    QVERIFY(message);
    // Guards the starting point: if loading gave another status, a row that expects no change
    // could pass or fail for the wrong reason.
    QCOMPARE(message->deliveryStatus, current);
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    rig.model->onMessageStatusesReceivedNotify({statusOf(data, notified)});

    // For "read to delivered" this gives Read, with no signal; for "uploaded to error" it gives
    // Error, with one signal. Cache and storage must agree in both cases.
    const Status expected = applied ? notified : current;
    QCOMPARE(message->deliveryStatus, expected);
    QCOMPARE(storedStatus(rig, message->id), expected);
    QCOMPARE(changed.count(), applied ? 1 : 0);
    // A refused status is dropped and not parked: parking is for statuses whose message is
    // unknown, and this one is known.
    QCOMPARE(rig.model->pendingStatusesCount(), 0);
}

// The first message is dated 1000 and has no server id, so the one dated 2000 is the chat's last
// at first. When the status jumps from uploading straight to delivered, the older message must
// take over as the last one.
void MessageStatusesTest::deliveredWhileUploadingBecomesLastMessage() {
    Rig rig;
    QVERIFY(rig.ready);
    const Data sent = outgoing(1, 40, 0, 1000);
    const auto message = load(rig, sent, Status::Uploading);
    const auto newer = load(rig, incoming(1, 41, 5, 2000), Status::Delivered);
    QVERIFY(message && newer);
    // Without this check the later change of the last message would prove nothing, since the sent
    // message might have held that place from the start.
    QCOMPARE(rig.model->recordedLastMessageId(1), newer->id);
    QSignalSpy last(rig.model.get(), &UserMessagesModel::callbackLastMessageChanged);
    QSignalSpy lastStatus(rig.model.get(), &UserMessagesModel::callbackChatLastMessageStatusChanged);

    rig.model->onMessageStatusesReceivedNotify({statusOf(sent, Status::Delivered)});

    QCOMPARE(message->deliveryStatus, Status::Delivered);
    QCOMPARE(rig.model->recordedLastMessageId(1), message->id);
    // The change of last message and the change of its status are separate signals, each expected
    // once. Both carry the local chat id and the local message id.
    QCOMPARE(last.count(), 1);
    QCOMPARE(last.at(0), (QList<QVariant>{qint64(1), message->id}));
    QCOMPARE(lastStatus.count(), 1);
    QCOMPARE(lastStatus.at(0), (QList<QVariant>{qint64(1), message->id}));
}

// Statuses for messages the model does not know are kept up to a fixed capacity, and beyond it the
// earliest dated one goes first. They are taken out by the pair of sender hash and sender message
// id.
void MessageStatusesTest::statusesOfUnknownMessagesAreParked() {
    Rig rig;
    QVERIFY(rig.ready);
    QList<_MessageStatusV2> statuses;
    // The bound is inclusive, so the loop makes one status more than fits. The extra one for key
    // 10001 makes it two too many, so exactly two must be pushed out.
    for (int i = 0; i <= UserMessagesModel::kPendingStatusesCapacity; ++i) {
        // The earliest date sits in the middle: the oldest by date leaves, not the first parked.
        const qint64 msecs = i == 500 ? 10 : 100000 + i;
        statuses << _MessageStatusV2{kPeerHash, 10000 + i, Status::Read, at(msecs)};
    }
    // A second status of one key is kept beside the first.
    statuses << _MessageStatusV2{kPeerHash, 10001, Status::Delivered, at(200000)};
    rig.model->onMessageStatusesReceivedNotify(statuses);

    QCOMPARE(rig.model->pendingStatusesCount(), UserMessagesModel::kPendingStatusesCapacity);
    // Key 10500 comes from i == 500 and has the date 10, far below the other dates, which start at
    // 100000. It is the first to leave.
    QVERIFY(rig.model->takePendingStatuses({kPeerHash, 10500}).isEmpty());
    // The second one of key 10001 pushed out the next earliest: the first parked.
    QVERIFY(rig.model->takePendingStatuses({kPeerHash, 10000}).isEmpty());
    // Taking removes what it returns: the count falls by two, and a second request for the same
    // key comes back empty. The two statuses keep the order in which they arrived.
    const auto both = rig.model->takePendingStatuses({kPeerHash, 10001});
    QCOMPARE(both.size(), 2);
    QCOMPARE(both.at(0).status, Status::Read);
    QCOMPARE(both.at(1).status, Status::Delivered);
    QCOMPARE(rig.model->pendingStatusesCount(), UserMessagesModel::kPendingStatusesCapacity - 2);
    QVERIFY(rig.model->takePendingStatuses({kPeerHash, 10001}).isEmpty());

    // The parked status was stored too: the message that arrives later reads as read.
    const qint64 id = rig.add(incoming(1, 10002, 7, 1000));
    QVERIFY(id);
    // The message is added without setStatus, so the status that counts is the one notified
    // earlier for kPeerHash and 10002. The storage joins the two by that key, although the status
    // came first.
    QCOMPARE(storedStatus(rig, id), Status::Read);
}

// Covers a direct change of status, which must write the storage as well as the cache and must
// tell listeners only when something really changed.
void MessageStatusesTest::setDeliveryStatusKeepsReadAndRefusedWrites() {
    Rig rig;
    QVERIFY(rig.ready);
    const auto message = load(rig, outgoing(1, 40, 4, 1000), Status::Uploading);
    const auto read = load(rig, outgoing(1, 41, 5, 500), Status::Read);
    QVERIFY(message && read);
    // The date 1000 against 500 makes the uploading message the chat's last, which is why its
    // change must also raise the signal for the last message's status.
    QCOMPARE(rig.model->recordedLastMessageId(1), message->id);
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageDeliveryStatusChanged);
    QSignalSpy lastStatus(rig.model.get(), &UserMessagesModel::callbackChatLastMessageStatusChanged);

    rig.model->setDeliveryStatus(message, Status::Uploaded);
    QCOMPARE(message->deliveryStatus, Status::Uploaded);
    QCOMPARE(storedStatus(rig, message->id), Status::Uploaded);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(lastStatus.count(), 1);
    QCOMPARE(lastStatus.at(0), (QList<QVariant>{qint64(1), message->id}));

    // Read is final here.
    rig.model->setDeliveryStatus(read, Status::Delivered);
    QCOMPARE(read->deliveryStatus, Status::Read);
    QCOMPARE(storedStatus(rig, read->id), Status::Read);
    QCOMPARE(changed.count(), 1);

    // A refused write leaves the cache and the signals alone.
    QVERIFY(refuseStatusWrites(rig));
    // Uploaded to delivered is a step forward that would otherwise be taken, so only the refused
    // insert can hold it back, both here and in the notification below.
    rig.model->setDeliveryStatus(message, Status::Delivered);
    QCOMPARE(message->deliveryStatus, Status::Uploaded);
    QCOMPARE(changed.count(), 1);
    // And so does a refused notification.
    rig.model->onMessageStatusesReceivedNotify({_MessageStatusV2{kOwnHash, 40, Status::Delivered,
                                                                 at(7000)}});
    QCOMPARE(message->deliveryStatus, Status::Uploaded);
    QCOMPARE(changed.count(), 1);
}

// The column "stored" says whether the requested state must reach the storage, and "announced"
// whether the signal is raised. The two are independent, and the rows cover all four combinations.
void MessageStatusesTest::setContentState_data() {
    QTest::addColumn<State>("current");
    QTest::addColumn<State>("requested");
    QTest::addColumn<State>("expected");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("announced");

    // Starting or stopping a download changes only the cached message, so a message read again
    // from the storage still has its earlier state. Failures of a download or an upload are
    // stored.
    QTest::newRow("download stopped") << State::Downloading << State::AvailableForDownload
                                      << State::AvailableForDownload << false << true;
    QTest::newRow("downloading") << State::AvailableForDownload << State::Downloading
                                 << State::Downloading << false << true;
    QTest::newRow("download failed") << State::Downloading << State::DownloadError
                                     << State::DownloadError << true << true;
    QTest::newRow("upload failed") << State::Uploading << State::AvailableForUpload
                                   << State::AvailableForUpload << true << true;
    // Going to Absent is stored but raises no signal. The next row shows that Absent is final: a
    // later request for Available changes nothing anywhere.
    QTest::newRow("to absent") << State::Available << State::Absent << State::Absent << true
                               << false;
    QTest::newRow("absent stays") << State::Absent << State::Available << State::Absent << false
                                  << false;
}

void MessageStatusesTest::setContentState() {
    QFETCH(State, current);
    QFETCH(State, requested);
    QFETCH(State, expected);
    QFETCH(bool, stored);
    QFETCH(bool, announced);

    Rig rig;
    QVERIFY(rig.ready);
    const qint64 id = rig.add(incoming(1, 40, 4, 1000), "com.nuvaro.filemessage");
    const auto message = rig.model->getMessageById(id);
    QVERIFY(message);
    // Sets only the cached object, so the stored state may differ from "current". That is why the
    // stored state is read separately before the call.
    message->contentState = current;
    const State before = storedMessage(rig, id)->contentState;
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageContentStateChanged);

    rig.model->setContentState(message, requested);

    QCOMPARE(message->contentState, expected);
    // For "downloading" the storage must still hold the earlier state, while for "download failed"
    // it must hold DownloadError.
    QCOMPARE(storedMessage(rig, id)->contentState, stored ? requested : before);
    QCOMPARE(changed.count(), announced ? 1 : 0);
}

// The type is a plain int so that a row can hold 7, a value outside the known types, and the test
// casts it when it builds the pointer.
void MessageStatusesTest::readPointerMarksItsDirection_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("reader");
    QTest::addColumn<bool>("marksIncoming");

    QTest::newRow("own reading") << 0 << kOwnHash << true;
    QTest::newRow("peer reading") << 1 << kPeerHash << false;
    // For a member pointer the reader's hash decides: the user's own hash marks incoming messages,
    // and anyone else's marks the user's outgoing ones.
    QTest::newRow("member: the user") << 2 << kOwnHash << true;
    QTest::newRow("member: a peer") << 2 << kPeerHash << false;
    // An unknown type is handled like the user's own reading, even though the reader here is a
    // peer.
    QTest::newRow("unknown type") << 7 << kPeerHash << true;
}

void MessageStatusesTest::readPointerMarksItsDirection() {
    QFETCH(int, type);
    QFETCH(QByteArray, reader);
    QFETCH(bool, marksIncoming);

    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    // The server ids lie around the pointer value 8: 5 and 6 below it, 9 and 10 above. Each
    // direction thus has one message covered and one not, and exactly one of the four may change.
    const auto in1 = load(rig, incoming(kGroup, 40, 5, 1000), Status::Delivered);
    const auto in2 = load(rig, incoming(kGroup, 41, 9, 1001), Status::Delivered);
    const auto out1 = load(rig, outgoing(kGroup, 42, 6, 1002), Status::Delivered);
    const auto out2 = load(rig, outgoing(kGroup, 43, 10, 1003), Status::Delivered);
    QVERIFY(in1 && in2 && out1 && out2);
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    // The local chat is found from the server id.
    rig.model->updateStatusesByReadPointerData(
        pointer(ReadPointerData::PointerType(type), reader, 8));

    const auto marked = marksIncoming ? in1 : out1;
    for (const auto& message : {in1, in2, out1, out2}) {
        const Status expected = message == marked ? Status::Read : Status::Delivered;
        QCOMPARE(message->deliveryStatus, expected);
        QCOMPARE(storedStatus(rig, message->id), expected);
    }
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QList<QVariant>{kGroup, marked->id}));
    using Sets = QList<QPair<qint64, qint64>>;
    // Only a pointer that marks incoming messages records the chat's last read id. The recorded
    // value is the pointer's own 8, although no message has that id.
    const Sets expectedSets = marksIncoming ? Sets{{kGroup, 8}} : Sets();
    QCOMPARE(rig.chatInfo->lastReadSets, expectedSets);
}

// Neither message has a server id and the pointer names none, so the date 2000 is the only limit:
// the message from 1000 is read and the one from 3000 is not.
void MessageStatusesTest::readPointerWithoutMessageIdMarksByDate() {
    Rig rig;
    QVERIFY(rig.ready);
    const auto early = load(rig, incoming(kGroup, 40, 0, 1000), Status::Delivered);
    const auto late = load(rig, incoming(kGroup, 41, 0, 3000), Status::Delivered);
    QVERIFY(early && late);
    ReadPointerData byDate = pointer(ReadPointerData::OwnReading, kOwnHash, 0, kGroup);
    byDate.messageDateTime = at(2000);

    rig.model->updateStatusesByReadPointerData(byDate);

    QCOMPARE(early->deliveryStatus, Status::Read);
    QCOMPARE(late->deliveryStatus, Status::Delivered);
    QCOMPARE(storedStatus(rig, late->id), Status::Delivered);
    // A pointer without a message id gives no position to record, so the last read id stays unset.
    QVERIFY(rig.chatInfo->lastReadSets.isEmpty());
}

void MessageStatusesTest::ownReadPointerOnlyMovesForward() {
    Rig rig;
    QVERIFY(rig.ready);
    const auto message = load(rig, incoming(kGroup, 40, 5, 1000), Status::Delivered);
    QVERIFY(message);
    QSignalSpy lastStatus(rig.model.get(), &UserMessagesModel::callbackChatLastMessageStatusChanged);

    // Starts as false, so a true after the call can only come from the call itself.
    bool advanced = false;
    rig.model->updateStatusesByReadPointerDataInternal(
        pointer(ReadPointerData::OwnReading, kOwnHash, 5, kGroup), &advanced);
    QVERIFY(advanced);
    QCOMPARE(message->deliveryStatus, Status::Read);
    // Reading the chat's last message clears its unread counters.
    QCOMPARE(lastStatus.count(), 1);
    QCOMPARE(rig.chatInfo->unreadSets, (QList<QList<qint64>>{{kGroup, 0, 0}}));

    for (const qint64 lastRead : {qint64(5), qint64(4)}) {
        // Set to true first, to show that the call writes false when the pointer does not move.
        // The value 5 equals the current position and 4 lies behind it, so neither counts as
        // progress.
        advanced = true;
        rig.model->updateStatusesByReadPointerDataInternal(
            pointer(ReadPointerData::OwnReading, kOwnHash, lastRead, kGroup), &advanced);
        QVERIFY2(!advanced, qPrintable(QString::number(lastRead)));
    }
    // A member pointer with the own hash marks incoming messages but is no own pointer.
    rig.model->updateStatusesByReadPointerDataInternal(
        pointer(ReadPointerData::MemberReading, kOwnHash, 9, kGroup), &advanced);
    QVERIFY(!advanced);
    rig.model->updateStatusesByReadPointerDataInternal(
        pointer(ReadPointerData::OwnReading, kOwnHash, 6, kGroup), &advanced);
    // Moving to 6 still counts as progress after the member pointer 9. Had that 9 been taken as
    // the user's own position, 6 would lie behind it and the flag would be false.
    QVERIFY(advanced);
}

void MessageStatusesTest::readPointerIsAppliedAgainToLateMessage() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    // Both pointers arrive before the messages they cover.
    rig.model->updateStatusesByReadPointerData(
        pointer(ReadPointerData::OwnReading, kOwnHash, 10, kGroup));
    // The two positions are kept apart by direction: 10 for what the user has read and 7 for what
    // a peer has read.
    rig.model->updateStatusesByReadPointerData(
        pointer(ReadPointerData::PeerReading, kPeerHash, 7, kGroup));

    // Id 9 is within the user's own position 10 and id 11 is beyond it. The outgoing message has
    // exactly the peer position 7, which shows that the limit itself counts as read.
    const auto covered = load(rig, incoming(kGroup, 40, 9, 1000), Status::Delivered);
    const auto beyond = load(rig, incoming(kGroup, 41, 11, 1001), Status::Delivered);
    const auto own = load(rig, outgoing(kGroup, 42, 7, 1002), Status::Uploaded);
    QVERIFY(covered && beyond && own);
    for (const auto& message : {covered, beyond, own}) {
        rig.model->reapplyReadPointer(message);
    }

    QCOMPARE(covered->deliveryStatus, Status::Read);
    QCOMPARE(beyond->deliveryStatus, Status::Delivered);
    // An outgoing message is measured against the peer's position. It goes straight from Uploaded
    // to Read, and the result is stored too.
    QCOMPARE(own->deliveryStatus, Status::Read);
    QCOMPARE(storedStatus(rig, own->id), Status::Read);
}

// Reading a whole chat marks its incoming messages and sends the server one read pointer, but only
// when there is something new to report.
void MessageStatusesTest::readChatUnreadMessages() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    const auto older = load(rig, incoming(kGroup, 40, 4, 1000), Status::Delivered);
    const auto newer = load(rig, incoming(kGroup, 41, 5, 2000), Status::Delivered);
    // The chat's last message is still being sent.
    const auto sending = load(rig, outgoing(kGroup, 42, 0, 3000), Status::Uploading);
    QVERIFY(older && newer && sending);
    // The chat's last message has server id 0, so the pointer cannot come from it. The model has
    // to use the newest message that has an id, which gives 5.
    QCOMPARE(rig.model->recordedLastMessageId(kGroup), sending->id);

    QVERIFY(rig.model->readChatUnreadMessages(kGroup));
    QCOMPARE(rig.transfer->readPtrUpdates, (QList<QPair<qint64, qint64>>{{kGroupOnServer, 5}}));
    QCOMPARE(older->deliveryStatus, Status::Read);
    QCOMPARE(newer->deliveryStatus, Status::Read);
    QCOMPARE(storedStatus(rig, newer->id), Status::Read);
    QCOMPARE(sending->deliveryStatus, Status::Uploading);

    // Nothing new is read: the server is not told again.
    QVERIFY(rig.model->readChatUnreadMessages(kGroup));
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);

    // A chat that lives only here just loses its unread count.
    rig.chatInfo->localChats.insert(2);
    QVERIFY(rig.model->readChatUnreadMessages(2));
    QCOMPARE(rig.chatInfo->unreadSets.last(), (QList<qint64>{2, 0, -1}));
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);
}

// With no server id to point at, the call returns false and sends nothing. Chat 2 is not entered
// in localChats here, unlike in the test before, where the same call returned true.
void MessageStatusesTest::readChatUnreadMessagesWithoutServerIds() {
    Rig rig;
    QVERIFY(rig.ready);
    // An empty chat.
    QVERIFY(!rig.model->readChatUnreadMessages(2));
    // A chat whose every message is still being sent.
    QVERIFY(load(rig, outgoing(1, 40, 0, 1000), Status::Uploading));
    QVERIFY(load(rig, outgoing(1, 41, 0, 2000), Status::Uploading));
    QVERIFY(!rig.model->readChatUnreadMessages(1));
    QVERIFY(rig.transfer->readPtrUpdates.isEmpty());
}

// The read position can come from the chat's counters alone. Without this, a chat with no readable
// message could not be marked as read.
void MessageStatusesTest::readChatWhoseCountedMessagesAreUnreadable() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    // The server counted messages up to 7 that this device could not decrypt: none is stored.
    rig.chatInfo->countedUpTo.insert(kGroup, 7);
    QVERIFY(rig.model->readChatUnreadMessages(kGroup));
    QCOMPARE(rig.transfer->readPtrUpdates, (Pointers{{kGroupOnServer, 7}}));
    // The position 7 is recorded as if a message with that id had been read, and the unread
    // counters go to zero.
    QVERIFY(rig.chatInfo->lastReadSets.contains(qMakePair(kGroup, qint64(7))));
    QCOMPARE(rig.chatInfo->unreadSets.last(), (QList<qint64>{kGroup, 0, 0}));

    // Read once more: the server already knows.
    QVERIFY(rig.model->readChatUnreadMessages(kGroup));
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);
}

// Marking one message by hand depends on its direction: an incoming one moves the user's own read
// position, while an outgoing one only changes its status.
void MessageStatusesTest::setMessageReadStatus() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    QCOMPARE(rig.model->setMessageReadStatus(999, true), Result::MessageNotFound);

    const auto read = load(rig, incoming(kGroup, 40, 4, 1000), Status::Read);
    const auto unread = load(rig, incoming(kGroup, 41, 5, 2000), Status::Delivered);
    const auto own = load(rig, outgoing(kGroup, 42, 6, 3000), Status::Delivered);
    QVERIFY(read && unread && own);
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageDeliveryStatusChanged);

    // Marking unread leaves read although read is otherwise final.
    QCOMPARE(rig.model->setMessageReadStatus(read->id, false), Result::Success);
    QCOMPARE(read->deliveryStatus, Status::Delivered);
    QCOMPARE(changed.count(), 1);
    // Repeating the same mark still returns Success but raises no second signal.
    QCOMPARE(rig.model->setMessageReadStatus(read->id, false), Result::Success);
    QCOMPARE(changed.count(), 1);

    // Reading an incoming message moves the own pointer up to it and tells the server.
    QCOMPARE(rig.model->setMessageReadStatus(unread->id, true), Result::Success);
    QCOMPARE(unread->deliveryStatus, Status::Read);
    // The outgoing message has id 6, beyond the position 5, and the user's own reading does not
    // mark outgoing messages in any case.
    QCOMPARE(own->deliveryStatus, Status::Delivered);
    QCOMPARE(rig.transfer->readPtrUpdates, (QList<QPair<qint64, qint64>>{{kGroupOnServer, 5}}));

    // An own message is marked as a peer's reading: no own pointer moves.
    QCOMPARE(rig.model->setMessageReadStatus(own->id, true), Result::Success);
    QCOMPARE(own->deliveryStatus, Status::Read);
    QCOMPARE(storedStatus(rig, own->id), Status::Read);
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);

    // Comes last because every status write after it fails. The call must then report Failure and
    // leave the cached message as Read.
    QVERIFY(refuseStatusWrites(rig));
    QCOMPARE(rig.model->setMessageReadStatus(unread->id, false), Result::Failure);
    QCOMPARE(unread->deliveryStatus, Status::Read);
}

// Each row gives the status before the mark, the mark, the status expected afterwards and the
// pointers the server must receive. Only marking as read a message that has a server id sends one.
void MessageStatusesTest::readMarkAsStoredAndSent_data() {
    QTest::addColumn<Status>("before");
    QTest::addColumn<qint64>("serverId");
    QTest::addColumn<bool>("read");
    QTest::addColumn<Status>("stored");
    QTest::addColumn<Pointers>("pointers");
    // What the storage reads back is what a restart shows.
    QTest::newRow("read, marked unread")
        << Status::Read << qint64(7) << false << Status::Delivered << Pointers();
    QTest::newRow("delivered, marked unread")
        << Status::Delivered << qint64(7) << false << Status::Delivered << Pointers();
    QTest::newRow("marked read") << Status::Delivered << qint64(7) << true << Status::Read
                                 << Pointers{{kGroupOnServer, 7}};
    // No pointer 0 ever goes to the server.
    QTest::newRow("no server id, marked read")
        << Status::Delivered << qint64(0) << true << Status::Read << Pointers();
}

void MessageStatusesTest::readMarkAsStoredAndSent() {
    QFETCH(Status, before);
    QFETCH(qint64, serverId);
    QFETCH(bool, read);
    QFETCH(Status, stored);
    QFETCH(Pointers, pointers);
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    // The sender message id 50 is used again when a status is written further down: that later row
    // must belong to this same message.
    const auto message = load(rig, incoming(kGroup, 50, serverId, 1000), before);
    QVERIFY(message);
    QCOMPARE(rig.model->setMessageReadStatus(message->id, read), Result::Success);
    QCOMPARE(message->deliveryStatus, stored);
    QCOMPARE(storedStatus(rig, message->id), stored);
    QCOMPARE(rig.transfer->readPtrUpdates, pointers);
    // A late delivery notice does not undo a read; the mark survives the next one too.
    QVERIFY(rig.setStatus(incoming(kGroup, 50, serverId, 1000), Status::Delivered));
    // In the first row the storage held Read before the message was marked unread. Reading back
    // Delivered here shows that the old Read does not return when another status row arrives.
    QCOMPARE(storedStatus(rig, message->id), stored);
}

// A notice without a server id cannot be named in a read pointer. Reading it must therefore use
// the newest earlier message that has an id.
void MessageStatusesTest::readingUnnumberedNoticeTellsServerOfWhatItCovers() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
    const auto seen = load(rig, incoming(kGroup, 40, 4, 1000), Status::Read);
    const auto text = load(rig, incoming(kGroup, 41, 5, 2000), Status::Delivered);
    // A group's notice: the server gives it no message id.
    Data rename = incoming(kGroup, 42, 0, 3000);
    // The type is changed after incoming() has built the message; the chat, the sender and the
    // server id 0 stay as they were.
    rename.type = Type::Service;
    const auto notice = load(rig, rename, Status::Delivered);
    QVERIFY(seen && text && notice);

    // The notice is the last row on screen: reading it reads the text before it, here and on
    // the server, which knows that text by its id.
    QCOMPARE(rig.model->setMessageReadStatus(notice->id, true), Result::Success);
    QCOMPARE(notice->deliveryStatus, Status::Read);
    QCOMPARE(text->deliveryStatus, Status::Read);
    QCOMPARE(storedStatus(rig, text->id), Status::Read);
    // The pointer carries the text's id 5, not the notice's 0.
    QCOMPARE(rig.transfer->readPtrUpdates, (Pointers{{kGroupOnServer, 5}}));

    // A second notice after it covers nothing new for the server.
    rename.senderMessageId = 43;
    // The same data is used again with a new sender message id and a later date, so it is stored
    // as a separate notice at the end of the chat.
    rename.dateTime = at(4000);
    const auto second = load(rig, rename, Status::Delivered);
    QVERIFY(second);
    QCOMPARE(rig.model->setMessageReadStatus(second->id, true), Result::Success);
    QCOMPARE(second->deliveryStatus, Status::Read);
    // The newest id at or before the second notice is still 5, which the server already has, so no
    // second pointer is sent.
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);
}

// A reply names its target by sender message id and sender hash together. Removing the target must
// change every reply with that exact pair, in the cache and in the storage, and no others.
void MessageStatusesTest::deletedReplyTargetTurnsRepliesIntoDeletedReplies() {
    Rig rig;
    QVERIFY(rig.ready);
    // An empty list of messages has no replies, so the answer is false.
    QVERIFY(!rig.model->checkMessagesWasReplied({}));

    const qint64 target = rig.add(incoming(1, 50, 4, 1000));
    Data replyData = outgoing(1, 51, 5, 2000);
    replyData.replyMessageId = 50;
    replyData.replyMessageSenderHash = kPeerHash;
    const qint64 reply = rig.add(replyData);
    // Same sender message id, another sender: not a reply to the deleted message.
    Data otherData = incoming(1, 52, 6, 3000);
    otherData.replyMessageId = 50;
    otherData.replyMessageSenderHash = kOwnHash;
    const qint64 other = rig.add(otherData);
    // Both messages are read into the model before the removal, so that the test can also see
    // whether their cached copies are updated.
    const auto replyMessage = rig.model->getMessageById(reply);
    const auto otherMessage = rig.model->getMessageById(other);
    QVERIFY(target && replyMessage && otherMessage);
    QSignalSpy changed(rig.model.get(), &UserMessagesModel::callbackMessageChanged);

    rig.model->removeChatMessages(1, {target});

    // The value -1 marks a reply whose target was deleted, and asking for its target then gives
    // RepliedMessageNotKnown.
    QCOMPARE(replyMessage->replyMessageId, qint64(-1));
    QCOMPARE(storedMessage(rig, reply)->replyMessageId, qint64(-1));
    QCOMPARE(otherMessage->replyMessageId, qint64(50));
    QCOMPARE(storedMessage(rig, other)->replyMessageId, qint64(50));
    // One signal for the real reply and none for the message that only shares the id 50.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0), (QList<QVariant>{qint64(1), reply}));
    qint64 replyTo = 0;
    QCOMPARE(rig.model->getMessageReplyId(reply, replyTo), Result::RepliedMessageNotKnown);
}

// The call takes the local id of the edited message, but replies refer to it by sender message id
// and sender hash, so the model has to translate between the two.
void MessageStatusesTest::informReplyMessagesNamesRepliesToThatSender() {
    Rig rig;
    QVERIFY(rig.ready);
    // The edited message's local id differs from its sender message id.
    QVERIFY(rig.add(incoming(1, 1, 1, 500)));
    // Local chat ids and sender ids must not be mixed up here: this message is found by its local
    // id, while its replies store 60.
    const qint64 edited = rig.add(incoming(1, 60, 4, 1000));
    Data replyData = outgoing(1, 61, 5, 2000);
    replyData.replyMessageId = 60;
    replyData.replyMessageSenderHash = kPeerHash;
    const qint64 reply = rig.add(replyData);
    Data otherData = incoming(1, 62, 6, 3000);
    otherData.replyMessageId = 60;
    otherData.replyMessageSenderHash = kOwnHash;
    QVERIFY(edited && reply && rig.add(otherData));
    Data byLocalId = incoming(1, 63, 7, 4000);
    // This message replies to a sender message id that happens to equal the edited message's local
    // id. It would be reported wrongly if the local id were compared directly.
    byLocalId.replyMessageId = edited;
    byLocalId.replyMessageSenderHash = kPeerHash;
    QVERIFY(rig.add(byLocalId));
    QSignalSpy replies(rig.model.get(), &UserMessagesModel::callbackMessageReplyContentChanged);

    rig.model->informReplyMessages(1, edited);

    // Of the three messages with a reply link, only the one naming both 60 and kPeerHash is
    // reported.
    QCOMPARE(replies.count(), 1);
    QCOMPARE(replies.at(0), (QList<QVariant>{qint64(1), reply}));
}

// Checks the connections between the transfer object and the model, by raising the transfer's
// signals instead of calling the model.
void MessageStatusesTest::transferNotificationsReachTheModel() {
    Rig rig;
    QVERIFY(rig.ready);
    const Data sent = outgoing(kGroup, 40, 6, 1000);
    const auto own = load(rig, sent, Status::Uploaded);
    const auto peer = load(rig, incoming(kGroup, 41, 5, 900), Status::Delivered);
    QVERIFY(own && peer);

    // Statuses come queued, read pointers directly.
    emit rig.transfer->callbackMessageStatusesReceivedNotify({statusOf(sent, Status::Delivered)});
    QCOMPARE(own->deliveryStatus, Status::Uploaded);
    // The status is still unchanged right after the signal, because a queued call waits for the
    // event loop. QTRY_COMPARE runs that loop until the value matches or its time runs out.
    QTRY_COMPARE(own->deliveryStatus, Status::Delivered);
    emit rig.transfer->callbackChatReadPtrNotification(
        pointer(ReadPointerData::OwnReading, kOwnHash, 5, kGroup));
    // A plain comparison is enough and also proves the direct connection: with a queued one, the
    // message would still be Delivered at this point.
    QCOMPARE(peer->deliveryStatus, Status::Read);
}

// The guiless main creates a QCoreApplication, which provides the event loop that the queued
// status notification needs, without requiring a display.
QTEST_GUILESS_MAIN(MessageStatusesTest)
#include "tst_messagestatuses.moc"
