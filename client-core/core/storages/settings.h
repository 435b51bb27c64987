#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QReadWriteLock>
#include <QVariant>
#include <memory>
#include <string>
#include <type_traits>

#include "abstract_local_storage.h"

class CoreThread;

namespace nuvaro {
namespace settings {

// Settings readable before any container is open: the table "Settings" of the unencrypted
// database, each value a QVariant in data-stream form. The first initialisation copies the
// "settings.json" of earlier versions into it once.
class Settings : public AbstractLocalStorage {
    Q_OBJECT
public:
    // Marks that "settings.json" was copied into the table.
    static const QString kMigratedFromJsonKey;

    Settings(const std::shared_ptr<CoreThread>& thread, const QString& jsonPath,
             const QSqlDatabase& database);
    ~Settings() override;

    // The operations below run on the calling thread, on the store's connection.

    // An invalid value when the key is absent or the read fails.
    void getVariant(const QString& key, QVariant* value);
    bool setVariant(const QString& key, const QVariant& value);
    void erase(const QString& key);
    void erase(const std::string& key);
    void clear();

    // The stored value as T; defaultValue when absent, T() when it does not convert to T.
    template <typename T>
    T get(const QString& key, const T& defaultValue) {
        QVariant value;
        getVariant(key, &value);
        if (!value.isValid()) {
            return defaultValue;
        }
        const int type = qMetaTypeId<T>();
        if (value.userType() == type || value.convert(type)) {
            return value.value<T>();
        }
        return T();
    }

    template <typename T>
    static T toDesiredType(const QJsonValue& value, const T& defaultValue) {
        if constexpr (std::is_same_v<T, bool>) {
            return value.toBool(defaultValue);
        } else if constexpr (std::is_same_v<T, int>) {
            return value.toInt(defaultValue);
        } else if constexpr (std::is_same_v<T, double>) {
            return value.toDouble(defaultValue);
        } else {
            static_assert(std::is_same_v<T, QString>, "bool, int, double or QString");
            return value.toString(defaultValue);
        }
    }

    template <typename T>
    static QJsonValue fromType(const T& value) {
        static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> ||
                          std::is_same_v<T, double> || std::is_same_v<T, QString>,
                      "bool, int, double or QString");
        return QJsonValue(value);
    }

    // The text under which the table keeps a key: backslash, apostrophe and line feed escaped
    // so that distinct keys never meet.
    static QString escapeKey(const QString& key);

    bool createTables() override;
    QList<QString> tablesDefinitions() override;
    int getDbVersion() override { return 1; }
    bool migrate(int) override { return true; }

    bool needToMigrate();
    bool readJsonFromFile(const QString& path);
    void migrateSettingFromJsonToDatabaseIfNeed();

private:
    QReadWriteLock jsonLock_;
    QString jsonPath_;
    QString tmpJsonPath_;
    QJsonObject json_;
};

}  // namespace settings
}  // namespace nuvaro
