/*
 * Drives the message repository and the search result model together. Requests go out through
 * recorder(), whose delegate files what comes back in answers_; a slot waits for one entry there,
 * checks it and empties the list before the next request. The slots depend on each other:
 * searchBuildsTheEntriesFirst starts the client and fills apples_ and banana_, and resultRows
 * creates the view_ that the slots up to removals go on using. Some repository signals are emitted
 * by hand to isolate the model's reaction, others come from real changes made in the core or by
 * the peer.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "core/controllers/contactsgeneratedinterface.h"
#include "core/models/types/messageremoval.h"
#include "entries/contact.h"
#include "entries/messagerepository.h"
#include "int64.h"
#include "models/chatmessagelistsearchmodel.h"
#include "registry.h"
#include "repositories/contactrepository.h"

// The message repository's text search and attachment lists over a real core signed in to the
// stand-in as anna, with the peer program as bert writing into their single chat, and the
// result list of a search over what it found, under a fatal item model tester. The steps run in
// order over one core.

namespace {

using Role = ChatMessageListSearchModel::Role;
using Tester = QAbstractItemModelTester;

// One answer of a search delegate, and whether every found entry was cached when it came.
struct Answer {
    qint64 chatId = 0;
    qint64 from = 0;
    qint64 limit = 0;
    QList<qint64> ids;
    bool allCached = false;
    bool onGuiThread = false;
};

// Ties a model to its tester. The member order matters: model is constructed first, because the
// tester's initializer takes model.get(), and destroyed last, so the tester never outlives what it
// watches.
struct Watched {
    Watched()
        : model(new ChatMessageListSearchModel),
          tester(model.get(), Tester::FailureReportingMode::Fatal) {}
    std::unique_ptr<ChatMessageListSearchModel> model;
    Tester tester;
};

// Reads the ids through data() as a view would, so the order checked is the one shown and not an
// internal list.
QList<qint64> rowsOf(const ChatMessageListSearchModel& model) {
    QList<qint64> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << model.index(row).data(Role::IdentificatorRole).value<Int64>();
    return ids;
}

// Takes the list by value, so the caller's apples_ keeps its order.
QList<qint64> reversed(QList<qint64> ids) {
    std::reverse(ids.begin(), ids.end());
    return ids;
}

}  // namespace

class TestChatMessageListSearchModel : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase first and cleanupTestCase last, and the other slots in the order
    // declared here. Moving a slot changes what state it finds.
    void initTestCase();
    void cleanupTestCase();

    void withoutRepository();
    void searchBuildsTheEntriesFirst();
    void refusedAndFailedSearches();
    void attachmentList();
    void resultRows();
    void senderNameOnceLoaded();
    void refreshesOncePerChange();
    void removals();
    void rowFollowsEditAndRemoval();

private:
    // Null until the client has started, which withoutRepository relies on. The cast is unchecked:
    // the registry hands out the interface, and the tests need the concrete class for calls such
    // as clearCache.
    MessageRepository* repository() {
        return static_cast<MessageRepository*>(Registry::objectAs<IMessageRepository>());
    }
    ContactRepository* contacts() { return Registry::objectAs<ContactRepository>(); }
    // The answers reach answers_, from the repository's thread.
    SearchMessagesDelegate recorder() {
        return SearchMessagesDelegate(&receiver_, [this](qint64 chat, qint64 from, qint64 limit,
                                                         const QList<qint64>& ids) {
            Answer answer{chat, from, limit, ids, true, QThread::currentThread() == qApp->thread()};
            // Looked up inside the callback, because by the time the waiting slot runs again an
            // entry could have been cached by something else. With no ids the flag stays true, so
            // it only means something together with a check of the ids.
            for (const qint64 id : ids) answer.allCached &= bool(repository()->findMessage(id));
            answers_ << answer;
        });
    }
    // The peer's text; its id here once it has arrived.
    qint64 receiveText(const QByteArray& text);

    QObject receiver_;
    QList<Answer> answers_;
    // Holds arrival order at first, then the order of the search's answer; from there on first()
    // and last() refer to the answer.
    QList<qint64> apples_;
    qint64 banana_ = 0;
    std::unique_ptr<Watched> view_;
};

void TestChatMessageListSearchModel::initTestCase() {
    makeClient();
}

void TestChatMessageListSearchModel::cleanupTestCase() {
    // The model reacts to repository signals, so it is destroyed while the client is still up.
    view_.reset();
    stopClient();
}

// Returns 0 if the peer does not answer "ok" or the text does not arrive within 30 seconds. The
// spy is set up before the send, so a quick arrival is not missed. Being new for each call, it
// also tells the two "apples" messages apart: the second call sees only signals emitted after it
// began.
qint64 TestChatMessageListSearchModel::receiveText(const QByteArray& text) {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    if (twocores::words(peer_.ask("send " + peerChat_ + ' ' + text)).value(0) != "ok") return 0;
    qint64 id = 0;
    const auto arrived = [&] {
        for (const QList<QVariant>& arguments : added) {
            // An entry that cannot be found yet is passed over, not given up: the spy keeps its
            // signal and the next poll looks again.
            const QSharedPointer<MessageEntry> entry =
                repository()->findMessage(arguments.at(1).toLongLong());
            if (arguments.at(0).toLongLong() == chat_ && entry &&
                entry->displayText({}) == QString::fromUtf8(text)) {
                id = entry->id();
                return true;
            }
        }
        return false;
    };
    return QTest::qWaitFor(arrived, 30000) ? id : 0;
}

// Has to run before startWithChat, while the registry still has no repository to give.
void TestChatMessageListSearchModel::withoutRepository() {
    QVERIFY(!repository());
    ChatMessageListSearchModel model;
    QCOMPARE(model.objectName(), QStringLiteral("ChatMessageListSearchModel"));
    QVERIFY(log_->all().contains(QStringLiteral(
        "ChatMessageListSearchModel ChatMessageListSearchModel Message repository is not "
        "available!")));
    QSignalSpy counted(&model, &ChatMessageListSearchModel::countChanged);
    // Three ids are offered, yet no row appears and no count is announced.
    model.setSearchResult(7, {1, 2, 3});
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(counted.count(), 0);
    QVERIFY(log_->all().contains(QStringLiteral(
        "ChatMessageListSearchModel setSearchResult Message repository is not available!")));

    const QHash<int, QByteArray> names = model.roleNames();
    QCOMPARE(names.value(556), QByteArray("identificator"));
    QCOMPARE(names.value(557), QByteArray("name"));
    QCOMPARE(names.value(558), QByteArray("avatarUrl"));
    QCOMPARE(names.value(559), QByteArray("date"));
    QCOMPARE(names.value(560), QByteArray("dateTime"));
    QCOMPARE(names.value(561), QByteArray("direction"));
    QCOMPARE(names.value(562), QByteArray("deliveryStatus"));
    QCOMPARE(names.value(563), QByteArray("text"));
    // Catches an added role, which the lookups by number above would not notice.
    QCOMPARE(names.size(), 8);
}

void TestChatMessageListSearchModel::searchBuildsTheEntriesFirst() {
    startWithChat();
    // A failed check inside startWithChat returns only from that function, so this slot has to
    // stop itself.
    if (QTest::currentTestFailed()) return;
    // senderNameOnceLoaded later expects this name in the model's rows.
    onCoreThread([&] {
        QVERIFY(api_->createContactsManager()->updateContactNameStrings(
            bertContact_, QStringLiteral("Bert Brandt"), {}));
    });
    for (const QByteArray& text :
         {QByteArray("apples"), QByteArray("bananas"), QByteArray("apples")}) {
        const qint64 id = receiveText(text);
        QVERIFY(id > 0);
        if (text == "bananas") {
            banana_ = id;
        } else {
            apples_ << id;
        }
    }

    // Nothing of the chat is cached before the search.
    repository()->clearCache();
    repository()->requestMessagesSearch(chat_, QStringLiteral("apples"), 0, 10, recorder());
    QTRY_COMPARE_WITH_TIMEOUT(answers_.size(), 1, twocores::kWait);
    const Answer answer = answers_.takeFirst();
    QCOMPARE(answer.chatId, chat_);
    QCOMPARE(answer.from, qint64(0));
    QCOMPARE(answer.limit, qint64(10));
    // Compared as sets because the order of the answer is not fixed here. A set hides repeats, so
    // the size is checked too: ids a, a, b would equal the set of a and b but have size 3.
    QCOMPARE(QSet<qint64>(answer.ids.cbegin(), answer.ids.cend()),
             QSet<qint64>(apples_.cbegin(), apples_.cend()));
    QCOMPARE(answer.ids.size(), 2);
    QVERIFY(answer.allCached);
    QVERIFY(answer.onGuiThread);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(apples_.first());
    QCOMPARE(entry->chatId(), chat_);
    QCOMPARE(entry->displayText({}), QStringLiteral("apples"));
    // The message that did not match stays out of the cache, so the search built entries for its
    // hits and not for the whole chat.
    QVERIFY(!repository()->findMessage(banana_));
    // resultRows expects the rows in the reverse of this order.
    apples_ = answer.ids;
    // Leaves time for a second answer to the same request to show up.
    settle();
    QVERIFY(answers_.isEmpty());
}

void TestChatMessageListSearchModel::refusedAndFailedSearches() {
    // A limit of 0 is refused within the call, so the log can be read without waiting. Had it been
    // answered as well, the next wait for exactly one answer would be upset.
    repository()->requestMessagesSearch(chat_, QStringLiteral("apples"), 0, 0, recorder());
    QVERIFY(log_->all().contains(
        QStringLiteral("MessageRepository requestMessagesSearch Invalid messages count")));

    // The core knows no such chat: logged, and answered all the same.
    repository()->requestMessagesSearch(987654, QStringLiteral("apples"), 3, 5, recorder());
    QTRY_COMPARE_WITH_TIMEOUT(answers_.size(), 1, twocores::kWait);
    QCOMPARE(answers_.first().chatId, qint64(987654));
    // The request's own numbers come back even on failure; 3 and 5 differ, so a swap would show.
    QCOMPARE(answers_.first().from, qint64(3));
    QCOMPARE(answers_.first().limit, qint64(5));
    QVERIFY(answers_.first().ids.isEmpty());
    QVERIFY(log_->all().contains(
        QStringLiteral("MessageRepository onMessagesSearch_nonGUI Search failed! InvalidId in chat "
                       "987654 fromMsgId: 3 limit: 5")));
    answers_.clear();
    settle();
    QVERIFY(answers_.isEmpty());
}

void TestChatMessageListSearchModel::attachmentList() {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    QCOMPARE(twocores::words(peer_.ask("send-image " + peerChat_ + " view", 30000)).value(0),
             QByteArray("ok"));
    qint64 image = 0;
    const auto arrived = [&] {
        for (const QList<QVariant>& arguments : added) {
            const auto entry = repository()->findMessage(arguments.at(1).toLongLong());
            if (arguments.at(0).toLongLong() == chat_ && entry &&
                entry->type() == MessageEntry::Image)
                image = entry->id();
        }
        return image != 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), 30000);

    CoreApi::SearchFilter images;
    images.messageType = CoreApi::MessageMimeType::Image;
    // The filter picks by type, so the text messages already in the chat must not appear in the
    // answer.
    repository()->requestAttachmentsByType(chat_, images, recorder());
    QTRY_COMPARE_WITH_TIMEOUT(answers_.size(), 1, twocores::kWait);
    // Always the whole list: from the start, up to 999.
    QCOMPARE(answers_.first().chatId, chat_);
    QCOMPARE(answers_.first().from, qint64(0));
    QCOMPARE(answers_.first().limit, qint64(999));
    QCOMPARE(answers_.first().ids, QList<qint64>{image});
    QVERIFY(answers_.first().onGuiThread);
    answers_.clear();

    // The chat holds no voice message.
    CoreApi::SearchFilter voices;
    voices.messageType = CoreApi::MessageMimeType::Voice;
    repository()->requestAttachmentsByType(chat_, voices, recorder());
    QTRY_COMPARE_WITH_TIMEOUT(answers_.size(), 1, twocores::kWait);
    // Finding nothing is still answered, with an empty list, unlike the failure below.
    QVERIFY(answers_.first().ids.isEmpty());
    answers_.clear();

    // A failed list is logged and never answered.
    repository()->requestAttachmentsByType(987654, images, recorder());
    QTRY_VERIFY_WITH_TIMEOUT(
        log_->all().contains(QStringLiteral(
            "MessageRepository onAttachmentsByType_nonGUI Core call failed! InvalidId")),
        twocores::kWait);
    // The log line alone does not prove that no answer follows it, so wait before checking.
    settle();
    QVERIFY(answers_.isEmpty());
}

void TestChatMessageListSearchModel::resultRows() {
    view_ = std::make_unique<Watched>();
    ChatMessageListSearchModel& model = *view_->model;
    QSignalSpy counted(&model, &ChatMessageListSearchModel::countChanged);
    model.setSearchResult(chat_, apples_);
    // One signal for the whole result, carrying the new count of 2, not one per row.
    QCOMPARE(counted.count(), 1);
    QCOMPARE(counted.first().first().toInt(), 2);
    // The last id of the answer comes first.
    QCOMPARE(rowsOf(model), reversed(apples_));
    // A flat list: a row has no children.
    QCOMPARE(model.rowCount(model.index(0)), 0);

    const QModelIndex row = model.index(0);
    // The last id belongs to row 0: an answer of a, b gives the rows b, a.
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(apples_.last());
    QVERIFY(entry->dateTime().isValid());
    QCOMPARE(row.data(Role::TextRole).toString(), QStringLiteral("apples"));
    QCOMPARE(row.data(Role::DateTimeRole).toDateTime(), entry->dateTime());
    QCOMPARE(row.data(Role::DateRole).toDate(), entry->dateTime().date());
    QCOMPARE(row.data(Role::DirectionRole).toInt(), int(MessageEntry::Incoming));
    QCOMPARE(row.data(Role::DeliveryStatusRole).toInt(), int(entry->deliveryStatus()));
    QVERIFY(!row.data(Qt::DisplayRole).isValid());
    // Row 5 lies past the two rows, so the index is invalid and so is its data.
    QVERIFY(!model.index(5).data(Role::IdentificatorRole).isValid());

    // An id not cached has its id and nothing more.
    model.setSearchResult(chat_, {987650});
    QCOMPARE(model.index(0).data(Role::IdentificatorRole).value<Int64>(), Int64(987650));
    QVERIFY(!model.index(0).data(Role::TextRole).isValid());
    QVERIFY(!model.index(0).data(Role::NameRole).isValid());
    // Puts the two rows back for the slots that share view_.
    model.setSearchResult(chat_, apples_);
}

void TestChatMessageListSearchModel::senderNameOnceLoaded() {
    ChatMessageListSearchModel& model = *view_->model;
    // bert has to be fetched anew.
    contacts()->clearCache();
    QVERIFY(contacts()->getContactById(bertContact_)->isGhost());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The order of these steps matters. The contact is a ghost before this read and no longer one
    // right after it, and the spy must already be listening when the name arrives.
    QVERIFY(!model.index(0).data(Role::NameRole).isValid());
    QVERIFY(!contacts()->getContactById(bertContact_)->isGhost());
    QTRY_COMPARE_WITH_TIMEOUT(model.index(0).data(Role::NameRole).toString(),
                              QStringLiteral("Bert Brandt"), twocores::kWait);
    QVERIFY(!changed.isEmpty());
    // The comparison includes the order of the roles. The id and the direction are the two roles
    // not announced.
    QCOMPARE(changed.first().at(2).value<QVector<int>>(),
             (QVector<int>{Role::NameRole, Role::AvatarUrlRole, Role::DateRole, Role::DateTimeRole,
                           Role::DeliveryStatusRole, Role::TextRole}));
    QCOMPARE(model.index(0).data(Role::AvatarUrlRole).toUrl(),
             contacts()->getContactById(bertContact_)->getAvatarUrl());
}

void TestChatMessageListSearchModel::refreshesOncePerChange() {
    ChatMessageListSearchModel& model = *view_->model;
    // Sets a result again on a model that already has one. If every call added another connection
    // to the repository, the single change below would be reported twice.
    model.setSearchResult(chat_, apples_);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    emit repository()->messageChanged(apples_.first());
    QCOMPARE(changed.count(), 1);
    // The first id of the two sits in row 1, since the rows run in reverse.
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), 1);
    // A message without a row.
    emit repository()->messageChanged(banana_);
    QCOMPARE(changed.count(), 1);
}

void TestChatMessageListSearchModel::removals() {
    ChatMessageListSearchModel& model = *view_->model;
    QSignalSpy counted(&model, &ChatMessageListSearchModel::countChanged);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);

    // Another chat's removals change nothing.
    emit repository()->messagesRemoved(chat_ + 1000, apples_);
    // The ids do match rows here, so it is the chat id that kept them in place.
    QCOMPARE(model.rowCount(), 2);
    QCOMPARE(counted.count(), 0);

    bool done = false;
    onCoreThread([&] {
        // One of the two ids has a row and the other has none, so a single rowsRemoved is
        // expected.
        api_->createChatsManager()->removeChatMessages(
            chat_, {apples_.first(), banana_},
            CoreApi::RemoveChatMessagesResultDelegate(
                DirectDelivery, [&done](CoreApi::RemoveChatMessagesResult result,
                                        const QList<CoreApi::MessageRemoveResultStruct>&) {
                    done = result == CoreApi::RemoveChatMessagesResult::Ok;
                }));
    });
    QVERIFY(done);
    QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, twocores::kWait);
    settle();
    QCOMPARE(rowsOf(model), QList<qint64>{apples_.last()});
    QVERIFY(!counted.isEmpty());
    // The count may be announced more than once, so each announcement is checked for the value 1
    // instead of their number being fixed.
    for (const QList<QVariant>& arguments : counted) QCOMPARE(arguments.first().toInt(), 1);

    // Emptied, the model keeps its chat: a later removal there still reports the count.
    counted.clear();
    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(counted.count(), 0);
    emit repository()->messagesRemoved(chat_, {banana_});
    // banana_ had no row and the model is empty, so the report comes from the chat matching, not
    // from a row going away.
    QCOMPARE(counted.count(), 1);
    QCOMPARE(counted.first().first().toInt(), 0);
}

// The peer edits a found message, then removes it for everyone: the row is told each time, so a
// list showing it never keeps the text its sender took back.
void TestChatMessageListSearchModel::rowFollowsEditAndRemoval() {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    const QList<QByteArray> sent = twocores::words(peer_.ask("send " + peerChat_ + " cherries"));
    QCOMPARE(sent.value(0), QByteArray("ok"));
    // The third word of the reply names the message on the peer's side; the edit and remove
    // commands take it, while the model needs the id found here.
    const QByteArray atPeer = sent.value(2);
    qint64 id = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QList<QVariant>& arguments : added) {
                const auto entry = repository()->findMessage(arguments.at(1).toLongLong());
                if (entry && entry->displayText({}) == QStringLiteral("cherries")) id = entry->id();
            }
            return id != 0;
        }(),
        twocores::kWait);

    // A view of its own, with one row, so row 0 is the message under test.
    Watched view;
    ChatMessageListSearchModel& model = *view.model;
    model.setSearchResult(chat_, {id});
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // In dataChanged an empty role list means that all roles may have changed, so it counts as
    // telling about the text.
    const auto textTold = [&] {
        for (const QList<QVariant>& arguments : changed) {
            const auto roles = arguments.at(2).value<QVector<int>>();
            if (arguments.at(0).value<QModelIndex>().row() == 0 &&
                (roles.isEmpty() || roles.contains(Role::TextRole)))
                return true;
        }
        return false;
    };

    QCOMPARE(peer_.ask("edit " + atPeer + " plums"), QByteArray("ok edit"));
    QTRY_COMPARE_WITH_TIMEOUT(model.index(0).data(Role::TextRole).toString(),
                              QStringLiteral("plums"), twocores::kWait);
    // Reading data() proves only that the new text can be fetched. A view repaints on the signal,
    // so that is checked separately once things are quiet.
    settle();
    QVERIFY(textTold());

    // Otherwise the edit's signal would satisfy the check for the removal.
    changed.clear();
    QCOMPARE(peer_.ask("remove " + peerChat_ + ' ' + atPeer), QByteArray("ok remove"));
    // Removal by the sender keeps the row and changes its text to a notice, unlike
    // removeChatMessages in removals, which takes the row away.
    QTRY_COMPARE_WITH_TIMEOUT(model.index(0).data(Role::TextRole).toString(),
                              QStringLiteral("This message was deleted"), twocores::kWait);
    settle();
    QVERIFY(textTold());
}

// The Q_OBJECT class is defined in a source file, so its moc output has to be included after it.
QTEST_MAIN(TestChatMessageListSearchModel)
#include "tst_chatmessagelistsearchmodel.moc"
