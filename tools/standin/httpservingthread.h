#pragma once

// One HTTP server of the stand-in on 127.0.0.1, serving on a thread of its own, with the wait
// that its handlers use to stall until a time is up or the server stops.

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace httplib {
class Server;
}

namespace nuvaro {
namespace standin {

class HttpServingThread {
public:
    HttpServingThread();
    ~HttpServingThread();

    // Binds the server to port of 127.0.0.1 (0: a free one) and serves until stop(); false when
    // it runs already or the port cannot be bound.
    bool start(std::unique_ptr<httplib::Server> server, quint16 port = 0);
    // Wakes every wait, stops the server and joins its thread.
    void stop();
    bool isRunning() const { return server_ != nullptr; }
    quint16 port() const { return port_; }

    // Waits up to milliseconds, or less once woken with woken() true; false when the server
    // stopped meanwhile. woken runs under the wait's lock.
    bool wait(int milliseconds, const std::function<bool()>& woken = {});
    // Runs change under the wait's lock and wakes every wait.
    void wakeAll(const std::function<void()>& change);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    quint16 port_ = 0;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace standin
}  // namespace nuvaro
