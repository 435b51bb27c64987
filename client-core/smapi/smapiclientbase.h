#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSslConfiguration>
#include <functional>
#include <memory>

#include "serialization/datadeserializer.h"
#include "serialization/dataserializer.h"
#include "smapi/error.h"

class QIODevice;
class QSslError;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace Messenger {
namespace smapi {
namespace client {

// The engine under the service API client: one call becomes one HTTP request to the
// configured host with the version and token headers and a body in the configured encoding;
// every completion becomes an Error plus, on success, the reply body. The engine and all its
// requests live on the owner's thread.
class SMAPIClientBase : public QObject {
    Q_OBJECT
public:
    // 0: no request was made. Ids are never reused during the engine's life.
    using RequestId = qint64;

    // A fixed underlying type: a caller may pass any number, which is refused, not undefined.
    enum RequestMethod : int { GET = 0, POST = 1, PUT = 2 };

    // (id, error, the reply's encoding or -1, the reply). The reply is readable during the call
    // and given on success only; on failure the type is -1 and the body null.
    using ReplyCallback =
        std::function<void(RequestId, const Error&, DataSerializer::Type, QIODevice*)>;

    // One request in flight; the engine owns it from sendCommand until its completion.
    struct RequestInfo {
        explicit RequestInfo(ReplyCallback callback);
        ~RequestInfo();
        RequestInfo(const RequestInfo&) = delete;
        RequestInfo& operator=(const RequestInfo&) = delete;

        QNetworkReply* reply = nullptr;
        // The request body, released with the record; null for GET.
        QIODevice* device = nullptr;
        Error error;
        // TLS error texts and the reply's error string, blank-separated.
        QByteArray errorText;
        ReplyCallback callback;
        // Inactivity timer.
        QTimer* timer = nullptr;
    };

    explicit SMAPIClientBase(QNetworkAccessManager* manager = nullptr, QObject* parent = nullptr);
    ~SMAPIClientBase() override;

    // Base URLs (scheme, host, port, any path prefix); every request goes to the first.
    void setHosts(const QList<QByteArray>& hosts);
    void setAccessToken(const QByteArray& token);
    void setSerializerType(DataSerializer::Type type);
    // Read when a request is prepared.
    void setRequestTimeout(int milliseconds);
    // Put on every request sent afterwards.
    void setSslConfiguration(const QSslConfiguration& configuration);
    const QSslConfiguration& sslConfiguration() const { return sslConfiguration_; }

    // Takes ownership of info in every case.
    RequestId sendCommand(const char* endpoint, RequestMethod method, DataSerializer::Type type,
                          RequestInfo* info);
    // POSTs the device as it is; takes ownership of it. The 64-bit value is not used.
    RequestId sendFile(const char* endpoint, const QByteArray& contentType, qint64 unused,
                       QIODevice* device, ReplyCallback callback);

    RequestInfo* getRequestInfo(RequestId requestId) const;

    // GET of an endpoint whose reply is read into a default-built Response and handed to the
    // client's signal.
    template <class Response, class Client>
    RequestId getCommand(const char* endpoint,
                         void (Client::*signal)(RequestId, Error, const Response&)) {
        return sendCommand(endpoint, GET, serializerType_,
                           new RequestInfo(typedHandler<Response>(endpoint, signal)));
    }

    // POST of a record written in the configured encoding. A record that cannot be written
    // makes no request: 0, and the signal never fires for it.
    template <class Request, class Response, class Client>
    RequestId postCommand(const char* endpoint, const Request& request,
                          void (Client::*signal)(RequestId, Error, const Response&)) {
        QIODevice* body = serializeBody(serializerType_, [&request](DataSerializer* serializer) {
            return request.serialize(serializer, nullptr);
        });
        if (!body) {
            return 0;
        }
        auto* info = new RequestInfo(typedHandler<Response>(endpoint, signal));
        info->device = body;
        return sendCommand(endpoint, POST, serializerType_, info);
    }

public slots:
    // Aborts a request in flight on a later pass of the event loop; its completion reports
    // the failure. Unknown ids are ignored.
    void cancel(RequestId requestId);

signals:
    void progress(RequestId requestId, qint64 bytesReceived, qint64 bytesTotal);
    void newSessionTicket(QByteArray replySessionTicket, int sessionTicketLifeTimeHint);

protected:
    RequestId prepare(RequestInfo* info, QNetworkReply* reply);

private:
    template <class Response, class Client>
    ReplyCallback typedHandler(const char* endpoint,
                               void (Client::*signal)(RequestId, Error, const Response&)) {
        Client* client = static_cast<Client*>(this);
        const QByteArray endpointText(endpoint);
        return [client, endpointText, signal](RequestId id, const Error& error,
                                              DataSerializer::Type type, QIODevice* body) {
            Response response;
            const Error result =
                readReply(endpointText, error, type, body, [&response](DataDeserializer* reader) {
                    return response.deserialize(reader, nullptr);
                });
            emit(client->*signal)(id, result, response);
        };
    }

    // The written record in an open in-memory buffer owned by the caller, or null.
    static QIODevice* serializeBody(DataSerializer::Type type,
                                    const std::function<bool(DataSerializer*)>& write);
    // Reads a successful reply with read(); gives the error that the typed signal carries.
    static Error readReply(const QByteArray& endpoint, const Error& error,
                           DataSerializer::Type type, QIODevice* body,
                           const std::function<bool(DataDeserializer*)>& read);

    void onDownloadProgress(RequestId id, qint64 received, qint64 total);
    void onSslErrors(RequestId id, const QList<QSslError>& errors);
    void onError(RequestId id, int code);
    void onTimeout(RequestId id);
    void onFinished(RequestId id);
    // The port of the current host's URL; 0 without one.
    quint16 servicePort() const;
    RequestInfo* find(RequestId id) const;

    DataSerializer::Type serializerType_ = DataSerializer::QDataStream;
    QList<QByteArray> hosts_;
    int currentHostIndex_ = 0;
    QByteArray accessToken_;
    QNetworkAccessManager* networkManager_ = nullptr;
    bool ownsNetworkManager_ = false;
    RequestId lastRequestId_ = 0;
    QHash<RequestId, RequestInfo*> requests_;
    int requestTimeout_ = 10000;
    QSslConfiguration sslConfiguration_;
};

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
