// Image bytes from peers and the container as the image providers take them: decoded, cropped
// to a requested size and rounded by the asynchronous responses, and stored by the viewer's
// cache. The first four bytes choose the requested size and the radius.
//
// Properties: a prepared image is null or has the requested size when both sides are above 0;
// nothing decodes beyond the pixel and side limits; the viewer holds the key afterwards with a
// total within its byte limit.

#include <QBuffer>
#include <QImage>
#include <QLoggingCategory>

#include "asyncimageresponse.h"
#include "fuzzsupport.h"
#include "imageviewerprovider.h"
#include "utils/imageutils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("com.nuvaro.utils.imageUtils.warning=false"));
        return true;
    }();
    (void)quiet;
    if (size < 4) return 0;
    const QSize requested(int(data[0]) - 8, int(data[1]) - 8);
    const double radius = double(data[2]) - 8;
    const QByteArray bytes = fuzz::bytes(data + 4, size - 4);

    const QImage decoded = ImageUtils::decodeImage(bytes);
    FUZZ_CHECK(decoded.width() <= ImageUtils::kMaxDecodedSide &&
                   decoded.height() <= ImageUtils::kMaxDecodedSide &&
                   qint64(decoded.width()) * decoded.height() <= ImageUtils::kMaxDecodedPixels,
               "an image beyond the limits was decoded");
    const QImage prepared = AsyncImageResponse::prepareImage(bytes, requested, radius);
    FUZZ_CHECK(prepared.isNull() == decoded.isNull(), "preparing and decoding disagree");
    if (!prepared.isNull() && requested.width() > 0 && requested.height() > 0) {
        FUZZ_CHECK(prepared.size() == requested, "not cropped to the requested size");
    }

    static ImageViewerProvider viewer;
    const QString key = QString::number(data[3]);
    viewer.addImage(key, bytes);
    FUZZ_CHECK(viewer.contains(key), "the added image is not held");
    FUZZ_CHECK(viewer.totalBytes() <= ImageViewerProvider::kMaxBytes, "over the byte limit");
    FUZZ_CHECK(viewer.count() <= ImageViewerProvider::kMaxImages, "over the image limit");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    const auto encoded = [](const QImage& image, const char* format) {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return out;
    };
    QImage picture(40, 24, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    for (const char* format : {"PNG", "JPG", "BMP", "GIF"}) {
        const QByteArray image = encoded(picture, format);
        if (image.isEmpty()) continue;
        seeds << QByteArray("\x48\x48\x10\x01", 4) + image;
        seeds << QByteArray("\x07\x07\x00\x02", 4) + image;
        seeds << QByteArray("\x20\x08\xff\x03", 4) + image;
    }
    seeds << QByteArray("\x48\x48\x10\x04", 4) + QByteArray("not an image");
    return seeds;
}
