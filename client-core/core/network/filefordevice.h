#pragma once

#include <QByteArray>

class QDataStream;

// A file addressed to one device in an older form of the protocol; no operation of the client
// receives it. Members are named by their position.
struct FileForDevice {
    qint64 value1 = 0;
    qint64 value2 = 0;
    qint64 value3 = 0;
    qint64 value4 = 0;
    QByteArray value5;
    qint32 value6 = 0;
    QByteArray value7;
    qint64 value8 = 0;
    qint64 value9 = 0;
    QByteArray value10;
    qint64 value11 = 0;
};

QDataStream& operator>>(QDataStream& in, FileForDevice& file);
