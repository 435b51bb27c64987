#include "imageviewerprovider.h"

#include "utils/imageutils.h"

ImageViewerProvider::ImageViewerProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

void ImageViewerProvider::addImage(const QString& key, const QByteArray& bytes) {
    const QImage image = ImageUtils::decodeImage(bytes);
    QMutexLocker locker(&lock_);
    const auto found = index_.find(key);
    if (found != index_.end()) {
        bytes_ -= found.value()->second.sizeInBytes();
        order_.erase(found.value());
        index_.erase(found);
    }
    order_.emplace_front(key, image);
    index_.insert(key, order_.begin());
    bytes_ += image.sizeInBytes();
    evict();
}

// The newest image always stays, even when it alone is over the byte limit.
void ImageViewerProvider::evict() {
    while (order_.size() > 1 && (int(order_.size()) > kMaxImages || bytes_ > kMaxBytes)) {
        bytes_ -= order_.back().second.sizeInBytes();
        index_.remove(order_.back().first);
        order_.pop_back();
    }
}

bool ImageViewerProvider::contains(const QString& key) const {
    QMutexLocker locker(&lock_);
    return index_.contains(key);
}

int ImageViewerProvider::count() const {
    QMutexLocker locker(&lock_);
    return int(order_.size());
}

qint64 ImageViewerProvider::totalBytes() const {
    QMutexLocker locker(&lock_);
    return bytes_;
}

QImage ImageViewerProvider::getImage(const QString& key) {
    QMutexLocker locker(&lock_);
    const auto found = index_.constFind(key);
    if (found == index_.constEnd()) return QImage();
    order_.splice(order_.begin(), order_, found.value());
    return order_.front().second;
}

QImage ImageViewerProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    Q_UNUSED(size)
    const QImage image = getImage(id);
    if (requestedSize.width() < 0 || requestedSize.height() < 0) return image;
    return ImageUtils::fitFast(image, requestedSize);
}
