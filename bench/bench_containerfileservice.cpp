// Imports a file into the encrypted container through the container file service and exports it
// back to a folder, over a real core with its container open (signed in to the in-process
// stand-in), side by side with a plain copy of the same file on the same disk and with the same
// bytes written straight to a container file in blocks of the service's size (the faster of a
// write before and one after the service's). Prints the time of each and two ratios: the
// service's round trip against the plain copy, and the service's import against the straight
// container write.
//
//   bench_containerfileservice [megabytes (200)]

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <cstdlib>

#include "core/controllers/filesgeneratedinterface.h"
#include "core/utils/postcall.h"
#include "servicefixture.h"
#include "services/containerfileservice.h"

namespace {

constexpr int kWaitMs = 30 * 60 * 1000;
constexpr int kBlock = ContainerFileService::FileBlockSize;

bool writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QRandomGenerator random(17);
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 left = size; left > 0; left -= block.size()) {
        random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        const int n = int(qMin<qint64>(left, block.size()));
        if (file.write(block.constData(), n) != n) return false;
    }
    return file.flush();
}

// Milliseconds of a copy through a buffer of the service's block size; -1 on failure.
qint64 plainCopy(const QString& from, const QString& to) {
    QElapsedTimer timer;
    timer.start();
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return -1;
    QByteArray block(kBlock, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), kBlock);
        if (n < 0) return -1;
        if (n == 0) break;
        if (out.write(block.constData(), n) != n) return -1;
    }
    out.close();
    return timer.elapsed();
}

// Milliseconds of writing the file straight into a container file from a thread of its own, as
// the service's worker would; -1 on failure.
qint64 straightToContainer(const std::shared_ptr<CoreApi::FilesGeneratedInterface>& files,
                           const QString& from, const QString& to) {
    qint64 elapsed = -1;
    QThread* thread = QThread::create([&] {
        QElapsedTimer timer;
        timer.start();
        std::shared_ptr<CoreApi::FileGeneratedInterface> file;
        postSyncCall(files.get(), [&] { file = files->getFile(to); });
        QFile in(from);
        if (!file || !in.open(QIODevice::ReadOnly) ||
            file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
            return;
        }
        QByteArray block(kBlock, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(block.data(), kBlock);
            if (n < 0) return;
            if (n == 0) break;
            if (file->write(QByteArray::fromRawData(block.constData(), int(n))) !=
                CoreApi::FileResult::Ok) {
                return;
            }
        }
        if (file->close() == CoreApi::FileResult::Ok) elapsed = timer.elapsed();
    });
    thread->start();
    while (!thread->wait(10)) QCoreApplication::processEvents();
    delete thread;
    return elapsed;
}

qint64 g_megabytes = 200;

}  // namespace

class BenchContainerFileService : public servicetest::ServiceFixture {
    Q_OBJECT
private slots:
    void run();
    void cleanupTestCase() { stopAll(); }
};

void BenchContainerFileService::run() {
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\napp.*=false"));
    makeCore();
    if (QTest::currentTestFailed()) return;
    QLoggingCategory::setFilterRules(QStringLiteral("c.*=false\napp.*=false"));
    makeClient();
    QVERIFY(client_->initialize());
    startAndSignIn();
    if (QTest::currentTestFailed()) return;
    ContainerFileService* service = client_->containerFileService();
    QVERIFY(service);

    QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-containerfileservice-XXXXXX"));
    QVERIFY(dir.isValid());
    const qint64 size = g_megabytes * 1024 * 1024;
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    QVERIFY(writeRandomFile(source, size));

    const qint64 copyMs = plainCopy(source, dir.filePath(QStringLiteral("copy.bin")));
    QVERIFY(copyMs >= 0);
    QFile::remove(dir.filePath(QStringLiteral("copy.bin")));
    // Once before and once after the service, the faster counting: the container grows on the
    // first large write.
    const qint64 straightBefore =
        straightToContainer(api_->createFilesManager(), source, QStringLiteral("/straight1.bin"));
    QVERIFY(straightBefore >= 0);

    QSignalSpy imported(service, &IContainerFileService::importFinished);
    QSignalSpy exported(service, &IContainerFileService::exportFileByPathFinished);
    QElapsedTimer timer;
    timer.start();
    ImportSource from;
    from.filePath = source;
    ImportDestination to;
    to.containerPath = QStringLiteral("/bench");
    QVERIFY(service->requestImportFile(from, to, 0, false) > 0);
    QVERIFY(imported.wait(kWaitMs));
    const qint64 importMs = timer.restart();
    const QString path = imported.first().value(1).toString();
    const QString back = dir.filePath(QStringLiteral("back"));
    QVERIFY(service->requestExportFileFromContainerByPath(path, back, QString(), false) > 0);
    QVERIFY(exported.wait(kWaitMs));
    const qint64 exportMs = timer.elapsed();
    QCOMPARE(QFileInfo(exported.first().value(1).toString()).size(), size);
    const qint64 straightAfter =
        straightToContainer(api_->createFilesManager(), source, QStringLiteral("/straight2.bin"));
    QVERIFY(straightAfter >= 0);
    const qint64 straightMs = qMin(straightBefore, straightAfter);

    const auto ms = [](qint64 value) { return qMax<qint64>(value, 1); };
    std::printf("file of %lld MiB\n", static_cast<long long>(g_megabytes));
    std::printf("plain copy                  %8lld ms\n", static_cast<long long>(copyMs));
    std::printf("straight to container file  %8lld ms\n", static_cast<long long>(straightMs));
    std::printf("service import              %8lld ms\n", static_cast<long long>(importMs));
    std::printf("service export              %8lld ms\n", static_cast<long long>(exportMs));
    std::printf("round trip / plain copy                 %.2fx\n",
                double(importMs + exportMs) / double(ms(copyMs)));
    std::printf("import / straight container write       %.2fx\n",
                double(importMs) / double(ms(straightMs)));
}

int main(int argc, char** argv) {
    if (argc > 1) {
        g_megabytes = std::max(1LL, std::atoll(argv[1]));
        argc = 1;
    }
    QCoreApplication app(argc, argv);
    BenchContainerFileService bench;
    return QTest::qExec(&bench, argc, argv);
}

#include "bench_containerfileservice.moc"
