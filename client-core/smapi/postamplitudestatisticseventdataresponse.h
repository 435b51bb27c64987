#pragma once

#include <QByteArray>
#include <QMetaType>

#include "serialization/serializeddata.h"
#include "smapi/error.h"

namespace Messenger {

// The reply to an analytics event.
class PostAmplitudeStatisticsEventDataResponse_v1
    : public SerializedData<PostAmplitudeStatisticsEventDataResponse_v1> {
public:
    PostAmplitudeStatisticsEventDataResponse_v1();
    bool isInternalInitialized() const override;

    template <class V>
    using Field = SerializedDataItemDef<V, PostAmplitudeStatisticsEventDataResponse_v1>;

    Field<Error> result{this, "result", "Error"};
};

using PostAmplitudeStatisticsEventDataResponse = PostAmplitudeStatisticsEventDataResponse_v1;

}  // namespace Messenger

Q_DECLARE_METATYPE(Messenger::PostAmplitudeStatisticsEventDataResponse_v1)
