/*
 * Runs imports and exports of the container file service and judges them by the signals it sends.
 * Each signal is recorded by name in answers_ and starts with the task's id, so of() and waitFor()
 * pick out what belongs to one request. A request only posts its task: it enters a queue when
 * posted events are delivered, a pool worker does the work, and the end comes back to this thread
 * as another event. Several slots halt between these stages on purpose. init and cleanup separate
 * the slots, but the container, the temporary folder and the large file made by refusedRequests
 * carry over, and the logout comes last because it deletes the container.
 */
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>

#include "cameraphoto.h"
#include "chatfilesfixture.h"
#include "core/controllers/filesgeneratedinterface.h"
#include "registry.h"
#include "repositories/ifilerepository.h"
#include "services/containerfileservice.h"
#include "urlrecorder.h"
#include "utils/apputils.h"
#include "utils/runnablefiles.h"

// The container file service of the composition root over a real core with its container open,
// signed in to the stand-in as anna, on the GUI thread: imports of files and bytes with their
// progress and thumbnails, exports to folders (free names, escaped names, new files only), into
// memory and for opening, refusals, cancelling, stopping, failed writes, image imports for a chat
// with the peer program, and the copies opened that a logout takes away. The steps run in order
// over one core.

namespace {

// The folder comes from the build, which must define the macro as a string literal.
const QString kMediaDir = QStringLiteral(NUVARO_MEDIA_DIR);

// Fills whole 32-bit words, so size must be a multiple of four for each byte to be set. The same
// seed gives the same bytes, and two seeds give contents that can be told apart.
QByteArray randomBytes(int size, quint32 seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator random(seed);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

// The 90 is the quality of a JPEG; a PNG keeps its pixels unchanged at any value.
QByteArray encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 90);
    return bytes;
}

QImage gradient(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        // The remainder keeps each channel within 0 to 255: at x = 300 the red value is 44, and
        // the ramp starts anew every 256 pixels.
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, 90));
    }
    return image;
}

// The reader gets neither a file name nor a format, so the answer rests on the content alone. It
// is empty for bytes that are no readable image.
QByteArray formatOf(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    return QImageReader(&buffer).format();
}

}  // namespace

class TestContainerFileService : public servicetest::ChatFilesFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void madeAndStartedByTheClient();
    void fileImportToAChat();
    void thumbnails_data();
    void thumbnails();
    void exportNames_data();
    void exportNames();
    void exportIntoMemory();
    void refusedRequests();
    void importsThatFail_data();
    void importsThatFail();
    void cancelBeforeTheTaskIsQueued();
    void cancelRunningTasks();
    void fileChangedWhileImported_data();
    void fileChangedWhileImported();
    void cancelAfterTheWorkerEnded_data();
    void cancelAfterTheWorkerEnded();
    void failedWriteLeavesNothing();
    void exportAndOpen();
    void filesThatRunAreOfferedForSaving_data();
    void filesThatRunAreOfferedForSaving();
    void execBitMarksAFileThatRuns();
    void privateFolderRefused_data();
    void privateFolderRefused();
    void imageImportsKeepTheirCopies();
    void cameraPhotoCopiesComeUpright();
    void stopCancelsAndRefuses();
    // Deletes the local data: last.
    void logoutRemovesTheOpenedCopies();

private:
    ContainerFileService* service() { return client_->containerFileService(); }
    std::shared_ptr<CoreApi::FilesGeneratedInterface> files() { return api_->createFilesManager(); }
    QString writeFile(const QString& relative, const QByteArray& bytes);
    // Imports the bytes under the name into the container folder; the path it got.
    QString importBytes(const QString& name, const QByteArray& bytes, const QString& folder);
    QByteArray thumbnailOf(const QString& path);
    // The values of the signal noted under name whose first argument is id.
    QList<QVariantList> of(const QString& name, qint64 id) const;
    bool waitFor(const QString& name, qint64 id, int count = 1);

    // Holds the files the tests write outside the container, including the runtime folder, and is
    // removed with the test object.
    QTemporaryDir dir_;
    // Receives the file links that would otherwise start a program on the desktop, and keeps them
    // in order in its opened list.
    UrlRecorder handler_;
    // Filled by refusedRequests; the slots that cancel, stop and log out use it because its
    // transfer lasts long enough to be interrupted.
    QString big_;  // 21 MiB in the container
    // The content of big_, kept to compare an export with it and to serve as the source of long
    // imports.
    QByteArray bigBytes_;
};

void TestContainerFileService::initTestCase() {
    QVERIFY(dir_.isValid());
    // Export-and-open writes under the runtime folder; this one is the test's.
    QVERIFY(QDir().mkpath(dir_.filePath("runtime")));
    // Set before the client is made, so that the service finds this folder when it works out where
    // to put opened copies.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir_.filePath("runtime")));
    // The slot is given by name, so a wrong name would only show at run time. From here on opening
    // a file link ends in handler_.
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &handler_, "open");
    makeClient();
    // A failed check inside makeClient returns only from there, so the failure has to be asked for
    // before client_ is used.
    if (QTest::currentTestFailed()) return;
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    ContainerFileService* s = service();
    // There are three families of signals: exports under an id given by the caller, exports by
    // container path, and imports. The latter two use the id returned by their request.
    answers_.watch(s, &IContainerFileService::exportStarted, "exportStarted");
    answers_.watch(s, &IContainerFileService::exportProgressValueChanged, "exportProgress");
    answers_.watch(s, &IContainerFileService::exportCanceled, "exportCanceled");
    answers_.watch(s, &IContainerFileService::exportFinished, "exportFinished");
    answers_.watch(s, &IContainerFileService::exportError, "exportError");
    answers_.watch(s, &IContainerFileService::exportBinaryResult, "exportBinary");
    // Shared by both kinds of export for opening; a request by container path carries 0 as its
    // second value.
    answers_.watch(s, &IContainerFileService::openRefused, "openRefused");
    answers_.watch(s, &IContainerFileService::exportFileByPathStarted, "byPathStarted");
    answers_.watch(s, &IContainerFileService::exportFileByPathProgressValueChanged,
                   "byPathProgress");
    answers_.watch(s, &IContainerFileService::exportFileByPathCanceled, "byPathCanceled");
    answers_.watch(s, &IContainerFileService::exportFileByPathFinished, "byPathFinished");
    answers_.watch(s, &IContainerFileService::exportFileByPathError, "byPathError");
    answers_.watch(s, &IContainerFileService::importStarted, "importStarted");
    answers_.watch(s, &IContainerFileService::importProgressValueChanged, "importProgress");
    answers_.watch(s, &IContainerFileService::importCanceled, "importCanceled");
    answers_.watch(s, &IContainerFileService::importFinished, "importFinished");
    answers_.watch(s, &IContainerFileService::importError, "importError");
}

void TestContainerFileService::cleanupTestCase() {
    stopClient();
}

// Runs before each slot and each data row, so a count in a test starts from zero.
void TestContainerFileService::init() {
    answers_.clear();
    handler_.opened.clear();
}

void TestContainerFileService::cleanup() {
    answers_.verify();
    // No worker of a test outlives it.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    // The order matters: once the workers have ended, what they posted is delivered here, and the
    // next init clears it. Delivered later, it would be counted by the following test.
    QCoreApplication::sendPostedEvents();
}

// Creates missing parent folders and returns an empty path on failure, which callers check. The
// file is closed on return, so its content is complete for the next reader.
QString TestContainerFileService::writeFile(const QString& relative, const QByteArray& bytes) {
    const QString path = dir_.filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) return QString();
    return path;
}

// Waits for either end of the import, so that a failure is known at once and not after a minute.
// An error and a timeout both give an empty path.
QString TestContainerFileService::importBytes(const QString& name, const QByteArray& bytes,
                                              const QString& folder) {
    ImportSource source;
    source.data = bytes;
    source.fileName = name;
    ImportDestination destination;
    destination.containerPath = folder;
    const qint64 id = service()->requestImportFile(source, destination, 0, false);
    const bool ended = QTest::qWaitFor(
        [&] { return of("importFinished", id).size() + of("importError", id).size() > 0; }, 60000);
    const QList<QVariantList> finished = ended ? of("importFinished", id) : QList<QVariantList>();
    // The path is taken from the signal and not built from folder and name, because the container
    // may have picked another name.
    return finished.isEmpty() ? QString() : finished.first().value(1).toString();
}

QByteArray TestContainerFileService::thumbnailOf(const QString& path) {
    QByteArray bytes;
    const auto facade = files();
    // The facade is used on the core's thread. The lambda writes to a local variable, so the call
    // must not return before it has run.
    onCoreThread([&] { bytes = facade->getThumbnail(path); });
    return bytes;
}

QList<QVariantList> TestContainerFileService::of(const QString& name, qint64 id) const {
    QList<QVariantList> list;
    for (const QVariantList& values : answers_.values(name)) {
        // The first value of each watched signal is the task's id, which makes this comparison
        // work for the three families alike.
        if (values.value(0).toLongLong() == id) list << values;
    }
    return list;
}

bool TestContainerFileService::waitFor(const QString& name, qint64 id, int count) {
    // Waits for at least count signals, so an extra one does not fail here; a test that needs an
    // exact number compares the size afterwards.
    return QTest::qWaitFor([&] { return of(name, id).size() >= count; }, 60000);
}

void TestContainerFileService::madeAndStartedByTheClient() {
    ContainerFileService* s = service();
    QVERIFY(s);
    // The client owns the service, so it is deleted with the client and not by the test.
    QCOMPARE(s->parent(), client_.get());
    QCOMPARE(s->temporaryFolder(), AppUtils::getTempDirectoryLocation());
    QVERIFY(s->temporaryFolder().startsWith(dir_.filePath("runtime")));
    // Ids come from one counter shared by the whole class, one step per call. Adjacent values show
    // that nothing else took an id in between.
    const qint64 first = ContainerFileService::generateTaskId();
    QCOMPARE(ContainerFileService::generateTaskId(), first + 1);
    QCOMPARE(ContainerFileService::FileBlockSize, 129440);
}

void TestContainerFileService::fileImportToAChat() {
    const QByteArray bytes = randomBytes(3 * 1000 * 1000, 3);
    const QString path = writeFile("in/report.bin", bytes);
    QVERIFY(!path.isEmpty());
    ImportSource source;
    source.filePath = path;
    ImportDestination destination;
    // A chat id in place of a container path sends the file to that chat's own folder, here
    // "/.chats/5/".
    destination.chatId = 5;
    const qint64 id = service()->requestImportFile(source, destination, 0, false);
    QVERIFY(id > 0);
    // Returned before the task stands in its queue.
    QCOMPARE(answers_.count("importStarted"), 0);
    // The id is valid already, but the task does not count as being in progress until the posted
    // event has put it into the queue.
    QVERIFY(!service()->isImportInProgress(id));
    QVERIFY(waitFor("importStarted", id));
    QVERIFY(service()->isImportInProgress(id));
    QVERIFY(waitFor("importFinished", id));
    QVERIFY(!service()->isImportInProgress(id));

    // One import reports its start twice, so a receiver has to cope with the repetition.
    QCOMPARE(of("importStarted", id).size(), 2);
    QList<double> progress;
    for (const QVariantList& values : of("importProgress", id))
        progress << values.value(1).toDouble();
    QVERIFY(progress.size() >= 2);
    QCOMPARE(progress.first(), 0.0);
    QCOMPARE(progress.last(), 1.0);
    // Progress may repeat a value but not fall back. Together with the checks above, it runs from
    // exactly 0.0 to exactly 1.0.
    QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    QCOMPARE(answers_.sequence({"importStarted", "importFinished"}).last(),
             QStringLiteral("importFinished"));
    const QString imported = of("importFinished", id).first().value(1).toString();
    QCOMPARE(imported, QStringLiteral("/.chats/5/report.bin"));
    QCOMPARE(readContainer(imported), bytes);
    QCOMPARE(answers_.count("importError"), 0);

    // The container picks a free name for the second; the one it picked is reported.
    const qint64 again = service()->requestImportFile(source, destination, 0, false);
    QVERIFY(waitFor("importFinished", again));
    const QString second = of("importFinished", again).first().value(1).toString();
    QVERIFY(second.startsWith("/.chats/5/"));
    QVERIFY(second != imported);
    QCOMPARE(readContainer(second), bytes);
}

// The empty format stands for a row without a thumbnail, and colour 0 for one whose colour is not
// checked.
void TestContainerFileService::thumbnails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromFile");
    QTest::addColumn<QByteArray>("format");  // empty: no thumbnail
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("colour");
    QTest::addColumn<bool>("clearCentre");

    const QImage wide = gradient(600, 300);
    QImage blue(80, 60, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    QFile gif(kMediaDir + "/two_frames.gif");
    QVERIFY(gif.open(QIODevice::ReadOnly));
    const QByteArray gifBytes = gif.readAll();
    // Decodable (what follows the image's end is ignored), but above the limit.
    QByteArray huge = encoded(blue, "png");
    // The zeros fill the file up to exactly 21 MiB, so only its size can be the reason for the
    // missing thumbnail.
    huge.append(QByteArray(21 * 1024 * 1024 - huge.size(), '\0'));

    // The longer side becomes 144 and the ratio is kept: 600 x 300 is scaled by 0.24 to 144 x 72.
    QTest::newRow("png file") << "wide.png" << encoded(wide, "png") << true << QByteArray("png")
                              << QSize(144, 72) << QRgb(0) << false;
    // The suffix is in capitals, so this row also shows that its case does not matter.
    QTest::newRow("jpeg file") << "wide.JPEG" << encoded(wide, "jpg") << true << QByteArray("jpeg")
                               << QSize(144, 72) << QRgb(0) << false;
    // The first frame is the red one. A GIF's thumbnail is stored as PNG, not as another GIF.
    QTest::newRow("gif file, first frame") << "frames.gif" << gifBytes << true << QByteArray("png")
                                           << QSize(144, 96) << qRgb(255, 0, 0) << false;
    // Both sides are below 144, so the picture keeps its 80 x 60; small images are not enlarged.
    QTest::newRow("small image kept as it is")
        << "blue.png" << encoded(blue, "png") << false << QByteArray("png") << QSize(80, 60)
        << qRgb(0, 0, 255) << false;
    QTest::newRow("bytes above 20 MiB")
        << "huge.png" << huge << false << QByteArray() << QSize() << QRgb(0) << false;
    // A picture saved under another type's name, as pages often serve them: its transparent
    // pixels, black once written as a JPEG, stay transparent.
    QImage clear(400, 200, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    // The painter is a temporary and is finished at the end of this statement, before the image is
    // encoded. It paints only the left quarter, so the centre stays transparent.
    QPainter(&clear).fillRect(0, 0, 100, 200, Qt::blue);
    QTest::newRow("transparent PNG named .jpg")
        << "clear.jpg" << encoded(clear, "png") << true << QByteArray("png") << QSize(144, 72)
        << QRgb(0) << true;
    // The bytes are a proper PNG, but the name does not promise an image, so no thumbnail is made.
    // The name decides whether there is one; the row above shows that the content decides its
    // format.
    QTest::newRow("not an image by name") << "wide.bin" << encoded(wide, "png") << true
                                          << QByteArray() << QSize() << QRgb(0) << false;
}

void TestContainerFileService::thumbnails() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromFile);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QRgb, colour);
    QFETCH(bool, clearCentre);
    QString path;
    // The rows go either through a file on disk or through bytes in memory, so both sources of an
    // import are covered.
    if (fromFile) {
        ImportSource source;
        source.filePath = writeFile("thumbs/" + name, bytes);
        ImportDestination destination;
        destination.containerPath = "/thumbs";
        const qint64 id = service()->requestImportFile(source, destination, 0, false);
        QVERIFY(waitFor("importFinished", id));
        path = of("importFinished", id).first().value(1).toString();
    } else {
        path = importBytes(name, bytes, "/thumbs");
    }
    // Holds because the rows use different names in one folder. A row that repeated a name would
    // get a numbered one and fail here.
    QCOMPARE(path, "/thumbs/" + name);
    const QByteArray thumbnail = thumbnailOf(path);
    if (format.isEmpty()) {
        QVERIFY(thumbnail.isEmpty());
        return;
    }
    QCOMPARE(formatOf(thumbnail), format);
    const QImage image = QImage::fromData(thumbnail);
    QCOMPARE(image.size(), size);
    // Zero can serve as "not checked" because qRgb sets the alpha byte, so no colour made by it is
    // zero.
    if (colour != 0) {
        const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
        // JPEG and scaling shift colours a little, hence the margin of 40. Only red and blue are
        // compared, which is enough to tell the red and blue test pictures apart.
        QVERIFY2(qAbs(qRed(centre) - qRed(colour)) < 40 && qAbs(qBlue(centre) - qBlue(colour)) < 40,
                 qPrintable(QString::number(centre, 16)));
    }
    // Checked for each row that has a thumbnail: the transparent picture must be clear at its
    // centre, and the others must not have become so.
    QCOMPARE(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) == 0, clearCentre);
}

void TestContainerFileService::exportNames_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QString>("expected");

    QStringList taken{"report.pdf"};
    // With the plain name this makes 99 taken names, so the search for a free one has to go on to
    // 99.
    for (int i = 1; i <= 98; ++i) taken << QStringLiteral("report(%1).pdf").arg(i);
    // An empty file name means that the copy takes its name from the container file.
    QTest::newRow("free") << "scan.png"
                          << "" << QStringList() << "scan.png";
    QTest::newRow("taken once") << "scan.png"
                                << "" << QStringList{"scan.png"} << "scan(1).png";
    QTest::newRow("taken twice") << "scan.png"
                                 << "" << QStringList{"scan.png", "scan(1).png"} << "scan(2).png";
    // The number goes in front of the first dot and not the last, so a double suffix stays whole.
    QTest::newRow("two dots") << "notes.tar.xz"
                              << "" << QStringList{"notes.tar.xz"} << "notes(1).tar.xz";
    // Without a dot the number goes to the end.
    QTest::newRow("no dot") << "LICENSE"
                            << "" << QStringList{"LICENSE"} << "LICENSE(1)";
    QTest::newRow("past 98") << "report.pdf"
                             << "" << taken << "report(99).pdf";
    QTest::newRow("given name") << "scan.png"
                                << "photo.png" << QStringList() << "photo.png";
    // Only the part after the last slash is used, so the copy stays inside the chosen folder.
    QTest::newRow("name leaving the folder") << "scan.png"
                                             << "../x" << QStringList() << "x";
    // This name has no usable part left, so a plain underscore takes its place.
    QTest::newRow("name of a parent") << "scan.png"
                                      << ".." << QStringList() << "_";

    // A folder takes 255 bytes a name, which 125 Cyrillic letters or 85 CJK characters fill;
    // a sender whose system counts characters sends longer ones.
    const QString cyrillic = QString(125, QChar(0x0434));
    // 125 letters of two bytes plus ".pdf" make 254 bytes, which fits. Adding "(1)" would make
    // 257, so one letter goes: 248 + 3 + 4 = 255. The name is shortened only after the number has
    // been allowed for.
    QTest::newRow("long Cyrillic name taken")
        << "scan.png" << cyrillic + ".pdf" << QStringList{cyrillic + ".pdf"}
        << cyrillic.left(124) + "(1).pdf";
    const QString cjk = QString(100, QChar(0x6587));
    // Each character takes three bytes. The suffix needs 5 of the 255, which leaves 250 and so 83
    // characters: 249 + 5 = 254. The suffix is kept and the stem is cut.
    QTest::newRow("CJK name longer than a folder takes")
        << "scan.png" << cjk + ".docx" << QStringList() << cjk.left(83) + ".docx";
    // The single letter in front shifts the four-byte characters, so that the limit falls inside
    // one of them.
    QString emoji = QStringLiteral("a");
    for (int i = 0; i < 63; ++i) emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
    // The full name has 1 + 63 * 4 + 4 = 257 bytes. One whole emoji is dropped, which leaves 253,
    // although two bytes less would do. In left() an emoji counts as two UTF-16 units, hence 1 +
    // 62 * 2.
    QTest::newRow("emoji cut whole")
        << "scan.png" << emoji + ".txt" << QStringList() << emoji.left(1 + 62 * 2) + ".txt";
}

void TestContainerFileService::exportNames() {
    QFETCH(QString, source);
    QFETCH(QString, fileName);
    QFETCH(QStringList, present);
    QFETCH(QString, expected);
    const QByteArray bytes = randomBytes(300000, 11);
    // A container folder per row, so that the container keeps the name as it is.
    static int row = 0;
    // The counter is static because the function is called anew for each row.
    const QString path = importBytes(source, bytes, QStringLiteral("/names-%1").arg(++row));
    QVERIFY(!path.isEmpty());
    // A folder that does not exist yet, two levels deep.
    const QString folder =
        dir_.filePath(QStringLiteral("names/%1/out").arg(QTest::currentDataTag()));
    for (const QString& name : present) {
        // writeFile takes a path relative to dir_, so the folder's own path and the slash behind
        // it are cut off first.
        QVERIFY(!writeFile(folder.mid(dir_.path().size() + 1) + '/' + name, "kept").isEmpty());
    }
    const qint64 id =
        service()->requestExportFileFromContainerByPath(path, folder, fileName, false);
    // Waits for an error as well, so that a refused name fails at the next check and not after the
    // full minute.
    QVERIFY(QTest::qWaitFor(
        [&] { return of("byPathFinished", id).size() + of("byPathError", id).size() > 0; }, 60000));
    QCOMPARE(of("byPathError", id).size(), 0);
    const QString written = of("byPathFinished", id).first().value(1).toString();
    QCOMPARE(written, QDir(folder).absoluteFilePath(expected));
    QFile out(written);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), bytes);
    // The files that were there before must still hold their old content: an export picks a free
    // name and does not overwrite.
    for (const QString& name : present) {
        QFile kept(folder + '/' + name);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("kept"));
    }
    // Exactly one file has been added, so no second copy or partial file is left beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files).size(), present.size() + 1);
    QVERIFY(handler_.opened.isEmpty());
}

void TestContainerFileService::exportIntoMemory() {
    const QByteArray bytes = randomBytes(400000, 21);
    const QString path = importBytes("memory.bin", bytes, "/memory");
    QVERIFY(!path.isEmpty());
    ContainerFileService* s = service();

    // The caller chooses the id and gets it back when the request is accepted. The second number
    // is passed through and comes back in the signals.
    QCOMPARE(s->requestMessageAttachmentData(77, 5, path), qint64(77));
    QVERIFY(waitFor("exportBinary", 77));
    QCOMPARE(of("exportStarted", 77).size(), 2);
    // An export into memory has no path to report, so the last value is empty; the bytes come in a
    // signal of their own.
    QCOMPARE(of("exportFinished", 77), (QList<QVariantList>{{77LL, 5LL, QString()}}));
    QCOMPARE(of("exportBinary", 77), (QList<QVariantList>{{77LL, bytes}}));
    // The end is signalled before the bytes, so a receiver must not drop the task on
    // exportFinished if it still wants the data.
    QCOMPARE(answers_.sequence({"exportFinished", "exportBinary"}),
             (QStringList{"exportFinished", "exportBinary"}));
    QCOMPARE(of("exportProgress", 77).first(), (QVariantList{77LL, 5LL, 0.0}));
    QCOMPARE(of("exportProgress", 77).last(), (QVariantList{77LL, 5LL, 1.0}));

    // Into a folder: only the path.
    const QString folder = dir_.filePath("memory");
    s->requestExportFileFromContainer(78, 5, path, folder, QString());
    QVERIFY(waitFor("exportFinished", 78));
    QCOMPARE(of("exportFinished", 78).first().value(2).toString(),
             QDir(folder).absoluteFilePath("memory.bin"));
    // By path with neither folder nor opening: finished, empty, no bytes.
    const qint64 id = s->requestExportFileFromContainerByPath(path, QString(), QString(), false);
    QVERIFY(waitFor("byPathFinished", id));
    QCOMPARE(of("byPathFinished", id), (QList<QVariantList>{{id, QString()}}));
    // The one from id 77. Neither the folder export nor the export by path has sent bytes.
    QCOMPARE(answers_.count("exportBinary"), 1);
    // Missing in the container.
    s->requestMessageAttachmentData(79, 5, "/memory/absent.bin");
    QVERIFY(waitFor("exportError", 79));
    // A missing container file ends in an error alone, not in an error followed by an end.
    QCOMPARE(of("exportFinished", 79).size(), 0);
    QVERIFY(handler_.opened.isEmpty());
}

void TestContainerFileService::refusedRequests() {
    ContainerFileService* s = service();
    // Made here for this slot and for the later ones that need a transfer long enough to
    // interrupt.
    bigBytes_ = randomBytes(21 * 1024 * 1024, 31);
    big_ = importBytes("big.bin", bigBytes_, "/big");
    QVERIFY(!big_.isEmpty());
    const QString small = importBytes("small.bin", "small", "/big");
    // A long export holds the queue, so the next ones stay queued.
    QCOMPARE(s->requestMessageAttachmentData(200, 1, big_), qint64(200));
    // Returning the id means that the request was accepted, not that it has started.
    QCOMPARE(s->requestMessageAttachmentData(201, 1, small), qint64(201));
    // Moves the two requests from the event queue into the service's own queue; only there do they
    // count as pending.
    QCoreApplication::sendPostedEvents();
    QVERIFY(s->isExportInProgress(201, -1));
    // A pending task is known by its id together with a part: -1 is the one queued here, while
    // part 0 of the same message is free.
    QVERIFY(!s->isExportInProgress(201, 0));
    answers_.clear();
    // The same id and part are still pending, so the request is refused with 0 and nothing is
    // queued.
    QCOMPARE(s->requestMessageAttachmentData(201, 1, small), qint64(0));
    // This call and the next return nothing, so their refusal shows only in the log lines counted
    // below.
    s->requestExportFileFromContainer(201, 1, small, dir_.filePath("refused"), QString());
    s->requestExportAndOpenFileFromContainer(201, 1, small);
    QCOMPARE(s->requestImageResizeFromContainer(201, 1, small, -1), qint64(0));
    // Another part of the same id is a task of its own and is accepted, although part -1 is still
    // waiting.
    QCOMPARE(s->requestImageResizeFromContainer(201, 1, small, 2), qint64(201));
    QCOMPARE(s->requestMessageAttachmentData(0, 1, small), qint64(0));
    QCOMPARE(s->requestMessageAttachmentData(202, 1, QString()), qint64(0));
    QCoreApplication::sendPostedEvents();
    // Only the other part joined.
    QVERIFY(s->isExportInProgress(201, 2));
    QVERIFY(log_->count("already pending") >= 3);
    QVERIFY(log_->count("failed to export invalid") >= 1);
    QVERIFY(log_->count("failed to export empty container file path") >= 1);
    QVERIFY(waitFor("exportBinary", 201, 2));
    // One for part -1 and one for part 2. The signal carries only the id, so the two look alike to
    // a receiver.
    QCOMPARE(of("exportBinary", 201).size(), 2);
    QVERIFY(waitFor("exportBinary", 200));
    QCOMPARE(of("exportBinary", 200).first().value(1).toByteArray(), bigBytes_);
    // A refusal is told by the returned 0 and the log; it must not appear as a failed export,
    // since the accepted task of that id is still under way.
    for (const qint64 id : {0, 201, 202}) QCOMPARE(of("exportError", id).size(), 0);

    // Imports: a directory, an empty path without bytes, bytes without a name.
    ImportSource directory;
    directory.filePath = dir_.path();
    ImportSource empty;
    ImportSource nameless;
    nameless.data = "bytes";
    for (const ImportSource& source : {directory, empty, nameless}) {
        // Refused before a task exists, so the answer is 0 and no importError follows.
        QCOMPARE(s->requestImportFile(source, ImportDestination(), 0, false), qint64(0));
    }
    QCoreApplication::sendPostedEvents();
    QCOMPARE(answers_.count("importStarted"), 0);
    QVERIFY(log_->count("failed to import a directory ") >= 1);
    // Counted twice because bytes without a name are handled like an import by path whose path is
    // empty.
    QVERIFY(log_->count("failed to import empty system file path") >= 2);
}

void TestContainerFileService::importsThatFail_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing file") << "missing";
    QTest::newRow("fifo") << "fifo";
    QTest::newRow("device") << "device";
}

void TestContainerFileService::importsThatFail() {
    QFETCH(QString, kind);
    // For "missing" nothing is created at this path, so the import meets a file that does not
    // exist.
    const QString path = dir_.filePath("failing-" + kind);
    if (kind == "fifo") {
        // Opening a fifo for reading normally blocks until somebody writes to it, so a worker that
        // simply opened it would hang.
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == "device") {
        // A device node: reading never ends.
        QVERIFY(QFile::link("/dev/zero", path));
    }
    ImportSource source;
    source.filePath = path;
    ImportDestination destination;
    destination.containerPath = "/failing";
    const qint64 id = service()->requestImportFile(source, destination, 0, false);
    // Unlike a directory, these sources are accepted at first, and the failure follows as a signal
    // under the returned id.
    QVERIFY(id > 0);
    QVERIFY(waitFor("importError", id));
    QCOMPARE(of("importFinished", id).size(), 0);
    QVERIFY(!containerHas("/failing/" + QFileInfo(path).fileName()));
}

void TestContainerFileService::cancelBeforeTheTaskIsQueued() {
    ContainerFileService* s = service();
    const QString small = importBytes("early.bin", "early", "/early");
    // The log is kept for the whole run, so the test compares the growth and not the total.
    const int before = log_->count("Fatal logic error");
    QCOMPARE(s->requestMessageAttachmentData(300, 1, small), qint64(300));
    s->cancelExportFileFromContainerRequest(300, -1);
    // The cancel comes before the posted request has been queued, so it finds no task. It is
    // logged, has no other effect, and the export below still ends normally.
    QCOMPARE(log_->count("Fatal logic error"), before + 1);
    QVERIFY(waitFor("exportBinary", 300));
    QCOMPARE(answers_.count("exportCanceled"), 0);

    const qint64 id = s->requestExportFileFromContainerByPath(small, QString(), QString(), false);
    s->cancelExportFileFromContainerByPathRequest(id, -1);
    ImportSource source;
    source.data = "x";
    source.fileName = "early.txt";
    const qint64 import = s->requestImportFile(source, ImportDestination(), 0, false);
    s->cancelImportFileToContainerRequest(import, -1);
    // One line from the first cancel and one each from the export by path and the import: the
    // three kinds behave alike.
    QCOMPARE(log_->count("Fatal logic error"), before + 3);
    QVERIFY(waitFor("byPathFinished", id));
    QVERIFY(waitFor("importFinished", import));
}

void TestContainerFileService::cancelRunningTasks() {
    QVERIFY(!big_.isEmpty());
    ContainerFileService* s = service();
    // A folder export cancelled at its first progress; the next one of its queue still runs.
    const QString folder = dir_.filePath("cancelled");
    // Cancels from inside a progress signal, so the task is certain to be running and partly done.
    QMetaObject::Connection once = connect(s, &IContainerFileService::exportProgressValueChanged,
                                           this, [s](qint64 id, qint64, double value) {
                                               // The second export uses the same signal, so the id
                                               // is checked too. The values 0 and 1 are left out
                                               // because they mark the start and the end.
                                               if (id == 400 && value > 0.0 && value < 1.0)
                                                   s->cancelExportFileFromContainerRequest(400, -1);
                                           });
    s->requestExportFileFromContainer(400, 1, big_, folder, QString());
    s->requestExportFileFromContainer(401, 1, big_, folder, "next.bin");
    QVERIFY(waitFor("exportCanceled", 400));
    disconnect(once);
    QVERIFY(waitFor("exportFinished", 401));
    // Waiting for the worker and delivering its events comes before the check for absent signals;
    // otherwise an end that is merely late would go unnoticed.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(of("exportFinished", 400).size() + of("exportError", 400).size(), 0);
    // The part of the first file that was already written has been removed, and the next export
    // has kept its own.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"next.bin"});
    QVERIFY(!s->isExportInProgress(400, -1));

    // A file import cancelled while it runs leaves no container file.
    const QString path = writeFile("cancel/large.bin", bigBytes_);
    // Needs no check of the id, because this is the only import running while the connection
    // exists.
    once = connect(s, &IContainerFileService::importProgressValueChanged, this,
                   [s](qint64 id, double value) {
                       if (value > 0.0 && value < 1.0)
                           s->cancelImportFileToContainerRequest(id, -1);
                   });
    ImportSource source;
    source.filePath = path;
    ImportDestination destination;
    destination.containerPath = "/cancel";
    const qint64 id = s->requestImportFile(source, destination, 0, false);
    QVERIFY(waitFor("importCanceled", id));
    disconnect(once);
    // When the cancel has been reported the task is no longer in progress, although its worker may
    // still need a moment to stop.
    QVERIFY(!s->isImportInProgress(id));
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    QCOMPARE(of("importFinished", id).size() + of("importError", id).size(), 0);
    // What had been copied into the container by then is removed as well.
    QVERIFY(!containerHas("/cancel/large.bin"));
}

void TestContainerFileService::fileChangedWhileImported_data() {
    QTest::addColumn<QString>("change");
    // The bytes being read stay as they were: the import must go through.
    QTest::addColumn<bool>("openedStays");
    // The same file is changed under the reader, so both an error and a copy of one of the two
    // states are accepted.
    QTest::newRow("written over") << "over" << false;
    // The reader still holds the old file after the rename, and its bytes do not change, so there
    // is no reason for an error.
    QTest::newRow("replaced") << "replaced" << true;
}

// A file changed while it is copied into the container gives the file as it was or as it is
// now, or an error and no copy: never a mix of the two, which would be sent as the file.
void TestContainerFileService::fileChangedWhileImported() {
    QFETCH(QString, change);
    QFETCH(bool, openedStays);
    const QByteArray before = randomBytes(21 * 1024 * 1024, 53);
    ContainerFileService* s = service();
    const QString path = writeFile("changed/" + change + ".bin", before);
    QVERIFY(!path.isEmpty());
    // As long as the first content, so the change cannot be noticed by the file's size.
    const QByteArray other = randomBytes(before.size(), 77);
    // The replacement is written in advance, so that the handler needs only the rename, which
    // swaps the files in one step.
    if (change == "replaced") QVERIFY(!writeFile("changed/replaced.bin.new", other).isEmpty());
    QElapsedTimer started;
    bool changed = false;
    QMetaObject::Connection once = connect(
        s, &IContainerFileService::importProgressValueChanged, this, [&](qint64, double value) {
            // Acts once, after some bytes have been copied and while at least half are still to
            // come. A change near the end could miss the reader.
            if (changed || value <= 0.0 || value >= 0.5) return;
            changed = true;
            // Past the clock's step, so that the change is one the file's times can show.
            QThread::msleep(qMax<qint64>(0, 20 - started.elapsed()));
            QFile file(path);
            if (change == "over") {
                // ReadWrite keeps the file and its length, so the new bytes go over the old ones
                // in place. WriteOnly would cut the file to nothing first, which is a different
                // change.
                QVERIFY(file.open(QIODevice::ReadWrite));
                QCOMPARE(file.write(other), qint64(other.size()));
            } else {
                // As an editor saves: a new file renamed over the old one.
                QCOMPARE(::rename(QFile::encodeName(path + ".new").constData(),
                                  QFile::encodeName(path).constData()),
                         0);
            }
        });
    ImportSource source;
    source.filePath = path;
    ImportDestination destination;
    destination.containerPath = "/changed";
    // Started before the request, so the pause in the handler also covers the time since the
    // import began.
    started.start();
    const qint64 id = s->requestImportFile(source, destination, 0, false);
    const bool ended = QTest::qWaitFor(
        [&] { return of("importFinished", id).size() + of("importError", id).size() > 0; }, 60000);
    // The handler refers to local variables, so it is cut off before a failed check can leave the
    // function.
    disconnect(once);
    QVERIFY(ended);
    // Fails if no progress value fell into the first half, since the file was then not changed and
    // the rest would prove nothing.
    QVERIFY(changed);
    QFile now(path);
    QVERIFY(now.open(QIODevice::ReadOnly));
    // Read again from disk, so it holds whatever the change has really left there.
    const QByteArray current = now.readAll();
    // An error is allowed only in the row where the bytes being read were altered.
    QVERIFY(of("importError", id).isEmpty() || !openedStays);
    if (of("importError", id).isEmpty()) {
        const QByteArray copy = readContainer(of("importFinished", id).first().value(1).toString());
        QVERIFY2(copy == before || copy == current,
                 qPrintable(QStringLiteral("a copy of %1 bytes, neither the file as it was nor "
                                           "as it is now")
                                .arg(copy.size())));
    } else {
        QCOMPARE(of("importFinished", id).size(), 0);
        QVERIFY(!containerHas("/changed/" + change + ".bin"));
    }
}

void TestContainerFileService::cancelAfterTheWorkerEnded_data() {
    QTest::addColumn<bool>("isExport");
    QTest::newRow("folder export") << true;
    QTest::newRow("import") << false;
}

void TestContainerFileService::cancelAfterTheWorkerEnded() {
    QFETCH(bool, isExport);
    ContainerFileService* s = service();
    const QString small = importBytes("late.bin", "late", "/late");
    QVERIFY(!small.isEmpty());
    const QString folder = dir_.filePath("late");
    ImportSource source;
    source.data = "late";
    source.fileName = "again.bin";
    ImportDestination destination;
    destination.containerPath = "/late";
    // Picks the kind of task by row; both return an id from the same counter, so the rest of the
    // test can share it.
    const qint64 id = isExport
                          ? s->requestExportFileFromContainerByPath(small, folder, QString(), false)
                          : s->requestImportFile(source, destination, 0, false);
    // The worker has done its work; its end has not reached the service yet.
    QCoreApplication::sendPostedEvents();
    // Waits without running the event loop, so the worker is done while its message to the service
    // is still undelivered.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    if (isExport) {
        // Proves that the export was complete on disk before it is cancelled.
        QVERIFY(QFileInfo::exists(folder + "/late.bin"));
        s->cancelExportFileFromContainerByPathRequest(id, -1);
        // Checked without a wait: the cancel is reported within the call, even though there is no
        // work left to interrupt.
        QCOMPARE(of("byPathCanceled", id).size(), 1);
    } else {
        // Asking the core first would let the import's end through.
        s->cancelImportFileToContainerRequest(id, -1);
        QCOMPARE(of("importCanceled", id).size(), 1);
    }
    // Lets the delayed message arrive. It belongs to a cancelled task now, so it must not be
    // reported as an end or an error.
    QTest::qWait(50);
    for (const char* name : {"byPathFinished", "byPathError", "importFinished", "importError"}) {
        QCOMPARE(of(name, id).size(), 0);
    }
    // A late cancel takes back the finished file too, so "cancelled" means no file in either case.
    QVERIFY(!QFileInfo::exists(folder + "/late.bin"));
    QVERIFY(!containerHas("/late/again.bin"));
}

void TestContainerFileService::failedWriteLeavesNothing() {
    const QByteArray bytes = randomBytes(3 * 1000 * 1000, 41);
    // Imported before the limit is set, because the limit applies to files written by the whole
    // process, the container included.
    const QString path = importBytes("limited.bin", bytes, "/limited");
    QVERIFY(!path.isEmpty());
    const QString folder = dir_.filePath("limited");
    QVERIFY(QDir().mkpath(folder));
    // Writing past the limit fails with EFBIG instead of ending the process.
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    struct rlimit limited = previous;
    // The file has 3000000 bytes and the limit is 1048576, so the export starts well and fails
    // partway. Only the soft limit is lowered, which allows raising it again afterwards.
    limited.rlim_cur = 1024 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const qint64 id =
        service()->requestExportFileFromContainerByPath(path, folder, QString(), false);
    // The result is stored and checked only after the old limit is back; a failed check here would
    // leave the limit in force for the later slots.
    const bool ended = QTest::qWaitFor(
        [&] { return of("byPathError", id).size() + of("byPathFinished", id).size() > 0; }, 60000);
    ::setrlimit(RLIMIT_FSIZE, &previous);
    QVERIFY(ended);
    QCOMPARE(of("byPathError", id).size(), 1);
    // The part that did fit has been removed, so an incomplete file cannot be taken for the
    // export.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList());
}

void TestContainerFileService::exportAndOpen() {
    ContainerFileService* s = service();
    const QByteArray bytes = randomBytes(200000, 51);
    const QString path = importBytes("open me.txt", bytes, "/open");
    QVERIFY(!path.isEmpty());
    const qint64 id = s->requestExportAndOpenFileFromContainerByPath(path);
    QVERIFY(waitFor("byPathFinished", id));
    const QString written = of("byPathFinished", id).first().value(1).toString();
    QCOMPARE(written, s->temporaryFolder() + "/open me.txt");
    struct stat folder {};
    // lstat looks at the path itself and does not follow a link, so a link in place of the folder
    // would not pass for it.
    QCOMPARE(::lstat(QFile::encodeName(s->temporaryFolder()).constData(), &folder), 0);
    QCOMPARE(int(folder.st_mode & 0777), 0700);
    struct stat file {};
    QCOMPARE(::lstat(QFile::encodeName(written).constData(), &file), 0);
    // Readable and writable for the owner alone, as the copy holds the content outside the
    // container.
    QCOMPARE(int(file.st_mode & 0777), 0600);
    QFile out(written);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), bytes);
    QCOMPARE(handler_.opened, QList<QUrl>{QUrl::fromLocalFile(written)});

    // A message export for opening: a second copy beside the first.
    s->requestExportAndOpenFileFromContainer(500, 2, path);
    QVERIFY(waitFor("exportFinished", 500));
    const QString second = of("exportFinished", 500).first().value(2).toString();
    // The first copy still exists, so the usual numbering applies in this folder too.
    QCOMPARE(second, s->temporaryFolder() + "/open me(1).txt");
    QCOMPARE(handler_.opened.size(), 2);
    QCOMPARE(handler_.opened.last(), QUrl::fromLocalFile(second));
    // An export for opening reports a path and does not send the content as well.
    QCOMPARE(of("exportBinary", 500).size(), 0);
}

// The rows with false name files that would run when opened. Some show it by their suffix and
// others only by their first bytes, so neither alone is enough.
void TestContainerFileService::filesThatRunAreOfferedForSaving_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opened");
    QTest::newRow("desktop entry")
        << "x.desktop" << QByteArray("[Desktop Entry]\nType=Application\nExec=sh\n") << false;
    QTest::newRow("shell script") << "x.sh" << QByteArray("#!/bin/sh\necho hi\n") << false;
    // The literal is split behind \x7f because the E that follows is a hexadecimal digit and would
    // be read as part of the escape. The length is given because the bytes contain zeros.
    QTest::newRow("ELF without a suffix") << "x"
                                          << QByteArray(
                                                 "\x7f"
                                                 "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x02\0>\0",
                                                 20)
                                          << false;
    // The suffix looks harmless; the first two characters are what marks it as a script.
    QTest::newRow("script named as text")
        << "notes.txt" << QByteArray("#!/usr/bin/python3\n") << false;
    // The real suffix comes after the last dot. The text in front of it only makes the name look
    // like a document.
    QTest::newRow("Java archive behind a font tag")
        << "report.pdf<font color=\"#00ffffff\">.jar" << QByteArray("PK\x03\x04", 4) << false;
    QTest::newRow("AppImage") << "tool.AppImage" << QByteArray("AI\x02", 3) << false;
    QTest::newRow("Windows program") << "setup.exe" << QByteArray("MZ\x90\0", 4) << false;
    // Has an ordinary document's name and beginning, so it shows that the check lets such files
    // through.
    QTest::newRow("PDF") << "terms.pdf" << QByteArray("%PDF-1.4\n%\xe2\xe3\n1 0 obj\n") << true;
    QTest::newRow("PNG") << "red.png" << encoded(gradient(20, 10), "png") << true;
}

void TestContainerFileService::filesThatRunAreOfferedForSaving() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opened);
    ContainerFileService* s = service();
    const QString path = importBytes(name, bytes, "/received");
    QVERIFY(!path.isEmpty());
    // Both ways of opening: by container path and a message's attachment.
    const qint64 id = s->requestExportAndOpenFileFromContainerByPath(path);
    QVERIFY(waitFor("byPathFinished", id));
    s->requestExportAndOpenFileFromContainer(700, 4, path);
    QVERIFY(waitFor("exportFinished", 700));
    const QString written = of("exportFinished", 700).first().value(2).toString();
    if (opened) {
        // One opening for each of the two requests.
        QCOMPARE(handler_.opened.size(), 2);
        QCOMPARE(handler_.opened.last(), QUrl::fromLocalFile(written));
        QCOMPARE(of("openRefused", 700).size(), 0);
        return;
    }
    // Neither request has handed the file over, although both have reported their end with a path.
    QCOMPARE(handler_.opened, QList<QUrl>());
    const QString fileName = QFileInfo(written).fileName();
    // The refusal names the file without its folder and carries the caller's two numbers, so the
    // receiver can find the message it belongs to.
    QCOMPARE(of("openRefused", 700), (QList<QVariantList>{{700LL, 4LL, fileName}}));
    QCOMPARE(of("openRefused", id).size(), 1);
    // An export by container path belongs to no message, so 0 stands in that place.
    QCOMPARE(of("openRefused", id).first().value(1).toLongLong(), 0LL);
    // The copy that would have run is gone.
    QVERIFY(!QFileInfo::exists(written));
}

void TestContainerFileService::execBitMarksAFileThatRuns() {
    const QString path = writeFile("plain/notes.txt", "only words\n");
    // The baseline: neither the name nor the content marks the file, so the permission set next is
    // the only thing that changes.
    QVERIFY(!RunnableFiles::runs(path));
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(RunnableFiles::runs(path));
    // A file that cannot be examined counts as one that runs, so doubt leads to a refusal.
    QVERIFY(RunnableFiles::runs(dir_.filePath("plain/missing.txt")));
}

void TestContainerFileService::privateFolderRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("another owner") << "owner";
    QTest::newRow("symbolic link") << "link";
}

void TestContainerFileService::privateFolderRefused() {
    QFETCH(QString, kind);
    ContainerFileService* s = service();
    const QString path = importBytes("secret.txt", "secret", "/private");
    QVERIFY(!path.isEmpty());
    const QString folder = s->temporaryFolder();
    // Earlier slots have created the folder, and it has to go before another one or a link can
    // take its place.
    QVERIFY(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    const QString elsewhere = dir_.filePath("elsewhere-" + kind);
    if (kind == "owner") {
        QVERIFY(QDir().mkpath(folder));
        // Giving a folder to another user is allowed to root only, so this row fails with that
        // message for an ordinary user.
        QVERIFY2(::chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0,
                 "changing the owner needs root");
        ::chmod(QFile::encodeName(folder).constData(), 0777);
    } else {
        // The target belongs to this user and could be written to, so the link itself is the only
        // reason to refuse.
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, folder));
    }
    const qint64 id = s->requestExportAndOpenFileFromContainerByPath(path);
    // Both ways of opening must end in an error and not fall back to another folder.
    QVERIFY(waitFor("byPathError", id));
    s->requestExportAndOpenFileFromContainer(600, 3, path);
    QVERIFY(waitFor("exportError", 600));
    QVERIFY(handler_.opened.isEmpty());
    // Looks where a copy would have landed: in the foreign folder, or behind the link.
    QCOMPARE(QDir(kind == "owner" ? folder : elsewhere).entryList(QDir::Files), QStringList());
    // A folder of this user's comes back at the next export.
    QFile::remove(folder);
    // The line above removes only a link, so this call does not reach the link's target. A real
    // folder is not touched by that line and is removed here.
    QDir(folder).removeRecursively();
}

void TestContainerFileService::imageImportsKeepTheirCopies() {
    startPeer();
    if (QTest::currentTestFailed()) return;
    const qint64 chat = openSingleChat(bertHash_);
    QVERIFY(chat > 0);
    // Two pictures of different sizes share one file name, so their scaled copies would collide if
    // they were named after the file alone.
    const QString first = writeFile("camera/IMG_1.jpg", encoded(gradient(2000, 1500), "jpg"));
    const QString second = writeFile("phone/IMG_1.jpg", encoded(gradient(1000, 700), "jpg"));
    ImportDestination destination;
    destination.chatId = chat;
    QList<qint64> ids;
    for (const QString& path : {first, second}) {
        ImportSource source;
        source.filePath = path;
        // Both imports are requested before either has ended, so their copies are made side by
        // side. The last argument makes it an image import.
        ids << service()->requestImportFile(source, destination, 42, true);
    }
    QVERIFY(waitFor("importFinished", ids[0]) && waitFor("importFinished", ids[1]));
    auto* repository = Registry::objectAs<IFileRepository>();
    QVERIFY(repository);
    QStringList keys;
    QStringList copies;
    for (const qint64 id : ids) {
        // For an image import the signal carries a key to the stored description and not a path in
        // the container.
        const QString key = of("importFinished", id).first().value(1).toString();
        keys << key;
        const ImageDescriptor descriptor = repository->getImageDescriptor(key);
        QCOMPARE(descriptor.key, key);
        QCOMPARE(descriptor.fileName, QStringLiteral("IMG_1.jpg"));
        QVERIFY(!descriptor.resizes.isEmpty());
        for (const CoreApi::ResizeInfoForSend& resize : descriptor.resizes) {
            const QByteArray bytes = readContainer(resize.path);
            QVERIFY2(!bytes.isEmpty(), qPrintable(resize.path));
            // The recorded size must be that of the stored picture, since the descriptor is what
            // describes the copy.
            QCOMPARE(QImage::fromData(bytes).size(), QSize(resize.width, resize.height));
            // Format 0 stands for PNG, and the other value expected here for JPEG.
            QCOMPARE(formatOf(bytes), QByteArray(resize.format == 0 ? "png" : "jpeg"));
            copies << resize.path;
        }
    }
    // The key, too, must not depend on the file name alone, or the second description would
    // replace the first.
    QVERIFY(keys[0] != keys[1]);
    // No copy of one import is written over by the other.
    QCOMPARE(QSet<QString>(copies.begin(), copies.end()).size(), copies.size());
    QCOMPARE(of("importProgress", ids[0]).last().value(1).toDouble(), 1.0);
}

// A phone's photo stores its pixels turned and says so in its EXIF orientation: the copies and
// the thumbnail made of it, which carry no orientation of their own, are turned upright.
void TestContainerFileService::cameraPhotoCopiesComeUpright() {
    // The slot before normally leaves the peer running; starting it only when needed also lets
    // this slot run by itself.
    if (!peer_.isRunning()) startPeer();
    if (QTest::currentTestFailed()) return;
    const qint64 chat = openSingleChat(bertHash_);
    QVERIFY(chat > 0);
    // Upright 600 x 800: a red top quarter, a green half, a blue bottom quarter.
    QImage upright(600, 800, QImage::Format_RGB32);
    upright.fill(Qt::green);
    QPainter painter(&upright);
    painter.fillRect(0, 0, 600, 200, Qt::red);
    painter.fillRect(0, 600, 600, 200, Qt::blue);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    // Orientation 6 in EXIF means that the stored picture has to be turned a quarter clockwise to
    // stand upright.
    const QString path = writeFile("camera/IMG_6.jpg", cameraphoto::jpeg(upright, 6));
    // Samples the middle column at a tenth and nine tenths of the height. At 600 x 800 that is y =
    // 80, inside the red quarter, and y = 720, inside the blue one. A picture left lying is wider
    // than high and fails already, and the limits of 180 and 80 leave room for JPEG loss.
    const auto isUpright = [](const QImage& image) {
        const QRgb top = image.pixel(image.width() / 2, image.height() / 10);
        const QRgb bottom = image.pixel(image.width() / 2, image.height() * 9 / 10);
        return image.width() < image.height() && qRed(top) > 180 && qBlue(top) < 80 &&
               qBlue(bottom) > 180 && qRed(bottom) < 80;
    };
    ImportSource source;
    source.filePath = path;
    ImportDestination destination;
    destination.chatId = chat;
    const qint64 asImage = service()->requestImportFile(source, destination, 42, true);
    QVERIFY(waitFor("importFinished", asImage));
    auto* repository = Registry::objectAs<IFileRepository>();
    QVERIFY(repository);
    const ImageDescriptor descriptor =
        repository->getImageDescriptor(of("importFinished", asImage).first().value(1).toString());
    QCOMPARE(descriptor.resizes.size(), 3);
    for (const CoreApi::ResizeInfoForSend& resize : descriptor.resizes) {
        const QImage copy = QImage::fromData(readContainer(resize.path));
        QCOMPARE(copy.size(), QSize(resize.width, resize.height));
        QVERIFY2(isUpright(copy), qPrintable(resize.path));
    }
    // The last copy is the largest and keeps the full size, with width and height as seen upright
    // and not as stored.
    QCOMPARE(QSize(descriptor.resizes.last().width, descriptor.resizes.last().height),
             QSize(600, 800));

    // Starts from a fresh destination, so the chat set above does not remain beside the container
    // path.
    destination = ImportDestination();
    destination.containerPath = "/thumbs";
    const qint64 asFile = service()->requestImportFile(source, destination, 0, false);
    QVERIFY(waitFor("importFinished", asFile));
    const QString imported = of("importFinished", asFile).first().value(1).toString();
    const QImage thumbnail = QImage::fromData(thumbnailOf(imported));
    // The longer side is 144, so the width is 600 * 144 / 800 = 108. Without the turn the sides
    // would be swapped.
    QCOMPARE(thumbnail.size(), QSize(108, 144));
    QVERIFY(isUpright(thumbnail));
}

void TestContainerFileService::stopCancelsAndRefuses() {
    ContainerFileService* s = service();
    QVERIFY(!big_.isEmpty());
    s->requestMessageAttachmentData(700, 1, big_);
    // The second export of the large file waits behind the first, so stop() meets both a task at
    // the head of its queue and one further back.
    s->requestMessageAttachmentData(701, 1, big_);
    const qint64 byPath =
        s->requestExportFileFromContainerByPath(big_, QString(), QString(), false);
    ImportSource source;
    source.data = bigBytes_;
    source.fileName = "stopped.bin";
    ImportDestination destination;
    destination.containerPath = "/stopped";
    const qint64 import = s->requestImportFile(source, destination, 0, false);
    // Puts the four tasks into their queues; stop() would otherwise find nothing to cancel.
    QCoreApplication::sendPostedEvents();
    s->stop();
    // Checked right after stop() returns, so each cancel is reported within that call.
    QCOMPARE(of("exportCanceled", 700).size(), 1);
    QCOMPARE(of("exportCanceled", 701).size(), 1);
    QCOMPARE(of("byPathCanceled", byPath).size(), 1);
    QCOMPARE(of("importCanceled", import).size(), 1);
    QVERIFY(!s->isExportInProgress(700, -1));

    // Requests made after the stop are not dropped silently: they end in an error, so that a
    // caller waiting for them is released.
    s->requestMessageAttachmentData(702, 1, big_);
    const qint64 later = s->requestExportFileFromContainerByPath(big_, QString(), QString(), false);
    const qint64 laterImport = s->requestImportFile(source, destination, 0, false);
    QVERIFY(waitFor("exportError", 702));
    QVERIFY(waitFor("byPathError", later));
    QVERIFY(waitFor("importError", laterImport));
    QVERIFY(log_->count("service stopped") >= 3);
    // The cancelled workers may still be ending. Only when they are done and their events
    // delivered does the absence of results below mean anything.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    for (const char* name :
         {"exportFinished", "exportBinary", "byPathFinished", "importFinished"}) {
        QCOMPARE(answers_.count(name), 0);
    }
    QVERIFY(!containerHas("/stopped/stopped.bin"));
    // Makes the service usable again, which the logout slot relies on.
    s->start();
}

// The copies written for opening are the account's files in the clear; a copy saved where the
// user chose is the user's.
void TestContainerFileService::logoutRemovesTheOpenedCopies() {
    ContainerFileService* s = service();
    const QString path = importBytes("opened.txt", randomBytes(100000, 61), "/logout");
    QVERIFY(!path.isEmpty());
    const qint64 byPath = s->requestExportAndOpenFileFromContainerByPath(path);
    s->requestExportAndOpenFileFromContainer(800, 5, path);
    const QString folder = dir_.filePath("saved");
    const qint64 saved = s->requestExportFileFromContainerByPath(path, folder, QString(), false);
    QVERIFY(waitFor("byPathFinished", byPath));
    QVERIFY(waitFor("exportFinished", 800));
    QVERIFY(waitFor("byPathFinished", saved));
    const QStringList opened = {of("byPathFinished", byPath).first().value(1).toString(),
                                of("exportFinished", 800).first().value(2).toString()};
    // Shows that the copies did exist, so that their absence after the logout is due to the
    // logout.
    for (const QString& copy : opened) QVERIFY2(QFile::exists(copy), qPrintable(copy));
    // Left by a run that was killed, or quit, before this one.
    QFile earlier(QDir(s->temporaryFolder()).filePath("earlier run.pdf"));
    QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("half of a") > 0);
    earlier.close();
    // Opened by the program on another profile, which goes on running.
    AppUtils::setProfileFolder(dir_.filePath("profiles/bob"));
    // The temporary folder depends on the profile folder, so switching that for a moment gives the
    // folder another profile would use.
    const QString bobs = AppUtils::getTempDirectoryLocation();
    // Switched back at once, because this is a setting of the whole program and the logout has to
    // act on the test's own profile.
    AppUtils::setProfileFolder(QString());
    QVERIFY(QDir().mkpath(bobs));
    QFile other(QDir(bobs).filePath("bob's.pdf"));
    QVERIFY(other.open(QIODevice::WriteOnly) && other.write("bob's") > 0);
    other.close();
    // Still being written when the user logs out.
    const qint64 running = s->requestExportAndOpenFileFromContainerByPath(big_);
    // Waits for the start, so that the logout meets an export in progress and not one that is
    // merely queued.
    QVERIFY(waitFor("byPathStarted", running));

    // The spy is set up before the deletion, so the signal cannot be missed. The core starts again
    // once the container is gone, and that marks the end of the logout.
    QSignalSpy started(client_->coreService().get(), &CoreService::coreStarted);
    client_->coreService()->deleteContainer();
    QTRY_COMPARE_WITH_TIMEOUT(started.count(), 1, 60000);
    // The interrupted export has to be finished before the folder is listed, as its worker could
    // otherwise still be writing there.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(60000));
    QCoreApplication::sendPostedEvents();
    // Hidden files are listed too, so a copy under a dotted name would be found. The empty list
    // covers the two opened copies, the leftover of the earlier run and the export that was
    // interrupted.
    QCOMPARE(QDir(s->temporaryFolder()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // This copy was exported to a folder chosen by the caller, so the logout leaves it alone.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"opened.txt"});
    // The folder of the other profile is untouched, so the removal is limited to the one that logs
    // out.
    QVERIFY(QFile::exists(other.fileName()));
    answers_.clear();
}

// A GUI application is created here, as opening links through QDesktopServices belongs to the GUI
// library.
QTEST_MAIN(TestContainerFileService)
#include "tst_containerfileservice.moc"
