/*
 * Checks calls, group calls, call history and voice messages from three sides: the signals of this
 * core's facades, the lines the two peer programs print, and the tones measured on the speaker
 * monitors. Requests are run on the core's thread, their answers come back through delegates bound
 * to facadeReceiver_, and the test thread waits with time limits. The tests share state: the first
 * one opens the chat with bert that later ones use, and makeTrio() creates the group once. Spies
 * and recorders are set up before the action they watch, so that no early event is missed.
 */
#include <QtTest>
#include <thread>

#include "core/apigeneratedinterface.h"
#include "core/components/corestategeneratedinterface.h"
#include "core/controllers/audiorecorderandplayergeneratedinterface.h"
#include "core/controllers/callsgeneratedinterface.h"
#include "core/controllers/chatsgeneratedinterface.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "core/controllers/statesgeneratedinterface.h"
#include "core/models/callmodel.h"
#include "core/models/chatinfointerface.h"
#include "core/utils/audio_utils.h"
#include "core/utils/disposer.h"
#include "monitorrecorder.h"
#include "pulsetestdaemon.h"
#include "standin/frontendcontacts.h"
#include "threadspy.h"
#include "tonedetector.h"
#include "twocoresfixture.h"

// Three people talk: this process's core (anna) and two peer programs (bert, carl) over one
// stand-in and its relay, each with a microphone of its own tone and a speaker of its own on one
// private PulseAudio server. Everything here goes through the core's facades; the speakers are
// judged on their monitors.

using namespace twocores;
using namespace CoreApi;

namespace {

const QString kCarl = QStringLiteral("carl");
const QString kDora = QStringLiteral("dora");
constexpr double kAnnaHz = 440;
constexpr double kBertHz = 1000;
constexpr double kCarlHz = 1600;
// The candidates among which a leading tone is picked, so hearing the wrong person is told apart
// from hearing nobody.
const QList<double> kTones{kAnnaHz, kBertHz, kCarlHz};
// One second of a monitor, the stretch a tone is judged on.
constexpr int kSecond = 16000;
constexpr int kVoiceWait = 30000;

// Numbers and enum values travel to and from the peers as decimal text, so expected words are
// built with this.
QByteArray number(int value) {
    return QByteArray::number(value);
}

// Both tones stand 10 dB above the left-out one over the last second.
bool holdsBoth(const QVector<qint16>& samples, double first, double second, double absent) {
    // Too little sound is a "not yet": waitFor() asks again as samples come in.
    if (samples.size() < kSecond) return false;
    const QVector<qint16> tail = ToneDetector::lastSecond(samples);
    const double none = ToneDetector::power(tail, absent);
    // Power, not amplitude, so a factor of 10 is the 10 dB: with 3 at the absent tone, both others
    // must exceed 30. The absent tone is the listener's own, so an echo of his microphone fails
    // the check too.
    return ToneDetector::power(tail, first) > 10 * none &&
           ToneDetector::power(tail, second) > 10 * none;
}

// Answers a history view model with its records, read one by one through the facade.
class HistoryReader : public GetRecordListDataViewModelListener,
                      public GetCallRecordListener,
                      public std::enable_shared_from_this<HistoryReader> {
public:
    // The reader must be owned by a shared_ptr before it is passed as a listener, because then()
    // calls shared_from_this().
    explicit HistoryReader(std::shared_ptr<CallsGeneratedInterface> calls)
        : calls_(std::move(calls)) {}
    void then(const std::shared_ptr<RecordListDataViewModel>& viewModel) override {
        QMutexLocker locker(&lock_);
        // A null view model is taken as an empty history: records() then returns an empty list
        // rather than no value.
        ids_ = viewModel ? viewModel->toRecordIdsArray() : QList<qint64>{};
        answered_ = true;
        // The lock is held through the loop and is not recursive, so the record answers have to
        // come from another thread or after this method has returned.
        for (qint64 id : ids_) disposers_ << calls_->requestCallRecordData(id, shared_from_this());
    }
    void then(const CallRecordEntity& record, const std::shared_ptr<CancellationToken>&) override {
        QMutexLocker locker(&lock_);
        records_ << record;
    }
    // All records once every one has come; empty before.
    utility::optional<QList<CallRecordEntity>> records() {
        QMutexLocker locker(&lock_);
        // answered_ tells an empty history from one not yet answered, as both have zero ids and
        // zero records.
        if (!answered_ || records_.size() != ids_.size()) return {};
        return records_;
    }

private:
    std::shared_ptr<CallsGeneratedInterface> calls_;
    QMutex lock_;
    bool answered_ = false;
    QList<qint64> ids_;
    QList<CallRecordEntity> records_;
    // Holds the handles of the record requests for as long as the reader lives.
    QList<std::shared_ptr<Disposer>> disposers_;
};

}  // namespace

class TestCallsMilestone : public TwoCores {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slots in this order, and it matters: this first test sets bertChat_ and
    // annaChatAtBert_, without which the later tests fail or are skipped.
    void oneToOneCallIsTalkedAndRecorded();
    void groupCallOfThree();
    void lateJoinerOfAGroupCallHearsAndIsHeard();
    void groupCallWhileTalkingDoesNotRing();
    void voiceMessageTravelsAsAFile();
    void callDuringARecording_data();
    void callDuringARecording();
    void callDuringAPlayback();
    void goingOfflineEndsKnownGroupCalls();

private:
    // Returns the words of the peer's reply; callers compare the first one with "ok".
    QByteArrayList signIn(PeerProcess& peer, const QString& login) {
        return words(peer.ask("signin " + login.toUtf8() + ' ' + kPassword));
    }
    // The login is found by its hash, and the result is this core's own id for it. The id stays 0
    // when the model sets none, so callers check for a value above 0.
    qint64 contactOf(const QString& login) {
        qint64 id = 0;
        onCoreThread([&] {
            core_->contactsModel_->addNewRegisteredContactByHash(transfertest::loginHashOf(login),
                                                                 id);
        });
        return id;
    }
    // Looks through all the signals the spy has collected, not just the latest, so a state that
    // was passed quickly still counts. A spy from an earlier call would give a stale match, hence
    // the tests create a new one.
    bool reached(const QSignalSpy& spy, qint64 chatId, CallState state) {
        for (const QList<QVariant>& args : spy)
            if (args.at(0).toLongLong() == chatId && args.at(2).value<CallState>() == state)
                return true;
        return false;
    }
    // Returns without waiting for the result, which lands in answers_ as a pair of chat and
    // result. Callers clear answers_ beforehand and wait for its size to become 1. The delegate
    // holds the list by shared pointer, so a late answer still has a valid target.
    void startCall(qint64 chatId) {
        const auto answers = answers_;
        onCoreThread([&] {
            calls_->startNewVoiceCall(
                chatId, StartNewCallDelegate(&facadeReceiver_,
                                             [answers](qint64 chat, StartNewCallResult result) {
                                                 answers->append({chat, int(result)});
                                             }));
        });
    }
    bool callInProcess() {
        bool inProcess = true;
        onCoreThread([&] {
            inProcess =
                api_->getStateDispatcherManager()->getCurrentState()->isCallInProcessState();
        });
        return inProcess;
    }
    // The playing and recording bits of the state word.
    QPair<bool, bool> stateBits() {
        QPair<bool, bool> bits;
        onCoreThread([&] {
            const auto state = api_->getStateDispatcherManager()->getCurrentState();
            bits = {state->isPlayingAudioMsgState(), state->isRecordingAudioMsgState()};
        });
        return bits;
    }
    // Whether another thread sees a group call with a start time in the trio.
    bool groupCallFromElsewhere() {
        utility::optional<QDateTime> since;
        // join() comes before the value is read, so the test thread never looks at it while the
        // reader writes. A call without a valid start time counts as not seen.
        std::thread reader([&] { since = calls_->checkIfGroupCallExists(trio_); });
        reader.join();
        return since && since->isValid();
    }
    // The group chat made here with bert and carl, and its ids at bert and carl.
    void makeTrio();
    // A voice-message answer, "name:result", appended to voiceAnswers_ on this thread.
    Delegate<AudioRecorderAndPlayerResult> voiceAnswer(const QString& name) {
        const auto list = voiceAnswers_;
        return Delegate<AudioRecorderAndPlayerResult>(
            &facadeReceiver_, [list, name](AudioRecorderAndPlayerResult result) {
                list->append(name + ':' + QString::number(int(result)));
            });
    }
    // A path in bert's chat folder of the container.
    QString voicePath(const QString& name);
    // Starts recording into path once the last call has let go of the device.
    void startRecording(const QString& path);
    // bert rings anna; returns once her core reports the incoming call.
    void bertRings();
    QList<short> recordedPcm(const QString& path);
    // Run while the group call is on, so that the model asks the service and answers later.
    void memberListAddsUnknownMembersLast();

    // The position in this list is the index used later: 0 for this process, 1 for bert and 2 for
    // carl.
    PulseTestDaemon daemon_{1,
                            {{"spk-anna", "mic-anna", int(kAnnaHz)},
                             {"spk-bert", "mic-bert", int(kBertHz)},
                             {"spk-carl", "mic-carl", int(kCarlHz)}}};
    PeerProcess carl_;
    std::shared_ptr<ApiGeneratedInterface> api_;
    std::shared_ptr<CallsGeneratedInterface> calls_;
    std::shared_ptr<ChatsGeneratedInterface> chats_;
    // Shared with the delegates that fill it, so it outlives a test that stops waiting.
    std::shared_ptr<QList<QPair<qint64, int>>> answers_ =
        std::make_shared<QList<QPair<qint64, int>>>();
    std::shared_ptr<QStringList> voiceAnswers_ = std::make_shared<QStringList>();
    std::shared_ptr<AudioRecorderAndPlayerGeneratedInterface> voice_;
    qint64 bert_ = 0;
    qint64 carl_contact_ = 0;
    qint64 bertChat_ = 0;
    // Each core numbers its chats by itself: commands to a peer need the peer's id of the chat,
    // not the one used here.
    QByteArray annaChatAtBert_;
    // Stays 0 until makeTrio() has created the group, which is how that method knows it has run.
    qint64 trio_ = 0;
    QByteArray trioAtBert_;
    QByteArray trioAtCarl_;
};

void TestCallsMilestone::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // The audio settings have to be in this process before startBoth() brings up its core,
    // otherwise the core would not use the private server.
    daemon_.applyToThisProcess(0);
    for (int pair = 0; pair < 3; ++pair)
        QVERIFY2(daemon_.waitForMicrophone(pair), qPrintable(daemon_.serverOutput()));
    startBoth({0xA9, 0xB9, 0x0A99A, "anna-milestone"}, daemon_.clientEnvironment(1));
    // A failed QVERIFY inside a helper returns from the helper only, so the caller has to look for
    // the failure and stop by itself.
    if (QTest::currentTestFailed()) return;
    server_->addAccount(kCarl, 0xC9);
    // Only the account is made. dora never signs in and serves as the member anna does not know.
    server_->addAccount(kDora, 0xD9);
    QVERIFY(carl_.start(server_->standin.server.port(),
                        server_->standin.server.rootCertificatePem(), 30000,
                        daemon_.clientEnvironment(2)));
    QCOMPARE(signIn(carl_, kCarl).value(0), QByteArray("ok"));

    api_ = core_;
    calls_ = api_->createCallsManager();
    chats_ = api_->createChatsManager();
    voice_ = api_->audioRecorderAndPlayer();
    QVERIFY(calls_ && chats_ && voice_);
    // The calls facade becomes ready some time after it is created, and the tests need it ready.
    QTRY_VERIFY_WITH_TIMEOUT(calls_->isInitialized(), kWait);
    bert_ = contactOf(kBert);
    carl_contact_ = contactOf(kCarl);
    QVERIFY(bert_ > 0 && carl_contact_ > 0);
    // From here on the peers report call events as lines, which the tests wait for with
    // waitForWord().
    for (PeerProcess* peer : {&peer_, &carl_})
        QCOMPARE(words(peer->ask("call-watch")).value(0), QByteArray("ok"));
}

void TestCallsMilestone::cleanupTestCase() {
    // carl failing to quit is only logged, so the rest of the teardown still runs.
    if (carl_.isRunning() && !carl_.quit()) qWarning().noquote() << carl_.errorOutput();
    // The facades belong to the core and are let go before stopBoth() takes it down.
    calls_.reset();
    chats_.reset();
    voice_.reset();
    api_.reset();
    stopBoth();
}

void TestCallsMilestone::oneToOneCallIsTalkedAndRecorded() {
    // On the heap and shared, because the delegate may still run after a timeout has ended this
    // function.
    const auto opened = std::make_shared<qint64>(0);
    onCoreThread([&] {
        chats_->requestOpenSingleChatV2(
            bert_, OpenSingleChatResultDelegate(&facadeReceiver_,
                                                [opened](OpenSingleChatResult result, qint64 chat) {
                                                    if (result == OpenSingleChatResult::Ok)
                                                        *opened = chat;
                                                }));
    });
    QTRY_VERIFY_WITH_TIMEOUT(*opened > 0, kWait);
    bertChat_ = *opened;
    // bert opens his side of the chat too; the third word of his reply is his own id for it, used
    // in the commands and waits below.
    const QByteArrayList atBert =
        words(peer_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex()));
    QCOMPARE(atBert.value(0), QByteArray("ok"));
    annaChatAtBert_ = atBert.value(2);

    MonitorRecorder annaHears(daemon_.server(), QStringLiteral("spk-anna.monitor"));
    MonitorRecorder bertHears(daemon_.server(), QStringLiteral("spk-bert.monitor"));
    QVERIFY2(annaHears.start(), qPrintable(annaHears.errorString()));
    QVERIFY2(bertHears.start(), qPrintable(bertHears.errorString()));
    // Created before the call starts, so the first state changes are caught.
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);

    startCall(bertChat_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->first(), qMakePair(bertChat_, int(StartNewCallResult::Ok)));
    QVERIFY(!peer_.waitForWord("call-incoming", 1, annaChatAtBert_).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    const QByteArray established = number(int(CallState::Established));
    // The fourth word of a "call-state" line is the state, and the wait is for that value.
    QVERIFY(!peer_.waitForWord("call-state", 3, established).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::Established), kWait);

    // Drops what was recorded during the set-up, so only sound of the established call is judged.
    annaHears.clear();
    bertHears.clear();
    QVERIFY2(annaHears.waitForLeadingTone(kBertHz, kTones, kVoiceWait), "anna does not hear bert");
    QVERIFY2(bertHears.waitForLeadingTone(kAnnaHz, kTones, kVoiceWait), "bert does not hear anna");
    // The level of anna's tone while she is heard, taken before muting. fadedFrom() needs it as
    // the reference for "no longer there".
    const double heard =
        ToneDetector::power(ToneDetector::lastSecond(bertHears.samples()), kAnnaHz);

    onCoreThread([&] { calls_->setMicrophoneMuteForCall(bertChat_, true); });
    bertHears.clear();
    QVERIFY2(bertHears.waitFor(
                 [heard](const QVector<qint16>& s) {
                     return ToneDetector::fadedFrom(s, kAnnaHz, heard);
                 },
                 kVoiceWait),
             "bert still hears anna");
    // Muting must silence anna without ending the call on either side.
    QVERIFY(!reached(states, bertChat_, CallState::NoConnection));
    QVERIFY(calls_->checkCallStillExists(bertChat_));

    QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!peer_.waitForWord("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::NoConnection), kWait);

    // anna's history holds the talked outgoing call.
    const auto history = std::make_shared<HistoryReader>(calls_);
    onCoreThread([&] { calls_->requestCallsDataVM(CallSelectType::All, 10, history); });
    QTRY_VERIFY_WITH_TIMEOUT(history->records().has_value(), kWait);
    const QList<CallRecordEntity> records = *history->records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.first().callResult, CallResult::Outgoing);
    QVERIFY(!records.first().isIncoming);
    // Only a call that was really talked has a duration; a missed one would fail here.
    QVERIFY(records.first().duration > 0);

    // bert's holds one incoming record, the same his chat's call notice gives.
    QByteArrayList bertHistory;
    // The comma expression asks again on each poll and then tests the third word, because bert's
    // history may be written a moment after the call's end.
    QTRY_VERIFY_WITH_TIMEOUT(
        (bertHistory = words(peer_.ask("call-history " + number(int(CallSelectType::All)) + " 10")),
         !bertHistory.value(2).isEmpty()),
        kWait);
    // Records are separated by commas and their fields by colons: id, result, incoming flag,
    // duration.
    const QByteArrayList bertRecords = bertHistory.value(2).split(',');
    QCOMPARE(bertRecords.size(), 1);
    const QByteArrayList record = bertRecords.first().split(':');
    QCOMPARE(record.value(1), number(int(CallResult::Incoming)));
    QCOMPARE(record.value(2), QByteArray("1"));
    QVERIFY(record.value(3).toLongLong() > 0);

    const QByteArrayList notice = peer_.waitForWord("call", 1, annaChatAtBert_);
    QCOMPARE(notice.value(2), number(int(MessageType::Incoming)));
    QByteArray noticeId;
    // The notice does not carry the message's id in bert's chat. It is found in the "added" line
    // for the same chat whose fifth word equals the notice's fourth.
    for (const QByteArray& line : peer_.lines()) {
        const QByteArrayList added = words(line);
        if (added.value(0) == "added" && added.value(1) == annaChatAtBert_ &&
            added.value(4) == notice.value(3))
            noticeId = added.value(2);
    }
    QVERIFY2(!noticeId.isEmpty(), "bert's chat holds no call notice");
    // The reply holds the first three fields, without the duration, so the record is cut to id,
    // result and incoming flag before comparing.
    QCOMPARE(words(peer_.ask("call-record " + noticeId)),
             (QByteArrayList{"ok", "call-record", record.mid(0, 3).join(':')}));
    // Reading one record through the notice must leave the history as it was.
    QCOMPARE(words(peer_.ask("call-history " + number(int(CallSelectType::All)) + " 10")).value(2),
             bertHistory.value(2));
}

void TestCallsMilestone::makeTrio() {
    // Later callers reuse the group of the first one. A check failing further down only returns
    // from here, so callers test currentTestFailed() before using the ids.
    if (trio_ > 0) return;
    QCOMPARE(words(carl_.ask("open-single " + transfertest::loginHashOf(kAnna).toHex())).value(0),
             QByteArray("ok"));
    onCoreThread([&] {
        // Takes this core's contact ids and returns its id of the new chat. The peers learn of the
        // group on their own and print the ids under which they know it.
        trio_ = chats_->requestCreateGroupChatV2({bert_, carl_contact_}, QStringLiteral("Trio"));
    });
    QVERIFY(trio_ > 0);
    trioAtBert_ = words(peer_.waitFor("group-created", kWait)).value(1);
    trioAtCarl_ = words(carl_.waitFor("group-created", kWait)).value(1);
    QVERIFY(!trioAtBert_.isEmpty() && !trioAtCarl_.isEmpty());
}

void TestCallsMilestone::groupCallOfThree() {
    makeTrio();
    if (QTest::currentTestFailed()) return;
    MonitorRecorder annaHears(daemon_.server(), QStringLiteral("spk-anna.monitor"));
    MonitorRecorder bertHears(daemon_.server(), QStringLiteral("spk-bert.monitor"));
    MonitorRecorder carlHears(daemon_.server(), QStringLiteral("spk-carl.monitor"));
    for (MonitorRecorder* recorder : {&annaHears, &bertHears, &carlHears})
        QVERIFY2(recorder->start(), qPrintable(recorder->errorString()));
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    ThreadSpy left(calls_.get(), &CallsGeneratedInterface::callbackGroupCallMemberDisconnected);
    ThreadSpy ended(calls_.get(), &CallsGeneratedInterface::callbackGroupCallEnded);
    answers_->clear();

    startCall(trio_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    QCOMPARE(answers_->first(), qMakePair(trio_, int(StartNewCallResult::Ok)));
    const QByteArray established = number(int(CallState::Established));
    // Pairs a peer with its own id of the group, since the same number would name another chat, or
    // none, in the other program.
    for (const auto& side : {qMakePair(&peer_, &trioAtBert_), qMakePair(&carl_, &trioAtCarl_)}) {
        PeerProcess& peer = *side.first;
        const QByteArray& chat = *side.second;
        QVERIFY(!peer.waitForWord("group-call-started", 1, chat).isEmpty());
        QVERIFY(!peer.waitForWord("call-incoming", 1, chat).isEmpty());
        QCOMPARE(words(peer.ask("call-accept " + chat)).value(0), QByteArray("ok"));
    }
    // A second loop, so that both have accepted before either is expected to be in the call.
    for (const auto& side : {qMakePair(&peer_, &trioAtBert_), qMakePair(&carl_, &trioAtCarl_)})
        QVERIFY(!side.first->waitForWord("call-state", 3, established).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, trio_, CallState::Established), kWait);

    // Another thread sees the running call with its start time.
    QVERIFY(groupCallFromElsewhere());

    // Each listener must hear the two others at once and not himself, which shows that the sound
    // is mixed and that nobody gets his own voice back.
    QVERIFY2(annaHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kBertHz, kCarlHz, kAnnaHz); },
                 kVoiceWait),
             "anna does not hear bert and carl");
    QVERIFY2(bertHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kAnnaHz, kCarlHz, kBertHz); },
                 kVoiceWait),
             "bert does not hear anna and carl");
    QVERIFY2(carlHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kAnnaHz, kBertHz, kCarlHz); },
                 kVoiceWait),
             "carl does not hear anna and bert");

    auto members = std::make_shared<QList<qint64>>();
    // Kept apart from the list, so that an empty answer is told from none at all.
    auto answered = std::make_shared<bool>(false);
    onCoreThread([&] {
        calls_->getGroupCallMembers(
            trio_,
            GroupCallMembersDelegate(&facadeReceiver_, [members, answered](QList<qint64> ids) {
                *members = ids;
                *answered = true;
            }));
    });
    QTRY_VERIFY_WITH_TIMEOUT(*answered, kWait);
    // The service names every active member, anna herself too.
    std::sort(members->begin(), members->end());
    QList<qint64> expected{bert_, carl_contact_, contactOf(kAnna)};
    std::sort(expected.begin(), expected.end());
    QCOMPARE(*members, expected);
    // Must run before anyone hangs up: it needs the live group call.
    memberListAddsUnknownMembersLast();

    QCOMPARE(words(carl_.ask("call-hangup " + trioAtCarl_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!left.isEmpty(), kWait);
    // The signal names the chat and the contact by this core's ids.
    QCOMPARE(left.first(), (QList<QVariant>{trio_, carl_contact_}));
    const QByteArrayList bertSees = peer_.waitForWord("group-member", 3, "1");
    QCOMPARE(bertSees.value(1), trioAtBert_);
    const QByteArrayList carlAtBert =
        words(peer_.ask("contact " + transfertest::loginHashOf(kCarl).toHex()));
    // bert's line names carl by bert's own contact id, so it is compared with what bert's core
    // gives for carl's hash.
    QCOMPARE(bertSees.value(2), carlAtBert.value(2));

    QCOMPARE(words(peer_.ask("call-hangup " + trioAtBert_)).value(0), QByteArray("ok"));
    onCoreThread([&] { calls_->hangup(trio_); });
    // The call ends for the group only after the last members, bert and anna, have left.
    QTRY_VERIFY_WITH_TIMEOUT(ended.contains(QList<QVariant>{trio_}), kWait);
    QVERIFY(!peer_.waitForWord("group-call-ended", 1, trioAtBert_).isEmpty());
    // carl left earlier and is still told that the call is over.
    QVERIFY(!carl_.waitForWord("group-call-ended", 1, trioAtCarl_).isEmpty());
    QVERIFY(!calls_->checkIfGroupCallExists(trio_));
}

// anna and bert talk in the group; carl, who declined the ring, calls the group once anna has
// heard bert for 5 s: his call joins the running one, with its key, and all three hear the
// other two.
void TestCallsMilestone::lateJoinerOfAGroupCallHearsAndIsHeard() {
    makeTrio();
    if (QTest::currentTestFailed()) return;
    MonitorRecorder annaHears(daemon_.server(), QStringLiteral("spk-anna.monitor"));
    MonitorRecorder bertHears(daemon_.server(), QStringLiteral("spk-bert.monitor"));
    MonitorRecorder carlHears(daemon_.server(), QStringLiteral("spk-carl.monitor"));
    for (MonitorRecorder* recorder : {&annaHears, &bertHears, &carlHears})
        QVERIFY2(recorder->start(), qPrintable(recorder->errorString()));
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    ThreadSpy ended(calls_.get(), &CallsGeneratedInterface::callbackGroupCallEnded);
    answers_->clear();

    startCall(trio_);
    QTRY_COMPARE_WITH_TIMEOUT(answers_->size(), 1, kWait);
    const QByteArray established = number(int(CallState::Established));
    QVERIFY(!peer_.waitForWord("call-incoming", 1, trioAtBert_).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + trioAtBert_)).value(0), QByteArray("ok"));
    QVERIFY(!carl_.waitForWord("call-incoming", 1, trioAtCarl_).isEmpty());
    // Rejecting concerns carl's own ring: the call between anna and bert goes on, and carl can
    // still join it below.
    QCOMPARE(words(carl_.ask("call-reject " + trioAtCarl_)).value(0), QByteArray("ok"));
    QVERIFY(!peer_.waitForWord("call-state", 3, established).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, trio_, CallState::Established), kWait);
    QVERIFY2(annaHears.waitForLeadingTone(kBertHz, kTones, kVoiceWait), "anna does not hear bert");
    // Counts on from the samples already there: with 48000 recorded it waits for 128000, which is
    // 5 s more at 16000 a second.
    QVERIFY(annaHears.waitForSamples(annaHears.sampleCount() + 5 * kSecond, kVoiceWait));

    // carl uses the same command that starts a call. As one is running in the group, the result is
    // Ok and he becomes part of it.
    const QByteArrayList joined = words(carl_.ask("call " + trioAtCarl_));
    QCOMPARE(joined.value(0), QByteArray("ok"));
    QCOMPARE(joined.value(2), number(int(StartNewCallResult::Ok)));
    QVERIFY(!carl_.waitForWord("call-state", 3, established).isEmpty());
    // Cleared only after carl is in, so that the sound of the two-person stretch cannot be judged
    // as the call of three.
    for (MonitorRecorder* recorder : {&annaHears, &bertHears, &carlHears}) recorder->clear();
    QVERIFY2(annaHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kBertHz, kCarlHz, kAnnaHz); },
                 kVoiceWait),
             "anna does not hear bert and carl");
    QVERIFY2(bertHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kAnnaHz, kCarlHz, kBertHz); },
                 kVoiceWait),
             "bert does not hear anna and carl");
    QVERIFY2(carlHears.waitFor(
                 [](const QVector<qint16>& s) { return holdsBoth(s, kAnnaHz, kBertHz, kCarlHz); },
                 kVoiceWait),
             "carl does not hear anna and bert");

    QCOMPARE(words(carl_.ask("call-hangup " + trioAtCarl_)).value(0), QByteArray("ok"));
    QCOMPARE(words(peer_.ask("call-hangup " + trioAtBert_)).value(0), QByteArray("ok"));
    onCoreThread([&] { calls_->hangup(trio_); });
    QTRY_VERIFY_WITH_TIMEOUT(ended.contains(QList<QVariant>{trio_}), kWait);
    QVERIFY(!peer_.waitForWord("group-call-ended", 1, trioAtBert_).isEmpty());
    QVERIFY(!carl_.waitForWord("group-call-ended", 1, trioAtCarl_).isEmpty());
}

// carl starts a call in the group while anna talks to bert: anna learns of the group call
// without being rung, and her call goes on.
void TestCallsMilestone::groupCallWhileTalkingDoesNotRing() {
    makeTrio();
    // Without the group or the chat with bert there is nothing to test, so the test is skipped
    // instead of reporting a second failure.
    if (QTest::currentTestFailed() || bertChat_ == 0) QSKIP("needs the chats of the tests before");
    ThreadSpy started(calls_.get(), &CallsGeneratedInterface::callbackGroupCallStarted);
    ThreadSpy incoming(calls_.get(), &CallsGeneratedInterface::callbackIncomingCall);
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    answers_->clear();
    startCall(bertChat_);
    QVERIFY(!peer_.waitForWord("call-incoming", 1, annaChatAtBert_).isEmpty());
    QCOMPARE(words(peer_.ask("call-accept " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::Established), kWait);

    // Sent without waiting for a reply; the start of the call is observed at anna and bert
    // instead.
    carl_.command("call " + trioAtCarl_);
    QTRY_VERIFY_WITH_TIMEOUT(started.contains(QList<QVariant>{trio_}), kWait);
    QVERIFY(calls_->checkIfGroupCallExists(trio_));
    QVERIFY(!peer_.waitForWord("group-call-started", 1, trioAtBert_).isEmpty());
    // The group call's start must not have ended the talk with bert.
    QVERIFY(calls_->checkCallStillExists(bertChat_));

    // carl is alone in the group call, so his leaving ends it for everyone.
    QCOMPARE(words(carl_.ask("call-hangup " + trioAtCarl_)).value(0), QByteArray("ok"));
    QVERIFY(!carl_.waitForWord("group-call-ended", 1, trioAtCarl_).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!calls_->checkIfGroupCallExists(trio_), kWait);
    // Settled long before the call's end reached this core.
    QCOMPARE(incoming.count(), 0);
    // Neither the ring signal nor an incoming state for the group may have appeared during the
    // whole test.
    QVERIFY(!reached(states, trio_, CallState::Incoming));
    QVERIFY(calls_->checkCallStillExists(bertChat_));
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QVERIFY(!peer_.waitForWord("call-state", 3, number(int(CallState::NoConnection))).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!calls_->checkCallStillExists(bertChat_), kWait);
}

// The answer names dora, whom anna does not know yet: she is added and comes after the known
// members, which keep the order of the hashes.
void TestCallsMilestone::memberListAddsUnknownMembersLast() {
    const QByteArray doraHash = transfertest::loginHashOf(kDora);
    // dora never signed in: her card is put on the service as she would have published it.
    QByteArray doraCard;
    {
        QDataStream out(&doraCard, QIODevice::WriteOnly);
        // The stream version fixes how the strings and byte arrays are written, independent of the
        // Qt in use. The order of the fields below is part of the card's format.
        out.setVersion(QDataStream::Qt_5_4);
        out << qint8(1) << QStringLiteral("Dora") << QString() << QByteArray() << qint8(1)
            << qint8(0) << kDora;
    }
    server_->standin.server.contacts().setOwnCard(doraHash, {doraCard, QByteArray()}, {});
    const auto answers = std::make_shared<QList<QList<qint64>>>();
    const auto first = std::make_shared<bool>(false);
    // Counts the model's answers, the one emitted below and the two from the service, so the test
    // knows when no more are due.
    ThreadSpy modelAnswers(core_->callModel_.get(),
                           &CallModelInterface::callbackGroupCallActiveMembers);
    // Both requests and the emitted answer run in one block on the core's thread, so this answer
    // is handled before those of the service.
    onCoreThread([&] {
        calls_->getGroupCallMembers(
            trio_,
            GroupCallMembersDelegate(&facadeReceiver_, [first](QList<qint64>) { *first = true; }));
        // The later request replaces the first, whose delegate is never called.
        calls_->getGroupCallMembers(
            trio_, GroupCallMembersDelegate(
                       &facadeReceiver_, [answers](QList<qint64> ids) { answers->append(ids); }));
        // The model speaks of the chat by its id on the service, so the local id is converted
        // first. The hashes come as carl, dora, bert and must turn into carl, bert, dora: the
        // unknown one moves to the end.
        emit core_->callModel_->callbackGroupCallActiveMembers(
            static_cast<ChatInfoInterface*>(core_->chatsModel_.get())->getChatIdOnServer(trio_),
            {transfertest::loginHashOf(kCarl), doraHash, transfertest::loginHashOf(kBert)});
    });
    QTRY_COMPARE_WITH_TIMEOUT(answers->size(), 1, kWait);
    qint64 dora = 0;
    // dora's id exists only once the answer has been handled, so it is looked up after the wait.
    onCoreThread([&] { dora = core_->contactsModel_->getId(doraHash); });
    QVERIFY(dora > 0);
    QCOMPARE(answers->first(), (QList<qint64>{carl_contact_, bert_, dora}));
    // The service's own answers to both requests find none left.
    QTRY_COMPARE_WITH_TIMEOUT(modelAnswers.count(), 3, kWait);
    // With all three model answers in, the second delegate has been called once and the first not
    // at all.
    QCOMPARE(answers->size(), 1);
    QVERIFY(!*first);
}

// A voice message recorded outside any call carries anna's tone and reaches bert unchanged.
void TestCallsMilestone::voiceMessageTravelsAsAFile() {
    QVERIFY(bertChat_ > 0);
    const std::shared_ptr<AudioRecorderAndPlayerGeneratedInterface> voice =
        api_->audioRecorderAndPlayer();
    const std::shared_ptr<FilesGeneratedInterface> files = api_->createFilesManager();
    QVERIFY(voice && files);
    const QString folder = QStringLiteral("/.chats/%1").arg(bertChat_);
    const QString path = folder + QStringLiteral("/voice.ogg");
    onCoreThread([&] {
        // The recorder is given a path inside this folder, which is missing as long as nothing was
        // stored for the chat.
        if (!files->pathExist(folder)) files->createDirectory(folder);
    });
    QStringList answers;
    const auto answer = [&](const QString& name) {
        return Delegate<AudioRecorderAndPlayerResult>(
            &facadeReceiver_, [&answers, name](AudioRecorderAndPlayerResult result) {
                answers << name + ':' + QString::number(int(result));
            });
    };
    // Two seconds of the microphone, as its monitor counts them.
    MonitorRecorder microphone(daemon_.server(), QStringLiteral("mic-anna.monitor"));
    QVERIFY2(microphone.start(), qPrintable(microphone.errorString()));
    // The last call lets go of the device once its teardown ends: until then a start is Busy.
    QTRY_VERIFY_WITH_TIMEOUT(!callInProcess(), kWait);
    QElapsedTimer waited;
    waited.start();
    do {
        // Each attempt starts with an empty list, so the loop condition sees this attempt's answer
        // and not the Busy of the one before.
        answers.clear();
        // Called by name through the event loop, so the recorder runs on its own thread. The type
        // names in Q_ARG have to match the slot's spelling exactly, "Stoped" included, or the
        // invocation fails.
        QVERIFY(QMetaObject::invokeMethod(voice.get(), "startRecord", Qt::QueuedConnection,
                                          Q_ARG(QString, path),
                                          Q_ARG(CoreApi::RecordStarted, answer("started")),
                                          Q_ARG(CoreApi::RecordStoped, answer("stoped")),
                                          Q_ARG(CoreApi::RecordCanceled, answer("canceled"))));
        QTRY_VERIFY_WITH_TIMEOUT(!answers.isEmpty(), kWait);
    } while (answers.first() ==
                 QStringLiteral("started:%1").arg(int(AudioRecorderAndPlayerResult::Busy)) &&
             !waited.hasExpired(kWait));
    // The list is compared whole: started without error, and neither stopped nor canceled yet.
    QCOMPARE(answers, QStringList{"started:0"});
    microphone.clear();
    QVERIFY(microphone.waitForSamples(2 * kSecond, kWait));
    QVERIFY(QMetaObject::invokeMethod(voice.get(), "stopRecord", Qt::QueuedConnection));
    QTRY_COMPARE_WITH_TIMEOUT(answers, (QStringList{"started:0", "stoped:0"}), kWait);
    QList<short> pcm;
    onCoreThread([&] { pcm = AudioUtils::getPCM(files->getFile(path)); });
    QVERIFY(!pcm.isEmpty());
    // The decoded file, not just the live microphone, must carry anna's tone as the strongest of
    // the three.
    QCOMPARE(ToneDetector::strongest(pcm.toVector(), kTones).frequency, kAnnaHz);

    ThreadSpy added(chats_.get(), &ChatsGeneratedInterface::callbackMessageAdded2);
    // Lines printed so far are left out below, so an older incoming message in the same chat is
    // not taken for this one.
    const int seen = peer_.lines().size();
    onCoreThread([&] { chats_->sendChatMessageWithFile(bertChat_, path, QString()); });
    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), kWait);
    const qint64 sent = added.first().at(1).toLongLong();
    QByteArray atBert;
    // Looks again on each poll and sets atBert as a side effect, which the download command then
    // uses.
    const auto arrived = [&] {
        for (const QByteArray& line : peer_.lines().mid(seen)) {
            const QByteArrayList fields = words(line);
            if (fields.value(0) == "added" && fields.value(1) == annaChatAtBert_ &&
                fields.value(3) == number(int(MessageType::Incoming)))
                atBert = fields.value(2);
        }
        return !atBert.isEmpty();
    };
    QTRY_VERIFY_WITH_TIMEOUT(arrived(), kWait);
    QCOMPARE(words(peer_.ask("facade-download " + atBert)).value(0), QByteArray("ok"));
    const QByteArray here = storedFile(sent).first;
    QVERIFY(!here.isEmpty());
    QByteArrayList there;
    // Asks bert again until the file he holds matches the one stored here, since the download goes
    // on after the command was answered.
    QTRY_VERIFY_WITH_TIMEOUT(
        (there = words(peer_.ask("facade-file " + atBert)), there.value(2) == here), kWait);
}

// Creates the folder if needed, so the path can be recorded into at once. It needs bertChat_ to be
// set.
QString TestCallsMilestone::voicePath(const QString& name) {
    const std::shared_ptr<FilesGeneratedInterface> files = api_->createFilesManager();
    const QString folder = QStringLiteral("/.chats/%1").arg(bertChat_);
    onCoreThread([&] {
        if (!files->pathExist(folder)) files->createDirectory(folder);
    });
    return folder + '/' + name;
}

void TestCallsMilestone::startRecording(const QString& path) {
    // A call a failed test left running.
    if (calls_->checkCallStillExists(bertChat_)) onCoreThread([&] { calls_->hangup(bertChat_); });
    // The device is let go only when the teardown of the call is through, which may be later than
    // the signal of its end.
    QTRY_VERIFY_WITH_TIMEOUT(!callInProcess(), kWait);
    QElapsedTimer waited;
    waited.start();
    // A start may still be answered Busy after that, so it is tried again until kWait has passed.
    // Another error ends the loop at once and fails the comparison below.
    do {
        voiceAnswers_->clear();
        QVERIFY(QMetaObject::invokeMethod(voice_.get(), "startRecord", Qt::QueuedConnection,
                                          Q_ARG(QString, path),
                                          Q_ARG(CoreApi::RecordStarted, voiceAnswer("started")),
                                          Q_ARG(CoreApi::RecordStoped, voiceAnswer("stoped")),
                                          Q_ARG(CoreApi::RecordCanceled, voiceAnswer("canceled"))));
        QTRY_VERIFY_WITH_TIMEOUT(!voiceAnswers_->isEmpty(), kWait);
    } while (voiceAnswers_->first() ==
                 QStringLiteral("started:%1").arg(int(AudioRecorderAndPlayerResult::Busy)) &&
             !waited.hasExpired(kWait));
    QCOMPARE(*voiceAnswers_, QStringList{"started:0"});
}

// The spy exists before bert calls, so the ring cannot slip by. The call is left ringing, and the
// caller decides whether it is accepted or given up.
void TestCallsMilestone::bertRings() {
    ThreadSpy incoming(calls_.get(), &CallsGeneratedInterface::callbackIncomingCall);
    QCOMPARE(words(peer_.ask("call " + annaChatAtBert_)).value(0), QByteArray("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(incoming.contains(QList<QVariant>{bertChat_}), kWait);
}

QList<short> TestCallsMilestone::recordedPcm(const QString& path) {
    const std::shared_ptr<FilesGeneratedInterface> files = api_->createFilesManager();
    QList<short> pcm;
    onCoreThread([&] { pcm = AudioUtils::getPCM(files->getFile(path)); });
    return pcm;
}

void TestCallsMilestone::callDuringARecording_data() {
    QTest::addColumn<QByteArray>("answer");
    // Accepted, the call takes the microphone: the note ends there and is kept as recorded.
    QTest::newRow("accepted") << QByteArray("accept");
    // Rung only, as when anna declines: the note goes on until she stops it.
    QTest::newRow("given up") << QByteArray("giveup");
}

// bert calls while anna records a voice message.
void TestCallsMilestone::callDuringARecording() {
    QFETCH(QByteArray, answer);
    QVERIFY(bertChat_ > 0);
    // The data row is part of the file name, so the second run does not read or overwrite the note
    // of the first.
    const QString path = voicePath(QStringLiteral("during-call-%1.ogg").arg(QString(answer)));
    MonitorRecorder microphone(daemon_.server(), QStringLiteral("mic-anna.monitor"));
    QVERIFY2(microphone.start(), qPrintable(microphone.errorString()));
    startRecording(path);
    if (QTest::currentTestFailed()) return;
    // Counting starts after the recorder has answered, so the note holds about one second before
    // bert rings.
    microphone.clear();
    QVERIFY(microphone.waitForSamples(kSecond, kWait));
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    bertRings();
    if (QTest::currentTestFailed()) return;

    if (answer == "accept") {
        onCoreThread([&] { calls_->acceptVoiceCall(bertChat_); });
        QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::Established), kWait);
        // The note ends by itself, kept, and the recording bit goes.
        QTRY_COMPARE_WITH_TIMEOUT(*voiceAnswers_, (QStringList{"started:0", "stoped:0"}), kWait);
        // The second bit is the recording one; it may go a moment after the answer has come.
        QTRY_VERIFY_WITH_TIMEOUT(!stateBits().second, kWait);
        onCoreThread([&] { calls_->hangup(bertChat_); });
    } else {
        // bert withdraws the call, so it is never accepted and the microphone stays with the note.
        QCOMPARE(words(peer_.ask("call-hangup " + annaChatAtBert_)).value(0), QByteArray("ok"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::NoConnection), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!callInProcess(), kWait);
    if (answer != "accept") {
        // After a ring that came to nothing there is still only the start answer, and the note
        // runs on for another second.
        QCOMPARE(*voiceAnswers_, QStringList{"started:0"});
        QVERIFY(stateBits().second);
        microphone.clear();
        QVERIFY(microphone.waitForSamples(kSecond, kWait));
    }
    // In the accepted case the note has already ended, and this extra stop must add no further
    // answer: the list stays at the same two entries.
    QVERIFY(QMetaObject::invokeMethod(voice_.get(), "stopRecord", Qt::QueuedConnection));
    QTRY_COMPARE_WITH_TIMEOUT(*voiceAnswers_, (QStringList{"started:0", "stoped:0"}), kWait);
    QVERIFY(!stateBits().second);
    // The allowance of 1600 samples is a tenth of a second: at least 14400 samples are needed
    // after an accepted call, and 30400 after one given up.
    const QList<short> pcm = recordedPcm(path);
    // At least the second before the ring, and after a ring only, the second after it too.
    QVERIFY2(pcm.size() >= (answer == "accept" ? 1 : 2) * kSecond - 1600,
             qPrintable(QString::number(pcm.size())));
    QCOMPARE(ToneDetector::strongest(pcm.toVector(), kTones).frequency, kAnnaHz);
}

// A voice message playing when a call takes the speaker ends as interrupted, and plays to its
// end once the call is over.
void TestCallsMilestone::callDuringAPlayback() {
    QVERIFY(bertChat_ > 0);
    const QString path = voicePath(QStringLiteral("to-play.ogg"));
    MonitorRecorder microphone(daemon_.server(), QStringLiteral("mic-anna.monitor"));
    QVERIFY2(microphone.start(), qPrintable(microphone.errorString()));
    startRecording(path);
    if (QTest::currentTestFailed()) return;
    microphone.clear();
    // Three seconds of sound leave the call time to arrive while the note is playing.
    QVERIFY(microphone.waitForSamples(3 * kSecond, kWait));
    QVERIFY(QMetaObject::invokeMethod(voice_.get(), "stopRecord", Qt::QueuedConnection));
    QTRY_COMPARE_WITH_TIMEOUT(*voiceAnswers_, (QStringList{"started:0", "stoped:0"}), kWait);

    const auto progress = std::make_shared<QList<float>>();
    // Used for both playbacks. It clears both lists first, so progress seen afterwards belongs to
    // this one. A check failing inside returns only from the lambda.
    const auto play = [&] {
        voiceAnswers_->clear();
        progress->clear();
        QVERIFY(QMetaObject::invokeMethod(
            voice_.get(), "startPlay", Qt::QueuedConnection, Q_ARG(QString, path),
            Q_ARG(CoreApi::PlayStarted, voiceAnswer("started")),
            Q_ARG(CoreApi::PlayStoped, voiceAnswer("stoped")),
            Q_ARG(CoreApi::ProgressChanged,
                  CoreApi::ProgressChanged(&facadeReceiver_,
                                           [progress](float p) { progress->append(p); }))));
        QTRY_VERIFY_WITH_TIMEOUT(!voiceAnswers_->isEmpty(), kWait);
        QCOMPARE(*voiceAnswers_, QStringList{"started:0"});
    };
    play();
    // Progress shows that playing is under way before bert rings, so the call meets a playback and
    // not its preparation.
    QTRY_VERIFY_WITH_TIMEOUT(!progress->isEmpty(), kWait);
    ThreadSpy states(calls_.get(), &CallsGeneratedInterface::callbackStateVoiceChanged);
    bertRings();
    if (QTest::currentTestFailed()) return;
    onCoreThread([&] { calls_->acceptVoiceCall(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::Established), kWait);
    // The stop answer must say Interrupted and not 0, as only this tells an aborted playback from
    // one that reached its end.
    QTRY_COMPARE_WITH_TIMEOUT(
        *voiceAnswers_,
        (QStringList{
            "started:0",
            QStringLiteral("stoped:%1").arg(int(AudioRecorderAndPlayerResult::Interrupted))}),
        kWait);
    // The first bit is the playing one.
    QTRY_VERIFY_WITH_TIMEOUT(!stateBits().first, kWait);
    onCoreThread([&] { calls_->hangup(bertChat_); });
    QTRY_VERIFY_WITH_TIMEOUT(reached(states, bertChat_, CallState::NoConnection), kWait);
    QTRY_VERIFY_WITH_TIMEOUT(!callInProcess(), kWait);

    // Plays the same file once more; this time the stop answer must be 0. It waits with the longer
    // limit, since the whole note has to run.
    play();
    QTRY_COMPARE_WITH_TIMEOUT(*voiceAnswers_, (QStringList{"started:0", "stoped:0"}), kVoiceWait);
    QVERIFY(!progress->isEmpty());
}

// carl's group call, not answered here, is known from another thread until this core loses its
// connection, which ends it here.
void TestCallsMilestone::goingOfflineEndsKnownGroupCalls() {
    makeTrio();
    if (QTest::currentTestFailed()) return;
    ThreadSpy started(calls_.get(), &CallsGeneratedInterface::callbackGroupCallStarted);
    ThreadSpy ended(calls_.get(), &CallsGeneratedInterface::callbackGroupCallEnded);
    carl_.command("call " + trioAtCarl_);
    QTRY_VERIFY_WITH_TIMEOUT(started.contains(QList<QVariant>{trio_}), kWait);
    // anna never joins this call, yet its start time is known here and can be read from another
    // thread.
    QVERIFY(groupCallFromElsewhere());
    QVERIFY(ended.isEmpty());

    const QByteArray anna = transfertest::loginHashOf(kAnna);
    for (const nuvaro::standin::SessionInfo& session : server_->standin.server.sessions())
        if (session.loginHash == anna) server_->standin.server.resetSession(session.id);
    QTRY_VERIFY_WITH_TIMEOUT(ended.contains(QList<QVariant>{trio_}), kWait);
    QVERIFY(!groupCallFromElsewhere());
    // The end of a group call in a group this core has no chat of names no chat.
    ended.clear();
    onCoreThread([&] { emit core_->callModel_->callbackGroupCallEnded(0x7FFF0001); });
    // The list must hold exactly one signal, with chat id 0.
    QTRY_COMPARE_WITH_TIMEOUT(ended, QList<QList<QVariant>>{QList<QVariant>{qint64(0)}}, kWait);
    // Waits until this core has come back, so that the test does not leave it offline.
    QTRY_VERIFY_WITH_TIMEOUT(online(), 20000);
    // The call ended only for anna's core, so carl still has to hang up to end it on the service.
    QCOMPARE(words(carl_.ask("call-hangup " + trioAtCarl_)).value(0), QByteArray("ok"));
    QVERIFY(!carl_.waitForWord("group-call-ended", 1, trioAtCarl_).isEmpty());
}

QTEST_MAIN(TestCallsMilestone)
#include "tst_callsmilestone.moc"
