/*
 * Checks how local files are wiped, from overwriting a single open file up to destroying the whole
 * core. The first tests call the static wipe functions on files in a temporary directory, while
 * the later ones use a real core and the five paths that localFiles() gathers. Those later tests
 * depend on each other: one starts the core and makes sure that the five files exist, and the next
 * destroys that core and expects them gone. The order of deletion is taken from inotify events,
 * since the file system afterwards shows only that the files are missing.
 */
#include <sys/inotify.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <memory>

#include "core/apigeneratedinterface.h"
#include "core/containergeneratedinterface.h"
#include "core/core.h"
#include "coretesthelpers.h"
#include "testplatform.h"

using CoreApi::ApiGeneratedInterface;
using CoreApi::ContainerWipeMode;
using CoreApi::OpResult;

namespace {

const char kFill = 'A';

void writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), qint64(data.size()));
}

// A file that cannot be opened and an empty file both give an empty array, so callers that care
// check for existence separately.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// How many bytes of data still hold the fill byte: random bytes hit it one time in 256.
int unchangedBytes(const QByteArray& data) {
    return data.count(kFill);
}

// The desktop keeps the older container location apart from the current one.
class DesktopLikePlatform : public TestPlatform {
public:
    // Keeps this path different from getContainerPath(), which the check for five distinct paths
    // in the last test needs.
    QString pathForContainer() override { return getApplicationDirectory() + "/container"; }
};

// The names of the files deleted in the watched directories, in the order of deletion.
class DeletionWatch {
public:
    // Non-blocking mode lets deleted() stop once the queue is empty instead of waiting for another
    // event. A watch covers the direct entries of a directory and not what lies in its
    // subdirectories.
    explicit DeletionWatch(const QStringList& dirs) : fd_(inotify_init1(IN_NONBLOCK)) {
        for (const QString& dir : dirs) {
            inotify_add_watch(fd_, QFile::encodeName(dir).constData(), IN_DELETE);
        }
    }
    ~DeletionWatch() { close(fd_); }
    bool isValid() const { return fd_ >= 0; }

    // Drains the queued events, so a second call would return just what was deleted since the
    // first. The loop ends when read() gives nothing more, which for an empty queue is an error
    // return of -1.
    QStringList deleted() {
        QStringList names;
        // Events are read in place through a cast pointer, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t length = read(fd_, buffer, sizeof(buffer));
            if (length <= 0) {
                return names;
            }
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0) {
                    names << QFile::decodeName(event->name);
                }
                // Events vary in size: len counts the name with its zero padding. For "container"
                // the 9 letters are padded to 16 bytes, so with the 16-byte header the next event
                // starts 32 bytes further on.
                offset += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int fd_;
};

}  // namespace

class TestCoreWipe : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void overwrite_data();
    void overwrite();
    void wipeOneFile();
    // Qt Test runs the slots in the order of declaration. This one leaves the core started and the
    // five files in place, and the next one builds on both.
    void refusedWhileStarted();
    void destroyCoreWipesTheLocalFilesInOrder();

private:
    OpResult run(void (ApiGeneratedInterface::*op)(CoreApi::OpResultDelegate));
    QStringList localFiles() const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::shared_ptr<DesktopLikePlatform> platform_;
    std::shared_ptr<ApiGeneratedInterface> core_;
};

void TestCoreWipe::initTestCase() {
    dir_.reset(new QTemporaryDir);
    QVERIFY(dir_->isValid());
    platform_ = std::make_shared<DesktopLikePlatform>();
    QVERIFY(platform_->isValid());
    core_ = ApiGeneratedInterface::create(platform_);
    QVERIFY(core_);
}

void TestCoreWipe::cleanupTestCase() {
    if (core_->isCoreStarted()) {
        run(&ApiGeneratedInterface::stopCore);
    }
}

// Turns an asynchronous operation, given as a member pointer, into a blocking one: the event loop
// runs until the first result arrives. After 60 seconds without one it returns Expired, so a
// caller comparing with Ok fails instead of hanging.
OpResult TestCoreWipe::run(void (ApiGeneratedInterface::*op)(CoreApi::OpResultDelegate)) {
    coretest::ResultCatcher catcher;
    (core_.get()->*op)(catcher.delegate());
    if (!QTest::qWaitFor([&] { return !catcher.results.isEmpty(); }, 60000)) {
        return OpResult::Expired;
    }
    return catcher.results.first();
}

// The order is also the order in which the last test expects these files to be deleted, with the
// older logs coming right after the current log.
QStringList TestCoreWipe::localFiles() const {
    return {platform_->pathForContainer(), core_->getContainerManager()->getContainerPath(),
            platform_->pathForUnencryptedDatabase(), platform_->pathForLogFile(),
            platform_->pathForSettings()};
}

void TestCoreWipe::overwrite_data() {
    QTest::addColumn<ContainerWipeMode>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("sizeAfter");
    QTest::addColumn<int>("overwritten");  // bytes from the start

    const auto head = ContainerWipeMode::OverwriteHead;
    const auto cut = ContainerWipeMode::TruncateInBlocks;
    const auto blocks = ContainerWipeMode::OverwriteBlocks;
    // 20000 bytes lose three blocks of 4096 and keep 7712.
    QTest::newRow("cut 20000") << cut << 20000 << 7712 << 7712;
    QTest::newRow("blocks 20000") << blocks << 20000 << 7712 << 7712;
    // This mode keeps the size and overwrites at most the first 8192 bytes, so the remaining 11808
    // bytes must still hold the fill byte.
    QTest::newRow("head 20000") << head << 20000 << 20000 << 8192;
    // The limit for cutting: 8192 bytes stay whole, while 8193 lose one block of 4096 and keep
    // 4097. In the same way 20000 goes to 15904, 11808 and 7712, where it stops.
    QTest::newRow("cut 8192") << cut << 8192 << 8192 << 8192;
    QTest::newRow("cut 8193") << cut << 8193 << 4097 << 4097;
    QTest::newRow("head 5000") << head << 5000 << 5000 << 5000;
    QTest::newRow("cut 5000") << cut << 5000 << 5000 << 5000;
    QTest::newRow("blocks 5000") << blocks << 5000 << 5000 << 5000;
    QTest::newRow("head 1") << head << 1 << 1 << 1;
    // With nothing to overwrite the call must still report success.
    QTest::newRow("cut empty") << cut << 0 << 0 << 0;
}

void TestCoreWipe::overwrite() {
    QFETCH(ContainerWipeMode, mode);
    QFETCH(int, size);
    QFETCH(int, sizeAfter);
    QFETCH(int, overwritten);
    const QString path = dir_->filePath("file");
    // The rows share one file name; opening with WriteOnly truncates, so nothing of the previous
    // row is left.
    writeFile(path, QByteArray(size, kFill));

    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(Core::overwriteLocalFile(file, mode));
    file.close();

    const QByteArray after = readFile(path);
    QCOMPARE(after.size(), sizeAfter);
    const QByteArray head = after.left(overwritten);
    // Allows about three times the hits that chance would give, plus four for short files. For
    // 8192 bytes that is 32 * 3 + 4 = 100, where random data averages 32.
    QVERIFY2(unchangedBytes(head) <= overwritten / 256 * 3 + 4,
             qPrintable(QString::number(unchangedBytes(head))));
    // Everything past the overwritten part must be untouched. When the two sizes are equal, both
    // sides are empty.
    QCOMPARE(after.mid(overwritten), QByteArray(sizeAfter - overwritten, kFill));
}

void TestCoreWipe::wipeOneFile() {
    const QString path = dir_->filePath("wiped");
    writeFile(path, QByteArray(20000, kFill));
    QVERIFY(Core::cleanupLocalFile(path, ContainerWipeMode::TruncateInBlocks));
    QVERIFY(!QFileInfo::exists(path));

    // A file that is already missing counts as wiped, while an empty path is an error.
    QVERIFY(Core::cleanupLocalFile(dir_->filePath("missing"), ContainerWipeMode::OverwriteHead));
    QVERIFY(!Core::cleanupLocalFile(QString(), ContainerWipeMode::OverwriteHead));
    // A path that cannot be opened for writing is not wiped.
    QVERIFY(QDir(dir_->path()).mkdir("folder"));
    QVERIFY(!Core::cleanupLocalFile(dir_->filePath("folder"), ContainerWipeMode::OverwriteHead));
}

void TestCoreWipe::refusedWhileStarted() {
    auto* core = dynamic_cast<Core*>(core_.get());
    QVERIFY(core);
    coretest::ResultCatcher started;
    core->startCore(started.delegate());
    QTRY_COMPARE(started.results, (QList<OpResult>{OpResult::Ok}));
    // Files that the start did not create are filled in here, so that the refusal is tested
    // against all five.
    for (const QString& path : localFiles()) {
        if (!QFileInfo::exists(path)) {
            writeFile(path, QByteArray(100, kFill));
        }
    }
    // Taken after the start, so that what the core wrote while starting does not count as a
    // change.
    QMap<QString, QByteArray> before;
    for (const QString& path : localFiles()) {
        before.insert(path, readFile(path));
    }

    coretest::ResultCatcher catcher;
    core_->cleanupLocalFiles(ContainerWipeMode::OverwriteHead, catcher.delegate());
    // A refused wipe must do nothing at all: below, each file has to exist with the same content
    // as before.
    QTRY_COMPARE(catcher.results, (QList<OpResult>{OpResult::Fail}));
    for (const QString& path : localFiles()) {
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        QCOMPARE(readFile(path), before.value(path));
    }
}

void TestCoreWipe::destroyCoreWipesTheLocalFilesInOrder() {
    const QStringList files = localFiles();
    // Two equal paths would produce a single deletion and make the expected order below
    // impossible.
    QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), 5);
    QStringList names;
    QStringList dirs;
    for (const QString& path : files) {
        QVERIFY2(QFileInfo::exists(path), qPrintable(path));
        names << QFileInfo(path).fileName();
        if (!dirs.contains(QFileInfo(path).absolutePath())) {
            dirs << QFileInfo(path).absolutePath();
        }
    }
    // Older log files of earlier runs, as "logs.ini" keeps them.
    const QString olderLogs[] = {platform_->pathForLogFile() + "1",
                                 platform_->pathForLogFile() + "3"};
    for (const QString& path : olderLogs) {
        writeFile(path, QByteArray(100, kFill));
        // Only names in this list pass the filter on the deletion events further down.
        names << QFileInfo(path).fileName();
    }
    // What a transfer cut short by the logout left in its staging folders.
    const QString app = platform_->getApplicationDirectory();
    const QStringList staged = {app + "/downloads/1798783656088000_1001_1/0",
                                app + "/downloads/1798783656088000_1001_1/2",
                                app + "/uploads/1798783656088000_1001_2/0"};
    // These lie in subfolders, and their names are not added to the list, so they are checked by
    // existence and not by order.
    for (const QString& path : staged) {
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        writeFile(path, QByteArray(20000, kFill));
    }
    // Created after the files are written and just before the core is destroyed, so that the
    // events belong to that operation.
    DeletionWatch watch(dirs);
    QVERIFY(watch.isValid());

    // The core is still running from the previous test, so this covers destroying a started core,
    // which must end up stopped.
    QCOMPARE(run(&ApiGeneratedInterface::destroyCore), OpResult::Ok);

    for (const QString& path : staged) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        // The folder of the transfer has to go as well, not just the files in it.
        QVERIFY2(!QFileInfo::exists(QFileInfo(path).absolutePath()), qPrintable(path));
    }

    QVERIFY(!core_->isCoreStarted());
    for (const QString& path : files) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }
    for (const QString& path : olderLogs) {
        QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    }
    QStringList deleted;
    // Other files may be deleted in the same directories; they are dropped here and the relative
    // order of the rest is kept.
    for (const QString& name : watch.deleted()) {
        if (names.contains(name)) {
            deleted << name;
        }
    }
    // "debug.log3" is expected although this test made no "debug.log2", so a gap in the numbering
    // must not end the search for older logs.
    QCOMPARE(deleted, (QStringList{"container", "container.bin", "unencrypted_db_file", "debug.log",
                                   "debug.log1", "debug.log3", "settings.json"}));
}

QTEST_GUILESS_MAIN(TestCoreWipe)
#include "tst_corewipe.moc"
