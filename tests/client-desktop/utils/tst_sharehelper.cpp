/*
 * Gives a ShareHelper files, image bytes, clipboard contents and drags, then reads back its
 * status, its entry for each file and the signals that accept() sends. One client is started in
 * initTestCase() and serves all the tests, so init() resets its helper before each of them. The
 * program has two modes: normally main() runs the tests, but with the kStatusesOf switch it only
 * prints statuses, which is how unreadableForNobody() learns what another user would get.
 */
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>

#include "clientfixture.h"
#include "imageviewerprovider.h"
#include "quietuiservice.h"
#include "utils/sharehelper.h"

// The share helper the client makes, with the limits of a real core (200 MiB, 50 files), over
// files in a folder of the test's own, image bytes and the application clipboard offscreen.
// Files that cannot be read are checked by this program run again as nobody, as the suite runs
// as root.

namespace {

using ShareStatus = ShareHelper::Status;

// 200 * 1024 * 1024 bytes. It serves both as the size of the test files and as the value the
// helper must report before the tests begin.
constexpr qint64 kMaxSize = 209715200;
// unreadableForNobody() passes this switch and main() looks for it as the first argument.
const char* const kStatusesOf = "--statuses-of";

// Only the image viewer of an interface.
class ViewerUiService : public QuietUiService {
public:
    using QuietUiService::QuietUiService;
    // The viewer is a member, so the pointer is good for as long as the service lives and the
    // caller must not delete it.
    ImageViewerProvider* imageViewerProvider() override { return &viewer; }

    ImageViewerProvider viewer;
};

QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // There is no file name to take a format from, so PNG has to be named.
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray smallPng() {
    // Its size of 4 by 3 is looked for again when the viewer hands the picture back.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    return pngOf(image);
}

// Run as nobody: the status of the paths, then each path's own, on one line.
int printStatuses(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // This helper has no client behind it, so the core's limits are never set, unlike in the other
    // tests.
    ShareHelper helper;
    QList<QUrl> urls;
    // The paths start at 2, after the program's name and the switch.
    for (int n = 2; n < argc; ++n) urls << QUrl::fromLocalFile(QString::fromLocal8Bit(argv[n]));
    helper.setInput(QVariant::fromValue(urls));
    // The line starts with the overall status: "6 2 6" means 6 for the whole input, 2 for the
    // first path and 6 for the second.
    QStringList out{QString::number(helper.status())};
    for (const QUrl& url : urls) out << helper.fileToStatus().value(url.toString()).toString();
    std::printf("%s\n", qPrintable(out.join(QLatin1Char(' '))));
    return 0;
}

}  // namespace

class TestShareHelper : public servicetest::ClientFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void filesInInputOrderAreSubmitted();
    void fileAndFolderSubmitSomeThenDropTheFolder();
    void fileStatuses_data();
    void fileStatuses();
    void unreadableForNobody_data();
    void unreadableForNobody();
    void invalidAndEmptyInput();
    void imageBytesGoToTheViewer();
    void isImageReadsTheHeaderOnly_data();
    void isImageReadsTheHeaderOnly();
    void clipboard();
    void canShareWhileDragging();

private:
    // The client is the helper's parent and owns it, so tests must not delete it or keep it beyond
    // stopClient().
    ShareHelper* helper() { return client_->shareHelper(); }
    QString path(const QString& name) const { return files_.filePath(name); }
    QUrl url(const QString& name) const { return QUrl::fromLocalFile(path(name)); }
    QList<QUrl> urls(const QStringList& names) const {
        QList<QUrl> list;
        // A name with a colon is taken as a complete URL, as the web page row needs; others become
        // files in the test folder.
        for (const QString& name : names) list << (name.contains(QLatin1Char(':'))
                                                        ? QUrl(name)
                                                        : url(name));
        return list;
    }
    bool writeFile(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // Sets the length without writing the contents, so a file of over 200 MiB is made at once and
    // takes little space where the file system supports holes.
    bool sparseFile(const QString& name, qint64 size) {
        QFile file(path(name));
        return file.open(QIODevice::WriteOnly) && file.resize(size);
    }

    QTemporaryDir files_;
    // Set by the factory in initTestCase(). The service is created with a parent, which owns it;
    // this is only a way to reach its viewer.
    ViewerUiService* ui_ = nullptr;
};

void TestShareHelper::initTestCase() {
    QVERIFY(files_.isValid());
    // Others may enter: only the file's own rights keep nobody out.
    QVERIFY(QFile::setPermissions(files_.path(), QFile::permissions(files_.path()) |
                                                     QFile::ReadOther | QFile::ExeOther |
                                                     QFile::ReadGroup | QFile::ExeGroup));
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) QVERIFY(writeFile(name, name));
    QVERIFY(writeFile("empty.txt", QByteArray()));
    QVERIFY(QDir(files_.path()).mkpath(QStringLiteral("folder")));
    QVERIFY(QDir(files_.path()).mkpath(QStringLiteral("many")));
    // One file more than the limit of 50: together they are too many, while the first 50 are just
    // allowed.
    for (int n = 0; n < 51; ++n) QVERIFY(writeFile(QStringLiteral("many/%1").arg(n), "x"));
    QVERIFY(sparseFile("exact.bin", kMaxSize));
    QVERIFY(sparseFile("over.bin", kMaxSize + 1));
    QVERIFY(writeFile("secret.txt", "secret"));
    // Only the owner may read it now. Root is not held back by such rights, so this file matters
    // only to the run as nobody.
    QVERIFY(QFile::setPermissions(path("secret.txt"), QFile::ReadOwner | QFile::WriteOwner));

    makeClient();
    // Put in place before initialize(), so the client builds its interface with this service and
    // not another.
    client_->setUiServiceFactory([this](QObject* parent) -> UiServiceInterface* {
        ui_ = new ViewerUiService(parent);
        return ui_;
    });
    QVERIFY(client_->initialize());
    QVERIFY(helper());
    QCOMPARE(helper()->parent(), client_.get());
    // The limits reach the helper some time after initialize() returns. Waiting here keeps the
    // size and count tests from running without them.
    QTRY_COMPARE_WITH_TIMEOUT(helper()->maxFileSize(), kMaxSize, twocores::kWait);
    QTRY_COMPARE_WITH_TIMEOUT(helper()->maxFilesCount(), 50, twocores::kWait);
}

void TestShareHelper::cleanupTestCase() {
    stopClient();
}

// The helper outlives each test, so a drag or an input left by the last one would carry over
// without this.
void TestShareHelper::init() {
    helper()->setDragging(false);
    helper()->clear();
}

void TestShareHelper::filesInInputOrderAreSubmitted() {
    // Deliberately not alphabetical: the statuses are kept by URL, so a list rebuilt from their
    // keys would come out as a, b, c and fail.
    const QList<QUrl> input = urls({"c.txt", "a.txt", "b.txt"});
    // Goes through the property by name, the way QML does; later inputs call setInput() directly.
    helper()->setProperty("input", QVariant::fromValue(input));
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    QCOMPARE(helper()->fileUrls(), input);
    QCOMPARE(helper()->fileToStatus().size(), 3);
    for (const QUrl& file : input)
        QCOMPARE(helper()->fileToStatus().value(file.toString()).toInt(), 6);
    QSignalSpy all(helper(), &ShareHelper::submitFiles);
    QSignalSpy some(helper(), &ShareHelper::submitSomeFiles);
    QSignalSpy image(helper(), &ShareHelper::submitImageData);
    helper()->accept();
    QCOMPARE(all.count(), 1);
    QCOMPARE(all.first().first().value<QList<QUrl>>(), input);
    // accept() chooses one of three signals; for files that can all be sent it must be submitFiles
    // alone.
    QCOMPARE(some.count() + image.count(), 0);

    // A list from QML, the same files.
    QVariantList fromQml;
    for (const QUrl& file : input) fromQml << file;
    // A QVariantList of URLs and a QList<QUrl> are different types inside a QVariant, and both
    // have to be understood.
    helper()->setInput(fromQml);
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    QCOMPARE(helper()->fileUrls(), input);
}

void TestShareHelper::fileAndFolderSubmitSomeThenDropTheFolder() {
    const QList<QUrl> input = urls({"a.txt", "folder"});
    helper()->setInput(QVariant::fromValue(input));
    // One sendable file is enough for the whole input to be acceptable; the folder shows up only
    // in its own entry, 5 against the file's 6.
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    QCOMPARE(helper()->fileToStatus().value(input.at(0).toString()).toInt(), 6);
    QCOMPARE(helper()->fileToStatus().value(input.at(1).toString()).toInt(), 5);
    QSignalSpy all(helper(), &ShareHelper::submitFiles);
    QSignalSpy some(helper(), &ShareHelper::submitSomeFiles);
    helper()->accept();
    QCOMPARE(all.count(), 0);
    // With something left out, accept() uses submitSomeFiles and passes only the sendable files,
    // so a receiver can tell the two cases apart.
    QCOMPARE(some.count(), 1);
    QCOMPARE(some.first().first().value<QList<QUrl>>(), QList<QUrl>{input.at(0)});

    QSignalSpy inputChanged(helper(), &ShareHelper::inputChanged);
    // This rewrites the input itself, with a single inputChanged, and the statuses and file list
    // follow from the shorter input.
    helper()->removeFilesWithError();
    QCOMPARE(inputChanged.count(), 1);
    QCOMPARE(helper()->input().value<QList<QUrl>>(), QList<QUrl>{input.at(0)});
    QCOMPARE(helper()->fileToStatus().keys(), QStringList{input.at(0).toString()});
    QCOMPARE(helper()->fileUrls(), QList<QUrl>{input.at(0)});
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
}

void TestShareHelper::fileStatuses_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<ShareStatus>("status");
    QTest::addColumn<int>("sendable");
    QTest::newRow("only a folder") << QStringList{"folder"} << ShareHelper::Directory << 0;
    // Not a local file, so it is reported as one that may not be read rather than as invalid
    // input.
    QTest::newRow("a web page") << QStringList{"https://example.com/page"}
                                << ShareHelper::InsufficientRights << 0;
    // The limit is inclusive: a file of exactly kMaxSize passes, and one byte more gives
    // SizeTooBig.
    QTest::newRow("exactly the limit") << QStringList{"exact.bin"} << ShareHelper::Acceptable << 1;
    QTest::newRow("a byte over") << QStringList{"over.bin"} << ShareHelper::SizeTooBig << 0;
    QTest::newRow("an empty file") << QStringList{"empty.txt"} << ShareHelper::Acceptable << 1;
    QStringList many;
    for (int n = 0; n < 51; ++n) many << QStringLiteral("many/%1").arg(n);
    // All 51 stay in fileUrls() even though the status forbids sending, so the status has to be
    // checked and not just the list.
    QTest::newRow("51 files") << many << ShareHelper::TooManyFiles << 51;
    QTest::newRow("50 files") << QStringList(many.mid(0, 50)) << ShareHelper::Acceptable << 50;
}

void TestShareHelper::fileStatuses() {
    QFETCH(QStringList, names);
    QFETCH(ShareStatus, status);
    QFETCH(int, sendable);
    helper()->setInput(QVariant::fromValue(urls(names)));
    QCOMPARE(helper()->status(), status);
    QCOMPARE(helper()->fileUrls().size(), sendable);
    // Rejected names have an entry too, so the map is as long as the input while fileUrls() may be
    // shorter.
    QCOMPARE(helper()->fileToStatus().size(), names.size());
}

void TestShareHelper::unreadableForNobody_data() {
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("printed");
    QTest::newRow("unreadable") << QStringList{"secret.txt"} << "2 2";
    // Without the core's limits here a folder of any size is over the limit.
    QTest::newRow("unreadable and a folder") << QStringList{"secret.txt", "folder"} << "2 2 4";
    // One readable file lifts the overall number to 6, and the unreadable one keeps its own 2.
    QTest::newRow("unreadable and a readable") << QStringList{"secret.txt", "empty.txt"}
                                               << "6 2 6";
}

void TestShareHelper::unreadableForNobody() {
    QFETCH(QStringList, names);
    QFETCH(QString, printed);
    // The "--" ends runuser's own options, so the switch after it reaches this program.
    QStringList arguments{QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                          QCoreApplication::applicationFilePath(), QString::fromLatin1(kStatusesOf)};
    for (const QString& name : names) arguments << path(name);
    QProcess run;
    // The child's error output goes straight to the test's own, leaving only the printed statuses
    // to be compared.
    run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    run.start(QStringLiteral("runuser"), arguments);
    // Also false when the program could not be started, for example where runuser is missing. The
    // limit is 60 seconds.
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(run.readAllStandardOutput()).trimmed(), printed);
}

void TestShareHelper::invalidAndEmptyInput() {
    helper()->setInput(QVariant());
    QCOMPARE(helper()->status(), ShareHelper::NoInput);
    QVERIFY(helper()->input().isNull());
    helper()->setInput(QStringLiteral("FALSE INPUT"));
    QCOMPARE(helper()->status(), ShareHelper::InvalidInput);
    // A value of an unusable type is still kept as the input; only the status and the log tell
    // that it was refused.
    QCOMPARE(helper()->input(), QVariant(QStringLiteral("FALSE INPUT")));
    QVERIFY(log_->all().contains(QStringLiteral("setInput invalid input type QString")));
    QVERIFY(helper()->fileToStatus().isEmpty());
    QVERIFY(helper()->imageData().isEmpty());
}

void TestShareHelper::imageBytesGoToTheViewer() {
    const QByteArray png = smallPng();
    const QString before = QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss");
    helper()->setInput(png);
    const QString after = QDateTime::currentDateTime().toString("yyyy-MM-dd_hh-mm-ss");
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    const QVariantMap image = helper()->imageData();
    QCOMPARE(image.value("data").toByteArray(), png);
    QCOMPARE(image.value("fileSize").toInt(), png.size());
    const QString name = image.value("fileName").toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.png$"))
                 .match(name)
                 .hasMatch(),
             qPrintable(name));
    // The name is stamped with the second of the call, which may turn while the test runs, so it
    // is compared with the times before and after. The fields have fixed widths and run from year
    // to second, so comparing text compares time.
    QVERIFY(name >= before + ".png" && name <= after + ".png");
    // Setting the input already puts the picture into the viewer under its file name; accept() has
    // not been called yet.
    QVERIFY(ui_->viewer.contains(name));
    QCOMPARE(ui_->viewer.getImage(name).size(), QSize(4, 3));
    QSignalSpy image2(helper(), &ShareHelper::submitImageData);
    QSignalSpy files(helper(), &ShareHelper::submitFiles);
    helper()->accept();
    QCOMPARE(image2.count(), 1);
    QCOMPARE(image2.first().first().toMap(), image);
    QCOMPARE(files.count(), 0);
}

void TestShareHelper::isImageReadsTheHeaderOnly_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("image");
    const QByteArray png = smallPng();
    QTest::newRow("png") << png << true;
    // Up to the start of the pixels, which could not be decoded.
    const QByteArray header = png.left(png.indexOf("IDAT") + 4);
    // Proves that the cut really makes the picture impossible to decode. Without this, the next
    // row would not show that isImage() manages without the pixels.
    QVERIFY(QImage::fromData(header, "PNG").isNull());
    QTest::newRow("png header") << header << true;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("text") << QByteArray("FALSE INPUT") << false;
}

void TestShareHelper::isImageReadsTheHeaderOnly() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, image);
    QCOMPARE(ShareHelper::isImage(bytes), image);
}

void TestShareHelper::clipboard() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The spy is set up before the clipboard changes, so the signal cannot slip past it.
    QSignalSpy canShare(helper(), &ShareHelper::canShareChanged);
    QImage image(5, 2, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    clipboard->setImage(image);
    QTRY_VERIFY(canShare.count() >= 1);
    helper()->processClipboard();
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    const QByteArray bytes = helper()->input().toByteArray();
    // A clipboard image arrives as encoded PNG bytes, so it then takes the same way as bytes given
    // to setInput().
    QVERIFY(bytes.startsWith("\x89PNG"));
    QImage decoded;
    QVERIFY(decoded.loadFromData(bytes, "PNG"));
    QCOMPARE(decoded.size(), QSize(5, 2));
    QCOMPARE(helper()->imageData().value("data").toByteArray(), bytes);

    clipboard->setText(QStringLiteral("only text"));
    helper()->processClipboard();
    QCOMPARE(helper()->status(), ShareHelper::InvalidInput);
    // Unlike a bad value given to setInput(), which stays readable, unusable clipboard contents
    // leave the input null.
    QVERIFY(helper()->input().isNull());

    auto* data = new QMimeData;
    data->setUrls(urls({"a.txt", "b.txt"}));
    // The clipboard takes ownership of the data object here, so it must not be deleted.
    clipboard->setMimeData(data);
    // There is no call to processClipboard() this time, yet the input holds the copied URLs once
    // canShare has been read.
    QVERIFY(helper()->property("canShare").toBool());
    QCOMPARE(helper()->input().value<QList<QUrl>>(), urls({"a.txt", "b.txt"}));
}

void TestShareHelper::canShareWhileDragging() {
    // Text cannot be shared, so a true canShare() during the drag can come only from the dragged
    // file.
    QGuiApplication::clipboard()->setText(QStringLiteral("only text"));
    const QList<QUrl> dragged = urls({"a.txt"});
    helper()->setDragging(true);
    helper()->setInput(QVariant::fromValue(dragged));
    QVERIFY(helper()->canShare());
    QCOMPARE(helper()->input().value<QList<QUrl>>(), dragged);
    QCOMPARE(helper()->status(), ShareHelper::Acceptable);
    // Once the drag is over the clipboard decides again.
    helper()->setDragging(false);
    QVERIFY(!helper()->canShare());
    QCOMPARE(helper()->status(), ShareHelper::InvalidInput);
}

int main(int argc, char** argv) {
    // Decided before the application object is made, because printStatuses() makes its own and a
    // process may have only one. The count is tested first so that argv[1] exists.
    if (argc >= 2 && qstrcmp(argv[1], kStatusesOf) == 0) return printStatuses(argc, argv);
    QGuiApplication app(argc, argv);
    TestShareHelper test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_sharehelper.moc"
