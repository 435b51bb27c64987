/*
 * Drives ChatPresenter through selecting, forwarding and deleting messages and checks each outcome
 * from outside: the presenter's flags and signals, the texts that arrive at the peer program, and
 * the messages the repository adds or removes. Qt Test runs the private slots in the order they
 * are declared, and they hand data on through members. The group made at setup is the target of
 * later forwards, and the two texts sent for the equal-date test are forwarded by the tests after
 * it. Those tests check the stored ids for zero first, so running one alone ends at that check.
 */
#include <QSignalSpy>
#include <QtTest>

#include "chatpresentermessagesfixture.h"
#include "core/api/messages/types/mimetypes.h"
#include "services/contactservice.h"

// The chat presenter's message selection, forwarding and deletion over a real core signed in to
// the stand-in as anna, the peer program as bert in the single chat and in a group anna made.
// The steps share one core and run in order.

using namespace presentertest;

namespace {

// A chat the core does not know, made up in the repository's cache.
constexpr qint64 kMadeUpChat = 7720000;

// Wraps each id as Int64 before it goes into the variant, so that one element type is used
// throughout. Comparisons with selectedMessages() go element by element, so the order of the ids
// given here counts.
QVariantList idList(std::initializer_list<qint64> ids) {
    QVariantList list;
    for (const qint64 id : ids) list << QVariant::fromValue(Int64(id));
    return list;
}

}  // namespace

class TestChatPresenterSelection : public ChatPresenterMessagesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    // Qt Test calls this after each test function, and after each row of a data-driven one, so the
    // check covers one step at a time.
    void cleanup() { answers_.verify(); }

    void emptySelectionAndUncachedMessages();
    void flagsFollowWhatWasSelected();
    void flagsFollowTheSelectedMessages();
    void oneDateTimeKeepsBothMessages();
    void forwardIntoTheGroup();
    void forwardResults_data();
    void forwardResults();
    void forwardToPrivateMessages();
    void forwardToAContact();
    void deleteOwnMessagesAtBothEnds();
    void deleteResults_data();
    void deleteResults();

private:
    // The selection signals of the presenter as they came, by name.
    void watchSelection(ChatPresenter* presenter);
    QStringList nextAtPeerTexts(int count);

    // Filled in the order the signals arrive by the lambdas of watchSelection(). A test clears it
    // right before the action it wants to look at, and compares both the names and their order.
    QStringList selectionSignals_;
    qint64 group_ = 0;
    // Ids of the two texts bert sends in oneDateTimeKeepsBothMessages(). They stay 0 until that
    // test has run, and the forwarding tests rely on them and on the matching texts below.
    qint64 first_ = 0;
    qint64 second_ = 0;
    QString firstText_;
    QString secondText_;
};

void TestChatPresenterSelection::initTestCase() {
    startWithChat();
    // A failed check inside startWithChat() returns only from that function, so the failure has to
    // be asked for here before the group is made.
    if (QTest::currentTestFailed()) return;
    group_ = groupWithBert(QStringLiteral("Relay"));
    QVERIFY(group_ != 0);
}

// Connects the four selection signals to the shared list. The presenters passed in are locals of
// the tests, and their destruction ends the connections, so nothing carries over to the next test.
// Calling this twice for one presenter would record every signal twice.
void TestChatPresenterSelection::watchSelection(ChatPresenter* presenter) {
    selectionSignals_.clear();
    connect(presenter, &ChatPresenter::selectedMessagesChanged, this,
            [this] { selectionSignals_ << QStringLiteral("selectedMessages"); });
    connect(presenter, &ChatPresenter::selectedMessagesHaveAttachmentChanged, this,
            [this] { selectionSignals_ << QStringLiteral("haveAttachment"); });
    connect(presenter, &ChatPresenter::canForwardSelectedMessagesChanged, this,
            [this] { selectionSignals_ << QStringLiteral("canForward"); });
    connect(presenter, &ChatPresenter::canSaveSelectedMessageAttachmentsChanged, this,
            [this] { selectionSignals_ << QStringLiteral("canSave"); });
}

// Takes the next messages at the peer and sorts their texts, so callers need not depend on the
// order of arrival. The expected list must be sorted as well: "batch one" comes before "batch
// two".
QStringList TestChatPresenterSelection::nextAtPeerTexts(int count) {
    QStringList texts;
    for (int i = 0; i < count; ++i) texts << nextAtPeer().text;
    texts.sort();
    return texts;
}

// ---- Selection ---------------------------------------------------------------------------------

void TestChatPresenterSelection::emptySelectionAndUncachedMessages() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    watchSelection(&presenter);
    QVERIFY(presenter.selectedMessages().isEmpty());
    // With nothing selected the two permissions differ: forwarding is allowed because no message
    // stands against it, while saving is not, as it needs an attachment.
    QVERIFY(presenter.canForwardSelectedMessages());
    QVERIFY(!presenter.canSaveSelectedMessageAttachments());
    QVERIFY(!presenter.selectedMessagesHaveAttachment());

    // An id with no cached message is ignored without a signal. Removing it, or clearing a
    // selection that is empty, changes nothing and must be silent too.
    presenter.addSelectedMessage(987654321);
    QVERIFY(selectionSignals_.isEmpty());
    QVERIFY(presenter.selectedMessages().isEmpty());
    QVERIFY(!presenter.selectedMessagesContains(987654321));
    presenter.removeSelectedMessage(987654321);
    presenter.clearSelectedMessages();
    QVERIFY(selectionSignals_.isEmpty());
}

// Builds the selection from a text, a file whose content is here and a file that is only offered.
// Text alone gives nothing to save; text and stored file can be saved and forwarded; adding the
// offered file takes both permissions away, and removing it gives saving back.
void TestChatPresenterSelection::flagsFollowWhatWasSelected() {
    const qint64 text = peerSends("plain words").first;
    QVERIFY(text != 0);
    const qint64 stored = fileDownloaded(QStringLiteral("stored.bin"), bytesOf(3000, 1));
    QVERIFY(stored != 0);
    const qint64 offered = fileOffered(QStringLiteral("offered.bin"), bytesOf(2000, 2));
    QVERIFY(offered != 0);

    ChatPresenter presenter;
    presenter.setChatId(chat_);
    watchSelection(&presenter);
    // One change of the selection announces all four properties once, in this order, whether or
    // not their values differ. Adding the text shows it: the attachment and save flags are false
    // before and after, yet both are announced.
    const QStringList once{"selectedMessages", "haveAttachment", "canForward", "canSave"};

    presenter.addSelectedMessage(text);
    QCOMPARE(selectionSignals_, once);
    QVERIFY(!presenter.canSaveSelectedMessageAttachments());
    QVERIFY(!presenter.selectedMessagesHaveAttachment());

    presenter.addSelectedMessage(stored);
    QVERIFY(presenter.canSaveSelectedMessageAttachments());
    QVERIFY(presenter.selectedMessagesHaveAttachment());
    QVERIFY(presenter.canForwardSelectedMessages());
    // Selecting it again inserts and announces nothing.
    selectionSignals_.clear();
    presenter.addSelectedMessage(stored);
    QVERIFY(selectionSignals_.isEmpty());

    presenter.addSelectedMessage(offered);
    QVERIFY(!presenter.canSaveSelectedMessageAttachments());
    // Not at hand, so it cannot be forwarded either.
    QVERIFY(!presenter.canForwardSelectedMessages());
    QCOMPARE(presenter.selectedMessages(), idList({text, stored, offered}));
    QVERIFY(presenter.selectedMessagesContains(offered));

    selectionSignals_.clear();
    presenter.removeSelectedMessage(offered);
    QCOMPARE(selectionSignals_, once);
    QVERIFY(presenter.canSaveSelectedMessageAttachments());
    QCOMPARE(presenter.selectedMessages(), idList({text, stored}));

    // Binding another chat starts with an empty selection.
    selectionSignals_.clear();
    presenter.setChatId(group_);
    QCOMPARE(selectionSignals_, once);
    QVERIFY(presenter.selectedMessages().isEmpty());
    selectionSignals_.clear();
    // The switch to the group has already emptied the selection, so this clear has nothing to
    // announce.
    presenter.clearSelectedMessages();
    QVERIFY(selectionSignals_.isEmpty());
}

// What happens to a selected message while it stays selected: bert takes his text back, an
// offered file arrives, a message leaves the chat. "Forward selected" and "Save" follow.
void TestChatPresenterSelection::flagsFollowTheSelectedMessages() {
    // The pair holds two ids of the same message: first is the one on this side, second the one
    // the peer knows it by, which its remove command needs.
    const QPair<qint64, qint64> text = peerSends("taken back soon");
    QVERIFY(text.first != 0);
    const qint64 offered = fileOffered(QStringLiteral("later.bin"), bytesOf(2000, 3));
    QVERIFY(offered != 0);
    const qint64 kept = peerSends("kept").first;
    QVERIFY(kept != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.addSelectedMessage(text.first);
    presenter.addSelectedMessage(kept);
    QVERIFY(presenter.canForwardSelectedMessages());
    // Watching starts after the two messages are selected, so the list holds only what later
    // changes to them announce.
    watchSelection(&presenter);
    const QStringList once{"selectedMessages", "haveAttachment", "canForward", "canSave"};

    QCOMPARE(
        twocores::words(peer_.ask("remove " + peerChat_ + ' ' + QByteArray::number(text.second)))
            .value(0),
        QByteArray("ok"));
    // The removal travels from the peer to this side, so the flag is polled. The message taken
    // back stays selected and bars forwarding; it is not dropped from the list.
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.canForwardSelectedMessages(), twocores::kWait);
    QCOMPARE(selectionSignals_, once);
    QCOMPARE(presenter.selectedMessages(), idList({text.first, kept}));

    // The text taken back has to leave first: it would keep forwarding barred even after the file
    // has arrived.
    presenter.removeSelectedMessage(text.first);
    presenter.addSelectedMessage(offered);
    QVERIFY(!presenter.canSaveSelectedMessageAttachments());
    QVERIFY(!presenter.canForwardSelectedMessages());
    selectionSignals_.clear();
    // The download is started through the core's API and not through the presenter, which can
    // therefore learn of it only from the change to the selected message.
    onCoreThread([&] { api_->createChatsManager()->startContentDownloading(offered); });
    QVERIFY(reaches(offered, MessageEntry::ContentAvailable));
    // The entry having its content does not show that the presenter has been told, so the flag
    // gets a wait of its own.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSaveSelectedMessageAttachments(), twocores::kWait);
    QVERIFY(presenter.canForwardSelectedMessages());
    // Its progress along the way announced nothing else.
    QCOMPARE(selectionSignals_, once);

    // Gone from the chat, gone from the selection.
    selectionSignals_.clear();
    // The repository's signal is emitted by hand, and the checks follow without a wait because the
    // presenter handles it within the emit. The second emit, below, names a message that is
    // selected but a chat that is not the bound one, and must leave the selection alone.
    emit messageRepository()->messagesRemoved(chat_, {offered});
    QCOMPARE(selectionSignals_, once);
    QCOMPARE(presenter.selectedMessages(), idList({kept}));
    emit messageRepository()->messagesRemoved(group_, {kept});
    QCOMPARE(presenter.selectedMessages(), idList({kept}));
}

// A forwarded batch arrives with one date-time: selecting one must not drop the other.
void TestChatPresenterSelection::oneDateTimeKeepsBothMessages() {
    firstText_ = QStringLiteral("batch one");
    secondText_ = QStringLiteral("batch two");
    first_ = peerSends(firstText_.toUtf8()).first;
    second_ = peerSends(secondText_.toUtf8()).first;
    QVERIFY(first_ != 0 && second_ != 0);
    const QSharedPointer<MessageEntry> first = entryOf(first_);
    const QSharedPointer<MessageEntry> second = entryOf(second_);
    // Gives the second entry the date-time of the first. A selection that told messages apart by
    // date-time alone would take one for a duplicate of the other.
    second->updateDateTime({0, first->dateTime()});
    QCOMPARE(second->dateTime(), first->dateTime());

    ChatPresenter presenter;
    presenter.setChatId(chat_);
    // The later message is selected first, so the tie is met on inserting the earlier one. Only
    // the size and the members are checked, not the order of the two. Removing one must then take
    // out exactly that id, and selecting it again must meet the tie from the other side.
    presenter.addSelectedMessage(second_);
    presenter.addSelectedMessage(first_);
    QCOMPARE(presenter.selectedMessages().size(), 2);
    QVERIFY(presenter.selectedMessagesContains(first_));
    QVERIFY(presenter.selectedMessagesContains(second_));
    presenter.removeSelectedMessage(second_);
    QCOMPARE(presenter.selectedMessages(), idList({first_}));
    presenter.addSelectedMessage(second_);
    QCOMPARE(presenter.selectedMessages().size(), 2);
}

// ---- Forwarding --------------------------------------------------------------------------------

void TestChatPresenterSelection::forwardIntoTheGroup() {
    QVERIFY(first_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.addSelectedMessage(first_);
    presenter.addSelectedMessage(second_);
    QSignalSpy notices(&presenter, &ChatPresenter::messageForwardResultNotification);
    // An empty list asks for nothing.
    presenter.forwardMessages(group_, {});
    // Bert is a member of the group, so the copies show up at his program. Success gives no
    // notice; the pause before counting leaves time for a late one to come in.
    presenter.forwardMessages(group_, presenter.selectedMessages());
    QCOMPARE(nextAtPeerTexts(2), (QStringList{firstText_, secondText_}));
    settle();
    QCOMPARE(notices.size(), 0);
}

void TestChatPresenterSelection::forwardResults_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("notice");
    QTest::newRow("content not here") << "offered"
                                      << "Message content not loaded";
    QTest::newRow("unknown message") << "unknown"
                                     << "Failed to forward message";
    // The text goes and the file does not: its failure is told though the first one went.
    QTest::newRow("a text, then content not here") << "text and offered"
                                                   << "Message content not loaded";
}

void TestChatPresenterSelection::forwardResults() {
    QFETCH(QString, kind);
    QFETCH(QString, notice);
    const QString text = QStringLiteral("goes before the file");
    const qint64 first = kind == "text and offered" ? peerSends(text.toUtf8()).first : 0;
    // Both "offered" and "text and offered" end in "offered" and get a file whose content was not
    // downloaded. Only the full second name also gets a text to go first. The kind "unknown" falls
    // through to an id that belongs to no message.
    const qint64 message = kind.endsWith("offered")
                               ? fileOffered(QStringLiteral("later.bin"), bytesOf(500, 3))
                               : 876543210;
    QVERIFY(message != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy notices(&presenter, &ChatPresenter::messageForwardResultNotification);
    // A row with a text goes through the list call, the others through the call for a single
    // message, so both ways of forwarding are held to the same notices.
    if (first != 0) {
        presenter.forwardMessages(group_, idList({first, message}));
        QCOMPARE(nextAtPeer().text, text);
    } else {
        presenter.forwardMessage(group_, message);
    }
    QTRY_COMPARE_WITH_TIMEOUT(notices.size(), 1, twocores::kWait);
    QCOMPARE(notices.at(0).at(0).toString(), notice);
}

void TestChatPresenterSelection::forwardToPrivateMessages() {
    QVERIFY(first_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy notices(&presenter, &ChatPresenter::messageForwardResultNotification);
    // Until the contact service knows the own id there is no private chat to open.
    auto* contactService = static_cast<ContactService*>(client_->contactService());
    QCOMPARE(contactService->selfContactId(), 0);
    presenter.forwardToPrivateMessages(idList({first_}));
    // The refusal is told within the call itself, so it is checked without a wait.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("Failed to forward message"));
    notices.clear();
    // Makes the own id known to the shared service. The check for 0 above holds only as long as no
    // earlier step has done this.
    contactService->setSelfContactIdAvailable(true);
    QTRY_COMPARE_WITH_TIMEOUT(contactService->selfContactId(), self_, twocores::kWait);

    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    presenter.forwardToPrivateMessages(idList({first_}));
    // Searches the added messages for the copy. Its chat is not known beforehand, so the two known
    // chats are skipped, which also keeps a late message there from being taken for it. Until an
    // entry is found the result is null, and the wait below goes on polling.
    const auto copy = [&]() -> QSharedPointer<MessageEntry> {
        for (const QList<QVariant>& values : added) {
            const qint64 chat = values.value(0).toLongLong();
            if (chat == chat_ || chat == group_) continue;
            if (const QSharedPointer<MessageEntry> entry =
                    messageRepository()->findMessage(values.value(1).toLongLong()))
                return entry;
        }
        return {};
    };
    QTRY_VERIFY_WITH_TIMEOUT(copy(), twocores::kWait);
    const QSharedPointer<MessageEntry> entry = copy();
    QCOMPARE(entry->textOriginal(), firstText_);
    QCOMPARE(loadedChat(entry->chatId())->getType(), Chat::Type::Private);
    QCOMPARE(notices.size(), 0);
}

void TestChatPresenterSelection::forwardToAContact() {
    QVERIFY(second_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(group_);
    // The presenter is bound to the group while the message belongs to the single chat, so
    // forwarding goes by the message id and not by the bound chat. The target is bert's contact
    // id, passed with false, where the group calls pass a chat id and leave that argument out. The
    // copy must land in the existing single chat.
    presenter.forwardMessage(bertContact_, second_, false);
    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.value(1), peerChat_);
    const QByteArrayList detail = twocores::words(peer_.ask("detail " + added.value(2)));
    // The peer's answer carries the text as base64 of UTF-8, so it is decoded before the
    // comparison.
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(detail.value(7))), secondText_);
}

// ---- Deletion ----------------------------------------------------------------------------------

void TestChatPresenterSelection::deleteOwnMessagesAtBothEnds() {
    const qint64 a = sendText(chat_, QStringLiteral("soon gone a"));
    const qint64 b = sendText(chat_, QStringLiteral("soon gone b"));
    QVERIFY(a > 0 && b > 0);
    QByteArrayList atPeer;
    // Collects the peer's ids in order of arrival, without matching them to a and b; both have to
    // go, so the pairing does not matter. A notice without an id adds an empty array, which the
    // next check catches.
    for (int i = 0; i < 2; ++i) atPeer << nextIncomingAtPeer().value(2);
    QVERIFY(!atPeer.contains(QByteArray()));
    QVERIFY(entryOf(a) && entryOf(b));
    // The server has both: a removal made while the send is still under way goes nowhere.
    QTRY_VERIFY_WITH_TIMEOUT(status(a) != Status::Uploading && status(b) != Status::Uploading,
                             twocores::kWait);

    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    QSignalSpy removed(messageRepository(), &IMessageRepository::messagesRemoved);
    presenter.deleteMessages(idList({a, b}));
    // Unites the ids of all removal signals for this chat, so it does not matter whether the two
    // messages are reported together or one by one.
    const auto removedHere = [&] {
        QSet<qint64> ids;
        for (const QList<QVariant>& values : removed) {
            if (values.value(0).toLongLong() != chat_) continue;
            for (const qint64 id : values.value(1).value<QList<qint64>>()) ids << id;
        }
        return ids.contains(a) && ids.contains(b);
    };
    QTRY_VERIFY_WITH_TIMEOUT(removedHere(), twocores::kWait);
    for (const QByteArray& id : qAsConst(atPeer)) {
        // The peer counts a message as gone in two ways: it can no longer describe it, or it still
        // lists it with the type of a removed message. Each poll asks again.
        const auto gone = [&] {
            const QByteArrayList w = twocores::words(peer_.ask("detail " + id));
            return w.value(0) != "ok" || w.value(2) == CoreApi::MIMETYPE_REMOVED;
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone(), 30000);
    }
    QCOMPARE(errors.size(), 0);
}

void TestChatPresenterSelection::deleteResults_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("knownChat");
    QTest::addColumn<QString>("error");
    QTest::newRow("chat unknown to the core") << 1 << false << "The chat does not exist.";
    QTest::newRow("more than one request carries") << 101 << true << "Too many messages.";
}

void TestChatPresenterSelection::deleteResults() {
    QFETCH(int, count);
    QFETCH(bool, knownChat);
    QFETCH(QString, error);
    // Sets a type and the loaded mark on the cache entry, so the presenter finds a chat it can
    // bind although the core has none with this id.
    if (!knownChat) {
        const QSharedPointer<Chat> madeUp = chats()->getChatById(kMadeUpChat);
        madeUp->setType(Chat::Type::GroupChat);
        madeUp->markLoaded();
    }
    ChatPresenter presenter;
    presenter.setChatId(knownChat ? chat_ : kMadeUpChat);
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    QVariantList ids;
    // Ids made up for the call; with 101 of them they run from 900000 to 900100. The expected
    // errors concern the chat and the number of messages, so no real messages are needed.
    for (int i = 0; i < count; ++i) ids << QVariant::fromValue(Int64(900000 + i));
    presenter.deleteMessages(ids);
    QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, twocores::kWait);
    QCOMPARE(errors.at(0).at(0).toString(), error);
}

// The test class is declared in a source file, so the moc file included below has to be part of
// this unit; without it the program would not link.
QTEST_MAIN(TestChatPresenterSelection)
#include "tst_chatpresenterselection.moc"
