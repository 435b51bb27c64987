// Read pointers, deletions, unread counts, modified chats and the auxiliary requests of the
// transfer component, over a real connection and the stand-in.

#include <QtTest>

#include "core/api/messages/types/messagepreviewinfo.h"
#include "logcapture.h"
#include "messagetransferfixture.h"
#include "standin/frontendchats.h"

using namespace transfertest;
using Api = MessageSendReceiverApiInterface;
using Tags = LocalCachedRequestsStorageInterface::CachedRequestTags;
using nuvaro::standin::ReceivedCommand;

namespace {

const QString kAda = QStringLiteral("ada");
const QString kBob = QStringLiteral("bob");
constexpr quint16 kReadPointer = 0x0856;
constexpr quint16 kUnreadCount = 0x0857;
constexpr quint16 kDelete = 0x0C09;
constexpr quint16 kPreview = 0x0B52;
constexpr quint16 kWhichUrl = 0x0B53;
constexpr quint16 kChatByUrl = 0x0B57;
constexpr quint64 kRefused = 0x4000002000000001ull;

// Warnings of the transfer layer seen while a counter is installed.
QtMessageHandler previousHandler = nullptr;
// Points at a list local to the test that counts, and is null the rest of the time. It has to be
// null again before that list goes out of scope.
QStringList* seenWarnings = nullptr;
// Records warnings of every category, so the caller narrows the list by text afterwards. Each
// message, of whatever type, still goes on to the handler installed before, so the test output
// stays complete.
void countWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg && seenWarnings) seenWarnings->append(text);
    previousHandler(type, context, text);
}

// Keeps the order of the log and any duplicates: the size of the result is the number of commands
// received, and comparing its elements shows whether two commands shared an opaque.
QList<quint64> opaques(const QList<ReceivedCommand>& commands) {
    QList<quint64> list;
    for (const ReceivedCommand& c : commands) list << c.opaque;
    return list;
}

}  // namespace

class TestMessageTransferSync : public QObject {
    Q_OBJECT

private slots:
    // The accounts come before the chat, whose members are given by login hash. The chat is
    // created in the command server first, because the id it returns is the one under which the
    // message service has to know the same chat.
    void initTestCase() {
        // QSignalSpy can store an argument only if its type is known to the meta-type system.
        // Without these calls the value() reads of the result enums in the tests would find
        // nothing.
        qRegisterMetaType<Api::IVResult>();
        qRegisterMetaType<Api::PreviewForUrlResult>();
        qRegisterMetaType<Api::MiniBubbleResult>();
        server_ = std::make_unique<TransferStandin>();
        QVERIFY(server_->isReady());
        adaKeys_ = server_->addAccount(kAda, 0xA1);
        bobKeys_ = server_->addAccount(kBob, 0xB1);
        auto& chats = server_->standin.server.chats();
        chatId_ = chats.createGroupChat(loginHashOf(kAda), "sync",
                                        {qMakePair(loginHashOf(kBob), QByteArray())});
        server_->service.addChat(chatId_, {loginHashOf(kAda), loginHashOf(kBob)});
        // The last argument is the command time-out in milliseconds. It is short so that a
        // withheld answer turns into "not delivered" well within the 10 seconds a test waits for
        // it; delays set in frame plans have to stay below it unless a time-out is wanted.
        ada_ = std::make_unique<TransferRig>(*server_, kAda, adaKeys_, 1500);
        QVERIFY(ada_->ready);
        QVERIFY(ada_->signIn());
    }
    // Runs after each test function and after each data row, also after a failed one. Refusals,
    // withheld frames and service delays therefore never reach the next row, and a test that
    // stopped while ada was signed out does not take the following ones down with it.
    void cleanup() {
        server_->standin.server.clearRequestResults();
        server_->standin.server.clearFramePlans();
        server_->service.clearKnobs();
        if (!ada_->client.isOnline()) {
            QVERIFY(ada_->signIn());
        }
    }
    void cleanupTestCase() {
        bob_.reset();
        ada_.reset();
        server_.reset();
    }

    // Two pointers for one chat: two rows, two commands under the connection's opaques, each
    // answer removing its own row; the other member hears of them.
    void twoReadPointersForOneChat() {
        // Bob has to be online before ada sends, since the relayed notifications are counted on
        // his side. The log is cleared after his sign-in, so that it holds what follows from ada's
        // two updates.
        bob_ = std::make_unique<TransferRig>(*server_, kBob, bobKeys_);
        QVERIFY(bob_->ready);
        QVERIFY(bob_->signIn());
        QSignalSpy relayed(bob_->api.get(), &Api::callbackChatReadPtrNotification);
        QSignalSpy results(ada_->api.get(), &Api::callbackUpdateChatLastReadPtrResult);
        server_->standin.server.clearLog();

        ada_->api->updateChatLastReadPtr(quint64(chatId_), 5);
        ada_->api->updateChatLastReadPtr(quint64(chatId_), 7);
        // Read before the answers are waited for: the second pointer must add a row of its own and
        // not replace the first one, although both are for the same chat.
        QCOMPARE(ada_->storedRows(Tags::ChatReadPointer), 2);
        QTRY_COMPARE(results.count(), 2);
        for (const auto& r : results) {
            QCOMPARE(r.at(0).toLongLong(), chatId_);
            QCOMPARE(r.at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        }
        QCOMPARE(ada_->storedRows(Tags::ChatReadPointer), 0);
        const QList<quint64> sent = opaques(server_->standin.received(kReadPointer));
        QCOMPARE(sent.size(), 2);
        // Distinct opaques are what lets each answer find its own row. With a shared one, the
        // first answer could remove the wrong row or both.
        QVERIFY(sent.at(0) != sent.at(1));
        QCOMPARE(server_->standin.control().readPointer(kAda, chatId_), std::optional<qint64>(7));
        QTRY_COMPARE(relayed.count(), 2);
        QCOMPARE(relayed.at(1).at(0).value<ReadPointerData>().lastReadMessageId, qint64(7));
        QCOMPARE(relayed.at(1).at(0).value<ReadPointerData>().readerLoginHash, loginHashOf(kAda));
        bob_.reset();
    }

    // A refusal is reported once and dropped; an answer that never came keeps the row, which
    // goes out again at the next connect.
    void refusedAndLostReadPointers() {
        // Three results are expected over the test: pointer 9 fails and its row goes, pointer 11
        // is not delivered and its row stays, and after the new sign-in 11 succeeds and its row
        // goes as well.
        QSignalSpy results(ada_->api.get(), &Api::callbackUpdateChatLastReadPtrResult);
        server_->standin.server.setRequestResult(kReadPointer, kRefused);
        ada_->api->updateChatLastReadPtr(quint64(chatId_), 9);
        QTRY_COMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesFailed);
        QCOMPARE(ada_->storedRows(Tags::ChatReadPointer), 0);

        server_->standin.server.clearRequestResults();
        nuvaro::standin::FramePlan withheld;
        // With a repeat of 0 the answer frame is not sent at all. The command itself still
        // arrives, so this is a lost answer, which the component notices only through its command
        // time-out.
        withheld.repeat = 0;
        server_->standin.server.setFramePlan(kReadPointer | 0x8000, withheld);
        ada_->api->updateChatLastReadPtr(quint64(chatId_), 11);
        QTRY_COMPARE_WITH_TIMEOUT(results.count(), 2, 10000);
        QCOMPARE(results.at(1).at(1).value<Api::ChatMessagesApiResult>(),
                 Api::ChatMessagesNotDelivered);
        QCOMPARE(ada_->storedRows(Tags::ChatReadPointer), 1);

        // The plan has to be gone before the new connection, or the answer to the repeated pointer
        // would be withheld too. Clearing the log here makes the later count cover just the
        // repeat: one command, for pointer 11.
        server_->standin.server.clearFramePlans();
        server_->standin.server.clearLog();
        QVERIFY(ada_->signOut());
        QVERIFY(ada_->signIn());
        QTRY_COMPARE(ada_->storedRows(Tags::ChatReadPointer), 0);
        QCOMPARE(results.count(), 3);
        QCOMPARE(results.at(2).at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        // The refused one never went out again.
        QCOMPARE(server_->standin.received(kReadPointer).size(), 1);
        QCOMPARE(server_->standin.control().readPointer(kAda, chatId_), std::optional<qint64>(11));
    }

    // Service-message read pointers: stored, sent, removed on success; a refused set is
    // dropped; chat read pointers are never sent in their place.
    void serviceMessageReadPointers() {
        // The log is cleared once for the first two steps, which is why the wait after the refusal
        // is for 2 commands: svc-1 and svc-2. Waiting for the command before looking at the rows
        // shows that svc-2 was really sent and not dropped unsent.
        server_->standin.server.clearLog();
        ada_->api->updateServiceMessageReadPointers({{chatId_, QByteArray("svc-1")}});
        QCOMPARE(ada_->storedRows(Tags::ServiceMessagesReadPointers), 1);
        QTRY_COMPARE(ada_->storedRows(Tags::ServiceMessagesReadPointers), 0);
        const auto pointers =
            server_->standin.control().serviceMessageReadPointers(kAda, adaKeys_.deviceHash);
        QCOMPARE(pointers.size(), 1);
        QCOMPARE(pointers.at(0).second, QByteArray("svc-1"));

        server_->standin.server.setRequestResult(0x086B, kRefused);
        ada_->api->updateServiceMessageReadPointers({{chatId_, QByteArray("svc-2")}});
        QTRY_COMPARE(server_->standin.received(0x086B).size(), 2);
        QTRY_COMPARE(ada_->storedRows(Tags::ServiceMessagesReadPointers), 0);

        // Sent while offline: kept, and only the set goes out at the next connect.
        QVERIFY(ada_->signOut());
        // The update below has to be made while the client already counts as offline; made
        // earlier, it could still go out on the old connection.
        QTRY_VERIFY(!ada_->client.isOnline());
        server_->standin.server.clearRequestResults();
        ada_->api->updateServiceMessageReadPointers({{chatId_, QByteArray("svc-3")}});
        // Cleared after the offline update and before the sign-in, so the counts below cover the
        // new connection alone: one set of service-message pointers and no chat read pointer.
        server_->standin.server.clearLog();
        QVERIFY(ada_->signIn());
        QTRY_COMPARE(ada_->storedRows(Tags::ServiceMessagesReadPointers), 0);
        QCOMPARE(server_->standin.received(0x086B).size(), 1);
        QCOMPARE(server_->standin.received(kReadPointer).size(), 0);
    }

    // Reports the connection brings after login without a request of the component.
    void reportsAfterLogin() {
        // The value is set first and the spies exist before the sign-in, because the reports come
        // by themselves with the login and would otherwise be missed. The last report is the one
        // compared, as more than one may have come by then.
        server_->standin.control().setChatsWithUnreadServiceMessages(kAda, {chatId_});
        QVERIFY(ada_->signOut());
        QSignalSpy unread(ada_->api.get(),
                          &Api::callbackChatsWithUnreadServiceMessageForDeviceResult);
        QSignalSpy cert(ada_->api.get(), &Api::callbackContentCertReceived);
        QVERIFY(ada_->signIn());
        QTRY_VERIFY(!unread.isEmpty());
        QCOMPARE(unread.last().at(0).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        QCOMPARE(unread.last().at(1).value<QList<qint64>>(), QList<qint64>{chatId_});
        QTRY_VERIFY(!cert.isEmpty());
        QCOMPARE(cert.last().at(0).toByteArray(),
                 server_->standin.control().contentCertificatePem());
    }

    // A time stamp only moves forward through the update; the newer form then tells of no chat.
    void modifiedChatsTimestamp() {
        // The update tries to go back by 60 seconds and must be ignored: the request sent at the
        // next login has to carry tomorrow's time, not tomorrow's less a minute. As no chat
        // changed after tomorrow, the answer lists none.
        const QDateTime future = QDateTime::currentDateTimeUtc().addDays(1);
        ada_->api->setModifiedChatsInfoTimestamp(future);
        ada_->api->updateModifiedChatsInfoTimestamp(future.addSecs(-60));
        QVERIFY(ada_->signOut());
        server_->standin.server.clearLog();
        QSignalSpy changes(ada_->api.get(), &Api::callbackModifiedChatsInfo);
        QVERIFY(ada_->signIn());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().at(1).value<QList<CoreApi::ApiV2::ChatChangesInfo>>().size(), 0);
        const auto asked = server_->standin.received(0x0868);
        QCOMPARE(asked.size(), 1);
        // The time follows the first 8 bytes of the payload. The stream version has to match the
        // one the request was written with, since the format of a QDateTime depends on it; the
        // comparison is in milliseconds since the epoch, so the time zone form plays no part.
        QDataStream in(asked.at(0).payload.mid(8));
        in.setVersion(QDataStream::Qt_5_4);
        QDateTime since;
        in >> since;
        QCOMPARE(since.toMSecsSinceEpoch(), future.toMSecsSinceEpoch());
        // Puts the component back to the very start. With tomorrow's time left in place, the tests
        // below that expect their chat to be listed after a login would get an empty answer.
        ada_->api->setModifiedChatsInfoTimestamp(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    }

    void twoDeletionsWhileOffline() {
        QVERIFY(ada_->signOut());
        QTRY_VERIFY(!ada_->client.isOnline());
        server_->standin.server.clearLog();
        const DeletedMessage first{loginHashOf(kAda), 101};
        const DeletedMessage second{loginHashOf(kBob), 202};
        ada_->api->requestDeleteMessages({first}, true);
        ada_->api->requestDeleteMessages({second}, false);
        QCOMPARE(ada_->storedRows(Tags::DeleteMessages), 2);
        // Refused locally for not being online: both stay.
        QTest::qWait(200);
        QCOMPARE(ada_->storedRows(Tags::DeleteMessages), 2);

        QVERIFY(ada_->signIn());
        QTRY_COMPARE(ada_->storedRows(Tags::DeleteMessages), 0);
        const QList<quint64> sent = opaques(server_->standin.received(kDelete));
        QCOMPARE(sent.size(), 2);
        QVERIFY(sent.at(0) != sent.at(1));
        const auto stored = server_->standin.control().deletedMessages(kAda);
        QCOMPARE(stored.size(), 2);
    }

    // A refused deletion loses its row at once, so the reconnect must not repeat it: one command
    // in the log and one warning from the result handler. The wait after the sign-in gives a wrong
    // repeat the time to show up.
    void refusedDeletionIsDroppedOnce() {
        server_->standin.server.setRequestResult(kDelete, kRefused);
        server_->standin.server.clearLog();
        QStringList warnings;
        seenWarnings = &warnings;
        previousHandler = qInstallMessageHandler(countWarnings);
        ada_->api->requestDeleteMessages({DeletedMessage{loginHashOf(kAda), 303}}, true);
        QTRY_COMPARE(ada_->storedRows(Tags::DeleteMessages), 0);
        QVERIFY(ada_->signOut());
        QVERIFY(ada_->signIn());
        QTest::qWait(300);
        QCOMPARE(server_->standin.received(kDelete).size(), 1);
        // The old handler comes back before the pointer is cleared and before the local list ends,
        // so no message can be written to a list that is gone.
        qInstallMessageHandler(previousHandler);
        seenWarnings = nullptr;
        QCOMPARE(warnings.filter(QStringLiteral("on_requestDeleteMessagesResult")).size(), 1);
    }

    // Two requests for one chat wait at once, each under its own opaque.
    void unreadCounts() {
        server_->standin.control().setUnreadCount(kAda, chatId_, 4);
        server_->standin.server.clearLog();
        QSignalSpy counts(ada_->api.get(), &Api::callbackChatUnreadMessageCount);
        ada_->api->getChatUnreadMessageCount(chatId_);
        ada_->api->getChatUnreadMessageCount(chatId_);
        QTRY_COMPARE(counts.count(), 2);
        for (const auto& c : counts) {
            QCOMPARE(c.at(0).toLongLong(), chatId_);
            QCOMPARE(c.at(1).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
            QCOMPARE(c.at(2).toLongLong(), qint64(4));
        }
        const QList<quint64> sent = opaques(server_->standin.received(kUnreadCount));
        QCOMPARE(sent.size(), 2);
        // The opaque must not be the chat id either: two requests for one chat would then be
        // indistinguishable, and one of the two answers would find nobody waiting.
        QVERIFY(sent.at(0) != sent.at(1) && sent.at(0) != quint64(chatId_));
    }

    // The caller's id comes back, also when two requests share it.
    void instantView() {
        nuvaro::standin::UrlInfo info;
        info.type = 2;
        server_->standin.server.chats().setUrlInfo("https://nuvaro.test/iv", info);
        QSignalSpy results(ada_->api.get(), &Api::callbackIVResult);
        ada_->api->requestIV(77, "https://nuvaro.test/iv", QByteArray());
        ada_->api->requestIV(77, "https://nuvaro.test/iv", QByteArray());
        QTRY_COMPARE(results.count(), 2);
        for (const auto& r : results) {
            QCOMPARE(r.at(0).toULongLong(), quint64(77));
            QCOMPARE(r.at(1).value<Api::IVResult>(), Api::IVSuccess);
            const auto url = r.at(2).value<CoreApi::IVUrlInfo>();
            QCOMPARE(url.url, QStringLiteral("https://nuvaro.test/iv"));
            QCOMPARE(url.urlType, 2);
            QVERIFY(url.originalUrl.isEmpty());
        }
        // A refusal still gives the caller its id, with the result for code 5 and a url record
        // left at its defaults, hence the type 0.
        server_->standin.server.setRequestResult(kWhichUrl, 0x4000002000000005ull);
        ada_->api->requestIV(78, "https://nuvaro.test/iv", QByteArray());
        QTRY_COMPARE(results.count(), 3);
        QCOMPARE(results.at(2).at(0).toULongLong(), quint64(78));
        QCOMPARE(results.at(2).at(1).value<Api::IVResult>(), Api::IVRefused5);
        QCOMPARE(results.at(2).at(2).value<CoreApi::IVUrlInfo>().urlType, 0);
    }

    // The expected numbers are values of the MiniBubbleResult enum and not the code's last digits:
    // 5 gives 3 and 0x37 gives 4. Refusal 3 has no result of its own and gives 7, as does a code
    // whose upper part is different.
    void miniBubble_data() {
        QTest::addColumn<quint64>("code");
        QTest::addColumn<int>("expected");
        QTest::newRow("found") << quint64(0) << 0;
        QTest::newRow("refusal 1") << quint64(0x4000002000000001ull) << 1;
        QTest::newRow("refusal 3 is another error") << quint64(0x4000002000000003ull) << 7;
        QTest::newRow("refusal 5") << quint64(0x4000002000000005ull) << 3;
        QTest::newRow("refusal 0x37") << quint64(0x4000002000000037ull) << 4;
        QTest::newRow("unknown") << quint64(0x4000000B00000001ull) << 7;
    }
    // The request returns a non-zero id and the single result has to carry the same one. On
    // success the link comes back with the chat's title, "sync" from initTestCase; on a refusal
    // both strings are empty. A refusal set for one row is cleared by cleanup() before the next.
    void miniBubble() {
        QFETCH(quint64, code);
        QFETCH(int, expected);
        const auto link = server_->standin.server.chats().chatLink(chatId_);
        QVERIFY(link);
        if (code != 0) server_->standin.server.setRequestResult(kChatByUrl, code);
        QSignalSpy results(ada_->api.get(), &Api::callbackMiniBubbleInfoResult);
        const quint64 id = ada_->api->requestMiniBubbleInfo(link->first);
        QVERIFY(id != 0);
        QTRY_COMPARE(results.count(), 1);
        QCOMPARE(results.at(0).at(0).toULongLong(), id);
        QCOMPARE(int(results.at(0).at(1).value<Api::MiniBubbleResult>()), expected);
        QCOMPARE(results.at(0).at(2).toString(),
                 code == 0 ? QString::fromUtf8(link->first) : QString());
        QCOMPARE(results.at(0).at(3).toString(), code == 0 ? QStringLiteral("sync") : QString());
    }

    // Whichever of the preview and the send result comes second sends the preview as an edit.
    void previewAfterAndBeforeSendResult_data() {
        QTest::addColumn<bool>("previewLate");
        QTest::newRow("preview after the send result") << true;
        QTest::newRow("preview before the send result") << false;
    }
    void previewAfterAndBeforeSendResult() {
        QFETCH(bool, previewLate);
        // Static, so that it keeps counting over the data rows: 501 for the first, 502 for the
        // second. The rig is shared, and a fresh id and url per row keep one row's message and
        // preview from being taken for the other's.
        static qint64 senderMessageId = 500;
        ++senderMessageId;
        const QByteArray url = "https://nuvaro.test/page" + QByteArray::number(senderMessageId);
        nuvaro::standin::UrlInfo info;
        info.preview = QByteArray("preview of ") + url;
        server_->standin.server.chats().setUrlInfo(url, info);
        if (previewLate) {
            nuvaro::standin::FramePlan late;
            // Well inside the rig's command time-out of 1500 ms: an answer as late as that raced
            // the watchdog and came as not delivered.
            late.delayMs = 800;
            server_->standin.server.setFramePlan(kPreview | 0x8000, late);
        } else {
            // Here the message's own upload is stalled while the preview is answered at once,
            // which puts the preview first.
            nuvaro::standin::MessageService::Knobs slow;
            slow.stallMs = 1500;
            server_->service.setKnobs("/chat_message_v2", slow);
        }
        server_->service.clearRequestLog();
        QSignalSpy previews(ada_->api.get(), &Api::callbackPreviewForUrlResult);
        QSignalSpy sent(ada_->api.get(), &Api::callbackUploadingComplete);

        CoreApi::ApiV2::MessageUploadAttributes attributes;
        attributes.mimeType = "com.nuvaro.textmessage";
        attributes.data = "see " + url;
        attributes.chatIdOnServer = chatId_;
        attributes.groupChat = true;
        attributes.senderMessageId = senderMessageId;
        attributes.chatId = 3;
        attributes.previewUrl = url;
        attributes.encrypted = false;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = loginHashOf(kAda);
        ada_->api->requestSendMessage(attributes, destination, false);

        QTRY_COMPARE_WITH_TIMEOUT(previews.count(), 1, 10000);
        QCOMPARE(previews.at(0).at(0).toLongLong(), senderMessageId);
        QCOMPARE(previews.at(0).at(1).value<Api::PreviewForUrlResult>(), Api::PreviewSuccess);
        QCOMPARE(previews.at(0).at(2).toByteArray(), info.preview);
        // Checked in this case alone: with a late preview the message's result has normally come
        // already.
        if (!previewLate) {
            // The edit waits for the message's own result.
            QCOMPARE(sent.count(), 0);
        }
        // Two completions with the same sender message id: the message and then its edit with the
        // preview. The two posts counted below confirm that both went to the service.
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), 2, 10000);
        QCOMPARE(sent.at(0).at(0).toLongLong(), senderMessageId);
        QCOMPARE(sent.at(1).at(0).toLongLong(), senderMessageId);
        int posts = 0;
        for (const auto& request : server_->service.requestLog()) {
            if (request.rawPath.startsWith("/chat_message_v2")) ++posts;
        }
        QCOMPARE(posts, 2);
        // Asked for once only.
        QCOMPARE(previews.count(), 1);
    }

    // The text changed before its preview came: that preview is of the old text, and sent as an
    // edit it would put the old text back at the receivers. The message may wait behind another
    // one, its preview not asked for yet.
    void previewOfATextChangedMeanwhile_data() {
        QTest::addColumn<bool>("behindAnother");
        QTest::newRow("preview asked for") << false;
        QTest::newRow("behind another message") << true;
    }
    void previewOfATextChangedMeanwhile() {
        QFETCH(bool, behindAnother);
        static qint64 senderMessageId = 950;
        // Goes up by 2 because the second case also uses the id before it: the first row sends
        // 952, the second sends 953 and then 954.
        senderMessageId += 2;
        const QByteArray url = "https://nuvaro.test/changed" + QByteArray::number(senderMessageId);
        nuvaro::standin::UrlInfo info;
        info.preview = QByteArray("preview of ") + url;
        server_->standin.server.chats().setUrlInfo(url, info);
        server_->service.clearRequestLog();
        QSignalSpy previews(ada_->api.get(), &Api::callbackPreviewForUrlResult);
        QSignalSpy sent(ada_->api.get(), &Api::callbackUploadingComplete);
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        attributes.mimeType = "com.nuvaro.textmessage";
        attributes.chatIdOnServer = chatId_;
        attributes.groupChat = true;
        attributes.chatId = 3;
        attributes.encrypted = false;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = loginHashOf(kAda);
        if (behindAnother) {
            attributes.data = "first";
            attributes.senderMessageId = senderMessageId - 1;
            ada_->api->requestSendMessage(attributes, destination, false);
        }
        attributes.data = url;
        // The message and its changed text share this id, which makes the second request an edit
        // of the first. The edit has no preview url, so the preview belonging to the old text no
        // longer has a use.
        attributes.senderMessageId = senderMessageId;
        attributes.previewUrl = url;
        ada_->api->requestSendMessage(attributes, destination, false);
        // Before any answer could come in.
        attributes.data = "no link now";
        attributes.previewUrl.clear();
        ada_->api->requestSendMessage(attributes, destination, false);

        // Two posts for the old and the new text, and one more for the message in front. An edit
        // made from the outdated preview would raise the count by one, and the extra second of
        // waiting gives it time to appear.
        const int expected = behindAnother ? 3 : 2;
        QTRY_COMPARE_WITH_TIMEOUT(sent.count(), expected, 10000);
        QTest::qWait(1000);
        QCOMPARE(sent.count(), expected);
        int posts = 0;
        for (const auto& request : server_->service.requestLog()) {
            if (request.rawPath.startsWith("/chat_message_v2")) ++posts;
        }
        QCOMPARE(posts, expected);
        QCOMPARE(previews.count(), 0);
    }

    // A refused preview is reported with its reason and no data, and the message itself still goes
    // out normally. One completion is the message; a second would be an edit with nothing to add,
    // for which the 300 ms wait leaves room.
    void previewFailureSendsNoEdit() {
        server_->standin.server.setRequestResult(kPreview, 0x4000002000000005ull);
        server_->service.clearRequestLog();
        QSignalSpy previews(ada_->api.get(), &Api::callbackPreviewForUrlResult);
        QSignalSpy sent(ada_->api.get(), &Api::callbackUploadingComplete);
        CoreApi::ApiV2::MessageUploadAttributes attributes;
        attributes.mimeType = "com.nuvaro.textmessage";
        attributes.data = "plain";
        attributes.chatIdOnServer = chatId_;
        attributes.groupChat = true;
        attributes.senderMessageId = 900;
        attributes.previewUrl = "https://nuvaro.test/none";
        attributes.encrypted = false;
        CoreApi::ApiV2::MessageDestinationInfo destination;
        destination.senderHash = loginHashOf(kAda);
        ada_->api->requestSendMessage(attributes, destination, false);
        QTRY_COMPARE(previews.count(), 1);
        QCOMPARE(previews.at(0).at(1).value<Api::PreviewForUrlResult>(), Api::PreviewRefused5);
        QVERIFY(previews.at(0).at(2).toByteArray().isEmpty());
        QTRY_COMPARE(sent.count(), 1);
        QTest::qWait(300);
        QCOMPARE(sent.count(), 1);
    }

    // The older form asked for by the model: the group chat comes with its counters; a
    // negative one is reported and read as 0.
    void modifiedChatsOlderForm_data() {
        QTest::addColumn<qint64>("unread");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<int>("reports");
        QTest::newRow("counter") << qint64(6) << qint64(6) << 0;
        QTest::newRow("negative counter") << qint64(-3) << qint64(0) << 1;
    }
    // Asking from the epoch makes the chat part of the answer whatever earlier tests did to the
    // time stamp. The reports collected by the rig are cleared first, as they pile up over the
    // tests.
    void modifiedChatsOlderForm() {
        QFETCH(qint64, unread);
        QFETCH(qint64, expected);
        QFETCH(int, reports);
        server_->standin.control().setUnreadCount(kAda, chatId_, unread);
        ada_->reports->downloads.clear();
        QSignalSpy changes(ada_->api.get(), &Api::callbackModifiedChatsInfo);
        ada_->api->getModifiedChatsInfoV2(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QTRY_COMPARE(changes.count(), 1);
        QCOMPARE(changes.at(0).at(0).value<Api::ChatMessagesApiResult>(), Api::ChatMessagesSuccess);
        const auto chats = changes.at(0).at(1).value<QList<CoreApi::ApiV2::ChatChangesInfo>>();
        CoreApi::ApiV2::ChatChangesInfo chat;
        // A chat that is not in the list leaves the record as constructed; the id check after the
        // loop is what catches that.
        for (const auto& c : chats) {
            if (c.chatId == chatId_) chat = c;
        }
        QCOMPARE(chat.chatId, chatId_);
        QCOMPARE(chat.unreadMessagesCount, expected);
        QCOMPARE(ada_->reports->downloads.size(), reports);
        if (reports) {
            QVERIFY(ada_->reports->downloads.at(0).text.startsWith(
                QStringLiteral("Negative unread messages counter, chat id: %1").arg(chatId_)));
            QCOMPARE(ada_->reports->downloads.at(0).chatId, chatId_);
        }
    }

    // The newer form comes after every login: a plain last message is reported unless its type
    // is a service one, an encrypted one is saved for download, a negative counter reads 0.
    void modifiedChatsAfterLogin_data() {
        // The second row has a plain text type but the word "service" in its body, so it shows
        // that the decision is made by type and not by searching the message.
        QTest::addColumn<QByteArray>("mimeType");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("reported");
        QTest::newRow("text") << QByteArray("com.nuvaro.textmessage") << false << true;
        QTest::newRow("text naming a service")
            << QByteArray("com.nuvaro.textmessage") << false << true;
        QTest::newRow("service type")
            << QByteArray("com.nuvaro.service.chatrenamed") << false << false;
        QTest::newRow("encrypted") << QByteArray() << true << false;
        // /dev/full in place of the header's block file: the header waits until it can be
        // written.
        QTest::newRow("encrypted on a full disk") << QByteArray() << true << false;
    }
    void modifiedChatsAfterLogin() {
        QFETCH(QByteArray, mimeType);
        QFETCH(bool, encrypted);
        QFETCH(bool, reported);
        // Counts on over the rows, 41 to 45. As the sending time is now plus that many seconds,
        // each row's message is newer than the one before it and the chat counts as changed again.
        static qint64 messageId = 40;
        ++messageId;
        QByteArray body;
        if (encrypted) {
            body = QByteArray(32, 'h') + QByteArray("encrypted header block");
        } else {
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_4);
            const QByteArray text = QTest::currentDataTag() == QByteArray("text naming a service")
                                        ? QByteArray("about the service")
                                        : QByteArray("hello");
            // A plain body is the flags 0x0002 | 0x0010 = 0x0012, then the type, then the text.
            // The order and the stream version have to be what the component reads, or the type
            // would not be recognised.
            out << quint16(0x0002 | 0x0010) << mimeType << text;
        }
        nuvaro::standin::ChatLastMessage last;
        last.messageId = messageId;
        last.data = body;
        last.sent = QDateTime::currentDateTimeUtc().addSecs(messageId);
        last.encrypted = encrypted;
        last.senderHash = loginHashOf(kBob);
        last.senderMessageId = 1000 + messageId;
        server_->standin.server.chats().setLastMessage(chatId_, last);
        server_->standin.control().setUnreadCount(kAda, chatId_, -3);
        const bool full = QTest::currentDataTag() == QByteArray("encrypted on a full disk");
        // The download of the case before gives up after its attempts, each of which stores its
        // row anew: gone first, so that it is not counted here.
        if (full) QTRY_COMPARE_WITH_TIMEOUT(ada_->rowsAfter(Tags::DownloadQueue, 0), 0, 20000);
        // Earlier cases' downloads can still end meanwhile: only rows stored after this count.
        const qint64 lastDownload = ada_->lastRowId(Tags::DownloadQueue);
        // The directory in which the component keeps a message's blocks: sending time in
        // milliseconds times 1000, chat id and server message id. A message sent at 1700000000123
        // in chat 7 with id 45 gives 1700000000123000_7_45; the header is block 1 in it.
        const QString dir = ada_->platform->getApplicationDirectory() +
                            QStringLiteral("/downloads/%1_%2_%3")
                                .arg(quint64(last.sent.toMSecsSinceEpoch()) * 1000)
                                .arg(chatId_)
                                .arg(messageId);
        if (full) {
            // Must be in place before the sign-in, since the header arrives with the login.
            // Opening /dev/full succeeds and writing to it fails for lack of space, so it is the
            // write that fails and not the creation of the file.
            QVERIFY(QDir().mkpath(dir));
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), dir + QStringLiteral("/1")));
        }
        testlog::LogCapture log("c.mesgs.ap", testlog::LogCapture::Match::Exact);

        QVERIFY(ada_->signOut());
        QSignalSpy changes(ada_->api.get(), &Api::callbackModifiedChatsInfo);
        QSignalSpy lastMessages(ada_->api.get(), &Api::callbackLastMessageReceivedNotify);
        // Owns the connection made by countRowsAtReport, which ends with this object, so that no
        // later report writes to the local counter. The starting value of -1 tells "no report
        // came" from "no row was stored".
        QObject reading;
        int rowsAtReport = -1;
        countRowsAtReport(&reading, lastDownload, &rowsAtReport);
        QVERIFY(ada_->signIn());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        const auto chats = changes.last().at(1).value<QList<CoreApi::ApiV2::ChatChangesInfo>>();
        CoreApi::ApiV2::ChatChangesInfo chat;
        for (const auto& c : chats) {
            if (c.chatId == chatId_) chat = c;
        }
        QCOMPARE(chat.chatId, chatId_);
        QCOMPARE(chat.unreadMessagesCount, qint64(0));
        QCOMPARE(chat.changed.toMSecsSinceEpoch(), last.sent.toMSecsSinceEpoch());
        QCOMPARE(lastMessages.count(), reported ? 1 : 0);
        if (reported) {
            QCOMPARE(lastMessages.at(0).at(0).toLongLong(), messageId);
            const auto message =
                lastMessages.at(0).at(1).value<CoreApi::ApiV2::DownloadedMessage>();
            QCOMPARE(message.mimeType, mimeType);
            QCOMPARE(message.chatIdOnServer, chatId_);
        }
        // The chat's last sender is filled in for a message that is reported or saved for
        // download. For a service message the id stays 0 and the hash empty.
        const bool named = reported || encrypted;
        QCOMPARE(chat.lastMessageSenderMessageId, named ? last.senderMessageId : qint64(0));
        QCOMPARE(chat.lastMessageSenderId, named ? last.senderHash : QByteArray());
        // The row has to be stored by the time the report goes out, so that a listener that hears
        // of the chat can rely on the download being queued.
        QCOMPARE(rowsAtReport, encrypted ? 1 : 0);
        if (full) {
            // Refused when it came and when its download came up.
            QTRY_VERIFY_WITH_TIMEOUT(log.count(QStringLiteral("unable to write block file")) >= 1,
                                     10000);
            QCOMPARE(log.count(QStringLiteral("cannot write block 1")), 1);
            // Removes the link and not the device. The next attempt can then create an ordinary
            // file in its place, and the header, kept in the meantime, must reach the disk without
            // another login.
            QVERIFY(QFile::remove(dir + QStringLiteral("/1")));
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(dir + QStringLiteral("/1")).size() > 0, 10000);
        }
        if (encrypted) {
            QFile block(dir + QStringLiteral("/1"));
            QVERIFY(block.open(QIODevice::ReadOnly));
            QCOMPARE(block.readAll(), body);
        }
    }

    // Nothing changed since the very start: one record of chat 0 tells the model the exchange
    // ran.
    void modifiedChatsAtStartWithoutChats() {
        // An account of its own that belongs to no chat, with its own rig, so that ada's time
        // stamp and stored rows have no part in the result. The record's time is 1000 ms after the
        // epoch, which tells it from an unset time of 0.
        const QString login = QStringLiteral("cy");
        const DeviceKeys keys = server_->addAccount(login, 0xC1);
        TransferRig cy(*server_, login, keys);
        QVERIFY(cy.ready);
        QSignalSpy changes(cy.api.get(), &Api::callbackModifiedChatsInfo);
        QVERIFY(cy.signIn());
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        const auto chats = changes.at(0).at(1).value<QList<CoreApi::ApiV2::ChatChangesInfo>>();
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.at(0).chatId, qint64(0));
        QCOMPARE(chats.at(0).changed, QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC));
    }

    // The older form's last messages: plain ones reported unless of a service type, encrypted
    // ones saved for download, empty ones reported as errors; the newest by server id names
    // the chat's last sender.
    void modifiedChatsOlderFormLastMessages() {
        const auto plain = [](const QByteArray& mime, const QByteArray& text) {
            QByteArray body;
            QDataStream out(&body, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_4);
            out << quint16(0x0002 | 0x0010) << mime << text;
            return body;
        };
        // Each message is sent two days from now plus its id in milliseconds, so the order by time
        // agrees with the order by server id.
        const QDateTime sent = QDateTime::currentDateTimeUtc().addDays(2);
        const auto message = [&](qint64 id, qint64 senderMessageId, const QByteArray& data,
                                 bool encrypted) {
            nuvaro::standin::ChatLastMessage m;
            m.messageId = id;
            m.senderMessageId = senderMessageId;
            m.senderHash = loginHashOf(kBob);
            m.sent = sent.addMSecs(id);
            m.data = data;
            m.encrypted = encrypted;
            return m;
        };
        auto& chats = server_->standin.server.chats();
        // What becomes of each: 60 is encrypted and gets a download row, 61 and 62 are plain and
        // reported, 63 is of a service type and passed over, 64 is empty and gives an error
        // report, 65 names ada as sender where the server says bob and is not reported.
        chats.setLastMessage(chatId_, message(60, 700, QByteArray(32, 'e') + "block", true));
        chats.addLastMessage(chatId_,
                             message(61, 900, plain("com.nuvaro.textmessage", "a"), false));
        chats.addLastMessage(chatId_, message(62, 3, plain("com.nuvaro.textmessage", "b"), false));
        chats.addLastMessage(chatId_,
                             message(63, 4, plain("com.nuvaro.service.chatrenamed", "c"), false));
        chats.addLastMessage(chatId_, message(64, 5, QByteArray(), false));
        // Claims another sender than the server names.
        QByteArray forged;
        {
            QDataStream out(&forged, QIODevice::WriteOnly);
            out.setVersion(QDataStream::Qt_5_4);
            out << quint16(0x0002 | 0x0004 | 0x0010) << QByteArray("com.nuvaro.textmessage")
                << loginHashOf(kAda) << QByteArray("forged");
        }
        chats.addLastMessage(chatId_, message(65, 6, forged, false));
        // An earlier test left the counter at -3. A negative one adds a report of its own, and the
        // count of exactly one report below would no longer hold.
        server_->standin.control().setUnreadCount(kAda, chatId_, 1);
        ada_->reports->downloads.clear();
        const qint64 lastDownload = ada_->lastRowId(Tags::DownloadQueue);

        QSignalSpy changes(ada_->api.get(), &Api::callbackModifiedChatsInfo);
        QSignalSpy lastMessages(ada_->api.get(), &Api::callbackLastMessageReceivedNotify);
        QObject reading;
        int rowsAtReport = -1;
        countRowsAtReport(&reading, lastDownload, &rowsAtReport);
        ada_->api->getModifiedChatsInfoV2(QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
        QTRY_COMPARE(changes.count(), 1);
        CoreApi::ApiV2::ChatChangesInfo chat;
        for (const auto& c : changes.at(0).at(1).value<QList<CoreApi::ApiV2::ChatChangesInfo>>()) {
            if (c.chatId == chatId_) chat = c;
        }
        QCOMPARE(chat.chatId, chatId_);
        QCOMPARE(lastMessages.count(), 2);
        QCOMPARE(lastMessages.at(0).at(0).toLongLong(), qint64(61));
        QCOMPARE(lastMessages.at(1).at(0).toLongLong(), qint64(62));
        QCOMPARE(lastMessages.at(1).at(1).value<CoreApi::ApiV2::DownloadedMessage>().data,
                 QByteArray("b"));
        // Message 62 names the last sender with sender message id 3, although 60 and 61 have 700
        // and 900: the server id decides. The later 63 to 65 do not count, because none of them
        // was accepted as a message to show or download.
        QCOMPARE(chat.lastMessageSenderMessageId, qint64(3));
        QCOMPARE(chat.lastMessageSenderId, loginHashOf(kBob));
        QCOMPARE(rowsAtReport, 1);
        QCOMPARE(ada_->reports->downloads.size(), 1);
        QVERIFY(ada_->reports->downloads.at(0).text.startsWith(
            QStringLiteral("onGetChatMessagesResult messageData->message.isEmpty, secret chat "
                           "message: 0 sent timestamp: ")));
        QVERIFY(
            ada_->reports->downloads.at(0).text.endsWith(QStringLiteral(" server message id: 64")));
        QCOMPARE(ada_->reports->downloads.at(0).senderMessageId, qulonglong(5));
    }

private:
    // Counts the download rows stored after `after` as each modified-chats report goes out. The
    // fixtures' encrypted messages name headers the server does not have, so their rows go again
    // once the header fetches fail, which may be before a check after the report.
    void countRowsAtReport(QObject* context, qint64 after, int* rows) {
        // The direct connection runs the count inside the emit, before the report returns to the
        // component; a queued one could run after the rows have gone. Each further report
        // overwrites the number, so the latest one is what the test reads.
        connect(ada_->api.get(), &Api::callbackModifiedChatsInfo, context,
                [this, after, rows] { *rows = ada_->rowsAfter(Tags::DownloadQueue, after); },
                Qt::DirectConnection);
    }

    // Declared before the rigs and so destroyed after them, which keeps the order of
    // cleanupTestCase even if that did not run.
    std::unique_ptr<TransferStandin> server_;
    DeviceKeys adaKeys_;
    DeviceKeys bobKeys_;
    // The id given by the command server in initTestCase, 0 until then. The tests compare it as a
    // signed number and cast it where the interface takes an unsigned one.
    qint64 chatId_ = 0;
    std::unique_ptr<TransferRig> ada_;
    std::unique_ptr<TransferRig> bob_;
};

// Runs the tests under a QCoreApplication: no display is needed, but the waiting macros still have
// an event loop for signals and timers.
QTEST_GUILESS_MAIN(TestMessageTransferSync)
#include "tst_messagetransfersync.moc"
