/*
 * Checks how the two list providers turn answers of codes and values into records, and that each
 * provider loads a single time. The early steps call markLoading() and handleResult() directly,
 * which needs neither a repository nor a core. The last two go through requestData() and compare
 * the records with what the core's own managers list. The contact step uses the bert_ id and the
 * signed-in core that the chat step leaves behind, so the two cannot be swapped.
 */
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "providers/chatlistmetainfoprovider.h"
#include "providers/contactlistmetainfoprovider.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"
#include "utils/coreutils.h"

// The chat and contact list providers: their records from hand-made answers, and their one load
// through the repositories of the composition root over a real core signed in to the stand-in as
// anna, with the peer program as bert in a single chat and two groups. The steps run in order.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

// Fixed times in UTC, so the comparisons do not depend on the zone of the machine that runs the
// test.
const QDateTime kCreated(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);
const QDateTime kLast(QDate(2026, 3, 2), QTime(18, 5), Qt::UTC);

// CoreUtils changes the string in place; taking it by value leaves the caller's text alone and
// allows a temporary such as QString().
QString adjusted(QString name) {
    CoreUtils::adjustDisplayName(name);
    return name;
}

}  // namespace

class TestListMetaInfoProviders : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void withoutRepository();
    // Qt Test calls the function ending in _data first and then runs the test of the same name
    // once for each row it added.
    void chatRecords_data();
    void chatRecords();
    void contactRecords_data();
    void contactRecords();
    void contactLogText();
    void lateAnswerIsIgnored();
    void chatsOverTheStandin();
    void contactsOverTheStandin();

private:
    ChatRepository* chatRepository() { return Registry::objectAs<ChatRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    qint64 bert_ = 0;
};

// No initialize() here, because the next step needs a registry without a chat repository.
void TestListMetaInfoProviders::initTestCase() {
    makeClient();
}

void TestListMetaInfoProviders::cleanupTestCase() {
    stopClient();
}

void TestListMetaInfoProviders::withoutRepository() {
    QVERIFY(!chatRepository());
    ChatListMetaInfoProvider chatsProvider;
    ContactListMetaInfoProvider contactsProvider;
    QCOMPARE(chatsProvider.objectName(), QStringLiteral("ChatListMetaInfoProvider"));
    // The expected object name has no "List" in it, unlike the class name, so code that finds the
    // provider by name has to use this form.
    QCOMPARE(contactsProvider.objectName(), QStringLiteral("ContactMetaInfoProvider"));
    chatsProvider.requestData();
    contactsProvider.requestData();
    // Without a repository nobody would answer, so the request has to leave the provider a ghost
    // instead of leaving it loading forever.
    QVERIFY(chatsProvider.isGhost());
    QVERIFY(contactsProvider.isGhost());
}

void TestListMetaInfoProviders::chatRecords_data() {
    QTest::addColumn<int>("creationCode");
    QTest::addColumn<int>("lastCode");
    QTest::addColumn<QDateTime>("creation");
    QTest::addColumn<QDateTime>("last");
    QTest::newRow("both read") << 0 << 0 << kCreated << kLast;
    // The answer still carries kCreated, but code 1 has to turn it into an invalid time, while the
    // last message, read with code 0, keeps kLast.
    QTest::newRow("creation unreadable") << 1 << 0 << QDateTime() << kLast;
    // Code 2 instead of 1: whatever the non-zero code, the time stays invalid.
    QTest::newRow("no last message") << 0 << 2 << kCreated << QDateTime();
    QTest::newRow("neither") << 1 << 1 << QDateTime() << QDateTime();
}

void TestListMetaInfoProviders::chatRecords() {
    QFETCH(int, creationCode);
    QFETCH(int, lastCode);
    QFETCH(QDateTime, creation);
    QFETCH(QDateTime, last);
    ChatListMetaInfoProvider provider;
    QSignalSpy loaded(&provider, &ChatListMetaInfoProvider::loaded);
    // An answer is taken only while loading; without this call handleResult() would be ignored, as
    // lateAnswerIsIgnored shows for a ghost.
    provider.markLoading();
    // A failed read may still carry a value: only the code counts.
    provider.handleResult(
        {{7, {0, kCreated}, {0, kLast}}, {8, {creationCode, kCreated}, {lastCode, kLast}}});
    QVERIFY(provider.isLoaded());
    QCOMPARE(loaded.count(), 1);
    const auto list = loaded.first().first().value<QList<ChatMetaInformation>>();
    QCOMPARE(list.size(), 2);
    // Chat 7 is read without errors in every row. It shows that a failed read of chat 8 spoils
    // neither its neighbour nor the order of the records.
    QCOMPARE(list.at(0).chatId, qint64(7));
    QCOMPARE(list.at(0).creationTime, kCreated);
    QCOMPARE(list.at(1).chatId, qint64(8));
    QCOMPARE(list.at(1).creationTime, creation);
    QCOMPARE(list.at(1).lastMessageTime, last);
}

void TestListMetaInfoProviders::contactRecords_data() {
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << 0 << QStringLiteral("Bert Brandt") << QStringLiteral("Bert Brandt");
    // Control characters go, blanks are simplified.
    QTest::newRow("tab") << 0 << QStringLiteral("Ann\tLee") << QStringLiteral("AnnLee");
    // The tab is removed before the blanks are simplified: " Ann \t Lee " becomes " Ann  Lee " and
    // then "Ann Lee". In the row above no blank is left once the tab is gone, so the words join to
    // "AnnLee".
    QTest::newRow("blanks") << 0 << QStringLiteral(" Ann \t Lee ") << QStringLiteral("Ann Lee");
    // The name that comes with a failed read is dropped. The expected text is whatever CoreUtils
    // makes of an empty name, so the row does not fix that wording itself.
    QTest::newRow("unreadable") << 1 << QStringLiteral("stale") << adjusted(QString());
}

void TestListMetaInfoProviders::contactRecords() {
    QFETCH(int, code);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    ContactListMetaInfoProvider provider;
    QSignalSpy loaded(&provider, &ContactListMetaInfoProvider::loaded);
    provider.markLoading();
    provider.handleResult({{42, {code, name}}});
    QVERIFY(provider.isLoaded());
    QCOMPARE(loaded.count(), 1);
    const auto list = loaded.first().first().value<QList<ContactMetaInformation>>();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().contactId, qint64(42));
    QCOMPARE(list.first().name, expected);
}

void TestListMetaInfoProviders::contactLogText() {
    // The conversion to QString gives the name first and the id second.
    QCOMPARE(QString(ContactMetaInformation{42, QStringLiteral("Ann")}),
             QStringLiteral("Ann | 42"));
}

void TestListMetaInfoProviders::lateAnswerIsIgnored() {
    // A ghost never asked, and a provider already loaded.
    ChatListMetaInfoProvider ghost;
    ContactListMetaInfoProvider done;
    QSignalSpy ghostLoaded(&ghost, &ChatListMetaInfoProvider::loaded);
    QSignalSpy doneLoaded(&done, &ContactListMetaInfoProvider::loaded);
    ghost.handleResult({{7, {0, kCreated}, {0, kLast}}});
    done.markLoading();
    // An empty answer is a full answer: it ends the loading and emits an empty list, after which
    // the record for 42 comes too late.
    done.handleResult({});
    done.handleResult({{42, {0, QStringLiteral("Ann")}}});
    QVERIFY(ghost.isGhost());
    QCOMPARE(ghostLoaded.count(), 0);
    QCOMPARE(doneLoaded.count(), 1);
    // The one emission must be that of the empty answer, not of the later one with Ann.
    QVERIFY(doneLoaded.first().first().value<QList<ContactMetaInformation>>().isEmpty());
}

void TestListMetaInfoProviders::chatsOverTheStandin() {
    QVERIFY(client_->initialize());
    QVERIFY(chatRepository());
    startAndSignIn();
    // The helper's failed check does not end this function, so it is asked for here before the
    // core is used further.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    const qint64 single = openSingleChat(bertHash_, &bert_);
    QVERIFY(single > 0);
    qint64 team = 0;
    qint64 hikers = 0;
    onCoreThread([&] {
        team = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Team"));
        hikers = chats()->requestCreateGroupChatV2({bert_}, QStringLiteral("Hikers"));
    });
    QVERIFY(team > 0 && hikers > 0);
    // The time of the text sent to each chat, later the lower bound for the last-message time in
    // its record.
    QHash<qint64, QDateTime> sentAt;
    for (qint64 chat : {single, team, hikers}) {
        const qint64 sent = sendText(chat, QStringLiteral("hello"));
        QVERIFY(sent > 0);
        // The service's time replaces the local one once the message is up.
        QTRY_VERIFY_WITH_TIMEOUT(status(sent) != Status::Uploading, twocores::kWait);
        // Read once the upload is over, as a time taken earlier would be the local one and could
        // differ from the one in the record.
        onCoreThread([&] { sentAt.insert(chat, chats()->getMessageDateTime(sent).value); });
        QVERIFY(sentAt.value(chat).isValid());
    }
    QList<qint64> all;
    onCoreThread([&] { all = chats()->getChatsList(); });

    ChatListMetaInfoProvider provider;
    QSignalSpy loaded(&provider, &ChatListMetaInfoProvider::loaded);
    provider.requestData();
    // The answer comes later through the event loop, so the provider has to be loading directly
    // after the request.
    QVERIFY(provider.isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, twocores::kWait);
    QVERIFY(provider.isLoaded());
    const auto list = loaded.first().first().value<QList<ChatMetaInformation>>();
    QHash<qint64, ChatMetaInformation> byId;
    for (const ChatMetaInformation& chat : list) byId.insert(chat.chatId, chat);
    // The hash keeps one entry per id, so equal sizes mean that no chat was listed twice.
    QCOMPARE(byId.size(), list.size());
    // Compared as sets, which leaves the order of the chats open; the contact step below does
    // compare the order.
    QCOMPARE(QSet<qint64>(all.cbegin(), all.cend()), QSet<qint64>(byId.keyBegin(), byId.keyEnd()));
    for (qint64 id : {single, team, hikers}) {
        QVERIFY2(byId.contains(id), qPrintable(QString::number(id)));
        QVERIFY(byId.value(id).creationTime.isValid());
        // bert's acceptance of a group may still add a note after the text.
        QVERIFY(byId.value(id).lastMessageTime >= sentAt.value(id));
    }
    // A single chat has no invitation to accept and so gets no such note, which allows an exact
    // comparison here.
    QCOMPARE(byId.value(single).lastMessageTime, sentAt.value(single));

    // Once in its life: a second request and a late answer change nothing.
    provider.requestData();
    QVERIFY(provider.isLoaded());
    // If this were accepted, the spy would count a second emission.
    provider.handleResult({{single, {0, kCreated}, {0, kLast}}});
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(loaded.count(), 1);

    // A provider gone before the answer is not reached.
    auto* gone = new ChatListMetaInfoProvider;
    // The provider is deleted while its request is still under way. No check follows, since
    // reaching the end of settle() without a crash is the result.
    gone->requestData();
    delete gone;
    settle();

    // The cast names the overload that is meant, as load() also takes a chat. A null provider has
    // to be logged and otherwise ignored.
    chatRepository()->load(static_cast<ChatListMetaInfoProvider*>(nullptr));
    QVERIFY(log_->all().contains(QStringLiteral(
        "void ChatRepository::load(ChatListMetaInfoProvider*) const Invalid request")));
}

void TestListMetaInfoProviders::contactsOverTheStandin() {
    const QString name = QStringLiteral("Bert Brandt");
    onCoreThread([&] {
        const std::shared_ptr<CoreApi::ContactsGeneratedInterface> contacts =
            api_->createContactsManager();
        // Bert is made a contact before he is renamed. The checks in this lambda end just the
        // lambda, while the test itself is still marked as failed.
        QVERIFY(contacts->addFoundContact(bert_));
        QVERIFY(contacts->updateContactNameStrings(bert_, name, QString()));
    });
    QList<qint64> all;
    onCoreThread([&] { all = api_->createContactsManager()->getContactsList(); });
    // Together with the comparison of the ids below, this ensures that bert's record is present,
    // so the name check inside the loop does run.
    QVERIFY(all.contains(bert_));

    ContactListMetaInfoProvider provider;
    QSignalSpy loaded(&provider, &ContactListMetaInfoProvider::loaded);
    provider.requestData();
    QVERIFY(provider.isLoading());
    QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, twocores::kWait);
    const auto list = loaded.first().first().value<QList<ContactMetaInformation>>();
    QList<qint64> ids;
    for (const ContactMetaInformation& contact : list) {
        ids << contact.contactId;
        if (contact.contactId == bert_) QCOMPARE(contact.name, name);
    }
    // In the facade's order.
    QCOMPARE(ids, all);

    provider.requestData();
    // The provider is loaded by now, so neither the second request nor this answer may emit again.
    provider.handleResult({{bert_, {0, QStringLiteral("Other")}}});
    settle();
    QCOMPARE(loaded.count(), 1);
}

QTEST_MAIN(TestListMetaInfoProviders)
#include "tst_listmetainfoproviders.moc"
