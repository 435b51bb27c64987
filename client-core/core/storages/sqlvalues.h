#pragma once

#include <QVariant>
#include <QtGlobal>
#include <cmath>

// Unsigned 64-bit values (hashes, storage ids, attribute bits) live in INTEGER columns as the
// same 64 bits read as a signed number. The SQL driver would bind a quint64 as its decimal
// text, which SQLite turns into a REAL, losing the low bits, from 2^63 on.
namespace sqlvalues {

inline QVariant fromUnsigned(quint64 value) {
    return QVariant(static_cast<qint64>(value));
}

// Also reads what older versions stored: decimal text kept as text, or a REAL made of text at
// or above 2^63 (already rounded when it was stored).
inline quint64 toUnsigned(const QVariant& value) {
    switch (static_cast<QMetaType::Type>(value.type())) {
        case QMetaType::Double: {
            const double real = value.toDouble();
            if (std::isnan(real)) {
                return 0;
            }
            if (real < 0) {
                return real < -9223372036854775808.0
                           ? quint64(1) << 63
                           : static_cast<quint64>(static_cast<qint64>(real));
            }
            return real >= 18446744073709551616.0 ? ~quint64(0) : static_cast<quint64>(real);
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            bool ok = false;
            const quint64 parsed = value.toULongLong(&ok);
            return ok ? parsed : static_cast<quint64>(value.toLongLong());
        }
        default:
            return static_cast<quint64>(value.toLongLong());
    }
}

}  // namespace sqlvalues
