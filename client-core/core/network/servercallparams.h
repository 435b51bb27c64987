#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

class QDataStream;

// The record of the older server-call push. Only the two call ids have a meaning to the
// connection; the other members are named by their place in the push.
struct ServerCallParams {
    qint64 callId = 0;
    qint8 value2 = 0;
    qint16 value3 = 0;
    qint16 value4 = 0;
    QByteArray value5;
    QHostAddress value6;
    QHostAddress value7;
    qint16 value8 = 0;
    qint64 value9 = 0;
    QByteArray value10;
    QByteArray value11;
    qint64 oldCallId = 0;
    QByteArray value13;
    qint64 value14 = 0;
};

// The fourteen members in order.
QDataStream& operator<<(QDataStream& out, const ServerCallParams& params);
QDataStream& operator>>(QDataStream& in, ServerCallParams& params);

Q_DECLARE_METATYPE(ServerCallParams)
