#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// One incoming message as the transfer layer downloads it. Fields without a role here are
// carried unchanged between the server's answer and the persisted download queue.
struct FileForDeviceEx2 {
    quint64 serverMessageId = 0;
    // The server's chat id.
    quint64 serverChatId = 0;
    // Identifies the download; its decimal form names the message's block directory.
    quint64 downloadId = 0;
    // Size of the message file; the joiner writes the joined size here.
    quint64 fileSize = 0;
    QByteArray extraData;
    qint32 extraValue = 0;
    QByteArray senderHash;
    quint64 senderDeviceHash = 0;
    // The sender's own id of the message.
    quint64 senderMessageId = 0;
    QHostAddress storageAddress;
    quint64 storageDeviceId = 0;
    quint32 extraNumber1 = 0;
    quint32 extraNumber2 = 0;
    QByteArray headerHash;
    // Data blocks are block files 2 to dataBlockCount + 1.
    quint16 dataBlockCount = 0;
    quint16 extraCount = 0;
    QByteArray extraBytes;
    // The local chat whose container folder receives the content; not in the stream form.
    qint64 chatId = 0;
};

// Every field in declaration order but chatId, each in Qt's encoding of its type. The reader
// stops at the first field that cannot be read; that and the later fields keep their values.
QDataStream& operator<<(QDataStream& stream, const FileForDeviceEx2& file);
QDataStream& operator>>(QDataStream& stream, FileForDeviceEx2& file);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::FileForDeviceEx2)
