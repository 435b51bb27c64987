#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <cstddef>
#include <memory>

#include "localcachedrequestsstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalCachedRequestsStorage)

// Table CachedRequests, its ids starting above a random multiple of 2^32 so that they do not
// collide across installations. Lives on the core execution thread; the kept statements carry
// their bound values until executed, so a caller on another thread forwards the whole operation
// to that thread.
class LocalCachedRequestsStorage : public LocalCachedRequestsStorageInterface {
    Q_OBJECT
public:
    LocalCachedRequestsStorage(std::shared_ptr<CoreThread> thread, QSqlDatabase db);
    ~LocalCachedRequestsStorage() override;

    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

public slots:
    QList<CachedRequest> getRequestsByTag(
        LocalCachedRequestsStorageInterface::CachedRequestTags tag) override;
    bool clearData() override;
    qint64 addNewRequest(LocalCachedRequestsStorageInterface::CachedRequestTags tag,
                         QByteArray request) override;
    bool removeRequestById(qint64 reqId) override;
    bool removeRequestsByTag(LocalCachedRequestsStorageInterface::CachedRequestTags tag) override;
    bool isRequestExist(qint64 requestId) override;

    bool createTables() override;
    // A random multiple of 2^32 from 0 to 0x7FFFFFFF00000000.
    quint64 genInitialSequence();

private:
    enum class Statement : std::size_t {
        GetRequestsByTag,
        ClearData,
        AddNewRequest,
        RemoveRequestById,
        RemoveRequestsByTag,
        IsRequestExist,
        Count
    };

    QSqlQuery* statement(Statement slot, const QString& sql);

    QString tableName_;
    StatementSlots<Statement> statements_;
};
