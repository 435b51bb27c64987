#pragma once

#include "sqlqueryhelper.h"

namespace CoreApi {
class FileGeneratedInterface;
}

// Merges a contacts backup into the contacts.
class StorageRestorerInterface : public SqlQueryHelper {
    Q_OBJECT
public:
    StorageRestorerInterface() : SqlQueryHelper(true) {}
    ~StorageRestorerInterface() override = default;

    // Reads a backup from the start of a file opened for reading and merges it. True when the
    // whole backup was merged; false when nothing could be merged, or when the file is damaged
    // or the merge failed part way (the whole records before that point stay merged).
    virtual bool restore(CoreApi::FileGeneratedInterface& file) = 0;

signals:
    // After each record: the percentage of records merged.
    void progressChanged(qint8 percent);
};
