// The contacts backup restorer: the input is a backup file, merged into an empty contacts
// database.
//
// Properties: what a restore merged, packed again and restored into an empty database, packs
// into the same bytes (pack(restore(x)) is a fixed point), and that packed backup restores
// whole.

#include <QSqlQuery>

#include "core/storages/localcontactsstorage.h"
#include "core/storages/storagepacker.h"
#include "core/storages/storagerestorer.h"
#include "fuzzsupport.h"
#include "memoryfile.h"
#include "plaindatabase.h"

namespace {

struct Backup {
    QSqlDatabase db;
    std::unique_ptr<LocalContactsStorage> contacts;
    std::unique_ptr<StoragePacker> packer;
    std::unique_ptr<StorageRestorer> restorer;
};

Backup& backup() {
    static Backup* made = [] {
        fuzz::quietLogs();
        auto* b = new Backup;
        b->db = fuzz::memoryDatabase(QStringLiteral("fuzz-backup"));
        b->contacts = std::make_unique<LocalContactsStorage>(nullptr, b->db);
        b->packer = std::make_unique<StoragePacker>(nullptr, b->db);
        b->restorer = std::make_unique<StorageRestorer>(nullptr, b->db);
        const bool ready =
            b->contacts->initialize() && b->packer->initialize() && b->restorer->initialize();
        FUZZ_CHECK(ready, "the contacts database cannot be made");
        return b;
    }();
    return *made;
}

// Empty tables whose ids start again at 1, so that two restores of one backup match.
void empty() {
    QSqlQuery q(backup().db);
    for (const char* sql : {"DELETE FROM ContactCertificates", "DELETE FROM ContactCredentials",
                            "DELETE FROM Contacts", "DELETE FROM sqlite_sequence"}) {
        q.exec(QString::fromLatin1(sql));
    }
}

bool restore(const QByteArray& bytes) {
    MemoryFile file(bytes);
    file.open(CoreApi::FileOpenMode::Read);
    return backup().restorer->restore(file);
}

QByteArray pack() {
    MemoryFile file;
    file.open(CoreApi::FileOpenMode::Write);
    return backup().packer->getPack(file) ? file.data() : QByteArray();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    empty();
    // A damaged backup keeps the whole records before the damage: those are packed too.
    restore(fuzz::bytes(data, size));
    const QByteArray packed = pack();
    FUZZ_CHECK(!packed.isEmpty(), "merged contacts cannot be packed");
    empty();
    FUZZ_CHECK(restore(packed), "a packed backup does not restore whole");
    FUZZ_CHECK(pack() == packed, "contacts changed on their way round");
    return 0;
}

QList<QByteArray> fuzzSeeds() {
    empty();
    QSqlQuery q(backup().db);
    q.exec(QStringLiteral(
        "INSERT INTO Contacts(name, company, photo, blocked, favorites, lastRegisteredQuery, "
        "hiddenInContactList, found) VALUES ('User 1', 'Company', x'0102', 0, 1, 1600000000000, "
        "0, 1), ('Hidden', NULL, NULL, 1, 0, NULL, 1, 0), (NULL, '', x'', 0, 0, 0, 0, 0)"));
    q.exec(QStringLiteral(
        "INSERT INTO ContactCredentials(hash, contactId, original, type, registered) VALUES "
        "(x'00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff', 1, "
        "'user1@example.org', 1, 1), (x'ff', 1, 'alias', 2, 0), (x'ee', 2, 'hidden', 1, 1)"));
    q.exec(QStringLiteral(
        "INSERT INTO ContactCertificates(contactId, cert, serialNumber, confirmed) VALUES "
        "(1, 'TUlJQi1jZXJ0LTEwMDE=', 1001, 1), (2, 'TUlJQi1jZXJ0', 1002, 0)"));
    const QByteArray full = pack();
    empty();
    return {pack(), full};
}
