#include "nonsecretchatmessage.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const NonSecretChatMessage& m) {
    return out << m.field1 << m.field2 << m.field9 << m.field10 << m.field3 << m.field5 << m.field4
               << m.field7 << m.field8 << m.field6;
}
