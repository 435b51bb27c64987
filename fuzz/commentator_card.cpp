// The reader of a channel commentator's packed card (a version byte, name, company, avatar).
//
// Properties: the fields never hold more than the input's bytes; a card that reads whole,
// written again, reads back the same.

#include <QDataStream>

#include "core/models/contactsmodel.h"
#include "fuzzsupport.h"

namespace {

QByteArray writeCard(qint8 version, const QString& name, const QString& company,
                     const QByteArray& avatar) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(16);
    out << version << name << company << avatar;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::quietLogs();
    const QByteArray blob = fuzz::bytes(data, size);
    QString name;
    QString company;
    QByteArray avatar;
    const bool whole = ContactsModel::readCommentatorVCard(blob, name, company, avatar);
    FUZZ_CHECK(name.size() * 2 + company.size() * 2 + avatar.size() <= blob.size(),
               "fields hold more than the card's bytes");
    if (whole) {
        QString name2;
        QString company2;
        QByteArray avatar2;
        FUZZ_CHECK(ContactsModel::readCommentatorVCard(
                       writeCard(blob.isEmpty() ? 0 : qint8(blob[0]), name, company, avatar), name2,
                       company2, avatar2),
                   "written card does not read whole");
        FUZZ_CHECK(name2 == name && company2 == company && avatar2 == avatar,
                   "written card reads back different");
    }
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    return {writeCard(1, QStringLiteral("Reader"), QStringLiteral("Acme"), QByteArray(30, 'a')),
            writeCard(0, QString(), QString(), QByteArray()),
            writeCard(1, QStringLiteral("Only a name"), QString(), QByteArray()).left(9)};
}
