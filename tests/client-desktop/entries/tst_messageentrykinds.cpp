/*
 * Builds a ghost record by hand, passes it through MessageEntry::create and compares the texts,
 * URLs, states and content maps the resulting entry gives back. A test sets result fields on the
 * ghost, gets the entry at its concrete class, then drives the update calls and reads the entry
 * again. The client is started once for the whole run, and the Registry slot for
 * IMessageRepository is emptied after every test. A test that looks at load or wait requests
 * therefore registers its own repository before it reads the entry. Most checks need no core data;
 * the contact name test signs in to a core, and the export test works on the client's container
 * file service.
 */
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "entries/attachmentmessageentry.h"
#include "entries/callmessageentry.h"
#include "entries/captchamessageentry.h"
#include "entries/contactmessageentry.h"
#include "entries/deletedmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/minibubblemessageentry.h"
#include "entries/servicemessageentry.h"
#include "entries/textwithpreviewmessageentry.h"
#include "entries/voicemessageentry.h"
#include "entryfacingrepository.h"
#include "int64.h"
#include "logcapture.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "services/containerfileservice.h"
#include "ui/uiservice_qml.h"
#include "utils/apputils.h"
#include "utils/textutils.h"
#include "wordposition.h"

// The kinds of message entry and their factory, over ghost records built by hand. The client
// runs with the QML service's URL maker (no window); service texts name contacts read over a
// real core signed in to the stand-in, the peer program's account being the contact.

namespace {

using Ghost = MessageEntry::GhostDataType;
using entrytest::EntryFacingRepository;
using entrytest::ok;

// The QML service without its engine and window: only its image URLs are used here.
class WindowlessUiService : public UiService_QML {
public:
    using UiService_QML::UiService_QML;
    void start() override {}
    void stop() override {}
};

// The default id 5 and the fixed chat id 3 come back in expected values, such as "message 5" in
// log lines and the arguments of makeImageMessageUrl, so changing them here breaks those tests.
// Result fields that a test doesn't set keep the defaults of the ghost type.
Ghost ghostOf(MessageEntry::Type type, qint64 id = 5) {
    Ghost ghost;
    ghost.id = id;
    ghost.type = type;
    ghost.chatId = ok<CoreApi::Int64Result>(qint64(3));
    return ghost;
}

// Takes over the entry that create() returns. If its class isn't T, the cast gives null, the entry
// is deleted and the caller gets an empty pointer, so one QVERIFY on the result checks both that
// an entry was built and that it has the right class. Deleting null, when create() refused the
// type, does nothing.
template <typename T>
std::unique_ptr<T> make(const Ghost& ghost) {
    MessageEntry* entry = MessageEntry::create(ghost);
    auto* typed = dynamic_cast<T*>(entry);
    if (!typed) delete entry;
    return std::unique_ptr<T>(typed);
}

// Every read succeeds here, so a test for a failed read replaces the field or calls the update
// method with code 1. The progress is in percent: 40 here is read back from the entry as 0.4.
AttachmentData attachmentOf(qint64 id, const QString& path, CoreApi::MessageContentState state) {
    AttachmentData data;
    data.messageId = id;
    data.filePath = ok<CoreApi::StringResult>(path);
    data.fileSize = ok<CoreApi::Int64Result>(qint64(1234));
    data.contentState = ok<CoreApi::MessageContentStateResult>(state);
    data.fileProgress = ok<CoreApi::Int64Result>(qint64(40));
    return data;
}

CoreApi::ResizeInfo resizeOf(int width, int height, const QString& path,
                             CoreApi::MessageResizeState state) {
    CoreApi::ResizeInfo resize;
    resize.width = width;
    resize.height = height;
    resize.path = path;
    resize.state = state;
    return resize;
}

// Every line logged while f runs, in the default category too.
template <typename F>
QStringList loggedBy(std::unique_ptr<AppLogCapture>& appLog, F f) {
    // The fixture's capture is destroyed before the local one exists, and the inner block ends the
    // local one before a new fixture capture is made, so the two never overlap. While f runs
    // appLog is null, so f must not use it. Lines the old capture had gathered are gone
    // afterwards.
    appLog.reset();
    QStringList lines;
    {
        testlog::LogCapture all;
        f();
        // Empty parts are skipped so that a final line feed adds no entry and a silent run gives
        // an empty list, which tests compare with QStringList() directly.
        lines = all.all().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    appLog = std::make_unique<AppLogCapture>();
    return lines;
}

QString thumbnailUrl(qint64 id, const char* provider) {
    return QStringLiteral("image://%1/thumbnail?id=%2").arg(QLatin1String(provider)).arg(id);
}

}  // namespace

// Qt Test runs the slots in the order they are declared, once per row where a _data slot exists.
// The order matters: serviceNames signs in to the core and is placed near the end, so the tests
// before it run without a signed-in account.
class TestMessageEntryKinds : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void factory_data();
    void factory();
    void factoryRefusesUnknownTypes();
    void mapType_data();
    void mapType();

    void editable_data();
    void editable();
    void textDisplay();
    void preview_data();
    void preview();
    void previewTitleOnOneLine();
    void fixedTextEntries();
    void captcha_data();
    void captcha();

    void coreContentState_data();
    void coreContentState();
    void attachmentState();
    void thumbnails_data();
    void thumbnails();
    void refusedThumbnailStaysAway();
    void attachmentContent();
    void image();
    void voice();

    void serviceWithoutContacts_data();
    void serviceWithoutContacts();
    void conferenceEnd_data();
    void conferenceEnd();
    void newLogin();
    void call_data();
    void call();
    void callWithoutRecord();

    void serviceNames();
    void exportOutranksCoreState();

private:
    EntryFacingRepository* registerRepository();
};

void TestMessageEntryKinds::initTestCase() {
    // The factory has to be set between makeClient() and initialize(), so that the service the
    // client ends up with is the windowless one. The last check makes sure that a UI service is
    // there, since entries build image URLs through it.
    makeClient();
    client_->setUiServiceFactory(
        [](QObject* parent) -> UiServiceInterface* { return new WindowlessUiService(parent); });
    QVERIFY(client_->initialize());
    QVERIFY(client_->uiService());
}

void TestMessageEntryKinds::cleanupTestCase() {
    // Unregisters before the client stops, so that no test's repository is reachable through the
    // Registry during the shutdown.
    Registry::unregisterObject(typeid(IMessageRepository));
    stopClient();
}

// Runs after each row, also after a failed one and after tests that registered nothing. A
// repository therefore never reaches the next test, and each test that needs one has to call
// registerRepository() itself.
void TestMessageEntryKinds::cleanup() {
    Registry::unregisterObject(typeid(IMessageRepository));
}

// Makes a new repository on each call, so the loads and waits it records belong to one test alone
// and can be compared exactly, as newLogin does. The returned pointer is for looking at those
// records; use it only within the test that asked for it.
EntryFacingRepository* TestMessageEntryKinds::registerRepository() {
    auto* repository = new EntryFacingRepository;
    Registry::registerObject(typeid(IMessageRepository), repository);
    return repository;
}

// Makes one row for each key of the enum, so a type added later gets a row without an edit here.
// If it is in neither list below, the row expects the type itself and an empty text, and fails as
// soon as the entry shows anything else.
void TestMessageEntryKinds::factory_data() {
    QTest::addColumn<MessageEntry::Type>("type");
    QTest::addColumn<MessageEntry::Type>("built");
    QTest::addColumn<QString>("display");
    const QMetaEnum types = QMetaEnum::fromType<MessageEntry::Type>();
    // These types have no class of their own: the factory builds a plain MessageEntry whose type()
    // is Unsupported, whatever type the ghost had.
    const QList<MessageEntry::Type> plain{MessageEntry::UnknownType, MessageEntry::Unsupported,
                                          MessageEntry::Sticker,     MessageEntry::CustomType,
                                          MessageEntry::Date,        MessageEntry::UnreadSign};
    // The ghost carries the text "txt" in every row, but only Text and MiniBubble show it.
    // TextWithPreview shows the title of its preview, and with no preview read that is empty.
    const QMap<MessageEntry::Type, QString> fixed{
        {MessageEntry::Deleted, QStringLiteral("This message was deleted")},
        {MessageEntry::Contact, QStringLiteral("Contact")},
        {MessageEntry::Captcha, QStringLiteral("Captcha")},
        {MessageEntry::Attachment, QStringLiteral("Attachment")},
        {MessageEntry::Image, QStringLiteral("Image")},
        {MessageEntry::Voice, QStringLiteral("Voice message")},
        {MessageEntry::Call, QStringLiteral("Call details")},
        // A failed service-type read gives type 0.
        {MessageEntry::Service, QStringLiteral("Unknown service message type")},
        {MessageEntry::Text, QStringLiteral("txt")},
        {MessageEntry::MiniBubble, QStringLiteral("txt")},
        {MessageEntry::TextWithPreview, QString()}};
    // Goes by index and asks for the value at that index, since enum values need not be
    // consecutive or start at 0.
    for (int i = 0; i < types.keyCount(); ++i) {
        const auto type = MessageEntry::Type(types.value(i));
        const bool unsupported = plain.contains(type);
        QTest::newRow(types.key(i))
            << type << (unsupported ? MessageEntry::Unsupported : type)
            << (unsupported ? QStringLiteral("Unsupported message type") : fixed.value(type));
    }
}

void TestMessageEntryKinds::factory() {
    QFETCH(MessageEntry::Type, type);
    QFETCH(MessageEntry::Type, built);
    QFETCH(QString, display);
    Ghost ghost = ghostOf(type, 44);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("txt"));
    const std::unique_ptr<MessageEntry> entry(MessageEntry::create(ghost));
    QVERIFY(entry);
    QCOMPARE(entry->type(), built);
    QCOMPARE(entry->id(), qint64(44));
    QCOMPARE(entry->chatId(), qint64(3));
    QCOMPARE(entry->displayText({}), display);
    // The class goes with the type.
    const bool typed =
        (built == MessageEntry::Text) == (typeid(*entry) == typeid(TextMessageEntry)) &&
        (built == MessageEntry::Voice) == (typeid(*entry) == typeid(VoiceMessageEntry)) &&
        (built == MessageEntry::Image) == (typeid(*entry) == typeid(ImageMessageEntry)) &&
        (built == MessageEntry::Unsupported) == (typeid(*entry) == typeid(MessageEntry));
    // Each equality works in both directions. For a Voice row both sides of the Voice line must be
    // true, and for a Text row both must be false, so giving VoiceMessageEntry to another type
    // fails as well as not giving it to Voice.
    QVERIFY(typed);
}

// Both values lie outside what the factory has a case for, one above and one below. It must return
// null and log exactly one line; callers therefore have to be ready for a null entry.
void TestMessageEntryKinds::factoryRefusesUnknownTypes() {
    for (const int type : {17, -1}) {
        MessageEntry* entry = nullptr;
        const QStringList lines = loggedBy(
            log_, [&] { entry = MessageEntry::create(ghostOf(MessageEntry::Type(type))); });
        QVERIFY(!entry);
        QCOMPARE(lines.size(), 1);
        // The function as the compiler spells it: "MessageEntry*" (gcc) or "MessageEntry *".
        QVERIFY2(QString(lines.first()).remove(QLatin1Char(' ')).startsWith(
                     QStringLiteral("staticMessageEntry*MessageEntry::create(")),
                 qPrintable(lines.first()));
        QVERIFY2(lines.first().endsWith(QStringLiteral("Unknown entry type")),
                 qPrintable(lines.first()));
    }
}

// Codes and values are plain ints so that rows can hold numbers the enums don't name. Code 0 is a
// successful read and code 1 a failed one. The index in byMime is the mime number itself, for
// example 4 for Image, so the order of the list must not change.
void TestMessageEntryKinds::mapType_data() {
    QTest::addColumn<int>("mimeCode");
    QTest::addColumn<int>("mime");
    QTest::addColumn<int>("serviceCode");
    QTest::addColumn<int>("service");
    QTest::addColumn<MessageEntry::Type>("type");
    const QList<MessageEntry::Type> byMime{
        MessageEntry::Text,        MessageEntry::Voice,   MessageEntry::Attachment,
        MessageEntry::Service,     MessageEntry::Image,   MessageEntry::Unsupported,
        MessageEntry::Unsupported, MessageEntry::Contact, MessageEntry::TextWithPreview,
        MessageEntry::MiniBubble,  MessageEntry::Deleted};
    for (int mime = 0; mime < byMime.size(); ++mime) {
        // The service type is 3 in all these rows, which keeps mime 3 at Service. With service
        // type 1 the same mime becomes Call, as the next row checks.
        QTest::addRow("mime %d", mime) << 0 << mime << 0 << 3 << byMime.at(mime);
    }
    QTest::newRow("call record") << 0 << 3 << 0 << 1 << MessageEntry::Call;
    // The value still says 1, but the read failed, so the message stays a Service entry and isn't
    // taken for a call.
    QTest::newRow("call, failed service read") << 0 << 3 << 1 << 1 << MessageEntry::Service;
    QTest::newRow("newer kind") << 0 << 11 << 0 << 0 << MessageEntry::Unsupported;
    // A failed mime read is decided by its code: the value 0 next to it would otherwise give Text.
    QTest::newRow("failed read") << 1 << 0 << 0 << 0 << MessageEntry::Unsupported;
}

void TestMessageEntryKinds::mapType() {
    QFETCH(int, mimeCode);
    QFETCH(int, mime);
    QFETCH(int, serviceCode);
    QFETCH(int, service);
    QFETCH(MessageEntry::Type, type);
    QCOMPARE(MessageEntry::mapTypeFromResult({mimeCode, CoreApi::MessageMimeType(mime)},
                                             {serviceCode, CoreApi::ServiceMessageType(service)}),
             type);
}

// Three conditions must hold together: the message is the user's own (direction 1), it isn't
// forwarded, and it is Text or TextWithPreview. The rows after the first two break one condition
// each.
void TestMessageEntryKinds::editable_data() {
    QTest::addColumn<MessageEntry::Type>("type");
    QTest::addColumn<int>("direction");
    QTest::addColumn<bool>("forwarded");
    QTest::addColumn<bool>("editable");
    QTest::newRow("own text") << MessageEntry::Text << 1 << false << true;
    QTest::newRow("own preview") << MessageEntry::TextWithPreview << 1 << false << true;
    QTest::newRow("own forwarded text") << MessageEntry::Text << 1 << true << false;
    QTest::newRow("incoming text") << MessageEntry::Text << 0 << false << false;
    QTest::newRow("own mini-bubble") << MessageEntry::MiniBubble << 1 << false << false;
    QTest::newRow("own deleted") << MessageEntry::Deleted << 1 << false << false;
    QTest::newRow("own contact") << MessageEntry::Contact << 1 << false << false;
}

void TestMessageEntryKinds::editable() {
    QFETCH(MessageEntry::Type, type);
    QFETCH(int, direction);
    QFETCH(bool, forwarded);
    QFETCH(bool, editable);
    Ghost ghost = ghostOf(type);
    ghost.direction = ok<CoreApi::MessageTypeResult>(CoreApi::MessageType(direction));
    ghost.forwarded = ok<CoreApi::BoolResult>(forwarded);
    const std::unique_ptr<MessageEntry> entry(MessageEntry::create(ghost));
    QCOMPARE(entry->isEditable(), editable);
}

void TestMessageEntryKinds::textDisplay() {
    registerRepository();
    Ghost ghost = ghostOf(MessageEntry::Text);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("one\ntwo <b>"));
    const auto entry = make<TextMessageEntry>(ghost);
    QVERIFY(entry);
    // A text entry folds its line feed into a blank even with no flags given. The plain form
    // leaves "<b>" as it stands, since it is never read as markup; the rich form below must escape
    // it.
    QCOMPARE(entry->displayText({}), QStringLiteral("one two <b>"));
    QCOMPARE(entry->textForReply(), QStringLiteral("one two <b>"));
    const QString rich = entry->displayText(MessageEntry::RichText | MessageEntry::SingleLine);
    QVERIFY2(!rich.contains(QLatin1Char('\n')), qPrintable(rich));
    QVERIFY2(rich.contains(QStringLiteral("&lt;b&gt;")), qPrintable(rich));
    const QVariantMap content = entry->getContent();
    // A QVariantMap keeps its keys sorted, so the expected list is in alphabetical order.
    // Comparing the whole list also catches a key that was added or lost.
    QCOMPARE(content.keys(),
             (QStringList{"text", "textEntitiesData", "textOriginal", "textPreview"}));
    // The original text keeps its line feed; only the display forms are folded.
    QCOMPARE(content.value("textOriginal").toString(), QStringLiteral("one\ntwo <b>"));
    QVERIFY(entry->isForwardable());
}

void TestMessageEntryKinds::preview_data() {
    QTest::addColumn<QString>("normalized");
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("imageUrl");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("thumbnail");
    QTest::addColumn<QString>("shownImageUrl");
    const QString web = QStringLiteral("https://a.example/p.png");
    QTest::newRow("with image") << "https://a.example/x" << QByteArray("png") << web << true
                                << thumbnailUrl(5, "provider") << web;
    QTest::newRow("without image")
        << "https://a.example/x" << QByteArray() << web << true << QString() << web;
    QTest::newRow("scheme in capitals") << "HTTP://A.EXAMPLE/" << QByteArray("png") << web << true
                                        << thumbnailUrl(5, "provider") << web;
    QTest::newRow("image of another scheme")
        << "https://a.example/x" << QByteArray() << "file:///etc/passwd" << true << QString()
        << QString();
    QTest::newRow("local file") << "file:///etc/passwd" << QByteArray("png") << web << false
                                << QString() << QString();
    QTest::newRow("internal link")
        << "nuvaro://chat/1" << QByteArray("png") << web << false << QString() << QString();
    // Starts with the letters "http" but has another scheme, so a mere prefix comparison would
    // wrongly let it through.
    QTest::newRow("http prefix only")
        << "httpx://a.example" << QByteArray() << web << false << QString() << QString();
}

void TestMessageEntryKinds::preview() {
    QFETCH(QString, normalized);
    QFETCH(QByteArray, image);
    QFETCH(QString, imageUrl);
    QFETCH(bool, kept);
    QFETCH(QString, thumbnail);
    QFETCH(QString, shownImageUrl);
    Ghost ghost = ghostOf(MessageEntry::TextWithPreview);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("see this"));
    CoreApi::MessagePreviewInfo info;
    info.url = normalized;
    info.normalizedUrl = normalized;
    info.title = QStringLiteral("Title");
    info.description = QStringLiteral("About");
    info.scaledImage = image;
    info.imageWidth = 40;
    info.imageHeight = 30;
    info.imageUrl = imageUrl;
    ghost.previewInfo = ok<CoreApi::MessagePreviewInfoResult>(info);
    std::unique_ptr<TextWithPreviewMessageEntry> entry;
    // The preview is taken over while the entry is being built, so the creation itself runs under
    // the log capture.
    const QStringList lines =
        loggedBy(log_, [&] { entry = make<TextWithPreviewMessageEntry>(ghost); });
    // The message's id, never the peer's link.
    QCOMPARE(lines, kept ? QStringList()
                         : QStringList{QStringLiteral("Invalid normalized URL for message 5")});
    QVERIFY(entry);
    QCOMPARE(entry->thumbnailUrl().toString(), thumbnail);
    QCOMPARE(entry->thumbnail(), kept ? image : QByteArray());
    // The display text is the title and not the message text. When the preview is dropped the
    // title is empty, while "see this" stays available under textOriginal, so a refused link never
    // loses the message.
    QCOMPARE(entry->displayText(MessageEntry::RichText),
             kept ? QStringLiteral("Title") : QString());
    const QVariantMap content = entry->getContent();
    QCOMPARE(content.value("url").toString(), kept ? normalized : QString());
    QCOMPARE(content.value("title").toString(), kept ? QStringLiteral("Title") : QString());
    QCOMPARE(content.value("imageUrl").toString(), shownImageUrl);
    QCOMPARE(content.value("imageWidth").toInt(), kept ? 40 : 0);
    QCOMPARE(content.value("descriptionText").toString(),
             kept ? QStringLiteral("About") : QString());
    QCOMPARE(content.value("thumbnailUrl").toUrl().toString(), thumbnail);
    QCOMPARE(content.value("textOriginal").toString(), QStringLiteral("see this"));

    // A failed read empties the preview and keeps the thumbnail URL.
    entry->updatePreview({1, info});
    QVERIFY(entry->displayText({}).isEmpty());
    QVERIFY(entry->thumbnail().isEmpty());
    QCOMPARE(entry->thumbnailUrl().toString(), thumbnail);
}

// The sender gives the title: the card keeps its line feeds, the chat list's line has none.
void TestMessageEntryKinds::previewTitleOnOneLine() {
    Ghost ghost = ghostOf(MessageEntry::TextWithPreview);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("see https://a.example/x"));
    CoreApi::MessagePreviewInfo info;
    info.url = info.normalizedUrl = QStringLiteral("https://a.example/x");
    info.title = QStringLiteral("Harbour\nnotes\n");
    ghost.previewInfo = ok<CoreApi::MessagePreviewInfoResult>(info);
    const auto entry = make<TextWithPreviewMessageEntry>(ghost);
    QVERIFY(entry);
    // Each line feed becomes one blank and nothing is trimmed: "Harbour\nnotes\n" turns into
    // "Harbour notes " with a blank at the end.
    QCOMPARE(entry->displayText(MessageEntry::SingleLine), QStringLiteral("Harbour notes "));
    QCOMPARE(entry->displayText(MessageEntry::RichText | MessageEntry::SingleLine),
             QStringLiteral("Harbour notes "));
    // Without SingleLine the title is returned unchanged. This differs from a plain text entry,
    // which folds its lines even when no flags are given.
    QCOMPARE(entry->displayText({}), info.title);
    QCOMPARE(entry->getContent().value("title").toString(), info.title);
}

void TestMessageEntryKinds::fixedTextEntries() {
    Ghost ghost = ghostOf(MessageEntry::Deleted);
    // Text and entities are filled in on purpose, to show that a deleted entry passes on neither.
    // The whole map is compared, so an additional key holding the old text would fail too.
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("gone"));
    ghost.textEntities = ok<CoreApi::ByteArrayResult>(QByteArray("[]"));
    const auto deleted = make<DeletedMessageEntry>(ghost);
    QVERIFY(deleted);
    const QString gone = QStringLiteral("This message was deleted");
    QCOMPARE(deleted->getContent(),
             (QVariantMap{{"text", gone}, {"textPreview", gone}, {"textOriginal", gone}}));
    QCOMPARE(deleted->textForReply(), gone);
    QVERIFY(!deleted->isForwardable());

    ghost = ghostOf(MessageEntry::Contact);
    // An id above 32 bits: cut down to an int, 1 << 40 would become 0, so any narrowing on the way
    // to the content map shows up.
    ghost.sharedContactId = ok<CoreApi::Int64Result>(qint64(1) << 40);
    const auto contact = make<ContactMessageEntry>(ghost);
    QVERIFY(contact);
    const QVariantMap content = contact->getContent();
    QCOMPARE(content.keys(), QStringList{"sharedContactId"});
    // The type is checked before the value, because the id has to be held as the Int64 wrapper and
    // not as a plain number.
    QCOMPARE(content.value("sharedContactId").userType(), qMetaTypeId<Int64>());
    QCOMPARE(content.value("sharedContactId").value<Int64>(), Int64(qint64(1) << 40));
    QCOMPARE(contact->textForReply(), QStringLiteral("Contact"));

    ghost = ghostOf(MessageEntry::MiniBubble);
    // The link of a mini-bubble is the message text itself, so shortUrl, chatShortUrl() and
    // textOriginal() must agree. Name and avatar aren't part of the ghost and come later through
    // the setters.
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("https://nuvaro.example/c/abc"));
    const auto bubble = make<MiniBubbleMessageEntry>(ghost);
    QVERIFY(bubble);
    bubble->setChatDisplayName(QStringLiteral("Club"));
    bubble->setAvatarData(QByteArray("avatar"));
    bubble->setAvatarUrl(AppUtils::makeMiniBubbleAvatarUrl(5));
    const QVariantMap bubbleContent = bubble->getContent();
    QCOMPARE(bubbleContent.value("shortUrl").toString(), bubble->textOriginal());
    QCOMPARE(bubble->chatShortUrl(), QStringLiteral("https://nuvaro.example/c/abc"));
    QCOMPARE(bubbleContent.value("chatDisplayName").toString(), QStringLiteral("Club"));
    // value() of a missing key also gives an empty string, so the presence of the key is checked
    // on its own.
    QVERIFY(bubbleContent.contains("chatDescription"));
    QVERIFY(bubbleContent.value("chatDescription").toString().isEmpty());
    QCOMPARE(bubbleContent.value("avatarUrl").toUrl(), AppUtils::makeMiniBubbleAvatarUrl(5));
    QCOMPARE(bubble->thumbnail(), QByteArray("avatar"));
}

// Accepted are https, whatever the case of its letters, and the application's own image: scheme.
// In every other row the entry falls back to the unsupported text, because a captcha without its
// picture can't be solved.
void TestMessageEntryKinds::captcha_data() {
    QTest::addColumn<QString>("image");
    QTest::addColumn<bool>("shown");
    QTest::newRow("https") << "https://captcha.example/c.png" << true;
    QTest::newRow("https in capitals") << "HTTPS://captcha.example/c.png" << true;
    QTest::newRow("application image") << "image://provider/captcha?id=5" << true;
    QTest::newRow("local file") << "file:///x.png" << false;
    QTest::newRow("plain http") << "http://captcha.example/c.png" << false;
    QTest::newRow("not read yet") << QString() << false;
}

void TestMessageEntryKinds::captcha() {
    QFETCH(QString, image);
    QFETCH(bool, shown);
    EntryFacingRepository* repository = registerRepository();
    Ghost ghost = ghostOf(MessageEntry::Captcha);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("solve"));
    const auto entry = make<CaptchaMessageEntry>(ghost);
    QVERIFY(entry);
    QCOMPARE(entry->updateImageUrl(ok<CoreApi::StringResult>(image)), !image.isEmpty());
    QVERIFY(!entry->updateImageUrl(ok<CoreApi::StringResult>(image)));
    const QVariantMap content = entry->getContent();
    QCOMPARE(content.value("imageUrl").toUrl().isEmpty(), !shown);
    const QString text =
        shown ? QStringLiteral("solve") : QStringLiteral("Unsupported message type");
    QCOMPARE(content.value("text").toString(), text);
    QCOMPARE(content.value("textPreview").toString(), text);
    // The ghost asked for its captcha data.
    QVERIFY(repository->loads.contains(5));
    QVERIFY(!entry->isForwardable());
}

void TestMessageEntryKinds::coreContentState_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("core");
    QTest::addColumn<MessageEntry::ContentState>("state");
    // The index is the core's number for the state, for example 3 for ContentAvailable, so the
    // order of this list is part of the test.
    const QList<MessageEntry::ContentState> states{
        MessageEntry::ContentUploading,     MessageEntry::ContentAvailableForDownload,
        MessageEntry::ContentDownloading,   MessageEntry::ContentAvailable,
        MessageEntry::ContentAbsent,        MessageEntry::ContentCanceled,
        MessageEntry::ContentDownloadError, MessageEntry::ContentAvailableForUpload};
    for (int core = 0; core < states.size(); ++core) {
        QTest::addRow("core %d", core) << 0 << core << states.at(core);
    }
    // Numbers outside the known states, 8 and -1, and a failed read all end as ContentAbsent. In
    // the failed row the value 3 would mean available, so the code has to be looked at first.
    QTest::newRow("unknown") << 0 << 8 << MessageEntry::ContentAbsent;
    QTest::newRow("negative") << 0 << -1 << MessageEntry::ContentAbsent;
    QTest::newRow("failed read") << 1 << 3 << MessageEntry::ContentAbsent;
}

void TestMessageEntryKinds::coreContentState() {
    QFETCH(int, code);
    QFETCH(int, core);
    QFETCH(MessageEntry::ContentState, state);
    AttachmentMessageEntry entry(5);
    // Starts from ContentError, which no row expects, so the first update is a real change in
    // every row and must return true. The repeated one must return false.
    entry.updateState(MessageEntry::ContentError);
    QVERIFY(entry.updateState({code, CoreApi::MessageContentState(core)}));
    QCOMPARE(entry.getState(), state);
    QVERIFY(!entry.updateState({code, CoreApi::MessageContentState(core)}));
}

void TestMessageEntryKinds::attachmentState() {
    Ghost ghost = ghostOf(MessageEntry::Attachment);
    ghost.attachmentData = attachmentOf(5, QStringLiteral("/chats/3/report.pdf"),
                                        CoreApi::MessageContentState::Available);
    const auto entry = make<AttachmentMessageEntry>(ghost);
    QVERIFY(entry);
    QVERIFY(entry->isLoaded());
    // The name isn't stored apart in the data: it is the last part of the file path. The reply
    // text is that same name.
    QCOMPARE(entry->getFileName(), QStringLiteral("report.pdf"));
    QCOMPARE(entry->textForReply(), QStringLiteral("report.pdf"));
    QCOMPARE(entry->getFileSize(), qint64(1234));
    QCOMPARE(entry->getFileProgress(), 0.4);
    QVERIFY(entry->hasAttachment());
    QVERIFY(entry->isForwardable());
    // Each step moves to a state different from the one before, so updateState() returns true each
    // time. A file that isn't fully there, or is being exported, can't be forwarded even though
    // its path is known.
    for (const auto state : {MessageEntry::ContentAvailableForDownload,
                             MessageEntry::ContentDownloading, MessageEntry::ContentExporting}) {
        QVERIFY(entry->updateState(state));
        QVERIFY(!entry->isForwardable());
    }
    QVERIFY(!entry->updateState(MessageEntry::ContentExporting));
    entry->updateProgressPercents(50);
    QCOMPARE(entry->getFileProgress(), 0.5);
    // A failed read sets the progress to 0. Neither the 70 that came with it nor the earlier 0.5
    // may remain.
    entry->updateProgressPercents(CoreApi::Int64Result{1, 70});
    QCOMPARE(entry->getFileProgress(), 0.0);
    // A failed path read empties path and name.
    QVERIFY(entry->updateFilePath(CoreApi::StringResult{1, QStringLiteral("/x")}));
    QVERIFY(entry->getFileName().isEmpty());
    // The path is already empty, so the same failed read changes nothing and gives false.
    QVERIFY(!entry->updateFilePath(CoreApi::StringResult{1, QStringLiteral("/x")}));
}

// The limit is 8192 bytes, inclusive. Up to it, the entry keeps the bytes if they can be read as a
// picture, and the URL names "provider"; one byte more and the bytes are dropped and the URL names
// "nuvaro". A large block gets its URL without being a picture, as refusedThumbnailStaysAway shows
// with filler bytes.
void TestMessageEntryKinds::thumbnails_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("picture");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("url");
    QTest::newRow("none") << 0 << false << false << QString();
    QTest::newRow("300 bytes") << 300 << true << true << thumbnailUrl(5, "provider");
    QTest::newRow("8192 bytes") << 8192 << true << true << thumbnailUrl(5, "provider");
    QTest::newRow("8193 bytes") << 8193 << true << false << thumbnailUrl(5, "nuvaro");
    QTest::newRow("64 KB") << 64 * 1024 << true << false << thumbnailUrl(5, "nuvaro");
    // The row would ask for it and log the failure.
    QTest::newRow("300 bytes, no picture") << 300 << false << false << QString();
}

void TestMessageEntryKinds::thumbnails() {
    QFETCH(int, size);
    QFETCH(bool, picture);
    QFETCH(bool, kept);
    QFETCH(QString, url);
    AttachmentMessageEntry entry(5);
    QByteArray bytes;
    if (picture) {
        // A picture to the byte count: what follows its end is not read.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(&buffer, "PNG"));
        // The padding below is the row's size less the size of the PNG. If the picture were larger
        // than the row asks for, that count would be negative and the bytes would miss the
        // intended size.
        QVERIFY(bytes.size() <= size);
    }
    bytes.append(QByteArray(size - bytes.size(), 't'));
    // A different block of 300 bytes goes in first. The second call must return true even in the
    // row with no bytes, and nothing of the first block may be left in thumbnail() or in the URL.
    QVERIFY(entry.updateThumbnail(ok<CoreApi::ByteArrayResult>(QByteArray(300, 'p'))));
    QVERIFY(entry.updateThumbnail(ok<CoreApi::ByteArrayResult>(bytes)));
    QCOMPARE(entry.thumbnail(), kept ? bytes : QByteArray());
    QCOMPARE(entry.thumbnailUrl().toString(), url);
}

// A thumbnail read when shown that turned out no picture is not asked for again: not by the
// entry, nor by the one the repository builds anew for the message.
void TestMessageEntryKinds::refusedThumbnailStaysAway() {
    const QByteArray large(64 * 1024, 't');
    // Uses ids 6 and 7 rather than the usual 5. The refusal is remembered by message id outside
    // the entry, so it outlives this test, and later tests must not expect a thumbnail URL for id
    // 6.
    AttachmentMessageEntry entry(6);
    // With no thumbnail there is nothing to refuse, so the call gives false. It gives true once,
    // when it takes the URL away, and false again afterwards.
    QVERIFY(!entry.refuseThumbnail());
    QVERIFY(entry.updateThumbnail(ok<CoreApi::ByteArrayResult>(large)));
    QCOMPARE(entry.thumbnailUrl().toString(), thumbnailUrl(6, "nuvaro"));
    QVERIFY(entry.refuseThumbnail());
    QCOMPARE(entry.thumbnailUrl(), QUrl());
    QCOMPARE(entry.getContent().value(QStringLiteral("thumbnailUrl")).toUrl(), QUrl());
    QVERIFY(!entry.refuseThumbnail());
    // A new object with the same id receives the same bytes, and updateThumbnail() still returns
    // true, but the URL stays empty because the refusal is looked up by id.
    AttachmentMessageEntry rebuilt(6);
    QVERIFY(rebuilt.updateThumbnail(ok<CoreApi::ByteArrayResult>(large)));
    QCOMPARE(rebuilt.thumbnailUrl(), QUrl());
    // Another message's thumbnail is asked for as before.
    AttachmentMessageEntry other(7);
    QVERIFY(other.updateThumbnail(ok<CoreApi::ByteArrayResult>(large)));
    QCOMPARE(other.thumbnailUrl().toString(), thumbnailUrl(7, "nuvaro"));
}

void TestMessageEntryKinds::attachmentContent() {
    Ghost ghost = ghostOf(MessageEntry::Attachment);
    AttachmentData data = attachmentOf(5, QStringLiteral("/chats/3/a.zip"),
                                       CoreApi::MessageContentState::Downloading);
    // 5 << 32 is 21474836480 and its lower 32 bits are all zero, so a size cut to 32 bits would
    // show as 0 instead of a plausible number.
    data.fileSize = ok<CoreApi::Int64Result>(qint64(5) << 32);
    ghost.attachmentData = data;
    const auto entry = make<AttachmentMessageEntry>(ghost);
    const QVariantMap content = entry->getContent();
    QCOMPARE(content.value("fileName").toString(), QStringLiteral("a.zip"));
    QCOMPARE(content.value("fileSize").value<Int64>(), Int64(qint64(5) << 32));
    QCOMPARE(content.value("fileContentState").toInt(), int(MessageEntry::ContentDownloading));
    QCOMPARE(content.value("fileProgress").toDouble(), 0.4);
    QVERIFY(content.value("thumbnailUrl").toUrl().isEmpty());
}

void TestMessageEntryKinds::image() {
    Ghost ghost = ghostOf(MessageEntry::Image);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("caption"));
    ghost.attachmentData = attachmentOf(5, QStringLiteral("/chats/3/p.jpg"),
                                        CoreApi::MessageContentState::AvailableForDownload);
    const auto entry = make<ImageMessageEntry>(ghost);
    QVERIFY(entry);
    QVERIFY(entry->isLoaded());
    // No resizes and no file.
    QCOMPARE(entry->size(), QSize(406, 250));
    QCOMPARE(entry->resizePart(), -1);
    // The path is known, but the original is only available for download, so there is no file to
    // show and no URL. Changing the state alone is enough to make the URL appear.
    QVERIFY(entry->imageUrl().isEmpty());
    QCOMPARE(entry->getState(), MessageEntry::ContentAvailableForDownload);

    // The original arrives.
    QVERIFY(entry->updateState(MessageEntry::ContentAvailable));
    QCOMPARE(entry->imageUrl(),
             AppUtils::makeImageMessageUrl(5, 3, QStringLiteral("/chats/3/p.jpg")));

    // A resize that is not stored yet: its size, the original's file.
    entry->updateImageResizes(ok<CoreApi::ImageMessageResizesResult>(QList<CoreApi::ResizeInfo>{
        resizeOf(800, 600, QStringLiteral("/r/big.jpg"), CoreApi::MessageResizeState::Available),
        resizeOf(320, 240, QStringLiteral("/r/small.jpg"),
                 CoreApi::MessageResizeState::Downloading)}));
    // The 320 by 240 resize is the one shown, although the 800 by 600 one is already stored. As
    // the shown one is still downloading, its path stays empty and the URL falls back to the
    // original's file, while size() already gives the resize's dimensions.
    QCOMPARE(entry->size(), QSize(320, 240));
    QVERIFY(entry->resizePartPath().isEmpty());
    QCOMPARE(entry->imageUrl(),
             AppUtils::makeImageMessageUrl(5, 3, QStringLiteral("/chats/3/p.jpg")));

    // The shown resize stored: it wins over the original's state.
    QVERIFY(entry->updateState(MessageEntry::ContentAvailableForDownload));
    // Now neither file can be used: the original is only available for download again and the
    // shown resize is still downloading.
    QVERIFY(entry->imageUrl().isEmpty());
    entry->updateImageResizes(
        ok<CoreApi::ImageMessageResizesResult>(QList<CoreApi::ResizeInfo>{resizeOf(
            320, 240, QStringLiteral("/r/small.jpg"), CoreApi::MessageResizeState::Available)}));
    // The state comes from the stored resize, although the last updateState() call set
    // ContentAvailableForDownload for the original.
    QCOMPARE(entry->getState(), MessageEntry::ContentAvailable);
    QCOMPARE(entry->imageUrl(),
             AppUtils::makeImageMessageUrl(5, 3, QStringLiteral("/r/small.jpg")));
    // A failed read keeps the list.
    entry->updateImageResizes({1, {}});
    QCOMPARE(entry->resizes().size(), 1);
    const QVariantMap content = entry->getContent();
    QCOMPARE(content.value("fileContentState").toInt(), int(MessageEntry::ContentAvailable));
    QCOMPARE(content.value("imageUrl").toUrl(), entry->imageUrl());
    QCOMPARE(content.value("text").toString(), entry->text());
    QCOMPARE(content.value("textPreview").toString(), QStringLiteral("caption"));
}

void TestMessageEntryKinds::voice() {
    EntryFacingRepository* repository = registerRepository();
    Ghost ghost = ghostOf(MessageEntry::Voice);
    const auto entry = make<VoiceMessageEntry>(ghost);
    QVERIFY(entry);
    // Its details are read when first shown.
    QVERIFY(entry->isGhost());
    QVERIFY(entry->voiceUrl().isEmpty());
    QVERIFY(repository->loads.contains(5));

    // The name holds '#', '%', '?' and a blank. Parsed as URL text, '#' would start a fragment and
    // '?' a query, and the path would end early; the URL has to be made from a local path for the
    // full name to come back.
    entry->setAttachmentData(attachmentOf(5, QStringLiteral("/chats/3/a#1 50%?.ogg"),
                                          CoreApi::MessageContentState::Available));
    QCOMPARE(entry->voiceUrl().path(), QStringLiteral("/chats/3/a#1 50%?.ogg"));
    QVERIFY(entry->voiceUrl().fragment().isEmpty());
    // The URL follows the content state and not just the path. A download in progress hides it,
    // while a file waiting for its upload is already on this side and can be played.
    QVERIFY(entry->updateState(MessageEntry::ContentDownloading));
    QVERIFY(entry->voiceUrl().isEmpty());
    QVERIFY(entry->updateState(MessageEntry::ContentAvailableForUpload));
    QVERIFY(!entry->voiceUrl().isEmpty());

    QCOMPARE(entry->state(), VoiceMessageEntry::State::Stopped);
    // Pausing keeps the playback position so that playing can go on from it; stopping and an error
    // both put it back to 0. The position is set again before the error so that this second reset
    // is seen too.
    entry->updateState(VoiceMessageEntry::State::Playing);
    entry->setPlaybackProgress(0.4f);
    entry->updateState(VoiceMessageEntry::State::Paused);
    QCOMPARE(entry->playbackProgress(), 0.4f);
    entry->updateState(VoiceMessageEntry::State::Stopped);
    QCOMPARE(entry->playbackProgress(), 0.0f);
    entry->setPlaybackProgress(0.7f);
    entry->updateState(VoiceMessageEntry::State::Error);
    QCOMPARE(entry->playbackProgress(), 0.0f);

    // Each byte is one signed level: 7f is 127, 80 is -128, 10 is 16, f0 is -16 and 00 is 0. Read
    // as unsigned, 80 and f0 would come out as 128 and 240. fromHex() skips the blanks.
    entry->setLevels(QByteArray::fromHex("7f80 10f0 00"));
    entry->setDuration(4200);
    QCOMPARE(entry->levels(), (QVariantList{127, -128, 16, -16, 0}));
    const QVariantMap content = entry->getContent();
    QCOMPARE(content.value("levels").toList(), entry->levels());
    QCOMPARE(content.value("duration").toLongLong(), qint64(4200));
    // This is the playback state left by the last updateState() call above, and not the content
    // state of the file.
    QCOMPARE(content.value("state").toInt(), int(VoiceMessageEntry::State::Error));
    QCOMPARE(content.value("text").toString(), QStringLiteral("Voice message"));
    QCOMPARE(content.value("textPreview").toString(), QStringLiteral("Voice message"));
    QCOMPARE(entry->textForReply(), QStringLiteral("Voice message"));
}

// The sentence for type 17 names nobody, so it is complete although contact 77 is not loaded. The
// other numbers listed have no sentence of their own and share the fallback text.
void TestMessageEntryKinds::serviceWithoutContacts_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::newRow("contact joined") << 17 << "Yours contact joined Nuvaro";
    for (const int type : {0, 1, 2, 15, 18, 19, 33}) {
        QTest::addRow("type %d", type) << type << "Unknown service message type";
    }
}

void TestMessageEntryKinds::serviceWithoutContacts() {
    QFETCH(int, type);
    QFETCH(QString, text);
    Ghost ghost = ghostOf(MessageEntry::Service);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType(type));
    ghost.contactId = ok<CoreApi::Int64Result>(qint64(77));
    const auto entry = make<ServiceMessageEntry>(ghost);
    QVERIFY(entry);
    // Plain, rich and reply forms are the same here, since the sentence contains nothing to escape
    // or link. The content map holds one key only, the finished sentence.
    QCOMPARE(entry->displayText({}), text);
    QCOMPARE(entry->displayText(MessageEntry::RichText), text);
    QCOMPARE(entry->textForReply(), text);
    QCOMPARE(entry->getContent(), (QVariantMap{{"serviceMessage", text}}));
    QVERIFY(!entry->isForwardable());
    QVERIFY(!entry->isEditable());
}

// The duration arrives as message text in seconds and must fit in one day, 0 to 86399. 3725 is 1
// hour (3600), 2 minutes (120) and 5 seconds, hence 01:02:05. Text that isn't a number counts as
// 0, while -1 and 86400 are out of range and leave the duration empty.
void TestMessageEntryKinds::conferenceEnd_data() {
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("duration");
    QTest::newRow("an hour and more") << "3725"
                                      << "01:02:05";
    QTest::newRow("not a number") << "x"
                                  << "00:00:00";
    QTest::newRow("negative") << "-1"
                              << "";
    QTest::newRow("a whole day") << "86400"
                                 << "";
    QTest::newRow("last second of a day") << "86399"
                                          << "23:59:59";
}

void TestMessageEntryKinds::conferenceEnd() {
    QFETCH(QString, seconds);
    QFETCH(QString, duration);
    Ghost ghost = ghostOf(MessageEntry::Service);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::ConferenceCallEnded);
    ghost.text = ok<CoreApi::StringResult>(seconds);
    // The time has its own offset of three hours. The text shows 14:05 from that record, with the
    // seconds left out, whatever time zone the test machine is in.
    ghost.dateTime = ok<CoreApi::DateTimeResult>(
        QDateTime(QDate(2026, 5, 2), QTime(14, 5, 31), Qt::OffsetFromUTC, 3 * 3600));
    const auto entry = make<ServiceMessageEntry>(ghost);
    QCOMPARE(entry->displayText(MessageEntry::RichText),
             QStringLiteral("Conference call ended at 14:05\n(duration %1)").arg(duration));
    // The line feed is a blank once read as HTML.
    QCOMPARE(entry->displayText({}),
             QStringLiteral("Conference call ended at 14:05 (duration %1)").arg(duration));
}

void TestMessageEntryKinds::newLogin() {
    EntryFacingRepository* repository = registerRepository();
    Ghost ghost = ghostOf(MessageEntry::Service);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::NewDeviceAuthorized);
    const QDateTime when(QDate(2026, 5, 2), QTime(14, 5), Qt::UTC);
    ghost.dateTime = ok<CoreApi::DateTimeResult>(when);
    const auto entry = make<ServiceMessageEntry>(ghost);
    const QString at = when.toLocalTime().toString(Qt::TextDate) + QStringLiteral(" UTC");
    const QString before = QStringLiteral(
        "Detected a new login into your account from a new device on %1.<br />Device: .<br />IP "
        "address: .");
    // Before the device details arrive the sentence is already complete, with empty places for
    // device and address. It is shown as it is and not held back.
    QCOMPARE(entry->getContent(), (QVariantMap{{"serviceMessage", before.arg(at)}}));
    // Comparing the whole list checks that the details were asked for exactly once, for message 5.
    QCOMPARE(repository->loads, QList<qint64>{5});

    // The device name holds markup characters. The plain form must show them untouched, with line
    // feeds for the breaks; the rich form must escape them so that the name can't become part of
    // the markup. The last argument, "extra", appears in neither expected text.
    entry->setNewDeviceInfo(1, QStringLiteral("<b>x</b> & co"), QStringLiteral("10.0.0.1"),
                            QStringLiteral("extra"));
    QCOMPARE(entry->displayText({}),
             QStringLiteral("Detected a new login into your account from a new device on %1.\n"
                            "Device: <b>x</b> & co.\nIP address: 10.0.0.1.")
                 .arg(at));
    QVERIFY2(entry->displayText(MessageEntry::RichText)
                 .contains(QStringLiteral("Device: &lt;b&gt;x&lt;/b&gt; &amp; co.<br />")),
             qPrintable(entry->displayText(MessageEntry::RichText)));
}

// Results 0 and 1 both count as accepted, and the state text then gives the direction. The other
// known results have a text of their own. A number without a known meaning, such as 9, gives
// Unknown and an empty text.
void TestMessageEntryKinds::call_data() {
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<CallMessageEntry::State>("state");
    QTest::addColumn<QString>("stateText");
    QTest::newRow("talked, incoming")
        << 0 << true << CallMessageEntry::State::Accepted << "Incoming";
    QTest::newRow("talked, outgoing")
        << 1 << false << CallMessageEntry::State::Accepted << "Outgoing";
    QTest::newRow("busy") << 2 << false << CallMessageEntry::State::Busy << "Busy";
    QTest::newRow("canceled") << 3 << false << CallMessageEntry::State::Canceled << "Canceled";
    QTest::newRow("declined") << 4 << true << CallMessageEntry::State::Declined << "Declined";
    QTest::newRow("missed") << 5 << true << CallMessageEntry::State::Missed << "Missed";
    QTest::newRow("error") << 6 << false << CallMessageEntry::State::Error << "Error";
    QTest::newRow("newer result") << 9 << false << CallMessageEntry::State::Unknown << "";
}

void TestMessageEntryKinds::call() {
    QFETCH(int, result);
    QFETCH(bool, incoming);
    QFETCH(CallMessageEntry::State, state);
    QFETCH(QString, stateText);
    Ghost ghost = ghostOf(MessageEntry::Call);
    CoreApi::CallRecordEntity record;
    record.duration = 61000;
    record.isIncoming = incoming;
    record.callResult = CoreApi::CallResult(result);
    ghost.callRecord = record;
    const auto entry = make<CallMessageEntry>(ghost);
    QVERIFY(entry);
    QVERIFY(entry->isLoaded());
    // The main text depends on the direction alone and the state text carries the outcome: a
    // missed call from someone else reads "Incoming call" with "Missed" beside it.
    const QString text =
        incoming ? QStringLiteral("Incoming call") : QStringLiteral("Outgoing call");
    QCOMPARE(entry->state(), state);
    QCOMPARE(entry->stateText(), stateText);
    QCOMPARE(entry->displayText(MessageEntry::RichText), text);
    QCOMPARE(entry->textForReply(), text);
    QCOMPARE(entry->getContent(), (QVariantMap{{"text", text},
                                               {"textPreview", text},
                                               {"duration", qint64(61000)},
                                               {"stateText", stateText},
                                               {"state", int(state)},
                                               {"isIncoming", incoming}}));
    QVERIFY(!entry->isForwardable());
}

// A call ghost whose record was never filled in still yields an entry. One line is logged while it
// is built, and the entry then reports the general text, an unknown state and a duration of 0, so
// views need no special case.
void TestMessageEntryKinds::callWithoutRecord() {
    std::unique_ptr<CallMessageEntry> entry;
    const QStringList lines =
        loggedBy(log_, [&] { entry = make<CallMessageEntry>(ghostOf(MessageEntry::Call)); });
    QCOMPARE(lines, QStringList{QStringLiteral(
                        "CallMessageEntry::setCallData(): invalid optional for message 5")});
    QVERIFY(entry);
    QCOMPARE(entry->messageText(), QStringLiteral("Call details"));
    QCOMPARE(entry->state(), CallMessageEntry::State::Unknown);
    QCOMPARE(entry->duration(), qint64(0));
    QVERIFY(entry->stateText().isEmpty());
}

void TestMessageEntryKinds::serviceNames() {
    auto* contacts = Registry::objectAs<ContactRepository>();
    QVERIFY(contacts);
    startAndSignIn();
    // A failed check inside a helper only leaves the helper, so the test has to look for the
    // failure itself and stop. Going on without a signed-in core would only add misleading
    // failures.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    qint64 tom = 0;
    // The contact is added on the core's own thread. The id is written through the reference and
    // read right after the call, so the call must have finished by then.
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, tom); });
    QVERIFY(tom > 0);
    // Chosen to break careless formatting: "<i>" and "&" need escaping in the rich form, and "%2"
    // would be replaced if the sentence were filled in by one arg() call after another.
    const QString name = QStringLiteral("Tom <i> & %2");
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(tom, name, QString()));
    });
    settle();
    // Cleared after the rename has settled, so that the repository has to read the contact again
    // and the first display text below is made without a name.
    contacts->clearCache();

    EntryFacingRepository* repository = registerRepository();
    Ghost ghost = ghostOf(MessageEntry::Service);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::GroupUserAdded);
    ghost.contactId = ok<CoreApi::Int64Result>(tom);
    // For this service type the text holds the id of the second contact in decimal. The same
    // contact is used for both roles, so its name is expected twice.
    ghost.text = ok<CoreApi::StringResult>(QString::number(tom));
    const auto added = make<ServiceMessageEntry>(ghost);
    // The sender is not loaded yet: no name, and the entry waits for it.
    QCOMPARE(added->displayText({}), QStringLiteral("added to the group"));
    QVERIFY(repository->waits.contains(qMakePair(tom, qint64(5))));
    QCOMPARE(added->secondContactId(), tom);
    QTRY_VERIFY_WITH_TIMEOUT(contacts->getContactById(tom)->isLoaded(), twocores::kWait);

    // '<', '&' and a "%2" in the name survive, and are not filled again.
    QCOMPARE(added->displayText({}), QStringLiteral("%1 added %1 to the group").arg(name));
    const QString link = AppLinkService::makeContactLink(tom, name);
    QCOMPARE(added->displayText(MessageEntry::RichText),
             QStringLiteral("%1 added %2 to the group").arg(link, link));
    QCOMPARE(added->getContent().value("serviceMessage").toString(),
             added->displayText(MessageEntry::RichText));

    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::ChannelUserExcluded);
    // Text that isn't a number gives 0 for the second contact. The sentence for an exclusion needs
    // only the first one, so it is complete all the same.
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("not a number"));
    const auto excluded = make<ServiceMessageEntry>(ghost);
    QCOMPARE(excluded->displayText({}), QStringLiteral("%1 excluded from the channel").arg(name));
    QCOMPARE(excluded->secondContactId(), qint64(0));

    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::GroupNameChanged);
    // For this service type the same text field is the new group name and isn't read as an id. The
    // contact is loaded by now, so the sentence is complete on the first call.
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("Club & co"));
    const auto renamed = make<ServiceMessageEntry>(ghost);
    QCOMPARE(renamed->displayText({}),
             QStringLiteral("%1 changed the group name to \"Club & co\"").arg(name));

    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::ScreenshotTaken);
    const auto screenshot = make<ServiceMessageEntry>(ghost);
    QCOMPARE(screenshot->displayText(MessageEntry::RichText),
             QStringLiteral("%1 took a screenshot").arg(link));
    // A contact the repository does not know gives no name.
    QCOMPARE(screenshot->getContactText(tom + 1000, {}), QString());
    // A name that turns the writing direction keeps it to itself: the sentence around it
    // still reads from left to right, in both forms.
    const QString turned = QString::fromUtf8("\u202ETom");
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(tom, turned, QString()));
    });
    settle();
    contacts->clearCache();
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::GroupUserAdded);
    ghost.text = ok<CoreApi::StringResult>(QString::number(tom));
    const auto turnedAdded = make<ServiceMessageEntry>(ghost);
    // The cache has just been cleared, so the text of this first call is of no use and is dropped.
    // The checks follow once the contact is loaded.
    turnedAdded->displayText({});
    QTRY_VERIFY_WITH_TIMEOUT(contacts->getContactById(tom)->isLoaded(), twocores::kWait);
    const QString plain = turnedAdded->displayText({});
    // The rich form is turned into plain text first, so that both forms can be measured in the
    // same way.
    const QString shown =
        TextUtils::htmlToPlainText(turnedAdded->displayText(MessageEntry::RichText));
    for (const QString& text : {plain, shown}) {
        // The name itself must come through unchanged, its turning character included; whatever
        // contains it has to stand outside the name. Then the drawn positions are compared,
        // because the order of characters in the string says nothing about the order on screen.
        QVERIFY2(text.contains(turned), qPrintable(text));
        QVERIFY2(xOfWord(text, "added") < xOfWord(text, "to the group"), qPrintable(text));
    }

    // A name written right to left at the start: the message list draws the rich form as a
    // document, where the name still comes first and the sentence goes on after it.
    const QString hebrew = QStringLiteral("\u05d3\u05e0\u05d4");
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(tom, hebrew, QString()));
    });
    settle();
    contacts->clearCache();
    // The ghost still describes this contact being added to the group by itself; only the name
    // stored in the core has changed since.
    const auto hebrewAdded = make<ServiceMessageEntry>(ghost);
    hebrewAdded->displayText({});
    QTRY_VERIFY_WITH_TIMEOUT(contacts->getContactById(tom)->isLoaded(), twocores::kWait);
    const QString content = hebrewAdded->getContent().value("serviceMessage").toString();
    QVERIFY2(content.contains(hebrew), qPrintable(content));
    QVERIFY2(xOfWordInDocument(content, hebrew, true) < xOfWordInDocument(content, "added", true),
             qPrintable(content));
    const QString plainHebrew = hebrewAdded->displayText({});
    QVERIFY2(xOfWord(plainHebrew, hebrew) < xOfWord(plainHebrew, "added"), qPrintable(plainHebrew));
}

void TestMessageEntryKinds::exportOutranksCoreState() {
    ContainerFileService* files = client_->containerFileService();
    QVERIFY(files);
    // Big enough that its export holds the queue while the test looks.
    QByteArray bytes(21 * 1024 * 1024, Qt::Uninitialized);
    // 21 MiB divides evenly by 4, so writing whole 32-bit numbers fills the buffer to its last
    // byte and leaves nothing uninitialized. The fixed seed gives the same bytes on every run.
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    ImportSource source;
    source.data = bytes;
    source.fileName = QStringLiteral("big.bin");
    ImportDestination destination;
    destination.containerPath = QStringLiteral("/entries");
    // The spy exists before the request is made, so an import that finishes quickly can't be
    // missed.
    QSignalSpy finished(files, &IContainerFileService::importFinished);
    const qint64 import = files->requestImportFile(source, destination, 0, false);
    QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
    // The signal carries the request's id first and the path in the container second. That path is
    // what both the exports and the ghost refer to below.
    QCOMPARE(finished.first().value(0).toLongLong(), import);
    const QString path = finished.first().value(1).toString();
    QVERIFY(!path.isEmpty());

    // Two exports of the same file are requested: 600 occupies the queue, so 601 is still pending
    // when it is looked at. With one request alone, the export could be over before the checks
    // run.
    QCOMPARE(files->requestMessageAttachmentData(600, 3, path), qint64(600));
    QCOMPARE(files->requestMessageAttachmentData(601, 3, path), qint64(601));
    // Delivers the events already posted, without waiting for new ones, so that the requests are
    // registered while the exports themselves stay unfinished.
    QCoreApplication::sendPostedEvents();
    QVERIFY(files->isExportInProgress(601, -1));
    // The id has to be 601, since the entry finds its export by message id. The record says the
    // content is available, yet getState() must report the export, which also rules out forwarding
    // for as long as it lasts.
    Ghost ghost = ghostOf(MessageEntry::Image, 601);
    ghost.attachmentData = attachmentOf(601, path, CoreApi::MessageContentState::Available);
    const auto entry = make<ImageMessageEntry>(ghost);
    QCOMPARE(entry->getState(), MessageEntry::ContentExporting);
    // The file is in the container all the same.
    QCOMPARE(entry->imageUrl(), AppUtils::makeImageMessageUrl(601, 3, path));
    QVERIFY(!entry->isForwardable());
    // Drops the exports that are left, so that they don't go on while the client is being stopped.
    files->cancelAllPendingRequests();
}

// Supplies main() with an application object and an event loop, which the QTRY checks and the
// signals of the services depend on.
QTEST_MAIN(TestMessageEntryKinds)
#include "tst_messageentrykinds.moc"
