#pragma once

#include <QByteArray>
#include <QtEndian>

// The playing time of an Ogg Opus file from its own pages: the last granule position less the
// pre-skip, at 48 kHz. -1 when the bytes are not such a file.
inline double oggOpusSeconds(const QByteArray& bytes) {
    const int head = bytes.indexOf("OpusHead");
    const int last = bytes.lastIndexOf("OggS");
    if (head < 0 || last < 0 || bytes.size() < last + 14 || bytes.size() < head + 12) return -1;
    const quint16 preSkip = qFromLittleEndian<quint16>(bytes.constData() + head + 10);
    const qint64 granule = qFromLittleEndian<qint64>(bytes.constData() + last + 6);
    return double(granule - preSkip) / 48000.0;
}
