/*
 * Exercises FilesController over a real CryptoContainer kept in a temporary directory. The
 * container is created and filled with the samples once, while init() gives each test a new
 * controller on top of it. Tests change files either through the controller or directly in the
 * container, then check listings, cached totals and signals. Since the container is shared, tests
 * that alter the sample directory put it back as it was, and the others work in directories of
 * their own.
 */
#include <QtTest>

#include "core/controllers/filescontroller.h"
#include "filesystemtesthelpers.h"

using namespace containertest;
using CoreApi::CryptoContainer;
using CoreApi::FilesController;

namespace {

// One file of the sample directory. The size is the number of bytes written, and the creation time
// is put into the database afterwards. The name is also the key of that update, so it must be
// unique.
struct Sample {
    const char* name;
    const char* type;
    int size;
    const char* created;
};

// Names, types, sizes and creation times chosen so that each sort key orders them differently.
const Sample kSamples[] = {
    {"b.png", "image/png", 30, "2020-01-02 00:00:00"},
    {"A.ogg", "com.nuvaro.voicemessage", 10, "2020-01-05 00:00:00"},
    {"c.mp4", "video/mp4", 50, "2020-01-01 00:00:00"},
    {"Voice.OGG", "COM.NUVARO.VOICEMESSAGE", 5, "2020-01-03 00:00:00"},
    {"d.mp3", "audio/mpeg", 20, "2020-01-04 00:00:00"},
    {"e.mov", "Video/mp4", 40, "2020-01-06 00:00:00"},
    {"f.ogg", "com.nuvaro.voicemessage2", 1, "2020-01-07 00:00:00"},
};

}  // namespace

class TestFilesController : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void listing_data();
    void listing();
    void missingDirectoryKeepsListing();
    void listSizeIsCachedPerArguments();
    void removedFileReadableDuringSignal();
    void addedFileFollowsFilter();
    void relativePathsAndEmptyArguments();
    void deinitialiseClearsCurrentPath();

private:
    // Resolves ids through the controller and keeps their order, so a sorted listing can be
    // compared by name. An unknown id would show up as an empty string.
    QStringList names(const QList<qint64>& ids) {
        QStringList out;
        for (qint64 id : ids) {
            out << files_->getFileInfoById(id).name;
        }
        return out;
    }
    // Writes through the container and not the controller, which therefore hears of the file only
    // through the container's notifications. The type is set before open(), because opening is
    // already enough for a new file to be announced. The first step that fails skips the rest and
    // gives false.
    bool writeTyped(const QString& path, const QString& type, int size) {
        auto file = container_->getFileDescriptor(path);
        file->setFileType(type);
        return file->open(CoreApi::FileOpenMode::Write) == CoreApi::FileResult::Ok &&
               file->write(QByteArray(size, 'x')) == CoreApi::FileResult::Ok &&
               file->close() == CoreApi::FileResult::Ok;
    }

    // Declared first so that it is destroyed last: the controller goes before the container, and
    // the directory is deleted only after both members are released.
    QTemporaryDir dir_;
    std::shared_ptr<CryptoContainer> container_;
    std::shared_ptr<FilesController> files_;
};

void TestFilesController::initTestCase() {
    const QString file = dir_.filePath("files.bin");
    container_ = makeContainer(file);
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
    QVERIFY(container_->createDirectory("/dir"));
    for (const Sample& s : kSamples) {
        QVERIFY(writeTyped(QString("/dir/") + s.name, s.type, s.size));
        // The files are written one right after another, so their real creation times would not
        // give a dependable order. The times are set directly in the database, before any
        // controller exists that could hold an older listing.
        QVERIFY(exec(container_->getSqlDatabase(),
                     QString("UPDATE Files SET dateTimeCreate = '%1' WHERE fileName = '%2'")
                         .arg(s.created, s.name)));
    }
}

// Replaces the controller of the previous test or data row, so no current path, listing or cached
// total carries over. The container's contents do carry over.
void TestFilesController::init() {
    files_ = std::make_shared<FilesController>(nullptr, container_, nullptr);
    QVERIFY(files_->initialize());
}

// As the rows show, select 0 takes everything, 1 images, 2 voice messages and 3 audio and video.
// Sort 0 goes by name, 1 by type, 2 by size and 3 by time, each in descending order. Rows with
// sort 9 leave ordered false, so only the set of names is compared.
void TestFilesController::listing_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("select");
    QTest::addColumn<int>("sort");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("ordered");

    // The type must match in full and in case: Voice.OGG has it in capitals and f.ogg has an extra
    // "2" at the end, so both stay out.
    QTest::newRow("voice exactly") << "" << 2 << 9 << QStringList{"A.ogg"} << false;
    // e.mov is left out because its type starts with a capital V.
    QTest::newRow("audio and video, case-sensitive")
        << "" << 3 << 9 << QStringList{"c.mp4", "d.mp3"} << false;
    QTest::newRow("images") << "" << 1 << 9 << QStringList{"b.png"} << false;
    // Unlike the type selection, the name filter ignores case, so "OGG" also finds A.ogg and
    // f.ogg.
    QTest::newRow("upper-case filter") << "OGG" << 0 << 9
                                       << QStringList{"A.ogg", "Voice.OGG", "f.ogg"} << false;
    QTest::newRow("filter and selection") << "OGG" << 2 << 9 << QStringList{"A.ogg"} << false;
    // Voice.OGG comes first only because names are compared in lower case. By character code "V"
    // sorts before "b", which would put it next to last in this descending order.
    QTest::newRow("name, lower-cased, largest first")
        << "" << 0 << 0
        << QStringList{"Voice.OGG", "f.ogg", "e.mov", "d.mp3", "c.mp4", "b.png", "A.ogg"} << true;
    QTest::newRow("type") << "" << 3 << 1 << QStringList{"c.mp4", "d.mp3"} << true;
    QTest::newRow("size, largest first")
        << "" << 0 << 2
        << QStringList{"c.mp4", "e.mov", "b.png", "d.mp3", "A.ogg", "Voice.OGG", "f.ogg"} << true;
    QTest::newRow("time, newest first")
        << "" << 0 << 3
        << QStringList{"f.ogg", "e.mov", "A.ogg", "d.mp3", "Voice.OGG", "b.png", "c.mp4"} << true;
}

void TestFilesController::listing() {
    QFETCH(QString, filter);
    QFETCH(int, select);
    QFETCH(int, sort);
    QFETCH(QStringList, expected);
    QFETCH(bool, ordered);

    // A path the container confirms in unclean form is stored cleaned.
    const CoreApi::Int64ListResult result = files_->getFilesIdsList("/dir/", filter, select, sort);
    QCOMPARE(result.result, 0);
    QStringList got = names(result.value);
    // Without a defined order both sides are sorted the same way, so the comparison covers content
    // only.
    if (!ordered) {
        got.sort();
        expected.sort();
    }
    QCOMPARE(got, expected);
    QCOMPARE(files_->getCurrentPath(), QString("/dir"));

    // The expected total is worked out from the samples. For filter "OGG" with select 0 it is 10 +
    // 5 + 1 = 16.
    qint64 total = 0;
    for (const Sample& s : kSamples) {
        if (expected.contains(s.name)) {
            total += s.size;
        }
    }
    QCOMPARE(files_->getFileListSize("/dir", filter, select), total);
}

// A failed listing must not disturb the previous one: the path stays at "/dir" and its ids can
// still be resolved.
void TestFilesController::missingDirectoryKeepsListing() {
    const auto listed = files_->getFilesIdsList("/dir", "", 2, 0);
    QCOMPARE(listed.value.size(), 1);
    const auto missing = files_->getFilesIdsList("/nowhere", "", 0, 0);
    QCOMPARE(missing.result, 1);
    QVERIFY(missing.value.isEmpty());
    QCOMPARE(files_->getCurrentPath(), QString("/dir"));
    QCOMPARE(files_->getFileInfoById(listed.value.first()).name, QString("A.ogg"));
    // -1 marks a directory that does not exist, as opposed to 0 for one with nothing that matches.
    QCOMPARE(files_->getFileListSize("/nowhere", "", 0), qint64(-1));
    // An unknown id gives an empty record, so callers can recognise a miss by id 0.
    const CoreApi::FileInfo unknown = files_->getFileInfoById(987654);
    QCOMPARE(unknown.id, qint64(0));
    QVERIFY(unknown.name.isEmpty());
    QVERIFY(files_->getThumbnailById(987654).isEmpty());
}

void TestFilesController::listSizeIsCachedPerArguments() {
    QCOMPARE(files_->getFileListSize("/dir", "", 1), qint64(30));
    // A change the container does not announce shows only when the listing is made again.
    QSqlDatabase db = container_->getSqlDatabase();
    // Goes straight to the database, so the container sends no notification. The same arguments
    // still give the cached 30, while the new filter "png" makes the listing again and finds 31.
    QVERIFY(exec(db, "UPDATE Files SET fileSize = 31 WHERE fileName = 'b.png'"));
    QCOMPARE(files_->getFileListSize("/dir", "", 1), qint64(30));
    QCOMPARE(files_->getFileListSize("/dir", "png", 1), qint64(31));
    // Restores the size given in the samples, which other tests use to compute their totals.
    QVERIFY(exec(db, "UPDATE Files SET fileSize = 30 WHERE fileName = 'b.png'"));
}

void TestFilesController::removedFileReadableDuringSignal() {
    QVERIFY(container_->createDirectory("/gone"));
    QVERIFY(writeTyped("/gone/x", "image/png", 7));
    QVERIFY(writeTyped("/gone/y", "image/png", 9));
    // Sort 2 puts the larger file first, so y with 9 bytes comes before x with 7, and the total is
    // 16.
    const auto listed = files_->getFilesIdsList("/gone", "", 0, 2);
    QCOMPARE(names(listed.value), (QStringList{"y", "x"}));
    QCOMPARE(files_->getFileListSize("/gone", "", 0), qint64(16));

    const qint64 yId = listed.value.first();
    QList<CoreApi::FileInfo> seen;
    // The direct connection makes the lookup run during the signal, while the removed entry must
    // still be readable. Once removeFile() has returned, the same id gives an empty record.
    connect(files_.get(), &FilesController::callbackFileWithIdRemoved, this,
            [&](qlonglong id) { seen << files_->getFileInfoById(id); }, Qt::DirectConnection);
    QVERIFY(files_->removeFile("y"));  // relative to the listed directory
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.first().id, yId);
    QCOMPARE(seen.first().size, qint64(9));
    QCOMPARE(files_->getFileInfoById(yId).id, qint64(0));
    // The total follows the removal: 16 - 9 = 7.
    QCOMPARE(files_->getFileListSize("/gone", "", 0), qint64(7));
}

void TestFilesController::addedFileFollowsFilter() {
    QVERIFY(container_->createDirectory("/new"));
    // Listing the empty directory makes "/new" with filter "keep" the current listing, and the
    // later events are judged against it.
    QCOMPARE(files_->getFilesIdsList("/new", "keep", 0, 0).value.size(), 0);
    QSignalSpy inserted(files_.get(), &FilesController::callbackFileWithIdInserted);
    QSignalSpy changed(files_.get(), &FilesController::callbackFileListChanged);

    // The name does not contain "keep", so the file is neither announced nor counted.
    QVERIFY(writeTyped("/new/other", "image/png", 3));
    QCOMPARE(inserted.count(), 0);
    QCOMPARE(files_->getFileListSize("/new", "keep", 0), qint64(0));

    QSignalSpy updated(files_.get(), &FilesController::callbackFileWithIdChanged);
    auto file = container_->getFileDescriptor("/new/KEEP.png");
    file->setFileType("image/png");
    file->setFileInitiator(42);
    QCOMPARE(file->open(CoreApi::FileOpenMode::Write), CoreApi::FileResult::Ok);
    // The file is announced on opening, before any byte is written. The upper-case name matches
    // the lower-case filter.
    QCOMPARE(inserted.count(), 1);
    const qint64 id = inserted.at(0).at(0).toLongLong();
    QCOMPARE(files_->getFileInfoById(id).name, QString("KEEP.png"));
    // Announced before its data, with no size yet: the total must not go below zero.
    QCOMPARE(files_->getFileInfoById(id).size, qint64(-1));
    QCOMPARE(files_->getFileListSize("/new", "keep", 0), qint64(0));
    QCOMPARE(file->write(QByteArray(4, 'x')), CoreApi::FileResult::Ok);
    // Writing alone sends no update. The size changes from -1 to 4 for the listener when the file
    // is closed.
    QCOMPARE(updated.count(), 0);
    // Closed, the file is announced again with what its writer left.
    QCOMPARE(file->close(), CoreApi::FileResult::Ok);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(updated.at(0).at(0).toLongLong(), id);
    QCOMPARE(files_->getFileInfoById(id).size, qint64(4));
    QCOMPARE(files_->getFileInfoById(id).initiatorId, qint64(42));
    QCOMPARE(files_->getFileListSize("/new", "keep", 0), qint64(4));
    // So is the message a received file came with, named after it was written.
    QVERIFY(container_->setExtAttributes("/new/KEEP.png", "messageID", "7"));
    // The attribute was stored as the text "7" and is read back as a number.
    QCOMPARE(updated.count(), 2);
    QCOMPARE(files_->getFileInfoById(id).messageId, qint64(7));
    file.reset();
    QVERIFY(container_->removeFile("/new/KEEP.png"));
    QCOMPARE(files_->getFileListSize("/new", "keep", 0), qint64(0));
    QVERIFY(changed.count() > 0);
    QCOMPARE(changed.last().at(0).toString(), QString("/new"));

    // Events of other directories are not this listing's.
    QVERIFY(writeTyped("/dir/keep-elsewhere", "image/png", 2));
    QCOMPARE(inserted.count(), 1);
    QVERIFY(container_->removeFile("/dir/keep-elsewhere"));
}

void TestFilesController::relativePathsAndEmptyArguments() {
    // A path that does not exist is refused, and the current path stays as it was.
    QVERIFY(files_->setCurrentPath("/"));
    QVERIFY(!files_->setCurrentPath("/absent"));
    QCOMPARE(files_->getCurrentPath(), QString("/"));

    // Under the root a relative name resolves to "/name", never "//name".
    QVERIFY(files_->createDirectory("rel"));
    // Asks the container by absolute path, to see where the relative name really ended up.
    QVERIFY(container_->pathExist("/rel"));
    QVERIFY(files_->pathExist("rel"));
    // From here on, relative names resolve against "/rel", so "f" means "/rel/f". Absolute paths
    // are still accepted, as the type query shows, and a move resolves both of its arguments.
    QVERIFY(files_->setCurrentPath("/rel"));
    QVERIFY(writeTyped("/rel/f", "image/png", 6));
    QVERIFY(files_->fileExist("f"));
    QCOMPARE(files_->getFileSize("f").value, qint64(6));
    QCOMPARE(files_->getFileType("/rel/f").value, QString("image/png"));
    QVERIFY(files_->moveFile("f", "g"));
    QVERIFY(container_->fileExist("/rel/g"));

    // Empty arguments are refused without touching the container.
    SignalLog log(container_.get());
    // Resolved against the current path, an empty name could stand for "/rel" itself, and the
    // recursive removal would then take the whole directory. Each call must return false, the log
    // must stay empty, and both the file and its directory must still exist.
    QVERIFY(!files_->createDirectory(""));
    QVERIFY(!files_->removeDirectory("", true));
    QVERIFY(!files_->removeFile(""));
    QVERIFY(!files_->fileExist(""));
    QVERIFY(!files_->pathExist(""));
    QVERIFY(!files_->moveFile("g", ""));
    QVERIFY(!files_->moveDirectory("", "x"));
    QVERIFY(!files_->makeHardLink("g", ""));
    QCOMPARE(log.entries, QStringList());
    QVERIFY(container_->fileExist("/rel/g"));
    QVERIFY(container_->pathExist("/rel"));

    // Each byte becomes two hex digits: "a" is 61, "b" is 62 and "c" is 63.
    QCOMPARE(CoreApi::FilesGeneratedInterface::convertUrlToFileName("abc"), QString("616263"));
}

void TestFilesController::deinitialiseClearsCurrentPath() {
    QVERIFY(files_->setCurrentPath("/dir"));
    files_->deinitialize();
    QCOMPARE(files_->getCurrentPath(), QString());
    // No longer connected: a new file in the old directory is not reported.
    QSignalSpy inserted(files_.get(), &FilesController::callbackFileWithIdInserted);
    // Lists "/dir" again with an empty filter, which the new file would pass. The missing signal
    // is therefore due to the lost connection and not to the path or filter.
    files_->getFilesIdsList("/dir", "", 0, 0);
    QVERIFY(writeTyped("/dir/late", "image/png", 1));
    QCOMPARE(inserted.count(), 0);
    // Removes the extra file so that the sample directory keeps its original contents.
    QVERIFY(container_->removeFile("/dir/late"));
}

// Runs with an event loop but without a GUI. The moc output follows because the Q_OBJECT class is
// defined in this source file.
QTEST_GUILESS_MAIN(TestFilesController)
#include "tst_filescontroller.moc"
