#pragma once

#include <QByteArray>

#include "serialization/serializeddata.h"

namespace Messenger {

// One analytics event.
class PostAmplitudeStatisticsEventData_v1
    : public SerializedData<PostAmplitudeStatisticsEventData_v1> {
public:
    PostAmplitudeStatisticsEventData_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostAmplitudeStatisticsEventData_v1>;

    // The event's JSON text as the caller made it.
    Field<QByteArray> jsonString{this, "jsonString", "QByteArray"};
};

}  // namespace Messenger
