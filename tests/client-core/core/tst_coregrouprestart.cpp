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
// from her group across a restart.

using namespace twocores;
using Api = CoreApi::ApiV2::MessageSendReceiverApiInterface;

class TestCoreGroupRestart : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void historyKeptAcrossRestarts();
    void removedOwnTextStaysGoneAcrossRestarts();

private:
    // The group's stored messages, oldest first: the MIME type of a service line or "text",
    // then the text.
    QStringList groupHistory();
    // Stops this core, starts a new one on the same container and waits until it is signed in
    // again and has applied what the service told it at sign-in.
    void restartThisCore();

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

void TestCoreGroupRestart::restartThisCore() {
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
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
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

QTEST_GUILESS_MAIN(TestCoreGroupRestart)
#include "tst_coregrouprestart.moc"
