// The chats facade over the real chats, messages and contacts models on encrypted containers,
// with a recording call model.

#include <QSignalSpy>
#include <QtTest>

#include "../models/contactsmodeltestsupport.h"
#include "../models/messagesmodeltestsupport.h"
#include "../network/networktestsupport.h"
#include "core/api/groupchatserverapi.h"
#include "core/api/messages/types/mimetypes.h"
#include "core/controllers/chatscontroller.h"
#include "fakecallmodel.h"
#include "core/models/chatsmodel.h"
#include "core/storages/chatslocalstorage.h"
#include "core/storages/localcachedrequestsstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "stderrcapture.h"

using CoreApi::ChatsController;
using CoreApi::MessageMimeType;
using CoreApi::ServiceMessageType;

namespace {

// Replaces the two history deletions with plain recording: each id is appended in call order,
// duplicates included, and the base version is not called.
class RecordingCallModel : public ::FakeCallModel {
public:
    void deleteChatCallHistoryRecords(qint64 chatId) override { deletedChats << chatId; }
    void deleteCallHistoryRecord(qint64 callId) override { deletedCalls << callId; }
    QList<qint64> deletedChats;
    QList<qint64> deletedCalls;
};

// Records each big avatar the contacts model is asked to preload.
class AvatarSpyContacts : public ContactsModel {
public:
    using ContactsModel::ContactsModel;
    // Doesn't call the base method, so a preload request leaves nothing behind but its id.
    // Repeated ids are kept, which is what lets a test tell ten different peers from one peer
    // asked for ten times.
    void loadContactBigAvatarToCache(qint64 id) override { preloaded << id; }
    QList<qint64> preloaded;
};

// The object graph for one test, brought up in three steps: the constructor builds and opens the
// storages, startChats() initialises the chats model, and start() creates and initialises the
// controller. Tests check ready first, and seed contacts, chats and unread counts between these
// steps so that the next one finds them.
struct Rig {
    Rig() : client(1000) {
        // Swapped in before contacts.start() runs and before the chats model and the controller
        // are given the pointer, so they all work with the spy. The cast in avatars() depends on
        // it too.
        contacts.model = std::make_shared<AvatarSpyContacts>(
            nullptr, contacts.dispatcher, contacts.api, contacts.contacts, contacts.unencrypted,
            contacts.account, contacts.settings, nullptr, nullptr);
        // The chats, cached requests, packer and restorer share the database of the contacts rig,
        // while messages live in the container of the messages rig.
        chatsStorage = std::make_shared<ChatsLocalStorage>(nullptr, contacts.container.db());
        requests = std::make_shared<LocalCachedRequestsStorage>(nullptr, contacts.container.db());
        api = std::make_shared<GroupChatServerAPI>(nullptr, client.connection, requests);
        packer = std::make_shared<StoragePacker>(nullptr, contacts.container.db());
        restorer = std::make_shared<StorageRestorer>(nullptr, contacts.container.db());
        calls = std::make_shared<RecordingCallModel>();
        // The chain stops at the first failure, leaving ready false and everything after it
        // uninitialised. The container may already be open at this point, so it is initialised
        // only when it isn't.
        ready = contacts.ready && messages.ready && client.initialized && contacts.start() &&
                chatsStorage->initialize() && requests->initialize() && api->initialize() &&
                packer->initialize() && restorer->initialize() && calls->initialize() &&
                (container()->isInitialized() || container()->initialize());
        // Adding a login needs working storages, so me stays 0 when the setup failed. The own id
        // is put into the account before the chats model is built.
        if (ready) {
            me = contacts.addLogin(QStringLiteral("me"));
            contacts.account->selfId = me;
        }
        // Built even when ready is false, because the destructor dereferences chats without a
        // check. It is left uninitialised here so that a test can first add the rows the model
        // should start with.
        chats =
            std::make_shared<ChatsModel>(nullptr, contacts.dispatcher, api, messages.model,
                                         chatsStorage, contacts.model, contacts.settings, nullptr);
    }
    // Shuts down from the top: the controller listens to the chats model, and the chats model uses
    // the server API. This body runs before any member is destroyed, so the storages and databases
    // are still there during the shutdown. The controller is null in tests that never call
    // start().
    ~Rig() {
        if (controller) {
            controller->deinitialize();
        }
        chats->deinitialize();
        api->deinitialize();
    }
    bool startChats() { return chats->initialize(); }
    // The crypto container belongs to the messages rig, not to the contacts one; the controller
    // gets the same one that the constructor made sure is initialised.
    const std::shared_ptr<CoreApi::CryptoContainer>& container() {
        return messages.store.container.container();
    }
    // Returns a controller that is neither initialised nor stored, so a test can pass its own call
    // model or look at a controller before initialisation. The rig's destructor deinitialises only
    // the one that start() keeps. The contacts model appears twice because it fills two of the
    // constructor's parameters.
    std::shared_ptr<ChatsController> makeController(std::shared_ptr<CallModelInterface> callModel) {
        return std::make_shared<ChatsController>(nullptr, nullptr, contacts.account, contacts.model,
                                                 contacts.model, chats, messages.model, container(),
                                                 callModel, packer, restorer, contacts.dispatcher);
    }
    // The controller is stored before it is initialised, so the destructor deinitialises it even
    // if this returns false.
    bool start() {
        controller = makeController(calls);
        return controller->initialize();
    }
    // The static cast holds because the constructor put an AvatarSpyContacts into contacts.model;
    // replacing that model with another type would make it undefined behaviour.
    AvatarSpyContacts& avatars() { return static_cast<AvatarSpyContacts&>(*contacts.model); }
    // Writes the chat straight into the storage, bypassing the model, so tests call it before
    // startChats(). The storage's own result is dropped: an id still at 0 is the sign that no chat
    // was made.
    qint64 singleChat(qint64 contactId) {
        qint64 id = 0;
        chatsStorage->addNewSingleChat(contactId, id);
        return id;
    }

    // Members are destroyed in reverse order of declaration, so the two rigs that own the
    // databases must stay above the storages and models that use them.
    contactstest::Rig contacts;
    messagesmodeltest::Rig messages;
    nettest::Client client;
    std::shared_ptr<ChatsLocalStorage> chatsStorage;
    std::shared_ptr<LocalCachedRequestsStorage> requests;
    std::shared_ptr<GroupChatServerAPI> api;
    std::shared_ptr<StoragePacker> packer;
    std::shared_ptr<StorageRestorer> restorer;
    std::shared_ptr<RecordingCallModel> calls;
    std::shared_ptr<ChatsModel> chats;
    std::shared_ptr<ChatsController> controller;
    // Id of the own login; 0 unless the setup succeeded.
    qint64 me = 0;
    bool ready = false;
};

}  // namespace

// Qt Test runs the private slots in the order declared and feeds each test from the slot of the
// same name ending in _data, once per row. Tests that need models build their own Rig, so no
// stored state passes from one to the next.
class TestChatsController : public QObject {
    Q_OBJECT
private slots:
    void initialisationNeedsTheCallModel_data();
    void initialisationNeedsTheCallModel();
    void reinitialisedFacadePassesEachEventOnce();
    void reinitialisedFacadePassesChatChangesOnce();
    void closedAndDeletedChatRefreshesTheTotal();
    void totalIsAnnouncedOnlyWhenItChanges();
    void preloadsThePeersOfSingleChats();
    void limits();
    void messageKinds_data();
    void messageKinds();
    void kindsBackToMimeTypes_data();
    void kindsBackToMimeTypes();
    void serviceKinds_data();
    void serviceKinds();
    void unexpectedModelAnswersAreLogged();
    void gettersOverStoredMessages();
};

void TestChatsController::initialisationNeedsTheCallModel_data() {
    // Column names and types must match the QFETCH calls in the test, which look them up by name
    // at run time.
    QTest::addColumn<bool>("created");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << false
                             << "an instance of a dependent core component has not been created";
    QTest::newRow("not initialised")
        << true << "an instance of a dependent core component has not been initialized";
}

void TestChatsController::initialisationNeedsTheCallModel() {
    QFETCH(bool, created);
    QFETCH(QString, message);
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.startChats());
    // Never initialised, unlike the rig's own call model, which the constructor has already
    // started. It serves the second row; the first row passes a null pointer instead.
    auto idle = std::make_shared<FakeCallModel>();
    auto controller = rig.makeController(created ? idle : nullptr);
    // Attached before the initialisation attempt, so that anything emitted during the failing call
    // would be counted as well.
    QSignalSpy last(controller.get(),
                    &CoreApi::ChatsGeneratedInterface::callbackLastMessageChanged);
    QSignalSpy mute(controller.get(), &CoreApi::ChatsGeneratedInterface::callbackChatMuteChanged);
    // Has to exist before initialize() is called, since the reason for the refusal is read from
    // the error output.
    StderrCapture capture;
    QVERIFY(!controller->initialize());
    QVERIFY(capture.text().contains(message));
    QVERIFY(!controller->isInitialized());

    // Nothing was connected.
    emit rig.messages.model->callbackLastMessageChanged(1, 2);
    // A refused initialisation must leave no partial wiring: one signal from the messages model
    // and one from the chats model stand for the two main sources.
    emit rig.chats->callbackChatMuteChanged(1);
    QCOMPARE(last.count(), 0);
    QCOMPARE(mute.count(), 0);
}

// Runs initialise, deinitialise, initialise and then emits each event once. A connection that
// survived the deinitialisation would give a count of 2, and one not made again a count of 0, so a
// count of 1 rules out both.
void TestChatsController::reinitialisedFacadePassesEachEventOnce() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.startChats());
    QVERIFY(rig.start());
    rig.controller->deinitialize();
    QVERIFY(rig.controller->initialize());

    ChatsController* facade = rig.controller.get();
    UserMessagesModelInterface* messages = rig.messages.model.get();
    using F = CoreApi::ChatsGeneratedInterface;
    // The spies are created after the second initialisation, so signals sent while the controller
    // starts don't enter the counts.
    QSignalSpy fromMessage(facade, &F::callbackChatMessagesFromMessageResult);
    QSignalSpy sending(facade, &F::callbackChatSendingMessagesResult);
    QSignalSpy firstUnread(facade, &F::callbackChatFirstUnreadMessageResult);
    QSignalSpy resizeState(facade, &F::callbackMessageResizeStateChanged);
    QSignalSpy resizeProgress(facade, &F::callbackMessageResizeProgressChanged);
    QSignalSpy changed(facade, &F::callbackMessageChanged);
    QSignalSpy reply(facade, &F::callbackMessageReplyContentChanged);
    QSignalSpy lastStatus(facade, &F::callbackChatLastMessageStatusChanged);
    QSignalSpy last(facade, &F::callbackLastMessageChanged);
    QSignalSpy online(facade, &F::callbackOnlineMessagesModeRestored);
    QSignalSpy draft(facade, &F::callbackChatDraftChanged);
    QSignalSpy mute(facade, &F::callbackChatMuteChanged);
    QSignalSpy backup(facade, &F::callbackSendBackupProgress);
    QSignalSpy restore(facade, &F::callbackRestoreBackupProgress);

    // The chat id is 3 throughout while the other arguments differ from signal to signal, so a
    // value passed on in the wrong position or from the wrong event shows up in the comparisons.
    emit messages->callbackChatMessagesFromMessageResult(3, 4, 5, {6});
    emit messages->callbackChatSendingMessagesResult(3, {7, 8});
    emit messages->callbackChatFirstUnreadMessageResult(3, 9);
    emit messages->callbackMessageResizeStateChanged(3, 10, 1);
    emit messages->callbackMessageResizeProgressChanged(3, 11, 2);
    emit messages->callbackMessageChanged(3, 12);
    emit messages->callbackMessageReplyContentChanged(3, 13);
    emit messages->callbackChatLastMessageStatusChanged(3, 14);
    emit messages->callbackLastMessageChanged(3, 15);
    // This signal has a different name in the model than in the facade, where it arrives as
    // callbackOnlineMessagesModeRestored.
    emit messages->onlineMessagesModeRestored();
    CoreApi::ChatDraftV2 text;
    emit rig.chats->callbackChatDraftChanged(3, text);
    emit rig.chats->callbackChatMuteChanged(3);
    // The packer and the restorer emit a signal of the same name. The values 40 and 60 differ so
    // that the check for 60 on the restore spy would catch the two being crossed.
    emit rig.packer->progressChanged(40);
    emit rig.restorer->progressChanged(60);

    for (QSignalSpy* spy :
         {&fromMessage, &sending, &firstUnread, &resizeState, &resizeProgress, &changed, &reply,
          &lastStatus, &last, &online, &draft, &mute, &backup, &restore}) {
        QCOMPARE(spy->count(), 1);
    }
    // Only the plain numbers are compared as variants. The fourth argument is a list of ids, so it
    // is taken out by its type on the next line.
    QCOMPARE(fromMessage.first().mid(0, 3), (QVariantList{3, 4, 5}));
    QCOMPARE(fromMessage.first().at(3).value<QList<qint64>>(), (QList<qint64>{6}));
    QCOMPARE(sending.first().at(1).value<QList<qint64>>(), (QList<qint64>{7, 8}));
    QCOMPARE(resizeProgress.first().at(2).value<qint8>(), qint8(2));
    QCOMPARE(last.first(), (QVariantList{3, 15}));
    QCOMPARE(mute.first(), (QVariantList{3}));
    QCOMPARE(restore.first().at(0).value<qint8>(), qint8(60));
}

// Each change the chats model reports reaches the facade once, trimmed to what the facade tells.
void TestChatsController::reinitialisedFacadePassesChatChangesOnce() {
    Rig rig;
    QVERIFY(rig.ready);
    QVERIFY(rig.startChats());
    QVERIFY(rig.start());
    // The same restart as in the previous test, this time for the signals of the chats model.
    rig.controller->deinitialize();
    QVERIFY(rig.controller->initialize());

    using F = CoreApi::ChatsGeneratedInterface;
    using CoreApi::ChatMemberRole;
    ChatsController* facade = rig.controller.get();
    ChatsModel* chats = rig.chats.get();
    QSignalSpy avatar(facade, &F::callbackUpdateChatAvatar);
    QSignalSpy adminResult(facade, &F::callbackSetChatAdminResult);
    QSignalSpy activity(facade, &F::callbackChatActivityStatusChanged);
    QSignalSpy closed(facade, &F::callbackChatClosed);
    QSignalSpy closedAndDeleted(facade, &F::callbackChatClosedAndDeleted);
    QSignalSpy kicked(facade, &F::callbackKickedFromChat);
    QSignalSpy members(facade, &F::callbackChatMembersUpdated);
    QSignalSpy name(facade, &F::callbackUpdateChatName);
    QSignalSpy added(facade, &F::callbackAddMembersToChat);
    QSignalSpy removed(facade, &F::callbackRemoveMembersFromChat);
    QSignalSpy left(facade, &F::callbackMemberLeftChat);
    QSignalSpy joined(facade, &F::callbackMemberJoined);
    QSignalSpy admin(facade, &F::callbackSetChatAdmin);
    QSignalSpy role(facade, &F::callbackMyChatRoleChanged);
    QSignalSpy screenshot(facade, &F::callbackChatScreenshotTakenResult);
    QSignalSpy deletedElsewhere(facade, &F::callbackChatDeletedOnOtherDevice);
    QSignalSpy total(facade, &F::callbackTotalUnreadMessagesCountChanged);

    const QDateTime date = QDateTime::currentDateTimeUtc();
    // Two different model signals end in the one facade signal callbackUpdateChatAvatar. Chat 3
    // comes from the loaded big avatar and chat 4 from the updated avatar, so the spy must hold 3,
    // then 4; the user and date of the second are dropped.
    emit chats->callbackChatBigAvatarLoaded(3);
    emit chats->callbackChatAvatarUpdated(4, 9, date);
    emit chats->callbackSetChatAdminResult(3, CoreApi::SetAdminResult(1));
    emit chats->callbackChatActivityStatusChanged(3, 5, CoreApi::ChatActivity(2));
    // No spy below is paired with this signal. If it were passed on as one of the watched ones,
    // that count would go over its expected value.
    emit chats->callbackGroupChatCreated(3, 5, date);
    emit chats->callbackChatClosed(3, 5, date);
    emit chats->callbackChatClosedAndDeleted(3);
    emit chats->callbackKickedFromChat(3, 5, date);
    emit chats->callbackChatMembersUpdated(3);
    emit chats->callbackChatNameUpdated(3, 5, date);
    // Only the overload with the service-line flag is followed: a model emitting both is heard
    // once.
    emit chats->callbackMemberToChatAdded(3, 6, 5, date, true);
    emit chats->callbackMemberToChatAdded(3, 6, 5, date);
    emit chats->callbackMemberFromChatRemoved(3, 7, 5, date, false);
    emit chats->callbackMemberFromChatRemoved(3, 7, 5, date);
    emit chats->callbackMemberFromChatLeaved(3, 8, date);
    emit chats->callbackMemberJoined(3, 10, date);
    emit chats->callbackSetChatAdmin(3, 11, 5, ChatMemberRole(0), date);
    emit chats->callbackMyChatRoleChanged(3, ChatMemberRole(2));
    emit chats->callbackChatScreenshotTakenResult(3, CoreApi::ChatScreenshonTakenResult(0));
    emit chats->callbackChatDeletedOnOtherDevice(3);

    // The only spy expected to fire twice, which is why it stays out of the loop below.
    QCOMPARE(avatar.count(), 2);
    QCOMPARE(avatar.at(0), (QVariantList{3}));
    QCOMPARE(avatar.at(1), (QVariantList{4}));
    for (QSignalSpy* spy :
         {&adminResult, &activity, &closed, &closedAndDeleted, &kicked, &members, &name, &added,
          &removed, &left, &joined, &admin, &role, &screenshot, &deletedElsewhere}) {
        QCOMPARE(spy->count(), 1);
    }
    QCOMPARE(adminResult.first().at(1).value<CoreApi::SetAdminResult>(),
             CoreApi::SetAdminResult(1));
    QCOMPARE(activity.first().mid(0, 2), (QVariantList{3, 5}));
    QCOMPARE(activity.first().at(2).value<CoreApi::ChatActivity>(), CoreApi::ChatActivity(2));
    // These events are cut down to the chat id. For example, adding member 6 to chat 3 by user 5
    // leaves the model as (3, 6, 5, date, true) and must arrive as just (3).
    for (QSignalSpy* spy : {&closed, &closedAndDeleted, &kicked, &members, &name, &added,
                            &removed, &deletedElsewhere}) {
        QCOMPARE(spy->first(), (QVariantList{3}));
    }
    // Leaving and joining keep the member next to the chat and lose only the date: (3, 8, date)
    // becomes (3, 8).
    QCOMPARE(left.first(), (QVariantList{3, 8}));
    QCOMPARE(joined.first(), (QVariantList{3, 10}));
    // The user 5 who made the change and the date are left out, so the role moves from index 3 in
    // the model's signal to index 2 here.
    QCOMPARE(admin.first().mid(0, 2), (QVariantList{3, 11}));
    QCOMPARE(admin.first().at(2).value<ChatMemberRole>(), ChatMemberRole(0));
    QCOMPARE(role.first().at(1).value<ChatMemberRole>(), ChatMemberRole(2));
    // The total did not move, so closing and deleting announces none.
    QCOMPARE(total.count(), 0);
}

// A closed and deleted chat takes its unread messages out of the total.
void TestChatsController::closedAndDeletedChatRefreshesTheTotal() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 peer = rig.contacts.addLogin(QStringLiteral("peer"));
    const qint64 chatId = rig.singleChat(peer);
    QVERIFY(rig.startChats());
    // Set before start(), so the controller's first reading of the total already includes these 2
    // messages and the later drop counts as a change.
    QVERIFY(rig.chats->setChatUnreadMessages(chatId, 2, 0, {}));
    QVERIFY(rig.start());
    QSignalSpy closedAndDeleted(rig.controller.get(),
                                &CoreApi::ChatsGeneratedInterface::callbackChatClosedAndDeleted);
    QSignalSpy total(rig.controller.get(),
                     &CoreApi::ChatsGeneratedInterface::callbackTotalUnreadMessagesCountChanged);
    // Checks the order from inside the announcement: by the time the total is sent, the closing
    // must already have been reported. QCOMPARE here returns only from the lambda, but a mismatch
    // still marks the test as failed.
    QObject::connect(rig.controller.get(),
                     &CoreApi::ChatsGeneratedInterface::callbackTotalUnreadMessagesCountChanged,
                     [&] { QCOMPARE(closedAndDeleted.count(), 1); });
    // The model's mute keeps the chat but takes it out of the total, as a removal would.
    rig.chats->blockSignals(true);
    // With the model's signals blocked, the controller doesn't hear of the mute and goes on
    // holding a total of 2. The closing signal emitted below is then the only thing that can make
    // it read the total again.
    QVERIFY(rig.chats->setChatMuted(chatId, true));
    rig.chats->blockSignals(false);
    emit rig.chats->callbackChatClosedAndDeleted(chatId);
    QCOMPARE(closedAndDeleted.count(), 1);
    QCOMPARE(total.count(), 1);
    // The total went from 2 to 0, and the new value is sent, not the difference.
    QCOMPARE(total.first(), (QVariantList{0}));
}

void TestChatsController::totalIsAnnouncedOnlyWhenItChanges() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 peer = rig.contacts.addLogin(QStringLiteral("peer"));
    const qint64 chatId = rig.singleChat(peer);
    QVERIFY(rig.startChats());
    // Two unread messages in an unmuted chat, in place before the controller starts, give the
    // starting total of 2 checked below.
    QVERIFY(rig.chats->setChatUnreadMessages(chatId, 2, 0, {}));
    QVERIFY(rig.start());
    QCOMPARE(rig.controller->cachedTotalUnreadCount(), 2);

    QSignalSpy total(rig.controller.get(),
                     &CoreApi::ChatsGeneratedInterface::callbackTotalUnreadMessagesCountChanged);
    // A mute signal without an actual mute: the total is still 2, so nothing may be announced.
    emit rig.chats->callbackChatMuteChanged(chatId);
    QCOMPARE(total.count(), 0);

    QVERIFY(rig.chats->setChatMuted(chatId, true));
    // Runs the event loop until the count arrives or the wait times out, so the announcement need
    // not come within setChatMuted() itself.
    QTRY_COMPARE(total.count(), 1);
    QCOMPARE(total.first(), (QVariantList{0}));
    QCOMPARE(rig.controller->cachedTotalUnreadCount(), 0);

    // Deinitialisation forgets the total; the next initialisation reads it again silently.
    rig.controller->deinitialize();
    QCOMPARE(rig.controller->cachedTotalUnreadCount(), 0);
    // Unmuted while the controller is deinitialised, so it can learn of the change only by reading
    // the total on its next start.
    QVERIFY(rig.chats->setChatMuted(chatId, false));
    QVERIFY(rig.controller->initialize());
    QCOMPARE(rig.controller->cachedTotalUnreadCount(), 2);
    // Still the single announcement from the mute: going from 0 to 2 through a new initialisation
    // sends none.
    QCOMPARE(total.count(), 1);
}

void TestChatsController::preloadsThePeersOfSingleChats() {
    Rig rig;
    QVERIFY(rig.ready);
    QList<qint64> peers;
    // Twelve peers are more than the limit, so the cap itself is tested and not just the number of
    // chats available.
    for (int i = 0; i < 12; ++i) {
        const qint64 peer = rig.contacts.addLogin(QStringLiteral("peer%1").arg(i));
        peers << peer;
        rig.singleChat(peer);
    }
    QVERIFY(rig.startChats());
    QVERIFY(rig.start());
    QList<qint64> chats;
    rig.chats->getChatsList(chats);
    // Contact ids, one for each of ten single chats, never chat ids.
    QCOMPARE(rig.avatars().preloaded.size(), ChatsController::kPreloadedAvatars);
    // qAsConst keeps the range loop from detaching the shared list.
    for (qint64 id : qAsConst(rig.avatars().preloaded)) {
        QVERIFY2(peers.contains(id), qPrintable(QString::number(id)));
    }
    // A set drops duplicates, so its size reaches the limit only if the preloaded ids all differ.
    QCOMPARE(QSet<qint64>(rig.avatars().preloaded.begin(), rig.avatars().preloaded.end()).size(),
             ChatsController::kPreloadedAvatars);
}

void TestChatsController::limits() {
    Rig rig;
    QVERIFY(rig.ready);
    // Not initialised on purpose of the check: the limits are plain answers that need neither
    // running models nor startChats().
    auto controller = rig.makeController(rig.calls);
    // QCOMPARE needs both sides to have the same type, hence the conversion to short; the V2
    // getter below is compared with plain int.
    QCOMPARE(controller->getRemoveChatMessagesMax(), short(100));
    QCOMPARE(controller->getGroupChatsMaxUsers(), short(100));
    // The V2 limit depends on the chat type, with 1 for both single and private chats.
    QCOMPARE(controller->getGroupChatsMaxUsersV2(CoreApi::ChatType::Single), 1);
    QCOMPARE(controller->getGroupChatsMaxUsersV2(CoreApi::ChatType::Group), 100);
    QCOMPARE(controller->getGroupChatsMaxUsersV2(CoreApi::ChatType::Private), 1);
    QCOMPARE(controller->getGroupChatsMaxUsersV2(CoreApi::ChatType::Channel), 500);
    QCOMPARE(controller->getSmallAvatarSizeLimit(), 58100);
    QCOMPARE(controller->getBigAvatarSizeLimit(), 1049076);
}

void TestChatsController::messageKinds_data() {
    QTest::addColumn<QByteArray>("mime");
    // The expected enum value is held as a plain int, which spares registering the enum as a meta
    // type for the table.
    QTest::addColumn<int>("kind");
    QTest::newRow("text") << QByteArray("com.nuvaro.textmessage") << 0;
    // This type begins with the whole of the plain text type, so matching by prefix alone would
    // give 0 here in place of 8.
    QTest::newRow("text with preview") << QByteArray("com.nuvaro.textmessagewithpreview") << 8;
    QTest::newRow("voice") << QByteArray("com.nuvaro.voicemessage") << 1;
    QTest::newRow("image") << QByteArray("com.nuvaro.imagemessage") << 4;
    QTest::newRow("sticker") << QByteArray("com.nuvaro.stickermessage") << 5;
    QTest::newRow("backup") << QByteArray("com.nuvaro.backup") << 6;
    QTest::newRow("contact") << QByteArray("com.nuvaro.contactmessage") << 7;
    QTest::newRow("removed") << QByteArray("com.nuvaro.removedmessage") << 10;
    QTest::newRow("mini bubble") << QByteArray("com.nuvaro.minibubble") << 9;
    QTest::newRow("known service") << QByteArray("com.nuvaro.service.missedcall") << 3;
    // Anything under the service prefix counts as a service message, known or not, while an
    // unknown name directly under the application's own prefix gets 11.
    QTest::newRow("unknown service") << QByteArray("com.nuvaro.service.whatever") << 3;
    QTest::newRow("unknown own") << QByteArray("com.nuvaro.whatever") << 11;
    QTest::newRow("picture from outside") << QByteArray("image/png") << 2;
    // Matching is case-sensitive: in capitals the text type is no longer recognised as an own type
    // and falls to 2, the same kind as image/png and an empty type.
    QTest::newRow("capitals") << QByteArray("COM.NUVARO.TEXTMESSAGE") << 2;
    QTest::newRow("empty") << QByteArray() << 2;
}

void TestChatsController::messageKinds() {
    QFETCH(QByteArray, mime);
    QFETCH(int, kind);
    QCOMPARE(static_cast<int>(ChatsController::getMessageMimeType(mime)), kind);
}

// The way back is not a full inverse of the mapping above. Many types share kinds 2, 3 and 11, so
// 2 and 11 give a null array and 3 gives just the common prefix.
void TestChatsController::kindsBackToMimeTypes_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("mime");
    QTest::newRow("text") << 0 << QByteArray("com.nuvaro.textmessage");
    QTest::newRow("file") << 2 << QByteArray();
    QTest::newRow("service") << 3 << QByteArray("com.nuvaro");
    QTest::newRow("text with preview") << 8 << QByteArray("com.nuvaro.textmessagewithpreview");
    QTest::newRow("removed") << 10 << QByteArray("com.nuvaro.removedmessage");
    QTest::newRow("other own") << 11 << QByteArray();
    // 12 and -1 lie just outside the kinds on either side; both must give a null array and not
    // read beyond the table.
    QTest::newRow("past the table") << 12 << QByteArray();
    QTest::newRow("negative") << -1 << QByteArray();
}

void TestChatsController::kindsBackToMimeTypes() {
    QFETCH(int, kind);
    QFETCH(QByteArray, mime);
    const QByteArray back = ChatsController::getMessageMimeType(static_cast<MessageMimeType>(kind));
    QCOMPARE(back, mime);
    // QByteArray's comparison treats null and empty as equal, so the line above can't tell them
    // apart; this one insists on null where the row has null.
    QCOMPARE(back.isNull(), mime.isNull());
}

// Each row gives the result for a group and for a channel. Group events have separate channel
// numbers, such as 4 and 23 for an added member, while the new device, missed call and call ended
// notices give the same number for both.
void TestChatsController::serviceKinds_data() {
    QTest::addColumn<QByteArray>("mime");
    QTest::addColumn<int>("group");
    QTest::addColumn<int>("channel");
    QTest::newRow("member added v2")
        << QByteArray("com.nuvaro.service.groupchat.useradded.v2") << 4 << 23;
    QTest::newRow("created") << QByteArray("com.nuvaro.service.groupchat.created") << 3 << 22;
    QTest::newRow("you are excluded")
        << QByteArray("com.nuvaro.service.groupchat.youareexcluded.v2") << 11 << 31;
    QTest::newRow("admin unassigned")
        << QByteArray("com.nuvaro.service.groupchat.admin.unassigned") << 16 << 29;
    QTest::newRow("accepted") << QByteArray("com.nuvaro.service.groupchat.accepted") << 12 << 32;
    QTest::newRow("new device") << QByteArray("com.nuvaro.service.newdeviceauthorized") << 21 << 21;
    QTest::newRow("missed call") << QByteArray("com.nuvaro.service.missedcall") << 1 << 1;
    QTest::newRow("call ended") << QByteArray("com.nuvaro.service.groupchat.callended") << 14 << 14;
    // Service messages without a known type and messages that aren't service ones both give 0,
    // whatever the channel flag says.
    QTest::newRow("unknown service") << QByteArray("com.nuvaro.service.whatever") << 0 << 0;
    QTest::newRow("not a service") << QByteArray("com.nuvaro.textmessage") << 0 << 0;
}

void TestChatsController::serviceKinds() {
    QFETCH(QByteArray, mime);
    QFETCH(int, group);
    QFETCH(int, channel);
    QCOMPARE(static_cast<int>(ChatsController::getServiceMessageType(mime, false)), group);
    QCOMPARE(static_cast<int>(ChatsController::getServiceMessageType(mime, true)), channel);
}

namespace {
// At namespace scope because a Qt message handler is a plain function pointer and can't carry
// state of its own.
QStringList warnings;
// Keeps warnings only; messages of other types are dropped while this handler is installed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtWarningMsg) {
        warnings << text;
    }
}
}  // namespace

void TestChatsController::unexpectedModelAnswersAreLogged() {
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    // The value 2 is forced in by a cast to reach the branch for results that have no handling of
    // their own, which logs the number and answers 1.
    const int odd = ChatsController::messagesResultToApiResult(
        static_cast<UserMessagesModelInterface::MessagesResult>(2));
    // A copy taken before the next two calls; comparing the full list with it at the end shows
    // that neither of them logged anything.
    const QStringList afterOdd = warnings;
    // "Not found" is an ordinary answer.
    const int missing =
        ChatsController::messagesResultToApiResult(UserMessagesModelInterface::MessageNotFound);
    const int found =
        ChatsController::messagesResultToApiResult(UserMessagesModelInterface::Success);
    // Put back before the comparisons, because a failing QCOMPARE returns from the function at
    // once and would leave the collecting handler installed for later tests.
    qInstallMessageHandler(previous);
    QCOMPARE(odd, 1);
    QCOMPARE(afterOdd, QStringList{"unhandled result type 2"});
    // The result code is the same 1 as for the unhandled value, so only the missing warning tells
    // the two cases apart.
    QCOMPARE(missing, 1);
    QCOMPARE(found, 0);
    QCOMPARE(warnings, afterOdd);
}

void TestChatsController::gettersOverStoredMessages() {
    Rig rig;
    QVERIFY(rig.ready);
    const qint64 chatId = rig.singleChat(rig.contacts.addLogin(QStringLiteral("peer")));
    QVERIFY(chatId > 0);
    QVERIFY(rig.startChats());
    QVERIFY(rig.start());
    ChatsController& facade = *rig.controller;

    LocalMessagesStorageInterface::_MessageData text = messagestest::message(11, "hello");
    // The message must point at the chat made above, since getMessageChatId() is later expected to
    // return that id.
    text.chatId = chatId;
    const qint64 textId = rig.messages.add(text, CoreApi::MIMETYPE_TEXT_WITH_PREVIEW);
    LocalMessagesStorageInterface::_MessageData service = messagestest::message(12, QString());
    service.chatId = chatId;
    service.type = CoreApi::MessageType::Service;
    const qint64 serviceId =
        rig.messages.add(service, CoreApi::MIMETYPE_SERVICE_GROUPCHAT_USERADDED_V2);
    QVERIFY(textId > 0 && serviceId > 0);

    QCOMPARE(facade.getMessageText(textId).result, 0);
    QCOMPARE(facade.getMessageText(textId).value, QStringLiteral("hello"));
    QCOMPARE(facade.getMessageChatId(textId).value, chatId);
    // A message that replies to nothing is a success with value 0, whereas an unknown message
    // gives code 1; callers have to look at the result to tell them apart.
    QCOMPARE(facade.getMessageReplyId(textId).result, 0);
    QCOMPARE(facade.getMessageReplyId(textId).value, 0);
    QCOMPARE(facade.getMessageMimeTypeEnum(textId).result, 0);
    // The enum getter must agree with passing the stored type string through the static mapping.
    QCOMPARE(facade.getMessageMimeTypeEnum(textId).value,
             ChatsController::getMessageMimeType(facade.getMessageMimeType(textId).value));
    QCOMPARE(facade.getServiceMessageTypeEnum(serviceId).result, 0);
    // The chat is a single one, so the number comes from the group column of the service mapping
    // and not from the channel one.
    QCOMPARE(facade.getServiceMessageTypeEnum(serviceId).value, ServiceMessageType::GroupUserAdded);
    const CoreApi::MessageInfoResult info = facade.getMessageInfo(serviceId);
    QCOMPARE(info.result, 0);
    // The two reserved fields carry the message kind and the service kind as ints, so one call to
    // getMessageInfo() gives both.
    QCOMPARE(info.value.reserved1, static_cast<int>(MessageMimeType::Service));
    QCOMPARE(info.value.reserved2, static_cast<int>(ServiceMessageType::GroupUserAdded));

    // A new-device notice keeps the received payload as Base64 in its text.
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        // The stream version fixes the binary layout of the payload, so the bytes don't depend on
        // the default of the Qt release in use.
        out.setVersion(QDataStream::Qt_5_4);
        // The order is part of the format: device, address, details, then hash. Strings go in as
        // UTF-8 byte arrays, not as QString, which the stream would write as UTF-16; the ü checks
        // the decoding. The explicit qint64 makes the hash take eight bytes, and its negative
        // value shows that the sign survives.
        out << QStringLiteral("Laptop").toUtf8() << QByteArray("127.0.0.1")
            << QStringLiteral("Zürich").toUtf8() << qint64(-77);
    }
    LocalMessagesStorageInterface::_MessageData notice =
        messagestest::message(13, QString::fromLatin1(payload.toBase64()));
    notice.chatId = chatId;
    notice.type = CoreApi::MessageType::Service;
    const qint64 noticeId =
        rig.messages.add(notice, CoreApi::MIMETYPE_SERVICE_NEW_DEVICE_AUTHORIZED);
    const CoreApi::MessageNewDeviceInfoResult device = facade.getMessageNewDeviceInfo(noticeId);
    QCOMPARE(device.result, 0);
    QCOMPARE(device.value.device, QStringLiteral("Laptop"));
    QCOMPARE(device.value.ipAddress, QStringLiteral("127.0.0.1"));
    QCOMPARE(device.value.details, QStringLiteral("Zürich"));
    QCOMPARE(device.value.deviceHash, qint64(-77));
    // Another kind of message gives code 1 and empty details.
    const CoreApi::MessageNewDeviceInfoResult notANotice = facade.getMessageNewDeviceInfo(textId);
    QCOMPARE(notANotice.result, 1);
    QVERIFY(notANotice.value.device.isEmpty());
    QCOMPARE(notANotice.value.deviceHash, qint64(0));

    // An unknown message: code 1 and the default value.
    QCOMPARE(facade.getMessageText(424242).result, 1);
    QVERIFY(facade.getMessageText(424242).value.isEmpty());
    QCOMPARE(facade.getMessageChatId(424242).value, 0);
    QCOMPARE(facade.getMessageReplyId(424242).result, 1);
    QCOMPARE(facade.getMessageMimeTypeEnum(424242).result, 1);
    QCOMPARE(facade.getServiceMessageTypeEnum(424242).result, 1);
    QCOMPARE(facade.getMessageInfo(424242).result, 1);
    QCOMPARE(facade.getMessageNewDeviceInfo(424242).result, 1);
}

// Runs the tests under a QCoreApplication: no GUI is needed, but the event loop is, for the
// waiting comparison. The moc output is included below because the Q_OBJECT class is defined in
// this source file and not in a header.
QTEST_GUILESS_MAIN(TestChatsController)
#include "tst_chatscontroller.moc"
