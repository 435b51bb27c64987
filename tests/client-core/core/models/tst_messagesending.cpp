/*
 * Drives the messages model through sending, replying, forwarding, editing and removing messages,
 * and through the upload and server id callbacks that follow a send. A test builds its own rig,
 * calls the model, and then compares three places that must agree: the rows in the storage, the
 * model's cache, and the sends that the rig's transfer has recorded instead of carrying them out.
 * A message therefore stays in its sending state until the test raises the transfer's callbacks by
 * hand. Fault cases install SQL triggers that make one chosen write fail. Tests check rig.ready
 * before anything else, and some clear the recorded sends so that later counts cover only the step
 * under test.
 */
#include <QDataStream>
#include <QSignalSpy>
#include <QtTest>

#include "core/api/messages/types/mimetypes.h"
#include "messagesmodeltestsupport.h"

using messagesmodeltest::FakeChatInfo;
using messagesmodeltest::Rig;
using messagestest::at;
using Data = LocalMessagesStorageInterface::_MessageData;
using Result = UserMessagesModelInterface::MessagesResult;
using Status = CoreApi::MessageDeliveryStatus;
using State = CoreApi::MessageContentState;
using Type = CoreApi::MessageType;

namespace {

// Hashes are raw bytes here, two each to keep expected packets short. In JSON and in the profile
// notice the same value appears as hex text, so kPeerHash is "aa01" and kOwnHash is "bb01".
const QByteArray kOwnHash = QByteArrayLiteral("\xbb\x01");
const QByteArray kPeerHash = QByteArrayLiteral("\xaa\x01");
const QByteArray kThirdHash = QByteArrayLiteral("\xcc\x05");
// These are local chat ids. The server knows the same chats under other numbers, set in
// SendingChatInfo, so a test that mixes the two up gets a visible mismatch: the group is 3 here
// and 900 there.
constexpr qint64 kSingle = 1;
constexpr qint64 kPrivate = 2;
constexpr qint64 kGroup = 3;
// Not on the server yet.
constexpr qint64 kUnsent = 4;

// Members and server ids of the rig's chats; the read pointer moves when asked to.
class SendingChatInfo : public FakeChatInfo {
public:
    SendingChatInfo() {
        // kUnsent has no entry, and chatWithoutServerIdSendsNothing depends on that.
        serverIds = {{kSingle, 101}, {kPrivate, 102}, {kGroup, 900}};
        // The peer stands before the own hash in kSingle, and the private chat has the user as its
        // sole member. receiversFollowChatKind replaces the kSingle list to try other orders.
        members = {{kSingle, {kPeerHash, kOwnHash}},
                   {kPrivate, {kOwnHash}},
                   {kGroup, {kPeerHash, kOwnHash, kThirdHash}}};
    }
    // A chat without an entry gives an empty list, because value() falls back to a default-built
    // one.
    QList<QByteArray> getMembersHashes(qint64 chatId) override { return members.value(chatId); }
    // The chat id is part of the name, so a check on the sent name also proves which chat the
    // model asked about: chat 1 gives "Me in 1".
    QString getSenderDisplayName(qint64 chatId) override {
        return QStringLiteral("Me in %1").arg(chatId);
    }
    // The base is called whatever the flag says, and its own result is dropped. Only the answer
    // given to the model depends on readPointerMoves.
    bool setChatLastReadMessage(qint64 chatId, qint64 serverMessageId) override {
        FakeChatInfo::setChatLastReadMessage(chatId, serverMessageId);
        return readPointerMoves;
    }

    QHash<qint64, QList<QByteArray>> members;
    bool readPointerMoves = true;
};

// The base Rig is fully constructed before chats exists, so the chat info is exchanged on a
// finished rig. Assigning chatInfo releases the rig's hold on the earlier object.
struct SendRig : Rig {
    SendRig() : chats(std::make_shared<SendingChatInfo>()) {
        // The model fetches the chat info again once the first one is gone.
        chatInfo = chats;
    }
    // Same object as chatInfo, kept under its concrete type so that tests can change members and
    // readPointerMoves while the model is using it.
    std::shared_ptr<SendingChatInfo> chats;
};

// Takes ints so that values such as 0xff can be listed without a narrowing error; each is cut to
// its low eight bits when appended.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (const int value : values) {
        out.append(char(value));
    }
    return out;
}

// Tag 3 followed by the length-prefixed JSON.
QByteArray entitiesSection(const QByteArray& json) {
    // Only the lowest of the four length bytes is filled in, so this holds for JSON of up to 255
    // bytes. "{}" gives 03 00 00 00 02 7b 7d.
    return bytes({3, 0, 0, 0, json.size()}) + json;
}

// Asks the storage directly and not the model, so a change that reached only the cache does not
// show up here. Null means that no row was found, which the removal tests use to tell a deleted
// message from a hidden one.
std::shared_ptr<_Message> storedMessage(Rig& rig, qint64 id) {
    auto message = std::make_shared<_Message>();
    return rig.store.messages.getChatMessage(id, message) ? message : nullptr;
}

// Folds a failed send into 0, so callers check for an id above 0 before they use it. Tests that
// care about the exact result or the untouched output id call sendChatMessage themselves.
qint64 send(Rig& rig, qint64 chatId, const QString& text,
            const CoreApi::SendOptions& options = CoreApi::SendOptions(),
            const QString& mime = QString::fromLatin1(CoreApi::MIMETYPE_TEXT)) {
    qint64 id = 0;
    return rig.model->sendChatMessage(chatId, text, mime, options, &id) == Result::Success ? id
                                                                                          : 0;
}

// A mention names its contact by a local id in storage and by hash on the wire, since a local id
// means nothing on another device. Contact 2 of the rig is the one with kPeerHash. Packets are
// compared byte by byte, so the order of the keys and the absence of spaces in both strings
// matter.
const QByteArray kMentionOfTwo =
    R"({"entities":[{"begin":0,"end":3,"mention":{"contactId":2},"type":"mention"}],"version":1})";
const QByteArray kMentionSent =
    R"({"entities":[{"begin":0,"end":3,"mention":{"contactHash":"aa01"},"type":"mention"}],"version":1})";

}  // namespace

// Qt Test runs the private slots as tests, except that a slot ending in _data supplies the rows
// for the slot of the same name. A new test has to be declared here to be run. No fields are kept,
// so nothing carries over from one test to the next.
class MessageSendingTest : public QObject {
    Q_OBJECT
private slots:
    void messageData_data();
    void messageData();
    void textSendStoresThenSends();
    void receiversFollowChatKind_data();
    void receiversFollowChatKind();
    void replyReference();
    void otherMimeTypeIsStoredAsContent();
    void chatWithoutServerIdSendsNothing();
    void forwardedTextCarriesPreview();
    void previewNotStoredRemovesRow();
    void linkPreviewOnlyForLoneUrl_data();
    void linkPreviewOnlyForLoneUrl();
    void noPushList_data();
    void noPushList();
    void editGoesAsTheMessageDid();
    void editRefusals();
    void othersMessagesStayTheirs_data();
    void othersMessagesStayTheirs();
    void editWithFailingStorageChangesNothing();
    void removalForEveryoneSendsPlaceholder();
    void serviceSends();
    void uploadProgressAndCompletion();
    void completionKeepsDateOfEditedMessage();
    void lastMessageFollowsTheServiceTime();
    void serverIdMovesReadPointer();
    void sendingMessagesLeaveOutFailed();
};

void MessageSendingTest::messageData_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("replyHash");
    QTest::addColumn<qint64>("replyId");
    QTest::addColumn<QByteArray>("entities");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QList<QByteArray>>("mentions");

    // The text travels as UTF-8, where é takes the two bytes c3 a9, and a single zero byte closes
    // it before any section starts.
    const QByteArray text = QByteArrayLiteral("Bob, h\xc3\xa9") + '\0';
    QTest::newRow("text only") << QString::fromUtf8("Bob, hé") << QByteArray() << qint64(0)
                               << QByteArray() << QByteArray() << text << QList<QByteArray>();
    // The reply section is tag 1, the id as eight bytes with the highest first, then the hash with
    // a four-byte length. 0x0102030405 becomes 00 00 00 01 02 03 04 05, followed by 00 00 00 02 aa
    // 01. The mentioned contact's hash must also come back in the list of mentions.
    QTest::newRow("reply then mention")
        << QString::fromUtf8("Bob, hé") << kPeerHash << qint64(0x0102030405)
        << kMentionOfTwo << QByteArray()
        << text + bytes({1, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0, 2, 0xaa, 0x01}) +
               entitiesSection(kMentionSent)
        << QList<QByteArray>{kPeerHash};
    // Covers the edges: an empty text, a reply id of -1 that fills all eight bytes with ff, and
    // entities without any mention, which pass through unchanged and leave the list of mentions
    // empty.
    QTest::newRow("extra block first, raw")
        << QString() << kPeerHash << qint64(-1) << QByteArray("{}") << QByteArray("XY")
        << bytes({0, 2, 'X', 'Y', 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 2,
                  0xaa, 0x01}) +
               entitiesSection("{}")
        << QList<QByteArray>();
}

void MessageSendingTest::messageData() {
    QFETCH(QString, text);
    QFETCH(QByteArray, replyHash);
    QFETCH(qint64, replyId);
    QFETCH(QByteArray, entities);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, expected);
    QFETCH(QList<QByteArray>, mentions);
    Rig rig;
    QVERIFY(rig.ready);
    // The list starts with a leftover entry to show that makeMessageData replaces its content and
    // does not append. In the "text only" row it has to come back empty.
    QList<QByteArray> found{"stale"};
    // Comparing the hex form keeps a mismatch readable, because the packets contain zero bytes and
    // other unprintable values.
    QCOMPARE(rig.model->makeMessageData(text, replyHash, replyId, entities, extra, &found).toHex(),
             expected.toHex());
    QCOMPARE(found, mentions);
}

void MessageSendingTest::textSendStoresThenSends() {
    SendRig rig;
    QVERIFY(rig.ready);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    // The delta is in milliseconds and is taken off the local clock, so 60000 dates the message
    // one minute back.
    rig.transfer->timeDelta = 60000;

    // Lower edge of a window around the expected time. The message should be dated 60 seconds
    // back; the check allows from 61 seconds before the send to 59 seconds before the comparison,
    // which leaves room for a slow run.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-61);
    const qint64 id = send(rig, kSingle, QStringLiteral("no links here"));
    QVERIFY(id > 0);
    QCOMPARE(added.size(), 1);
    QCOMPARE(added.at(0).at(1).toLongLong(), id);

    const auto stored = storedMessage(rig, id);
    QVERIFY(stored);
    QCOMPARE(stored->type, Type::Outgoing);
    QCOMPARE(stored->contactId, qint64(1));
    QCOMPARE(stored->senderHash, kOwnHash);
    QCOMPARE(stored->senderMessageId, id);
    // The transfer only records the send, so the status stays at Uploading until a test raises
    // callbackUploadingComplete.
    QCOMPARE(stored->deliveryStatus, Status::Uploading);
    QCOMPARE(stored->contentState, State::Absent);
    // Dated by the server's clock, a minute behind here.
    QVERIFY(stored->dateTime > before);
    QVERIFY(stored->dateTime < QDateTime::currentDateTime().addSecs(-59));
    QVERIFY(rig.model->isCached(id));

    QCOMPARE(rig.transfer->sends.size(), 1);
    // Refers to an element inside the list, so it must not be used after a further send, which may
    // move the elements. The checks on it are all done before the second message goes out.
    const auto& sent = rig.transfer->sends.first();
    QCOMPARE(sent.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_TEXT));
    QCOMPARE(sent.attributes.senderDisplayName, QByteArray("Me in 1"));
    // No entity found still sends the empty list.
    QCOMPARE(sent.attributes.data, QByteArray("no links here") + '\0' + entitiesSection("{}"));
    QCOMPARE(sent.attributes.chatIdOnServer, qint64(101));
    QCOMPARE(sent.attributes.chatId, kSingle);
    QCOMPARE(sent.attributes.senderMessageId, id);
    QCOMPARE(sent.attributes.groupChat, false);
    QCOMPARE(sent.attributes.encrypted, true);
    QCOMPARE(sent.attributes.editMessageId, qint64(0));
    QVERIFY(sent.attributes.previewUrl.isEmpty());
    QCOMPARE(sent.destination.senderHash, kOwnHash);
    QCOMPARE(sent.destination.noPush, false);
    QCOMPARE(sent.inOrder, false);

    // Detected entities are stored and sent with the text.
    const qint64 linked = send(rig, kSingle, QStringLiteral("see https://example.com"));
    QVERIFY(linked > 0);
    // A text with a link gets JSON holding an "entities" key, where the first message got a bare
    // "{}". With no mention to translate, the stored bytes and the sent bytes are the same.
    QVERIFY(storedMessage(rig, linked)->textEntities.contains("entities"));
    QVERIFY(rig.transfer->sends.last().attributes.data.contains(
        storedMessage(rig, linked)->textEntities));
}

// Every kind of message to a one-to-one chat goes to the other member alone, whatever place the
// own hash has among the members: the own devices get it through the own certificates, and a
// receiver list naming the own hash first had the message encrypted for those alone.
void MessageSendingTest::receiversFollowChatKind_data() {
    QTest::addColumn<qint64>("chatId");
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<bool>("ownFirst");
    QTest::addColumn<bool>("group");
    QTest::addColumn<QList<QByteArray>>("receivers");
    const QList<QByteArray> peer{kPeerHash};
    // Each of the three kinds gets two one-to-one rows and one private row, nine in total, and the
    // two group rows below make eleven.
    for (const QByteArray kind : {"text", "edit", "removal"}) {
        for (const bool ownFirst : {false, true}) {
            QTest::addRow("single, %s, own hash %s", kind.constData(), ownFirst ? "first" : "last")
                << kSingle << kind << ownFirst << false << peer;
        }
        // The own hash is the only member of this chat. Dropping it here as in a one-to-one chat
        // would leave the message without a receiver.
        QTest::addRow("private, %s: own hash kept", kind.constData())
            << kPrivate << kind << false << false << QList<QByteArray>{kOwnHash};
    }
    // For a group the list depends on the kind of message. A new text leaves it empty, while an
    // edit names all members, the user included, so the own hash is not stripped as it is for
    // kSingle.
    QTest::newRow("group, text: none listed")
        << kGroup << QByteArray("text") << false << true << QList<QByteArray>();
    QTest::newRow("group, edit: every member")
        << kGroup << QByteArray("edit") << false << true
        << QList<QByteArray>{kPeerHash, kOwnHash, kThirdHash};
}

void MessageSendingTest::receiversFollowChatKind() {
    QFETCH(qint64, chatId);
    QFETCH(QByteArray, kind);
    QFETCH(bool, ownFirst);
    QFETCH(bool, group);
    QFETCH(QList<QByteArray>, receivers);
    SendRig rig;
    QVERIFY(rig.ready);
    // Every occurrence of the own hash goes.
    rig.chats->members[kSingle] = ownFirst ? QList<QByteArray>{kOwnHash, kPeerHash, kOwnHash}
                                           : QList<QByteArray>{kPeerHash, kOwnHash, kOwnHash};
    const qint64 id = send(rig, chatId, QStringLiteral("hi"));
    QVERIFY(id > 0);
    // Gives the message a server id before it is edited or removed, as if the server had already
    // accepted it.
    rig.transfer->callbackServerMessageIdRecieved(id, 4242);
    if (kind == "edit") {
        QCOMPARE(rig.model->editMessage(id, QStringLiteral("hey"), QByteArray()), Result::Success);
    } else if (kind == "removal") {
        rig.model->markMessagesRemoved(chatId, {id});
    }
    // A plain text is a single send. For an edit or a removal the original text comes first, so
    // the checks below look at the last one.
    QCOMPARE(rig.transfer->sends.size(), kind == "text" ? 1 : 2);
    QCOMPARE(rig.transfer->sends.last().attributes.groupChat, group);
    QCOMPARE(rig.transfer->sends.last().destination.receivers, receivers);
}

// A reply names its target by the sender's hash and the sender's own message id, not by the local
// row id, which differs between devices. With 0x0a0b as that id, the section ends its eight id
// bytes in 0a 0b and goes on with the peer's hash.
void MessageSendingTest::replyReference() {
    SendRig rig;
    QVERIFY(rig.ready);
    Data data = messagestest::message(0x0a0b, QStringLiteral("question"));
    const qint64 questionId = rig.add(data);
    QVERIFY(questionId > 0);

    CoreApi::SendOptions options;
    options.textEntities = "{}";
    options.replyToMessageId = questionId;
    const qint64 answer = send(rig, kSingle, QStringLiteral("a"), options);
    QVERIFY(answer > 0);
    QCOMPARE(rig.transfer->sends.last().attributes.data.toHex(),
             (QByteArray("a") + '\0' + bytes({1, 0, 0, 0, 0, 0, 0, 0x0a, 0x0b, 0, 0, 0, 2, 0xaa, 1}) +
              entitiesSection("{}"))
                 .toHex());
    // Locally the reply keeps the row id of the question, so this returns questionId and not
    // 0x0a0b.
    qint64 replyId = 0;
    QCOMPARE(rig.model->getMessageReplyId(answer, replyId), Result::Success);
    QCOMPARE(replyId, questionId);

    // A reply to a message that is gone is sent as a plain message.
    options.replyToMessageId = 99999;
    // The expected warning has to be announced before the call that prints it. Qt Test also fails
    // the test when it never appears, so this checks the warning as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("replyToMessageId passed but message not found, "
                                            "replyToMessageId= 99999"));
    const qint64 orphan = send(rig, kSingle, QStringLiteral("b"), options);
    QVERIFY(orphan > 0);
    QCOMPARE(rig.transfer->sends.last().attributes.data,
             QByteArray("b") + '\0' + entitiesSection("{}"));
    QCOMPARE(storedMessage(rig, orphan)->replyMessageId, qint64(0));
}

void MessageSendingTest::otherMimeTypeIsStoredAsContent() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 id = send(rig, kGroup, QStringLiteral("card"), CoreApi::SendOptions(),
                           QString::fromLatin1(CoreApi::MIMETYPE_CONTACT));
    QVERIFY(id > 0);
    // With the cache emptied, the type read next has to come from the storage, which proves that
    // it was written and not merely remembered.
    rig.model->removeChatMesagesFromCache(kGroup, 0);
    QByteArray mime;
    QCOMPARE(rig.model->getMessageMimeType(id, mime), Result::Success);
    QCOMPARE(mime, QByteArray(CoreApi::MIMETYPE_CONTACT));
    QCOMPARE(rig.transfer->sends.last().attributes.mimeType, mime);
    QVERIFY(rig.model->getMessageById(id)->contentFileInfo.contentFileName.isEmpty());
}

void MessageSendingTest::chatWithoutServerIdSendsNothing() {
    SendRig rig;
    QVERIFY(rig.ready);
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    // An odd starting value shows that a failed send leaves the caller's id alone; 0 could not be
    // told apart from a written "no id".
    qint64 id = -5;
    QCOMPARE(rig.model->sendChatMessage(kUnsent, QStringLiteral("hi"),
                                        QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), &id),
             Result::Failure);
    QCOMPARE(id, qint64(-5));
    QCOMPARE(rig.storedCount(kUnsent), 0);
    QVERIFY(rig.transfer->sends.isEmpty());
    QVERIFY(added.isEmpty());
}

namespace {
// Builds what the model needs for a forward. The source is shared, not copied, and the preview is
// taken from it. The value 1 in attributes is what getMessageForwardedFlag later reports as
// forwarded, and what makes editMessage refuse in editRefusals.
UserMessagesModel::MessageDataInternal forwardOf(const std::shared_ptr<_Message>& source) {
    UserMessagesModel::MessageDataInternal data;
    data.text = source->text;
    data.textEntities = "{}";
    data.mimeType = QString::fromLatin1(CoreApi::MIMETYPE_TEXT_WITH_PREVIEW);
    data.attributes = 1;
    data.sourceMessage = source;
    return data;
}

// The source message lives only in memory and has no row. Its title, description and image url
// stay unset, so that the packet test also covers null fields.
std::shared_ptr<_Message> withPreview() {
    auto source = std::make_shared<_Message>();
    source->text = QStringLiteral("https://a.example");
    source->previewInfo = std::make_shared<CoreApi::MessagePreviewInfo>();
    source->previewInfo->url = source->text;
    source->previewInfo->normalizedUrl = QStringLiteral("a.example");
    source->previewInfo->imageWidth = 2;
    source->previewImage = std::make_shared<QByteArray>("full");
    return source;
}
}  // namespace

void MessageSendingTest::forwardedTextCarriesPreview() {
    SendRig rig;
    QVERIFY(rig.ready);
    qint64 id = 0;
    QCOMPARE(rig.model->sendChatMessageInternal(kSingle, forwardOf(withPreview()), &id),
             Result::Success);
    QVERIFY(id > 0);

    const auto& sent = rig.transfer->sends.last();
    // A forward is sent with inOrder set, unlike the ordinary text and the edit elsewhere in these
    // tests, which have it clear.
    QCOMPARE(sent.inOrder, true);
    QCOMPARE(sent.attributes.attributes, qint64(1));
    QCOMPARE(sent.attributes.previewId, QByteArray("a.example"));
    // url, normalizedUrl, title, description, imageUrl, width, height, reserved, image, sign.
    const QByteArray none = bytes({0xff, 0xff, 0xff, 0xff});
    QCOMPARE(sent.attributes.previewData.toHex(),
             (bytes({0, 0, 0, 17}) + "https://a.example" + bytes({0, 0, 0, 9}) + "a.example" +
              none + none + none + bytes({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}) + none + none)
                 .toHex());

    // Stored for the new message, image too.
    rig.model->removeChatMesagesFromCache(kSingle, 0);
    QByteArray image;
    QString url;
    QCOMPARE(rig.model->getMessagePreviewImage(id, image, url), Result::Success);
    QCOMPARE(image, QByteArray("full"));
    QCOMPARE(url, QStringLiteral("https://a.example"));
    bool forwarded = false;
    QCOMPARE(rig.model->getMessageForwardedFlag(id, forwarded), Result::Success);
    QVERIFY(forwarded);
}

// The trigger refuses only the preview, so the insert of the message itself can succeed first. The
// model then has to take that row back and report failure, without a send or an added signal.
void MessageSendingTest::previewNotStoredRemovesRow() {
    SendRig rig;
    QVERIFY(rig.ready);
    QVERIFY(encryptedstoragetest::runAll(
        rig.store.db(), {QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON MessagePreviews "
                                        "BEGIN SELECT RAISE(ABORT, 'refused'); END")}));
    QSignalSpy added(rig.model.get(), &UserMessagesModelInterface::callbackMessageAdded);
    QCOMPARE(rig.model->sendChatMessageInternal(kSingle, forwardOf(withPreview())),
             Result::Failure);
    // No row is left "sending" for ever.
    QCOMPARE(rig.storedCount(kSingle), 0);
    QList<qint64> sending;
    rig.model->getChatSendingMessages(kSingle, sending);
    QVERIFY(sending.isEmpty());
    QVERIFY(rig.transfer->sends.isEmpty());
    QVERIFY(added.isEmpty());
}

void MessageSendingTest::linkPreviewOnlyForLoneUrl_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<QString>("mime");
    QTest::addColumn<bool>("lone");
    const QString text = QString::fromLatin1(CoreApi::MIMETYPE_TEXT);
    QTest::newRow("lone url") << "https://example.com/a?b=1" << true << text << true;
    // The detection ignores case, but the url is sent as it was typed: the test expects the text
    // itself, not a lower-case form.
    QTest::newRow("capitals") << "HTTPS://EXAMPLE.COM/Path" << true << text << true;
    QTest::newRow("url and word") << "https://example.com now" << true << text << false;
    QTest::newRow("sentence") << "look at https://example.com" << true << text << false;
    QTest::newRow("option off") << "https://example.com" << false << text << false;
    QTest::newRow("not plain text")
        << "https://example.com" << true << QString::fromLatin1(CoreApi::MIMETYPE_MINIBUBBLE)
        << false;
}

void MessageSendingTest::linkPreviewOnlyForLoneUrl() {
    QFETCH(QString, text);
    QFETCH(bool, preview);
    QFETCH(QString, mime);
    QFETCH(bool, lone);
    SendRig rig;
    QVERIFY(rig.ready);
    CoreApi::SendOptions options;
    options.linkPreview = preview;
    QVERIFY(send(rig, kSingle, text, options, mime) > 0);
    QCOMPARE(rig.transfer->sends.last().attributes.previewUrl,
             lone ? text.toUtf8() : QByteArray());
}

void MessageSendingTest::noPushList_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<bool>("noPush");
    QTest::newRow("name") << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED) << true;
    // The newer form of a notice does push where the older one stays silent. The same holds for
    // the avatar and deletion pairs, so a v2 type must not be matched by its shared beginning.
    QTest::newRow("name v2") << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_NAMECHANGED_V2)
                             << false;
    QTest::newRow("avatar") << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED)
                            << true;
    QTest::newRow("avatar v2")
        << QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_AVATARCHANGED_V2) << false;
    QTest::newRow("deleted") << QByteArray(CoreApi::MIMETYPE_SERVICE_MESSAGESDELETED) << true;
    QTest::newRow("deleted v2") << QByteArray(CoreApi::MIMETYPE_SERVICE_DELETEMESSAGES_V2)
                                << false;
    QTest::newRow("chat deleted") << QByteArray(CoreApi::MIMETYPE_SERVICE_CHATDELETED) << true;
    // The comparison is case-sensitive, so a type in capitals counts as unknown and is pushed like
    // any type outside the list.
    QTest::newRow("upper case") << QByteArray("COM.NUVARO.SERVICE.CHAT.CHATDELETED") << false;
    QTest::newRow("text") << QByteArray(CoreApi::MIMETYPE_TEXT) << false;
}

void MessageSendingTest::noPushList() {
    QFETCH(QByteArray, mime);
    QFETCH(bool, noPush);
    QCOMPARE(UserMessagesModel::isNoPush(mime), noPush);
    // And what a group service message carries.
    SendRig rig;
    QVERIFY(rig.ready);
    // Takes the server's number for the group, 900, and not the local id 3.
    rig.model->sendGroupServiceMessage(900, "x", mime);
    QCOMPARE(rig.transfer->sends.size(), 1);
    QCOMPARE(rig.transfer->sends.first().destination.noPush, noPush);
}

void MessageSendingTest::editGoesAsTheMessageDid() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 id = send(rig, kSingle, QStringLiteral("frist"));
    QVERIFY(id > 0);
    rig.transfer->callbackServerMessageIdRecieved(id, 4242);
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);
    QSignalSpy last(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);

    // One value serves both sides: the row must keep these bytes with contactId 2, while the
    // packet must carry kMentionSent with the hash in its place.
    const QByteArray entities = kMentionOfTwo;
    QCOMPARE(rig.model->editMessage(id, QStringLiteral("Bob first"), entities), Result::Success);

    const auto stored = storedMessage(rig, id);
    QCOMPARE(stored->text, QStringLiteral("Bob first"));
    QCOMPARE(stored->textEntities, entities);
    QCOMPARE(stored->edited, true);
    bool flag = false;
    QCOMPARE(rig.model->getMessageEditedFlag(id, flag), Result::Success);
    QVERIFY(flag);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(edited.first().at(1).toLongLong(), id);
    // The edited message is also the newest in its chat, so whoever shows the last message has to
    // hear of the new text too.
    QCOMPARE(last.size(), 1);

    const auto& sent = rig.transfer->sends.last();
    // The edit names its target twice, by the server's id 4242 from the callback above and by the
    // sender id of the first send. Peers can so match it to the message they already have.
    QCOMPARE(sent.attributes.editMessageId, qint64(4242));
    QCOMPARE(sent.attributes.senderMessageId, id);
    QCOMPARE(sent.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_TEXT));
    QCOMPARE(sent.attributes.data,
             QByteArray("Bob first") + '\0' + entitiesSection(kMentionSent));
    QCOMPARE(sent.destination.receivers, QList<QByteArray>{kPeerHash});
    // An edit is silent, although the first send of the same text was not.
    QCOMPARE(sent.destination.noPush, true);
    QCOMPARE(sent.inOrder, false);
}

void MessageSendingTest::editRefusals() {
    SendRig rig;
    QVERIFY(rig.ready);
    Data forwarded = messagestest::message(0, QStringLiteral("fwd"));
    forwarded.type = Type::Outgoing;
    forwarded.senderHash = kOwnHash;
    // The forwarded mark is the only ground for refusal here. Type and sender are set to the
    // user's own above, so the check on foreign messages cannot be what stops the edit.
    forwarded.attributes = 1;
    const qint64 id = rig.add(forwarded);
    QVERIFY(id > 0);
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);

    QCOMPARE(rig.model->editMessage(id, QStringLiteral("changed"), QByteArray()), Result::Failure);
    QCOMPARE(rig.model->editMessage(99999, QStringLiteral("changed"), QByteArray()),
             Result::MessageNotFound);
    QCOMPARE(storedMessage(rig, id)->text, QStringLiteral("fwd"));
    QCOMPARE(storedMessage(rig, id)->edited, false);
    QCOMPARE(rig.model->getMessageById(id)->text, QStringLiteral("fwd"));
    QVERIFY(rig.transfer->sends.isEmpty());
    QVERIFY(edited.isEmpty());
}

void MessageSendingTest::othersMessagesStayTheirs_data() {
    // The enum travels as an int, which needs no registered meta type, and is cast back when the
    // message is built.
    QTest::addColumn<int>("type");
    QTest::addColumn<QByteArray>("senderHash");
    QTest::newRow("another member's post") << int(Type::Incoming) << kPeerHash;
    QTest::newRow("a service notice") << int(Type::Service) << kPeerHash;
}

// What someone else wrote is never sent out as the user's edit: the edit would carry the
// message's sender id under the user's hash, which names one of the user's own messages at
// the peers. A removal only hides it here.
void MessageSendingTest::othersMessagesStayTheirs() {
    QFETCH(int, type);
    QFETCH(QByteArray, senderHash);
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 own = send(rig, kGroup, QStringLiteral("mine"));
    QVERIFY(own > 0);
    rig.transfer->callbackServerMessageIdRecieved(own, 7);
    // Forgets the user's own send, so that the check for an empty list at the end covers only the
    // edit and the removal.
    rig.transfer->sends.clear();
    // The other's message with the same sender id as the user's own one.
    Data other = messagestest::message(quint64(own), QStringLiteral("theirs"));
    other.chatId = kGroup;
    other.type = Type(type);
    other.senderHash = senderHash;
    other.serverMessageId = 8;
    const qint64 id = rig.add(other);
    QVERIFY(id > 0);
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);

    QCOMPARE(rig.model->editMessage(id, QStringLiteral("changed"), QByteArray()), Result::Failure);
    QCOMPARE(storedMessage(rig, id)->text, QStringLiteral("theirs"));
    QCOMPARE(storedMessage(rig, id)->edited, false);
    QVERIFY(edited.isEmpty());

    QSignalSpy results(rig.model.get(), &UserMessagesModelInterface::markMessagesRemovedResult);
    rig.model->markMessagesRemoved(kGroup, {id});
    QCOMPARE(results.size(), 1);
    const auto answer = results.first().at(1).value<QList<CoreApi::MessageRemoveResultStruct>>();
    QCOMPARE(answer.value(0).result, CoreApi::MessageRemoveResultStruct::Removed);
    const auto left = storedMessage(rig, id);
    // Either outcome counts as removed here: the row is gone, or it is kept with the hidden type.
    QVERIFY(!left || left->contentFileInfo.fileMimeType == CoreApi::MIMETYPE_REMOVED_HIDDEN);

    QVERIFY(rig.transfer->sends.isEmpty());
    // The user's message shares its sender id with the foreign one, so a lookup by that id alone
    // would have hit this row.
    QCOMPARE(storedMessage(rig, own)->text, QStringLiteral("mine"));
    QCOMPARE(storedMessage(rig, own)->edited, false);
}

void MessageSendingTest::editWithFailingStorageChangesNothing() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 id = send(rig, kSingle, QStringLiteral("before"));
    QVERIFY(id > 0);
    rig.transfer->sends.clear();
    // The last of the three writes fails.
    QVERIFY(encryptedstoragetest::runAll(
        rig.store.db(), {QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF fileMimeType ON "
                                        "Messages BEGIN SELECT RAISE(ABORT, 'refused'); END")}));
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);

    // The trigger reacts only to updates that set fileMimeType, so the writes before it go through
    // and have to be undone. The row, the cached copy, the sends and the signals must all look as
    // if no edit was tried.
    QCOMPARE(rig.model->editMessage(id, QStringLiteral("after"), QByteArray()), Result::Failure);
    const auto stored = storedMessage(rig, id);
    QCOMPARE(stored->text, QStringLiteral("before"));
    QCOMPARE(stored->edited, false);
    const auto cached = rig.model->getMessageById(id);
    QCOMPARE(cached->text, QStringLiteral("before"));
    QCOMPARE(cached->edited, false);
    QVERIFY(rig.transfer->sends.isEmpty());
    QVERIFY(edited.isEmpty());
}

// Removing an own message runs as a silent edit first: a placeholder text with the removed type
// goes to all members under the old sender id, and then the row is deleted. The order matters,
// because the send is built from the message that the deletion takes away.
void MessageSendingTest::removalForEveryoneSendsPlaceholder() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 own = send(rig, kGroup, QStringLiteral("oops"));
    const qint64 kept = send(rig, kGroup, QStringLiteral("kept"));
    QVERIFY(own > 0 && kept > 0);
    rig.transfer->sends.clear();
    QSignalSpy edited(rig.model.get(), &UserMessagesModelInterface::callbackMessageEdited);
    QSignalSpy results(rig.model.get(), &UserMessagesModelInterface::markMessagesRemovedResult);
    QSignalSpy deleted(rig.model.get(), &UserMessagesModelInterface::callbackMessagesDeleted);

    rig.model->markMessagesRemoved(kGroup, {own});

    QCOMPARE(results.size(), 1);
    const auto answer = results.first().at(1).value<QList<CoreApi::MessageRemoveResultStruct>>();
    QCOMPARE(answer.size(), 1);
    QCOMPARE(answer.first().result, CoreApi::MessageRemoveResultStruct::Removed);
    QCOMPARE(rig.transfer->sends.size(), 1);
    const auto& sent = rig.transfer->sends.first();
    QCOMPARE(sent.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_REMOVED));
    QCOMPARE(sent.attributes.data, QByteArray("*removed*") + '\0' + entitiesSection("{}"));
    QCOMPARE(sent.attributes.senderMessageId, own);
    QCOMPARE(sent.destination.receivers, rig.chats->members.value(kGroup));
    // The placeholder is not announced as an edit; listeners hear of the removal through the
    // deleted signal alone.
    QVERIFY(edited.isEmpty());
    // Deleted here once the peers are told.
    QCOMPARE(deleted.size(), 1);
    QVERIFY(!storedMessage(rig, own));
    QVERIFY(storedMessage(rig, kept));

    // The edit alone keeps the row, hidden.
    QVERIFY(rig.model->editMessageInternal(rig.model->getMessageById(kept),
                                           QStringLiteral("*removed*"), "{}",
                                           CoreApi::MIMETYPE_REMOVED));
    // The two sides get different types: the peers receive MIMETYPE_REMOVED, while the local row
    // is marked MIMETYPE_REMOVED_HIDDEN.
    QCOMPARE(storedMessage(rig, kept)->contentFileInfo.fileMimeType,
             QByteArray(CoreApi::MIMETYPE_REMOVED_HIDDEN));
    QCOMPARE(rig.transfer->sends.last().attributes.mimeType, QByteArray(CoreApi::MIMETYPE_REMOVED));
    QVERIFY(edited.isEmpty());
}

void MessageSendingTest::serviceSends() {
    SendRig rig;
    QVERIFY(rig.ready);
    rig.model->sendGroupServiceMessage(900, QByteArray(), "com.nuvaro.service.test");
    rig.model->sendGroupChatMuted(0x0102, true);
    rig.converter->callbackMyProfileUpdated();
    // All three sends are made before any reference into the list is taken, since a further send
    // could move the elements.
    QCOMPARE(rig.transfer->sends.size(), 3);

    const auto& group = rig.transfer->sends.at(0);
    // Empty content still gets its closing zero byte, so the packet is one byte long.
    QCOMPARE(group.attributes.data, QByteArray(1, '\0'));
    QCOMPARE(group.attributes.groupChat, true);
    QCOMPARE(group.attributes.chatIdOnServer, qint64(900));
    // Only 900 was passed in; the model looked up the local chat 3 from it.
    QCOMPARE(group.attributes.chatId, kGroup);
    QCOMPARE(group.attributes.attributes, qint64(0));
    QVERIFY(group.destination.receivers.isEmpty());
    QCOMPARE(group.destination.senderHash, kOwnHash);

    const auto& muted = rig.transfer->sends.at(1);
    QCOMPARE(muted.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_MUTE_CHANGED));
    // The chat id takes eight bytes, highest first, and one byte holds the flag: 0x0102 with muted
    // on ends in 01 02 01. The chat is named in the data only, and the message goes to the own
    // hash, so that the user's other devices learn of it.
    QCOMPARE(muted.attributes.data.toHex(), bytes({0, 0, 0, 0, 0, 0, 1, 2, 1}).toHex());
    QCOMPARE(muted.attributes.groupChat, false);
    QCOMPARE(muted.attributes.chatIdOnServer, qint64(0));
    QCOMPARE(muted.destination.receivers, QList<QByteArray>{kOwnHash});

    const auto& profile = rig.transfer->sends.at(2);
    QCOMPARE(profile.attributes.mimeType, QByteArray(CoreApi::MIMETYPE_SERVICE_PROFILEUPDATED_V2));
    QCOMPARE(profile.attributes.data, QByteArray("bb01"));
    QCOMPARE(profile.destination.receivers, QList<QByteArray>{kOwnHash});

    // Each under its own reserved id; no row is stored.
    QVERIFY(group.attributes.senderMessageId > 0);
    QVERIFY(muted.attributes.senderMessageId > group.attributes.senderMessageId);
    QVERIFY(profile.attributes.senderMessageId > muted.attributes.senderMessageId);
    QCOMPARE(rig.storedCount(kGroup), 0);
}

void MessageSendingTest::uploadProgressAndCompletion() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 single = send(rig, kSingle, QStringLiteral("one"));
    const qint64 mine = send(rig, kPrivate, QStringLiteral("note"));
    QVERIFY(single > 0 && mine > 0);
    QSignalSpy progress(rig.model.get(),
                        &UserMessagesModelInterface::callbackMessageContentProgressChanged);

    rig.transfer->callbackUploaderProgressChanged(single, 40);
    QCOMPARE(progress.size(), 1);
    qint32 percent = 0;
    QCOMPARE(rig.model->getMessageFileProgress(single, percent), Result::Success);
    QCOMPARE(percent, 40);

    // Whoever hears of the new status reads the message's time from the model at once, as the
    // desktop's message list does: it is the upload's time by then.
    QDateTime heardAt;
    connect(rig.model.get(), &UserMessagesModelInterface::callbackMessageDeliveryStatusChanged,
            this, [&](qint64, qint64 id) {
                // On a mismatch QCOMPARE returns only from the lambda, not from the test. The
                // comparison of heardAt after the callback is what proves that the time was
                // already right when the signal came.
                if (id == single) QCOMPARE(rig.model->getMessageDateTime(id, heardAt), Result::Success);
            });
    const QDateTime created = at(1700000000000);
    rig.transfer->callbackUploadingComplete(single, created);
    QCOMPARE(heardAt, created);
    // A null time stands for a completion without a service time; the status still has to advance.
    rig.transfer->callbackUploadingComplete(mine, QDateTime());
    auto stored = storedMessage(rig, single);
    QCOMPARE(stored->deliveryStatus, Status::Uploaded);
    // A text never gains a content state.
    QCOMPARE(stored->contentState, State::Absent);
    // Storage and cache are checked separately, because the new time has to reach both.
    QCOMPARE(stored->dateTime, created);
    QCOMPARE(rig.model->getMessageById(single)->dateTime, created);
    // A note to oneself is read as soon as it is up.
    QCOMPARE(storedMessage(rig, mine)->deliveryStatus, Status::Read);

    // A completion for an id without a message gives just a warning, which must be announced
    // before the callback is raised.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression("onUploadingComplete for unknown senderMessageId= 777"));
    rig.transfer->callbackUploadingComplete(777, created);
}

// An edit is uploaded under the sender id of the message it changes, so its completion looks like
// that of the first send. Once the message is marked as edited, the reported time is ignored and
// the message keeps its place in the chat, while the status still moves to Uploaded.
void MessageSendingTest::completionKeepsDateOfEditedMessage() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 id = send(rig, kSingle, QStringLiteral("one"));
    QVERIFY(id > 0);
    const QDateTime sentAt = storedMessage(rig, id)->dateTime;
    QCOMPARE(rig.model->editMessage(id, QStringLiteral("two"), QByteArray()), Result::Success);
    rig.transfer->callbackUploadingComplete(id, at(1700000000000));
    QCOMPARE(storedMessage(rig, id)->dateTime, sentAt);
    QCOMPARE(storedMessage(rig, id)->deliveryStatus, Status::Uploaded);
}

// The own estimate of a message's time runs ahead of the service once the clock was put forward
// after the sign-in; the service's time, once known, decides which message is the chat's newest.
void MessageSendingTest::lastMessageFollowsTheServiceTime() {
    SendRig rig;
    QVERIFY(rig.ready);
    const QDateTime now = QDateTime::currentDateTime();
    // A negative delta dates the message ahead: now plus 3600 seconds. The second message, sent
    // with no delta, is dated about now, so the first one still counts as newest although it was
    // sent earlier.
    rig.transfer->timeDelta = -3600000;
    const qint64 ahead = send(rig, kSingle, QStringLiteral("ahead"));
    rig.transfer->timeDelta = 0;
    const qint64 next = send(rig, kSingle, QStringLiteral("next"));
    QVERIFY(ahead > 0 && next > 0);
    qint64 last = 0;
    QVERIFY(rig.model->getLastMessageId(kSingle, last));
    QCOMPARE(last, ahead);

    QSignalSpy changed(rig.model.get(), &UserMessagesModelInterface::callbackLastMessageChanged);
    // The service puts the first message at now minus 10 seconds. The second one is dated no
    // earlier than now, so it becomes the newest, and the change is announced once with its id.
    rig.transfer->callbackUploadingComplete(ahead, now.addSecs(-10));
    QVERIFY(rig.model->getLastMessageId(kSingle, last));
    QCOMPARE(last, next);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.at(0).at(0).toLongLong(), kSingle);
    QCOMPARE(changed.at(0).at(1).toLongLong(), next);

    // Its own time put right does not move a newest message.
    rig.transfer->callbackUploadingComplete(next, now.addSecs(-1));
    // The second message moves to now minus 1 second, still later than the other at minus 10, so
    // the newest stays the same and no second signal is sent.
    QVERIFY(rig.model->getLastMessageId(kSingle, last));
    QCOMPARE(last, next);
    QCOMPARE(changed.size(), 1);
    const qint64 third = send(rig, kSingle, QStringLiteral("third"));
    QVERIFY(rig.model->getLastMessageId(kSingle, last));
    QCOMPARE(last, third);
}

void MessageSendingTest::serverIdMovesReadPointer() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 first = send(rig, kGroup, QStringLiteral("one"));
    const qint64 second = send(rig, kGroup, QStringLiteral("two"));
    QVERIFY(first > 0 && second > 0);

    rig.transfer->callbackServerMessageIdRecieved(first, 555);
    QCOMPARE(storedMessage(rig, first)->serverMessageId, qint64(555));
    qint64 serverId = 0;
    QCOMPARE(rig.model->getMessageServerId(first, serverId), Result::Success);
    QCOMPARE(serverId, qint64(555));
    // The read pointer is set under the local chat id 3, while the server is told under its own id
    // 900. Both get the same message id, 555.
    QCOMPARE(rig.chats->lastReadSets, (QList<QPair<qint64, qint64>>{{kGroup, 555}}));
    QCOMPARE(rig.transfer->readPtrUpdates, (QList<QPair<qint64, qint64>>{{900, 555}}));

    // The pointer did not move: the server is not told.
    rig.chats->readPointerMoves = false;
    rig.transfer->callbackServerMessageIdRecieved(second, 556);
    QCOMPARE(storedMessage(rig, second)->serverMessageId, qint64(556));
    // The count stays at one from the first message. The server id itself is still stored, as it
    // does not depend on the pointer.
    QCOMPARE(rig.transfer->readPtrUpdates.size(), 1);
}

// Three messages end in three states: still uploading, failed, and uploaded. Only the first counts
// as being sent, in the answer by signal as well as in the direct call after the cache was
// emptied.
void MessageSendingTest::sendingMessagesLeaveOutFailed() {
    SendRig rig;
    QVERIFY(rig.ready);
    const qint64 first = send(rig, kSingle, QStringLiteral("one"));
    const qint64 failed = send(rig, kSingle, QStringLiteral("two"));
    const qint64 done = send(rig, kSingle, QStringLiteral("three"));
    QVERIFY(first > 0 && failed > 0 && done > 0);
    // Sets the failure through the model, as no callback of the transfer raised in these tests
    // reports one.
    rig.model->setDeliveryStatus(rig.model->getMessageById(failed), Status::Error);
    rig.transfer->callbackUploadingComplete(done, QDateTime());

    QSignalSpy answer(rig.model.get(),
                      &UserMessagesModelInterface::callbackChatSendingMessagesResult);
    rig.model->requestChatSendingMessages(kSingle);
    QCOMPARE(answer.size(), 1);
    QCOMPARE(answer.first().at(1).value<QList<qint64>>(), QList<qint64>{first});

    // After a restart the records come from the storage into the cache.
    rig.model->removeChatMesagesFromCache(kSingle, 0);
    QList<qint64> ids;
    rig.model->getChatSendingMessages(kSingle, ids);
    QCOMPARE(ids, QList<qint64>{first});
    // Listing the messages also loads them, so a later completion finds its message in the cache.
    QVERIFY(rig.model->isCached(first));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(MessageSendingTest)
#include "tst_messagesending.moc"
