#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMetaType>

class QDataStream;

// The record of the older direct-call answer. The connection gives its members no meaning; they
// are named by their place in the answer.
struct ClientCallResultParams {
    qint64 value1 = 0;
    qint8 value2 = 0;
    qint16 value3 = 0;
    QByteArray value4;
    QHostAddress value5;
    qint16 value6 = 0;
    qint64 value7 = 0;
    QByteArray value8;
    qint64 value9 = 0;
};

// The nine members in order.
QDataStream& operator<<(QDataStream& out, const ClientCallResultParams& params);
QDataStream& operator>>(QDataStream& in, ClientCallResultParams& params);

Q_DECLARE_METATYPE(ClientCallResultParams)
