#include "core/network/http/messageserviceclient.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QThread>
#include <utility>

#include "core/api/types/errorsreportsapiinterface.h"
#include "core/network/http/messageserviceclient_p.h"
#include "core/utils/core_config.h"
#include "core/utils/corethreadpool.h"
#include "core/utils/logger.h"

Q_LOGGING_CATEGORY(lcMessageServiceClient, "c.smapi.nt")

namespace CoreApi {

void registerMessageServiceClientTypes() {
    qRegisterMetaType<MessageServiceRequestResult>("MessageServiceRequestResult");
    qRegisterMetaType<MessageServiceRequestResult>("CoreApi::MessageServiceRequestResult");
    qRegisterMetaType<ApiEndpointInfo>("ApiEndpointInfo");
    qRegisterMetaType<ApiEndpointInfo>("CoreApi::ApiEndpointInfo");
    qRegisterMetaType<ApiV2::FileInfo>("FileInfo");
    qRegisterMetaType<ApiV2::FileInfo>("CoreApi::ApiV2::FileInfo");
    qRegisterMetaType<QList<ApiV2::FileInfo>>("QList<FileInfo>");
    qRegisterMetaType<QList<ApiV2::FileInfo>>("QList<CoreApi::ApiV2::FileInfo>");
    qRegisterMetaType<PrepareFileUploadData>("PrepareFileUploadData");
    qRegisterMetaType<PrepareFileUploadData>("CoreApi::PrepareFileUploadData");
    qRegisterMetaType<GetHeaderRequestData>("GetHeaderRequestData");
    qRegisterMetaType<GetHeaderRequestData>("CoreApi::GetHeaderRequestData");
    qRegisterMetaType<GetChatMessagesRequestData>("GetChatMessagesRequestData");
    qRegisterMetaType<GetChatMessagesRequestData>("CoreApi::GetChatMessagesRequestData");
    qRegisterMetaType<std::shared_ptr<GetMessagesResultData>>(
        "std::shared_ptr<GetMessagesResultData>");
    qRegisterMetaType<std::shared_ptr<GetMessagesResultData>>(
        "std::shared_ptr<CoreApi::GetMessagesResultData>");
    qRegisterMetaType<QList<std::shared_ptr<GetMessagesResultData>>>(
        "QList<std::shared_ptr<GetMessagesResultData> >");
    qRegisterMetaType<QList<std::shared_ptr<GetMessagesResultData>>>(
        "QList<std::shared_ptr<CoreApi::GetMessagesResultData> >");
    qRegisterMetaType<QHash<qint64, QByteArray>>("QHash<qint64,QByteArray>");
    qRegisterMetaType<ApiV2::ChatServiceMessagesQueryParam>("ChatServiceMessagesQueryParam");
    qRegisterMetaType<ApiV2::ChatServiceMessagesQueryParam>(
        "CoreApi::ApiV2::ChatServiceMessagesQueryParam");
    qRegisterMetaType<QList<ApiV2::ChatServiceMessagesQueryParam>>(
        "QList<ChatServiceMessagesQueryParam>");
    qRegisterMetaType<QList<ApiV2::ChatServiceMessagesQueryParam>>(
        "QList<CoreApi::ApiV2::ChatServiceMessagesQueryParam>");
}

namespace ApiV2 {

namespace {

bool isSuccess(const Messenger::Error& error) {
    // An HTTP status of 3xx is a reply the service never meant to give: a failure.
    return error == Messenger::CommonError::Success ||
           (error.category() == Messenger::Error::HTTPError && error.code() >= 200 &&
            error.code() <= 299);
}

}  // namespace

bool MessageServiceClient::isNetworkFailure(const Messenger::Error& error) {
    // The engine's own transport failures (refused, broken off, inactivity, status 0) are an
    // outage that passes, not a refusal by the service.
    return error == Messenger::CommonError::Timeout ||
           error.category() == Messenger::Error::Network ||
           error == Messenger::smapi::client::SMAPIClientError::NetworkError ||
           error == Messenger::smapi::client::SMAPIClientError::RequestTimeout ||
           (error.category() == Messenger::Error::HTTPError && isTurnedAway(error.code()));
}

bool MessageServiceClient::isTurnedAway(int httpStatus) {
    return httpStatus == 429 || httpStatus == 502 || httpStatus == 503 || httpStatus == 504;
}

bool MessageServiceClient::isServerError(int httpStatus) {
    return httpStatus >= 500 && httpStatus <= 599 && !isTurnedAway(httpStatus);
}

QString MessageServiceClient::unreadableBody(const Messenger::Error& error) {
    const QByteArray body = error.debugInformation();
    return QStringLiteral("size: %1 sha256: %2")
        .arg(body.size())
        .arg(QString::fromLatin1(
            QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex()));
}

bool MessageServiceClient::isTransportFailure(int networkError, bool closedCounts) {
    switch (networkError) {
        case QNetworkReply::RemoteHostClosedError:
            return closedCounts;
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::ProxyTimeoutError:
            return true;
        default:
            return false;
    }
}

MessageServiceClient::MessageServiceClient(
    const std::shared_ptr<CoreThread>& thread,
    const std::shared_ptr<ErrorsReportsApiInterface>& errorsReportsApi, const QString& deviceId)
    : MessageServiceClientInterface(true),
      errorsReportsApi_(errorsReportsApi),
      deviceId_(deviceId) {
    setObjectName(QStringLiteral("MessageServiceClient"));
    if (thread) {
        moveToThread(thread.get());
    }
    registerMessageServiceClientTypes();
}

MessageServiceClient::~MessageServiceClient() = default;

bool MessageServiceClient::doInitialize() {
    fileNetworkManager_ = new QNetworkAccessManager(this);
    smapiClient_ = new Messenger::smapi::client::SMAPIClient(nullptr, this);
    connect(smapiClient_, &Messenger::smapi::client::SMAPIClient::newSessionTicket, this,
            &MessageServiceClientInterface::newSessionTicket);
    // A new engine after a stop gets what the holder gave before it.
    configureServiceApiClient();
    return MessageServiceClientInterface::doInitialize();
}

void MessageServiceClient::doDeinitialize() {
    // Like the requests in flight, the waiting posts end without an answer.
    waitingPosts_.clear();
    messagePostOut_ = false;
    const QMap<qint64, PendingRequest> inFlight = std::exchange(requestsInFlight_, {});
    for (const PendingRequest& request : inFlight) {
        delete request.receiver;
        request.abandon();
    }
    // Transfers cut off here are answered, so that no caller waits for them forever.
    const QHash<qint64, QNetworkReply*> uploads = std::exchange(uploads_, {});
    for (auto it = uploads.constBegin(); it != uploads.constEnd(); ++it) {
        disconnect(it.value(), nullptr, this, nullptr);
        it.value()->abort();
        // Gone before the caller hears of it, with any read of its device Qt still had queued.
        delete it.value();
        emit callbackSendFileResult(it.key(), MessageServiceRequestResult::Cancelled);
    }
    const QHash<DownloadKey, std::shared_ptr<Download>> downloads = std::exchange(downloads_, {});
    for (auto it = downloads.constBegin(); it != downloads.constEnd(); ++it) {
        Download& download = *it.value();
        disconnect(download.reply, nullptr, this, nullptr);
        download.reply->abort();
        download.reply->deleteLater();
        download.reply = nullptr;
        delete download.file;
        download.file = nullptr;
        emit callbackFileDownloadResult(it.key().first, it.key().second,
                                        MessageServiceRequestResult::Cancelled);
    }
    newCertsBySenderMessageId_.clear();
    delete smapiClient_;
    smapiClient_ = nullptr;
    delete fileNetworkManager_;
    fileNetworkManager_ = nullptr;
    MessageServiceClientInterface::doDeinitialize();
}

bool MessageServiceClient::isReady() const {
    return endpointInfoSet_ && accessTokenSet_ && smapiClient_;
}

void MessageServiceClient::configureServiceApiClient() {
    if (!smapiClient_) {
        return;
    }
    if (endpointInfoSet_) {
        smapiClient_->setSslConfiguration(Config::getSslConfigurationSMApi());
        smapiClient_->setHosts({endpointUrl_});
        smapiClient_->setSerializerType(Messenger::DataSerializer::JsonStream);
    }
    if (accessTokenSet_) {
        smapiClient_->setAccessToken(accessToken_);
    }
}

void MessageServiceClient::setApiEndpointInfo(const CoreApi::ApiEndpointInfo& endpoint) {
    endpointUrl_ = endpoint.url.toUtf8();
    endpointInfoSet_ = true;
    configureServiceApiClient();
    if (fileNetworkManager_) {
        if (endpoint.secure) {
            // The connection is kept for later transfers to this host, whatever configuration
            // they ask for: it must be the one they would use.
            fileNetworkManager_->connectToHostEncrypted(endpoint.host, endpoint.port,
                                                        Config::getSslConfiguration(endpoint.host));
        } else {
            fileNetworkManager_->connectToHost(endpoint.host, endpoint.port);
        }
    }
    if (accessTokenSet_) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "setApiEndpointInfo"
                                                  << "ready";
        emit callbackReady();
    }
}

void MessageServiceClient::setSmapiAccessToken(const QByteArray& token) {
    accessToken_ = token;
    accessTokenSet_ = true;
    configureServiceApiClient();
    if (endpointInfoSet_) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "setSmapiAccessToken"
                                                  << "ready";
        emit callbackReady();
    }
}

bool MessageServiceClient::takeNewCertsBySenderMessageId(qint64 senderMessageId,
                                                         QList<QByteArray>& certificates) {
    const auto it = newCertsBySenderMessageId_.find(senderMessageId);
    if (it == newCertsBySenderMessageId_.end()) {
        return false;
    }
    certificates = std::move(it.value());
    newCertsBySenderMessageId_.erase(it);
    return true;
}

MessageServiceRequestResult MessageServiceClient::resultOf(const Messenger::Error& error) {
    if (isSuccess(error)) {
        return MessageServiceRequestResult::Success;
    }
    if (isNetworkFailure(error)) {
        return MessageServiceRequestResult::NetworkError;
    }
    if (error == Messenger::HttpError::Forbidden || error == Messenger::HttpError::Unauthorized ||
        error == Messenger::HttpError::AuthenticationTimeout) {
        return MessageServiceRequestResult::AuthorizationError;
    }
    return MessageServiceRequestResult::OtherError;
}

void MessageServiceClient::logToFirebase(const QString& function, QNetworkReply* reply) {
    QByteArray line("SMAPI NetworkError:");
    line += function.toLatin1();
    if (reply) {
        line += reply->errorString().toLatin1();
    }
    nuvaro::log::firebaseLog(line.constData());
}

void MessageServiceClient::logToFirebaseWhenError(const QString& function,
                                                  const Messenger::Error& error) {
    if (isSuccess(error) || isNetworkFailure(error)) {
        return;
    }
    QByteArray line("SMAPI error func: ");
    line += function.toLatin1();
    line += "error: ";
    line += error.errorString();
    nuvaro::log::firebaseLog(line.constData());
}

void MessageServiceClient::reportUploadError(const QString& text, const QByteArray& senderHash,
                                             qulonglong senderMessageId, qint64 chatId) {
    if (const auto errors = errorsReportsApi_.lock()) {
        errors->reportUploadError(text, senderHash, senderMessageId, QByteArray(), chatId);
    }
}

// ---- Analytics events ------------------------------------------------------------------------

void MessageServiceClient::sendEvent(const QByteArray& json, std::function<void()> done) {
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, json, done]() { sendEvent(json, done); }, Qt::QueuedConnection);
        return;
    }
    const bool ready = isReady();
    qCDebug(lcMessageServiceClient).noquote() << objectName() << "sendEvent"
                                              << "ready:" << (ready ? "true" : "false");
    if (!ready) {
        return;
    }
    Messenger::PostAmplitudeStatisticsEventData_v1 request;
    request.jsonString = json;
    sendBound<Messenger::PostAmplitudeStatisticsEventDataResponse>(
        &Messenger::smapi::client::SMAPIClient::postAmplitudeStatisticsEventResponse,
        [this, &request]() { return smapiClient_->postAmplitudeStatisticsEvent(request); },
        [this, done](const Messenger::Error& error,
                     const Messenger::PostAmplitudeStatisticsEventDataResponse&) {
            if (error == Messenger::CommonError::Success) {
                done();
            } else if (isNetworkFailure(error)) {
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "sendEvent network error: " << error.string();
            } else if (error == Messenger::CommonError::SerializeError) {
                reportUploadError(
                    QStringLiteral("sendEvent serialize error data: ") + unreadableBody(error),
                    QByteArray(), 0, 0);
            } else {
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "sendEvent result: " << error.string();
                reportUploadError(QStringLiteral("error while sending analytics event: ") +
                                      QString::fromUtf8(error.string()),
                                  QByteArray(), 0, 0);
            }
            logToFirebaseWhenError(QStringLiteral("sendEvent"), error);
        },
        // The caller learns nothing of an event that did not get through.
        []() {});
}

}  // namespace ApiV2
}  // namespace CoreApi
