#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "smapi/error.h"
#include "smapi/stringpair.h"

namespace Messenger {

// Where and how to upload and download a prepared file.
class PostPrepareFileUploadResponseData_v1
    : public SerializedData<PostPrepareFileUploadResponseData_v1> {
public:
    PostPrepareFileUploadResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostPrepareFileUploadResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<std::experimental::optional<QByteArray>> fileId{this, "fileId", "QByteArray"};
    Field<std::experimental::optional<QByteArray>> uploadUrl{this, "uploadUrl", "QByteArray"};
    Field<std::experimental::optional<QByteArray>> downloadUrl{this, "downloadUrl", "QByteArray"};
    // Headers to send with the upload.
    Field<std::experimental::optional<QList<StringPair>>> httpHeaders{this, "httpHeaders",
                                                                      "HTTPHeaders"};
    Field<std::experimental::optional<long>> startFrom{this, "startFrom", "int64_t"};
    Field<std::experimental::optional<unsigned long>> chunkSize{this, "chunkSize", "uint64_t"};
    Field<std::experimental::optional<long>> uploadExpire{this, "uploadExpire", "TimeStamp"};
};

using PostPrepareFileUploadResponseData = PostPrepareFileUploadResponseData_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::PostPrepareFileUploadResponseData_v1)
