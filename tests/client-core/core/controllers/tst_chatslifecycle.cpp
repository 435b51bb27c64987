// The chats facade making chats come and go, over the real chats and messages models on an
// encrypted container; the chats model records what the facade asks of it.

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include "chatsfacaderecording.h"
#include "core/utils/core_config.h"

using chatsfacadetest::FacadeEvents;
using chatsfacadetest::RecordingRig;
using CoreApi::ChatTypeProperties;
using CoreApi::ContactIdWithDescription;
using CoreApi::GetChatResult;

namespace {

// Lists the indexes of the set flags in ascending order, so a property set can be compared with a
// table column as text: flags 1 and 7 give "1,7" and no flags give an empty string. The numbers
// are positions in the flags array, so reordering that array changes what every data row means.
QString flagsText(const ChatTypeProperties& properties) {
    QStringList set;
    for (int i = 0; i < ChatTypeProperties::kFlagCount; ++i) {
        if (properties.flags[static_cast<size_t>(i)]) {
            set << QString::number(i);
        }
    }
    return set.join(QLatin1Char(','));
}

// Keeps the order of the list and writes the colon even when the description is empty, so contacts
// 5 and 6 without descriptions give "5: 6:". A comparison of this text therefore notices a swapped
// member as well as a lost description.
QString membersText(const QList<ContactIdWithDescription>& members) {
    QStringList out;
    for (const ContactIdWithDescription& member : members) {
        out << QStringLiteral("%1:%2").arg(member.contactId).arg(member.description);
    }
    return out.join(QLatin1Char(' '));
}

// Answers of a GetChatResult delegate, delivered at once.
struct JoinAnswers {
    // The delegate captures this object by pointer, so the object must stay in place for as long
    // as the delegate can still be called.
    CoreApi::GetChatResultDelegate delegate() {
        return CoreApi::GetChatResultDelegate([this](GetChatResult result, qint64 chatId) {
            // Each call appends, so a second answer shows up as an extra entry. The result is
            // written as its enum number: the tests below pair 0 with Ok, 3 with AlreadyMember, 4
            // with NetworkError and 5 with UnknownError, so "4,0" is a network error without a
            // chat id.
            list << QStringLiteral("%1,%2").arg(static_cast<int>(result)).arg(chatId);
        });
    }
    QStringList list;
};

// Finds the timer by its object name, which has to match the one the controller sets. The result
// is null when no such timer exists, and the tests use that to show that no join is waiting.
QTimer* joinTimer(CoreApi::ChatsController* controller) {
    return controller->findChild<QTimer*>(QStringLiteral("pendingJoinTimer"));
}

// Raises the timeout by name through the meta-object, because QTimer declares it as a private
// signal that outside code can't emit. The direct connection runs it before this function returns,
// so a test doesn't have to sit through the real interval.
void fire(QTimer* timer) {
    QVERIFY(QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection));
}

// Unread messages the facade has not been told of: the next refresh of the total announces them.
bool markUnread(RecordingRig& r, qint64 chatId) {
    // The blocker silences the model until this function returns. Without it the facade could hear
    // of the change here, and a later total in the event list would say nothing about the
    // operation under test.
    const QSignalBlocker quiet(r.chats.get());
    // The count of 3 is the number that reappears as totalUnread(3) in the expected events, so
    // both have to change together.
    return r.chats->setChatUnreadMessages(chatId, 3, -1, {});
}

}  // namespace

// Qt Test runs the private slots in the order of their declaration and feeds a slot from the one
// of the same name ending in _data. The tests build their own rig and check its ready flag before
// anything else, so recorded calls, events and chats don't carry over from one test or row to the
// next.
class TestChatsLifecycle : public QObject {
    Q_OBJECT

private slots:
    void opensExistingSingleChatWithoutModel();
    void opensNewSingleChatThroughModel();
    void createVariantsPassTheirFlags_data();
    void createVariantsPassTheirFlags();
    void createResultFollowsTheReturnedId();
    void renameAndAvatarAnswers_data();
    void renameAndAvatarAnswers();
    void deleteAndCloseWalksCloseThenDelete_data();
    void deleteAndCloseWalksCloseThenDelete();
    void deleteChatClearsMessagesOnlyOnSuccess();
    void goneChatTakesItsFiles_data();
    void goneChatTakesItsFiles();
    void leaveAnswersFollowTheSets();
    void unusableJoinLinkAnswersAtOnce_data();
    void unusableJoinLinkAnswersAtOnce();
    void offlineJoinTimesOut();
    void replacedJoinIsAnsweredAndComingOnlineRunsTheNewOne();
    void onlineJoinRunsAtOnce();
    void parentUrlLosesTheSecureScheme_data();
    void parentUrlLosesTheSecureScheme();
    void joinByIdAndJoinUrlTakeTheirOwnChatsAnswer();
    void otherForwardersTakeTheFirstAnswerOnce();
    void joinUrlOfUnknownChatFromTheModel();
    void addedChatsAnnouncedByKind();
    void createdSingleChatGetsItsHiddenServiceLine();
    void chatDeletedElsewhereIsAnnouncedBeforeItsCleanUp();
    void wholeChatEventsReachTheFacade();
};

// The peer already has a single chat in the rig, so both ways of opening it must answer from what
// is known locally, with the existing id and without a request to the model.
void TestChatsLifecycle::opensExistingSingleChatWithoutModel() {
    RecordingRig r;
    QVERIFY(r.ready);
    // The spy has to be connected before the lambda below. Direct connections run in the order
    // they were made, so the spy has already counted the signal when the lambda reads its count;
    // the other way round the lambda would see 0.
    QSignalSpy opened(r.controller.get(),
                      &CoreApi::ChatsGeneratedInterface::callbackOpenSingleChatResult);
    // The signal is out before the id comes back.
    int emittedBeforeReturn = -1;
    connect(r.controller.get(), &CoreApi::ChatsGeneratedInterface::callbackOpenSingleChatResult,
            this, [&]() { emittedBeforeReturn = opened.count(); });
    QCOMPARE(r.controller->requestOpenSingleChat(r.rig.peer), r.rig.single);
    // No event loop runs between the call and this check, so a signal that was merely queued would
    // leave the value at -1.
    QCOMPARE(emittedBeforeReturn, 1);
    QCOMPARE(opened.count(), 1);
    QCOMPARE(opened.at(0).at(0).toLongLong(), r.rig.single);

    QStringList answers;
    // The delegate form must also answer inside the call, since the list is compared straight
    // afterwards without processing events. The leading 0 in the expected text is
    // OpenSingleChatResult::Ok.
    r.controller->requestOpenSingleChatV2(
        r.rig.peer, CoreApi::OpenSingleChatResultDelegate(
                        [&](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                            answers << QStringLiteral("%1,%2").arg(int(result)).arg(chatId);
                        }));
    QCOMPARE(answers, QStringList{QStringLiteral("0,%1").arg(r.rig.single)});
    // Checked after both requests, so it covers the plain form and the delegate form together.
    QVERIFY(r.chats->calls.isEmpty());
}

void TestChatsLifecycle::opensNewSingleChatThroughModel() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    // This contact is added without a chat, which is what sends the facade to the model instead of
    // the shortcut for existing chats.
    const qint64 stranger = r.rig.contacts.addLogin(QStringLiteral("stranger"));
    // An arbitrary id for the recording model to return. Seeing 77 come back from the facade shows
    // that it hands on the model's id unchanged.
    r.chats->openedChatId = 77;
    QCOMPARE(r.controller->requestOpenSingleChat(stranger), qlonglong(77));
    // Getting an id back isn't yet a successful open: the event has to wait for the model's result
    // signal, which is emitted further down.
    QVERIFY(events.take().isEmpty());

    QStringList answers;
    r.controller->requestOpenSingleChatV2(
        stranger, CoreApi::OpenSingleChatResultDelegate(
                      [&](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                          answers << QStringLiteral("%1,%2").arg(int(result)).arg(chatId);
                      }));
    QCOMPARE(r.chats->calls,
             (QStringList{QStringLiteral("requestOpenSingleChat(%1)").arg(stranger),
                          QStringLiteral("requestOpenSingleChatV2(%1)").arg(stranger)}));
    // The model answers the caller's delegate itself.
    r.chats->openDelegate.callOnce(CoreApi::OpenSingleChatResult::Ok, 77);
    QCOMPARE(answers, QStringList{QStringLiteral("0,77")});

    // Only a successful open is announced.
    emit r.chats->callbackOpenSingleChatResult(77, CoreApi::NewChatResult::NetworkError);
    // The failure is emitted first and for the same chat id. If the facade announced it too, the
    // list taken next would hold two entries instead of one.
    emit r.chats->callbackOpenSingleChatResult(77, CoreApi::NewChatResult::Ok);
    QCOMPARE(events.take(), QStringList{QStringLiteral("openSingleChat(77)")});
}

// The flags column is what must arrive at the model and setFlags is what the test puts into the
// caller's properties. For the V3, V4 and V5 variants the two are equal, because the facade has to
// pass the caller's choice through; V2 and the channel and free-to-join calls take no properties,
// so their flags come from the facade.
void TestChatsLifecycle::createVariantsPassTheirFlags_data() {
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("flags");
    QTest::addColumn<bool>("avatars");
    QTest::addColumn<bool>("descriptions");
    QTest::addColumn<QString>("setFlags");

    QTest::newRow("V2") << "V2"
                        << "" << false << false << "";
    QTest::newRow("WithAvatarV2") << "WithAvatarV2"
                                  << "" << true << false << "";
    QTest::newRow("V3") << "V3"
                        << "1,7" << false << false << "1,7";
    QTest::newRow("WithAvatarV3") << "WithAvatarV3"
                                  << "1,7" << true << false << "1,7";
    QTest::newRow("V4") << "V4"
                        << "3,11" << false << true << "3,11";
    QTest::newRow("WithAvatarV4") << "WithAvatarV4"
                                  << "3,11" << true << true << "3,11";
    QTest::newRow("V5") << "V5"
                        << "0,5" << false << true << "0,5";
    QTest::newRow("WithAvatarV5") << "WithAvatarV5"
                                  << "0,5" << true << true << "0,5";
    QTest::newRow("channel") << "Channel"
                             << "0,1,2,3,4" << true << false << "9,10";
    // Differs from the encrypted channel by flags 5 and 6, which are added to the same 0 to 4. The
    // free-to-join group below shares 5 and 6 but has neither 1, 3 nor 4.
    QTest::newRow("unencrypted channel") << "UnencryptedChannel"
                                         << "0,1,2,3,4,5,6" << true << false << "";
    QTest::newRow("free-to-join group") << "FreeToJoin"
                                        << "0,2,5,6" << true << false << "";
}

void TestChatsLifecycle::createVariantsPassTheirFlags() {
    QFETCH(QString, variant);
    QFETCH(QString, flags);
    QFETCH(bool, avatars);
    QFETCH(bool, descriptions);
    QFETCH(QString, setFlags);
    RecordingRig r;
    QVERIFY(r.ready);

    ChatTypeProperties given;
    // Skipping empty parts matters for the rows without flags. Splitting an empty string would
    // otherwise yield one empty part, toInt would turn it into 0, and flag 0 would be set by
    // mistake.
    for (const QString& flag : setFlags.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        given.flags[static_cast<size_t>(flag.toInt())] = true;
    }
    CoreApi::ChatProperties givenV5;
    // Assigning through the base class reference copies just the ChatTypeProperties part, so
    // whatever else ChatProperties holds keeps its default value.
    static_cast<ChatTypeProperties&>(givenV5) = given;
    // The plain ids and the described members name the same contacts in the same order, so the
    // check at the end can expect the same sequence from either kind of call.
    const QList<qint64> ids{r.rig.peer, r.rig.me};
    const QList<ContactIdWithDescription> described{{r.rig.peer, QStringLiteral("host")},
                                                    {r.rig.me, QString()}};
    const QByteArray big("BIG");
    const QByteArray small("small");
    const QString name = QStringLiteral("team");
    auto* c = r.controller.get();
    qlonglong id = 0;
    // The strings must match the variant column exactly. The last branch takes every name not
    // listed before it, so a new row needs a branch of its own or it will quietly run the
    // free-to-join call.
    if (variant == QLatin1String("V2")) {
        id = c->requestCreateGroupChatV2(ids, name);
    } else if (variant == QLatin1String("WithAvatarV2")) {
        id = c->requestCreateGroupChatWithAvatarV2(ids, name, big, small);
    } else if (variant == QLatin1String("V3")) {
        id = c->requestCreateGroupChatV3(ids, name, given);
    } else if (variant == QLatin1String("WithAvatarV3")) {
        id = c->requestCreateGroupChatWithAvatarV3(ids, name, big, small, given);
    } else if (variant == QLatin1String("V4")) {
        id = c->requestCreateGroupChatV4(described, name, given);
    } else if (variant == QLatin1String("WithAvatarV4")) {
        id = c->requestCreateGroupChatWithAvatarV4(described, name, big, small, given);
    } else if (variant == QLatin1String("V5")) {
        id = c->requestCreateGroupChatV5(described, name, givenV5);
    } else if (variant == QLatin1String("WithAvatarV5")) {
        id = c->requestCreateGroupChatWithAvatarV5(described, name, big, small, givenV5);
    } else if (variant == QLatin1String("Channel")) {
        // Flags set by the caller are not the channel's.
        id = c->requestCreateChannelWithAvatar(ids, name, big, small);
    } else if (variant == QLatin1String("UnencryptedChannel")) {
        id = c->requestCreateUnencryptedChannel(ids, name, big, small);
    } else {
        id = c->requestCreateUnencryptedFreeToJoinGroupChat(ids, name, big, small);
    }

    QCOMPARE(id, qlonglong(r.chats->createdChatId));
    // Whichever variant was called, the model must see exactly one request, and it is the V4 one.
    // The older and newer forms differ in how they fill in its arguments, which the next checks
    // compare.
    QCOMPARE(r.chats->calls, QStringList{QStringLiteral("requestCreateGroupChatV4(team)")});
    QCOMPARE(flagsText(r.chats->createdProperties), flags);
    // Variants without an avatar parameter must hand over empty arrays, not leftovers or
    // placeholders.
    QCOMPARE(r.chats->createdBigAvatar, avatars ? big : QByteArray());
    QCOMPARE(r.chats->createdSmallAvatar, avatars ? small : QByteArray());
    // Calls that take bare ids must still produce described members, each with an empty
    // description. With peer 2 and own id 1 the expected text would be "2: 1:".
    QCOMPARE(membersText(r.chats->createdMembers),
             descriptions ? membersText(described)
                          : QStringLiteral("%1: %2:").arg(r.rig.peer).arg(r.rig.me));
}

void TestChatsLifecycle::createResultFollowsTheReturnedId() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    // Lets this one call go through to the real model. The other tests of creation stop at the
    // recorder, but here the refusal itself is needed, and it comes before the create call has
    // returned.
    r.chats->passOn << QStringLiteral("requestCreateGroupChatV4");
    // The real model refuses an oversized avatar at once, inside the create call.
    const QByteArray tooBig(r.chats->getSmallAvatarSizeLimit() + 1, 'x');
    const qlonglong id = r.controller->requestCreateGroupChatWithAvatarV2(
        {r.rig.peer}, QStringLiteral("big"), QByteArray(), tooBig);
    QVERIFY(id > 0);
    // The caller can't match a result to a chat whose id it hasn't received yet. The refusal is
    // already known at this point, so an event in the list here would mean that it overtook the
    // returned id.
    QVERIFY(events.list.isEmpty());
    // Runs the event loop until the postponed result arrives. Comparing at once would fail,
    // because the event is delivered only after control has gone back to the loop.
    QTRY_COMPARE(events.list.size(), 1);
    QCOMPARE(events.take(), QStringList{QStringLiteral("createGroupChat(%1,4)").arg(id)});
}

// Operation 0 is a rename, 1 an avatar change and 2 both at once. The %1 in the texts stands for
// the chat id, which is known only once the rig exists. A success yields two events, first the
// change and then the result, while a refusal yields the result alone with the model's number
// kept.
void TestChatsLifecycle::renameAndAvatarAnswers_data() {
    QTest::addColumn<int>("operation");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QStringList>("events");

    QTest::newRow("rename ok") << 0 << 0 << "requestUpdateChatName(%1,new)"
                               << QStringList{"updateChatName(%1)", "updateChatNameResult(%1,0)"};
    QTest::newRow("rename refused")
        << 0 << 2 << "requestUpdateChatName(%1,new)" << QStringList{"updateChatNameResult(%1,2)"};
    QTest::newRow("avatar ok") << 1 << 0 << "requestUpdateChatAvatarV2(%1,B,s)"
                               << QStringList{"updateChatAvatar(%1)",
                                              "updateChatAvatarResult(%1,0)"};
    QTest::newRow("avatar too big") << 1 << 8 << "requestUpdateChatAvatarV2(%1,B,s)"
                                    << QStringList{"updateChatAvatarResult(%1,8)"};
    QTest::newRow("both ok") << 2 << 0 << "requestUpdateChatNameAndAvatarV2(%1,new,B,s)"
                             << QStringList{"updateChatNameAndAvatar(%1)",
                                            "updateChatNameAndAvatarResult(%1,0)"};
    QTest::newRow("both offline") << 2 << 4 << "requestUpdateChatNameAndAvatarV2(%1,new,B,s)"
                                  << QStringList{"updateChatNameAndAvatarResult(%1,4)"};
}

void TestChatsLifecycle::renameAndAvatarAnswers() {
    QFETCH(int, operation);
    QFETCH(int, result);
    QFETCH(QString, call);
    QFETCH(QStringList, events);
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents seen(r.controller.get());
    const qint64 chat = r.rig.group;
    const auto answer = static_cast<CoreApi::UpdateChatResult>(result);
    const QString name = QStringLiteral("new");
    // Each branch makes the request and then emits the matching model signal itself, so the answer
    // can be any result in the table. The signals differ between the operations, and the facade
    // has to translate each into its own pair of events.
    switch (operation) {
        case 0:
            r.controller->requestUpdateChatName(chat, name);
            emit r.chats->callbackUpdateChatNameResult(chat, answer);
            break;
        case 1:
            r.controller->requestUpdateChatAvatarV2(chat, "B", "s");
            emit r.chats->callbackUpdateChatAvatarV2Result(chat, answer);
            break;
        default:
            r.controller->requestUpdateChatNameAndAvatarV2(chat, name, "B", "s");
            emit r.chats->callbackUpdateChatNameAndAvatarV2Result(chat, answer);
    }
    QCOMPARE(r.chats->calls, QStringList{call.arg(chat)});
    // QFETCH made a local copy of the list, so filling in the ids here leaves the row's data
    // untouched.
    for (QString& event : events) {
        event = event.arg(chat);
    }
    QCOMPARE(seen.take(), events);
}

// A close failure ends the request and its number is passed on, as 4 and 2 show. Once the close
// has succeeded, delete results 1 and 2 both become answer 3. The -1 marks rows where no delete
// result is ever emitted. The total is refreshed only when both steps succeed.
void TestChatsLifecycle::deleteAndCloseWalksCloseThenDelete_data() {
    QTest::addColumn<int>("closeResult");
    QTest::addColumn<int>("deleteResult");
    QTest::addColumn<bool>("deleteAsked");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("totalRefreshed");

    QTest::newRow("close fails offline") << 4 << -1 << false << 4 << false;
    QTest::newRow("close refused") << 2 << -1 << false << 2 << false;
    QTest::newRow("delete fails") << 0 << 2 << true << 3 << false;
    QTest::newRow("delete of unknown chat") << 0 << 1 << true << 3 << false;
    QTest::newRow("both succeed") << 0 << 0 << true << 0 << true;
}

void TestChatsLifecycle::deleteAndCloseWalksCloseThenDelete() {
    QFETCH(int, closeResult);
    QFETCH(int, deleteResult);
    QFETCH(bool, deleteAsked);
    QFETCH(int, answer);
    QFETCH(bool, totalRefreshed);
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    // The unread messages belong to a different group than the one being deleted, so they still
    // count afterwards and the refreshed total is 3 rather than 0.
    QVERIFY(markUnread(r, r.rig.otherGroup));

    r.controller->requestDeleteAndCloseChat(chat);
    emit r.chats->callbackChatClosedResult(chat,
                                           static_cast<CoreApi::CloseChatResult>(closeResult));
    QStringList expectedCalls{QStringLiteral("requestCloseChat(%1)").arg(chat)};
    if (deleteAsked) {
        expectedCalls << QStringLiteral("requestDeleteChatForAll(%1)").arg(chat);
        // A successful close is just the halfway point: it triggers the delete request but must
        // not be announced, or the caller would take the chat for gone before the delete has been
        // answered.
        QVERIFY(events.list.isEmpty());
        emit r.chats->callbackChatDeletedForAllResult(
            chat, static_cast<CoreApi::DeleteChatResult>(deleteResult));
    }
    QCOMPARE(r.chats->calls, expectedCalls);
    QStringList expected{QStringLiteral("deleteAndCloseChat(%1,%2)").arg(chat).arg(answer)};
    if (totalRefreshed) {
        expected << QStringLiteral("totalUnread(3)");
    }
    QCOMPARE(events.take(), expected);

    // The request is over: a later close of the same chat is a plain close.
    emit r.chats->callbackChatClosedResult(chat, CoreApi::CloseChatResult::Ok);
    // If the facade still remembered the finished request, this close would start another delete
    // and be reported as part of it. The check on the number of calls below covers the delete,
    // this one the kind of event.
    QCOMPARE(events.take(), QStringList{QStringLiteral("closeChat(%1,0)").arg(chat)});
    QCOMPARE(r.chats->calls.size(), expectedCalls.size());
}

void TestChatsLifecycle::deleteChatClearsMessagesOnlyOnSuccess() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    // Both messages are stored for real, and textOf reads them back later. The checks for positive
    // ids make sure that an empty text at the end means a removed message and not one that was
    // never stored.
    const qint64 kept = r.rig.sent(r.rig.otherGroup, QStringLiteral("keep me"));
    const qint64 gone = r.rig.sent(r.rig.group, QStringLiteral("delete me"));
    QVERIFY(kept > 0 && gone > 0);

    // A refused delete keeps the chat's messages.
    r.controller->requestDeleteChat(r.rig.otherGroup);
    // Checked before any answer has arrived: asking for the delete must not clear anything by
    // itself, because the model can still refuse.
    QCOMPARE(r.rig.textOf(kept), QStringLiteral("keep me"));
    emit r.chats->callbackChatDeletedForAllResult(r.rig.otherGroup,
                                                  CoreApi::DeleteChatResult::UnknownError);
    QCOMPARE(events.take(),
             QStringList{QStringLiteral("deleteAndCloseChat(%1,3)").arg(r.rig.otherGroup)});
    QCOMPARE(r.rig.textOf(kept), QStringLiteral("keep me"));

    // The real model deletes the chat locally and answers at once.
    r.chats->passOn << QStringLiteral("requestDeleteChatForAll");
    // Passing the call on is switched on only now, so the refused delete above stayed with the
    // recorder and could be given its failure by hand.
    r.controller->requestDeleteChat(r.rig.group);
    QCOMPARE(events.take(),
             QStringList{QStringLiteral("deleteAndCloseChat(%1,0)").arg(r.rig.group)});
    QVERIFY(!r.chats->isChatExist(r.rig.group));
    qint64 lastMessage = 0;
    // The lookup returns false when the chat has no message left, so this covers the whole chat
    // and not just the one message that was sent.
    QVERIFY(!r.rig.messages->getLastMessageId(r.rig.group, lastMessage));
    QVERIFY(r.rig.textOf(gone).isEmpty());
    QCOMPARE(r.rig.textOf(kept), QStringLiteral("keep me"));
}

void TestChatsLifecycle::goneChatTakesItsFiles_data() {
    QTest::addColumn<bool>("leave");
    QTest::newRow("deleted") << false;
    QTest::newRow("left") << true;
}

// Nothing reaches a gone chat's folder any more: what it held would take container space for good.
void TestChatsLifecycle::goneChatTakesItsFiles() {
    QFETCH(bool, leave);
    RecordingRig r;
    QVERIFY(r.ready);
    CoreApi::CryptoContainer& files = *r.rig.contacts.container.container();
    const QString folder = QStringLiteral("/.chats/%1").arg(r.rig.group);
    const QString other = QStringLiteral("/.chats/%1").arg(r.rig.otherGroup);
    const QByteArray bytes(300000, 'f');
    QVERIFY(r.rig.write(folder + QStringLiteral("/report.pdf"), bytes));
    // A file in a subfolder shows that the clean-up goes through the whole tree and doesn't stop
    // at the files directly below the chat's folder.
    QVERIFY(r.rig.write(folder + QStringLiteral("/.resizes/photo.jpg"), "jpg"));
    QVERIFY(r.rig.write(other + QStringLiteral("/kept.bin"), "kept"));
    // A forwarded copy is a link of its own and outlives the chat it came from.
    QVERIFY(files.makeHardLink(folder + QStringLiteral("/report.pdf"),
                               other + QStringLiteral("/report.pdf")));

    if (leave) {
        r.chats->passOn << QStringLiteral("requestLeaveChat");
        r.controller->requestLeaveChat(r.rig.group);
        // Leaving needs the server's answer, so the test emits it on the API object and lets the
        // real model carry it on to the facade. The delete branch needs no such step, because the
        // model answers it at once.
        emit r.rig.api->callbackLeaveGroupChatResult(r.rig.group, CoreApi::LeaveChatResult::Ok);
    } else {
        r.chats->passOn << QStringLiteral("requestDeleteChatForAll");
        r.controller->requestDeleteChat(r.rig.group);
    }
    QVERIFY(!r.chats->isChatExist(r.rig.group));
    QVERIFY(!files.pathExist(folder));
    QVERIFY(!files.fileExist(folder + QStringLiteral("/report.pdf")));
    QVERIFY(files.fileExist(other + QStringLiteral("/kept.bin")));
    auto copy = files.getFileDescriptor(other + QStringLiteral("/report.pdf"));
    QVERIFY(copy && copy->open(CoreApi::FileOpenMode::Read) == CoreApi::FileResult::Ok);
    // Asks for one byte more than was written. A copy that had grown would return 300001 bytes and
    // a truncated one fewer than 300000, so equality confirms the length as well as the content.
    QCOMPARE(copy->read(bytes.size() + 1).second, bytes);
    copy->close();
}

void TestChatsLifecycle::leaveAnswersFollowTheSets() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 left = r.rig.group;
    const qint64 deleted = r.rig.otherGroup;

    // Both requests lead to the same model call, so the model's answers can't tell them apart. The
    // facade has to remember for each chat which kind was asked for, and the event names checked
    // below depend on that.
    r.controller->requestLeaveChat(left);
    r.controller->requestDeleteAndLeaveChat(deleted);
    QCOMPARE(r.chats->calls, (QStringList{QStringLiteral("requestLeaveChat(%1)").arg(left),
                                          QStringLiteral("requestLeaveChat(%1)").arg(deleted)}));
    emit r.chats->callbackLeaveChatResult(left, CoreApi::LeaveChatResult::Ok);
    emit r.chats->callbackLeaveChatResult(deleted, CoreApi::LeaveChatResult::LastAdminError);
    // The plain leave stays pending for the delete that follows it.
    emit r.chats->callbackChatDeletedResult(left, CoreApi::DeleteChatResult::UnknownError);
    emit r.chats->callbackChatDeletedResult(left, CoreApi::DeleteChatResult::InvalidId);
    emit r.chats->callbackChatDeletedResult(deleted, CoreApi::DeleteChatResult::InvalidId);
    // For the first chat, leaving succeeds and is reported as 0, the failed delete after it is
    // reported as leave result 3, and the next delete answer is a plain one. For the second chat
    // the refused leave ends the request with 2, so its later delete answer is plain as well.
    QCOMPARE(events.take(), (QStringList{QStringLiteral("leaveChat(%1,0)").arg(left),
                                         QStringLiteral("deleteAndLeaveChat(%1,2)").arg(deleted),
                                         QStringLiteral("leaveChat(%1,3)").arg(left),
                                         QStringLiteral("deleteChat(%1,1)").arg(left),
                                         QStringLiteral("deleteChat(%1,1)").arg(deleted)}));

    // A delete answer that comes before the leave answer still finds its request.
    QVERIFY(markUnread(r, r.rig.excludedGroup));
    r.controller->requestDeleteAndLeaveChat(deleted);
    // No leave answer has been emitted for this second request. The successful delete alone must
    // complete it with 0 and then refresh the total.
    emit r.chats->callbackChatDeletedResult(deleted, CoreApi::DeleteChatResult::Ok);
    QCOMPARE(events.take(), (QStringList{QStringLiteral("deleteAndLeaveChat(%1,0)").arg(deleted),
                                         QStringLiteral("totalUnread(3)")}));
}

// The rows break one thing at a time: a number, a missing parameter, the kind of link or the
// scheme. All of them must get the same answer, so a new rule for links belongs here as a further
// row.
void TestChatsLifecycle::unusableJoinLinkAnswersAtOnce_data() {
    QTest::addColumn<QString>("link");
    const QString scheme = Config::internalScheme();
    QTest::newRow("chid not a number") << scheme + "://opench?chid=12a&key=5";
    // A parser that guesses the base would read 0x10 as sixteen; the key has to be plain decimal.
    QTest::newRow("key not a number") << scheme + "://opench?chid=12&key=0x10";
    // The escape %20 decodes to a blank, giving " 12", which a parser that trims its input would
    // accept as 12.
    QTest::newRow("chid blank-padded") << scheme + "://opench?chid=%2012&key=5";
    // Twenty nines exceed the largest signed 64-bit value, 9223372036854775807, so the conversion
    // must report a failure and not wrap or clamp.
    QTest::newRow("chid too big") << scheme + "://opench?chid=99999999999999999999&key=5";
    QTest::newRow("key missing") << scheme + "://opench?chid=12";
    QTest::newRow("chid missing") << scheme + "://opench?key=5";
    QTest::newRow("message link") << scheme + "://message?chid=12&key=5";
    QTest::newRow("web link") << "https://opench?chid=12&key=5";
}

void TestChatsLifecycle::unusableJoinLinkAnswersAtOnce() {
    QFETCH(QString, link);
    RecordingRig r;
    QVERIFY(r.ready);
    JoinAnswers answers;
    r.controller->requestGetChatByJoinUrl(link, QString(), true, answers.delegate());
    QCOMPARE(answers.list, QStringList{QStringLiteral("1,0")});
    // The rig starts offline, where a usable link would be held back with a timer. Finding none
    // shows that the link is judged before the connection state matters.
    QVERIFY(!joinTimer(r.controller.get()));
    QVERIFY(r.chats->calls.isEmpty());
}

void TestChatsLifecycle::offlineJoinTimesOut() {
    RecordingRig r;
    QVERIFY(r.ready);
    JoinAnswers answers;
    // The negative key is deliberate: a minus sign is part of a usable number, so this link must
    // be accepted and wait.
    const QString link = Config::internalScheme() + "://opench?chid=12&key=-34";
    r.controller->requestGetChatByJoinUrl(link, QStringLiteral("ref"), true, answers.delegate());
    QTimer* timer = joinTimer(r.controller.get());
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 10000);
    QVERIFY(timer->isSingleShot());
    QVERIFY(timer->isActive());
    QVERIFY(answers.list.isEmpty());

    // Stands in for the ten seconds running out. The waiting caller gets NetworkError with chat id
    // 0, and the join must be forgotten with it.
    fire(timer);
    QCOMPARE(answers.list, QStringList{QStringLiteral("4,0")});
    QVERIFY(r.chats->calls.isEmpty());
    // Coming online later runs nothing.
    r.rig.contacts.setOnline(true);
    // Gives reactions queued by the change of state a chance to run. Without it the check for no
    // calls would pass even if a forgotten join were still about to start.
    QCoreApplication::processEvents();
    QVERIFY(r.chats->calls.isEmpty());
    QCOMPARE(answers.list.size(), 1);
}

void TestChatsLifecycle::replacedJoinIsAnsweredAndComingOnlineRunsTheNewOne() {
    RecordingRig r;
    QVERIFY(r.ready);
    JoinAnswers first;
    JoinAnswers second;
    const QString scheme = Config::internalScheme();
    r.controller->requestGetChatByJoinUrl(scheme + "://opench?chid=1&key=2", QString(), true,
                                          first.delegate());
    // The guarded pointer becomes null when the timer is deleted, which makes the check below
    // possible without touching a dead object.
    QPointer<QTimer> firstTimer = joinTimer(r.controller.get());
    // The key comes before the chat id here, so the parameters have to be found by name and not by
    // position. The third argument is false and reaches the model inverted, as the true at the end
    // of the recorded call.
    r.controller->requestGetChatByJoinUrl(scheme + "://opench?key=88&chid=77",
                                          QStringLiteral("ref"), false, second.delegate());
    QCOMPARE(first.list, QStringList{QStringLiteral("4,0")});
    QVERIFY(second.list.isEmpty());
    // The first wait is gone with its call; a new wait of its own holds the second.
    QVERIFY(firstTimer.isNull());
    QPointer<QTimer> timer = joinTimer(r.controller.get());
    QVERIFY(timer && timer->isActive());

    r.rig.contacts.setOnline(true);
    // The change to online is noticed through the event loop, so this waits for the call. The
    // exact comparison also rules out that the replaced join, chat 1 with key 2, was sent along.
    QTRY_COMPARE(r.chats->calls, QStringList{QStringLiteral("requestJoinToChat(77,88,ref,true)")});
    // Both a deleted and a stopped timer are fine. One still running could later answer a join
    // that has already been sent.
    QVERIFY(!timer || !timer->isActive());
    emit r.chats->callbackJoinToChatResult(5, GetChatResult::Ok);
    QCOMPARE(second.list, QStringList{QStringLiteral("0,5")});
    QCOMPARE(first.list.size(), 1);
}

void TestChatsLifecycle::onlineJoinRunsAtOnce() {
    RecordingRig r;
    QVERIFY(r.ready);
    r.rig.contacts.setOnline(true);
    JoinAnswers answers;
    r.controller->requestGetChatByJoinUrl(Config::internalScheme() + "://opench?chid=9&key=10",
                                          QStringLiteral("ref"), true, answers.delegate());
    // The request must be recorded before the call returns, since no events are processed in
    // between. The true passed for joining arrives as false, the same inversion as in the waiting
    // case.
    QCOMPARE(r.chats->calls, QStringList{QStringLiteral("requestJoinToChat(9,10,ref,false)")});
    QVERIFY(!joinTimer(r.controller.get()));
    // The first answer settles the request even though it isn't Ok, and the second one, for chat
    // 7, must find nobody waiting.
    emit r.chats->callbackJoinToChatResult(6, GetChatResult::AlreadyMember);
    emit r.chats->callbackJoinToChatResult(7, GetChatResult::Ok);
    QCOMPARE(answers.list, QStringList{QStringLiteral("3,6")});

    // Nothing waits: a later offline join does not answer the one that ran.
    r.rig.contacts.setOnline(false);
    // Going offline takes effect asynchronously. Without this wait the next request could still
    // see an online state and be sent instead of held back.
    QTRY_VERIFY(!r.rig.contacts.dispatcher->getCurrentState()->isOnlineState());
    JoinAnswers later;
    r.controller->requestGetChatByJoinUrl(Config::internalScheme() + "://opench?chid=1&key=1",
                                          QString(), true, later.delegate());
    // A new request answers the one it replaces with "4,0". If the join that already ran were
    // still kept as waiting, its list would grow to two entries here.
    QCOMPARE(answers.list.size(), 1);
    QVERIFY(later.list.isEmpty());
}

void TestChatsLifecycle::parentUrlLosesTheSecureScheme_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("join");
    QTest::addColumn<QString>("call");

    QTest::newRow("https") << "https://news.example/a" << true
                           << "requestGetOrCreateChatByUrl(http://news.example/a,ref,false)";
    // The prefix is compared with regard to case, so capitals are left as they are and only a
    // lower-case https becomes http. This row also passes false for joining, which shows up as
    // true in the call.
    QTest::newRow("capitals") << "HTTPS://news.example/a" << false
                              << "requestGetOrCreateChatByUrl(HTTPS://news.example/a,ref,true)";
    QTest::newRow("http") << "http://news.example/a" << true
                          << "requestGetOrCreateChatByUrl(http://news.example/a,ref,false)";
}

void TestChatsLifecycle::parentUrlLosesTheSecureScheme() {
    QFETCH(QString, url);
    QFETCH(bool, join);
    QFETCH(QString, call);
    RecordingRig r;
    QVERIFY(r.ready);
    JoinAnswers answers;
    r.controller->requestGetChatByParentUrl(url, QStringLiteral("ref"), join, answers.delegate());
    QCOMPARE(r.chats->calls, QStringList{call});
    emit r.chats->callbackCreateOrJoinNewGroupChatResult(12, GetChatResult::Ok);
    QCOMPARE(answers.list, QStringList{QStringLiteral("0,12")});
}

void TestChatsLifecycle::joinByIdAndJoinUrlTakeTheirOwnChatsAnswer() {
    RecordingRig r;
    QVERIFY(r.ready);
    JoinAnswers first;
    JoinAnswers second;
    r.controller->requestJoinChatByChatId(21, first.delegate());
    r.controller->requestJoinChatByChatId(22, second.delegate());
    QCOMPARE(r.chats->calls, (QStringList{QStringLiteral("requestJoinTemporaryChat(21)"),
                                          QStringLiteral("requestJoinTemporaryChat(22)")}));
    // The answers come in the opposite order to the requests, so matching by order instead of by
    // chat id would give each caller the other's result.
    emit r.chats->callbackJoinTemporaryChatResult(22, GetChatResult::Ok);
    emit r.chats->callbackJoinTemporaryChatResult(21, GetChatResult::NetworkError);
    emit r.chats->callbackJoinTemporaryChatResult(21, GetChatResult::Ok);
    QCOMPARE(first.list, QStringList{QStringLiteral("4,21")});
    QCOMPARE(second.list, QStringList{QStringLiteral("0,22")});
    // A failure the model names by 0 or by the chat's server id still reaches its caller.
    JoinAnswers byZero;
    JoinAnswers byServerId;
    r.controller->requestJoinChatByChatId(r.rig.group, byZero.delegate());
    emit r.chats->callbackJoinTemporaryChatResult(0, GetChatResult::UnknownError);
    r.controller->requestJoinChatByChatId(r.rig.single, byServerId.delegate());
    // A success under the id 501 isn't taken for the waiting request, which was made with a
    // different chat id. Only the failure that follows is matched, so the list holds "4,501" and
    // no "0,501".
    emit r.chats->callbackJoinTemporaryChatResult(501, GetChatResult::Ok);
    emit r.chats->callbackJoinTemporaryChatResult(501, GetChatResult::NetworkError);
    QCOMPARE(byZero.list, QStringList{QStringLiteral("5,0")});
    QCOMPARE(byServerId.list, QStringList{QStringLiteral("4,501")});
    // Drops the join requests recorded so far, so the final comparison can list the link requests
    // alone.
    r.chats->calls.clear();

    QStringList links;
    // The name is captured by value because the delegate is called after this lambda's argument is
    // gone. The list is captured by reference and collects the answers of both callers, which
    // makes their order visible.
    const auto linkOf = [&links](const QString& who) {
        return CoreApi::ChatJoinUrlResultDelegate(
            [&links, who](CoreApi::ChatJoinUrlResult result, QString url) {
                links << QStringLiteral("%1:%2,%3").arg(who).arg(int(result)).arg(url);
            });
    };
    r.controller->requestChatJoinUrl(r.rig.group, linkOf(QStringLiteral("a")));
    r.controller->requestChatJoinUrl(r.rig.otherGroup, linkOf(QStringLiteral("b")));
    emit r.chats->callbackJoinUrlResult(r.rig.otherGroup, CoreApi::ChatJoinUrlResult::Ok,
                                        QStringLiteral("link-b"));
    emit r.chats->callbackJoinUrlResult(r.rig.group, CoreApi::ChatJoinUrlResult::Ok,
                                        QStringLiteral("link-a"));
    QCOMPARE(links, (QStringList{QStringLiteral("b:0,link-b"), QStringLiteral("a:0,link-a")}));
    QCOMPARE(r.chats->calls,
             (QStringList{QStringLiteral("requestChatJoinUrl(%1)").arg(r.rig.group),
                          QStringLiteral("requestChatJoinUrl(%1)").arg(r.rig.otherGroup)}));
}

void TestChatsLifecycle::otherForwardersTakeTheFirstAnswerOnce() {
    RecordingRig r;
    QVERIFY(r.ready);
    QStringList answers;
    r.controller->requestChatByUrl(
        QStringLiteral("http://news.example/a"),
        CoreApi::ChatByUrlResultDelegate([&](CoreApi::ChatByUrlResult result, qint64 chatId) {
            answers << QStringLiteral("%1,%2").arg(int(result)).arg(chatId);
        }));
    // The request names a URL and not a chat id, so there is nothing to match the answer by. The
    // first one is taken, here NotFound with id 31, and the Ok that follows is ignored.
    emit r.chats->callbackChatByUrlResult(31, CoreApi::ChatByUrlResult::NotFound);
    emit r.chats->callbackChatByUrlResult(32, CoreApi::ChatByUrlResult::Ok);
    QCOMPARE(answers, QStringList{QStringLiteral("2,31")});
    QCOMPARE(r.chats->calls,
             QStringList{QStringLiteral("requestChatByUrl(http://news.example/a)")});
}

// The real model handles this request and has to refuse it within the call, since nothing is
// emitted by hand and no events are processed. The caller gets result 1 and an empty link instead
// of waiting without an answer.
void TestChatsLifecycle::joinUrlOfUnknownChatFromTheModel() {
    RecordingRig r;
    QVERIFY(r.ready);
    r.chats->passOn << QStringLiteral("requestChatJoinUrl");
    QStringList links;
    r.controller->requestChatJoinUrl(
        987654,
        CoreApi::ChatJoinUrlResultDelegate([&](CoreApi::ChatJoinUrlResult result, QString url) {
            links << QStringLiteral("%1,%2").arg(int(result)).arg(url);
        }));
    QCOMPARE(links, QStringList{QStringLiteral("1,")});
}

void TestChatsLifecycle::addedChatsAnnouncedByKind() {
    qint64 own = 0;
    // Writes a chat of the Private type straight to the storage, with the user as its only member.
    // The id is returned through the captured variable, which is why that is declared before the
    // rig.
    RecordingRig r([&own](chatsfacadetest::SendingRig& rig) {
        ChatsLocalStorageInterface::ChatInfo info;
        info.type = CoreApi::ChatType::Private;
        info.properties.flags[10] = true;
        info.chatName = QStringLiteral("me");
        return rig.chatsStorage->addNewGroupChat(info, &own) &&
               rig.chatsStorage->addMembersToChat(own, {{rig.me, {}, QString()}});
    });
    QVERIFY(r.ready);
    // Guards the setup: if the stored chat weren't recognised as private, the last expected event
    // below would fail for a reason that has nothing to do with the announcement.
    QVERIFY(r.controller->isChatPrivate(own));
    // A chat opened for reading, as joining by link without joining leaves it; temporary chats
    // do not outlive a restart, so the record is marked in memory.
    const qint64 temporary = r.rig.otherGroup;
    r.chats->getChatById(temporary)->temporary = true;
    FacadeEvents events(r.controller.get());
    // All four chats arrive through the same signal, and the facade has to look up the kind of
    // each. The private chat with oneself is announced as a single chat like the one with the
    // peer, and the temporary chat isn't announced at all, so four signals give three events.
    emit r.chats->callbackGroupChatAdded(r.rig.single);
    emit r.chats->callbackGroupChatAdded(r.rig.group);
    emit r.chats->callbackGroupChatAdded(temporary);
    emit r.chats->callbackGroupChatAdded(own);
    QCOMPARE(events.take(), (QStringList{QStringLiteral("singleChatCreated(%1)").arg(r.rig.single),
                                         QStringLiteral("groupChatCreated(%1)").arg(r.rig.group),
                                         QStringLiteral("singleChatCreated(%1)").arg(own)}));
}

void TestChatsLifecycle::createdSingleChatGetsItsHiddenServiceLine() {
    RecordingRig r;
    QVERIFY(r.ready);
    // A fixed moment in the past, so a row stamped with the current time would not pass. The
    // column holds milliseconds, which makes the expected value 1700000000000.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    emit r.chats->callbackChatCreated(r.rig.single, date);
    // Stored with the event's date, as a service message of the hidden kind.
    QSqlQuery query(r.rig.contacts.container.db());
    // Reads the table directly, because the line is of a hidden kind and the check is about what
    // was stored, not about what a view would show.
    QVERIFY(query.exec(
        QStringLiteral("SELECT fileMimeType, type, dateTime FROM Messages WHERE chatId = %1")
            .arg(r.rig.single)));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toByteArray(),
             QByteArray(CoreApi::MIMETYPE_SERVICE_CHAT_CREATED_HIDDEN));
    QCOMPARE(query.value(1).toInt(), int(CoreApi::MessageType::Service));
    QCOMPARE(query.value(2).toLongLong(), date.toMSecsSinceEpoch());
    // One signal must leave exactly one line in the chat, so a second row is an error too.
    QVERIFY(!query.next());
}

void TestChatsLifecycle::chatDeletedElsewhereIsAnnouncedBeforeItsCleanUp() {
    RecordingRig r;
    QVERIFY(r.ready);
    const qint64 message = r.rig.sent(r.rig.group, QStringLiteral("still here"));
    QVERIFY(message > 0);
    QStringList seenAtSignal;
    // The lambda runs while the signal is being emitted and records what a listener can still see
    // at that moment: the message text and the number of chats cleared so far. Looking only after
    // the emission would not reveal the order of the two steps.
    connect(r.controller.get(), &CoreApi::ChatsGeneratedInterface::callbackChatDeletedOnOtherDevice,
            this, [&](qint64 chatId) {
                seenAtSignal << QStringLiteral("%1:%2:%3")
                                    .arg(chatId)
                                    .arg(r.rig.textOf(message))
                                    .arg(r.calls->clearedChats.size());
            });
    QSignalSpy deleted(r.rig.messages.get(), &UserMessagesModelInterface::callbackMessagesDeleted);
    emit r.chats->callbackChatDeletedOnOtherDevice(r.rig.group);
    QCOMPARE(seenAtSignal, QStringList{QStringLiteral("%1:still here:0").arg(r.rig.group)});
    // No events are processed after the emission, so the clean-up must have finished by the time
    // the model's signal returns.
    QVERIFY(r.rig.textOf(message).isEmpty());
    QCOMPARE(r.calls->clearedChats, QList<qint64>{r.rig.group});
    // Cleared with notice, so open views drop the messages.
    QCOMPARE(deleted.count(), 1);
}

void TestChatsLifecycle::wholeChatEventsReachTheFacade() {
    RecordingRig r;
    QVERIFY(r.ready);
    FacadeEvents events(r.controller.get());
    const qint64 chat = r.rig.group;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Leaves a total waiting to be announced. It must appear once at the end of the list, after
    // the chat has been closed and deleted, and not after the earlier events, which don't change
    // what is unread.
    QVERIFY(markUnread(r, r.rig.otherGroup));
    emit r.chats->callbackChatClosed(chat, r.rig.peer, now);
    emit r.chats->callbackKickedFromChat(chat, r.rig.peer, now);
    emit r.chats->callbackChatNameUpdated(chat, r.rig.peer, now);
    emit r.chats->callbackChatAvatarUpdated(chat, r.rig.peer, now);
    // A loaded big avatar is reported as an avatar update as well, which is why updateChatAvatar
    // stands twice in the expected list.
    emit r.chats->callbackChatBigAvatarLoaded(chat);
    emit r.chats->callbackChatMembersUpdated(chat);
    emit r.chats->callbackChatClosedAndDeleted(chat);
    emit r.chats->callbackGroupChatCreated(chat, r.rig.peer, now);
    // This signal and the one before it add no chat event of their own to the list, so the
    // comparison also shows that they aren't reported as something else.
    emit r.chats->callbackUserJoinedMessengerServiceMessageRecieved(chat);
    QCOMPARE(events.take(), (QStringList{QStringLiteral("chatClosed(%1)").arg(chat),
                                         QStringLiteral("kickedFromChat(%1)").arg(chat),
                                         QStringLiteral("updateChatName(%1)").arg(chat),
                                         QStringLiteral("updateChatAvatar(%1)").arg(chat),
                                         QStringLiteral("updateChatAvatar(%1)").arg(chat),
                                         QStringLiteral("chatMembersUpdated(%1)").arg(chat),
                                         QStringLiteral("chatClosedAndDeleted(%1)").arg(chat),
                                         QStringLiteral("totalUnread(3)")}));
}

// Uses a plain core application, so the test needs no window system but still has the event loop
// that the waiting checks rely on. The generated file has to be included below because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatsLifecycle)
#include "tst_chatslifecycle.moc"
