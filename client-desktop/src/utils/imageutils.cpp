#include "utils/imageutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QPainter>

namespace {
Q_LOGGING_CATEGORY(lcImageUtils, "com.nuvaro.utils.imageUtils", QtWarningMsg)
}  // namespace

ImageUtils::ImageUtils(QObject* parent) : QObject(parent) {}

QSize ImageUtils::getImageSize(const QUrl& url) {
    QImageReader reader(url.toLocalFile());
    return reader.size();
}

QImage ImageUtils::decodeImage(const QByteArray& bytes) {
    if (bytes.isEmpty()) {
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) {
        return QImage();
    }
    if (size.width() > kMaxDecodedSide || size.height() > kMaxDecodedSide ||
        qint64(size.width()) * size.height() > kMaxDecodedPixels) {
        qCWarning(lcImageUtils) << Q_FUNC_INFO << "image refused, size" << size;
        return QImage();
    }
    return reader.read();
}

QImage ImageUtils::fitFast(const QImage& image, const QSize& size) {
    if (image.isNull() || size.width() < 0 || size.height() < 0 ||
        (size.width() == 0 && size.height() == 0)) {
        return image;
    }
    if (size.width() == 0) {
        return image.scaledToHeight(size.height(), Qt::FastTransformation);
    }
    if (size.height() == 0) {
        return image.scaledToWidth(size.width(), Qt::FastTransformation);
    }
    return image.scaled(size, Qt::KeepAspectRatio, Qt::FastTransformation);
}

QImage ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(const QImage& image,
                                                             const QSize& size) {
    if (image.isNull() || (size.width() == 0 && size.height() == 0)) {
        return QImage();
    }
    QImage result = image;
    if (result.size() != size) {
        result = result.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    }
    if (result.size() != size) {
        // Only the image's own orientation decides which side is cut.
        int x = 0;
        int y = 0;
        if (result.width() > result.height()) {
            x = (result.width() - size.width()) / 2;
        } else {
            y = (result.height() - size.height()) / 2;
        }
        result = result.copy(x, y, size.width(), size.height());
    }
    return result;
}

QImage ImageUtils::makeRoundedImage(const QImage& image, double radius) {
    if (image.isNull()) {
        return QImage();
    }
    const double clamped = qBound(0.0, radius, image.width() / 2.0);
    QImage rounded(image.size(), QImage::Format_ARGB32_Premultiplied);
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(image));
    painter.drawRoundedRect(QRectF(0, 0, image.width(), image.height()), clamped, clamped,
                            Qt::AbsoluteSize);
    painter.end();
    return rounded;
}

QByteArray ImageUtils::preprocessAvatarImage(const QImage& image, const QSize& size) {
    const int w = image.width();
    const int h = image.height();
    QImage square;
    if (w > h) {
        square = image.copy(w / 2 - h / 2, 0, h, h);
    } else if (h > w) {
        square = image.copy(0, h / 2 - w / 2, w, w);
    } else {
        square = image;
    }
    if (square.width() > size.width() || square.height() > size.height()) {
        square = square.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    square.save(&buffer, "PNG", -1);
    return bytes;
}

void ImageUtils::getAvatarsFromUrl(const QUrl& url, const QSize& smallSize, const QSize& bigSize,
                                   QByteArray& smallAvatar, QByteArray& bigAvatar) {
    if (url.isEmpty()) {
        return;
    }
    if (!url.isLocalFile()) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl"
                                << "URL is not local:" << url;
        return;
    }
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl"
                                << "Failed to open avatar file:" << file.fileName();
        return;
    }
    const QByteArray data = file.readAll();
    file.close();
    QImage image;
    if (!image.loadFromData(data)) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl"
                                << "Failed to open avatar file as image!";
        return;
    }
    bigAvatar = preprocessAvatarImage(image, bigSize);
    smallAvatar = preprocessAvatarImage(image, smallSize);
}
