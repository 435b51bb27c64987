#include "imageprovider.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <memory>

#include "core/utils/postcall.h"
#include "entries/imessagerepository.h"
#include "registry.h"
#include "utils/imageutils.h"

namespace {

// How long the image thread waits for the GUI thread's answer.
constexpr int kGuiWaitMs = 3000;

QByteArray thumbnailBytes(qint64 messageId) {
    auto* messages = Registry::objectAs<IMessageRepository>();
    if (!messages) return {};
    const QSharedPointer<MessageEntry> message = messages->findMessage(messageId);
    return message ? message->thumbnail() : QByteArray();
}

}  // namespace

ImageProvider::ImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage ImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const QUrl url(id);
    const QUrlQuery query(url);
    const qint64 messageId = query.queryItemValue(QStringLiteral("id")).toLongLong();
    if (messageId == 0 || url.path().section(QLatin1Char('/'), -1) != QLatin1String("thumbnail")) {
        return QImage();
    }
    QImage image = requestMessageThumbnail(messageId, requestedSize);
    // Shrunk to fit, never enlarged: the item scales a small thumbnail as it draws it, while an
    // enlarged copy is many times the bytes, more than the image cache keeps for rows that come
    // back, so that each such row decoded it again.
    const QSize fitted = ImageUtils::decodedSize(image.size(), requestedSize, Qt::KeepAspectRatio);
    if (fitted != image.size()) {
        image = image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    if (size) *size = image.size();
    return image;
}

// Decoded to fit size when one is given, as the image is drawn no larger.
QImage ImageProvider::requestMessageThumbnail(qint64 messageId, const QSize& size) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return QImage();
    if (QThread::currentThread() == app->thread()) {
        return ImageUtils::decodeImage(thumbnailBytes(messageId), size, Qt::KeepAspectRatio);
    }
    struct Answer {
        QSemaphore done;
        QByteArray bytes;
    };
    auto answer = std::make_shared<Answer>();
    postCall(app, [answer, messageId] {
        answer->bytes = thumbnailBytes(messageId);
        answer->done.release();
    });
    if (!answer->done.tryAcquire(1, kGuiWaitMs)) return QImage();
    return ImageUtils::decodeImage(answer->bytes, size, Qt::KeepAspectRatio);
}
