#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>

class QDataStream;

// One device of the account, as the server lists it.
struct DeviceInfo {
    // Carried as the server sends it; nothing reads it.
    qint64 serverValue = 0;
    // What sendRemoveDevice takes as devHash.
    qint64 deviceHash = 0;
    // UTF-8.
    QByteArray name;
    QDateTime registered;
    // The device's address as ASCII text.
    QByteArray ip;
    // Operating-system code.
    qint8 os = 0;
};

// The six members in order.
QDataStream& operator<<(QDataStream& out, const DeviceInfo& info);
QDataStream& operator>>(QDataStream& in, DeviceInfo& info);

Q_DECLARE_METATYPE(DeviceInfo)
Q_DECLARE_METATYPE(QList<DeviceInfo>)
