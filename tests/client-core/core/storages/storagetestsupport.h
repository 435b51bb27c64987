#pragma once

#include <unistd.h>

#include <QLoggingCategory>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QTemporaryFile>
#include <QUuid>
#include <QVariant>
#include <cstdio>

#include "core/cryptocontainer/qsql_sqlite_unencrypted.h"
#include "stderrcapture.h"

namespace storagetest {

// A connection on the project's plain SQLite driver; the connection is removed with the last
// handle of it.
class PlainDatabase {
public:
    explicit PlainDatabase(const QString& path)
        : name_(QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(new nuvaro::QSQLiteDriver(), name_);
        db.setDatabaseName(path);
        db.open();
    }
    ~PlainDatabase() {
        {
            QSqlDatabase db = QSqlDatabase::database(name_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name_);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }
    const QString& name() const { return name_; }

private:
    QString name_;
};

inline bool run(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    return q.exec(sql);
}

// The first column of the first row, or an invalid value.
inline QVariant scalar(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next()) {
        return QVariant();
    }
    return q.value(0);
}

inline bool tableExists(const QSqlDatabase& db, const QString& table) {
    return scalar(db, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type='table' AND "
                                     "name='%1'")
                          .arg(table))
               .toInt() == 1;
}

// Qt log messages of the "c." categories, all levels, while it lives.
class LogCapture {
public:
    LogCapture() {
        {
            QMutexLocker locker(&lock());
            instance() = this;
        }
        QLoggingCategory::setFilterRules(QStringLiteral("c.*=true"));
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        // Another thread may be inside handler() still: it holds the lock while it uses this.
        QMutexLocker locker(&lock());
        instance() = nullptr;
    }
    QStringList lines() {
        QMutexLocker locker(&lock());
        return lines_;
    }
    bool contains(const QString& part) {
        const QStringList all = lines();
        for (const QString& line : all) {
            if (line.contains(part)) {
                return true;
            }
        }
        return false;
    }

private:
    static LogCapture*& instance() {
        static LogCapture* current = nullptr;
        return current;
    }
    // Guards instance() and the lines; outlives every capture.
    static QMutex& lock() {
        static QMutex mutex;
        return mutex;
    }
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
        QMutexLocker locker(&lock());
        if (LogCapture* self = instance()) {
            self->lines_ << QString::fromLatin1(context.category ? context.category : "") +
                                QLatin1Char(' ') + message;
        }
    }

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

using ::StderrCapture;

}  // namespace storagetest
