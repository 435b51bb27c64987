/*
 * Checks how the local messages storage changes and removes what it holds, reading the SQL tables
 * directly as well as through the storage's own getters. Each test builds its own Fixture, so the
 * tests don't lean on one another's rows, but inside a test the later checks build on rows left by
 * the earlier calls. Statuses are addressed by sender hash and sender message id, while the column
 * updates take the local id handed out on insert. Failures are provoked with temporary SQLite
 * triggers that abort a statement; the tests then expect false, unchanged rows and no open
 * transaction.
 */
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "messagesstoragetestsupport.h"

using namespace encryptedstoragetest;
using namespace messagestest;

namespace {

using Data = LocalMessagesStorageInterface::_MessageData;

// The first byte is not valid UTF-8 on its own, so queries show the hash through hex(), where
// these two bytes read as AA01.
const QByteArray kHash = QByteArrayLiteral("\xaa\x01");

// Reads the single value of a query as an int, so it serves plain integer columns as well as
// count(*). QVariant::toInt gives 0 for a value that is no number.
int count(const QSqlDatabase& db, const QString& sql) {
    return scalar(db, sql).toInt();
}

// Starts from the shared message() defaults and overrides the chat and the sender hash. Tests need
// both when two messages must differ in only one part of the pair that statuses and deletions are
// matched by.
Data inChat(qint64 chatId, quint64 senderMessageId, const QByteArray& senderHash,
            const QString& text) {
    Data data = message(senderMessageId, text);
    data.chatId = chatId;
    data.senderHash = senderHash;
    return data;
}

}  // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with the one of the
// same name plus _data, calling it once per row. Renaming one of such a pair without the other
// breaks the link, and QFETCH then finds no data.
class TestLocalMessagesStorageUpdate : public QObject {
    Q_OBJECT
private slots:
    void statusWords_data();
    void statusWords();
    void repeatedStatuses();
    void contentStateAfterRestart();
    void textUpdate();
    void columnUpdates();
    void mimeRewrittenAsText();
    void replyTargets();
    void resizesReplaced();
    void deleteMessageTakesEverything();
    void deleteMessageReportsFailure();
    void deleteAllChatMessagesKeepsOtherChats();
    void deleteAllChatMessagesReportsFailure();
    void deletedMessagesTakeTheirThumbnails_data();
    void deletedMessagesTakeTheirThumbnails();
    void smallLookups();
};

// Every row follows word = (value + 1) << (8 * kind): delivery 2 gives 3, content 7 gives 8 << 8 =
// 2048, edited 1 gives 2 << 16 = 131072. The added one keeps value 0 apart from a kind that was
// not set, so "not edited" is stored as 65536 rather than 0. Stored databases depend on these
// numbers, which is why they are written out instead of computed.
void TestLocalMessagesStorageUpdate::statusWords_data() {
    QTest::addColumn<int>("kind");  // 0 delivery, 1 content, 2 edited
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("word");
    QTest::newRow("delivery uploaded") << 0 << 0 << 1;
    QTest::newRow("delivery read") << 0 << 2 << 3;
    QTest::newRow("delivery error") << 0 << 4 << 5;
    QTest::newRow("content uploading") << 1 << 0 << 256;
    QTest::newRow("content available") << 1 << 3 << 1024;
    QTest::newRow("content available for upload") << 1 << 7 << 2048;
    QTest::newRow("edited") << 2 << 1 << 131072;
    QTest::newRow("not edited") << 2 << 0 << 65536;
}

void TestLocalMessagesStorageUpdate::statusWords() {
    QFETCH(int, kind);
    QFETCH(int, value);
    QFETCH(int, word);
    Fixture f;
    // QVERIFY returns from the test when it fails, so nothing below touches a storage that did not
    // come up.
    QVERIFY(f.ready);
    // Statuses may arrive before their message.
    const QDateTime time = at(1700000000001);
    // The kind picks the update method; the raw number is cast so that the row pins the numeric
    // value of the enumerator, not just its name. Reordering either enum would therefore show up
    // here.
    switch (kind) {
        case 0:
            QVERIFY(f.messages.updateDeliveryStatus(
                5, kHash, time, static_cast<CoreApi::MessageDeliveryStatus>(value)));
            break;
        case 1:
            QVERIFY(f.messages.updateContentState(
                5, kHash, time, static_cast<CoreApi::MessageContentState>(value)));
            break;
        default:
            QVERIFY(f.messages.updateEdited(5, kHash, time, value != 0));
            break;
    }
    // No message 5 was added, so this also proves that a status row stands on its own. The time is
    // compared in full milliseconds, including the final 1 that rounding to seconds would lose.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT hex(senderHash) || ':' || senderMessageId || "
                                           "':' || status || ':' || lastStatusChange FROM "
                                           "MessageStatuses")),
             QStringList{QStringLiteral("AA01:5:%1:1700000000001").arg(word)});
}

// Repeating a status must move its time forward, not pile up rows. Each status is sent twice with
// rising times, so the expected times are those of the second calls.
void TestLocalMessagesStorageUpdate::repeatedStatuses() {
    Fixture f;
    QVERIFY(f.ready);
    // With no status stored the timestamp is 0, not an error or a negative value.
    QCOMPARE(f.messages.getLastMessageStatusTimestamp(), qint64(0));

    QVERIFY(f.messages.updateDeliveryStatus(5, kHash, at(10),
                                            CoreApi::MessageDeliveryStatus::Delivered));
    QVERIFY(f.messages.updateDeliveryStatus(5, kHash, at(20),
                                            CoreApi::MessageDeliveryStatus::Delivered));
    QVERIFY(
        f.messages.updateContentState(5, kHash, at(30), CoreApi::MessageContentState::Available));
    QVERIFY(
        f.messages.updateContentState(5, kHash, at(40), CoreApi::MessageContentState::Available));
    QVERIFY(f.messages.updateEdited(5, kHash, at(50), true));
    QVERIFY(f.messages.updateEdited(5, kHash, at(60), true));
    // Six calls leave three rows, one per status word: Delivered is word 2 and moves from 10 to
    // 20. The three kinds have different words, so none of them overwrites another.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT status || '@' || lastStatusChange FROM "
                                           "MessageStatuses ORDER BY lastStatusChange")),
             QStringList({"2@20", "1024@40", "131072@60"}));
    // The newest time across all kinds counts, here the 60 of the edited row.
    QCOMPARE(f.messages.getLastMessageStatusTimestamp(), qint64(60));
}

void TestLocalMessagesStorageUpdate::contentStateAfterRestart() {
    using State = CoreApi::MessageContentState;
    Fixture f;
    QVERIFY(f.ready);
    Data data = message(7, QStringLiteral("file"));
    data.senderHash = kHash;
    const qint64 id = addWithContent(f.messages, data, CoreApi::MIMETYPE_DATA);
    QVERIFY(id != 0);
    // Received, the download failed, retried and cancelled: the cancel brings back a state the
    // message already had.
    QVERIFY(f.messages.updateContentState(7, kHash, at(10), State::AvailableForDownload));
    QVERIFY(f.messages.updateContentState(7, kHash, at(20), State::DownloadError));
    QVERIFY(f.messages.updateContentState(7, kHash, at(30), State::AvailableForDownload));

    // Reopening forces the state to be worked out from the stored rows instead of anything held in
    // memory. From here on the test uses the new storage object and the reopened connection, not
    // f.messages.
    QVERIFY(f.container.reopen());
    LocalMessagesStorage reopened(nullptr, f.container.db(), f.container.container(), f.reports);
    QVERIFY(reopened.initialize());
    auto m = std::make_shared<_Message>();
    QVERIFY(reopened.getChatMessage(id, m));
    // A repeated status only gets a new time, so the rows now say AvailableForDownload at 30 and
    // DownloadError at 20. The time has to decide: the order in which the two states first arrived
    // would give DownloadError.
    QCOMPARE(m->contentState, State::AvailableForDownload);

    // A download error after that is the state again.
    QVERIFY(reopened.updateContentState(7, kHash, at(40), State::DownloadError));
    // DownloadError has moved from 20 to 40 and now beats the 30 of AvailableForDownload, so the
    // same two rows yield the other state.
    QVERIFY(reopened.getChatMessage(id, m));
    QCOMPARE(m->contentState, State::DownloadError);
}

void TestLocalMessagesStorageUpdate::textUpdate() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = add(f.messages, message(1, QStringLiteral("before")));
    // One call has to reach two tables: the text lives in MessagesText under the message id as
    // rowid, while the entities and the mentioned flag sit in Messages.
    QVERIFY(
        f.messages.updateText(id, QStringLiteral("after"), QByteArrayLiteral("{\"e\":1}"), true));
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(m->text, QStringLiteral("after"));
    QCOMPARE(m->textEntities, QByteArrayLiteral("{\"e\":1}"));
    QVERIFY(m->mentioned);
    // SQLite keeps a type per value, and a blob never equals text with the same bytes, so the
    // stored type is checked and not only the content.
    QCOMPARE(scalar(f.db(), QStringLiteral("SELECT typeof(textEntities) FROM Messages")).toString(),
             QStringLiteral("blob"));

    // A message without its text row: nothing to change there, and no row appears.
    QVERIFY(runAll(f.db(), {QStringLiteral("DELETE FROM MessagesText WHERE rowid = %1").arg(id)}));
    QVERIFY(f.messages.updateText(id, QStringLiteral("again"), QByteArray(), false));
    // The update must not insert a missing text row, yet it still has to write the columns in
    // Messages: the flag goes from true to 0 below.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT mentioned FROM Messages")), 0);
}

void TestLocalMessagesStorageUpdate::columnUpdates() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = add(f.messages, message(1, QStringLiteral("m")));
    // Each setter writes its own column with a value of its own, so the joined string below would
    // reveal a setter that hit a neighbouring column.
    QVERIFY(f.messages.updateDateTime(id, at(123456)));
    QVERIFY(f.messages.updateDestructionDateTime(id, at(654321)));
    // 2^40 = 1099511627776 does not fit in 32 bits, so a narrowing on the way to the column would
    // change the number read back. The ULL suffix makes the shift itself 64 bits wide.
    QVERIFY(f.messages.updateFileSize(id, 1ULL << 40));
    QVERIFY(f.messages.updateFileName(id, QStringLiteral("/.chats/1/x.bin")));
    QVERIFY(f.messages.updateReplyToSenderMessageId(id, 99));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT dateTime || ':' || destructionDateTime || ':' "
                                           "|| contentFileSize || ':' || contentFileName || ':' "
                                           "|| replyMessageId FROM Messages")),
             QStringList{QStringLiteral("123456:654321:1099511627776:/.chats/1/x.bin:99")});
    // An update of a message that does not exist changes nothing and is no failure.
    QVERIFY(f.messages.updateDateTime(id + 1000, at(1)));
}

// The MIME type can be stored in two forms: as a blob on insert and as text after updateMime. The
// test pins what that means for a lookup by type and for reading the record.
void TestLocalMessagesStorageUpdate::mimeRewrittenAsText() {
    Fixture f;
    QVERIFY(f.ready);
    const QByteArray voice(CoreApi::MIMETYPE_VOICE);
    const qint64 a = addWithContent(f.messages, message(1, QStringLiteral("a")), voice);
    const qint64 b = addWithContent(f.messages, message(2, QStringLiteral("b")), voice);
    const qint64 c = addWithContent(f.messages, message(3, QStringLiteral("c")), voice);
    // Same type but chat 2, so it must stay out of the lookups for chat 1 below.
    addWithContent(f.messages, inChat(2, 4, kHash, QStringLiteral("d")), voice);

    // Rewritten as text, up to a zero byte.
    QVERIFY(f.messages.updateMime(b, voice + QByteArray("\0junk", 5)));
    // The five extra bytes, the zero and "junk", are gone. The length 5 is given explicitly there
    // because a QByteArray built from a plain C string would stop at the zero and add nothing.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT typeof(fileMimeType) || ':' || fileMimeType "
                                           "FROM Messages WHERE id = %1")
                                .arg(b)),
             QStringList{QStringLiteral("text:") + QLatin1String(voice)});

    // The lookup compares bytes, so it finds the messages inserted with content only.
    QList<qint64> ids;
    // Message b is missing from the result because its type is now text, which SQLite does not
    // treat as equal to a blob.
    QVERIFY(f.messages.getChatMessagesWithMimeType(1, voice, 0, 10, ids));
    QCOMPARE(ids, QList<qint64>({a, c}));
    ids.clear();
    // The third argument is an exclusive lower bound on the id: starting from a leaves a itself
    // out and returns c. That lets a caller page by passing the last id it got.
    QVERIFY(f.messages.getChatMessagesWithMimeType(1, voice, a, 10, ids));
    QCOMPARE(ids, QList<qint64>({c}));
    ids.clear();
    // The fourth argument limits the number of ids, and the lowest id comes first.
    QVERIFY(f.messages.getChatMessagesWithMimeType(1, voice, 0, 1, ids));
    QCOMPARE(ids, QList<qint64>({a}));

    // The read record holds the bytes of either form.
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(b, m));
    QCOMPARE(m->contentFileInfo.fileMimeType, voice);
}

// Sender message ids are unique only together with a sender, so both replies point at id 5 but at
// different hashes. Matching on the id alone would redirect the wrong reply.
void TestLocalMessagesStorageUpdate::replyTargets() {
    Fixture f;
    QVERIFY(f.ready);
    const QByteArray other = QByteArrayLiteral("\xbb");
    Data reply = message(10, QStringLiteral("r1"));
    reply.replyMessageId = 5;
    reply.replyMessageSenderHash = kHash;
    const qint64 r1 = add(f.messages, reply);
    reply = message(11, QStringLiteral("r2"));
    reply.replyMessageId = 5;
    reply.replyMessageSenderHash = other;
    const qint64 r2 = add(f.messages, reply);

    // Only r1 matches both the id and the hash and moves to 500; r2 keeps 5.
    QVERIFY(f.messages.updateReplyToSenderMessageIdOnAllMessagesWith(5, kHash, 500));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id || ':' || replyMessageId FROM Messages "
                                           "ORDER BY id")),
             QStringList({QStringLiteral("%1:500").arg(r1), QStringLiteral("%1:5").arg(r2)}));
}

void TestLocalMessagesStorageUpdate::resizesReplaced() {
    Fixture f;
    QVERIFY(f.ready);
    ContentFileInfo content;
    content.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    // The message starts with two copies so that the update to one copy shows a real replacement:
    // a leftover with number 1 would appear in the query below.
    content.resizes << ResizeInfoInternal() << ResizeInfoInternal();
    qint64 id = 0;
    qint64 thumbnailId = 0;
    QVERIFY(f.messages.addNewMessageWithContent(message(1, QStringLiteral("img")), content, id,
                                                thumbnailId, false));

    ResizeInfoInternal fresh;
    fresh.width = 320;
    fresh.path = QStringLiteral("/.chats/1/small.jpg");
    fresh.downloadUrl = "https://r/small";
    QVERIFY(f.messages.updateResizes(id, {fresh}));
    // Kept as one query for all the checks, ordered by resizeNumber, which is the position in the
    // list counted from 0.
    const QString resizes = QStringLiteral(
        "SELECT resizeNumber || ':' || width || ':' || state "
        "|| ':' || path FROM MessageResizes ORDER BY "
        "resizeNumber");
    QCOMPARE(column(f.db(), resizes), QStringList{QStringLiteral("0:320:0:/.chats/1/small.jpg")});

    // Changes the copy with number 0 in place: the state goes from 0 to 2 and the path is new,
    // while the width of 320 stays.
    QVERIFY(f.messages.updateResize(id, 0, CoreApi::MessageResizeState::Available,
                                    QStringLiteral("/.chats/1/small2.jpg")));
    QCOMPARE(column(f.db(), resizes), QStringList{QStringLiteral("0:320:2:/.chats/1/small2.jpg")});

    // A failing insert keeps the copies there were.
    QVERIFY(
        runAll(f.db(), {QStringLiteral("CREATE TEMP TRIGGER refuseResizes BEFORE INSERT ON "
                                       "MessageResizes BEGIN SELECT RAISE(ABORT, 'no'); END")}));
    // The old rows must survive a refused insert, so removing them and adding the new ones has to
    // succeed or be undone as a whole.
    QVERIFY(!f.messages.updateResizes(id, {fresh, fresh}));
    QCOMPARE(column(f.db(), resizes), QStringList{QStringLiteral("0:320:2:/.chats/1/small2.jpg")});
    // RAISE(ABORT) undoes only the statement it stopped and leaves the surrounding transaction
    // open, so the storage has to roll back itself. A transaction left behind would disturb the
    // next call that begins one.
    QVERIFY(noTransactionOpen(f.db()));

    // An empty list leaves none.
    QVERIFY(f.messages.updateResizes(id, {}));
    // This works while the trigger is still in place, because an empty list needs no insert.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessageResizes")), 0);
}

// Message 1 gets a row in every dependent table and message 2 a text and a status, so the checks
// tell a complete deletion from one that takes too much.
void TestLocalMessagesStorageUpdate::deleteMessageTakesEverything() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 gone = addWithContent(f.messages, message(1, QStringLiteral("gone")),
                                       QByteArray(CoreApi::MIMETYPE_IMAGE));
    const qint64 kept = add(f.messages, message(2, QStringLiteral("kept")));
    CoreApi::MessagePreviewInfo preview;
    preview.url = QStringLiteral("u");
    QVERIFY(f.messages.addMessagePreview(gone, preview));
    QVERIFY(f.messages.updateResizes(gone, {ResizeInfoInternal()}));
    QVERIFY(f.messages.updateDeliveryStatus(1, kHash, at(1), CoreApi::MessageDeliveryStatus::Read));
    QVERIFY(f.messages.updateDeliveryStatus(2, kHash, at(2), CoreApi::MessageDeliveryStatus::Read));

    // The message is named by its sender id and hash, not by its local id; the storage has to find
    // the local id to reach the text, previews and resizes.
    QVERIFY(f.messages.deleteMessage(1, kHash));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id FROM Messages")),
             QStringList{QString::number(kept)});
    QCOMPARE(column(f.db(), QStringLiteral("SELECT rowid FROM MessagesText")),
             QStringList{QString::number(kept)});
    QCOMPARE(column(f.db(), QStringLiteral("SELECT senderMessageId FROM MessageStatuses")),
             QStringList{QStringLiteral("2")});
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessagePreviews")), 0);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessageResizes")), 0);

    // Statuses that arrived without their message go too.
    QVERIFY(f.messages.updateDeliveryStatus(3, kHash, at(3), CoreApi::MessageDeliveryStatus::Read));
    QVERIFY(f.messages.deleteMessage(3, kHash));
    // The one row left is the status of message 2, which was kept above.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessageStatuses")), 1);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageUpdate::deleteMessageReportsFailure() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = add(f.messages, message(1, QStringLiteral("stays")));
    QVERIFY(f.messages.updateDeliveryStatus(1, kHash, at(1), CoreApi::MessageDeliveryStatus::Read));
    // A TEMP trigger belongs to this connection and is not written to the database file. It
    // refuses the delete on Messages alone, so deletes on the other tables could still go through
    // if they were not tied to the same transaction.
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON "
                                           "Messages BEGIN SELECT RAISE(ABORT, 'no'); END")}));

    QVERIFY(!f.messages.deleteMessage(1, kHash));
    // Nothing of it went: neither its text nor its statuses.
    auto m = std::make_shared<_Message>();
    // Reading the record back covers three tables at once: the row in Messages, its text and its
    // delivery status.
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(m->text, QStringLiteral("stays"));
    QCOMPARE(m->deliveryStatus, CoreApi::MessageDeliveryStatus::Read);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageUpdate::deleteAllChatMessagesKeepsOtherChats() {
    Fixture f;
    QVERIFY(f.ready);
    const QByteArray a = QByteArrayLiteral("\xaa");
    const QByteArray b = QByteArrayLiteral("\xbb");
    // Chat 1 holds (a, 1) and (b, 2); chat 2 holds (a, 2) and (b, 1): each of chat 2's pairs
    // mixes the hash of one of chat 1's messages with the id of the other.
    add(f.messages, inChat(1, 1, a, QStringLiteral("c1 a1")));
    add(f.messages, inChat(1, 2, b, QStringLiteral("c1 b2")));
    const qint64 a2 = add(f.messages, inChat(2, 2, a, QStringLiteral("c2 a2")));
    const qint64 b1 = add(f.messages, inChat(2, 1, b, QStringLiteral("c2 b1")));
    // The second member serves as both the sender message id and the time, so the two pairs with
    // id 1 share a time as do the two with id 2.
    for (const auto& pair : {qMakePair(a, 1), qMakePair(b, 2), qMakePair(a, 2), qMakePair(b, 1)}) {
        QVERIFY(f.messages.updateDeliveryStatus(pair.second, pair.first, at(pair.second),
                                                CoreApi::MessageDeliveryStatus::Read));
    }

    QVERIFY(f.messages.deleteAllChatMessages(1));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id FROM Messages ORDER BY id")),
             QStringList({QString::number(a2), QString::number(b1)}));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT text FROM MessagesText ORDER BY rowid")),
             QStringList({"c2 a2", "c2 b1"}));
    // Statuses carry no chat here and must be matched by the whole pair. Testing the hash and the
    // id separately against chat 1 would accept (a, 2) and (b, 1) as well and strip chat 2 of its
    // statuses.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT hex(senderHash) || senderMessageId FROM "
                                           "MessageStatuses ORDER BY 1")),
             QStringList({"AA2", "BB1"}));
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(a2, m));
    QCOMPARE(m->deliveryStatus, CoreApi::MessageDeliveryStatus::Read);

    // A chat without messages.
    QVERIFY(f.messages.deleteAllChatMessages(3));
    // Clearing an empty chat succeeds and leaves the two messages of chat 2 alone.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM Messages")), 2);
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageUpdate::deleteAllChatMessagesReportsFailure() {
    Fixture f;
    QVERIFY(f.ready);
    add(f.messages, message(1, QStringLiteral("stays")));
    QVERIFY(f.messages.updateDeliveryStatus(1, kHash, at(1), CoreApi::MessageDeliveryStatus::Read));
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON "
                                           "Messages BEGIN SELECT RAISE(ABORT, 'no'); END")}));
    QVERIFY(!f.messages.deleteAllChatMessages(1));
    // The join counts a message only if its text row is still there, so a single count covers both
    // tables.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM Messages JOIN MessagesText ON "
                                          "MessagesText.rowid = Messages.id")),
             1);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessageStatuses")), 1);
    QVERIFY(noTransactionOpen(f.db()));
}

// Both ways of deleting must leave the same thumbnails, so one test body runs with each and shares
// its expectations.
void TestLocalMessagesStorageUpdate::deletedMessagesTakeTheirThumbnails_data() {
    QTest::addColumn<bool>("clear");
    QTest::newRow("deleted one by one") << false;
    QTest::newRow("chat cleared") << true;
}

// A thumbnail goes with the last message that shows it, unless a file of the container shows it
// too: kept, it would take container space for good.
void TestLocalMessagesStorageUpdate::deletedMessagesTakeTheirThumbnails() {
    QFETCH(bool, clear);
    Fixture f;
    QVERIFY(f.ready);
    // Adds an image message and returns the id of its thumbnail, or 0 on failure. Bytes with id 0
    // store a new thumbnail; empty bytes with an existing id reuse that one. The result is taken
    // from stored, which is read only after the insert has filled it in, because the condition of
    // ?: is evaluated first.
    const auto addImage = [&f](qint64 chatId, quint64 senderMessageId, const QByteArray& thumbnail,
                               qint64 thumbnailId) {
        ContentFileInfo content;
        content.fileMimeType = CoreApi::MIMETYPE_IMAGE;
        content.thumbnail = thumbnail;
        content.thumbnailId = thumbnailId;
        qint64 id = 0;
        qint64 stored = 0;
        return f.messages.addNewMessageWithContent(
                   inChat(chatId, senderMessageId, kHash, QStringLiteral("look")), content, id,
                   stored, false)
                   ? stored
                   : 0;
    };
    const qint64 shared = addImage(1, 1, "shared", 0);
    QVERIFY(shared != 0);
    // A forwarded copy in chat 2 shows the same thumbnail.
    QCOMPARE(addImage(2, 2, QByteArray(), shared), shared);
    const qint64 alone = addImage(1, 3, "alone", 0);
    const qint64 onFile = addImage(1, 4, "on a file", 0);
    QVERIFY(alone != 0 && onFile != 0);
    QVERIFY(f.files().createDirectory(QStringLiteral("/docs")));
    auto file = f.files().getFileDescriptor(QStringLiteral("/docs/a.jpg"));
    // The file is opened for writing and closed again without data: it only has to exist at that
    // path before a thumbnail is attached to it.
    QVERIFY(file && file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok);
    QCOMPARE(file->close(), CoreApi::FileResult::Ok);
    QVERIFY(f.files().setThumbnailForFileWithExistingThumbnailId(QStringLiteral("/docs/a.jpg"),
                                                                 onFile));
    const QString thumbnails = QStringLiteral("SELECT id FROM thumbnails ORDER BY id");

    if (clear) {
        QVERIFY(f.messages.deleteAllChatMessages(1));
    } else {
        // These are the three messages of chat 1, the same set that the clearing branch removes.
        // Message 2 in chat 2 stays for now.
        for (const quint64 senderMessageId : {1, 3, 4}) {
            QVERIFY(f.messages.deleteMessage(senderMessageId, kHash));
        }
    }
    // Only "alone" is gone: "shared" is still shown by message 2 and "on a file" by /docs/a.jpg.
    QCOMPARE(column(f.db(), thumbnails),
             QStringList({QString::number(shared), QString::number(onFile)}));
    // The image is read back through both remaining users, since a surviving row in the table does
    // not prove that its content can still be reached.
    QCOMPARE(f.files().getThumbnail(QStringLiteral("/docs/a.jpg")), QByteArray("on a file"));
    QList<std::shared_ptr<_Message>> copy;
    QVERIFY(f.messages.getChatMessages(2, 0, 10, copy));
    QCOMPARE(copy.size(), 1);
    QCOMPARE(copy.first()->contentFileInfo.thumbnail, QByteArray("shared"));

    // This removes the last message showing "shared", so its thumbnail goes now, while the one
    // held by the file stays.
    QVERIFY(f.messages.deleteMessage(2, kHash));
    QCOMPARE(column(f.db(), thumbnails), QStringList{QString::number(onFile)});

    // A deletion that fails keeps the thumbnail of the message it keeps.
    const qint64 kept = addImage(2, 5, "kept", 0);
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TEMP TRIGGER refuseDelete BEFORE DELETE ON "
                                           "Messages BEGIN SELECT RAISE(ABORT, 'no'); END")}));
    // Message 5 is the only one left in chat 2, so clearing the chat and deleting that message
    // both run into the same trigger.
    QVERIFY(clear ? !f.messages.deleteAllChatMessages(2) : !f.messages.deleteMessage(5, kHash));
    // Dropping the thumbnail has to be undone together with the refused deletion, or message 5
    // would point at an image that no longer exists.
    QCOMPARE(column(f.db(), thumbnails),
             QStringList({QString::number(onFile), QString::number(kept)}));
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageUpdate::smallLookups() {
    Fixture f;
    QVERIFY(f.ready);
    Data data = message(1, QStringLiteral("a"));
    data.downloadUrl = QStringLiteral("https://example.invalid/a");
    ContentFileInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/shared.bin");
    content.fileMimeType = QByteArrayLiteral("application/octet-stream");
    qint64 first = 0;
    qint64 thumbnailId = 0;
    QVERIFY(f.messages.addNewMessageWithContent(data, content, first, thumbnailId, false));
    // Both messages name the same content file, so a lookup by file name has to return a list and
    // not a single id.
    qint64 second = 0;
    QVERIFY(f.messages.addNewMessageWithContent(message(2, QStringLiteral("b")), content, second,
                                                thumbnailId, false));

    QList<qint64> ids;
    // False here means that no message uses the file. The list stays empty, so the next call can
    // reuse it without a clear.
    QVERIFY(!f.messages.GetMsgsIdsByFileName(QStringLiteral("/.chats/1/none.bin"), ids));
    QVERIFY(f.messages.GetMsgsIdsByFileName(content.contentFileName, ids));
    QCOMPARE(ids, QList<qint64>({first, second}));

    // The starting text is there to show that an unknown id leaves the caller's string as it was
    // rather than emptying it.
    QString url = QStringLiteral("unchanged");
    f.messages.getMessageDownloadUrl(url, first + 1000);
    QCOMPARE(url, QStringLiteral("unchanged"));
    f.messages.getMessageDownloadUrl(url, first);
    QCOMPARE(url, data.downloadUrl);
}

// The guiless main creates a QCoreApplication, so the test runs without a display. The moc output
// is included below because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLocalMessagesStorageUpdate)
#include "tst_localmessagesstorageupdate.moc"
