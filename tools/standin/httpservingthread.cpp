#include "standin/httpservingthread.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>

#include <QByteArray>
#include <algorithm>
#include <chrono>

namespace nuvaro {
namespace standin {

namespace {

constexpr int kMethodNotAllowed = 405;
constexpr int kPayloadTooLarge = 413;
// Requests served at once; a connection holds one while it waits for its next request.
constexpr size_t kServingThreads = 64;
// Seconds an idle connection or a stalled request read may take.
constexpr time_t kIdleSeconds = 2;

quint16 portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return 0;
}

}  // namespace

// The TLS session knows the socket; for plain HTTP it is the one open socket of this process
// with the request's two ports.
int socketOf(const httplib::Request& request) {
    if (request.ssl) {
        return SSL_get_fd(request.ssl);
    }
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        return -1;
    }
    int found = -1;
    while (dirent* entry = readdir(fds)) {
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == dirfd(fds)) {
            continue;
        }
        sockaddr_storage local{};
        sockaddr_storage peer{};
        socklen_t localLength = sizeof(local);
        socklen_t peerLength = sizeof(peer);
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0 &&
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
            found = fd;
            break;
        }
    }
    closedir(fds);
    return found;
}


void refuseAndClose(const httplib::Request& request, httplib::Response& response, int status) {
    response.status = status;
    response.set_header("Connection", "close");
    const int fd = socketOf(request);
    auto text = std::make_shared<std::string>(status == kPayloadTooLarge ? "Payload Too Large"
                                                                     : "Method Not Allowed");
    // Shut once the answer is written: a socket shut for reading earlier counts as gone, and
    // the answer would not be written at all.
    response.set_content_provider(
        text->size(), "text/plain",
        [text](size_t offset, size_t, httplib::DataSink& sink) {
            return sink.write(text->data() + offset, text->size() - offset);
        },
        [fd](bool) {
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
            }
        });
}

void limitServing(httplib::Server& server, const std::vector<std::string>& methods,
                  std::function<bool(const httplib::Request&)> bodyUnbounded) {
    server.new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
    server.set_keep_alive_max_count(1000);
    // An answer goes as headers and then body: with Nagle the body waited for the client's
    // delayed acknowledgement of the headers, some 40 ms per request.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_timeout(kIdleSeconds);
    server.set_read_timeout(kIdleSeconds, 0);
    // The library's own bound holds for streamed bodies too; the others are bounded below and
    // by their readers.
    server.set_payload_max_length(bodyUnbounded ? kMaxStreamedBodyBytes : kMaxRequestBodyBytes);
    server.set_pre_routing_handler([methods, bodyUnbounded = std::move(bodyUnbounded)](
                                       const httplib::Request& request,
                                       httplib::Response& response) {
        using Result = httplib::Server::HandlerResponse;
        if (std::find(methods.begin(), methods.end(), request.method) == methods.end()) {
            refuseAndClose(request, response, kMethodNotAllowed);
            return Result::Handled;
        }
        if (!(bodyUnbounded && bodyUnbounded(request)) && request.has_header("Content-Length") &&
            request.get_header_value<uint64_t>("Content-Length") > kMaxRequestBodyBytes) {
            refuseAndClose(request, response, kPayloadTooLarge);
            return Result::Handled;
        }
        return Result::Unhandled;
    });
}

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
    served_.store(false);
    thread_ = std::thread([this, listening] {
        // A client that gave up closes its end; writing the late answer then must fail with
        // EPIPE, not end the process. The serving threads start here and inherit the mask.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        listening->listen_after_bind();
        served_.store(true);
    });
    waitForAcceptLoop(5000);
    return true;
}

// A stop reaches only an accept loop that runs: on a loaded machine the thread may not have
// entered it yet, and would then serve on for ever.
void HttpServingThread::waitForAcceptLoop(int milliseconds) {
    for (int i = 0; i < milliseconds && !served_.load() && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void HttpServingThread::stop() {
    if (!server_) {
        return;
    }
    wakeAll([this] { stopping_ = true; });
    waitForAcceptLoop(30000);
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
