#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QMetaType>
#include <QString>

class QDataStream;
class QDebug;

// A report of an error met while messaging, sent to the server's error collection.
struct MessagingErrorInfo {
    enum ErrorType : qint32 {
        EncryptionError = 0,
        DecryptionError = 1,
        LocalStorageSqlError = 2,
        UploadError = 3,
        DownloadError = 4,
        GetEncryptionCertsError = 5,
        FieldsValidationError = 6,
        TestInfoNotError = 7,
        ContactsImportRequest = 8,
        ContactsImportResult = 9,
        ContactsImportError = 10,
    };

    // The type's name; empty for a value outside the enumeration.
    static QString errorTypeToString(ErrorType type);

    // Compact JSON of the report under the key "message", and a line feed.
    QByteArray toJsonData() const;

    QByteArray senderHash;
    QByteArray recieverHash;
    QDateTime dateTime;
    qint64 gchatId = 0;
    qint64 fileId = 0;
    // The file's name as a number, as the reporter passes it.
    qint64 fname = 0;
    qint64 senderMessageId = 0;
    qint64 senderDevHash = 0;
    QString errorText;
    // Extra data as JSON text.
    QString debugDataJson;
    ErrorType type = EncryptionError;
    qint32 blockIndex = 0;
    // The reporting user and device.
    QString login;
    qint64 devId = 0;
    QString devName;
    QString platform;
    QString architecture;
};

bool operator==(const MessagingErrorInfo& a, const MessagingErrorInfo& b);

// Always written as version 2. Version 1 lacks the reporter's fields; another version is logged
// and leaves the record as it was.
QDataStream& operator<<(QDataStream& out, const MessagingErrorInfo& info);
QDataStream& operator>>(QDataStream& in, MessagingErrorInfo& info);
QDebug operator<<(QDebug debug, const MessagingErrorInfo& info);

Q_DECLARE_METATYPE(MessagingErrorInfo)
