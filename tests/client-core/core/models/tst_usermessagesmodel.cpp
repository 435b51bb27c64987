/*
 * Tests the user messages model against a Rig that each test body builds for itself, so no state
 * passes from one test to the next. Messages enter in one of two ways: memoryMessage() with
 * appendMessage() puts an object with a chosen id straight into the cache, while stored() with
 * rig.add() writes a storage row and returns the id it got. A test then calls the model and
 * compares its return values, its recorded last message per chat, the signals caught by spies and
 * the calls noted by the rig's transfer component. rig.ready has to be checked before the model is
 * used.
 */
#include <QSignalSpy>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "messagesmodeltestsupport.h"

using messagesmodeltest::Rig;
using messagestest::at;
using Data = LocalMessagesStorageInterface::_MessageData;
using Result = UserMessagesModelInterface::MessagesResult;
using Remove = CoreApi::MessageRemoveResultStruct;

namespace {

// Builds a message for the cache alone, with an id chosen by the test. The sender's own number is
// 1000 + id, so id 2 is found in the sender index under 1002. Local id and sender number therefore
// never coincide, and mixing them up makes a check fail.
std::shared_ptr<_Message> memoryMessage(qint64 id, qint64 chatId, qint64 msecs,
                                        const QByteArray& mime = QByteArray()) {
    auto message = std::make_shared<_Message>();
    message->id = id;
    message->chatId = chatId;
    message->senderHash = QByteArrayLiteral("\xaa\x01");
    message->senderMessageId = 1000 + id;
    message->dateTime = at(msecs);
    message->contentFileInfo.fileMimeType = mime;
    return message;
}

// Builds a row for rig.add(). The local id is not chosen here, so tests must keep the one
// rig.add() returns. The text follows the sender number, for example "m11" for 11. Chat and type
// are set after the helper has filled the rest.
Data stored(qint64 chatId, quint64 senderMessageId, qint64 msecs,
            CoreApi::MessageType type = CoreApi::MessageType::Incoming) {
    Data data =
        messagestest::message(senderMessageId, QStringLiteral("m%1").arg(senderMessageId), msecs);
    data.chatId = chatId;
    data.type = type;
    return data;
}

// Row is the emission and column the signal argument. The row must exist, because QSignalSpy::at()
// does not tolerate an index out of range.
QList<qint64> idsArg(const QSignalSpy& spy, int row, int column) {
    return spy.at(row).at(column).value<QList<qint64>>();
}

}  // namespace

// Qt Test runs the private slots as test cases, and a slot named with the suffix _data supplies
// the rows for the slot without it. The two names of such a pair must stay in step, or the test
// runs without its rows.
class TstUserMessagesModel : public QObject {
    Q_OBJECT
private slots:
    void initialisesAfterItsDependencies();
    void appendingKnownIdChangesNothing();
    void emptyMimeTypeBecomesText();
    void evictionIsFirstInFirstOut();
    void lastMessageFollowsDates();
    void hiddenMessageIsNeverLast();
    void contentFileSize_data();
    void contentFileSize();
    void gettersOfUnknownMessage();
    void editedFlagOfRemovedMessage();
    void replyId_data();
    void replyId();
    void removingLastMessagePicksNewestRemaining();
    void removeChatMessagesAsksServerAndCountsUnread();
    void removeChatMessagesKeepsOtherChats();
    void markMessagesRemoved();
    void clearChatMessages();
    void removeFromCacheOnlyForgets();
    void lastMessageOfCachedMessageIsRecorded();
    void serverTimeUsesDelta();
};

void TstUserMessagesModel::initialisesAfterItsDependencies() {
    messagesmodeltest::Rig rig;
    QVERIFY(rig.ready);
    // Initialising the model passes the chat info's modified timestamp to the transfer component
    // exactly once.
    QCOMPARE(rig.transfer->modifiedTimestamps, QList<QDateTime>{rig.chatInfo->modifiedTimestamp});

    // The model's edited-message signal reaches the transfer component.
    emit rig.model->callbackMessageEditedRawData(42, QByteArrayLiteral("raw"), "sender");
    QCOMPARE(rig.transfer->editedRawData.size(), 1);
    QCOMPARE(rig.transfer->editedRawData.first().first, qint64(42));

    // Gives deinitialize() a cached message and a recorded last message to drop; both must be gone
    // afterwards.
    rig.model->appendMessage(memoryMessage(1, 1, 100));
    rig.model->deinitialize();
    QVERIFY(!rig.model->isCached(1));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(0));
    // The size staying at 1 shows that deinitialize() also cut the connection to the transfer
    // component, which is still initialised at this point.
    emit rig.model->callbackMessageEditedRawData(43, QByteArray(), "sender");
    QCOMPARE(rig.transfer->editedRawData.size(), 1);

    // A transfer component that is not initialised stops the model.
    rig.transfer->deinitialize();
    QVERIFY(!rig.model->initialize());
    // With just the storage and the converter supplied, initialize() has to report failure by
    // returning false, not by dereferencing a null dependency.
    UserMessagesModel orphan(nullptr, nullptr, rig.storage, nullptr, rig.converter, nullptr,
                             nullptr, nullptr, LazyPtr<ChatInfoInterface>(), nullptr);
    QVERIFY(!orphan.initialize());
}

void TstUserMessagesModel::appendingKnownIdChangesNothing() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    rig.model->appendMessage(memoryMessage(1, 1, 100));
    QCOMPARE(last.count(), 1);

    // Same id, but another chat, a later date and a text. Were it accepted, chat 2 would record
    // message 1, the signal count would reach 2 and the text would read "other".
    auto other = memoryMessage(1, 2, 900);
    other->text = QStringLiteral("other");
    rig.model->appendMessage(other);
    QCOMPARE(last.count(), 1);
    QString text;
    QCOMPARE(rig.model->getMessageText(1, text), Result::Success);
    QCOMPARE(text, QString());
    QCOMPARE(rig.model->recordedLastMessageId(2), qint64(0));
}

void TstUserMessagesModel::emptyMimeTypeBecomesText() {
    Rig rig;
    QVERIFY(rig.ready);
    // Read from the storage, where a text message has no MIME type.
    const qint64 id = rig.add(stored(1, 11, 100));
    QVERIFY(id);
    QByteArray mime;
    QCOMPARE(rig.model->getMessageMimeType(id, mime), Result::Success);
    QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_TEXT));
    // The cached object itself carries the text type, so code reading the field directly agrees
    // with the getter.
    QCOMPARE(rig.model->getMessageById(id)->contentFileInfo.fileMimeType,
             QByteArray(CoreApi::MIMETYPE_TEXT));
}

// The cache evicts in order of insertion. Ids 1001 and 1002 must lie above kCacheCapacity, since
// appending an id that is already cached changes nothing and would evict nothing.
void TstUserMessagesModel::evictionIsFirstInFirstOut() {
    Rig rig;
    QVERIFY(rig.ready);
    // Message 2 is the chat's newest; message 1 leaves the cache before the cache is full.
    for (qint64 id = 1; id <= UserMessagesModel::kCacheCapacity; ++id) {
        rig.model->appendMessage(memoryMessage(id, 1, id == 2 ? 999999 : id));
    }
    // Frees one place, which 1001 then takes without pushing anything out. The removed id must
    // also leave the eviction order; otherwise the next eviction would be spent on the absent 1
    // and message 2 would survive.
    rig.model->removeMessage(1);
    rig.model->appendMessage(memoryMessage(1001, 1, 1001));
    QVERIFY(rig.model->isCached(2));

    // Reading does not refresh a place in the cache.
    QString text;
    QCOMPARE(rig.model->getMessageText(2, text), Result::Success);

    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    rig.model->appendMessage(memoryMessage(1002, 1, 1002));
    QVERIFY(!rig.model->isCached(2));
    // 1002 is here the sender number of message 2 (1000 + 2), not of the message just appended,
    // whose number is 2002. Eviction has to clear the sender index along with the cache, while
    // 1003, belonging to message 3, stays.
    QVERIFY(!rig.model->isIndexedBySender(QByteArrayLiteral("\xaa\x01"), 1002));
    QVERIFY(rig.model->isCached(3));
    QVERIFY(rig.model->isCached(1002));
    QVERIFY(rig.model->isIndexedBySender(QByteArrayLiteral("\xaa\x01"), 1003));
    // Eviction forgets the object but not the chat's record. Message 2 with date 999999 is still
    // newer than 1002, so the record stays and no signal is sent.
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(2));
    QCOMPARE(last.count(), 0);
}

void TstUserMessagesModel::lastMessageFollowsDates() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    // Only a strictly later date replaces the recorded message. The first 500 sets the record to
    // 1, the second 500 is a tie and loses, and 400 is older, which leaves one signal. Then 501
    // wins and sends the second.
    rig.model->appendMessage(memoryMessage(1, 1, 500));
    rig.model->appendMessage(memoryMessage(2, 1, 500));
    rig.model->appendMessage(memoryMessage(3, 1, 400));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(1));
    QCOMPARE(last.count(), 1);

    rig.model->appendMessage(memoryMessage(4, 1, 501));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(4));
    QCOMPARE(last.count(), 2);
    // The signal's arguments are the chat id followed by the id of the new last message.
    QCOMPARE(last.at(1).at(0).toLongLong(), qint64(1));
    QCOMPARE(last.at(1).at(1).toLongLong(), qint64(4));
}

void TstUserMessagesModel::hiddenMessageIsNeverLast() {
    Rig rig;
    QVERIFY(rig.ready);
    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    // A hidden message is passed over even when the chat has no other candidate, so the record
    // stays 0. Later the hidden message dated 1000 does not displace the visible one dated 100.
    rig.model->appendMessage(memoryMessage(1, 1, 900, CoreApi::MIMETYPE_REMOVED_HIDDEN));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(0));
    rig.model->appendMessage(memoryMessage(2, 1, 100));
    rig.model->appendMessage(memoryMessage(3, 1, 1000, CoreApi::MIMETYPE_REMOVED_HIDDEN));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(2));
    QCOMPARE(last.count(), 1);
}

// The state column holds the numeric value that is cast to MessageContentState. A size of 10 means
// the plain content size is reported and 20 the encrypted size, as set in the test body.
void TstUserMessagesModel::contentFileSize_data() {
    QTest::addColumn<int>("state");
    QTest::addColumn<quint64>("size");
    QTest::newRow("uploading") << 0 << quint64(10);
    QTest::newRow("available for download") << 1 << quint64(20);
    QTest::newRow("available") << 3 << quint64(10);
    QTest::newRow("absent") << 4 << quint64(20);
    QTest::newRow("download error") << 6 << quint64(20);
    QTest::newRow("available for upload") << 7 << quint64(10);
}

void TstUserMessagesModel::contentFileSize() {
    QFETCH(int, state);
    QFETCH(quint64, size);
    Rig rig;
    QVERIFY(rig.ready);
    auto message = memoryMessage(1, 1, 100, CoreApi::MIMETYPE_DATA);
    // The two sizes differ so that the result reveals which field was read.
    message->contentFileInfo.contentFileSize = 10;
    message->encryptedFileSize = 20;
    message->contentState = static_cast<CoreApi::MessageContentState>(state);
    rig.model->appendMessage(message);
    quint64 value = 0;
    QCOMPARE(rig.model->getMessageContentFileSize(1, value), Result::Success);
    QCOMPARE(value, size);
}

void TstUserMessagesModel::gettersOfUnknownMessage() {
    Rig rig;
    QVERIFY(rig.ready);
    // The output variables start with recognisable values, "kept" and 7, because a getter that
    // fails must leave them untouched.
    QString text = QStringLiteral("kept");
    QCOMPARE(rig.model->getMessageText(404, text), Result::MessageNotFound);
    QCOMPARE(text, QStringLiteral("kept"));
    qint64 value = 7;
    QCOMPARE(rig.model->getMessageReplyId(404, value), Result::MessageNotFound);
    QCOMPARE(rig.model->getContactMessageContactId(404, value), Result::MessageNotFound);
    QCOMPARE(value, qint64(7));
    CoreApi::MessageInfo info;
    QByteArray mime;
    QCOMPARE(rig.model->getMessageInfo(404, info, mime), Result::MessageNotFound);

    // A stored message is read once and then served from the cache.
    const qint64 id = rig.add(stored(3, 31, 100));
    QCOMPARE(rig.model->getMessageInfo(id, info, mime), Result::Success);
    QCOMPARE(info.chatId, qint64(3));
    QVERIFY(info.group);
    QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_TEXT));
    QVERIFY(rig.model->isCached(id));

    // Kinds checked by the getters.
    QList<CoreApi::ResizeInfo> resizes;
    // A plain text message is the wrong kind for the image and preview getters. The contact getter
    // answers MessageNotFound instead, the same result as for an unknown id, so its callers cannot
    // tell the two cases apart.
    QCOMPARE(rig.model->getImageMessageResizes(id, resizes), Result::WrongMessageKind);
    CoreApi::MessagePreviewInfo preview;
    QCOMPARE(rig.model->getMessagePreviewInfo(id, preview), Result::WrongMessageKind);
    QCOMPARE(rig.model->getContactMessageContactId(id, value), Result::MessageNotFound);

    auto contact = memoryMessage(9, 1, 100, CoreApi::MIMETYPE_CONTACT);
    // A contact message carries the contact's hash as hex text, here "cc05". The getter has to
    // turn it back into bytes and look up the contact, which gives id 5 and replaces the 7 still
    // held in value.
    contact->text = QString::fromLatin1(QByteArrayLiteral("\xcc\x05").toHex());
    rig.model->appendMessage(contact);
    QCOMPARE(rig.model->getContactMessageContactId(9, value), Result::Success);
    QCOMPARE(value, qint64(5));

    auto withPreview = memoryMessage(10, 1, 100);
    withPreview->previewInfo = std::make_shared<CoreApi::MessagePreviewInfo>();
    withPreview->previewInfo->url = QStringLiteral("https://example.invalid/");
    withPreview->text = withPreview->previewInfo->url;
    // Only a verified preview of the text's link is shown.
    withPreview->previewInfo->valid = true;
    rig.model->appendMessage(withPreview);
    QByteArray image;
    QString url;
    // The missing image is a result of its own, and the link is still handed back so that the
    // caller can show it.
    QCOMPARE(rig.model->getMessagePreviewImage(10, image, url), Result::PreviewWithoutImage);
    QCOMPARE(url, QStringLiteral("https://example.invalid/"));
    // The message was appended without a MIME type. Its preview makes the type text with preview,
    // not the plain text an empty type otherwise becomes.
    QCOMPARE(rig.model->getMessageMimeType(10, mime), Result::Success);
    QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_TEXT_WITH_PREVIEW));
}

void TstUserMessagesModel::editedFlagOfRemovedMessage() {
    Rig rig;
    QVERIFY(rig.ready);
    auto edited = memoryMessage(1, 1, 100);
    edited->edited = true;
    auto removed = memoryMessage(2, 1, 100, CoreApi::MIMETYPE_REMOVED);
    removed->edited = true;
    rig.model->appendMessage(edited);
    rig.model->appendMessage(removed);
    bool flag = false;
    QCOMPARE(rig.model->getMessageEditedFlag(1, flag), Result::Success);
    QVERIFY(flag);
    // flag is still true from the first call, so a false here proves that the getter wrote it. A
    // removed message hides its edited state although the field is set.
    QCOMPARE(rig.model->getMessageEditedFlag(2, flag), Result::Success);
    QVERIFY(!flag);
    QByteArray mime;
    QCOMPARE(rig.model->getMessageMimeType(2, mime), Result::Success);
    QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_REMOVED));
}

// replyMessageId is the number the replied message's sender gave it, not a local id. expectStored
// says that the getter should translate it into the local id returned by rig.add(). repliedChat
// and repliedMime describe the stored message with number 21.
void TstUserMessagesModel::replyId_data() {
    QTest::addColumn<qint64>("replyMessageId");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("expectStored");
    QTest::addColumn<qint64>("repliedChat");
    QTest::addColumn<QByteArray>("repliedMime");
    QTest::newRow("no reply") << qint64(0) << int(Result::Success) << false << qint64(1)
                              << QByteArray();
    QTest::newRow("deleted") << qint64(-1) << int(Result::RepliedMessageNotKnown) << false
                             << qint64(1) << QByteArray();
    QTest::newRow("unknown") << qint64(555) << int(Result::RepliedMessageNotKnown) << false
                             << qint64(1) << QByteArray();
    QTest::newRow("stored only") << qint64(21) << int(Result::Success) << true << qint64(1)
                                 << QByteArray();
    // A peer's reply may name a message of another chat by its key.
    QTest::newRow("in another chat")
        << qint64(21) << int(Result::RepliedMessageNotKnown) << false << qint64(2) << QByteArray();
    // The user removed it here; the peer replied to it later.
    QTest::newRow("removed here") << qint64(21) << int(Result::RepliedMessageNotKnown) << false
                                  << qint64(1) << QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN);
}

void TstUserMessagesModel::replyId() {
    QFETCH(qint64, replyMessageId);
    QFETCH(int, result);
    QFETCH(bool, expectStored);
    QFETCH(qint64, repliedChat);
    QFETCH(QByteArray, repliedMime);
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 repliedId = rig.add(stored(repliedChat, 21, 100));
    QVERIFY(repliedId);
    if (!repliedMime.isEmpty()) {
        // Changes the row in the storage directly, so the removal is already in place when the
        // reply is resolved.
        QVERIFY(rig.store.messages.updateMime(repliedId, repliedMime));
    }
    auto message = memoryMessage(50, 1, 200);
    message->replyMessageId = replyMessageId;
    // The sender hash and the sender's number together identify the replied message; the number
    // alone would not do, as each sender counts separately.
    message->replyMessageSenderHash = QByteArrayLiteral("\xaa\x01");
    rig.model->appendMessage(message);

    // 99 is neither 0 nor an expected id, so it shows whether a failed lookup left the output
    // alone.
    qint64 value = 99;
    QCOMPARE(int(rig.model->getMessageReplyId(50, value)), result);
    if (result == int(Result::Success)) {
        QCOMPARE(value, expectStored ? repliedId : qint64(0));
    } else {
        QCOMPARE(value, qint64(99));
    }
    // The message's details name the same quote, 0 for none known.
    CoreApi::MessageInfo info;
    QByteArray mimeType;
    QCOMPARE(rig.model->getMessageInfo(50, info, mimeType), Result::Success);
    // The details succeed even where the reply getter reports RepliedMessageNotKnown. A reply to
    // -1 stays -1, while 555, a message in chat 2 and a message hidden here become 0. A reply to
    // 21 in the same chat becomes the local id.
    QCOMPARE(info.replyId,
             replyMessageId == -1 ? qint64(-1) : (expectStored ? repliedId : qint64(0)));
}

void TstUserMessagesModel::removingLastMessagePicksNewestRemaining() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 older = rig.add(stored(1, 1, 100));
    // The chat-created line is newer but never the last message.
    Data created = stored(1, 2, 150, CoreApi::MessageType::Service);
    QVERIFY(rig.add(created, CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN));
    const qint64 newest = rig.add(stored(1, 3, 200));
    QVERIFY(older && newest);

    qint64 last = 0;
    // Establishes newest as the chat's last message before it is removed, so the removal has a
    // record to replace.
    QVERIFY(rig.model->getLastMessageId(1, last));
    QCOMPARE(last, newest);

    QSignalSpy lastSpy(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    rig.model->removeChatMessages(1, {newest});
    // The removal may send the signal more than once; what counts is that the final emission names
    // older. By date alone the service line at 150 would win over the message at 100.
    QVERIFY(!lastSpy.isEmpty());
    QCOMPARE(lastSpy.last().at(1).toLongLong(), older);
    QCOMPARE(rig.model->recordedLastMessageId(1), older);
    QCOMPARE(idsArg(deleted, 0, 1), QList<qint64>{newest});

    lastSpy.clear();
    rig.model->removeChatMessages(1, {older});
    // With both ordinary messages gone the chat still stores the service line, yet it counts as
    // having no last message: the signal carries 0 and getLastMessageId() returns false.
    QCOMPARE(lastSpy.last().at(1).toLongLong(), qint64(0));
    QVERIFY(!rig.model->getLastMessageId(1, last));
}

void TstUserMessagesModel::removeChatMessagesAsksServerAndCountsUnread() {
    Rig rig;
    QVERIFY(rig.ready);
    const Data unread = stored(1, 1, 100);
    const Data read = stored(1, 2, 110);
    const Data own = stored(1, 3, 120, CoreApi::MessageType::Outgoing);
    const qint64 unreadId = rig.add(unread);
    const qint64 readId = rig.add(read);
    const qint64 ownId = rig.add(own);
    // Of the three messages only the incoming one marked Delivered is unread. The read one and the
    // outgoing one do not count, so the deletion signal must report 1.
    QVERIFY(rig.setStatus(unread, CoreApi::MessageDeliveryStatus::Delivered));
    QVERIFY(rig.setStatus(read, CoreApi::MessageDeliveryStatus::Read));

    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    rig.model->removeChatMessages(1, {unreadId, readId, ownId, 404});
    QCOMPARE(deleted.count(), 1);
    // The unknown id 404 is dropped, and the others keep the order of the request.
    QCOMPARE(idsArg(deleted, 0, 1), (QList<qint64>{unreadId, readId, ownId}));
    QCOMPARE(deleted.at(0).at(2).toInt(), 1);
    QCOMPARE(rig.storedCount(1), 0);
    QVERIFY(!rig.model->isCached(unreadId));

    QCOMPARE(rig.transfer->deleteRequests.size(), 1);
    QVERIFY(rig.transfer->deleteRequests.first().everywhere);
    QCOMPARE(rig.transfer->deleteRequests.first().messages.size(), 3);
    // The server is told the sender's hash and number, here 1, because local ids mean nothing
    // outside this storage.
    QCOMPARE(rig.transfer->deleteRequests.first().messages.first(),
             (DeletedMessage{unread.senderHash, 1}));

    // Only unknown ids: nothing goes to the server, the deletion is still announced.
    deleted.clear();
    rig.model->removeChatMessages(1, {404});
    QCOMPARE(rig.transfer->deleteRequests.size(), 1);
    QCOMPARE(deleted.count(), 1);
    QVERIFY(idsArg(deleted, 0, 1).isEmpty());
    QCOMPARE(deleted.at(0).at(2).toInt(), 0);
}

void TstUserMessagesModel::removeChatMessagesKeepsOtherChats() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 other = rig.add(stored(2, 1, 100));
    qint64 last = 0;
    QVERIFY(rig.model->getLastMessageId(2, last));

    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    // The id exists but belongs to chat 2. The chat is checked before anything is deleted, so the
    // signal is still sent with an empty list while the row, the record and the server remain
    // untouched.
    rig.model->removeChatMessages(1, {other});
    QVERIFY(rig.transfer->deleteRequests.isEmpty());
    QVERIFY(idsArg(deleted, 0, 1).isEmpty());
    QCOMPARE(rig.storedCount(2), 1);
    QCOMPARE(rig.model->recordedLastMessageId(2), other);
}

void TstUserMessagesModel::markMessagesRemoved() {
    Rig rig;
    QVERIFY(rig.ready);
    const Data unread = stored(1, 1, 100);
    const qint64 incoming = rig.add(unread);
    QVERIFY(rig.setStatus(unread, CoreApi::MessageDeliveryStatus::Delivered));
    const qint64 earlier = rig.add(stored(1, 2, 50));
    const qint64 own = rig.add(stored(1, 3, 60, CoreApi::MessageType::Outgoing));
    const qint64 otherChat = rig.add(stored(2, 4, 100));
    qint64 last = 0;
    // At 100, incoming is later than earlier (50) and own (60), so it holds the record that
    // marking has to move.
    QVERIFY(rig.model->getLastMessageId(1, last));
    QCOMPARE(last, incoming);

    QSignalSpy results(rig.model.get(), &UserMessagesModelInterface::markMessagesRemovedResult);
    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    // The results come back one per requested id, in the same order. A message of another chat and
    // an unknown id both give NotInChat and do not stop the ids after them.
    rig.model->markMessagesRemoved(1, {otherChat, incoming, 404, own});

    QCOMPARE(results.count(), 1);
    const auto list = results.at(0).at(1).value<QList<Remove>>();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list.at(0).messageId, otherChat);
    QCOMPARE(list.at(0).result, qint32(Remove::NotInChat));
    QCOMPARE(list.at(1).result, qint32(Remove::Removed));
    QCOMPARE(list.at(2).result, qint32(Remove::NotInChat));
    // Own messages become the removed placeholder for the peers and go here.
    QCOMPARE(list.at(3).result, qint32(Remove::Removed));
    QCOMPARE(rig.transfer->sends.size(), 1);
    QCOMPARE(rig.transfer->sends.first().attributes.mimeType,
             QByteArray(CoreApi::MIMETYPE_REMOVED));
    // The placeholder reuses number 3, with which own was stored, so it refers to that message and
    // not to a new one.
    QCOMPARE(rig.transfer->sends.first().attributes.senderMessageId, qint64(3));

    // The incoming message stays, hidden, and no longer counts as the last message.
    QVERIFY(rig.model->isCached(incoming));
    QCOMPARE(rig.model->getMessageById(incoming)->contentFileInfo.fileMimeType,
             QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN));
    QCOMPARE(idsArg(deleted, 0, 1), (QList<qint64>{incoming, own}));
    // Only incoming was Delivered and unread; own is outgoing and adds nothing.
    QCOMPARE(deleted.at(0).at(2).toInt(), 1);
    QVERIFY(!rig.model->isCached(own));
    // Dates 100 and 60 no longer qualify, which leaves the message at 50.
    QCOMPARE(rig.model->recordedLastMessageId(1), earlier);
    QCOMPARE(rig.storedCount(2), 1);
    // Peers learn of the removal through the placeholder sent above, not through a deletion
    // request to the server.
    QVERIFY(rig.transfer->deleteRequests.isEmpty());
}

void TstUserMessagesModel::clearChatMessages() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 first = rig.add(stored(1, 1, 100));
    rig.add(stored(1, 2, 200));
    rig.add(stored(3, 3, 200));
    QVERIFY(rig.model->getMessageById(first));

    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    // Called with false, the clearing is silent: rows and cache entries go and the transfer
    // component is told, but neither signal is sent. The later call with true sends both.
    rig.model->clearChatMessages(1, false);
    QCOMPARE(last.count(), 0);
    QCOMPARE(deleted.count(), 0);
    QCOMPARE(rig.storedCount(1), 0);
    QVERIFY(!rig.model->isCached(first));
    QCOMPARE(rig.transfer->scheduledRemoved, QList<qint64>{1});

    // Chat 3 now stores two rows, dated 200 and 300. Asking for its last message caches the later
    // one, so the signal names one id although both rows are deleted.
    const qint64 group = rig.add(stored(3, 4, 300));
    qint64 lastId = 0;
    QVERIFY(rig.model->getLastMessageId(3, lastId));
    // Discards what the lookup above may have emitted, so that the count covers the clearing
    // alone.
    last.clear();
    rig.model->clearChatMessages(3, true);
    QCOMPARE(last.count(), 1);
    QCOMPARE(last.at(0).at(1).toLongLong(), qint64(0));
    QCOMPARE(deleted.count(), 1);
    // Only the cached ids are named.
    QCOMPARE(idsArg(deleted, 0, 1), QList<qint64>{group});
    QCOMPARE(rig.model->recordedLastMessageId(3), qint64(0));
    QCOMPARE(rig.storedCount(3), 0);
}

void TstUserMessagesModel::removeFromCacheOnlyForgets() {
    Rig rig;
    QVERIFY(rig.ready);
    rig.model->appendMessage(memoryMessage(1, 1, 100));
    rig.model->appendMessage(memoryMessage(2, 2, 100));
    // Drops chat 1 from the cache and the sender index and leaves chat 2 alone. The record still
    // names message 1, so a recorded last message need not be cached.
    rig.model->removeChatMesagesFromCache(1, 0);
    QVERIFY(!rig.model->isCached(1));
    QVERIFY(!rig.model->isIndexedBySender(QByteArrayLiteral("\xaa\x01"), 1001));
    QVERIFY(rig.model->isCached(2));
    QCOMPARE(rig.model->recordedLastMessageId(1), qint64(1));
}

void TstUserMessagesModel::lastMessageOfCachedMessageIsRecorded() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 older = rig.add(stored(1, 1, 100));
    const qint64 newest = rig.add(stored(1, 2, 300));
    qint64 last = 0;
    QVERIFY(rig.model->getLastMessageId(1, last));
    QCOMPARE(last, newest);
    // Caches older while newest holds the record. When newest goes, the model falls back to a
    // message it already has, and appending a known id records nothing, so the fallback must set
    // the record itself.
    QVERIFY(rig.model->getMessageById(older));

    // The remaining message is cached already when the last one goes.
    rig.model->removeChatMessages(1, {newest});
    QCOMPARE(rig.model->recordedLastMessageId(1), older);

    // A message older than the recorded one, read later, does not become the last message.
    const qint64 oldest = rig.add(stored(1, 3, 50));
    QVERIFY(rig.model->getMessageById(oldest));
    QCOMPARE(rig.model->recordedLastMessageId(1), older);
}

void TstUserMessagesModel::serverTimeUsesDelta() {
    Rig rig;
    QVERIFY(rig.ready);
    // The delta is in milliseconds, here one hour, and is subtracted from the local clock: at
    // 12:00 local time the server time is 11:00.
    rig.transfer->timeDelta = 3600 * 1000;
    // The clock moves on during the test, so the result is held between two readings taken before
    // and after the call instead of being compared with one exact value.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    const QDateTime server = rig.model->currentServerDateTime();
    const QDateTime after = QDateTime::currentDateTime().addSecs(-3600);
    QVERIFY(server >= before && server <= after);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below it is
// required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TstUserMessagesModel)
#include "tst_usermessagesmodel.moc"
