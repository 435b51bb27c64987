/*
 * Supplies the common part of a Qt SQL driver on top of the SQLite C API. A derived driver opens
 * the connection itself and reports the outcome through finishOpen or failOpen; from then on the
 * driver's private object holds the connection. Results add themselves to a list in that object,
 * so that close can finalize their statements before it closes the connection. Executing a result
 * binds the values and steps once, which runs a writing statement or finds a query's first row;
 * that row is kept and handed out by the next fetch. Preparing and executing hold the mutex that
 * the derived result class supplies.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QTime>

#include "core/cryptocontainer/qsql_sqlite_base_p.h"

namespace nuvaro {
namespace sqlitedriver {

namespace {

// Uses the context "QSQLiteResult" whatever the derived class is called, so translations must be
// filed under that name.
QString resultTr(const char* text) {
    return QCoreApplication::translate("QSQLiteResult", text);
}

}  // namespace

// Splits at ";" and trims each part. " QSQLITE_BUSY_TIMEOUT = 2500; QSQLITE_OPEN_URI" gives
// busyTimeout 2500 and uri true. Unknown parts are ignored, and a repeated timeout overwrites the
// earlier one.
ConnectOptions parseConnectOptions(const QString& options) {
    static const QLatin1String busyTimeoutOption("QSQLITE_BUSY_TIMEOUT");
    ConnectOptions result;
    const QVector<QStringRef> parts = options.splitRef(QLatin1Char(';'));
    for (QStringRef part : parts) {
        part = part.trimmed();
        if (part.startsWith(busyTimeoutOption)) {
            part = part.mid(busyTimeoutOption.size()).trimmed();
            if (part.startsWith(QLatin1Char('='))) {
                bool ok = false;
                const int timeout = part.mid(1).trimmed().toInt(&ok);
                // A value that is not a number leaves the timeout as it was instead of turning it
                // into the 0 that toInt returns on failure.
                if (ok) {
                    result.busyTimeout = timeout;
                }
            }
        } else if (part == QLatin1String("QSQLITE_OPEN_READONLY")) {
            result.readOnly = true;
        } else if (part == QLatin1String("QSQLITE_OPEN_URI")) {
            result.uri = true;
        } else if (part == QLatin1String("QSQLITE_ENABLE_SHARED_CACHE")) {
            result.sharedCache = true;
        }
    }
    return result;
}

// Read-only leaves out SQLITE_OPEN_CREATE, so a missing database is an error and not a new empty
// file. A writable, serialized connection with URI names gets 0x2 | 0x4 | 0x40 | 0x10000 =
// 0x10046.
int openFlags(const ConnectOptions& options, Threading threading) {
    int flags =
        options.readOnly ? SQLITE_OPEN_READONLY : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (options.uri) {
        flags |= SQLITE_OPEN_URI;
    }
    if (threading == Threading::Serialized) {
        flags |= SQLITE_OPEN_FULLMUTEX;
    }
    return flags;
}

// The message is whatever the connection's latest failure left there, so this must run before
// another SQLite call on the same connection replaces it.
QSqlError makeError(sqlite3* connection, const QString& text, QSqlError::ErrorType type, int code) {
    return QSqlError(text, QString(reinterpret_cast<const QChar*>(sqlite3_errmsg16(connection))),
                     type, QString::number(code));
}

// Maps a declared type to the type a field reports; the values themselves follow SQLite's storage
// class in fetchNext. Apart from the "numeric" prefix the match is exact: "NUMERIC(10,2)" gives
// Double, while "BIGINT" and "VARCHAR(20)" fall through to String.
QVariant::Type columnType(const QString& declaredType) {
    const QString type = declaredType.toLower();
    if (type == QLatin1String("integer") || type == QLatin1String("int")) {
        return QVariant::Int;
    }
    if (type == QLatin1String("double") || type == QLatin1String("float") ||
        type == QLatin1String("real") || type.startsWith(QLatin1String("numeric"))) {
        return QVariant::Double;
    }
    if (type == QLatin1String("blob")) {
        return QVariant::ByteArray;
    }
    if (type == QLatin1String("boolean") || type == QLatin1String("bool")) {
        return QVariant::Bool;
    }
    return QVariant::String;
}

// Turns main.users into "main"."users" and doubles inner quotes, so a"b becomes "a""b". A name
// that is empty, or that starts or ends with a quote, comes back unchanged.
QString escapeIdentifier(const QString& identifier) {
    QString result = identifier;
    if (!identifier.isEmpty() && !identifier.startsWith(QLatin1Char('"')) &&
        !identifier.endsWith(QLatin1Char('"'))) {
        result.replace(QLatin1Char('"'), QLatin1String("\"\""));
        result.prepend(QLatin1Char('"')).append(QLatin1Char('"'));
        // Comes after the outer quotes are added, so that each dot closes one quoted part and
        // opens the next.
        result.replace(QLatin1Char('.'), QLatin1String("\".\""));
    }
    return result;
}

QSqlIndex tableInfo(QSqlQuery& query, const QString& tableName, bool onlyPrimaryKey) {
    QString schema;
    QString table = tableName;
    const int separator = tableName.indexOf(QLatin1Char('.'));
    if (separator > -1) {
        schema = tableName.left(separator).append(QLatin1Char('.'));
        table = tableName.mid(separator + 1);
    }
    query.exec(QLatin1String("PRAGMA ") + schema + QLatin1String("table_info (") +
               escapeIdentifier(table) + QLatin1Char(')'));

    QSqlIndex index;
    // The columns of table_info are: 1 name, 2 declared type, 3 not-null flag, 4 default value, 5
    // place in the primary key, which is 0 for a column outside it.
    while (query.next()) {
        const bool isPrimaryKey = query.value(5).toInt() != 0;
        if (onlyPrimaryKey && !isPrimaryKey) {
            continue;
        }
        const QString typeName = query.value(2).toString().toLower();
        QSqlField field(query.value(1).toString(), columnType(typeName), tableName);
        // Only INTEGER PRIMARY KEY is the row id that SQLite fills in; INT PRIMARY KEY is not.
        if (isPrimaryKey && typeName == QLatin1String("integer")) {
            field.setAutoValue(true);
        }
        field.setRequired(query.value(3).toInt() != 0);
        field.setDefaultValue(query.value(4));
        index.append(field);
    }
    return index;
}

// ---------------------------------------------------------------------------------------------
// DriverBase

QString DriverBasePrivate::tr(const char* text) const {
    return QCoreApplication::translate(trContext, text);
}

DriverBase::DriverBase(DriverBasePrivate& dd, QObject* parent) : QSqlDriver(dd, parent) {}

// By now the derived part is gone, but the private object still exists, so the connection and the
// statements on it can be released here.
DriverBase::~DriverBase() {
    close();
}

// Must get a connection that opened successfully. The timeout is in milliseconds; zero or less
// makes SQLite report a locked database at once instead of waiting.
void DriverBase::finishOpen(sqlite3* connection, int busyTimeout) {
    Q_D(DriverBase);
    d->access = connection;
    sqlite3_busy_timeout(connection, busyTimeout);
    setOpen(true);
    setOpenError(false);
}

void DriverBase::failOpen(sqlite3* connection, int nativeCode) {
    Q_D(DriverBase);
    // SQLite's message is read before the half-opened connection goes away.
    setLastError(makeError(connection, d->tr("Error opening database"), QSqlError::ConnectionError,
                           nativeCode));
    // A failed open can still leave a connection object behind, which has to be closed to free it.
    if (connection) {
        sqlite3_close(connection);
    }
    d->access = nullptr;
    setOpenError(true);
}

// Returns whether the table is still subscribed, which tells the derived driver whether to send
// its own signal too.
bool DriverBase::emitNotification(const QString& tableName, qint64 rowid) {
    Q_D(const DriverBase);
    // The table may have been unsubscribed while the call was queued.
    if (!d->notificationid.contains(tableName)) {
        return false;
    }
    // The overload with only a name is deprecated in Qt but still emitted, for receivers connected
    // to it.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit notification(tableName);
    QT_WARNING_POP
    emit notification(tableName, QSqlDriver::UnknownSource, QVariant(rowid));
    return true;
}

void DriverBase::close() {
    Q_D(DriverBase);
    if (!isOpen()) {
        return;
    }
    // sqlite3_close refuses with SQLITE_BUSY while statements are left. The results stay in the
    // list: they are still alive, and may prepare their text again once the driver is reopened.
    for (ResultBase* result : qAsConst(d->results)) {
        result->d_func()->stmt.finalize();
    }
    // Subscriptions do not survive a close; after reopening, each table has to be subscribed
    // again.
    if (d->access && !d->notificationid.isEmpty()) {
        d->notificationid.clear();
        sqlite3_update_hook(d->access, nullptr, nullptr);
    }
    if (sqlite3_close(d->access) != SQLITE_OK) {
        setLastError(
            makeError(d->access, d->tr("Error closing database"), QSqlError::ConnectionError));
    }
    d->access = nullptr;
    setOpen(false);
    setOpenError(false);
}

// Features not listed are reported as missing. QuerySize is one of them, in line with
// ResultBase::size returning -1.
bool DriverBase::hasFeature(DriverFeature feature) const {
    switch (feature) {
        case Transactions:
        case BLOB:
        case Unicode:
        case PreparedQueries:
        case PositionalPlaceholders:
        case LastInsertId:
        case SimpleLocking:
        case LowPrecisionNumbers:
        case EventNotifications:
        case FinishQuery:
            return true;
        default:
            return false;
    }
}

// The temporary query owns the result it is given, so its statement is finalized on return.
// SQLite's own text is passed on as the database text of the error.
bool DriverBase::runTransactionStatement(const QString& statement, const char* failureText) {
    Q_D(DriverBase);
    if (!isOpen() || isOpenError()) {
        return false;
    }
    QSqlQuery query(createResult());
    if (!query.exec(statement)) {
        setLastError(QSqlError(d->tr(failureText), query.lastError().databaseText(),
                               QSqlError::TransactionError));
        return false;
    }
    return true;
}

bool DriverBase::beginTransaction() {
    return runTransactionStatement(QStringLiteral("BEGIN"), "Unable to begin transaction");
}

bool DriverBase::commitTransaction() {
    return runTransactionStatement(QStringLiteral("COMMIT"), "Unable to commit transaction");
}

bool DriverBase::rollbackTransaction() {
    return runTransactionStatement(QStringLiteral("ROLLBACK"), "Unable to rollback transaction");
}

QStringList DriverBase::tables(QSql::TableType type) const {
    QStringList names;
    if (!isOpen()) {
        return names;
    }
    QSqlQuery query(createResult());
    query.setForwardOnly(true);

    // Both places use %1, so a single arg call fills the two of them. Temporary tables are listed
    // through the second SELECT.
    QString sql = QStringLiteral(
        "SELECT name FROM sqlite_master WHERE %1 "
        "UNION ALL SELECT name FROM sqlite_temp_master WHERE %1");
    if ((type & QSql::Tables) && (type & QSql::Views)) {
        sql = sql.arg(QLatin1String("type='table' OR type='view'"));
    } else if (type & QSql::Tables) {
        sql = sql.arg(QLatin1String("type='table'"));
    } else if (type & QSql::Views) {
        sql = sql.arg(QLatin1String("type='view'"));
    } else {
        // With neither tables nor views asked for there is nothing to query; a request for system
        // tables alone is answered further down.
        sql.clear();
    }

    if (!sql.isEmpty() && query.exec(sql)) {
        while (query.next()) {
            names.append(query.value(0).toString());
        }
    }
    if (type & QSql::SystemTables) {
        // The only system table SQLite has.
        names.append(QStringLiteral("sqlite_master"));
    }
    return names;
}

namespace {

// Columns of a table named plainly or escaped; none while the driver is closed.
QSqlIndex tableColumns(const DriverBase* driver, const QString& table, bool onlyPrimaryKey) {
    if (!driver->isOpen()) {
        return QSqlIndex();
    }
    QString name = table;
    // tableInfo quotes the name itself and looks for the dot in it, so delimiters are taken off
    // first.
    if (driver->isIdentifierEscaped(name, QSqlDriver::TableName)) {
        name = driver->stripDelimiters(name, QSqlDriver::TableName);
    }
    QSqlQuery query(driver->createResult());
    query.setForwardOnly(true);
    return tableInfo(query, name, onlyPrimaryKey);
}

}  // namespace

QSqlIndex DriverBase::primaryIndex(const QString& table) const {
    return tableColumns(this, table, true);
}

// QSqlIndex derives from QSqlRecord; the conversion on return keeps just the fields.
QSqlRecord DriverBase::record(const QString& table) const {
    return tableColumns(this, table, false);
}

QString DriverBase::escapeIdentifier(const QString& identifier, IdentifierType) const {
    // The qualifier is needed because the member of the same name hides the free function here.
    // Tables and fields are quoted alike, so the type goes unused.
    return sqlitedriver::escapeIdentifier(identifier);
}

bool DriverBase::subscribeToNotification(const QString& name) {
    Q_D(DriverBase);
    if (!isOpen()) {
        qWarning("Database not open.");
        return false;
    }
    if (d->notificationid.contains(name)) {
        qWarning("Already subscribing to '%s'.", qPrintable(name));
        return false;
    }
    // SQLite keeps one update hook per connection: it serves every subscribed table.
    d->notificationid.append(name);
    // Installed with the first subscription only. The hook receives this as a DriverBase pointer
    // and must cast the void pointer back to exactly that type. It fires for other tables as well;
    // emitNotification filters those out.
    if (d->notificationid.size() == 1) {
        sqlite3_update_hook(d->access, d->updateHook, this);
    }
    return true;
}

bool DriverBase::unsubscribeFromNotification(const QString& name) {
    Q_D(DriverBase);
    if (!isOpen()) {
        qWarning("Database not open.");
        return false;
    }
    if (!d->notificationid.contains(name)) {
        qWarning("Not subscribed to '%s'.", qPrintable(name));
        return false;
    }
    d->notificationid.removeAll(name);
    // The hook stays as long as one table is left, since removing it would silence the others too.
    if (d->notificationid.isEmpty()) {
        sqlite3_update_hook(d->access, nullptr, nullptr);
    }
    return true;
}

QStringList DriverBase::subscribedToNotifications() const {
    Q_D(const DriverBase);
    return d->notificationid;
}

// ---------------------------------------------------------------------------------------------
// ResultBase

DriverBasePrivate* ResultBasePrivate::driverPrivate() const {
    if (!sqldriver) {
        return nullptr;
    }
    return static_cast<DriverBasePrivate*>(QObjectPrivate::get(sqldriver.data()));
}

// Null both when the driver is gone and when it is closed; callers have to check before using
// SQLite calls that need a connection.
sqlite3* ResultBasePrivate::connection() const {
    const DriverBasePrivate* driver = driverPrivate();
    return driver ? driver->access : nullptr;
}

// Registration is what lets DriverBase::close find this result's statement. The private object
// must already know its driver at this point.
ResultBase::ResultBase(ResultBasePrivate& dd) : QSqlCachedResult(dd) {
    Q_D(ResultBase);
    if (DriverBasePrivate* driver = d->driverPrivate()) {
        driver->results.append(this);
    }
}

ResultBase::~ResultBase() {
    Q_D(ResultBase);
    // Leaves the list first, so that a later close does not reach into a destroyed result.
    if (DriverBasePrivate* driver = d->driverPrivate()) {
        driver->results.removeOne(this);
    }
    cleanupStatement();
}

// Returns the result to its unprepared state. The skip flags go too; otherwise the next statement
// could be answered with the status of the previous one's first step.
void ResultBase::cleanupStatement() {
    Q_D(ResultBase);
    d->stmt.finalize();
    d->rInf.clear();
    d->skippedStatus = false;
    d->skipRow = false;
    setAt(QSql::BeforeFirstRow);
    setActive(false);
    cleanup();
}

// The pointer still belongs to this result and turns invalid when the statement is finalized.
QVariant ResultBase::handle() const {
    Q_D(const ResultBase);
    return QVariant::fromValue(d->stmt.get());
}

bool ResultBase::prepare(const QString& query) {
    if (!driver() || !driver()->isOpen() || driver()->isOpenError()) {
        return false;
    }
    // The locking is kept apart from prepareLocked because exec calls that one while it holds the
    // mutex, and locking a non-recursive mutex twice on one thread would deadlock.
    QMutexLocker locker(&statementMutex());
    return prepareLocked(query);
}

bool ResultBase::prepareLocked(const QString& query) {
    Q_D(ResultBase);
    cleanupStatement();
    setSelect(false);

    sqlite3* connection = d->connection();
    const void* tail = nullptr;
    // The text goes in with its terminator.
    const int rc =
        sqlite3_prepare16_v2(connection, query.constData(), int((query.size() + 1) * sizeof(QChar)),
                             d->stmt.receive(), &tail);
    if (rc != SQLITE_OK) {
        setLastError(makeError(connection, resultTr("Unable to execute statement"),
                               QSqlError::StatementError, rc));
        d->stmt.finalize();
        return false;
    }
    // tail points just past the first statement. "SELECT 1; " leaves only a blank and passes;
    // "SELECT 1; SELECT 2" is refused, since the second statement would otherwise be dropped
    // silently.
    if (tail && !QString(static_cast<const QChar*>(tail)).trimmed().isEmpty()) {
        setLastError(makeError(connection,
                               resultTr("Unable to execute multiple statements at a time"),
                               QSqlError::StatementError, SQLITE_MISUSE));
        d->stmt.finalize();
        return false;
    }
    return true;
}

// Each of the two steps takes the mutex for itself, so it must not be held here.
bool ResultBase::reset(const QString& query) {
    if (!prepare(query)) {
        return false;
    }
    return exec();
}

bool ResultBase::exec() {
    Q_D(ResultBase);
    const QVector<QVariant> values = boundValues();
    QMutexLocker locker(&statementMutex());

    d->skippedStatus = false;
    d->skipRow = false;
    d->rInf.clear();
    clearValues();
    // Has to be cleared before the first step, because success is judged below by whether an error
    // is set.
    setLastError(QSqlError());

    sqlite3* connection = d->connection();
    // No statement on an open connection: close() finalised it, so the text is prepared again.
    // A closed driver has no connection to prepare on and falls through to "No query".
    const bool reprepare = !d->stmt && d->reprepareAfterReopen && !lastQuery().isEmpty() &&
                           connection && driver()->isOpen() && !driver()->isOpenError();
    if (reprepare) {
        if (!prepareLocked(lastQuery())) {
            return false;
        }
    } else {
        // SQLite refuses to bind to a statement that is still running, so it is rewound first. For
        // a null statement this does nothing and returns SQLITE_OK.
        const int rc = sqlite3_reset(d->stmt.get());
        if (rc != SQLITE_OK) {
            setLastError(makeError(connection, resultTr("Unable to reset statement"),
                                   QSqlError::StatementError, rc));
            d->stmt.finalize();
            return false;
        }
    }

    sqlite3_stmt* stmt = d->stmt.get();
    const int paramCount = sqlite3_bind_parameter_count(stmt);
    // The statement is kept in this case, so the caller can bind the right number of values and
    // execute again.
    if (paramCount != values.count()) {
        setLastError(
            QSqlError(resultTr("Parameter count mismatch"), QString(), QSqlError::StatementError));
        return false;
    }

    for (int i = 0; i < paramCount; ++i) {
        const QVariant& value = values.at(i);
        // SQLite counts parameters from 1, the list from 0.
        const int position = i + 1;
        int rc = SQLITE_OK;
        // Covers typed nulls as well, such as a null QString. An empty but non-null QByteArray is
        // bound as a blob of length zero, not as NULL.
        if (value.isNull()) {
            rc = sqlite3_bind_null(stmt, position);
        } else {
            switch (value.userType()) {
                case QMetaType::QByteArray: {
                    // The bound values outlive the statement's use of them, so no copy.
                    const auto* bytes = static_cast<const QByteArray*>(value.constData());
                    rc = sqlite3_bind_blob(stmt, position, bytes->constData(), bytes->size(),
                                           SQLITE_STATIC);
                    break;
                }
                case QMetaType::Int:
                case QMetaType::Bool:
                    rc = sqlite3_bind_int(stmt, position, value.toInt());
                    break;
                case QMetaType::Double:
                    rc = sqlite3_bind_double(stmt, position, value.toDouble());
                    break;
                // Unsigned values need the 64-bit call: 3000000000 does not fit a signed 32-bit
                // int.
                case QMetaType::UInt:
                case QMetaType::LongLong:
                    rc = sqlite3_bind_int64(stmt, position, value.toLongLong());
                    break;
                // The text holds no time zone or offset. It is a local that dies with this block,
                // so SQLITE_TRANSIENT makes SQLite take its own copy.
                case QMetaType::QDateTime: {
                    const QString text =
                        value.toDateTime().toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
                    rc = sqlite3_bind_text16(stmt, position, text.constData(),
                                             int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QTime: {
                    // Fixed width on a 24-hour clock, so texts sort in time order: 7:08:09 and 45
                    // ms becomes "07:08:09.045", 12 characters or 24 bytes.
                    const QString text = value.toTime().toString(QStringLiteral("hh:mm:ss.zzz"));
                    rc = sqlite3_bind_text16(stmt, position, text.constData(),
                                             int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                    break;
                }
                case QMetaType::QString: {
                    // constData, not utf16: utf16 may reallocate a raw-data string into a
                    // buffer that dies with this copy of the value.
                    const auto* text = static_cast<const QString*>(value.constData());
                    rc = sqlite3_bind_text16(stmt, position, text->constData(),
                                             int(text->size() * sizeof(QChar)), SQLITE_STATIC);
                    break;
                }
                // Types without a case of their own, QMetaType::ULongLong among them, go in as
                // text.
                default: {
                    const QString text = value.toString();
                    rc = sqlite3_bind_text16(stmt, position, text.constData(),
                                             int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
                    break;
                }
            }
        }
        if (rc != SQLITE_OK) {
            setLastError(makeError(connection, resultTr("Unable to bind parameters"),
                                   QSqlError::StatementError, rc));
            d->stmt.finalize();
            return false;
        }
    }

    // This step does the real work: an INSERT runs to its end here, while a SELECT stops at its
    // first row, which is kept in firstRow.
    d->skippedStatus = fetchNext(d->firstRow, 0, true);
    // A false return alone may just mean that there are no rows, so the error decides.
    if (lastError().isValid()) {
        setSelect(false);
        setActive(false);
        return false;
    }
    // Columns make it a select. A SELECT without rows counts too, because the end of the rows also
    // fills rInf; an INSERT without RETURNING has no columns.
    setSelect(!d->rInf.isEmpty());
    setActive(true);
    return true;
}

// The cache is flat and index is the first slot of the row: with 3 columns, the third row starts
// at 6. A negative index moves past the row without storing it.
bool ResultBase::gotoNext(ValueCache& values, int index) {
    return fetchNext(values, index, false);
}

bool ResultBase::fetchNext(ValueCache& values, int index, bool initialFetch) {
    Q_D(ResultBase);
    if (d->skipRow) {
        // exec has stepped onto this row already.
        d->skipRow = false;
        if (index >= 0) {
            for (int i = 0; i < d->firstRow.count(); ++i) {
                values[index + i] = d->firstRow.at(i);
            }
        }
        return d->skippedStatus;
    }
    // Stays set even if the step finds no row. After an INSERT the next fetch then returns the
    // stored false and does not step, which would run the statement again.
    d->skipRow = initialFetch;

    sqlite3_stmt* stmt = d->stmt.get();
    if (initialFetch) {
        d->firstRow.clear();
        // The slots are assigned by index below, so they must exist before the step.
        d->firstRow.resize(sqlite3_column_count(stmt));
    }

    // Reached when the driver is closed, or when the text held no statement, such as a lone
    // comment: SQLite accepts that but returns no statement.
    if (!stmt) {
        setLastError(QSqlError(resultTr("Unable to fetch row"), resultTr("No query"),
                               QSqlError::ConnectionError));
        setAt(QSql::AfterLastRow);
        return false;
    }

    int rc = sqlite3_step(stmt);
    switch (rc) {
        case SQLITE_ROW:
            // Done once per execution, with a row at hand, so that columns without a declared type
            // can take theirs from the value.
            if (d->rInf.isEmpty()) {
                initColumns(false);
            }
            if (index < 0 && !initialFetch) {
                return true;
            }
            for (int i = 0; i < d->rInf.count(); ++i) {
                QVariant& slot = values[index + i];
                switch (sqlite3_column_type(stmt, i)) {
                    case SQLITE_BLOB:
                        // Makes a copy, since SQLite's buffer is only valid until the statement
                        // moves on.
                        slot = QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                                          sqlite3_column_bytes(stmt, i));
                        break;
                    case SQLITE_INTEGER:
                        slot = qint64(sqlite3_column_int64(stmt, i));
                        break;
                    case SQLITE_FLOAT:
                        // With LowPrecisionInt32 a stored 2.9 is returned as 2. Policies without a
                        // case here, LowPrecisionDouble included, give the double.
                        switch (numericalPrecisionPolicy()) {
                            case QSql::LowPrecisionInt32:
                                slot = sqlite3_column_int(stmt, i);
                                break;
                            case QSql::LowPrecisionInt64:
                                slot = qint64(sqlite3_column_int64(stmt, i));
                                break;
                            default:
                                slot = sqlite3_column_double(stmt, i);
                                break;
                        }
                        break;
                    case SQLITE_NULL:
                        // A null variant of type String, whatever type the column declares.
                        slot = QVariant(QVariant::String);
                        break;
                    default:
                        // The length is in bytes: "abc" has 6, giving 3 characters. Passing it
                        // keeps text that contains zero characters whole.
                        slot = QString(static_cast<const QChar*>(sqlite3_column_text16(stmt, i)),
                                       sqlite3_column_bytes16(stmt, i) / int(sizeof(QChar)));
                        break;
                }
            }
            return true;
        case SQLITE_DONE:
            if (d->rInf.isEmpty()) {
                initColumns(true);
            }
            setAt(QSql::AfterLastRow);
            // Rewinds the statement so that it can be bound and executed again.
            sqlite3_reset(stmt);
            return false;
        case SQLITE_CONSTRAINT:
        case SQLITE_ERROR:
            // The step reports only the generic code; the reset gives the specific one.
            rc = sqlite3_reset(stmt);
            setLastError(makeError(d->connection(), resultTr("Unable to fetch row"),
                                   QSqlError::ConnectionError, rc));
            setAt(QSql::AfterLastRow);
            return false;
        default:
            // Codes such as SQLITE_BUSY are taken straight from the step, and the message is read
            // before the reset can change it.
            setLastError(makeError(d->connection(), resultTr("Unable to fetch row"),
                                   QSqlError::ConnectionError, rc));
            sqlite3_reset(stmt);
            setAt(QSql::AfterLastRow);
            return false;
    }
}

void ResultBase::initColumns(bool emptyResultSet) {
    Q_D(ResultBase);
    sqlite3_stmt* stmt = d->stmt.get();
    const int columns = sqlite3_column_count(stmt);
    // rInf stays empty for a statement that returns no columns, which is how exec recognizes one.
    if (columns <= 0) {
        return;
    }
    init(columns);

    for (int i = 0; i < columns; ++i) {
        const QString name = QString(static_cast<const QChar*>(sqlite3_column_name16(stmt, i)))
                                 .remove(QLatin1Char('"'));
        const QString tableName =
            QString(static_cast<const QChar*>(sqlite3_column_table_name16(stmt, i)))
                .remove(QLatin1Char('"'));
        const QString declaredType(static_cast<const QChar*>(sqlite3_column_decltype16(stmt, i)));
        // The storage class is undefined without a current row.
        const int storageClass = emptyResultSet ? -1 : sqlite3_column_type(stmt, i);

        QVariant::Type type = QVariant::Invalid;
        // A column read directly from a table has a declared type. An expression such as count(*)
        // has none and takes the type of the current value, or Invalid if there is no row.
        if (!declaredType.isEmpty()) {
            type = columnType(declaredType);
        } else {
            switch (storageClass) {
                case SQLITE_INTEGER:
                    type = QVariant::Int;
                    break;
                case SQLITE_FLOAT:
                    type = QVariant::Double;
                    break;
                case SQLITE_BLOB:
                    type = QVariant::ByteArray;
                    break;
                case SQLITE_TEXT:
                    type = QVariant::String;
                    break;
                default:
                    type = QVariant::Invalid;
                    break;
            }
        }
        QSqlField field(name, type, tableName);
        field.setSqlType(storageClass);
        d->rInf.append(field);
    }
}

// SQLite does not know the number of rows before stepping through them; -1 is Qt's answer for an
// unknown size.
int ResultBase::size() {
    return -1;
}

// The count belongs to the connection: it is that of the latest completed INSERT, UPDATE or
// DELETE, even if another result ran it.
int ResultBase::numRowsAffected() {
    Q_D(ResultBase);
    QMutexLocker locker(&statementMutex());
    sqlite3* connection = d->connection();
    // SQLite has no answer without a connection (it would dereference null).
    return connection ? sqlite3_changes(connection) : -1;
}

QVariant ResultBase::lastInsertId() const {
    Q_D(const ResultBase);
    if (!isActive()) {
        return QVariant();
    }
    sqlite3* connection = d->connection();
    if (!connection) {
        return QVariant();
    }
    // Also kept per connection, so an insert through another result changes it. 0 means that
    // nothing was inserted yet and becomes an invalid variant.
    const qint64 id = sqlite3_last_insert_rowid(connection);
    return id ? QVariant(id) : QVariant();
}

QSqlRecord ResultBase::record() const {
    Q_D(const ResultBase);
    if (!isActive() || !isSelect()) {
        return QSqlRecord();
    }
    return d->rInf;
}

void ResultBase::detachFromResultSet() {
    Q_D(ResultBase);
    QMutexLocker locker(&statementMutex());
    // Reset rather than finalized: the read ends, yet exec can run the same statement again
    // without preparing it.
    if (d->stmt) {
        sqlite3_reset(d->stmt.get());
    }
    // The values of a finished query cannot be read any more: the row goes, so that a blob
    // handed out is its reader's alone (changed in place without a copy) and does not linger.
    d->firstRow.clear();
    // Clears the values but keeps the number of slots, so the cache's indexes remain valid.
    for (QVariant& value : d->cache) {
        value.clear();
    }
}

void ResultBase::virtual_hook(int id, void* data) {
    QSqlCachedResult::virtual_hook(id, data);
}

}  // namespace sqlitedriver
}  // namespace nuvaro
