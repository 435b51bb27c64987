#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

#include "core/models/types/message.h"

// A delivery status of one message, named by its sender key.
struct _MessageStatusV2 {
    QByteArray senderHash;
    qint64 senderMessageId = 0;
    CoreApi::MessageDeliveryStatus status = CoreApi::MessageDeliveryStatus::Uploaded;
    QDateTime date;
};
using MessageStatusV2 = _MessageStatusV2;

Q_DECLARE_METATYPE(_MessageStatusV2)
Q_DECLARE_METATYPE(QList<_MessageStatusV2>)
