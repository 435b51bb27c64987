#include "devicesinfo.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

QDataStream& operator<<(QDataStream& stream, const DevicesInfo& info) {
    return stream << info.peerDeviceIds << info.deviceIds << info.memberDeviceIds;
}

QDataStream& operator>>(QDataStream& stream, DevicesInfo& info) {
    // The counts come from stored or received bytes: each is checked against what is left.
    using nuvaro::stream::readList;
    if (!readList(stream, info.peerDeviceIds) || !readList(stream, info.deviceIds) ||
        !readList(stream, info.memberDeviceIds)) {
        info = DevicesInfo();
    }
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
