/*
 * Checks the preview map that LastMessageProvider answers for a chat against what the message and
 * contact repositories report, together with its change signal. The first step has a client
 * without repositories; the second initializes it, signs in and opens the chat, and the later ones
 * build on that. Ids of chats, contacts and one message pass from step to step through members, so
 * a step run alone finds zeros. Messages first come from the peer program and the core, while the
 * last steps emit the repository's signals by hand to reach cases such as a null entry.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "entries/imessagerepository.h"
#include "providers/lastmessageprovider.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"

// The last-message previews of the composition root over a real core signed in to the stand-in
// as anna, with the peer program as bert: what a chat's preview says for the peer's and the
// own messages and a service message, and when it is announced again. The steps run in order
// over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

// Every chat's preview before it was reported.
const QVariantMap kEmpty{
    {QStringLiteral("messageId"), qlonglong(0)},
    {QStringLiteral("sender"), QString()},
    {QStringLiteral("direction"), 0},
    {QStringLiteral("type"), 0},
    {QStringLiteral("displayDescription"), QString()},
    {QStringLiteral("deliveryStatus"), 0},
    {QStringLiteral("dateTime"), QDateTime()},
};

// Keeps the order and the repeats of the emissions, so a comparison with a one-element list also
// proves that the signal came exactly once.
QList<qint64> chatsOf(const QSignalSpy& spy) {
    QList<qint64> ids;
    for (const QList<QVariant>& arguments : spy) ids << arguments.first().toLongLong();
    return ids;
}

}  // namespace

class TestLastMessageProvider : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs private slots in the order of their declaration, and these depend on it: moving
    // one breaks the ids and repositories that later steps rely on.
    void withoutMessageRepository();
    void registeredByTheClient();
    void neverReported();
    void messageFromThePeer();
    void memberAddedToAGroup();
    void renamedContactReachesEveryChatItNames();
    void ownMessage();
    void changeOfAnotherMessage();
    void nullLastEntry();
    void clearedCache();

private:
    // Looked up at every call instead of being kept, because the first step expects no message
    // repository yet and the cleanup expects the provider to be gone.
    LastMessageProvider* provider() { return Registry::objectAs<LastMessageProvider>(); }
    IMessageRepository* messages() { return Registry::objectAs<IMessageRepository>(); }
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // A key that the map lacks gives an invalid QVariant, which converts to 0 or an empty string,
    // so a misspelt key looks like an empty preview rather than an error.
    QVariant field(qint64 chatId, const char* key) {
        return provider()->getLastMessage(chatId).value(QString::fromLatin1(key));
    }
    void rename(qint64 contactId, const QString& name);

    qint64 chat_ = 0;
    qint64 bert_ = 0;
    qint64 group_ = 0;
    qint64 carl_ = 0;
    // The id of bert's text on anna's side, kept so that a later step can report a change of a
    // message that is no longer the last.
    qint64 fromPeer_ = 0;
    // The peer's own id for the single chat, kept as the bytes it answered because it goes back
    // unchanged into its commands; chat_ is anna's id for the same chat.
    QByteArray peerChat_;
};

// Leaves out initialize(), since the first step needs a client whose repositories are not
// registered yet.
void TestLastMessageProvider::initTestCase() {
    makeClient();
}

void TestLastMessageProvider::cleanupTestCase() {
    stopClient();
    // Stopping the client must also take the provider out of the registry, or a lookup would
    // return a dangling object.
    QVERIFY(!provider());
}

void TestLastMessageProvider::rename(qint64 contactId, const QString& name) {
    onCoreThread([&] {
        // A failure here leaves just the lambda: the test is marked as failed, but the caller runs
        // on.
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(contactId, name, {}));
    });
}

void TestLastMessageProvider::withoutMessageRepository() {
    QVERIFY(!messages());
    // Built by hand, as the client has made none yet. The constructor has to get by without a
    // repository, log that, and still answer with the empty record.
    LastMessageProvider lone(nullptr);
    QCOMPARE(lone.objectName(), QStringLiteral("LastMessageProvider"));
    QVERIFY(log_->all().contains(QStringLiteral(
        "LastMessageProvider makeConnections Message repository is not available!")));
    QCOMPARE(lone.getLastMessage(1), kEmpty);
}

void TestLastMessageProvider::registeredByTheClient() {
    QVERIFY(client_->initialize());
    QVERIFY(provider());
    QCOMPARE(provider()->objectName(), QStringLiteral("LastMessageProvider"));
    // The client as QObject parent decides the provider's lifetime: it is deleted with the client.
    QCOMPARE(provider()->parent(), client_.get());
    startAndSignIn();
    // A failed check inside a helper returns from that helper alone, so the test has to ask before
    // it goes on with a core that is not signed in.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    chat_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(chat_ > 0);
    rename(bert_, QStringLiteral("Bert Brandt"));
    // "You" needs the own contact's id.
    contacts()->getSelfContact();
    // The first request above starts the load; the polling then waits for the data, without which
    // the later check for "You" could not hold.
    QTRY_VERIFY_WITH_TIMEOUT(contacts()->getSelfContact()->isLoaded(), twocores::kWait);
}

void TestLastMessageProvider::neverReported() {
    QCOMPARE(provider()->getLastMessage(chat_), kEmpty);
    // An id that belongs to no chat gets the same full record as a chat without a report, so
    // callers find every key in both cases.
    QCOMPARE(provider()->getLastMessage(987654), kEmpty);
}

void TestLastMessageProvider::messageFromThePeer() {
    // The spy has to exist before the peer sends, or an early signal would be lost.
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerChat_ = opened.value(2);
    // Base64 keeps the blank and the line break of the text out of the command, whose parts are
    // separated by blanks.
    QCOMPARE(twocores::words(peer_.ask("send-base64 " + peerChat_ + ' ' +
                                       QByteArray("first line\nsecond line").toBase64()))
                 .value(0),
             QByteArray("ok"));
    // The preview is one line: the break in "first line\nsecond line" has to come out as a single
    // blank.
    QTRY_COMPARE_WITH_TIMEOUT(field(chat_, "displayDescription").toString(),
                              QStringLiteral("first line second line"), 30000);
    QVERIFY(chatsOf(changed).contains(chat_));
    fromPeer_ = field(chat_, "messageId").toLongLong();
    const QSharedPointer<MessageEntry> entry = messages()->findMessage(fromPeer_);
    QVERIFY(entry);
    QCOMPARE(entry->chatId(), chat_);
    // The name comes with the contact's data, and its arrival is announced.
    QTRY_COMPARE_WITH_TIMEOUT(field(chat_, "sender").toString(), QStringLiteral("Bert Brandt"),
                              twocores::kWait);
    QVERIFY(contacts()->getContactById(bert_)->isLoaded());

    const QVariantMap map = provider()->getLastMessage(chat_);
    // QMap returns its keys sorted, so this compares the two sets of keys whatever the order of
    // insertion; an added or a dropped field fails here.
    QCOMPARE(map.keys(), kEmpty.keys());
    QCOMPARE(map.value("direction").toInt(), int(MessageEntry::Incoming));
    QCOMPARE(map.value("type").toInt(), int(MessageEntry::Text));
    // Status and time are not known beforehand, so the repository's entry for the same message
    // serves as the reference.
    QCOMPARE(map.value("deliveryStatus").toInt(), int(entry->deliveryStatus()));
    QCOMPARE(map.value("dateTime").toDateTime(), entry->dateTime());
    QVERIFY(entry->dateTime().isValid());
}

void TestLastMessageProvider::memberAddedToAGroup() {
    const QString carl = QStringLiteral("carl");
    // The account has to exist on the server before its hash can be added as a contact.
    server_->addAccount(carl, 0xC5);
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(carl),
                                                             carl_);
    });
    QVERIFY(carl_ > 0);
    rename(carl_, QStringLiteral("Carl Clark"));
    // Created with bert alone, so the member count awaited below is 2: anna and bert. Carl must
    // come in later through bert for the service note to have another author than anna.
    onCoreThread(
        [&] { group_ = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Team")); });
    QVERIFY(group_ > 0);
    ChatRepository* repository = Registry::objectAs<ChatRepository>();
    const QSharedPointer<Chat> group = repository->getChatById(group_);
    // load() fills the object already held in group, which is why the polling reads the same
    // pointer again and again.
    repository->load(group);
    QTRY_VERIFY_WITH_TIMEOUT(group->isLoaded() && group->membersCount() == 2, twocores::kWait);
    // Only a member who took the invitation can be made an administrator, who may add others.
    QTRY_COMPARE_WITH_TIMEOUT(group->findMemberById(bert_).role, Chat::ContactRole::User, 30000);
    QSignalSpy admin(repository, &ChatRepository::setChatAdminResult);
    repository->requestSetChatAdmin(group_, bert_, true);
    QTRY_COMPARE_WITH_TIMEOUT(admin.count(), 1, twocores::kWait);
    // The local group id means nothing to the peer, so the group is asked for by its id on the
    // server.
    qint64 onServer = 0;
    onCoreThread([&] { core_->chatsModel_->getChatIdOnServer(group_, onServer); });
    QByteArrayList atPeer;
    // Every poll asks the peer afresh and leaves the latest answer in atPeer, whose third word,
    // the group's id at the peer, is needed for add-member below.
    const auto bertIsAdminAtPeer = [&] {
        atPeer = twocores::words(
            peer_.ask("group " + QByteArray::number(onServer) + ' ' + bertHash_.toHex()));
        return atPeer.value(0) == "ok" &&
               atPeer.value(3).toInt() == int(CoreApi::ChatMemberRole::Admin);
    };
    // The administrator right counts once it has reached the peer itself; asked earlier, bert
    // could not add anyone yet.
    QTRY_VERIFY_WITH_TIMEOUT(bertIsAdminAtPeer(), twocores::kWait);

    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    const QByteArrayList added = twocores::words(peer_.ask(
        "add-member " + atPeer.value(2) + ' ' + transfertest::loginHashOf(carl).toHex(), 30000));
    QCOMPARE(added.value(0), QByteArray("ok"));
    QCOMPARE(added.value(2), QByteArray("0"));
    // bert's note names the member once the member's contact is known.
    QTRY_VERIFY_WITH_TIMEOUT(
        field(group_, "type").toInt() == int(MessageEntry::Service) &&
            field(group_, "displayDescription").toString().contains(QStringLiteral("Carl Clark")),
        30000);
    QCOMPARE(field(group_, "sender").toString(), QStringLiteral("Bert Brandt"));
    QVERIFY(chatsOf(changed).contains(group_));
}

void TestLastMessageProvider::renamedContactReachesEveryChatItNames() {
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    // bert sent both chats' last messages.
    rename(bert_, QStringLiteral("Bertie"));
    QTRY_VERIFY_WITH_TIMEOUT(chatsOf(changed).contains(chat_) && chatsOf(changed).contains(group_),
                             twocores::kWait);
    // The stored last messages did not change here, just the name, so the preview has to follow
    // the contact and not a name fixed when the message came.
    QCOMPARE(field(chat_, "sender").toString(), QStringLiteral("Bertie"));
    QCOMPARE(field(group_, "sender").toString(), QStringLiteral("Bertie"));

    // carl is named by the group's only.
    changed.clear();
    rename(carl_, QStringLiteral("Carlo"));
    QTRY_VERIFY_WITH_TIMEOUT(chatsOf(changed).contains(group_), twocores::kWait);
    QVERIFY(field(group_, "displayDescription").toString().contains(QStringLiteral("Carlo")));
    // Absence of a signal can be checked only after pending work has had time to run; without this
    // the next line could pass too early.
    settle();
    QVERIFY(!chatsOf(changed).contains(chat_));
}

void TestLastMessageProvider::ownMessage() {
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    const qint64 sent = sendText(chat_, QStringLiteral("hi bert"));
    QVERIFY(sent > 0);
    QTRY_COMPARE_WITH_TIMEOUT(field(chat_, "messageId").toLongLong(), sent, twocores::kWait);
    QCOMPARE(field(chat_, "sender").toString(), QStringLiteral("You"));
    QCOMPARE(field(chat_, "direction").toInt(), int(MessageEntry::Outgoing));
    QCOMPARE(field(chat_, "displayDescription").toString(), QStringLiteral("hi bert"));

    // A change of the last message itself: bert reads it once he has it.
    QCOMPARE(nextIncomingAtPeer().size(), 5);
    // Drops the signals caused by sending, so that what is found below stems from the later change
    // of status.
    changed.clear();
    // The macro evaluates its expression again at each poll, so the read command is repeated until
    // the peer answers ok.
    QTRY_VERIFY_WITH_TIMEOUT(
        twocores::words(peer_.ask("read " + peerChat_)).value(0) == QByteArray("ok"), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(field(chat_, "deliveryStatus").toInt(), int(MessageEntry::StatusRead),
                              30000);
    QVERIFY(chatsOf(changed).contains(chat_));
}

void TestLastMessageProvider::changeOfAnotherMessage() {
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    // bert's message is no chat's last message any more.
    emit messages()->messageChanged(fromPeer_);
    // The signal is emitted on this thread and the count read right after it, so the provider has
    // to react within the emit itself.
    QCOMPARE(changed.count(), 0);
    emit messages()->messageChanged(field(chat_, "messageId").toLongLong());
    QCOMPARE(chatsOf(changed), QList<qint64>{chat_});
}

void TestLastMessageProvider::nullLastEntry() {
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    // Held so that the group's preview can be restored at the end of this step; otherwise the next
    // one would find it empty before the caches are cleared.
    const QSharedPointer<MessageEntry> last =
        messages()->findMessage(field(group_, "messageId").toLongLong());
    QVERIFY(last);
    emit messages()->lastChatMessageChanged(group_, {});
    QCOMPARE(chatsOf(changed), QList<qint64>{group_});
    QCOMPARE(provider()->getLastMessage(group_), kEmpty);
    // The contacts of the message that went concern the chat no more.
    changed.clear();
    QSignalSpy contactChanged(contacts(), &ContactRepository::contactDataChanged);
    rename(carl_, QStringLiteral("Carl"));
    // Waiting for the contact's own signal shows that the rename has arrived, so the zero below is
    // not merely a check made too soon.
    QTRY_VERIFY_WITH_TIMEOUT(!contactChanged.isEmpty(), twocores::kWait);
    QCOMPARE(changed.count(), 0);
    emit messages()->lastChatMessageChanged(group_, last);
    QCOMPARE(field(group_, "messageId").toLongLong(), last->id());
}

void TestLastMessageProvider::clearedCache() {
    // A filled preview first, or the empty record after the clearing would prove nothing.
    QVERIFY(field(chat_, "messageId").toLongLong() > 0);
    // Taken before the caches go: the shared pointer keeps the entry alive, so it can be reported
    // again afterwards.
    const QSharedPointer<MessageEntry> last =
        messages()->findMessage(field(chat_, "messageId").toLongLong());
    QVERIFY(last);
    client_->clearCaches();
    QCOMPARE(provider()->getLastMessage(chat_), kEmpty);
    QCOMPARE(provider()->getLastMessage(group_), kEmpty);
    QSignalSpy changed(provider(), &LastMessageProvider::lastMessageInfoChanged);
    // With the cache empty no chat has this message as its last one, so its change must not be
    // announced.
    emit messages()->messageChanged(last->id());
    QCOMPARE(changed.count(), 0);
    // Reported again, it answers again.
    emit messages()->lastChatMessageChanged(chat_, last);
    QCOMPARE(field(chat_, "messageId").toLongLong(), last->id());
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestLastMessageProvider)
#include "tst_lastmessageprovider.moc"
