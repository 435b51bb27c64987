#include <QBuffer>
#include <QRandomGenerator>
#include <QtTest>

#include "networktestsupport.h"
#include "standin/messagingpayloads.h"
#include "standin/multipart.h"

using namespace nettest;
using nuvaro::standin::MessageFile;
using nuvaro::standin::MessagePush;
using PushForm = nuvaro::standin::FrontendServer::PushForm;
using Message = GetChatMessagesRawResult::MessageData;

Q_DECLARE_METATYPE(PushForm)
Q_DECLARE_METATYPE(MessagePush)

namespace {

const QString kLogin = QStringLiteral("erin");
const QString kPassword = QStringLiteral("read me");
constexpr quint16 kNotification = 0x085B;
constexpr quint16 kNotificationV2 = 0x0860;

template <typename... Fields>
QByteArray wire(const Fields&... fields) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    (out << ... << fields);
    return bytes;
}

QByteArray frame(quint16 command, const QByteArray& payload) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << command << quint16(payload.size());
    return bytes + payload;
}

MessageFile file(const QByteArray& id, qint64 size) {
    MessageFile f;
    f.fileId = id;
    f.url = "https://files.invalid/" + id;
    f.size = size;
    f.metaData.append({"name", "text/plain", id + ".txt"});
    return f;
}

MessagePush push(qint64 messageId, int bodySize = 40) {
    MessagePush m;
    m.chatId = -4321;
    m.messageId = messageId;
    m.timestamp = QDateTime::fromMSecsSinceEpoch(1700000000000 + messageId, Qt::UTC);
    m.serializedMessageData = QByteArray(bodySize, char('a' + messageId % 26));
    m.senderHash = QByteArray(32, '\x11');
    m.senderMessageId = 5000 + messageId;
    m.isSecret = true;
    m.serviceMessageId = "svc-" + QByteArray::number(messageId);
    return m;
}

// What the client should make of a push.
Message expected(const MessagePush& m) {
    Message message;
    message.messageId = m.messageId;
    message.timestamp = m.timestamp;
    message.serializedMessageData = m.serializedMessageData;
    message.senderHash = m.senderHash;
    message.senderMessageId = m.senderMessageId;
    message.isSecret = m.isSecret;
    message.serviceMessageId = m.serviceMessageId;
    if (m.files) {
        for (const MessageFile& f : *m.files) {
            message.files.prepend(DownloadFileInfo{f.url, f.size});
        }
    }
    return message;
}

void watchMessaging(Client& client) {
    FrontendConnection* c = client.connection.get();
    client.log.watch(c, &FrontendConnectionInterface::callbackChatMessageNotification, "message");
    client.log.watch(c, &FrontendConnectionInterface::callbackChatReadPtrNotification, "readPtr");
    client.log.watch(c, &FrontendConnectionInterface::callbackUpdateChatLastReadPtrResult,
                     "updateReadPtr");
    client.log.watch(c, &FrontendConnectionInterface::callbackGetChatUnreadMessageCountResult,
                     "unreadCount");
    client.log.watch(
        c, &FrontendConnectionInterface::callbackGetChatsWithUnreadServiceMessageForDeviceResult,
        "unreadServiceChats");
    client.log.watch(
        c, &FrontendConnectionInterface::callbacketSetChatsLastReadServiceMessageForDevice,
        "servicePointers");
    client.log.watch(c, &FrontendConnectionInterface::callbackDeleteMessagesResult, "delete");
    client.log.watch(c, &FrontendConnectionInterface::callbackSendNonSecretChatMessageResult,
                     "nonSecret");
    client.log.watch(c, &FrontendConnectionInterface::callbackSendMessagingErrorInfoResult,
                     "report");
}

QList<Message> messages(const SignalLog& log) {
    QList<Message> list;
    for (const QVariantList& args : log.of("message")) {
        list << args.at(1).value<Message>();
    }
    return list;
}

// The connection without a socket, reading frames from any device.
class ReaderProbe : public FrontendConnection {
public:
    ReaderProbe() : FrontendConnection(nullptr, nullptr, nullptr, nullptr) {}
    using FrontendConnection::readFrames;
};

}  // namespace

class TestFrontendMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void messageNotification_data();
    void messageNotification();
    void interleavedPushesJoin();
    void damagedFileListKeepsTheNotification();
    void endlessPushIsDroppedAndForgotten();
    void readPointerNotification();
    void carriedRequestIsAnsweredAfterLogin();
    void requestsAnsweredAndKept();
    void deleteWithoutMessages();
    void refusedWhileNotOnline();
    void answersForNobodyAreStillEmitted();
    void damagedFramesAreHarmless();

private:
    std::unique_ptr<Client> onlineClient();
    quint64 sessionOf(const Client& client) const;

    std::unique_ptr<Standin> standin_;
    DeviceKeys keys_;
};

void TestFrontendMessages::initTestCase() {
    standin_ = std::make_unique<Standin>();
    QVERIFY(standin_->isListening());
    QCOMPARE(standin_->control().createAccount(kLogin, kPassword),
             nuvaro::standin::ControlResult::Ok);
    keys_ = standin_->issueDevice(kLogin, 0xE41);
    QVERIFY(!keys_.certificatePem.isEmpty());
}

void TestFrontendMessages::init() {
    standin_->server.clearLog();
    standin_->server.setChunkGap(0);
    standin_->server.setEndlessChunks(false);
}

std::unique_ptr<Client> TestFrontendMessages::onlineClient() {
    auto client = std::make_unique<Client>();
    watchMessaging(*client);
    client->loginByCertificate(kLogin, keys_);
    if (!client->waitForConnectionState(ConnState::LoggedInByCertificate) ||
        !client->log.waitFor("contentCert") || !client->log.waitFor("unreadServiceChats")) {
        return nullptr;
    }
    client->log.clear();
    standin_->server.clearLog();
    return client;
}

// The one session the stand-in has open for the account.
quint64 TestFrontendMessages::sessionOf(const Client&) const {
    for (const nuvaro::standin::SessionInfo& info : standin_->server.sessions()) {
        if (info.state == nuvaro::standin::SessionInfo::State::LoggedInByCertificate) {
            return info.id;
        }
    }
    return 0;
}

void TestFrontendMessages::messageNotification_data() {
    QTest::addColumn<PushForm>("form");
    QTest::addColumn<MessagePush>("message");

    MessagePush none = push(1);
    MessagePush empty = push(2);
    empty.files = QList<MessageFile>();
    MessagePush three = push(3);
    three.files = QList<MessageFile>{file("A", 10), file("B", 20), file("C", 30)};
    // Large enough for three chunks.
    MessagePush large = push(4, 140000);
    large.files = three.files;
    for (const auto& form : {PushForm::Single, PushForm::Chunked}) {
        const char* suffix = form == PushForm::Single ? "" : ", in chunks";
        QTest::newRow(qPrintable(QStringLiteral("no file list%1").arg(suffix))) << form << none;
        QTest::newRow(qPrintable(QStringLiteral("empty file list%1").arg(suffix))) << form << empty;
        QTest::newRow(qPrintable(QStringLiteral("files A, B, C%1").arg(suffix))) << form << three;
    }
    QTest::newRow("three chunks") << PushForm::Chunked << large;
}

void TestFrontendMessages::messageNotification() {
    QFETCH(PushForm, form);
    QFETCH(MessagePush, message);
    const auto client = onlineClient();
    QVERIFY(client);
    QCOMPARE(standin_->server.pushMessage(kLogin, message, form), 1);
    QVERIFY(client->log.waitFor("message"));
    // Whatever follows is dispatched after it: a second notification would show by then.
    QCOMPARE(standin_->server.pushReadPointer(kLogin, 1, "r", 1), 1);
    QVERIFY(client->log.waitFor("readPtr"));
    QCOMPARE(client->log.count("message"), 1);
    QCOMPARE(client->log.of("message").first().first().toLongLong(), message.chatId);
    const Message got = messages(client->log).first();
    QCOMPARE(got, expected(message));
    QVERIFY(!got.flag);
    if (message.files && !message.files->isEmpty()) {
        QCOMPARE(got.files.first().url, QByteArray("https://files.invalid/C"));
        QCOMPARE(got.files.last().size, 10);
    }
}

void TestFrontendMessages::interleavedPushesJoin() {
    const auto client = onlineClient();
    QVERIFY(client);
    const quint64 session = sessionOf(*client);
    MessagePush first = push(11, 140000);
    first.files = QList<MessageFile>{file("F", 1)};
    const MessagePush second = push(12, 131000);
    const QList<QByteArray> a =
        nuvaro::standin::splitIntoChunks(0x5101, nuvaro::standin::writeMessageNotification(first));
    const QList<QByteArray> b =
        nuvaro::standin::splitIntoChunks(0x5102, nuvaro::standin::writeMessageNotification(second));
    QCOMPARE(a.size(), 3);
    QCOMPARE(b.size(), 3);
    QByteArray stream;
    for (int i = 0; i < 3; ++i) {
        stream += frame(kNotificationV2, a.at(i)) + frame(kNotificationV2, b.at(i));
    }
    standin_->server.sendRaw(session, stream);
    QVERIFY(client->log.waitFor("message", 2));
    QCOMPARE(messages(client->log), (QList<Message>{expected(first), expected(second)}));
}

void TestFrontendMessages::damagedFileListKeepsTheNotification() {
    const auto client = onlineClient();
    QVERIFY(client);
    MessagePush message = push(21);
    message.files = QList<MessageFile>{file("A", 1), file("B", 2)};
    QByteArray payload = nuvaro::standin::writeMessageNotification(message);
    const QByteArray blob = nuvaro::standin::writeFileListBlob(message.files);
    // The blob is the last field: cut its second record short, keeping its length prefix true.
    payload.chop(4 + blob.size());
    const QByteArray cut = blob.left(blob.size() - 12);
    payload += wire(cut);
    standin_->server.pushFrame(sessionOf(*client), kNotification, payload);
    QVERIFY(client->log.waitFor("message"));
    const Message got = messages(client->log).first();
    QCOMPARE(got.files, (QList<DownloadFileInfo>{{"https://files.invalid/A", 1}}));
    QCOMPARE(got.serviceMessageId, message.serviceMessageId);
}

void TestFrontendMessages::endlessPushIsDroppedAndForgotten() {
    const auto client = onlineClient();
    QVERIFY(client);
    client->run([] { FrontendConnection::nextChunkTimeoutMs = 300; });
    storagetest::LogCapture log;
    standin_->server.setEndlessChunks(true);
    const quint64 opaque = 0x5E5E;
    standin_->server.pushChunked(sessionOf(*client), kNotificationV2, opaque,
                                 nuvaro::standin::writeMessageNotification(push(31)));
    QTRY_VERIFY_WITH_TIMEOUT(
        log.contains(QStringLiteral("parsePartialPacket(): payload too large, dropped")), 20000);
    standin_->server.setEndlessChunks(false);
    // Once the chunks stop, what was gathered since is forgotten after the wait.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            bool pending = true;
            client->run(
                [&] { pending = client->connection->hasPartialPacket(kNotification, opaque); });
            return !pending;
        }(),
        5000);
    QCOMPARE(client->log.count("message"), 0);
    client->run([] { FrontendConnection::nextChunkTimeoutMs = 10000; });
    // The session still works.
    QCOMPARE(standin_->server.pushMessage(kLogin, push(32), PushForm::Chunked), 1);
    QVERIFY(client->log.waitFor("message"));
    QCOMPARE(messages(client->log), (QList<Message>{expected(push(32))}));
}

void TestFrontendMessages::readPointerNotification() {
    const auto client = onlineClient();
    QVERIFY(client);
    const QByteArray reader(32, '\x22');
    QCOMPARE(standin_->server.pushReadPointer(kLogin, 777, reader, 4242), 1);
    QVERIFY(client->log.waitFor("readPtr"));
    const auto data = client->log.of("readPtr").first().first().value<ReadPointerData>();
    QCOMPARE(data.pointerType, ReadPointerData::MemberReading);
    QCOMPARE(data.localChatId, 0);
    QVERIFY(!data.messageDateTime.isValid());
    QCOMPARE(data.chatIdOnServer, 777);
    QCOMPARE(data.readerLoginHash, reader);
    QCOMPARE(data.lastReadMessageId, 4242);
}

void TestFrontendMessages::carriedRequestIsAnsweredAfterLogin() {
    QCOMPARE(standin_->control().setChatsWithUnreadServiceMessages(kLogin, {9, -5, 3}),
             nuvaro::standin::ControlResult::Ok);
    Client client;
    watchMessaging(client);
    client.loginByCertificate(kLogin, keys_);
    QVERIFY(client.log.waitFor("unreadServiceChats"));
    const QVariantList args = client.log.of("unreadServiceChats").first();
    const auto carried = standin_->received(0x086A);
    QCOMPARE(carried.size(), 1);
    QVERIFY(carried.first().carried);
    QCOMPARE(args.at(0).toULongLong(), carried.first().opaque);
    QCOMPARE(args.at(1).toULongLong(), 0ULL);
    QCOMPARE(args.at(2).value<QList<qint64>>(), (QList<qint64>{-5, 3, 9}));
    QCOMPARE(standin_->control().setChatsWithUnreadServiceMessages(kLogin, {}),
             nuvaro::standin::ControlResult::Ok);
}

void TestFrontendMessages::requestsAnsweredAndKept() {
    const auto client = onlineClient();
    QVERIFY(client);
    QCOMPARE(standin_->control().setUnreadCount(kLogin, 77, 12),
             nuvaro::standin::ControlResult::Ok);
    const QList<QPair<qint64, QByteArray>> pointers{{77, "svc-1"}, {78, "svc-2"}};
    const QList<DeletedMessage> deleted{{"sender-a", 1}, {"sender-b", 2}};
    NonSecretChatMessage nonSecret;
    nonSecret.field1 = 77;
    nonSecret.field2 = "peer";
    nonSecret.field9 = true;
    nonSecret.field10 = "body";
    FrontendConnection* c = client->connection.get();
    client->run([&] {
        c->updateChatLastReadPtr(101, 77, 1234);
        c->getChatUnreadMessageCount(102, 77);
        c->sendSetChatsLastReadServiceMessageForDevice(103, pointers);
        c->sendDeleteMessages(104, deleted, true);
        c->sendNonSecretChatMessage(105, nonSecret);
    });
    for (const char* name :
         {"updateReadPtr", "unreadCount", "servicePointers", "delete", "nonSecret"}) {
        QVERIFY2(client->log.waitFor(name), name);
    }
    QCOMPARE(client->log.of("updateReadPtr"), (QList<QVariantList>{{101ULL, 0ULL}}));
    QCOMPARE(client->log.of("unreadCount"), (QList<QVariantList>{{102ULL, 0ULL, 12LL}}));
    QCOMPARE(client->log.of("servicePointers"), (QList<QVariantList>{{103ULL, 0ULL}}));
    QCOMPARE(client->log.of("delete"), (QList<QVariantList>{{104ULL, 0ULL}}));
    QCOMPARE(client->log.of("nonSecret"), (QList<QVariantList>{{105ULL, 0ULL}}));

    // The frames as they left.
    QCOMPARE(standin_->received(0x0856).first().payload,
             wire(quint64(101), qint64(77), qint64(1234)));
    QCOMPARE(standin_->received(0x0857).first().payload, wire(quint64(102), qint64(77)));
    QCOMPARE(standin_->received(0x086B).first().payload,
             wire(quint64(103), qint32(2), qint64(77), QByteArray("svc-1"), qint64(78),
                  QByteArray("svc-2")));
    QCOMPARE(standin_->received(0x0C09).first().payload,
             wire(quint64(104), true, qint32(2), QByteArray("sender-a"), qint64(1),
                  QByteArray("sender-b"), qint64(2)));
    QCOMPARE(standin_->received(0x0A15).first().payload, wire(quint64(105), nonSecret));

    // And what the server kept of them.
    nuvaro::standin::StandinControl& control = standin_->control();
    QCOMPARE(control.readPointer(kLogin, 77), std::optional<qint64>(1234));
    QCOMPARE(control.serviceMessageReadPointers(kLogin, keys_.deviceHash), pointers);
    const auto kept = control.deletedMessages(kLogin);
    QCOMPARE(kept.size(), 2);
    QCOMPARE(kept.at(1).senderHash, QByteArray("sender-b"));
    QCOMPARE(kept.at(1).senderMessageId, 2);
    QVERIFY(kept.at(1).everywhere);
}

void TestFrontendMessages::deleteWithoutMessages() {
    const auto client = onlineClient();
    QVERIFY(client);
    client->run([&] { client->connection->sendDeleteMessages(7, {}, false); });
    QVERIFY(client->log.waitFor("delete"));
    QCOMPARE(standin_->received(0x0C09).first().payload, wire(quint64(7), false, qint32(0)));
}

void TestFrontendMessages::refusedWhileNotOnline() {
    Client client;
    watchMessaging(client);
    client.connectOnly();
    QVERIFY(client.waitForConnectionState(ConnState::Encrypted));
    FrontendConnection* c = client.connection.get();
    client.run([&] {
        c->updateChatLastReadPtr(1, 2, 3);
        c->getChatUnreadMessageCount(2, 2);
        c->sendSetChatsLastReadServiceMessageForDevice(3, {{1, "x"}});
        c->sendDeleteMessages(4, {{"s", 1}}, true);
        c->sendNonSecretChatMessage(5, NonSecretChatMessage());
        c->sendMessagingErrorInfo(6, MessagingErrorInfo());
    });
    const quint64 notOnline = kResultNotOnline;
    QTRY_COMPARE(client.log.of("report"), (QList<QVariantList>{{6ULL, notOnline}}));
    QCOMPARE(client.log.of("updateReadPtr"), (QList<QVariantList>{{1ULL, notOnline}}));
    QCOMPARE(client.log.of("unreadCount"), (QList<QVariantList>{{2ULL, notOnline, 0LL}}));
    QCOMPARE(client.log.of("servicePointers"), (QList<QVariantList>{{3ULL, notOnline}}));
    QCOMPARE(client.log.of("delete"), (QList<QVariantList>{{4ULL, notOnline}}));
    QCOMPARE(client.log.of("nonSecret"), (QList<QVariantList>{{5ULL, notOnline}}));
    for (quint16 command : {0x0856, 0x0857, 0x086B, 0x0C09, 0x0A15, 0x0A14}) {
        QVERIFY(standin_->received(command).isEmpty());
    }
}

void TestFrontendMessages::answersForNobodyAreStillEmitted() {
    const auto client = onlineClient();
    QVERIFY(client);
    const quint64 session = sessionOf(*client);
    standin_->server.sendRaw(session,
                             frame(0x8856, wire(quint64(1), quint64(2))) +
                                 frame(0x8857, wire(quint64(3), quint64(4), qint64(-5))) +
                                 frame(0x886A, wire(quint64(6), quint64(7), QList<qint64>{8, 9})) +
                                 frame(0x886B, wire(quint64(10), quint64(11))) +
                                 frame(0x8C09, wire(quint64(12), quint64(13))) +
                                 frame(0x8A15, wire(quint64(14), quint64(15))) +
                                 frame(0x8A14, wire(quint64(16), quint64(17))));
    QVERIFY(client->log.waitFor("report"));
    QCOMPARE(client->log.of("updateReadPtr"), (QList<QVariantList>{{1ULL, 2ULL}}));
    QCOMPARE(client->log.of("unreadCount"), (QList<QVariantList>{{3ULL, 4ULL, -5LL}}));
    const QVariantList chats = client->log.of("unreadServiceChats").first();
    QCOMPARE(chats.at(0).toULongLong(), 6ULL);
    QCOMPARE(chats.at(1).toULongLong(), 7ULL);
    QCOMPARE(chats.at(2).value<QList<qint64>>(), (QList<qint64>{8, 9}));
    QCOMPARE(client->log.of("servicePointers"), (QList<QVariantList>{{10ULL, 11ULL}}));
    QCOMPARE(client->log.of("delete"), (QList<QVariantList>{{12ULL, 13ULL}}));
    QCOMPARE(client->log.of("nonSecret"), (QList<QVariantList>{{14ULL, 15ULL}}));
    QCOMPARE(client->log.of("report"), (QList<QVariantList>{{16ULL, 17ULL}}));
}

void TestFrontendMessages::damagedFramesAreHarmless() {
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    MessagePush message = push(41, 70000);
    message.files = QList<MessageFile>{file("A", 1), file("B", 2)};
    const QByteArray payload = nuvaro::standin::writeMessageNotification(message);
    QByteArray chunks;
    for (const QByteArray& chunk : nuvaro::standin::splitIntoChunks(0x77, payload)) {
        chunks += frame(kNotificationV2, chunk);
    }
    const QByteArray valid =
        frame(kNotification, nuvaro::standin::writeMessageNotification(push(42))) + chunks +
        frame(0x085C, wire(qint64(1), QByteArray("r"), qint64(2))) +
        frame(0x886A, wire(quint64(6), quint64(7), QList<qint64>{8, 9})) +
        frame(0x8857, wire(quint64(3), quint64(4), qint64(-5))) +
        frame(0x8A14, wire(quint64(16), quint64(17)));

    auto feed = [](const QByteArray& bytes) {
        ReaderProbe probe;
        int notifications = 0;
        QObject::connect(&probe, &FrontendConnectionInterface::callbackChatMessageNotification,
                         [&notifications] { ++notifications; });
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        probe.readFrames(buffer);
        probe.discardPartialPackets();
        return notifications;
    };
    QCOMPARE(feed(valid), 2);
    for (int length = 0; length < valid.size(); length += 7) {
        feed(valid.left(length));
    }
    QRandomGenerator random(20240612);
    for (int round = 0; round < 2000; ++round) {
        QByteArray damaged = valid;
        const int changes = 1 + int(random.bounded(8));
        for (int i = 0; i < changes; ++i) {
            damaged[int(random.bounded(damaged.size()))] = char(random.bounded(256));
        }
        if (round % 3 == 0) {
            damaged.truncate(int(random.bounded(damaged.size())));
        }
        feed(damaged);
    }
    QLoggingCategory::setFilterRules(QString());
}

QTEST_GUILESS_MAIN(TestFrontendMessages)
#include "tst_frontendmessages.moc"
