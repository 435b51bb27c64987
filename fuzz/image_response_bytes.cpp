// Image bytes from peers and the container as the image providers take them: decoded, cropped
// to a requested size and rounded by the asynchronous responses, and stored by the viewer's
// cache. The first four bytes choose the requested size and the radius.
//
// Properties: a prepared image is null or has the requested size when both sides are above 0;
// a picture read shrunk is no larger than the whole; nothing decodes beyond the pixel and side
// limits, nor even asks for the memory of such an image; the viewer holds the key afterwards
// with a total within its byte limit.

#include <QImage>
#include <QLoggingCategory>
#include <atomic>
#include <cstdlib>

#include "asyncimageresponse.h"
#include "cameraphoto.h"
#include "fuzzsupport.h"
#include "imageseeds.h"
#include "imageviewerprovider.h"
#include "utils/imageutils.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define NUVARO_IMAGE_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define NUVARO_IMAGE_SANITIZER 1
#endif
#endif

namespace {

// The largest single request to the allocator. A decoder that sets out to fill a canvas beyond
// the limits asks for it in one piece; under the replay's address limit that request fails
// and the decoder gives a null image, which the size check alone would take for a refusal.
std::atomic<size_t> largestRequest{0};

void noteRequest(size_t size) {
    size_t seen = largestRequest.load(std::memory_order_relaxed);
    while (size > seen && !largestRequest.compare_exchange_weak(seen, size)) {
    }
}

// The most one buffer of an image within the limits takes: 8 bytes a pixel (16 bits a
// channel), with room for the decoder's own bookkeeping.
constexpr size_t kMaxImageRequest = size_t(ImageUtils::kMaxDecodedPixels) * 8 + (1 << 20);

}  // namespace

#ifndef NUVARO_IMAGE_SANITIZER
// Qt's image buffers come from malloc and realloc; glibc's own entry points do the work.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_calloc(size_t count, size_t size);
void* malloc(size_t size) {
    noteRequest(size);
    return __libc_malloc(size);
}
void* realloc(void* pointer, size_t size) {
    noteRequest(size);
    return __libc_realloc(pointer, size);
}
void* calloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) return nullptr;
    noteRequest(count * size);
    return __libc_calloc(count, size);
}
}
#endif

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

    largestRequest = 0;
    const QImage decoded = ImageUtils::decodeImage(bytes);
    FUZZ_CHECK(decoded.width() <= ImageUtils::kMaxDecodedSide &&
                   decoded.height() <= ImageUtils::kMaxDecodedSide &&
                   qint64(decoded.width()) * decoded.height() <= ImageUtils::kMaxDecodedPixels,
               "an image beyond the limits was decoded");
    // Read shrunk to the size drawn: never larger than the whole picture.
    const QImage shrunk =
        ImageUtils::decodeImage(bytes, requested.transposed(),
                                data[2] & 1 ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    FUZZ_CHECK(shrunk.isNull() || decoded.isNull() ||
                   (shrunk.width() <= decoded.width() && shrunk.height() <= decoded.height()),
               "a picture read shrunk came out larger than the whole");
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
    FUZZ_CHECK(largestRequest <= kMaxImageRequest,
               "a decode asked for the memory of an image beyond the limits");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    QList<QByteArray> seeds;
    QImage picture(40, 24, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    for (const char* format : {"PNG", "JPG", "BMP", "GIF"}) {
        const QByteArray image = fuzz::encodedImage(picture, format);
        if (image.isEmpty()) continue;
        seeds << QByteArray("\x48\x48\x10\x01", 4) + image;
        seeds << QByteArray("\x07\x07\x00\x02", 4) + image;
        seeds << QByteArray("\x20\x08\xff\x03", 4) + image;
    }
    // Camera photos: the EXIF orientation turns the stored pixels, a quarter either way or a half.
    for (const int orientation : {6, 8, 3}) {
        seeds << QByteArray("\x30\x18\x11\x05", 4) + cameraphoto::jpeg(picture, orientation);
    }
    seeds << QByteArray("\x48\x48\x10\x04", 4) + QByteArray("not an image");
    // Two frames on a larger screen, for the canvas walk.
    seeds << QByteArray("\x48\x48\x10\x07", 4) + fuzz::twoFrameGif();
    return seeds;
}
