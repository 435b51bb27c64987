/*
 * Drives the container's file streams against real SQLite-backed containers and checks both what a
 * stream returns and what rows it leaves in the database. Most tests share one container created
 * at the start, so each works under its own paths; tests that lock or destroy a container, or need
 * it on another thread, make their own. Content comes from a seeded generator, so expected bytes
 * are recomputed instead of kept. Failures are provoked from inside the database, by a switchable
 * trigger on block writes or by changing block rows under an open stream, and the stream's
 * position, size and later use are then checked.
 */
#include <QSemaphore>
#include <QtTest>
#include <atomic>

#include "core/components/corestategeneratedinterface.h"
#include "core/components/statedispatcher.h"
#include "core/cryptocontainer/containerfile.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"
#include "filesystemtesthelpers.h"

using namespace containertest;
using CoreApi::CryptoContainer;
using CoreApi::FileOpenMode;
using CoreApi::FileResult;

namespace {

// The tests mix this constant with written-out sizes such as 129440 and 41120, so a different
// block size means recomputing those literals, among them the expected block lists.
constexpr int kBlock = CryptoContainer::SQLITE_BLOCK_SIZE;
// How much a writing stream collects before it stores blocks. Tests that need a store to happen
// during write() size their data from this; those that need data to stay in memory write less.
constexpr int kBatch = CryptoContainer::kStreamBatchBytes;

// Bytes that differ from block to block and from write to write.
QByteArray pattern(int size, int seed) {
    // Left uninitialized because the loop below sets each byte. The same size and seed give the
    // same bytes again, and a shorter pattern is the beginning of a longer one with the same seed.
    QByteArray data(size, Qt::Uninitialized);
    // Unsigned arithmetic wraps modulo 2^32, which is well defined, unlike signed overflow. Seeds
    // 0, 1, 2 and so on start at different, widely spaced states.
    quint32 x = 2654435761u * quint32(seed + 1);
    for (int i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // Takes the top byte of the state: the low byte of such a generator repeats every 256
        // steps, which could hide a read from the wrong place.
        data[i] = char(x >> 24);
    }
    return data;
}

}  // namespace

// Qt Test runs the private slots in the order they are declared here, with initTestCase() first,
// and runs a slot once per row of its _data function where there is one. State left in the shared
// container is visible to later slots.
class TestContainerFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void blocksOfAWrittenFile();
    void readBackInPieces_data();
    void readBackInPieces();
    void readBackInBlocks_data();
    void readBackInBlocks();
    void seekAndWrite_data();
    void seekAndWrite();
    void seekWhileReading();
    void chainOutOfIdOrder();
    void readAheadFollowsChanges_data();
    void readAheadFollowsChanges();
    void resultCodes();
    void openFileIsBusy();
    void openForWritingReplaces();
    void leftoverOfACrashIsReplaced();
    void uniqueNames();
    void sourceIdAttribute();
    void writingStateFollowsWriters();
    void writeInsideMessagePack();
    void failedWriteChangesNothing();
    void appendedBlocksAreStoredOnce();
    void lockedContainerDropsTheBatch();
    void failedFinalFlushIsReported();
    void failedReadIsReported();
    void containerGone();
    void fromAnotherThread();
    void heldBlockIsReadWithoutWaiting();

private:
    QSqlDatabase db() const { return container_->getSqlDatabase(); }
    // Returns a new stream that is not open yet; its path is first tested by open(). Several
    // streams for the same path can exist side by side, which the busy tests rely on.
    std::unique_ptr<CoreApi::FileGeneratedInterface> stream(const QString& path) {
        return container_->getFileDescriptor(path);
    }
    // Makes inserting or updating blocks fail while `on` is true.
    void failBlockWrites(bool on);

    // Declared first so that it is destroyed last: the container releases its file before the
    // directory holding it is removed.
    QTemporaryDir dir_;
    std::shared_ptr<CoreApi::StateDispatcher> state_;
    std::shared_ptr<CryptoContainer> container_;
};

// Creates the shared container and sets up fault injection on its connection. The table and
// triggers are TEMP objects, so they are not part of the container and vanish when the connection
// closes. A test that locks a container therefore has to use one of its own.
void TestContainerFile::initTestCase() {
    const QString file = dir_.filePath("files.bin");
    state_ = std::make_shared<CoreApi::StateDispatcher>(nullptr);
    container_ = std::make_shared<CryptoContainer>(nullptr, state_, file);
    QCOMPARE(create(*container_, file, "pw"), CoreApi::ContainerCreationResult::Success);
    QVERIFY(exec(db(), "CREATE TEMP TABLE failBlocks(x)"));
    for (const char* op : {"INSERT", "UPDATE"}) {
        // The trigger fires for each inserted or updated block row but acts only while
        // temp.failBlocks holds a row. RAISE(ABORT) undoes the statement and leaves the
        // surrounding transaction open, so the stream's own error handling has to deal with the
        // rest.
        QVERIFY(exec(db(), QStringLiteral("CREATE TEMP TRIGGER failBlock%1 BEFORE %1 ON "
                                          "main.fileChains WHEN EXISTS (SELECT 1 FROM "
                                          "temp.failBlocks) BEGIN SELECT RAISE(ABORT, 'injected "
                                          "fault'); END")
                               .arg(op)));
    }
}

// One row in the table arms the triggers and deleting all rows disarms them. A failed check in
// here returns from this helper alone, not from the test that called it.
void TestContainerFile::failBlockWrites(bool on) {
    QVERIFY(
        exec(db(), on ? "INSERT INTO temp.failBlocks VALUES(1)" : "DELETE FROM temp.failBlocks"));
}

// Follows one new file from open to close. 300000 bytes are 2 * 129440 + 41120, hence two full
// blocks and a short last one. The data is written as 1000 and 299000 bytes to show that block
// limits do not depend on how the writes were cut.
void TestContainerFile::blocksOfAWrittenFile() {
    const QByteArray data = pattern(300000, 1);
    auto file = stream("/blocks/three");
    SignalLog log(container_.get(), true);
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    // The missing directory is made first; the file is announced once committed.
    QCOMPARE(log.entries, QStringList({"changed(/)", "dirAdded(/, /blocks)",
                                       "added(/blocks, three)", "changed(/blocks)"}));
    // A size of -1 marks a file still being written. The real size appears only after close(), and
    // until then the stream is the place to ask for it.
    QCOMPARE(container_->getFileSize("/blocks/three").value, qint64(-1));
    QCOMPARE(file->write(data.left(1000)), FileResult::Ok);
    QCOMPARE(file->write(data.mid(1000)), FileResult::Ok);
    QCOMPARE(file->pos(), std::make_pair(FileResult::Ok, qint64(300000)));
    QVERIFY(file->atEnd());
    // Appended blocks wait in memory (a batch at a time) until the close stores them.
    const qint64 inode = inodeOf(*container_, "/blocks/three");
    QCOMPARE(blockSizes(db(), inode), QStringList());
    QCOMPARE(file->close(), FileResult::Ok);
    QVERIFY(!file->isOpen());
    QCOMPARE(blockSizes(db(), inode), QStringList({"129440", "129440", "41120"}));
    QCOMPARE(container_->getFileSize("/blocks/three").value, qint64(300000));
    QCOMPARE(container_->getFileType("/blocks/three").value,
             QStringLiteral("application/octet-stream"));
    QCOMPARE(readFile(*container_, "/blocks/three"), data);
}

void TestContainerFile::readBackInPieces_data() {
    QTest::addColumn<int>("piece");
    QTest::newRow("1000") << 1000;
    QTest::newRow("odd") << 7777;
    // Each read ends exactly at a block end, where the next read has to start in a new block; the
    // row after it moves the cut by one byte per read, so reads straddle the block ends.
    QTest::newRow("block") << kBlock;
    QTest::newRow("block + 1") << kBlock + 1;
    QTest::newRow("whole") << 300000;
    QTest::newRow("more than whole") << 1000000;
}

void TestContainerFile::readBackInPieces() {
    QFETCH(int, piece);
    // The file is written by the first data row and reused by the later ones, as the rows run in
    // the same container.
    if (!container_->fileExist("/pieces")) {
        QVERIFY(writeFile(*container_, "/pieces", pattern(300000, 2)));
    }
    auto file = stream("/pieces");
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(file->size(), std::make_pair(FileResult::Ok, qint64(300000)));
    QByteArray all;
    while (!file->atEnd()) {
        const auto [result, data] = file->read(piece);
        QCOMPARE(result, FileResult::Ok);
        // Compared before the bytes are added, so all.size() is still the position the read
        // started from. A read may be short only at the end of the file: with pieces of 7777 the
        // 39th read returns 300000 - 38 * 7777 = 4474 bytes.
        QCOMPARE(data.size(), qMin(piece, 300000 - all.size()));
        all += data;
    }
    QCOMPARE(all, pattern(300000, 2));
    // At the end a read answers EndOfFile, not Ok with no bytes, so a caller can tell the two
    // apart.
    QCOMPARE(file->read(1).first, FileResult::EndOfFile);
    QCOMPARE(file->close(), FileResult::Ok);
}

void TestContainerFile::readBackInBlocks_data() {
    QTest::addColumn<int>("lead");
    QTest::addColumn<int>("batch");
    // The sizes of the pieces of each call, calls separated by "|".
    QTest::addColumn<QString>("calls");
    QTest::newRow("all at once") << 0 << 1000000 << "129440 129440 41120";
    // The limit of 258880 bytes is met exactly by two blocks, so a sum equal to the limit still
    // fits. The last 41120 bytes need a second call.
    QTest::newRow("two blocks a call") << 0 << 2 * kBlock << "129440 129440|41120";
    // One byte below two blocks: after the first 129440 bytes the second block would make 258880,
    // over the limit of 258879, so the call ends early. The next call takes 129440 + 41120 =
    // 170560.
    QTest::newRow("a block is not split to fill the call")
        << 0 << 2 * kBlock - 1 << "129440|129440 41120";
    // A block larger than the limit does have to be cut: 100000, then the 29440 left of it. The
    // second block would not fit beside those 29440, so it starts the next call. At the end 29440
    // + 41120 = 70560 fit together.
    QTest::newRow("less than a block") << 0 << 100000 << "100000|29440|100000|29440 41120";
    // The earlier read took 100 bytes of the first block, so the first piece is its remaining
    // 129340; pieces follow the stored blocks, not the position the call began at.
    QTest::newRow("after a read") << 100 << 1000000 << "129340 129440 41120";
    QTest::newRow("after a read, a block a call") << 100 << kBlock << "129340|129440|41120";
}

void TestContainerFile::readBackInBlocks() {
    QFETCH(int, lead);
    QFETCH(int, batch);
    QFETCH(QString, calls);
    const QByteArray data = pattern(300000, 12);
    if (!container_->fileExist("/blocks/pieces")) {
        QVERIFY(writeFile(*container_, "/blocks/pieces", data));
    }
    auto file = stream("/blocks/pieces");
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    // The result code is left unchecked because a lead of 0 makes this read(0), which answers
    // UnknownError; it yields no bytes, and the pieces then start at position 0.
    QByteArray all = file->read(lead).second;
    QStringList sizes;
    while (!file->atEnd()) {
        auto [result, pieces] = file->readPieces(1, batch);
        QCOMPARE(result, FileResult::Ok);
        QStringList call;
        // Taken by non-const reference so that fill() below changes the returned array itself and
        // not a copy made by the loop.
        for (QByteArray& piece : pieces) {
            call << QString::number(piece.size());
            // A whole block is handed over with no other reference to it: changing it in place
            // copies nothing and leaves the stored block alone.
            if (piece.size() == kBlock) {
                QVERIFY(piece.isDetached());
            }
            all += piece;
            // Must come after the bytes were added to the total, since it destroys them. It
            // overwrites the piece in place to expose any sharing with the stored data.
            piece.fill('x');
        }
        sizes << call.join(' ');
    }
    QCOMPARE(sizes.join('|'), calls);
    QCOMPARE(all, data);
    QCOMPARE(file->readPieces(1, batch).first, FileResult::EndOfFile);
    QCOMPARE(file->pos().second, qint64(300000));
    QCOMPARE(file->close(), FileResult::Ok);
    // Reads the file through a new stream. Had a returned piece shared memory with a block kept by
    // the container, the 'x' bytes written above could show up here.
    QCOMPARE(readFile(*container_, "/blocks/pieces"), data);
}

void TestContainerFile::seekAndWrite_data() {
    // Steps: "w<bytes>" writes that many new bytes, "s<position>" seeks, "c" closes and opens
    // the file again for reading and writing is over.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QStringList>("blocks");
    // The second write covers 10000 to 210000: it rewrites the rest of the first block, then the
    // second block's 70560 bytes, and goes on to 80560. 129440 + 80560 = 210000.
    QTest::newRow("overwrite across a block end")
        << QStringList({"w200000", "s10000", "w200000"}) << qint64(210000)
        << QStringList({"129440", "80560"});
    // Position 129440 is at once the end of the first block and the start of a second. The ten
    // bytes must open a new block, neither growing the full one nor leaving an empty one between.
    QTest::newRow("append after a full block") << QStringList({"w129440", "s129440", "w10"})
                                               << qint64(129450) << QStringList({"129440", "10"});
    // The same end state as above, but reached from inside the block, so the stream has to find
    // its way back to the append position.
    QTest::newRow("seek back to a full block's end")
        << QStringList({"w129440", "s5", "s129440", "w10"}) << qint64(129450)
        << QStringList({"129440", "10"});
    // Everything happens within the first 1020 bytes: 500 to 600 is overwritten without changing
    // the size, then 1000 to 1020 is appended. One block must come out, not one per write.
    QTest::newRow("inside the buffered block")
        << QStringList({"w1000", "s500", "w100", "s1000", "w20"}) << qint64(1020)
        << QStringList({"1020"});
    // The write at 129000 runs to 130000 and so changes two stored blocks: 440 bytes at the end of
    // the first and 560 at the start of the second. The last five bytes extend the short third
    // block from 41120 to 41125.
    QTest::newRow("back into a stored block and on past it")
        << QStringList({"w300000", "s5", "w10", "s129000", "w1000", "s300000", "w5"})
        << qint64(300005) << QStringList({"129440", "129440", "41125"});
    // The write covers 100 to 260100: the first block from byte 100 on, the second entirely, and
    // 1220 bytes of the third. The size and the fourth block, 400000 - 388320 = 11680 bytes, stay
    // as they were.
    QTest::newRow("overwrite whole blocks in the middle")
        << QStringList({"w400000", "s100", "w260000"}) << qint64(400000)
        << QStringList({"129440", "129440", "129440", "11680"});
    // Starts as an overwrite of a short block and turns into an append: the block first grows to
    // its full 129440 bytes, then a second one takes 10560.
    QTest::newRow("seek to start, write past the end")
        << QStringList({"w1000", "s0", "w140000"}) << qint64(140000)
        << QStringList({"129440", "10560"});
    // Opening and closing without a write makes a file of size 0 that has no block rows at all.
    QTest::newRow("nothing written") << QStringList() << qint64(0) << QStringList();
}

// Replays the steps on the stream and on a plain byte array, and compares position and size after
// each step. The array tells what the bytes must be; the row's own size and block list tell how
// they must be stored.
void TestContainerFile::seekAndWrite() {
    QFETCH(QStringList, steps);
    QFETCH(qint64, size);
    QFETCH(QStringList, blocks);
    // The row's name becomes part of the path, so each row starts with a new file.
    const QString path = QStringLiteral("/seek/%1").arg(QTest::currentDataTag());
    auto file = stream(path);
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QByteArray expected;
    qint64 position = 0;
    int seed = 10;
    for (const QString& step : steps) {
        const qint64 value = step.mid(1).toLongLong();
        if (step.startsWith('w')) {
            // A new seed for each write keeps old and new bytes apart where writes overlap; with
            // equal data a lost overwrite would pass.
            const QByteArray data = pattern(int(value), ++seed);
            QCOMPARE(file->write(data), FileResult::Ok);
            // Grows the array only when the write passes its end. The replace() that follows
            // exchanges equal lengths, so later bytes do not shift, and it fills the whole grown
            // part because seeks stay within the file.
            if (expected.size() < position + value) {
                expected.resize(int(position + value));
            }
            expected.replace(int(position), int(value), data);
            position += value;
        } else {
            QCOMPARE(file->seek(value), FileResult::Ok);
            position = value;
        }
        QCOMPARE(file->pos().second, position);
        QCOMPARE(file->size().second, qint64(expected.size()));
    }
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(container_->getFileSize(path).value, size);
    QCOMPARE(blockSizes(db(), inodeOf(*container_, path)), blocks);
    QCOMPARE(readFile(*container_, path), expected);
}

// Reads three bytes at positions chosen around the block ends, jumping back and forth. 129440 is
// the first byte of the second block, while 129439 and 258879 are the last bytes of a block, so
// those reads take one byte there and two from the next.
void TestContainerFile::seekWhileReading() {
    const QByteArray data = pattern(300000, 3);
    QVERIFY(writeFile(*container_, "/readseek", data));
    auto file = stream("/readseek");
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    for (qint64 position :
         {qint64(129440), qint64(5), qint64(258879), qint64(129439), qint64(299999), qint64(0)}) {
        QCOMPARE(file->seek(position), FileResult::Ok);
        const auto [result, bytes] = file->read(3);
        QCOMPARE(result, FileResult::Ok);
        QCOMPARE(bytes, data.mid(int(position), 3));
        // At 299999 only one byte is left, so the position stops at 300000 rather than 300002;
        // mid() above shortens the expected bytes in the same way.
        QCOMPARE(file->pos().second, qMin<qint64>(position + 3, 300000));
    }
    // The position just past the last byte is a valid target for a seek; it is the read there that
    // reports the end.
    QCOMPARE(file->seek(300000), FileResult::Ok);
    QVERIFY(file->atEnd());
    QCOMPARE(file->read(10).first, FileResult::EndOfFile);
    QCOMPARE(file->seek(129440 * 2), FileResult::Ok);
    QCOMPARE(file->read(1000000).second, data.mid(129440 * 2));

    // A file that is exactly two full blocks, read from its end.
    QVERIFY(writeFile(*container_, "/readseek2", data.left(2 * kBlock)));
    // With the size a multiple of the block size there is no short last block, so the end position
    // does not lie in any block. Seeking there must still work, and the stream must be able to go
    // back from it.
    auto exact = stream("/readseek2");
    QCOMPARE(exact->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(exact->seek(2 * kBlock), FileResult::Ok);
    QCOMPARE(exact->read(1).first, FileResult::EndOfFile);
    QCOMPARE(exact->seek(kBlock - 1), FileResult::Ok);
    // The read returns the last byte of the first block and the whole second one, kBlock + 1
    // bytes, although far more were asked for.
    QCOMPARE(exact->read(1000000).second, data.mid(kBlock - 1, kBlock + 1));
}

// Pins which code each misuse gets. The refused calls must also leave the stream usable: after a
// series of them the same stream is opened, closed and opened again.
void TestContainerFile::resultCodes() {
    QVERIFY(writeFile(*container_, "/codes/file", "0123456789"));
    auto never = stream("/codes/file");
    QCOMPARE(never->write("x"), FileResult::UnknownError);  // never opened: the read mode
    QCOMPARE(never->read(1).first, FileResult::FileNotOpened);
    QCOMPARE(never->seek(0), FileResult::FileNotOpened);
    QCOMPARE(never->pos().first, FileResult::FileNotOpened);
    QCOMPARE(never->size().first, FileResult::FileNotOpened);
    QCOMPARE(never->close(), FileResult::FileNotOpened);
    QVERIFY(!never->atEnd());

    QCOMPARE(never->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(never->open(FileOpenMode::Read), FileResult::FileBusy);
    QCOMPARE(never->openMode(), FileOpenMode::Read);
    // Asking for zero bytes is refused as a bad argument on an open stream, whatever the position.
    QCOMPARE(never->read(0).first, FileResult::UnknownError);
    QCOMPARE(never->write("x"), FileResult::UnknownError);
    QCOMPARE(never->seek(-1), FileResult::UnknownError);
    // The file has ten bytes, so 0 to 10 are valid positions: 11 is refused, and 10, the end
    // itself, is accepted on the next line.
    QCOMPARE(never->seek(11), FileResult::UnknownError);
    QCOMPARE(never->seek(10), FileResult::Ok);
    QCOMPARE(never->close(), FileResult::Ok);

    auto writer = stream("/codes/written");
    QCOMPARE(writer->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(writer->read(1).first, FileResult::UnknownError);
    // A seek cannot make a gap: in a file still empty even position 1 is past the end.
    QCOMPARE(writer->seek(1), FileResult::UnknownError);
    QCOMPARE(writer->close(), FileResult::Ok);
    // Read with the first write of this test, this fixes the order of the checks: the mode comes
    // before whether the stream is open. A stream in read mode gets UnknownError, a closed one in
    // write mode FileNotOpened.
    QCOMPARE(writer->write("x"), FileResult::FileNotOpened);  // closed, last opened for writing
    QCOMPARE(writer->openMode(), FileOpenMode::Write);
    QCOMPARE(container_->getFileSize("/codes/written").value, qint64(0));
    QCOMPARE(readFile(*container_, "/codes/written"), QByteArray());

    QCOMPARE(stream("/codes/none")->open(FileOpenMode::Read), FileResult::FileNotExist);
    QCOMPARE(stream("/codes")->open(FileOpenMode::Write), FileResult::PathIsDirectory);
    QCOMPARE(stream("/")->open(FileOpenMode::Write), FileResult::PathIsDirectory);
    // Only the parent is made, not a whole missing path.
    QCOMPARE(stream("/deep/er/file")->open(FileOpenMode::Write), FileResult::CreateDirError);
    QVERIFY(!container_->pathExist("/deep"));
    // A name under a file is refused as well.
    QCOMPARE(stream("/codes/file/inner")->open(FileOpenMode::Write), FileResult::CreateDirError);
    // The same stream can be opened again after a close.
    QCOMPARE(writer->open(FileOpenMode::Read), FileResult::Ok);
    // An empty file opens for reading without an error and is at its end at once.
    QCOMPARE(writer->read(5).first, FileResult::EndOfFile);
}

// A path is held by each stream open on it: a writer keeps out everyone else, while readers share
// the file and keep out writers and removal of the file has to wait for a writer too. Paths are
// compared without regard to letter case and after "." parts are resolved.
void TestContainerFile::openFileIsBusy() {
    auto writer = stream("/busy/file");
    QCOMPARE(writer->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(writer->write("data"), FileResult::Ok);
    // Being written: its size is not known yet.
    QCOMPARE(stream("/busy/file")->open(FileOpenMode::Read), FileResult::UnknownError);
    QCOMPARE(stream("/busy/file")->open(FileOpenMode::Write), FileResult::FileBusy);
    QCOMPARE(stream("/BUSY/FILE")->open(FileOpenMode::Write), FileResult::FileBusy);
    QVERIFY(!container_->removeFile("/busy/file"));
    QCOMPARE(writer->close(), FileResult::Ok);

    auto reader = stream("/busy/file");
    auto reader2 = stream("/busy/./file");
    QCOMPARE(reader->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(reader2->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(stream("/busy/File")->open(FileOpenMode::Write), FileResult::FileBusy);
    // Closing one of two readers must not free the path. The writer is refused again below and
    // gets in only after the second close.
    reader->close();
    QCOMPARE(stream("/busy/file")->open(FileOpenMode::Write), FileResult::FileBusy);
    reader2->close();
    QVERIFY(writeFile(*container_, "/busy/file", "again"));
    QCOMPARE(readFile(*container_, "/busy/file"), QByteArray("again"));
}

// Opening an existing file for writing replaces it at once, not at the close: the old blocks are
// gone and the removal is announced before anything new is written. The type set before open()
// goes to the new file.
void TestContainerFile::openForWritingReplaces() {
    QVERIFY(writeFile(*container_, "/replace", pattern(200000, 4)));
    const qint64 oldInode = inodeOf(*container_, "/replace");
    auto file = stream("/replace");
    file->setFileType("audio/ogg");
    SignalLog log(container_.get(), true);
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(log.entries, QStringList({"changed(/)", "removed(/, /replace)", "added(/, replace)",
                                       "changed(/)"}));
    QCOMPARE(blockSizes(db(), oldInode), QStringList());
    QCOMPARE(file->write("new"), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(readFile(*container_, "/replace"), QByteArray("new"));
    QCOMPARE(container_->getFileType("/replace").value, QStringLiteral("audio/ogg"));
    // A new stream has to be used here, since the first one would return the type it was given and
    // prove nothing about what was stored.
    auto reader = stream("/replace");
    QCOMPARE(reader->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(reader->fileType(), QStringLiteral("audio/ogg"));
}

void TestContainerFile::leftoverOfACrashIsReplaced() {
    // What a writer that never closed leaves: a name whose size is -1, with a block.
    qint64 inode = 0;
    // The rows are made in the order their ids are needed: the inode's id goes into the file row
    // and the block row, and the block's id then into the inode as the start of its chain.
    QVERIFY(container_->insertInodeInternal(inode));
    CryptoContainer::_InternalFileInfo info;
    info.name = QStringLiteral("crashed");
    info.dirId = container_->getFileInfo("/.chats").id;
    info.iNode = inode;
    info.size = -1;
    QVERIFY(container_->insertFileInternal(info));
    qint64 block = 0;
    QVERIFY(container_->insertFileChainInternal(inode, "partial", block));
    QVERIFY(container_->updateStartBlockInternal(inode, block));

    // The size of -1 alone makes the file unreadable, the same answer a reader gets while a real
    // writer is active. No stream holds this path, so the write that follows is not refused as
    // busy.
    QCOMPARE(stream("/.chats/crashed")->open(FileOpenMode::Read), FileResult::UnknownError);
    QVERIFY(writeFile(*container_, "/.chats/crashed", "complete"));
    QCOMPARE(readFile(*container_, "/.chats/crashed"), QByteArray("complete"));
    // Looks up the old inode: replacing the name must also remove the blocks stored under it, or
    // they would stay in the container with nothing pointing to them.
    QCOMPARE(blockSizes(db(), inode), QStringList());
}

// A taken name gets a number before its extension, the first one that is free: photo.jpg and
// photo(1).jpg exist, so the stream becomes photo(2).jpg. fileName() reports the name chosen, and
// the existing files keep their content.
void TestContainerFile::uniqueNames() {
    QVERIFY(writeFile(*container_, "/unique/photo.jpg", "0"));
    QVERIFY(writeFile(*container_, "/unique/photo(1).jpg", "1"));
    auto file = stream("/unique/photo.jpg");
    QCOMPARE(file->openForWriteWithUniqueName(), FileResult::Ok);
    QCOMPARE(file->fileName(), QStringLiteral("/unique/photo(2).jpg"));
    QCOMPARE(file->write("2"), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(readFile(*container_, "/unique/photo.jpg"), QByteArray("0"));
    QCOMPARE(readFile(*container_, "/unique/photo(2).jpg"), QByteArray("2"));

    auto fresh = stream("/unique/new.jpg");
    QCOMPARE(fresh->openForWriteWithUniqueName(), FileResult::Ok);
    QCOMPARE(fresh->fileName(), QStringLiteral("/unique/new.jpg"));
    QCOMPARE(fresh->openForWriteWithUniqueName(), FileResult::FileBusy);
    fresh->close();

    // A failed open gives the stream its name back.
    auto dir = stream("/unique");
    QCOMPARE(dir->openForWriteWithUniqueName(), FileResult::PathIsDirectory);
    QCOMPARE(dir->fileName(), QStringLiteral("/unique"));
    QCOMPARE(CoreApi::ContainerFile(QString(), container_, nullptr).openForWriteWithUniqueName(),
             FileResult::UnknownError);
}

void TestContainerFile::sourceIdAttribute() {
    auto with = stream("/initiated");
    // This is 2^53 + 1, the smallest positive integer a double cannot hold. If the id passed
    // through a double on its way to the text attribute or back, it would come out as
    // 9007199254740992.
    with->setFileInitiator(9007199254740993LL);
    QCOMPARE(with->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(with->close(), FileResult::Ok);
    QCOMPARE(container_->getExtAttributes("/initiated", "sourceID").value,
             QStringLiteral("9007199254740993"));
    QCOMPARE(container_->getFileInfo("/initiated").initiatorId, 9007199254740993LL);

    // A file without an initiator must get no attribute row at all, rather than one holding 0 or
    // an empty text.
    QVERIFY(writeFile(*container_, "/uninitiated", "x"));
    QCOMPARE(scalar(db(), QStringLiteral("SELECT count(*) FROM xAttr WHERE iNodeId = %1")
                              .arg(inodeOf(*container_, "/uninitiated")))
                 .toInt(),
             0);
}

// The state says "writing" as long as at least one writer is open. It has to be counted per
// writer: closing the first must not clear it while the second is open, and opening or closing a
// reader must not touch it.
void TestContainerFile::writingStateFollowsWriters() {
    auto writing = [this]() { return state_->getCurrentState()->isWritingContainerFile(); };
    QVERIFY(!writing());
    QVERIFY(writeFile(*container_, "/state/read", "r"));
    auto first = stream("/state/a");
    auto second = stream("/state/b");
    auto reader = stream("/state/read");
    QCOMPARE(first->open(FileOpenMode::Write), FileResult::Ok);
    QVERIFY(writing());
    QCOMPARE(second->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(reader->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(first->close(), FileResult::Ok);
    QVERIFY(writing());  // the second writer is still open
    QCOMPARE(reader->close(), FileResult::Ok);
    QVERIFY(writing());
    second.reset();  // closed by its destructor
    QVERIFY(!writing());
    // The destructor does a full close: the size is 0, a finished empty file, and not the -1 of an
    // abandoned one.
    QCOMPARE(container_->getFileSize("/state/b").value, qint64(0));
}

void TestContainerFile::writeInsideMessagePack() {
    QVERIFY(writeFile(*container_, "/pack/kept", "kept"));
    QSqlDatabase connection = db();
    // A message pack of the storages: one transaction on the same connection.
    QVERIFY(connection.transaction());
    auto file = stream("/pack/new");
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(file->write(pattern(150000, 5)), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QVERIFY(container_->removeFile("/pack/kept"));
    QCOMPARE(readFile(*container_, "/pack/new"), pattern(150000, 5));
    // The pack is still open: nothing above was committed on its own.
    QVERIFY(!connection.transaction());
    // The rollback has to take back both the new file and the removal. The last two checks would
    // also catch a container that remembers either of them outside the database.
    QVERIFY(connection.rollback());
    QVERIFY(!container_->fileExist("/pack/new"));
    QCOMPARE(readFile(*container_, "/pack/kept"), QByteArray("kept"));
}

// A write either takes all its bytes or none. The 100000 bytes accepted earlier sit in memory when
// the large write fails, and they must survive: the next write continues at 100000 and the file
// ends up as the first and third writes joined.
void TestContainerFile::failedWriteChangesNothing() {
    auto file = stream("/failing/write");
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    const QByteArray first = pattern(100000, 6);
    QCOMPARE(file->write(first), FileResult::Ok);
    // Armed only now, after the first write, so the failure falls on a stream that already holds
    // data. The next write is larger than a batch, which forces blocks to be stored before the
    // close.
    failBlockWrites(true);
    // The first batch of blocks fills and cannot be stored.
    QCOMPARE(file->write(pattern(kBatch + 1024 * 1024, 7)), FileResult::UnknownError);
    failBlockWrites(false);
    QCOMPARE(file->pos().second, qint64(100000));
    QCOMPARE(file->size().second, qint64(100000));
    const qint64 inode = inodeOf(*container_, "/failing/write");
    // Blocks stored before the failure within the same write must be gone as well, or the retry
    // would find them in the chain.
    QCOMPARE(blockSizes(db(), inode), QStringList());
    const QByteArray second = pattern(200000, 8);
    QCOMPARE(file->write(second), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(readFile(*container_, "/failing/write"), first + second);
}

// Two streams append side by side in pieces of 1 MiB: each batch goes in with every block's
// final next id, so no block row is ever rewritten, and the ids one stream keeps for its next
// block are never handed to the other.
void TestContainerFile::appendedBlocksAreStoredOnce() {
    QVERIFY(exec(db(), "CREATE TEMP TABLE chainUpdates(n INTEGER)"));
    QVERIFY(exec(db(), "INSERT INTO temp.chainUpdates VALUES(0)"));
    // Counts updated block rows, one step per row. The body names chainUpdates without its schema
    // because SQLite does not allow qualified table names in the changing statements of a trigger.
    QVERIFY(exec(db(),
                 "CREATE TEMP TRIGGER countChainUpdates AFTER UPDATE ON main.fileChains "
                 "BEGIN UPDATE chainUpdates SET n = n + 1; END"));
    // More than two batches for one stream and more than one for the other, neither ending on a
    // batch, so both have blocks left for the close. The unequal lengths also let the first stream
    // go on alone after the second has run out.
    const QByteArray dataA = pattern(kBatch * 5 / 2 + 5, 11);
    const QByteArray dataB = pattern(kBatch * 3 / 2, 12);
    auto a = stream("/batch/a");
    auto b = stream("/batch/b");
    QCOMPARE(a->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(b->open(FileOpenMode::Write), FileResult::Ok);
    constexpr int kPiece = 1024 * 1024;
    for (int offset = 0; offset < dataA.size(); offset += kPiece) {
        QCOMPARE(a->write(dataA.mid(offset, kPiece)), FileResult::Ok);
        if (offset < dataB.size()) {
            QCOMPARE(b->write(dataB.mid(offset, kPiece)), FileResult::Ok);
        }
    }
    // Batches are stored, yet nothing is readable before the close.
    QVERIFY(scalar(db(), "SELECT count(*) FROM fileChains").toInt() > 100);
    QCOMPARE(container_->getFileSize("/batch/a").value, qint64(-1));
    QCOMPARE(stream("/batch/a")->open(FileOpenMode::Read), FileResult::UnknownError);
    QCOMPARE(a->close(), FileResult::Ok);
    QCOMPARE(b->close(), FileResult::Ok);

    for (const auto& [path, data] : {std::make_pair(QStringLiteral("/batch/a"), dataA),
                                     std::make_pair(QStringLiteral("/batch/b"), dataB)}) {
        const QStringList blocks = blockSizes(db(), inodeOf(*container_, path));
        QStringList expected;
        // Full blocks until less than one is left, then the rest. Batches must not show in the
        // stored sizes: a short block in the middle would mean a batch end was taken for the
        // file's end.
        for (int left = data.size(); left > 0; left -= kBlock) {
            expected << QString::number(std::min(left, kBlock));
        }
        QCOMPARE(blocks, expected);
        QCOMPARE(readFile(*container_, path), data);
    }
    QCOMPARE(scalar(db(), "SELECT n FROM temp.chainUpdates").toInt(), 0);
    // The trigger goes before the table it writes to. In the other order, later updates of block
    // rows on this shared connection would run a trigger whose table is missing, and fail.
    QVERIFY(exec(db(), "DROP TRIGGER temp.countChainUpdates"));
    QVERIFY(exec(db(), "DROP TABLE temp.chainUpdates"));
}

// The container is locked (its database closed) while a stream holds unstored blocks: the close
// reports the loss, and the file stays unreadable until it is written again.
void TestContainerFile::lockedContainerDropsTheBatch() {
    // Uses its own container because closing the database would also drop the shared connection's
    // fault triggers.
    const QString path = dir_.filePath("locked.bin");
    auto container = makeContainer(path);
    QCOMPARE(create(*container, path, "pw"), CoreApi::ContainerCreationResult::Success);
    auto file = container->getFileDescriptor("/held");
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(file->write(pattern(3 * 1024 * 1024, 13)), FileResult::Ok);
    container->closeDB();
    QCOMPARE(file->close(), FileResult::UnknownError);
    // A close that fails still closes: the stream lets go of the file, and there is nothing to
    // retry.
    QVERIFY(!file->isOpen());

    // The file that could not be completed is gone once the container opens again.
    QCOMPARE(open(*container, path, "pw"), CoreApi::OpenContainerResult::Ok);
    QCOMPARE(container->getFileSize("/held").result, FileResult::FileNotExist);
    QVERIFY(writeFile(*container, "/held", "again"));
    QCOMPARE(readFile(*container, "/held"), QByteArray("again"));
}

void TestContainerFile::failedFinalFlushIsReported() {
    // One batch is stored while writing; the blocks left for the close fail.
    const QByteArray data = pattern(kBatch + 1024 * 1024, 9);
    // The division gives the whole blocks in a batch, and the last of them is still held back by
    // the stream when the batch is stored. If a batch had room for ten blocks, nine would be
    // stored, 9 * 129440 = 1164960 bytes.
    const qint64 stored = qint64(kBatch / kBlock - 1) * kBlock;
    auto file = stream("/failing/flush");
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(file->write(data), FileResult::Ok);
    // Armed after the write, so the batch stored during it stays and the failure hits just what
    // close() has to store.
    failBlockWrites(true);
    QCOMPARE(file->close(), FileResult::UnknownError);
    failBlockWrites(false);
    QVERIFY(!file->isOpen());
    // The size is what the blocks hold, so the file reads back whole as far as it goes.
    QCOMPARE(container_->getFileSize("/failing/flush").value, stored);
    QCOMPARE(readFile(*container_, "/failing/flush"), data.left(int(stored)));
    // A failed close must also end the writing state and free the path, which the open for writing
    // on the next line shows.
    QVERIFY(!state_->getCurrentState()->isWritingContainerFile());
    QCOMPARE(stream("/failing/flush")->open(FileOpenMode::Write), FileResult::Ok);
}

// Blocks are read two at a time when the next block has the next id; a chain that goes
// elsewhere reads each block where the chain says, also when the next id is another block.
void TestContainerFile::chainOutOfIdOrder() {
    // Makes blocks of 129440, 129440 and 41120 bytes with consecutive ids and then relinks them so
    // that the short one comes second. A reader that assumes the next id, or a full block
    // everywhere but at the end, returns wrong bytes.
    const QByteArray data = pattern(300000, 14);
    QVERIFY(writeFile(*container_, "/order/permuted", data));
    QVERIFY(writeFile(*container_, "/order/after", pattern(300000, 15)));
    const qint64 inode = inodeOf(*container_, "/order/permuted");
    const qint64 first =
        scalar(db(), QStringLiteral("SELECT startChain FROM iNodes WHERE id = %1").arg(inode))
            .toLongLong();
    // first -> first + 2 -> first + 1: the chain's own order, not the ids'.
    QVERIFY(exec(db(), QStringLiteral("UPDATE fileChains SET nextChain = CASE id WHEN %1 THEN %2 "
                                      "WHEN %2 THEN %3 ELSE 9223372036854775807 END "
                                      "WHERE iNode = %4")
                           .arg(first)
                           .arg(first + 2)
                           .arg(first + 1)
                           .arg(inode)));
    const QByteArray expected = data.left(kBlock) + data.mid(2 * kBlock) + data.mid(kBlock, kBlock);
    for (const int piece : {65536, kBlock, 300000}) {
        auto file = stream("/order/permuted");
        QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
        QByteArray all;
        while (!file->atEnd()) {
            const auto [result, bytes] = file->read(piece);
            QCOMPARE(result, FileResult::Ok);
            all += bytes;
        }
        QCOMPARE(all, expected);
        // Back to the start, then across the blocks read together or not.
        QCOMPARE(file->seek(1000), FileResult::Ok);
        // Covers 1000 to 259880. In the new order the blocks end at 129440, 170560 and 300000, so
        // the read takes part of the first, the whole short one and part of the last.
        QCOMPARE(file->read(2 * kBlock).second, expected.mid(1000, 2 * kBlock));
        QCOMPARE(file->close(), FileResult::Ok);
    }
    QCOMPARE(readFile(*container_, "/order/after"), pattern(300000, 15));
}

void TestContainerFile::readAheadFollowsChanges_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("fails");
    // Rows changed under the reader stand for any writer of the connection: blocks read ahead
    // before it are not handed out after it.
    QTest::newRow("block ahead rewritten") << "rewrite" << false;
    QTest::newRow("blocks ahead removed") << "remove" << true;
    // The row stays but is empty. That has to be an error, since passing over it would hand out a
    // file with a hole closed up.
    QTest::newRow("block ahead truncated") << "truncate" << true;
    QTest::newRow("rewritten and rolled back") << "rollback" << false;
    QTest::newRow("another file written") << "other" << false;
    QTest::newRow("stream closed and opened") << "reopen" << false;
    QTest::newRow("container locked and opened") << "relock" << false;
}

// Reads 1000 bytes so that blocks are read ahead, changes something as the row says, then reads
// on. Harmless changes must leave the reader going with current data; a lost block must end in an
// error and not in the old bytes.
void TestContainerFile::readAheadFollowsChanges() {
    QFETCH(QString, change);
    QFETCH(bool, fails);
    const QString path = QStringLiteral("/ahead/") + change;
    // Locking closes the connection, and with it the faults the other tests set up on it.
    const QString relockPath = dir_.filePath("relock.bin");
    const std::shared_ptr<CryptoContainer> container =
        change == "relock" ? makeContainer(relockPath) : container_;
    if (change == "relock") {
        QCOMPARE(create(*container, relockPath, "pw"), CoreApi::ContainerCreationResult::Success);
    }
    const QSqlDatabase db = container->getSqlDatabase();
    QByteArray data = pattern(6 * kBlock + 500, 16);
    QVERIFY(writeFile(*container, path, data));
    const qint64 inode = inodeOf(*container, path);
    const qint64 first =
        scalar(db, QStringLiteral("SELECT startChain FROM iNodes WHERE id = %1").arg(inode))
            .toLongLong();
    auto file = container->getFileDescriptor(path);
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    // Within the first block: the blocks after it are already read with it.
    QCOMPARE(file->read(1000).second, data.left(1000));
    // The file was written by a single stream with no other writer active, so its ids are
    // consecutive and its third block is the first id plus 2.
    const QString third = QString::number(first + 2);
    if (change == "rewrite" || change == "rollback") {
        if (change == "rollback") {
            // The rewrite is made and taken back, so the expected data stays unchanged. Zeros in
            // the result would mean the reader kept a block from inside the transaction.
            QVERIFY(container->beginTransactionInternal());
        }
        QVERIFY(exec(db, "UPDATE fileChains SET chainData = zeroblob(" + QString::number(kBlock) +
                             ") WHERE id = " + third));
        if (change == "rollback") {
            container->rollbackTransactionInternal();
        } else {
            data.replace(2 * kBlock, kBlock, QByteArray(kBlock, '\0'));
        }
    } else if (change == "remove") {
        // Removes the third and all later blocks of this file. The inode condition keeps blocks of
        // other files with higher ids.
        QVERIFY(exec(db, "DELETE FROM fileChains WHERE id >= " + third +
                             " AND iNode = " + QString::number(inode)));
    } else if (change == "truncate") {
        QVERIFY(exec(db, "UPDATE fileChains SET chainData = x'' WHERE id = " + third));
    } else if (change == "other") {
        QVERIFY(writeFile(*container, path + "-other", pattern(3 * kBlock, 17)));
    } else if (change == "reopen") {
        QCOMPARE(file->close(), FileResult::Ok);
        QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
        // A new open starts at position 0, so the stream is moved to where the others stand; the
        // comparison below then fits all rows.
        QCOMPARE(file->seek(1000), FileResult::Ok);
    } else if (change == "relock") {
        // The stream is not reopened. It has to go on from position 1000 over the container's new
        // connection, with nothing kept from the old one.
        container->closeDB();
        QCOMPARE(open(*container, relockPath, "pw"), CoreApi::OpenContainerResult::Ok);
    }
    QByteArray all = data.left(1000);
    FileResult last = FileResult::Ok;
    while (!file->atEnd()) {
        const auto [result, bytes] = file->read(65536);
        if (result != FileResult::Ok) {
            last = result;
            break;
        }
        all += bytes;
    }
    if (fails) {
        QCOMPARE(last, FileResult::UnknownError);
        // What was read before the gap is the file's.
        QCOMPARE(all, data.left(all.size()));
        // Two blocks remain, 258880 bytes. Reads of 65536 from position 1000 reach 197608; the
        // next would end at 263144, past the gap, and fails as a whole.
        QVERIFY(all.size() <= 2 * kBlock);
    } else {
        QCOMPARE(last, FileResult::Ok);
        QCOMPARE(all, data);
    }
    file->close();
}

void TestContainerFile::failedReadIsReported() {
    const QByteArray data = pattern(300000, 10);
    QVERIFY(writeFile(*container_, "/failing/read", data));
    auto file = stream("/failing/read");
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(file->read(100).second, data.left(100));
    // The blocks after the first go missing under the reader, also those already read with it.
    const qint64 inode = inodeOf(*container_, "/failing/read");
    // Keeps only the block the inode's chain starts with, which is the one the reader is in.
    QVERIFY(exec(db(), QStringLiteral("DELETE FROM fileChains WHERE iNode = %1 AND id <> (SELECT "
                                      "startChain FROM iNodes WHERE id = %1)")
                           .arg(inode)));
    // Needs bytes from the missing blocks. Although 129340 bytes of the first block are still
    // available, the call returns none and leaves the position at 100, so a caller cannot mistake
    // a partial result for a good one.
    const auto [result, bytes] = file->read(290000);
    QCOMPARE(result, FileResult::UnknownError);
    QVERIFY(bytes.isEmpty());
    QCOMPARE(file->pos().second, qint64(100));
    // Nor is anything consumed of a read in pieces that meets the gap.
    const auto pieces = file->readPieces(1, 1000000);
    QCOMPARE(pieces.first, FileResult::UnknownError);
    QVERIFY(pieces.second.isEmpty());
    QCOMPARE(file->pos().second, qint64(100));
    // What can still be read is read.
    QCOMPARE(file->read(1000).second, data.mid(100, 1000));
}

void TestContainerFile::containerGone() {
    const QString path = dir_.filePath("gone.bin");
    auto container = makeContainer(path);
    QCOMPARE(create(*container, path, "pw"), CoreApi::ContainerCreationResult::Success);
    const QByteArray data = pattern(1000, 3);
    QVERIFY(writeFile(*container, "/r", data));
    auto reader = container->getFileDescriptor("/r");
    QCOMPARE(reader->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(reader->read(10).second, data.left(10));
    auto writer = container->getFileDescriptor("/w");
    auto unopened = container->getFileDescriptor("/u");
    QCOMPARE(writer->open(FileOpenMode::Write), FileResult::Ok);
    // Drops the last reference, which destroys the container: the open streams do not keep it
    // alive. Each call after this must fail cleanly with UnknownError, including the close of the
    // writer.
    container.reset();
    // Not even the bytes of the block the reader holds.
    QCOMPARE(reader->read(10).first, FileResult::UnknownError);
    QCOMPARE(writer->write("x"), FileResult::UnknownError);
    QCOMPARE(writer->seek(0), FileResult::UnknownError);
    QCOMPARE(writer->close(), FileResult::UnknownError);
    QCOMPARE(unopened->open(FileOpenMode::Read), FileResult::UnknownError);
    QCOMPARE(unopened->openForWriteWithUniqueName(), FileResult::UnknownError);

    // A container not owned by a shared pointer hands out streams that fail.
    CryptoContainer loose(nullptr, nullptr, dir_.filePath("loose.bin"));
    QCOMPARE(loose.getFileDescriptor("/x")->open(FileOpenMode::Write), FileResult::UnknownError);
}

// The container lives on a pool thread while the stream is used from the test's thread, so the
// stream itself has to carry its work over to the container's thread.
void TestContainerFile::fromAnotherThread() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QVERIFY(thread);
    const QString path = dir_.filePath("threaded.bin");
    auto container = std::make_shared<CryptoContainer>(thread, nullptr, path);
    CoreApi::ContainerCreationResult created = CoreApi::ContainerCreationResult::UnknownError;
    // The lambda refers to local variables and the result is read right after it, so the call has
    // to wait until the lambda has run.
    postSyncCall(container.get(), [&]() { created = create(*container, path, "pw"); });
    QCOMPARE(created, CoreApi::ContainerCreationResult::Success);

    std::unique_ptr<CoreApi::FileGeneratedInterface> file;
    postSyncCall(container.get(), [&]() { file = container->getFileDescriptor("/t/file"); });
    const QByteArray data = pattern(150000, 11);
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(file->write(data), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    QCOMPARE(file->read(200000).second, data);
    file.reset();

    // The last reference is dropped on the container's own thread, because a Qt SQL connection may
    // be used only from the thread that created it. The stream is gone by then, and the thread is
    // given up afterwards.
    postSyncCall(container.get(), [&]() { container.reset(); });
    thread.reset();
    pool.dismissThreads();
}

// Shows that bytes of a block the stream already holds are returned without a trip to the
// container's thread. That thread is kept busy on purpose while the test reads.
void TestContainerFile::heldBlockIsReadWithoutWaiting() {
    CoreThreadPool pool;
    auto thread = pool.thread(CoreThreadPool::CoreExecutionThread);
    QVERIFY(thread);
    const QString path = dir_.filePath("held.bin");
    auto container = std::make_shared<CryptoContainer>(thread, nullptr, path);
    CoreApi::ContainerCreationResult created = CoreApi::ContainerCreationResult::UnknownError;
    postSyncCall(container.get(), [&]() { created = create(*container, path, "pw"); });
    QCOMPARE(created, CoreApi::ContainerCreationResult::Success);
    std::unique_ptr<CoreApi::FileGeneratedInterface> file;
    postSyncCall(container.get(), [&]() { file = container->getFileDescriptor("/h/file"); });
    const QByteArray data = pattern(2 * kBlock + 700, 12);
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    QCOMPARE(file->write(data), FileResult::Ok);
    QCOMPARE(file->close(), FileResult::Ok);
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    // Brings the whole first block into the stream, although just 1000 bytes of it are handed out.
    QCOMPARE(file->read(1000).second, data.left(1000));

    // The container's thread is busy: the rest of the first block comes without it.
    QSemaphore entered;
    QSemaphore release;
    std::atomic<bool> busy{true};
    // The task reports that it runs, then holds the thread until released. The limit of 3 seconds
    // matters when the read does wait for this thread: the task ends, busy turns false and the
    // test fails instead of hanging.
    postCall(container.get(), [&]() {
        entered.release();
        release.tryAcquire(1, 3000);
        busy = false;
    });
    // Without this wait the read could come before the task has started, and the test would pass
    // without the thread being busy.
    QVERIFY(entered.tryAcquire(1, 5000));
    // Exactly the rest of the first block, 128440 bytes. One byte more would need the second block
    // and so the blocked thread.
    const auto [result, bytes] = file->read(kBlock - 1000);
    // Noted before the release, since afterwards the task may clear the flag at any moment. The
    // check comes after the release so that a failure does not leave the thread held.
    const bool answeredWhileBusy = busy;
    release.release();
    QVERIFY(answeredWhileBusy);
    QCOMPARE(result, FileResult::Ok);
    QCOMPARE(bytes, data.mid(1000, kBlock - 1000));
    // The next blocks are the container's to read again.
    QCOMPARE(file->read(kBlock + 10).second, data.mid(kBlock, kBlock + 10));
    // The read before ended at 2 * kBlock + 10, so 690 of the last block's 700 bytes are left and
    // this read is a short one.
    QCOMPARE(file->read(kBlock).second, data.mid(2 * kBlock + 10));
    QVERIFY(file->atEnd());
    file.reset();

    postSyncCall(container.get(), [&]() { container.reset(); });
    thread.reset();
    pool.dismissThreads();
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestContainerFile)
#include "tst_containerfile.moc"
