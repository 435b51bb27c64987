#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "storagepackerinterface.h"

class CoreThread;

Q_DECLARE_LOGGING_CATEGORY(lcStoragePacker)

// Backup file: a header (qint32 total, qint16 count: the number of records) and one record per
// contact (qint32 body length, then the body), all in QDataStream version 16, big-endian. Works
// on the contacts tables directly; lives on the core execution thread.
class StoragePacker : public StoragePackerInterface {
    Q_OBJECT
public:
    StoragePacker(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db);
    ~StoragePacker() override;

    bool getPack(CoreApi::FileGeneratedInterface& file) override;

    // The table's row count; 0 when it cannot be counted.
    int getTableRecordsCount(const QString& table);
    // Writes one record per contact; the number of contacts walked, 0 when they cannot be read.
    int packContacts(CoreApi::FileGeneratedInterface& file);

private:
    // The records a backup can hold: its count is 16 bits.
    static constexpr int kMaxRecords = 0xFFFF;
    // Per record, the credentials and the certificates are counted in 8 bits.
    static constexpr int kMaxEntries = 0xFF;

    int recordsCount_ = 0;
    // Set when a record could not be written whole.
    bool incomplete_ = false;
    QSqlDatabase database_;
};
