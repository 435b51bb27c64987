#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>
#include <QUrl>

#include "core/network/http/messageserviceclient.h"
#include "core/network/http/messageserviceclient_p.h"
#include "core/utils/core_config.h"

namespace CoreApi {
namespace ApiV2 {

namespace {

using Messenger::smapi::client::SMAPIClient;

// The network manager also serves file:, data: and qrc: URLs: a block file must never be read
// from or written to the local disk through a URL that came from outside.
bool isTransferUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

const char* networkErrorName(int error) {
    const char* name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? name : "UnknownError";
}

// Set on a reply that the idle limit ended, before it is aborted.
const char kIdleEnded[] = "nuvaroIdleEnded";

// Redirects are not followed, and the network manager raises no error for one: the file was
// neither stored nor sent where the service said.
bool isRedirect(const QNetworkReply* reply) {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return status >= 300 && status < 400;
}

// An idle transfer is aborted, which alone would read as a stop the caller asked for.
int transferError(const QNetworkReply* reply) {
    if (reply->property(kIdleEnded).toBool()) {
        return int(QNetworkReply::TimeoutError);
    }
    if (reply->error() == QNetworkReply::NoError && isRedirect(reply)) {
        return int(QNetworkReply::ProtocolFailure);
    }
    // Turned away for now: tried again later, as when the way to the service failed.
    if (reply->error() != QNetworkReply::NoError &&
        MessageServiceClient::isTurnedAway(
            reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
        return int(QNetworkReply::TemporaryNetworkFailureError);
    }
    return int(reply->error());
}

}  // namespace

// ---- Preparing an upload ---------------------------------------------------------------------

void MessageServiceClient::sendPrepareFileUploadData(qint64 senderMessageId, const QByteArray& hash,
                                                     qint64 size) {
    if (!isReady()) {
        qCDebug(lcMessageServiceClient).noquote() << objectName() << "sendPrepareFileUploadData"
                                                  << "not ready";
        emit callbackPrepareFileUploadDataResult(
            senderMessageId, MessageServiceRequestResult::OtherError, PrepareFileUploadData());
        return;
    }
    Messenger::PostPrepareFileUploadData_v1 request;
    request.hash = hash;
    request.hashType = QByteArrayLiteral("sha256");
    request.size = size;

    sendBound<Messenger::PostPrepareFileUploadResponseData>(
        &SMAPIClient::postPrepareFileUploadResponse,
        [this, &request]() { return smapiClient_->postPrepareFileUpload(request); },
        [this, senderMessageId, hash](const Messenger::Error& error,
                                      const Messenger::PostPrepareFileUploadResponseData& reply) {
            const MessageServiceRequestResult result = resultOf(error);
            if (result == MessageServiceRequestResult::OtherError) {
                if (error == Messenger::CommonError::SerializeError) {
                    reportUploadError(
                        QStringLiteral("sendPrepareFileUploadData serialize error data: ") +
                            unreadableBody(error),
                        QByteArray(), 0, 0);
                } else {
                    qCDebug(lcMessageServiceClient).noquote()
                        << objectName()
                        << "sendPrepareFileUploadData postPrepareFileUploadResponse:"
                        << error.errorString();
                    reportUploadError(
                        QStringLiteral("sendPrepareFileUploadData error, error string:") +
                            QString::fromUtf8(error.errorString()) +
                            QStringLiteral(" hash of file: ") + QString::fromLatin1(hash),
                        QByteArray(), 0, 0);
                }
            }
            logToFirebaseWhenError(QStringLiteral("sendPrepareFileUploadData"), error);

            PrepareFileUploadData data;
            data.uploadUrl = reply.uploadUrl.value.value_or(QByteArray());
            data.downloadUrl = reply.downloadUrl.value.value_or(QByteArray());
            data.fileId = reply.fileId.value.value_or(QByteArray());
            data.chunkSize = reply.chunkSize.value.value_or(0);
            data.startFrom = reply.startFrom.value.value_or(0);
            if (reply.httpHeaders.value) {
                for (const Messenger::StringPair& pair : *reply.httpHeaders.value) {
                    data.headers.append(PrepareFileUploadData::Header{pair.name, pair.value});
                }
            }
            data.uploadExpire = reply.uploadExpire.value.value_or(0);
            emit callbackPrepareFileUploadDataResult(senderMessageId, result, data);
        },
        [this, senderMessageId]() {
            emit callbackPrepareFileUploadDataResult(
                senderMessageId, MessageServiceRequestResult::OtherError, PrepareFileUploadData());
        });
}

// ---- Idle transfers --------------------------------------------------------------------------

void MessageServiceClient::setTransferIdleLimit(int milliseconds) {
    transferIdleLimitMs_ = qMax(1, milliseconds);
}

void MessageServiceClient::watchIdleTransfer(QNetworkReply* reply) {
    auto* idle = new QTimer(reply);
    idle->setSingleShot(true);
    idle->setInterval(transferIdleLimitMs_);
    const auto moved = [idle]() { idle->start(); };
    connect(reply, &QNetworkReply::uploadProgress, idle, moved);
    connect(reply, &QNetworkReply::downloadProgress, idle, moved);
    connect(reply, &QNetworkReply::finished, idle, &QTimer::stop);
    connect(idle, &QTimer::timeout, reply, [this, reply]() {
        qCDebug(lcMessageServiceClient).noquote()
            << objectName() << "no byte moved for" << transferIdleLimitMs_ << "ms";
        reply->setProperty(kIdleEnded, true);
        reply->abort();
    });
    idle->start();
}

// ---- Uploads ---------------------------------------------------------------------------------

void MessageServiceClient::beginFileUpload(qint64 senderMessageId,
                                           const PrepareFileUploadData& data, QIODevice* device) {
    // Up to the first NUL byte.
    const QString text =
        data.uploadUrl.isNull() ? QString() : QString::fromUtf8(data.uploadUrl.constData());
    const QUrl url(text, QUrl::TolerantMode);
    if (!isTransferUrl(url)) {
        finishUpload(senderMessageId, QNetworkReply::ProtocolUnknownError, nullptr);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(Config::getSslConfiguration(url));
    for (const PrepareFileUploadData::Header& header : data.headers) {
        request.setRawHeader(header.name, header.value);
    }
    request.setPriority(QNetworkRequest::LowPriority);

    QNetworkReply* reply = fileNetworkManager_->put(request, device);
    uploads_.insert(senderMessageId, reply);
    watchIdleTransfer(reply);
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError>& errors) {
        // Never ignored: the handshake fails and the result says so.
        qCDebug(lcMessageServiceClient).noquote()
            << objectName() << "beginFileUpload sslErrors:" << errors;
    });
    connect(reply, &QNetworkReply::uploadProgress, this,
            [this, senderMessageId](qint64 sent, qint64 total) {
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "beginFileUpload uploadProgress:" << sent << total;
                if (sent > 0 && total > 0) {
                    emit callbackUploadProgress(senderMessageId, sent, total);
                }
            });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, senderMessageId]() { handleUploadReplyResult(reply, senderMessageId); });
    if (reply->isFinished()) {
        handleUploadReplyResult(reply, senderMessageId);
    }
}

void MessageServiceClient::stopFileUpload(qint64 senderMessageId) {
    if (QNetworkReply* reply = uploads_.value(senderMessageId)) {
        // Finishes the reply as cancelled, which answers Cancelled.
        reply->abort();
    }
}

void MessageServiceClient::handleUploadReplyResult(QNetworkReply* reply, qint64 senderMessageId) {
    // Once per reply, also when it finished before the connections were made.
    disconnect(reply, nullptr, this, nullptr);
    if (uploads_.value(senderMessageId) == reply) {
        uploads_.remove(senderMessageId);
    }
    // The caller frees the device once told, but until the reply is gone Qt can still have a
    // read of it queued on this thread: the result goes out when the reply is destroyed.
    const MessageServiceRequestResult result = uploadResult(transferError(reply), reply);
    connect(reply, &QObject::destroyed, this, [this, senderMessageId, result]() {
        emit callbackSendFileResult(senderMessageId, result);
    });
    reply->deleteLater();
}

void MessageServiceClient::finishUpload(qint64 senderMessageId, int networkError,
                                        QNetworkReply* reply) {
    emit callbackSendFileResult(senderMessageId, uploadResult(networkError, reply));
}

MessageServiceRequestResult MessageServiceClient::uploadResult(int networkError,
                                                               QNetworkReply* reply) {
    MessageServiceRequestResult result = MessageServiceRequestResult::OtherError;
    switch (networkError) {
        case QNetworkReply::NoError:
            result = MessageServiceRequestResult::Success;
            break;
        case QNetworkReply::RemoteHostClosedError:
            result = MessageServiceRequestResult::RemoteHostClosed;
            logToFirebase(QStringLiteral("handleUploadReplyResult"), reply);
            break;
        case QNetworkReply::OperationCanceledError:
            result = MessageServiceRequestResult::Cancelled;
            break;
        default:
            if (isTransportFailure(networkError, false)) {
                result = MessageServiceRequestResult::NetworkError;
                break;
            }
            qCDebug(lcMessageServiceClient).noquote()
                << objectName() << "handleUploadReplyResult"
                << "error while uploading file:" << networkErrorName(networkError);
            reportUploadError(
                QStringLiteral("error while uploading file: ") + QString::number(networkError),
                QByteArray(), 0, 0);
            logToFirebase(QStringLiteral("handleUploadReplyResult"), reply);
            break;
    }
    return result;
}

// ---- Downloads -------------------------------------------------------------------------------

void MessageServiceClient::downloadFile(quint64 fileId, qint8 resizeNumber, const QString& urlText,
                                        const QString& filePath) {
    // Not the URL: whoever has it can fetch the file.
    qCDebug(lcMessageServiceClient).noquote()
        << objectName() << "downloadFile" << fileId << resizeNumber << filePath;
    const QUrl url(urlText, QUrl::TolerantMode);
    if (!isTransferUrl(url)) {
        finishDownload(fileId, resizeNumber, QNetworkReply::ProtocolUnknownError, QString());
        return;
    }
    auto download = std::make_shared<Download>();
    download->file = new QFile(filePath, this);
    // Unbuffered, so that a failed write shows at once.
    if (!download->file->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        const QString error = download->file->errorString();
        delete download->file;
        finishDownload(fileId, resizeNumber, QNetworkReply::NoError,
                       error.isEmpty() ? QStringLiteral("unable to open file") : error);
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(Config::getSslConfiguration(url));
    download->reply = fileNetworkManager_->get(request);
    downloads_.insert(DownloadKey(fileId, resizeNumber), download);

    QNetworkReply* reply = download->reply;
    watchIdleTransfer(reply);
    connect(reply, &QNetworkReply::readyRead, this, [this, download]() {
        const std::shared_ptr<Download> keep = download;
        writeDownloaded(*keep);
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [this, fileId, resizeNumber](qint64 received, qint64 total) {
                emit callbackDownloadProgress(fileId, resizeNumber, received, total);
            });
    connect(reply, &QNetworkReply::finished, this, [this, download, fileId, resizeNumber]() {
        const std::shared_ptr<Download> keep = download;
        if (keep->reply) {
            qCDebug(lcMessageServiceClient).noquote()
                << objectName() << "downloadFile finished" << networkErrorName(keep->reply->error())
                << keep->reply->errorString();
        }
        handleDownloadReplyResult(keep, fileId, resizeNumber);
    });
    if (reply->isFinished()) {
        handleDownloadReplyResult(download, fileId, resizeNumber);
    }
}

void MessageServiceClient::writeDownloaded(Download& download) {
    // An aborted reply is closed and has nothing more to read.
    if (!download.reply || !download.reply->isOpen()) {
        return;
    }
    const QByteArray bytes = download.reply->readAll();
    // A redirect's body is no part of the file.
    if (bytes.isEmpty() || !download.fileError.isEmpty() || isRedirect(download.reply)) {
        return;
    }
    if (download.file->write(bytes) == bytes.size()) {
        download.written += bytes.size();
    } else {
        download.fileError = download.file->errorString();
        if (download.fileError.isEmpty()) {
            download.fileError = QStringLiteral("unable to write file");
        }
        // What follows could not be kept either.
        download.reply->abort();
    }
}

void MessageServiceClient::stopDownload(quint64 fileId, qint8 resizeNumber) {
    const std::shared_ptr<Download> download = downloads_.value(DownloadKey(fileId, resizeNumber));
    if (download && download->reply) {
        download->reply->abort();
    }
}

void MessageServiceClient::handleDownloadReplyResult(const std::shared_ptr<Download>& download,
                                                     quint64 fileId, qint8 resizeNumber) {
    QNetworkReply* reply = download->reply;
    if (!reply) {
        return;
    }
    disconnect(reply, nullptr, this, nullptr);
    writeDownloaded(*download);
    download->reply = nullptr;
    const DownloadKey key(fileId, resizeNumber);
    if (downloads_.value(key) == download) {
        downloads_.remove(key);
    }
    int networkError = transferError(reply);
    // After a connection it reused was closed, the network stack sends the request again and
    // may then end a reply that broke off once more without an error: a part is no file.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    if (networkError == QNetworkReply::NoError && length.isValid() &&
        (encoding.isEmpty() || encoding == "identity") &&
        download->written != length.toLongLong()) {
        networkError = QNetworkReply::RemoteHostClosedError;
    }
    reply->deleteLater();
    // The file stays, complete or partial: keeping it is the caller's decision.
    download->file->close();
    download->file->deleteLater();
    download->file = nullptr;
    finishDownload(fileId, resizeNumber, networkError, download->fileError);
}

void MessageServiceClient::finishDownload(quint64 fileId, qint8 resizeNumber, int networkError,
                                          const QString& fileError) {
    MessageServiceRequestResult result = MessageServiceRequestResult::OtherError;
    if (!fileError.isEmpty()) {
        qCDebug(lcMessageServiceClient).noquote()
            << objectName() << "handleDownloadReplyResult"
            << "error while writing downloaded file:" << fileError;
        reportUploadError(QStringLiteral("error while writing downloaded file: ") + fileError,
                          QByteArray(), 0, 0);
    } else {
        switch (networkError) {
            case QNetworkReply::NoError:
                result = MessageServiceRequestResult::Success;
                break;
            case QNetworkReply::OperationCanceledError:
                result = MessageServiceRequestResult::Cancelled;
                break;
            default:
                if (isTransportFailure(networkError, true)) {
                    result = MessageServiceRequestResult::NetworkError;
                    break;
                }
                // The statuses that turn a request away are transport failures by now
                // (transferError).
                if (networkError >= QNetworkReply::InternalServerError &&
                    networkError <= QNetworkReply::UnknownServerError) {
                    result = MessageServiceRequestResult::ServerError;
                }
                qCDebug(lcMessageServiceClient).noquote()
                    << objectName() << "handleDownloadReplyResult"
                    << "error while downloading file:" << networkErrorName(networkError);
                reportUploadError(QStringLiteral("error while downloading file: ") +
                                      QString::number(networkError),
                                  QByteArray(), 0, 0);
                break;
        }
    }
    emit callbackFileDownloadResult(fileId, resizeNumber, result);
}

}  // namespace ApiV2
}  // namespace CoreApi
