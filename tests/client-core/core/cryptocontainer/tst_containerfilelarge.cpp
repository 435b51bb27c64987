#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QtTest>

#include "filesystemtesthelpers.h"

using namespace containertest;
using CoreApi::FileOpenMode;
using CoreApi::FileResult;

// A large file through a stream and back, in the pieces a caller would use.
class TestContainerFileLarge : public QObject {
    Q_OBJECT
private slots:
    void fiftyMegabytesRoundTrip();
};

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
    for (int offset = 0; offset < kSize; offset += kWritePiece) {
        QCOMPARE(file->write(data.mid(offset, kWritePiece)), FileResult::Ok);
    }
    QCOMPARE(file->close(), FileResult::Ok);
    data.clear();
    QCOMPARE(container->getFileSize("/.chats/large.bin").value, qint64(kSize));
    const QStringList blocks =
        blockSizes(container->getSqlDatabase(), inodeOf(*container, "/.chats/large.bin"));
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

QTEST_GUILESS_MAIN(TestContainerFileLarge)
#include "tst_containerfilelarge.moc"
