// Writes and reads a file through a container file stream and through a plain file side by
// side, checks that both read back what was written, and prints the throughput of each and
// how much slower the stream is.
//
//   bench_containerfile [megabytes (50)] [chunk kilobytes (64)]

#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"

namespace {

struct Timings {
    double writeMs = 0;
    double readMs = 0;
    QByteArray readHash;
};

bool streamRun(CoreApi::CryptoContainer& container, const QByteArray& data, int chunk, Timings* t) {
    QElapsedTimer timer;
    auto file = container.getFileDescriptor(QStringLiteral("/bench/data.bin"));
    timer.start();
    if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream open for writing failed\n");
        return false;
    }
    for (int offset = 0; offset < data.size(); offset += chunk) {
        if (file->write(data.mid(offset, chunk)) != CoreApi::FileResult::Ok) {
            std::fprintf(stderr, "stream write failed at %d\n", offset);
            return false;
        }
    }
    if (file->close() != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream close failed\n");
        return false;
    }
    t->writeMs = timer.nsecsElapsed() / 1e6;

    QByteArray read;
    read.reserve(data.size());
    timer.restart();
    if (file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream open for reading failed\n");
        return false;
    }
    for (;;) {
        const auto [result, bytes] = file->read(chunk);
        if (result == CoreApi::FileResult::EndOfFile) {
            break;
        }
        if (result != CoreApi::FileResult::Ok) {
            std::fprintf(stderr, "stream read failed\n");
            return false;
        }
        read += bytes;
    }
    file->close();
    t->readMs = timer.nsecsElapsed() / 1e6;
    t->readHash = QCryptographicHash::hash(read, QCryptographicHash::Sha256);
    return true;
}

bool plainRun(const QString& path, const QByteArray& data, int chunk, Timings* t) {
    QElapsedTimer timer;
    timer.start();
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        for (int offset = 0; offset < data.size(); offset += chunk) {
            if (file.write(data.mid(offset, chunk)) < 0) {
                return false;
            }
        }
        // The container makes its data durable; so does the baseline.
        file.flush();
        fsync(file.handle());
    }
    t->writeMs = timer.nsecsElapsed() / 1e6;

    QByteArray read;
    read.reserve(data.size());
    timer.restart();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!file.atEnd()) {
        read += file.read(chunk);
    }
    t->readMs = timer.nsecsElapsed() / 1e6;
    t->readHash = QCryptographicHash::hash(read, QCryptographicHash::Sha256);
    return true;
}

double megabytesPerSecond(qint64 bytes, double ms) {
    return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int chunk = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 64) * 1024;

    QByteArray data(megabytes * 1048576, Qt::Uninitialized);
    QRandomGenerator generator(20240601);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);

    QTemporaryDir dir;
    const QString containerPath = dir.filePath(QStringLiteral("bench.bin"));
    auto container = std::make_shared<CoreApi::CryptoContainer>(nullptr, nullptr, containerPath);
    auto created = CoreApi::ContainerCreationResult::UnknownError;
    QObject::connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult,
                     [&created](CoreApi::ContainerCreationResult result) { created = result; });
    // Room for the file up front, so that the stream is timed rather than the file's growth.
    container->createContainer(containerPath, QStringLiteral("bench"),
                               qulonglong(data.size()) * 2 + 16 * 1048576);
    if (created != CoreApi::ContainerCreationResult::Success) {
        std::fprintf(stderr, "container creation failed\n");
        return 1;
    }

    Timings stream;
    Timings plain;
    if (!streamRun(*container, data, chunk, &stream) ||
        !plainRun(dir.filePath(QStringLiteral("plain.bin")), data, chunk, &plain)) {
        return 1;
    }
    if (stream.readHash != expected || plain.readHash != expected) {
        std::fprintf(stderr, "read back different bytes\n");
        return 1;
    }

    const qint64 bytes = data.size();
    std::printf("%d MiB in chunks of %d KiB\n", megabytes, chunk / 1024);
    std::printf("write: stream %8.1f MiB/s  plain %8.1f MiB/s  stream/plain time %6.2fx\n",
                megabytesPerSecond(bytes, stream.writeMs), megabytesPerSecond(bytes, plain.writeMs),
                stream.writeMs / std::max(plain.writeMs, 1e-6));
    std::printf("read:  stream %8.1f MiB/s  plain %8.1f MiB/s  stream/plain time %6.2fx\n",
                megabytesPerSecond(bytes, stream.readMs), megabytesPerSecond(bytes, plain.readMs),
                stream.readMs / std::max(plain.readMs, 1e-6));
    return 0;
}
