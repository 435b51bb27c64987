/*
 * Reads a contacts backup record by record and merges it into the contacts tables inside one
 * transaction. restore reads the header, loads the registered credential hashes already stored,
 * then hands over to restoreContacts, which reads, decodes and merges one record at a time. The
 * hash map and the set of own contacts must be filled before the first merge, because they decide
 * whether a record updates a contact or adds one. A savepoint around each record undoes a
 * half-merged one without losing those before it. Reading stops at the first damaged record, and
 * what was merged until then is still committed.
 */
#include "storagerestorer.h"

#include <QDataStream>
#include <QSqlQuery>

#include "core/cryptocontainer/filegeneratedinterface.h"
#include "core/utils/boundedstream.h"
#include "core/utils/corethreadpool.h"

// The debug lines here carry ids, sizes and record numbers, not names or credentials.
Q_LOGGING_CATEGORY(lcStorageRestorer, "c.other.st")

namespace {

// Must equal the version the backup was written with, since the encoding of streamed types depends
// on it.
constexpr int kStreamVersion = 16;
// SQLite's primary result code for a violated constraint.
constexpr int kSqliteConstraint = 19;
// Contact flag bit: not shown in the contact list.
constexpr qint64 kHiddenBit = 1;

// One name serves for each record because mergeRecord releases the savepoint before the next
// record sets it again.
const QString sRecordSavepoint = QStringLiteral("storage_restorer_record");

// Turns the raw bytes of one stored integer into its value, most significant byte first: 00 00 01
// 02 gives 258 as a qint32. Callers pass exactly as many bytes as T has, which readExactly
// ensures.
template <typename T>
T decode(const QByteArray& bytes) {
    QDataStream in(bytes);
    in.setVersion(kStreamVersion);
    T value = 0;
    in >> value;
    return value;
}

}  // namespace

// One decoded record. decodeRecord fills it in the stored order, and mergeRecord reads it without
// changing it.
struct StorageRestorer::Record {
    // The id the contact had in the database that was backed up. It is read to keep the stream in
    // step but not used for the merge, as the same number may belong to another contact here.
    qint64 id = 0;
    QString name;
    QString company;
    QByteArray photo;
    QByteArray photoBig;
    qint64 lastRegisteredQuery = 0;
    bool blocked = false;
    bool favorites = false;
    bool invited = false;
    // Bit set stored in the hiddenInContactList column; kHiddenBit is tested on it.
    qint64 flags = 0;
    bool found = false;
    QList<Credential> credentials;
    QList<Certificate> certificates;
};

// The database handle shares its connection with the caller's copy. The thread pointer is not
// kept, so this object does not extend the thread's life; with a null thread it stays on the
// thread that created it.
StorageRestorer::StorageRestorer(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db)
    : database_(db) {
    if (thread) {
        moveToThread(thread.get());
    }
}

StorageRestorer::~StorageRestorer() {
    existingContacts_.clear();
    ownContacts_.clear();
}

// One read may deliver less than asked for, so the loop asks for the remainder until count bytes
// are there. An error or an empty chunk ends it, which also prevents endless looping at the end of
// the file. On false, data may hold the part that did arrive.
bool StorageRestorer::readExactly(CoreApi::FileGeneratedInterface& file, int count,
                                  QByteArray& data) {
    data.clear();
    while (data.size() < count) {
        const auto chunk = file.read(count - data.size());
        if (chunk.first != CoreApi::FileResult::Ok || chunk.second.isEmpty()) {
            return false;
        }
        data.append(chunk.second);
    }
    return data.size() == count;
}

bool StorageRestorer::restore(CoreApi::FileGeneratedInterface& file) {
    QByteArray header;
    if (!readExactly(file, 4, header)) {
        qCDebug(lcStorageRestorer) << objectName() << "restore: no backup header";
        return false;
    }
    const qint32 total = decode<qint32>(header);
    // The total only scales the progress. A zero or negative one becomes 0, which makes percentOf
    // use the record count instead.
    recordsTotal_ = total > 0 ? static_cast<quint32>(total) : 0;

    // Begun before the contacts are read, so that the lookup and the merges belong to the same
    // transaction.
    if (!database_.transaction()) {
        qCDebug(lcStorageRestorer) << objectName() << "restore: unable to begin a transaction"
                                   << database_.lastError().text();
        return false;
    }
    if (!readExistsContacts()) {
        database_.rollback();
        return false;
    }
    const bool complete = restoreContacts(file);
    // The whole records merged before a damaged one stay.
    if (!database_.commit()) {
        qCDebug(lcStorageRestorer)
            << objectName() << "restore: commit failed" << database_.lastError().text();
        // Ends the transaction that the failed commit may have left open, so the connection can
        // begin another one.
        database_.rollback();
        return false;
    }
    if (!complete) {
        qCDebug(lcStorageRestorer)
            << objectName() << "restore: the backup is damaged or was not merged whole";
    }
    return complete;
}

bool StorageRestorer::readExistsContacts() {
    existingContacts_.clear();
    ownContacts_.clear();
    // A database without an Accounts table is accepted: the set of own contacts then stays empty.
    if (database_.tables().contains(QStringLiteral("Accounts"))) {
        QSqlQuery accounts(database_);
        accounts.setForwardOnly(true);
        if (!accounts.prepare(QStringLiteral("SELECT contactId FROM Accounts")) ||
            !exec(accounts, false)) {
            return false;
        }
        while (accounts.next()) {
            ownContacts_.insert(accounts.value(0).toLongLong());
        }
        accounts.finish();
    }
    QSqlQuery contacts(database_);
    contacts.setForwardOnly(true);
    if (!contacts.prepare(QStringLiteral("SELECT id, hiddenInContactList FROM Contacts")) ||
        !exec(contacts, false)) {
        return false;
    }
    // Prepared once and run again for each contact with a new id bound; finish resets it between
    // the runs.
    QSqlQuery hashes(database_);
    hashes.setForwardOnly(true);
    hashes.prepare(QStringLiteral(
        "SELECT hash FROM ContactCredentials WHERE registered = 1 AND contactId = :contactId"));
    while (contacts.next()) {
        const qint64 contactId = contacts.value(0).toLongLong();
        const qint64 flags = contacts.value(1).toLongLong();
        qCDebug(lcStorageRestorer) << objectName() << "contactId:" << contactId;
        hashes.bindValue(QStringLiteral(":contactId"), contactId);
        if (exec(hashes, false)) {
            while (hashes.next()) {
                existingContacts_.insert(hashes.value(0).toByteArray(),
                                         qMakePair(contactId, flags));
            }
        }
        hashes.finish();
    }
    contacts.finish();
    return true;
}

bool StorageRestorer::restoreContacts(CoreApi::FileGeneratedInterface& file) {
    QByteArray bytes;
    if (!readExactly(file, 2, bytes)) {
        qCDebug(lcStorageRestorer) << objectName() << "restore: no record count";
        return false;
    }
    // The count is stored signed but meant unsigned: the bytes FF FE decode to -2 and become
    // 65534. It is widened to 32 bits so that k can pass 65535 and end the loop.
    const quint32 count = static_cast<quint16>(decode<qint16>(bytes));
    for (quint32 k = 1; k <= count; ++k) {
        if (!readExactly(file, 4, bytes)) {
            qCDebug(lcStorageRestorer) << objectName() << "restore: record" << k << "missing";
            return false;
        }
        const qint32 size = decode<qint32>(bytes);
        qCDebug(lcStorageRestorer) << objectName() << "recordSize:" << size;
        QByteArray body;
        // Fresh for each round, because decodeRecord appends to the lists and would otherwise mix
        // in the previous record's entries.
        Record record;
        // The checks run left to right: a body is read only for a positive size and decoded only
        // when it arrived whole.
        if (size <= 0 || !readExactly(file, size, body) || !decodeRecord(body, record)) {
            qCDebug(lcStorageRestorer) << objectName() << "restore: record" << k << "is damaged";
            return false;
        }
        if (!mergeRecord(record)) {
            return false;
        }
        // Sent before the commit in restore, so 100 percent does not yet mean that the data is
        // stored.
        emit progressChanged(percentOf(k, count));
    }
    return true;
}

// Reads the fields in the order they were written; changing that order breaks existing backups.
// The record may be partly filled when this returns false, so it must then be dropped.
bool StorageRestorer::decodeRecord(const QByteArray& body, Record& record) {
    QDataStream in(body);
    in.setVersion(kStreamVersion);
    in >> record.id >> record.name >> record.company >> record.photo >> record.photoBig >>
        record.lastRegisteredQuery >> record.blocked >> record.favorites >> record.invited >>
        record.flags >> record.found;
    quint8 count = 0;
    in >> count;
    // Smallest stored forms: hash, type, original text and flag; certificate, flag and serial.
    constexpr qint64 kMinCredentialBytes = 4 + 1 + 4 + 1;
    constexpr qint64 kMinCertificateBytes = 4 + 1 + 8;
    // Rejects a count the remaining bytes cannot hold before anything is appended: 3 credentials
    // need at least 30 bytes. It also fails when one of the fields above could not be read.
    if (!nuvaro::stream::checkCount(in, count, kMinCredentialBytes)) {
        return false;
    }
    for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Credential credential;
        in >> credential.hash >> credential.type >> credential.original >> credential.registered;
        record.credentials.append(credential);
    }
    count = 0;
    in >> count;
    if (!nuvaro::stream::checkCount(in, count, kMinCertificateBytes)) {
        return false;
    }
    for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Certificate certificate;
        in >> certificate.cert >> certificate.confirmed >> certificate.serialNumber;
        record.certificates.append(certificate);
    }
    // A body is exactly one record: missing or left-over bytes mean damage.
    return in.status() == QDataStream::Ok && in.atEnd();
}

// Judges lastError_ as it stands, so call it straight after the failed insert. The low byte of
// SQLite's extended codes is the primary code: 2067, a unique violation, masks to 19. An error
// without a numeric code does not count as a constraint failure.
bool StorageRestorer::isConstraintFailure() const {
    bool ok = false;
    const int code = lastError_.nativeErrorCode().toInt(&ok);
    return ok && (code & 0xFF) == kSqliteConstraint;
}

bool StorageRestorer::mergeRecord(const Record& record) {
    QSqlQuery q(database_);
    if (!q.prepare(QStringLiteral("SAVEPOINT ") + sRecordSavepoint) || !exec(q, false)) {
        return false;
    }
    // Closes the savepoint on each path after it was set. ROLLBACK TO undoes the changes but keeps
    // the savepoint, so RELEASE has to follow in both cases. Releasing does not commit, as the
    // outer transaction is still open.
    const auto finish = [this, &q](bool merged) {
        if (!merged) {
            q.exec(QStringLiteral("ROLLBACK TO ") + sRecordSavepoint);
        }
        q.exec(QStringLiteral("RELEASE ") + sRecordSavepoint);
        return merged;
    };

    // Points into existingContacts_, which must not be changed while this is in use. The first
    // registered credential with a known hash decides; unregistered ones are skipped, as the map
    // holds only registered hashes.
    const QPair<qint64, qint64>* existing = nullptr;
    for (const Credential& credential : record.credentials) {
        if (credential.registered) {
            const auto found = existingContacts_.constFind(credential.hash);
            if (found != existingContacts_.constEnd()) {
                existing = &found.value();
                break;
            }
        }
    }

    if (existing) {
        // Nothing is written, and the record still counts as merged, when the stored contact is
        // visible, the backup has it hidden too, or it is the user's own. With stored flags 1 and
        // record flags 0, a contact that is not the user's own goes on to the update.
        if ((existing->second & kHiddenBit) == 0 || (record.flags & kHiddenBit) != 0 ||
            ownContacts_.contains(existing->first)) {
            return finish(true);
        }
        q.prepare(QStringLiteral(
            "UPDATE Contacts SET hiddenInContactList = 0, name = :name, company = :company, "
            "photo = :photo, photo_big = :photo_big  WHERE id = :id"));
        q.bindValue(QStringLiteral(":name"), record.name);
        q.bindValue(QStringLiteral(":company"), record.company);
        q.bindValue(QStringLiteral(":photo"), record.photo);
        q.bindValue(QStringLiteral(":photo_big"), record.photoBig);
        q.bindValue(QStringLiteral(":id"), existing->first);
        return finish(exec(q, false));
    }

    q.prepare(QStringLiteral(
        "INSERT INTO Contacts(name, company, photo, photo_big, lastRegisteredQuery,blocked, "
        "favorites, invited, hiddenInContactList, found) VALUES (:name, :company, :photo, "
        ":photo_big, :lastRegisteredQuery,:blocked, :favorites, :invited, :hiddenInContactList, "
        ":found)"));
    q.bindValue(QStringLiteral(":name"), record.name);
    q.bindValue(QStringLiteral(":company"), record.company);
    q.bindValue(QStringLiteral(":photo"), record.photo);
    q.bindValue(QStringLiteral(":photo_big"), record.photoBig);
    q.bindValue(QStringLiteral(":lastRegisteredQuery"), record.lastRegisteredQuery);
    q.bindValue(QStringLiteral(":blocked"), record.blocked);
    q.bindValue(QStringLiteral(":favorites"), record.favorites);
    q.bindValue(QStringLiteral(":invited"), record.invited);
    q.bindValue(QStringLiteral(":hiddenInContactList"), record.flags);
    q.bindValue(QStringLiteral(":found"), record.found);
    if (!exec(q, false)) {
        return finish(false);
    }
    // Must be read before q is prepared again for the credentials, which need the new row's id.
    const qint64 contactId = q.lastInsertId().toLongLong();

    // A credential hash or certificate serial stored already is left as it is.
    q.prepare(
        QStringLiteral("INSERT INTO ContactCredentials(hash, contactId, original, type, "
                       "registered) VALUES(:hash, :contactId, :original, :type, "
                       ":registered)"));
    for (const Credential& credential : record.credentials) {
        q.bindValue(QStringLiteral(":hash"), credential.hash);
        q.bindValue(QStringLiteral(":contactId"), contactId);
        q.bindValue(QStringLiteral(":original"), credential.original);
        q.bindValue(QStringLiteral(":type"), static_cast<int>(credential.type));
        q.bindValue(QStringLiteral(":registered"), credential.registered);
        // A failed insert undoes only its own statement in SQLite, so after a constraint failure
        // the loop can go on. Other errors undo the whole record, including the contact row.
        if (!exec(q, false) && !isConstraintFailure()) {
            return finish(false);
        }
    }
    q.prepare(
        QStringLiteral("INSERT INTO ContactCertificates(contactId, cert, serialNumber, "
                       "confirmed) VALUES(:contactId, :cert, :serialNumber, :confirmed)"));
    for (const Certificate& certificate : record.certificates) {
        q.bindValue(QStringLiteral(":contactId"), contactId);
        q.bindValue(QStringLiteral(":cert"), certificate.cert);
        q.bindValue(QStringLiteral(":serialNumber"), certificate.serialNumber);
        q.bindValue(QStringLiteral(":confirmed"), certificate.confirmed);
        if (!exec(q, false) && !isConstraintFailure()) {
            return finish(false);
        }
    }
    return finish(true);
}

qint8 StorageRestorer::percentOf(quint32 done, quint32 count) const {
    // A damaged header may carry no total: the record count stands in.
    const quint32 divisor = recordsTotal_ != 0 ? recordsTotal_ : count;
    if (divisor == 0) {
        return 100;
    }
    // With a total of 8, the third record gives 300 / 8 = 37. The product fits 32 bits, as done is
    // at most 65535. A total smaller than the real count would exceed 100, hence the cap: 3 of a
    // stated 2 gives 150, reported as 100.
    const quint32 percent = (100u * done) / divisor;
    return static_cast<qint8>(percent > 100 ? 100 : percent);
}
