#include "logscontrol.h"

#include "cdebugtools.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSettings>

namespace nuvaro {
namespace log {

namespace {
QString categoryKey(const QString& area) { return QStringLiteral("category_") + area; }
}  // namespace

LogsControl::LogsControl() = default;
LogsControl::~LogsControl() = default;

const QStringList& LogsControl::loggingCategories() {
    static const QStringList areas = {
        QStringLiteral("front"), QStringLiteral("smapi"), QStringLiteral("audio"),
        QStringLiteral("utils"), QStringLiteral("accnt"), QStringLiteral("calls"),
        QStringLiteral("chats"), QStringLiteral("cntcs"), QStringLiteral("devcs"),
        QStringLiteral("files"), QStringLiteral("srinf"), QStringLiteral("stngs"),
        QStringLiteral("state"), QStringLiteral("ucnts"), QStringLiteral("mesgs"),
        QStringLiteral("other")};
    return areas;
}

QString LogsControl::getFilter(const QString& area, bool enabled) {
    return QStringLiteral("c.") + area +
           (enabled ? QStringLiteral(".*=true\n") : QStringLiteral(".*=false\n"));
}

QString LogsControl::logFilePath(const QString& logPath, int index) {
    return index == 0 ? logPath : logPath + QString::number(index);
}

void LogsControl::shiftLogFiles(const QString& logPath, int count) {
    for (int n = kMaxLogFiles; n >= 1; --n) {
        const QString target = logFilePath(logPath, n);
        if (n < count) {
            const QString source = logFilePath(logPath, n - 1);
            if (QFile::exists(source)) {
                QFile::remove(target);
                QFile::rename(source, target);
            }
        } else {
            QFile::remove(target);
        }
    }
}

void LogsControl::initLogs(const QString& logPath) {
    logPath_ = logPath;
    const QString iniPath = QFileInfo(logPath).absoluteDir().absolutePath() + "/logs.ini";
    settings_ = std::make_shared<QSettings>(iniPath, QSettings::IniFormat);
    logsCount_ = settings_->value(QStringLiteral("logsCount"), 0).toInt();

    shiftLogFiles(logPath, logsCount_);
    CDebugTools::logFilesKept.store(logsCount_);

    areaRules_.clear();
    for (const QString& area : loggingCategories()) {
        const auto value =
            static_cast<signed char>(settings_->value(categoryKey(area), 0).toInt());
        areaRules_ += getFilter(area, value > 0);
    }
    QLoggingCategory::setFilterRules(areaRules_);

    if (logsCount_ <= 0) {
        QFile::remove(logPath);
    } else {
        CDebugTools::logToFile.store(true);
    }
}

void LogsControl::setLoggingLevels(const QList<signed char>& levels) {
    areaRules_.clear();
    const QStringList& areas = loggingCategories();
    for (int i = 0; i < areas.size(); ++i) {
        bool enabled = false;
        if (i < levels.size()) {
            if (settings_) {
                settings_->setValue(categoryKey(areas[i]), int(levels[i]));
            }
            enabled = levels[i] > 0;
        }
        areaRules_ += getFilter(areas[i], enabled);
    }
    applyRules();
    if (settings_) {
        settings_->sync();
    }
}

QList<signed char> LogsControl::getLoggingLevels() const {
    QList<signed char> levels;
    if (!settings_) {
        return levels;
    }
    for (const QString& area : loggingCategories()) {
        levels << static_cast<signed char>(settings_->value(categoryKey(area), 0).toInt());
    }
    return levels;
}

QList<QString> LogsControl::getLoggingCategories() const { return loggingCategories(); }

void LogsControl::setAdditionalFilterRules(const QString& rules) {
    additionalRules_ = rules;
    applyRules();
}

void LogsControl::setLogsCount(signed char count) {
    logsCount_ = qMin<int>(count, kMaxLogFiles);
    if (settings_) {
        settings_->setValue(QStringLiteral("logsCount"), logsCount_);
        settings_->sync();
    }
}

QString LogsControl::getLog(signed char index, long long size) const {
    QFile file(logFilePath(logPath_, index));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return QString();
    }
    if (size < file.size()) {
        file.seek(file.size() - size);
    }
    QByteArray data = file.readAll();
    const int zero = data.indexOf('\0');
    if (zero >= 0) {
        data.truncate(zero);
    }
    return QString::fromUtf8(data);
}

void LogsControl::applyRules() { QLoggingCategory::setFilterRules(areaRules_ + additionalRules_); }

}  // namespace log
}  // namespace nuvaro
