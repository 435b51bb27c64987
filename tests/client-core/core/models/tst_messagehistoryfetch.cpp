// A history window with a hole in its server ids, fetched through the real transfer component
// from the stand-in's message service, stored and cut again from the store.

#include <QtTest>

#include "../api/messages/transferreceivesupport.h"
#include "../storages/messagesstoragetestsupport.h"
#include "messagesmodeltestsupport.h"

using namespace receivetest;
using Ids = CoreApi::MessagesIdsResultV2;

namespace {

const QString kLogin = QStringLiteral("hedda");
// The chat has one id in the local store and another on the server. They differ, so a result
// carrying 77 instead of 3 would fail the chatId check at the end.
constexpr qint64 kHistoryChat = 3;
constexpr qint64 kChatOnServer = 77;

}  // namespace

class MessageHistoryFetchTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // Rules already given in the environment stay in force; debug output is muted only when
        // there are none.
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        server_ = std::make_unique<TransferStandin>();
        QVERIFY(server_->isReady());
        // The keys must exist before the rig, which is built for this account with them, and
        // before the sender, which takes their certificate.
        keys_ = server_->addAccount(kLogin, 0x71);
        server_->addAccount(QStringLiteral("sam"), 0x72);
        rig_ = std::make_unique<TransferRig>(*server_, kLogin, keys_);
        QVERIFY(rig_->ready);
        QVERIFY(rig_->signIn());
        sender_ =
            std::make_unique<Sender>(*server_, keys_.certificatePem, rig_->container.container());
    }
    void cleanupTestCase() {
        // Released in reverse order of creation, because the sender and the rig were both built on
        // the server object.
        sender_.reset();
        rig_.reset();
        server_.reset();
    }

    void gapFetchedFromServer();

private:
    std::unique_ptr<TransferStandin> server_;
    DeviceKeys keys_;
    std::unique_ptr<TransferRig> rig_;
    std::unique_ptr<Sender> sender_;
};

void MessageHistoryFetchTest::gapFetchedFromServer() {
    const QSqlDatabase db = rig_->container.db();
    LocalContactsStorage contacts(nullptr, db);
    ChatsLocalStorage chats(nullptr, db);
    auto reports = std::make_shared<messagestest::RecordingErrorsReports>();
    auto messages =
        std::make_shared<LocalMessagesStorage>(nullptr, db, rig_->container.container(), reports);
    QVERIFY(contacts.initialize() && chats.initialize() && messages->initialize());
    // Messages below refer to contact 2 and chat 3, so these rows are put in the same database
    // first.
    QVERIFY(encryptedstoragetest::runAll(
        db, {QStringLiteral("INSERT INTO Contacts(id) VALUES(1), (2)"),
             QStringLiteral("INSERT INTO Chats(id) VALUES(1), (2), (3)")}));

    auto converter = std::make_shared<messagesmodeltest::FakeConverter>();
    // Contact 1 is the signed-in account and contact 2 the sender, matching the contactId and
    // senderHash given to the local rows.
    converter->hashes = {{1, loginHashOf(kLogin)}, {2, sender_->hash()}};
    auto chatInfo = std::make_shared<messagesmodeltest::FakeChatInfo>();
    chatInfo->serverIds.insert(kHistoryChat, kChatOnServer);
    auto model = std::make_shared<UserMessagesModel>(
        nullptr, rig_->api, messages, nullptr, converter, rig_->container.container(), nullptr,
        rig_->client.dispatcher, LazyPtr<ChatInfoInterface>([chatInfo] { return chatInfo; }),
        nullptr);
    QVERIFY(converter->initialize() && model->initialize());

    // Five messages on the server; the first and the last are here already.
    server_->service.addChat(kChatOnServer, {loginHashOf(kLogin), sender_->hash()});
    // Server ids are expected to run from 1 to 5 in posting order, with sender ids 501 to 505;
    // later checks rely on both sequences.
    for (int i = 1; i <= 5; ++i)
        QCOMPARE(sender_->postPlain(500 + i, "line " + QByteArray::number(i), QByteArray(),
                                    kChatOnServer),
                 qint64(i));
    const QDateTime now = QDateTime::currentDateTime();
    QList<qint64> local;
    // These two copies repeat the sender hash, sender id and server id of posted messages 1 and 5,
    // so they stand for the same messages and leave 2, 3 and 4 as the hole.
    for (int i : {1, 5}) {
        LocalMessagesStorageInterface::_MessageData data;
        data.chatId = kHistoryChat;
        data.contactId = 2;
        data.text = QStringLiteral("line %1").arg(i);
        data.type = CoreApi::MessageType::Incoming;
        // Windows are cut in date order, so the stored pair is dated a minute before and after
        // now, leaving room between them for the three messages just posted.
        data.dateTime = now.addSecs(i == 1 ? -60 : 60);
        data.senderMessageId = 500 + i;
        data.senderHash = sender_->hash();
        data.serverMessageId = i;
        local << messagestest::add(*messages, data);
    }
    QVERIFY(local.at(0) > 0 && local.at(1) > 0);

    QList<Ids> answers;
    // Five messages are wanted but the store holds two, with server ids 1 and 5, so the window is
    // both short and broken and cannot be answered locally.
    model->requestChatMessagesFromLastV2(
        9, kHistoryChat, 0, 5,
        UserMessagesModelInterface::MessagesIdsDelegate(
            DirectDelivery, [&answers](const Ids& ids) { answers << ids; }));
    // Delivery is direct, so an answer cut from the store during the call would already be in the
    // list; the wait below runs the event loop until the transfer finishes.
    QVERIFY(answers.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(answers.size(), 1, 20000);
    const Ids& answer = answers.at(0);
    QCOMPARE(answer.result, CoreApi::GetChatMessagesResult::Ok);
    QCOMPARE(answer.requestId, qint64(9));
    QCOMPARE(answer.anchorIndex, 0);
    QVERIFY(!answer.haveMoreEarlier);
    QCOMPARE(answer.messagesIds.size(), 5);
    // The ends keep their original local ids, which shows that the fetch did not replace the rows
    // already stored.
    QCOMPARE(answer.messagesIds.first(), local.at(0));
    QCOMPARE(answer.messagesIds.last(), local.at(1));
    // The fetched ones, stored and in their server order between them.
    for (int i = 1; i < 4; ++i) {
        const auto message = model->getMessageById(answer.messagesIds.at(i));
        QVERIFY(message);
        // Index 0 holds server id 1, so index i holds i + 1: indexes 1 to 3 must be messages 2 to
        // 4.
        QCOMPARE(message->serverMessageId, qint64(i + 1));
        QCOMPARE(message->chatId, kHistoryChat);
        QCOMPARE(message->text, QStringLiteral("line %1").arg(i + 1));
    }
    // Shut down while the storages and fakes the model works with are still in scope.
    model->deinitialize();
}

QTEST_GUILESS_MAIN(MessageHistoryFetchTest)
#include "tst_messagehistoryfetch.moc"
