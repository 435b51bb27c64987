/*
 * Sets up the message tables in SQLite and the id sequence behind them, and gives out the prepared
 * statements that the class's operations run. createTables lets the base create the tables listed
 * by tablesDefinitions, then adds the indexes and side tables, and seeds the sequence last, since
 * each step relies on the one before. The pack methods put one outer transaction around many
 * inserts. Operations such as updateFileName fetch a kept query through statement, bind it and run
 * it.
 */
#include "localmessagesstorage.h"

#include <openssl/rand.h>

#include <QSqlQuery>

#include "core/cryptocontainer/cryptocontainerinterface.h"
#include "core/utils/corethreadpool.h"
#include "localmessagesstorage_schema.h"

Q_LOGGING_CATEGORY(lcLocalMessagesStorage, "c.mesgs.st")

namespace {

constexpr int kDbVersion = 20;

// Low 32 bits and the sign bit clear: a random multiple of 2^32 below 2^63.
constexpr qint64 kInitialIdMask = 0x7fffffff00000000LL;

}  // namespace

LocalMessagesStorage::LocalMessagesStorage(
    std::shared_ptr<CoreThread> thread, const QSqlDatabase& db,
    const std::shared_ptr<CryptoContainerInterface>& container,
    const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi)
    : LocalMessagesStorageInterface(db, QStringLiteral("LocalMessagesStorage")),
      container_(container),
      errorsReportsApi_(errorsReportsApi) {
    if (thread) {
        moveToThread(thread.get());
    }
}

LocalMessagesStorage::~LocalMessagesStorage() {
    errorsReportsApi_.reset();
    // The kept queries are released while the base part, which holds the connection, still exists.
    statements_.clear();
    container_.reset();
}

int LocalMessagesStorage::getDbVersion() {
    return kDbVersion;
}

QList<QString> LocalMessagesStorage::tablesDefinitions() {
    // AUTOINCREMENT makes SQLite keep the highest id in sqlite_sequence, which seedMessageIds
    // writes. UNIQUE(senderMessageId, senderHash) lets the inserts replace a message that is
    // stored a second time.
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS Messages(  id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,  "
            "chatId INTEGER NOT NULL,  contactId INTEGER NOT NULL,  text TEXT,  type INTEGER,  "
            "dateTime INTEGER NOT NULL,  destructionDateTime INTEGER DEFAULT 0,  contentFileName "
            "TEXT,  contentFileSize INTEGER,  fileMimeType TEXT,  thumbnailid INTEGER,  "
            "storageFileId INTEGER DEFAULT 0,  storageFileName INTEGER DEFAULT 0,  "
            "encryptedFileSize INTEGER DEFAULT 0,  storageDevId INTEGER DEFAULT 0,  "
            "senderMessageId INTEGER DEFAULT 0,  senderDevHash INTEGER DEFAULT 0,  senderHash "
            "TEXT,  storageAddr TEXT,  attributes INTEGER DEFAULT 0,  replyMessageId INTEGER "
            "DEFAULT 0,  replyMessageSenderHash TEXT,  blocksCount INTEGER DEFAULT 0,  "
            "serverMessageId INTEGER,  downloadUrl TEXT,  pushType INTEGER DEFAULT 0,  "
            "textEntities TEXT,  mentioned INTEGER DEFAULT 0,  FOREIGN KEY(chatId) REFERENCES "
            "Chats(id) ON UPDATE CASCADE ON DELETE CASCADE,  FOREIGN KEY(contactId) REFERENCES "
            "Contacts(id) ON UPDATE CASCADE ON DELETE CASCADE,   UNIQUE(senderMessageId, "
            "senderHash) );"),
        messagesschema::statusesTable(),
        messagesschema::previewsTable(),
    };
}

bool LocalMessagesStorage::createTables() {
    if (!AbstractLocalStorage::createTables()) {
        return false;
    }
    using namespace messagesschema;
    const QString afterBase[] = {
        chatIdIndex(),         statusesBySenderIndex(), statusesByTimeIndex(),
        dateTimeIndex(),       senderMessageIdIndex(),  contentFileNameIndex(),
        textTable(),           resizesTable(),          chatServerMessageIdIndex(),
        replyMessageIdIndex(), resizeMessageIdIndex(),
    };
    for (const QString& sql : afterBase) {
        if (!exec(sql)) {
            qCCritical(lcLocalMessagesStorage)
                << objectName() << "createTables" << sql << lastError_.text();
            return false;
        }
    }
    return seedMessageIds();
}

// The mask keeps bits 32 to 62. For example, random 0x123456789abcdef0 gives seq
// 0x1234567800000000, so the first message gets 0x1234567800000001 and 2^32 - 1 ids fit before the
// next multiple.
bool LocalMessagesStorage::seedMessageIds() {
    qint64 random = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&random), sizeof(random)) != 1) {
        qCCritical(lcLocalMessagesStorage) << objectName() << "no random bytes for the id sequence";
        return false;
    }
    qCDebug(lcLocalMessagesStorage)
        << objectName() << "LocalMessagesStorage initialIdSequence = " << random;
    qint64 seq = 0;
    const bool hasRow = getTableSeqNum(QStringLiteral("Messages"), seq);
    // A sequence above 1 is in use and must stay, or new ids could collide with stored rows.
    if (hasRow && seq > 1) {
        return true;
    }
    // sqlite_sequence has no unique constraint on name, so an INSERT beside an existing row would
    // leave two rows for Messages. The row must exist afterwards because adding messages reads it.
    QSqlQuery query(database_);
    query.prepare(
        hasRow ? QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='Messages'")
               : QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, 'Messages')"));
    query.bindValue(QStringLiteral(":seq"), random & kInitialIdMask);
    return execAndFinish(query);
}

void LocalMessagesStorage::beginProcessingMessagePack() {
    // The flag records whether the transaction really opened. Until endProcessingMessagePack
    // commits, messages added in between are not yet durable.
    packProcessingInProgress_ = beginTransaction();
}

void LocalMessagesStorage::endProcessingMessagePack() {
    packProcessingInProgress_ = false;
    commitTransaction();
}

bool LocalMessagesStorage::updateFileName(qint64 id, const QString& name) {
    QSqlQuery* query =
        statement(Statement::UpdateFileName,
                  QStringLiteral("UPDATE Messages SET contentFileName = :contentFileName WHERE id "
                                 "= :id"));
    if (!query) {
        return false;
    }
    query->bindValue(QStringLiteral(":contentFileName"), name);
    query->bindValue(QStringLiteral(":id"), id);
    return execAndFinish(*query);
}

// The sql counts only on the slot's first use, so a slot must be given the same text every time.
// The query stays owned by statements_, and callers must finish with it before the slot is used
// again.
QSqlQuery* LocalMessagesStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcLocalMessagesStorage);
}
