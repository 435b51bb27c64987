/*
 * Chat requests go through the registered ChatRepository, and each step checks the signals that
 * answer, the shared Chat object and, where a request is refused, the log. initTestCase signs in,
 * starts the peer and creates group_, which the steps up to leave() share; deleteAndLeave makes a
 * group of its own. SignalOrder records the names of the repository's signals, and steps that
 * judge order or absence clear that list first. makeAdmin must come before leave, because it gives
 * the group its second administrator. Direct reads of the chats facade run on the core thread and
 * supply expected values.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "logcapture.h"
#include "platform/appinfo.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "services/applinkservice.h"

// The chat operations of the chat repository over a real core signed in to the stand-in as
// anna, with the peer program as bert in groups anna created: renames and avatars with their
// failures, an administrator, drafts, counts, links, clearing the history, leaving; the order of
// the signals that report them, and the repository without a core. The steps run in order over
// one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

const QString kGroupName = QStringLiteral("Ridge walkers");

// The repository's result signals in the order they arrived, with their chat ids.
class SignalOrder : public QObject {
    Q_OBJECT
public:
    explicit SignalOrder(ChatRepository* repository) {
        const QMetaObject& meta = ChatRepository::staticMetaObject;
        // Starting at methodOffset leaves out the signals inherited from QObject, such as
        // destroyed, so the recorded list holds signals of ChatRepository alone. A newly declared
        // signal is picked up without a change here.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            names_.insert(method.methodIndex(), method.name());
            // The leading "2" is what the SIGNAL macro puts before a signature to mark a signal;
            // the string-based connect needs it. The direct connection notes a signal at its
            // emission, so names follow the order of emission.
            QVERIFY(QObject::connect(repository, QByteArray("2") + method.methodSignature(), this,
                                     SLOT(hit()), Qt::DirectConnection));
        }
    }
    // The names of the signals received since the last clear.
    QByteArrayList names;

public slots:
    // One slot serves all the signals, so the name is looked up by the index of the signal that
    // triggered it, the same method index the constructor used as key.
    void hit() { names << names_.value(senderSignalIndex()); }

private:
    QHash<int, QByteArray> names_;
};

// Works on a copy, so the recorded order stays complete for failure messages. The leave steps use
// it to drop chatMembersChanged, whose place in the sequence they do not fix.
QByteArrayList without(QByteArrayList names, const QByteArray& name) {
    names.removeAll(name);
    return names;
}

}  // namespace

class TestChatOperations : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutApi();
    void toResolvedUrlInfo_data();
    void toResolvedUrlInfo();
    void emptyUrlIsRefused();
    void rename();
    void refusedUpdates();
    void newAvatar();
    void makeAdmin();
    void drafts();
    void totalUnreadCount();
    void joinUrlAndJoin();
    void instantViewOfAPlainGroup();
    void clearHistory();
    void leave();
    void deleteAndLeave();

private:
    ChatRepository* repository() { return Registry::objectAs<ChatRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // A loaded group of anna and bert.
    qint64 newGroup(const QString& name);
    // Makes bert an administrator of the group, as leaving needs another one.
    void makeBertAdmin(qint64 chatId);

    std::unique_ptr<testlog::LogCapture> lines_;
    // Connected to the repository, hence created after sign-in and destroyed before the client is
    // stopped.
    std::unique_ptr<SignalOrder> order_;
    // The contact id under which anna's core knows bert, not his login hash.
    qint64 bert_ = 0;
    // Its state carries over from step to step: the new name, avatar and administrator remain
    // until leave() gives the group up.
    qint64 group_ = 0;
};

void TestChatOperations::initTestCase() {
    makeClient();
    // Some lines go to the default category.
    log_.reset();
    lines_ = std::make_unique<testlog::LogCapture>("");
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    startAndSignIn();
    // startAndSignIn can fail without leaving this function, and the steps below need a signed-in
    // core.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
    QVERIFY(bert_ > 0);
    order_ = std::make_unique<SignalOrder>(repository());
    group_ = newGroup(kGroupName);
}

void TestChatOperations::cleanupTestCase() {
    // The recorder goes while the repository still exists, and the log capture goes last, so that
    // it covers the shutdown.
    order_.reset();
    stopClient();
    lines_.reset();
}

qint64 TestChatOperations::newGroup(const QString& name) {
    qint64 chatId = 0;
    onCoreThread([&] { chatId = chats()->requestCreateGroupChatV2({bert_}, name); });
    // QVERIFY returns without a value on failure, which does not compile in a function that
    // returns an id. The lambda makes it usable here, but a failure then leaves only the lambda,
    // so callers have to test currentTestFailed.
    [&] { QVERIFY(chatId > 0); }();
    const QSharedPointer<Chat> chat = repository()->getChatById(chatId);
    // load fills the very object that getChatById handed out, so the polls below can watch this
    // pointer instead of fetching the chat again.
    repository()->load(chat);
    [&] {
        QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded() && chat->membersCount() == 2, twocores::kWait);
        // Only a member who took the invitation can be made an administrator.
        QTRY_COMPARE_WITH_TIMEOUT(chat->findMemberById(bert_).role, Chat::ContactRole::User, 30000);
    }();
    return chatId;
}

// Waits for the result signal, so the group is ready for leaving when this returns without a
// failure. A failed check ends this helper alone; the caller tests for it before going on.
void TestChatOperations::makeBertAdmin(qint64 chatId) {
    QSignalSpy result(repository(), &ChatRepository::setChatAdminResult);
    repository()->requestSetChatAdmin(chatId, bert_, true);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, twocores::kWait);
    QCOMPARE(result.first().at(1).value<CoreApi::SetAdminResult>(), CoreApi::SetAdminResult::Ok);
}

void TestChatOperations::withoutApi() {
    ChatRepository lone(nullptr, nullptr);
    // Watches the lone repository, not the registered one that order_ listens to, so signals of
    // the running client cannot disturb the count.
    SignalOrder emitted(&lone);
    lone.requestDeleteChat(1);
    lone.requestCloseGroup(1);
    lone.requestLeaveGroup(1);
    lone.requestDeleteAndCloseGroup(1);
    lone.requestDeleteAndLeaveGroup(1);
    lone.requestChatInfoUpdate(1);
    lone.requestAddMembersToChat(1, {2});
    lone.requestRemoveMembersFromChat(1, {2});
    lone.requestSetChatAdmin(1, 2, true);
    lone.requestUpdateGroupName(1, QStringLiteral("x"));
    lone.requestUpdateGroupAvatar(1, "s", "b");
    lone.requestUpdateGroupNameAndAvatar(1, QStringLiteral("x"), "s", "b");
    lone.requestTotalUnreadMessageCount();
    lone.requestClearChatMessages(1);
    lone.requestUpdateDraftStruct(1, Draft());
    lone.requestProcessUrl(QStringLiteral("https://nuvaro.example/"));
    lone.requestChatJoin(QStringLiteral("https://nuvaro.example/"), 3);
    lone.requestChatJoinUrl(1);
    lone.requestChatIVInfo(1);
    // Delivers what the requests may have queued for this thread, and settle gives anything slower
    // its chance. Without both, an empty list would prove little.
    QCoreApplication::sendPostedEvents();
    settle();
    QCOMPARE(emitted.names, QByteArrayList());
    // With a core, a draft for an unknown chat logs this line, as drafts() shows. Without one the
    // request must not get as far as looking for the chat.
    QVERIFY(!lines_->all().contains(QStringLiteral("Unable to update chat draft!")));
}

void TestChatOperations::toResolvedUrlInfo_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("originalUrl");
    // The test feeds the same two strings, "open" and "page", for each row, and the columns type,
    // url and originalUrl are what must come out. Kind 0 gives type 2 and drops "page"; kind 1
    // gives type 1 and keeps both strings.
    QTest::newRow("plain link") << 0 << 2 << "open" << QString();
    QTest::newRow("instant view") << 1 << 1 << "open"
                                  << "page";
    // Kind 7 has no mapping: the type falls to 0 and both strings are dropped, although the input
    // carried them.
    QTest::newRow("unknown kind") << 7 << 0 << QString() << QString();
}

void TestChatOperations::toResolvedUrlInfo() {
    QFETCH(int, kind);
    QFETCH(int, type);
    QFETCH(QString, url);
    QFETCH(QString, originalUrl);
    CoreApi::IVUrlInfo info;
    info.originalUrl = QStringLiteral("page");
    info.url = QStringLiteral("open");
    info.urlType = kind;
    // The conversion is static and needs neither a core nor a signed-in client.
    const ResolvedUrlInfo resolved = ChatRepository::toResolvedUrlInfo(info);
    QCOMPARE(resolved.type, type);
    QCOMPARE(resolved.url, url);
    QCOMPARE(resolved.originalUrl, originalUrl);
}

void TestChatOperations::emptyUrlIsRefused() {
    order_->names.clear();
    repository()->requestProcessUrl(QString());
    // The refusal is logged within the call, so it can be checked before settle. The wait after it
    // is for signals, of which there must be none.
    QVERIFY(lines_->all().contains(
        QStringLiteral("void ChatRepository::requestProcessUrl(const QString&) Internal error")));
    settle();
    QCOMPARE(order_->names, QByteArrayList());
}

void TestChatOperations::rename() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy renamed(repository(), &ChatRepository::chatNameChanged);
    const QString name = QStringLiteral("Summit crew");
    repository()->requestUpdateGroupName(group_, name);
    QTRY_COMPARE_WITH_TIMEOUT(renamed.count(), 1, twocores::kWait);
    QCOMPARE(renamed.first().first().toLongLong(), group_);
    // The Chat object taken before the request shows the new name, so holders of the pointer need
    // not fetch it again.
    QCOMPARE(chat->getName(), name);
    settle();
    // The core's rename event and its result: the name changed once.
    QCOMPARE(renamed.count(), 1);
}

void TestChatOperations::refusedUpdates() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    const QString name = chat->getName();
    const QUrl avatar = chat->getAvatarUrl();
    QSignalSpy failed(repository(), &ChatRepository::chatUpdateError);
    // Each of the three requests below is answered before the next one is sent, so the failure
    // count of 1, 2 and 3 ties each error to its request.
    order_->names.clear();
    repository()->requestUpdateGroupName(group_, QString());
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, twocores::kWait);
    // Beyond what the core takes: a big avatar of 1 MiB and a bit, a small one of about 57 KiB.
    const QByteArray oversized(2 * 1024 * 1024, 'x');
    // The big picture has 2 MiB, twice the mebibyte named above, while the small one is tiny, so
    // the big one alone causes the refusal.
    repository()->requestUpdateGroupAvatar(group_, QByteArray("small"), oversized);
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 2, twocores::kWait);
    // Here the small picture is too large: 64 KiB is 65536 bytes against a limit near 57 KiB. The
    // name in the same request is acceptable, yet it must not be applied, as the name check at the
    // end confirms.
    repository()->requestUpdateGroupNameAndAvatar(group_, QStringLiteral("Other"),
                                                  QByteArray(64 * 1024, 's'), QByteArray("big"));
    QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 3, twocores::kWait);
    settle();
    for (const QList<QVariant>& args : failed) QCOMPARE(args.first().toLongLong(), group_);
    // Comparing the complete list also shows that no name or avatar signal slipped in between the
    // errors.
    QCOMPARE(order_->names,
             (QByteArrayList{"chatUpdateError", "chatUpdateError", "chatUpdateError"}));
    QCOMPARE(chat->getName(), name);
    QCOMPARE(chat->getAvatarUrl(), avatar);
}

void TestChatOperations::newAvatar() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    const QUrl before = chat->getAvatarUrl();
    QSignalSpy changed(repository(), &ChatRepository::chatAvatarUrlChanged);
    repository()->requestUpdateGroupAvatar(group_, QByteArray("small picture"),
                                           QByteArray("big picture"));
    // Waits for at least one signal, not exactly one, as the step does not fix how often the URL
    // is announced.
    QTRY_VERIFY_WITH_TIMEOUT(!changed.isEmpty(), twocores::kWait);
    QCOMPARE(changed.first().first().toLongLong(), group_);
    QVERIFY(chat->getAvatarUrl().isValid());
    QVERIFY(chat->getAvatarUrl() != before);
}

// Bert already has the User role, since newGroup waited for it. The role given here stays, and
// leave() relies on it.
void TestChatOperations::makeAdmin() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    order_->names.clear();
    QSignalSpy result(repository(), &ChatRepository::setChatAdminResult);
    repository()->requestSetChatAdmin(group_, bert_, true);
    QTRY_COMPARE_WITH_TIMEOUT(result.count(), 1, twocores::kWait);
    QCOMPARE(result.first().at(0).value<QSharedPointer<Chat>>(), chat);
    QCOMPARE(result.first().at(1).value<CoreApi::SetAdminResult>(), CoreApi::SetAdminResult::Ok);
    // The members were re-read before the result was posted.
    const int members = order_->names.indexOf("chatMembersChanged");
    // indexOf gives -1 for a missing name, and -1 would pass the comparison on its own, hence the
    // separate test for members >= 0.
    QVERIFY2(members >= 0 && members < order_->names.indexOf("setChatAdminResult"),
             order_->names.join(' ').constData());
    QCOMPARE(chat->findMemberById(bert_).role, Chat::ContactRole::Admin);
}

void TestChatOperations::drafts() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy changed(repository(), &ChatRepository::chatDraftChanged);
    Draft edit;
    edit.text = QStringLiteral("fixed");
    edit.editId = 4242;
    repository()->requestUpdateDraftStruct(group_, edit);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, twocores::kWait);
    QCOMPARE(changed.first().first().toLongLong(), group_);
    // The whole draft is compared, so the edit id 4242 must survive along with the text.
    QCOMPARE(chat->getDraft(), edit);

    // A reply wins over an edit.
    Draft both = edit;
    // The draft now holds edit id 4242 and reply id 4343; the chat must end up with reply id 4343
    // and edit id 0.
    both.replyId = 4343;
    repository()->requestUpdateDraftStruct(group_, both);
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 2, twocores::kWait);
    QCOMPARE(chat->getDraft().replyId, qint64(4343));
    QCOMPARE(chat->getDraft().editId, qint64(0));

    // An unknown chat keeps no draft.
    repository()->requestUpdateDraftStruct(987654, edit);
    // Polls the log because no signal reports this refusal, and the line may appear after the
    // request has returned.
    QTRY_VERIFY_WITH_TIMEOUT(lines_->all().contains(QStringLiteral("Unable to update chat draft!")),
                             twocores::kWait);
}

void TestChatOperations::totalUnreadCount() {
    QThread* answeredOn = nullptr;
    QList<int> counts;
    // The direct connection lets the lambda note the emitting thread. The last check expects the
    // thread of the chats facade here, not the GUI thread.
    const QMetaObject::Connection connection = connect(
        repository(), &ChatRepository::totalUnreadMessageCountChanged, this,
        [&](int count) {
            answeredOn = QThread::currentThread();
            counts << count;
        },
        Qt::DirectConnection);
    repository()->requestTotalUnreadMessageCount();
    QTRY_COMPARE_WITH_TIMEOUT(counts.size(), 1, twocores::kWait);
    // The lambda refers to local variables, so the connection must end before this function does.
    disconnect(connection);
    // Starts at -1, which no count of messages can equal, so a read that did not happen would show
    // as a mismatch.
    int total = -1;
    onCoreThread([&] { total = chats()->getTotalUnreadMessagesCount(); });
    QCOMPARE(counts.first(), total);
    QCOMPARE(answeredOn, chats()->thread());
}

void TestChatOperations::joinUrlAndJoin() {
    QSignalSpy answered(repository(), &ChatRepository::chatJoinUrl);
    repository()->requestChatJoinUrl(group_);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, twocores::kWait);
    QCOMPARE(answered.first().at(0).toLongLong(), group_);
    const auto result = answered.first().at(1).value<CoreApi::ChatJoinUrlResult>();
    const QString url = answered.first().at(2).toString();
    // Answered whatever the result; an unknown chat too.
    repository()->requestChatJoinUrl(987654);
    QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 2, twocores::kWait);
    QCOMPARE(answered.last().at(0).toLongLong(), qint64(987654));
    QVERIFY(answered.last().at(1).value<CoreApi::ChatJoinUrlResult>() !=
            CoreApi::ChatJoinUrlResult::Ok);
    // Placed after the unknown-chat request, so that answer is checked even when the group has no
    // link and the rest is skipped.
    if (result != CoreApi::ChatJoinUrlResult::Ok) {
        QSKIP("the stand-in gave the group no join link");
    }
    QVERIFY(!url.isEmpty());

    // The internal form of the link, as a processed link gives it to the screens: the stand-in's
    // short link names the chat's server id and its join key in base 36.
    const QStringList parts = QUrl(url).path().section(QLatin1Char('/'), -1).split('.');
    // The last path segment is split at its dot into chat and key. With "1z.10", base 36 gives 1 *
    // 36 + 35 = 71 and 1 * 36 + 0 = 36, so the internal link would carry chid=71 and key=36.
    QCOMPARE(parts.size(), 2);
    const QString internal = QStringLiteral("%1://opench?chid=%2&key=%3")
                                 .arg(AppInfo::internalScheme())
                                 .arg(parts.at(0).toLongLong(nullptr, 36))
                                 .arg(parts.at(1).toLongLong(nullptr, 36));

    // The link of a chat this account is in opens it; the message is not cached, so the
    // referrer is empty.
    QSignalSpy opened(client_->appLinkService(), &AppLinkService::openChat);
    // The outcome shows up as openChat on the link service, not as a repository signal. The link
    // holds the server's chat id, while the signal must name the local one, group_.
    repository()->requestChatJoin(internal, 5151);
    QTRY_COMPARE_WITH_TIMEOUT(opened.count(), 1, twocores::kWait);
    QCOMPARE(opened.first().first().value<Int64>().value(), group_);
}

void TestChatOperations::instantViewOfAPlainGroup() {
    QSignalSpy loaded(repository(), &ChatRepository::chatIVInfoLoaded);
    // The colon after the number keeps the prefix from matching another chat whose id merely
    // begins with the same digits.
    const QString prefix = QStringLiteral("Unable to get IV info for %1:").arg(group_);
    repository()->requestChatIVInfo(group_);
    QTRY_VERIFY_WITH_TIMEOUT(lines_->all().contains(prefix), twocores::kWait);
    const QStringList lines = lines_->all().split('\n').filter(prefix);
    QCOMPARE(lines.size(), 1);
    // Takes everything after the prefix, so the rest of the line must be one of the accepted names
    // exactly. A plain group has no instant view, and any of these three failures will do.
    const QString name = lines.first().mid(lines.first().indexOf(prefix) + prefix.size());
    QVERIFY2(QStringList({"InvalidId", "InvalidReferrer", "NetworkError"}).contains(name),
             qPrintable(name));
    settle();
    QCOMPARE(loaded.count(), 0);
}

void TestChatOperations::clearHistory() {
    // Puts a message into the group so that the clearing has something to remove; the poll below
    // confirms that it is there first.
    onCoreThread([&] { chats()->sendChatMessage(group_, QStringLiteral("anyone up?")); });
    CoreApi::MessagesIdsResult page;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            onCoreThread([&] { page = chats()->getChatMessagesIds(group_, 0, 50); });
            return !page.ids.isEmpty();
        }(),
        twocores::kWait);
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy cleared(repository(), &ChatRepository::clearChatMessagesResult);
    repository()->requestClearChatMessages(group_);
    QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 1, twocores::kWait);
    QCOMPARE(cleared.first().at(0).value<QSharedPointer<Chat>>(), chat);
    QCOMPARE(cleared.first().at(1).toBool(), true);
    onCoreThread([&] { page = chats()->getChatMessagesIds(group_, 0, 50); });
    // The result code is checked before the ids, so that an empty list from a read that failed is
    // not taken for a cleared history.
    QCOMPARE(page.result, 0);
    QCOMPARE(page.ids, QList<qint64>());

    // An unknown chat is answered as well, with false, so a caller waiting for the result signal
    // is not left without one.
    repository()->requestClearChatMessages(987654);
    QTRY_COMPARE_WITH_TIMEOUT(cleared.count(), 2, twocores::kWait);
    QCOMPARE(cleared.last().at(1).toBool(), false);
    QVERIFY(lines_->all().contains(
        QStringLiteral("handleClearChatMessages Failed to clear messages for chat#987654")));
}

void TestChatOperations::leave() {
    const QSharedPointer<Chat> chat = repository()->getChatById(group_);
    QSignalSpy left(repository(), &ChatRepository::leaveGroupResult);
    order_->names.clear();
    repository()->requestLeaveGroup(group_);
    QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 30000);
    QCOMPARE(left.first().at(0).value<QSharedPointer<Chat>>(), chat);
    QCOMPARE(left.first().at(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::Ok);
    settle();
    const QByteArrayList results = without(order_->names, "chatMembersChanged");
    // Only the first two places are fixed: the leave result comes first, then the deletion.
    // Further signals may follow, which is why the list is not compared as a whole.
    QVERIFY2(results.size() >= 2 && results.at(0) == "leaveGroupResult" &&
                 results.at(1) == "deleteChatResult",
             order_->names.join(' ').constData());
}

void TestChatOperations::deleteAndLeave() {
    // leave() has given up group_, so this step needs a fresh group, again with bert as
    // administrator before anna can go.
    const qint64 group = newGroup(QStringLiteral("Short trip"));
    makeBertAdmin(group);
    if (QTest::currentTestFailed()) return;
    const QSharedPointer<Chat> chat = repository()->getChatById(group);
    QSignalSpy left(repository(), &ChatRepository::leaveGroupResult);
    QSignalSpy deleted(repository(), &ChatRepository::deleteChatResult);
    // Cleared after the group was set up, because creating it and promoting bert emitted signals
    // of their own.
    order_->names.clear();
    repository()->requestDeleteAndLeaveGroup(group);
    QTRY_COMPARE_WITH_TIMEOUT(left.count(), 1, 30000);
    QCOMPARE(left.first().at(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::Ok);
    // What the handler posted after the leave result has arrived.
    settle();
    settle();
    QCOMPARE(deleted.count(), 1);
    QCOMPARE(deleted.first().at(0).value<QSharedPointer<Chat>>(), chat);
    QCOMPARE(deleted.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult(0));
    // Stricter than leave(): apart from member changes, these two signals and no others may
    // appear, in this order.
    QCOMPARE(without(order_->names, "chatMembersChanged"),
             (QByteArrayList{"leaveGroupResult", "deleteChatResult"}));
}

QTEST_MAIN(TestChatOperations)
#include "tst_chatoperations.moc"
