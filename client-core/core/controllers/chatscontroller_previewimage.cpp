// The full image of a message's link preview: stored, or fetched once from the preview's
// address. The address comes from another user's message, so the fetch stays on the web: only
// absolute http and https addresses, redirects that stay on them, a capped body, and bytes that
// decode as an image.

#include <QBuffer>
#include <QImageReader>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "chatscontroller.h"
#include "core/utils/core_config.h"

// Answers a request for a preview image from the message store or, failing that, by one bounded
// download. requestMessagePreviewImage settles what the store can answer and finds the address;
// downloadPreviewImage then runs the transfer. The timer and the reply's handlers share one
// PreviewDownload, and all of them finish through the same closure, so the delegate is answered
// once whichever event comes first. An image that passes the checks is stored before it is handed
// to the caller.
const QLoggingCategory& ChatsController();

namespace CoreApi {

namespace {

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A few bytes can announce an image far too large to decode: the header is read first.
constexpr int kPreviewImageMaxSide = 8192;
// Needed beside the side limit, because 8192 x 8192 would be 67,108,864 pixels. At full width,
// 8192 x 4882 (39,993,344) still passes and 8192 x 4883 (40,001,536) does not.
constexpr qint64 kPreviewImageMaxPixels = 40 * 1000 * 1000;

bool decodesAsImage(const QByteArray& bytes) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // An invalid size means the bytes are no known image or their format does not tell its size up
    // front. Both are refused, since decoding would then start without a known limit.
    if (!size.isValid() || size.width() > kPreviewImageMaxSide ||
        size.height() > kPreviewImageMaxSide ||
        qint64(size.width()) * size.height() > kPreviewImageMaxPixels) {
        return false;
    }
    return !reader.read().isNull();
}

// One running download; its handlers share it.
struct PreviewDownload {
    qint64 messageId = 0;
    MessagePreviewImageResultDelegate delegate;
    // Guarded pointers, as the reply belongs to the network manager and the timer to the
    // controller; either may be deleted before the download's last handler lets go of this state.
    QPointer<QNetworkReply> reply;
    QPointer<QTimer> timer;
    QByteArray body;
    bool ended = false;
};

}  // namespace

void ChatsController::requestMessagePreviewImage(qint64 messageId,
                                                 MessagePreviewImageResultDelegate delegate) {
    QByteArray image;
    QString address;
    // Stored bytes are answered at once, and a missing message or one of the wrong kind ends
    // without network use. The default branch goes on with the address the model filled in during
    // this call.
    switch (messagesModel_->getMessagePreviewImage(messageId, image, address)) {
        case UserMessagesModelInterface::Success:
            delegate.callOnce(PreviewImageResult::Ok, image);
            return;
        case UserMessagesModelInterface::MessageNotFound:
        case UserMessagesModelInterface::WrongMessageKind:
            delegate.callOnce(PreviewImageResult::NoPreview, QByteArray());
            return;
        case UserMessagesModelInterface::PreviewWithoutImage: {
            // The image has an address of its own; the page's address answers with the page.
            CoreApi::MessagePreviewInfo info;
            messagesModel_->getMessagePreviewInfo(messageId, info);
            address = info.imageUrl;
            if (address.isEmpty()) {
                delegate.callOnce(PreviewImageResult::NoImageAddress, QByteArray());
                return;
            }
            break;
        }
        default:
            break;
    }
    downloadPreviewImage(messageId, address, delegate);
}

void ChatsController::downloadPreviewImage(qint64 messageId, const QString& address,
                                           MessagePreviewImageResultDelegate delegate) {
    // Strict parsing makes a malformed address invalid instead of repairing it, so the check below
    // refuses it.
    const QUrl url(address, QUrl::StrictMode);
    if (!networkManager_ || !isWebAddress(url)) {
        qCWarning(::ChatsController()).noquote()
            << objectName()
            << "requestMessagePreviewImage: no web address, messageId:" << messageId;
        delegate.callOnce(PreviewImageResult::DownloadFailed, QByteArray());
        return;
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(Config::getSslConfiguration(url));
    // Qt would otherwise follow a redirect anywhere it can read, the file system included.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = networkManager_->get(request);
    if (!reply) {
        delegate.callOnce(PreviewImageResult::DownloadFailed, QByteArray());
        return;
    }

    auto download = std::make_shared<PreviewDownload>();
    download->messageId = messageId;
    download->delegate = delegate;
    download->reply = reply;
    QTimer* timer = new QTimer(this);
    timer->setSingleShot(true);
    download->timer = timer;

    // Ends the download once; a reply still running is cut off and heard no more.
    auto end = [this, download](PreviewImageResult result, const QByteArray& image) {
        // Several events can report the end of one download, such as a timeout and a failed
        // transfer; the first one wins and the others return here.
        if (download->ended) {
            return;
        }
        download->ended = true;
        if (download->timer) {
            download->timer->stop();
            download->timer->deleteLater();
        }
        if (QNetworkReply* running = download->reply.data()) {
            // Disconnecting comes before abort(), because abort() emits finished and would
            // otherwise run the handlers again in the middle of this cleanup.
            QObject::disconnect(running, nullptr, this, nullptr);
            if (running->isRunning()) {
                running->abort();
            }
            running->deleteLater();
        }
        download->body.clear();
        download->delegate.callOnce(result, image);
    };
    const auto fail = [end]() { end(PreviewImageResult::DownloadFailed, QByteArray()); };

    connect(timer, &QTimer::timeout, this, [this, fail, messageId]() {
        qCWarning(::ChatsController()).noquote()
            << objectName() << "requestMessagePreviewImage: timed out, messageId:" << messageId;
        fail();
    });
    connect(reply, &QNetworkReply::redirected, this, [this, download, fail](const QUrl& target) {
        const QUrl previous = download->reply ? download->reply->url() : QUrl();
        // A step from https down to http is refused although both are web addresses; http to http
        // and http to https may go on.
        const bool lessSafe = previous.scheme() == QLatin1String("https") &&
                              target.scheme().toLower() != QLatin1String("https");
        if (!isWebAddress(target) || lessSafe) {
            qCWarning(::ChatsController()).noquote()
                << objectName() << "requestMessagePreviewImage: redirect refused, messageId:"
                << download->messageId;
            fail();
        }
    });
    connect(reply, &QNetworkReply::downloadProgress, this,
            [download, fail](qint64 received, qint64 total) {
                // The announced total lets an oversized image be dropped before its body has
                // arrived. Without an announced length the total is -1 and passes, so the received
                // bytes decide.
                if (received > kPreviewImageMaxBytes || total > kPreviewImageMaxBytes) {
                    fail();
                }
            });
    connect(reply, &QNetworkReply::readyRead, this, [download, fail]() {
        if (!download->reply) {
            return;
        }
        download->body += download->reply->readAll();
        if (download->body.size() > kPreviewImageMaxBytes) {
            fail();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, download, end, fail]() {
        QNetworkReply* finished = download->reply.data();
        if (download->ended || !finished) {
            return;
        }
        // A reply without an HTTP status gives 0 here and fails the range check along with real
        // error codes.
        const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (finished->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            qCWarning(::ChatsController()).noquote()
                << objectName()
                << "requestMessagePreviewImage: download failed, messageId:" << download->messageId
                << "error:" << finished->error() << "status:" << status;
            fail();
            return;
        }
        // Picks up bytes that arrived after the last readyRead, which is why the size is checked
        // once more below.
        download->body += finished->readAll();
        // A copy of its own, since ending the download clears the shared body while this image is
        // still to be delivered.
        const QByteArray image = download->body;
        if (image.size() > kPreviewImageMaxBytes || !decodesAsImage(image)) {
            qCWarning(::ChatsController()).noquote()
                << objectName()
                << "requestMessagePreviewImage: no image, messageId:" << download->messageId
                << "bytes:" << image.size();
            fail();
            return;
        }
        // Stored before the answer goes out, so a caller that asks again from its delegate can
        // already be served from the store.
        messagesModel_->setMessagePreviewImage(download->messageId, image);
        end(PreviewImageResult::Ok, image);
    });
    // The manager going away takes its replies along.
    connect(reply, &QObject::destroyed, this, fail);
    // Started once and not restarted by progress or redirects, so the limit covers the whole
    // download and a slow trickle of bytes cannot prolong it.
    timer->start(previewImageTimeoutMs_);
}

}  // namespace CoreApi
