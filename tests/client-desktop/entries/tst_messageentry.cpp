#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "entryfacingrepository.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "utils/textutils.h"

// The message entry base over ghost records built by hand: directions, delivery statuses, texts
// with and without a registered message repository, loading, forwarding, the base content; then
// contact names over a real core signed in to the stand-in, with the peer program's account as
// the contact.

namespace {

using Ghost = MessageEntry::GhostDataType;
using entrytest::EntryFacingRepository;
using entrytest::ok;

}  // namespace

class TestMessageEntry : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    // Qt Test calls this after every test function and after every data row.
    void cleanup();

    void direction_data();
    void direction();
    void deliveryStatus_data();
    void deliveryStatus();
    void ghostRecordFields();
    void failedRecordGivesDefaults();
    void textWithoutRepositoryIsEscaped();
    void textThroughTheProcessor();
    void failedTextEmptiesTheTexts();
    void loadAsksTheRepository();
    void forwardable_data();
    void forwardable();
    void baseContent();
    void contactText();

private:
    EntryFacingRepository* registerRepository();
};

void TestMessageEntry::initTestCase() {
    makeClient();
}

// The repository is taken out of the registry before the client is stopped.
void TestMessageEntry::cleanupTestCase() {
    Registry::unregisterObject(typeid(IMessageRepository));
    stopClient();
}

void TestMessageEntry::cleanup() {
    // Keeps tests independent: textWithoutRepositoryIsEscaped and the first load in
    // loadAsksTheRepository need the registry to have no message repository.
    Registry::unregisterObject(typeid(IMessageRepository));
}

// Returns a pointer for looking at the recorded calls. The registry owns the object, so the
// pointer must not be deleted by the test or used after the entry is unregistered.
EntryFacingRepository* TestMessageEntry::registerRepository() {
    auto* repository = new EntryFacingRepository;
    // Takes the place of the one the client registers.
    Registry::unregisterObject(typeid(IMessageRepository));
    Registry::registerObject(typeid(IMessageRepository), repository);
    return repository;
}

void TestMessageEntry::direction_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<MessageEntry::Direction>("direction");
    QTest::newRow("incoming") << 0 << 0 << MessageEntry::Incoming;
    QTest::newRow("outgoing") << 0 << 1 << MessageEntry::Outgoing;
    QTest::newRow("from another device") << 0 << 2 << MessageEntry::Outgoing;
    QTest::newRow("service") << 0 << 3 << MessageEntry::NoDirection;
    QTest::newRow("unknown value") << 0 << 77 << MessageEntry::NoDirection;
    // Value 1 alone would mean outgoing, so this row shows that the code is checked before the
    // value.
    QTest::newRow("failed read") << 1 << 1 << MessageEntry::NoDirection;
}

void TestMessageEntry::direction() {
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(MessageEntry::Direction, direction);
    Ghost ghost;
    ghost.direction = {code, CoreApi::MessageType(value)};
    MessageEntry entry(7);
    // Gives the entry a known direction first. Without it, the rows that expect NoDirection could
    // pass merely because setData changed nothing.
    entry.updateDirection({0, CoreApi::MessageType::Incoming});
    entry.setData(ghost);
    QCOMPARE(entry.direction(), direction);
}

void TestMessageEntry::deliveryStatus_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<MessageEntry::DeliveryStatus>("status");
    QTest::newRow("uploaded") << 0 << 0 << MessageEntry::StatusUploaded;
    QTest::newRow("delivered") << 0 << 1 << MessageEntry::StatusDelivered;
    QTest::newRow("read") << 0 << 2 << MessageEntry::StatusRead;
    QTest::newRow("uploading") << 0 << 3 << MessageEntry::StatusUploading;
    QTest::newRow("error") << 0 << 4 << MessageEntry::StatusError;
    QTest::newRow("unknown value") << 0 << 5 << MessageEntry::UnknownStatus;
    // Value 2 would be read if the code were 0; the failed read must give the unknown status
    // instead.
    QTest::newRow("failed read") << 1 << 2 << MessageEntry::UnknownStatus;
}

void TestMessageEntry::deliveryStatus() {
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(MessageEntry::DeliveryStatus, status);
    MessageEntry entry(7);
    // Starts from Read so that the rows expecting UnknownStatus prove that the old status is
    // replaced and not kept.
    entry.updateDeliveryStatus({0, CoreApi::MessageDeliveryStatus::Read});
    entry.updateDeliveryStatus({code, CoreApi::MessageDeliveryStatus(value)});
    QCOMPARE(entry.deliveryStatus(), status);
}

// Gives the fields distinct values, such as 3, 4, 5 and 6 for the ids, so that two fields mixed up
// in setData would be noticed.
void TestMessageEntry::ghostRecordFields() {
    const QDateTime when(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
    Ghost ghost;
    ghost.id = 9;
    ghost.chatId = ok<CoreApi::Int64Result>(3);
    ghost.contactId = ok<CoreApi::Int64Result>(4);
    ghost.text = ok<CoreApi::StringResult>(QStringLiteral("hi"));
    ghost.direction = ok<CoreApi::MessageTypeResult>(CoreApi::MessageType::Incoming);
    ghost.dateTime = ok<CoreApi::DateTimeResult>(when);
    ghost.deliveryStatus =
        ok<CoreApi::MessageDeliveryStatusResult>(CoreApi::MessageDeliveryStatus::Delivered);
    // The markup arrives as JSON bytes and is parsed by the entry; flags 3 must read back as
    // EnableReply.
    ghost.replyMarkup =
        ok<CoreApi::ByteArrayResult>(QByteArray("{\"flags\": 3, \"placeholderText\": \"P\"}"));
    ghost.replyMessageId = ok<CoreApi::Int64Result>(5);
    ghost.sharedContactId = ok<CoreApi::Int64Result>(6);
    ghost.mentioned = ok<CoreApi::BoolResult>(true);
    ghost.edited = ok<CoreApi::BoolResult>(true);
    ghost.forwarded = ok<CoreApi::BoolResult>(true);
    ghost.referrer = ok<CoreApi::StringResult>(QStringLiteral("ref"));
    // The type comes from the constructor; the record sets none here, and setData must leave it as
    // it is.
    MessageEntry entry(MessageEntry::Unsupported, 9);
    entry.setData(ghost);
    QCOMPARE(entry.id(), qint64(9));
    QCOMPARE(entry.type(), MessageEntry::Unsupported);
    QCOMPARE(entry.chatId(), qint64(3));
    QCOMPARE(entry.contactId(), qint64(4));
    QCOMPARE(entry.direction(), MessageEntry::Incoming);
    QCOMPARE(entry.dateTime(), when);
    QCOMPARE(entry.deliveryStatus(), MessageEntry::StatusDelivered);
    QCOMPARE(entry.replyMarkup().flags(), ReplyMarkup::ReplyFlags(ReplyMarkup::EnableReply));
    QCOMPARE(entry.replyMarkup().placeholderText(), QStringLiteral("P"));
    QCOMPARE(entry.text(), QStringLiteral("hi"));
    QCOMPARE(entry.replyMessageId(), qint64(5));
    QCOMPARE(entry.sharedContactId(), qint64(6));
    QVERIFY(entry.mentioned());
    QVERIFY(entry.edited());
    QVERIFY(entry.forwarded());
    QCOMPARE(entry.referrer(), QStringLiteral("ref"));
    // The base leaves the load state to the repository.
    QVERIFY(entry.isGhost());
}

// Fills an entry with good values and then applies a record in which the same fields failed. The
// entry must fall back to defaults, so neither the earlier values nor those still lying in the
// failed record may show.
void TestMessageEntry::failedRecordGivesDefaults() {
    Ghost filled;
    filled.chatId = ok<CoreApi::Int64Result>(3);
    filled.replyMarkup = ok<CoreApi::ByteArrayResult>(QByteArray("{\"flags\": 1}"));
    filled.mentioned = ok<CoreApi::BoolResult>(true);
    filled.edited = ok<CoreApi::BoolResult>(true);
    filled.referrer = ok<CoreApi::StringResult>(QStringLiteral("ref"));
    filled.dateTime = ok<CoreApi::DateTimeResult>(QDateTime::currentDateTimeUtc());
    MessageEntry entry(9);
    entry.setData(filled);
    // A record whose reads all failed, the values left in it.
    Ghost failed = filled;
    // Going through pointers to the codes marks the six reads as failed without touching their
    // values.
    for (int* code : {&failed.chatId.result, &failed.replyMarkup.result, &failed.mentioned.result,
                      &failed.edited.result, &failed.referrer.result, &failed.dateTime.result}) {
        *code = 1;
    }
    // The same entry is used again on purpose; a new one would hold the defaults anyway.
    entry.setData(failed);
    QCOMPARE(entry.chatId(), qint64(0));
    QCOMPARE(entry.replyMarkup(), ReplyMarkup());
    QVERIFY(!entry.mentioned());
    QVERIFY(!entry.edited());
    QVERIFY(entry.referrer().isEmpty());
    QVERIFY(entry.dateTime().isNull());
    // An edit the core reports later.
    entry.setEdited();
    QVERIFY(entry.edited());
}

void TestMessageEntry::textWithoutRepositoryIsEscaped() {
    // Guards the precondition: with a repository registered, the text would go through its
    // processor and this path would not be tested.
    QVERIFY(!Registry::hasObject(typeid(IMessageRepository)));
    MessageEntry entry(9);
    entry.updateText(ok<CoreApi::StringResult>(QStringLiteral("<i>x</i>")),
                     ok<CoreApi::ByteArrayResult>(QByteArray()));
    // Only text is escaped for display as HTML. The original and the preview keep the characters
    // as they came.
    QCOMPARE(entry.text(), QStringLiteral("&lt;i&gt;x&lt;/i&gt;"));
    QCOMPARE(entry.textOriginal(), QStringLiteral("<i>x</i>"));
    QCOMPARE(entry.textPreview(), QStringLiteral("<i>x</i>"));
}

void TestMessageEntry::textThroughTheProcessor() {
    registerRepository();
    QString raw;
    // 200 lines of 5 characters make 1000, the tag adds 3 and the run of z adds 997, which gives
    // 2000. The preview limit of 1000 thus falls exactly before the tag.
    for (int i = 0; i < 200; ++i) raw += QStringLiteral("line\n");
    raw += QStringLiteral("<b>");
    raw += QString(997, QLatin1Char('z'));
    QCOMPARE(raw.size(), 2000);
    // Offset 0 and length 4 cover the first "line" only, so the second one must stay plain in the
    // result.
    const QList<TextEntity> bold{TextEntity(TextEntity::Bold, 0, 4)};
    MessageEntry entry(9);
    entry.updateText(
        ok<CoreApi::StringResult>(raw),
        ok<CoreApi::ByteArrayResult>(TextEntity::listToJson(bold, TextEntity::Compact)));
    QCOMPARE(entry.textPreview().size(), 1000);
    // Line feeds become spaces one for one, so the preview stays 1000 characters long.
    QCOMPARE(entry.textPreview(), raw.left(1000).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    QCOMPARE(entry.textOriginal(), raw);
    QCOMPARE(entry.textEntities(), bold);
    // The entity turns into real markup and line feeds into br tags, while the literal tag in the
    // raw text is escaped. Only entities may produce formatting.
    QVERIFY(entry.text().startsWith(QStringLiteral("<b>line</b><br>line<br>")));
    QVERIFY(entry.text().contains(QStringLiteral("&lt;b&gt;zzz")));

    // A letter, a line feed and a letter.
    entry.updateText(ok<CoreApi::StringResult>(QStringLiteral("a\nb")),
                     ok<CoreApi::ByteArrayResult>(QByteArray()));
    QCOMPARE(entry.textPreview(), QStringLiteral("a b"));
    QCOMPARE(entry.textOriginal(), QStringLiteral("a\nb"));
    // The second update came with no entities, so the bold one from the first must be gone.
    QVERIFY(entry.textEntities().isEmpty());
}

void TestMessageEntry::failedTextEmptiesTheTexts() {
    const QList<TextEntity> bold{TextEntity(TextEntity::Bold, 0, 2)};
    const CoreApi::ByteArrayResult entities =
        ok<CoreApi::ByteArrayResult>(TextEntity::listToJson(bold, TextEntity::Compact));
    // Runs both ways of making the text. The pass without a repository has to come first, because
    // the one registered in the second pass stays until cleanup.
    for (const bool withRepository : {false, true}) {
        if (withRepository) registerRepository();
        MessageEntry entry(9);
        entry.updateText(ok<CoreApi::StringResult>(QStringLiteral("old text")), entities);
        // Both results carry code 1 along with usable values. Neither these nor the texts set just
        // before may remain.
        entry.updateText(CoreApi::StringResult{1, QStringLiteral("stale")},
                         CoreApi::ByteArrayResult{1, entities.value});
        QVERIFY(entry.text().isEmpty());
        QVERIFY(entry.textPreview().isEmpty());
        QVERIFY(entry.textOriginal().isEmpty());
        QVERIFY(entry.textEntitiesData().isEmpty());
        QVERIFY(entry.textEntities().isEmpty());
    }
}

void TestMessageEntry::loadAsksTheRepository() {
    MessageEntry entry(11);
    // With no repository registered, this call must simply do nothing.
    entry.load();
    EntryFacingRepository* repository = registerRepository();
    entry.load();
    // Exactly one request, from the second load; the first was not stored up and sent later.
    QCOMPARE(repository->loads, QList<qint64>{11});
    entry.setLoadState(MessageEntry::Loaded);
    // The state is set to Loaded first, so that the return to ghost is the work of reset.
    entry.reset();
    QVERIFY(entry.isGhost());
}

void TestMessageEntry::forwardable_data() {
    QTest::addColumn<MessageEntry::Type>("type");
    QTest::addColumn<bool>("forwardable");
    // Rows are made from the enum itself, so a type added later gets a row at once and is expected
    // not to be forwardable until it is listed here.
    const QMetaEnum types = QMetaEnum::fromType<MessageEntry::Type>();
    const QList<MessageEntry::Type> yes{MessageEntry::Text,       MessageEntry::TextWithPreview,
                                        MessageEntry::Attachment, MessageEntry::MiniBubble,
                                        MessageEntry::Image,      MessageEntry::Voice,
                                        MessageEntry::Contact};
    for (int i = 0; i < types.keyCount(); ++i) {
        const auto type = MessageEntry::Type(types.value(i));
        QTest::newRow(types.key(i)) << type << yes.contains(type);
    }
}

void TestMessageEntry::forwardable() {
    QFETCH(MessageEntry::Type, type);
    QFETCH(bool, forwardable);
    QCOMPARE(MessageEntry(type, 1).isForwardable(), forwardable);
}

void TestMessageEntry::baseContent() {
    MessageEntry entry(MessageEntry::Unsupported, 3);
    entry.updateText(ok<CoreApi::StringResult>(QStringLiteral("raw")),
                     ok<CoreApi::ByteArrayResult>(QByteArray()));
    // The entry has a text of its own, "raw", and the content must show the fixed notice in its
    // place under all three keys.
    const QVariantMap content = entry.getContent();
    QCOMPARE(content.value("text").toString(), QStringLiteral("Unsupported message type"));
    QCOMPARE(content.value("textPreview").toString(), QStringLiteral("Unsupported message type"));
    // The row shows textOriginal: a kind this program cannot show (a sticker's data, a newer
    // client's text) must not show raw or blank there.
    QCOMPARE(content.value("textOriginal").toString(), QStringLiteral("Unsupported message type"));
    // The base gives the three text keys and nothing more.
    QCOMPARE(content.size(), 3);
    QVERIFY(entry.textForReply().isEmpty());
    QVERIFY(!entry.hasAttachment());
    QVERIFY(!entry.isEditable());
    QVERIFY(entry.thumbnail().isEmpty());
    QVERIFY(entry.commentsReferenceUrl().isEmpty());
}

void TestMessageEntry::contactText() {
    // The id 21 shows up again below as the message that waits for the contact.
    MessageEntry entry(MessageEntry::Service, 21);
    // No contact repository yet.
    QVERIFY(entry.getContactText(5, MessageEntry::RichText).isEmpty());

    // After this the contact repository can be found in the registry. The check above had to come
    // before it.
    QVERIFY(client_->initialize());
    auto* contacts = Registry::objectAs<ContactRepository>();
    QVERIFY(contacts);
    startAndSignIn();
    // A failed check inside the helper returns only from the helper, so the test has to stop here
    // itself.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    qint64 tom = 0;
    // The core's objects are used on the core's own thread. The new contact's id comes back
    // through tom, which is checked right after the call.
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, tom); });
    QVERIFY(tom > 0);
    // Holds a tag and an ampersand, so a name put into HTML without escaping would be noticed.
    const QString name = QStringLiteral("Tom <b>&</b>");
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(tom, name, QString()));
    });
    settle();
    // Drops what the repository holds, so that the contact is fetched again with the new name.
    contacts->clearCache();

    // Registered only after the client is initialised, because the client registers a repository
    // of its own that this one must replace.
    EntryFacingRepository* repository = registerRepository();
    // The contact is not loaded yet, so the text is empty and the entry asks the repository to
    // note that message 21 waits for it.
    QVERIFY(entry.getContactText(tom, {}).isEmpty());
    QCOMPARE(repository->waits, (QList<QPair<qint64, qint64>>{{tom, 21}}));
    const QSharedPointer<Contact> contact = contacts->getContactById(tom);
    // No longer a ghost although nothing here called load: asking for the text has already started
    // the loading.
    QVERIFY(!contact->isGhost());
    QTRY_VERIFY_WITH_TIMEOUT(contact->isLoaded(), twocores::kWait);

    // Without RichText the name comes back unchanged, with its special characters unescaped.
    QCOMPARE(entry.getContactText(tom, {}), name);
    QCOMPARE(entry.getContactText(tom, MessageEntry::SingleLine), name);
    // The rich form is a link to the contact with the name escaped inside it. Turning it back to
    // plain text must give the exact name.
    const QString rich = entry.getContactText(tom, MessageEntry::RichText);
    QVERIFY2(
        rich.startsWith(QStringLiteral("<a href=\"%1\">").arg(AppLinkService::makeContactUrl(tom))),
        qPrintable(rich));
    QVERIFY2(!rich.contains(QStringLiteral("<b>")), qPrintable(rich));
    QCOMPARE(TextUtils::htmlToPlainText(rich), name);
    // Still the one wait from before loading; asking about a loaded contact adds none.
    QCOMPARE(repository->waits.size(), 1);
}

QTEST_MAIN(TestMessageEntry)
#include "tst_messageentry.moc"
