#include "postpreparefileuploadresponsedata.h"

namespace Messenger {

PostPrepareFileUploadResponseData_v1::PostPrepareFileUploadResponseData_v1() {
    SerializedDataInternalVersion<PostPrepareFileUploadResponseData_v1>::markInitialized(
        PostPrepareFileUploadResponseData_v1::internalVersion());
}

bool PostPrepareFileUploadResponseData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostPrepareFileUploadResponseData_v1>::initialized;
}

}  // namespace Messenger
