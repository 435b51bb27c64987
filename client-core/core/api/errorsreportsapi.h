#pragma once

#include <QHash>
#include <QMap>
#include <QMutex>
#include <memory>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/network/frontendconnectioninterface.h"

class CoreThread;
class LocalCachedRequestsStorageInterface;

// Keeps failure reports in the cached-requests storage and sends them to the front-end server
// once its client settings allow it. Lives on CoreExecutionThread; reports made on other threads
// are posted there.
class ErrorsReportsApi : public ErrorsReportsApiInterface {
    Q_OBJECT
public:
    ErrorsReportsApi(std::shared_ptr<CoreThread> thread,
                     std::shared_ptr<FrontendConnectionInterface> frontendConnection,
                     std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage);
    ~ErrorsReportsApi() override;

    void setUserInfo(ErrorsReportsApiInterface::UserInfo userInfo) override;
    ErrorsReportsApiInterface::UserInfo userInfo() const;

public slots:
    void reportError(MessagingErrorInfo error) override;
    void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                    qulonglong senderMessageId, QByteArray recieverHash,
                                    qlonglong gchatId, QString errorText) override;
    void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                     qulonglong senderMessageId, QByteArray recieverHash,
                                     qlonglong gchatId, QString errorText) override;
    void reportGetEncryptionCertsError(QString errorText, QByteArray senderHash = QByteArray(),
                                       QByteArray recieverHash = QByteArray(),
                                       qlonglong gchatId = 0) override;
    void reportDownloadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                             QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                             uint blockIndex) override;
    void reportUploadError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                           QByteArray recieverHash, qlonglong gchatId) override;
    void reportEncryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId,
                               QString jsonDebugData) override;
    void reportDecryptionError(QString errorText, QByteArray senderHash, qulonglong senderMessageId,
                               QByteArray recieverHash, qlonglong gchatId, qulonglong fname,
                               QString jsonDebugData) override;
    void reportContactsImportRequest(QString sessionId, int visibleContactsCount,
                                     int contactsForImportCount,
                                     int normalizedPhonesCount) override;
    void reportContactsImportResult(QString sessionId, int visibleContactsCount,
                                    int importedContactsCount, int potentialContactsCount) override;
    void reportContactsImportError(QString sessionId, QString errorText) override;

protected:
    bool doInitialize() override;
    void doDeinitialize() override;

private slots:
    void onSendMessagingErrorInfoResult(qulonglong opaqueData, qulonglong result);
    void onConnectionStateChanged(FrontendConnectionInterface::ConnectionState state);
    void onOnlineStatusChanged(int status);
    void onClientSettingsResult(QMap<QString, QString> clientSettings, uchar contour,
                                qulonglong clientSettingsHash, bool changed);
    void fetch();

private:
    static MessagingErrorInfo newReport(MessagingErrorInfo::ErrorType type);
    // Sends one stored row under a fresh opaque.
    void send(qint64 rowId, const MessagingErrorInfo& report);
    void fetchIfAllowed();

    std::shared_ptr<FrontendConnectionInterface> frontendConnection_;
    std::shared_ptr<LocalCachedRequestsStorageInterface> cachedRequestsStorage_;
    // Reports made while this is false are dropped; kept across sessions.
    bool errorReportsAllowed_ = false;
    // The settings of the current session allowed reports: stored ones may go out.
    bool allowedThisSession_ = false;
    bool online_ = false;
    bool contactsImportReportsEnabled_ = false;
    // Stored row id to the report made online and not yet accepted.
    QHash<qint64, std::shared_ptr<MessagingErrorInfo>> pendingReports_;
    // Opaque of a send to its stored row id.
    QHash<quint64, qint64> inFlight_;
    // Set on CoreExecutionThread, read by reports made on any thread.
    mutable QMutex userInfoLock_;
    ErrorsReportsApiInterface::UserInfo userInfo_;
};
