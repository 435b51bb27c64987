#pragma once

#include <QByteArray>

class QDataStream;

// A chat message in an older form of the protocol; no operation of the client sends it. Members
// are named by their position.
struct ChatMessage {
    qint64 value1 = 0;
    qint64 value2 = 0;
    bool value3 = false;
    QByteArray value4;
    QByteArray value5;
    QByteArray value6;
    QByteArray value7;
    QByteArray value8;
    QByteArray value9;
    qint64 value10 = 0;
};

// The two 64-bit values, the bool, the byte arrays in the order 1, 3, 2, 4, 5, 6, then the last
// 64-bit value.
QDataStream& operator<<(QDataStream& out, const ChatMessage& message);
