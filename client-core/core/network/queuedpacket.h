#pragma once

#include <QByteArray>

// One chunk of a multi-part request waiting in the connection's send queue.
struct QueuedPacket {
    quint64 opaque = 0;
    quint16 command = 0;
    // 1 to 125, or 127 for the last chunk.
    int part = 0;
    QByteArray data;
};
