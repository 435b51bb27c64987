#pragma once

#include <QDateTime>
#include <QString>

#include "core/utils/optional.h"

struct CacheCallInfo;

// The body of a call service message: compact JSON {"id", "data"}, where data is Base64 of the
// call's date-time, duration and result as the sender saw them (QDataStream version 16).
namespace callservicemessage {

struct Record {
    QString id;
    QDateTime dateTime;
    qint32 duration = 0;
    qint32 callResult = 0;
};

QString encode(const CacheCallInfo& info);
// The "id" member alone; empty when the body is not JSON or has none.
QString readId(const QString& body);
// Nothing unless the body has a non-empty id and data holding a whole record.
utility::optional<Record> decode(const QString& body);

}  // namespace callservicemessage
