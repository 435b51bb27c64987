#pragma once

#include <QByteArray>

#include "serialization/serializeddata.h"

namespace Messenger {

// The request to prepare the upload of one file.
class PostPrepareFileUploadData_v1 : public SerializedData<PostPrepareFileUploadData_v1> {
public:
    PostPrepareFileUploadData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostPrepareFileUploadData_v1>;

    Field<QByteArray> hash{this, "hash", "QByteArray"};
    Field<QByteArray> hashType{this, "hashType", "QByteArray"};
    Field<QByteArray> contentType{this, "contentType", "QByteArray"};
    Field<long> size{this, "size", "int64_t"};
};

}  // namespace Messenger
