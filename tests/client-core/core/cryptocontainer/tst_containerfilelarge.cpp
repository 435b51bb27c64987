/*
 * Checks that large attachments come back from a container byte for byte, in one process and after
 * the writer was killed. The first test streams 50 MiB in and out and compares hashes. The second
 * forks a child that writes file after file and reports each closed one through a pipe; the parent
 * kills it, drains the pipe and compares the files with attachments generated again from the same
 * seeds.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>
#include <csignal>

#include "filesystemtesthelpers.h"

using namespace containertest;
using CoreApi::FileOpenMode;
using CoreApi::FileResult;

// A large file through a stream and back, in the pieces a caller would use.
class TestContainerFileLarge : public QObject {
    Q_OBJECT
private slots:
    void fiftyMegabytesRoundTrip();
    void killedWriterKeepsEveryClosedFile();
};

namespace {

// The content of attachment i of a round: its own seeded bytes.
QByteArray attachment(quint32 round, int i) {
    // Round 1, file 3 gives seed 100003. Equal seeds yield equal bytes, so the parent rebuilds the
    // expected content without receiving it from the child.
    QRandomGenerator random(round * 100000 + quint32(i));
    // Up to a few batches of 8 MiB.
    const int size = int(random.bounded(1, 20 * 1024 * 1024));
    // fillRange writes whole 32-bit words, so the buffer is rounded up and cut afterwards: a size
    // of 5 becomes 8 bytes, then 5 again.
    QByteArray data((size + 3) / 4 * 4, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    data.truncate(size);
    return data;
}

QString attachmentPath(quint32 round, int i) {
    return QStringLiteral("/.chats/%1/a%2").arg(round).arg(i);
}

}  // namespace

void TestContainerFileLarge::fiftyMegabytesRoundTrip() {
    QTemporaryDir dir;
    const QString path = dir.filePath("large.bin");
    auto container = makeContainer(path);
    QCOMPARE(create(*container, path, "pw"), CoreApi::ContainerCreationResult::Success);

    constexpr int kSize = 50 * 1024 * 1024;
    constexpr int kWritePiece = 1000000;  // not a multiple of the block size
    QByteArray data(kSize, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), kSize / 4);
    const QByteArray written = QCryptographicHash::hash(data, QCryptographicHash::Sha256);

    auto file = container->getFileDescriptor("/.chats/large.bin");
    QCOMPARE(file->open(FileOpenMode::Write), FileResult::Ok);
    // 52 full pieces cover 52,000,000 bytes and the 53rd carries the last 428,800, because mid()
    // stops at the end of the data.
    for (int offset = 0; offset < kSize; offset += kWritePiece) {
        QCOMPARE(file->write(data.mid(offset, kWritePiece)), FileResult::Ok);
    }
    QCOMPARE(file->close(), FileResult::Ok);
    data.clear();
    QCOMPARE(container->getFileSize("/.chats/large.bin").value, qint64(kSize));
    const QStringList blocks =
        blockSizes(container->getSqlDatabase(), inodeOf(*container, "/.chats/large.bin"));
    // Pieces that straddle a block boundary may not leave short blocks in between: one row alone
    // may differ from the full size.
    const int full = kSize / CoreApi::CryptoContainer::SQLITE_BLOCK_SIZE;
    QCOMPARE(blocks.size(), full + 1);
    QCOMPARE(blocks.count(QString::number(CoreApi::CryptoContainer::SQLITE_BLOCK_SIZE)), full);

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QCOMPARE(file->open(FileOpenMode::Read), FileResult::Ok);
    qint64 total = 0;
    for (;;) {
        const auto [result, bytes] = file->read(65536);
        if (result == FileResult::EndOfFile) {
            break;
        }
        QCOMPARE(result, FileResult::Ok);
        hash.addData(bytes);
        total += bytes.size();
    }
    QCOMPARE(total, qint64(kSize));
    QCOMPARE(hash.result(), written);
}

// Writers of attachments killed at seeded moments, mid-batch or mid-close: every file whose
// close returned is there whole; the one in flight is whole or unreadable, never partial.
void TestContainerFileLarge::killedWriterKeepsEveryClosedFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath("killed.bin");
    {
        auto container = makeContainer(path);
        QCOMPARE(create(*container, path, "pw", 64 * 1024 * 1024),
                 CoreApi::ContainerCreationResult::Success);
    }
    // The rounds share one file, so each also opens what the previous kill left. No container of
    // the parent is alive at a fork.
    for (quint32 round = 1; round <= 4; ++round) {
        int channel[2];
        QCOMPARE(pipe(channel), 0);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(channel[0]);
            auto container = makeContainer(path);
            if (open(*container, path, "pw") != CoreApi::OpenContainerResult::Ok ||
                ::write(channel[1], "o", 1) != 1) {
                // _exit skips all unwinding; returning from the test would let the child's copy of
                // QTemporaryDir delete the directory the parent still uses.
                _exit(2);
            }
            for (int i = 1;; ++i) {
                const QByteArray data = attachment(round, i);
                auto file = container->getFileDescriptor(attachmentPath(round, i));
                if (file->open(FileOpenMode::Write) != FileResult::Ok) {
                    _exit(3);
                }
                for (int at = 0; at < data.size(); at += 700000) {
                    if (file->write(data.mid(at, 700000)) != FileResult::Ok) {
                        _exit(4);
                    }
                }
                // The number goes out only after close() returned, so each one the parent reads
                // names a finished file.
                if (file->close() != FileResult::Ok || ::write(channel[1], &i, sizeof(i)) != 4) {
                    _exit(5);
                }
            }
        }
        ::close(channel[1]);
        // The parent's own write end has to be closed by now, or the draining loop below would
        // never see end of file.
        char opened = 0;
        QCOMPARE(::read(channel[0], &opened, 1), ssize_t(1));
        // After the first close, while the next files go through their batches.
        int closed = 0;
        QCOMPARE(::read(channel[0], &closed, sizeof(closed)), ssize_t(sizeof(closed)));
        usleep(QRandomGenerator(round).bounded(0, 400000));
        ::kill(child, SIGKILL);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFSIGNALED(status));
        int i = 0;
        // Numbers sent before the kill are still in the pipe. If 1 was read above and 2 and 3
        // remain, closed becomes 3 and file 4 is the one in flight.
        while (::read(channel[0], &i, sizeof(i)) == ssize_t(sizeof(i))) {
            closed = i;
        }
        ::close(channel[0]);

        auto container = makeContainer(path);
        QCOMPARE(open(*container, path, "pw"), CoreApi::OpenContainerResult::Ok);
        QCOMPARE(scalar(container->getSqlDatabase(), "PRAGMA integrity_check").toString(),
                 QStringLiteral("ok"));
        for (int k = 1; k <= closed; ++k) {
            QCOMPARE(readFile(*container, attachmentPath(round, k)), attachment(round, k));
        }
        // The kill can fall between close() and the report, so this file may be complete although
        // its number never arrived.
        const qint64 inFlight = container->getFileSize(attachmentPath(round, closed + 1)).value;
        if (inFlight >= 0 && container->fileExist(attachmentPath(round, closed + 1))) {
            QCOMPARE(readFile(*container, attachmentPath(round, closed + 1)),
                     attachment(round, closed + 1));
        }
    }
}

QTEST_GUILESS_MAIN(TestContainerFileLarge)
#include "tst_containerfilelarge.moc"
