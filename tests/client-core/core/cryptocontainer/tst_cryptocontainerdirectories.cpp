/*
 * Exercises the container's path-based calls for creating, listing, linking, moving and removing
 * files and directories on a real container file. initTestCase() creates one container for the
 * whole run, and init() empties its tree through resetTree() before each test and each data row. A
 * test builds a small tree, starts a SignalLog only then so that the setup is not recorded, makes
 * the call, and compares its result with the log, the rows and the content. File locks live in the
 * container as well, so a test has to release them before it ends, or the next reset cannot remove
 * the file.
 */
#include <QtTest>

#include "filesystemtesthelpers.h"

using namespace containertest;
using CoreApi::CryptoContainer;
using CoreApi::FileInfo;
using CoreApi::FileResult;

// The tests use the public calls for their setup too, so a fault in createDirectory() or the file
// streams can fail tests that are about something else. Slots ending in _data fill the table for
// the slot of the same name.
class TestCryptoContainerDirectories : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void pathSpellings_data();
    void pathSpellings();
    void listings();
    void fileInfoOfEveryKind();
    void createDirectory_data();
    void createDirectory();
    void hardLinkSurvivesSourceRemoval();
    void moveFile_data();
    void moveFile();
    void moveDirectoryRewritesSubtree();
    void moveDirectoryRefused_data();
    void moveDirectoryRefused();
    void removeFile();
    void removeFileOnceClosed_data();
    void removeFileOnceClosed();
    void removeDirectory();
    void forcedRemovalWithLockedFileKeepsTree();
    void forcedRemovalOfRoot();
    void signalsComeAfterCommit();

private:
    QSqlDatabase db() const { return container_->getSqlDatabase(); }
    // Leaves out the two directories a new container starts with, so that expected lists name only
    // what a test made. The sorting makes lists comparable whatever order the rows were created
    // in.
    QStringList dirPaths() {
        return column(db(),
                      "SELECT path FROM Dirs WHERE path NOT IN ('/', '/.chats') ORDER BY path");
    }
    // A fresh tree for each test: everything below "/" but "/.chats" goes.
    void resetTree();

    // Must stay ahead of container_: members are destroyed in reverse order, so the container
    // pointer is released before the directory is deleted.
    QTemporaryDir dir_;
    std::shared_ptr<CryptoContainer> container_;
};

void TestCryptoContainerDirectories::initTestCase() {
    const QString file = dir_.filePath("dirs.bin");
    container_ = makeContainer(file);
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
}

// Qt Test calls this before each test function and also before each row of a data table, so rows
// do not see each other's files.
void TestCryptoContainerDirectories::init() {
    resetTree();
}

void TestCryptoContainerDirectories::resetTree() {
    // The listing includes hidden entries, since a file such as "/.x" would otherwise survive. It
    // is complete before the first removal, so removing entries does not disturb the loop.
    for (const FileInfo& entry : container_->getFileInfos("/", true)) {
        if (entry.name != ".chats") {
            const QString path = "/" + entry.name;
            QVERIFY(entry.isFolder ? container_->removeDirectory(path, true)
                                   : container_->removeFile(path));
        }
    }
    // With the tree empty, no inode or block may be left. Rows that a removal in the previous test
    // failed to delete are noticed here, at the start of the next test.
    QCOMPARE(scalar(db(), "SELECT count(*) FROM iNodes").toInt(), 0);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM fileChains").toInt(), 0);
}

void TestCryptoContainerDirectories::pathSpellings_data() {
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<bool>("found");
    QTest::newRow("clean") << "/Docs/Sub" << true;
    QTest::newRow("trailing separator") << "/Docs/Sub/" << true;
    QTest::newRow("doubled separator") << "//Docs//Sub" << true;
    QTest::newRow("trailing dot") << "/Docs/Sub/." << true;
    // "x" does not exist and need not: the path is cleaned as text, so "/Docs/x/../Sub" becomes
    // "/Docs/Sub" before the lookup.
    QTest::newRow("dot-dot") << "/Docs/x/../Sub" << true;
    QTest::newRow("ascii case") << "/docs/SUB" << true;
    // The literal holds a single backslash. It is not taken as a separator, so the path means an
    // entry called "Docs\Sub" directly below the root, which does not exist.
    QTest::newRow("backslash is a character") << "/Docs\\Sub" << false;
    QTest::newRow("other name") << "/Docs/Sub2" << false;
}

void TestCryptoContainerDirectories::pathSpellings() {
    QFETCH(QString, spelling);
    QFETCH(bool, found);
    QVERIFY(container_->createDirectory("/Docs"));
    QVERIFY(container_->createDirectory("/Docs/Sub"));
    QVERIFY(writeFile(*container_, "/Docs/Sub/File.txt", "x"));
    // The spelling is tried as a whole path and as the front part of a file path. With a trailing
    // separator the second becomes "/Docs/Sub//file.TXT", which must still be found.
    QCOMPARE(container_->pathExist(spelling), found);
    QCOMPARE(container_->fileExist(spelling + "/file.TXT"), found);
    // A directory is no file and a file no directory.
    QVERIFY(!container_->fileExist(spelling));
    QVERIFY(!container_->pathExist(spelling + "/File.txt"));
}

void TestCryptoContainerDirectories::listings() {
    QVERIFY(container_->createDirectory("/l"));
    QVERIFY(container_->createDirectory("/l/sub"));
    QVERIFY(container_->createDirectory("/l/.hiddenDir"));
    QVERIFY(writeFile(*container_, "/l/b.txt", "bb"));
    QVERIFY(writeFile(*container_, "/l/.hidden", "h"));
    QVERIFY(container_->makeHardLink("/l/b.txt", "/l/link.txt"));

    // Marks directories with a trailing slash, so the expected lists show the kind of an entry
    // along with its name and position.
    auto names = [](const QList<FileInfo>& list) {
        QStringList out;
        for (const FileInfo& info : list) {
            out << (info.isFolder ? info.name + "/" : info.name);
        }
        return out;
    };
    // Files first, then subdirectories, each in the statement's order.
    QCOMPARE(names(container_->getFileInfos("/l")), QStringList({"b.txt", "link.txt", "sub/"}));
    QCOMPARE(names(container_->getFileInfos("/l", true)),
             QStringList({"b.txt", ".hidden", "link.txt", "sub/", ".hiddenDir/"}));
    // This listing returns files only, hidden ones included, without a flag to ask for them.
    QCOMPARE(names(container_->getFileInfosV2("/l")),
             QStringList({"b.txt", ".hidden", "link.txt"}));
    // A missing directory gives an empty list, the same as an empty one; a caller who needs the
    // difference has to ask pathExist().
    QVERIFY(container_->getFileInfos("/missing").isEmpty());
    QVERIFY(container_->getFileInfosV2("/missing").isEmpty());

    // The plain listing counts every file once; the others give the inode's names.
    QCOMPARE(container_->getFileInfos("/l").at(0).refCount, 1);
    QCOMPARE(container_->getFileInfosV2("/l").at(0).refCount, 2);
    QCOMPARE(container_->getFileInfo("/l/link.txt").refCount, 2);
}

void TestCryptoContainerDirectories::fileInfoOfEveryKind() {
    QVERIFY(container_->createDirectory("/k"));
    QVERIFY(writeFile(*container_, "/k/f.bin", QByteArray(300, 'f')));
    // The value is larger than 32 bits can hold (4294967295 at most), so an id cut to an int on
    // its way through would show up here.
    QVERIFY(container_->setExtAttributes("/k/f.bin", "sourceID", "123456789012"));
    QVERIFY(container_->setExtAttributes("/k/f.bin", "messageID", "55"));
    QVERIFY(container_->setThumbnail("/k/f.bin", "thumb"));
    QVERIFY(writeFile(*container_, "/k/plain.bin", "p"));
    QVERIFY(container_->setExtAttributes("/k/plain.bin", "sourceID", "not a number"));

    // Asked for in capitals, but the name comes back as it was stored.
    const FileInfo file = container_->getFileInfo("/K/F.BIN");
    QVERIFY(file.id > 0);
    QCOMPARE(file.iNode, inodeOf(*container_, "/k/f.bin"));
    QCOMPARE(file.name, QStringLiteral("f.bin"));
    QCOMPARE(file.type, QStringLiteral("application/octet-stream"));
    QCOMPARE(file.size, qint64(300));
    QVERIFY(!file.isFolder);
    QCOMPARE(file.initiatorId, 123456789012LL);
    QCOMPARE(file.messageId, qint64(55));
    QVERIFY(file.hasThumbnail);
    QVERIFY(file.created.isValid());

    const QList<FileInfo> v2 = container_->getFileInfosV2("/k");
    QCOMPARE(v2.size(), 2);
    QCOMPARE(v2.at(0).initiatorId, 123456789012LL);
    QVERIFY(v2.at(0).hasThumbnail);
    // An attribute that is not a number is read as 0, the same value as when there is none.
    QCOMPARE(v2.at(1).initiatorId, qint64(0));
    // The plain listing leaves the attributes out.
    const FileInfo plain = container_->getFileInfos("/k").at(0);
    QCOMPARE(plain.initiatorId, qint64(0));
    QCOMPARE(plain.messageId, qint64(0));
    QVERIFY(!plain.hasThumbnail);

    // A directory has no inode and no size of its own, so both are 0; its reference count is given
    // as 1.
    const FileInfo dir = container_->getFileInfo("/k/");
    QVERIFY(dir.isFolder);
    QCOMPARE(dir.name, QStringLiteral("k"));
    QCOMPARE(dir.size, qint64(0));
    QCOMPARE(dir.iNode, qint64(0));
    QCOMPARE(dir.refCount, 1);
    QVERIFY(dir.id > 0);

    // A missing path gives an empty record and not an error. Its id of 0 tells it from an existing
    // entry, which has an id above 0.
    const FileInfo none = container_->getFileInfo("/k/none");
    QCOMPARE(none.id, qint64(0));
    QVERIFY(none.name.isEmpty());
    QVERIFY(!none.created.isValid());

    // These calls do report errors, and keep two cases apart: an empty path gives 7, a path
    // without a file gives 1.
    QCOMPARE(int(container_->getFileSize("").result), 7);
    QCOMPARE(container_->getFileSize("/k/f.bin").value, qint64(300));
    QCOMPARE(int(container_->getFileSize("/k/none").result), 1);
    QCOMPARE(int(container_->getFileType("").result), 7);
    const auto missingType = container_->getFileType("/k/none");
    QCOMPARE(int(missingType.result), 1);
    QVERIFY(missingType.value.isEmpty());
}

void TestCryptoContainerDirectories::createDirectory_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("created");
    QTest::addColumn<QStringList>("signalLog");
    // The parent's change is reported before the new directory. Refused calls expect an empty log,
    // so listeners hear nothing of an attempt that failed.
    QTest::newRow("new") << "/a/b" << true << QStringList({"changed(/a)", "dirAdded(/a, /a/b)"});
    // The parent is reported in cleaned form, but the new directory exactly as it was passed, so a
    // receiver cannot compare that path as text with a stored one.
    QTest::newRow("as the caller wrote it")
        << "/a//c/" << true << QStringList({"changed(/a)", "dirAdded(/a, /a//c/)"});
    QTest::newRow("parent missing") << "/none/b" << false << QStringList();
    QTest::newRow("exists") << "/a/x" << false << QStringList();
    QTest::newRow("exists in other case") << "/A/X" << false << QStringList();
    // Files and directories share one set of names within a directory, so a file stands in the way
    // as well.
    QTest::newRow("is a file") << "/a/f" << false << QStringList();
}

void TestCryptoContainerDirectories::createDirectory() {
    QFETCH(QString, path);
    QFETCH(bool, created);
    QFETCH(QStringList, signalLog);
    QVERIFY(container_->createDirectory("/a"));
    QVERIFY(container_->createDirectory("/a/x"));
    QVERIFY(writeFile(*container_, "/a/f", "f"));
    const QStringList before = dirPaths();
    // Created after the setup, so it holds only the signals of the call under test.
    SignalLog log(container_.get());
    QCOMPARE(container_->createDirectory(path), created);
    QCOMPARE(log.entries, signalLog);
    QCOMPARE(dirPaths().size(), before.size() + (created ? 1 : 0));
    if (created) {
        QVERIFY(container_->pathExist(path));
        // Listings put directories behind files, and the new one is the last directory, so last()
        // finds it behind "f" and "x". The path is cleaned first because dirName() of "/a//c/"
        // would be empty, while "/a/c" gives "c".
        QCOMPARE(container_->getFileInfos("/a").last().name, QDir(QDir::cleanPath(path)).dirName());
    }
    // In the row where a file has the wanted name, that file must still be there after the
    // refusal.
    QVERIFY(container_->fileExist("/a/f"));
}

void TestCryptoContainerDirectories::hardLinkSurvivesSourceRemoval() {
    QVERIFY(container_->createDirectory("/a"));
    QVERIFY(container_->createDirectory("/b"));
    // More than one block of 129440 bytes, so reading through the other name later has to follow
    // the chain.
    const QByteArray content(200000, 'h');
    QVERIFY(writeFile(*container_, "/a/f", content));
    QVERIFY(container_->setExtAttributes("/a/f", "sourceID", "7"));
    const qint64 inode = inodeOf(*container_, "/a/f");

    SignalLog log(container_.get());
    QVERIFY(container_->makeHardLink("/a/f", "/b/g"));
    // The signal names only the new entry "g"; its directory is the first argument.
    QCOMPARE(log.entries, QStringList({"changed(/b)", "added(/b, g)"}));
    // The same directory works too; an existing name or directory does not.
    QVERIFY(container_->makeHardLink("/a/f", "/a/f2"));
    QVERIFY(!container_->makeHardLink("/a/f", "/b/G"));
    QVERIFY(!container_->makeHardLink("/a/f", "/b"));
    QVERIFY(!container_->makeHardLink("/a/none", "/b/n"));
    QVERIFY(!container_->makeHardLink("/a/f", "/none/n"));
    // The original name, "/b/g" and "/a/f2" make 3. The four refused links must not have raised
    // the count, or the inode would never be deleted.
    QCOMPARE(container_->getFileInfo("/b/g").refCount, 3);
    QCOMPARE(container_->getFileInfo("/b/g").size, qint64(content.size()));
    // Attributes belong to the inode, so one set through the first name is seen through the
    // second.
    QCOMPARE(container_->getExtAttributes("/b/g", "sourceID").value, QStringLiteral("7"));

    // Two removals take the count from 3 to 1. The name the content was first written under is
    // among those removed, and the content must not depend on it.
    QVERIFY(container_->removeFile("/a/f"));
    QVERIFY(container_->removeFile("/a/f2"));
    QVERIFY(!container_->fileExist("/a/f"));
    QCOMPARE(readFile(*container_, "/b/g"), content);
    QCOMPARE(container_->getFileInfo("/b/g").refCount, 1);

    // The last name goes, so the inode and its blocks go too. The inode id was fetched at the
    // start because no path leads to it any more.
    QVERIFY(container_->removeFile("/b/g"));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM iNodes WHERE id = %1").arg(inode))
                 .toInt(),
             0);
    QCOMPARE(blockSizes(db(), inode), QStringList());
}

void TestCryptoContainerDirectories::moveFile_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("lock");  // "r" or "w" on the source while moving
    QTest::addColumn<bool>("moved");
    QTest::addColumn<QStringList>("signalLog");
    // Four signals in a fixed order: target directory changed, source directory changed, name
    // added, name removed. Within one directory the same "changed" comes twice.
    QTest::newRow("rename") << "/a/f"
                            << "/a/renamed"
                            << "" << true
                            << QStringList({"changed(/a)", "changed(/a)", "added(/a, renamed)",
                                            "removed(/a, f)"});
    QTest::newRow("to other directory")
        << "/a/f"
        << "/b/f"
        << "" << true
        << QStringList({"changed(/b)", "changed(/a)", "added(/b, f)", "removed(/a, f)"});
    // The old name being taken in the target directory does not matter, only the new one.
    QTest::newRow("old name taken there")
        << "/a/clash"
        << "/b/free"
        << "" << true
        << QStringList({"changed(/b)", "changed(/a)", "added(/b, free)", "removed(/a, clash)"});
    // The names are equal when case is ignored, so the check for a taken name must not count the
    // file being moved as its own obstacle.
    QTest::newRow("case only") << "/a/f"
                               << "/a/F"
                               << "" << true
                               << QStringList({"changed(/a)", "changed(/a)", "added(/a, F)",
                                               "removed(/a, f)"});
    // "/b/clash" exists, and names are compared without regard to case, so "CLASH" counts as
    // taken.
    QTest::newRow("name taken") << "/a/f"
                                << "/b/CLASH"
                                << "" << false << QStringList();
    QTest::newRow("target is a directory") << "/a/f"
                                           << "/b"
                                           << "" << false << QStringList();
    QTest::newRow("target parent missing") << "/a/f"
                                           << "/none/f"
                                           << "" << false << QStringList();
    QTest::newRow("source missing") << "/a/none"
                                    << "/b/x"
                                    << "" << false << QStringList();
    QTest::newRow("empty target") << "/a/f"
                                  << ""
                                  << "" << false << QStringList();
    // An open stream locks its file, for reading as well as for writing, and a locked file is not
    // moved.
    QTest::newRow("open for reading") << "/a/f"
                                      << "/b/x"
                                      << "r" << false << QStringList();
    QTest::newRow("open for writing") << "/a/f"
                                      << "/b/x"
                                      << "w" << false << QStringList();
}

void TestCryptoContainerDirectories::moveFile() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, lock);
    QFETCH(bool, moved);
    QFETCH(QStringList, signalLog);
    QVERIFY(container_->createDirectory("/a"));
    QVERIFY(container_->createDirectory("/b"));
    QVERIFY(writeFile(*container_, "/a/f", "source"));
    QVERIFY(writeFile(*container_, "/a/clash", "moving"));
    QVERIFY(writeFile(*container_, "/b/clash", "staying"));
    // Read before the move to have something to compare with afterwards. For the row with a
    // missing source, the reading before and the one after must simply agree.
    const QByteArray content = readFile(*container_, source);

    std::unique_ptr<CoreApi::FileGeneratedInterface> stream;
    if (lock == "r") {
        stream = container_->getFileDescriptor(source);
        QCOMPARE(stream->open(CoreApi::FileOpenMode::Read), FileResult::Ok);
    } else if (lock == "w") {
        stream = container_->getFileDescriptor(source);
        QCOMPARE(stream->open(CoreApi::FileOpenMode::Write), FileResult::Ok);
        // Writes the same bytes the file already has, so the comparison with the earlier content
        // also holds once the stream has gone.
        QCOMPARE(stream->write("source"), FileResult::Ok);
    }
    // Started after the stream was opened and written to, so nothing from that can appear among
    // the signals of the move.
    SignalLog log(container_.get(), true);
    QCOMPARE(container_->moveFile(source, target), moved);
    QCOMPARE(log.entries, signalLog);
    // Releases the lock, so that the file can be read below. The log has been compared by now, so
    // whatever closing reports does not count.
    stream.reset();
    if (moved) {
        QCOMPARE(readFile(*container_, target), content);
        QCOMPARE(container_->getFileInfo(target).name, QFileInfo(target).fileName());
        // After a change of case only, the old spelling still finds the file, so its absence
        // cannot be expected.
        if (QString::compare(source, target, Qt::CaseInsensitive) != 0) {
            QVERIFY(!container_->fileExist(source));
        }
    } else {
        QCOMPARE(readFile(*container_, source), QByteArray(content));
    }
    // The file of the same name in the other directory must stay as it was in all rows, whether
    // the move was done or refused.
    QCOMPARE(readFile(*container_, "/b/clash"), QByteArray("staying"));
}

void TestCryptoContainerDirectories::moveDirectoryRewritesSubtree() {
    // The paths are chosen to catch careless matching of the subtree. "/ab" begins with "/a" but
    // is not below it. In an SQL LIKE pattern "_" stands for one character of any kind, so "/a_b"
    // would also match "/axb". In "/a/x/a/y" only the leading "/a" may change: moving "/a" to "/c"
    // gives "/c/x/a/y", not "/c/x/c/y".
    for (const char* path : {"/a", "/a/x", "/a/x/a", "/a/x/a/y", "/ab", "/ab/x", "/a_b", "/a_b/z",
                             "/axb", "/axb/y", "/Q", "/q/sub"}) {
        // The path is given as the message, so a failure in the loop names the directory
        // concerned.
        QVERIFY2(container_->createDirectory(path), path);
    }
    QVERIFY(writeFile(*container_, "/a/x/a/y/file", "deep"));
    QVERIFY(writeFile(*container_, "/ab/x/other", "other"));
    // A lock outside the subtree whose path merely begins with the same letters does not count.
    container_->fileLockRead("/ab/x/other");

    // Both parents are the root, so it is reported once as the target's parent and once as the
    // source's. The directories inside the subtree are not reported. The later moves go into this
    // log too, but it is not compared again.
    SignalLog log(container_.get(), true);
    QVERIFY(container_->moveDirectory("/a", "/c"));
    QCOMPARE(log.entries, QStringList({"changed(/)", "changed(/)"}));
    // The source's text further down the path stays as it is.
    QVERIFY(container_->moveDirectory("/a_b", "/d"));
    // Stored paths of the subtree match the source without regard to case.
    QVERIFY(container_->moveDirectory("/Q", "/r/"));
    container_->fileUnlock("/ab/x/other");

    // "/ab" and "/axb" with their children are untouched, and the target "/r/" was stored without
    // its trailing separator.
    QCOMPARE(dirPaths(), QStringList({"/ab", "/ab/x", "/axb", "/axb/y", "/c", "/c/x", "/c/x/a",
                                      "/c/x/a/y", "/d", "/d/z", "/r", "/r/sub"}));
    QCOMPARE(readFile(*container_, "/c/x/a/y/file"), QByteArray("deep"));
    // Listing a directory inside the moved tree shows that its child is still attached there,
    // which the stored paths alone would not prove.
    QCOMPARE(container_->getFileInfos("/c/x/a").at(0).name, QStringLiteral("y"));
    // Parent ids follow: the moved directory hangs below its new parent.
    QVERIFY(container_->createDirectory("/e"));
    // A new parent and a new name in one call. Afterwards "/c" must list nothing, while the file
    // three levels down is reached through the new path.
    QVERIFY(container_->moveDirectory("/c/x", "/e/x2"));
    QCOMPARE(container_->getFileInfos("/e").at(0).name, QStringLiteral("x2"));
    QVERIFY(container_->getFileInfos("/c").isEmpty());
    QCOMPARE(readFile(*container_, "/e/x2/a/y/file"), QByteArray("deep"));
}

void TestCryptoContainerDirectories::moveDirectoryRefused_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("locked");
    QTest::newRow("root") << "/"
                          << "/z"
                          << "";
    // The parent "/a/b" exists and the target does not, so only the rule against moving a
    // directory into itself can refuse this one. Without it the subtree would hang below itself,
    // cut off from the root.
    QTest::newRow("into itself") << "/a"
                                 << "/a/b/c"
                                 << "";
    QTest::newRow("into itself, other case") << "/a"
                                             << "/A/b"
                                             << "";
    QTest::newRow("into child") << "/a"
                                << "/a/b"
                                << "";
    QTest::newRow("file open below") << "/a"
                                     << "/z"
                                     << "/a/b/f";
    // The file is locked under a spelling with other letters than the stored path, and the lock
    // must still be found below "/a".
    QTest::newRow("file open below, other case") << "/a"
                                                 << "/z"
                                                 << "/A/B/F";
    QTest::newRow("target is a file") << "/a"
                                      << "/g"
                                      << "";
    QTest::newRow("target exists") << "/a"
                                   << "/other"
                                   << "";
    QTest::newRow("target parent missing") << "/a"
                                           << "/none/z"
                                           << "";
    QTest::newRow("source missing") << "/none"
                                    << "/z"
                                    << "";
    QTest::newRow("empty source") << ""
                                  << "/z"
                                  << "";
    QTest::newRow("empty target") << "/a"
                                  << ""
                                  << "";
}

void TestCryptoContainerDirectories::moveDirectoryRefused() {
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, locked);
    QVERIFY(container_->createDirectory("/a"));
    QVERIFY(container_->createDirectory("/a/b"));
    QVERIFY(container_->createDirectory("/other"));
    QVERIFY(writeFile(*container_, "/a/b/f", "f"));
    QVERIFY(writeFile(*container_, "/g", "g"));
    const QStringList before = dirPaths();
    if (!locked.isEmpty()) {
        // Takes the lock directly, without opening a stream, so the lock is the only thing that
        // differs from a move that would succeed.
        container_->fileLockRead(locked);
    }
    SignalLog log(container_.get());
    QVERIFY(!container_->moveDirectory(source, target));
    // Released before the checks, as the container is shared: a lock left behind would make the
    // next init() fail when it removes "/a".
    if (!locked.isEmpty()) {
        container_->fileUnlock(locked);
    }
    // A refused move must leave no trace: the same paths, no signals, and a file still readable at
    // its old place.
    QCOMPARE(dirPaths(), before);
    QVERIFY(log.entries.isEmpty());
    QCOMPARE(readFile(*container_, "/a/b/f"), QByteArray("f"));
}

void TestCryptoContainerDirectories::removeFile() {
    QVERIFY(container_->createDirectory("/a"));
    // One block holds 129440 bytes, so 140000 bytes take two: a full one and one of 10560.
    QVERIFY(writeFile(*container_, "/a/f", QByteArray(140000, 'r')));
    const qint64 inode = inodeOf(*container_, "/a/f");
    QCOMPARE(blockSizes(db(), inode).size(), 2);

    // The lock is taken as "/A/F" and the removal asked for as "/a/f", so this also checks that
    // locks ignore case. A read lock blocks the removal just as a write lock does.
    container_->fileLockWrite("/A/F");
    QVERIFY(!container_->removeFile("/a/f"));
    container_->fileUnlock("/A/F");
    container_->fileLockRead("/a/f");
    QVERIFY(!container_->removeFile("/a/f"));
    container_->fileUnlock("/a/f");
    QVERIFY(!container_->removeFile("/a/none"));

    SignalLog log(container_.get(), true);
    QVERIFY(container_->removeFile("/a//f"));
    // The whole path as the caller wrote it.
    QCOMPARE(log.entries, QStringList({"changed(/a)", "removed(/a, /a//f)"}));
    QVERIFY(!container_->fileExist("/a/f"));
    // Both blocks have to go with the file, or they would take up space without a name leading to
    // them.
    QCOMPARE(blockSizes(db(), inode), QStringList());
}

void TestCryptoContainerDirectories::removeFileOnceClosed_data() {
    QTest::addColumn<bool>("programEnds");
    QTest::newRow("readers close it") << false;
    QTest::newRow("program ends while it is read") << true;
}

// A file read while it is removed (a picture in the viewer, a save to disk) stays whole for
// its readers and goes after them; its other names and other files stay.
void TestCryptoContainerDirectories::removeFileOnceClosed() {
    // The row that ends the program needs a container of its own, since it is dropped and opened
    // again; doing that to the shared one would affect the other tests.
    QFETCH(bool, programEnds);
    const QString file = dir_.filePath(programEnds ? "ends.bin" : "closes.bin");
    std::shared_ptr<CryptoContainer> container = container_;
    if (programEnds) {
        container = makeContainer(file);
        QCOMPARE(create(*container, file, "pw"), CoreApi::ContainerCreationResult::Success);
    }
    QVERIFY(container->createDirectory("/a"));
    QVERIFY(container->createDirectory("/b"));
    const QByteArray content(140000, 'r');
    QVERIFY(writeFile(*container, "/a/f", content));
    // The second name keeps the inode alive, so the test can tell the removal of one name from the
    // removal of the content.
    QVERIFY(container->makeHardLink("/a/f", "/b/copy"));
    QVERIFY(writeFile(*container, "/a/other", "other"));
    const qint64 inode = inodeOf(*container, "/a/f");
    // Two readers, one opened under another spelling. Both have to count for the same file, or
    // closing the first would already remove it.
    auto first = container->getFileDescriptor("/a/f");
    auto second = container->getFileDescriptor("/A/F");
    QCOMPARE(first->open(CoreApi::FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(second->open(CoreApi::FileOpenMode::Read), FileResult::Ok);
    const auto head = first->read(1000);
    QCOMPARE(head.first, FileResult::Ok);

    // Succeeds at once although the file is open, where removeFile() would refuse. From here on no
    // new reader gets in, while those already reading go on.
    QVERIFY(container->removeFileOnceClosed("/a/f"));
    auto late = container->getFileDescriptor("/a/f");
    QVERIFY(late->open(CoreApi::FileOpenMode::Read) != FileResult::Ok);
    // 1000 bytes were read before the removal was asked for. The rest is read after it, across the
    // border between the two blocks at 129440, so both must still be in place.
    QByteArray bytes = head.second;
    while (!first->atEnd()) {
        const auto chunk = first->read(50000);
        QCOMPARE(chunk.first, FileResult::Ok);
        bytes += chunk.second;
    }
    QCOMPARE(bytes, content);
    if (programEnds) {
        // Drops the container while the removal is still waiting. Once the file has been opened
        // again, "/a/f" must be gone although neither stream was closed.
        container.reset();
        container = makeContainer(file);
        QCOMPARE(open(*container, file, "pw"), CoreApi::OpenContainerResult::Ok);
    } else {
        // The name is still there after the first reader has closed and goes only when the second
        // one does.
        QCOMPARE(first->close(), FileResult::Ok);
        QVERIFY(container->fileExist("/a/f"));
        QCOMPARE(second->close(), FileResult::Ok);
    }
    QVERIFY(!container->fileExist("/a/f"));
    // The count went from 2 to 1, so the content with both its blocks stays for the other name.
    QCOMPARE(readFile(*container, "/b/copy"), content);
    QCOMPARE(container->getFileInfo("/b/copy").refCount, 1);
    QCOMPARE(readFile(*container, "/a/other"), QByteArray("other"));
    QCOMPARE(blockSizes(container->getSqlDatabase(), inode).size(), 2);
    // Not read by anyone, it goes at once.
    QVERIFY(container->removeFileOnceClosed("/a/other"));
    QVERIFY(!container->fileExist("/a/other"));
    // With no such file there is nothing to put off, so the call fails.
    QVERIFY(!container->removeFileOnceClosed("/a/none"));
}

void TestCryptoContainerDirectories::removeDirectory() {
    QVERIFY(container_->createDirectory("/t"));
    QVERIFY(container_->createDirectory("/t/sub"));
    QVERIFY(container_->createDirectory("/t/sub/deeper"));
    QVERIFY(container_->createDirectory("/t/.hiddenOnly"));
    QVERIFY(container_->createDirectory("/keep"));
    QVERIFY(writeFile(*container_, "/t/f", QByteArray(1000, 'f')));
    QVERIFY(writeFile(*container_, "/t/sub/deeper/g", QByteArray(1000, 'g')));
    QVERIFY(writeFile(*container_, "/t/.hiddenOnly/.h", "h"));
    // A file with a second name outside the tree loses only the name inside it.
    QVERIFY(writeFile(*container_, "/keep/shared", "shared"));
    QVERIFY(container_->makeHardLink("/keep/shared", "/t/sub/shared"));
    // Fetched now because the path can no longer be looked up once the tree is gone.
    const qint64 f = inodeOf(*container_, "/t/f");

    // Hidden entries count as content.
    QVERIFY(!container_->removeDirectory("/t/.hiddenOnly"));
    QVERIFY(!container_->removeDirectory("/t"));
    QVERIFY(container_->pathExist("/t/.hiddenOnly"));
    // Force overrides the check for content, not the need for the directory to exist.
    QVERIFY(!container_->removeDirectory("/none", true));

    // In the expected log, "/t" reports "f" first, then "/t/sub" its file "shared", then
    // "/t/sub/deeper" its file "g". Only after that come "changed(/t/sub)" for the removed
    // "deeper" and "changed(/t)" for the removed "sub". The hidden branch follows in the same way,
    // and "changed(/)" for "/t" itself is last.
    SignalLog log(container_.get(), true);
    QVERIFY(container_->removeDirectory("/t", true));
    // Depth first, files before subdirectories, each directory reported to its parent.
    QCOMPARE(log.entries, QStringList({"changed(/t)", "removed(/t, /t/f)", "changed(/t/sub)",
                                       "removed(/t/sub, /t/sub/shared)", "changed(/t/sub/deeper)",
                                       "removed(/t/sub/deeper, /t/sub/deeper/g)", "changed(/t/sub)",
                                       "changed(/t)", "changed(/t/.hiddenOnly)",
                                       "removed(/t/.hiddenOnly, /t/.hiddenOnly/.h)", "changed(/t)",
                                       "changed(/)"}));
    QCOMPARE(dirPaths(), QStringList({"/keep"}));
    QCOMPARE(blockSizes(db(), f), QStringList());
    // The name inside the tree was removed and reported like any other, but it only took the count
    // from 2 to 1.
    QCOMPARE(container_->getFileInfo("/keep/shared").refCount, 1);
    QCOMPARE(readFile(*container_, "/keep/shared"), QByteArray("shared"));
    // An empty directory goes without force.
    QVERIFY(container_->createDirectory("/empty"));
    QVERIFY(container_->removeDirectory("/empty"));
    QVERIFY(!container_->pathExist("/empty"));
}

void TestCryptoContainerDirectories::forcedRemovalWithLockedFileKeepsTree() {
    QVERIFY(container_->createDirectory("/t"));
    QVERIFY(container_->createDirectory("/t/sub"));
    QVERIFY(writeFile(*container_, "/t/a", "a"));
    QVERIFY(writeFile(*container_, "/t/sub/locked", "l"));
    auto reader = container_->getFileDescriptor("/t/sub/locked");
    QCOMPARE(reader->open(CoreApi::FileOpenMode::Read), FileResult::Ok);
    // Counted before the attempt, so that rows lost or left over by the rollback can be noticed.
    const int inodes = scalar(db(), "SELECT count(*) FROM iNodes").toInt();
    const QStringList before = dirPaths();

    SignalLog log(container_.get());
    // Files are removed before subdirectories, so "/t/a" goes first and the lock in "/t/sub" is
    // met only later. The removal therefore has to be one transaction, or the tree would be left
    // half deleted.
    QVERIFY(!container_->removeDirectory("/t", true));
    // /t/a was removed before the locked file was reached; the rollback brought it back and
    // nobody heard of its removal.
    QVERIFY(log.entries.isEmpty());
    QCOMPARE(dirPaths(), before);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM iNodes").toInt(), inodes);
    QCOMPARE(readFile(*container_, "/t/a"), QByteArray("a"));
    // Letting go of the reader releases its lock. The same call now succeeds, so the lock was the
    // only obstacle.
    reader.reset();
    QVERIFY(container_->removeDirectory("/t", true));
}

void TestCryptoContainerDirectories::forcedRemovalOfRoot() {
    QVERIFY(container_->createDirectory("/x"));
    QVERIFY(writeFile(*container_, "/root-file", "r"));
    // The content goes, but the root itself stays, as other paths hang below it. The hidden
    // "/.chats" is removed as well, which the listing with hidden entries confirms.
    QVERIFY(container_->removeDirectory("/", true));
    QVERIFY(container_->pathExist("/"));
    QVERIFY(container_->getFileInfos("/", true).isEmpty());
    QCOMPARE(scalar(db(), "SELECT count(*) FROM iNodes").toInt(), 0);
    // Put back for the tests that follow, since resetTree() spares this directory but does not
    // create it.
    QVERIFY(container_->createDirectory("/.chats"));
}

void TestCryptoContainerDirectories::signalsComeAfterCommit() {
    QVERIFY(container_->createDirectory("/s"));
    QVERIFY(writeFile(*container_, "/s/f", "f"));
    // A receiver may query the container as soon as it gets a signal. Inside an open transaction
    // it could act on a change that is rolled back afterwards, so signals have to wait for the
    // commit.
    SignalLog log(container_.get(), true);
    QVERIFY(container_->makeHardLink("/s/f", "/s/g"));
    QVERIFY(container_->moveDirectory("/s", "/s2"));
    QVERIFY(container_->removeFile("/s2/g"));
    QVERIFY(container_->removeDirectory("/s2", true));
    // "/new" has not been created, so this write also covers the signals of a file that needs its
    // directory made.
    QVERIFY(writeFile(*container_, "/new/file", "n"));
    // Without this check an empty log would pass, as the loop below would have nothing to look at.
    QVERIFY(!log.entries.isEmpty());
    for (const QString& entry : log.entries) {
        QVERIFY2(!entry.endsWith("[in transaction]"), qPrintable(entry));
    }
}

// Builds main() with a QCoreApplication and no GUI. The moc file included below must carry the
// name of this source file, as the class with Q_OBJECT is defined here.
QTEST_GUILESS_MAIN(TestCryptoContainerDirectories)
#include "tst_cryptocontainerdirectories.moc"
