#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

class QDataStream;

// The comment count and the latest comments of the chat behind a URL.
struct ChatCommentsInfoParams {
    qint32 commentsCount = 0;
    // Carried unchanged; the message layer reads them.
    QList<QPair<QByteArray, QByteArray>> lastCommentsVCards;
};

// The count, then the pairs; a pair count beyond the bytes left gives no pairs.
QDataStream& operator>>(QDataStream& in, ChatCommentsInfoParams& params);

Q_DECLARE_METATYPE(ChatCommentsInfoParams)
