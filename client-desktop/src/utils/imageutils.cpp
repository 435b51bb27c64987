#include "utils/imageutils.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPainter>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>

#include "core/utils/delegate.h"
#include "core/utils/tsanannotations.h"

namespace {
Q_LOGGING_CATEGORY(lcImageUtils, "com.nuvaro.utils.imageUtils", QtWarningMsg)

// What a picked picture is decoded to when it is checked.
constexpr QSize kCheckedSize(256, 256);
}  // namespace

ImageUtils::ImageUtils(QObject* parent) : QObject(parent) {}

QSize ImageUtils::getImageSize(const QUrl& url) {
    QImageReader reader(url.toLocalFile());
    const QSize size = reader.size();
    // As the picture is shown: a camera's EXIF orientation may turn it a quarter.
    return reader.transformation() & QImageIOHandler::TransformationRotate90 ? size.transposed()
                                                                             : size;
}

bool ImageUtils::isDecodablePicture(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    QFile file(url.toLocalFile());
    if (!file.open(QIODevice::ReadOnly)) return false;
    // A header that reads as a picture says nothing of the pixels after it: the whole file is
    // decoded, shrunk to an avatar's size so that a large photo costs little.
    return !decodeImage(&file, kCheckedSize, Qt::KeepAspectRatio).isNull();
}

namespace {

quint16 littleEndian16(const char* at) {
    return quint16(quint8(at[0]) | (quint16(quint8(at[1])) << 8));
}

// Skips the data sub-blocks that follow an extension's label or a frame's code size.
bool skipSubBlocks(QIODevice* device) {
    for (;;) {
        char length = 0;
        if (!device->getChar(&length)) return false;
        if (length == 0) return true;
        if (!device->seek(device->pos() + quint8(length))) return false;
    }
}

// The logical screen of a GIF grown to every frame's extent; invalid when the blocks cannot be
// walked up to the trailer or the end of the bytes.
QSize gifCanvas(QIODevice* device) {
    char header[13];
    if (device->read(header, sizeof header) != qint64(sizeof header)) return {};
    int width = littleEndian16(header + 6);
    int height = littleEndian16(header + 8);
    const quint8 flags = quint8(header[10]);
    if ((flags & 0x80) && !device->seek(device->pos() + 3 * (2 << (flags & 7)))) return {};
    for (;;) {
        char introducer = 0;
        if (!device->getChar(&introducer) || introducer == 0x3b) break;
        if (introducer == 0x21) {
            char label = 0;
            if (!device->getChar(&label) || !skipSubBlocks(device)) return {};
        } else if (introducer == 0x2c) {
            char frame[9];
            if (device->read(frame, sizeof frame) != qint64(sizeof frame)) return {};
            width = qMax(width, littleEndian16(frame) + littleEndian16(frame + 4));
            height = qMax(height, littleEndian16(frame + 2) + littleEndian16(frame + 6));
            const quint8 frameFlags = quint8(frame[8]);
            if ((frameFlags & 0x80) && !device->seek(device->pos() + 3 * (2 << (frameFlags & 7)))) {
                return {};
            }
            char codeSize = 0;
            if (!device->getChar(&codeSize) || !skipSubBlocks(device)) return {};
        } else {
            return {};
        }
    }
    return QSize(width, height);
}

}  // namespace

bool ImageUtils::withinDecodeBounds(const QSize& size) {
    return size.isValid() && !size.isEmpty() && size.width() <= kMaxDecodedSide &&
           size.height() <= kMaxDecodedSide &&
           qint64(size.width()) * size.height() <= kMaxDecodedPixels;
}

QSize ImageUtils::declaredSize(QIODevice* device) {
    if (!device || !device->isOpen() || device->isSequential() || !device->seek(0)) return {};
    QSize size;
    QByteArray format;
    {
        QImageReader reader(device);
        size = reader.size();
        format = reader.format();
    }
    if (size.isValid() && format == "gif") {
        device->seek(0);
        const QSize canvas = gifCanvas(device);
        size = canvas.isValid() ? size.expandedTo(canvas) : QSize();
    }
    device->seek(0);
    return size;
}

QSize ImageUtils::decodedSize(const QSize& declared, const QSize& size, Qt::AspectRatioMode mode) {
    if (!declared.isValid() || declared.isEmpty() || size.width() < 0 || size.height() < 0 ||
        (size.width() == 0 && size.height() == 0)) {
        return declared;
    }
    QSize target = size;
    if (size.width() == 0) {
        target.setWidth(
            int(qMax<qint64>(1, qint64(declared.width()) * size.height() / declared.height())));
    } else if (size.height() == 0) {
        target.setHeight(
            int(qMax<qint64>(1, qint64(declared.height()) * size.width() / declared.width())));
    }
    const QSize scaled = declared.scaled(target, mode).expandedTo(QSize(1, 1));
    return scaled.width() <= declared.width() && scaled.height() <= declared.height() ? scaled
                                                                                      : declared;
}

QImage ImageUtils::decodeImage(QIODevice* device, const QSize& size, Qt::AspectRatioMode mode) {
    const QSize declared = declaredSize(device);
    if (!declared.isValid()) return QImage();
    if (!withinDecodeBounds(declared)) {
        qCWarning(lcImageUtils) << Q_FUNC_INFO << "image refused, size" << declared;
        return QImage();
    }
    QImageReader reader(device);
    // A camera stores its pixels turned and says in the EXIF orientation how to show them; the
    // reader shrinks the stored pixels and turns them after.
    reader.setAutoTransform(true);
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    QSize scaled = decodedSize(turned ? declared.transposed() : declared, size, mode);
    if (turned) scaled.transpose();
    // A reader that cannot shrink while it decodes would read the whole picture anyway; the
    // caller scales what it gets, and the decode bounds above hold for it.
    if (scaled != declared && reader.supportsOption(QImageIOHandler::ScaledSize)) {
        reader.setScaledSize(scaled);
    }
    return reader.read();
}

QImage ImageUtils::decodeImage(QIODevice* device) {
    return decodeImage(device, QSize(), Qt::IgnoreAspectRatio);
}

QImage ImageUtils::decodeImage(const QByteArray& bytes, const QSize& size,
                               Qt::AspectRatioMode mode) {
    if (bytes.isEmpty()) {
        return QImage();
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return decodeImage(&buffer, size, mode);
}

QImage ImageUtils::decodeImage(const QByteArray& bytes) {
    return decodeImage(bytes, QSize(), Qt::IgnoreAspectRatio);
}

QImage ImageUtils::decodeImageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QImage();
    return decodeImage(&file);
}

QImage ImageUtils::mimeImage(const QMimeData* data, bool ownData) {
    if (!data) return QImage();
    QStringList formats = data->formats();
    // Another program's data always names its encoded forms; an image alone is one this
    // process made.
    const bool encoded = std::any_of(formats.cbegin(), formats.cend(), [](const QString& f) {
        return f.startsWith(QLatin1String("image/"));
    });
    if (ownData || !encoded) {
        return data->hasImage() ? qvariant_cast<QImage>(data->imageData()) : QImage();
    }
    // The lossless forms first, as the platform's own conversion prefers them.
    std::stable_sort(formats.begin(), formats.end(), [](const QString& a, const QString& b) {
        return (a == QLatin1String("image/png")) > (b == QLatin1String("image/png"));
    });
    for (const QString& format : qAsConst(formats)) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        const QImage image = decodeImage(data->data(format));
        if (!image.isNull()) return image;
    }
    return QImage();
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
    const QImage image = decodeImage(&file);
    file.close();
    if (image.isNull()) {
        qCWarning(lcImageUtils) << "getAvatarsFromUrl"
                                << "Failed to open avatar file as image!";
        return;
    }
    bigAvatar = preprocessAvatarImage(image, bigSize);
    smallAvatar = preprocessAvatarImage(image, smallSize);
}

namespace {
// What the caller set up before the pool's thread reads it.
char avatarHandOver;
}  // namespace

void ImageUtils::getAvatarsFromUrlInBackground(const QUrl& url, const QSize& smallSize,
                                               const QSize& bigSize,
                                               const Delegate<QByteArray, QByteArray>& done) {
    QRunnable* job = QRunnable::create([url, smallSize, bigSize, done] {
        nuvaro::tsan::acquire(&avatarHandOver);
        QByteArray smallAvatar;
        QByteArray bigAvatar;
        getAvatarsFromUrl(url, smallSize, bigSize, smallAvatar, bigAvatar);
        done.callImpl(smallAvatar, bigAvatar);
    });
    // The pool hands the job over inside Qt, where the sanitizer cannot see it; the job and
    // what it captured are complete by now, and the pool only passes the pointer on.
    nuvaro::tsan::release(&avatarHandOver);
    QThreadPool::globalInstance()->start(job);
}
