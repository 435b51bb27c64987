#pragma once

// Two cores over the stand-in: this process's core signed in as anna, and the peer program
// signed in as bert. A test class derives from TwoCores, starts both in initTestCase and stops
// them in cleanupTestCase.

#include <QCryptographicHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <mutex>

#include "core/api/messages/types/mimetypes.h"
#include "core/components/statedispatcher.h"
#include "core/containergeneratedinterface.h"
#include "core/controllers/accountsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/core.h"
#include "core/cryptocontainer/cryptocontainer.h"
#include "core/models/accountsmodel.h"
#include "core/models/chatsmodel.h"
#include "core/models/contactsmodel.h"
#include "core/models/usermessagesmodel.h"
#include "core/utils/postcall.h"
#include "coretesthelpers.h"
#include "messagetransferfixture.h"
#include "peerprocess.h"
#include "standin/messagepushrelay.h"
#include "testplatform.h"
#include "threadspy.h"

namespace twocores {

const QString kContainerPassword = QStringLiteral("container password");
const QString kAnna = QStringLiteral("anna");
const QString kBert = QStringLiteral("bert");
const QByteArray kPassword = "transfer pass";
constexpr int kWait = 10000;

class CoreProbe : public Core {
public:
    using Core::accountsModel_;
    using Core::callController_;
    using Core::callModel_;
    using Core::chatsMessagesModel_;
    using Core::chatsModel_;
    using Core::contactsModel_;
    using Core::Core;
    using Core::cryptoContainer_;
    using Core::frontendConnection_;
    using Core::localMessagesStorage_;
    using Core::messageSendReceiverHttpApi_;
    using Core::networkManager_;
    using Core::stateDispatcher_;
    using Core::threadPool_;
};

// An event line of the peer split into its words.
inline QByteArrayList words(const QByteArray& line) {
    return line.split(' ');
}

// The device hashes and unique hash of one test's run, so that runs never share a device.
struct Devices {
    quint64 annaAccount = 0;
    quint64 bertAccount = 0;
    quint64 annaCore = 0;
    QByteArray annaUnique;
};

class TwoCores : public QObject {
protected:
    using Status = CoreApi::MessageDeliveryStatus;
    using State = CoreApi::MessageContentState;

    // Creates both accounts, starts this core with a new container and signs it in as anna,
    // then signs the peer in as bert; returns once this core is online. peerEnvironment goes to
    // the peer program (its PulseAudio server, sink and source).
    void startBoth(const Devices& devices,
                   const QList<QPair<QByteArray, QByteArray>>& peerEnvironment = {}) {
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        QVERIFY(hostFiles_.isValid());
        server_ = std::make_unique<transfertest::TransferStandin>();
        QVERIFY(server_->isReady());
        server_->addAccount(kAnna, devices.annaAccount);
        server_->addAccount(kBert, devices.bertAccount);
        relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                     server_->service);

        startThisCore();
        if (QTest::currentTestFailed()) return;
        onCoreThread([this, devices] {
            qint64 self = 0;
            core_->contactsModel_->addNewRegisteredContact(
                {CoreApi::CredentialType::Username, kAnna}, self);
            CoreApi::DeviceIdent ident;
            ident.deviceHash = devices.annaCore;
            ident.deviceName = QStringLiteral("Anna's Device");
            ident.deviceUniqueHash = devices.annaUnique;
            core_->accountsModel_->requestSignIn(self, kAnna, QString::fromUtf8(kPassword), ident);
        });

        QVERIFY(peer_.start(server_->standin.server.port(),
                            server_->standin.server.rootCertificatePem(), 30000,
                            peerEnvironment));
        const QByteArrayList signedIn =
            words(peer_.ask("signin " + kBert.toUtf8() + ' ' + kPassword));
        QCOMPARE(signedIn.value(0), QByteArray("ok"));
        bertHash_ = QByteArray::fromHex(signedIn.value(3));
        QCOMPARE(bertHash_, transfertest::loginHashOf(kBert));
        QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    }

    // This core with a new container and no account, started, its container open. made runs
    // once the core exists, before its container is made (a test may capture its log there).
    void startThisCore(const std::function<void()>& made = {}) {
        platform_ = std::make_shared<TestPlatform>();
        core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
        if (made) made();
        QVERIFY(coretest::createCoreContainer(core_.get(), core_->cryptoContainer_.get(),
                                              kContainerPassword, 16 * 1024 * 1024));
        startAndOpenThisCore();
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(core_->contactsModel_->isInitialized(), 30000);
    }

    // Starts the core made last and opens its container, one there already or just made.
    void startAndOpenThisCore() {
        coretest::ResultCatcher started;
        core_->startCore(started.delegate());
        QTRY_VERIFY_WITH_TIMEOUT(!started.results.isEmpty(), 30000);
        QCOMPARE(started.results.first(), CoreApi::OpResult::Ok);
        onCoreThread([this] {
            core_->cryptoContainer_->openContainer(core_->cryptoContainer_->getContainerFileName(),
                                                   kContainerPassword);
        });
    }

    // This core over a fresh platform, made but not started.
    void makeThisCore() {
        platform_ = std::make_shared<TestPlatform>();
        core_ = std::make_shared<CoreProbe>(platform_, nullptr, QString());
    }

    // This core started with a new container, made and opened only through its one interface and
    // the container facade, as the application does.
    void startThisCoreThroughFacades() {
        makeThisCore();
        const std::shared_ptr<CoreApi::ApiGeneratedInterface> api = core_;
        api->startCore();
        QTRY_VERIFY_WITH_TIMEOUT(api->isCoreStarted(), 30000);
        createContainerThroughFacade();
        if (QTest::currentTestFailed()) return;
        openContainerThroughFacade();
    }

    // A new container made through the started core's container facade.
    void createContainerThroughFacade() {
        const std::shared_ptr<CoreApi::ContainerGeneratedInterface> container =
            core_->getContainerManager();
        containerAnswers_.clear();
        onCoreThread([&] {
            container->createContainer(
                kContainerPassword, 16 * 1024 * 1024,
                CoreApi::ContainerCreationResultDelegate(
                    &facadeReceiver_,
                    [this](CoreApi::ContainerCreationResult r) { containerAnswers_ << int(r); }),
                {});
        });
        QTRY_COMPARE_WITH_TIMEOUT(containerAnswers_.size(), 1, 30000);
        QCOMPARE(containerAnswers_.first(), int(CoreApi::ContainerCreationResult::Success));
    }

    // The container opened through the started core's container facade.
    void openContainerThroughFacade() {
        const std::shared_ptr<CoreApi::ContainerGeneratedInterface> container =
            core_->getContainerManager();
        containerAnswers_.clear();
        onCoreThread([&] {
            container->openContainer(kContainerPassword,
                                     CoreApi::OpenContainerResultDelegate(
                                         &facadeReceiver_, [this](CoreApi::OpenContainerResult r) {
                                             containerAnswers_ << int(r);
                                         }));
        });
        QTRY_COMPARE_WITH_TIMEOUT(containerAnswers_.size(), 1, 30000);
        QCOMPARE(containerAnswers_.first(), int(CoreApi::OpenContainerResult::Ok));
    }

    // Signs in to an existing account through this core's accounts facade: its delegate says Ok,
    // once.
    void signInThroughFacade(const QString& login, const QString& password) {
        const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
            core_->createAccountManager();
        QVERIFY(accounts);
        facadeSignIns_.clear();
        onCoreThread([&] {
            accounts->requestSignIn(
                login, password,
                CoreApi::SignInResultDelegate(&facadeReceiver_, [this](CoreApi::SignInResult r) {
                    facadeSignIns_ << QString::number(int(r));
                }));
        });
        QTRY_COMPARE_WITH_TIMEOUT(facadeSignIns_, QStringList{"0"}, 30000);
    }

    // Registers a new account by login through this core's accounts facade: the new-account
    // answer and the facade's sign-in delegate each say Ok, once.
    void registerThroughFacade(const QString& login, const QString& password) {
        const std::shared_ptr<CoreApi::AccountsGeneratedInterface> accounts =
            core_->createAccountManager();
        QVERIFY(accounts);
        facadeSignIns_.clear();
        QStringList answers;
        onCoreThread([&] {
            accounts->setOnLoginedDelegate(CoreApi::SignInResultDelegate(
                &facadeReceiver_,
                [this](CoreApi::SignInResult r) { facadeSignIns_ << QString::number(int(r)); }));
            accounts->requestNewAccountWithLoginWithoutCaptcha(
                login, password,
                CoreApi::NewAccountWithLoginWithoutCaptchaResultDelegate(
                    &facadeReceiver_,
                    [&](CoreApi::NewAccountResult r) { answers << QString::number(int(r)); }));
        });
        QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{"0"}, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(facadeSignIns_, QStringList{"0"}, 30000);
    }

    // The chat's page from its last message, as the message list asks it; empty when no answer.
    CoreApi::MessagesIdsResultV2 lastChatPage(qint64 chatId, qint64 requestId) {
        const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
        struct Page {
            std::mutex mutex;
            QList<CoreApi::MessagesIdsResultV2> pages;
        };
        const auto got = std::make_shared<Page>();
        onCoreThread([&] {
            chats->requestChatMessagesFromMessageV5(
                requestId, chatId, CoreApi::RelativeMessageType(1), 0, 0, 20,
                CoreApi::ChatMessagesResultDelegateV4(
                    this, [got](const CoreApi::MessagesIdsResultV2& page) {
                        std::lock_guard<std::mutex> lock(got->mutex);
                        got->pages << page;
                    }));
        });
        (void)QTest::qWaitFor(
            [got] {
                std::lock_guard<std::mutex> lock(got->mutex);
                return !got->pages.isEmpty();
            },
            kWait);
        std::lock_guard<std::mutex> lock(got->mutex);
        return got->pages.value(0);
    }

    void stopBoth() {
        if (peer_.isRunning()) {
            if (!peer_.quit()) qWarning().noquote() << peer_.errorOutput();
        }
        if (core_ && core_->isCoreStarted()) {
            coretest::ResultCatcher stopped;
            core_->stopCore(stopped.delegate());
            (void)QTest::qWaitFor([&] { return !stopped.results.isEmpty(); }, 30000);
        }
        core_.reset();
        relay_.reset();
        server_.reset();
    }

    template <typename Fn>
    void onCoreThread(Fn fn) {
        postSyncCall(core_.get(), std::function<void()>(std::move(fn)));
    }
    bool online() { return core_->stateDispatcher_->getCurrentState()->isOnlineState(); }
    // This core's single chat with the account of the login hash, its contact added when new;
    // contact receives the contact's id. 0 when it was not opened in time.
    qint64 openSingleChat(const QByteArray& hash, qint64* contact = nullptr) {
        qint64 id = 0;
        onCoreThread([&] { core_->contactsModel_->addNewRegisteredContactByHash(hash, id); });
        if (contact) *contact = id;
        if (id <= 0) return 0;
        // Shared with the answer, which may come after the wait gave up.
        const auto chat = std::make_shared<qint64>(0);
        onCoreThread([&] {
            core_->chatsModel_->requestOpenSingleChatV2(
                id,
                Delegate<CoreApi::OpenSingleChatResult, qint64>(
                    &facadeReceiver_, [chat](CoreApi::OpenSingleChatResult result, qint64 chatId) {
                        if (result == CoreApi::OpenSingleChatResult::Ok) *chat = chatId;
                    }));
        });
        (void)QTest::qWaitFor([&] { return *chat > 0; }, kWait);
        return *chat;
    }
    UserMessagesModel* messages() { return core_->chatsMessagesModel_.get(); }
    Status status(qint64 messageId) {
        Status value = Status::Error;
        onCoreThread([&] { messages()->getMessageDeliveryStatus(messageId, value); });
        return value;
    }
    State contentState(qint64 messageId) {
        State value = State::DownloadError;
        onCoreThread([&] { messages()->getMessageContentState(messageId, value); });
        return value;
    }
    // The peer's answer to "message": chat, type, status, content state, server id.
    QByteArrayList peerMessage(qint64 messageId) {
        return words(peer_.ask("message " + QByteArray::number(messageId))).mid(2);
    }
    // The peer's next announcement of an incoming message: chat, id, type, text.
    QByteArrayList nextIncomingAtPeer() {
        for (;;) {
            const QByteArrayList added = words(peer_.waitFor("added", kWait));
            if (added.size() != 5) return {};
            if (added.at(3).toInt() == int(CoreApi::MessageType::Incoming)) return added;
        }
    }
    // Sends an own text, waits until the peer has it and removes it through the chats facade, as
    // the message menu does, until the peer holds the placeholder. The text's id and its id at
    // the peer come back; a failed check ends the test function.
    // This side's message removed for everyone, as the chat's menu does.
    void removeForEveryone(qint64 chatId, qint64 messageId) {
        const std::shared_ptr<CoreApi::ChatsGeneratedInterface> chats = core_->createChatsManager();
        QVERIFY(chats);
        QList<CoreApi::MessageRemoveResultStruct> results;
        onCoreThread([&] {
            chats->removeChatMessages(
                chatId, {messageId},
                CoreApi::RemoveChatMessagesResultDelegate(
                    DirectDelivery,
                    [&results](CoreApi::RemoveChatMessagesResult,
                               const QList<CoreApi::MessageRemoveResultStruct>& r) { results = r; }));
        });
        QCOMPARE(results.size(), 1);
        QCOMPARE(results.first().result, CoreApi::MessageRemoveResultStruct::Removed);
    }
    void sendThenRemoveText(qint64 chatId, const QString& text, qint64* removed,
                            QByteArray* atPeer) {
        *removed = 0;
        onCoreThread([&] {
            messages()->sendChatMessage(chatId, text, QString::fromLatin1(CoreApi::MIMETYPE_TEXT),
                                        CoreApi::SendOptions(), removed);
        });
        QVERIFY(*removed > 0);
        QTRY_COMPARE_WITH_TIMEOUT(status(*removed), Status::Uploaded, kWait);
        *atPeer = nextIncomingAtPeer().value(2);
        QVERIFY(!atPeer->isEmpty());

        removeForEveryone(chatId, *removed);
        if (QTest::currentTestFailed()) return;
        QVERIFY(!peer_.waitForWord("changed", 2, *atPeer, kWait).isEmpty());
        QCOMPARE(words(peer_.ask("detail " + *atPeer)).value(2),
                 QByteArray(CoreApi::MIMETYPE_REMOVED));
    }
    static QByteArray statusLine(qint64 chatId, qint64 messageId, Status status) {
        return "status " + QByteArray::number(chatId) + ' ' + QByteArray::number(messageId) + ' ' +
               QByteArray::number(int(status));
    }
    // SHA-256 and path of a message's file in this core's container.
    QPair<QByteArray, QString> storedFile(qint64 messageId) {
        QString path;
        onCoreThread([&] { messages()->getMessageContentFileName(messageId, path); });
        std::unique_ptr<CoreApi::FileGeneratedInterface> file =
            core_->cryptoContainer_->getFileDescriptor(path);
        if (!file || file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) return {};
        QCryptographicHash sha(QCryptographicHash::Sha256);
        while (!file->atEnd()) {
            const auto chunk = file->read(256 * 1024);
            if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) break;
            sha.addData(chunk.second);
        }
        file->close();
        return {sha.result().toHex(), path};
    }
    // The next message this core announces in its chat.
    qint64 nextAddedHere(QSignalSpy& added, int from) {
        if (added.count() <= from && !added.wait(kWait)) return 0;
        return added.at(from).at(1).toLongLong();
    }

    std::unique_ptr<transfertest::TransferStandin> server_;
    std::unique_ptr<nuvaro::standin::MessagePushRelay> relay_;
    std::shared_ptr<TestPlatform> platform_;
    std::shared_ptr<CoreProbe> core_;
    PeerProcess peer_;
    QTemporaryDir hostFiles_;
    QByteArray bertHash_;
    // Receives the delegates of registerThroughFacade and signInThroughFacade; the sign-in
    // delegates' answers, kept as long as the core lives.
    QObject facadeReceiver_;
    QStringList facadeSignIns_;
    // The container facade's answers to the last container step.
    QList<int> containerAnswers_;
};

}  // namespace twocores
