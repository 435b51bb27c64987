#include "disposer.h"

#include "cancellationtoken.h"

CoreApi::Disposer::~Disposer() = default;

DisposerImpl::DisposerImpl() = default;

DisposerImpl::~DisposerImpl() = default;

std::shared_ptr<CoreApi::CancellationToken> DisposerImpl::cancelToken() {
    if (!token_) {
        token_ = std::make_shared<CancellationTokenImpl>();
    }
    return token_;
}

void DisposerImpl::dispose() {
    if (token_) {
        token_->notifyCancel();
    }
}
