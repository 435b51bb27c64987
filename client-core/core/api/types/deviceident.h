#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>

namespace CoreApi {

// The identity of the current device.
struct DeviceIdent {
    // The positive CityHash of the stored device id.
    quint64 deviceHash = 0;
    QString deviceName;
    // UTF-8 of the platform's unique device identifier.
    QByteArray deviceUniqueHash;
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::DeviceIdent)
