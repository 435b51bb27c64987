// Removing, clearing, forwarding and searching messages through the chats facade, over the real
// chats, messages and call models on real storages in one encrypted container.

#include <QSignalSpy>
#include <QSqlQuery>
#include <QtTest>

#include "chatsfacadetestsupport.h"
#include "core/api/calls/callapi.h"
#include "core/api/calls/groupcallapi.h"
#include "core/models/callmodel.h"
#include "core/storages/localcallsstorage.h"

namespace {

using chatsfacadetest::SendingRig;
using CoreApi::MessageForwardResult;
using CoreApi::MessageRemoveResultStruct;
using CoreApi::RemoveChatMessagesResult;

// The sending rig's models under a facade whose call model is the real one over the calls
// storage.
struct Fixture {
    Fixture() {
        if (!rig.ready) {
            return;
        }
        rig.controller->deinitialize();
        callsStorage = std::make_shared<LocalCallsStorage>(nullptr, rig.contacts.container.db());
        // Call APIs without a front end: no call is placed here.
        callApi =
            std::make_shared<CallApi>(nullptr, nullptr, nullptr, nullptr, rig.contacts.dispatcher);
        groupCallApi = std::make_shared<GroupCallApi>(nullptr, nullptr, nullptr, nullptr,
                                                      rig.contacts.dispatcher);
        callModel =
            std::make_shared<CallModel>(nullptr, rig.contacts.dispatcher, callApi, groupCallApi,
                                        callsStorage, rig.contacts.settings, nullptr, nullptr);
        controller = std::make_shared<CoreApi::ChatsController>(
            nullptr, nullptr, nullptr, rig.contacts.model, rig.contacts.model, rig.chats,
            rig.messages, rig.contacts.container.container(), callModel, rig.packer, rig.restorer,
            rig.contacts.dispatcher);
        ready = callsStorage->initialize() && callApi->initialize() && groupCallApi->initialize() &&
                callModel->initialize() && controller->initialize();
    }
    ~Fixture() {
        if (controller) {
            controller->deinitialize();
        }
    }

    qint64 addCall(qint64 chatId, const QString& callId) {
        CacheCallInfo call;
        call.chatId = chatId;
        call.callId = callId;
        call.dateTime = QDateTime::currentDateTimeUtc();
        call.callResult = static_cast<int>(CoreApi::CallResult::Missed);
        return callsStorage->insertCall(call) ? call.id : -1;
    }
    bool hasCall(qint64 localId) { return callsStorage->getCallInfoByLocalID(localId).has_value(); }

    // A local missed-call notice whose text names the call.
    qint64 notice(qint64 chatId, const QString& text) {
        UserMessagesModelInterface::SeviceMessageData data;
        data.chatId = chatId;
        data.text = text;
        data.mimeType = QString::fromLatin1(CoreApi::MIMETYPE_SERVICE_CALL);
        return rig.messages->addChatServiceMessage(data);
    }

    struct Answer {
        int calls = 0;
        RemoveChatMessagesResult result = RemoveChatMessagesResult::Ok;
        QList<MessageRemoveResultStruct> list;
    };
    Answer remove(qint64 chatId, const QList<qint64>& ids) {
        Answer answer;
        controller->removeChatMessages(chatId, ids,
                                       CoreApi::RemoveChatMessagesResultDelegate(
                                           [&answer](RemoveChatMessagesResult result,
                                                     const QList<MessageRemoveResultStruct>& list) {
                                               ++answer.calls;
                                               answer.result = result;
                                               answer.list = list;
                                           }));
        return answer;
    }

    struct Found {
        int calls = 0;
        CoreApi::IntResult result;
        qint64 chatId = 0;
        qint64 from = 0;
        qint64 limit = 0;
        QList<qint64> ids;
    };
    CoreApi::SearchChatMessagesDelegate collect(Found& found) {
        return CoreApi::SearchChatMessagesDelegate(
            [&found](const CoreApi::IntResult& result, qint64 chatId, qint64 from, qint64 limit,
                     const QList<qint64>& ids) {
                ++found.calls;
                found.result = result;
                found.chatId = chatId;
                found.from = from;
                found.limit = limit;
                found.ids = ids;
            });
    }

    // The chat's rows, the hidden opening line included, which the storage's readers skip.
    struct Row {
        QByteArray mime;
        int type = 0;
        qint64 msecs = 0;
    };
    QList<Row> rows(qint64 chatId) {
        QSqlQuery query(rig.contacts.container.db());
        query.prepare(
            QStringLiteral("SELECT fileMimeType, type, dateTime FROM Messages WHERE chatId = ?"));
        query.addBindValue(chatId);
        QList<Row> result;
        if (query.exec()) {
            while (query.next()) {
                result.append({query.value(0).toByteArray(), query.value(1).toInt(),
                               query.value(2).toLongLong()});
            }
        }
        return result;
    }

    SendingRig rig;
    std::shared_ptr<LocalCallsStorage> callsStorage;
    std::shared_ptr<CallApi> callApi;
    std::shared_ptr<GroupCallApi> groupCallApi;
    std::shared_ptr<CallModel> callModel;
    std::shared_ptr<CoreApi::ChatsController> controller;
    bool ready = false;
};

QList<int> resultsOf(const QList<MessageRemoveResultStruct>& list) {
    QList<int> results;
    for (const MessageRemoveResultStruct& entry : list) {
        results.append(entry.result);
    }
    return results;
}

}  // namespace

class TstChatsRemoval : public QObject {
    Q_OBJECT
private slots:
    void removalBounds_data();
    void removalBounds();
    void removalAnswersPerMessageAndKeepsTheDraftRight();
    void missedCallNoticeTakesItsCallRecord();
    void deletedUnreadMessagesLowerTheCounters();
    void clearLeavesTheOpeningLine();
    void forwarding_data();
    void forwarding();
    void forwardMessagesGroupsByTarget();
    void search();
    void transferControl();
};

void TstChatsRemoval::removalBounds_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("knownChat");
    QTest::addColumn<int>("expected");

    QTest::newRow("101 ids") << 101 << true << 2;
    QTest::newRow("100 ids") << 100 << true << 0;
    QTest::newRow("unknown chat") << 1 << false << 1;
}

// Refusals come at once, with no per-message list, and leave the messages alone.
void TstChatsRemoval::removalBounds() {
    QFETCH(int, count);
    QFETCH(bool, knownChat);
    QFETCH(int, expected);
    Fixture f;
    QVERIFY(f.ready);
    const qint64 chatId = knownChat ? f.rig.group : 9999;
    const qint64 own = f.rig.sent(f.rig.group, QStringLiteral("keep me?"));
    QList<qint64> ids{own};
    for (int i = 1; i < count; ++i) {
        ids.append(100000 + i);
    }
    if (!knownChat) {
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(QStringLiteral("removeChatMessages unexist chat, chatId= 9999")));
    }

    const Fixture::Answer answer = f.remove(chatId, ids);
    QCOMPARE(answer.calls, 1);
    QCOMPARE(static_cast<int>(answer.result), expected);
    if (expected != 0) {
        QVERIFY(answer.list.isEmpty());
        QCOMPARE(f.rig.mimeOf(own), QByteArray(CoreApi::MIMETYPE_TEXT));
        return;
    }
    QCOMPARE(answer.list.size(), count);
    QCOMPARE(answer.list.first().messageId, own);
    QCOMPARE(answer.list.first().result, qint32(MessageRemoveResultStruct::Removed));
    QCOMPARE(answer.list.last().result, qint32(MessageRemoveResultStruct::NotInChat));
}

// The per-message results come from the model; the draft loses its reply only when the message
// it replies to was removed.
void TstChatsRemoval::removalAnswersPerMessageAndKeepsTheDraftRight() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 quoted = f.rig.sent(f.rig.group, QStringLiteral("quoted"));
    const qint64 other = f.rig.sent(f.rig.group, QStringLiteral("other"));
    const qint64 elsewhere = f.rig.sent(f.rig.otherGroup, QStringLiteral("elsewhere"));
    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("my answer");
    draft.type = 1;
    draft.replyId = quoted;
    QVERIFY(f.controller->updateChatDraftV2Struct(f.rig.group, draft));
    QSignalSpy deleted(f.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackMessagesDeleted2);

    Fixture::Answer answer = f.remove(f.rig.group, {other, elsewhere, 424242});
    QCOMPARE(answer.calls, 1);
    QCOMPARE(answer.result, RemoveChatMessagesResult::Ok);
    QCOMPARE(resultsOf(answer.list), (QList<int>{0, 2, 2}));
    QCOMPARE(f.controller->getChatDraftV2Struct(f.rig.group).value.replyId, quoted);
    QCOMPARE(f.rig.mimeOf(elsewhere), QByteArray(CoreApi::MIMETYPE_TEXT));
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().at(0).toLongLong(), f.rig.group);
    QCOMPARE(deleted.first().at(1).value<QList<qint64>>(), QList<qint64>{other});

    answer = f.remove(f.rig.group, {quoted});
    QCOMPARE(resultsOf(answer.list), QList<int>{0});
    const CoreApi::ChatDraftV2 kept = f.controller->getChatDraftV2Struct(f.rig.group).value;
    QCOMPARE(kept.replyId, qint64(0));
    QCOMPARE(kept.type, 0);
    QCOMPARE(kept.text, draft.text);
}

// The call record goes with its notice, and only when the notice was removed from this chat.
void TstChatsRemoval::missedCallNoticeTakesItsCallRecord() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 call = f.addCall(f.rig.group, QStringLiteral("c0ffee01"));
    const qint64 otherCall = f.addCall(f.rig.otherGroup, QStringLiteral("c0ffee02"));
    const qint64 unrelatedCall = f.addCall(f.rig.group, QStringLiteral("c0ffee03"));
    QVERIFY(call > 0 && otherCall > 0 && unrelatedCall > 0);
    const qint64 notice = f.notice(f.rig.group, QStringLiteral("{\"id\":\"c0ffee01\"}"));
    const qint64 foreign = f.notice(f.rig.otherGroup, QStringLiteral("{\"id\":\"c0ffee02\"}"));
    const qint64 garbled = f.notice(f.rig.group, QStringLiteral("{\"id\":"));
    const qint64 unknownCall = f.notice(f.rig.group, QStringLiteral("{\"id\":\"deadbeef\"}"));
    QVERIFY(notice && foreign && garbled && unknownCall);

    const Fixture::Answer answer = f.remove(f.rig.group, {notice, foreign, garbled, unknownCall});
    QCOMPARE(resultsOf(answer.list), (QList<int>{0, 2, 0, 0}));
    QVERIFY(!f.hasCall(call));
    QVERIFY(f.hasCall(otherCall));
    QVERIFY(f.hasCall(unrelatedCall));
}

// The model reports how many of the deleted messages were unread; the chat and the total drop
// by that much, the total never below 0.
void TstChatsRemoval::deletedUnreadMessagesLowerTheCounters() {
    Fixture f;
    QVERIFY(f.ready);
    QVERIFY(f.rig.chats->setChatUnreadMessages(f.rig.group, 3, -1, {}));
    // A fresh facade takes the model's total as its baseline.
    f.controller->deinitialize();
    QVERIFY(f.controller->initialize());
    QCOMPARE(f.controller->cachedTotalUnreadCount(), 3);
    QSignalSpy total(f.controller.get(),
                     &CoreApi::ChatsGeneratedInterface::callbackTotalUnreadMessagesCountChanged);
    QSignalSpy deleted(f.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackMessagesDeleted);

    emit f.rig.messages->callbackMessagesDeleted(f.rig.group, {11, 12}, 2);
    QCOMPARE(f.controller->getChatUnreadMessageCount(f.rig.group).value, 1);
    QVERIFY(!total.isEmpty());
    QCOMPARE(total.last().at(0).toInt(), 1);
    QCOMPARE(f.controller->cachedTotalUnreadCount(), 1);
    QCOMPARE(deleted.size(), 1);
    QCOMPARE(deleted.first().at(0).value<QList<qint64>>(), (QList<qint64>{11, 12}));

    // Nothing unread among them: the counters stay.
    total.clear();
    emit f.rig.messages->callbackMessagesDeleted(f.rig.group, {13}, 0);
    QVERIFY(total.isEmpty());
    QCOMPARE(f.controller->getChatUnreadMessageCount(f.rig.group).value, 1);
}

void TstChatsRemoval::clearLeavesTheOpeningLine() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 chatId = f.rig.single;
    const qint64 first = f.rig.sent(chatId, QStringLiteral("one"));
    f.rig.sent(chatId, QStringLiteral("two"));
    CoreApi::ChatDraftV2 draft;
    draft.text = QStringLiteral("unsent");
    draft.replyId = first;
    draft.type = 1;
    QVERIFY(f.controller->updateChatDraftV2Struct(chatId, draft));
    QVERIFY(f.rig.chats->setChatUnreadMessages(chatId, 2, -1, {}));
    const qint64 call = f.addCall(chatId, QStringLiteral("abc1"));
    const qint64 groupCall = f.addCall(f.rig.group, QStringLiteral("abc2"));
    const QDateTime created = f.controller->getChatCreationDate(chatId).value;
    QVERIFY(created.isValid());
    QSignalSpy deleted(f.controller.get(),
                       &CoreApi::ChatsGeneratedInterface::callbackMessagesDeleted2);

    QVERIFY(f.controller->clearChatMessages(chatId));

    const QList<Fixture::Row> left = f.rows(chatId);
    QCOMPARE(left.size(), 1);
    QCOMPARE(left.first().mime, QByteArray(CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN));
    QCOMPARE(left.first().type, int(CoreApi::MessageType::Service));
    QCOMPARE(left.first().msecs, created.toMSecsSinceEpoch());
    QCOMPARE(f.controller->getChatDraftV2Struct(chatId).value.text, QString());
    QCOMPARE(f.controller->getChatUnreadMessageCount(chatId).value, 0);
    QVERIFY(!f.hasCall(call));
    QVERIFY(f.hasCall(groupCall));
    QCOMPARE(deleted.size(), 1);

    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("clearChatMessages unexist chat, chatId= 9999")));
    QVERIFY(!f.controller->clearChatMessages(9999));
}

void TstChatsRemoval::forwarding_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("expected");

    QTest::newRow("text to a group") << "text"
                                     << "group" << 0;
    QTest::newRow("text to the single chat") << "text"
                                             << "single" << 0;
    QTest::newRow("unknown message") << "unknown"
                                     << "group" << 1;
    QTest::newRow("unknown chat") << "text"
                                  << "unknown" << 2;
    QTest::newRow("excluded") << "text"
                              << "excluded" << 2;
    QTest::newRow("file not downloaded") << "state 1"
                                         << "group" << 3;
    QTest::newRow("file downloading") << "state 2"
                                      << "group" << 3;
    QTest::newRow("file failed to download") << "state 6"
                                             << "group" << 3;
    // The content check comes before the chat check.
    QTest::newRow("file not downloaded, unknown chat") << "state 1"
                                                       << "unknown" << 3;
    // Taken back while the forward was being chosen: what its sender took back (a picture's
    // file is still here) is not passed on.
    QTest::newRow("removed by its sender")
        << "mime " + QString::fromLatin1(CoreApi::MIMETYPE_REMOVED) << "group" << 1;
    QTest::newRow("removed for everyone here")
        << "mime " + QString::fromLatin1(CoreApi::MIMETYPE_REMOVED_HIDDEN) << "group" << 1;
}

void TstChatsRemoval::forwarding() {
    QFETCH(QString, message);
    QFETCH(QString, target);
    QFETCH(int, expected);
    Fixture f;
    QVERIFY(f.ready);
    qint64 messageId = 424242;
    if (message != QLatin1String("unknown")) {
        messageId = f.rig.sent(f.rig.otherGroup, QStringLiteral("pass it on"));
        if (message.startsWith(QLatin1String("state "))) {
            const auto cached = f.rig.messages->getMessageById(messageId);
            QVERIFY(cached);
            cached->contentState =
                static_cast<CoreApi::MessageContentState>(message.mid(6).toInt());
        } else if (message.startsWith(QLatin1String("mime "))) {
            const auto cached = f.rig.messages->getMessageById(messageId);
            QVERIFY(cached);
            cached->contentFileInfo.fileMimeType = message.mid(5).toLatin1();
        }
    }
    const qint64 toChatId = target == QLatin1String("group")      ? f.rig.group
                            : target == QLatin1String("single")   ? f.rig.single
                            : target == QLatin1String("excluded") ? f.rig.excludedGroup
                                                                  : 9999;
    qint64 lastBefore = 0;
    f.rig.messages->getLastMessageId(toChatId, lastBefore);

    QCOMPARE(static_cast<int>(f.controller->forwardMessage(messageId, toChatId)), expected);

    qint64 lastAfter = 0;
    f.rig.messages->getLastMessageId(toChatId, lastAfter);
    if (expected != 0) {
        QCOMPARE(lastAfter, lastBefore);
        return;
    }
    QVERIFY(lastAfter != lastBefore);
    QCOMPARE(f.rig.textOf(lastAfter), QStringLiteral("pass it on"));
    QCOMPARE(f.controller->getMessageForwardedFlag(lastAfter).value, true);
}

// Every message to the first chat, then to the next; an empty list on either side gives none.
void TstChatsRemoval::forwardMessagesGroupsByTarget() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 a = f.rig.sent(f.rig.otherGroup, QStringLiteral("a"));
    const qint64 b = f.rig.sent(f.rig.otherGroup, QStringLiteral("b"));
    using R = MessageForwardResult;

    const QList<R> results =
        f.controller->forwardMessages({a, b}, {f.rig.group, f.rig.excludedGroup, f.rig.single});
    QCOMPARE(results, (QList<R>{R::Forwarded, R::Forwarded, R::ChatUnavailable, R::ChatUnavailable,
                                R::Forwarded, R::Forwarded}));
    QList<qint64> ids = f.rig.messages->getChatMessages(f.rig.group, 0, 10);
    QCOMPARE(ids.size(), 2);
    QCOMPARE(f.rig.textOf(ids.at(0)), QStringLiteral("a"));
    QCOMPARE(f.rig.textOf(ids.at(1)), QStringLiteral("b"));

    QVERIFY(f.controller->forwardMessages({}, {f.rig.group}).isEmpty());
    QVERIFY(f.controller->forwardMessages({a}, {}).isEmpty());
}

void TstChatsRemoval::search() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 apple = f.rig.sent(f.rig.group, QStringLiteral("green apple"));
    const qint64 pear = f.rig.sent(f.rig.group, QStringLiteral("ripe pear"));
    f.rig.sent(f.rig.otherGroup, QStringLiteral("apple elsewhere"));

    Fixture::Found found;
    f.controller->requestSearchChatMessages(f.rig.group, QStringLiteral("apple"), 0, 50,
                                            f.collect(found));
    QCOMPARE(found.calls, 1);
    QCOMPARE(found.result.result, 0);
    QCOMPARE(found.ids, QList<qint64>{apple});
    QCOMPARE(found.result.value, 1);
    QCOMPARE(found.chatId, f.rig.group);
    QCOMPARE(found.limit, qint64(50));

    found = Fixture::Found();
    f.controller->requestSearchChatMessages(9999, QStringLiteral("apple"), 0, 50, f.collect(found));
    QCOMPARE(found.calls, 1);
    QCOMPARE(found.result.result, 1);
    QCOMPARE(found.result.value, 0);
    QVERIFY(found.ids.isEmpty());
    QCOMPARE(found.chatId, qint64(9999));

    // With a text the filter searches by text; without, by kind.
    CoreApi::SearchFilter filter;
    filter.searchText = QStringLiteral("pear");
    found = Fixture::Found();
    f.controller->requestSearchChatMessagesV2(f.rig.group, filter, 0, 50, f.collect(found));
    QCOMPARE(found.ids, QList<qint64>{pear});

    // By kind: the MIME type of voice messages.
    QVERIFY(f.rig.write(QStringLiteral("/files/note.ogg"), "opus bytes"));
    qint64 voice = 0;
    QObject::connect(f.rig.messages.get(), &UserMessagesModelInterface::callbackMessageAdded,
                     [&voice](qint64, qint64 id) { voice = id; });
    f.controller->sendChatVoiceMessage(f.rig.group, QStringLiteral("/files/note.ogg"), QString());
    QVERIFY(voice != 0);
    filter.searchText.clear();
    filter.messageType = CoreApi::MessageMimeType::Voice;
    found = Fixture::Found();
    f.controller->requestSearchChatMessagesV2(f.rig.group, filter, 0, 50, f.collect(found));
    QCOMPARE(found.result.result, 0);
    QCOMPARE(found.result.value, 1);
    QCOMPARE(found.ids, QList<qint64>{voice});

    // Files have no single MIME type: nothing is found.
    filter.messageType = CoreApi::MessageMimeType::File;
    found = Fixture::Found();
    f.controller->requestSearchChatMessagesV2(f.rig.group, filter, 0, 50, f.collect(found));
    QCOMPARE(found.calls, 1);
    QCOMPARE(found.result.result, 0);
    QCOMPARE(found.result.value, 0);
    QVERIFY(found.ids.isEmpty());
}

// The resize start maps the model's answers; the mini-bubble request reaches the model with the
// caller's delegate.
void TstChatsRemoval::transferControl() {
    Fixture f;
    QVERIFY(f.ready);
    const qint64 text = f.rig.sent(f.rig.group, QStringLiteral("no image"));
    using S = CoreApi::StartResizeDownloadingResult;
    QCOMPARE(f.controller->startResizeDownloading(424242, 0), S::InvalidId);
    QCOMPARE(f.controller->startResizeDownloading(text, 0), S::NotImage);
    // Stopping what never started changes nothing.
    f.controller->stopResizeDownloading(424242);
    f.controller->stopContentDownloading(424242);

    int calls = 0;
    CoreApi::MessageMiniBubbleInfoResult result = CoreApi::MessageMiniBubbleInfoResult::Success;
    f.controller->requestMessageMiniBubbleInfo(
        424242, CoreApi::MessageMiniBubbleInfoResultDelegate(
                    [&](CoreApi::MessageMiniBubbleInfoResult r, const QString&, const QString&,
                        const QByteArray&) {
                        ++calls;
                        result = r;
                    }));
    QCOMPARE(calls, 1);
    QCOMPARE(result, CoreApi::MessageMiniBubbleInfoResult::NoRequest);
}

QTEST_GUILESS_MAIN(TstChatsRemoval)
#include "tst_chatsremoval.moc"
