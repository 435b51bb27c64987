#include "linkpictureresponse.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

LinkPictureResponse::LinkPictureResponse(const QUrl& url)
    : AsyncImageResponse(QStringLiteral("linkPicture"), 0), url_(url) {}

LinkPictureResponse::~LinkPictureResponse() {
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
    }
}

void LinkPictureResponse::makeRequest() {
    const QString scheme = url_.scheme().toLower();
    if (!url_.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        setFinishedWithError(errorText(QStringLiteral("failed to make request for invalid url")));
        return;
    }
    if (isCanceled()) {
        setFinishedWithError(errorText(QStringLiteral("request has been canceled")));
        return;
    }
    network_ = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    reply_ = network_->get(request);
    connect(reply_, &QNetworkReply::readyRead, this, &LinkPictureResponse::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &LinkPictureResponse::onFinished);
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        bool ok = false;
        const qint64 declared =
            reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
        if (ok && declared > kMaxBytes) reply_->abort();
    });
}

void LinkPictureResponse::cancel() {
    AsyncImageResponse::cancel();
    // Called from the engine's loading thread; the reply lives on this response's.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (reply_) reply_->abort();
        },
        Qt::QueuedConnection);
}

void LinkPictureResponse::onReadyRead() {
    if (!reply_ || !reply_->isOpen() || bytes_.size() > kMaxBytes) return;
    bytes_ += reply_->read(kMaxBytes + 1 - bytes_.size());
    if (bytes_.size() > kMaxBytes) reply_->abort();
}

void LinkPictureResponse::onFinished() {
    onReadyRead();
    QNetworkReply* reply = reply_;
    reply_ = nullptr;
    reply->deleteLater();
    if (isCanceled()) {
        setFinishedWithError(errorText(QStringLiteral("request has been canceled")));
        return;
    }
    if (bytes_.size() > kMaxBytes || reply->error() == QNetworkReply::OperationCanceledError) {
        setFinishedWithError(errorText(QStringLiteral("picture is larger than allowed")));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        setFinishedWithError(errorText(QStringLiteral("failed to fetch: ") + reply->errorString()));
        return;
    }
    handleResult(0, bytes_);
}
