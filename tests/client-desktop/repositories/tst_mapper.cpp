/*
 * Feeds hand-built core results to the mapper and reads back the Chat, Contact and FileInfo
 * objects it fills. The update functions take an entity and one or two results, and return true
 * only when a stored value changed; the map functions take a whole record and also settle whether
 * the entity ends up loaded or in error. A nonzero result code marks a failed read, whose value is
 * ignored even if one is filled in. Assertions are printed and do not end the process, so
 * StderrCapture can count them. Every test makes its own entities, so none depends on another.
 */
#include <QUrlQuery>
#include <QtTest>

#include "entries/contact.h"
#include "entries/fileinfo.h"
#include "repositories/mapper.h"
#include "stderrcapture.h"

// The mapper over records built by hand: what each update writes and reports, failed reads as
// empty values, the whole-chat and whole-contact mappings with their error states, and the
// assertions it logs.

using ChatPtr = QSharedPointer<Chat>;
using ContactPtr = QSharedPointer<Contact>;

namespace {

// Role and text are filled in for a failing code too, so that a test can show they are ignored:
// members() passes code 1 with Excluded and expects a plain user.
CoreApi::ChatMemberInfoResult info(int code, CoreApi::ChatMemberRole role, const QString& text) {
    CoreApi::ChatMemberInfoResult result;
    result.result = code;
    result.value.role = role;
    result.value.description = text;
    return result;
}

// A record whose reads all succeed, as the result codes keep their defaults. Tests change single
// fields to bring about the case they need.
ChatDTO groupRecord(qint64 id) {
    ChatDTO dto;
    dto.chatId = id;
    dto.type.value = CoreApi::ChatType::Group;
    // Read back as isFreeToJoin(); typeFlagsOnlyWithANewType uses flag 5 for isBroadcast().
    dto.type.properties.flags[6] = true;
    dto.name.value = QStringLiteral("Weekend hikes");
    dto.unreadMessageCount.value = 3;
    dto.muted.value = true;
    // Runs parallel to memberInfos, matched by position: 21 is the admin with the comment, 22 the
    // user without one. The two lists need the same length, see members().
    dto.memberIds.value = {21, 22};
    dto.memberInfos = {info(0, CoreApi::ChatMemberRole::Admin, QStringLiteral("organiser")),
                       info(0, CoreApi::ChatMemberRole::User, QString())};
    // Given in UTC on both sides, so the comparison does not depend on the machine's time zone.
    dto.creationDateTime.value = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    return dto;
}

// Gives an empty string when the key is absent, so a missing item shows up as a failed comparison
// in the caller.
QString queryItem(const QUrl& url, const QString& key) {
    return QUrlQuery(url).queryItemValue(key);
}

}  // namespace

class TestMapper : public QObject {
    Q_OBJECT
private slots:
    void nullEntities();
    void mapsALoadingChat();
    void unknownChatWritesNothing();
    void loadedChatIsNotRemapped();
    void typeFlagsOnlyWithANewType();
    void avatarUrl_data();
    void avatarUrl();
    void unreadCounts();
    void draftKinds_data();
    void draftKinds();
    void members();
    void roles_data();
    void roles();
    void contactMapping();
    void credentials_data();
    void credentials();
    void fileRecord_data();
    void fileRecord();
};

// A null entity is passed over: the updates report no change, and map has nothing to return, so
// getting past these calls is the check.
void TestMapper::nullEntities() {
    QVERIFY(!Mapper::updateChatJoined(ChatPtr(), {0, true}));
    QVERIFY(!Mapper::updateContactBlocked(ContactPtr(), {0, true}));
    Mapper::map(ChatPtr(), ChatDTO());
    Mapper::map(ContactPtr(), ContactDTO());
}

void TestMapper::mapsALoadingChat() {
    const ChatPtr chat(new Chat(40));
    // map fills a chat only while it is loading; loadedChatIsNotRemapped shows what a second call
    // without this step does.
    chat->markLoading();
    Mapper::map(chat, groupRecord(40));
    QVERIFY(chat->isLoaded());
    QCOMPARE(chat->getType(), Chat::Type::GroupChat);
    QVERIFY(chat->getEncrypted());
    QVERIFY(chat->isFreeToJoin());
    QCOMPARE(chat->getName(), QStringLiteral("Weekend hikes"));
    QCOMPARE(chat->getUnreadMessageCount(), 3);
    QVERIFY(chat->getMuted());
    QCOMPARE(chat->membersCount(), 2);
    QCOMPARE(chat->findMemberById(21).role, Chat::ContactRole::Admin);
    QCOMPARE(chat->findMemberById(21).comment, QStringLiteral("organiser"));
    QCOMPARE(chat->getCreationDateTime(), QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
}

void TestMapper::unknownChatWritesNothing() {
    const ChatPtr chat(new Chat(41));
    chat->markLoading();
    ChatDTO dto = groupRecord(41);
    // The type's result decides for the whole record. Name, members and the other fields still
    // report success here, yet none of them may reach the chat.
    dto.type.result = 1;
    Mapper::map(chat, dto);
    QVERIFY(chat->isError());
    QCOMPARE(chat->errorText(), QStringLiteral("Invalid chat id"));
    QCOMPARE(chat->getType(), Chat::Type::UnknownChat);
    QVERIFY(chat->getName().isEmpty());
    QCOMPARE(chat->membersCount(), 0);
    QVERIFY(chat->getAvatarUrl().isEmpty());
}

// The second record differs in name, muted flag and members, so each field that were overwritten
// would show. The chat goes into the error state but keeps what the first record gave it.
void TestMapper::loadedChatIsNotRemapped() {
    const ChatPtr chat(new Chat(42));
    chat->markLoading();
    Mapper::map(chat, groupRecord(42));
    ChatDTO other = groupRecord(42);
    other.name.value = QStringLiteral("Renamed");
    other.muted.value = false;
    other.memberIds.value = {23};
    other.memberInfos = {info(0, CoreApi::ChatMemberRole::User, QString())};
    // Begun just before the second call, so the count covers that call alone and nothing printed
    // by the first mapping.
    StderrCapture capture;
    Mapper::map(chat, other);
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
    QVERIFY(printed.contains(QStringLiteral("Invalid chat state")));
    QVERIFY(chat->isError());
    QCOMPARE(chat->errorText(), QStringLiteral("Invalid chat state"));
    QCOMPARE(chat->getName(), QStringLiteral("Weekend hikes"));
    QVERIFY(chat->getMuted());
    QCOMPARE(chat->membersCount(), 2);
}

void TestMapper::typeFlagsOnlyWithANewType() {
    // Not marked as loading: unlike map, the single updates work on a chat in any state used here.
    const ChatPtr chat(new Chat(43));
    CoreApi::ChatTypeResultV2 type{0, CoreApi::ChatType::Channel, {}};
    type.properties.flags[5] = true;
    QVERIFY(Mapper::updateChatType(chat, type));
    QCOMPARE(chat->getType(), Chat::Type::Channel);
    QVERIFY(!chat->getEncrypted());
    QVERIFY(chat->isBroadcast());
    // The same type with other flags: nothing written.
    type.properties.flags[5] = false;
    type.properties.flags[6] = true;
    // The type alone decides whether anything is written. Channel meets Channel, so the update
    // returns false, and flag 6 does not reach isFreeToJoin() although it is now set.
    QVERIFY(!Mapper::updateChatType(chat, type));
    QVERIFY(!chat->getEncrypted());
    QVERIFY(!chat->isFreeToJoin());
    // A failed read is a single chat.
    QVERIFY(Mapper::updateChatType(chat, {1, CoreApi::ChatType::Group, {}}));
    // The Group carried by the failed result is ignored. Through map the same failure puts the
    // chat into the error state; this update falls back to a type.
    QCOMPARE(chat->getType(), Chat::Type::SingleChat);
}

// The column empty is the value the core reports, so it is inverted against hasUrl: true means
// there is no avatar.
void TestMapper::avatarUrl_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("hasUrl");
    QTest::newRow("has an avatar") << 0 << false << true;
    QTest::newRow("no avatar") << 0 << true << false;
    // A failed read counts as not empty, so the chat gets a URL although the value says true.
    QTest::newRow("failed read") << 1 << true << true;
}

void TestMapper::avatarUrl() {
    QFETCH(int, code);
    QFETCH(bool, empty);
    QFETCH(bool, hasUrl);
    const ChatPtr chat(new Chat(44));
    // An old URL makes every row a change: it is replaced when there is an avatar and cleared when
    // there is none, so the update returns true in both cases.
    chat->setAvatarUrl(QUrl(QStringLiteral("image://old")));
    QVERIFY(Mapper::updateChatAvatarUrl(chat, {code, empty}));
    const QUrl url = chat->getAvatarUrl();
    QCOMPARE(!url.isEmpty(), hasUrl);
    if (hasUrl) {
        QCOMPARE(url.scheme(), QStringLiteral("image"));
        QCOMPARE(url.path(), QStringLiteral("/chat"));
        QCOMPARE(queryItem(url, QStringLiteral("id")), QStringLiteral("44"));
        // Only the presence of this item is checked, since its value is not fixed by the input.
        QVERIFY(!queryItem(url, QStringLiteral("unique")).isEmpty());
    }
}

// The first result holds the messages and the second the mentions. One return value covers both,
// so a change in either is enough for true.
void TestMapper::unreadCounts() {
    const ChatPtr chat(new Chat(45));
    QVERIFY(!Mapper::updateChatUnreadMessageCount(chat, {0, 0}, {0, 0}));
    QVERIFY(Mapper::updateChatUnreadMessageCount(chat, {0, 0}, {0, 2}));
    QCOMPARE(chat->getUnreadMentionCount(), 2);
    QCOMPARE(chat->getUnreadMessageCount(), 0);
    QVERIFY(!Mapper::updateChatUnreadMessageCount(chat, {0, 0}, {0, 2}));
    // Failed reads are zeros.
    QVERIFY(Mapper::updateChatUnreadMessageCount(chat, {1, 9}, {1, 9}));
    // The nines of the failed results are never stored: the mentions go from 2 to 0, and that drop
    // is what made the update return true.
    QCOMPARE(chat->getUnreadMentionCount(), 0);
    // The failed read becomes false, which the new chat already holds, so there is no change.
    QVERIFY(!Mapper::updateChatMuted(chat, {1, true}));
    // Returns true because a new chat starts out as joined.
    QVERIFY(Mapper::updateChatJoined(chat, {0, false}));
}

// The record carries one id, 9, and its kind says where that goes: 2 puts it in editId, 1 in
// replyId and 0 drops it.
void TestMapper::draftKinds_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("kind");
    QTest::addColumn<qint64>("editId");
    QTest::addColumn<qint64>("replyId");
    QTest::addColumn<QString>("text");
    QTest::newRow("edit") << 0 << 2 << qint64(9) << qint64(0) << "draft";
    QTest::newRow("reply") << 0 << 1 << qint64(0) << qint64(9) << "draft";
    QTest::newRow("plain") << 0 << 0 << qint64(0) << qint64(0) << "draft";
    // Kind 2 would set editId, but the failed result yields an empty draft with both ids at zero.
    QTest::newRow("failed read") << 1 << 2 << qint64(0) << qint64(0) << "";
}

void TestMapper::draftKinds() {
    QFETCH(int, code);
    QFETCH(int, kind);
    QFETCH(qint64, editId);
    QFETCH(qint64, replyId);
    QFETCH(QString, text);
    const ChatPtr chat(new Chat(46));
    CoreApi::ChatDraftV2Result record;
    record.result = code;
    record.value.text = QStringLiteral("draft");
    record.value.type = kind;
    // Set in every row, including the plain and failed ones, so a mapper that copied it without
    // looking at the kind would be caught.
    record.value.replyId = 9;
    record.value.textEntities = QByteArrayLiteral("[]");
    QVERIFY(Mapper::updateChatDraft(chat, record));
    const Draft draft = chat->getDraft();
    QCOMPARE(draft.editId, editId);
    QCOMPARE(draft.replyId, replyId);
    QCOMPARE(draft.text, text);
    QCOMPARE(draft.textEntities.isEmpty(), code != 0);
}

// Ids and infos are matched by position, and a failed info costs only its own entry: 31 keeps its
// role while 32 falls back to a user.
void TestMapper::members() {
    const ChatPtr chat(new Chat(47));
    const QList<CoreApi::ChatMemberInfoResult> infos = {
        info(0, CoreApi::ChatMemberRole::Admin, QStringLiteral("host")),
        info(1, CoreApi::ChatMemberRole::Excluded, QStringLiteral("unread"))};
    QVERIFY(Mapper::updateChatMembers(chat, {0, {31, 32}}, infos));
    // A member whose info failed is a user without comment.
    QCOMPARE(chat->findMemberById(32).role, Chat::ContactRole::User);
    QVERIFY(chat->findMemberById(32).comment.isEmpty());
    // The same input maps to the same members, the fallback for 32 included, so the repeat is no
    // change.
    QVERIFY(!Mapper::updateChatMembers(chat, {0, {31, 32}}, infos));

    StderrCapture capture;
    // Three ids against two infos cannot be paired. The update asserts once, returns false and
    // leaves the two members as they were.
    QVERIFY(!Mapper::updateChatMembers(chat, {0, {31, 32, 33}}, infos));
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
    QVERIFY(printed.contains(QStringLiteral("Must have same size")));
    QCOMPARE(chat->membersCount(), 2);

    // A failed id list with no infos empties the members.
    QVERIFY(Mapper::updateChatMembers(chat, {1, {31}}, {}));
    // The failed list counts as empty before the lengths are compared: zero ids fit zero infos, so
    // no assertion stands in the way, although the result still carries 31.
    QCOMPARE(chat->membersCount(), 0);
    QVERIFY(!Mapper::updateChatMembers(chat, {1, {31}}, {}));
}

void TestMapper::roles_data() {
    QTest::addColumn<int>("core");
    QTest::addColumn<Chat::ContactRole>("role");
    QTest::addColumn<bool>("asserted");
    QTest::newRow("admin") << 0 << Chat::ContactRole::Admin << false;
    QTest::newRow("user") << 1 << Chat::ContactRole::User << false;
    QTest::newRow("excluded") << 2 << Chat::ContactRole::Excluded << false;
    QTest::newRow("pending") << 3 << Chat::ContactRole::PendingUser << false;
    // Lies outside the roles handled by the switch. The mapping still returns a value,
    // UnknownRole, after logging its assertion.
    QTest::newRow("unknown") << 7 << Chat::ContactRole::UnknownRole << true;
}

void TestMapper::roles() {
    QFETCH(int, core);
    QFETCH(Chat::ContactRole, role);
    QFETCH(bool, asserted);
    // The capture has to exist before the mapping runs, as the assertion is printed during the
    // call.
    StderrCapture capture;
    QCOMPARE(mapFromResult(CoreApi::ChatMemberRole(core)), role);
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), asserted ? 1 : 0);
    QCOMPARE(printed.contains(QStringLiteral("Some new chat member role not handled in switch")),
             asserted);
}

// One record is mapped twice onto the same contact, first whole and then with the display name
// failing. The contact is not marked as loading before the first call.
void TestMapper::contactMapping() {
    const ContactPtr contact(new Contact(50));
    ContactDTO dto;
    dto.contactId = 50;
    // A tab fails the display-name check: the cleaned name is stored.
    dto.displayName.value = QStringLiteral("Bert \tBrandt ");
    dto.companyName.value = QStringLiteral("Quillfeather");
    dto.hasAvatar.value = true;
    dto.inContactList.value = true;
    dto.credentials.value = {{CoreApi::CredentialType::Username, QStringLiteral("bert")}};
    Mapper::map(contact, dto);
    QVERIFY(contact->isLoaded());
    // The space and tab between the names become one space and the trailing space goes: "Bert
    // \tBrandt " is stored as "Bert Brandt".
    QCOMPARE(contact->getDisplayName(), QStringLiteral("Bert Brandt"));
    QCOMPARE(contact->getCompanyName(), QStringLiteral("Quillfeather"));
    QCOMPARE(queryItem(contact->getAvatarUrl(), QStringLiteral("id")), QStringLiteral("50"));
    QCOMPARE(contact->getAvatarUrl().path(), QStringLiteral("/contact"));
    QVERIFY(contact->getInContactListFlag());
    QCOMPARE(contact->getAnyCredential(), QStringLiteral("bert"));
    // A clean name equal to the stored one is no change.
    QVERIFY(!Mapper::updateContactName(contact, {0, QStringLiteral("Bert Brandt")}));
    QVERIFY(!Mapper::updateContactInList(contact, {0, true}));
    // The failed read counts as having no avatar, so the URL is cleared although the value says
    // true. For chats a failure does the opposite, see avatarUrl_data().
    QVERIFY(Mapper::updateContactHasAvatar(contact, {1, true}));
    QVERIFY(contact->getAvatarUrl().isEmpty());

    // An id the core does not know: error, fields kept.
    dto.displayName = {1, QString()};
    // The display name's result decides whether the contact is known, as the type does for a chat.
    Mapper::map(contact, dto);
    QVERIFY(contact->isError());
    QCOMPARE(contact->errorText(), QStringLiteral("Invalid contact id"));
    QCOMPARE(contact->getDisplayName(), QStringLiteral("Bert Brandt"));
}

// Kinds are 0 for the user name, 1 for the phone and 2 for the e-mail address. Texts are numbered
// by list position, so 2, 0, 2 gives text0, text1, text2; the later address replaces the earlier
// one, leaving text1 as user name and text2 as address.
void TestMapper::credentials_data() {
    QTest::addColumn<QList<int>>("types");
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::newRow("e-mail, login, e-mail") << QList<int>{2, 0, 2} << "text1"
                                           << ""
                                           << "text2";
    QTest::newRow("phone, e-mail, phone") << QList<int>{1, 2, 1} << ""
                                          << "text2"
                                          << "text1";
    QTest::newRow("unknown kind skipped") << QList<int>{3, 0} << "text1"
                                          << ""
                                          << "";
}

void TestMapper::credentials() {
    QFETCH(QList<int>, types);
    QFETCH(QString, username);
    QFETCH(QString, phone);
    QFETCH(QString, email);
    const ContactPtr contact(new Contact(51));
    // Rows without a phone number expect an empty one, so the update has to replace the whole set
    // and not just write the kinds it finds.
    contact->setPhoneNumber(QStringLiteral("stale"));
    CoreApi::CredentialListResult list{0, {}};
    for (int i = 0; i < types.size(); ++i) {
        list.value.append({CoreApi::CredentialType(types.at(i)), QStringLiteral("text%1").arg(i)});
    }
    QVERIFY(Mapper::updateContactCredentials(contact, list));
    QCOMPARE(contact->username(), username);
    QCOMPARE(contact->phoneNumber(), phone);
    QCOMPARE(contact->email(), email);
}

void TestMapper::fileRecord_data() {
    QTest::addColumn<bool>("thumbnail");
    QTest::newRow("with a thumbnail") << true;
    QTest::newRow("without") << false;
}

// A new FileInfo is a ghost with message id 0 and no valid time, and one record turns it into a
// loaded file.
void TestMapper::fileRecord() {
    QFETCH(bool, thumbnail);
    const QSharedPointer<FileInfo> file(new FileInfo(60));
    QVERIFY(file->isGhost());
    QCOMPARE(file->getMessageId(), qint64(0));
    QVERIFY(!file->getLastModified().isValid());
    CoreApi::FileInfo record;
    record.id = 60;
    record.name = QStringLiteral("trail.gpx");
    record.type = QStringLiteral("application/gpx+xml");
    record.created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    record.size = 4096;
    record.initiatorId = 21;
    record.messageId = 77;
    record.hasThumbnail = thumbnail;
    Mapper::map(file, record);
    QVERIFY(file->isLoaded());
    QCOMPARE(file->getName(), record.name);
    QCOMPARE(file->getType(), record.type);
    // The record's creation time is what the entity gives as its last modification.
    QCOMPARE(file->getLastModified(), record.created);
    QCOMPARE(file->getSize(), qint64(4096));
    QVERIFY(!file->getIsFolder());
    QCOMPARE(file->getInitiatorId(), qint64(21));
    QCOMPARE(file->getMessageId(), qint64(77));
    const QUrl url = file->getThumbnailUrl();
    // The URL is built only when the record says there is a thumbnail; otherwise it stays empty.
    QCOMPARE(!url.isEmpty(), thumbnail);
    if (thumbnail) {
        QCOMPARE(url.path(), QStringLiteral("/file"));
        QCOMPARE(queryItem(url, QStringLiteral("id")), QStringLiteral("60"));
    }
    // An empty thumbnail URL leaves the rest alone.
    file->setThumbnailUrl(QUrl());
    QCOMPARE(file->getName(), record.name);
}

// Runs with a QCoreApplication, as nothing here needs a window.
QTEST_GUILESS_MAIN(TestMapper)
#include "tst_mapper.moc"
