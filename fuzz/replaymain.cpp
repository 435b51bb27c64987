// main() of a fuzz target outside libFuzzer: runs the target on the seeds its writers make and
// on every file given (directories are read recursively, in name order). With --write-seeds DIR
// it only writes the seeds into DIR, as the starting corpus of a libFuzzer run.

#include <malloc.h>
#include <sys/resource.h>

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <cstdio>

#include "fuzzsupport.h"

#if defined(__SANITIZE_ADDRESS__)
#define NUVARO_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NUVARO_REPLAY_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define NUVARO_REPLAY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define NUVARO_REPLAY_TSAN 1
#endif
#endif

// A reader that reserves what damaged bytes claim must fail the replay, not get memory that the
// system lends without ever touching it: no single allocation may take more than this.
constexpr unsigned long long kAllocationLimitMb = 1024;

#ifdef NUVARO_REPLAY_ASAN
// The slow unwinder follows stacks through Qt, built without frame pointers, so that the
// suppressions of Qt's own leaks find Qt's functions in them.
extern "C" const char* __asan_default_options() {
    return "max_allocation_size_mb=1024:fast_unwind_on_malloc=0";
}
#endif

#ifdef NUVARO_REPLAY_TSAN
// ThreadSanitizer maps its shadow memory up front, far beyond any bound on the address space:
// its allocator bounds each allocation instead.
extern "C" const char* __tsan_default_options() { return "max_allocation_size_mb=1024"; }
#endif

namespace {

void limitMemory() {
#if !defined(NUVARO_REPLAY_ASAN) && !defined(NUVARO_REPLAY_TSAN)
    // Without the sanitizer's allocator, the whole address space is bounded instead. glibc
    // reserves 64 MB of it for each thread's own arena: a decoder's dozen worker threads would
    // fill the bound with reservations alone, and FFmpeg's workers hang on the failed
    // allocations that follow. A few shared arenas keep the bound for what is really taken.
    mallopt(M_ARENA_MAX, 2);
    const rlim_t bytes = rlim_t(kAllocationLimitMb) << 20;
    struct rlimit limit = {bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
#endif
}

void run(const QByteArray& input) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                           size_t(input.size()));
}

int writeSeeds(const QString& directory) {
    if (!QDir().mkpath(directory)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(directory));
        return 1;
    }
    const QList<QByteArray> seeds = fuzzSeeds();
    for (const QByteArray& seed : seeds) {
        // Named by content, as libFuzzer names its own inputs.
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
        QFile file(QDir(directory).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(seed) != seed.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }
    std::printf("%d seeds written to %s\n", int(seeds.size()), qPrintable(directory));
    return 0;
}

QStringList filesUnder(const QString& path) {
    const QFileInfo info(path);
    if (info.isFile()) {
        return {path};
    }
    QStringList files;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
    files.sort();
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (arguments.size() == 2 && arguments.first() == QLatin1String("--write-seeds")) {
        return writeSeeds(arguments.at(1));
    }

    limitMemory();
    const QList<QByteArray> seeds = fuzzSeeds();
    for (const QByteArray& seed : seeds) {
        run(seed);
    }
    int replayed = 0;
    for (const QString& path : arguments) {
        if (!QFileInfo::exists(path)) {
            continue;  // a target without reproducers has no directory for them
        }
        for (const QString& name : filesUnder(path)) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                return 1;
            }
            run(file.readAll());
            ++replayed;
        }
    }
    std::printf("%d seeds and %d checked-in inputs passed\n", int(seeds.size()), replayed);
    return 0;
}
