#pragma once

#include <QObject>
#include <deque>
#include <functional>

namespace CoreApi {
namespace ApiV2 {

// Runs the jobs of one object one at a time, in the order they arrive, on the object's thread.
// A job that waits for the container pumps its thread's events, so a queued call can arrive
// while a job is still running: it then waits here until the jobs before it have finished.
class SerialJobQueue {
public:
    explicit SerialJobQueue(QObject* owner) : owner_(owner) {}
    SerialJobQueue(const SerialJobQueue&) = delete;
    SerialJobQueue& operator=(const SerialJobQueue&) = delete;

    // Runs the job now when nothing runs or waits, otherwise after the others.
    void run(std::function<void()> job);

private:
    void execute(const std::function<void()>& job);
    void runNext();

    QObject* owner_;
    bool busy_ = false;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace ApiV2
}  // namespace CoreApi
