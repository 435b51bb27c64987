#pragma once

#include <QByteArray>
#include <QSet>
#include <memory>

#include "abstract_local_storage.h"

class CoreThread;
class QSqlQuery;

namespace nuvaro {

// Salted hashes of the user's contacts, readable while the container is closed. Status 0: added
// in phase 1; 1: present; 2: removed in phase 1. Keys are always bound as BLOBs.
class LocalContactsUnencryptedStorageInterface : public AbstractLocalStorage {
    Q_OBJECT
public:
    LocalContactsUnencryptedStorageInterface(QSqlDatabase database, const QString& name)
        : AbstractLocalStorage(std::move(database), name) {}

public slots:
    virtual bool insertContactP1(const QByteArray& hash) = 0;
    virtual bool insertContactP2(const QByteArray& hash) = 0;
    virtual bool removeContactP1(const QByteArray& hash) = 0;
    virtual bool removeContactP2(const QByteArray& hash) = 0;
    virtual void generateTrash(quint64 count) = 0;
    virtual bool isContactsEmpty() = 0;
    virtual bool insertContact(const QByteArray& hash) = 0;
    virtual bool lookupContact(const QByteArray& hash) = 0;
    virtual void checkConsistency(const QSet<QByteArray>& expected) = 0;
};

// Lives on the core execution thread; its kept statements are not guarded, so callers stay on
// that thread.
class LocalContactsUnencryptedStorage : public LocalContactsUnencryptedStorageInterface {
    Q_OBJECT
public:
    LocalContactsUnencryptedStorage(const std::shared_ptr<CoreThread>& thread,
                                    const QSqlDatabase& database);
    ~LocalContactsUnencryptedStorage() override;

    bool insertContactP1(const QByteArray& hash) override;
    bool insertContactP2(const QByteArray& hash) override;
    bool removeContactP1(const QByteArray& hash) override;
    bool removeContactP2(const QByteArray& hash) override;
    void generateTrash(quint64 count) override;
    bool isContactsEmpty() override;
    bool insertContact(const QByteArray& hash) override;
    bool lookupContact(const QByteArray& hash) override;
    void checkConsistency(const QSet<QByteArray>& expected) override;

    int getDbVersion() override { return 0; }
    bool migrate(int) override { return true; }
    QList<QString> tablesDefinitions() override;

protected:
    bool doInitialize() override;

private:
    enum Statement {
        InsertContact,
        InsertContactP1,
        InsertContactP2,
        RemoveContactP1,
        RemoveContactP2,
        LookupContact,
        CountContacts,
        SelectUnconfirmed,
        StatementCount
    };

    // The kept statement, prepared on first use; null when it cannot be prepared now.
    QSqlQuery* statement(Statement which);
    bool execWithHash(Statement which, const QByteArray& hash);

    std::unique_ptr<QSqlQuery> statements_[StatementCount];
};

}  // namespace nuvaro
