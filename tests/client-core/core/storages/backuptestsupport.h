#pragma once

// Contacts backups in tests: contacts laid down with raw SQL in the tables of the contacts
// storage, backups written into and read from files of the encrypted container, and the record
// boundaries of a backup.

#include <QCryptographicHash>
#include <QDataStream>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>
#include <memory>

#include "core/cryptocontainer/containerfile.h"
#include "core/storages/localcontactsstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "encryptedstoragetestsupport.h"

namespace backuptest {

inline QByteArray credentialHash(const QString& text) {
    return QCryptographicHash::hash(text.toLower().toUtf8(), QCryptographicHash::Sha256);
}

// One contact as the tests lay it down; a null QVariant writes NULL.
struct ContactRow {
    QVariant name;
    QVariant company;
    QVariant photo;
    QVariant photoBig;
    qint64 flags = 0;
    bool blocked = false;
    bool favorites = false;
    bool invited = false;
    bool found = false;
    QVariant lastRegisteredQuery;
    // (credential text, registered)
    QList<QPair<QString, bool>> credentials;
    // serial numbers; the certificate bytes are derived from them
    QList<qint64> certificateSerials;
};

inline QByteArray certificateBytes(qint64 serial) {
    return QByteArray("MIIB-cert-").append(QByteArray::number(serial)).toBase64();
}

// Inserts the contact with its credentials and certificates; its id, or -1.
inline qint64 addContact(const QSqlDatabase& db, const ContactRow& row) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO Contacts(name, company, photo, photo_big, blocked, favorites, invited, "
        "found, lastRegisteredQuery, hiddenInContactList) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    q.addBindValue(row.name);
    q.addBindValue(row.company);
    q.addBindValue(row.photo);
    q.addBindValue(row.photoBig);
    q.addBindValue(row.blocked);
    q.addBindValue(row.favorites);
    q.addBindValue(row.invited);
    q.addBindValue(row.found);
    q.addBindValue(row.lastRegisteredQuery);
    q.addBindValue(row.flags);
    if (!q.exec()) {
        qWarning() << q.lastError().text();
        return -1;
    }
    const qint64 id = q.lastInsertId().toLongLong();
    for (const auto& credential : row.credentials) {
        q.prepare(
            QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, "
                           "registered) VALUES(?, ?, ?, 1, ?)"));
        q.addBindValue(credentialHash(credential.first));
        q.addBindValue(id);
        q.addBindValue(credential.first);
        q.addBindValue(credential.second);
        if (!q.exec()) {
            qWarning() << q.lastError().text();
            return -1;
        }
    }
    for (qint64 serial : row.certificateSerials) {
        q.prepare(
            QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, serialNumber, "
                           "confirmed) VALUES(?, ?, ?, 1)"));
        q.addBindValue(id);
        q.addBindValue(certificateBytes(serial));
        q.addBindValue(serial);
        if (!q.exec()) {
            qWarning() << q.lastError().text();
            return -1;
        }
    }
    return id;
}

// A registered contact "User <n>" with one certificate.
inline ContactRow registeredContact(int n) {
    ContactRow row;
    row.name = QStringLiteral("User %1").arg(n);
    row.company = QStringLiteral("Company %1").arg(n);
    row.photo = QByteArray(8 + n, char('a' + n % 26));
    row.lastRegisteredQuery = qint64(1600000000000LL + n);
    row.credentials = {{QStringLiteral("user%1@example.org").arg(n), true}};
    row.certificateSerials = {1000 + n};
    return row;
}

// The encrypted container with the contacts tables, and the backup components on it.
struct BackupFixture {
    BackupFixture() {
        const QSqlDatabase db = container.db();
        contacts = std::make_unique<LocalContactsStorage>(nullptr, db);
        packer = std::make_unique<StoragePacker>(nullptr, db);
        restorer = std::make_unique<StorageRestorer>(nullptr, db);
        ready = container.isReady() && contacts->initialize() && packer->initialize() &&
                restorer->initialize();
    }
    QSqlDatabase db() const { return container.db(); }

    // Packs into a new container file; the file's bytes, or a null array when getPack failed.
    QByteArray pack(const QString& path, bool* packed = nullptr) {
        auto file = container.container()->getFileDescriptor(path);
        if (file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
            return QByteArray();
        }
        const bool ok = packer->getPack(*file);
        file->close();
        if (packed) {
            *packed = ok;
        }
        return readFile(path);
    }

    QByteArray readFile(const QString& path) {
        auto file = container.container()->getFileDescriptor(path);
        if (file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            return QByteArray();
        }
        QByteArray data("");
        for (auto chunk = file->read(4096); chunk.first == CoreApi::FileResult::Ok;
             chunk = file->read(4096)) {
            data.append(chunk.second);
        }
        file->close();
        return data;
    }

    bool writeFile(const QString& path, const QByteArray& data) {
        auto file = container.container()->getFileDescriptor(path);
        if (file->open(CoreApi::FileOpenMode::Write) != CoreApi::FileResult::Ok) {
            return false;
        }
        const bool written = data.isEmpty() || file->write(data) == CoreApi::FileResult::Ok;
        return file->close() == CoreApi::FileResult::Ok && written;
    }

    // Restores from a container file, opened for reading at its start.
    bool restore(const QString& path) {
        auto file = container.container()->getFileDescriptor(path);
        if (file->open(CoreApi::FileOpenMode::Read) != CoreApi::FileResult::Ok) {
            return false;
        }
        const bool ok = restorer->restore(*file);
        file->close();
        return ok;
    }

    encryptedstoragetest::Container container;
    std::unique_ptr<LocalContactsStorage> contacts;
    std::unique_ptr<StoragePacker> packer;
    std::unique_ptr<StorageRestorer> restorer;
    bool ready = false;
};

// The offsets at which each record of a backup ends.
inline QList<int> recordEnds(const QByteArray& backup) {
    QList<int> ends;
    int position = 6;
    while (position + 4 <= backup.size()) {
        QDataStream in(backup.mid(position, 4));
        qint32 size = 0;
        in >> size;
        position += 4 + size;
        ends << position;
    }
    return ends;
}

inline int contactsCount(const QSqlDatabase& db) {
    return encryptedstoragetest::scalar(db, QStringLiteral("SELECT count(*) FROM Contacts"))
        .toInt();
}

}  // namespace backuptest
