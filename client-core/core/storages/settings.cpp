#include "settings.h"

#include <QDataStream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLoggingCategory>
#include <QSqlQuery>

#include "core/utils/boundedstream.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

namespace {
Q_LOGGING_CATEGORY(lcSettings, "c.stngs.ut")

// QDataStream::Qt_5_4; the format of every stored value.
constexpr int kStreamVersion = 16;

// JSON numbers become doubles at every depth, whatever Qt's own conversion makes of integers.
QVariant jsonToVariant(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Double:
            return value.toDouble();
        case QJsonValue::Array: {
            QVariantList list;
            const QJsonArray array = value.toArray();
            for (const QJsonValue& element : array) {
                list.append(jsonToVariant(element));
            }
            return list;
        }
        case QJsonValue::Object: {
            QVariantMap map;
            const QJsonObject object = value.toObject();
            for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
                map.insert(it.key(), jsonToVariant(it.value()));
            }
            return map;
        }
        default:
            return value.toVariant();
    }
}
}  // namespace

namespace nuvaro {
namespace settings {

const QString Settings::kMigratedFromJsonKey =
    QStringLiteral("MIGRATION_FROM_JSON_FILE_TO_SQLITE_COMPETED");

Settings::Settings(const std::shared_ptr<CoreThread>& thread, const QString& jsonPath,
                   const QSqlDatabase& database)
    : AbstractLocalStorage(database, QStringLiteral("Settings")),
      jsonPath_(jsonPath),
      tmpJsonPath_(jsonPath + QStringLiteral(".tmp")) {
    if (thread) {
        moveToThread(thread.get());
    }
}

Settings::~Settings() = default;

QString Settings::escapeKey(const QString& key) {
    // Every backslash of the key is doubled, so a single backslash before "n" can only stand
    // for a line feed.
    QString escaped;
    escaped.reserve(key.size() + 4);
    for (const QChar c : key) {
        if (c == QLatin1Char('\\')) {
            escaped += QLatin1String("\\\\");
        } else if (c == QLatin1Char('\'')) {
            escaped += QLatin1String("''");
        } else if (c == QLatin1Char('\n')) {
            escaped += QLatin1String("\\n");
        } else {
            escaped += c;
        }
    }
    return escaped;
}

void Settings::getVariant(const QString& key, QVariant* value) {
    *value = QVariant();
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("SELECT value FROM Settings WHERE key = :key;"));
    q.bindValue(QStringLiteral(":key"), escapeKey(key));
    if (!q.exec()) {
        qCCritical(lcSettings) << objectName() << "getVariant" << q.lastError().text();
        return;
    }
    if (!q.next()) {
        return;
    }
    const QByteArray raw = QByteArray::fromHex(q.value(0).toByteArray());
    q.finish();
    QDataStream in(raw);
    in.setVersion(kStreamVersion);
    QVariant read;
    // Lists and maps inside the value are bounded by the bytes stored.
    if (!nuvaro::stream::readVariant(in, read)) {
        qCWarning(lcSettings) << objectName() << "getVariant: unreadable value of" << raw.size()
                              << "bytes under" << key;
        return;
    }
    *value = read;
}

bool Settings::setVariant(const QString& key, const QVariant& value) {
    NUVARO_DCHECK(value.isValid(), "Settings::setVariant invalid QVariant value");
    QByteArray raw;
    {
        QDataStream out(&raw, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << value;
    }
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("REPLACE INTO Settings (key, value) VALUES (:key, :value);"));
    q.bindValue(QStringLiteral(":value"), raw.toHex());
    q.bindValue(QStringLiteral(":key"), escapeKey(key));
    if (q.exec()) {
        q.finish();
        return true;
    }
    qCCritical(lcSettings) << objectName() << "setVariant" << q.lastError().text();
    return false;
}

void Settings::erase(const QString& key) {
    QSqlQuery q(database_);
    q.prepare(QStringLiteral("DELETE FROM Settings WHERE key = :key;"));
    q.bindValue(QStringLiteral(":key"), escapeKey(key));
    if (!q.exec()) {
        qCCritical(lcSettings) << objectName() << "erase" << q.lastError().text();
    }
}

void Settings::erase(const std::string& key) {
    erase(QString::fromStdString(key));
}

void Settings::clear() {
    QSqlQuery q(database_);
    if (!q.exec(QStringLiteral("DELETE FROM Settings;"))) {
        qCCritical(lcSettings) << objectName() << "clear" << q.lastError().text();
    }
}

QList<QString> Settings::tablesDefinitions() {
    return {QStringLiteral("CREATE TABLE IF NOT EXISTS Settings( key TEXT, value TEXT)")};
}

bool Settings::createTables() {
    if (!createTablesWithoutVersion(lcSettings)) {
        return false;
    }
    if (!AbstractLocalStorage::exec(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS SettingsKeyIndex ON Settings (key);"))) {
        qCWarning(lcSettings) << objectName() << "SettingsKeyIndex" << lastError_.text();
    }
    migrateSettingFromJsonToDatabaseIfNeed();
    return true;
}

bool Settings::needToMigrate() {
    QVariant done;
    getVariant(kMigratedFromJsonKey, &done);
    return !done.isValid() || !done.toBool();
}

bool Settings::readJsonFromFile(const QString& path) {
    QWriteLocker locker(&jsonLock_);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError) {
        return false;
    }
    const QJsonObject object = document.object();
    if (object.isEmpty()) {
        return false;
    }
    json_ = object;
    return true;
}

void Settings::migrateSettingFromJsonToDatabaseIfNeed() {
    if (!needToMigrate()) {
        return;
    }
    {
        QWriteLocker locker(&jsonLock_);
        json_ = QJsonObject();
    }
    // A temporary file left by an interrupted write holds the newest settings: it becomes the
    // JSON file, and the next start copies from it.
    if (readJsonFromFile(tmpJsonPath_)) {
        QFile::remove(jsonPath_);
        QFile::rename(tmpJsonPath_, jsonPath_);
        return;
    }
    QFile::remove(tmpJsonPath_);
    readJsonFromFile(jsonPath_);

    QJsonObject object;
    {
        QReadLocker locker(&jsonLock_);
        object = json_;
    }
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!setVariant(it.key(), jsonToVariant(it.value()))) {
            qCCritical(lcSettings) << objectName() << "migrateSettingFromJsonToDatabaseIfNeed"
                                   << "failed";
            return;
        }
    }
    if (!setVariant(kMigratedFromJsonKey, true)) {
        qCCritical(lcSettings) << objectName() << "migrateSettingFromJsonToDatabaseIfNeed"
                               << "failed";
    }
}

}  // namespace settings
}  // namespace nuvaro
