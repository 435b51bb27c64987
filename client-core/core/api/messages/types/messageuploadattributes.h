#pragma once

#include <QByteArray>
#include <QMetaType>

class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// What the messages model sends with an outgoing message; most of it travels in the message's
// encrypted header.
struct MessageUploadAttributes {
    // UTF-8 name of the attached file; empty for text and service messages.
    QByteArray fileName;
    QByteArray mimeType;
    // UTF-8, as the sender appears in that chat.
    QByteArray senderDisplayName;
    QByteArray thumbnail;
    // UTF-8 text, optionally followed by a zero byte and typed service data.
    QByteArray data;
    // Attribute bits (bit 0: forwarded).
    qint64 attributes = 0;
    // 0 for a single chat the server does not know yet.
    qint64 chatIdOnServer = 0;
    // Recipients are found by chat, not by login.
    bool groupChat = false;
    // The sender's id of this message; keys all upload bookkeeping.
    qint64 senderMessageId = 0;
    // Local chat id.
    qint64 chatId = 0;
    QByteArray previewId;
    QByteArray previewData;
    // A link whose preview is still to be fetched before the preview is sent.
    QByteArray previewUrl;
    // False for chats that are not end-to-end encrypted.
    bool encrypted = true;
    // Server id of the message this one replaces; 0 otherwise. Not in the stream form.
    qint64 editMessageId = 0;
};

// Version 1: the five byte arrays, attributes, chatIdOnServer, senderMessageId, chatId,
// previewId, previewData, encrypted, previewUrl, groupChat. A short stream keeps the defaults
// from the first missing field on.
QDataStream& operator<<(QDataStream& stream, const MessageUploadAttributes& attributes);
QDataStream& operator>>(QDataStream& stream, MessageUploadAttributes& attributes);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageUploadAttributes)
