/*
 * Calls ChatService and checks the effects at three places: what the peer program reports of a
 * message it got, what this core stores, and what reaches the answer delegates. initTestCase
 * builds the client, the peer, the single chat and the group once, and the later slots reuse their
 * ids. Qt Test runs the slots in the order of their declaration, and the steps lean on it: the
 * first sending row records hello_, edit() rewrites that message, forward() passes the new text
 * on, and withoutCore() stops the core at the end. Refused calls are recognised by the line they
 * log, counted in lines_, which gathers from setup until cleanupTestCase.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/api/messages/types/textentity.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "logcapture.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/ifilerepository.h"
#include "services/chatservice.h"
#include "standin/frontendchats.h"
#include "standin/linkpreview.h"

// The chat service on the GUI thread over a real core signed in to the stand-in as anna, with
// the peer program as bert in a single chat and a group: what the peer receives of each send,
// edit, forward and contact card, the answers of the queries, and the service without a core.
// The steps run in order over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

const QByteArray kPreviewUrl = "https://example.org/page";
// Ten bytes that are written into the voice file and must come back unchanged from the levels
// query.
const QByteArray kVoiceMeter = QByteArray::fromHex("00102030405060707f00");

// Compact form, because trimMessage() compares the entity lists as bytes and not as parsed lists.
QByteArray entities(const QList<TextEntity>& list) {
    return TextEntity::listToJson(list, TextEntity::Compact);
}

// Turns an entity list into short text such as "Bold:0-5", joined by blanks, so that a comparison
// does not hang on the JSON layout. The end is exclusive: 0-5 covers the five letters of "hello".
// An empty list gives an empty string.
QString describe(const QByteArray& json) {
    QStringList parts;
    for (const TextEntity& entity : TextEntity::listFromJson(json)) {
        parts << QStringLiteral("%1:%2-%3")
                     .arg(QString::fromLatin1(entity.rawType()))
                     .arg(entity.begin)
                     .arg(entity.end);
    }
    return parts.join(QLatin1Char(' '));
}

// The peer answers in words split at blanks, so text travels as base64 and an empty field as "-".
// That sign is not in the standard base64 alphabet and cannot be mistaken for content.
QByteArray fromWord(const QByteArray& word) {
    return word == "-" ? QByteArray() : QByteArray::fromBase64(word);
}

// The peer's view of one of its messages.
struct Detail {
    QByteArray mimeType;
    // The numbers start at -1 because 0 is a real answer here: a message that replies to nothing
    // has replyId 0. A Detail left at its defaults therefore fails such a comparison instead of
    // passing it.
    qint64 replyId = -1;
    int resizes = -1;
    qint64 contactId = -1;
    bool edited = false;
    QString text;
    QByteArray entities;
};

}  // namespace

// Members used below but not declared here, such as client_, api_, answers_, peer_ and server_,
// come from the fixture.
class TestChatService : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row, in
    // the order the rows were added.
    void trimMessage_data();
    void trimMessage();
    void sendsTrimmedTextWithCompletedEntities_data();
    void sendsTrimmedTextWithCompletedEntities();
    void blankTextSendsNothing();
    void fileAndReply();
    void imageWithItsCopies();
    void unregisteredImageSendsNothing();
    void voiceMessageAndItsLevels();
    void edit();
    void forward();
    void shareContact();
    void removeMessages();
    void readStatusAndUnreadCount();
    void draft();
    void suggestedMentions();
    void shareHelperConstants();
    void textPreview();
    void captchaIsNotAnswered();
    void nothingIsLoggedOfTheContent();
    void withoutCore();

private:
    // The cast is unchecked and holds only while the client's chat service is a ChatService. Tests
    // need the concrete class, since they are written against it and not against the interface.
    ChatService* service() { return static_cast<ChatService*>(client_->chatService()); }
    // Makes a new manager at each call. The callers in this class use it inside onCoreThread();
    // keep new calls there too.
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    ChatRepository* repository() { return Registry::objectAs<ChatRepository>(); }
    qint64 lastMessageId(qint64 chatId);
    int unreadCount(qint64 chatId);
    bool hasPreview(qint64 messageId);
    // Anna's newest message of the chat once it is not after; 0 when none came in time.
    qint64 nextMessageHere(qint64 chatId, qint64 after);
    // The peer's next incoming message: (peer chat id, peer message id).
    QPair<qint64, qint64> nextAtPeer();
    Detail detail(qint64 peerMessageId);
    // Text, entities and the edited mark of a message of this core.
    Detail ownMessage(qint64 messageId);
    // Sends a marker text; true once the peer got it as its next incoming message.
    bool markerArrivesNext(const QString& text);

    // The capture is not emptied between steps, so each count() covers the whole run so far.
    std::unique_ptr<testlog::LogCapture> lines_;
    // Ids as anna's core knows them. The peer numbers its chats and messages itself, so ids of the
    // two sides must not be compared with each other.
    qint64 bert_ = 0;
    qint64 single_ = 0;
    qint64 group_ = 0;
    // The peer's id of the single chat, learned from the first message that reaches it.
    qint64 peerSingle_ = 0;
    // Anna's hello and the peer's id of it.
    qint64 hello_ = 0;
    qint64 peerHello_ = 0;
};

void TestChatService::initTestCase() {
    makeClient();
    // The service logs to its own category.
    log_.reset();
    // Set up before initialize(), so that lines logged while the client starts are part of the
    // final content check as well.
    lines_ = std::make_unique<testlog::LogCapture>("com.nuvaro.services.");
    QVERIFY(client_->initialize());
    QVERIFY(service());
    QCOMPARE(service()->objectName(), QStringLiteral("ChatService"));
    startAndSignIn();
    // A failed check inside a helper returns from that helper only. Without this test the setup
    // would go on with a client that is not signed in.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    // Also receives the address of bert_, which the group creation below reads, so the single chat
    // has to be opened first.
    single_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(single_ > 0);
    onCoreThread(
        [&] { group_ = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Fells")); });
    QVERIFY(group_ > 0);
    const QSharedPointer<Chat> group = repository()->getChatById(group_);
    repository()->load(group);
    // Loading is asynchronous. The group counts as ready once both members are there and bert has
    // the role User; later steps send into it and search its members.
    QTRY_VERIFY_WITH_TIMEOUT(group->isLoaded() && group->membersCount() == 2, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(group->findMemberById(bert_).role, Chat::ContactRole::User, 30000);
}

void TestChatService::cleanupTestCase() {
    // The client stops while the capture still exists; the capture goes last.
    stopClient();
    lines_.reset();
}

void TestChatService::cleanup() {
    // Runs after each test function, and after each row of a data-driven one, so the answers are
    // verified step by step.
    answers_.verify();
}

qint64 TestChatService::lastMessageId(qint64 chatId) {
    qint64 id = 0;
    // The lambda writes to a local by reference and the value is read right after, so this depends
    // on onCoreThread() returning only when the lambda has run. The same holds for the other
    // helpers of this kind.
    onCoreThread([&] { id = chats()->getChatLastMessageId(chatId).value; });
    return id;
}

int TestChatService::unreadCount(qint64 chatId) {
    // Starts at -1 so that an unset count is not taken for "nothing unread".
    int unread = -1;
    onCoreThread([&] { unread = chats()->getChatUnreadMessageCount(chatId).value; });
    return unread;
}

bool TestChatService::hasPreview(qint64 messageId) {
    // Only the return code matters here; the filled info is dropped.
    CoreApi::MessagePreviewInfo info;
    bool has = false;
    onCoreThread([&] {
        has = core_->chatsMessagesModel_->getMessagePreviewInfo(messageId, info) ==
              UserMessagesModelInterface::Success;
    });
    return has;
}

qint64 TestChatService::nextMessageHere(qint64 chatId, qint64 after) {
    (void)QTest::qWaitFor([&] { return lastMessageId(chatId) > after; }, twocores::kWait);
    // The outcome of the wait is ignored and the id read again, so a timeout ends in 0. Newer
    // means a greater id. Callers must read "after" before they trigger the message, otherwise it
    // may already be counted in and the wait runs out.
    const qint64 id = lastMessageId(chatId);
    return id > after ? id : 0;
}

QPair<qint64, qint64> TestChatService::nextAtPeer() {
    const QByteArrayList added = nextIncomingAtPeer();
    // An arrival is five words, with the chat id in the second and the message id in the third.
    // Any other size gives {0, 0}, so callers test second for "nothing came".
    if (added.size() != 5) return {0, 0};
    return {added.at(1).toLongLong(), added.at(2).toLongLong()};
}

Detail TestChatService::detail(qint64 peerMessageId) {
    const QByteArrayList w =
        twocores::words(peer_.ask("detail " + QByteArray::number(peerMessageId)));
    Detail d;
    // A good answer is "ok" plus eight more words. Anything else returns the defaults, which lets
    // the caller's comparison fail rather than read past the list.
    if (w.size() != 9 || w.at(0) != "ok") return d;
    d.mimeType = w.at(2) == "-" ? QByteArray() : w.at(2);
    d.replyId = w.at(3).toLongLong();
    d.resizes = w.at(4).toInt();
    d.contactId = w.at(5).toLongLong();
    d.edited = w.at(6) == "1";
    d.text = QString::fromUtf8(fromWord(w.at(7)));
    d.entities = fromWord(w.at(8));
    return d;
}

Detail TestChatService::ownMessage(qint64 messageId) {
    Detail d;
    // Fills text, entities and edited only; the other fields keep their defaults and say nothing
    // about the message.
    onCoreThread([&] {
        messages()->getMessageText(messageId, d.text);
        messages()->getMessageTextEntities(messageId, d.entities);
        messages()->getMessageEditedFlag(messageId, d.edited);
    });
    return d;
}

// Proves that earlier calls sent nothing: had one of them sent a message, that one would arrive
// first and its text would differ from the marker. This works only if the preceding steps have
// already taken their own messages with nextAtPeer().
bool TestChatService::markerArrivesNext(const QString& text) {
    service()->requestSendChatMessage(single_, text, QByteArray(), QByteArray(), 0);
    const QPair<qint64, qint64> marker = nextAtPeer();
    return marker.second != 0 && detail(marker.second).text == text;
}

// ---- Trimming ----------------------------------------------------------------------------------

void TestChatService::trimMessage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("entities");
    QTest::addColumn<QString>("trimmed");
    QTest::addColumn<QByteArray>("trimmedEntities");
    // Two characters go from the front, so both entity bounds drop by two: 7-14 becomes 5-12,
    // still the word "morning" within twelve characters.
    QTest::newRow("blanks on both sides")
        << QStringLiteral("\t\nGood morning \n") << entities({{TextEntity::Italic, 7, 14}})
        << QStringLiteral("Good morning") << entities({{TextEntity::Italic, 5, 12}});
    QTest::newRow("two spaces each side")
        << QStringLiteral("  hello  ") << entities({{TextEntity::Bold, 2, 7}})
        << QStringLiteral("hello") << entities({{TextEntity::Bold, 0, 5}});
    // Byte for byte: an indented list is not rewritten compact.
    const QByteArray indented =
        TextEntity::listToJson({{TextEntity::Bold, 0, 4}}, TextEntity::Indented);
    QTest::newRow("no outer blanks")
        << QStringLiteral("bold move") << indented << QStringLiteral("bold move") << indented;
    // The no-break space counts as a blank. With nothing left of the text, the entity over it has
    // to go too.
    QTest::newRow("no-break space and tab")
        << QStringLiteral("\u00a0\t") << entities({{TextEntity::Bold, 0, 1}}) << QString()
        << QByteArray();
    QTest::newRow("empty") << QString() << QByteArray() << QString() << QByteArray();
}

void TestChatService::trimMessage() {
    QFETCH(QString, text);
    QFETCH(QByteArray, entities);
    QFETCH(QString, trimmed);
    QFETCH(QByteArray, trimmedEntities);
    // Changes both arguments in place, because offsets into the old text would be wrong for the
    // trimmed one.
    ChatService::trimMessage(&text, &entities);
    QCOMPARE(text, trimmed);
    // A null QString equals an empty one in a comparison, so nullness needs a check of its own.
    QCOMPARE(text.isNull(), trimmed.isNull());
    QCOMPARE(entities, trimmedEntities);
}

// ---- Sending -----------------------------------------------------------------------------------

void TestChatService::sendsTrimmedTextWithCompletedEntities_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("entities");
    QTest::addColumn<QString>("received");
    QTest::addColumn<QString>("receivedEntities");
    QTest::newRow("trimmed") << QStringLiteral("  hello  ") << entities({{TextEntity::Bold, 2, 7}})
                             << QStringLiteral("hello") << QStringLiteral("Bold:0-5");
    // No entities are passed in. The link starts after the four characters of "see " and is 19
    // long, hence 4-23.
    QTest::newRow("link found by the core")
        << QStringLiteral("see https://example.org") << QByteArray()
        << QStringLiteral("see https://example.org") << QStringLiteral("InlineUrl:4-23");
}

void TestChatService::sendsTrimmedTextWithCompletedEntities() {
    QFETCH(QString, text);
    QFETCH(QByteArray, entities);
    QFETCH(QString, received);
    QFETCH(QString, receivedEntities);
    const qint64 before = lastMessageId(single_);
    service()->requestSendChatMessage(single_, text, entities, "callback", 0);
    const QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    const Detail d = detail(atPeer.second);
    QCOMPARE(d.text, received);
    QCOMPARE(describe(d.entities), receivedEntities);
    QCOMPARE(d.replyId, qint64(0));
    // True in the first row only, so hello_ becomes the message "hello". edit() expects that very
    // text, so the "trimmed" row must stay first, and steps that use hello_ cannot run without
    // this one.
    if (!hello_) {
        peerSingle_ = atPeer.first;
        peerHello_ = atPeer.second;
        hello_ = nextMessageHere(single_, before);
        QVERIFY(hello_ > 0);
    }
}

void TestChatService::blankTextSendsNothing() {
    service()->requestSendChatMessage(single_, QStringLiteral(" \t\n\u00a0"),
                                      entities({{TextEntity::Bold, 0, 2}}), QByteArray(), 0);
    service()->requestSendChatMessage(single_, QString(), QByteArray(), QByteArray(), 0);
    // Covers both calls above, the one with blanks and an entity and the one with a null text.
    QVERIFY(markerArrivesNext(QStringLiteral("after the blanks")));
}

void TestChatService::fileAndReply() {
    const QString path = QStringLiteral("/.chats/%1/notes.txt").arg(single_);
    // The file has to exist under the chat's own directory before the send names it.
    QVERIFY(writeFile(path, "the notes"));
    service()->requestSendChatMessageWithFile(single_, path, QStringLiteral("notes"), 0);
    QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    Detail d = detail(atPeer.second);
    QCOMPARE(d.mimeType, QByteArray(CoreApi::MIMETYPE_DATA));
    QCOMPARE(d.replyId, qint64(0));

    // The chat id is not used for a reply: the replied message names its chat.
    service()->requestSendChatMessageWithFile(group_, path, QStringLiteral("again"), hello_);
    atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    // group_ was passed, yet the message lands in the single chat, where the replied message
    // lives.
    QCOMPARE(atPeer.first, peerSingle_);
    d = detail(atPeer.second);
    QCOMPARE(d.mimeType, QByteArray(CoreApi::MIMETYPE_DATA));
    // The reply id is in the peer's numbering, so it is compared with peerHello_ and not with
    // hello_.
    QCOMPARE(d.replyId, peerHello_);
}

void TestChatService::imageWithItsCopies() {
    QList<CoreApi::ResizeInfoForSend> resizes;
    onCoreThread([&] {
        resizes = chats()->getNeededImageResizes(single_, QStringLiteral("ridge.jpg"),
                                                 CoreApi::SendImageFormat(2), false, 1600, 1200,
                                                 1600 * 1200 * 3, 24);
    });
    // With a single copy, the comparison of the number of copies at the end would prove little.
    QVERIFY(resizes.size() > 1);
    for (int n = 0; n < resizes.size(); ++n) {
        // Every copy gets its own size and filler: the first is 100 bytes of 'a', the second 101
        // bytes of 'b'. No real picture is needed for the send.
        QVERIFY(writeFile(resizes.at(n).path, QByteArray(100 + n, char('a' + n))));
    }
    auto* files = Registry::objectAs<IFileRepository>();
    QVERIFY(files);
    // The key is the import's, not the file name.
    const QString key = QStringLiteral("import-17");
    files->registerImageDescriptor({key, QStringLiteral("ridge.jpg"), resizes});

    service()->requestSendChatMessageWithImage(single_, key, QStringLiteral("the ridge"), 0);
    // The send uses the registration up: right after the call the key gives an empty descriptor,
    // so one registration serves one send.
    QVERIFY(files->getImageDescriptor(key).fileName.isEmpty());
    const QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    const Detail d = detail(atPeer.second);
    QCOMPARE(d.mimeType, QByteArray(CoreApi::MIMETYPE_IMAGE));
    QCOMPARE(d.resizes, resizes.size());
    QCOMPARE(d.text, QStringLiteral("the ridge"));
}

void TestChatService::unregisteredImageSendsNothing() {
    service()->requestSendChatMessageWithImage(single_, QStringLiteral("import-none"),
                                               QStringLiteral("lost"), 0);
    // Exactly one over the whole run. Another step that sends an unregistered image would raise
    // this count.
    QCOMPARE(lines_->count(QStringLiteral("ChatService requestSendChatMessageWithImage No image "
                                          "is registered under the key")),
             1);
    QVERIFY(markerArrivesNext(QStringLiteral("after the lost image")));
}

void TestChatService::voiceMessageAndItsLevels() {
    const QString path = QStringLiteral("/.chats/%1/voice.ogg").arg(single_);
    QVERIFY(writeVoiceFile(path, kVoiceMeter));

    // The blank text does not stop the send, unlike in a plain text message: a voice message
    // carries its file.
    service()->requestSendVoiceChatMessage(single_, path, QStringLiteral("  "));
    const QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    QCOMPARE(detail(atPeer.second).mimeType, QByteArray(CoreApi::MIMETYPE_VOICE));

    // Both queries answer under the same name and are told apart by arrival: index 0 is the real
    // file, index 1 the missing one. The check therefore also needs the answers to come in the
    // order of the requests.
    service()->requestVoiceMessageDurationAndLevels(
        path, answers_.delegate<qint64, QByteArray>(QStringLiteral("levels")));
    service()->requestVoiceMessageDurationAndLevels(
        QStringLiteral("/nowhere/voice.ogg"),
        answers_.delegate<qint64, QByteArray>(QStringLiteral("levels")));
    QVERIFY(answers_.waitFor(QStringLiteral("levels"), 2));
    const QList<QVariantList> levels = answers_.values(QStringLiteral("levels"));
    QCOMPARE(levels.at(0).at(0).toLongLong(), qint64(1000));
    QCOMPARE(levels.at(0).at(1).toByteArray(), kVoiceMeter);
    // A file that cannot be found is still answered, with duration 0 and no levels, so the caller
    // is not left waiting.
    QCOMPARE(levels.at(1).at(0).toLongLong(), qint64(0));
    QCOMPARE(levels.at(1).at(1).toByteArray(), QByteArray());
}

void TestChatService::edit() {
    // Two edits that must be dropped: one without a message id, one whose text is blank after
    // trimming. The blank one must not empty the message.
    service()->requestEditChatMessage(QStringLiteral("id zero"), QByteArray(), 0);
    service()->requestEditChatMessage(QStringLiteral("  \t"), QByteArray(), hello_);
    // Nothing announces a refused edit, so pending work gets time to run before the message is
    // found unchanged.
    settle();
    settle();
    QCOMPARE(ownMessage(hello_).text, QStringLiteral("hello"));
    QVERIFY(!ownMessage(hello_).edited);

    // Trimming applies to edits too: two blanks go and Bold 2-7 becomes 0-5, the word "fixed".
    service()->requestEditChatMessage(QStringLiteral("  fixed text"),
                                      entities({{TextEntity::Bold, 2, 7}}), hello_);
    QTRY_VERIFY_WITH_TIMEOUT(ownMessage(hello_).edited, twocores::kWait);
    const Detail d = ownMessage(hello_);
    QCOMPARE(d.text, QStringLiteral("fixed text"));
    QCOMPARE(describe(d.entities), QStringLiteral("Bold:0-5"));

    // The peer learns of the edit later than this core does, so it gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(detail(peerHello_).edited, twocores::kWait);
    const Detail there = detail(peerHello_);
    QCOMPARE(there.text, QStringLiteral("fixed text"));
    QCOMPARE(describe(there.entities), QStringLiteral("Bold:0-5"));
}

void TestChatService::forward() {
    // Neither refused request may call its delegate. All three requests share the name "forward",
    // so the final count of 1 shows that only the valid one answered.
    service()->requestForwardMessages(
        0, {hello_}, answers_.delegate<CoreApi::MessageForwardResult>(QStringLiteral("forward")));
    service()->requestForwardMessages(
        group_, {}, answers_.delegate<CoreApi::MessageForwardResult>(QStringLiteral("forward")));
    QCOMPARE(
        lines_->count(QStringLiteral("ChatService requestForwardMessages Chat ID is not valid!")),
        1);
    QCOMPARE(
        lines_->count(QStringLiteral("ChatService requestForwardMessages Message IDs is empty!")),
        1);
    settle();

    service()->requestForwardMessages(
        group_, {hello_},
        answers_.delegate<CoreApi::MessageForwardResult>(QStringLiteral("forward")));
    QVERIFY(answers_.waitFor(QStringLiteral("forward"), 1));
    const QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    // The group's id at the peer is not recorded, so the check is that the message did not land in
    // the single chat.
    QVERIFY(atPeer.first != peerSingle_);
    // The forwarded text is the edited one, which ties this step to edit() having run.
    QCOMPARE(detail(atPeer.second).text, QStringLiteral("fixed text"));
    settle();
    QCOMPARE(answers_.count(QStringLiteral("forward")), 1);
}

void TestChatService::shareContact() {
    service()->requestShareContact(0, bert_);
    service()->requestShareContact(single_, 0);
    QCOMPARE(lines_->count(QStringLiteral("ChatService requestShareContact Chat ID is not valid!")),
             1);
    QCOMPARE(
        lines_->count(QStringLiteral("ChatService requestShareContact Contact ID is not valid!")),
        1);
    service()->requestShareContact(single_, bert_);
    const QPair<qint64, qint64> atPeer = nextAtPeer();
    QVERIFY(atPeer.second > 0);
    const Detail d = detail(atPeer.second);
    QCOMPARE(d.mimeType, QByteArray(CoreApi::MIMETYPE_CONTACT));
    // This id comes from the peer and cannot be compared with bert_, so it is only required to be
    // set.
    QVERIFY(d.contactId > 0);
}

void TestChatService::removeMessages() {
    // Takes the newest message, not hello_, because later steps still need hello_.
    const qint64 last = lastMessageId(single_);
    QVERIFY(last > 0);
    service()->requestRemoveChatMessages(
        quint64(single_), {last},
        answers_.delegate<CoreApi::RemoveChatMessagesResult,
                          const QList<CoreApi::MessageRemoveResultStruct>&>(
            QStringLiteral("removed")));
    QVERIFY(answers_.waitFor(QStringLiteral("removed"), 1));
    settle();
    // Counted again after settling, so that a second answer for the same request would show.
    QCOMPARE(answers_.count(QStringLiteral("removed")), 1);
    QCOMPARE(answers_.values(QStringLiteral("removed"))
                 .at(0)
                 .at(0)
                 .value<CoreApi::RemoveChatMessagesResult>(),
             CoreApi::RemoveChatMessagesResult(0));
}

void TestChatService::readStatusAndUnreadCount() {
    const qint64 before = lastMessageId(single_);
    const QByteArrayList sent =
        twocores::words(peer_.ask("send " + QByteArray::number(peerSingle_) + " are you coming"));
    // value() gives an empty word for a missing index, so a short answer fails the comparison
    // instead of breaking the access in at().
    QCOMPARE(sent.value(0), QByteArray("ok"));
    const qint64 peerSent = sent.value(2).toLongLong();
    const qint64 here = nextMessageHere(single_, before);
    QVERIFY(here > 0);
    // The count has to rise first; otherwise the wait for 0 at the end could pass before the
    // message was ever counted.
    QTRY_VERIFY_WITH_TIMEOUT(unreadCount(single_) > 0, twocores::kWait);

    service()->requestSetMessageReadStatus(here);
    // The read mark is checked at the sender: the peer must see its own message turn to Read.
    QTRY_COMPARE_WITH_TIMEOUT(peerMessage(peerSent).value(2).toInt(),
                              int(CoreApi::MessageDeliveryStatus::Read), 30000);

    service()->requestClearChatUnreadMessageCount(single_);
    QTRY_COMPARE_WITH_TIMEOUT(unreadCount(single_), 0, twocores::kWait);
}

void TestChatService::draft() {
    const QSharedPointer<Chat> chat = repository()->getChatById(single_);
    // The chat object is loaded first, as the draft is read back from it and not from the service.
    repository()->load(chat);
    QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), twocores::kWait);
    Draft draft;
    draft.text = QStringLiteral("see you at");
    draft.textEntities = entities({{TextEntity::Bold, 0, 3}});
    draft.replyId = hello_;
    service()->setChatDraft(single_, draft);
    // The draft reaches the chat object some time after the call, hence the wait.
    QTRY_COMPARE_WITH_TIMEOUT(chat->getDraft(), draft, twocores::kWait);
}

void TestChatService::suggestedMentions() {
    QString name;
    onCoreThread([&] { name = api_->createContactsManager()->getContactDisplayName(bert_).value; });
    QVERIFY(name.size() > 2);
    // Searches with the name less its first and last letter, so the match must work inside a name
    // and not just at its start. A name of four letters leaves the middle two; the size check
    // above keeps the search text from being empty.
    service()->requestSuggestedMentions(
        group_, name.mid(1, name.size() - 2),
        answers_.delegate<CoreApi::Int64ListResult>(QStringLiteral("mentions")));
    QVERIFY(answers_.waitFor(QStringLiteral("mentions"), 1));
    const auto result =
        answers_.firsts<CoreApi::Int64ListResult>(QStringLiteral("mentions")).first();
    QCOMPARE(result.result, 0);
    // The group has two members, but anna herself is not suggested.
    QCOMPARE(result.value, QList<qint64>{bert_});
}

void TestChatService::shareHelperConstants() {
    service()->requestShareHelperConstants(
        answers_.delegate<qint64, short>(QStringLiteral("constants")));
    QVERIFY(answers_.waitFor(QStringLiteral("constants"), 1));
    const QVariantList values = answers_.values(QStringLiteral("constants")).first();
    // Both values are pinned here, so changing one in the service means changing it in this step
    // as well.
    QCOMPARE(values.at(0).toLongLong(), qint64(209715200));
    QCOMPARE(values.at(1).value<short>(), short(50));
}

void TestChatService::textPreview() {
    nuvaro::standin::LinkPreview preview;
    preview.url = kPreviewUrl;
    preview.normalizedUrl = "example.org/page";
    preview.title = "The page";
    // Has to be registered before the message with the link is sent, as the preview is looked up
    // on account of that message.
    server_->standin.server.chats().setLinkPreview(kPreviewUrl, preview);
    const qint64 before = lastMessageId(single_);
    service()->requestSendChatMessage(single_, QString::fromUtf8(" " + kPreviewUrl), QByteArray(),
                                      QByteArray(), 0);
    const qint64 linked = nextMessageHere(single_, before);
    QVERIFY(linked > 0);
    // The preview comes after the message itself, and resolving earlier could find none.
    QTRY_VERIFY_WITH_TIMEOUT(hasPreview(linked), 30000);

    service()->resolveTextPreviewUrl(
        single_, linked, answers_.delegate<qint64, ResolvedUrlInfo>(QStringLiteral("preview")));
    // A message without a link is answered too, with its own id and an empty info of type 0, so
    // the caller can tell "no preview" from "no answer yet".
    service()->resolveTextPreviewUrl(
        single_, hello_, answers_.delegate<qint64, ResolvedUrlInfo>(QStringLiteral("none")));
    QVERIFY(answers_.waitFor(QStringLiteral("preview"), 1));
    QVERIFY(answers_.waitFor(QStringLiteral("none"), 1));
    const QVariantList resolved = answers_.values(QStringLiteral("preview")).first();
    QCOMPARE(resolved.at(0).toLongLong(), linked);
    // The service answers a plain link with its normalized address, which has no scheme and
    // would not open: the card opens its own web address.
    QCOMPARE(resolved.at(1).value<ResolvedUrlInfo>().url, QString::fromUtf8(kPreviewUrl));
    QCOMPARE(resolved.at(1).value<ResolvedUrlInfo>().type, 2);
    const QVariantList none = answers_.values(QStringLiteral("none")).first();
    QCOMPARE(none.at(0).toLongLong(), hello_);
    QVERIFY(none.at(1).value<ResolvedUrlInfo>().url.isEmpty());
    QVERIFY(none.at(1).value<ResolvedUrlInfo>().originalUrl.isEmpty());
    QCOMPARE(none.at(1).value<ResolvedUrlInfo>().type, 0);

    // An id of 0 for the chat or the message is logged and its delegate is not called, as the
    // count of 0 at the end confirms.
    service()->resolveTextPreviewUrl(
        0, linked, answers_.delegate<qint64, ResolvedUrlInfo>(QStringLiteral("refused")));
    service()->resolveTextPreviewUrl(
        single_, 0, answers_.delegate<qint64, ResolvedUrlInfo>(QStringLiteral("refused")));
    QCOMPARE(
        lines_->count(QStringLiteral("ChatService resolveTextPreviewUrl Chat ID is not valid!")),
        1);
    QCOMPARE(
        lines_->count(QStringLiteral("ChatService resolveTextPreviewUrl Message ID is not valid!")),
        1);
    settle();
    settle();
    QCOMPARE(answers_.count(QStringLiteral("preview")), 1);
    QCOMPARE(answers_.count(QStringLiteral("refused")), 0);
}

void TestChatService::captchaIsNotAnswered() {
    service()->requestCaptchaData(hello_, answers_.delegate<ImageData>(QStringLiteral("captcha")));
    // The expected line holds the method's whole signature, so a change to its name or parameter
    // types must be repeated here.
    QCOMPARE(lines_->count(QStringLiteral(
                 "virtual void ChatService::requestCaptchaData(qint64, "
                 "IChatService::CaptchaDataDelegate) Should not be called (not applicable for "
                 "this service implementation)")),
             1);
    settle();
    QCOMPARE(answers_.count(QStringLiteral("captcha")), 0);
}

void TestChatService::nothingIsLoggedOfTheContent() {
    // Reads all lines gathered since setup, so it belongs after the steps that send content. The
    // fragments come from texts and file names used above; "ridge" covers both the caption and the
    // file name. A new step with other content should add its own.
    const QString all = lines_->all();
    for (const char* content : {"hello", "fixed text", "notes.txt", "voice.ogg", "ridge", "see "}) {
        QVERIFY2(!all.contains(QLatin1String(content)), content);
    }
}

void TestChatService::withoutCore() {
    bool stopped = false;
    client_->coreService()->stopCore(
        CoreApi::OpResultDelegate(this, [&](CoreApi::OpResult) { stopped = true; }));
    // Waits for the stop callback and for the core's own state, since the calls below are meant
    // for a core that is really gone.
    QTRY_VERIFY_WITH_TIMEOUT(stopped && !api_->isCoreStarted(), 30000);
    QVERIFY(!client_->getChatsManager());

    // The service object outlives the core. Its requests must return without a crash and without
    // calling their delegates.
    service()->requestShareHelperConstants(
        answers_.delegate<qint64, short>(QStringLiteral("stopped constants")));
    service()->requestSuggestedMentions(
        group_, QStringLiteral("b"),
        answers_.delegate<CoreApi::Int64ListResult>(QStringLiteral("stopped mentions")));
    service()->requestForwardMessages(
        group_, {hello_},
        answers_.delegate<CoreApi::MessageForwardResult>(QStringLiteral("stopped forward")));
    service()->resolveTextPreviewUrl(
        single_, hello_,
        answers_.delegate<qint64, ResolvedUrlInfo>(QStringLiteral("stopped preview")));
    QCOMPARE(lines_->count(QStringLiteral(
                 "ChatService requestForwardMessages Chat manager is not available!")),
             1);
    QCOMPARE(lines_->count(QStringLiteral("ChatService resolveTextPreviewUrl No chat manager")), 1);
    // Delivers what is already queued, so that an answer posted by one of the four calls would be
    // counted below.
    QCoreApplication::sendPostedEvents();
    for (const char* name :
         {"stopped constants", "stopped mentions", "stopped forward", "stopped preview"}) {
        QCOMPARE(answers_.count(QLatin1String(name)), 0);
    }
}

// Runs with a QCoreApplication, which gives the event loop the waits need without a display. The
// moc include that follows is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestChatService)
#include "tst_chatservice.moc"
