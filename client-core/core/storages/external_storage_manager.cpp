#include "external_storage_manager.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"
#include "core/utils/corethreadpool.h"

namespace {
Q_LOGGING_CATEGORY(lcExternalStorage, "c.other.st")
}

ExternalStorageManager::ExternalStorageManager(const std::shared_ptr<CoreThread>& thread,
                                               const QString& path)
    : CoreComponent(true), path_(path) {
    if (QSqlDatabase::contains(path_)) {
        database_ = QSqlDatabase::database(path_, false);
    } else {
        // The connection owns the driver.
        database_ = QSqlDatabase::addDatabase(new nuvaro::QSQLiteDriver(), path_);
    }
    if (thread) {
        moveToThread(thread.get());
    }
}

ExternalStorageManager::~ExternalStorageManager() = default;

bool ExternalStorageManager::doInitialize() {
    const QString directory = QFileInfo(path_).absolutePath();
    if (!QDir(directory).exists()) {
        QDir().mkpath(directory);
    }
    if (!QDir(directory).exists()) {
        qCDebug(lcExternalStorage) << objectName() << "doInitialize"
                                   << "unable to create directory" << directory;
        return false;
    }
    database_.setDatabaseName(path_);
    if (!database_.open()) {
        qCCritical(lcExternalStorage) << objectName() << "doInitialize"
                                      << "unable to open database" << path_;
        return false;
    }
    return CoreComponent::doInitialize();
}

void ExternalStorageManager::doDeinitialize() {
    if (database_.isOpen()) {
        database_.close();
    }
    CoreComponent::doDeinitialize();
}
