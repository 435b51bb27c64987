#pragma once

#include <QByteArray>
#include <QString>

#include "core/utils/optional.h"

// The texts a push message brings about a call, and the datagram that rejects a pushed call.
namespace callpushids {

// A decimal number; 0 (with ok false) for anything else.
quint64 parseId(const QString& text, bool* ok = nullptr);
// A field of the reject datagram: a decimal number, signed or not, as its 64 bits; 0 (with ok
// false) for anything else.
quint64 parseDatagramField(const QString& text, bool* ok = nullptr);
// The caller's salted hash from its hexadecimal text: nothing for 32 characters or fewer, or for
// text that is not hexadecimal.
utility::optional<QByteArray> decodeSaltedHash(const QString& text);
// 24 bytes: call id, key and callee device id, each a big-endian 64-bit value.
QByteArray rejectDatagram(quint64 callId, quint64 key, quint64 calleeDevId);
// The hash as far as it may be logged: the hex of its first 8 bytes.
QString loggableHash(const QString& hexText);

}  // namespace callpushids
