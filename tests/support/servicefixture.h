#pragma once

// The GUI-thread fixture of the application services: a real core handed to the services as
// the application holds it, over the in-process stand-in (anna and bert have accounts), anna
// signed in through the core's facades, the peer program signed in as bert on demand, and an
// answer recorder. The services reach the core through a Client pre-initialised over it
// (makeClient), as in the program. Tests that include it link nuvaro-standin-lib and
// nuvaro-client; a test class derives from ServiceFixture and calls answers_.verify() in its
// cleanup().

#include <QCoreApplication>
#include <QLoggingCategory>
#include <memory>

#include "../client-core/core/twocoresfixture.h"
#include "answerrecorder.h"
#include "client.h"
#include "core/controllers/chatsgeneratedinterface.h"

namespace servicetest {

class ServiceFixture : public twocores::TwoCores {
protected:
    // The stand-in and this process's core, made but not started: a service starts it.
    void makeCore() {
        if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
            QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        QVERIFY(hostFiles_.isValid());
        server_ = std::make_unique<transfertest::TransferStandin>();
        QVERIFY(server_->isReady());
        server_->addAccount(twocores::kAnna, 0xA5);
        server_->addAccount(twocores::kBert, 0xB5);
        relay_ = std::make_unique<nuvaro::standin::MessagePushRelay>(server_->standin.server,
                                                                     server_->service);
        makeThisCore();
        api_ = core_;
    }

    // The composition root over the core made by makeCore, pre-initialised as main does it; the
    // core is not started.
    void makeClient() {
        QVERIFY(api_);
        client_ = std::make_unique<Client>();
        client_->preInitialise(api_);
    }

    // Starts the core unless it runs (through the client's core service when there is a client),
    // makes and opens a new container and signs anna in through the core's facades; returns
    // once online.
    void startAndSignIn() {
        if (!api_->isCoreStarted()) {
            if (client_) {
                client_->coreService()->startCore();
            } else {
                api_->startCore();
            }
            QVERIFY(api_->isCoreStarted());
        }
        createContainerThroughFacade();
        if (QTest::currentTestFailed()) return;
        openContainerThroughFacade();
        if (QTest::currentTestFailed()) return;
        signInThroughFacade(twocores::kAnna, QString::fromUtf8(twocores::kPassword));
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(online(), 30000);
    }

    // The peer program signed in as bert; bertHash_ holds its login hash. environment: added to
    // the program's, such as its PulseAudio server, sink and source.
    void startPeer(const QList<QPair<QByteArray, QByteArray>>& environment = {}) {
        QVERIFY(peer_.start(server_->standin.server.port(),
                            server_->standin.server.rootCertificatePem(), 30000, environment));
        const QByteArrayList signedIn = twocores::words(
            peer_.ask("signin " + twocores::kBert.toUtf8() + ' ' + twocores::kPassword, 30000));
        QCOMPARE(signedIn.value(0), QByteArray("ok"));
        bertHash_ = QByteArray::fromHex(signedIn.value(3));
    }

    // Sends a text into the chat through the chats facade: its id once stored, -1 when refused,
    // 0 when no answer came in time.
    qint64 sendText(qint64 chatId, const QString& text, qint64 replyTo = 0) {
        // Shared with the answer, which may come after the wait gave up.
        const auto sent = std::make_shared<qint64>(0);
        CoreApi::SendOptions options;
        options.replyToMessageId = replyTo;
        onCoreThread([&] {
            api_->createChatsManager()->sendChatMessageV3(
                chatId, text, options,
                CoreApi::ChatSendMessageResultDelegate(
                    DirectDelivery, [sent](CoreApi::SendMessageResult result, qint64 id) {
                        *sent = result == CoreApi::SendMessageResult::Ok ? id : -1;
                    }));
        });
        (void)QTest::qWaitFor([&] { return *sent != 0; }, twocores::kWait);
        return *sent;
    }

    // What the core's thread was given before has run, and what that posted to this thread.
    void settle() {
        onCoreThread([] {});
        QCoreApplication::sendPostedEvents();
    }

    // Stops the peer and the core; the client goes first, the test's own services must be gone.
    void stopAll() {
        client_.reset();
        api_.reset();
        stopBoth();
    }

    std::shared_ptr<CoreApi::ApiGeneratedInterface> api_;
    std::unique_ptr<Client> client_;
    AnswerRecorder answers_;
};

}  // namespace servicetest
