#pragma once

#include <QByteArray>
#include <QList>

#include "serialization/serializeddata.h"
#include "smapi/getchatservicemessagesitemdata.h"

namespace Messenger {

// A whole service-message query; its entries travel in the request path.
class GetChatServiceMessagesData_v1 : public SerializedData<GetChatServiceMessagesData_v1> {
public:
    GetChatServiceMessagesData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, GetChatServiceMessagesData_v1>;

    Field<QList<GetChatServiceMessagesItemData_v1>> chatParameters{
        this, "chatParameters", "QList<GetChatServiceMessagesItemData>"};
    Field<unsigned int> count{this, "count", "uint32_t"};
};

}  // namespace Messenger
