#include "core/cryptocontainer/cryptocontainer.h"

#include <sqlite3.h>

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include "core/cryptocontainer/cryptocontainer_vfs_impl.h"
#include "core/cryptocontainer/qsql_sqlite.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"
#include "core/utils/postcall.h"
#include "core/utils/stringutils.h"

Q_LOGGING_CATEGORY(lcCryptoContainer, "c.files.cr")

namespace CoreApi {

const QString CryptoContainer::ROOT_DIR = QStringLiteral("/");
const QString ContainerVersionKey = QStringLiteral("ContainerVersionKey");
const QString HashPlaceholderInUrl = QStringLiteral("%23");

namespace {

const QString kOpenOptions = QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE");
const QString kCreateOptions =
    QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READWRITE;QSQLITE_OPEN_CREATE");
const QString kChangePassSuffix = QStringLiteral("changepass");
constexpr quint64 kGrowthStep = 52428800;  // 50 MiB
constexpr int kNativeReadOnly = 8;
constexpr int kNativeWrongPassword = 11;
constexpr int kNativeFull = 13;
constexpr int kNativeNotADatabase = 26;

// Every value of the URI is percent-encoded: a password holding "&", "=", "%" or "#" must
// neither cut the query short nor add parameters. SQLite decodes the escapes before the file
// system reads the values. Only unreserved characters stay as they are ("/" too in the path).
QString encodeUriPath(const QString& path) {
    return QString::fromLatin1(QUrl::toPercentEncoding(path, QByteArrayLiteral("/")));
}

QString encodeUriValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

int nativeErrorCode(const QSqlDatabase& db) {
    bool ok = false;
    const int code = db.lastError().nativeErrorCode().toInt(&ok, 10);
    return ok ? code : -1;
}

}  // namespace

CryptoContainer::CryptoContainer(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<CoreApi::StateDispatcherInterface>& stateDispatcher,
    const QString& fileName)
    : CryptoContainerInterface(true), fileName_(fileName), stateDispatcher_(stateDispatcher) {
    connectionName_ = stringutils::randString(32);
    if (thread) {
        moveToThread(thread.get());
    }
    db_ = getNewDatabase(false);
    qCDebug(lcCryptoContainer) << objectName() << "CryptoContainer";
    qRegisterMetaType<CoreApi::ContainerCreationResult>("CoreApi::ContainerCreationResult");
    qRegisterMetaType<CoreApi::OpenContainerResult>("CoreApi::OpenContainerResult");
}

CryptoContainer::~CryptoContainer() {
    qCDebug(lcCryptoContainer) << objectName() << "~CryptoContainer";
    if (db_.isOpen()) {
        db_.close();
    }
    db_ = QSqlDatabase();
    statements_.clear();
}

bool CryptoContainer::doInitialize() {
    return CryptoContainerInterface::doInitialize();
}

void CryptoContainer::doDeinitialize() {
    closeDB();
    CryptoContainerInterface::doDeinitialize();
}

QString CryptoContainer::makeConnectionString(const QString& fileName, const QString& password,
                                              quint64 size) {
    return QStringLiteral("file://%1?sfs_pass=%2&sfs_size=%3&sfs_checksums=1&sfs_stepsize=%4")
        .arg(encodeUriPath(fileName), encodeUriValue(password), QString::number(size),
             QString::number(kGrowthStep));
}

QString CryptoContainer::makeChangePasswordString(const QString& fileName,
                                                  const QString& oldPassword,
                                                  const QString& newPassword) {
    return QStringLiteral("file://%1?sfs_pass=%2&sfs_newpass=%3&sfs_checksums=1")
        .arg(encodeUriPath(fileName), encodeUriValue(oldPassword), encodeUriValue(newPassword));
}

QSqlDatabase CryptoContainer::getNewDatabase(bool changePass) {
    if (QThread::currentThread() == thread()) {
        return getNewDatabaseOnOwnThread(changePass);
    }
    QSqlDatabase result;
    invokeBlockedQueuedConnectionWithoutDeadlock(
        this, [this, changePass]() { return getNewDatabaseOnOwnThread(changePass); }, &result,
        CoreComponent::kStartLimitMs);
    return result;
}

QSqlDatabase CryptoContainer::getNewDatabaseOnOwnThread(bool changePass) {
    const QString name = changePass ? connectionName_ + kChangePassSuffix : connectionName_;
    if (QSqlDatabase::contains(name)) {
        return QSqlDatabase::database(name, false);
    }
    auto* driver = new QSQLiteDriver(nullptr);
    connect(driver, &QSQLiteDriver::callbackContainerCreationProgressChanged, this,
            &CryptoContainerInterface::callbackContainerCreationProgressChanged);
    return QSqlDatabase::addDatabase(driver, name);
}

QSqlDatabase CryptoContainer::getSqlDatabase() {
    return db_;
}

QString CryptoContainer::getContainerFileName() const {
    return fileName_;
}

std::shared_ptr<CryptoContainer> CryptoContainer::getCryptoContainer() {
    return shared_from_this();
}

bool CryptoContainer::isOpen() {
    return db_.isOpen();
}

bool CryptoContainer::checkOpened() {
    const bool open = db_.isOpen();
    NUVARO_DCHECK(open, "Container not opened");
    return open;
}

void CryptoContainer::createContainer(const QString& fileName, const QString& password,
                                      qulonglong initialSize) {
    fileName_ = fileName;
    password_ = password;
    db_ = getNewDatabase(false);
    db_.setDatabaseName(makeConnectionString(fileName_, password_, initialSize));
    db_.setConnectOptions(kCreateOptions);
    if (openConnection()) {
        NUVARO_DCHECK(db_.isOpen(), "Must be opened");
        damaged_ = false;
        const bool built = initDatabaseStructure(true);
        emit callbackCreateContainerResult(built ? ContainerCreationResult::Success
                                                 : ContainerCreationResult::UnknownError);
        return;
    }
    qCDebug(lcCryptoContainer) << objectName() << db_.lastError().nativeErrorCode()
                               << db_.lastError().text();
    emit callbackCreateContainerResult(nativeErrorCode(db_) == kNativeFull
                                           ? ContainerCreationResult::NotEnoughtSpace
                                           : ContainerCreationResult::UnknownError);
}

void CryptoContainer::openContainer(const QString& fileName, const QString& password) {
    if (fileName.isEmpty() || password.isEmpty()) {
        emit callbackOpenContainerResult(OpenContainerResult::UnknownError);
        return;
    }
    fileName_ = fileName;
    password_ = password;
    reuseOpenedContainer();
}

void CryptoContainer::reuseOpenedContainer() {
    db_ = getNewDatabase(false);
    db_.setDatabaseName(makeConnectionString(fileName_, password_, 0));
    db_.setConnectOptions(kOpenOptions);
    if (openConnection()) {
        // The first read rolls a hot journal back, so a damaged journal shows here too.
        schemaDamage_ = false;
        if (initDatabaseStructure(false)) {
            damaged_ = false;
            removeUnfinishedFilesInternal();
            emit callbackOpenContainerResult(OpenContainerResult::Ok);
        } else {
            db_.close();
            reportDamage(schemaDamage_);
            emit callbackOpenContainerResult(OpenContainerResult::UnknownError);
        }
        return;
    }
    const int code = nativeErrorCode(db_);
    // The file system answers SQLITE_CORRUPT for a wrong password and for a damaged first page
    // alike; only a password that opens the key header makes it damage.
    if (code == kNativeWrongPassword &&
        nuvaro::securefs::checkPassword(fileName_.toUtf8().constData(),
                                        password_.toUtf8().constData()) != SQLITE_OK) {
        emit callbackOpenContainerResult(OpenContainerResult::WrongPass);
        return;
    }
    if (code == kNativeReadOnly) {
        qCWarning(lcCryptoContainer) << objectName() << "the container cannot be written";
    }
    reportDamage(code == kNativeWrongPassword || code == kNativeNotADatabase);
    emit callbackOpenContainerResult(OpenContainerResult::UnknownError);
}

void CryptoContainer::reportDamage(bool damaged) {
    if (damaged) {
        damaged_ = true;
        qCWarning(lcCryptoContainer) << objectName() << "the container is damaged";
    }
}

bool CryptoContainer::isContainerDamaged() {
    return damaged_;
}

void CryptoContainer::markDamaged() {
    reportDamage(true);
}

bool CryptoContainer::changeContainerPassword(const QString& fileName, const QString& oldPassword,
                                              const QString& newPassword) {
    if (db_.isOpen()) {
        QSqlDatabase rekey = getNewDatabase(true);
        rekey.setDatabaseName(makeChangePasswordString(fileName, oldPassword, newPassword));
        rekey.setConnectOptions(kCreateOptions);
        const bool result = rekey.open();
        if (result) {
            fileName_ = fileName;
            password_ = newPassword;
        }
        rekey.close();
        db_.setDatabaseName(makeConnectionString(fileName, newPassword, 0));
        return result;
    }
    if (!QFileInfo::exists(fileName)) {
        return false;
    }
    db_.setDatabaseName(makeChangePasswordString(fileName, oldPassword, newPassword));
    db_.setConnectOptions(kCreateOptions);
    const bool result = openConnection();
    db_.close();
    return result;
}

bool CryptoContainer::isContainerPasswordValid(const QString& fileName, const QString& password) {
    if (!password_.isEmpty()) {
        return password_ == password;
    }
    return changeContainerPassword(fileName, password, password);
}

bool CryptoContainer::openConnection() {
    // A new connection counts its changes from 0: counts taken on an earlier one must not match.
    connectionCountBase_ += qint64(1) << 32;
    return db_.open();
}

void CryptoContainer::closeDB() {
    if (db_.isOpen()) {
        db_.close();
    }
}

bool CryptoContainer::isContainerExists() {
    return QFileInfo::exists(fileName_);
}

QSqlQuery* CryptoContainer::statement(const char* sql) {
    const QString text = QString::fromLatin1(sql);
    auto it = statements_.find(text);
    if (it != statements_.end()) {
        return it->second.get();
    }
    auto query = std::make_unique<QSqlQuery>(db_);
    if (!query->prepare(text)) {
        qCDebug(lcCryptoContainer)
            << objectName() << "prepare failed:" << text << query->lastError().text();
        return nullptr;
    }
    return statements_.emplace(text, std::move(query)).first->second.get();
}

CryptoContainer::FinishGuard::~FinishGuard() {
    if (query_) {
        query_->finish();
    }
}

void CryptoContainer::logFailure(const char* where, const QSqlQuery& query) const {
    qCDebug(lcCryptoContainer) << objectName() << where << query.lastQuery()
                               << "failed with error:" << query.lastError().text();
}

CryptoContainer::FailureReport CryptoContainer::logAs(const char* where) const {
    return [this, where](const QSqlQuery& query) { logFailure(where, query); };
}

bool CryptoContainer::execStatement(const char* sql, Bindings bindings, const FailureReport& report,
                                    const std::function<bool(QSqlQuery&)>& then) {
    QSqlQuery* query = statement(sql);
    if (!query) {
        return false;
    }
    FinishGuard finisher(query);
    for (const Binding& binding : bindings) {
        if (binding.placeholder.isEmpty()) {
            query->bindValue(binding.position, binding.value);
        } else {
            query->bindValue(binding.placeholder, binding.value);
        }
    }
    if (!query->exec()) {
        if (report) {
            report(*query);
        }
        return false;
    }
    return then ? then(*query) : true;
}

bool CryptoContainer::readRow(const char* sql, Bindings bindings, const FailureReport& report,
                              const std::function<bool(QSqlQuery&)>& read) {
    return execStatement(sql, bindings, report,
                         [&read](QSqlQuery& query) { return query.next() && read(query); });
}

bool CryptoContainer::readValue(const char* sql, Bindings bindings, QVariant& value,
                                const FailureReport& report) {
    return readRow(sql, bindings, report, [&value](QSqlQuery& query) {
        value = query.value(0);
        return true;
    });
}

bool CryptoContainer::forEachRow(const char* sql, Bindings bindings, const FailureReport& report,
                                 const std::function<void(QSqlQuery&)>& row) {
    return execStatement(sql, bindings, report, [&row](QSqlQuery& query) {
        while (query.next()) {
            row(query);
        }
        return true;
    });
}

}  // namespace CoreApi
