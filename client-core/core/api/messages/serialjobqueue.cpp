#include "serialjobqueue.h"

#include "core/utils/postcall.h"

namespace CoreApi {
namespace ApiV2 {

void SerialJobQueue::run(std::function<void()> job) {
    if (busy_ || !waiting_.empty()) {
        waiting_.push_back(std::move(job));
        return;
    }
    execute(job);
}

void SerialJobQueue::execute(const std::function<void()>& job) {
    busy_ = true;
    job();
    busy_ = false;
    // Posted rather than run here: the next job must not start inside a wait of this one's
    // caller, and a job that arrives meanwhile queues behind the waiting ones.
    if (!waiting_.empty()) {
        postCall(owner_, [this]() { runNext(); });
    }
}

void SerialJobQueue::runNext() {
    if (busy_ || waiting_.empty()) {
        return;
    }
    const std::function<void()> job = std::move(waiting_.front());
    waiting_.pop_front();
    execute(job);
}

}  // namespace ApiV2
}  // namespace CoreApi
