// History windows of the messages model over a real messages storage: local windows, the gap
// test on server ids, requests handed to the transfer layer and their answers, cancellation,
// the offline cache mode with its retry, and the first-unread requests.

#include <QtTest>
#include <tuple>

#include "core/api/messages/types/mimetypes.h"
#include "messagesmodeltestsupport.h"

using namespace messagesmodeltest;
using CoreApi::ApiV2::DownloadedMessage;
using CoreApi::ApiV2::GetChatMessagesRequestParams;
using Api = MessageSendReceiverApiInterface;
using Ids = CoreApi::MessagesIdsResultV2;
using R = CoreApi::GetChatMessagesResult;
using FirstUnread = CoreApi::ChatFirstUnreadMessageResultV2;

namespace {

constexpr qint64 kGroup = 3;
constexpr qint64 kGroupOnServer = 300;
const QByteArray kPeer = QByteArrayLiteral("\xaa\x01");

// Answers as they arrive, at once on the model's thread.
struct Answers {
    UserMessagesModelInterface::MessagesIdsDelegate delegate() {
        return UserMessagesModelInterface::MessagesIdsDelegate(
            DirectDelivery, [this](const Ids& ids) { list << ids; });
    }
    QList<Ids> list;
};

struct FirstUnreadAnswers {
    UserMessagesModelInterface::FirstUnreadDelegate delegate() {
        return UserMessagesModelInterface::FirstUnreadDelegate(
            DirectDelivery, [this](FirstUnread result, long long chatId, long long messageId) {
                list << std::make_tuple(result, qint64(chatId), qint64(messageId));
            });
    }
    QList<std::tuple<FirstUnread, qint64, qint64>> list;
};

DownloadedMessage received(qint64 senderMessageId, qint64 serverMessageId, qint64 msecs,
                           const QByteArray& mime = CoreApi::MIMETYPE_TEXT) {
    DownloadedMessage m;
    m.mimeType = mime;
    m.data = "history " + QByteArray::number(serverMessageId);
    m.senderMessageId = senderMessageId;
    m.chatIdOnServer = kGroupOnServer;
    m.serverMessageId = serverMessageId;
    m.metaInfo.senderHash = kPeer;
    m.metaInfo.senderMessageId = senderMessageId;
    m.metaInfo.serverMessageId = serverMessageId;
    m.metaInfo.chatIdOnServer = kGroupOnServer;
    m.metaInfo.downloadKey = quint64(msecs);
    return m;
}

}  // namespace

class MessageHistoryPagingTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    }

    void invalidRequests_data();
    void invalidRequests();
    void localWindowAroundAnchor_data();
    void localWindowAroundAnchor();
    void completeWindowIsLocal_data();
    void completeWindowIsLocal();
    void pageBesideItsAnchorKeepsNoHole_data();
    void pageBesideItsAnchorKeepsNoHole();
    void offlineWindows();
    void serverRequestFields();
    void serverAnswerStoresAndCutsAgain();
    void networkErrorAnswersFromStoreAndRetries();
    void unreachableServiceAnswersFromStoreAtOnce();
    void cancellation();
    void firstUnreadWindows();
    void ownMessagesAreNeverTheFirstUnread_data();
    void ownMessagesAreNeverTheFirstUnread();
    void firstUnreadWindowsWithoutTheService_data();
    void firstUnreadWindowsWithoutTheService();
    void firstUnreadRequests_data();
    void firstUnreadRequests();

private:
    // Messages of the group chat with these server ids, one second apart; their local ids.
    // Those at the indexes in own were sent by this account from another device.
    static QList<qint64> fill(Rig& rig, const QList<qint64>& serverIds, qint64 start = 10000,
                              const QList<int>& own = {}) {
        QList<qint64> ids;
        for (int i = 0; i < serverIds.size(); ++i) {
            auto data = messagestest::message(quint64(start + i), QStringLiteral("m%1").arg(i),
                                              start + i * 1000);
            data.chatId = kGroup;
            data.serverMessageId = serverIds.at(i);
            if (own.contains(i)) {
                data.type = CoreApi::MessageType::Outgoing;
            }
            ids << rig.add(data);
        }
        return ids;
    }
    static void online(Rig& rig, bool on) { rig.dispatcher->setOnlineState(on); }
    static void prepare(Rig& rig) {
        rig.chatInfo->serverIds.insert(kGroup, kGroupOnServer);
        rig.chatInfo->firstMessages.insert(kGroup, {kGroup, 5, QStringLiteral("svc-1")});
    }
};

// Offset above 1, a negative count and an unknown anchor are refused without a request.
void MessageHistoryPagingTest::invalidRequests_data() {
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("knownAnchor");
    QTest::newRow("offset 2") << 2 << 5 << true;
    QTest::newRow("count -1") << 0 << -1 << true;
    QTest::newRow("unknown anchor") << 0 << 5 << false;
}

void MessageHistoryPagingTest::invalidRequests() {
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(bool, knownAnchor);
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, {1, 2, 3});
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(7, kGroup, knownAnchor ? ids.at(1) : 999, offset,
                                                count, answers.delegate());
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).result, R::InvalidId);
    QCOMPARE(answers.list.at(0).requestId, qint64(7));
    QCOMPARE(answers.list.at(0).anchorIndex, -1);
    QVERIFY(answers.list.at(0).messagesIds.isEmpty());
    QVERIFY(rig.transfer->historyRequests.isEmpty());
}

// Windows cut from the store around the anchor (index 2 of twelve messages, one more of them
// dated exactly like it); one message more than needed is read on each side for the flags.
void MessageHistoryPagingTest::localWindowAroundAnchor_data() {
    QTest::addColumn<qint64>("anchor");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    // Indexes into the stored messages.
    QTest::addColumn<QList<int>>("expected");
    QTest::addColumn<int>("anchorIndex");
    QTest::addColumn<bool>("earlier");
    QTest::addColumn<bool>("later");
    // Ten older, two newer, as in the classic case.
    QTest::newRow("from the anchor")
        << qint64(10) << 0 << 5 << QList<int>{10, 11, 12} << 0 << true << false;
    QTest::newRow("two before") << qint64(10) << -2 << 4 << QList<int>{8, 9, 10, 11} << 2 << true
                                << true;
    QTest::newRow("after the anchor")
        << qint64(10) << 1 << 1 << QList<int>{11} << -1 << true << true;
    QTest::newRow("older part longer than count")
        << qint64(10) << -3 << 2 << QList<int>{7, 8, 9} << -1 << true << false;
    QTest::newRow("reaches the oldest")
        << qint64(1) << -5 << 7 << QList<int>{0, 1, 2} << 1 << false << true;
}

void MessageHistoryPagingTest::localWindowAroundAnchor() {
    QFETCH(qint64, anchor);
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(QList<int>, expected);
    QFETCH(int, anchorIndex);
    QFETCH(bool, earlier);
    QFETCH(bool, later);
    Rig rig;
    QVERIFY(rig.ready);
    const QList<qint64> ids = fill(rig, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    // Dated exactly like the anchor: in no window around it.
    auto twin = messagestest::message(99999, QStringLiteral("twin"), 10000 + anchor * 1000);
    twin.chatId = kGroup;
    QVERIFY(rig.add(twin) > 0);

    QList<qint64> got;
    int index = -7;
    bool haveEarlier = false;
    bool haveLater = false;
    rig.model->requestChatMessagesFromMessageV3internal(kGroup, ids.at(int(anchor)), offset, count,
                                                        got, index, &haveEarlier, &haveLater);
    QList<qint64> want;
    for (int i : expected) want << ids.at(i);
    QCOMPARE(got, want);
    QCOMPARE(index, anchorIndex);
    QCOMPARE(haveEarlier, earlier);
    QCOMPARE(haveLater, later);

    // The plain local read gives the same window without reading beyond it.
    int plainIndex = -7;
    QCOMPARE(rig.model->getChatMessagesFromMessage(kGroup, ids.at(int(anchor)), offset, count,
                                                   plainIndex),
             want);
    QCOMPARE(plainIndex, anchorIndex);
}

// A window of exactly count messages with consecutive server ids needs no server, online or
// not; one message alone never counts as complete.
void MessageHistoryPagingTest::completeWindowIsLocal_data() {
    QTest::addColumn<QList<qint64>>("serverIds");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("isOnline");
    QTest::addColumn<bool>("local");
    QTest::newRow("consecutive, online") << QList<qint64>{4, 5, 6} << 3 << true << true;
    QTest::newRow("consecutive, offline") << QList<qint64>{4, 5, 6} << 3 << false << true;
    QTest::newRow("gap") << QList<qint64>{4, 6, 7} << 3 << true << false;
    QTest::newRow("short") << QList<qint64>{4, 5, 6} << 4 << true << false;
    QTest::newRow("one message") << QList<qint64>{4} << 1 << true << false;
    QTest::newRow("no server id yet") << QList<qint64>{4, -1, 6} << 3 << true << false;
}

void MessageHistoryPagingTest::completeWindowIsLocal() {
    QFETCH(QList<qint64>, serverIds);
    QFETCH(int, count);
    QFETCH(bool, isOnline);
    QFETCH(bool, local);
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, isOnline);
    const QList<qint64> ids = fill(rig, serverIds);
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(1, kGroup, ids.first(), 0, count,
                                                answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.isEmpty(), local);
    QCOMPARE(answers.list.size(), local ? 1 : 0);
    if (local) {
        QCOMPARE(answers.list.at(0).result, R::Ok);
        QCOMPARE(answers.list.at(0).messagesIds, ids);
        QCOMPARE(answers.list.at(0).anchorIndex, 0);
    }
    // The same windows of a local chat, or of a group the user was removed from (the service
    // refuses its history to her), never go to the server.
    for (QSet<qint64>* storeOnly : {&rig.chatInfo->localChats, &rig.chatInfo->excludedChats}) {
        rig.chatInfo->localChats.clear();
        rig.chatInfo->excludedChats.clear();
        storeOnly->insert(kGroup);
        rig.transfer->historyRequests.clear();
        answers.list.clear();
        rig.model->requestChatMessagesFromMessageV4(2, kGroup, ids.first(), 0, count,
                                                    answers.delegate());
        rig.model->requestChatMessagesFromLastV2(3, kGroup, 0, count, answers.delegate());
        QVERIFY(rig.transfer->historyRequests.isEmpty());
        QCOMPARE(answers.list.size(), 2);
        QCOMPARE(answers.list.at(0).result, R::Ok);
        QCOMPARE(answers.list.at(0).messagesIds, ids.mid(0, count));
        // Offline, the newest window still says it comes from the cache.
        QCOMPARE(answers.list.at(1).result, isOnline ? R::Ok : R::ErrorResultFromCache);
    }
}

// The list pages older and newer from its oldest and newest rows: the page lies beside its
// anchor, which it does not hold. When the store holds a page fetched around another anchor (the
// newest messages, a quoted one), consecutive ids on the far side of a hole must not pass as
// complete: the messages between would never show.
void MessageHistoryPagingTest::pageBesideItsAnchorKeepsNoHole_data() {
    QTest::addColumn<QList<qint64>>("serverIds");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("offset");
    // The server ids the service brings for the hole, dated just after stored index holeAfter;
    // none: the page is complete here.
    QTest::addColumn<QList<qint64>>("hole");
    QTest::addColumn<int>("holeAfter");
    QTest::newRow("older, hole before the anchor")
        << QList<qint64>{1, 2, 3, 4, 9} << 4 << -3 << QList<qint64>{5, 6, 7, 8} << 3;
    QTest::newRow("newer, hole after the anchor")
        << QList<qint64>{1, 6, 7, 8} << 0 << 1 << QList<qint64>{2, 3, 4, 5} << 0;
    QTest::newRow("older, joins the anchor")
        << QList<qint64>{1, 2, 3, 4, 5} << 4 << -3 << QList<qint64>{} << 0;
    QTest::newRow("newer, joins the anchor")
        << QList<qint64>{1, 2, 3, 4} << 0 << 1 << QList<qint64>{} << 0;
}

void MessageHistoryPagingTest::pageBesideItsAnchorKeepsNoHole() {
    QFETCH(QList<qint64>, serverIds);
    QFETCH(int, anchor);
    QFETCH(int, offset);
    QFETCH(QList<qint64>, hole);
    QFETCH(int, holeAfter);
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, serverIds);
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(61, kGroup, ids.at(anchor), offset, 3,
                                                answers.delegate());
    if (hole.isEmpty()) {
        QVERIFY(rig.transfer->historyRequests.isEmpty());
        QCOMPARE(answers.list.size(), 1);
        QCOMPARE(answers.list.at(0).result, R::Ok);
        QCOMPARE(answers.list.at(0).messagesIds,
                 offset == 1 ? ids.mid(anchor + 1, 3) : ids.mid(anchor - 3, 3));
        return;
    }
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    QCOMPARE(rig.transfer->historyRequests.at(0)->fromMessageId, serverIds.at(anchor));
    QVERIFY(answers.list.isEmpty());

    QList<std::shared_ptr<DownloadedMessage>> messages;
    for (int i = 0; i < hole.size(); ++i) {
        messages << std::make_shared<DownloadedMessage>(
            received(600 + i, hole.at(i), 10000 + holeAfter * 1000 + 100 * (i + 1)));
    }
    emit rig.transfer->callbackGetChatMessagesResult(61, Api::ChatMessagesSuccess, messages);
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).result, R::Ok);
    // The page is the three messages right beside the anchor.
    QList<qint64> pageServerIds;
    for (const qint64 id : answers.list.at(0).messagesIds) {
        const auto message = rig.model->getMessageById(id);
        pageServerIds << (message ? message->serverMessageId : -1);
    }
    const qint64 a = serverIds.at(anchor);
    QCOMPARE(pageServerIds, offset == 1 ? (QList<qint64>{a + 1, a + 2, a + 3})
                                        : (QList<qint64>{a - 3, a - 2, a - 1}));
}

// Offline with local messages: the store answers (5) and the model enters the cache mode;
// offline with none the server is asked anyway; the first state change to online leaves it.
void MessageHistoryPagingTest::offlineWindows() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    QSignalSpy restored(rig.model.get(), &UserMessagesModelInterface::onlineMessagesModeRestored);
    Answers answers;
    rig.model->requestChatMessagesFromLastV2(1, kGroup, 0, 5, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    QVERIFY(answers.list.isEmpty());
    QVERIFY(!rig.model->messagesCacheMode());

    const QList<qint64> ids = fill(rig, {4, 6});
    rig.model->requestChatMessagesFromMessageV4(2, kGroup, ids.first(), 0, 5, answers.delegate());
    rig.model->requestChatMessagesFromLastV2(3, kGroup, 0, 5, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    QCOMPARE(answers.list.size(), 2);
    for (const Ids& answer : answers.list) {
        QCOMPARE(answer.result, R::ErrorResultFromCache);
        QCOMPARE(answer.messagesIds, ids);
        QVERIFY(answer.haveMoreEarlier);
    }
    QVERIFY(rig.model->messagesCacheMode());

    // Online again: a window that goes to the server is answered from the store at once
    // while the mode lasts; the state change ends it.
    online(rig, true);
    QCOMPARE(restored.count(), 1);
    QVERIFY(!rig.model->messagesCacheMode());
    online(rig, false);
    online(rig, true);
    QCOMPARE(restored.count(), 1);
    rig.model->setMessagesCacheMode(true);
    rig.model->requestChatMessagesFromMessageV4(4, kGroup, ids.first(), 0, 5, answers.delegate());
    QCOMPARE(answers.list.size(), 3);
    QCOMPARE(answers.list.last().result, R::ErrorResultFromCache);
    QCOMPARE(answers.list.last().messagesIds, ids);
    QCOMPARE(rig.transfer->historyRequests.size(), 2);
}

// What the transfer layer is asked: two more older messages around an anchor; from the newest,
// what the run of consecutive ids from the oldest and the hole after it leave to fetch.
void MessageHistoryPagingTest::serverRequestFields() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    rig.chatInfo->freeChannels.insert(kGroup);
    rig.chatInfo->chatNames.insert(kGroup, QStringLiteral("news"));
    const QList<qint64> ids = fill(rig, {10, 11, 12, 20, 21});
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(41, kGroup, ids.at(3), -2, 4, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    auto p = rig.transfer->historyRequests.last();
    QCOMPARE(p->opaqueData, quint64(41));
    QCOMPARE(p->chatId, kGroup);
    QCOMPARE(p->chatIdOnServer, kGroupOnServer);
    QCOMPARE(p->fromMessageId, qint64(20));
    QCOMPARE(p->anchorMessageId, ids.at(3));
    QCOMPARE(p->count, qint16(6));
    QCOMPARE(p->offset, -4);
    QCOMPARE(p->requestedCount, qint16(4));
    QCOMPARE(p->requestedOffset, -2);
    QCOMPARE(p->horizon, qint64(5));
    QCOMPARE(p->firstServiceMessage, QStringLiteral("svc-1"));
    QCOMPARE(p->localMessagesIds, (QList<qint64>{ids.at(1), ids.at(2), ids.at(3), ids.at(4)}));
    QCOMPARE(p->localAnchorIndex, 2);
    QVERIFY(p->localHaveMoreEarlier);
    QVERIFY(!p->freeToJoinChannel);
    QVERIFY(answers.list.isEmpty());

    // Run 10..12 (k = 2), then 7 ids missing: base -5.
    rig.model->requestChatMessagesFromLastV2(42, kGroup, 0, 6, answers.delegate());
    p = rig.transfer->historyRequests.last();
    QCOMPARE(p->fromMessageId, std::numeric_limits<qint64>::max());
    QCOMPARE(p->count, qint16(6 + 1 + 5));
    QCOMPARE(p->offset, -5 - 6 - 1);
    QCOMPARE(p->requestedCount, qint16(6));
    QCOMPARE(p->requestedOffset, -6);
    QCOMPARE(p->localAnchorIndex, 0);
    QVERIFY(p->freeToJoinChannel);
    QCOMPARE(p->channelName, QStringLiteral("news"));

    // The newest message alone comes from the model's own record, under request id 0.
    qint64 last = 0;
    QVERIFY(rig.model->getLastMessageId(kGroup, last));
    rig.model->requestChatMessagesFromLastV2(43, kGroup, 0, 1, answers.delegate());
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).requestId, qint64(0));
    QCOMPARE(answers.list.at(0).messagesIds, QList<qint64>{ids.last()});
    QCOMPARE(rig.transfer->historyRequests.size(), 2);
}

// The answer's messages are stored (not the service ones) and the window is cut again from the
// store, in date order; the cache mode ends with one notice.
void MessageHistoryPagingTest::serverAnswerStoresAndCutsAgain() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, {10, 13});
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(51, kGroup, ids.first(), 0, 4, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    rig.model->setMessagesCacheMode(true);
    QSignalSpy restored(rig.model.get(), &UserMessagesModelInterface::onlineMessagesModeRestored);

    // In answer order, not date order; one service message among them.
    QList<std::shared_ptr<DownloadedMessage>> messages;
    messages << std::make_shared<DownloadedMessage>(received(502, 12, 10700));
    messages << std::make_shared<DownloadedMessage>(
        received(503, 14, 10500 + 1500, "com.nuvaro.service.groupchat.renamed"));
    messages << std::make_shared<DownloadedMessage>(received(501, 11, 10500));
    emit rig.transfer->callbackGetChatMessagesResult(51, Api::ChatMessagesSuccess, messages);

    QCOMPARE(restored.count(), 1);
    QVERIFY(!rig.model->messagesCacheMode());
    QCOMPARE(rig.storedCount(kGroup), 4);
    QVERIFY(!rig.model->getMessageBySenderMessageId(kPeer, 503));
    const auto m11 = rig.model->getMessageBySenderMessageId(kPeer, 501);
    const auto m12 = rig.model->getMessageBySenderMessageId(kPeer, 502);
    QVERIFY(m11 && m12);
    QCOMPARE(answers.list.size(), 1);
    const Ids& answer = answers.list.at(0);
    QCOMPARE(answer.result, R::Ok);
    QCOMPARE(answer.requestId, qint64(51));
    QCOMPARE(answer.anchorIndex, 0);
    QCOMPARE(answer.messagesIds, (QList<qint64>{ids.at(0), m11->id, m12->id, ids.at(1)}));

    // A late answer of a request no longer pending stores nothing.
    messages.clear();
    messages << std::make_shared<DownloadedMessage>(received(504, 15, 20000));
    emit rig.transfer->callbackGetChatMessagesResult(51, Api::ChatMessagesSuccess, messages);
    QCOMPARE(rig.storedCount(kGroup), 4);
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(restored.count(), 1);
}

// A request that does not get through is answered from the window saved with it and retried
// by the 10000 ms timer; other failures give 6 and no retry.
void MessageHistoryPagingTest::networkErrorAnswersFromStoreAndRetries() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, {10, 13});
    QCOMPARE(rig.model->getRetryGetMessagesTimerValue(), 10000);
    QTimer* timer = rig.model->retryGetMessagesTimer();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isSingleShot());
    // No window request made yet: the timeout does nothing.
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QVERIFY(rig.transfer->historyRequests.isEmpty());

    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(61, kGroup, ids.first(), 0, 4, answers.delegate());
    emit rig.transfer->callbackGetChatMessagesResult(61, Api::ChatMessagesNotDelivered, {});
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).result, R::ErrorResultFromCache);
    QCOMPARE(answers.list.at(0).messagesIds, ids);
    QCOMPARE(answers.list.at(0).anchorIndex, 0);
    QVERIFY(rig.model->messagesCacheMode());
    QVERIFY(timer->isActive());

    // A first-unread window in between is not what the timer repeats.
    rig.model->setMessagesCacheMode(false);
    rig.chatInfo->lastRead.insert(kGroup, 40);
    rig.model->requestChatMessagesFromFirstUnread(62, kGroup, 0, 4, answers.delegate());
    QVERIFY(!timer->isActive());
    QCOMPARE(rig.transfer->historyRequests.size(), 2);
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout"));
    QCOMPARE(rig.transfer->historyRequests.size(), 3);
    const auto retried = rig.transfer->historyRequests.last();
    QCOMPARE(retried->opaqueData, quint64(61));
    QCOMPARE(retried->anchorMessageId, ids.first());
    QVERIFY(rig.model->isHistoryRequestPending(61));

    // Another failure: 6 with nothing; without the retry flag no timer.
    rig.model->setRetryGetMessagesOnNetworkError(false);
    timer->stop();
    emit rig.transfer->callbackGetChatMessagesResult(62, Api::ChatMessagesFailed, {});
    QCOMPARE(answers.list.last().result, R::UnknownError);
    QVERIFY(answers.list.last().messagesIds.isEmpty());
    emit rig.transfer->callbackGetChatMessagesResult(61, Api::ChatMessagesNotDelivered, {});
    QVERIFY(!timer->isActive());
    QCOMPARE(answers.list.size(), 2);
}

// A request the service could not be reached for is answered from the store at once and stays
// pending: the service's later answer fills the store without a second answer.
void MessageHistoryPagingTest::unreachableServiceAnswersFromStoreAtOnce() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, {10, 13});
    Answers answers;
    rig.model->requestChatMessagesFromMessageV4(71, kGroup, ids.first(), 0, 4, answers.delegate());
    QVERIFY(answers.list.isEmpty());
    // Another request's failure and an unknown id change nothing here.
    emit rig.transfer->callbackGetChatMessagesServiceUnreachable(99);
    QVERIFY(answers.list.isEmpty());

    emit rig.transfer->callbackGetChatMessagesServiceUnreachable(71);
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).result, R::ErrorResultFromCache);
    QCOMPARE(answers.list.at(0).requestId, qint64(71));
    QCOMPARE(answers.list.at(0).messagesIds, ids);
    QCOMPARE(answers.list.at(0).anchorIndex, 0);
    QVERIFY(rig.model->messagesCacheMode());
    QVERIFY(rig.model->isHistoryRequestPending(71));
    // Every later failure of the same request: answered once.
    emit rig.transfer->callbackGetChatMessagesServiceUnreachable(71);
    QCOMPARE(answers.list.size(), 1);

    QList<std::shared_ptr<DownloadedMessage>> messages;
    messages << std::make_shared<DownloadedMessage>(received(711, 11, 10500));
    messages << std::make_shared<DownloadedMessage>(received(712, 12, 10700));
    emit rig.transfer->callbackGetChatMessagesResult(71, Api::ChatMessagesSuccess, messages);
    QCOMPARE(rig.storedCount(kGroup), 4);
    QVERIFY(rig.model->getMessageBySenderMessageId(kPeer, 711));
    QVERIFY(!rig.model->messagesCacheMode());
    QVERIFY(!rig.model->isHistoryRequestPending(71));
    QCOMPARE(answers.list.size(), 1);

    // Nothing held locally: the request waits for the service.
    Answers empty;
    rig.model->requestChatMessagesFromLastV2(72, kGroup + 1, 0, 4, empty.delegate());
    emit rig.transfer->callbackGetChatMessagesServiceUnreachable(72);
    QVERIFY(empty.list.isEmpty());
}

// Cancelling answers 4 with request id 0 and tells the transfer layer, pending or not; a new
// request under a pending id answers the old one first.
void MessageHistoryPagingTest::cancellation() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    Answers first;
    Answers second;
    rig.model->requestChatMessagesFromLastV2(71, kGroup, 0, 5, first.delegate());
    rig.model->requestChatMessagesFromLastV2(71, kGroup, 0, 5, second.delegate());
    QCOMPARE(first.list.size(), 1);
    QCOMPARE(first.list.at(0).result, R::CancelRequest);
    QCOMPARE(first.list.at(0).requestId, qint64(0));
    QVERIFY(first.list.at(0).messagesIds.isEmpty());
    QVERIFY(second.list.isEmpty());

    rig.model->cancelChatMessagesRequest(71);
    QCOMPARE(second.list.size(), 1);
    QCOMPARE(second.list.at(0).result, R::CancelRequest);
    QCOMPARE(second.list.at(0).requestId, qint64(0));
    rig.model->cancelChatMessagesRequest(72);
    QCOMPARE(rig.transfer->cancelled.mid(rig.transfer->cancelled.size() - 2),
             (QList<quint64>{71, 72}));
    // The cancelled request's late answer reaches nobody.
    emit rig.transfer->callbackGetChatMessagesResult(71, Api::ChatMessagesSuccess, {});
    QCOMPARE(second.list.size(), 1);

    Answers all;
    rig.model->requestChatMessagesFromLastV2(73, kGroup, 0, 5, all.delegate());
    rig.model->requestChatMessagesFromLastV2(74, kGroup, 0, 5, all.delegate());
    rig.model->cancelAllChatMessagesRequests();
    QCOMPARE(all.list.size(), 2);
    for (const Ids& answer : all.list) QCOMPARE(answer.result, R::CancelRequest);
    QCOMPARE(rig.transfer->cancelAllCount, 1);
    QVERIFY(!rig.model->isHistoryRequestPending(73));
}

// The first unread message anchors the window: from the newest when all is read, from the
// stored message after the read pointer, from the server when that one is not here.
void MessageHistoryPagingTest::firstUnreadWindows() {
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, {10, 11, 12});
    Answers answers;

    rig.chatInfo->lastRead.insert(kGroup, 12);
    rig.model->requestChatMessagesFromFirstUnread(81, kGroup, 0, 3, answers.delegate());
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(answers.list.at(0).result, R::Ok);
    QCOMPARE(answers.list.at(0).anchorIndex, -1);
    QCOMPARE(answers.list.at(0).messagesIds, ids);

    rig.chatInfo->lastRead.insert(kGroup, 10);
    rig.model->requestChatMessagesFromFirstUnread(82, kGroup, 0, 2, answers.delegate());
    QCOMPARE(answers.list.size(), 2);
    QCOMPARE(answers.list.at(1).anchorIndex, 0);
    QCOMPARE(answers.list.at(1).messagesIds, ids.mid(1));

    // Read pointer below the horizon: the window starts at the horizon.
    rig.chatInfo->lastRead.insert(kGroup, 3);
    rig.model->requestChatMessagesFromFirstUnread(83, kGroup, -1, 3, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    auto p = rig.transfer->historyRequests.last();
    QCOMPARE(p->fromMessageId, qint64(5));
    QCOMPARE(p->anchorMessageId, qint64(-1));
    QCOMPARE(p->count, qint16(5));
    QCOMPARE(p->offset, -3);

    rig.chatInfo->firstUnreadMention.insert(kGroup, 11);
    rig.model->requestChatMessagesFromFirstUnreadMention(84, kGroup, 0, 2, answers.delegate());
    p = rig.transfer->historyRequests.last();
    QCOMPARE(p->fromMessageId, qint64(11));
    // Its answer finds the anchor by server id.
    emit rig.transfer->callbackGetChatMessagesResult(84, Api::ChatMessagesSuccess, {});
    QCOMPARE(answers.list.last().requestId, qint64(84));
    QCOMPARE(answers.list.last().anchorIndex, 0);
    QCOMPARE(answers.list.last().messagesIds, ids.mid(1));
}

// Own messages after the read pointer (written on another device) are not unread: the window
// is anchored at the first message from others after them, or has no anchor at all.
void MessageHistoryPagingTest::ownMessagesAreNeverTheFirstUnread_data() {
    QTest::addColumn<QList<qint64>>("serverIds");
    QTest::addColumn<QList<int>>("own");
    QTest::addColumn<QList<int>>("answered");
    QTest::addColumn<int>("anchor");
    QTest::newRow("own, then from others")
        << QList<qint64>{10, 11, 12, 13} << QList<int>{1, 2} << QList<int>{3} << 3;
    QTest::newRow("only own after the pointer")
        << QList<qint64>{10, 11, 12} << QList<int>{1, 2} << QList<int>{} << -1;
}

void MessageHistoryPagingTest::ownMessagesAreNeverTheFirstUnread() {
    QFETCH(QList<qint64>, serverIds);
    QFETCH(QList<int>, own);
    QFETCH(QList<int>, answered);
    QFETCH(int, anchor);
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    online(rig, true);
    const QList<qint64> ids = fill(rig, serverIds, 10000, own);
    rig.chatInfo->lastRead.insert(kGroup, serverIds.first());
    Answers answers;
    rig.model->requestChatMessagesFromFirstUnread(91, kGroup, -1, 4, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    QCOMPARE(rig.transfer->historyRequests.last()->fromMessageId, serverIds.at(1));

    // The service sends the window's messages from others again.
    QList<std::shared_ptr<DownloadedMessage>> messages;
    for (const int i : answered) {
        messages << std::make_shared<DownloadedMessage>(
            received(10000 + i, serverIds.at(i), 10000 + i * 1000));
    }
    emit rig.transfer->callbackGetChatMessagesResult(91, Api::ChatMessagesSuccess, messages);
    QCOMPARE(answers.list.size(), 1);
    const Ids& answer = answers.list.at(0);
    QCOMPARE(answer.result, R::Ok);
    QCOMPARE(rig.storedCount(kGroup), serverIds.size());
    if (anchor < 0) {
        QCOMPARE(answer.anchorIndex, -1);
        QCOMPARE(answer.messagesIds.last(), ids.last());
    } else {
        QVERIFY(answer.anchorIndex >= 0);
        QCOMPARE(answer.messagesIds.value(answer.anchorIndex), ids.at(anchor));
    }
}

// A first-unread window the store cannot answer alone still shows what the store holds while
// the service is away: around the first stored message from others after the pointer (or the
// unread mention), else the newest messages.
void MessageHistoryPagingTest::firstUnreadWindowsWithoutTheService_data() {
    QTest::addColumn<bool>("mention");
    QTest::addColumn<QList<qint64>>("serverIds");
    QTest::addColumn<QList<int>>("own");
    QTest::addColumn<qint64>("pointer");
    QTest::addColumn<QList<int>>("window");
    QTest::addColumn<int>("anchor");
    QTest::newRow("next message not stored") << false << QList<qint64>{10, 11, 12, 14}
                                             << QList<int>{} << qint64(12) << QList<int>{2, 3} << 3;
    QTest::newRow("pointer past the stored messages")
        << false << QList<qint64>{10, 11, 12} << QList<int>{} << qint64(13) << QList<int>{0, 1, 2}
        << -1;
    QTest::newRow("own message from another device next")
        << false << QList<qint64>{10, 11, 12, 13} << QList<int>{1, 2} << qint64(10)
        << QList<int>{2, 3} << 3;
    QTest::newRow("only own messages after the pointer")
        << false << QList<qint64>{10, 11, 12} << QList<int>{1, 2} << qint64(10)
        << QList<int>{0, 1, 2} << -1;
    QTest::newRow("unread mention stored") << true << QList<qint64>{10, 11, 12, 13} << QList<int>{}
                                           << qint64(11) << QList<int>{0, 1, 2, 3} << 1;
    QTest::newRow("unread mention not stored") << true << QList<qint64>{10, 11, 12} << QList<int>{}
                                               << qint64(20) << QList<int>{0, 1, 2} << -1;
}

void MessageHistoryPagingTest::firstUnreadWindowsWithoutTheService() {
    QFETCH(bool, mention);
    QFETCH(QList<qint64>, serverIds);
    QFETCH(QList<int>, own);
    QFETCH(qint64, pointer);
    QFETCH(QList<int>, window);
    QFETCH(int, anchor);
    auto request = [mention](Rig& rig, qint64 requestId, Answers& answers) {
        if (mention) {
            rig.model->requestChatMessagesFromFirstUnreadMention(requestId, kGroup, -1, 4,
                                                                 answers.delegate());
        } else {
            rig.model->requestChatMessagesFromFirstUnread(requestId, kGroup, -1, 4,
                                                          answers.delegate());
        }
    };
    auto check = [&](const Ids& answer, const QList<qint64>& ids) {
        QList<qint64> expected;
        for (const int i : window) expected << ids.at(i);
        QCOMPARE(answer.result, R::ErrorResultFromCache);
        QCOMPARE(answer.messagesIds, expected);
        QCOMPARE(answer.anchorIndex, anchor < 0 ? -1 : window.indexOf(anchor));
    };
    Rig rig;
    QVERIFY(rig.ready);
    prepare(rig);
    const QList<qint64> ids = fill(rig, serverIds, 10000, own);
    rig.chatInfo->lastRead.insert(kGroup, mention ? serverIds.first() : pointer);
    if (mention) {
        rig.chatInfo->firstUnreadMention.insert(kGroup, pointer);
    }

    // Offline: answered at once; the request still goes out to fill the store later.
    Answers offline;
    request(rig, 101, offline);
    QCOMPARE(offline.list.size(), 1);
    check(offline.list.at(0), ids);
    QVERIFY(rig.model->messagesCacheMode());
    QCOMPARE(rig.transfer->historyRequests.size(), 1);
    emit rig.transfer->callbackGetChatMessagesResult(101, Api::ChatMessagesSuccess, {});
    QCOMPARE(offline.list.size(), 1);

    // Online, a request that does not get through.
    online(rig, true);
    Answers failed;
    request(rig, 102, failed);
    QVERIFY(failed.list.isEmpty());
    emit rig.transfer->callbackGetChatMessagesResult(102, Api::ChatMessagesNotDelivered, {});
    QCOMPARE(failed.list.size(), 1);
    check(failed.list.at(0), ids);
}

// The single first unread message, and its server request kept apart from history requests.
void MessageHistoryPagingTest::firstUnreadRequests_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("withMessage");
    QTest::addColumn<int>("expected");
    QTest::newRow("no message") << int(Api::ChatMessagesSuccess) << false
                                << int(FirstUnread::NoUnreadMessage);
    QTest::newRow("found") << int(Api::ChatMessagesSuccess) << true << int(FirstUnread::Found);
    QTest::newRow("not delivered")
        << int(Api::ChatMessagesNotDelivered) << false << int(FirstUnread::FromCache);
    QTest::newRow("failed") << int(Api::ChatMessagesFailed) << false
                            << int(FirstUnread::NotDetermined);
}

void MessageHistoryPagingTest::firstUnreadRequests() {
    QFETCH(int, result);
    QFETCH(bool, withMessage);
    QFETCH(int, expected);
    Rig rig;
    QVERIFY(rig.ready);
    FirstUnreadAnswers answers;
    rig.model->requestChatFirstUnreadMessageV2(kGroup, answers.delegate());
    QCOMPARE(answers.list.size(), 1);
    QCOMPARE(std::get<0>(answers.list.at(0)), FirstUnread::NoChatIdOnServer);
    prepare(rig);
    online(rig, true);
    fill(rig, {10, 11});
    rig.chatInfo->lastRead.insert(kGroup, 20);

    // A caller's history request under the number the transfer layer will hand out next.
    Answers history;
    rig.model->requestChatMessagesFromLastV2(qint64(rig.transfer->opaque + 1), kGroup, 0, 5,
                                             history.delegate());
    rig.model->requestChatFirstUnreadMessageV2(kGroup, answers.delegate());
    QCOMPARE(rig.transfer->historyRequests.size(), 2);
    const auto p = rig.transfer->historyRequests.last();
    QCOMPARE(p->fromMessageId, qint64(21));
    QCOMPARE(p->count, qint16(1));
    QVERIFY(p->opaqueData != rig.transfer->historyRequests.first()->opaqueData);
    QCOMPARE(rig.model->pendingFirstUnreadRequestsCount(), 1);

    QList<std::shared_ptr<DownloadedMessage>> messages;
    if (withMessage) messages << std::make_shared<DownloadedMessage>(received(601, 21, 90000));
    emit rig.transfer->callbackGetChatMessagesResult(p->opaqueData,
                                                     Api::ChatMessagesApiResult(result), messages);
    QCOMPARE(answers.list.size(), 2);
    QCOMPARE(int(std::get<0>(answers.list.at(1))), expected);
    QCOMPARE(std::get<1>(answers.list.at(1)), kGroup);
    if (withMessage) {
        const auto stored = rig.model->getMessageBySenderMessageId(kPeer, 601);
        QVERIFY(stored);
        QCOMPARE(std::get<2>(answers.list.at(1)), stored->id);
    }
    // The history request is still waiting for its own answer.
    QVERIFY(history.list.isEmpty());
    QVERIFY(rig.model->isHistoryRequestPending(
        qint64(rig.transfer->historyRequests.first()->opaqueData)));
    QCOMPARE(rig.model->pendingFirstUnreadRequestsCount(), 0);
}

QTEST_GUILESS_MAIN(MessageHistoryPagingTest)
#include "tst_messagehistorypaging.moc"
