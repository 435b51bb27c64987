// History windows and service messages of the transfer component against the stand-in: plain
// and encrypted messages of another account, failures, deadlines and the horizon.

#include <QtTest>

#include "threadspy.h"
#include "transferreceivesupport.h"

using namespace receivetest;
using Api = MessageSendReceiverApiInterface;
using CoreApi::ApiV2::ChatServiceMessagesQueryParam;
using CoreApi::ApiV2::DownloadedMessage;
using CoreApi::ApiV2::GetChatMessagesRequestParams;
using Knobs = nuvaro::standin::MessageService::Knobs;
using Messages = QList<std::shared_ptr<DownloadedMessage>>;

namespace {

const QString kLogin = QStringLiteral("hedda");

}  // namespace

class TestMessageHistory : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        server_ = std::make_unique<TransferStandin>();
        QVERIFY(server_->isReady());
        keys_ = server_->addAccount(kLogin, 0x71);
        server_->addAccount(QStringLiteral("sam"), 0x72);
        rig_ = std::make_unique<TransferRig>(*server_, kLogin, keys_);
        QVERIFY(rig_->ready);
        QVERIFY(rig_->signIn());
        sender_ = std::make_unique<Sender>(*server_, keys_.certificatePem,
                                           rig_->container.container());
    }
    void cleanupTestCase() {
        sender_.reset();
        rig_.reset();
        server_.reset();
    }
    void init() {
        server_->service.clearKnobs();
        rig_->api->setChatMessagesDeadline(60000);
    }

    // Plain messages come at once, encrypted ones once decrypted; one that does not decrypt is
    // left out of a successful answer; older messages than a horizon beyond 32 bits are not
    // asked for.
    void historyWindow_data() {
        QTest::addColumn<QByteArrayList>("kinds");
        QTest::addColumn<qint64>("horizon");
        QTest::addColumn<QByteArrayList>("expected");
        QTest::newRow("plain") << QByteArrayList{"p:one", "p:two"} << qint64(0)
                               << QByteArrayList{"one", "two"};
        QTest::newRow("encrypted") << QByteArrayList{"e:one", "e:two", "p:three"} << qint64(0)
                                   << QByteArrayList{"three", "one", "two"};
        QTest::newRow("one broken") << QByteArrayList{"e:one", "b:two"} << qint64(0)
                                    << QByteArrayList{"one"};
        QTest::newRow("horizon beyond 32 bits")
            << QByteArrayList{"p:one"} << (Q_INT64_C(1) << 32) + 1 << QByteArrayList{};
    }
    void historyWindow() {
        QFETCH(QByteArrayList, kinds);
        QFETCH(qint64, horizon);
        QFETCH(QByteArrayList, expected);
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        qint64 senderMessageId = chat * 100;
        for (const QByteArray& kind : kinds) {
            const QByteArray text = kind.mid(2);
            if (kind.startsWith("p:")) {
                QVERIFY(sender_->postPlain(++senderMessageId, text, QByteArray(), chat) > 0);
                continue;
            }
            Sealed sealed = sender_->seal("com.nuvaro.textmessage", text);
            if (kind.startsWith("b:"))
                sealed.encryptedHeader[60] = char(sealed.encryptedHeader.at(60) ^ 0x55);
            QVERIFY(sender_->postEncrypted(++senderMessageId, sealed, true, {}, 0, chat) > 0);
        }
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        ask(chat, 501, horizon);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 20000);
        QCOMPARE(results.at(0).at(0).toULongLong(), 501ull);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        QByteArrayList got;
        for (const auto& m : results.at(0).at(2).value<Messages>()) {
            got << m->data;
            QCOMPARE(m->metaInfo.senderHash, sender_->hash());
            QCOMPARE(m->chatIdOnServer, chat);
        }
        QCOMPARE(got, expected);
        QTest::qWait(100);
        QCOMPARE(results.count(), 1);
    }

    // Windows of one chat that share encrypted messages, as a chat's reload and its newest
    // message: each answer holds every message of its window, also when it comes while another
    // window's download of the message is being decrypted.
    void overlappingWindowsEachGetTheirMessages_data() {
        QTest::addColumn<int>("messages");
        QTest::addColumn<int>("windows");
        QTest::newRow("two at once") << 2 << 2;
        QTest::newRow("while decrypting") << 12 << 8;
    }
    void overlappingWindowsEachGetTheirMessages() {
        QFETCH(int, messages);
        QFETCH(int, windows);
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        QByteArrayList texts;
        for (int n = 1; n <= messages; ++n) {
            texts << "text " + QByteArray::number(n);
            const Sealed sealed = sender_->seal("com.nuvaro.textmessage", texts.last());
            QVERIFY(sender_->postEncrypted(chat * 100 + n, sealed, true, {}, 0, chat) > 0);
        }
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        QSet<quint64> asked;
        for (int w = 0; w < windows; ++w) {
            asked << quint64(chat * 10 + w);
            ask(chat, chat * 10 + w);
            // The later windows come one by one while the first one's messages decrypt.
            if (w > 0) QTest::qWait(5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), windows, 20000);
        QSet<quint64> answered;
        for (int i = 0; i < windows; ++i) {
            answered << results.at(i).at(0).toULongLong();
            QCOMPARE(results.at(i).at(1).value<Api::ChatMessagesApiResult>(),
                     Api::ChatMessagesSuccess);
            QByteArrayList got;
            for (const auto& m : results.at(i).at(2).value<Messages>()) got << m->data;
            std::sort(got.begin(), got.end());
            QByteArrayList expected = texts;
            std::sort(expected.begin(), expected.end());
            QCOMPARE(got, expected);
        }
        QCOMPARE(answered, asked);
    }

    // A history record counts as edited only when it changed after it was made: the service
    // gives an unedited message its creation time as its change time.
    void editTimeOnlyForEditedRecords() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        const qint64 untouched = sender_->postPlain(chat * 100 + 1, "untouched", QByteArray(), chat);
        const qint64 edited = sender_->postPlain(chat * 100 + 2, "first", QByteArray(), chat);
        QVERIFY(untouched > 0 && edited > 0);
        const qint64 created = server_->service.store().chatMessages(chat).last().created;
        QTRY_VERIFY(QDateTime::currentMSecsSinceEpoch() > created + 1);
        QVERIFY(sender_->postPlain(chat * 100 + 2, "second", QByteArray(), chat, edited) > 0);
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        ask(chat, 551);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 20000);
        const Messages messages = results.at(0).at(2).value<Messages>();
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages.at(0)->data, QByteArray("untouched"));
        QVERIFY(!messages.at(0)->editTime.isValid());
        QCOMPARE(messages.at(1)->data, QByteArray("second"));
        QVERIFY(messages.at(1)->editTime.toMSecsSinceEpoch() > created);
    }

    // An encrypted message whose header cannot be fetched is given up after five tries and left
    // out; the answer still comes.
    void encryptedMessageGivenUp() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        const Sealed sealed = sender_->seal("com.nuvaro.textmessage", "unreachable");
        QVERIFY(sender_->postEncrypted(chat * 100 + 1, sealed, true, {}, 0, chat) > 0);
        QVERIFY(sender_->postPlain(chat * 100 + 2, "reachable", QByteArray(), chat) > 0);
        Knobs refused;
        refused.status = 404;
        server_->service.setKnobs("/encrypted_header", refused);
        server_->service.clearRequestLog();
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        ask(chat, 701);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 20000);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        const Messages messages = results.at(0).at(2).value<Messages>();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)->data, QByteArray("reachable"));
        int headerRequests = 0;
        for (const auto& request : server_->service.requestLog())
            if (request.rawPath.startsWith("/encrypted_header")) ++headerRequests;
        QCOMPARE(headerRequests, 5);
    }

    // A refused window fails at once; each pending request ends by its own deadline.
    void failuresAndDeadlines() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        Knobs refused;
        refused.status = 500;
        server_->service.setKnobs("/chat_messages_by_offset", refused);
        ask(chat, 601);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(),
                 Api::ChatMessagesNotDelivered);

        Knobs stalled;
        stalled.stallMs = 5000;
        server_->service.setKnobs("/chat_messages_by_offset", stalled);
        rig_->api->setChatMessagesDeadline(500);
        results.clear();
        ask(chat, 602);
        QTest::qWait(250);
        ask(chat, 603);
        QVERIFY(results.wait(5000));
        // The first one alone: the second still has time.
        QCOMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).toULongLong(), 602ull);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 5000);
        QCOMPARE(results.at(1).at(0).toULongLong(), 603ull);
        QCOMPARE(results.at(1).at(1).value<Api::ChatMessagesApiResult>(),
                 Api::ChatMessagesNotDelivered);
    }

    // A window asked while the service token has run out is asked again with the new token,
    // however many times in a row the service says so, and answered long before its deadline.
    void tokenExpiredWhileAsking_data() {
        QTest::addColumn<int>("refusals");
        QTest::newRow("once") << 1;
        QTest::newRow("three times") << 3;
    }
    void tokenExpiredWhileAsking() {
        QFETCH(int, refusals);
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        QVERIFY(sender_->postPlain(chat * 100 + 1, "renewed", QByteArray(), chat) > 0);
        Knobs expired;
        expired.status = 401;
        expired.turnedAway = true;
        expired.times = refusals;
        server_->service.setKnobs("/chat_messages_by_offset", expired);
        server_->service.clearRequestLog();
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        ask(chat, 901);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 15000);
        QCOMPARE(results.at(0).at(0).toULongLong(), 901ull);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        const Messages messages = results.at(0).at(2).value<Messages>();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)->data, QByteArray("renewed"));
        int asked = 0;
        for (const auto& request : server_->service.requestLog())
            if (request.rawPath.startsWith("/chat_messages_by_offset")) ++asked;
        QCOMPARE(asked, refusals + 1);
    }

    // A service that refuses connections is reported for the request at once; the request stays
    // and is answered once the service is back.
    void refusedConnectionsAreReportedAndRetried() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        QVERIFY(sender_->postPlain(chat * 100 + 1, "later", QByteArray(), chat) > 0);
        ThreadSpy unreachable(rig_->api.get(), &Api::callbackGetChatMessagesServiceUnreachable);
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        server_->service.pause();
        ask(chat, 801);
        QTRY_VERIFY_WITH_TIMEOUT(!unreachable.isEmpty(), 10000);
        QCOMPARE(unreachable.at(0).at(0).toULongLong(), 801ull);
        QVERIFY(results.isEmpty());

        QVERIFY(server_->service.resume());
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 20000);
        QCOMPARE(results.at(0).at(0).toULongLong(), 801ull);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        const Messages messages = results.at(0).at(2).value<Messages>();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)->data, QByteArray("later"));
    }

    // A message service that stays unreachable while the front end is online: the settings
    // that name it are dropped and a new session asks for them afresh (no settings hash).
    void sustainedOutageAsksForFreshSettings() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        QVERIFY(sender_->postPlain(chat * 100 + 1, "after the outage", QByteArray(), chat) > 0);
        const int loginsBefore = server_->standin.server.logins().size();
        // A new session would otherwise bring the settings' hash the client holds.
        quint64 cached = 0;
        rig_->client.run([&] { cached = rig_->client.connection->getClientSettingsHash(); });
        QCOMPARE(cached, 1ull);
        ThreadSpy results(rig_->api.get(), &Api::callbackGetChatMessagesResult);
        rig_->api->setServiceUnreachableLimit(300);
        server_->service.pause();
        ask(chat, 1001);
        QTRY_VERIFY_WITH_TIMEOUT(server_->standin.server.logins().size() > loginsBefore, 20000);
        QCOMPARE(server_->standin.server.logins().last().clientSettingsHash, 0ull);
        rig_->api->setServiceUnreachableLimit(30000);
        QVERIFY(server_->service.resume());
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 20000);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        QCOMPARE(results.at(0).at(2).value<Messages>().size(), 1);
    }

    // Service messages come as plain records with their ids.
    void serviceMessages() {
        const qint64 chat = ++chat_;
        server_->service.addChat(chat, {loginHashOf(kLogin), sender_->hash()});
        QVERIFY(sender_->postService(901, "group renamed", chat));
        ThreadSpy results(rig_->api.get(), &Api::callbackGetServiceMessagesResult);
        ChatServiceMessagesQueryParam query;
        query.chatId = chat;
        rig_->api->requestServiceMessages({query});
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 1, 10000);
        QCOMPARE(results.at(0).at(0).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        const Messages messages = results.at(0).at(1).value<Messages>();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0)->data, QByteArray("group renamed"));
        QVERIFY(!messages.at(0)->serviceMessageId.isEmpty());
        QCOMPARE(messages.at(0)->chatIdOnServer, chat);
    }

private:
    // Asks for the whole chat.
    void ask(qint64 chat, quint64 opaque, qint64 horizon = 0) {
        auto params = std::make_shared<GetChatMessagesRequestParams>();
        params->opaqueData = opaque;
        params->chatIdOnServer = chat;
        params->fromMessageId = 1;
        params->count = 50;
        params->horizon = horizon;
        rig_->api->getChatMessages(params);
    }

    std::unique_ptr<TransferStandin> server_;
    DeviceKeys keys_;
    std::unique_ptr<TransferRig> rig_;
    std::unique_ptr<Sender> sender_;
    qint64 chat_ = 200;
};

QTEST_GUILESS_MAIN(TestMessageHistory)
#include "tst_messagehistory.moc"
