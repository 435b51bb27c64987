#pragma once

// Payloads larger than a frame travel as chunk frames of one command: each holds the payload's
// opaque (i64), a part byte (0, 1, ... for the pieces of a split payload, 127 for the last, -1
// when one piece holds it all) and the piece as a byte array. A payload is complete with the
// chunk whose part has its low seven bits set.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <optional>

namespace nuvaro {
namespace standin {

struct Chunk {
    quint64 opaque = 0;
    qint8 part = 0;
    QByteArray bytes;

    bool isLast() const { return (part & 0x7F) == 0x7F; }
};

// Empty when the frame's payload is not a chunk.
std::optional<Chunk> readChunk(const QByteArray& framePayload);
QByteArray writeChunk(const Chunk& chunk);

// The chunk frame payloads of a whole payload, in order; empty when it is too large to send.
QList<QByteArray> splitIntoChunks(quint64 opaque, const QByteArray& payload);

// Joins the chunks of the payloads arriving on one connection, by command and opaque.
class ChunkJoiner {
public:
    enum class Outcome { Incomplete, Complete, TooLarge };

    // Adds a chunk; when the payload is complete, fills joined and forgets it. A payload that
    // grows beyond what may be sent is forgotten as well.
    Outcome add(quint16 command, const Chunk& chunk, QByteArray* joined);
    int pending() const { return pending_.size(); }
    qint64 pendingBytes() const;

private:
    QHash<QPair<quint16, quint64>, QByteArray> pending_;
};

}  // namespace standin
}  // namespace nuvaro
