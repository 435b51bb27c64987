/*
 * Drives the calls facade of a running core from the test thread and checks what comes back. Work
 * is handed to the core thread through onCoreThread, answers arrive later through catcher
 * listeners or signal spies, and the steps poll for them with QTRY macros. Bert's side is steered
 * and read by text commands to peer_, whose replies are split into words. The first history step
 * fills allIds_ and open_, which later steps compare against and change, so a step that adds or
 * removes a record affects those after it.
 */
#include <QSignalSpy>
#include <QtTest>
#include <atomic>

#include "core/controllers/callcontroller.h"
#include "core/controllers/callservicemessage.h"
#include "core/models/callmodel.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/disposer.h"
#include "threadspy.h"
#include "twocoresfixture.h"

// The call history through this core's calls facade, signed in as anna with bert's peer online:
// pages and filters of the history as view models on the interchange thread, single records
// with cancellation, deletion, and calls kept in step with their service messages both ways.
// The steps run in order on one core and share its history.

using namespace twocores;
using namespace CoreApi;

namespace {

using ViewModel = std::shared_ptr<RecordListDataViewModel>;

// Listener for view model requests. It runs on the delivering thread while the test thread polls
// last(), so both take the mutex; the model and its thread are added under one lock and so appear
// together.
class ViewModelCatcher : public GetRecordListDataViewModelListener {
public:
    void then(const ViewModel& viewModel) override {
        QMutexLocker locker(&mutex);
        models << viewModel;
        threads << QThread::currentThread();
    }
    ViewModel last() {
        QMutexLocker locker(&mutex);
        // Null means that nothing has come yet, which is what the polling in requestViewModel
        // waits on.
        return models.isEmpty() ? nullptr : models.last();
    }
    QMutex mutex;
    QList<ViewModel> models;
    QList<QThread*> threads;
};

// Listener for single record requests. It keeps each delivery with its thread, so a test can check
// both how often and where the record arrived.
class RecordCatcher : public GetCallRecordListener {
public:
    void then(const CallRecordEntity& record, const std::shared_ptr<CancellationToken>&) override {
        QMutexLocker locker(&mutex);
        records << record;
        threads << QThread::currentThread();
    }
    int count() {
        QMutexLocker locker(&mutex);
        return records.size();
    }
    QMutex mutex;
    QList<CallRecordEntity> records;
    QList<QThread*> threads;
};

// Counts requests to reload the whole list and ignores single inserts, changes and deletions.
class ReloadCounter : public RecordListDataListener {
public:
    void onRecordDataChanged(const ListRecordIndexPath&) override {}
    void onRecordInsertedAt(const ListRecordIndexPath&) override {}
    void onRecordsInsertedRange(const QList<ListRecordIndexPath>&) override {}
    void onRecordDeleted(const ListRecordIndexPath&) override {}
    void onNeedReloadAllData() override { ++reloads; }
    // Atomic because the callback need not run on the test thread that polls the count.
    std::atomic<int> reloads{0};
};

// Builds the text of a call notice with a fixed start time, 2026-05-04 10:00 UTC.
// receivedNoticesBecomeRecords compares that time and the default duration of 5000 with the stored
// record, so these values must change together.
QString body(const QString& id, qint32 result, qint32 duration = 5000) {
    CacheCallInfo info;
    info.callId = id;
    info.dateTime = QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC);
    info.duration = duration;
    info.callResult = result;
    return callservicemessage::encode(info);
}

}  // namespace

class TestCoreCallHistory : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slots in the order declared here, and that order matters: the first step
    // stores the 30 calls and opens open_, the outgoing call step sets canceledCall_, and the step
    // after it deletes that record, which brings the list back to allIds_.
    void pagesComeNewestFirstOnTheInterchangeThread();
    void filterMatchesContactAndChatNames();
    void outgoingCallLeavesServiceMessagesOnBothSides();
    void deletingARecordRemovesItsMessage();
    void receivedNoticesBecomeRecords_data();
    void receivedNoticesBecomeRecords();
    void unreadableNoticesStoreNothing_data();
    void unreadableNoticesStoreNothing();
    void recordOfAnUnknownMessageIsThePlaceholder();
    void recordRequestsDeliverOnceOrNotAtAll();
    void deletingAllReloadsTheViewModel();

private:
    QThread* interchangeThread() {
        return core_->threadPool_->thread(CoreThreadPool::UIInterchangeThread).get();
    }
    // Registers a contact by its hash, names it and opens a single chat with it. The name has to
    // be set because the filter step searches by it. The returned chat id is 0 if none was given.
    qint64 contactChat(const QByteArray& hash, const QString& name) {
        qint64 contact = 0;
        qint64 chat = 0;
        // The lambda writes to locals by reference and they are read straight afterwards, so this
        // helper relies on onCoreThread returning after the lambda has run.
        onCoreThread([&] {
            core_->contactsModel_->addNewRegisteredContactByHash(hash, contact);
            core_->contactsModel_->updateContactNameStrings(contact, name, QString(), true);
            chat = core_->chatsModel_->requestOpenSingleChat(contact);
        });
        return chat;
    }
    // Stores one call per given chat and returns the ids newest first. Odd positions become missed
    // incoming calls, even ones outgoing calls.
    QList<qint64> storeCalls(const QList<qint64>& chats) {
        QList<qint64> ids;
        onCoreThread([&] {
            for (int i = 0; i < chats.size(); ++i) {
                CacheCallInfo info;
                info.chatId = chats.at(i);
                // Each call is one minute later than the one before it, since ids.size() equals i
                // here. In the first batch call 0 is at 09:00 and call 29 at 09:29.
                info.dateTime = base_.addSecs(60 * (ids.size() + stored_));
                info.callResult = int(i % 2 ? CallResult::Missed : CallResult::Outgoing);
                info.isIncoming = i % 2;
                info.callId = QStringLiteral("stored%1").arg(stored_ + i);
                // A failed QVERIFY returns from the lambda alone, so the returned list would then
                // be shorter than the chats given.
                QVERIFY(core_->callModel_->storeCallInHistory(info));
                // The id is read from info after storing, as the model fills it in. Prepending
                // turns the oldest-first storing order into the newest-first order of the history.
                ids.prepend(info.id);
            }
        });
        // Moves times and call ids on for a further batch: after 30 calls the next would start at
        // 09:30 with the id "stored30".
        stored_ += chats.size();
        return ids;
    }
    // Requests a view model and waits for it. A null filter pointer picks the unfiltered request,
    // while a pointer to an empty string still goes through the filtered one. Returns null if
    // nothing arrives within kWait.
    ViewModel requestViewModel(const QString* filter, CallSelectType type, qint64 count) {
        auto catcher = std::make_shared<ViewModelCatcher>();
        onCoreThread([&] {
            if (filter)
                calls_->requestCallsDataVMFiltered(*filter, type, count, catcher);
            else
                calls_->requestCallsDataVM(type, count, catcher);
        });
        // The QTest macros leave with a plain return on failure, which does not compile in a
        // function that returns a value, hence the void lambda around them. The failure is still
        // recorded, and the caller gets null.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(catcher->last(), kWait); }();
        if (!catcher->last()) return nullptr;
        // Comparing with a list of one checks two things: that a single delivery has come so far,
        // and that it came on the interchange thread.
        [&] { QCOMPARE(catcher->threads, QList<QThread*>{interchangeThread()}); }();
        return catcher->last();
    }
    // Looks a record up by the notice text without creating one; the result is empty when there is
    // none.
    utility::optional<CallRecordEntity> recordOf(const QString& data) {
        utility::optional<CallRecordEntity> record;
        onCoreThread([&] { record = calls_->getCallRecordByServiceMessageData(data); });
        return record;
    }
    // Counts the records by fetching up to 1000 ids, so the number is exact while the history is
    // smaller than that.
    int historySize() {
        int size = 0;
        onCoreThread(
            [&] { size = core_->callModel_->getLocalCallIds(CallSelectType::All, 1000).size(); });
        return size;
    }

    std::shared_ptr<CallController> calls_;
    const QDateTime base_ = QDateTime(QDate(2026, 4, 1), QTime(9, 0), Qt::UTC);
    int stored_ = 0;
    qint64 bertChat_ = 0, mariaChat_ = 0, tomChat_ = 0, market_ = 0;
    // Ids of the 30 stored calls, newest first: position 0 is Tom's, 1 MARKET's, 2 Maria's, and so
    // on. It is not updated when recordRequestsDeliverOnceOrNotAtAll deletes the last one.
    QList<qint64> allIds_;
    // Open for the whole run: later calls must show up in it.
    ViewModel open_;
    // Local id of the call to bert that was hung up, handed from the step that makes it to the
    // step that deletes it.
    qint64 canceledCall_ = 0;
    // Id of the chat with anna as bert's core numbers it, kept as text because it goes into peer
    // commands and is compared with their replies.
    QByteArray annaChatAtBert_;
};

void TestCoreCallHistory::initTestCase() {
    startBoth({0xA7, 0xB7, 0x0A77A, "anna-history"});
    // A failed check inside startBoth returns from that function alone, so the failure is tested
    // here before core_ is used.
    if (QTest::currentTestFailed()) return;
    calls_ = core_->callController_;
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    bertChat_ = openSingleChat(bertHash_);
    QVERIFY(bertChat_ > 0);
    mariaChat_ = contactChat(QByteArray(32, '\x4d'), QStringLiteral("Maria"));
    tomChat_ = contactChat(QByteArray(32, '\x54'), QStringLiteral("Tom"));
    QVERIFY(mariaChat_ > 0 && tomChat_ > 0);
    qint64 bert = 0;
    // Fetches the local contact id for bert's hash, which the group's member list needs.
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert); });
    // The spy is set up before the request so that a quick result is not missed. The request
    // returns the chat id at once, and the signal is waited for separately.
    ThreadSpy created(core_->chatsModel_.get(),
                       &ChatsModelInterface::callbackCreateGroupChatV3Result);
    onCoreThread([&] {
        market_ = core_->chatsModel_->requestCreateGroupChatV4(
            {{bert, QStringLiteral("Bert")}}, QStringLiteral("MARKET"), {}, {}, {});
    });
    QVERIFY(market_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
    // Sent during setup, before any call is made, so that it precedes the call events awaited from
    // the peer later.
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    annaChatAtBert_ = opened.value(2);
}

void TestCoreCallHistory::cleanupTestCase() {
    // The test's own references to the view model and the controller are dropped before the cores
    // stop, so they do not outlive the core they belong to.
    open_.reset();
    calls_.reset();
    stopBoth();
}

// 30 calls: a page of 20 and 20 more give all 30, newest first.
void TestCoreCallHistory::pagesComeNewestFirstOnTheInterchangeThread() {
    QList<qint64> chats;
    // Ten rounds of Maria, MARKET, Tom. This fixed cycle of three is what lets the filter step
    // work out its expected ids from positions alone.
    for (int i = 0; i < 10; ++i) chats << mariaChat_ << market_ << tomChat_;
    allIds_ = storeCalls(chats);
    open_ = requestViewModel(nullptr, CallSelectType::All, 20);
    QVERIFY(open_);
    QCOMPARE(open_->type(), RecordListDataVMType::CallHistory);
    QCOMPARE(open_->toRecordIdsArray(), allIds_.mid(0, 20));
    // The further page goes into the same view model, so its list grows from 20 to 30 ids.
    onCoreThread([&] { calls_->requestMore(20, open_); });
    QTRY_COMPARE_WITH_TIMEOUT(open_->toRecordIdsArray(), allIds_, kWait);
    // Past the end nothing more comes.
    onCoreThread([&] { calls_->requestMore(20, open_); });
    // Nothing signals that no more records are coming, so a short wait gives extra ones time to
    // show up before the count is checked.
    QTest::qWait(100);
    QCOMPARE(open_->getItemCount(), qint64(30));
}

// "mar" keeps Maria's calls and the MARKET group's, not Tom's; an empty filter keeps all.
void TestCoreCallHistory::filterMatchesContactAndChatNames() {
    const QString mar = QStringLiteral("mar");
    const ViewModel filtered = requestViewModel(&mar, CallSelectType::All, 30);
    QVERIFY(filtered);
    // Dropping positions 0, 3, 6 and so on removes Tom's ten calls and leaves 20, still newest
    // first.
    QList<qint64> expected;
    for (int i = 0; i < allIds_.size(); ++i)
        if (i % 3 != 0) expected << allIds_.at(i);  // newest first: Tom, MARKET, Maria, ...
    QCOMPARE(filtered->toRecordIdsArray(), expected);
    const QString none;
    QCOMPARE(requestViewModel(&none, CallSelectType::All, 30)->toRecordIdsArray(), allIds_);
    // The same word in capitals must find "Maria" too, just as "mar" found "MARKET": letter case
    // does not count.
    const QString outgoingMar = QStringLiteral("MAR");
    const ViewModel outgoing = requestViewModel(&outgoingMar, CallSelectType::Outgoing, 30);
    QVERIFY(outgoing);
    for (qint64 id : outgoing->toRecordIdsArray()) {
        utility::optional<CacheCallInfo> info;
        onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(id); });
        // Of the first stored calls, 0 (Maria) and 4 (MARKET) fit: outgoing and matching the name.
        // Call 2 is outgoing too, but Tom's, and call 1 is MARKET's but incoming.
        QVERIFY(info && !info->isIncoming && info->chatId != tomChat_);
    }
}

// anna calls bert and hangs up before he answers: her chat holds the call's notice and the
// record its message id, the open view model shows the call, and bert's copy of the notice is an
// incoming call he missed.
void TestCoreCallHistory::outgoingCallLeavesServiceMessagesOnBothSides() {
    // Set up before the call starts, because the notice may be announced while the test is still
    // waiting for other things.
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    onCoreThread([&] {
        calls_->startNewVoiceCall(
            bertChat_, StartNewCallDelegate(&facadeReceiver_, [](qint64, StartNewCallResult) {}));
    });
    // Hanging up waits until the call has reached bert. He has not answered by then, so the result
    // is Canceled.
    QVERIFY(!peer_.waitFor("call-incoming", kWait).isEmpty());
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(open_->getItemCount() == 31, kWait);
    // The new call comes first in the list; the next check makes sure it is not one of the 30
    // stored earlier.
    canceledCall_ = open_->toRecordIdsArray().first();
    QVERIFY(!allIds_.contains(canceledCall_));
    utility::optional<CacheCallInfo> info;
    // The comma expression reads the record afresh on each poll, then tests it. The message id
    // stays 0 until the notice has its place in the chat, so the record alone is not enough.
    QTRY_VERIFY_WITH_TIMEOUT(
        (onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(canceledCall_); }),
         info && info->messageId != 0),
        kWait);
    QCOMPARE(info->callResult, int(CallResult::Canceled));
    QVERIFY(!info->isIncoming);
    QCOMPARE(info->chatId, bertChat_);
    // The chat's announcement comes here queued, and can follow the record's message id.
    const qint64 messageId = info->messageId;
    // Looks for the pair of chat and message id among all announcements, since other messages may
    // be announced as well.
    const auto announced = [&] {
        for (const QList<QVariant>& args : added)
            if (args.at(0).toLongLong() == bertChat_ && args.at(1).toLongLong() == messageId)
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(announced(), kWait);
    // The notice reaches bert as a message of another account, and his record of it is missed.
    const QByteArrayList notice = words(peer_.waitFor("call", kWait));
    QCOMPARE(notice.value(1), annaChatAtBert_);
    QCOMPARE(notice.value(2), QByteArray::number(int(MessageType::Incoming)));
    const QString sent = QString::fromUtf8(QByteArray::fromBase64(notice.value(3)));
    // The call id inside the notice ties bert's copy to anna's record; the two cores' own chat ids
    // differ in meaning and could not do so.
    QCOMPARE(callservicemessage::readId(sent), info->callId);
    QByteArrayList record;
    // Asks again until the sixth word is no longer "0", as bert's record is completed after the
    // notice has arrived.
    QTRY_VERIFY_WITH_TIMEOUT(
        (record = words(peer_.ask("call-record " + notice.value(3))), record.value(5) != "0"),
        kWait);
    // The same call has the result Canceled in anna's history and Missed in bert's.
    QCOMPARE(record.mid(0, 5),
             (QByteArrayList{"ok", "call-record", "1", QByteArray::number(int(CallResult::Missed)),
                             annaChatAtBert_}));
}

// Deleting a record drops it from the open view model and removes its message from the chat.
void TestCoreCallHistory::deletingARecordRemovesItsMessage() {
    // The message id is read before the deletion, because afterwards the record can no longer be
    // looked up.
    utility::optional<CacheCallInfo> info;
    onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(canceledCall_); });
    QVERIFY(info && info->messageId != 0);
    ThreadSpy removed(messages(), &UserMessagesModelInterface::markMessagesRemovedResult);
    onCoreThread([&] { calls_->deleteCallHistoryRecord(canceledCall_); });
    QTRY_COMPARE_WITH_TIMEOUT(open_->toRecordIdsArray(), allIds_, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, kWait);
    QCOMPARE(removed.at(0).at(0).toLongLong(), bertChat_);
    // The signal carries the chat id first and then a list with one result per message; here that
    // list must hold the call's notice alone.
    const auto results = removed.at(0).at(1).value<QList<MessageRemoveResultStruct>>();
    QCOMPARE(results.size(), 1);
    QCOMPARE(results.at(0).messageId, info->messageId);
    QCOMPARE(results.at(0).result, qint32(MessageRemoveResultStruct::Removed));
    onCoreThread([&] { info = core_->callModel_->getCallInfoByLocalID(canceledCall_); });
    QVERIFY(!info);
}

// senderResult is what the notice says, result what the record here must say. For incoming notices
// Outgoing becomes Incoming, Busy and Canceled become Missed, while Declined and Error stay as
// they are.
void TestCoreCallHistory::receivedNoticesBecomeRecords_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("senderResult");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<int>("result");
    const int in = int(MessageType::Incoming);
    const int own = int(MessageType::OutgoingFromOtherDevice);
    QTest::newRow("peer talked") << in << int(CallResult::Outgoing) << true << true
                                 << int(CallResult::Incoming);
    QTest::newRow("peer busy") << in << int(CallResult::Busy) << true << true
                               << int(CallResult::Missed);
    QTest::newRow("peer canceled")
        << in << int(CallResult::Canceled) << true << true << int(CallResult::Missed);
    QTest::newRow("peer declined")
        << in << int(CallResult::Declined) << true << true << int(CallResult::Declined);
    QTest::newRow("peer error") << in << int(CallResult::Error) << true << true
                                << int(CallResult::Error);
    QTest::newRow("own device") << own << int(CallResult::Canceled) << true << false
                                << int(CallResult::Canceled);
    // A notice written on this device makes no record through this path, so the last two columns
    // are fillers that the test does not reach.
    QTest::newRow("written here") << int(MessageType::Outgoing) << int(CallResult::Outgoing)
                                  << false << false << 0;
}

// A call notice of another account is an incoming record with the result turned round; one of
// the own account keeps its result; the same notice twice makes one record, which takes the
// message id the chat stores it under.
void TestCoreCallHistory::receivedNoticesBecomeRecords() {
    QFETCH(int, type);
    QFETCH(int, senderResult);
    QFETCH(bool, made);
    QFETCH(bool, incoming);
    QFETCH(int, result);
    // The row's name is part of the call id, so no row finds a record left by an earlier one.
    const QString data =
        body(QStringLiteral("notice-%1").arg(QTest::currentDataTag()), senderResult);
    const int before = historySize();
    ChatsModelInterface* chats = core_->chatsModel_.get();
    // Two message ids for the same notice. With 30 records before the row they are 9130 and 9230;
    // the count grows with each record made, so the next row gets 9131 and 9231.
    QList<qint64> messageIds{9100 + before, 9200 + before};
    int handed = 0;
    for (qint64 messageId : messageIds) {
        onCoreThread([&] {
            // The test plays the chat's part: it emits the signal on the core thread, and the last
            // argument is a callback that receives a function to be told the message id. It
            // captures locals by reference, so it has to be run before onCoreThread returns.
            emit chats->callbackChatCallService(bertChat_, data, QDateTime::currentDateTime(),
                                                MessageType(type),
                                                [&](std::function<void(qint64)> stored) {
                                                    ++handed;
                                                    stored(messageId);
                                                });
        });
    }
    // The callback is used once per notice even when no record is made, as in the "written here"
    // row.
    QCOMPARE(handed, 2);
    QCOMPARE(historySize(), before + (made ? 1 : 0));
    const utility::optional<CallRecordEntity> record = recordOf(data);
    QCOMPARE(bool(record), made);
    if (!made) return;
    QCOMPARE(record->isIncoming, incoming);
    QCOMPARE(int(record->callResult), result);
    QCOMPARE(record->chatId, bertChat_);
    // The second notice adds no record but replaces the message id, 9130 by 9230 in the example
    // above.
    QCOMPARE(record->messageId, messageIds.last());
    QCOMPARE(record->duration, 5000);
    QCOMPARE(record->dateTime, QDateTime(QDate(2026, 5, 4), QTime(10, 0), Qt::UTC));
}

void TestCoreCallHistory::unreadableNoticesStoreNothing_data() {
    QTest::addColumn<QString>("data");
    QString shortData = body(QStringLiteral("short"), 1);
    // Swaps the data value alone and keeps the id readable, so the row fails on the data. The
    // pattern expects no space after the colon; if encode wrote one, nothing would be replaced and
    // the notice would stay whole.
    shortData.replace(QRegularExpression(QStringLiteral("\"data\":\"[^\"]*\"")),
                      QStringLiteral("\"data\":\"AAAAAAAlgAg=\""));
    QTest::newRow("not json") << QStringLiteral("call ended");
    QTest::newRow("no id") << QStringLiteral("{\"data\":\"AAAA\"}");
    QTest::newRow("empty id") << body(QString(), 1);
    QTest::newRow("data shorter than its record") << shortData;
    QTest::newRow("data not base64 of a record")
        << QStringLiteral("{\"id\":\"x1\",\"data\":\"!!\"}");
}

// A notice that cannot be read whole makes no record, and finds none.
void TestCoreCallHistory::unreadableNoticesStoreNothing() {
    QFETCH(QString, data);
    const int before = historySize();
    ChatsModelInterface* chats = core_->chatsModel_.get();
    onCoreThread([&] {
        // The notice is offered as a stored message with id 1, so a missing record is due to its
        // text and not to a missing id.
        emit chats->callbackChatCallService(bertChat_, data, QDateTime::currentDateTime(),
                                            MessageType::Incoming,
                                            [](std::function<void(qint64)> stored) { stored(1); });
    });
    QCOMPARE(historySize(), before);
    QVERIFY(!recordOf(data));
    CallRecordEntity record;
    // The creating lookup must not store anything either: it returns a placeholder with id 0 and
    // the result Error, and the history keeps its size.
    onCoreThread([&] { record = calls_->getOrCreateCallRecordByServiceMessageData(data, 0); });
    QCOMPARE(record.id, qint64(0));
    QCOMPARE(int(record.callResult), int(CallResult::Error));
    QCOMPARE(historySize(), before);
}

// Unknown message: the placeholder; a message of a known chat: a new incoming record there.
void TestCoreCallHistory::recordOfAnUnknownMessageIsThePlaceholder() {
    const QString data = body(QStringLiteral("late-notice"), int(CallResult::Canceled));
    CallRecordEntity record;
    // No message has this id, so there is no chat to take the record's chat from, although the
    // notice itself can be read.
    onCoreThread(
        [&] { record = calls_->getOrCreateCallRecordByServiceMessageData(data, 987654321); });
    QCOMPARE(record.id, qint64(0));
    QCOMPARE(record.chatId, qint64(0));
    QCOMPARE(record.messageId, qint64(0));
    QVERIFY(!record.dateTime.isValid());
    QCOMPARE(record.duration, 0);
    QVERIFY(record.isIncoming);
    QCOMPARE(int(record.callResult), int(CallResult::Error));
    // The placeholder is returned but not stored, so the plain lookup still finds nothing.
    QVERIFY(!recordOf(data));

    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    // An ordinary text message will do: it supplies a known message id and chat, while the call's
    // details come from the data passed in.
    QCOMPARE(words(peer_.ask("send " + annaChatAtBert_ + " hello")).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    const qint64 messageId = added.last().at(1).toLongLong();
    onCoreThread(
        [&] { record = calls_->getOrCreateCallRecordByServiceMessageData(data, messageId); });
    QVERIFY(record.id > 0);
    QCOMPARE(record.chatId, bertChat_);
    QCOMPARE(record.messageId, messageId);
    QVERIFY(record.isIncoming);
    // The notice says Canceled, and since the message came from bert it is turned round to Missed.
    QCOMPARE(int(record.callResult), int(CallResult::Missed));
}

// One delivery on the interchange thread; none after cancelling; a gone record is invalidated.
void TestCoreCallHistory::recordRequestsDeliverOnceOrNotAtAll() {
    const qint64 id = allIds_.first();
    auto delivered = std::make_shared<RecordCatcher>();
    std::shared_ptr<Disposer> disposer = calls_->requestCallRecordData(id, delivered);
    QVERIFY(disposer);
    QTRY_COMPARE_WITH_TIMEOUT(delivered->count(), 1, kWait);
    QCOMPARE(delivered->records.first().id, id);
    QCOMPARE(delivered->records.first().chatId, tomChat_);
    QCOMPARE(delivered->threads.first(), interchangeThread());

    auto cancelled = std::make_shared<RecordCatcher>();
    // Request and cancellation run in one task on the core thread, so no other core task can come
    // between them.
    onCoreThread([&] {
        disposer = calls_->requestCallRecordData(id, cancelled);
        calls_->cancelAllCallsRequests();
    });
    ThreadSpy invalidated(calls_.get(), &CallController::callbackCallHistoryRecordInvalidated);
    // Deletes the oldest call directly in the model, which gives the first invalidation. The
    // request below for the same id gives the second instead of a record.
    onCoreThread([&] { core_->callModel_->deleteCallHistoryRecord(allIds_.last()); });
    QTRY_COMPARE(invalidated.count(), 1);
    auto gone = std::make_shared<RecordCatcher>();
    disposer = calls_->requestCallRecordData(allIds_.last(), gone);
    QTRY_COMPARE_WITH_TIMEOUT(invalidated.count(), 2, kWait);
    QCOMPARE(invalidated.last().at(0).toLongLong(), allIds_.last());
    // Leaves time for late deliveries, so that the counts below also catch a cancelled or repeated
    // one.
    QTest::qWait(100);
    QCOMPARE(cancelled->count(), 0);
    QCOMPARE(gone->count(), 0);
    QCOMPARE(delivered->count(), 1);
}

// Clearing the history asks the view model to reload; the notices stay in their chats.
void TestCoreCallHistory::deletingAllReloadsTheViewModel() {
    auto reloads = std::make_shared<ReloadCounter>();
    // The listener is set before the deletion is requested, so the reload it causes is counted.
    open_->setListener(reloads);
    onCoreThread([&] { calls_->deleteAllHistoryRecords(open_); });
    QTRY_COMPARE_WITH_TIMEOUT(reloads->reloads.load(), 1, kWait);
    QCOMPARE(historySize(), 0);
}

// The class uses Q_OBJECT in a .cpp file, so its moc file has to be included after the class.
QTEST_MAIN(TestCoreCallHistory)
#include "tst_corecallhistory.moc"
