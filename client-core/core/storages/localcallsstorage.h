/*
 * Declares the SQLite storage behind the call history interface. Its public methods fetch a
 * prepared query through statement(), bind their values and run it, while the private helpers hold
 * what the page reads and the single-call reads share. Row deletions come back from the driver as
 * the inherited signal.
 */
#pragma once

#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QString>
#include <cstddef>
#include <memory>

#include "localcallsstorageinterface.h"
#include "statementslots.h"

class CoreThread;
class QSqlQuery;

Q_DECLARE_LOGGING_CATEGORY(lcLocalCallsStorage)

// Table Calls with its two indexes. Deletions are reported through the encrypted SQL driver's
// row notifications, to which the storage stays subscribed from table creation on. Lives on
// the core execution thread; its kept statements are not guarded, so callers stay there.
class LocalCallsStorage : public LocalCallsStorageInterface {
    Q_OBJECT
public:
    LocalCallsStorage(const std::shared_ptr<CoreThread>& thread, QSqlDatabase db);
    ~LocalCallsStorage() override;

    bool createTables() override;
    bool migrate(int previousVersion) override;
    int getDbVersion() override;
    QList<QString> tablesDefinitions() override;

    void subscribeToNotifications();
    void unsubscribeFromNotifications();

public slots:
    bool insertCall(CacheCallInfo& call) override;
    bool deleteCall(qint64 localCallId) override;
    bool deleteChatCalls(qint64 chatId) override;
    bool deleteAllCalls() override;
    bool updateCallMessageId(qint64 localCallId, qint64 messageId) override;
    QList<qint64> getLocalCallIds(CoreApi::CallSelectType type, qint64 count) override;
    QList<qint64> getMoreLocalCallIds(qint64 sinceId, CoreApi::CallSelectType type,
                                      qint64 count) override;
    utility::optional<CacheCallInfo> getCallInfoByLocalID(qint64 localCallId) override;
    utility::optional<CacheCallInfo> getCallInfoByInitiatoGeneratedId(
        const QString& callId) override;

private:
    // One value per SQL text. A slot's query is prepared from the first text it gets, so two
    // different texts must not share a value.
    enum class Statement : std::size_t {
        Insert,
        DeleteById,
        DeleteByChat,
        DeleteAll,
        UpdateMessageId,
        PageAll,
        PageAllSince,
        PageByDirection,
        PageByDirectionSince,
        PageMissed,
        PageMissedSince,
        InfoById,
        InfoByCallId,
        // Not a query; it stays last so that its value equals the number of slots, 13 at present.
        Count
    };

    QSqlQuery* statement(Statement slot, const QString& sql);
    // Common body of the two paging methods; sinceId counts only when hasSince is true.
    QList<qint64> idsPage(bool hasSince, qint64 sinceId, CoreApi::CallSelectType type,
                          qint64 count);
    utility::optional<CacheCallInfo> firstCall(QSqlQuery& query);

    // Set once the driver's signal is connected and not reset, so repeated subscribing does not
    // connect again.
    bool notificationsConnected_ = false;
    StatementSlots<Statement> statements_;
};
