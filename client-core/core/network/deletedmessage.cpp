/*
 * Streams a deleted message both ways; the reader and the writer must keep the same order.
 */
#include "deletedmessage.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const DeletedMessage& message) {
    return out << message.senderHash << message.senderMessageId;
}

QDataStream& operator>>(QDataStream& in, DeletedMessage& message) {
    return in >> message.senderHash >> message.senderMessageId;
}
