/*
 * Turns a deletion request into bytes and back: the flag, a 32-bit count, then a sender hash and
 * message id for each message. Writer and reader must keep the same order and stream version.
 */
#include "cacheddeletion.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

namespace CoreApi {
namespace ApiV2 {

QByteArray CachedDeletion::toByteArray() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << deleteEverywhere << quint32(messages.size());
    for (const DeletedMessage& message : messages) {
        out << message.senderHash << message.senderMessageId;
    }
    return bytes;
}

std::optional<CachedDeletion> CachedDeletion::fromByteArray(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    CachedDeletion deletion;
    in >> deletion.deleteEverywhere;
    // The count is tested against the remaining bytes before the loop: 3 messages need at least 3
    // * 12 = 36.
    quint32 count = 0;
    // Each message takes at least a byte array length and its id.
    if (in.status() != QDataStream::Ok || !nuvaro::stream::readCount(in, count, 4 + 8)) {
        return std::nullopt;
    }
    for (quint32 i = 0; i < count; ++i) {
        DeletedMessage message;
        in >> message.senderHash >> message.senderMessageId;
        // One truncated message rejects the whole request, so no partial deletion is returned.
        if (in.status() != QDataStream::Ok) {
            return std::nullopt;
        }
        deletion.messages.append(message);
    }
    return deletion;
}

}  // namespace ApiV2
}  // namespace CoreApi
