#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantList>

// One signed 64-bit id or size on its way to and from QML, where numbers are doubles: it
// crosses as this value or as its decimal text, never as a floating-point number.
class Int64 {
    Q_GADGET
public:
    Int64() = default;
    Int64(int value) : value_(value) {}
    Int64(qint64 value) : value_(value) {}

    operator qint64() const { return value_; }
    qint64 value() const { return value_; }

    Q_INVOKABLE QString toString() const;
    // The text as a base-10 number; 0 when it is not one.
    static Int64 fromString(const QString& text);
    // Each element read as an Int64 (other types converted); 0 where that fails.
    static QList<qint64> fromVariantList(const QVariantList& list);
    // The meta-type "Int64" with its conversions from int and to and from QString.
    static void registerMetaType();

private:
    qint64 value_ = 0;
};

Q_DECLARE_TYPEINFO(Int64, Q_MOVABLE_TYPE);
Q_DECLARE_METATYPE(Int64)
