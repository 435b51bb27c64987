#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>
#include <functional>

#include "sqlqueryhelper.h"

class QLoggingCategory;
template <typename Slot>
class StatementSlots;

// Base of the SQLite storages: the storage's connection and name, transactions callable from any
// thread, and the creation of its tables with a schema version kept per storage in
// "storageMigrationVersionsTable".
//
// Transactions nest: a transaction opened while another one of the storage base is open on the
// same connection becomes a savepoint of it when the outer one admits that (the message pack,
// and the transaction in which the base migrates a storage). So a failing operation inside a
// pack undoes only its own writes.
class AbstractLocalStorage : public SqlQueryHelper {
    Q_OBJECT
public:
    AbstractLocalStorage(QSqlDatabase database, const QString& name);
    ~AbstractLocalStorage() override;

    // Callable from any thread: they run on the storage's thread while it runs.
    bool beginTransaction();
    // A transaction inside which the storage's own operations may open theirs (as savepoints).
    bool beginNestableTransaction();
    bool commitTransaction();
    void rollbackTransaction();

    using SqlQueryHelper::exec;
    // Prepares and executes one statement on the storage's thread.
    bool exec(const QString& sql);

    bool getTableSeqNum(const QString& table, qint64& seq);

    virtual bool createTables();
    virtual QSet<QString> excludedStorages();
    // Runs on the calling thread; -1 when the count fails.
    virtual int getTablesCount();
    virtual bool migrateIfNeeded();
    // Brings the tables from previousVersion (0: tables without a recorded version) to the
    // current one.
    virtual bool migrate(int previousVersion) = 0;
    virtual int getDbVersion() = 0;
    // One statement per table, each harmless when the table exists.
    virtual QList<QString> tablesDefinitions() = 0;

    const QString& storageName() const { return name_; }

    // Set by the messages storage while one transaction covers a batch of messages.
    static bool packProcessingInProgress_;

protected:
    bool doInitialize() override;

    // Whether createTables runs migrate and the version update in one transaction, so that an
    // interrupted migration leaves the old version behind. A storage whose migration manages
    // the connection itself (raw BEGIN/COMMIT, PRAGMA foreign_keys, which is ignored inside a
    // transaction) returns false and gets no transaction around migrate.
    virtual bool migrateInTransaction() const { return true; }

    // Runs fn on the storage's thread and waits for it; false when the call was dropped.
    bool runOnOwnThread(const std::function<bool()>& fn);

    // A logging category as Q_LOGGING_CATEGORY defines it.
    using LogCategory = const QLoggingCategory& (*)();
    using Binding = QPair<QString, QVariant>;

    // The slot's kept statement, prepared from sql on first use; nullptr (logged to category)
    // when preparing failed. Prepared on the storage's thread: a new statement joins the
    // connection's list of open results, which its other statements change there.
    template <typename Slot>
    QSqlQuery* keptStatement(StatementSlots<Slot>& statements, Slot slot, const QString& sql,
                             LogCategory category) {
        QSqlQuery* query = nullptr;
        runOnOwnThread([&] {
            query = statements.get(slot, database_, sql, lastError_);
            return query != nullptr;
        });
        if (!query) {
            logUnprepared(category, sql);
        }
        return query;
    }
    // Creates the tables of tablesDefinitions with no schema version kept; stops at the first
    // that fails and logs it to category.
    bool createTablesWithoutVersion(LogCategory category);
    // Executes query and finishes it.
    bool execAndFinish(QSqlQuery& query);
    // Binds the values to query, executes it and finishes it; false when query is null.
    bool execBound(QSqlQuery* query, const QVector<Binding>& values);

    QSqlDatabase database_;
    QString name_;

private:
    void logUnprepared(LogCategory category, const QString& sql) const;
    bool execOnOwnThread(const QString& sql);
    bool writeVersion(bool replace);

    bool beginFrame(bool nestable);
    bool commitFrame();
    void rollbackFrame();
    // Closes the frames opened above depth (committing or rolling back); false when a commit
    // failed.
    bool closeFramesAbove(int depth, bool commit);
    int transactionDepth() const;
};
