#pragma once

#include <QByteArray>

#include "serialization/serializeddata.h"

namespace Messenger {

// The parameters of an encrypted-header fetch; they travel in the request path.
class GetEncryptHeaderData_v1 : public SerializedData<GetEncryptHeaderData_v1> {
public:
    GetEncryptHeaderData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetEncryptHeaderData_v1>;

    Field<long> chatId{this, "chatId", "ChatId"};
    Field<QByteArray> hash{this, "hash", "EncryptHeaderHash"};
};

}  // namespace Messenger
