#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <cstddef>
#include <memory>

#include "localsettingsstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalSettingsStorage)

// Table Settings. Lives on the core execution thread; its kept statements are not guarded, so
// callers stay on that thread. Keeps no cache: every read goes to the database.
class LocalSettingsStorage : public LocalSettingsStorageInterface {
    Q_OBJECT
public:
    LocalSettingsStorage(std::shared_ptr<CoreThread> thread, const QSqlDatabase& db);
    ~LocalSettingsStorage() override;

    bool migrate(int from) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;
    bool readValue(const QString& section, const QString& key, QVariant& value) override;

public slots:
    QVariant getValue(const QString& section, const QString& key) override;
    bool setValue(const QString& section, const QString& key, QVariant value,
                  bool isTemp = false) override;
    bool increment(const QString& section, const QString& key, qint64& count) override;
    void clearSection(const QString& section) override;
    void clearSectionOlderThan(const QString& section, const QDateTime& date) override;

private:
    enum class Statement : std::size_t {
        SelectValue,
        ReplaceValue,
        DeleteSection,
        DeleteTemporaryBefore,
        Count
    };

    // The slot's statement, prepared from sql on first use; nullptr (logged, lastError() set)
    // when it cannot be prepared.
    QSqlQuery* statement(Statement slot, const QString& sql);

    StatementSlots<Statement> statements_;
};
