/*
 * Streams a device entry both ways in one order; registered uses QDateTime's own format, which
 * depends on the stream's version.
 */
#include "deviceinfo.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const DeviceInfo& info) {
    return out << info.serverValue << info.deviceHash << info.name << info.registered << info.ip
               << info.os;
}

QDataStream& operator>>(QDataStream& in, DeviceInfo& info) {
    return in >> info.serverValue >> info.deviceHash >> info.name >> info.registered >> info.ip >>
           info.os;
}
