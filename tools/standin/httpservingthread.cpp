#include "standin/httpservingthread.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>

namespace nuvaro {
namespace standin {

HttpServingThread::HttpServingThread() = default;

HttpServingThread::~HttpServingThread() {
    stop();
}

bool HttpServingThread::start(std::unique_ptr<httplib::Server> server, quint16 port) {
    if (server_ || !server || !server->is_valid()) {
        return false;
    }
    int bound = port;
    if (port == 0) {
        bound = server->bind_to_any_port("127.0.0.1");
    } else if (!server->bind_to_port("127.0.0.1", port)) {
        bound = 0;
    }
    if (bound <= 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        stopping_ = false;
    }
    port_ = quint16(bound);
    server_ = std::move(server);
    httplib::Server* listening = server_.get();
    thread_ = std::thread([listening] {
        // A client that gave up closes its end; writing the late answer then must fail with
        // EPIPE, not end the process. The serving threads start here and inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        listening->listen_after_bind();
    });
    // A stop before the accept loop runs would not reach it.
    for (int i = 0; i < 5000 && !listening->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HttpServingThread::stop() {
    if (!server_) {
        return;
    }
    wakeAll([this] { stopping_ = true; });
    server_->stop();
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
    port_ = 0;
}

bool HttpServingThread::wait(int milliseconds, const std::function<bool()>& woken) {
    std::unique_lock<std::mutex> lock(waitMutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [this, &woken] { return stopping_ || (woken && woken()); });
    return !stopping_;
}

void HttpServingThread::wakeAll(const std::function<void()>& change) {
    {
        std::lock_guard<std::mutex> lock(waitMutex_);
        change();
    }
    wake_.notify_all();
}

}  // namespace standin
}  // namespace nuvaro
