/*
 * Turns an error report into the forms in which it leaves memory: a JSON line for the server, a
 * versioned binary record for QDataStream and a one-line text for debug output. The binary writer
 * and reader share one fixed field order, so a field added to one must be added at the same place
 * in the other, under a new version number that the reader accepts. The JSON carries the same
 * version constant, so raising it marks both forms.
 */
#include "messagingerrorinfo.h"

#include <QDataStream>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

// The front-end connection's category: the reports travel over it.
Q_LOGGING_CATEGORY(lcFrontend, "c.front.nt")

constexpr qint32 kWrittenVersion = 2;

// Indexed by the numeric value of ErrorType, so the order must follow the enumeration. A new type
// needs its name here at the matching position, or its reports go out with an empty type.
const char* const kErrorTypeNames[] = {
    "EncryptionError",       "DecryptionError",         "LocalStorageSqlError",  "UploadError",
    "DownloadError",         "GetEncryptionCertsError", "FieldsValidationError", "TestInfoNotError",
    "ContactsImportRequest", "ContactsImportResult",    "ContactsImportError",
};

// Two lowercase digits per byte, so the byte 0x0A becomes "0a"; raw hash bytes could not go into a
// JSON string or a log line as they are.
QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

}  // namespace

QString MessagingErrorInfo::errorTypeToString(ErrorType type) {
    const int index = int(type);
    // The check covers values that came from a stream, where the type is not checked. With eleven
    // names, 10 gives "ContactsImportError", while 11 and -1 give an empty string.
    if (index < 0 || index >= int(sizeof kErrorTypeNames / sizeof kErrorTypeNames[0])) {
        return QString();
    }
    return QString::fromLatin1(kErrorTypeNames[index]);
}

QByteArray MessagingErrorInfo::toJsonData() const {
    QJsonObject message;
    message.insert(QStringLiteral("login"), login);
    // JSON numbers are doubles here, which hold whole numbers exactly up to 2^53. The other 64-bit
    // fields below go the same way.
    message.insert(QStringLiteral("devId"), double(devId));
    message.insert(QStringLiteral("devName"), devName);
    message.insert(QStringLiteral("platform"), platform);
    message.insert(QStringLiteral("architecture"), architecture);
    message.insert(QStringLiteral("type"), errorTypeToString(type));
    message.insert(QStringLiteral("dateTime"), dateTime.toString(Qt::TextDate));
    message.insert(QStringLiteral("gchatId"), double(gchatId));
    message.insert(QStringLiteral("fileId"), double(fileId));
    message.insert(QStringLiteral("fname"), double(fname));
    // The collection reads the index as one signed byte.
    message.insert(QStringLiteral("blockIndex"), int(qint8(blockIndex)));
    message.insert(QStringLiteral("senderHash"), hex(senderHash));
    message.insert(QStringLiteral("recieverHash"), hex(recieverHash));
    message.insert(QStringLiteral("senderMessageId"), double(senderMessageId));
    message.insert(QStringLiteral("senderDevHash"), double(senderDevHash));
    message.insert(QStringLiteral("errorText"), errorText);
    message.insert(QStringLiteral("debugDataJson"), debugDataJson);
    message.insert(QStringLiteral("errorInfoVersion"), kWrittenVersion);
    QJsonObject outer;
    outer.insert(QStringLiteral("message"), message);
    // Compact output has no line breaks, and those inside strings are escaped, so the line feed
    // added next marks the end of the report.
    QByteArray json = QJsonDocument(outer).toJson(QJsonDocument::Compact);
    json.append('\n');
    return json;
}

// Compares all the fields, the reporter's included; a field added to the struct must be added here
// too.
bool operator==(const MessagingErrorInfo& a, const MessagingErrorInfo& b) {
    return a.senderHash == b.senderHash && a.recieverHash == b.recieverHash &&
           a.dateTime == b.dateTime && a.gchatId == b.gchatId && a.fileId == b.fileId &&
           a.fname == b.fname && a.senderMessageId == b.senderMessageId &&
           a.senderDevHash == b.senderDevHash && a.errorText == b.errorText &&
           a.debugDataJson == b.debugDataJson && a.type == b.type && a.blockIndex == b.blockIndex &&
           a.login == b.login && a.devId == b.devId && a.devName == b.devName &&
           a.platform == b.platform && a.architecture == b.architecture;
}

QDataStream& operator<<(QDataStream& out, const MessagingErrorInfo& info) {
    // The type is written as a qint32 to fix its width in the stream. The reporter's fields come
    // last, so version 2 is version 1 with a tail.
    return out << kWrittenVersion << qint32(info.type) << info.fname << info.blockIndex
               << info.fileId << info.gchatId << info.dateTime << info.errorText << info.senderHash
               << info.recieverHash << info.debugDataJson << info.senderDevHash
               << info.senderMessageId << info.devId << info.login << info.devName << info.platform
               << info.architecture;
}

QDataStream& operator>>(QDataStream& in, MessagingErrorInfo& info) {
    qint32 version = 0;
    in >> version;
    // An empty or cut-off stream gives version 0 and ends up here as well. The bytes after the
    // version stay unread.
    if (version != 1 && version != 2) {
        qCCritical(lcFrontend).noquote()
            << "operator>>" << QStringLiteral("Error: unsupported version: %1").arg(version);
        return in;
    }
    qint32 type = 0;
    in >> type;
    info.type = MessagingErrorInfo::ErrorType(type);
    in >> info.fname >> info.blockIndex >> info.fileId >> info.gchatId >> info.dateTime >>
        info.errorText >> info.senderHash >> info.recieverHash >> info.debugDataJson >>
        info.senderDevHash >> info.senderMessageId;
    // After a version 1 record these five fields keep whatever the caller's object held before, so
    // pass a fresh object to get defaults.
    if (version == 2) {
        in >> info.devId >> info.login >> info.devName >> info.platform >> info.architecture;
    }
    return in;
}

QDebug operator<<(QDebug debug, const MessagingErrorInfo& info) {
    // One pass over the pattern: an error text holding "%7" stays as it is.
    debug << QStringLiteral(
                 "Message Error info, type: %1, fname: %2, fileId: %3, gchatId: %4, dateTime: "
                 "%5, errorText: %6, senderHash: %7,senderDevHash: %8, senderMessageId: %9")
                 .arg(QString::number(int(info.type)), QString::number(info.fname),
                      QString::number(info.fileId), QString::number(info.gchatId),
                      info.dateTime.toString(Qt::TextDate), info.errorText, hex(info.senderHash),
                      QString::number(info.senderDevHash), QString::number(info.senderMessageId));
    return debug;
}
