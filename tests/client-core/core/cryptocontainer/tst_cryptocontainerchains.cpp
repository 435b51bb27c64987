/*
 * Checks the low-level storage calls of the container: inodes, chains of file blocks, reference
 * counts, record lookups and thumbnails. The calls run against a real container file in a
 * temporary directory, and SQL queries then read the rows they left. initTestCase() creates the
 * container once and stores a three-block chain that the read and seek tests share and must not
 * change. makeFile() and storeChain() build further content below the level of the file streams.
 * Nothing is cleaned up between tests, so those that add files use names of their own.
 */
#include <QtTest>

#include "containertesthelpers.h"

using namespace containertest;
using CoreApi::CryptoContainer;
using CoreApi::FileResult;

// Qt Test runs the private slots in the order of declaration, and a slot ending in _data is not a
// test but fills the table for the slot of the same name. If initTestCase() fails, the other tests
// are not run, so they may rely on rootId_, chainInode_ and chain_ being set.
class TestCryptoContainerChains : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void newInodeIsEmpty();
    void readChainFollowsLinks();
    void seekSelectsBlock_data();
    void seekSelectsBlock();
    void seekWithoutBlocks_data();
    void seekWithoutBlocks();
    void refCountDecrement();
    void fileSizeOnEveryName();
    void lookupsFillRecords();
    void thumbnailStillReferencedIsNeverDeleted();

private:
    // A file name in "/" on a new inode; returns the inode.
    qint64 makeFile(const QString& name);
    // Stores blocks of the given sizes as the inode's chain, linked as the file streams do.
    QList<qint64> storeChain(qint64 inode, const QList<int>& sizes);
    QSqlDatabase db() const { return container_->getSqlDatabase(); }

    // Declared before container_ because members are destroyed in reverse order: the container
    // pointer is released first, and the directory with the container file is deleted afterwards.
    QTemporaryDir dir_;
    std::shared_ptr<CryptoContainer> container_;
    qint64 rootId_ = 0;
    qint64 chainInode_ = 0;
    QList<qint64> chain_;
    // Contents of the blocks stored through storeChain(), in order of storing. Entries 0 to 2
    // belong to chain_; later calls append behind them, so indexes into the shared chain stay
    // valid.
    QList<QByteArray> chainData_;
};

void TestCryptoContainerChains::initTestCase() {
    const QString file = dir_.filePath("chains.bin");
    container_ = makeContainer(file);
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
    rootId_ = scalar(db(), "SELECT id FROM Dirs WHERE path = '/'").toLongLong();
    QVERIFY(rootId_ > 0);

    // A file of 300000 bytes: two full blocks and a short last one.
    chainInode_ = makeFile("chain.bin");
    // The seek rows depend on these sizes: with blocks of 129440 bytes, two full ones end at
    // 258880, and 41120 more make 300000.
    chain_ = storeChain(chainInode_, {CryptoContainer::SQLITE_BLOCK_SIZE,
                                      CryptoContainer::SQLITE_BLOCK_SIZE, 41120});
    QCOMPARE(chain_.size(), 3);
}

// Inserts the inode first, since the file row needs its id. Returns 0 if either insert fails, so
// callers can check for a value above 0. The size of -1 is stored as given, and
// lookupsFillRecords() reads it back.
qint64 TestCryptoContainerChains::makeFile(const QString& name) {
    qint64 inode = 0;
    if (!container_->insertInodeInternal(inode)) {
        return 0;
    }
    CryptoContainer::_InternalFileInfo info;
    info.name = name;
    info.dirId = rootId_;
    info.iNode = inode;
    info.size = -1;
    info.type = QStringLiteral("application/octet-stream");
    return container_->insertFileInternal(info) ? inode : 0;
}

// The first block is entered in the inode as the start of the chain; each later one is linked from
// the block before it, so a block must be stored before its successor. On failure the result is an
// empty list, though blocks stored up to then stay in the database.
QList<qint64> TestCryptoContainerChains::storeChain(qint64 inode, const QList<int>& sizes) {
    QList<qint64> ids;
    for (int size : sizes) {
        // Each block gets a letter of its own, so a mixed-up order shows in the content: the
        // shared chain is filled with a, b and c, and the next block stored gets d.
        const QByteArray data(size, char('a' + chainData_.size()));
        qint64 id = 0;
        if (!container_->insertFileChainInternal(inode, data, id)) {
            return {};
        }
        const bool linked = ids.isEmpty() ? container_->updateStartBlockInternal(inode, id)
                                          : container_->updatePrevBlockInternal(id, ids.last());
        if (!linked) {
            return {};
        }
        ids << id;
        chainData_ << data;
    }
    return ids;
}

void TestCryptoContainerChains::newInodeIsEmpty() {
    qint64 inode = 0;
    QVERIFY(container_->insertInodeInternal(inode));
    QVERIFY(inode > 0);
    // Joining the columns into one string checks them together; ifnull is needed because joining
    // with NULL would make the whole result NULL. A new inode already counts one reference, before
    // a file row exists for it.
    QCOMPARE(column(db(), QStringLiteral("SELECT refCount || ':' || startChain || ':' || "
                                         "ifnull(thumbnailId, 'null') FROM iNodes WHERE id = %1")
                              .arg(inode)),
             QStringList({"1:0:null"}));
    // 0 is the answer both for an inode without blocks and for an id that has no inode, so the
    // start block alone cannot tell the two apart.
    QCOMPARE(container_->getStartBlockInternal(inode), qint64(0));
    QCOMPARE(container_->getStartBlockInternal(987654), qint64(0));
    QCOMPARE(container_->getStartBlockInternal(chainInode_), chain_.first());
}

void TestCryptoContainerChains::readChainFollowsLinks() {
    // readFileChainInternal() takes the id by reference: it returns the data of that block and
    // moves the id on to the next one, which is what drives the loop.
    qint64 id = container_->getStartBlockInternal(chainInode_);
    QByteArray all;
    int blocks = 0;
    while (id != CryptoContainer::CHAIN_EOF) {
        const auto [result, data] = container_->readFileChainInternal(id);
        QCOMPARE(result, FileResult::Ok);
        all += data;
        // Stops the test if links form a circle, which would otherwise keep the loop from ending.
        QVERIFY(++blocks <= 3);
    }
    QCOMPARE(blocks, 3);
    QCOMPARE(all.size(), 300000);
    QCOMPARE(all, chainData_.at(0) + chainData_.at(1) + chainData_.at(2));

    // A block that does not exist gives an error and no data, and leaves the id as it was instead
    // of turning it into an end mark.
    qint64 missing = 424242;
    const auto [result, data] = container_->readFileChainInternal(missing);
    QCOMPARE(int(result), 7);
    QVERIFY(data.isEmpty());
    QCOMPARE(missing, qint64(424242));
}

void TestCryptoContainerChains::seekSelectsBlock_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<int>("expectedBlock");  // index into the chain, -1: outputs untouched
    QTest::addColumn<int>("expectedNext");   // index into the chain, -1: 0 (no next block)
    QTest::addColumn<bool>("expectedResult");
    // Block 0 holds offsets 0 to 129439, so 129440 is the first byte of block 1 and 258880 the
    // first of block 2.
    QTest::newRow("start") << qint64(0) << 0 << 1 << true;
    QTest::newRow("last byte of first") << qint64(129439) << 0 << 1 << true;
    QTest::newRow("boundary") << qint64(129440) << 1 << 2 << true;
    QTest::newRow("in last") << qint64(258880) << 2 << -1 << true;
    // The end of the file is a valid position and yields the last block. One byte further the call
    // fails, yet the last block has still been loaded into the outputs.
    QTest::newRow("end") << qint64(300000) << 2 << -1 << true;
    QTest::newRow("past end") << qint64(300001) << 2 << -1 << false;
    // A negative offset reports success without selecting a block, so a true result does not prove
    // that the outputs were filled.
    QTest::newRow("negative") << qint64(-1) << -1 << -1 << true;
}

void TestCryptoContainerChains::seekSelectsBlock() {
    QFETCH(qint64, offset);
    QFETCH(int, expectedBlock);
    QFETCH(int, expectedNext);
    QFETCH(bool, expectedResult);
    // block goes in as the start of the chain and comes out as the block after the selected one,
    // ready for further reading. current and data start with marker values, so the test can see
    // whether the call wrote to them.
    qint64 block = chain_.first();
    qint64 current = -5;
    QByteArray data("untouched");
    QCOMPARE(container_->seekFileInternal(offset, block, current, data), expectedResult);
    if (expectedBlock < 0) {
        QCOMPARE(block, chain_.first());
        QCOMPARE(current, qint64(-5));
        QCOMPARE(data, QByteArray("untouched"));
        return;
    }
    QCOMPARE(current, chain_.at(expectedBlock));
    QCOMPARE(data, chainData_.at(expectedBlock));
    QCOMPARE(block, expectedNext < 0 ? qint64(0) : chain_.at(expectedNext));
}

void TestCryptoContainerChains::seekWithoutBlocks_data() {
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<bool>("expectedResult");
    // With no block to load, only offset 0 can be reached. Both rows expect the outputs to keep
    // their markers.
    QTest::newRow("offset 0") << qint64(0) << true;
    QTest::newRow("offset 1") << qint64(1) << false;
}

void TestCryptoContainerChains::seekWithoutBlocks() {
    QFETCH(qint64, offset);
    QFETCH(bool, expectedResult);
    qint64 block = 0;
    qint64 current = 77;
    QByteArray data("x");
    QCOMPARE(container_->seekFileInternal(offset, block, current, data), expectedResult);
    QCOMPARE(block, qint64(0));
    QCOMPARE(current, qint64(77));
    QCOMPARE(data, QByteArray("x"));
}

void TestCryptoContainerChains::refCountDecrement() {
    // makeFile() leaves the count at 1. Adding a name does not go through a call that counts, so
    // the increment is made by hand and brings it to 2 for the two names.
    const qint64 inode = makeFile("shared-a");
    QVERIFY(inode > 0);
    QVERIFY(container_->inodeRefsCountIncInternal(inode));
    CryptoContainer::_InternalFileInfo link;
    link.name = QStringLiteral("shared-b");
    link.dirId = rootId_;
    link.iNode = inode;
    QVERIFY(container_->insertFileInternal(link));
    QVERIFY(!storeChain(inode, {10, 20}).isEmpty());
    QVERIFY(container_->setExtAttributeInternal(inode, "sourceID", "9"));
    const QString where = QStringLiteral(" WHERE %1 = %2");
    // The column is passed along because the tables name the inode id differently: id, iNode or
    // iNodeId.
    auto count = [&](const QString& table, const QString& col) {
        return scalar(db(), "SELECT count(*) FROM " + table + where.arg(col).arg(inode)).toInt();
    };

    // From 2 to 1: the inode is still in use, so both of its blocks must stay.
    QVERIFY(container_->inodeRefsCountDecInternal(inode));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT refCount FROM iNodes WHERE id = %1").arg(inode))
                 .toInt(),
             1);
    QCOMPARE(count("fileChains", "iNode"), 2);

    // From 1 to 0: the inode goes, and with it its blocks, both file rows and its attributes. A
    // row left behind would refer to an inode that no longer exists.
    QVERIFY(container_->inodeRefsCountDecInternal(inode));
    QCOMPARE(count("iNodes", "id"), 0);
    QCOMPARE(count("fileChains", "iNode"), 0);
    QCOMPARE(count("Files", "iNode"), 0);
    QCOMPARE(count("xAttr", "iNodeId"), 0);

    const int inodes = scalar(db(), "SELECT count(*) FROM iNodes").toInt();
    // The inode is gone by now, so the call must fail and leave the other inodes alone.
    QVERIFY(!container_->inodeRefsCountDecInternal(inode));
    QCOMPARE(scalar(db(), "SELECT count(*) FROM iNodes").toInt(), inodes);
}

void TestCryptoContainerChains::fileSizeOnEveryName() {
    const qint64 inode = makeFile("sized-a");
    CryptoContainer::_InternalFileInfo link;
    link.name = QStringLiteral("sized-b");
    link.dirId = rootId_;
    link.iNode = inode;
    link.size = -1;
    QVERIFY(container_->insertFileInternal(link));
    // The size is kept in each file row and not in the inode, so one update has to reach both
    // names. Otherwise they would show different sizes for the same content.
    QVERIFY(container_->updateFileSizeInternal(inode, 1234));
    QCOMPARE(column(db(), QStringLiteral("SELECT fileSize FROM Files WHERE iNode = %1").arg(inode)),
             QStringList({"1234", "1234"}));
}

void TestCryptoContainerChains::lookupsFillRecords() {
    const qint64 inode = makeFile("Record.TXT");
    QVERIFY(container_->setExtAttributeInternal(inode, "sourceID", "31"));
    QVERIFY(container_->setExtAttributeInternal(inode, "messageID", "77"));

    CryptoContainer::_InternalFileInfo file;
    // Names match without regard to ASCII case; the path is cleaned first.
    QVERIFY(container_->fileExistInternal("//./record.txt", file));
    // The path keeps the caller's letters after cleaning, while name has the stored spelling.
    QCOMPARE(file.path, QStringLiteral("/record.txt"));
    QCOMPARE(file.dirPath, QStringLiteral("/"));
    QCOMPARE(file.name, QStringLiteral("Record.TXT"));
    QCOMPARE(file.iNode, inode);
    QCOMPARE(file.dirId, rootId_);
    QCOMPARE(file.size, qint64(-1));
    QCOMPARE(file.type, QStringLiteral("application/octet-stream"));
    QCOMPARE(file.refCount, 1);
    QVERIFY(!file.hasThumbnail);
    QCOMPARE(file.initiator, QStringLiteral("31"));
    QCOMPARE(file.messageId, qint64(77));
    QVERIFY(file.created.isValid());
    // The margin allows for a slow run, but a time that is off by a whole hour, as from a mixed-up
    // time zone, would fail.
    QVERIFY(qAbs(file.created.secsTo(QDateTime::currentDateTime())) < 3600);

    CryptoContainer::_InternalDirInfo dir;
    // A new container already has this directory. Unlike the file lookup, this one returns the
    // stored spelling in the path as well.
    QVERIFY(container_->pathExistInternal("/.CHATS/", dir));
    QCOMPARE(dir.path, QStringLiteral("/.chats"));
    QCOMPARE(dir.name, QStringLiteral(".chats"));
    QCOMPARE(dir.parentId, quint64(rootId_));
    QVERIFY(dir.created.isValid());
    // Each lookup finds its own kind only: a file is not reported as a directory, nor a directory
    // as a file.
    QVERIFY(!container_->pathExistInternal("/record.txt", dir));
    QVERIFY(!container_->fileExistInternal("/.chats", file));
}

void TestCryptoContainerChains::thumbnailStillReferencedIsNeverDeleted() {
    // A thumbnail counted once while an inode refers to it, as migrated containers hold them.
    const qint64 inode = makeFile("thumbed");
    QVERIFY(exec(db(), "INSERT INTO thumbnails(thumbnail, refcount) VALUES(x'AA', 1)"));
    // The insert names no Id, so the new row is found as the one with the highest.
    const qint64 oldThumb = scalar(db(), "SELECT max(Id) FROM thumbnails").toLongLong();
    // The count is set back to 1 after linking, so that the single decrement below takes it to 0
    // while the inode still refers to the row.
    QVERIFY(container_->setExistingThumbnailInternal(inode, oldThumb));
    QVERIFY(exec(db(),
                 QStringLiteral("UPDATE thumbnails SET refcount = 1 WHERE Id = %1").arg(oldThumb)));

    QVERIFY(container_->decrementRefCountOfThumbnailAndDeleteIfNeed(oldThumb));
    // The row stays (uncounted) and the file with it.
    QCOMPARE(
        scalar(db(), QStringLiteral("SELECT refcount FROM thumbnails WHERE Id = %1").arg(oldThumb))
            .toInt(),
        0);
    QVERIFY(container_->fileExist("/thumbed"));

    // Replacing a thumbnail whose count is already 0 must work too, and must not take the file
    // away with the old row.
    QVERIFY(container_->setThumbnail("/thumbed", QByteArray("new")));
    QVERIFY(container_->fileExist("/thumbed"));
    QCOMPARE(container_->getThumbnail("/thumbed"), QByteArray("new"));

    // A row no inode refers to is removed when its last count goes.
    const qint64 loose = container_->createNewThumbnailAndReturnId(QByteArray("loose"));
    // One decrement is enough to remove this row, so a newly created thumbnail starts with a count
    // of 1.
    QVERIFY(loose > 0);
    QVERIFY(container_->decrementRefCountOfThumbnailAndDeleteIfNeed(loose));
    QCOMPARE(
        scalar(db(), QStringLiteral("SELECT count(*) FROM thumbnails WHERE Id = %1").arg(loose))
            .toInt(),
        0);
}

// Builds main() with a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestCryptoContainerChains)
#include "tst_cryptocontainerchains.moc"
