/*
 * Reads a FileForDevice field by field; the chain's order is the wire layout.
 */
#include "filefordevice.h"

#include <QDataStream>

QDataStream& operator>>(QDataStream& in, FileForDevice& f) {
    return in >> f.value1 >> f.value2 >> f.value3 >> f.value4 >> f.value5 >> f.value6 >> f.value7 >>
           f.value8 >> f.value9 >> f.value10 >> f.value11;
}
