/*
 * Drives a CallListModel against a live core and compares its rows, roles and signals after each
 * step. initTestCase brings up sound, client and peer, stores the calls and keeps their ids in
 * ids_, which later steps hold the rows against. firstPageComesAsPlaceholdersThenFills creates
 * model_, and the later slots that use it start from the rows the one before left: 50, 130, 131,
 * 130, then 50 again. Rows and their details arrive asynchronously, so checks mostly wait for a
 * condition first. Direct writes to the core's models go through onCoreThread.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "clientfixture.h"
#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "models/calllistmodel.h"
#include "pulsetestdaemon.h"
#include "registry.h"
#include "repositories/icallrepository.h"

// The call history list over a real core signed in to the stand-in as anna, with 130 calls
// written into its calls storage and the peer program as bert to call while the list is shown:
// paging, filling, filtering, deleting and clearing as the rows show them. The steps run in
// order over one core and one model.

using namespace twocores;
using Role = CallListModel::Role;
using CallState = CallListModel::State;

namespace {

// Gives pages of 50, 50 and 30, so that the last page is a short one.
constexpr int kStored = 130;

// The stored calls go round these four kinds, oldest first.
struct Kind {
    bool incoming;
    CoreApi::CallResult result;
    // What the model must show for the pair above: Canceled alone does not decide it, as the
    // direction picks IncomingCanceled or OutgoingCanceled.
    CallState state;
};
const Kind kKinds[] = {
    {true, CoreApi::CallResult::Declined, CallState::IncomingDeclined},
    {true, CoreApi::CallResult::Canceled, CallState::IncomingCanceled},
    {false, CoreApi::CallResult::Canceled, CallState::OutgoingCanceled},
    {false, CoreApi::CallResult::Outgoing, CallState::OutgoingSuccessful},
};

QVariant value(const QAbstractItemModel& model, int row, Role role) {
    return model.data(model.index(row, 0), int(role));
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, so moving one changes the
// rows the next ones start from.
class TestCallListModel : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void figureOutCallState_data();
    void figureOutCallState();
    void clearingWithoutAListDeletesNothing();
    void firstPageComesAsPlaceholdersThenFills();
    void rolesOutsideTheTableGiveNothing();
    void fetchMorePagesToTheEnd();
    void aNameThatComesLateShowsInItsRows();
    void aNewCallIsTheTopRow();
    void deletedRecordLeavesWhenReported();
    void filterReplacesTheRows();
    void reloadWhileFilteredAsksForOnePage();
    void detailsOfAGoneRowAreDropped();
    void emptyFilterListsEveryCallAgain_data();
    void emptyFilterListsEveryCallAgain();
    void clearHistoryEmptiesAndNewCallsStillShow();

private:
    // Registers a contact under the hash, names it and opens its chat, whose id is returned. The
    // lambda writes to locals by reference, so this relies on onCoreThread returning only after it
    // has run.
    qint64 contactChat(const QByteArray& hash, const QString& name) {
        qint64 contact = 0;
        qint64 chat = 0;
        onCoreThread([&] {
            core_->contactsModel_->addNewRegisteredContactByHash(hash, contact);
            core_->contactsModel_->updateContactNameStrings(contact, name, QString(), true);
            chat = core_->chatsModel_->requestOpenSingleChat(contact);
        });
        return chat;
    }
    // A row counts as filled once it has a caller name, since a placeholder's name is empty.
    // Callers poll this, as names arrive row by row; a listed contact without any name would keep
    // it false until the timeout.
    bool filled(int rows) {
        if (model_->rowCount() != rows) return false;
        for (int row = 0; row < rows; ++row)
            if (value(*model_, row, Role::CallerName).toString().isEmpty()) return false;
        return true;
    }
    // anna calls bert and hangs up before he answers.
    void cancelledCallToBert() {
        Registry::objectAs<ICallRepository>()->requestStartCall(bertChat_);
        // Hanging up waits until bert's side reports the call, so that the call has really reached
        // him. A failed check here leaves only this helper, and the calling slot goes on.
        QVERIFY(!peer_.waitFor("call-incoming", kWait).isEmpty());
        Registry::objectAs<ICallRepository>()->requestHangupCall(bertChat_);
        QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    }

    // One daemon serves both sides: initTestCase applies index 0 to this process and starts the
    // peer with the environment for index 1.
    PulseTestDaemon daemon_{1, {{"spk-anna", "mic-anna", 440}, {"spk-bert", "mic-bert", 660}}};
    std::unique_ptr<CallListModel> model_;
    // Declared after model_, so it is destroyed before the model it watches.
    std::unique_ptr<QAbstractItemModelTester> tester_;
    // Row r of a full, unfiltered list matches ids_.at(r), which is stored call 129 - r.
    QList<qint64> ids_;  // newest first
    qint64 bertChat_ = 0;
    qint64 mariaChat_ = 0;
};

void TestCallListModel::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Comes before makeClient, so that the settings are in place when the client is made.
    daemon_.applyToThisProcess(0);
    makeClient();
    // A failed check inside a helper returns from the helper only, so the failure has to be looked
    // up here to stop the setup.
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer(daemon_.clientEnvironment(1));
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(core_->callController_->isInitialized(), kWait);
    bertChat_ = openSingleChat(bertHash_);
    mariaChat_ = contactChat(QByteArray(32, '\x4d'), QStringLiteral("Maria"));
    // The same 32 bytes are used to look Tom up again in aNameThatComesLateShowsInItsRows.
    const qint64 tomChat = contactChat(QByteArray(32, '\x54'), QStringLiteral("Tom"));
    QVERIFY(bertChat_ > 0 && mariaChat_ > 0 && tomChat > 0);
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    const QDateTime base = QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC);
    onCoreThread([&] {
        for (int i = 0; i < kStored; ++i) {
            CacheCallInfo info;
            // Odd calls are Maria's and even ones Tom's. The newest, i = 129, is hers, with kind
            // 129 % 4 = 1 (IncomingCanceled), a duration of 129000 and a time 129 minutes after
            // the base, 11:09.
            info.chatId = i % 2 ? mariaChat_ : tomChat;
            info.dateTime = base.addSecs(60 * i);
            info.duration = 1000 * i;
            info.isIncoming = kKinds[i % 4].incoming;
            info.callResult = int(kKinds[i % 4].result);
            info.callId = QStringLiteral("stored%1").arg(i);
            QVERIFY(core_->callModel_->storeCallInHistory(info));
            // The id is read after storeCallInHistory, which is expected to have set it.
            // Prepending turns oldest first into newest first.
            ids_.prepend(info.id);
        }
    });
}

void TestCallListModel::cleanupTestCase() {
    // The tester goes before the model it points to, and the model before the client it gets its
    // rows from.
    tester_.reset();
    model_.reset();
    stopClient();
}

void TestCallListModel::figureOutCallState_data() {
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("state");
    // Results and states are plain numbers here, so renumbering either enum fails these rows even
    // where the mapping itself still holds.
    QTest::newRow("incoming talked") << true << 0 << 357;
    QTest::newRow("incoming canceled") << true << 3 << 358;
    QTest::newRow("incoming missed") << true << 5 << 359;
    // Result 1 is a success only for outgoing calls; on an incoming one it falls in with the
    // missed calls, 359. The last row is the mirror case: result 0 on an outgoing call gives 362,
    // like busy.
    QTest::newRow("incoming with the outgoing success") << true << 1 << 359;
    QTest::newRow("outgoing talked") << false << 1 << 360;
    QTest::newRow("outgoing canceled") << false << 3 << 361;
    QTest::newRow("outgoing busy") << false << 2 << 362;
    QTest::newRow("outgoing with the incoming success") << false << 0 << 362;
}

void TestCallListModel::figureOutCallState() {
    QFETCH(bool, incoming);
    QFETCH(int, result);
    QFETCH(int, state);
    QCOMPARE(int(CallListModel::figureOutCallState(incoming, CoreApi::CallResult(result))), state);
}

// Before its first page a model holds no list, so clearing asks the core for nothing.
void TestCallListModel::clearingWithoutAListDeletesNothing() {
    CallListModel model;
    model.clearHistory();
    // The log line proves that the call took the path without a list, which the row count alone
    // could not show.
    QVERIFY(log_->all().contains(QStringLiteral("clearHistory no call list")));
    // The first page arrives without any fetchMore, so the early clear has not kept the model from
    // loading.
    QTRY_COMPARE_WITH_TIMEOUT(model.rowCount(), 50, kWait);
    int stored = 0;
    onCoreThread([&] {
        // The limit of 1000 lies well above the 130 stored calls, so it cannot hide a wrong count.
        stored = core_->callModel_->getLocalCallIds(CoreApi::CallSelectType::All, 1000).size();
    });
    QCOMPARE(stored, kStored);
}

// 50 placeholders at once, newest first, each filled with its state, duration and caller.
void TestCallListModel::firstPageComesAsPlaceholdersThenFills() {
    QList<QList<QVariant>> placeholder;
    int insertions = 0;
    model_ = std::make_unique<CallListModel>();
    tester_ = std::make_unique<QAbstractItemModelTester>(
        model_.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The handler runs while the insertion is being signalled, the one moment at which the top row
    // is sure to be seen before its details arrive.
    connect(model_.get(), &QAbstractItemModel::rowsInserted, this, [&](auto, int first, int last) {
        ++insertions;
        QCOMPARE(last - first + 1, 50);
        for (Role role : {Role::ChatId, Role::CallerName, Role::CallerAvatarUrl, Role::State,
                          Role::Duration, Role::DateTime})
            placeholder << QList<QVariant>{int(role), value(*model_, 0, role)};
    });
    QCOMPARE(model_->fetchPortion(), 50);
    QCOMPARE(model_->filter(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 50, kWait);
    QCOMPARE(insertions, 1);
    // The placeholder's state is 357, the same number as an incoming call that was talked, so the
    // state alone cannot tell whether a row is filled.
    QCOMPARE(placeholder,
             (QList<QList<QVariant>>{{int(Role::ChatId), QVariant::fromValue(Int64(0))},
                                     {int(Role::CallerName), QString()},
                                     {int(Role::CallerAvatarUrl), QUrl()},
                                     {int(Role::State), 357},
                                     {int(Role::Duration), 0},
                                     {int(Role::DateTime), QDateTime()}}));
    // The handler writes to insertions and placeholder, locals of this slot. Left connected, it
    // would touch them after they are gone when the next page is inserted.
    disconnect(model_.get(), &QAbstractItemModel::rowsInserted, this, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(filled(50), kWait);
    for (int row = 0; row < 50; ++row) {
        // Row 0 shows call 129 and row 49 shows call 80.
        const int i = kStored - 1 - row;
        QCOMPARE(value(*model_, row, Role::CoreId).value<Int64>(), Int64(ids_.at(row)));
        QCOMPARE(value(*model_, row, Role::State).toInt(), int(kKinds[i % 4].state));
        QCOMPARE(value(*model_, row, Role::Duration).toInt(), 1000 * i);
        QCOMPARE(value(*model_, row, Role::CallerName).toString(),
                 i % 2 ? QStringLiteral("Maria") : QStringLiteral("Tom"));
        QVERIFY(value(*model_, row, Role::DateTime).toDateTime().isValid());
    }
    QCOMPARE(qint64(value(*model_, 0, Role::ChatId).value<Int64>()), mariaChat_);
}

void TestCallListModel::rolesOutsideTheTableGiveNothing() {
    // The first two are the enum's own markers and no data of a call; the third is a role of Qt's
    // that the model does not serve.
    for (int role : {int(Role::Invalid), int(Role::RoleCount), int(Qt::DisplayRole)})
        QVERIFY(!model_->data(model_->index(0, 0), role).isValid());
    const QHash<int, QByteArray> names = model_->roleNames();
    QCOMPARE(names.size(), 7);
    QCOMPARE(names.value(258), QByteArray("coreId"));
    QCOMPARE(names.value(264), QByteArray("duration"));
}

// 50 more, the last 30, then nothing: older records go at the end.
void TestCallListModel::fetchMorePagesToTheEnd() {
    model_->fetchMore();
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 100, kWait);
    model_->fetchMore();
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), kStored, kWait);
    model_->fetchMore();
    // A fixed wait, because the count is already 130: a polling check would pass at once and miss
    // a page that came late.
    QTest::qWait(200);
    QCOMPARE(model_->rowCount(), kStored);
    QCOMPARE(model_->count(), kStored);
    // Comparing every id catches a call repeated or skipped where the pages meet, at rows 50 and
    // 100.
    for (int row = 0; row < kStored; ++row)
        QCOMPARE(value(*model_, row, Role::CoreId).value<Int64>(), Int64(ids_.at(row)));
    QTRY_VERIFY_WITH_TIMEOUT(filled(kStored), kWait);
}

// Tom's card names him while his calls are listed: his rows show the name as it comes.
void TestCallListModel::aNameThatComesLateShowsInItsRows() {
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    onCoreThread([&] {
        const qint64 tom = core_->contactsModel_->getId(QByteArray(32, '\x54'));
        core_->contactsModel_->updateContactNameStrings(tom, QStringLiteral("Tom Thumb"),
                                                        QString(), false);
    });
    // Row 1 is Tom's newest call.
    const auto rowOneChanged = [&] {
        for (const QList<QVariant>& args : qAsConst(changed)) {
            const int first = args.at(0).toModelIndex().row();
            const int last = args.at(1).toModelIndex().row();
            // The signal carries a range of rows, and row 1 only has to lie within it: 0 to 49
            // counts, 2 to 2 does not.
            if (first <= 1 && 1 <= last) return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(rowOneChanged(), kWait);
    QCOMPARE(value(*model_, 1, Role::CallerName).toString(), QStringLiteral("Tom Thumb"));
    // Maria's row on top must keep its own name.
    QCOMPARE(value(*model_, 0, Role::CallerName).toString(), QStringLiteral("Maria"));
}

void TestCallListModel::aNewCallIsTheTopRow() {
    cancelledCallToBert();
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), kStored + 1, kWait);
    // The row may come as a placeholder with chat id 0, so the chat is awaited before the other
    // details are read.
    QTRY_COMPARE_WITH_TIMEOUT(qint64(value(*model_, 0, Role::ChatId).value<Int64>()), bertChat_,
                              kWait);
    QCOMPARE(value(*model_, 0, Role::State).toInt(), int(CallState::OutgoingCanceled));
    QVERIFY(!ids_.contains(value(*model_, 0, Role::CoreId).value<Int64>()));
}

// The model removes nothing itself; the row goes when the core reports the deletion.
void TestCallListModel::deletedRecordLeavesWhenReported() {
    // The top row is the call to bert from the slot before. Once it is deleted, the rows match
    // ids_ again, which the later slots count on.
    const Int64 top = value(*model_, 0, Role::CoreId).value<Int64>();
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    model_->deleteRecord(top);
    // No event has been processed since deleteRecord, so a row removed by the model itself would
    // show here.
    QCOMPARE(model_->rowCount(), kStored + 1);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kWait);
    QCOMPARE(model_->rowCount(), kStored);
    QCOMPARE(value(*model_, 0, Role::CoreId).value<Int64>(), Int64(ids_.first()));
}

// A filter empties the list at once and brings its own page, which is not paged further; ""
// brings the whole history back.
void TestCallListModel::filterReplacesTheRows() {
    QSignalSpy removed(model_.get(), &QAbstractItemModel::rowsRemoved);
    model_->setFilter(QStringLiteral("mar"));
    // Checked without waiting: the old rows must leave inside setFilter, in a single removal.
    QCOMPARE(removed.count(), 1);
    QCOMPARE(model_->rowCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(model_->rowCount() > 0, kWait);
    // The size of the filtered page is not fixed by the test; the count that arrives is kept and
    // must still hold after fetchMore.
    const int matches = model_->rowCount();
    QTRY_VERIFY_WITH_TIMEOUT(filled(matches), kWait);
    for (int row = 0; row < matches; ++row)
        QCOMPARE(value(*model_, row, Role::CallerName).toString(), QStringLiteral("Maria"));
    model_->fetchMore();
    QTest::qWait(200);
    QCOMPARE(model_->rowCount(), matches);
    QCOMPARE(model_->filter(), QStringLiteral("mar"));
    model_->setFilter(QString());
    QCOMPARE(model_->rowCount(), 0);
    // The list starts over with one page of 50, although all 130 calls were loaded before the
    // filter.
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 50, kWait);
    QCOMPARE(value(*model_, 0, Role::CoreId).value<Int64>(), Int64(ids_.first()));
}

// The core's reload clears the filter, and one first page of the whole history comes.
void TestCallListModel::reloadWhileFilteredAsksForOnePage() {
    model_->setFilter(QStringLiteral("mar"));
    QTRY_VERIFY_WITH_TIMEOUT(model_->rowCount() > 0, kWait);
    QSignalSpy inserted(model_.get(), &QAbstractItemModel::rowsInserted);
    // The slot is found by its name at run time, so renaming it fails here and not when compiling.
    // Model and test share a thread, so the call is direct and the filter can be checked right
    // after it.
    QVERIFY(QMetaObject::invokeMethod(model_.get(), "onReloadList"));
    QCOMPARE(model_->filter(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 50, kWait);
    QTest::qWait(200);
    QCOMPARE(model_->rowCount(), 50);
    // The spy was made after the filtered page had come, so it counts the reload alone. A second
    // request would show as another insertion.
    QCOMPARE(inserted.count(), 1);
}

void TestCallListModel::detailsOfAGoneRowAreDropped() {
    // Waits for the details still on their way, whose dataChanged would otherwise be counted
    // below.
    QTRY_VERIFY_WITH_TIMEOUT(filled(50), kWait);
    QSignalSpy changed(model_.get(), &QAbstractItemModel::dataChanged);
    CoreApi::CallRecordEntity gone;
    // The oldest call, number 0, while the 50 rows listed are calls 129 to 80.
    gone.id = ids_.last();
    gone.chatId = bertChat_;
    gone.duration = 7;
    QVERIFY(QMetaObject::invokeMethod(
        model_.get(), "onCallRecordCallback", Q_ARG(CoreApi::CallRecordEntity, gone),
        Q_ARG(std::shared_ptr<CoreApi::CancellationToken>, nullptr)));
    QVERIFY(changed.isEmpty());
    QCOMPARE(model_->rowCount(), 50);
}

// Whatever happened under a filter, "" lists the newest calls again, each once.
void TestCallListModel::emptyFilterListsEveryCallAgain_data() {
    // A small script per row: "f:" sets the filter to the text after it, "page" waits for rows,
    // "more" fetches, "settle" waits a fixed time, and "new" skips the wait for the first page.
    QTest::addColumn<QStringList>("steps");
    QTest::newRow("after the filtered page") << QStringList{"f:mar", "page"};
    QTest::newRow("before the filtered page") << QStringList{"f:mar"};
    QTest::newRow("before the first page") << QStringList{"new", "f:mar"};
    // Nothing matches this filter, so "page" would run into its timeout; "settle" just gives the
    // empty answer time to come.
    QTest::newRow("no match") << QStringList{"f:zzz", "settle"};
    // Three filters follow each other without a wait, so answers to the earlier ones may still be
    // under way when the next is set.
    QTest::newRow("typed letter by letter") << QStringList{"f:m", "f:ma", "f:mar", "page"};
    QTest::newRow("paged while filtered") << QStringList{"f:mar", "page", "more", "settle"};
    QTest::newRow("paged before") << QStringList{"more", "settle", "f:tom", "page"};
}

void TestCallListModel::emptyFilterListsEveryCallAgain() {
    QFETCH(QStringList, steps);
    auto model = std::make_unique<CallListModel>();
    QAbstractItemModelTester tester(model.get(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal);
    if (!steps.contains(QStringLiteral("new")))
        QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 50, kWait);
    for (const QString& step : steps) {
        if (step.startsWith(QLatin1String("f:"))) {
            model->setFilter(step.mid(2));
        } else if (step == QLatin1String("page")) {
            // setFilter empties the list at once, so any row seen after it belongs to the filtered
            // page.
            QTRY_VERIFY_WITH_TIMEOUT(model->rowCount() > 0, kWait);
        } else if (step == QLatin1String("more")) {
            model->fetchMore();
        } else if (step == QLatin1String("settle")) {
            QTest::qWait(300);
        }
    }
    model->setFilter(QString());
    QCOMPARE(model->filter(), QString());
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 50, kWait);
    // Leaves time for a late answer to an earlier request, which would push the count past 50 or
    // put a wrong id into the rows.
    QTest::qWait(300);
    QCOMPARE(model->rowCount(), 50);
    for (int row = 0; row < 50; ++row)
        QCOMPARE(value(*model, row, Role::CoreId).value<Int64>(), Int64(ids_.at(row)));
}

// Clearing reloads an empty list, which still follows the history: the next call shows.
void TestCallListModel::clearHistoryEmptiesAndNewCallsStillShow() {
    model_->clearHistory();
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 0, kWait);
    // The list has to stay empty: a page of old calls arriving after the clear would show in this
    // time.
    QTest::qWait(200);
    QCOMPARE(model_->rowCount(), 0);
    cancelledCallToBert();
    // Exactly one row: the new call, with none of the cleared ones beside it.
    QTRY_COMPARE_WITH_TIMEOUT(model_->rowCount(), 1, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(qint64(value(*model_, 0, Role::ChatId).value<Int64>()), bertChat_,
                              kWait);
}

QTEST_MAIN(TestCallListModel)
#include "tst_calllistmodel.moc"
