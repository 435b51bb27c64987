#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "applicationsettings.h"
#include "clientfixture.h"
#include "core/api/messages/types/textentity.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/messagerepository.h"
#include "presenters/notificationpresenter.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "services/applinkservice.h"
#include "wordposition.h"

// The notification presenter over the repositories of a real core signed in to the stand-in as
// anna, the peer program (bert) writing into their single chat and into a group they share:
// the sender's name before a group message with the highlight over it and the message's own
// ranges moved along (bert is named right to left here, so the name stands isolated), no name
// while the user hides the author, a message and a sender that are not cached yet, the chat link,
// and the missing repositories. The steps run in order over one core.

namespace {

const QString kBertsName = QStringLiteral("\u05d1\u05e8\u05d8");

// The sender's name as it stands before a group message: its direction kept to itself, and
// the line's own (left to right here) marked in front of it.
QString isolated(const QString& name) {
    return QChar(0x200E) + (QChar(0x2068) + name + QChar(0x2069));
}

using Chats = CoreApi::ChatsGeneratedInterface;

// The repository of the application, counting the messages asked of it.
class CountingMessageRepository : public MessageRepository {
public:
    using MessageRepository::MessageRepository;
    void requestMessage(
        qint64 messageId,
        const Delegate<qint64, const QSharedPointer<MessageEntry>&>& delegate) override {
        requested << messageId;
        MessageRepository::requestMessage(messageId, delegate);
    }
    QList<qint64> requested;
};

// The compact list form of highlight and italic ranges, written out.
QByteArray highlightOver(int end) {
    return QStringLiteral(R"({"entities":[{"begin":0,"end":%1,"type":"Highlight"}],"version":1})")
        .arg(end)
        .toUtf8();
}

// Every change of the shown text, with the ranges that went with it.
struct Shown {
    explicit Shown(NotificationPresenter* presenter) {
        QObject::connect(presenter, &NotificationPresenter::messageTextEntitiesDataChanged,
                         presenter, [this, presenter] {
                             lines << qMakePair(presenter->messageText(),
                                                presenter->messageTextEntitiesData());
                         });
    }
    QList<QPair<QString, QByteArray>> lines;
};

}  // namespace

class TestNotificationPresenter : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }

    void withoutRepositories();
    void groupTextGetsTheSenderFirst();
    void hiddenAuthorLeavesTheSenderOut();
    void singleChatTextStaysAsSent();
    void longTextShowsItsBeginning();
    void imageFromAnUncachedSender();
    void chatLinkAndName();
    void settingTheSameOrNoMessage();
    void followsTheSendersChange_data();
    void followsTheSendersChange();

private:
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    ChatRepository* chatRepository() { return Registry::objectAs<ChatRepository>(); }
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    // The id of the next message the peer's command puts into the chat here.
    // peerId: the message's id at the peer, for its edit and remove commands.
    qint64 fromPeer(qint64 chatId, const QByteArray& command, QByteArray* peerId = nullptr);
    static QByteArray italicSent();

    CountingMessageRepository* messages_ = nullptr;
    qint64 single_ = 0;
    qint64 group_ = 0;
    qint64 bert_ = 0;
    QByteArray peerSingle_;
    QByteArray peerGroup_;
    qint64 groupText_ = 0;
};

void TestNotificationPresenter::initTestCase() {
    makeClient();
}

QByteArray TestNotificationPresenter::italicSent() {
    return TextEntity::listToJson({TextEntity(TextEntity::Italic, 4, 7)}, TextEntity::Compact)
        .toBase64();
}

qint64 TestNotificationPresenter::fromPeer(qint64 chatId, const QByteArray& command,
                                           QByteArray* peerId) {
    QSignalSpy added(messages_, &IMessageRepository::messageAdded);
    const QByteArrayList answer = twocores::words(peer_.ask(command, 30000));
    if (answer.value(0) != "ok") return 0;
    if (peerId) *peerId = answer.value(2);
    const auto here = [&] {
        for (const QList<QVariant>& args : added)
            if (args.at(0).toLongLong() == chatId) return args.at(1).toLongLong();
        return qint64(0);
    };
    (void)QTest::qWaitFor([&] { return here() != 0; }, 30000);
    return here();
}

void TestNotificationPresenter::withoutRepositories() {
    QVERIFY(!chatRepository());
    NotificationPresenter presenter;
    QSignalSpy chatId(&presenter, &NotificationPresenter::chatIdChanged);
    QSignalSpy messageId(&presenter, &NotificationPresenter::messageIdChanged);
    QSignalSpy url(&presenter, &NotificationPresenter::callbackUrlChanged);
    presenter.setChatId(5);
    presenter.setMessageId(7);
    QCOMPARE(chatId.count(), 1);
    QCOMPARE(url.count(), 1);
    QCOMPARE(messageId.count(), 0);
    QCOMPARE(presenter.chatName(), QString());
    QCOMPARE(presenter.messageText(), QString());
    // The constructor as the compiler spells it: "QObject*" (gcc) or "QObject *" (clang).
    QCOMPARE(log_->count(QStringLiteral("NotificationPresenter::NotificationPresenter(QObject*) "
                                        "Unable to access chat repository")) +
                 log_->count(QStringLiteral("NotificationPresenter::NotificationPresenter(QObject "
                                            "*) Unable to access chat repository")),
             1);
    QCOMPARE(log_->count(QStringLiteral(
                 "void NotificationPresenter::setChatId(Int64) Unable to access chat repository")),
             1);
    QCOMPARE(log_->count(QStringLiteral("void NotificationPresenter::setMessageId(Int64) Unable "
                                        "to access messages repository")),
             1);

    // Everything from here on runs with the application's repositories.
    QVERIFY(client_->initialize());
    Registry::unregisterObject(typeid(IMessageRepository));
    messages_ = new CountingMessageRepository(api_, client_.get());
    Registry::registerObject(typeid(IMessageRepository), messages_);
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    single_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(single_ > 0);
    const QByteArray annaHash = transfertest::loginHashOf(twocores::kAnna).toHex();
    const QByteArrayList opened = twocores::words(peer_.ask("open-single " + annaHash));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerSingle_ = opened.value(2);

    onCoreThread(
        [&] { group_ = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Fells")); });
    QVERIFY(group_ > 0);
    const QSharedPointer<Chat> group = chatRepository()->getChatById(group_);
    chatRepository()->load(group);
    QTRY_VERIFY_WITH_TIMEOUT(group->isLoaded() && group->membersCount() == 2, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(group->findMemberById(bert_).role, Chat::ContactRole::User, 30000);
    qint64 serverId = 0;
    onCoreThread([&] { serverId = chats()->getChatIdOnServer(group_).value; });
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            const QByteArrayList answer = twocores::words(
                peer_.ask("group " + QByteArray::number(serverId) + ' ' + annaHash));
            peerGroup_ = answer.value(0) == "ok" ? answer.value(2) : QByteArray();
            return !peerGroup_.isEmpty();
        }(),
        30000);
}

void TestNotificationPresenter::groupTextGetsTheSenderFirst() {
    QVERIFY(group_ > 0);
    contacts()->load(contacts()->getContactById(bert_));
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(bert_, kBertsName, {}));
    });
    QTRY_COMPARE_WITH_TIMEOUT(contacts()->getContactDisplayNameOrYou(bert_), kBertsName,
                              twocores::kWait);
    const QString name = isolated(kBertsName);
    groupText_ = fromPeer(group_, "send-rich " + peerGroup_ + ' ' + italicSent() + " see you soon");
    QVERIFY(groupText_ > 0);
    QVERIFY(messages_->findMessage(groupText_));

    NotificationPresenter presenter;
    Shown shown(&presenter);
    presenter.setChatId(group_);
    presenter.setMessageId(groupText_);
    const int n = name.size();
    QCOMPARE(presenter.messageText(), name + QStringLiteral(": see you soon"));
    QCOMPARE(presenter.messageTextEntitiesData(),
             QStringLiteral(R"({"entities":[{"begin":0,"end":%1,"type":"Highlight"},)"
                            R"({"begin":%2,"end":%3,"type":"Italic"}],"version":1})")
                 .arg(n + 2)
                 .arg(n + 6)
                 .arg(n + 9)
                 .toUtf8());
    QCOMPARE(shown.lines.size(), 1);
    QVERIFY(messages_->requested.isEmpty());
    // As the popup draws it: the name, then the message after it.
    const QString text = presenter.messageText();
    QVERIFY2(xOfWordInDocument(text, kBertsName, false) < xOfWordInDocument(text, "see", false),
             qPrintable(text));
}

void TestNotificationPresenter::hiddenAuthorLeavesTheSenderOut() {
    QVERIFY(groupText_ > 0);
    ApplicationSettings* settings = client_->applicationSettings();
    const auto restore = qScopeGuard([settings] { settings->setShowAuthorInNotification(true); });
    const QByteArray italic = QByteArray::fromBase64(italicSent());
    const QString name = isolated(contacts()->getContactDisplayNameOrYou(bert_));
    NotificationPresenter shownFirst;
    shownFirst.setChatId(group_);
    shownFirst.setMessageId(groupText_);
    QCOMPARE(shownFirst.messageText(), name + QStringLiteral(": see you soon"));

    // Taken at once by an open popup, and by one made afterwards.
    settings->setShowAuthorInNotification(false);
    QCOMPARE(shownFirst.messageText(), QStringLiteral("see you soon"));
    QCOMPARE(shownFirst.messageTextEntitiesData(), italic);
    NotificationPresenter later;
    later.setChatId(group_);
    later.setMessageId(groupText_);
    QCOMPARE(later.messageText(), QStringLiteral("see you soon"));
    QCOMPARE(later.messageTextEntitiesData(), italic);
    const qint64 image = fromPeer(group_, "send-image " + peerGroup_ + " hidden author");
    QVERIFY(image > 0);
    NotificationPresenter picture;
    picture.setChatId(group_);
    picture.setMessageId(image);
    QTRY_COMPARE(picture.messageText(), QStringLiteral("Image"));

    settings->setShowAuthorInNotification(true);
    QCOMPARE(shownFirst.messageText(), name + QStringLiteral(": see you soon"));
}

void TestNotificationPresenter::singleChatTextStaysAsSent() {
    const qint64 id =
        fromPeer(single_, "send-rich " + peerSingle_ + ' ' + italicSent() + " see you soon");
    QVERIFY(id > 0);
    const QSharedPointer<MessageEntry> entry = messages_->findMessage(id);
    QVERIFY(entry);
    QCOMPARE(entry->textEntities(), (QList<TextEntity>{TextEntity(TextEntity::Italic, 4, 7)}));

    NotificationPresenter presenter;
    presenter.setChatId(single_);
    presenter.setMessageId(id);
    QCOMPARE(presenter.messageText(), QStringLiteral("see you soon"));
    QCOMPARE(presenter.messageTextEntitiesData(), entry->textEntitiesData());
}

// A popup has room for a few lines: of a long text it takes the beginning, with the formatting
// cut where the text is. Laid out whole, a megabyte held the window for seconds with each popup.
void TestNotificationPresenter::longTextShowsItsBeginning() {
    const QString text = QStringLiteral("word ").repeated(1000);
    const QByteArray sent = TextEntity::listToJson(
        {TextEntity(TextEntity::Italic, 2, 4), TextEntity(TextEntity::Bold, 990, 1200),
         TextEntity(TextEntity::Italic, 1100, 1200)},
        TextEntity::Compact);
    const qint64 id =
        fromPeer(single_, "send-rich " + peerSingle_ + ' ' + sent.toBase64() + ' ' + text.toUtf8());
    QVERIFY(id > 0);
    NotificationPresenter presenter;
    presenter.setChatId(single_);
    presenter.setMessageId(id);
    QCOMPARE(presenter.messageText(), text.left(1000) + QChar(0x2026));
    QCOMPARE(TextEntity::listFromJson(presenter.messageTextEntitiesData()),
             (QList<TextEntity>{TextEntity(TextEntity::Italic, 2, 4),
                                TextEntity(TextEntity::Bold, 990, 1000)}));
}

void TestNotificationPresenter::imageFromAnUncachedSender() {
    const qint64 id = fromPeer(group_, "send-image " + peerGroup_ + " a photo");
    QVERIFY(id > 0);
    QVERIFY(messages_->findMessage(id));
    QCOMPARE(messages_->findMessage(id)->type(), MessageEntry::Image);
    // Neither the message nor its sender is cached any more.
    messages_->clearCache();
    contacts()->clearCache();
    QVERIFY(contacts()->getContactDisplayNameOrYou(bert_).isEmpty());
    messages_->requested.clear();

    NotificationPresenter presenter;
    Shown shown(&presenter);
    presenter.setChatId(group_);
    presenter.setMessageId(id);
    QCOMPARE(messages_->requested, QList<qint64>{id});
    QCOMPARE(presenter.messageText(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(presenter.messageText().contains(QLatin1Char(':')), twocores::kWait);

    const QString name = contacts()->getContactDisplayNameOrYou(bert_);
    QVERIFY(!name.isEmpty());
    const QString line = isolated(name) + QStringLiteral(": Image");
    QVERIFY(shown.lines.size() >= 2);
    QCOMPARE(shown.lines.first(), qMakePair(QStringLiteral("Image"), highlightOver(5)));
    QCOMPARE(shown.lines.last(), qMakePair(line, highlightOver(line.size())));
    QCOMPARE(presenter.messageTextEntitiesData(), highlightOver(line.size()));
    QCOMPARE(messages_->requested, QList<qint64>{id});
}

void TestNotificationPresenter::chatLinkAndName() {
    NotificationPresenter presenter;
    QSignalSpy url(&presenter, &NotificationPresenter::callbackUrlChanged);
    QSignalSpy name(&presenter, &NotificationPresenter::chatNameChanged);
    QSignalSpy avatar(&presenter, &NotificationPresenter::chatAvatarUrlChanged);
    QCOMPARE(presenter.callbackUrl(), AppLinkService::makeChatUrl(0));
    presenter.setChatId(group_);
    QCOMPARE(url.count(), 1);
    QCOMPARE(presenter.callbackUrl(), AppLinkService::makeChatUrl(group_));
    QVERIFY(presenter.callbackUrl().endsWith(QLatin1Char('/') + QString::number(group_)));
    QCOMPARE(presenter.chatName(), QStringLiteral("Fells"));
    QCOMPARE(presenter.chatAvatarUrl(), chatRepository()->getChatById(group_)->getAvatarUrl());
    presenter.setChatId(single_);
    QCOMPARE(url.count(), 2);
    QCOMPARE(presenter.callbackUrl(), AppLinkService::makeChatUrl(single_));
    QVERIFY(presenter.callbackUrl() != AppLinkService::makeChatUrl(group_));

    // A rename of its chat reaches it; another chat's does not.
    name.clear();
    avatar.clear();
    emit chatRepository()->chatNameChanged(group_);
    emit chatRepository()->chatAvatarUrlChanged(group_);
    QCOMPARE(name.count(), 0);
    QCOMPARE(avatar.count(), 0);
    emit chatRepository()->chatNameChanged(single_);
    emit chatRepository()->chatAvatarUrlChanged(single_);
    QCOMPARE(name.count(), 1);
    QCOMPARE(avatar.count(), 1);

    presenter.setChatId(0);
    QCOMPARE(presenter.chatName(), QString());
    QCOMPARE(presenter.chatAvatarUrl(), QUrl());
}

void TestNotificationPresenter::settingTheSameOrNoMessage() {
    QVERIFY(groupText_ > 0);
    NotificationPresenter presenter;
    presenter.setChatId(group_);
    presenter.setMessageId(groupText_);
    // Read again from the core when an earlier step emptied the cache.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.messageText().isEmpty(), twocores::kWait);
    const QString text = presenter.messageText();
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    const QMetaObject& meta = NotificationPresenter::staticMetaObject;
    QStringList names;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        if (method.methodType() != QMetaMethod::Signal) continue;
        names << QString::fromLatin1(method.name());
        spies.push_back(std::make_unique<QSignalSpy>(&presenter, method));
    }
    QCOMPARE(names.size(), 7);
    const auto counts = [&] {
        QStringList fired;
        for (size_t i = 0; i < spies.size(); ++i)
            for (int n = 0; n < spies.at(i)->count(); ++n) fired << names.at(int(i));
        return fired;
    };

    presenter.setMessageId(groupText_);
    presenter.setChatId(group_);
    QCOMPARE(counts(), QStringList());
    presenter.setMessageId(0);
    QCOMPARE(counts(), QStringList{"messageIdChanged"});
    QCOMPARE(presenter.messageText(), text);
}

void TestNotificationPresenter::followsTheSendersChange_data() {
    QTest::addColumn<bool>("inGroup");
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("shown");
    QTest::newRow("edited") << false << QByteArray("edit") << QStringLiteral("meet at one");
    QTest::newRow("removed for everyone")
        << false << QByteArray("remove") << QStringLiteral("This message was deleted");
    QTest::newRow("removed in a group")
        << true << QByteArray("remove") << QStringLiteral("This message was deleted");
}

// A popup still up when its sender edits or takes back the message shows what the chat shows:
// a text taken back must not stay readable in the corner of the screen.
void TestNotificationPresenter::followsTheSendersChange() {
    QFETCH(bool, inGroup);
    QFETCH(QByteArray, change);
    QFETCH(QString, shown);
    const qint64 chatId = inGroup ? group_ : single_;
    const QByteArray peerChat = inGroup ? peerGroup_ : peerSingle_;
    QByteArray peerId;
    const qint64 id = fromPeer(chatId, "send " + peerChat + " meet at noon", &peerId);
    QVERIFY(id > 0);
    NotificationPresenter presenter;
    presenter.setChatId(chatId);
    presenter.setMessageId(id);
    QVERIFY(presenter.messageText().endsWith(QStringLiteral("meet at noon")));

    const QByteArray command =
        change == "edit" ? "edit " + peerId + " meet at one" : "remove " + peerChat + ' ' + peerId;
    QCOMPARE(twocores::words(peer_.ask(command, 30000)).value(0), QByteArray("ok"));
    QTRY_VERIFY2_WITH_TIMEOUT(presenter.messageText().endsWith(shown),
                              qPrintable(presenter.messageText()), twocores::kWait);
    QCOMPARE(presenter.messageText().startsWith(QChar(0x200E)), inGroup);
}

int main(int argc, char** argv) {
    // The settings stay in the test's own folder.
    QTemporaryDir configHome;
    qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
    QGuiApplication app(argc, argv);
    TestNotificationPresenter test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_notificationpresenter.moc"
