/*
 * Reads a changed chat as nine fixed fields followed by its list of last messages.
 */
#include "changedchatinforawresultv2.h"

#include <QDataStream>

#include "core/utils/boundedstream.h"

QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResultV2::LastMessageData& data) {
    return in >> data.value1 >> data.value2 >> data.value3 >> data.value4 >> data.value5 >>
           data.value6;
}

QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResultV2& info) {
    in >> info.value1 >> info.value2 >> info.value3 >> info.value4 >> info.value5 >> info.value6 >>
        info.value7 >> info.value8 >> info.value9;
    // Must stay last, as the list follows the fixed fields in the stream.
    nuvaro::stream::readList(in, info.lastMessages);
    return in;
}
