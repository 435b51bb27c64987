#pragma once

// Encoded pictures for the seeds of the image targets.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

namespace fuzz {

// The image in the format Qt writes under that name; empty when Qt writes none.
inline QByteArray encodedImage(const QImage& image, const char* format) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return out;
}

// Qt writes no GIF: two 1 x 1 frames on an 8 x 8 screen, the second at its far corner.
inline QByteArray twoFrameGif() {
    return QByteArray::fromHex(
        "47494638396108000800800000000000ffffff"
        "2c0000000001000100000202440100"
        "2c0700070001000100000202440100"
        "3b");
}

}  // namespace fuzz
