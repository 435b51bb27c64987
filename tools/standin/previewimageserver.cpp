#include "standin/previewimageserver.h"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <QHash>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nuvaro {
namespace standin {

namespace {

constexpr int kFound = 302;
constexpr int kNotFound = 404;
// A chunked body goes out in pieces of this size.
constexpr size_t kChunk = 64 * 1024;

}  // namespace

struct PreviewImageServer::Private {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    quint16 port = 0;

    mutable std::mutex mutex;
    QHash<QByteArray, Answer> answers;
    QHash<QByteArray, int> received;
    QHash<QByteArray, int> answered;

    std::mutex waitMutex;
    std::condition_variable wake;
    // Raised by release() and stop(); stalls started later wait for the next raise.
    quint64 releases = 0;
    bool stopping = false;

    void stall(int milliseconds) {
        std::unique_lock<std::mutex> lock(waitMutex);
        const quint64 seen = releases;
        wake.wait_for(lock, std::chrono::milliseconds(milliseconds),
                      [this, seen] { return stopping || releases != seen; });
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        const QByteArray path = QByteArray::fromStdString(request.path);
        Answer answer;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++received[path];
            answer = answers.value(path);
        }
        switch (answer.kind) {
            case Answer::NotFound:
                response.status = kNotFound;
                break;
            case Answer::Redirect:
                response.set_redirect(answer.location.toStdString(), kFound);
                break;
            case Answer::Stall:
                stall(answer.stallMs);
                writeBody(answer, response);
                break;
            case Answer::Body:
                writeBody(answer, response);
                break;
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++answered[path];
    }

    static void writeBody(const Answer& answer, httplib::Response& response) {
        response.status = 200;
        const std::string type = answer.contentType.toStdString();
        if (!answer.chunked) {
            response.set_content(answer.body.constData(), size_t(answer.body.size()), type);
            return;
        }
        const auto body = std::make_shared<QByteArray>(answer.body);
        response.set_chunked_content_provider(type, [body](size_t offset, httplib::DataSink& sink) {
            const size_t size = size_t(body->size());
            if (offset >= size) {
                sink.done();
                return true;
            }
            const size_t length = std::min(kChunk, size - offset);
            return sink.write(body->constData() + offset, length);
        });
    }
};

PreviewImageServer::PreviewImageServer() : d_(std::make_unique<Private>()) {}

PreviewImageServer::~PreviewImageServer() {
    stop();
}

bool PreviewImageServer::start() {
    if (d_->server) {
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    // One request per connection: a stop then waits for no idle keep-alive connection.
    server->set_keep_alive_max_count(1);
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        d_->handle(request, response);
    });
    const int bound = server->bind_to_any_port("127.0.0.1");
    if (bound <= 0) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(d_->waitMutex);
        d_->stopping = false;
    }
    d_->port = quint16(bound);
    d_->server = std::move(server);
    httplib::Server* listening = d_->server.get();
    d_->thread = std::thread([listening] {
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

void PreviewImageServer::stop() {
    if (!d_->server) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(d_->waitMutex);
        d_->stopping = true;
    }
    d_->wake.notify_all();
    d_->server->stop();
    if (d_->thread.joinable()) {
        d_->thread.join();
    }
    d_->server.reset();
    d_->port = 0;
}

quint16 PreviewImageServer::port() const {
    return d_->port;
}

QByteArray PreviewImageServer::url(const QByteArray& path) const {
    return "http://127.0.0.1:" + QByteArray::number(d_->port) + path;
}

void PreviewImageServer::setAnswer(const QByteArray& path, const Answer& answer) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->answers.insert(path, answer);
}

void PreviewImageServer::release() {
    {
        std::lock_guard<std::mutex> lock(d_->waitMutex);
        ++d_->releases;
    }
    d_->wake.notify_all();
}

int PreviewImageServer::received(const QByteArray& path) const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->received.value(path);
}

int PreviewImageServer::answered(const QByteArray& path) const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->answered.value(path);
}

}  // namespace standin
}  // namespace nuvaro
