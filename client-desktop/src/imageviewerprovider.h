#pragma once

#include <QHash>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QString>
#include <list>
#include <utility>

// Full images for the media viewer and the drag-and-drop dialog, kept by key, least recently
// used evicted first. Filled on the GUI thread; an asynchronous Image asks for its picture on
// Qt Quick's image reader thread, hence the lock.
class ImageViewerProvider : public QQuickImageProvider {
public:
    static constexpr int kMaxImages = 100;
    // Decoded bytes at most, so that many large photos cannot take gigabytes.
    static constexpr qint64 kMaxBytes = 256LL * 1024 * 1024;

    ImageViewerProvider();

    static QString name() { return QStringLiteral("ImageViewerProvider"); }

    // Undecodable bytes store an empty image.
    void addImage(const QString& key, const QByteArray& bytes);
    bool contains(const QString& key) const;
    // Null when absent; a found image becomes the most recently used.
    QImage getImage(const QString& key);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

    int count() const;
    qint64 totalBytes() const;

private:
    using Entry = std::pair<QString, QImage>;
    void evict();

    mutable QMutex lock_;
    // Most recently used first.
    std::list<Entry> order_;
    QHash<QString, std::list<Entry>::iterator> index_;
    qint64 bytes_ = 0;
};
