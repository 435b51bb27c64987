#pragma once

#include <QByteArray>
#include <experimental/optional>

#include "serialization/serializeddata.h"

namespace Messenger {

// The encrypted header sent with an encrypted message.
class EncryptHeaderData_v1 : public SerializedData<EncryptHeaderData_v1> {
public:
    EncryptHeaderData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, EncryptHeaderData_v1>;

    Field<QByteArray> hash{this, "hash", "EncryptHeaderHash"};
    Field<std::experimental::optional<QByteArray>> data{this, "data", "QByteArray"};
};

}  // namespace Messenger
