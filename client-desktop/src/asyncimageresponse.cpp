/*
 * Turns an image URL into a response of the matching kind and carries it to its single finished()
 * signal. createResponse() parses the URL and sets size and radius; request() then packs what the
 * loading work needs, including callbacks that lead to handleResult() or setFinishedWithError().
 * Whichever comes first ends the response through finish(), and later results are ignored. The
 * work may outlive the response, so the cancel flag and the Link are shared objects, and the Link
 * is cut off on destruction.
 */
#include "asyncimageresponse.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "attachmentthumbnailresponse.h"
#include "chatasyncimageresponse.h"
#include "contactasyncimageresponse.h"
#include "core/utils/postcall.h"
#include "fileasyncimageresponse.h"
#include "imagemessageresponse.h"
#include "linkpictureresponse.h"
#include "utils/imageutils.h"

Q_LOGGING_CATEGORY(lcAsyncImageProvider, "app.asyncImageProvider")

namespace {

// Missing or non-numeric ids become 0, which createResponse() takes as "no message" when it
// chooses a chat's picture.
qint64 queryId(const QUrlQuery& query, const QString& name) {
    bool ok = false;
    const qint64 value = query.queryItemValue(name).toLongLong(&ok);
    return ok ? value : 0;
}

}  // namespace

AsyncImageResponse::AsyncImageResponse(const QString& kind, qint64 id, qint64 nameId)
    : id_(id),
      canceled_(std::make_shared<std::atomic_bool>(false)),
      link_(std::make_shared<Link>(this)) {
    // A nameId of -1 means that the object name, which also opens the error texts, carries the id
    // itself.
    setObjectName(
        QStringLiteral("AsyncImageResponse_%1_%2").arg(kind).arg(nameId == -1 ? id : nameId));
}

AsyncImageResponse::~AsyncImageResponse() {
    // Waits for a post() in progress on another thread; later ones find null. Calls already queued
    // are dropped by Qt together with the destroyed object.
    link_->detach();
}

void AsyncImageResponse::Link::post(std::function<void(AsyncImageResponse*)> fn) {
    // The lock is held until the call is queued, so the response cannot be destroyed between the
    // check and invokeMethod(). The function itself runs later, on the response's thread and
    // without the lock.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!response_) return;
    AsyncImageResponse* response = response_;
    QMetaObject::invokeMethod(
        response, [response, fn = std::move(fn)] { fn(response); }, Qt::QueuedConnection);
}

// The answer can be outdated as soon as the lock is released: it can spare needless work, but
// reaching the response takes post().
bool AsyncImageResponse::Link::isAlive() {
    std::lock_guard<std::mutex> lock(mutex_);
    return response_ != nullptr;
}

void AsyncImageResponse::Link::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    response_ = nullptr;
}

// For "chat?id=5&messageId=9&width=40&radius=8" and a requested width of 80, the kind is "chat",
// the scale 80 / 40 = 2 and the radius 16. As messageId is not 0, the picture is the thumbnail of
// message 9 rather than that of chat 5.
AsyncImageResponse* AsyncImageResponse::createResponse(const QString& id,
                                                       const QSize& requestedSize) {
    const QUrl url(id);
    const QUrlQuery query(url);
    const QString kind = url.path().section(QLatin1Char('/'), -1);

    double scale = 1;
    if (query.hasQueryItem(QStringLiteral("width"))) {
        bool ok = false;
        const double width = query.queryItemValue(QStringLiteral("width")).toDouble(&ok);
        if (ok && width != 0) scale = requestedSize.width() / width;
    }
    bool radiusOk = false;
    double radius = query.queryItemValue(QStringLiteral("radius")).toDouble(&radiusOk);
    radius = radiusOk ? radius * scale : 0;

    const qint64 itemId = queryId(query, QStringLiteral("id"));
    const qint64 messageId = queryId(query, QStringLiteral("messageId"));
    AsyncImageResponse* response = nullptr;
    bool sized = true;
    bool rounded = true;
    if (kind == QLatin1String("contact")) {
        response = new ContactAsyncImageResponse(itemId);
    } else if (kind == QLatin1String("chat")) {
        if (messageId == 0) {
            response = new ChatAsyncImageResponse(itemId);
        } else {
            response = new AttachmentThumbnailResponse(messageId);
        }
    } else if (kind == QLatin1String("imageMessage")) {
        response =
            new ImageMessageResponse(messageId, queryId(query, QStringLiteral("chatId")));
        rounded = false;
    } else if (kind == QLatin1String("thumbnail")) {
        response = new AttachmentThumbnailResponse(itemId);
        sized = false;
        rounded = false;
    } else if (kind == QLatin1String("file")) {
        response = new FileAsyncImageResponse(itemId);
    } else if (kind == QLatin1String("linkPicture")) {
        response = new LinkPictureResponse(
            QUrl(query.queryItemValue(QStringLiteral("url"), QUrl::FullyDecoded)));
        rounded = false;
    } else {
        // Null tells the provider to answer with a response that fails at once.
        return nullptr;
    }
    // A size of -1 by -1 switches off the cropping in prepareImage().
    response->setRequestedSize(sized ? requestedSize : QSize(-1, -1));
    // An image that keeps its own size is still not decoded beyond what is drawn of it.
    if (!sized) response->setDrawnSize(requestedSize);
    // Comes after setRequestedSize(), because setRadius() limits the radius by the requested
    // width.
    if (rounded) response->setRadius(radius);
    return response;
}

QQuickTextureFactory* AsyncImageResponse::textureFactory() const {
    return image_.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(image_);
}

QString AsyncImageResponse::errorString() const {
    return errorString_;
}

void AsyncImageResponse::setRadius(double radius) {
    // At most half the width: for a width of 40, a radius of 30 becomes 20. The inner max() keeps
    // the upper bound from falling below 0 when the width is -1, as std::clamp needs ordered
    // bounds.
    radius_ = std::clamp(radius, 0.0, std::max(0.0, requestedSize_.width() / 2.0));
}

// A request already made is not withdrawn; once finished nothing changes.
void AsyncImageResponse::cancel() {
    if (!finished_) canceled_->store(true);
}

QImage AsyncImageResponse::prepareImage(const QByteArray& bytes, const QSize& requestedSize,
                                        double radius, const QSize& drawnSize) {
    // Cropping needs both dimensions. For a 200x100 picture and a 50x50 box, covering means
    // 100x50, of which the middle 50x50 is kept.
    const bool cropped = requestedSize.width() > 0 && requestedSize.height() > 0;
    // Covering what is drawn, as the item may fill its box by cropping the image.
    QImage image = ImageUtils::decodeImage(bytes, cropped ? requestedSize : drawnSize,
                                           Qt::KeepAspectRatioByExpanding);
    if (image.isNull()) return image;
    if (cropped) {
        image = ImageUtils::scaleKeepAspectRatioByExpandingCropCenter(image, requestedSize);
    }
    // Rounding comes last, since cropping afterwards would cut the rounded corners away.
    if (radius > 0) image = ImageUtils::makeRoundedImage(image, radius);
    return image;
}

void AsyncImageResponse::handleResult(qint64 id, QByteArray bytes) {
    Q_UNUSED(id)
    if (finished_) return;
    // A cancelled response still finishes, with an error, because the QML engine waits for
    // finished() even after cancel().
    if (isCanceled()) {
        errorString_ = errorText(QStringLiteral("request has been canceled"));
    } else {
        image_ = prepareImage(bytes, requestedSize_, radius_, drawnSize_);
        if (image_.isNull()) {
            errorString_ = errorText(QStringLiteral("failed to load image from data"));
            undecodable();
        }
    }
    finish();
}

void AsyncImageResponse::setFinishedWithError(const QString& text) {
    if (finished_) return;
    errorString_ = text;
    finish();
}

void AsyncImageResponse::finish() {
    // Set before the signal, so that a result or cancel() arriving during emit changes nothing.
    // The emit stays last, as a receiver may dispose of the response.
    finished_ = true;
    if (!errorString_.isEmpty()) {
        qCDebug(lcAsyncImageProvider) << Q_FUNC_INFO << "error:" << errorString_;
    }
    emit finished();
}

// A snapshot: size and name are copied, so both must be set before this call. Only the cancel flag
// is shared, which lets a later cancel() reach work already under way.
AsyncImageResponse::Request AsyncImageResponse::request() {
    Request request;
    request.id = id_;
    request.requestedSize = requestedSize_;
    request.name = objectName();
    request.canceled = canceled_;
    request.answer = bind<qint64, QByteArray>(
        [](AsyncImageResponse* response, qint64 id, QByteArray bytes) {
            response->handleResult(id, bytes);
        });
    request.fail = bind<QString>([](AsyncImageResponse* response, QString text) {
        response->setFinishedWithError(text);
    });
    return request;
}

QString AsyncImageResponse::errorText(const QString& text) const {
    return objectName() + QStringLiteral(": ") + text;
}

// Runs the function at once on the GUI thread and posts it from others, so a caller cannot count
// on it being done on return. Without an application object it is dropped.
void AsyncImageResponse::onGuiThread(std::function<void()> fn) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    if (QThread::currentThread() == app->thread()) {
        fn();
    } else {
        postCall(app, std::move(fn));
    }
}
