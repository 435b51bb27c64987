/*
 * Runs the IoUtils functions against a real temporary folder and checks the outcome on disk.
 * init() gives each test function, and each data row, a new folder holding one twelve-byte file,
 * so a test may overwrite or delete it freely. The functions under test mostly take file URLs as
 * strings while the helpers here work on plain paths, which is why urlOf() stands between the two.
 * The staging tests follow one order: make the staging folder, write into it, then either move its
 * files out or remove it. The last test calls the same functions through a QML engine.
 */
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtTest>

#include "utils/ioutils.h"

namespace {

// False covers both a failed open and a short write. The file is closed when the function returns,
// so the bytes are on disk before the tested code looks at them.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty bytes, just like an empty file, so callers compare
// with contents that are not empty.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString urlOf(const QString& path) {
    return QUrl::fromLocalFile(path).toString();
}

}  // namespace

class TestIoUtils : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before the first test function, so the type is registered by the time
    // reachableFromQml() starts an engine.
    void initTestCase() { Int64::registerMetaType(); }
    void init();

    void fileExtensionIsTheTextAfterTheLastDot_data();
    void fileExtensionIsTheTextAfterTheLastDot();
    void escapedNamesStayInsideTheirFolder_data();
    void escapedNamesStayInsideTheirFolder();

    void filesAreReachedOnlyThroughFileUrls();
    void copyNeverOverwrites();
    void deleteRemovesOnce();
    void resourcesAreNamedByQrcOrColon();
    void stagedFilesReplaceTheirNamesakesOnlyWhenMoved();
    void stagedFileWhoseNameAFolderHoldsIsKept_data();
    void stagedFileWhoseNameAFolderHoldsIsKept();
    void removingStagingLeavesTheFolderAsItWas();
    void onlyStagingFoldersAreRemoved();

    void reachableFromQml();

private:
    // Replaced by init() for each run; dropping the old object deletes its folder with whatever
    // the previous test left inside.
    std::unique_ptr<QTemporaryDir> dir_;
    // A plain path, not a URL: it has to pass through urlOf() wherever a test wants the file to be
    // found by IoUtils as a URL.
    QString filePath_;
};

void TestIoUtils::stagedFilesReplaceTheirNamesakesOnlyWhenMoved() {
    const QString folder = urlOf(dir_->path());
    const QString staging = IoUtils::makeStagingDirectory(folder);
    // An empty string is how makeStagingDirectory() reports failure, so this check comes before
    // the path is used.
    QVERIFY(!staging.isEmpty());
    const QString stagingPath = QUrl(staging).toLocalFile();
    QCOMPARE(QFileInfo(stagingPath).dir().path(), dir_->path());
    QVERIFY(writeFile(stagingPath + "/report.final.pdf", "new contents"));
    // One staged name is already taken in the folder and this one is not, so a single move covers
    // both replacing and adding.
    QVERIFY(writeFile(stagingPath + "/other.txt", "other"));
    // Until the move the old bytes stay.
    QCOMPARE(readFile(filePath_), QByteArray("twelve bytes"));

    QVERIFY(IoUtils::moveStagedFiles(staging, folder));
    QCOMPARE(readFile(filePath_), QByteArray("new contents"));
    QCOMPARE(readFile(dir_->filePath("other.txt")), QByteArray("other"));
    // A successful move also removes the staging folder itself; callers have nothing left to clean
    // up.
    QVERIFY(!QFileInfo::exists(stagingPath));
}

void TestIoUtils::stagedFileWhoseNameAFolderHoldsIsKept_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kept");
    QTest::newRow("short") << "notes"
                           << "notes(1)";
    // 254 bytes: numbered, the name is cut to the 255 a folder takes.
    const QString cyrillic = QString(127, QChar(0x0434));
    // The letter takes two bytes in UTF-8, so 127 of them make 254. Adding "(1)" would give 257;
    // dropping one letter gives 252 + 3 = 255, which just fits.
    QTest::newRow("at the folder's limit") << cyrillic << cyrillic.left(126) + "(1)";
}

// A folder of the name cannot be replaced by a file: the new file keeps a free name of its own,
// as an export into the folder gives it, and the folder stays as it was.
void TestIoUtils::stagedFileWhoseNameAFolderHoldsIsKept() {
    QFETCH(QString, name);
    QFETCH(QString, kept);
    QVERIFY(QDir(dir_->path()).mkdir(name));
    QVERIFY(writeFile(dir_->filePath(name + "/inside.txt"), "inside"));
    const QString staging = IoUtils::makeStagingDirectory(urlOf(dir_->path()));
    const QString stagingPath = QUrl(staging).toLocalFile();
    QVERIFY(writeFile(stagingPath + '/' + name, "new notes"));
    // This name belongs to an ordinary file, so the same move has to replace one entry while it
    // renumbers the other.
    QVERIFY(writeFile(stagingPath + "/report.final.pdf", "new contents"));

    QVERIFY(IoUtils::moveStagedFiles(staging, urlOf(dir_->path())));
    QCOMPARE(readFile(dir_->filePath(kept)), QByteArray("new notes"));
    QCOMPARE(readFile(dir_->filePath(name + "/inside.txt")), QByteArray("inside"));
    QCOMPARE(readFile(filePath_), QByteArray("new contents"));
    // Sorting is needed because the order differs by row: "notes" comes before "notes(1)", but the
    // shortened Cyrillic name comes before the full one, as "(" sorts below the letter. The
    // complete listing also shows that no staging folder remains, hidden or not.
    QStringList entries{name, kept, "report.final.pdf"};
    entries.sort();
    QCOMPARE(
        QDir(dir_->path())
            .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
        entries);
}

void TestIoUtils::removingStagingLeavesTheFolderAsItWas() {
    const QString staging = IoUtils::makeStagingDirectory(urlOf(dir_->path()));
    const QString stagingPath = QUrl(staging).toLocalFile();
    // Stands for an export broken off halfway: the staged file has the name of the real one but
    // must never reach it.
    QVERIFY(writeFile(stagingPath + "/report.final.pdf", "half"));
    QVERIFY(IoUtils::removeStagingDirectory(staging));
    QVERIFY(!QFileInfo::exists(stagingPath));
    QCOMPARE(readFile(filePath_), QByteArray("twelve bytes"));
    QCOMPARE(QDir(dir_->path())
                 .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{"report.final.pdf"});
}

void TestIoUtils::onlyStagingFoldersAreRemoved() {
    // An ordinary folder handed in by mistake is never emptied.
    QVERIFY(QDir(dir_->path()).mkdir("photos"));
    const QString photos = dir_->filePath("photos");
    QVERIFY(writeFile(photos + "/a.png", "png"));
    QVERIFY(!IoUtils::removeStagingDirectory(urlOf(photos)));
    // Moving is refused as well as removing, since a move would otherwise take the folder's files
    // and then the folder itself.
    QVERIFY(!IoUtils::moveStagedFiles(urlOf(photos), urlOf(dir_->path())));
    QCOMPARE(readFile(photos + "/a.png"), QByteArray("png"));
    QVERIFY(!IoUtils::removeStagingDirectory(photos));  // a bare path names nothing
    // A missing parent folder is not created; the result is the empty string that means failure.
    QCOMPARE(IoUtils::makeStagingDirectory(urlOf(dir_->filePath("missing"))), QString());
}

// Qt Test calls this before each test function and data row, and skips the function if a check
// fails here.
void TestIoUtils::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    filePath_ = dir_->filePath(QStringLiteral("report.final.pdf"));
    // The text is exactly 12 bytes long; the size checks, including the "12" read from QML, depend
    // on it.
    QVERIFY(writeFile(filePath_, "twelve bytes"));
}

void TestIoUtils::fileExtensionIsTheTextAfterTheLastDot_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extension");

    QTest::newRow("two dots") << "backup.tar.xz"
                              << "xz";
    QTest::newRow("no dot") << "Makefile"
                            << "";
    QTest::newRow("trailing dot") << "name."
                                  << "";
    // A leading dot counts like any other, so a hidden file's whole name after the dot is its
    // extension, not an empty string.
    QTest::newRow("only a leading dot") << ".bashrc"
                                        << "bashrc";
    QTest::newRow("case kept") << "Img.PNG"
                               << "PNG";
    QTest::newRow("empty") << ""
                           << "";
}

void TestIoUtils::fileExtensionIsTheTextAfterTheLastDot() {
    QFETCH(QString, name);
    QFETCH(QString, extension);
    QCOMPARE(IoUtils::getFileExtension(name), extension);
}

void TestIoUtils::escapedNamesStayInsideTheirFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("escaped");

    QTest::newRow("ordinary") << "Report 2024 (final), v2.pdf"
                              << "Report 2024 (final), v2.pdf";
    QTest::newRow("climbing") << "../../x.txt"
                              << "x.txt";
    QTest::newRow("nested") << "a/b"
                            << "b";
    // Backslashes separate folders just as slashes do, whatever the platform, so only the part
    // after the last one is kept.
    QTest::newRow("backslash") << "..\\..\\x.txt"
                               << "x.txt";
    QTest::newRow("absolute") << "/etc/passwd"
                              << "passwd";
    QTest::newRow("parent") << ".."
                            << "_";
    QTest::newRow("current") << "."
                             << "_";
    QTest::newRow("empty") << ""
                           << "_";
    // Nothing follows the last slash, so the name would be empty; like "." and ".." it becomes
    // "_", which can name a file.
    QTest::newRow("folder only") << "photos/"
                                 << "_";
    QTest::newRow("line feed") << "evil\nname.txt"
                               << "evil_name.txt";
    // The literal is split because "b" is a hex digit and would otherwise be read as part of the
    // \x00 escape. QStringLiteral keeps the text beyond the NUL, and each of the two control
    // characters turns into one "_".
    QTest::newRow("nul and escape") << QStringLiteral(
                                           "a\x00"
                                           "b\x1b.txt")
                                    << "a_b_.txt";
    QTest::newRow("non-latin") << QStringLiteral("отчёт.pdf") << QStringLiteral("отчёт.pdf");
}

void TestIoUtils::escapedNamesStayInsideTheirFolder() {
    QFETCH(QString, name);
    QFETCH(QString, escaped);
    QCOMPARE(IoUtils::escapeFileName(name), escaped);
}

void TestIoUtils::filesAreReachedOnlyThroughFileUrls() {
    const QString url = urlOf(filePath_);
    QVERIFY(IoUtils::isFile(url));
    QVERIFY(IoUtils::isFileReadable(url));
    QCOMPARE(IoUtils::getFileName(url), QStringLiteral("report.final.pdf"));
    QCOMPARE(IoUtils::getFileSize(url).value(), qint64(12));

    // A bare path is no URL, so it names no file.
    QVERIFY(!IoUtils::isFile(filePath_));
    QVERIFY(!IoUtils::isFileReadable(filePath_));
    QCOMPARE(IoUtils::getFileSize(filePath_).value(), qint64(0));

    QVERIFY(!IoUtils::isFile(urlOf(dir_->path())));
    // A missing file has size 0, the same as a bare path, so the size alone cannot tell an empty
    // file from one that is not there.
    QCOMPARE(IoUtils::getFileSize(urlOf(dir_->filePath("missing"))).value(), qint64(0));
}

void TestIoUtils::copyNeverOverwrites() {
    const QString copyPath = dir_->filePath(QStringLiteral("copy.pdf"));
    QVERIFY(IoUtils::copyFile(urlOf(filePath_), urlOf(copyPath)));
    QCOMPARE(readFile(copyPath), QByteArray("twelve bytes"));

    const QString otherPath = dir_->filePath(QStringLiteral("other.pdf"));
    QVERIFY(writeFile(otherPath, "other"));
    QVERIFY(!IoUtils::copyFile(urlOf(filePath_), urlOf(otherPath)));
    QCOMPARE(readFile(otherPath), QByteArray("other"));
    QCOMPARE(readFile(filePath_), QByteArray("twelve bytes"));

    // A failed copy must not leave an empty target behind, hence the check that follows.
    QVERIFY(!IoUtils::copyFile(urlOf(dir_->filePath("missing")), urlOf(dir_->filePath("new"))));
    QVERIFY(!QFile::exists(dir_->filePath("new")));
}

void TestIoUtils::deleteRemovesOnce() {
    QVERIFY(!IoUtils::deleteFile(filePath_));
    QVERIFY(QFile::exists(filePath_));
    QVERIFY(IoUtils::deleteFile(urlOf(filePath_)));
    QVERIFY(!QFile::exists(filePath_));
    QVERIFY(!IoUtils::deleteFile(urlOf(filePath_)));
}

void TestIoUtils::resourcesAreNamedByQrcOrColon() {
    QVERIFY(IoUtils::isResourceExist(QStringLiteral("qrc:/tst_ioutils/probe.txt")));
    QVERIFY(IoUtils::isResourceExist(QStringLiteral(":/tst_ioutils/probe.txt")));
    QVERIFY(!IoUtils::isResourceExist(QStringLiteral("qrc:/tst_ioutils/missing.txt")));
    // The prefix is case-sensitive, and nothing else is read as a URL.
    QVERIFY(!IoUtils::isResourceExist(QStringLiteral("QRC:/tst_ioutils/probe.txt")));
    // Without one of the two resource prefixes the text is taken as an ordinary path, so a file on
    // disk is found, while its URL form names nothing.
    QVERIFY(IoUtils::isResourceExist(filePath_));
    QVERIFY(!IoUtils::isResourceExist(urlOf(filePath_)));
}

void TestIoUtils::reachableFromQml() {
    QQmlEngine engine;
    // Registration has to come before the component is compiled, or its import would fail. The
    // engine takes ownership of the object returned by the callback.
    qmlRegisterSingletonType<IoUtils>(
        "com.desktop.project", 1, 0, "IoUtils",
        [](QQmlEngine*, QJSEngine*) -> QObject* { return new IoUtils(); });
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQml 2.15
        import com.desktop.project 1.0
        QtObject {
            property string fileUrl
            property var size: IoUtils.getFileSize(fileUrl)
            property string sizeText: size.toString()
            property string extension: IoUtils.getFileExtension("Img.PNG")
            property bool exists: IoUtils.isFile(fileUrl)
        })",
                      QUrl());
    // The URL is passed in at creation, so the bindings chained from fileUrl to size to sizeText
    // have run on the real file when the object is returned.
    std::unique_ptr<QObject> object(
        component.createWithInitialProperties({{QStringLiteral("fileUrl"), urlOf(filePath_)}}));
    QVERIFY2(object, qPrintable(component.errorString()));
    QCOMPARE(object->property("sizeText").toString(), QStringLiteral("12"));
    QCOMPARE(object->property("extension").toString(), QStringLiteral("PNG"));
    QVERIFY(object->property("exists").toBool());
}

QTEST_MAIN(TestIoUtils)
#include "tst_ioutils.moc"
