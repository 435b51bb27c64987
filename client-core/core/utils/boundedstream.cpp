#include "boundedstream.h"

#include <QDateTime>
#include <QIODevice>
#include <QStringList>
#include <QTimeZone>
#include <QVariant>

namespace nuvaro {
namespace stream {

namespace {
// Deeper nesting than this in a stored or received value is damage, not data.
constexpr int kMaxVariantDepth = 64;
// Bits of a streamed type id that Qt 5 ignores.
constexpr quint32 kTypeIdFlags = 0xC0000000u;

bool readVariantAt(QDataStream& in, QVariant& value, int depth);

// Qt 5.15 reads a date-time whose zone is damaged as one in an invalid QTimeZone, and then
// crashes writing it back (its stream operator dereferences the zone's missing data).
bool isWritable(const QVariant& value) {
    if (value.userType() == QMetaType::QDateTime) {
        const QDateTime dateTime = value.toDateTime();
        return dateTime.timeSpec() != Qt::TimeZone || dateTime.timeZone().isValid();
    }
    return true;
}

// Types Qt reads without a count that reserves memory and without a GUI application: the
// scalars, texts and times that values are written with. Qt's readers of the others (a polygon
// claiming 2^28 points, a bitmap, an image) can crash or abort the process.
bool isPlainType(quint32 type) {
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::QChar:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::QUrl:
    case QMetaType::QUuid:
    case QMetaType::Nullptr:
        return true;
    default:
        return false;
    }
}

template <typename C>
bool readVariantSequence(QDataStream& in, C& out, int depth) {
    quint32 count = 0;
    if (!readCount(in, count, MinWireSize<QVariant>::value))
        return false;
    out.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        QVariant item;
        if (!readVariantAt(in, item, depth + 1))
            return false;
        out.append(item);
    }
    return true;
}

template <typename M>
bool readVariantMap(QDataStream& in, M& out, int depth) {
    quint32 count = 0;
    if (!readCount(in, count, MinWireSize<QString>::value + MinWireSize<QVariant>::value))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        QString key;
        QVariant item;
        in >> key;
        if (in.status() != QDataStream::Ok || !readVariantAt(in, item, depth + 1))
            return false;
        detail::insertKeepingDuplicates(out, key, item);
    }
    return true;
}

bool readVariantAt(QDataStream& in, QVariant& value, int depth) {
    value = QVariant();
    if (depth > kMaxVariantDepth) {
        setCorrupt(in);
        return false;
    }
    // Older stream versions renumber the types; their values hold no containers we bound.
    if (in.version() < QDataStream::Qt_5_0) {
        in >> value;
        return in.status() == QDataStream::Ok;
    }
    const qint64 start = in.device() && !in.device()->isSequential() ? in.device()->pos() : -1;
    quint32 typeId = 0;
    qint8 isNull = 0;
    in >> typeId >> isNull;
    if (in.status() != QDataStream::Ok)
        return false;
    // Qt reads the type as it does: the top two bits of the id are flags it drops, and the id
    // of user types is followed by the type's name, which may well name a container.
    quint32 effectiveType = typeId & ~kTypeIdFlags;
    if (typeId == QMetaType::User) {
        QByteArray name;
        in >> name;
        if (in.status() != QDataStream::Ok)
            return false;
        effectiveType = quint32(QMetaType::type(name.constData()));
    }
    bool ok = true;
    switch (effectiveType) {
    case QMetaType::QVariantList: {
        QVariantList list;
        ok = readVariantSequence(in, list, depth);
        value = list;
        break;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map;
        ok = readVariantMap(in, map, depth);
        value = map;
        break;
    }
    case QMetaType::QVariantHash: {
        QVariantHash hash;
        ok = readVariantMap(in, hash, depth);
        value = hash;
        break;
    }
    case QMetaType::QVariant: {
        // A variant that holds a variant: Qt would read the inner one with its own reader.
        QVariant inner;
        ok = readVariantAt(in, inner, depth + 1);
        value = QVariant(QMetaType::QVariant, &inner);
        break;
    }
    case QMetaType::QStringList: {
        QStringList list;
        ok = readList(in, list);
        value = list;
        break;
    }
    case QMetaType::QByteArrayList: {
        QByteArrayList list;
        ok = readList(in, list);
        value = QVariant::fromValue(list);
        break;
    }
    default:
        // Plain types carry no wire count that reserves memory: let Qt read them from the start.
        if (!isPlainType(effectiveType) || start < 0 || !in.device()->seek(start)) {
            setCorrupt(in);
            return false;
        }
        in >> value;
        if (in.status() == QDataStream::Ok && !isWritable(value)) {
            value = QVariant();
            setCorrupt(in);
        }
        return in.status() == QDataStream::Ok;
    }
    if (!ok) {
        value = QVariant();
        setCorrupt(in);
    }
    return ok;
}
}  // namespace

qint64 bytesLeft(const QDataStream& in) {
    QIODevice* device = in.device();
    if (!device)
        return 0;
    if (device->isSequential())
        return device->bytesAvailable();
    return qMax<qint64>(0, device->size() - device->pos());
}

void setCorrupt(QDataStream& in) {
    if (in.status() == QDataStream::Ok)
        in.setStatus(QDataStream::ReadCorruptData);
}

bool checkCount(QDataStream& in, quint64 count, qint64 minItemBytes) {
    if (in.status() != QDataStream::Ok)
        return false;
    // Counts above INT_MAX never fit a Qt container; below that the product cannot overflow.
    if (count > quint64(std::numeric_limits<int>::max()) ||
        qint64(count) * qMax<qint64>(1, minItemBytes) > bytesLeft(in)) {
        setCorrupt(in);
        return false;
    }
    return true;
}

bool readCount(QDataStream& in, quint32& count, qint64 minItemBytes) {
    count = 0;
    in >> count;
    if (!checkCount(in, count, minItemBytes)) {
        count = 0;
        return false;
    }
    return true;
}

int reservableCount(const QDataStream& in, quint32 count, qint64 minItemBytes) {
    return int(qMin<qint64>(count, bytesLeft(in) / qMax<qint64>(1, minItemBytes)));
}

bool readVariant(QDataStream& in, QVariant& value) {
    return readVariantAt(in, value, 0);
}

}  // namespace stream
}  // namespace nuvaro
