#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

namespace CoreApi {
namespace ApiV2 {

// Attributes of an incoming message, read from its encrypted header. A default-constructed
// record stands for no attributes.
struct MessageDownloadAttributes {
    QByteArray fileName;
    QByteArray mimeType;
    QByteArray senderDisplayName;
    QByteArray thumbnail;
    QByteArray data;
    // Login hashes of the recipients.
    QList<QByteArray> receivers;
    qint64 attributes = 0;
    // Filled from the download record, not from the header.
    qint64 chatIdOnServer = 0;
    qint64 senderMessageId = 0;
    QByteArray previewId;
    QByteArray previewData;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageDownloadAttributes)
