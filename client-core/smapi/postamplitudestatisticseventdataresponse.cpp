#include "postamplitudestatisticseventdataresponse.h"

namespace Messenger {

PostAmplitudeStatisticsEventDataResponse_v1::PostAmplitudeStatisticsEventDataResponse_v1() {
    SerializedDataInternalVersion<PostAmplitudeStatisticsEventDataResponse_v1>::markInitialized(
        PostAmplitudeStatisticsEventDataResponse_v1::internalVersion());
}

bool PostAmplitudeStatisticsEventDataResponse_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostAmplitudeStatisticsEventDataResponse_v1>::initialized;
}

}  // namespace Messenger
