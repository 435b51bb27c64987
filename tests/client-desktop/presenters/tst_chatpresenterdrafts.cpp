#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "chatpresenterfixture.h"
#include "core/utils/postcall.h"

// The chat presenter's draft over a real core signed in to the stand-in as anna, the peer
// program as bert in the single chat and a group: the echo of its own writes, another writer,
// the draft stored in the core, replies to cached and uncached messages, edit mode, and what
// is refused. The steps run in order over one core.

using namespace presentertest;

namespace {

const QStringList kBasicKeys{"editId", "replyId", "text", "textEntities"};

QVariantMap draftMap(const QString& text, const QByteArray& entities = QByteArray()) {
    return {{QStringLiteral("text"), text}, {QStringLiteral("textEntities"), entities}};
}

QStringList sortedKeys(const QVariantMap& map) {
    QStringList keys = map.keys();
    keys.sort();
    return keys;
}

qint64 idOf(const QVariant& value) {
    return value.value<Int64>();
}

}  // namespace

class TestChatPresenterDrafts : public ChatPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    void cleanup() { answers_.verify(); }

    void ownWritesAreStoredOnceAndTheirEchoesSwallowed();
    void theStoredDraftReadsBackInANewPresenter();
    void switchingChatIgnoresTheOldEcho();
    void replyToThePeersMessage();
    void editModeThenReply();
    void refusedEditsAndReplies();
    void replyToAnUncachedMessage();
    void chatReopenedBeforeTheEchoesKeepsTheLastKeystroke();
    void refusedTextComesBackToTheEditor_data();
    void refusedTextComesBackToTheEditor();
    void replyQuoteFollowsTheMessage_data();
    void replyQuoteFollowsTheMessage();
    void replyToAMessageDeletedWhileTyping();

private:
    // Waits until the bound chat's entity holds a draft of that text.
    bool draftStored(qint64 chatId, const QString& text);

    qint64 group_ = 0;
    qint64 peerMessage_ = 0;
};

void TestChatPresenterDrafts::initTestCase() {
    startWithChat();
    if (QTest::currentTestFailed()) return;
    const auto facade = api_->createChatsManager();
    onCoreThread([&] {
        group_ = facade->requestCreateGroupChatV2({bertContact_}, QStringLiteral("Fells"));
    });
    QVERIFY(group_ > 0);
    QVERIFY(loadedChat(chat_)->isLoaded());
    QVERIFY(loadedChat(group_)->isLoaded());
}

bool TestChatPresenterDrafts::draftStored(qint64 chatId, const QString& text) {
    const QSharedPointer<Chat> chat = chats()->getChatById(chatId);
    return QTest::qWaitFor([&] { return chat->getDraft().text == text; }, twocores::kWait);
}

void TestChatPresenterDrafts::ownWritesAreStoredOnceAndTheirEchoesSwallowed() {
    ChatPresenter first;
    first.setChatId(chat_);
    QSignalSpy firstChanged(&first, &ChatPresenter::draftChanged);
    QSignalSpy echoes(chats(), &ChatRepository::chatDraftChanged);

    const QByteArray bold = entitiesOf({{TextEntity::Bold, 0, 4}});
    first.setDraft(draftMap(QStringLiteral("see you"), bold));
    first.setProperty("draft", draftMap(QStringLiteral("see you"), bold));
    first.setDraft(draftMap(QStringLiteral("see you at noon"), bold));
    QVERIFY(draftStored(chat_, QStringLiteral("see you at noon")));
    settle();
    QCOMPARE(echoes.count(), 2);
    QCOMPARE(firstChanged.count(), 0);
    const QVariantMap read = first.draft();
    QCOMPARE(sortedKeys(read), kBasicKeys);
    QCOMPARE(read.value("text").toString(), QStringLiteral("see you at noon"));
    QCOMPARE(read.value("textEntities").toByteArray(), bold);
    QCOMPARE(idOf(read.value("replyId")), qint64(0));

    // Another writer's draft is announced to the first, and only once.
    ChatPresenter second;
    second.setChatId(chat_);
    QSignalSpy secondChanged(&second, &ChatPresenter::draftChanged);
    second.setDraft(draftMap(QStringLiteral("running late")));
    QTRY_COMPARE_WITH_TIMEOUT(firstChanged.count(), 1, twocores::kWait);
    QCOMPARE(first.draft().value("text").toString(), QStringLiteral("running late"));
    QCOMPARE(first.draft().value("textEntities").toByteArray(), QByteArray());
    settle();
    QCOMPARE(firstChanged.count(), 1);
    QCOMPARE(secondChanged.count(), 0);

    // The first writes back what it last accepted: nothing to store.
    first.setDraft(draftMap(QStringLiteral("running late")));
    settle();
    QCOMPARE(echoes.count(), 3);
}

void TestChatPresenterDrafts::theStoredDraftReadsBackInANewPresenter() {
    // Read from the core afresh, not from the cached entity.
    chats()->clearCache();
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.draft().value("text").toString(),
                              QStringLiteral("running late"), twocores::kWait);
    QCOMPARE(sortedKeys(presenter.draft()), kBasicKeys);
}

void TestChatPresenterDrafts::switchingChatIgnoresTheOldEcho() {
    QVERIFY(loadedChat(group_)->isLoaded());
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.chatType() == int(Chat::Type::SingleChat), twocores::kWait);
    presenter.setDraft(draftMap(QStringLiteral("left behind")));
    presenter.setChatId(group_);
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    QVERIFY(draftStored(chat_, QStringLiteral("left behind")));
    settle();
    QCOMPARE(changed.count(), 0);

    // No echo is owed for the group: a change there is the group's news.
    ChatPresenter other;
    other.setChatId(group_);
    other.setDraft(draftMap(QStringLiteral("for the group")));
    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, twocores::kWait);
    QCOMPARE(presenter.draft().value("text").toString(), QStringLiteral("for the group"));
}

void TestChatPresenterDrafts::replyToThePeersMessage() {
    const QPair<qint64, qint64> sent = peerSends("are you coming?");
    peerMessage_ = sent.first;
    QVERIFY(peerMessage_ > 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    presenter.setDraftReplyMessageId(peerMessage_);
    QVERIFY(changed.wait(twocores::kWait));
    const QVariantMap draft = presenter.draft();
    QCOMPARE(idOf(draft.value("replyId")), peerMessage_);
    QCOMPARE(idOf(draft.value("replySenderId")), bertContact_);
    QCOMPARE(draft.value("replyText").toString(), QStringLiteral("are you coming?"));
    // A reply keeps what was typed.
    QCOMPARE(draft.value("text").toString(), QStringLiteral("left behind"));
    QCOMPARE(idOf(draft.value("editId")), qint64(0));
}

void TestChatPresenterDrafts::editModeThenReply() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    const QByteArray italic = entitiesOf({{TextEntity::Italic, 0, 5}});
    presenter.sendTextMessage(QStringLiteral("first line\nsecond line"), italic);
    const qint64 own = nextOwnMessage(added);
    QVERIFY(own > 0);

    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    presenter.openMessageForEdit(own);
    QVERIFY(changed.wait(twocores::kWait));
    QVariantMap draft = presenter.draft();
    QCOMPARE(sortedKeys(draft),
             (QStringList{"editId", "editTextPreview", "replyId", "text", "textEntities"}));
    QCOMPARE(idOf(draft.value("editId")), own);
    QCOMPARE(draft.value("editTextPreview").toString(), QStringLiteral("first line second line"));
    QCOMPARE(draft.value("text").toString(), QStringLiteral("first line\nsecond line"));
    QCOMPARE(describe(draft.value("textEntities").toByteArray()), QStringLiteral("Italic:0-5"));

    // Replying leaves edit mode and drops the edited text.
    presenter.setDraftReplyMessageId(peerMessage_);
    QVERIFY(changed.wait(twocores::kWait));
    draft = presenter.draft();
    QCOMPARE(draft.value("text").toString(), QString());
    QCOMPARE(draft.value("textEntities").toByteArray(), QByteArray());
    QCOMPARE(idOf(draft.value("editId")), qint64(0));
    QCOMPARE(idOf(draft.value("replyId")), peerMessage_);
    QVERIFY(!draft.contains("editTextPreview"));
}

void TestChatPresenterDrafts::refusedEditsAndReplies() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    const Draft before = chats()->getChatById(chat_)->getDraft();
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    QSignalSpy echoes(chats(), &ChatRepository::chatDraftChanged);

    // The peer's message is not editable; an unknown one is not cached.
    presenter.openMessageForEdit(peerMessage_);
    presenter.openMessageForEdit(peerMessage_ + 100000);

    client_->contactService()->setContactBlocked(
        bertContact_, true, answers_.delegate<qint64, bool>(QStringLiteral("block")));
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.canSendMessage(), twocores::kWait);
    presenter.setDraftReplyMessageId(peerMessage_ + 1);
    settle();
    settle();
    QCOMPARE(changed.count(), 0);
    QCOMPARE(echoes.count(), 0);
    QCOMPARE(chats()->getChatById(chat_)->getDraft(), before);

    client_->contactService()->setContactBlocked(
        bertContact_, false, answers_.delegate<qint64, bool>(QStringLiteral("unblock")));
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
}

void TestChatPresenterDrafts::replyToAnUncachedMessage() {
    const qint64 question = peerSends("which train?").first;
    QVERIFY(question > 0);
    messageRepository()->clearCache();
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    presenter.setDraftReplyMessageId(question);
    QVERIFY(changed.wait(twocores::kWait));
    QCOMPARE(changed.count(), 1);
    QVariantMap draft = presenter.draft();
    QCOMPARE(sortedKeys(draft), kBasicKeys);
    QCOMPARE(idOf(draft.value("replyId")), question);

    // The message arrives: one announcement, and the next read has it.
    QVERIFY(changed.wait(twocores::kWait));
    settle();
    QCOMPARE(changed.count(), 2);
    draft = presenter.draft();
    QCOMPARE(idOf(draft.value("replySenderId")), bertContact_);
    QCOMPARE(draft.value("replyText").toString(), QStringLiteral("which train?"));
    settle();
    QCOMPARE(changed.count(), 2);
}

void TestChatPresenterDrafts::chatReopenedBeforeTheEchoesKeepsTheLastKeystroke() {
    ChatPresenter typing;
    typing.setChatId(group_);
    typing.setDraft(draftMap(QStringLiteral("about tha")));
    QVERIFY(draftStored(group_, QStringLiteral("about tha")));
    settle();

    // The facade's thread is held, so the last keystroke's store and echo wait behind it
    // while the chat is opened again, as under load.
    const auto gate = std::make_shared<QSemaphore>();
    const auto facade = api_->createChatsManager();
    postCall(facade.get(), [gate] { gate->acquire(); });
    typing.setDraft(draftMap(QStringLiteral("about that")));
    ChatPresenter reopened;
    reopened.setChatId(group_);
    const QVariantMap loaded = reopened.draft();
    // The editor writes back what it loaded.
    reopened.setDraft(loaded);
    gate->release();

    // The stores, then the echoes they posted here.
    postSyncCall(facade.get(), std::function<void()>([] {}));
    settle();
    QCOMPARE(reopened.draft().value("text").toString(), QStringLiteral("about that"));
    chats()->clearCache();
    ChatPresenter afresh;
    afresh.setChatId(group_);
    QTRY_COMPARE_WITH_TIMEOUT(afresh.draft().value("text").toString(), QStringLiteral("about that"),
                              twocores::kWait);
    QCOMPARE(loaded.value("text").toString(), QStringLiteral("about that"));
}

void TestChatPresenterDrafts::refusedTextComesBackToTheEditor_data() {
    QTest::addColumn<QString>("typedSince");
    QTest::addColumn<QByteArray>("typedEntities");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("entities");

    QTest::newRow("into the emptied editor") << QString() << QByteArray() << "see you at 5"
                                             << "Bold:0-4";
    QTest::newRow("before what was typed since")
        << "or at 6" << entitiesOf({{TextEntity::Italic, 3, 5}}) << "see you at 5\nor at 6"
        << "Bold:0-4 Italic:16-18";
}

void TestChatPresenterDrafts::refusedTextComesBackToTheEditor() {
    QFETCH(QString, typedSince);
    QFETCH(QByteArray, typedEntities);
    QFETCH(QString, text);
    QFETCH(QString, entities);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    presenter.setDraft(draftMap(QString()));
    settle();
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);

    // A reply to a message gone meanwhile (deleted on another device, say): the core refuses
    // the text. As the editor does: the draft follows the typing, the send clears it.
    const QString typed = QStringLiteral("see you at 5");
    const QByteArray bold = entitiesOf({{TextEntity::Bold, 0, 4}});
    QVariantMap reply = draftMap(typed, bold);
    reply.insert(QStringLiteral("replyId"), QVariant::fromValue(Int64(0x7fff0000)));
    presenter.setDraft(reply);
    presenter.sendTextMessage(typed, bold, QByteArray(), 0x7fff0000);
    presenter.setDraft(draftMap(typedSince, typedEntities));

    QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, twocores::kWait);
    settle();
    QCOMPARE(changed.count(), 1);
    QVariantMap draft = presenter.draft();
    QCOMPARE(draft.value("text").toString(), text);
    QCOMPARE(describe(draft.value("textEntities").toByteArray()), entities);
    QCOMPARE(idOf(draft.value("replyId")), qint64(0));

    // Stored in the core as well.
    chats()->clearCache();
    ChatPresenter afresh;
    afresh.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(afresh.draft().value("text").toString(), text, twocores::kWait);
    presenter.setDraft(draftMap(QString()));
    QVERIFY(draftStored(chat_, QString()));
}

void TestChatPresenterDrafts::replyQuoteFollowsTheMessage_data() {
    QTest::addColumn<QByteArray>("change");
    QTest::addColumn<QString>("quote");
    QTest::newRow("edited") << QByteArray("edit") << QStringLiteral("meet at one?");
    QTest::newRow("removed for everyone")
        << QByteArray("remove") << QStringLiteral("This message was deleted");
}

// Bert changes the message anna is answering: the quote above her editor shows what the chat
// shows, and what she has typed is not loaded again.
void TestChatPresenterDrafts::replyQuoteFollowsTheMessage() {
    QFETCH(QByteArray, change);
    QFETCH(QString, quote);
    const QPair<qint64, qint64> sent = peerSends("meet at noon?");
    QVERIFY(sent.first > 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    presenter.setDraftReplyMessageId(sent.first);
    QVERIFY(changed.wait(twocores::kWait));
    QVariantMap typed = draftMap(QStringLiteral("sure"));
    typed.insert(QStringLiteral("replyId"), QVariant::fromValue(Int64(sent.first)));
    presenter.setDraft(typed);
    QVERIFY(draftStored(chat_, QStringLiteral("sure")));
    settle();
    QCOMPARE(presenter.draft().value("replyText").toString(), QStringLiteral("meet at noon?"));

    changed.clear();
    QSignalSpy quoted(&presenter, &ChatPresenter::draftQuoteChanged);
    const QByteArray peerId = QByteArray::number(sent.second);
    const QByteArray command = change == "edit" ? "edit " + peerId + " meet at one?"
                                                : "remove " + peerChat_ + ' ' + peerId;
    QCOMPARE(twocores::words(peer_.ask(command)).value(0), QByteArray("ok"));
    // The change may come while the peer's answer is awaited.
    QTRY_VERIFY_WITH_TIMEOUT(!quoted.isEmpty(), twocores::kWait);
    const QVariantMap draft = presenter.draft();
    QCOMPARE(draft.value("replyText").toString(), quote);
    QCOMPARE(idOf(draft.value("replyId")), sent.first);
    QCOMPARE(draft.value("text").toString(), QStringLiteral("sure"));
    QCOMPARE(changed.count(), 0);
    presenter.setDraft(draftMap(QString()));
    QVERIFY(draftStored(chat_, QString()));
}

// Anna answers her own message and goes on typing as it is removed (here, as on another of her
// devices): a keystroke written after the core dropped the reply must not bring it back, or
// the send would be refused.
void TestChatPresenterDrafts::replyToAMessageDeletedWhileTyping() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.canSendMessage(), twocores::kWait);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    presenter.sendTextMessage(QStringLiteral("lunch at noon?"), QByteArray());
    const qint64 own = nextOwnMessage(added);
    QVERIFY(own > 0);
    QSignalSpy changed(&presenter, &ChatPresenter::draftChanged);
    presenter.setDraftReplyMessageId(own);
    QVERIFY(changed.wait(twocores::kWait));
    const auto typing = [&presenter, own](const QString& text) {
        QVariantMap typed = draftMap(text);
        typed.insert(QStringLiteral("replyId"), QVariant::fromValue(Int64(own)));
        presenter.setDraft(typed);
    };
    typing(QStringLiteral("or"));

    changed.clear();
    QSignalSpy quoted(&presenter, &ChatPresenter::draftQuoteChanged);
    QSignalSpy removed(messageRepository(), &IMessageRepository::messagesRemoved);
    // The core removes it while this thread handles no event, so the keystroke comes after the
    // removal and before the presenter hears of it.
    const auto removedHere = std::make_shared<QSemaphore>();
    const auto facade = api_->createChatsManager();
    postCall(facade.get(), [facade, chat = chat_, own, removedHere] {
        facade->removeChatMessages(
            chat, {own},
            CoreApi::RemoveChatMessagesResultDelegate(
                DirectDelivery, [removedHere](CoreApi::RemoveChatMessagesResult result,
                                              const QList<CoreApi::MessageRemoveResultStruct>&) {
                    if (result == CoreApi::RemoveChatMessagesResult::Ok) removedHere->release();
                }));
    });
    QVERIFY(removedHere->tryAcquire(1, twocores::kWait));
    QVERIFY(removed.isEmpty());
    typing(QStringLiteral("or at one"));
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), twocores::kWait);
    settle();
    const QVariantMap draft = presenter.draft();
    QCOMPARE(idOf(draft.value("replyId")), qint64(0));
    QVERIFY(!draft.contains("replyText"));
    QCOMPARE(draft.value("text").toString(), QStringLiteral("or at one"));
    // The editor drops the quote and keeps what is typed.
    QCOMPARE(quoted.count(), 1);
    QCOMPARE(changed.count(), 0);

    // Stored so in the core as well.
    chats()->clearCache();
    ChatPresenter afresh;
    afresh.setChatId(chat_);
    QTRY_COMPARE_WITH_TIMEOUT(afresh.draft().value("text").toString(), QStringLiteral("or at one"),
                              twocores::kWait);
    QCOMPARE(idOf(afresh.draft().value("replyId")), qint64(0));
    presenter.setDraft(draftMap(QString()));
    QVERIFY(draftStored(chat_, QString()));
}

QTEST_MAIN(TestChatPresenterDrafts)
#include "tst_chatpresenterdrafts.moc"
