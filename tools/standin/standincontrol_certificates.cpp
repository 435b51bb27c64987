// The encryption certificates the chats hand out.

#include <QDateTime>

#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

QList<QByteArray> StandinControl::activeCertificates(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<QByteArray> list;
    // A removed device is written to no more.
    SqliteStatement select(d->db.handle(),
                           "SELECT c.pem FROM certificates c WHERE c.login_hash = ?"
                           " AND c.revoked = 0 AND c.not_after > ? AND NOT EXISTS (SELECT 1"
                           " FROM devices d WHERE d.login_hash = c.login_hash"
                           " AND d.device_hash = c.device_hash AND d.removed != 0)"
                           " ORDER BY c.rowid");
    select.bind({loginHash, QDateTime::currentSecsSinceEpoch()});
    while (select.next()) list.append(select.blob(0));
    return list;
}

}  // namespace standin
}  // namespace nuvaro
