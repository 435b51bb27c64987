#pragma once

// Named snapshots of the stand-in's state in one SQLite file, so that chats, members and
// messages outlive a restart of the program. Every call is thread-safe; a save is on disk when
// it returns.

#include <QByteArray>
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
    bool save(const QString& name, const QByteArray& bytes);

private:
    std::mutex mutex_;
    SqliteDatabase db_;
};

}  // namespace standin
}  // namespace nuvaro
