#include <QtTest>

#include "core/api/messages/messagesendreceivehttpapi.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/storages/localmessagesstorage.h"
#include "twocoresfixture.h"

// The peer program (bert) makes a group with this process's core (anna), which hears of it while
// running; then anna's core is stopped and started again on its container, twice, as a user
// quits and starts the program. Each start fetches what the service holds for the group again,
// and the group's history must stay as it was. A text anna removes for everyone stays gone
// from her group across a restart. Changes she makes to her texts while her connection is down
// reach bert once it is back, in her order, also when her program was restarted meanwhile.

using namespace twocores;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;

class TestCoreGroupRestart : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void historyKeptAcrossRestarts();
    void removedOwnTextStaysGoneAcrossRestarts();
    void changesMadeOfflineOutliveARestart_data();
    void changesMadeOfflineOutliveARestart();
    void unreadTextsRemovedHereCountNoMore();

private:
    // The group's stored messages, oldest first: the MIME type of a service line or "text",
    // then the text.
    QStringList groupHistory();
    // Stops this core, starts a new one on the same container and waits until it is signed in
    // again and has applied what the service told it at sign-in; offline, only until it is
    // started with its container open.
    void restartThisCore(bool online = true);
    // Anna's connection to the front end cut, and none let in until it is resumed.
    void cutThisCoreOff();

    qint64 group_ = 0;
};

void TestCoreGroupRestart::initTestCase() {
    startBoth({0xA7, 0xB7, 0x0A17A, "anna-restart"});
}

void TestCoreGroupRestart::cleanupTestCase() {
    stopBoth();
}

QStringList TestCoreGroupRestart::groupHistory() {
    QList<std::shared_ptr<_Message>> stored;
    onCoreThread([&] { core_->localMessagesStorage_->getChatMessages(group_, 0, 100, stored); });
    QStringList rows;
    for (const std::shared_ptr<_Message>& message : stored) {
        const QByteArray& mime = message->contentFileInfo.fileMimeType;
        rows << QString::fromLatin1(mime.isEmpty() ? QByteArray("text") : mime) + QLatin1Char(' ') +
                    message->text;
    }
    return rows;
}

void TestCoreGroupRestart::restartThisCore(bool online) {
    coretest::ResultCatcher stopped;
    core_->stopCore(stopped.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.results.isEmpty(), 30000);
    core_.reset();

    // The same platform keeps the application directory, and with it the container.
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    Api* api = core_->messageSendReceiverHttpApi_.get();
    ThreadSpy changes(api, &Api::callbackModifiedChatsInfo);
    ThreadSpy unread(api, &Api::callbackChatsWithUnreadServiceMessageForDeviceResult);
    ThreadSpy fetched(api, &Api::callbackGetServiceMessagesResult);
    startAndOpenThisCore();
    if (QTest::currentTestFailed()) return;
    if (!online) {
        QTRY_VERIFY_WITH_TIMEOUT(core_->contactsModel_->isInitialized(), 30000);
        onCoreThread([] {});
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(this->online(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty() && !unread.isEmpty(), kWait);
    if (!unread.first().at(1).value<QList<qint64>>().isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!fetched.isEmpty(), kWait);
    }
    // What the signals started on the core's thread has run.
    onCoreThread([] {});
}

void TestCoreGroupRestart::historyKeptAcrossRestarts() {
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArrayList made =
        words(peer_.ask("make-group Crew " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QByteArray groupAtBert = made.value(2);
    const QByteArrayList sent = words(peer_.ask("send " + groupAtBert + " Hello crew"));
    QCOMPARE(sent.value(0), QByteArray("ok"));

    const QStringList expected{
        QString::fromLatin1(CoreApi::MIMETYPE_SERVICE_GROUPCHAT_CREATED) + QStringLiteral(" Crew"),
        QStringLiteral("text Hello crew")};
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    group_ = added.first().at(0).toLongLong();
    QVERIFY(group_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(groupHistory(), expected, kWait);

    restartThisCore();
    QCOMPARE(groupHistory(), expected);
    restartThisCore();
    QCOMPARE(groupHistory(), expected);
}

// Anna's newest text, removed through the facade as the message menu does, leaves her group and
// becomes the placeholder at bert's; the chat's last message the service reports at her next
// start must bring back neither the text nor the placeholder.
void TestCoreGroupRestart::removedOwnTextStaysGoneAcrossRestarts() {
    QVERIFY(group_ > 0);
    const QStringList before = groupHistory();
    qint64 removed = 0;
    QByteArray atBert;
    sendThenRemoveText(group_, QStringLiteral("regret"), &removed, &atBert);
    if (QTest::currentTestFailed()) return;
    const QString kept = before.join(QLatin1Char('\n'));
    QCOMPARE(groupHistory().join(QLatin1Char('\n')), kept);

    restartThisCore();
    QCOMPARE(groupHistory().join(QLatin1Char('\n')), kept);
}

void TestCoreGroupRestart::cutThisCoreOff() {
    auto& frontend = server_->standin.server;
    frontend.stopListening();
    for (const nuvaro::standin::SessionInfo& session : frontend.sessions()) {
        if (session.loginHash == transfertest::loginHashOf(kAnna)) frontend.resetSession(session.id);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!online(), kWait);
}

// Each change is a new text, or "-" for a removal for everyone.
void TestCoreGroupRestart::changesMadeOfflineOutliveARestart_data() {
    QTest::addColumn<bool>("sentBefore");
    QTest::addColumn<QStringList>("changes");
    QTest::newRow("edited twice") << true << QStringList{"second", "third"};
    QTest::newRow("edited, then removed") << true << QStringList{"second", "-"};
    QTest::newRow("written, then edited") << false << QStringList{"second"};
    QTest::newRow("written, then edited twice") << false << QStringList{"second", "third"};
}

void TestCoreGroupRestart::changesMadeOfflineOutliveARestart() {
    QFETCH(bool, sentBefore);
    QFETCH(QStringList, changes);
    QVERIFY(group_ > 0);
    const QString first = QStringLiteral("first ") + QString::fromLatin1(QTest::currentDataTag());
    qint64 id = 0;
    QByteArray atBert;
    const auto send = [&] {
        onCoreThread([&] {
            messages()->sendChatMessage(group_, first, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), &id);
        });
    };
    if (sentBefore) {
        send();
        QVERIFY(id > 0);
        QTRY_COMPARE_WITH_TIMEOUT(status(id), Status::Uploaded, kWait);
        atBert = nextIncomingAtPeer().value(2);
        QVERIFY(!atBert.isEmpty());
    }
    const int seenAtBert = peer_.lines().size();
    cutThisCoreOff();
    if (QTest::currentTestFailed()) return;
    if (!sentBefore) {
        send();
        QVERIFY(id > 0);
    }
    for (const QString& change : changes) {
        if (change == QLatin1String("-")) {
            removeForEveryone(group_, id);
            if (QTest::currentTestFailed()) return;
        } else {
            auto edited = UserMessagesModelInterface::Failure;
            onCoreThread([&] { edited = messages()->editMessage(id, change, QByteArray()); });
            QCOMPARE(edited, UserMessagesModelInterface::Success);
        }
    }
    restartThisCore(false);
    if (QTest::currentTestFailed()) return;
    QVERIFY(!online());
    QVERIFY(server_->standin.server.resumeListening());
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);

    const bool removed = changes.last() == QLatin1String("-");
    const QString last = removed ? changes.value(changes.size() - 2) : changes.last();
    if (atBert.isEmpty()) {
        const QByteArrayList added = nextIncomingAtPeer();
        QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(added.value(4))), first);
        atBert = added.value(2);
    }
    if (removed) {
        QVERIFY(!peer_.waitForWord("changed", 2, atBert, kWait).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(words(peer_.ask("detail " + atBert)).value(2),
                                  QByteArray(CoreApi::MIMETYPE_REMOVED), kWait);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(
            QString::fromUtf8(QByteArray::fromBase64(words(peer_.ask("detail " + atBert)).value(7))),
            last, kWait);
    }
    // A later text goes after them: by then a repeated or late change would have come too.
    const QString after = QStringLiteral("after ") + QString::fromLatin1(QTest::currentDataTag());
    qint64 afterId = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(group_, after, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &afterId);
    });
    QCOMPARE(QString::fromUtf8(QByteArray::fromBase64(nextIncomingAtPeer().value(4))), after);
    QStringList editsAtBert;
    for (const QByteArray& line : peer_.lines().mid(seenAtBert)) {
        const QByteArrayList event = words(line);
        if (event.value(0) == "edited" && event.value(2) == atBert)
            editsAtBert << QString::fromUtf8(QByteArray::fromBase64(event.value(3)));
    }
    QStringList expected = changes;
    expected.removeAll(QStringLiteral("-"));
    QCOMPARE(editsAtBert, expected);
}

// Bert writes five texts into a new group anna has not read; she removes two of them unread, as
// the message menu does. They leave her count and stay out of it: not the chat's first unread
// message, not counted again by the service's count at her next start, nor by her reading past
// them.
void TestCoreGroupRestart::unreadTextsRemovedHereCountNoMore() {
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArrayList made =
        words(peer_.ask("make-group Unread " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(made.value(0), QByteArray("ok"));
    for (int i = 1; i <= 5; ++i)
        QVERIFY(
            peer_.ask("send " + made.value(2) + " text" + QByteArray::number(i)).startsWith("ok"));
    QHash<QString, qint64> text;
    qint64 chat = 0;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const QList<QVariant>& announced : QList<QList<QVariant>>(added)) {
                const qint64 id = announced.at(1).toLongLong();
                QString body;
                onCoreThread([&] { messages()->getMessageText(id, body); });
                if (body.startsWith(QLatin1String("text"))) {
                    text.insert(body, id);
                    chat = announced.at(0).toLongLong();
                }
            }
            return text.size() == 5;
        }(),
        kWait);
    const auto unread = [&] {
        const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
        int inChat = -1;
        int total = -1;
        onCoreThread([&] {
            inChat = chats->getChatUnreadMessageCount(chat).value;
            total = chats->getTotalUnreadMessagesCount();
        });
        return QStringLiteral("%1 of %2").arg(inChat).arg(total);
    };
    const auto firstUnread = [&] {
        const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
        CoreApi::OptionalInt64Result first;
        onCoreThread([&] { first = chats->getChatFirstUnreadMessage(chat); });
        return first.value;
    };
    QTRY_COMPARE_WITH_TIMEOUT(unread(), QStringLiteral("5 of 5"), kWait);

    removeForEveryone(chat, text.value(QStringLiteral("text1")));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(unread(), QStringLiteral("4 of 4"));
    QCOMPARE(firstUnread(), text.value(QStringLiteral("text2")));

    restartThisCore();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(unread(), QStringLiteral("4 of 4"));
    QCOMPARE(firstUnread(), text.value(QStringLiteral("text2")));

    // Reading up to text4 reads text2 and text4: text5 is left.
    removeForEveryone(chat, text.value(QStringLiteral("text3")));
    if (QTest::currentTestFailed()) return;
    QCOMPARE(unread(), QStringLiteral("3 of 3"));
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
    onCoreThread([&] { chats->setMessageReadStatus(text.value(QStringLiteral("text4")), true); });
    QTRY_COMPARE_WITH_TIMEOUT(status(text.value(QStringLiteral("text4"))), Status::Read, kWait);
    onCoreThread([] {});
    QCOMPARE(unread(), QStringLiteral("1 of 1"));
    QCOMPARE(firstUnread(), text.value(QStringLiteral("text5")));
    restartThisCore();
    if (QTest::currentTestFailed()) return;
    QCOMPARE(unread(), QStringLiteral("1 of 1"));
}

QTEST_GUILESS_MAIN(TestCoreGroupRestart)
#include "tst_coregrouprestart.moc"
