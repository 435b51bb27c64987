#include "pagepreviewfetcher.h"

#include <httplib.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include "pagemeta.h"

namespace nuvaro {
namespace standin {

namespace {

// A page or image that takes longer than this in all is given up.
constexpr qint64 kTotalMs = 5000;
constexpr time_t kConnectSeconds = 2;
constexpr time_t kReadSeconds = 3;
std::optional<QUrl> loopbackUrl(const QUrl& url) {
    if (!url.isValid() || url.scheme() != QLatin1String("http") ||
        url.host() != QLatin1String("127.0.0.1") || url.port(80) <= 0) {
        return std::nullopt;
    }
    return url;
}

struct Fetched {
    QByteArray body;
    QByteArray contentType;
    // More came than the limit: body holds the first limit bytes.
    bool cut = false;
};

std::optional<Fetched> get(const QUrl& url, int limit) {
    httplib::Client client("127.0.0.1", url.port(80));
    client.set_connection_timeout(kConnectSeconds);
    client.set_read_timeout(kReadSeconds);
    client.set_follow_location(false);
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    Fetched fetched;
    bool ok = false;
    QElapsedTimer clock;
    clock.start();
    client.Get(
        target.toStdString(),
        [&](const httplib::Response& response) {
            ok = response.status == 200;
            fetched.contentType =
                QByteArray::fromStdString(response.get_header_value("Content-Type")).toLower();
            return ok;
        },
        [&](const char* data, size_t length) {
            const int room = limit - fetched.body.size();
            fetched.body.append(data, int(qMin(size_t(room), length)));
            if (length > size_t(room)) {
                fetched.cut = true;
                return false;
            }
            return clock.elapsed() < kTotalMs;
        });
    if (!ok || (!fetched.cut && clock.elapsed() >= kTotalMs)) return std::nullopt;
    return fetched;
}

// The image and its own size; nothing when the bytes are no image or one beyond the bounds.
std::optional<QImage> readBoundedImage(const QByteArray& bytes, QSize* size) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kPagePreviewMaxSide ||
        declared.height() > kPagePreviewMaxSide ||
        qint64(declared.width()) * declared.height() > kPagePreviewMaxPixels) {
        return std::nullopt;
    }
    const QImage image = reader.read();
    if (image.isNull() || image.size() != declared) return std::nullopt;
    *size = image.size();
    return image;
}

QByteArray thumbnailPng(const QImage& image) {
    for (int side = kPagePreviewThumbnailSide; side >= 40; side /= 2) {
        const QImage small = (image.width() > side || image.height() > side)
                                 ? image.scaled(side, side, Qt::KeepAspectRatio,
                                                Qt::SmoothTransformation)
                                 : image;
        QByteArray png;
        QBuffer out(&png);
        out.open(QIODevice::WriteOnly);
        if (!small.save(&out, "PNG")) return QByteArray();
        if (png.size() <= kPagePreviewMaxThumbnailBytes) return png;
    }
    return QByteArray();
}

}  // namespace

std::optional<PageImage> readPageImage(const QByteArray& bytes) {
    QSize size;
    const std::optional<QImage> decoded = readBoundedImage(bytes, &size);
    if (!decoded) return std::nullopt;
    return PageImage{size, thumbnailPng(*decoded)};
}

bool isLoopbackPageUrl(const QByteArray& url) {
    return loopbackUrl(QUrl(QString::fromUtf8(url), QUrl::StrictMode)).has_value();
}

std::optional<LinkPreview> fetchPagePreview(const QByteArray& url) {
    const std::optional<QUrl> page = loopbackUrl(QUrl(QString::fromUtf8(url), QUrl::StrictMode));
    if (!page) return std::nullopt;
    const std::optional<Fetched> fetched = get(*page, kPagePreviewMaxPage);
    // Meta tags stand in the head: a page cut at the limit is still read.
    if (!fetched || !(fetched->contentType.isEmpty() ||
                      fetched->contentType.startsWith("text/html") ||
                      fetched->contentType.startsWith("application/xhtml+xml"))) {
        return std::nullopt;
    }
    const std::optional<PageMeta> meta = readPageMeta(fetched->body);
    if (!meta) return std::nullopt;

    LinkPreview preview;
    preview.url = url;
    preview.normalizedUrl = page->toString(QUrl::FullyEncoded).toUtf8();
    preview.title = meta->title.toUtf8();
    preview.description = meta->description.toUtf8();
    if (!meta->image.isEmpty()) {
        const std::optional<QUrl> image =
            loopbackUrl(page->resolved(QUrl(meta->image, QUrl::TolerantMode)));
        std::optional<Fetched> bytes;
        if (image) bytes = get(*image, kPagePreviewMaxImage);
        std::optional<PageImage> read;
        if (bytes && !bytes->cut) read = readPageImage(bytes->body);
        if (read) {
            preview.imageUrl = image->toString(QUrl::FullyEncoded).toUtf8();
            preview.imageWidth = read->size.width();
            preview.imageHeight = read->size.height();
            preview.scaledImage = read->thumbnail;
        }
    }
    if (preview.title.isEmpty() && preview.description.isEmpty() && preview.imageUrl.isEmpty()) {
        return std::nullopt;
    }
    return preview;
}

}  // namespace standin
}  // namespace nuvaro
