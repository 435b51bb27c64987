/*
 * Feeds handmade ghost data through a MessageRepository that has no core and checks cache, load
 * states and signals right after each call. createEntry turns the data into an entry, addMessage
 * puts it in the cache, and from there the find, request and handle calls reach it by id. Where a
 * core would answer, the tests call the repository's handlers themselves. One repository serves
 * nearly all slots, so those that depend on the cache's content start with clearCache().
 */
#include <QSignalSpy>
#include <QtTest>

#include "applogcapture.h"
#include "entries/contact.h"
#include "entries/messagerepository.h"
#include "entries/minibubblemessageentry.h"
#include "entries/servicemessageentry.h"
#include "entryfacingrepository.h"
#include "providers/lastmessagerolenames.h"
#include "registry.h"

// The message repository without a core: its entry cache, entry creation with the mini-bubble
// data it keeps, contact waits, the loads that need no core, and every core operation refused
// with its log line. The last-message key table lives beside it.

namespace {

using Ghost = MessageEntry::GhostDataType;
using entrytest::ok;

// The least that an entry needs here: id, type and a chat, always 3. Other fields keep their
// defaults, and a test that needs more sets them before it calls createEntry.
Ghost ghostOf(MessageEntry::Type type, qint64 id) {
    Ghost ghost;
    ghost.id = id;
    ghost.type = type;
    ghost.chatId = ok<CoreApi::Int64Result>(qint64(3));
    return ghost;
}

// The text of a mini-bubble message is its link, and that link is the key under which the
// repository keeps the chat's data.
Ghost miniBubbleOf(qint64 id, const QString& url) {
    Ghost ghost = ghostOf(MessageEntry::MiniBubble, id);
    ghost.text = ok<CoreApi::StringResult>(url);
    return ghost;
}

}  // namespace

class TestMessageRepository : public QObject {
    Q_OBJECT
private slots:
    void lastMessageKeys();
    void leastRecentlyUsedIsEvicted();
    void findCreatesNothing();
    void loadStateAtCreation_data();
    void loadStateAtCreation();
    void loadsWithoutCore();
    void newLoginDetails();
    void miniBubbleDataIsKept();
    void failedMiniBubbleAnswerIsDropped();
    void contactWaits();
    void removal();
    void withoutCoreEveryOperationIsRefused();

private:
    // The first argument is the core. As a member the repository keeps its state from slot to
    // slot, including mini-bubble data, for which the tests use a different link each.
    MessageRepository repository{nullptr, nullptr};
};

void TestMessageRepository::lastMessageKeys() {
    const QHash<int, QByteArray> expected{
        {506, "messageId"},          {507, "sender"},         {508, "direction"}, {509, "type"},
        {510, "displayDescription"}, {511, "deliveryStatus"}, {512, "dateTime"},
    };
    QCOMPARE(messageRoleMap, expected);
    QCOMPARE(lastMessageRoleNames(), expected);
    // 505 and 513 are the neighbours of the range 506 to 512. value() returns an empty array for a
    // key that is missing.
    QVERIFY(messageRoleMap.value(505).isEmpty());
    QVERIFY(messageRoleMap.value(513).isEmpty());
}

void TestMessageRepository::leastRecentlyUsedIsEvicted() {
    repository.clearCache();
    // Fills the cache to its limit of 1000 entries. None is dropped yet, so 1 can still be found
    // afterwards.
    for (qint64 id = 1; id <= 1000; ++id) {
        repository.addMessage(repository.createEntry(ghostOf(MessageEntry::Text, id)));
    }
    // 1 was added first, but this makes it the most recently used; 2 becomes the oldest.
    const QSharedPointer<MessageEntry> held = repository.findMessage(1);
    QVERIFY(held);
    // The 1001st entry pushes out exactly one. The order of use is 2, 3, up to 1000, then 1, so 2
    // goes while 1 and 3 stay.
    repository.addMessage(repository.createEntry(ghostOf(MessageEntry::Text, 1001)));
    QCOMPARE(repository.findMessage(1), held);
    QVERIFY(!repository.findMessage(2));
    QVERIFY(repository.findMessage(3));
    QVERIFY(repository.findMessage(1001));

    // Replacing an id releases the old entry from the cache; its holder keeps a working one.
    const QSharedPointer<MessageEntry> replaced =
        repository.addMessage(repository.createEntry(ghostOf(MessageEntry::Text, 1)));
    QVERIFY(replaced != held);
    QCOMPARE(repository.findMessage(1), replaced);
    // The test's shared pointer keeps the replaced entry alive after the cache has let go of it.
    QCOMPARE(held->id(), qint64(1));

    repository.clearCache();
    QVERIFY(!repository.findMessage(1));
}

void TestMessageRepository::findCreatesNothing() {
    repository.clearCache();
    QVERIFY(!repository.findMessage(77));
    // Asked twice on purpose: the first miss must not leave something behind that the second
    // lookup would find.
    QVERIFY(!repository.findMessage(77));
}

// The rows with Ghost are the entries whose details have to be asked for later; the rest are
// complete as soon as they are created. serviceType matters only for the Service rows and is 0
// elsewhere.
void TestMessageRepository::loadStateAtCreation_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("serviceType");
    QTest::addColumn<int>("state");
    QTest::newRow("text") << int(MessageEntry::Text) << 0 << int(Loadable::Loaded);
    QTest::newRow("contact") << int(MessageEntry::Contact) << 0 << int(Loadable::Loaded);
    QTest::newRow("call") << int(MessageEntry::Call) << 0 << int(Loadable::Loaded);
    QTest::newRow("unsupported") << int(MessageEntry::Unsupported) << 0 << int(Loadable::Loaded);
    QTest::newRow("voice") << int(MessageEntry::Voice) << 0 << int(Loadable::Ghost);
    QTest::newRow("captcha") << int(MessageEntry::Captcha) << 0 << int(Loadable::Ghost);
    // This row and the next have the same entry type and differ only in the service type, so the
    // state can't be derived from the entry type alone.
    QTest::newRow("new login") << int(MessageEntry::Service) << 21 << int(Loadable::Ghost);
    QTest::newRow("screenshot") << int(MessageEntry::Service) << 20 << int(Loadable::Loaded);
}

void TestMessageRepository::loadStateAtCreation() {
    QFETCH(int, type);
    QFETCH(int, serviceType);
    QFETCH(int, state);
    Ghost ghost = ghostOf(MessageEntry::Type(type), 40);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType(serviceType));
    // createEntry hands out a plain pointer that the caller owns. Here it goes into a unique_ptr,
    // since the entry is never passed to addMessage.
    const std::unique_ptr<MessageEntry> entry(repository.createEntry(ghost));
    QVERIFY(entry);
    QCOMPARE(int(entry->type()), type);
    QCOMPARE(entry->loadState(), state);
}

void TestMessageRepository::loadsWithoutCore() {
    repository.clearCache();
    // requestMessage leaves a text entry a ghost; its first load completes it without a read.
    const QSharedPointer<MessageEntry> text =
        repository.addMessage(MessageEntry::create(ghostOf(MessageEntry::Text, 8)));
    // MessageEntry::create does not set the load state as createEntry does, which would have
    // returned this text already loaded.
    QVERIFY(text->isGhost());
    repository.requestLoadEntry(8);
    QVERIFY(text->isLoaded());

    const QSharedPointer<MessageEntry> zero =
        repository.addMessage(MessageEntry::create(ghostOf(MessageEntry::Voice, 0)));
    QVERIFY(zero->isGhost());
    // A voice entry normally waits for the core, but with the id 0 the load finishes at once and
    // asks for nothing.
    repository.requestLoadEntry(0);
    QVERIFY(zero->isLoaded());

    // A voice entry needs the core: without one it stays loading, and a second call is a no-op.
    AppLogCapture log;
    const QSharedPointer<MessageEntry> voice =
        repository.addMessage(repository.createEntry(ghostOf(MessageEntry::Voice, 9)));
    repository.requestLoadEntry(9);
    repository.requestLoadEntry(9);
    QVERIFY(voice->isLoading());
    // Two calls, but one log line: the second found the entry loading and did not ask again.
    QCOMPARE(log.count(QStringLiteral("requestAttachmentData")), 1);

    // Attachment data for a loaded or an uncached entry is dropped.
    QSignalSpy changed(&repository, &IMessageRepository::messageChanged);
    AttachmentData data;
    // 8 is the text entry loaded above, and 12345 was never cached. Both are dropped without a
    // signal.
    data.messageId = 8;
    repository.handleAttachmentDataResult(data);
    data.messageId = 12345;
    repository.handleAttachmentDataResult(data);
    QCOMPARE(changed.count(), 0);

    // The loading voice entry takes its data; every cached reply to it is announced too.
    Ghost reply = ghostOf(MessageEntry::Text, 10);
    reply.replyMessageId = ok<CoreApi::Int64Result>(qint64(9));
    repository.addMessage(repository.createEntry(reply));
    data.messageId = 9;
    data.contentState =
        ok<CoreApi::MessageContentStateResult>(CoreApi::MessageContentState::Available);
    repository.handleAttachmentDataResult(data);
    QVERIFY(voice->isLoaded());
    // Entry 10 replies to 9, so data for 9 give two signals: first 9 itself, then 10. A reply that
    // is not in the cache would not be announced.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(0).first().toLongLong(), qint64(9));
    QCOMPARE(changed.at(1).first().toLongLong(), qint64(10));
}

void TestMessageRepository::newLoginDetails() {
    repository.clearCache();
    Ghost ghost = ghostOf(MessageEntry::Service, 30);
    ghost.serviceMessageType =
        ok<CoreApi::ServiceMessageTypeResult>(CoreApi::ServiceMessageType::NewDeviceAuthorized);
    const QSharedPointer<MessageEntry> entry = repository.addMessage(repository.createEntry(ghost));
    QVERIFY(entry->isGhost());
    QSignalSpy changed(&repository, &IMessageRepository::messageChanged);
    CoreApi::MessageNewDeviceInfo info;
    info.device = QStringLiteral("Laptop");
    info.ipAddress = QStringLiteral("10.1.2.3");
    info.deviceHash = 77;
    // Details for an entry that is not loading are dropped.
    repository.handleNewDeviceInfoResult(30, info);
    QCOMPARE(changed.count(), 0);
    // The state is set by hand to stand for a running load, as there is no core to start one. Only
    // in this state are the details taken.
    entry->setLoadState(Loadable::Loading);
    repository.handleNewDeviceInfoResult(30, info);
    auto* service = static_cast<ServiceMessageEntry*>(entry.data());
    QCOMPARE(service->newDeviceName(), QStringLiteral("Laptop"));
    QCOMPARE(service->newDeviceAddress(), QStringLiteral("10.1.2.3"));
    // Complete now: it must not stay loading for good.
    QVERIFY(entry->isLoaded());
    // The spy has been there since before the dropped call, so this one signal comes from the
    // second call alone.
    QCOMPARE(changed.count(), 1);
}

void TestMessageRepository::miniBubbleDataIsKept() {
    repository.clearCache();
    const QString url = QStringLiteral("hikers");
    const QSharedPointer<MessageEntry> before =
        repository.addMessage(repository.createEntry(miniBubbleOf(50, url)));
    auto* bubble = static_cast<MiniBubbleMessageEntry*>(before.data());
    QVERIFY(bubble->chatDisplayName().isEmpty());

    QSignalSpy changed(&repository, &IMessageRepository::messageChanged);
    // The result 0 counts as success and lets the data be kept; failedMiniBubbleAnswerIsDropped
    // passes 1 for the opposite.
    repository.onMiniBubbleDataResult_GUI(url, CoreApi::MessageMiniBubbleInfoResult(0),
                                          QStringLiteral("nuvaro://chat/hikers"),
                                          QStringLiteral("Hikers"), QByteArray("png"));
    // Nothing waited for it: no entry is touched, but the data are kept for later entries.
    QCOMPARE(changed.count(), 0);
    // An entry takes part only after an update was requested for it. This one was merely cached,
    // so it stays without a name although its link matches.
    QVERIFY(bubble->chatDisplayName().isEmpty());

    const std::unique_ptr<MessageEntry> later(repository.createEntry(miniBubbleOf(51, url)));
    auto* built = static_cast<MiniBubbleMessageEntry*>(later.get());
    // createEntry fills the data in from what was kept for the link, without a request or a
    // signal.
    QCOMPARE(built->chatDisplayName(), QStringLiteral("Hikers"));
    QCOMPARE(built->internalUrl(), QStringLiteral("nuvaro://chat/hikers"));
    QCOMPARE(built->avatar(), QByteArray("png"));
    QVERIFY(!built->avatarUrl().isEmpty());

    // The thumbnail of a cached mini-bubble is its chat avatar.
    QCOMPARE(built->thumbnail(), QByteArray("png"));
}

void TestMessageRepository::failedMiniBubbleAnswerIsDropped() {
    const QString url = QStringLiteral("unknown-link");
    // The name "stale" comes with a failed result. If it were kept, the entry created next for the
    // same link would show it.
    repository.onMiniBubbleDataResult_GUI(url, CoreApi::MessageMiniBubbleInfoResult(1), QString(),
                                          QStringLiteral("stale"), QByteArray());
    const std::unique_ptr<MessageEntry> later(repository.createEntry(miniBubbleOf(52, url)));
    QVERIFY(static_cast<MiniBubbleMessageEntry*>(later.get())->chatDisplayName().isEmpty());
}

void TestMessageRepository::contactWaits() {
    QSignalSpy changed(&repository, &IMessageRepository::messageChanged);
    // The same pair is added twice and both waits count, so contact 7 yields three signals: 100,
    // 100 and 101, in the order they were added. 200 waits for contact 8 and must not be among
    // them.
    repository.addWaitForContactLoaded(7, 100);
    repository.addWaitForContactLoaded(7, 100);
    repository.addWaitForContactLoaded(7, 101);
    repository.addWaitForContactLoaded(8, 200);
    const QSharedPointer<Contact> contact(new Contact(7));
    repository.onContactLoaded(contact);
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.at(0).first().toLongLong(), qint64(100));
    QCOMPARE(changed.at(1).first().toLongLong(), qint64(100));
    QCOMPARE(changed.at(2).first().toLongLong(), qint64(101));
    // The waits were used up by the first call, so loading the same contact again announces
    // nothing more.
    repository.onContactLoaded(contact);
    QCOMPARE(changed.count(), 3);
}

void TestMessageRepository::removal() {
    repository.clearCache();
    for (qint64 id : {61, 62, 63}) {
        repository.addMessage(repository.createEntry(ghostOf(MessageEntry::Text, id)));
    }
    QSignalSpy removed(&repository, &IMessageRepository::messagesRemoved);
    // 99 is not in the cache but still appears in the signal: the list is passed on as it came, in
    // one signal for all ids.
    repository.onMessagesRemoved(3, {61, 62, 99});
    QVERIFY(!repository.findMessage(61));
    QVERIFY(!repository.findMessage(62));
    QVERIFY(repository.findMessage(63));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.first().at(1).value<QList<qint64>>(), (QList<qint64>{61, 62, 99}));
}

void TestMessageRepository::withoutCoreEveryOperationIsRefused() {
    AppLogCapture log;
    // Created after the log capture, because the constructor already writes the two lines checked
    // below.
    MessageRepository lone(nullptr, nullptr);
    QCOMPARE(lone.objectName(), QStringLiteral("MessageRepository"));
    QVERIFY(log.all().contains(QStringLiteral("makeConnections Chat manager is not available!")));
    QVERIFY(
        log.all().contains(QStringLiteral("makeConnections Contact repository is not available!")));
    // Cached as a mini-bubble so that requestUpdateMessage(70) gets as far as the mini-bubble
    // request, whose own name is the one in the log.
    lone.addMessage(lone.createEntry(miniBubbleOf(70, QStringLiteral("x"))));

    int answers = 0;
    // Takes any arguments, so the same counter fits every delegate type below.
    const auto count = [&answers](auto&&...) { ++answers; };
    lone.requestMessage(70, Delegate<qint64, const QSharedPointer<MessageEntry>&>(&lone, count));
    lone.requestAttachmentData(70, Delegate<const AttachmentData&>(&lone, count));
    lone.requestMessageThumbnailData(70, Delegate<qint64, const QByteArray&>(&lone, count));
    lone.requestCommentsInfo(QStringLiteral("https://example.org/a"),
                             Delegate<const QString&, const CommentsInfo&>(&lone, count));
    lone.requestNewDeviceInfo(70);
    lone.requestImageResizes(70);
    lone.requestUpdateMessage(70);
    // 0 is returned in place of a request id when nothing could be started.
    QCOMPARE(lone.requestFetchChatMessages(3, FetchOptions{0, {}, 0, 10, 0},
                                           FetchMessagesDelegate(&lone, count)),
             qint64(0));
    lone.requestMessagesSearch(3, QStringLiteral("a"), 0, 5, SearchMessagesDelegate(&lone, count));
    lone.requestAttachmentsByType(3, {}, SearchMessagesDelegate(&lone, count));
    lone.onMessageAdded_nonGUI(3, 70);
    lone.onMessageChanged_nonGUI(3, 70);
    lone.onMessageEdited_nonGUI(3, 70);
    // Delivers whatever may have been posted to the delegates, so that an answer on its way would
    // be counted before the check for 0.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers, 0);
    for (const char* operation :
         {"requestMessage", "requestAttachmentData", "requestMessageThumbnailData",
          "requestCommentsInfo", "requestNewDeviceInfo", "requestImageResizes",
          "requestMiniBubbleUpdate", "requestFetchChatMessages", "requestMessagesSearch",
          "requestAttachmentsByType", "onMessageAdded_nonGUI", "onMessageChanged_nonGUI",
          "onMessageEdited_nonGUI"}) {
        // The operation's name is the failure message, which tells which of the thirteen lines is
        // missing from the log.
        QVERIFY2(log.all().contains(QStringLiteral("MessageRepository %1 Chat manager is not "
                                                   "available!")
                                        .arg(QLatin1String(operation))),
                 operation);
    }
}

// Needs no windowing system: a core application is enough for the event delivery used here.
QTEST_GUILESS_MAIN(TestMessageRepository)
#include "tst_messagerepository.moc"
