#include <QDesktopServices>
#include <QSemaphore>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>
#include <thread>

#include "clientfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "logcapture.h"
#include "registry.h"
#include "repositories/chatdto.h"
#include "repositories/chatrepository.h"
#include "repositories/mapper.h"
#include "services/applinkservice.h"
#include "services/chatservice.h"
#include "ui/uiservice_qml.h"
#include "urlrecorder.h"

// The chat service's chat management and the link service's chat links on the GUI thread, over
// a real core signed in to the stand-in as anna with the real repositories, and the peer
// program as bert: opening, creating, deleting, muting, clearing and joining chats, avatars and
// last activity, the alerts of refused creations and deletions, chat and message links, web
// links through the core's classification and join links. The steps run in order over one core;
// the last ones stop it.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;
using ChatTimes = IChatService::ChatDateTimes;

const QByteArray kBigAvatar(70000, 'B');
const QByteArray kSmallAvatar(3000, 's');
// No message has this id.
constexpr qint64 kNoMessage = 987654321;
// Nor has any chat this one.
constexpr qint64 kNoChat = 987654;

// The user interface as the program has it, without its windows.
class WindowlessUiService : public UiService_QML {
public:
    using UiService_QML::UiService_QML;
    void start() override {}
    void stop() override {}
};

NewChatDescriptor descriptor(const QList<qint64>& members, const QString& name, bool encrypted,
                             const QByteArray& big = {}, const QByteArray& small = {}) {
    NewChatDescriptor d;
    d.members = members;
    d.name = name;
    d.bigAvatar = big;
    d.smallAvatar = small;
    d.encrypted = encrypted;
    return d;
}

}  // namespace

class TestChatManagement : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void openSingleChat();
    void createGroupsAndChannels_data();
    void createGroupsAndChannels();
    void refusedNameIsAlertedOnce();
    void alertTexts_data();
    void alertTexts();
    void avatars_data();
    void avatars();
    void lastActivity();
    void muteAndClear();
    void deleteChat();
    void commentsChatOfAMessageIsNotAsked();

    void chatAndMessageLinks_data();
    void chatAndMessageLinks();
    void chatLinkFollowedBeforeItsChatCame();
    void acknowledgingThePendingLink();
    void webLinkThroughTheCore();
    void joinLinkOpensTheChat();
    void deadJoinLinkIsReported_data();
    void deadJoinLinkIsReported();
    void webLinkToAChatOpensIt();
    void joinByUrl();

    void facadeGoneByThen();
    void withoutCore();

private:
    ChatService* service() { return static_cast<ChatService*>(client_->chatService()); }
    AppLinkService* links() { return client_->appLinkService(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    ChatRepository* chatRepository() { return Registry::objectAs<ChatRepository>(); }
    IMessageRepository* messageRepository() { return Registry::objectAs<IMessageRepository>(); }
    qint64 lastMessageId(qint64 chatId);
    // The id the delegate of a creation answered with, once it did.
    qint64 created(const NewChatDescriptor& d, bool channel, const QString& name);
    QStringList alerts() const;

    std::unique_ptr<testlog::LogCapture> lines_;
    UrlRecorder handler_;
    qint64 bert_ = 0;
    qint64 single_ = 0;
    qint64 group_ = 0;
    qint64 plainGroup_ = 0;
    qint64 hello_ = 0;
};

void TestChatManagement::initTestCase() {
    qRegisterMetaType<OpenChatResult>();
    Int64::registerMetaType();
    for (const char* scheme : {"http", "https", "nuvaro", "app"}) {
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &handler_, "open");
    }
    makeClient();
    log_.reset();
    lines_ = std::make_unique<testlog::LogCapture>("com.nuvaro.services.");
    client_->setUiServiceFactory(
        [](QObject* parent) -> UiServiceInterface* { return new WindowlessUiService(parent); });
    QVERIFY(client_->initialize());
    QVERIFY(client_->uiService());
    answers_.watch(client_->uiService(), &UiServiceInterface::alertRequested,
                   QStringLiteral("alert"));
    answers_.watch(service(), &IChatService::callbackOpenSingleChatResult,
                   QStringLiteral("opened"));
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    // Bert becomes a contact without a chat: opening it is left to the service.
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
    QVERIFY(bert_ > 0);
}

void TestChatManagement::cleanupTestCase() {
    stopClient();
    lines_.reset();
}

void TestChatManagement::init() {
    handler_.opened.clear();
}

void TestChatManagement::cleanup() {
    answers_.verify();
}

qint64 TestChatManagement::lastMessageId(qint64 chatId) {
    qint64 id = 0;
    onCoreThread([&] { id = chats()->getChatLastMessageId(chatId).value; });
    return id;
}

qint64 TestChatManagement::created(const NewChatDescriptor& d, bool channel, const QString& name) {
    const int before = answers_.count(name);
    if (channel) {
        service()->requestCreateChannel(d, answers_.delegate<qint64>(name));
    } else {
        service()->requestCreateGroupChat(d, answers_.delegate<qint64>(name));
    }
    if (!answers_.waitFor(name, before + 1)) return 0;
    return answers_.firsts<qint64>(name, before).value(0);
}

QStringList TestChatManagement::alerts() const {
    QStringList texts;
    for (const QVariantList& alert : answers_.values(QStringLiteral("alert"))) {
        texts << QStringLiteral("%1 %2").arg(alert.at(1).toInt()).arg(alert.at(0).toString());
    }
    return texts;
}

// ---- Opening and creating ----------------------------------------------------------------------

void TestChatManagement::openSingleChat() {
    const QString open = QStringLiteral("open");
    service()->requestOpenSingleChat(bert_, answers_.delegate<OpenChatResult, qint64>(open));
    QVERIFY(answers_.waitFor(open, 1));
    const QVariantList first = answers_.values(open).at(0);
    QCOMPARE(first.at(0).value<OpenChatResult>(), OpenChatResult::Opened);
    single_ = first.at(1).toLongLong();
    QVERIFY(single_ > 0);
    // The signal goes first, with the same id.
    QCOMPARE(answers_.sequence({QStringLiteral("opened"), open}),
             (QStringList{QStringLiteral("opened"), open}));
    QCOMPARE(answers_.firsts<qlonglong>(QStringLiteral("opened")), QList<qlonglong>{single_});

    service()->requestOpenSingleChat(bert_, answers_.delegate<OpenChatResult, qint64>(open));
    QVERIFY(answers_.waitFor(open, 2));
    QCOMPARE(answers_.values(open).at(1).at(0).value<OpenChatResult>(), OpenChatResult::Opened);
    QCOMPARE(answers_.values(open).at(1).at(1).toLongLong(), single_);
    QCOMPARE(answers_.count(QStringLiteral("opened")), 2);

    // The chat works: the peer gets what is sent in it.
    service()->requestSendChatMessage(single_, QStringLiteral("hello"), QByteArray(), QByteArray(),
                                      0);
    const QByteArrayList atPeer = nextIncomingAtPeer();
    QCOMPARE(atPeer.size(), 5);
    QTRY_VERIFY_WITH_TIMEOUT((hello_ = lastMessageId(single_)) > 0, twocores::kWait);
}

void TestChatManagement::createGroupsAndChannels_data() {
    QTest::addColumn<bool>("channel");
    QTest::addColumn<bool>("encrypted");
    QTest::newRow("encrypted group") << false << true;
    QTest::newRow("unencrypted group") << false << false;
    QTest::newRow("encrypted channel") << true << true;
    QTest::newRow("unencrypted channel") << true << false;
}

void TestChatManagement::createGroupsAndChannels() {
    QFETCH(bool, channel);
    QFETCH(bool, encrypted);
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // The first group carries avatars for the avatar step.
    const bool withAvatars = !group_ && !channel && encrypted;
    const qint64 id = created(descriptor({bert_}, name, encrypted, withAvatars ? kBigAvatar : "",
                                         withAvatars ? kSmallAvatar : ""),
                              channel, QStringLiteral("created"));
    QVERIFY(id > 0);
    QVERIFY(!peer_.waitFor("group-added", 30000).isEmpty());

    CoreApi::ChatTypeResult type;
    QString storedName;
    onCoreThread([&] {
        type = chats()->getChatType(id);
        storedName = chats()->getChatName(id).value;
    });
    QCOMPARE(storedName, name);
    QCOMPARE(type.value == CoreApi::ChatType::Channel, channel);
    if (withAvatars) group_ = id;
    if (!channel && !encrypted) plainGroup_ = id;
    settle();
    QCOMPARE(alerts(), QStringList());
}

void TestChatManagement::refusedNameIsAlertedOnce() {
    const qint64 id =
        created(descriptor({bert_}, QString(), true), false, QStringLiteral("refused"));
    QVERIFY(id > 0);
    QTRY_COMPARE_WITH_TIMEOUT(answers_.count(QStringLiteral("alert")), 1, twocores::kWait);
    settle();
    QCOMPARE(alerts(), QStringList{QStringLiteral("3000 Failed to create chat #%1: "
                                                  "UnacceptableGroupName")
                                       .arg(id)});
    answers_.clear();
}

void TestChatManagement::alertTexts_data() {
    QTest::addColumn<bool>("creation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");
    QTest::newRow("created") << true << 0 << QString();
    QTest::newRow("network") << true << 2 << "Failed to create chat #41: NetworkError";
    QTest::newRow("avatar") << true << 4 << "Failed to create chat #41: AvatarOversize";
    QTest::newRow("unnamed creation")
        << true << 9 << "Failed to create chat #41: Unknown_::CoreApi::NewChatResult_state(9)";
    QTest::newRow("deleted") << false << 0 << QString();
    QTest::newRow("invalid id") << false << 1 << "Failed to delete chat #41: InvalidId";
    QTest::newRow("unknown error") << false << 2 << "Failed to delete chat #41: UnknownError";
    QTest::newRow("unnamed deletion")
        << false << 5 << "Failed to delete chat #41: Unknown_::CoreApi::DeleteChatResult_state(5)";
}

void TestChatManagement::alertTexts() {
    QFETCH(bool, creation);
    QFETCH(int, result);
    QFETCH(QString, text);
    answers_.clear();
    if (creation) {
        service()->onCreateGroupChatResult(41, CoreApi::NewChatResult(result));
    } else {
        service()->onDeleteChatResult(41, CoreApi::DeleteChatResult(result));
    }
    QCOMPARE(alerts(), text.isEmpty() ? QStringList() : QStringList{"3000 " + text});
    answers_.clear();
}

// ---- Avatars, last activity, mute, clear and delete --------------------------------------------

void TestChatManagement::avatars_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("big");
    QTest::newRow("128 by 128") << QSize(128, 128) << false;
    QTest::newRow("129 by 10") << QSize(129, 10) << true;
    QTest::newRow("10 by 129") << QSize(10, 129) << true;
    QTest::newRow("no size") << QSize() << false;
}

void TestChatManagement::avatars() {
    QFETCH(QSize, size);
    QFETCH(bool, big);
    QVERIFY(group_ > 0);
    const QString name = QStringLiteral("avatar");
    answers_.clear();
    service()->requestChatAvatar(group_, size, answers_.delegate<qint64, QByteArray>(name));
    // A chat without an avatar, and no chat, answer empty bytes.
    service()->requestChatAvatar(plainGroup_, size, answers_.delegate<qint64, QByteArray>(name));
    service()->requestChatAvatar(424242, size, answers_.delegate<qint64, QByteArray>(name));
    QVERIFY(answers_.waitFor(name, 3));
    QMap<qint64, QByteArray> avatars;
    for (const QVariantList& answer : answers_.values(name)) {
        avatars.insert(answer.at(0).toLongLong(), answer.at(1).toByteArray());
    }
    QCOMPARE(avatars.size(), 3);
    QCOMPARE(avatars.value(group_), big ? kBigAvatar : kSmallAvatar);
    QCOMPARE(avatars.value(plainGroup_), QByteArray());
    QCOMPARE(avatars.value(424242), QByteArray());
    answers_.verify();
    answers_.clear();
}

void TestChatManagement::lastActivity() {
    // A group without messages, made some steps before: the server's creation time has
    // replaced the local one by now.
    const qint64 fresh = plainGroup_;
    QVERIFY(fresh > 0);
    QDateTime creation;
    QDateTime helloTime;
    onCoreThread([&] {
        creation = chats()->getChatCreationDate(fresh).value;
        helloTime = chats()->getMessageDateTime(hello_).value;
    });
    QVERIFY(creation.isValid());
    QVERIFY(helloTime.isValid());

    const QString one = QStringLiteral("one");
    service()->requestChatLastMessageOrCreationDateTime(fresh,
                                                        answers_.delegate<qint64, QDateTime>(one));
    service()->requestChatLastMessageOrCreationDateTime(single_,
                                                        answers_.delegate<qint64, QDateTime>(one));
    QVERIFY(answers_.waitFor(one, 2));
    QMap<qint64, QDateTime> times;
    for (const QVariantList& answer : answers_.values(one)) {
        times.insert(answer.at(0).toLongLong(), answer.at(1).toDateTime());
    }
    QCOMPARE(times.value(fresh), creation);
    QCOMPARE(times.value(single_), helloTime);

    const QString set = QStringLiteral("set");
    service()->requestChatLastMessageOrCreationDateTime(QSet<qint64>{fresh, single_, 424242},
                                                        answers_.delegate<ChatTimes>(set));
    service()->requestChatLastMessageOrCreationDateTime(QSet<qint64>(),
                                                        answers_.delegate<ChatTimes>(set));
    QVERIFY(answers_.waitFor(set, 2));
    settle();
    const QList<ChatTimes> sets = answers_.firsts<ChatTimes>(set);
    QCOMPARE(sets.size(), 2);
    QCOMPARE(sets.at(0).size(), 3);
    QMap<qint64, QDateTime> pairs;
    for (const auto& pair : sets.at(0)) pairs.insert(pair.second, pair.first);
    QList<qint64> asked{fresh, single_, 424242};
    std::sort(asked.begin(), asked.end());
    QCOMPARE(pairs.keys(), asked);
    QCOMPARE(pairs.value(fresh), creation);
    QCOMPARE(pairs.value(single_), helloTime);
    QVERIFY(!pairs.value(424242).isValid());
    QVERIFY(sets.at(1).isEmpty());
}

void TestChatManagement::muteAndClear() {
    const auto muted = [&] {
        bool value = false;
        onCoreThread([&] { value = chats()->getChatMuted(single_).value; });
        return value;
    };
    QVERIFY(!muted());
    service()->setChatMuted(single_, true);
    QTRY_VERIFY_WITH_TIMEOUT(muted(), twocores::kWait);
    service()->setChatMuted(single_, false);
    QTRY_VERIFY_WITH_TIMEOUT(!muted(), twocores::kWait);

    QVERIFY(lastMessageId(single_) > 0);
    service()->requestClearChatMessages(single_);
    QTRY_COMPARE_WITH_TIMEOUT(lastMessageId(single_), qint64(0), twocores::kWait);
    // Sending goes on in the cleared chat.
    service()->requestSendChatMessage(single_, QStringLiteral("hello again"), QByteArray(),
                                      QByteArray(), 0);
    QCOMPARE(nextIncomingAtPeer().size(), 5);
    QTRY_VERIFY_WITH_TIMEOUT((hello_ = lastMessageId(single_)) > 0, twocores::kWait);
}

void TestChatManagement::deleteChat() {
    const qint64 doomed = created(descriptor({bert_}, QStringLiteral("Doomed"), false), false,
                                  QStringLiteral("doomed"));
    QVERIFY(doomed > 0);
    QVERIFY(!peer_.waitFor("group-added", 30000).isEmpty());
    const auto exists = [&] {
        QList<qint64> ids;
        onCoreThread([&] { ids = chats()->getChatsList(); });
        return ids.contains(doomed);
    };
    QVERIFY(exists());
    // Shown somewhere, as a popup or a row shows it, when it goes.
    const QSharedPointer<Chat> shown = chatRepository()->getChatById(doomed);
    chatRepository()->load(shown);
    QTRY_VERIFY_WITH_TIMEOUT(shown->isLoaded(), twocores::kWait);
    service()->requestDeleteChat(doomed);
    QTRY_VERIFY_WITH_TIMEOUT(!exists(), twocores::kWait);
    settle();
    QCOMPARE(alerts(), QStringList());

    // Its link, a popup's click, opens no empty chat to write in.
    links()->acknowledgePendingAppUrl(links()->pendingAppUrl());
    QCoreApplication::processEvents();
    QSignalSpy changed(links(), &AppLinkService::pendingAppUrlChanged);
    QSignalSpy failed(links(), &AppLinkService::openLinkFailed);
    links()->openLink(AppLinkService::makeChatUrl(doomed));
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, twocores::kWait);
    settle();
    QCOMPARE(changed.size(), 0);

    // The facade answers a deletion as a delete-and-close; its failure is alerted all the same.
    service()->requestDeleteChat(doomed);
    QTRY_COMPARE_WITH_TIMEOUT(answers_.count(QStringLiteral("alert")), 1, twocores::kWait);
    settle();
    QCOMPARE(
        alerts(),
        QStringList{QStringLiteral("3000 Failed to delete chat #%1: UnknownError").arg(doomed)});
    answers_.clear();
}

void TestChatManagement::commentsChatOfAMessageIsNotAsked() {
    // The entries carry no comments address, so a cached message asks nothing either.
    const QString cached = QStringLiteral("cached");
    messageRepository()->requestMessage(
        hello_, answers_.delegate<qint64, const QSharedPointer<MessageEntry>&>(cached));
    QVERIFY(answers_.waitFor(cached, 1));
    QVERIFY(messageRepository()->findMessage(hello_));

    const QString joined = QStringLiteral("comments");
    service()->requestJoinChatByMessageId(single_, hello_, answers_.delegate<qint64>(joined));
    service()->requestJoinChatByMessageId(single_, kNoMessage, answers_.delegate<qint64>(joined));
    settle();
    settle();
    QCOMPARE(answers_.count(joined), 0);
    QVERIFY(!lines_->all().contains(QStringLiteral("requestJoinChatByMessageId Chat manager")));
}

// ---- Links -------------------------------------------------------------------------------------

void TestChatManagement::chatAndMessageLinks_data() {
    QTest::addColumn<QString>("link");
    // 0 pending at once, 1 pending once the chat or the message is read, 2 refused. A cached
    // row finds the chat loaded and the message in the cache; another finds neither.
    QTest::addColumn<int>("outcome");
    QTest::addColumn<bool>("cached");

    const QString chat = QString::number(single_);
    QTest::newRow("chat") << "app://chat/" + chat << 0 << true;
    QTest::newRow("chat not loaded yet") << "app://chat/" + chat << 1 << false;
    QTest::newRow("no such chat") << "app://chat/" + QString::number(kNoChat) << 2 << false;
    QTest::newRow("no such chat, known by then")
        << "app://chat/" + QString::number(kNoChat) << 2 << true;
    QTest::newRow("message of no such chat")
        << "app://message/" + QString::number(kNoChat) + '/' + QString::number(hello_) << 2
        << true;
    QTest::newRow("chat id not a number") << "app://chat/x" << 2 << true;
    QTest::newRow("chat id 0") << "app://chat/0" << 2 << true;
    QTest::newRow("cached message")
        << "app://message/" + chat + '/' + QString::number(hello_) << 0 << true;
    QTest::newRow("message not cached")
        << "app://message/" + chat + '/' + QString::number(hello_) << 1 << false;
    QTest::newRow("unreadable message")
        << "app://message/" + chat + '/' + QString::number(kNoMessage) << 2 << false;
}

void TestChatManagement::chatAndMessageLinks() {
    QFETCH(QString, link);
    QFETCH(int, outcome);
    QFETCH(bool, cached);
    QVERIFY(single_ > 0 && hello_ > 0);
    if (cached) {
        const QString name = QStringLiteral("cache");
        messageRepository()->requestMessage(
            hello_, answers_.delegate<qint64, const QSharedPointer<MessageEntry>&>(name));
        QVERIFY(answers_.waitFor(name, 1));
        const QSharedPointer<Chat> chat = chatRepository()->getChatById(single_);
        chatRepository()->load(chat);
        QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), twocores::kWait);
    } else {
        messageRepository()->clearCache();
        chatRepository()->clearCache();
    }
    answers_.clear();
    links()->acknowledgePendingAppUrl(links()->pendingAppUrl());
    QCoreApplication::processEvents();
    QSignalSpy changed(links(), &AppLinkService::pendingAppUrlChanged);
    QSignalSpy failed(links(), &AppLinkService::openLinkFailed);

    links()->openLink(link);
    QCOMPARE(changed.size(), outcome == 0 ? 1 : 0);
    QCOMPARE(links()->pendingAppUrl(), outcome == 0 ? QUrl(link) : QUrl());
    if (outcome == 1) {
        QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, twocores::kWait);
        QCOMPARE(links()->pendingAppUrl(), QUrl(link));
    } else if (outcome == 2) {
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, twocores::kWait);
        QCOMPARE(failed.first().first().toUrl(), QUrl(link));
    }
    settle();
    QCOMPARE(changed.size(), outcome == 2 ? 0 : 1);
    QCOMPARE(failed.size(), outcome == 2 ? 1 : 0);
    QVERIFY(handler_.opened.isEmpty());
}

// A link followed before its chat came to this device fails; once the chat is there, the chat
// shows as itself and following the link again opens it, also while the repository has not yet
// heard that it came.
void TestChatManagement::chatLinkFollowedBeforeItsChatCame() {
    const qint64 before = created(descriptor({bert_}, QStringLiteral("Early"), true), false,
                                  QStringLiteral("early"));
    QVERIFY(before > 0);
    // Chat ids are handed out in order: the next chat gets this one.
    const QString link = AppLinkService::makeChatUrl(before + 1);
    QSignalSpy changed(links(), &AppLinkService::pendingAppUrlChanged);
    QSignalSpy failed(links(), &AppLinkService::openLinkFailed);
    links()->openLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, twocores::kWait);

    const qint64 later = created(descriptor({bert_}, QStringLiteral("Later"), true), false,
                                 QStringLiteral("later"));
    QCOMPARE(later, before + 1);
    const QSharedPointer<Chat> chat = chatRepository()->getChatById(later);
    QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), twocores::kWait);
    QCOMPARE(chat->getName(), QStringLiteral("Later"));

    // As the entity stands when the link is followed before the news of the chat is through.
    ChatDTO none;
    none.chatId = later;
    none.type.result = 1;
    chat->markLoading();
    Mapper::map(chat, none);
    QVERIFY(chat->isError());
    links()->openLink(link);
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, twocores::kWait);
    QCOMPARE(links()->pendingAppUrl(), QUrl(link));
    settle();
    QCOMPARE(failed.size(), 1);
    QVERIFY(chat->isLoaded());
    QCOMPARE(chat->getName(), QStringLiteral("Later"));
    links()->acknowledgePendingAppUrl(QUrl(link));
    QCoreApplication::processEvents();
}

void TestChatManagement::acknowledgingThePendingLink() {
    const QString chat = AppLinkService::makeChatUrl(single_);
    links()->openLink(chat);
    QCOMPARE(links()->pendingAppUrl(), QUrl(chat));
    QSignalSpy changed(links(), &AppLinkService::pendingAppUrlChanged);

    links()->acknowledgePendingAppUrl(QUrl(AppLinkService::makeChatUrl(single_ + 1)));
    QCoreApplication::processEvents();
    QCOMPARE(links()->pendingAppUrl(), QUrl(chat));
    QCOMPARE(changed.size(), 0);

    links()->acknowledgePendingAppUrl(QUrl(chat));
    QVERIFY(links()->pendingAppUrl().isEmpty());
    QCOMPARE(changed.size(), 0);
    QTRY_COMPARE(changed.size(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(changed.size(), 1);
}

void TestChatManagement::webLinkThroughTheCore() {
    links()->openLink(QStringLiteral("https://example.org/a?nvr_msg_id=5&b=1"));
    // The core classifies the link on its thread first.
    QVERIFY(handler_.opened.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(handler_.opened.size(), 1, twocores::kWait);
    settle();
    QCOMPARE(handler_.opened, QList<QUrl>{QUrl(QStringLiteral("https://example.org/a?b=1"))});
}

void TestChatManagement::joinLinkOpensTheChat() {
    const QByteArrayList made = twocores::words(peer_.ask("free-group Commons", 30000));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QString joinUrl = QString::fromUtf8(made.value(3));
    QVERIFY(joinUrl.startsWith(QStringLiteral("nuvaro://opench?")));

    QSignalSpy opened(links(), &AppLinkService::openChat);
    // As the core hands a join link opened from a message.
    const QString clicked = QStringLiteral("https://nuvaro.test/c/x?nvr_msg_id=%1").arg(hello_);
    links()->openProcessedLink(CoreApi::ProcessUrlResult::Success, {clicked, joinUrl, 2, 1});
    // Other internal kinds are not joined.
    links()->openProcessedLink(CoreApi::ProcessUrlResult::Success, {clicked, joinUrl, 2, 2});
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    settle();
    QCOMPARE(opened.size(), 1);
    QVERIFY(handler_.opened.isEmpty());
    const qint64 commons = opened.first().first().value<Int64>().value();
    QVERIFY(commons > 0);
    QString name;
    onCoreThread([&] { name = chats()->getChatName(commons).value; });
    QCOMPARE(name, QStringLiteral("Commons"));

    // Opened for reading, then joined for good.
    QSignalSpy joined(chatRepository(), &ChatRepository::chatJoined);
    service()->requestJoinByChatId(commons);
    QTRY_COMPARE_WITH_TIMEOUT(joined.size(), 1, 30000);
    QCOMPARE(joined.first().at(0).toLongLong(), commons);
    QCOMPARE(joined.first().at(1).toBool(), true);
}

// A join link that leads nowhere says so, whatever the service's refusal; one that was never a
// chat-opening link as well.
void TestChatManagement::deadJoinLinkIsReported_data() {
    QTest::addColumn<QString>("link");
    const QByteArrayList made = twocores::words(peer_.ask("free-group Renewed", 30000));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QUrlQuery real(QUrl(QString::fromUtf8(made.value(3))));
    const QString chid = real.queryItemValue(QStringLiteral("chid"));
    QVERIFY(!chid.isEmpty());

    QTest::newRow("made-up chat") << QStringLiteral("nuvaro://opench?chid=%1&key=%2")
                                         .arg(kNoChat)
                                         .arg(real.queryItemValue(QStringLiteral("key")));
    QTest::newRow("another key") << QStringLiteral("nuvaro://opench?chid=%1&key=1").arg(chid);
    QTest::newRow("key not a number") << QStringLiteral("nuvaro://opench?chid=%1&key=x").arg(chid);
}

void TestChatManagement::deadJoinLinkIsReported() {
    QFETCH(QString, link);
    QSignalSpy opened(links(), &AppLinkService::openChat);
    QSignalSpy failed(links(), &AppLinkService::joinLinkFailed);
    const QString clicked = QStringLiteral("https://nuvaro.test/c/x?nvr_msg_id=%1").arg(hello_);
    links()->openProcessedLink(CoreApi::ProcessUrlResult::Success, {clicked, link, 2, 1});
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
    settle();
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.first().first().toBool(), false);
    QCOMPARE(opened.size(), 0);
    QVERIFY(handler_.opened.isEmpty());
}

// The short web link the service hands out for a chat, clicked in a message: the core learns
// from the service that it stands for the chat, which opens here, not in the browser.
void TestChatManagement::webLinkToAChatOpensIt() {
    const QByteArrayList made = twocores::words(peer_.ask("free-group Webbed", 30000));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QString webUrl = QString::fromUtf8(made.value(4));
    QVERIFY2(webUrl.startsWith(QStringLiteral("https://")), made.join(' ').constData());

    QSignalSpy opened(links(), &AppLinkService::openChat);
    links()->openLink(QStringLiteral("%1?nvr_msg_id=%2").arg(webUrl).arg(hello_));
    QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 1, 30000);
    settle();
    QVERIFY(handler_.opened.isEmpty());
    const qint64 webbed = opened.first().first().value<Int64>().value();
    QString name;
    onCoreThread([&] { name = chats()->getChatName(webbed).value; });
    QCOMPARE(name, QStringLiteral("Webbed"));
}

void TestChatManagement::joinByUrl() {
    const QString name = QStringLiteral("by url");
    service()->requestJoinChatByUrl(QStringLiteral("https://example.org/article"), QString(),
                                    answers_.delegate<qint64>(name));
    QVERIFY(answers_.waitFor(name, 1));
    settle();
    QCOMPARE(answers_.count(name), 1);
}

// ---- Without a core ----------------------------------------------------------------------------

// The requests are queued behind a call that holds the facade's thread until the core counts as
// stopped, so they run when the composition root no longer hands out the facade.
void TestChatManagement::facadeGoneByThen() {
    QSemaphore held;
    postCall(chats().get(), [&held] { held.acquire(); });
    service()->requestJoinChatByUrl(QStringLiteral("https://example.org/gone"), QString(),
                                    answers_.delegate<qint64>(QStringLiteral("gone join")));
    service()->requestOpenSingleChat(
        bert_, answers_.delegate<OpenChatResult, qint64>(QStringLiteral("gone open")));
    service()->requestCreateGroupChat(descriptor({bert_}, QStringLiteral("Gone"), true),
                                      answers_.delegate<qint64>(QStringLiteral("gone group")));
    const int openedBefore = answers_.count(QStringLiteral("opened"));
    std::thread release([&] {
        while (api_->isCoreStarted()) std::this_thread::yield();
        held.release();
    });
    bool stopped = false;
    client_->coreService()->stopCore(
        CoreApi::OpResultDelegate(this, [&](CoreApi::OpResult) { stopped = true; }));
    release.join();
    QTRY_VERIFY_WITH_TIMEOUT(stopped && !api_->isCoreStarted(), 30000);
    QVERIFY(!client_->getChatsManager());
    QTRY_COMPARE(answers_.count(QStringLiteral("gone group")), 1);
    QTRY_COMPARE(answers_.count(QStringLiteral("gone join")), 1);
    QTRY_COMPARE(answers_.count(QStringLiteral("gone open")), 1);
    QCOMPARE(answers_.firsts<qint64>(QStringLiteral("gone join")), QList<qint64>{0});
    QCOMPARE(answers_.firsts<qint64>(QStringLiteral("gone group")), QList<qint64>{0});
    const QVariantList open = answers_.values(QStringLiteral("gone open")).first();
    QCOMPARE(open.at(0).value<OpenChatResult>(), OpenChatResult::NoChatsFacade);
    QCOMPARE(open.at(1).toLongLong(), qint64(0));
    QCOMPARE(answers_.count(QStringLiteral("opened")), openedBefore);
}

void TestChatManagement::withoutCore() {
    QVERIFY(!client_->getChatsManager());
    answers_.clear();
    service()->requestOpenSingleChat(
        bert_, answers_.delegate<OpenChatResult, qint64>(QStringLiteral("open")));
    service()->requestChatAvatar(group_, QSize(200, 200),
                                 answers_.delegate<qint64, QByteArray>(QStringLiteral("avatar")));
    QCoreApplication::processEvents();
    QCOMPARE(answers_.count(QStringLiteral("open")), 1);
    QCOMPARE(answers_.values(QStringLiteral("open")).first().at(0).value<OpenChatResult>(),
             OpenChatResult::NoChatsFacade);
    QCOMPARE(answers_.values(QStringLiteral("open")).first().at(1).toLongLong(), qint64(0));
    QCOMPARE(answers_.values(QStringLiteral("avatar")).value(0),
             (QVariantList{group_, QByteArray()}));
    QCOMPARE(answers_.count(QStringLiteral("opened")), 0);

    const QString dropped = QStringLiteral("dropped");
    service()->requestChatLastMessageOrCreationDateTime(
        group_, answers_.delegate<qint64, QDateTime>(dropped));
    service()->requestChatLastMessageOrCreationDateTime(QSet<qint64>{group_},
                                                        answers_.delegate<ChatTimes>(dropped));
    service()->requestCreateGroupChat(descriptor({bert_}, QStringLiteral("No"), true),
                                      answers_.delegate<qint64>(dropped));
    service()->requestCreateChannel(descriptor({bert_}, QStringLiteral("No"), true),
                                    answers_.delegate<qint64>(dropped));
    service()->requestJoinChatByUrl(QStringLiteral("https://example.org/x"), QString(),
                                    answers_.delegate<qint64>(dropped));
    service()->requestJoinByChatId(group_);
    service()->requestDeleteChat(group_);
    service()->setChatMuted(group_, true);
    service()->requestClearChatMessages(group_);
    QCoreApplication::processEvents();
    QCOMPARE(answers_.count(dropped), 0);
    for (const char* operation :
         {"requestCreateChannel", "requestJoinChatByUrl", "requestJoinByChatId"}) {
        QCOMPARE(lines_->count(QStringLiteral("ChatService %1 Chat manager is not available!")
                                   .arg(QLatin1String(operation))),
                 1);
    }
    QCOMPARE(lines_->count(QStringLiteral("requestCreateGroupChat")), 0);
}

QTEST_GUILESS_MAIN(TestChatManagement)
#include "tst_chatmanagement.moc"
