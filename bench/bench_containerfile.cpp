// Writes and reads a file through a container file stream and through a plain file side by
// side, checks that both read back what was written, and prints the throughput of each, the
// stream's speed as a share of the plain file's, the syncs the stream's write cost, and the
// processor time of each phase.
//
//   bench_containerfile [megabytes (50)] [chunk kilobytes (64)] [thread]
//
// With "thread" the container lives on a thread of its own and the streams are used from
// another, as in the program.

#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/cryptocontainer/cryptocontainer.h"
#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/postcall.h"

namespace {

// A pass-through of the default VFS that counts syncs, made the default before the container's
// file system registers, so that the container sits on top of it.
std::atomic<int> g_syncs{0};
// The default VFS as it was before the counting one registered; opens are forwarded to it.
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_counting;
// One table shared by all files opened through the counting VFS. SQLite keeps pointers to it and
// to the VFS, so both have static storage.
sqlite3_io_methods g_countingMethods;

// The base must stay the first member, because SQLite handles the object as a plain sqlite3_file
// and realOf casts it back.
struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* realOf(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

// SQLite passes a block of szOsFile bytes: the CountingFile comes first and the real VFS's own
// file object directly behind it.
int countingOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
    auto* file = reinterpret_cast<CountingFile*>(f);
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    // SQLite calls xClose only on files whose pMethods is set, so it stays null until the real
    // open has filled in its own.
    file->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, out);
    // Tests the real file's methods rather than rc: a failed open may still set them, and SQLite
    // then expects a close, which has to reach the real file.
    if (file->real->pMethods) {
        file->base.pMethods = &g_countingMethods;
    }
    return rc;
}

void installCountingVfs() {
    // Registers the built-in file systems, so that the lookup of the default finds one.
    sqlite3_initialize();
    g_real = sqlite3_vfs_find(nullptr);
    // Starts as a copy, so that everything except opening keeps the real VFS's functions and
    // private data.
    g_counting = *g_real;
    // Version 1 keeps SQLite from using the members that later versions of the structure added.
    g_counting.iVersion = 1;
    g_counting.zName = "counting";
    // Room for both objects in the block that countingOpen divides up.
    g_counting.szOsFile = int(sizeof(CountingFile)) + g_real->szOsFile;
    g_counting.xOpen = countingOpen;
    // A version 1 table as well: the null entries at its end belong to shared memory and memory
    // mapping, which SQLite does not call at this version.
    g_countingMethods = {
        1,
        [](sqlite3_file* f) { return realOf(f)->pMethods->xClose(realOf(f)); },
        [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return realOf(f)->pMethods->xRead(realOf(f), b, n, o);
        },
        [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return realOf(f)->pMethods->xWrite(realOf(f), b, n, o);
        },
        [](sqlite3_file* f, sqlite3_int64 s) {
            return realOf(f)->pMethods->xTruncate(realOf(f), s);
        },
        [](sqlite3_file* f, int flags) {
            // Atomic because a sync may happen on the container's thread while streamRun reads the
            // counter from another.
            ++g_syncs;
            return realOf(f)->pMethods->xSync(realOf(f), flags);
        },
        [](sqlite3_file* f, sqlite3_int64* s) {
            return realOf(f)->pMethods->xFileSize(realOf(f), s);
        },
        [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xLock(realOf(f), l); },
        [](sqlite3_file* f, int l) { return realOf(f)->pMethods->xUnlock(realOf(f), l); },
        [](sqlite3_file* f, int* r) {
            return realOf(f)->pMethods->xCheckReservedLock(realOf(f), r);
        },
        [](sqlite3_file* f, int op, void* a) {
            return realOf(f)->pMethods->xFileControl(realOf(f), op, a);
        },
        [](sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); },
        [](sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    // The 1 makes this the default VFS, which is what places it beneath a file system that later
    // builds on the default.
    sqlite3_vfs_register(&g_counting, 1);
}

// Processor time of the process so far, user and system, in milliseconds: unlike the wall
// clock, it leaves out the waits for the shared disk.
double cpuMs() {
    rusage usage{};
    // Covers all threads of the process, so work done on the container's own thread is included.
    getrusage(RUSAGE_SELF, &usage);
    // For example, 2 s and 500000 µs give 2500 ms.
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Results of one run, filled in phase by phase; after a failed run only the phases that finished
// hold values.
struct Timings {
    double writeMs = 0;
    double readMs = 0;
    double writeCpuMs = 0;
    double readCpuMs = 0;
    int writeSyncs = 0;
    QByteArray readHash;
};

// Writes the data in chunks, closes, then reopens the same descriptor and reads it back. Only
// fetching the descriptor is posted to the container; the stream calls are made directly from the
// calling thread. Returns false at the first failure.
bool streamRun(CoreApi::CryptoContainer& container, const QByteArray& data, int chunk, Timings* t) {
    QElapsedTimer timer;
    std::unique_ptr<CoreApi::FileGeneratedInterface> file;
    // The call has to finish before the next lines run, since the lambda fills a local variable by
    // reference.
    postSyncCall(&container,
                 [&]() { file = container.getFileDescriptor(QStringLiteral("/bench/data.bin")); });
    // Taken after the container was created, so the syncs of its creation are left out of the
    // difference.
    const int syncsBefore = g_syncs.load();
    double cpu = cpuMs();
    timer.start();
    if (!file || file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream open for writing failed\n");
        return false;
    }
    for (int offset = 0; offset < data.size(); offset += chunk) {
        // mid shortens the last piece by itself: 1 MiB in chunks of 300 KiB makes three full
        // writes and one of 124 KiB.
        if (file->write(data.mid(offset, chunk)) != CoreApi::FileResult::Ok) {
            std::fprintf(stderr, "stream write failed at %d\n", offset);
            return false;
        }
    }
    // Closed before the clock stops, so whatever work the stream leaves until then counts as
    // writing.
    if (file->close() != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream close failed\n");
        return false;
    }
    t->writeMs = timer.nsecsElapsed() / 1e6;
    t->writeCpuMs = cpuMs() - cpu;
    t->writeSyncs = g_syncs.load() - syncsBefore;

    QByteArray read;
    // Reserved before the clock restarts, so that growing the buffer does not count as reading.
    read.reserve(data.size());
    cpu = cpuMs();
    timer.restart();
    if (file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
        std::fprintf(stderr, "stream open for reading failed\n");
        return false;
    }
    for (;;) {
        // The end is reported as a result of its own, apart from errors; only bytes returned with
        // Ok are appended.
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
    t->readCpuMs = cpuMs() - cpu;
    // Hashed after both readings are taken, which keeps its cost out of the figures.
    t->readHash = QCryptographicHash::hash(read, QCryptographicHash::Sha256);
    return true;
}

// The baseline: same data, chunk size and timed phases as streamRun, so the two Timings can be
// compared field by field.
bool plainRun(const QString& path, const QByteArray& data, int chunk, Timings* t) {
    QElapsedTimer timer;
    double cpu = cpuMs();
    timer.start();
    {
        // The inner block closes the file before the write time is taken, as the stream's close is
        // timed too.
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
        // Works on the descriptor and knows nothing of QFile's buffer, which is why flush has to
        // come first.
        fsync(file.handle());
    }
    t->writeMs = timer.nsecsElapsed() / 1e6;
    t->writeCpuMs = cpuMs() - cpu;

    QByteArray read;
    read.reserve(data.size());
    cpu = cpuMs();
    timer.restart();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    while (!file.atEnd()) {
        read += file.read(chunk);
    }
    t->readMs = timer.nsecsElapsed() / 1e6;
    t->readCpuMs = cpuMs() - cpu;
    t->readHash = QCryptographicHash::hash(read, QCryptographicHash::Sha256);
    return true;
}

// 50 MiB in 250 ms gives 200 MiB/s. A time of zero yields 0 instead of a division by zero.
double megabytesPerSecond(qint64 bytes, double ms) {
    return ms > 0 ? (bytes / 1048576.0) / (ms / 1000.0) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Has to come before the container is created, or its files would not pass through the
    // counter.
    installCountingVfs();
    // atoi turns text that is not a number into 0, which is then raised to 1.
    const int megabytes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int chunk = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 64) * 1024;
    const bool threaded = argc > 3 && qstrcmp(argv[3], "thread") == 0;
    CoreThreadPool pool;
    // Without "thread" the container gets a null thread.
    const std::shared_ptr<CoreThread> thread =
        threaded ? pool.thread(CoreThreadPool::CoreExecutionThread) : nullptr;

    // Left uninitialized because the generator overwrites all of it: the size is a multiple of 4,
    // so 1 MiB is exactly 262144 words.
    QByteArray data(megabytes * 1048576, Qt::Uninitialized);
    // A fixed seed gives the same bytes in every run of the bench.
    QRandomGenerator generator(20240601);
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const QByteArray expected = QCryptographicHash::hash(data, QCryptographicHash::Sha256);

    QTemporaryDir dir;
    const QString containerPath = dir.filePath(QStringLiteral("bench.bin"));
    auto container = std::make_shared<CoreApi::CryptoContainer>(thread, nullptr, containerPath);
    // Stays at this value if no result is signalled, so silence counts as failure.
    auto created = CoreApi::ContainerCreationResult::UnknownError;
    // Connected before the creation call, so that the result is not missed. With no receiver
    // object given, the lambda runs directly in the thread that emits the signal.
    QObject::connect(container.get(), &CryptoContainerInterface::callbackCreateContainerResult,
                     [&created](CoreApi::ContainerCreationResult result) { created = result; });
    // Room for the file up front, so that the stream is timed rather than the file's growth.
    postSyncCall(container.get(), [&]() {
        // For 50 MiB of data this asks for 116 MiB. The cast comes first so that the doubling is
        // done in 64 bits.
        container->createContainer(containerPath, QStringLiteral("bench"),
                                   qulonglong(data.size()) * 2 + 16 * 1048576);
    });
    if (created != CoreApi::ContainerCreationResult::Success) {
        std::fprintf(stderr, "container creation failed\n");
        return 1;
    }

    Timings stream;
    Timings plain;
    // The plain run starts only after the stream run has succeeded, so the two never compete for
    // the disk.
    if (!streamRun(*container, data, chunk, &stream) ||
        !plainRun(dir.filePath(QStringLiteral("plain.bin")), data, chunk, &plain)) {
        return 1;
    }
    // Speeds are printed only if both copies match the hash of the generated data.
    if (stream.readHash != expected || plain.readHash != expected) {
        std::fprintf(stderr, "read back different bytes\n");
        return 1;
    }

    const qint64 bytes = data.size();
    std::printf("%d MiB in chunks of %d KiB%s\n", megabytes, chunk / 1024,
                threaded ? ", the container on a thread of its own" : "");
    // Speed is the plain time divided by the stream time: 200 ms against 400 ms prints 0.50x. The
    // small lower bound prevents division by zero.
    std::printf("write: stream %8.1f MiB/s  plain+fsync %8.1f MiB/s  speed %5.2fx  syncs %d\n",
                megabytesPerSecond(bytes, stream.writeMs), megabytesPerSecond(bytes, plain.writeMs),
                plain.writeMs / std::max(stream.writeMs, 1e-6), stream.writeSyncs);
    std::printf("read:  stream %8.1f MiB/s  plain       %8.1f MiB/s  speed %5.2fx\n",
                megabytesPerSecond(bytes, stream.readMs), megabytesPerSecond(bytes, plain.readMs),
                plain.readMs / std::max(stream.readMs, 1e-6));
    std::printf("processor ms: write stream %.1f plain %.1f, read stream %.1f plain %.1f\n",
                stream.writeCpuMs, plain.writeCpuMs, stream.readCpuMs, plain.readCpuMs);
    // Drops main's reference inside a call posted to the container, while its thread still runs;
    // the threads are dismissed only afterwards.
    postSyncCall(container.get(), [&]() { container.reset(); });
    pool.dismissThreads();
    return 0;
}
