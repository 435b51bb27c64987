#pragma once

#include <QQuickImageProvider>

// Message thumbnails for images that load synchronously: the bytes the cached entry holds.
class ImageProvider : public QQuickImageProvider {
public:
    ImageProvider();

    static QString name() { return QStringLiteral("provider"); }

    // An empty image for anything it cannot answer.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    // Reads the repository on the GUI thread; from another thread it waits for the GUI thread
    // a bounded time, since that thread may be waiting on the image thread while it shuts down.
    static QImage requestMessageThumbnail(qint64 messageId, const QSize& size);
};
