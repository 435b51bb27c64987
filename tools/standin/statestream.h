#pragma once

// Lists read back from a state snapshot without trusting their counts: Qt's own list reader
// reserves room for the count it reads, so one damaged count would ask for gigabytes.

#include <QDataStream>
#include <QIODevice>
#include <QList>

namespace nuvaro {
namespace standin {

template <typename T>
QDataStream& readBoundedList(QDataStream& in, QList<T>& list) {
    list.clear();
    quint32 count = 0;
    in >> count;
    // Every item takes at least one byte of the stream.
    if (in.status() != QDataStream::Ok || !in.device() ||
        qint64(count) > in.device()->bytesAvailable()) {
        in.setStatus(QDataStream::ReadCorruptData);
        return in;
    }
    for (quint32 i = 0; i < count; ++i) {
        T item;
        in >> item;
        if (in.status() != QDataStream::Ok) {
            list.clear();
            return in;
        }
        list.append(item);
    }
    return in;
}

}  // namespace standin
}  // namespace nuvaro
