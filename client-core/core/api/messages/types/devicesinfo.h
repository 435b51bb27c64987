#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>

class QDataStream;

namespace CoreApi {
namespace ApiV2 {

// The recipient devices of a chat for which a public header holds a wrapped key.
struct DevicesInfo {
    // The user's own devices.
    QList<quint64> deviceIds;
    // The single-chat peer's devices.
    QList<quint64> peerDeviceIds;
    // Per group-chat member: login hash and device ids.
    QList<QPair<QByteArray, QList<quint64>>> memberDeviceIds;
};

// Stream form: peerDeviceIds, deviceIds, memberDeviceIds (the second list first), each as a
// 32-bit count followed by the elements; no version byte. A damaged form reads as an empty
// DevicesInfo with the stream's status not Ok.
QDataStream& operator<<(QDataStream& stream, const DevicesInfo& info);
QDataStream& operator>>(QDataStream& stream, DevicesInfo& info);

}  // namespace ApiV2
}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::ApiV2::DevicesInfo)
