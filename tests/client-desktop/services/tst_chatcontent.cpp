#include <QCryptographicHash>
#include <QSignalSpy>
#include <QtTest>

#include "chatfilesfixture.h"
#include "entries/attachmentmessageentry.h"
#include "entries/imagemessageentry.h"
#include "entries/imessagerepository.h"
#include "entries/voicemessageentry.h"
#include "logcapture.h"
#include "pulsetestdaemon.h"
#include "registry.h"
#include "repositories/iaudiodevicerepository.h"
#include "services/chatservice.h"
#include "services/containerfileservice.h"

// The chat service's content transfers and entry updates on the GUI thread over a real core
// signed in to the stand-in as anna, with the peer program as bert in their single chat: files,
// an image and a voice message from the peer, files of anna's that the stand-in refuses or
// stalls, exports of the container file service and playback of the audio device repository
// through a private PulseAudio server. The steps run in order over one core.

namespace {

using Chats = CoreApi::ChatsGeneratedInterface;
using CoreState = CoreApi::MessageContentState;
using Knobs = nuvaro::standin::MessageService::Knobs;

constexpr int kLongWait = 60000;

QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// An entry as one messageChanged found it.
struct Seen {
    int state = -1;
    double progress = 0;
};

}  // namespace

class TestChatContent : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void downloadStopAndRestart();
    void uploadAfterAFailure();
    void stopASlowedUpload();
    void transfersInAnotherStateDoNothing_data();
    void transfersInAnotherStateDoNothing();
    void imageResize();
    void resizesNotAskedFor_data();
    void resizesNotAskedFor();
    void exports_data();
    void exports();
    void voicePlayback();
    void failedPlaybackMarksTheError();
    void updatesThatChangeNothing_data();
    void updatesThatChangeNothing();
    void withoutMessageRepository_data();
    void withoutMessageRepository();

private:
    ChatService* service() { return static_cast<ChatService*>(client_->chatService()); }
    IMessageRepository* repository() { return Registry::objectAs<IMessageRepository>(); }
    std::shared_ptr<Chats> chats() { return api_->createChatsManager(); }
    nuvaro::standin::MessageService& blobs() { return server_->service; }
    template <typename Entry = AttachmentMessageEntry>
    Entry* entry(qint64 id) {
        return dynamic_cast<Entry*>(repository()->findMessage(id).data());
    }
    CoreApi::MessageContentStateResult coreState(qint64 id);
    QList<CoreApi::ResizeInfo> coreResizes(qint64 id);
    // The peer's next message in the chat as this core announced it, once cached here.
    qint64 nextFromPeer(const QByteArray& command);
    // The peer's command sending the bytes written to a host file of that name into the chat.
    QByteArray sendCommand(const QByteArray& command, const QString& name, const QByteArray& bytes);
    // A file of anna's sent through the service; its id once added.
    qint64 sendOwnFile(const QString& name, const QByteArray& bytes);
    // Whether the peer's next incoming message carries exactly the bytes, once downloaded there.
    bool peerReceives(const QByteArray& bytes);
    // Every messageChanged of the message from now on, with the entry as it was then.
    void watch(qint64 id);
    // Uploads and downloads of files the stand-in was asked for since its log was cleared.
    int transfersLogged();

    PulseTestDaemon daemon_{1, {{"spk", "mic", 500}}};
    QList<Seen> seen_;
    QMetaObject::Connection watching_;
    // The peer's 2 MB file and its bytes; a file of the peer's left undownloaded; anna's file
    // whose upload failed, then went again, and the one whose upload was stopped; the peer's
    // image, text and voice message.
    QByteArray bigBytes_;
    qint64 big_ = 0;
    qint64 undownloaded_ = 0;
    qint64 failedUpload_ = 0;
    qint64 stoppedUpload_ = 0;
    qint64 image_ = 0;
    qint64 text_ = 0;
    qint64 voice_ = 0;
};

void TestChatContent::initTestCase() {
    // Before anything of this process or the peer talks to a sound server.
    QVERIFY2(daemon_.start(), qPrintable(daemon_.errorString()));
    daemon_.applyToThisProcess();
    startWithChat();
    if (QTest::currentTestFailed()) return;
    QVERIFY(repository());
    QVERIFY(Registry::objectAs<IAudioDeviceRepository>());
    bigBytes_ = bytesOf(2 * 1024 * 1024, 7);
}

void TestChatContent::cleanupTestCase() {
    stopClient();
}

void TestChatContent::cleanup() {
    disconnect(watching_);
    blobs().clearKnobs();
    answers_.verify();
}

CoreApi::MessageContentStateResult TestChatContent::coreState(qint64 id) {
    CoreApi::MessageContentStateResult result;
    onCoreThread([&] { result = chats()->getMessageContentState(id); });
    return result;
}

QList<CoreApi::ResizeInfo> TestChatContent::coreResizes(qint64 id) {
    QList<CoreApi::ResizeInfo> resizes;
    onCoreThread([&] { resizes = chats()->getImageMessageResizes(id).value; });
    return resizes;
}

qint64 TestChatContent::nextFromPeer(const QByteArray& command) {
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    const QByteArrayList sent = twocores::words(peer_.ask(command, 30000));
    if (sent.value(0) != "ok") return 0;
    if (!QTest::qWaitFor([&] { return !added.isEmpty(); }, twocores::kWait)) return 0;
    const qint64 id = added.first().at(1).toLongLong();
    return QTest::qWaitFor([&] { return bool(repository()->findMessage(id)); }, twocores::kWait)
               ? id
               : 0;
}

QByteArray TestChatContent::sendCommand(const QByteArray& command, const QString& name,
                                        const QByteArray& bytes) {
    const QString host = hostFiles_.filePath(name);
    QFile file(host);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QByteArray();
    return command + ' ' + peerChat_ + ' ' + host.toUtf8();
}

qint64 TestChatContent::sendOwnFile(const QString& name, const QByteArray& bytes) {
    const QString path = folder().path() + QLatin1Char('/') + name;
    if (!writeFile(path, bytes)) return 0;
    QSignalSpy added(repository(), &IMessageRepository::messageAdded);
    service()->requestSendChatMessageWithFile(chat_, path, QString(), 0);
    if (!QTest::qWaitFor([&] { return !added.isEmpty(); }, twocores::kWait)) return 0;
    return added.first().at(1).toLongLong();
}

bool TestChatContent::peerReceives(const QByteArray& bytes) {
    const QByteArrayList added = nextIncomingAtPeer();
    if (added.isEmpty()) return false;
    const QByteArray id = added.at(2);
    if (twocores::words(peer_.ask("download " + id)).value(0) != "ok") return false;
    const bool available = QTest::qWaitFor(
        [&] {
            return twocores::words(peer_.ask("message " + id)).value(5).toInt() ==
                   int(CoreState::Available);
        },
        kLongWait);
    return available && twocores::words(peer_.ask("file " + id)).value(2) == sha(bytes);
}

void TestChatContent::watch(qint64 id) {
    seen_.clear();
    disconnect(watching_);
    watching_ = connect(
        repository(), &IMessageRepository::messageChanged, this, [this, id](qlonglong changed) {
            if (changed != id) return;
            auto* attachment = entry(id);
            auto* voice = dynamic_cast<VoiceMessageEntry*>(attachment);
            if (voice) {
                seen_ << Seen{int(voice->state()), voice->playbackProgress()};
            } else if (attachment) {
                seen_ << Seen{int(attachment->getState()), attachment->getFileProgress()};
            }
        });
}

int TestChatContent::transfersLogged() {
    int count = 0;
    for (const auto& request : blobs().requestLog()) {
        count += request.rawPath.startsWith("/blob") ||
                         request.rawPath.startsWith("/prepare_file_upload")
                     ? 1
                     : 0;
    }
    return count;
}

// ---- Transfers ---------------------------------------------------------------------------------

void TestChatContent::downloadStopAndRestart() {
    big_ = nextFromPeer(sendCommand("send-file", "big.bin", bigBytes_));
    QVERIFY(big_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(coreState(big_).value, CoreState::AvailableForDownload,
                              twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(entry(big_)->getState(), MessageEntry::ContentAvailableForDownload,
                              twocores::kWait);

    // Slowed, so the stop finds it running.
    Knobs slow;
    slow.dripMs = 60000;
    blobs().setKnobs("/blob", slow);
    service()->requestStartContentDownloading(big_, -1);
    QTRY_COMPARE_WITH_TIMEOUT(entry(big_)->getState(), MessageEntry::ContentDownloading,
                              twocores::kWait);
    service()->requestStopContentDownloading(big_);
    QTRY_COMPARE_WITH_TIMEOUT(coreState(big_).value, CoreState::AvailableForDownload,
                              twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(entry(big_)->getState(), MessageEntry::ContentAvailableForDownload,
                              twocores::kWait);
    // The core takes a new start for the same file only once the stopped one has ended.
    QTRY_VERIFY_WITH_TIMEOUT(!core_->stateDispatcher_->getCurrentState()->isReceivingFilesState(),
                             twocores::kWait);
    settle();

    blobs().clearKnobs();
    service()->requestStartContentDownloading(big_, -1);
    QTRY_COMPARE_WITH_TIMEOUT(entry(big_)->getState(), MessageEntry::ContentAvailable, kLongWait);
    QCOMPARE(coreState(big_).value, CoreState::Available);
    QCOMPARE(sha(readContainer(entry(big_)->getFilePath())), sha(bigBytes_));
}

void TestChatContent::uploadAfterAFailure() {
    const QByteArray bytes = bytesOf(300 * 1000, 11);
    Knobs failing;
    failing.status = 500;
    blobs().setKnobs("/blob", failing);
    failedUpload_ = sendOwnFile("refused.bin", bytes);
    QVERIFY(failedUpload_ > 0);
    QTRY_COMPARE_WITH_TIMEOUT(coreState(failedUpload_).value, CoreState::AvailableForUpload,
                              kLongWait);
    QTRY_COMPARE_WITH_TIMEOUT(entry(failedUpload_)->getState(),
                              MessageEntry::ContentAvailableForUpload, twocores::kWait);

    blobs().clearKnobs();
    service()->requestStartContentUploading(failedUpload_);
    QVERIFY(peerReceives(bytes));
    QTRY_COMPARE_WITH_TIMEOUT(coreState(failedUpload_).value, CoreState::Available,
                              twocores::kWait);
}

void TestChatContent::stopASlowedUpload() {
    Knobs stall;
    stall.stallMs = 60000;
    blobs().setKnobs("/blob", stall);
    blobs().clearRequestLog();
    stoppedUpload_ = sendOwnFile("stalled.bin", bytesOf(300 * 1000, 13));
    QVERIFY(stoppedUpload_ > 0);
    // The block is on its way.
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            for (const auto& request : blobs().requestLog()) {
                if (request.method == "PUT" && request.rawPath.startsWith("/blob")) return true;
            }
            return false;
        }(),
        twocores::kWait);
    QCOMPARE(coreState(stoppedUpload_).value, CoreState::Uploading);
    service()->requestStopContentUploading(stoppedUpload_);
    QTRY_COMPARE_WITH_TIMEOUT(coreState(stoppedUpload_).value, CoreState::AvailableForUpload,
                              twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(entry(stoppedUpload_)->getState(),
                              MessageEntry::ContentAvailableForUpload, twocores::kWait);
}

void TestChatContent::transfersInAnotherStateDoNothing_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("operation");
    const QStringList all{"start download", "stop download", "start upload", "stop upload"};
    // Each message is in the one state that its own operation needs.
    const QList<QPair<QString, QString>> excluded{{"downloaded", ""},
                                                  {"not downloaded", "start download"},
                                                  {"upload failed", "start upload"}};
    for (const auto& message : excluded) {
        for (const QString& operation : all) {
            if (operation == message.second) continue;
            QTest::newRow(qPrintable(message.first + ", " + operation))
                << message.first << operation;
        }
    }
}

void TestChatContent::transfersInAnotherStateDoNothing() {
    QFETCH(QString, message);
    QFETCH(QString, operation);
    if (message == "not downloaded" && undownloaded_ == 0) {
        undownloaded_ = nextFromPeer(sendCommand("send-file", "left.bin", "left alone"));
        QVERIFY(undownloaded_ > 0);
        QTRY_COMPARE_WITH_TIMEOUT(coreState(undownloaded_).value, CoreState::AvailableForDownload,
                                  twocores::kWait);
    }
    const qint64 id = message == "downloaded"       ? big_
                      : message == "not downloaded" ? undownloaded_
                                                    : stoppedUpload_;
    QVERIFY(id > 0);
    const CoreState before = coreState(id).value;
    ThreadSpy states(chats().get(), &Chats::callbackMessageContentStateChanged2);
    ThreadSpy statuses(chats().get(), &Chats::callbackMessageDeliveryStatusChanged2);
    blobs().clearRequestLog();

    if (operation == "start download") service()->requestStartContentDownloading(id, -1);
    if (operation == "stop download") service()->requestStopContentDownloading(id);
    if (operation == "start upload") service()->requestStartContentUploading(id);
    if (operation == "stop upload") service()->requestStopContentUploading(id);
    settle();
    settle();

    QCOMPARE(coreState(id).value, before);
    for (const ThreadSpy* spy : {&states, &statuses}) {
        for (const QList<QVariant>& args : *spy) QVERIFY(args.at(1).toLongLong() != id);
    }
    QCOMPARE(transfersLogged(), 0);
}

void TestChatContent::imageResize() {
    image_ = nextFromPeer("send-image " + peerChat_ + " the view");
    QVERIFY(image_ > 0);
    auto* image = entry<ImageMessageEntry>(image_);
    QVERIFY(image);
    QVERIFY(!image->resizes().isEmpty());
    for (const CoreApi::ResizeInfo& resize : image->resizes())
        QCOMPARE(resize.state, CoreApi::MessageResizeState::NotDownloaded);

    service()->requestStartContentDownloading(image_, 0);
    QTRY_COMPARE_WITH_TIMEOUT(image->resizes().at(0).state, CoreApi::MessageResizeState::Available,
                              twocores::kWait);
    const QList<CoreApi::ResizeInfo> resizes = coreResizes(image_);
    QCOMPARE(resizes.at(0).state, CoreApi::MessageResizeState::Available);
    for (int n = 1; n < resizes.size(); ++n)
        QCOMPARE(resizes.at(n).state, CoreApi::MessageResizeState::NotDownloaded);
    QVERIFY(!readContainer(resizes.at(0).path).isEmpty());
}

void TestChatContent::resizesNotAskedFor_data() {
    QTest::addColumn<bool>("pastTheEnd");
    QTest::newRow("already fetched") << false;
    QTest::newRow("number of resizes") << true;
}

void TestChatContent::resizesNotAskedFor() {
    QFETCH(bool, pastTheEnd);
    auto* image = entry<ImageMessageEntry>(image_);
    QVERIFY(image);
    const int index = pastTheEnd ? image->resizes().size() : 0;
    const QList<CoreApi::ResizeInfo> before = coreResizes(image_);
    ThreadSpy resizeStates(chats().get(), &Chats::callbackMessageResizeStateChanged);
    blobs().clearRequestLog();
    service()->requestStartContentDownloading(image_, index);
    settle();
    settle();
    QVERIFY(resizeStates.isEmpty());
    QCOMPARE(transfersLogged(), 0);
    const QList<CoreApi::ResizeInfo> after = coreResizes(image_);
    QCOMPARE(after.size(), before.size());
    for (int n = 0; n < after.size(); ++n) QCOMPARE(after.at(n).state, before.at(n).state);
}

// ---- Entry updates -----------------------------------------------------------------------------

void TestChatContent::exports_data() {
    QTest::addColumn<QString>("ending");
    QTest::addColumn<int>("finalState");
    QTest::newRow("finished") << "finished" << int(MessageEntry::ContentAvailable);
    QTest::newRow("cancelled") << "cancelled" << int(MessageEntry::ContentAvailable);
    QTest::newRow("failed") << "failed" << int(MessageEntry::ContentError);
}

void TestChatContent::exports() {
    QFETCH(QString, ending);
    QFETCH(int, finalState);
    ContainerFileService* files = client_->containerFileService();
    auto* file = entry(big_);
    QVERIFY(file);
    QCOMPARE(file->getState(), MessageEntry::ContentAvailable);
    QTemporaryDir destination;
    QVERIFY(destination.isValid());
    const QString path =
        ending == "failed" ? folder().path() + QStringLiteral("/absent.bin") : file->getFilePath();
    QSignalSpy started(files, &IContainerFileService::exportStarted);
    QSignalSpy progress(files, &IContainerFileService::exportProgressValueChanged);
    QSignalSpy canceled(files, &IContainerFileService::exportCanceled);
    QSignalSpy finished(files, &IContainerFileService::exportFinished);
    QSignalSpy failed(files, &IContainerFileService::exportError);
    QMetaObject::Connection cancel;
    if (ending == "cancelled") {
        // After the service's own handler, which came first.
        cancel = connect(files, &IContainerFileService::exportStarted, this, [files](qint64 id) {
            files->cancelExportFileFromContainerRequest(id, -1);
        });
    }
    watch(big_);

    files->requestExportFileFromContainer(big_, chat_, path, destination.path(), QString());
    QTRY_VERIFY_WITH_TIMEOUT(canceled.count() + finished.count() + failed.count() > 0, kLongWait);
    disconnect(cancel);
    QVERIFY(QThreadPool::globalInstance()->waitForDone(kLongWait));
    QCoreApplication::sendPostedEvents();

    QCOMPARE(file->getState(), MessageEntry::ContentState(finalState));
    // One announcement for each change: the start (told twice, as queued and as running), each
    // progress value and the end.
    QCOMPARE(seen_.size(), (started.isEmpty() ? 0 : 1) + progress.count() + 1);
    QCOMPARE(seen_.last().state, finalState);
    if (ending != "failed") QCOMPARE(seen_.first().state, int(MessageEntry::ContentExporting));
    if (ending == "finished") {
        QVERIFY(progress.count() > 0);
        for (int n = 1; n < seen_.size() - 1; ++n) {
            QCOMPARE(seen_.at(n).state, int(MessageEntry::ContentExporting));
            QCOMPARE(seen_.at(n).progress, progress.at(n - 1).at(2).toDouble());
            // The first value follows the download's progress, which the entry held till then.
            if (n > 1) QVERIFY(seen_.at(n).progress >= seen_.at(n - 1).progress);
        }
        QCOMPARE(seen_.at(1).progress, 0.0);
        QCOMPARE(seen_.last().progress, 1.0);
        QFile out(finished.first().at(2).toString());
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(sha(out.readAll()), sha(bigBytes_));
    }
    // The core's state of the file is not the export's.
    QCOMPARE(coreState(big_).value, CoreState::Available);
    if (ending == "failed") {
        service()->setAttachmentMessageContentState(big_, MessageEntry::ContentAvailable);
    }
}

void TestChatContent::updatesThatChangeNothing_data() {
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("announced");
    QTest::newRow("state it has") << "state"
                                  << "file" << 0;
    QTest::newRow("progress, uncached") << "progress"
                                        << "uncached" << 0;
    QTest::newRow("progress, text") << "progress"
                                    << "text" << 0;
    QTest::newRow("state, text") << "state"
                                 << "text" << 0;
    QTest::newRow("voice progress, file") << "voice progress"
                                          << "file" << 0;
    QTest::newRow("voice state, file") << "voice state"
                                       << "file" << 0;
    QTest::newRow("voice state, uncached") << "voice state"
                                           << "uncached" << 0;
    // A voice entry's state is announced even when it stays.
    QTest::newRow("voice state it has") << "voice state"
                                        << "voice" << 1;
}

void TestChatContent::updatesThatChangeNothing() {
    QFETCH(QString, update);
    QFETCH(QString, message);
    QFETCH(int, announced);
    if (message == "text" && text_ == 0) {
        text_ = nextFromPeer("send " + peerChat_ + " plain words");
        QVERIFY(text_ > 0);
        QCOMPARE(repository()->findMessage(text_)->type(), MessageEntry::Text);
    }
    const qint64 uncached = 987654321;
    const qint64 id = message == "file"    ? big_
                      : message == "text"  ? text_
                      : message == "voice" ? voice_
                                           : uncached;
    QVERIFY(id > 0);
    QVERIFY(!repository()->findMessage(uncached));
    const QSharedPointer<MessageEntry> cached = repository()->findMessage(id);
    const QVariantMap content = cached ? cached->getContent() : QVariantMap();
    QSignalSpy changed(repository(), &IMessageRepository::messageChanged);

    if (update == "state") {
        service()->setAttachmentMessageContentState(
            id, message == "file" ? entry(id)->getState() : MessageEntry::ContentExporting);
    }
    if (update == "progress") service()->setAttachmentMessageContentProgress(id, 0.5);
    if (update == "voice progress") service()->setVoiceMessageProgress(id, 0.5f);
    if (update == "voice state") {
        auto* voice = entry<VoiceMessageEntry>(id);
        service()->setVoiceMessageState(id,
                                        voice ? voice->state() : VoiceMessageEntry::State::Error);
    }

    QCOMPARE(changed.count(), announced);
    QVERIFY(!repository()->findMessage(uncached));
    if (cached) QCOMPARE(cached->getContent(), content);
}

void TestChatContent::voicePlayback() {
    // Two seconds.
    const QByteArray bytes = voiceFileBytes(QByteArray(10, char(0x40)), 100);
    voice_ = nextFromPeer(sendCommand("facade-send-voice", "voice.ogg", bytes));
    QVERIFY(voice_ > 0);
    auto* voice = entry<VoiceMessageEntry>(voice_);
    QVERIFY(voice);
    QTRY_COMPARE_WITH_TIMEOUT(voice->getState(), MessageEntry::ContentAvailable, kLongWait);
    // Its duration read from the file is the entry's last change before the playback.
    QTRY_COMPARE_WITH_TIMEOUT(voice->duration(), qint64(2000), twocores::kWait);
    settle();
    QCoreApplication::processEvents();
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Stopped);
    auto* audio = Registry::objectAs<IAudioDeviceRepository>();
    QSignalSpy started(audio, &IAudioDeviceRepository::playStarted);
    QSignalSpy progress(audio, &IAudioDeviceRepository::playProgressChanged);
    QSignalSpy stopped(audio, &IAudioDeviceRepository::playStopped);
    watch(voice_);

    // The entry's state follows what the repository reports, a value with each change.
    audio->requestStartPlay(chat_, voice_, voice->getFilePath());
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, kLongWait);
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.first().at(3).value<CoreApi::AudioRecorderAndPlayerResult>(),
             CoreApi::AudioRecorderAndPlayerResult::Ok);
    QCOMPARE(seen_.size(), 2 + progress.count());
    QVERIFY(progress.count() > 1);
    QCOMPARE(seen_.first().state, int(VoiceMessageEntry::State::Playing));
    for (int n = 1; n < seen_.size() - 1; ++n) {
        QCOMPARE(seen_.at(n).state, int(VoiceMessageEntry::State::Playing));
        QCOMPARE(seen_.at(n).progress, double(progress.at(n - 1).at(3).toFloat()));
        QVERIFY(seen_.at(n).progress >= seen_.at(n - 1).progress);
    }
    QVERIFY(seen_.at(seen_.size() - 2).progress > seen_.at(1).progress);
    QCOMPARE(seen_.last().state, int(VoiceMessageEntry::State::Stopped));
    QCOMPARE(seen_.last().progress, 0.0);
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Stopped);

    // Paused and resumed on their way, then stopped.
    QSignalSpy paused(audio, &IAudioDeviceRepository::playPaused);
    QSignalSpy resumed(audio, &IAudioDeviceRepository::playResumed);
    audio->requestStartPlay(chat_, voice_, voice->getFilePath());
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 2, kLongWait);
    audio->requestPausePlay(chat_, voice_, voice->getFilePath());
    QTRY_COMPARE_WITH_TIMEOUT(paused.count(), 1, kLongWait);
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Paused);
    audio->requestResumePlay(chat_, voice_, voice->getFilePath());
    QTRY_COMPARE_WITH_TIMEOUT(resumed.count(), 1, kLongWait);
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Playing);
    audio->requestStopPlay();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 2, kLongWait);
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Stopped);
}

void TestChatContent::failedPlaybackMarksTheError() {
    auto* voice = entry<VoiceMessageEntry>(voice_);
    QVERIFY(voice);
    auto* audio = Registry::objectAs<IAudioDeviceRepository>();
    QSignalSpy started(audio, &IAudioDeviceRepository::playStarted);
    watch(voice_);
    audio->requestStartPlay(chat_, voice_, folder().path() + QStringLiteral("/absent.ogg"));
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, kLongWait);
    QVERIFY(started.first().at(3).value<CoreApi::AudioRecorderAndPlayerResult>() !=
            CoreApi::AudioRecorderAndPlayerResult::Ok);
    QCOMPARE(voice->state(), VoiceMessageEntry::State::Error);
    QVERIFY(!seen_.isEmpty());
    QCOMPARE(seen_.first().state, int(VoiceMessageEntry::State::Error));
}

void TestChatContent::withoutMessageRepository_data() {
    QTest::addColumn<QString>("operation");
    for (const char* operation :
         {"setAttachmentMessageContentProgress", "setAttachmentMessageContentState",
          "setVoiceMessageProgress", "setVoiceMessageState", "requestStartContentDownloading"}) {
        QTest::newRow(operation) << operation;
    }
}

void TestChatContent::withoutMessageRepository() {
    QFETCH(QString, operation);
    // Deletes it; the last steps of the test.
    Registry::unregisterObject(typeid(IMessageRepository));
    QVERIFY(!repository());
    testlog::LogCapture lines("com.nuvaro.services.ChatService", testlog::LogCapture::Match::Exact);
    ThreadSpy resizeStates(chats().get(), &Chats::callbackMessageResizeStateChanged);
    if (operation == "setAttachmentMessageContentProgress")
        service()->setAttachmentMessageContentProgress(big_, 0.5);
    if (operation == "setAttachmentMessageContentState")
        service()->setAttachmentMessageContentState(big_, MessageEntry::ContentExporting);
    if (operation == "setVoiceMessageProgress") service()->setVoiceMessageProgress(voice_, 0.5f);
    if (operation == "setVoiceMessageState")
        service()->setVoiceMessageState(voice_, VoiceMessageEntry::State::Playing);
    if (operation == "requestStartContentDownloading")
        service()->requestStartContentDownloading(image_, 1);
    settle();
    QCOMPARE(lines.count(QStringLiteral("Message repository is not available!")), 1);
    QCOMPARE(lines.count(QStringLiteral("ChatService %1").arg(operation)), 1);
    QVERIFY(resizeStates.isEmpty());
}

QTEST_MAIN(TestChatContent)
#include "tst_chatcontent.moc"
