#pragma once

// A camera's JPEG: pixels stored turned, with an EXIF orientation that turns them back upright.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QTransform>

namespace cameraphoto {

// The bytes of upright as a camera stores it under orientation: 6 turns the stored pixels a
// quarter clockwise to show them, 8 anticlockwise, 3 a half; 1 leaves them.
inline QByteArray jpeg(const QImage& upright, int orientation) {
    const int angle = orientation == 6 ? -90 : orientation == 8 ? 90 : orientation == 3 ? 180 : 0;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    upright.transformed(QTransform().rotate(angle)).save(&buffer, "JPG", 90);
    // APP1 "Exif": a big-endian TIFF header and one IFD holding the orientation tag alone.
    QByteArray exif = QByteArray("Exif\0\0", 6) +
                      QByteArray::fromHex("4d4d002a00000008000101120003000000010000000000000000");
    exif[6 + 19] = char(orientation);
    const int length = exif.size() + 2;
    bytes.insert(2, QByteArray::fromHex("ffe1") + char(length >> 8) + char(length & 0xff) + exif);
    return bytes;
}

}  // namespace cameraphoto
