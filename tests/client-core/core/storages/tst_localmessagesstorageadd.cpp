#include <QtTest>
#include <limits>

#include "core/api/messages/types/mimetypes.h"
#include "messagesstoragetestsupport.h"

using namespace encryptedstoragetest;
using namespace messagestest;

namespace {

qint64 sequence(const QSqlDatabase& db) {
    return scalar(db, QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='Messages'"))
        .toLongLong();
}

int count(const QSqlDatabase& db, const QString& sql) {
    return scalar(db, sql).toInt();
}

}  // namespace

class TestLocalMessagesStorageAdd : public QObject {
    Q_OBJECT
private slots:
    void newMessageUsesItsIdAsSenderMessageId();
    void givenIdIsKept();
    void everyFieldReadsBack();
    void sameSenderIdentityReplacesTheRow();
    void missingFieldsAreReported();
    void reservedIdsAreConsecutive();
    void thumbnails_data();
    void thumbnails();
    void resizesAreNumberedInOrder();
    void previewOncePerMessage();
    void serverMessageId();
    void failedInsertLeavesNothing();
    void failedResizeUndoesTheMessageAndIsReported();
    void failedInsertKeepsTheRestOfThePack();
};

void TestLocalMessagesStorageAdd::newMessageUsesItsIdAsSenderMessageId() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 seq = sequence(f.db());

    qint64 id = -1;
    QVERIFY(f.messages.addNewMessage(message(0, QStringLiteral("own")), id, false));
    QCOMPARE(id, seq + 1);
    qint64 second = -1;
    QVERIFY(f.messages.addNewMessage(message(0, QStringLiteral("again")), second, false));
    QCOMPARE(second, seq + 2);

    QCOMPARE(column(f.db(), QStringLiteral("SELECT id - senderMessageId FROM Messages")),
             QStringList({"0", "0"}));
    auto stored = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessageBySenderMessageId(id, QByteArrayLiteral("\xaa\x01"), stored));
    QCOMPARE(stored->id, id);
    QCOMPARE(stored->text, QStringLiteral("own"));
}

void TestLocalMessagesStorageAdd::givenIdIsKept() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 seq = sequence(f.db());

    qint64 id = seq + 500;
    QVERIFY(f.messages.addNewMessage(message(77, QStringLiteral("given")), id, true));
    QCOMPARE(id, seq + 500);
    QCOMPARE(column(f.db(), QStringLiteral("SELECT (id - %1) || ':' || senderMessageId FROM "
                                           "Messages")
                                .arg(seq)),
             QStringList{QStringLiteral("500:77")});
    // The sequence follows the highest id, so the next message comes after it.
    QCOMPARE(add(f.messages, message(78, QStringLiteral("next"))), seq + 501);
}

void TestLocalMessagesStorageAdd::everyFieldReadsBack() {
    Fixture f;
    QVERIFY(f.ready);
    const quint64 big = std::numeric_limits<quint64>::max() - 6;

    LocalMessagesStorageInterface::_MessageData data = message(1ULL << 63, QStringLiteral("hi"));
    data.textEntities = QByteArrayLiteral("{\"entities\":[],\"version\":1}");
    data.type = CoreApi::MessageType::OutgoingFromOtherDevice;
    data.dateTime = at(1700000000123);
    data.destructionDateTime = at(1700000900000);
    data.storageFileId = big;
    data.storageFileName = big - 1;
    data.encryptedFileSize = 4096;
    data.storageDevId = big - 2;
    data.senderDevHash = big - 3;
    data.storageAddr = QStringLiteral("10.0.0.1:443");
    data.attributes = big - 4;
    data.replyMessageId = 55;
    data.replyMessageSenderHash = QByteArrayLiteral("\x00\xbb");
    data.serverMessageId = 9000;
    data.pushType = 1;
    data.pushTypeOverride = true;
    data.mentioned = true;
    data.blocksCount = 3;
    data.downloadUrl = QStringLiteral("https://example.invalid/blob");
    const qint64 id = add(f.messages, data);
    QVERIFY(id != 0);

    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(m->id, id);
    QCOMPARE(m->chatId, qint64(1));
    QCOMPARE(m->contactId, qint64(2));
    QCOMPARE(m->text, QStringLiteral("hi"));
    QCOMPARE(m->textEntities, data.textEntities);
    QCOMPARE(m->type, CoreApi::MessageType::OutgoingFromOtherDevice);
    QCOMPARE(m->dateTime, data.dateTime);
    QCOMPARE(m->destructionDateTime, data.destructionDateTime);
    QCOMPARE(m->storageFileId, big);
    QCOMPARE(m->storageFileName, big - 1);
    QCOMPARE(m->encryptedFileSize, quint64(4096));
    QCOMPARE(m->storageDevId, big - 2);
    QCOMPARE(m->senderDevHash, big - 3);
    QCOMPARE(quint64(m->senderMessageId), 1ULL << 63);
    QCOMPARE(m->senderHash, data.senderHash);
    QCOMPARE(m->storageAddr, data.storageAddr);
    QCOMPARE(m->attributes, big - 4);
    QCOMPARE(m->replyMessageId, qint64(55));
    QCOMPARE(m->replyMessageSenderHash, data.replyMessageSenderHash);
    QCOMPARE(m->serverMessageId, qint64(9000));
    QVERIFY(m->fromPush);
    QVERIFY(m->pushType2);
    QVERIFY(m->mentioned);
    // Content columns belong to content messages only.
    QCOMPARE(m->blocksCount, quint16(0));
    QVERIFY(m->downloadUrl.isEmpty());
    QVERIFY(m->contentFileInfo.fileMimeType.isEmpty());
    // Hashes and entities are stored as bytes, which lookups by bytes find.
    QCOMPARE(column(f.db(), QStringLiteral("SELECT typeof(senderHash) || typeof(textEntities) || "
                                           "typeof(replyMessageSenderHash) FROM Messages")),
             QStringList{QStringLiteral("blobblobblob")});
}

void TestLocalMessagesStorageAdd::sameSenderIdentityReplacesTheRow() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 first = add(f.messages, message(40, QStringLiteral("first copy")));
    QVERIFY(first != 0);
    const qint64 second = add(f.messages, message(40, QStringLiteral("second copy")));
    QCOMPARE(second, first + 1);
    QCOMPARE(column(f.db(), QStringLiteral("SELECT id FROM Messages")),
             QStringList{QString::number(second)});
    auto m = std::make_shared<_Message>();
    QVERIFY(!f.messages.getChatMessage(first, m));
    QVERIFY(f.messages.getChatMessage(second, m));
    QCOMPARE(m->text, QStringLiteral("second copy"));
}

void TestLocalMessagesStorageAdd::missingFieldsAreReported() {
    Fixture f;
    QVERIFY(f.ready);
    LocalMessagesStorageInterface::_MessageData data = message(5, QString());
    data.receiverHash = QByteArrayLiteral("me");
    data.chatIdOnServer = 321;
    const qint64 id = add(f.messages, data);
    QVERIFY(id != 0);
    QCOMPARE(f.reports->validationErrors.size(), 1);
    const RecordingErrorsReports::Report report = f.reports->validationErrors.first();
    QCOMPARE(report.text, QStringLiteral("Empty text in message"));
    QCOMPARE(report.senderHash, data.senderHash);
    QCOMPARE(report.senderMessageId, qulonglong(5));
    QCOMPARE(report.receiverHash, QByteArrayLiteral("me"));
    QCOMPARE(report.chatIdOnServer, qlonglong(321));
    // Stored with an empty text row, so that it is read.
    QCOMPARE(
        column(f.db(),
               QStringLiteral("SELECT quote(text) FROM MessagesText WHERE rowid = %1").arg(id)),
        QStringList{QStringLiteral("''")});
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));

    // A content message without a MIME type; its text is not checked.
    QVERIFY(addWithContent(f.messages, message(6, QString()), QByteArray()) != 0);
    QCOMPARE(f.reports->validationErrors.size(), 2);
    QCOMPARE(f.reports->validationErrors.last().text, QStringLiteral("Empty mimeType in message"));
    QVERIFY(f.reports->sqlErrors.isEmpty());
}

void TestLocalMessagesStorageAdd::reservedIdsAreConsecutive() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 seq = sequence(f.db());
    const qint64 first = f.messages.reserveNextMessageId();
    const qint64 second = f.messages.reserveNextMessageId();
    QCOMPARE(first, seq + 1);
    QCOMPARE(second, seq + 2);

    QVERIFY(
        f.messages.addNewMessageWithPredefinedId(message(900, QStringLiteral("reserved")), first));
    QCOMPARE(add(f.messages, message(901, QStringLiteral("later"))), seq + 3);
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(first, m));
    QCOMPARE(m->senderMessageId, qint64(900));

    qint64 thumbnailId = -1;
    ContentFileInfo content;
    content.fileMimeType = QByteArrayLiteral("application/octet-stream");
    QVERIFY(f.messages.addNewMessageWithContentWithPredefinedId(message(902, QStringLiteral("f")),
                                                                content, second, thumbnailId));
    QVERIFY(f.messages.getChatMessage(second, m));
    QCOMPARE(m->senderMessageId, qint64(902));
    QCOMPARE(thumbnailId, qint64(-1));
}

void TestLocalMessagesStorageAdd::thumbnails_data() {
    QTest::addColumn<qint64>("givenId");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("expectThumbnail");
    QTest::newRow("existing thumbnail") << qint64(7) << QByteArray() << true;
    QTest::newRow("existing id wins over bytes") << qint64(7) << QByteArray("new") << true;
    QTest::newRow("new thumbnail") << qint64(0) << QByteArray("\x89PNG-small") << true;
    QTest::newRow("none") << qint64(0) << QByteArray() << false;
}

void TestLocalMessagesStorageAdd::thumbnails() {
    QFETCH(qint64, givenId);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expectThumbnail);
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO thumbnails(Id, thumbnail, refcount) "
                                           "VALUES(7, x'0707', 1)")}));

    ContentFileInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/a.png");
    content.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    content.thumbnailId = givenId;
    content.thumbnail = bytes;
    qint64 id = 0;
    qint64 thumbnailId = -1;
    QVERIFY(f.messages.addNewMessageWithContent(message(3, QStringLiteral("pic")), content, id,
                                                thumbnailId, false));

    const QVariant stored =
        scalar(f.db(), QStringLiteral("SELECT thumbnailid FROM Messages WHERE id = %1").arg(id));
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    if (!expectThumbnail) {
        QVERIFY(stored.isNull());
        QCOMPARE(thumbnailId, qint64(-1));
        QVERIFY(m->contentFileInfo.thumbnail.isEmpty());
        return;
    }
    QCOMPARE(stored.toLongLong(), thumbnailId);
    QCOMPARE(m->contentFileInfo.thumbnailId, thumbnailId);
    if (givenId != 0) {
        QCOMPARE(thumbnailId, givenId);
        // One more message uses it.
        QCOMPARE(count(f.db(), QStringLiteral("SELECT refcount FROM thumbnails WHERE Id = 7")), 2);
        QCOMPARE(m->contentFileInfo.thumbnail, QByteArray("\x07\x07"));
    } else {
        QVERIFY(thumbnailId != 7 && thumbnailId > 0);
        QCOMPARE(
            count(f.db(),
                  QStringLiteral("SELECT refcount FROM thumbnails WHERE Id = %1").arg(thumbnailId)),
            1);
        QCOMPARE(m->contentFileInfo.thumbnail, bytes);
    }
}

void TestLocalMessagesStorageAdd::resizesAreNumberedInOrder() {
    Fixture f;
    QVERIFY(f.ready);
    ContentFileInfo content;
    content.contentFileName = QStringLiteral("/.chats/1/big.jpg");
    content.contentFileSize = 123456;
    content.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    for (int i = 0; i < 3; ++i) {
        ResizeInfoInternal resize;
        resize.width = 100 * (i + 1);
        resize.height = 50 * (i + 1);
        resize.format = static_cast<qint8>(i % 2);
        resize.path = QStringLiteral("/.chats/1/r%1.jpg").arg(i);
        resize.state = i == 0 ? CoreApi::MessageResizeState::Available
                              : CoreApi::MessageResizeState::NotDownloaded;
        // The last copy is neither downloaded nor downloadable: readers leave it out.
        resize.downloadUrl =
            i == 2 ? QByteArray() : QByteArray("https://r/") + QByteArray::number(i);
        resize.downloadSize = 1000 + i;
        content.resizes << resize;
    }
    LocalMessagesStorageInterface::_MessageData data = message(8, QStringLiteral("photo"));
    data.blocksCount = 2;
    data.downloadUrl = QStringLiteral("https://example.invalid/big");
    qint64 id = 0;
    qint64 thumbnailId = 0;
    QVERIFY(f.messages.addNewMessageWithContent(data, content, id, thumbnailId, false));

    QCOMPARE(column(f.db(), QStringLiteral("SELECT resizeNumber || ':' || width || 'x' || height "
                                           "|| ':' || path || ':' || state FROM MessageResizes "
                                           "WHERE messageId = %1 ORDER BY resizeNumber")
                                .arg(id)),
             QStringList({"0:100x50:/.chats/1/r0.jpg:2", "1:200x100:/.chats/1/r1.jpg:0",
                          "2:300x150:/.chats/1/r2.jpg:0"}));
    QCOMPARE(column(f.db(), QStringLiteral("SELECT typeof(fileMimeType) || ':' || blocksCount || "
                                           "':' || downloadUrl FROM Messages")),
             QStringList{QStringLiteral("blob:2:https://example.invalid/big")});

    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QCOMPARE(m->contentFileInfo.contentFileName, content.contentFileName);
    QCOMPARE(m->contentFileInfo.contentFileSize, quint64(123456));
    QCOMPARE(m->contentFileInfo.fileMimeType, QByteArray(CoreApi::MIMETYPE_IMAGE));
    QCOMPARE(m->blocksCount, quint16(2));
    const QList<ResizeInfoInternal>& resizes = m->contentFileInfo.resizes;
    QCOMPARE(resizes.size(), 2);
    QCOMPARE(resizes.at(0).width, 100);
    QCOMPARE(resizes.at(0).downloadedSize, qint64(1000));
    QCOMPARE(resizes.at(1).width, 200);
    QCOMPARE(resizes.at(1).format, qint8(1));
    QCOMPARE(resizes.at(1).downloadUrl, QByteArray("https://r/1"));
    QCOMPARE(resizes.at(1).downloadSize, qint64(1001));
    QCOMPARE(resizes.at(1).downloadedSize, qint64(0));
}

void TestLocalMessagesStorageAdd::previewOncePerMessage() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = add(f.messages, message(9, QStringLiteral("see https://nuvaro.example")));
    QVERIFY(id != 0);
    CoreApi::MessagePreviewInfo info;
    info.url = QStringLiteral("https://nuvaro.example");
    info.normalizedUrl = QStringLiteral("https://nuvaro.example/");
    info.title = QStringLiteral("Title");
    info.scaledImage = QByteArray("\x00\x01", 2);
    info.imageWidth = 640;
    info.imageHeight = 480;
    info.imageUrl = QStringLiteral("https://nuvaro.example/i.png");
    info.description = QStringLiteral("Description");
    info.valid = true;
    info.sign = QByteArrayLiteral("sig");
    QVERIFY(f.messages.addMessagePreview(id, info));
    QVERIFY(!f.messages.addMessagePreview(id, info));

    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QVERIFY(m->previewInfo);
    QCOMPARE(m->previewInfo->url, info.url);
    QCOMPARE(m->previewInfo->normalizedUrl, info.normalizedUrl);
    QCOMPARE(m->previewInfo->title, info.title);
    QCOMPARE(m->previewInfo->scaledImage, info.scaledImage);
    QCOMPARE(m->previewInfo->imageWidth, 640);
    QCOMPARE(m->previewInfo->imageHeight, 480);
    QCOMPARE(m->previewInfo->imageUrl, info.imageUrl);
    QCOMPARE(m->previewInfo->description, info.description);
    QVERIFY(m->previewInfo->valid);
    QCOMPARE(m->previewInfo->sign, info.sign);
    QVERIFY(!m->previewImage);

    QVERIFY(f.messages.updateMessagePreviewImage(id, QByteArrayLiteral("full image")));
    m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(id, m));
    QVERIFY(m->previewImage);
    QCOMPARE(*m->previewImage, QByteArrayLiteral("full image"));
}

void TestLocalMessagesStorageAdd::serverMessageId() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 id = add(f.messages, message(10, QStringLiteral("sent")));
    QVERIFY(f.messages.addServerMessageId(id, 4242));
    QCOMPARE(f.messages.getChatMessageByServerMessageId(1, 4242)->id, id);
}

void TestLocalMessagesStorageAdd::failedInsertLeavesNothing() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(runAll(f.db(), {QStringLiteral("INSERT INTO thumbnails(Id, thumbnail, refcount) "
                                           "VALUES(7, x'0707', 1)")}));
    const qint64 thumbnailsBefore =
        count(f.db(), QStringLiteral("SELECT count(*) FROM thumbnails"));

    // Chat 99 does not exist: the foreign key refuses the row.
    LocalMessagesStorageInterface::_MessageData data = message(11, QStringLiteral("lost"));
    data.chatId = 99;
    data.receiverHash = QByteArrayLiteral("me");
    ContentFileInfo content;
    content.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    content.thumbnailId = 7;
    qint64 id = 0;
    qint64 thumbnailId = 0;
    QVERIFY(!f.messages.addNewMessageWithContent(data, content, id, thumbnailId, false));
    content.thumbnailId = 0;
    content.thumbnail = QByteArrayLiteral("bytes");
    QVERIFY(!f.messages.addNewMessage(data, id, false));
    QVERIFY(!f.messages.addNewMessageWithContent(data, content, id, thumbnailId, false));
    QCOMPARE(id, qint64(0));

    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM Messages")), 0);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
    // The thumbnail work of the failed inserts is undone with them.
    QCOMPARE(count(f.db(), QStringLiteral("SELECT refcount FROM thumbnails WHERE Id = 7")), 1);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM thumbnails")), thumbnailsBefore);
    QVERIFY(noTransactionOpen(f.db()));

    // The row never reached the table, so there is no storage error of it to report.
    QVERIFY(f.reports->sqlErrors.isEmpty());

    // A stored message is not replaced by a failing one with its identity.
    const qint64 kept = add(f.messages, message(12, QStringLiteral("kept")));
    QVERIFY(kept != 0);
    data = message(12, QStringLiteral("intruder"));
    data.chatId = 99;
    QVERIFY(!f.messages.addNewMessage(data, id, false));
    auto m = std::make_shared<_Message>();
    QVERIFY(f.messages.getChatMessage(kept, m));
    QCOMPARE(m->text, QStringLiteral("kept"));
    QVERIFY(noTransactionOpen(f.db()));
}

void TestLocalMessagesStorageAdd::failedResizeUndoesTheMessageAndIsReported() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(runAll(f.db(), {QStringLiteral("CREATE TEMP TRIGGER refuseResizes BEFORE INSERT ON "
                                           "MessageResizes BEGIN SELECT RAISE(ABORT, 'resize "
                                           "refused'); END")}));
    LocalMessagesStorageInterface::_MessageData data = message(13, QStringLiteral("photo"));
    data.receiverHash = QByteArrayLiteral("me");
    data.chatIdOnServer = 77;
    ContentFileInfo content;
    content.fileMimeType = QByteArray(CoreApi::MIMETYPE_IMAGE);
    content.thumbnail = QByteArrayLiteral("thumb");
    content.resizes << ResizeInfoInternal();
    qint64 id = 0;
    qint64 thumbnailId = 0;
    QVERIFY(!f.messages.addNewMessageWithContent(data, content, id, thumbnailId, false));
    QCOMPARE(id, qint64(0));

    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM Messages")), 0);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM MessagesText")), 0);
    QCOMPARE(count(f.db(), QStringLiteral("SELECT count(*) FROM thumbnails")), 0);
    QVERIFY(noTransactionOpen(f.db()));
    QCOMPARE(f.reports->sqlErrors.size(), 1);
    const RecordingErrorsReports::Report report = f.reports->sqlErrors.first();
    QVERIFY2(report.text.contains(QStringLiteral("resize refused")), qPrintable(report.text));
    QCOMPARE(report.senderHash, data.senderHash);
    QCOMPARE(report.senderMessageId, qulonglong(13));
    QCOMPARE(report.receiverHash, QByteArrayLiteral("me"));
    QCOMPARE(report.chatIdOnServer, qlonglong(77));
}

void TestLocalMessagesStorageAdd::failedInsertKeepsTheRestOfThePack() {
    Fixture f;
    QVERIFY(f.ready);
    f.messages.beginProcessingMessagePack();
    QVERIFY(AbstractLocalStorage::packProcessingInProgress_);
    const qint64 before = add(f.messages, message(20, QStringLiteral("before")));
    QVERIFY(before != 0);
    LocalMessagesStorageInterface::_MessageData broken = message(21, QStringLiteral("broken"));
    broken.chatId = 99;
    qint64 id = 0;
    QVERIFY(!f.messages.addNewMessage(broken, id, false));
    const qint64 after = add(f.messages, message(22, QStringLiteral("after")));
    QVERIFY(after != 0);
    f.messages.endProcessingMessagePack();
    QVERIFY(!AbstractLocalStorage::packProcessingInProgress_);

    QVERIFY(f.container.reopen());
    QCOMPARE(column(f.container.db(), QStringLiteral("SELECT MessagesText.text FROM Messages JOIN "
                                                     "MessagesText ON MessagesText.rowid = "
                                                     "Messages.id ORDER BY Messages.id")),
             QStringList({"before", "after"}));
}

QTEST_GUILESS_MAIN(TestLocalMessagesStorageAdd)
#include "tst_localmessagesstorageadd.moc"
