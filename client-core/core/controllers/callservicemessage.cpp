#include "core/controllers/callservicemessage.h"

#include <QByteArray>
#include <QDataStream>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include "core/api/calls/types/cachecallinfo.h"

namespace callservicemessage {

namespace {

// The version both sides have always written; changing it would change the bytes.
constexpr int kStreamVersion = QDataStream::Qt_5_4;
static_assert(kStreamVersion == 16, "the record is written in QDataStream version 16");

QJsonObject parse(const QString& body) {
    const QJsonDocument document = QJsonDocument::fromJson(body.toUtf8());
    return document.isObject() ? document.object() : QJsonObject();
}

}  // namespace

QString encode(const CacheCallInfo& info) {
    QByteArray data;
    {
        QDataStream stream(&data, QIODevice::WriteOnly);
        stream.setVersion(kStreamVersion);
        stream << info.dateTime << qint32(info.duration) << qint32(info.callResult);
    }
    QJsonObject object;
    object.insert(QStringLiteral("id"), info.callId);
    object.insert(QStringLiteral("data"), QString::fromLatin1(data.toBase64()));
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString readId(const QString& body) {
    return parse(body).value(QStringLiteral("id")).toString();
}

utility::optional<Record> decode(const QString& body) {
    const QJsonObject object = parse(body);
    Record record;
    record.id = object.value(QStringLiteral("id")).toString();
    if (record.id.isEmpty()) {
        return {};
    }
    const QByteArray data =
        QByteArray::fromBase64(object.value(QStringLiteral("data")).toString().toLatin1());
    QDataStream stream(data);
    stream.setVersion(kStreamVersion);
    stream >> record.dateTime >> record.duration >> record.callResult;
    if (stream.status() != QDataStream::Ok) {
        return {};
    }
    // A date in a time zone Qt does not know reads as a zone it cannot write again.
    if (record.dateTime.timeSpec() == Qt::TimeZone && !record.dateTime.timeZone().isValid()) {
        return {};
    }
    return record;
}

}  // namespace callservicemessage
