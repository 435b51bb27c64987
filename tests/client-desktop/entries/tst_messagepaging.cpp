#include <QtTest>

#include "entries/messagerepository.h"
#include "historyfixture.h"
#include "registry.h"

// Pages of a chat's history through the message repository of the composition root, over a real
// core signed in to the stand-in as anna: histories of carl and dora written into the core's
// messages storage, paged by the real chats facade. The steps run in order over one core.

namespace {

using historytest::Stored;
using Relative = CoreApi::RelativeMessageType;

struct Answer {
    qint64 chatId = 0;
    FetchOptions options;
    FetchResult page;
    qint64 requestId = 0;
    // Every id of the page, and every reply target outside it, was cached when it arrived.
    bool allCached = false;
};

FetchOptions optionsOf(Relative relative, qint64 messageId, int offset, int count) {
    FetchOptions options;
    options.relativeMessage = relative;
    options.messageId = messageId;
    options.offset = offset;
    options.count = count;
    return options;
}

}  // namespace

class TestMessagePaging : public historytest::HistoryFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusedCount_data();
    void refusedCount();
    void requestsAreNumberedAndAnsweredApart();
    void anchor_data();
    void anchor();
    void replyTargetsOutsideThePageAreCached();
    void emptyPage();
    void unknownChatStillAnswersItsRequest();

private:
    MessageRepository* repository() {
        return static_cast<MessageRepository*>(Registry::objectAs<IMessageRepository>());
    }
    // Sends the request; its answer lands in answers_.
    qint64 request(qint64 chatId, const FetchOptions& options);
    // The answer of a request, once it came; a default answer when none came in time.
    Answer answerOf(qint64 requestId);

    QList<Answer> answers_;
    QList<qint64> replyTargets_;
    Peer carl_;
    Peer dora_;
    QList<qint64> carlIds_;
    QList<qint64> doraIds_;
};

void TestMessagePaging::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    carl_ = addPeer(QStringLiteral("carl"), 0xC5);
    dora_ = addPeer(QStringLiteral("dora"), 0xD5);
    QVERIFY(carl_.chat > 0 && dora_.chat > 0);

    // carl: 40 messages, the last 5 unread; 30 replies to 2 and 31 to 29.
    QList<Stored> history = historytest::day(QDate(2026, 3, 1), 40);
    for (int i = 35; i < 40; ++i) history[i].read = false;
    history[30].replyTo = 2;
    history[31].replyTo = 29;
    carlIds_ = store(carl_, history);
    QCOMPARE(carlIds_.size(), 40);
    doraIds_ = store(dora_, historytest::day(QDate(2026, 3, 2), 6));
    QCOMPARE(doraIds_.size(), 6);
}

void TestMessagePaging::cleanupTestCase() {
    stopClient();
}

qint64 TestMessagePaging::request(qint64 chatId, const FetchOptions& options) {
    return repository()->requestFetchChatMessages(
        chatId, options,
        FetchMessagesDelegate(this, [this](qint64 chat, const FetchOptions& answered,
                                           const FetchResult& page, qint64 requestId) {
            bool cached = true;
            for (const qint64 id : page.ids) cached &= !repository()->findMessage(id).isNull();
            for (const qint64 id : qAsConst(replyTargets_)) {
                cached &= !repository()->findMessage(id).isNull();
            }
            answers_.append({chat, answered, page, requestId, cached});
        }));
}

Answer TestMessagePaging::answerOf(qint64 requestId) {
    const auto find = [&] {
        for (const Answer& a : qAsConst(answers_)) {
            if (a.requestId == requestId) return a;
        }
        return Answer();
    };
    (void)QTest::qWaitFor([&] { return find().requestId == requestId; }, twocores::kWait);
    return find();
}

void TestMessagePaging::refusedCount_data() {
    QTest::addColumn<int>("count");
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestMessagePaging::refusedCount() {
    QFETCH(int, count);
    answers_.clear();
    const qint64 before = request(carl_.chat, optionsOf(Relative::LastMessage, 0, 0, 1));
    QVERIFY(before > 0);
    QVERIFY(answerOf(before).requestId == before);

    const QString refusal = QStringLiteral("Invalid messages count");
    const int logged = log_->count(refusal);
    QCOMPARE(request(carl_.chat, optionsOf(Relative::LastMessage, 0, 0, count)), qint64(0));
    QCOMPARE(log_->count(refusal), logged + 1);
    // The refused request took no number and is never answered.
    const qint64 after = request(carl_.chat, optionsOf(Relative::LastMessage, 0, 0, 1));
    QCOMPARE(after, before + 1);
    QCOMPARE(answerOf(after).requestId, after);
    settle();
    QCOMPARE(answers_.size(), 2);
}

void TestMessagePaging::requestsAreNumberedAndAnsweredApart() {
    answers_.clear();
    const qint64 last = request(carl_.chat, optionsOf(Relative::LastMessage, 0, 0, 5));
    const qint64 around =
        request(carl_.chat, optionsOf(Relative::MessageId, carlIds_.at(10), -2, 5));
    QCOMPARE(around, last + 1);

    const Answer a = answerOf(last);
    QCOMPARE(a.chatId, carl_.chat);
    QCOMPARE(a.page.ids, carlIds_.mid(35));
    QVERIFY(a.page.hasPrevious);
    QVERIFY(!a.page.hasNext);

    const Answer b = answerOf(around);
    QCOMPARE(b.page.ids, carlIds_.mid(8, 5));
    QVERIFY(b.page.hasPrevious);
    QVERIFY(b.page.hasNext);
    // The core's anchor replaced the reference; the rest of the options came back as sent.
    QCOMPARE(b.options.messageId, carlIds_.at(10));
    QCOMPARE(b.options.offset, -2);
    QCOMPARE(b.options.count, 5);
    QCOMPARE(answers_.size(), 2);
}

void TestMessagePaging::anchor_data() {
    QTest::addColumn<bool>("unread");
    QTest::addColumn<int>("anchor");
    // The first unread message is found by the core and becomes the reference.
    QTest::newRow("in the page") << true << 35;
    // A chat without unread messages answers its newest page without an anchor.
    QTest::newRow("none") << false << -1;
}

void TestMessagePaging::anchor() {
    QFETCH(bool, unread);
    QFETCH(int, anchor);
    const Peer& peer = unread ? carl_ : dora_;
    const QList<qint64>& ids = unread ? carlIds_ : doraIds_;
    const Answer a =
        answerOf(request(peer.chat, optionsOf(Relative::FirstUnreadMessage, 0, -2, 5)));
    QVERIFY(!a.page.ids.isEmpty());
    QCOMPARE(a.options.messageId, anchor < 0 ? qint64(0) : ids.at(anchor));
    QCOMPARE(int(a.options.relativeMessage), int(Relative::FirstUnreadMessage));
    if (anchor >= 0) QCOMPARE(a.page.ids, ids.mid(anchor - 2, 5));
}

void TestMessagePaging::replyTargetsOutsideThePageAreCached() {
    repository()->clearCache();
    replyTargets_ = {carlIds_.at(2)};
    // 30 replies to 2, outside the page; 31 replies to 29, inside it.
    const Answer a =
        answerOf(request(carl_.chat, optionsOf(Relative::MessageId, carlIds_.at(29), 0, 3)));
    QCOMPARE(a.page.ids, carlIds_.mid(29, 3));
    QVERIFY(a.allCached);
    QCOMPARE(repository()->findMessage(carlIds_.at(30))->replyMessageId(), carlIds_.at(2));
    // Nothing else was read.
    for (const int other : {1, 3, 28, 32}) QVERIFY(!repository()->findMessage(carlIds_.at(other)));
    replyTargets_.clear();
}

void TestMessagePaging::emptyPage() {
    const Peer erik = addPeer(QStringLiteral("erik"), 0xE5);
    QVERIFY(erik.chat > 0);
    const FetchOptions sent = optionsOf(Relative::LastMessage, 0, 0, 5);
    const Answer a = answerOf(request(erik.chat, sent));
    QVERIFY(a.requestId > 0);
    QCOMPARE(a.chatId, erik.chat);
    QVERIFY(a.page.ids.isEmpty());
    QCOMPARE(a.options.messageId, qint64(0));
    QCOMPARE(int(a.options.relativeMessage), int(sent.relativeMessage));
    QCOMPARE(a.options.count, sent.count);
}

void TestMessagePaging::unknownChatStillAnswersItsRequest() {
    // The core answers a chat it does not know without a request id.
    const qint64 id = request(987654, optionsOf(Relative::LastMessage, 0, 0, 5));
    QVERIFY(id > 0);
    const Answer a = answerOf(id);
    QCOMPARE(a.requestId, id);
    QCOMPARE(a.chatId, qint64(987654));
    QVERIFY(a.page.ids.isEmpty());
}

QTEST_MAIN(TestMessagePaging)
#include "tst_messagepaging.moc"
