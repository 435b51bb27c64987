/*
 * Runs one FrontendServer for the whole test class and talks to it as a raw client would, frame by
 * frame, to pin down login, chunking, message requests and pushes. The early tests need no
 * connection: they call the chunk splitter, the joiner, the blob writer and the payload readers
 * directly. The later ones log in as alice, send a command, take the answer frame and then look at
 * the server's log or control state. That server state is shared and only partly reset between
 * tests, so chat ids, stored reports and the order of the tests matter.
 */
#include <QDataStream>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <functional>
#include <memory>

#include "rawfrontendclient.h"
#include "standin/frontendchats.h"
#include "standin/frontendcodes.h"
#include "standin/frontendserver.h"
#include "standin/messagingpayloads.h"
#include "standin/multipart.h"
#include "standin/standincontrol.h"
#include "testdevice.h"

using namespace nuvaro::standin;

namespace {

// Accounts are created with this plain text, while a password login sends its SHA-256 digest
// instead.
const QByteArray kPassword = "secret";

QByteArray sha256(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Puts 13 bytes ahead of the data: eight for the opaque, one for the part and four for the length
// that QDataStream writes before a QByteArray.
QByteArray chunkPayload(quint64 opaque, qint8 part, const QByteArray& bytes) {
    return payloadOf([&](QDataStream& out) { out << opaque << part << bytes; });
}

// The JSON goes in behind a four-byte length, so a report cut anywhere is short of what its length
// promises.
QByteArray reportPayload(const QByteArray& json) {
    return payloadOf([&](QDataStream& out) { out << json; });
}

struct ReadChunk {
    quint64 opaque = 0;
    qint8 part = 0;
    QByteArray bytes;
};

// Reads the fields straight from the stream, so that a check on splitIntoChunks does not rest on
// readChunk, which is itself under test.
ReadChunk readChunkFrame(const QByteArray& payload) {
    ReadChunk chunk;
    QDataStream in(payload);
    in >> chunk.opaque >> chunk.part >> chunk.bytes;
    return chunk;
}

}  // namespace

class TestStandinMessaging : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<FrontendServer> server_;
    std::unique_ptr<TestDevice> device_;
    // Comes with the certificate issued in initTestCase and goes into each certificate login next
    // to the device's signature.
    quint64 serial_ = 0;

    // A raw client logged in as alice: by certificate, or by password when asked.
    std::unique_ptr<RawFrontendClient> login(bool certificate = true) {
        // Any step that fails gives nullptr, so callers check the client before they use it.
        auto client = std::make_unique<RawFrontendClient>(server_->rootCertificatePem());
        RawFrame frame;
        if (!client->connectTo(server_->port()) || !client->takeFrame(cmd::kNonce, &frame))
            return nullptr;
        // The server speaks first: the nonce has to be taken before a certificate login can be
        // built, because the device signs exactly these bytes. The password login does not use it.
        QByteArray nonce;
        QDataStream in(frame.payload);
        in >> nonce;
        if (certificate)
            client->sendFrame(cmd::kCertificateLogin,
                              certificateLoginPayload(loginHashOf("alice"), device_->deviceHash(),
                                                      "laptop", serial_, device_->sign(nonce), 8,
                                                      {}));
        else
            client->sendFrame(cmd::kPasswordLogin, passwordLoginPayload(loginHashOf("alice"),
                                                                        sha256(kPassword), 0x77));
        // Result 0 is success. The contour info that follows is taken here too, so a returned
        // client is past the login exchange.
        if (!client->takeFrame(cmd::kLoginResult, &frame) || resultOf(frame.payload) != 0 ||
            !client->takeFrame(cmd::kContourInfo, &frame))
            return nullptr;
        return client;
    }

    // Waits for one answer frame and returns its result code. On a timeout it returns ~0ull and
    // leaves payload untouched, so a missing answer cannot pass for result 0.
    static quint64 answer(RawFrontendClient& client, quint16 command,
                          QByteArray* payload = nullptr, int timeoutMs = 5000) {
        RawFrame frame;
        if (!client.takeFrame(command, &frame, timeoutMs)) return ~0ull;
        if (payload) *payload = frame.payload;
        return resultOf(frame.payload);
    }

private slots:
    // Qt Test runs this once, before the first test. The account has to exist before a certificate
    // is issued for it, and device_ must stay the same object afterwards, since its key signs the
    // nonce of each login.
    void initTestCase() {
        server_ = std::make_unique<FrontendServer>();
        QVERIFY2(server_->listen(), qPrintable(server_->errorString()));
        QCOMPARE(server_->control().createAccount("alice", kPassword), ControlResult::Ok);
        QCOMPARE(server_->control().createAccount("bob", kPassword), ControlResult::Ok);
        device_ = std::make_unique<TestDevice>(0xA11CE, "laptop");
        const IssuedCertificate issued = server_->control().issueDeviceCertificate(
            "alice", device_->requestPem(), QDateTime::currentDateTimeUtc().addDays(30));
        QCOMPARE(issued.result, ControlResult::Ok);
        serial_ = issued.serial;
    }

    // Runs before each test and each data row. A failed check leaves a test at once, so a switch
    // such as endless chunks could otherwise stay on for the next one. Accounts, chats, unread
    // counts and reports are not reset here.
    void init() {
        server_->setReadingStopped(false);
        server_->setChunkGap(0);
        server_->setEndlessChunks(false);
        server_->clearLog();
    }

    // A payload under 65000 bytes travels as a single piece marked -1, while a longer one is
    // numbered from 0 and ends with 127. So 130001 bytes give 65000 as part 0, 65000 as part 1 and
    // the last byte as part 127.
    void chunksOfAPayload_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<QList<int>>("parts");
        QTest::newRow("empty") << 0 << QList<int>{-1};
        QTest::newRow("one piece") << 64999 << QList<int>{-1};
        // The boundary case: exactly 65000 bytes is still one piece, but it carries the closing
        // mark 127 and not -1.
        QTest::newRow("one full piece") << 65000 << QList<int>{127};
        QTest::newRow("two and a byte") << 130001 << QList<int>{0, 1, 127};
        QList<int> most;
        for (int part = 0; part <= 125; ++part) most << part;
        // Parts 0 to 125 and the closing 127 make 127 pieces; 126 is not used as a number. One
        // byte more and the splitter returns no pieces at all.
        QTest::newRow("the largest") << multipart::kMaxPayload << (most << 127);
        QTest::newRow("too large") << multipart::kMaxPayload + 1 << QList<int>{};
    }
    void chunksOfAPayload() {
        QFETCH(int, size);
        QFETCH(QList<int>, parts);
        QByteArray payload(size, '\0');
        // The pattern repeats every 256 bytes and 65000 is not a multiple of that, so neighbouring
        // pieces differ and a swapped pair would show in the joined bytes.
        for (int i = 0; i < size; ++i) payload[i] = char(i * 7);
        const QList<QByteArray> chunks = splitIntoChunks(0x1234, payload);
        QList<int> read;
        QByteArray joined;
        ChunkJoiner joiner;
        int completed = 0;
        for (const QByteArray& bytes : chunks) {
            const ReadChunk chunk = readChunkFrame(bytes);
            QCOMPARE(chunk.opaque, quint64(0x1234));
            read << chunk.part;
            const std::optional<Chunk> again = readChunk(bytes);
            QVERIFY(again);
            // Counting completions shows that the joiner reports the payload once, at its last
            // piece, and not earlier.
            if (joiner.add(0x0860, *again, &joined) == ChunkJoiner::Outcome::Complete) ++completed;
        }
        QCOMPARE(read, parts);
        // A payload that is too large yields no pieces, so there is nothing to join or compare.
        if (!parts.isEmpty()) {
            QCOMPARE(completed, 1);
            QCOMPARE(joined, payload);
            QCOMPARE(joiner.pending(), 0);
        }
    }

    // Pieces belong together only if both command and opaque match. Opaque 1 is open under 0x0A14
    // and under 0x0C04 here, and closing the first gives "aA" without the "c", leaving two
    // payloads pending.
    void joinerKeepsPayloadsApartAndBounded() {
        ChunkJoiner joiner;
        QByteArray joined;
        QCOMPARE(joiner.add(0x0A14, {1, 0, "a"}, &joined), ChunkJoiner::Outcome::Incomplete);
        QCOMPARE(joiner.add(0x0A14, {2, 0, "b"}, &joined), ChunkJoiner::Outcome::Incomplete);
        QCOMPARE(joiner.add(0x0C04, {1, 0, "c"}, &joined), ChunkJoiner::Outcome::Incomplete);
        QCOMPARE(joiner.add(0x0A14, {1, 127, "A"}, &joined), ChunkJoiner::Outcome::Complete);
        QCOMPARE(joined, QByteArray("aA"));
        QCOMPARE(joiner.pending(), 2);

        const QByteArray full(multipart::kChunkBytes, 'f');
        for (int part = 0; part < 126; ++part)
            QCOMPARE(joiner.add(0x0B48, {9, qint8(part), full}, &joined),
                     ChunkJoiner::Outcome::Incomplete);
        // Parts 0 to 125 have filled all the room there is before a closing piece, so one more
        // open piece is refused although 5 is a number in range. The count is back at 2, which
        // shows that the refused payload's pieces are dropped and the other two are kept.
        QCOMPARE(joiner.add(0x0B48, {9, 5, full}, &joined), ChunkJoiner::Outcome::TooLarge);
        QCOMPARE(joiner.pending(), 2);
    }

    // No list and an empty list are different on the wire: the first is a single byte, the second
    // a list with a count of zero.
    void fileListBlobForms() {
        QCOMPARE(writeFileListBlob(std::nullopt), QByteArray::fromHex("1e"));
        QCOMPARE(writeFileListBlob(QList<MessageFile>()), QByteArray::fromHex("1c7b00007d"));
        MessageFile file;
        file.fileId = "A";
        file.url = "u";
        file.size = 5;
        // Strings carry a four-byte length, so the id "A" becomes 00000001 41, and the size 5
        // fills eight bytes. The metadata list is written even when it is empty, with a two-byte
        // count of 0000.
        QCOMPARE(writeFileListBlob(QList<MessageFile>{file}).toHex(),
                 QByteArray("1c7b0001"
                            "7b00000001"
                            "0000000141"
                            "0000000175"
                            "0000000000000005"
                            "7b00007d"
                            "7d"
                            "7d"));
        file.metaData.append({"k", "m", "v"});
        // fromHex skips the spaces, which only set the fields apart. The metadata count is now
        // 0001, followed by the three strings in the order key, middle, value as they were
        // appended.
        QVERIFY(writeFileListBlob(QList<MessageFile>{file})
                    .contains(QByteArray::fromHex("7b0001 7b 000000016b 000000016d 0000000176 7d 7d")));
    }

    // The number in the reader column is an index into the readers list of the test below, so the
    // rows and that list have to change together.
    void readersRefuseShortPayloads_data() {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("chunk") << 0 << chunkPayload(1, 127, "abc");
        QTest::newRow("read pointer") << 1 << payloadOf([](QDataStream& o) {
            o << quint64(1) << qint64(2) << qint64(3);
        });
        QTest::newRow("unread count") << 2 << payloadOf([](QDataStream& o) {
            o << quint64(1) << qint64(2);
        });
        QTest::newRow("service pointers") << 3 << payloadOf([](QDataStream& o) {
            o << quint64(1) << qint32(2) << qint64(3) << QByteArray("x") << qint64(4)
              << QByteArray("y");
        });
        QTest::newRow("delete") << 4 << payloadOf([](QDataStream& o) {
            o << quint64(1) << true << qint32(2) << QByteArray("s") << qint64(3) << QByteArray("t")
              << qint64(4);
        });
        QTest::newRow("non-secret message") << 5 << payloadOf([](QDataStream& o) {
            o << quint64(1) << qint64(2) << QByteArray("a") << true << QByteArray("b") << qint64(3)
              << QByteArray("c") << QByteArray("d") << QByteArray("e") << QByteArray("f")
              << QByteArray("g");
        });
        QTest::newRow("error report") << 6 << reportPayload("{\"message\":{\"type\":\"x\"}}");
    }
    void readersRefuseShortPayloads() {
        QFETCH(int, reader);
        QFETCH(QByteArray, payload);
        // The order is fixed by the reader column, and the offsets used further down for readers 3
        // and 4 depend on it too.
        const QList<std::function<bool(const QByteArray&)>> readers = {
            [](const QByteArray& p) { return bool(readChunk(p)); },
            [](const QByteArray& p) { return bool(readUpdateReadPointer(p)); },
            [](const QByteArray& p) { return bool(readUnreadCountRequest(p)); },
            [](const QByteArray& p) { return bool(readServiceMessagePointers(p)); },
            [](const QByteArray& p) { return bool(readDeleteMessages(p)); },
            [](const QByteArray& p) { return bool(readNonSecretMessage(p)); },
            [](const QByteArray& p) { return bool(readMessagingErrorReport(p)); },
        };
        const auto& read = readers.at(reader);
        QVERIFY(read(payload));
        // Each shorter prefix, from empty to one byte less than the whole, must be refused, so no
        // reader may fill in a missing tail with defaults.
        for (int size = 0; size < payload.size(); ++size)
            QVERIFY2(!read(payload.left(size)), qPrintable(QString::number(size)));
        // The seed is fixed for each reader, so a failing round comes back the same on the next
        // run.
        QRandomGenerator random(quint32(4040 + reader));
        for (int round = 0; round < 3000; ++round) {
            QByteArray mutated = payload;
            const int flips = 1 + int(random.bounded(5));
            for (int i = 0; i < flips; ++i)
                mutated[int(random.bounded(mutated.size()))] = char(random.bounded(256));
            // The result is ignored because a changed payload can still be a valid one. What
            // counts is that the reader returns at all.
            read(mutated);
        }
        // Counts that the bytes cannot hold are refused before anything is reserved.
        if (reader == 3 || reader == 4) {
            QByteArray huge = payload;
            // The count follows the eight-byte opaque, at offset 8. A delete request has a
            // one-byte bool in between, which moves it to 9.
            const int at = reader == 3 ? 8 : 9;
            huge.replace(at, 4, QByteArray::fromHex("7fffffff"));
            QVERIFY(!read(huge));
        }
    }

    void requestsNeedACertificateSession() {
        auto client = login(false);
        QVERIFY(client);
        client->sendFrame(cmd::kUpdateChatLastReadPtr, payloadOf([](QDataStream& o) {
                              o << quint64(5) << qint64(1) << qint64(2);
                          }));
        // The answer is the request's command with the high bit set, and it is still sent, so a
        // refused client is told why and not left waiting.
        QCOMPARE(answer(*client, 0x8856), result::kNotLoggedIn);
        client->sendFrame(cmd::kSendMessagingErrorInfo,
                          chunkPayload(6, -1, reportPayload("{\"message\":{}}")));
        QCOMPARE(answer(*client, 0x8A14), result::kNotLoggedIn);
        QVERIFY(!server_->control().readPointer("alice", 1));
        // This holds only as long as no report has been stored for alice. Qt Test runs the slots
        // in the order they are declared, so this test has to stay ahead of
        // chunkedReportIsJoinedAndKept.
        QVERIFY(server_->control().messagingErrorReports("alice").isEmpty());
    }

    void malformedRequestsAreAnsweredAsSuch() {
        auto client = login();
        QVERIFY(client);
        // The opaque is there, the rest is not.
        client->sendFrame(cmd::kGetChatUnreadMessageCount,
                          payloadOf([](QDataStream& o) { o << quint64(7) << qint16(1); }));
        QByteArray payload;
        QCOMPARE(answer(*client, 0x8857, &payload), result::kMalformedRequest);
        QCOMPARE(opaqueOf(payload), quint64(7));
        client->sendFrame(cmd::kSendMessagingErrorInfo,
                          chunkPayload(8, -1, reportPayload("not json")));
        QCOMPARE(answer(*client, 0x8A14), result::kMalformedRequest);
        // Without even an opaque the session goes.
        client->sendFrame(cmd::kDeleteMessages, QByteArray(3, '\0'));
        QVERIFY(client->waitForDisconnected());
    }

    void chunkedReportIsJoinedAndKept() {
        auto client = login();
        QVERIFY(client);
        // The JSON comes to 70029 bytes and its length prefix makes 70033, so the payload is cut
        // into 65000 and 5033. The newline at the end shows that the report is kept byte for byte
        // and not written anew from parsed JSON.
        const QByteArray json =
            "{\"message\":{\"errorText\":\"" + QByteArray(70000, 'e') + "\"}}\n";
        const QByteArray payload = reportPayload(json);
        // Another chunked request in between, on its own opaque.
        client->sendFrame(cmd::kSendMessagingErrorInfo, chunkPayload(9, 0, payload.left(65000)));
        // It uses opaque 9 as well, so only the command number keeps these bytes out of the
        // report.
        client->sendFrame(0x0C04, chunkPayload(9, 0, "vcard"));
        client->sendFrame(cmd::kSendMessagingErrorInfo, chunkPayload(9, 127, payload.mid(65000)));
        QByteArray answerPayload;
        QCOMPARE(answer(*client, 0x8A14, &answerPayload), result::kOk);
        QCOMPARE(opaqueOf(answerPayload), quint64(9));
        QCOMPARE(server_->control().messagingErrorReports("alice").last(), json);
        // The log has two views: the joined request appears once, while the raw frames it came in
        // are counted singly, two of them.
        const QList<ReceivedCommand> joined = server_->joinedRequests(cmd::kSendMessagingErrorInfo);
        QCOMPARE(joined.size(), 1);
        QCOMPARE(joined.first().payload, payload);
        QCOMPARE(server_->receivedCommands(cmd::kSendMessagingErrorInfo).size(), 2);
    }

    void pushesReachTheAccountsOnlineSessions() {
        auto online = login();
        auto password = login(false);
        QVERIFY(online && password);
        MessagePush message;
        message.chatId = 5;
        message.messageId = 6;
        // The return value counts the sessions reached. Alice has two open, but the one logged in
        // by password gets no pushes, and bob has none. The next push but one shows that the
        // account name's case does not matter.
        QCOMPARE(server_->pushMessage("alice", message), 1);
        QCOMPARE(server_->pushMessage("bob", message), 0);
        QCOMPARE(server_->pushReadPointer("Alice", 5, "r", 6), 1);
        RawFrame frame;
        QVERIFY(online->takeFrame(cmd::kMessageNotification, &frame));
        QCOMPARE(frame.payload, writeMessageNotification(message));
        QVERIFY(online->takeFrame(cmd::kChatReadPtrNotification, &frame));
        QCOMPARE(frame.payload, payloadOf([](QDataStream& o) {
                     o << qint64(5) << QByteArray("r") << qint64(6);
                 }));
        // Waiting for a frame that must not come costs the full timeout, hence the short one.
        QVERIFY(!password->takeFrame(cmd::kMessageNotification, &frame, 300));
    }

    void chunkedPushesInterleaveWithAGap() {
        auto client = login();
        QVERIFY(client);
        // Relies on the login just made being the last in the session list.
        const quint64 session = server_->sessions().last().id;
        // With a gap between pieces the second push starts before the first has ended. Each 130001
        // bytes make three pieces, so six frames arrive, taking turns between the two opaques.
        server_->setChunkGap(30);
        server_->pushChunked(session, cmd::kMessageNotificationV2, 1, QByteArray(130001, 'a'));
        server_->pushChunked(session, cmd::kMessageNotificationV2, 2, QByteArray(130001, 'b'));
        QList<QPair<quint64, int>> order;
        for (int i = 0; i < 6; ++i) {
            RawFrame frame;
            QVERIFY(client->takeFrame(cmd::kMessageNotificationV2, &frame));
            const ReadChunk chunk = readChunkFrame(frame.payload);
            order << qMakePair(chunk.opaque, int(chunk.part));
        }
        QCOMPARE(order,
                 (QList<QPair<quint64, int>>{{1, 0}, {2, 0}, {1, 1}, {2, 1}, {1, 127}, {2, 127}}));
    }

    void endlessChunksNeverEnd() {
        auto client = login();
        QVERIFY(client);
        server_->setEndlessChunks(true);
        server_->pushChunked(server_->sessions().last().id, cmd::kMessageNotificationV2, 3, "tiny");
        // The largest payload has 127 pieces, so 140 frames go past any that could properly end.
        for (int i = 0; i < 140; ++i) {
            RawFrame frame;
            QVERIFY(client->takeFrame(cmd::kMessageNotificationV2, &frame));
            const ReadChunk chunk = readChunkFrame(frame.payload);
            // The mask catches both closing marks at once: 127 is 0x7F, and -1 is 0xFF, which also
            // leaves 0x7F.
            QVERIFY((chunk.part & 0x7F) != 0x7F);
            QCOMPARE(chunk.bytes.size(), multipart::kChunkBytes);
        }
        server_->setEndlessChunks(false);
    }

    // A chat's unread count is what others wrote past the account's read pointer, which its
    // devices move; a count a test set holds over it.
    void unreadCountFollowsTheReadPointer() {
        auto client = login();
        QVERIFY(client);
        // Its own chat id, since the server and its counts outlive the test. Being constexpr, it
        // can be used in the lambdas below that capture nothing.
        constexpr qint64 kChat = 78;
        const QByteArray bob = loginHashOf("bob");
        int id = 0;
        for (const QByteArray& sender : {bob, loginHashOf("alice"), bob, bob}) {
            ChatLastMessage message;
            message.messageId = ++id;
            message.senderHash = sender;
            message.senderMessageId = 100 + id;
            server_->chats().addLastMessage(kChat, message);
        }
        // Asks the server afresh on each call. A refusal or a timeout gives -1, which matches none
        // of the expected counts.
        const auto unread = [&] {
            client->sendFrame(cmd::kGetChatUnreadMessageCount,
                              payloadOf([](QDataStream& o) { o << quint64(12) << kChat; }));
            QByteArray payload;
            if (answer(*client, 0x8857, &payload) != result::kOk) return qint64(-1);
            QDataStream in(payload);
            quint64 opaque = 0, code = 0;
            qint64 count = 0;
            in >> opaque >> code >> count;
            return count;
        };
        // Of the messages 1 to 4, number 2 is alice's own and does not count. With the pointer
        // moved to 3 only message 4 is left, and the count set afterwards wins over both.
        QCOMPARE(unread(), qint64(3));
        client->sendFrame(cmd::kUpdateChatLastReadPtr, payloadOf([](QDataStream& o) {
                              o << quint64(13) << kChat << qint64(3);
                          }));
        QCOMPARE(answer(*client, 0x8856), result::kOk);
        QCOMPARE(unread(), qint64(1));
        QCOMPARE(server_->control().setUnreadCount("alice", kChat, 9), ControlResult::Ok);
        QCOMPARE(unread(), qint64(9));
    }

    void stoppedReadingHoldsRequests() {
        auto client = login();
        QVERIFY(client);
        server_->setReadingStopped(true);
        const QByteArray request =
            payloadOf([](QDataStream& o) { o << quint64(11) << qint64(77); });
        client->sendFrame(cmd::kGetChatUnreadMessageCount, request);
        RawFrame frame;
        QVERIFY(!client->takeFrame(0x8857, &frame, 300));
        // The request is not even in the log, so it was held before being read and not merely left
        // unanswered.
        QVERIFY(server_->receivedCommands(cmd::kGetChatUnreadMessageCount).isEmpty());
        // Enough to fill the socket's queues: the client can no longer hand it all over.
        const QByteArray bulk(60000, 'z');
        // About 12 MB in all. The pieces are all part 0, so none of them closes a payload.
        for (int i = 0; i < 200; ++i) client->sendFrame(0x0C04, chunkPayload(12, 0, bulk));
        QTest::qWait(200);
        // Data can wait in the TLS socket either as plain or as already encrypted bytes, so both
        // queues are added up.
        QVERIFY(client->socket().bytesToWrite() + client->socket().encryptedBytesToWrite() > 0);

        // Set only after the request was sent. An answer of 4 therefore proves that the request
        // was handled after reading went on, and not before.
        QCOMPARE(server_->control().setUnreadCount("alice", 77, 4), ControlResult::Ok);
        server_->setReadingStopped(false);
        QByteArray payload;
        QCOMPARE(answer(*client, 0x8857, &payload, 10000), result::kOk);
        QDataStream in(payload);
        quint64 opaque = 0, code = 0;
        qint64 count = 0;
        in >> opaque >> code >> count;
        QCOMPARE(count, 4);
        // The answer belongs to the first frame sent, so the bulk behind it may still be arriving
        // and the count is polled until all 200 are in.
        QTRY_COMPARE(server_->receivedCommands(0x0C04).size(), 200);
    }
};

// Sets up a QCoreApplication, which gives the sockets their event handling without needing a
// display.
QTEST_GUILESS_MAIN(TestStandinMessaging)
#include "tst_standinmessaging.moc"
