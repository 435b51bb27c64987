// Joins a multi-part answer of 100 chunks of 65000 bytes the way the front-end connection does
// (each chunk frame read from its payload and added to the request's watchdog, the parser called
// with the joined bytes), and the same chunks with one QByteArray::append loop, and prints how
// much slower the watched reassembly is.
//
//   bench_multipart [rounds (200)] [chunks (100)]

#include <QCoreApplication>
#include <QDataStream>
#include <QElapsedTimer>
#include <QList>
#include <cstdio>
#include <cstdlib>

#include "core/network/connectionhelper.h"

namespace {

constexpr int kChunkBytes = 65000;

class Joiner : public ConnectionHelper<Joiner> {
public:
    void parse(quint64, const QByteArray& data) { joinedBytes += data.size(); }
    void run(quint64 opaque, const QList<QByteArray>& frames) {
        startLongCommandWatchDog(
            &opaque, [](bool, quint64) {}, &Joiner::parse, QStringLiteral("bench"), 60000);
        for (const QByteArray& frame : frames) {
            QDataStream in(frame);
            in.setVersion(QDataStream::Qt_5_4);
            parsePartialPacketCommandResponse(in);
        }
    }
    qint64 joinedBytes = 0;
};

// The payloads of the chunk frames of one answer.
QList<QByteArray> chunkFrames(quint64 opaque, const QList<QByteArray>& chunks) {
    QList<QByteArray> frames;
    for (int i = 0; i < chunks.size(); ++i) {
        QByteArray frame;
        QDataStream out(&frame, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_4);
        out << qint64(opaque) << qint8(i + 1 == chunks.size() ? 127 : i) << chunks.at(i);
        frames << frame;
    }
    return frames;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    const int count = argc > 2 ? std::atoi(argv[2]) : 100;
    if (rounds <= 0 || count <= 0 || qint64(count) * kChunkBytes > 8254999) {
        std::fprintf(stderr, "usage: bench_multipart [rounds > 0] [chunks 1..127]\n");
        return 2;
    }
    QList<QByteArray> chunks;
    for (int i = 0; i < count; ++i) {
        chunks << QByteArray(kChunkBytes, char('a' + i % 26));
    }
    // Each answer ends its watchdog: every round may use the same opaque.
    const QList<QByteArray> frames = chunkFrames(1, chunks);

    Joiner joiner;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < rounds; ++round) {
        joiner.run(1, frames);
    }
    const qint64 watchedNs = clock.nsecsElapsed();

    qint64 appendedBytes = 0;
    clock.restart();
    for (int round = 0; round < rounds; ++round) {
        QByteArray joined;
        for (const QByteArray& chunk : qAsConst(chunks)) {
            joined.append(chunk);
        }
        appendedBytes += joined.size();
    }
    const qint64 appendNs = clock.nsecsElapsed();
    // Watchdog timers are released with deleteLater.
    QCoreApplication::processEvents();

    if (joiner.joinedBytes != appendedBytes) {
        std::fprintf(stderr, "joined %lld bytes, appended %lld\n",
                     static_cast<long long>(joiner.joinedBytes),
                     static_cast<long long>(appendedBytes));
        return 1;
    }
    std::printf("%d rounds of %d chunks of %d bytes\n", rounds, count, kChunkBytes);
    std::printf("watched reassembly: %.3f ms per answer\n", watchedNs / 1e6 / rounds);
    std::printf("QByteArray::append: %.3f ms per answer\n", appendNs / 1e6 / rounds);
    std::printf("ratio: %.2f\n", double(watchedNs) / double(qMax<qint64>(appendNs, 1)));
    return 0;
}
