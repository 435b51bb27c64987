#include "multipart.h"

#include <QDataStream>

#include "frontendcodes.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {

std::optional<Chunk> readChunk(const QByteArray& framePayload) {
    WireReader in(framePayload);
    Chunk chunk;
    chunk.opaque = in.u64();
    chunk.part = in.i8();
    chunk.bytes = in.bytes();
    if (!in.ok()) return std::nullopt;
    return chunk;
}

QByteArray writeChunk(const Chunk& chunk) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << qint64(chunk.opaque) << chunk.part << chunk.bytes;
    return bytes;
}

QList<QByteArray> splitIntoChunks(quint64 opaque, const QByteArray& payload) {
    QList<QByteArray> chunks;
    if (payload.size() > multipart::kMaxPayload) return chunks;
    if (payload.size() < multipart::kChunkBytes) {
        chunks.append(writeChunk({opaque, multipart::kOnlyPart, payload}));
        return chunks;
    }
    qint8 part = 0;
    for (int offset = 0; offset < payload.size(); offset += multipart::kChunkBytes) {
        const bool last = payload.size() - offset <= multipart::kChunkBytes;
        chunks.append(writeChunk({opaque, last ? multipart::kLastPart : part,
                                  payload.mid(offset, multipart::kChunkBytes)}));
        ++part;
    }
    return chunks;
}

qint64 ChunkJoiner::pendingBytes() const {
    qint64 bytes = 0;
    for (const QByteArray& data : pending_) bytes += data.size();
    return bytes;
}

ChunkJoiner::Outcome ChunkJoiner::add(quint16 command, const Chunk& chunk, QByteArray* joined) {
    const QPair<quint16, quint64> key(command, chunk.opaque);
    QByteArray& data = pending_[key];
    if (qint64(data.size()) + chunk.bytes.size() > multipart::kMaxPayload) {
        pending_.remove(key);
        return Outcome::TooLarge;
    }
    data.append(chunk.bytes);
    if (!chunk.isLast()) return Outcome::Incomplete;
    *joined = data;
    pending_.remove(key);
    return Outcome::Complete;
}

}  // namespace standin
}  // namespace nuvaro
