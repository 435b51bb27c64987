#include "filedata.h"

#include <QDataStream>
#include <QIODevice>

#include "core/utils/boundedstream.h"
#include "qdatastreamdeserializer.h"

namespace Messenger {

FileData_v1::FileData_v1() {
    SerializedDataInternalVersion<FileData_v1>::markInitialized(internalVersion());
}

bool FileData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<FileData_v1>::initialized;
}

QDataStream& operator>>(QDataStream& stream, QList<FileData_v1>& list) {
    // As Qt's own container reads: a failure from before is kept, but does not stop this read
    // (unless the device is in a transaction, which keeps its status).
    const QDataStream::Status previous = stream.status();
    if (!stream.device() || !stream.device()->isTransactionStarted()) {
        stream.resetStatus();
    }

    list.clear();
    quint32 count = 0;
    stream >> count;
    // Every item takes at least its 4-byte length: a count from the wire reserves no more
    // than the bytes that remain can hold. The items are still read until the frame ends, so
    // that a short frame reads past its end as Qt's own lists do.
    list.reserve(nuvaro::stream::reservableCount(stream, count, 4));
    for (quint32 i = 0; i < count; ++i) {
        QByteArray bytes;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok) {
            list.clear();
            break;
        }
        FileData_v1 item;
        QDataStreamDeserializer reader;
        reader.initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                          static_cast<unsigned long>(bytes.size()));
        item.deserialize(&reader, nullptr);
        list.append(item);
    }

    if (previous != QDataStream::Ok) {
        stream.resetStatus();
        stream.setStatus(previous);
    }
    return stream;
}

}  // namespace Messenger
