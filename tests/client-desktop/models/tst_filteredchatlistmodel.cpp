#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "chatlistentries.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/messageentry.h"
#include "models/chatlistmodel.h"
#include "models/filteredchatlistmodel.h"
#include "providers/filteredchatlistprovider.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "stderrcapture.h"

// The chat filter over the chat list of a real core signed in to the stand-in as anna, with the
// peer program as bert in a single chat and the groups "Team", "Family" and "teamwork". Both
// models run under fatal item model testers. The steps run in order over one core.

namespace {

using Tester = QAbstractItemModelTester;
using chatlisttest::entryAt;
using chatlisttest::OpenChatListModel;

QList<qint64> shownChats(const FilteredChatListModel& filter) {
    QList<qint64> ids;
    for (int row = 1; row < filter.rowCount(); ++row) ids << filter.chatIdAtRow(row);
    return ids;
}

QDateTime at(int hour) {
    return QDateTime(QDate(2026, 3, 1), QTime(hour, 0), Qt::UTC);
}

}  // namespace

class TestFilteredChatListModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void onlyLoadedChatsMatchAtOnce();
    void typedTextMatchesNamesInAnyCase();
    void deliveredIdsDecideAlone();
    void navigation();
    void movedChatLeavesTheOtherRows_data();
    void movedChatLeavesTheOtherRows();
    void onlyAChatListIsTaken();

private:
    // The source's chats among wanted, in the source's order.
    QList<qint64> inOrder(const QList<qint64>& wanted) const {
        QList<qint64> ids;
        for (int row = 1; row < list_->rowCount(); ++row) {
            const qint64 id = list_->chatIdByIndex(list_->index(row));
            if (wanted.contains(id)) ids << id;
        }
        return ids;
    }
    FilteredChatListProvider* provider() { return filter_->findChild<FilteredChatListProvider*>(); }
    qint64 newGroup(const QString& name) {
        qint64 group = 0;
        const auto chats = api_->createChatsManager();
        onCoreThread([&] { group = chats->requestCreateGroupChatV2({bertContact_}, name); });
        return group;
    }

    std::unique_ptr<ChatListModel> list_;
    std::unique_ptr<FilteredChatListModel> filter_;
    std::unique_ptr<Tester> listTester_;
    std::unique_ptr<Tester> filterTester_;
    qint64 team_ = 0;
    qint64 family_ = 0;
    qint64 teamwork_ = 0;
};

void TestFilteredChatListModel::initTestCase() {
    startWithChat();
    if (QTest::currentTestFailed()) return;
    team_ = newGroup(QStringLiteral("Team"));
    family_ = newGroup(QStringLiteral("Family"));
    teamwork_ = newGroup(QStringLiteral("teamwork"));
    QVERIFY(team_ > 0 && family_ > 0 && teamwork_ > 0);
    list_ = std::make_unique<ChatListModel>();
    listTester_ = std::make_unique<Tester>(list_.get(), Tester::FailureReportingMode::Fatal);
    list_->fetchMore({});
    QTRY_VERIFY_WITH_TIMEOUT(list_->isInitialized(), twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(inOrder({chat_, team_, family_, teamwork_}).size(), 4,
                              twocores::kWait);
}

void TestFilteredChatListModel::cleanupTestCase() {
    filterTester_.reset();
    filter_.reset();
    listTester_.reset();
    list_.reset();
    stopClient();
}

void TestFilteredChatListModel::onlyLoadedChatsMatchAtOnce() {
    filter_ = std::make_unique<FilteredChatListModel>();
    QCOMPARE(filter_->objectName(), QStringLiteral("FilteredChatListModel"));
    QVERIFY(!filter_->dynamicSortFilter());
    filterTester_ = std::make_unique<Tester>(filter_.get(), Tester::FailureReportingMode::Fatal);
    filter_->setSourceModel(list_.get());
    QCOMPARE(filter_->chatListModel(), list_.get());
    // No text: every row.
    QCOMPARE(filter_->rowCount(), list_->rowCount());
    // No chat is loaded on this side any more, so no name is known: only the hidden row stays.
    Registry::objectAs<ChatRepository>()->clearCache();
    filter_->setFilterString(QStringLiteral("team"));
    QCOMPARE(filter_->rowCount(), 1);
    QCOMPARE(filter_->chatIdAtRow(0), qint64(0));
    QCOMPARE(filter_->getFirstChat(), Int64(0));
}

void TestFilteredChatListModel::typedTextMatchesNamesInAnyCase() {
    // Reading the rows loads their chats.
    for (int row = 1; row < list_->rowCount(); ++row)
        list_->index(row).data(ChatListModel::ChatNameRole);
    for (const qint64 id : {team_, family_, teamwork_}) {
        QTRY_VERIFY_WITH_TIMEOUT(!list_->index(list_->rowByChatId(id))
                                      .data(ChatListModel::ChatNameRole)
                                      .toString()
                                      .isEmpty(),
                                 twocores::kWait);
    }
    QSignalSpy changed(filter_.get(), &FilteredChatListModel::filterStringChanged);
    // The same text again still tells the view, and filters again over the loaded names.
    filter_->setFilterString(QStringLiteral("team"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toString(), QStringLiteral("team"));
    QCOMPARE(filter_->property("filterString").toString(), QStringLiteral("team"));
    QCOMPARE(filter_->chatIdAtRow(0), qint64(0));
    QCOMPARE(shownChats(*filter_), inOrder({team_, teamwork_}));
    filter_->setProperty("filterString", QStringLiteral("FAMI"));
    QCOMPARE(changed.count(), 2);
    QCOMPARE(shownChats(*filter_), QList<qint64>{family_});
    filter_->setFilterString(QString());
    QCOMPARE(filter_->rowCount(), list_->rowCount());
    filter_->setFilterString(QStringLiteral("team"));
}

void TestFilteredChatListModel::deliveredIdsDecideAlone() {
    QSignalSpy answered(provider(), &FilteredChatListProvider::loaded);
    QVERIFY(answered.wait(twocores::kWait));
    const QList<qint64> answer = answered.first().first().value<QList<qint64>>();
    QVERIFY(answer.contains(team_) && answer.contains(teamwork_));
    QCOMPARE(shownChats(*filter_), inOrder(answer));

    // Whatever the names.
    filter_->setVisibleChats({family_});
    QCOMPARE(shownChats(*filter_), QList<qint64>{family_});
    // An empty answer leaves the names to decide.
    filter_->setVisibleChats({});
    QCOMPARE(shownChats(*filter_), inOrder({team_, teamwork_}));
    // A new text drops the ids at once.
    filter_->setVisibleChats({family_, team_});
    filter_->setFilterString(QStringLiteral("Work"));
    QCOMPARE(shownChats(*filter_), QList<qint64>{teamwork_});
}

void TestFilteredChatListModel::navigation() {
    filter_->setFilterString(QStringLiteral("team"));
    const QList<qint64> shown = shownChats(*filter_);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(filter_->getFirstChat(), Int64(shown.at(0)));
    QCOMPARE(filter_->getNextChat(shown.at(0)), Int64(shown.at(1)));
    QCOMPARE(filter_->getPreviousChat(shown.at(1)), Int64(shown.at(0)));
    QCOMPARE(filter_->rowByChatId(shown.at(1)), 2);
    // The ends, and a chat not shown.
    QCOMPARE(filter_->getNextChat(shown.at(1)), Int64(0));
    QCOMPARE(filter_->getPreviousChat(shown.at(0)), Int64(0));
    QCOMPARE(filter_->getNextChat(family_), Int64(0));
    QCOMPARE(filter_->getPreviousChat(family_), Int64(0));
    QCOMPARE(filter_->rowByChatId(family_), -1);
    QCOMPARE(filter_->chatIdAtRow(filter_->rowCount()), qint64(0));
}

void TestFilteredChatListModel::movedChatLeavesTheOtherRows_data() {
    QTest::addColumn<qint64>("chat");
    QTest::addColumn<int>("hour");
    QTest::addColumn<QList<qint64>>("shown");
    QTest::addColumn<int>("changes");
    // Chats 1 to 8 by their last messages, 8:00 down to 1:00; the even ones are shown.
    QTest::newRow("shown chat to the top") << qint64(6) << 20 << QList<qint64>{6, 2, 4, 8} << 2;
    QTest::newRow("shown chat to the bottom") << qint64(2) << 0 << QList<qint64>{4, 6, 8, 2} << 2;
    // Equal times: the greater id first.
    QTest::newRow("shown chat past a shown one")
        << qint64(8) << 3 << QList<qint64>{2, 4, 8, 6} << 2;
    QTest::newRow("shown chat past hidden ones only")
        << qint64(6) << 4 << QList<qint64>{2, 4, 6, 8} << 2;
    QTest::newRow("hidden chat to the top") << qint64(7) << 20 << QList<qint64>{2, 4, 6, 8} << 0;
    QTest::newRow("hidden chat to the bottom") << qint64(1) << 0 << QList<qint64>{2, 4, 6, 8} << 0;
}

// A list view drops its rows and goes back to the top on a layout change it is given no hint
// for: a chat moving in the source must reach the results as changes of its own row alone.
void TestFilteredChatListModel::movedChatLeavesTheOtherRows() {
    QFETCH(qint64, chat);
    QFETCH(int, hour);
    QFETCH(QList<qint64>, shown);
    QFETCH(int, changes);
    OpenChatListModel list;
    Tester listTester(&list, Tester::FailureReportingMode::Fatal);
    QList<ChatMetaInformation> infos;
    for (int id = 1; id <= 8; ++id) infos << ChatMetaInformation{id, at(0), at(9 - id)};
    list.onFullChatListLoaded(infos);
    FilteredChatListModel filter;
    Tester tester(&filter, Tester::FailureReportingMode::Fatal);
    filter.setSourceModel(&list);
    filter.setFilterString(QStringLiteral("x"));
    filter.setVisibleChats({2, 4, 6, 8});
    QCOMPARE(shownChats(filter), (QList<qint64>{2, 4, 6, 8}));
    const QPersistentModelIndex kept = filter.index(2, 0);
    QCOMPARE(filter.chatIdAtRow(kept.row()), qint64(4));

    // A proxy nobody has read since its source was set has no rows mapped yet.
    FilteredChatListModel unread;
    unread.setSourceModel(&list);
    unread.setFilterString(QStringLiteral("x"));
    unread.setVisibleChats({2, 4, 6, 8});

    QSignalSpy layouts(&filter, &QAbstractItemModel::layoutAboutToBeChanged);
    QSignalSpy resets(&filter, &QAbstractItemModel::modelAboutToBeReset);
    QSignalSpy removed(&filter, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&filter, &QAbstractItemModel::rowsInserted);
    list.onLastMessageChanged(chat, entryAt(chat, at(hour)));
    QCOMPARE(layouts.count(), 0);
    QCOMPARE(resets.count(), 0);
    QCOMPARE(removed.count() + inserted.count(), changes);
    QCOMPARE(shownChats(filter), shown);
    QCOMPARE(filter.chatIdAtRow(kept.row()), qint64(4));
    QCOMPARE(filter.rowByChatId(chat), shown.indexOf(chat) < 0 ? -1 : shown.indexOf(chat) + 1);
    QCOMPARE(shownChats(unread), shown);
    // The source's order holds for the next move too.
    list.onLastMessageChanged(3, entryAt(3, at(21)));
    QCOMPARE(shownChats(filter), shown);
    QCOMPARE(shownChats(unread), shown);
    filter.setFilterString(QString());
    QCOMPARE(filter.rowCount(), list.rowCount());
}

void TestFilteredChatListModel::onlyAChatListIsTaken() {
    QStringListModel other(QStringList{QStringLiteral("x")});
    {
        StderrCapture capture;
        filter_->setSourceModel(&other);
        const QString printed = capture.text();
        QCOMPARE(printed.count(QStringLiteral("[DCHECK ")), 1);
        QVERIFY(printed.contains(QStringLiteral("Source model must be ChatListModel")));
    }
    QCOMPARE(filter_->sourceModel(), list_.get());
    QCOMPARE(filter_->chatListModel(), list_.get());
    filter_->setSourceModel(nullptr);
    QVERIFY(!filter_->chatListModel());
    QCOMPARE(filter_->rowCount(), 0);
    QCOMPARE(filter_->getFirstChat(), Int64(0));
    // Without a list an answer does nothing.
    filter_->setVisibleChats({team_});
    QCOMPARE(filter_->rowCount(), 0);
}

QTEST_MAIN(TestFilteredChatListModel)
#include "tst_filteredchatlistmodel.moc"
