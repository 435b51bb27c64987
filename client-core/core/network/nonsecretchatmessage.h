#pragma once

#include <QByteArray>
#include <QMetaType>

class QDataStream;

// The record of a chat message sent outside end-to-end encryption. Nothing in the client fills
// it in yet, and the protocol gives its members no meaning the client uses: they are named by
// their position.
struct NonSecretChatMessage {
    qint64 field1 = 0;
    QByteArray field2;
    qint64 field3 = 0;
    QByteArray field4;
    QByteArray field5;
    QByteArray field6;
    QByteArray field7;
    QByteArray field8;
    bool field9 = false;
    QByteArray field10;
};

// Members 1, 2, 9, 10, 3, 5, 4, 7, 8, 6, in this order.
QDataStream& operator<<(QDataStream& out, const NonSecretChatMessage& message);

Q_DECLARE_METATYPE(NonSecretChatMessage)
