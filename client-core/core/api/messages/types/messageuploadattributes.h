#pragma once

#include <QByteArray>
#include <QMetaType>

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
    // Recipients are found by chat, not by login.
    bool groupChat = false;
    // Local chat id.
    qint64 chatId = 0;
    QByteArray previewId;
    QByteArray previewData;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageUploadAttributes)
