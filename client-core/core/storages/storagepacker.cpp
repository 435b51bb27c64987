#include "storagepacker.h"

#include <QBuffer>
#include <QDataStream>
#include <QSqlQuery>
#include <QSqlRecord>

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcStoragePacker, "c.other.st")

namespace {

constexpr int kStreamVersion = 16;

qint8 percentOf(quint32 done, quint32 total) {
    if (total == 0) {
        return 100;
    }
    const quint32 percent = (100u * done) / total;
    return static_cast<qint8>(percent > 100 ? 100 : percent);
}

// Writes count over the placeholder at position and returns to the end of the buffer.
void patchCount(QDataStream& out, qint64 position, int count) {
    QIODevice* device = out.device();
    const qint64 end = device->size();
    device->seek(position);
    out << static_cast<qint8>(static_cast<quint8>(count));
    device->seek(end);
}

}  // namespace

StoragePacker::StoragePacker(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db)
    : database_(db) {
    if (thread) {
        moveToThread(thread.get());
    }
}

StoragePacker::~StoragePacker() = default;

int StoragePacker::getTableRecordsCount(const QString& table) {
    QSqlQuery q(database_);
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !exec(q, false) ||
        !q.next()) {
        return 0;
    }
    return q.value(0).toInt();
}

bool StoragePacker::getPack(CoreApi::FileGeneratedInterface& file) {
    incomplete_ = false;
    const int rows = getTableRecordsCount(QStringLiteral("Contacts"));
    // A count the header cannot carry would make the file unreadable: refuse before writing.
    if (rows > kMaxRecords) {
        qCWarning(lcStoragePacker) << objectName() << "too many contacts for one backup:" << rows;
        recordsCount_ = 0;
        return false;
    }
    recordsCount_ = rows;

    QByteArray header;
    {
        QDataStream out(&header, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << static_cast<qint32>(recordsCount_) << static_cast<qint16>(recordsCount_);
    }
    if (file.write(header) != CoreApi::FileResult::Ok) {
        qCWarning(lcStoragePacker) << objectName() << "unable to write the backup header";
        return false;
    }
    const int walked = packContacts(file);
    return walked == recordsCount_ && !incomplete_;
}

int StoragePacker::packContacts(CoreApi::FileGeneratedInterface& file) {
    QSqlQuery contacts(database_);
    contacts.setForwardOnly(true);
    if (!contacts.prepare(QStringLiteral("SELECT * FROM Contacts")) || !exec(contacts, false)) {
        return 0;
    }
    QSqlQuery credentials(database_);
    credentials.setForwardOnly(true);
    credentials.prepare(
        QStringLiteral("SELECT * FROM ContactCredentials WHERE contactId = :contactId"));
    QSqlQuery certificates(database_);
    certificates.setForwardOnly(true);
    certificates.prepare(
        QStringLiteral("SELECT * FROM ContactCertificates WHERE contactId = :contactId"));

    int walked = 0;
    while (contacts.next()) {
        ++walked;
        const QSqlRecord row = contacts.record();
        const qint64 contactId = row.value(QStringLiteral("id")).toLongLong();

        QByteArray buffer;
        QDataStream out(&buffer, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << qint32(0) << contactId << row.value(QStringLiteral("name")).toString()
            << row.value(QStringLiteral("company")).toString()
            << row.value(QStringLiteral("photo")).toByteArray()
            << row.value(QStringLiteral("photo_big")).toByteArray()
            << row.value(QStringLiteral("lastRegisteredQuery")).toLongLong()
            << row.value(QStringLiteral("blocked")).toBool()
            << row.value(QStringLiteral("favorites")).toBool()
            << row.value(QStringLiteral("invited")).toBool()
            << row.value(QStringLiteral("hiddenInContactList")).toLongLong()
            << row.value(QStringLiteral("found")).toBool();

        qint64 countPosition = out.device()->pos();
        out << qint8(0);
        int count = 0;
        credentials.bindValue(QStringLiteral(":contactId"), contactId);
        if (exec(credentials, false)) {
            while (credentials.next()) {
                if (count == kMaxEntries) {
                    qCWarning(lcStoragePacker) << objectName() << "contact" << contactId
                                               << "has more credentials than a backup record holds";
                    incomplete_ = true;
                    break;
                }
                out << credentials.value(QStringLiteral("hash")).toByteArray()
                    << static_cast<qint8>(credentials.value(QStringLiteral("type")).toInt())
                    << credentials.value(QStringLiteral("original")).toString()
                    << credentials.value(QStringLiteral("registered")).toBool();
                ++count;
            }
        }
        credentials.finish();
        if (count != 0) {
            patchCount(out, countPosition, count);
        }

        countPosition = out.device()->pos();
        out << qint8(0);
        count = 0;
        certificates.bindValue(QStringLiteral(":contactId"), contactId);
        if (exec(certificates, false)) {
            while (certificates.next()) {
                if (count == kMaxEntries) {
                    qCWarning(lcStoragePacker)
                        << objectName() << "contact" << contactId
                        << "has more certificates than a backup record holds";
                    incomplete_ = true;
                    break;
                }
                out << certificates.value(QStringLiteral("cert")).toByteArray()
                    << certificates.value(QStringLiteral("confirmed")).toBool()
                    << certificates.value(QStringLiteral("serialNumber")).toLongLong();
                ++count;
            }
        }
        certificates.finish();
        if (count != 0) {
            patchCount(out, countPosition, count);
        }

        out.device()->seek(0);
        out << static_cast<qint32>(buffer.size() - 4);
        if (file.write(buffer) != CoreApi::FileResult::Ok) {
            qCWarning(lcStoragePacker)
                << objectName() << "unable to write the record of contact" << contactId;
            incomplete_ = true;
            break;
        }
        emit progressChanged(
            percentOf(static_cast<quint32>(walked), static_cast<quint32>(recordsCount_)));
    }
    contacts.finish();
    return walked;
}
