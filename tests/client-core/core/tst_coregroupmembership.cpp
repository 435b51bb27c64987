#include <QtTest>

#include "core/controllers/chatsgeneratedinterface.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "standin/frontendchats.h"
#include "twocoresfixture.h"

// Two cores over the stand-in: this process's core (anna) makes a group with the peer program
// (bert) through its chats facade, renames it and excludes him; bert's core hears of each change
// from the service's notices; then bert joins again with the group's key. The steps run in order.

using transfertest::loginHashOf;
using namespace twocores;
using Role = CoreApi::ChatMemberRole;

class TestCoreGroupMembership : public twocores::TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void createdRenamedAndExcluded();
    void joinedAgainWithTheKey();

private:
    // Bert's role in the group as his core has it; -1 while it does not know it.
    int roleAtPeer();

    qint64 bert_ = 0;
    qint64 groupA_ = 0;
    qint64 groupB_ = 0;
    qint64 serverGroup_ = 0;
};

void TestCoreGroupMembership::initTestCase() {
    qRegisterMetaType<CoreApi::NewChatResult>();
    qRegisterMetaType<CoreApi::UpdateChatResult>();
    startBoth({0xA5, 0xB5, 0x0A15A, "anna-membership"});
}

void TestCoreGroupMembership::cleanupTestCase() {
    stopBoth();
}

int TestCoreGroupMembership::roleAtPeer() {
    const QByteArrayList answer =
        words(peer_.ask("group " + QByteArray::number(serverGroup_) + ' ' + bertHash_.toHex()));
    return answer.value(0) == "ok" ? answer.value(3).toInt() : -1;
}

void TestCoreGroupMembership::createdRenamedAndExcluded() {
    onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
    QVERIFY(bert_ > 0);
    ChatsModel* chats = core_->chatsModel_.get();
    const std::shared_ptr<CoreApi::ChatsGeneratedInterface> facade = core_->createChatsManager();
    using Facade = CoreApi::ChatsGeneratedInterface;

    ThreadSpy created(facade.get(), &Facade::callbackCreateGroupChatV3Result);
    onCoreThread(
        [&] { groupA_ = facade->requestCreateGroupChatV2({bert_}, QStringLiteral("Crew")); });
    QVERIFY(groupA_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(created.count(), 1, kWait);
    QCOMPARE(created.first().at(0).toLongLong(), groupA_);
    QCOMPARE(created.first().at(1).value<CoreApi::NewChatResult>(), CoreApi::NewChatResult::Ok);
    onCoreThread([&] { chats->getChatIdOnServer(groupA_, serverGroup_); });
    QVERIFY(serverGroup_ > 0);
    const QByteArrayList added = words(peer_.waitFor("group-created", kWait));
    QCOMPARE(added.size(), 2);
    groupB_ = added.at(1).toLongLong();
    QVERIFY(peer_.lines().contains("group-added " + added.at(1)));
    QTRY_COMPARE_WITH_TIMEOUT(roleAtPeer(), int(Role::User), kWait);

    // Heard of from the notices alone, not before.
    const QByteArray renamedLine = "chat-renamed " + QByteArray::number(groupB_);
    const QByteArray kickedLine = "chat-kicked " + QByteArray::number(groupB_);
    QVERIFY(!peer_.lines().contains(renamedLine) && !peer_.lines().contains(kickedLine));

    ThreadSpy renamed(facade.get(), &Facade::callbackUpdateChatNameResult);
    onCoreThread([&] { facade->requestUpdateChatName(groupA_, QStringLiteral("Crew two")); });
    QTRY_COMPARE_WITH_TIMEOUT(renamed.count(), 1, kWait);
    QCOMPARE(renamed.first().at(1).value<CoreApi::UpdateChatResult>(),
             CoreApi::UpdateChatResult::Ok);
    QCOMPARE(peer_.waitFor("chat-renamed", kWait), renamedLine);
    QVERIFY(!peer_.lines().contains(kickedLine));

    ThreadSpy removed(facade.get(), &Facade::callbackRemoveMembersFromChat);
    onCoreThread([&] { facade->requestRemoveMembersFromChat(groupA_, {bert_}); });
    QTRY_VERIFY_WITH_TIMEOUT(!removed.isEmpty(), kWait);
    QCOMPARE(removed.first().at(0).toLongLong(), groupA_);
    QCOMPARE(peer_.waitFor("chat-kicked", kWait), kickedLine);
    // Excluded, the chat kept.
    QCOMPARE(roleAtPeer(), int(Role::Excluded));
}

// Bert comes back with the group's key: his core gives him his place again, anna's hears that
// he joined.
void TestCoreGroupMembership::joinedAgainWithTheKey() {
    QVERIFY(groupB_ > 0);
    const auto link = server_->standin.server.chats().chatLink(serverGroup_);
    QVERIFY(link);
    ThreadSpy joined(core_->chatsModel_.get(), &ChatsModelInterface::callbackMemberJoined);
    const QByteArrayList answer = words(peer_.ask("join " + QByteArray::number(serverGroup_) + ' ' +
                                                  QByteArray::number(link->second) + " 0"));
    QCOMPARE(answer, (QByteArrayList{"ok", "join", QByteArray::number(groupB_), "0"}));
    QTRY_COMPARE_WITH_TIMEOUT(roleAtPeer(), int(Role::User), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(joined.count(), 1, kWait);
    QCOMPARE(joined.first().at(0).toLongLong(), groupA_);
    QCOMPARE(joined.first().at(1).toLongLong(), bert_);
}

QTEST_GUILESS_MAIN(TestCoreGroupMembership)
#include "tst_coregroupmembership.moc"
