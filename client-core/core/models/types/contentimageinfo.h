#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// How the user interface describes an image it is about to send.
enum class SendImageFormat : int {
    Unknown = 0,
    WithAlpha = 1,
    WithoutAlpha = 2,
};

}  // namespace CoreApi

// What the user interface knows of an image before sending it.
struct ContentImageInfo {
    QString name;
    CoreApi::SendImageFormat format = CoreApi::SendImageFormat::Unknown;
    bool hasAlpha = false;
    qint32 width = 0;
    qint32 height = 0;
    // File size in bytes.
    qint64 size = 0;
    qint8 bits = 0;
};

Q_DECLARE_METATYPE(CoreApi::SendImageFormat)
Q_DECLARE_METATYPE(ContentImageInfo)
