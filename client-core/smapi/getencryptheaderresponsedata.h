#pragma once

#include <QByteArray>
#include <QMetaType>
#include <experimental/optional>

#include "serialization/serializeddata.h"
#include "smapi/error.h"

namespace Messenger {

// The reply of an encrypted-header fetch.
class GetEncryptHeaderResponseData_v1 : public SerializedData<GetEncryptHeaderResponseData_v1> {
public:
    GetEncryptHeaderResponseData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetEncryptHeaderResponseData_v1>;

    Field<Error> result{this, "result", "Error"};
    Field<std::experimental::optional<QByteArray>> encryptHeader{this, "encryptHeader",
                                                                 "QByteArray"};
};

using GetEncryptHeaderResponseData = GetEncryptHeaderResponseData_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::GetEncryptHeaderResponseData_v1)
