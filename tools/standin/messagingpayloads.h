#pragma once

// Payloads of the message notifications and the message commands: what the server pushes and
// answers, and readers of what clients ask.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <optional>

namespace nuvaro {
namespace standin {

struct MessageFileMeta {
    QByteArray key;
    QByteArray mimeType;
    QByteArray value;
};

// One attached file as the notification's file list records it.
struct MessageFile {
    QByteArray fileId;
    QByteArray url;
    qint64 size = 0;
    QList<MessageFileMeta> metaData;
};

// A message as the server announces it to the devices of an account.
struct MessagePush {
    qint64 chatId = 0;
    qint64 messageId = 0;
    QDateTime timestamp;
    QByteArray serializedMessageData;
    QByteArray senderHash;
    qint64 senderMessageId = 0;
    bool isSecret = false;
    QByteArray serviceMessageId;
    // Absent: the notification says the message has no files.
    std::optional<QList<MessageFile>> files;
};

// A chat message record (version 2) as the message service keeps it.
struct ChatMessageRecord {
    qint64 messageId = 0;
    qint64 senderMessageId = 0;
    QByteArray senderId;
    // Milliseconds since 1970-01-01 UTC.
    qint64 created = 0;
    QByteArray message;
    bool encrypted = false;
    std::optional<QList<MessageFile>> files;
    qint64 changed = 0;
};

struct DeletedMessageRecord {
    QByteArray senderHash;
    qint64 senderMessageId = 0;
    bool everywhere = false;
};

// The message notification: chat id, the message's fields, its file list as a blob.
QByteArray writeMessageNotification(const MessagePush& message);
// The optional file list in the record encoding of the message service (binary form).
QByteArray writeFileListBlob(const std::optional<QList<MessageFile>>& files);
// A file list as a frame carries it: a 32-bit count and that many byte arrays, each holding one
// file record in that encoding.
QByteArray writeFramedFileList(const QList<MessageFile>& files);
// One chat message record alone in the same form, as an edit notice carries it.
QByteArray writeChatMessageRecord(const ChatMessageRecord& record);
QByteArray writeReadPointerNotification(qint64 chatId, const QByteArray& readerLoginHash,
                                        qint64 lastReadMessageId);

// Answers that carry only the opaque and the result.
QByteArray writeResult(quint64 opaque, quint64 code);
QByteArray writeUnreadCountResult(quint64 opaque, quint64 code, qint64 count);
QByteArray writeChatsWithUnreadServiceMessagesResult(quint64 opaque, quint64 code,
                                                     const QList<qint64>& chatIds);

// Requests; empty when the payload is malformed.
struct UpdateReadPointerRequest {
    quint64 opaque = 0;
    qint64 chatId = 0;
    qint64 lastReadMessageId = 0;
};
std::optional<UpdateReadPointerRequest> readUpdateReadPointer(const QByteArray& payload);

struct UnreadCountRequest {
    quint64 opaque = 0;
    qint64 chatId = 0;
};
std::optional<UnreadCountRequest> readUnreadCountRequest(const QByteArray& payload);

struct ServiceMessagePointersRequest {
    quint64 opaque = 0;
    QList<QPair<qint64, QByteArray>> pointers;
};
std::optional<ServiceMessagePointersRequest> readServiceMessagePointers(const QByteArray& payload);

struct DeleteMessagesRequest {
    quint64 opaque = 0;
    bool everywhere = false;
    QList<QPair<QByteArray, qint64>> messages;
};
std::optional<DeleteMessagesRequest> readDeleteMessages(const QByteArray& payload);

// The non-secret chat message: its ten members in their order on the wire.
struct NonSecretMessageRequest {
    quint64 opaque = 0;
    qint64 value1 = 0;
    QByteArray value2;
    bool value3 = false;
    QByteArray value4;
    qint64 value5 = 0;
    QList<QByteArray> rest;  // five byte arrays
};
std::optional<NonSecretMessageRequest> readNonSecretMessage(const QByteArray& payload);

// The joined error report: one byte array holding a JSON object with the key "message".
std::optional<QByteArray> readMessagingErrorReport(const QByteArray& joinedPayload);

}  // namespace standin
}  // namespace nuvaro
