// A one-to-one chat whose history anna clears over the stand-in, with the peer program (bert)
// writing: what she cleared never comes back, not with the chat's page from the service, not
// after a restart, and bert's next text arrives alone. A group she leaves takes its unread
// count with it.

#include <QtTest>
#include <memory>
#include <mutex>

#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/storages/localmessagesstorage.h"
#include "twocoresfixture.h"

using namespace twocores;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;

// The slots run in declaration order on one pair of cores, so state carries over: bert's last text
// in the first test is still unread when the group test starts. The helpers all work on chat_, so
// a test has to set it before calling them. A restart replaces core_, which is why the helpers
// fetch their interfaces from it on each call.
class TestCoreChatClear : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void clearedHistoryStaysCleared();
    void leftGroupTakesItsCount_data();
    void leftGroupTakesItsCount();

private:
    // The texts of the chat's stored messages, oldest first.
    QStringList storedTexts();
    // The texts of the page from the chat's last message, as the message list asks it.
    QStringList lastPageTexts(qint64 requestId);
    // Its checks return only from this function when they fail, so a caller must look at
    // currentTestFailed() before going on.
    void restartThisCore();
    // The chat's unread count and the total, "n of m".
    QString unread();

    // This core's own id for the chat under test; bert's program knows the same chat by another
    // id. Each row of the group test overwrites it.
    qint64 chat_ = 0;
};

void TestCoreChatClear::initTestCase() {
    startBoth({0xA9, 0xB9, 0x0A19A, "anna-clear"});
}

void TestCoreChatClear::cleanupTestCase() {
    stopBoth();
}

QStringList TestCoreChatClear::storedTexts() {
    QList<std::shared_ptr<_Message>> stored;
    onCoreThread([&] { core_->localMessagesStorage_->getChatMessages(chat_, 0, 100, stored); });
    QStringList texts;
    for (const std::shared_ptr<_Message>& message : stored) {
        // Entries without text are skipped, so the lists compare only what was written.
        if (!message->text.isEmpty()) texts << message->text;
    }
    return texts;
}

QStringList TestCoreChatClear::lastPageTexts(qint64 requestId) {
    const CoreApi::MessagesIdsResultV2 page = lastChatPage(chat_, requestId);
    // A failed request yields one marker entry, because an empty list would pass as a cleared
    // chat.
    if (page.result != CoreApi::GetChatMessagesResult::Ok) return {QStringLiteral("failed")};
    QStringList texts;
    onCoreThread([&] {
        for (const qint64 id : page.messagesIds) {
            QString text;
            messages()->getMessageText(id, text);
            if (!text.isEmpty()) texts << text;
        }
    });
    return texts;
}

QString TestCoreChatClear::unread() {
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    // Starting at -1 keeps a count that was never filled in from looking like zero unread.
    int inChat = -1;
    int total = -1;
    onCoreThread([&] {
        inChat = chats->getChatUnreadMessageCount(chat_).value;
        total = chats->getTotalUnreadMessagesCount();
    });
    return QStringLiteral("%1 of %2").arg(inChat).arg(total);
}

void TestCoreChatClear::restartThisCore() {
    coretest::ResultCatcher stopped;
    core_->stopCore(stopped.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.results.isEmpty(), 30000);
    // Let go of the old core first: the assignment below would otherwise build the new one while
    // this pointer still held the old.
    core_.reset();
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    Api* api = core_->messageSendReceiverHttpApi_.get();
    // Both spies must be attached before the core starts, or signals sent during start-up would be
    // missed and the wait below would time out.
    ThreadSpy changes(api, &Api::callbackModifiedChatsInfo);
    ThreadSpy newest(api, &Api::callbackLastMessageReceivedNotify);
    startAndOpenThisCore();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(this->online(), 20000);
    // The changes name the chat's newest message, which is fetched and handed on queued.
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty() && !newest.isEmpty(), kWait);
    // An empty task takes its turn on the core thread, so handlers queued there earlier have run
    // by the time this returns.
    onCoreThread([] {});
}

void TestCoreChatClear::clearedHistoryStaysCleared() {
    chat_ = openSingleChat(bertHash_);
    QVERIFY(chat_ > 0);
    qint64 sent = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(chat_, QStringLiteral("hi bert"),
                                    QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &sent);
    });
    QVERIFY(sent > 0);
    const QByteArrayList atBert = nextIncomingAtPeer();
    QCOMPARE(atBert.size(), 5);
    // The second word of the peer's line is bert's id for the chat, which his send commands need.
    const QByteArray chatB = atBert.at(1);
    QCOMPARE(words(peer_.ask("send " + chatB + " one")).value(0), QByteArray("ok"));
    QCOMPARE(words(peer_.ask("send " + chatB + " two")).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(storedTexts(), (QStringList{"hi bert", "one", "two"}), kWait);
    // Anna's own "hi bert" does not count: three texts are stored, two are unread.
    QTRY_COMPARE_WITH_TIMEOUT(unread(), QStringLiteral("2 of 2"), kWait);

    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    bool cleared = false;
    onCoreThread([&] { cleared = chats->clearChatMessages(chat_); });
    QVERIFY(cleared);
    // Compared without retrying: the storage and both counts must be empty as soon as the clear
    // returns.
    QCOMPARE(storedTexts(), QStringList());
    QCOMPARE(unread(), QStringLiteral("0 of 0"));
    QCOMPARE(lastPageTexts(8000), QStringList());
    // Checked again because loading the page could have written the old messages back to storage.
    QCOMPARE(storedTexts(), QStringList());

    restartThisCore();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(storedTexts(), QStringList());
    QCOMPARE(unread(), QStringLiteral("0 of 0"));
    QCOMPARE(lastPageTexts(8001), QStringList());

    QCOMPARE(words(peer_.ask("send " + chatB + " three")).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(storedTexts(), QStringList{"three"}, kWait);
    // One, not three: the two cleared texts must not return to the count along with the new one.
    QTRY_COMPARE_WITH_TIMEOUT(unread(), QStringLiteral("1 of 1"), kWait);
    QCOMPARE(lastPageTexts(8002), QStringList{"three"});
}

void TestCoreChatClear::leftGroupTakesItsCount_data() {
    QTest::addColumn<bool>("deleteToo");
    QTest::newRow("leave") << false;
    QTest::newRow("delete and leave") << true;
}

// Bert's text is unread in a group anna leaves: the group goes, and its count with it.
void TestCoreChatClear::leftGroupTakesItsCount() {
    QFETCH(bool, deleteToo);
    using Facade = CoreApi::ChatsGeneratedInterface;
    const std::shared_ptr<Facade> chats = core_->createChatsManager();
    const auto total = [&] {
        int count = -1;
        onCoreThread([&] { count = chats->getTotalUnreadMessagesCount(); });
        return count;
    };
    // The total need not start at zero. After the first test "three" is still unread, so before is
    // 1, the group's text makes it "1 of 2", and leaving must bring it back to 1.
    const int before = total();
    // Attached before bert creates the group, so his text cannot arrive unseen.
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArrayList made =
        words(peer_.ask("make-group Left " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(made.value(0), QByteArray("ok"));
    QCOMPARE(words(peer_.ask("send " + made.value(2) + " unread")).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    // The signal's first argument is the chat id, which is how this side learns its own id for
    // bert's group.
    chat_ = added.first().at(0).toLongLong();
    QTRY_COMPARE_WITH_TIMEOUT(unread(), QStringLiteral("1 of %1").arg(before + 1), kWait);

    // The two requests answer through different signals, so the spy must follow the row's choice
    // and be in place before the request goes out.
    ThreadSpy left(chats.get(), deleteToo ? &Facade::callbackDeleteAndLeaveChatResult
                                          : &Facade::callbackLeaveChatResult);
    onCoreThread([&] {
        if (deleteToo)
            chats->requestDeleteAndLeaveChat(chat_);
        else
            chats->requestLeaveChat(chat_);
    });
    QTRY_VERIFY_WITH_TIMEOUT(!left.isEmpty(), kWait);
    QCOMPARE(left.first().at(1).value<CoreApi::LeaveChatResult>(), CoreApi::LeaveChatResult::Ok);
    bool exists = true;
    onCoreThread([&] { exists = core_->chatsModel_->isChatExist(chat_); });
    QVERIFY(!exists);
    // No retry here either: once the result has arrived, the group's unread text must already be
    // out of the total.
    QCOMPARE(total(), before);
}

QTEST_GUILESS_MAIN(TestCoreChatClear)
#include "tst_corechatclear.moc"
