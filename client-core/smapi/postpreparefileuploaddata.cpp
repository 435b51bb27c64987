#include "postpreparefileuploaddata.h"

namespace Messenger {

PostPrepareFileUploadData_v1::PostPrepareFileUploadData_v1() {
    SerializedDataInternalVersion<PostPrepareFileUploadData_v1>::markInitialized(
        PostPrepareFileUploadData_v1::internalVersion());
}

bool PostPrepareFileUploadData_v1::isInternalInitialized() const {
    return SerializedDataInternalVersion<PostPrepareFileUploadData_v1>::initialized;
}

}  // namespace Messenger
