/*
 * Drives a core through start, container open, stop and restart, checking which components come up
 * in its two stages, in what order they go down and which state words are published. One core is
 * made in initTestCase and handed from slot to slot, so the state one slot leaves is the starting
 * point of the next; the final slot builds a core of its own. The test's thread asks for starts
 * and stops and waits for their answers, while work on the container is run on the core's thread.
 * Observers attached beforehand, for queued calls, state words and stderr, supply what the
 * assertions compare.
 */
#include <QEvent>
#include <QHash>
#include <QtTest>
#include <memory>

#include "core/api/calls/callapi.h"
#include "core/components/statedispatcher.h"
#include "core/container_manager.h"
#include "core/controllers/unencryptedcontactscontroller.h"
#include "core/controllers/filescontroller.h"
#include "core/controllers/callcontroller.h"
#include "core/controllers/chatscontroller.h"
// Contacts facade.
#include "core/controllers/contactscontroller.h"
// Import of account data.
#include "core/controllers/importaccountdatacontroller.h"
#include "core/core.h"
#include "core/rtaudio/audioinputoutputpulse.h"
// URL dispatcher.
#include "core/controllers/internalurldispatchergeneratedinterface.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/network/frontendconnection.h"
#include "core/network/http/messageserviceclient.h"
#include "core/network/networkmanager.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "coretesthelpers.h"
#include "standin/messageservice/messageservice.h"
#include "stderrcapture.h"
#include "testplatform.h"

using CoreApi::OpenContainerResult;
using CoreApi::OpResult;

namespace {

// Creating and opening the container share this value; with two different ones the opens expected
// to give Ok would fail.
const QString kPassword = QStringLiteral("correct horse");

// Records, in order, the queued calls that reach the watched components: a caller on another
// thread reaches a component's deinitialisation through one such call. Each component is
// watched by a filter on its own thread.
class CallRecorder {
public:
    // Declaring the copy constructor, even as deleted, suppresses the implicit default
    // constructor, so it has to be asked for.
    CallRecorder() = default;
    // The filters keep a raw pointer to the recorder that made them, so a copy would share their
    // list while they went on writing to the original.
    CallRecorder(const CallRecorder&) = delete;
    CallRecorder& operator=(const CallRecorder&) = delete;
    ~CallRecorder() {
        for (QObject* filter : filters_) {
            filter->deleteLater();
        }
    }
    void watch(QObject* object, const QString& name) {
        auto* filter = new Filter(this, name);
        // Qt ignores a filter that lives on another thread than the object it watches, so the move
        // must come before the installation. It is possible because the filter has no parent and
        // was created on the calling thread.
        filter->moveToThread(object->thread());
        object->installEventFilter(filter);
        filters_ << filter;
    }
    QStringList calls() {
        // The test polls this while components on other threads may still be adding entries, so
        // the copy is taken under the lock.
        QMutexLocker locker(&lock_);
        return calls_;
    }

private:
    class Filter : public QObject {
    public:
        Filter(CallRecorder* recorder, const QString& name) : recorder_(recorder), name_(name) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            // Qt delivers a queued or blocking queued call as a MetaCall event. A direct call on
            // the object's own thread sends no event and so leaves no entry. The name is noted
            // before the component runs the call, since a filter sees the event first.
            if (event->type() == QEvent::MetaCall) {
                // Filters on several threads append to the one list; the lock also gives their
                // entries a single order across threads.
                QMutexLocker locker(&recorder_->lock_);
                recorder_->calls_ << name_;
            }
            // Returning true would swallow the call, and the component would not carry it out.
            return false;
        }

    private:
        CallRecorder* recorder_;
        QString name_;
    };

    QList<QObject*> filters_;
    // Guards calls_ alone; filters_ is touched just by the thread that owns the recorder.
    QMutex lock_;
    QStringList calls_;
};

}  // namespace

// The core with its members in reach of the test.
class CoreProbe : public Core {
public:
    using Core::Core;
    using Core::callApi_;
    using Core::audioInputOutput_;
    using Core::callController_;
    using Core::chatsController_;
    // Contacts facade.
    using Core::contactsController_;
    // Import of account data.
    using Core::importAccountDataManager_;
    using Core::cryptoContainer_;
    using Core::filesController_;
    using Core::frontendConnection_;
    using Core::messageServiceClient_;
    using Core::StagedMember;
    using Core::stageMembers;
    using Core::stateDispatcher_;

    // Keeps the order of the stage and lists a member whether or not it is up, so it serves as the
    // full list that initialized() is compared with.
    QStringList names(int stage) const {
        QStringList result;
        for (const StagedMember& member : stageMembers(stage)) {
            result << QString::fromLatin1(member.first);
        }
        return result;
    }
    // Gives a subsequence of names(): a null or uninitialised member is left out and the rest keep
    // their order. Equality with names() therefore means the whole stage is up.
    QStringList initialized(int stage) const {
        QStringList result;
        for (const StagedMember& member : stageMembers(stage)) {
            if (member.second && member.second->isInitialized()) {
                result << QString::fromLatin1(member.first);
            }
        }
        return result;
    }
    // Asks the core's own container object, so the tests create and open the file at the very path
    // that object reports.
    QString containerPath() const { return cryptoContainer_->getContainerFileName(); }
};

class TestCoreStages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slots in the order they are declared, and the order matters here. The stop
    // of a never started core must come before the first start, the second start needs the core
    // left running by the first, and the reverse stop needs both stages up. Moving a slot changes
    // what the following ones find.
    void composition();
    void stopOfANeverStartedCore();
    void startPublishesAndInitialisesStageZero();
    void startTwiceRunsStageZeroOnce();
    void stageOneOnlyOnSuccessfulOpen();
    void stopRunsInExactReverse();
    void restartRunsBothStagesAnew();
    void stageOneAfterStopStartsNothing();
    void stopAnswersMessageInFlight();
    void stopWhileStageOneIsStarting();
    void componentsOutliveTheirThreads();

private:
    // Returns once fn has run on the core's thread. Callers rely on this when they capture locals
    // by reference and read them on the next line, and an empty fn works as a barrier behind calls
    // posted earlier.
    template <typename Fn>
    void onCoreThread(Fn fn) {
        postSyncCall(core_.get(), std::function<void()>(std::move(fn)));
    }
    OpResult start();
    OpResult stop();
    OpenContainerResult openContainer();

    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreProbe> core_;
};

void TestCoreStages::initTestCase() {
    platform_ = std::make_shared<TestPlatform>();
    QVERIFY(platform_->isValid());
    core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    QCOMPARE(CoreThreadPool::getCoreThreadId(core_->thread()), CoreThreadPool::CoreExecutionThread);

    // The container file the tests open; the core's own container object makes it.
    bool created = false;
    // The spy is made on the thread that creates the container, and its count is read right after
    // the call, so the result has to be signalled before createContainer returns.
    onCoreThread([this, &created] {
        QSignalSpy spy(core_->cryptoContainer_.get(),
                       &CryptoContainerInterface::callbackCreateContainerResult);
        core_->cryptoContainer_->createContainer(core_->containerPath(), kPassword,
                                                 4 * 1024 * 1024);
        // The count is tested first because spy.at(0) needs at least one entry; two results would
        // fail the check as well.
        created = spy.count() == 1 && spy.at(0).at(0).value<CoreApi::ContainerCreationResult>() ==
                                          CoreApi::ContainerCreationResult::Success;
        // The later slots expect to begin with a closed container, and the first of them to open
        // it expects Ok.
        core_->cryptoContainer_->closeDB();
    });
    // Checked out here because a failing QVERIFY inside the lambda would return from the lambda
    // alone and initTestCase would go on.
    QVERIFY(created);
}

void TestCoreStages::cleanupTestCase() {
    // A slot that fails returns at once and may leave the core running, so the stop is made up for
    // here.
    if (core_->isCoreStarted()) {
        stop();
    }
    core_.reset();
}

// Waiting runs this thread's event loop, so an answer posted to it can arrive. If none comes
// within 60 seconds the result is Expired, which fails the callers' comparison with Ok instead of
// hanging the test.
OpResult TestCoreStages::start() {
    coretest::ResultCatcher catcher;
    core_->startCore(catcher.delegate());
    if (!QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000)) {
        return OpResult::Expired;
    }
    return catcher.results.first();
}

// Waits in the same way as start(). The answer can come before the last queued state word has been
// handled, which is why stopRunsInExactReverse polls its recorder afterwards.
OpResult TestCoreStages::stop() {
    coretest::ResultCatcher catcher;
    core_->stopCore(catcher.delegate());
    if (!QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000)) {
        return OpResult::Expired;
    }
    return catcher.results.first();
}

// Opens the container the way the container manager does, on its thread; the core sees the
// result through its connection to the container.
OpenContainerResult TestCoreStages::openContainer() {
    // This value stays if the open reports nothing or reports more than once, so neither can pass
    // for Ok.
    OpenContainerResult result = OpenContainerResult::UnknownError;
    onCoreThread([this, &result] {
        QSignalSpy spy(core_->cryptoContainer_.get(),
                       &CryptoContainerInterface::callbackOpenContainerResult);
        // The slots look at stage 1 as soon as openContainer() returns, so the core's reaction to
        // the result must be over when this call is.
        core_->cryptoContainer_->openContainer(core_->containerPath(), kPassword);
        if (spy.count() == 1) {
            result = spy.at(0).at(0).value<OpenContainerResult>();
        }
    });
    return result;
}

void TestCoreStages::composition() {
    QCOMPARE(core_->stateDispatcher_->objectName(), QStringLiteral("_stateDispatcher"));
    QCOMPARE(core_->frontendConnection_->objectName(), QStringLiteral("_frontEnd"));
    QCOMPARE(core_->callApi_->objectName(), QStringLiteral("_CallAPI"));
    QCOMPARE(core_->containerPath(), platform_->getApplicationDirectory() + "/container.bin");
    QCOMPARE(core_->getContainerManager()->getContainerPath(), core_->containerPath());
    // The components that exist take their places in the stages' order.
    QCOMPARE(core_->names(0),
             (QStringList{"stateDispatcher_", "networkManager_", "cryptoContainer_",
                          "externalStorageManager_", "localContactsUnencryptedStorage_",
                          "localAnalyticsStorage_", "pushMessagesStorage_", "settings_",
                          "serviceInfoModel_", "settingsUnencryptedController_",
                          "unencryptedContactsController_", "containerManager_",
                          "statesManager_"}));
    QCOMPARE(core_->names(1),
             (QStringList{"frontendConnection_", "messageServiceClient_", "chatsLocalStorage_",
                          "localAccountStorage_", "localCachedRequestsStorage_",
                          "localCachedCertificatesStorage_", "localCallsStorage_",
                          "localContactsStorage_", "errorsApi_", "contactsServerApi_",
                          "localMessagesStorage_",
                          "localSettingsStorage_", "storagePacker_", "storageRestorer_",
                          "accountsModel_", "callApi_", "groupCallApi_", "deviceModel_", "contactsModel_",
                          "callModel_", "serviceInfoApi_", "groupChatsServerApi_",
                          "messageSendReceiverHttpApi_", "chatsMessagesModel_", "chatsModel_",
                          // Accounts facade.
                          "accountsController_", "audioRecorderAndPlayerController_",
                          "callController_", "chatsController_",
                          // Contacts facade.
                          "contactsController_",
                          "devicesController_", "filesController_", "serviceInfoController_",
                          "settingsEncryptedController_",
                          // Import of account data.
                          "importAccountDataManager_",
                          // URL dispatcher.
                          "internalUrlDispatcher_"}));
    // In spite of its name this hands out the component the core already holds. Pointer equality
    // shows that no second one was made, here and for the chats, calls and contacts accessors
    // below.
    QVERIFY(core_->createFilesManager() == core_->filesController_);
    // Import of account data.
    QVERIFY(core_->getImportAccountDataManager().get() == core_->importAccountDataManager_.get());
    // URL dispatcher.
    QVERIFY(std::shared_ptr<CoreComponent>(core_->internalUrlDispatcher()) ==
            core_->stageMembers(1).back().second);
    QVERIFY(core_->createChatsManager().get() == core_->chatsController_.get());
    QVERIFY(core_->createCallsManager().get() == core_->callController_.get());
    QCOMPARE(core_->callController_->objectName(), QStringLiteral("_callController"));
    // Contacts facade.
    QVERIFY(core_->createContactsManager().get() == core_->contactsController_.get());
    for (int stage : {0, 1}) {
        for (const CoreProbe::StagedMember& member : core_->stageMembers(stage)) {
            QVERIFY2(member.second, member.first);
            // The member names are plain C strings, so one side is wrapped in a QByteArray to
            // compare the text and not the addresses.
            const bool frontEnd = QByteArray(member.first) == "frontendConnection_" ||
                                  QByteArray(member.first) == "contactsServerApi_";
            // Three threads are expected. messageServiceClient_ has one to itself,
            // frontendConnection_ and contactsServerApi_ share another, and the remaining members,
            // settings_ for example, live on the core's execution thread.
            QCOMPARE(CoreThreadPool::getCoreThreadId(member.second->thread()),
                     member.second == core_->messageServiceClient_
                         ? CoreThreadPool::MessageServiceClientThread
                     : frontEnd ? CoreThreadPool::ServerConnectionThread
                                : CoreThreadPool::CoreExecutionThread);
            // Building the core initialises nothing; that is left to the start for stage 0 and to
            // the open for stage 1.
            QVERIFY2(!member.second->isInitialized(), member.first);
        }
    }
    QVERIFY(!core_->isCoreStarted());
    QVERIFY(!core_->isCoreStartedAndContainerOpened());
    // The audio device: made once with the components, on PulseAudio, and closed until a call or
    // a voice message activates it. Each call of the factory makes another.
    QVERIFY(dynamic_cast<AudioInputOutputPulse*>(core_->audioInputOutput_.get()));
    QVERIFY(!core_->audioInputOutput_->getActive());
    const std::shared_ptr<AudioInputOutputInterface> another =
        core_->createPlatformAudioInputAudio();
    QVERIFY(another && another != core_->audioInputOutput_);
    // Offline until it has asked the platform.
    QVERIFY(!core_->networkManager()->networkReachable());
}

void TestCoreStages::stopOfANeverStartedCore() {
    coretest::WordRecorder words(core_->stateDispatcher_.get());
    QCOMPARE(stop(), OpResult::Ok);
    // The first word differs from the stop of a running core, which publishes 0x10000 in
    // stopRunsInExactReverse. Both end on 0x20000, the state the next slot expects to find.
    QCOMPARE(words.words(), (QList<int>{0x30000, 0x20000}));
    QVERIFY(core_->initialized(0).isEmpty());
}

void TestCoreStages::startPublishesAndInitialisesStageZero() {
    coretest::WordRecorder words(core_->stateDispatcher_.get());
    QCOMPARE(coretest::wordOf(*core_->stateDispatcher_->getCurrentState()), 0x20000);
    // Has to exist before the start, since the messages looked for below are printed while it
    // runs.
    StderrCapture capture;
    QCOMPARE(start(), OpResult::Ok);
    const QString printed = capture.text();

    QCOMPARE(words.words(), (QList<int>{0x4000, 0x8000}));
    QVERIFY(core_->isCoreStarted());
    // The unencrypted storages and the settings initialise only on the database that the
    // storage manager opened before them.
    const QStringList initialized = core_->initialized(0);
    // Eight of the thirteen stage 0 members must be up here. The other five may also have failed,
    // provided the log says so, and that is checked next.
    for (const char* name : {"stateDispatcher_", "networkManager_", "cryptoContainer_",
                             "externalStorageManager_", "localContactsUnencryptedStorage_",
                             "localAnalyticsStorage_", "pushMessagesStorage_", "settings_"}) {
        QVERIFY2(initialized.contains(QLatin1String(name)), name);
    }
    // One that cannot start is logged by its name, and the start goes on.
    for (const QString& name : core_->names(0)) {
        // Either one is enough. If serviceInfoModel_ were not up, for instance, the log would have
        // to contain "doInitialize Unable to initialize serviceInfoModel_".
        QVERIFY2(initialized.contains(name) ||
                     printed.contains(QStringLiteral("doInitialize Unable to initialize ") + name),
                 qPrintable(name + "\n" + printed));
    }
    QVERIFY(core_->initialized(1).isEmpty());
    QVERIFY(!core_->isCoreStartedAndContainerOpened());
    // The test platform reports one connected default interface.
    QVERIFY(core_->networkManager()->networkReachable());

    // The unencrypted contact cache answers with the container still closed.
    QVERIFY(initialized.contains(QStringLiteral("unencryptedContactsController_")));
    // Three values tell the outcomes apart: -1 while no answer has come, 0 for not found and 1 for
    // found. It is atomic because the callback may run on another thread than the one polling it.
    std::atomic<int> exists{-1};
    QMetaObject::invokeMethod(
        core_->unencryptedContactsStorage().get(), "contactExists", Qt::QueuedConnection,
        Q_ARG(QByteArray, QByteArray("00")),
        Q_ARG(CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists,
              CoreApi::UnencryptedContactsStorageGeneratedInterface::ContactExists(
                  DirectDelivery, [&exists](bool found) { exists = found; })));
    QTRY_COMPARE(exists.load(), 0);
}

void TestCoreStages::startTwiceRunsStageZeroOnce() {
    StderrCapture capture;
    QCOMPARE(start(), OpResult::Ok);
    const QString printed = capture.text();
    // The second start does reach the components. One that is already up reports it with this
    // text, and that must not count as a failure to initialise.
    QVERIFY2(printed.contains("re-initialization here"), qPrintable(printed));
    QVERIFY2(!printed.contains("Unable to initialize"), qPrintable(printed));
    QVERIFY(core_->isCoreStarted());
}

void TestCoreStages::stageOneOnlyOnSuccessfulOpen() {
    // Handed straight to the core's handler, without touching the container. AlreadyOpened is
    // among the results that start nothing, so Ok alone brings stage 1 up.
    for (OpenContainerResult result :
         {OpenContainerResult::WrongPass, OpenContainerResult::UnknownError,
          OpenContainerResult::AlreadyOpened}) {
        onCoreThread([this, result] { core_->onOpenContainerResult(result); });
        QVERIFY(core_->initialized(1).isEmpty());
    }

    QCOMPARE(openContainer(), OpenContainerResult::Ok);
    // Compares whole lists: unlike stage 0 after a start, no member of stage 1 may be missing.
    QCOMPARE(core_->initialized(1), core_->names(1));
    // Import of account data: the application finds no pending import after the open.
    QCOMPARE(core_->getImportAccountDataManager()->getCurrentState(),
             CoreApi::ImportAccountDataState::ImportFinished);

    // Stage 1 runs on every successful open; components already up say so and stay up.
    StderrCapture capture;
    onCoreThread([this] { core_->onOpenContainerResult(OpenContainerResult::Ok); });
    const QString printed = capture.text();
    // One message for each member: with the 36 names of stage 1 the text must occur 36 times.
    QCOMPARE(printed.count("re-initialization here"), core_->names(1).size());
    QCOMPARE(core_->initialized(1), core_->names(1));
}

void TestCoreStages::stopRunsInExactReverse() {
    // Stage 1 went up twice; still each of its components comes down once.
    QStringList expected;
    // Stage 1 goes down before stage 0, and each from its last member to its first. The list thus
    // begins with internalUrlDispatcher_ and ends with stateDispatcher_.
    for (int stage : {1, 0}) {
        // Built from what is up and not from names(), since no call is expected for a component
        // that did not come up.
        const QStringList up = core_->initialized(stage);
        for (auto it = up.crbegin(); it != up.crend(); ++it) {
            expected << *it;
        }
    }
    QVERIFY(expected.contains("localMessagesStorage_"));
    QVERIFY(expected.contains("stateDispatcher_"));
    // The service-information, accounts, contacts, call, messages and chats models and the
    // message transfer component follow the state word: the stopping word reaches them, queued and in
    // the order they connected, before anything comes down. The states facade, connected when
    // it is made, comes first and, never dropping calls, also takes the final stopped word.
    expected.append("statesManager_");
    // Each prepend lands in front of the one before, so these read backwards. The finished list
    // opens with statesManager_, serviceInfoModel_, accountsModel_ and so on to chatsController_
    // and serviceInfoController_, followed by internalUrlDispatcher_ as the first to come down. A
    // component such as chatsModel_ therefore appears twice, once for the state word and once for
    // its own deinitialisation.
    expected.prepend("serviceInfoController_");
    // The accounts and chats facades connect right after the chats model, in their order.
    expected.prepend("chatsController_");
    expected.prepend("callController_");
    expected.prepend("accountsController_");
    expected.prepend("chatsModel_");
    expected.prepend("chatsMessagesModel_");
    expected.prepend("messageSendReceiverHttpApi_");
    expected.prepend("callModel_");
    expected.prepend("contactsModel_");
    expected.prepend("accountsModel_");
    expected.prepend("serviceInfoModel_");
    expected.prepend("statesManager_");

    // One recorder on each thread the components live on.
    CallRecorder recorder;
    // Members that are not up are watched too, so a call that should not reach them would show as
    // an extra entry.
    for (int stage : {0, 1}) {
        for (const CoreProbe::StagedMember& member : core_->stageMembers(stage)) {
            recorder.watch(member.second.get(), QString::fromLatin1(member.first));
        }
    }
    coretest::WordRecorder words(core_->stateDispatcher_.get());

    QCOMPARE(stop(), OpResult::Ok);

    // Polled because the final word is queued to statesManager_ and may be handled after the stop
    // has answered.
    QTRY_COMPARE(recorder.calls(), expected);
    QCOMPARE(words.words(), (QList<int>{0x10000, 0x20000}));
    QVERIFY(!core_->isCoreStarted());
    QVERIFY(core_->initialized(0).isEmpty());
    QVERIFY(core_->initialized(1).isEmpty());
    // The container went down with stage 0.
    QVERIFY(!core_->cryptoContainer_->isOpen());
}

void TestCoreStages::restartRunsBothStagesAnew() {
    StderrCapture capture;
    QCOMPARE(start(), OpResult::Ok);
    // A component that the previous stop had left up would print this text, so its absence shows
    // that the new start found them down.
    QVERIFY(!capture.text().contains("re-initialization here"));
    QVERIFY(core_->initialized(0).contains("settings_"));
    QVERIFY(core_->initialized(1).isEmpty());
    QCOMPARE(openContainer(), OpenContainerResult::Ok);
    QCOMPARE(core_->initialized(1), core_->names(1));
    QCOMPARE(stop(), OpResult::Ok);
    QVERIFY(core_->initialized(0).isEmpty());
    QVERIFY(core_->initialized(1).isEmpty());
}

void TestCoreStages::stageOneAfterStopStartsNothing() {
    QVERIFY(!core_->isCoreStarted());
    // An open reported to a stopped core would leave storages up that no stop takes down.
    QCOMPARE(openContainer(), OpenContainerResult::Ok);
    QVERIFY(core_->initialized(1).isEmpty());
    // The core was not running, so no stop will close the container; the next slot needs it closed
    // to get Ok from its own open.
    onCoreThread([this] { core_->cryptoContainer_->closeDB(); });
}

void TestCoreStages::stopAnswersMessageInFlight() {
    nuvaro::standin::MessageService service;
    QVERIFY(service.start());
    // The chat, its member and the token minted below belong together: the message goes to chat 3
    // in alice's name.
    service.addChat(3, {"alice"});
    nuvaro::standin::MessageService::Knobs stall;
    // Holds the answer back for five seconds, so that the request is still open when the stop
    // arrives.
    stall.stallMs = 5000;
    service.setKnobs("/encrypted_chat_message_v2", stall);

    QCOMPARE(start(), OpResult::Ok);
    QCOMPARE(openContainer(), OpenContainerResult::Ok);
    CoreApi::ApiV2::MessageServiceClient* client = core_->messageServiceClient_.get();
    QVERIFY(client->isInitialized());
    QList<CoreApi::MessageServiceRequestResult> results;
    // Lives on this thread, so the queued results are appended here and the list needs no lock.
    // Being declared after the list it is destroyed first, which ends the connection before the
    // list goes.
    QObject receiver;
    connect(
        client, &CoreApi::ApiV2::MessageServiceClient::callbackSendMessageResult, &receiver,
        [&results](qlonglong, CoreApi::MessageServiceRequestResult result) { results << result; },
        Qt::QueuedConnection);
    const QByteArray url = service.baseUrl();
    const QByteArray token = service.mintToken("alice");
    // Runs on the client's own thread, later than this statement, hence the captures by value. The
    // endpoint and the token must be set before the message is sent.
    QMetaObject::invokeMethod(client, [client, url, token] {
        client->setApiEndpointInfo(CoreApi::ApiEndpointInfo(QString::fromUtf8(url)));
        client->setSmapiAccessToken(token);
        CoreApi::ApiV2::FileInfo info;
        info.chatId = 3;
        client->sendMessage(1, info, {}, "sealed", {});
    });
    // Once the service has logged the request, the message is truly under way; stopping earlier
    // could catch it before it was sent.
    QTRY_COMPARE(service.requestLog().size(), 1);

    QCOMPARE(stop(), OpResult::Ok);
    // The stop must produce exactly one result for the message, an error, and not leave the sender
    // without an answer.
    QTRY_COMPARE(results.size(), 1);
    QCOMPARE(results.first(), CoreApi::MessageServiceRequestResult::OtherError);
    QVERIFY(!client->isInitialized());
    onCoreThread([this] { core_->cryptoContainer_->closeDB(); });
}

void TestCoreStages::stopWhileStageOneIsStarting() {
    // Even rounds stop the core without waiting, so the stop may overtake the open; odd rounds
    // wait until the open is about to run. Repeating both gives the two threads several chances to
    // interleave differently.
    for (int round = 0; round < 8; ++round) {
        QCOMPARE(start(), OpResult::Ok);
        // Stage 1 starts on the core's thread while this thread stops the core.
        QSemaphore posted;
        postCall(core_.get(), [this, &posted] {
            // Released before the open and not after it, so that the stop can fall into the middle
            // of stage 1 starting.
            posted.release();
            core_->cryptoContainer_->openContainer(core_->containerPath(), kPassword);
        });
        if (round % 2 == 1) {
            posted.acquire();  // let stage 1 get going first
        }
        QCOMPARE(stop(), OpResult::Ok);
        // Whatever came first, nothing stays up once the core's thread is idle.
        onCoreThread([] {});
        QVERIFY2(core_->initialized(1).isEmpty(), qPrintable(QString::number(round)));
        QVERIFY2(core_->initialized(0).isEmpty(), qPrintable(QString::number(round)));
        // If the open came after the stop, the container is still open, and the next round has to
        // begin with it closed.
        onCoreThread([this] { core_->cryptoContainer_->closeDB(); });
    }
}

// The core's threads have ended by the time its components are destroyed.
void TestCoreStages::componentsOutliveTheirThreads() {
    // This slot has to destroy a core to make its check, so it uses its own and leaves the shared
    // one to cleanupTestCase.
    auto platform = std::make_shared<TestPlatform>();
    QVERIFY(platform->isValid());
    auto core = std::make_shared<CoreProbe>(platform, nullptr, QStringLiteral("second"));
    coretest::ResultCatcher started;
    core->startCore(started.delegate());
    QTRY_VERIFY_WITH_TIMEOUT(!started.results.isEmpty(), 60000);
    QCOMPARE(started.results.first(), OpResult::Ok);
    QMap<QString, bool> runningAtDestruction;
    // One component from each of the three threads seen in composition().
    const QList<QPair<QString, QObject*>> watched{
        {"frontendConnection_", core->frontendConnection_.get()},
        {"messageServiceClient_", core->messageServiceClient_.get()},
        {"stateDispatcher_", core->stateDispatcher_.get()}};
    for (const auto& entry : watched) {
        // Taken while the component is alive; the handler below uses this pointer during the
        // component's destruction.
        QThread* thread = entry.second->thread();
        QVERIFY(thread != QThread::currentThread());
        QVERIFY(thread->isRunning());
        // A direct connection runs the handler inside the destructor, at the very moment to be
        // observed. A queued one would be dropped along with its receiver.
        connect(entry.second, &QObject::destroyed, entry.second,
                [&runningAtDestruction, name = entry.first, thread] {
                    runningAtDestruction.insert(name, thread->isRunning());
                },
                Qt::DirectConnection);
    }
    core.reset();
    // Comparing the whole map also catches a component that was not destroyed: its entry would be
    // missing, not merely true.
    QCOMPARE(runningAtDestruction, (QMap<QString, bool>{{"frontendConnection_", false},
                                                        {"messageServiceClient_", false},
                                                        {"stateDispatcher_", false}}));
}

// The waits need an application object with an event loop but no windows, so the variant without a
// GUI is enough.
QTEST_GUILESS_MAIN(TestCoreStages)
#include "tst_corestages.moc"
