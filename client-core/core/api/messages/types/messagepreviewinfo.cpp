#include "messagepreviewinfo.h"

#include <QDataStream>
#include <QIODevice>

namespace CoreApi {

QDataStream& operator<<(QDataStream& stream, const MessagePreviewInfo& info) {
    return stream << info.url.toUtf8() << info.normalizedUrl.toUtf8() << info.title.toUtf8()
                  << info.description.toUtf8() << info.imageUrl.toUtf8() << info.imageWidth
                  << info.imageHeight << info.reserved << info.scaledImage << info.sign;
}

namespace {
// A null array reads as a null text; a text ends at its first zero byte.
QString readText(QDataStream& stream) {
    QByteArray bytes;
    stream >> bytes;
    if (bytes.isNull()) {
        return QString();
    }
    const int zero = bytes.indexOf('\0');
    return QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
}
}  // namespace

QDataStream& operator>>(QDataStream& stream, MessagePreviewInfo& info) {
    info.url = readText(stream);
    info.normalizedUrl = readText(stream);
    info.title = readText(stream);
    info.description = readText(stream);
    info.imageUrl = readText(stream);
    stream >> info.imageWidth >> info.imageHeight >> info.reserved >> info.scaledImage;
    info.sign.clear();
    return stream;
}

bool readSignedPreviewData(const QByteArray& data, SignedPreviewData& out) {
    QDataStream stream(data);
    stream.setVersion(QDataStream::Qt_5_4);
    stream.setByteOrder(QDataStream::BigEndian);
    stream >> out.info;
    if (stream.status() != QDataStream::Ok) {
        return false;
    }
    const qint64 recordSize = stream.device()->pos();
    stream >> out.signature;
    if (stream.status() != QDataStream::Ok) {
        out.signature.clear();
    }
    out.signedPart = data.left(int(recordSize));
    return true;
}

}  // namespace CoreApi
