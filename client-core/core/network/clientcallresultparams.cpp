/*
 * Writes and reads the nine fields in the same order; their widths differ, so a change to one
 * operator needs its match in the other.
 */
#include "clientcallresultparams.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const ClientCallResultParams& p) {
    return out << p.value1 << p.value2 << p.value3 << p.value4 << p.value5 << p.value6 << p.value7
               << p.value8 << p.value9;
}

QDataStream& operator>>(QDataStream& in, ClientCallResultParams& p) {
    return in >> p.value1 >> p.value2 >> p.value3 >> p.value4 >> p.value5 >> p.value6 >>
           p.value7 >> p.value8 >> p.value9;
}
