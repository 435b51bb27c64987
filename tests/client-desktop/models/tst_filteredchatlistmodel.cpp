#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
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

QList<qint64> shownChats(const FilteredChatListModel& filter) {
    QList<qint64> ids;
    for (int row = 1; row < filter.rowCount(); ++row) ids << filter.chatIdAtRow(row);
    return ids;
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
    FilteredChatListProvider* provider() {
        return filter_->findChild<FilteredChatListProvider*>();
    }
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
        QTRY_VERIFY_WITH_TIMEOUT(
            !list_->index(list_->rowByChatId(id)).data(ChatListModel::ChatNameRole).toString()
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
