#pragma once

#include "sqlqueryhelper.h"

namespace CoreApi {
class FileGeneratedInterface;
}

// Writes every contact, with its credentials and certificates, into a backup file.
class StoragePackerInterface : public SqlQueryHelper {
    Q_OBJECT
public:
    StoragePackerInterface() : SqlQueryHelper(true) {}
    ~StoragePackerInterface() override = default;

    // Writes the whole backup at the position of a file opened for writing; true only when the
    // backup is complete.
    virtual bool getPack(CoreApi::FileGeneratedInterface& file) = 0;

signals:
    // After each record: the percentage of records written.
    void progressChanged(qint8 percent);
};
