// main() of a fuzz target outside libFuzzer: runs the target on the seeds its writers make and
// on every file given (directories are read recursively, in name order). With --write-seeds DIR
// it only writes the seeds into DIR, as the starting corpus of a libFuzzer run.

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

#include "fuzzsupport.h"

namespace {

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
        const QString name = QString::fromLatin1(
            QCryptographicHash::hash(seed, QCryptographicHash::Sha1).toHex());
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
