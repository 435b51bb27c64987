#include "cancellationtoken.h"

CoreApi::CancellationToken::~CancellationToken() = default;

bool CancellationTokenImpl::isCancelled() const {
    return cancelled_.load(std::memory_order_seq_cst);
}

void CancellationTokenImpl::notifyCancel() {
    // Written by the requester, read by the working thread without a lock.
    cancelled_.store(true, std::memory_order_seq_cst);
    std::atomic_thread_fence(std::memory_order_seq_cst);
}
