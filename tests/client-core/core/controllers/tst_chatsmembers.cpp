// The chats facade changing group members, over the real chats and messages models on an
// encrypted container; the chats model records what the facade asks of it.

#include <QRegularExpression>
#include <QtTest>

#include "chatsfacaderecording.h"

using chatsfacadetest::FacadeEvents;
using chatsfacadetest::RecordingRig;
using CoreApi::UpdateChatResult;

namespace {

// Walk is carried as a plain int through the test table and the helpers. Remove has no case of its
// own in startWalk and request but falls under default, while answer and done test for it by name.
// A fourth kind would therefore act as a removal in the first two and as an addition in the
// others, unless all four are extended.
enum Walk { AddIds = 0, AddDescribed = 1, Remove = 2 };

// Starts a walk: one facade call with a whole list, which the facade turns into single-member
// requests to the chats model, each waiting for the answer to the one before.
void startWalk(RecordingRig& r, int walk, qint64 chatId, const QList<qint64>& ids) {
    switch (walk) {
        case AddIds:
            r.controller->requestAddMembersToChat(chatId, ids);
            return;
        case AddDescribed: {
            QList<CoreApi::ContactIdWithDescription> members;
            for (qint64 id : ids) {
                // The description is derived from the id, 31 giving "d31", so request() can
                // rebuild it without being handed the list.
                members.append({id, QStringLiteral("d%1").arg(id)});
            }
            r.controller->requestAddMembersToChatV2(chatId, members);
            return;
        }
        default:
            r.controller->requestRemoveMembersFromChat(chatId, ids);
    }
}

// Builds the line that the recording model is expected to log for one member. For chat 7 and
// member 31 the add without description gives "requestAddMemberToChat(7,31,)", where nothing after
// the last comma means an empty description.
QString request(int walk, qint64 chatId, qint64 id) {
    switch (walk) {
        case AddIds:
            return QStringLiteral("requestAddMemberToChat(%1,%2,)").arg(chatId).arg(id);
        case AddDescribed:
            // The second arg() fills both places marked %2, so chat 7 and member 31 give
            // "requestAddMemberToChat(7,31,d31)".
            return QStringLiteral("requestAddMemberToChat(%1,%2,d%2)").arg(chatId).arg(id);
        default:
            return QStringLiteral("requestRemoveMemberFromChat(%1,%2)").arg(chatId).arg(id);
    }
}

// Plays the core's answer by emitting the model's own signal. Both ways of adding share one
// signal, and it names the chat but no member, so an answer counts for whichever member is being
// waited for.
void answer(RecordingRig& r, int walk, qint64 chatId, UpdateChatResult result) {
    if (walk == Remove) {
        emit r.chats->callbackRemoveMemberFromChatResult(chatId, result);
    } else {
        emit r.chats->callbackAddMemberToChatResult(chatId, result);
    }
}

// The event expected from the facade once a walk is complete. It holds only the chat id, so both
// ways of adding look the same here.
QString done(int walk, qint64 chatId) {
    return walk == Remove ? QStringLiteral("removeMembers(%1)").arg(chatId)
                          : QStringLiteral("addMembers(%1)").arg(chatId);
}

void addWalkRows() {
    // The column type must match the int that the tests fetch with QFETCH, hence the casts of the
    // enumerators.
    QTest::addColumn<int>("walk");
    QTest::newRow("add ids") << int(AddIds);
    QTest::newRow("add with descriptions") << int(AddDescribed);
    QTest::newRow("remove") << int(Remove);
}

}  // namespace

// Every test builds its own RecordingRig, so neither recorded calls nor a walk left unfinished
// carry over from one test to the next.
class TestChatsMembers : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its _data slot by name and runs it once per row, here three times.
    void walkRequestsOneMemberAtATime_data() { addWalkRows(); }
    void walkRequestsOneMemberAtATime();
    void failureEndsTheWalkAndFreesTheFacade_data() { addWalkRows(); }
    void failureEndsTheWalkAndFreesTheFacade();
    void secondWalkMeanwhileIsDropped();
    void answerOfTheOtherKindIsOnlyLogged();
    void emptyListStartsNoWalk();
    void deinitialisedWalkLeavesTheFacadeFree();
    void listOperationsLeaveTheWalkAlone();
    void administratorsAndMembershipEvents();
};

void TestChatsMembers::walkRequestsOneMemberAtATime() {
    QFETCH(int, walk);
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    const QList<qint64> ids{31, 32, 33};
    startWalk(r, walk, chat, ids);
    QStringList expected{request(walk, chat, 31)};
    QCOMPARE(r.chats->calls, expected);
    answer(r, walk, chat, UpdateChatResult::Ok);
    expected << request(walk, chat, 32);
    QCOMPARE(r.chats->calls, expected);
    answer(r, walk, chat, UpdateChatResult::Ok);
    expected << request(walk, chat, 33);
    QCOMPARE(r.chats->calls, expected);
    // Two of three members are answered by now, yet completion must not be announced before the
    // last one.
    QVERIFY(events.list.isEmpty());
    answer(r, walk, chat, UpdateChatResult::Ok);
    // The final answer has no member left to ask for, so the call log stays at three entries.
    QCOMPARE(r.chats->calls, expected);
    QCOMPARE(events.take(), QStringList{done(walk, chat)});
}

void TestChatsMembers::failureEndsTheWalkAndFreesTheFacade() {
    QFETCH(int, walk);
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    startWalk(r, walk, chat, {31, 32, 33});
    answer(r, walk, chat, UpdateChatResult::Ok);
    answer(r, walk, chat, UpdateChatResult::InsufficientPrivileges);
    // Member 33 is never requested after the refusal of 32. The extra parentheses keep the macro
    // from splitting its arguments at the commas inside the braces.
    QCOMPARE(r.chats->calls, (QStringList{request(walk, chat, 31), request(walk, chat, 32)}));
    // Member 31 was accepted, but a walk that breaks off announces no completion, not even for the
    // part that succeeded.
    QVERIFY(events.take().isEmpty());

    // The next walk runs at once, its single member answered as a whole walk.
    startWalk(r, walk, r.rig.otherGroup, {41});
    QCOMPARE(r.chats->calls.last(), request(walk, r.rig.otherGroup, 41));
    answer(r, walk, r.rig.otherGroup, UpdateChatResult::Ok);
    QCOMPARE(events.take(), QStringList{done(walk, r.rig.otherGroup)});
}

void TestChatsMembers::secondWalkMeanwhileIsDropped() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    r.controller->requestAddMembersToChat(chat, {31, 32});
    // The expectation has to be set before the call that logs. It also works as a check, since Qt
    // Test fails the test if the message never comes.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("requestAddMembersToChat chatId=%1 busy!$").arg(r.rig.otherGroup)));
    // Another chat is refused as well: the facade runs one walk at a time overall, not one per
    // chat.
    r.controller->requestAddMembersToChat(r.rig.otherGroup, {41});
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("requestRemoveMembersFromChat chatId=%1 busy!$").arg(chat)));
    r.controller->requestRemoveMembersFromChat(chat, {31});
    QCOMPARE(r.chats->calls, QStringList{request(AddIds, chat, 31)});

    // The first walk goes on as if nothing happened.
    emit r.chats->callbackAddMemberToChatResult(chat, UpdateChatResult::Ok);
    emit r.chats->callbackAddMemberToChatResult(chat, UpdateChatResult::Ok);
    // Member 41 does not show up after the first walk ends, so the refused request was dropped and
    // not queued.
    QCOMPARE(r.chats->calls, (QStringList{request(AddIds, chat, 31), request(AddIds, chat, 32)}));
    QCOMPARE(events.take(), QStringList{done(AddIds, chat)});
}

void TestChatsMembers::answerOfTheOtherKindIsOnlyLogged() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    r.controller->requestRemoveMembersFromChat(chat, {31, 32});
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(
            QStringLiteral("onCallbackAddMemberToChatResult chatId=%1, not in MembersAdding but "
                           "result received$")
                .arg(chat)));
    emit r.chats->callbackAddMemberToChatResult(chat, UpdateChatResult::Ok);
    // Had the add answer been taken for the removal's, member 32 would have been requested here.
    QCOMPARE(r.chats->calls, QStringList{request(Remove, chat, 31)});

    // The removal walk is untouched by it.
    emit r.chats->callbackRemoveMemberFromChatResult(chat, UpdateChatResult::Ok);
    emit r.chats->callbackRemoveMemberFromChatResult(chat, UpdateChatResult::Ok);
    QCOMPARE(r.chats->calls, (QStringList{request(Remove, chat, 31), request(Remove, chat, 32)}));
    QCOMPARE(events.take(), QStringList{done(Remove, chat)});

    // An answer with no walk at all is only logged too.
    QTest::ignoreMessage(
        QtWarningMsg,
        QRegularExpression(QStringLiteral("not in MembersRemoving but result received$")));
    emit r.chats->callbackRemoveMemberFromChatResult(chat, UpdateChatResult::Ok);
    QVERIFY(events.take().isEmpty());
}

void TestChatsMembers::emptyListStartsNoWalk() {
    RecordingRig r;
    QVERIFY(r.ready);
    // Each ignoreMessage covers one message, so the two empty calls need one each.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no members$")));
    r.controller->requestAddMembersToChat(r.rig.group, {});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no members$")));
    r.controller->requestRemoveMembersFromChat(r.rig.group, {});
    // The list operation leaves an empty list to the model.
    r.controller->requestRemoveMembersFromChatV2(r.rig.group, {}, {});
    // The recorded number is the length of the list, here 0. As the only entry, it also shows that
    // neither empty walk reached the model.
    QCOMPARE(r.chats->calls,
             QStringList{QStringLiteral("requestRemoveMembersFromChatV2(%1,0)").arg(r.rig.group)});
    // A walk that starts now proves the empty calls did not leave the facade busy.
    r.controller->requestAddMembersToChat(r.rig.group, {31});
    QCOMPARE(r.chats->calls.last(), request(AddIds, r.rig.group, 31));
}

void TestChatsMembers::deinitialisedWalkLeavesTheFacadeFree() {
    RecordingRig r;
    QVERIFY(r.ready);
    r.controller->requestAddMembersToChat(r.rig.group, {31, 32});
    // The walk is cut off while member 31 is still unanswered; without a reset, the removal below
    // would be refused as busy.
    r.controller->deinitialize();
    QVERIFY(r.controller->initialize());
    FacadeEvents events(r.controller.get());
    r.controller->requestRemoveMembersFromChat(r.rig.group, {32});
    // The model's log outlasts the restart, so the old add comes first. Member 32 appears only as
    // a removal, because the abandoned walk does not resume.
    QCOMPARE(r.chats->calls,
             (QStringList{request(AddIds, r.rig.group, 31), request(Remove, r.rig.group, 32)}));
    emit r.chats->callbackRemoveMemberFromChatResult(r.rig.group, UpdateChatResult::Ok);
    QCOMPARE(events.take(), QStringList{done(Remove, r.rig.group)});
}

void TestChatsMembers::listOperationsLeaveTheWalkAlone() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    QStringList answers;
    const CoreApi::UpdateChatMembersResultDelegate delegate(
        [&answers](CoreApi::UpdateChatMembersResult result) {
            answers << QString::number(int(result));
        });
    r.controller->requestAddMembersToChat(chat, {31, 32});
    r.controller->requestAddMembersToChatV3(chat, {{41, QStringLiteral("x")}}, delegate);
    // One field serves both list operations, so the first is answered before the second is
    // started.
    r.chats->membersDelegate.callOnce(CoreApi::UpdateChatMembersResult::Ok);
    r.controller->requestRemoveMembersFromChatV2(chat, {41, 42}, delegate);
    r.chats->membersDelegate.callOnce(CoreApi::UpdateChatMembersResult::NetworkError);
    // The delegate stores results as numbers: Ok is 0 and NetworkError is 5.
    QCOMPARE(answers, (QStringList{QStringLiteral("0"), QStringLiteral("5")}));

    emit r.chats->callbackAddMemberToChatResult(chat, UpdateChatResult::Ok);
    emit r.chats->callbackAddMemberToChatResult(chat, UpdateChatResult::Ok);
    // Both list operations reach the model as single calls, logged with their list lengths 1 and
    // 2, while the walk still waits for 31. Member 32 comes last because only the answer to 31
    // releases it.
    QCOMPARE(r.chats->calls,
             (QStringList{request(AddIds, chat, 31),
                          QStringLiteral("requestAddMembersToChatV3(%1,1)").arg(chat),
                          QStringLiteral("requestRemoveMembersFromChatV2(%1,2)").arg(chat),
                          request(AddIds, chat, 32)}));
    // One completion event, from the walk; the list operations report through their delegate
    // alone.
    QCOMPARE(events.take(), QStringList{done(AddIds, chat)});
}

void TestChatsMembers::administratorsAndMembershipEvents() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    r.controller->requestSetChatAdmin(chat, r.rig.peer, true);
    QCOMPARE(
        r.chats->calls,
        QStringList{QStringLiteral("requestSetChatAdmin(%1,%2,true)").arg(chat).arg(r.rig.peer)});
    emit r.chats->callbackSetChatAdminResult(chat, CoreApi::SetAdminResult::WrongCurrentRole);
    // No walk is running, yet this membership event produces the same addMembers event as a
    // finished one.
    emit r.chats->callbackMemberToChatAdded(chat, 31, r.rig.peer, now, true);
    emit r.chats->callbackMemberFromChatRemoved(chat, 31, r.rig.peer, now, false);
    emit r.chats->callbackMemberFromChatLeaved(chat, 32, now);
    emit r.chats->callbackMemberJoined(chat, 33, now);
    emit r.chats->callbackSetChatAdmin(chat, 33, r.rig.peer, CoreApi::ChatMemberRole::Admin, now);
    emit r.chats->callbackMyChatRoleChanged(chat, CoreApi::ChatMemberRole::Excluded);
    // Events are expected in the order emitted. Added and removed members are reported by chat
    // only, while leaving and joining also name the member. The closing numbers are enum values:
    // WrongCurrentRole is 4, Admin 0 and Excluded 2.
    QCOMPARE(events.take(), (QStringList{QStringLiteral("setChatAdminResult(%1,4)").arg(chat),
                                         QStringLiteral("addMembers(%1)").arg(chat),
                                         QStringLiteral("removeMembers(%1)").arg(chat),
                                         QStringLiteral("memberLeft(%1,32)").arg(chat),
                                         QStringLiteral("memberJoined(%1,33)").arg(chat),
                                         QStringLiteral("setChatAdmin(%1,33,0)").arg(chat),
                                         QStringLiteral("myChatRole(%1,2)").arg(chat)}));
}

// Runs the tests with an event loop but no GUI. The moc include after it is needed because the
// Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestChatsMembers)
#include "tst_chatsmembers.moc"
