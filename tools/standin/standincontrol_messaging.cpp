// The messaging state of the accounts: read pointers, unread counts, service message pointers,
// deletions and error reports.

#include "standincontrol_p.h"

namespace nuvaro {
namespace standin {

const char kMessagingSchema[] =
    "CREATE TABLE IF NOT EXISTS read_pointers(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  chat_id INTEGER NOT NULL, message_id INTEGER NOT NULL,"
    "  PRIMARY KEY(login_hash, chat_id));"
    "CREATE TABLE IF NOT EXISTS unread_counts(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  chat_id INTEGER NOT NULL, count INTEGER NOT NULL,"
    "  PRIMARY KEY(login_hash, chat_id));"
    "CREATE TABLE IF NOT EXISTS unread_service_chats(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  chat_id INTEGER NOT NULL, PRIMARY KEY(login_hash, chat_id));"
    "CREATE TABLE IF NOT EXISTS service_read_pointers(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, chat_id INTEGER NOT NULL, message_id BLOB,"
    "  PRIMARY KEY(login_hash, device_hash, chat_id));"
    "CREATE TABLE IF NOT EXISTS service_message_heads(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  chat_id INTEGER NOT NULL, message_id BLOB NOT NULL,"
    "  PRIMARY KEY(login_hash, chat_id));"
    "CREATE TABLE IF NOT EXISTS deleted_messages(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  sender_hash BLOB, sender_message_id INTEGER NOT NULL, everywhere INTEGER NOT NULL);"
    "CREATE TABLE IF NOT EXISTS error_reports(login_hash BLOB NOT NULL"
    "  REFERENCES accounts(login_hash) ON DELETE CASCADE,"
    "  device_hash INTEGER NOT NULL, report BLOB NOT NULL);";

namespace {

using Lock = std::lock_guard<std::mutex>;

qint64 asStored(quint64 value) {
    return qint64(value);
}

}  // namespace

ControlResult StandinControl::setUnreadCount(const QString& login, qint64 chatId, qint64 count) {
    Lock lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    SqliteStatement upsert(d->db.handle(),
                           "INSERT OR REPLACE INTO unread_counts(login_hash, chat_id, count)"
                           " VALUES(?, ?, ?)");
    return upsert.bind({hash, chatId, count}) && upsert.exec() ? ControlResult::Ok
                                                               : ControlResult::StorageError;
}

ControlResult StandinControl::setChatsWithUnreadServiceMessages(const QString& login,
                                                                const QList<qint64>& chatIds) {
    Lock lock(d->mutex);
    const QByteArray hash = loginHash(login);
    if (!d->accountExists(hash)) return ControlResult::NoSuchAccount;
    d->db.execScript("BEGIN");
    SqliteStatement clear(d->db.handle(), "DELETE FROM unread_service_chats WHERE login_hash = ?");
    bool ok = clear.bind({hash}) && clear.exec();
    for (qint64 chatId : chatIds) {
        SqliteStatement insert(d->db.handle(),
                               "INSERT OR IGNORE INTO unread_service_chats(login_hash, chat_id)"
                               " VALUES(?, ?)");
        ok = ok && insert.bind({hash, chatId}) && insert.exec();
    }
    if (!ok || !d->db.execScript("COMMIT")) {
        d->db.execScript("ROLLBACK");
        return ControlResult::StorageError;
    }
    return ControlResult::Ok;
}

std::optional<qint64> StandinControl::readPointer(const QString& login, qint64 chatId) const {
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT message_id FROM read_pointers WHERE login_hash = ?"
                           " AND chat_id = ?");
    select.bind({loginHash(login), chatId});
    if (!select.next()) return std::nullopt;
    return select.int64(0);
}

QList<QPair<qint64, QByteArray>> StandinControl::serviceMessageReadPointers(
    const QString& login, quint64 deviceHash) const {
    Lock lock(d->mutex);
    QList<QPair<qint64, QByteArray>> pointers;
    SqliteStatement select(d->db.handle(),
                           "SELECT chat_id, message_id FROM service_read_pointers"
                           " WHERE login_hash = ? AND device_hash = ? ORDER BY chat_id");
    select.bind({loginHash(login), asStored(deviceHash)});
    while (select.next()) pointers.append(qMakePair(select.int64(0), select.blob(1)));
    return pointers;
}

QList<DeletedMessageRecord> StandinControl::deletedMessages(const QString& login) const {
    Lock lock(d->mutex);
    QList<DeletedMessageRecord> list;
    SqliteStatement select(d->db.handle(),
                           "SELECT sender_hash, sender_message_id, everywhere FROM deleted_messages"
                           " WHERE login_hash = ? ORDER BY rowid");
    select.bind({loginHash(login)});
    while (select.next()) {
        DeletedMessageRecord record;
        record.senderHash = select.blob(0);
        record.senderMessageId = select.int64(1);
        record.everywhere = select.int64(2) != 0;
        list.append(record);
    }
    return list;
}

QList<QByteArray> StandinControl::messagingErrorReports(const QString& login) const {
    Lock lock(d->mutex);
    QList<QByteArray> reports;
    SqliteStatement select(d->db.handle(),
                           "SELECT report FROM error_reports WHERE login_hash = ? ORDER BY rowid");
    select.bind({loginHash(login)});
    while (select.next()) reports.append(select.blob(0));
    return reports;
}

bool StandinControl::storeReadPointer(const QByteArray& loginHash, qint64 chatId,
                                      qint64 lastReadMessageId) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return false;
    SqliteStatement upsert(d->db.handle(),
                           "INSERT OR REPLACE INTO read_pointers(login_hash, chat_id, message_id)"
                           " VALUES(?, ?, ?)");
    return upsert.bind({loginHash, chatId, lastReadMessageId}) && upsert.exec();
}

std::optional<qint64> StandinControl::readPointerOf(const QByteArray& loginHash,
                                                    qint64 chatId) const {
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT message_id FROM read_pointers WHERE login_hash = ?"
                           " AND chat_id = ?");
    select.bind({loginHash, chatId});
    if (!select.next()) return std::nullopt;
    return select.int64(0);
}

std::optional<qint64> StandinControl::unreadCount(const QByteArray& loginHash,
                                                  qint64 chatId) const {
    Lock lock(d->mutex);
    SqliteStatement select(d->db.handle(),
                           "SELECT count FROM unread_counts WHERE login_hash = ? AND chat_id = ?");
    select.bind({loginHash, chatId});
    if (!select.next()) return std::nullopt;
    return select.int64(0);
}

QList<qint64> StandinControl::chatsWithUnreadServiceMessages(const QByteArray& loginHash) const {
    Lock lock(d->mutex);
    QList<qint64> chatIds;
    SqliteStatement select(d->db.handle(),
                           "SELECT chat_id FROM unread_service_chats WHERE login_hash = ?"
                           " ORDER BY chat_id");
    select.bind({loginHash});
    while (select.next()) chatIds.append(select.int64(0));
    return chatIds;
}

QList<qint64> StandinControl::chatsWithUnreadServiceMessages(const QByteArray& loginHash,
                                                             quint64 deviceHash) const {
    Lock lock(d->mutex);
    QList<qint64> chatIds;
    // Both ids are blobs of their text forms, which sort as the ids do.
    SqliteStatement select(d->db.handle(),
                           "SELECT chat_id FROM unread_service_chats WHERE login_hash = ?1"
                           " UNION SELECT h.chat_id FROM service_message_heads h"
                           " LEFT JOIN service_read_pointers p ON p.login_hash = h.login_hash"
                           "  AND p.device_hash = ?2 AND p.chat_id = h.chat_id"
                           " WHERE h.login_hash = ?1"
                           "  AND (p.message_id IS NULL OR h.message_id > p.message_id)"
                           " ORDER BY 1");
    select.bind({loginHash, asStored(deviceHash)});
    while (select.next()) chatIds.append(select.int64(0));
    return chatIds;
}

bool StandinControl::storeServiceMessageHead(const QList<QByteArray>& memberHashes, qint64 chatId,
                                             const QByteArray& serviceMessageId) {
    Lock lock(d->mutex);
    bool ok = true;
    for (const QByteArray& member : memberHashes) {
        if (!d->accountExists(member)) continue;
        SqliteStatement upsert(d->db.handle(),
                               "INSERT INTO service_message_heads(login_hash, chat_id, message_id)"
                               " VALUES(?, ?, ?) ON CONFLICT(login_hash, chat_id) DO UPDATE"
                               " SET message_id = excluded.message_id"
                               " WHERE excluded.message_id > message_id");
        ok = upsert.bind({member, chatId, serviceMessageId}) && upsert.exec() && ok;
    }
    return ok;
}

bool StandinControl::storeServiceMessageReadPointers(
    const QByteArray& loginHash, quint64 deviceHash,
    const QList<QPair<qint64, QByteArray>>& pointers) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return false;
    d->db.execScript("BEGIN");
    bool ok = true;
    for (const auto& pointer : pointers) {
        SqliteStatement upsert(d->db.handle(),
                               "INSERT OR REPLACE INTO service_read_pointers(login_hash,"
                               " device_hash, chat_id, message_id) VALUES(?, ?, ?, ?)");
        ok = ok && upsert.bind({loginHash, asStored(deviceHash), pointer.first, pointer.second}) &&
             upsert.exec();
    }
    if (!ok || !d->db.execScript("COMMIT")) {
        d->db.execScript("ROLLBACK");
        return false;
    }
    return true;
}

bool StandinControl::storeDeletedMessages(const QByteArray& loginHash,
                                          const QList<DeletedMessageRecord>& messages) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return false;
    d->db.execScript("BEGIN");
    bool ok = true;
    for (const DeletedMessageRecord& message : messages) {
        SqliteStatement insert(d->db.handle(),
                               "INSERT INTO deleted_messages(login_hash, sender_hash,"
                               " sender_message_id, everywhere) VALUES(?, ?, ?, ?)");
        ok = ok &&
             insert.bind({loginHash, message.senderHash, message.senderMessageId,
                          message.everywhere ? 1 : 0}) &&
             insert.exec();
    }
    if (!ok || !d->db.execScript("COMMIT")) {
        d->db.execScript("ROLLBACK");
        return false;
    }
    return true;
}

bool StandinControl::storeMessagingErrorReport(const QByteArray& loginHash, quint64 deviceHash,
                                               const QByteArray& report) {
    Lock lock(d->mutex);
    if (!d->accountExists(loginHash)) return false;
    SqliteStatement insert(d->db.handle(),
                           "INSERT INTO error_reports(login_hash, device_hash, report)"
                           " VALUES(?, ?, ?)");
    return insert.bind({loginHash, asStored(deviceHash), report}) && insert.exec();
}

}  // namespace standin
}  // namespace nuvaro
