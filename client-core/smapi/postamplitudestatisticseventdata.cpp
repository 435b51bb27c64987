#include "postamplitudestatisticseventdata.h"

namespace Messenger {

PostAmplitudeStatisticsEventData_v1::PostAmplitudeStatisticsEventData_v1() {
    SerializedDataInternalVersion<PostAmplitudeStatisticsEventData_v1>::markInitialized(
        PostAmplitudeStatisticsEventData_v1::internalVersion());
}

bool PostAmplitudeStatisticsEventData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostAmplitudeStatisticsEventData_v1>::initialized;
}

}  // namespace Messenger
