#pragma once

#include <QByteArray>
#include <QList>

#include "serialization/serializeddata.h"
#include "serialization/smapitypesserialization.h"

class QDataStream;

namespace Messenger {

// One attached file.
class FileData_v1 : public SerializedData<FileData_v1> {
public:
    FileData_v1();
    bool isInternalInitialized() const override;

    SerializedDataItemDef<QByteArray, FileData_v1> fileId{this, "fileId", "FileId"};
    SerializedDataItemDef<QByteArray, FileData_v1> url{this, "url", "QByteArray"};
    // Bytes.
    SerializedDataItemDef<long, FileData_v1> size{this, "size", "int64_t"};
    SerializedDataItemDef<QList<MetaDataItem>, FileData_v1> metaData{this, "metaData", "MetaData"};
};

// The file list of a front-end frame: a 32-bit count and that many byte arrays, each holding
// one record in the binary encoding. A record that fails to decode still takes its place;
// a frame that ends early leaves the list empty.
QDataStream& operator>>(QDataStream& stream, QList<FileData_v1>& list);

}  // namespace Messenger
