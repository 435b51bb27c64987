#include "standin/previewimageserver.h"

#include <httplib.h>

#include <QHash>
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "standin/httpservingthread.h"

namespace nuvaro {
namespace standin {

namespace {

constexpr int kFound = 302;
constexpr int kNotFound = 404;
// A chunked body goes out in pieces of this size.
constexpr size_t kChunk = 64 * 1024;

}  // namespace

struct PreviewImageServer::Private {
    HttpServingThread serving;

    mutable std::mutex mutex;
    QHash<QByteArray, Answer> answers;
    QHash<QByteArray, int> received;
    QHash<QByteArray, int> answered;

    // Raised by release() under the serving thread's wait lock; stalls started later wait for
    // the next raise (or the stop).
    quint64 releases = 0;

    void stall(int milliseconds) {
        // The first check runs under the lock as the wait begins: it takes the count to wait past.
        bool first = true;
        quint64 seen = 0;
        serving.wait(milliseconds, [this, &first, &seen] {
            if (first) {
                first = false;
                seen = releases;
            }
            return releases != seen;
        });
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
    if (d_->serving.isRunning()) {
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    limitServing(*server, {"GET"});
    // One request per connection: a stop then waits for no idle keep-alive connection.
    server->set_keep_alive_max_count(1);
    server->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        d_->handle(request, response);
    });
    return d_->serving.start(std::move(server));
}

void PreviewImageServer::stop() {
    d_->serving.stop();
}

quint16 PreviewImageServer::port() const {
    return d_->serving.port();
}

QByteArray PreviewImageServer::url(const QByteArray& path) const {
    return "http://127.0.0.1:" + QByteArray::number(d_->serving.port()) + path;
}

void PreviewImageServer::setAnswer(const QByteArray& path, const Answer& answer) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->answers.insert(path, answer);
}

void PreviewImageServer::release() {
    d_->serving.wakeAll([this] { ++d_->releases; });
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
