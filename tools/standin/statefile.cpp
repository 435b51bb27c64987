#include "statefile.h"

namespace nuvaro {
namespace standin {

bool StateFile::open(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A snapshot is acknowledged to clients right after it is written: it must survive a kill.
    return db_.open(path) &&
           db_.execScript("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                          "CREATE TABLE IF NOT EXISTS snapshots (name TEXT PRIMARY KEY, "
                          "value BLOB NOT NULL);");
}

QByteArray StateFile::load(const QString& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    SqliteStatement select(db_.handle(), "SELECT value FROM snapshots WHERE name = ?");
    if (!select.bind({name}) || !select.next()) {
        return QByteArray();
    }
    return select.blob(0);
}

bool StateFile::save(const QString& name, const QByteArray& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    SqliteStatement upsert(db_.handle(),
                           "INSERT INTO snapshots (name, value) VALUES (?, ?) "
                           "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
    return upsert.bind({name, bytes}) && upsert.exec();
}

}  // namespace standin
}  // namespace nuvaro
