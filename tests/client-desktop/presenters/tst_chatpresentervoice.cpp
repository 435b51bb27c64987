/*
 * Records voice notes through ChatPresenter against a running audio server and follows each
 * recording through the states Idle, Starting, Recording and Cancelling. A request goes from the
 * presenter to the audio repository, whose started, stopped and canceled signals carry the note's
 * path and a result back. The tests spy on these signals and also emit them by hand to produce
 * answers the recorder would not give. The first test sends a note and keeps its id and path,
 * which the playback test needs.
 */
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>
#include <memory>

#include "chatpresenterfixture.h"
#include "core/api/messages/types/mimetypes.h"
#include "oggopusseconds.h"
#include "pulsetestdaemon.h"
#include "repositories/iaudiodevicerepository.h"

// The chat presenter's voice notes over a real core signed in to the stand-in as anna, recording
// through the audio device repository and the voice-message facade from the microphone of a
// private PulseAudio server, and sending to the peer program (bert) in the single chat. The
// steps share one core and run in order; each leaves the recorder idle.

using namespace presentertest;

namespace {

using Result = CoreApi::AudioRecorderAndPlayerResult;

// Capture 1 is the chat id, capture 2 the number that notes begun in the same second share, and
// capture 3 the optional counter with its underscore. For example
// "/.chats/12/voice_message_500_2.ogg" gives "12", "500" and "_2"; without a counter the third is
// empty.
const QRegularExpression kNoteName(
    QStringLiteral("^/\\.chats/(\\d+)/voice_message_(\\d+)(_\\d+)?\\.ogg$"));

}  // namespace

class TestChatPresenterVoice : public ChatPresenterFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    void cleanup() { answers_.verify(); }

    void recordedNoteReachesThePeer();
    void playbackCommandsReachTheRepository();
    void busyRecorderCancelsTheRecording();
    void cancelledNoteIsNotSent();
    void cancelBeforeTheStartIsConfirmed();
    void leftRecordingIsDropped_data();
    void leftRecordingIsDropped();
    void answersOfOtherPathsChangeNothing();
    void unexpectedAnswers_data();
    void unexpectedAnswers();
    void notesOfOneSecondGetTheirOwnNames();

private:
    // Looks the repository up in the registry on each call. initTestCase() checks once that it is
    // there after the client has started, and the tests use it without a check of their own.
    IAudioDeviceRepository* audio() { return Registry::objectAs<IAudioDeviceRepository>(); }
    // Starts recording and answers the note's path once the recorder confirmed it.
    QString startRecording(ChatPresenter& presenter);

    // A member of the test object, so the audio server is still there when cleanupTestCase() stops
    // the client.
    PulseTestDaemon daemon_{1, {{"spk", "mic", 440}}};
    // Stays 0 until recordedNoteReachesThePeer() has sent its note. The playback test refuses to
    // run on 0.
    qint64 sentNote_ = 0;
    QString sentPath_;
};

void TestChatPresenterVoice::initTestCase() {
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    // Before the core exists: its audio backend reads them when it first connects.
    daemon_.applyToThisProcess();
    // A recording needs a source to open, so the microphone is waited for before the client is
    // started.
    QVERIFY2(daemon_.waitForMicrophone(), qPrintable(daemon_.serverOutput()));
    startWithChat();
    if (QTest::currentTestFailed()) return;
    QVERIFY(audio());
}

// Both spies are set up before the request so that no answer is missed. The presenter's signal
// says that recording has begun, but the path is read from the repository's signal. If no
// confirmation comes in time the result is empty, which callers check before they go on.
QString TestChatPresenterVoice::startRecording(ChatPresenter& presenter) {
    QSignalSpy started(&presenter, &ChatPresenter::voiceRecordStarted);
    QSignalSpy asked(audio(), &IAudioDeviceRepository::recordStarted);
    presenter.startVoiceRecord();
    if (!started.wait(twocores::kWait)) return {};
    return asked.value(0).value(0).toString();
}

void TestChatPresenterVoice::recordedNoteReachesThePeer() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy started(&presenter, &ChatPresenter::voiceRecordStarted);
    QSignalSpy finished(&presenter, &ChatPresenter::voiceRecordFinished);
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy asked(audio(), &IAudioDeviceRepository::recordStarted);

    presenter.startVoiceRecord();
    // The state changes within the call, before the recorder has answered.
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Starting);
    // While starting a second start and a finish do nothing.
    presenter.startVoiceRecord();
    presenter.finishVoiceRecord();
    QVERIFY(started.wait(twocores::kWait));
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Recording);
    // Leaves time for an answer to the second start to come in. The single answer counted next
    // shows that it never reached the recorder.
    settle();
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.at(0).at(1).value<Result>(), Result::Ok);
    sentPath_ = asked.at(0).at(0).toString();
    const QRegularExpressionMatch name = kNoteName.match(sentPath_);
    QVERIFY2(name.hasMatch(), qPrintable(sentPath_));
    // The folder in the note's path must be that of the bound chat.
    QCOMPARE(name.captured(1).toLongLong(), chat_);

    // About a second of the microphone's tone.
    QTest::qWait(1000);
    // Set up before the finish, so the first message it records is the note itself.
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    presenter.finishVoiceRecord();
    QVERIFY(finished.wait(twocores::kWait));
    QCOMPARE(canceled.size(), 0);
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Idle);

    // In the peer's notice word 1 is its chat and word 2 its id for the message. The id is what
    // the detail, download and file commands below take.
    const QByteArrayList incoming = nextIncomingAtPeer();
    QCOMPARE(incoming.value(1), peerChat_);
    const QByteArrayList detail = twocores::words(peer_.ask("detail " + incoming.value(2)));
    QCOMPARE(detail.value(2), QByteArray(CoreApi::MIMETYPE_VOICE));
    QCOMPARE(twocores::words(peer_.ask("download " + incoming.value(2))).value(0),
             QByteArray("ok"));
    QByteArrayList atPeer;
    // The peer must be asked to download before it can describe the file, and it may need some
    // time for that. Assigning inside the polled expression keeps the answer that ended the wait
    // for the comparison below.
    QTRY_VERIFY_WITH_TIMEOUT(
        (atPeer = twocores::words(peer_.ask("file " + incoming.value(2)))).value(0) == "ok",
        twocores::kWait);

    QTRY_VERIFY_WITH_TIMEOUT(!added.isEmpty(), twocores::kWait);
    sentNote_ = added.at(0).at(1).toLongLong();
    // The first half of the pair must equal word 2 of the peer's answer about its own copy. The
    // second half is where the note lies in the container, from which its length is read.
    const QPair<QByteArray, QString> here = storedFile(sentNote_);
    QCOMPARE(atPeer.value(2), here.first);
    const double seconds = oggOpusSeconds(readContainer(here.second));
    // The wait above lasted about one second. The wide bounds allow for a slow start or a busy
    // machine, and still catch a note with next to no sound in it or one that ran on.
    QVERIFY2(seconds > 0.3 && seconds < 5, qPrintable(QString::number(seconds)));
    // Nothing else went to the peer.
    settle();
    QCOMPARE(asked.size(), 1);
}

void TestChatPresenterVoice::playbackCommandsReachTheRepository() {
    QVERIFY(sentNote_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy playing(audio(), &IAudioDeviceRepository::playStarted);
    QSignalSpy paused(audio(), &IAudioDeviceRepository::playPaused);
    QSignalSpy resumed(audio(), &IAudioDeviceRepository::playResumed);
    QSignalSpy stopped(audio(), &IAudioDeviceRepository::playStopped);
    // The note is addressed by a URL with the container scheme, while the repository's answers
    // carry only its path. The expected labels therefore hold sentPath_ and not the URL.
    QUrl url;
    url.setScheme(QStringLiteral("container"));
    url.setPath(sentPath_);
    const QVariantList labels{chat_, sentNote_, sentPath_, QVariant::fromValue(Result::Ok)};

    // Each command waits for its answer before the next is given, so that pause meets a playing
    // note and resume a paused one.
    presenter.playVoiceMessage(sentNote_, url);
    QVERIFY(playing.wait(twocores::kWait));
    QCOMPARE(playing.at(0), labels);
    presenter.pauseVoiceMessage(sentNote_, url);
    QVERIFY(paused.wait(twocores::kWait));
    QCOMPARE(paused.at(0), labels);
    // The seek comes while the note is paused and no answer to it is watched; the resume that
    // follows must still be confirmed for the same note.
    presenter.seekVoiceMessage(50);
    presenter.resumeVoiceMessage(sentNote_, url);
    QVERIFY(resumed.wait(twocores::kWait));
    QCOMPARE(resumed.at(0), labels);
    presenter.stopVoiceMessage();
    // Polls the spy instead of calling its wait(), which would miss an answer given before the
    // wait began. The comparison below covers chat, message and path and leaves the result open.
    QTRY_VERIFY_WITH_TIMEOUT(!stopped.isEmpty(), twocores::kWait);
    QCOMPARE(stopped.at(0).mid(0, 3), labels.mid(0, 3));
}

// The recorder answers Busy while a call holds the microphone; here the test turns the real
// answer into Busy before the presenter sees it.
void TestChatPresenterVoice::busyRecorderCancelsTheRecording() {
    QObject hook;
    bool turned = false;
    // Qt calls slots in the order they were connected, and this one is connected before the
    // presenter exists, so it runs first. It emits Busy from within the real Ok, so the presenter
    // meets Busy first and the Ok afterwards, when it is already idle. The nested signal passes
    // through here too and is let go because its result is not Ok. The connection ends with the
    // hook object, so later tests get the real answers.
    connect(audio(), &IAudioDeviceRepository::recordStarted, &hook,
            [&](const QString& path, Result result) {
                if (turned || result != Result::Ok) return;
                turned = true;
                emit audio()->recordStarted(path, Result::Busy);
            });
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy started(&presenter, &ChatPresenter::voiceRecordStarted);
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy stoppedAnswers(audio(), &IAudioDeviceRepository::recordStopped);
    presenter.startVoiceRecord();
    QVERIFY(canceled.wait(twocores::kWait));
    QVERIFY(turned);
    // The real Ok has reached the presenter by now as well. It must neither announce a start nor
    // cancel a second time.
    settle();
    QCOMPARE(canceled.size(), 1);
    QCOMPARE(started.size(), 0);
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Idle);
    QCOMPARE(log_->count(QStringLiteral(
                 "ChatPresenter onVoiceRecordStarted Audio device repository request error Busy")),
             1);

    // The recording went on regardless; its stop finds the presenter idle.
    audio()->requestCancelRecord();
    QVERIFY(stoppedAnswers.wait(twocores::kWait));
    settle();
    QCOMPARE(canceled.size(), 1);
}

void TestChatPresenterVoice::cancelledNoteIsNotSent() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    const QString path = startRecording(presenter);
    QVERIFY(!path.isEmpty());
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy finished(&presenter, &ChatPresenter::voiceRecordFinished);
    QSignalSpy stoppedAnswers(audio(), &IAudioDeviceRepository::recordStopped);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    presenter.cancelVoiceRecord();
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Cancelling);
    QVERIFY(canceled.wait(twocores::kWait));
    // The recorder answered the cancel as a stop, Ok.
    QCOMPARE(stoppedAnswers.size(), 1);
    // A stop and a cancel are both answered through recordStopped, and here with Ok. What keeps
    // this note from being sent is the presenter's own Cancelling state, not the answer.
    QCOMPARE(stoppedAnswers.at(0), (QVariantList{path, QVariant::fromValue(Result::Ok)}));
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Idle);
    settle();
    QCOMPARE(finished.size(), 0);
    QCOMPARE(added.size(), 0);
    // The dropped file may be deleted a little after the cancel is announced, so its absence is
    // polled.
    QTRY_VERIFY_WITH_TIMEOUT(!containerHas(path), twocores::kWait);
}

// The recorder takes requests in order: a cancel right behind the start ends that recording.
void TestChatPresenterVoice::cancelBeforeTheStartIsConfirmed() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy started(&presenter, &ChatPresenter::voiceRecordStarted);
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy startAnswers(audio(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy stoppedAnswers(audio(), &IAudioDeviceRepository::recordStopped);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    // Earlier tests have already logged warnings with this beginning, the Busy one among them, so
    // the count is compared with its value from before.
    const int warnedBefore = log_->count(QStringLiteral("ChatPresenter onVoiceRecord"));
    presenter.startVoiceRecord();
    presenter.cancelVoiceRecord();
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Cancelling);
    QVERIFY(canceled.wait(twocores::kWait));
    // The recorder did start and then stop, both under one path. The presenter is already
    // cancelling when the Ok for the start arrives, so it must not go to Recording, announce a
    // start or log a warning.
    QCOMPARE(startAnswers.size(), 1);
    QCOMPARE(stoppedAnswers.size(), 1);
    const QString path = startAnswers.at(0).at(0).toString();
    QCOMPARE(stoppedAnswers.at(0).at(0).toString(), path);
    settle();
    QCOMPARE(started.size(), 0);
    QCOMPARE(canceled.size(), 1);
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Idle);
    QCOMPARE(log_->count(QStringLiteral("ChatPresenter onVoiceRecord")), warnedBefore);
    QCOMPARE(added.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!containerHas(path), twocores::kWait);
}

void TestChatPresenterVoice::leftRecordingIsDropped_data() {
    // The first column chooses between deleting the presenter and binding it to chat 0. The second
    // tells whether the start has been answered before that happens.
    QTest::addColumn<bool>("destroyed");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("presenter destroyed while recording") << true << true;
    QTest::newRow("presenter destroyed while starting") << true << false;
    QTest::newRow("another chat while recording") << false << true;
}

// A screen that goes away, or turns to another chat, leaves no recording running and sends no
// half-recorded note.
void TestChatPresenterVoice::leftRecordingIsDropped() {
    QFETCH(bool, destroyed);
    QFETCH(bool, confirmed);
    // Held by pointer so that the test can destroy it halfway. The spies below watch the
    // repository and not the presenter, so they go on counting after it is gone.
    auto presenter = std::make_unique<ChatPresenter>();
    presenter->setChatId(chat_);
    QSignalSpy startAnswers(audio(), &IAudioDeviceRepository::recordStarted);
    QSignalSpy stoppedAnswers(audio(), &IAudioDeviceRepository::recordStopped);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    if (confirmed) {
        QVERIFY(!startRecording(*presenter).isEmpty());
    } else {
        presenter->startVoiceRecord();
    }
    if (destroyed) {
        presenter.reset();
    } else {
        QSignalSpy state(presenter.get(), &ChatPresenter::voiceRecordStateChanged);
        // Leaving the chat makes the presenter idle at once, without waiting for the recorder. The
        // recorder's stop answer is waited for further down.
        presenter->setChatId(0);
        QCOMPARE(presenter->voiceRecordState(), ChatPresenter::Idle);
        QVERIFY(!state.isEmpty());
    }
    QTRY_COMPARE_WITH_TIMEOUT(stoppedAnswers.size(), 1, twocores::kWait);
    // Read only after the stop answer: in the row that does not wait for the start, the start
    // answer may come after the presenter is gone.
    const QString path = startAnswers.value(0).value(0).toString();
    QVERIFY(!path.isEmpty());
    QCOMPARE(stoppedAnswers.at(0).at(0).toString(), path);
    QTRY_VERIFY_WITH_TIMEOUT(!containerHas(path), twocores::kWait);
    settle();
    QCOMPARE(added.size(), 0);
    // The recorder is free for the next note.
    ChatPresenter next;
    next.setChatId(chat_);
    QSignalSpy canceled(&next, &ChatPresenter::voiceRecordCanceled);
    // If the dropped recording were still running, the new one would not be confirmed and the path
    // would come back empty.
    QVERIFY(!startRecording(next).isEmpty());
    next.cancelVoiceRecord();
    QVERIFY(canceled.wait(twocores::kWait));
}

void TestChatPresenterVoice::answersOfOtherPathsChangeNothing() {
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    const QString path = startRecording(presenter);
    QVERIFY(!path.isEmpty());
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy finished(&presenter, &ChatPresenter::voiceRecordFinished);
    // The foreign path begins with the whole of the real one, so a comparison by prefix would take
    // it for the same note.
    const QString other = path + QStringLiteral(".other");
    // The answers are emitted directly and have been handled when the checks below run, so no wait
    // is needed. They cover a good stop, a failed stop and a refused start, and none may touch the
    // recording under way.
    emit audio()->recordStopped(other, Result::Ok);
    emit audio()->recordStopped(other, Result::GeneralError);
    emit audio()->recordStarted(other, Result::Busy);
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Recording);
    QCOMPARE(canceled.size(), 0);
    QCOMPARE(finished.size(), 0);

    // Ends the real recording, which the foreign answers did not stop, so that the next test finds
    // the recorder free.
    presenter.cancelVoiceRecord();
    QVERIFY(canceled.wait(twocores::kWait));
}

void TestChatPresenterVoice::unexpectedAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("ownPath");
    // Kept as an int so that a row can carry a number that is no member of the enum, as 42 is not.
    // It is cast back just before the signal is emitted. The warning column holds the text after
    // the presenter's name, and an empty one means that nothing may be logged.
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");
    QTest::newRow("stop failed") << "stopped" << true << int(Result::Interrupted)
                                 << "onVoiceRecordStopped Audio device repository request error "
                                    "Interrupted";
    QTest::newRow("stop of no known result")
        << "stopped" << true << 42
        << "onVoiceRecordStopped Audio device repository request error "
           "::CoreApi::AudioRecorderAndPlayerResult(<Invalid>)";
    QTest::newRow("canceled") << "canceled" << true << int(Result::Ok) << QString();
    // Unlike a stop, a canceled answer under a foreign path is not ignored: it ends the recording
    // and is logged as an error even though its result is Ok.
    QTest::newRow("canceled, another path")
        << "canceled" << false << int(Result::Ok)
        << "onVoiceRecordCanceled Audio device repository request error Ok";
    QTest::newRow("canceled, failed") << "canceled" << true << int(Result::NotStarted)
                                      << "onVoiceRecordCanceled Audio device repository request "
                                         "error NotStarted";
}

// The answers the recorder does not give by itself end the recording as the state table says;
// the recorder is then stopped behind the presenter's back.
void TestChatPresenterVoice::unexpectedAnswers() {
    QFETCH(QString, answer);
    QFETCH(bool, ownPath);
    QFETCH(int, result);
    QFETCH(QString, warning);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    const QString path = startRecording(presenter);
    QVERIFY(!path.isEmpty());
    QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    const int warnedBefore = log_->count(QStringLiteral("ChatPresenter onVoiceRecord"));
    const QString labelled = ownPath ? path : path + QStringLiteral(".other");
    if (answer == "stopped") {
        emit audio()->recordStopped(labelled, Result(result));
    } else {
        emit audio()->recordCanceled(labelled, Result(result));
    }
    // Every row must end the same way, with one cancellation and an idle presenter; the rows
    // differ only in what is logged.
    QCOMPARE(canceled.size(), 1);
    QCOMPARE(presenter.voiceRecordState(), ChatPresenter::Idle);
    if (warning.isEmpty()) {
        QCOMPARE(log_->count(QStringLiteral("ChatPresenter onVoiceRecord")), warnedBefore);
    } else {
        // Compared with 1 and not with an earlier count, so each row's warning has to be a text
        // that no other step of the run logs.
        QCOMPARE(log_->count(QStringLiteral("ChatPresenter ") + warning), 1);
    }
    // The real stop answer that follows finds the presenter idle and sends nothing.
    QSignalSpy stoppedAnswers(audio(), &IAudioDeviceRepository::recordStopped);
    // The recorder took no part in the made-up answer and is still recording, so it is stopped
    // through the repository. Without this the next test would find it occupied.
    audio()->requestStopRecord();
    QVERIFY(stoppedAnswers.wait(twocores::kWait));
    settle();
    QCOMPARE(canceled.size(), 1);
    QCOMPARE(added.size(), 0);
}

// Two notes begun within one second of one chat would share a file; the later one is numbered.
void TestChatPresenterVoice::notesOfOneSecondGetTheirOwnNames() {
    // Whether both notes begin in the same second depends on the clock, so up to five pairs are
    // made. The first pair that shares a second decides the test, and the others are skipped.
    for (int attempt = 0; attempt < 5; ++attempt) {
        ChatPresenter presenter;
        presenter.setChatId(chat_);
        QSignalSpy canceled(&presenter, &ChatPresenter::voiceRecordCanceled);
        QStringList paths;
        for (int note = 0; note < 2; ++note) {
            paths << startRecording(presenter);
            // The first note is cancelled, and the cancel confirmed, before the second begins, as
            // there is one recorder. The second must still get a new number although the first was
            // dropped.
            presenter.cancelVoiceRecord();
            QVERIFY(canceled.wait(twocores::kWait));
        }
        QStringList seconds;
        for (const QString& path : qAsConst(paths)) {
            const QRegularExpressionMatch name = kNoteName.match(path);
            QVERIFY2(name.hasMatch(), qPrintable(path));
            seconds << name.captured(2);
        }
        // The clock moved on between the two starts: that tells nothing, so try again.
        if (seconds.at(0) != seconds.at(1)) continue;
        // A note of an earlier step may have begun in the same second.
        const QString base =
            QStringLiteral("/.chats/%1/voice_message_%2").arg(chat_).arg(seconds.at(0));
        // The counter of the first note gives the starting point: no suffix means 0, "_2" means 2.
        // If an earlier test already took the plain name in that second, the first note here ends
        // in "_1", n is 1, and the second must end in "_2".
        const QString firstSuffix = kNoteName.match(paths.at(0)).captured(3);
        const int n = firstSuffix.isEmpty() ? 0 : firstSuffix.mid(1).toInt();
        // Builds the expected name for a counter value. 0 stands for the plain name, which carries
        // no number.
        const auto numbered = [&](int k) {
            return k == 0 ? base + QStringLiteral(".ogg") : base + QStringLiteral("_%1.ogg").arg(k);
        };
        QCOMPARE(paths, (QStringList{numbered(n), numbered(n + 1)}));
        return;
    }
    // Reached only when the second changed between the two starts in all five attempts, so the
    // naming was never put to the test.
    QFAIL("every attempt crossed a second");
}

// The moc file included below belongs to this class; the signal and slot code that Q_OBJECT calls
// for is defined there.
QTEST_MAIN(TestChatPresenterVoice)
#include "tst_chatpresentervoice.moc"
