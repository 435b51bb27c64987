#include "core/controllers/callpushids.h"

#include <QDataStream>

namespace callpushids {

namespace {

constexpr int kShortestShownHash = 33;
constexpr int kLoggedHexChars = 16;

bool isHex(const QString& text) {
    if (text.size() % 2 != 0) {
        return false;
    }
    for (const QChar c : text) {
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool lower = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        const bool upper = c >= QLatin1Char('A') && c <= QLatin1Char('F');
        if (!digit && !lower && !upper) {
            return false;
        }
    }
    return true;
}

}  // namespace

quint64 parseId(const QString& text, bool* ok) {
    bool parsed = false;
    const quint64 value = text.toULongLong(&parsed, 10);
    if (ok) {
        *ok = parsed;
    }
    return parsed ? value : 0;
}

quint64 parseDatagramField(const QString& text, bool* ok) {
    bool parsed = false;
    const quint64 value = parseId(text, &parsed);
    if (parsed) {
        if (ok) {
            *ok = true;
        }
        return value;
    }
    const qint64 negative = text.toLongLong(&parsed, 10);
    if (ok) {
        *ok = parsed;
    }
    return parsed ? quint64(negative) : 0;
}

utility::optional<QByteArray> decodeSaltedHash(const QString& text) {
    if (text.size() < kShortestShownHash || !isHex(text)) {
        return {};
    }
    return QByteArray::fromHex(text.toLatin1());
}

QByteArray rejectDatagram(quint64 callId, quint64 key, quint64 calleeDevId) {
    QByteArray datagram;
    QDataStream stream(&datagram, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_4);
    stream << qint64(callId) << qint64(key) << qint64(calleeDevId);
    return datagram;
}

QString loggableHash(const QString& hexText) {
    return hexText.left(kLoggedHexChars);
}

}  // namespace callpushids
