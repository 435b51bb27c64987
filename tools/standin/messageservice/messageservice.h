#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <memory>

#include "standin/messageservice/messagestore.h"

namespace nuvaro {
namespace standin {

// The stand-in of the message service: its HTTP API on 127.0.0.1 (plain or TLS) with JSON
// stream bodies, its own state, a request log, and knobs that make an endpoint misbehave.
// Requests are served on the server's own threads; every call here is thread-safe.
class MessageService {
public:
    // How an endpoint answers; the defaults answer normally.
    struct Knobs {
        // The HTTP status to answer with instead of the endpoint's own; 0 keeps it. The
        // request is still handled, unless turnedAway is set: then it is answered with the
        // status and no body, and nothing is stored, as an overloaded service turns it away.
        int status = 0;
        bool turnedAway = false;
        // Sent with the answer, such as "Retry-After".
        QList<QPair<QByteArray, QByteArray>> headers;
        // The knobs hold for this many requests to the endpoint, then are dropped; 0 holds
        // them until replaced or cleared.
        int times = 0;
        // Milliseconds to wait before answering.
        int stallMs = 0;
        // Milliseconds over which the body is sent in pieces; 0 sends it at once.
        int dripMs = 0;
        // While dripping: announce the length (Content-Length) or send it chunked.
        bool dripWithLength = true;
        // Closes the connection after this many body bytes, the full length announced; < 0
        // sends the whole body.
        qint64 closeAfterBytes = -1;
        // Closes the connection, without an answer, once this many bytes of a PUT's body have
        // come; nothing is stored. < 0 reads the whole body.
        qint64 closeAfterRequestBytes = -1;
        // Replaces the Content-Type; an empty one is sent as an empty header value.
        bool replaceContentType = false;
        QByteArray contentType;
        bool replaceBody = false;
        QByteArray body;
        // Sent as the Location header when not empty, as a redirect names its target.
        QByteArray location;
        // "/encrypted_chat_message_v2": the recipients' certificates changed. A well-formed
        // message to a chat of the user is refused with a success answer that carries these
        // current certificates and no messageId; nothing is stored.
        bool answerCertificates = false;
        QList<QByteArray> certificates;
    };

    struct LoggedRequest {
        QByteArray method;
        // The request target as it came, percent-encoding included.
        QByteArray rawPath;
        // Names in lower case.
        QList<QPair<QByteArray, QByteArray>> headers;
        // Empty for a PUT to "/blob/": its bytes go to disk only.
        QByteArray body;

        bool hasHeader(const QByteArray& name) const;
        QByteArray header(const QByteArray& name) const;
    };

    MessageService();
    ~MessageService();
    MessageService(const MessageService&) = delete;
    MessageService& operator=(const MessageService&) = delete;

    // Plain HTTP on 127.0.0.1 with a port chosen by the system.
    bool start();
    // HTTPS with the given PEM certificate (chain) and private key.
    bool startTls(const QByteArray& certificatePem, const QByteArray& privateKeyPem,
                  quint16 port = 0);
    // Also ends stalled and dripping answers. Called by the destructor.
    void stop();
    // An outage: stops listening, so connections are refused, until resume() listens again on
    // the same port with the same TLS setting and the same state; false when it could not.
    void pause();
    bool resume();

    quint16 port() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>", no trailing slash.
    QByteArray baseUrl() const;

    // Control: tokens for "x-smapi-token" (nothing else passes) and chats with their members.
    QByteArray mintToken(const QByteArray& userId);
    void addChat(qint64 chatId, const QList<QByteArray>& members);
    // Per endpoint, named by the first path segment with its slash ("/chat_message_v2",
    // "/encrypted_header", "/blob", ...); they stay until replaced or cleared.
    void setKnobs(const QByteArray& endpoint, const Knobs& knobs);
    void clearKnobs();

    // The latest requests, oldest first, each body cut to its first 256 KiB.
    QList<LoggedRequest> requestLog() const;
    void clearRequestLog();

    // The state behind the endpoints.
    MessageStore& store();

private:
    struct Private;
    std::unique_ptr<Private> d_;
};

}  // namespace standin
}  // namespace nuvaro
