#pragma once

// Lists read back from a state snapshot without trusting their counts: Qt's own list reader
// reserves room for the count it reads, so one damaged count would ask for gigabytes. Dates read
// back only in a form Qt can write again.

#include <QDataStream>
#include <QDateTime>
#include <QIODevice>
#include <QList>
#include <QTimeZone>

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

// Qt reads a date in a time zone this machine does not know with an invalid zone, and its writer
// dereferences that zone's missing data: the next save would end the program, so such a date is
// refused as damage.
inline QDataStream& readDateTime(QDataStream& in, QDateTime& dateTime) {
    in >> dateTime;
    if (in.status() == QDataStream::Ok && dateTime.timeSpec() == Qt::TimeZone &&
        !dateTime.timeZone().isValid()) {
        in.setStatus(QDataStream::ReadCorruptData);
    }
    return in;
}

}  // namespace standin
}  // namespace nuvaro
