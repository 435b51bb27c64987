#include "int64.h"

QString Int64::toString() const {
    return QString::number(value_);
}

Int64 Int64::fromString(const QString& text) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? Int64(value) : Int64();
}

QList<qint64> Int64::fromVariantList(const QVariantList& list) {
    QList<qint64> ids;
    ids.reserve(list.size());
    for (const QVariant& element : list) {
        if (element.userType() == qMetaTypeId<Int64>()) {
            ids.append(element.value<Int64>());
        } else if (element.userType() == QMetaType::QString) {
            // Through the text, so that values beyond 2^53 stay exact.
            ids.append(fromString(element.toString()));
        } else {
            bool ok = false;
            const qint64 value = element.toLongLong(&ok);
            ids.append(ok ? value : 0);
        }
    }
    return ids;
}

void Int64::registerMetaType() {
    qRegisterMetaType<Int64>("Int64");
    if (!QMetaType::hasRegisteredConverterFunction<QString, Int64>()) {
        QMetaType::registerConverter<QString, Int64>(&Int64::fromString);
        QMetaType::registerConverter<Int64, QString>(&Int64::toString);
        QMetaType::registerConverter<int, Int64>([](int value) { return Int64(value); });
    }
}
