#pragma once

#include <QByteArray>
#include <QString>

#include "core/api/types/messagingerrorinfo.h"
#include "core/components/corecomponent.h"

// Reports of failures to the server, as the components that meet them see it. Lives on
// CoreExecutionThread; the report operations may be called from any thread.
class ErrorsReportsApiInterface : public CoreComponent {
    Q_OBJECT
public:
    // Who the reports come from.
    struct UserInfo {
        QString credentialOrigin;
        quint64 deviceHash = 0;
        QString deviceName;
        QString osProductName;
        QString cpuArchitecture;
    };

    explicit ErrorsReportsApiInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ErrorsReportsApiInterface() override = default;

    // Kept for the reports made from now on.
    virtual void setUserInfo(ErrorsReportsApiInterface::UserInfo userInfo) = 0;

public slots:
    // Stored and sent as given, completed with the user and device description.
    virtual void reportError(MessagingErrorInfo error) = 0;
    // Storing a message failed; errorText is the SQL error.
    virtual void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                            qulonglong senderMessageId, QByteArray recieverHash,
                                            qlonglong gchatId, QString errorText) = 0;
    // A message record lacked a field.
    virtual void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, QString errorText) = 0;
    virtual void reportGetEncryptionCertsError(QString errorText,
                                               QByteArray senderHash = QByteArray(),
                                               QByteArray recieverHash = QByteArray(),
                                               qlonglong gchatId = 0) = 0;
    virtual void reportDownloadError(QString errorText, QByteArray senderHash,
                                     qulonglong senderMessageId, QByteArray recieverHash,
                                     qlonglong gchatId, qulonglong fname, uint blockIndex) = 0;
    // Sending a message or a file, or an analytics event, failed.
    virtual void reportUploadError(QString errorText, QByteArray senderHash,
                                   qulonglong senderMessageId, QByteArray recieverHash,
                                   qlonglong gchatId) = 0;
    virtual void reportEncryptionError(QString errorText, QByteArray senderHash,
                                       qulonglong senderMessageId, QByteArray recieverHash,
                                       qlonglong gchatId, QString jsonDebugData) = 0;
    virtual void reportDecryptionError(QString errorText, QByteArray senderHash,
                                       qulonglong senderMessageId, QByteArray recieverHash,
                                       qlonglong gchatId, qulonglong fname,
                                       QString jsonDebugData) = 0;
    // Address-book imports; sent only when the server asks for them.
    virtual void reportContactsImportRequest(QString sessionId, int visibleContactsCount,
                                             int contactsForImportCount,
                                             int normalizedPhonesCount) = 0;
    virtual void reportContactsImportResult(QString sessionId, int visibleContactsCount,
                                            int importedContactsCount,
                                            int potentialContactsCount) = 0;
    virtual void reportContactsImportError(QString sessionId, QString errorText) = 0;

signals:
    // Each time the client settings allow reports.
    void callbackErrorsReportsAllowed();
    // A report made online was accepted by the server.
    void callbackErrorReportSended(MessagingErrorInfo error);
};
