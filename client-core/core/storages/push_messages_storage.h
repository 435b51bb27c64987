#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMutex>
#include <QSet>
#include <memory>

#include "abstract_local_storage.h"

class CoreThread;

// Push payloads that another writer leaves in the unencrypted database while the core is not
// running; the messages model reads them once the container is open.
class PushMessagesStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    struct PushMessageData {
        qint64 id = 0;
        qint64 chatId = 0;
        qint64 messageId = 0;
        QDateTime timestamp;
        QByteArray data;
    };

    PushMessagesStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}

public slots:
    virtual bool removeById(qint64 id) = 0;
    // Removes the rows that getReceivedPushMessages has returned.
    virtual bool removeAll() = 0;
    virtual QList<PushMessagesStorageInterface::PushMessageData> getReceivedPushMessages() = 0;
};

class PushMessagesStorage : public PushMessagesStorageInterface {
    Q_OBJECT
public:
    PushMessagesStorage(const std::shared_ptr<CoreThread>& thread, const QSqlDatabase& database);
    ~PushMessagesStorage() override;

    bool removeById(qint64 id) override;
    bool removeAll() override;
    QList<PushMessageData> getReceivedPushMessages() override;

    bool createTables() override;
    QList<QString> tablesDefinitions() override;
    int getDbVersion() override { return 0; }
    bool migrate(int) override { return true; }

private:
    // Rows handed out and not yet removed: the other writer may add rows meanwhile, and those
    // must survive removeAll.
    QMutex readLock_;
    QSet<qint64> readIds_;
};
