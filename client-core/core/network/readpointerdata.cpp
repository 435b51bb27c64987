#include "readpointerdata.h"

#include <QDataStream>

QDataStream& operator>>(QDataStream& in, ReadPointerData& data) {
    return in >> data.chatIdOnServer >> data.readerLoginHash >> data.lastReadMessageId;
}
