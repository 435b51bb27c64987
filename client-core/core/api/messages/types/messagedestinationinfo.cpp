#include "messagedestinationinfo.h"

#include <QDataStream>
#include <QPair>

#include "core/api/messages/types/devicesinfo.h"
#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

using nuvaro::stream::readOrKeep;

QDataStream& operator<<(QDataStream& stream, const MessageDestinationInfo& d) {
    // The certificate list and the device lists are kept empty in the stored form: the upload
    // gets both again before it is encrypted.
    stream << qint8(2) << d.senderHash << d.receivers << QList<QPair<quint32, QByteArray>>()
           << d.targetDeviceId << d.publicHeaderHash << DevicesInfo() << d.noPush;
    return stream;
}

QDataStream& operator>>(QDataStream& stream, MessageDestinationInfo& d) {
    qint8 version = 0;
    QList<QPair<quint32, QByteArray>> certificates;
    if (!(readOrKeep(stream, version) && readOrKeep(stream, d.senderHash) &&
          readOrKeep(stream, d.receivers) && readOrKeep(stream, certificates) &&
          readOrKeep(stream, d.targetDeviceId) && readOrKeep(stream, d.publicHeaderHash))) {
        return stream;
    }
    DevicesInfo devices;
    stream >> devices;
    readOrKeep(stream, d.noPush);
    return stream;
}

}  // namespace ApiV2
}  // namespace CoreApi
