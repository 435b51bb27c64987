#include "messagingpayloads.h"

#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>

#include "payloadwriter.h"
#include "wirereader.h"

namespace nuvaro {
namespace standin {
namespace {

// The record encoding's markers.
constexpr char kGroupBegin = 0x7B;
constexpr char kGroupEnd = 0x7D;
constexpr char kNull = 0x1E;
constexpr char kNotNull = 0x1C;
constexpr quint32 kFileRecordVersion = 1;
constexpr quint32 kMessageRecordVersion = 2;

}  // namespace

namespace {

// One file record in the record encoding, whose binary form is a QDataStream of version 7.
void writeFileRecord(PayloadWriter& out, const MessageFile& file) {
    out.raw(kGroupBegin) << kFileRecordVersion << file.fileId << file.url << file.size;
    out.raw(kGroupBegin) << quint16(file.metaData.size());
    for (const MessageFileMeta& meta : file.metaData) {
        out.raw(kGroupBegin) << meta.key << meta.mimeType << meta.value;
        out.raw(kGroupEnd);
    }
    out.raw(kGroupEnd);
    out.raw(kGroupEnd);
}

}  // namespace

QByteArray writeFileListBlob(const std::optional<QList<MessageFile>>& files) {
    PayloadWriter out(QDataStream::Qt_4_3);
    if (!files) {
        out.raw(kNull);
        return out.bytes();
    }
    out.raw(kNotNull);
    out.raw(kGroupBegin) << quint16(files->size());
    for (const MessageFile& file : *files) writeFileRecord(out, file);
    out.raw(kGroupEnd);
    return out.bytes();
}

QByteArray writeFramedFileList(const QList<MessageFile>& files) {
    PayloadWriter out;
    out << quint32(files.size());
    for (const MessageFile& file : files) {
        PayloadWriter record(QDataStream::Qt_4_3);
        writeFileRecord(record, file);
        out << record.bytes();
    }
    return out.bytes();
}

QByteArray writeChatMessageRecord(const ChatMessageRecord& m) {
    PayloadWriter out(QDataStream::Qt_4_3);
    out.raw(kGroupBegin) << kMessageRecordVersion << m.messageId << m.senderMessageId
                         << m.senderId << m.created << m.message << m.encrypted;
    const QByteArray files = writeFileListBlob(m.files);
    out.stream().writeRawData(files.constData(), files.size());
    out << m.changed;
    out.raw(kGroupEnd);
    return out.bytes();
}

QByteArray writeMessageNotification(const MessagePush& m) {
    PayloadWriter out;
    out.stream() << m.chatId << m.messageId << m.timestamp << m.serializedMessageData
                 << m.senderHash << m.senderMessageId << m.isSecret << m.serviceMessageId
                 << writeFileListBlob(m.files);
    return out.bytes();
}

QByteArray writeReadPointerNotification(qint64 chatId, const QByteArray& readerLoginHash,
                                        qint64 lastReadMessageId) {
    PayloadWriter out;
    out.stream() << chatId << readerLoginHash << lastReadMessageId;
    return out.bytes();
}

QByteArray writeResult(quint64 opaque, quint64 code) {
    PayloadWriter out;
    out.stream() << opaque << code;
    return out.bytes();
}

QByteArray writeUnreadCountResult(quint64 opaque, quint64 code, qint64 count) {
    PayloadWriter out;
    out.stream() << opaque << code << count;
    return out.bytes();
}

QByteArray writeChatsWithUnreadServiceMessagesResult(quint64 opaque, quint64 code,
                                                     const QList<qint64>& chatIds) {
    PayloadWriter out;
    out.stream() << opaque << code << quint32(chatIds.size());
    for (qint64 id : chatIds) out.stream() << id;
    return out.bytes();
}

std::optional<UpdateReadPointerRequest> readUpdateReadPointer(const QByteArray& payload) {
    WireReader in(payload);
    UpdateReadPointerRequest request;
    request.opaque = in.u64();
    request.chatId = in.i64();
    request.lastReadMessageId = in.i64();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<UnreadCountRequest> readUnreadCountRequest(const QByteArray& payload) {
    WireReader in(payload);
    UnreadCountRequest request;
    request.opaque = in.u64();
    request.chatId = in.i64();
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<ServiceMessagePointersRequest> readServiceMessagePointers(const QByteArray& payload) {
    WireReader in(payload);
    ServiceMessagePointersRequest request;
    request.opaque = in.u64();
    const qint32 count = in.i32();
    // A pair takes at least its id and a byte count.
    if (count < 0 || qint64(count) * (8 + 4) > in.remaining()) in.fail();
    for (qint32 i = 0; in.ok() && i < count; ++i) {
        const qint64 chatId = in.i64();
        const QByteArray id = in.bytes();
        request.pointers.append(qMakePair(chatId, id));
    }
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<DeleteMessagesRequest> readDeleteMessages(const QByteArray& payload) {
    WireReader in(payload);
    DeleteMessagesRequest request;
    request.opaque = in.u64();
    request.everywhere = in.u8() != 0;
    const qint32 count = in.i32();
    if (count < 0 || qint64(count) * (4 + 8) > in.remaining()) in.fail();
    for (qint32 i = 0; in.ok() && i < count; ++i) {
        const QByteArray senderHash = in.bytes();
        const qint64 senderMessageId = in.i64();
        request.messages.append(qMakePair(senderHash, senderMessageId));
    }
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<NonSecretMessageRequest> readNonSecretMessage(const QByteArray& payload) {
    WireReader in(payload);
    NonSecretMessageRequest request;
    request.opaque = in.u64();
    request.value1 = in.i64();
    request.value2 = in.bytes();
    request.value3 = in.u8() != 0;
    request.value4 = in.bytes();
    request.value5 = in.i64();
    for (int i = 0; i < 5; ++i) request.rest.append(in.bytes());
    if (!in.ok()) return std::nullopt;
    return request;
}

std::optional<QByteArray> readMessagingErrorReport(const QByteArray& joinedPayload) {
    WireReader in(joinedPayload);
    const QByteArray report = in.bytes();
    if (!in.ok()) return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(report, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject() ||
        !document.object().value(QStringLiteral("message")).isObject())
        return std::nullopt;
    return report;
}

}  // namespace standin
}  // namespace nuvaro
