/*
 * Builds the Chats and ChatUsers tables, upgrades older ones step by step and supplies the kept
 * statements that the chat operations run on. createTables lets the base create and migrate the
 * tables first, then seeds the id counter of Chats, which exists only after that. The table
 * definitions describe the newest schema and the migration steps bring an older table to the same
 * columns, so the two lists and the version number change together. The connection, the last error
 * and the kept statements are shared with the operations of the class.
 */
#include "chatslocalstorage.h"

#include <QSqlQuery>
#include <QVector>

#include "core/utils/corethreadpool.h"

Q_LOGGING_CATEGORY(lcChatsLocalStorage, "c.chats.st")

namespace {

// Equals the number of entries in migrationSteps (0 to 15). migrate runs to the end of that list
// and does not look at this constant, so adding a step for version 16 means raising it to 17.
constexpr int kDbVersion = 16;

// What a failing migration statement does to the rest of the migration.
enum class OnFailure {
    // The next statement still runs. This suits an ALTER TABLE whose column is already there,
    // which SQLite reports as an error.
    Ignore,
    // The next statement of the step depends on this one and is skipped.
    IgnoreAndSkipNext,
    // Ends the migration at once with false; later statements and steps do not run.
    Fail,
};

struct MigrationStatement {
    QString sql;
    OnFailure onFailure;
};

// Statements of the step from each older version, index = the version migrated from.
QVector<QVector<MigrationStatement>> migrationSteps() {
    // The position in the list is the version, so steps are appended and not reordered or removed.
    // A column added here must also stand in tablesDefinitions, since a new table gets its columns
    // there.
    return {
        // 0
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN draft TEXT NOT NULL DEFAULT ''"),
          OnFailure::Ignore}},
        // 1
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN options INTEGER DEFAULT 0"),
          OnFailure::Ignore}},
        // 2
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN knownCertificates TEXT"),
          OnFailure::Ignore}},
        // 3
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN draftReplyId INTEGER DEFAULT 0"),
          OnFailure::Ignore}},
        // 4
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN chatBigAvatar TEXT"), OnFailure::Ignore}},
        // 5: a draft with a reply id and text was a reply draft.
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN draftType INTEGER"), OnFailure::Ignore},
         {QStringLiteral("UPDATE Chats SET draftType = %1 WHERE draftReplyId <> 0 AND draft <> ''")
              .arg(1),
          OnFailure::Ignore}},
        // 6
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN properties INTEGER DEFAULT 0"),
          OnFailure::Ignore}},
        // 7
        {{QStringLiteral("ALTER TABLE ChatUsers ADD COLUMN description TEXT DEFAULT ''"),
          OnFailure::Ignore}},
        // 8
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN parentUrl TEXT DEFAULT ''"),
          OnFailure::IgnoreAndSkipNext},
         {QStringLiteral("ALTER TABLE Chats ADD COLUMN referrer TEXT DEFAULT ''"),
          OnFailure::Ignore}},
        // 9
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN modifiedTimestamp INTEGER DEFAULT 0;"),
          OnFailure::IgnoreAndSkipNext},
         {QStringLiteral("UPDATE Chats SET modifiedTimestamp = 0;"), OnFailure::Ignore}},
        // 10
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN lastServiceMessageId TEXT DEFAULT '';"),
          OnFailure::IgnoreAndSkipNext},
         {QStringLiteral("UPDATE Chats SET lastServiceMessageId = '';"), OnFailure::Ignore}},
        // 11
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN hidden INTEGER DEFAULT 0;"),
          OnFailure::IgnoreAndSkipNext},
         {QStringLiteral("UPDATE Chats SET hidden = 0;"), OnFailure::Ignore},
         {QStringLiteral("ALTER TABLE Chats ADD COLUMN firstMessageId INTEGER DEFAULT 0;"),
          OnFailure::Fail},
         {QStringLiteral("ALTER TABLE Chats ADD COLUMN firstServiceMessage TEXT DEFAULT '';"),
          OnFailure::Fail}},
        // 12
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN temporary INTEGER DEFAULT 0;"),
          OnFailure::Fail},
         {QStringLiteral("UPDATE Chats SET temporary = 0;"), OnFailure::Ignore}},
        // 13
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN lastReadServerMessageId INTEGER DEFAULT "
                         "0;"),
          OnFailure::Fail},
         {QStringLiteral("UPDATE Chats SET lastReadServerMessageId = 0;"), OnFailure::Ignore},
         {QStringLiteral("ALTER TABLE Chats ADD COLUMN draftTextEntities TEXT DEFAULT '';"),
          OnFailure::Fail}},
        // 14
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN unreadMentionsCount INTEGER DEFAULT 0;"),
          OnFailure::Fail},
         {QStringLiteral("UPDATE Chats SET unreadMentionsCount = 0;"), OnFailure::Ignore}},
        // 15
        {{QStringLiteral("ALTER TABLE Chats ADD COLUMN unreadMentionMessageIds TEXT DEFAULT '';"),
          OnFailure::Fail}},
    };
}

}  // namespace

// The thread is used only for moveToThread and the pointer is not kept, so the storage does not
// prolong the thread's life. With a null thread the object stays on the thread that created it.
ChatsLocalStorage::ChatsLocalStorage(std::shared_ptr<CoreThread> thread, QSqlDatabase db)
    : ChatsLocalStorageInterface(std::move(db), QStringLiteral("ChatsLocalStorageInterface")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

// Drops the kept queries while database_, a member of the base, still exists.
ChatsLocalStorage::~ChatsLocalStorage() {
    statements_.clear();
}

int ChatsLocalStorage::getDbVersion() {
    return kDbVersion;
}

// CREATE TABLE IF NOT EXISTS leaves an existing table as it is, so a column added only here would
// not reach older databases. UNIQUE(chatId,contactId) makes a second insert of the same member
// fail. The cascades remove members along with their chat or contact, provided the connection
// enforces foreign keys.
QList<QString> ChatsLocalStorage::tablesDefinitions() {
    return {
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS Chats(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
            "NULL,idOnServer INTEGER DEFAULT 0,chatName TEXT DEFAULT '',chatAvatar "
            "TEXT,chatBigAvatar TEXT,unreadMessagesCount INTEGER DEFAULT 0,unreadMentionsCount "
            "INTEGER DEFAULT 0,unreadMentionMessageIds TEXT DEFAULT '',missedCallsCount INTEGER "
            "DEFAULT 0,senderDisplayName TEXT,type INTEGER DEFAULT 0,draft TEXT DEFAULT "
            "'',draftType INTEGER ,draftReplyId INTEGER DEFAULT 0,draftTextEntities TEXT DEFAULT "
            "'',options INTEGER DEFAULT 0,knownCertificates TEXT,properties INTEGER DEFAULT "
            "0,parentUrl TEXT DEFAULT '',referrer TEXT DEFAULT '',modifiedTimestamp INTEGER "
            "DEFAULT 0,lastServiceMessageId TEXT DEFAULT '',hidden INTEGER DEFAULT "
            "0,firstMessageId INTEGER DEFAULT 0,firstServiceMessage TEXT DEFAULT '',temporary "
            "INTEGER DEFAULT 0,lastReadServerMessageId INTEGER DEFAULT 0)"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS ChatUsers(id INTEGER PRIMARY KEY AUTOINCREMENT NOT "
            "NULL,chatId INTEGER NOT NULL,contactId INTEGER NOT NULL,role INTEGER DEFAULT "
            "0,description TEXT DEFAULT '',FOREIGN KEY(contactId) REFERENCES Contacts(id) ON "
            "UPDATE CASCADE ON DELETE CASCADE,FOREIGN KEY(chatId) REFERENCES Chats(id) ON UPDATE "
            "CASCADE ON DELETE CASCADE,UNIQUE(chatId,contactId))"),
    };
}

// The base goes first because SQLite creates sqlite_sequence together with the first AUTOINCREMENT
// table.
bool ChatsLocalStorage::createTables() {
    if (!AbstractLocalStorage::createTables()) {
        return false;
    }
    return seedChatIds();
}

// SQLite adds a table's sqlite_sequence row at its first insert, so a new Chats table has none and
// the row is inserted here. An existing row with 0 or 1 is set to 1. AUTOINCREMENT hands out the
// stored number plus one, hence 2.
bool ChatsLocalStorage::seedChatIds() {
    qint64 seq = 0;
    const bool hasRow = getTableSeqNum(QStringLiteral("Chats"), seq);
    // A counter in use, such as 57, stays untouched: lowering it could hand out the ids of deleted
    // chats again.
    if (hasRow && seq > 1) {
        return true;
    }
    QSqlQuery query(database_);
    query.prepare(
        hasRow ? QStringLiteral("UPDATE sqlite_sequence SET seq = :seq  WHERE name='Chats'")
               : QStringLiteral("INSERT INTO sqlite_sequence(seq,name) VALUES(:seq, 'Chats')"));
    query.bindValue(QStringLiteral(":seq"), qint64(1));
    const bool ok = exec(query, false);
    query.finish();
    if (!ok) {
        qCCritical(lcChatsLocalStorage)
            << objectName() << "unable to seed the chat ids" << lastError_.text();
    }
    return ok;
}

// A version outside the list, negative or 16 and above, needs no step and counts as success.
bool ChatsLocalStorage::migrate(int from) {
    const QVector<QVector<MigrationStatement>> steps = migrationSteps();
    if (from < 0 || from >= steps.size()) {
        return true;
    }
    QSqlQuery query(database_);
    // Runs each step from the old version to the last: from 13 means steps 13, 14 and 15.
    for (int step = from; step < steps.size(); ++step) {
        // Declared per step, so a skip does not carry over into the next one.
        bool skipNext = false;
        for (const MigrationStatement& statement : steps.at(step)) {
            if (skipNext) {
                skipNext = false;
                continue;
            }
            if (query.exec(statement.sql)) {
                continue;
            }
            // In step 11, when hidden already exists, the UPDATE that would reset it to 0 is
            // skipped and the stored values survive. The step then goes on with firstMessageId.
            if (statement.onFailure == OnFailure::IgnoreAndSkipNext) {
                skipNext = true;
            } else if (statement.onFailure == OnFailure::Fail) {
                const QString text = query.lastError().text();
                if (!text.isEmpty()) {
                    qCWarning(lcChatsLocalStorage) << objectName() << text;
                }
                return false;
            }
        }
    }
    return true;
}

// The SQL matters only at the slot's first use, so each slot needs one fixed text. Callers share
// the slot's single cursor and must finish it before the slot is used again. The query belongs to
// statements_ and is not deleted by the caller.
QSqlQuery* ChatsLocalStorage::statement(Statement slot, const QString& sql) {
    return keptStatement(statements_, slot, sql, lcChatsLocalStorage);
}
