/*
 * Logs raw clients in as the devices of two accounts, puts messages into the message service and
 * checks which device is notified of what. Messages go either straight into the store, which
 * learns just the sender's account, or over HTTP with a session's token, which also tells the
 * sending device. The relay between service and front-end server turns them into notifications,
 * which the clients take from their connections. Server, service, relay, device certificates and
 * chat 7 are made once and shared, so message ids and the relay's settings and counter carry over
 * from test to test.
 */
#include <QDataStream>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "rawfrontendclient.h"
#include "standin/frontendchats.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/messagepushrelay.h"
#include "standin/messageservice/messageservice.h"
#include "standin/messagingpayloads.h"
#include "standin/standincontrol.h"
#include "testdevice.h"

// Messages the message service stores reach the other members' devices as notifications, each
// with its own sent millisecond unless asked to repeat one, and the sender's devices but the
// sending one (every one of them on request).

using namespace nuvaro::standin;

namespace {

// The fields stand in the order in which they are read from the wire.
struct Notification {
    qint64 chatId = 0;
    qint64 messageId = 0;
    QDateTime timestamp;
    QByteArray data;
    QByteArray senderHash;
    qint64 senderMessageId = 0;
    bool secret = false;
    QByteArray serviceMessageId;
    QByteArray files;
};

Notification readNotification(const QByteArray& payload) {
    Notification n;
    QDataStream in(payload);
    // The version matters for the timestamp, since the byte form of a QDateTime differs between
    // stream versions.
    in.setVersion(QDataStream::Qt_5_4);
    in >> n.chatId >> n.messageId >> n.timestamp >> n.data >> n.senderHash >> n.senderMessageId >>
        n.secret >> n.serviceMessageId >> n.files;
    return n;
}

// The data is put between quotes as it is, without escaping, so it must hold no quotes or
// backslashes.
QByteArray encryptedBody(qint64 chatId, qint64 senderMessageId, const QByteArray& data) {
    return R"({"__data_version__":1,"chatId":)" + QByteArray::number(chatId) +
           R"(,"senderMessageId":)" + QByteArray::number(senderMessageId) +
           R"(,"encryptedData":")" + data +
           R"(","certificateListHash":1,"encryptHeader":null,"fileList":null,)"
           R"("editMessageId":null,"mentionList":{"count":0}})";
}

// The edit argument goes in without quotes: "null" makes a new message, while "2" becomes the
// number 2 and edits the message with that id.
QByteArray plainBody(qint64 chatId, qint64 senderMessageId, const QByteArray& data,
                     const QByteArray& edit = "null") {
    return R"({"__data_version__":3,"chatId":)" + QByteArray::number(chatId) +
           R"(,"senderMessageId":)" + QByteArray::number(senderMessageId) + R"(,"data":")" + data +
           R"(","fileList":null,"editMessageId":)" + edit + R"(,"mentionList":{"count":0}})";
}

// The edit notice written out here byte by byte: the inline service message (mask, MIME type,
// sender, payload, chat id) around the edited record without files.
QByteArray editNotice(const QByteArray& sender, qint64 chatId,
                      const MessageStore::ChatMessage& m) {
    // Built from the message as the store holds it after the edit, so the times, which the test
    // cannot know beforehand, come from there, while the layout around them is fixed here.
    QByteArray record;
    {
        QDataStream out(&record, QIODevice::WriteOnly);
        out << quint8(0x7B) << quint32(2) << m.messageId << m.senderMessageId << m.senderId
            << m.created << m.message << quint8(0) << quint8(0x1E) << m.changed << quint8(0x7D);
    }
    QByteArray notice;
    QDataStream out(&notice, QIODevice::WriteOnly);
    // The four bits make 0x0096, and four items follow the mask. The record is written as a byte
    // array and so gets its length in front.
    out << qint16(0x0002 | 0x0004 | 0x0010 | 0x0080)
        << QByteArray("com.nuvaro.service.editmessage.v2") << sender << record << chatId;
    return notice;
}

}  // namespace

// The order of the slots matters, as Qt Test runs them as declared:
// acceptedMessagesReachTheOtherMembers() expects the ids 1 and 2 in chat 7, so no test before it
// may post there. Messages posted to other chats do not disturb this, as the ids count per chat.
class TestStandinMessagePush : public QObject {
    Q_OBJECT

    std::unique_ptr<FrontendServer> server_;
    std::unique_ptr<MessageService> service_;
    std::unique_ptr<MessagePushRelay> relay_;
    std::unique_ptr<TestDevice> aliceDevice_;
    std::unique_ptr<TestDevice> bobDevice_;
    // Alice's second device, for the tests in which one of her devices sends and the other has to
    // hear of it.
    std::unique_ptr<TestDevice> alicePhone_;
    // The serials of the issued certificates; login() needs the one that belongs to the device.
    quint64 alicePhoneSerial_ = 0;
    quint64 aliceSerial_ = 0;
    quint64 bobSerial_ = 0;
    QByteArray alice_ = loginHashOf("alice");
    QByteArray bob_ = loginHashOf("bob");

    // Goes through a whole certificate login and returns the connected client, which the caller
    // owns. Any step that fails or times out gives nullptr, so the tests check the pointers before
    // using them.
    std::unique_ptr<RawFrontendClient> login(const QByteArray& hash, const TestDevice& device,
                                             quint64 serial) {
        auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
        RawFrame frame;
        if (!client->connectTo(server_->port()) || !client->takeFrame(cmd::kNonce, &frame))
            return nullptr;
        QByteArray nonce;
        QDataStream in(frame.payload);
        in >> nonce;
        // The signature is made over the nonce the server sent on this very connection, so the
        // nonce frame has to be read before the login can be sent.
        client->sendFrame(cmd::kCertificateLogin,
                          certificateLoginPayload(hash, device.deviceHash(), device.name(), serial,
                                                  device.sign(nonce), 8, {}));
        // The login counts as done when the result is 0 and the contour frame has arrived as well.
        if (!client->takeFrame(cmd::kLoginResult, &frame) || resultOf(frame.payload) != 0 ||
            !client->takeFrame(cmd::kContourInfo, &frame))
            return nullptr;
        return client;
    }

    // The service token of the device's session, once it logged in.
    QByteArray tokenOf(quint64 deviceHash) {
        // Sessions of the device that are not logged in by certificate are passed over, and the
        // first match is taken. An empty token means there is none, so call this after login().
        for (const SessionInfo& session : server_->sessions()) {
            if (session.deviceHash == deviceHash &&
                session.state == SessionInfo::State::LoggedInByCertificate)
                return session.serviceToken;
        }
        return QByteArray();
    }

    // Posts a request body to the message service as a device with that token; the HTTP status.
    int postOverHttp(const char* path, const QByteArray& token, const QByteArray& body) {
        QNetworkAccessManager network;
        QNetworkRequest request(
            QUrl(QString::fromLatin1(service_->baseUrl()) + QString::fromLatin1(path)));
        // The token is what tells the service both the account and, through the session it was
        // issued for, the device.
        request.setRawHeader("x-smapi-token", token);
        request.setRawHeader("x-smapi-version", "1");
        request.setRawHeader("Content-Type", "application/json+stream");
        QNetworkReply* reply = network.post(request, body);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        // wait() runs an event loop until the reply is finished, for ten seconds at most. On a
        // timeout the result is 0, which is no HTTP status, and the reply goes with its manager
        // when the function returns.
        if (!finished.wait(10000)) return 0;
        // The deletion waits for the event loop, so the reply can still be read in the next line.
        // A reply that carries no status, such as a refused connection, gives 0 too.
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

private slots:
    void initTestCase() {
        server_ = std::make_unique<FrontendServer>();
        QVERIFY(server_->listen());
        service_ = std::make_unique<MessageService>();
        relay_ = std::make_unique<MessagePushRelay>(*server_, *service_);
        QCOMPARE(server_->control().createAccount("alice", "pw"), ControlResult::Ok);
        QCOMPARE(server_->control().createAccount("bob", "pw"), ControlResult::Ok);
        aliceDevice_ = std::make_unique<TestDevice>(0xA11CE, "laptop");
        bobDevice_ = std::make_unique<TestDevice>(0xB0B, "desk");
        // One expiry for all three certificates, far enough ahead that none runs out during the
        // test.
        const QDateTime notAfter = QDateTime::currentDateTimeUtc().addDays(30);
        // The certificate is issued from the device's own request, and its serial is kept for the
        // logins.
        aliceSerial_ = server_->control()
                           .issueDeviceCertificate("alice", aliceDevice_->requestPem(), notAfter)
                           .serial;
        alicePhone_ = std::make_unique<TestDevice>(0xA11CF, "phone");
        alicePhoneSerial_ =
            server_->control()
                .issueDeviceCertificate("alice", alicePhone_->requestPem(), notAfter)
                .serial;
        // Sessions get tokens the service takes, so a message tells which device sent it.
        QVERIFY(service_->start());
        // The server keeps this function and with it a bare pointer to the service, so it must be
        // cleared before the service goes, as cleanupTestCase() does. It has to be set before the
        // first login, since sessions get their tokens from it.
        MessageService* service = service_.get();
        server_->setServiceTokenIssuer(
            [service](const QByteArray& loginHash) { return service->mintToken(loginHash); });
        bobSerial_ = server_->control()
                         .issueDeviceCertificate("bob", bobDevice_->requestPem(), notAfter)
                         .serial;
        // Chat 7 is added to the service directly, without the front end making it.
        service_->addChat(7, {alice_, bob_});
    }

    // The front end's chats are the service's: who may post follows each change of members, the
    // change known before the request that made it is answered.
    void chatMembersFollowTheFrontEnd() {
        MessageStore& store = service_->store();
        ChatService& chats = server_->chats();
        // Bob has merely been invited and has not accepted, yet he may post at once.
        const qint64 group = chats.createGroupChat(alice_, "group", {{bob_, "bob"}});
        QCOMPARE(store.postChatMessage(bob_, plainBody(group, 1, "aGk=")).status, 200);

        // Sends a request as alice: the opaque, the group and a user. Where the command needs no
        // user an empty one is passed, which still writes its four-byte length.
        const auto request = [&](quint16 command, const QByteArray& user) {
            QByteArray payload;
            QDataStream out(&payload, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_4);
            out << quint64(5) << group << user;
            return chats.answer(alice_, command, payload);
        };
        constexpr quint16 kDeleteGroupChatUser = 0x0B03;
        constexpr quint16 kDeleteChatForAll = 0x0861;
        // The check asks just for an answer. That the change took hold shows in the next post,
        // made with no wait: bob gets 403 while alice, still a member, gets 200.
        QVERIFY(request(kDeleteGroupChatUser, bob_));
        QCOMPARE(store.postChatMessage(bob_, plainBody(group, 2, "aGk=")).status, 403);
        QCOMPARE(store.postChatMessage(alice_, plainBody(group, 3, "aGk=")).status, 200);

        QVERIFY(request(kDeleteChatForAll, QByteArray()));
        QVERIFY(!chats.chat(group));
        // With the group gone nobody is a member, so even alice, who made it, is refused.
        QCOMPARE(store.postChatMessage(alice_, plainBody(group, 4, "aGk=")).status, 403);
    }

    void cleanupTestCase() {
        // The issuer goes first, because it holds a bare pointer to the service; then the relay,
        // which was made from the service and the server, and after it those two.
        server_->setServiceTokenIssuer({});
        relay_.reset();
        service_.reset();
        server_.reset();
    }

    void acceptedMessagesReachTheOtherMembers() {
        // Both devices are connected before anything is posted, so the messages reach them as
        // pushes.
        auto alice = login(alice_, *aliceDevice_, aliceSerial_);
        auto bob = login(bob_, *bobDevice_, bobSerial_);
        QVERIFY(alice && bob);
        MessageStore& store = service_->store();
        // Becomes message 1 of the chat, and the plain one after it message 2.
        QCOMPARE(store.postEncryptedChatMessage(alice_, encryptedBody(7, 11, "secret")).status,
                 200);
        QCOMPARE(store.postChatMessage(alice_, plainBody(7, 12, "plain")).status, 200);
        // An edit is no new message.
        QCOMPARE(store.postChatMessage(alice_, plainBody(7, 13, "edited", "2")).status, 200);
        const QByteArray service =
            R"({"__data_version__":1,"chatId":7,"senderMessageId":14,"encrypted":false,)"
            R"("message":"svc","serviceData":"","silent":false,"fileList":null,)"
            R"("mentionList":{"count":0}})";
        QCOMPARE(store.postChatServiceMessage(alice_, service).status, 200);

        RawFrame frame;
        QList<Notification> got;
        // Reads until nothing has come for two seconds instead of stopping at the fourth, so that
        // a notification too many would be found as well.
        while (bob->takeFrame(cmd::kMessageNotification, &frame, 2000))
            got.append(readNotification(frame.payload));
        // The encrypted message, the plain one, the notice of the edit and the service message, in
        // the order posted.
        QCOMPARE(got.size(), 4);
        QCOMPARE(got[0].chatId, qint64(7));
        QCOMPARE(got[0].messageId, qint64(1));
        QCOMPARE(got[0].data, QByteArray("secret"));
        QCOMPARE(got[0].senderHash, alice_);
        QCOMPARE(got[0].senderMessageId, qint64(11));
        QVERIFY(got[0].secret);
        QVERIFY(got[0].serviceMessageId.isEmpty());
        QCOMPARE(got[1].messageId, qint64(2));
        QCOMPARE(got[1].data, QByteArray("plain"));
        QVERIFY(!got[1].secret);
        // The edit reaches the members as a notice carrying the whole edited message.
        const QList<MessageStore::ChatMessage> stored = store.chatMessages(7);
        // Two and not three, as the edit changed message 2 in place.
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].message, QByteArray("edited"));
        QCOMPARE(got[2].chatId, qint64(7));
        // Service messages have no number in the chat's count of messages: the id here is 0, and
        // serviceMessageId names them instead.
        QCOMPARE(got[2].messageId, qint64(0));
        QCOMPARE(got[2].senderHash, alice_);
        QCOMPARE(got[2].data, editNotice(alice_, 7, stored[1]));
        // The notice of the edit is the chat's first service message and the one posted as "svc"
        // its last, so their ids are found at the two ends of the list.
        QCOMPARE(got[2].serviceMessageId,
                 MessageStore::serviceMessageIdText(store.serviceMessages(7).first().id));
        QCOMPARE(got[3].data, QByteArray("svc"));
        QCOMPARE(got[3].serviceMessageId,
                 MessageStore::serviceMessageIdText(store.serviceMessages(7).last().id));
        // Each message its own millisecond, as stored.
        QCOMPARE(got[0].timestamp.toMSecsSinceEpoch(), stored[0].created);
        // Strictly later each time, even though the posts follow one another at once. The notice
        // of the edit has a time of its own too, not that of the message it changes.
        QVERIFY(got[0].timestamp < got[1].timestamp);
        QVERIFY(got[1].timestamp < got[2].timestamp);
        QVERIFY(got[2].timestamp < got[3].timestamp);
        // The sender hears nothing without the echo.
        QVERIFY(!alice->takeFrame(cmd::kMessageNotification, &frame, 300));
    }

    // A device that logs in hears of the chats holding service messages past its service read
    // pointer that are its account's to read; setting the pointer to the newest one takes the
    // chat off the list.
    void chatsWithUnreadServiceMessages() {
        // A chat of its own, because chat 7 already holds service messages from the test before,
        // while this one has to start with none.
        service_->addChat(8, {alice_, bob_});
        MessageStore& store = service_->store();
        const auto post = [&store, this](qint64 senderMessageId) {
            return store
                .postChatServiceMessage(
                    alice_, R"({"__data_version__":1,"chatId":8,"senderMessageId":)" +
                                QByteArray::number(senderMessageId) +
                                R"(,"encrypted":false,"message":"svc","serviceData":"",)"
                                R"("silent":false,"fileList":null,"mentionList":{"count":0}})")
                .status;
        };
        // Logs bob in afresh on every call, as the question is what a device learns when it logs
        // in; the connection ends with the call. The lists -1, -2 and -3 stand for a failed login,
        // no answer, and an answer with a wrong opaque or code.
        const auto unreadChats = [this]() {
            auto bob = login(bob_, *bobDevice_, bobSerial_);
            QList<qint64> chats;
            if (!bob) return QList<qint64>{-1};
            QByteArray request;
            QDataStream(&request, QIODevice::WriteOnly) << quint64(0x55);
            bob->sendFrame(cmd::kGetChatsWithUnreadServiceMessages, request);
            RawFrame frame;
            // An answer comes under the number of its request with the answer bit set.
            if (!bob->takeFrame(cmd::kGetChatsWithUnreadServiceMessages | cmd::kAnswerBit, &frame))
                return QList<qint64>{-2};
            QDataStream in(frame.payload);
            quint64 opaque = 0;
            quint64 code = 0;
            quint32 count = 0;
            in >> opaque >> code >> count;
            // The status ends the loop if the answer holds fewer ids than it announces.
            for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
                qint64 id = 0;
                in >> id;
                chats.append(id);
            }
            return opaque == 0x55 && code == 0 ? chats : QList<qint64>{-3};
        };

        QVERIFY(!unreadChats().contains(8));
        QCOMPARE(post(21), 200);
        QCOMPARE(post(22), 200);
        QVERIFY(unreadChats().contains(8));

        // The store lists them in the order posted, so 0 is the older and 1 the newest.
        const QList<MessageStore::ServiceMessage> posted = store.serviceMessages(8);
        const QByteArray older = MessageStore::serviceMessageIdText(posted.at(0).id);
        const QByteArray newest = MessageStore::serviceMessageIdText(posted.at(1).id);
        // With the pointer on the older message the newer one still lies past it, so the chat
        // stays on the list; it leaves the list once the pointer is on the newest.
        QVERIFY(server_->control().storeServiceMessageReadPointers(bob_, bobDevice_->deviceHash(),
                                                                   {{8, older}}));
        QVERIFY(unreadChats().contains(8));
        QVERIFY(server_->control().storeServiceMessageReadPointers(bob_, bobDevice_->deviceHash(),
                                                                   {{8, newest}}));
        QVERIFY(!unreadChats().contains(8));
        // Another of bob's devices has read nothing.
        QCOMPARE(server_->control().chatsWithUnreadServiceMessages(bob_, 0xB0C).contains(8), true);

        // The pointer stays where it was, so a message posted later puts the chat back on the
        // list.
        QCOMPARE(post(23), 200);
        QVERIFY(unreadChats().contains(8));

        // A group notice of bob's that only alice reads (his invitation accepted, say) is news to
        // her, not to bob, who never gets it to move his pointer past it.
        QVERIFY(server_->control().storeServiceMessageReadPointers(
            bob_, bobDevice_->deviceHash(),
            {{8, MessageStore::serviceMessageIdText(store.serviceMessages(8).last().id)}}));
        QVERIFY(!unreadChats().contains(8));
        // The list at the end names the readers: alice and not bob, who made the change.
        QVERIFY(store.addServiceNotice(8, bob_, "accepted", {alice_}));
        QVERIFY(!unreadChats().contains(8));
        // Asked through the control interface, without a login. No pointer has been set for
        // alice's device, so the notice counts as unread for it.
        QVERIFY(server_->control()
                    .chatsWithUnreadServiceMessages(alice_, aliceDevice_->deviceHash())
                    .contains(8));
    }

    void echoAndARepeatedMillisecond() {
        auto alice = login(alice_, *aliceDevice_, aliceSerial_);
        auto bob = login(bob_, *bobDevice_, bobSerial_);
        QVERIFY(alice && bob);
        // These messages go straight into the store, which is not told a sending device. The echo
        // makes them reach alice's device as well, so both clients can be checked in the same way.
        relay_->setEcho(true);
        // Set before the posts. One repeat means that "two" gets the time of "one", and "three" a
        // later one again.
        service_->store().repeatSentTime(1);
        MessageStore& store = service_->store();
        QCOMPARE(store.postEncryptedChatMessage(alice_, encryptedBody(7, 21, "one")).status, 200);
        QCOMPARE(store.postEncryptedChatMessage(alice_, encryptedBody(7, 22, "two")).status, 200);
        QCOMPARE(store.postEncryptedChatMessage(alice_, encryptedBody(7, 23, "three")).status, 200);
        relay_->setEcho(false);
        for (RawFrontendClient* client : {alice.get(), bob.get()}) {
            QList<Notification> got;
            RawFrame frame;
            // Stops at the third notification or after five seconds without one, whichever comes
            // first.
            while (got.size() < 3 && client->takeFrame(cmd::kMessageNotification, &frame, 5000))
                got.append(readNotification(frame.payload));
            QCOMPARE(got.size(), 3);
            QCOMPARE(got[1].timestamp, got[0].timestamp);
            QVERIFY(got[2].timestamp > got[1].timestamp);
            QCOMPARE(got[1].data, QByteArray("two"));
        }
    }

    // A message sent over HTTP by one of alice's devices reaches bob and her other device; the
    // sending one only with the echo.
    void theSendersOtherDevices_data() {
        QTest::addColumn<bool>("echo");
        QTest::newRow("without echo") << false;
        QTest::newRow("with echo") << true;
    }
    void theSendersOtherDevices() {
        QFETCH(bool, echo);
        auto laptop = login(alice_, *aliceDevice_, aliceSerial_);
        // The phone logs in under the same account as the laptop but with its own certificate, so
        // the server sees two devices of one person.
        auto phone = login(alice_, *alicePhone_, alicePhoneSerial_);
        auto bob = login(bob_, *bobDevice_, bobSerial_);
        QVERIFY(laptop && phone && bob);
        // Exists just while the laptop is logged in, so it is fetched after login().
        const QByteArray laptopToken = tokenOf(aliceDevice_->deviceHash());
        QVERIFY(!laptopToken.isEmpty());
        // This way back from token to device is what lets the sending device be told from the
        // sender's others. A token that was not issued belongs to no device.
        QCOMPARE(server_->deviceOfServiceToken(laptopToken).value_or(0),
                 aliceDevice_->deviceHash());
        QVERIFY(!server_->deviceOfServiceToken("never issued"));

        relay_->setEcho(echo);
        // The counter runs through all tests, so the difference is what counts.
        const int pushedBefore = relay_->pushedCount();
        // Sent over HTTP because the token is needed here: a post straight into the store would
        // name the account but not the device.
        const int status = postOverHttp("/encrypted_chat_message_v2", laptopToken,
                                        encryptedBody(7, 31, "from the laptop"));
        // Turned off before the first check that follows: a failing check leaves the test at once,
        // and the echo would stay on for the tests after it.
        relay_->setEcho(false);
        QCOMPARE(status, 200);

        RawFrame frame;
        for (RawFrontendClient* client : {bob.get(), phone.get()}) {
            QVERIFY(client->takeFrame(cmd::kMessageNotification, &frame));
            const Notification got = readNotification(frame.payload);
            QCOMPARE(got.data, QByteArray("from the laptop"));
            QCOMPARE(got.senderHash, alice_);
            QCOMPARE(got.senderMessageId, qint64(31));
        }
        // With the echo the wait is up to five seconds for a frame that must come; without it 300
        // ms of silence are enough, since bob and the phone have been served by then.
        QCOMPARE(laptop->takeFrame(cmd::kMessageNotification, &frame, echo ? 5000 : 300), echo);
        // Bob and the phone make 2; with the echo the laptop is the third.
        QCOMPARE(relay_->pushedCount() - pushedBefore, echo ? 3 : 2);
    }

    // A service message to no chat (id 0) is for the sender's own other devices: it lands in his
    // own chat, each time the same one, and only his other device hears of it.
    void serviceMessageToNoChatReachesTheOwnDevices() {
        auto laptop = login(alice_, *aliceDevice_, aliceSerial_);
        auto phone = login(alice_, *alicePhone_, alicePhoneSerial_);
        auto bob = login(bob_, *bobDevice_, bobSerial_);
        QVERIFY(laptop && phone && bob);
        const QByteArray token = tokenOf(aliceDevice_->deviceHash());
        // The chat id 0 in the body stands for "no chat"; the sender's own chat is found by the
        // service.
        const auto body = [](qint64 senderMessageId) {
            return R"({"__data_version__":2,"chatId":0,"senderMessageId":)" +
                   QByteArray::number(senderMessageId) +
                   R"(,"encrypted":false,"message":"profile","serviceData":"",)"
                   R"("silent":false,"fileList":null,"mentionList":{"count":0}})";
        };
        QCOMPARE(postOverHttp("/chat_service_message", token, body(41)), 200);
        RawFrame frame;
        QVERIFY(phone->takeFrame(cmd::kMessageNotification, &frame));
        const Notification got = readNotification(frame.payload);
        // The notification names the chat the message was put in, which is neither the 0 that was
        // asked for nor the chat shared with bob.
        QVERIFY(got.chatId != 0 && got.chatId != 7);
        QCOMPARE(got.data, QByteArray("profile"));
        QCOMPARE(got.senderHash, alice_);
        QVERIFY(!got.serviceMessageId.isEmpty());
        // Checked after the phone has its notification, so the push is known to have happened and
        // the silence means something.
        QVERIFY(!bob->takeFrame(cmd::kMessageNotification, &frame, 300));
        QVERIFY(!laptop->takeFrame(cmd::kMessageNotification, &frame, 300));

        QCOMPARE(postOverHttp("/chat_service_message", token, body(42)), 200);
        QVERIFY(phone->takeFrame(cmd::kMessageNotification, &frame));
        // The same id as the first time: his own chat is found again and not made anew.
        QCOMPARE(readNotification(frame.payload).chatId, got.chatId);
        // Just the two messages of this test are in it, so the chat was empty before.
        QCOMPARE(service_->store().serviceMessages(got.chatId).size(), 2);
        // Bob cannot reach that chat.
        QCOMPARE(
            service_->store()
                .postChatServiceMessage(
                    bob_, R"({"__data_version__":2,"chatId":)" + QByteArray::number(got.chatId) +
                              R"(,"senderMessageId":43,"encrypted":false,"message":"x",)"
                              R"("serviceData":"","silent":false,"fileList":null,)"
                              R"("mentionList":{"count":0}})")
                .status,
            403);
    }
};

// Needs no GUI, but it does need the event loop that comes with a QCoreApplication, for the
// sockets and the HTTP requests.
QTEST_GUILESS_MAIN(TestStandinMessagePush)
#include "tst_standinmessagepush.moc"
