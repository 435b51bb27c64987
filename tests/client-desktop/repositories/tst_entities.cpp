#include <QtTest>

#include "entries/contact.h"
#include "int64.h"
#include "platform/appinfo.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"

// The loading state, the chat entity with its built-in chats, predicates and members, the draft's
// map and the contact's credential, as values without a core.

Q_DECLARE_METATYPE(Chat::Type)

namespace {

const QUrl kPrivateAvatar(
    QStringLiteral("qrc:/qml/imports/com/desktop/target/images/private-chat.svg"));
const QUrl kAppIcon(QStringLiteral("qrc:/qml/imports/com/desktop/target/images/app_icon.svg"));

Chat::Member member(qint64 id, Chat::ContactRole role, const QString& comment = {}) {
    Chat::Member m;
    m.contactId = id;
    m.role = role;
    m.comment = comment;
    return m;
}

// The state as one letter: g, l, L (loaded), e.
QString stateOf(const ILoadable& loadable) {
    QString s;
    s += loadable.isGhost() ? "g" : "";
    s += loadable.isLoading() ? "l" : "";
    s += loadable.isLoaded() ? "L" : "";
    s += loadable.isError() ? "e" : "";
    return s;
}

}  // namespace

class TestEntities : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { ChatRepository::deviceBotChatId_ = 0; }

    void loadableTransitions_data();
    void loadableTransitions();
    void newChatIsAnEmptyGhost();
    void builtInChats_data();
    void builtInChats();
    void broadcastAndComments_data();
    void broadcastAndComments();
    void members();
    void draftMap();
    void anyCredential_data();
    void anyCredential();
};

void TestEntities::loadableTransitions_data() {
    QTest::addColumn<QString>("marks");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("error");
    QTest::newRow("new") << ""
                         << "g"
                         << "";
    QTest::newRow("ghost to loaded") << "L"
                                     << "L"
                                     << "";
    QTest::newRow("load") << "lL"
                          << "L"
                          << "";
    QTest::newRow("error") << "le"
                           << "e"
                           << "Invalid chat id";
    QTest::newRow("error then loading") << "el"
                                        << "l"
                                        << "";
    QTest::newRow("loaded back to ghost") << "lLg"
                                          << "g"
                                          << "";
}

void TestEntities::loadableTransitions() {
    QFETCH(QString, marks);
    QFETCH(QString, state);
    QFETCH(QString, error);
    ILoadableObject object(5);
    for (const QChar mark : marks) {
        switch (mark.toLatin1()) {
            case 'g':
                object.markGhost();
                break;
            case 'l':
                object.markLoading();
                break;
            case 'L':
                object.markLoaded();
                break;
            case 'e':
                object.markError(QStringLiteral("Invalid chat id"));
                break;
        }
    }
    QCOMPARE(stateOf(object), state);
    QCOMPARE(object.errorText(), error);
    QCOMPARE(object.getId(), qint64(5));
}

void TestEntities::newChatIsAnEmptyGhost() {
    Chat chat(7);
    QVERIFY(chat.isGhost());
    QCOMPARE(chat.getType(), Chat::Type::UnknownChat);
    QCOMPARE(chat.getTypeInt(), -1);
    QVERIFY(chat.canSendMessage());
    QCOMPARE(chat.membersCount(), 0);
    QVERIFY(chat.getName().isEmpty());
    QVERIFY(chat.getAvatarUrl().isEmpty());
    QVERIFY(!chat.getCreationDateTime().isValid());
    QCOMPARE(chat.getDraft(), Draft());
    chat.setActivities(QStringLiteral("typing"));
    QVERIFY(chat.getActivities().isEmpty());
    // The enumerations reach QML through the gadget.
    QCOMPARE(QMetaEnum::fromType<Chat::Type>().keyToValue("Channel"), 3);
    QCOMPARE(QMetaEnum::fromType<Chat::ContactRole>().keyToValue("PendingUser"), 4);
}

void TestEntities::builtInChats_data() {
    QTest::addColumn<Chat::Type>("type");
    QTest::addColumn<qint64>("deviceBot");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QUrl>("avatar");
    QTest::addColumn<bool>("canSend");
    const QUrl stored(QStringLiteral("image://async/chat?id=9"));
    QTest::newRow("group") << Chat::Type::GroupChat << qint64(0) << "Stored" << stored << true;
    QTest::newRow("private") << Chat::Type::Private << qint64(0) << "Private messages"
                             << kPrivateAvatar << true;
    QTest::newRow("device bot") << Chat::Type::SingleChat << qint64(9) << AppInfo::targetName()
                                << kAppIcon << false;
    QTest::newRow("another chat is the device bot")
        << Chat::Type::SingleChat << qint64(10) << "Stored" << stored << true;
    // The private chat wins over the device-bot one for name and picture.
    QTest::newRow("private device bot")
        << Chat::Type::Private << qint64(9) << "Private messages" << kPrivateAvatar << false;
}

void TestEntities::builtInChats() {
    QFETCH(Chat::Type, type);
    QFETCH(qint64, deviceBot);
    QFETCH(QString, name);
    QFETCH(QUrl, avatar);
    QFETCH(bool, canSend);
    ChatRepository::deviceBotChatId_ = deviceBot;
    Chat chat(9);
    chat.setType(type);
    chat.setName(QStringLiteral("Stored"));
    chat.setAvatarUrl(QUrl(QStringLiteral("image://async/chat?id=9")));
    QCOMPARE(chat.getName(), name);
    QCOMPARE(chat.getAvatarUrl(), avatar);
    QCOMPARE(chat.canSendMessage(), canSend);
    QCOMPARE(chat.isDeviceBotChat(), !canSend);
}

void TestEntities::broadcastAndComments_data() {
    QTest::addColumn<Chat::Type>("type");
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<bool>("freeToJoin");
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("comments");
    QTest::newRow("open channel") << Chat::Type::Channel << false << true << true << false;
    QTest::newRow("plain channel") << Chat::Type::Channel << false << false << true << false;
    QTest::newRow("encrypted channel") << Chat::Type::Channel << true << false << false << false;
    QTest::newRow("open group") << Chat::Type::GroupChat << false << true << false << true;
    QTest::newRow("encrypted open group")
        << Chat::Type::GroupChat << true << true << false << false;
    QTest::newRow("closed group") << Chat::Type::GroupChat << false << false << false << false;
    QTest::newRow("open single") << Chat::Type::SingleChat << false << true << false << true;
}

void TestEntities::broadcastAndComments() {
    QFETCH(Chat::Type, type);
    QFETCH(bool, encrypted);
    QFETCH(bool, freeToJoin);
    QFETCH(bool, broadcast);
    QFETCH(bool, comments);
    Chat chat(3);
    chat.setType(type);
    chat.setEncrypted(encrypted);
    chat.setFreeToJoin(freeToJoin);
    QCOMPARE(chat.isBroadcast(), broadcast);
    QCOMPARE(chat.isCommentChat(), comments);
}

void TestEntities::members() {
    Chat chat(4);
    chat.setMembers({member(11, Chat::ContactRole::Admin, QStringLiteral("first")),
                     member(12, Chat::ContactRole::Excluded),
                     member(11, Chat::ContactRole::User, QStringLiteral("second"))});
    QCOMPARE(chat.membersCount(), 3);
    // The first of a duplicated id decides.
    QCOMPARE(chat.findMemberById(11),
             member(11, Chat::ContactRole::Admin, QStringLiteral("first")));
    QVERIFY(chat.isContactAdmin(11));
    QVERIFY(chat.isClosedForContact(12));
    QVERIFY(!chat.isContactAdmin(12));
    // A non-member.
    QCOMPARE(chat.findMemberById(99), member(0, Chat::ContactRole::UnknownRole));
    QVERIFY(!chat.isContactAdmin(99));
    QVERIFY(!chat.isClosedForContact(99));
    chat.setMembers(chat.getMembers());
    QCOMPARE(chat.membersCount(), 3);
}

void TestEntities::draftMap() {
    Int64::registerMetaType();
    Draft draft;
    draft.text = QStringLiteral("half a thought");
    draft.textEntities = QByteArrayLiteral("{\"version\":1}");
    draft.replyId = 8;
    const QVariantMap map = draft.toMap();
    QCOMPARE(map.keys(), (QStringList{"editId", "replyId", "text", "textEntities"}));
    QCOMPARE(map.value("replyId").value<Int64>().value(), qint64(8));
    QCOMPARE(Draft::fromMap(map), draft);
    // Ids that are absent or no numbers read as 0; other keys are ignored.
    const Draft read = Draft::fromMap({{"text", "t"}, {"editId", "x"}, {"other", 5}});
    QCOMPARE(read.text, QStringLiteral("t"));
    QCOMPARE(read.editId, qint64(0));
    QCOMPARE(read.replyId, qint64(0));
}

void TestEntities::anyCredential_data() {
    QTest::addColumn<QString>("username");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("shown");
    QTest::newRow("only a phone number") << ""
                                         << "+4915100"
                                         << ""
                                         << "";
    QTest::newRow("e-mail") << ""
                            << "+4915100"
                            << "a@b.example"
                            << "a@b.example";
    QTest::newRow("username first") << "anna"
                                    << ""
                                    << "a@b.example"
                                    << "anna";
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << "";
}

void TestEntities::anyCredential() {
    QFETCH(QString, username);
    QFETCH(QString, phone);
    QFETCH(QString, email);
    QFETCH(QString, shown);
    Contact contact(5);
    QVERIFY(contact.isGhost());
    QCOMPARE(contact.getId(), qint64(5));
    contact.setUsername(username);
    contact.setPhoneNumber(phone);
    contact.setEmail(email);
    QCOMPARE(contact.getAnyCredential(), shown);
    // The two flags are apart.
    contact.setBlockedFlag(true);
    QVERIFY(!contact.getInContactListFlag());
}

QTEST_GUILESS_MAIN(TestEntities)
#include "tst_entities.moc"
