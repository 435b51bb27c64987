/*
 * Answers HTTP requests from a MessageStore and can make an endpoint misbehave on request. run()
 * registers httplib handlers that pass requests to handle(), which logs them, copies the
 * endpoint's knobs, lets route() call the store and gives the result to write(). Handlers run on
 * the server's threads, so the log and the knobs share one mutex, while the store locks its own
 * state. start(), startTls() and resume() build a new server object each time; pause() saves the
 * port that resume() needs.
 */
#include "standin/messageservice/messageservice.h"

#include <httplib.h>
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
constexpr int kPayloadTooLarge = 413;
constexpr int kUnsupportedMediaType = 415;
constexpr int kServiceUnavailable = 503;
// The request log keeps the latest requests, each body cut to its first bytes.
constexpr int kMaxLoggedRequests = 1000;
constexpr int kMaxLoggedBodyBytes = 256 * 1024;
// A dripped body goes out in about this many pieces.
constexpr int kDripPieces = 20;

// Turns an OpenSSL free function into a deleter type, so that the aliases below release their
// objects on early returns too.
template <typename T, void (*Free)(T*)>
struct Free_ {
    void operator()(T* p) const { Free(p); }
};
using BioPtr = std::unique_ptr<BIO, Free_<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Free_<X509, X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Free_<EVP_PKEY, EVP_PKEY_free>>;

// BIO_new_mem_buf() reads the caller's bytes in place instead of copying them, so pem must outlive
// the returned BIO. The result can be null, which the caller tests.
BioPtr memoryBio(const QByteArray& pem) {
    return BioPtr(BIO_new_mem_buf(pem.constData(), pem.size()));
}

QByteArray lower(const std::string& text) {
    return QByteArray::fromStdString(text).toLower();
}

// The trailing slash is part of the test: a PUT to "/blob/ab12" is streamed, while one to "/blob"
// or "/blobs/1" is read into memory under the body limit.
bool isBlobPath(const std::string& path) {
    return QByteArray::fromStdString(path).startsWith("/blob/");
}

// Reads the body through reader into body; false once it grows past kMaxRequestBodyBytes.
bool readBounded(const httplib::ContentReader& reader, std::string* body) {
    bool withinLimit = true;
    reader([&](const char* data, size_t length) {
        // Tested before the append, so body stays within the limit and one of exactly
        // kMaxRequestBodyBytes still passes. Returning false stops the reader.
        if (body->size() + length > kMaxRequestBodyBytes) {
            withinLimit = false;
            return false;
        }
        body->append(data, length);
        return true;
    });
    return withinLimit;
}

}  // namespace

// Relies on handle() storing the names in lower case. It tells a header sent with an empty value
// from one that was not sent; header() returns an empty array for both.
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
    // 0 means that there is no paused port to return to, and resume() then fails.
    quint16 pausedPort = 0;

    // Guards knobs and log. It is held for short copies and updates, not while a request stalls,
    // is routed or is written, so one slow endpoint does not hold up the others.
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

// Takes a built server, sets its limits and handlers and starts it. An SSLServer whose certificate
// setup failed reports itself invalid, which is how bad PEM text makes startTls() and resume()
// return false.
bool MessageService::Private::run(std::unique_ptr<httplib::Server> newServer, quint16 port) {
    if (!newServer->is_valid()) {
        return false;
    }
    // A block file's PUT streams its body to disk, whatever its size.
    limitServing(*newServer, {"GET", "POST", "PUT"}, [](const httplib::Request& request) {
        return request.method == "PUT" && isBlobPath(request.path);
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
        // The request is const and its body still unread, so the collected text goes into a copy,
        // which handle() treats like a request without a reader.
        httplib::Request whole = request;
        if (!readBounded(reader, &whole.body)) {
            // This answer bypasses handle(): the request does not appear in the log and does not
            // use up one of the endpoint's knob times.
            refuseAndClose(request, response, kPayloadTooLarge);
            return;
        }
        handle(whole, response);
    };
    newServer->Post(".*", withBody);
    newServer->Put(".*", withBody);
    return serving.start(std::move(newServer), port);
}

// The order matters: log and take the knobs, stall, turn away, route, persist, override, write.
// Overrides come after route(), so they change what the client sees but not what the store did; a
// status of 500 can hide a message that was stored.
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
    // For "/encrypted_header/7/0aff?x=1" the query is cut off, mid(1) drops the empty text before
    // the first slash, and the segments are "encrypted_header", "7" and "0aff".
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
        const auto it = this->knobs.find(endpoint);
        if (it != this->knobs.end()) {
            // The copy is taken before the count drops, so the last counted request still gets the
            // knobs: with times 2 the first request leaves 1, the second leaves 0 and erases the
            // entry, and the third is answered normally. A times of 0 skips the countdown.
            knobs = it.value();
            if (it->times > 0 && --it->times == 0) {
                this->knobs.erase(it);
            }
        }
    }

    // Waits outside the lock. waitFor() returns false when the service stops meanwhile, and the
    // request ends here before it reaches the store.
    if (knobs.stallMs > 0 && !waitFor(knobs.stallMs)) {
        response.status = kServiceUnavailable;
        return;
    }
    if (knobs.turnedAway && knobs.status != 0) {
        if (reader) {
            // The block file's bytes are read and dropped, so that the answer is what the
            // client reads rather than a connection closed under its body.
            (*reader)([](const char*, size_t) { return true; });
        }
        MessageStore::Answer refusal;
        refusal.status = knobs.status;
        write(knobs, refusal, response);
        return;
    }
    MessageStore::Answer answer = route(request, segments, knobs, reader);
    // postPrepareFileUpload(), postAmplitudeStatisticsEvent() and putBlob() change the store
    // without calling persist() themselves, so it is called here, before the answer is written.
    if (request.method != "GET") {
        store.persist();
    }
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

// Picks the store method from the first segment and the HTTP method. Outside the block files the
// checks come in the order token, version, content type, and the first that fails decides the
// status.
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
                                         // The piece that reaches the limit is counted but not
                                         // handed on. With a limit of 100 and two pieces of 60
                                         // bytes the store receives the first; the second makes
                                         // 120, the socket is shut down, and false makes putBlob()
                                         // discard the file.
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
        // Compared as a whole, so a type with parameters such as "application/json; charset=utf-8"
        // gets 415.
        if (contentType != "application/json+stream" && contentType != "application/json") {
            refused.status = kUnsupportedMediaType;
            return refused;
        }
        const QByteArray body = QByteArray::fromStdString(request.body);
        if (name == "chat_message_v2") {
            return store.postChatMessage(user, body, token);
        }
        if (name == "encrypted_chat_message_v2") {
            // The pointer refers to the request's own copy of the knobs in handle(), which
            // outlives this call. Null leaves the decision to the store's own certificate check.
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
            return store.getChatServiceMessages(user, parameters, token);
        }
    }
    return notFound;
}

// The content provider set here runs after this method has returned, so it holds what it needs by
// value, and the body through a shared_ptr. An empty body returns early, and the drip and close
// knobs then do nothing.
void MessageService::Private::write(const Knobs& knobs, const MessageStore::Answer& answer,
                                    httplib::Response& response) {
    response.status = answer.status;
    if (!knobs.location.isEmpty()) {
        response.set_header("Location", knobs.location.toStdString());
    }
    for (const auto& header : knobs.headers) {
        response.set_header(header.first.toStdString(), header.second.toStdString());
    }
    // An empty type can mean no header at all or, with replaceContentType, a header with an empty
    // value. This flag keeps the two apart.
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
        // Rounded up, so there are at most 20 pieces and pieceSize is at least 1. A body of 45
        // bytes gives pieces of (45 + 19) / 20 = 3 bytes, hence 15 pieces, and a dripMs of 3000
        // waits 200 milliseconds before each.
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
        // Shortens the last piece to end exactly at the limit. With closeAfterBytes 10, pieces of
        // 4 and a longer body, offsets 0, 4 and 8 send 4, 4 and 2 bytes, and the call at offset 10
        // returns false.
        if (closeAfter >= 0) {
            n = std::min(n, static_cast<size_t>(closeAfter) - offset);
        }
        return n > 0 && sink.write(body->data() + offset, n);
    };

    // Without dripping the length is announced whatever dripWithLength says. A chunked body has no
    // length to end it, so its provider must call sink.done() at the end.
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
    // Both setters add a Content-Type from the text they are given, even an empty one, so it is
    // taken out again when the answer has none.
    if (!hasContentType) {
        response.headers.erase("Content-Type");
    }
}

MessageService::MessageService() : d_(std::make_unique<Private>()) {}

// Stops serving while the members still exist: the mutex, knobs and log are declared after
// serving, so they are destroyed before it, yet the handlers use them.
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

bool MessageService::startTls(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                              quint16 port) {
    if (d_->serving.isRunning()) {
        return false;
    }
    d_->certificatePem = certificatePem;
    d_->privateKeyPem = privateKeyPem;
    d_->tls = true;
    return d_->run(d_->makeTlsServer(), port);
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

// The setup callback runs inside the SSLServer constructor, so capturing the two local texts by
// reference is enough. Returning false from it leaves the server invalid, and run() tests for
// that.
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
        // OpenSSL takes its own references to the certificate and key here, so the smart pointers
        // still release theirs.
        if (!key || !leaf || SSL_CTX_use_certificate(&context, leaf.get()) != 1 ||
            SSL_CTX_use_PrivateKey(&context, key.get()) != 1) {
            return false;
        }
        // Intermediates follow the leaf in the same text.
        while (X509* extra = PEM_read_bio_X509(chainBio.get(), nullptr, nullptr, nullptr)) {
            // On success the context owns extra and frees it later; on failure it still belongs to
            // this code.
            if (SSL_CTX_add_extra_chain_cert(&context, extra) != 1) {
                X509_free(extra);
                return false;
            }
        }
        SSL_CTX_set_min_proto_version(&context, TLS1_2_VERSION);
        // Confirms that the key belongs to the leaf, so a mismatched pair fails at start rather
        // than at a handshake.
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

// Replaces the endpoint's earlier knobs together with their remaining count. A request that has
// already taken its copy in handle() keeps the old ones.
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
