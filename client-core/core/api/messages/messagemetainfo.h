#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMetaType>
#include <QString>

#include "core/network/downloadfileinfo.h"

namespace CoreApi {
namespace ApiV2 {

// What the messages model knows of a received message's download; the mirror of the download
// record.
struct MessageMetaInfo {
    qint64 serverMessageId = 0;
    // The message time: milliseconds, or microseconds from 4070908800000 on.
    quint64 downloadKey = 0;
    qint64 encryptedSize = 0;
    qint64 storageDeviceId = 0;
    qint64 senderMessageId = 0;
    qint64 chatIdOnServer = 0;
    qint64 senderDeviceHash = 0;
    qint16 blocksCount = 0;
    QByteArray senderHash;
    QHostAddress storageAddress;
    qint64 chatId = 0;
    QString downloadUrl;
    // Download URL and size per resize, in resize order.
    QList<DownloadFileInfo> fileList;
    QString text1;
    QString text2;
    // Negative for the message's own file.
    qint8 resizeNumber = -1;
};

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::MessageMetaInfo)
