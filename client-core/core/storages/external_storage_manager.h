#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

#include "core/components/corecomponent.h"

class CoreThread;

// Owns the unencrypted database: registers its connection on the plain SQLite driver, opens it
// when the core starts and closes it when the core stops. The settings store and the
// unencrypted storages work on copies of the handle.
class ExternalStorageManager : public CoreComponent {
    Q_OBJECT
public:
    // path: the database file, also the connection's name in Qt's registry.
    ExternalStorageManager(const std::shared_ptr<CoreThread>& thread, const QString& path);
    ~ExternalStorageManager() override;

    QSqlDatabase& getSqlDatabase() { return database_; }

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private:
    QString path_;
    QSqlDatabase database_;
};
