// History pages, delivery statuses and unread counters of the chats facade over the real chats,
// messages and contacts models; the core is offline, so pages come from the local store.

#include <QSignalSpy>
#include <QtTest>

#include "chatsfacadetestsupport.h"

using chatsfacadetest::SendingRig;
using CoreApi::GetChatMessagesResult;
using CoreApi::MessageDeliveryStatus;
using CoreApi::MessagesIdsResultV2;
using CoreApi::MessageType;
using CoreApi::RelativeMessageType;

namespace {

// Answers one known call id with a chosen call result.
class OneCallModel : public chatsfacadetest::FakeCallModel {
public:
    utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(const QString& id) override {
        if (id != callId) {
            return {};
        }
        CacheCallInfo info;
        info.callId = id;
        info.callResult = callResult;
        return info;
    }
    QString callId;
    qint32 callResult = 0;
};

struct PagingRig {
    PagingRig() { peerHash = rig.contacts.model->getHash(rig.peer); }

    CoreApi::ChatsController& facade() { return *rig.controller; }

    // A message of the peer (or a service line) in the single chat, stored as the receiving path
    // stores it: delivered, not read. announce lets the model tell the facade.
    qint64 received(MessageType type, qint64 serverId, const QString& text = QStringLiteral("hi"),
                    const char* mime = CoreApi::MIMETYPE_TEXT, bool announce = true,
                    qint64 chatId = 0) {
        UserMessagesModelInterface::SeviceMessageData data;
        data.chatId = chatId ? chatId : rig.single;
        data.text = text;
        data.mimeType = QString::fromLatin1(mime);
        data.contactId = fromMe ? rig.me : rig.peer;
        data.senderHash = fromMe ? rig.contacts.model->getHash(rig.me) : peerHash;
        data.senderMessageId = ++senderMessageId;
        data.serverMessageId = serverId;
        data.dateTime = QDateTime::fromMSecsSinceEpoch(1000000 + serverId * 1000);
        data.messageType = type;
        data.announce = announce;
        return rig.messages->addChatServiceMessage(data);
    }

    int unread(qint64 chatId = 0) {
        const CoreApi::IntResult count =
            facade().getChatUnreadMessageCount(chatId ? chatId : rig.single);
        return count.result == 0 ? count.value : -1;
    }
    int status(qint64 messageId) {
        const auto value = facade().getMessageDeliveryStatus(messageId);
        return value.result == 0 ? int(value.value) : -1;
    }
    // Lets the queued model events reach the facade.
    void settle() { QTest::qWait(50); }

    // Pages straight through the facade; the answer comes back before the call returns when the
    // store serves it.
    MessagesIdsResultV2 pageV5(RelativeMessageType anchor, qint64 messageId, int offset, int count,
                               qint64 chatId) {
        MessagesIdsResultV2 answer;
        answer.result = GetChatMessagesResult::UnknownError;
        facade().requestChatMessagesFromMessageV5(
            ++requestId, chatId, anchor, messageId, offset, count,
            CoreApi::ChatMessagesResultDelegateV4(
                &receiver, [&answer](const MessagesIdsResultV2& page) { answer = page; }));
        return answer;
    }
    MessagesIdsResultV2 pageV4(qint64 fromMessageId, int offset, int count, qint64 chatId) {
        MessagesIdsResultV2 answer;
        answer.result = GetChatMessagesResult::UnknownError;
        facade().requestChatMessagesFromMessageV4(
            ++requestId, chatId, fromMessageId, offset, count,
            CoreApi::ChatMessagesResultDelegateV4(
                &receiver, [&answer](const MessagesIdsResultV2& page) { answer = page; }));
        return answer;
    }

    // Puts a controller that sees calls in place of the rig's.
    bool withCalls(const QString& callId, qint32 callResult) {
        calls = std::make_shared<OneCallModel>();
        calls->callId = callId;
        calls->callResult = callResult;
        rig.controller->deinitialize();
        rig.controller = std::make_shared<CoreApi::ChatsController>(
            nullptr, nullptr, nullptr, rig.contacts.model, rig.contacts.model, rig.chats,
            rig.messages, rig.contacts.container.container(), calls, rig.packer, rig.restorer,
            rig.contacts.dispatcher);
        return calls->initialize() && rig.controller->initialize();
    }

    SendingRig rig;
    // Receives the answers that are posted.
    QObject receiver;
    QByteArray peerHash;
    // Lines received from now on are the user's own (another device, or an action here).
    bool fromMe = false;
    std::shared_ptr<OneCallModel> calls;
    quint64 senderMessageId = 7000;
    qint64 requestId = 0;
};

QList<qint64> ids(std::initializer_list<qint64> list) {
    return QList<qint64>(list);
}

}  // namespace

class TstChatsPaging : public QObject {
    Q_OBJECT
private slots:
    void unknownChatAnswersAtOnce_data();
    void unknownChatAnswersAtOnce();
    void sendingMessagesComeLast();
    void newestPageIgnoresTheOffset_data();
    void newestPageIgnoresTheOffset();
    void cancellingAnswersTrue();
    void arrivingMessageCounts_data();
    void arrivingMessageCounts();
    void messageTheServerCountedAddsNothing();
    void noticeTheServerDoesNotNumberNeverCounts();
    void storedCountHoldsTheStoredMessagesAfterARestart();
    void answeredCallNoticeNeverCounts_data();
    void answeredCallNoticeNeverCounts();
    void readingOwnMessageReadsTheIncomingBefore();
    void readLowersTheCountOnce_data();
    void readLowersTheCountOnce();
    void clearingTheChatCount();
    void importDefersServiceReadMarks();
};

void TstChatsPaging::unknownChatAnswersAtOnce_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("V4") << 4;
    QTest::newRow("V5") << 5;
}

// Paging an unknown chat answers InvalidId with request id 0 inside the call, whatever the
// caller's request id; so do the other per-chat requests.
void TstChatsPaging::unknownChatAnswersAtOnce() {
    QFETCH(int, version);
    PagingRig p;
    QVERIFY(p.rig.ready);
    p.requestId = 41;
    const MessagesIdsResultV2 page =
        version == 4 ? p.pageV4(0, 0, 20, 9999)
                     : p.pageV5(RelativeMessageType::LastMessage, 0, 0, 20, 9999);
    QCOMPARE(page.result, GetChatMessagesResult::InvalidId);
    QCOMPARE(page.requestId, qint64(0));
    QCOMPARE(page.anchorIndex, 0);
    QVERIFY(page.messagesIds.isEmpty());
    QVERIFY(!page.haveMoreEarlier && !page.haveMoreLater);

    const CoreApi::MessagesIdsResult local = p.facade().getChatMessagesIds(9999, 0, 10);
    QCOMPARE(local.result, 1);
    QCOMPARE(p.facade().getChatMessagesIdsFromMessage(9999, 1, 0, 10).result, 1);
    const CoreApi::OptionalInt64Result first = p.facade().getChatFirstUnreadMessage(9999);
    QCOMPARE(first.result, 1);
    QVERIFY(!first.hasValue);

    QList<CoreApi::IntResult> sendingAnswers;
    p.facade().requestChatSendingMessagesV2(
        9999, CoreApi::ChatSendingMessagesResultDelegate(
                  &p.receiver, [&](const CoreApi::IntResult& result, qint64, const QList<qint64>&) {
                      sendingAnswers.append(result);
                  }));
    QTRY_COMPARE(sendingAnswers.size(), 1);
    QCOMPARE(sendingAnswers.first().result, 1);
}

// Two messages still being sent sit in the middle of the page; the facade hands them over last,
// in the order of the sending list, and the sending list answers through its delegate.
void TstChatsPaging::sendingMessagesComeLast() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    const qint64 a = p.received(MessageType::Incoming, 10);
    const qint64 first = p.rig.sent(p.rig.single, QStringLiteral("one"));
    const qint64 second = p.rig.sent(p.rig.single, QStringLiteral("two"));
    // Dated after the two sent ones.
    UserMessagesModelInterface::SeviceMessageData later;
    later.chatId = p.rig.single;
    later.text = QStringLiteral("later");
    later.mimeType = QString::fromLatin1(CoreApi::MIMETYPE_TEXT);
    later.contactId = p.rig.peer;
    later.senderHash = p.peerHash;
    later.senderMessageId = 9100;
    later.serverMessageId = 11;
    later.dateTime = QDateTime::currentDateTimeUtc().addSecs(3600);
    later.messageType = MessageType::Incoming;
    const qint64 c = p.rig.messages->addChatServiceMessage(later);
    QVERIFY(a > 0 && first > 0 && second > 0 && c > 0);

    QList<qint64> sending;
    p.rig.messages->getChatSendingMessages(p.rig.single, sending);
    QCOMPARE(QSet<qint64>(sending.cbegin(), sending.cend()), QSet<qint64>({first, second}));
    int anchor = 0;
    // In the store the two sit between the received ones.
    QCOMPARE(p.rig.messages->getChatMessagesFromMessage(p.rig.single, c, -3, 4, anchor),
             ids({a, first, second, c}));

    p.requestId = 77;
    const MessagesIdsResultV2 page =
        p.pageV5(RelativeMessageType::LastMessage, 0, 0, 10, p.rig.single);
    QVERIFY(page.result == GetChatMessagesResult::Ok ||
            page.result == GetChatMessagesResult::ErrorResultFromCache);
    QCOMPARE(page.requestId, qint64(78));
    QCOMPARE(page.messagesIds, ids({a, c}) + sending);

    QList<QPair<CoreApi::IntResult, QList<qint64>>> answers;
    p.facade().requestChatSendingMessagesV2(
        p.rig.single, CoreApi::ChatSendingMessagesResultDelegate(
                          &p.receiver, [&](const CoreApi::IntResult& result, qint64 chatId,
                                           const QList<qint64>& list) {
                              QCOMPARE(chatId, p.rig.single);
                              answers.append({result, list});
                          }));
    QTRY_COMPARE(answers.size(), 1);
    QCOMPARE(answers.first().first.result, 0);
    QCOMPARE(answers.first().first.value, 2);
    QCOMPARE(answers.first().second, sending);
    // The pending answer was used up: a later list reaches nobody through the proxy.
    p.rig.messages->requestChatSendingMessages(p.rig.single);
    QTest::qWait(20);
    QCOMPARE(answers.size(), 1);
}

void TstChatsPaging::newestPageIgnoresTheOffset_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("V4 from message 0") << 4;
    QTest::newRow("V5 last message") << 5;
}

void TstChatsPaging::newestPageIgnoresTheOffset() {
    QFETCH(int, version);
    PagingRig p;
    QVERIFY(p.rig.ready);
    QList<qint64> all;
    for (int i = 1; i <= 6; ++i) {
        all.append(p.received(MessageType::Incoming, i, QString::number(i), CoreApi::MIMETYPE_TEXT,
                              false));
    }
    // Taken as a position, offset 1 would skip the newest message.
    const MessagesIdsResultV2 page =
        version == 4 ? p.pageV4(0, 1, 2, p.rig.single)
                     : p.pageV5(RelativeMessageType::LastMessage, 0, 1, 2, p.rig.single);
    QCOMPARE(page.messagesIds, all.mid(4));
}

void TstChatsPaging::cancellingAnswersTrue() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    const CoreApi::BoolResult one = p.facade().cancelChatMessagesRequest(123456);
    QCOMPARE(one.result, 0);
    QCOMPARE(one.value, true);
    const CoreApi::BoolResult all = p.facade().cancelAllChatMessagesRequests();
    QCOMPARE(all.result, 0);
    QCOMPARE(all.value, true);
    QCOMPARE(p.facade().getRetryGetMessagesTimerValue(), 10000);
}

void TstChatsPaging::arrivingMessageCounts_data() {
    QTest::addColumn<MessageType>("type");
    QTest::addColumn<bool>("arrivesRead");
    QTest::addColumn<bool>("fromMe");
    QTest::addColumn<int>("expected");
    QTest::newRow("incoming unread") << MessageType::Incoming << false << false << 1;
    QTest::newRow("incoming read") << MessageType::Incoming << true << false << 0;
    QTest::newRow("service unread") << MessageType::Service << false << false << 1;
    QTest::newRow("own service line") << MessageType::Service << false << true << 0;
    QTest::newRow("incoming from own account") << MessageType::Incoming << false << true << 0;
    QTest::newRow("own from other device")
        << MessageType::OutgoingFromOtherDevice << false << true << 0;
}

// A new message raises its chat's count unless it arrives read or is the user's own; the facade
// announces it in all four forms, the last with the message before it.
void TstChatsPaging::arrivingMessageCounts() {
    QFETCH(MessageType, type);
    QFETCH(bool, arrivesRead);
    QFETCH(bool, fromMe);
    QFETCH(int, expected);
    PagingRig p;
    QVERIFY(p.rig.ready);
    const qint64 before =
        p.received(MessageType::Incoming, 1, QStringLiteral("old"), CoreApi::MIMETYPE_TEXT, false);
    p.facade().setMessageReadStatus(before, true);
    p.settle();
    QCOMPARE(p.unread(), 0);

    QSignalSpy added4(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded4);
    QSignalSpy added(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded);
    p.fromMe = fromMe;
    const qint64 id = p.received(type, 2, QStringLiteral("new"), CoreApi::MIMETYPE_TEXT, false);
    if (arrivesRead) {
        p.facade().setMessageReadStatus(id, true);
        p.settle();
        QCOMPARE(p.status(id), int(MessageDeliveryStatus::Read));
    }
    emit p.rig.messages->callbackMessageAdded(p.rig.single, id);
    QVERIFY(added4.wait());
    QCOMPARE(added.count(), 1);
    QCOMPARE(added4.first().at(1).toLongLong(), id);
    QCOMPARE(added4.first().at(2).toLongLong(), before);
    QCOMPARE(p.unread(), expected);
    QCOMPARE(p.facade().getTotalUnreadMessagesCount(), expected);
    // Arrived read: a repeated read event later does not lower anything either.
    if (arrivesRead) {
        emit p.rig.messages->callbackMessageDeliveryStatusChanged(p.rig.single, id);
        p.settle();
        QCOMPARE(p.unread(), 0);
    }
}

// The count the server set at the synchronisation holds the chat's messages up to its newest:
// those still downloaded after it add nothing, a later one does.
void TstChatsPaging::messageTheServerCountedAddsNothing() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    QVERIFY(p.rig.chats->setChatUnreadMessages(p.rig.single, 2, -1, {}));
    p.rig.chats->setChatUnreadCountedUpTo(p.rig.single, 5);
    // Never lowered by an older answer.
    p.rig.chats->setChatUnreadCountedUpTo(p.rig.single, 3);
    QCOMPARE(p.rig.chats->getChatUnreadCountedUpTo(p.rig.single), qint64(5));
    QSignalSpy added4(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded4);
    for (const qint64 serverId : {qint64(4), qint64(5), qint64(6)}) {
        const qint64 id = p.received(MessageType::Incoming, serverId, QStringLiteral("late"),
                                     CoreApi::MIMETYPE_TEXT, false);
        emit p.rig.messages->callbackMessageAdded(p.rig.single, id);
        QVERIFY(added4.wait());
        QCOMPARE(p.unread(), serverId < 6 ? 2 : 3);
    }
}

// A notice comes with no server message id, and the server's count, which sets the chat's count
// at every synchronisation, never holds it: it neither raises the count nor, read, lowers what
// the texts beside it counted.
void TstChatsPaging::noticeTheServerDoesNotNumberNeverCounts() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    p.received(MessageType::Incoming, 5, QStringLiteral("text"));
    QTRY_COMPARE(p.unread(), 1);
    QSignalSpy added(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    // Dated before the text: reading it by its date reads nothing else.
    const qint64 notice = p.received(MessageType::Service, 0, QStringLiteral("Griffins"),
                                     CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED);
    QVERIFY(added.wait());
    QCOMPARE(p.unread(), 1);
    QCOMPARE(p.facade().getTotalUnreadMessagesCount(), 1);

    p.facade().setMessageReadStatus(notice, true);
    QTRY_COMPARE(p.status(notice), int(MessageDeliveryStatus::Read));
    p.settle();
    QCOMPARE(p.unread(), 1);
    QCOMPARE(p.facade().getTotalUnreadMessagesCount(), 1);
}

// After a restart the stored count still holds every message stored before the stop: a page
// that fills the gap below the chat's newest message adds nothing, a message past it does.
void TstChatsPaging::storedCountHoldsTheStoredMessagesAfterARestart() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    p.received(MessageType::Incoming, 3, QStringLiteral("before the gap"), CoreApi::MIMETYPE_TEXT,
               false);
    p.received(MessageType::Incoming, 10, QStringLiteral("newest"), CoreApi::MIMETYPE_TEXT, false);
    QVERIFY(p.rig.chats->setChatUnreadMessages(p.rig.single, 8, -1, {}));
    p.rig.chats->setChatUnreadCountedUpTo(p.rig.single, 10);

    p.rig.controller->deinitialize();
    p.rig.chats->deinitialize();
    p.rig.messages->deinitialize();
    QVERIFY(p.rig.messages->initialize() && p.rig.chats->initialize() &&
            p.rig.controller->initialize());
    QCOMPARE(p.unread(), 8);

    for (const qint64 serverId : {qint64(5), qint64(9), qint64(11)}) {
        const qint64 id = p.received(MessageType::Incoming, serverId, QStringLiteral("paged"),
                                     CoreApi::MIMETYPE_TEXT, false);
        emit p.rig.messages->callbackPagedMessageUnread(p.rig.single, id);
        p.settle();
        QCOMPARE(p.unread(), serverId < 10 ? 8 : 9);
    }
}

void TstChatsPaging::answeredCallNoticeNeverCounts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    // The stored call record: id "c0ffee", result 0 (talked).
    QTest::newRow("answered call") << R"({"id":"c0ffee"})" << 0;
    QTest::newRow("no call record") << R"({"id":"0ther"})" << 1;
    QTest::newRow("not JSON") << "c0ffee" << 1;
}

void TstChatsPaging::answeredCallNoticeNeverCounts() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    PagingRig p;
    QVERIFY(p.rig.ready);
    QVERIFY(p.withCalls(QStringLiteral("c0ffee"), 0));
    QSignalSpy added(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);
    const qint64 id = p.received(MessageType::Incoming, 5, text, CoreApi::MIMETYPE_SERVICE_CALL);
    QVERIFY(id > 0);
    QVERIFY(added.wait());
    QCOMPARE(p.unread(), expected);
}

// Reading one's own message reads the newest incoming message before it; with none before it,
// nothing happens.
void TstChatsPaging::readingOwnMessageReadsTheIncomingBefore() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    const qint64 lone = p.rig.sent(p.rig.single, QStringLiteral("first word"));
    p.facade().setMessageReadStatus(lone, true);
    const qint64 incoming = p.received(MessageType::Incoming, 3);
    const qint64 own = p.rig.sent(p.rig.single, QStringLiteral("answer"));
    p.settle();
    QCOMPARE(p.unread(), 1);
    QCOMPARE(p.status(incoming), int(MessageDeliveryStatus::Delivered));

    QSignalSpy status2(&p.facade(),
                       &CoreApi::ChatsGeneratedInterface::callbackMessageDeliveryStatusChanged2);
    QSignalSpy total(&p.facade(),
                     &CoreApi::ChatsGeneratedInterface::callbackTotalUnreadMessagesCountChanged);
    p.facade().setMessageReadStatus(own, true);
    QCOMPARE(p.status(incoming), int(MessageDeliveryStatus::Read));
    QCOMPARE(p.status(own), int(MessageDeliveryStatus::Uploading));
    QTRY_COMPARE(p.unread(), 0);
    QCOMPARE(status2.first().at(1).toLongLong(), incoming);
    QCOMPARE(total.count(), 1);
    QCOMPARE(total.first().at(0).toInt(), 0);
}

void TstChatsPaging::readLowersTheCountOnce_data() {
    QTest::addColumn<MessageType>("type");
    QTest::newRow("incoming") << MessageType::Incoming;
    QTest::newRow("service") << MessageType::Service;
}

// Two unread messages; the older one is read: the count drops by one, and repeated status
// events of that message, read or not, leave it there.
void TstChatsPaging::readLowersTheCountOnce() {
    QFETCH(MessageType, type);
    PagingRig p;
    QVERIFY(p.rig.ready);
    const qint64 older = p.received(type, 20);
    const qint64 newer = p.received(type, 21);
    QTRY_COMPARE(p.unread(), 2);

    QSignalSpy unreadChanged(&p.facade(),
                             &CoreApi::ChatsGeneratedInterface::callbackUpdateChatUnread);
    p.facade().setMessageReadStatus(older, true);
    QCOMPARE(p.status(older), int(MessageDeliveryStatus::Read));
    QCOMPARE(p.status(newer), int(MessageDeliveryStatus::Delivered));
    QTRY_COMPARE(p.unread(), 1);
    QCOMPARE(unreadChanged.count(), 1);
    QCOMPARE(unreadChanged.first().at(0).toLongLong(), p.rig.single);

    emit p.rig.messages->callbackMessageDeliveryStatusChanged(p.rig.single, older);
    emit p.rig.messages->callbackMessageDeliveryStatusChanged(p.rig.single, newer);
    p.settle();
    QCOMPARE(p.unread(), 1);
    QCOMPARE(p.facade().getTotalUnreadMessagesCount(), 1);
}

void TstChatsPaging::clearingTheChatCount() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    p.received(MessageType::Incoming, 30);
    const qint64 last = p.received(MessageType::Incoming, 31);
    QTRY_COMPARE(p.unread(), 2);
    QVERIFY(p.facade().clearChatUnreadMessageCount(p.rig.single));
    QTRY_COMPARE(p.unread(), 0);
    QCOMPARE(p.status(last), int(MessageDeliveryStatus::Read));
    QCOMPARE(p.facade().getTotalUnreadMessagesCount(), 0);
    // A group without messages has nothing to read up to.
    QVERIFY(!p.facade().clearChatUnreadMessageCount(p.rig.group));
}

// While account data is imported, new messages of a group are not announced; a service line's
// read mark waits until a message of that group is seen read.
void TstChatsPaging::importDefersServiceReadMarks() {
    PagingRig p;
    QVERIFY(p.rig.ready);
    const qint64 group = p.rig.group;
    QVERIFY(p.rig.contacts.dispatcher->setImportingAccountData(true));
    p.settle();
    QSignalSpy added(&p.facade(), &CoreApi::ChatsGeneratedInterface::callbackMessageAdded2);

    const qint64 incoming = p.received(MessageType::Incoming, 40, QStringLiteral("hello"),
                                       CoreApi::MIMETYPE_TEXT, true, group);
    // A higher server id: reading the incoming message does not reach it by itself.
    const qint64 service = p.received(MessageType::Service, 50, QStringLiteral("{}"),
                                      CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED, true, group);
    QTRY_COMPARE(p.unread(group), 2);
    QCOMPARE(added.count(), 0);
    QCOMPARE(p.status(service), int(MessageDeliveryStatus::Delivered));

    p.facade().setMessageReadStatus(incoming, true);
    QTRY_COMPARE(p.status(service), int(MessageDeliveryStatus::Read));
    QTRY_COMPARE(p.unread(group), 0);
    QCOMPARE(added.count(), 0);

    QVERIFY(p.rig.contacts.dispatcher->setImportingAccountData(false));
    p.settle();
    p.received(MessageType::Incoming, 60, QStringLiteral("after"), CoreApi::MIMETYPE_TEXT, true,
               group);
    QVERIFY(added.wait());
}

QTEST_GUILESS_MAIN(TstChatsPaging)
#include "tst_chatspaging.moc"
