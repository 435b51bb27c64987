#pragma once

#include <QByteArray>
#include <QString>

#include "core/components/corecomponent.h"

// Reports of failures to the server, as the components that meet them see it. Lives on
// CoreExecutionThread.
class ErrorsReportsApiInterface : public CoreComponent {
public:
    explicit ErrorsReportsApiInterface(bool dropQueuedCalls) : CoreComponent(dropQueuedCalls) {}
    ~ErrorsReportsApiInterface() override = default;

    // Storing a message failed; errorText is the SQL error.
    virtual void reportLocalStorageSqlError(QByteArray senderHash, qulonglong senderDevHash,
                                            qulonglong senderMessageId, QByteArray recieverHash,
                                            qlonglong gchatId, QString errorText) = 0;
    // A message record lacked a field.
    virtual void reportFieldsValidationError(QByteArray senderHash, qulonglong senderDevHash,
                                             qulonglong senderMessageId, QByteArray recieverHash,
                                             qlonglong gchatId, QString errorText) = 0;
    // Sending a message or a file, or an analytics event, failed.
    virtual void reportUploadError(QString errorText, QByteArray senderHash,
                                   qulonglong senderMessageId, QByteArray recieverHash,
                                   qlonglong gchatId) = 0;
};
