/*
 * Writes the ten fields in order, except that value6 goes before value5.
 */
#include "chatmessage.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const ChatMessage& m) {
    return out << m.value1 << m.value2 << m.value3 << m.value4 << m.value6 << m.value5 << m.value7
               << m.value8 << m.value9 << m.value10;
}
