#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>

namespace CoreApi {

// The message service endpoint that the front-end server hands out: its whole URL, the host
// and port to connect to ahead of the first transfer, and whether TLS is used.
struct ApiEndpointInfo {
    ApiEndpointInfo() = default;
    // Never fails: a port that is not a 16-bit number is reported by an assertion and replaced
    // by the scheme's default.
    explicit ApiEndpointInfo(const QString& url);

    QString url;
    QString host;
    quint16 port = 0;
    // The URL contains "https" anywhere.
    bool secure = false;
};

namespace ApiV2 {

// One outgoing message as the message transfer layer hands it to the message service client.
struct FileInfo {
    qint64 chatId = 0;
    // The client's own id of the message.
    qint64 senderMessageId = 0;
    // Set-hash over the recipient certificates the body was encrypted for.
    quint64 certificateListHash = 0;
    qint64 size = 0;
    qint16 blocksCount = 0;
    QByteArray fileName;
    QByteArray publicHeaderHash;
    // Goes with error reports.
    QByteArray senderHash;
    qint64 auxId = 0;
    QList<quint64> deviceIds;
    // A service message that raises no push.
    bool noPush = false;
    // (login hash, device ids) per receiving user.
    QList<QPair<QByteArray, QList<quint64>>> receiverDevices;
    // Where the uploaded file is fetched; empty while not uploaded.
    QByteArray downloadUrl;
    QByteArray fileHash;
    QByteArray fileId;
    // The message that this one edits; 0 or less for a new message.
    qint64 editMessageId = 0;
    QList<QByteArray> mentionList;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiEndpointInfo)
Q_DECLARE_METATYPE(CoreApi::ApiV2::FileInfo)
