/*
 * Fills and compares the plain value that describes one device, and registers it with Qt's
 * meta-types.
 */
#include "entries/device.h"

Device::Device(qint64 id, QString ip, QString name, Os os, QDateTime registered) {
    setId(id);
    setIp(ip);
    setOs(os);
    setName(name);
    setRegistered(registered);
}

// Dates compare as instants: the same moment given in two time zones counts as equal.
bool Device::operator==(const Device& other) const {
    return id_ == other.id_ && ip_ == other.ip_ && name_ == other.name_ && os_ == other.os_ &&
           registered_ == other.registered_;
}

void Device::registerMetaTypes() {
    qRegisterMetaType<Device>("Device");
    qRegisterMetaType<QList<Device>>("QList<Device>");
}
