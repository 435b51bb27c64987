/*
 * Feeds hand-made records straight into the chat list model's handlers to pin its sort rule, its
 * moves and its refusals, then follows one model over a live account while messages, names,
 * drafts, groups and deletions arrive. Row 0 is a placeholder with chat id 0, so chats start at
 * row 1. In the live part the expected order is worked out from the core's own times, not from the
 * model, and signal spies tell a move or a refresh from a removal and a new insertion. The live
 * steps share that model and three chat ids, and each inherits the rows left before it.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "chatlistentries.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/imessagerepository.h"
#include "int64.h"
#include "models/chatlistmodel.h"
#include "providers/chatlistmetainfoprovider.h"
#include "providers/lastmessageprovider.h"
#include "registry.h"
#include "repositories/chat.h"
#include "repositories/chatrepository.h"
#include "services/ichatservice.h"
#include "stderrcapture.h"
#include "threadspy.h"

// The chat list: its order and its refusals from hand-made lists and entries, then the whole
// account of a real core signed in to the stand-in as anna, with the peer program as bert in a
// single chat and two groups. Every model runs under a fatal item model tester. The steps over
// the core run in order.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;
using Tester = QAbstractItemModelTester;
using chatlisttest::entryAt;
using chatlisttest::OpenChatListModel;

// A fixed day in UTC, so the expected orders depend neither on the clock nor on the time zone of
// the machine.
const QDate kDay(2026, 3, 1);
QDateTime at(int hour, int minute = 0) {
    return QDateTime(kDay, QTime(hour, minute), Qt::UTC);
}

// A model with its tester, which acts as a view: it asks for more rows as soon as it is there.
struct Watched {
    // Pass false when the model must not be asked for its rows yet; watch() can attach the tester
    // later.
    explicit Watched(bool watched = true) : model(new OpenChatListModel) {
        if (watched) watch();
    }
    void watch() {
        tester = std::make_unique<Tester>(model.get(), Tester::FailureReportingMode::Fatal);
    }
    // Declared before the tester, so it is destroyed after the tester that still points to it.
    std::unique_ptr<OpenChatListModel> model;
    std::unique_ptr<Tester> tester;
};

// Starts at row 1 to leave out the placeholder, so positions in the result are one less than the
// rows.
QList<qint64> chatsOf(const ChatListModel& model) {
    QList<qint64> ids;
    for (int row = 1; row < model.rowCount(); ++row) ids << model.chatIdByIndex(model.index(row));
    return ids;
}

// Each dataChanged as the chat of its row at the time it was emitted, with its roles.
struct Changes {
    explicit Changes(const ChatListModel& model) {
        // The lambda holds this and the connection has no context object, so the destructor has to
        // cut it; a signal after that would write into a dead object.
        connection = QObject::connect(
            &model, &QAbstractItemModel::dataChanged,
            [this, &model](const QModelIndex& from, const QModelIndex& to, const QVector<int>& r) {
                // Each announcement is expected to cover a single row. On a mismatch the
                // comparison fails the test and returns, so the change is not recorded.
                QCOMPARE(from, to);
                // The chat id is taken now because a later move would put another chat on this
                // row.
                list.append({model.chatIdByIndex(from), r});
            });
    }
    ~Changes() { QObject::disconnect(connection); }
    QList<QVector<int>> of(qint64 chatId) const {
        QList<QVector<int>> roles;
        for (const auto& change : list) {
            if (change.first == chatId) roles << change.second;
        }
        return roles;
    }
    // The chat's row was announced for the role, and for nothing else but a new preview of its
    // last message (the core's note of a change, a delivery status) or a refused move.
    bool onlyFor(qint64 chatId, const QVector<int>& roles) const {
        // The role list has to match exactly, order included. Asked for the name, the changes
        // {last message}, {name} pass, while {name}, {muted} fail and no change at all fails too.
        const QList<QVector<int>> changes = of(chatId);
        if (!changes.contains(roles)) return false;
        for (const QVector<int>& change : changes) {
            if (change != roles && change != QVector<int>{ChatListModel::ChatLastMessageRole} &&
                !change.isEmpty())
                return false;
        }
        return true;
    }
    QList<QPair<qint64, QVector<int>>> list;
    QMetaObject::Connection connection;
};

}  // namespace

class TestChatListModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void ordering_data();
    void ordering();
    void fullListFromHandMadeRecords();
    void lastMessagesBeforeTheFullList_data();
    void lastMessagesBeforeTheFullList();
    void movesOnANewLastMessage_data();
    void movesOnANewLastMessage();
    void refusalsBeforeTheFullList();
    void withoutServices();

    void beforeTheFullList();
    void fullListOverTheStandin();
    void peerMessageMovesItsChatToTheTop();
    void renameRefreshesTheNameOnly();
    void mutedThroughTheModel();
    void draftPreviewAndLastMessage();
    void navigationAndChatData();
    void markRead();
    void createdGroupAppearsOnce();
    void deleteAndReopen();
    void inconsistentSignalsLeaveTheRows();
    void groupDeletedByItsOwnerLeaves();

private:
    // Null until the client is signed in, which withoutServices() relies on.
    ChatRepository* chatRepository() { return Registry::objectAs<ChatRepository>(); }
    IMessageRepository* messages() { return Registry::objectAs<IMessageRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // Looks the row up anew on each call, since any message may have moved the chat in between.
    QVariant roleOf(qint64 chatId, int role) {
        return model_->data(model_->indexByChatId(chatId), role);
    }
    // The model's chats as the facade orders them now.
    QList<qint64> facadeOrder();
    // Both sides are worked out again at each try, so the model may still be catching up with the
    // core, and the core with the server, when the wait begins.
    void verifyOrder() {
        QTRY_COMPARE_WITH_TIMEOUT(chatsOf(*model_), facadeOrder(), twocores::kWait);
    }
    qint64 newGroup(const QString& name);

    std::unique_ptr<testlog::LogCapture> lines_;
    std::unique_ptr<Watched> view_;
    // Borrowed from view_, which owns it; no longer valid once view_ is reset.
    OpenChatListModel* model_ = nullptr;
    qint64 team_ = 0;
    qint64 hikers_ = 0;
};

// Only makes the client and does not sign in, so the hand-made steps run without repositories or
// chat service. beforeTheFullList() starts the session later.
void TestChatListModel::initTestCase() {
    makeClient();
    // Every line, the model's own category included.
    log_.reset();
    lines_ = std::make_unique<testlog::LogCapture>();
}

// The model goes before the client whose services it listens to, and the log capture goes last, so
// that it also takes the lines written while stopping.
void TestChatListModel::cleanupTestCase() {
    view_.reset();
    stopClient();
    lines_.reset();
}

// Sorts the chats the model lists by the times the core gives for them. It proves the order but
// not that the list is complete: a chat missing from the model is missing here too.
// fullListOverTheStandin() compares the sets for that.
QList<qint64> TestChatListModel::facadeOrder() {
    QList<ChatMetaInformation> infos;
    // Read before entering the core thread, because the model belongs to the test's thread.
    const QList<qint64> listed = chatsOf(*model_);
    onCoreThread([&] {
        for (const qint64 id : listed) {
            // The message time starts out null. It is filled in only when the core names a last
            // message; otherwise the creation date places the chat.
            ChatMetaInformation info{id, chats()->getChatCreationDate(id).value, {}};
            const CoreApi::Int64Result last = chats()->getChatLastMessageId(id);
            if (last.result == 0)
                info.lastMessageTime = chats()->getMessageDateTime(last.value).value;
            infos << info;
        }
    });
    // The comparison falls back on the chat id, so different chats are never equal and there is
    // just one right order.
    std::stable_sort(infos.begin(), infos.end(), ChatMetaInfoGreaterThan);
    QList<qint64> ids;
    for (const ChatMetaInformation& info : infos) ids << info.chatId;
    return ids;
}

// Returns the id the core gives at once, which may be before the server has accepted the group;
// callers check that it is above 0.
qint64 TestChatListModel::newGroup(const QString& name) {
    qint64 group = 0;
    onCoreThread([&] { group = chats()->requestCreateGroupChatV2({bertContact_}, name); });
    return group;
}

// ---- Hand-made records -------------------------------------------------------------------------

void TestChatListModel::ordering_data() {
    // The expected value is the answer to whether a goes before b. A tie on time and id has to
    // answer false both ways, as a sort needs a strict order.
    QTest::addColumn<ChatMetaInformation>("a");
    QTest::addColumn<ChatMetaInformation>("b");
    QTest::addColumn<bool>("aFirst");
    QTest::newRow("later message first")
        << ChatMetaInformation{1, at(8), at(11)} << ChatMetaInformation{2, at(8), at(10)} << true;
    QTest::newRow("earlier message after")
        << ChatMetaInformation{2, at(8), at(10)} << ChatMetaInformation{1, at(8), at(11)} << false;
    // Both have a message at 10:00, so the ids decide and 7 goes first. Chat 5 was made an hour
    // later, but a creation time does not count once there is a message.
    QTest::newRow("equal keys: greater id first")
        << ChatMetaInformation{7, at(8), at(10)} << ChatMetaInformation{5, at(9), at(10)} << true;
    QTest::newRow("equal keys: smaller id after")
        << ChatMetaInformation{5, at(9), at(10)} << ChatMetaInformation{7, at(8), at(10)} << false;
    // Chat 3 has no message and is placed by its creation at 11:00, ahead of the message at 10:00.
    // In the next row it was made at 09:00 and falls behind.
    QTest::newRow("creation stands in for no message")
        << ChatMetaInformation{3, at(11), {}} << ChatMetaInformation{7, at(8), at(10)} << true;
    QTest::newRow("message outranks an older creation")
        << ChatMetaInformation{3, at(9), {}} << ChatMetaInformation{7, at(8), at(10)} << false;
    // Same instant in another zone: a tie.
    QTest::newRow("same instant, other zone")
        << ChatMetaInformation{4, {}, at(10).toOffsetFromUtc(3600)}
        << ChatMetaInformation{6, {}, at(10)} << false;
    // A record never goes before itself; answering true here would break the rule the sorting
    // algorithms depend on.
    QTest::newRow("itself") << ChatMetaInformation{4, at(8), at(10)}
                            << ChatMetaInformation{4, at(8), at(10)} << false;
    QTest::newRow("no times at all, by id")
        << ChatMetaInformation{9, {}, {}} << ChatMetaInformation{8, {}, {}} << true;
    // A missing time is older than any real one: chat 1, made at midnight, goes first although 9
    // is the greater id.
    QTest::newRow("no times after any time")
        << ChatMetaInformation{9, {}, {}} << ChatMetaInformation{1, at(0), {}} << false;
}

void TestChatListModel::ordering() {
    QFETCH(ChatMetaInformation, a);
    QFETCH(ChatMetaInformation, b);
    QFETCH(bool, aFirst);
    QCOMPARE(ChatMetaInfoGreaterThan(a, b), aFirst);
}

void TestChatListModel::fullListFromHandMadeRecords() {
    Watched view;
    OpenChatListModel& model = *view.model;
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    // The keys are 10:00 for 5, 11:00 for 3 from its creation and 10:00 for 7. So 3 leads, and 7
    // wins the tie with 5 by its greater id.
    model.onFullChatListLoaded({{5, at(8), at(10)}, {3, at(11), {}}, {7, at(9), at(10)}});
    QCOMPARE(chatsOf(model), (QList<qint64>{3, 7, 5}));
    // The whole list arrives as one insertion of rows 1 to 3, below the placeholder.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(inserted.first().at(1).toInt(), 1);
    QCOMPARE(inserted.first().at(2).toInt(), 3);
    QVERIFY(model.isInitialized());
    // A row counts the placeholder and an info index does not, so chat 7 is at row 2 but at index
    // 1. Mixing the two up is off by one.
    QCOMPARE(model.rowByChatId(7), 2);
    QCOMPARE(model.getChatInfoIndex(7), 1);
    QCOMPARE(model.rowByChatId(4), -1);
    QVERIFY(!model.indexByChatId(4).isValid());
    QCOMPARE(model.getFirstChat(), Int64(3));
    QCOMPARE(model.getNextChat(3), Int64(7));
    QCOMPARE(model.getPreviousChat(5), Int64(7));
    // 0 means no such chat. It is the answer past either end of the list and for a chat that is
    // not listed.
    QCOMPARE(model.getNextChat(5), Int64(0));
    QCOMPARE(model.getPreviousChat(3), Int64(0));
    QCOMPARE(model.getNextChat(4), Int64(0));
    QCOMPARE(model.chatIdByIndex(model.index(0)), qint64(0));
    QCOMPARE(model.chatIdByIndex(QModelIndex()), qint64(0));

    // Once only: a second list is refused and the rows stay.
    StderrCapture capture;
    // Chat 1 at 12:00 would have gone to the top if the list had been taken. The refusal prints an
    // assertion to the error output and a line to the log, and both are checked.
    model.onFullChatListLoaded({{1, at(12), {}}});
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
    QVERIFY(printed.contains(QStringLiteral("client-desktop/src/models/chatlistmodel")));
    QVERIFY(
        printed.contains(QStringLiteral("Must be initialized with full chat list data only once")));
    QVERIFY(lines_->all().contains(
        QStringLiteral("onFullChatListLoaded signal is ignored in initialized state")));
    QCOMPARE(chatsOf(model), (QList<qint64>{3, 7, 5}));
    QCOMPARE(inserted.count(), 1);

    // An empty list initialises too.
    Watched empty;
    empty.model->onFullChatListLoaded({});
    QVERIFY(empty.model->isInitialized());
    // Only the placeholder is there, so a row count of 1 does not tell an empty account from a
    // list still awaited; isInitialized() does.
    QCOMPARE(empty.model->rowCount(), 1);
    QCOMPARE(empty.model->getFirstChat(), Int64(0));
}

void TestChatListModel::lastMessagesBeforeTheFullList_data() {
    using Early = QList<QPair<qint64, QDateTime>>;
    QTest::addColumn<Early>("early");
    QTest::addColumn<QList<qint64>>("order");
    // The list: 3 at 11:00, 7 and 5 at 10:00, 1 made at 08:30 with no message yet.
    QTest::newRow("newer message lifts its chat") << Early{{5, at(14)}} << QList<qint64>{5, 3, 7, 1};
    // The later of the two times wins: the list has 11:00 for chat 3, so the early 09:00 changes
    // nothing.
    QTest::newRow("older than the list") << Early{{3, at(9)}} << QList<qint64>{3, 7, 5, 1};
    // Chat 7 keeps 15:00 although 12:00 was reported after it: the latest time counts, not the
    // last call. Chat 5 at 13:00 then passes 3 at 11:00.
    QTest::newRow("the latest of several")
        << Early{{7, at(15)}, {7, at(12)}, {5, at(13)}} << QList<qint64>{7, 5, 3, 1};
    // The early 10:30 replaces the creation at 08:30, which puts chat 1 between 11:00 and 10:00.
    QTest::newRow("chat without a last message")
        << Early{{1, at(10, 30)}} << QList<qint64>{3, 1, 7, 5};
}

void TestChatListModel::lastMessagesBeforeTheFullList() {
    using Early = QList<QPair<qint64, QDateTime>>;
    QFETCH(Early, early);
    QFETCH(QList<qint64>, order);
    Watched view;
    OpenChatListModel& model = *view.model;
    // Without rows to move, the model can only hold these times back and merge them into the full
    // list when it comes.
    for (const auto& change : early) {
        model.onLastMessageChanged(change.first, entryAt(change.first, change.second));
    }
    // A message gone before the list says nothing of what the list holds.
    model.onLastMessageChanged(3, {});
    QCOMPARE(model.rowCount(), 1);
    model.onFullChatListLoaded({{5, at(8), at(10)}, {3, at(8), at(11)}, {7, at(9), at(10)},
                                {1, at(8, 30), {}}});
    QCOMPARE(chatsOf(model), order);
    // Applied once: a later change moves from there.
    model.onLastMessageChanged(order.last(), entryAt(order.last(), at(20)));
    // The chat that ended last gets a message at 20:00 and must go to the top, which shows that
    // the held times no longer interfere.
    QCOMPARE(chatsOf(model).first(), order.last());
}

void TestChatListModel::movesOnANewLastMessage_data() {
    // At most one of moved and refreshed is true. When both are false the change has to pass
    // without any signal.
    QTest::addColumn<qint64>("chat");
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<bool>("nullEntry");
    QTest::addColumn<QList<qint64>>("order");
    QTest::addColumn<bool>("moved");
    QTest::addColumn<bool>("refreshed");
    // Last messages 13:00 (1), 12:00 (2), 11:00 (3), 10:00 (4); 5 has none, created at 09:00.
    QTest::newRow("bottom to top")
        << qint64(5) << at(14) << false << QList<qint64>{5, 1, 2, 3, 4} << true << false;
    QTest::newRow("fourth to top")
        << qint64(4) << at(14) << false << QList<qint64>{4, 1, 2, 3, 5} << true << false;
    // 08:00 is even older than the creation of chat 5 at 09:00, so chat 1 falls below the chat
    // that has no message.
    QTest::newRow("top to bottom")
        << qint64(1) << at(8) << false << QList<qint64>{2, 3, 4, 5, 1} << true << false;
    // 11:30 lies between 12:00 of chat 2 and 11:00 of chat 3, so chat 1 passes one neighbour only.
    QTest::newRow("top down by one")
        << qint64(1) << at(11, 30) << false << QList<qint64>{2, 1, 3, 4, 5} << true << false;
    // Equal times fall back on the ids: 3 beats 2 at 12:00.
    QTest::newRow("tie placed by id")
        << qint64(3) << at(12) << false << QList<qint64>{1, 3, 2, 4, 5} << true << false;
    // Its place holds: the row only is announced.
    QTest::newRow("top stays on top")
        << qint64(1) << at(14) << false << QList<qint64>{1, 2, 3, 4, 5} << false << true;
    // Chat 3 goes from 11:00 to 11:30, still below 12:00 and above 10:00: a new time, but the same
    // row.
    QTest::newRow("stays between its neighbours")
        << qint64(3) << at(11, 30) << false << QList<qint64>{1, 2, 3, 4, 5} << false << true;
    QTest::newRow("same time as before")
        << qint64(3) << at(11) << false << QList<qint64>{1, 2, 3, 4, 5} << false << false;
    // A last message for a chat that is not listed does not bring it into the list.
    QTest::newRow("chat without a row")
        << qint64(6) << at(14) << false << QList<qint64>{1, 2, 3, 4, 5} << false << false;
    // Its last message gone, its creation at 08:00 places it.
    QTest::newRow("last message gone")
        << qint64(2) << QDateTime() << true << QList<qint64>{1, 3, 4, 5, 2} << true << false;
}

void TestChatListModel::movesOnANewLastMessage() {
    QFETCH(qint64, chat);
    QFETCH(QDateTime, time);
    QFETCH(bool, nullEntry);
    QFETCH(QList<qint64>, order);
    QFETCH(bool, moved);
    QFETCH(bool, refreshed);
    Watched view;
    OpenChatListModel& model = *view.model;
    model.onFullChatListLoaded({{1, at(8), at(13)},
                                {2, at(8), at(12)},
                                {3, at(8), at(11)},
                                {4, at(8), at(10)},
                                {5, at(9), {}}});
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Is -1 for the chat without a row; that case expects neither a move nor a refresh, so the
    // value is not used.
    const int oldRow = model.rowByChatId(chat);
    model.onLastMessageChanged(chat,
                               nullEntry ? QSharedPointer<MessageEntry>() : entryAt(chat, time));
    QCOMPARE(chatsOf(model), order);
    QCOMPARE(moves.count(), moved ? 1 : 0);
    // A new place has to be a real move. Removing and inserting the row would give the same order,
    // but a view would lose what it keeps for the row, such as its selection.
    QCOMPARE(inserts.count() + removals.count(), 0);
    if (moved) {
        // Arguments 1 and 2 are the first and last row moved, so just the one row travels.
        QCOMPARE(moves.first().at(1).toInt(), oldRow);
        QCOMPARE(moves.first().at(2).toInt(), oldRow);
    }
    QCOMPARE(changes.count(), refreshed ? 1 : 0);
    if (refreshed) {
        QCOMPARE(changes.first().at(0).value<QModelIndex>().row(), oldRow);
        // An empty role list means that any role of the row may have changed.
        QVERIFY(changes.first().at(2).value<QVector<int>>().isEmpty());
    }
    // The next change starts from where this one left the chat.
    if (moved) {
        moves.clear();
        model.onLastMessageChanged(
            chat, nullEntry ? QSharedPointer<MessageEntry>() : entryAt(chat, time));
        // The same change again finds the chat in its place. A second move would mean that the
        // model moved the row without storing the new time.
        QCOMPARE(moves.count(), 0);
        QCOMPARE(chatsOf(model), order);
    }
}

void TestChatListModel::refusalsBeforeTheFullList() {
    Watched view;
    OpenChatListModel& model = *view.model;
    QCOMPARE(model.rowCount(), 1);
    // The tester has already asked for the rows, but without a chat service no request went out,
    // so there is still something to fetch. Rows have no children, hence the refusal below row 0.
    QVERIFY(model.canFetchMore({}));
    QVERIFY(!model.canFetchMore(model.index(0)));
    const QModelIndex placeholder = model.index(0);
    // The placeholder answers the chat roles asked here with a default of the role's own type, not
    // with an invalid value. Other roles stay invalid.
    QCOMPARE(placeholder.data(ChatListModel::ChatIdRole).value<Int64>(), Int64(0));
    QCOMPARE(placeholder.data(ChatListModel::ChatTypeRole), QVariant(-1));
    QCOMPARE(placeholder.data(ChatListModel::ChatNameRole), QVariant(QString()));
    QCOMPARE(placeholder.data(ChatListModel::ChatMutedRole), QVariant(false));
    QCOMPARE(placeholder.data(ChatListModel::ChatUnreadMessageCountRole), QVariant(0));
    QCOMPARE(placeholder.data(ChatListModel::ChatLastMessageRole), QVariant(QVariantMap()));
    QVERIFY(!placeholder.data(Qt::DisplayRole).isValid());
    QVERIFY(!placeholder.data(ChatListModel::ChatLastMessageRole + 1).isValid());
    QVERIFY(!model.cachedIndex(0).isValid());

    // Both results report success, so it is the missing list alone that makes the model refuse
    // them. The last message after them is held back and adds no row.
    model.onNewChatResult(QSharedPointer<Chat>(new Chat(4)), CoreApi::NewChatResult(0));
    model.onDeleteChatResult(QSharedPointer<Chat>(new Chat(4)), CoreApi::DeleteChatResult(0));
    model.onLastMessageChanged(4, entryAt(4, at(10)));
    QCOMPARE(model.rowCount(), 1);
    const QString all = lines_->all();
    QVERIFY(all.contains(QStringLiteral("insertChat chatId# 4 is ignored in uninitialized state")));
    QVERIFY(all.contains(QStringLiteral("removeChat chatId# 4 is ignored in uninitialized state")));
}

void TestChatListModel::withoutServices() {
    // This step has to run before the client signs in: it needs a model that finds no services
    // when it makes its connections.
    QVERIFY(!chatRepository());
    Watched view;
    OpenChatListModel& model = *view.model;
    QCOMPARE(model.objectName(), QStringLiteral("ChatListModel"));
    const QString all = lines_->all();
    QVERIFY(all.contains(
        QStringLiteral("ChatListModel makeConnections Message repository is not available!")));
    QVERIFY(all.contains(
        QStringLiteral("ChatListModel makeConnections Chat service is not available!")));

    // Nothing can be asked for the list: the provider stays as it was.
    model.fetchMore({});
    QVERIFY(model.canFetchMore({}));
    model.onFullChatListLoaded({{5, at(8), at(10)}});
    // The row exists, since the list was handed in, but its name has to come from a chat that
    // cannot be looked up.
    QVERIFY(!model.data(model.index(1), ChatListModel::ChatNameRole).isValid());
    QVERIFY(!model.cachedIndex(1).isValid());
    QVERIFY(model.getChatData(5).isEmpty());
    QVERIFY(lines_->all().contains(
        QStringLiteral("ChatListModel getChat Chat repository is not available!")));
    // Actions without their services do nothing.
    model.deleteChat(5);
    model.setChatMuted(5, true);
    model.markRead(5);
    // The row stays after deleteChat(), because a row leaves on the result of a deletion and not
    // on the request.
    QCOMPARE(chatsOf(model), QList<qint64>{5});
}

// ---- Over the stand-in -------------------------------------------------------------------------

void TestChatListModel::beforeTheFullList() {
    startWithChat();
    // A failure inside the helper ends the helper only, and the steps below need the session.
    if (QTest::currentTestFailed()) return;
    QVERIFY(chatRepository());
    // Not shown yet: nothing asks for its rows.
    view_ = std::make_unique<Watched>(false);
    model_ = view_->model.get();
    QCOMPARE(model_->rowCount(), 1);
    QVERIFY(model_->canFetchMore({}));
    QVERIFY(!model_->isInitialized());
    // Sent by hand to reach the guard: before the list is there, a change of name is logged and
    // dropped.
    emit chatRepository()->chatNameChanged(chat_);
    QVERIFY(lines_->all().contains(
        QStringLiteral("onChatNameChanged chatId# %1 signal is ignored in uninitialized state")
            .arg(chat_)));
    QCOMPARE(model_->rowCount(), 1);

    // Made while the model is waiting, so both groups have to come with the full list and not as
    // single insertions.
    team_ = newGroup(QStringLiteral("Team"));
    hikers_ = newGroup(QStringLiteral("Hikers"));
    QVERIFY(team_ > 0 && hikers_ > 0);
    // bert's acceptance adds its note to a group before the texts below.
    for (const qint64 group : {team_, hikers_}) {
        const QSharedPointer<Chat> chat = chatRepository()->getChatById(group);
        chatRepository()->load(chat);
        QTRY_COMPARE_WITH_TIMEOUT(chat->findMemberById(bertContact_).role, Chat::ContactRole::User,
                                  30000);
    }
    // Oldest activity first: the single chat ends at the bottom of the three.
    for (const qint64 chat : {chat_, team_, hikers_}) {
        const qint64 sent = sendText(chat, QStringLiteral("hello"));
        QVERIFY(sent > 0);
        // Each text has left before the next one is sent, so the message times rise in the order
        // of the loop and fix the order checked in the next step.
        QTRY_VERIFY_WITH_TIMEOUT(status(sent) != Status::Uploading, twocores::kWait);
    }
    settle();
    // Everything came while the model was waiting: it only logged.
    QCOMPARE(model_->rowCount(), 1);
    QVERIFY(model_->canFetchMore({}));
}

void TestChatListModel::fullListOverTheStandin() {
    QSignalSpy inserted(model_, &QAbstractItemModel::rowsInserted);
    model_->fetchMore({});
    // One request is enough: while the answer is on its way, the model offers nothing more to
    // fetch.
    QVERIFY(!model_->canFetchMore({}));
    // Before the answer, whose rows it checks; its own fetch asks nothing more.
    view_->watch();
    QTRY_VERIFY_WITH_TIMEOUT(model_->isInitialized(), twocores::kWait);
    QCOMPARE(inserted.count(), 1);
    QList<qint64> all;
    onCoreThread([&] { all = chats()->getChatsList(); });
    const QList<qint64> listed = chatsOf(*model_);
    // Compares sizes first, since a chat listed twice would vanish in the sets compared below.
    QCOMPARE(QSet<qint64>(listed.cbegin(), listed.cend()).size(), listed.size());
    QCOMPARE(QSet<qint64>(listed.cbegin(), listed.cend()), QSet<qint64>(all.cbegin(), all.cend()));
    QCOMPARE(listed.size(), all.size());
    verifyOrder();
    // The three in the order their texts went out.
    QVERIFY(model_->rowByChatId(hikers_) < model_->rowByChatId(team_));
    QVERIFY(model_->rowByChatId(team_) < model_->rowByChatId(chat_));

    // Reading a row loads its chat; the loaded chat refreshes its row.
    QSignalSpy loaded(chatRepository(), &ChatRepository::chatDataLoaded);
    // The names are read for their effect, which is to start loading the chats; the values are
    // ignored here and checked once the load is done.
    for (int row = 1; row < model_->rowCount(); ++row) {
        QVERIFY(model_->cachedIndex(row).isValid());
        model_->index(row).data(ChatListModel::ChatNameRole);
    }
    QTRY_VERIFY_WITH_TIMEOUT(chatRepository()->getChatById(team_)->isLoaded(), twocores::kWait);
    QCOMPARE(roleOf(team_, ChatListModel::ChatNameRole).toString(), QStringLiteral("Team"));
    QCOMPARE(roleOf(team_, ChatListModel::ChatTypeRole).toInt(), int(Chat::Type::GroupChat));
    QCOMPARE(roleOf(chat_, ChatListModel::ChatTypeRole).toInt(), int(Chat::Type::SingleChat));
    QCOMPARE(roleOf(team_, ChatListModel::ChatIdRole).value<Int64>(), Int64(team_));
}

void TestChatListModel::peerMessageMovesItsChatToTheTop() {
    const int from = model_->rowByChatId(chat_);
    // A chat already on top would not move, so the step needs it further down. The previous step
    // left it below both groups.
    QVERIFY(from > 1);
    QSignalSpy moves(model_, &QAbstractItemModel::rowsMoved);
    QSignalSpy inserts(model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(model_, &QAbstractItemModel::rowsRemoved);
    QCOMPARE(twocores::words(peer_.ask("send " + peerChat_ + " news")).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowByChatId(chat_), 1, 30000);
    // One message makes exactly one move, even if its status changes afterwards.
    QCOMPARE(moves.count(), 1);
    QCOMPARE(moves.first().at(1).toInt(), from);
    QCOMPARE(moves.first().at(2).toInt(), from);
    // Argument 4 is the row the chat is put before. It is 1 and not 0, because the placeholder
    // keeps the top.
    QCOMPARE(moves.first().at(4).toInt(), 1);
    QCOMPARE(inserts.count() + removals.count(), 0);
    verifyOrder();

    // Its status changing keeps its time: it stays.
    const QSharedPointer<MessageEntry> last =
        messages()->findMessage(roleOf(chat_, ChatListModel::ChatLastMessageRole)
                                    .toMap()
                                    .value(QStringLiteral("messageId"))
                                    .toLongLong());
    QVERIFY(last);
    // The same entry with the same time is reported again, so the chat's key is unchanged and no
    // further move may follow.
    emit messages()->lastChatMessageChanged(chat_, last);
    QCOMPARE(moves.count(), 1);
}

void TestChatListModel::renameRefreshesTheNameOnly() {
    Changes changes(*model_);
    chatRepository()->requestUpdateGroupName(team_, QStringLiteral("Team renamed"));
    QTRY_COMPARE_WITH_TIMEOUT(roleOf(team_, ChatListModel::ChatNameRole).toString(),
                              QStringLiteral("Team renamed"), 30000);
    // The rename goes through the core and may bring a note as last message, which onlyFor() lets
    // pass; another announced role would fail.
    QVERIFY(changes.onlyFor(team_, {ChatListModel::ChatNameRole}));
    verifyOrder();
}

void TestChatListModel::mutedThroughTheModel() {
    QCOMPARE(roleOf(team_, ChatListModel::ChatMutedRole).toBool(), false);
    Changes changes(*model_);
    model_->setChatMuted(team_, true);
    QTRY_COMPARE_WITH_TIMEOUT(roleOf(team_, ChatListModel::ChatMutedRole).toBool(), true,
                              twocores::kWait);
    // The row is read again from the chat's data, so the role and the map checked below have to
    // agree.
    QVERIFY(changes.onlyFor(team_, {ChatListModel::ChatMutedRole}));
    QCOMPARE(model_->getChatData(team_).value(QStringLiteral("muted")).toBool(), true);
}

void TestChatListModel::draftPreviewAndLastMessage() {
    // Runs of blanks, tabs and line feeds: folding them first would keep more than 1000.
    QString text;
    // Each piece is 10 characters, a word of 5 and 5 blanks, so 150 pieces make the 1500.
    for (int i = 0; text.size() < 1500; ++i) text += QStringLiteral("word%1 \t\n\n ").arg(i % 10);
    text.truncate(1500);
    Changes changes(*model_);
    Draft draft;
    draft.text = text;
    client_->chatService()->setChatDraft(hikers_, draft);
    // Cut first and folded after: the first 1000 characters hold 100 words, which fold to 599
    // characters. Folded first, all 150 words would stay, at 899 characters.
    const QString expected = text.left(1000).simplified();
    // Guards the test itself: with a text where both ways gave the same result, the comparison
    // below would prove nothing.
    QVERIFY(expected != text.simplified().left(1000));
    QTRY_COMPARE_WITH_TIMEOUT(roleOf(hikers_, ChatListModel::ChatDraftPreviewRole).toString(),
                              expected, twocores::kWait);
    // The cached chat holds the draft at once; the row is announced when the core has it.
    QTRY_VERIFY_WITH_TIMEOUT(changes.onlyFor(hikers_, {ChatListModel::ChatDraftPreviewRole}),
                             twocores::kWait);

    LastMessageProvider* provider = Registry::objectAs<LastMessageProvider>();
    for (const qint64 chat : {chat_, team_, hikers_}) {
        const QVariantMap last = roleOf(chat, ChatListModel::ChatLastMessageRole).toMap();
        // The model passes the provider's map on unchanged, so the preview has a single source.
        QCOMPARE(last, provider->getLastMessage(chat));
    }
    QCOMPARE(roleOf(chat_, ChatListModel::ChatLastMessageRole)
                 .toMap()
                 .value(QStringLiteral("displayDescription"))
                 .toString(),
             QStringLiteral("news"));
    // A new preview is announced on the chat's row.
    changes.list.clear();
    emit provider->lastMessageInfoChanged(team_);
    QCOMPARE(changes.of(team_), QList<QVector<int>>{{ChatListModel::ChatLastMessageRole}});
}

void TestChatListModel::navigationAndChatData() {
    const QList<qint64> listed = chatsOf(*model_);
    QVERIFY(listed.size() >= 3);
    QCOMPARE(model_->getFirstChat(), Int64(listed.first()));
    // Both ends answer 0, so walking the list stops there and does not wrap around.
    QCOMPARE(model_->getNextChat(listed.last()), Int64(0));
    QCOMPARE(model_->getPreviousChat(listed.first()), Int64(0));
    QCOMPARE(model_->getNextChat(listed.at(0)), Int64(listed.at(1)));
    QCOMPARE(model_->getPreviousChat(listed.at(1)), Int64(listed.at(0)));

    const QVariantMap team = model_->getChatData(team_);
    QCOMPARE(team.value(QStringLiteral("chatId")).value<Int64>(), Int64(team_));
    QCOMPARE(team.value(QStringLiteral("type")).toInt(), int(Chat::Type::GroupChat));
    QCOMPARE(team.value(QStringLiteral("name")).toString(), QStringLiteral("Team renamed"));
    QVERIFY(team.contains(QStringLiteral("unreadMessageCount")));
    QVERIFY(team.contains(QStringLiteral("unreadMentionsCount")));

    // The repository refuses id 0.
    QVERIFY(model_->getChatData(0).isEmpty());
    // A chat not cached yet: the new ghost's values, and its load starts.
    const QVariantMap ghost = model_->getChatData(987654);
    QCOMPARE(ghost.value(QStringLiteral("chatId")).value<Int64>(), Int64(987654));
    QCOMPARE(ghost.value(QStringLiteral("name")).toString(), QString());
    QCOMPARE(ghost.value(QStringLiteral("unreadMessageCount")).toInt(), 0);
    QCOMPARE(ghost.value(QStringLiteral("unreadMentionsCount")).toInt(), 0);
    QVERIFY(!chatRepository()->getChatById(987654)->isGhost());
}

void TestChatListModel::markRead() {
    // The unread message is the one bert sent before. Waiting for it first also keeps its own
    // announcement out of the changes recorded below.
    QTRY_VERIFY_WITH_TIMEOUT(roleOf(chat_, ChatListModel::ChatUnreadMessageCountRole).toInt() > 0,
                             twocores::kWait);
    Changes changes(*model_);
    model_->markRead(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(roleOf(chat_, ChatListModel::ChatUnreadMessageCountRole).toInt(), 0,
                              twocores::kWait);
    QCOMPARE(roleOf(chat_, ChatListModel::ChatUnreadMentionCountRole).toInt(), 0);
    // Both counters have to be announced in one signal and in this order, as the role lists are
    // compared element by element.
    QVERIFY(changes.onlyFor(chat_, {ChatListModel::ChatUnreadMentionCountRole,
                                    ChatListModel::ChatUnreadMessageCountRole}));
}

void TestChatListModel::createdGroupAppearsOnce() {
    QSignalSpy inserted(model_, &QAbstractItemModel::rowsInserted);
    QSignalSpy announced(chatRepository(), &ChatRepository::newChatResult);
    const int rows = model_->rowCount();
    ThreadSpy accepted(chats().get(), &Chats::callbackCreateGroupChatV3Result);
    const qint64 group = newGroup(QStringLiteral("Climbers"));
    QVERIFY(group > 0);
    // Counts the announcements of this group only; other chats may be announced in the meantime.
    const auto timesAnnounced = [&] {
        int n = 0;
        for (const QList<QVariant>& arguments : announced) {
            const auto chat = arguments.first().value<QSharedPointer<Chat>>();
            n += chat && chat->getId() == group ? 1 : 0;
        }
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!accepted.isEmpty(), 30000);
    QCOMPARE(accepted.first().at(0).toLongLong(), group);
    settle();
    // The group may be announced more than once, for instance again when the server accepts it.
    // The checks below demand a single row and a single insertion all the same.
    QVERIFY(timesAnnounced() >= 1);
    QCOMPARE(model_->rowCount(), rows + 1);
    QCOMPARE(chatsOf(*model_).count(group), 1);
    QCOMPARE(inserted.count(), 1);
    verifyOrder();

    // The same creation announced again, and a new-chat event for a chat listed long since.
    const QSharedPointer<Chat> created = chatRepository()->getChatById(group);
    // A chat that already has its row is left as it is, whether it has just been made or has been
    // listed for long.
    emit chatRepository()->newChatResult(created, CoreApi::NewChatResult(0));
    emit chatRepository()->newChatResult(chatRepository()->getChatById(team_),
                                         CoreApi::NewChatResult(0));
    QCOMPARE(model_->rowCount(), rows + 1);
    QCOMPARE(inserted.count(), 1);
}

void TestChatListModel::deleteAndReopen() {
    QSignalSpy removed(model_, &QAbstractItemModel::rowsRemoved);
    QSignalSpy deleted(chatRepository(), &ChatRepository::deleteChatResult);
    const int rows = model_->rowCount();
    // A failed delete keeps the row.
    emit chatRepository()->deleteChatResult(chatRepository()->getChatById(chat_),
                                            CoreApi::DeleteChatResult(1));
    QCOMPARE(model_->rowCount(), rows);
    // The failed result sent by hand was recorded too and would spoil the wait for a count of 1.
    deleted.clear();

    model_->deleteChat(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(deleted.count(), 1, 30000);
    // The first argument is the chat and the second the result, where 0 means success.
    QCOMPARE(deleted.first().at(1).value<CoreApi::DeleteChatResult>(),
             CoreApi::DeleteChatResult(0));
    QCOMPARE(model_->rowByChatId(chat_), -1);
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model_->rowCount(), rows - 1);
    verifyOrder();

    // Opened again through the chat service, it is listed once more, once.
    QSignalSpy inserted(model_, &QAbstractItemModel::rowsInserted);
    // The first round brings the chat back into the list, the second opens one that is listed
    // already. One insertion has to do for both.
    for (int attempt = 0; attempt < 2; ++attempt) {
        // Shared with the callback, so that an answer arriving after a failed wait still has a
        // valid place to write to.
        const auto opened = std::make_shared<qint64>(0);
        client_->chatService()->requestOpenSingleChat(
            bertContact_,
            IChatService::OpenChatDelegate(
                DirectDelivery, [opened](OpenChatResult, qint64 chatId) { *opened = chatId; }));
        QTRY_VERIFY_WITH_TIMEOUT(*opened != 0, twocores::kWait);
        // The id is taken from the answer, as later code must not count on the reopened chat
        // having the old one.
        chat_ = *opened;
        QCOMPARE(chatsOf(*model_).count(chat_), 1);
    }
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(model_->rowCount(), rows);
    // Listed before its data came, it moves up to its place once its creation time is known.
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowByChatId(chat_), 1, twocores::kWait);
    verifyOrder();
}

void TestChatListModel::inconsistentSignalsLeaveTheRows() {
    const QList<qint64> before = chatsOf(*model_);
    // The provider is a child object of the model and is found by its type, which lets the test
    // send its signal without a request.
    ChatListMetaInfoProvider* provider = model_->findChild<ChatListMetaInfoProvider*>();
    QVERIFY(provider);
    StderrCapture capture;
    // A second full list and the deletion of a chat that was never listed: each must assert once
    // and change no row. Together they give the two assertions counted below.
    emit provider->loaded({{42, at(8), at(9)}});
    emit chatRepository()->deleteChatResult(chatRepository()->getChatById(987650),
                                            CoreApi::DeleteChatResult(0));
    const QString printed = capture.text();
    QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 2);
    QVERIFY(
        printed.contains(QStringLiteral("Must be initialized with full chat list data only once")));
    QVERIFY(printed.contains(QStringLiteral("Chatid must be in model")));
    QVERIFY(lines_->all().contains(
        QStringLiteral("removeChat chatId# 987650 is ignored due to logic error")));
    QCOMPARE(chatsOf(*model_), before);
}

// Needs only the class declaration, so the slot defined below still runs, as the last one
// declared.
QTEST_MAIN(TestChatListModel)
// The owner deleted the group for all while no chat is open: the core has dropped it, and its
// row goes with it, once; a chat the core does not name is left alone.
void TestChatListModel::groupDeletedByItsOwnerLeaves() {
    const int rows = model_->rowCount();
    QVERIFY(model_->rowByChatId(hikers_) > 0);
    QSignalSpy removed(model_, &QAbstractItemModel::rowsRemoved);
    // No chat is named, so no row may go.
    emit chatRepository()->chatClosedAndDeletedNotify(nullptr);
    QCOMPARE(model_->rowCount(), rows);
    emit chatRepository()->chatClosedAndDeletedNotify(chatRepository()->getChatById(hikers_));
    QCOMPARE(model_->rowByChatId(hikers_), -1);
    QCOMPARE(model_->rowCount(), rows - 1);
    // The row has gone already, so the repeated notice is passed over and the removal count stays
    // at 1.
    emit chatRepository()->chatClosedAndDeletedNotify(chatRepository()->getChatById(hikers_));
    QCOMPARE(removed.count(), 1);
    QVERIFY(model_->rowByChatId(team_) > 0);
    // The open chat's notice, once closed, drops the chat for every list: here it is gone
    // already, which is no inconsistency.
    StderrCapture capture;
    // Differs from the deletion in inconsistentSignalsLeaveTheRows(), where the chat had no row at
    // any time and the model asserts. Here the closing notice took the row, so the later result
    // has to pass in silence.
    emit chatRepository()->deleteChatResult(chatRepository()->getChatById(hikers_),
                                            CoreApi::DeleteChatResult(0));
    // On failure the captured output is printed with the message, which shows the assertion that
    // fired.
    QVERIFY2(!capture.text().contains(QStringLiteral("[DCHECK ")), qPrintable(capture.text()));
    QCOMPARE(removed.count(), 1);
}

#include "tst_chatlistmodel.moc"
