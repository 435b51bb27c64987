#include <QtTest>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "standin/frontendchats.h"
#include "twocoresfixture.h"

// Group changes made where this process's core (anna) was not: by the peer program (bert) while
// it was stopped, as a user quits the program, and on anna's other device (a second peer
// program). Her core must show them, as when it makes them itself.

using namespace twocores;
using Role = CoreApi::ChatMemberRole;

class TestCoreGroupOffline : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void leftOutWhileStopped_data();
    void leftOutWhileStopped();
    void changedOnTheOtherDevice_data();
    void changedOnTheOtherDevice();

private:
    void stopThisCore();
    void startThisCoreAgain();
    // Anna's role in the group of that server id; -1 without the group or her in it.
    int myRole(qint64 serverGroup);
};

void TestCoreGroupOffline::initTestCase() {
    startBoth({0xA9, 0xB9, 0x0A19A, "anna-offline"});
}

void TestCoreGroupOffline::cleanupTestCase() {
    stopBoth();
}

void TestCoreGroupOffline::stopThisCore() {
    coretest::ResultCatcher stopped;
    core_->stopCore(stopped.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.results.isEmpty(), 30000);
    core_.reset();
}

// The same platform keeps the application directory, and with it the container.
void TestCoreGroupOffline::startThisCoreAgain() {
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    startAndOpenThisCore();
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
}

int TestCoreGroupOffline::myRole(qint64 serverGroup) {
    int role = -1;
    onCoreThread([&] {
        const ChatsModel::ChatPtr chat = core_->chatsModel_->getChatByIdOnServer(serverGroup);
        const qint64 me = core_->contactsModel_->getMyId();
        if (chat && chat->members.contains(me)) role = int(chat->members.value(me).role);
    });
    return role;
}

// Bert takes anna out of his group, or deletes it for everyone, while her program is closed.
// At her next start she is excluded and can no longer write there, or the group is gone, as when
// it happens while she is online. Excluded, she can still delete the group here.
void TestCoreGroupOffline::leftOutWhileStopped_data() {
    QTest::addColumn<bool>("deleted");
    QTest::newRow("taken out") << false;
    QTest::newRow("group deleted") << true;
}

void TestCoreGroupOffline::leftOutWhileStopped() {
    QFETCH(bool, deleted);
    ThreadSpy added(messages(), &UserMessagesModelInterface::callbackMessageAdded);
    const QByteArray annaHex = transfertest::loginHashOf(kAnna).toHex();
    const QByteArrayList made = words(peer_.ask("make-group Crew " + annaHex));
    QCOMPARE(made.value(0), QByteArray("ok"));
    const QByteArray atBert = made.value(2);
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    const qint64 group = added.first().at(0).toLongLong();
    qint64 serverGroup = 0;
    onCoreThread([&] { core_->chatsModel_->getChatIdOnServer(group, serverGroup); });
    QVERIFY(serverGroup > 0);
    QTRY_COMPARE_WITH_TIMEOUT(myRole(serverGroup), int(Role::User), kWait);

    stopThisCore();
    if (QTest::currentTestFailed()) return;
    if (deleted) {
        QCOMPARE(words(peer_.ask("delete-group " + atBert)),
                 (QByteArrayList{"ok", "delete-group", "0"}));
        QTRY_VERIFY_WITH_TIMEOUT(!server_->standin.server.chats().chat(serverGroup), kWait);
    } else {
        QCOMPARE(words(peer_.ask("remove-member " + atBert + ' ' + annaHex)),
                 (QByteArrayList{"ok", "remove-member", "0"}));
    }
    startThisCoreAgain();
    if (QTest::currentTestFailed()) return;

    if (deleted) {
        const auto present = [&] {
            bool found = true;
            onCoreThread([&] { found = bool(core_->chatsModel_->getChatById(group)); });
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!present(), kWait);
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(myRole(serverGroup), int(Role::Excluded), kWait);
    const auto result = std::make_shared<int>(-1);
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> facade = core_->createChatsManager();
    onCoreThread([&] {
        facade->sendChatMessageV3(
            group, QStringLiteral("still here?"), CoreApi::SendOptions(),
            CoreApi::ChatSendMessageResultDelegate(
                this, [result](CoreApi::SendMessageResult r, qint64) { *result = int(r); }));
    });
    QTRY_COMPARE_WITH_TIMEOUT(*result, int(CoreApi::SendMessageResult::UserExcluded), kWait);

    // The service no longer takes her leave; the chat list's Delete still takes the group away.
    using Facade = CoreApi::ChatsGeneratedInterface;
    ThreadSpy gone(facade.get(), &Facade::callbackDeleteAndCloseChatResult);
    onCoreThread([&] { facade->requestDeleteChat(group); });
    QTRY_COMPARE_WITH_TIMEOUT(gone.count(), 1, kWait);
    QCOMPARE(gone.first().at(1).value<CoreApi::CloseChatResult>(), CoreApi::CloseChatResult::Ok);
    QCOMPARE(myRole(serverGroup), -1);
}

void TestCoreGroupOffline::changedOnTheOtherDevice_data() {
    QTest::addColumn<QByteArray>("change");
    QTest::newRow("bert made an admin") << QByteArray("set-admin");
    QTest::newRow("group deleted") << QByteArray("delete-group");
    QTest::newRow("group left") << QByteArray("leave");
}

void TestCoreGroupOffline::changedOnTheOtherDevice() {
    QFETCH(QByteArray, change);
    PeerProcess other;
    QVERIFY(
        other.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    QVERIFY(other.ask("signin " + kAnna.toUtf8() + ' ' + kPassword, kWait).startsWith("ok signin"));
    qint64 bert = 0;
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert); });
    QVERIFY(bert > 0);
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> facade = core_->createChatsManager();
    using Facade = CoreApi::ChatsGeneratedInterface;
    ThreadSpy created(facade.get(), &Facade::callbackCreateGroupChatV3Result);
    qint64 group = 0;
    onCoreThread([&] { group = facade->requestCreateGroupChatV2({bert}, QStringLiteral("Pair")); });
    QVERIFY(group > 0);
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
    qint64 serverGroup = 0;
    onCoreThread([&] { core_->chatsModel_->getChatIdOnServer(group, serverGroup); });
    QVERIFY(serverGroup > 0);
    // The other device has the group once a text comes in it.
    qint64 text = 0;
    onCoreThread([&] {
        messages()->sendChatMessage(group, QStringLiteral("hello"),
                                    QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                    CoreApi::SendOptions(), &text);
    });
    QVERIFY(!other.waitFor("added", kWait).isEmpty());
    const QByteArrayList there =
        words(other.ask("group " + QByteArray::number(serverGroup) + ' ' + bertHash_.toHex()));
    QCOMPARE(there.value(0), QByteArray("ok"));
    const QByteArray atOther = there.value(2);

    if (change != "set-admin") {
        QCOMPARE(words(other.ask(change + ' ' + atOther)), (QByteArrayList{"ok", change, "0"}));
        const auto present = [&] {
            bool found = true;
            onCoreThread([&] { found = bool(core_->chatsModel_->getChatById(group)); });
            return found;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!present(), kWait);
    } else {
        QCOMPARE(other.ask("set-admin " + atOther + ' ' + bertHash_.toHex() + " 1"),
                 QByteArray("ok set-admin 0"));
        const auto bertsRole = [&] {
            int role = -1;
            onCoreThread([&] {
                const ChatsModel::ChatPtr chat = core_->chatsModel_->getChatById(group);
                if (chat && chat->members.contains(bert))
                    role = int(chat->members.value(bert).role);
            });
            return role;
        };
        QTRY_COMPARE_WITH_TIMEOUT(bertsRole(), int(Role::Admin), kWait);
    }
    QVERIFY(other.quit());
}

QTEST_GUILESS_MAIN(TestCoreGroupOffline)
#include "tst_coregroupoffline.moc"
