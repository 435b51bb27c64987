#pragma once

// A call presenter over a real core signed in to the stand-in as anna, with the peer program as
// bert watching its calls; each side has a microphone of its own tone and a speaker on one
// private PulseAudio server. The presenter's signals are recorded in order as readable lines.

#include <QAbstractItemModelTester>
#include <QtTest>
#include <memory>

#include "clientfixture.h"
#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "logcapture.h"
#include "presenters/callpresenter.h"
#include "pulsetestdaemon.h"
#include "registry.h"
#include "repositories/chatrepository.h"
#include "repositories/icallrepository.h"

namespace calltest {

using twocores::kWait;
using twocores::words;

constexpr double kAnnaHz = 440;
constexpr double kBertHz = 1000;
constexpr double kCarlHz = 1600;
const char* const kCategory = "com.nuvaro.models.CallPresenter";

// Each signal of the presenter as "<name>" or "<name> <chat> <error>", in emission order.
class PresenterLog : public QObject {
public:
    explicit PresenterLog(CallPresenter* presenter) {
        const auto call = [this](const char* name) {
            return [this, name](Int64 chatId, const QString& error) {
                lines << QStringLiteral("%1 %2 %3")
                             .arg(QLatin1String(name))
                             .arg(qint64(chatId))
                             .arg(error);
            };
        };
        const auto plain = [this](const char* name) {
            return [this, name] { lines << QLatin1String(name); };
        };
        connect(presenter, &CallPresenter::incomingCall, this, call("incomingCall"));
        connect(presenter, &CallPresenter::outgoingCall, this, call("outgoingCall"));
        connect(presenter, &CallPresenter::callEnded, this, call("callEnded"));
        connect(presenter, &CallPresenter::establishingCall, this, call("establishingCall"));
        connect(presenter, &CallPresenter::callEstablished, this, call("callEstablished"));
        connect(presenter, &CallPresenter::reconnectingCall, this, call("reconnectingCall"));
        connect(presenter, &CallPresenter::continueCall, this, call("continueCall"));
        connect(presenter, &CallPresenter::offlineCall, this, call("offlineCall"));
        connect(presenter, &CallPresenter::showWarning, this,
                [this](const QString& text) { lines << QStringLiteral("showWarning ") + text; });
        connect(presenter, &CallPresenter::mutedChanged, this, plain("mutedChanged"));
        connect(presenter, &CallPresenter::stateChanged, this, plain("stateChanged"));
        connect(presenter, &CallPresenter::chatNameChanged, this, plain("chatNameChanged"));
        connect(presenter, &CallPresenter::chatAvatarUrlChanged, this,
                plain("chatAvatarUrlChanged"));
    }

    bool has(const QString& line) const { return lines.contains(line); }
    // The lines without the chat data notices, which come whenever the chat loads.
    QStringList calls() const {
        QStringList out;
        for (const QString& line : lines)
            if (line != QLatin1String("chatNameChanged") &&
                line != QLatin1String("chatAvatarUrlChanged"))
                out << line;
        return out;
    }

    QStringList lines;
};

inline QString line(const char* name, qint64 chatId, const QString& error = QString()) {
    return QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(chatId).arg(error);
}

class CallPresenterFixture : public servicetest::ClientFixture {
protected:
    // Everything up to bert's single chat on both sides, his calls watched.
    void startCalls() {
        QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
        daemon_.applyToThisProcess(0);
        for (int pair = 0; pair < 3; ++pair)
            QVERIFY2(daemon_.waitForMicrophone(pair), qPrintable(daemon_.serverOutput()));
        makeClient();
        if (QTest::currentTestFailed()) return;
        warnings_ =
            std::make_unique<testlog::LogCapture>(kCategory, testlog::LogCapture::Match::Exact);
        QVERIFY(client_->initialize());
        startAndSignIn();
        if (QTest::currentTestFailed()) return;
        startPeer(daemon_.clientEnvironment(1));
        if (QTest::currentTestFailed()) return;
        QTRY_VERIFY_WITH_TIMEOUT(core_->callController_->isInitialized(), kWait);
        QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
        onCoreThread(
            [&] { core_->contactsModel_->addNewRegisteredContactByHash(bertHash_, bert_); });
        QVERIFY(bert_ > 0);
    }

    // bert's single chat here and anna's at bert.
    void openChats() {
        if (bertChat_ == 0) bertChat_ = openSingleChat(bertHash_);
        QVERIFY(bertChat_ > 0);
        if (!annaChatAtBert_.isEmpty()) return;
        const QByteArrayList opened =
            words(peer_.ask("open-single " + transfertest::loginHashOf(twocores::kAnna).toHex()));
        QCOMPARE(opened.value(0), QByteArray("ok"));
        annaChatAtBert_ = opened.value(2);
    }

    void stopCalls() {
        tester_.reset();
        presenter_.reset();
        stopClient();
        warnings_.reset();
    }

    // A fresh presenter with its model under the tester and its signals logged.
    void makePresenter() {
        tester_.reset();
        presenter_ = std::make_unique<CallPresenter>();
        tester_ = std::make_unique<QAbstractItemModelTester>(
            presenter_->contactModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        events_ = std::make_unique<PresenterLog>(presenter_.get());
    }

    // No call is left on either side, and bert's call lines so far are taken.
    void endCalls() {
        if (!annaChatAtBert_.isEmpty()) peer_.ask("call-hangup " + annaChatAtBert_);
        for (qint64 chat : {bertChat_, group_})
            if (chat) onCoreThread([&] { core_->callController_->hangup(chat); });
        for (qint64 chat : {bertChat_, group_})
            if (chat)
                QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(chat), kWait);
        QTest::qWait(100);
        for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming",
                                        "group-member", "group-call-started", "group-call-ended"})
            while (!peer_.waitFor(prefix, 1).isEmpty()) {
            }
    }

    ICallRepository* calls() { return Registry::objectAs<ICallRepository>(); }
    ChatRepository* chats() { return Registry::objectAs<ChatRepository>(); }

    // Speakers and microphones of anna, bert and a third account.
    PulseTestDaemon daemon_{1,
                            {{"spk-anna", "mic-anna", int(kAnnaHz)},
                             {"spk-bert", "mic-bert", int(kBertHz)},
                             {"spk-carl", "mic-carl", int(kCarlHz)}}};
    std::unique_ptr<testlog::LogCapture> warnings_;
    std::unique_ptr<CallPresenter> presenter_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    std::unique_ptr<PresenterLog> events_;
    qint64 bert_ = 0;
    qint64 bertChat_ = 0;
    QByteArray annaChatAtBert_;
    qint64 group_ = 0;
};

}  // namespace calltest
