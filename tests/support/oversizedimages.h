#pragma once

// Pictures that declare far more pixels than their bytes: what a sender may craft to make a
// reader's decoder allocate gigabytes.

#include <QByteArray>

namespace oversized {

// An 8-bit RGBA PNG of width x height, all zero: one deflate block of a literal and matches of
// 258 bytes at distance 1, a few megabytes that decode to width * height * 4 bytes.
inline QByteArray zeroPng(quint32 width, quint32 height) {
    const auto crc32 = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            c ^= quint8(byte);
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    const auto be32 = [](quint32 v) {
        const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
        return QByteArray(b, 4);
    };
    const auto chunk = [&](const QByteArray& type, const QByteArray& data) {
        return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
    };
    QByteArray deflate;
    quint32 bits = 0;
    int count = 0;
    const auto put = [&](quint32 value, int n) {  // least significant bit first
        for (int i = 0; i < n; ++i) {
            bits |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                deflate += char(bits);
                bits = 0;
                count = 0;
            }
        }
    };
    const auto code = [&](quint32 value, int n) {  // Huffman codes go most significant bit first
        for (int i = n - 1; i >= 0; --i) put((value >> i) & 1u, 1);
    };
    const quint64 raw = quint64(height) * (1 + quint64(width) * 4);
    put(1, 1);      // last block
    put(1, 2);      // fixed codes
    code(0x30, 8);  // literal 0
    quint64 left = raw - 1;
    for (; left >= 258; left -= 258) {
        code(0xC5, 8);  // length 258
        code(0, 5);     // distance 1
    }
    for (; left > 0; --left) code(0x30, 8);
    code(0, 7);  // end of block
    if (count > 0) deflate += char(bits);
    const quint32 adler = (quint32(raw % 65521) << 16) | 1u;
    const QByteArray zlib = QByteArray("\x78\x01", 2) + deflate + be32(adler);
    QByteArray header = be32(width) + be32(height);
    header += QByteArray("\x08\x06\x00\x00\x00", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", zlib) +
           chunk("IEND", {});
}

// 35 bytes: a two-colour table, a 16000 x 16000 logical screen and one 1 x 1 frame.
inline QByteArray screenGif() {
    return QByteArray::fromHex(
        "474946383961803e803e800000000000ffffff"
        "2c00000000010001000002024401003b");
}

}  // namespace oversized
