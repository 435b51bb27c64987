#include "messagepreviewinfo.h"

#include <QDataStream>

namespace CoreApi {

QDataStream& operator<<(QDataStream& stream, const MessagePreviewInfo& info) {
    return stream << info.url.toUtf8() << info.normalizedUrl.toUtf8() << info.title.toUtf8()
                  << info.description.toUtf8() << info.imageUrl.toUtf8() << info.imageWidth
                  << info.imageHeight << info.reserved << info.scaledImage << info.sign;
}

}  // namespace CoreApi
