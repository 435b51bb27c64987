#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "clientfixture.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "entries/messagerepository.h"
#include "registry.h"
#include "repositories/chatrepository.h"

// The message repository of the composition root over a real core signed in to the stand-in as
// anna, with the peer program as bert: the chats facade's message events become cached entries
// and the repository's signals, all on the GUI thread; requestMessage and its registry check.
// The steps run in order over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;

// Counts every signal of the repository and the ones that arrive off its thread.
class SignalThreads : public QObject {
    Q_OBJECT
public:
    explicit SignalThreads(QObject* repository) {
        const QMetaObject& meta = IMessageRepository::staticMetaObject;
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
            const QMetaMethod method = meta.method(i);
            if (method.methodType() != QMetaMethod::Signal) continue;
            QVERIFY(QObject::connect(repository, QByteArray("2") + method.methodSignature(), this,
                                     SLOT(hit()), Qt::DirectConnection));
        }
    }
    int count = 0;
    int offThread = 0;

public slots:
    void hit() {
        ++count;
        if (QThread::currentThread() != thread()) ++offThread;
    }
};

qint64 idOf(const QList<QVariant>& arguments, int index) {
    return arguments.at(index).toLongLong();
}

}  // namespace

class TestMessageRelay : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void registeredByTheClient();
    void textFromThePeer();
    void replyToAnUncachedMessage();
    void readByThePeer();
    void edit();
    void changeOfAnUncachedMessage();
    void requestMessage();
    void removal();
    void everySignalOnTheGuiThread();

private:
    MessageRepository* repository() {
        return static_cast<MessageRepository*>(Registry::objectAs<IMessageRepository>());
    }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    // Sends a text through the chats facade, optionally as a reply; returns its id.
    qint64 send(const QString& text, qint64 replyTo = 0);

    std::unique_ptr<SignalThreads> threads_;
    qint64 chat_ = 0;
    qint64 bert_ = 0;
    QByteArray peerChat_;
    qint64 fromPeer_ = 0;
    qint64 mine_ = 0;
};

void TestMessageRelay::initTestCase() {
    makeClient();
}

void TestMessageRelay::cleanupTestCase() {
    threads_.reset();
    stopClient();
}

qint64 TestMessageRelay::send(const QString& text, qint64 replyTo) {
    const auto sent = std::make_shared<qint64>(0);
    CoreApi::SendOptions options;
    options.replyToMessageId = replyTo;
    onCoreThread([&] {
        chats()->sendChatMessageV3(
            chat_, text, options,
            CoreApi::ChatSendMessageResultDelegate(
                DirectDelivery, [sent](CoreApi::SendMessageResult result, qint64 id) {
                    *sent = result == CoreApi::SendMessageResult::Ok ? id : -1;
                }));
    });
    (void)QTest::qWaitFor([&] { return *sent != 0; }, twocores::kWait);
    return *sent;
}

void TestMessageRelay::registeredByTheClient() {
    QVERIFY(!repository());
    QVERIFY(client_->initialize());
    QVERIFY(repository());
    QCOMPARE(repository()->objectName(), QStringLiteral("MessageRepository"));
    QCOMPARE(repository()->parent(), client_.get());
    threads_ = std::make_unique<SignalThreads>(repository());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    startPeer();
    if (QTest::currentTestFailed()) return;
    chat_ = openSingleChat(bertHash_, &bert_);
    QVERIFY(chat_ > 0);
}

void TestMessageRelay::textFromThePeer() {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    QSignalSpy last(repository(), &IMessageRepository::lastChatMessageChanged);
    const QByteArrayList opened = twocores::words(
        peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    peerChat_ = opened.value(2);
    QCOMPARE(twocores::words(peer_.ask("send " + peerChat_ + " hello **anna**")).value(0),
             QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), 30000);
    QCOMPARE(idOf(added.first(), 0), chat_);
    fromPeer_ = idOf(added.first(), 1);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(fromPeer_);
    QVERIFY(entry);
    QCOMPARE(entry->type(), MessageEntry::Text);
    QCOMPARE(entry->direction(), MessageEntry::Incoming);
    QCOMPARE(entry->chatId(), chat_);
    QVERIFY(entry->isLoaded());
    QVERIFY(entry->textOriginal().contains(QStringLiteral("hello")));
    QVERIFY(!entry->text().isEmpty());
    // The message made its chat load.
    const QSharedPointer<Chat> chat = Registry::objectAs<ChatRepository>()->getChatById(chat_);
    QVERIFY(chat && !chat->isGhost());

    QTRY_VERIFY_WITH_TIMEOUT(!last.isEmpty(), twocores::kWait);
    QCOMPARE(idOf(last.last(), 0), chat_);
    const auto lastEntry = last.last().at(1).value<QSharedPointer<MessageEntry>>();
    QVERIFY(lastEntry);
    QCOMPARE(lastEntry->id(), fromPeer_);
}

void TestMessageRelay::replyToAnUncachedMessage() {
    repository()->clearCache();
    QVERIFY(!repository()->findMessage(fromPeer_));
    // Both entries must be there when the addition is announced.
    bool bothCached = false;
    qint64 announced = 0;
    const QMetaObject::Connection seen = connect(
        repository(), &IMessageRepository::messageAdded, this, [&](qlonglong, qlonglong id) {
            announced = id;
            bothCached = repository()->findMessage(id) && repository()->findMessage(fromPeer_);
        });
    mine_ = send(QStringLiteral("hi bert"), fromPeer_);
    QVERIFY(mine_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(announced, mine_, twocores::kWait);
    disconnect(seen);
    QVERIFY(bothCached);
    QCOMPARE(repository()->findMessage(mine_)->replyMessageId(), fromPeer_);
    QCOMPARE(repository()->findMessage(mine_)->direction(), MessageEntry::Outgoing);
}

void TestMessageRelay::readByThePeer() {
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    const QSharedPointer<MessageEntry> entry = repository()->findMessage(mine_);
    QVERIFY(entry);
    QTRY_VERIFY_WITH_TIMEOUT(
        twocores::words(peer_.ask("read " + peerChat_)).value(0) == QByteArray("ok"), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        repository()->findMessage(mine_)->deliveryStatus() == MessageEntry::StatusRead, 30000);
    bool announced = false;
    for (const QList<QVariant>& args : changed) announced |= idOf(args, 0) == mine_;
    QVERIFY(announced);
}

void TestMessageRelay::edit() {
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    onCoreThread([&] { chats()->editMessage(mine_, QStringLiteral("hi there bert")); });
    QTRY_VERIFY_WITH_TIMEOUT(
        repository()->findMessage(mine_)->textOriginal() == QStringLiteral("hi there bert"),
        twocores::kWait);
    QVERIFY(repository()->findMessage(mine_)->edited());
    bool announced = false;
    for (const QList<QVariant>& args : changed) announced |= idOf(args, 0) == mine_;
    QVERIFY(announced);
}

void TestMessageRelay::changeOfAnUncachedMessage() {
    const qint64 uncached = fromPeer_;
    repository()->onMessagesRemoved(chat_, {uncached});
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);
    onCoreThread([&] { emit chats()->callbackMessageChanged(chat_, uncached); });
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(changed.count(), 0);
    QVERIFY(!repository()->findMessage(uncached));
}

void TestMessageRelay::requestMessage() {
    QList<QSharedPointer<MessageEntry>> delivered;
    const Delegate<qint64, const QSharedPointer<MessageEntry>&> answer(
        this, [&delivered](qint64, const QSharedPointer<MessageEntry>& entry) {
            delivered << entry;
        });
    repository()->requestMessage(fromPeer_, answer);
    repository()->requestMessage(fromPeer_, answer);
    QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, twocores::kWait);
    QVERIFY(delivered.at(0) && delivered.at(1));
    QVERIFY(delivered.at(0) != delivered.at(1));
    QCOMPARE(repository()->findMessage(fromPeer_), delivered.at(1));
    QCOMPARE(delivered.at(1)->id(), fromPeer_);
    QVERIFY(delivered.at(1)->isGhost());
    repository()->requestLoadEntry(fromPeer_);
    QVERIFY(delivered.at(1)->isLoaded());

    // A repository that is not the registered one reads the core but delivers nothing.
    MessageRepository other(client_->core(), nullptr);
    other.requestMessage(fromPeer_, answer);
    settle();
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(delivered.size(), 2);
    QVERIFY(!other.findMessage(fromPeer_));
}

void TestMessageRelay::removal() {
    const qint64 second = send(QStringLiteral("one more"));
    QVERIFY(second > 0);
    QTRY_VERIFY_WITH_TIMEOUT(repository()->findMessage(second), twocores::kWait);
    QVERIFY(repository()->findMessage(mine_));
    QSignalSpy removed(repository(), &IMessageRepository::messagesRemoved);
    onCoreThread([&] {
        chats()->removeChatMessages(chat_, {mine_, second},
                                    CoreApi::RemoveChatMessagesResultDelegate());
    });
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), twocores::kWait);
    QCOMPARE(idOf(removed.first(), 0), chat_);
    QList<qint64> ids = removed.first().at(1).value<QList<qint64>>();
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, (QList<qint64>{mine_, second}));
    QVERIFY(!repository()->findMessage(mine_));
    QVERIFY(!repository()->findMessage(second));
}

void TestMessageRelay::everySignalOnTheGuiThread() {
    QVERIFY(threads_->count > 0);
    QCOMPARE(threads_->offThread, 0);
}

QTEST_MAIN(TestMessageRelay)
#include "tst_messagerelay.moc"
