#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>

class QDataStream;

// A changed chat in an older form of the protocol; no operation of the client receives it. The
// protocol gives the members no meaning the client uses: they are named by their position.
struct ChangedChatInfoRawResultV2 {
    struct LastMessageData {
        qint64 value1 = 0;
        QByteArray value2;
        QByteArray value3;
        QDateTime value4;
        qint64 value5 = 0;
        bool value6 = false;
    };

    qint64 value1 = 0;
    qint64 value2 = 0;
    qint64 value3 = 0;
    qint64 value4 = 0;
    qint64 value5 = 0;
    qint64 value6 = 0;
    QByteArray value7;
    bool value8 = false;
    QDateTime value9;
    QList<LastMessageData> lastMessages;
};

QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResultV2::LastMessageData& data);
// The members in order; the list count is bounded by the bytes left.
QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResultV2& info);
