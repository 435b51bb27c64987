/*
 * Creates a storage's tables, brings an existing storage to the current version and nests
 * transactions on one SQLite connection. doInitialize runs createTables, which opens a frame of
 * its own and hands older data to migrate through migrateIfNeeded. Frames are counted per
 * connection name in a process-wide registry, so storages on the same connection share one depth.
 * The public transaction calls and exec hop to the storage's own thread and block until done,
 * while the frame methods assume they are already there. A begin that succeeds needs one commit or
 * rollback, innermost first.
 */
#include "abstract_local_storage.h"

#include <QHash>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>

#include "core/utils/logger.h"

namespace {
Q_LOGGING_CATEGORY(lcStorageBase, "c.other.st")

// What the storage base has opened on one connection. Frame 1 is the transaction itself, the
// frames above it are savepoints.
struct TransactionState {
    int depth = 0;
    // Frames above the transaction may be savepoints even outside a pack.
    bool nestable = false;
    // The transaction was opened while a pack was running (on another connection, or nested
    // in one): it is an ordinary transaction, not the pack's.
    bool openedInPack = false;
    // Work of the pack that had reported success was thrown away since the transaction began.
    bool discarded = false;
};

// get returns a copy, so a change takes effect only through set. Depth 0 is kept as a missing
// entry, which get turns back into a default state.
class TransactionRegistry {
public:
    TransactionState get(const QString& connection) {
        QMutexLocker locker(&lock_);
        return states_.value(connection);
    }
    void set(const QString& connection, const TransactionState& state) {
        QMutexLocker locker(&lock_);
        if (state.depth == 0) {
            states_.remove(connection);
        } else {
            states_.insert(connection, state);
        }
    }

private:
    QMutex lock_;
    QHash<QString, TransactionState> states_;
};

TransactionRegistry& registry() {
    static TransactionRegistry instance;
    return instance;
}

// Named after the depth before it is opened: going from depth 1 to 2 creates nuvaro_storage_sp1,
// which is why commit and rollback look for depth - 1.
QString savepointName(int frame) {
    return QStringLiteral("nuvaro_storage_sp%1").arg(frame);
}

// The outermost frame is the pack's own transaction: opened before the pack flag was set.
bool isPackTransaction(const TransactionState& state) {
    return AbstractLocalStorage::packProcessingInProgress_ && !state.openedInPack;
}
}  // namespace

bool AbstractLocalStorage::packProcessingInProgress_ = false;

AbstractLocalStorage::AbstractLocalStorage(QSqlDatabase database, const QString& name)
    : SqlQueryHelper(true), database_(std::move(database)), name_(name) {}

AbstractLocalStorage::~AbstractLocalStorage() = default;

// Calls fn directly when already on the storage's thread, where a blocking queued call would
// deadlock, or when that thread is not running and nothing would serve the queue. Otherwise the
// caller sleeps until fn is done, which is what lets the lambda refer to its locals.
bool AbstractLocalStorage::runOnOwnThread(const std::function<bool()>& fn) {
    QThread* own = thread();
    if (QThread::currentThread() == own || !own || !own->isRunning()) {
        return fn();
    }
    // A call dropped by the event filter (storage not initialised) leaves result false.
    bool result = false;
    QMetaObject::invokeMethod(
        this, [&result, &fn]() { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool AbstractLocalStorage::doInitialize() {
    if (!database_.isOpen()) {
        qCDebug(lcStorageBase) << objectName() << "doInitialize" << name_
                               << ": database is not open.";
        return false;
    }
    if (!createTables()) {
        return false;
    }
    return CoreComponent::doInitialize();
}

bool AbstractLocalStorage::exec(const QString& sql) {
    return runOnOwnThread([this, &sql]() { return execOnOwnThread(sql); });
}

void AbstractLocalStorage::logUnprepared(LogCategory category, const QString& sql) const {
    qCCritical(category) << objectName() << "unable to prepare" << sql << lastError_.text();
}

// Opens no transaction and writes no version, so statements before a failing one stay applied
// unless the caller has a transaction to roll back.
bool AbstractLocalStorage::createTablesWithoutVersion(LogCategory category) {
    const QList<QString> definitions = tablesDefinitions();
    for (const QString& statement : definitions) {
        if (!exec(statement)) {
            qCCritical(category) << objectName() << lastError_.text();
            return false;
        }
    }
    return true;
}

// Finishes the query after a failure as well, so that no active statement stays on the connection
// to get in the way of a commit or a schema change.
bool AbstractLocalStorage::execAndFinish(QSqlQuery& query) {
    const bool ok = exec(query, false);
    query.finish();
    return ok;
}

bool AbstractLocalStorage::execBound(QSqlQuery* query, const QVector<Binding>& values) {
    if (!query) {
        return false;
    }
    for (const Binding& value : values) {
        query->bindValue(value.first, value.second);
    }
    return execAndFinish(*query);
}

bool AbstractLocalStorage::execOnOwnThread(const QString& sql) {
    NUVARO_DCHECK(database_.isOpen(), "Must be opened");
    QSqlQuery q(database_);
    if (!q.prepare(sql)) {
        noteResult(q);
        // A failed prepare can leave no error type behind; one is filled in so that callers
        // logging lastError_ have a reason to show.
        if (lastError_.type() == QSqlError::NoError) {
            lastError_ = QSqlError(QString(), QStringLiteral("Database not open"),
                                   QSqlError::ConnectionError);
        }
        return false;
    }
    return exec(q, false);
}

// Returns -1 on failure. sqlite_sequence is left out because SQLite adds it by itself with the
// first AUTOINCREMENT table, which would make createTables count one table too many.
int AbstractLocalStorage::getTablesCount() {
    QSqlQuery q(database_);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master where type='table' and name not "
                               "in('sqlite_master','sqlite_sequence','sqlite_stat1')"))) {
        noteResult(q);
        return -1;
    }
    if (!q.next()) {
        return -1;
    }
    bool ok = false;
    const int count = q.value(0).toInt(&ok);
    return ok ? count : -1;
}

// SQLite has a row for an AUTOINCREMENT table only once something was inserted into it; without a
// row the result is false and seq is left untouched.
bool AbstractLocalStorage::getTableSeqNum(const QString& table, qint64& seq) {
    return runOnOwnThread([this, &table, &seq]() {
        QSqlQuery q(database_);
        q.prepare(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = :name"));
        q.bindValue(QStringLiteral(":name"), table);
        if (!exec(q, false) || !q.next()) {
            return false;
        }
        seq = q.value(0).toLongLong();
        return true;
    });
}

// For these names createTables commits right after the definitions, with no version row and no
// migration.
QSet<QString> AbstractLocalStorage::excludedStorages() {
    static const QSet<QString> excluded{QStringLiteral("LocalContactsUnencryptedStorage")};
    return excluded;
}

bool AbstractLocalStorage::createTables() {
    if (!beginFrame(true)) {
        qCCritical(lcStorageBase) << objectName() << "createTables: unable to begin a transaction"
                                  << database_.lastError().text();
        return false;
    }
    // Includes the frame just opened: 1 when the connection was idle, 2 inside a caller's
    // transaction.
    const int outer = transactionDepth();

    const int before = getTablesCount();
    if (before == -1) {
        rollbackTransaction();
        return false;
    }
    const QList<QString> definitions = tablesDefinitions();
    for (const QString& statement : definitions) {
        if (!exec(statement)) {
            qCCritical(lcStorageBase) << objectName() << "failed create tables!";
            rollbackTransaction();
            return false;
        }
    }
    const int after = getTablesCount();
    if (after == -1) {
        rollbackTransaction();
        return false;
    }

    if (before == 0 || excludedStorages().contains(name_)) {
        if (!commitTransaction()) {
            qCCritical(lcStorageBase)
                << objectName() << "createTables: commit failed" << database_.lastError().text();
            return false;
        }
        return true;
    }

    int migrationDepth = outer;
    // With 3 definitions and 12 tables before, 15 after means that all are new; 12 to 14 means
    // that some existed and their data may need migrating.
    if (after - before == definitions.size()) {
        // Every table is new: record the current version; the migration below finds it.
        if (!writeVersion(false)) {
            rollbackTransaction();
            return false;
        }
    } else {
        // Undo what the definitions created in an existing storage: migrate creates it.
        rollbackTransaction();
        // The rollback closed this method's frame, so the level to return to is one lower. If
        // migrateInTransaction returns true, a new frame restores the level and with it the commit
        // below; otherwise migrate runs without a frame from here.
        migrationDepth = outer - 1;
        if (migrateInTransaction()) {
            if (!beginFrame(true)) {
                qCCritical(lcStorageBase) << objectName() << "migration failed " << name_;
                return false;
            }
            migrationDepth = outer;
        }
    }

    bool ok = migrateIfNeeded();
    // A migration that left its own transactions open must not leave them on the connection.
    ok = closeFramesAbove(migrationDepth, ok) && ok;
    if (ok && migrationDepth == outer) {
        ok = commitTransaction();
    } else if (!ok && (migrationDepth == outer || transactionDepth() == 0)) {
        // Our own transaction, or one that migrate opened on the connection by itself.
        rollbackTransaction();
    }
    if (!ok) {
        qCCritical(lcStorageBase) << objectName() << "migration failed " << name_;
        return false;
    }
    return true;
}

// A stored 3 with a current version of 5 calls migrate(3) once and then writes 5, so migrate must
// cover all steps between. A missing row counts as version 0, equal versions need no work, and a
// stored value that is newer or not a number is refused.
bool AbstractLocalStorage::migrateIfNeeded() {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("SELECT value FROM storageMigrationVersionsTable WHERE key = :key"));
    q.bindValue(QStringLiteral(":key"), name_);
    const int current = getDbVersion();
    bool migrated = false;
    bool replace = false;
    if (exec(q, false)) {
        if (q.next()) {
            const QVariant stored = q.value(0);
            // Ends the read before migrate starts, as SQLite refuses to drop a table while a
            // statement on the connection is still reading.
            q.finish();
            bool isNumber = false;
            const int previous = stored.toInt(&isNumber);
            if (!isNumber) {
                return false;
            }
            if (previous == current) {
                return true;
            }
            if (previous > current) {
                NUVARO_DCHECK(false, "Wrong migration version, previous is greater than current");
                return false;
            }
            migrated = migrate(previous);
            replace = true;
        } else {
            q.finish();
            migrated = migrate(0);
        }
        if (migrated) {
            return writeVersion(replace);
        }
    }
    qCDebug(lcStorageBase) << objectName() << "migrateIfNeeded" << lastError_.text();
    return false;
}

bool AbstractLocalStorage::writeVersion(bool replace) {
    QSqlQuery q(database_);
    q.prepare(replace ? QStringLiteral("INSERT OR REPLACE INTO storageMigrationVersionsTable(key, "
                                       "value) VALUES(:key, :value)")
                      : QStringLiteral("INSERT INTO storageMigrationVersionsTable(key, value) "
                                       "VALUES(:key, :value)"));
    q.bindValue(QStringLiteral(":key"), name_);
    q.bindValue(QStringLiteral(":value"), getDbVersion());
    return execAndFinish(q);
}

// Transactions

int AbstractLocalStorage::transactionDepth() const {
    return registry().get(database_.connectionName()).depth;
}

// Whether a later begin can nest depends on how the open transaction was started, not on the later
// call: packs aside, it fails inside one begun here and becomes a savepoint inside a nestable one.
bool AbstractLocalStorage::beginTransaction() {
    return runOnOwnThread([this]() { return beginFrame(false); });
}

bool AbstractLocalStorage::beginNestableTransaction() {
    return runOnOwnThread([this]() { return beginFrame(true); });
}

bool AbstractLocalStorage::commitTransaction() {
    return runOnOwnThread([this]() { return commitFrame(); });
}

void AbstractLocalStorage::rollbackTransaction() {
    runOnOwnThread([this]() {
        rollbackFrame();
        return true;
    });
}

bool AbstractLocalStorage::beginFrame(bool nestable) {
    const QString connection = database_.connectionName();
    TransactionState state = registry().get(connection);
    if (state.depth > 0 && (state.nestable || isPackTransaction(state))) {
        if (!execOnOwnThread(QStringLiteral("SAVEPOINT ") + savepointName(state.depth))) {
            return false;
        }
        ++state.depth;
        registry().set(connection, state);
        return true;
    }
    // With a transaction of another kind open, BEGIN fails; if it succeeds, nothing was open.
    if (!database_.transaction()) {
        qCDebug(lcStorageBase) << objectName() << "beginTransaction"
                               << database_.lastError().text();
        return false;
    }
    state = TransactionState();
    state.depth = 1;
    state.openedInPack = packProcessingInProgress_;
    state.nestable = nestable || packProcessingInProgress_;
    registry().set(connection, state);
    return true;
}

bool AbstractLocalStorage::commitFrame() {
    const QString connection = database_.connectionName();
    TransactionState state = registry().get(connection);
    if (state.depth == 0) {
        // The base knows of no transaction, so the commit goes to whatever was begun on the
        // connection directly.
        return database_.commit();
    }
    if (state.depth == 1) {
        // Holds only while the pack flag is set, so the end of a pack has to clear the flag before
        // its own commit, or nothing is written.
        if (isPackTransaction(state)) {
            // The pack commits once, at its end.
            return true;
        }
        // Later work is still committed, but the result is false so that the end of the pack
        // learns that earlier work is gone.
        const bool discarded = state.discarded;
        // Cleared first because the transaction ends either way: SQLite can keep it open after a
        // failed COMMIT, and the rollback below then closes it.
        registry().set(connection, TransactionState());
        if (!database_.commit()) {
            qCCritical(lcStorageBase)
                << objectName() << "commitTransaction failed" << database_.lastError().text();
            database_.rollback();
            return false;
        }
        if (discarded) {
            qCCritical(lcStorageBase)
                << objectName() << "committed a pack of which earlier work was discarded";
        }
        return !discarded;
    }
    // Merges the savepoint into the frame below; nothing becomes permanent until depth 1 commits.
    if (!execOnOwnThread(QStringLiteral("RELEASE SAVEPOINT ") + savepointName(state.depth - 1))) {
        // The savepoint is gone: SQLite has ended the whole transaction on an error.
        rollbackFrame();
        return false;
    }
    --state.depth;
    registry().set(connection, state);
    return true;
}

void AbstractLocalStorage::rollbackFrame() {
    const QString connection = database_.connectionName();
    TransactionState state = registry().get(connection);
    if (state.depth == 0) {
        // Also closes a transaction that was opened on the connection without the base.
        database_.rollback();
        return;
    }
    if (state.depth > 1) {
        const QString savepoint = savepointName(state.depth - 1);
        // ROLLBACK TO undoes the work but leaves the savepoint open, so RELEASE must follow to
        // remove it. At depth 3 this ends nuvaro_storage_sp2 and keeps the work of the two frames
        // below.
        if (execOnOwnThread(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint) &&
            execOnOwnThread(QStringLiteral("RELEASE SAVEPOINT ") + savepoint)) {
            --state.depth;
            registry().set(connection, state);
            return;
        }
        qCCritical(lcStorageBase) << objectName() << "rollbackTransaction: the transaction was lost"
                                  << lastError_.text();
    }
    const bool pack = isPackTransaction(state);
    database_.rollback();
    registry().set(connection, TransactionState());
    if (!pack) {
        return;
    }
    // The rest of the pack still runs in a transaction; its end reports the loss.
    qCCritical(lcStorageBase) << objectName()
                              << "rollbackTransaction discards the message pack written so far";
    if (database_.transaction()) {
        // openedInPack stays false, so the new transaction still counts as the pack's and accepts
        // savepoints, and discarded makes its final commit report failure.
        TransactionState reopened;
        reopened.depth = 1;
        reopened.discarded = true;
        registry().set(connection, reopened);
    }
}

// From depth 3 down to 1, two frames are closed. They are committed when commit is set, but after
// the first failure the rest are rolled back and the result is false; frames left open are logged,
// yet do not fail the call if their commits succeed.
bool AbstractLocalStorage::closeFramesAbove(int depth, bool commit) {
    bool ok = true;
    for (int open = transactionDepth(); open > depth; --open) {
        qCCritical(lcStorageBase) << objectName() << "a transaction was left open";
        if (commit && ok) {
            ok = commitFrame();
        } else {
            rollbackFrame();
            ok = false;
        }
    }
    return ok;
}
