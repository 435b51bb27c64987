// Paging and unread counts through the chats facades of two cores over the stand-in: this
// process's core (anna) sends a text, the peer program (bert) pages it, sees it unread and reads
// it through its facade; anna's facade then reports her copy read. A text anna removed stays
// gone from her chat when a page from the service brings its placeholder. With the message service
// refusing connections while the front end stays online, a page anna's store holds comes at once.
// A text that reaches anna only through a page counts as unread, and reading it moves her read
// pointer at the service.

#include <QElapsedTimer>
#include <QtTest>
#include <memory>
#include <mutex>

#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "twocoresfixture.h"

using namespace twocores;

class TestCoreChatsPaging : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void peerPagesReadsAndAnnaSeesItRead();
    void removedTextStaysGoneAfterAPageFromTheService();
    void textOnlyAPageBringsCountsUntilRead();
    void heldPageComesWhileTheServiceRefuses();

private:
    // The page from the chat's last message through the facade, as the message list asks it.
    CoreApi::MessagesIdsResultV2 lastPage(qint64 requestId);

    qint64 chat_ = 0;
    qint64 sent_ = 0;
    QByteArray chatB_;
};

void TestCoreChatsPaging::initTestCase() {
    startBoth({0xA7, 0xB7, 0x0A77A, "anna-paging-unique"});
}

void TestCoreChatsPaging::cleanupTestCase() {
    stopBoth();
}

void TestCoreChatsPaging::peerPagesReadsAndAnnaSeesItRead() {
    const qint64 chatA = openSingleChat(bertHash_);
    QVERIFY(chatA > 0);
    chat_ = chatA;

    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    QVERIFY(chats);
    QList<QPair<qint64, qint64>> statusChanges;
    // The facade outlives this test: the receiver goes with the list it fills.
    QObject receiver;
    connect(chats.get(), &CoreApi::ChatsGeneratedInterface::callbackMessageDeliveryStatusChanged2,
            &receiver, [&statusChanges](qint64 chatId, qint64 messageId) {
                statusChanges.append({chatId, messageId});
            });

    const QString text = QStringLiteral("Page me, Bert");
    qint64 sent = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(chatA, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &sent);
    });
    QVERIFY(sent > 0);
    sent_ = sent;
    QTRY_COMPARE_WITH_TIMEOUT(status(sent), Status::Uploaded, kWait);

    const QByteArrayList added = nextIncomingAtPeer();
    QCOMPARE(added.size(), 5);
    const QByteArray chatB = added.at(1);
    chatB_ = chatB;
    const QByteArray atB = added.at(2);
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(added.at(4))), text);
    QCOMPARE(peer_.ask("facade-watch"), QByteArray("ok facade-watch"));

    // Bert's facade pages the chat from its last message: his copy of the text comes last.
    const QByteArrayList page = words(peer_.ask("facade-page " + chatB + " 1 0 0 20", kWait));
    QCOMPARE(page.value(0), QByteArray("ok"));
    QCOMPARE(page.value(2).toInt(), int(CoreApi::GetChatMessagesResult::Ok));
    QCOMPARE(page.value(3).split(',').last(), atB);

    // The text counts once in his chat and in his total until he reads it through the facade.
    QTRY_COMPARE_WITH_TIMEOUT(peer_.ask("facade-unread " + chatB),
                              QByteArray("ok facade-unread 1 1"), kWait);
    const int changesBefore = statusChanges.size();
    QCOMPARE(peer_.ask("facade-read " + atB), QByteArray("ok facade-read"));
    QCOMPARE(peer_.waitFor("total 0", kWait), QByteArray("total 0"));
    QCOMPARE(peer_.ask("facade-unread " + chatB), QByteArray("ok facade-unread 0 0"));

    // Anna's facade hears of her copy's change and reads it as read.
    const auto annaStatus = [&] {
        int value = -1;
        onCoreThread([&] {
            const CoreApi::MessageDeliveryStatusResult status =
                chats->getMessageDeliveryStatus(sent);
            value = status.result == 0 ? int(status.value) : -1;
        });
        return value;
    };
    QTRY_COMPARE_WITH_TIMEOUT(annaStatus(), int(Status::Read), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(statusChanges.mid(changesBefore).contains(qMakePair(chatA, sent)),
                             kWait);
}

// Anna removes her newest text through the facade, as the message menu does: it leaves her chat
// and becomes the placeholder at bert's. The page she asks for then has fewer messages than asked,
// so it comes from the service, which keeps the placeholder; it must not bring the text back, as
// a placeholder of hers dated at the removal, nor make it her chat's last message.
void TestCoreChatsPaging::removedTextStaysGoneAfterAPageFromTheService() {
    QVERIFY(chat_ > 0 && sent_ > 0);
    qint64 removed = 0;
    QByteArray atB;
    sendThenRemoveText(chat_, QStringLiteral("offline two"), &removed, &atB);
    if (QTest::currentTestFailed()) return;

    const CoreApi::MessagesIdsResultV2 page = lastPage(7000);
    QCOMPARE(page.result, CoreApi::GetChatMessagesResult::Ok);
    QVERIFY(page.messagesIds.contains(sent_));

    QList<qint64> stored;
    qint64 last = 0;
    onCoreThread([&] {
        stored = messages()->getChatMessages(chat_, 0, 50);
        messages()->getLastMessageId(chat_, last);
    });
    for (const qint64 id : stored + page.messagesIds) {
        QByteArray mime;
        onCoreThread([&] { messages()->getMessageMimeType(id, mime); });
        QVERIFY2(mime != CoreApi::MIMETYPE_REMOVED, qPrintable(QString::number(id)));
    }
    QCOMPARE(last, sent_);
}

CoreApi::MessagesIdsResultV2 TestCoreChatsPaging::lastPage(qint64 requestId) {
    return lastChatPage(chat_, requestId);
}

// Bert writes while anna has him blocked: her receive queue drops the text, the service keeps it
// and counts it unread for her. Unblocked, the chat's page brings it; it counts as unread here
// too, so the message list, which reads only while the chat has unread messages, reads it, and
// her read pointer at the service reaches it: a restart brings no count back.
void TestCoreChatsPaging::textOnlyAPageBringsCountsUntilRead() {
    QVERIFY(chat_ > 0 && !chatB_.isEmpty());
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    QVERIFY(chats);
    const auto unread = [&] {
        CoreApi::IntResult count;
        onCoreThread([&] { count = chats->getChatUnreadMessageCount(chat_); });
        return count.result == 0 ? count.value : -1;
    };
    QCOMPARE(unread(), 0);
    qint64 bert = 0;
    onCoreThread([&] {
        bert = core_->contactsModel_->getId(bertHash_);
        core_->contactsModel_->updateContactBlocked(bert, true, true);
    });
    QVERIFY(bert > 0);

    ThreadSpy received(static_cast<CoreApi::ApiV2::MessageSendReceiverApiInterface*>(
                           core_->messageSendReceiverHttpApi_.get()),
                       &CoreApi::ApiV2::MessageSendReceiverApiInterface::callbackMessageReceivedNotify);
    const QByteArray text = "written while blocked";
    QCOMPARE(words(peer_.ask("send " + chatB_ + ' ' + text)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(received.count() > 0, kWait);
    // The queued notification has reached the messages model, which dropped it.
    onCoreThread([] {});
    const auto storedText = [&](const QList<qint64>& ids) {
        qint64 found = 0;
        onCoreThread([&] {
            for (const qint64 id : ids) {
                QString value;
                messages()->getMessageText(id, value);
                if (value == QString::fromUtf8(text)) found = id;
            }
        });
        return found;
    };
    QList<qint64> stored;
    onCoreThread([&] { stored = messages()->getChatMessages(chat_, 0, 50); });
    QCOMPARE(storedText(stored), qint64(0));
    onCoreThread([&] { core_->contactsModel_->updateContactBlocked(bert, false, true); });

    const CoreApi::MessagesIdsResultV2 page = lastPage(7100);
    QCOMPARE(page.result, CoreApi::GetChatMessagesResult::Ok);
    const qint64 paged = storedText(page.messagesIds);
    QVERIFY(paged > 0);
    QCOMPARE(int(status(paged)), int(Status::Delivered));
    QTRY_COMPARE_WITH_TIMEOUT(unread(), 1, kWait);

    qint64 serverId = 0;
    qint64 serverChat = 0;
    onCoreThread([&] {
        messages()->getMessageServerId(paged, serverId);
        serverChat = static_cast<ChatInfoInterface*>(core_->chatsModel_.get())
                         ->getChatIdOnServer(chat_);
        chats->setMessageReadStatus(paged, true);
    });
    QVERIFY(serverId > 0 && serverChat != 0);
    QTRY_COMPARE_WITH_TIMEOUT(status(paged), Status::Read, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(unread(), 0, kWait);
    QTRY_COMPARE_WITH_TIMEOUT(
        server_->standin.control().readPointer(kAnna, serverChat).value_or(0), serverId, kWait);
}

// The service refuses connections (its port closed) while the front end stays online: the page
// from the last message comes from anna's store within a second, not after the history timeout.
void TestCoreChatsPaging::heldPageComesWhileTheServiceRefuses() {
    QVERIFY(chat_ > 0 && sent_ > 0);
    QVERIFY(online());
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    QVERIFY(chats);
    server_->service.pause();
    struct Page {
        std::mutex mutex;
        QList<CoreApi::MessagesIdsResultV2> pages;
    };
    const auto got = std::make_shared<Page>();
    QElapsedTimer asked;
    asked.start();
    onCoreThread([&] {
        chats->requestChatMessagesFromMessageV5(
            7001, chat_, CoreApi::RelativeMessageType(1), 0, 0, 20,
            CoreApi::ChatMessagesResultDelegateV4(this,
                                                  [got](const CoreApi::MessagesIdsResultV2& page) {
                                                      std::lock_guard<std::mutex> lock(got->mutex);
                                                      got->pages << page;
                                                  }));
    });
    const auto answered = [got] {
        std::lock_guard<std::mutex> lock(got->mutex);
        return !got->pages.isEmpty();
    };
    QVERIFY2(QTest::qWaitFor(answered, 1000),
             qPrintable(QStringLiteral("no page after %1 ms").arg(asked.elapsed())));
    {
        std::lock_guard<std::mutex> lock(got->mutex);
        const CoreApi::MessagesIdsResultV2 page = got->pages.first();
        QCOMPARE(page.result, CoreApi::GetChatMessagesResult::ErrorResultFromCache);
        QVERIFY(page.messagesIds.contains(sent_));
    }
    QVERIFY(online());
    QVERIFY(server_->service.resume());
}

QTEST_GUILESS_MAIN(TestCoreChatsPaging)
#include "tst_corechatspaging.moc"
