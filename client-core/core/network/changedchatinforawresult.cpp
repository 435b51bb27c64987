/*
 * Reads the six fields in order, the message through its own operator.
 */
#include "changedchatinforawresult.h"

#include <QDataStream>

QDataStream& operator>>(QDataStream& in, ChangedChatInfoRawResult& info) {
    return in >> info.value1 >> info.message >> info.value3 >> info.value4 >> info.value5 >>
           info.value6;
}
