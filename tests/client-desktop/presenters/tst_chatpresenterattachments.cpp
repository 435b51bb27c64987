/*
 * Drives the presenter's attachment handling by clicking, displaying, selecting and saving
 * messages, then checks the entry's content state, the container's bytes and what was opened. The
 * peer supplies the files; a URL handler records opened files instead of launching a program, and
 * knobs on the server delay or refuse downloads. Automatic downloads are off except where a step
 * turns them on, so a received file stays offered until something asks for it. Later steps use
 * message ids and bytes kept in members by earlier ones, so the order of the slots matters.
 */
#include <QDesktopServices>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "applicationsettings.h"
#include "chatpresentermessagesfixture.h"
#include "entries/imagemessageentry.h"
#include "services/applinkservice.h"
#include "services/containerfileservice.h"
#include "urlrecorder.h"

// The chat presenter's attachments over a real core signed in to the stand-in as anna, the
// peer program as bert sending files and images into the single chat: clicks in each content
// state, downloads started by displaying a message as the settings allow, the container URLs of
// the files to save and saving one to a chosen file. The steps share one core and run in order.

using namespace presentertest;

namespace {

using Content = MessageEntry::ContentState;

// 1048576 bytes, the size a limit of 1 MB in the settings must come out as.
constexpr qint64 kMegabyte = 1 << 20;

}  // namespace

class TestChatPresenterAttachments : public ChatPresenterMessagesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase() { stopClient(); }
    void cleanup();

    void clickDownloadsAnOfferedFile();
    void clickWhileDownloadingStopsIt();
    void clickAfterAFailedDownloadTriesAgain();
    void clickOnAStoredDocumentOpensIt();
    void clickOnStoredMediaOpensTheViewer();
    void displayedFilesDownloadUpToTheLimit();
    void displayedImagesDownloadTheirLastResize();
    void attachmentFilesOfTheSelection();
    void attachmentFilesFailWhenOneWasRemoved();
    void saveToAChosenFile();
    void chosenFolderIsShared();

private:
    // Needs the running client, so it can be used from the end of startWithChat() until
    // stopClient().
    ApplicationSettings* settings() { return client_->applicationSettings(); }
    // The peer's image, anna's id of it once its entry is cached with its resizes.
    qint64 imageOffered(const QString& name);

    QTemporaryDir dir_;
    // Registered as the handler for file URLs, so it has to live as long as files may be opened.
    UrlRecorder opened_;
    // The ids are 0 until the step that creates them succeeds, and the steps that need them check
    // for that first. clickOnAStoredDocumentOpensIt() sets stored_ and storedBytes_;
    // attachmentFilesOfTheSelection() sets text_ and storedLater_.
    qint64 text_ = 0;
    qint64 stored_ = 0;
    qint64 storedLater_ = 0;
    QByteArray storedBytes_;
};

void TestChatPresenterAttachments::initTestCase() {
    QVERIFY(dir_.isValid());
    // The settings and the opened attachments stay in the test's own folders.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    QVERIFY(QDir().mkpath(dir_.filePath("runtime")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath("runtime")));
    // From here on QDesktopServices hands file URLs to the recorder's open slot, so no desktop
    // application starts and the URL can be inspected.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened_, "open");
    startWithChat();
    // A failed check inside startWithChat() returns from that function alone. Stopping here avoids
    // using a client that may not exist.
    if (QTest::currentTestFailed()) return;
    settings()->setAutoDownloadFiles(false);
    settings()->setAutoDownloadImages(false);
}

void TestChatPresenterAttachments::cleanup() {
    // Removes a stall or refusal that a step left on the server, as clickWhileDownloadingStopsIt()
    // does, before the next step downloads something.
    server_->service.clearKnobs();
    answers_.verify();
}

// Has the peer send a freshly drawn 64 by 48 PNG and waits for it on anna's side. The answer is 0
// when the image cannot be written, the peer does not say ok, or the entry is not ready in time.
qint64 TestChatPresenterAttachments::imageOffered(const QString& name) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = hostFiles_.filePath(name);
    if (!image.save(path, "PNG")) return 0;
    // The spy is in place before the peer sends, so an early arrival is not missed.
    QSignalSpy added(messageRepository(), &IMessageRepository::messageAdded);
    if (twocores::words(peer_.ask("send-image " + peerChat_ + ' ' + path.toUtf8())).value(0) !=
        "ok")
        return 0;
    // Called repeatedly by the wait below. It goes through the messages added so far and accepts
    // an incoming image whose resizes are known; an entry that does not qualify yet is told to
    // load, so that a later round can find it complete.
    const auto offered = [&]() -> qint64 {
        for (const QList<QVariant>& values : added) {
            const QSharedPointer<MessageEntry> entry =
                messageRepository()->findMessage(values.value(1).toLongLong());
            if (entry && entry->type() == MessageEntry::Image &&
                entry->direction() == MessageEntry::Incoming &&
                !static_cast<ImageMessageEntry*>(entry.data())->resizes().isEmpty())
                return entry->id();
            if (entry) entry->load();
        }
        return 0;
    };
    (void)QTest::qWaitFor([&] { return offered() != 0; }, twocores::kWait);
    // Evaluated once more instead of using the result of the wait, which gives the id on success
    // and 0 after a timeout.
    return offered();
}

// ---- Clicks ------------------------------------------------------------------------------------

void TestChatPresenterAttachments::clickDownloadsAnOfferedFile() {
    const QByteArray bytes = bytesOf(40000, 5);
    const qint64 id = fileOffered(QStringLiteral("offered.bin"), bytes);
    QVERIFY(id != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.handleAttachmentClicked(id);
    QVERIFY(reaches(id, Content::ContentAvailable));
    const QString path = static_cast<AttachmentMessageEntry*>(entryOf(id).data())->getFilePath();
    QCOMPARE(readContainer(path), bytes);
    // The first click fetches the file and stops there. Opening it takes another click once it is
    // stored.
    QVERIFY(opened_.opened.isEmpty());
}

void TestChatPresenterAttachments::clickWhileDownloadingStopsIt() {
    const qint64 id = fileOffered(QStringLiteral("slow.bin"), bytesOf(60000, 6));
    QVERIFY(id != 0);
    // The blocks come only after a long while.
    nuvaro::standin::MessageService::Knobs stalled;
    stalled.stallMs = 20000;
    // Set after the file was offered, so the stall of 20 seconds hits the download alone and
    // leaves enough time for the second click.
    server_->service.setKnobs("/blob", stalled);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.handleAttachmentClicked(id);
    // The second click means "stop" just in this state, so the download must be seen running
    // before it is made.
    QVERIFY(reaches(id, Content::ContentDownloading));
    presenter.handleAttachmentClicked(id);
    const QSharedPointer<MessageEntry> entry = entryOf(id);
    QTRY_VERIFY_WITH_TIMEOUT(stateOf(entry) != Content::ContentDownloading, twocores::kWait);
    // The state after stopping is left open; what matters is that the download ended without
    // delivering the file.
    QVERIFY(stateOf(entry) != Content::ContentAvailable);
}

void TestChatPresenterAttachments::clickAfterAFailedDownloadTriesAgain() {
    const QByteArray bytes = bytesOf(30000, 7);
    const qint64 id = fileOffered(QStringLiteral("refused.bin"), bytes);
    QVERIFY(id != 0);
    nuvaro::standin::MessageService::Knobs refused;
    refused.status = 404;
    server_->service.setKnobs("/blob", refused);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.handleAttachmentClicked(id);
    // The 404 must reach the entry as an error state first, since that is the state from which the
    // second click is to start a new download.
    QVERIFY(reaches(id, Content::ContentDownloadError));
    // The service answers again: the "Error" under the file is the way to get it.
    server_->service.clearKnobs();
    presenter.handleAttachmentClicked(id);
    QVERIFY(reaches(id, Content::ContentAvailable));
    const QString path = static_cast<AttachmentMessageEntry*>(entryOf(id).data())->getFilePath();
    QCOMPARE(readContainer(path), bytes);
    QVERIFY(opened_.opened.isEmpty());
}

void TestChatPresenterAttachments::clickOnAStoredDocumentOpensIt() {
    storedBytes_ = bytesOf(5000, 7);
    stored_ = fileDownloaded(QStringLiteral("report.txt"), storedBytes_);
    QVERIFY(stored_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    // The signal is overloaded, so the one with three arguments has to be picked by type. The spy
    // shows that a document does not go to the viewer.
    QSignalSpy viewer(client_->appLinkService(),
                      qOverload<Int64, Int64, QString>(&AppLinkService::openMultimediaViewer));
    opened_.opened.clear();
    presenter.handleAttachmentClicked(stored_);
    QTRY_COMPARE_WITH_TIMEOUT(opened_.opened.size(), 1, twocores::kWait);
    // The recorded URL names a file on the host, so the stored content has to be exported before
    // it is opened. Its bytes must equal those the peer sent.
    QFile exported(opened_.opened.at(0).toLocalFile());
    QVERIFY(exported.open(QIODevice::ReadOnly));
    QCOMPARE(exported.readAll(), storedBytes_);
    QCOMPARE(viewer.size(), 0);
}

void TestChatPresenterAttachments::clickOnStoredMediaOpensTheViewer() {
    // The bytes come from the same helper as the document's, so it is the name that tells this
    // file from report.txt.
    const qint64 id = fileDownloaded(QStringLiteral("clip.mp4"), bytesOf(3000, 8));
    QVERIFY(id != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy viewer(client_->appLinkService(),
                      qOverload<Int64, Int64, QString>(&AppLinkService::openMultimediaViewer));
    opened_.opened.clear();
    presenter.handleAttachmentClicked(id);
    // The viewer request is made during the click itself and carries the message id, the chat id
    // and an empty string.
    QCOMPARE(viewer.size(), 1);
    QCOMPARE(viewer.at(0).at(0).value<Int64>().value(), id);
    QCOMPARE(viewer.at(0).at(1).value<Int64>().value(), chat_);
    QCOMPARE(viewer.at(0).at(2).toString(), QString());
    settle();
    QVERIFY(opened_.opened.isEmpty());
}

// ---- Downloads on display ----------------------------------------------------------------------

void TestChatPresenterAttachments::displayedFilesDownloadUpToTheLimit() {
    // 1048576 and 1048577 bytes: the limit is inclusive, so the first must download and the
    // second, one byte larger, must not.
    const qint64 atLimit = fileOffered(QStringLiteral("limit.bin"), bytesOf(kMegabyte, 9));
    const qint64 beyond = fileOffered(QStringLiteral("beyond.bin"), bytesOf(kMegabyte + 1, 10));
    QVERIFY(atLimit != 0 && beyond != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);

    // Off: nothing starts.
    emit presenter.messageDisplayed(atLimit);
    settle();
    QCOMPARE(stateOf(entryOf(atLimit)), Content::ContentAvailableForDownload);

    settings()->setAutoDownloadFiles(true);
    settings()->setAutoDownloadFilesMb(1);
    QCOMPARE(settings()->autoDownloadFileMaxSize(), kMegabyte);
    // The file over the limit is displayed first. By the time the other one has arrived, a wrongly
    // started download would have had its chance to show.
    emit presenter.messageDisplayed(beyond);
    emit presenter.messageDisplayed(atLimit);
    QVERIFY(reaches(atLimit, Content::ContentAvailable));
    settle();
    QCOMPARE(stateOf(entryOf(beyond)), Content::ContentAvailableForDownload);
    // The settings belong to the shared client, so the switch goes back to off for the steps that
    // follow.
    settings()->setAutoDownloadFiles(false);
}

void TestChatPresenterAttachments::displayedImagesDownloadTheirLastResize() {
    const qint64 id = imageOffered(QStringLiteral("picture.png"));
    QVERIFY(id != 0);
    const QSharedPointer<MessageEntry> entry = entryOf(id);
    auto* image = static_cast<ImageMessageEntry*>(entry.data());
    // imageOffered() returns an entry with at least one resize, so the index is not negative. The
    // last one is also the part the entry refers to.
    const int last = image->resizes().size() - 1;
    QCOMPARE(image->resizePart(), last);
    // Asks the entry for its resizes on every call, so the polling below sees the state change.
    const auto lastState = [&] { return image->resizes().at(last).state; };
    QCOMPARE(lastState(), CoreApi::MessageResizeState::NotDownloaded);
    ChatPresenter presenter;
    presenter.setChatId(chat_);

    emit presenter.messageDisplayed(id);
    settle();
    QCOMPARE(lastState(), CoreApi::MessageResizeState::NotDownloaded);

    settings()->setAutoDownloadImages(true);
    emit presenter.messageDisplayed(id);
    QTRY_COMPARE_WITH_TIMEOUT(lastState(), CoreApi::MessageResizeState::Available,
                              twocores::kWait);
    settings()->setAutoDownloadImages(false);
}

// ---- Files to save -----------------------------------------------------------------------------

void TestChatPresenterAttachments::attachmentFilesOfTheSelection() {
    QVERIFY(stored_ != 0);
    text_ = peerSends("no file here").first;
    QVERIFY(text_ != 0);
    // Arrives after report.txt, which fixes the order in which the two files are expected further
    // down.
    storedLater_ = fileDownloaded(QStringLiteral("later.bin"), bytesOf(2000, 11));
    QVERIFY(storedLater_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);

    // Without a selection: the message's own file.
    const QString storedPath =
        static_cast<AttachmentMessageEntry*>(entryOf(stored_).data())->getFilePath();
    QCOMPARE(presenter.getAttachmentFiles(stored_),
             (QVariantList{QUrl(QStringLiteral("container:") + storedPath)}));

    // A selection without files answers nothing, without an error, and stays.
    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    presenter.addSelectedMessage(text_);
    // stored_ does have a file, so an empty answer shows that an existing selection takes the
    // place of the message passed in.
    QCOMPARE(presenter.getAttachmentFiles(stored_), QVariantList());
    QCOMPARE(presenter.selectedMessages().size(), 1);

    presenter.addSelectedMessage(storedLater_);
    presenter.addSelectedMessage(stored_);
    // Selected as text, later, stored, but returned as stored, later: the files come in the order
    // of the messages and not of the selection. The text adds nothing, so three selected messages
    // give two URLs.
    const QVariantList urls = presenter.getAttachmentFiles(0);
    QCOMPARE(urls.size(), 2);
    QCOMPARE(urls.at(0).toUrl().scheme(), QStringLiteral("container"));
    QCOMPARE(urls.at(0).toUrl().path(), storedPath);
    QCOMPARE(urls.at(1).toUrl().path(),
             static_cast<AttachmentMessageEntry*>(entryOf(storedLater_).data())->getFilePath());
    QCOMPARE(errors.size(), 0);
    QCOMPARE(presenter.selectedMessages().size(), 3);
}

void TestChatPresenterAttachments::attachmentFilesFailWhenOneWasRemoved() {
    QVERIFY(storedLater_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    presenter.addSelectedMessage(text_);
    presenter.addSelectedMessage(stored_);
    presenter.addSelectedMessage(storedLater_);
    // Checked while both files are still stored; the text message in the selection does not
    // prevent saving.
    QVERIFY(presenter.canSaveSelectedMessageAttachments());

    const QString path =
        static_cast<AttachmentMessageEntry*>(entryOf(storedLater_).data())->getFilePath();
    bool removed = false;
    // The files manager is used on the core's own thread. The result is read right afterwards, so
    // the call must have finished by then.
    onCoreThread([&] { removed = api_->createFilesManager()->removeFile(path); });
    QVERIFY(removed);
    // Wait until the entry has noticed the loss, otherwise the presenter could still be working
    // from the old state.
    QVERIFY(reaches(storedLater_, Content::ContentAvailableForDownload));

    QSignalSpy errors(&presenter, &ChatPresenter::chatActionError);
    QSignalSpy selection(&presenter, &ChatPresenter::selectedMessagesChanged);
    // The file of stored_ is still there, but the answer is empty all the same: one missing file
    // fails the whole request instead of shortening the list. Unlike a successful request, this
    // one also clears the selection, with a single signal.
    QCOMPARE(presenter.getAttachmentFiles(0), QVariantList());
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toString(),
             QStringLiteral("Unable to obtain the list of downloaded files."));
    QCOMPARE(selection.size(), 1);
    QVERIFY(presenter.selectedMessages().isEmpty());
    QCOMPARE(log_->count(QStringLiteral(
                 "ChatPresenter getAttachmentFiles Previously 'downloaded' message content is "
                 "not available now.")),
             1);
}

void TestChatPresenterAttachments::saveToAChosenFile() {
    QVERIFY(stored_ != 0);
    ChatPresenter presenter;
    presenter.setChatId(chat_);
    QSignalSpy finished(client_->containerFileService(), &IContainerFileService::exportFinished);
    const QString target = dir_.filePath(QStringLiteral("saved/report copy.txt"));
    QVERIFY(QDir().mkpath(dir_.filePath(QStringLiteral("saved"))));
    presenter.handleAttachmentSaveToClicked(stored_, QUrl::fromLocalFile(target));
    // wait() returns true for a signal that arrives while it is running, so the export has to
    // finish after the click has returned.
    QVERIFY(finished.wait(twocores::kWait));
    QFile saved(target);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), storedBytes_);

    // A file not at hand is not exported.
    const qint64 offered = fileOffered(QStringLiteral("not-here.bin"), bytesOf(100, 12));
    QVERIFY(offered != 0);
    // Drops the first export's signal, so that the count below speaks for the second attempt
    // alone.
    finished.clear();
    presenter.handleAttachmentSaveToClicked(offered, QUrl::fromLocalFile(target + ".2"));
    settle();
    QCOMPARE(finished.size(), 0);
    QVERIFY(!QFile::exists(target + ".2"));
}

void TestChatPresenterAttachments::chosenFolderIsShared() {
    ChatPresenter choosing;
    ChatPresenter other;
    QSignalSpy chosen(&choosing, &ChatPresenter::chooseFilesFolderChanged);
    QSignalSpy otherChosen(&other, &ChatPresenter::chooseFilesFolderChanged);
    const QString folder = dir_.filePath(QStringLiteral("saved"));
    // The second call repeats the same folder and must not signal again, hence one emission.
    choosing.setChooseFilesFolder(folder);
    choosing.setChooseFilesFolder(folder);
    QCOMPARE(chosen.size(), 1);
    // The other presenter reads the new folder without being told of the change, and one created
    // afterwards starts with it. The value is shared, the signal is not.
    QCOMPARE(otherChosen.size(), 0);
    QCOMPARE(other.chooseFilesFolder(), folder);
    ChatPresenter later;
    QCOMPARE(later.property("chooseFilesFolder").toString(), folder);
}

QTEST_MAIN(TestChatPresenterAttachments)
#include "tst_chatpresenterattachments.moc"
