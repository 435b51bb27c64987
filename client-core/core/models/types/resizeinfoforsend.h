#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// One scaled copy of an image to send; the user interface scales the image and writes the copy
// to path.
struct ResizeInfoForSend {
    int width = 0;
    int height = 0;
    // 0 PNG, 1 JPEG.
    int format = 0;
    qint8 quality = 0;
    // Container path the copy is written to.
    QString path;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ResizeInfoForSend)
Q_DECLARE_METATYPE(QList<CoreApi::ResizeInfoForSend>)
