#include "standin/messageservice/messageservice.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QHash>
#include <algorithm>
#include <mutex>

#include "standin/httpservingthread.h"

namespace nuvaro {
namespace standin {

namespace {

constexpr int kUnauthorized = 401;
constexpr int kBadRequest = 400;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kPayloadTooLarge = 413;
constexpr int kUnsupportedMediaType = 415;
constexpr int kServiceUnavailable = 503;
// Largest body of a request other than a block file's PUT; larger ones are refused unread.
constexpr size_t kMaxBodyBytes = 16 * 1024 * 1024;
// The request log keeps the latest requests, each body cut to its first bytes.
constexpr int kMaxLoggedRequests = 1000;
constexpr int kMaxLoggedBodyBytes = 256 * 1024;
// Requests served at once; a connection holds one while it waits for its next request.
constexpr size_t kServingThreads = 64;
// Seconds an idle connection or a stalled request read may take.
constexpr time_t kIdleSeconds = 2;
// A dripped body goes out in about this many pieces.
constexpr int kDripPieces = 20;

template <typename T, void (*Free)(T*)>
struct Free_ {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Free_<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Free_<X509, X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Free_<EVP_PKEY, EVP_PKEY_free>>;

BioPtr memoryBio(const QByteArray& pem) {
    return BioPtr(BIO_new_mem_buf(pem.constData(), pem.size()));
}

QByteArray lower(const std::string& text) {
    return QByteArray::fromStdString(text).toLower();
}

quint16 portOf(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    }
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    }
    return 0;
}

// The socket of the connection a request came on: the TLS session knows it; for plain HTTP it
// is the one open socket of this process with the request's two ports. -1 when none is found.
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

bool isBlobPath(const std::string& path) {
    return QByteArray::fromStdString(path).startsWith("/blob/");
}

// Answers status and ends the connection once the answer is out: the rest of the body stays
// unread, and nothing after it can be taken for a request.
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

// Reads the body through reader into body; false once it grows past kMaxBodyBytes.
bool readBounded(const httplib::ContentReader& reader, std::string* body) {
    bool withinLimit = true;
    reader([&](const char* data, size_t length) {
        if (body->size() + length > kMaxBodyBytes) {
            withinLimit = false;
            return false;
        }
        body->append(data, length);
        return true;
    });
    return withinLimit;
}

}  // namespace

bool MessageService::LoggedRequest::hasHeader(const QByteArray& name) const {
    const QByteArray key = name.toLower();
    return std::any_of(headers.begin(), headers.end(),
                       [&key](const QPair<QByteArray, QByteArray>& h) { return h.first == key; });
}

QByteArray MessageService::LoggedRequest::header(const QByteArray& name) const {
    const QByteArray key = name.toLower();
    for (const auto& h : headers) {
        if (h.first == key) {
            return h.second;
        }
    }
    return QByteArray();
}

struct MessageService::Private {
    MessageStore store;
    HttpServingThread serving;
    bool tls = false;
    // What resume() needs to listen again as before.
    QByteArray certificatePem;
    QByteArray privateKeyPem;
    quint16 pausedPort = 0;

    mutable std::mutex mutex;
    QHash<QByteArray, Knobs> knobs;
    QList<LoggedRequest> log;

    // False when the service stops before the time is up.
    bool waitFor(int milliseconds) { return serving.wait(milliseconds); }

    QByteArray baseUrl() const {
        return QByteArray(tls ? "https" : "http") +
               "://127.0.0.1:" + QByteArray::number(serving.port());
    }

    bool run(std::unique_ptr<httplib::Server> newServer, quint16 port = 0);
    std::unique_ptr<httplib::Server> makeTlsServer();
    // reader is set for a PUT to "/blob/", whose body is streamed to disk rather than held.
    void handle(const httplib::Request& request, httplib::Response& response,
                const httplib::ContentReader* reader = nullptr);
    MessageStore::Answer route(const httplib::Request& request, const QList<QByteArray>& segments,
                               const Knobs& knobs, const httplib::ContentReader* reader);
    void write(const Knobs& knobs, const MessageStore::Answer& answer, httplib::Response& response);
};

bool MessageService::Private::run(std::unique_ptr<httplib::Server> newServer, quint16 port) {
    if (!newServer->is_valid()) {
        return false;
    }
    // One client never holds up the others: idle and slow connections are dropped soon, more
    // of them can wait at once than the default pool has threads, and no body is read whole
    // before its size is known to fit.
    newServer->new_task_queue = [] { return new httplib::ThreadPool(kServingThreads); };
    newServer->set_keep_alive_max_count(1000);
    newServer->set_keep_alive_timeout(kIdleSeconds);
    newServer->set_read_timeout(kIdleSeconds, 0);
    newServer->set_payload_max_length(kMaxBodyBytes);
    newServer->set_pre_routing_handler([](const httplib::Request& request,
                                          httplib::Response& response) {
        using Result = httplib::Server::HandlerResponse;
        const std::string& method = request.method;
        if (method != "GET" && method != "POST" && method != "PUT") {
            refuseAndClose(request, response, kMethodNotAllowed);
            return Result::Handled;
        }
        if (!isBlobPath(request.path) && request.has_header("Content-Length") &&
            request.get_header_value<uint64_t>("Content-Length") > kMaxBodyBytes) {
            refuseAndClose(request, response, kPayloadTooLarge);
            return Result::Handled;
        }
        return Result::Unhandled;
    });
    newServer->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    });
    auto withBody = [this](const httplib::Request& request, httplib::Response& response,
                           const httplib::ContentReader& reader) {
        if (request.method == "PUT" && isBlobPath(request.path)) {
            handle(request, response, &reader);
            return;
        }
        httplib::Request whole = request;
        if (!readBounded(reader, &whole.body)) {
            refuseAndClose(request, response, kPayloadTooLarge);
            return;
        }
        handle(whole, response);
    };
    newServer->Post(".*", withBody);
    newServer->Put(".*", withBody);
    return serving.start(std::move(newServer), port);
}

void MessageService::Private::handle(const httplib::Request& request, httplib::Response& response,
                                     const httplib::ContentReader* reader) {
    const QByteArray target = QByteArray::fromStdString(request.target);
    LoggedRequest entry;
    entry.method = QByteArray::fromStdString(request.method);
    entry.rawPath = target;
    for (const auto& header : request.headers) {
        entry.headers.append(
            qMakePair(lower(header.first), QByteArray::fromStdString(header.second)));
    }
    entry.body = QByteArray::fromStdString(request.body.substr(0, kMaxLoggedBodyBytes));

    // Segments are split before decoding, so an encoded slash stays inside its segment.
    const QByteArray path =
        target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
    QList<QByteArray> segments;
    for (const QByteArray& raw : path.split('/').mid(1)) {
        segments.append(QByteArray::fromPercentEncoding(raw));
    }
    const QByteArray endpoint = '/' + (segments.isEmpty() ? QByteArray() : segments.first());

    Knobs knobs;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (log.size() >= kMaxLoggedRequests) {
            log.removeFirst();
        }
        log.append(entry);
        knobs = this->knobs.value(endpoint);
    }

    if (knobs.stallMs > 0 && !waitFor(knobs.stallMs)) {
        response.status = kServiceUnavailable;
        return;
    }
    MessageStore::Answer answer = route(request, segments, knobs, reader);
    if (knobs.status != 0) {
        answer.status = knobs.status;
    }
    if (knobs.replaceContentType) {
        answer.contentType = knobs.contentType;
    }
    if (knobs.replaceBody) {
        answer.body = knobs.body;
    }
    write(knobs, answer, response);
}

MessageStore::Answer MessageService::Private::route(const httplib::Request& request,
                                                    const QList<QByteArray>& segments,
                                                    const Knobs& knobs,
                                                    const httplib::ContentReader* reader) {
    MessageStore::Answer notFound;
    notFound.status = kNotFound;
    if (segments.isEmpty()) {
        return notFound;
    }
    const QByteArray name = segments.first();
    const QList<QByteArray> parameters = segments.mid(1);
    const std::string& method = request.method;

    // Block files carry no service API headers: their id is what grants access.
    if (name == "blob" && parameters.size() == 1) {
        if (method == "PUT" && reader) {
            const qint64 closeAfter = knobs.closeAfterRequestBytes;
            qint64 received = 0;
            return store.putBlob(parameters.first(),
                                 [&](const std::function<bool(const char*, size_t)>& receive) {
                                     return (*reader)([&](const char* data, size_t length) {
                                         received += static_cast<qint64>(length);
                                         if (closeAfter >= 0 && received >= closeAfter) {
                                             // Cut off mid-body: the client sees the connection go.
                                             const int fd = socketOf(request);
                                             if (fd >= 0) {
                                                 ::shutdown(fd, SHUT_RDWR);
                                             }
                                             return false;
                                         }
                                         return receive(data, length);
                                     });
                                 });
        }
        if (method == "GET") {
            return store.getBlob(parameters.first());
        }
        return notFound;
    }

    MessageStore::Answer refused;
    const QByteArray token = QByteArray::fromStdString(request.get_header_value("x-smapi-token"));
    const QByteArray user = store.userForToken(token);
    if (user.isEmpty()) {
        refused.status = kUnauthorized;
        return refused;
    }
    if (request.get_header_value("x-smapi-version") != "1") {
        refused.status = kBadRequest;
        return refused;
    }

    if (method == "POST") {
        if (!parameters.isEmpty()) {
            return notFound;
        }
        const QByteArray contentType =
            QByteArray::fromStdString(request.get_header_value("Content-Type"));
        if (contentType != "application/json+stream" && contentType != "application/json") {
            refused.status = kUnsupportedMediaType;
            return refused;
        }
        const QByteArray body = QByteArray::fromStdString(request.body);
        if (name == "chat_message_v2") {
            return store.postChatMessage(user, body, token);
        }
        if (name == "encrypted_chat_message_v2") {
            return store.postEncryptedChatMessage(
                user, body, knobs.answerCertificates ? &knobs.certificates : nullptr, token);
        }
        if (name == "chat_service_message") {
            return store.postChatServiceMessage(user, body, token);
        }
        if (name == "prepare_file_upload") {
            return store.postPrepareFileUpload(user, body, baseUrl());
        }
        if (name == "amplitude_statistics_event") {
            return store.postAmplitudeStatisticsEvent(user, body);
        }
        return notFound;
    }
    if (method == "GET") {
        if (name == "encrypted_header") {
            return store.getEncryptHeader(user, parameters);
        }
        if (name == "chat_messages_by_offset") {
            return store.getChatMessagesByOffset(user, parameters);
        }
        if (name == "chat_service_messages") {
            return store.getChatServiceMessages(user, parameters);
        }
    }
    return notFound;
}

void MessageService::Private::write(const Knobs& knobs, const MessageStore::Answer& answer,
                                    httplib::Response& response) {
    response.status = answer.status;
    const bool hasContentType = knobs.replaceContentType || !answer.contentType.isEmpty();
    const std::string contentType = answer.contentType.toStdString();
    auto body = std::make_shared<std::string>(answer.body.toStdString());
    const size_t total = body->size();
    if (total == 0) {
        // No body: no provider, whose zero length would read as "length unknown".
        if (hasContentType) {
            response.set_header("Content-Type", contentType);
        }
        return;
    }

    // Bodies go out through providers: a provider with a length is never compressed, so the
    // bytes on the wire are the answer's own, whatever the client accepts.
    size_t pieceSize = total;
    int interval = 0;
    if (knobs.dripMs > 0 && total > 0) {
        pieceSize = (total + kDripPieces - 1) / kDripPieces;
        const size_t pieces = (total + pieceSize - 1) / pieceSize;
        interval = knobs.dripMs / static_cast<int>(pieces);
    }
    const qint64 closeAfter = knobs.closeAfterBytes;

    // Writes the next piece from offset; false ends the answer by closing the connection.
    auto next = [this, body, pieceSize, interval, closeAfter](size_t offset,
                                                              httplib::DataSink& sink) {
        if (closeAfter >= 0 && offset >= static_cast<size_t>(closeAfter)) {
            return false;
        }
        if (interval > 0 && !waitFor(interval)) {
            return false;
        }
        size_t n = std::min(pieceSize, body->size() - offset);
        if (closeAfter >= 0) {
            n = std::min(n, static_cast<size_t>(closeAfter) - offset);
        }
        return n > 0 && sink.write(body->data() + offset, n);
    };

    if (knobs.dripMs > 0 && !knobs.dripWithLength) {
        response.set_chunked_content_provider(contentType,
                                              [body, next](size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body->size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  return next(offset, sink);
                                              });
    } else {
        response.set_content_provider(
            total, contentType,
            [next](size_t offset, size_t, httplib::DataSink& sink) { return next(offset, sink); });
    }
    if (!hasContentType) {
        response.headers.erase("Content-Type");
    }
}

MessageService::MessageService() : d_(std::make_unique<Private>()) {}

MessageService::~MessageService() {
    stop();
}

bool MessageService::start() {
    if (d_->serving.isRunning()) {
        return false;
    }
    d_->tls = false;
    return d_->run(std::make_unique<httplib::Server>());
}

bool MessageService::startTls(const QByteArray& certificatePem, const QByteArray& privateKeyPem) {
    if (d_->serving.isRunning()) {
        return false;
    }
    d_->certificatePem = certificatePem;
    d_->privateKeyPem = privateKeyPem;
    d_->tls = true;
    return d_->run(d_->makeTlsServer());
}

void MessageService::pause() {
    if (d_->serving.isRunning()) {
        d_->pausedPort = d_->serving.port();
        d_->serving.stop();
    }
}

bool MessageService::resume() {
    if (d_->serving.isRunning() || d_->pausedPort == 0) {
        return false;
    }
    const quint16 port = d_->pausedPort;
    d_->pausedPort = 0;
    return d_->run(d_->tls ? d_->makeTlsServer() : std::make_unique<httplib::Server>(), port);
}

std::unique_ptr<httplib::Server> MessageService::Private::makeTlsServer() {
    const QByteArray certificatePem = this->certificatePem;
    const QByteArray privateKeyPem = this->privateKeyPem;
    auto setup = [&certificatePem, &privateKeyPem](SSL_CTX& context) {
        BioPtr keyBio = memoryBio(privateKeyPem);
        PkeyPtr key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr)
                           : nullptr);
        BioPtr chainBio = memoryBio(certificatePem);
        X509Ptr leaf(chainBio ? PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)
                              : nullptr);
        if (!key || !leaf || SSL_CTX_use_certificate(&context, leaf.get()) != 1 ||
            SSL_CTX_use_PrivateKey(&context, key.get()) != 1) {
            return false;
        }
        // Intermediates follow the leaf in the same text.
        while (X509* extra = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) {
            if (SSL_CTX_add_extra_chain_cert(&context, extra) != 1) {
                X509_free(extra);
                return false;
            }
        }
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        return SSL_CTX_check_private_key(&context) == 1;
    };
    return std::make_unique<httplib::SSLServer>(setup);
}

void MessageService::stop() {
    d_->serving.stop();
}

quint16 MessageService::port() const {
    return d_->serving.port();
}

QByteArray MessageService::baseUrl() const {
    return d_->baseUrl();
}

QByteArray MessageService::mintToken(const QByteArray& userId) {
    return d_->store.mintToken(userId);
}

void MessageService::addChat(qint64 chatId, const QList<QByteArray>& members) {
    d_->store.addChat(chatId, members);
}

void MessageService::setKnobs(const QByteArray& endpoint, const Knobs& knobs) {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->knobs.insert(endpoint, knobs);
}

void MessageService::clearKnobs() {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->knobs.clear();
}

QList<MessageService::LoggedRequest> MessageService::requestLog() const {
    std::lock_guard<std::mutex> lock(d_->mutex);
    return d_->log;
}

void MessageService::clearRequestLog() {
    std::lock_guard<std::mutex> lock(d_->mutex);
    d_->log.clear();
}

MessageStore& MessageService::store() {
    return d_->store;
}

}  // namespace standin
}  // namespace nuvaro
