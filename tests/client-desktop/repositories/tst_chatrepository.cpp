/*
 * A real core changes chats through its facade, and the steps check that the repository passes
 * each change on to its cached Chat objects and signals it. withoutApi and registeredByTheClient
 * run around the client's initialization; the latter also signs in, starts the peer and installs
 * the signal counter and the stderr capture. chatList opens the single chat and
 * newGroupArrivesLoaded creates the group, and later steps reuse both ids.
 * everySignalOnTheGuiThread judges the counter after those steps, and cleanupTestCase judges the
 * captured output. The logout step replaces the account, so nothing may follow it.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "services/chatservice.h"
#include "stderrcapture.h"

// The chat repository of the composition root over a real core signed in to the stand-in as
// anna, with the peer program as bert: chats handed out and loaded on the facade's thread, kept
// fresh from the chats facade's events, announced on the GUI thread; the chat list, the
// device-bot chat id and its end with a logout, a load racing an eviction, and a repository
// without a core. The steps run in order over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

const QString kGroupName = QStringLiteral("Weekend hikes");
const QString kCarl = QStringLiteral("carl");

// Counts every signal of the repository and the ones that arrive off its thread.
class SignalThreads : public QObject {
    Q_OBJECT
public:
    // Connects the one slot to each signal that ChatRepository itself declares; inherited ones lie
    // below methodOffset. The leading "2" marks a signature as a signal for the string-based
    // connect.
    explicit SignalThreads(QObject* repository) {
        const QMetaObject& meta = ChatRepository::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            QVERIFY(QObject::connect(repository, QByteArray("2") + method.methodSignature(), this,
                                     SLOT(hit()), Qt::DirectConnection));
        }
    }
    int count = 0;
    int offThread = 0;

public slots:
    void hit() {
        ++count;
        // thread() is where this counter was created, the GUI thread. The direct connection runs
        // the slot on the emitting thread, so a difference means that the signal was emitted
        // elsewhere.
        if (QThread::currentThread() != thread()) ++offThread;
    }
};

// A chat service that only notes the drafts it is asked to store.
class DraftNotingService : public ChatService {
public:
    // Nothing is passed on to the base class, so the recorded list is the sole effect and can be
    // counted.
    void setChatDraft(qint64 chatId, const Draft& draft) override {
        drafts << qMakePair(chatId, draft);
    }
    QList<QPair<qint64, Draft>> drafts;
};

// Stands in as the current client for the case where a role change finds no chat service.
class ClientWithoutChatService : public Client {
public:
    IChatService* chatService() override { return nullptr; }
};

class ClientWithChatService : public Client {
public:
    IChatService* chatService() override { return &service; }
    // Held by value, so the pointer that chatService returns is valid as long as this client
    // lives.
    DraftNotingService service;
};

}  // namespace

class TestChatRepository : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutApi();
    void registeredByTheClient();
    void idZeroIsRefused();
    void chatList();
    void deviceBotChatId();
    void newGroupArrivesLoaded();
    void draftFromTheFacade();
    void muting();
    void unreadTextFromThePeer();
    void memberAdded();
    void loadRacingAnEviction();
    void excludedRoleClearsTheDraft();
    void deletion();
    void everySignalOnTheGuiThread();
    // Deletes the local data: last.
    void logoutForgetsTheDeviceBotChat();

private:
    // Looked up at each use and null until the client is initialized, which registeredByTheClient
    // checks.
    ChatRepository* repository() { return Registry::objectAs<ChatRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // Loads the chat through the repository and waits for its answer.
    QSharedPointer<Chat> loaded(qint64 chatId);

    std::unique_ptr<StderrCapture> stderr_;
    std::unique_ptr<SignalThreads> threads_;
    qint64 bert_ = 0;
    // Local id of the chat with bert, set by chatList and used by unreadTextFromThePeer.
    qint64 single_ = 0;
    // Set by newGroupArrivesLoaded; the steps from there to deletion work on this chat.
    qint64 group_ = 0;
};

void TestChatRepository::initTestCase() {
    // Initialization is left to registeredByTheClient, because that step first has to see that no
    // repository is registered yet.
    makeClient();
}

void TestChatRepository::cleanupTestCase() {
    threads_.reset();
    // The capture is missing when sign-in or the peer failed to start; the checks below then run
    // on an empty text.
    const QString printed = stderr_ ? stderr_->text() : QString();
    stderr_.reset();
    stopClient();
    // Checked after stopClient, since a failing check returns at once and would otherwise skip the
    // shutdown.
    QVERIFY2(!printed.contains(QStringLiteral("Can't fetch data from non-core thread")),
             qPrintable(printed));
    QVERIFY2(!printed.contains(QStringLiteral("Invalid chat state")), qPrintable(printed));
}

QSharedPointer<Chat> TestChatRepository::loaded(qint64 chatId) {
    QSignalSpy answered(repository(), &ChatRepository::chatDataLoaded);
    const QSharedPointer<Chat> chat = repository()->getChatById(chatId);
    repository()->load(chat);
    // load turns the chat to loading before it returns, so a chat that needs no loading is not
    // waited for. The lambda lets the macro be used in a function that returns a value. On a
    // timeout the chat is still returned, so callers check isLoaded themselves.
    if (chat && chat->isLoading()) {
        [&] { QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, twocores::kWait); }();
    }
    return chat;
}

void TestChatRepository::withoutApi() {
    ChatRepository lone(nullptr, nullptr);
    QCOMPARE(lone.objectName(), QStringLiteral("ChatRepository"));
    SignalThreads emitted(&lone);
    // Even without a core an id gets a chat object, and asking again gives the same one. load
    // cannot fill it, so it must remain a ghost.
    const QSharedPointer<Chat> chat = lone.getChatById(12);
    QVERIFY(chat);
    QCOMPARE(lone.getChatById(12), chat);
    lone.load(chat);
    lone.requestChatList();
    QCoreApplication::sendPostedEvents();
    QVERIFY(chat->isGhost());
    QCOMPARE(emitted.count, 0);
}

void TestChatRepository::registeredByTheClient() {
    QVERIFY(!repository());
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    // The client is the QObject parent, so it owns the repository and deletes it with itself.
    QCOMPARE(repository()->parent(), client_.get());
    // Installed before sign-in, so that signals emitted during the sign-in are counted too.
    threads_ = std::make_unique<SignalThreads>(repository());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    // From here on the core's assertions are kept and judged at the end.
    stderr_ = std::make_unique<StderrCapture>();
}

void TestChatRepository::idZeroIsRefused() {
    QVERIFY(!repository()->getChatById(0));
    QVERIFY(log_->all().contains(QStringLiteral(
        "QSharedPointer<Chat> ChatRepository::getChatById(qint64) Invalid request")));
    // A null chat, such as the one returned for id 0, may be handed straight to load: it is logged
    // and ignored.
    repository()->load(QSharedPointer<Chat>());
    QVERIFY(log_->all().contains(
        QStringLiteral("void ChatRepository::load(QSharedPointer<Chat>) Invalid request")));
}

void TestChatRepository::chatList() {
    // Also fills bert_ with his contact id, which the group steps need.
    single_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(single_ > 0);
    QSignalSpy listed(repository(), &ChatRepository::chatListLoaded);
    repository()->requestChatList();
    // The list must not be announced from within the request. The signal arrives once wait runs
    // the event loop.
    QCOMPARE(listed.count(), 0);
    QVERIFY(listed.wait(twocores::kWait));
    QList<qint64> expected;
    onCoreThread([&] { expected = chats()->getChatsList(); });
    QCOMPARE(listed.first().first().value<QList<qint64>>(), expected);
    QVERIFY(expected.contains(single_));
}

void TestChatRepository::deviceBotChatId() {
    CoreApi::Int64Result id;
    onCoreThread([&] { id = chats()->getDeviceBotChatId(); });
    // The stored id is kept when the core has no answer. With an earlier id of 5, result 0 and
    // value 9 would give 9, while a nonzero result would leave 5. Both outcomes are valid here, so
    // the expectation is worked out from the core's own answer.
    const qint64 before = ChatRepository::deviceBotChatId_;
    // Emitted by hand to make the repository ask again without restarting the core.
    emit client_->coreService()->coreStarted();
    settle();
    QCOMPARE(ChatRepository::deviceBotChatId_.load(), id.result == 0 ? id.value : before);
}

void TestChatRepository::newGroupArrivesLoaded() {
    QSignalSpy created(repository(), &ChatRepository::newChatResult);
    onCoreThread([&] { group_ = chats()->requestCreateGroupChatV2({bert_}, kGroupName); });
    QVERIFY(group_ > 0);
    // The single chat with bert may be announced first.
    const auto groupAnnounced = [&]() -> QList<QVariant> {
        // Looks through the signals so far for the one naming group_ and returns its arguments, or
        // an empty list while it has not come. The poll below repeats this search.
        for (const QList<QVariant>& args : created) {
            const auto c = args.at(0).value<QSharedPointer<Chat>>();
            if (c && c->getId() == group_) return args;
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(!groupAnnounced().isEmpty(), twocores::kWait);
    const QSharedPointer<Chat> chat = groupAnnounced().at(0).value<QSharedPointer<Chat>>();
    QCOMPARE(groupAnnounced().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult(0));
    // No load was requested in this step: the chat must come filled with the announcement.
    QVERIFY(chat->isLoaded());
    QCOMPARE(chat->getType(), Chat::Type::GroupChat);
    QCOMPARE(chat->getName(), kGroupName);
    QCOMPARE(chat->membersCount(), 2);
    QCOMPARE(chat->findMemberById(bert_).contactId, bert_);
    // The announced object and the cached one are the same, so later updates reach those who kept
    // the pointer from the signal.
    QCOMPARE(repository()->getChatById(group_), chat);
}

void TestChatRepository::draftFromTheFacade() {
    const QSharedPointer<Chat> chat = loaded(group_);
    QVERIFY(chat->isLoaded());
    QSignalSpy changed(repository(), &ChatRepository::chatDraftChanged);
    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("bring boots");
    onCoreThread([&] { QVERIFY(chats()->updateChatDraftV2Struct(group_, draft)); });
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, twocores::kWait);
    QCOMPARE(changed.first().first().toLongLong(), group_);
    QCOMPARE(chat->getDraft().text, draft.text);
}

void TestChatRepository::muting() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QVERIFY(!chat->getMuted());
    QSignalSpy muted(repository(), &ChatRepository::chatMutedChanged);
    onCoreThread([&] { QVERIFY(chats()->setChatMuted(group_, true)); });
    QTRY_COMPARE_WITH_TIMEOUT(muted.count(), 1, twocores::kWait);
    QCOMPARE(muted.first().first().toLongLong(), group_);
    QVERIFY(chat->getMuted());
}

void TestChatRepository::unreadTextFromThePeer() {
    const QSharedPointer<Chat> chat = loaded(single_);
    QVERIFY(chat->isLoaded());
    // The chat must start with nothing unread, otherwise the count of 1 expected below would not
    // stand for the peer's text.
    QCOMPARE(chat->getUnreadMessageCount(), 0);
    QSignalSpy unread(repository(), &ChatRepository::chatUnreadMessageCountChanged);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    QCOMPARE(twocores::words(peer_.ask("send " + opened.value(2) + " hello anna")).value(0),
             QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(chat->getUnreadMessageCount() == 1, 30000);
    // The count is what matters; the signal may come more than once on the way, so its number has
    // only a lower limit.
    QVERIFY(unread.count() >= 1);
    QCOMPARE(unread.last().first().toLongLong(), single_);
}

void TestChatRepository::memberAdded() {
    server_->addAccount(kCarl, 0xC5);
    qint64 carl = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(kCarl),
                                                             carl);
    });
    // A positive contact id shows that the core found the new account before it is added to the
    // group.
    QVERIFY(carl > 0);
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy members(repository(), &ChatRepository::chatMembersChanged);
    onCoreThread([&] { chats()->requestAddMembersToChat(group_, {carl}); });
    // Three members are anna, bert and carl. Polling the object itself allows for several member
    // updates in between.
    QTRY_VERIFY_WITH_TIMEOUT(chat->membersCount() == 3, 30000);
    QVERIFY(members.count() >= 1);
    QCOMPARE(members.last().first().toLongLong(), group_);
    QCOMPARE(chat->findMemberById(carl).contactId, carl);
}

void TestChatRepository::loadRacingAnEviction() {
    ChatRepository* r = repository();
    // Empties the cache, so that the group starts as a new object that really has to be loaded.
    r->clearCache();
    QSignalSpy answered(r, &ChatRepository::chatDataLoaded);
    const QSharedPointer<Chat> first = r->getChatById(group_);
    r->load(first);
    // Asking for 1000 other chats pushes the group out of the cache while its load is still
    // running. The ids start at 1000001 to stay clear of the real ones. The next request for the
    // group must therefore create a second object, which starts a load of its own.
    for (qint64 i = 1; i <= 1000; ++i) r->getChatById(1000000 + i);
    const QSharedPointer<Chat> second = r->getChatById(group_);
    QVERIFY(second != first);
    r->load(second);
    // No events have been processed on this thread since the loads began, so both objects must
    // still be waiting. Each must then get its own answer, including the evicted one that the test
    // alone still holds.
    QVERIFY(first->isLoading());
    QVERIFY(second->isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, twocores::kWait);
    QVERIFY(first->isLoaded());
    QVERIFY(second->isLoaded());
    QCOMPARE(second->getName(), kGroupName);
    QCOMPARE(first->getName(), kGroupName);
}

void TestChatRepository::excludedRoleClearsTheDraft() {
    const auto roleChanged = [this](CoreApi::ChatMemberRole role) {
        // Calls the slot by name with the arguments that the role event carries. Caller and
        // repository share a thread, so it runs at once and its effects can be checked on the next
        // line.
        QVERIFY(QMetaObject::invokeMethod(repository(), "onMyChatRoleChanged",
                                          Q_ARG(qlonglong, group_),
                                          Q_ARG(CoreApi::ChatMemberRole, role)));
    };
    Client* const main = Client::self_;
    {
        ClientWithoutChatService none;
        roleChanged(CoreApi::ChatMemberRole::Excluded);
        QVERIFY(log_->all().contains(
            QStringLiteral("ChatRepository onMyChatRoleChanged Chat service is not available")));
    }

    // With a chat service, only the excluded role clears the draft.
    {
        ClientWithChatService other;
        roleChanged(CoreApi::ChatMemberRole::User);
        roleChanged(CoreApi::ChatMemberRole::Excluded);
        // Of the two role changes one must have stored a draft, and it is the empty draft for this
        // group, which is how clearing is expressed.
        QCOMPARE(other.service.drafts.size(), 1);
        QCOMPARE(other.service.drafts.first().first, group_);
        QCOMPARE(other.service.drafts.first().second, Draft());
    }
    Client::self_ = main;
}

void TestChatRepository::deletion() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy deleted(repository(), &ChatRepository::deleteChatResult);
    // The group deleted by another device of this account: the chats model takes the service
    // message, the facade reports the deletion.
    CoreApi::Int64Result serverId;
    // The service message names the chat by its server id, so the local group_ has to be
    // translated first.
    onCoreThread([&] { serverId = chats()->getChatIdOnServer(group_); });
    QCOMPARE(serverId.result, 0);
    onCoreThread([&] {
        // Runs the model's slot directly on the core thread, where the model is used, in place of
        // a message from the second device.
        QVERIFY(QMetaObject::invokeMethod(core_->chatsModel_.get(),
                                          "onCallbackGroupChatDeletedByServiceMessage",
                                          Qt::DirectConnection, Q_ARG(qint64, serverId.value)));
    });
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, twocores::kWait);
    QCOMPARE(deleted.first().at(0).value<QSharedPointer<Chat>>(), chat);
    QCOMPARE(deleted.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult(0));
}

void TestChatRepository::everySignalOnTheGuiThread() {
    // Without any signal the second check would pass for nothing. The logout step comes later, so
    // its signals are not part of this judgement.
    QVERIFY(threads_->count > 0);
    QCOMPARE(threads_->offThread, 0);
}

// The device-bot chat's number was the signed-out account's: the next account's chat of that
// number could not be written to.
void TestChatRepository::logoutForgetsTheDeviceBotChat() {
    // Started again over chats it has, the core sets a number aside for the bot's chat.
    coretest::ResultCatcher stopped;
    // The restart must wait for the stop to be reported through the delegate, hence the poll
    // before startCore.
    client_->coreService()->stopCore(stopped.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.results.isEmpty(), twocores::kWait);
    client_->coreService()->startCore();
    openContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    // Asked again once the container is open: at the start it was not yet.
    emit client_->coreService()->coreStarted();
    settle();
    // Copied into a local, because the logout is meant to make the repository forget the stored id
    // while the number is still needed below.
    const qint64 bot = ChatRepository::deviceBotChatId_;
    QVERIFY(bot != 0);
    QVERIFY(!repository()->getChatById(bot)->canSendMessage());

    // The spy is set before the deletion so that it catches the new start. Deleting the container
    // ends with the core started again, and the next container is created after that.
    QSignalSpy started(client_->coreService().get(), &CoreService::coreStarted);
    client_->coreService()->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    // Lets the slots connected to coreStarted finish before a new container is made.
    settle();
    createContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    openContainerThroughFacade();
    if (QTest::currentTestFailed()) return;
    server_->standin.control().createAccount(QStringLiteral("cara"),
                                             QString::fromUtf8(twocores::kPassword));
    signInThroughFacade(QStringLiteral("cara"), QString::fromUtf8(twocores::kPassword));
    if (QTest::currentTestFailed()) return;
    // Same number, but another account: the chat must now accept messages, which it would refuse
    // if the old bot id were still remembered.
    QVERIFY(repository()->getChatById(bot)->canSendMessage());
}

QTEST_MAIN(TestChatRepository)
#include "tst_chatrepository.moc"
