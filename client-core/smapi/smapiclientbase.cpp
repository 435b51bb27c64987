#include "smapiclientbase.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSmapiNetwork, "c.smapi.nt")

namespace Messenger {
namespace smapi {
namespace client {

namespace {

bool isSuccessStatus(int status) {
    return status >= 200 && status <= 299;
}

void appendText(QByteArray* text, const QByteArray& more) {
    if (!text->isEmpty()) {
        *text += ' ';
    }
    *text += more;
}

quint16 peerPortOf(int fd) {
    sockaddr_storage peer{};
    socklen_t length = sizeof(peer);
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
        return 0;
    }
    if (peer.ss_family == AF_INET) {
        return ntohs(reinterpret_cast<const sockaddr_in&>(peer).sin_port);
    }
    if (peer.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6&>(peer).sin6_port);
    }
    return 0;
}

// The network manager writes a request's headers and its body apart and leaves Nagle's algorithm
// on: the body then waited for the service's delayed acknowledgement of the headers, some 40 ms
// a request. Its sockets are out of reach, so this process's TCP sockets to the service's port
// are found by their peer; the option does no harm on any other of them.
void disableNagleTowards(quint16 port) {
    if (port == 0) {
        return;
    }
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) {
        return;
    }
    const int own = dirfd(fds);
    while (dirent* entry = readdir(fds)) {
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) {
            continue;
        }
        bool ok = false;
        const int fd = QByteArray(entry->d_name).toInt(&ok);
        if (!ok || fd == own || peerPortOf(fd) != port) {
            continue;
        }
        int type = 0;
        socklen_t length = sizeof(type);
        const int on = 1;
        if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM) {
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        }
    }
    closedir(fds);
}

}  // namespace

SMAPIClientBase::RequestInfo::RequestInfo(ReplyCallback callback) : callback(std::move(callback)) {}

SMAPIClientBase::RequestInfo::~RequestInfo() {
    delete device;
    delete timer;
}

SMAPIClientBase::SMAPIClientBase(QNetworkAccessManager* manager, QObject* parent)
    : QObject(parent),
      networkManager_(manager),
      sslConfiguration_(QSslConfiguration::defaultConfiguration()) {
    // Reply notifications reach the engine queued, so their argument types must be known.
    qRegisterMetaType<QList<QSslError>>();
    qRegisterMetaType<QNetworkReply::NetworkError>();
    qRegisterMetaType<RequestId>("RequestId");
    qRegisterMetaType<Error>("Messenger::Error");
    if (!networkManager_) {
        networkManager_ = new QNetworkAccessManager(this);
        ownsNetworkManager_ = true;
    }
    // A new TLS connection to the service: before its first body goes.
    connect(networkManager_, &QNetworkAccessManager::encrypted, this,
            [this] { disableNagleTowards(servicePort()); });
}

quint16 SMAPIClientBase::servicePort() const {
    if (currentHostIndex_ < 0 || currentHostIndex_ >= hosts_.size()) {
        return 0;
    }
    const QUrl url(QString::fromLatin1(hosts_.at(currentHostIndex_)));
    return quint16(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

SMAPIClientBase::~SMAPIClientBase() {
    // A reply may still be reading its body from the record: stop it before the record goes.
    for (RequestInfo* info : qAsConst(requests_)) {
        if (info->reply) {
            info->reply->disconnect(this);
            info->reply->abort();
            info->reply->deleteLater();
        }
        delete info;
    }
    requests_.clear();
    if (ownsNetworkManager_) {
        delete networkManager_;
    }
}

void SMAPIClientBase::setHosts(const QList<QByteArray>& hosts) {
    hosts_ = hosts;
    currentHostIndex_ = 0;
}

void SMAPIClientBase::setAccessToken(const QByteArray& token) {
    accessToken_ = token;
}

void SMAPIClientBase::setSerializerType(DataSerializer::Type type) {
    serializerType_ = type;
}

void SMAPIClientBase::setRequestTimeout(int milliseconds) {
    requestTimeout_ = milliseconds;
}

void SMAPIClientBase::setSslConfiguration(const QSslConfiguration& configuration) {
    sslConfiguration_ = configuration;
}

SMAPIClientBase::RequestId SMAPIClientBase::sendCommand(const char* endpoint, RequestMethod method,
                                                        DataSerializer::Type type,
                                                        RequestInfo* info) {
    std::unique_ptr<RequestInfo> record(info);
    if (hosts_.isEmpty() || currentHostIndex_ < 0 || currentHostIndex_ >= hosts_.size()) {
        return 0;
    }
    const QByteArray target = hosts_.at(currentHostIndex_) + QByteArray(endpoint);
    QNetworkRequest request(QUrl(QString::fromLatin1(target), QUrl::TolerantMode));
    if (record->device) {
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          QString::fromLatin1(DataSerializer::mimeType(type)));
        request.setHeader(QNetworkRequest::ContentLengthHeader, record->device->size());
    }
    request.setSslConfiguration(sslConfiguration_);
    request.setRawHeader("Accept", DataSerializer::mimeType(type));
    request.setRawHeader("x-smapi-version", "1");
    request.setRawHeader("x-smapi-token", accessToken_);

    QNetworkReply* reply = nullptr;
    switch (method) {
        case GET:
            reply = networkManager_->get(request);
            break;
        case POST:
            reply = networkManager_->post(request, record->device);
            break;
        case PUT:
            reply = networkManager_->put(request, record->device);
            break;
    }
    if (!reply) {
        return 0;
    }
    return prepare(record.release(), reply);
}

SMAPIClientBase::RequestId SMAPIClientBase::sendFile(const char* endpoint,
                                                     const QByteArray& contentType, qint64,
                                                     QIODevice* device, ReplyCallback callback) {
    auto record = std::make_unique<RequestInfo>(std::move(callback));
    record->device = device;
    if (hosts_.isEmpty() || currentHostIndex_ < 0 || currentHostIndex_ >= hosts_.size()) {
        return 0;
    }
    const QByteArray target = hosts_.at(currentHostIndex_) + QByteArray(endpoint);
    QNetworkRequest request(QUrl(QString::fromLatin1(target), QUrl::TolerantMode));
    request.setSslConfiguration(sslConfiguration_);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QString::fromLatin1(contentType));
    request.setHeader(QNetworkRequest::ContentLengthHeader, device ? device->size() : 0);
    request.setRawHeader("x-smapi-version", "1");
    request.setRawHeader("x-smapi-token", accessToken_);
    QNetworkReply* reply = networkManager_->post(request, device);
    if (!reply) {
        return 0;
    }
    return prepare(record.release(), reply);
}

SMAPIClientBase::RequestId SMAPIClientBase::prepare(RequestInfo* info, QNetworkReply* reply) {
    info->reply = reply;
    const RequestId id = ++lastRequestId_;
    requests_.insert(id, info);

    connect(
        reply, &QNetworkReply::downloadProgress, this,
        [this, id](qint64 received, qint64 total) { onDownloadProgress(id, received, total); },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::sslErrors, this,
        [this, id](const QList<QSslError>& errors) { onSslErrors(id, errors); },
        Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::errorOccurred, this,
        [this, id](QNetworkReply::NetworkError code) { onError(id, code); }, Qt::QueuedConnection);
    info->timer = new QTimer;
    connect(
        info->timer, &QTimer::timeout, this, [this, id] { onTimeout(id); }, Qt::QueuedConnection);
    connect(
        reply, &QNetworkReply::finished, this, [this, id] { onFinished(id); },
        Qt::QueuedConnection);

    // A coarse timer may be off by 5%, half a second at the default.
    info->timer->setTimerType(Qt::PreciseTimer);
    info->timer->setSingleShot(true);
    info->timer->setInterval(requestTimeout_);
    info->timer->start();
    return id;
}

SMAPIClientBase::RequestInfo* SMAPIClientBase::getRequestInfo(RequestId requestId) const {
    return find(requestId);
}

SMAPIClientBase::RequestInfo* SMAPIClientBase::find(RequestId id) const {
    return requests_.value(id, nullptr);
}

void SMAPIClientBase::cancel(RequestId requestId) {
    RequestInfo* info = find(requestId);
    if (!info || !info->reply) {
        return;
    }
    QNetworkReply* reply = info->reply;
    QMetaObject::invokeMethod(
        reply, [reply] { reply->abort(); }, Qt::QueuedConnection);
}

void SMAPIClientBase::onDownloadProgress(RequestId id, qint64 received, qint64 total) {
    RequestInfo* info = find(id);
    if (!info || received <= 0 || total <= 0) {
        return;
    }
    info->timer->start();
    emit progress(id, received, total);
}

void SMAPIClientBase::onSslErrors(RequestId id, const QList<QSslError>& errors) {
    RequestInfo* info = find(id);
    if (!info) {
        return;
    }
    // Never ignored: the handshake fails and the completion reports it.
    for (const QSslError& error : errors) {
        appendText(&info->errorText, error.errorString().toUtf8());
    }
}

void SMAPIClientBase::onError(RequestId id, int code) {
    RequestInfo* info = find(id);
    if (!info) {
        return;
    }
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code);
    qCDebug(lcSmapiNetwork).noquote()
        << ": Network error " << info->reply->url().toString() << name;
}

void SMAPIClientBase::onTimeout(RequestId id) {
    RequestInfo* info = find(id);
    if (!info) {
        return;
    }
    qCDebug(lcSmapiNetwork).noquote() << ": Network timeout " << info->reply->url().toString();
    info->reply->abort();
}

void SMAPIClientBase::onFinished(RequestId id) {
    if (!find(id)) {
        return;
    }
    std::unique_ptr<RequestInfo> record(requests_.take(id));
    record->timer->stop();
    QPointer<QNetworkReply> reply(record->reply);

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // A reply whose headers said success but whose transfer then broke off (closed, aborted,
    // timed out) carries a partial body: a transport failure like no answer at all.
    const bool transportFailed =
        status == 0 || (isSuccessStatus(status) && reply->error() != QNetworkReply::NoError);
    if (transportFailed) {
        record->error = SMAPIClientError::NetworkError;
    }
    // Plain connections announce nothing when they open: the next request on this one goes
    // without the delay.
    if (!transportFailed && !reply->attribute(QNetworkRequest::ConnectionEncryptedAttribute).toBool()) {
        disableNagleTowards(servicePort());
    }

    const QByteArray configuredTicket = sslConfiguration_.sessionTicket();
    const QSslConfiguration replyConfiguration = reply->sslConfiguration();
    const QByteArray replyTicket = replyConfiguration.sessionTicket();
    if (!replyTicket.isEmpty() && replyTicket != configuredTicket) {
        emit newSessionTicket(replyTicket, replyConfiguration.sessionTicketLifeTimeHint());
    }

    if (!transportFailed && isSuccessStatus(status)) {
        record->errorText.clear();
        if (record->device) {
            const qint64 size = record->device->size();
            emit progress(id, size, size);
        }
        const DataSerializer::Type type =
            DataSerializer::typeFromMIME(reply->rawHeader("Content-Type").toLower());
        if (record->callback) {
            record->callback(id, CommonError::Success, type, reply.data());
        }
    } else {
        if (reply) {
            appendText(&record->errorText, reply->errorString().toUtf8());
        }
        if (record->callback) {
            if (transportFailed) {
                record->callback(id, record->error, static_cast<DataSerializer::Type>(-1), nullptr);
            } else {
                record->callback(id, Error(Error::HTTPError, status, record->errorText),
                                 static_cast<DataSerializer::Type>(-1), nullptr);
            }
        }
    }
    // The callback may have destroyed the engine and with it the reply.
    if (reply) {
        reply->deleteLater();
    }
}

QIODevice* SMAPIClientBase::serializeBody(DataSerializer::Type type,
                                          const std::function<bool(DataSerializer*)>& write) {
    std::unique_ptr<DataSerializer> serializer(DataSerializer::create(type));
    if (!serializer || !serializer->initialize() || !write(serializer.get())) {
        return nullptr;
    }
    auto* buffer = new QBuffer;
    buffer->setData(reinterpret_cast<const char*>(serializer->data()),
                    static_cast<int>(serializer->size()));
    buffer->open(QIODevice::ReadOnly);
    return buffer;
}

Error SMAPIClientBase::readReply(const QByteArray& endpoint, const Error& error,
                                 DataSerializer::Type type, QIODevice* body,
                                 const std::function<bool(DataDeserializer*)>& read) {
    if (error.code() >= 400 || !body) {
        return error;
    }
    const QByteArray bytes = body->readAll();
    std::unique_ptr<DataDeserializer> reader(DataDeserializer::create(type));
    if (reader &&
        reader->initialize(reinterpret_cast<const unsigned char*>(bytes.constData()),
                           static_cast<unsigned long>(bytes.size())) &&
        read(reader.get())) {
        return error;
    }
    // The body holds message text: only its size goes to the log.
    QByteArray line(": Unable to deserialize data. Endpoint: \"");
    line += endpoint;
    line += "\". Error:";
    line += error.errorString();
    line += ". Response size: ";
    line += QByteArray::number(bytes.size());
    qCDebug(lcSmapiNetwork).noquote() << QString::fromUtf8(line);
    Error result = CommonError::SerializeError;
    result.setDebugInformation(bytes);
    return result;
}

}  // namespace client
}  // namespace smapi
}  // namespace Messenger
