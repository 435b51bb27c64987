/*
 * Streams the record in one member order for writing and reading; neither operator sets a stream
 * version, so both sides must use the same one and change the order together.
 */
#include "servercallparams.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const ServerCallParams& p) {
    return out << p.callId << p.value2 << p.value3 << p.value4 << p.value5 << p.value6
               << p.value7 << p.value8 << p.value9 << p.value10 << p.value11 << p.oldCallId
               << p.value13 << p.value14;
}

QDataStream& operator>>(QDataStream& in, ServerCallParams& p) {
    return in >> p.callId >> p.value2 >> p.value3 >> p.value4 >> p.value5 >> p.value6 >>
           p.value7 >> p.value8 >> p.value9 >> p.value10 >> p.value11 >> p.oldCallId >>
           p.value13 >> p.value14;
}
