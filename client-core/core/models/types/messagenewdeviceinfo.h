#pragma once

#include <QMetaType>
#include <QString>

namespace CoreApi {

// The details of a new-login notice: three texts (the device, its IP address, one more text)
// and the hash of the newly authorised device.
struct MessageNewDeviceInfo {
    QString device;
    QString ipAddress;
    QString details;
    qint64 deviceHash = 0;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::MessageNewDeviceInfo)
