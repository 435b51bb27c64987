/*
 * Opens chat files in the viewer's presenter and checks what is played, shown, saved or refused. A
 * file is written straight into the chat's container folder or sent by the peer; the presenter
 * downloads it where needed and exports it into memory. From there video frames go to a recording
 * surface, and pictures go to the image provider of the interface service, where the tests look
 * them up by message id. The images received in walksTheImages are used up by
 * followsRemovedImages, so those steps depend on their order.
 */
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "chatfilesfixture.h"
#include "core/models/types/messageremoval.h"
#include "entries/imessagerepository.h"
#include "imageviewerprovider.h"
#include "mediatestsupport.h"
#include "oversizedimages.h"
#include "peakmemory.h"
#include "presenters/multimediapresenter.h"
#include "pulsetestdaemon.h"
#include "quietuiservice.h"
#include "registry.h"
#include "services/containerfileservice.h"

// The media viewer's presenter over a real core signed in to the stand-in as anna, with the peer
// program as bert sending a video and images into their single chat: downloads, exports into
// memory, playback to the end, stepping through images and following their removal, files shown
// by name (a picture sent as a file among them) and saving. Sound goes to a private PulseAudio server. The steps run in order.

namespace {

// Only the image viewer of an interface.
class ViewerUiService : public QuietUiService {
public:
    using QuietUiService::QuietUiService;
    // Hands out the member below, so pictures stored through the interface can be read back by the
    // tests through ui_.
    ImageViewerProvider* imageViewerProvider() override { return &viewer; }

    ImageViewerProvider viewer;
};

using Presenter = MultimediaPresenter;

// A file that cannot be opened gives the same empty result as an empty file, so it is of use only
// against expected bytes that are not empty.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A short write counts as failure. The file is closed on return, so its bytes are flushed before
// anyone else reads them.
bool writeHostFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

class TestMultimediaPresenter : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void filesByName();
    void pictureFileByName();
    void playsAVideoMessage();
    void framesBeyondTheBoundEndInThePlaybackError();
    void walksTheImages();
    void followsRemovedImages();
    void picturesBeyondTheBoundEndInTheImageError_data();
    void picturesBeyondTheBoundEndInTheImageError();

private:
    IMessageRepository* repository() { return Registry::objectAs<IMessageRepository>(); }
    IContainerFileService* files() { return client_->containerFileService(); }
    // saveToDisk is given a file URL as text, while fileBytes takes the plain path of the same
    // file.
    QString saveUrl(const QString& name) const {
        return QUrl::fromLocalFile(saved_.filePath(name)).toString();
    }
    // The presenter over the chat, as the viewer sets it: message, chat, then file name.
    void open(Presenter& presenter, qint64 messageId, const QString& fileName = QString()) {
        presenter.setMessageId(messageId);
        presenter.setChatId(chat_);
        // Left empty, the message alone decides what is shown; with message id 0 the name alone
        // does.
        presenter.setFileName(fileName);
    }

    std::unique_ptr<PulseTestDaemon> pulse_;
    // Set when the client calls the factory from initTestCase, and created with the parent handed
    // to it there; it is not deleted here.
    ViewerUiService* ui_ = nullptr;
    QTemporaryDir saved_;
    // Message ids in the order of arrival, filled by walksTheImages. Entries stay after their
    // messages are removed, so an index here is not a position in the viewer.
    QList<qint64> images_;
};

void TestMultimediaPresenter::initTestCase() {
    pulse_ = std::make_unique<PulseTestDaemon>(1);
    QVERIFY2(pulse_->start(), qPrintable(pulse_->errorString()));
    // Comes before the client is made, so that whatever opens sound later finds the private
    // server.
    pulse_->applyToThisProcess();
    av_log_set_level(AV_LOG_ERROR);
    makeClient();
    // The factory has to be set between making the client and signing in, as the interface service
    // is created on the way. The check of ui_ below proves that it was called, and later steps use
    // ui_ without looking.
    client_->setUiServiceFactory([this](QObject* parent) -> UiServiceInterface* {
        ui_ = new ViewerUiService(parent);
        return ui_;
    });
    startWithChat();
    QVERIFY(ui_);
}

void TestMultimediaPresenter::cleanupTestCase() {
    stopClient();
}

void TestMultimediaPresenter::filesByName() {
    const QString chatFolder = folder().path();
    const QByteArray video = mediaFixture(QStringLiteral("video_only.mp4"));
    // Both files go straight into the folder without a message, which leaves the name as the only
    // way to open them.
    QVERIFY(writeFile(chatFolder + QStringLiteral("/first.mp4"), video));
    QVERIFY(writeFile(chatFolder + QStringLiteral("/second.mp4"), video));

    RecordingSurface surface({QVideoFrame::Format_YUV420P});
    Presenter first;
    first.setVideoSurface(&surface);
    // Saved before the bytes arrived: an existing file stays as it was.
    const QString target = saved_.filePath(QStringLiteral("kept.mp4"));
    QVERIFY(writeHostFile(target, "kept"));
    open(first, 0, QStringLiteral("first.mp4"));
    // A file without a message gets a negative id in place of the 0: -1 here and -2 for the second
    // presenter, so their loading states stay apart.
    QCOMPARE(qint64(first.messageId()), qint64(-1));
    // No event loop has run since the file was opened, so the export is requested but cannot have
    // been answered yet.
    QCOMPARE(first.loadingState(-1), Presenter::ExportRequested);
    first.saveToDisk(saveUrl(QStringLiteral("kept.mp4")));
    QCOMPARE(fileBytes(target), QByteArray("kept"));

    Presenter second;
    QSignalSpy ids(&second, &Presenter::messageIdChanged);
    open(second, 0, QStringLiteral("second.mp4"));
    QCOMPARE(qint64(second.messageId()), qint64(-2));
    // The negative id is put in quietly: messageId() already returns -2, yet no change was
    // signalled.
    QCOMPARE(ids.count(), 0);
    QCOMPARE(second.name(), QStringLiteral("second.mp4"));
    QVERIFY(second.multimediaMode());

    QSignalSpy finished(&first, &Presenter::videoPlaybackFinished);
    QTRY_COMPARE_WITH_TIMEOUT(first.loadingState(-1), Presenter::Exported, twocores::kWait);
    // For a played file the URL is the bare name and not a place to read from.
    QCOMPARE(first.url(), QUrl(QStringLiteral("first.mp4")));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    // Each frame of the clip has to reach the surface; one dropped or repeated frame changes the
    // count.
    QCOMPARE(surface.frames.size(), 25);
    // The same call that left the file alone before now replaces "kept", because the bytes have
    // been exported.
    first.saveToDisk(saveUrl(QStringLiteral("kept.mp4")));
    QCOMPARE(fileBytes(target), video);
}

// A picture sent as a file, opened by its name from the chat's files with its message: the viewer
// shows it as a picture, with its sender and date.
void TestMultimediaPresenter::pictureFileByName() {
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    QVERIFY(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG"));
    const qint64 id = receiveFile(QStringLiteral("drawing.png"), png);
    QVERIFY(id != 0);
    // The repository may learn of the message later than the receiving helper returns, so it is
    // polled before the result is used as a pointer.
    QTRY_VERIFY_WITH_TIMEOUT(repository()->findMessage(id), twocores::kWait);
    // The message type says attachment and not image, so showing it as a picture cannot rest on
    // the type alone.
    QCOMPARE(repository()->findMessage(id)->type(), MessageEntry::Attachment);

    Presenter presenter;
    open(presenter, id, QStringLiteral("drawing.png"));
    // The last part of the URL is the message id, the same key under which the provider is asked
    // for the picture below.
    const QUrl shown(QStringLiteral("image://ImageViewerProvider/") + QString::number(id));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.url(), shown, twocores::kWait);
    QVERIFY(!presenter.multimediaMode());
    // The chat has no image message at this point, so the count is the opened file alone.
    QCOMPARE(presenter.count(), 1);
    QCOMPARE(presenter.position(), 0);
    QCOMPARE(presenter.name(), QStringLiteral("drawing.png"));
    QCOMPARE(qint64(presenter.senderId()), bertContact_);
    QVERIFY(presenter.dateTime().isValid());
    QCOMPARE(ui_->viewer.getImage(QString::number(id)).size(), picture.size());
}

void TestMultimediaPresenter::playsAVideoMessage() {
    const QByteArray video = mediaFixture(QStringLiteral("h264_aac_2s.mp4"));
    const QString host = hostFiles_.filePath(QStringLiteral("clip.mp4"));
    QVERIFY(writeHostFile(host, video));
    const qint64 id =
        receiveMessage("send-file " + peerChat_ + ' ' + host.toUtf8(), MessageEntry::Attachment);
    QVERIFY(id != 0);
    const auto chats = api_->createChatsManager();
    const auto contentState = [&] {
        CoreApi::MessageContentStateResult result;
        // The result is captured by reference, so onCoreThread must not return before the call has
        // run.
        onCoreThread([&] { result = chats->getMessageContentState(id); });
        return result.value;
    };
    // Pins the starting point: the content is on offer but not loaded, so the download seen below
    // is started by the presenter.
    QTRY_COMPARE_WITH_TIMEOUT(contentState(), CoreApi::MessageContentState::AvailableForDownload,
                              twocores::kWait);

    RecordingSurface surface({QVideoFrame::Format_YUV420P});
    Presenter presenter;
    QSignalSpy surfaces(&presenter, &Presenter::videoSurfaceChanged);
    presenter.setVideoSurface(&surface);
    // The same surface again must not signal a change.
    presenter.setVideoSurface(&surface);
    QCOMPARE(surfaces.count(), 1);
    QSignalSpy finished(&presenter, &Presenter::videoPlaybackFinished);
    QSignalSpy playing(&presenter, &Presenter::playingMultimediaChanged);
    open(presenter, id);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.multimediaMode(), twocores::kWait);
    QCOMPARE(presenter.position(), 0);
    QCOMPARE(presenter.multimediaRewindStep(), 15000);
    QCOMPARE(presenter.multimediaRewindThreshold(), 30000);

    // Downloaded first, then exported into memory and played at once.
    QTRY_COMPARE_WITH_TIMEOUT(presenter.loadingState(id), Presenter::Exported, 60000);
    QCOMPARE(contentState(), CoreApi::MessageContentState::Available);
    QCOMPARE(presenter.name(), QStringLiteral("clip.mp4"));
    QCOMPARE(presenter.url(), QUrl(QStringLiteral("clip.mp4")));
    QCOMPARE(presenter.size(), video.size());
    QCOMPARE(qint64(presenter.senderId()), bertContact_);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(presenter.player()->state(), MultimediaPlayer::Stopped);
    QVERIFY(!presenter.playingMultimedia());
    // One change when playback starts and one when it ends; a pause or restart in between would
    // add more.
    QCOMPARE(playing.count(), 2);
    // Fifty frames over the 2000 ms checked below are one every 40 ms, and none may be lost on the
    // way to the surface.
    QCOMPARE(surface.frames.size(), 50);
    QCOMPARE(presenter.multimediaHasAudio(), 1);
    QCOMPARE(presenter.multimediaHasVideo(), 1);
    QCOMPARE(qint64(presenter.multimediaDuration()), qint64(2000));

    presenter.saveToDisk(saveUrl(QStringLiteral("clip.mp4")));
    QCOMPARE(fileBytes(saved_.filePath(QStringLiteral("clip.mp4"))), video);
}

void TestMultimediaPresenter::framesBeyondTheBoundEndInThePlaybackError() {
    // 35 bytes: a GIF whose 16000 x 16000 screen its decoder would fill.
    const QByteArray gif = QByteArray::fromHex(
        "474946383961803e803e800000000000ffffff2c00000000010001000002024401003b");
    const QString host = hostFiles_.filePath(QStringLiteral("screen.gif"));
    QVERIFY(writeHostFile(host, gif));
    const qint64 id =
        receiveMessage("send-file " + peerChat_ + ' ' + host.toUtf8(), MessageEntry::Attachment);
    QVERIFY(id != 0);
    RecordingSurface surface({QVideoFrame::Format_YUV420P});
    Presenter presenter;
    presenter.setVideoSurface(&surface);
    QSignalSpy errors(&presenter, &Presenter::playbackErrorChanged);
    // The peak belongs to the whole process. Without the reset, an earlier and higher peak would
    // hide the growth caused by this file.
    QVERIFY(resetPeakMemory());
    const qint64 before = peakMemoryKb();
    open(presenter, id);
    // The GIF came as an attachment and is handled as multimedia, so its failure shows in
    // playbackError and not in imageError.
    QTRY_VERIFY_WITH_TIMEOUT(presenter.multimediaMode(), twocores::kWait);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.playbackError(), 60000);
    const qint64 growth = peakMemoryKb() - before;
    // Both sides are in kB, so the limit is 64 MB. A filled 16000 x 16000 screen has 256 million
    // pixels and would pass that limit even at one byte each.
    QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    QVERIFY(errors.count() >= 1);
    QVERIFY(surface.frames.isEmpty());
    QVERIFY(!presenter.playingMultimedia());
    // What does not play is saved all the same, as it came.
    presenter.saveToDisk(saveUrl(QStringLiteral("screen.gif")));
    QCOMPARE(fileBytes(saved_.filePath(QStringLiteral("screen.gif"))), gif);
}

void TestMultimediaPresenter::walksTheImages() {
    for (int n = 0; n < 3; ++n) {
        // Each image is received before the next is asked for, so the list keeps the order of the
        // chat.
        images_ << receiveMessage("send-image " + peerChat_ + " view", MessageEntry::Image);
        QVERIFY(images_.last() != 0);
    }
    // One result per export: the service announces a start twice.
    QSignalSpy exports(files(), &IContainerFileService::exportBinaryResult);
    Presenter presenter;
    open(presenter, images_.at(1));
    // Only image messages are counted: the drawing, the clip and the GIF of the earlier steps came
    // into this chat as attachments.
    QTRY_COMPARE_WITH_TIMEOUT(presenter.count(), 3, twocores::kWait);
    QCOMPARE(presenter.position(), 1);
    QVERIFY(!presenter.multimediaMode());
    const auto urlOf = [](qint64 id) {
        return QUrl(QStringLiteral("image://ImageViewerProvider/") + QString::number(id));
    };
    QTRY_COMPARE_WITH_TIMEOUT(presenter.url(), urlOf(images_.at(1)), 60000);
    // One export for the image on show; its neighbours are not loaded ahead.
    QCOMPARE(exports.count(), 1);
    QVERIFY(ui_->viewer.contains(QString::number(images_.at(1))));

    presenter.nextAttachment();
    QCOMPARE(presenter.position(), 2);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.url(), urlOf(images_.at(2)), 60000);
    QCOMPARE(exports.count(), 2);
    presenter.nextAttachment();
    // The walk stops at the last image and does not wrap round to the first.
    QCOMPARE(presenter.position(), 2);
    presenter.previousAttachment();
    // Two steps back, from 2 over 1 to 0. Image 1 is cached from its first visit, so only image 0
    // adds an export and the total becomes 3.
    presenter.previousAttachment();
    QCOMPARE(presenter.position(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(presenter.url(), urlOf(images_.at(0)), 60000);
    presenter.previousAttachment();
    QCOMPARE(presenter.position(), 0);
    QCOMPARE(exports.count(), 3);

    // A second visit finds the image cached.
    presenter.nextAttachment();
    // Read without a wait: for a cached image the URL has to be there as soon as the step returns.
    QCOMPARE(presenter.url(), urlOf(images_.at(1)));
    settle();
    QCOMPARE(exports.count(), 3);
}

void TestMultimediaPresenter::followsRemovedImages() {
    Presenter presenter;
    open(presenter, images_.at(2));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.count(), 3, twocores::kWait);
    QCOMPARE(presenter.position(), 2);

    // The last image goes: the one before it is shown.
    QVERIFY(removeMessages({images_.at(2)}));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.count(), 2, twocores::kWait);
    // images_ still holds three ids, so index 1 is the middle image, now the last of the two that
    // remain.
    QCOMPARE(qint64(presenter.messageId()), images_.at(1));
    QCOMPARE(presenter.position(), 1);

    // The first image goes: the one after it is shown.
    presenter.previousAttachment();
    QCOMPARE(qint64(presenter.messageId()), images_.at(0));
    QVERIFY(removeMessages({images_.at(0)}));
    QTRY_COMPARE_WITH_TIMEOUT(presenter.count(), 1, twocores::kWait);
    QCOMPARE(qint64(presenter.messageId()), images_.at(1));
    // The position drops to 0 although the image is the one that stood at 1 before, since the
    // removal moved it to the front.
    QCOMPARE(presenter.position(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        presenter.url(),
        QUrl(QStringLiteral("image://ImageViewerProvider/") + QString::number(images_.at(1))),
        twocores::kWait);
}

void TestMultimediaPresenter::picturesBeyondTheBoundEndInTheImageError_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("GIF, 16000 x 16000 screen") << oversized::screenGif();
    QTest::newRow("PNG, 16000 x 16000") << oversized::zeroPng(16000, 16000);
}

// The picture is refused before it is decoded, and the viewer is told so: it shows its error
// instead of asking for a picture that is not there.
void TestMultimediaPresenter::picturesBeyondTheBoundEndInTheImageError() {
    QFETCH(QByteArray, bytes);
    // Both rows are written under this name, so the GIF arrives with an ending that does not match
    // its content.
    const QString host = hostFiles_.filePath(QStringLiteral("large.png"));
    QVERIFY(writeHostFile(host, bytes));
    const QString thumbnail = hostFiles_.filePath(QStringLiteral("small.png"));
    // The thumbnail is an ordinary 12 x 8 picture, so it is the full picture alone that exceeds
    // the bound.
    QImage small(12, 8, QImage::Format_RGB32);
    small.fill(Qt::darkRed);
    QVERIFY(small.save(thumbnail, "PNG"));
    const qint64 id =
        receiveMessage("send-picture " + peerChat_ + ' ' + host.toUtf8() + ' ' + thumbnail.toUtf8(),
                       MessageEntry::Image);
    QVERIFY(id != 0);
    Presenter presenter;
    QSignalSpy errors(&presenter, &Presenter::imageErrorChanged);
    QVERIFY(resetPeakMemory());
    // Read after the reset and before the presenter opens the message, so the difference covers
    // the export and the attempt to show it.
    const qint64 before = peakMemoryKb();
    open(presenter, id);
    QTRY_VERIFY_WITH_TIMEOUT(presenter.imageError(), 60000);
    const qint64 growth = peakMemoryKb() - before;
    // Decoded at four bytes a pixel, 16000 x 16000 would take about 1000000 kB, some fifteen times
    // the 65536 kB allowed here.
    QVERIFY2(growth < 64 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(growth)));
    QVERIFY(!presenter.multimediaMode());
    // The provider does hold an entry for the message, with a null picture in it, which is
    // different from having no entry at all.
    QVERIFY(ui_->viewer.contains(QString::number(id)));
    QVERIFY(ui_->viewer.getImage(QString::number(id)).isNull());
}

QTEST_MAIN(TestMultimediaPresenter)
#include "tst_multimediapresenter.moc"
