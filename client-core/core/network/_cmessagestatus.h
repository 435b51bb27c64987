#pragma once

#include <QDateTime>

class QDataStream;

// A message status in an older form of the protocol; no operation of the client receives it.
// Members are named by their position.
struct _CMessageStatus {
    qint64 value1 = 0;
    qint64 value2 = 0;
    qint64 value3 = 0;
    qint64 value4 = 0;
    qint64 value5 = 0;
    qint32 value6 = 0;
    QDateTime value7;
    qint64 value8 = 0;
    qint64 value9 = 0;
};

QDataStream& operator>>(QDataStream& in, _CMessageStatus& status);
