/*
 * Streams one contact record to and from a QDataStream; flags cross as qint16, so 0x8000 travels
 * as -32768 and returns unchanged.
 */
#include "contactlistrecord.h"

#include <QDataStream>

QDataStream& operator<<(QDataStream& out, const ContactListRecord& record) {
    return out << record.loginHash << record.updateTimestamp << qint16(record.flags);
}

QDataStream& operator>>(QDataStream& in, ContactListRecord& record) {
    qint16 flags = 0;
    in >> record.loginHash >> record.updateTimestamp >> flags;
    record.flags = quint16(flags);
    return in;
}
