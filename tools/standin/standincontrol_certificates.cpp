// The encryption certificates the chats hand out.

#include <QDateTime>

#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

QList<QByteArray> StandinControl::activeCertificates(const QByteArray& loginHash) const {
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<QByteArray> list;
    SqliteStatement select(d->db.handle(),
                           "SELECT pem FROM certificates WHERE login_hash = ? AND revoked = 0"
                           " AND not_after > ? ORDER BY rowid");
    select.bind({loginHash, QDateTime::currentSecsSinceEpoch()});
    while (select.next()) list.append(select.blob(0));
    return list;
}

}  // namespace standin
}  // namespace nuvaro
