#include <time.h>

#include <QAbstractItemModelTester>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "core/utils/postcall.h"
#include "entries/messagerepository.h"
#include "historyfixture.h"
#include "int64.h"
#include "models/chatmessagemodel.h"
#include "registry.h"
#include "repositories/contactrepository.h"
#include "utils/formatutils.h"

// The open chat's message list over a real core signed in to the stand-in as anna: histories of
// carl, dora and erik written into the core's messages storage and paged by the real chats
// facade, and the peer program as bert writing into an empty chat while it is open, shown by a
// QML list. Every model runs under a fatal item model tester. The steps run in order over one
// core.

namespace {

using historytest::Stored;
using Role = ChatMessageModel::Role;
using Tester = QAbstractItemModelTester;

const QDate kDay1(2026, 3, 1);
const QDate kDay2(2026, 3, 2);
const QDate kDay3(2026, 3, 3);

// The rows as text: "D <day>" a separator, "U <day>" the unread sign, "M <id>" a message.
QStringList rowsOf(const ChatMessageModel& model) {
    QStringList rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        const qint64 id = i.data(int(Role::Identificator)).value<Int64>();
        if (id != 0) {
            rows << QStringLiteral("M %1").arg(id);
            continue;
        }
        const QString date = i.data(int(Role::Date)).toDate().toString(Qt::ISODate);
        rows << (i.data(int(Role::Type)).toInt() == MessageEntry::Date ? QStringLiteral("D ")
                                                                       : QStringLiteral("U ")) +
                    date;
    }
    return rows;
}

QString dayRow(QDate day) {
    return QStringLiteral("D ") + day.toString(Qt::ISODate);
}
QString messageRow(qint64 id) {
    return QStringLiteral("M %1").arg(id);
}

// A model with its tester attached before anything happens to it.
struct Watched {
    Watched()
        : model(new ChatMessageModel), tester(model.get(), Tester::FailureReportingMode::Fatal) {}
    std::unique_ptr<ChatMessageModel> model;
    Tester tester;
};

}  // namespace

class TestChatMessageModel : public historytest::HistoryFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void firstPageAroundTheFirstUnread();
    void replyRoles();
    void placementByTimeAndId();
    void pushedWhileTheFirstPageLoads();
    void pushedMessagesThatLeftTheCacheKeepTheirPlace();
    void removalsThroughTheFacade();
    void positioning();
    void pagingThroughALongHistory();
    void peerMessagesInAQmlList();
    void ownMessagesBeingSentStayLast();
    void ownMessageSentBeforeEarlierOnesKeepsItsTurn();
    void ownMessageSentAfterMidnightGoesUnderTheNewDay();
    void withoutARepository();

private:
    MessageRepository* repository() {
        return static_cast<MessageRepository*>(Registry::objectAs<IMessageRepository>());
    }
    std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats() { return api_->createChatsManager(); }
    // Sets the chat and waits for its first page.
    void open(ChatMessageModel& model, qint64 chatId);
    void waitIdle(ChatMessageModel& model) {
        QTRY_VERIFY_WITH_TIMEOUT(!model.isBusy(), twocores::kWait);
    }
    // The rows of the messages from..to of a history, with the unread sign before unread.
    QStringList expectedRows(const QList<qint64>& ids, const QList<Stored>& history, int from,
                             int to, int unread = -1);
    // Reads the message into the repository's cache, as a message the user saw elsewhere.
    void cache(qint64 id);
    // Announces a stored message as the repository does when one arrives.
    void announce(qint64 chatId, qint64 id) {
        onCoreThread([&] { repository()->onMessageAdded_nonGUI(chatId, id); });
        QCoreApplication::sendPostedEvents();
    }
    bool remove(qint64 chatId, const QList<qint64>& ids);

    Peer carl_;
    Peer dora_;
    Peer erik_;
    QList<Stored> carlHistory_;
    QList<qint64> carlIds_;
    QList<qint64> doraIds_;
    QList<qint64> erikIds_;
    std::unique_ptr<Watched> carlView_;
};

void TestChatMessageModel::initTestCase() {
    makeClient();
    QVERIFY(client_->initialize());
    qmlRegisterType<ChatMessageModel>("com.desktop.project.models", 1, 0, "ChatMessageModel");
    qmlRegisterSingletonType<FormatUtils>(
        "com.desktop.project", 1, 0, "FormatUtils",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new FormatUtils(); });
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    carl_ = addPeer(QStringLiteral("carl"), 0xC5);
    dora_ = addPeer(QStringLiteral("dora"), 0xD5);
    erik_ = addPeer(QStringLiteral("erik"), 0xE5);
    QVERIFY(carl_.chat > 0 && dora_.chat > 0 && erik_.chat > 0);

    // Three days of 30, the last 10 unread; 88 replies to 87.
    carlHistory_ =
        historytest::day(kDay1, 30) + historytest::day(kDay2, 30) + historytest::day(kDay3, 30);
    for (int i = 80; i < 90; ++i) carlHistory_[i].read = false;
    carlHistory_[88].replyTo = 87;
    carlIds_ = store(carl_, carlHistory_);
    QCOMPARE(carlIds_.size(), 90);

    // 1 200 messages ten minutes apart, over nine days.
    QList<Stored> long_;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    for (int i = 0; i < 1200; ++i) long_.append({start.addSecs(600 * i), true, -1, {}});
    erikIds_ = store(erik_, long_);
    QCOMPARE(erikIds_.size(), 1200);
}

void TestChatMessageModel::cleanupTestCase() {
    carlView_.reset();
    stopClient();
}

void TestChatMessageModel::open(ChatMessageModel& model, qint64 chatId) {
    model.setFetchPortion(50);
    model.setChatId(chatId);
    QVERIFY(model.isBusy());
    waitIdle(model);
}

QStringList TestChatMessageModel::expectedRows(const QList<qint64>& ids,
                                               const QList<Stored>& history, int from, int to,
                                               int unread) {
    QStringList rows;
    QDate day;
    for (int i = from; i <= to; ++i) {
        const QDate d = history.at(i).at.date();
        if (i == from || d != day) rows << dayRow(d);
        day = d;
        if (i == unread) rows << QStringLiteral("U ") + d.toString(Qt::ISODate);
        rows << messageRow(ids.at(i));
    }
    return rows;
}

void TestChatMessageModel::cache(qint64 id) {
    bool done = false;
    repository()->requestMessage(
        id, Delegate<qint64, const QSharedPointer<MessageEntry>&>(
                this, [&done](qint64, const QSharedPointer<MessageEntry>&) { done = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(done, twocores::kWait);
}

bool TestChatMessageModel::remove(qint64 chatId, const QList<qint64>& ids) {
    bool removed = false;
    onCoreThread([&] {
        chats()->removeChatMessages(
            chatId, ids,
            CoreApi::RemoveChatMessagesResultDelegate(
                DirectDelivery, [&removed](CoreApi::RemoveChatMessagesResult result,
                                           const QList<CoreApi::MessageRemoveResultStruct>&) {
                    removed = result == CoreApi::RemoveChatMessagesResult::Ok;
                }));
    });
    return removed;
}

void TestChatMessageModel::firstPageAroundTheFirstUnread() {
    carlView_ = std::make_unique<Watched>();
    ChatMessageModel& model = *carlView_->model;
    QSignalSpy centre(&model, &ChatMessageModel::centerViewOnMessage);
    open(model, carl_.chat);
    // 25 before the first unread message and everything after it.
    QCOMPARE(rowsOf(model), expectedRows(carlIds_, carlHistory_, 55, 89, 80));
    QCOMPARE(centre.count(), 1);
    QCOMPARE(qint64(centre.first().first().value<Int64>()), carlIds_.at(80));
    QVERIFY(!model.canFetchNext());
    QVERIFY(model.canFetchPrevious());
    QCOMPARE(model.lastMessageIndex().row(), model.rowCount() - 1);

    // Older pages go under their own separators; the sign stays where it was.
    model.fetchPrevious();
    waitIdle(model);
    QCOMPARE(rowsOf(model), expectedRows(carlIds_, carlHistory_, 5, 89, 80));
    model.fetchPrevious();
    waitIdle(model);
    QCOMPARE(rowsOf(model), expectedRows(carlIds_, carlHistory_, 0, 89, 80));
    QVERIFY(!model.canFetchPrevious());
    QCOMPARE(centre.count(), 1);
}

void TestChatMessageModel::replyRoles() {
    ChatMessageModel& model = *carlView_->model;
    const auto at = [&](int message, Role role) {
        return model.index(model.getMessageIndex(carlIds_.at(message)), 0).data(int(role));
    };
    // Without a reply: a plain 0, not an invalid variant.
    const QVariant none = at(89, Role::ReplyMessageId);
    QCOMPARE(none.userType(), int(QMetaType::LongLong));
    QCOMPARE(none.toLongLong(), qint64(0));
    QVERIFY(!at(89, Role::ReplyText).isValid());

    QCOMPARE(qint64(at(88, Role::ReplyMessageId).value<Int64>()), carlIds_.at(87));
    QCOMPARE(at(88, Role::ReplyText).toString(),
             repository()->findMessage(carlIds_.at(87))->textForReply());
    QVERIFY(at(88, Role::ReplyText).toString().contains(QStringLiteral("message 27")));
    QCOMPARE(at(88, Role::ReplyType).toInt(), int(MessageEntry::Text));

    // A sender not cached yet: no name, then the name once the contact is loaded.
    auto* contacts = Registry::objectAs<ContactRepository>();
    contacts->clearCache();
    QVERIFY(at(88, Role::ReplySenderName).toString().isNull());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    contacts->load(contacts->getContactById(carl_.contact));
    const int row = model.getMessageIndex(carlIds_.at(88));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(changed.cbegin(), changed.cend(),
                                         [row](const QList<QVariant>& args) {
                                             return args.at(0).toModelIndex().row() == row;
                                         }),
                             twocores::kWait);
    QVERIFY(!at(88, Role::ReplySenderName).toString().isEmpty());

    // Renaming the sender announces the quote again in the open chat, with the new name as it
    // is, markup and all.
    const QString renamed = QStringLiteral("<b>Carl</b> & Co");
    changed.clear();
    bool stored = false;
    onCoreThread([&] {
        stored = api_->createContactsManager()->updateContactNameStrings(carl_.contact, renamed,
                                                                         QString());
    });
    QVERIFY(stored);
    QTRY_VERIFY_WITH_TIMEOUT(
        std::any_of(changed.cbegin(), changed.cend(),
                    [row](const QList<QVariant>& args) {
                        const auto roles = args.at(2).value<QVector<int>>();
                        return args.at(0).toModelIndex().row() <= row &&
                               args.at(1).toModelIndex().row() >= row &&
                               (roles.isEmpty() || roles.contains(int(Role::ReplySenderName)));
                    }),
        twocores::kWait);
    QCOMPARE(at(88, Role::ReplySenderName).toString(), renamed);

    // The reply and the message it quotes left the cache, as after scrolling through a long
    // chat: the row is read again, and its quote comes back, announced with its id.
    repository()->clearCache();
    QVERIFY(!at(88, Role::Type).isValid());
    QTRY_VERIFY_WITH_TIMEOUT(at(88, Role::Type).isValid(), twocores::kWait);
    changed.clear();
    QCOMPARE(at(88, Role::ReplyMessageId).toLongLong(), qint64(0));
    QTRY_VERIFY_WITH_TIMEOUT(std::any_of(changed.cbegin(), changed.cend(),
                                         [row](const QList<QVariant>& args) {
                                             const auto roles = args.at(2).value<QVector<int>>();
                                             return args.at(0).toModelIndex().row() <= row &&
                                                    args.at(1).toModelIndex().row() >= row &&
                                                    roles.contains(int(Role::ReplyMessageId));
                                         }),
                             twocores::kWait);
    QCOMPARE(qint64(at(88, Role::ReplyMessageId).value<Int64>()), carlIds_.at(87));
    QVERIFY(at(88, Role::ReplyText).toString().contains(QStringLiteral("message 27")));
    QCOMPARE(at(88, Role::ReplyType).toInt(), int(MessageEntry::Text));

    // Every row's map carries the role names; markers answer type and date only.
    const QVariantMap map = model.getMessageData(carlIds_.at(88));
    QCOMPARE(map.size(), 22);
    QCOMPARE(map.value(QStringLiteral("replyMessageId")).value<Int64>().value(), carlIds_.at(87));
    QCOMPARE(model.index(0, 0).data(int(Role::Type)).toInt(), int(MessageEntry::Date));
    QVERIFY(!model.index(0, 0).data(int(Role::DateTime)).isValid());
    QVERIFY(!model.index(1, 0).data(int(Role::RolesCount)).isValid());
}

void TestChatMessageModel::placementByTimeAndId() {
    // Two messages within the same second, and a day with a single message between others.
    const QDateTime noon(kDay2, QTime(12, 0));
    QList<Stored> history{{QDateTime(kDay1, QTime(10, 0)), true, -1, {}},
                          {QDateTime(kDay2, QTime(10, 0)), true, -1, {}},
                          {noon, true, -1, {}},
                          {noon, true, -1, {}},
                          {QDateTime(kDay3, QTime(10, 0)), true, -1, {}}};
    doraIds_ = store(dora_, history);
    QCOMPARE(doraIds_.size(), 5);
    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, dora_.chat);
    const QList<qint64>& d = doraIds_;
    QCOMPARE(rowsOf(model),
             (QStringList{dayRow(kDay1), messageRow(d[0]), dayRow(kDay2), messageRow(d[1]),
                          messageRow(d[2]), messageRow(d[3]), dayRow(kDay3), messageRow(d[4])}));

    // Pushed: one with the newest row's time, one between two rows, one on a day of its own
    // before them all; an id already shown is not added again.
    QSignalSpy counted(&model, &ChatMessageModel::countChanged);
    const QList<qint64> late =
        store(dora_, {{QDateTime(kDay3, QTime(10, 0)), true, -1, {}},
                      {QDateTime(kDay2, QTime(11, 0)), true, -1, {}},
                      {QDateTime(QDate(2026, 2, 27), QTime(8, 0)), true, -1, {}}});
    QCOMPARE(late.size(), 3);
    // The rows keep their places after their entries left the cache.
    repository()->clearCache();
    for (const qint64 id : late) announce(dora_.chat, id);
    announce(dora_.chat, d[4]);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 12, twocores::kWait);
    QCOMPARE(rowsOf(model),
             (QStringList{dayRow(QDate(2026, 2, 27)), messageRow(late[2]), dayRow(kDay1),
                          messageRow(d[0]), dayRow(kDay2), messageRow(d[1]), messageRow(late[1]),
                          messageRow(d[2]), messageRow(d[3]), dayRow(kDay3), messageRow(d[4]),
                          messageRow(late[0])}));
    QVERIFY(counted.count() >= 3);
    QCOMPARE(counted.last().first().toInt(), model.rowCount());
    doraIds_ = {late[2], d[0], d[1], late[1], d[2], d[3], d[4], late[0]};
}

void TestChatMessageModel::pushedWhileTheFirstPageLoads() {
    Watched view;
    ChatMessageModel& model = *view.model;
    model.setFetchPortion(50);
    model.setChatId(dora_.chat);
    // Stored and announced after the page was asked for, before its answer is taken: the wait
    // for the core handles no events of this thread, so the answer cannot come in meanwhile.
    qint64 pushed = 0;
    MessageEntry::GhostDataType ghost;
    QSemaphore stored;
    postCall(core_.get(), [&] {
        pushed = store(dora_, {{QDateTime(kDay3, QTime(18, 0)), true, -1, {}}}).value(0);
        if (pushed > 0) ghost = MessageRepository::fetchMessageGhostData_nonGUI(pushed, chats());
        stored.release();
    });
    stored.acquire();
    QVERIFY(pushed > 0);
    QVERIFY(model.isBusy());
    repository()->addMessage(repository()->createEntry(ghost));
    emit repository()->messageAdded(dora_.chat, pushed);
    emit repository()->messageAdded(dora_.chat, doraIds_.last());
    waitIdle(model);
    const QStringList rows = rowsOf(model);
    QCOMPARE(rows.count(messageRow(pushed)), 1);
    QCOMPARE(rows.last(), messageRow(pushed));
    QCOMPARE(rows.count(messageRow(doraIds_.last())), 1);
    doraIds_.append(pushed);
}

// Many messages announced while the first page loads (those missed while away) push the first
// of them out of the repository's cache before the page comes. Each still goes to its place by
// its time, and paging up still reaches the oldest message.
void TestChatMessageModel::pushedMessagesThatLeftTheCacheKeepTheirPlace() {
    // A dump of every row at each of the many insertions would take minutes.
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.debug=false"));
    const auto logging = qScopeGuard([] {
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\napp.*.debug=true"));
    });
    const Peer hugo = addPeer(QStringLiteral("hugo"), 0x75);
    QVERIFY(hugo.chat > 0);
    const QList<Stored> older = historytest::day(kDay1, 60);
    const QList<qint64> ids = store(hugo, older);
    QCOMPARE(ids.size(), 60);
    Watched view;
    ChatMessageModel& model = *view.model;
    model.setFetchPortion(20);
    model.setChatId(hugo.chat);
    // More than the repository's cache holds, each announced as it arrives.
    const QList<Stored> missed = historytest::day(kDay2, 600) + historytest::day(kDay3, 500);
    QList<qint64> pushed;
    QList<MessageEntry::GhostDataType> ghosts;
    QSemaphore stored;
    postCall(core_.get(), [&] {
        pushed = store(hugo, missed);
        for (const qint64 id : pushed)
            ghosts << MessageRepository::fetchMessageGhostData_nonGUI(id, chats());
        stored.release();
    });
    stored.acquire();
    QCOMPARE(pushed.size(), missed.size());
    QVERIFY(model.isBusy());
    for (int i = 0; i < pushed.size(); ++i) {
        repository()->addMessage(repository()->createEntry(ghosts.at(i)));
        emit repository()->messageAdded(hugo.chat, pushed.at(i));
    }
    waitIdle(model);

    const QList<qint64> allIds = ids + pushed;
    // The message rows in time order, each once.
    const auto messageRows = [&model] { return rowsOf(model).filter(QStringLiteral("M ")); };
    const auto expected = [&allIds](int from) {
        QStringList rows;
        for (int i = from; i < allIds.size(); ++i) rows << messageRow(allIds.at(i));
        return rows;
    };
    QTRY_COMPARE_WITH_TIMEOUT(messageRows(), expected(40), twocores::kWait);
    for (int page = 0; page < 10 && model.canFetchPrevious(); ++page) {
        model.fetchPrevious();
        waitIdle(model);
    }
    QCOMPARE(messageRows(), expected(0));
    // No day without its date.
    QVERIFY(!rowsOf(model).contains(QStringLiteral("D ")));
}

void TestChatMessageModel::removalsThroughTheFacade() {
    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, dora_.chat);
    const QList<qint64>& d = doraIds_;
    QCOMPARE(model.rowCount(), 13);
    QSignalSpy counted(&model, &ChatMessageModel::countChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Another chat's removal changes nothing here.
    QVERIFY(remove(carl_.chat, {carlIds_.at(0)}));
    settle();
    QCOMPARE(removed.count(), 0);
    QCOMPARE(counted.count(), 0);

    // The only message of its day takes the separator with it.
    QVERIFY(remove(dora_.chat, {d[0]}));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 11, twocores::kWait);
    QVERIFY(!rowsOf(model).contains(dayRow(QDate(2026, 2, 27))));
    QCOMPARE(rowsOf(model).first(), dayRow(kDay1));

    // The newest day emptied: no separator is left at the end.
    QVERIFY(remove(dora_.chat, {d[6], d[7], d[8]}));
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 7, twocores::kWait);
    QCOMPARE(rowsOf(model).last(), messageRow(d[5]));
    QCOMPARE(counted.last().first().toInt(), 7);
}

void TestChatMessageModel::positioning() {
    Watched view;
    ChatMessageModel& model = *view.model;
    model.setPrefetchPortion(10);
    open(model, erik_.chat);
    QCOMPARE(rowsOf(model).last(), messageRow(erikIds_.last()));
    QVERIFY(!model.canFetchNext());
    QSignalSpy centre(&model, &ChatMessageModel::centerViewOnMessage);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

    // Loaded: only centred.
    model.showMessage(erikIds_.at(1190));
    QCOMPARE(centre.count(), 1);
    QCOMPARE(qint64(centre.takeFirst().first().value<Int64>()), erikIds_.at(1190));
    QCOMPARE(reset.count(), 0);
    QVERIFY(!model.isBusy());

    // Not cached: nothing at all.
    model.showMessage(erikIds_.at(100));
    QCOMPARE(centre.count(), 0);
    QCOMPARE(reset.count(), 0);

    // Cached but not loaded: the rows are replaced by a page around it, then centred once.
    cache(erikIds_.at(100));
    model.showMessage(erikIds_.at(100));
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.rowCount(), 0);
    waitIdle(model);
    QCOMPARE(centre.count(), 1);
    QCOMPARE(qint64(centre.first().first().value<Int64>()), erikIds_.at(100));
    QStringList messages = rowsOf(model).filter(QStringLiteral("M "));
    QCOMPARE(messages.size(), 50);
    QCOMPARE(messages.first(), messageRow(erikIds_.at(75)));
    QVERIFY(model.canFetchNext());
    QVERIFY(model.canFetchPrevious());

    model.showLastMessage();
    QCOMPARE(reset.count(), 2);
    waitIdle(model);
    QCOMPARE(rowsOf(model).last(), messageRow(erikIds_.last()));
    QVERIFY(!model.canFetchNext());

    // A page of nothing is refused by the repository: the model must not wait for it.
    model.setFetchPortion(0);
    model.showLastMessage();
    QVERIFY(!model.isBusy());
    QVERIFY(!model.canFetchPrevious());
    model.setFetchPortion(50);
    model.showLastMessage();
    QVERIFY(model.isBusy());
    waitIdle(model);
    QCOMPARE(rowsOf(model).last(), messageRow(erikIds_.last()));
}

void TestChatMessageModel::pagingThroughALongHistory() {
    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, erik_.chat);
    // A second request while one is out is dropped: one page comes, no answer is left over.
    const QString ignored = QStringLiteral("ignore request");
    const int logged = log_->count(ignored);
    model.fetchPrevious();
    model.fetchPrevious();
    waitIdle(model);
    settle();
    QCOMPARE(rowsOf(model).filter(QStringLiteral("M ")).size(), 100);
    QCOMPARE(log_->count(ignored), logged);
    while (model.canFetchPrevious()) {
        const int before = model.rowCount();
        model.fetchPrevious();
        waitIdle(model);
        QVERIFY(model.rowCount() > before);
    }
    cache(erikIds_.first());
    model.showMessage(erikIds_.first());
    waitIdle(model);
    while (model.canFetchNext()) {
        const int before = model.rowCount();
        model.fetchNext();
        waitIdle(model);
        QVERIFY(model.rowCount() > before);
    }
    // Every message once, in order, one separator per day; more than the entry cache holds.
    const QStringList rows = rowsOf(model);
    const QStringList messages = rows.filter(QStringLiteral("M "));
    QCOMPARE(messages.size(), 1200);
    for (int i = 0; i < 1200; ++i) QCOMPARE(messages.at(i), messageRow(erikIds_.at(i)));
    QCOMPARE(rows.filter(QStringLiteral("D ")).size(), 9);
    // Rows whose entries left the cache come back.
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex i = model.index(r, 0);
        QTRY_VERIFY_WITH_TIMEOUT(i.data(int(Role::Type)).isValid(), twocores::kWait);
        QVERIFY(i.data(int(Role::Date)).toDate().isValid());
        if (i.data(int(Role::Type)).toInt() != MessageEntry::Date) {
            QVERIFY(i.data(int(Role::DateTime)).toDateTime().isValid());
            QCOMPARE(i.data(int(Role::Direction)).toInt(), int(MessageEntry::Incoming));
        }
    }
}

void TestChatMessageModel::peerMessagesInAQmlList() {
    startPeer();
    if (QTest::currentTestFailed()) return;
    const qint64 bertChat = openSingleChat(bertHash_);
    QVERIFY(bertChat > 0);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    const QByteArray peerChat = opened.value(2);

    // West of UTC, where a day handed to QML as a Date at midnight UTC is the day before.
    const QByteArray zone = qgetenv("TZ");
    qputenv("TZ", "HST10");
    tzset();
    const auto restoreZone = qScopeGuard([zone] {
        zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
        tzset();
    });
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick 2.12
        import QtQuick.Window 2.12
        import com.desktop.project 1.0
        import com.desktop.project.models 1.0
        Window {
            width: 200; height: 600; visible: true
            property alias messages: messages
            property alias list: list
            property int shown: messages.count
            ChatMessageModel { id: messages; fetchPortion: 50 }
            ListView {
                id: list
                anchors.fill: parent
                model: messages
                delegate: Item {
                    objectName: "row"
                    property int row: index
                    // 15: a day separator.
                    property string day: model.type === 15
                                         ? FormatUtils.formatRelativeDate(model.date) : ""
                    width: 10; height: 10
                }
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto* model = qobject_cast<ChatMessageModel*>(root->property("messages").value<QObject*>());
    QVERIFY(model);
    QCOMPARE(model->objectName(), QStringLiteral("ChatMessageModel"));
    Tester tester(model, Tester::FailureReportingMode::Fatal);
    auto* list = root->property("list").value<QQuickItem*>();
    QVERIFY(list);
    const auto delegates = [list] {
        QSet<int> rows;
        const QList<QQuickItem*> items =
            list->property("contentItem").value<QQuickItem*>()->childItems();
        for (QQuickItem* item : items) {
            if (item->objectName() == QLatin1String("row") && item->isVisible())
                rows.insert(item->property("row").toInt());
        }
        return rows;
    };
    const auto dayShown = [list](int row) {
        const QList<QQuickItem*> items =
            list->property("contentItem").value<QQuickItem*>()->childItems();
        for (QQuickItem* item : items) {
            if (item->objectName() == QLatin1String("row") && item->property("row").toInt() == row)
                return item->property("day").toString();
        }
        return QString();
    };
    const auto allRows = [model] {
        QSet<int> rows;
        for (int r = 0; r < model->rowCount(); ++r) rows.insert(r);
        return rows;
    };

    model->setChatId(bertChat);
    waitIdle(*model);
    QCOMPARE(model->rowCount(), 0);
    QSignalSpy counted(model, &ChatMessageModel::countChanged);

    // The first message of an empty chat brings its day's separator.
    QCOMPARE(twocores::words(peer_.ask("send " + peerChat + " hello anna")).value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(root->property("shown").toInt(), 2, 30000);
    QVERIFY(!counted.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(delegates(), allRows(), twocores::kWait);
    const qint64 first = model->index(1, 0).data(int(Role::Identificator)).value<Int64>();
    QCOMPARE(dayShown(0), QStringLiteral("Today"));

    QCOMPARE(twocores::words(peer_.ask("send " + peerChat + " are you there")).value(0),
             QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(root->property("shown").toInt(), 3, 30000);
    QCOMPARE(counted.last().first().toInt(), 3);
    QTRY_COMPARE_WITH_TIMEOUT(delegates(), allRows(), twocores::kWait);

    QVERIFY(remove(bertChat, {first}));
    QTRY_COMPARE_WITH_TIMEOUT(root->property("shown").toInt(), 2, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(delegates(), allRows(), twocores::kWait);
    QVERIFY(model->getMessageIndex(first) < 0);
}

// Last: the registry deletes what it lets go of.
void TestChatMessageModel::ownMessagesBeingSentStayLast() {
    // Dora's chat as the removals left it: its last row is on day 2 at noon.
    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, dora_.chat);
    const QStringList before = rowsOf(model);
    QVERIFY(!before.isEmpty());
    QCOMPARE(before.last(), messageRow(doraIds_.at(5)));

    // Until the service takes them, own messages have local times, which can be earlier than
    // the rows' server times, or on the day before theirs.
    Stored earlier{QDateTime(kDay2, QTime(11, 30)), true, -1, {}};
    earlier.sending = true;
    Stored dayBefore{QDateTime(kDay1, QTime(8, 0)), true, -1, {}};
    dayBefore.sending = true;
    const QList<qint64> sending = store(dora_, {earlier, dayBefore});
    QCOMPARE(sending.size(), 2);
    for (const qint64 id : sending) announce(dora_.chat, id);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), before.size() + 2, twocores::kWait);
    QCOMPARE(rowsOf(model), before + QStringList({messageRow(sending[0]), messageRow(sending[1])}));

    // One received meanwhile goes before them.
    const QList<qint64> received = store(dora_, {{QDateTime(kDay2, QTime(13, 0)), true, -1, {}}});
    QCOMPARE(received.size(), 1);
    announce(dora_.chat, received[0]);
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), before.size() + 3, twocores::kWait);
    QCOMPARE(rowsOf(model), before + QStringList({messageRow(received[0]), messageRow(sending[0]),
                                                  messageRow(sending[1])}));
}

// Three messages forwarded at once, files first: the text behind them is taken by the service
// while the files still upload. The first page of the chat shows them in the order they were sent,
// and so does the last page loaded anew.
void TestChatMessageModel::ownMessageSentBeforeEarlierOnesKeepsItsTurn() {
    const Peer fred = addPeer(QStringLiteral("fred"), 0xF5);
    QVERIFY(fred.chat > 0);
    const QList<qint64> history = store(fred, historytest::day(kDay3, 3));
    QCOMPARE(history.size(), 3);
    const QDateTime at(kDay3, QTime(11, 0));
    QList<Stored> forwarded;
    for (int i = 0; i < 3; ++i) {
        Stored own{at.addMSecs(i), true, -1, QStringLiteral("forwarded %1").arg(i)};
        own.sending = true;
        forwarded << own;
    }
    const QList<qint64> sent = store(fred, forwarded);
    QCOMPARE(sent.size(), 3);
    onCoreThread([&] {
        core_->chatsMessagesModel_->onUploadingComplete(quint64(sent.last()), at.addSecs(5));
    });

    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, fred.chat);
    QStringList expected{dayRow(kDay3)};
    for (const qint64 id : history + sent) expected << messageRow(id);
    QCOMPARE(rowsOf(model), expected);
    // Loaded again from the end, as the to-bottom button does: each of them once.
    model.showLastMessage();
    waitIdle(model);
    QCOMPARE(rowsOf(model), expected);
}

// Written just before midnight and taken by the service after it: the row moves under the new
// day, as a list opened afresh has it, and the next message of that day joins it there.
void TestChatMessageModel::ownMessageSentAfterMidnightGoesUnderTheNewDay() {
    const Peer gina = addPeer(QStringLiteral("gina"), 0x95);
    QVERIFY(gina.chat > 0);
    const QList<qint64> history = store(gina, historytest::day(kDay2, 2));
    QCOMPARE(history.size(), 2);
    Watched view;
    ChatMessageModel& model = *view.model;
    open(model, gina.chat);
    Stored own{QDateTime(kDay2, QTime(23, 58)), true, -1, QStringLiteral("good night")};
    own.sending = true;
    const QList<qint64> sent = store(gina, {own});
    QCOMPARE(sent.size(), 1);
    announce(gina.chat, sent[0]);
    QStringList expected{dayRow(kDay2), messageRow(history[0]), messageRow(history[1]),
                         messageRow(sent[0])};
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), expected, twocores::kWait);

    onCoreThread([&] {
        core_->chatsMessagesModel_->onUploadingComplete(quint64(sent[0]),
                                                        QDateTime(kDay3, QTime(0, 1)));
    });
    expected.insert(3, dayRow(kDay3));
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), expected, twocores::kWait);

    const QList<qint64> received = store(gina, {{QDateTime(kDay3, QTime(0, 2)), true, -1, {}}});
    QCOMPARE(received.size(), 1);
    announce(gina.chat, received[0]);
    expected << messageRow(received[0]);
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(model), expected, twocores::kWait);

    Watched reopened;
    open(*reopened.model, gina.chat);
    QCOMPARE(rowsOf(*reopened.model), expected);
}

void TestChatMessageModel::withoutARepository() {
    Registry::unregisterObject(typeid(IMessageRepository));
    const QString missing = QStringLiteral("fetch Message repository is not available!");
    const int logged = log_->count(missing);
    Watched view;
    ChatMessageModel& model = *view.model;
    model.setChatId(carl_.chat);
    QCOMPARE(log_->count(missing), logged + 1);
    // Not waiting for good: a later request goes out once there is a repository.
    QVERIFY(!model.isBusy());
    QCOMPARE(model.rowCount(), 0);
    Registry::registerObject(typeid(IMessageRepository), new MessageRepository(api_, nullptr));
    model.showLastMessage();
    QVERIFY(model.isBusy());
    waitIdle(model);
    QCOMPARE(rowsOf(model).last(), messageRow(carlIds_.last()));
}

QTEST_MAIN(TestChatMessageModel)
#include "tst_chatmessagemodel.moc"
