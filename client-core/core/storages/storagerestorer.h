#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "storagerestorerinterface.h"

class CoreThread;

Q_DECLARE_LOGGING_CATEGORY(lcStorageRestorer)

// Merges a backup written by StoragePacker: a contact whose registered credential is known is
// matched (and only made visible again when it was hidden, never when it is the account's own
// contact), any other is added with its credentials and certificates. Each record is merged
// whole or not at all, in one transaction for the whole file. Works on the contacts tables
// directly; lives on the core execution thread.
class StorageRestorer : public StorageRestorerInterface {
    Q_OBJECT
public:
    struct Credential {
        QByteArray hash;
        qint8 type = 0;
        QString original;
        bool registered = false;
    };
    struct Certificate {
        QByteArray cert;
        bool confirmed = false;
        qint64 serialNumber = 0;
    };

    StorageRestorer(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db);
    ~StorageRestorer() override;

    bool restore(CoreApi::FileGeneratedInterface& file) override;

    // Refills the map of registered credential hashes; false when the contacts cannot be read.
    bool readExistsContacts();
    // Reads the count and the records and merges them; false when the file is damaged or a
    // record could not be merged.
    bool restoreContacts(CoreApi::FileGeneratedInterface& file);

private:
    struct Record;

    // Exactly count bytes, or false.
    static bool readExactly(CoreApi::FileGeneratedInterface& file, int count, QByteArray& data);
    static bool decodeRecord(const QByteArray& body, Record& record);
    bool mergeRecord(const Record& record);
    // Whether a failed insert only met a row stored already.
    bool isConstraintFailure() const;
    qint8 percentOf(quint32 done, quint32 count) const;

    quint32 recordsTotal_ = 0;
    // Registered credential hash -> (contact id, contact flag bits).
    QHash<QByteArray, QPair<qint64, qint64>> existingContacts_;
    // The account's own contact: a backup of another account may list the user as a contact.
    QSet<qint64> ownContacts_;
    QSqlDatabase database_;
};
