// Readers of the stored and received records of the message transfer layer. The first input
// byte picks the reader:
//  0: the stored form of an outgoing message (every version);
//  1: the inline message stream of service messages and messages of unencrypted chats;
//  2: the stream form of a received message's attributes.
//
// Properties: whatever the outgoing message's reader makes, its written form is a fixed point;
// no field holds more bytes or items than the input has.

#include <QDataStream>

#include "core/api/messages/downloadedmessage.h"
#include "core/api/messages/types/messagedownloadattributes.h"
#include "core/api/messages/types/pendingupload.h"
#include "fuzzsupport.h"

namespace {

using CoreApi::ApiV2::DownloadedMessage;
using CoreApi::ApiV2::MessageDownloadAttributes;
using CoreApi::ApiV2::PendingUpload;

// The result is used with no test for null, so the reader has to give an object for damaged bytes
// too. Both reads pass the same first argument, so a difference between the written forms cannot
// come from it.
void readUpload(const QByteArray& bytes) {
    const auto first = PendingUpload::fromByteArray(1, bytes);
    FUZZ_CHECK(first->attributes.data.size() <= bytes.size(), "a field holds more than the input");
    // Counts each item as at least four bytes, rounded down: 10 bytes of input allow at most two
    // mentions.
    FUZZ_CHECK(first->mentions.size() <= bytes.size() / 4, "more mentions than bytes");
    FUZZ_CHECK(first->destination.receivers.size() <= bytes.size() / 4,
               "more receivers than bytes");
    const QByteArray written = first->toByteArray();
    const auto second = PendingUpload::fromByteArray(1, written);
    // Compares the two written forms, not the first with the input, because damaged or older input
    // may be written differently from how it came.
    FUZZ_CHECK(second->toByteArray() == written, "a stored upload changed on its way round");
}

// The stream's status is not looked at after the read, so the checks below must also hold for a
// message that breaks off midway.
void readInline(const QByteArray& bytes) {
    DownloadedMessage m;
    QDataStream in(bytes);
    // Must be the version inlineMessage() writes with, or the seeds could be read under another
    // encoding.
    in.setVersion(QDataStream::Qt_5_4);
    in >> m;
    FUZZ_CHECK(m.receivers.size() <= bytes.size() / 4, "more receivers than bytes");
    FUZZ_CHECK(m.receiversCopy == m.receivers, "the receivers' copy differs");
    // The three fields take separate bytes of the stream, so their sum is bounded too, which is
    // stricter than testing each alone.
    FUZZ_CHECK(m.data.size() + m.fileName.size() + m.previewData.size() <= bytes.size(),
               "a field holds more than the input");
}

void readAttributes(const QByteArray& bytes) {
    MessageDownloadAttributes a;
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    in >> a;
    FUZZ_CHECK(a.data.size() + a.mimeType.size() <= bytes.size(),
               "a field holds more than the input");
}

PendingUpload upload() {
    PendingUpload u;
    u.attributes.fileName = "name.bin";
    u.attributes.mimeType = "application/octet-stream";
    // The explicit length keeps the NUL and what follows it: 4 + 1 + 4 = 9 bytes. Without it the
    // array would end after "text".
    u.attributes.data = QByteArray("text\0more", 9);
    u.attributes.senderMessageId = 12;
    u.attributes.chatIdOnServer = 99;
    u.attributes.previewUrl = "https://p.example";
    u.destination.senderHash = QByteArray(32, 's');
    u.destination.receivers = {QByteArray(32, 'r')};
    u.destination.publicHeaderHash = QByteArray(32, 'h');
    u.sourcePath = QStringLiteral("/.chats/1/name.bin");
    u.blockDir = QStringLiteral("/uploads/12/0");
    u.blocksMac = QByteArray(16, '0');
    u.size.fileSize = 1000;
    u.size.blocksCount = 1;
    u.fileHash = QByteArray(32, 'f');
    u.inOrder = true;
    u.totalSize = 3000;
    u.mentions = {QByteArray(32, 'm')};
    return u;
}

QByteArray inlineMessage() {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    // Order and widths make up the format: the casts fix 2 and 8 bytes, where a plain int would
    // take 4.
    out << qint16(0x11F7) << QByteArray("f") << QByteArray("com.nuvaro.textmessage")
        << QByteArray(32, 's') << QByteArray("body") << QList<QByteArray>{QByteArray(32, 'r')}
        << qint64(1) << qint64(2) << qint64(3) << QByteArray("pid") << QByteArray("pdata");
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    fuzz::Input input(data, size);
    const uint8_t mode = input.byte();
    const QByteArray bytes = input.rest();
    switch (mode % 3) {
        case 0: readUpload(bytes); break;
        case 1: readInline(bytes); break;
        default: readAttributes(bytes); break;
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const QByteArray stored = upload().toByteArray();
    // The count-and-character constructor gives one zero byte, where a "\0" literal would convert
    // to an empty array. The half-length copy starts the fuzzer on input that ends early.
    seeds << QByteArray(1, '\0') + stored << QByteArray(1, '\0') + stored.left(stored.size() / 2);
    const QByteArray message = inlineMessage();
    // Forty bytes end inside the fourth field: 2 + 5 + 26 = 33 bytes precede it, then come its
    // 4-byte length and 3 of its 32 bytes.
    seeds << QByteArray(1, '\1') + message << QByteArray(1, '\1') + message.left(40);
    MessageDownloadAttributes a;
    a.fileName = "f";
    a.data = "d";
    a.senderMessageId = 5;
    QByteArray attributes;
    QDataStream out(&attributes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << a;
    seeds << QByteArray(1, '\2') + attributes;
    return seeds;
}
