#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace nuvaro {
namespace log {

// Log file rotation and the per-area switches kept in "logs.ini" beside the log file.
// The core owns one and forwards its logging operations to it.
class LogsControl {
public:
    static constexpr int kMaxLogFiles = 20;

    LogsControl();
    ~LogsControl();

    // The 16 logging areas; every list of levels follows this order.
    static const QStringList& loggingCategories();
    static QString getFilter(const QString& area, bool enabled);
    static QString logFilePath(const QString& logPath, int index);
    // Moves every kept log file one number up, the current one to 1, and deletes those past
    // count files.
    static void shiftLogFiles(const QString& logPath, int count);

    // Reads "logs.ini", rotates the log files and applies the area rules.
    void initLogs(const QString& logPath);

    void setLoggingLevels(const QList<signed char>& levels);
    QList<signed char> getLoggingLevels() const;
    QList<QString> getLoggingCategories() const;
    void setAdditionalFilterRules(const QString& rules);
    void setLogsCount(signed char count);
    QString getLog(signed char index, long long size) const;

    int logsCount() const { return logsCount_; }
    QString filterRules() const { return areaRules_ + additionalRules_; }

private:
    void applyRules();

    QString logPath_;
    QString areaRules_;
    QString additionalRules_;
    int logsCount_ = 0;
    std::shared_ptr<QSettings> settings_;
};

}  // namespace log
}  // namespace nuvaro
