#pragma once

// Named snapshots of the stand-in's state in one SQLite file, so that chats, members and
// messages outlive a restart of the program, each with the records appended since it was saved.
// Every call is thread-safe; a save or an append is on disk when it returns.

#include <QByteArray>
#include <QList>
#include <QString>
#include <mutex>

#include "sqlitedatabase.h"

namespace nuvaro {
namespace standin {

class StateFile {
public:
    bool open(const QString& path);
    // Empty when nothing was saved under the name.
    QByteArray load(const QString& name);
    // Replaces the snapshot and drops the records appended after the one before, which it holds.
    bool save(const QString& name, const QByteArray& bytes);
    // A change on top of the snapshot, kept without writing the snapshot again.
    bool append(const QString& name, const QByteArray& record);
    // The records appended since the snapshot was last saved, oldest first; false when they
    // could not be read.
    bool records(const QString& name, QList<QByteArray>& found);

private:
    std::mutex mutex_;
    SqliteDatabase db_;
};

}  // namespace standin
}  // namespace nuvaro
