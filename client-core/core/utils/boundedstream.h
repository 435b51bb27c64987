#pragma once

// Readers of QDataStream containers whose item count comes from untrusted bytes. Qt 5.15's own
// list operators reserve (or resize to) the count they read before reading any item, so a few
// damaged bytes can ask for gigabytes. Here every count is checked against the bytes still left
// in the stream before anything is reserved; a count that cannot fit marks the stream
// ReadCorruptData and the reader returns false.

#include <QDataStream>
#include <QHash>
#include <QList>
#include <QMap>
#include <QVector>

#include <type_traits>

class QVariant;

namespace nuvaro {
namespace stream {

// Bytes the stream can still give (for a sequential device, what it has buffered).
qint64 bytesLeft(const QDataStream& in);

// Reads a u32 count and checks count * minItemBytes against the bytes left.
bool readCount(QDataStream& in, quint32& count, qint64 minItemBytes);
// Checks a count read in another width (a u8 or u16 count of a file format) the same way;
// marks the stream corrupt when it cannot fit.
bool checkCount(QDataStream& in, quint64 count, qint64 minItemBytes);
// How many items of at least minItemBytes the bytes left can hold, at most count: what a
// reader that must read on until the input ends may reserve.
int reservableCount(const QDataStream& in, quint32 count, qint64 minItemBytes);

// Marks the stream as corrupt unless it already failed.
void setCorrupt(QDataStream& in);

// Reads a QVariant, bounding every list, map and string list inside it (nested too). Only
// containers and plain scalar, text and time types are read; any other type fails.
bool readVariant(QDataStream& in, QVariant& value);

// Smallest number of bytes one item of T takes in the stream.
template <typename T, typename = void>
struct MinWireSize {
    static constexpr qint64 value = 1;
};
template <typename T>
struct MinWireSize<T, std::enable_if_t<std::is_arithmetic<T>::value || std::is_enum<T>::value>> {
    static constexpr qint64 value = sizeof(T);
};
template <>
struct MinWireSize<QString> {
    static constexpr qint64 value = 4;
};
template <>
struct MinWireSize<QByteArray> {
    static constexpr qint64 value = 4;
};
template <>
struct MinWireSize<QVariant> {
    static constexpr qint64 value = 5;
};
template <typename T>
struct MinWireSize<QList<T>> {
    static constexpr qint64 value = 4;
};
template <typename T>
struct MinWireSize<QVector<T>> {
    static constexpr qint64 value = 4;
};
template <typename A, typename B>
struct MinWireSize<QPair<A, B>> {
    static constexpr qint64 value = MinWireSize<A>::value + MinWireSize<B>::value;
};

template <typename T>
bool readValue(QDataStream& in, T& value);
template <typename T>
bool readList(QDataStream& in, QList<T>& out);
template <typename T>
bool readList(QDataStream& in, QVector<T>& out);

namespace detail {
template <typename T>
struct Reader {
    static bool read(QDataStream& in, T& value) {
        in >> value;
        return in.status() == QDataStream::Ok;
    }
};
template <>
struct Reader<QVariant> {
    static bool read(QDataStream& in, QVariant& value) { return readVariant(in, value); }
};
template <typename T>
struct Reader<QList<T>> {
    static bool read(QDataStream& in, QList<T>& value) { return readList(in, value); }
};
template <typename T>
struct Reader<QVector<T>> {
    static bool read(QDataStream& in, QVector<T>& value) { return readList(in, value); }
};
template <typename A, typename B>
struct Reader<QPair<A, B>> {
    static bool read(QDataStream& in, QPair<A, B>& value) {
        return readValue(in, value.first) && readValue(in, value.second);
    }
};

template <typename C, typename T>
bool readSequence(QDataStream& in, C& out) {
    out.clear();
    quint32 count = 0;
    if (!readCount(in, count, MinWireSize<T>::value))
        return false;
    out.reserve(int(count));
    for (quint32 i = 0; i < count; ++i) {
        T item;
        if (!Reader<T>::read(in, item)) {
            out.clear();
            return false;
        }
        out.append(std::move(item));
    }
    return true;
}
}  // namespace detail

template <typename T>
bool readValue(QDataStream& in, T& value) {
    return detail::Reader<T>::read(in, value);
}

template <typename T>
bool readList(QDataStream& in, QList<T>& out) {
    return detail::readSequence<QList<T>, T>(in, out);
}

template <typename T>
bool readList(QDataStream& in, QVector<T>& out) {
    return detail::readSequence<QVector<T>, T>(in, out);
}

// Reads one value into a temporary and stores it only when the stream is still fine afterwards.
// A stream that already failed reads nothing (Qt would go on reading the device), so a record
// cut short keeps its defaults from the first missing field on.
template <typename T>
bool readOrKeep(QDataStream& in, T& value) {
    if (in.status() != QDataStream::Ok)
        return false;
    T read{};
    if (!readValue(in, read))
        return false;
    value = std::move(read);
    return true;
}

namespace detail {
// A key that comes twice keeps both values, as Qt's own stream operators read it (with the call
// that Qt 5.15 marks as deprecated, for the multi-value containers to come).
template <typename M, typename K, typename V>
void insertKeepingDuplicates(M& out, const K& key, const V& value) {
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    out.insertMulti(key, value);
    QT_WARNING_POP
}

// QMap and QHash as Qt writes them: a count, then key and value pairs.
template <typename M, typename K, typename V>
bool readAssociative(QDataStream& in, M& out) {
    out.clear();
    quint32 count = 0;
    if (!readCount(in, count, MinWireSize<K>::value + MinWireSize<V>::value))
        return false;
    for (quint32 i = 0; i < count; ++i) {
        K key;
        V value;
        if (!readValue(in, key) || !readValue(in, value)) {
            out.clear();
            return false;
        }
        insertKeepingDuplicates(out, key, value);
    }
    return true;
}
}  // namespace detail

template <typename K, typename V>
bool readMap(QDataStream& in, QMap<K, V>& out) {
    return detail::readAssociative<QMap<K, V>, K, V>(in, out);
}

template <typename K, typename V>
bool readHash(QDataStream& in, QHash<K, V>& out) {
    return detail::readAssociative<QHash<K, V>, K, V>(in, out);
}

}  // namespace stream
}  // namespace nuvaro
