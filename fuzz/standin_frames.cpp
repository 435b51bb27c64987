// The stand-in's readers of what clients send: its frame cutter, the chunk frames and their
// joiner, the message-command payload readers and the field reader under them. The input is a
// byte stream from a client: the first byte seeds the sizes of the pieces it arrives in; every
// frame's payload goes to each payload reader, and every chunk, once joined, too.
//
// Properties: the frames cut do not depend on the pieces the bytes arrive in and re-encode to
// the bytes they were cut from; a chunk re-encodes to the start of its frame; a joined payload
// never exceeds what may be sent; no list holds more items than the payload has bytes for; a
// failed field reader reads nothing more.

#include <QDataStream>

#include "core/network/commandstream.h"
#include "core/network/deletedmessage.h"
#include "core/network/nonsecretchatmessage.h"
#include "fuzzsupport.h"
#include "standin/framecodec.h"
#include "standin/frontendcodes.h"
#include "standin/messagingpayloads.h"
#include "standin/multipart.h"
#include "standin/wirereader.h"

namespace {

namespace sa = nuvaro::standin;

QList<sa::Frame> cut(const QList<QByteArray>& pieces, int* buffered) {
    sa::FrameReader reader;
    QList<sa::Frame> frames;
    for (const QByteArray& piece : pieces) {
        reader.append(piece);
        sa::Frame frame;
        while (reader.next(&frame)) {
            frames << frame;
        }
    }
    *buffered = reader.buffered();
    return frames;
}

void readPayload(const QByteArray& payload) {
    if (const auto request = sa::readServiceMessagePointers(payload)) {
        FUZZ_CHECK(request->pointers.size() <= payload.size() / 12,
                   "more read pointers than the payload has room for");
    }
    if (const auto request = sa::readDeleteMessages(payload)) {
        FUZZ_CHECK(request->messages.size() <= payload.size() / 12,
                   "more messages than the payload has room for");
    }
    if (const auto request = sa::readNonSecretMessage(payload)) {
        FUZZ_CHECK(request->rest.size() == 5, "a non-secret message lost its members");
    }
    sa::readUpdateReadPointer(payload);
    sa::readUnreadCountRequest(payload);
    sa::readMessagingErrorReport(payload);

    // The field reader on its own: the payload's first byte picks the fields.
    sa::WireReader in(payload.mid(1));
    quint8 choice = payload.isEmpty() ? 0 : quint8(payload.at(0));
    for (int i = 0; i < 8 && in.ok(); ++i, choice = quint8(choice * 7 + 3)) {
        const int before = in.remaining();
        switch (choice % 4) {
            case 0: in.u64(); break;
            case 1: in.bytes(); break;
            case 2: in.string(); break;
            default: in.hostAddress(); break;
        }
        FUZZ_CHECK(in.remaining() >= 0 && in.remaining() <= before, "a field read went back");
    }
    if (!in.ok()) {
        FUZZ_CHECK(in.u64() == 0 && in.bytes().isEmpty() && in.string().isEmpty() &&
                       in.remaining() == 0,
                   "a failed reader still reads");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    quint32 state = input.byte() | 0x100u;
    const QByteArray stream = input.rest();
    QList<QByteArray> pieces;
    for (int position = 0; position < stream.size();) {
        state = state * 1103515245u + 12345u;
        const int piece = 1 + int((state >> 16) % 97);
        pieces << stream.mid(position, piece);
        position += piece;
    }
    int bufferedWhole = 0;
    int bufferedPieces = 0;
    const QList<sa::Frame> frames = cut({stream}, &bufferedWhole);
    const QList<sa::Frame> again = cut(pieces, &bufferedPieces);
    FUZZ_CHECK(bufferedWhole == bufferedPieces, "pieces left other bytes buffered");
    FUZZ_CHECK(frames.size() == again.size(), "pieces cut other frames");
    QByteArray encoded;
    for (int i = 0; i < frames.size(); ++i) {
        FUZZ_CHECK(frames[i].command == again[i].command && frames[i].payload == again[i].payload,
                   "pieces cut other frames");
        encoded += sa::encodeFrame(frames[i].command, frames[i].payload);
    }
    FUZZ_CHECK(encoded + stream.right(bufferedWhole) == stream,
               "the frames are not the bytes they were cut from");

    sa::ChunkJoiner joiner;
    for (const sa::Frame& frame : frames) {
        readPayload(frame.payload);
        const auto chunk = sa::readChunk(frame.payload);
        if (!chunk) {
            continue;
        }
        FUZZ_CHECK(frame.payload.startsWith(sa::writeChunk(*chunk)),
                   "a chunk does not re-encode to its frame");
        QByteArray joined;
        if (joiner.add(frame.command, *chunk, &joined) == sa::ChunkJoiner::Outcome::Complete) {
            FUZZ_CHECK(joined.size() <= sa::multipart::kMaxPayload, "a joined payload too large");
            readPayload(joined);
        }
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    namespace fe = sa::cmd;
    // The client's own writers make the requests.
    QByteArray stream;
    {
        CommandStream frame(fe::kUpdateChatLastReadPtr, 24);
        frame << quint64(1) << qint64(42) << qint64(7);
        stream += frame.data();
    }
    {
        CommandStream frame(fe::kSetChatsLastReadServiceMessageForDevice, 0);
        frame << quint64(2) << qint32(2) << qint64(42) << QByteArray("svc1") << qint64(43)
              << QByteArray();
        stream += frame.data();
    }
    {
        CommandStream frame(fe::kDeleteMessages, 0);
        frame << quint64(3) << true << qint32(2) << DeletedMessage{QByteArray(32, 'h'), 5}
              << DeletedMessage{"x", -1};
        stream += frame.data();
    }
    {
        NonSecretChatMessage message;
        message.field1 = 42;
        message.field2 = "to";
        CommandStream frame(fe::kSendNonSecretChatMessage, 0);
        frame << quint64(4) << message;
        stream += frame.data();
    }
    {
        // A report split in two chunks, as the client splits a large one.
        QByteArray report;
        QDataStream out(&report, QIODevice::WriteOnly);
        out << QByteArray(R"({"message":{"text":"failed","code":3}})");
        for (const int part : {0, 127}) {
            CommandStream frame(fe::kSendMessagingErrorInfo, 0);
            frame << qint64(5) << qint8(part)
                  << (part == 0 ? report.left(10) : report.mid(10));
            stream += frame.data();
        }
        CommandStream whole(fe::kSendMessagingErrorInfo, 0);
        whole << qint64(6) << qint8(-1) << report;
        stream += whole.data();
    }
    QList<QByteArray> seeds;
    seeds << QByteArray(1, '\x11') + stream << QByteArray(1, '\x22') + stream.left(stream.size() - 5);
    return seeds;
}
