#include "statefile.h"

namespace nuvaro {
namespace standin {

bool StateFile::open(const QString& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A snapshot is acknowledged to clients right after it is written: it must survive a kill.
    return db_.open(path) &&
           db_.execScript(
               "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
               "CREATE TABLE IF NOT EXISTS snapshots (name TEXT PRIMARY KEY, "
               "value BLOB NOT NULL);"
               "CREATE TABLE IF NOT EXISTS records (id INTEGER PRIMARY KEY "
               "AUTOINCREMENT, name TEXT NOT NULL, value BLOB NOT NULL);"
               "CREATE INDEX IF NOT EXISTS records_by_name ON records (name, id);");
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
    if (!db_.execScript("BEGIN")) {
        return false;
    }
    bool saved = false;
    {
        SqliteStatement upsert(db_.handle(),
                               "INSERT INTO snapshots (name, value) VALUES (?, ?) "
                               "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
        SqliteStatement drop(db_.handle(), "DELETE FROM records WHERE name = ?");
        saved = upsert.bind({name, bytes}) && upsert.exec() && drop.bind({name}) && drop.exec();
    }
    return db_.execScript(saved ? "COMMIT" : "ROLLBACK") && saved;
}

bool StateFile::append(const QString& name, const QByteArray& record) {
    std::lock_guard<std::mutex> lock(mutex_);
    SqliteStatement insert(db_.handle(), "INSERT INTO records (name, value) VALUES (?, ?)");
    return insert.bind({name, record}) && insert.exec();
}

bool StateFile::records(const QString& name, QList<QByteArray>& found) {
    std::lock_guard<std::mutex> lock(mutex_);
    found.clear();
    SqliteStatement select(db_.handle(), "SELECT value FROM records WHERE name = ? ORDER BY id");
    if (!select.bind({name})) {
        return false;
    }
    while (select.next()) {
        found.append(select.blob(0));
    }
    return !select.failed();
}

}  // namespace standin
}  // namespace nuvaro
