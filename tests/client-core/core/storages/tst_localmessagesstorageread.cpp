/*
 * Fills a fresh storage with messages and status rows and checks what its reading methods return:
 * single messages, pages by date or offset, unread and sending messages, lookups by id, read
 * pointers and text search. Each test creates its own Fixture, so nothing carries over between
 * tests except the time zone set once at the start. Messages mostly enter through the storage's
 * own methods, while status rows are in places written by SQL to get combinations of words and
 * times directly. Such rows reach a message through sender message id and sender hash, so both
 * must agree with those of the message added before.
 */
#include <QtTest>
#include <ctime>

#include "../cryptocontainer/filesystemtesthelpers.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/api/messages/types/textentityutils.h"
#include "core/storages/localcallsstorage.h"
#include "messagesstoragetestsupport.h"

using namespace encryptedstoragetest;
using namespace messagestest;

namespace {

using Data = LocalMessagesStorageInterface::_MessageData;

Data ofType(quint64 senderMessageId, const QString& text, qint64 dateTime,
            CoreApi::MessageType type) {
    Data data = message(senderMessageId, text, dateTime);
    data.type = type;
    return data;
}

// The four values go in by position: sender hash, sender message id, status word, time. The fixed
// hash aa01 is the one the tests also pass to updateDeliveryStatus() for messages made by
// message(). OR REPLACE lets a row list repeat a word: where a message may have one row per word,
// "2@10" followed by "2@30" leaves the later row.
QString statusRow(qint64 senderMessageId, int word, qint64 time) {
    return QStringLiteral("INSERT OR REPLACE INTO MessageStatuses VALUES(x'aa01', %1, %2, %3)")
        .arg(senderMessageId)
        .arg(word)
        .arg(time);
}

// For results whose order is not part of the expectation. Ids arrive here as strings and are
// ordered as text, so "10" sorts before "9"; that does no harm as long as both sides of a
// comparison pass through here.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

}  // namespace

class TestLocalMessagesStorageRead : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void timesReadBackInLocalTime_data();
    void timesReadBackInLocalTime();
    void statusesFromTheirRows_data();
    void statusesFromTheirRows();
    void availableContentWithoutContainerStaysAvailable();
    void datePages_data();
    void datePages();
    void offsetPages_data();
    void offsetPages();
    void messagesOfOneTimeKeepTheirOrder();
    void serverIdLookupsDetectEntities();
    void sendingAndCallServiceMessages();
    void unreadMessages();
    void idLookups();
    void readPointerByServerId();
    void readPointerByDate();
    void search_data();
    void search();
    void searchWindow();

private:
    // Chat 1: m1..m10 at 1000..10000, hidden messages in between, one message of chat 2.
    void fillHistory(Fixture& f);
};

void TestLocalMessagesStorageRead::initTestCase() {
    // A zone off UTC by a fraction of an hour, so that a time read back in UTC would show.
    qputenv("TZ", "XST-05:30");
    // Makes the C library take up the changed TZ. In the POSIX notation the sign is reversed, so
    // "-05:30" means five and a half hours ahead of UTC. QtTest runs initTestCase() before the
    // other tests, so the zone is in force before a time is converted.
    tzset();
}

void TestLocalMessagesStorageRead::timesReadBackInLocalTime_data() {
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<QString>("local");  // the time as read, in the zone of +05:30
    // 10:00 UTC plus 5:30 is 15:30 on the same day.
    QTest::newRow("time of day") << QDateTime(QDate(2024, 1, 1), QTime(10, 0), Qt::UTC)
                                 << QStringLiteral("2024-01-01 15:30");
    // The date part is the local one: this falls on the next day in that zone.
    QTest::newRow("date part") << QDateTime(QDate(2023, 12, 31), QTime(20, 0), Qt::UTC)
                               << QStringLiteral("2024-01-01 01:30");
}

// Message, edit and call times and the chat's creation date all read back in local time.
void TestLocalMessagesStorageRead::timesReadBackInLocalTime() {
    QFETCH(QDateTime, written);
    QFETCH(QString, local);
    const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    Fixture f;
    QVERIFY(f.ready);

    // Three different instants go in: the message at the given time, its destruction 60 seconds
    // later and its edit 120 seconds later. A reader that mixed up the fields would show a wrong
    // time of day.
    Data data = message(7, QStringLiteral("timed"), written.toMSecsSinceEpoch());
    data.destructionDateTime = written.addSecs(60);
    const qint64 id = add(f.messages, data);
    QVERIFY(id != 0);
    // Word 131072 makes the message read as edited, and the time of its row becomes the edit time.
    // The 7 has to match the sender message id of the message above.
    QVERIFY(runAll(f.db(), {statusRow(7, 131072, written.addSecs(120).toMSecsSinceEpoch())}));

    auto single = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, single));
    QList<std::shared_ptr<_Message>> page;
    QVERIFY(f.messages.getChatMessages(1, 0, 10, page));
    QCOMPARE(page.size(), 1);
    // Reading by id and reading a page must convert times alike, so both results go through the
    // same checks.
    for (const auto& m : {single, page.first()}) {
        QCOMPARE(m->dateTime.timeSpec(), Qt::LocalTime);
        // QDateTime compares instants, so this would hold for a time left in UTC too. The time
        // spec above and the formatted text below are what tell local time from UTC.
        QCOMPARE(m->dateTime, written);
        QCOMPARE(m->dateTime.toString(format), local);
        QCOMPARE(m->destructionDateTime.timeSpec(), Qt::LocalTime);
        QCOMPARE(m->destructionDateTime.toString(format),
                 written.addSecs(60).toLocalTime().toString(format));
        QVERIFY(m->edited);
        QCOMPARE(m->editedDateTime.timeSpec(), Qt::LocalTime);
        QCOMPARE(m->editedDateTime.toString(format),
                 written.addSecs(120).toLocalTime().toString(format));
    }

    LocalCallsStorage calls(nullptr, f.db());
    QVERIFY(calls.initialize());
    CacheCallInfo call;
    call.chatId = 1;
    call.callId = QStringLiteral("timed");
    // The call is given the same UTC instant as the message, so the two must format to the same
    // local text when read back.
    call.dateTime = written;
    QVERIFY(calls.insertCall(call));
    const auto readCall = calls.getCallInfoByLocalID(call.id);
    QVERIFY(readCall.has_value());
    QCOMPARE(readCall->dateTime.toString(format), single->dateTime.toString(format));

    QList<_Chat> chats;
    QVERIFY(f.chats.getChatsList(chats, false));
    // Without this flag a list lacking chat 1 would pass, since the checks inside the loop would
    // never run.
    bool found = false;
    for (const _Chat& chat : qAsConst(chats)) {
        if (chat.id == 1) {
            found = true;
            // This test sets no creation date itself; the value expected is the time of the
            // message it added.
            QCOMPARE(chat.creationDate.timeSpec(), Qt::LocalTime);
            QCOMPARE(chat.creationDate.toString(format), local);
        }
    }
    QVERIFY(found);
}

void TestLocalMessagesStorageRead::statusesFromTheirRows_data() {
    // Delivery and content are the numeric values of the enums in the message, not the status
    // words of the rows. Word 1 is expected to read as delivery 0, word 2 as 1 and word 3 as 2.
    QTest::addColumn<QStringList>("rows");  // "word@time"
    QTest::addColumn<int>("delivery");
    QTest::addColumn<int>("content");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<qint64>("editTime");  // -1: no edit time
    QTest::addColumn<QString>("file");

    const QString present = QStringLiteral("/.chats/1/present.bin");
    // Without rows both states come out as 4, so a 4 further down means that no row spoke about
    // that state.
    QTest::newRow("no rows") << QStringList() << 4 << 4 << false << qint64(-1) << present;
    // A read message stays read: 3 at 20 prevails although 2 at 30 is newer, hence delivery 2 and
    // not 1.
    QTest::newRow("delivered read delivered")
        << QStringList({"2@10", "3@20", "2@30"}) << 2 << 4 << false << qint64(-1) << present;
    QTest::newRow("uploading delivered")
        << QStringList({"4@10", "2@20"}) << 1 << 4 << false << qint64(-1) << present;
    QTest::newRow("error read") << QStringList({"5@10", "3@20"}) << 2 << 4 << false << qint64(-1)
                                << present;
    // This case and the next have the same rows and differ only in the file. The container
    // decides: with the file there the content state is 3, without it 1, whatever the row says.
    QTest::newRow("available, file present")
        << QStringList({"1@10", "1024@20"}) << 0 << 3 << false << qint64(-1) << present;
    QTest::newRow("available, file gone") << QStringList({"1@10", "1024@20"}) << 0 << 1 << false
                                          << qint64(-1) << QStringLiteral("/.chats/1/gone.bin");
    // Both words concern the content, so the delivery state stays at its value for no rows, 4,
    // while the content moves on to 3.
    QTest::newRow("downloading then available")
        << QStringList({"768@10", "1024@20"}) << 4 << 3 << false << qint64(-1) << present;
    // The edit time expected is 20, the time of the delivery row that follows, while the edit row
    // itself is at 10.
    QTest::newRow("edit then delivery")
        << QStringList({"131072@10", "2@20"}) << 1 << 4 << true << qint64(20) << present;
    // Word 65536 at 20 takes back the edited flag set at 10. The flag and the time are separate
    // results: edited is false here, yet an edit time of 10 is still reported.
    QTest::newRow("edited then not edited") << QStringList({"131072@10", "65536@20", "2@30"}) << 1
                                            << 4 << false << qint64(10) << present;
}

void TestLocalMessagesStorageRead::statusesFromTheirRows() {
    QFETCH(QStringList, rows);
    QFETCH(int, delivery);
    QFETCH(int, content);
    QFETCH(bool, edited);
    QFETCH(qint64, editTime);
    QFETCH(QString, file);
    Fixture f;
    QVERIFY(f.ready);
    for (const QString& folder : {QStringLiteral("/.chats"), QStringLiteral("/.chats/1")}) {
        QVERIFY(f.files().pathExist(folder) || f.files().createDirectory(folder));
    }
    // This is the only file written, so a message that names "/.chats/1/gone.bin" refers to
    // nothing in the container.
    QVERIFY(containertest::writeFile(f.files(), QStringLiteral("/.chats/1/present.bin"), "data"));

    const qint64 id = addWithContent(f.messages, message(7, QStringLiteral("file")),
                                     QByteArrayLiteral("application/octet-stream"), file);
    QVERIFY(id != 0);
    QStringList sql;
    // Splits "1024@20" at the sign into word 1024 and time 20. The rows go in after the message,
    // in the order listed.
    for (const QString& row : qAsConst(rows)) {
        sql << statusRow(7, row.section(QLatin1Char('@'), 0, 0).toInt(),
                         row.section(QLatin1Char('@'), 1).toLongLong());
    }
    QVERIFY(runAll(f.db(), sql));

    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(int(m->deliveryStatus), delivery);
    QCOMPARE(int(m->contentState), content);
    QCOMPARE(m->edited, edited);
    // An edit time that was never set is an invalid QDateTime, which is mapped to the -1 used in
    // the data table.
    QCOMPARE(m->editedDateTime.isValid() ? m->editedDateTime.toMSecsSinceEpoch() : qint64(-1),
             editTime);
    // The same through a list reader.
    QList<std::shared_ptr<_Message>> page;
    QVERIFY(f.messages.getChatMessages(1, 0, 10, page));
    QCOMPARE(page.size(), 1);
    QCOMPARE(int(page.first()->deliveryStatus), delivery);
    QCOMPARE(int(page.first()->contentState), content);
}

void TestLocalMessagesStorageRead::availableContentWithoutContainerStaysAvailable() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = addWithContent(f.messages, message(7, QStringLiteral("file")),
                                     QByteArrayLiteral("application/octet-stream"),
                                     QStringLiteral("/nowhere.bin"));
    QVERIFY(runAll(f.db(), {statusRow(7, 1024, 10)}));
    // A second storage on the same database but without a container. It cannot look for the file
    // and has to go by the status row, while the fixture's storage finds the file missing and
    // reports the content as still to be downloaded.
    LocalMessagesStorage withoutContainer(nullptr, f.db(), nullptr, nullptr);
    QVERIFY(withoutContainer.initialize());
    auto m = std::make_shared<_Message>();
    QVERIFY(withoutContainer.getChatMessage(id, m));
    QCOMPARE(m->contentState, CoreApi::MessageContentState::Available);
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(m->contentState, CoreApi::MessageContentState::AvailableForDownload);
}

// Leaves eleven visible messages in chat 1, by date m1, m2, m3, service, m4 to m10; the offsets
// and counts in the data tables rest on that. It returns void because QVERIFY uses a plain return
// on failure.
void TestLocalMessagesStorageRead::fillHistory(Fixture& f) {
    // The sender message ids 1 to 10 here and 101 to 104 below are all different, so no message
    // collides with another of the same sender.
    for (int i = 1; i <= 10; ++i) {
        QVERIFY(add(f.messages, message(i, QStringLiteral("m%1").arg(i), i * 1000)) != 0);
    }
    // The local record of a single chat's creation and a message hidden after removal.
    QVERIFY(
        addWithContent(f.messages,
                       ofType(101, QStringLiteral("created"), 1500, CoreApi::MessageType::Service),
                       QByteArray(CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN)) != 0);
    // Added as an ordinary message first and hidden afterwards by changing its MIME type, so the
    // hiding has to work on a row that already exists.
    const qint64 removed = add(f.messages, message(102, QStringLiteral("removed"), 2500));
    QVERIFY(f.messages.updateMime(removed, QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN)));
    // Other service messages stay visible.
    QVERIFY(
        addWithContent(f.messages,
                       ofType(103, QStringLiteral("service"), 3500, CoreApi::MessageType::Service),
                       QByteArray(CoreApi::MIMETYPE_SERVICE_CALL)) != 0);
    // It has the same time as m3, so a page that did not filter by chat would show it right beside
    // that message.
    Data other = message(104, QStringLiteral("other chat"), 3000);
    other.chatId = 2;
    QVERIFY(add(f.messages, other) != 0);
}

void TestLocalMessagesStorageRead::datePages_data() {
    // The sign of the count gives the direction: positive reads messages older than the given
    // time, negative newer ones. Either way the page is listed oldest first.
    QTest::addColumn<qint64>("from");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");
    // Going back from 5000 the three nearest are m4, the service message at 3500 and m3. m5 is
    // exactly at 5000 and is left out.
    QTest::newRow("older, from excluded")
        << qint64(5000) << 3 << QStringList({"m3", "service", "m4"});
    // The messages hidden at 1500 and 2500 do not appear although the count of 10 leaves room for
    // them.
    QTest::newRow("older, hidden left out")
        << qint64(4000) << 10 << QStringList({"m1", "m2", "m3", "service"});
    QTest::newRow("newer, from excluded") << qint64(5000) << -3 << QStringList({"m6", "m7", "m8"});
    QTest::newRow("newer from the start")
        << qint64(0) << -5 << QStringList({"m1", "m2", "m3", "service", "m4"});
    // A count of 0 and a range without messages are not errors: the call has to return true and
    // add nothing.
    QTest::newRow("count 0") << qint64(5000) << 0 << QStringList();
    QTest::newRow("nothing older") << qint64(1000) << 5 << QStringList();
}

void TestLocalMessagesStorageRead::datePages() {
    QFETCH(qint64, from);
    QFETCH(int, count);
    QFETCH(QStringList, texts);
    Fixture f;
    QVERIFY(f.ready);
    fillHistory(f);
    QList<std::shared_ptr<_Message>> page;
    QVERIFY(f.messages.getChatMessages(1, at(from), count, page));
    QCOMPARE(textsOf(page), texts);
    // Lists are appended to.
    QVERIFY(f.messages.getChatMessages(1, at(from), count, page));
    // The second call repeats the first on the same list, so the list must have doubled; a reader
    // that cleared it would leave only one page. Where no text is expected, both sizes are 0.
    QCOMPARE(page.size(), 2 * texts.size());
}

void TestLocalMessagesStorageRead::offsetPages_data() {
    // The offset counts from the newest message back, while the page itself is still listed oldest
    // first.
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("newest two") << 0 << 2 << QStringList({"m9", "m10"});
    // Skips m10 and m9, then takes m8, m7 and m6.
    QTest::newRow("further back") << 2 << 3 << QStringList({"m6", "m7", "m8"});
    // Of the eleven visible messages the seven newest, m10 to m4, are skipped, and the remaining
    // four come back.
    QTest::newRow("negative count reads the rest")
        << 7 << -1 << QStringList({"m1", "m2", "m3", "service"});
    QTest::newRow("negative offset counts as none") << -4 << 1 << QStringList({"m10"});
    QTest::newRow("past the end") << 20 << 5 << QStringList();
}

void TestLocalMessagesStorageRead::offsetPages() {
    QFETCH(int, offset);
    QFETCH(int, count);
    QFETCH(QStringList, texts);
    Fixture f;
    QVERIFY(f.ready);
    fillHistory(f);
    QList<std::shared_ptr<_Message>> page;
    QVERIFY(f.messages.getChatMessages(1, offset, count, page));
    QCOMPARE(textsOf(page), texts);
}

void TestLocalMessagesStorageRead::serverIdLookupsDetectEntities() {
    Fixture f;
    QVERIFY(f.ready);
    const QString text = QStringLiteral("write to a@b.example or see https://x.example");
    // The expected value comes from the same detection the storage is to apply, so the test does
    // not depend on the details of the JSON.
    const QByteArray detected =
        TextEntity::listToJson(TextEntityUtils::detectEntities(text, {}), TextEntity::Compact);
    // Makes sure that the text yields entities at all; otherwise the comparisons below could
    // succeed on an empty result.
    QVERIFY(detected.contains("entities"));

    Data data = message(1, text, 1000);
    // Deliberately unlike anything the detection returns, so that a result shows whether it was
    // stored or detected.
    data.textEntities = QByteArrayLiteral("{\"stored\":1}");
    data.serverMessageId = 50;
    data.pushType = 2;
    data.mentioned = true;
    const qint64 stored = add(f.messages, data);
    Data plain = message(2, text, 2000);
    plain.serverMessageId = 60;
    const qint64 withoutEntities = add(f.messages, plain);
    Data outgoing = ofType(3, QStringLiteral("mine"), 3000, CoreApi::MessageType::Outgoing);
    outgoing.serverMessageId = 55;
    QVERIFY(add(f.messages, outgoing) != 0);

    std::shared_ptr<_Message> m = f.messages.getChatMessageByServerMessageId(1, 50);
    QVERIFY(m);
    QCOMPARE(m->id, stored);
    QCOMPARE(m->textEntities, detected);
    // The message was stored with pushType 2 and as mentioned, but this lookup leaves those flags
    // unset and gives detected entities instead of the stored ones. Only reading by id, further
    // down, brings them back.
    QVERIFY(!m->fromPush && !m->pushType2 && !m->mentioned);
    QCOMPARE(m->serverMessageId, qint64(50));
    // A server id counts only within its chat and has to match exactly; otherwise the result is a
    // null pointer.
    QVERIFY(!f.messages.getChatMessageByServerMessageId(2, 50));
    QVERIFY(!f.messages.getChatMessageByServerMessageId(1, 51));

    // The incoming message with the smallest server id above the given one.
    m = f.messages.getChatIncomingMessageAfterServerMessageId(1, 50);
    QVERIFY(m);
    // Server id 55 is nearer to 50 but belongs to an outgoing message, so the incoming one with 60
    // is the answer.
    QCOMPARE(m->id, withoutEntities);
    // The bound is exclusive: asking with 60 must not return the message that has 60.
    QVERIFY(!f.messages.getChatIncomingMessageAfterServerMessageId(1, 60));

    // Read by id: the stored entities and flags; stored without entities: the detected ones.
    m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(stored, m));
    QCOMPARE(m->textEntities, data.textEntities);
    QVERIFY(m->fromPush && m->pushType2 && m->mentioned);
    // Uses the record filled just before, whose flags were all set, so flags left over from the
    // earlier read would show.
    QVERIFY(f.messages.getChatMessage(withoutEntities, m));
    QCOMPARE(m->textEntities, detected);
    // The fields of the caller's record are overwritten.
    QVERIFY(!m->fromPush && !m->mentioned);
}

// Messages sent within the same millisecond, as a forward of several messages is, read back in
// the order they were written, whichever way a page is cut.
void TestLocalMessagesStorageRead::messagesOfOneTimeKeepTheirOrder() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(add(f.messages, message(1, QStringLiteral("before"), 1000)) != 0);
    // The sender message ids come from the letters, 107, 108 and 109, which keeps them apart from
    // each other and from the 1 and 2 used around them.
    for (const QString& text : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        QVERIFY(add(f.messages, ofType(10 + text.at(0).unicode(), text, 5000,
                                       CoreApi::MessageType::Outgoing)) != 0);
    }
    QVERIFY(add(f.messages, message(2, QStringLiteral("after"), 9000)) != 0);
    const QStringList tied{"a", "b", "c"};

    QList<std::shared_ptr<_Message>> page;
    QVERIFY(f.messages.getChatMessages(1, 0, 10, page));
    QCOMPARE(textsOf(page), QStringList({"before"}) + tied + QStringList({"after"}));
    page.clear();
    // The page boundary falls inside the group: skipping "after" and taking two from the newest
    // end must give c and b, listed as b, c. Without a settled order among equal times the page
    // could hold any two of the three.
    QVERIFY(f.messages.getChatMessages(1, 1, 2, page));
    QCOMPARE(textsOf(page), QStringList({"b", "c"}));
    page.clear();
    QVERIFY(f.messages.getChatMessages(1, at(9000), 2, page));
    QCOMPARE(textsOf(page), QStringList({"b", "c"}));
    page.clear();
    // Counting forward from the older end the cut must fall on the other side, giving a and b.
    QVERIFY(f.messages.getChatMessages(1, at(1000), -2, page));
    QCOMPARE(textsOf(page), QStringList({"a", "b"}));
    page.clear();
    // Outgoing messages without a status row count as still being sent, so all three are returned,
    // while the incoming ones around them are not.
    QVERIFY(f.messages.getChatSendingMessages(1, page));
    QCOMPARE(textsOf(page), tied);
}

void TestLocalMessagesStorageRead::sendingAndCallServiceMessages() {
    Fixture f;
    QVERIFY(f.ready);
    const auto outgoing = [&f](quint64 senderMessageId, const QString& text, qint64 time,
                               CoreApi::MessageType type = CoreApi::MessageType::Outgoing) {
        Data data = ofType(senderMessageId, text, time, type);
        // Stored so that the check below means something: the list of sending messages is expected
        // to report server id 0 even though 77 is in the row.
        data.serverMessageId = 77;
        return add(f.messages, data);
    };
    const qint64 noStatus = outgoing(1, QStringLiteral("no status"), 3000);
    const qint64 uploading = outgoing(2, QStringLiteral("uploading"), 1000);
    const qint64 delivered = outgoing(3, QStringLiteral("delivered"), 2000);
    const qint64 failed = outgoing(4, QStringLiteral("failed"), 4000);
    const qint64 otherDevice = outgoing(5, QStringLiteral("other device"), 5000,
                                        CoreApi::MessageType::OutgoingFromOtherDevice);
    QVERIFY(f.messages.updateDeliveryStatus(2, QByteArrayLiteral("\xaa\x01"), at(10),
                                            CoreApi::MessageDeliveryStatus::Uploading));
    // Message 3 gets an uploading row and a later delivered row. The earlier one must not keep it
    // among the messages being sent.
    QVERIFY(f.messages.updateDeliveryStatus(3, QByteArrayLiteral("\xaa\x01"), at(10),
                                            CoreApi::MessageDeliveryStatus::Uploading));
    QVERIFY(f.messages.updateDeliveryStatus(3, QByteArrayLiteral("\xaa\x01"), at(20),
                                            CoreApi::MessageDeliveryStatus::Delivered));
    QVERIFY(f.messages.updateDeliveryStatus(4, QByteArrayLiteral("\xaa\x01"), at(10),
                                            CoreApi::MessageDeliveryStatus::Error));

    QList<std::shared_ptr<_Message>> sending;
    QVERIFY(f.messages.getChatSendingMessages(1, sending));
    // Sorted by date, not by insertion: "uploading" at 1000 precedes "no status" at 3000. The
    // failed message and the one from another device are not being sent from here.
    QCOMPARE(textsOf(sending), QStringList({"uploading", "no status"}));
    QCOMPARE(sending.first()->serverMessageId, qint64(0));
    QCOMPARE(sending.first()->deliveryStatus, CoreApi::MessageDeliveryStatus::Uploading);

    // Among a page's ids: the same test and order, only for the ids asked about.
    const auto among = [&f](qint64 chatId, const QList<qint64>& ids) {
        // A call that returns false is turned into a list with one text, so that a failed query
        // cannot pass for an empty result.
        QList<std::shared_ptr<_Message>> found;
        return f.messages.getChatSendingMessages(chatId, ids, found) ? textsOf(found)
                                                                      : QStringList({"failed"});
    };
    // The ids are given in a different order and include one that does not exist. The result
    // follows the dates and passes over the unknown id.
    QCOMPARE(among(1, {otherDevice, failed, delivered, noStatus, uploading, 9999}),
             QStringList({"uploading", "no status"}));
    QCOMPARE(among(1, {delivered, noStatus}), QStringList({"no status"}));
    // The ids belong to messages of chat 1, so asking for them in chat 2 finds nothing.
    QCOMPARE(among(2, {noStatus, uploading}), QStringList());
    QCOMPARE(among(1, {}), QStringList());
    QList<qint64> many;
    // Puts 600 ids without a message ahead of the only real one, so a lookup that stopped partway
    // through a long list would miss it.
    for (int i = 0; i < 600; ++i) {
        many.append(100000 + i);
    }
    many.append(noStatus);
    QCOMPARE(among(1, many), QStringList({"no status"}));

    for (int i = 0; i < 3; ++i) {
        Data call = ofType(10 + i, QStringLiteral("call"), 6000 + i, CoreApi::MessageType::Service);
        // The first two calls go to chat 1 and the third to chat 2, hence the two expected below.
        call.chatId = i == 2 ? 2 : 1;
        QVERIFY(addWithContent(f.messages, call, QByteArray(CoreApi::MIMETYPE_SERVICE_CALL)) != 0);
    }
    QList<std::shared_ptr<_Message>> calls;
    QVERIFY(f.messages.getChatCallServiceMessages(1, calls));
    QCOMPARE(calls.size(), 2);
    for (const auto& call : qAsConst(calls)) {
        QCOMPARE(call->chatId, qint64(1));
        QCOMPARE(call->serverMessageId, qint64(0));
        QVERIFY(call->downloadUrl.isEmpty());
    }
}

void TestLocalMessagesStorageRead::unreadMessages() {
    Fixture f;
    QVERIFY(f.ready);
    const QByteArray hash = QByteArrayLiteral("\xaa\x01");
    const qint64 u1 = add(f.messages, message(1, QStringLiteral("u1"), 1000));
    const qint64 u2 = add(f.messages, message(2, QStringLiteral("u2"), 2000));
    Data mention = message(3, QStringLiteral("u3"), 3000);
    mention.mentioned = true;
    const qint64 u3 = add(f.messages, mention);
    // At 500 this is the earliest incoming message and a mention as well, but it is marked read
    // below. A search by date alone would wrongly stop at it. The outgoing message at 100 is older
    // still and never counts as unread.
    mention = message(4, QStringLiteral("u4"), 500);
    mention.mentioned = true;
    add(f.messages, mention);
    add(f.messages, ofType(5, QStringLiteral("mine"), 100, CoreApi::MessageType::Outgoing));
    QVERIFY(f.messages.updateDeliveryStatus(2, hash, at(10), CoreApi::MessageDeliveryStatus::Read));
    QVERIFY(f.messages.updateDeliveryStatus(4, hash, at(10), CoreApi::MessageDeliveryStatus::Read));
    // Delivered is not read: u3 must still be among the unread messages.
    QVERIFY(f.messages.updateDeliveryStatus(3, hash, at(10),
                                            CoreApi::MessageDeliveryStatus::Delivered));

    std::shared_ptr<_Message> first = f.messages.getChatFirstUnreadMessage(1);
    QVERIFY(first);
    QCOMPARE(first->id, u1);
    // u1 is older but mentions nobody and u4 has been read, so u3 is the first unread mention.
    first = f.messages.getChatFirstUnreadMentionMessage(1);
    QVERIFY(first);
    QCOMPARE(first->id, u3);
    QVERIFY(!f.messages.getChatFirstUnreadMessage(2));

    QList<qint64> unread;
    QVERIFY(f.messages.getChatUnreadMessages(1, unread));
    QCOMPARE(sorted(idList(unread)), sorted(idList({u1, u3})));

    // Once u3 is read no unread mention remains, and the lookup gives a null pointer. The plain
    // unread lookup is not affected and still finds u1.
    QVERIFY(f.messages.updateDeliveryStatus(3, hash, at(20), CoreApi::MessageDeliveryStatus::Read));
    QVERIFY(!f.messages.getChatFirstUnreadMentionMessage(1));
    QCOMPARE(f.messages.getChatFirstUnreadMessage(1)->id, u1);
    Q_UNUSED(u2);
}

void TestLocalMessagesStorageRead::idLookups() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 a = add(f.messages, message(1, QStringLiteral("a"), 1000));
    const qint64 b = add(f.messages, message(2, QStringLiteral("b"), 3000));
    add(f.messages, ofType(3, QStringLiteral("mine"), 2000, CoreApi::MessageType::Outgoing));
    const qint64 c = add(f.messages, message(4, QStringLiteral("c"), 2500));

    // The newest incoming message, by date, among those with a smaller id.
    qint64 id = c;
    // The id is both input and output. Below the id of c stand a at 1000, b at 3000 and an
    // outgoing message at 2000, so b is the answer, although its date is later than that of c.
    QVERIFY(f.messages.getIncomingMessageIdBeforeThisMessageId(1, id));
    QCOMPARE(id, b);
    id = a;
    // With nothing before it the call returns false and leaves the caller's id as it was.
    QVERIFY(!f.messages.getIncomingMessageIdBeforeThisMessageId(1, id));
    QCOMPARE(id, a);

    Data reply = message(5, QStringLiteral("reply"), 4000);
    // A reply names the sender message id of the message it answers, here 2 for b, and not the
    // local row id.
    reply.replyMessageId = 2;
    const qint64 r1 = add(f.messages, reply);
    reply = message(6, QStringLiteral("reply again"), 5000);
    reply.replyMessageId = 2;
    const qint64 r2 = add(f.messages, reply);
    // Starts with an entry of its own to show that ids are added to the list and existing entries
    // stay.
    QList<qint64> replies{-1};
    f.messages.getReplyIds(2, replies);
    QCOMPARE(sorted(idList(replies)), sorted(idList({-1, r1, r2})));
    replies.clear();
    f.messages.getReplyIds(3, replies);
    QVERIFY(replies.isEmpty());

    // A record to fill must be given.
    std::shared_ptr<_Message> none;
    QVERIFY(!f.messages.getChatMessage(a, none));
}

void TestLocalMessagesStorageRead::readPointerByServerId() {
    Fixture f;
    QVERIFY(f.ready);
    const QByteArray hash = QByteArrayLiteral("\xaa\x01");
    // The sender message ids 1 to 8 are fixed by the caller; the server ids are what the pointer
    // is compared with, and they follow no order.
    const auto mine = [&f](quint64 senderMessageId, qint64 serverMessageId,
                           CoreApi::MessageType type = CoreApi::MessageType::Outgoing) {
        Data data = ofType(senderMessageId, QStringLiteral("s"), 1000 + senderMessageId, type);
        data.serverMessageId = serverMessageId;
        return add(f.messages, data);
    };
    const qint64 s1 = mine(1, 10);
    const qint64 s2 = mine(2, 20);
    mine(3, 0);
    const qint64 unsent = mine(4, 5);
    // Written by SQL to get a true NULL in the column, as distinct from the 0 of message 3.
    // Neither stands for a position below the pointer.
    QVERIFY(runAll(f.db(), {QStringLiteral("UPDATE Messages SET serverMessageId = NULL WHERE id "
                                           "= %1")
                                .arg(unsent)}));
    const qint64 failed = mine(5, 15);
    const qint64 otherDevice = mine(6, 12, CoreApi::MessageType::OutgoingFromOtherDevice);
    mine(7, 11, CoreApi::MessageType::Incoming);
    mine(8, 30);
    QVERIFY(
        f.messages.updateDeliveryStatus(5, hash, at(10), CoreApi::MessageDeliveryStatus::Error));

    QList<qint64> ids;
    // The pointer 20 is inclusive and takes in server ids 10, 12 and 20, messages from another
    // device among them. Left out are 0 and NULL, 11 because it is incoming, 15 because sending it
    // failed, and 30 because it lies beyond the pointer.
    QVERIFY(f.messages.updateReadStatusWithReadPtr(1, QByteArrayLiteral("reader"), 20, ids,
                                                   CoreApi::MessageType::Outgoing));
    QCOMPARE(sorted(idList(ids)), sorted(idList({s1, s2, otherDevice})));
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(s1, m));
    QCOMPARE(m->deliveryStatus, CoreApi::MessageDeliveryStatus::Read);
    QVERIFY(f.messages.getChatMessage(failed, m));
    QCOMPARE(m->deliveryStatus, CoreApi::MessageDeliveryStatus::Error);

    ids.clear();
    // Only messages that change are reported, so repeating the same pointer gives no ids. The row
    // count below confirms that no second read row was written.
    QVERIFY(f.messages.updateReadStatusWithReadPtr(1, QByteArrayLiteral("reader"), 20, ids,
                                                   CoreApi::MessageType::Outgoing));
    QVERIFY(ids.isEmpty());
    QCOMPARE(scalar(f.db(), QStringLiteral("SELECT count(*) FROM MessageStatuses WHERE status = "
                                           "3"))
                 .toInt(),
             3);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageRead::readPointerByDate() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 i1 = add(f.messages, message(1, QStringLiteral("i1"), 1000));
    const qint64 i2 = add(f.messages, message(2, QStringLiteral("i2"), 2000));
    add(f.messages, message(3, QStringLiteral("i3"), 3000));
    const qint64 local =
        add(f.messages, ofType(4, QStringLiteral("local"), 1500, CoreApi::MessageType::Service));
    // Lies before the limit in time but is outgoing, so reading the incoming messages must not
    // touch it. The message of chat 2 is left out in the same way by its chat.
    add(f.messages, ofType(5, QStringLiteral("mine"), 1200, CoreApi::MessageType::Outgoing));
    Data other = message(6, QStringLiteral("other chat"), 500);
    other.chatId = 2;
    add(f.messages, other);

    // Inside a message pack the update joins the pack's transaction.
    f.messages.beginProcessingMessagePack();
    QList<qint64> ids;
    QVERIFY(
        f.messages.updateReadStatusWithDateTime(1, at(2000), ids, CoreApi::MessageType::Incoming));
    // Ends the pack begun above. Without this call the pack's transaction would still be open when
    // the test checks for one at the end.
    f.messages.endProcessingMessagePack();
    // The limit is inclusive, so i2 at exactly 2000 is marked. The service message at 1500 is
    // handled together with the incoming ones, while i3 at 3000 stays unread.
    QCOMPARE(sorted(idList(ids)), sorted(idList({i1, i2, local})));
    ids.clear();
    QVERIFY(
        f.messages.updateReadStatusWithDateTime(1, at(2000), ids, CoreApi::MessageType::Incoming));
    QVERIFY(ids.isEmpty());

    QList<qint64> unread;
    QVERIFY(f.messages.getChatUnreadMessages(1, unread));
    QCOMPARE(unread.size(), 1);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageRead::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("found");
    QTest::newRow("one word is a prefix") << "foo" << QStringList({"foo bar baz", "foobar barbaz"});
    // The hyphen separates words just as the blank does. "foobar barbaz" is not found, as none of
    // its words begins with "baz"; the same holds for the next case.
    QTest::newRow("pieces: last words prefixes, others whole")
        << "foo-bar baz" << QStringList({"foo bar baz"});
    QTest::newRow("blank: first word whole")
        << "bar baz" << QStringList({"foo bar baz", "bar baz qux"});
    QTest::newRow("two letters") << "ba"
                                 << QStringList({"foo bar baz", "foobar barbaz", "bar baz qux"});
    QTest::newRow("case and accents") << "GRÜ" << QStringList({"Grüße aus Köln"});
    QTest::newRow("е finds ё") << "еще" << QStringList({"Ещё раз", "всё еще тут"});
    QTest::newRow("ё finds е") << "ЕЩЁ" << QStringList({"Ещё раз", "всё еще тут"});
    // Both words are required: "Ещё раз" has the second but nothing that matches "все".
    QTest::newRow("е and ё in whole words and the prefix")
        << "все ещ" << QStringList({"всё еще тут"});
    QTest::newRow("е and ё in every piece") << "раз, еще" << QStringList({"Ещё раз"});
    // Only е and ё stand for each other; a different vowel in that place must not match.
    QTest::newRow("е is no other letter") << "ещи" << QStringList();
    QTest::newRow("Greek capitals find the tonos")
        << "ΑΘΗΝΑ" << QStringList({"Καλημέρα Αθήνα", "ΚΑΛΗΜΕΡΑ ΑΠΟ ΤΗΝ ΑΘΗΝΑ"});
    QTest::newRow("Greek tonos finds capitals")
        << "Αθήνα" << QStringList({"Καλημέρα Αθήνα", "ΚΑΛΗΜΕΡΑ ΑΠΟ ΤΗΝ ΑΘΗΝΑ"});
    QTest::newRow("Greek without tonos, whole and prefix")
        << "καλημερα αθη" << QStringList({"Καλημέρα Αθήνα", "ΚΑΛΗΜΕΡΑ ΑΠΟ ΤΗΝ ΑΘΗΝΑ"});
    // Dotless ı pairs with capital I, whichever of them is typed, but not with dotted i: "ilik"
    // does not find "ılık".
    QTest::newRow("Turkish ı finds I") << "ıspanak" << QStringList({"ISPANAK"});
    QTest::newRow("Turkish I finds ı") << "ILIK" << QStringList({"ılık süt"});
    QTest::newRow("Turkish i is no ı") << "ilik" << QStringList();
    // AND, OR, NOT and NEAR have a meaning in an FTS5 query. Here they must act as words typed by
    // the user, in any letter case.
    QTest::newRow("operator AND is a word") << "AND" << QStringList({"and or near"});
    QTest::newRow("operator OR is a word") << "or" << QStringList({"and or near"});
    QTest::newRow("operator NEAR is a word") << "NEAR" << QStringList({"and or near"});
    // All three are taken as words, and no text of the chat contains "not".
    QTest::newRow("operator NOT between words") << "near NOT or" << QStringList();
    QTest::newRow("quotes") << "\"quoted\"" << QStringList({"say \"quoted\" words"});
    QTest::newRow("unbalanced quote") << "say \"quo" << QStringList({"say \"quoted\" words"});
    // As FTS5 syntax this would look for "foo" in the column named text and find messages. Taken
    // as plain words it needs the word "text" too, which none of them has.
    QTest::newRow("column filter syntax") << "text:foo" << QStringList();
    QTest::newRow("star and caret") << "^foo*" << QStringList({"foo bar baz", "foobar barbaz"});
    // Input without a single word in it, in this case and the next three, must give an empty
    // result and still count as a successful call, not as a failed query.
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blanks") << "   " << QStringList();
    QTest::newRow("separators only") << "--- ,!" << QStringList();
    QTest::newRow("symbols without letters") << "☺" << QStringList();
    QTest::newRow("emoji beside a word") << QString::fromUtf8("\xF0\x9F\x98\x80-foo")
                                         << QStringList({"foo bar baz", "foobar barbaz"});
}

void TestLocalMessagesStorageRead::search() {
    QFETCH(QString, text);
    QFETCH(QStringList, found);
    Fixture f;
    QVERIFY(f.ready);
    QMap<qint64, QString> texts;
    // The expected lists name messages in this order: each gets a later time than the one before,
    // and matches come back oldest first.
    const QStringList chat1{
        "foo bar baz",    "foobar barbaz",          "and or near", "say \"quoted\" words",
        "bar baz qux",    "Grüße aus Köln",         "Ещё раз",     "всё еще тут",
        "Καλημέρα Αθήνα", "ΚΑΛΗΜΕΡΑ ΑΠΟ ΤΗΝ ΑΘΗΝΑ", "ISPANAK",     "ılık süt"};
    quint64 senderMessageId = 1;
    for (const QString& t : chat1) {
        const qint64 id = add(f.messages, message(senderMessageId, t, 1000 + senderMessageId));
        texts.insert(id, t);
        ++senderMessageId;
    }
    // Never found: a local message, a content message, a message of another chat.
    add(f.messages, ofType(senderMessageId++, QStringLiteral("foo service"), 9000,
                           CoreApi::MessageType::Service));
    addWithContent(f.messages, message(senderMessageId++, QStringLiteral("foo caption"), 9001),
                   QByteArray(CoreApi::MIMETYPE_IMAGE));
    Data other = message(senderMessageId++, QStringLiteral("foo elsewhere"), 9002);
    other.chatId = 2;
    add(f.messages, other);

    QList<qint64> ids;
    // The limit of 100 is well above the number of messages, so nothing is cut off here;
    // searchWindow() covers the limits.
    QVERIFY(f.messages.searchChatMessages(1, text, 0, 100, ids));
    QStringList result;
    for (qint64 id : qAsConst(ids)) {
        // An id outside the map becomes a marked text with its number, so a hit on one of the
        // excluded messages can be recognized in the failure output.
        result << texts.value(id, QStringLiteral("<unexpected %1>").arg(id));
    }
    QCOMPARE(result, found);
}

void TestLocalMessagesStorageRead::searchWindow() {
    Fixture f;
    QVERIFY(f.ready);
    // The times run against the ids: the first message added is the newest and the second the
    // oldest. This separates sorting by date from sorting by id.
    const qint64 first = add(f.messages, message(1, QStringLiteral("alpha one"), 3000));
    const qint64 second = add(f.messages, message(2, QStringLiteral("alpha two"), 1000));
    const qint64 third = add(f.messages, message(3, QStringLiteral("alpha three"), 2000));
    // A text message whose MIME type is the text type is searched too.
    QVERIFY(f.messages.updateMime(third, QByteArray(CoreApi::MIMETYPE_TEXT)));

    QList<qint64> ids;
    QVERIFY(f.messages.searchChatMessages(1, QStringLiteral("alpha"), 0, 100, ids));
    QCOMPARE(ids, QList<qint64>({second, third, first}));
    ids.clear();
    // Passing the id of a message limits the search to matches older than it, itself excluded.
    // Both others qualify, and the limit of 1 keeps the nearer one, at 2000.
    QVERIFY(f.messages.searchChatMessages(1, QStringLiteral("alpha"), first, 1, ids));
    QCOMPARE(ids, QList<qint64>({third}));
    // Over the limit: the newest matches, still oldest first.
    ids.clear();
    QVERIFY(f.messages.searchChatMessages(1, QStringLiteral("alpha"), 0, 2, ids));
    QCOMPARE(ids, QList<qint64>({third, first}));

    // A changed text is found by its new words only; a deleted message no longer at all.
    QVERIFY(f.messages.updateText(second, QStringLiteral("beta"), QByteArray(), false));
    ids.clear();
    QVERIFY(f.messages.searchChatMessages(1, QStringLiteral("alpha"), 0, 100, ids));
    QCOMPARE(ids, QList<qint64>({third, first}));
    // Deletes by sender message id and hash, here the message held as first. Together with the
    // changed text this leaves one match, so the index has to follow both operations.
    QVERIFY(f.messages.deleteMessage(1, QByteArrayLiteral("\xaa\x01")));
    ids.clear();
    QVERIFY(f.messages.searchChatMessages(1, QStringLiteral("alpha"), 0, 100, ids));
    QCOMPARE(ids, QList<qint64>({third}));
}

QTEST_GUILESS_MAIN(TestLocalMessagesStorageRead)
#include "tst_localmessagesstorageread.moc"
