#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <memory>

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
    // The URL's scheme is "https", in any case.
    bool secure = false;
};

// Where the service wants an uploaded block file: the PUT target with the headers to send, and
// what the file is called and fetched by afterwards. A field the service left out stays empty
// or 0.
struct PrepareFileUploadData {
    struct Header {
        QByteArray name;
        QByteArray value;
    };

    QByteArray uploadUrl;
    QByteArray downloadUrl;
    QByteArray fileId;
    quint64 chunkSize = 0;
    qint64 startFrom = 0;
    QList<Header> headers;
    qint64 uploadExpire = 0;
};

// The encrypted header of one received message, named on the service by its hash.
struct GetHeaderRequestData {
    qint64 chatId = 0;
    // Echoed in the result.
    quint64 serverMessageId = 0;
    QByteArray hash;
};

// One page of a chat's history.
struct GetChatMessagesRequestData {
    // The caller's token, echoed in the result.
    qint64 opaque = 0;
    qint64 chatId = 0;
    qint64 fromMessageId = 0;
    qint32 offset = 0;
    qint32 count = 0;
    // Sent as the horizon of the request: older messages are not the user's to see.
    qint64 firstMessageId = 0;
};

// One received chat or service message as the service delivered it.
struct GetMessagesResultData {
    struct File {
        QByteArray url;
        qint64 size = 0;
    };

    qint64 chatId = 0;
    // For a service message: the id of its text message.
    qint64 messageId = 0;
    qint64 senderMessageId = 0;
    QByteArray senderId;
    QDateTime created;
    // As received, encrypted or not.
    QByteArray message;
    // Text form of a service message's id; empty for chat messages.
    QString serviceMessageId;
    // The first attached file; its size in 32 bits.
    QByteArray fileUrl;
    qint32 fileSize = 0;
    bool encrypted = true;
    QDateTime changed;
    QList<File> files;
};

namespace ApiV2 {

// Which service messages of a chat to fetch: those after the later of the two ids (text forms,
// either may be empty).
struct ChatServiceMessagesQueryParam {
    qint64 chatId = 0;
    QString lastServiceMessageId;
    QString firstServiceMessageId;
};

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
Q_DECLARE_METATYPE(CoreApi::PrepareFileUploadData)
Q_DECLARE_METATYPE(CoreApi::GetHeaderRequestData)
Q_DECLARE_METATYPE(CoreApi::GetChatMessagesRequestData)
Q_DECLARE_METATYPE(std::shared_ptr<CoreApi::GetMessagesResultData>)
Q_DECLARE_METATYPE(CoreApi::ApiV2::ChatServiceMessagesQueryParam)
Q_DECLARE_METATYPE(CoreApi::ApiV2::FileInfo)
