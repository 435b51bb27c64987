/*
 * Declares the analytics event record, the slots through which events are stored, loaded and
 * removed, and the SQLite class behind them. Events travel by pointer and are written through it,
 * so with a queued call the pointed-to object must live until the slot has run.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <memory>

#include "abstract_local_storage.h"

class CoreThread;

// Analytics events waiting in the unencrypted database.
class LocalAnalyticsStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    struct AnalyticsEventData {
        // Row ids from AUTOINCREMENT start at 1, so 0 means the event has not been stored yet.
        qint64 id = 0;
        QByteArray type;
        QByteArray properties;
        QDateTime dateTime;
        QByteArray eventString;
    };

    LocalAnalyticsStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}

public slots:
    // Sets event->id to the new row on success.
    virtual bool addEvent(LocalAnalyticsStorageInterface::AnalyticsEventData* event) = 0;
    // An id without a row is no error: the DELETE just matches nothing.
    virtual bool removeEvent(qint64 eventId) = 0;
    // Appends to events; leaves it as it was on failure.
    virtual void loadEvents(QList<LocalAnalyticsStorageInterface::AnalyticsEventData>* events) = 0;
};

class LocalAnalyticsStorage : public LocalAnalyticsStorageInterface {
    Q_OBJECT
public:
    LocalAnalyticsStorage(const std::shared_ptr<CoreThread>& thread, const QSqlDatabase& database);
    ~LocalAnalyticsStorage() override;

    bool addEvent(AnalyticsEventData* event) override;
    bool removeEvent(qint64 eventId) override;
    void loadEvents(QList<AnalyticsEventData>* events) override;

    bool createTables() override;
    bool migrate(int fromVersion) override;
    QList<QString> tablesDefinitions() override;
    // migrate() takes a table from version 0 to this one by adding eventString.
    int getDbVersion() override { return 1; }
};
