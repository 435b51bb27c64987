#include <QNetworkDatagram>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QUdpSocket>
#include <QtEndian>
#include <QtTest>

#include "core/controllers/callcontroller.h"
#include "core/models/callmodel.h"
#include "logcapture.h"
#include "threadspy.h"
#include "twocoresfixture.h"

// Incoming calls through this core's calls facade: bert (the peer program) calls anna while he
// is unknown, a contact, blocked, and announced by a push first; pushes alone, their end, their
// age and their reject datagram. The steps run in order on one core: the first one makes bert a
// contact.

using namespace twocores;
using namespace CoreApi;

namespace {

// One detailed transition as "prev>new@chat".
QString step(CallState2 prev, CallState2 next, qint64 chatId) {
    return QStringLiteral("%1>%2@%3").arg(int(prev)).arg(int(next)).arg(chatId);
}

}  // namespace

class TestCoreIncomingCalls : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void unknownCallerIsFetchedAndAdded();
    void contactCallRingsOnce();
    void blockedContactIsRefusedSilently();
    void busyLineRefusesASecondCaller();
    void pushShownBeforeItsCallArrives();
    void pushOfUnknownCallerEndsFailed();
    void pushIsShownForSixtySeconds();
    void pushesThatShowNothing();
    void droppedPushedCallIsReported();
    void acceptOfShownPushCallFails();
    void rejectViaPushSendsThreeDatagrams_data();
    void rejectViaPushSendsThreeDatagrams();
    void callersOtherDeviceIsRefusedWhileHisCallRings();
    void callAnsweredOnTheOtherDeviceEndsHere();

private:
    // bert places a call to anna through his facade.
    void bertCalls() {
        QCOMPARE(words(peer_.ask("call " + annaChatAtBert_, kWait)),
                 (QByteArrayList{"ok", "call", QByteArray::number(int(StartNewCallResult::Ok))}));
    }
    QStringList steps() {
        QStringList out;
        for (const QList<QVariant>& args : *states2_) {
            if (args.at(0).value<CallDirection>() != CallDirection::Incoming) continue;
            out << step(args.at(1).value<CallState2>(), args.at(2).value<CallState2>(),
                        args.at(4).toLongLong());
        }
        return out;
    }
    // The login hash XOR-ed word by word with the account's salt, as pushes carry it.
    QString saltedHex(const QByteArray& loginHash) {
        qint64 salt = 0;
        onCoreThread([&] { salt = core_->accountsModel_->getSalt(); });
        QByteArray salted = loginHash;
        uchar* data = reinterpret_cast<uchar*>(salted.data());
        for (int word = 0; word < salted.size() / 8; ++word) {
            qToLittleEndian<quint64>(qFromLittleEndian<quint64>(data + word * 8) ^ quint64(salt),
                                     data + word * 8);
        }
        return QString::fromLatin1(salted.toHex());
    }
    // The id the stand-in gives the next call: one after the last one this core was offered.
    quint64 nextServerCallId() {
        quint64 last = 0;
        for (const QList<QVariant>& args : *modelIncoming_)
            last = qMax(last, args.at(1).value<CallId>());
        return last + 1;
    }
    void push(const QString& callId, const QString& hash) {
        onCoreThread([&] { calls_->notifyAboutCallPush2(callId, hash); });
    }
    void endCalls() {
        peer_.ask("call-hangup " + annaChatAtBert_);
        if (bertChat_ > 0) onCoreThread([&] { calls_->hangup(bertChat_); });
        QTRY_VERIFY_WITH_TIMEOUT(
            !core_->callModel_->checkCallActiveByEndPoint(CallEndPoint(bertHash_)), kWait);
    }

    std::shared_ptr<CallController> calls_;
    QDateTime now_ = QDateTime::currentDateTime();
    std::unique_ptr<ThreadSpy> states2_, incoming_, incomingViaPush_, modelIncoming_;
    QByteArray annaChatAtBert_;
    qint64 bertChat_ = 0;
};

void TestCoreIncomingCalls::initTestCase() {
    startBoth({0xA6, 0xB6, 0x0A66A, "anna-incoming"});
    if (QTest::currentTestFailed()) return;
    calls_ = core_->callController_;
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    onCoreThread([&] { calls_->setClock([this] { return now_; }); });
    // The container was opened below the container manager, which would say so.
    onCoreThread([&] { core_->stateDispatcher_->setContainerOpenState(true); });
    modelIncoming_ = std::make_unique<ThreadSpy>(core_->callModel_.get(),
                                                  &CallModelInterface::callbackIncomingCall);
    QCOMPARE(words(peer_.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    annaChatAtBert_ = opened.value(2);
}

void TestCoreIncomingCalls::cleanupTestCase() {
    states2_.reset();
    incoming_.reset();
    incomingViaPush_.reset();
    modelIncoming_.reset();
    calls_.reset();
    stopBoth();
}

void TestCoreIncomingCalls::init() {
    states2_ = std::make_unique<ThreadSpy>(calls_.get(),
                                            &CallsGeneratedInterface::callbackStateVoiceChanged2);
    incoming_ =
        std::make_unique<ThreadSpy>(calls_.get(), &CallsGeneratedInterface::callbackIncomingCall);
    incomingViaPush_ = std::make_unique<ThreadSpy>(
        calls_.get(), &CallsGeneratedInterface::callbackIncomingCallViaPush);
}

void TestCoreIncomingCalls::cleanup() {
    endCalls();
    // The peer's events of this step are not the next one's.
    QTest::qWait(100);
    for (const QByteArray prefix : {"call-state", "call-state2", "call-incoming"})
        while (!peer_.waitFor(prefix, 1).isEmpty()) {
        }
}

// bert is nobody to anna yet: the call is shown as unknown, fetched, and rings in the single
// chat made with the contact that the fetch added.
void TestCoreIncomingCalls::unknownCallerIsFetchedAndAdded() {
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = bertHash_;
    utility::optional<long long> contact;
    onCoreThread([&] { contact = core_->contactsModel_->getIdQuery(query); });
    QVERIFY(!contact);
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incoming_->count(), 1, kWait);
    bertChat_ = incoming_->at(0).at(0).toLongLong();
    QVERIFY(bertChat_ > 0);
    QCOMPARE(steps(),
             (QStringList{step(CallState2::NoConnection, CallState2::ViaPush, 0),
                          step(CallState2::ViaPush, CallState2::ConnectingUnknown, 0),
                          step(CallState2::ConnectingUnknown, CallState2::FetchingUnknown, 0),
                          step(CallState2::FetchingUnknown, CallState2::IncomingCall, bertChat_)}));
    onCoreThread([&] { contact = core_->contactsModel_->getIdQuery(query); });
    QVERIFY(contact);
    qint64 member = 0;
    onCoreThread([&] { core_->chatsModel_->getSingleChatMemberId(bertChat_, member); });
    QCOMPARE(member, qint64(*contact));
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));
    QTest::qWait(200);
    QCOMPARE(incoming_->count(), 1);
}

// A contact's call passes the push-less steps straight to IncomingCall and rings once; anna's
// refusal ends it at bert.
void TestCoreIncomingCalls::contactCallRingsOnce() {
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incoming_->count(), 1, kWait);
    QCOMPARE(incoming_->at(0).at(0).toLongLong(), bertChat_);
    QCOMPARE(steps(),
             (QStringList{step(CallState2::NoConnection, CallState2::ViaPush, 0),
                          step(CallState2::ViaPush, CallState2::Connecting, bertChat_),
                          step(CallState2::Connecting, CallState2::IncomingCall, bertChat_)}));
    QVERIFY(incomingViaPush_->isEmpty());
    onCoreThread([&] { calls_->rejectVoiceCall(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    QTest::qWait(200);
    QCOMPARE(incoming_->count(), 1);
}

// A blocked contact's call is refused with Unauthorized and never shown.
void TestCoreIncomingCalls::blockedContactIsRefusedSilently() {
    qint64 bert = 0;
    onCoreThread([&] {
        bert = core_->contactsModel_->getId(bertHash_);
        core_->contactsModel_->updateContactBlocked(bert, true, true);
    });
    // Unblocked whatever happens: the later steps call as a contact.
    const auto unblock = qScopeGuard([&] {
        onCoreThread([&] { core_->contactsModel_->updateContactBlocked(bert, false, true); });
    });
    const int offered = modelIncoming_->count();
    ThreadSpy ends(core_->callModel_.get(), &CallModelInterface::callbackStateVoiceChanged);
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(modelIncoming_->count(), offered + 1, kWait);
    // Dropped here at once; bert rings on until he gives up.
    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallActiveByEndPoint(CallEndPoint(bertHash_)),
                             kWait);
    QVERIFY(ends.isEmpty());
    QVERIFY(incoming_->isEmpty());
    QVERIFY(steps().isEmpty());
}

// While bert's call rings, a call from carl (a second peer program) is refused as busy before
// anything is shown or fetched; bert's call rings on.
void TestCoreIncomingCalls::busyLineRefusesASecondCaller() {
    const QString kCarl = QStringLiteral("carl");
    server_->addAccount(kCarl, 0xC6);
    PeerProcess carl;
    QVERIFY(
        carl.start(server_->standin.server.port(), server_->standin.server.rootCertificatePem()));
    QCOMPARE(words(carl.ask("signin " + kCarl.toUtf8() + ' ' + kPassword)).value(0),
             QByteArray("ok"));
    QCOMPARE(words(carl.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(carl.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    // Let a second call reach anna, so that her core decides.
    server_->standin.server.setBusyWhenInCall(false);
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incoming_->count(), 1, kWait);
    const int offered = modelIncoming_->count();
    QCOMPARE(words(carl.ask("call " + opened.value(2), kWait)).value(0), QByteArray("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(modelIncoming_->count(), offered + 1, kWait);
    QByteArrayList ended;
    for (QByteArrayList line = words(carl.waitFor("call-state", kWait)); !line.isEmpty();
         line = words(carl.waitFor("call-state", kWait))) {
        if (line.value(3) == QByteArray::number(int(CallState::NoConnection))) {
            ended = line;
            break;
        }
    }
    QVERIFY(!ended.isEmpty());
    QTest::qWait(200);
    QCOMPARE(incoming_->count(), 1);
    QCOMPARE(steps().size(), 3);
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));
    ContactIdHashConverterInterface::ContactByHashQuery query;
    query.hash = transfertest::loginHashOf(kCarl);
    utility::optional<long long> contact;
    onCoreThread([&] { contact = core_->contactsModel_->getIdQuery(query); });
    QVERIFY(!contact);
    server_->standin.server.setBusyWhenInCall(true);
    const bool quit = carl.quit();
    if (!quit) qWarning().noquote() << carl.errorOutput();
    QVERIFY(quit);
}

// A push names bert before his call reaches the core: the call is shown connecting in his chat,
// and when it arrives it only moves on to IncomingCall and rings as a pushed call.
void TestCoreIncomingCalls::pushShownBeforeItsCallArrives() {
    const QString callId = QString::number(nextServerCallId());
    push(callId, saltedHex(bertHash_));
    QTRY_COMPARE(steps(),
                 (QStringList{step(CallState2::NoConnection, CallState2::ViaPush, 0),
                              step(CallState2::ViaPush, CallState2::Connecting, bertChat_)}));
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incomingViaPush_->count(), 1, kWait);
    QCOMPARE(incomingViaPush_->at(0).at(0).toLongLong(), bertChat_);
    QCOMPARE(modelIncoming_->last().at(1).value<CallId>(), callId.toULongLong());
    QCOMPARE(steps().mid(2),
             QStringList{step(CallState2::Connecting, CallState2::IncomingCall, bertChat_)});
    QVERIFY(incoming_->isEmpty());
    // The application asks again; the call has arrived, so it is told where.
    onCoreThread([&] { calls_->acceptVoiceCallViaPush(callId); });
    QTRY_COMPARE(incomingViaPush_->count(), 2);
    QCOMPARE(steps().size(), 3);
    onCoreThread([&] { calls_->notifyAboutCallEndPush2(callId); });
}

// An end push for a shown call of an unknown caller ends it failed.
void TestCoreIncomingCalls::pushOfUnknownCallerEndsFailed() {
    const QString stranger = QString::fromLatin1(QByteArray(32, '\x5c').toHex());
    {
        // The log keeps no more of the caller's hash than its first 8 bytes.
        testlog::LogCapture log("c.calls.cn");
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.calls.cn.debug=true"));
        push(QStringLiteral("900001"), stranger);
        QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
        QVERIFY(log.count(stranger.left(16)) > 0);
        QVERIFY(!log.all().contains(stranger.left(17)));
    }
    QTRY_COMPARE(steps(),
                 (QStringList{step(CallState2::NoConnection, CallState2::ViaPush, 0),
                              step(CallState2::ViaPush, CallState2::ConnectingUnknown, 0)}));
    onCoreThread([&] { calls_->notifyAboutCallEndPush2(QStringLiteral("900001")); });
    QTRY_COMPARE(steps().size(), 3);
    QCOMPARE(steps().at(2),
             step(CallState2::ConnectingUnknown, CallState2::ConnectingUnknownFailed, 0));
    // Ended ids stay ended.
    push(QStringLiteral("900001"), stranger);
    QTest::qWait(100);
    QCOMPARE(steps().size(), 3);
}

// A push counts for sixty seconds: a later check shows it again at 59 s, not at 61 s.
void TestCoreIncomingCalls::pushIsShownForSixtySeconds() {
    const QString callId = QStringLiteral("900002");
    push(callId, saltedHex(bertHash_));
    QTRY_COMPARE(steps().size(), 2);
    onCoreThread([&] { calls_->rejectVoiceCall(bertChat_); });
    QTRY_COMPARE(steps().size(), 3);
    QCOMPARE(steps().at(2), step(CallState2::Connecting, CallState2::CallEnded, 0));
    const QDateTime pushed = now_;
    // A push without a usable hash runs the check over the waiting ones.
    onCoreThread([&] {
        now_ = pushed.addSecs(59);
        calls_->notifyAboutCallPush2(QStringLiteral("900003"), QStringLiteral("ab"));
    });
    QTRY_COMPARE(steps().size(), 5);
    QCOMPARE(steps().at(4), step(CallState2::ViaPush, CallState2::Connecting, bertChat_));
    onCoreThread([&] {
        calls_->rejectVoiceCall(bertChat_);
        now_ = pushed.addSecs(61);
        calls_->notifyAboutCallPush2(QStringLiteral("900004"), QStringLiteral("ab"));
    });
    QTest::qWait(200);
    QCOMPARE(steps().size(), 6);
    onCoreThread([&] {
        now_ = pushed;
        for (const char* id : {"900002", "900003", "900004"})
            calls_->notifyAboutCallEndPush2(QString::fromLatin1(id));
    });
}

// Pushes that name no caller one can show, or a call never pushed, change nothing.
void TestCoreIncomingCalls::pushesThatShowNothing() {
    // 64 characters, but not hexadecimal.
    push(QStringLiteral("900005"), QString(64, QLatin1Char('z')));
    // 32 hexadecimal characters are too short.
    push(QStringLiteral("900006"), saltedHex(bertHash_).left(32));
    testlog::LogCapture log("c.calls.cn");
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false\nc.calls.cn.warning=true"));
    onCoreThread([&] { calls_->acceptVoiceCallViaPush(QStringLiteral("424242")); });
    QTest::qWait(200);
    QCOMPARE(log.count(QStringLiteral(" CALL NOT FOUND!")), 1);
    QVERIFY(steps().isEmpty());
    QVERIFY(incomingViaPush_->isEmpty());
    onCoreThread([&] {
        calls_->notifyAboutCallEndPush2(QStringLiteral("900005"));
        calls_->notifyAboutCallEndPush2(QStringLiteral("900006"));
    });
}

// A pushed call the model drops before it is shown is reported dropped once, by its id.
void TestCoreIncomingCalls::droppedPushedCallIsReported() {
    ThreadSpy dropped(calls_.get(), &CallsGeneratedInterface::callbackIncomingCallViaPushDropped);
    onCoreThread([&] { calls_->notifyAboutCallPush(QStringLiteral("900008")); });
    CallModelInterface* model = core_->callModel_.get();
    onCoreThread([&] {
        emit model->callbackUnknownCallDroppedWithId(900008);
        emit model->callbackUnknownCallDroppedWithId(900008);
        emit model->callbackUnknownCallDroppedWithId(900009);
    });
    QTRY_COMPARE(dropped.count(), 1);
    QTest::qWait(100);
    QCOMPARE(dropped.count(), 1);
    QCOMPARE(dropped.at(0).at(0).toString(), QStringLiteral("900008"));
    QVERIFY(steps().isEmpty());
}

// Answering the chat of a shown push call is refused: it must be accepted as a pushed call.
void TestCoreIncomingCalls::acceptOfShownPushCallFails() {
    push(QStringLiteral("900007"), saltedHex(bertHash_));
    QTRY_COMPARE(steps().size(), 2);
    onCoreThread([&] { calls_->acceptVoiceCall(bertChat_); });
    QTRY_COMPARE(steps().size(), 3);
    QCOMPARE(steps().at(2), step(CallState2::Connecting, CallState2::ConnectingFailed, bertChat_));
    QVERIFY(!core_->callModel_->checkCallStillActive(bertChat_));
    onCoreThread([&] { calls_->notifyAboutCallEndPush2(QStringLiteral("900007")); });
    QTest::qWait(100);
    QCOMPARE(steps().size(), 3);
}

void TestCoreIncomingCalls::rejectViaPushSendsThreeDatagrams_data() {
    QTest::addColumn<QString>("callId");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("device");
    QTest::addColumn<QList<qint64>>("sent");
    QTest::newRow("decimal") << "1234"
                             << "987654321"
                             << "42" << QList<qint64>{1234, 987654321, 42};
    QTest::newRow("not decimal is 0") << "12x"
                                      << "secret"
                                      << "42" << QList<qint64>{0, 0, 42};
    QTest::newRow("negative key") << "5"
                                  << "-7777771"
                                  << "9" << QList<qint64>{5, -7777771, 9};
    QTest::newRow("largest") << "18446744073709551615"
                             << "555555"
                             << "0" << QList<qint64>{-1, 555555, 0};
}

// Three identical 24-byte datagrams reach port 9000 of the call-end host, the key never the log.
void TestCoreIncomingCalls::rejectViaPushSendsThreeDatagrams() {
    QFETCH(QString, callId);
    QFETCH(QString, key);
    QFETCH(QString, device);
    QFETCH(QList<qint64>, sent);
    QUdpSocket receiver;
    QVERIFY2(receiver.bind(QHostAddress::LocalHost, CallController::kRejectPort),
             qPrintable(receiver.errorString()));
    testlog::LogCapture log("c.calls.cn");
    QLoggingCategory::setFilterRules(QStringLiteral("c.calls.cn.debug=true"));
    onCoreThread(
        [&] { calls_->rejectVoiceCallViaPush(callId, key, device, QStringLiteral("127.0.0.1")); });
    QList<QByteArray> datagrams;
    while (datagrams.size() < 3 &&
           (receiver.hasPendingDatagrams() || receiver.waitForReadyRead(kWait))) {
        while (receiver.hasPendingDatagrams()) datagrams << receiver.receiveDatagram().data();
    }
    QLoggingCategory::setFilterRules(QStringLiteral("c.*.debug=false"));
    QCOMPARE(datagrams.size(), 3);
    for (const QByteArray& datagram : datagrams) {
        QCOMPARE(datagram.size(), 24);
        QCOMPARE(datagram, datagrams.first());
        for (int field = 0; field < 3; ++field)
            QCOMPARE(qFromBigEndian<qint64>(datagram.constData() + 8 * field), sent.at(field));
    }
    QVERIFY(log.count(QStringLiteral("rejectVoiceCallViaPush")) > 0);
    QVERIFY(!log.all().contains(key));
}

// While bert's call rings, his second device calls too: that call is refused as busy, and the
// ringing one goes on and ends here when bert gives it up.
void TestCoreIncomingCalls::callersOtherDeviceIsRefusedWhileHisCallRings() {
    PeerProcess bertsOther;
    QVERIFY(bertsOther.start(server_->standin.server.port(),
                             server_->standin.server.rootCertificatePem()));
    QCOMPARE(words(bertsOther.ask("signin " + kBert.toUtf8() + ' ' + kPassword)).value(0),
             QByteArray("ok"));
    QCOMPARE(words(bertsOther.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened =
        words(bertsOther.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    server_->standin.server.setBusyWhenInCall(false);
    const auto busyAgain = qScopeGuard([&] { server_->standin.server.setBusyWhenInCall(true); });
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incoming_->count(), 1, kWait);
    QCOMPARE(words(bertsOther.ask("call " + opened.value(2), kWait)).value(0), QByteArray("ok"));
    QCOMPARE(
        bertsOther
            .waitForWord("call-state", 3, QByteArray::number(int(CallState::NoConnection)), kWait)
            .value(4),
        QByteArray::number(int(CalledPartyReturnCode::Busy)));
    QTest::qWait(200);
    QCOMPARE(incoming_->count(), 1);
    QVERIFY(core_->callModel_->checkCallStillActive(bertChat_));

    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toLongLong() == bertChat_ &&
                                 states.last().at(2).value<CallState>() == CallState::NoConnection,
                             kWait);
    QVERIFY(bertsOther.quit());
}

// bert's call rings on both of anna's devices and her second one answers: here it stops ringing
// and ends, without a missed call.
void TestCoreIncomingCalls::callAnsweredOnTheOtherDeviceEndsHere() {
    PeerProcess annasOther;
    QVERIFY(annasOther.start(server_->standin.server.port(),
                             server_->standin.server.rootCertificatePem()));
    QCOMPARE(words(annasOther.ask("signin " + kAnna.toUtf8() + ' ' + kPassword)).value(0),
             QByteArray("ok"));
    QCOMPARE(words(annasOther.ask("call-watch")).value(0), QByteArray("ok"));
    const QByteArrayList opened = words(annasOther.ask("open-single " + bertHash_.toHex()));
    QCOMPARE(opened.value(0), QByteArray("ok"));
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    ThreadSpy missed(core_->callModel_.get(),
                     &CallModelInterface::callbackTotalMissedCallsCountChanged);
    ThreadSpy rows(core_->callModel_.get(), &CallModelInterface::callbackNewCallHistoryItem);
    bertCalls();
    QTRY_COMPARE_WITH_TIMEOUT(incoming_->count(), 1, kWait);
    QCOMPARE(words(annasOther.waitFor("call-incoming", kWait)).value(1), opened.value(2));
    QCOMPARE(words(annasOther.ask("call-accept " + opened.value(2))).value(0), QByteArray("ok"));
    // The call goes on there: no busy answer from here ends it.
    QVERIFY(!annasOther
                 .waitForWord("call-state", 3, QByteArray::number(int(CallState::Established)),
                              kWait)
                 .isEmpty());

    QTRY_VERIFY_WITH_TIMEOUT(!core_->callModel_->checkCallStillActive(bertChat_), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!states.isEmpty() && states.last().at(0).toLongLong() == bertChat_ &&
                                 states.last().at(2).value<CallState>() == CallState::NoConnection,
                             kWait);
    QTRY_VERIFY_WITH_TIMEOUT(
        steps().last() == step(CallState2::IncomingCall, CallState2::CallEnded, bertChat_), kWait);
    bool ringing = true;
    onCoreThread([&] { ringing = core_->stateDispatcher_->getCurrentState()->isRingingState(); });
    QVERIFY(!ringing);
    QTest::qWait(200);
    QVERIFY(missed.isEmpty());
    for (const QList<QVariant>& row : rows)
        QVERIFY(row.at(2).value<CallResult>() != CallResult::Missed);
    annasOther.ask("call-hangup " + opened.value(2));
    QVERIFY(annasOther.quit());
}

QTEST_MAIN(TestCoreIncomingCalls)
#include "tst_coreincomingcalls.moc"
