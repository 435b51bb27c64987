/*
 * Stores a read pointer as two 64-bit integers, 16 bytes in all, chat id first; both directions
 * must agree on order and stream version.
 */
#include "cachedreadpointer.h"

#include <QDataStream>

namespace CoreApi {
namespace ApiV2 {

QByteArray CachedReadPointer::toByteArray() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_4);
    out << chatId << lastReadMessageId;
    return bytes;
}

std::optional<CachedReadPointer> CachedReadPointer::fromByteArray(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_5_4);
    CachedReadPointer pointer;
    in >> pointer.chatId >> pointer.lastReadMessageId;
    // Checked once after both reads, because a failed stream status persists.
    if (in.status() != QDataStream::Ok) {
        return std::nullopt;
    }
    return pointer;
}

}  // namespace ApiV2
}  // namespace CoreApi
