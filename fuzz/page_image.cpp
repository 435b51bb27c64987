// The picture of a linked page as the stand-in reads it for a link card: decoded within its
// bounds and written again as a small PNG thumbnail.
//
// Properties: an image only within the side and pixel bounds; a thumbnail within its side and
// bytes, no larger than the image, that reads back as an image of its own size.

#include <QImage>
#include <QRandomGenerator>

#include "fuzzsupport.h"
#include "imageseeds.h"
#include "standin/pagepreviewfetcher.h"

namespace sa = nuvaro::standin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<sa::PageImage> image = sa::readPageImage(fuzz::bytes(data, size));
    if (!image) return 0;
    const QSize whole = image->size;
    FUZZ_CHECK(whole.width() > 0 && whole.height() > 0, "an image without pixels");
    FUZZ_CHECK(whole.width() <= sa::kPagePreviewMaxSide &&
                   whole.height() <= sa::kPagePreviewMaxSide &&
                   qint64(whole.width()) * whole.height() <= sa::kPagePreviewMaxPixels,
               "an image beyond the bounds");
    if (image->thumbnail.isEmpty()) return 0;
    FUZZ_CHECK(image->thumbnail.size() <= sa::kPagePreviewMaxThumbnailBytes,
               "a thumbnail beyond its bytes");
    const QImage thumbnail = QImage::fromData(image->thumbnail, "PNG");
    FUZZ_CHECK(!thumbnail.isNull(), "a thumbnail that is no PNG");
    FUZZ_CHECK(thumbnail.width() <= sa::kPagePreviewThumbnailSide &&
                   thumbnail.height() <= sa::kPagePreviewThumbnailSide,
               "a thumbnail beyond its side");
    FUZZ_CHECK(thumbnail.width() <= whole.width() && thumbnail.height() <= whole.height(),
               "a thumbnail larger than the image");
    const std::optional<sa::PageImage> again = sa::readPageImage(image->thumbnail);
    FUZZ_CHECK(again && again->size == thumbnail.size(), "a thumbnail that does not read back");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    QImage small(40, 24, QImage::Format_ARGB32);
    small.fill(QColor(0x20, 0x90, 0xd0, 0x80));
    for (const char* format : {"PNG", "JPG", "BMP"}) seeds << fuzz::encodedImage(small, format);
    // Noise shrinks to a thumbnail over its bytes at first, so the side is halved.
    QImage noise(400, 300, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random.generate());
    }
    seeds << fuzz::encodedImage(noise, "PNG");
    seeds << fuzz::twoFrameGif();
    seeds << QByteArray("<html>not an image</html>");
    return seeds;
}
