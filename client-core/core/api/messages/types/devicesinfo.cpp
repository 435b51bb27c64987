#include "devicesinfo.h"

#include <QDataStream>

namespace CoreApi {
namespace ApiV2 {

QDataStream& operator<<(QDataStream& stream, const DevicesInfo& info) {
    return stream << info.peerDeviceIds << info.deviceIds << info.memberDeviceIds;
}

QDataStream& operator>>(QDataStream& stream, DevicesInfo& info) {
    return stream >> info.peerDeviceIds >> info.deviceIds >> info.memberDeviceIds;
}

}  // namespace ApiV2
}  // namespace CoreApi
