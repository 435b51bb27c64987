/*
 * Reads the nine fields in declaration order; value6 is the one 32-bit integer.
 */
#include "_cmessagestatus.h"

#include <QDataStream>

QDataStream& operator>>(QDataStream& in, _CMessageStatus& s) {
    return in >> s.value1 >> s.value2 >> s.value3 >> s.value4 >> s.value5 >> s.value6 >> s.value7 >>
           s.value8 >> s.value9;
}
