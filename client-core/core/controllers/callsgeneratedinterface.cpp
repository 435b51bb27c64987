#include "core/controllers/callsgeneratedinterface.h"

namespace CoreApi {

CallsGeneratedInterface::CallsGeneratedInterface(bool dropQueuedCalls)
    : CoreComponent(dropQueuedCalls) {
    registerCallTypes();
    qRegisterMetaType<StartNewCallDelegate>("CoreApi::StartNewCallDelegate");
    qRegisterMetaType<GroupCallMembersDelegate>("CoreApi::GroupCallMembersDelegate");
    qRegisterMetaType<CallRecordEntity>("CoreApi::CallRecordEntity");
}

}  // namespace CoreApi
