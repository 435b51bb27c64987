/*
 * Identifies a message by its sender's hash and message id together: two records are equal only
 * when both match, and the type and its list can be held in a QVariant.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>

class QDataStream;

// One message to delete, named by its sender.
struct DeletedMessage {
    QByteArray senderHash;
    qint64 senderMessageId = 0;
};

inline bool operator==(const DeletedMessage& a, const DeletedMessage& b) {
    return a.senderHash == b.senderHash && a.senderMessageId == b.senderMessageId;
}

// senderHash, senderMessageId.
QDataStream& operator<<(QDataStream& out, const DeletedMessage& message);
QDataStream& operator>>(QDataStream& in, DeletedMessage& message);

Q_DECLARE_METATYPE(DeletedMessage)
Q_DECLARE_METATYPE(QList<DeletedMessage>)
