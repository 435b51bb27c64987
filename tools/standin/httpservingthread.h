#pragma once

// One HTTP server of the stand-in on 127.0.0.1, serving on a thread of its own, with the wait
// that its handlers use to stall until a time is up or the server stops.

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace nuvaro {
namespace standin {

// Largest request body a server of the stand-in takes; larger ones are refused unread.
constexpr size_t kMaxRequestBodyBytes = 16 * 1024 * 1024;
// Largest body of a request that streams its body itself: a block file as large as a
// preparation allows (the client sends a whole file, up to 200 MiB, as one block).
constexpr size_t kMaxStreamedBodyBytes = size_t(1) << 31;

// Keeps one client from harming the others: more serving threads than a test holds connections,
// idle connections and stalled reads dropped after a short time, a method outside methods
// answered 405 and an announced body over kMaxRequestBodyBytes answered 413 before it is read
// (both closing the connection), except for the requests bodyUnbounded names, which stream
// their bodies themselves, up to kMaxStreamedBodyBytes.
void limitServing(httplib::Server& server, const std::vector<std::string>& methods,
                  std::function<bool(const httplib::Request&)> bodyUnbounded = {});

// Answers status and ends the connection once the answer is out: the rest of the body stays
// unread, and nothing after it can be taken for a request.
void refuseAndClose(const httplib::Request& request, httplib::Response& response, int status);

// The socket of the connection a request came on, -1 when none is found.
int socketOf(const httplib::Request& request);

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
    void waitForAcceptLoop(int milliseconds);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    // Set by the thread once its accept loop has returned.
    std::atomic<bool> served_{false};
    quint16 port_ = 0;
    std::mutex waitMutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
};

}  // namespace standin
}  // namespace nuvaro
