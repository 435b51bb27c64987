/*
 * Runs the combined contact and chat list, then its filtering proxy, against a live client: a step
 * changes something through the core or a repository, waits for the result and compares the rows
 * by id. initTestCase signs in, creates the contacts and chats and loads them.
 * mergeWaitsForBothLists then builds model_ and tester_, which the later steps on deletion,
 * blocking, renaming and filtering read, so these can't run alone. State carries over as well: the
 * group's new name from renameMovesTheRowOnce is what a proxyFilters row searches for. Calls into
 * the core go through onCoreThread, while models and repositories are used from the test's own
 * thread.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>
#include <algorithm>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "int64.h"
#include "models/contactandchatlistmodel.h"
#include "models/contactandchatlistproxymodel.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/contactrepository.h"

// The forwarding list over a real core signed in to the stand-in as anna, with bert (the peer
// program), carl and dora as contacts, a one-to-one chat with bert, a group and an unencrypted
// channel anna created. The steps run in order over one core.

namespace {

using Role = ContactAndChatListModel::Role;
using Tester = QAbstractItemModelTester;

// Logins for the server accounts, not the names that are shown; the names the rows are sorted by
// are set apart from these in initTestCase.
const QString kCarl = QStringLiteral("carl");
const QString kDora = QStringLiteral("dora");
const QString kBertName = QStringLiteral("Bert Brandt");
const QString kGroupName = QStringLiteral("Ridge walkers");
const QString kChannelName = QStringLiteral("Harbour news");
// Begins with "Aa" so that it sorts ahead of "Bert Brandt" and the other names given here;
// renameMovesTheRowOnce expects the group to land on row 0 with it.
const QString kRenamed = QStringLiteral("Aardvark crew");

// A snapshot of one model row. The id counts together with isChat, so a contact and a chat that
// share a number remain two different rows.
struct Row {
    qint64 id = 0;
    bool isChat = false;
    QString name;
    // The name is left out on purpose: rowOf can then search with an empty name, and a row still
    // equals itself after a rename.
    bool operator==(const Row& o) const { return id == o.id && isChat == o.isChat; }
};

// Reads through index() and data() alone, so the same helper serves the source model and the
// proxy. The result is a copy and doesn't follow later changes.
QList<Row> rowsOf(const QAbstractItemModel& model) {
    QList<Row> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        // The ID role carries an Int64 object, not a plain integer, so it is taken out as that
        // type first and converted to qint64 afterwards.
        rows << Row{qint64(i.data(int(Role::ID)).value<Int64>()),
                    i.data(int(Role::IsChat)).toBool(), i.data(int(Role::Name)).toString()};
    }
    return rows;
}

// Gives -1 when the row is absent, and many checks compare with -1 for just that. It takes a new
// snapshot at each call, so the answer is current even while a QTRY macro polls it.
int rowOf(const QAbstractItemModel& model, qint64 id, bool isChat) {
    return rowsOf(model).indexOf(Row{id, isChat, {}});
}

// Rows follow the names by plain code-unit order and no place is held twice.
void verifyMapOrder(const QAbstractItemModel& model) {
    const QList<Row> rows = rowsOf(model);
    // Starts at 1, so an empty or one-row model passes. Equal neighbours pass too. By code units
    // "Carl Dunne" comes before "dora Ek", and so would "Ridge walkers", since capital letters
    // have the smaller codes.
    for (int r = 1; r < rows.size(); ++r) {
        QVERIFY2(!(rows.at(r).name < rows.at(r - 1).name),
                 qPrintable(QStringLiteral("row %1 out of order").arg(r)));
    }
    // count() uses Row's equality, so two rows may share a name but not the same id and kind. A
    // one-to-one chat shown twice would give 2 here.
    for (const Row& row : rows) QCOMPARE(rows.count(row), 1);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared, and the steps hand model_ and the
// ids on to one another, so moving a declaration changes what a step starts from.
class TestContactAndChatListModel : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void insertionGoesFirstAmongEqualKeys();
    void mergeWaitsForBothLists();
    void contactsStillLoadingArriveOneByOne();
    void deletingTheSingleChat();
    void blockingAContactRemovesItsRow();
    void renameMovesTheRowOnce();
    void proxyFilters_data();
    void proxyFilters();
    void proxyRefusesAnotherModel();

private:
    ChatRepository* chats() { return Registry::objectAs<ChatRepository>(); }
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chatsFacade() {
        return api_->createChatsManager();
    }
    qint64 addContact(const QString& login, quint8 seed);
    QSharedPointer<Chat> loadedChat(qint64 id);
    // A contact added by its hash stays out of the contact list until taken in.
    void setName(qint64 id, const QString& name) {
        // The lambdas passed to onCoreThread capture by reference and their results are read
        // straight after the call, so the work has to be finished when it returns. A failed
        // QVERIFY inside leaves the lambda and marks the test failed, but the calling function
        // carries on.
        onCoreThread([&] {
            QVERIFY(api_->createContactsManager()->updateContactNameStrings(id, name, {}));
        });
    }
    void showInList(qint64 id) {
        onCoreThread([&] { QVERIFY(api_->createContactsManager()->addFoundContact(id)); });
    }
    void loadEverything();
    void setBlocked(qint64 contactId, bool blocked);
    // A model with its tester attached before any data, its lists fetched.
    void makeModel(std::unique_ptr<ContactAndChatListModel>& model, std::unique_ptr<Tester>& t);

    // tester_ is declared after model_ and so is destroyed before it; cleanupTestCase keeps the
    // same order by hand.
    std::unique_ptr<ContactAndChatListModel> model_;
    std::unique_ptr<Tester> tester_;
    qint64 bert_ = 0;
    qint64 carl_ = 0;
    qint64 dora_ = 0;
    // The one-to-one chat with bert. deletingTheSingleChat assigns it anew when the chat is
    // reopened and deletes that chat as well, so after that step the id has no row.
    qint64 single_ = 0;
    qint64 group_ = 0;
    qint64 channel_ = 0;
};

void TestContactAndChatListModel::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    // A check that fails inside a helper returns from the helper alone. Asking here stops the
    // setup instead of going on without a signed-in client.
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
    showInList(bert_);
    carl_ = addContact(kCarl, 0xC5);
    dora_ = addContact(kDora, 0xD5);
    QVERIFY(bert_ > 0 && carl_ > 0 && dora_ > 0);
    // A lower-case name sorts after every upper-case one.
    setName(bert_, kBertName);
    setName(carl_, QStringLiteral("Carl Dunne"));
    setName(dora_, QStringLiteral("dora Ek"));
    single_ = openSingleChat(bertHash_);
    QVERIFY(single_ > 0);
    onCoreThread([&] {
        // The new ids are written into members from the core thread and checked after the call,
        // where an id that isn't above zero ends the setup.
        group_ = chatsFacade()->requestCreateGroupChatV2({bert_}, kGroupName);
        channel_ = chatsFacade()->requestCreateUnencryptedChannel({bert_}, kChannelName, {}, {});
    });
    QVERIFY(group_ > 0 && channel_ > 0);
    const QSharedPointer<Chat> channel = loadedChat(channel_);
    // The model tells its own place in a channel by the own contact, fetched once asked for.
    QTRY_VERIFY_WITH_TIMEOUT(contacts()->getSelfContact()->getId() > 0, twocores::kWait);
    const qint64 self = contacts()->getSelfContact()->getId();
    QTRY_COMPARE_WITH_TIMEOUT(channel->findMemberById(self).role, Chat::ContactRole::Admin,
                              twocores::kWait);
    // proxyFilters counts on this: the channel must be hidden because it is unencrypted, so the
    // setup makes sure that it really is.
    QVERIFY(!channel->getEncrypted());
    // Leaves chats and contacts loaded in the repositories. The next steps clear one cache or the
    // other to get data that is still on its way.
    loadEverything();
}

void TestContactAndChatListModel::cleanupTestCase() {
    // The tester watches the model and goes first; the model follows the client's data and goes
    // before the client is stopped.
    tester_.reset();
    model_.reset();
    stopClient();
}

qint64 TestContactAndChatListModel::addContact(const QString& login, quint8 seed) {
    // The account has to be on the server before it is added by the hash of the same login. id
    // starts at 0, so if it is left untouched the check for ids above zero in initTestCase fails.
    server_->addAccount(login, seed);
    qint64 id = 0;
    onCoreThread([&] {
        core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(login), id);
    });
    showInList(id);
    return id;
}

QSharedPointer<Chat> TestContactAndChatListModel::loadedChat(qint64 id) {
    const QSharedPointer<Chat> chat = chats()->getChatById(id);
    chats()->load(chat);
    // On failure the macro does a bare return, which isn't allowed in a function that returns a
    // pointer, so a lambda called on the spot takes it. After a timeout the test is marked failed,
    // yet the chat is still returned.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(chat->isLoaded(), twocores::kWait); }();
    return chat;
}

void TestContactAndChatListModel::loadEverything() {
    QList<qint64> chatIds;
    onCoreThread([&] { chatIds = chatsFacade()->getChatsList(); });
    for (qint64 id : chatIds) loadedChat(id);
    for (qint64 id : {bert_, carl_, dora_}) {
        const QSharedPointer<Contact> contact = contacts()->getContactById(id);
        contacts()->load(contact);
        // Being loaded isn't enough here: the name is waited for too, because the rows are placed
        // by name.
        QTRY_VERIFY_WITH_TIMEOUT(contact->isLoaded() && !contact->getDisplayName().isEmpty(),
                                 twocores::kWait);
    }
}

void TestContactAndChatListModel::setBlocked(qint64 contactId, bool blocked) {
    onCoreThread(
        [&] { QVERIFY(api_->createContactsManager()->updateContactBlocked(contactId, blocked)); });
    const QSharedPointer<Contact> contact = contacts()->getContactById(contactId);
    // This waits for the repository's contact, not for a model. Callers that expect a row to go or
    // come back wait for that themselves.
    QTRY_COMPARE_WITH_TIMEOUT(contact->getBlockedFlag(), blocked, twocores::kWait);
}

void TestContactAndChatListModel::makeModel(std::unique_ptr<ContactAndChatListModel>& model,
                                            std::unique_ptr<Tester>& tester) {
    model = std::make_unique<ContactAndChatListModel>();
    tester = std::make_unique<Tester>(model.get(), Tester::FailureReportingMode::Fatal);
    QVERIFY(model->canFetchMore({}));
    model->fetchMore({});
    QTRY_VERIFY_WITH_TIMEOUT(!model->canFetchMore({}), twocores::kWait);
}

void TestContactAndChatListModel::insertionGoesFirstAmongEqualKeys() {
    // The model's rows rely on it: a new entry's row is its key's lower bound.
    QMultiMap<QString, int> map;
    // When 3 is inserted, the map holds "Beta" at position 0 and "alpha" at 1. The lower bound of
    // "alpha" is therefore 1, and 3 takes that position, pushing the older 1 to position 2: the
    // values read 2, 3, 1.
    map.insert(QStringLiteral("alpha"), 1);
    map.insert(QStringLiteral("Beta"), 2);
    map.insert(QStringLiteral("alpha"), 3);
    QCOMPARE(map.keys(), (QStringList{"Beta", "alpha", "alpha"}));
    QCOMPARE(map.values(), (QList<int>{2, 3, 1}));
}

void TestContactAndChatListModel::mergeWaitsForBothLists() {
    // No tester is attached yet: it calls fetchMore while being constructed, which would ask for
    // the contact list and end the half-loaded state that this step wants to see.
    model_ = std::make_unique<ContactAndChatListModel>();
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy chatList(chats(), &ChatRepository::chatListLoaded);
    chats()->requestChatList();
    QVERIFY(chatList.wait(twocores::kWait));
    // A chat loading meanwhile changes nothing either.
    chats()->clearCache();
    loadedChat(group_);
    // With the chat list here and the contact list missing, the model must show nothing and still
    // report that there is more to fetch.
    QCOMPARE(model_->rowCount(), 0);
    QVERIFY(model_->canFetchMore({}));
    QCOMPARE(inserted.count(), 0);

    // Still without rows: the tester's own fetch asks for the missing contact list.
    tester_ = std::make_unique<Tester>(model_.get(), Tester::FailureReportingMode::Fatal);
    QTRY_VERIFY_WITH_TIMEOUT(model_->rowCount() > 0, twocores::kWait);
    QVERIFY(!model_->canFetchMore({}));
    // The chats dropped from the cache come one by one; the loaded group came with the merge.
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(*model_, single_, true) >= 0, twocores::kWait);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(*model_, channel_, true) >= 0, twocores::kWait);
    // Argument 1 of rowsInserted is the first new row. The merge fills an empty model, so it has
    // to start at 0.
    QCOMPARE(inserted.first().at(1).toInt(), 0);
    QVERIFY(rowOf(*model_, group_, true) >= 0);
    QVERIFY(rowOf(*model_, carl_, false) >= 0);
    QVERIFY(rowOf(*model_, dora_, false) >= 0);
    // The one-to-one chat stands in for bert.
    QCOMPARE(rowOf(*model_, bert_, false), -1);
    verifyMapOrder(*model_);
}

void TestContactAndChatListModel::contactsStillLoadingArriveOneByOne() {
    // Chats are loaded and contacts dropped, in that order, so that at the merge the chats are
    // ready while the contacts have no data yet.
    loadEverything();
    contacts()->clearCache();
    std::unique_ptr<ContactAndChatListModel> model(new ContactAndChatListModel);
    Tester tester(model.get(), Tester::FailureReportingMode::Fatal);
    QSignalSpy inserted(model.get(), &QAbstractItemModel::rowsInserted);
    model->fetchMore({});
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(*model, carl_, false) >= 0 && rowOf(*model, dora_, false) >= 0,
                             twocores::kWait);
    // The merge brought the chats; each contact came alone as its data arrived.
    QVERIFY(rowOf(*model, single_, true) >= 0);
    QCOMPARE(rowOf(*model, bert_, false), -1);
    // The merge is one insertion, and carl and dora add one apiece. bert adds none, as his chat
    // already has the row.
    QVERIFY(inserted.count() >= 3);
    // Skips insertion 0, the merge, which may bring several rows at once. In the later ones the
    // first and last new row must be the same.
    for (int i = 1; i < inserted.count(); ++i)
        QCOMPARE(inserted.at(i).at(1).toInt(), inserted.at(i).at(2).toInt());
    verifyMapOrder(*model);
    // model_ was filled along another path, mostly chats arriving late, and must still end up with
    // the same number of rows.
    QCOMPARE(rowsOf(*model).size(), rowsOf(*model_).size());
}

void TestContactAndChatListModel::deletingTheSingleChat() {
    const int count = model_->rowCount();
    const int row = rowOf(*model_, single_, true);
    QVERIFY(row >= 0);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy deleted(chats(), &ChatRepository::deleteChatResult);
    chats()->requestDeleteChat(single_);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, twocores::kWait);
    QCOMPARE(deleted.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult(0));
    // The row turns back into bert's contact in place.
    QCOMPARE(rowOf(*model_, bert_, false), row);
    QCOMPARE(model_->rowCount(), count);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), row);

    // Opened again, the chat takes the contact's place once more.
    // Opening announces no new chat: the row follows once the chat is loaded, as a screen does.
    single_ = openSingleChat(bertHash_);
    QVERIFY(single_ > 0);
    loadedChat(single_);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(*model_, single_, true) >= 0, twocores::kWait);
    QCOMPARE(rowOf(*model_, bert_, false), -1);
    QCOMPARE(model_->rowCount(), count);
    verifyMapOrder(*model_);

    // With bert blocked the chat still stands; deleting it removes the row.
    setBlocked(bert_, true);
    QVERIFY(rowOf(*model_, single_, true) >= 0);
    // The spy still holds the first deletion. Left uncleared, its count would already be 1 and the
    // wait below would end before the second deletion was done.
    deleted.clear();
    chats()->requestDeleteChat(single_);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, twocores::kWait);
    QCOMPARE(model_->rowCount(), count - 1);
    QCOMPARE(rowOf(*model_, bert_, false), -1);
    QCOMPARE(rowOf(*model_, single_, true), -1);

    // Unblocked, bert comes back as a contact.
    setBlocked(bert_, false);
    QTRY_VERIFY_WITH_TIMEOUT(rowOf(*model_, bert_, false) >= 0, twocores::kWait);
    QCOMPARE(model_->rowCount(), count);
    verifyMapOrder(*model_);
}

void TestContactAndChatListModel::blockingAContactRemovesItsRow() {
    const int count = model_->rowCount();
    const int row = rowOf(*model_, carl_, false);
    QVERIFY(row >= 0);
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    setBlocked(carl_, true);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    QCOMPARE(removed.first().at(1).toInt(), row);
    QCOMPARE(rowOf(*model_, carl_, false), -1);
    QCOMPARE(model_->rowCount(), count - 1);
    setBlocked(carl_, false);
    // His name is the same as before and nothing else has moved, so carl must return to the row he
    // left.
    QTRY_COMPARE_WITH_TIMEOUT(rowOf(*model_, carl_, false), row, twocores::kWait);
    verifyMapOrder(*model_);
}

void TestContactAndChatListModel::renameMovesTheRowOnce() {
    const int from = rowOf(*model_, group_, true);
    // A group already on row 0 would have nowhere to move, and the step would prove nothing.
    QVERIFY(from > 0);
    const int count = model_->rowCount();
    // Both signals write into one list because their order matters; two separate spies would give
    // the counts but not which signal came first.
    QStringList events;
    const auto changed = connect(
        model_.get(), &QAbstractItemModel::dataChanged,
        [&](const QModelIndex& top) { events << QStringLiteral("changed %1").arg(top.row()); });
    const auto moved =
        connect(model_.get(), &QAbstractItemModel::rowsMoved,
                [&](const QModelIndex&, int start, int end, const QModelIndex&, int row) {
                    events << QStringLiteral("moved %1 %2 %3").arg(start).arg(end).arg(row);
                });
    QSignalSpy renamed(chats(), &ChatRepository::chatNameChanged);
    chats()->requestUpdateGroupName(group_, kRenamed);
    QTRY_VERIFY_WITH_TIMEOUT(!renamed.isEmpty(), twocores::kWait);
    // The lambdas write to the local list by reference while model_ lives on, so they are cut off
    // before this function ends.
    disconnect(changed);
    disconnect(moved);
    QCOMPARE(rowOf(*model_, group_, true), 0);
    QCOMPARE(model_->rowCount(), count);
    const QStringList moves = events.filter(QStringLiteral("moved"));
    // arg() fills both %1 marks: a group that was on row 3 must give "moved 3 3 0", once.
    QCOMPARE(moves, QStringList{QStringLiteral("moved %1 %1 0").arg(from)});
    const int at = events.indexOf(moves.first());
    QVERIFY(at > 0);
    // The change is announced for the old row and right before the move. The check above that at
    // is greater than 0 keeps at - 1 inside the list.
    QCOMPARE(events.at(at - 1), QStringLiteral("changed %1").arg(from));
    verifyMapOrder(*model_);

    // The list asked again elsewhere adds nothing.
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy listed(chats(), &ChatRepository::chatListLoaded);
    chats()->requestChatList();
    QVERIFY(listed.wait(twocores::kWait));
    contacts()->requestContactList();
    QSignalSpy contactList(contacts(), &ContactRepository::contactListLoaded);
    QVERIFY(contactList.wait(twocores::kWait));
    // A late row would slip past a count taken at once, so the event loop gets its time before
    // zero insertions are expected.
    settle();
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(model_->rowCount(), count);
}

void TestContactAndChatListModel::proxyFilters_data() {
    // The column names must match the names in QFETCH. The two id lists hold what has to be shown;
    // for an empty name filter, further rows are allowed beside them.
    QTest::addColumn<QVariantMap>("filters");
    QTest::addColumn<QList<qint64>>("chats");
    QTest::addColumn<QList<qint64>>("contacts");
    QTest::newRow("part of a group name, upper case")
        << QVariantMap{{"nameFilter", "RDVARK"}} << QList<qint64>{group_} << QList<qint64>{};
    QTest::newRow("part of a contact name, other case")
        << QVariantMap{{"nameFilter", "ORA E"}} << QList<qint64>{} << QList<qint64>{dora_};
    // "harbour" does match the channel's name, so the empty result can't come from the name test.
    QTest::newRow("the unencrypted channel never shows")
        << QVariantMap{{"nameFilter", "harbour"}} << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("nothing matches")
        << QVariantMap{{"nameFilter", "zzz"}} << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("empty filter, message type kept")
        << QVariantMap{{"nameFilter", ""}, {"messageType", 3}} << QList<qint64>{group_}
        << QList<qint64>{bert_, carl_, dora_};
}

void TestContactAndChatListModel::proxyFilters() {
    QFETCH(QVariantMap, filters);
    // This local and the next hide the accessors chats() and contacts() for the rest of the
    // function.
    QFETCH(QList<qint64>, chats);
    QFETCH(QList<qint64>, contacts);
    ContactAndChatListProxyModel proxy;
    QCOMPARE(proxy.objectName(), QStringLiteral("ContactAndChatListProxyModel"));
    ContactAndChatListModel model;
    Tester proxyTester(&proxy, Tester::FailureReportingMode::Fatal);
    Tester modelTester(&model, Tester::FailureReportingMode::Fatal);
    proxy.setSourceModel(&model);
    QCOMPARE(proxy.sourceModel(), &model);
    QSignalSpy filtersChanged(&proxy, &ContactAndChatListProxyModel::filtersChanged);
    // Set by property name to cover the way through Qt's property system; the end of the test
    // calls setFilters directly.
    proxy.setProperty("filters", filters);
    QCOMPARE(filtersChanged.count(), 1);
    QCOMPARE(proxy.filters(), filters);
    model.fetchMore({});
    // The new model fills over time. model_ already has its full set of rows, so its count tells
    // when the proxy can be judged.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), model_->rowCount(), twocores::kWait);
    const QList<Row> rows = rowsOf(proxy);
    if (filters.value("nameFilter").toString().isEmpty()) {
        // Every sendable, encrypted row: the other chats of the account stay too.
        for (const Row& row : rows) {
            const QModelIndex i = proxy.index(rowOf(proxy, row.id, row.isChat), 0);
            QVERIFY(i.data(int(Role::Encrypted)).toBool());
            QVERIFY(i.data(int(Role::CanSendMessage)).toBool());
        }
        QCOMPARE(rowOf(proxy, channel_, true), -1);
        for (qint64 id : chats) QVERIFY(rowOf(proxy, id, true) >= 0);
        for (qint64 id : contacts) QVERIFY(rowOf(proxy, id, false) >= 0);
        // Exactly one source row may be missing, and the check above has shown that it is the
        // channel.
        QCOMPARE(rows.size(), model.rowCount() - 1);
    } else {
        QList<Row> expected;
        for (const Row& row : rowsOf(model)) {
            if ((row.isChat && chats.contains(row.id)) ||
                (!row.isChat && contacts.contains(row.id)))
                expected << row;
        }
        QCOMPARE(rows.size(), expected.size());
        // expected was gathered in the source's order, so this also checks that the proxy doesn't
        // reorder the rows.
        QVERIFY(rows == expected);
    }
    // Re-filtered at once when the name changes.
    proxy.setFilters({{"nameFilter", "zzz"}});
    QCOMPARE(proxy.rowCount(), 0);
}

void TestContactAndChatListModel::proxyRefusesAnotherModel() {
    // No chat list model to offer here: any other class is refused the same way.
    ContactAndChatListProxyModel proxy;
    Tester tester(&proxy, Tester::FailureReportingMode::Fatal);
    ContactAndChatListModel model;
    // A proper model is set first, so that after the refusal there is something to find still in
    // place.
    proxy.setSourceModel(&model);
    QStringListModel other(QStringList{QStringLiteral("x")});
    proxy.setSourceModel(&other);
    QVERIFY(log_->all().contains(
        QStringLiteral("ContactAndChatListProxyModel setSourceModel Wrong model!")));
    QCOMPARE(proxy.sourceModel(), &model);
}

QTEST_MAIN(TestContactAndChatListModel)
#include "tst_contactandchatlistmodel.moc"
